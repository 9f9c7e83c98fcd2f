// The item image: the square slot that shows an item's icon over a
// background, under a frame, with optional overlays, the number of the key
// that uses it and the stack count, and that carries the item's tooltip.
//
// Its icon loader: while an item's icon file is not yet in the
// archive it covers the slot with the download placeholder, looks for the
// file every tenth of a second, and once it is there tells its parent (so
// the slot draws the icon) and fades out.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t GM_CTL_ITEM_LOADER_ART      = 257172;  // 64 x 64, one image of 56 x 56
constexpr float    GM_CTL_ITEM_LOADER_POLL     = 0.1f;
constexpr float    GM_CTL_ITEM_LOADER_FADE     = 0.75f;
constexpr uint32_t GM_CTL_ITEM_LOADER_STYLE    = 0x80;
constexpr int32_t  GM_CTL_ITEM_LOADER_LAYER    = 1;
constexpr uint32_t GM_CTL_ITEM_NOTIFY_ICON     = 7;  // to the parent: the icon file arrived

// Create parameter: the icon's file id (not 0).
int32_t GmCtlItemIconLoaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The loader as child 0 of the slot, placed over it without mouse input.
FrameId GmCtlItemIconLoaderCreate(FrameId slot, FileId iconFileId);

// ---- The slot ---------------------------------------------------------------------------------

enum : uint32_t {
    GM_CTL_ITEM_TYPE_INVENTORY  = 0,
    GM_CTL_ITEM_TYPE_PVP_ITEM   = 1,
    GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2,
    GM_CTL_ITEM_TYPES           = 3,  // also "no item"
};
constexpr uint32_t GM_CTL_ITEM_MSG_GET_ITEM  = 85;  // returns the item
constexpr uint32_t GM_CTL_ITEM_MSG_GET_COUNT = 86;  // returns the shown count
constexpr uint32_t GM_CTL_ITEM_MSG_SET_STACK = 87;  // (count, at most 250, or -1 for the item's own)
constexpr uint32_t GM_CTL_ITEM_MSG_SET_FLAGS = 88;  // (display flags)
constexpr uint32_t GM_CTL_ITEM_MSG_SET_KEY   = 89;  // (key code, 0 none)
constexpr uint32_t GM_CTL_ITEM_MSG_SET_ITEM  = 90;  // (const GmCtlItemImageItem*)
constexpr uint32_t GM_CTL_ITEM_MSG_SET_SIZE  = 91;  // (const FrameSize*): what measuring answers

constexpr uint32_t GM_CTL_ITEM_TIP_LOW      = 0x100;  // the tooltip placed lower
constexpr uint32_t GM_CTL_ITEM_NO_TIP       = 0x400;  // (0x8 has none either)
constexpr uint32_t GM_CTL_ITEM_TIP_STYLE    = 4096;
constexpr uint32_t GM_CTL_ITEM_ALPHA_DIMMED = 192;
constexpr uint32_t ITEM_MODELS              = 10;

struct GmCtlItemImageItem {
    uint32_t extra;  // a PvP item's second value
    uint32_t item;   // 0: none
    uint32_t type;
};
struct GmCtlItemImageCreate {
    uint32_t flags, extra, item, type;
};

// The ten parts of the slot: each a quad cut from a cell of its art, placed
// in fractions of 10/9 of the slot's height (x right, y up) on its layer.
struct GmCtlItemSlotPart {
    uint32_t art;  // 0: the item's icon
    uint32_t artWidth, artHeight, cellWidth, cellHeight;
    float    x0, y0, x1, y1;
    uint32_t layer;
};
constexpr uint32_t GM_CTL_ITEM_PART_BACKGROUND = 0;
constexpr uint32_t GM_CTL_ITEM_PART_KEY        = 1;
constexpr uint32_t GM_CTL_ITEM_PART_ICON       = 2;
constexpr uint32_t GM_CTL_ITEM_PART_FRAME      = 3;
constexpr uint32_t GM_CTL_ITEM_PART_OVERLAY_A  = 4;
constexpr uint32_t GM_CTL_ITEM_PART_OVERLAY_B  = 5;
constexpr uint32_t GM_CTL_ITEM_PART_DIGIT0     = 6;
// Overlay A's cell of the digits' art: the first after the ten digits.
constexpr uint32_t GM_CTL_ITEM_OVERLAY_A_CELL  = 10;
const GmCtlItemSlotPart& GmCtlItemImagePart(uint32_t part);

// The tooltip frames of the item kinds belong to the item windows, which
// hand them over here; a kind without one shows no tooltip. Their create
// parameter: {item, 255}, or with a stack override {item, override, 255}.
struct GmCtlItemTipProcs {
    FrameProc item, itemStack, pvpItem, pvpUnlock;
};
void GmCtlItemImageSetTipProcs(const GmCtlItemTipProcs& procs);

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
