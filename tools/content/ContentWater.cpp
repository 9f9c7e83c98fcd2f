/*
 * Writes the bytes of Water and Shore chunks, well formed or with one chosen defect, for testing
 * their readers. ContentShoreMake supplies chains that ContentShoreWrite serialises; the defects
 * are applied while writing, so the chains themselves stay valid and can be reused.
 */
#include "content/ContentWater.h"

#include <cmath>
#include <limits>

// Indexed by ContentShoreFault, so the names have to keep the enum's order.
const char* const g_contentShoreFaultNames[CONTENT_SHORE_FAULTS] = {
    "none",     "short-header", "magic",     "version-2",          "count-past-end",
    "points-past-end", "alpha-above-1", "alpha-nan", "no-points", "texture-past-names",
    "no-end",   "end-tag-0",    "end-size-past-end",
};

void ContentWaterWrite(ContentWaterForm form, ContentBytes* out) {
    out->clear();
    switch (form) {
        case CONTENT_WATER_EMPTY: return;
        case CONTENT_WATER_SHORT_1: ContentPut8(out, 1); return;
        // The first three bytes of a little-endian version 1, cut before its last byte.
        case CONTENT_WATER_SHORT_3: ContentPut8(out, 1), ContentPut16(out, 0); return;
        case CONTENT_WATER_NO_FLAG: ContentPut32(out, 1); return;
        case CONTENT_WATER_VERSION_2: ContentPut32(out, 2), ContentPut8(out, 1); return;
        case CONTENT_WATER_FLAG_7: ContentPut32(out, 1), ContentPut8(out, 7); return;
        case CONTENT_WATER_HIGH: ContentPut32(out, 1), ContentPut8(out, 1); return;
        default: ContentPut32(out, 1), ContentPut8(out, 0); return;
    }
}

std::vector<std::u16string> ContentWaterNoiseNames() {
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 32; ++i) {
        std::u16string n = u"water/noise";
        // Two digits with a leading zero: 7 gives 07 and 31 gives 31.
        n += char16_t(u'0' + i / 10);
        n += char16_t(u'0' + i % 10);
        n += u".dds";
        names.push_back(n);
    }
    return names;
}

void ContentShoreMake(float x0, float y0, float x1, float y1, uint32_t nameCount,
                      std::vector<ContentShoreChain>* chains) {
    chains->clear();
    // The lake: a loop of 12 points round the middle of the ground, running
    // clockwise so that the strips lie on the land side.
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Radii of a sixth make the lake a third of the ground in each direction.
    const float rx = (x1 - x0) / 6, ry = (y1 - y0) / 6;
    ContentShoreChain lake;
    lake.flags     = 1;
    lake.lift      = 0;
    lake.alpha     = 0.75f;
    lake.frequency = 0.25f;
    for (int i = 0; i < 12; ++i) {
        // Negative angles step 30 degrees clockwise with y upwards: point 3 is (cx, cy - ry). The
        // first point isn't repeated at the end, as flag bit 0 closes the loop.
        const double a = -2 * 3.14159265358979 * i / 12;
        lake.points.push_back({float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a))});
    }
    lake.texture = 0;
    chains->push_back(lake);
    // A beach line across two chunks, the second texture.
    ContentShoreChain beach;
    // The flags stay 0, which leaves this line open. Its offsets are absolute, running from x0 +
    // 600 to x0 + 5100, so it doesn't shrink with the rectangle.
    beach.lift      = 2;
    beach.alpha     = 1;
    beach.frequency = 0;
    for (int i = 0; i < 6; ++i)
        beach.points.push_back({x0 + 600 + 900.0f * float(i), y0 + 500 + 40.0f * float(i % 2)});
    beach.texture = nameCount > 1 ? 1 : 0;
    chains->push_back(beach);
}

// Faults in a chain's fields go into chain 0 alone, so they need a non-empty list to show.
void ContentShoreWrite(const std::vector<ContentShoreChain>& chains, uint32_t nameCount, ContentShoreFault fault,
                       ContentBytes* out) {
    out->clear();
    ContentPutTag(out, "ROHS");
    ContentPut32(out, fault == CONTENT_SHORE_VERSION_2 ? 2 : 3);
    if (fault == CONTENT_SHORE_MAGIC)
        (*out)[0] ^= 1;
    // Magic and version make 8 bytes; dropping the last leaves 7.
    if (fault == CONTENT_SHORE_SHORT_HEADER) {
        out->pop_back();
        return;
    }
    ContentPut32(out, uint32_t(chains.size() + (fault == CONTENT_SHORE_COUNT_PAST_END ? 1 : 0)));
    for (size_t i = 0; i < chains.size(); ++i) {
        const ContentShoreChain& c = chains[i];
        float alpha = c.alpha;
        if (i == 0 && fault == CONTENT_SHORE_ALPHA_ABOVE_1)
            alpha = 1.001f;
        // A NaN fails every ordered comparison, so a reader testing just for alpha > 1 would let
        // it through.
        if (i == 0 && fault == CONTENT_SHORE_ALPHA_NAN)
            alpha = std::numeric_limits<float>::quiet_NaN();
        ContentPut32(out, c.flags);
        ContentPutF32(out, c.lift);
        ContentPutF32(out, alpha);
        ContentPutF32(out, c.frequency);
        uint32_t count = uint32_t(c.points.size());
        // The real points still follow the false count.
        if (i == 0 && fault == CONTENT_SHORE_POINTS_PAST_END)
            count = 0x20000000;
        if (i == 0 && fault == CONTENT_SHORE_NO_POINTS)
            count = 0;
        ContentPut32(out, count);
        // With a count of 0 the points are left out too, so the texture index stays where a reader
        // expects it and the count is the one defect.
        if (!(i == 0 && fault == CONTENT_SHORE_NO_POINTS))
            for (const ContentShorePoint& p : c.points) {
                ContentPutF32(out, p.x);
                ContentPutF32(out, p.y);
            }
        // nameCount is the first index past the names.
        ContentPut32(out, i == 0 && fault == CONTENT_SHORE_TEXTURE_PAST_NAMES ? nameCount : c.texture);
    }
    if (fault == CONTENT_SHORE_NO_END)
        return;
    ContentPut8(out, fault == CONTENT_SHORE_END_TAG_0 ? 0 : 255);
    // A size of 1 announces a byte that isn't written.
    ContentPut32(out, fault == CONTENT_SHORE_END_SIZE_PAST_END ? 1 : 0);
}
