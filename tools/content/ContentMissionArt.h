// The mission pictures: mission 0's own and those the mission table's first
// rows name. Each is a flat colour with its top left quarter in a second
// colour, so that a test tells on screen which picture is drawn and which way
// up. Both colours exact in 5:6:5, every block of one colour.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentMissionArtRow {
    const char* name;
    uint32_t    fileId;
    uint32_t    colour, mark;  // the picture's and its top left quarter's
};
const ContentMissionArtRow* ContentMissionArtRows(uint32_t* count);
// Null for none of its ids.
const ContentMissionArtRow* ContentMissionArtFind(uint32_t fileId);

constexpr uint32_t CONTENT_MISSION_ART_SIDE = 64;
// Texel (x, y) of the row's picture, y from the top.
uint32_t ContentMissionArtTexel(const ContentMissionArtRow& row, uint32_t x, uint32_t y);

// arg: the file id.
void ContentWriteMissionArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
