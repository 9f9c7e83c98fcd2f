// Map markers as the character client will keep them (quests and the explored
// map). Not built yet: no marker is known.
#pragma once
#include <cstdint>

struct CharCliMarker {
    float    x, y;
    uint32_t plane;
    uint32_t word;
};

// False (and *marker untouched) for a marker the client does not know.
bool CharCliMarkerGet(uint32_t markerId, CharCliMarker* marker);
