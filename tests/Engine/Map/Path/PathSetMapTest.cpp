// The set's map as a download brings it, its model files in the archive:
// the bloat builds its path maps from the terrain and the barrels' outlines,
// so the ground goes round every barrel and each barrel's top is a plane of
// its own; routes round a barrel agree with Detour's on the same trapezoids.
#include <gtest/gtest.h>

#include <DetourCommon.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathLocate.h"
#include "Engine/Map/Props/Props.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/MapSetMap.h"
#include "support/PathDetourLinked.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kSetMapBase = 0x2030;  // the set's map, whose model files the archive holds

// A barrel's footprint: the model's ground outline as the writer gives it,
// placed as the stored placement puts model points (rotation by the forward
// vector, scale, rounding to whole units), counter-clockwise, in double precision.
struct Footprint {
    std::vector<std::array<double, 2>> corner;
    double                             cx, cy;

    // The distance inside the outline (negative: outside), from its nearest side's line.
    double Depth(double x, double y) const {
        double depth = 1e30;
        for (size_t k = 0; k < corner.size(); ++k) {
            const auto& a = corner[k];
            const auto& b = corner[(k + 1) % corner.size()];
            double      ex = b[0] - a[0], ey = b[1] - a[1], len = std::hypot(ex, ey);
            depth = std::min(depth, (ex * (y - a[1]) - ey * (x - a[0])) / len);
        }
        return depth;
    }
};

Footprint FootprintOf(const IProps::Prop& p) {
    const double a = p.forward.x, b = p.forward.y, s = p.scale;
    Footprint    f{};
    for (const ContentSideRecord& r : ContentModelBarrelPath())
        if (r.polygon == 0 && !(r.flags & CONTENT_SIDE_END))
            f.corner.push_back({std::round((b * r.x + a * r.y) * s + p.position.x),
                                std::round((b * r.y - a * r.x) * s + p.position.y)});
    double area = 0;
    for (size_t k = 0; k < f.corner.size(); ++k) {
        const auto& u = f.corner[k];
        const auto& v = f.corner[(k + 1) % f.corner.size()];
        area += u[0] * v[1] - v[0] * u[1];
    }
    if (area < 0)
        std::reverse(f.corner.begin(), f.corner.end());
    f.cx = p.position.x, f.cy = p.position.y;
    return f;
}

struct PathSetMap : testing::Test {
    void SetUp() override {
        // The map's model files as the set writes them beside a map of this seed.
        const ContentRng mapRng(11);
        for (uint32_t base : ContentFind(kSetMapBase)->depends) {
            const ContentFile* file = base ? ContentFind(base) : nullptr;
            if (!file || !std::string_view(file->name).ends_with(".mdl"))
                continue;
            ContentRng   rng = mapRng.ForFile(base);
            ContentBytes bytes;
            file->write(rng, file->arg, &bytes);
            archive.Write(ContentFileIdOf(base), 0, bytes);
        }
        {
            LogCapture log;
            m_map = MapSetMapLoad();
            std::string lines;
            for (const std::u16string& line : log.lines)
                lines += std::string(line.begin(), line.end()) + "\n";
            ASSERT_TRUE(m_map) << "the set's map did not bloat and load:\n" << lines;
        }
        MapTestSetMap(m_map);
        ASSERT_TRUE(m_map->path && m_map->props);
        for (uint32_t i = 0; i < PropsGetCount(m_map->props); ++i)
            feet.push_back(FootprintOf(*m_map->props->propArray[i]));
    }
    void TearDown() override { MapTestSetMap(nullptr); }

    TempFolder             folder;
    MapArchive             archive{folder / "Kv.dat"};
    CMap*                  m_map = nullptr;
    std::vector<Footprint> feet;
};

// The map file's chunk of that id (container: 5 bytes of tag and type, then
// id, size, bytes), or an empty span.
std::pair<const uint8_t*, uint32_t> ChunkOf(const uint8_t* file, size_t bytes, uint32_t id) {
    for (size_t at = 5; at + 8 <= bytes;) {
        uint32_t cid, size;
        std::memcpy(&cid, file + at, 4);
        std::memcpy(&size, file + at + 4, 4);
        if (size > bytes - at - 8)
            break;
        if (cid == id)
            return {file + at + 8, size};
        at += 8 + size;
    }
    return {nullptr, 0};
}

// What a bloated Path chunk says of itself, read field by field: zlib's CRC-32
// of the maps record's payload XOR that of the obstacles record's, and record
// 14's expected value and mismatch byte.
struct BloatedPathSums {
    uint32_t crcs = 0, records = 0, expected = 0;
    int      mismatch = -1;

    BloatedPathSums(const uint8_t* p, uint32_t bytes) {
        for (uint32_t at = 12; at + 5 <= bytes;) {
            const uint8_t tag = p[at];
            uint32_t      size;
            std::memcpy(&size, p + at + 1, 4);
            at += 5;
            if (size > bytes - at)
                return;
            if (tag == 8 || tag == 13) {
                crcs ^= uint32_t(crc32(0, p + at, size));
                ++records;
            } else if (tag == 14 && size == 5) {
                std::memcpy(&expected, p + at, 4);
                mismatch = p[at + 4];
            }
            at += size;
        }
    }
};

PathPoint Ground(double x, double y) {
    return {{float(x), float(y)}, 0, nullptr};
}

}  // namespace

TEST_F(PathSetMap, GroundAndBarrelTopsAreBuilt) {
    const PathStaticData& d = *m_map->path->staticData;
    ASSERT_EQ(PropsGetCount(m_map->props), 3u);
    // The ground, then each barrel's top, owned by its barrel.
    ASSERT_EQ(d.map.Count(), 4u);
    EXPECT_GT(d.map[0].trapezoidCount, 100u);
    for (uint32_t plane = 1; plane < 4; ++plane) {
        uint32_t prop = 99, layer = 99;
        PathGetProp(m_map->path, plane, &prop, &layer);
        EXPECT_EQ(prop, plane - 1);
        EXPECT_GT(d.map[plane].trapezoidCount, 0u) << plane;
        const Footprint& f = feet[plane - 1];
        EXPECT_TRUE(MapIsPointOnPath({{float(f.cx), float(f.cy)}, plane, nullptr})) << plane;
        EXPECT_FALSE(FindTrapezoid(m_map->path, Ground(f.cx, f.cy))) << plane;
    }
    // The way up is a portal pair between the ground and the top.
    uint32_t pairs = 0;
    for (uint32_t i = 0; i < d.map[0].portalCount; ++i) {
        const PathPortal& p = d.map[0].portals[i];
        pairs += p.otherMap >= 1 && p.otherMap <= 3 && p.pair && p.pair->map == p.otherMap;
    }
    EXPECT_EQ(pairs, 3u);
}

TEST_F(PathSetMap, NoPointInsideABarrelIsOnTheGround) {
    std::mt19937                           rng(89);
    std::uniform_real_distribution<double> unit(0, 1);
    uint32_t                               inside = 0, onGround = 0, snappedInside = 0;
    uint32_t                               ring = 0, ringOnPath = 0;
    while (inside < 100000) {
        const Footprint& f = feet[inside % feet.size()];
        double           x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        for (const auto& c : f.corner)
            x0 = std::min(x0, c[0]), y0 = std::min(y0, c[1]), x1 = std::max(x1, c[0]), y1 = std::max(y1, c[1]);
        // Points of the box grown by 40 units: those inside the outline, and
        // those 4 to 40 units outside it as the control.
        const float  x = float(x0 - 40 + (x1 - x0 + 80) * unit(rng)), y = float(y0 - 40 + (y1 - y0 + 80) * unit(rng));
        const double depth = f.Depth(x, y);
        if (depth > 0) {
            ++inside;
            // No trapezoid of the ground holds it; the map's question snaps
            // it onto the ground round the barrel (within 50 units), never inside.
            onGround += FindTrapezoid(m_map->path, Ground(x, y)) != nullptr;
            PathPoint snapped;
            if (LocatePathPoint(m_map->path, Ground(x, y), &snapped))
                snappedInside += f.Depth(snapped.position.x, snapped.position.y) > 1e-3;
        } else if (depth < -4) {
            ++ring;
            ringOnPath += FindTrapezoid(m_map->path, Ground(x, y)) != nullptr;
            EXPECT_TRUE(MapIsPointOnPath(Ground(x, y)));
        }
    }
    EXPECT_EQ(onGround, 0u) << "of " << inside << " points inside a barrel";
    EXPECT_EQ(snappedInside, 0u);
    // Round the barrels the ground is open.
    EXPECT_GT(double(ringOnPath) / ring, 0.99) << ringOnPath << " of " << ring;
}

TEST_F(PathSetMap, RoutesPastABarrelGoRoundItAsDetoursDo) {
    PathState* path = m_map->path;
    // Detour over the ground's trapezoids alone.
    PathDetourLinked dt;
    ASSERT_TRUE(PathDetourBuildLinked(path, 0, &dt));
    constexpr uint32_t     MAX_POINTS = 512;
    std::vector<PathPoint> ours(MAX_POINTS);
    std::vector<dtPolyRef> polys(65536);
    std::vector<float>     straight(3 * MAX_POINTS);
    uint32_t               routes = 0;
    double                 lo = 1e9, hi = 0;
    for (const Footprint& f : feet) {
        // From south-west to north-east and from west to east, the straight
        // line through the barrel's middle.
        for (const auto& d : std::vector<std::array<double, 2>>{{-1, -1}, {-1, 0}, {0, -1}, {1, -1}}) {
            const double len = std::hypot(d[0], d[1]), r = 160;
            const Vec2   a = {float(f.cx + d[0] / len * r), float(f.cy + d[1] / len * r)};
            const Vec2   b = {float(f.cx - d[0] / len * r), float(f.cy - d[1] / len * r)};
            ASSERT_TRUE(MapIsPointOnPath(Ground(a.x, a.y)) && MapIsPointOnPath(Ground(b.x, b.y)));
            uint32_t count = 0;
            MapFindPathTo(Ground(a.x, a.y), Ground(b.x, b.y), 1e9f, MAX_POINTS, &count, ours.data());
            ASSERT_GT(count, 1u) << "a straight walk would cross the barrel";
            ASSERT_LT(count, MAX_POINTS);
            EXPECT_EQ(ours[count - 1].position.x, b.x);
            EXPECT_EQ(ours[count - 1].position.y, b.y);
            // No leg enters the barrel (sampled every half unit).
            double length = 0;
            Vec2   at     = a;
            for (uint32_t k = 0; k < count; ++k) {
                const Vec2   to  = ours[k].position;
                const double leg = std::hypot(double(to.x) - at.x, double(to.y) - at.y);
                for (double t = 0; t <= leg; t += 0.5) {
                    const double u = leg > 0 ? t / leg : 0;
                    ASSERT_LE(f.Depth(at.x + u * (to.x - at.x), at.y + u * (to.y - at.y)), 1e-3) << "leg " << k;
                }
                EXPECT_EQ(ours[k].plane, 0u) << "a walk past the barrel stays on the ground";
                length += leg;
                at = to;
            }
            // Detour's route between the same points on the same polygons.
            PathPoint      located;
            PathTrapezoid* t0 = FindTrapezoid(path, {a, 0, nullptr});
            PathTrapezoid* tg = LocatePathPoint(path, {b, 0, nullptr}, &located);
            ASSERT_TRUE(t0 && tg);
            float     sa[3] = {a.x, 0, a.y}, sb[3] = {b.x, 0, b.y};
            dtPolyRef ra = dt.Polys({t0}, a, a)[0], rb = dt.Polys({tg}, b, b)[0];
            int       n  = 0;
            dtStatus  st = dt.query->findPath(ra, rb, sa, sb, &dt.filter, polys.data(), &n, 65536);
            ASSERT_TRUE(dtStatusSucceed(st) && !(st & DT_PARTIAL_RESULT) && n && polys[n - 1] == rb);
            int ns = 0;
            ASSERT_TRUE(dtStatusSucceed(dt.query->findStraightPath(sa, sb, polys.data(), n, straight.data(), nullptr,
                                                                   nullptr, &ns, MAX_POINTS)));
            double theirs = 0;
            for (int k = 1; k < ns; ++k)
                theirs += std::hypot(double(straight[3 * k]) - straight[3 * k - 3],
                                     double(straight[3 * k + 2]) - straight[3 * k - 1]);
            EXPECT_NEAR(length / theirs, 1.0, 0.05) << "ours " << length << ", Detour's " << theirs;
            lo = std::min(lo, length / theirs), hi = std::max(hi, length / theirs);
            // Going round costs more than the straight line through it.
            EXPECT_GT(length, 2 * r + 1);
            ++routes;
        }
    }
    EXPECT_EQ(routes, 12u);
    std::printf("[ path ] %u routes past the barrels, length ours/Detour's from %.4f to %.4f\n", routes, lo, hi);
}


// The path chunk carries the checksum that the client's build of this very
// file gives: zlib's sums of the bloated maps and obstacles records equal the
// value the stripped chunk carries, and the loaded path and the map are in
// sync. The same file with its value one bit off bloats and loads, out of sync.
TEST_F(PathSetMap, ThePathChunksChecksumIsTheOneItsBuildGives) {
    EXPECT_TRUE(PathIsInSync(m_map->path));
    EXPECT_TRUE(MapPathIsInSync());
    ContentBytes file = MapSetMapStripped();
    // The stripped chunk: 9 bytes of header, tag 7 with its points, tag 14.
    auto [strip, stripBytes] = ChunkOf(file.data(), file.size(), MapChunkId(MAP_ELEMENT_PATH, MAP_CHUNK_DATA,
                                                                             MAP_STAGE_STRIP));
    ASSERT_TRUE(strip && stripBytes > 12 && strip[9] == 7);
    uint16_t points;
    std::memcpy(&points, strip + 10, 2);
    const uint32_t at14 = 12 + 8u * points;
    ASSERT_TRUE(at14 + 6 <= stripBytes && strip[at14] == 14);
    uint32_t carried;
    std::memcpy(&carried, strip + at14 + 1, 4);
    EXPECT_NE(carried, 0u);

    for (const uint32_t flip : {0u, 1u}) {
        SCOPED_TRACE(flip ? "one bit off" : "as written");
        uint8_t* value = file.data() + (strip - file.data()) + at14 + 1;
        value[0] ^= uint8_t(flip);
        MsProgress      progress;
        TArray<uint8_t> bloated;
        ASSERT_TRUE(MapDataBloat(u"set.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                                 &progress, &bloated, nullptr, nullptr));
        auto [path, pathBytes] =
            ChunkOf(bloated.Ptr(), bloated.Count(), MapChunkId(MAP_ELEMENT_PATH, MAP_CHUNK_DATA, MAP_STAGE_BLOAT));
        ASSERT_TRUE(path);
        const BloatedPathSums sums(path, pathBytes);
        EXPECT_EQ(sums.records, 2u);
        EXPECT_EQ(sums.expected, carried ^ flip);
        EXPECT_EQ(sums.crcs, carried);
        EXPECT_EQ(sums.mismatch, int(flip));
        CMap* loaded = MapDataLoad(MAP_TYPE_CLIENT, u"set.map", bloated.Count(), bloated.Ptr(), &progress);
        ASSERT_TRUE(loaded && loaded->path);
        EXPECT_EQ(PathIsInSync(loaded->path), !flip);
        // The map's answer, which the mission client logs, is its path's.
        PathState* own = MapTestLendPath(loaded->path);
        EXPECT_EQ(MapPathIsInSync(), !flip);
        MapTestLendPath(own);
        MapDataDestroy(loaded);
    }
}
