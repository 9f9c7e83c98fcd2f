/*
 * Runs a grid of colour swatches and remembers which one is selected. The picker creates a swatch
 * child per colour, tints a copy of the mask for each into an image list, and sends each swatch a
 * SwatchSet naming the lists to draw from. A swatch draws the image whose index equals its own
 * child code, so child code, list index and colour index must stay the same number. Clicks travel
 * from the swatch to the picker and on to the picker's parent.
 */
#include "Client/Ui/Game/Controls/GmCtlColorPick.h"

#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/Controls/GmCtlSlot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t SWATCH_MSG_SET    = 96;
constexpr uint32_t SWATCH_STYLES     = 0xE0000;  // pressed on click, pushed look, radio
constexpr uint32_t SWATCH_SIDE       = 32;
constexpr uint32_t SWATCH_LAYER_MASK = 0x3;
constexpr uint32_t SWATCH_ART_TEX_OP = 7;
constexpr uint32_t SWATCH_RING       = 0;  // the animated selection ring, child 0
constexpr int32_t  SWATCH_RING_LAYER = 2;  // the frames blend by their alpha over the colour

// Borrowed handles: the picker class owns `shared` and the picker owns `colors`, so a swatch must
// not destroy either.
struct SwatchSet {
    HFrameImageList shared;
    HFrameImageList colors;
    uint32_t        empty;
};

// The scale chases the target a step per update. The velocity is carried between steps, so a
// target that changes midway bends the motion instead of restarting it.
struct SwatchObj {
    SwatchSet set{};
    float     scale    = GM_CTL_SWATCH_SCALE_IDLE;
    float     target   = GM_CTL_SWATCH_SCALE_IDLE;
    float     velocity = 0;
};

// `selected` is a swatch index or -1. The count, rows, empty flag and kind are fixed at creation,
// and later colour lists reuse them.
struct PickObj {
    int32_t               selected = -1;
    uint32_t              count    = 0;
    uint32_t              rows     = 1;
    uint32_t              empty    = 0;
    uint32_t              kind     = 0;
    HFrameImageList       list     = nullptr;
    std::vector<uint32_t> colors;
};

HFrameImageList s_swatchArt;

void SwatchArtName(char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(GM_CTL_SWATCH_ART, name);
}

// Hover and key focus light a swatch without selecting it; the ring follows only the checked and
// pushed states.
bool SwatchLit(FrameId id) {
    return CtlBtnIsChecked(id) || CtlBtnIsPushed(id) || FrameHasMouseFocus(id) || FrameHasKeyFocus(id);
}

// Draws nothing until the picker has sent a set. The square is centred and sized from the width
// alone: a 40 by 40 content at scale 0.75 gives side 30 and a corner at 5, 5.
void SwatchDraw(FrameId id, const SwatchObj* o, const FrameMsgContentRebuild& r) {
    if (!(r.layers & SWATCH_LAYER_MASK) || !o->set.shared)
        return;
    const float side = r.width * o->scale;
    const float x0 = (r.width - side) / 2, y0 = (r.height - side) / 2;
    const FrameRect rect{x0, y0, x0 + side, y0 + side};
    FrameContentAddImage(id, rect, o->set.shared, SwatchLit(id) ? GM_CTL_SWATCH_FRAME_LIT : GM_CTL_SWATCH_FRAME, 1,
                         nullptr);
    // The empty swatch keeps its frame but skips the tinted image, which still exists in the list
    // at index 0.
    if (!o->set.empty)
        FrameContentAddImage(id, rect, o->set.colors, FrameGetCode(id), 0, nullptr);
}

// Serves creation and later colour changes alike, so the swatches and their list slots must
// already exist. `colors` must hold at least `count` entries.
void PickFill(FrameId id, PickObj* o, const uint32_t* colors, int32_t selected) {
    o->colors.assign(colors, colors + o->count);
    char16_t name[FILE_ID_MAX_PATH];
    SwatchArtName(name);
    HGrTexture art  = GrTextureCreateFromFile(name, GR_TEXTURE_BLIT_SOURCE);
    HGrTexture mask = GrTextureCreateBlank(GR_FORMAT_DXT3, {SWATCH_SIDE, SWATCH_SIDE}, 0, 0);
    // The mask is the last image of the strip: index 3 times 32 gives the source columns 96 to
    // 128.
    GrTextureBlt(mask, {0, 0}, art, {GM_CTL_SWATCH_MASK * SWATCH_SIDE, 0, (GM_CTL_SWATCH_MASK + 1) * SWATCH_SIDE,
                                     SWATCH_SIDE}, 0, 0);
    HandleClose(HandleRecOf(art));
    // The old check is cleared before the new one is set, so choosing the same index again leaves
    // it checked. On the first fill `selected` is still -1 and there is nothing to clear.
    if (o->selected >= 0)
        CtlBtnSetChecked(FrameGetChild(id, uint32_t(o->selected)), 0);
    for (uint32_t i = 0; i < o->count; ++i) {
        // GrTextureAdjust changes the texture it is given, so each colour starts from a fresh
        // copy; adjusting the mask itself would pile one tint on another.
        HGrTexture                tinted = GrTextureDuplicate(mask);
        const ConstColorTransform t      = GmCtlColorPickTransform(o->kind, o->colors[i]);
        GrTextureAdjust(tinted, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
        FrameImageListBlt(o->list, i, tinted, {0, 0}, 0, 0);
        HandleClose(HandleRecOf(tinted));
        const FrameId   swatch = FrameGetChild(id, i);
        // The set is a local, so the swatch copies it while handling the message.
        const SwatchSet set{s_swatchArt, o->list, i == 0 ? o->empty : 0};
        FrameSendMsg(swatch, SWATCH_MSG_SET, reinterpret_cast<uintptr_t>(&set), 0);
        if (int32_t(i) == selected)
            CtlBtnSetChecked(swatch, 1);
    }
    HandleClose(HandleRecOf(mask));
    o->selected = selected;
}

// Lays the swatches out row by row. With 4 columns, a cell of 30 and a height of 60, swatch 5
// lands in column 1 of the second row, at x = 30 and y = 60 - 2 * 30 = 0.
void PickArrange(FrameId id, const PickObj* o, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    const GmCtlColorPickGrid grid = GmCtlColorPickArrange(o->count, o->rows, width, height);
    for (uint32_t i = 0; i < o->count; ++i) {
        const float x = float(i % grid.columns) * grid.cell;
        const float y = height - float(i / grid.columns + 1) * grid.cell;  // rows from the top
        FrameSetRect(FrameGetChild(id, i), {x, y}, {grid.cell, grid.cell});
    }
}

}  // namespace

ConstColorTransform GmCtlColorPickTransform(uint32_t kind, uint32_t color) {
    return kind ? ConstColorGuildGetPacked(color) : ConstItemColorUnpack(color, ITEM_COLOR_FLAG_DYED, 0);
}

int32_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    // The button class sees the message first and may finish it, in which case none of the cases
    // below run.
    if (CtlClassMsg(hdr, wparam, lparam, CtlBtnProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlInstanceCreate<SwatchObj>(hdr);
            const FrameId ring = FrameCreate(id, 0, SWATCH_RING, UiCtlAnimSelectionProc, 0, nullptr);
            FrameSetLayer(ring, SWATCH_RING_LAYER);
            FrameSetMouseFlags(ring, 0, 0xFFFFFFFF);
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameSetRect(FrameGetChild(id, SWATCH_RING), {0, 0}, {a.contentWidth, a.contentHeight});
            break;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
            CtlInstanceDestroy<SwatchObj>(hdr);
            break;
        case FRAME_MSG_ADD_FILL:
            return 0;  // no face: the swatch art is the face
        case FRAME_MSG_GET_INSETS:
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) = {0, 0, 0, 0};
            return 0;
        case SWATCH_MSG_SET:
            CtlInstanceGet<SwatchObj>(hdr)->set = *reinterpret_cast<const SwatchSet*>(wparam);
            FrameContentClear(id);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            SwatchObj* o = CtlInstanceGet<SwatchObj>(hdr);
            o->target    = SwatchLit(id) ? GM_CTL_SWATCH_SCALE_LIT : GM_CTL_SWATCH_SCALE_IDLE;
            FrameShow(FrameGetChild(id, SWATCH_RING), CtlBtnIsChecked(id) || CtlBtnIsPushed(id));
            // The default drawing goes first, so the swatch images are added after it.
            const int32_t base = FrameDefProc(hdr, wparam, lparam);
            SwatchDraw(id, o, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return base;
        }
        case FRAME_MSG_UPDATE: {
            SwatchObj*  o = CtlInstanceGet<SwatchObj>(hdr);
            const float t = wparam ? reinterpret_cast<const float*>(wparam)[0] : 0.0f;
            o->target     = SwatchLit(id) ? GM_CTL_SWATCH_SCALE_LIT : GM_CTL_SWATCH_SCALE_IDLE;
            // The velocity is tested too, because a scale that passes exactly through its target
            // is still moving. A swatch at rest skips the clear and so asks for no redraw.
            if (o->scale != o->target || o->velocity != 0) {
                GmCtlSwatchSpringStep(&o->scale, &o->velocity, o->target, t);
                FrameContentClear(id);
            }
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmCtlColorPickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    // Class messages are handled ahead of CtlClassMsg, which can end the procedure early.
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        ASSERTMSG(!s_swatchArt, "!sm_imageList");
        char16_t name[FILE_ID_MAX_PATH];
        SwatchArtName(name);
        s_swatchArt = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, SWATCH_ART_TEX_OP, 0, {SWATCH_SIDE, SWATCH_SIDE},
                                                  {4 * SWATCH_SIDE, SWATCH_SIDE}, name, 4);
    } else if (hdr->msgId == FRAME_MSG_CLASS_TERM) {
        ASSERTMSG(s_swatchArt, "sm_imageList");
        FrameImageListDestroy(s_swatchArt);
        s_swatchArt = nullptr;
    }
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* c = reinterpret_cast<const GmCtlColorPickCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(c && c->colors && c->rows, "msg.createParam");
            PickObj* o = CtlInstanceCreate<PickObj>(hdr);
            o->count   = c->count;
            o->rows    = c->rows;
            o->empty   = c->emptyFirst;
            o->kind    = c->kind;
            o->list    = FrameImageListCreate(GR_FORMAT_DXT3, 0, 0, {SWATCH_SIDE, SWATCH_SIDE});
            // A swatch draws by its child code, so the index the list hands out must match the one
            // given to FrameCreate.
            for (uint32_t i = 0; i < o->count; ++i) {
                ASSERTMSG(FrameImageListAllocIndex(o->list) == i, "imageIndex");
                FrameCreate(id, SWATCH_STYLES, i, GmCtlColorSwatchProc, 0, nullptr);
            }
            PickFill(id, o, c->colors, c->selected);
            break;
        }
        case FRAME_MSG_DESTROY: {
            FrameImageListDestroy(CtlInstanceGet<PickObj>(hdr)->list);  // the swatches went first
            CtlInstanceDestroy<PickObj>(hdr);
            break;
        }
        case GM_CTL_COLOR_PICK_MSG_SELECTED:
            return CtlInstanceGet<PickObj>(hdr)->selected;
        case GM_CTL_COLOR_PICK_MSG_SELECT: {
            PickObj* o = CtlInstanceGet<PickObj>(hdr);
            // wparam is unsigned, so -1 fails this check: the message cannot be used to clear the
            // selection.
            ASSERTMSG(wparam < o->count, "colorIndex < m_colorCount");
            CtlBtnClick(FrameGetChild(id, uint32_t(wparam)));
            o->selected = int32_t(wparam);
            return 0;
        }
        case GM_CTL_COLOR_PICK_MSG_COLORS: {
            const auto* c = reinterpret_cast<const GmCtlColorPickColors*>(wparam);
            ASSERTMSG(c && c->colors, "colors");
            PickFill(id, CtlInstanceGet<PickObj>(hdr), c->colors, c->selected);
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            PickArrange(id, CtlInstanceGet<PickObj>(hdr), a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId != CTL_BTN_NOTIFY_CLICK)
                break;
            // Stored before the parent is told, so a parent that asks for the selection while
            // handling the notification gets the new one.
            CtlInstanceGet<PickObj>(hdr)->selected = int32_t(n.childCode);
            FrameNotifyParent(id, GM_CTL_COLOR_PICK_NOTIFY, n.childCode, 0);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
