// Image services: the one door through which the program allocates, converts,
// mirrors, mip-maps and resamples whole images, and reads and writes them as
// picture and texture files. No state of their own: any thread may call them
// on image memory it owns.
//
// An image travels as bits (an ImgMem block: level table, palette for P 8,
// levels), format (GR_FORMATS means none), dims of level 0 and a level count;
// a level count of 0 in arguments means the full chain.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"

// ---- Memory --------------------------------------------------------------------------

ImgBits  GrImageAlloc(EGrFormat format, const Coord2u* dims, uint32_t levels, uint8_t** palette);
void     GrImageFree(void* bits);
uint32_t GrImageCalcLevelCount(const Coord2u* dims);

// ---- Conversions ---------------------------------------------------------------------

void GrImageBlt(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                ImgBits sourceBits, const uint8_t* sourcePalette, EGrFormat sourceFormat,
                const Coord2u* dims, uint32_t levels, uint32_t flags);
void GrImageBltRect(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                    const Coord2u* destPos, const Coord2u* destDims, ImgBits sourceBits,
                    const uint8_t* sourcePalette, EGrFormat sourceFormat, const ImgRect* sourceRect,
                    const Coord2u* sourceDims, uint32_t levels, uint32_t flags);
// flags bit 0 mirrors left to right, bit 1 top to bottom.
void GrImageFlip(ImgBits bits, EGrFormat format, const Coord2u* dims, uint32_t levels,
                 uint32_t flags);
void GrImageGenerateMips(ImgBits bits, const uint8_t* palette, EGrFormat format, Coord2u dims,
                         uint32_t levelsProvided, uint32_t levelCount, float sharpness);
// One level: pixel pointers of level 0, not level tables.
void GrImageScale(uint8_t* destPixels, const uint8_t* destPalette, EGrFormat destFormat,
                  const Coord2u* destDims, const uint8_t* sourcePixels,
                  const uint8_t* sourcePalette, EGrFormat sourceFormat, const Coord2u* sourceDims,
                  float sharpness);

// ---- Decoded-size budget --------------------------------------------------------------

// The most that reading one picture or texture file may size for it: a few
// hundred bytes of run-length or chunk-coded data can claim 16384 x 16384, so
// every reader (the loads below, the downloaded-texture completion, the
// fuzz targets) checks the claim against this before allocating. 4096 x 4096
// ARGB 8888 with its full chain (about 85 MiB) fits.
constexpr uint64_t GR_IMAGE_DECODE_BUDGET = 128ull << 20;

// Whether the full chain of a file's image (format, dims of level 0), and its
// ARGB 8888 copy when the image is converted, each fit GR_IMAGE_DECODE_BUDGET.
// Logs one line when they do not; `what` names the caller.
bool GrImageWithinDecodeBudget(EGrFormat format, Coord2u dims, const char what[]);

// ---- Reading: 1 on success, 0 on failure; every out-pointer may be null -----------

// A paletted image read without a palette out-pointer arrives as RGB 888, or
// ARGB 8888 when its palette has alpha. The block has room for the full chain;
// *levels is the file's count.
int GrImageLoadFromMemory(uint32_t byteCount, const void* data, ImgBits* bits, uint8_t** palette,
                          EGrFormat* format, Coord2u* dims, uint32_t* levels);
int GrImageLoadFromFile(const char16_t path[], ImgBits* bits, uint8_t** palette,
                        EGrFormat* format, Coord2u* dims, uint32_t* levels);
// DDS cube maps only.
int GrImageLoadCubeFromMemory(uint32_t byteCount, const void* data, ImgCubeBlock** cube,
                              EGrFormat* format, Coord2u* dims, uint32_t* levels);

// ---- Writing ------------------------------------------------------------------------

// The writer is chosen by the name's extension (or the name itself: "tga",
// ".tga"), compared case-insensitively. Returns the writer's result; 0 for an
// extension that selects none, leaving the array untouched.
int GrImageSave(const char16_t nameOrExtension[], ImgBits bits, const uint8_t* palette,
                EGrFormat format, const Coord2u* dims, uint32_t levels, TArray<uint8_t>* fileData);
// Writes aside and renames, so an interrupted save leaves no cut file under the name.
int GrImageSaveFile(const char16_t path[], ImgBits bits, const uint8_t* palette, EGrFormat format,
                    const Coord2u* dims, uint32_t levels);

// ---- Mip-chain completion of downloaded texture files -----------------------------

// Completes the chain of an ATEX file and writes it again as ATEX. With a
// state pointer one step per call: 1 until the last, which returns the write's
// result and clears *state; without one every step in one call. 0 when the
// data does not load.
int ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out, void** state);
// ImgAtexBloat for data starting with "ATEX"; 0 for anything else.
int GrImageBloatAtex(uint32_t byteCount, const void* data, TArray<uint8_t>* out, void** state);
