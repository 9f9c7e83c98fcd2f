#include "Engine/Gr/GrFvf.h"

// Sizes by bits 0-3, by bits 4-6, and by four texture-coordinate bits.
static constexpr uint8_t kSizeLow[16]  = {0, 12, 4, 16, 12, 24, 16, 28,
                                          4, 16, 8, 20, 16, 28, 20, 32};
static constexpr uint8_t kSizeMid[8]   = {0, 12, 12, 24, 12, 24, 24, 36};
static constexpr uint8_t kSizeCoord[16] = {0, 8, 8, 16, 8, 16, 16, 24,
                                           8, 16, 16, 24, 16, 24, 24, 32};

uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return kSizeLow[fvf & 0xF] + kSizeMid[(fvf >> 4) & 0x7] + kSizeCoord[(fvf >> 8) & 0xF] +
           kSizeCoord[(fvf >> 12) & 0xF];
}
