#include <gtest/gtest.h>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"

namespace {

TEST(MapServices, ElementSizes) {
    Vec2 size{};
    MapGetElementSize(&size, MAP_GRID_CHUNK);
    EXPECT_EQ(size.x, 3072.0f);
    EXPECT_EQ(size.y, 3072.0f);
    MapGetElementSize(&size, MAP_GRID_TILE);
    EXPECT_EQ(size.x, 96.0f);
    EXPECT_EQ(size.y, 96.0f);
    EXPECT_DEATH(MapGetElementSize(&size, MAP_ELEMENTS), "element < MAP_ELEMENTS");
}

// Without a map's visibility every chunk within 12 of the focus is drawn, and
// no bit names a chunk beyond that range.
TEST(MapServices, EveryChunkVisibleWithoutVisibility) {
    for (uint32_t view = 0; view < 2; ++view) {
        const uint32_t* rows = MapVisGetRows(view, MAP_VIS_LEVEL_CHUNK);
        for (uint32_t r = 0; r < MAP_VIS_CHUNK_ROWS; ++r)
            EXPECT_EQ(rows[r], 0x1FFFFFFu) << r;
    }
}

}  // namespace
