/*
 * Finds the archive file name for a map cell and hands out guild emblems, patterns and shapes. The
 * three map getters share CellFile, each passing a Grid that names its file lists and the two
 * ConstWorldData words holding its width and height. Map coordinates are asserted, while guild
 * indexes past a table fall back to row 0.
 */
#include "Client/Const/ConstWorldMap.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstWorld.h"

namespace {
#include "Client/Const/Data/ConstGuildEmblems.inc"
#include "Client/Const/Data/ConstWorldMapFiles.inc"

constexpr uint32_t MAPPED_WORLDS      = 7;
constexpr uint32_t VALID_EMBLEMS      = 172;
static_assert(std::size(s_emblem) == 174 && std::size(s_pattern) == 9 && std::size(s_shape) == 32);

// What differs between the three map layers: the file lists by world, the words that hold the cell
// counts, and the assert texts. The lists need rows for worlds 0 to 6.
struct Grid {
    const ConstWorldFiles* files;
    uint32_t               cxWord, cyWord;
    const char*            xAssert;
    const char*            yAssert;
};

constexpr Grid s_chunk     = {s_chunkFiles, WORLD_CHUNK_CX, WORLD_CHUNK_CY, "chunk.x < worldData.chunkCX",
                              "chunk.y < worldData.chunkCY"};
constexpr Grid s_parchment = {s_parchmentFiles, WORLD_PARCHMENT_CX, WORLD_PARCHMENT_CY,
                              "parchment.x < worldData.parchmentCX", "parchment.y < worldData.parchmentCY"};
constexpr Grid s_satellite = {s_satelliteFiles, WORLD_SATELLITE_CX, WORLD_SATELLITE_CY,
                              "satellite.x < worldData.satelliteCX", "satellite.y < worldData.satelliteCY"};

const char16_t* CellFile(const Grid& grid, uint32_t world, uint32_t x, uint32_t y) {
    ASSERT(world < WORLDS);
    // Worlds 7 and 8 leave here, before grid.files is indexed, so callers must handle null.
    if (world >= MAPPED_WORLDS)
        return nullptr;
    const ConstWorldData& data = *ConstWorldGetData(world);
    ASSERTMSG(x < data.word[grid.cxWord], grid.xAssert);
    ASSERTMSG(y < data.word[grid.cyWord], grid.yAssert);
    // Cells are stored row by row: with a width of 4, x = 1 and y = 2 give 2 * 4 + 1 = 9.
    uint32_t               offset = y * data.word[grid.cxWord] + x;
    const ConstWorldFiles& files  = grid.files[world];
    ASSERT(offset < files.count);
    return files.files[offset].name;
}
}  // namespace

const char16_t* ConstWorldMapGetChunkFile(uint32_t world, uint32_t x, uint32_t y) {
    return CellFile(s_chunk, world, x, y);
}

const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, uint32_t x, uint32_t y) {
    return CellFile(s_parchment, world, x, y);
}

const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, uint32_t x, uint32_t y) {
    return CellFile(s_satellite, world, x, y);
}

uint32_t ConstGuildGetEmblemCount() {
    return uint32_t(std::size(s_emblem));
}

uint32_t ConstGuildGetValidEmblemCount() {
    return VALID_EMBLEMS;
}

uint32_t ConstGuildGetEmblem(uint32_t index) {
    return s_emblem[index < std::size(s_emblem) ? index : 0];
}

const ConstGuildPattern* ConstGuildGetPattern(uint32_t index) {
    return &s_pattern[index < std::size(s_pattern) ? index : 0];
}

uint32_t ConstGuildGetPatternCount() {
    return uint32_t(std::size(s_pattern));
}

uint32_t ConstGuildGetShape(uint32_t index) {
    return s_shape[index < std::size(s_shape) ? index : 0];
}

uint32_t ConstGuildGetShapeCount() {
    return uint32_t(std::size(s_shape));
}
