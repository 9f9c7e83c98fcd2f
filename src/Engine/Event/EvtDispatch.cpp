/*
 * Keeps one handler list per event id and runs an event down its list until a handler consumes it.
 * EvtDispatchInit must come first, since it tells the lists where a node's link sits. A dispatch
 * walks a list with a marker node from its own stack, so registering and unregistering step past
 * nodes whose cursor is set.
 */
#include "Engine/Event/EvtDispatch.h"

#include <cstddef>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

constexpr uint32_t VAR = EVT_SIZE_VARIABLE;
// Indexed by event id, 0 meaning no payload: id 3 carries 12 bytes, id 4 brings its own size.
const uint32_t s_sizeof[EVT_RECORDED_IDS] = {
    4,  4,  4,  12, VAR, 4,  0,  16, 0,  0,  8,  4,  4,  16, 8,  8,
    VAR, 0, VAR, 12, 12, VAR, 0, 12, VAR, 4, 12, 12, 0,  24, 24, 0,
    24, 24, 24, 8,  VAR, 0, 0,  8,  0,  8,  0,  20, 20, 20, 4,  8,
};

void CheckHandlerArgs(EvtId id, EvtHandlerProc handler) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
}

void FreeNode(EvtHandlerNode* node) {
    // The destructor has to take the node off its list: EvtDispatchDestroy only asks for the head
    // again.
    node->~EvtHandlerNode();
    MemFree(node);
}

}  // namespace

uint32_t EvtPayloadSize(EvtId id) {
    ASSERT(id < arrsize(s_sizeof));
    return s_sizeof[id];
}

void EvtDispatchInit(EvtDispatch* dispatch) {
    for (TList<EvtHandlerNode>& list : dispatch->m_handler)
        list.SetLinkOffset(offsetof(EvtHandlerNode, link));
}

void EvtDispatchDestroy(EvtDispatch* dispatch) {
    for (TList<EvtHandlerNode>& list : dispatch->m_handler)
        while (EvtHandlerNode* node = list.Head())
            FreeNode(node);
}

void EvtDispatchRegister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler, int32_t priority) {
    CheckHandlerArgs(id, handler);
    auto* node = new (MEMALLOC(sizeof(EvtHandlerNode), 0)) EvtHandlerNode{0, handler, priority, {}};
    // Before the first handler of lower priority: equal ones keep their order.
    TList<EvtHandlerNode>& list = dispatch->m_handler[id];
    EvtHandlerNode* at = list.Head();
    // While the 5 of a list 5, 3 runs, the cursor stands between them: a new 4 lands behind it and
    // still gets this event, a new 7 lands ahead and does not.
    while (at && (at->cursor || at->priority >= priority))
        at = list.Next(at);
    list.ListLinkNode(node, LIST_LINK_BEFORE, at);
}

void EvtDispatchUnregister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler) {
    CheckHandlerArgs(id, handler);
    TList<EvtHandlerNode>& list = dispatch->m_handler[id];
    for (EvtHandlerNode* node = list.Head(); node; node = list.Next(node)) {
        // Only the first match goes, so a handler registered twice needs two calls.
        if (!node->cursor && node->handler == handler) {
            FreeNode(node);
            return;
        }
    }
}

void EvtDispatchRun(EvtDispatch* dispatch, EvtId id, uint32_t bytes, const void* data, uint32_t source,
                    void* extra) {
    ASSERT(id < arrsize(dispatch->m_handler));
    TList<EvtHandlerNode>& list = dispatch->m_handler[id];
    if (!list.Head())
        return;
    uint32_t consumed = 0;
    const EvtMsg msg{source, id, bytes, &consumed, extra};

    // The cursor walks the list in place of a pointer to the current handler,
    // so a handler may unregister itself or any other one while it runs.
    EvtHandlerNode cursor{1, nullptr, 0, {}};
    list.InsertHead(&cursor);
    for (;;) {
        EvtHandlerNode* next = list.Next(&cursor);
        if (!next || next->cursor)
            break;
        // Moved before the call, as the handler may free its own node.
        list.ListLinkNode(&cursor, LIST_LINK_AFTER, next);
        next->handler(msg, data);
        if (consumed)
            break;
    }
    list.Unlink(&cursor);
}
