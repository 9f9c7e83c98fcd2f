// The drop list: a box showing the selected item's text that opens a list
// control (child 0) below it, or above it where the screen ends. Items are
// coded texts with a data word, decoded under request codes from one counter
// for the whole program; with a sort function they are kept in order as
// their texts come, and the selected item stays selected when it moves. A
// result for an item that is gone (the items were cleared) is dropped.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Runs a drop-down box whose list is a child frame that exists only while the box is open, so the
// child's presence is the open state. The public functions, except CtlDropListIsOpen, send
// messages that CtlDropListProc turns into changes of one DropObj. Item texts go out through
// Request and come back through OnDecoded, which sorts, redraws and asks for a new layout. A
// notification or a text request can run other code that destroys the box and its DropObj, so
// FrameIsValid is asked before the object is used again.
constexpr uint32_t NONE         = 0xFFFFFFFFu;
constexpr uint32_t TYPE_TIMER   = 0;
// Each typed key sets this timer again; when it fires, the typed text starts over.
constexpr float    TYPE_SECONDS = 1.0f;
constexpr uint32_t TYPE_AHEAD   = 32;
constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_SPACE = 21, KEY_PAD_ENTER = 105;
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr uint32_t STYLE_SINGLE_LINE_ROWS = 0x2000;
constexpr uint32_t PRESS_FROM_TOUCH = 0x4;

// The next code to hand out. Zero is left out, as it is the request value of an item that has no
// code yet.
uint32_t s_nextRequest = 1;

// The request code is the item's identity: its index changes with each sort, while the code stays
// until Redecode gives a new one.
struct Item {
    uint32_t              request = 0;
    uint32_t              offset  = NONE;  // of the decoded text in text
    uint32_t              data    = 0;
    std::vector<char16_t> text;            // coded, terminated; then the decoded text, terminated
    // Open turns false into style bit 1 of the item's list row.
    bool                  selectable = true;

    // The pointer leads into text, so it holds only until text is changed or the item is removed.
    const char16_t* Decoded() const { return offset != NONE ? text.data() + offset : u""; }
};

// The state of one box, created and destroyed with its frame.
struct DropObj {
    FrameId             frame = 0;
    std::vector<Item>   items;
    char16_t            typeAhead[TYPE_AHEAD] = {};
    uint32_t            typeAheadCount        = 0;
    // The height offered to the list when Layout measures it.
    float               listHeight            = 2000;
    // An index into items, or -1 for none. Sort must mend it whenever items change places.
    int32_t             selection             = -1;
    CtlDropListSortFunc sortFunc              = nullptr;
    // A touch press on the closed box was seen, and its release may open the list.
    bool                pressPending          = false;
};

// Carried by messages 85 and 86. Add copies the text, so the caller's buffer need only last for
// the call.
struct AddRecord {
    const char16_t* text;
    uint32_t        data;
};
// Carried by message 92, which writes the text into the caller's buffer.
struct TextRecord {
    uint32_t  index, maxChars;
    char16_t* buffer;
};
// Carried by 93, which fills in data, and by 98, which reads it. For 98 an index of NONE means the
// last item.
struct DataRecord {
    uint32_t index;
    uint32_t data;
};

FrameId List(FrameId id) {
    return FrameGetChild(id, CTL_LIST);
}

bool TabStop(FrameId id) {
    return FrameTestStyles(id, CTL_STYLE_TAB_STOP) != 0;
}

// The index of the item with this code, or -1 when it is gone. The answer is good only until the
// next sort or removal.
int32_t Find(const DropObj* o, uint32_t request) {
    for (size_t i = 0; i < o->items.size(); ++i)
        if (o->items[i].request == request)
            return int32_t(i);
    return -1;
}

// An item not decoded yet never goes before another.
bool Before(const DropObj* o, const Item& a, const Item& b) {
    if (a.offset == NONE)
        return false;
    return o->sortFunc(a.Decoded(), a.data, b.Decoded(), b.data) != 0;
}

// A quicksort that stays inside the array whatever the function answers.
void QuickSort(DropObj* o, int32_t lo, int32_t hi) {
    while (lo < hi) {
        // Written this way the middle cannot overflow, as lo + hi could.
        const int32_t mid = lo + (hi - lo) / 2;
        std::swap(o->items[size_t(mid)], o->items[size_t(hi)]);
        // Everything below store goes before the pivot, which waits at hi. After the loop the
        // pivot is swapped to store, its final place.
        int32_t store = lo;
        for (int32_t i = lo; i < hi; ++i)
            if (Before(o, o->items[size_t(i)], o->items[size_t(hi)]))
                std::swap(o->items[size_t(i)], o->items[size_t(store++)]);
        std::swap(o->items[size_t(store)], o->items[size_t(hi)]);
        // Recursing only into the smaller part and looping over the larger keeps the stack shallow
        // even when the splits are uneven. With lo 0, hi 9 and store 2, the left part has 2 items
        // and the right 7, so 0 to 1 is recursed into and the loop goes on with 3 to 9.
        if (store - lo < hi - store) {
            QuickSort(o, lo, store - 1);
            lo = store + 1;
        } else {
            QuickSort(o, store + 1, hi);
            hi = store - 1;
        }
    }
}

// The selected item keeps the selection wherever the sort puts it.
void Sort(DropObj* o) {
    if (!o->sortFunc || o->items.size() < 2)
        return;
    // The code is remembered, not the index, because the index means another item after the sort.
    const uint32_t selected = o->selection >= 0 ? o->items[size_t(o->selection)].request : 0;
    QuickSort(o, 0, int32_t(o->items.size()) - 1);
    if (o->selection >= 0)
        o->selection = Find(o, selected);
}

void Redraw(FrameId id) {
    FrameContentClear(id);
}

// The result may come before the request returns: the item is looked up
// again by its code, since the sort may move it.
void Request(DropObj* o, uint32_t request) {
    const int32_t i = Find(o, request);
    if (i < 0)
        return;
    const Item&           it = o->items[size_t(i)];
    // Only the coded part is copied, up to and with its first terminator. The copy is needed
    // because a result arriving inside the call appends to this item's text and may sort the
    // items, which would leave a pointer into them stale.
    std::vector<char16_t> coded(it.text.begin(), it.text.begin() + std::ptrdiff_t(StrLen(it.text.data()) + 1));
    FrameRequestDecodedText(o->frame, coded.data(), request);
}

// Codes count up and skip zero on wrapping: after 0xFFFFFFFF is handed out the counter becomes 0
// and is set to 1.
uint32_t NewRequest() {
    const uint32_t r = s_nextRequest++;
    if (!s_nextRequest)
        s_nextRequest = 1;
    return r;
}

// Appends an item and leaves the selection alone, so a box created empty stays at -1 until
// something selects. Redrawing and layout wait for OnDecoded, since there is no text to show
// before it.
void Add(DropObj* o, const char16_t* text, uint32_t data, bool selectable) {
    ASSERTMSG(text, "text");
    Item it;
    it.request    = NewRequest();
    it.data       = data;
    it.selectable = selectable;
    it.text.assign(text, text + StrLen(text) + 1);
    const uint32_t request = it.request;
    o->items.push_back(std::move(it));
    // The item must be in the array before this call, or a result that comes at once would find no
    // item and be dropped.
    Request(o, request);
}

// Stores a decoded text behind the coded one and brings order, picture and size up to date. A
// second result for an item already decoded is dropped too.
void OnDecoded(DropObj* o, const FrameMsgDecodedText& d) {
    const int32_t i = Find(o, d.requestCode);
    // The item was removed since the request.
    if (i < 0 || o->items[size_t(i)].offset != NONE)
        return;
    Item& it  = o->items[size_t(i)];
    // The decoded text starts just past the coded terminator. A coded text of 2 characters takes 3
    // places, so offset is 3. The offset must be taken before the insert makes the vector longer.
    it.offset = uint32_t(it.text.size());
    it.text.insert(it.text.end(), d.text, d.text + StrLen(d.text) + 1);
    Sort(o);
    Redraw(o->frame);
    FrameInvalidateLayout(o->frame);
}

// Decodes all texts anew after the screen metrics change. New codes are given so that results
// still on their way for the old ones match nothing.
void Redecode(DropObj* o) {
    std::vector<uint32_t> requests;
    for (Item& it : o->items) {
        // Cuts off the old decoded text and keeps the coded text with its terminator, ready for
        // the next append.
        it.text.resize(StrLen(it.text.data()) + 1);
        it.offset  = NONE;
        it.request = NewRequest();
        requests.push_back(it.request);
    }
    // The requests go by code in a second loop, because a result arriving inside Request may sort
    // the items while they are being walked.
    for (uint32_t r : requests) {
        Request(o, r);
        if (!FrameIsValid(o->frame))
            return;
    }
    Redraw(o->frame);
    FrameInvalidateLayout(o->frame);
}

// Laid over the open list so that its marked row follows the mouse while no button is held. Only
// the list's row changes; the box's own selection waits for a click. Moves with the button held
// are handled by the box in CtlDropListProc.
int32_t HoverProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m.buttonState == 0) {
            uint32_t row, column;
            CtlListHitTest(hdr->frameId, {m.x, m.y}, &row, &column);
            if (row != NONE)
                CtlListSelect(hdr->frameId, row);
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

CtlDropListLook Look(FrameId id) {
    // Zeroed first, so a box whose message 90 nobody fills in gets the default list procedure and
    // no offsets.
    CtlDropListLook look{};
    FrameSendMsg(id, 90, 0, reinterpret_cast<uintptr_t>(&look));
    return look;
}

// Creates the list, fills it and marks the selected row. There must be no list yet. The parent is
// not told here; OpenByPlayer adds that for openings by the user.
void Open(DropObj* o) {
    const FrameId id = o->frame;
    ASSERTMSG(!FrameGetChild(id, CTL_LIST), "!FrameGetChild(frameId, CTL_LIST)");
    const CtlDropListLook look = Look(id);
    const FrameId list = FrameCreate(id, 0x128, CTL_LIST, look.listProc ? look.listProc : CtlDropListListProc, 0,
                                     nullptr);
    if (!list || !FrameIsValid(id))
        return;
    FrameSubclass(list, HoverProc, 0);
    const uint32_t rowStyle = FrameTestStyles(id, STYLE_SINGLE_LINE_ROWS) ? 2u : 0u;
    // Walks a copy, since inserting a row may run code that changes the box's items or destroys
    // the box along with them.
    for (const Item& it : std::vector<Item>(o->items)) {
        CtlListItem rec{};
        rec.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
        rec.style     = rowStyle | (it.selectable ? 0u : 1u);
        // The row gets the coded text, which lies at the start of the vector, and not the decoded
        // one behind it.
        rec.text      = it.text.data();
        CtlListInsertRow(list, &rec);
        if (!FrameIsValid(list))
            return;
    }
    if (o->selection >= 0)
        CtlListSelect(list, uint32_t(o->selection));
    // The box itself takes the keys and the focus, so keys pressed while the list is open come to
    // OnKey. Losing the focus later closes the list.
    if (TabStop(id)) {
        FrameCaptureKeys(id, 1);
        FrameSetKeyFocus(id);
    }
}

// Opened by a click, a key or a touch: the parent hears 9. False when the
// control did not survive.
bool OpenByPlayer(DropObj* o) {
    const FrameId id = o->frame;
    Open(o);
    if (!FrameIsValid(id))
        return false;
    FrameNotifyParent(id, 9, 0, 0);
    return FrameIsValid(id);
}

// Destroys the list if there is one and gives back the keys that Open captured. The parent hears 8
// from the child's destroying notification, so this holds for any way the list goes.
void Close(DropObj* o) {
    const FrameId id = o->frame;
    if (const FrameId list = List(id)) {
        FrameDestroy(list);
        if (TabStop(id))
            FrameReleaseKeys(id);
    }
}

// False when the control did not survive the notification.
bool SetSelection(DropObj* o, int32_t sel, bool notify) {
    const FrameId id = o->frame;
    // No change means no notification: choosing the selected row again closes the list in the
    // callers but sends no 7.
    if (sel == o->selection)
        return true;
    // Stored before the list and the parent are told, so that a parent asking for the selection
    // during the notification gets the new one.
    o->selection = sel;
    Redraw(id);
    if (const FrameId list = List(id))
        CtlListSelect(list, uint32_t(sel));
    if (notify) {
        FrameNotifyParent(id, 7, uintptr_t(uint32_t(sel)), 0);
        return FrameIsValid(id);
    }
    return true;
}

// The row of the open list under a point of the box.
uint32_t RowUnder(FrameId id, FramePoint p) {
    // Needed while a button pressed on the box is held, when the mouse messages carry points of
    // the box and not of the list. NONE means no list or no row there.
    const FrameId list = List(id);
    if (!list)
        return NONE;
    uint32_t row, column;
    CtlListHitTest(list, FrameMapPoint(id, p, list), &row, &column);
    return row;
}

// Whether the key was consumed; *alive false when the control went.
bool OnKey(DropObj* o, uint32_t key, bool* alive) {
    const FrameId id    = o->frame;
    const bool    open  = List(id) != 0;
    const int32_t count = int32_t(o->items.size());
    *alive              = true;
    switch (key) {
        case KEY_ESCAPE:
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            // With the list closed these keys are not consumed and go on to the default handling.
            if (!open)
                return false;
            Close(o);
            return true;
        case KEY_DOWN:
        case KEY_RIGHT:
            if (!open) {
                *alive = OpenByPlayer(o);
                return true;
            }
            // From -1 this goes to item 0. At the last item nothing changes, but the key still
            // counts as consumed.
            if (o->selection + 1 < count)
                *alive = SetSelection(o, o->selection + 1, true);
            return true;
        case KEY_UP:
        case KEY_LEFT:
            if (!open)
                return false;
            // With nothing selected, going up starts from the end: with 5 items it picks index 4.
            // At index 0 it stays.
            if (o->selection < 0 && count)
                *alive = SetSelection(o, count - 1, true);
            else if (o->selection > 0)
                *alive = SetSelection(o, o->selection - 1, true);
            return true;
    }
    // Any other key is typed text, taken only when the list is open and the box captured the keys.
    if (!open || !TabStop(id))
        return false;
    // When the buffer is full, further keys are consumed but not stored, so the count never passes
    // its size.
    if (o->typeAheadCount < TYPE_AHEAD)
        o->typeAhead[o->typeAheadCount++] = key == KEY_SPACE ? u' ' : char16_t(key);
    FrameSetTimer(id, TYPE_TIMER, TYPE_SECONDS);
    for (int32_t i = 0; i < count; ++i) {
        const char16_t* text = o->items[size_t(i)].Decoded();
        // Compares only as many characters as were typed, without regard to case. After B and R
        // the first item beginning with "br" is chosen, in list order. The length test keeps out
        // texts shorter than what was typed.
        if (StrLen(text) >= o->typeAheadCount && StrCmpI(text, o->typeAhead, o->typeAheadCount) == 0) {
            *alive = SetSelection(o, i, true);
            break;
        }
    }
    return true;
}

// The list hangs from the box's outer edges, not its content's: from inside
// the insets of a skinned box it lay over the box's lower part, so the
// release of the very click that opened it chose the row under it and closed
// the list again.
void Layout(DropObj* o, const FrameMsgRectApply& r) {
    const FrameId id   = o->frame;
    const FrameId list = List(id);
    if (!list)
        return;
    // Vertical coordinates grow upward, so y0 is the box's lower edge and y1 its upper one.
    const float x0 = r.outer.left, y0 = r.outer.bottom, x1 = r.outer.right, y1 = r.outer.top;
    const CtlDropListLook look = Look(id);
    const FrameSize size = FrameMeasure(list, {x1 - x0, o->listHeight});
    const float     x    = x0 + look.left;
    // Taking left off the width keeps the right edge in place: for a box from 0 to 100 with left 4
    // and extra 0, x is 4 and w is 96. Only extra moves the right edge.
    const float     w    = (x1 - x0) - look.left + look.extra;
    float           y    = y0 - size.height + look.below;
    // Below the screen's lower edge the list goes above the box. With no look offsets, a box from
    // 50 to 70 and a list 80 high give y = 50 - 80 = -30, so y becomes 70.
    if (FrameMapPoint(id, {x, y}, 0).y < 0)
        y = y1 + look.above;
    FrameSetAnchoredRect(list, {x, y}, {w, size.height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Paints a square as wide as the box is high at the right end, and the rest in another colour. For
// a box 100 by 20 the square runs from 80 to 100. Its colour shows whether the list is open, so
// opening and closing must redraw.
void Fill(DropObj* o, const FrameMsgAddFill& add) {
    const FrameId   id = o->frame;
    const FrameRect r  = add.rect;
    const float     h  = r.top - r.bottom;
    CtlContentAddColor(id, {r.right - h, r.bottom, r.right, r.top}, List(id) ? 0xFF8080FF : 0xFF404040, add.layer,
                       nullptr);
    CtlContentAddColor(id, {r.left, r.bottom, r.right - h, r.top}, 0xFF202020, add.layer, nullptr);
}

// As wide as the widest decoded text of all items, so that changing the selection does not resize
// the box. Texts still to come are left out until OnDecoded asks for a new layout. The width is
// never less than the font height.
FrameSize ContentSize(DropObj* o) {
    const FrameId id = o->frame;
    const float   h  = FrameGetFontHeight(id);
    float         w  = h;
    for (const Item& it : o->items)
        if (it.offset != NONE && *it.Decoded())
            w = std::max(w, FrameMeasureText(id, it.Decoded(), FRAME_TEXT_ALL, {0, 0, 1e6f, 1e6f},
                                             FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                                .width);
    return {w, h};
}

// The texts lie one behind another, each terminated, and an empty one ends the row: "A", "B" and
// an empty text give two items. A null pointer gives none. The first item is selected, without a
// notification.
void Create(DropObj* o, const char16_t* texts) {
    const FrameId id = o->frame;
    std::vector<uint32_t> requests;
    for (const char16_t* p = texts; p && *p; p += StrLen(p) + 1) {
        Item it;
        it.request = NewRequest();
        it.text.assign(p, p + StrLen(p) + 1);
        requests.push_back(it.request);
        o->items.push_back(std::move(it));
    }
    o->listHeight = 2000;
    o->selection  = o->items.empty() ? -1 : 0;
    FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
    // The gamepad cursor moves onto the box and snaps to it; its press opens the list.
    FrameSetGamepadFlags(id, FRAME_GAMEPAD_NAVIGABLE | FRAME_GAMEPAD_SNAP, 0);
    // Requested only when all items are in place, because growing the array while results arrive
    // would mix the two.
    for (uint32_t r : requests)
        Request(o, r);
}

}  // namespace

// The list's default procedure: it builds on CtlListProc and replaces only the background fill of
// kind 0, for which the base is not called.
int32_t CtlDropListListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlListProc;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_ADD_FILL) {
        const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
        if (add.kind == 0) {
            CtlContentAddColor(hdr->frameId, add.rect, 0xFF000000, add.layer, add.outModel);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    // Class messages are answered before any instance is fetched, as they do not belong to one
    // box.
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        DropObj* obj = CtlInstanceCreate<DropObj>(hdr);
        obj->frame   = id;
        Create(obj, reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)));
        // The text requests in Create may have run code that destroyed the box.
        return FrameIsValid(id) ? FrameDefProc(hdr, wparam, lparam) : 0;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<DropObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // From here on a case that breaks also gets the default handling at the end, and one that
    // returns does not.
    DropObj* obj = CtlInstanceGet<DropObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            if (add.kind == 0) {
                Fill(obj, add);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // Only the text layer is handled here. An item not decoded yet draws nothing;
            // OnDecoded clears the content when its text comes.
            if ((m.layers & (1u << 6)) && obj->selection >= 0 && size_t(obj->selection) < obj->items.size() &&
                obj->items[size_t(obj->selection)].offset != NONE) {
                const float rect[4] = {0, 0, m.width, m.height};
                // Sent to the box itself as message 99 and not drawn directly, so a procedure laid
                // over this one can draw the text its own way. Case 99 is the plain drawing.
                FrameSendTextMsg(id, 99, obj->items[size_t(obj->selection)].Decoded(), -1, rect, 0, 0, 0, 0, 0);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            // The fields run left, bottom, right, top, so this keeps 16 units free on the right.
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) = {0, 0, 16, 0};
            break;
        case FRAME_MSG_KEY_DOWN: {
            bool alive = true;
            if (OnKey(obj, reinterpret_cast<const uint32_t*>(wparam)[0], &alive))
                return alive ? 1 : 0;
            if (!alive)
                return 0;
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            if (!wparam) {
                Close(obj);
                Redraw(id);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button != 0)
                break;
            // A press on the open box closes it and leaves pressPending false, so the release that
            // follows does not open it again.
            if (List(id)) {
                Close(obj);
            } else if (m.flags & PRESS_FROM_TOUCH) {
                obj->pressPending = true;
            } else {
                if (!OpenByPlayer(obj))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // Dragging from the box into the list marks the row under the pointer. The choice is
            // made on release.
            if ((m.buttonState & 1) && List(id)) {
                const uint32_t row = RowUnder(id, {m.x, m.y});
                if (row != NONE)
                    CtlListSelect(List(id), row);
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m.button != 0)
                break;
            const bool pending = obj->pressPending;
            // Cleared on every release of this button, so an old press cannot open the list later.
            obj->pressPending  = false;
            if (List(id)) {
                const uint32_t row = RowUnder(id, {m.x, m.y});
                // A release over no row leaves the list open. That is how a plain click on the box
                // opens it and keeps it open, while press, drag and release chooses in one
                // movement.
                if (row != NONE && row < obj->items.size()) {
                    if (!SetSelection(obj, int32_t(row), true))
                        return 0;
                    Close(obj);
                }
            } else if (pending && m.value) {
                if (!OpenByPlayer(obj))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Only the box's own list counts, not another child or a notification passed up from
            // deeper down.
            if (n.childCode != CTL_LIST || FrameGetParent(n.childId) != id)
                break;
            if (n.notifyId == FRAME_NOTIFY_CREATED) {
                Redraw(id);
                FrameInvalidateLayout(id);
            } else if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
                // When the box itself is going, its parent is not told that the list closed.
                if (FrameIsDestroying(id))
                    break;
                FrameNotifyParent(id, 8, 0, 0);
                if (!FrameIsValid(id))
                    return 0;
                Redraw(id);
                FrameInvalidateLayout(id);
            } else if ((n.notifyId == 11 || n.notifyId == 17) && n.wparam) {
                const uint32_t row = *reinterpret_cast<const uint32_t*>(n.wparam);
                if (row < obj->items.size()) {
                    if (!SetSelection(obj, int32_t(row), true))
                        return 0;
                    Close(obj);
                }
            }
            break;
        }
        case FRAME_MSG_SHOW:
            // A hidden box must not leave its list open.
            if (!wparam) {
                Close(obj);
                Redraw(id);
            }
            break;
        case FRAME_MSG_RECT_APPLY:
            Layout(obj, *reinterpret_cast<const FrameMsgRectApply*>(wparam));
            break;
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = ContentSize(obj);
            break;
        // Another font changes both the drawn text and the widths ContentSize measures.
        case FRAME_MSG_TEXT_STYLE:
            Redraw(id);
            FrameInvalidateLayout(id);
            break;
        case FRAME_MSG_DECODED_TEXT:
            OnDecoded(obj, *reinterpret_cast<const FrameMsgDecodedText*>(wparam));
            break;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code == TYPE_TIMER)
                obj->typeAheadCount = 0;
            break;
        case FRAME_MSG_SCREEN_METRICS:
            Redecode(obj);
            if (!FrameIsValid(id))
                return 0;
            break;
        case 85:
        // Both add an item; only 85 makes it selectable.
        case 86: {
            ASSERTMSG(wparam, "msg");
            const auto& r = *reinterpret_cast<const AddRecord*>(wparam);
            Add(obj, r.text, r.data, hdr->msgId == 85);
            return 0;
        }
        case 87:
            Close(obj);
            // The codes go with the items, so decoded texts still on their way find nothing and
            // are dropped.
            obj->items.clear();
            obj->selection = -1;
            Redraw(id);
            FrameInvalidateLayout(id);
            return 0;
        case 88:
            Close(obj);
            return 0;
        case 89:
            ASSERTMSG(lparam, "count");
            *reinterpret_cast<uint32_t*>(lparam) = uint32_t(obj->items.size());
            return 0;
        case 91:
            ASSERTMSG(lparam, "selection");
            *reinterpret_cast<int32_t*>(lparam) = obj->selection;
            return 0;
        case 92: {
            ASSERTMSG(wparam, "msg");
            const auto& r = *reinterpret_cast<const TextRecord*>(wparam);
            ASSERTMSG(r.index < obj->items.size(), "index < m_count");
            StrCopy(r.buffer, obj->items[r.index].Decoded(), r.maxChars);
            return 0;
        }
        case 93: {
            ASSERTMSG(wparam, "msg");
            auto& r = *reinterpret_cast<DataRecord*>(wparam);
            ASSERTMSG(r.index < obj->items.size(), "msg->index < prop->items.Count()");
            r.data = obj->items[r.index].data;
            return 0;
        }
        case 94:
            if (!List(id))
                Open(obj);
            return 0;
        case 95:
            // The height comes by pointer, since wparam is an integer. An open list is measured
            // again with it at the next layout.
            ASSERTMSG(wparam, "height");
            obj->listHeight = *reinterpret_cast<const float*>(wparam);
            if (List(id))
                FrameInvalidateLayout(id);
            return 0;
        case 96: {
            uint32_t sel = uint32_t(wparam);
            ASSERTMSG(sel == NONE || sel < obj->items.size(),
                      "selection == (unsigned)-1 || selection < prop->items.Count()");
            // NONE picks the last item, not no selection: with 3 items it becomes index 2. Only an
            // empty box gets -1. The parent is not told, as the change comes from the program.
            if (sel == NONE)
                sel = obj->items.empty() ? NONE : uint32_t(obj->items.size() - 1);
            SetSelection(obj, int32_t(sel), false);
            return 0;
        }
        case 97: {
            const auto func = reinterpret_cast<CtlDropListSortFunc>(wparam);
            if (func != obj->sortFunc) {
                obj->sortFunc = func;
                // A null function stops later sorting but leaves the items in their present order.
                if (func) {
                    Sort(obj);
                    Redraw(id);
                }
            }
            return 0;
        }
        case 98: {
            ASSERTMSG(wparam, "msg");
            const auto& r = *reinterpret_cast<const DataRecord*>(wparam);
            ASSERTMSG(r.index == NONE || r.index < obj->items.size(),
                      "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
            if (obj->items.empty())
                return 0;
            obj->items[r.index == NONE ? obj->items.size() - 1 : r.index].data = r.data;
            return 0;
        }
        case 99:
            FrameContentAddTextEx(id, reinterpret_cast<const FrameTextMsgRecord*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void CtlDropListAddItem(FrameId frameId, const char16_t text[], uint32_t data) {
    ASSERTMSG(text, "text");
    // The record lives on this stack frame, so the message must be handled before the call
    // returns, and the text is copied by then.
    const AddRecord r{text, data};
    FrameSendMsg(frameId, 85, reinterpret_cast<uintptr_t>(&r), 0);
}
void CtlDropListAddUnselectableItem(FrameId frameId, const char16_t text[], uint32_t data) {
    ASSERTMSG(text, "text");
    const AddRecord r{text, data};
    FrameSendMsg(frameId, 86, reinterpret_cast<uintptr_t>(&r), 0);
}
void CtlDropListClear(FrameId frameId) {
    FrameSendMsg(frameId, 87, 0, 0);
}
void CtlDropListClose(FrameId frameId) {
    FrameSendMsg(frameId, 88, 0, 0);
}
uint32_t CtlDropListGetItemCount(FrameId frameId) {
    return CtlSendGet<uint32_t>(frameId, 89);
}
int32_t CtlDropListGetSelection(FrameId frameId) {
    // The last argument, -1, stands for no selection, the same value the box itself uses.
    return CtlSendGet<int32_t>(frameId, 91, 0, -1);
}
void CtlDropListGetItemText(FrameId frameId, uint32_t index, char16_t buffer[], uint32_t maxChars) {
    ASSERTMSG(buffer, "buffer");
    TextRecord r{index, maxChars, buffer};
    FrameSendMsg(frameId, 92, reinterpret_cast<uintptr_t>(&r), 0);
}
uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index) {
    // The same record carries the index in and the data back; data starts at 0.
    DataRecord r{index, 0};
    FrameSendMsg(frameId, 93, reinterpret_cast<uintptr_t>(&r), 0);
    return r.data;
}
// Asks for the child directly and sends no message, as the child's presence is the open state.
bool CtlDropListIsOpen(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameGetChild(frameId, CTL_LIST) != 0;
}
void CtlDropListOpen(FrameId frameId) {
    FrameSendMsg(frameId, 94, 0, 0);
}
void CtlDropListSetListHeight(FrameId frameId, float height) {
    FrameSendMsg(frameId, 95, reinterpret_cast<uintptr_t>(&height), 0);
}
void CtlDropListSetItemData(FrameId frameId, int32_t index, uint32_t data) {
    // An index of -1 becomes NONE and so means the last item. In an empty box nothing is set.
    const DataRecord r{uint32_t(index), data};
    FrameSendMsg(frameId, 98, reinterpret_cast<uintptr_t>(&r), 0);
}
void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc sortFunc) {
    FrameSendMsg(frameId, 97, reinterpret_cast<uintptr_t>(sortFunc), 0);
}
