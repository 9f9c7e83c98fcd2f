#include <gtest/gtest.h>

#include <cstdlib>

#include "Engine/Map/Map.h"
#include "Engine/Map/Vis/MapVis.h"

namespace {

TEST(MapServicesDeathTest, ElementSizes) {
    Vec2 size{};
    MapGetElementSize(&size, MAP_GRID_CHUNK);
    EXPECT_EQ(size.x, 3072.0f);
    EXPECT_EQ(size.y, 3072.0f);
    MapGetElementSize(&size, MAP_GRID_TILE);
    EXPECT_EQ(size.x, 96.0f);
    EXPECT_EQ(size.y, 96.0f);
    EXPECT_DEATH(MapGetElementSize(&size, MAP_ELEMENTS), "element < MAP_ELEMENTS");
}

bool EveryVisBitSet() {
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
        for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t* end = nullptr;
            for (const uint32_t* w = MapGetVisBits(type, level, &end); w < end; ++w)
                if (*w != ~0u)
                    return false;
        }
    return true;
}

// The map hands out the visibility levels as they are laid out: (400 >> l)
// rows of whole words, and before any map's first frame every bit is set so
// that nothing is dropped.
TEST(MapServicesDeathTest, VisBitsLayoutAndEverythingVisibleAtStart) {
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
        for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t* end   = nullptr;
            const uint32_t* words = MapGetVisBits(type, level, &end);
            const uint32_t  cols  = 400u >> level;
            ASSERT_EQ(uint32_t(end - words), cols * ((cols + 31) / 32)) << type << " " << level;
            EXPECT_EQ(MapVisGetLevel(type, level, nullptr), words);
        }
    // The bits belong to the process and keep the last map's frame: the start
    // is looked at in a fresh child, whatever maps earlier tests drew.
    EXPECT_EXIT(std::_Exit(EveryVisBitSet() ? 0 : 1), testing::ExitedWithCode(0), "");
    const uint32_t* end = nullptr;
    EXPECT_EQ(MapGetVisBits(MAP_VIS_VIEW, 4, &end) + 25, end);  // one word per chunk row
    EXPECT_DEATH(MapGetVisBits(0, MAP_VIS_MIP_LEVELS, &end), "visLevel < MAP_VIS_MIP_LEVELS");
    EXPECT_DEATH(MapGetVisBits(MAP_VIS_TYPES, 0, &end), "visType < MAP_VIS_TYPES");
}

}  // namespace
