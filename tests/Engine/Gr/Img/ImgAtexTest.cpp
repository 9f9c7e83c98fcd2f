/*
 * Tests the writer, probe and decoder of ATEX texture files, mainly by sending DXT images through
 * Write and Read. A file has a 12-byte header with magic, format code and 16-bit dimensions; each
 * level then starts with its size, which includes this 8-byte head, and its chunk flags. Blocks
 * that a chunk describes are replaced by run codes, and the remaining block data follows. Fill
 * supplies blocks that do or don't suit the chunks. Some tests pin exact bytes, others demand
 * stable rewriting, and the malformed files check that probe and decoder agree on what to refuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

constexpr EGrFormat DXT1 = GR_FORMAT_DXT1, DXT3 = GR_FORMAT_DXT3, DXT5 = GR_FORMAT_DXT5;

// An image in image memory, freed with the object.
struct Image {
    // Zeroing gives the blocks a defined content before a test or the decoder writes them. The
    // level count must match what is later passed on, since bits has that many levels allocated.
    Image(EGrFormat f, Coord2u d, uint32_t n) : format(f), dims(d), levels(n) {
        bits = ImgMemAlloc(format, dims, levels, nullptr);
        for (uint32_t i = 0; i < levels; ++i)
            std::memset(bits[i], 0, Size(i));
    }
    ~Image() { MemFree(bits); }
    // The destructor frees bits, so a copy would free the same memory twice.
    Image(const Image&)            = delete;
    Image& operator=(const Image&) = delete;
    uint32_t Size(uint32_t level) const { return uint32_t(ImgCalcFormatLevelSize(format, dims, level)); }
    // Formats with one 8-byte half, colour only or alpha only, have small blocks; the others put 8
    // bytes of alpha before 8 bytes of colour.
    uint32_t BlockBytes() const { return format == DXT1 || format == GR_FORMAT_DXTA ? 8 : 16; }
    uint8_t* Block(uint32_t level, uint32_t i) { return bits[level] + i * BlockBytes(); }
    uint32_t Blocks(uint32_t level) const { return Size(level) / BlockBytes(); }

    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    ImgBits   bits;
};

// A refusal by the writer is recorded as a test failure but doesn't stop the caller, which then
// gets whatever bytes were produced.
std::vector<uint8_t> Write(const Image& image, uint32_t magic = ATEX_MAGIC) {
    TArray<uint8_t> out;
    EXPECT_TRUE(ImgAtexWrite(image.bits, image.format, image.dims, image.levels, magic, &out));
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Reads a file as the image services do; empty when the probe refuses it.
std::unique_ptr<Image> Read(const std::vector<uint8_t>& file) {
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    // Null means only that the probe refused. A failed decode is reported by the expectation below
    // and the image is still returned, so callers check the pointer before using it.
    if (!ImgAtexProbe(file.data(), file.size(), &format, &dims, &levels))
        return nullptr;
    auto image = std::make_unique<Image>(format, dims, levels);
    EXPECT_TRUE(ImgAtexDecode(file.data(), file.size(), format, dims, levels, image->bits, nullptr));
    return image;
}

// Builds the 8-byte colour half of a block: two little-endian RGB 565 endpoints, then sixteen
// 2-bit indices, the first pixel in the lowest bits.
void SetColor(uint8_t* c, uint16_t e0, uint16_t e1, uint32_t indices) {
    StoreLe16(c, e0);
    StoreLe16(c + 2, e1);
    StoreLe32(c + 4, indices);
}

// Random blocks, with stretches of what each chunk covers when `friendly`.
void Fill(Image* image, std::mt19937* rng, bool friendly) {
    for (uint32_t n = 0; n < image->levels; ++n)
        for (uint32_t i = 0; i < image->Blocks(n); ++i) {
            uint8_t* b = image->Block(n, i);
            // Random bytes go in first for every block, so whatever the friendly cases leave alone
            // stays random.
            for (uint32_t k = 0; k < image->BlockBytes(); ++k)
                b[k] = uint8_t((*rng)());
            if (!friendly)
                continue;
            // Picks 0 and 1 give uniform alpha only, 2 gives both uniform alpha and a solid
            // colour, 3 and 4 a solid colour only. Pick 5 is transparent in DXT1 and wholly random
            // elsewhere, so runs of all kinds get interrupted.
            uint32_t pick = (*rng)() % 6;
            uint8_t* alpha = b;
            uint8_t* color = image->BlockBytes() == 16 ? b + 8 : b;
            bool     hasAlpha = image->format != DXT1;
            if (hasAlpha && pick < 3) {
                uint32_t a = pick == 0 ? 0 : pick == 1 ? 0xC0 : 0x40;
                // These formats store 4 bits of alpha per pixel, so the high nibble is doubled:
                // 0xC0 fills the half with 0xCC, alpha 12 for all sixteen pixels.
                if (image->format == DXT3 || image->format == GR_FORMAT_DXT2)
                    std::memset(alpha, (a >> 4) * 0x11, 8);
                else
                    DxtSolidAlphaBlock(alpha, a);
            }
            if (image->format != GR_FORMAT_DXTA && pick >= 2) {
                if (image->format == DXT1 && pick == 5)
                    SetColor(color, 0x1234, 0x1234, 0xFFFFFFFF);  // transparent
                else if (pick != 5)
                    DxtSolidColorBlock(color, pick == 3 ? 0xFF336699 : (*rng)() % 2 ? 0xFFFF0000 : 0xFF20C040,
                                       image->format == DXT1);
            }
        }
}

// A DXT5 level of four blocks of alpha 255 and mixed colours: one chunk, 0x04.
TEST(ImgAtex, AlphaChunkVector) {
    Image image(DXT5, {8, 8}, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        DxtSolidAlphaBlock(image.Block(0, i), 255);
        SetColor(image.Block(0, i) + 8, uint16_t(0xF800 + i), uint16_t(0x001F + i), 0x1B1B1B1B + i);
    }
    std::vector<uint8_t> file = Write(image);
    // The 44 bytes are 8 of head, 4 of chunk bits and 4 x 8 of colour. The alpha halves disappear
    // entirely.
    ASSERT_EQ(file.size(), 12u + 44u);
    EXPECT_EQ(LoadLe32(&file[12]), 44u);
    EXPECT_EQ(LoadLe32(&file[16]), ATEX_CHUNK_ALPHA8);
    // The alpha value 0xFF fills the top byte. The next byte, 0x37, opens with 001101, the same
    // code that stands for a run of 4 in the transparent test.
    EXPECT_EQ(LoadLe32(&file[20]), 0xFF370000u);
    for (uint32_t i = 0; i < 4; ++i) {
        // Remaining block data is split by kind: all endpoint words come first, from offset 24,
        // then all index words, from offset 40.
        EXPECT_EQ(LoadLe32(&file[24 + 4 * i]), LoadLe32(image.Block(0, i) + 8));
        EXPECT_EQ(LoadLe32(&file[40 + 4 * i]), 0x1B1B1B1Bu + i);
    }
    auto back = Read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(back->bits[0], image.bits[0], image.Size(0)), 0);
}

// 40 transparent DXT1 blocks: runs of 18, 18 and 4, read back as 0xFFFE, 0xFFFF.
TEST(ImgAtex, TransparentRunsAndReadBack) {
    Image image(DXT1, {160, 4}, 1);
    for (uint32_t i = 0; i < 40; ++i)
        SetColor(image.Block(0, i), uint16_t(0x1000 + i), uint16_t(0x1000 + i), 0xFFFFFFFF);
    std::vector<uint8_t> file = Write(image);
    // The level is just its head and one word of chunk bits, because transparent blocks leave no
    // colour data behind. The three runs need 3 + 3 + 7 = 13 bits, packed from the top of the
    // word.
    ASSERT_EQ(file.size(), 12u + 12u);
    EXPECT_EQ(LoadLe32(&file[16]), ATEX_CHUNK_TRANSPARENT);
    // "01" "1", "01" "1", "001101" "1".
    EXPECT_EQ(LoadLe32(&file[20]), 0x6CD80000u);
    auto back = Read(file);
    ASSERT_TRUE(back);
    for (uint32_t i = 0; i < 40; ++i) {
        const uint8_t* b = back->Block(0, i);
        // The differing endpoints 0x1000 + i are lost. The substitute pair is in ascending order,
        // which keeps DXT1 in three-colour mode, where index 3 is transparent.
        EXPECT_EQ(LoadLe16(b), 0xFFFE);
        EXPECT_EQ(LoadLe16(b + 2), 0xFFFF);
        EXPECT_EQ(LoadLe32(b + 4), 0xFFFFFFFFu);
    }
}

// Blocks that qualify for no chunk are stored as they are, with flags 0.
TEST(ImgAtex, QualifyingRules) {
    struct Case {
        const char* name;
        EGrFormat   format;
        uint8_t     fill;  // every byte of every block
        uint32_t    flags;
    } cases[] = {
        {"alternating DXT3 alphas 10 and 5", DXT3, 0x5A, 0},
        {"uniform DXT3 alpha and colour", DXT3, 0x55, ATEX_CHUNK_ALPHA4 | ATEX_CHUNK_COLOR},
        {"DXT1 endpoints equal, indices 3", DXT1, 0xFF, ATEX_CHUNK_TRANSPARENT},
        {"DXT1 four-colour block", DXT1, 0x5A, 0},
    };
    for (const Case& c : cases) {
        Image image(c.format, {16, 16}, 1);
        // One byte value fixes both halves: 0x55 gives alpha nibbles of 5, equal endpoints 0x5555
        // and indices that are all 1, whereas 0xFF in DXT1 gives equal endpoints and indices that
        // are all 3.
        std::memset(image.bits[0], c.fill, image.Size(0));
        std::vector<uint8_t> file = Write(image);
        EXPECT_EQ(LoadLe32(&file[16]), c.flags) << c.name;
        if (!c.flags) {
            EXPECT_EQ(file.size(), 12u + 8 + image.Size(0)) << c.name;
        }
    }
}

// Terrain files leave out the 128-pixel tile borders of a 256 x 256 DXT3 top
// level and rebuild them by mirroring; other sizes and formats only change the magic.
TEST(ImgAtex, TerrainBorders) {
    std::mt19937 rng(108);
    Image        image(DXT3, {256, 256}, 2);
    Fill(&image, &rng, false);
    std::vector<uint8_t> file = Write(image, ATTX_MAGIC);
    EXPECT_EQ(LoadLe32(&file[16]), ATEX_CHUNK_TERRAIN);
    // A tile is 32 blocks wide and loses 2 blocks at each side, leaving 28. Two tiles per axis
    // make 56 x 56 stored blocks of 16 bytes, plus the 8-byte head.
    EXPECT_EQ(LoadLe32(&file[12]), 8u + 56 * 56 * 16);
    auto back = Read(file);
    ASSERT_TRUE(back);
    // Mirroring has to be compared in pixels, since it reverses positions inside each block and so
    // changes the block's bytes.
    std::vector<uint32_t> pixels(256 * 256);
    uint8_t*              table[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
    ImgBltConvert(table, nullptr, GR_FORMAT_ARGB_8888, nullptr, back->bits, nullptr, DXT3, nullptr,
                  {256, 256}, 1, 0, nullptr);
    // Each pair is a border pixel and its source, reflected about the inner edge of the border: in
    // the first tile 0 maps to 15 and 7 to 8, at its far side 127 maps to 112. The loop checks
    // them along rows and columns.
    const uint32_t mirror[][2] = {{0, 15}, {7, 8}, {127, 112}, {120, 119}, {128, 143}, {255, 240}};
    for (uint32_t y = 0; y < 256; y += 5)
        for (auto m : mirror) {
            EXPECT_EQ(pixels[y * 256 + m[0]], pixels[y * 256 + m[1]]) << y << " " << m[0];
            EXPECT_EQ(pixels[m[0] * 256 + y], pixels[m[1] * 256 + y]) << y << " " << m[0];
        }
    // Inner blocks and level 1 are as written.
    EXPECT_EQ(std::memcmp(back->Block(0, 2 * 64 + 2), image.Block(0, 2 * 64 + 2), 16), 0);
    EXPECT_EQ(std::memcmp(back->bits[1], image.bits[1], image.Size(1)), 0);

    struct { EGrFormat format; Coord2u dims; } plain[] = {{DXT3, {512, 512}}, {DXT5, {256, 256}}};
    for (auto p : plain) {
        Image other(p.format, p.dims, 2);
        Fill(&other, &rng, true);
        std::vector<uint8_t> atex = Write(other, ATEX_MAGIC), attx = Write(other, ATTX_MAGIC);
        ASSERT_EQ(atex.size(), attx.size());
        // Byte 2 is where the two magics differ; from byte 4 on, the files must be identical.
        EXPECT_NE(atex[2], attx[2]);
        EXPECT_TRUE(std::equal(atex.begin() + 4, atex.end(), attx.begin() + 4)) << p.dims.x;
    }
}

// Level counting: files cut after a level, extra bytes after the chain, flags
// that do not apply to the format.
TEST(ImgAtex, LevelsAndFlags) {
    std::mt19937 rng(3);
    Image        image(DXT5, {64, 64}, 7);
    Fill(&image, &rng, true);
    std::vector<uint8_t> file = Write(image);
    uint64_t             afterLevel2 = 12;
    // A level's size counts its own head, so adding it to the level's offset lands on the next
    // level.
    for (uint32_t n = 0; n < 3; ++n)
        afterLevel2 += LoadLe32(&file[afterLevel2]);
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(afterLevel2));
    uint32_t             levels = 0;
    EXPECT_TRUE(ImgAtexProbe(cut.data(), cut.size(), nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 3u);
    std::vector<uint8_t> longer = file;
    // The filler would read as a level size of 0xEEEEEEEE, far beyond the file. Since the chain
    // already ended at 1 x 1, it must neither add a level nor cause a refusal.
    longer.resize(file.size() + 100, 0xEE);
    EXPECT_TRUE(ImgAtexProbe(longer.data(), longer.size(), nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 7u);

    // 0x01 means nothing to DXT5: the decoder reads no bits for it.
    Image plain(DXT5, {8, 8}, 1);
    Fill(&plain, &rng, false);
    std::vector<uint8_t> noChunks = Write(plain);
    ASSERT_EQ(LoadLe32(&noChunks[16]), 0u);
    // The payload is raw block data. If the decoder took a word of chunk bits for this flag, every
    // block after it would be read 4 bytes too late.
    StoreLe32(&noChunks[16], ATEX_CHUNK_TRANSPARENT);
    auto back = Read(noChunks);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(back->bits[0], plain.bits[0], plain.Size(0)), 0);
}

// Write, read and write again give the same bytes, in every format.
TEST(ImgAtex, WriteReadWriteIsStable) {
    std::mt19937 rng(1108);
    const Coord2u sizes[] = {{64, 64}, {32, 8}, {13, 7}, {1, 1}, {256, 256}};
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f)
        for (Coord2u dims : sizes)
            for (bool friendly : {false, true}) {
                // Counts levels until both sides have shifted down to 0. For 13 x 7 the levels are
                // 13 x 7, 6 x 3, 3 x 1 and 1 x 1, so the result is 4.
                uint32_t levels = 1;
                while ((dims.x >> levels) | (dims.y >> levels))
                    ++levels;
                Image image(EGrFormat(f), dims, levels);
                Fill(&image, &rng, friendly);
                for (uint32_t magic : {ATEX_MAGIC, ATTX_MAGIC}) {
                    std::vector<uint8_t> first = Write(image, magic);
                    auto                 back  = Read(first);
                    ASSERT_TRUE(back);
                    EXPECT_EQ(back->levels, levels);
                    // Blocks rebuilt from a chunk have to qualify for that same chunk again, with
                    // the same value; otherwise the second file would differ even if the pixels
                    // looked alike.
                    std::vector<uint8_t> second = Write(*back, magic);
                    EXPECT_EQ(first, second) << f << " " << dims.x << "x" << dims.y << " " << friendly;
                    // Only the colour chunk moves colours, and terrain borders are rebuilt.
                    bool terrain = magic == ATTX_MAGIC && dims.x == 256 &&
                                   (f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT3);
                    for (uint32_t n = terrain ? 1 : 0; n < levels && !friendly; ++n) {
                        EXPECT_EQ(std::memcmp(back->bits[n], image.bits[n], image.Size(n)), 0);
                    }
                }
            }
}

TEST(ImgAtex, WriterRefusals) {
    Image           image(DXT1, {4, 4}, 1);
    TArray<uint8_t> out;
    EXPECT_FALSE(ImgAtexWrite(image.bits, GR_FORMAT_ARGB_8888, {4, 4}, 1, ATEX_MAGIC, &out));
    // A width of 65536 doesn't fit the 16-bit header field and would be stored as 0.
    EXPECT_FALSE(ImgAtexWrite(image.bits, DXT1, {65536, 4}, 1, ATEX_MAGIC, &out));
    EXPECT_FALSE(ImgAtexWrite(image.bits, DXT1, {4, 0}, 1, ATEX_MAGIC, &out));
    EXPECT_FALSE(ImgAtexWrite(image.bits, DXT1, {4, 4}, 0, ATEX_MAGIC, &out));
    EXPECT_EQ(out.Count(), 0u);
}

// Malformed files: the probe says no, or decoding stays inside the data and the image.
TEST(ImgAtex, MalformedFiles) {
    std::mt19937 rng(9);
    Image        image(DXT5, {16, 16}, 5);
    Fill(&image, &rng, true);
    const std::vector<uint8_t> good = Write(image);
    // Each mutation starts from a good file. 19 bytes is one short of a header plus a level head,
    // a size of 8 leaves no payload, and 0xFFFFFFFF added to offset 12 would wrap to 11 in 32
    // bits. The last case leaves half a head for level 1, unlike a clean cut between levels.
    struct Case {
        const char* name;
        void (*mutate)(std::vector<uint8_t>*);
    } cases[] = {
        {"19 bytes", [](std::vector<uint8_t>* f) { f->resize(19); }},
        {"magic", [](std::vector<uint8_t>* f) { (*f)[0] = 'B'; }},
        {"format code DXT6", [](std::vector<uint8_t>* f) { (*f)[7] = '6'; }},
        {"width 0", [](std::vector<uint8_t>* f) { StoreLe16(&(*f)[8], 0); }},
        {"width and height 0", [](std::vector<uint8_t>* f) { StoreLe32(&(*f)[8], 0); }},
        {"width 16385", [](std::vector<uint8_t>* f) { StoreLe16(&(*f)[8], 16385); }},
        {"level of 8 bytes", [](std::vector<uint8_t>* f) { StoreLe32(&(*f)[12], 8); }},
        {"level past the end", [](std::vector<uint8_t>* f) { StoreLe32(&(*f)[12], uint32_t(f->size())); }},
        {"level of 4 GB", [](std::vector<uint8_t>* f) { StoreLe32(&(*f)[12], 0xFFFFFFFF); }},
        {"flags 0x20", [](std::vector<uint8_t>* f) { StoreLe32(&(*f)[16], 0x20); }},
        {"4 bytes after level 0", [](std::vector<uint8_t>* f) {
             f->resize(12 + LoadLe32(&(*f)[12]) + 4);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.mutate(&file);
        EXPECT_FALSE(ImgAtexProbe(file.data(), file.size(), nullptr, nullptr, nullptr)) << c.name;
        Image target(DXT5, {16, 16}, 5);
        // Format, dimensions and a single level are passed in directly, so the decoder has to
        // check the file itself and can't count on an earlier probe.
        EXPECT_FALSE(ImgAtexDecode(file.data(), file.size(), DXT5, {16, 16}, 1, target.bits, nullptr))
            << c.name;
    }
    // Chunk bits that claim more blocks than the level has, and levels too
    // short for their blocks: every level reads, the rest as zeros.
    for (uint32_t trial = 0; trial < 200; ++trial) {
        // The fourth code letter cycles through DXT1, DXT3, DXT5, DXTA and DXTL. The 12 x 12 image
        // has 9 blocks in level 0 and a chain of 12, 6, 3 and 1, hence the four levels below.
        std::vector<uint8_t> file = {'A', 'T', 'E', 'X', 'D', 'X', 'T', uint8_t("135AL"[trial % 5]), 12, 0, 12, 0};
        for (uint32_t n = 0; n < 4; ++n) {
            // Sizes run from 9 to 48, so payloads start at a single byte, often end inside a word
            // and leave later levels at unaligned offsets.
            uint32_t size = 9 + rng() % 40;
            uint8_t  head[8];
            StoreLe32(head, size);
            // Covers each combination of the five low flag bits, including ones that don't apply
            // to the format; 0x20 is already refused above.
            StoreLe32(head + 4, rng() % 32);
            file.insert(file.end(), head, head + 8);
            for (uint32_t k = 8; k < size; ++k)
                file.push_back(uint8_t(rng()));
        }
        auto back = Read(file);
        ASSERT_TRUE(back) << trial;
        EXPECT_EQ(back->levels, 4u);
    }
}

}  // namespace
