// JPEG encoding through libjpeg-turbo: the platform's picture encoder that
// the image services' JPEG writer stands on. A picture taller than a band
// (32 rows) is coded in bands on several threads at once, joined by restart
// markers: baseline JPEG with the standard tables, decoded by any decoder to
// the same pixels as the whole picture coded at once.
#pragma once
#include <cstdint>

// True when the library can make a compressor.
bool LxJpegSetUp();

// The most bytes an encoding of an image this size can take.
uint64_t LxJpegBound(uint32_t width, uint32_t height);

// Encodes rows of 4-byte blue, green, red, unused pixels (top row first,
// `width` x 4 bytes each) at `quality` (1 to 100) into `out`, with chroma at
// full resolution (4:4:4): screenshots are mostly hard coloured edges, which
// halved chroma smears. False when the encoder fails or `capacity` is below
// the bound.
bool LxJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality,
                      uint8_t* out, uint64_t capacity, uint64_t* written);
