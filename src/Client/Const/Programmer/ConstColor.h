// Colour transforms: the five parameters that tint character and item
// models, from the 5-byte colour entries of the tables, and the guild, team
// and selection-marker colours.
//
// Other parts of the program know some of these by other names:
//   ConstColorToAdjust        = ConstColorUnpackBytes
//   ConstGuildColorGetAdjust  = ConstColorGuildGetPacked
//   ConstColorGet (colour index, five floats) = ConstColorGuildGetPacked
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

constexpr uint32_t COLOR_COUNT_GUILD            = 16;
constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;
constexpr uint32_t COLOR_COUNT_TEAM             = 8;  // ids 1..7; larger ids read as 7
// Set in the flag word of the hair and skin colours the character screen offers.
constexpr uint32_t COLOR_FLAG_OFFERED = 1;

// t0 brightness, t1, t2 hue angle in radians, t3, t4.
struct ConstColorTransform {
    float t[5];
};
constexpr ConstColorTransform CONST_COLOR_IDENTITY = {{0.0f, 1.0f, 0.0f, 1.0f, 1.0f}};

// A run of 5-byte colour entries in a colour table.
struct ConstColorRange {
    uint32_t first;
    uint32_t count;
};

struct ConstColorGuild {
    uint32_t colorId;     // below COLOR_COUNT_GUILD
    uint32_t brightness;  // below COLOR_COUNT_GUILD_BRIGHTNESS
};

ConstColorTransform ConstColorUnpackBytes(const uint8_t bytes[5]);
// The entry's colour as {blue, green, red}.
void ConstColorBytesToRgb(const uint8_t bytes[5], uint8_t bgr[3]);
Vec3 ConstColorSelectScale(uint8_t flags, uint8_t scaleY, uint8_t scaleZ);

ConstColorTransform ConstColorGuildGet(ConstColorGuild colorGuild);
ConstColorTransform ConstColorGuildGetPacked(uint32_t packed);
uint32_t            ConstColorGuildPack(ConstColorGuild colorGuild);
ConstColorGuild     ConstColorGuildUnpack(uint32_t packed);

// Team colours by id (1..7; 0 asserts, larger ids answer as 7).
uint32_t            ConstColorGetPrimary(uint32_t colorId);    // ARGB
uint32_t            ConstColorGetSecondary(uint32_t colorId);  // ARGB
ConstColorTransform ConstColorGetInfo(uint32_t colorId);
uint32_t            ConstColorGetName(uint32_t colorId);       // text id
