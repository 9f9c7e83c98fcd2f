/*
 * Tests the MP3 decoder by comparison: its tables are held against the encoder's, and its PCM
 * against what a reference decoder makes of the same bytes. Streams come from the encoder, from a
 * frame writer that lets a test choose the coded fields one by one, and from encoded files that
 * are cut, spliced or altered. DecodeAll gathers the samples for these comparisons; sample counts
 * must agree exactly and samples within a small error. Where two decodes by our own decoder are
 * compared, the samples must be identical. Mp3Startup has to run before a stream is opened, so the
 * helpers call it themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"
#include "support/Mp3Reference.h"
#include "content/ContentMp3.h"

// The encoder's own copies of the standard tables, to check ours against.
struct LameHuffTable {
    // For tables below 16 xlen is the row width of the code table; for 16 to 31 the test reads it
    // as the number of linbits instead.
    unsigned xlen, linmax;
    const uint16_t* table;
    // These lengths include one sign bit for each nonzero value, which our own list leaves out.
    const uint8_t* hlen;
};
// psfb21 and psfb12 are not compared, but they set the size of an element: without them
// sfBandIndex[1] and later rows would be read from the wrong place.
struct LameBands {
    int l[23], s[14], psfb21[7], psfb12[7];
};
// These resolve at link time to the encoder's tables. C linkage carries no type information, so a
// struct or array shape that differs from the encoder's builds without an error and shows up only
// as wrong values.
extern "C" const LameHuffTable ht[34];
extern "C" const LameBands sfBandIndex[9];
extern "C" const int pretab[22];
extern "C" const int slen1_tab[16];
extern "C" const int slen2_tab[16];
extern "C" const int nr_of_sfb_block[6][3][4];

namespace {

// What one decoded file gave. If the stream does not open, the samples and counts keep their empty
// defaults. shortGranules counts per channel, so one stereo granule can add two.
struct Decoded {
    bool opened = false;
    WAVEFORMATEX format{};
    std::vector<int16_t> pcm;
    unsigned frames = 0;
    unsigned shortGranules = 0;
};

// Runs a whole file through the decoder, frame by frame, until a call returns something other than
// 1. The stream object is static and shared by successive calls, so the tests rely on Mp3Open to
// start it afresh, and two streams cannot be decoded here at once.
Decoded DecodeAll(const std::vector<uint8_t>& file) {
    Decoded d;
    Mp3Startup();
    static Mp3Stream mp;
    d.opened = Mp3Open(&mp, file.data(), (unsigned)file.size(), &d.format);
    if (!d.opened)
        return d;
    uint8_t buf[MP3_MAX_FRAME_PCM];
    for (;;) {
        // Both are set again for every frame, because Mp3Decode advances the pointer and lowers
        // the count; each frame therefore lands at the start of buf.
        uint8_t* p = buf;
        unsigned left = sizeof buf;
        int rc = Mp3Decode(&mp, &p, &left);
        // -2 reports a destination too small for the frame, which must not happen with a buffer of
        // the largest frame size.
        EXPECT_NE(rc, -2);
        if (rc != 1)
            break;
        // Samples over both channels together: a frame that uses 4608 bytes adds 2304 values.
        size_t n = (sizeof buf - left) / 2;
        d.pcm.insert(d.pcm.end(), (int16_t*)buf, (int16_t*)buf + n);
        ++d.frames;
        // The stream still holds the side information of the frame just decoded, so this has to be
        // read before the next Mp3Decode call.
        for (unsigned gr = 0; gr < mp.granules; ++gr)
            for (unsigned ch = 0; ch < mp.channels; ++ch)
                d.shortGranules += mp.granule[gr][ch].blockType == 2;
    }
    return d;
}

}  // namespace

// Walks our packed Huffman list and looks each entry up in the encoder's arrays. The list is a run
// of tables in the order of kMp3HuffListOrder, each a series of five-byte entries (x, y, length,
// code low byte, code high byte) closed by the byte 'd'. That byte is 100, and x stays below 16,
// so an entry cannot be mistaken for the end mark.
TEST(Mp3Tables, MatchTheEncodersCopies) {
    const uint8_t* p = kMp3HuffList;
    for (unsigned t = 0; t < kMp3HuffListTables; ++t) {
        int id = kMp3HuffListOrder[t];
        const LameHuffTable& ref = ht[id];
        // Tables 16 to 31 are always 16 wide; their xlen holds linbits and would give a wrong row
        // width here.
        unsigned n = id >= 16 && id < 32 ? 16 : ref.xlen;
        // Tables 32 and 33 code quadruples of 0 or 1 magnitudes, hence 16 entries; the others code
        // pairs, one entry for each x and y.
        unsigned count = id >= 32 ? 16 : n * n;
        unsigned entries = 0;
        for (; *p != 'd'; p += 5, ++entries) {
            unsigned x = p[0], y = p[1], len = p[2], code = p[3] | p[4] << 8;
            // A pair sits at row x, column y: with n = 4, x = 2 and y = 1 give entry 9. A
            // quadruple is its own index.
            unsigned i = id >= 32 ? x : x * n + y;
            // One sign bit follows the code for each nonzero value. The pair (1, 0) has one, and
            // the quadruple 5, binary 0101, has two.
            unsigned signs = id >= 32 ? __builtin_popcount(x) : (x != 0) + (y != 0);
            // In the quadruple tables the encoder's codes already leave room for the signs at the
            // low end, so they are shifted off; its pair codes come without them.
            unsigned refCode = id >= 32 ? ref.table[i] >> signs : ref.table[i];
            ASSERT_LT(i, count) << "table " << id;
            EXPECT_EQ(len, ref.hlen[i] - signs) << "table " << id << " entry " << i;
            EXPECT_EQ(code, refCode) << "table " << id << " entry " << i;
        }
        EXPECT_EQ(entries, count) << "table " << id;
        // Steps over the 'd' so that the next table starts on an entry.
        ++p;
    }
    for (int id = 16; id < 32; ++id)
        EXPECT_EQ(kMp3Linbits[id], ht[id].xlen) << id;  // the encoder keeps linbits there
    // The encoder orders its rates 22.05, 24, 16, 44.1, 48, 32, 11.025, 12, 8 kHz.
    static const int order[9] = {3, 4, 5, 0, 1, 2, 6, 7, 8};
    // order[r] is our row for the encoder's row r: its row 3, 44.1 kHz, is checked against our row
    // 0.
    for (int r = 0; r < 9; ++r) {
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(kMp3Bands[order[r]].longEdge[i], sfBandIndex[r].l[i]) << r << " long " << i;
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(kMp3Bands[order[r]].shortEdge[i], sfBandIndex[r].s[i]) << r << " short " << i;
    }
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(kMp3Pretab[i], pretab[i]);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(kMp3Slen[0][i], slen1_tab[i]);
        EXPECT_EQ(kMp3Slen[1][i], slen2_tab[i]);
    }
    // The indices are the row for a range of compression values, the block kind (0 long, 1 short,
    // 2 mixed) and the partition. The frame tests below choose their scale factor layouts from
    // this table.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(kMp3SfbPartitions[a][b][c], nr_of_sfb_block[a][b][c]) << a << b << c;
}

// One encoder setting and one test wave. The cases give either a bit rate with vbr at -1, or a VBR
// quality with kbps at 0.
struct LameCase {
    const char* name;
    unsigned rate;
    Mp3ChannelMode mode;
    unsigned kbps;
    int vbr;
    Mp3Wave wave;
    unsigned tenths = 3;  // of a second
};

class Mp3LameTest : public testing::TestWithParam<LameCase> {};

// Encodes a wave, then decodes the file with our decoder and with the reference. The sample counts
// are asserted first, since the comparison pairs samples by position and allows no shift.
TEST_P(Mp3LameTest, MatchesTheReferenceDecoder) {
    const LameCase& c = GetParam();
    unsigned channels = c.mode == Mp3ChannelMode::Mono ? 1 : 2;
    // The product comes before the division: 11025 x 3 / 10 gives 3307, whereas 3 / 10 alone would
    // be 0 in integers.
    auto wave = Mp3MakeWave(c.wave, c.rate, channels, c.rate * c.tenths / 10);
    Mp3EncodeParams params;
    params.sampleRate = c.rate;
    params.mode = c.mode;
    params.kbps = c.kbps;
    params.vbrQuality = c.vbr;
    auto file = Mp3Encode(wave, params);
    ASSERT_FALSE(file.empty());

    Decoded ours = DecodeAll(file);
    Mp3RefResult ref = Mp3RefDecode(file);
    ASSERT_TRUE(ours.opened);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ours.format.nSamplesPerSec, ref.sampleRate);
    EXPECT_EQ(ours.format.nChannels, ref.channels);
    EXPECT_EQ(ours.format.nBlockAlign, ref.channels * 2);
    EXPECT_EQ(ours.format.nAvgBytesPerSec, ref.sampleRate * ref.channels * 2);
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
    Mp3Compare cmp = Mp3ComparePcm(ours.pcm, ref.pcm);
    // The ratio bounds the error over the whole file, and maxDiff bounds each sample. One bad
    // sample in a long file would hardly move the ratio, so both are needed.
    EXPECT_GE(cmp.snrDb, 90.0);
    EXPECT_LE(cmp.maxDiff, 2);
    // Without this the case could pass on long blocks alone and leave the short-block transform
    // untested.
    if (c.wave == Mp3Wave::Transients) {
        EXPECT_GT(ours.shortGranules, 0u) << "the clicks should have made short blocks";
    }
}

// The cases span the nine sample rates of MPEG-1, 2 and 2.5. Their names become test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, Mp3LameTest,
    testing::Values(
        LameCase{"m1_44k_joint_cbr", 44100, Mp3ChannelMode::JointStereo, 128, -1, Mp3Wave::Sweep},
        LameCase{"m1_48k_stereo_cbr", 48000, Mp3ChannelMode::Stereo, 192, -1, Mp3Wave::Transients},
        LameCase{"m1_32k_mono_vbr", 32000, Mp3ChannelMode::Mono, 0, 4, Mp3Wave::Transients},
        LameCase{"m1_44k_joint_vbr_clip", 44100, Mp3ChannelMode::JointStereo, 0, 2, Mp3Wave::Clipped},
        LameCase{"m1_44k_joint_noise", 44100, Mp3ChannelMode::JointStereo, 96, -1, Mp3Wave::Noise},
        // Long enough for the reservoir to slide several times.
        LameCase{"m1_48k_joint_long", 48000, Mp3ChannelMode::JointStereo, 320, -1, Mp3Wave::Transients, 15},
        LameCase{"m2_16k_mono_cbr", 16000, Mp3ChannelMode::Mono, 32, -1, Mp3Wave::Sweep},
        LameCase{"m2_22k_joint_vbr", 22050, Mp3ChannelMode::JointStereo, 0, 5, Mp3Wave::Transients},
        LameCase{"m2_24k_stereo_cbr", 24000, Mp3ChannelMode::Stereo, 64, -1, Mp3Wave::Noise},
        LameCase{"m25_8k_mono_cbr", 8000, Mp3ChannelMode::Mono, 16, -1, Mp3Wave::Transients},
        LameCase{"m25_11k_joint_cbr", 11025, Mp3ChannelMode::JointStereo, 32, -1, Mp3Wave::Sweep},
        LameCase{"m25_12k_stereo_vbr", 12000, Mp3ChannelMode::Stereo, 0, 6, Mp3Wave::Clipped}),
    [](const testing::TestParamInfo<LameCase>& info) { return std::string(info.param.name); });

// Frames from the frame writer, for coding choices the encoder never makes.
namespace {

// A linear congruential generator with a fixed seed, so that a failing frame comes out the same on
// each run. The unsigned arithmetic wraps modulo 2^32 by definition.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 12345) {}
    // Gives 0 to n - 1; n must not be 0. The low eight bits are dropped because the low bits of
    // such a generator repeat after very short periods.
    unsigned Next(unsigned n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
};

// Largest magnitude a big-value table can code. For tables below 16 it is the row width less one;
// tables 4 and 14 have width 0 and give 0 rather than wrapping round.
unsigned TableMax(unsigned table) {
    static const uint8_t xlen[16] = {1, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16};
    if (table < 16)
        return xlen[table] ? xlen[table] - 1u : 0u;
    // In these tables 15 is the escape that linbits are added to: with one linbit the largest
    // value is 15 + 1 = 16.
    return 15 + (1u << kMp3Linbits[table]) - 1;
}

// Random lines for the big-value regions (each within its table's range) and
// count-1 quadruples, with a global gain that keeps the output well inside 16 bits.
void FillLines(Mp3FrameGranule& g, bool mpeg25, const Mp3Bands& bands, unsigned bigValues, unsigned count1, Rng& rng,
               unsigned topLine = 576) {
    unsigned r1, r2;
    // A granule with window switching does not send region counts. Its first boundary is implied
    // by the block type and the second region runs to the end, so tableSelect[2] is never picked.
    if (g.windowSwitching) {
        r1 = Mp3Region1Start(g.blockType, g.mixedBlock, mpeg25, bands);
        r2 = 576;
    } else {
        // The counts are stored one less than the number of bands: region0Count 3 and region1Count
        // 2 put the boundaries at longEdge[4] and longEdge[7].
        r1 = bands.longEdge[g.region0Count + 1];
        r2 = bands.longEdge[g.region0Count + g.region1Count + 2];
    }
    g.bigValues = bigValues;
    g.count1 = count1;
    // Starts at 1, not 0: an all-zero granule would otherwise divide by zero in the gain below. It
    // also covers the count-1 lines, whose magnitude is at most 1 and which do not update it.
    unsigned peak = 1;
    // bigValues counts pairs, hence the doubling. Lines from topLine on keep the value they had.
    for (unsigned i = 0; i < bigValues * 2 && i < topLine; ++i) {
        unsigned table = g.tableSelect[i < r1 ? 0 : i < r2 ? 1 : 2];
        unsigned max = TableMax(table);
        // One draw in four spans the table's whole range; the others stay at 15 or below, so large
        // values remain rare even in tables with many linbits.
        unsigned v = rng.Next(4) == 0 ? rng.Next(max + 1) : rng.Next((max < 15 ? max : 15) + 1);
        if (max > 15 && rng.Next(16) == 0)
            v = 15 + rng.Next(max - 14);  // reaches into the linbits
        g.values[i] = rng.Next(2) ? -(int)v : (int)v;
        if (v > peak)
            peak = v;
    }
    // The quadruples follow the pairs directly. The cast comes before the subtraction so that 0
    // becomes -1 and does not wrap as unsigned.
    for (unsigned i = bigValues * 2; i < bigValues * 2 + count1 * 4 && i < topLine; ++i)
        g.values[i] = (int)rng.Next(3) - 1;
    // The decoder raises each magnitude to the power 4/3, so the peak has to be measured on that
    // scale.
    double mag = std::pow((double)peak, 4.0 / 3.0);
    // Four gain steps double the amplitude and 210 is the neutral gain, so this places the peak at
    // or just under 0.05 of full scale. A peak of 1 gives 210 - 18 = 192, a peak of 15 gives 210 -
    // 39 = 171.
    int gain = 210 + (int)std::floor(4 * std::log2(0.05 / mag));
    // Held to 0 to 255, the range of the eight-bit field.
    g.globalGain = (unsigned)(gain < 0 ? 0 : gain > 255 ? 255 : gain);
}

// Scale factors of one granule as (value, bits), MPEG-1 layout.
void ScalefactorsMpeg1(Mp3FrameGranule& g, unsigned compress, Rng& rng, unsigned maxValue = 15) {
    // The two field widths that the compression value stands for: the first for the lower bands,
    // the second for the upper ones. Block type and mixed flag must be set before this runs, since
    // they decide the counts.
    unsigned slen1 = kMp3Slen[0][compress], slen2 = kMp3Slen[1][compress];
    g.scalefacCompress = compress;
    g.scalefactors.clear();
    // With zero bits it still adds an entry, of value 0 and width 0, so the number of scale
    // factors depends on the block type alone. maxValue can hold the values below what the width
    // allows.
    auto put = [&](unsigned bits, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            unsigned limit = (1u << bits) - 1;
            limit = limit < maxValue ? limit : maxValue;
            g.scalefactors.push_back({bits ? rng.Next(limit + 1) : 0, bits});
        }
    };
    if (g.windowSwitching && g.blockType == 2) {
        // A mixed block has 8 long bands, then 3 short bands in 3 windows; a pure short block has
        // 6 short bands in 3 windows, hence 18. The upper 6 short bands, again 18 values, use the
        // second width in both.
        if (g.mixedBlock) {
            put(slen1, 8);
            put(slen1, 9);
        } else {
            put(slen1, 18);
        }
        put(slen2, 18);
    } else {
        // A long block has 21 scale factors, split 11 and 10.
        put(slen1, 11);
        put(slen2, 10);
    }
}

// MPEG-2 layout from the slen and partition counts of the compression value.
void ScalefactorsMpeg2(Mp3FrameGranule& g, const unsigned slen[4], const uint8_t counts[4], Rng& rng,
                       unsigned maxValue = 31) {
    // Unlike the MPEG-1 helper, this leaves scalefacCompress alone: the caller must set a value
    // that decodes to the same four widths and the same partition row, or the reader would take
    // the bits apart differently.
    g.scalefactors.clear();
    for (unsigned p = 0; p < 4; ++p)
        for (unsigned i = 0; i < counts[p]; ++i) {
            unsigned limit = slen[p] ? (1u << slen[p]) - 1 : 0;
            limit = limit < maxValue ? limit : maxValue;
            g.scalefactors.push_back({slen[p] ? rng.Next(limit + 1) : 0, slen[p]});
        }
}

// Call this before the scale factor helpers and FillLines, which read these fields to choose their
// layout. Block type 0 is the plain long block and is the one type coded without window switching.
void SetBlock(Mp3FrameGranule& g, unsigned blockType, bool mixed) {
    g.windowSwitching = blockType != 0;
    g.blockType = blockType;
    g.mixedBlock = mixed;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so a
// test goes on to its next stream.
void ExpectMatchesReference(const std::vector<uint8_t>& file, const char* what) {
    SCOPED_TRACE(what);
    Decoded ours = DecodeAll(file);
    Mp3RefResult ref = Mp3RefDecode(file);
    ASSERT_TRUE(ours.opened);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
    // Two empty results would have equal sizes, so decoding nothing is ruled out separately.
    ASSERT_FALSE(ours.pcm.empty());
    Mp3Compare cmp = Mp3ComparePcm(ours.pcm, ref.pcm);
    EXPECT_GE(cmp.snrDb, 90.0);
    EXPECT_LE(cmp.maxDiff, 2);
}

// An empty result from the writer means the granules' data was too large. The failure ends Append
// only, and the caller's loop goes on without that frame.
void Append(std::vector<uint8_t>& file, const Mp3Frame& frame) {
    auto bytes = Mp3WriteFrame(frame);
    ASSERT_FALSE(bytes.empty()) << "main data does not fit the frame";
    file.insert(file.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Tables 4 and 14 are left out because they have no codes. The rest are dealt out in turn, three
// for each granule and channel, while CRC words appear in every second frame.
TEST(Mp3Frames, EveryHuffmanTableAndCrcWords) {
    static const unsigned tables[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const unsigned n = sizeof tables / sizeof tables[0];
    // Stereo, dual channel and single channel.
    for (unsigned mode : {0u, 2u, 3u}) {
        Rng rng(7 + mode);
        std::vector<uint8_t> file;
        unsigned next = mode;
        unsigned channels = mode == 3 ? 1 : 2;
        // Six frames for two channels, twelve for one: either way 72 table choices, which goes
        // round the 30 tables more than twice.
        for (unsigned f = 0; f < 6 * (3 - channels); ++f) {
            Mp3Frame frame;
            frame.version = 1;
            frame.rateIndex = 0;
            frame.mode = mode;
            frame.crc = f % 2 == 1;
            for (unsigned gr = 0; gr < 2; ++gr)
                for (unsigned ch = 0; ch < channels; ++ch) {
                    Mp3FrameGranule& g = frame.granule[gr][ch];
                    for (unsigned r = 0; r < 3; ++r)
                        g.tableSelect[r] = tables[next++ % n];
                    g.region0Count = 3;
                    g.region1Count = 2;
                    g.count1Table = (gr + ch + f) & 1;
                    ScalefactorsMpeg1(g, 0, rng);
                    FillLines(g, false, kMp3Bands[0], 30, 8, rng);
                }
            Append(file, frame);
        }
        ExpectMatchesReference(file, mode == 0 ? "stereo" : mode == 2 ? "dual channel" : "single channel");
    }
}

// Takes each channel through a legal sequence of block types, so that the overlap between
// neighbouring windows is tested as well as each transform.
TEST(Mp3Frames, ShortAndMixedBlocks) {
    // Long, start, short, mixed, mixed, stop, long: MPEG-1 and the lower rates.
    static const unsigned blocks[][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 1}, {3, 0}, {0, 0}};
    struct Setup {
        const char* name;
        unsigned version, rateIndex, bitrateIndex;
    };
    static const Setup setups[] = {{"mpeg1 44.1", 1, 0, 14}, {"mpeg2 22.05", 2, 0, 14}, {"mpeg2.5 11.025", 25, 0, 14}};
    for (const Setup& s : setups) {
        Rng rng(s.version * 31 + 5);
        const Mp3Bands& bands = kMp3Bands[Mp3BandIndex(s.version == 1, s.version == 25, s.rateIndex)];
        // MPEG-2 and 2.5 frames hold one granule, so seven frames walk the sequence once; for
        // MPEG-1 they walk it twice.
        unsigned granules = s.version == 1 ? 2 : 1;
        std::vector<uint8_t> file;
        unsigned step = 0;
        for (unsigned f = 0; f < 7; ++f) {
            Mp3Frame frame;
            frame.version = s.version;
            frame.rateIndex = s.rateIndex;
            frame.bitrateIndex = s.bitrateIndex;
            frame.mode = 0;
            for (unsigned gr = 0; gr < granules; ++gr, ++step) {
                for (unsigned ch = 0; ch < 2; ++ch) {
                    Mp3FrameGranule& g = frame.granule[gr][ch];
                    // The second channel runs one step ahead, so the two channels of a granule
                    // mostly differ in block type while each keeps its own order.
                    unsigned b = (step + ch) % 7;
                    SetBlock(g, blocks[b][0], blocks[b][1]);
                    g.tableSelect[0] = 7 + (step % 3);
                    g.tableSelect[1] = 15 + (step % 2) * 9;
                    g.region0Count = 4;
                    g.region1Count = 3;
                    g.scalefacScale = step & 1;
                    for (unsigned w = 0; w < 3; ++w)
                        g.subblockGain[w] = g.blockType == 2 ? rng.Next(4) : 0;
                    if (s.version == 1) {
                        // Pre-emphasis applies to long-block scale factors only, so it is kept off
                        // for granules with window switching.
                        g.preflag = !g.windowSwitching && (step & 2);
                        ScalefactorsMpeg1(g, 7, rng, 3);
                    } else {
                        // slen 2, 1, 1, 2 with the partitions of compression values below 400.
                        static const unsigned slen[4] = {2, 1, 1, 2};
                        // This is 182. The widths come back as 11 / 5 = 2, 11 % 5 = 1, then 1 and
                        // 2 from the low four bits, which matches slen above.
                        g.scalefacCompress = 11 << 4 | 1 << 2 | 2;
                        unsigned col = g.blockType == 2 ? (g.mixedBlock ? 2 : 1) : 0;
                        ScalefactorsMpeg2(g, slen, kMp3SfbPartitions[0][col], rng, 3);
                    }
                    FillLines(g, s.version == 25, bands, s.version == 1 ? 50 : 40, 6, rng);
                }
            }
            Append(file, frame);
        }
        ExpectMatchesReference(file, s.name);
    }
}

// Above the last nonzero line of the right channel, its scale factors are read as stereo
// positions. MPEG-1 and MPEG-2 code these differently, hence the separate branches. In modeExt, 1
// turns on intensity and 2 middle/side.
TEST(Mp3Frames, IntensityStereoInBothForms) {
    struct Setup {
        const char* name;
        unsigned version, modeExt, blockType, intensityScale;
    };
    static const Setup setups[] = {
        {"mpeg1 intensity", 1, 1, 0, 0},        {"mpeg1 intensity and middle/side", 1, 3, 0, 0},
        {"mpeg1 intensity, short blocks", 1, 1, 2, 0},
        {"mpeg2 intensity, scale 0", 2, 1, 0, 0}, {"mpeg2 intensity and middle/side, scale 1", 2, 3, 0, 1},
        {"mpeg2 intensity, short blocks", 2, 3, 2, 1},
    };
    for (const Setup& s : setups) {
        Rng rng(s.version * 7 + s.modeExt * 3 + s.blockType);
        bool mpeg1 = s.version == 1;
        const Mp3Bands& bands = kMp3Bands[Mp3BandIndex(mpeg1, false, 0)];
        std::vector<uint8_t> file;
        for (unsigned f = 0; f < 5; ++f) {
            Mp3Frame frame;
            frame.version = s.version;
            frame.mode = 1;
            frame.modeExt = s.modeExt;
            for (unsigned gr = 0; gr < (mpeg1 ? 2u : 1u); ++gr) {
                for (unsigned ch = 0; ch < 2; ++ch) {
                    Mp3FrameGranule& g = frame.granule[gr][ch];
                    SetBlock(g, s.blockType, false);
                    g.tableSelect[0] = 9;
                    g.tableSelect[1] = 11;
                    g.tableSelect[2] = 5;
                    g.region0Count = 5;
                    g.region1Count = 3;
                    // The right channel stops early: the bands above carry only positions.
                    unsigned top = ch == 0 ? 576 : 24 + 12 * f;
                    if (mpeg1) {
                        // The left channel sends no scale factor bits. The right one draws
                        // positions from 0 to 7, and 7 is the MPEG-1 value for a band without
                        // intensity, so both outcomes occur.
                        ScalefactorsMpeg1(g, ch == 0 ? 0 : 15, rng, 7);
                    } else if (ch == 0) {
                        static const unsigned slen[4] = {0, 0, 0, 0};
                        g.scalefacCompress = 0;
                        ScalefactorsMpeg2(g, slen, kMp3SfbPartitions[0][s.blockType == 2 ? 1 : 0], rng);
                    } else {
                        // Intensity form: slen 3, 3, 3 from 129 = 3 x 36 + 3 x 6 + 3.
                        static const unsigned slen[4] = {3, 3, 3, 0};
                        // The low bit selects the intensity scale and the rest gives the widths,
                        // so 129 is stored as 258 or 259.
                        g.scalefacCompress = 129 * 2 + s.intensityScale;
                        ScalefactorsMpeg2(g, slen, kMp3SfbPartitions[3][s.blockType == 2 ? 1 : 0], rng);
                    }
                    FillLines(g, false, bands, 60, 10, rng, top);
                    // FillLines has just set a gain from the right channel's own peak. It is
                    // replaced afterwards so that both channels share one scale; the left
                    // channel's granule is already complete by then.
                    if (ch == 1)
                        g.globalGain = frame.granule[gr][0].globalGain;
                }
            }
            Append(file, frame);
        }
        ExpectMatchesReference(file, s.name);
    }
}

namespace {

std::vector<uint8_t> LameFile(unsigned rate = 44100, Mp3ChannelMode mode = Mp3ChannelMode::JointStereo,
                              unsigned tenths = 3) {
    unsigned channels = mode == Mp3ChannelMode::Mono ? 1 : 2;
    Mp3EncodeParams params;
    params.sampleRate = rate;
    params.mode = mode;
    params.kbps = rate >= 32000 ? 128 : 32;
    return Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, rate, channels, rate * tenths / 10), params);
}

// Byte offsets of the frames the decoder finds.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& file) {
    // Reads the position after each successful decode, when frameStart still belongs to the frame
    // just delivered. The list is empty if the stream does not open.
    std::vector<size_t> starts;
    Mp3Startup();
    static Mp3Stream mp;
    if (!Mp3Open(&mp, file.data(), (unsigned)file.size(), nullptr))
        return starts;
    uint8_t buf[MP3_MAX_FRAME_PCM];
    for (;;) {
        uint8_t* p = buf;
        unsigned left = sizeof buf;
        if (Mp3Decode(&mp, &p, &left) != 1)
            break;
        starts.push_back(mp.frameStart);
    }
    return starts;
}

// Sets big_values of the first granule's first channel in an MPEG-1 stereo frame.
void SetBigValues(std::vector<uint8_t>& frame, size_t at, unsigned value) {
    // Side info bit 20 (after 9 + 3 + 4 + 4 bits), then 12 bits of part 2/3 length.
    size_t bit = (at + 4) * 8 + 20 + 12;
    // Writes the nine bits from the highest down. For a frame at offset 0 the field starts at bit
    // 64, so it fills byte 8 and the top bit of byte 9. The position assumes a header with no CRC
    // word after it.
    for (unsigned i = 0; i < 9; ++i, ++bit) {
        uint8_t mask = (uint8_t)(0x80 >> (bit % 8));
        if ((value >> (8 - i)) & 1)
            frame[bit / 8] |= mask;
        else
            frame[bit / 8] &= (uint8_t)~mask;
    }
}

}  // namespace

// Each case alters one clean file and states whether it opens and how many samples it gives.
// Damage to a frame's contents should not change the number of samples that frame delivers.
TEST(Mp3Malformed, StreamsDecodeWhatCanBeDecodedAndEnd) {
    const std::vector<uint8_t> clean = LameFile();
    const Decoded cleanDecoded = DecodeAll(clean);
    const std::vector<size_t> starts = FrameStarts(clean);
    ASSERT_GT(starts.size(), 6u);
    const size_t frameBytes = starts[1] - starts[0];

    // An MPEG-2 frame of the writer, to put in the middle.
    Mp3Frame other;
    other.version = 2;
    other.bitrateIndex = 8;
    std::vector<uint8_t> otherFrame = Mp3WriteFrame(other);
    ASSERT_FALSE(otherFrame.empty());
    // A single-channel frame of the stream's own version and rate.
    Mp3Frame mono;
    mono.mode = 3;
    std::vector<uint8_t> monoFrame = Mp3WriteFrame(mono);
    ASSERT_FALSE(monoFrame.empty());

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool opens;
        long samples;  // -1: no more than the clean file; else exactly
    };
    auto junk = [](size_t n) {
        std::vector<uint8_t> j(n);
        for (size_t i = 0; i < n; ++i)
            j[i] = (uint8_t)(i * 37 + 11) & 0x7F;  // never a sync byte
        return j;
    };
    // Takes the first part by value, so the clean file can be reused for later cases.
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    long all = (long)cleanDecoded.pcm.size();
    std::vector<Case> cases;
    cases.push_back({"junk within the search", cat(junk(4000), clean), true, all});
    cases.push_back({"junk beyond the search", cat(junk(5000), clean), false, 0});
    {
        // Inserted just before the fourth frame. A frame of another format must add no samples and
        // leave the bit reservoir and overlap as they were, for the PCM is compared in full below.
        std::vector<uint8_t> f(clean.begin(), clean.begin() + (long)starts[3]);
        f = cat(f, otherFrame);
        f.insert(f.end(), clean.begin() + (long)starts[3], clean.end());
        cases.push_back({"another version mid stream", f, true, all});
        f.assign(clean.begin(), clean.begin() + (long)starts[3]);
        f = cat(f, monoFrame);
        f.insert(f.end(), clean.begin() + (long)starts[3], clean.end());
        cases.push_back({"another channel count mid stream", f, true, all});
    }
    // Starting one byte into the third frame destroys its header. The frames after it may refer
    // back to main data that was cut off, so only an upper limit is set.
    cases.push_back({"cut reservoir", std::vector<uint8_t>(clean.begin() + (long)starts[2] + 1, clean.end()), true,
                     -1});
    {
        // 511 pairs would be 1022 lines, more than the 576 of a granule; the frame must still
        // deliver its full share of samples.
        std::vector<uint8_t> f = clean;
        SetBigValues(f, starts[4], 511);
        cases.push_back({"big_values 511", f, true, all});
    }
    cases.push_back({"truncated last frame", std::vector<uint8_t>(clean.begin(), clean.end() - (long)frameBytes / 2),
                     true, all});
    // Four bytes hold a header and no data, yet one frame's worth of samples is expected. The
    // division is exact because the frames are equally long.
    cases.push_back({"header only", std::vector<uint8_t>(clean.begin(), clean.begin() + 4), true, all / (long)starts.size()});
    cases.push_back({"empty", {}, false, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = DecodeAll(c.file);
        EXPECT_EQ(d.opened, c.opens);
        if (c.samples >= 0) {
            EXPECT_EQ((long)d.pcm.size(), c.samples);
        } else {
            EXPECT_LE((long)d.pcm.size(), all);
        }
        // The cases that must match sample for sample are picked by name, so renaming one of them
        // means changing this condition too.
        if (std::string(c.name).find("mid stream") != std::string::npos || std::string(c.name) == "junk within the search") {
            EXPECT_EQ(d.pcm, cleanDecoded.pcm);
        }
    }
}

TEST(Mp3Malformed, EmptyTablesDecodeAsZeros) {
    // Tables 4 and 14 do not exist: their regions read no bits and give zeros,
    // exactly like table 0.
    Rng rng(3);
    Mp3Frame base;
    base.mode = 3;
    for (unsigned gr = 0; gr < 2; ++gr) {
        Mp3FrameGranule& g = base.granule[gr][0];
        g.tableSelect[0] = 7;
        g.tableSelect[1] = 0;
        g.tableSelect[2] = 9;
        g.region0Count = 3;
        g.region1Count = 2;
        FillLines(g, false, kMp3Bands[0], 40, 4, rng);
        // Region 1 lies between these two edges for the counts 3 and 2. Its lines have to be zero,
        // since tables 0, 4 and 14 can carry nothing else.
        for (unsigned i = kMp3Bands[0].longEdge[4]; i < kMp3Bands[0].longEdge[7]; ++i)
            g.values[i] = 0;
    }
    std::vector<int16_t> expected = DecodeAll(Mp3WriteFrame(base)).pcm;
    ASSERT_FALSE(expected.empty());
    for (unsigned table : {4u, 14u}) {
        Mp3Frame f = base;
        // Only the table number changes, so the writer emits the same main data and the result can
        // be compared exactly, without the tolerance used against the reference.
        f.granule[0][0].tableSelect[1] = table;
        f.granule[1][0].tableSelect[1] = table;
        EXPECT_EQ(DecodeAll(Mp3WriteFrame(f)).pcm, expected) << "table " << table;
    }
}

// Frame sizes are samples x channels x 2 bytes: 576 samples at the lower rates and 1152 from 32
// kHz up, so 44.1 kHz stereo needs 1152 x 2 x 2 = 4608.
TEST(Mp3DecodeDeathTest, FrameSizesAndShortDestinations) {
    struct Case {
        unsigned rate;
        Mp3ChannelMode mode;
        unsigned frameBytes;
    };
    const Case cases[] = {
        {8000, Mp3ChannelMode::Mono, 1152},
        {22050, Mp3ChannelMode::JointStereo, 2304},
        {44100, Mp3ChannelMode::JointStereo, 4608},
        {48000, Mp3ChannelMode::Mono, 2304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        unsigned channels = c.mode == Mp3ChannelMode::Mono ? 1 : 2;
        EXPECT_EQ(Mp3FrameBytes(c.rate, channels, 2), c.frameBytes);
        auto file = LameFile(c.rate, c.mode, 1);
        Mp3Startup();
        static Mp3Stream mp;
        WAVEFORMATEX format;
        ASSERT_TRUE(Mp3Open(&mp, file.data(), (unsigned)file.size(), &format));
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
        std::vector<uint8_t> buf(c.frameBytes * 2);
        uint8_t* p = buf.data();
        // One byte short of a frame. The call must fail as a whole and leave pointer and count as
        // they were.
        unsigned left = c.frameBytes - 1;
        EXPECT_EQ(Mp3Decode(&mp, &p, &left), -2);  // dropped, nothing copied
        EXPECT_EQ(p, buf.data());
        EXPECT_EQ(left, c.frameBytes - 1);
        left = (unsigned)buf.size();
        // There is room for two frames, but a call delivers just one, which the remaining count
        // shows.
        EXPECT_EQ(Mp3Decode(&mp, &p, &left), 1);
        EXPECT_EQ(left, (unsigned)buf.size() - c.frameBytes);
    }
    // Death tests run the call in a child process and match its error output, so these patterns
    // are tied to the wording of the assertions.
    EXPECT_DEATH(Mp3FrameBytes(44100, 3, 2), "channels==1 \\|\\| channels==2");
    EXPECT_DEATH(Mp3FrameBytes(44100, 2, 1), "bytesPerSample == 2");
}

TEST(Mp3Content, SoundsOfTheContentSetDecodeLikeTheReference) {
    for (uint32_t arg : {0u, 1u, 2u, 16u}) {
        SCOPED_TRACE(arg);
        // The seed follows the argument, so each content file is the same on every run.
        ContentRng rng(arg + 1);
        ContentBytes file;
        ContentWriteMp3(rng, arg, &file);
        ASSERT_GT(file.size(), 100u);
        bool amp = arg & 16;
        EXPECT_EQ(file[0] == 'A' && file[1] == 'M' && file[2] == 'P', amp);
        // With bit 16 set, the MP3 data follows an 11-byte prefix that begins with AMP. It is
        // removed so that both decoders start on the MP3 data itself.
        std::vector<uint8_t> mp3(file.begin() + (amp ? 11 : 0), file.end());
        ExpectMatchesReference(mp3, "content sound");
    }
}
