#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"
#include "support/Mp3Reference.h"
#include "support/Mp3Writer.h"

// The encoder's own copies of the standard tables, to check ours against.
struct LameHuffTable {
    unsigned xlen, linmax;
    const uint16_t* table;
    const uint8_t* hlen;
};
struct LameBands {
    int l[23], s[14], psfb21[7], psfb12[7];
};
extern "C" const LameHuffTable ht[34];
extern "C" const LameBands sfBandIndex[9];
extern "C" const int pretab[22];
extern "C" const int slen1_tab[16];
extern "C" const int slen2_tab[16];
extern "C" const int nr_of_sfb_block[6][3][4];

namespace {

struct Decoded {
    bool opened = false;
    WAVEFORMATEX format{};
    std::vector<int16_t> pcm;
    unsigned frames = 0;
};

Decoded DecodeAll(const std::vector<uint8_t>& file) {
    Decoded d;
    Mp3Startup();
    static Mp3Stream mp;
    d.opened = Mp3Open(&mp, file.data(), (unsigned)file.size(), &d.format);
    if (!d.opened)
        return d;
    uint8_t buf[MP3_MAX_FRAME_PCM];
    for (;;) {
        uint8_t* p = buf;
        unsigned left = sizeof buf;
        int rc = Mp3Decode(&mp, &p, &left);
        EXPECT_NE(rc, -2);
        if (rc != 1)
            break;
        size_t n = (sizeof buf - left) / 2;
        d.pcm.insert(d.pcm.end(), (int16_t*)buf, (int16_t*)buf + n);
        ++d.frames;
    }
    return d;
}

}  // namespace

TEST(Mp3Tables, MatchTheEncodersCopies) {
    const uint8_t* p = kMp3HuffList;
    for (unsigned t = 0; t < kMp3HuffListTables; ++t) {
        int id = kMp3HuffListOrder[t];
        const LameHuffTable& ref = ht[id];
        unsigned n = id >= 16 && id < 32 ? 16 : ref.xlen;
        unsigned count = id >= 32 ? 16 : n * n;
        unsigned entries = 0;
        for (; *p != 'd'; p += 5, ++entries) {
            unsigned x = p[0], y = p[1], len = p[2], code = p[3] | p[4] << 8;
            unsigned i = id >= 32 ? x : x * n + y;
            unsigned signs = id >= 32 ? __builtin_popcount(x) : (x != 0) + (y != 0);
            unsigned refCode = id >= 32 ? ref.table[i] >> signs : ref.table[i];
            ASSERT_LT(i, count) << "table " << id;
            EXPECT_EQ(len, ref.hlen[i] - signs) << "table " << id << " entry " << i;
            EXPECT_EQ(code, refCode) << "table " << id << " entry " << i;
        }
        EXPECT_EQ(entries, count) << "table " << id;
        ++p;
    }
    for (int id = 16; id < 32; ++id)
        EXPECT_EQ(kMp3Linbits[id], ht[id].xlen) << id;  // the encoder keeps linbits there
    // The encoder orders its rates 22.05, 24, 16, 44.1, 48, 32, 11.025, 12, 8 kHz.
    static const int order[9] = {3, 4, 5, 0, 1, 2, 6, 7, 8};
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
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(kMp3SfbPartitions[a][b][c], nr_of_sfb_block[a][b][c]) << a << b << c;
}

struct LameCase {
    const char* name;
    unsigned rate;
    Mp3ChannelMode mode;
    unsigned kbps;
    int vbr;
    Mp3Wave wave;
};

class Mp3LameTest : public testing::TestWithParam<LameCase> {};

TEST_P(Mp3LameTest, MatchesTheReferenceDecoder) {
    const LameCase& c = GetParam();
    unsigned channels = c.mode == Mp3ChannelMode::Mono ? 1 : 2;
    auto wave = Mp3MakeWave(c.wave, c.rate, channels, c.rate * 3 / 10);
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
    EXPECT_GE(cmp.snrDb, 90.0);
    printf("DBG %zu samples snr %.1f max %d frames %u\n", ours.pcm.size(), cmp.snrDb, cmp.maxDiff, ours.frames);
    EXPECT_LE(cmp.maxDiff, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp3LameTest,
    testing::Values(
        LameCase{"m1_44k_joint_cbr", 44100, Mp3ChannelMode::JointStereo, 128, -1, Mp3Wave::Sweep},
        LameCase{"m1_48k_stereo_cbr", 48000, Mp3ChannelMode::Stereo, 192, -1, Mp3Wave::Transients},
        LameCase{"m1_32k_mono_vbr", 32000, Mp3ChannelMode::Mono, 0, 4, Mp3Wave::Transients},
        LameCase{"m1_44k_joint_vbr_clip", 44100, Mp3ChannelMode::JointStereo, 0, 2, Mp3Wave::Clipped},
        LameCase{"m1_44k_joint_noise", 44100, Mp3ChannelMode::JointStereo, 96, -1, Mp3Wave::Noise},
        LameCase{"m2_16k_mono_cbr", 16000, Mp3ChannelMode::Mono, 32, -1, Mp3Wave::Sweep},
        LameCase{"m2_22k_joint_vbr", 22050, Mp3ChannelMode::JointStereo, 0, 5, Mp3Wave::Transients},
        LameCase{"m2_24k_stereo_cbr", 24000, Mp3ChannelMode::Stereo, 64, -1, Mp3Wave::Noise},
        LameCase{"m25_8k_mono_cbr", 8000, Mp3ChannelMode::Mono, 16, -1, Mp3Wave::Transients},
        LameCase{"m25_11k_joint_cbr", 11025, Mp3ChannelMode::JointStereo, 32, -1, Mp3Wave::Sweep},
        LameCase{"m25_12k_stereo_vbr", 12000, Mp3ChannelMode::Stereo, 0, 6, Mp3Wave::Clipped}),
    [](const testing::TestParamInfo<LameCase>& info) { return std::string(info.param.name); });
