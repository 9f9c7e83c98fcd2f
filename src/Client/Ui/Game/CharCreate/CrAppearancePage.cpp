// The appearance group: four pickers of small dolls, one for each of face,
// hair style, hair colour and skin colour. Each picker's cells show the
// character with one value; a click or the grid keys set the value in the
// creation state, and a change of another property gives every cell its new
// word again, one cell per 1/32 s.
#include <algorithm>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t kCellStyle      = 0x18200 | FRAME_STYLE_CREATE_HIDDEN;
constexpr uint32_t kBackground     = 0;
constexpr uint32_t kLabel         = 1;
constexpr uint32_t kSelection      = 2;
constexpr uint32_t kFirstCell      = 3;
constexpr uint32_t kLabelTextStyle = 8;
constexpr ColorArgb kLabelColor    = 0xFFFFEAB8;
constexpr uint32_t kFillTimer      = 1;
constexpr uint32_t kPickerStyle    = 0x100;
constexpr uint32_t kPartMaskCells  = uint32_t(-16);
constexpr float    kPauseSpread    = 2.0f;
constexpr float    kCellSize       = 68.0f;
constexpr float    kGroupMargin    = 20.0f;
constexpr float    kGroupBottom    = 36.0f;
constexpr float    kGroupGap       = 40.0f;
constexpr float    kCellFade       = 0.5f;
constexpr float    kCellSmooth     = 0.075f;
constexpr float    kCellRaisedSize = 78.2f;
constexpr float    kCellLift       = 5.1f;
constexpr float    kPanelFade      = 0.5f;
constexpr float    kPanelIdle      = 0.1f;  // an inactive picker's panel
// The picker's children back to front. Siblings of one layer are drawn in
// one batch, whose quads go in the order of their art's textures, and those
// load in no fixed order: the label's art, which reaches down over the top
// row's frames, has a layer of its own under the cells'.
constexpr int32_t  kPanelLayer     = 0;
constexpr int32_t  kLabelLayer     = 1;
constexpr int32_t  kCellLayer      = 2;
constexpr int32_t  kRaisedLayer    = 3;  // a raised cell over its neighbours
constexpr int32_t  kMarkerLayer    = 4;
// The art: the panel cut with fixed corners {left, bottom, right, top}, the
// frame round each cell.
constexpr FrameRect kPanelCorners{13, 10, 11, 13};
constexpr float     kCellFrameOut = 2.5f;

// The picker's panel behind its cells.
int32_t PanelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
        if (m.layers & 1) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(CR_PICK_ART_PANEL, name);
            FrameContentAddArtSliced(hdr->frameId, {0, 0, m.width, m.height}, kPanelCorners, name, {128, 128}, 7, 0,
                                     0, nullptr);
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The marker over the selected cell: a ring round it, clear inside.
constexpr CrWholeArt kMarkerArt{CR_PICK_ART_MARKER, {64, 64}};

// A value cell's own state on top of its doll: the opacity fade and the two
// springs that lift and grow it while it is pointed at or selected.
struct CrCell {
    FrameId    frame = 0;
    float      from = 1, to = 1, duration = 0, progress = 0;
    SmoothDamp lift{kCellSmooth, 0, 0, 0};
    SmoothDamp size{kCellSmooth, kCellSize, kCellSize, 0};
    bool       hover = false, selected = false, raised = false;
};

UiFrameObjects<CrCell>& Cells() {
    static UiFrameObjects<CrCell> cells;
    return cells;
}

struct CrPicker {
    CrContext* c     = nullptr;
    FrameId    frame = 0;
    uint32_t   code = 0, property = 0;
    bool       active = false, refill = false, layoutDirty = true;
    CrPickFill fill;
    uint32_t   state  = CREATE_STATE_APPEARANCE;
    uint32_t   marked = CR_PICK_NONE;
    FrameId    cells[CR_PICK_CELLS]{};
};

UiFrameObjects<CrPicker>& Pickers() {
    static UiFrameObjects<CrPicker> pickers;
    return pickers;
}

CrPicker* FindPicker(FrameId frame) {
    return Pickers().Find(frame);
}

uint32_t Count(const CrPicker& p) {
    return CrGetChoiceCount(*p.c, p.property);
}

uint32_t CurrentIndex(const CrPicker& p) {
    return CrStoredToPicker(p.property, CrGetProperty(*p.c, p.property), p.c->appearanceSet, p.c->sex,
                            p.c->profession);
}

void GiveWord(const CrPicker& p, uint32_t cell) {
    FrameSendMsg(p.cells[cell], GM_DOLL_MSG_APPEARANCE, CrPickCellWord(CrGetAppearance(*p.c), p.property, cell), 0);
}

// The marker at the marked cell's slot; with no cell marked it is not shown.
void PlaceMarker(const CrPicker& p) {
    const FrameId marker = FrameGetChild(p.frame, kSelection);
    if (!marker)
        return;
    FrameShow(marker, p.marked < CR_PICK_CELLS ? 1 : 0);
    if (p.marked < CR_PICK_CELLS) {
        const CrPickPoint at = CrPickMarkerAt(p.marked, CrPickHeight(Count(p)));
        FrameSetRect(marker, {at.x, at.y}, {CR_PICK_MARKER_SIZE, CR_PICK_MARKER_SIZE});
    }
}

void Mark(CrPicker* p) {
    p->marked = CrPickMarked(CurrentIndex(*p), Count(*p));
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
        FrameSendMsg(p->cells[i], CR_PICK_CELL_MSG_SELECTED, i == p->marked ? 1 : 0, 0);
    PlaceMarker(*p);
}

// The picker's size from its count, its cells at their slots at rest.
void PlaceCells(const CrPicker& p) {
    const float height = CrPickHeight(Count(p));
    FrameSetSize(p.frame, {CR_PICK_WIDTH, height});
    if (const FrameId panel = FrameGetChild(p.frame, kBackground))
        FrameSetRect(panel, {0, 0}, {CR_PICK_WIDTH, height});
    PlaceMarker(p);
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i) {
        const CrPickPoint slot = CrPickCellSlot(i, height);
        FrameSetRect(p.cells[i], {slot.x, slot.y}, {kCellSize, kCellSize});
    }
}

void FadeCell(FrameId cell, float from, float to) {
    const CrPickFade fade{from, to, kCellFade};
    FrameSendMsg(cell, CR_PICK_CELL_MSG_FADE, reinterpret_cast<uintptr_t>(&fade), 0);
}

// Cells come in with a fade; a picker that gives up the selection fades its
// cells out (each hides at the end of its fade); outside the appearance
// state they go at once with their page.
void ShowCells(const CrPicker& p) {
    const uint32_t shown = CrPickShown(Count(p));
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i) {
        const FrameId cell    = p.cells[i];
        const CrCell* c       = Cells().Find(cell);
        const bool    leaving = c && c->to <= 0 && c->duration > 0;
        const bool    want    = p.active && i < shown && p.state == CREATE_STATE_APPEARANCE;
        if (want && (!FrameIsShown(cell) || leaving)) {
            if (!FrameIsShown(cell))
                FrameSetOpacity(cell, 0);
            FrameShow(cell, 1);
            FadeCell(cell, 0, 1);
        } else if (!want && FrameIsShown(cell) && !leaving) {
            if (p.state == CREATE_STATE_APPEARANCE && i < shown)
                FadeCell(cell, 1, 0);
            else
                FrameShow(cell, 0);
        }
    }
}

// Gives the cells their words from the fill's position on, as far as the
// time allows, and asks for the next step.
void FillStep(CrPicker* p, float seconds) {
    const uint32_t count = Count(*p);
    const uint32_t from  = p->fill.next;
    const uint32_t given = CrPickFillStep(&p->fill, seconds, count);
    for (uint32_t i = from; i < from + given; ++i)
        GiveWord(*p, i);
    // The next cell is due one step after the last one was.
    if (p->fill.next < CrPickShown(count))
        FrameSetTimer(p->frame, kFillTimer, CR_PICK_FILL_STEP - p->fill.waiting);
}

void RestartFill(CrPicker* p) {
    p->refill = false;
    FrameKillTimer(p->frame, kFillTimer);
    CrPickFillRestart(&p->fill);
    FillStep(p, 0);
}

void Refresh(CrPicker* p) {
    PlaceCells(*p);
    const uint32_t shown = CrPickShown(Count(*p));
    for (uint32_t i = 0; i < shown; ++i)
        GiveWord(*p, i);
    p->fill.next = shown;
    Mark(p);
}

// The panel and the marker stand out while the picker has the selection.
void FadePanel(const CrPicker& p, bool active) {
    const float panel[2] = {kPanelIdle, 1}, marker[2] = {0, 1};
    FrameFadeOpacity(FrameGetChild(p.frame, kBackground), panel[!active], panel[active], kPanelFade, 0);
    FrameFadeOpacity(FrameGetChild(p.frame, kSelection), marker[!active], marker[active], kPanelFade, 0);
}

void Activate(CrPicker* p, bool active) {
    if (active != p->active)
        FadePanel(*p, active);
    p->active = active;
    if (active) {
        if (p->layoutDirty) {
            p->layoutDirty = false;
            Refresh(p);
        }
        if (p->refill)
            RestartFill(p);
        FrameSetKeyFocus(p->frame);
    }
    if (p->state == CREATE_STATE_APPEARANCE && active) {
        // The cells' idles start apart so that they do not move in step.
        for (FrameId cell : p->cells) {
            const float pause = RandomFloat(0, kPauseSpread);
            FrameSendMsg(cell, GM_DOLL_MSG_PAUSE, reinterpret_cast<uintptr_t>(&pause), 0);
        }
    }
    ShowCells(*p);
}

void CreatePicker(CrPicker* p) {
    for (uint32_t art : {CR_PICK_ART_PANEL, CR_PICK_ART_LABEL, CR_PICK_ART_CELL_FRAME, CR_PICK_ART_MARKER})
        CharCreateRequestArt(art);
    const CrPickRow& row = CrPickRowOf(p->code);
    p->property          = row.property;
    const uint32_t word  = CrGetAppearance(*p->c);
    const FrameId panel = FrameCreate(p->frame, 0, kBackground, PanelProc, 0, u"Background");
    FrameSetLayer(panel, kPanelLayer);
    FrameSetMouseFlags(panel, 0, 0xFF);
    FrameSetOpacity(panel, kPanelIdle);
    FrameShow(panel, 1);
    const FrameId  label = FrameCreate(p->frame, 0, kLabel, CtlTextProc,
                                       reinterpret_cast<uintptr_t>(TextEncodeString(row.label)), u"Label");
    FrameSubclass(label, CrLabelArtProc, 0);
    FrameSetLayer(label, kLabelLayer);
    FrameSetTextStyle(label, kLabelTextStyle);
    CtlTextSetColor(label, kLabelColor);
    FrameShow(label, 1);
    const FrameId marker = FrameCreate(p->frame, 0, kSelection, CrWholeArtProc, reinterpret_cast<uintptr_t>(&kMarkerArt),
                                       u"Selection");
    FrameSetLayer(marker, kMarkerLayer);
    FrameSetMouseFlags(marker, 0, 0xFF);
    FrameSetOpacity(marker, 0);
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i) {
        char16_t name[16];
        StrPrintf(name, 16, u"Face%u", i + 1);
        p->cells[i] = FrameCreate(p->frame, kCellStyle, kFirstCell + i, CrPickCellProc, 0, name);
        FrameSetLayer(p->cells[i], kCellLayer);
        const GmDollPresetMsg preset{row.preset, 1};
        FrameSendMsg(p->cells[i], GM_DOLL_MSG_PRESET, reinterpret_cast<uintptr_t>(&preset), 0);
        FrameSendMsg(p->cells[i], GM_DOLL_MSG_PART_MASK, kPartMaskCells, 0);
        const GmDollRotate rotate{0, 0, row.preset};
        FrameSendMsg(p->cells[i], GM_DOLL_MSG_ROTATABLE, reinterpret_cast<uintptr_t>(&rotate), 0);
        FrameSendMsg(p->cells[i], GM_DOLL_MSG_APPEARANCE, CrPickCellWord(word, p->property, i), 0);
    }
    for (uint32_t msg : {uint32_t(CREATE_MSG_SEX), uint32_t(CREATE_MSG_APPEARANCE), uint32_t(CREATE_MSG_CHAPTER),
                         uint32_t(CREATE_MSG_PROFESSION), uint32_t(CREATE_MSG_STATE)})
        FrameRegisterMsg(p->frame, msg);
    for (uint32_t key = CR_PICK_KEY_DOWN; key <= CR_PICK_KEY_UP; ++key)
        FrameRegisterKey(p->frame, key, 0);
    p->layoutDirty = false;
    p->fill.next   = CrPickShown(Count(*p));
    FrameApplyForm(p->frame, u"CharCreate-AppearancePick");
    PlaceCells(*p);
    Mark(p);
}

// Two columns from the bottom: hair colour under hair style on the left,
// face under skin colour on the right.
void LayoutGroup(FrameId group) {
    struct Place {
        uint32_t below, above, anchor;
    };
    const Place columns[2] = {{1, 0, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
                              {2, 3, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM}};
    for (const Place& col : columns) {
        const CrPicker* below = FindPicker(FrameGetChild(group, col.below));
        const CrPicker* above = FindPicker(FrameGetChild(group, col.above));
        if (!below || !above)
            continue;
        const float low = CrPickHeight(Count(*below)), high = CrPickHeight(Count(*above));
        // A right-anchored rectangle's left edge counts from the right.
        const float x = (col.anchor & FRAME_ANCHOR_RIGHT) ? -(kGroupMargin + CR_PICK_WIDTH) : kGroupMargin;
        FrameSetAnchoredRect(below->frame, {x, kGroupBottom}, {CR_PICK_WIDTH, low}, col.anchor);
        FrameSetAnchoredRect(above->frame, {x, kGroupBottom + low + kGroupGap}, {CR_PICK_WIDTH, high}, col.anchor);
    }
}

void OnAppearance(CrPicker* p, uint32_t property) {
    switch (CrPickOnAppearance(p->property, property)) {
        case CR_PICK_REMARK:
            Mark(p);
            break;
        case CR_PICK_REFILL:
            p->refill = true;
            if (p->active)
                RestartFill(p);
            break;
        case CR_PICK_IGNORE:
            break;
    }
}

void OnKey(CrPicker* p, uint32_t code) {
    // The focus is handed the key itself rather than its action: the key
    // map says which action it is.
    uint32_t action = code;
    if (code < KEYS && (code < CR_PICK_KEY_DOWN || code > CR_PICK_KEY_UP)) {
        uint32_t map[KEYS];
        FrameGetKeyMap(KEYS, map);
        action = map[code];
    }
    const uint32_t count = Count(*p);
    if (!p->active || !count)
        return;
    CrSetAppearance(p->c, p->property, CrPickKeyStep(action, CurrentIndex(*p), count));
}

} // namespace

namespace {

void CellRaise(CrCell* cell) {
    const bool up     = cell->hover || cell->selected;
    cell->lift.target = up ? kCellLift : 0;
    cell->size.target = up ? kCellRaisedSize : kCellSize;
    if (up != cell->raised)
        FrameSetLayer(cell->frame, up ? kRaisedLayer : kCellLayer);
    cell->raised = up;
}

void CellSetOpacity(const CrCell& cell, float opacity) {
    FrameSetOpacity(cell.frame, opacity);
    FrameSendMsg(cell.frame, GM_DOLL_MSG_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
}

// A new fade continues from the opacity the cell has now.
void CellFade(CrCell* cell, const CrPickFade& fade) {
    const float now = FrameGetOpacity(cell->frame);
    cell->from      = fade.from;
    cell->to        = fade.to;
    cell->duration  = fade.seconds;
    cell->progress  = fade.to != fade.from ? fade.seconds * (now - fade.from) / (fade.to - fade.from) : 0;
    cell->progress  = std::clamp(cell->progress, 0.0f, fade.seconds);
    CellSetOpacity(*cell, fade.from + (fade.seconds > 0 ? cell->progress / fade.seconds : 1) * (fade.to - fade.from));
}

void CellUpdate(CrCell* cell, float seconds) {
    if (cell->duration > 0 && cell->progress < cell->duration) {
        cell->progress = std::min(cell->duration, cell->progress + seconds);
        CellSetOpacity(*cell, cell->from + cell->progress / cell->duration * (cell->to - cell->from));
        if (cell->progress >= cell->duration && cell->to <= 0)
            FrameShow(cell->frame, 0);
    }
    SmoothDampUpdate(&cell->lift, seconds);
    SmoothDampUpdate(&cell->size, seconds);
    const CrPicker* p = FindPicker(FrameGetParent(cell->frame));
    if (!p)
        return;
    // Lifted up and to the left from its slot, grown from its top-left corner.
    const CrPickPoint slot = CrPickCellSlot(FrameGetCode(cell->frame) - kFirstCell, CrPickHeight(Count(*p)));
    const float       lift = cell->lift.current, size = cell->size.current;
    FrameSetRect(cell->frame, {slot.x - lift, slot.y + kCellSize + lift - size}, {size, size});
}

}  // namespace

int32_t CrPickCellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* cell  = new CrCell();
        cell->frame = id;
        Cells().Add(cell);
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
        return GmDollProc(hdr, wparam, lparam);
    }
    CrCell* cell = Cells().Find(id);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            if (cell)
                Cells().Delete(cell);
            break;
        case CR_PICK_CELL_MSG_SELECTED:
            if (cell) {
                cell->selected = wparam != 0;
                CellRaise(cell);
            }
            return 0;
        case CR_PICK_CELL_MSG_FADE:
            if (cell && wparam)
                CellFade(cell, *reinterpret_cast<const CrPickFade*>(wparam));
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            // Drawn after the doll, round the cell's edges.
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & 0x200)
                UiArtAddWhole(id, {-kCellFrameOut, -kCellFrameOut, m.width + kCellFrameOut, m.height + kCellFrameOut},
                              CR_PICK_ART_CELL_FRAME, {64, 64}, 7, 0, 9);
            break;
        }
        case FRAME_MSG_UPDATE:
            if (cell)
                // The frame's own time, not the smoothed one: a fade lasts its seconds.
                CellUpdate(cell, wparam ? reinterpret_cast<const float*>(wparam)[1] : 0);
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            if (cell) {
                cell->hover = wparam != 0 && !cell->selected;
                CellRaise(cell);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameId picker = FrameGetParent(hdr->frameId);
            if (CrPicker* p = FindPicker(picker)) {
                const uint32_t index = FrameGetCode(hdr->frameId) - kFirstCell;
                if (index < CrPickShown(Count(*p)))
                    CrSetAppearance(p->c, p->property, index);
            }
            break;
        }
        default:
            break;
    }
    return GmDollProc(hdr, wparam, lparam);
}

int32_t CrAppearancePickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CrContext* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        if (c && FrameGetCode(id) < CR_PICKERS) {
            auto* p  = new CrPicker();
            p->c     = c;
            p->frame = id;
            p->code  = FrameGetCode(id);
            Pickers().Add(p);
            CreatePicker(p);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    CrPicker* p = FindPicker(id);
    if (!p)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Pickers().Delete(p);
            return FrameDefProc(hdr, wparam, lparam);
        case CR_PICK_MSG_ACTIVATE:
            Activate(p, wparam != 0);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameMsgTimer*>(wparam);
            if (t->code == kFillTimer) {
                FillStep(p, t->elapsed);
                return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_DOWN:
            OnKey(p, reinterpret_cast<const uint32_t*>(wparam)[0]);
            return 0;
        case CREATE_MSG_APPEARANCE:
            OnAppearance(p, uint32_t(wparam));
            return 0;
        case CREATE_MSG_SEX:
        case CREATE_MSG_PROFESSION:
        case CREATE_MSG_CHAPTER:
            p->layoutDirty = true;
            if (p->active) {
                p->layoutDirty = false;
                Refresh(p);
            }
            ShowCells(*p);
            return 0;
        case CREATE_MSG_STATE:
            // The broadcast carries no state: the creation state holds it.
            p->state = p->c->state;
            if (p->state == CREATE_STATE_APPEARANCE) {
                Activate(p, p->active);
                Mark(p);
            } else {
                ShowCells(*p);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

uint32_t CrAppearancePickMarked(FrameId picker) {
    const CrPicker* p = FindPicker(picker);
    return p ? p->marked : CR_PICK_NONE;
}

int32_t CrAppearanceGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t context = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
            if (!context)
                break;
            for (uint32_t code = 0; code < CR_PICKERS; ++code)
                FrameShow(FrameCreate(id, kPickerStyle, code, CrAppearancePickProc, context, CrPickRowOf(code).name), 1);
            FrameRegisterMsg(id, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            FrameRegisterMsg(id, CREATE_MSG_SEX);
            FrameRegisterMsg(id, CREATE_MSG_PROFESSION);
            FrameApplyForm(id, u"CharCreate-AppearanceGroup");
            LayoutGroup(id);
            FrameSendMsg(FrameGetChild(id, 0), CR_PICK_MSG_ACTIVATE, 1, 0);
            break;
        }
        case CREATE_MSG_SEX:
        case CREATE_MSG_PROFESSION:
            LayoutGroup(id);
            return 0;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            // Focus moved into one picker (or one of its cells): it owns the
            // selection, the other three give it up. Focus gone from every
            // frame (the pointer left, or its frame was destroyed) leaves
            // the selection where it is.
            const FrameId focus = reinterpret_cast<const FrameMouseFocusChange*>(wparam)->focus;
            if (!focus)
                break;
            FrameId owner = 0;
            for (uint32_t code = 0; code < CR_PICKERS; ++code) {
                const FrameId picker = FrameGetChild(id, code);
                if (picker && (focus == picker || FrameGetParent(focus) == picker))
                    owner = picker;
            }
            if (!owner)
                break;
            for (uint32_t code = 0; code < CR_PICKERS; ++code) {
                const FrameId picker = FrameGetChild(id, code);
                const CrPicker* p    = FindPicker(picker);
                if (p && p->active != (picker == owner))
                    FrameSendMsg(picker, CR_PICK_MSG_ACTIVATE, picker == owner ? 1 : 0, 0);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The label's text over its art, which reaches 5 units left of it and 8
// below it.
int32_t CrLabelArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    constexpr float kLeft = 5, kBelow = 8, kW = 256, kH = 64;
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
        if (m.layers & 1)
            UiArtAddWhole(hdr->frameId, {-kLeft, -kBelow, kW - kLeft, kH - kBelow}, CR_PICK_ART_LABEL, {256, 64}, 7,
                          0, 0);
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CrWholeArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE && wparam) {
        *hdr->param = *reinterpret_cast<const uintptr_t*>(wparam);
    } else if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD && *hdr->param) {
        const auto& m   = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
        const auto* art = reinterpret_cast<const CrWholeArt*>(*hdr->param);
        if (m.layers & 1)
            UiArtAddWhole(hdr->frameId, {0, 0, m.width, m.height}, art->art, art->dims, 7, 0, 0);
    }
    return FrameDefProc(hdr, wparam, lparam);
}
