/*
 * Tests the build of path planes from wall segments, stage by stage: the segment tree that splits
 * walls where they meet, the trapezoidation of a plane, the collecting of outlines into segments,
 * portals and starts, and the writing of the maps record. Plane stops after the trapezoidation,
 * while Built writes a whole chunk round the record and imports it again, so its tests see what a
 * loader would see. Expected areas are worked out by hand. The last test builds random fields with
 * holes and compares both the trapezoids and the point location with brute force.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathLocate.h"
#include "support/LogCapture.h"

namespace {

constexpr MapStage BUILD_BLOAT = MAP_STAGE_BLOAT;

// A segment between two points, its start the upper end.
PathSegment Seg(double ax, double ay, double bx, double by, uint16_t map = 0,
                int16_t portal = -1) {
    // On a horizontal segment the end with the larger x counts as the upper one. Seg(0, 0, 100, 0)
    // therefore starts at (100, 0) with a run of -100 and a rise of 0; the rise is never positive.
    if (by > ay || (by == ay && bx > ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, map, portal};
}

// The walls of a closed polygon.
void Polygon(std::vector<PathSegment>* out, std::initializer_list<std::pair<double, double>> pts,
             uint16_t map = 0) {
    std::vector<std::pair<double, double>> p(pts);
    for (size_t i = 0; i < p.size(); ++i) {
        // The modulo joins the last point back to the first, so callers list each corner once.
        // Segments are added to what out already holds, which lets several polygons share one
        // list.
        auto a = p[i], b = p[(i + 1) % p.size()];
        out->push_back(Seg(a.first, a.second, b.first, b.second, map));
    }
}

// A Bloated chunk around record 8 as the build writes it, imported.
struct Built {
    LogCapture log;
    bool       ok   = false;
    PathState* path = nullptr;
    // Builds, writes and imports in one go. Records must come in this order with their sizes
    // right, and a failed build returns early with ok false and path null, so tests check ok
    // before they touch a plane. The log capture is a member ahead of the work, which lets it
    // catch the lines of the build and keep them for the test.
    explicit Built(const PathBuildLists& lists, GridRect rect = {-5000, -5000, 5000, 5000}) {
        TArray<uint8_t> buf;
        MsChunkWriteU32(&buf, PATH_MAGIC);
        MsChunkWriteU32(&buf, PATH_VERSION);
        MsChunkWriteU32(&buf, 1);
        // A start point record that holds only its two-byte count, which is 0; the starts in lists
        // steer the build and are not written.
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_START_POINTS, 2, nullptr, &buf);
        MsChunkWriteU16(&buf, 0);
        uint32_t pos;
        // The size is not known yet, so 0 is written and pos remembers the place; MsChunkPatchSize
        // fills it in once the record's content has been added.
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_MAPS, 0, &pos, &buf);
        // The number of planes to build is the number of entries in props, the ground being one of
        // them.
        ok = PathMapsBuild(BUILD_BLOAT, uint32_t(lists.props.size()), lists, nullptr, &buf);
        if (!ok)
            return;
        MsChunkPatchSize(BUILD_BLOAT, pos, &buf);
        // Two bytes for the count and two for each plane's prop.
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_PROPS, 2 + 2 * lists.props.size(), nullptr, &buf);
        MsChunkWriteU16(&buf, uint32_t(lists.props.size()));
        for (uint16_t p : lists.props)
            MsChunkWriteU16(&buf, p);
        PathObstacleGrid grid;
        // No obstacles are placed, but the record is still written, since the chunk is laid out as
        // a complete one.
        PathObstacleBuild(rect, nullptr, 0, &grid);
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_OBSTACLES, 0, &pos, &buf);
        PathObstacleWrite(grid, &buf);
        MsChunkPatchSize(BUILD_BLOAT, pos, &buf);
        // Five bytes: a checksum of 0 and a mismatch byte of 0.
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_CHECKSUM, 5, nullptr, &buf);
        MsChunkWriteU32(&buf, 0);
        buf.Add(0);
        MsChunkWriteTag(BUILD_BLOAT, PATH_REC_END, 0, nullptr, &buf);
        // A bad chunk shows as a null path while ok stays true, which is why some tests assert
        // both.
        path = PathImport(rect, buf.Ptr(), buf.Count(), nullptr);
    }
    ~Built() { PathDestroy(path); }
    // Joins the captured lines without a separator and keeps the low byte of each character,
    // enough for failure messages in plain ASCII.
    std::string Log() const {
        std::string all;
        for (const std::u16string& line : log.lines)
            for (char16_t c : line)
                all += char(c);
        return all;
    }
    // Needs a path that was imported; on a failed build path is null and this must not be called.
    const PathMap& Plane(uint32_t i) const { return path->staticData->map[i]; }
};

// One plane trapezoidated, not written.
struct Plane {
    // Gives access to the vertices and splits before they become a record. The constructor's
    // vectors are read only during the call, and the result to check is ok.
    PathPlaneBuild  build;
    PathExtentTable extents;
    bool            ok;
    Plane(const std::vector<PathSegment>& segs, std::vector<PathBuildStart> starts,
          std::vector<PathPortalDef> portals = {}, uint16_t map = 0) {
        ok = PathMapTrapezoidate(map, segs.data(), uint32_t(segs.size()), portals.data(),
                                 uint32_t(portals.size()), starts.data(), uint32_t(starts.size()),
                                 nullptr, &extents, &build);
    }
};

// Half the sum of the top and bottom widths times the height. A triangle is covered too, with one
// width of 0.
double Area(const PathTrapezoid& t) {
    return 0.5 * ((t.xTopRight - t.xTopLeft) + (t.xBottomRight - t.xBottomLeft)) *
           (t.yTop - t.yBottom);
}

// ---------------------------------------------------------------- segment tree

struct BspCase {
    // The segments in before are inserted first, in order; then the splits and the clipped segment
    // of inserted are compared with the expected ones.
    const char*               name;
    std::vector<PathSegment>  before;
    PathSegment               inserted;
    std::vector<PathBspSplit> splits;
    double                    clipped[4];  // x0, y0, x1, y1 when splits are output
};

TEST(PathBsp, SplitsTable) {
    // A split's t runs from 0 at the upper end of the inserted segment to 1 at its lower end. The
    // second number is 1 where a new vertex is needed and 0 where an accepted segment already ends
    // there. In the fifth case the accepted wall covers y 5 to -5, which is t 0.5 to 1.5 of the
    // new one, so only y 10 to 5 remains and its lower end reuses a vertex.
    const BspCase cases[] = {
        {"crossing middles", {Seg(0, 10, 10, 0)}, Seg(10, 10, 0, 0),
         {{0, 1}, {0.5, 1}, {1, 1}}, {10, 10, 0, 0}},
        {"starts at an accepted end", {Seg(0, 10, 0, 0)}, Seg(0, 0, 10, -10),
         {{0, 0}, {1, 1}}, {0, 0, 10, -10}},
        {"ends on an accepted middle", {Seg(0, 10, 0, -10)}, Seg(10, 10, 0, 0),
         {{0, 1}, {1, 1}}, {10, 10, 0, 0}},
        {"lies on a longer collinear one", {Seg(0, 10, 0, 0)}, Seg(0, 8, 0, 2), {}, {}},
        {"covered from 0.5 to 1.5", {Seg(0, 5, 0, -5)}, Seg(0, 10, 0, 0),
         {{0, 1}, {0.5, 0}}, {0, 10, 0, 5}},
        {"a crossing and a touching end at one t", {Seg(0, 10, 10, 0), Seg(5, 5, 5, 0)},
         Seg(10, 10, 0, 0), {{0, 1}, {0.5, 0}, {1, 1}}, {10, 10, 0, 0}},
        {"parallel apart", {Seg(0, 10, 0, 0)}, Seg(5, 10, 5, 0), {{0, 1}, {1, 1}},
         {5, 10, 5, 0}},
    };
    for (const BspCase& c : cases) {
        PathBsp* tree = PathBspCreate();
        TArray<PathBspSplit> splits;
        PathSegment          clipped;
        for (const PathSegment& s : c.before) {
            splits.SetCount(0);
            PathBspInsert(tree, s, &clipped, &splits);
        }
        // The list is emptied before each insert, so the count checked next belongs to the last
        // segment alone.
        splits.SetCount(0);
        PathBspInsert(tree, c.inserted, &clipped, &splits);
        ASSERT_EQ(splits.Count(), c.splits.size()) << c.name;
        for (uint32_t i = 0; i < splits.Count(); ++i) {
            EXPECT_EQ(splits[i].t, c.splits[i].t) << c.name << " " << i;
            EXPECT_EQ(splits[i].needsVertex, c.splits[i].needsVertex) << c.name << " " << i;
        }
        // A segment that is wholly covered yields no splits, and then clipped has no meaning and
        // is not compared.
        if (!c.splits.empty()) {
            EXPECT_EQ(clipped.x0, c.clipped[0]) << c.name;
            EXPECT_EQ(clipped.y0, c.clipped[1]) << c.name;
            EXPECT_EQ(clipped.x1, c.clipped[2]) << c.name;
            EXPECT_EQ(clipped.y1, c.clipped[3]) << c.name;
        }
        PathBspDestroy(tree);
    }
}

TEST(PathBsp, CoveredSegmentIsNotStored) {
    // Stored, a segment inside an accepted one would cut a later crossing twice.
    PathBsp*             tree = PathBspCreate();
    TArray<PathBspSplit> splits;
    PathSegment          clipped;
    PathBspInsert(tree, Seg(0, 10, 0, 0), &clipped, &splits);
    splits.SetCount(0);
    PathBspInsert(tree, Seg(0, 8, 0, 2), &clipped, &splits);
    EXPECT_EQ(splits.Count(), 0u);
    splits.SetCount(0);
    // The new segment runs from (5, 5) to (-5, 5) and crosses x = 0 at t = 0.5: two ends and one
    // crossing make three splits. A fourth would mean that the covered segment had been stored.
    PathBspInsert(tree, Seg(-5, 5, 5, 5), &clipped, &splits);
    ASSERT_EQ(splits.Count(), 3u);
    EXPECT_EQ(splits[1].t, 0.5);
    EXPECT_EQ(splits[1].needsVertex, 1u);
    PathBspDestroy(tree);
}

TEST(PathBsp, DeepTreeWalksWithoutRecursion) {
    // Thousands of parallel segments, each on the far side of the last.
    PathBsp*             tree = PathBspCreate();
    TArray<PathBspSplit> splits;
    PathSegment          clipped;
    // Parallel segments never cut each other, so each insert reports just its own two ends while
    // the tree grows by one level.
    for (int i = 0; i < 4000; ++i) {
        splits.SetCount(0);
        PathBspInsert(tree, Seg(i, 10, i, 0), &clipped, &splits);
        ASSERT_EQ(splits.Count(), 2u);
    }
    splits.SetCount(0);
    // Runs from x = 4000.5 to -0.5 and so crosses all the lines at x = 0 to 3999: 4000 crossings
    // and two ends give 4002.
    PathBspInsert(tree, Seg(4000.5, 5, -0.5, 5), &clipped, &splits);
    EXPECT_EQ(splits.Count(), 4002u);
    PathBspDestroy(tree);
}

// ---------------------------------------------------------------- trapezoidation

TEST(PathTrapezoidate, ClosedPolygonKeepsItsInside) {
    std::vector<PathSegment> segs;
    Polygon(&segs, {{0, 0}, {100, 0}, {130, 80}, {60, 150}, {-20, 90}});
    // The same walls are built with and without a start point; only regions that a start reaches
    // are kept.
    for (bool inside : {true, false}) {
        PathBuildLists lists;
        lists.segments = segs;
        if (inside)
            lists.starts = {{50, 50, 0}};
        Built built(lists);
        ASSERT_TRUE(built.ok) << built.Log();
        ASSERT_NE(built.path, nullptr);
        const PathMap& plane = built.Plane(0);
        if (!inside) {
            // Nothing reached: an empty plane, which locates nothing.
            EXPECT_EQ(plane.trapezoidCount, 0u);
            EXPECT_EQ(plane.root, nullptr);
            EXPECT_EQ(FindTrapezoid(built.path, {{50, 50}, 0, nullptr}), nullptr);
            continue;
        }
        double area = 0;
        for (uint32_t i = 0; i < plane.trapezoidCount; ++i)
            area += Area(plane.trapezoids[i]);
        // The shoelace area of the pentagon.
        EXPECT_NEAR(area, 15550, 0.5);
        EXPECT_NE(FindTrapezoid(built.path, {{50, 50}, 0, nullptr}), nullptr);
        EXPECT_EQ(FindTrapezoid(built.path, {{200, 50}, 0, nullptr}), nullptr);
    }
}

TEST(PathTrapezoidate, OpenPolylineFailsOnInfiniteBounds) {
    std::vector<PathSegment> segs;
    segs.push_back(Seg(0, 0, 100, 0));
    segs.push_back(Seg(100, 0, 100, 100));
    segs.push_back(Seg(100, 100, 0, 100));
    PathBuildLists lists;
    lists.segments = segs;
    // The west side is missing, so the region round this start has no bound on the left, and the
    // build must refuse it.
    lists.starts   = {{50, 50, 0}};
    Built built(lists);
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.log.Has(u"Failure: Infinite trapezoid bounds"));
    EXPECT_TRUE(built.log.Has(u"Failed to build path map for map index 0"));
}

TEST(PathTrapezoidate, TangledWallsFailThePlaneWithALine) {
    // Three walls collinear but for rounding, 0.05 units from horizontal over
    // thousands: the threading meets a trapezoid with nothing above it.
    PathBuildLists lists;
    lists.segments = {
        Seg(-3727.281494140625, 37.476027099609354, -11392.192626953125, 37.426787841796781),
        Seg(-7080.6801147460938, 37.454484924316354, -20494.274597167969, 37.368316223144348),
        Seg(-7919.0297698974609, 37.449099380493102, -17979.225631713867, 37.384472854614096),
    };
    Built built(lists);
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.log.Has(u"Failure: inconsistent trapezoid links (trapezoid->above[0])"))
        << built.Log();
    EXPECT_TRUE(built.log.Has(u"Failed to build path map for map index 0"));
}

TEST(PathTrapezoidate, CrossingSegmentsMeetAtAVertex) {
    // The later segment is cut at the crossing; the earlier one stays whole.
    std::vector<PathSegment> segs = {Seg(0, 10, 10, 0), Seg(10, 10, 0, 0)};
    // Without starts no region is kept, but the vertices are still there: the four ends and the
    // crossing at (5, 5) make five.
    Plane                    p(segs, {});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.build.vertices.size(), 5u);
    EXPECT_GE(PathVertexFind(p.build, 5, 5), 0);
    // Two crossing squares: the union is one region of the right area.
    std::vector<PathSegment> squares;
    Polygon(&squares, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    Polygon(&squares, {{50, 50}, {150, 50}, {150, 150}, {50, 150}});
    PathBuildLists lists;
    lists.segments = squares;
    // The crossing walls divide the union into three regions, and each needs a start of its own.
    // The area is 2 * 10000 less the shared 50 x 50 square, 17500.
    lists.starts   = {{10, 10, 0}, {140, 140, 0}, {75, 75, 0}};
    Built built(lists);
    ASSERT_TRUE(built.ok) << built.Log();
    double area = 0;
    for (uint32_t i = 0; i < built.Plane(0).trapezoidCount; ++i)
        area += Area(built.Plane(0).trapezoids[i]);
    EXPECT_NEAR(area, 17500, 0.5);
}

TEST(PathTrapezoidate, CollinearOverlapsAddOnlyWhatIsNew) {
    // A room whose floor line is drawn again, longer or shorter: the stretch
    // already in the plane is not threaded twice, and the room stays whole.
    struct Case {
        std::vector<PathSegment> extra;
        double                   area;
    };
    // Where a wall from the north-east corner to (0, -28.25) meets the floor.
    const double cut = 100 - 10000 / 128.25;
    const Case   cases[] = {
        {{Seg(-20, 0, 100, 0)}, 10000},  // shares the floor's east end
        {{Seg(0, 0, 130, 0)}, 10000},    // shares its west end
        {{Seg(-20, 0, 130, 0)}, 10000},  // covers it with room to spare
        {{Seg(30, 0, 60, 0)}, 10000},    // lies on it
        // The floor cut by the wall, then drawn again from the east end of
        // the first half: the cut falls inside the covered stretch.
        {{Seg(100, 100, 0, -28.25), Seg(50, 0, 0, 0), Seg(112.5, 0, 0, 0)},
         10000 - 0.5 * (100 - cut) * 100},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        PathBuildLists lists;
        // The room goes in first, so the extra segments are the ones that get clipped against its
        // floor.
        Polygon(&lists.segments, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        for (const PathSegment& s : cases[c].extra)
            lists.segments.push_back(s);
        lists.starts = {{20, 50, 0}};
        Built built(lists);
        ASSERT_TRUE(built.ok) << c << built.Log();
        double area = 0;
        for (uint32_t i = 0; i < built.Plane(0).trapezoidCount; ++i)
            area += Area(built.Plane(0).trapezoids[i]);
        EXPECT_NEAR(area, cases[c].area, 0.5) << c;
    }
}

TEST(PathTrapezoidate, VerticesQuantiseToOneHundredth) {
    struct Case {
        double v, q;
    };
    // Digits past the second are cut off towards zero, not rounded: 10.009 becomes 10.00, and
    // -3.456 becomes -3.45 rather than -3.46.
    for (Case c : {Case{10.004, 10.0}, Case{10.009, 10.0}, Case{-3.456, -3.45},
                   Case{0.004, 0.0}, Case{12.34, 12.34}})
        EXPECT_NEAR(PathQuantise(c.v), c.q, 1e-9) << c.v;
    // Ends 0.004 apart at one y are one vertex when they truncate alike.
    std::vector<PathSegment> segs = {Seg(0, 10, 10.001, 5), Seg(10.005, 5, 20, 0)};
    Plane                    p(segs, {});
    EXPECT_EQ(p.build.vertices.size(), 3u);
}

TEST(PathTrapezoidate, OneWayPortalInsideOnePlane) {
    std::vector<PathSegment> segs;
    segs.push_back(Seg(0, 0, 100, 0));
    segs.push_back(Seg(100, 0, 100, 100));
    segs.push_back(Seg(100, 100, 0, 100));
    segs.push_back(Seg(0, 100, 0, 0));
    // The portal line divides the room at x = 50; the last two arguments give it plane 0 and
    // portal 0.
    segs.push_back(Seg(50, 100, 50, 0, 0, 0));
    for (uint8_t sideFlags : {uint8_t(1), uint8_t(2), uint8_t(0)}) {
        PathBuildLists lists;
        lists.segments = segs;
        // Both plane numbers are 0, so the portal leads from the plane to itself. It is then
        // written as two portals, one for each side of the line, which is why two are expected
        // from one definition.
        lists.portals  = {{0, 0, 9, sideFlags}};
        lists.starts   = {{25, 50, 0}, {75, 50, 0}};
        Built built(lists);
        ASSERT_TRUE(built.ok) << built.Log();
        const PathMap& plane = built.Plane(0);
        ASSERT_EQ(plane.portalCount, 2u) << int(sideFlags);
        const PathPortal& first = plane.portals[0];
        const PathPortal& copy  = plane.portals[1];
        // Side flag 1 closes the copy, flag 2 closes the first, and 0 leaves both open; closed
        // shows as the value 4 in the portal's flags.
        EXPECT_EQ(copy.flags & PATH_PORTAL_FLAG_CLOSED, sideFlags == 1 ? 4 : 0);
        EXPECT_EQ(first.flags & PATH_PORTAL_FLAG_CLOSED, sideFlags == 2 ? 4 : 0);
        // The first keeps the trapezoids west of the line, the copy those east.
        ASSERT_GE(first.trapezoidCount, 1u);
        ASSERT_GE(copy.trapezoidCount, 1u);
        // West trapezoids end at the line on their right and name portal 0 there; east ones begin
        // at it on their left and name portal 1.
        EXPECT_EQ(first.trapezoidList[0]->xTopRight, 50);
        EXPECT_EQ(first.trapezoidList[0]->portalRight, 0);
        EXPECT_EQ(copy.trapezoidList[0]->xTopLeft, 50);
        EXPECT_EQ(copy.trapezoidList[0]->portalLeft, 1);
    }
}

TEST(PathTrapezoidate, PortalsThatCannotBeWrittenFailTheBuild) {
    // A portal to another plane with ground on both sides.
    {
        std::vector<PathSegment> segs;
        Polygon(&segs, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        segs.push_back(Seg(50, 100, 50, 0, 0, 0));
        PathBuildLists lists;
        lists.segments = segs;
        // Here the target is plane 1, so the portal may have ground on one side only, yet the
        // starts reach both halves.
        lists.portals  = {{0, 1, 9, 0}};
        lists.starts   = {{25, 50, 0}, {75, 50, 0}};
        Built built(lists);
        EXPECT_FALSE(built.ok);
        EXPECT_TRUE(built.log.Has(u"Failure: Dual-sided portal singleton at (50.000000, 100.000000)"))
            << built.Log();
    }
    // A portal along a zig-zag wall: 1,300 trapezoids on its one side.
    {
        PathBuildLists lists;
        lists.segments.push_back(Seg(0, 2000, 0, 0, 0, 0));
        lists.segments.push_back(Seg(0, 0, 10, 0));
        lists.segments.push_back(Seg(0, 2000, 10, 2000));
        for (int i = 0; i < 1300; ++i) {
            double y0 = 2000.0 * i / 1300, y1 = 2000.0 * (i + 1) / 1300;
            // Even pieces go from x = 10 to 20 and odd ones back, so the first begins at (10, 0),
            // the last ends at (10, 2000), and the outline closes. Each corner lies at a new
            // height and cuts the strip, so the straight portal wall at x = 0 touches 1,300
            // trapezoids, more than the 1,023 the check allows.
            lists.segments.push_back(Seg(i % 2 ? 20 : 10, y0, i % 2 ? 10 : 20, y1));
        }
        lists.portals = {{0, 1, 9, 0}};
        lists.starts  = {{5, 1000, 0}};
        Built built(lists);
        EXPECT_FALSE(built.ok);
        EXPECT_TRUE(built.log.Has(u"def->trapezoidCount < 1024")) << built.Log();
    }
}

TEST(PathTrapezoidate, PropPortalKeepsThePartnersStretch) {
    // The ground's portal covers y 0..100 of the prop's 0..200.
    PathBuildLists lists;
    // The ground is the room from x 0 to 100 and the prop the one from 100 to 200. Their common
    // wall at x = 100 is a portal for the ground only from y 0 to 100, but for the prop over its
    // full height. Each of the two portal segments carries number 0, one in each plane.
    lists.segments.push_back(Seg(0, 0, 100, 0));
    lists.segments.push_back(Seg(100, 200, 100, 100));
    lists.segments.push_back(Seg(100, 100, 100, 0, 0, 0));
    lists.segments.push_back(Seg(100, 200, 0, 200));
    lists.segments.push_back(Seg(0, 200, 0, 0));
    lists.segments.push_back(Seg(100, 0, 200, 0, 1));
    lists.segments.push_back(Seg(200, 0, 200, 200, 1));
    lists.segments.push_back(Seg(200, 200, 100, 200, 1));
    lists.segments.push_back(Seg(100, 200, 100, 0, 1, 0));
    // Each entry names its own plane, the target plane, a pair id and the side flags; the shared
    // id 7 is what ties the two ends together.
    lists.portals = {{0, 1, 7, 0}, {1, 0, 7, 0}};
    lists.starts  = {{50, 50, 0}, {150, 50, 1}};
    lists.props   = {0, 3};
    Built built(lists);
    ASSERT_TRUE(built.ok) << built.Log();
    ASSERT_NE(built.path, nullptr);
    const PathMap& prop = built.Plane(1);
    ASSERT_EQ(prop.portalCount, 1u);
    ASSERT_EQ(prop.portals[0].trapezoidCount, 1u);
    const PathTrapezoid* along = prop.portals[0].trapezoidList[0];
    EXPECT_EQ(along->yTop, 100);
    EXPECT_EQ(along->yBottom, 0);
    EXPECT_EQ(along->portalLeft, 0);
    // The prop is cut at y = 100, where the ground's portal ends, and the part above it must have
    // lost the portal and be plain wall.
    uint32_t withPortal = 0;
    for (uint32_t i = 0; i < prop.trapezoidCount; ++i)
        withPortal += prop.trapezoids[i].portalLeft != PATH_NO_PORTAL;
    EXPECT_EQ(withPortal, 1u);
    // The two ends pair through their pair id.
    EXPECT_EQ(prop.portals[0].pair, &built.Plane(0).portals[0]);
}

// ---------------------------------------------------------------- the writers

TEST(PathMapsCollect, StartPointsQuantiseToFourUnits) {
    struct Case {
        float  v;
        double q;
    };
    // The rows fit rounding to a whole number and then dropping towards zero to a multiple of
    // four: 3.9 becomes 4 and stays 4, 5.5 becomes 6 and then 4, and -9.49 becomes -9 and then -8.
    for (Case c : {Case{5.5f, 4}, Case{-6.5f, -4}, Case{3.9f, 4}, Case{-1.5f, 0},
                   Case{8.0f, 8}, Case{131070.0f, 131068}, Case{-9.49f, -8}})
        EXPECT_EQ(PathQuantiseStart(c.v), c.q) << c.v;
}

// Fills in one outline vertex; the map argument goes into the polygon field, which names the plane
// the vertex belongs to.
PathOutlineVertex V(float x, float y, uint32_t map, uint32_t flags = 0, uint16_t link = 0,
                    uint16_t target = 0) {
    return {x, y, 0, map, flags, link, target};
}

TEST(PathMapsCollect, PolylinesAndPortalSides) {
    // Three vertices ending a polyline, then a fourth and fifth starting one.
    PathOutlineVertex v[] = {V(0, 0, 1), V(10, 0, 1), V(10, 10, 1, PATH_OUTLINE_LAST),
                             V(20, 20, 1), V(30, 20, 1, PATH_OUTLINE_LAST),
                             V(5, 5, 1, PATH_OUTLINE_START)};
    PathBuildLists lists;
    PathCollectOutlines(v, 6, &lists);
    // Three vertices give two segments and two give one. The last flag keeps (10, 10) from being
    // joined to (20, 20), and the start vertex adds a start point but no segment.
    ASSERT_EQ(lists.segments.size(), 3u);
    EXPECT_EQ(lists.segments[1].x0, 10);
    EXPECT_EQ(lists.segments[1].y0, 10);  // the upper end first
    ASSERT_EQ(lists.starts.size(), 1u);
    EXPECT_EQ(lists.starts[0].map, 1);

    struct Case {
        float    y0, y1;
        uint32_t flags;
        uint8_t  sides;
    };
    // The closed side is given relative to the direction of drawing, while a segment always runs
    // from its upper end. A portal drawn downward keeps its side, A as 1 and B as 2; one drawn
    // upward is flipped, so A turns into 2 and B into 1. With both sides closed the flags add up
    // to 3.
    const Case cases[] = {
        {0, 10, PATH_OUTLINE_CLOSED_A, 2},  // drawn upward: flipped
        {10, 0, PATH_OUTLINE_CLOSED_A, 1},
        {0, 10, PATH_OUTLINE_CLOSED_B, 1},
        {10, 0, PATH_OUTLINE_CLOSED_B, 2},
        {10, 0, PATH_OUTLINE_CLOSED_A | PATH_OUTLINE_CLOSED_B, 3},
        {10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The portal flag and the link id belong to the vertex where the segment begins; the
        // second vertex only ends the line.
        PathOutlineVertex p[] = {V(0, c.y0, 2, PATH_OUTLINE_PORTAL | c.flags, 5, 0),
                                 V(0, c.y1, 2, PATH_OUTLINE_LAST)};
        PathBuildLists    l;
        PathCollectOutlines(p, 2, &l);
        ASSERT_EQ(l.portals.size(), 1u);
        EXPECT_EQ(l.portals[0].sideFlags, c.sides) << c.y0 << " " << c.flags;
        EXPECT_EQ(l.portals[0].pairId, 5);
        EXPECT_EQ(l.segments[0].portal, 0);
    }
    // A degenerate segment is dropped, with its portal.
    PathOutlineVertex d[] = {V(3, 3, 1, PATH_OUTLINE_PORTAL), V(3, 3, 1, PATH_OUTLINE_LAST)};
    PathBuildLists    l;
    PathCollectOutlines(d, 2, &l);
    EXPECT_TRUE(l.segments.empty());
    EXPECT_TRUE(l.portals.empty());
}

TEST(PathMapsCollect, CollisionOutlinesBecomeGroundPolylinesWithOneWayPortals) {
    // The third number of a point says whether the edge that begins there is a portal and of which
    // kind; 0 is plain wall. The empty outline between the two has to be skipped without using up
    // a link id.
    const PathCollisionPoint a[] = {{0, 0, 0}, {100, 0, 1}, {100, 100, 3}, {0, 100, 2}};
    const PathCollisionPoint b[] = {{500, 500, 2}, {600, 500, 0}};
    const PathCollisionOutline outlines[] = {{a, 4}, {nullptr, 0}, {b, 2}};
    std::vector<PathOutlineVertex> v;
    std::vector<Vec2>              points;
    PathCollectCollision(outlines, 3, &v, &points);
    ASSERT_EQ(v.size(), 6u);
    struct Expect {
        uint32_t flags;
        uint16_t link;
    };
    // The kinds 1, 2 and 3 give the flags 0x0C, 0x14 and 0x1C. The last point of the first outline
    // is kind 2 and also ends its polyline, so it shows 0x16. Link ids count up from 0x8000 over
    // both outlines.
    const Expect expect[] = {{0, 0},      {0x0C, 0x8000}, {0x1C, 0x8001},
                             {0x16, 0x8002}, {0x14, 0x8003}, {PATH_OUTLINE_LAST, 0}};
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].flags, expect[i].flags) << i;
        EXPECT_EQ(v[i].linkId, expect[i].link) << i;
        EXPECT_EQ(v[i].polygon, 0u);
        EXPECT_EQ(v[i].linkTarget, 0);
    }
    // A pair per portal that has a next point: (100,0)-(100,100),
    // (100,100)-(0,100), (500,500)-(600,500).
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0].x, 100);
    EXPECT_EQ(points[1].y, 100);
    EXPECT_EQ(points[4].x, 500);
    EXPECT_EQ(points[5].x, 600);
    // Built, the portals lie inside the ground: each becomes a pair of one-way
    // definitions.
    PathBuildLists lists;
    PathCollectOutlines(v.data(), uint32_t(v.size()), &lists);
    // The first outline is not closed: four points give three segments, and the second outline
    // adds one. The portal at (0, 100) has no next point, so it uses up link 0x8002 but yields no
    // definition, and three portals remain from four.
    EXPECT_EQ(lists.segments.size(), 4u);
    ASSERT_EQ(lists.portals.size(), 3u);
    EXPECT_EQ(lists.portals[0].pairId, 0x8000);
}

TEST(PathMapsBuild, MissingMapsFailWithTheLongMessage) {
    // Map 1 keeps a square; map 2 only degenerate segments (the last prop),
    // or map 2 keeps one while map 1 lost all of its (a gap).
    for (bool gap : {false, true}) {
        // The first five vertices draw a closed square by repeating the corner (0, 0); the sixth
        // is a start point inside it.
        PathOutlineVertex square[] = {V(0, 0, 0), V(100, 0, 0), V(100, 100, 0), V(0, 100, 0),
                                      V(0, 0, 0, PATH_OUTLINE_LAST),
                                      V(50, 50, 0, PATH_OUTLINE_START)};
        PathBuildLists    lists;
        PathCollectOutlines(square, 6, &lists);
        for (uint32_t map : {1u, 2u}) {
            bool              kept = gap ? map == 2 : map == 1;
            PathOutlineVertex prop[6];
            for (int i = 0; i < 6; ++i) {
                prop[i]         = square[i];
                prop[i].polygon = map;
                // All five outline vertices move to (7, 7), so each segment has no length and is
                // dropped, while the start point at index 5 stays.
                if (!kept && i < 5)
                    prop[i].x = prop[i].y = 7;
            }
            PathCollectOutlines(prop, 6, &lists);
        }
        // Three entries ask for three planes, but segments exist for only two of them.
        lists.props = {0, 4, 5};
        Built built(lists);
        EXPECT_FALSE(built.ok);
        EXPECT_TRUE(built.log.Has(u"pathable props but only")) << gap;
    }
}

TEST(PathMapsBuild, NoSegmentsFails) {
    PathBuildLists lists;
    // A start without any wall: the build has to stop with a message instead of making an empty
    // plane.
    lists.starts = {{0, 0, 0}};
    Built built(lists);
    EXPECT_FALSE(built.ok);
    EXPECT_TRUE(built.log.Has(u"segments->Count()"));
}

// ---------------------------------------------------------------- geometry

// A square field with rectangular and triangular holes; the inside is
// what lies in the square and in no hole.
struct Field {
    std::vector<PathSegment>                      segs;
    std::vector<std::vector<std::pair<double, double>>> holes;
    double                                        size;
    bool Inside(double x, double y) const {
        // Points on the outer border count as outside, which fits the strict test that the
        // trapezoids are compared with.
        if (x <= 0 || y <= 0 || x >= size || y >= size)
            return false;
        for (const auto& h : holes) {
            bool in = false;
            // Counts the edges crossed on the way from the point towards larger x; an odd count
            // means the point is in the hole. j follows one behind i and starts at the last
            // corner, so the closing edge is included.
            for (size_t i = 0, j = h.size() - 1; i < h.size(); j = i++) {
                auto a = h[i], b = h[j];
                // Only edges whose ends lie on different sides of y are used, so the division
                // below never has a zero height.
                if ((a.second > y) != (b.second > y) &&
                    x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first)
                    in = !in;
            }
            if (in)
                return false;
        }
        return true;
    }
};

// Makes up to 25 holes, every third attempt a triangle and the others rectangles. The standard
// distributions may give other numbers under another library, so tests may rely on the field's
// rules but not on particular holes.
Field MakeField(uint32_t seed) {
    std::mt19937 rng(seed);
    Field        f;
    f.size = 4000;
    Polygon(&f.segs, {{0, 0}, {f.size, 0}, {f.size, f.size}, {0, f.size}});
    std::uniform_real_distribution<double> pos(200, 3600), ext(40, 400);
    for (int i = 0; i < 25; ++i) {
        double x = std::round(pos(rng)), y = std::round(pos(rng));
        double w = std::round(ext(rng)), h = std::round(ext(rng));
        std::vector<std::pair<double, double>> hole;
        if (i % 3 == 0)
            hole = {{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}};
        else
            hole = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        // Holes that touch would make the inside test ambiguous at their overlap.
        bool clear = true;
        for (const auto& other : f.holes) {
            // Starts as an inverted box, so the first corner sets all four limits.
            double ox0 = 1e9, ox1 = -1e9, oy0 = 1e9, oy1 = -1e9;
            for (auto p : other) {
                ox0 = std::min(ox0, p.first);
                ox1 = std::max(ox1, p.first);
                oy0 = std::min(oy0, p.second);
                oy1 = std::max(oy1, p.second);
            }
            // Compares bounding boxes with a margin of 10 on each side, so two holes never touch.
            // An attempt that comes too close is skipped, not moved, and the field then has fewer
            // holes.
            if (x < ox1 + 10 && x + w + 10 > ox0 && y < oy1 + 10 && y + h + 10 > oy0)
                clear = false;
        }
        if (!clear)
            continue;
        f.holes.push_back(hole);
        // The hole's edges join the same list as the outer walls; nothing marks them as a hole.
        // They stay empty only because no start point reaches their inside.
        for (size_t k = 0; k < hole.size(); ++k) {
            auto a = hole[k], b = hole[(k + 1) % hole.size()];
            f.segs.push_back(Seg(a.first, a.second, b.first, b.second));
        }
    }
    // The build takes its segments in the flood's shuffled order.
    std::shuffle(f.segs.begin(), f.segs.end(), rng);
    return f;
}

TEST(PathTrapezoidate, PlanesTileTheFieldAndLocateLikeBruteForce) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Field          field = MakeField(seed);
        PathBuildLists lists;
        lists.segments = field.segs;
        // Holes begin at 200 or beyond, so (1, 1) is always in the open part of the field, and the
        // single start reaches all the ground around the holes.
        lists.starts   = {{1, 1, 0}};
        Built built(lists);
        ASSERT_TRUE(built.ok) << seed;
        ASSERT_NE(built.path, nullptr) << seed;
        const PathMap& plane = built.Plane(0);
        std::mt19937   rng(seed * 7);
        // Goes 100 units past the field on each side, so points outside are tested as well.
        std::uniform_real_distribution<float> coord(-100, float(field.size) + 100);
        uint32_t located = 0;
        for (int i = 0; i < 100000; ++i) {
            Vec2 p = {coord(rng), coord(rng)};
            // Brute force: every trapezoid that holds the point.
            const PathTrapezoid* holder = nullptr;
            uint32_t             holders = 0;
            for (uint32_t t = 0; t < plane.trapezoidCount; ++t)
                if (TrapezoidContains(p, plane.trapezoids[t])) {
                    holder = &plane.trapezoids[t];
                    ++holders;
                }
            // Trapezoids meet only along their sides.
            ASSERT_LE(holders, 1u) << seed << " (" << p.x << ", " << p.y << ")";
            bool inside = field.Inside(p.x, p.y);
            // A trapezoid that holds the point must lie on real ground, which would catch one that
            // reaches into a hole or past the border.
            if (holders) {
                ASSERT_TRUE(inside) << seed << " (" << p.x << ", " << p.y << ")";
            }
            PathTrapezoid* found = FindTrapezoid(built.path, {p, 0, nullptr});
            // The search must return the very trapezoid that brute force found, not just some
            // trapezoid.
            if (holder) {
                ASSERT_EQ(found, holder) << seed << " (" << p.x << ", " << p.y << ")";
                ++located;
            } else if (inside) {
                // Inside but in no trapezoid: only on a shared side or edge.
                ASSERT_NE(found, nullptr) << seed << " (" << p.x << ", " << p.y << ")";
            }
        }
        // More than half of the points must have been located, so the loop cannot pass by finding
        // nothing.
        EXPECT_GT(located, 50000u);
    }
}

}  // namespace
