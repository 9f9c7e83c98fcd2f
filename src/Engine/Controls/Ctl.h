// The engine's controls: frame classes whose chains end in CtlDefProc (or
// CtlDefDlgProc for dialogs) and then FrameBaseProc. Every operation on a
// control is a frame message of id FRAME_MSG_EX (85) or more, sent by the
// small sender named after it; the same id means different things on
// different classes, so a sender is meant for its own control except the
// generic ones, which serve id N on whichever class gets it.
//
// Controls run on the interactive thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Frame/Frame.h"

// ---- Control base -----------------------------------------------------------------

// Style bits of every control.
constexpr uint32_t CTL_STYLE_TAB_STOP = 0x1000;

int32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Focus walks: a visitor answers non-zero to end the walk with that value.
using CtlFocusVisitor = int32_t (*)(FrameId frameId, void* userData);
enum : uint32_t {
    CTL_FOCUS_BACKWARD  = 0x1,
    CTL_FOCUS_SKIP_SELF = 0x2,  // the start frame's own subtree is not searched
};
int32_t CtlFocusWalk(FrameId start, uint32_t flags, CtlFocusVisitor visitor, void* userData);
int32_t CtlFocusWalkSubtree(FrameId frameId, FrameId stopAt, uint32_t childRelation, uint32_t siblingRelation,
                            CtlFocusVisitor visitor, void* userData);
int32_t CtlFocusTakeIfTabStop(FrameId frameId, void* userData);
void    CtlDlgEnableChildren(FrameId frameId, uint32_t enabled);

// The generic senders (see the table of each control).
void    CtlBtnSetChecked(FrameId frameId, int32_t checked);
int32_t CtlBtnIsChecked(FrameId frameId);
int32_t CtlBtnIsPushed(FrameId frameId);
int32_t CtlTextGetColor(FrameId frameId);
void    CtlTextMlSetHighlightColor(FrameId frameId, uintptr_t value);
void    CtlTextMlEnableRefresh(FrameId frameId, uintptr_t value);
void    CtlFrameListResortItem(FrameId frameId, int32_t value);
void    FrameSendMsg87NoArg(FrameId frameId);
void    FrameSendMsg87(FrameId frameId, int32_t value);
void    FrameSendMsg90(FrameId frameId, uintptr_t value);
void    FrameSendMsg91(FrameId frameId, uintptr_t value);
void    FrameSendMsg93(FrameId frameId, int32_t value);
void    CtlFrameListSetSizeHandler(FrameId frameId, const void* handler);

// ---- Gestures (caller-owned records; nothing allocates) ----------------------------

struct CtlPoint {
    float x, y;
};
struct CtlTapTracker {
    uint32_t code;
    CtlPoint start, last;
    float    elapsed;
    uint32_t state;  // 0 idle, 1 pending, 2 decided
};
struct CtlSwipeTracker {
    uint32_t state;  // 0 idle, 1 pending, 2 swiping
    CtlPoint start, last;
    CtlPoint lastDelta;       // UI units
    CtlPoint lastDeltaUnits;  // swipe units, or UI units when unconfigured
};
struct CtlSwipeUnitConfig {
    float   threshold;  // swipe units
    float   screenMin;  // inches
    float   unitMin;    // inches
    float   screenMax;  // inches
    float   unitMax;    // inches
    int32_t configured;
};
static_assert(sizeof(CtlSwipeUnitConfig) == 24);
struct CtlStepAccum {
    float   accum;
    float   step;
    int32_t flags;  // bit 0: a reversal drops the remainder
};

void CtlSetTapThresholds(float holdTime, float dragDistance);
void CtlTapBegin(CtlTapTracker* tracker, uint32_t code, CtlPoint point);
bool CtlTapMove(CtlTapTracker* tracker, CtlPoint point);
bool CtlTapAdvance(CtlTapTracker* tracker, float seconds);
void CtlTapReset(CtlTapTracker* tracker);
void CtlSwipeBegin(CtlSwipeTracker* tracker, CtlPoint point);
bool CtlSwipeMove(CtlSwipeTracker* tracker, const CtlSwipeUnitConfig* config, CtlPoint point);
void CtlSwipeReset(CtlSwipeTracker* tracker);
void  CtlStepAccumInit(CtlStepAccum* accum, float step, int32_t flags);
float CtlStepAccumAdd(CtlStepAccum* accum, float delta);
// The swipe units of the input tuning profile (section "Swipe": Threshold,
// ScreenMin, UnitMin, ScreenMax, UnitMax). A missing file or key, or values
// that make no unit (negative, not finite, ScreenMax below ScreenMin), leave
// the configuration off and log one line; false then.
bool CtlSwipeUnitConfigRead(const char16_t profileFile[], CtlSwipeUnitConfig* config);

// ---- Text control ------------------------------------------------------------------

constexpr uint32_t CTLTEXT_STYLE_MODEL = 0x100000;

int32_t  CtlTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void     CtlTextGetCodedText(FrameId frameId, std::u16string* codedText);
void     CtlTextGetDecodedText(FrameId frameId, std::u16string* decodedText);
void     CtlTextSetModelColor(FrameId frameId, ColorArgb color);
void     CtlTextSetColor(FrameId frameId, ColorArgb color);
// The font flags (GR_FONT_*) the text is drawn with beside its style's.
void     CtlTextSetFontFlags(FrameId frameId, uint32_t flags);
void     CtlTextSetText(FrameId frameId, const char16_t codedText[]);
void     CtlTextSetUnencodedText(FrameId frameId, const char16_t text[]);
// The layout flags of a text control's style word.
uint32_t CtlTextLayoutFlags(uint32_t style);

// ---- Button ------------------------------------------------------------------------

enum : uint32_t {
    CTL_BTN_STYLE_ESCAPE       = 0x2000,
    CTL_BTN_STYLE_ENTER        = 0x4000,
    CTL_BTN_STYLE_CHECK        = 0x10000,
    CTL_BTN_STYLE_CLICK_PRESS  = 0x20000,
    CTL_BTN_STYLE_PUSH_LOOK    = 0x40000,
    CTL_BTN_STYLE_RADIO        = 0x80000,
    CTL_BTN_STYLE_GROUP        = 0x100000,
    CTL_BTN_STYLE_WIDTH_3      = 0x200000,
    CTL_BTN_STYLE_WIDTH_4_5    = 0x400000,
    CTL_BTN_STYLE_WIDTH_6      = 0x600000,
    CTL_BTN_STYLE_ENTER_PLAIN  = 0x800000,
};
enum : uint32_t {
    CTL_BTN_NOTIFY_CLICK     = 7,
    CTL_BTN_NOTIFY_CHECKED   = 8,
    CTL_BTN_NOTIFY_UNCHECKED = 9,
};
// Message 95 asks the button itself; subclasses answer, a plain button gets zeros.
struct CtlBtnLayoutParams {
    float   boxHeight, boxWidth, textGap;
    int32_t imageMode;  // 1 stretch, 2 cover, 3 contain, else the natural size
    float   insetLeft, insetBottom, insetRight, insetTop;
};
// Default background colours.
constexpr ColorArgb CTL_BTN_COLOR_ON    = 0xFF8080FF;  // checked or pushed
constexpr ColorArgb CTL_BTN_COLOR_HOVER = 0xFF808080;
constexpr ColorArgb CTL_BTN_COLOR_IDLE  = 0xFF404040;

int32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    CtlBtnClick(FrameId frameId);
void    CtlBtnSetText(FrameId frameId, const char16_t codedText[]);
void    CtlBtnSetUnencodedText(FrameId frameId, const char16_t text[]);
void    CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t index);
// Null stops flashing.
void    CtlBtnFlash(FrameId frameId, const float* seconds);
// The frame key of a text's mnemonic (the character after its first "_",
// upper-cased, when a letter or digit), 0 when none.
uint32_t CtlBtnMnemonicKey(const char16_t text[]);

// ---- Image-list and image controls --------------------------------------------------

struct CtlImageListImage {
    HFrameImageList imageList;
    int32_t         index;
};
// Create data of CtlImgProc and the record of message 87.
struct CtlImgImage {
    HGrMaterial material;
    FramePoint  textureSize;
    FramePoint  texturePos;
    FramePoint  size;
};
struct CtlImgTextureTransform {
    uint32_t slot;
    float    rows[3][4];
};
enum : uint32_t {
    CTL_IMG_STYLE_COVER        = 0x2000,
    CTL_IMG_STYLE_COVER_CORNER = 0x4000,
    CTL_IMG_STYLE_CONTAIN      = 0x8000,
};

int32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The caller closes the list handle it gets (0 when none).
void    CtlImageListGetImage(FrameId frameId, CtlImageListImage* image);
int32_t CtlImageListGetIndex(FrameId frameId);
void    CtlImageListSetIndex(FrameId frameId, int32_t index);
void    CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, int32_t index);

int32_t    CtlImgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void       CtlImgSetImage(FrameId frameId, HGrMaterial material, FramePoint size, FramePoint textureSize,
                          FramePoint texturePos);
void       CtlImgSetTextureTransforms(FrameId frameId, uint32_t count, const CtlImgTextureTransform records[]);
FramePoint CtlImgTextureToFrame(FrameId frameId, FramePoint uv);
FramePoint CtlImgFrameToTexture(FrameId frameId, FramePoint point);
// The whole picture's place in the frame after the last content build.
FrameRect  CtlImgGetDrawnRect(FrameId frameId);

// ---- Text button ----------------------------------------------------------------------

enum : uint32_t {
    CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS = 0x2000,
    CTL_TEXT_BTN_STYLE_TINTED         = 0x4000,
};
constexpr ColorArgb CTL_TEXT_BTN_COLOR     = 0xFF64BEEB;
constexpr ColorArgb CTL_TEXT_BTN_HIGHLIGHT = 0xFF78D2FF;

int32_t  CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void     CtlTextBtnGetText(FrameId frameId, char16_t buffer[], uint32_t maxChars);
uint32_t CtlTextBtnGetTextLength(FrameId frameId);
void     CtlTextBtnSetStyle(FrameId frameId, uint32_t textFlags);
void     CtlTextBtnSetCodedText(FrameId frameId, const char16_t codedText[]);
void     CtlTextBtnSetText(FrameId frameId, const char16_t text[], uint32_t maxChars);

// ---- Scroll bar ----------------------------------------------------------------------
//
// Notifications: 7 line forward, 8 line back, 9 page forward, 10 page back,
// 11 a new position (the value). The owner sets the position itself (93).

enum : uint32_t {
    CTL_SCROLL_STYLE_HORIZONTAL  = 0x2000,
    CTL_SCROLL_STYLE_REVERSED    = 0x4000,
    CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000,
};
// Record of messages 89 and 94, inclusive.
struct CtlScrollRange {
    int32_t min, max;
};
// Answer of message 85, asked of the bar itself (zeros when unanswered).
struct CtlScrollSizes {
    float thickness, arrowLength;
};

int32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
bool    CtlScrollIsNeeded(FrameId frameId);
void    CtlScrollGetRange(CtlScrollRange* range, FrameId frameId);
void    CtlScrollSetPageSize(FrameId frameId, int32_t size);
void    CtlScrollSetRange(FrameId frameId, int32_t min, int32_t max);
void    CtlScrollSmoothBy(FrameId frameId, int32_t delta);
// Makes [first, term) visible through notification 11 when needed.
void    CtlScrollMakeVisible(FrameId frameId, int32_t first, int32_t term);

// ---- Scroll view -----------------------------------------------------------------------

enum : uint32_t {
    CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000,
    CTL_VIEW_STYLE_SCROLL_ON_LEFT   = 0x10000,
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT  = 0x20000,
    CTL_VIEW_STYLE_SCROLL_ON_TOP    = 0x40000,
};
// Create data of the view, the page and the header.
struct CtlViewPageParams {
    uint32_t  style;
    FrameProc proc;
    uintptr_t createData;
};
// A bar's state; zeros when the bar does not exist.
struct CtlViewScrollData {
    int32_t pageSize, rangeMin, rangeMax, position;
};
// Notification 0x7FFFFFFF (the page's size changed) points at this.
struct CtlViewPageSizeChange {
    FrameSize         oldPage;
    CtlViewScrollData oldHorizontal, oldVertical;
    FrameSize         newPage;
    CtlViewScrollData newHorizontal, newVertical;
};

int32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
FrameId CtlViewGetHeaderFrame(FrameId view);
void    CtlViewGetHorizontalScrollData(FrameId view, CtlViewScrollData* data);
FrameId CtlViewGetPageFrame(FrameId view);
void    CtlViewGetVerticalScrollData(FrameId view, CtlViewScrollData* data);
void    CtlViewShowScrollBars(FrameId view, int32_t show);
// A rectangle in page coordinates.
void    CtlViewEnsureVisible(FrameId view, const FrameRect* rect);
void    CtlViewSetHeader(FrameId view, uint32_t style, FrameProc proc, uintptr_t createData);
void    CtlViewSetHorizontalScrollPos(FrameId view, int32_t position);
void    CtlViewSetScrollStep(FrameId view, int32_t step);
void    CtlViewSetPage(FrameId view, uint32_t style, FrameProc proc, uintptr_t createData);
void    CtlViewSetVerticalScrollPos(FrameId view, int32_t position);
void    CtlViewShowHeader(FrameId view, int32_t show);
// The swipe units of every scroll view; marked set.
void    CtlViewSetSwipeUnitConfig(const CtlSwipeUnitConfig* config);

// ---- Frame list ----------------------------------------------------------------------
//
// Items are child frames known by their child codes, in the child order.
// Notification 7 to the parent: an item's notification (value: a pointer to
// CtlFrameListItemNotify); the selection layer adds 8 (cleared, old code)
// and 9 (selected, new code). Items of the selection layer take 85
// (deselected) and 86 (selected).

// items: the shown items in order (all with style 0x2000), for the call only;
// record: the FrameMsgRectApply of a placing or the FrameMsgMeasure of a measure.
using CtlFrameListItemsHandler = void (*)(const std::vector<FrameId>* items, uintptr_t record);
// Non-zero when a belongs after b.
using CtlFrameListSortHandler = int32_t (*)(FrameId a, FrameId b);

struct CtlFrameListAddParams {
    uint32_t  style, code;
    FrameProc proc;
    uintptr_t createData;
};
// relation 0 after the sibling, 1 before it, 2 the first, 3 the last.
struct CtlFrameListAdjacentParams {
    uint32_t  relation, siblingCode;
    FrameId*  outFrame;
    uint32_t* outCode;
};
// relation 0 just after the sibling, 1 just before it, 2 to the front, 3 to the end.
struct CtlFrameListMoveParams {
    uint32_t code, relation, siblingCode;
};
// An item of another list (made with the item style) to move in under a code.
struct CtlFrameListTakeParams {
    FrameId  item;
    uint32_t code;
};
struct CtlFrameListItemNotify {
    FrameId   itemFrame;
    uint32_t  itemCode;
    uint32_t  notifyId;
    uintptr_t value, extra;
};

int32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
FrameId CtlFrameListAddItem(FrameId list, uint32_t style, uint32_t code, FrameProc proc, uintptr_t createData);
// Moves an item of another list, with its frames, into the list under the
// code, placed as an added item is (message 104); false when the frame
// cannot move there (FrameSetParent).
bool    CtlFrameListTakeItem(FrameId list, FrameId item, uint32_t code);
void    CtlFrameListClear(FrameId list);
void    CtlFrameListRemoveItem(FrameId list, uint32_t code);
void    CtlFrameListGetAdjacentItem(FrameId list, uint32_t relation, uint32_t siblingCode, FrameId* outFrame,
                                    uint32_t* outCode);
void    CtlFrameListGetAdjacentShownItem(FrameId list, uint32_t relation, uint32_t siblingCode, FrameId* outFrame,
                                         uint32_t* outCode);
FrameId CtlFrameListGetItemFrameId(FrameId list, uint32_t code);
// In root coordinates.
void    CtlFrameListGetItemRect(FrameId list, uint32_t code, FrameRect* rect);
bool    CtlFrameListIsEmpty(FrameId list);
bool    CtlFrameListIsItemShown(FrameId list, uint32_t code);
void    CtlFrameListMoveItem(FrameId list, uint32_t code, uint32_t relation, uint32_t siblingCode);
void    CtlFrameListSort(FrameId list);
void    CtlFrameListSetLayoutHandler(FrameId list, CtlFrameListItemsHandler handler);
void    CtlFrameListSetSortHandler(FrameId list, CtlFrameListSortHandler handler);
void    CtlFrameListShowItem(FrameId list, uint32_t code, uint32_t show);
void    CtlFrameListClearSelection(FrameId list);
bool    CtlFrameListGetSelection(FrameId list, uint32_t* selectedCode);
void    CtlFrameListSelectItem(FrameId list, uint32_t code);

// ---- Selectable text ---------------------------------------------------------------------
//
// Notifications: 7 stopped being selectable or enabled while selected, 8 asks
// to be selected, 9 activated (value: the mouse record), 10 its decoded text
// came (value: the request code). Hooks 95 (text), 96 (number) and 97
// (highlight, with the draw record) draw it.

enum : uint32_t {
    CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE = 0x2000,
    CTL_TEXT_SELECTABLE_STYLE_ONE_LINE            = 0x4000,
    CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT        = 0x8000,
};
struct CtlTextSelectableNumber {
    int32_t number;  // -1: no column
    float   width;
};

int32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
bool    CtlTextSelectableIsSelectable(FrameId frameId);
bool    CtlTextSelectableIsSelected(FrameId frameId);
void    CtlTextSelectableGetText(FrameId frameId, std::u16string* text);
void    CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float width);
void    CtlTextSelectableSetSelectable(FrameId frameId, bool selectable);
void    CtlTextSelectableSetText(FrameId frameId, const char16_t codedText[]);
void    CtlTextSelectableSetUnencodedText(FrameId frameId, const char16_t text[]);
// A frame list's sort handler: whether a's text comes after b's in natural order.
int32_t CtlTextSelectableSortHandler(FrameId a, FrameId b);
// 1 when str1 comes after str2, -1 before, 0 equal. Digit runs compare by
// value (0x hexadecimal, a leading 0 octal, saturating at 32 bits), but
// only once the characters after them are equal: "a10b" comes before "a9c".
int32_t CtlTextNaturalCompare(const char16_t str1[], const char16_t str2[]);

// ---- List control --------------------------------------------------------------------
//
// A grid of rows of cells (coded text, images of the list's image list, a
// block of caller data, a value, a colour), scrolled by whole rows with a
// scroll bar child (code 0). Notifications to the parent: 7 double click
// (CtlListClickNotify), 8 a row carrying data or a value is about to be freed
// (the row), 9 a press (CtlListPressNotify), 10 and 12 owner draw and measure,
// 11 and 17 a row released under button 0 and 2 (CtlListRowNotify), 13 to 16
// drag and drop over a cell and 19, 20 the mouse entered and left a cell
// (CtlListCellNotify), 18 the selection changed (the new one).

enum : uint32_t {
    CTL_LIST_STYLE_HEADER         = 0x2000,
    CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000,
    CTL_LIST_STYLE_NO_SELECT      = 0x8000,
    CTL_LIST_STYLE_ORIGIN_BOTTOM  = 0x10000,
    CTL_LIST_STYLE_OWNER_DRAW     = 0x20000,
    CTL_LIST_STYLE_SCROLL_ALWAYS  = 0x40000,
};
constexpr uint32_t CTL_LIST_INDEX_HEADER = 0;
constexpr uint32_t CTL_LIST_INDEX_NULL   = 0xFFFFFFFFu;

// The cell record of messages 85 (one per column), 89, 91 and 100. Message 91
// writes through data, images and text (of textCapacity characters).
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA   = 0x1,
        FIELD_STYLE  = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX  = 0x8,
        FIELD_VALUE  = 0x10,
        FIELD_TEXT   = 0x20,
        FIELD_COLOR  = 0x40,
    };
    enum : uint32_t {
        STYLE_UNSELECTABLE = 0x1,  // the row cannot be selected; its text is drawn with message 105
        STYLE_TEXT_FLAG_16 = 0x2,  // laid out with text-layout flag 16
    };
    uint32_t        fieldMask;
    uint32_t        dataBytes;
    const void*     data;
    uint32_t        style;
    uint32_t        imageCount;
    const uint32_t* images;
    uint32_t        row;
    uint32_t        column;
    uint32_t        value;
    uint32_t        textCapacity;
    const char16_t* text;
    ColorArgb       color;
    uint32_t        styleFlags;
};
// The create record; null gives one column.
struct CtlListCreate {
    uint32_t           columns;
    const float*       widths;       // fractions of all columns but the last
    const CtlListItem* headerItems;  // one per column, under CTL_LIST_STYLE_HEADER
};
// Message 93, asked of the list itself: zeros when unanswered.
struct CtlListMetrics {
    FrameProc scrollProc;
    float     leftBorder, topBorder, rightBorder, bottomBorder;
    float     rowSpacing, columnSpacing;
};
struct CtlListClickNotify {
    uint32_t   row, column;
    FramePoint inParent;
};
struct CtlListPressNotify {
    uint32_t   row, column, value;
    FramePoint inParent, inCell;
    float      cellWidth, cellHeight;
    uint32_t   buttons, modifiers;
};
struct CtlListRowNotify {
    uint32_t   row;
    FramePoint inParent;
};
struct CtlListCellNotify {
    uint32_t   row, column, value;
    FramePoint inParent, inCell;
};
struct CtlListDrawNotify {
    uint32_t               row, column;
    FrameRect              rect;
    FramePoint             position;
    std::vector<HGrModel>* models;
};
struct CtlListMeasureNotify {
    uint32_t   row, column;
    float      maxWidth, maxHeight;
    FrameSize* size;
};

int32_t  CtlListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void     CtlListInsertRow(FrameId list, const CtlListItem items[]);
void     CtlListClear(FrameId list);
void     CtlListRemoveRow(FrameId list, uint32_t row);
void     CtlListInvalidate(FrameId list, uint32_t row, uint32_t column);
uint32_t CtlListFindRow(FrameId list, const CtlListItem* item);
// {row, column} under a point of the list, CTL_LIST_INDEX_NULL both when none.
void     CtlListHitTest(FrameId list, FramePoint point, uint32_t* row, uint32_t* column);
void     CtlListGetItem(FrameId list, CtlListItem* item);
uint32_t CtlListGetRowCount(FrameId list);
uint32_t CtlListGetTopRow(FrameId list);
uint32_t CtlListGetSelection(FrameId list);
void     CtlListMoveRow(FrameId list, uint32_t srcIndex, uint32_t dstIndex);
void     CtlListSetImageList(FrameId list, HFrameImageList imageList);
void     CtlListSetItem(FrameId list, const CtlListItem* item);
void     CtlListSetTopRow(FrameId list, uint32_t row);
void     CtlListSelect(FrameId list, uint32_t row);

// ---- Drop list -----------------------------------------------------------------------
//
// Notifications: 7 the player changed the selection (the index), 8 the list
// closed, 9 the player opened it. Child 0 is the open list.

constexpr uint32_t CTL_LIST = 0;  // the open list's child code

// Non-zero when item A goes before item B.
using CtlDropListSortFunc = int32_t (*)(const char16_t textA[], uint32_t dataA, const char16_t textB[],
                                        uint32_t dataB);
// Message 90, asked of the drop list itself: zeros when unanswered.
struct CtlDropListLook {
    FrameProc listProc;
    float     left, extra, below, above;
};

int32_t  CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The list class the drop list opens when message 90 names none.
int32_t  CtlDropListListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void     CtlDropListAddItem(FrameId frameId, const char16_t text[], uint32_t data);
void     CtlDropListAddUnselectableItem(FrameId frameId, const char16_t text[], uint32_t data);
void     CtlDropListClear(FrameId frameId);
void     CtlDropListClose(FrameId frameId);
uint32_t CtlDropListGetItemCount(FrameId frameId);
int32_t  CtlDropListGetSelection(FrameId frameId);
void     CtlDropListGetItemText(FrameId frameId, uint32_t index, char16_t buffer[], uint32_t maxChars);
uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index);
bool     CtlDropListIsOpen(FrameId frameId);
void     CtlDropListOpen(FrameId frameId);
void     CtlDropListSetListHeight(FrameId frameId, float height);
void     CtlDropListSetItemData(FrameId frameId, int32_t index, uint32_t data);
void     CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc sortFunc);

// ---- Slider ----------------------------------------------------------------------------
//
// Notifications: 7 the left button went down, 8 the value changed (the value),
// 9 the left button was released (the value).

constexpr uint32_t CTL_SLIDER_STYLE_VERTICAL = 0x2000;
struct CtlSliderRange {
    int32_t min, max;
};
// Message 88: a derived class answers first.
struct CtlSliderMetrics {
    float trackThickness, thumbHeight, thumbWidth;
};

int32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max);
void    CtlSliderSetValue(FrameId frameId, int32_t value);
int32_t CtlSliderGetValue(FrameId frameId);

// ---- Progress bar ----------------------------------------------------------------------
//
// Notification 7: an animation ended.

enum : uint32_t {
    CTL_PROGRESS_STYLE_PERCENT_TEXT   = 0x2000,
    CTL_PROGRESS_STYLE_COUNT_TEXT     = 0x4000,
    CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000,
};
// Message 93, the bar's drawing, sent by the bar to itself.
struct CtlProgressBarRecord {
    uint32_t        layers;
    FrameRect       rect;
    const char16_t* text;  // null when none
    uint32_t        curr, max;
};

int32_t  CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
uint32_t CtlProgressGetCurr(FrameId frameId);
uint32_t CtlProgressGetMax(FrameId frameId);
void     CtlProgressSetCurr(FrameId frameId, uint32_t curr);
void     CtlProgressSetMax(FrameId frameId, uint32_t max);
void     CtlProgressSetPercent(FrameId frameId, uint32_t percent);
void     CtlProgressSetCaption(FrameId frameId, const char16_t codedText[]);
void     CtlProgressSetIncrementsPerSecond(FrameId frameId, float rate);
bool     CtlProgressRectIsVertical(const FrameRect& rect);
// {x0, y0, x1, y1} becomes {y0, -x1, y1, -x0}.
void     CtlProgressRotateRect(FrameRect* rect);
// The quarter turn that takes a rotated rect's models back upright.
void     CtlProgressRotateModels(uint32_t count, const HGrModel models[]);

// ---- Page control ----------------------------------------------------------------------
//
// Pages are children of code c >= 0, their tab buttons of code ~c.
// Notifications: 7 the player selected a page (its code), 8 a page's own
// notification (a CtlPageNotify).

enum : uint32_t {
    CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000,
    CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000,
    CTL_PAGE_STYLE_FIT_PAGE_WIDTH  = 0x10000,
    CTL_PAGE_STYLE_MULTI_ROW       = 0x20000,
};
struct CtlPageItem {
    uintptr_t btnParam;  // the tab button's create parameter (its caption)
    uint32_t  style;
    int32_t   code;
    FrameProc proc;
    uintptr_t createParam;
};
// Message 93 (first parameter: whether the control counts as single-page).
struct CtlPageLook {
    FrameProc pageProc, btnProc;
    float     leftMargin, tabGap, pageGap, tabHeight, minTabWidth;
};
struct CtlPageNotify {
    int32_t   pageCode;
    uint32_t  notifyId;
    uintptr_t data;
};

int32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
FrameId CtlPageAddPage(FrameId frameId, const CtlPageItem* item);
FrameId CtlPageGetPageFrame(FrameId frameId, int32_t pageCode);
int32_t CtlPageGetPageCode(FrameId frameId, int32_t btnCode);
bool    CtlPageIsPageEnabled(FrameId frameId, int32_t pageCode);
void    CtlPageEnablePage(FrameId frameId, int32_t pageCode, bool enable);
int32_t CtlPageGetCurrentPage(FrameId frameId);
void    CtlPageSelectPage(FrameId frameId, int32_t pageCode);
// ---- Marked-up text ---------------------------------------------------------------------
//
// A coded text decoded into text with tags ("<b>", "<c=@Quest>", "<a=7>",
// "<img fileId=...>", ...) laid out with wrapping round floating images;
// anchors are clickable children. Notifications: 7 the anchors of a new text
// (style 0x4000; value: a CtlTextMlAnchorList*), 8 an anchor was clicked
// (value: its id; extra: the child's extra word), 9 a decoded text for the
// parent to change (value: a std::u16string*, with refresh enabled), 10 a
// decoded text was taken (value: the request code).

enum : uint32_t {
    CTL_TEXT_ML_STYLE_SNIPPETS         = 0x2000,
    CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT = 0x4000,
    CTL_TEXT_ML_STYLE_ANCHOR_ON_PRESS  = 0x8000,
};
struct CtlTextMlAnchor {
    int32_t         anchorId;
    const char16_t* text;
};
struct CtlTextMlAnchorList {
    const CtlTextMlAnchor* anchors;  // null when count is 0
    uint32_t               count;
};
// The record of CtlTextMlSetTextAndImages: image tags "img=N" name file N.
struct CtlTextMlTextAndImages {
    const char16_t*        codedText;
    uint32_t               imageCount;
    const char16_t* const* imageFilenames;
};

int32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    CtlTextMlRefresh(FrameId frameId);
// The visible text of the anchor (its pieces joined), up to capacity with the terminator.
void    CtlTextMlGetAnchorText(FrameId frameId, int32_t anchorId, char16_t buffer[], uint32_t capacity);
// The anchor's "text=" parameter.
void    CtlTextMlGetAnchorParamText(FrameId frameId, int32_t anchorId, char16_t buffer[], uint32_t capacity);
void    CtlTextMlGetDecodedText(FrameId frameId, std::u16string* decodedText);
void    CtlTextMlGetCodedText(FrameId frameId, std::u16string* codedText);
void    CtlTextMlSetAnchorColor(FrameId frameId, ColorArgb color);
void    CtlTextMlSetAnchorStyle(FrameId frameId, uint32_t style);
void    CtlTextMlSetTextColor(FrameId frameId, ColorArgb color);
void    CtlTextMlSetTextStyle(FrameId frameId, uint32_t flags);
void    CtlTextMlSetText(FrameId frameId, const char16_t codedText[]);
void    CtlTextMlSetTextAndImages(FrameId frameId, const CtlTextMlTextAndImages* record);
// The list bullet of every marked-up text (null: none).
void    CtlTextMlSetBulletArt(const char16_t fileName[], FramePoint artSize, FramePoint viewPos, FramePoint viewSize,
                              FramePoint offset);
// ---- Edit ----------------------------------------------------------------------------
//
// Notifications: 7 the text or composition changed, 8 focus gained, 9 lost,
// 10 Enter, 11 Escape, 12 Tab. A parent may destroy the edit in any of them.

enum : uint32_t {
    CTL_EDIT_STYLE_ALPHA          = 0x2000,
    CTL_EDIT_STYLE_LOWERCASE      = 0x4000,
    CTL_EDIT_STYLE_UPPERCASE      = 0x8000,
    CTL_EDIT_STYLE_CAPITALIZE     = 0xC000,
    CTL_EDIT_STYLE_NO_PASTE       = 0x10000,
    CTL_EDIT_STYLE_ENABLE_IME     = 0x20000,
    CTL_EDIT_STYLE_NO_SCROLL_BAR  = 0x40000,
    CTL_EDIT_STYLE_MULTILINE      = 0x80000,
    CTL_EDIT_STYLE_MULTIWORD      = 0x100000,
    CTL_EDIT_STYLE_NO_NEWLINE     = 0x200000,
    CTL_EDIT_STYLE_NO_WHITESPACE  = 0x400000,
    CTL_EDIT_STYLE_NUMERIC        = 0x800000,
    CTL_EDIT_STYLE_PASSWORD       = 0x1000000,
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000,
};
// A composition clause; attributes 0 input, 1 target converted, 2 converted,
// 3 target not converted, 4 input error, 5 fixed converted, 6 other.
struct CtlEditImeClause {
    uint32_t first, term, attribute;
};
static_assert(sizeof(CtlEditImeClause) == 12);
using CtlEditMark = uint32_t;
// Message 95, asked of the edit itself: the Caps Lock warning's text control.
struct CtlEditCapsWarning {
    uintptr_t createParam;
    FrameProc subclassProc;
};
// Message 96, asked of the edit itself, preset with the built procedures.
struct CtlEditProcs {
    FrameProc candidateProc, readingProc, scrollBarProc;
};

int32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void     CtlEditGetText(FrameId frameId, uint32_t maxChars, char16_t buffer[]);
uint32_t CtlEditGetTextLength(FrameId frameId);
void     CtlEditSetCharIndexList(FrameId frameId, uint32_t count, const CtlEditMark marks[]);
void     CtlEditSetMaxChars(FrameId frameId, uint32_t charCount);
void     CtlEditSetSelection(FrameId frameId, uint32_t cursorIndex, uint32_t selectionTermIndex);
void     CtlEditSetText(FrameId frameId, const char16_t text[]);
void     CtlEditEnableOnScreenKeyboard(bool enable);

// ---- IME candidate and reading windows -----------------------------------------------

int32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Auto-complete edit ----------------------------------------------------------------

constexpr uint32_t CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL = 0x4000000;
// Message 98, asked of the edit itself, preset with the defaults.
struct CtlEditAutoCompleteLook {
    FrameProc entryProc, listProc;
    float     leftOffset, widthChange, aboveOffset, belowOffset, maxHeight;
};

int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Message 97: the candidates, one after another with their terminators.
void    CtlEditAutoCompleteSetCandidates(FrameId frameId, const std::vector<char16_t>* texts);
