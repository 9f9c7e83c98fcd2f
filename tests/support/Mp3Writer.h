// Writes MP3 test files: waveforms encoded with libmp3lame, and the "AMP" header
// that precedes the MP3 data of trimmed sounds.
#pragma once
#include <cstdint>
#include <vector>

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
