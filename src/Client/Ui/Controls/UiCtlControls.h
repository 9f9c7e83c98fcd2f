// The game's small controls: the engine controls with the game's art and
// colours (panel border, labels, separators, bullets, mode icons, links,
// tabs, sliders, edits, lists and drop lists), the drop menu and its toggle,
// the web link, the hide-interface button with the hover fade, and the
// animated selection ring.
//
// Other names for the operations used here (the code keeps the right-hand ones):
//   EvtGetImeLanguage -> EvtOsGetImeLanguage
//   EvtGetImeState    -> EvtOsGetImeOpenState
//   UrlGetPage        -> UrlBuild
//   UrlEscape         -> UrlEncode
//   UrlEscapedSize    -> UrlEncodeSize
//   FrameGetMouseFrame -> FrameGetMouseFocus
#pragma once
#include <cstdint>
#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"

// ---- Art --------------------------------------------------------------------------------

enum : FileId {
    UI_CTL_ART_PANEL_OVERLAY     = 144524,
    UI_CTL_ART_PANEL_WIDE        = 156340,  // class flag 0x8
    UI_CTL_ART_PANEL_2           = 134696,
    UI_CTL_ART_PANEL_4           = 134697,
    UI_CTL_ART_PANEL_10          = 191395,
    UI_CTL_ART_PANEL             = 134698,
    UI_CTL_ART_BANNER            = 164469,  // 512 x 32
    UI_CTL_ART_SEPARATOR_DECO    = 294789,  // 32 x 16
    UI_CTL_ART_SEPARATOR_ALT     = 329728,  // 32 x 4
    UI_CTL_ART_SEPARATOR         = 143760,  // 32 x 4
    UI_CTL_ART_BULLETS           = 108147,  // 2 images of 13 x 13 from 32 x 16
    UI_CTL_ART_MODE_ICONS        = 386816,  // 4 images of 64 x 64 from 256 x 64
    UI_CTL_ART_EXPAND            = 193142,  // 4 images of 16 x 16 from 32 x 32
    UI_CTL_ART_GROUP_BOX         = 134720,
    UI_CTL_ART_TAB_CHECKED       = 134721,
    UI_CTL_ART_TAB               = 134722,
    UI_CTL_ART_SLIDER_TRACK      = 205451,  // 32 x 16
    UI_CTL_ART_SLIDER_TRACK_OFF  = 134729,
    UI_CTL_ART_SLIDER_THUMB      = 205452,  // 32 x 32
    UI_CTL_ART_SLIDER_THUMB_OFF  = 134730,
    UI_CTL_ART_EDIT_FOCUS        = 134717,  // 32 x 16
    UI_CTL_ART_EDIT              = 134716,
    UI_CTL_ART_IME_INDICATORS    = 8959,    // 24 images of 17 x 17 from 128 x 128
    UI_CTL_ART_AUTO_COMPLETE     = 142998,
    UI_CTL_ART_DROP_LIST_FRAME   = 134714,
    UI_CTL_ART_DROP_OPEN         = 134715,  // 128 x 32
    UI_CTL_ART_DROP              = 134713,
    UI_CTL_ART_DROP_OFF          = 300838,
    UI_CTL_ART_IME_CHECK         = 157942,  // 64 x 64
    UI_CTL_ART_SELECTION_RING    = 164397,
};

// The class-creation answer naming a base, and an insets answer.
inline int32_t UiCtlAnswerBase(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, FrameProc base) {
    *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = base;
    return FrameDefProc(hdr, wparam, lparam);
}
inline void UiCtlAnswerInsets(uintptr_t lparam, const FrameRect& insets) {
    if (lparam)
        *reinterpret_cast<FrameRect*>(lparam) = insets;
}

// Art A sliced in thirds (w x h): texture mode 7, flags 0.
void UiCtlAddArtThirds(FrameId id, const FrameRect& rect, FileId art, Coord2u dims, uint32_t layer, HGrModel* out);

// ---- Small game controls ---------------------------------------------------------------

enum : uint32_t {
    UI_CTL_PANEL_OVERLAY = 0x1,  // draws the overlay above the content, no border
    UI_CTL_PANEL_2       = 0x2,
    UI_CTL_PANEL_4       = 0x4,
    UI_CTL_PANEL_WIDE    = 0x8,
    UI_CTL_PANEL_10      = 0x10,
    UI_CTL_PANEL_TINTED  = 0x20,
};
constexpr uint32_t UI_MODE_ICONS = 4;
constexpr uint32_t UI_CTL_URL_ROWS = 26;

int32_t UiCtlPanelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlLabelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlBannerLabelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlSeparatorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDiagonalBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlTabPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlTabProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlGroupBoxProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImageFitProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The pure rules behind the classes above.
FileId    UiCtlPanelArt(uint32_t classFlags);  // layer 0 border; 0 with UI_CTL_PANEL_OVERLAY
FrameRect UiCtlPanelInsets(uint32_t classFlags);
// Separator insets and the measured extent across the line (pixel size p).
FrameRect UiCtlSeparatorInsets(uint32_t style, float p);
float     UiCtlSeparatorThickness(uint32_t style, float p);
// Whether (x, y) of a width x height diagonal button lies inside.
bool      UiCtlDiagonalContains(int32_t orientation, float offset, float x, float y, float width, float height);
// The rectangle an iw x ih image takes in a W x H frame under fit mode 1, 2 or 3.
FrameRect UiCtlImageFitRect(uint32_t mode, float W, float H, float iw, float ih);
uint32_t  UiCtlModeIconImage(uint32_t icon);     // image of the mode icon list
uint32_t  UiCtlModeIconTip(uint32_t icon);       // string id, 100298 for none
void      UiCtlModeIconSetIcon(FrameId frameId, uint32_t icon);
// Row -> {URL id, string id}; false past the table.
bool      UiCtlUrlRow(uint32_t row, uint32_t* urlId, uint32_t* stringId);
// Message 96 of a diagonal button: {orientation, offset}.
struct UiCtlDiagonalParams {
    int32_t orientation;
    float   offset;
};

// ---- Game edit box, list and drop list -------------------------------------------------

int32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlSelectableTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImePageBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImeNextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImePrevBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlImePageTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDropListFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Create record of the labelled edit.
struct UiCtlLabelEditCreate {
    uint32_t        editStyle;
    const char16_t* codedLabel;
};
FrameSize UiCtlLabelEditGetLabelSize(FrameSize* out, FrameId frameId);

// ---- Drop menu ---------------------------------------------------------------------------

// Create record of the drop menu: its button.
struct UiCtlDropMenuCreate {
    FrameProc proc;
    uintptr_t createParam;
};
// Record of the menu's messages 85 (an entry) and 86 (a disabled entry); the
// entry frame gets a pointer to its second word.
struct UiCtlDropMenuEntry {
    uintptr_t       userValue;  // reported when the entry is chosen
    FrameProc       proc;       // 0: UiCtlDropMenuEntryProc
    FrameProc       iconProc;   // 0: no icon
    uintptr_t       iconParam;
    const char16_t* label;      // coded, or null
};
int32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlToggleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Web link ----------------------------------------------------------------------------

enum : uint32_t {
    UI_CTL_LINK_URL        = 0,
    UI_CTL_LINK_QUEST      = 1,
    UI_CTL_LINK_GUILD      = 2,
    UI_CTL_LINK_MISSION    = 3,
    UI_CTL_LINK_SKILL      = 4,
    UI_CTL_LINK_PROFESSION = 5,
    UI_CTL_LINK_TYPES      = 6,
};
constexpr uint32_t UI_CTL_CHALLENGES = 1453;
int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The link's address (false when it has none); the wiki page name of a link
// kind (false when it does not fit); the tooltip shown for an address.
bool        UiCtlWebLinkGetUrl(FrameId frameId, char url[], unsigned chars);
bool        UiCtlWebLinkPageName(uint32_t type, uint32_t value, uint32_t missionMap, const char16_t* guildName,
                                 bool explorable, char out[], unsigned chars);
std::string UiCtlWebLinkTipText(const char url[]);

// ---- Hide-interface button, hover fade and selection ring -------------------------------

int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlFadeOnHoverProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

constexpr float UI_CTL_RING_THIN  = 0.051948052f;  // 4/77, style 0x1000
constexpr float UI_CTL_RING_THICK = 0.12987013f;   // 10/77
int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The running offset after `seconds` at `speed` ring lengths a second, in [0, 1).
float   UiCtlAnimSelectionAdvance(float offset, float speed, float seconds);
float   UiCtlAnimSelectionGetOffset(FrameId frameId);
// A ring of ten vertices between the rectangle and the rectangle inset by
// `inset`, at depth z; u runs 0 to 1 around it from the top-left corner, v
// from vOut at the outer edge to vIn at the inner one.
HGrGeoset UiCtlRingGeoset(const Rect& outer, float inset, float z, float vOut, float vIn);
// Runs a ring's texture by `offset` ring lengths (its texture transform 0).
void      UiCtlRingSetOffset(HGrModel model, float offset);

constexpr uint32_t IME_LANG_CHT = 2, IME_LANG_CHS = 3;
constexpr uint32_t UI_CTL_IME_IMAGES = 24;
// The IME indicator image for an input-method language and conversion state,
// -1 for none (no key focus, language 0 or 5, or a state the images lack).
int32_t UiCtlImeIndicatorImage(bool keyFocus, uint32_t language, uint32_t state);
bool    UiCtlAutoCompleteListIsFlipped(FrameId listFrame);
FrameRect UiCtlAutoCompleteListInsets(bool flipped);


// ---- Stat line and small one-purpose controls ------------------------------------------

// Stat line messages: 85 the coded name, 86 the coded value text, 87 a
// signed number shown as its magnitude (string 4, or 5 when negative).
constexpr uint32_t UI_CTL_STAT_MSG_NAME   = 85;
constexpr uint32_t UI_CTL_STAT_MSG_TEXT   = 86;
constexpr uint32_t UI_CTL_STAT_MSG_NUMBER = 87;
constexpr uint32_t UI_CTL_STAT_CHILD_NAME  = 0;
constexpr uint32_t UI_CTL_STAT_CHILD_VALUE = 1;
int32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The string and number a stat value of n shows.
void    UiCtlStatNumberText(int32_t n, uint32_t* string, uint32_t* number);
int32_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlTextStyle3Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Placement outline ---------------------------------------------------------------------

// Create record: the window's child code under the outline's parent and its
// window preference. The outline follows UI messages 0x10000179 (it goes),
// 0x1000017A (shown or hidden) and 0x10000143 (its preference changed).
struct UiCtlPlaceCreate {
    uint32_t windowCode;
    uint32_t windowPref;
};
int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
