/*
 * Places child frames by one anchor and, for queues, lets one pop-up child of a group be active at
 * a time. UiFrameQueueProc names UiPlacementContainerProc as its base, so creating and placing an
 * item is the container's work and ordering is added. The order rests on two numbers: the key of a
 * queue within its group and the sequence number kept in the item's user value. Items steer the
 * flow by notifying their queue; when the active one leaves, Dequeue lets ActivateNext pick a
 * successor. Queues without the private flag share one static group and so hold one another back.
 */
#include "Client/Ui/UiFrameQueue.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// ---- Placement container ----------------------------------------------------

// Frame coordinates grow upwards: anchored at the bottom means y = 0.
void PlaceChildren(FrameId container, uint32_t anchor, float W, float H) {
    for (FrameId child = FrameGetRelative(container, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(container, FRAME_REL_NEXT_CHILD, child)) {
        // Each child is measured against the whole container and placed without regard to its
        // siblings, so visible children may overlap.
        const FrameSize s = FrameMeasure(child, {W, H});
        // Left wins when both side bits are set, and neither bit centres the child: in a container
        // 800 wide, a child 200 wide gets x = 300, or 600 with the right bit.
        const float x = anchor & UI_ANCHOR_LEFT ? 0 : anchor & UI_ANCHOR_RIGHT ? W - s.width : (W - s.width) / 2;
        const float y = anchor & UI_ANCHOR_BOTTOM ? 0 : anchor & UI_ANCHOR_TOP ? H - s.height : (H - s.height) / 2;
        FrameSetRect(child, {x, y}, s);
    }
}

FrameId ContainerGet(FrameId container, uint32_t childCode, const char* missing) {
    const FrameId item = FrameGetChild(container, childCode);
    ASSERTMSG(item, missing);
    return item;
}

// ---- Queue groups -------------------------------------------------------------

struct QueueEntry {
    FrameId  queue;
    uint32_t key;  // NOT priority: ascending keys are descending priorities
};

struct QueueGroup {
    // Sorted by ascending key at all times; ActivateNext relies on equal keys being neighbours.
    std::vector<QueueEntry> entries;
    // 0 while no item of the group has its turn. A hidden item may still be the active one.
    FrameId                 active   = 0;
    // Last number handed out by Enqueue, shared by the queues of the group so that items of
    // different queues can be compared.
    uint32_t                sequence = 0;
};

// Every queue created without the private flag shares this group.
QueueGroup s_sharedGroup;

QueueGroup* GroupOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<QueueGroup*>(*hdr->param);
}

// The user value does double duty: it is the item's sequence number while queued and the marker
// value otherwise.
bool IsQueued(FrameId item) {
    return FrameGetUserValue(item) != UI_QUEUE_NOT_QUEUED;
}

void Enqueue(QueueGroup* group, FrameId item) {
    // The counter steps over the marker: after 0xFFFFFFFE comes 0, otherwise a freshly queued item
    // would read as not queued.
    if (++group->sequence == UI_QUEUE_NOT_QUEUED)
        group->sequence = 0;
    FrameSetUserValue(item, group->sequence);
}

// Hiding an item tells the in-game windows that its room is free; an item
// that was not shown frees none, so nothing is said.
void HideItem(FrameId item) {
    if (!FrameIsShown(item))
        return;
    FrameShow(item, 0);
    FrameBroadcastMsg(UI_MSG_QUEUE_ITEM_SHOWN, 0, 0);
}

// Walks the queues from the highest priority down and takes the lowest sequence number found among
// queues of equal key. With nothing waiting it returns and leaves the active field as the caller
// set it.
void ActivateNext(QueueGroup* group) {
    FrameId  candidate = 0;
    uint32_t candidateSeq = 0;
    for (size_t i = 0; i < group->entries.size(); ++i) {
        // Once a candidate exists, a change of key means lower priority from here on, so the
        // search ends. The index cannot run below 0, because there is no candidate yet at i = 0.
        if (candidate && group->entries[i].key != group->entries[i - 1].key)
            break;
        const FrameId queue = group->entries[i].queue;
        // A queue being destroyed offers none of the items it is taking with it.
        if (FrameIsDestroying(queue))
            continue;
        for (FrameId child = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); child;
             child = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, child)) {
            if (!IsQueued(child) || FrameIsDestroying(child))
                continue;
            const uint32_t seq = FrameGetUserValue(child);
            // Among queues of one priority the earlier item wins: if their first waiting items
            // carry 7 and 4, the one with 4 is shown.
            if (!candidate || seq < candidateSeq) {
                candidate    = child;
                candidateSeq = seq;
            }
            // The first waiting child speaks for its queue, since items queued again are moved to
            // the end of the child order.
            break;
        }
    }
    if (!candidate)
        return;
    // Set before the message goes out, so an item that asks UI_QUEUE_NOTIFY_IS_ACTIVE while
    // handling its activation gets yes.
    group->active = candidate;
    FrameShow(candidate, 1);
    FrameSendMsg(candidate, UI_QUEUE_ITEM_MSG_ACTIVATED, 0, 0);
    FrameBroadcastMsg(UI_MSG_QUEUE_ITEM_SHOWN, 1, 0);
    // The chosen item may sit in another queue of the group than the one that caused the search,
    // so the layout is renewed for its own parent.
    const FrameId queue = FrameGetParent(candidate);
    FrameUpdateLayout(queue);
    FrameInvalidateLayout(queue);
}

// Takes the item out of the queue and to the end of the child order; the next
// item is shown when it was the active one.
void Dequeue(QueueGroup* group, FrameId item, bool hide) {
    // Must come before ActivateNext, which would otherwise find this item still queued and could
    // choose it again.
    FrameSetUserValue(item, UI_QUEUE_NOT_QUEUED);
    FrameSetChildOrder(item, FRAME_ORDER_BEFORE, 0);
    if (hide)
        HideItem(item);
    if (group->active == item) {
        // If ActivateNext finds nobody, the 0 stays, and the next item added is shown at once.
        group->active = 0;
        ActivateNext(group);
    }
}

bool IsOnlyChild(FrameId queue, FrameId item) {
    return FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0) == item &&
           !FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, item);
}

void OnItemNotify(const FrameMsgHdr* hdr, const FrameNotifyRecord* rec) {
    QueueGroup*   group = GroupOf(hdr);
    const FrameId queue = hdr->frameId;
    const FrameId item  = rec->childId;
    // OnQueueDestroy clears the group word, so notices arriving after it are dropped, as are those
    // of items that now have another parent.
    if (!group || FrameGetParent(item) != queue)
        return;
    uint32_t* out = reinterpret_cast<uint32_t*>(rec->lparam);
    switch (rec->notifyId) {
        case UI_QUEUE_NOTIFY_DESTROYING:
            Dequeue(group, item, true);
            // The item still counts as a child while it reports its destruction, so the test is
            // for an only child, not for an empty queue. The destroying check keeps a queue that
            // is already going down from being destroyed twice.
            if ((hdr->style & UI_FRAME_QUEUE_STYLE_SELF_DESTROY) && !FrameIsDestroying(queue) &&
                IsOnlyChild(queue, item))
                FrameDestroy(queue);
            break;
        case UI_QUEUE_NOTIFY_FINISHED: Dequeue(group, item, true); break;
        case UI_QUEUE_NOTIFY_LEAVE: Dequeue(group, item, false); break;
        case UI_QUEUE_NOTIFY_HIDE: HideItem(item); break;
        case UI_QUEUE_NOTIFY_QUEUE_AGAIN:
            // An active or waiting item keeps its place; otherwise it gets a new number and lines
            // up behind the others.
            if (group->active == item || IsQueued(item))
                break;
            Enqueue(group, item);
            FrameSetChildOrder(item, FRAME_ORDER_BEFORE, 0);
            if (!group->active)
                ActivateNext(group);
            break;
        case UI_QUEUE_NOTIFY_IS_ACTIVE:
            ASSERTMSG(out, "isActive");
            *out = group->active == item;
            break;
        case UI_QUEUE_NOTIFY_SIBLING_WAITS:
            ASSERTMSG(out, "isSiblingEnqueued");
            *out = 0;
            // Looks at the siblings after the item in child order, within this queue alone, and
            // stops at the first one waiting.
            for (FrameId s = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, item); s && !*out;
                 s = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, s))
                *out = IsQueued(s);
            break;
        default: break;
    }
}

void OnQueueCreate(const FrameMsgHdr* hdr, const UiFrameQueueCreate* create) {
    ASSERTMSG(create, "msg.createParam");
    // A private queue owns its group, which OnQueueDestroy frees; the shared one is static.
    QueueGroup* group = create->privateQueue ? new QueueGroup() : &s_sharedGroup;
    *hdr->param       = reinterpret_cast<uintptr_t>(group);
    if (group->entries.empty())
        group->sequence = 0;
    // Inverting the priority turns it into an ascending key: priority 5 becomes 0xFFFFFFFA and
    // priority 3 becomes 0xFFFFFFFC, so 5 sorts first.
    const QueueEntry entry{hdr->frameId, ~create->priority};
    const auto       at = std::lower_bound(group->entries.begin(), group->entries.end(), entry.key,
                                           [](const QueueEntry& e, uint32_t key) { return e.key < key; });
    // A new queue lands before existing ones of equal key. That does not favour it, since
    // ActivateNext compares sequence numbers among them.
    group->entries.insert(at, entry);
    FrameSetMouseFlags(hdr->frameId, 0, ~0u);
}

void OnQueueDestroy(const FrameMsgHdr* hdr) {
    QueueGroup* group = GroupOf(hdr);
    if (!group)
        return;
    const auto at = std::find_if(group->entries.begin(), group->entries.end(),
                                 [&](const QueueEntry& e) { return e.queue == hdr->frameId; });
    ASSERTMSG(at != group->entries.end(), "ptr != term");
    group->entries.erase(at);
    // The active item goes down with its parent, and the group must not keep its id.
    if (group->active && FrameGetParent(group->active) == hdr->frameId)
        group->active = 0;
    if (group != &s_sharedGroup)
        delete group;
    *hdr->param = 0;
}

void OnQueueRemove(const FrameMsgHdr* hdr, uint32_t childCode) {
    const FrameId item = FrameGetChild(hdr->frameId, childCode);
    if (!item)
        return;
    // A hidden item is destroyed outright; a visible one is asked first, and one that has already
    // left the queue is not touched.
    if (!FrameIsShown(item)) {
        FrameDestroy(item);
        return;
    }
    if (!IsQueued(item))
        return;
    // Preset to yes, so an item that ignores the question is hidden.
    uint32_t mayHide = 1;
    FrameSendMsg(item, UI_QUEUE_ITEM_MSG_MAY_HIDE, 0, reinterpret_cast<uintptr_t>(&mayHide));
    // The item may destroy itself while handling the question.
    if (!FrameIsValid(item))
        return;
    // An item that refuses still leaves the queue but stays visible, and the next one gets its
    // turn.
    Dequeue(GroupOf(hdr), item, mayHide != 0);
}

FrameId OnQueueAdd(const FrameMsgHdr* hdr, const UiPlacementItem* add) {
    FrameId item = 0;
    // Sent to the queue's own frame: the queue procedure has no case for this message, so
    // FrameDefProc passes it to the container base, which creates the child.
    FrameSendMsg(hdr->frameId, UI_PLACEMENT_MSG_ADD, reinterpret_cast<uintptr_t>(add),
                 reinterpret_cast<uintptr_t>(&item));
    if (!item)
        return 0;
    FrameShow(item, 0);
    QueueGroup* group = GroupOf(hdr);
    // An item that marked itself as not queued during its creation gets no number and stays
    // hidden.
    if (IsQueued(item))
        Enqueue(group, item);
    // Only an active item of this same queue is told; one in another queue of the group is not.
    if (group->active && FrameGetParent(group->active) == hdr->frameId)
        FrameSendMsg(group->active, UI_QUEUE_ITEM_MSG_WAITING, 0, 0);
    // Read again after the message, because the active item may have left in answer to it.
    if (!group->active)
        ActivateNext(group);
    return item;
}

}  // namespace

int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr->frameId, 0, ~0u); break;
        case FRAME_MSG_RECT_CHANGED: {
            const auto*    m        = reinterpret_cast<const FrameMsgRectChanged*>(wparam);
            const float    pos[2]   = {m->x, m->y};
            const float    size[2]  = {m->width, m->height};
            const float    parent[2] = {m->parentWidth, m->parentHeight};
            // The frame's word stores the anchor flags from the last move, which PlaceChildren
            // uses later. Layout is renewed only when they change.
            const uint32_t anchor   = UiComputeAnchorFlags(pos, size, parent, false);
            if (anchor != *hdr->param) {
                *hdr->param = anchor;
                FrameInvalidateLayout(hdr->frameId);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto* m = reinterpret_cast<const FrameMsgRectApply*>(wparam);
            PlaceChildren(hdr->frameId, uint32_t(*hdr->param), m->contentWidth, m->contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m->result    = {m->availWidth, m->availHeight};
            break;
        }
        case UI_PLACEMENT_MSG_ADD: {
            const auto* add = reinterpret_cast<const UiPlacementItem*>(wparam);
            const FrameId id = FrameCreate(hdr->frameId, add->style | 0x300, add->childCode, add->proc,
                                           add->createParam, nullptr);
            if (lparam)
                *reinterpret_cast<FrameId*>(lparam) = id;
            break;
        }
        case UI_PLACEMENT_MSG_REMOVE: FrameDestroy(ContainerGet(hdr->frameId, uint32_t(wparam), "itemFrame")); break;
        case UI_PLACEMENT_MSG_GET:
            ASSERTMSG(lparam, "itemFrame");
            *reinterpret_cast<FrameId*>(lparam) = FrameGetChild(hdr->frameId, uint32_t(wparam));
            break;
        default: break;
    }
    return 0;
}

int32_t UiFrameQueueProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiPlacementContainerProc;
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseParam = 0;
            // Returns before FrameDefProc, as this message sets up the class and is not meant for
            // the base procedure.
            return 0;
        case FRAME_MSG_CREATE: OnQueueCreate(hdr, reinterpret_cast<const UiFrameQueueCreate*>(CtlCreateParam(wparam))); break;
        case FRAME_MSG_DESTROY: OnQueueDestroy(hdr); break;
        case FRAME_MSG_CHILD_NOTIFY: OnItemNotify(hdr, reinterpret_cast<const FrameNotifyRecord*>(wparam)); break;
        case UI_FRAME_QUEUE_MSG_CLEAR: FrameDestroyChildren(hdr->frameId); break;
        case UI_FRAME_QUEUE_MSG_REMOVE: OnQueueRemove(hdr, uint32_t(wparam)); break;
        case UI_FRAME_QUEUE_MSG_ADD: {
            const FrameId id = OnQueueAdd(hdr, reinterpret_cast<const UiPlacementItem*>(wparam));
            if (lparam)
                *reinterpret_cast<FrameId*>(lparam) = id;
            break;
        }
        case UI_FRAME_QUEUE_MSG_GET:
            ASSERTMSG(lparam, "childFrame");
            *reinterpret_cast<FrameId*>(lparam) = FrameGetChild(hdr->frameId, uint32_t(wparam));
            break;
        default: break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

namespace {

FrameId SendAdd(FrameId frame, uint32_t msgId, uint32_t style, uint32_t childCode, FrameProc proc,
                uintptr_t createParam) {
    const UiPlacementItem add{style, childCode, proc, createParam};
    // Stays 0 when no frame is created. The record and this variable live on the stack, which
    // works because the message is handled before the send returns.
    FrameId               id = 0;
    FrameSendMsg(frame, msgId, reinterpret_cast<uintptr_t>(&add), reinterpret_cast<uintptr_t>(&id));
    return id;
}

}  // namespace

FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, uint32_t childCode, FrameProc proc,
                                    uintptr_t createParam) {
    return SendAdd(container, UI_PLACEMENT_MSG_ADD, style, childCode, proc, createParam);
}

FrameId UiPlacementContainerGetItem(FrameId container, uint32_t childCode) {
    FrameId id = 0;
    FrameSendMsg(container, UI_PLACEMENT_MSG_GET, childCode, reinterpret_cast<uintptr_t>(&id));
    return id;
}

FrameId UiFrameQueueAddItem(FrameId queue, uint32_t style, uint32_t childCode, FrameProc proc, uintptr_t createParam) {
    return SendAdd(queue, UI_FRAME_QUEUE_MSG_ADD, style, childCode, proc, createParam);
}
