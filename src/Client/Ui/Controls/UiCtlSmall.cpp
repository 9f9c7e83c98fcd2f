// The game's small controls: panel border, labels, separators, bullets, mode
// icons, URL links, the diagonal and expand buttons, tabs, the slider, the
// fitted image, the shy text and the group header.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/Text.h"

namespace {

// Draws and drives small controls through message procedures, many of them thin layers that name
// an engine class as their base at class creation. The choices of art, insets, image index and
// geometry sit in plain functions that work from their arguments, and the procedures apply the
// results to frames. The bullet, mode icon and expand button each share one static image list per
// class, made at class init and released at class term. The mode icon, shy text and group header
// keep an object per frame, while the URL link and the fitted image store a single number in the
// frame's parameter slot.
constexpr uint32_t TEXT_STYLE_GAME = 8;
// Stands for "no tip" in the mode icon code, which compares against it before encoding a string,
// so the text of this id is not shown as a tip.
constexpr uint32_t STRING_NONE     = 100298;

HFrameImageList s_bulletImageList;
HFrameImageList s_modeIconImageList;
HFrameImageList s_expandImageList;

// Pairs the id handed to UiLaunchUrl with the id of the text shown on the link.
struct UrlRow {
    uint32_t urlId, stringId;
};
// The index into this table is what creators pass as the link's create parameter, so inserting or
// reordering rows changes the target of existing links. Texts may repeat for different URLs: rows
// 0 and 5 both show 40153 but open 26 and 31.
const UrlRow s_urlInfo[UI_CTL_URL_ROWS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// Indexed by orientation 0 to 3, these describe a dividing line: A is where it starts at the left
// edge, B the sign of its slope and C the side that counts as inside. In a square, orientations 0
// and 3 share the line Y = X and take opposite sides, as 1 and 2 do with Y = 1 - X.
const int32_t kDiagA[4] = {0, 1, 1, 0};
const int32_t kDiagB[4] = {1, -1, -1, 1};
const int32_t kDiagC[4] = {1, 1, -1, -1};


// Here image is the size of one cell, dims that of the whole texture and count the number of
// cells, as in 2 cells of 13 x 13 from 32 x 16. The caller owns the list and gives it back through
// ReleaseList.
HFrameImageList ListFromArt(FileId art, Coord2u image, Coord2u dims, uint32_t count) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, image, dims, name, count);
}

// Takes the address of the handle so that it can null it after the destroy; the class init
// assertions and the drawing code test for null. The text in what is used just for the assertion.
void ReleaseList(HFrameImageList* list, const char* what) {
    ASSERTMSG(*list, what);
    FrameImageListDestroy(*list);
    *list = nullptr;
}

// The cast holds only while FRAME_MSG_CONTENT_REBUILD is being handled, since the message id
// decides what wparam points to. Fill below is bound to FRAME_MSG_ADD_FILL in the same way.
const FrameMsgContentRebuild& Rebuild(uintptr_t wparam) {
    return *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
}
const FrameMsgAddFill& Fill(uintptr_t wparam) {
    return *reinterpret_cast<const FrameMsgAddFill*>(wparam);
}

// ---- Mode icon --------------------------------------------------------------------------

struct ModeIconObj {
    FrameId  frame = 0;
    // One past the last icon means no icon. Starting from it makes SetModeIcon return early for a
    // frame created without one, as there is nothing to change.
    uint32_t icon  = UI_MODE_ICONS;
    Ui::CLayout layout;
};

void SetModeIcon(ModeIconObj* obj, uint32_t icon) {
    // The bound is inclusive because UI_MODE_ICONS itself is a legal value that removes the icon.
    ASSERTMSG(icon <= UI_MODE_ICONS, "icon <= UI_MODE_ICONS");
    if (icon == obj->icon)
        return;
    obj->icon = icon;
    const uint32_t tip = UiCtlModeIconTip(icon);
    // The tip is rewritten just on a frame that already has one, so changing the icon does not
    // switch tips on; FRAME_MSG_EX + 1 does that.
    if (FrameHasTip(obj->frame) && tip != STRING_NONE)
        UiSetTextTip(obj->frame, 0, TextEncodeString(tip));
    // Drops what was drawn for the previous icon, so that the next content rebuild picks the new
    // image.
    FrameContentClear(obj->frame);
}

// ---- Shy text ---------------------------------------------------------------------------

struct ShyObj {
    FrameId frame = 0;
    // Child code of the sibling under the same parent whose hovering fades this text; a negative
    // code watches nothing.
    int32_t code  = -1;
};

// True for the sibling itself and for frames nested inside it. A zero id on either side gives
// false, which lets callers pass the 0 that Sibling returns for a negative code.
bool IsOver(FrameId sibling, FrameId frame) {
    return sibling && frame && (frame == sibling || FrameIsAncestor(sibling, frame));
}

// Looks the sibling up through the parent at each use instead of keeping its id, so only the child
// code has to stay valid. The parent is required even when the code is negative.
FrameId Sibling(FrameId frame, int32_t code) {
    const FrameId parent = FrameGetParent(frame);
    ASSERTMSG(parent, "parentFrameId");
    return code < 0 ? 0 : FrameGetChild(parent, uint32_t(code));
}

// Here entering means that the mouse has come onto the watched sibling, not onto the text itself.
// The two calls run between the same opacities, 1.0 and 0.2, in opposite directions, so the text
// gives way while the sibling is hovered and comes back afterwards.
void Fade(FrameId frame, bool entering) {
    if (entering)
        FrameFadeOpacity(frame, 1.0f, 0.2f, 0.2f, 0);
    else
        FrameFadeOpacity(frame, 0.2f, 1.0f, 0.6f, 0);
}

// ---- Group header -----------------------------------------------------------------------

constexpr uint32_t HEADER_CHILD_EXPAND = 0, HEADER_CHILD_NAME = 1;

// A header line built from two children, an expand button and a text button for the name. The open
// state is not stored here: it is the checked state of the expand button, so clicks, queries and
// setters all go through that button and cannot disagree with it.
class UiCtlGroupHeader final : public UiCtlInstance {
public:
    void OnFrameCreate(uintptr_t create) override {
        const FrameId   id    = m_frameId;
        const uint32_t  style = FrameTestStyles(id, 0xFFFFFFFF);
        const auto*     coded = reinterpret_cast<const char16_t*>(CtlCreateParam(create));
        FrameCreate(id, 0, HEADER_CHILD_EXPAND, UiCtlBtnExpandProc, 0, u"CheckOpen");
        // The coded text that came as the header's create parameter goes on as the create
        // parameter of the name button.
        const FrameId name = FrameCreate(id, 0xA0000, HEADER_CHILD_NAME, CtlTextBtnProc, uintptr_t(coded), u"TxtName");
        const ColorArgb color = 0xFFFFEAB8, highlight = 0xFFFFF5DF;
        FrameSendMsg(name, 90, reinterpret_cast<uintptr_t>(&color), 0);
        FrameSendMsg(name, 92, reinterpret_cast<uintptr_t>(&highlight), 0);
        CtlTextBtnSetStyle(name, FRAME_TEXT_SINGLE_LINE);
        FrameSetTextStyle(name, TEXT_STYLE_GAME);
        // Style 0x2000 changes the mouse flags of the name alone; the expand button is left as it
        // was created.
        if (style & 0x2000)
            FrameSetMouseFlags(name, 0, ~0u);
        FrameApplyForm(id, u"UiCtlGroupHeader");
        // Style 0x1000 makes a header the user cannot toggle: the button is hidden and the name
        // disabled. The button still exists, so its checked state can be read and set through the
        // header's messages.
        if (!(style & 0x1000)) {
            FrameSetGamepadFlags(id, 48, 0);
        } else {
            FrameShow(ExpandButton(), 0);
            FrameEnable(name, 0);
        }
    }
    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        // Notification ids are read per child. From the expand button, 8 and 9 merge into one
        // parent notification 7 carrying 1 for open or 0 for closed; from the name, 9 goes up as 8
        // with its parameters unchanged.
        if (n->childCode == HEADER_CHILD_EXPAND && (n->notifyId == 8 || n->notifyId == 9)) {
            FrameNotifyParent(m_frameId, 7, n->notifyId == 8 ? 1 : 0, 0);
        } else if (n->childCode == HEADER_CHILD_NAME && n->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
            // A press on the name is passed to the expand button when the record exists and its
            // first word is 0. The header changes no state itself, so the button stays the single
            // holder of it.
            const auto* rec = reinterpret_cast<const uint32_t*>(n->wparam);
            if (rec && rec[0] == 0)
                FrameSendMsg(ExpandButton(), 85, 0, 0);
        } else if (n->childCode == HEADER_CHILD_NAME && n->notifyId == 9) {
            FrameNotifyParent(m_frameId, 8, n->wparam, n->lparam);
        }
    }
    FrameId ExpandButton() const { return FrameGetChild(m_frameId, HEADER_CHILD_EXPAND); }
};

}  // namespace

// ---- Pure rules -------------------------------------------------------------------------

void UiCtlAddArtThirds(FrameId id, const FrameRect& rect, FileId art, Coord2u dims, uint32_t layer, HGrModel* out) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    // The slicing value 7 is fixed here, so art that needs another one has to call the engine
    // function directly, as UiCtlPanelProc does for the wide panel. A null out means the caller
    // does not want the model.
    FrameContentAddArtSlicedThirds(id, rect, name, dims, 7, 0, layer, out);
}

// The first matching flag wins, in the order written: wide together with UI_CTL_PANEL_2 gives the
// wide art. The overlay has no base art and yields 0, which is not a file to load, so
// UiCtlPanelProc handles overlays before asking here.
FileId UiCtlPanelArt(uint32_t classFlags) {
    if (classFlags & UI_CTL_PANEL_OVERLAY)
        return 0;
    if (classFlags & UI_CTL_PANEL_WIDE)
        return UI_CTL_ART_PANEL_WIDE;
    if (classFlags & UI_CTL_PANEL_2)
        return UI_CTL_ART_PANEL_2;
    if (classFlags & UI_CTL_PANEL_4)
        return UI_CTL_ART_PANEL_4;
    if (classFlags & UI_CTL_PANEL_10)
        return UI_CTL_ART_PANEL_10;
    return UI_CTL_ART_PANEL;
}

FrameRect UiCtlPanelInsets(uint32_t classFlags) {
    // Rectangles are written left, bottom, right, top, so the wide panel keeps 9 at the bottom and
    // 10 at the top.
    return (classFlags & UI_CTL_PANEL_WIDE) ? FrameRect{4, 9, 4, 10} : FrameRect{6, 4, 6, 4};
}

FrameRect UiCtlSeparatorInsets(uint32_t style, float p) {
    // The decorated style is tested first, so it has no insets even when it is also vertical. In
    // the other cases p is the size of one pixel, which keeps the padding in whole pixels: with p
    // = 0.5 a plain horizontal line gets 1.5 below and 2 above.
    if (style & 0x2000)
        return {0, 0, 0, 0};
    if (style & 0x4000)
        return {3 * p, 0, 3 * p, 0};
    return {0, 3 * p, 0, 4 * p};
}

float UiCtlSeparatorThickness(uint32_t style, float p) {
    // Measured across the line, whichever way it runs: with p = 0.5 the decorated separator is 6
    // thick and the plain one 0.5.
    return (style & 0x2000) ? 12 * p : p;
}

// Scales the point to 0..1 and tests which side of the orientation's line it lies on; s moves the
// line, and a larger s enlarges the inside part. In a 100 x 100 frame with orientation 0 and s =
// 0.5 the line is Y = X, so (20, 60) is inside, as 0.6 - 0.2 > 0. With s = 0.75 the line drops to
// Y = X - 0.5.
bool UiCtlDiagonalContains(int32_t i, float s, float x, float y, float width, float height) {
    // An unknown orientation or an empty frame contains nothing. The test also keeps the table
    // indexes in range and the divisions below off zero.
    if (i < 0 || i > 3 || width <= 0 || height <= 0)
        return false;
    const float X = x / width, Y = y / height;
    const float K = float(kDiagB[i]) * height / width;
    const float L = K * X + float(kDiagA[i]) - 2 * float(kDiagC[i]) * (s - 0.5f);
    // Points exactly on the line belong to the orientations whose C is -1. At s = 0.5,
    // orientations 0 and 3 therefore split a frame with no gap and no overlap.
    return (Y - L > 0) == (kDiagC[i] > 0);
}

FrameRect UiCtlImageFitRect(uint32_t mode, float W, float H, float iw, float ih) {
    // Modes other than 2 and 3 stretch the image over the whole frame and ignore its size. The two
    // modes below divide by iw and ih, which must be above zero.
    if (mode != 2 && mode != 3)
        return {0, 0, W, H};
    // Mode 3 takes the smaller ratio, so the whole image stays visible; mode 2 takes the larger,
    // so the frame is covered. A 400 x 100 image in a 200 x 100 frame under mode 3 gets k =
    // min(0.5, 1) = 0.5 and is drawn 200 x 50.
    float k = mode == 3 ? std::min(W / iw, H / ih) : std::max(W / iw, H / ih);
    // Mode 3 does not enlarge a small image and mode 2 does not shrink a large one; both then keep
    // the image's own size.
    if (mode == 3 ? k >= 1 : k <= 1)
        k = 1;
    const float w = iw * k, h = ih * k;
    // Centres the result. Under mode 2 the origin can be negative: a 100 x 100 image in a 200 x
    // 100 frame scales to 200 x 200 and runs from y = -50 to 150.
    const float x0 = (W - w) / 2, y0 = (H - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

uint32_t UiCtlModeIconImage(uint32_t icon) {
    static const uint32_t images[UI_MODE_ICONS] = {2, 3, 0, 1};
    // The fallback 0 is also the real image of icon 2, so a caller has to test the range itself
    // before drawing, as UiCtlModeIconProc does.
    return icon < UI_MODE_ICONS ? images[icon] : 0;
}

uint32_t UiCtlModeIconTip(uint32_t icon) {
    static const uint32_t tips[UI_MODE_ICONS] = {79790, 79878, STRING_NONE, 79792};
    // Icon 2 and values out of range both answer STRING_NONE, so callers need one test for "no
    // tip".
    return icon < UI_MODE_ICONS ? tips[icon] : STRING_NONE;
}

bool UiCtlUrlRow(uint32_t row, uint32_t* urlId, uint32_t* stringId) {
    // On a row past the table the outputs are left untouched, so the result has to be checked
    // before they are read.
    if (row >= UI_CTL_URL_ROWS)
        return false;
    *urlId    = s_urlInfo[row].urlId;
    *stringId = s_urlInfo[row].stringId;
    return true;
}

// ---- Classes ----------------------------------------------------------------------------

int32_t UiCtlPanelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t flags = hdr->flags;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m     = Rebuild(wparam);
            HGrModel    model = nullptr;
            // The model is asked for only when it is to be tinted. It stays null when the layer in
            // question is not part of this rebuild, and the tint step below is then skipped.
            HGrModel*   out   = (flags & UI_CTL_PANEL_TINTED) ? &model : nullptr;
            if (flags & UI_CTL_PANEL_OVERLAY) {
                // Bit n of layers stands for layer n: 0x200 goes with layer 9 here, and 0x1 with
                // layer 0 for the ordinary panel.
                if (m.layers & 0x200)
                    UiCtlAddArtThirds(id, m.outer, UI_CTL_ART_PANEL_OVERLAY, {32, 32}, 9, out);
            } else if (m.layers & 0x1) {
                char16_t       name[FILE_ID_MAX_PATH];
                const FileId   art = UiCtlPanelArt(flags);
                FileIdToName(art, name);
                FrameContentAddArtSlicedThirds(id, m.outer, name, {32, 32}, art == UI_CTL_ART_PANEL_WIDE ? 4 : 7, 0, 0,
                                               out);
            }
            if (model) {
                const ColorArgb tint = 0x80FFFFFF;
                GrModelSetColor(model, &tint);
                // A model received through out is closed here once its colour is set; the untinted
                // panel gets no handle and has nothing to close.
                GrModelClose(model);
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            if (flags & UI_CTL_PANEL_OVERLAY)
                break;
            UiCtlAnswerInsets(lparam, UiCtlPanelInsets(flags));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlLabelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlTextProc);
        case FRAME_MSG_CREATE: {
            // The base handles creation before the game's text style is applied, and its result is
            // what the label returns.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            FrameSetTextStyle(hdr->frameId, TEXT_STYLE_GAME);
            return r;
        }
        case FRAME_MSG_GET_INSETS: {
            // Style 0x20000 pads the label by half its font height above and below, so a height of
            // 16 gives 8 on each side and the padding follows the font.
            const float half = (hdr->style & 0x20000) ? FrameGetFontHeight(hdr->frameId) / 2 : 0;
            UiCtlAnswerInsets(lparam, {0, half, 0, half});
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlBannerLabelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlTextProc);
        case FRAME_MSG_CREATE: {
            const int32_t   r     = FrameDefProc(hdr, wparam, lparam);
            const ColorArgb white = 0xFFFFFFFF;
            FrameSendMsg(id, 89, reinterpret_cast<uintptr_t>(&white), 0);
            FrameSendMsg(id, 90, FRAME_TEXT_SINGLE_LINE, 0);
            FrameSetTextStyle(id, TEXT_STYLE_GAME);
            return r;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = Rebuild(wparam);
            // The banner art goes on layer 2, and the message then continues to the base text
            // class, which still has its own content to rebuild.
            if (m.layers & 0x4)
                UiCtlAddArtThirds(id, m.outer, UI_CTL_ART_BANNER, {512, 32}, 2, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {12, 8, 12, 8});
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    const float    p     = FrameGetPixelSize();
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(id, 0, ~0u);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = Rebuild(wparam);
            if (!(m.layers & 0x1))
                return 0;
            FrameRect R = m.content;
            ASSERTMSG(R.right >= R.left && R.top >= R.bottom, "MathRectIsValid(rect)");
            const bool vertical = style & 0x4000;
            // The art runs horizontally, so a vertical line is laid out with width and height
            // exchanged about the lower left corner and turned by the transform below. A content
            // area 4 wide and 100 high is drawn first as 100 wide and 4 high.
            if (vertical)
                R = {R.left, R.bottom, R.left + (R.top - R.bottom), R.bottom + (R.right - R.left)};
            HGrModel model = nullptr;
            char16_t name[FILE_ID_MAX_PATH];
            if (style & 0x2000) {
                FileIdToName(UI_CTL_ART_SEPARATOR_DECO, name);
                // The decorated art reaches past the content area, by 7 on the left and 8 on the
                // right. The model is requested just for the vertical case, which has to transform
                // it.
                FrameContentAddArtSliced(id, {R.left - 7, R.bottom, R.right + 8, R.top}, {5, 0, 5, 0}, name, {32, 16}, 7,
                                         0, 0, vertical ? &model : nullptr);
            } else {
                FileIdToName((style & 0x1000) ? UI_CTL_ART_SEPARATOR_ALT : UI_CTL_ART_SEPARATOR, name);
                FrameContentAddArt(id, R, name, {32, 4}, {0, 0}, {32, 1}, 7, 0, 0, vertical ? &model : nullptr);
            }
            if (model) {
                // Rows of the transform: x and y exchanged about the rectangle's corner.
                static const float r0[4] = {0, 1, 0, 0.5f}, r1[4] = {1, 0, 0, 0.5f}, r2[4] = {0, 0, 1, 0};
                // The push and pop keep the exchanged axes away from other drawing.
                // GrModelSetTransform has to sit between them, while the world matrix still holds
                // the exchange.
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
                GrModelSetTransform(model, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                GrModelClose(model);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, UiCtlSeparatorInsets(style, p));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // Sets only the size across the line; the length in the result is left as it arrived.
            if (style & 0x4000)
                m.result->width = UiCtlSeparatorThickness(style, p);
            else
                m.result->height = UiCtlSeparatorThickness(style, p);
            return 0;
        }
    }
    // Messages not handled above are answered with 0 and do not reach FrameDefProc, unlike in the
    // other procedures here.
    return 0;
}

int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlImageListProc);
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_bulletImageList, "!s_bulletImageList");
            s_bulletImageList = ListFromArt(UI_CTL_ART_BULLETS, {13, 13}, {32, 16}, 2);
            break;
        case FRAME_MSG_CLASS_TERM:
            // The list may be missing at this point without harm, whereas ReleaseList asserts that
            // there is one.
            if (s_bulletImageList)
                ReleaseList(&s_bulletImageList, "s_bulletImageList");
            break;
        case FRAME_MSG_CREATED: {
            const CtlImageListImage image{s_bulletImageList, 0};
            FrameSendMsg(id, 88, reinterpret_cast<uintptr_t>(&image), 0);
            break;
        }
        case 89:
            // The value is inverted on the way: a nonzero wparam sends 0 and a zero one sends 1.
            FrameSendMsg(id, 87, wparam ? 0 : 1, 0);
            return 0;
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {0, 0, 2, 0});
            break;
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = {10, 10};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    // These messages are handled before the object is looked up, because the class messages have
    // no frame object and creation and destruction make and remove it.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            s_modeIconImageList = ListFromArt(UI_CTL_ART_MODE_ICONS, {64, 64}, {256, 64}, 4);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CLASS_TERM:
            ReleaseList(&s_modeIconImageList, "s_imageList");
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            ModeIconObj* obj = CtlInstanceCreate<ModeIconObj>(hdr);
            obj->frame       = id;
            obj->layout.SetFrame(id);
            // Must follow the two lines above it: SetModeIcon works on obj->frame, and a zero
            // frame id there would miss this control.
            SetModeIcon(obj, uint32_t(CtlCreateParam(wparam)));
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ModeIconObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
    }
    // A message that arrives before creation or after destruction finds no object and goes to the
    // default handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    ModeIconObj* obj = CtlInstanceGet<ModeIconObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = Rebuild(wparam);
            if ((m.layers & 0x10) && obj->icon < UI_MODE_ICONS && s_modeIconImageList) {
                // The icon is kept square and centred: in a 100 x 60 frame the side is 60, with x
                // = 20 and y = 0.
                const float W = m.width, H = m.height, s = std::min(W, H);
                const float x = (W - s) / 2, y = (H - s) / 2;
                FrameContentAddImage(id, {x, y, x + s, y + s}, s_modeIconImageList, UiCtlModeIconImage(obj->icon), 4,
                                     nullptr);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            obj->layout.Arrange({0, 0, a.contentWidth, a.contentHeight});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            const auto&   m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // The icon wants 64 and gives way when less is offered: 40 available gives 40. Zero or
            // less counts as no limit and gives 64. The default's measure runs first and is
            // overwritten.
            m.result->width  = (m.availWidth > 0 && m.availWidth < 64) ? m.availWidth : 64;
            m.result->height = (m.availHeight > 0 && m.availHeight < 64) ? m.availHeight : 64;
            return r;
        }
        case FRAME_MSG_EX:
            SetModeIcon(obj, uint32_t(wparam));
            return 0;
        case FRAME_MSG_EX + 1:
            // Zero removes the tip and anything else sets the one for the current icon; an icon
            // without a tip string leaves the frame as it is.
            if (!wparam) {
                FrameClearTip(id);
            } else if (UiCtlModeIconTip(obj->icon) != STRING_NONE) {
                UiSetTextTip(id, 0, TextEncodeString(UiCtlModeIconTip(obj->icon)));
            }
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void UiCtlModeIconSetIcon(FrameId frameId, uint32_t icon) {
    FrameSendMsg(frameId, FRAME_MSG_EX, icon, 0);
}

int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto*          params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            const uint32_t row    = uint32_t(params->createParam);
            // The row is needed this early because its text becomes the create parameter of the
            // text button the link is based on.
            ASSERTMSG(row < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)");
            *params->baseProc  = CtlTextBtnProc;
            *params->baseParam = reinterpret_cast<uintptr_t>(TextEncodeString(s_urlInfo[row].stringId));
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATE:
            *hdr->param = CtlCreateParam(wparam);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The link listens to its own button's notification, so the child id has to be this
            // very frame. The slot then tells which row is on show.
            if (n->childId == hdr->frameId && n->notifyId == 7) {
                const uint32_t row = uint32_t(*hdr->param);
                ASSERTMSG(row < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)");
                UiLaunchUrl(s_urlInfo[row].urlId);
            }
            break;
        }
        case FRAME_MSG_EX + 11:
            // Callers pass rows of the table; one past it is refused rather
            // than read beyond.
            if (wparam >= UI_CTL_URL_ROWS) {
                LogMsg(LOG_ERROR, "UiCtlUrl: row %u is past the table", unsigned(wparam));
                return 0;
            }
            // The text and the stored row change together; otherwise a click would open the URL of
            // the row shown before.
            CtlTextBtnSetCodedText(hdr->frameId, TextEncodeString(s_urlInfo[wparam].stringId));
            *hdr->param = wparam;
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlDiagonalBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params       = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->baseProc  = CtlBtnProc;
            *params->baseParam = 0;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_HIT_TEST: {
            UiCtlDiagonalParams p{0, 0.5f};
            // The control asks itself for its orientation and offset, so a class built on it can
            // answer with others. If nothing answers, the defaults above stand: orientation 0 with
            // the line through the middle.
            FrameSendMsg(hdr->frameId, FRAME_MSG_EX + 11, 0, reinterpret_cast<uintptr_t>(&p));
            const FrameMsgHitTest& t = *reinterpret_cast<const FrameMsgHitTest*>(wparam);
            if (t.result)
                *t.result = UiCtlDiagonalContains(p.orientation, p.offset, t.x, t.y, t.width, t.height) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_EX + 10:
            if (lparam) {
                auto* l      = reinterpret_cast<CtlBtnLayoutParams*>(lparam);
                l->imageMode = 1;
                l->insetLeft = l->insetBottom = l->insetRight = l->insetTop = 0;
            }
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The style bits are added to those the creator asked for, not put in their place.
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->baseProc = UiCtlBtnProc;
            *params->style |= 0x30000;
            return 0;
        }
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_expandImageList, "!s_imageList");
            s_expandImageList = ListFromArt(UI_CTL_ART_EXPAND, {16, 16}, {32, 32}, 4);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            ReleaseList(&s_expandImageList, "s_imageList");
            return 0;
        // Fills of other kinds are answered without drawing, so the base button does not add its
        // own background under the arrow.
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind == 0 && s_expandImageList) {
                // The index is built from two bits, checked adding 2 and mouse focus adding 1,
                // which spans the four 16 x 16 cells of the 32 x 32 texture: a checked button
                // under the mouse uses image 3.
                const uint32_t image = (CtlBtnIsChecked(id) ? 2 : 0) + (FrameHasMouseFocus(id) ? 1 : 0);
                FrameContentAddImage(id, add.rect, s_expandImageList, image, add.layer, add.outModel);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {0, 0, 0, 0});
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlTabPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlPageProc);
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {0, 0, 0, 0});
            return 0;
        case FRAME_MSG_EX + 8:
            // A nonzero wparam answers with a value-initialised look; zero gives the game's, with
            // UiCtlGroupBoxProc and UiCtlTabProc as its classes.
            if (lparam)
                *reinterpret_cast<CtlPageLook*>(lparam) =
                    wparam ? CtlPageLook{} : CtlPageLook{UiCtlGroupBoxProc, UiCtlTabProc, 8.0f, 0.0f, -2.0f, 26.0f, 0};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlTabProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL:
            // The base button's fill is suppressed because the tab draws its background itself
            // during the content rebuild.
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = Rebuild(wparam);
            if (m.layers & 0x1)
                UiCtlAddArtThirds(id, m.outer, CtlBtnIsChecked(id) ? UI_CTL_ART_TAB_CHECKED : UI_CTL_ART_TAB, {32, 32},
                                  0, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            // Bottom and top add up to 16 in both states, so checking a tab moves its label up by
            // 2 without changing the room the tab needs.
            UiCtlAnswerInsets(lparam, CtlBtnIsChecked(id) ? FrameRect{16, 4, 16, 12} : FrameRect{16, 2, 16, 14});
            return 0;
        case FRAME_MSG_EX + 9: {
            const auto&     rec   = *reinterpret_cast<const FrameTextMsgRecord*>(wparam);
            const ColorArgb color = FrameIsInputEnabled(id) ? 0xFFFFFFFF : 0xFFA0A0A0;
            // Redraws the base's text record with the tab's own colour and with 0x40 added to its
            // style flags. Rectangle, layout and the list that receives the models come from the
            // record.
            FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                                uint32_t(rec.layoutFlags), FRAME_TEXT_STYLE_DEFAULT, uint32_t(rec.styleFlags) | 0x40,
                                color, reinterpret_cast<FrameTextParams*>(rec.data),
                                reinterpret_cast<std::vector<HGrModel>*>(rec.outModels), 6);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlGroupBoxProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = Rebuild(wparam);
            if (m.layers & 0x1)
                UiCtlAddArtThirds(hdr->frameId, m.outer, UI_CTL_ART_GROUP_BOX, {32, 32}, 0, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {8, 8, 8, 12});
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlSliderProc;
            return 0;
        case FRAME_MSG_ADD_FILL: {
            const auto& add     = Fill(wparam);
            // The enabled state picks the art for both track and thumb at the moment they are
            // drawn.
            const bool  enabled = FrameIsInputEnabled(id);
            if (add.kind == 1) {
                UiCtlAddArtThirds(id, add.rect, enabled ? UI_CTL_ART_SLIDER_TRACK : UI_CTL_ART_SLIDER_TRACK_OFF,
                                  {32, 16}, add.layer, add.outModel);
                return 0;
            }
            if (add.kind == 2) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(enabled ? UI_CTL_ART_SLIDER_THUMB : UI_CTL_ART_SLIDER_THUMB_OFF, name);
                FrameContentAddArt(id, add.rect, name, {32, 32}, {0, 0}, {32, 32}, 7, 0, add.layer, add.outModel);
                return 0;
            }
            break;
        }
        case FRAME_MSG_ENABLE:
            // Fills already drawn would keep the art of the former state, so the content is
            // cleared for a redraw; the base still receives the message.
            FrameContentClear(id);
            break;
        case FRAME_MSG_EX + 3:
            if (lparam)
                *reinterpret_cast<CtlSliderMetrics*>(lparam) = {16.0f, 32.0f, 32.0f};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlImageFitProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params       = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->baseProc  = CtlImageListProc;
            *params->baseParam = 0;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATE:
            *hdr->param = CtlCreateParam(wparam) & 0xFF;
            return 0;
    }
    // Mode 0 leaves drawing and measuring to the engine's image control. The slot is tested
    // because a message may come without one.
    const uint32_t mode = hdr->param ? uint32_t(*hdr->param) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            if (!mode)
                break;
            const auto& m = Rebuild(wparam);
            // The image is drawn on layer 5. In a fitting mode the message stops here even for
            // other layers, so the base does not draw the image a second time.
            if (!(m.layers & 0x20))
                return 0;
            CtlImageListImage image{nullptr, -1};
            CtlImageListGetImage(id, &image);
            if (image.imageList && image.index != -1) {
                const Coord2u dims = FrameImageListGetImageDims(image.imageList);
                FrameContentAddImage(id, UiCtlImageFitRect(mode, m.width, m.height, float(dims.x), float(dims.y)),
                                     image.imageList, uint32_t(image.index), 5, nullptr);
            }
            // The list obtained from CtlImageListGetImage has to be given back, also when its
            // index is -1 and nothing was drawn.
            if (image.imageList)
                FrameImageListDestroy(image.imageList);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            if (!mode)
                break;
            {
                // A fitting mode asks for all the space on offer, since UiCtlImageFitRect places
                // the image within whatever size the frame ends up with.
                const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
                *m.result     = {m.availWidth, m.availHeight};
            }
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlTextProc);
        case FRAME_MSG_CREATE: {
            ShyObj* obj = CtlInstanceCreate<ShyObj>(hdr);
            obj->frame  = id;
            // Without this registration the text would not hear of focus moving between other
            // frames, and its fading depends on a sibling.
            FrameRegisterMsg(id, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ShyObj>(hdr);
            return 0;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            ShyObj*        obj     = CtlInstanceGet<ShyObj>(hdr);
            const FrameId  sibling = Sibling(id, obj->code);
            const auto*    rec     = reinterpret_cast<const FrameId*>(wparam);
            if (!sibling || !rec)
                return 0;
            // The record holds the frame now under the mouse, then the one before. Moving between
            // two frames inside the sibling gives true for both, so no fade is restarted.
            const bool now = IsOver(sibling, rec[0]), before = IsOver(sibling, rec[1]);
            if (now != before)
                Fade(id, now);
            return 0;
        }
        case FRAME_MSG_EX + 8: {
            ShyObj*       obj  = CtlInstanceGet<ShyObj>(hdr);
            const int32_t code = int32_t(wparam);
            if (code == obj->code)
                return 0;
            // Changing the watched sibling fades at once if the mouse is over just one of the two;
            // waiting for the next mouse move would leave the wrong opacity. A code of -1 counts
            // as not hovered, so it brings a faded text back.
            const FrameId mouse = FrameGetMouseFocus();
            const bool    inOld = IsOver(Sibling(id, obj->code), mouse), inNew = IsOver(Sibling(id, code), mouse);
            if (inOld != inNew)
                Fade(id, inNew);
            // Stored last, because the comparison above still needs the former code.
            obj->code = code;
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The header's own messages are answered only once its object exists; until then they fall
    // through with the others.
    if (hdr->param && *hdr->param) {
        auto*         obj  = UiCtlInstanceGet<UiCtlGroupHeader>(hdr);
        const FrameId name = FrameGetChild(hdr->frameId, HEADER_CHILD_NAME);
        switch (hdr->msgId) {
            case FRAME_MSG_EX:
                ASSERTMSG(lparam, "isOpen");
                *reinterpret_cast<int32_t*>(lparam) = CtlBtnIsChecked(obj->ExpandButton());
                return 0;
            case FRAME_MSG_EX + 1: {
                auto* out = reinterpret_cast<std::u16string*>(lparam);
                ASSERTMSG(out, "decodedName");
                uint32_t length = 0;
                FrameSendMsg(name, 89, 0, reinterpret_cast<uintptr_t>(&length));
                // The length is asked for first, and one more character leaves room for the
                // terminator. Assigning from c_str() then cuts the result at the first null,
                // dropping that spare character.
                std::u16string text(length + 1, u'\0');
                CtlTextBtnGetText(name, text.data(), length + 1);
                *out = text.c_str();
                return 0;
            }
            case FRAME_MSG_EX + 2:
                CtlBtnSetChecked(obj->ExpandButton(), int32_t(wparam));
                return 0;
            case FRAME_MSG_EX + 3:
                ASSERTMSG(wparam, "codedName");
                CtlTextBtnSetCodedText(name, reinterpret_cast<const char16_t*>(wparam));
                return 0;
        }
    }
    // Creation and child notifications reach the class's overrides through this shared procedure.
    return UiCtlInstanceProc<UiCtlGroupHeader>(hdr, wparam, lparam);
}
