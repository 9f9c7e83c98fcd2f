// Short MP3 files for the sound engine's tests, encoded once per kind.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "content/ContentMp3.h"

// Mono 22.05 kHz or stereo 44.1 kHz, of the given length.
inline const std::vector<uint8_t>& SoundMp3(bool stereo, uint32_t ms) {
    static std::map<std::pair<bool, uint32_t>, std::vector<uint8_t>> s_files;
    auto& file = s_files[{stereo, ms}];
    if (file.empty()) {
        Mp3EncodeParams params;
        params.sampleRate = stereo ? 44100 : 22050;
        params.mode = stereo ? Mp3ChannelMode::JointStereo : Mp3ChannelMode::Mono;
        params.kbps = stereo ? 128 : 32;
        unsigned samples = params.sampleRate * ms / 1000;
        file = Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, params.sampleRate, stereo ? 2 : 1, samples), params);
    }
    return file;
}
