// Fixed tables of the Layer III decoder, shared by the decoder and its tests.
#pragma once
#include <cstdint>

struct Mp3Bands {
    uint16_t longEdge[23];
    uint16_t shortEdge[14];
};

extern const uint8_t kMp3HuffList[];
extern const unsigned kMp3HuffListBytes;
extern const int8_t kMp3HuffListOrder[];
extern const unsigned kMp3HuffListTables;
extern const uint8_t kMp3Linbits[32];
extern const uint32_t kMp3Bitrate[2][16];
extern const uint32_t kMp3SampleRate[3][3];
extern const Mp3Bands kMp3Bands[9];
extern const uint8_t kMp3Pretab[22];
extern const uint8_t kMp3Slen[2][16];
extern const uint8_t kMp3SfbPartitions[6][3][4];
extern const float kMp3AliasCoef[8];
extern const int32_t kMp3SynthWindow[257];

// Index into kMp3Bands for a header's version and rate index.
inline unsigned Mp3BandIndex(bool mpeg1, bool mpeg25, unsigned rateIndex) {
    return (mpeg1 ? 0 : mpeg25 ? 6 : 3) + rateIndex;
}

// Where the second Huffman region starts in a granule with window switching.
// Mixed blocks end their first region with the long part at line 36, except at
// the MPEG-2.5 rates, which count it in long bands like start and stop blocks.
inline unsigned Mp3Region1Start(unsigned blockType, bool mixed, bool mpeg25, const Mp3Bands& bands) {
    if (blockType == 2 && !mixed)
        return bands.shortEdge[3] * 3u;
    if (blockType == 2 && !mpeg25)
        return 36;
    return bands.longEdge[8];
}
