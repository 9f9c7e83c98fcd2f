#include "Engine/Sound/SndFormat.h"

#include <cstring>

WAVEFORMATEX SndPcmFormat(unsigned channels, unsigned samplesPerSec, unsigned bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag      = WAVE_FORMAT_PCM;
    format.nChannels       = (uint16_t)channels;
    format.nSamplesPerSec  = samplesPerSec;
    format.nBlockAlign     = (uint16_t)(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    format.wBitsPerSample  = (uint16_t)bitsPerSample;
    format.cbSize          = 0;
    return format;
}

namespace {

uint16_t Get16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, (uint16_t)v);
    Put16(p + 2, (uint16_t)(v >> 16));
}

}  // namespace

void SndFormatRead(const uint8_t bytes[WAVE_FORMAT_BYTES], WAVEFORMATEX* format) {
    format->wFormatTag      = Get16(bytes + 0);
    format->nChannels       = Get16(bytes + 2);
    format->nSamplesPerSec  = Get32(bytes + 4);
    format->nAvgBytesPerSec = Get32(bytes + 8);
    format->nBlockAlign     = Get16(bytes + 12);
    format->wBitsPerSample  = Get16(bytes + 14);
    format->cbSize          = Get16(bytes + 16);
}

void SndFormatWrite(const WAVEFORMATEX& format, uint8_t bytes[WAVE_FORMAT_BYTES]) {
    Put16(bytes + 0, format.wFormatTag);
    Put16(bytes + 2, format.nChannels);
    Put32(bytes + 4, format.nSamplesPerSec);
    Put32(bytes + 8, format.nAvgBytesPerSec);
    Put16(bytes + 12, format.nBlockAlign);
    Put16(bytes + 14, format.wBitsPerSample);
    Put16(bytes + 16, format.cbSize);
}
