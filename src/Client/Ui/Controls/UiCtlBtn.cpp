// The game button: the engine button drawn with the game's face and check art.
#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr uint32_t MSG_DRAW_TEXT = 94;  // the engine button's hooks
constexpr uint32_t MSG_LAYOUT    = 95;
constexpr uint32_t TEXT_LAYER    = 6;

// One list shared by the buttons of this class, made at class init and destroyed at class term.
HFrameImageList s_btnCheckImageList;

void ArtName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
}

// A checked button wears the pushed face even when it is not held down. The highlight goes on
// after the face, so it lies over it, and its model is not reported through outModel.
void AddFace(FrameId id, uint32_t classFlags, uint32_t style, const FrameMsgAddFill& add) {
    const bool pushed = CtlBtnIsChecked(id) || CtlBtnIsPushed(id);
    char16_t   name[FILE_ID_MAX_PATH];
    ArtName(UiCtlBtnFaceArt(classFlags, style, FrameIsInputEnabled(id), pushed), name);
    FrameContentAddArtSlicedThirds(id, add.rect, name, {32, 32}, 0, 0, add.layer, add.outModel);
    if (FrameHasMouseFocus(id)) {
        ArtName(UI_CTL_ART_BTN_HIGHLIGHT, name);
        FrameContentAddArtSlicedThirds(id, add.rect, name, {32, 32}, 14, 0x100000, add.layer, nullptr);
    }
}

void AddCheck(FrameId id, const FrameMsgAddFill& add) {
    if (!s_btnCheckImageList)
        return;
    const uint32_t index = UiCtlBtnCheckImage(FrameIsInputEnabled(id), CtlBtnIsPushed(id), CtlBtnIsChecked(id));
    FrameContentAddImage(id, add.rect, s_btnCheckImageList, index, add.layer, add.outModel);
}

}  // namespace

// The small class flag wins over the style bits, and 0x4000 or 0x800000 wins over 0x8000: style
// 0xC000 on a class that is not small gives kWide. Disabled is tested before pushed, so a checked
// button that is disabled shows the disabled face.
FileId UiCtlBtnFaceArt(uint32_t classFlags, uint32_t style, bool enabled, bool pushed) {
    struct Look {
        FileId disabled, normal, pushed;
    };
    static const Look kSmall{134707, 134709, 134708}, kWide{134703, 134702, 195338},
        kAlt{134703, 382135, 382137}, kPlain{134703, 134705, 134704};
    const Look& look = (classFlags & UI_CTL_BTN_SMALL)     ? kSmall
                       : (style & (0x4000 | 0x800000))      ? kWide
                       : (style & 0x8000)                   ? kAlt
                                                            : kPlain;
    return !enabled ? look.disabled : pushed ? look.pushed : look.normal;
}

// The result is a position in the check art, so it must follow the order of the images there. The
// disabled pair is the other way round from the rest: checked is 4 and unchecked 5.
uint32_t UiCtlBtnCheckImage(bool enabled, bool pushed, bool checked) {
    if (!enabled)
        return checked ? 4 : 5;
    if (pushed)
        return checked ? 3 : 1;
    return checked ? 2 : 0;
}

// Pressing moves the content without changing its size, because what one side gains the opposite
// side loses. The large face goes from {10, 11, 10, 9} to {11, 10, 9, 10}, one unit right and one
// down; the small one goes from {6, 5, 8, 6} to {6, 4, 8, 7}, down only.
FrameRect UiCtlBtnInsets(uint32_t classFlags, bool checkedOrPushed) {
    const bool small = classFlags & UI_CTL_BTN_SMALL;
    FrameRect  r     = small ? FrameRect{6, 5, 8, 6} : FrameRect{10, 11, 10, 9};
    if (checkedOrPushed) {
        const FrameRect d = small ? FrameRect{0, -1, 0, 1} : FrameRect{1, -1, -1, 1};
        r                 = {r.left + d.left, r.bottom + d.bottom, r.right + d.right, r.top + d.top};
    }
    return r;
}

int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // With the engine button as base, what is not answered here goes on to it through
        // FrameDefProc.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlBtnProc;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!s_btnCheckImageList, "!s_btnCheckImageList");
            char16_t name[FILE_ID_MAX_PATH];
            ArtName(UI_CTL_ART_BTN_CHECK, name);
            // Six images of 21 take 126 of the 128 units of width, so they fit in a single row.
            s_btnCheckImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {21, 21}, {128, 32}, name, 6);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_btnCheckImageList)
                FrameImageListDestroy(s_btnCheckImageList);
            // Cleared so that a later class init passes its assertion and AddCheck draws nothing
            // in the meantime.
            s_btnCheckImageList = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            // Returning 0 keeps the engine button from drawing the same part again. The face is
            // replaced only for buttons with the face style; other fills fall through to the
            // engine.
            if (add.kind == 1) {
                AddCheck(id, add);
                return 0;
            }
            if (add.kind == 0 && (hdr->style & UI_CTL_BTN_STYLE_FACE)) {
                AddFace(id, hdr->flags, hdr->style, add);
                return 0;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            // Without the game's face the engine's own insets have to stand, as these fit the face
            // art.
            if (!(hdr->style & UI_CTL_BTN_STYLE_FACE))
                break;
            if (lparam)
                *reinterpret_cast<FrameRect*>(lparam) =
                    UiCtlBtnInsets(hdr->flags, CtlBtnIsChecked(id) || CtlBtnIsPushed(id));
            return 0;
        case FRAME_MSG_MEASURE: {
            // The engine measures first because the minimum is applied to its result: a width of
            // 70 becomes 100 under UI_CTL_BTN_MIN_100, while 130 stays. If both flags are set, the
            // 100 one decides.
            const int32_t result = FrameDefProc(hdr, wparam, lparam);
            const auto&   m      = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            if (hdr->flags & UI_CTL_BTN_MIN_100)
                m.result->width = std::max(m.result->width, 100.0f);
            else if (hdr->flags & UI_CTL_BTN_MIN_120)
                m.result->width = std::max(m.result->width, 120.0f);
            return result;
        }
        case MSG_DRAW_TEXT: {
            const auto&     rec   = *reinterpret_cast<const FrameTextMsgRecord*>(wparam);
            // Grey when the button is disabled or when bit 0 of the record's extra word is set, so
            // text can be greyed on an enabled button too.
            const ColorArgb color = (!FrameIsInputEnabled(id) || (rec.extra & 1)) ? 0xFFA0A0A0 : 0xFFFFFFFF;
            FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                                uint32_t(rec.layoutFlags), FRAME_TEXT_STYLE_DEFAULT, uint32_t(rec.styleFlags) | 0x40,
                                color, reinterpret_cast<FrameTextParams*>(rec.data),
                                reinterpret_cast<std::vector<HGrModel>*>(rec.outModels), TEXT_LAYER);
            return 0;
        }
        case MSG_LAYOUT:
            // The return below skips FrameDefProc, so these values stand in place of the engine's
            // layout and are not merged with it.
            if (lparam)
                *reinterpret_cast<CtlBtnLayoutParams*>(lparam) = {18, 18, 4, 0, 0, 0, 0, 0};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
