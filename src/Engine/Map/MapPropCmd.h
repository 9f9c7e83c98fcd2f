// What the server's gadget commands ask of the map's props, their path
// entries and their line of sight. Animations and resets reach the props;
// tints, texture callbacks and path entries change nothing yet (an unknown
// prop never does). A test can watch the calls.
//
// Names other pieces use for these operations:
//   MapPropSetColor = MapPropSetTint
//   MapPropSetTextureCallback = MapPropSetColorCallback
//   MapPathSetPropEntry = MapSetPropPathOpen
//   MapSightSetValue = MapSetSightPlacementState
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrTexture);

// Adjusts a prop's texture as it is drawn, for the team the prop belongs to.
using MapPropTextureFn = void (*)(HGrTexture texture, uint32_t teamToken, uint32_t flag);

void MapPropPlayAnim(uint32_t propId, uint32_t animationId, uint32_t playFlags);
void MapPropReset(uint32_t propId, uint32_t value);
void MapPropSetTint(uint32_t propId, uint32_t colorRow);
// A null callback clears it.
void MapPropSetColorCallback(uint32_t propId, MapPropTextureFn callback, uint32_t flag);
// Sets (open) or clears bit 0 of the path entry of the prop's element.
void MapSetPropPathOpen(uint32_t propId, uint32_t element, bool open);
void MapSetSightPlacementState(uint32_t propId, uint32_t value);
// The props' next debug colouring (collision, sight, both, lights, sounds,
// white, none).
void MapPropCycleVisMode();

// ---- Test seam ----
using MapStandInTap = void (*)(const char call[], std::initializer_list<double> args);
void MapStandInSetTapForTest(MapStandInTap tap);
