// The auto-complete edit: a one-line edit with a set of candidate texts from
// its owner, offered in a drop-down list of those that begin with what was
// typed; the first completes the text in place with the rest selected, Up
// and Down walk the list, and a click takes an entry.
#include <algorithm>
#include <string>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// The list is the edit's child 0. Notifications are matched against this code, so the creation
// call and the checks must share it.
constexpr uint32_t CHILD_CANDIDATE_LIST = 0;
constexpr uint32_t KEY_DOWN = 28, KEY_UP = 31;
constexpr uint32_t ENTRY_STYLE = 0xE001;

// One candidate. Its id is also the item code of its row in the list, so a row can be removed
// without comparing texts. The generation mark tells whether the latest SetCandidates call named
// it.
struct CtlEditAutoCompleteCandidate {
    std::u16string text;
    bool           generation = false;
    uint32_t       id         = 0;
    THashLink      link;
    // The lookup ignores case, so "Foo" and "foo" are one candidate, and the spelling stored first
    // stays.
    bool operator==(const THashKeyStrI& key) const { return StrCmpI(text.c_str(), key.m_str) == 0; }
};

// State of one edit. It owns the candidates. The list frame is looked up as a child each time it
// is needed, so no handle here can go stale when the list closes.
struct AcObj {
    FrameId        m_frameId = 0;
    // The edit's text as read at the start of the last TextChanged, before any completion was put
    // in. Step puts it back when the walk leaves the list.
    std::u16string typedText;
    THash<CtlEditAutoCompleteCandidate, THashKeyStrI> candidates{offsetof(CtlEditAutoCompleteCandidate, link),
                                                                 0x10000, 8};
    // Grows with each new candidate and is not lowered on removal, so a new row does not take the
    // code of one just removed.
    uint32_t nextId     = 0;
    bool     generation = false;

    // The hash only links the candidates, so each is unlinked first and then deleted. Deleting
    // first would leave the next Head call reading freed memory.
    ~AcObj() {
        while (CtlEditAutoCompleteCandidate* c = candidates.Head()) {
            candidates.HashRemove(c);
            delete c;
        }
    }
    FrameId List() const { return FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST); }
    // The rows belong to the page frame inside the view, not to the view itself. The result is 0
    // when no list is open, which callers use as the test for an open list.
    FrameId Page() const {
        const FrameId list = List();
        return list ? CtlViewGetPageFrame(list) : 0;
    }
};

// Fills in defaults, then sends message 98 so that a handler can overwrite the fields it wants
// changed. It is asked again at each use, so a changed look is picked up the next time.
CtlEditAutoCompleteLook Look(FrameId id) {
    CtlEditAutoCompleteLook look{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100.0f};
    FrameSendMsg(id, 98, 0, reinterpret_cast<uintptr_t>(&look));
    return look;
}

// The buffer has one more unit than the length, for the terminator. It starts zeroed, so an empty
// edit gives an empty string.
std::u16string EditText(FrameId id) {
    const uint32_t        n = CtlEditGetTextLength(id);
    std::vector<char16_t> buffer(n + 1);
    CtlEditGetText(id, n + 1, buffer.data());
    return std::u16string(buffer.data());
}

std::u16string EntryText(FrameId entry) {
    std::u16string text;
    CtlTextSelectableGetText(entry, &text);
    return text;
}

// A prefix test that ignores case: typed "he" matches "Hello", while typed "hello" does not match
// "hell", which is shorter than what was typed.
bool Matches(const std::u16string& entry, const std::u16string& typed) {
    return entry.size() >= typed.size() && StrCmpI(entry.c_str(), typed.c_str(), unsigned(typed.size())) == 0;
}

void AddEntry(FrameId page, const CtlEditAutoCompleteLook& look, const CtlEditAutoCompleteCandidate* c) {
    CtlFrameListAddItem(page, ENTRY_STYLE, c->id, look.entryProc, reinterpret_cast<uintptr_t>(c->text.c_str()));
}

// The caller must have found no list open. Rows go in unfiltered; their visibility is set later,
// by Filter or by EntryNotify.
void CreateList(AcObj* obj) {
    ASSERTMSG(!FrameGetChild(obj->m_frameId, CHILD_CANDIDATE_LIST),
              "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const CtlEditAutoCompleteLook look = Look(obj->m_frameId);
    // The message sent by Look can end with the edit destroyed, and then there is no parent to
    // create the list under.
    if (!FrameIsValid(obj->m_frameId))
        return;
    const CtlViewPageParams page{0, CtlFrameListSelectProc, 0};
    const FrameId           list = FrameCreate(obj->m_frameId, CTL_VIEW_STYLE_SCROLL_ON_RIGHT | 0x128,
                                               CHILD_CANDIDATE_LIST, look.listProc, reinterpret_cast<uintptr_t>(&page),
                                               nullptr);
    FrameSetLayer(list, -1);
    const FrameId p = CtlViewGetPageFrame(list);
    for (auto* c = obj->candidates.Head(); c; c = obj->candidates.Next(c))
        AddEntry(p, look, c);
    CtlFrameListSetSortHandler(p, CtlTextSelectableSortHandler);
}

void DestroyList(AcObj* obj) {
    if (FrameId list = obj->List())
        FrameDestroy(list);
}

// Replaces the candidate set by mark and sweep. The array holds texts divided by zero characters.
// Texts already known keep their id and their row, new ones are added, and those not named are
// removed. A null or empty array removes them all.
void SetCandidates(AcObj* obj, const std::vector<char16_t>* texts) {
    const CtlEditAutoCompleteLook look = Look(obj->m_frameId);
    // One bit is enough: after each call all the remaining candidates carry the same mark, so the
    // flipped value separates those named this time from the rest.
    const bool                    g    = !obj->generation;
    const size_t                  n    = texts ? texts->size() : 0;
    for (size_t at = 0; at < n;) {
        // A last text without its terminator ends at the array's count.
        size_t end = at;
        while (end < n && (*texts)[end])
            ++end;
        // For "ab", a zero and "cd" (n = 5), the first round takes 0 to 2 and moves to 3; the
        // second takes 3 to 5 and moves to 6, which ends the loop.
        std::u16string text(texts->data() + at, end - at);
        at = end + 1;
        if (text.empty())
            continue;
        const THashKeyStrI key{text.c_str()};
        // Also catches a text repeated within the same array, so it gets no second row.
        if (CtlEditAutoCompleteCandidate* c = obj->candidates.HashFind(key)) {
            c->generation = g;
            continue;
        }
        auto* c       = new CtlEditAutoCompleteCandidate();
        c->text       = std::move(text);
        c->generation = g;
        c->id         = obj->nextId++;
        // The key is made from the candidate's own text because the local one has been moved from.
        obj->candidates.HashAdd(c, THashKeyStrI{c->text.c_str()});
        if (FrameId page = obj->Page())
            AddEntry(page, look, c);
    }
    for (CtlEditAutoCompleteCandidate* c = obj->candidates.Head(); c;) {
        // Read before the candidate may be deleted, since the link lives inside it.
        CtlEditAutoCompleteCandidate* next = obj->candidates.Next(c);
        if (c->generation != g) {
            if (FrameId page = obj->Page())
                FrameSendMsg87(page, int32_t(c->id));
            obj->candidates.HashRemove(c);
            delete c;
        }
        c = next;
    }
    obj->generation = g;
}

// Shows the rows that begin with the typed text and hides the others. A row with empty text is
// left as it is.
void Filter(FrameId page, const std::u16string& typed) {
    for (FrameId e = FrameGetRelative(page, FRAME_REL_FIRST_CHILD, 0); e;
         e = FrameGetRelative(page, FRAME_REL_NEXT_CHILD, e)) {
        const std::u16string text = EntryText(e);
        if (!text.empty())
            CtlFrameListShowItem(page, FrameGetCode(e), Matches(text, typed));
    }
}

// Runs on each change of the edit's text. Without key focus a non-empty text is only recorded, so
// text set from elsewhere opens no list.
void TextChanged(AcObj* obj) {
    const FrameId        id = obj->m_frameId;
    const std::u16string t  = EditText(id);
    const bool           showAll = FrameTestStyles(id, CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL);
    if (t.empty() && !showAll) {
        DestroyList(obj);
    } else if (FrameHasKeyFocus(id)) {
        if (FrameId page = obj->Page())
            Filter(page, t);
        else
            CreateList(obj);
        // Asked again because CreateList may have just made the page, or returned without making
        // one.
        const FrameId page = obj->Page();
        // Completes only when the text grew. After "ab" is completed to "abcd", deleting the
        // selected "cd" leaves "ab"; 2 is not more than 2, so the deleted part is not put straight
        // back.
        if (page && t.size() > obj->typedText.size()) {
            FrameId  first = 0;
            uint32_t code  = 0;
            CtlFrameListGetAdjacentShownItem(page, 2, 0, &first, &code);
            if (first) {
                const std::u16string full = EntryText(first);
                if (full.size() >= t.size()) {
                    // The entry's whole text replaces the typed one, so its letter case wins: "he"
                    // becomes "Hello". Characters from 2 to 5 are then selected, and the next key
                    // typed replaces them.
                    CtlEditSetText(id, full.c_str());
                    CtlEditSetSelection(id, uint32_t(full.size()), uint32_t(t.size()));
                }
            }
        } else if (page) {
            CtlFrameListClearSelection(page);
        }
    }
    obj->typedText = t;
}

// Scrolls the selected row into view. The row's rectangle is shifted by the page's origin less its
// insets: with origin.x 100 and a left inset of 4, dx is 96 and a left edge of 110 becomes 14.
void EnsureVisible(AcObj* obj) {
    const FrameId list = obj->List(), page = obj->Page();
    uint32_t      code = 0;
    if (!page || !CtlFrameListGetSelection(page, &code))
        return;
    FrameRect r;
    CtlFrameListGetItemRect(page, code, &r);
    const FramePoint origin = FrameMapPoint(page, {0, 0}, 0);
    const FrameRect  insets = FrameGetInsets(page);
    const float      dx = origin.x - insets.left, dy = origin.y - insets.bottom;
    const FrameRect  local{r.left - dx, r.bottom - dy, r.right - dx, r.top - dy};
    CtlViewEnsureVisible(list, &local);
}

// Walks the shown rows in a ring that includes the typed text. With rows A and B, Down gives A,
// then B, then the typed text with nothing selected, then A again. Up goes the other way, starting
// from the last row.
void Step(AcObj* obj, bool forward) {
    const FrameId page = obj->Page();
    if (!page)
        return;
    uint32_t selected = 0;
    FrameId  found    = 0;
    uint32_t code     = 0;
    if (CtlFrameListGetSelection(page, &selected)) {
        CtlFrameListGetAdjacentShownItem(page, forward ? 0 : 1, selected, &found, &code);
        if (!found) {
            CtlFrameListClearSelection(page);
            CtlEditSetText(obj->m_frameId, obj->typedText.c_str());
        }
    } else {
        CtlFrameListGetAdjacentShownItem(page, forward ? 2 : 3, 0, &found, &code);
    }
    if (found) {
        CtlFrameListSelectItem(page, code);
        CtlEditSetText(obj->m_frameId, EntryText(found).c_str());
    }
    EnsureVisible(obj);
}

void EntryNotify(AcObj* obj, const CtlFrameListItemNotify& n) {
    const FrameId id = obj->m_frameId, page = obj->Page();
    if (n.notifyId == 9) {
        // Read before DestroyList, which takes the row's frame with it.
        const std::u16string text = EntryText(n.itemFrame);
        CtlEditSetText(id, text.c_str());
        CtlEditSetSelection(id, uint32_t(text.size()), 0);
        DestroyList(obj);
    } else if (n.notifyId == 10 && n.value == 0 && page) {
        // The entry is sorted again and tested against the edit's present text, so a row reporting
        // after the last Filter still gets the right visibility.
        CtlFrameListResortItem(page, int32_t(n.itemCode));
        CtlFrameListShowItem(page, n.itemCode, Matches(EntryText(n.itemFrame), EditText(id)));
    }
}

// Puts the list below the edit, or above it if there is no room. Heights grow upward, so "below"
// subtracts the list's height.
void Place(AcObj* obj) {
    const FrameId id = obj->m_frameId, list = obj->List();
    FramePoint    offset{0, 0};
    FrameSize     size{0, 0}, parentSize{0, 0};
    uint32_t      anchors = 0;
    FrameGetMetrics(id, &offset, &size, &parentSize, &anchors);
    const FramePoint o    = FrameMapPoint(FrameGetParent(id), offset, id);
    const auto       look = Look(id);
    const float      w    = std::max(0.0f, size.width - look.leftOffset + look.widthChange);
    const float      h    = FrameMeasure(list, {w, look.maxHeight}).height;
    FramePoint       at{o.x + look.leftOffset, o.y + look.belowOffset - h};
    // Tests the lower edge in the coordinates of frame 0. With the edit at 50, a list 80 high and
    // no offsets, the edge falls at -30, so the list starts at the edit's top instead.
    if (FrameMapPoint(id, at, 0).y < 0)
        at.y = o.y + size.height + look.aboveOffset;
    FrameSetRect(list, at, {w, h});
}

}  // namespace

int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlEditProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        AcObj* obj     = CtlInstanceCreate<AcObj>(hdr);
        obj->m_frameId = id;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<AcObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    AcObj* obj = CtlInstanceGet<AcObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const uint32_t*>(wparam)[0];
            // Both keys are consumed even when no list is open; Step then does nothing.
            if (key == KEY_DOWN || key == KEY_UP) {
                Step(obj, key == KEY_DOWN);
                return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            if (!wparam)
                DestroyList(obj);
            else if (FrameTestStyles(id, CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL) && !obj->List())
                CreateList(obj);
            // Opening or closing the list can end with the edit itself destroyed, so its default
            // handling must not run on a dead frame.
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Accepts a notification only from the list that is open now, so one from a list
            // already replaced is ignored.
            if (n.childCode == CHILD_CANDIDATE_LIST && n.notifyId == 7 && n.childId == obj->List() && n.wparam) {
                EntryNotify(obj, *reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam));
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The caller's result is cleared before TextChanged, which may destroy the edit and
            // return early.
            if (lparam)
                *reinterpret_cast<uint32_t*>(lparam) = 0;
            if (n.notifyId == 7) {
                TextChanged(obj);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY:
            if (obj->List())
                Place(obj);
            break;
        case 97:
            SetCandidates(obj, reinterpret_cast<const std::vector<char16_t>*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void CtlEditAutoCompleteSetCandidates(FrameId frameId, const std::vector<char16_t>* texts) {
    CtlFrameListSetSizeHandler(frameId, texts);
}
