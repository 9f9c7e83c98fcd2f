// JPEG writing for the image services: the platform's encoder, set up once
// per process on first use.
#pragma once
#include <cstdint>

// The most bytes an encoding of an image this size can take; 0 when the
// encoder cannot take it.
uint64_t OsJpegBound(uint32_t width, uint32_t height);

// Encodes 32-bit blue, green, red, unused pixels (rows top first, unpadded) at
// `quality` with full-resolution (4:4:4) chroma into `out`. False when the
// encoder failed or needs more than `capacity` bytes, and on every call once
// its set-up failed: the set-up is not tried again.
bool OsJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality,
                      uint8_t* out, uint64_t capacity, uint64_t* written);
