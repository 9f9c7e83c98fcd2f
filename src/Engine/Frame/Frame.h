// The frame system's public interface: every element of the user interface is
// a frame, addressed by a FrameId, whose behaviour is a chain of class procs.
// Messages travel three ways: sent to one frame's most derived dispatchable
// class, raised as a notification to the frame and then its parent, or
// broadcast to every frame that subscribed to the id. Frames live in one tree
// under a root, with child codes, names, layers, popups and overlays.
//
// Everything here runs on the interactive thread; nothing is locked. A bad
// argument is the caller's error and ends in an assertion; a stale id is
// accepted quietly only by FrameDestroy, FrameDefProc, FrameIsValid and
// FrameSetShown.
//
// Other names for the operations declared here and in the frame modules still
// to come (the controls' documents spell several of them differently; the
// code keeps the names on the right):
//   FrameSetDepthOrder         -> FrameSetChildOrder (moves within the child
//                                 order; the layer-sorted depth order stays)
//   FrameAddAnchorRule         -> FrameAddLayoutItem
//   FrameDefineForm            -> FrameApplyFormControls
//   FrameContentAddOutline     -> FrameContentAddPattern
//   FrameContentAddTextMsg     -> FrameContentAddTextEx
//   FramePixelSnapPoint        -> FrameSnapPoint
//   FrameScreenFraction        -> FrameNormalizeToScreen
//   FrameSetCursorImage        -> FrameLoadSystemCursor
//   FrameSetGamepadCursorArt   -> FrameSetGamepadCursor
//   FrameSetGamepadEnabled     -> FrameEnableGamepad
//   FrameSetSelfOpacity        -> FrameSetOpacityByMsg
//   FrameStopTouchMouse        -> FrameTouchEndMouse
//   FrameTextStyleFindByName   -> FrameTextStyleFind
//   FrameGetMouseFrame         -> FrameGetMouseFocus
//   FrameIsEnabledInTree       -> FrameIsInputEnabled
//   FrameGetActiveGamepad      -> FrameGetGamepadIndex
//   FrameImageListSetParam     -> FrameImageListSetParams
//   FrameImageListOverlay      -> FrameImageListCopy
//   FrameGetSecondTitle        -> FrameGetHotkey
//   FrameSetUiScale            -> FrameSetDisplayScaleStep
//   FrameGetUiScale            -> FrameRefreshDisplayScaleStep
//   FrameIsUiScaleAutomatic    -> FrameIsDisplayScaleAuto
//   FrameSetDpiScaling         -> FrameSetDpiMode
//   FrameIsKeyDown             -> FrameBeginMouseLook (it tests no key)
// FrameSetTouchUi belongs to the touch module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

// The index of a frame in the frame id table. 0 names no frame; where a parent
// or source is expected, 0 stands for the root, whose own id is 1. The id of a
// destroyed frame is reused, but never within the tick in which it died.
using FrameId = uint32_t;

// ---- Messages -----------------------------------------------------------------

// The header of every message, built on the sender's stack for one call.
struct FrameMsgHdr {
    FrameId    frameId;   // the receiver (0 in the class-registry messages 4, 5, 6)
    uint32_t   msgId;
    uintptr_t* param;     // the receiving class's instance slot
    uint32_t   style;     // the frame's style word at the time of the call
    uint32_t   flags;     // the receiving class's flags
    uint32_t   reserved;  // the receiving class's index in the chain
};

using FrameProc = int32_t (*)(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Bit 31 of a class's flags, owned by the frame system: only classes that have
// been created and not yet destroyed receive sent and broadcast messages.
constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000u;

// wparam of FRAME_MSG_NOTIFY and FRAME_MSG_CHILD_NOTIFY. The two values may
// carry pointers (the close veto word), so they are pointer-sized.
struct FrameNotifyRecord {
    FrameId   childId;
    uint32_t  childCode;
    uint32_t  notifyId;
    uintptr_t wparam;
    uintptr_t lparam;
};

// wparam of FRAME_MSG_CLASS_CREATE. The class names its base through the three
// outputs and may change the frame's style before any part reads it.
struct FrameClassCreateParams {
    FrameId    parentId;     // the root's id 1 for a child of the root
    uint32_t*  style;
    uintptr_t  createParam;  // the create param this class will receive
    FrameProc* baseProc;     // preset null
    uint32_t*  baseFlags;    // preset 0
    uintptr_t* baseParam;    // preset to createParam
};

// wparam of the message FrameSendTextMsg sends.
struct FrameTextMsgRecord {
    const char16_t* text;
    int32_t         length;  // or -1 for a terminated text
    float           rect[4];
    uintptr_t       layoutFlags;
    uintptr_t       styleFlags;
    uintptr_t       extra;
    uintptr_t       data;
    uintptr_t       outModels;
};

// Frame messages below FRAME_MSG_EX are the frame system's own.
enum : uint32_t {
    FRAME_MSG_ADD_FILL                = 1,
    FRAME_MSG_POPUP_ACTIVE            = 2,
    FRAME_MSG_CHAR                    = 3,
    FRAME_MSG_CLASS_CREATE            = 4,
    FRAME_MSG_CLASS_INIT              = 5,
    FRAME_MSG_CLASS_TERM              = 6,
    FRAME_MSG_CLOSE_QUERY             = 7,
    FRAME_MSG_CONTENT_REBUILD         = 8,
    FRAME_MSG_CREATE                  = 9,
    FRAME_MSG_CREATED                 = 10,
    FRAME_MSG_DESTROY                 = 11,
    FRAME_MSG_ENABLE                  = 12,
    FRAME_MSG_GAMEPAD_CONNECT         = 13,
    FRAME_MSG_GAMEPAD_DISCONNECT      = 14,
    FRAME_MSG_GAMEPAD_ACTION          = 15,
    FRAME_MSG_GAMEPAD_AXIS            = 16,
    FRAME_MSG_GAMEPAD_BUTTON_DOWN     = 17,
    FRAME_MSG_GAMEPAD_BUTTON_UP       = 18,
    FRAME_MSG_GAMEPAD_ANCHOR          = 19,
    FRAME_MSG_GAMEPAD_DIRECTION       = 20,
    FRAME_MSG_GET_INSETS              = 21,
    FRAME_MSG_HIT_TEST                = 22,
    FRAME_MSG_HIT_TEST_CHILD          = 23,
    FRAME_MSG_IME_CANDIDATE_CHANGE    = 24,
    FRAME_MSG_IME_CANDIDATE_CLOSE     = 25,
    FRAME_MSG_IME_CANDIDATE_OPEN      = 26,
    FRAME_MSG_IME_STATE               = 27,
    FRAME_MSG_IME_READING_CLOSE       = 28,
    FRAME_MSG_IME_READING             = 29,
    FRAME_MSG_IME_SELECTION           = 30,
    FRAME_MSG_IME_COMPOSITION         = 31,
    FRAME_MSG_KEY_DOWN                = 32,
    FRAME_MSG_KEY_FOCUS               = 33,
    FRAME_MSG_KEY_UP                  = 34,
    FRAME_MSG_OPACITY                 = 35,
    FRAME_MSG_MOUSE_DOWN              = 36,
    FRAME_MSG_MOUSE_FOCUS             = 37,
    FRAME_MSG_DRAG_END                = 38,
    FRAME_MSG_DRAG_MOVE               = 39,
    FRAME_MSG_DROP                    = 40,
    FRAME_MSG_DRAG_ENTER              = 41,
    FRAME_MSG_DRAG_OVER               = 42,
    FRAME_MSG_NONCLIENT_STATE         = 43,
    FRAME_MSG_MOUSE_MOVE              = 44,
    FRAME_MSG_MOUSE_DELTA             = 45,
    FRAME_MSG_MOUSE_UP                = 46,
    FRAME_MSG_MOUSE_WHEEL             = 47,
    FRAME_MSG_MOUSE_SCROLL            = 48,
    FRAME_MSG_CHILD_NOTIFY            = 49,
    FRAME_MSG_NOTIFY                  = 50,
    FRAME_MSG_NONCLIENT_TOGGLE        = 51,
    FRAME_MSG_RECT_CHANGED            = 52,
    FRAME_MSG_RENDER_3D               = 53,
    FRAME_MSG_SHOW                    = 54,
    FRAME_MSG_RECT_APPLY              = 55,
    FRAME_MSG_MEASURE                 = 56,
    FRAME_MSG_TEXT_STYLE              = 57,
    FRAME_MSG_DECODED_TEXT            = 58,
    FRAME_MSG_TIMER                   = 59,
    FRAME_MSG_TOUCH_CANCEL            = 60,
    FRAME_MSG_TOUCH_DOWN              = 61,
    FRAME_MSG_TOUCH_MOVE              = 62,
    FRAME_MSG_TOUCH_UP                = 63,
    FRAME_MSG_MOVE_BEGIN              = 64,
    FRAME_MSG_MOVE_END                = 65,
    FRAME_MSG_RESIZE_BEGIN            = 66,
    FRAME_MSG_RESIZE_END              = 67,
    FRAME_MSG_RENDER_BEGIN            = 68,
    FRAME_MSG_UPDATE                  = 69,
    FRAME_MSG_INPUT_DEVICE            = 70,
    FRAME_MSG_GAMEPAD_CURSOR          = 71,
    FRAME_MSG_GAMEPAD_OVERRIDES       = 72,
    FRAME_MSG_GAMEPAD_MODIFIER        = 73,
    FRAME_MSG_IME_STATE_CHANGED       = 74,
    FRAME_MSG_KEY_MAP_CHANGED         = 75,
    FRAME_MSG_SCREEN_METRICS          = 76,
    FRAME_MSG_CURSOR                  = 77,
    FRAME_MSG_MOUSE_FOCUS_CHANGED     = 78,
    FRAME_MSG_POSTED                  = 79,
    FRAME_MSG_SIGNAL                  = 80,
    FRAME_MSG_PREPARE                 = 81,
    FRAME_MSG_RENDER_END              = 82,
    FRAME_MSG_SCREEN_SIZE             = 83,
    FRAME_MSG_TIP_QUERY               = 84,
    // From here up the ids are the applications' own.
    FRAME_MSG_EX                      = 85,
};

// Notifications (FrameNotifyRecord::notifyId) below FRAME_NOTIFY_EX are the
// frame system's own; the controls raise theirs with FrameNotifyParent.
enum : uint32_t {
    FRAME_NOTIFY_CLOSE      = 1,  // lparam: pointer to the 32-bit veto word
    FRAME_NOTIFY_CREATED    = 2,
    FRAME_NOTIFY_DESTROYING = 3,
    FRAME_NOTIFY_LAYOUT     = 4,
    FRAME_NOTIFY_MOUSE_DOWN = 5,
    FRAME_NOTIFY_TOUCH_DOWN = 6,
    FRAME_NOTIFY_EX         = 7,
};

// ---- State and style words ----------------------------------------------------

enum : uint32_t {
    FRAME_STATE_SCROLLED       = 0x1,
    FRAME_STATE_CLIPPED_OUT    = 0x2,
    FRAME_STATE_CREATED        = 0x4,
    FRAME_STATE_DESTROYING     = 0x8,
    FRAME_STATE_DISABLED       = 0x10,
    FRAME_STATE_KEY_FOCUS      = 0x20,
    FRAME_STATE_MOUSE_FOCUS    = 0x40,
    FRAME_STATE_DRAG_OVER      = 0x80,
    FRAME_STATE_INITIAL_100    = 0x100,  // part of the initial state, read by no one
    FRAME_STATE_HIDDEN         = 0x200,
    FRAME_STATE_OPACITY_BY_MSG = 0x400,
    FRAME_STATE_LAID_OUT       = 0x800,
    FRAME_STATE_NO_RENDER_3D   = 0x1000,
    FRAME_STATE_LAYOUT_DIRTY   = 0x2000,
    FRAME_STATE_UI_HIDEABLE    = 0x4000,
    FRAME_STATE_NC_MOVING      = 0x8000,
    FRAME_STATE_NC_SIZING      = 0x10000,
    FRAME_STATE_TRANSPARENT    = 0x20000,
    // A frame is visible when neither it nor an ancestor has one of these.
    FRAME_STATE_INVISIBLE_MASK = FRAME_STATE_CLIPPED_OUT | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT,
    FRAME_STATE_INITIAL        = FRAME_STATE_INITIAL_100 | FRAME_STATE_UI_HIDEABLE,
};

// The frame system reads no other style bits; bits from 0x800 up are the
// control classes' own, tested with FrameTestStyles.
enum : uint32_t {
    FRAME_STYLE_CREATE_HIDDEN   = 0x1,
    FRAME_STYLE_CREATE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL       = 0x8,
    FRAME_STYLE_MODAL           = 0x10,
    FRAME_STYLE_POPUP           = 0x20,
    FRAME_STYLE_CLIP            = 0x40,
    FRAME_STYLE_FILL_PARENT     = 0x80,
    FRAME_STYLE_PARENT_QUEUE    = 0x100,
    FRAME_STYLE_PARENT_UPDATE   = 0x200,
    FRAME_STYLE_OVERLAY         = 0x400,
};

// Child codes of the root's two special children.
constexpr uint32_t FRAME_CODE_TOOLTIP = 0xFFFFFFFFu;
constexpr uint32_t FRAME_CODE_DRAG    = 0xFFFFFFFEu;

// Relation codes of FrameGetRelative.
enum : uint32_t {
    FRAME_REL_FIRST_DEPTH = 0,
    FRAME_REL_FIRST_CHILD = 1,
    FRAME_REL_NEXT_DEPTH  = 2,
    FRAME_REL_LAST_CHILD  = 3,
    FRAME_REL_PREV_DEPTH  = 4,
    FRAME_REL_NEXT_CHILD  = 5,
    FRAME_REL_PREV_CHILD  = 6,
    FRAME_REL_LAST_DEPTH  = 7,
};

// Modes of FrameSetChildOrder.
enum : uint32_t {
    FRAME_ORDER_AFTER  = 0,  // after the sibling; with none, to the start
    FRAME_ORDER_BEFORE = 1,  // before the sibling; with none, to the end
};

// ---- Lifecycle, class chain and messages --------------------------------------

FrameId FrameCreate(FrameId parentId, uint32_t style, uint32_t code, FrameProc proc,
                    uintptr_t createParam, const char16_t name[]);
void    FrameDestroy(FrameId frameId);
void    FrameDestroyChildren(FrameId frameId);
void    FrameClose(FrameId frameId);
bool    FrameIsValid(FrameId frameId);

uint32_t FrameSubclass(FrameId frameId, FrameProc proc, uint32_t classFlags);
void     FrameReplaceSubclass(FrameId frameId, uint32_t classIndex, FrameProc proc, uint32_t classFlags);
void     FrameUnsubclass(FrameId frameId, uint32_t classIndex);
void     FrameSetSubclassFlags(FrameId frameId, FrameProc proc, uint32_t setMask, uint32_t clearMask);
bool     FrameHasClass(FrameId frameId, FrameProc proc);

int32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t FrameSendMsg(FrameId frameId, uint32_t msgId, uintptr_t wparam, uintptr_t lparam);
int32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t text[], int32_t length,
                         const float rect[4], uintptr_t layoutFlags, uintptr_t styleFlags,
                         uintptr_t extra, uintptr_t data, uintptr_t outModels);
void    FrameBroadcastMsg(uint32_t msgId, uintptr_t wparam, uintptr_t lparam);
void    FrameRegisterMsg(FrameId frameId, uint32_t msgId);
void    FrameUnregisterMsg(FrameId frameId, uint32_t msgId);
int32_t FrameNotifyParent(FrameId childId, uint32_t notifyId, uintptr_t wparam, uintptr_t lparam);

// The base of every control's chain: answers FRAME_MSG_ADD_FILL with a flat
// quad in the layer's colour and passes every other message on.
int32_t FrameBaseProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Tree, layers and popups --------------------------------------------------

FrameId  FrameGetParent(FrameId frameId);
FrameId  FrameGetChild(FrameId parentId, uint32_t code);
uint32_t FrameGetCode(FrameId frameId);
FrameId  FrameGetRelative(FrameId parentId, uint32_t relation, FrameId refChildId);
bool     FrameIsAncestor(FrameId ancestorId, FrameId frameId);
void     FrameSetLayer(FrameId frameId, int32_t layer);
void     FrameSetChildOrder(FrameId frameId, uint32_t mode, FrameId siblingId);
// Moves a frame with its subtree under another parent (0 = the root) with a
// new child code: it joins the end of the new parent's child order and its
// layer's place in the depth order, leaves the old parent's form line, takes
// an inherited text style and the opacity from its new ancestors, and is laid
// out again there in the next pass (message 52 when its place changed).
// Focus, held buttons and touches stay with a frame the move leaves visible
// and enabled, as a hide or a disable would decide. False, and nothing moved,
// for the root, a new parent that is the frame or below it, a frame or new
// parent being destroyed, and the tooltip and drag frames' places.
bool     FrameSetParent(FrameId frameId, FrameId parentId, uint32_t code);
void     FrameActivatePopup(FrameId frameId);

// ---- State, style and user value ----------------------------------------------

void     FrameEnable(FrameId frameId, uint32_t enable);
bool     FrameIsEnabled(FrameId frameId);
bool     FrameIsInputEnabled(FrameId frameId);
void     FrameShow(FrameId frameId, uint32_t show);
void     FrameSetShown(FrameId frameId, uint32_t show);
bool     FrameIsShown(FrameId frameId);
bool     FrameIsVisible(FrameId frameId);
bool     FrameIsDestroying(FrameId frameId);
bool     FrameHasKeyFocus(FrameId frameId);
bool     FrameHasMouseFocus(FrameId frameId);
void     FrameSetRender3d(FrameId frameId, uint32_t enable);
void     FrameSetOpacityByMsg(FrameId frameId, uint32_t enable);
void     FrameSetUiHideable(FrameId frameId, uint32_t hideable);
void     FrameShowHideableFrames(bool show);
bool     FrameAreHideableFramesShown();
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask);
uint32_t FrameGetUserValue(FrameId frameId);
void     FrameSetUserValue(FrameId frameId, uint32_t value);

// ---- Pixel snapping -----------------------------------------------------------

struct FramePoint {
    float x, y;
};

// A length rounded up to whole pixels, with a tolerance of 1/100 pixel.
float FrameSnapToPixel(float length);
// Each coordinate moved to the nearest whole pixel.
void FrameSnapPoint(FramePoint* out, FramePoint point);

// ---- Start-up, screen metrics and time ----------------------------------------

// Started once with the graphics device, on the interactive context, whose
// events drive the frame system from then on. Shutdown without start, or a
// second one, does nothing.
void FrameInit(HGrDevice device);
void FrameShutdown();

// Sets the screen metrics from a client size in pixels and a DPI scale;
// broadcasts FRAME_MSG_SCREEN_SIZE when the size in pixels changed.
void       FrameSetScreenSize(uint32_t width, uint32_t height, float scale);
float      FrameGetPixelSize();
FramePoint FrameNormalizeToScreen(FramePoint point);
void       FrameSetDpiMode(bool useDpi, uint32_t forcedDpi);
void       FrameSetDisplayScaleStep(uint32_t step);
void       FrameSetTextScaleStep(uint32_t step);
uint32_t   FrameRefreshDisplayScaleStep();
bool       FrameIsDisplayScaleAuto();

// wparam of FRAME_MSG_UPDATE: float[2] {smoothed, raw} seconds.
// wparam of FRAME_MSG_PREPARE: the render time (float, at most 1 s).
// wparam of FRAME_MSG_RENDER_BEGIN.
struct FrameMsgRenderBegin {
    float     smoothed;
    float     raw;
    uintptr_t param;
};
// wparam of FRAME_MSG_POSTED: a record posted to the interactive context.
struct FrameMsgPosted {
    uint32_t       code;
    uint32_t       source;
    uint32_t       bytes;
    const uint8_t* data;
};
// wparam of FRAME_MSG_IME_STATE_CHANGED: uint32_t[2] {old kind, new kind}.

// ---- Rectangles, positions and anchors -------------------------------------------
//
// UI space is y-up with its origin at the screen's lower left; a frame's
// local coordinates start at the lower left of its content rect.

struct FrameSize {
    float width, height;
};
struct FrameRect {
    float left, bottom, right, top;
};
struct FrameSize16 {
    int16_t width, height;
};

enum : uint32_t {
    FRAME_ANCHOR_FORM   = 0x1,
    FRAME_ANCHOR_LEFT   = 0x2,
    FRAME_ANCHOR_BOTTOM = 0x4,
    FRAME_ANCHOR_RIGHT  = 0x8,
    FRAME_ANCHOR_TOP    = 0x10,
    FRAME_ANCHOR_KEEP   = 0x20,  // kept by FrameMoveTopLeft, read by no placement
};

struct FramePosition {
    uint32_t anchorFlags;
    float    x0, y0, x1, y1;
};

// Message records: 21 (lparam), 56, 55, 52, 23 and 22 (wparam).
struct FrameMsgMeasure {
    float      availWidth, availHeight;
    FrameSize* result;  // zeroed by the sender
};
struct FrameMsgRectApply {
    float     contentWidth, contentHeight;
    FrameRect outer;  // relative to the content origin
};
struct FrameMsgRectChanged {
    float x, y, width, height;
    float parentWidth, parentHeight;
};
struct FrameMsgHitTest {
    float     x, y, width, height;
    uint32_t* result;
};

void       FrameGetPosition(FrameId frameId, FramePosition* position);
void       FrameSetPosition(FrameId frameId, const FramePosition* position);
void       FrameSetAnchoredRect(FrameId frameId, FramePoint position, FrameSize size, uint32_t anchorFlags);
void       FrameSetRect(FrameId frameId, FramePoint position, FrameSize size);
void       FrameMoveTo(FrameId frameId, FramePoint position);
void       FrameMoveTopLeft(FrameId frameId, FramePoint position);
void       FrameSetSize(FrameId frameId, FrameSize size);
void       FrameSetWidth(FrameId frameId, float width);
void       FrameSetHeight(FrameId frameId, float height);
void       FrameSetDefSize(FrameId frameId, FrameSize16 size);
FrameSize16 FrameGetDefSize(FrameId frameId);
void       FrameSetMaxSize(FrameId frameId, FrameSize16 size);
FrameSize16 FrameGetMaxSize(FrameId frameId);
// Rounded to whole units; kept 32-bit, so that long scroll views do not wrap.
void       FrameSetScrollOffset(FrameId frameId, FramePoint offset);
FramePoint FrameGetScrollOffset(FrameId frameId);
FrameSize  FrameMeasure(FrameId frameId, FrameSize available);
FrameSize  FrameGetPreferredSize(FrameId frameId);
FrameRect  FrameGetInsets(FrameId frameId);
void       FrameGetMetrics(FrameId frameId, FramePoint* offset, FrameSize* size, FrameSize* parentSize,
                           uint32_t* anchorFlags);
FrameRect  FrameGetOuterRect(FrameId frameId);
FrameRect  FrameGetContentRect(FrameId frameId);
FrameRect  FrameGetClipRect(FrameId frameId);
FrameSize  FrameGetRootSize();
FramePoint FrameGetTopLeftOffset(FrameId frameId);
FramePoint FrameMapPoint(FrameId srcFrameId, FramePoint point, FrameId dstFrameId);
FramePoint FrameMapFromNormalized(FrameId frameId, FramePoint point);
FramePoint FrameMapToNormalized(FrameId frameId, FramePoint point);

// ---- Layout pass and margins --------------------------------------------------

// Margin flags; the controls' layout builder uses the same values.
enum : uint32_t {
    FRAME_MARGIN_BOTTOM          = 0x1,
    FRAME_MARGIN_CENTER          = 0x2,
    FRAME_MARGIN_LEFT            = 0x4,
    FRAME_MARGIN_RIGHT           = 0x8,
    FRAME_MARGIN_TOP             = 0x10,
    FRAME_MARGIN_FILL_H          = 0x20,
    FRAME_MARGIN_FILL_V          = 0x40,
    FRAME_MARGIN_CONSUME_H       = 0x80,
    FRAME_MARGIN_CONSUME_V       = 0x100,
    FRAME_MARGIN_HORIZONTAL_MASK = 0x2e,
    FRAME_MARGIN_VERTICAL_MASK   = 0x53,
    FRAME_MARGIN_EDGE_FLAGS      = 0x1d,
};

struct FrameMarginsParams {
    enum : uint32_t {
        INPUT_WIDTH_FIXED    = 0x1,
        INPUT_WIDTH_MAX      = 0x2,
        INPUT_WIDTH_MIN      = 0x4,
        INPUT_HEIGHT_FIXED   = 0x8,
        INPUT_HEIGHT_MAX     = 0x10,
        INPUT_HEIGHT_MIN     = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 0x40,
    };
    uint32_t inputMask;
    float    width, height;
    float    resultX, resultY;
    float    resultWidth, resultHeight;
};

void FrameInvalidateLayout(FrameId frameId);
void FrameUpdateLayout(FrameId frameId);
void FramePlaceInMargins(FrameId frameId, uint32_t marginFlags, FrameRect* margins, FrameMarginsParams* params);
void FrameMeasureInMargins(FrameId frameId, uint32_t marginFlags, FrameRect* margins, FrameSize* occupiedDims,
                           FrameMarginsParams* params);
void FrameShrinkMargins(float amount, uint32_t marginFlags, FrameRect* margins);
void FrameShrinkMarginsMeasure(float amount, uint32_t marginFlags, FrameRect* margins, FrameSize* occupiedDims);

// ---- Timers and tooltips ------------------------------------------------------

// wparam of FRAME_MSG_TIMER.
struct FrameMsgTimer {
    uint32_t code;
    float    elapsed;  // at least the delay
};
// wparam of FRAME_MSG_TIP_QUERY: a subscriber that sets *veto keeps the
// tooltip from showing.
struct FrameMsgTipQuery {
    FrameId   owner;
    FrameProc proc;
    uintptr_t createParam;
    uint32_t* veto;
};

// One-shot: FRAME_MSG_TIMER comes in the first render tick whose raw time
// since the call reaches seconds.
void FrameSetTimer(FrameId frameId, uint32_t code, float seconds);
void FrameKillTimer(FrameId frameId, uint32_t code);
// createBytes bytes at createParam are copied and the copy handed to the
// tooltip frame; with 0 bytes createParam goes as it is.
void FrameSetTip(FrameId frameId, uint32_t style, FrameProc frameProc, uintptr_t createParam,
                 uint32_t createBytes);
// Anchor flags pick the owner's point (0x2 left, 0x4 right, 0x1 bottom,
// 0x8 top, else the middle); placement flags the tooltip's point on it.
void FrameSetTipPosition(FrameId frameId, uint32_t anchorFlags, uint32_t placementFlags, FramePoint offset);
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);

// ---- The event system's input state --------------------------------------------

// key < KEYS, button < BUTTONS: callers pass constants, anything else asserts.
bool FrameIsKeyHeld(uint32_t key);
bool FrameGetOsKeyState(uint32_t key);
bool FrameIsKeyToggled(uint32_t key);
bool FrameIsMouseButtonDown(uint32_t button);

// ---- Keyboard routing, focus and key bindings ---------------------------------

enum : uint32_t {
    FRAME_KEY_PRIORITY      = 0x01,
    FRAME_KEY_ALT           = 0x02,
    FRAME_KEY_ANY_MODIFIERS = 0x04,
    FRAME_KEY_CTRL          = 0x08,
    FRAME_KEY_REPEAT        = 0x10,
    FRAME_KEY_SHIFT         = 0x20,
    FRAME_KEY_SINGLE        = 0x40,
    // The code under which FrameCaptureKeys registers: consulted for every key.
    FRAME_KEY_ALL = 0xFFFFFFFEu,
};
// wparam of FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP (repeat: 1 real release, 0
// cancelled) and FRAME_MSG_CHAR (code: the character): uint32_t[3]
// {code, repeat, modifiers}.
// wparam of FRAME_MSG_IME_COMPOSITION.
struct FrameImeComposition {
    uint32_t        state[5];
    const char16_t* text;
    uint32_t        textLength;  // 16-bit units
    const uint8_t*  attributes;  // runs {start, end, attribute} of three 32-bit words, null when none
    uint32_t        attributeCount;
};
FrameId FrameGetKeyFocus();
int32_t FrameSetKeyFocus(FrameId frameId);
void    FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags);
void    FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags);
void    FrameUnregisterAllKeys(FrameId frameId);
void    FrameRegisterCharInput(FrameId frameId, uint32_t flags);
void    FrameUnregisterCharInput(FrameId frameId);
// Keys and typed characters reach the frame first (drop lists): a priority
// registration for every code and a character registration.
void    FrameCaptureKeys(FrameId frameId, uint32_t flags);
void    FrameReleaseKeys(FrameId frameId);
void    FrameSetKeyMap(uint32_t count, const uint32_t* table);
void    FrameGetKeyMap(uint32_t count, uint32_t* table);
bool    FrameEnumKeyBindings(uint32_t code, uint32_t* enumIndex, uint32_t* osKey);

// ---- Cursors and drag art ------------------------------------------------------

// System cursors: 0 the arrow, 2 to 5 the resize shapes (horizontal,
// vertical, the two diagonals). Hot spots in texels from the top-left.
constexpr uint32_t FRAME_CURSORS = 6;
void    FrameSetCursor(FrameId frameId, uint32_t cursor);
void    FrameSetCursorTexture(FrameId frameId, const char16_t fileName[], const uint32_t hotSpot[2]);
void    FrameClearCursor(FrameId frameId);
void    FrameLoadSystemCursor(uint32_t cursor, const char16_t fileName[], const uint32_t hotSpot[2]);
// Counted: two hides need two shows. Answers the shown state before the call.
bool    FrameShowCursor(bool show);
bool    FrameIsCursorShown();
// The frame that follows the mouse during a drag, its lower-left at the mouse
// less grabOffset; closed when the drag ends.
FrameId FrameDragFrameCreate(uint32_t style, FrameProc proc, uintptr_t createParam, FramePoint grabOffset);
void    FrameDragFrameDestroy();
FrameId FrameGetDragFrame();

// ---- Window frames: titles, hotkeys and non-client elements -------------------

// Element codes a frame's hit test (messages 23 and 22) answers beside 1, the
// client area: 2 close, 3 other non-client, 4 to 7 the corners from the top
// left clockwise, 8 to 11 the edges top, right, bottom, left, 12 the title bar,
// 13 the toggle. The texts are coded strings, decoded for display.
void            FrameSetTitle(FrameId frameId, const char16_t encodedTitle[]);
void            FrameSetHotkey(FrameId frameId, const char16_t encodedHotkey[]);
// The decoded texts; empty until decoded, or when the frame has none.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkey(FrameId frameId);

// ---- Mouse routing, hover and drag-and-drop -----------------------------------

// Mouse flags: a frame takes an input only when its flags hold what the input
// asks for. A new frame has FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER.
enum : uint32_t {
    FRAME_MOUSE_LEFT   = 0x01,
    FRAME_MOUSE_MIDDLE = 0x02,
    FRAME_MOUSE_RIGHT  = 0x04,
    FRAME_MOUSE_DROP   = 0x08,
    FRAME_MOUSE_HOVER  = 0x10,
    FRAME_MOUSE_WHEEL  = 0x20,
    FRAME_MOUSE_SCROLL = 0x40,
};
// wparam of FRAME_MSG_MOUSE_DOWN, _MOVE, _DELTA, _UP, _WHEEL and _SCROLL. x, y
// are in the frame's content coordinates (-1..1 across it for FRAME_STYLE_CLIP
// frames; the motion for _DELTA); the wheel's amount (120 a notch) is a float
// in the button word. flags bit 0: double click.
struct FrameMouseMsg {
    uint32_t button;
    uint32_t flags;
    float    x, y;
    uint32_t value;
    uint32_t buttonState;
    uint32_t modifiers;
};
// wparam of FRAME_MSG_DRAG_END to FRAME_MSG_DRAG_OVER (FRAME_MSG_DRAG_ENTER
// carries 0 or 1 instead). result: the drop result for the source; for the
// target a pointer to the int32_t through which it accepts.
struct FrameDragMsg {
    float       x, y;
    uint32_t    op;
    const void* data;
    uintptr_t   result;
    uint32_t    modifiers;
    uint32_t    doubleClick;
};
// wparam of FRAME_MSG_MOUSE_FOCUS_CHANGED.
struct FrameMouseFocusChange {
    FrameId focus, oldFocus;
};
void     FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetMouseFlags(FrameId frameId);
FrameId  FrameGetMouseFocus();
// dataSize 0 hands the pointer itself to the target; else the bytes are copied.
void     FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t op, const void* data,
                        uint32_t dataSize);
void     FrameDragCancel();
bool     FrameIsDragging();
FrameId  FrameGetDragSource();
FrameId  FrameGetDragTarget();
// Relative motion while the held button stays down (the 3D views).
void     FrameBeginMouseLook(uint32_t button);

// ---- Content layers, opacity and fades -------------------------------------------
//
// What a frame shows lives in ten layers of graphics models, drawn in number
// order. Models are added only while their layer is being rebuilt: from the
// frame's own FRAME_MSG_CONTENT_REBUILD (8) or FRAME_MSG_ADD_FILL (1).

constexpr uint32_t FRAME_CONTENT_LAYERS = 10;

// Fade flags of FrameFadeOpacity.
enum : uint32_t {
    FRAME_FADE_DESTROY     = 0x1,  // the frame is destroyed in the tick after the fade ends
    FRAME_FADE_FOCUS       = 0x2,  // the frame takes keyboard focus when it ends
    FRAME_FADE_FROM_SOURCE = 0x4,  // the opacity jumps to the source first
};

// wparam of FRAME_MSG_ADD_FILL.
struct FrameMsgAddFill {
    uint32_t  kind, subKind;  // passed through from FrameContentAddFill (0 from the frame system)
    FrameRect rect;           // content coordinates
    uint32_t  layer;
    HGrModel* outModel;  // null: the layer owns the model
};
// wparam of FRAME_MSG_CONTENT_REBUILD.
struct FrameMsgContentRebuild {
    uint32_t  layers;  // the mask being rebuilt
    float     width, height;
    FrameRect content;  // {0, 0, width, height}
    FrameRect outer;    // relative to the content origin
    uint32_t  clickElement, trackElement;
};
// wparam of FRAME_MSG_RENDER_3D.
struct FrameMsgRender3d {
    float elapsed;
    Rect  viewport;  // fractions of the screen, y up
};
// wparam of FRAME_MSG_OPACITY: a pointer to the effective opacity (float).

void  FrameContentAddModels(FrameId frameId, uint32_t count, const HGrModel models[], uint32_t layer);
void  FrameContentAddFill(FrameId frameId, uint32_t kind, uint32_t subKind, const FrameRect& rect, uint32_t layer,
                          HGrModel* outModel);
void  FrameContentClear(FrameId frameId);
void  FrameContentClearLayers(FrameId frameId, uint32_t layerMask);
void  FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void  FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags);

// ---- Content models and perspective -----------------------------------------------

// A list of same-sized images kept in texture pages (FrameImageList*).
DECLARE_HANDLE(HFrameImageList);

// Quads over rects in content coordinates. With outModel the caller gets a
// handle of its own to the model; the layer always keeps one.
void FrameContentAddImage(FrameId frameId, const FrameRect& rect, HFrameImageList imageList, uint32_t index,
                          uint32_t layer, HGrModel* outModel);
void FrameContentAddMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material, FramePoint uvSize,
                             FramePoint uvOrigin, uint32_t layer, HGrModel* outModel);
// artDims: powers of two, at least as wide as high. Texel rects count rows
// from the top of the art.
void FrameContentAddArt(FrameId frameId, const FrameRect& rect, const char16_t artFileName[], Coord2u artDims,
                        Coord2u texelPos, Coord2u texelSize, uint32_t texOp, uint32_t flags, uint32_t layer,
                        HGrModel* outModel);
// A 3 x 3 border whose corners keep the art's texel scale; cornerSizes in
// units {left, bottom, right, top}.
void FrameContentAddArtSliced(FrameId frameId, const FrameRect& rect, const FrameRect& cornerSizes,
                              const char16_t artFileName[], Coord2u artDims, uint32_t texOp, uint32_t flags,
                              uint32_t layer, HGrModel* outModel);
void FrameContentAddArtSlicedThirds(FrameId frameId, const FrameRect& rect, const char16_t artFileName[],
                                    Coord2u artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* outModel);
// The rect's outline, one unit wide, dashed by the 32 bits of the pattern
// (bit i: unit i of every 32 along an edge).
void FrameContentAddPattern(FrameId frameId, const FrameRect& rect, ColorArgb color, uint32_t pattern,
                            uint32_t layer, HGrModel* outModel);
// The projection (stack 0) for a 3D view over the frame's clip rect.
void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t perspectiveType);
void FrameFlushArtCache();

// ---- Image lists --------------------------------------------------------------------

HFrameImageList FrameImageListCreate(EGrFormat format, uint32_t texOp, uint32_t flags, Coord2u imgDims);
HFrameImageList FrameImageListCreateFromArt(EGrFormat format, uint32_t texOp, uint32_t flags, Coord2u imgDims,
                                            Coord2u artDims, const char16_t artFileName[], uint32_t imageCount);
void            FrameImageListDestroy(HFrameImageList imageList);
void            FrameImageListAddLayer(HFrameImageList imageList, EGrFormat format, uint32_t texOp, uint32_t flags);
uint32_t        FrameImageListAllocIndex(HFrameImageList imageList);
void            FrameImageListFreeIndex(HFrameImageList imageList, uint32_t index);
Coord2u         FrameImageListGetImageDims(HFrameImageList imageList);
// A material of the image's page (the caller closes it) and the image's
// texture coordinates, half a texel inside its edges.
HGrMaterial     FrameImageListGetImage(HFrameImageList imageList, uint32_t index, FramePoint* uvSize,
                                       FramePoint* uvPos);
HGrTexture      FrameImageListNewImage(HFrameImageList imageList, uint32_t index, FramePoint* uvSize,
                                       FramePoint* uvPos);
// Flags: 0x2 writes the second layer, 0x1 blends.
void FrameImageListBlt(HFrameImageList imageList, uint32_t index, HGrTexture source, Coord2u sourcePos,
                       uint32_t op, uint32_t flags);
void FrameImageListBltEx(HFrameImageList imageList, uint32_t index, Coord2u offset, HGrTexture source,
                         const ImgRect& sourceRect, uint32_t op, uint32_t flags);
void FrameImageListCopy(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList, uint32_t srcIndex,
                        uint32_t flags);
void FrameImageListSetParams(HFrameImageList imageList, uint32_t extraFlags, uint32_t sortOrder);

// ---- Drawing ------------------------------------------------------------------------

// The frame's place in the draw order (higher is in front).
uint32_t FrameGetDrawOrder(FrameId frameId);

// ---- Fonts, text styles and text layout -------------------------------------------
//
// A text style names a font index; the index is resolved through the font
// data registered per (font set, size step, font index) and the selectors
// (the language's font set, the display, text and screen steps) to a cached
// graphics font. Changing any selector drops every cached font.

constexpr uint32_t FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFFu;  // the frame's own style
constexpr uint32_t FRAME_TEXT_ALL           = 0xFFFFFFFFu;  // maxChars: up to the terminator

// A character range of a font file: first .. end - 1.
struct FrameFontRange {
    uint16_t first, end;
};

struct FrameFontInfo {
    HGrFont  font;            // a duplicate: the caller closes it
    float    height;          // UI units
    uint32_t flags;           // GR_FONT_* bits
    float    baselineOffset;  // UI units, whole pixels
};

struct FrameTextStyle {
    uint32_t        fontIndex;
    uint32_t        fontFlags;
    ColorArgb       color;
    const char16_t* name;  // or null
};

// Layout flags.
enum : uint32_t {
    FRAME_TEXT_CENTER_H    = 0x1,
    FRAME_TEXT_RIGHT       = 0x2,
    FRAME_TEXT_CENTER_V    = 0x4,
    FRAME_TEXT_BOTTOM      = 0x8,
    FRAME_TEXT_SINGLE_LINE = 0x10,
};

// One laid-out line: consumed counts the break characters skipped after it.
struct FrameTextLine {
    const char16_t* start;
    uint32_t        drawn;
    uint32_t        consumed;
    FrameRect       rect;
};

// Optional outputs of a layout; flags say which are wanted.
enum : uint32_t {
    FRAME_TEXT_PARAM_BOUNDS       = 0x1,
    FRAME_TEXT_PARAM_CHARS        = 0x2,
    FRAME_TEXT_PARAM_LINES        = 0x4,
    FRAME_TEXT_PARAM_CONTINUATION = 0x8,
};
struct FrameTextParams {
    uint32_t    flags;
    FrameRect*  bounds;
    uint32_t*   chars;         // characters consumed
    std::vector<FrameTextLine>* lineData;  // lines appended
    // Where the next text continues: x from the rect's left, y (<= 0) from its
    // top; updated by the call.
    FramePoint* continuation;
};

void          FrameFontRegister(uint32_t fontSet, uint32_t sizeStep, uint32_t fontIndex, uint32_t fontFlags,
                                Coord2u extents, uint32_t fileCount, const char16_t* const fileNames[],
                                const FrameFontRange ranges[], int32_t baselineOffset);
FrameFontInfo FrameFontGet(uint32_t fontIndex);
void          FrameFontReleaseAll();
float         FrameGetTextScale();
// Installs the language's font set (unless flag 0x1), recomputes the screen
// metrics, invalidates every layout and broadcasts FRAME_MSG_SCREEN_METRICS
// with wparam pointing to {font set, flag 0x2 as 0 or 1}.
void          FrameRefreshScreenMetrics(uint32_t fontSet, uint32_t flags);
struct FrameMsgScreenMetrics {
    uint32_t fontSet;
    uint32_t flag;
};

void           FrameTextStyleRegister(uint32_t style, uint32_t fontIndex, uint32_t fontFlags, ColorArgb color,
                                      const char16_t name[]);
FrameTextStyle FrameTextStyleGet(uint32_t style);
uint32_t       FrameTextStyleFind(const char16_t name[]);  // or FRAME_TEXT_STYLE_DEFAULT
float          FrameTextStyleGetHeight(uint32_t style);
float          FrameGetFontHeight(FrameId frameId);
void           FrameSetTextStyle(FrameId frameId, uint32_t style);
uint32_t       FrameGetTextStyle(FrameId frameId);

// style FRAME_TEXT_STYLE_DEFAULT is the frame's; a colour of alpha 0 is the
// style's. models may be null when params are given.
void      FrameLayoutText(FrameId frameId, const char16_t text[], uint32_t maxChars, const FrameRect& rect,
                          uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, ColorArgb color,
                          FrameTextParams* params, std::vector<HGrModel>* models);
// The size of the laid-out bounds, or {0, 0} when no line was made.
FrameSize FrameMeasureText(FrameId frameId, const char16_t text[], uint32_t maxChars, const FrameRect& rect,
                           uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, FrameTextParams* params);
// The layout, its models added to a layer being rebuilt; with outModels the
// caller gets handles of its own as well.
void FrameContentAddText(FrameId frameId, const char16_t text[], int32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, ColorArgb color,
                         FrameTextParams* params, std::vector<HGrModel>* outModels, uint32_t layer);
// A text record (FrameSendTextMsg's) laid out with the frame's style onto
// layer 6: layoutFlags, styleFlags the font flags, extra the colour, data a
// FrameTextParams* (or 0), outModels a std::vector<HGrModel>* (or 0).
void FrameContentAddTextEx(FrameId frameId, const FrameTextMsgRecord* record);

// wparam of FRAME_MSG_DECODED_TEXT.
struct FrameMsgDecodedText {
    uint32_t        requestCode;
    const char16_t* text;
};
// Decodes a coded text for the frame; the frame gets FRAME_MSG_DECODED_TEXT
// (perhaps before this returns). A pending request of the same frame and
// code is cancelled; destroying the frame cancels its requests.
void FrameRequestDecodedText(FrameId frameId, const char16_t codedText[], uint32_t requestCode);

// ---- Forms ---------------------------------------------------------------------------

enum : uint32_t {
    FRAME_FORM_SCALE_NONE    = 0,
    FRAME_FORM_SCALE_CONTAIN = 1,
};
// Anchor letters of a control line.
enum : uint32_t {
    FRAME_FORM_B = 0x1,
    FRAME_FORM_L = 0x2,
    FRAME_FORM_R = 0x4,
    FRAME_FORM_T = 0x8,
    FRAME_FORM_S = 0x10,
    FRAME_FORM_H = 0x20,
    FRAME_FORM_V = 0x40,
};
// One control of a form built by code.
struct FrameFormControl {
    uint32_t code;
    int32_t  x, y;
    uint32_t w, h;
    uint32_t anchors;
    uint32_t defWidth, defHeight;
};

// The form file by path, or an archive file id written as "#<id>" in hex.
void FrameLoadForms(const char16_t fileName[]);
void FrameApplyForm(FrameId frameId, const char16_t formName[]);
void FrameApplyFormControls(FrameId frameId, const char16_t formName[], FrameSize16 defSize, uint32_t controlCount,
                            const FrameFormControl controls[]);
// Forgets every form (tests; frames bound to forms must be gone).
void FrameFormsReset();

// ---- Layout items ------------------------------------------------------------------

enum : uint32_t {
    FRAME_ITEM_ABOVE        = 0x1,
    FRAME_ITEM_RIGHT_OF     = 0x2,
    FRAME_ITEM_LEFT_OF      = 0x4,
    FRAME_ITEM_BELOW        = 0x8,
    FRAME_ITEM_BAND         = 0x10,
    FRAME_ITEM_GAP          = 0x20,
    FRAME_ITEM_BOTTOM       = 0x40,
    FRAME_ITEM_CENTER       = 0x80,
    FRAME_ITEM_LEFT         = 0x100,
    FRAME_ITEM_RIGHT        = 0x200,
    FRAME_ITEM_TOP          = 0x400,
    FRAME_ITEM_CONTENT      = 0x800,
    FRAME_ITEM_FILL_W       = 0x10000,
    FRAME_ITEM_FILL_H       = 0x20000,
    FRAME_ITEM_NO_MEASURE_H = 0x40000,
    FRAME_ITEM_NO_MEASURE_W = 0x80000,
    FRAME_ITEM_SAME_CROSS   = 0x100000,
    FRAME_ITEM_MAX_CROSS    = 0x200000,
    FRAME_ITEM_MIN_CROSS    = 0x400000,
    FRAME_ITEM_MAX_SIZE     = 0x800000,
    FRAME_ITEM_MIN_SIZE     = 0x1000000,
    FRAME_ITEM_OFFSET       = 0x2000000,
    FRAME_ITEM_HIDDEN_NONE  = 0x4000000,
};
constexpr uint32_t FRAME_ITEM_PREVIOUS = 0xFFFFFFFFu;  // siblingCode: the item placed before

void FrameAddLayoutItem(FrameId frameId, uint32_t childCode, uint32_t itemFlags, uint32_t siblingCode);

// ---- Gamepad buttons, bindings, modifiers, cursor and navigation ---------------------
//
// Nothing here does anything until FrameEnableGamepad. Buttons are 1 A, 2 B,
// 3 X, 4 Y, 5 Start, 6 Back, 7 and 8 the shoulders, 9 and 10 the triggers, 11
// and 12 the stick presses, 13 to 16 the D-pad down, left, up and right.

constexpr uint32_t GAMEPAD_BUTTON_COUNT       = 21;
constexpr uint32_t GAMEPAD_AXIS_COUNT         = 6;
constexpr uint32_t OS_GAMEPAD_MODIFIER_COUNT  = 3;
constexpr uint32_t FRAME_GAMEPAD_MODIFIER_NONE = 0;
constexpr uint32_t FLICK_DIR_COUNT            = 4;  // 0 left, 1 right, 2 up, 3 down

enum : uint32_t {
    FRAME_GAMEPAD_ACTION    = 0x01,
    FRAME_GAMEPAD_AXIS      = 0x02,
    FRAME_GAMEPAD_BUTTON    = 0x04,
    FRAME_GAMEPAD_TARGET    = 0x08,
    FRAME_GAMEPAD_NAVIGABLE = 0x10,
    FRAME_GAMEPAD_SNAP      = 0x20,
    FRAME_GAMEPAD_CONTAINER = 0x40,
    FRAME_GAMEPAD_DIRECTION = 0x80,
    FRAME_GAMEPAD_ENCLOSING = 0x80000000u,
};

// wparam of FRAME_MSG_GAMEPAD_ACTION (15), _BUTTON_DOWN (17) and _BUTTON_UP
// (18): {pad, action or button}; of _AXIS (16): {pad, binding, x, y}. lparam:
// the uint32_t taken word, set nonzero to take the input.
struct FrameGamepadMsg {
    int32_t  pad;
    uint32_t value;
};
struct FrameGamepadAxisMsg {
    int32_t  pad;
    uint32_t binding;
    float    x, y;
};
// wparam of FRAME_MSG_INPUT_DEVICE (70) and FRAME_MSG_GAMEPAD_MODIFIER (73).
struct FrameInputDeviceMsg {
    int32_t  pad;  // -1 when the gamepad is inactive
    uint32_t active;
};
struct FrameGamepadModifierMsg {
    uint32_t modifierIndex;
    uint32_t active;
};
// FRAME_MSG_GAMEPAD_ANCHOR (19): wparam the cursor point in the frame's
// coordinates; lparam the answer. A frame answers a point of its own, names
// a descendant to ask instead, or refuses; asked as a parent (ancestorQuery),
// it accepts with bit 0 of accepted.
struct FrameGamepadAnchor {
    FrameId  frameId;  // 0
    float    x, y;     // FRAME_GAMEPAD_NO_POINT each
    uint32_t refused;
    uint32_t ancestorQuery;
    uint32_t accepted;
};
constexpr float FRAME_GAMEPAD_NO_POINT = 100000.0f;
// wparam of FRAME_MSG_GAMEPAD_DIRECTION (20): the cursor point and the unit
// direction; lparam the taken word.
struct FrameGamepadDirectionMsg {
    float x, y, dx, dy;
};
// Where FrameEnumGamepadBindings goes on from, and what it found.
struct FrameGamepadBindingDesc {
    uint32_t key, button, modifier, slot;
};

void    FrameEnableGamepad();
bool    FrameIsGamepadActive();
int32_t FrameGetGamepadIndex();
void    FrameSetGamepadActive(bool active, int32_t pad);
void    FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetGamepadFlags(FrameId frameId);
void    FrameGamepadListAdd(FrameId frameId);
// pairs: {button, key} each, kept by the caller while set.
void    FrameSetGamepadOverrides(FrameId frameId, uint32_t count, const uint32_t pairs[]);
// keys: [21 buttons][3 slots] (the key, the tap key, the hold key).
void    FrameSetGamepadBindings(uint32_t modifierIndex, uint32_t buttonsCount, const uint32_t buttonKeys[],
                                uint32_t axisCount, const uint32_t axisKeys[]);
void    FrameSetGamepadModifierKeys(uint32_t modifierKeyCount, const uint32_t keys[]);
uint32_t FrameGetGamepadModifierKey(uint32_t modifierIndex);
bool    FrameIsGamepadModifierActive(uint32_t modifierIndex);
void    FrameSetGamepadModifierLatch(bool latch);
bool    FrameEnumGamepadBindings(uint32_t key, FrameGamepadBindingDesc* bindingDesc);

void    FrameGamepadAddTarget(FrameId frameId);
void    FrameGamepadRemoveTarget(FrameId frameId);
void    FrameSetGamepadMargin(FrameId frameId, float margin);
// artFile null removes the cursor. size and hotSpot in texels (hot spot from
// the top left).
void    FrameSetGamepadCursor(const char16_t artFile[], FrameSize size, FramePoint hotSpot, float overlaySize);
void    FrameToggleGamepadCursor();
void    FrameGamepadMoveCursor(FramePoint point);
// The cursor point in UI units, and whether the cursor is shown.
FramePoint FrameGetGamepadCursorPoint();
bool    FrameIsGamepadCursorOn();
FrameId FrameGetGamepadCursorFrame();
void    FrameSetGamepadFlick(float threshold, float longestFlick, float largestSnapArea);
void    FrameSetGamepadCursorSpeed(float speedFactor, float acceleration);
// Each dead zone is kept within 0..0.99.
void    FrameSetGamepadDeadZones(FramePoint deadZones);

// ---- Touch input ---------------------------------------------------------------------

enum : uint32_t {
    FRAME_TOUCH_DOWN  = 0x01,
    FRAME_TOUCH_MULTI = 0x02,
};
// wparam of FRAME_MSG_TOUCH_CANCEL to _UP (60 to 63); lparam of 61 is the
// taken word.
struct FrameTouchMsg {
    uint32_t index;
    uint32_t zero;
    float    x, y;
    uint32_t value;
    uint32_t ancestor;
    uint32_t touchState;
};
void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear);
void FrameSetTouchLookScale(float scale);
void FrameTouchEndMouse(uint32_t touchIndex);
// Whether the interface is laid out for touch (read by the windows).
void FrameSetTouchUi(bool on);
bool FrameIsTouchUi();
