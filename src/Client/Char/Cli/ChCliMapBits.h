// The explored map of the current world (one bit per cell, set where the
// player has been), which the server sends as run-length blocks, and the
// account's progress over the maps: bit sets by map id.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t CHAR_MAP_BAND_ROWS = 16;  // rows per block of the image
// The image limits: wider than these is a hostile message, refused before
// anything is sized to it.
constexpr uint64_t CHAR_MAP_CELLS_MAX      = 1ull << 26;  // 64 Mi cells, 8 MiB of bits
constexpr uint32_t CHAR_MAP_IMAGE_BYTES_MAX = 16u << 20;

// {width, height} in cells; width a multiple of 32.
const uint32_t*         CharCliGetMapDims();
// Cell (cx, cy) is bit cx + cy * width.
const TArray<uint32_t>& CharCliGetMapBits();
// Replaces the explored map with the collected image (accumMapInitDims and
// accumMapInitData) now.
void CharCliMapDecode();
// Makes the collected image the explored map, taking its bytes (the
// collection is left empty): every read of the map from here on sees it, and
// the first one decodes it.
void CharCliMapSetImage();
// Marks cells x .. x + count - 1 of row y explored; the span lies in the map.
void CharCliMapMarkSpan(uint32_t x, uint32_t y, uint32_t count);

// (bit in B ? 1 : 0) | (bit in A ? 2 : 0), and the same of D and C.
uint32_t CharCliMissionGetProgress(uint32_t mapId);
uint32_t CharCliMissionGetProgressAlt(uint32_t mapId);
const BitArray* CharCliGetProgressBitsA();
const BitArray* CharCliGetProgressBitsB();
const BitArray* CharCliGetProgressBitsC();
const BitArray* CharCliGetProgressBitsD();
const BitArray* CharCliGetMapExtraBits();
const BitArray* CharCliGetMapUnlockBits();
// {x, y (float bits), plane, 0}: where the server last asked the player to go.
void CharCliGetPendingMove(uint32_t out[4]);
