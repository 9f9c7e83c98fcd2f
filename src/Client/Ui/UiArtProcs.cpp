// The interface's shared art procedures: framed panels, the root frame's
// window buttons, the small three-state button, the bullet marker and the
// pre-game screens' bar.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Shared by every frame of their procedure, from its first use to its last.
HFrameImageList s_artWindowButtons;
// Null until class init fills it, and null again after class term.
HFrameImageList s_artSmallButton;

}  // namespace

// Shows the art unsliced: dims serves as both the art's size and the part taken from it, starting
// at {0, 0}.
void UiArtAddWhole(FrameId id, const FrameRect& rect, FileId art, Coord2u dims, uint32_t texOp, uint32_t flags,
                   uint32_t layer) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    FrameContentAddArt(id, rect, name, dims, {0, 0}, dims, texOp, flags, layer, nullptr);
}

HFrameImageList UiArtImageList(FileId art, Coord2u image, Coord2u dims, uint32_t count, uint32_t texOp) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, texOp, 0, image, dims, name, count);
}

// Takes the handle's address so that it can be nulled. A second release then does nothing, and the
// assert in a later class init still holds.
void UiArtImageListRelease(HFrameImageList* list) {
    if (*list)
        FrameImageListDestroy(*list);
    *list = nullptr;
}

// The style picks a pair of images and pushed picks the second of the pair: a pushed restore
// button is 2 + 1 = 3. The minimize bit wins when both bits are set; with neither, the pair is 0
// and 1.
uint32_t UiArtWindowButtonImage(uint32_t style, bool pushed) {
    const uint32_t base = (style & UI_ART_STYLE_BTN_MIN) ? 4 : (style & UI_ART_STYLE_BTN_RESTORE) ? 2 : 0;
    return base + (pushed ? 1 : 0);
}

// Disabled wins over active, so a disabled button shows image 2 even while it is checked or under
// the mouse.
uint32_t UiArtSmallButtonImage(bool enabled, bool active) {
    return !enabled ? 2 : active ? 1 : 0;
}

// A 16 x 16 box just outside the content's left edge, in left, bottom, right, top order. Content
// with left 100 and top 50 gives {84, 38, 100, 54}.
FrameRect UiArtBulletRect(const FrameRect& r) {
    return {r.left - 16, r.top - 12, r.left, r.top + 4};
}

int32_t UiArtFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The panel belongs to layer 0 and is added only when that layer's bit is being
            // rebuilt. The message still goes on to FrameDefProc.
            if (m.layers & 1) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(UI_ART_FRAMED_PANEL, name);
                FrameContentAddArtSlicedThirds(hdr->frameId, m.content, name, {128, 128}, 7, 0, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {8, 14, 16, 10});
            return 0;
        case FRAME_MSG_HIT_TEST_CHILD:
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiArtWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlBtnProc);
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_artWindowButtons, "!s_imageList");
            // Six images are the three pairs that UiArtWindowButtonImage indexes; 6 x 21 = 126
            // fits one row of the 128 wide art.
            s_artWindowButtons = UiArtImageList(UI_ART_WINDOW_BUTTONS, {21, 21}, {128, 32}, 6);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            UiArtImageListRelease(&s_artWindowButtons);
            return 0;
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            // Only fill kind 0 is drawn here; the other kinds go to FrameDefProc.
            if (add.kind != 0)
                break;
            // Without a list nothing is drawn, yet the message still counts as answered and
            // FrameDefProc adds no fill.
            if (s_artWindowButtons)
                FrameContentAddImage(hdr->frameId, add.rect, s_artWindowButtons,
                                     UiArtWindowButtonImage(hdr->style, CtlBtnIsPushed(hdr->frameId) != 0), add.layer,
                                     add.outModel);
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiArtSmallButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_artSmallButton, "!s_imageList");
            // The count must cover the indices 0 to 2 from UiArtSmallButtonImage. The 64 x 32 art
            // has room for four such cells, of which three are used.
            s_artSmallButton = UiArtImageList(UI_ART_SMALL_BUTTON, {32, 16}, {64, 32}, 3);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            UiArtImageListRelease(&s_artSmallButton);
            return 0;
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            if (add.kind != 0)
                break;
            // Mouse focus, checked and pushed all share one image, so the three cannot be told
            // apart on screen.
            const bool active = FrameHasMouseFocus(id) || CtlBtnIsChecked(id) || CtlBtnIsPushed(id);
            if (s_artSmallButton)
                FrameContentAddImage(id, add.rect, s_artSmallButton, UiArtSmallButtonImage(FrameIsEnabled(id), active),
                                     add.layer, add.outModel);
            return 0;
        }
        // The same size as one image of the list, so a button laid out at its measured size shows
        // the art unscaled.
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = {32, 16};
            return 0;
        case FRAME_MSG_GET_INSETS:
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
        if (m.layers & 1)
            UiArtAddWhole(hdr->frameId, UiArtBulletRect(m.content), UI_ART_BULLET, {16, 16}, 4, 0, 0);
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void UiArtDrawBar(FrameId frameId, FrameSize size, uint32_t layer) {
    UiArtAddWhole(frameId, {0, 0, size.width, 64}, UI_ART_BAR, {256, 64}, 7, 18, layer);
}
