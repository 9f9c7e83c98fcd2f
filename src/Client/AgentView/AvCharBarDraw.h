// The status bar and the selection pointer over characters as the render
// pass draws them: the shared bar material and pointer model, and each
// character's bar vertices, its bar model and its own copy of the pointer,
// both in the character's colour.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"

// Archive files of the bar's and the pointer's textures.
constexpr uint32_t CHAR_BAR_TEXTURE_FILE     = 95099;
constexpr uint32_t CHAR_POINTER_TEXTURE_FILE = 104587;
// Vertices of the bar: position and the texture coordinates twice.
constexpr uint32_t CHAR_BAR_FVF = 769;

struct CharStatusBar {
    HGrDynaset vertices    = nullptr;
    HGrModel   bar         = nullptr;
    HGrModel   pointer     = nullptr;
    uint32_t   colour      = 0xFFFFFFFF;  // 0xAARRGGBB
    bool       highlighted = false;
};

// From the manager's init and clear.
void AvCharBarStaticsInit();
void AvCharBarStaticsShutdown();
// The pointer's bob, every frame.
void AvCharBarAdvanceClock(float seconds);

// The colour of the bar and the pointer: kept for models made later, and
// given at once to those already made.
void CharStatusBarSetColour(CharStatusBar* bar, uint32_t argb);
// The bar's vertices for the fill (made with the bar's model and pointer the
// first time).
void CharStatusBarBuild(CharStatusBar* bar, float fill, bool highlighted);
// Appends the bar at point (and the pointer over a selected character unless
// the gamepad is in use) to the render list, each as a handle of its own;
// the highlight comes from the base flags and rebuilds the vertices when it
// changed.
void CharStatusBarRender(CharStatusBar* bar, float fill, const Vec3& point, uint32_t baseFlags,
                         TArray<HGrModel>* renderList);
void CharStatusBarRelease(CharStatusBar* bar);
