// The explored map through the server's messages: images the content
// writer encodes decode bit for bit, the run-length edge cases by hand,
// the writer's malformed images contained, the explored cells of 140, and
// the map progress, unlock and extra bits; then the small messages the map
// windows read (drawings, pings, the pending move, file requests, agent
// values and the collected list).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "content/ContentMapBits.h"
#include "peer/PeerQuest.h"
#include "peer/PeerScenario.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kMbProtocol = 0x54;

// The fixture drives the client through its message handlers. Recv takes a message as slots, the
// first being its code, and RecvPacked takes an encoded record, used here for the messages that
// carry byte arrays. What a handler left behind is read back through the CharCli accessors, the
// context and the broadcasts caught by UiMsgLog.
class ChCliMapBits : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kMbProtocol, {CharMsgRegisterMessages}); }
    void TearDown() override {
        // The map's arrays and sizes sit in the context behind a global accessor, not in the
        // fixture. They are emptied by hand ahead of CharCliReset so that the next test begins
        // without a map, which the first message of ExploredCellsAroundTheMessagesCell counts on.
        CharCliContext* c = CharCliGetContext();
        c->mapBits.Clear();
        c->mapDims[0] = c->mapDims[1] = 0;
        c->mapImageData.Clear();
        c->mapImagePending = false;
        for (BitArray& bits : c->mapProgressBits)
            bits.Clear();
        c->mapExtraBits.Clear();
        c->mapUnlockBits.Clear();
        CharCliReset();
        CloseProtocol();
    }

    // 139 then the image in chunks of up to `chunkWords` words (138).
    void SendImage(uint32_t width, uint32_t height, const ContentBytes& image, uint32_t chunkWords = 64) {
        // The last slot is the exact byte count, not rounded up to words. It is what separates the
        // image's last bytes from the padding of the last chunk.
        ASSERT_NO_FATAL_FAILURE(Recv({139, width, height, uint32_t(image.size())}));
        ASSERT_NO_FATAL_FAILURE(SendChunks(image, 0, image.size(), chunkWords));
    }
    // The image's bytes from .. to - 1 (from a whole number of words in).
    void SendChunks(const ContentBytes& image, size_t from, size_t to, uint32_t chunkWords = 64) {
        // One step is 4 * chunkWords bytes. With the default of 64 words, an image of 600 bytes
        // goes out as chunks of 256, 256 and 88 bytes.
        for (size_t at = from; at < to; at += 4 * chunkWords) {
            std::vector<uint8_t> bytes(image.begin() + at, image.begin() + std::min(to, at + 4 * chunkWords));
            // A last piece of 10 bytes is padded to (10 + 3) / 4 * 4 = 12. The fill is not zero: a
            // decoder that read on into it would take each byte as a run length of 238 and set or
            // skip cells that the image does not have.
            bytes.resize((bytes.size() + 3) / 4 * 4, 0xEE);  // a chunk is whole words
            const std::vector<uint8_t> record = PeerScenarioBuild(138, {PeerArg::B(bytes)});
            // A fatal failure returns from this helper alone, so its callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_FALSE(record.empty());
            ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
        }
    }

    // Returns a copy of the map's words, so a result kept by a test does not change when a later
    // message alters the map.
    static std::vector<uint32_t> Bits() {
        const TArray<uint32_t>& bits = CharCliGetMapBits();
        return {bits.begin(), bits.end()};
    }
};

// Blocks by hand: each {runs} gets its 16-bit length.
ContentBytes MbBlocks(std::initializer_list<std::vector<uint8_t>> blocks) {
    ContentBytes out;
    for (const std::vector<uint8_t>& runs : blocks) {
        // The length goes low byte first and does not count its own two bytes: {0, 31} becomes 2,
        // 0, 0, 31. An empty block still writes a length of 0, and so takes up its band without
        // setting a cell.
        ContentPut16(&out, uint16_t(runs.size()));
        out.insert(out.end(), runs.begin(), runs.end());
    }
    return out;
}

TEST_F(ChCliMapBits, EveryImageTheWriterEncodesDecodesBitForBit) {
    // The seed is fixed, so a failing size comes up again on the next run.
    ContentRng rng(126);
    for (uint32_t i = 0; i < 24; ++i) {
        // Widths run from 32 to 1024 in steps of 32. Heights are multiples of 16 up to 256, and up
        // to 1024 on every fourth image. The two declarators are evaluated in order, so the width
        // is drawn before the height.
        const uint32_t width = 32 * (1 + rng.Below(32)), height = 16 * (1 + rng.Below(i % 4 ? 16 : 64));
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const ContentMapBits image = ContentMapBitsMake(rng, width, height);
        ContentBytes         bytes;
        ContentMapBitsWrite(image, CONTENT_MAP_BITS_NONE, &bytes);
        ASSERT_NO_FATAL_FAILURE(SendImage(width, height, bytes));
        EXPECT_EQ(CharCliGetMapDims()[0], width);
        EXPECT_EQ(CharCliGetMapDims()[1], height);
        ASSERT_EQ(Bits(), image.words);
        EXPECT_EQ(CharCliGetContext()->accumMapInitData.Capacity(), 0u) << "the image is freed once applied";
    }
}

// The format read the plainest way: each block's runs cell by cell into its
// band, then the band's whole words stored. Written here, apart from the
// client's decoder, so that the two can only agree by both being right.
std::vector<uint32_t> MbReadCellByCell(uint32_t width, uint32_t height, const std::vector<uint8_t>& image) {
    // One bit a cell, 32 cells a word. The product is taken in 64 bits before the division. A
    // height that is no multiple of 16 still gets its words: 32 x 20 has 20 of them, of which the
    // single whole band can fill the first 16.
    std::vector<uint32_t> words(uint64_t(width) * height / 32, 0);
    const size_t          bandCells = size_t(width) * 16;
    size_t                o         = 0;
    // Reading ends at the last whole band, or earlier when fewer than the two bytes of a length
    // are left; the bands not reached stay clear.
    for (uint32_t b = 0; b < height / 16 && o + 2 <= image.size(); ++b) {
        const size_t length = image[o] | size_t(image[o + 1]) << 8;
        // A length that claims more than the image holds is cut at the image's end, and the bytes
        // that are there still count.
        size_t       p = o + 2, end = std::min(p + length, image.size());
        std::vector<bool> cells;
        // Runs alternate, beginning with clear cells. The loop also ends when the band is full, so
        // surplus runs of a block are dropped and do not spill into the next band.
        for (bool set = false, first = true; p < end && cells.size() < bandCells; set = !set, first = false) {
            uint64_t run = 0;
            // A byte of 255 adds itself and goes on to the next byte, so 255, 3 is 258. The
            // pointer advances on the last pass too, and a 255 at the block's end simply closes
            // the run.
            do
                run += image[p];
            while (image[p++] == 255 && p < end);
            // Runs after the first hold their length minus one, since a later run of no cells
            // would be pointless. Only the first may be empty, which is how a band starts with set
            // cells: 0, 31 is no clear cell and then 32 set ones.
            if (!first)
                ++run;
            for (; run && cells.size() < bandCells; --run)
                cells.push_back(set);
        }
        // Only whole words are stored. A band that ends after 511 cells keeps 15 words, and its
        // last 31 cells are lost. At width 64 a band is 1024 cells, so band 1 starts at word 32.
        for (size_t cell = 0; cell + 32 <= cells.size(); cell += 32)
            for (size_t k = 0; k < 32; ++k)
                if (cells[cell + k])
                    words[b * bandCells / 32 + cell / 32] |= 1u << k;
        // The step follows the claimed length, not the bytes used: unread bytes of a full band are
        // skipped, and a claim past the end finishes the outer loop.
        o += 2 + length;
    }
    return words;
}

// Bytes that look like blocks: lengths right, short, long or past the end,
// runs of small lengths, continued lengths (255) and zeros; or plain noise.
std::vector<uint8_t> MbRandomImage(ContentRng& rng, uint32_t bands) {
    std::vector<uint8_t> out;
    // One image in eight is plain noise of up to 599 bytes, without regard to the number of bands.
    if (rng.Below(8) == 0) {
        out.resize(rng.Below(600));
        for (uint8_t& byte : out)
            byte = uint8_t(rng.Next());
        return out;
    }
    // The bound is drawn anew on each pass. There are at least as many blocks as bands, and at b
    // == bands a draw of 1 allows one block more, which a decoder has to leave unread.
    for (uint32_t b = 0; b < bands + rng.Below(2); ++b) {
        std::vector<uint8_t> runs(rng.Below(rng.Below(4) ? 40 : 400));
        for (uint8_t& byte : runs) {
            const uint32_t kind = rng.Below(10);
            // Of ten draws, three give 255, one gives 0, four give a length below 40 and two give
            // an arbitrary byte. Continued runs and runs at a block's end thus come up often.
            byte = uint8_t(kind < 3 ? 255 : kind < 4 ? 0 : kind < 8 ? rng.Below(40) : rng.Next());
        }
        const uint32_t kind   = rng.Below(10);
        uint32_t       length = uint32_t(runs.size());
        // Too short a claim leaves run bytes behind that are then read as the next block's length;
        // too long a claim swallows the blocks that follow. The largest is 399 + 2999 = 3398,
        // which fits the 16 bits. The run bytes themselves are written in full either way.
        if (kind == 0)
            length = rng.Below(length + 1);
        else if (kind == 1)
            length += rng.Below(3000);
        out.push_back(uint8_t(length));
        out.push_back(uint8_t(length >> 8));
        out.insert(out.end(), runs.begin(), runs.end());
    }
    // The empty check keeps Below from being asked for a number below 0. The new size is smaller
    // than the old one, so the cut can fall inside a length or a run.
    if (rng.Below(4) == 0 && !out.empty())
        out.resize(rng.Below(uint32_t(out.size())));
    return out;
}

TEST_F(ChCliMapBits, TheDecodeMatchesACellByCellReadingOnTheWritersAndRandomImages) {
    CharCliContext* c = CharCliGetContext();
    // Fills the accumulated image directly and calls the decoder, passing by the checks that
    // message 139 makes on sizes. This is what lets odd heights and an empty image reach
    // CharCliMapDecode.
    auto decode = [c](uint32_t width, uint32_t height, const std::vector<uint8_t>& image) {
        c->accumMapInitDims[0] = width;
        c->accumMapInitDims[1] = height;
        c->accumMapInitData.SetCount(0);
        c->accumMapInitData.Add(image.data(), uint32_t(image.size()));
        CharCliMapDecode();
        c->accumMapInitData.Clear();
        return Bits();
    };
    struct Case {
        uint32_t             width, height;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    ContentRng        rng(138);
    // The writer's images, whole and with each of its faults, and the peer's
    // own quest images.
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t       width = 32 * (1 + rng.Below(12)), height = 16 * (1 + rng.Below(8));
        const ContentMapBits image = ContentMapBitsMake(rng, width, height);
        // Each image gives one case as written and one for each fault of the writer.
        for (uint32_t f = CONTENT_MAP_BITS_NONE; f < CONTENT_MAP_BITS_FAULTS; ++f) {
            ContentBytes bytes;
            ContentMapBitsWrite(image, ContentMapBitsFault(f), &bytes);
            cases.push_back({width, height, bytes});
        }
    }
    {
        ContentRng           quests(74);
        const ContentMapBits large = ContentMapBitsMake(quests, 512, 128);
        ContentBytes         bytes;
        ContentMapBitsWrite(large, CONTENT_MAP_BITS_NONE, &bytes);
        cases.push_back({512, 128, bytes});
        cases.push_back({32, 32, PeerQuestImage()});
    }
    // Random bytes at random sizes, heights that are no multiple of 16 among them.
    for (uint32_t i = 0; i < 3000; ++i) {
        // Nine in ten are at most 128 wide and less than 70 high, the tenth up to 1280 wide and
        // less than 200 high. A height below 16 has no band, and a height of 0 gives a map of no
        // words, which both readings must return.
        const uint32_t width = 32 * (1 + rng.Below(i % 10 ? 4 : 40)), height = rng.Below(i % 10 ? 70 : 200);
        cases.push_back({width, height, MbRandomImage(rng, height / 16)});
    }
    uint32_t someSet = 0;  // decodes with a set cell: not all of them may be empty
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << k.width << " x " << k.height << ", "
                                        << k.image.size() << " bytes");
        const std::vector<uint32_t> want = MbReadCellByCell(k.width, k.height, k.image);
        ASSERT_EQ(decode(k.width, k.height, k.image), want);
        someSet += std::any_of(want.begin(), want.end(), [](uint32_t w) { return w != 0; });
    }
    // Two decoders that left the map clear would agree on every case whose runs set nothing. More
    // than half of the cases must therefore have a set cell.
    EXPECT_GT(someSet, cases.size() / 2);
}

TEST_F(ChCliMapBits, RunLengthsAndBandsAsTheFormatSays) {
    const uint32_t ones = 0xFFFFFFFF;
    // The closing 28 in the two rows on 255, 3 completes word 8, without which it would not be
    // stored. In {255, 3, 0, 28}, 258 clear cells are followed by one set cell, bit 2 of word 8 or
    // 0x4, and 29 clear ones, 288 cells or nine whole words.
    struct Row {
        const char*           name;
        uint32_t              width, height;
        ContentBytes          image;
        std::vector<uint32_t> words;  // the first words of the map; the rest clear
    } const rows[] = {
        // 0 clear, then 512 set (511 + 1).
        {"32 wide: the first block fills words 0-15", 32, 32, MbBlocks({{0, 255, 255, 1}}),
         std::vector<uint32_t>(16, ones)},
        {"255, 3 first: 258 clear", 32, 16, MbBlocks({{255, 3, 0, 28}}), {0, 0, 0, 0, 0, 0, 0, 0, 0x4}},
        {"255, 3 later: 259 set", 32, 16, MbBlocks({{0, 255, 3, 28}}), {ones, ones, ones, ones, ones, ones, ones, ones, 0x7}},
        {"two 255 at the end, later: 511 set, the last word incomplete", 32, 16, MbBlocks({{0, 255, 255}}),
         std::vector<uint32_t>(15, ones)},
        {"two 255 at the end, first: 510 clear and nothing more", 32, 16, MbBlocks({{255, 255}}), {}},
        {"a band 8 cells short leaves its last word clear", 32, 16, MbBlocks({{0, 255, 248}}),
         std::vector<uint32_t>(15, ones)},
        {"a block past its band leaves the next untouched", 32, 32, MbBlocks({{0, 255, 255, 255, 255, 255}, {}}),
         std::vector<uint32_t>(16, ones)},
        {"a block per band at the band's word", 64, 32, MbBlocks({{}, {31, 0}}), [] {
             std::vector<uint32_t> w(33, 0);
             // A band of 64 x 16 cells is 32 words, so the second block starts at word 32. Its 31
             // clear cells and one set cell leave only bit 31.
             w[32] = 0x80000000;
             return w;
         }()},
        {"blocks past the last band are not read", 32, 16, MbBlocks({{0, 31}, {0, 255, 255}}), {ones}},
        {"a block cut by the image's end", 32, 32, [] {
             // The bytes are 2, 0, 0, 63, then 3, 0, 0, 255, 255. Bytes 4 and 5 are therefore the
             // length of the second block.
             ContentBytes b = MbBlocks({{0, 63}, {0, 255, 255}});
             b[4] = 0, b[5] = 0x10;  // the second block claims 4096 bytes
             return b;
         }(), [ones] {
             std::vector<uint32_t> w(31, ones);  // 511 cells of band 1: its last word incomplete
             // The first block ends after 64 set cells, so words 2 to 15 of band 0 are clear while
             // band 1 still starts at word 16.
             std::fill(w.begin() + 2, w.begin() + 16, 0u);
             return w;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(SendImage(row.width, row.height, row.image));
        // The wanted map has its full size and is clear past the listed words. The rows share one
        // client, so words left over from the row before would show up here.
        std::vector<uint32_t> want(row.width * row.height / 32, 0);
        std::copy(row.words.begin(), row.words.end(), want.begin());
        EXPECT_EQ(Bits(), want);
    }
}

TEST_F(ChCliMapBits, TheWritersMalformedImagesAreContained) {
    ContentRng           rng(7);
    const ContentMapBits image = ContentMapBitsMake(rng, 96, 64);
    // A band is 96 * 16 / 32 = 48 words, which is 96 / 2, and the map has four of them.
    const uint32_t       bandWords = 96 / 2;
    for (uint32_t f = CONTENT_MAP_BITS_TRUNCATED; f < CONTENT_MAP_BITS_FAULTS; ++f) {
        SCOPED_TRACE(f);
        ContentBytes bytes;
        ContentMapBitsWrite(image, ContentMapBitsFault(f), &bytes);
        ASSERT_NO_FATAL_FAILURE(SendImage(96, 64, bytes));
        const std::vector<uint32_t> got = Bits();
        ASSERT_EQ(got.size(), image.words.size());
        // Every band the fault leaves whole decodes as written.
        const uint32_t whole = f == CONTENT_MAP_BITS_TRUNCATED ? 1 : 4;
        // For the truncated image this covers band 0 only. Words 48 to 95 are not compared, since
        // the band that is cut may decode in part, and from word 96 on the map must be clear. The
        // other faults must leave all 192 words as written.
        for (uint32_t w = 0; w < whole * bandWords; ++w)
            ASSERT_EQ(got[w], image.words[w]) << "word " << w;
        if (f == CONTENT_MAP_BITS_TRUNCATED) {
            for (uint32_t w = 2 * bandWords; w < got.size(); ++w)
                ASSERT_EQ(got[w], 0u) << "word " << w << ": no block for its band";
        }
    }
}

TEST_F(ChCliMapBits, TheImageArrivesInChunksAndOutOfLimitsImagesAreRefused) {
    // Size 10 in one chunk of 4 words: 10 of its 16 bytes are the image.
    ContentBytes ten = MbBlocks({{0, 31, 0, 30, 0, 0, 0, 0}});
    ASSERT_EQ(ten.size(), 10u);
    ASSERT_NO_FATAL_FAILURE(Recv({139, 32, 16, 10}));
    // The padding is added after 139 has announced 10 bytes. Read as runs, those bytes are 32 set,
    // one clear and 31 set cells, then four single cells that do not fill word 2.
    ten.resize(16, 0xEE);
    ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(138, {PeerArg::B(ten)})));
    EXPECT_EQ(CharCliGetContext()->accumMapInitData.Capacity(), 0u) << "applied and freed";
    EXPECT_EQ(Bits()[0], 0xFFFFFFFFu);
    EXPECT_EQ(Bits()[1], 0xFFFFFFFEu) << "one clear, then 31 set";
    EXPECT_EQ(Bits()[2], 0u) << "four cells of an incomplete word";

    // Many chunks.
    ContentRng           rng(3);
    const ContentMapBits image = ContentMapBitsMake(rng, 1024, 256);
    ContentBytes         bytes;
    ContentMapBitsWrite(image, CONTENT_MAP_BITS_NONE, &bytes);
    // More than 2560 bytes make sure that the default chunks of 256 bytes come in more than ten
    // pieces.
    ASSERT_GT(bytes.size(), 10 * 256u);
    ASSERT_NO_FATAL_FAILURE(SendImage(1024, 256, bytes));
    EXPECT_EQ(Bits(), image.words);

    LogCapture log;
    // 65536 x 2048 is 2^27 cells. 2^31 x 2^31 is 2^62, which a product in 32 bits would turn into
    // 0 and let through. The two rows of 140 name the first column and the first row past the map,
    // whose cells are numbered from 0.
    struct Row {
        Slots           msg;
        const char16_t* line;
    } const rows[] = {
        {{139, 33, 16, 10}, u"33 cells wide is no multiple of 32"},
        {{139, 1u << 16, 1u << 11, 10}, u"past the limits"},
        {{139, 1u << 31, 1u << 31, 10}, u"past the limits"},
        {{139, 32, 16, (16u << 20) + 1}, u"past the limits"},
        {{140, 1024, 0}, u"outside the 1024 x 256 map"},
        {{140, 0, 256}, u"outside the 1024 x 256 map"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.msg));
        log.Clear();
        ASSERT_NO_FATAL_FAILURE(Recv(row.msg));
        EXPECT_EQ(log.Count(row.line), 1u) << testing::PrintToString(log.lines);
        EXPECT_EQ(Bits(), image.words) << "the map is unchanged";
    }
    // A chunk after a refused image has no image to go to.
    log.Clear();
    ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(138, {PeerArg::B(std::vector<uint8_t>(8, 0xFF))})));
    EXPECT_EQ(log.Count(u"no image open"), 1u);
    EXPECT_EQ(Bits(), image.words);
}

// An image is the map from its last chunk on, until the next image's last
// chunk, however the reads fall between them.
TEST_F(ChCliMapBits, AnImageIsTheMapFromItsLastChunkToTheNextOnes) {
    ContentRng rng(131);
    struct Image {
        uint32_t       width, height;
        ContentMapBits bits;
        ContentBytes   bytes;
    };
    std::vector<Image> images;
    for (const auto& [width, height] : {std::pair{64u, 32u}, {96u, 48u}, {32u, 16u}, {160u, 64u}}) {
        Image image{width, height, ContentMapBitsMake(rng, width, height), {}};
        ContentMapBitsWrite(image.bits, CONTENT_MAP_BITS_NONE, &image.bytes);
        images.push_back(image);
    }
    // The size and the words are read before the check on mapImageData, because its bytes are
    // expected to be gone only after a read.
    auto expectMap = [](const Image& image) {
        EXPECT_EQ(CharCliGetMapDims()[0], image.width);
        EXPECT_EQ(CharCliGetMapDims()[1], image.height);
        EXPECT_EQ(Bits(), image.bits.words);
        EXPECT_EQ(CharCliGetContext()->mapImageData.Capacity(), 0u) << "the image's bytes are freed once read";
    };
    ASSERT_NO_FATAL_FAILURE(SendImage(images[0].width, images[0].height, images[0].bytes, 4));
    // The next image but for its last chunk: the map is still the first.
    const ContentBytes& next = images[1].bytes;
    // The last whole word boundary before the end: 10 bytes are cut at 8, and 8 bytes at 4. One to
    // four bytes are left for the last chunk, and since the cut is a multiple of 4 no padding gets
    // into the middle of the image.
    const size_t        cut  = (next.size() - 1) / 4 * 4;
    ASSERT_NO_FATAL_FAILURE(Recv({139, images[1].width, images[1].height, uint32_t(next.size())}));
    ASSERT_NO_FATAL_FAILURE(SendChunks(next, 0, cut, 4));
    expectMap(images[0]);
    ASSERT_NO_FATAL_FAILURE(SendChunks(next, cut, next.size()));
    expectMap(images[1]);
    // Two images with no read between them: the later one is the map.
    ASSERT_NO_FATAL_FAILURE(SendImage(images[2].width, images[2].height, images[2].bytes));
    ASSERT_NO_FATAL_FAILURE(SendImage(images[3].width, images[3].height, images[3].bytes));
    expectMap(images[3]);
}

TEST_F(ChCliMapBits, ExploredCellsAroundTheMessagesCell) {
    ASSERT_NO_FATAL_FAILURE(Recv({140, 3, 3}));  // no map yet: nothing
    // Two empty blocks make a clear map. It is 32 wide, so word n of it is row n.
    ASSERT_NO_FATAL_FAILURE(SendImage(32, 32, MbBlocks({{}, {}})));
    UiMsgLog ui({{CHAR_UI_MAP_EXPLORED, 0, 0}});
    // Each message sets the cell and its neighbours, cut off at the map's edges. At 0, 0 that
    // leaves columns 0 and 1 of rows 0 and 1, or 0x3 in two words.
    ASSERT_NO_FATAL_FAILURE(Recv({140, 0, 0}));
    EXPECT_EQ(Bits()[0], 0x3u);
    EXPECT_EQ(Bits()[1], 0x3u);
    EXPECT_EQ(Bits()[2], 0u);
    ASSERT_NO_FATAL_FAILURE(Recv({140, 31, 31}));  // ends at the map's last cell
    EXPECT_EQ(Bits()[30], 0xC0000000u);
    EXPECT_EQ(Bits()[31], 0xC0000000u);
    EXPECT_EQ(Bits()[29], 0u);
    // Away from the edges the square is whole: columns 9 to 11, which is 0x7 << 9, in rows 4 to 6.
    ASSERT_NO_FATAL_FAILURE(Recv({140, 10, 5}));
    for (uint32_t row : {4u, 5u, 6u})
        EXPECT_EQ(Bits()[row], 0x7u << 9) << row;
    // The log was opened after the message without a map, so these are the three messages that
    // found one.
    EXPECT_EQ(ui.entries.size(), 3u);
}

TEST_F(ChCliMapBits, ProgressUnlockAndExtraBitsByMapId) {
    UiMsgLog ui({{CHAR_UI_MAP_PROGRESS, 0, 0}, {CHAR_UI_MAP_EXTRA, 2, 0}, {CHAR_UI_MAP_UNLOCKED, 7, 0},
                 {CHAR_UI_MAP_LIST, 9, 0}});
    auto words = [](std::vector<uint32_t> w) {
        std::vector<uint8_t> b(4 * w.size());
        std::memcpy(b.data(), w.data(), b.size());
        return PeerArg::B(b);
    };
    const std::vector<uint8_t> record =
        PeerScenarioBuild(148, {words({0x1}), words({0x3}), words({0, 0x4}), words({}), words({0x8})});
    ASSERT_FALSE(record.empty());
    ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    // The first array counts 2 and the second 1. Map 0 has its bit in both, which makes 3, and map
    // 1 only in the second. The third array is the first of the alternative mode, where bit 2 of
    // word 1 is map 34.
    EXPECT_EQ(CharCliMissionGetProgress(0), 3u);
    EXPECT_EQ(CharCliMissionGetProgress(1), 1u);
    EXPECT_EQ(CharCliMissionGetProgressAlt(34), 2u);
    EXPECT_EQ(CharCliMissionGetProgress(5000), 0u) << "past the set reads 0";
    // Map 700 is bit 28 of word 21, in a set that message 148 left empty, so the set has to grow.
    ASSERT_NO_FATAL_FAILURE(Recv({149, 700, 0x4 | 0x2}));  // alternative mode, second set
    ASSERT_NO_FATAL_FAILURE(Recv({149, 0, 0x1}));          // clears B's bit 0
    EXPECT_EQ(CharCliMissionGetProgressAlt(700), 1u);
    EXPECT_EQ(CharCliMissionGetProgress(0), 2u);
    ASSERT_NO_FATAL_FAILURE(Recv({153, 9, 77}));
    EXPECT_TRUE(BitArrayTest(*CharCliGetMapExtraBits(), 9));
    // Bit 3 came with the last array of 148: setting bit 9 must not drop it.
    EXPECT_TRUE(BitArrayTest(*CharCliGetMapExtraBits(), 3));
    ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(250, {words({0x10})})));
    // Bit 40 lies in the second word, past the single word that 250 delivered.
    ASSERT_NO_FATAL_FAILURE(Recv({251, 40, 5, 6}));
    EXPECT_TRUE(BitArrayTest(*CharCliGetMapUnlockBits(), 4));
    EXPECT_TRUE(BitArrayTest(*CharCliGetMapUnlockBits(), 40));
    ASSERT_NO_FATAL_FAILURE(Recv({150, 5, 6, 0, 8, 0}));
    ASSERT_NO_FATAL_FAILURE(Recv({150, 5, 7, 1, 8, 9}));

    // One broadcast for the whole of 148 and one for each 149.
    EXPECT_EQ(ui.Of(CHAR_UI_MAP_PROGRESS).size(), 3u);
    EXPECT_EQ(ui.Of(CHAR_UI_MAP_EXTRA)[0].words, (std::vector<uintptr_t>{9, 77}));
    const UiMsgEntry unlocked = ui.Of(CHAR_UI_MAP_UNLOCKED).at(0);
    EXPECT_EQ(unlocked.words[1], 1u);
    EXPECT_EQ(std::vector<uintptr_t>(unlocked.words.begin() + 3, unlocked.words.end()),
              (std::vector<uintptr_t>{4, 5, 0, 6}));
    const std::vector<UiMsgEntry> lists = ui.Of(CHAR_UI_MAP_LIST);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].words[1], 0u);
    EXPECT_EQ(lists[0].words[2], 0u);
    EXPECT_EQ(lists[1].words[1], 1u);
    EXPECT_EQ(std::vector<uintptr_t>(lists[1].words.begin() + 3, lists[1].words.end()),
              (std::vector<uintptr_t>{3, 1, 4, 1, 9, 8}));
}

TEST_F(ChCliMapBits, DrawingsPingsMovesFilesAgentValuesAndTheCollectedList) {
    UiMsgLog ui({{CHAR_UI_MINIMAP_DRAWING, 4, 0, 0b1000, 2}, {CHAR_UI_MINIMAP_PING, 3, 0}, {CHAR_UI_PENDING_MOVE, 4, 0},
                 {CHAR_UI_AGENT_VALUE, 2, 0}, {CHAR_UI_ACCUM_LIST, 4, 0b1}});
    std::vector<uint8_t> knots(8);
    // Each word packs two signed 16-bit numbers, the low half first. 0xFFFF0001 is 1 and -1, and
    // 0x7FFF8000 is -32768 and 32767, the two ends of the range; the broadcast has them widened
    // with their sign.
    const uint32_t       k[2] = {0xFFFF0001, 0x7FFF8000};
    std::memcpy(knots.data(), k, 8);
    ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(145, {PeerArg::N(3), PeerArg::N(9), PeerArg::B(knots)})));
    ASSERT_NO_FATAL_FAILURE(Recv({146, 0xFFFF0001, 12}));
    ASSERT_NO_FATAL_FAILURE(Recv({103, std::bit_cast<uint32_t>(5.5f), std::bit_cast<uint32_t>(-2.0f), 3}));
    // The ids come out of order and with a repeat. The list is expected sorted and with 0x300 in
    // it once.
    ASSERT_NO_FATAL_FAILURE(Recv({106, 0x300}));
    ASSERT_NO_FATAL_FAILURE(Recv({106, 0x100}));
    ASSERT_NO_FATAL_FAILURE(Recv({106, 0x300}));
    ASSERT_NO_FATAL_FAILURE(Recv({147, 8, 1}));
    ASSERT_NO_FATAL_FAILURE(Recv({147, 8, 2}));
    ASSERT_NO_FATAL_FAILURE(Recv({147, 9, 3}));
    // The two records are gathered first, and 151 then tells them as one list with its title, so
    // it has to come after them. The accumulated bytes are freed at that point.
    ASSERT_NO_FATAL_FAILURE(Recv({152, 1, 2, 3, 4}));
    ASSERT_NO_FATAL_FAILURE(Recv({152, 5, 6, 7, 8}));

    ASSERT_NO_FATAL_FAILURE(Recv({151, 4, Text(u"Spoils")}));

    const UiMsgEntry drawing = ui.Of(CHAR_UI_MINIMAP_DRAWING).at(0);
    EXPECT_EQ(drawing.words[0], 3u);
    EXPECT_EQ(drawing.words[2], 2u);
    EXPECT_EQ(drawing.lists[3], (std::vector<uint32_t>{1, 0xFFFFFFFF, 0xFFFF8000, 0x7FFF}));
    // The coordinate is widened to a signed value of pointer size, so -1 fills the whole word and
    // not just its lower 32 bits.
    EXPECT_EQ(ui.Of(CHAR_UI_MINIMAP_PING).at(0).words, (std::vector<uintptr_t>{1, uintptr_t(intptr_t(-1)), 12}));
    EXPECT_EQ(ui.Of(CHAR_UI_PENDING_MOVE).at(0).words,
              (std::vector<uintptr_t>{std::bit_cast<uint32_t>(5.5f), std::bit_cast<uint32_t>(-2.0f), 3, 0}));
    uint32_t move[4];
    CharCliGetPendingMove(move);
    EXPECT_EQ(move[2], 3u);
    const TArray<uint32_t>& files = CharCliGetContext()->requestedFileIds;
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()), (std::vector<uint32_t>{0x100, 0x300}));
    const TArray<CharCliAgentValue>& pairs = CharCliGetContext()->agentValueList;
    ASSERT_EQ(pairs.Count(), 2u) << "one pair per agent";
    EXPECT_EQ(pairs[0].value, 2u);
    // Agent 8 is told twice although it keeps one pair: the second value replaces the first and is
    // broadcast as well.
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_VALUE).size(), 3u);
    const UiMsgEntry list = ui.Of(CHAR_UI_ACCUM_LIST).at(0);
    EXPECT_EQ(list.texts[0], u"Spoils");
    EXPECT_EQ(list.words[1], 2u);
    EXPECT_EQ(list.words[3], 4u);
    EXPECT_EQ(CharCliGetContext()->accumData.Capacity(), 0u);
}

} // namespace
