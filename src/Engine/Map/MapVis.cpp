#include "Engine/Map/MapVis.h"

#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t ALL_CHUNKS = (1u << MAP_VIS_CHUNK_ROWS) - 1;

// No horizon pass is run yet, so nothing is hidden: every chunk in range is
// drawn rather than some wrongly dropped.
const uint32_t s_allVisible[MAP_VIS_CHUNK_ROWS] = {
    ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS,
    ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS,
    ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS,
    ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS, ALL_CHUNKS,
};

}  // namespace

const uint32_t* MapVisGetRows(uint32_t, uint32_t level) {
    ASSERTMSG(level == MAP_VIS_LEVEL_CHUNK, "level == MAP_VIS_LEVEL_CHUNK");
    return s_allVisible;
}

namespace {
float s_heightAllowance = 0;
}

void MapVisSetHeightAllowance(float allowance) {
    s_heightAllowance = allowance;
}

float MapVisGetHeightAllowance() {
    return s_heightAllowance;
}
