// The frame list: items are child frames of any class, known by their child
// codes, kept in the frame system's child order (moved, never copied) by an
// optional sort handler, stacked top to bottom unless the owner places them,
// and their notifications forwarded to the list's parent. The selection
// layer is a second class on top that keeps one selected item.
#include <algorithm>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameInt.h"

namespace {

constexpr uint32_t STYLE_ALL_ITEMS    = 0x2000;
constexpr uint32_t STYLE_WIDEST       = 0x4000;
constexpr uint32_t STYLE_SELECT_NEXT  = 0x8000;
constexpr uint32_t STYLE_SELECT_FIRST = 0x10000;
constexpr uint32_t STYLE_ITEM         = FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE;

// One per list, made on the create message and freed on the destroy message. Calls that run other
// handlers can destroy the list, so the frame id has to be tested again before this object is
// touched.
struct ListObj {
    FrameId                  frameId            = 0;
    CtlFrameListItemsHandler layoutItemsHandler = nullptr;
    CtlFrameListItemsHandler measureHandler     = nullptr;
    // Called with two items; true means that the first belongs after the second. It has to return
    // false for equal items, or they lose the order they were added in. A null handler leaves the
    // child order alone.
    CtlFrameListSortHandler  sortHandler        = nullptr;
    FrameId                  lastAdded          = 0;  // where the next ordered add starts looking
};

struct SelectObj {
    FrameId  frameId      = 0;
    bool     hasSelection = false;
    // Keeps its old value after the selection is cleared, so it means something only while
    // hasSelection is true.
    uint32_t selectedCode = 0;
};

FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_REL_LAST_CHILD, 0);
}
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_NEXT_CHILD, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_REL_PREV_CHILD, item);
}

// Asserts that the code belongs to an item, so it serves messages that need an existing one.
// Message 90 calls FrameGetChild itself, so that it can answer 0 for an unknown code.
FrameId Item(FrameId list, uint32_t code) {
    const FrameId item = FrameGetChild(list, code);
    ASSERTMSG(item, "itemFrameId");
    return item;
}

// Moves item r forward or backward past the items that sort before or after it.
bool ResortOne(FrameId list, const ListObj* obj, FrameId r) {
    // Relies on the other items being in order, because each walk stops at the first item that r
    // need not pass. In 1 5 2 3 8, resorting 5 passes 2 and 3, stops at 8 and moves 5 once, to
    // just after 3.
    ASSERTMSG(obj->sortHandler, "m_sortHandler");
    const CtlFrameListSortHandler s = obj->sortHandler;
    FrameId n = Next(list, r);
    if (n && s(r, n)) {
        FrameId passed = n;
        for (FrameId m = Next(list, n); m && s(r, m); m = Next(list, m))
            passed = m;
        FrameSetChildOrder(r, FRAME_ORDER_AFTER, passed);
        return true;
    }
    FrameId p = Prev(list, r);
    if (p && s(p, r)) {
        FrameId passed = p;
        for (FrameId m = Prev(list, p); m && s(m, r); m = Prev(list, m))
            passed = m;
        FrameSetChildOrder(r, FRAME_ORDER_BEFORE, passed);
        return true;
    }
    return false;
}

// The last item added, while it is still one of the list's items.
FrameId LastAdded(FrameId list, const ListObj* obj, FrameId r) {
    // The remembered frame may since have been destroyed or moved to another list, so validity and
    // parent are tested on each use. A result of 0 makes the search start from the old last item.
    const FrameId p = obj->lastAdded;
    return p && p != r && FrameIsValid(p) && FrameGetParent(p) == list ? p : 0;
}

// Places r, added last, after the last item that does not sort after it,
// between lo (which does not) and hi (which does). Items added in no order
// land near the one before on average, so the search starts at p, the item
// added before, when there is one. A comparison costs far more than a step,
// so the search compares every eighth item until two bracket r's place and
// then walks the few between. Every walk also stops at the list's ends, so
// that a list its owner left unsorted still gets r placed somewhere.
void PlaceBetween(FrameId list, CtlFrameListSortHandler s, FrameId r, FrameId lo, FrameId hi, FrameId p) {
    constexpr int kStride = 8;
    // Suppose p is item 10 and r belongs after item 21. Items 18 and 26 are compared, which sets
    // lo to 18 and hi to 26; the last walk then compares 19 to 22 and places r after 21.
    if (p && !s(p, r)) {
        lo = p;
        for (;;) {
            FrameId q = lo;
            for (int i = 0; i < kStride && q && q != hi && q != r; ++i)
                q = Next(list, q);
            // Meeting hi, r or the end within the stride means that few enough items are left for
            // the closing walk.
            if (!q || q == hi || q == r)
                break;
            if (s(q, r)) {
                hi = q;
                break;
            }
            lo = q;
        }
    } else {
        if (p)
            hi = p;
        for (;;) {
            FrameId q = hi;
            for (int i = 0; i < kStride && q && q != lo; ++i)
                q = Prev(list, q);
            if (!q || q == lo)
                break;
            if (!s(q, r)) {
                lo = q;
                break;
            }
            hi = q;
        }
    }
    // lo does not sort after r, so it is the place to fall back on. In a sorted list at most seven
    // items lie between lo and hi, and equal ones are passed, which puts r behind them.
    FrameId at = lo;
    for (FrameId n = Next(list, lo); n && n != hi && n != r && !s(n, r); n = Next(list, n))
        at = n;
    FrameSetChildOrder(r, FRAME_ORDER_AFTER, at);
}

void AddInOrder(FrameId list, ListObj* obj, FrameId r) {
    const CtlFrameListSortHandler s = obj->sortHandler;
    // Only an item that sorts strictly before the first goes to the front: an
    // item equal to it stays behind it, so that equal items keep the order
    // they were added in.
    const FrameId f = First(list);
    const FrameId l = Prev(list, r);  // the last item before r was added
    // Testing both ends first settles items that arrive in ascending or descending order with one
    // or two comparisons. It also gives PlaceBetween what it needs: f does not sort after r, and l
    // does.
    if (f && f != r && s(f, r))
        FrameSetChildOrder(r, FRAME_ORDER_BEFORE, f);
    else if (l && !s(l, r))
        FrameSetChildOrder(r, FRAME_ORDER_AFTER, l);
    else if (l)
        PlaceBetween(list, s, r, f, l, LastAdded(list, obj, r));
    obj->lastAdded = r;
    FrameInvalidateLayout(list);
}

// Bottom-up merge sort by moves in the child order; equal items keep their order.
bool SortAll(FrameId list, const ListObj* obj) {
    const CtlFrameListSortHandler s = obj->sortHandler;
    bool moved = false;
    // runs counts pairs of runs, a lone left run included. With five items, width 1 counts 3,
    // width 2 counts 2 and width 4 counts 1, so the loop ends after that pass has merged them. An
    // empty list counts 0.
    for (size_t width = 1;; width *= 2) {
        size_t  runs = 0;
        FrameId c    = First(list);
        while (c) {
            ++runs;
            // d starts the right run, width items after c.
            FrameId d = c;
            // If the list ends before d is reached there is no right run, and the left one is in
            // order already from the pass before.
            for (size_t i = 0; i < width && d; ++i)
                d = Next(list, d);
            size_t left = width, right = width;
            if (!d) {
                c = 0;
                break;
            }
            // left and right count what is still unmerged of each run. Only items of the right run
            // move, and only when c sorts strictly after them, which keeps equal items in their
            // order.
            while (left && right && d) {
                if (s(c, d)) {
                    // Read before the move, because afterwards the item next to d is c.
                    const FrameId after = Next(list, d);
                    FrameSetChildOrder(d, FRAME_ORDER_BEFORE, c);
                    moved = true;
                    d     = after;
                    --right;
                } else {
                    c = Next(list, c);
                    --left;
                }
            }
            // The next pair starts after the right run's rest.
            c = d;
            for (; right && c; --right)
                c = Next(list, c);
        }
        if (runs <= 1)
            break;
    }
    if (moved)
        FrameInvalidateLayout(list);
    return moved;
}

std::vector<FrameId> Items(FrameId list, uint32_t style) {
    std::vector<FrameId> items;
    items.reserve(64);
    FrameGetChildren(list, !(style & STYLE_ALL_ITEMS), &items);
    return items;
}

// Relations 0 and 1 mean next and previous of siblingCode, which must name an item; 2 and 3 mean
// first and last and ignore it. With shownOnly, hidden items are skipped in the direction of the
// search: in A, B, C with B hidden, the next after A is C. The result is 0 when none is left.
FrameId Adjacent(FrameId list, const CtlFrameListAdjacentParams& p, bool shownOnly) {
    auto skip = [&](FrameId i, uint32_t rel) {
        while (i && shownOnly && !FrameIsShown(i))
            i = FrameGetRelative(list, rel, i);
        return i;
    };
    switch (p.relation) {
        case 0: return skip(Next(list, Item(list, p.siblingCode)), FRAME_REL_NEXT_CHILD);
        case 1: return skip(Prev(list, Item(list, p.siblingCode)), FRAME_REL_PREV_CHILD);
        case 2: return skip(First(list), FRAME_REL_NEXT_CHILD);
        case 3: return skip(Last(list), FRAME_REL_PREV_CHILD);
    }
    ASSERTMSG(false, "No valid case for switch variable 'msg.relation'");
    return 0;
}

// Either output may be null. Without an item the code written is 0, so only outFrame tells that
// apart from an item whose code is 0.
void WriteAdjacent(const CtlFrameListAdjacentParams& p, FrameId item) {
    if (p.outFrame)
        *p.outFrame = item;
    if (p.outCode)
        *p.outCode = item ? FrameGetCode(item) : 0;
}

void PlaceItems(FrameId list, uint32_t style, const ListObj* obj, const FrameMsgRectApply& r) {
    const std::vector<FrameId> items = Items(list, style);
    // The handler takes over the whole placement. It gets a pointer to a local vector, so it must
    // not keep it after returning.
    if (obj->layoutItemsHandler) {
        obj->layoutItemsHandler(&items, reinterpret_cast<uintptr_t>(&r));
        return;
    }
    // Offsets are anchored at the bottom, so stacking starts at the content height and goes down.
    // With a height of 100 and items of 30 and 20, the offsets are 70 and 50.
    float top = r.contentHeight;
    for (FrameId i : items) {
        const float h = FrameMeasure(i, {r.contentWidth, 0}).height;
        FrameSetAnchoredRect(i, {0, top - h}, {r.contentWidth, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        top -= h;
    }
}

void MeasureItems(FrameId list, uint32_t style, const ListObj* obj, const FrameMsgMeasure& m) {
    const std::vector<FrameId> items = Items(list, style);
    // With a handler set nothing here writes m.result, so giving the size is up to the handler.
    if (obj->measureHandler) {
        obj->measureHandler(&items, reinterpret_cast<uintptr_t>(&m));
        return;
    }
    // Items are measured at the full available width, as PlaceItems measures them at the content
    // width, so the sum matches the stacked height when the two widths agree. A list without items
    // gets height 0.
    float height = 0, widest = 0;
    for (FrameId i : items) {
        const FrameSize s = FrameMeasure(i, {m.availWidth, 0});
        height += s.height;
        widest = std::max(widest, s.width);
    }
    *m.result = {(style & STYLE_WIDEST) ? widest : m.availWidth, height};
}

}  // namespace

int32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    // No base class: the list draws nothing of its own, so what stands
    // behind it shows between and below its items.
    if (CtlClassMsg(hdr, wparam, lparam, nullptr, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlInstanceCreate<ListObj>(hdr)->frameId = id;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<ListObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Fetched only after create and destroy have returned, since the object does not exist before
    // the one or after the other.
    ListObj* obj = CtlInstanceGet<ListObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_ANCHOR:
            if (lparam)
                *reinterpret_cast<FrameId*>(lparam) = First(id);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Notifications below FRAME_NOTIFY_EX end here. The others go up as notification 7, in
            // a record that adds which item sent them. The record is on the stack, so it is valid
            // only during the call.
            if (n.notifyId >= FRAME_NOTIFY_EX) {
                CtlFrameListItemNotify rec{n.childId, n.childCode, n.notifyId, n.wparam, n.lparam};
                FrameNotifyParent(id, 7, reinterpret_cast<uintptr_t>(&rec), 0);
            }
            return 0;
        }
        case FRAME_MSG_RECT_APPLY:
            PlaceItems(id, style, obj, *reinterpret_cast<const FrameMsgRectApply*>(wparam));
            return 0;
        case FRAME_MSG_MEASURE:
            MeasureItems(id, style, obj, *reinterpret_cast<const FrameMsgMeasure*>(wparam));
            return 0;
        case 85:
            FrameDestroyChildren(id);
            FrameInvalidateLayout(id);
            return 0;
        case 86: {
            const auto&   p    = *reinterpret_cast<const CtlFrameListAddParams*>(wparam);
            const FrameId item = FrameCreate(id, p.style | STYLE_ITEM, p.code, p.proc, p.createData, nullptr);
            if (item && FrameIsValid(id) && obj->sortHandler)
                AddInOrder(id, obj, item);
            else
                FrameInvalidateLayout(id);
            if (lparam)
                *reinterpret_cast<FrameId*>(lparam) = item;
            return int32_t(item);
        }
        case 104: {
            // An item of another list moves in, kept whole, and is placed as
            // an added one is.
            const auto& p = *reinterpret_cast<const CtlFrameListTakeParams*>(wparam);
            // The result is 0 only if the move is refused. Once the item has moved it is 1, even
            // if the list was destroyed on the way, in which case obj must not be read.
            if (!FrameSetParent(p.item, id, p.code))
                return 0;
            if (!FrameIsValid(id))
                return 1;
            if (FrameIsValid(p.item) && obj->sortHandler)
                AddInOrder(id, obj, p.item);
            else
                FrameInvalidateLayout(id);
            return 1;
        }
        case 87:
            FrameDestroy(Item(id, uint32_t(wparam)));
            FrameInvalidateLayout(id);
            return 0;
        case 88:
        case 89: {
            const auto& p = *reinterpret_cast<const CtlFrameListAdjacentParams*>(wparam);
            WriteAdjacent(p, Adjacent(id, p, hdr->msgId == 89));
            return 0;
        }
        case 90:
            ASSERTMSG(lparam, "itemFrameId");
            *reinterpret_cast<FrameId*>(lparam) = FrameGetChild(id, uint32_t(wparam));
            return 0;
        case 91: {
            ASSERTMSG(lparam, "itemRect");
            const FrameId item = Item(id, uint32_t(wparam));
            FramePoint    offset{};
            FrameSize     size{}, parentSize{};
            uint32_t      flags = 0;
            FrameGetMetrics(item, &offset, &size, &parentSize, &flags);
            // The item's offset is mapped from the list to frame 0 before the size is added. A
            // corner mapped to (40, 60) with a size of 100 by 20 gives 40, 60, 140, 80.
            const FramePoint p = FrameMapPoint(id, offset, 0);
            *reinterpret_cast<FrameRect*>(lparam) = {p.x, p.y, p.x + size.width, p.y + size.height};
            return 0;
        }
        case 92:
            ASSERTMSG(lparam, "isEmpty");
            *reinterpret_cast<int32_t*>(lparam) = First(id) ? 0 : 1;
            return 0;
        case 93:
            ASSERTMSG(lparam, "isShown");
            *reinterpret_cast<int32_t*>(lparam) = FrameIsShown(Item(id, uint32_t(wparam))) ? 1 : 0;
            return 0;
        case 94: {
            const auto&   p    = *reinterpret_cast<const CtlFrameListMoveParams*>(wparam);
            const FrameId item = Item(id, p.code);
            // An item placed beside itself stays where it is.
            if ((p.relation == 0 || p.relation == 1) && Item(id, p.siblingCode) == item)
                return 0;
            // siblingCode is looked up for relations 0 and 1 only. The sort handler is not asked,
            // so a moved item may stand out of order until message 95 or 96 is sent.
            switch (p.relation) {
                case 0: FrameSetChildOrder(item, FRAME_ORDER_AFTER, Item(id, p.siblingCode)); break;
                case 1: FrameSetChildOrder(item, FRAME_ORDER_BEFORE, Item(id, p.siblingCode)); break;
                case 2: FrameSetChildOrder(item, FRAME_ORDER_AFTER, 0); break;
                case 3: FrameSetChildOrder(item, FRAME_ORDER_BEFORE, 0); break;
                default: ASSERTMSG(false, "No valid case for switch variable 'msg.relation'");
            }
            FrameInvalidateLayout(id);
            return 0;
        }
        case 95:
            if (obj->sortHandler)
                SortAll(id, obj);
            return 0;
        case 96: {
            const FrameId item = Item(id, uint32_t(wparam));
            if (obj->sortHandler && ResortOne(id, obj, item))
                FrameInvalidateLayout(id);
            return 0;
        }
        case 97: {
            const auto h = reinterpret_cast<CtlFrameListItemsHandler>(wparam);
            if (h != obj->layoutItemsHandler) {
                obj->layoutItemsHandler = h;
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case 98: {
            const auto h = reinterpret_cast<CtlFrameListItemsHandler>(wparam);
            if (h != obj->measureHandler) {
                obj->measureHandler = h;
                FrameUpdateLayout(id);
            }
            return 0;
        }
        case 99: {
            const auto h = reinterpret_cast<CtlFrameListSortHandler>(wparam);
            if (h != obj->sortHandler) {
                // Stored before the sort, because SortAll reads the handler from obj. Setting the
                // same handler again sorts nothing, and a null one leaves the items in their
                // present order.
                obj->sortHandler = h;
                if (h)
                    SortAll(id, obj);
            }
            return 0;
        }
        case 100: {
            const auto*   p    = reinterpret_cast<const uint32_t*>(wparam);
            const FrameId item = Item(id, p[0]);
            const bool    was  = FrameIsShown(item);
            FrameShow(item, p[1]);
            // Without style 0x2000 hidden items take no space, so a real change of visibility
            // needs a new layout. Showing an item that is already shown costs none.
            if (!(style & STYLE_ALL_ITEMS) && was != FrameIsShown(item)) {
                FrameUpdateLayout(id);
                FrameInvalidateLayout(id);
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

namespace {

void ClearSelection(FrameId id, SelectObj* sel) {
    if (!sel->hasSelection)
        return;
    // Cleared before anyone is told, so that a clear sent from one of the handlers finds nothing
    // selected and does not repeat the messages.
    sel->hasSelection = false;
    if (const FrameId item = FrameGetChild(id, sel->selectedCode))
        FrameSendMsg(item, 85, 0, 0);
    if (FrameIsValid(id))
        FrameNotifyParent(id, 8, sel->selectedCode, 0);
}

// The code must name a shown item. Going from 3 to 5, item 3 gets message 85 and the parent
// notification 8 with 3; then item 5 gets message 86 and the parent notification 9 with 5.
// Selecting the current code again sends nothing.
void Select(FrameId id, SelectObj* sel, uint32_t code) {
    if (sel->hasSelection && sel->selectedCode == code)
        return;
    const FrameId item = FrameGetChild(id, code);
    ASSERTMSG(item, "itemFrameId");
    ASSERTMSG(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    ClearSelection(id, sel);
    if (!FrameIsValid(id))
        return;
    sel->hasSelection = true;
    sel->selectedCode = code;
    FrameSendMsg(item, 86, 0, 0);
    if (FrameIsValid(id))
        FrameNotifyParent(id, 9, code, 0);
}

// The selected item goes away: the next (or else previous) shown item takes
// the selection under style 0x8000, else it is cleared.
void MoveAway(FrameId id, uint32_t style, SelectObj* sel) {
    if (style & STYLE_SELECT_NEXT) {
        // The search starts at the selected item, so that item must still be a child of the list.
        // In A, B, C with B selected, C is tried first and A only if no shown item follows B.
        for (uint32_t relation : {0u, 1u}) {
            uint32_t                   code = 0;
            FrameId                    found = 0;
            CtlFrameListAdjacentParams p{relation, sel->selectedCode, &found, &code};
            FrameSendMsg(id, 89, reinterpret_cast<uintptr_t>(&p), 0);
            if (found) {
                Select(id, sel, code);
                return;
            }
        }
    }
    ClearSelection(id, sel);
}

}  // namespace

int32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlFrameListProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlInstanceCreate<SelectObj>(hdr)->frameId = id;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<SelectObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    SelectObj* sel = CtlInstanceGet<SelectObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // A child's notification 8 selects that child, and its 7 takes the selection from it
            // if it has it. Both end here; others go on to the default handling.
            if (n.notifyId == 8) {
                Select(id, sel, n.childCode);
                return 0;
            }
            if (n.notifyId == 7) {
                if (sel->hasSelection && sel->selectedCode == n.childCode)
                    MoveAway(id, style, sel);
                return 0;
            }
            break;
        }
        case 85:
            // Done while the items still exist, so that the selected one gets its message 85
            // before the list destroys them.
            ClearSelection(id, sel);
            if (!FrameIsValid(id))
                return 0;
            break;
        case 86:
        case 104: {
            // An item added or taken into an empty list is selected under style 0x10000.
            int32_t empty = 0;
            // Asked before the item goes in, since afterwards the list would no longer be empty.
            // Under style 0x10000 the first item added is thus selected and a second one is not.
            FrameSendMsg(id, 92, 0, reinterpret_cast<uintptr_t>(&empty));
            result = FrameDefProc(hdr, wparam, lparam);
            const uint32_t code = hdr->msgId == 86 ? reinterpret_cast<const CtlFrameListAddParams*>(wparam)->code
                                                   : reinterpret_cast<const CtlFrameListTakeParams*>(wparam)->code;
            if (empty && (style & STYLE_SELECT_FIRST) && FrameIsValid(id) && FrameGetChild(id, code))
                Select(id, sel, code);
            return result;
        }
        case 87:
            if (sel->hasSelection && sel->selectedCode == uint32_t(wparam)) {
                // Has to come before the item is destroyed, because the search for a neighbour
                // starts from it.
                MoveAway(id, style, sel);
                if (!FrameIsValid(id))
                    return 0;
                // A handler told of the change may have selected the same item again. It is about
                // to be destroyed, so the flag is dropped without further messages.
                if (sel->hasSelection && sel->selectedCode == uint32_t(wparam))
                    sel->hasSelection = false;
            }
            break;
        case 100: {
            result = FrameDefProc(hdr, wparam, lparam);
            const auto* p = reinterpret_cast<const uint32_t*>(wparam);
            // Runs after the item has been hidden, and only for the selected one. The list is
            // tested first, because hiding may have run code that destroyed it and sel.
            if (FrameIsValid(id) && !p[1] && sel->hasSelection && sel->selectedCode == p[0])
                MoveAway(id, style, sel);
            return result;
        }
        case 101:
            ClearSelection(id, sel);
            return 0;
        case 102:
            ASSERTMSG(lparam, "selection");
            reinterpret_cast<uint32_t*>(lparam)[0] = sel->hasSelection ? 1 : 0;
            reinterpret_cast<uint32_t*>(lparam)[1] = sel->selectedCode;
            return 0;
        case 103:
            Select(id, sel, uint32_t(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Senders ------------------------------------------------------------------------

FrameId CtlFrameListAddItem(FrameId list, uint32_t style, uint32_t code, FrameProc proc, uintptr_t createData) {
    const CtlFrameListAddParams p{style, code, proc, createData};
    // Stays 0 if the message gets no answer, so the caller reads 0 as no item.
    FrameId                     item = 0;
    FrameSendMsg(list, 86, reinterpret_cast<uintptr_t>(&p), reinterpret_cast<uintptr_t>(&item));
    return item;
}
// On success the item is known by the new code in this list, whatever code it had before.
bool CtlFrameListTakeItem(FrameId list, FrameId item, uint32_t code) {
    const CtlFrameListTakeParams p{item, code};
    return FrameSendMsg(list, 104, reinterpret_cast<uintptr_t>(&p), 0) != 0;
}
void CtlFrameListClear(FrameId list) {
    FrameSendMsg(list, 85, 0, 0);
}
void CtlFrameListRemoveItem(FrameId list, uint32_t code) {
    FrameSendMsg(list, 87, code, 0);
}
void CtlFrameListGetAdjacentItem(FrameId list, uint32_t relation, uint32_t siblingCode, FrameId* outFrame,
                                 uint32_t* outCode) {
    CtlFrameListAdjacentParams p{relation, siblingCode, outFrame, outCode};
    FrameSendMsg(list, 88, reinterpret_cast<uintptr_t>(&p), 0);
}
// Differs from CtlFrameListGetAdjacentItem only in passing over hidden items; siblingCode itself
// may name a hidden one.
void CtlFrameListGetAdjacentShownItem(FrameId list, uint32_t relation, uint32_t siblingCode, FrameId* outFrame,
                                      uint32_t* outCode) {
    CtlFrameListAdjacentParams p{relation, siblingCode, outFrame, outCode};
    FrameSendMsg(list, 89, reinterpret_cast<uintptr_t>(&p), 0);
}
FrameId CtlFrameListGetItemFrameId(FrameId list, uint32_t code) {
    FrameId item = 0;
    FrameSendMsg(list, 90, code, reinterpret_cast<uintptr_t>(&item));
    return item;
}
void CtlFrameListGetItemRect(FrameId list, uint32_t code, FrameRect* rect) {
    ASSERTMSG(rect, "itemRect");
    *rect = {0, 0, 0, 0};
    FrameSendMsg(list, 91, code, reinterpret_cast<uintptr_t>(rect));
}
bool CtlFrameListIsEmpty(FrameId list) {
    // Starts as 0, so a frame that does not answer the message counts as not empty.
    int32_t empty = 0;
    FrameSendMsg(list, 92, 0, reinterpret_cast<uintptr_t>(&empty));
    return empty;
}
bool CtlFrameListIsItemShown(FrameId list, uint32_t code) {
    int32_t shown = 0;
    FrameSendMsg(list, 93, code, reinterpret_cast<uintptr_t>(&shown));
    return shown;
}
void CtlFrameListMoveItem(FrameId list, uint32_t code, uint32_t relation, uint32_t siblingCode) {
    const CtlFrameListMoveParams p{code, relation, siblingCode};
    FrameSendMsg(list, 94, reinterpret_cast<uintptr_t>(&p), 0);
}
void CtlFrameListSort(FrameId list) {
    FrameSendMsg(list, 95, 0, 0);
}
void CtlFrameListSetLayoutHandler(FrameId list, CtlFrameListItemsHandler handler) {
    FrameSendMsg(list, 98, reinterpret_cast<uintptr_t>(handler), 0);
}
// A new handler sorts the present items at once, and later adds are placed by it.
void CtlFrameListSetSortHandler(FrameId list, CtlFrameListSortHandler handler) {
    FrameSendMsg(list, 99, reinterpret_cast<uintptr_t>(handler), 0);
}
void CtlFrameListShowItem(FrameId list, uint32_t code, uint32_t show) {
    const uint32_t p[2] = {code, show};
    FrameSendMsg(list, 100, reinterpret_cast<uintptr_t>(p), 0);
}
void CtlFrameListClearSelection(FrameId list) {
    FrameSendMsg(list, 101, 0, 0);
}
bool CtlFrameListGetSelection(FrameId list, uint32_t* selectedCode) {
    ASSERTMSG(selectedCode, "selectedCode");
    // The code is written even when the result is false, and may then be that of an earlier
    // selection, so the result has to be tested first.
    uint32_t out[2] = {0, 0};
    FrameSendMsg(list, 102, 0, reinterpret_cast<uintptr_t>(out));
    *selectedCode = out[1];
    return out[0];
}
void CtlFrameListSelectItem(FrameId list, uint32_t code) {
    FrameSendMsg(list, 103, code, 0);
}
