// The props' outlines: the 2.0-unit merge, headings and rounding, polygon
// ids and owners across props, and a whole bloat over model side data written
// by the content set's writer and served through the model file layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Props/PropsCollision.h"
#include "Engine/Model/ModelFile.h"
#include "content/ContentModelSide.h"
#include "content/ContentProps.h"
#include "support/LogCapture.h"

namespace {

PropCollisionPoint Pt(float x, float y, uint8_t polygon = 1, uint8_t flags = 0, uint8_t link = 0, uint8_t target = 0) {
    return {polygon, flags, link, target, x, y, 0};
}

std::vector<PropOutlineVertex> Emitted(const std::vector<PropCollisionPoint>& points, float a = 0, float b = 1,
                                       Vec3 position = {0, 0, 0}, float scale = 1) {
    PropCollisionBuild build;
    PropsEmitOutlines(&build, points.data(), uint32_t(points.size()), 0, a, b, position, scale);
    std::vector<PropOutlineVertex> out(build.chains.begin(), build.chains.end());
    out.insert(out.end(), build.polygons.begin(), build.polygons.end());
    return out;
}

std::map<std::u16string, std::vector<uint8_t>> s_sideFiles;

bool SideReadPath(const char16_t path[], std::vector<uint8_t>* out) {
    auto it = s_sideFiles.find(path);
    if (it == s_sideFiles.end())
        return false;
    *out = it->second;
    return true;
}
bool SideNoWrite(uint32_t, uint8_t, const void*, uint32_t) { return false; }
bool SideNoRead(uint32_t, uint8_t, std::vector<uint8_t>*) { return false; }
bool SideNoStream(uint32_t, uint8_t) { return false; }
const ModelFileIo SIDE_IO = {SideNoWrite, SideNoRead, SideNoStream, SideReadPath};

} // namespace

TEST(PropsCollisionTest, MergeDropsOnlyPointsNearTheLine) {
    struct Case {
        float    offset;  // of the middle point from the line of its neighbours
        uint8_t  middleFlags;
        uint32_t kept;
    };
    const Case cases[] = {
        {0.0f, 0, 2}, {0.5f, 0, 2}, {1.95f, 0, 2}, {2.05f, 0, 3}, {3.0f, 0, 3}, {-2.05f, 0, 3},
        {0.0f, PROP_POINT_END, 3},   // an ending point is never merged away
    };
    // The distance is normalised by the fast table's reciprocal root, which
    // is a little off: the cases stand clear of the 2.0 edge by that much.
    for (const Case& c : cases) {
        const auto out = Emitted({Pt(0, 0), Pt(64, c.offset, 1, c.middleFlags), Pt(128, 0)});
        EXPECT_EQ(out.size(), c.kept) << c.offset << " " << int(c.middleFlags);
    }
    // A point of another polygon, flags or link breaks the run; 0x01 on P
    // keeps the point after it.
    EXPECT_EQ(Emitted({Pt(0, 0), Pt(50, 0, 2), Pt(100, 0)}).size(), 3u);
    EXPECT_EQ(Emitted({Pt(0, 0), Pt(50, 0, 1, 0, 1), Pt(100, 0)}).size(), 3u);
    EXPECT_EQ(Emitted({Pt(0, 0, 1, PROP_POINT_KEEP_NEXT), Pt(50, 0), Pt(100, 0)}).size(), 3u);
    // A long straight run keeps its ends; the last point is always kept.
    const auto run = Emitted({Pt(0, 0), Pt(10, 0), Pt(20, 0), Pt(30, 0), Pt(40, 0)});
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1].x, 40.0f);
    EXPECT_EQ(Emitted({Pt(0, 0), Pt(10, 0)}).size(), 2u);
}

TEST(PropsCollisionTest, HeadingScaleAndRoundingPlaceThePoints) {
    PropCollisionPoint p = Pt(1, 0);
    p.z = 2;
    // Forward (0, 1) leaves model axes as they are; (1, 0) turns (1, 0) into (0, -1).
    auto out = Emitted({p}, 0, 1, {100, 200, 5}, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 110.0f);
    EXPECT_EQ(out[0].y, 200.0f);
    EXPECT_EQ(out[0].z, 25.0f);
    out = Emitted({p}, 1, 0, {100, 200, 5}, 10);
    EXPECT_EQ(out[0].x, 100.0f);
    EXPECT_EQ(out[0].y, 190.0f);
    // Halves round away from zero on both sides.
    out = Emitted({Pt(0.5f, -0.5f), Pt(-2.5f, 2.5f, 1, PROP_POINT_END)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 1.0f);
    EXPECT_EQ(out[0].y, -1.0f);
    EXPECT_EQ(out[1].x, -3.0f);
    EXPECT_EQ(out[1].y, 3.0f);
    // A repeat of the last point is skipped unless that point ended its outline.
    EXPECT_EQ(Emitted({Pt(0, 0, 1, PROP_POINT_KEEP_NEXT), Pt(0.2f, 0.1f, 1, PROP_POINT_KEEP_NEXT), Pt(9, 9)}).size(), 2u);
    EXPECT_EQ(Emitted({Pt(0, 0, 1, PROP_POINT_END), Pt(0, 0, 1, PROP_POINT_END)}).size(), 2u);
}

TEST(PropsCollisionTest, PropsOfOneModelGetTheirOwnPolygonsAndLinks) {
    const std::vector<PropCollisionPoint> model = {
        Pt(0, 0, 1, PROP_POINT_KEEP_NEXT), Pt(10, 0, 1, PROP_POINT_KEEP_NEXT), Pt(10, 10, 1, PROP_POINT_END),
        Pt(20, 0, 2, PROP_POINT_KEEP_NEXT, 1, 1), Pt(30, 0, 2, PROP_POINT_END)};
    PropCollisionBuild build;
    PropsEmitOutlines(&build, model.data(), uint32_t(model.size()), 3, 0, 1, {0, 0, 0}, 1);
    PropsEmitOutlines(&build, model.data(), uint32_t(model.size()), 5, 0, 1, {100, 0, 0}, 1);
    TArray<PropOutlineVertex> vertices;
    TArray<uint16_t>          owners;
    TArray<Vec2>              portals;
    PropsFinishCollision(&build, &vertices, &owners, &portals);
    ASSERT_EQ(vertices.Count(), 10u);
    EXPECT_EQ(std::vector<uint16_t>(owners.begin(), owners.end()), (std::vector<uint16_t>{0, 3, 3, 5, 5}));
    EXPECT_EQ(vertices[0].polygonId, 1u);
    EXPECT_EQ(vertices[3].polygonId, 2u);
    EXPECT_EQ(vertices[3].flags, uint32_t(PROP_POINT_KEEP_NEXT | PROP_POINT_LINK));
    EXPECT_EQ(vertices[3].linkId, 1);
    EXPECT_EQ(vertices[3].linkTarget, 1);
    EXPECT_EQ(vertices[5].polygonId, 3u);
    EXPECT_EQ(vertices[8].polygonId, 4u);
    EXPECT_EQ(vertices[8].linkId, 2);      // link base moved on by one
    EXPECT_EQ(vertices[8].linkTarget, 3);  // target local 1 of the second prop
    EXPECT_EQ(portals.Count(), 0u);        // polygons open no portal; chains do
}

TEST(PropsCollisionTest, BloatBuildsOutlinesFromModelSideData) {
    // A square polygon, a chain with a link point (a portal), radius 30.
    ContentSideFile side;
    side.hasRecords = true;
    auto rec = [](uint8_t polygon, uint8_t flags, float x, float y, uint8_t link = 0) {
        ContentSideRecord r;
        r.polygon = polygon;
        r.flags   = flags;
        r.kind    = link;
        r.x = x, r.y = y;
        return r;
    };
    side.records   = {rec(1, 1, -10, -10), rec(1, 1, 10, -10), rec(1, 1, 10, 10), rec(1, 2, -10, 10),
                      rec(0, 1, -20, 0, 1), rec(0, 2, 20, 0)};
    side.cylinders = {{1, 99, 0, 0}, {0, 30, 120, 0}};
    ContentBytes bytes;
    ContentSideWrite(side, &bytes);
    s_sideFiles = {{u"box.side", bytes}};
    ModelFileSetIo(&SIDE_IO);

    const char16_t names[] = u"box.side\0gone.side\0";
    ContentPropsStripped s;
    ContentPropStripped  a;
    a.position = {1000, 2000, 0};
    a.scale    = 128;  // 1.00390625
    ContentPropStripped b = a;
    b.position = {3000, 2000, 0};
    b.flags    = 0x01;
    b.extra    = {{0, 0}, {50, 0}};
    ContentPropStripped c = a;
    c.name     = 1;  // no side data: no outlines, and the bloat goes on
    s.props    = {a, b, c};
    ContentBytes stripped;
    ContentPropsWriteStripped(s, &stripped);
    TArray<uint8_t> out;
    LogCapture      log;
    ASSERT_TRUE(PropsBloat(uint32_t(stripped.size()), stripped.data(), names, sizeof(names) / 2, nullptr, &out));
    ModelFileSetIo(nullptr);
    CProps* props = PropsImport(Rect{0, 0, 6144, 6144}, out.Count(), out.Ptr(), names, sizeof(names) / 2, true);
    ASSERT_NE(props, nullptr);

    // Radius: scale x the first cylinder of kind 0; a missing file gives 0,
    // which the load turns into the default.
    EXPECT_EQ(props->propArray[0]->radius, 1.00390625f * 30);
    EXPECT_EQ(props->propArray[1]->radius, 1.00390625f * 30);
    EXPECT_EQ(props->propArray[2]->radius, PROPS_DEFAULT_RADIUS);
    // Chains first: a's model chain, then b's extra points; then a's polygon.
    // b (flag 0x01) gives no outline of its model.
    const TArray<PropOutlineVertex>& v = props->collisionVertices;
    ASSERT_EQ(v.Count(), 8u);
    EXPECT_EQ(v[0].x, float(std::round(-20 * 1.00390625f + 1000)));
    EXPECT_EQ(v[0].flags, uint32_t(PROP_POINT_KEEP_NEXT | PROP_POINT_LINK));
    EXPECT_EQ(v[2].x, 3000.0f);
    EXPECT_EQ(v[3].x, 3050.0f);
    EXPECT_EQ(v[3].flags, uint32_t(PROP_POINT_END));
    EXPECT_EQ(v[4].polygonId, 1u);
    EXPECT_EQ(v[4].x, float(std::round(-10 * 1.00390625f + 1000)));
    ASSERT_EQ(props->polygonOwners.Count(), 2u);
    EXPECT_EQ(props->polygonOwners[1], 0);
    ASSERT_EQ(props->portalPoints.Count(), 2u);
    EXPECT_EQ(props->portalPoints[0].x, v[0].x);
    EXPECT_EQ(props->portalPoints[1].x, v[1].x);
    PropsDestroy(props);
}

TEST(PropsCollisionTest, LastChainLinkOpensNoPortal) {
    PropCollisionBuild build;
    const std::vector<PropCollisionPoint> chain = {Pt(0, 0, 0, PROP_POINT_KEEP_NEXT), Pt(10, 0, 0, PROP_POINT_END, 1)};
    PropsEmitOutlines(&build, chain.data(), 2, 0, 0, 1, {0, 0, 0}, 1);
    TArray<PropOutlineVertex> vertices;
    TArray<uint16_t>          owners;
    TArray<Vec2>              portals;
    PropsFinishCollision(&build, &vertices, &owners, &portals);
    EXPECT_EQ(vertices.Count(), 2u);
    EXPECT_EQ(portals.Count(), 0u);
    EXPECT_EQ(owners.Count(), 0u);
}
