/*
 * Writes terrain tile texture files, well-formed or deliberately broken. ContentTilePaint fills an
 * image with random 16-byte blocks and makes the border blocks of a 256 x 256 top level mirrors of
 * inner ones; ContentWriteAttxTile then leaves those blocks out, so the two must agree through
 * IsBorder. The bloated form adds a chunk container and a trailer to such a texture. The writers
 * append to the caller's buffer, except the malformed one, which clears it first.
 */
#include "content/ContentTerrainTile.h"

#include <cstring>

#include "content/ContentTexture.h"

namespace {

constexpr uint32_t BLOCK = 16;
// Block columns (and rows) of a 256 x 256 top level that the reader mirrors:
// the two outermost of each 128-pixel tile side.
constexpr uint32_t BORDER_MASK = 0xC0000003;

// The index is taken modulo 32, the blocks in 128 pixels, so 32, 33, 62 and 63 are border blocks
// just as 0, 1, 30 and 31 are.
bool IsBorder(uint32_t blockIndex) {
    return BORDER_MASK >> (blockIndex & 31) & 1;
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Set32(uint8_t* p, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Left to right: each row's four alphas and each index byte's four indices reversed.
void MirrorColumns(uint8_t* b) {
    for (uint32_t row = 0; row < 4; ++row) {
        uint32_t a = uint32_t(b[2 * row]) | uint32_t(b[2 * row + 1]) << 8, r = 0;
        for (uint32_t i = 0; i < 4; ++i)
            r |= (a >> (4 * i) & 0xF) << (4 * (3 - i));
        b[2 * row]     = uint8_t(r);
        b[2 * row + 1] = uint8_t(r >> 8);
    }
    // Bytes 8 to 11, the colour endpoints, stay put, since mirroring moves pixels but not the
    // palette. An index byte of 0xE4 becomes 0x1B.
    for (uint32_t i = 12; i < 16; ++i) {
        uint32_t x = b[i], r = 0;
        for (uint32_t k = 0; k < 4; ++k)
            r |= (x >> (2 * k) & 3) << (2 * (3 - k));
        b[i] = uint8_t(r);
    }
}

// Top to bottom: the alpha words exchanged and their two rows swapped; the
// index word's bytes reversed.
void MirrorRows(uint8_t* b) {
    // Both words are read before either is written, since each result comes from the other one.
    uint32_t w0 = Get32(b), w1 = Get32(b + 4);
    auto     swapRows = [](uint32_t w) { return w >> 16 | w << 16; };
    Set32(b, swapRows(w1));
    Set32(b + 4, swapRows(w0));
    std::swap(b[12], b[15]);
    std::swap(b[13], b[14]);
}

void RandomBlock(ContentRng& rng, uint8_t* b) {
    // Kinds 2 and 3 both give random alphas, and draw eight more numbers than 0 and 1 do.
    uint32_t kind = rng.Below(4);
    for (uint32_t i = 0; i < 8; ++i)
        b[i] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : uint8_t(rng.Next());
    for (uint32_t i = 8; i < 16; ++i)
        b[i] = uint8_t(rng.Next());
}

// The size counts the 8-byte level header too: a 256 x 256 top level without borders keeps 56 x 56
// blocks, so it is 3136 * 16 + 8 = 50184 bytes. across must be the level's width in blocks, as
// column and row come from it.
void PutLevel(const std::vector<uint8_t>& blocks, uint32_t across, bool terrainBorders, ContentBytes* out) {
    size_t   at    = out->size();
    uint32_t count = uint32_t(blocks.size() / BLOCK);
    ContentPut32(out, 0);  // bytes, known at the end
    ContentPut32(out, terrainBorders ? 0x10 : 0);
    auto stored = [&](uint32_t i) { return !terrainBorders || !(IsBorder(i % across) || IsBorder(i / across)); };
    // The alpha parts, the endpoint words, then the index words, of the stored blocks.
    for (uint32_t part = 0; part < 3; ++part)
        for (uint32_t i = 0; i < count; ++i)
            if (stored(i))
                ContentPutBytes(out, blocks.data() + size_t(i) * BLOCK + (part == 0 ? 0 : part == 1 ? 8 : 12),
                                part == 0 ? 8 : 4);
    ContentPatch32(out, at, uint32_t(out->size() - at));
}

void PutChunk(ContentBytes* out, uint32_t id, const ContentBytes& data) {
    ContentPut32(out, id);
    ContentPut32(out, uint32_t(data.size()));
    ContentPutBytes(out, data.data(), data.size());
}

struct BloatedParts {
    ContentTileImage high;
    ContentBytes     texture, low, color;
};

// Nine levels take 256 down to 1. The order of the draws matters: changing it changes the output
// for a given seed.
void MakeParts(ContentRng& rng, BloatedParts* p) {
    ContentTilePaint(rng, 256, 256, 9, &p->high);
    ContentWriteAttxTile(p->high, &p->texture);
    ContentWriteDdsImage({128, 128, 4, "DXT3", false}, rng, &p->low);
    ContentPut16(&p->color, uint16_t(rng.Next()));
}

// The offset is the texture's size, so it is a file position only if out is empty on entry.
void PutBloated(const ContentBytes& texture, const ContentBytes& container, ContentBytes* out) {
    ContentPutBytes(out, texture.data(), texture.size());
    ContentPutBytes(out, container.data(), container.size());
    ContentPut32(out, uint32_t(texture.size()));
    ContentPut32(out, 0);
    ContentPutTag(out, "XTTA");
}

// A null color leaves chunk 2 out instead of writing an empty one.
void PutContainer(const ContentBytes& low, const ContentBytes* color, ContentBytes* out) {
    ContentPutTag(out, "ffxv");
    ContentPut8(out, 7);
    PutChunk(out, 1, low);
    if (color)
        PutChunk(out, 2, *color);
}

}  // namespace

void ContentTilePaint(ContentRng& rng, uint32_t width, uint32_t height, uint32_t levels, ContentTileImage* image) {
    image->width  = width;
    image->height = height;
    image->levels.assign(levels, {});
    for (uint32_t l = 0; l < levels; ++l) {
        // Sides stop at 1 and round up to whole blocks, so a 1 x 1 level still has one block.
        uint32_t w = width >> l ? width >> l : 1, h = height >> l ? height >> l : 1;
        uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
        std::vector<uint8_t>& blocks = image->levels[l];
        blocks.resize(size_t(across) * down * BLOCK);
        for (uint32_t i = 0; i < across * down; ++i)
            RandomBlock(rng, blocks.data() + size_t(i) * BLOCK);
        if (l || w != 256 || h != 256)
            continue;
        // Border block (x, y) repeats (x ^ 3, y ^ 3) mirrored, as the reader rebuilds it.
        for (uint32_t y = 0; y < down; ++y)
            for (uint32_t x = 0; x < across; ++x) {
                bool col = IsBorder(x), row = IsBorder(y);
                if (!col && !row)
                    continue;
                // Flipping the low two bits pairs 0 with 3, 1 with 2, 30 with 29 and 31 with 28,
                // so a source is never a border block and the loop order does not matter. Corner
                // (0, 0) takes (3, 3), mirrored both ways.
                uint32_t sx = col ? x ^ 3 : x, sy = row ? y ^ 3 : y;
                uint8_t* b  = blocks.data() + (size_t(y) * across + x) * BLOCK;
                std::memcpy(b, blocks.data() + (size_t(sy) * across + sx) * BLOCK, BLOCK);
                if (col)
                    MirrorColumns(b);
                if (row)
                    MirrorRows(b);
            }
    }
}

void ContentWriteAttxTile(const ContentTileImage& image, ContentBytes* out, const char* fourCc) {
    ContentPutTag(out, "ATTX");
    ContentPutTag(out, fourCc);
    ContentPut16(out, uint16_t(image.width));
    ContentPut16(out, uint16_t(image.height));
    // Other formats and sizes keep every block. PutLevel cuts 16-byte blocks, so the format must
    // have blocks of that size.
    bool dxt3Top = std::strcmp(fourCc, "DXT3") == 0 && image.width == 256 && image.height == 256;
    for (size_t l = 0; l < image.levels.size(); ++l) {
        uint32_t w = image.width >> l ? image.width >> l : 1;
        PutLevel(image.levels[l], (w + 3) / 4, dxt3Top && l == 0, out);
    }
}

void ContentWriteTileBloated(const ContentBytes& texture, const ContentBytes& lowDds, uint16_t color,
                             ContentBytes* out) {
    ContentBytes colorBytes, container;
    ContentPut16(&colorBytes, color);
    PutContainer(lowDds, &colorBytes, &container);
    PutBloated(texture, container, out);
}

void ContentWriteTerrainTile(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    if (arg == CONTENT_TILE_BLOATED) {
        BloatedParts p;
        MakeParts(rng, &p);
        ContentBytes container;
        PutContainer(p.low, &p.color, &container);
        PutBloated(p.texture, container, out);
        return;
    }
    ContentTileImage image;
    ContentTilePaint(rng, 256, 256, 1, &image);
    ContentWriteAttxTile(image, out);
}

void ContentWriteTerrainTileMalformed(ContentTileFault fault, ContentBytes* out) {
    out->clear();
    ContentRng       rng(0x7117 + fault);
    ContentTileImage image;
    // The plain faults return here; the rest go on to a bloated file.
    switch (fault) {
        case CONTENT_TILE_PLAIN_DXT5:
            ContentTilePaint(rng, 256, 256, 1, &image);
            ContentWriteAttxTile(image, out, "DXT5");
            return;
        case CONTENT_TILE_PLAIN_SMALL:
            ContentTilePaint(rng, 128, 128, 1, &image);
            ContentWriteAttxTile(image, out);
            return;
        case CONTENT_TILE_SHORT:
            ContentWriteTerrainTile(rng, CONTENT_TILE_PLAIN, out);
            out->resize(11);
            return;
        default: break;
    }
    BloatedParts p;
    MakeParts(rng, &p);
    ContentBytes container;
    // ContentWriteDdsImage appends, so the good low image has to go first.
    auto         lowAs = [&](const ContentDdsImage& dds) {
        p.low.clear();
        ContentWriteDdsImage(dds, rng, &p.low);
    };
    switch (fault) {
        case CONTENT_TILE_LOW_DXT1: lowAs({128, 128, 4, "DXT1", false}); break;
        case CONTENT_TILE_LOW_SMALL: lowAs({64, 64, 4, "DXT3", false}); break;
        case CONTENT_TILE_LOW_ONE_LEVEL: lowAs({128, 128, 1, "DXT3", false}); break;
        case CONTENT_TILE_HIGH_SMALL:
            p.texture.clear();
            ContentTilePaint(rng, 128, 128, 8, &image);
            ContentWriteAttxTile(image, &p.texture);
            break;
        // PutChunk takes the size from the data, so the chunk states 3 bytes and the container
        // stays well framed.
        case CONTENT_TILE_COLOR_THREE_BYTES: p.color.push_back(0x5A); break;
        default: break;
    }
    PutContainer(p.low, fault == CONTENT_TILE_NO_COLOR ? nullptr : &p.color, &container);
    if (fault == CONTENT_TILE_BAD_CONTAINER)
        container[0] = 'F';
    PutBloated(p.texture, container, out);
    // The trailer starts at size - 12, so size - 11 is the first offset beyond its start.
    if (fault == CONTENT_TILE_TRAILER_PAST_END)
        ContentPatch32(out, out->size() - 12, uint32_t(out->size() - 11));
}
