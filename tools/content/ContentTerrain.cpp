/*
 * Builds a made-up map terrain in memory and writes it as one element in either of two encodings,
 * or with one chosen fault. ContentTerrainMake fills a ContentTerrain from the random source, and
 * the two writers then append its records to a byte list in a fixed order. The Stripped writer
 * turns heights into block coefficients and Huffman codes, while the Bloated writer stores them as
 * floats and adds computed light bytes. Both note record offsets in a ContentTerrainLayout, which
 * the fault writer uses to find the bytes to patch or cut. Per-tile arrays are held row by row
 * over the whole map but written chunk by chunk, so both sides must be multiples of 32 tiles.
 */
#include "content/ContentTerrain.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

namespace {

constexpr uint32_t MAGIC          = 0x87821134;
constexpr uint32_t VERSION        = 17;
constexpr uint32_t CHUNK          = CONTENT_TERRAIN_CHUNK;
constexpr uint32_t SYMBOLS        = 1024;
constexpr uint32_t ESCAPE         = 1023;
constexpr int32_t  BIAS           = 512;
// Also the number of counts in a chunk's code table, one for each length from 1 to 18.
constexpr uint32_t MAX_LENGTH     = 18;
constexpr uint32_t SYMBOL_BITS    = 10;
// Bytes per image row: 272 bits / 8.
constexpr uint32_t SHADOW_STRIDE  = 34;
constexpr double   TILE           = 96.0;

// Bits most significant first, appended to a byte list.
struct Bits {
    ContentBytes* out;
    uint32_t      used = 0;  // bits of the last byte in use; 0 or 8 when full

    // Appends the low n bits of v. A new zero byte is pushed only when a bit needs it, so unused
    // bits at the end stay 0: Put(3, 5) then Put(2, 1) leaves the single byte 10101000.
    void Put(uint32_t n, uint64_t v) {
        for (uint32_t i = n; i-- > 0;) {
            if (used % 8 == 0) {
                out->push_back(0);
                used = 0;
            }
            if ((v >> i) & 1)
                out->back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    // Writes nothing: the rest of the last byte is already 0, and the next Put opens a new byte.
    void Align() { used = 0; }
};

// Bits needed for values 0..range. At least 1, because the width fields store width - 1 or need a
// nonzero width: 0 gives 1, 5 gives 3, 65535 gives 16.
uint32_t WidthOf(uint64_t range) {
    return std::max(1u, uint32_t(std::bit_width(range)));
}

// One 1-D step and its inverse over four values a stride apart.
void Step(int32_t* v, uint32_t stride) {
    // All four inputs are read before the first write, since the results replace them in place.
    // With 24, 16, 8, 8 the difference is 8 and the sum 40, giving 0, 16, 32, 48.
    int32_t d = v[0] - v[stride], s = v[0] + v[stride], c2 = v[2 * stride], c3 = v[3 * stride];
    v[0]          = d - c2;
    v[stride]     = d + c2;
    v[2 * stride] = s - c3;
    v[3 * stride] = s + c3;
}

// Halving must be exact, or Step could not restore the heights. The remainder test also catches
// odd negative values, whose remainder is -1.
int32_t Half(int32_t v) {
    assert(v % 2 == 0 && "heights off the transform's lattice");
    return v / 2;
}

// Solves Step's equations for its inputs: 0, 16, 32, 48 gives d = 8 and s = 40, hence 24, 16, 8,
// 8. The first result is the mean of the four values, and each result divides by at most 4 in all.
void Unstep(int32_t* v, uint32_t stride) {
    int32_t o0 = v[0], o1 = v[stride], o2 = v[2 * stride], o3 = v[3 * stride];
    int32_t d = Half(o0 + o1), s = Half(o2 + o3);
    v[0]          = Half(s + d);
    v[stride]     = Half(s - d);
    v[2 * stride] = Half(o1 - o0);
    v[3 * stride] = Half(o3 - o2);
}

// Maps -512..510 to 0..1022 and all else to ESCAPE. The upper bound is one short of symmetric
// because 511 would land on 1023, the escape itself.
uint32_t DetailSymbol(int32_t v) {
    return v >= -BIAS && v < BIAS - 1 ? uint32_t(v + BIAS) : ESCAPE;
}

void PutF32(ContentBytes* out, float v) {
    ContentPutF32(out, v);
}

// The record framing of the two stages: a tag, and at the Bloated stage its byte count.
size_t Tag(ContentBytes* out, uint8_t tag, bool bloated, uint32_t bytes) {
    // The offset returned is that of the tag byte, so a record's body starts 1 byte later when
    // Stripped and 5 bytes later when Bloated. It counts from the start of the list, so it is an
    // offset within the element only if the list was empty before.
    size_t at = out->size();
    ContentPut8(out, tag);
    if (bloated)
        ContentPut32(out, bytes);
    return at;
}

// Reorders a row-by-row array so that each chunk's 1024 tiles lie together. On a map 64 tiles
// wide, output item 32 is tile (0, 1), and tile (32, 0) comes at item 1024. Tiles beyond the last
// whole chunk would be left out.
template <class T>
void PutChunkOrder(const ContentTerrain& t, const std::vector<T>& rows, void (*put)(ContentBytes*, T),
                   ContentBytes* out) {
    for (uint32_t cy = 0; cy < t.tilesY / CHUNK; ++cy)
        for (uint32_t cx = 0; cx < t.tilesX / CHUNK; ++cx)
            for (uint32_t y = cy * CHUNK; y < (cy + 1) * CHUNK; ++y)
                for (uint32_t x = cx * CHUNK; x < (cx + 1) * CHUNK; ++x)
                    put(out, rows[size_t(y) * t.tilesX + x]);
}

void PutByte(ContentBytes* out, uint8_t v) {
    out->push_back(v);
}

// The conversion to float is exact for magnitudes up to 2^24.
void PutHeight(ContentBytes* out, int32_t v) {
    ContentPutF32(out, float(v));
}

// Chunk order as in PutChunkOrder, but four tiles to a byte, so a chunk takes 256 bytes.
void PutVariants(const ContentTerrain& t, ContentBytes* out) {
    for (uint32_t cy = 0; cy < t.tilesY / CHUNK; ++cy)
        for (uint32_t cx = 0; cx < t.tilesX / CHUNK; ++cx)
            for (uint32_t y = cy * CHUNK; y < (cy + 1) * CHUNK; ++y)
                for (uint32_t x = cx * CHUNK; x < (cx + 1) * CHUNK; x += 4) {
                    const uint8_t* v = &t.variants[size_t(y) * t.tilesX + x];
                    // The leftmost tile takes the lowest two bits: 0, 1, 2, 3 gives 0xE4. A value
                    // above 3 would spill into its neighbours' bits.
                    out->push_back(uint8_t(v[0] | v[1] << 2 | v[2] << 4 | v[3] << 6));
                }
}

// Writes the count in 8 bits, a shared width in 3 bits, then the values at that width. The list 5,
// 2, 7 needs width 3, so 8 + 3 + 9 = 20 bits, padded with zeros to 3 bytes.
void PutPackedList(const std::vector<uint8_t>& list, ContentBytes* out) {
    Bits     bits{out};
    uint32_t width = 1;
    for (uint8_t v : list)
        width = std::max(width, WidthOf(v));
    // The width must fit its 3-bit field, which limits values to 127, and the count must fit in
    // one byte.
    assert(width <= 7 && list.size() < 256);
    bits.Put(8, list.size());
    // An empty list is the count byte alone, with no width field.
    if (list.empty())
        return;
    bits.Put(3, width);
    for (uint8_t v : list)
        bits.Put(width, v);
}

// Each chunk gets a 32-bit run size, the run bytes and the 128-byte mask; the size does not
// include the mask. Entries have no fixed length, so finding a later one means adding up those
// before it.
void PutShadowEntries(const ContentTerrain& t, ContentBytes* out) {
    for (uint32_t i = 0; i < t.Chunks(); ++i) {
        // Without shadows each chunk still gets an entry, of 4 + 128 zero bytes. Only the Bloated
        // writer reaches this, as the Stripped one leaves the record out.
        if (!t.hasShadows) {
            ContentPut32(out, 0);
            ContentPutZeros(out, CONTENT_TERRAIN_MASK_BYTES);
            continue;
        }
        const ContentTerrainShadow& s = t.shadows[i];
        ContentPut32(out, uint32_t(s.runs.size()));
        ContentPutBytes(out, s.runs.data(), s.runs.size());
        ContentPutBytes(out, s.mask, sizeof s.mask);
    }
}

// One byte and four floats, 17 bytes in all; the Bloated writer states that size ahead of the
// record.
void PutShine(const ContentTerrain& t, ContentBytes* out) {
    ContentPut8(out, 0);
    for (float v : t.shine)
        PutF32(out, v);
}

// Packs the view distance in bits 0..5, constants in bits 6..15, and the chunk counts less one in
// bits 16..23 and 24..31. For 64 x 64 tiles and a view of 8 this is 0x01016088. A side below 32
// tiles would wrap the subtraction and corrupt the word.
uint32_t ParamsWord(const ContentTerrain& t) {
    return (t.viewChunks & 0x3F) | 2u << 6 | 96u << 8 | (t.tilesY / CHUNK - 1) << 16 | (t.tilesX / CHUNK - 1) << 24;
}

// An image of 272 x 272 bits with a few discs of shadow, its run code and
// the mask of tiles it covers wholly.
void MakeShadow(ContentRng& rng, ContentTerrainShadow* shadow) {
    constexpr uint32_t SIDE = CONTENT_TERRAIN_SHADOW_SIDE;
    std::vector<uint8_t> image(SIDE * SHADOW_STRIDE, 0);
    // From 0 to 3 discs, so some images come out blank and have an all-zero mask.
    uint32_t discs = rng.Below(4);
    for (uint32_t d = 0; d < discs; ++d) {
        float cx = float(rng.Below(SIDE)), cy = float(rng.Below(SIDE)), r = 10.0f + float(rng.Below(60));
        for (uint32_t y = 0; y < SIDE; ++y)
            for (uint32_t x = 0; x < SIDE; ++x)
                if ((float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy) <= r * r)
                    image[y * SHADOW_STRIDE + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // The runs are made from the same image as the mask, so the two agree.
    shadow->runs.clear();
    ContentTerrainRunCode(image.data(), SIDE, SHADOW_STRIDE, SIDE, &shadow->runs);
    std::memset(shadow->mask, 0, sizeof shadow->mask);
    for (uint32_t ty = 0; ty < CHUNK; ++ty)
        for (uint32_t tx = 0; tx < CHUNK; ++tx) {
            bool all = true;
            // The image has a border of 8 bits around the chunk: 8 + 32 * 8 + 8 = 272. Tile (0, 0)
            // is therefore rows 8..15 of byte column 1, and it counts as covered only if all 64 of
            // its bits are set.
            for (uint32_t y = 8 + 8 * ty; y < 16 + 8 * ty; ++y)
                all = all && image[y * SHADOW_STRIDE + 1 + tx] == 0xFF;
            // The mask has one bit per tile, 4 bytes per row of 32 tiles, leftmost tile in the
            // highest bit.
            if (all)
                shadow->mask[ty * 4 + tx / 8] |= uint8_t(0x80 >> (tx % 8));
        }
}

}  // namespace

// Undoes the inverse transform, rows first as that one ends with rows. Each pass divides by up to
// 4, so heights that are multiples of 16 always give whole coefficients. A flat block of height h
// gives h as coefficient 0 and 0 for the rest.
void ContentTerrainBlockForward(const int32_t heights[16], int32_t coeffs[16]) {
    std::copy(heights, heights + 16, coeffs);
    for (uint32_t r = 0; r < 4; ++r)
        Unstep(coeffs + 4 * r, 1);
    for (uint32_t c = 0; c < 4; ++c)
        Unstep(coeffs + c, 4);
}

// Uses only sums and differences, so any whole coefficients give heights that
// ContentTerrainBlockForward takes back exactly, as long as nothing overflows.
void ContentTerrainBlockInverse(const int32_t coeffs[16], int32_t heights[16]) {
    std::copy(coeffs, coeffs + 16, heights);
    for (uint32_t c = 0; c < 4; ++c)
        Step(heights + c, 4);
    for (uint32_t r = 0; r < 4; ++r)
        Step(heights + 4 * r, 1);
}

// Builds a Huffman tree and, if it is too deep, flattens the weights and tries again. Weights 1,
// 1, 2, 4 give lengths 3, 3, 2, 1. The limit must allow a balanced tree over the used symbols (10
// bits for 1024 of them), or the loop would not end.
std::vector<uint32_t> ContentTerrainCodeLengths(const std::vector<uint64_t>& frequencies, uint32_t maxLength) {
    std::vector<uint32_t> lengths(frequencies.size(), 0);
    std::vector<uint64_t> weights = frequencies;
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < weights.size(); ++s)
        if (weights[s])
            used.push_back(s);
    // A lone symbol would sit at the root with depth 0, so it is given one bit to have a code at
    // all.
    if (used.size() == 1)
        lengths[used[0]] = 1;
    if (used.size() <= 1)
        return lengths;
    for (;;) {
        // Huffman's merge; ties go to the lower node number, so the code is
        // the same everywhere.
        using Node = std::pair<uint64_t, uint32_t>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        // Nodes 0..n-1 are the used symbols; each merge appends an inner node, so the last one
        // appended is the root.
        std::vector<uint32_t> parent(used.size(), 0);
        for (uint32_t i = 0; i < used.size(); ++i)
            queue.push({weights[used[i]], i});
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            uint32_t id = uint32_t(parent.size());
            parent.push_back(0);
            parent[a.second] = parent[b.second] = id;
            queue.push({a.first + b.first, id});
        }
        uint32_t root    = uint32_t(parent.size() - 1);
        uint32_t longest = 0;
        for (uint32_t i = 0; i < used.size(); ++i) {
            uint32_t depth = 0;
            // Depth, and so code length, is the number of steps up to the root.
            for (uint32_t n = i; n != root; n = parent[n])
                ++depth;
            lengths[used[i]] = depth;
            longest          = std::max(longest, depth);
        }
        if (longest <= maxLength)
            return lengths;
        // Flatter weights give a shallower tree.
        for (uint32_t s : used)
            weights[s] = (weights[s] + 1) / 2;
    }
}

// Works in two passes over the 64 blocks: the first gathers value ranges and symbol counts, the
// second writes the values with the widths and codes those fixed. The table goes ahead of the
// values because they cannot be read without it.
void ContentTerrainEncodeChunk(const int32_t heights[1024], ContentBytes* out) {
    int32_t blocks[64][16];
    for (uint32_t by = 0; by < 8; ++by)
        for (uint32_t bx = 0; bx < 8; ++bx) {
            int32_t block[16];
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c)
                    block[4 * r + c] = heights[(4 * by + r) * CHUNK + 4 * bx + c];
            ContentTerrainBlockForward(block, blocks[by * 8 + bx]);
        }
    // The ranges start inside out, so a chunk without escapes is recognised by its minimum still
    // lying above its maximum.
    int32_t dcMin = INT32_MAX, dcMax = INT32_MIN, escMin = INT32_MAX, escMax = INT32_MIN;
    std::vector<uint64_t> frequencies(SYMBOLS, 0);
    for (const auto& b : blocks) {
        dcMin = std::min(dcMin, b[0]);
        dcMax = std::max(dcMax, b[0]);
        for (uint32_t k = 1; k < 16; ++k) {
            uint32_t s = DetailSymbol(b[k]);
            ++frequencies[s];
            if (s == ESCAPE) {
                escMin = std::min(escMin, b[k]);
                escMax = std::max(escMax, b[k]);
            }
        }
    }
    // Without escapes the range becomes 0..0, which keeps the header fields valid with a width of
    // 1.
    if (escMin > escMax)
        escMin = escMax = 0;
    // First coefficients and escapes are stored as offsets from their minimum. A range of -100..27
    // spans 127 and takes 7 bits, and -98 is written as 2. The subtraction is done in 64 bits so
    // that it cannot overflow.
    uint32_t dcBits = WidthOf(uint64_t(int64_t(dcMax) - dcMin)), escBits = WidthOf(uint64_t(int64_t(escMax) - escMin));
    // Each width less one must fit a 4-bit field, and each minimum a signed 16-bit one.
    assert(dcBits <= 16 && escBits <= 16 && dcMin >= INT16_MIN && dcMin <= INT16_MAX && escMin >= INT16_MIN &&
           escMin <= INT16_MAX);
    std::vector<uint32_t> lengths = ContentTerrainCodeLengths(frequencies, MAX_LENGTH);
    // Canonical order: by length, then by symbol.
    std::vector<uint32_t> order;
    for (uint32_t s = 0; s < SYMBOLS; ++s)
        if (lengths[s])
            order.push_back(s);
    // The order was filled by rising symbol, and a stable sort keeps that order within a length.
    // Codes are never written, so a reader must be able to derive them from the counts and this
    // order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return lengths[a] < lengths[b]; });
    std::vector<uint32_t> codes(SYMBOLS, 0), counts(MAX_LENGTH + 1, 0);
    uint32_t code = 0, len = 1;
    for (uint32_t s : order) {
        // Codes count up, with a zero bit appended each time the length grows. Lengths 1, 2, 3, 3
        // give 0, 10, 110, 111.
        for (; len < lengths[s]; ++len)
            code <<= 1;
        codes[s] = code++;
        ++counts[lengths[s]];
    }
    uint32_t countBits = WidthOf(*std::max_element(counts.begin(), counts.end()));

    Bits bits{out};
    // These four fields take 16 + 4 + 16 + 4 = 40 bits, so the table starts exactly 5 bytes into
    // the chunk. ContentWriteTerrainMalformed relies on that when it replaces the table.
    bits.Put(16, uint16_t(dcMin));
    bits.Put(4, dcBits - 1);
    bits.Put(16, uint16_t(escMin));
    bits.Put(4, escBits - 1);
    bits.Put(8, countBits - 1);
    for (uint32_t l = 1; l <= MAX_LENGTH; ++l)
        bits.Put(countBits, counts[l]);
    for (uint32_t s : order)
        bits.Put(SYMBOL_BITS, s);
    for (const auto& b : blocks) {
        bits.Put(dcBits, uint32_t(b[0] - dcMin));
        for (uint32_t k = 1; k < 16; ++k) {
            uint32_t s = DetailSymbol(b[k]);
            bits.Put(lengths[s], codes[s]);
            // The escape code says only that the value is out of range; the value follows as an
            // offset from escMin.
            if (s == ESCAPE)
                bits.Put(escBits, uint32_t(b[k] - escMin));
        }
    }
    // The next chunk, or the next record's tag, starts on a byte of its own.
    bits.Align();
}

// Each row is coded separately as run lengths that alternate between 0 bits and 1 bits, starting
// with 0 bits. Rows have no end mark; a row is over when its runs add up to its width.
void ContentTerrainRunCode(const uint8_t* image, uint32_t bits, uint32_t stride, uint32_t rows,
                           ContentBytes* out) {
    auto run = [&](uint32_t n) {
        // A byte of 255 stands for 254 bits with the run going on, so the closing byte is 0..254.
        // A blank row of 272 bits becomes 255, 18, and a run of exactly 254 is the single byte
        // 254.
        for (; n >= 255; n -= 254)
            out->push_back(255);
        out->push_back(uint8_t(n));
    };
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row   = image + size_t(y) * stride;
        uint32_t       value = 0, n = 0;
        for (uint32_t x = 0; x < bits; ++x) {
            uint32_t bit = row[x / 8] >> (7 - x % 8) & 1;
            if (bit != value) {
                run(n);  // 0 only before a leading 1
                value = bit;
                n     = 0;
            }
            ++n;
        }
        if (bits)
            run(n);
    }
}

// The factor is close to pi / 508, so code 254 is about a right angle and 113 about 40 degrees.
// Rounding through float gives the light calculation the same angle that the Bloated writer
// stores.
double ContentTerrainLightAngle(uint8_t code) {
    return double(float(code * 282.74334716796875 / 45720));
}

// Adds the unit normals of the four triangles around a tile and measures the sum against the light
// direction. A flat tile at angle code 113 has a dot product of about 0.643, which gives 255 * (1
// - 0.357^4), rounded to 251.
std::vector<uint8_t> ContentTerrainIntensity(const ContentTerrain& t) {
    double a = ContentTerrainLightAngle(t.angleCode);
    double lx = std::cos(a), lz = std::sin(a);
    std::vector<uint8_t> out(size_t(t.tilesX) * t.tilesY);
    auto h = [&](uint32_t x, uint32_t y) { return double(t.heights[size_t(y) * t.tilesX + x]); };
    for (uint32_t y = 0; y < t.tilesY; ++y)
        for (uint32_t x = 0; x < t.tilesX; ++x) {
            double c = h(x, y);
            // A neighbour beyond the map edge takes the tile's own height, so the ground counts as
            // level there.
            double u = y ? h(x, y - 1) : c, d = y + 1 < t.tilesY ? h(x, y + 1) : c;
            double l = x ? h(x - 1, y) : c, r = x + 1 < t.tilesX ? h(x + 1, y) : c;
            struct V {
                double x, y, z;
            };
            V U{0, -TILE, u}, L{-TILE, 0, l}, C{0, 0, c}, R{TILE, 0, r}, D{0, TILE, d};
            auto normal = [](V a, V b, V c2) {
                V e{b.x - a.x, b.y - a.y, b.z - a.z}, f{c2.x - a.x, c2.y - a.y, c2.z - a.z};
                V n{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
                double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                return V{n.x / len, n.y / len, n.z / len};
            };
            // The corner order makes each normal's z positive, 96 * 96 before scaling, so neither
            // the single normals nor their sum can have zero length.
            V n1 = normal(U, C, L), n2 = normal(U, R, C), n3 = normal(L, C, D), n4 = normal(C, R, D);
            V n{n1.x + n2.x + n3.x + n4.x, 0, n1.z + n2.z + n3.z + n4.z};
            n.y        = n1.y + n2.y + n3.y + n4.y;
            double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // The light has no y part, so n.y counts only towards the length. Slopes facing away
            // are clamped to 0 and come out black.
            double dot = std::clamp((n.x * lx + n.z * lz) / len, 0.0, 1.0);
            out[size_t(y) * t.tilesX + x] = uint8_t(std::lround(255.0 * (1.0 - std::pow(1.0 - dot, 4))));
        }
    return out;
}

// Stripped records carry no byte counts, so their order is part of the format. Tag 3 is used for
// both the variants and the shine, told apart by their place.
void ContentTerrainWriteStripped(const ContentTerrain& t, ContentBytes* out, ContentTerrainLayout* layout) {
    ContentTerrainLayout at{};
    ContentPut32(out, MAGIC);
    ContentPut32(out, VERSION);
    at.params = Tag(out, 0, false, 0);
    ContentPut32(out, ParamsWord(t));
    ContentPut8(out, t.angleCode);
    ContentPut16(out, t.shade);
    ContentPut8(out, t.ambientCode);
    ContentPut8(out, t.diffuseCode);
    at.heights = Tag(out, 1, false, 0);
    for (uint32_t cy = 0; cy < t.tilesY / CHUNK; ++cy)
        for (uint32_t cx = 0; cx < t.tilesX / CHUNK; ++cx) {
            int32_t chunk[CHUNK * CHUNK];
            for (uint32_t y = 0; y < CHUNK; ++y)
                for (uint32_t x = 0; x < CHUNK; ++x)
                    chunk[y * CHUNK + x] = t.heights[size_t(cy * CHUNK + y) * t.tilesX + cx * CHUNK + x];
            ContentTerrainEncodeChunk(chunk, out);
        }
    at.tiles = Tag(out, 2, false, 0);
    PutChunkOrder(t, t.tileIds, PutByte, out);
    at.tileTypes = Tag(out, 4, false, 0);
    PutPackedList(t.tileTypes, out);
    at.tileSurfaces = Tag(out, 5, false, 0);
    PutPackedList(t.tileSurfaces, out);
    at.variants = Tag(out, 3, false, 0);
    PutVariants(t, out);
    // An absent record leaves its layout offset at 0, which no record can have, since the magic
    // number comes first.
    if (t.hasShadows) {
        at.shadows = Tag(out, 7, false, 0);
        PutShadowEntries(t, out);
    }
    if (t.hasShine) {
        at.shine = Tag(out, 3, false, 0);
        PutShine(t, out);
    }
    at.end = Tag(out, 255, false, 0);
    if (layout)
        *layout = at;
}

// Each record states its size after the tag. Unlike the Stripped form, it holds the light bytes
// and always has a shadow record.
void ContentTerrainWriteBloated(const ContentTerrain& t, ContentBytes* out, ContentTerrainLayout* layout) {
    ContentTerrainLayout at{};
    uint32_t tiles = t.tilesX * t.tilesY;
    ContentPut32(out, MAGIC);
    ContentPut32(out, VERSION);
    // 26 bytes: two sizes, the view distance, the angle, a 16-bit shade and two light levels.
    at.params = Tag(out, 0, true, 26);
    ContentPut32(out, t.tilesX);
    ContentPut32(out, t.tilesY);
    // One view chunk is 32 tiles of 96 units, so a view of 8 becomes 24576.
    PutF32(out, float(t.viewChunks & 0x3F) * 3072.0f);
    PutF32(out, float(ContentTerrainLightAngle(t.angleCode)));
    ContentPut16(out, t.shade);
    // Maps the byte 0..255 onto 0..2.
    PutF32(out, float(t.ambientCode) * 2 / 255);
    PutF32(out, float(t.diffuseCode) * 2 / 255);
    at.heights = Tag(out, 1, true, tiles * 4);
    PutChunkOrder(t, t.heights, PutHeight, out);
    at.tiles = Tag(out, 2, true, tiles);
    PutChunkOrder(t, t.tileIds, PutByte, out);
    at.tileTypes = Tag(out, 4, true, uint32_t(t.tileTypes.size() + 1));
    ContentPut8(out, uint8_t(t.tileTypes.size()));
    ContentPutBytes(out, t.tileTypes.data(), t.tileTypes.size());
    at.tileSurfaces = Tag(out, 5, true, uint32_t(t.tileSurfaces.size() + 1));
    ContentPut8(out, uint8_t(t.tileSurfaces.size()));
    ContentPutBytes(out, t.tileSurfaces.data(), t.tileSurfaces.size());
    at.variants = Tag(out, 3, true, tiles / 4);
    PutVariants(t, out);
    at.intensity = Tag(out, 9, true, tiles);
    PutChunkOrder(t, ContentTerrainIntensity(t), PutByte, out);
    at.shadows = Tag(out, 7, true, 0);
    PutShadowEntries(t, out);
    // The run codes vary in length, so the size is written as 0 and filled in afterwards, less the
    // 5 bytes of tag and size.
    ContentPatch32(out, at.shadows + 1, uint32_t(out->size() - at.shadows - 5));
    if (t.hasShine) {
        at.shine = Tag(out, 3, true, 17);
        PutShine(t, out);
    }
    at.end = Tag(out, 255, true, 0);
    if (layout)
        *layout = at;
}

// Names a and b give a, NUL, b, NUL, NUL; the closing empty name marks the end, so no listed name
// should itself be empty.
std::u16string ContentTerrainDeps(const ContentTerrain& t) {
    std::u16string deps;
    if (!t.shineName.empty())
        deps.append(t.shineName).push_back(0);
    for (const std::u16string& name : t.tileNames)
        deps.append(name).push_back(0);
    deps.push_back(0);
    return deps;
}

// Replaces whatever the terrain held. The result depends on the order of the random draws, so a
// draw added or moved changes everything after it. The tile count must not be 0, as tile ids are
// taken modulo it.
void ContentTerrainMake(ContentRng& rng, uint32_t tilesX, uint32_t tilesY, uint32_t tileCount,
                        ContentTerrain* t) {
    *t        = ContentTerrain();
    t->tilesX = tilesX;
    t->tilesY = tilesY;
    t->x0     = 0;
    t->y0     = 0;
    t->x1     = float(tilesX) * 96.0f;
    t->y1     = float(tilesY) * 96.0f;
    size_t tiles = size_t(tilesX) * tilesY;
    // Hills on multiples of 16 (always whole coefficients), and a mesa whose
    // cliff needs escaped detail values.
    float phase[4];
    for (float& p : phase)
        p = 6.283f * rng.Unit();
    uint32_t mx = rng.Below(tilesX), my = rng.Below(tilesY), mr = 6 + rng.Below(10);
    t->heights.resize(tiles);
    for (uint32_t y = 0; y < tilesY; ++y)
        for (uint32_t x = 0; x < tilesX; ++x) {
            float hill = 600.0f * std::sin(float(x) * 0.07f + phase[0]) * std::cos(float(y) * 0.05f + phase[1]) +
                         150.0f * std::sin(float(x + y) * 0.21f + phase[2]);
            // Rounding to 16 keeps each height on the transform's lattice. Hills stay within 752
            // either way, so even with the mesa's 2560 no height exceeds 3312, well inside 16
            // bits.
            int32_t h   = 16 * int32_t(std::lround(hill / 16.0f));
            int64_t dx = int64_t(x) - mx, dy = int64_t(y) - my;
            if (dx * dx + dy * dy < int64_t(mr) * mr)
                h += 16 * 160;
            t->heights[size_t(y) * tilesX + x] = h;
        }
    t->tileIds.resize(tiles);
    t->variants.resize(tiles);
    for (uint32_t y = 0; y < tilesY; ++y)
        for (uint32_t x = 0; x < tilesX; ++x) {
            // Patches of 8 x 8 tiles, each mixing two neighbouring ids: with 7 tile types, the
            // patch at column 2, row 1 holds ids 5 and 6.
            t->tileIds[size_t(y) * tilesX + x]  = uint8_t((x / 8 + (y / 8) * 3 + rng.Below(2)) % tileCount);
            t->variants[size_t(y) * tilesX + x] = uint8_t(rng.Below(4));
        }
    for (uint32_t i = 0; i < tileCount; ++i) {
        t->tileTypes.push_back(uint8_t(rng.Below(8)));
        // Below 128, so that each value fits the 7-bit limit of the packed list.
        t->tileSurfaces.push_back(uint8_t(rng.Below(128)));
        std::string name = "Terrain\\Tile" + std::to_string(i) + ".tex";
        t->tileNames.emplace_back(name.begin(), name.end());
    }
    t->shadows.resize(t->Chunks());
    for (ContentTerrainShadow& s : t->shadows)
        MakeShadow(rng, &s);
}

// Picks coefficients and runs the inverse transform, so the heights are whole by construction.
// Only the heights change, and the array must already have its full size.
void ContentTerrainRandomHeights(ContentRng& rng, ContentTerrain* t) {
    for (uint32_t by = 0; by < t->tilesY / 4; ++by)
        for (uint32_t bx = 0; bx < t->tilesX / 4; ++bx) {
            int32_t coeffs[16], heights[16];
            uint32_t inChunk = (by % 8) * 8 + bx % 8;
            // Every third diagonal of chunks has all details 0, which exercises the code table
            // with a single one-bit code.
            bool     flat    = (bx / 8 + by / 8) % 3 == 0;  // chunks of one detail symbol
            coeffs[0] = int32_t(rng.Below(65536)) - 32768;
            // The first two blocks of each chunk take the lowest and highest first coefficient,
            // which forces the full 16-bit width.
            if (inChunk == 0)
                coeffs[0] = -32768;
            if (inChunk == 1)
                coeffs[0] = 32767;
            for (uint32_t k = 1; k < 16; ++k) {
                uint32_t pick = rng.Below(100);
                // About one detail in twenty is drawn from -3000..3000, where most values need the
                // escape; the others stay within 20 of zero.
                coeffs[k] = flat ? 0 : pick < 5 ? int32_t(rng.Below(6001)) - 3000 : int32_t(rng.Below(41)) - 20;
            }
            ContentTerrainBlockInverse(coeffs, heights);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c)
                    t->heights[size_t(4 * by + r) * t->tilesX + 4 * bx + c] = heights[4 * r + c];
        }
}

// The fixed seed makes the same terrain on each call. The fault writer counts on its 4 chunks and
// 4096 tiles for its offsets.
void ContentTerrainSmall(ContentTerrain* t) {
    ContentRng rng(56);
    ContentTerrainMake(rng, 64, 64, 5, t);
}

void ContentTerrainMakeScene(ContentRng& rng, ContentTerrain* t) {
    ContentTerrainMake(rng, 96, 64, 7, t);
    t->hasShine = true;
}

// Appends to the list without clearing it; any nonzero arg selects the Stripped form.
void ContentWriteTerrain(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentTerrain t;
    ContentTerrainMakeScene(rng, &t);
    if (arg == 0)
        ContentTerrainWriteBloated(t, out);
    else
        ContentTerrainWriteStripped(t, out);
}

// One name for each ContentTerrainFault, in the enum's order. A fault added without its name here
// would leave a null pointer at the end and shift the names after it.
const char* const g_contentTerrainFaultNames[CONTENT_TERRAIN_FAULTS] = {
    "dims-not-32",       "dims-65536",         "dims-over-4096",      "view-nan",
    "view-negative",     "angle-nan",          "angle-255",           "height-nan",
    "height-infinite",   "tiles-64",           "tile-id-range",       "shadow-size-past-end",
    "shadow-mask-cut",   "shadow-short",       "bloated-cut",         "dims-vs-rect",
    "list-width-0",      "tile-types-empty",   "tiles-cut",           "variants-cut",
    "table-count-width", "table-over-n",       "table-kraft",         "heights-cut",
    "stripped-shadow-past-end",
};

// Faults that a writer can express are put into the terrain first; the others are patched or cut
// into the finished bytes at the offsets the writer reported.
void ContentWriteTerrainMalformed(ContentTerrainFault fault, ContentBytes* out) {
    ContentTerrain t;
    ContentTerrainSmall(&t);
    switch (fault) {
        case CONTENT_TERRAIN_TILES_64:
            t.tileTypes.resize(64, 1);
            t.tileSurfaces.resize(64, 1);
            break;
        // With 5 tile types the valid ids are 0..4, so the last tile gets 5.
        case CONTENT_TERRAIN_TILE_ID_RANGE: t.tileIds[t.tileIds.size() - 1] = uint8_t(t.tileTypes.size()); break;
        case CONTENT_TERRAIN_TILE_TYPES_EMPTY: t.tileTypes.clear(); break;
        default: break;
    }
    ContentTerrainLayout at;
    // The layout offsets count from the start of the list, so it has to be empty here.
    out->clear();
    if (fault < CONTENT_TERRAIN_FIRST_STRIPPED_FAULT) {
        ContentTerrainWriteBloated(t, out, &at);
        // Skips the tag and byte count to reach each record's body.
        size_t params = at.params + 5, heights = at.heights + 5, shadows = at.shadows + 5;
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        auto patchF32 = [&](size_t offset, float v) { ContentPatch32(out, offset, std::bit_cast<uint32_t>(v)); };
        switch (fault) {
            case CONTENT_TERRAIN_DIMS_NOT_32: ContentPatch32(out, params, 48); break;
            case CONTENT_TERRAIN_DIMS_65536:
                ContentPatch32(out, params, 65536);
                ContentPatch32(out, params + 4, 65536);
                break;
            case CONTENT_TERRAIN_DIMS_OVER_4096:
                // 4128 is 129 * 32, a whole number of chunks, so only the upper limit is broken.
                ContentPatch32(out, params, 4128);
                ContentPatch32(out, params + 4, 32);
                break;
            case CONTENT_TERRAIN_VIEW_NAN: patchF32(params + 8, nan); break;
            case CONTENT_TERRAIN_VIEW_NEGATIVE: patchF32(params + 8, -1.0f); break;
            case CONTENT_TERRAIN_ANGLE_NAN: patchF32(params + 12, nan); break;
            case CONTENT_TERRAIN_ANGLE_255: patchF32(params + 12, float(ContentTerrainLightAngle(255))); break;
            // Heights lie in chunk order, so number 1500 is in the second chunk; 4095 below is the
            // last one.
            case CONTENT_TERRAIN_HEIGHT_NAN: patchF32(heights + 4 * 1500, nan); break;
            case CONTENT_TERRAIN_HEIGHT_INFINITE: patchF32(heights + 4 * 4095, -inf); break;
            case CONTENT_TERRAIN_SHADOW_SIZE_PAST_END: {
                // The last entry's size runs past the record and the element.
                size_t entry = shadows;
                for (uint32_t i = 0; i + 1 < t.Chunks(); ++i)
                    entry += 4 + t.shadows[i].runs.size() + CONTENT_TERRAIN_MASK_BYTES;
                ContentPatch32(out, entry, uint32_t(out->size()));
                break;
            }
            case CONTENT_TERRAIN_SHADOW_MASK_CUT:
                // One byte less than the true body, so the last mask lacks its final byte although
                // the element still holds it.
                ContentPatch32(out, at.shadows + 1, uint32_t(at.end - shadows - 1));
                break;
            case CONTENT_TERRAIN_SHADOW_SHORT: {
                // Two body bytes for four chunks; the rest of the element follows.
                ContentBytes tail(out->begin() + ptrdiff_t(at.end), out->end());
                out->resize(shadows);
                ContentPatch32(out, at.shadows + 1, 2);
                ContentPut16(out, 0);
                out->insert(out->end(), tail.begin(), tail.end());
                break;
            }
            // Leaves 250 of the 4096 heights that the record's size promises.
            case CONTENT_TERRAIN_BLOATED_CUT: out->resize(heights + 1000); break;
            default: break;
        }
        return;
    }
    if (fault == CONTENT_TERRAIN_DIMS_VS_RECT) {
        t.tilesY = 32;  // the rectangle stays 64 tiles high
        // Everything per tile or per chunk shrinks with the height, so the element agrees with
        // itself and differs only from the unchanged map rectangle.
        t.heights.resize(size_t(t.tilesX) * t.tilesY);
        t.tileIds.resize(t.heights.size());
        t.variants.resize(t.heights.size());
        t.shadows.resize(t.Chunks());
    }
    ContentTerrainWriteStripped(t, out, &at);
    size_t heights = at.heights + 1;
    switch (fault) {
        case CONTENT_TERRAIN_LIST_WIDTH_0: {
            // Three values of 0 bits: n = 3, b = 0.
            ContentBytes tail(out->begin() + ptrdiff_t(at.tileSurfaces), out->end());
            out->resize(at.tileTypes + 1);
            ContentPut8(out, 3);
            ContentPut8(out, 0);
            out->insert(out->end(), tail.begin(), tail.end());
            break;
        }
        case CONTENT_TERRAIN_TILES_CUT: out->resize(at.tiles + 1 + 3000); break;
        case CONTENT_TERRAIN_VARIANTS_CUT: out->resize(at.variants + 1 + 1000); break;
        case CONTENT_TERRAIN_HEIGHTS_CUT: out->resize(heights + 200); break;
        case CONTENT_TERRAIN_TABLE_COUNT_WIDTH:
        case CONTENT_TERRAIN_TABLE_OVER_N:
        case CONTENT_TERRAIN_TABLE_KRAFT: {
            // The first chunk's table counts replaced: a count width field
            // of 31, 1025 codes of 18 bits, or three codes of one bit. The
            // reader stops at them; the chunk's own bytes follow.
            ContentBytes table;
            Bits         bits{&table};
            if (fault == CONTENT_TERRAIN_TABLE_COUNT_WIDTH) {
                bits.Put(8, 31);
                bits.Put(31, 1);
            } else {
                // The field holds the width less one, so counts are 11 bits wide, the least that
                // can hold 1025.
                bits.Put(8, 10);
                for (uint32_t l = 1; l <= MAX_LENGTH; ++l)
                    bits.Put(11, fault == CONTENT_TERRAIN_TABLE_OVER_N ? (l == MAX_LENGTH ? 1025 : 0)
                                                                       : (l == 1 ? 3 : 0));
            }
            // Overwrites in place after the chunk's 5 bytes of ranges, so the element's length and
            // later offsets stay as they were.
            std::copy(table.begin(), table.end(), out->begin() + ptrdiff_t(heights + 5));
            break;
        }
        // With no byte count after the tag, this offset is the run size of the first chunk's
        // shadow.
        case CONTENT_TERRAIN_STRIPPED_SHADOW_PAST_END: ContentPatch32(out, at.shadows + 1, 0x7FFFFFF0); break;
        default: break;
    }
}
