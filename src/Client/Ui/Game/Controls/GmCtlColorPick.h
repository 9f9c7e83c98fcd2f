// The colour picker: a grid of swatch buttons, one per colour of a list, with
// a selection. Each swatch shows the swatch mask tinted by its colour's
// adjustment under a frame that grows (a critically damped spring) while
// the swatch is selected, pushed, under the mouse or focused.
#pragma once
#include <cstdint>

#include "Client/Const/Programmer/ConstColor.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t GM_CTL_SWATCH_ART        = 175123;  // 128 x 32: four images of 32 x 32
constexpr uint32_t GM_CTL_SWATCH_FRAME      = 0;
constexpr uint32_t GM_CTL_SWATCH_FRAME_LIT  = 2;
constexpr uint32_t GM_CTL_SWATCH_MASK       = 3;

// Create parameter of the picker.
struct GmCtlColorPickCreate {
    const uint32_t* colors;
    uint32_t        kind;        // 0 item colours, else guild colour table entries
    uint32_t        emptyFirst;  // swatch 0 shows no colour
    uint32_t        count;
    uint32_t        rows;
    int32_t         selected;    // -1 none
};
// Message 87's parameter.
struct GmCtlColorPickColors {
    const uint32_t* colors;
    int32_t         selected;
};
constexpr uint32_t GM_CTL_COLOR_PICK_MSG_SELECTED = 85;  // returns the selection
constexpr uint32_t GM_CTL_COLOR_PICK_MSG_SELECT   = 86;  // (index) clicks that swatch
constexpr uint32_t GM_CTL_COLOR_PICK_MSG_COLORS   = 87;  // (GmCtlColorPickColors*)
constexpr uint32_t GM_CTL_COLOR_PICK_NOTIFY       = 7;   // to the parent: the clicked index

int32_t GmCtlColorPickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The five adjustment values a colour of the kind tints the mask with.
ConstColorTransform GmCtlColorPickTransform(uint32_t kind, uint32_t color);
