// MPEG audio Layer III decoder (MPEG-1, MPEG-2 and MPEG-2.5) into 16-bit PCM.
// The caller owns the stream state; decoding allocates nothing.
#pragma once
#include <cstdint>

#include "Engine/Sound/SndFormat.h"

constexpr unsigned MP3_MAX_FRAME_PCM = 1152 * 2 * 2;
constexpr unsigned MP3_HEADER_SEARCH = 4096;
constexpr unsigned MP3_RESERVOIR     = 8192;

struct Mp3Granule {
    uint32_t part23Length;
    uint32_t bigValues;
    uint32_t globalGain;
    uint32_t scalefacCompress;
    uint32_t windowSwitching;
    uint32_t blockType;
    uint32_t mixedBlock;
    uint32_t tableSelect[3];
    uint32_t subblockGain[3];
    uint32_t region0Count;
    uint32_t region1Count;
    uint32_t preflag;
    uint32_t scalefacScale;
    uint32_t count1Table;
};

struct Mp3Stream {
    // Input.
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pos;
    uint32_t scanned;

    // The current frame's header.
    uint32_t protection;
    uint32_t bitrateIndex;
    uint32_t rateIndex;
    uint32_t padding;
    uint32_t privateBit;
    uint32_t mode;
    uint32_t modeExt;
    uint32_t copyright;
    uint32_t original;
    uint32_t emphasis;
    uint32_t headerBytes;
    uint32_t sideInfoBytes;

    // The first header; later ones must agree with it.
    uint32_t haveFirst;
    uint32_t firstMpeg1;
    uint32_t firstMpeg25;
    uint32_t firstLayer;
    uint32_t firstRateIndex;
    uint32_t firstProtection;
    uint32_t firstMode;
    uint32_t firstCopyright;
    uint32_t firstOriginal;

    // Side info and what follows from the header.
    uint32_t mainDataBegin;
    uint32_t privateBits;
    uint32_t scfsi[2];
    Mp3Granule granule[2][2];
    uint32_t bitrate;
    uint32_t sampleRate;
    uint32_t frameBytes;
    uint32_t mainDataBytes;
    uint32_t channels;
    uint32_t granules;
    uint32_t frameStart;

    // Bit reservoir.
    uint32_t resEnd;
    uint32_t bitPos;
    uint32_t bitEnd;
    uint8_t reservoir[MP3_RESERVOIR + 8];

    // Spectra of one granule.
    uint8_t scaleLong[2][22];
    uint8_t scaleShort[2][13][3];
    uint8_t isMaxLong[22];
    uint8_t isMaxShort[13];
    uint32_t nonzero[2];
    int16_t huff[2][576];
    alignas(16) float xr[2][576];
    alignas(16) float hybrid[2][18][32];

    // Filter bank state.
    alignas(16) float overlap[2][32][18];
    alignas(16) float synth[2][2048];
    uint32_t synthPos;

    // PCM of the current frame.
    uint32_t pcmBytes;
    uint32_t pcmUsed;
    alignas(16) uint8_t pcm[MP3_MAX_FRAME_PCM];
};

void Mp3Startup();
void Mp3Shutdown();

// Finds the first frame; false when none lies within the header search limit.
bool Mp3Open(Mp3Stream* mp, const void* data, unsigned bytes, WAVEFORMATEX* format);

// Decodes the next frame with samples into *dstPtr. 1: copied, pointer and count
// moved on; -2: the frame does not fit (its samples are dropped); 0: the end.
int Mp3Decode(Mp3Stream* mp, uint8_t** dstPtr, unsigned* dstBytes);

unsigned Mp3FrameBytes(unsigned sampleRate, unsigned channels, unsigned bytesPerSample);
