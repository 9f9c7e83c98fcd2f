// The game's dialog frame: framed window art, title bar and text, close and
// pin buttons, resize grips, a tint colour, full-screen placement and the keys
// that close it.
#include <cstdio>

#include "Base/Rtl/Assert.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// The pinned state lives in the frame's position flags, not in a variable of the dialog.
constexpr uint32_t PINNED_ANCHOR_BIT = 0x20;
// UiCtlDlgHitCode returns these codes and Draw compares them with the tracked and clicked element
// to choose button images.
constexpr uint32_t CODE_CLOSE        = 2;
constexpr uint32_t CODE_PIN          = 13;
// Each value starts a run in the image list: close has normal, hover and pressed (0 to 2),
// unpinned and pinned have normal and hover (3, 4 and 5, 6). That makes the seven images requested
// at class init.
enum : uint32_t { IMG_CLOSE = 0, IMG_UNPINNED = 3, IMG_PINNED = 5 };
// Modulated by the model's colour and blended by alpha: the untitled frame's
// 0x50FFFFFF must show (operation 0 would load the art opaque).
constexpr uint32_t UI_CTL_DLG_ART_OP = 7;

// Shared by all dialogs of the class, from class init to class term; Draw leaves the buttons out
// while it is null.
HFrameImageList s_imgList;

ColorArgb Tint(const FrameMsgHdr* hdr) {
    return hdr->param ? ColorArgb(*hdr->param) : 0;
}

void ArtName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
}

void AddArt(FrameId id, const FrameRect& r, FileId art, Coord2u dims, uint32_t layer) {
    char16_t name[FILE_ID_MAX_PATH];
    ArtName(art, name);
    FrameContentAddArtSlicedThirds(id, r, name, dims, UI_CTL_DLG_ART_OP, 0, layer, nullptr);
}

// A tint overrides the grip styles, so a tinted dialog gets the same body art with or without
// grips.
FileId BodyArt(uint32_t style, bool tinted) {
    if (tinted)
        return UI_CTL_ART_DLG_BODY_TINTED;
    switch (style & (UI_CTL_DLG_GRIP | UI_CTL_DLG_GRIP2)) {
        case UI_CTL_DLG_GRIP | UI_CTL_DLG_GRIP2: return UI_CTL_ART_DLG_BODY_GRIPS;
        case UI_CTL_DLG_GRIP2: return UI_CTL_ART_DLG_BODY_GRIP2;
        case UI_CTL_DLG_GRIP: return UI_CTL_ART_DLG_BODY_GRIP;
        default: return UI_CTL_ART_DLG_BODY;
    }
}

// Adds only the layers asked for in m.layers: bit 0x1 the tint, 0x2 the window art, 0x4 the
// buttons, 0x8 the title text. Code that clears layers elsewhere relies on these bits.
void Draw(const FrameMsgHdr* hdr, const FrameMsgContentRebuild& m) {
    const FrameId   id     = hdr->frameId;
    const uint32_t  style  = UiCtlDlgStyle(hdr->flags);
    const uint32_t  flags  = m.layers;
    const bool      title  = style & UI_CTL_DLG_TITLE;
    const ColorArgb tint   = Tint(hdr);
    const bool      tinted = (tint >> 24) != 0;
    const FrameRect R      = m.outer;  // the frame's rectangle, where the hit codes lie
    // The art reaches beyond the frame, and y grows upwards. For a titled frame of 200 by 100 at
    // the origin, Rp is {-3, -5, 203, 112}, the title art spans y 80 to 112 and the tint covers
    // {7, 9, 193, 80}.
    const FrameRect Rp{R.left - 3, R.bottom - 5, R.right + 3, R.top + 12};
    if (title) {
        const FrameRect T{Rp.left, Rp.top - 32, Rp.right, Rp.top};
        const FrameRect body{Rp.left + 10, Rp.bottom + 14, Rp.right - 10, T.bottom};
        if (flags & 0x2)
            AddArt(id, T, UI_CTL_ART_DLG_TITLE, {128, 32}, 1);
        // A very small frame would turn the tint rectangle inside out, for instance at a height of
        // 29 or less, so it is then left out.
        if ((flags & 0x1) && tinted && body.right > body.left && body.top > body.bottom)
            CtlContentAddColor(id, body, tint, 0, nullptr);
        if (flags & 0x2)
            AddArt(id, {Rp.left, Rp.bottom, Rp.right, T.bottom}, BodyArt(style, tinted), {128, 128}, 1);
    } else if (flags & 0x2) {
        char16_t name[FILE_ID_MAX_PATH];
        ArtName(UI_CTL_ART_DLG_UNTITLED, name);
        HGrModel model = nullptr;
        // The model is requested only when its colour must be changed; it stays null otherwise and
        // the block below is skipped.
        FrameContentAddArtSlicedThirds(id, Rp, name, {128, 128}, UI_CTL_DLG_ART_OP, 0, 1, (style & UI_CTL_DLG_UNTITLED_TINT) ? &model : nullptr);
        if (model) {
            const ColorArgb color = 0x50FFFFFF;
            GrModelSetColor(model, &color);
            GrModelClose(model);
        }
    }
    if ((flags & 0x8) && title) {
        const char16_t* text   = FrameGetTitle(id);
        const char16_t* second = FrameGetHotkey(id);
        // Declared outside the inner block because text may point into it until
        // FrameContentAddText is called. The 65th element holds the terminator.
        char16_t        both[65];
        if (text && second && *second && !FrameIsGamepadActive()) {
            // "%s  [%s]", cut at 64 characters.
            uint32_t n = 0;
            for (const char16_t* p = text; *p && n < 64; ++p)
                both[n++] = *p;
            for (const char16_t* p = u"  ["; *p && n < 64; ++p)
                both[n++] = *p;
            for (const char16_t* p = second; *p && n < 64; ++p)
                both[n++] = *p;
            if (n < 64)
                both[n++] = u']';
            both[n] = 0;
            text    = both;
        }
        if (text && *text) {
            // The 46 units clear both buttons: close begins 24 from the right edge and pin 42.
            const float right = (style & UI_CTL_DLG_CLOSE) ? R.right - 46 : R.right - 16;
            FrameContentAddText(id, text, -1, {R.left + 16, R.top - 20, right, R.top}, 0, 20, 0x40, 0xFFDCDCDC,
                                nullptr, nullptr, 3);
        }
    }
    // These offsets are repeated in UiCtlDlgHitCode; changing one place alone would move the
    // buttons away from where they react.
    const float a = title ? -8.0f : -10.0f, b = title ? -2.0f : 2.0f;
    if ((flags & 0x4) && (style & UI_CTL_DLG_CLOSE) && s_imgList) {
        const bool     over  = m.trackElement == CODE_CLOSE;
        // Pressed needs the pointer still over the button; dragging off it while clicking shows
        // the normal image again.
        const uint32_t index = over && m.clickElement == CODE_CLOSE ? IMG_CLOSE + 2 : over ? IMG_CLOSE + 1 : IMG_CLOSE;
        FrameContentAddImage(id, {R.right + a - 16, R.top + b - 16, R.right + a, R.top + b}, s_imgList, index, 2,
                             nullptr);
    }
    if ((flags & 0x4) && (style & UI_CTL_DLG_PIN) && s_imgList) {
        const bool over  = m.trackElement == CODE_PIN && m.clickElement != CODE_PIN;
        uint32_t   index = UiCtlDlgIsPinned(id) ? IMG_PINNED : IMG_UNPINNED;
        if (over)
            ++index;
        FrameContentAddImage(id, {R.right + a - 34, R.top + b - 16, R.right + a - 18, R.top + b}, s_imgList, index, 2,
                             nullptr);
    }
}

void SetCloseKeys(const FrameMsgHdr* hdr) {
    const uint32_t style = UiCtlDlgStyle(hdr->flags);
    UiCtlDlgSetCloseKeys(hdr->frameId, style & UI_CTL_DLG_CLOSE, !(style & UI_CTL_DLG_NO_KEY_CLOSE));
}

}  // namespace

// A grip implies a title bar. Drawing, insets, hit codes and close keys go through this function
// so that they agree on it.
uint32_t UiCtlDlgStyle(uint32_t classFlags) {
    if (classFlags & (UI_CTL_DLG_GRIP | UI_CTL_DLG_GRIP2))
        classFlags |= UI_CTL_DLG_TITLE;
    return classFlags;
}

// Order is left, bottom, right, top. A plain frame gets {14, 16, 14, 10} and a title raises the
// top to 30; without a title, a close or pin button sets the top to 16, thin or not.
FrameRect UiCtlDlgInsets(uint32_t classFlags) {
    const uint32_t style = UiCtlDlgStyle(classFlags);
    FrameRect      r{9, 10, 9, 3};
    if (!(style & UI_CTL_DLG_THIN))
        r = {r.left + 5, r.bottom + 6, r.right + 5, r.top + 7};
    if (style & UI_CTL_DLG_TITLE)
        r.top += 20;
    else if (style & (UI_CTL_DLG_CLOSE | UI_CTL_DLG_PIN))
        r.top = 16;
    return r;
}

// Takes coordinates from the frame's lower left corner. The buttons are tested before the title
// strip because they overlap it, and the strip would otherwise claim their hits. In a titled 200
// by 100 frame, close covers x 176 to 192 and y 82 to 98, upper ends excluded.
uint32_t UiCtlDlgHitCode(uint32_t classFlags, float x, float y, float w, float h) {
    const uint32_t style = UiCtlDlgStyle(classFlags);
    const bool     title = style & UI_CTL_DLG_TITLE;
    const float    a = title ? -8.0f : -10.0f, b = title ? -2.0f : 2.0f;
    auto in = [x, y](float x0, float x1, float y0, float y1) { return x0 <= x && x < x1 && y0 <= y && y < y1; };
    const uint32_t grips = style & (UI_CTL_DLG_GRIP | UI_CTL_DLG_GRIP2);
    if (grips && in(w - 28, w, 0, 24))
        return grips == UI_CTL_DLG_GRIP ? 9 : grips == UI_CTL_DLG_GRIP2 ? 10 : 6;
    if ((style & UI_CTL_DLG_CLOSE) && in(w + a - 16, w + a, h + b - 16, h + b))
        return CODE_CLOSE;
    if ((style & UI_CTL_DLG_PIN) && in(w + a - 34, w + a - 18, h + b - 16, h + b))
        return CODE_PIN;
    if (title && in(0, w, h - 20, h))
        return 12;
    return 0;
}

bool UiCtlDlgIsPinned(FrameId frameId) {
    FramePosition pos{};
    FrameGetPosition(frameId, &pos);
    return pos.anchorFlags & PINNED_ANCHOR_BIT;
}

// Escape stays registered only for an unpinned, closable dialog with a close button, and only
// while the preference allows it. The answer depends on the pin state, so this has to run again
// after that changes.
void UiCtlDlgSetCloseKeys(FrameId frameId, bool hasCloseButton, bool closable) {
    const bool noEscape = PrefGetFlag(UI_CTL_PREF_FLAG_NO_ESCAPE) != 0;
    if (hasCloseButton && closable && !UiCtlDlgIsPinned(frameId)) {
        FrameRegisterKey(frameId, UI_CTL_KEY_GAMEPAD_CLOSE, 0);
        if (noEscape)
            FrameUnregisterKey(frameId, UI_CTL_KEY_ESCAPE, 0);
        else
            FrameRegisterKey(frameId, UI_CTL_KEY_ESCAPE, 0);
        return;
    }
    FrameUnregisterKey(frameId, UI_CTL_KEY_ESCAPE, 0);
    if (!noEscape)
        FrameUnregisterKey(frameId, UI_CTL_KEY_GAMEPAD_CLOSE, 0);
}

int32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = UiCtlDlgStyle(hdr->flags);
    // Shape queries are answered from the two functions passed here and never reach the switch.
    // Below, cases that break continue to FrameDefProc, while those that return 0 keep the message
    // from it.
    if (UiCtlAnswerShape(hdr, wparam, lparam, UiCtlDlgInsets, UiCtlDlgHitCode))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!s_imgList, "!s_imgList");
            char16_t name[FILE_ID_MAX_PATH];
            ArtName(UI_CTL_ART_DLG_BUTTONS, name);
            s_imgList = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {128, 16}, name, 7);
            break;
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_imgList)
                FrameImageListDestroy(s_imgList);
            // Without the reset, a later class init would fail its assertion and Draw would use a
            // destroyed list.
            s_imgList = nullptr;
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(hdr, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_CREATE:
            // Starts the frame without a tint: Draw treats a zero alpha as none.
            if (hdr->param)
                *hdr->param = 0;
            SetCloseKeys(hdr);
            FrameRegisterMsg(id, UI_MSG_PREF_FLAG);
            FrameRegisterMsg(id, FRAME_MSG_INPUT_DEVICE);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = *reinterpret_cast<const uint32_t*>(wparam);
            if (key == UI_CTL_KEY_ESCAPE || key == UI_CTL_KEY_GAMEPAD_CLOSE) {
                FrameClose(id);
                return 0;
            }
            break;
        }
        case FRAME_MSG_NONCLIENT_STATE: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            // Bit 0x4 is the button layer, whose images depend on the tracked and clicked element.
            if (rec[1] & (0x4 | 0x2000))
                FrameContentClearLayers(id, 0x24);
            break;
        }
        case FRAME_MSG_NONCLIENT_TOGGLE:
            FrameBroadcastMsg(UI_MSG_DLG_CHANGED, id, 0);
            // A receiver of the broadcast may have destroyed this frame, so it is checked before
            // any further use.
            if (!FrameIsValid(id))
                return 0;
            SetCloseKeys(hdr);
            FrameContentClearLayers(id, 0x4);
            break;
        case FRAME_MSG_RECT_CHANGED:
            // A dialog without a pin button must not stay pinned. The bit is cleared before
            // SetCloseKeys, which would otherwise still see the dialog as pinned and withhold
            // Escape.
            if (!(style & UI_CTL_DLG_PIN) && UiCtlDlgIsPinned(id)) {
                FramePosition pos{};
                FrameGetPosition(id, &pos);
                pos.anchorFlags &= ~PINNED_ANCHOR_BIT;
                FrameSetPosition(id, &pos);
            }
            SetCloseKeys(hdr);
            break;
        case FRAME_MSG_RECT_APPLY:
            if (style & UI_CTL_DLG_FULL_SCREEN) {
                const FrameSize screen = FrameGetRootSize();
                // Leaves a margin of 8 on each side: a 1024 by 768 root gives 1008 by 752 at (8,
                // 8).
                FrameSetRect(id, {8, 8}, {screen.width - 16, screen.height - 16});
            }
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            if (!(style & UI_CTL_DLG_QUIET)) {
                FrameBroadcastMsg(UI_MSG_DLG_CHANGED, id, 0);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        case FRAME_MSG_INPUT_DEVICE:
            // The title shows its hotkey only while no gamepad is active, so the drawn text may be
            // out of date.
            FrameContentClear(id);
            break;
        case UI_MSG_PREF_FLAG:
            if (wparam && reinterpret_cast<const PrefUiMsg*>(wparam)->pref == UI_CTL_PREF_FLAG_NO_ESCAPE)
                SetCloseKeys(hdr);
            return 0;
        case UI_CTL_DLG_MSG_SET_TINT:
            // Here wparam is the colour itself, not a pointer to it.
            UiCtlSetSlotTint(hdr, ColorArgb(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
