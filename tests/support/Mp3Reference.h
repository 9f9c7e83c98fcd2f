// libmpg123 as the reference decoder of the MP3 tests and benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Mp3RefResult {
    bool ok = false;
    unsigned channels = 0;
    unsigned sampleRate = 0;
    std::vector<int16_t> pcm;  // interleaved; the float output rounded to 16 bits
};

// Decodes a whole MP3 file through libmpg123's float output, rounding each
// sample to nearest and clipping to 16 bits.
Mp3RefResult Mp3RefDecode(const std::vector<uint8_t>& file);

// The same file through libmpg123's own 16-bit output (for speed comparisons).
size_t Mp3RefDecode16(const uint8_t* data, size_t bytes, int16_t* out, size_t maxSamples);

struct Mp3Compare {
    double snrDb = 0;
    int maxDiff = 0;
};

Mp3Compare Mp3ComparePcm(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref);
