/*
 * Turns an item's packed 32-bit colour into a ConstColorTransform. ConstItemColorUnpack first
 * returns the identity for the form's identity value, then either scales five bit fields through
 * s_field or hands the value to ConstItemColorMix. The mix reads it as nibbles, averages the dyes'
 * colours on the material and builds a byte form for ConstColorUnpackBytes. The tables stay fixed
 * after static initialisation, and a dye value without any dye ends in a log line and the
 * identity.
 */
#include "Client/Const/Tool/ConstItemColor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Color.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/ConstItem.h"

namespace {

// The field form: each field spans min..max in 2^bits - 1 steps.
struct ColorField {
    uint32_t bits, shift;
    float    min, max;
};

constexpr ColorField s_field[5] = {
    {2, 14, -0.25f, 0.0f}, {2, 12, 0.5f, 1.25f}, {5, 7, 0.0f, 6.2831855f}, {5, 2, 0.0f, 2.214f}, {2, 0, 1.0f, 1.3f},
};

struct FieldScale {
    float scale[5];  // steps per unit
    float step[5];   // units per step
    // For the second field, 2 bits give 3 steps over a span of 0.75, so scale is 4 and step is
    // 0.25; a field value of 2 then unpacks to 0.5 + 2 * 0.25 = 1.0.
    FieldScale() {
        for (uint32_t i = 0; i < std::size(s_field); ++i) {
            float steps = float((1u << s_field[i].bits) - 1);
            scale[i]    = steps / (s_field[i].max - s_field[i].min);
            step[i]     = 1.0f / scale[i];
        }
    }
};

// Filled during static initialisation, so a static initialiser in another file must not unpack
// colours: it could still read steps of 0.
const FieldScale s_fieldScale;

constexpr uint32_t s_choice[] = {9, 2, 3, 4, 5, 6, 7, 8};

bool IsDye(uint32_t color) {
    return color >= 1 && color < ITEM_COLORS;
}

uint8_t RoundByte(float v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

// Sent through the fields, 57400 would give 14 * 2.214 / 31, about 0.9999, as its fourth value;
// testing for it first keeps the identity exact.
bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags) {
    return (flags & ITEM_COLOR_FLAG_DYED) ? packed == ITEM_COLOR_IDENTITY : packed == ITEM_COLOR_IDENTITY_FIELDS;
}

ConstColorTransform ConstItemColorUnpack(uint32_t packed, uint32_t flags, uint32_t material) {
    // Packed 0 with the flag is the server's plain item: there is nothing to mix.
    if (ConstItemColorIsIdentity(packed, flags))
        return CONST_COLOR_IDENTITY;
    if (flags & ITEM_COLOR_FLAG_DYED)
        return ConstItemColorMix(packed, material);
    ConstColorTransform out;
    for (uint32_t i = 0; i < std::size(s_field); ++i) {
        uint32_t field = (packed >> s_field[i].shift) & ((1u << s_field[i].bits) - 1);
        out.t[i]       = s_field[i].min + float(field) * s_fieldScale.step[i];
    }
    return out;
}

void ConstItemColorMixBytes(const uint8_t bgr[3], uint32_t b0, uint32_t b1, uint8_t bytes[5]) {
    float h, s, l;
    ColorRgbToHsl(float(bgr[2]) / 255.0f, float(bgr[1]) / 255.0f, float(bgr[0]) / 255.0f, &h, &s, &l);
    bytes[0] = uint8_t(b0);
    bytes[1] = uint8_t(10 + b1);
    bytes[2] = RoundByte(h * 255.0f);
    // Saturation 0 gives 6.375, stored as 6, and saturation 1 gives 70.125, stored as 70.
    bytes[3] = RoundByte((s + 0.1f) * 255.0f * 0.25f);
    bytes[4] = RoundByte(l * 255.0f);
}

ConstColorTransform ConstItemColorMix(uint32_t packed, uint32_t material) {
    if (material >= ITEM_MATERIALS)
        material = 1;
    // A lone dye takes its table bytes as they are; going through ConstItemColorMixBytes would add
    // 10 to the second byte.
    if (packed <= 15) {
        if (IsDye(packed))
            return ConstColorUnpackBytes(ConstItemGetMaterialColor(packed, material));
    } else {
        uint8_t  rgb[ITEM_COLOR_DYES_MAX * 3];
        uint32_t count = 0, sum0 = 0, sum1 = 0;
        bool     dropped = false;
        // Nibbles are read from the lowest up and those without a dye are skipped: 0x302 mixes
        // dyes 2 and 3, and 0x65432 keeps 2, 3, 4 and 5 and drops 6.
        for (uint32_t rest = packed;; rest >>= 4) {
            uint32_t color = rest & 15;
            if (IsDye(color)) {
                if (count < ITEM_COLOR_DYES_MAX) {
                    const uint8_t* bytes = ConstItemGetMaterialColor(color, material);
                    ConstColorBytesToRgb(bytes, rgb + 3 * count);
                    sum0 += bytes[0];
                    sum1 += bytes[1];
                    ++count;
                } else {
                    dropped = true;
                }
            }
            if (rest < 16)
                break;
        }
        if (dropped)
            LogMsg(LOG_ERROR, "Item colour 0x%08x has more than %u dyes: the rest are ignored", packed,
                   ITEM_COLOR_DYES_MAX);
        if (count) {
            uint8_t mixed[3], bytes[5];
            ColorAverageRgb(count, rgb, mixed);
            ConstItemColorMixBytes(mixed, sum0 / count, sum1 / count, bytes);
            return ConstColorUnpackBytes(bytes);
        }
    }
    LogMsg(LOG_ERROR, "Item colour 0x%08x has no dye colour: shown undyed", packed);
    return CONST_COLOR_IDENTITY;
}

uint32_t ConstItemColorGetChoice(uint32_t index) {
    return index < std::size(s_choice) ? s_choice[index] : 0;
}
