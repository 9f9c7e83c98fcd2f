// Frame ids, the class chain and the three ways a message travels (send,
// notify, broadcast), with the creation, destruction and close sequences.
// Every sequence that runs class code re-checks by id that its frame lives.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Frame/FrameInt.h"

// Frames run on one thread: the id table needs no lock.
IdMgr<Frame> g_frameIds(false);

namespace {

// The subscribers of one message id. Entries are never freed, so repeated
// subscribing and unsubscribing allocates no entry again.
struct FrameSubEntry {
    uint32_t            msgId;
    THashLink           hashLink;
    TList<FrameSubNode> list{offsetof(FrameSubNode, entryLink)};

    bool operator==(const THashKeyU32& key) const { return msgId == key.m_key; }
};

IdMgr<Frame>* const s_ids = &g_frameIds;

// Every distinct proc that appeared in a chain since the last class-term,
// sorted by address for lookup.
TArray<FrameProc> s_registry;
uint32_t          s_liveCount;

THash<FrameSubEntry, THashKeyU32> s_subTable(offsetof(FrameSubEntry, hashLink), 1u << 16, 8);
// A bit per low 12 bits of every id that has an entry: most broadcasts of a
// game's messages have no subscriber, and this answers them without hashing.
uint64_t s_subFilter[64];

bool MayHaveEntry(uint32_t msgId) {
    return (s_subFilter[(msgId >> 6) & 63] >> (msgId & 63)) & 1;
}
BlockPool s_classPool, s_subNodePool, s_subEntryPool;

uintptr_t ProcKey(FrameProc proc) {
    return reinterpret_cast<uintptr_t>(proc);
}

int32_t SendRegistryMsg(FrameProc proc, uint32_t msgId) {
    FrameMsgHdr hdr{};
    hdr.msgId = msgId;
    return proc(&hdr, 0, 0);
}

// Inserts a proc not seen since the last class-term and tells it so.
void RegistryEnsure(FrameProc proc) {
    uint32_t lo = 0, hi = s_registry.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (ProcKey(s_registry[mid]) < ProcKey(proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_registry.Count() && s_registry[lo] == proc)
        return;
    s_registry.Insert(lo, proc);
    SendRegistryMsg(proc, FRAME_MSG_CLASS_INIT);
}

// The registry is taken before the calls, so a frame that a class-term
// handler creates registers its classes afresh.
void RegistryCountOut() {
    ASSERT(s_liveCount);
    if (--s_liveCount)
        return;
    TArray<FrameProc> procs = std::move(s_registry);
    for (FrameProc proc : procs)
        SendRegistryMsg(proc, FRAME_MSG_CLASS_TERM);
}

FrameClass NewClass(FrameProc proc, uint32_t flags) {
    auto* slot = static_cast<uintptr_t*>(BlockPoolAlloc(&s_classPool, sizeof(uintptr_t), "FrameClassSlot"));
    *slot      = 0;
    return FrameClass{proc, flags, slot};
}

// After every change of the chain's array, a proc or a dispatchable bit: the
// layout pass sends to a frame only when it has classes, and a send goes
// where m_sendTo says.
void ClassesChanged(Frame* frame) {
    CMsg& msg              = frame->msg;
    frame->rect.hasClasses = msg.m_classes.Count() != 0;
    msg.m_sendTo           = nullptr;
    msg.m_sendIndex        = 0;
    for (uint32_t i = msg.m_classes.Count(); i-- > 0;) {
        FrameClass& c = msg.m_classes.Ptr()[i];
        if (c.proc && (c.flags & CLASS_FLAG_DISPATCHABLE)) {
            msg.m_sendTo    = &c;
            msg.m_sendIndex = i;
            return;
        }
    }
}

void FreeClasses(Frame* frame) {
    FrameHitChanged();
    CMsg* msg = &frame->msg;
    for (FrameClass& c : msg->m_classes)
        BlockPoolFree(&s_classPool, c.param);
    msg->m_classes.Clear();
    ClassesChanged(frame);
}

FrameSubNode* FindSubNode(Frame* frame, uint32_t msgId) {
    for (FrameSubNode* n = frame->msg.m_subList.Head(); n; n = frame->msg.m_subList.Next(n))
        if (n->msgId == msgId)
            return n;
    return nullptr;
}

void FreeSubNode(FrameSubNode* node) {
    node->~FrameSubNode();
    BlockPoolFree(&s_subNodePool, node);
}

FrameSubEntry* FindSubEntry(uint32_t msgId) {
    return s_subTable.HashFind(HashKeyU32(msgId), THashKeyU32{msgId});
}

FrameId ParentIdOf(const Frame* frame) {
    const FrameRelation* parent = frame->relation.parent;
    return parent ? parent->frame->msg.frameId : 0;
}

// Chain creation: FRAME_MSG_CLASS_CREATE from derived to base, the parts'
// reaction to the finished style, then FRAME_MSG_CREATE from base to derived.
void BuildChain(Frame* frame, FrameProc proc, uintptr_t param) {
    FrameHitChanged();
    CMsg&             msg = frame->msg;
    TArray<uintptr_t> createParams(64);
    uint32_t          carriedFlags = 0;
    FrameId           parentId     = ParentIdOf(frame);
    while (proc) {
        RegistryEnsure(proc);
        msg.m_classes.Add(NewClass(proc, carriedFlags));
        ClassesChanged(frame);
        createParams.Add(param);

        FrameProc              baseProc  = nullptr;
        uint32_t               baseFlags = 0;
        uintptr_t              baseParam = param;
        FrameClassCreateParams params{parentId, &frame->style, param, &baseProc, &baseFlags, &baseParam};
        FrameMsgHdr            hdr{};
        hdr.msgId = FRAME_MSG_CLASS_CREATE;
        proc(&hdr, reinterpret_cast<uintptr_t>(&params), 0);
        ASSERTMSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERTMSG(baseProc != proc, "baseProc != proc");
        proc         = baseProc;
        param        = baseParam;
        carriedFlags = baseFlags;
    }
    uint32_t count = msg.m_classes.Count();
    for (uint32_t i = 0; i < count / 2; ++i) {
        std::swap(msg.m_classes[i], msg.m_classes[count - 1 - i]);
        std::swap(createParams[i], createParams[count - 1 - i]);
    }
    ClassesChanged(frame);
    frame->rect.style = frame->style;

    FrameContentOnStyle(frame);
    FrameGamepadOnStyle(frame);
    FrameKeyOnStyle(frame);
    FrameMouseOnStyle(frame);
    FrameRectOnStyle(frame);
    FrameRelationOnStyle(frame);
    FrameStateOnStyle(frame);

    // A class that subclasses or unsubclasses from its create handler changes
    // the array: only the classes of the built chain that remain are created.
    for (uint32_t i = 0; i < count && i < msg.m_classes.Count(); ++i) {
        FrameClass& c      = msg.m_classes[i];
        uint32_t    before = c.flags;
        c.flags |= CLASS_FLAG_DISPATCHABLE;
        ClassesChanged(frame);
        FrameHitChanged();
        uintptr_t   createParam = createParams[i];
        FrameMsgHdr hdr{msg.frameId, FRAME_MSG_CREATE, c.param, frame->style, before, 0};
        c.proc(&hdr, reinterpret_cast<uintptr_t>(&createParam), 0);
    }
}

void ReplaceSubclass(Frame* frame, uint32_t index, FrameProc proc, uint32_t flags) {
    CMsg& msg = frame->msg;
    ASSERTMSG(index < msg.m_classes.Count(), "index < m_classes.Count()");
    uintptr_t* slot = msg.m_classes[index].param;
    ASSERTMSG(!*slot, "!m_classes[index].param");
    FrameId id = msg.frameId;
    if (FrameProc old = msg.m_classes[index].proc) {
        FrameMsgHdr hdr{id, FRAME_MSG_DESTROY, slot, frame->style, msg.m_classes[index].flags, index};
        old(&hdr, 0, 0);
        if (!FrameIsValid(id) || index >= msg.m_classes.Count() || msg.m_classes[index].param != slot)
            return;
    }
    FrameClass& c = msg.m_classes[index];
    c.proc        = proc;
    c.flags       = flags | CLASS_FLAG_DISPATCHABLE;
    ClassesChanged(frame);
    FrameHitChanged();
    if (!proc)
        return;
    uint32_t classFlags = c.flags;
    RegistryEnsure(proc);
    uintptr_t   createParam = 0;
    FrameMsgHdr hdr{id, FRAME_MSG_CREATE, slot, frame->style, classFlags, index};
    proc(&hdr, reinterpret_cast<uintptr_t>(&createParam), 0);
}

// The message part's teardown: the id waits for the tick's release, the
// subscriptions go, and the frame is counted out of the class registry.
void MsgTeardown(Frame* frame) {
    CMsg& msg = frame->msg;
    IdMgrRemoveDeferred(s_ids, msg.frameId);
    while (FrameSubNode* n = msg.m_subList.Head())
        FreeSubNode(n);
    RegistryCountOut();
}

// Destruction step 7, in the order the parts rely on.
void Teardown(Frame* frame) {
    CMsg&   msg = frame->msg;
    FrameId id  = msg.frameId;
    msg.m_tearingDown = true;
    FrameRelationLeaveTables(frame);
    // Touches end while the classes can still hear it: after their destroy
    // the message would reach no procedure.
    FrameTouchDropRouting(frame);
    // A class's destroy handler may subclass or unsubclass: walk by index.
    for (uint32_t i = msg.m_classes.Count(); i-- > 0;) {
        if (i >= msg.m_classes.Count())
            continue;
        FrameClass& c = msg.m_classes[i];
        if (!c.proc)
            continue;
        // The class stops being dispatchable as its destroy starts, so that what
        // its handler sends to the frame reaches the class below it.
        FrameMsgHdr hdr{id, FRAME_MSG_DESTROY, c.param, frame->style, c.flags, 0};
        FrameProc   proc = c.proc;
        c.flags &= ~CLASS_FLAG_DISPATCHABLE;
        ClassesChanged(frame);
        FrameHitChanged();
        proc(&hdr, 0, 0);
    }
    FreeClasses(frame);
    FrameKeyDropRouting(frame);
    FrameGamepadDropRouting(frame);
    FrameMouseDropRouting(frame);
    FrameTextTeardown(frame);
    FrameTouchTeardown(frame);
    FrameTooltipTeardown(frame);
    FrameTimerTeardown(frame);
    FrameTextStorageTeardown(frame);
    FrameRelationUnlink(frame);
    FrameRectTeardown(frame);
    FrameNonClientTeardown(frame);
    MsgTeardown(frame);
    FrameMouseTeardown(frame);
    FrameLayoutItemsTeardown(frame);
    FrameKeyTeardown(frame);
    FrameGamepadTeardown(frame);
    FrameCursorTeardown(frame);
    FrameContentTeardown(frame);
    FrameCacheTeardown(frame);
}

}  // namespace

// ---- Ids ------------------------------------------------------------------------------

Frame* FrameLookup(FrameId frameId) {
    Frame* frame = FrameFind(frameId);
    ASSERTMSG(frame, "Validate(id)");
    return frame;
}

bool FrameIsValid(FrameId frameId) {
    return FrameFind(frameId);
}

void FrameReleaseFreedIds() {
    IdMgrReleaseDeferred(s_ids);
}

uint32_t FrameLiveCount() {
    return s_liveCount;
}

void FrameMsgReset() {
    ASSERTMSG(!s_liveCount, "!s_liveCount");
    FrameGamepadReset();
    FrameTouchReset();
    IdMgrClear(s_ids);
    FrameKeyReset();
    FrameMouseReset();
    FrameNonClientReset();
    FrameCursorReset();
    s_registry.Clear();
    while (FrameSubEntry* e = s_subTable.Head()) {
        s_subTable.HashRemove(e);
        e->~FrameSubEntry();
    }
    std::fill(std::begin(s_subFilter), std::end(s_subFilter), 0);
    BlockPoolDestroy(&s_subEntryPool);
    BlockPoolDestroy(&s_subNodePool);
    BlockPoolDestroy(&s_classPool);
}

// ---- Creation, destruction and close --------------------------------------------------

FrameId FrameCreateInternal(Frame* parent, uint32_t style, uint32_t code, FrameProc proc,
                            uintptr_t createParam, const char16_t name[]) {
    // The id first: the record is made with its rect slot, which the id names.
    void*   block   = ::operator new(sizeof(Frame));
    FrameId frameId = IdMgrAdd(s_ids, static_cast<Frame*>(block));
    Frame*  frame   = new (block) Frame(frameId);
    FrameCacheConstruct(frame);
    FrameCursorConstruct(frame);
    frame->msg.code    = code;
    frame->msg.frameId = frameId;
    ++s_liveCount;
    FrameRelationLink(frame, parent, code, name);
    frame->state = FRAME_STATE_INITIAL;
    frame->style = style;
    FrameHitChanged();
    FrameTextConstruct(frame, parent);

    // Handlers of the two messages below may destroy the frame: keep its id.
    FrameId id = frame->msg.frameId;
    BuildChain(frame, proc, createParam);
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    FrameMsgNotify(frame, FRAME_NOTIFY_CREATED, 0, 0);
    if (FrameIsValid(id))
        FrameMsgSend(frame, FRAME_MSG_CREATED, 0, 0);
    return id;
}

FrameId FrameCreate(FrameId parentId, uint32_t style, uint32_t code, FrameProc proc,
                    uintptr_t createParam, const char16_t name[]) {
    Frame* parent = parentId ? FrameLookup(parentId) : FrameGetRoot();
    return FrameCreateInternal(parent, style, code, proc, createParam, name);
}

void FrameDestroyInternal(Frame* frame) {
    ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    if (frame->msg.m_tearingDown)
        return;
    FrameId id         = frame->msg.frameId;
    bool    destroying = frame->state & FRAME_STATE_DESTROYING;
    FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!destroying) {
        FrameMsgNotify(frame, FRAME_NOTIFY_DESTROYING, 0, 0);
        if (!FrameIsValid(id))
            return;
    }
    // Children go newest first, each before its parent.
    while (Frame* child = FrameRelative(&frame->relation, FRAME_REL_LAST_CHILD, nullptr)) {
        if (child->msg.m_tearingDown) {
            // A child's teardown handler destroyed this frame: finish once it is gone.
            frame->msg.m_destroyPending = true;
            return;
        }
        FrameDestroyInternal(child);
        if (!FrameIsValid(id))
            return;
    }
    Frame* parent = frame->relation.parent ? frame->relation.parent->frame : nullptr;
    Teardown(frame);
    delete frame;
    if (parent && parent->msg.m_destroyPending && !parent->msg.m_tearingDown) {
        parent->msg.m_destroyPending = false;
        FrameDestroyInternal(parent);
    }
}

void FrameDestroy(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    if (Frame* frame = FrameFind(frameId))
        FrameDestroyInternal(frame);
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    ASSERTMSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    while (Frame* child = FrameRelative(&frame->relation, FRAME_REL_LAST_CHILD, nullptr)) {
        if (child->msg.m_tearingDown)
            return;
        FrameDestroyInternal(child);
        if (!FrameIsValid(frameId))
            return;
    }
}

bool FrameCloseInternal(Frame* frame) {
    FrameId  id   = frame->msg.frameId;
    uint32_t veto = 0;
    FrameMsgSend(frame, FRAME_MSG_CLOSE_QUERY, 0, reinterpret_cast<uintptr_t>(&veto));
    if (!FrameIsValid(id))
        return true;
    if (veto)
        return false;
    FrameMsgNotify(frame, FRAME_NOTIFY_CLOSE, 0, reinterpret_cast<uintptr_t>(&veto));
    if (!FrameIsValid(id))
        return true;
    if (veto)
        return false;
    FrameDestroyInternal(frame);
    return !FrameIsValid(id);
}

void FrameClose(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    FrameCloseInternal(FrameLookup(frameId));
}

// ---- Class chain ------------------------------------------------------------------

uint32_t FrameSubclass(FrameId frameId, FrameProc proc, uint32_t classFlags) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    frame->msg.m_classes.Add(NewClass(nullptr, 0));
    ClassesChanged(frame);
    uint32_t index = frame->msg.m_classes.Count() - 1;
    ReplaceSubclass(frame, index, proc, classFlags);
    return index;
}

void FrameReplaceSubclass(FrameId frameId, uint32_t classIndex, FrameProc proc, uint32_t classFlags) {
    ASSERTMSG(frameId, "frameId");
    ReplaceSubclass(FrameLookup(frameId), classIndex, proc, classFlags);
}

void FrameUnsubclass(FrameId frameId, uint32_t classIndex) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    CMsg&  msg   = frame->msg;
    ASSERTMSG(classIndex + 1 == msg.m_classes.Count(), "index == m_classes.Count() - 1");
    BlockPoolFree(&s_classPool, msg.m_classes.Pop().param);
    ClassesChanged(frame);
    FrameHitChanged();
}

void FrameSetSubclassFlags(FrameId frameId, FrameProc proc, uint32_t setMask, uint32_t clearMask) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    ASSERTMSG(proc, "subclassFrameProc");
    ASSERTMSG(!(setMask & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(!(clearMask & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    for (FrameClass& c : frame->msg.m_classes)
        if (c.proc == proc)
            c.flags = setMask | (c.flags & ~clearMask);
}

bool FrameHasClass(FrameId frameId, FrameProc proc) {
    ASSERTMSG(frameId, "frameId");
    for (const FrameClass& c : FrameLookup(frameId)->msg.m_classes)
        if (c.proc == proc)
            return true;
    return false;
}

// ---- Messages ---------------------------------------------------------------------

int32_t FrameSendMsg(FrameId frameId, uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    Frame* frame = FrameFind(frameId);
    // Id 0 is never live: its check waits for a failed lookup.
    if (!frame || msgId < FRAME_MSG_EX) [[unlikely]] {
        ASSERTMSG(frameId, "frameId");
        ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
        FATAL("Validate(id)");
    }
    return FrameMsgDeliver(frame, frameId, msgId, wparam, lparam);
}

int32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t text[], int32_t length,
                         const float rect[4], uintptr_t layoutFlags, uintptr_t styleFlags,
                         uintptr_t extra, uintptr_t data, uintptr_t outModels) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERTMSG(text, "text");
    FrameTextMsgRecord record{text, length, {}, layoutFlags, styleFlags, extra, data, outModels};
    if (rect)
        for (int i = 0; i < 4; ++i)
            record.rect[i] = rect[i];
    return FrameMsgSend(FrameLookup(frameId), msgId, reinterpret_cast<uintptr_t>(&record), 0);
}

namespace {

// Passes a message on from class `index` down to the first entry with a proc,
// as FrameDefProc does.
int32_t PassOnFrom(const FrameMsgHdr* hdr, const FrameClass* classes, uint32_t index, uintptr_t wparam,
                   uintptr_t lparam) {
    for (uint32_t i = index; i-- > 0;) {
        const FrameClass& c = classes[i];
        if (c.proc) {
            // Id and message as one word, as FrameMsgDeliver stores them: not paired in a vector register.
            static_assert(offsetof(FrameMsgHdr, frameId) == 0 && sizeof(FrameId) == 4 &&
                              offsetof(FrameMsgHdr, msgId) == 4,
                          "the id and message lead the header as one word");
            FrameMsgHdr next;
            std::memcpy(&next, hdr, sizeof(uint64_t));
            next.param    = c.param;
            next.style    = hdr->style;
            next.flags    = c.flags;
            next.reserved = i;
            return c.proc(&next, wparam, lparam);
        }
    }
    return 0;
}

// The chain below a class whose next entry holds no proc: rare (an entry
// appended and not yet filled, or one replaced by none).
[[gnu::noinline]] int32_t PassOnPastEmpty(const FrameMsgHdr* hdr, const FrameClass* classes, uint32_t index,
                                          uintptr_t wparam, uintptr_t lparam) {
    return PassOnFrom(hdr, classes, index, wparam, lparam);
}

}  // namespace

int32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = FrameFind(hdr->frameId);
    if (!frame)
        return 0;
    const TArray<FrameClass>& classes = frame->msg.m_classes;
    uint32_t                  i       = hdr->reserved;
    ASSERTMSG(i < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    if (i == 0)
        return 0;
    // The next class down nearly always has a proc: its call inline.
    if (!classes.Ptr()[i - 1].proc) [[unlikely]]
        return PassOnPastEmpty(hdr, classes.Ptr(), i - 1, wparam, lparam);
    return PassOnFrom(hdr, classes.Ptr(), i, wparam, lparam);
}

namespace {

// Each node goes back on the entry's list just before its frame is called, so
// a nested broadcast of the same id reaches the frames already called, and a
// frame that unsubscribes or dies before its turn is never called. Out of
// line, so that the many broadcasts nobody subscribed to leave before any of
// its set-up.
[[gnu::noinline]] void BroadcastToSubscribers(uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    FrameSubEntry* entry = FindSubEntry(msgId);
    if (!entry || !entry->list.Head())
        return;
    // Checked once here for every delivery below.
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    TList<FrameSubNode> pending(offsetof(FrameSubNode, entryLink));
    pending.ListMoveRange(&entry->list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (FrameSubNode* node = entry->list.TakeHeadToTail(&pending)) {
        ASSERTMSG(node->msgId == entry->msgId, "node->id == GetValue()");
        Frame* frame = node->frame;
        FrameMsgDeliver(frame, frame->msg.frameId, msgId, wparam, lparam);
    }
}

}  // namespace

void FrameMsgBroadcast(uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    if (MayHaveEntry(msgId)) [[unlikely]]
        BroadcastToSubscribers(msgId, wparam, lparam);
}

void FrameBroadcastMsg(uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    FrameMsgBroadcast(msgId, wparam, lparam);
}

void FrameRegisterMsg(FrameId frameId, uint32_t msgId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    if (FindSubNode(frame, msgId))
        return;
    FrameSubEntry* entry = FindSubEntry(msgId);
    if (!entry) {
        void* block = BlockPoolAlloc(&s_subEntryPool, sizeof(FrameSubEntry), "FrameSubEntry");
        entry        = new (block) FrameSubEntry;
        entry->msgId = msgId;
        s_subTable.HashAdd(entry, HashKeyU32(msgId));
        s_subFilter[(msgId >> 6) & 63] |= uint64_t(1) << (msgId & 63);
    }
    void*         block = BlockPoolAlloc(&s_subNodePool, sizeof(FrameSubNode), "FrameSubNode");
    FrameSubNode* node  = new (block) FrameSubNode{frame, msgId, {}, {}};
    entry->list.InsertTail(node);
    frame->msg.m_subList.InsertTail(node);
}

void FrameUnregisterMsg(FrameId frameId, uint32_t msgId) {
    ASSERTMSG(frameId, "frameId");
    if (FrameSubNode* node = FindSubNode(FrameLookup(frameId), msgId))
        FreeSubNode(node);
}

int32_t FrameMsgNotify(Frame* frame, uint32_t notifyId, uintptr_t wparam, uintptr_t lparam) {
    if (!frame->relation.parent)
        return 0;
    FrameId           id = frame->msg.frameId;
    FrameNotifyRecord record{id, frame->msg.code, notifyId, wparam, lparam};
    uint32_t          handled = 0;
    FrameMsgSend(frame, FRAME_MSG_NOTIFY, reinterpret_cast<uintptr_t>(&record),
                 reinterpret_cast<uintptr_t>(&handled));
    if (!FrameIsValid(id) || handled)
        return 0;
    return FrameMsgSend(frame->relation.parent->frame, FRAME_MSG_CHILD_NOTIFY,
                        reinterpret_cast<uintptr_t>(&record), 0);
}

int32_t FrameNotifyParent(FrameId childId, uint32_t notifyId, uintptr_t wparam, uintptr_t lparam) {
    ASSERTMSG(childId, "childId");
    ASSERTMSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    return FrameMsgNotify(FrameLookup(childId), notifyId, wparam, lparam);
}
