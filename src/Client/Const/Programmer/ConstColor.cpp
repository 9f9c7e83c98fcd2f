/*
 * Turns compact colour data into the five-float transforms that tint models, and answers for
 * guild, team and selection colours. Raw 5-byte entries are unpacked by arithmetic alone; guild
 * and team colours come from constant tables indexed by colour id. A guild colour travels as one
 * packed byte, which is unpacked before its table row and brightness range are combined. The
 * functions keep no state, so they can be called in any order.
 */
#include "Client/Const/Programmer/ConstColor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Color.h"

namespace {

#include "Client/Const/Data/ConstColorGuild.inc"
static_assert(std::size(s_guildColor) == COLOR_COUNT_GUILD);

// The values t0 takes at brightness 0 and at brightness 15.
struct GuildBrightness {
    float min, max;
};

// One row for each guild colour id, in the same order as s_guildColor, since one id indexes both.
constexpr GuildBrightness s_guildBrightness[] = {
    {-0.4f, 0.4f},  {-0.1f, 0.3f}, {-0.15f, 0.3f}, {-0.1f, 0.7f},  {-1.0f, 0.1f},  {-0.1f, 0.3f},
    {0.1f, 0.5f},   {-0.1f, 0.35f}, {-0.3f, 0.3f}, {-0.5f, 0.0f},  {-0.1f, 0.6f},  {-0.3f, 0.3f},
    {-0.1f, 0.5f},  {-0.4f, 0.7f}, {-0.05f, 0.5f}, {-0.2f, 0.6f},
};
static_assert(std::size(s_guildBrightness) == COLOR_COUNT_GUILD);

struct TeamColor {
    uint32_t            primary, secondary;
    ConstColorTransform info;
    uint32_t            name;
};

constexpr TeamColor s_teamColor[COLOR_COUNT_TEAM] = {
    {0, 0, {{0, 0, 0, 0, 0}}, 0},  // ids start at 1
    {0xFF0000FF, 0xFF9999FF, {{0, 1, 3.89f, 0.59f, 1.0f}}, 2174},
    {0xFFFF0000, 0xFFFF9999, {{0, 1, 0, 1.01f, 1.0f}}, 2175},
    {0xFFFFFF00, 0xFFFFFF99, {{0, 1, 1.05f, 1.18f, 1.08f}}, 2176},
    {0xFF00FFFF, 0xFF99FFFF, {{0, 1, 3.0f, 0.73f, 1.0f}}, 2177},
    {0xFFFF00FF, 0xFFFF99FF, {{0, 1, 4.68f, 0.66f, 1.09f}}, 2178},
    {0xFF00FF00, 0xFF99FF99, {{0, 1, 1.89f, 0.73f, 1.0f}}, 2179},
    {0xFF606060, 0xFFCCCCCC, {{0, 1, 0, 0, 1.0f}}, 2180},
};

// Id 0 asserts because row 0 is only a filler; an id of 12 is held to row 7.
const TeamColor& Team(uint32_t colorId) {
    ASSERTMSG(colorId, "colorId");
    return s_teamColor[std::min(colorId, COLOR_COUNT_TEAM - 1)];
}

// Rounds before clamping, so 0.5 becomes 128 and a value slightly outside 0..1 cannot wrap around
// in the byte.
uint8_t ChannelByte(float v) {
    return uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}

}  // namespace

// The bytes 128, 64, 0, 64, 128 unpack to CONST_COLOR_IDENTITY: 0, 1, 0, 1, 1.
ConstColorTransform ConstColorUnpackBytes(const uint8_t bytes[5]) {
    ASSERT(bytes);
    return {{(float(bytes[0]) - 128.0f) / 255.0f, float(bytes[1]) * 4.0f / 256.0f,
             float(bytes[2]) * 2.0f * 3.1415927f / 256.0f, float(bytes[3]) * 4.0f / 256.0f,
             float(bytes[4]) * 2.0f / 256.0f}};
}

void ConstColorBytesToRgb(const uint8_t bytes[5], uint8_t bgr[3]) {
    ASSERT(bytes && bgr);
    float r, g, b;
    // Only the last three bytes matter here. Saturation is full from 64 upwards, and lightness
    // stays within 0.25..0.75, so no entry shows as pure black or white.
    ColorHslToRgb(float(bytes[2]) / 255.0f, std::min(float(bytes[3]) / 64.0f, 1.0f), float(bytes[4]) / 510.0f + 0.25f,
                  &r, &g, &b);
    bgr[0] = ChannelByte(b);
    bgr[1] = ChannelByte(g);
    bgr[2] = ChannelByte(r);
}

Vec3 ConstColorSelectScale(uint8_t flags, uint8_t scaleY, uint8_t scaleZ) {
    // A negative turn, in hundredths of a circle, gets a full circle added, wrapping in eight
    // bits: 255 (-1) becomes 99, and 156 (-100) becomes 0.
    int8_t turn = int8_t(uint8_t(flags + ((flags & 0x80) ? 100 : 0)));
    return {float(turn) * 0.06283186f, 1.0f + float(int8_t(scaleY)) * 0.01f, 1.0f + float(int8_t(scaleZ)) * 0.01f};
}

ConstColorTransform ConstColorGuildGet(ConstColorGuild colorGuild) {
    ASSERTMSG(colorGuild.colorId < COLOR_COUNT_GUILD, "colorGuild.colorId < COLOR_COUNT_GUILD");
    ASSERTMSG(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    const GuildBrightness& range = s_guildBrightness[colorGuild.colorId];
    const float*           row   = s_guildColor[colorGuild.colorId];
    // Linear between the ends of the range: colour 3 runs from -0.1 at brightness 0 to 0.7 at 15.
    float t0 = range.min + (float(colorGuild.brightness) / 15.0f) * (range.max - range.min);
    return {{t0, row[0], row[1], row[2], row[3]}};
}

ConstColorTransform ConstColorGuildGetPacked(uint32_t packed) {
    return ConstColorGuildGet(ConstColorGuildUnpack(packed));
}

uint32_t ConstColorGuildPack(ConstColorGuild colorGuild) {
    ASSERTMSG(colorGuild.colorId < COLOR_COUNT_GUILD, "colorGuild.colorId < COLOR_COUNT_GUILD");
    ASSERTMSG(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    // Colour 3 at brightness 10 packs to 58. A brightness above 15 would spill into the colour's
    // bits, hence the assert.
    return colorGuild.colorId << 4 | colorGuild.brightness;
}

ConstColorGuild ConstColorGuildUnpack(uint32_t packed) {
    ASSERTMSG(packed < 256, "packed < 256");
    return {packed >> 4, packed & 15};
}

uint32_t ConstColorGetPrimary(uint32_t colorId) {
    return Team(colorId).primary;
}

uint32_t ConstColorGetSecondary(uint32_t colorId) {
    return Team(colorId).secondary;
}

ConstColorTransform ConstColorGetInfo(uint32_t colorId) {
    return Team(colorId).info;
}

uint32_t ConstColorGetName(uint32_t colorId) {
    return Team(colorId).name;
}
