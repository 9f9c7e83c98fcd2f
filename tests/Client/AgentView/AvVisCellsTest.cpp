// Which views a render pass counts as seen: the cells of the map's visibility
// bitmaps under each view's partition cell, read here from the finest level
// (the manager reads a coarser one), and the ring of cells round the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/AgentView/AvMgr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "support/AgentWalk.h"
#include "support/MapSetMap.h"
#include "support/VisFrustum.h"

namespace {

constexpr float kVisCellUnits = 192.0f;

struct AvVisCellsTest : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }
    // The set's map in place of the walk's default one (the visibility
    // window needs a map of whole chunks), walking on the walk's path; the
    // default map goes with the set map's own path, and the walk's loan
    // hands its own back to the set map at the end.
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        CMap* map = MapSetMapLoad();
        ASSERT_TRUE(map);
        PathState* walkPath = MapTestLendPath(map->path);
        map->path           = nullptr;
        MapTestSetMap(map);
        MapTestLendPath(walkPath);
        MapRect r{};
        MapGetRect(&r);
        AgentSetWorldRect({r.x0, r.y0, r.x1, r.y1});
        AvInit();
    }
    void TearDown() override {
        MapVisTestSetFrustum(nullptr);
        AvClear();
        AgentClearAll(1);
    }
    // One small view at the centre of every partition cell.
    void FillCells() {
        const CPartition* p    = AvManagerPartition();
        const float       size = 1.0f / p->m_inverse;
        AgentId           id   = 1;
        for (uint32_t row = 0; row < p->m_dims[1]; ++row)
            for (uint32_t column = 0; column < p->m_dims[0]; ++column, ++id) {
                const Vec2 at = {p->m_world.x0 + (float(column) + 0.5f) * size,
                                 p->m_world.y1 - (float(row) + 0.5f) * size};
                AgentCreateParams a{};
                a.id = id, a.agentDef = AgentWalk::kDef, a.point = {at, 0, nullptr}, a.facing = {1, 0};
                a.facingMode = 1, a.maxSpeed = AgentWalk::kMaxSpeed, a.moveSpeed = 1, a.boundingRadius = 5;
                a.targetPoint = a.segmentPoint = PathPointInvalid();
                ASSERT_TRUE(AgentMsgCreate(a));
                AvGadgetCreate(id, 1);
                CAvAgent* v = ManagerFindAgent(id);
                ASSERT_TRUE(v);
                v->m_cylinders[1] = {5, 50};
                PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, at.x, at.y, 5);
                views.push_back({v, at, column, row});
            }
    }
    void Render() {
        TArray<HGrModel> list;
        uint32_t         first, count;
        AvRender(0.016f, &list, &first, &count);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
    }
    // The camera's frustum (about 57 degrees high, 8000 units deep) for the
    // visibility window, which has no device to take it from here.
    void LookFrom(const Vec3& eye, const Vec3& target) {
        const double dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
        MapVisTestSetFrustum(nullptr);
        const GrCullFrustum f = VisFrustum(eye, std::atan2(dy, dx), std::atan2(dz, std::hypot(dx, dy)), 1.0, 8000);
        MapVisTestSetFrustum(&f);
        const Vec3 up{0, 0, -1};
        Vec3       direction{};
        MapSetView(0, eye, target, up, &direction);
        MapSetView(0, eye, target, up, &direction);  // the first view shows everything
        AvSetCamera(eye, target);
    }
    // Any level-0 bit of a type under the square of a partition cell.
    bool AnyBitUnder(uint32_t type, const Vec2& northWest, const Vec2& at, float size) const {
        const uint32_t* bits = MapGetVisBits(type, 0, nullptr);
        const uint32_t  rowWords = (MAP_CX + 31) / 32;
        const int32_t   x0 = int32_t(std::lround((at.x - size / 2 - northWest.x) / kVisCellUnits));
        const int32_t   y0 = int32_t(std::lround((northWest.y - (at.y + size / 2)) / kVisCellUnits));
        const int32_t   n  = int32_t(std::lround(size / kVisCellUnits));
        for (int32_t y = y0; y < y0 + n; ++y)
            for (int32_t x = x0; x < x0 + n; ++x)
                if (x >= 0 && y >= 0 && x < int32_t(MAP_CX) && y < int32_t(MAP_CY) &&
                    (bits[uint32_t(y) * rowWords + uint32_t(x) / 32] >> (uint32_t(x) % 32) & 1))
                    return true;
        return false;
    }

    struct Placed {
        CAvAgent* view;
        Vec2      at;
        uint32_t  column, row;
    };
    AgentWalk           walk;
    std::vector<Placed> views;
};

TEST_F(AvVisCellsTest, BeforeTheMapsFirstViewEveryViewIsSeen) {
    FillCells();
    ASSERT_FALSE(views.empty());
    Vec2 corner{};
    EXPECT_FALSE(MapGetVisWindow(&corner));
    Render();
    for (const Placed& p : views)
        EXPECT_EQ(p.view->m_visibleStamp, AvManagerPass()) << p.column << ", " << p.row;
}

TEST_F(AvVisCellsTest, SeenCellsFollowTheMapsVisibilityBitmaps) {
    FillCells();
    const CPartition* partition = AvManagerPartition();
    const float       size      = 1.0f / partition->m_inverse;
    MapRect           r{};
    MapGetRect(&r);
    // From the south-west corner, looking north-east over part of the map.
    const Vec3 eye    = {r.x0 + 200, r.y0 + 200, -600};
    const Vec3 target = {r.x0 + 0.35f * (r.x1 - r.x0), r.y0 + 0.25f * (r.y1 - r.y0), 0};
    LookFrom(eye, target);
    Vec2 northWest{};
    ASSERT_TRUE(MapGetVisWindow(&northWest));
    Render();
    const int32_t camColumn = int32_t((eye.x - r.x0) / size), camRow = int32_t((r.y1 - eye.y) / size);
    uint32_t      seen = 0, unseen = 0, near = 0, wrong = 0;
    for (const Placed& p : views) {
        const bool visible = AnyBitUnder(MAP_VIS_VIEW, northWest, p.at, size);
        const bool ring    = std::abs(int32_t(p.column) - camColumn) <= 1 && std::abs(int32_t(p.row) - camRow) <= 1;
        const bool wantNear = ring || AnyBitUnder(MAP_VIS_WATER, northWest, p.at, size);
        const bool gotVisible = p.view->m_visibleStamp == AvManagerPass();
        const bool gotNear    = p.view->m_nearStamp == AvManagerPass();
        if ((gotVisible != visible || gotNear != wantNear) && ++wrong <= 5)
            ADD_FAILURE() << "cell " << p.column << ", " << p.row << ": visible " << gotVisible << " want " << visible
                          << ", near " << gotNear << " want " << wantNear;
        (visible ? seen : unseen) += 1;
        near += wantNear;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(seen, 3u);
    EXPECT_GT(unseen, 3u);
    EXPECT_GE(near, 4u);

    // Turned round, the views behind the camera before are the ones seen now.
    const Vec3 back = {eye.x - (target.x - eye.x), eye.y - (target.y - eye.y), 0};
    LookFrom(eye, back);
    ASSERT_TRUE(MapGetVisWindow(&northWest));
    Render();
    uint32_t seenNow = 0;
    for (const Placed& p : views) {
        const bool visible = AnyBitUnder(MAP_VIS_VIEW, northWest, p.at, size);
        EXPECT_EQ(p.view->m_visibleStamp == AvManagerPass(), visible) << p.column << ", " << p.row;
        seenNow += visible;
    }
    EXPECT_LT(seenNow, seen);
}

}  // namespace
