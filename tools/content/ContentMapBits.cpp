/*
 * Makes random one-bit images and writes them as run-coded bands of 16 rows, intact or with one
 * chosen fault. Each band is coded on its own, so a run crossing a band's end is split there, and
 * a 16-bit byte count precedes its runs. The seed functions put the width and height before such a
 * stream.
 */
#include "content/ContentMapBits.h"

#include <cstddef>

namespace {

void PutLength(uint32_t length, ContentBytes* out) {
    // A 255 means that more follows, so a multiple of 255 still needs its closing byte: 255 gives
    // 255, 0 and 300 gives 255, 45.
    for (; length >= 255; length -= 255)
        out->push_back(255);
    out->push_back(uint8_t(length));
}

// One band's runs, from its first cell, of the given cells of the image;
// whether the run that would come next is of set cells.
bool PutRuns(const ContentMapBits& image, uint64_t first, uint64_t cells, ContentBytes* out) {
    auto cell = [&](uint64_t i) { return (image.words[i / 32] >> (i % 32) & 1) != 0; };
    bool     set   = false;
    bool     start = true;
    uint64_t i     = first;
    while (i < first + cells) {
        uint32_t run = 0;
        while (i < first + cells && cell(i) == set)
            ++run, ++i;
        // Colours alternate from clear, so only the first run can be empty (a band starting with a
        // set cell); later ones hold at least one cell and are stored less one. Cells 001110 give
        // 2, 2, 0.
        PutLength(start ? run : run - 1, out);
        start = false;
        set   = !set;
    }
    return set;
}

} // namespace

ContentMapBits ContentMapBitsMake(ContentRng& rng, uint32_t width, uint32_t height) {
    ContentMapBits image;
    image.width  = width;
    image.height = height;
    // The division drops a partial word, so width times height must be a multiple of 32.
    image.words.assign(uint64_t(width) * height / 32, 0);
    const uint64_t cells = uint64_t(width) * height;
    bool           set   = rng.Below(2) != 0;
    for (uint64_t i = 0; i < cells;) {
        const uint32_t kind = rng.Below(8);
        // Runs of 256 cells or more reach PutLength's second byte even when stored less one.
        uint64_t run = kind == 0 ? 1 : kind == 1 ? 256 + rng.Below(700) : 1 + rng.Below(80);
        for (; run && i < cells; --run, ++i)
            if (set)
                image.words[i / 32] |= 1u << (i % 32);
        set = !set;
    }
    return image;
}

void ContentMapBitsWrite(const ContentMapBits& image, ContentMapBitsFault fault, ContentBytes* out) {
    out->clear();
    const uint64_t bandCells = uint64_t(image.width) * 16;
    const uint32_t bands     = image.height / 16;
    for (uint32_t b = 0; b < bands; ++b) {
        ContentBytes runs;
        const bool   nextSet = PutRuns(image, b * bandCells, bandCells, &runs);
        if (fault == CONTENT_MAP_BITS_BAND_OVERFLOW && b == 0) {
            // A set run as long as a band after what the band holds.
            if (!nextSet)
                PutLength(0, &runs);  // one clear cell
            // The byte count below includes these runs, so only the cell total is wrong. At width
            // 96 this is 1535: six bytes of 255, then 5.
            PutLength(uint32_t(bandCells) - 1, &runs);
        }
        uint32_t length = uint32_t(runs.size());
        if (fault == CONTENT_MAP_BITS_LENGTH_PAST && b + 1 == bands)
            length += 1000;
        ContentPut16(out, uint16_t(length));
        out->insert(out->end(), runs.begin(), runs.end());
        if (fault == CONTENT_MAP_BITS_TRUNCATED && b == 1) {
            // The count already written still covers the dropped half.
            out->erase(out->end() - std::ptrdiff_t(runs.size() / 2), out->end());
            return;
        }
    }
    if (fault == CONTENT_MAP_BITS_EXTRA_BLOCKS)
        for (uint32_t i = 0; i < 3; ++i) {
            ContentPut16(out, 3);
            out->insert(out->end(), {0, 254, 254});
        }
}

namespace {
void MapBitsSeed(ContentMapBitsFault fault, ContentBytes* out) {
    ContentRng           rng(139);
    // 48 rows make three bands, enough for the truncation in the second.
    const ContentMapBits image = ContentMapBitsMake(rng, 96, 48);
    ContentBytes         bytes;
    ContentMapBitsWrite(image, fault, &bytes);
    out->clear();
    ContentPut32(out, image.width);
    ContentPut32(out, image.height);
    out->insert(out->end(), bytes.begin(), bytes.end());
}
} // namespace

void ContentMapBitsSeed(ContentBytes* out) { MapBitsSeed(CONTENT_MAP_BITS_NONE, out); }
void ContentMapBitsSeedOverflow(ContentBytes* out) { MapBitsSeed(CONTENT_MAP_BITS_BAND_OVERFLOW, out); }
void ContentMapBitsSeedTruncated(ContentBytes* out) { MapBitsSeed(CONTENT_MAP_BITS_TRUNCATED, out); }
