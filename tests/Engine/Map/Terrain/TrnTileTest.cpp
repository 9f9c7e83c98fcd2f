// Tile texture files: the content writer's plain and bloated files through
// the loader, the bloat's low image decoded with libsquish against the
// quadrants it is made of, the tile colour rule, malformed files, the tile
// list and the atlas grid.
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "content/ContentBytes.h"
#include "content/ContentTerrainTile.h"
#include "content/ContentTexture.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

// Text fragments looked up in the captured log: the tests count lines holding FAILED or BLOATING
// to learn which path the loader took, so a change of wording in the loader has to be repeated
// here.
constexpr char16_t FAILED[]   = u"failed to load.Solid texture substituted.";
constexpr char16_t BLOATING[] = u"Bloating terrain texture";

// One DXT3 block of opaque white: eight alpha bytes at full value, first endpoint 0xFFFF, second
// 0x0000, and indices of 0 that pick the first endpoint for all sixteen texels.
const uint8_t SOLID_BLOCK[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

ContentBytes ReadAll(const std::string& path) {
    std::string text = ReadFileText(path);
    return ContentBytes(text.begin(), text.end());
}

void WriteAll(const std::string& path, const ContentBytes& bytes) {
    WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

// Bytes of one square DXT3 level at 16 per 4 x 4 block. Side 128 at level 0 gives 32 x 32 x 16 =
// 16384; a side of 2 or 1 still rounds up to one whole block.
uint64_t DxtLevelBytes(uint32_t side, uint32_t level) {
    uint32_t s = std::max(1u, side >> level);
    return uint64_t((s + 3) / 4) * ((s + 3) / 4) * 16;
}

// Compares encoded blocks, not decoded colours, so white stored with other endpoints or indices
// does not pass.
bool IsSolidWhite(ImgBits bits, uint32_t side, uint32_t levels) {
    for (uint32_t l = 0; l < levels; ++l)
        for (uint64_t at = 0; at < DxtLevelBytes(side, l); at += 16)
            if (std::memcmp(bits[l] + at, SOLID_BLOCK, 16))
                return false;
    return true;
}

// Opens the path and hands the loader whatever handle results, null included, which is how the
// test of a file that does not exist reaches the substitute tile. The handle stays this function's
// to close; the caller owns the tile.
std::unique_ptr<TerrainTile> LoadPath(const std::u16string& path) {
    uint32_t error = 0;
    HFile    file  = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    auto     tile  = TerrainTileLoad(path.c_str(), file);
    if (file)
        HandleClose(HandleRecOf(file));
    return tile;
}

// RGBA texels of a DXT3 image as libsquish decodes it.
std::vector<uint8_t> Squish(const uint8_t* blocks, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    squish::DecompressImage(rgba.data(), int(width), int(height), blocks, squish::kDxt3);
    return rgba;
}

class TrnTile : public ::testing::Test {
protected:
    std::u16string Put(const std::string& name, const ContentBytes& bytes) {
        WriteAll(folder / name, bytes);
        return folder.PathW(name);
    }
    // The write-back runs on the file layer's workers.
    bool WrittenBloated(const std::string& name) {
        // Polls by reading the whole file again each time. A file still plain or only partly
        // written is not recognised as bloated, so the wait goes on.
        return WaitUntil([&] {
            ContentBytes bytes = ReadAll(folder / name);
            uint32_t     offset;
            // The order matters: offset has no value until TerrainTileIsBloated has succeeded. The
            // size test then asks for container bytes between the offset and the trailer.
            return TerrainTileIsBloated(bytes.data(), uint32_t(bytes.size()), &offset) &&
                   bytes.size() > offset + TERRAIN_TILE_TRAILER_BYTES;
        });
    }
    TempFolder folder;
    LogCapture log;
};

TEST_F(TrnTile, APlainTileBloatsOnceAndThenLoadsAsItIs) {
    ContentRng   rng(5);
    ContentBytes plain;
    ContentWriteTerrainTile(rng, CONTENT_TILE_PLAIN, &plain);
    std::u16string path = Put("grass.attx", plain);

    auto first = LoadPath(path);
    EXPECT_EQ(log.Count(BLOATING), 1u);
    EXPECT_FALSE(log.Has(FAILED));
    // The load returns before the write-back is certain to have finished, so the bytes may be read
    // as the final file only after this wait.
    ASSERT_TRUE(WrittenBloated("grass.attx"));
    ContentBytes onDisk = ReadAll(folder / "grass.attx");

    // The top level is the delivered picture, its mirrored edges rebuilt.
    ContentTileImage image;
    ContentRng       again(5);
    // Seeding with 5 again repeats the writer's draws and so its picture. One level is enough
    // here, as only the top one is compared.
    ContentTilePaint(again, 256, 256, 1, &image);
    // The encoded bytes must match, so the delivered top level has to pass through the bloat
    // without being compressed again.
    EXPECT_EQ(std::memcmp(first->high[0], image.levels[0].data(), image.levels[0].size()), 0);
    EXPECT_EQ(first->color, TerrainTileColor(first->high[HTILE_LEVELS - 1]));

    // Emptying the log makes the next two checks speak for the second load alone.
    log.Clear();
    auto second = LoadPath(path);
    EXPECT_FALSE(log.Has(BLOATING));
    EXPECT_FALSE(log.Has(FAILED));
    EXPECT_EQ(second->color, first->color);
    for (uint32_t l = 0; l < LTILE_LEVELS; ++l)
        EXPECT_EQ(std::memcmp(second->low[l], first->low[l], DxtLevelBytes(LTILE_TEXEL_CX, l)), 0) << l;
    for (uint32_t l = 0; l < HTILE_LEVELS; ++l)
        EXPECT_EQ(std::memcmp(second->high[l], first->high[l], DxtLevelBytes(HTILE_TEXEL_CX, l)), 0) << l;
    // The same bytes as before the second load: a file already bloated is not written again.
    EXPECT_EQ(ReadAll(folder / "grass.attx"), onDisk);
}

// Replays the content writer's random draws to learn what each chunk must hold, then compares the
// loaded tile with them. The draws below have to keep the writer's order, since each one moves the
// generator on for the next.
TEST_F(TrnTile, ABloatedFileGivesItsChunksUnchanged) {
    ContentRng   rng(9);
    ContentBytes bloated;
    ContentWriteTerrainTile(rng, CONTENT_TILE_BLOATED, &bloated);
    auto tile = LoadPath(Put("rock.attx", bloated));
    // An empty log rules out bloating, failure and any other message for a well-formed bloated
    // file.
    EXPECT_TRUE(log.lines.empty());
    // The writer draws the picture, then the low image's bytes, then the colour.
    ContentRng       again(9);
    ContentTileImage image;
    // Nine levels run from 256 texels down to 1.
    ContentTilePaint(again, 256, 256, 9, &image);
    ContentBytes low;
    ContentWriteDdsImage({128, 128, 4, "DXT3", false}, again, &low);
    uint16_t color = uint16_t(again.Next());
    EXPECT_EQ(tile->color, color);
    // The pixel data of a DDS file starts after its 4-byte magic and 124-byte header. Level 0 is
    // therefore at 128 and level 1 at 128 + 16384 = 16512.
    uint64_t at = 128;
    for (uint32_t l = 0; l < LTILE_LEVELS; ++l) {
        EXPECT_EQ(std::memcmp(tile->low[l], low.data() + at, DxtLevelBytes(128, l)), 0) << l;
        at += DxtLevelBytes(128, l);
    }
    for (uint32_t l = 0; l < HTILE_LEVELS; ++l)
        EXPECT_EQ(std::memcmp(tile->high[l], image.levels[l].data(), image.levels[l].size()), 0) << l;
}

// Bloats a plain file in memory, then rebuilds what the low image should show: each of its sixteen
// sub-images is one quadrant of the high image's 64 x 64 level, or one laid over another, as
// s_maskQuadrants lists them. Both sides are decoded by libsquish, so equal blocks give equal
// texels.
TEST_F(TrnTile, TheLowImageHoldsTheTablesQuadrants) {
    ContentRng   rng(3);
    ContentBytes plain;
    ContentWriteTerrainTile(rng, CONTENT_TILE_PLAIN, &plain);
    TArray<uint8_t> out;
    ASSERT_TRUE(TerrainTileBloat(plain.data(), uint32_t(plain.size()), &out));
    uint32_t offset = 0;
    ASSERT_TRUE(TerrainTileIsBloated(out.Ptr(), out.Count(), &offset));

    ImgBits   high = nullptr, low = nullptr;
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels = 0;
    // The offset serves as the size here: the high texture fills the bytes before it and the
    // container begins at it.
    ASSERT_TRUE(GrImageLoadFromMemory(offset, out.Ptr(), &high, nullptr, &format, &dims, &levels));
    EXPECT_EQ(levels, HTILE_LEVELS);
    // Chunk 1 is the "dds" file right after the container's header and chunk header.
    const uint8_t* container = out.Ptr() + offset;
    // The first chunk's id is at byte 5, its length at byte 9 and its data at byte 13.
    ASSERT_EQ(LoadLe32(container + 5), TERRAIN_TILE_CHUNK_LOW);
    uint32_t lowBytes = LoadLe32(container + 9);
    ASSERT_TRUE(GrImageLoadFromMemory(lowBytes, container + 13, &low, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FORMAT_DXT3);
    EXPECT_EQ(dims.x, LTILE_TEXEL_CX);
    EXPECT_EQ(levels, LTILE_LEVELS);
    // The colour chunk follows the low image directly; the further 8 bytes step over its own id
    // and length.
    EXPECT_EQ(LoadLe16(container + 13 + lowBytes + 8), TerrainTileColor(high[HTILE_LEVELS - 1]));

    // Level 2 of the 256-texel picture is 64 x 64, which makes each quadrant 32 x 32, the size of
    // a sub-image.
    std::vector<uint8_t> quads = Squish(high[2], 64, 64);
    // Quadrant q's texel (x, y), turned by 180 degrees when asked.
    auto quadTexel = [&](uint32_t entry, uint32_t x, uint32_t y) {
        if (entry & TILE_QUADRANT_ROTATED) {
            // Mirroring both axes is a half turn: texel (0, 0) reads (31, 31). As 32 is a multiple
            // of 4, whole blocks still land on whole blocks.
            x = 31 - x;
            y = 31 - y;
        }
        // Bit 0 picks the right half and bit 1 the lower half. Texel (0, 0) of quadrant 3 is at
        // row 32, column 32, so texel 32 x 64 + 32 = 2080.
        uint32_t q = entry & 3;
        return &quads[((y + 32 * (q >> 1)) * 64 + x + 32 * (q & 1)) * 4];
    };
    for (uint32_t i = 0; i < 16; ++i) {
        // Sub-images lie one after another in level 0, 64 blocks or 1024 bytes each, and are not
        // tiled as 32 x 32 squares of a 128-wide picture. Sixteen of them fill the level's 16384
        // bytes.
        std::vector<uint8_t> sub = Squish(low[0] + size_t(i) * 64 * 16, 32, 32);
        uint32_t first = s_maskQuadrants[i][0], second = s_maskQuadrants[i][1];
        double   blendError = 0;
        uint32_t blended    = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const uint8_t* got = &sub[(y * 32 + x) * 4];
                const uint8_t* a   = quadTexel(first, x, y);
                // With no second quadrant the sub-image is a plain copy, so the decoded texels
                // must be identical.
                if (second == TILE_QUADRANT_NONE) {
                    ASSERT_EQ(std::memcmp(got, a, 4), 0) << "sub-image " << i << " at " << x << "," << y;
                    continue;
                }
                // The second quadrant over the first by its alpha: exact where its
                // whole block is opaque or clear, re-encoded elsewhere.
                const uint8_t* b = quadTexel(second, x, y);
                // Rounds down to the block's corner, 13 to 12 for instance, because whether a
                // block could be copied depends on all sixteen of its alphas and not on this
                // texel's.
                uint32_t       bx = x / 4 * 4, by = y / 4 * 4, opaque = 0, clear = 0;
                for (uint32_t k = 0; k < 16; ++k) {
                    uint8_t alpha = quadTexel(second, bx + k % 4, by + k / 4)[3];
                    opaque += alpha == 255;
                    clear += alpha == 0;
                }
                if (opaque == 16) {
                    ASSERT_EQ(std::memcmp(got, b, 4), 0) << i;
                } else if (clear == 16) {
                    ASSERT_EQ(std::memcmp(got, a, 4), 0) << i;
                } else {
                    // The expected colour is weighted by the second quadrant's alpha: 200 over 50
                    // at alpha 85 gives (200 x 85 + 50 x 170) / 255 = 100. Errors are summed
                    // because compressing the mix again loses precision.
                    for (uint32_t c = 0; c < 3; ++c)
                        blendError += std::fabs(got[c] - (b[c] * b[3] + a[c] * (255.0 - b[3])) / 255.0);
                    blended += 3;
                }
            }
        // Sub-images made of copied blocks alone have nothing to average, and the test avoids
        // dividing by zero.
        if (blended) {
            EXPECT_LT(blendError / blended, 12.0) << "sub-image " << i;
        }
    }
    GrImageFree(high);
    GrImageFree(low);
}

// Checks the rule twice: on hand-worked palettes, then on random blocks against libsquish.
TEST(TrnTileColor, TheFirstTexelsPaletteEntryAtFiveSixFive) {
    struct Case {
        uint16_t c0, c1;
        uint8_t  index;
        uint16_t color;
    };
    // Index 2 is two thirds of the first endpoint and one third of the second, index 3 the
    // reverse. For red and blue, index 3 gives red 85 to 10 and blue 170 to 21, packed as 0x5015.
    // Equal endpoints must still give their own colour at index 3, as DXT3 has no three-colour
    // mode.
    const Case cases[] = {
        {0xF800, 0x001F, 0, 0xF800},  // the endpoints come back unchanged
        {0xF800, 0x001F, 1, 0x001F},
        {0xF800, 0x001F, 2, 0xA80A},  // red 170, blue 85 at 8 bits
        {0xF800, 0x001F, 3, 0x5015},
        {0x07E0, 0x0000, 2, 0x0540},  // green 170 -> 42
        {0x1234, 0x1234, 3, 0x1234},
    };
    for (const Case& c : cases) {
        // The alpha half stays zero, so a fully transparent texel must still yield its colour.
        uint8_t block[16] = {};
        StoreLe16(block + 8, c.c0);
        StoreLe16(block + 10, c.c1);
        // The first texel's index is in the low two bits. 0xFC sets its three row neighbours to
        // index 3, so reading the wrong bits would show.
        block[12] = uint8_t(c.index | 0xFC);  // only the first texel's index counts
        EXPECT_EQ(TerrainTileColor(block), c.color) << std::hex << c.c0 << " " << c.c1 << " " << int(c.index);
    }
    // Against libsquish's decode of the first texel (its thirds round down,
    // ours to nearest: at most one step apart, and only on the thirds).
    ContentRng rng(17);
    for (uint32_t i = 0; i < 2000; ++i) {
        uint8_t block[16];
        for (uint8_t& b : block)
            b = uint8_t(rng.Next());
        uint8_t rgba[64];
        squish::Decompress(rgba, block, squish::kDxt3);
        // Undoes the bit replication that widened 5 or 6 bits to 8, rounding to nearest. Red 82
        // came from 10: (82 - 2 + 4) / 8 = 10; green 170 gives (170 - 2 + 2) / 4 = 42.
        const uint32_t r = (rgba[0] - rgba[0] / 32 + 4) / 8, g = (rgba[1] - rgba[1] / 64 + 2) / 4,
                       b = (rgba[2] - rgba[2] / 32 + 4) / 8;
        const uint16_t ours = TerrainTileColor(block);
        // Indices 0 and 1 are the endpoints themselves and must agree exactly; the step of
        // tolerance is for interpolated colours.
        const int      slack = (block[12] & 3) >= 2 ? 1 : 0;
        EXPECT_LE(std::abs(int(ours >> 11) - int(r)), slack) << i;
        EXPECT_LE(std::abs(int(ours >> 5 & 63) - int(g)), slack) << i;
        EXPECT_LE(std::abs(int(ours & 31) - int(b)), slack) << i;
    }
}

// Each fault must end in the same substitute: a white tile, one failure line naming the file, and
// the file's bytes untouched.
TEST_F(TrnTile, MalformedFilesBecomeSolidWhiteAndStayAsTheyWere) {
    struct Case {
        ContentTileFault fault;
        bool             plain;  // read as not yet bloated
    };
    // Faults marked true carry no usable trailer, so the loader announces a bloat before giving
    // up. The others are taken for bloated files and fail while their container or chunks are
    // read, without that message.
    const Case cases[] = {
        {CONTENT_TILE_PLAIN_DXT5, true},        {CONTENT_TILE_PLAIN_SMALL, true},
        {CONTENT_TILE_SHORT, true},             {CONTENT_TILE_LOW_DXT1, false},
        {CONTENT_TILE_LOW_SMALL, false},        {CONTENT_TILE_LOW_ONE_LEVEL, false},
        {CONTENT_TILE_HIGH_SMALL, false},       {CONTENT_TILE_NO_COLOR, false},
        {CONTENT_TILE_COLOR_THREE_BYTES, false}, {CONTENT_TILE_BAD_CONTAINER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ContentBytes bytes;
        ContentWriteTerrainTileMalformed(c.fault, &bytes);
        // Putting the fault's number in the name keeps the files apart and gives the log check
        // below something particular to find.
        std::string name = "bad" + std::to_string(c.fault) + ".attx";
        log.Clear();
        auto tile = LoadPath(Put(name, bytes));
        EXPECT_EQ(log.Count(FAILED), 1u);
        // The failure has to be the last line logged. Widening the name character by character
        // works because it is plain ASCII.
        EXPECT_TRUE(log.lines.back().find(std::u16string(name.begin(), name.end())) != std::u16string::npos);
        EXPECT_EQ(log.Count(BLOATING), c.plain ? 1u : 0u);
        EXPECT_EQ(tile->color, 0xFFFF);
        EXPECT_TRUE(IsSolidWhite(tile->low, LTILE_TEXEL_CX, LTILE_LEVELS));
        EXPECT_TRUE(IsSolidWhite(tile->high, HTILE_TEXEL_CX, HTILE_LEVELS));
        // A rejected file must not be replaced by the white tile or by a half-made bloat.
        EXPECT_EQ(ReadAll(folder / name), bytes);
    }
    log.Clear();
    // This name was never written, so the open fails and the loader has no file to read.
    auto missing = LoadPath(folder.PathW("missing.attx"));
    EXPECT_EQ(log.Count(FAILED), 1u);
    EXPECT_TRUE(IsSolidWhite(missing->high, HTILE_TEXEL_CX, HTILE_LEVELS));
}

// A trailer whose offset leaves no room for the container is no trailer: the
// file is bloated again from its texture, as a plain one is.
TEST_F(TrnTile, ATrailerPastItsOwnStartMakesTheFilePlain) {
    ContentBytes bytes;
    ContentWriteTerrainTileMalformed(CONTENT_TILE_TRAILER_PAST_END, &bytes);
    uint32_t offset = 0;
    // The loader must therefore take the plain path below: one bloating line, no failure, and a
    // valid file written back.
    EXPECT_FALSE(TerrainTileIsBloated(bytes.data(), uint32_t(bytes.size()), &offset));
    auto tile = LoadPath(Put("past.attx", bytes));
    EXPECT_EQ(log.Count(BLOATING), 1u);
    EXPECT_FALSE(log.Has(FAILED));
    ASSERT_TRUE(WrittenBloated("past.attx"));
    // The writer's picture, every level as it was.
    ContentRng       again(0x7117 + CONTENT_TILE_TRAILER_PAST_END);
    ContentTileImage image;
    ContentTilePaint(again, 256, 256, 9, &image);
    for (uint32_t l = 0; l < HTILE_LEVELS; ++l)
        EXPECT_EQ(std::memcmp(tile->high[l], image.levels[l].data(), image.levels[l].size()), 0) << l;
}

// The download's timer thread may bloat while the interactive one does.
TEST(TrnTileBloat, ThreadsBloatTheSameBytesAtOnce) {
    ContentRng   rng(11);
    ContentBytes plain;
    ContentWriteTerrainTile(rng, CONTENT_TILE_PLAIN, &plain);
    TArray<uint8_t> expected;
    // The reference is made before any thread starts, so it cannot be affected by the concurrent
    // runs it is compared with.
    ASSERT_TRUE(TerrainTileBloat(plain.data(), uint32_t(plain.size()), &expected));
    // Sized once and never resized, because the threads hold references to its elements. Each
    // thread writes to an array of its own and shares just the read-only input.
    std::vector<TArray<uint8_t>> outs(4);
    std::vector<std::thread>     threads;
    for (auto& out : outs)
        threads.emplace_back([&plain, &out] {
            // Repeating into the same array also shows that a bloat replaces earlier output:
            // appended bytes would fail the count check.
            for (int i = 0; i < 3; ++i)
                TerrainTileBloat(plain.data(), uint32_t(plain.size()), &out);
        });
    // Joining comes first because the results are read next and the threads refer to locals of
    // this test.
    for (auto& t : threads)
        t.join();
    for (auto& out : outs) {
        ASSERT_EQ(out.Count(), expected.Count());
        EXPECT_EQ(std::memcmp(out.Ptr(), expected.Ptr(), out.Count()), 0);
    }
}

// ---- The tile list and the atlas -------------------------------------------------------

class TrnTileList : public TrnTile {
protected:
    void SetUp() override {
        // At 96 units a tile, 6144 units make 64 tiles a side.
        terrain = TerrainCreate(Rect{0, 0, 6144, 6144}, 0);
        ASSERT_TRUE(terrain);
    }
    void TearDown() override { TerrainFree(terrain); }
    const TerrainTileStore& Store() const { return terrain->textures.tileStore; }
    CTerrain* terrain = nullptr;
};

TEST_F(TrnTileList, ANameGivenTwiceLoadsOnceIntoTwoSlots) {
    ContentRng   rng(21);
    ContentBytes a, b;
    // Both files come from one generator, with dirt drawn first, so a fresh generator seeded with
    // 21 repeats dirt's picture further down.
    ContentWriteTerrainTile(rng, CONTENT_TILE_PLAIN, &a);
    ContentWriteTerrainTile(rng, CONTENT_TILE_BLOATED, &b);
    std::u16string pathA = Put("dirt.attx", a), pathB = Put("sand.attx", b);
    // Swaps the last nine characters, "dirt.attx", for capitals and leaves the folder alone. The
    // loader must see the two spellings as one file.
    std::u16string upper = pathA.substr(0, pathA.size() - 9) + u"DIRT.ATTX";
    log.Clear();
    const char16_t* names[] = {pathA.c_str(), pathB.c_str(), upper.c_str()};
    TerrainTexturesSetTiles(terrain, 3, names);
    // Dirt is the one plain file here, sand being bloated already. A second load of dirt under its
    // other spelling would raise the count to 2.
    EXPECT_EQ(log.Count(BLOATING), 1u);
    EXPECT_FALSE(log.Has(FAILED));
    const TerrainTileStore& s = Store();
    ASSERT_EQ(s.tiles.size(), 3u);
    // The two slots need separate tile objects, since each holds its own atlas position, though
    // their texels and colour are the same.
    EXPECT_NE(s.tiles[0], s.tiles[2]);
    EXPECT_EQ(s.tiles[0]->color, s.tiles[2]->color);
    EXPECT_EQ(s.tileColors[2], s.tiles[0]->color);
    EXPECT_EQ(std::memcmp(s.tiles[0]->low[0], s.tiles[2]->low[0], DxtLevelBytes(128, 0)), 0);
    // Slots 1, 2 and 3 of a 2 x 2 grid.
    EXPECT_FLOAT_EQ(s.tiles[0]->u, 0.5f);
    EXPECT_FLOAT_EQ(s.tiles[0]->v, 0.0f);
    EXPECT_FLOAT_EQ(s.tiles[1]->u, 0.0f);
    EXPECT_FLOAT_EQ(s.tiles[1]->v, 0.5f);
    EXPECT_FLOAT_EQ(s.tiles[2]->u, 0.5f);
    EXPECT_FLOAT_EQ(s.tiles[2]->v, 0.5f);
    // The first slot of the atlas is dirt's texture: the atlas has both copies.
    const uint8_t* atlas = s.atlas.bits[0];
    ContentRng     again(21);
    ContentTileImage image;
    ContentTilePaint(again, 256, 256, 1, &image);
    // Bytes in one row of blocks: 512 texels / 4 x 16 = 2048, of which each tile takes 64 x 16 =
    // 1024.
    uint32_t pitch = s.atlas.dims.x / 4 * 16;
    for (uint32_t row = 0; row < 64; ++row) {
        const uint8_t* picture = image.levels[0].data() + row * 64 * 16;
        // Slot 1 starts 1024 bytes into the row; slot 3, checked next, is in the same column 64
        // block rows lower.
        EXPECT_EQ(std::memcmp(atlas + row * pitch + 64 * 16, picture, 64 * 16), 0);
        EXPECT_EQ(std::memcmp(atlas + (64 + row) * pitch + 64 * 16, picture, 64 * 16), 0);
    }
}

// What the world map reads: one colour per tile id, the tile's own (a plain
// file's by the colour rule after its bloat, a bloated file's chunk 2), white
// for a file that cannot be used, none for a terrain without a tile list.
TEST_F(TrnTileList, TileColorsComeFromEachTilesFile) {
    // Starts at a wrong value so that the call has to write the zero itself.
    uint32_t count = 99;
    TerrainGetTileColors(terrain, &count);
    EXPECT_EQ(count, 0u);

    // A plain picture of one 5-6-5 colour: its smallest level, made by the
    // mip generator, stays one colour, but the block encoder stops at the
    // first near colour, which may be a step off (0x7A4D becomes 0x724D).
    const uint16_t   uniform = 0x7A4D;
    ContentTileImage image;
    image.levels.assign(1, std::vector<uint8_t>(size_t(64) * 64 * 16));
    for (size_t at = 0; at < image.levels[0].size(); at += 16) {
        // Opaque alpha, equal endpoints and zero indices make every texel the one colour.
        std::memset(&image.levels[0][at], 0xFF, 8);
        StoreLe16(&image.levels[0][at + 8], uniform);
        StoreLe16(&image.levels[0][at + 10], uniform);
        StoreLe32(&image.levels[0][at + 12], 0);
    }
    ContentBytes plain, bloated, broken;
    ContentWriteAttxTile(image, &plain);
    ContentRng rng(9);
    ContentWriteTerrainTile(rng, CONTENT_TILE_BLOATED, &bloated);
    ContentRng       again(9);  // the writer draws the picture, the low image, then the colour
    ContentTileImage drawn;
    ContentTilePaint(again, 256, 256, 9, &drawn);
    ContentBytes low;
    ContentWriteDdsImage({128, 128, 4, "DXT3", false}, again, &low);
    const uint16_t chunkColor = uint16_t(again.Next());
    ContentWriteTerrainTileMalformed(CONTENT_TILE_PLAIN_DXT5, &broken);

    std::u16string  a = Put("a.attx", plain), b = Put("b.attx", bloated), c = Put("c.attx", broken),
                    missing = folder.PathW("none.attx");
    // The first and last names are the same plain file. Between them come a bloated file, a
    // malformed one, one that does not exist and the built-in solid tile.
    const char16_t* names[] = {a.c_str(), b.c_str(), c.c_str(), missing.c_str(), TERRAIN_SOLID_TILE, a.c_str()};
    TerrainTexturesSetTiles(terrain, 6, names);
    const uint16_t* colors = TerrainGetTileColors(terrain, &count);
    ASSERT_EQ(count, 6u);
    const uint16_t expected[6] = {uniform, chunkColor, 0xFFFF, 0xFFFF, 0xFFFF, uniform};
    for (uint32_t k = 0; k < 6; ++k) {
        // Only the plain file's colour has been through the encoder and may be a step off; the
        // chunk's colour and the whites must be exact.
        const bool near = k == 0 || k == 5;
        // Fields are compared one by one, because a single step of red changes the packed value by
        // 2048. 0x7A4D and 0x724D have red 15 and 14.
        for (uint32_t shift : {11u, 5u, 0u}) {
            const int mask = shift == 5 ? 63 : 31;
            EXPECT_LE(std::abs((colors[k] >> shift & mask) - (expected[k] >> shift & mask)), near ? 1 : 0)
                << "tile " << k << " shift " << shift;
        }
    }
    // Whatever the encoder settled on, both uses of the name must agree exactly.
    EXPECT_EQ(colors[0], colors[5]);
}

TEST_F(TrnTileList, AtlasGridsFollowTheTileCount) {
    struct Case {
        uint32_t count, cols, rows;
    };
    // The grid must hold the tiles and the empty slot 0, with both sides powers of two. Two tiles
    // need 3 slots and get 2 x 2; seven need 8 and fit 4 x 2; nine need 10 and go to 4 x 4; 63
    // fill 8 x 8. A count of 0 is laid out like 1.
    for (const Case& c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 2}, Case{4, 4, 2}, Case{7, 4, 2}, Case{9, 4, 4},
                          Case{63, 8, 8}}) {
        SCOPED_TRACE(c.count);
        // Owns the strings that the pointer list refers to, and so has to live until the call is
        // done.
        std::vector<std::u16string>  held(c.count, TERRAIN_SOLID_TILE);
        std::vector<const char16_t*> names;
        for (auto& n : held)
            names.push_back(n.c_str());
        TerrainTexturesSetTiles(terrain, c.count, names.data());
        const TerrainTileAtlas& a = Store().atlas;
        EXPECT_EQ(a.m_tileDims, (TrnCoord{c.cols, c.rows}));
        EXPECT_EQ(a.dims.x, 256 * c.cols);
        EXPECT_EQ(a.dims.y, 256 * c.rows);
        float W = 256.0f * float(c.cols), H = 256.0f * float(c.rows);
        // Half a slot less 17 texels. With two columns the atlas is 512 wide, so du is (128 - 17)
        // / 512 = 111 / 512.
        EXPECT_FLOAT_EQ(a.du, 0.5f / float(c.cols) - 17.0f / W);
        EXPECT_FLOAT_EQ(a.dv, 0.5f / float(c.rows) - 17.0f / H);
        // Quadrant 3 starts 8.5 texels past the slot's middle, at 136.5 of 512 for two columns.
        // Adding du reaches 247.5, which leaves 8.5 texels to the slot's edge at 256.
        EXPECT_FLOAT_EQ(a.quadrant[3][0], 0.5f / float(c.cols) + 8.5f / W);
        EXPECT_FLOAT_EQ(a.quadrant[3][1], 0.5f / float(c.rows) + 8.5f / H);
        // The centre of slot 0, as far as possible from the neighbouring tiles' texels.
        EXPECT_FLOAT_EQ(a.emptyU, 0.5f / float(c.cols));
        EXPECT_FLOAT_EQ(a.emptyV, 0.5f / float(c.rows));
        // An empty list still yields one tile, so the last-tile lookup below has something to
        // read.
        uint32_t n = std::max(c.count, 1u);
        ASSERT_EQ(Store().tiles.size(), n);
        // Tile k in slot k + 1, row-major.
        const TerrainTile* last = Store().tiles[n - 1];
        // With nine tiles on a 4 x 4 grid the last one is in slot 9, column 1 of row 2: u = 0.25,
        // v = 0.5.
        EXPECT_FLOAT_EQ(last->u, float(n % c.cols) / float(c.cols));
        EXPECT_FLOAT_EQ(last->v, float(n / c.cols) / float(c.rows));
        // Slot 0 and the slots after the last tile are transparent grey,
        // every block of every level: the texture holds them all, and makes
        // its smaller levels from the last.
        const uint8_t grey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
        // Visits slot 0, then jumps past the n tiles: four tiles on a 4 x 2 grid give slots 0, 5,
        // 6 and 7.
        for (uint32_t slot = 0; slot < c.cols * c.rows; slot = slot ? slot + 1 : n + 1) {
            for (uint32_t l = 0; l < TERRAIN_ATLAS_LEVELS; ++l) {
                const uint32_t side = 64 >> l, rowBlocks = side * c.cols;
                uint32_t       wrong = 0;
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x) {
                        // Position in blocks over the whole atlas level. Slot 5 of a four-column
                        // grid starts at row 64, column 64 on level 0.
                        const size_t row = slot / c.cols * side + y, column = slot % c.cols * side + x;
                        // Mismatches are counted so that a bad slot reports once per level and not
                        // once per block.
                        wrong += std::memcmp(a.bits[l] + (row * rowBlocks + column) * 16, grey, 16) != 0;
                    }
                EXPECT_EQ(wrong, 0u) << "blocks not grey in slot " << slot << " level " << l;
            }
        }
        EXPECT_TRUE(std::all_of(Store().tileColors.begin(), Store().tileColors.end(),
                                [](uint16_t color) { return color == 0xFFFF; }));
    }
    // More names than the atlas holds: the first 63, with one line.
    std::vector<const char16_t*> many(70, TERRAIN_SOLID_TILE);
    log.Clear();
    TerrainTexturesSetTiles(terrain, 70, many.data());
    // The 63 tiles kept and slot 0 together fill the 8 x 8 grid.
    EXPECT_EQ(Store().tiles.size(), MAP_TILE_MAX_COUNT);
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
