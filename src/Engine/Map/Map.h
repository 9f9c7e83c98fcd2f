// The world map as the engine's other subsystems reach it. No map is built
// yet: there is never a map loaded, and no segment test hits.
#pragma once
#include <cstdint>

bool MapIsCreated();
// True when the segment hits the map's sight geometry, with the fraction of
// the segment at the hit.
bool MapTestSegment(const float from[3], const float to[3], uint32_t flags, float* fraction, void* reserved);
