/*
 * Makes MP3 test data in two independent ways. Mp3MakeWave synthesizes samples that Mp3Encode
 * passes through LAME, and ContentWriteMp3 picks the settings for that path and may put an AMP
 * header in front. Mp3WriteFrame instead assembles a single Layer III frame bit by bit from given
 * field values, using the Huffman codes and band tables of the engine's own MP3 tables. There the
 * main data is coded before the side info, because the side info states its lengths, and the parts
 * are joined in file order at the end.
 */
#include "content/ContentMp3.h"

#include <lame/lame.h>

#include <cmath>

// Returns interleaved samples, where samples counts per channel and channels is 1 or 2. The noise
// depends on the seed alone, so equal arguments give equal waves.
std::vector<int16_t> Mp3MakeWave(Mp3Wave wave, unsigned sampleRate, unsigned channels,
                                 unsigned samples, uint32_t seed) {
    std::vector<int16_t> pcm(samples * channels);
    uint32_t rng = seed * 2654435761u + 1;
    auto noise = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        // The upper 16 bits of the state give a value from -32768 to 32767.
        return (int32_t)(rng >> 16) - 32768;
    };
    const double pi = 3.14159265358979323846;
    // Each channel adds up its own phase step by step, because the sweep changes its frequency at
    // every sample and the sine must not jump.
    double phase[2] = {0, 0};
    for (unsigned i = 0; i < samples; ++i) {
        double t = (double)i / sampleRate;
        for (unsigned ch = 0; ch < channels; ++ch) {
            double v = 0;
            switch (wave) {
            case Mp3Wave::Sweep: {
                // A rising tone in each channel, the right one a fifth above.
                double f = (200.0 + 3000.0 * t) * (ch ? 1.5 : 1.0);
                phase[ch] += 2 * pi * f / sampleRate;
                v = 12000 * std::sin(phase[ch]) + 3000 * std::sin(3.1 * phase[ch]);
                break;
            }
            case Mp3Wave::Transients: {
                // Quiet tone with loud clicks every 0.1 s: the encoder switches to short blocks.
                phase[ch] += 2 * pi * 440.0 / sampleRate;
                v = 2000 * std::sin(phase[ch]);
                // At 44100 Hz the period is 4410 samples and a click lasts 220 of them (5 ms),
                // fading by a factor e every 44.1 samples.
                unsigned period = sampleRate / 10;
                unsigned at = i % period;
                if (at < sampleRate / 200)
                    v += noise() * 0.8 * std::exp(-(double)at / (sampleRate / 1000.0));
                break;
            }
            case Mp3Wave::Noise:
                v = noise() * 0.3;
                break;
            case Mp3Wave::Clipped:
                phase[ch] += 2 * pi * (100.0 + 50 * ch) / sampleRate;
                // Nearly twice the 16-bit range, so the clamp below flattens the peaks.
                v = 60000 * std::sin(phase[ch]);
                break;
            case Mp3Wave::Silence:
                v = 0;
                break;
            }
            // The clamp has to come before the cast: converting a double outside the range of
            // int16_t is undefined.
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            pcm[i * channels + ch] = (int16_t)v;
        }
    }
    return pcm;
}

// Encodes the whole wave in one call and then flushes what LAME still holds back. The result is
// empty if LAME rejects the parameters.
std::vector<uint8_t> Mp3Encode(const std::vector<int16_t>& pcm, const Mp3EncodeParams& params) {
    unsigned channels = params.mode == Mp3ChannelMode::Mono ? 1 : 2;
    lame_t gf = lame_init();
    lame_set_in_samplerate(gf, (int)params.sampleRate);
    // The same rate in and out keeps LAME from resampling.
    lame_set_out_samplerate(gf, (int)params.sampleRate);
    lame_set_num_channels(gf, (int)channels);
    lame_set_mode(gf, params.mode == Mp3ChannelMode::Mono     ? MONO
                      : params.mode == Mp3ChannelMode::Stereo ? STEREO
                                                              : JOINT_STEREO);
    // A quality of 0 or more selects a variable bit rate and leaves kbps unused; a negative one
    // selects the constant rate kbps.
    if (params.vbrQuality >= 0) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, (float)params.vbrQuality);
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, (int)params.kbps);
    }
    // Without these two switches LAME could add a Xing/Info frame or ID3 tags, and the output
    // would not be audio frames alone.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_set_quality(gf, 5);
    std::vector<uint8_t> out;
    // This call takes over the settings made above, so it has to follow all of them and precede
    // the encoding.
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return out;
    }
    unsigned frames = (unsigned)(pcm.size() / channels);
    // LAME's worst case is 1.25 * samples + 7200 bytes; the rest is spare room. The buffer serves
    // the flush again, which is why the first result is copied out before it.
    std::vector<uint8_t> buf(frames * 5 / 4 + 7200 + 16384);
    int n;
    if (channels == 2)
        n = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data()), (int)frames, buf.data(),
                                           (int)buf.size());
    else
        n = lame_encode_buffer(gf, pcm.data(), nullptr, (int)frames, buf.data(), (int)buf.size());
    // A negative n is an error code and 0 means no output yet; neither adds bytes.
    if (n > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    n = lame_encode_flush(gf, buf.data(), (int)buf.size());
    if (n > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    lame_close(gf);
    return out;
}

// Puts 11 bytes before the stream: the three letters, then skip and pad as little-endian 32-bit
// values. A skip of 1105 (0x451) becomes 51 04 00 00.
std::vector<uint8_t> Mp3WithAmpHeader(const std::vector<uint8_t>& mp3, int32_t skip, int32_t pad) {
    std::vector<uint8_t> out = {'A', 'M', 'P'};
    for (int32_t v : {skip, pad})
        for (int b = 0; b < 4; ++b)
            out.push_back((uint8_t)((uint32_t)v >> (8 * b)));
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

#include "Engine/Sound/Mp3/Mp3Tables.h"

namespace {

// Appends bit fields with the highest bit first, as MP3 streams need. Put(0x7FF, 11) on an empty
// writer gives FF E0 with bits = 11. The unused low bits of the last byte stay 0, and a later Put
// goes on filling them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void Put(uint32_t value, unsigned count) {
        for (int b = (int)count - 1; b >= 0; --b) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> b) & 1)
                bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// The code sits in the low len bits, ready for BitWriter::Put.
struct HuffCode {
    unsigned len = 0;
    uint32_t code = 0;
};

// Codes by set (0..15, 16 for tables 16..23, 17 for 24..31, 18/19 count-1 A/B) and x, y.
struct HuffCodeBook {
    bool present[20] = {};
    HuffCode code[20][16][16];
    // Walks the packed list once. Each entry is five bytes: x, y, code length, then the code with
    // its low byte first. A 'd' ends a table; its value 100 cannot be mistaken for an x, which
    // stays below 16. Sets that the list does not name keep present = false.
    HuffCodeBook() {
        const uint8_t* p = kMp3HuffList;
        for (unsigned t = 0; t < kMp3HuffListTables; ++t) {
            int id = kMp3HuffListOrder[t];
            unsigned set = id == 32 ? 18 : id == 33 ? 19 : id == 24 ? 17 : (unsigned)id;
            present[set] = true;
            for (; *p != 'd'; p += 5)
                code[set][p[0]][p[1]] = {p[2], (uint32_t)(p[3] | p[4] << 8)};
            ++p;
        }
    }
};

const HuffCodeBook& CodeBook() {
    static const HuffCodeBook book;
    return book;
}

unsigned BandSet(unsigned version, unsigned rateIndex) {
    return Mp3BandIndex(version == 1, version == 25, rateIndex);
}

// Writes the scalefactors, the pairs of the big-value area and the groups of four after it, in
// that order. Values beyond these get no bits. The caller takes the length from the growth of
// w.bits.
void WriteGranule(BitWriter& w, const Mp3FrameGranule& g, unsigned version, const Mp3Bands& bands) {
    const HuffCodeBook& book = CodeBook();
    for (auto [value, bits] : g.scalefactors)
        w.Put(value, bits);
    unsigned r1, r2;
    if (g.windowSwitching) {
        r1 = Mp3Region1Start(g.blockType, g.mixedBlock, version == 25, bands);
        // With window switching there are only two regions, matching the two table numbers in the
        // side info.
        r2 = 576;
    } else {
        // The counts are stored one less than the bands they cover. With 7 and 5 the first region
        // has 8 bands and the second 6, so they end at edges 8 and 14; an index past the last
        // edge, 22, means the end of the spectrum.
        unsigned i1 = g.region0Count + 1, i2 = g.region0Count + g.region1Count + 2;
        r1 = i1 < 23 ? bands.longEdge[i1] : 576u;
        r2 = i2 < 23 ? bands.longEdge[i2] : 576u;
    }
    for (unsigned i = 0; i < g.bigValues * 2; i += 2) {
        unsigned table = g.tableSelect[i < r1 ? 0 : i < r2 ? 1 : 2];
        // Tables 16 to 23 share one set of codes and 24 to 31 another; within a set they differ in
        // linbits.
        unsigned set = table < 16 ? table : table < 24 ? 16 : 17;
        // A set without codes puts out nothing for the pair, not even signs.
        if (!book.present[set])
            continue;
        unsigned linbits = kMp3Linbits[table];
        unsigned a[2] = {(unsigned)std::abs(g.values[i]), (unsigned)std::abs(g.values[i + 1])};
        // With linbits, 15 is an escape: a magnitude of 20 is coded as 15 followed by 5. Exactly
        // 15 still needs its extra bits, with the value 0, because the reader expects them after
        // each 15.
        unsigned c[2] = {a[0] < 15 ? a[0] : 15, a[1] < 15 ? a[1] : 15};
        if (!linbits)
            c[0] = a[0], c[1] = a[1];
        const HuffCode& hc = book.code[set][c[0]][c[1]];
        w.Put(hc.code, hc.len);
        for (int k = 0; k < 2; ++k) {
            if (linbits && c[k] == 15)
                w.Put(a[k] - 15, linbits);
            // Zero has no sign bit. The order is the pair's code, then extra bits and sign of the
            // first value, then those of the second.
            if (a[k])
                w.Put(g.values[i + k] < 0 ? 1 : 0, 1);
        }
    }
    unsigned set = g.count1Table ? 19 : 18;
    for (unsigned q = 0; q < g.count1; ++q) {
        const int* v = g.values + g.bigValues * 2 + q * 4;
        // One bit per value tells whether it is nonzero, the first value highest: 1, 0, -1, 0
        // gives 1010 binary, index 10, followed by the sign bits 0 and 1. Magnitudes are not
        // written, so values here must be -1, 0 or 1.
        unsigned vwxy = 0;
        for (int k = 0; k < 4; ++k)
            vwxy = vwxy << 1 | (v[k] != 0);
        const HuffCode& hc = book.code[set][vwxy][0];
        w.Put(hc.code, hc.len);
        for (int k = 0; k < 4; ++k)
            if (v[k])
                w.Put(v[k] < 0 ? 1 : 0, 1);
    }
}

// Takes the bits from the highest of each byte down, with polynomial 0x8005. The start value is a
// parameter so that one result can be carried on over a second block.
uint16_t Crc16(const uint8_t* data, size_t bits, uint16_t crc) {
    for (size_t i = 0; i < bits; ++i) {
        unsigned bit = (data[i / 8] >> (7 - i % 8)) & 1;
        unsigned top = (crc >> 15) & 1;
        crc = (uint16_t)(crc << 1);
        if (top ^ bit)
            crc ^= 0x8005;
    }
    return crc;
}

}  // namespace

// Returns one complete frame, or nothing if the parts do not fit the size that its bit rate
// allows.
std::vector<uint8_t> Mp3WriteFrame(const Mp3Frame& f) {
    bool mpeg1 = f.version == 1;
    unsigned channels = f.mode == 3 ? 1 : 2;
    unsigned granules = mpeg1 ? 2 : 1;
    const Mp3Bands& bands = kMp3Bands[BandSet(f.version, f.rateIndex)];

    // Main data first: the side info needs each part's length.
    BitWriter main;
    unsigned part23[2][2] = {};
    for (unsigned gr = 0; gr < granules; ++gr)
        for (unsigned ch = 0; ch < channels; ++ch) {
            size_t before = main.bits;
            WriteGranule(main, f.granule[gr][ch], f.version, bands);
            part23[gr][ch] = (unsigned)(main.bits - before);
        }

    BitWriter side;
    // Zero means the main data starts in this frame and borrows nothing from earlier ones, so all
    // of it has to fit here.
    side.Put(0, mpeg1 ? 9 : 8);  // main-data begin
    side.Put(0, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1)
        for (unsigned ch = 0; ch < channels; ++ch)
            side.Put(f.scfsi[ch], 4);
    for (unsigned gr = 0; gr < granules; ++gr)
        for (unsigned ch = 0; ch < channels; ++ch) {
            const Mp3FrameGranule& g = f.granule[gr][ch];
            side.Put(part23[gr][ch], 12);
            side.Put(g.bigValues, 9);
            side.Put(g.globalGain, 8);
            side.Put(g.scalefacCompress, mpeg1 ? 4 : 9);
            side.Put(g.windowSwitching, 1);
            // Both branches write 22 bits, so the side info has a fixed size: 32 bytes for MPEG-1
            // stereo, 17 for MPEG-1 mono or MPEG-2 stereo, 9 for MPEG-2 mono.
            if (g.windowSwitching) {
                side.Put(g.blockType, 2);
                side.Put(g.mixedBlock, 1);
                side.Put(g.tableSelect[0], 5);
                side.Put(g.tableSelect[1], 5);
                for (unsigned w = 0; w < 3; ++w)
                    side.Put(g.subblockGain[w], 3);
            } else {
                for (unsigned r = 0; r < 3; ++r)
                    side.Put(g.tableSelect[r], 5);
                side.Put(g.region0Count, 4);
                side.Put(g.region1Count, 3);
            }
            if (mpeg1)
                side.Put(g.preflag, 1);
            side.Put(g.scalefacScale, 1);
            side.Put(g.count1Table, 1);
        }

    BitWriter header;
    header.Put(0x7FF, 11);
    header.Put(f.version == 1 ? 3 : f.version == 2 ? 2 : 0, 2);
    header.Put(1, 2);  // Layer III
    // The bit is inverted: 0 announces a checksum.
    header.Put(f.crc ? 0 : 1, 1);
    header.Put(f.bitrateIndex, 4);
    header.Put(f.rateIndex, 2);
    header.Put(0, 1);  // padding
    header.Put(0, 1);
    header.Put(f.mode, 2);
    header.Put(f.modeExt, 2);
    header.Put(0, 4);  // copyright, original, emphasis

    unsigned bitrate = kMp3Bitrate[mpeg1 ? 0 : 1][f.bitrateIndex];
    unsigned rate = kMp3SampleRate[f.version == 25 ? 2 : f.version == 1 ? 1 : 0][f.rateIndex];
    // The division drops the remainder, which agrees with the padding bit of 0: 144 * 128000 /
    // 44100 gives 417 bytes.
    size_t frameBytes = (mpeg1 ? 144 : 72) * bitrate / rate;
    std::vector<uint8_t> out = header.bytes;
    if (f.crc) {
        // Over the header's last two bytes and the side info.
        uint16_t crc = Crc16(header.bytes.data() + 2, 16, 0xFFFF);
        crc = Crc16(side.bytes.data(), side.bits, crc);
        // The checksum sits between header and side info, high byte first.
        out.push_back((uint8_t)(crc >> 8));
        out.push_back((uint8_t)crc);
    }
    out.insert(out.end(), side.bytes.begin(), side.bytes.end());
    out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    if (out.size() > frameBytes)
        return {};
    // Zeros fill the frame up to the length its header implies, where a decoder looks for the next
    // header.
    out.resize(frameBytes, 0);
    return out;
}

// The low four bits of arg choose the format modulo 3, 16 adds the AMP header and 32 makes a long
// track. For example 49 (32 + 16 + 1) gives three seconds of 22050 Hz mono behind a header.
void ContentWriteMp3(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    static const struct {
        unsigned rate;
        Mp3ChannelMode mode;
        unsigned kbps;
    } kinds[3] = {{44100, Mp3ChannelMode::JointStereo, 128}, {22050, Mp3ChannelMode::Mono, 32},
                  {8000, Mp3ChannelMode::Mono, 16}};
    const auto& kind = kinds[(arg & 15) % 3];
    unsigned channels = kind.mode == Mp3ChannelMode::Mono ? 1 : 2;
    Mp3EncodeParams params;
    params.sampleRate = kind.rate;
    params.mode = kind.mode;
    params.kbps = kind.kbps;
    // Drawn even if the long track overrides it below, so the later draws from rng do not shift.
    Mp3Wave wave = rng.Below(2) ? Mp3Wave::Sweep : Mp3Wave::Transients;
    // A music track plays long enough to go round the stream's ring; its
    // sweep rises to 9.2 kHz (13.8 kHz on the right), below the encoder's cut.
    if (arg & 32)
        wave = Mp3Wave::Sweep;
    // Three seconds or a quarter of one; the short form still holds three clicks, at 0, 0.1 and
    // 0.2 s.
    unsigned samples = arg & 32 ? kind.rate * 3 : kind.rate / 4;
    auto mp3 = Mp3Encode(Mp3MakeWave(wave, kind.rate, channels, samples, rng.Next()), params);
    if (arg & 16)
        mp3 = Mp3WithAmpHeader(mp3, 1105, (int32_t)rng.Below(576));
    out->insert(out->end(), mp3.begin(), mp3.end());
}
