// Font range files come from the archive. Any file must load or fail without
// an assertion, and a loaded one must take the font's metrics, measuring, band
// drawing, conversion and quads without reading or writing outside its
// buffers. Input: a 16-byte header (first and term characters, cell, threshold,
// effects, text length and stride, spacing, space width, screen height, clip),
// then the range file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Header {
    uint32_t first, term, cellX, cellY, threshold, effects, textLength, stride, spacing, space, screenHeight, clip;
};

Header ReadHeader(const uint8_t* p) {
    Header h;
    h.first        = uint32_t(p[0] | p[1] << 8);
    h.term         = uint32_t(p[2] | p[3] << 8);
    h.cellX        = p[4];
    h.cellY        = p[5];
    h.threshold    = p[6];
    h.effects      = p[7];
    h.textLength   = std::min<uint32_t>(p[8], 64);
    h.stride       = p[9];
    h.spacing      = p[10] & 15;
    h.space        = p[11] & 63;
    h.screenHeight = p[12];
    h.clip         = p[13];
    return h;
}

uint16_t TextChar(const Header& h, uint32_t i) {
    const uint32_t span = h.term > h.first ? h.term - h.first : 1;
    return uint16_t(h.first + (i * h.stride) % span);
}

struct Placed {
    const FntGlyphEntry* glyph;
    int32_t              x;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 16)
        return 0;
    const Header   h     = ReadHeader(input);
    const uint8_t* data  = input + 16;
    const uint32_t bytes = uint32_t(std::min<size_t>(size - 16, 1u << 20));

    FntHash hash;
    FntHashInit(&hash);
    FntHashSetSlots(&hash, h.term > h.first ? h.term - h.first + 1 : 1);
    uint32_t    records = 0;
    const char* why = nullptr;
    if (!FntRangeLoad(&hash, data, bytes, h.first, h.term, 0, &records, &why)) {
        Check(why && !records && !FntHashFind(&hash, uint16_t(h.first + 1)));
        uint32_t counts[256];
        FntHistBuild(data, data + bytes, counts);
        return 0;
    }
    Check(records <= h.term - h.first || (!bytes && !records));

    // Metrics: a walk that loaded has records ending exactly at the data's end.
    uint32_t counts[256];
    Check(FntHistBuild(data, data + bytes, counts));
    const uint32_t p50 = FntHistPercentile(counts, 1, 254, 50);
    Check(p50 >= 1 && p50 <= 254);
    Check(FntHistPeak(counts, p50, 254) >= p50);
    Check(FntHistPercentile(counts, 1, 255, 95) <= 255);
    const Coord2u cell = {h.cellX, h.cellY};
    uint16_t      ch;
    for (FntGlyphEntry* e = FntHashNext(&hash, nullptr, &ch); e; e = FntHashNext(&hash, e, &ch)) {
        FntGlyphEntryComputeProfile(e, data, bytes, cell, h.threshold, (ch & 3) != 0);
        for (uint32_t q = 0; q < 4; ++q)
            Check(e->profile.width[q] <= FNT_MAX_VALUE + 1);
    }

    // Measuring: the pen over the text.
    FntPen pen;
    FntPenClear(&pen);
    std::vector<Placed> placed;
    uint32_t            width = 0;
    bool                carry = true;
    for (uint32_t i = 0; i < h.textLength; ++i) {
        const FntGlyphEntry* g = FntHashFind(&hash, TextChar(h, i));
        if (!g) {
            width = FntPenAdvanceSpace(&pen, h.space) + h.space;
            carry = true;
            continue;
        }
        const bool     measured = g->profile.measured != 0;
        const uint32_t x = FntPenPlace(&pen, g->profile, measured && !carry ? h.spacing : 0, carry);
        width = FntPenCommit(&pen, g->profile, measured ? h.spacing : 0);
        Check(width >= x);
        placed.push_back({g, int32_t(x)});
        carry = measured;
    }

    // Band drawing and conversion into pages, then the quads.
    const uint32_t textWidth = std::min<uint32_t>(width, 4096);
    const float    height = h.screenHeight ? float(h.screenHeight) : 1.0f;
    const float    pos[2] = {float(int8_t(input[14])), float(int8_t(input[15]))};
    const Rect     clip = {float(h.clip & 15) * 4.0f, float(h.clip >> 4) * 2.0f, 200.0f, 100.0f};
    FntBand        band;
    band.Init(height, pos, (h.clip & 0x80) ? &clip : nullptr, {textWidth, h.cellY});
    uint32_t pageCount = 0;
    Coord2u  pageDims, lastDims;
    band.Pages(&pageCount, &pageDims, &lastDims, nullptr, nullptr);
    const uint8_t alpha[2] = {0, 255}, bright[2] = {255, 255};
    const uint32_t* ramp = FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFFFFFFFF, alpha, bright);
    uint32_t        bands = 0;
    Coord2u         dims;
    FntClip         bandClip;
    int32_t         nextLeft;
    for (; bands < 64 && band.GetBand(bands, &dims, &bandClip, &nextLeft); ++bands) {
        Check(dims.x <= band.m_bandDims.x && dims.y == band.m_bandDims.y);
        // The band's pixels in a buffer of exactly its size, so that any write
        // outside it is caught.
        std::vector<uint8_t> pixels(size_t(dims.x) * dims.y, 0);
        for (const Placed& p : placed)
            FntGlyphEntryBlit(p.glyph, pixels.data(), dims.x, p.x, data, bytes, bandClip);
        uint32_t page;
        Coord2u  at;
        band.Locate(bands, &page, &at);
        Check(page < pageCount);
        const Coord2u pd = page + 1 == pageCount ? lastDims : pageDims;
        Check(at.x + dims.x <= pd.x && at.y + dims.y <= pd.y);
        std::vector<uint8_t> pageBits(size_t(pd.x) * pd.y * 2);
        uint8_t*             pageLevels[1] = {pageBits.data()};
        uint8_t*             bandLevels[1] = {pixels.data()};
        FontConvert(pageLevels, at, pd.x, bandLevels, dims, 1, h.effects, ramp, 2);
    }
    if (bands < 64) {
        std::vector<FntVertex> vertices;
        std::vector<uint16_t>  indices;
        std::vector<uint32_t>  ranges;
        FntGeoBuild(height, {pos[0], pos[1], 0}, nullptr, {textWidth, h.cellY}, band, bands, &vertices, &indices,
                    &ranges);
        Check(ranges.size() == pageCount + 1 && ranges.back() == 4 * bands);
    }
    FntColorAgeRamps(true);
    return 0;
}
