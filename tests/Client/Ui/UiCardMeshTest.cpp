// The selection card's mesh: its table against the card's fixed art values
// and the quadrant rule, its surface as one consistently wound sheet, and the
// four group transforms resizing it while the corners keep their shape: the
// card drawn on llvmpipe at two sizes with the pixels at each corner compared.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Client/Ui/UiCardMesh.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "support/GrGlDevice.h"

namespace {

// Maps a point's signs to its group: 0 upper left, 1 upper right, 2 lower left, 3 lower right. Row
// 0 of the table, x 0.0912 and y -0.1933, gives 3. A coordinate of exactly 0 would fall to the
// right or the lower side, which is why the table test first asserts that neither coordinate is 0.
uint32_t CmQuadrant(float x, float y) {
    if (y > 0)
        return x < 0 ? 0 : 1;
    return x < 0 ? 2 : 3;
}

}  // namespace

TEST(UiCardMesh, TableKeepsTheFixedRowsTheQuadrantRuleAndTheBounds) {
    struct Row {
        uint32_t     index;
        UiCardVertex v;
    };
    const Row rows[] = {
        {0, {0.0912178f, -0.193279f, -0.00021166f, 3, 0.000000588f, 0.286294f, -0.958142f, 0.687577f, 0.102973f}},
        {1, {-0.0912843f, -0.193279f, -0.000211652f, 2, -0.000000474f, 0.286295f, -0.958142f, 0.312262f, 0.102973f}},
        {23, {0.0912178f, -0.193279f, -0.0155176f, 3, 0.000000551f, -0.00000125f, -1, 0.698469f, 0.0799281f}},
        {183, {0.186904f, 0.191041f, 0.000944031f, 1, 0.427808f, 0.00000166f, 0.90387f, 0.860287f, 0.890169f}},
    };
    // Compared exactly, without a tolerance, so even a last-digit change to one of these table
    // entries fails here.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const UiCardVertex& v = g_uiCardVertices[r.index];
        EXPECT_EQ(v.x, r.v.x);
        EXPECT_EQ(v.y, r.v.y);
        EXPECT_EQ(v.z, r.v.z);
        EXPECT_EQ(v.group, r.v.group);
        EXPECT_EQ(v.nx, r.v.nx);
        EXPECT_EQ(v.ny, r.v.ny);
        EXPECT_EQ(v.nz, r.v.nz);
        EXPECT_EQ(v.u, r.v.u);
        EXPECT_EQ(v.v, r.v.v);
    }

    uint32_t perGroup[UI_CARD_GROUPS] = {};
    for (uint32_t i = 0; i < UI_CARD_VERTICES; ++i) {
        SCOPED_TRACE(i);
        const UiCardVertex& v = g_uiCardVertices[i];
        // A vertex on an axis would sit between two groups and be torn from one of them when they
        // move apart.
        ASSERT_NE(v.x, 0.0f);
        ASSERT_NE(v.y, 0.0f);
        EXPECT_EQ(v.group, CmQuadrant(v.x, v.y));
        // Asserted before the group is used as an index into perGroup.
        ASSERT_LT(v.group, UI_CARD_GROUPS);
        ++perGroup[v.group];
        // 0.1946 is half the card's width of 0.3892 units, which the drawing test below relies on
        // for its pixel sizes.
        EXPECT_LE(std::fabs(v.x), 0.1946f);
        EXPECT_LE(std::fabs(v.y), 0.1946f);
        EXPECT_GE(v.z, -0.0191f);
        EXPECT_LE(v.z, 0.0159f);
        EXPECT_GE(v.u, 0.0005f);
        EXPECT_LE(v.u, 0.9995f);
        EXPECT_GE(v.v, 0.0005f);
        EXPECT_LE(v.v, 0.9995f);
    }
    // The four counts add up to 184, so together they also fix the number of vertices, the last
    // one being row 183 above.
    EXPECT_EQ(perGroup[0], 49u);
    EXPECT_EQ(perGroup[1], 49u);
    EXPECT_EQ(perGroup[2], 43u);
    EXPECT_EQ(perGroup[3], 43u);
}

TEST(UiCardMesh, IndicesMakeOneConsistentlyWoundSheet) {
    const uint16_t head[] = {8, 9, 1, 1, 0, 8, 1, 9, 20, 20, 21, 1};
    for (uint32_t i = 0; i < std::size(head); ++i)
        EXPECT_EQ(g_uiCardIndices[i], head[i]) << i;

    // Every directed edge once (one winding throughout), no edge in more than
    // two triangles, no degenerate triangle, every vertex used.
    std::set<std::pair<uint16_t, uint16_t>> directed;
    // Keyed by the smaller index first, so both directions of an edge count towards the same
    // entry.
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> undirected;
    std::set<uint16_t> used;
    for (uint32_t t = 0; t < UI_CARD_INDICES; t += 3) {
        const uint16_t c[3] = {g_uiCardIndices[t], g_uiCardIndices[t + 1], g_uiCardIndices[t + 2]};
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT_LT(c[k], UI_CARD_VERTICES) << t + k;
            used.insert(c[k]);
            // The modulo closes the triangle: for k = 2 the edge runs from the third corner back
            // to the first.
            const uint16_t a = c[k], b = c[(k + 1) % 3];
            ASSERT_NE(a, b) << t;
            // Neighbours wound the same way run along their shared edge in opposite directions:
            // triangle 8, 9, 1 has 9->1 and triangle 1, 9, 20 has 1->9. A flipped triangle would
            // repeat a direction, and the insert would fail.
            EXPECT_TRUE(directed.insert({a, b}).second) << a << "->" << b;
            ++undirected[{std::min(a, b), std::max(a, b)}];
        }
    }
    EXPECT_EQ(used.size(), UI_CARD_VERTICES);
    uint32_t rim = 0;
    for (const auto& [edge, count] : undirected) {
        EXPECT_LE(count, 2u);
        // An edge with only one triangle is a border. A triangle missing from the inside of the
        // sheet would add its three edges to this count.
        rim += count == 1;
    }
    EXPECT_EQ(rim, 28u);  // the open back rim alone
}

TEST(UiCardMesh, OneSharedGeosetOfFourGroupsUntilTheLastCard) {
    GrTransResetStacks();
    HGrGeoset geoset = UiCardMeshAcquire();
    ASSERT_TRUE(geoset);
    // The second acquire returns the same geoset but still counts as a user, so it needs a release
    // of its own.
    EXPECT_EQ(UiCardMeshAcquire(), geoset);
    EXPECT_EQ(UiCardMeshUsers(), 2u);
    const CIGrGeoset* g = IGrGeosetFromHandle(geoset);
    EXPECT_EQ(IGrGeosetGetVertexCount(g), UI_CARD_VERTICES);
    EXPECT_EQ(IGrGeosetGetIndexCount(g), UI_CARD_INDICES);
    EXPECT_EQ(IGrGeosetGetVertexFvf(g), 0x107u);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), UI_CARD_GROUPS);
    const uint32_t *counts = nullptr, *transforms = nullptr;
    IGrGeosetGetGroupArrays(g, &counts, &transforms);
    for (uint32_t q = 0; q < UI_CARD_GROUPS; ++q) {
        EXPECT_EQ(counts[q], 1u) << q;      // one transform a group
        EXPECT_EQ(transforms[q], q) << q;   // group q moved by transform q
    }

    UiCardMeshRelease();
    EXPECT_EQ(UiCardMeshUsers(), 1u);
    UiCardMeshRelease();
    EXPECT_EQ(UiCardMeshUsers(), 0u);
    GrTransResetStacks();
}

TEST(UiCardMesh, DrawnAtTwoSizesItsCornersMatchPixelForPixel) {
    constexpr uint32_t kSide = 160;
    GrGlDevice         gl;
    ASSERT_TRUE(gl.Open(kSide, kSide));
    GrTransResetStacks();
    // 200 pixels a unit: the card's 0.3892 units are about 78 pixels, and a
    // spread of 0.1 moves each corner 20 whole pixels outward.
    const Rect window = {-0.4f, -0.4f, 0.4f, 0.4f};
    // 160 pixels over 0.8 units give the 200 pixels a unit. The spread card takes about 118
    // pixels, so it still fits in the view.
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
    const ColorArgb   white    = 0xFFFFFFFF;
    HGrMaterial       material = GrBuildColorMaterial(&white, GR_MATERIAL_DISABLE_CULLING, 0);
    const HGrGeometry geometry = GrGeometryOf(UiCardMeshAcquire());
    HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT_TRUE(model);

    // Signs in group order, matching CmQuadrant: group 0 moves left and up, group 3 right and
    // down.
    const float kDx[UI_CARD_GROUPS] = {-1, 1, -1, 1}, kDy[UI_CARD_GROUPS] = {1, 1, -1, -1};
    auto draw = [&](float spread) {
        for (uint32_t q = 0; q < UI_CARD_GROUPS; ++q) {
            // Each group starts again from identity, so no offset carries over from the group
            // before.
            GrTransIdentity(GR_TRANSFORM_WORLD);
            const Vec3 at{kDx[q] * spread, kDy[q] * spread, 50};
            GrTransTranslate(GR_TRANSFORM_WORLD, &at);
            GrModelSetTransform(model, q);
        }
        GrModelSetFrustum(model);
        return gl.DrawModels(1, &model, 0xFF000000);
    };
    // The shift has to be whole pixels: each corner then meets the pixel grid in the same way in
    // both pictures, and an exact comparison is fair. A fractional shift could change the edge
    // pixels.
    const std::vector<uint32_t> small = draw(0), large = draw(0.1f);
    const GrGlDevice::Box a = gl.Covered(small, 0xFF000000), b = gl.Covered(large, 0xFF000000);
    ASSERT_GE(a.x1, a.x0);
    // The box's bounds are inclusive, hence the + 1. The card is 77.84 pixels wide, so the count
    // of covered pixels may differ a little from 78.
    EXPECT_NEAR(a.x1 - a.x0 + 1, 78, 2);
    EXPECT_NEAR(a.y1 - a.y0 + 1, 78, 2);
    // Exactly 20 pixels on either side; the + 1 cancels out in the difference of widths.
    EXPECT_EQ((b.x1 - b.x0) - (a.x1 - a.x0), 40);
    EXPECT_EQ((b.y1 - b.y0) - (a.y1 - a.y0), 40);

    // The 24 x 24 pixels inside each corner of the covered box: the same
    // picture at both sizes, with the rounding's background in it.
    constexpr int kBlock = 24;
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        // Bit 0 picks the x1 side and bit 1 the y1 side, so corner 2 is at x0 and y1.
        const bool right = corner & 1, bottom = corner & 2;
        int        differ = 0, background = 0;
        for (int dy = 0; dy < kBlock; ++dy)
            for (int dx = 0; dx < kBlock; ++dx) {
                // Steps inward from each box's own corner, so the same dx and dy name the same
                // spot on the card at both sizes.
                const int ax = right ? a.x1 - dx : a.x0 + dx, ay = bottom ? a.y1 - dy : a.y0 + dy;
                const int bx = right ? b.x1 - dx : b.x0 + dx, by = bottom ? b.y1 - dy : b.y0 + dy;
                const uint32_t pa = gl.At(small, uint32_t(ax), uint32_t(ay));
                differ += pa != gl.At(large, uint32_t(bx), uint32_t(by));
                // Counted in the small picture only; with no differing pixels the large one has
                // the same number.
                background += pa == 0xFF000000;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(background, 4);               // the corner is rounded off
        // At most 143 of the 576 pixels may be background, so the match above is mainly between
        // card pixels and not between empty ones.
        EXPECT_LT(background, kBlock * kBlock / 4);
    }

    GrModelClose(model);
    HandleClose(HandleRecOf(material));
    // Pairs with the acquire made while building the geometry, and comes after the model that uses
    // the geoset is closed.
    UiCardMeshRelease();
    EXPECT_EQ(UiCardMeshUsers(), 0u);
    GrTransResetStacks();
    gl.Close();
}
