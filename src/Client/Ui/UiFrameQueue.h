// Pop-up items (notices, offers, prompts) of the in-game view, one at a time.
// The placement container puts each child where the container itself is
// anchored in its parent; the frame queue, a placement container, shows one
// item of its queue group at a time: the highest priority first and, within
// one priority, the item queued first.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Container messages (the queue handles its own from 88 up).
enum : uint32_t {
    UI_PLACEMENT_MSG_ADD    = 85,  // wparam: UiPlacementItem*, lparam: FrameId* out
    UI_PLACEMENT_MSG_REMOVE = 86,  // wparam: child code
    UI_PLACEMENT_MSG_GET    = 87,  // wparam: child code, lparam: FrameId* out
    UI_FRAME_QUEUE_MSG_CLEAR  = 88,
    UI_FRAME_QUEUE_MSG_REMOVE = 89,  // wparam: child code
    UI_FRAME_QUEUE_MSG_ADD    = 90,  // wparam: UiPlacementItem*, lparam: FrameId* out
    UI_FRAME_QUEUE_MSG_GET    = 92,  // wparam: child code, lparam: FrameId* out
};

// Control messages an item receives.
enum : uint32_t {
    UI_QUEUE_ITEM_MSG_ACTIVATED = 85,  // now shown
    UI_QUEUE_ITEM_MSG_MAY_HIDE  = 86,  // lparam: uint32_t* answer, preset 1
    UI_QUEUE_ITEM_MSG_WAITING   = 87,  // another item of the queue waits
};

// Notifications an item raises with FrameNotifyParent; questions answer
// through lparam, a uint32_t*.
enum : uint32_t {
    UI_QUEUE_NOTIFY_DESTROYING   = FRAME_NOTIFY_DESTROYING,
    UI_QUEUE_NOTIFY_FINISHED     = 7,
    UI_QUEUE_NOTIFY_LEAVE        = 8,   // leaves the queue, stays visible
    UI_QUEUE_NOTIFY_HIDE         = 9,   // hidden, stays queued and active
    UI_QUEUE_NOTIFY_QUEUE_AGAIN  = 10,
    UI_QUEUE_NOTIFY_IS_ACTIVE    = 11,
    UI_QUEUE_NOTIFY_SIBLING_WAITS = 12,
};

// Broadcast with 1 when an item is shown and 0 when one is hidden, so that
// in-game windows make room.
constexpr uint32_t UI_MSG_QUEUE_ITEM_SHOWN = 0x1000009C;
// A queue with this style destroys itself with its last item.
constexpr uint32_t UI_FRAME_QUEUE_STYLE_SELF_DESTROY = 0x1000;
// An item's user value while it is not queued.
constexpr uint32_t UI_QUEUE_NOT_QUEUED = 0xFFFFFFFF;

struct UiPlacementItem {
    uint32_t  style;
    uint32_t  childCode;
    FrameProc proc;
    uintptr_t createParam;
};

struct UiFrameQueueCreate {
    uint32_t priority;
    uint32_t privateQueue;
};

int32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiFrameQueueProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, uint32_t childCode, FrameProc proc,
                                    uintptr_t createParam);
FrameId UiPlacementContainerGetItem(FrameId container, uint32_t childCode);
FrameId UiFrameQueueAddItem(FrameId queue, uint32_t style, uint32_t childCode, FrameProc proc, uintptr_t createParam);
