/*
 * Derives the block size and byte rate of a PCM format, and moves the record to and from its
 * stored bytes at fixed offsets. Copying the struct whole would not do: its 4-byte alignment
 * normally pads it to 20 bytes, and its fields have the machine's byte order.
 */
#include "Engine/Sound/SndFormat.h"

#include <cstring>

#include "Base/Rtl/ByteOrder.h"

WAVEFORMATEX SndPcmFormat(unsigned channels, unsigned samplesPerSec, unsigned bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag      = WAVE_FORMAT_PCM;
    format.nChannels       = (uint16_t)channels;
    format.nSamplesPerSec  = samplesPerSec;
    // Bytes for one sample of every channel: 2 channels of 16 bits give 4, and at 44100 Hz the
    // next line gives 176400.
    format.nBlockAlign     = (uint16_t)(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
    format.wBitsPerSample  = (uint16_t)bitsPerSample;
    format.cbSize          = 0;
    return format;
}

void SndFormatRead(const uint8_t bytes[WAVE_FORMAT_BYTES], WAVEFORMATEX* format) {
    format->wFormatTag      = LoadLe16(bytes + 0);
    format->nChannels       = LoadLe16(bytes + 2);
    format->nSamplesPerSec  = LoadLe32(bytes + 4);
    format->nAvgBytesPerSec = LoadLe32(bytes + 8);
    format->nBlockAlign     = LoadLe16(bytes + 12);
    format->wBitsPerSample  = LoadLe16(bytes + 14);
    format->cbSize          = LoadLe16(bytes + 16);
}

void SndFormatWrite(const WAVEFORMATEX& format, uint8_t bytes[WAVE_FORMAT_BYTES]) {
    StoreLe16(bytes + 0, format.wFormatTag);
    StoreLe16(bytes + 2, format.nChannels);
    StoreLe32(bytes + 4, format.nSamplesPerSec);
    StoreLe32(bytes + 8, format.nAvgBytesPerSec);
    StoreLe16(bytes + 12, format.nBlockAlign);
    StoreLe16(bytes + 14, format.wBitsPerSample);
    StoreLe16(bytes + 16, format.cbSize);
}
