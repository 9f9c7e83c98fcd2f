// The non-client part: a frame's title and hotkey texts, decoded for display,
// and the mouse over the elements a frame's hit test names around its client
// area (close, title bar, resize edges and corners, the toggle): their hover
// and press states, the cursor shape over the edges, closing, moving and
// resizing with a drag threshold.
#include <algorithm>
#include <map>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

namespace {

// Element ids as the hit test hands them in; 0 stands for none. The resize ids must stay one
// unbroken run from 4 to 11, since IsResize tests the range, and each id must stay below 32 to
// have its own bit in the mask SetElements sends.
enum : uint32_t {
    EL_CLOSE  = 2,
    EL_TL     = 4,
    EL_TR     = 5,
    EL_BR     = 6,
    EL_BL     = 7,
    EL_TOP    = 8,
    EL_RIGHT  = 9,
    EL_BOTTOM = 10,
    EL_LEFT   = 11,
    EL_TITLE  = 12,
    EL_TOGGLE = 13,
};
constexpr uint32_t NONCLIENT_LAYER = 4;
constexpr float    MIN_SIZE        = 10;
constexpr float    DRAG_THRESHOLD2 = 16;  // 4 units, squared

struct NcText;
// The coded texts are kept so that a title can be decoded again after a language change. A request
// pointer is non-null just while its decode is outstanding, and nothing frees it when the record
// is destroyed: Cancel must run first.
struct NcRecord {
    FrameId        frame = 0;
    bool           hasTitle = false, hasHotkey = false;
    std::u16string titleCoded, title, hotkeyCoded, hotkey;
    bool           titleDone = false, hotkeyDone = false;
    NcText*        titleReq = nullptr;
    NcText*        hotkeyReq = nullptr;
};
// One outstanding decode: the record and which of its texts.
struct NcText {
    FrameId frame;
    bool    isTitle;
};

std::map<FrameId, NcRecord> s_records;
FrameId                     s_focus;
// The element held down and the element shown as under the mouse, both belonging to s_focus.
uint32_t                    s_click, s_track;
uint32_t                    s_shape;
// Set once a drag has passed the threshold and its begin was announced; the release sends an end
// only then.
bool                        s_started;
// Kept in the event's own window fractions; Delta converts it together with the current point.
FramePoint                  s_pressPoint;
// Offset of the frame's top left corner from its parent's content, with y counted downwards,
// unlike the rects.
FramePoint                  s_pressPos;
FrameSize                   s_pressSize;

bool IsResize(uint32_t e) {
    return e >= EL_TL && e <= EL_LEFT;
}

uint32_t ShapeFor(uint32_t e) {
    switch (e) {
        case EL_TL:
        case EL_BR: return 5;
        case EL_TR:
        case EL_BL: return 4;
        case EL_RIGHT:
        case EL_LEFT: return 2;
        case EL_TOP:
        case EL_BOTTOM: return 3;
        default: return 0;
    }
}

void SetShape(uint32_t element) {
    uint32_t shape = ShapeFor(element);
    if (shape == s_shape)
        return;
    s_shape = shape;
    FrameCursorSetDefault(shape);
}

// Stores the new pair and tells the focus frame which elements changed. The mask holds the old and
// the new id of whatever changed: a press on the title while it is hovered takes click from 0 to
// 12 and leaves track alone, giving bits 0 and 12, or 0x1001.
void SetElements(uint32_t click, uint32_t track, uint32_t flags) {
    if (click == s_click && track == s_track)
        return;
    uint32_t mask = 0;
    if (click != s_click)
        mask |= (1u << (s_click & 31)) | (1u << (click & 31));
    if (track != s_track)
        mask |= (1u << (s_track & 31)) | (1u << (track & 31));
    // Stored before the message goes out, so a handler that asks FrameGetNonclientElements gets
    // the new pair.
    s_click = click;
    s_track = track;
    if (Frame* frame = FrameFind(s_focus)) {
        // The record lives on this stack, so a receiver that needs it later must copy it.
        uint32_t rec[4] = {flags, mask, click, track};
        FrameContentInvalidate(frame, 1u << NONCLIENT_LAYER);
        FrameMsgSend(frame, FRAME_MSG_NONCLIENT_STATE, reinterpret_cast<uintptr_t>(rec), 0);
    }
}

// The point clamped to the window, and its distance from the press in UI units.
FramePoint Delta(const FrameMouseEvent& evt) {
    FrameMouseEvent at = evt;
    // A drag that leaves the window stops counting at the window's border.
    at.x               = std::clamp(evt.x, 0.0f, 1.0f);
    at.y               = std::clamp(evt.y, 0.0f, 1.0f);
    FrameMouseEvent press{0, 0, s_pressPoint.x, s_pressPoint.y, 0, 0};
    FramePoint      p = FrameMousePoint(at), q = FrameMousePoint(press);
    return {p.x - q.x, p.y - q.y};
}

bool BeyondThreshold(FramePoint d) {
    // Strictly greater: a move of exactly 4 units gives 16 and starts nothing, while 3 by 3 gives
    // 18 and does.
    return d.x * d.x + d.y * d.y > DRAG_THRESHOLD2;
}

// True when the frame still lives afterwards.
bool Begin(FrameId id, uint32_t stateBit, uint32_t msgId) {
    Frame* frame = FrameFind(id);
    if (!frame)
        return false;
    // Set ahead of the state change and the message, whose handlers may come back here and must
    // find the drag already begun.
    s_started = true;
    FrameStateChange(frame, stateBit, 0, 0);
    // Handlers can destroy the frame. Comparing pointers also catches an id that has come to name
    // another frame.
    if (FrameFind(id) != frame)
        return false;
    FrameMsgSend(frame, msgId, 0, 0);
    return FrameFind(id) == frame;
}

void End(FrameId id, uint32_t stateBit, uint32_t msgId) {
    Frame* frame = FrameFind(id);
    if (!frame)
        return;
    FrameStateChange(frame, 0, stateBit, 0);
    if (FrameFind(id) == frame)
        FrameMsgSend(frame, msgId, 0, 0);
}

// Works from the position and size at the press on every move, not from the last step, so clamping
// leaves no error behind and the size comes back when the mouse does.
void ResizeStep(uint32_t c, const FrameMouseEvent& evt) {
    FramePoint d = Delta(evt);
    if (!s_started && !BeyondThreshold(d))
        return;
    float w0 = s_pressSize.width, h0 = s_pressSize.height;
    float w = w0, h = h0;
    // A left edge grows the frame as the mouse goes left: from 200 wide, d.x of -30 gives 230.
    if (c == EL_TL || c == EL_BL || c == EL_LEFT)
        w = std::max(MIN_SIZE, w0 - d.x);
    else if (c == EL_TR || c == EL_BR || c == EL_RIGHT)
        w = std::max(MIN_SIZE, w0 + d.x);
    // d.y is positive upwards, so pulling the bottom edge down makes the frame taller.
    if (c == EL_BR || c == EL_BL || c == EL_BOTTOM)
        h = std::max(MIN_SIZE, h0 - d.y);
    else if (c == EL_TL || c == EL_TR || c == EL_TOP)
        h = std::max(MIN_SIZE, h0 + d.y);
    // A zero in either size means no bound on that axis. The maximum is applied last and wins if
    // the two conflict.
    FrameSize16 def = FrameGetDefSize(s_focus), max = FrameGetMaxSize(s_focus);
    if (def.width > 0)
        w = std::max(w, float(def.width));
    if (def.height > 0)
        h = std::max(h, float(def.height));
    if (max.width > 0)
        w = std::min(w, float(max.width));
    if (max.height > 0)
        h = std::min(h, float(max.height));
    float x = s_pressPos.x, y = s_pressPos.y;
    // Keeps the right edge still by shifting x by the width actually gained. Using d.x instead
    // would let the frame slide on once its width has reached a bound.
    if (c == EL_TL || c == EL_BL || c == EL_LEFT)
        x = s_pressPos.x - (w - w0);
    // The same for the bottom edge: growing from 100 to 130 at y 40 puts the top at 10.
    if (c == EL_TL || c == EL_TR || c == EL_TOP)
        y = s_pressPos.y + h0 - h;
    if (!s_started && !Begin(s_focus, FRAME_STATE_NC_SIZING, FRAME_MSG_RESIZE_BEGIN))
        return;
    // The move comes first because it anchors the frame left and top. A frame anchored to both
    // sides would ignore FrameSetSize on that axis.
    FrameMoveTopLeft(s_focus, {x, y});
    FrameSetSize(s_focus, {w, h});
}

// ---- Texts ------------------------------------------------------------------------

void OnDecoded(void* param, const char16_t text[]) {
    NcText* req = static_cast<NcText*>(param);
    auto    it  = s_records.find(req->frame);
    if (it != s_records.end()) {
        NcRecord& r = it->second;
        if (req->isTitle && r.titleReq == req) {
            r.title     = text ? text : u"";
            r.titleDone = true;
            r.titleReq  = nullptr;
        } else if (!req->isTitle && r.hotkeyReq == req) {
            r.hotkey     = text ? text : u"";
            r.hotkeyDone = true;
            r.hotkeyReq  = nullptr;
        }
        if (Frame* frame = FrameFind(req->frame))
            FrameContentInvalidate(frame, 1u << NONCLIENT_LAYER);
    }
    // The request ends here in every case; the slot was cleared above so that Cancel cannot free
    // it again.
    delete req;
}

void Cancel(NcText** req) {
    if (NcText* old = *req) {
        *req = nullptr;
        // Withdrawn under the same callback and parameter it was started with, and before the
        // delete, because OnDecoded reads the request.
        TextDecodeCancel(OnDecoded, old);
        delete old;
    }
}

// A new text cancels the decode of the one it replaces: that completion
// would otherwise come first and show the earlier text.
void Decode(NcRecord& r, bool isTitle) {
    NcText** slot = isTitle ? &r.titleReq : &r.hotkeyReq;
    Cancel(slot);
    (isTitle ? r.titleDone : r.hotkeyDone) = false;
    auto* req = new NcText{r.frame, isTitle};
    *slot     = req;
    // The slot is filled before this call because the decode may complete inside it, and OnDecoded
    // matches against the slot. Nothing here touches the record or the request afterwards.
    TextDecode((isTitle ? r.titleCoded : r.hotkeyCoded).c_str(), OnDecoded, req);
}

void SetText(FrameId frameId, const char16_t* coded, bool isTitle) {
    FrameLookup(frameId);
    NcRecord& r = s_records[frameId];
    r.frame     = frameId;
    if (isTitle) {
        r.hasTitle   = true;
        r.titleCoded = coded;
        // The earlier text goes at once; the getter answers the empty string until the new decode
        // is done.
        r.title.clear();
    } else {
        r.hasHotkey   = true;
        r.hotkeyCoded = coded;
        r.hotkey.clear();
    }
    Decode(r, isTitle);
}

}  // namespace

// ---- The mouse part's hooks ---------------------------------------------------------------

void FrameNonClientEnter(Frame* frame) {
    // Sets the fields without any message. The frame left behind is told by FrameNonClientLeave,
    // which needs s_focus to still name it.
    s_focus = frame->msg.frameId;
    s_click = s_track = 0;
    s_started         = false;
}

void FrameNonClientLeave() {
    // Must run before s_focus is cleared, or the frame would not hear that its hover and press
    // ended.
    SetElements(0, 0, 0);
    SetShape(0);
    s_focus   = 0;
    s_started = false;
}

void FrameNonClientPress(const FrameMouseEvent& evt, uint32_t e) {
    if (evt.buttons != 1 || !FrameFind(s_focus))
        return;
    s_pressPoint = {evt.x, evt.y};
    s_started    = false;
    if (IsResize(e)) {
        s_pressPos       = FrameGetTopLeftOffset(s_focus);
        FrameRect rect   = FrameGetContentRect(s_focus);
        ASSERTMSG(rect.right >= rect.left && rect.top >= rect.bottom, "MathRectIsValid(rect)");
        s_pressSize      = {rect.right - rect.left, rect.top - rect.bottom};
        FramePosition pos;
        FrameGetPosition(s_focus, &pos);
        // Equal x0 and x1 are a zero width in the position record. Dragging only the top or bottom
        // carries that 0 through to FrameSetSize, which keeps the two equal unless DefSize raises
        // the width, rather than fixing the width now laid out.
        if ((e == EL_TOP || e == EL_BOTTOM) && pos.x0 == pos.x1)
            s_pressSize.width = 0;
        if ((e == EL_RIGHT || e == EL_LEFT) && pos.y0 == pos.y1)
            s_pressSize.height = 0;
    } else if (e == EL_TITLE) {
        s_pressPos = FrameGetTopLeftOffset(s_focus);
    } else if (e != EL_CLOSE && e != EL_TOGGLE) {
        // Any other element takes no press: click, track and cursor stay as they were.
        return;
    }
    SetShape(e);
    SetElements(e, e, evt.flags);
}

void FrameNonClientMove(const FrameMouseEvent& evt, uint32_t a) {
    FrameId id = s_focus;
    if (!FrameFind(id))
        return;
    uint32_t c = s_click;
    if (IsResize(c)) {
        ResizeStep(c, evt);
        // Handlers run by the resize may have changed the focus; the elements would then be
        // reported to the wrong frame.
        if (s_focus == id)
            SetElements(c, c, evt.flags);
    } else if (c == EL_CLOSE) {
        // The press stays on the close element while the track follows the mouse, so the frame can
        // show whether a release now would close it.
        SetElements(EL_CLOSE, a, evt.flags);
    } else if (c == EL_TITLE) {
        FramePoint d = Delta(evt);
        if (!s_started) {
            if (!BeyondThreshold(d)) {
                SetElements(EL_TITLE, EL_TITLE, evt.flags);
                return;
            }
            if (!Begin(id, FRAME_STATE_NC_MOVING, FRAME_MSG_MOVE_BEGIN))
                return;
        }
        // The stored y counts down and d.y counts up, hence the minus: from y 40, moving up 10
        // gives 30.
        FrameMoveTopLeft(id, {s_pressPos.x + d.x, s_pressPos.y - d.y});
    } else {
        SetShape(a);
        SetElements(c, a, evt.flags);
    }
}

void FrameNonClientRelease(const FrameMouseEvent& evt, uint32_t a) {
    FrameId id = s_focus;
    Frame*  frame = FrameFind(id);
    if (!frame)
        return;
    // Copied, and the flag cleared, before the end handlers run, so that they find no drag in
    // progress.
    uint32_t c       = s_click;
    bool     started = s_started;
    s_started        = false;
    if (IsResize(c) && started) {
        End(id, FRAME_STATE_NC_SIZING, FRAME_MSG_RESIZE_END);
    } else if (c == EL_TITLE && started) {
        End(id, FRAME_STATE_NC_MOVING, FRAME_MSG_MOVE_END);
    } else if (c == EL_TOGGLE) {
        FramePosition pos;
        FrameGetPosition(id, &pos);
        // Flips the keep bit alone; the message then carries the frame's id and the new setting as
        // 1 or 0.
        pos.anchorFlags ^= FRAME_ANCHOR_KEEP;
        FrameSetPosition(id, &pos);
        uint32_t rec[2] = {id, (pos.anchorFlags & FRAME_ANCHOR_KEEP) ? 1u : 0u};
        FrameMsgSend(frame, FRAME_MSG_NONCLIENT_TOGGLE, reinterpret_cast<uintptr_t>(rec), 0);
    } else if (c == EL_CLOSE && a == EL_CLOSE) {
        if (FrameCloseInternal(frame))
            return;
    }
    // The handlers above may have destroyed the frame or moved the focus, and then there is no
    // hover left to update here.
    if (s_focus != id || !FrameFind(id))
        return;
    SetShape(a);
    SetElements(0, a, evt.flags);
}

// Answers 0 for both when the frame is null or is not the one under the mouse.
void FrameGetNonclientElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERTMSG(clickElement, "clickElement");
    ASSERTMSG(trackElement, "trackElement");
    bool focus    = frame && frame->msg.frameId == s_focus;
    *clickElement = focus ? s_click : 0;
    *trackElement = focus ? s_track : 0;
}

// ---- Texts ---------------------------------------------------------------------------------

void FrameSetTitle(FrameId frameId, const char16_t encodedTitle[]) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(encodedTitle, "encodedTitle");
    SetText(frameId, encodedTitle, true);
}

void FrameSetHotkey(FrameId frameId, const char16_t encodedHotkey[]) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(encodedHotkey, "encodedHotkey");
    SetText(frameId, encodedHotkey, false);
}

// A frame with a hotkey and no title answers the empty string, as one with
// neither does.
const char16_t* FrameGetTitle(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    // Uses find, so asking makes no record. The pointer returned is into the record's string and
    // lasts only until the text is set or decoded again or the record goes.
    auto it = s_records.find(frameId);
    if (it == s_records.end() || !it->second.hasTitle || !it->second.titleDone)
        return u"";
    return it->second.title.c_str();
}

const char16_t* FrameGetHotkey(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    auto it = s_records.find(frameId);
    if (it == s_records.end() || !it->second.hasHotkey || !it->second.hotkeyDone)
        return u"";
    return it->second.hotkey.c_str();
}

// Decodes each title again from its coded text. The ids are copied first and each is looked up
// afresh, so a changed map cannot upset the walk.
void FrameNonClientLanguageChanged() {
    std::vector<FrameId> ids;
    for (auto& entry : s_records)
        if (entry.second.hasTitle)
            ids.push_back(entry.first);
    // A completion inside TextDecode may reach a handler that adds or removes records.
    for (FrameId id : ids) {
        auto it = s_records.find(id);
        if (it == s_records.end())
            continue;
        it->second.title.clear();
        Decode(it->second, true);
    }
}

void FrameNonClientTeardown(Frame* frame) {
    FrameId id = frame->msg.frameId;
    // The mouse must have left the frame before it is torn down, or s_focus would go on naming it.
    ASSERTMSG(id != s_focus, "this != s_focus");
    auto it = s_records.find(id);
    if (it == s_records.end())
        return;
    Cancel(&it->second.titleReq);
    Cancel(&it->second.hotkeyReq);
    s_records.erase(id);
}

// Drops all state directly: no frame gets a message and the cursor is not set.
void FrameNonClientReset() {
    for (auto& entry : s_records) {
        Cancel(&entry.second.titleReq);
        Cancel(&entry.second.hotkeyReq);
    }
    s_records.clear();
    s_focus = 0;
    s_click = s_track = 0;
    s_shape           = 0;
    s_started         = false;
}
