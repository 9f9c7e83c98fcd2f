/*
 * Converts colours between RGB and HSL, averages packed RGB triples, and carries a versioned byte
 * blob through a chain of upgrade steps. ColorHslToRgb turns saturation and lightness into two
 * bounds and calls ColorHueToChannel once per channel, with the hue shifted by a third either way
 * for red and blue. UpgradeChainRun shares nothing with the colour code: its working data lives in
 * arrays that are local to the call or supplied by the caller.
 */
#include "Base/Rtl/Color.h"

#include <algorithm>
#include <utility>

#include "Base/Rtl/Assert.h"

// Single-precision values of these decimals, not exact thirds: stored colours
// were computed with them.
constexpr float ONE_THIRD = 0.333333f;
constexpr float TWO_THIRDS = 0.666666f;

void ColorAverageRgb(uint32_t n, const uint8_t colors[], uint8_t out[3]) {
    ASSERT(n >= 1);
    ASSERT(colors);
    ASSERT(out);
    for (int c = 0; c < 3; ++c) {
        // Summing distances from 255 makes the truncating division round the average up: 10 and 11
        // give 245 + 244 = 489, 489 / 2 = 244, and 255 - 244 = 11.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += 255u - colors[3 * i + c];
        uint32_t v = 255u - sum / n;
        out[c] = static_cast<uint8_t>(std::min(v, 255u));
    }
}

void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l) {
    float mx = std::max({r, g, b});
    float mn = std::min({r, g, b});
    *l = (mx + mn) * 0.5f;
    float d = mx - mn;
    if (d == 0) {
        *h = *s = 0;
        return;
    }
    *s = *l < 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
    float dr = (d * 0.5f + (mx - r) / 6) / d;
    float dg = (d * 0.5f + (mx - g) / 6) / d;
    float db = (d * 0.5f + (mx - b) / 6) / d;
    float hue;
    if (r == mx)
        hue = db - dg;
    else if (g == mx)
        hue = dr + ONE_THIRD - db;
    else
        hue = dg + TWO_THIRDS - dr;
    // Reds that lean to blue come out negative: for (1, 0, 1), db is 0.5 and dg about 0.667, so
    // -0.167 becomes 0.833.
    if (hue < 0)
        hue += 1;
    if (hue > 1)
        hue -= 1;
    *h = hue;
}

float ColorHueToChannel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    float v;
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (TWO_THIRDS - t) * 6;
    else
        v = p;
    return std::clamp(v, 0.0f, 1.0f);
}

void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    *r = ColorHueToChannel(p, q, h + ONE_THIRD);
    *g = ColorHueToChannel(p, q, h);
    *b = ColorHueToChannel(p, q, h - ONE_THIRD);
}

uint32_t UpgradeChainRun(uint32_t bytes, const uint8_t data[], uint32_t fromVersion,
                         uint32_t toVersion, const UpgradeStepProc steps[], void* extra,
                         TArray<uint8_t>* out) {
    ASSERT(data || !bytes);
    ASSERT(steps);
    ASSERT(out);
    // Two work arrays take turns: each step reads the last one's output.
    TArray<uint8_t> local;
    TArray<uint8_t>* work[2] = {out, &local};
    const uint8_t* current = data;
    uint32_t currentBytes = bytes;
    // Stays null until a step succeeds; with no step run, the input itself is copied to out.
    const TArray<uint8_t>* holder = nullptr;
    uint32_t version = fromVersion;
    // When the blob is the out array's own contents, the first step writes aside.
    unsigned first = out->Count() && data >= out->Ptr() && data < out->Term() ? 1 : 0;
    for (unsigned turn = first; version < toVersion && steps[version]; ++version, turn ^= 1) {
        TArray<uint8_t>* next = work[turn];
        next->SetCount(0);
        if (!steps[version](currentBytes, current, extra, next))
            break;
        holder = next;
        current = next->Ptr();
        currentBytes = next->Count();
    }
    if (holder != out) {
        // current may point into out, so the bytes are copied to a separate array before out is
        // replaced.
        TArray<uint8_t> result;
        result.Add(current, currentBytes);
        *out = std::move(result);
    }
    return version;
}
