// Timed ground decals: map overlays that grow, fade in, fade out and expire
// by the rules of their class. Nothing in the client adds one yet; the list
// is kept so that a caller can. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Map/Overlay/MapOverlay.h"

// Entry flags.
constexpr uint32_t AV_DECAL_HIDDEN   = 0x1;  // shown at the class's showAt
constexpr uint32_t AV_DECAL_FADE_IN  = 0x2;
constexpr uint32_t AV_DECAL_FADE_OUT = 0x4;
constexpr uint32_t AV_DECAL_SCALING  = 0x8;
constexpr uint32_t AV_DECAL_CLASSES  = 2;

void AvDecalInit();
void AvDecalUpdate(float seconds);
void AvDecalClear();

// ---- Test seams ----

// Takes over the overlay handle: the entry closes it when it expires.
void        AvDecalTestAdd(uint32_t decalClass, HMapOverlay decal, uint32_t flags);
uint32_t    AvDecalTestCount();
HMapOverlay AvDecalTestGet(uint32_t index);
