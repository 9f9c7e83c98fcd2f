// The wave format record that sounds, decoders and devices exchange. In memory it
// is a plain struct; where it is stored or handed over as bytes (18 of them) it is
// read and written field by field.
#pragma once
#include <cstdint>

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr unsigned WAVE_FORMAT_BYTES = 18;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// A PCM format for 16-bit samples.
WAVEFORMATEX SndPcmFormat(unsigned channels, unsigned samplesPerSec, unsigned bitsPerSample = 16);

// The 18 stored bytes of a format, little-endian.
void SndFormatRead(const uint8_t bytes[WAVE_FORMAT_BYTES], WAVEFORMATEX* format);
void SndFormatWrite(const WAVEFORMATEX& format, uint8_t bytes[WAVE_FORMAT_BYTES]);
