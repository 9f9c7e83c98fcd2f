/*
 * Loads terrain tile images, derives their low-detail form and packs the high-detail ones into an
 * atlas. A plain image file is extended with a container holding the low image and a colour,
 * written back under its name, and read through the same code as a file that already has them; a
 * failed load gives a white tile. TerrainTexturesSetTiles drives this: it loads each distinct name
 * once, copies the images for repeated names, then sizes the atlas and adds the tiles in id order.
 * The store owns tiles, atlas and low-detail image, and the atlas image passes to the texture on
 * first request.
 */
#include "Engine/Map/Terrain/TrnTexFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnPriv.h"

// The low two bits of a table entry are the quadrant and the rotation flag lies outside them, so
// an entry can be taken apart with & 3 and a flag test.
constexpr uint32_t Q0 = 0, Q1 = 1, Q2 = 2, Q3 = 3, R = TILE_QUADRANT_ROTATED, NONE = TILE_QUADRANT_NONE;

// Indexed by corner mask, bit c for corner c: the quadrants that draw the shape, the second over
// the first. ComposeShapes bakes the pairs into the low images, while the high-detail blend turns
// the same entries into texture coordinates, so a change here alters both, and low images already
// stored in files keep the old shapes.
const uint32_t s_maskQuadrants[16][2] = {
    {R | Q0, Q0},   {R | Q3, NONE}, {Q1, NONE},     {R | Q0, NONE}, {R | Q1, NONE}, {Q2, NONE},
    {R | Q1, Q1},   {Q2, Q1},       {Q3, NONE},     {R | Q3, Q3},   {R | Q2, NONE}, {R | Q0, Q3},
    {Q0, NONE},     {Q0, R | Q3},   {Q0, Q1},       {R | Q2, Q2},
};

// Shapes 12, 2, 5 and 8 consist of the single unrotated quadrants 0, 1, 2 and 3, so variant k
// shows quadrant k, as it does in high detail. These numbers have to follow any reordering of
// s_maskQuadrants.
const uint32_t s_variantSubImage[4] = {12, 2, 5, 8};

namespace {

constexpr EGrFormat DXT3         = GR_FORMAT_DXT3;
constexpr uint32_t  BLOCK_BYTES  = 16;
constexpr Coord2u   HIGH_DIMS    = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
constexpr Coord2u   LOW_DIMS     = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
// The low image is made from level 2 of the high one: four 32 x 32 quadrants.
constexpr uint32_t  QUAD_LEVEL   = 2;
constexpr Coord2u   QUAD_DIMS    = {HTILE_TEXEL_CX >> QUAD_LEVEL, HTILE_TEXEL_CY >> QUAD_LEVEL};
// A quadrant is half of the image and a block is 4 texels wide, hence the division by 8: 64 texels
// give 8 blocks.
constexpr uint32_t  QUAD_BLOCKS  = QUAD_DIMS.x / 8;  // blocks per quadrant side
constexpr uint32_t  SUB_IMAGES   = 16;
constexpr uint32_t  SUB_TEXELS   = LTILE_TEXEL_CX / 4;  // sub-image side at level 0

// Clears the caller's pointer as well, so a second call on the same image does nothing; the
// destructors and the move assignment count on it.
void FreeImage(ImgBits& bits) {
    if (bits)
        GrImageFree(bits);
    bits = nullptr;
}

uint64_t LevelBytes(EGrFormat format, Coord2u dims, uint32_t level) {
    return ImgCalcFormatLevelSize(format, dims, level);
}

// Copies the texels of each level, not the level pointers, because each tile frees its own images.
// The source must hold all the levels asked for.
ImgBits CopyImage(ImgBits source, EGrFormat format, Coord2u dims, uint32_t levels) {
    ImgBits copy = GrImageAlloc(format, &dims, levels, nullptr);
    for (uint32_t l = 0; l < levels; ++l)
        std::memcpy(copy[l], source[l], size_t(LevelBytes(format, dims, l)));
    return copy;
}

// A DXT3 image whose every block, at every level, is the one given.
ImgBits SolidImage(Coord2u dims, uint32_t levels, const uint8_t block[BLOCK_BYTES]) {
    ImgBits bits = GrImageAlloc(DXT3, &dims, levels, nullptr);
    for (uint32_t l = 0; l < levels; ++l) {
        uint64_t bytes = LevelBytes(DXT3, dims, l);
        for (uint64_t at = 0; at < bytes; at += BLOCK_BYTES)
            std::memcpy(bits[l] + at, block, BLOCK_BYTES);
    }
    return bits;
}

// Every block opaque white: what a tile that cannot be used shows.
ImgBits SolidWhiteImage(Coord2u dims, uint32_t levels) {
    // Alpha bits all set, a first endpoint of 0xFFFF and index 0 throughout make each texel opaque
    // white.
    static const uint8_t BLOCK[BLOCK_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return SolidImage(dims, levels, BLOCK);
}

// Frees first, because a load that failed halfway may have left the low image behind. The colour
// matches the white images.
void MakeSolid(TerrainTile* tile) {
    FreeImage(tile->low);
    FreeImage(tile->high);
    tile->low   = SolidWhiteImage(LOW_DIMS, LTILE_LEVELS);
    tile->high  = SolidWhiteImage(HIGH_DIMS, HTILE_LEVELS);
    tile->color = 0xFFFF;
}

// Decodes a DXT3 image of exactly these dims with at least minLevels levels,
// completing its chain to `levels`; null for anything else.
ImgBits LoadDxt3(const void* data, uint32_t bytes, Coord2u want, uint32_t minLevels, uint32_t levels) {
    // The caller owns the result. An image of the wrong format or size is freed here, so a null
    // return leaves nothing to release.
    ImgBits   bits = nullptr;
    EGrFormat format;
    Coord2u   dims;
    uint32_t  count = 0;
    if (!GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &count))
        return nullptr;
    if (format != DXT3 || dims.x != want.x || dims.y != want.y || count < minLevels) {
        GrImageFree(bits);
        return nullptr;
    }
    if (count < levels)
        ImgMipGenerate(bits, DXT3, dims, nullptr, count, levels);
    return bits;
}

// A block turned by 180 degrees: its texels in reverse order, endpoints kept.
void RotateBlock(uint8_t* block) {
    // Texel i moves to 15 - i, which reverses rows and columns at once: texel 1 in the top row
    // goes to 14 in the bottom row. Moving alphas and indices without touching the endpoints loses
    // no colour precision.
    uint64_t alpha = LoadLe64(block), turned = 0;
    for (uint32_t i = 0; i < 16; ++i)
        turned |= (alpha >> (4 * i) & 0xF) << (4 * (15 - i));
    StoreLe64(block, turned);
    uint32_t indices = LoadLe32(block + 12), reversed = 0;
    for (uint32_t i = 0; i < 16; ++i)
        reversed |= (indices >> (2 * i) & 3) << (2 * (15 - i));
    StoreLe32(block + 12, reversed);
}

// Level 2 of the high image with every quadrant turned about its centre, and
// its smaller levels made from it.
ImgBits RotatedQuadrants(ImgBits high) {
    ImgBits  copy       = GrImageAlloc(DXT3, &QUAD_DIMS, LTILE_LEVELS, nullptr);
    uint32_t rowBlocks  = QUAD_DIMS.x / 4;
    for (uint32_t y = 0; y < rowBlocks; ++y) {
        for (uint32_t x = 0; x < rowBlocks; ++x) {
            // Block (r, c) of a quadrant moves to (7 - r, 7 - c) of the same quadrant.
            uint32_t qx = x / QUAD_BLOCKS * QUAD_BLOCKS, qy = y / QUAD_BLOCKS * QUAD_BLOCKS;
            // Mirrors the block's position inside its quadrant: block x = 9 lies in the quadrant
            // starting at 8 and goes to 8 + (7 - 1) = 14. RotateBlock then turns the texels inside
            // the block; both are needed for a full half turn.
            uint32_t tx = qx + (QUAD_BLOCKS - 1 - (x - qx)), ty = qy + (QUAD_BLOCKS - 1 - (y - qy));
            uint8_t* dest = copy[0] + (size_t(ty) * rowBlocks + tx) * BLOCK_BYTES;
            std::memcpy(dest, high[QUAD_LEVEL] + (size_t(y) * rowBlocks + x) * BLOCK_BYTES, BLOCK_BYTES);
            RotateBlock(dest);
        }
    }
    // The smaller levels are made from the turned level 0, so the quadrants are turned there as
    // well without a second pass over the blocks.
    ImgMipGenerate(copy, DXT3, QUAD_DIMS, nullptr, 1, LTILE_LEVELS);
    return copy;
}

// The 4 x 4 grid of transition shapes, each a quadrant of the plain or the
// turned image with a second one drawn over it by its alpha.
ImgBits ComposeShapes(ImgBits high, ImgBits rotated) {
    ImgBits grid = GrImageAlloc(DXT3, &LOW_DIMS, LTILE_LEVELS, nullptr);
    for (uint32_t i = 0; i < SUB_IMAGES; ++i) {
        Coord2u pos = {SUB_TEXELS * (i % 4), SUB_TEXELS * (i / 4)};
        for (uint32_t layer = 0; layer < 2; ++layer) {
            uint32_t entry = s_maskQuadrants[i][layer];
            if (entry == TILE_QUADRANT_NONE)
                continue;
            uint32_t q    = entry & 3;
            ImgRect  rect = {(q & 1) * SUB_TEXELS, (q >> 1) * SUB_TEXELS, (q & 1) * SUB_TEXELS + SUB_TEXELS,
                             (q >> 1) * SUB_TEXELS + SUB_TEXELS};
            // Stepping the level array by QUAD_LEVEL makes level 2 of the high image act as level
            // 0, which gives both sources the same dimensions. The high image therefore needs
            // LTILE_LEVELS levels from there on.
            ImgBits  source = entry & TILE_QUADRANT_ROTATED ? rotated : high + QUAD_LEVEL;
            // The first quadrant is copied as it is and sets the alpha of the shape; the second is
            // blended over it, so their order in the table matters.
            GrImageBltRect(grid, nullptr, DXT3, &pos, &LOW_DIMS, source, nullptr, DXT3, &rect, &QUAD_DIMS,
                           LTILE_LEVELS, layer ? GR_BLT_BLEND : 0);
        }
    }
    return grid;
}

// The grid's blocks re-ordered so that each sub-image's blocks are together.
ImgBits SubImageOrder(ImgBits grid) {
    ImgBits low = GrImageAlloc(DXT3, &LOW_DIMS, LTILE_LEVELS, nullptr);
    for (uint32_t l = 0; l < LTILE_LEVELS; ++l) {
        uint32_t n = (SUB_TEXELS / 4) >> l, rowBlocks = 4 * n;
        uint8_t* out = low[l];
        for (uint32_t k = 0; k < SUB_IMAGES; ++k)
            for (uint32_t by = 0; by < n; ++by)
                for (uint32_t bx = 0; bx < n; ++bx, out += BLOCK_BYTES) {
                    // In the grid, the blocks of a shape are spread over several rows of four
                    // shapes. At level 0, with n = 8, shape 5 starts at grid block 8 * 32 + 8 =
                    // 264 and is written from block 5 * 64 = 320, where TerrainBlendLoRows looks
                    // for it.
                    size_t at = (size_t(k / 4 * n + by) * rowBlocks + k % 4 * n + bx) * BLOCK_BYTES;
                    std::memcpy(out, grid[l] + at, BLOCK_BYTES);
                }
    }
    return low;
}

void PutChunk(HRiff riff, uint32_t id, const uint8_t* data, uint32_t bytes) {
    TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
    chunk->Add(data, bytes);
    RiffChunkUnlockWrite(riff, id);
}

void Put32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[4];
    StoreLe32(bytes, value);
    out->Add(bytes, 4);
}

// The offset must have passed TerrainTileIsBloated, or the container size would wrap. The data has
// to stay in place until RiffClose, as the container is opened without a copy. A failure can leave
// one image in the tile; MakeSolid or the destructor frees it.
bool ReadBloated(TerrainTile* tile, const uint8_t* data, uint32_t bytes, uint32_t offset) {
    HRiff riff = RiffTryOpen(RIFF_CREATE_NO_COPY, bytes - TERRAIN_TILE_TRAILER_BYTES - offset, data + offset);
    if (!riff)
        return false;
    uint32_t       lowBytes = 0, colorBytes = 0;
    const uint8_t* low      = RiffChunkLockRead(riff, TERRAIN_TILE_CHUNK_LOW, &lowBytes);
    const uint8_t* color    = RiffChunkLockRead(riff, TERRAIN_TILE_CHUNK_COLOR, &colorBytes);
    bool           ok       = low && color && colorBytes == 2;
    // The low image must bring its whole chain, because its levels were built shape by shape. The
    // high image may have a single level, from which the others are made.
    if (ok)
        tile->low = LoadDxt3(low, lowBytes, LOW_DIMS, LTILE_LEVELS, LTILE_LEVELS);
    if (ok && tile->low)
        tile->high = LoadDxt3(data, offset, HIGH_DIMS, 1, HTILE_LEVELS);
    if (ok && tile->high)
        tile->color = LoadLe16(color);
    // Unlocks match the locks that succeeded, whether or not the images could be decoded.
    if (low)
        RiffChunkUnlockRead(riff, TERRAIN_TILE_CHUNK_LOW);
    if (color)
        RiffChunkUnlockRead(riff, TERRAIN_TILE_CHUNK_COLOR);
    RiffClose(riff);
    return ok && tile->low && tile->high;
}

}  // namespace

bool TerrainTileReadBloated(TerrainTile* tile, const uint8_t* data, uint32_t bytes) {
    uint32_t offset = 0;
    return TerrainTileIsBloated(data, bytes, &offset) && ReadBloated(tile, data, bytes, offset);
}

namespace {

bool LoadFile(TerrainTile* tile, const char16_t name[], const char16_t display[], HFile file) {
    uint32_t       bytes  = 0;
    const auto*    data   = static_cast<const uint8_t*>(FileLock(file, &bytes));
    uint32_t       offset = 0;
    // A file that already has its container is read straight from the locked bytes, with no
    // conversion and no write.
    if (TerrainTileIsBloated(data, bytes, &offset)) {
        bool ok = ReadBloated(tile, data, bytes, offset);
        FileUnlock(file, data);
        return ok;
    }
    LogMsgW(LOG_PERF, u"Bloating terrain texture: '%s'", display);
    TArray<uint8_t> bloated;
    bool            ok = TerrainTileBloat(data, bytes, &bloated);
    // The plain bytes are let go before the same name is written.
    FileUnlock(file, data);
    if (!ok)
        return false;
    uint32_t error  = 0;
    HFile    writer = FileOpen(name, FILE_OPEN_WRITE, &error);
    if (writer) {
        FileWrite(writer, bloated.Ptr(), bloated.Count());
        HandleClose(HandleRecOf(writer));
    } else {
        // Failing to write back is only logged: the tile is still read from the bytes in memory,
        // and the conversion is repeated at the next load.
        LogMsgW(LOG_PERF, u"Terrain texture '%s' could not be written back (error %u).", display, error);
    }
    // Called for the offset, which ReadBloated needs to find the container in the new bytes.
    TerrainTileIsBloated(bloated.Ptr(), bloated.Count(), &offset);
    return ReadBloated(tile, bloated.Ptr(), bloated.Count(), offset);
}

}  // namespace

TerrainTile::~TerrainTile() {
    FreeImage(low);
    FreeImage(high);
}

// The trailer is three little-endian words at the end of the file: the container's offset, zero
// and the tag. The offset is stored before the checks, so the caller may use it only when the
// result is true.
bool TerrainTileIsBloated(const uint8_t* data, uint32_t bytes, uint32_t* offset) {
    if (!data || bytes < TERRAIN_TILE_TRAILER_BYTES)
        return false;
    const uint8_t* trailer = data + bytes - TERRAIN_TILE_TRAILER_BYTES;
    *offset                = LoadLe32(trailer);
    // An offset past the trailer's start leaves no container: such a file
    // was never bloated, whatever its last bytes say.
    return LoadLe32(trailer + 8) == TERRAIN_TILE_TRAILER_TAG && LoadLe32(trailer + 4) == 0 &&
           *offset <= bytes - TERRAIN_TILE_TRAILER_BYTES;
}

// Takes the first texel of a DXT3 block. Its colour is worked out at 8 bits per channel and
// rounded back to 5-6-5, so an endpoint colour comes back unchanged while the mixed ones get a
// finer rounding: red 31 and 0 at index 2 give (2 * 255 + 0 + 1) / 3 = 170, which becomes 21.
uint16_t TerrainTileColor(const uint8_t block[16]) {
    uint32_t c0 = LoadLe16(block + 8), c1 = LoadLe16(block + 10), index = block[12] & 3;
    auto     expand = [](uint32_t c, uint32_t channel) {
        uint32_t r5 = c >> 11, g6 = c >> 5 & 63, b5 = c & 31;
        uint32_t v[3] = {r5 * 8 + r5 / 4, g6 * 4 + g6 / 16, b5 * 8 + b5 / 4};
        return v[channel];
    };
    uint32_t rgb[3];
    for (uint32_t ch = 0; ch < 3; ++ch) {
        uint32_t a = expand(c0, ch), b = expand(c1, ch);
        const uint32_t palette[4] = {a, b, (2 * a + b + 1) / 3, (a + 2 * b + 1) / 3};
        rgb[ch] = palette[index];
    }
    // Undoes the widening before it rounds: 255 - 7 + 4 = 252, and 252 / 8 is 31 again. Without
    // the subtraction 255 would give 32 and overflow its five bits.
    uint32_t r5 = (rgb[0] - rgb[0] / 32 + 4) / 8, g6 = (rgb[1] - rgb[1] / 64 + 2) / 4,
             b5 = (rgb[2] - rgb[2] / 32 + 4) / 8;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

// Builds the extended file in order: the high image, the container with low image and colour, then
// the trailer. The output is cleared on failure, so the caller never sees a partial file, and the
// working images are freed on each path.
bool TerrainTileBloat(const void* data, uint32_t bytes, TArray<uint8_t>* out) {
    out->Clear();
    ImgBits high = LoadDxt3(data, bytes, HIGH_DIMS, 1, HTILE_LEVELS);
    if (!high)
        return false;
    bool ok = ImgAtexWrite(high, DXT3, HIGH_DIMS, HTILE_LEVELS, ATTX_MAGIC, out);
    if (ok) {
        // Taken between the two writes: the size of the high image is where the container starts,
        // and the trailer records it.
        uint32_t offset  = out->Count();
        ImgBits  rotated = RotatedQuadrants(high);
        ImgBits  grid    = ComposeShapes(high, rotated);
        ImgBits  low     = SubImageOrder(grid);
        TArray<uint8_t> dds;
        ok = ImgDdsWrite(low, nullptr, DXT3, LOW_DIMS, LTILE_LEVELS, &dds);
        GrImageFree(rotated);
        GrImageFree(grid);
        GrImageFree(low);
        if (ok) {
            uint8_t color[2];
            // The block of the last high level stands for the whole tile, since that level is the
            // most reduced one.
            StoreLe16(color, TerrainTileColor(high[HTILE_LEVELS - 1]));
            HRiff riff = RiffCreate(TERRAIN_TILE_RIFF_TYPE);
            PutChunk(riff, TERRAIN_TILE_CHUNK_LOW, dds.Ptr(), dds.Count());
            PutChunk(riff, TERRAIN_TILE_CHUNK_COLOR, color, sizeof(color));
            RiffSave(riff, out);
            RiffClose(riff);
            Put32(out, offset);
            Put32(out, 0);
            Put32(out, TERRAIN_TILE_TRAILER_TAG);
        }
    }
    GrImageFree(high);
    if (!ok)
        out->Clear();
    return ok;
}

std::unique_ptr<TerrainTile> TerrainTileSolid() {
    auto tile  = std::make_unique<TerrainTile>();
    tile->name = TERRAIN_SOLID_TILE;
    MakeSolid(tile.get());
    return tile;
}

// Always returns a usable tile: a null file or a failed load gives the white one under the
// requested name. The file stays open, and closing it is left to the caller.
std::unique_ptr<TerrainTile> TerrainTileLoad(const char16_t name[], HFile file) {
    auto tile  = std::make_unique<TerrainTile>();
    tile->name = name;
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(name, display);
    if (!file || !LoadFile(tile.get(), name, display, file)) {
        LogMsgW(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", display);
        MakeSolid(tile.get());
    }
    return tile;
}

// ---- The texture set's tiles ---------------------------------------------------------

TerrainTileStore::TerrainTileStore() = default;

TerrainTileStore::~TerrainTileStore() {
    FreeImage(m_loResBuffer);
    FreeImage(atlas.bits);
    if (atlas.texture)
        HandleClose(HandleRecOf(atlas.texture));
}

// The assignment frees what this object holds before taking over, so it relies on the members'
// default values being null.
TerrainTileStore::TerrainTileStore(TerrainTileStore&& other) noexcept {
    *this = std::move(other);
}

// Releases its own images and texture, then takes the other's and clears them there, so that each
// is freed once. The raw pointers in tiles stay valid, because moving cache moves the owning
// pointers and not the tile objects. Without the self check the object would free what it is about
// to keep.
TerrainTileStore& TerrainTileStore::operator=(TerrainTileStore&& other) noexcept {
    if (this == &other)
        return *this;
    FreeImage(m_loResBuffer);
    FreeImage(atlas.bits);
    if (atlas.texture)
        HandleClose(HandleRecOf(atlas.texture));
    tileColors         = std::move(other.tileColors);
    atlas              = other.atlas;
    other.atlas.bits    = nullptr;
    other.atlas.texture = nullptr;
    tiles              = std::move(other.tiles);
    cache              = std::move(other.cache);
    random             = other.random;
    std::memcpy(cornerOrder, other.cornerOrder, sizeof(cornerOrder));
    m_loResBuffer       = other.m_loResBuffer;
    other.m_loResBuffer = nullptr;
    fourTypesLogged     = other.fourTypesLogged;
    return *this;
}

// Assigning a fresh store also releases what the old one held, so this may be called again on a
// set in use.
void TerrainTileStoreInit(TerrainTextureSet* set) {
    set->tileStore = TerrainTileStore();
    RandomLcgInit(&set->tileStore.random, 0);
}

void TerrainTileStoreFree(TerrainTextureSet* set) {
    set->tileStore = TerrainTileStore();
}

// Replaces the set's tiles in stages: names, loads, copies for repeated names, then store and
// atlas. A missing name becomes the solid tile, and an empty list gets one solid tile, so that id
// 0 exists for TileOf.
void TerrainTexturesSetTiles(CTerrain* terrain, uint32_t count, const char16_t* const* names) {
    TerrainTextureSet* set   = &terrain->textures;
    TerrainTileStore*  store = &set->tileStore;
    // Tile ids are bytes below MAP_TILE_MAX_COUNT: the atlas has no slot for more.
    if (count > MAP_TILE_MAX_COUNT) {
        LogMsg(LOG_ERROR, "Terrain: %u tile textures named; only the first %u are used.", count,
               MAP_TILE_MAX_COUNT);
        count = MAP_TILE_MAX_COUNT;
    }
    set->tileNames.clear();
    for (uint32_t k = 0; k < count; ++k)
        set->tileNames.emplace_back(names && names[k] ? names[k] : TERRAIN_SOLID_TILE);
    if (set->tileNames.empty())
        set->tileNames.emplace_back(TERRAIN_SOLID_TILE);

    // One load per distinct name (without regard to case); a name given again
    // shares it, but each tile id gets a tile object of its own.
    uint32_t                                  n = uint32_t(set->tileNames.size());
    std::vector<uint32_t>                     first(n);
    std::vector<std::unique_ptr<TerrainTile>> loaded(n);
    for (uint32_t k = 0; k < n; ++k) {
        const char16_t* name = set->tileNames[k].c_str();
        // Index of the earliest equal name, or k itself: the names A, B, a give 0, 1, 0, and only
        // entries that refer to themselves are loaded.
        first[k]             = k;
        for (uint32_t j = 0; j < k; ++j)
            if (!StrCmpI(set->tileNames[j].c_str(), name)) {
                first[k] = j;
                break;
            }
        if (first[k] != k)
            continue;
        if (!StrCmpI(name, TERRAIN_SOLID_TILE)) {
            loaded[k] = TerrainTileSolid();
            continue;
        }
        uint32_t error = 0;
        HFile    file  = FileOpen(name, FILE_OPEN_READ, &error);
        loaded[k]      = TerrainTileLoad(name, file);
        if (file)
            HandleClose(HandleRecOf(file));
    }
    // Copies have to be made before the tiles enter the atlas, because TerrainAtlasAddTile frees
    // the high image they are taken from.
    for (uint32_t k = 0; k < n; ++k) {
        if (first[k] == k)
            continue;
        const TerrainTile* from = loaded[first[k]].get();
        auto               tile = std::make_unique<TerrainTile>();
        tile->name              = set->tileNames[k];
        tile->low               = CopyImage(from->low, DXT3, LOW_DIMS, LTILE_LEVELS);
        tile->high              = CopyImage(from->high, DXT3, HIGH_DIMS, HTILE_LEVELS);
        tile->color             = from->color;
        loaded[k]               = std::move(tile);
    }

    // Destroys the previous tiles; the pointers to them in tiles are replaced on the next line
    // before anything reads them.
    store->cache.clear();
    store->tiles.assign(n, nullptr);
    // The solid tile of an empty list is not a tile of the map: no colour.
    store->tileColors.assign(count, 0xFFFF);
    TerrainAtlasSetCount(&store->atlas, n);
    for (uint32_t k = 0; k < n; ++k) {
        TerrainTile* tile = loaded[k].get();
        store->tiles[k]   = tile;
        // With an empty list n is 1 and count 0, so the solid tile must not write into the empty
        // colour array.
        if (k < count)
            store->tileColors[k] = tile->color;
        TerrainAtlasAddTile(&store->atlas, tile);
        // Ownership moves into cache while the tile object stays where it is, so the pointer
        // stored in tiles remains good.
        store->cache.push_back(std::move(loaded[k]));
    }
}

// The pointer leads into the store's own array and holds until the tiles are set again or the
// store is replaced. With no tiles named, the count is 0 and the pointer may be null.
const uint16_t* TerrainGetTileColors(CTerrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    const std::vector<uint16_t>& colors = terrain->textures.tileStore.tileColors;
    *count                              = uint32_t(colors.size());
    return colors.data();
}

// ---- Atlas ---------------------------------------------------------------------------

void TerrainAtlasSetCount(TerrainTileAtlas* atlas, uint32_t count) {
    ASSERTMSG(count && count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    // Resetting the struct would drop these handles without releasing them, so they go first.
    FreeImage(atlas->bits);
    if (atlas->texture)
        HandleClose(HandleRecOf(atlas->texture));
    *atlas          = TerrainTileAtlas();
    // One slot is added for the empty one, then the total is rounded up to a power of two and
    // split with any odd factor in the columns: 5 tiles need 6 slots, which gives 8 as 4 columns
    // by 2 rows, and one tile gives 2 by 1.
    uint32_t slots  = std::bit_ceil(count + 1);
    uint32_t b      = uint32_t(std::countr_zero(slots));
    uint32_t rows   = 1u << (b / 2), cols = 1u << (b - b / 2);
    atlas->m_tileDims = {cols, rows};
    atlas->dims       = {HTILE_TEXEL_CX * cols, HTILE_TEXEL_CY * rows};
    float W = float(atlas->dims.x), H = float(atlas->dims.y);
    atlas->slotU  = 1.0f / float(cols);
    atlas->slotV  = 1.0f / float(rows);
    atlas->texelU = 1.0f / W;
    atlas->texelV = 1.0f / H;
    // A quadrant is sampled from 8.5 texels inside one edge to 8.5 inside the other, which leaves
    // a margin for filtering: in a 256-texel tile that is 128 - 17 = 111 texels, from 8.5 to
    // 119.5. The origins below add the matching 8.5.
    atlas->du     = 0.5f / float(cols) - 17.0f / W;
    atlas->dv     = 0.5f / float(rows) - 17.0f / H;
    float halfU = 0.5f / float(cols), halfV = 0.5f / float(rows);
    float edgeU = 8.5f / W, edgeV = 8.5f / H;
    const float origins[4][2] = {
        {edgeU, edgeV}, {halfU + edgeU, edgeV}, {edgeU, halfV + edgeV}, {halfU + edgeU, halfV + edgeV}};
    std::memcpy(atlas->quadrant, origins, sizeof(origins));
    // Transparent mid-grey: slot 0, what a layer that is not there samples,
    // and the slots after the last tile, which the texture holds all the same
    // (its smaller levels are made from this image's last one).
    static const uint8_t EMPTY[BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    atlas->bits = SolidImage(atlas->dims, TERRAIN_ATLAS_LEVELS, EMPTY);
    // Slot 0 is the top-left one, and a row has at least two slots.
    atlas->m_advTilePos = {1, 0};
    atlas->emptyU       = halfU;
    atlas->emptyV       = halfV;
}

// Copies the tile's high image into the next slot and records the slot's corner in u and v.
// TerrainAtlasSetCount must have run, and all tiles must be added before the texture is requested,
// because the image is given away then.
void TerrainAtlasAddTile(TerrainTileAtlas* atlas, TerrainTile* tile) {
    ASSERTMSG(atlas->m_advTilePos.x < atlas->m_tileDims.x, "m_advTilePos.x < m_tileDims.x");
    ASSERTMSG(atlas->m_advTilePos.y < atlas->m_tileDims.y, "m_advTilePos.y < m_tileDims.y");
    ASSERTMSG(atlas->bits && tile->high, "m_atlas");
    tile->u     = float(atlas->m_advTilePos.x) * atlas->slotU;
    tile->v     = float(atlas->m_advTilePos.y) * atlas->slotV;
    Coord2u pos = {HTILE_TEXEL_CX * atlas->m_advTilePos.x, HTILE_TEXEL_CY * atlas->m_advTilePos.y};
    ImgRect all = {0, 0, HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    GrImageBltRect(atlas->bits, nullptr, DXT3, &pos, &atlas->dims, tile->high, nullptr, DXT3, &all, &HIGH_DIMS,
                   TERRAIN_ATLAS_LEVELS, 0);
    // The atlas holds its own copy now. The pointer is cleared too, so adding the same tile twice
    // trips the assertion above.
    FreeImage(tile->high);
    // Slots fill row by row: with 4 columns, tiles 0 to 2 take the rest of row 0 after the empty
    // slot, and tile 3 starts row 1.
    if (++atlas->m_advTilePos.x == atlas->m_tileDims.x) {
        atlas->m_advTilePos.x = 0;
        ++atlas->m_advTilePos.y;
    }
}

// Creates the texture on the first call and returns the same handle afterwards; without an image
// it returns null. The handle still belongs to the store, which closes it.
HGrTexture TerrainAtlasGetTexture(TerrainTextureSet* set) {
    TerrainTileAtlas* atlas = &set->tileStore.atlas;
    if (!atlas->texture && atlas->bits) {
        atlas->texture = GrTextureCreate(atlas->bits, DXT3, atlas->dims, TERRAIN_ATLAS_LEVELS,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP);
        // The texture owns the image from here on, so the pointer is cleared to keep the store
        // from freeing it as well.
        atlas->bits    = nullptr;
    }
    return atlas->texture;
}
