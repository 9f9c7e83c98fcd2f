/*
 * Builds path maps from ContentPathMap descriptions, writes them as chunk bytes and checks what
 * PathImport makes of them. Accepted chunks are compared with the description plane by plane, down
 * to the pointers between portals, trapezoids and nodes. Refused chunks must give a null path, and
 * a malformed one must also log its reason. The last test runs the other direction's first stage,
 * PathBloat on a stripped chunk, and looks at how much output a failed build leaves.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <cstring>

#include "support/LogCapture.h"

#include "Engine/Map/Path/Path.h"
#include "content/Content.h"
#include "content/ContentPath.h"

namespace {

// Owns the imported path for one scope. The bytes may be a temporary that is gone after the
// constructor, so the tests read the path without its source. After a refused import the
// destructor hands PathDestroy a null pointer.
struct Imported {
    PathState* path;
    explicit Imported(const ContentBytes& bytes, GridRect rect = {0, 0, 3000, 2048})
        : path(PathImport(rect, bytes.data(), uint32_t(bytes.size()), nullptr)) {}
    ~Imported() { PathDestroy(path); }
};

ContentBytes Bloated(const ContentPathMap& map) {
    ContentBytes bytes;
    ContentPathWriteBloated(map, &bytes);
    return bytes;
}

// Planes of a few slab rows each, without portals.
ContentPathMap PlainPlanes(uint32_t count) {
    // A fixed seed gives the same planes on each run.
    ContentRng     rng(7);
    ContentPathMap map;
    map.x0 = map.y0 = 0;
    map.x1 = 3000;
    map.y1 = 2048;
    map.planes.resize(count);
    // Each plane covers the map's whole rectangle, so a case differs only in what the test changes
    // afterwards.
    for (ContentPathPlane& plane : map.planes)
        ContentPathSlabPlane(rng, 0, 0, 3000, 2048, 2, 2, &plane);
    ContentPathObstacleGrid({}, &map);
    return map;
}

TEST(PathImport, TakesTheWritersMaps) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    // A non-zero value, so that the check of checksumMismatch below can tell a copied field from a
    // zeroed one.
    map.mismatch = 1;
    MsProgress progress;
    progress.Push(1);
    ContentBytes bytes = Bloated(map);
    PathState*   path  = PathImport({0, 0, 3000, 2048}, bytes.data(), uint32_t(bytes.size()), &progress);
    ASSERT_TRUE(path);
    progress.Pop();
    EXPECT_FLOAT_EQ(progress.Value(), 1.0f);
    const PathStaticData& s = *path->staticData;
    // Asserted, not expected, because the loop indexes map.planes with the imported count.
    ASSERT_EQ(s.map.Count(), map.planes.size());
    EXPECT_EQ(s.checksumMismatch, 1u);
    // Trapezoid numbers and node ids run densely over all planes in import order.
    uint32_t trapezoids = 0, nodes = 0;
    for (uint32_t i = 0; i < s.map.Count(); ++i) {
        const PathMap&          m     = s.map[i];
        const ContentPathPlane& plane = map.planes[i];
        ASSERT_EQ(m.trapezoidCount, plane.trapezoids.size());
        ASSERT_EQ(m.pointCount, 3u);  // read past the doubled size word
        EXPECT_EQ(m.points[2].x, plane.points[2].x);
        for (uint32_t t = 0; t < m.trapezoidCount; ++t) {
            EXPECT_EQ(m.trapezoids[t].index, trapezoids++);
            EXPECT_EQ(m.trapezoids[t].xBottomRight, plane.trapezoids[t].xBottomRight);
        }
        // Ids start at 1 and run through a plane's X nodes, then its Y nodes, then its sinks. A
        // plane with 2 X nodes, 1 Y node and 3 sinks takes 1 to 6, and the next plane starts at 7.
        // Trapezoid indices start at 0 instead.
        for (uint32_t n = 0; n < m.xNodeCount; ++n)
            EXPECT_EQ(m.xNodes[n].id, ++nodes);
        for (uint32_t n = 0; n < m.yNodeCount; ++n)
            EXPECT_EQ(m.yNodes[n].id, ++nodes);
        for (uint32_t n = 0; n < m.sinkNodeCount; ++n)
            EXPECT_EQ(m.sinkNodes[n].id, ++nodes);
        // In this map a plane's search starts at its first Y node, and a plane without Y nodes has
        // no root.
        EXPECT_EQ(m.root, m.yNodeCount ? static_cast<PathQueryNode*>(&m.yNodes[0]) : nullptr);
        EXPECT_EQ(m.vertices.Count(), 0u);
    }
    EXPECT_EQ(s.trapezoidCount, trapezoids);
    // One slot per trapezoid over all planes, which is why the indices must be dense.
    EXPECT_EQ(path->nodeByTrapezoid.Count(), trapezoids);
    EXPECT_EQ(path->mapFlags.Count(), s.map.Count());
    // Each prop plane is joined to the ground by a pair.
    for (uint32_t i = 1; i < s.map.Count(); ++i) {
        // Ground portal i - 1 belongs to plane i: for i = 2 it is portal 1 of plane 0, joined to
        // portal 0 of plane 2.
        const PathPortal& ground = s.map[0].portals[i - 1];
        const PathPortal& prop   = s.map[i].portals[0];
        EXPECT_EQ(ground.pair, &prop);
        EXPECT_EQ(prop.pair, &ground);
        EXPECT_EQ(ground.otherMap, i);
        EXPECT_EQ(prop.map, i);
        EXPECT_EQ(prop.trapezoidList[0], &s.map[i].trapezoids[0]);
    }
    EXPECT_EQ(s.obstacles.obstacles.Count(), map.obstacles.size());
    PathDestroy(path);
}

TEST(PathImport, TheContentSetsChunk) {
    ContentRng   rng(CONTENT_DEFAULT_SEED);
    ContentBytes bytes;
    ContentWritePath(rng, 0, &bytes);
    Imported imported(bytes, {0, 0, 5000, 4096});
    ASSERT_TRUE(imported.path);
    EXPECT_EQ(imported.path->staticData->map.Count(), 4u);
}

TEST(PathImport, PortalPairing) {
    // Planes 0 and 3 hold the two ends of pair 5; plane 0 also names plane 3
    // with pair 6, which no portal of plane 3 carries.
    ContentPathMap map = PlainPlanes(4);
    // Each portal gets one entry in the plane's trapezoid list. Its start is the list's size
    // before the entry is added, so the portal must be pushed first: plane 0's two portals start
    // at 0 and 1.
    auto addPortal     = [&](uint32_t plane, uint16_t other, uint16_t pairId) {
        ContentPathPlane& p = map.planes[plane];
        p.portals.push_back({1, uint16_t(p.portalTrapezoids.size()), other, pairId, 0});
        p.portalTrapezoids.push_back(0);
    };
    addPortal(0, 3, 5);
    addPortal(0, 3, 6);
    addPortal(3, 0, 5);
    Imported imported(Bloated(map));
    ASSERT_TRUE(imported.path);
    const TArray<PathMap>& maps = imported.path->staticData->map;
    EXPECT_EQ(maps[0].portals[0].pair, &maps[3].portals[0]);
    EXPECT_EQ(maps[3].portals[0].pair, &maps[0].portals[0]);
    // A portal without a partner is accepted and keeps a null pair.
    EXPECT_EQ(maps[0].portals[1].pair, nullptr);
}

TEST(PathImport, PropPlanes) {
    // Entry i of props belongs to plane i, and entry 0 is ignored because plane 0 is the ground.
    // The layer counts up while neighbouring planes share a prop and restarts at a change: 7, 7,
    // 9, 7 gives layers 0, 1, 0, 0. Planes past the end of the list get 0 and 0.
    struct Case {
        std::vector<uint16_t>                           props;
        std::vector<std::pair<uint32_t, uint32_t>>      planes;  // propIndex, propLayer of planes 1..
    } cases[] = {
        {{999, 7, 7, 9, 7}, {{7, 0}, {7, 1}, {9, 0}, {7, 0}}},
        {{}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {{3, 8}, {{8, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        ContentPathMap map = PlainPlanes(5);
        map.props          = c.props;
        Imported imported(Bloated(map));
        ASSERT_TRUE(imported.path);
        const PathStaticData& s = *imported.path->staticData;
        EXPECT_EQ(s.map[0].propIndex, 0xFFFFFFFFu);
        EXPECT_EQ(s.map[0].propLayer, 0xFFFFFFFFu);
        std::set<uint32_t> keys;
        for (uint32_t i = 1; i < 5; ++i) {
            EXPECT_EQ(s.map[i].propIndex, c.planes[i - 1].first) << i;
            EXPECT_EQ(s.map[i].propLayer, c.planes[i - 1].second) << i;
            // Planes without an entry in props must not appear in the lookup.
            if (i < c.props.size())
                keys.insert(c.planes[i - 1].first << 16 | c.planes[i - 1].second);
        }
        // Planes 1 and 4 of the first case share the key of prop 7, layer 0, so four planes give
        // three entries.
        EXPECT_EQ(s.props.size(), keys.size());
        for (uint32_t key : keys)
            EXPECT_EQ(s.map[s.props.at(key)].propIndex << 16 | s.map[s.props.at(key)].propLayer, key);
    }
}

TEST(PathImport, EmptyRootKindGivesAnEmptyPlane) {
    ContentPathMap map = PlainPlanes(1);
    map.planes[0].rootType = 0;
    map.planes[0].xNodes.clear();
    map.planes[0].yNodes.clear();
    Imported imported(Bloated(map));
    ASSERT_TRUE(imported.path);
    EXPECT_EQ(imported.path->staticData->map[0].root, nullptr);
}

TEST(PathImport, MalformedChunksFail) {
    // The reason each fault is refused for, in the order of the faults.
    const char* reasons[CONTENT_PATH_FAULTS] = {
        "(fast-save sequence)", "(header)", "(header)", "(plane count)", "(plane count)",
        "(plane count)", "(plane counts beyond the data)", "(", "(path maps record)",
        "(trapezoid neighbour)", "(sink node trapezoid)", "(portal trapezoid)",
        "(portal trapezoid list)", "(portal trapezoid list)", "(trapezoid portal)",
        "(portal plane)", "(trapezoid corners)", "(trapezoid corners)", "(trapezoid corners)",
        "(trapezoid corners)", "(X node reference)", "(Y node reference)",
        "(sink node reference)", "(X node vertex)", "(root kind)", "(portal pair already taken)",
        "(prop count)", "(obstacles)",
    };
    LogCapture log;
    // Faults index the reasons, so a new fault needs its own entry: a missing one would be a null
    // pointer, which strlen cannot take. The lone bracket accepts whichever reason is logged.
    for (uint32_t f = 0; f < CONTENT_PATH_FAULTS; ++f) {
        ContentBytes bytes;
        ContentWritePathMalformed(ContentPathFault(f), &bytes);
        // Cleared just before the import, so that the single line counted below belongs to this
        // fault.
        log.Clear();
        Imported imported(bytes);
        EXPECT_EQ(imported.path, nullptr) << g_contentPathFaultNames[f];
        std::u16string reason(reasons[f], reasons[f] + std::strlen(reasons[f]));
        EXPECT_TRUE(log.lines.size() == 1 && log.Has(reason.c_str())) << g_contentPathFaultNames[f];
    }
}

TEST(PathImport, EveryCutFails) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentBytes bytes = Bloated(map);
    for (size_t size = 0; size < bytes.size(); ++size) {
        // The buffer stays whole and only the stated size shrinks, from 0 to one byte short of the
        // full chunk.
        PathState* path = PathImport({0, 0, 3000, 2048}, bytes.data(), uint32_t(size), nullptr);
        EXPECT_EQ(path, nullptr) << size;
        // Frees a path that was accepted against the expectation, as the loop goes on after a
        // failure.
        PathDestroy(path);
    }
}

TEST(PathBloat, FailsWithoutGround) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentBytes stripped;
    ContentPathWriteStripped(map, &stripped);
    PathBloatInput input;
    input.rect       = {0, 0, 3000, 2048};
    input.stripData  = stripped.data();
    input.stripBytes = uint32_t(stripped.size());
    TArray<uint8_t> out;
    EXPECT_FALSE(PathBloat(input, nullptr, &out));
    // No terrain: no ground segments. The header and start points were
    // written before the build was asked.
    ASSERT_EQ(out.Count(), 12u + 5 + 2 + 8 * map.startPoints.size());
    EXPECT_EQ(out[4], PATH_VERSION);
    // With this byte changed the input is refused before the header is written, so the output
    // stays empty.
    stripped[4] = 11;
    // The failed build above left its partial output in the array.
    out.Clear();
    EXPECT_FALSE(PathBloat(input, nullptr, &out));
    EXPECT_EQ(out.Count(), 0u);
}

}  // namespace
