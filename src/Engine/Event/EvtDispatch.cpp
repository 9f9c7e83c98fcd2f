#include "Engine/Event/EvtDispatch.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

struct HandlerNode {
    EvtLink        link;  // first: a link is its node
    uint32_t       cursor;  // 1 marks the position of a dispatch in progress
    EvtHandlerProc handler;
    int32_t        priority;
};

HandlerNode* NodeOf(EvtLink* link) { return reinterpret_cast<HandlerNode*>(link); }

void CheckHandlerArgs(EvtId id, EvtHandlerProc handler) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
}

}  // namespace

void EvtDispatchInit(EvtDispatch* dispatch) {
    for (EvtLink& head : dispatch->m_handler)
        EvtLinkInit(&head);
}

void EvtDispatchDestroy(EvtDispatch* dispatch) {
    for (EvtLink& head : dispatch->m_handler) {
        while (!EvtListEmpty(&head)) {
            EvtLink* link = head.next;
            EvtLinkRemove(link);
            MemFree(NodeOf(link));
        }
    }
}

void EvtDispatchRegister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler, int32_t priority) {
    CheckHandlerArgs(id, handler);
    auto* node = static_cast<HandlerNode*>(MEMALLOC(sizeof(HandlerNode), 0));
    node->cursor = 0;
    node->handler = handler;
    node->priority = priority;
    // Before the first handler of lower priority: equal ones keep their order.
    EvtLink* head = &dispatch->m_handler[id];
    EvtLink* at = head->next;
    for (; at != head; at = at->next)
        if (!NodeOf(at)->cursor && NodeOf(at)->priority < priority)
            break;
    EvtLinkInsertBefore(&node->link, at);
}

void EvtDispatchUnregister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler) {
    CheckHandlerArgs(id, handler);
    EvtLink* head = &dispatch->m_handler[id];
    for (EvtLink* at = head->next; at != head; at = at->next) {
        HandlerNode* node = NodeOf(at);
        if (!node->cursor && node->handler == handler) {
            EvtLinkRemove(at);
            MemFree(node);
            return;
        }
    }
}

void EvtDispatchRun(EvtDispatch* dispatch, EvtId id, uint32_t bytes, const void* data, uint32_t source,
                    void* extra) {
    ASSERT(id < arrsize(dispatch->m_handler));
    EvtLink* head = &dispatch->m_handler[id];
    if (EvtListEmpty(head))
        return;
    uint32_t consumed = 0;
    const EvtMsg msg{source, id, bytes, &consumed, extra};

    // The cursor walks the list in place of a pointer to the current handler,
    // so a handler may unregister itself or any other one while it runs.
    HandlerNode cursor{{nullptr, nullptr}, 1, nullptr, 0};
    EvtLinkInsertBefore(&cursor.link, head->next);
    for (;;) {
        EvtLink* next = cursor.link.next;
        if (next == head || NodeOf(next)->cursor)
            break;
        EvtLinkRemove(&cursor.link);
        EvtLinkInsertBefore(&cursor.link, next->next);
        NodeOf(next)->handler(msg, data);
        if (consumed)
            break;
    }
    EvtLinkRemove(&cursor.link);
}
