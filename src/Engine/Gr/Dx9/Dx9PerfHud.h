// The performance overlay of the Direct3D 9 back end: line graphs of the
// graphics core's performance graphs drawn over the finished frame, one at a
// time; Tab and Shift+Tab choose the graph, Alt with a digit or letter flips
// its toggles.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

DxPerfHud* IDxPerfHudCreate(Dx9Context* context);
void       IDxPerfHudDestroy(DxPerfHud* hud);
void       IDxPerfHudSetEnabled(DxPerfHud* hud, bool enabled);
// Command 30; ignored without an overlay.
uint32_t IDxPerfHudSample(Dx9Context* context, const DdiCmdPerfGraph* cmd);
// Command 28 for kind 6; ignored without an overlay or a graph.
void IDxPerfHudDestroyGraph(Dx9Context* context, uint32_t graphId);
// Draws the current graph (outside the frame's scene, overlay states applied).
void IDxPerfHudDraw(DxPerfHud* hud, Dx9Device* device);
void IDxPerfHudCycle(DxPerfHud* hud, bool backwards);
void IDxPerfHudToggleKey(DxPerfHud* hud, uint32_t character);
// A label texture of 128 x height texels, 16 rows a line: white texels whose
// alpha is the text's coverage (A8R8G8B8, managed). Null when the device
// makes none.
Dx9Texture* IDxPerfHudMakeLabelTexture(Dx9Device* device, const char* const lines[],
                                       uint32_t count, uint32_t height);
// The graph id shown (0: none yet).
uint32_t IDxPerfHudCurrent(const DxPerfHud* hud);
// The ten axis labels of a range, for min + (max - min) x i / 10, i = 1..10:
// whole numbers when the range is a multiple of 10, else two decimals.
void IDxPerfHudValueLabels(float minimum, float maximum, char labels[10][16]);
