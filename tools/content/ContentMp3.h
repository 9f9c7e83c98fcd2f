// Writes MP3 test files: waveforms encoded with libmp3lame, and the "AMP" header
// that precedes the MP3 data of trimmed sounds.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

enum class Mp3Wave { Sweep, Transients, Noise, Clipped, Silence };

// Interleaved 16-bit PCM of a deterministic test waveform.
std::vector<int16_t> Mp3MakeWave(Mp3Wave wave, unsigned sampleRate, unsigned channels,
                                 unsigned samples, uint32_t seed = 1);

enum class Mp3ChannelMode { Mono, Stereo, JointStereo };

struct Mp3EncodeParams {
    unsigned sampleRate = 44100;
    Mp3ChannelMode mode = Mp3ChannelMode::JointStereo;
    unsigned kbps = 128;  // constant bit rate, or
    int vbrQuality = -1;  // 0..9 for variable bit rate
};

// The MP3 data alone: no info frame and no tags.
std::vector<uint8_t> Mp3Encode(const std::vector<int16_t>& pcm, const Mp3EncodeParams& params);

// "AMP", skip and pad (signed 32-bit little-endian), then the MP3 data.
std::vector<uint8_t> Mp3WithAmpHeader(const std::vector<uint8_t>& mp3, int32_t skip, int32_t pad);

// A Layer III frame built field by field, for what the encoder never writes
// (mixed blocks, intensity stereo, every Huffman table, CRC words). Main data
// always starts in its own frame (main-data begin 0).
struct Mp3FrameGranule {
    bool windowSwitching = false;
    unsigned blockType = 0;
    bool mixedBlock = false;
    unsigned tableSelect[3] = {0, 0, 0};
    unsigned region0Count = 0;
    unsigned region1Count = 0;
    unsigned subblockGain[3] = {0, 0, 0};
    unsigned globalGain = 180;
    unsigned scalefacCompress = 0;
    bool preflag = false;
    bool scalefacScale = false;
    bool count1Table = false;
    // Scale factors as written: (value, bits), in stream order.
    std::vector<std::pair<unsigned, unsigned>> scalefactors;
    // Quantized lines: the first 2 x bigValues through the three regions' tables,
    // then count1 quadruples of -1..1; the rest must be 0.
    int values[576] = {};
    unsigned bigValues = 0;
    unsigned count1 = 0;
};

struct Mp3Frame {
    unsigned version = 1;  // 1, 2, or 25 for MPEG-2.5
    unsigned rateIndex = 0;
    unsigned bitrateIndex = 14;
    unsigned mode = 0;
    unsigned modeExt = 0;
    bool crc = false;
    unsigned scfsi[2] = {0, 0};
    Mp3FrameGranule granule[2][2];
};

// The frame's bytes; empty when its main data does not fit the frame.
std::vector<uint8_t> Mp3WriteFrame(const Mp3Frame& frame);

// A short sound of the content set: arg picks the rate and channels
// (0: 44.1 kHz joint stereo, 1: 22.05 kHz mono, 2: 8 kHz mono), with an "AMP"
// header when arg has bit 4 set; with bit 5, a music track: three seconds of
// the sweep instead of a quarter of a second.
void ContentWriteMp3(ContentRng& rng, uint32_t arg, ContentBytes* out);
