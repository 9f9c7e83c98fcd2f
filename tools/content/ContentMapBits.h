// The explored-map image the server sends (messages 139 and 138): one block
// per band of 16 rows, each a 16-bit little-endian length and then runs of
// cells that alternate clear and set, starting clear. A run's length is a
// sum of bytes, every 255 continuing it; the first run of a block is the sum
// itself, every later one the sum plus one.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

// A bit image: cell (x, y) is bit x + y * width of words, least significant
// bit first; width a multiple of 32, height a multiple of 16.
struct ContentMapBits {
    uint32_t              width = 0, height = 0;
    std::vector<uint32_t> words;
    bool Cell(uint32_t x, uint32_t y) const {
        const uint64_t bit = uint64_t(y) * width + x;
        return words[bit / 32] >> (bit % 32) & 1;
    }
};

enum ContentMapBitsFault : uint32_t {
    CONTENT_MAP_BITS_NONE,
    CONTENT_MAP_BITS_TRUNCATED,      // the image cut in the middle of its second block
    CONTENT_MAP_BITS_LENGTH_PAST,    // the last block's length runs past the image's end
    CONTENT_MAP_BITS_BAND_OVERFLOW,  // the first block's runs go on past its band
    CONTENT_MAP_BITS_EXTRA_BLOCKS,   // blocks after the last band
    CONTENT_MAP_BITS_FAULTS,
};

// Random cells in runs of random lengths (some longer than 255, some of one).
ContentMapBits ContentMapBitsMake(ContentRng& rng, uint32_t width, uint32_t height);
void           ContentMapBitsWrite(const ContentMapBits& image, ContentMapBitsFault fault, ContentBytes* out);

// Fuzz seeds of CharMapDecode ({width, height, image}): a writer's image
// and its band-overflow and truncated variants.
void ContentMapBitsSeed(ContentBytes* out);
void ContentMapBitsSeedOverflow(ContentBytes* out);
void ContentMapBitsSeedTruncated(ContentBytes* out);
