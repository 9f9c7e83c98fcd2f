// The game's progress bars over the engine bar (CtlProgressProc): the skinned
// action bar, the coloured bar, the thin line and the stat bar. Each draws
// its own fill from a texture laid one texel per pixel, whose leading edge
// (texel columns a..b) sits where the value ends.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

// ---- Fill geometry --------------------------------------------------------------------

struct UiCtlProgressFillSource {
    HGrMaterial material;
    float       u0, v0, u1, v1;     // texel rectangle in texture coordinates
    uint32_t    width, height;      // texture size in pixels
    uint32_t    edgeStart, edgeEnd; // texel columns a and b of the leading edge
};

struct UiCtlProgressVertex {
    float x, y, z, u, v;
};

// The fill's vertices, two per column from the left (top, then bottom): 4, 6
// or 8 of them, returned as the count. The fraction value / maximum is
// clamped to 0..1 (0 when the maximum is 0): server values above their
// maximum must not push the edge past the bar.
uint32_t UiCtlProgressFillGeometry(const FrameRect& rect, const UiCtlProgressFillSource& source, uint32_t value,
                                   uint32_t maximum, UiCtlProgressVertex out[8]);
// A model of columns of vertex pairs (top, bottom) from the left, as the
// fill's, in render group 6; the caller owns it.
HGrModel UiCtlProgressBuildStrip(const UiCtlProgressVertex* vertices, uint32_t count, HGrMaterial material);
// A frame model of indexed triangles over such vertices.
HGrModel UiCtlProgressBuildMesh(const UiCtlProgressVertex* vertices, uint32_t count, const uint16_t* indices,
                                uint32_t indexCount, HGrMaterial material);
// The model of that geometry (render group 6); the caller owns it.
HGrModel UiCtlProgressBuildFill(const FrameRect& rect, const UiCtlProgressFillSource& source, uint32_t value,
                                uint32_t maximum);
// Without a source: the done part in 0xFFFF00FF, the rest in 0xFF800080.
HGrModel UiCtlProgressBuildMissingFill(const FrameRect& rect, uint32_t value, uint32_t maximum);

// ---- Animation ---------------------------------------------------------------------------

// Smoothstep of the time done: 1 when duration <= 0.
float     UiCtlProgressEase(float timeLeft, float duration);
// A 0.5 s colour transition: timeLeft 0.5 gives `from`, 0 gives `to`.
ColorArgb UiCtlProgressLerpColor(float timeLeft, ColorArgb from, ColorArgb to);

struct UiCtlProgressSpring {
    float value, target, velocity;
};
// A critically damped step of `seconds` toward the target (smoothing time T).
void UiCtlProgressSpringStep(UiCtlProgressSpring* spring, float seconds, float smoothingTime);

// The rate arrows' rectangles inside `bounds`: |arrows| of them, pointing
// right for arrows > 0, of height h and width h x aspect (image width over
// height), kept clear of a centred text of textWidth (0: none).
std::vector<FrameRect> UiCtlProgressRateArrowRects(const FrameRect& bounds, int32_t arrows, float arrowHeight,
                                                   float textWidth, float aspect);

// ---- The bars -------------------------------------------------------------------------

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4;  // skin 4: none
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS   = 9;  // skin 9: none
constexpr uint32_t UI_CTL_PROGRESS_FILL_NONE    = 18;
constexpr uint32_t UI_CTL_PROGRESS_TEAM_NONE    = 8;  // COLOR_IDS

// Stat bar styles.
enum : uint32_t {
    UI_CTL_PROGRESS_STAT_TEXT_ALWAYS = 0x8000,
    UI_CTL_PROGRESS_STAT_FRAMED      = 0x10000,
    UI_CTL_PROGRESS_STAT_DIM         = 0x20000,  // alpha 60, no cross-fade
    UI_CTL_PROGRESS_STAT_OPEN_RIGHT  = 0x40000,
    UI_CTL_PROGRESS_STAT_OPEN_LEFT   = 0x80000,
};

// Control messages (FrameSendMsg).
enum : uint32_t {
    UI_CTL_PROGRESS_ACTION_MSG_FLASH0 = 95,
    UI_CTL_PROGRESS_ACTION_MSG_FLASH1 = 96,
    UI_CTL_PROGRESS_ACTION_MSG_SKIN   = 97,
    UI_CTL_PROGRESS_COLOR_MSG_BORDER  = 95,  // P1: const ColorArgb*
    UI_CTL_PROGRESS_COLOR_MSG_FILL    = 96,  // P1: const ColorArgb*
    UI_CTL_PROGRESS_COLOR_MSG_ARROWS  = 97,  // P1: signed count
    UI_CTL_PROGRESS_LINE_MSG_FLASH    = 95,
    UI_CTL_PROGRESS_LINE_MSG_COLOR    = 96,  // P1: const ColorArgb*
    UI_CTL_PROGRESS_STAT_MSG_STATE1   = 95,
    UI_CTL_PROGRESS_STAT_MSG_MARKER   = 96,
    UI_CTL_PROGRESS_STAT_MSG_ARROWS   = 97,
    UI_CTL_PROGRESS_STAT_MSG_STATE2   = 98,
    UI_CTL_PROGRESS_STAT_MSG_SKIN     = 99,
    UI_CTL_PROGRESS_STAT_MSG_TEAM     = 100,
};

// Art of the bars.
enum : FileId {
    UI_CTL_ART_PROGRESS_ACTION_SKIN0  = 205419,  // to 205422: 256 x 16, edge 180..186
    UI_CTL_ART_PROGRESS_ACTION_FLASH0 = 205423,
    UI_CTL_ART_PROGRESS_ACTION_FRAME  = 205424,  // 32 x 32, 16-pixel corners
    UI_CTL_ART_PROGRESS_ACTION_FLASH1 = 205425,
    UI_CTL_ART_PROGRESS_STAT0         = 205426,  // to 205434 for sources 0-8; 16 x 16, edge 5..4
    UI_CTL_ART_PROGRESS_STAT_TEAM     = 205435,
    UI_CTL_ART_PROGRESS_STAT9         = 205436,
    UI_CTL_ART_PROGRESS_STAT_FRAMED   = 205437,  // 32 x 32
    UI_CTL_ART_PROGRESS_STAT_BORDER   = 205438,  // 16 x 16
    UI_CTL_ART_PROGRESS_STATE1        = 205439,
    UI_CTL_ART_PROGRESS_STATE2        = 205440,
    UI_CTL_ART_PROGRESS_STATE12       = 205441,
    UI_CTL_ART_PROGRESS_STAT_OPEN_RIGHT = 382133,
    UI_CTL_ART_PROGRESS_STAT_OPEN_LEFT  = 382134,
    UI_CTL_ART_PROGRESS_BASE          = 198581,  // 16 x 16, edge 6..5
    UI_CTL_ART_PROGRESS_MARKER        = 198582,
    UI_CTL_ART_PROGRESS_COLOR_BORDER  = 198583,  // 16 x 16 in thirds
    UI_CTL_ART_PROGRESS_RATE_ARROWS   = 31522,   // 2 images of 10 x 16 from 32 x 16
};

// The stat bar's fill source for a skin and team colour (8 or more: none).
uint32_t UiCtlProgressStatSource(uint32_t skin, uint32_t teamColorId);

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlProgressColorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlProgressLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
