// The per-frame driver: placement and the world matrix, the model views,
// the level of detail, the fade-in and the children an update walks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t FIGURE = 0x5301, CHILD = 0x5302;

class MdlUpdateTest : public MdlModelTestBase {
protected:
    ~MdlUpdateTest() override { ModelSetView(0, 0, 0, 0, 1, 0); }
};

// The rows of a placement as the world matrix takes them: side = forward x up.
void ExpectRows(const float rows[3][4], const float expect[3][4], const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], expect[r][c], 1e-6) << what << " row " << r << " column " << c;
    }
}

uint32_t Level(HModel h) {
    return ModelFromHandle(h)->m_flags2 & MODEL_LOD_MASK;
}

// A still child: one keyless bone, one sequence, nothing animated; its
// skeleton carries the given link flags.
void StillChild(ContentExpFile& f, uint32_t linkFlags) {
    ContentExpGeometry& g = f.geometry;
    g.clouds.clear();
    g.cloths.clear();
    g.lightnings.clear();
    g.streakGroups.clear();
    g.streakEmitters.clear();
    g.visObjects.clear();
    g.binary.clear();
    g.lights.clear();
    g.lightAnims.clear();
    g.geosets[0].transforms  = {0};
    g.geosets[0].groupCounts = {1};
    f.skeleton                = ContentExpSkeleton{};
    f.skeleton.boneChunkFlags = 1;  // the one bone's level popped at the end
    f.skeleton.classFlags     = linkFlags;
    f.materials.clear();
}

}  // namespace

TEST_F(MdlUpdateTest, PlacementGivesTheWorldMatrix) {
    struct Case {
        const char* what;
        Vec3        position, forward, up;
        float       scale;
        float       rows[3][4];
    };
    const Case cases[] = {
        {"defaults: a translation", {1, 2, 3}, {0, 1, 0}, {0, 0, -1}, 1, {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}},
        // side = (1,0,0) x (0,0,-1) = (0, 1, 0)
        {"facing +x", {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 1, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}},
        {"facing +x at scale 2", {5, 0, 0}, {1, 0, 0}, {0, 0, -1}, 2, {{0, 2, 0, 5}, {-2, 0, 0, 0}, {0, 0, 2, 0}}},
        // side = (0,1,0) x (0,-1,0)... up along -y: side = (0,1,0) x (1,0,0) = (0,0,-1)
        {"up along +x", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        float rows[3][4];
        ModelOrientationRows(c.position, c.forward, c.up, c.scale, rows);
        ExpectRows(rows, c.rows, c.what);
    }

    // A model not oriented is translated only, whatever it faced before.
    Put(FIGURE);
    HModel h = Make(FIGURE);
    ModelSetPosition(h, {0, 0, 0}, {1, 0, 0}, {0, 0, -1});
    ModelSetPositionOnly(h, {4, 5, 6});
    ModelSetScale(h, 2);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    ModelApplyWorldTransform(h, 1);
    const float scaled[3][4] = {{2, 0, 0, 4}, {0, 2, 0, 5}, {0, 0, 2, 6}};
    ExpectRows(GrTransGetMatrix(GR_TRANSFORM_WORLD)->m, scaled, "unoriented at scale 2");
    // The set flag also gives transform slot 0 of the graphics model.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelGetTransform(ModelFromHandle(h)->m_grModel, 0);
    ExpectRows(GrTransGetMatrix(GR_TRANSFORM_WORLD)->m, scaled, "slot 0");
    EXPECT_EQ(ModelGetScale(h), 2.0f);
}

// Vectors of the wrong length are logged; a non-finite one never reaches the
// world matrix.
TEST_F(MdlUpdateTest, InvalidOrientationsAreLoggedAndReplaced) {
    Put(FIGURE);
    HModel h = Make(FIGURE);
    CModel* m = ModelFromHandle(h);
    struct Case {
        const char* what;
        int         op;  // 0 ModelSetPosition, 1 ModelSetPositionFacing, 2 ModelSetPositionOnly
        Vec3        forward, up;
        bool        logs;
        Vec3        forwardAfter, upAfter;
        bool        oriented;
    };
    const Vec3  F{0, 1, 0}, U{0, 0, -1}, X{1, 0, 0};
    const float nan = NAN;
    const Case cases[] = {
        {"valid", 0, X, U, false, X, U, true},
        {"forward of length 2", 0, {0, 2, 0}, U, true, F, U, true},
        {"up not a number", 0, X, {0, 0, nan}, true, F, U, true},
        {"forward off by 0.009", 0, {0, 1.0045f, 0}, U, false, {0, 1.0045f, 0}, U, true},
        {"facing, length 2 kept", 1, {0, 2, 0}, U, true, {0, 2, 0}, U, true},
        {"facing, infinite replaced", 1, {INFINITY, 0, 0}, U, true, F, U, true},
        {"position only", 2, X, X, false, F, U, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
        if (c.op == 0)
            ModelSetPosition(h, {1, 2, 3}, c.forward, c.up);
        else if (c.op == 1)
            ModelSetPositionFacing(h, {1, 2, 3}, c.forward);
        else
            ModelSetPositionOnly(h, {1, 2, 3});
        EXPECT_EQ(log.lines.size(), c.logs ? 1u : 0u) << c.what;
        if (c.logs && !log.lines.empty()) {
            EXPECT_EQ(log.lines[0].find(u"ModelSetPosition: Invalid forward("), 0u) << c.what;
        }
        EXPECT_EQ(m->m_forward.x, c.forwardAfter.x) << c.what;
        EXPECT_EQ(m->m_forward.y, c.forwardAfter.y) << c.what;
        EXPECT_EQ(m->m_up.z, c.upAfter.z) << c.what;
        EXPECT_EQ((m->m_flags & MODEL_FLAG_ORIENTED) != 0, c.oriented) << c.what;
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY) << c.what;
        EXPECT_EQ(m->m_position.z, 3.0f) << c.what;
    }
}

// A cylinder of radius 50 and height 100: level 2 from 589.26, level 4 from
// 1473.14; a cylinder of no size counts as 1.
TEST_F(MdlUpdateTest, LevelOfDetailFollowsTheDistance) {
    auto edit = [](float radius, float top) {
        return [radius, top](ContentExpFile& f) {
            f.skeleton.cylinders          = {{0, radius, top, 0}};
            f.geometry.geosets[0].flag20  = true;  // hidden at the lowest detail
            f.geometry.geosets[0].indices[1] = {0, 1, 2};
            f.geometry.geosets[0].indices[2] = {0, 1, 2};
        };
    };
    Put(FIGURE, edit(50, 100));
    Put(FIGURE + 1, edit(0, 0));
    HModel h = Make(FIGURE), none = Make(FIGURE + 1), full = Make(FIGURE, MODEL_CREATE_FULL_LOD);
    ModelSetView(0, 0, 0, 0, 1, 0);
    struct Case {
        HModel   model;
        float    distance;
        uint32_t level;
    };
    const Case cases[] = {
        {h, 589.2f, MODEL_LOD_1},    {h, 589.3f, MODEL_LOD_2},     {h, 1473.1f, MODEL_LOD_2},
        {h, 1473.2f, MODEL_LOD_4},   {h, 100, MODEL_LOD_1},        {none, 58.9f, MODEL_LOD_1},
        {none, 59.0f, MODEL_LOD_2},  {full, 5000, MODEL_LOD_1},
    };
    for (const Case& c : cases) {
        TArray<HGrModel> list;
        ModelSetPositionOnly(c.model, {0, c.distance, 0});
        ModelUpdate(c.model, 0, &list, 0);
        EXPECT_EQ(Level(c.model), c.level) << c.distance;
        const ModelGeomRecord* g = ModelFromHandle(c.model)->m_geom;
        const GrSubmodel&      s = Gr(c.model)->m_submodel[0];
        const uint32_t lod  = c.level == MODEL_LOD_1 ? 0 : c.level == MODEL_LOD_2 ? 1 : 2;
        EXPECT_EQ(s.geoset, IGrGeosetFromHandle(g->m_geosetLods[lod][0])) << c.distance;
        EXPECT_EQ(s.enable, c.level == MODEL_LOD_4 ? 0u : 1u) << c.distance;
    }
    EXPECT_NE(ModelFromHandle(h)->m_geom->m_geosetLods[0][0], ModelFromHandle(h)->m_geom->m_geosetLods[1][0]);

    // Full detail while forced; the distance rules again after.
    TArray<HGrModel> list;
    ModelSetPositionOnly(h, {0, 2000, 0});
    ModelForceFullLod(1);
    ModelUpdate(h, 0, &list, 0);
    EXPECT_EQ(Level(h), MODEL_LOD_1);
    ModelForceFullLod(0);
    ModelUpdate(h, 0, &list, 0);
    EXPECT_EQ(Level(h), MODEL_LOD_4);
    // Keeping the level leaves it where it is.
    ModelSetPositionOnly(h, {0, 0, 0});
    ModelUpdate(h, 0, &list, MODEL_UPDATE_KEEP_LOD);
    EXPECT_EQ(Level(h), MODEL_LOD_4);
}

TEST_F(MdlUpdateTest, HidingFlagsDisableAndRestoreSubmodels) {
    Put(FIGURE);
    HModel           h = Make(FIGURE);
    TArray<HGrModel> list;
    ModelUpdate(h, 0, &list, MODEL_UPDATE_HIDE_CLOUDS | MODEL_UPDATE_HIDE_ALL);
    CIGrModel* gr = Gr(h);
    EXPECT_EQ(gr->m_submodel[0].enable, 0u);  // the geoset
    EXPECT_EQ(gr->m_submodel[1].enable, 0u);  // the cloud
    EXPECT_EQ(gr->m_submodel[2].enable, 1u);  // the cloth
    ModelUpdate(h, 0, &list, 0);
    EXPECT_EQ(gr->m_submodel[0].enable, 1u);
    EXPECT_EQ(gr->m_submodel[1].enable, 1u);
    // Hidden while its effects run out: the geosets stay hidden.
    ModelFromHandle(h)->m_flags |= MODEL_FLAG_HIDE_GEOSETS;
    ModelUpdate(h, 0, &list, 0);
    EXPECT_EQ(gr->m_submodel[0].enable, 0u);
}

TEST_F(MdlUpdateTest, ViewsKeepTheirBasesForAVerticalDirection) {
    // Looking along -y: the camera-facing basis is the identity.
    ModelSetView(1, 2, 3, 0, -1, 0);
    const ModelView& v = ModelViewTop();
    EXPECT_EQ(v.position[0], 1);
    EXPECT_EQ(v.position[2], 3);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ExpectRows(v.facing, identity, "along -y");
    ExpectRows(v.facingFlat, identity, "along -y flat");
    // Along +x: v = (-1, 0, 0), h = (0, 1), n = (-1, 0, 0).
    ModelSetView(0, 0, 0, 1, 0, 0);
    const float first[3][4]  = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    const float second[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    ExpectRows(ModelViewTop().facing, first, "along +x");
    ExpectRows(ModelViewTop().facingFlat, second, "along +x flat");
    // Straight down: the position moves, the bases stay.
    ModelSetView(7, 8, 9, 0, 0, 1);
    EXPECT_EQ(ModelViewTop().position[1], 8);
    ExpectRows(ModelViewTop().facing, first, "vertical");
    // A pushed view starts as a copy and goes with its pop.
    ModelPushView();
    ModelSetView(0, 0, 0, 0, -1, 0);
    ExpectRows(ModelViewTop().facing, identity, "pushed");
    ModelPopView();
    ExpectRows(ModelViewTop().facing, first, "popped");
    EXPECT_EQ(ModelViewTop().position[0], 7);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ModelPopView(), "s_modelView.Count");
}

// Ended temporary children leave the list by swapping in the last one: the
// walk updates that one too, so all three end in the same update.
TEST_F(MdlUpdateTest, EveryEndedTemporaryChildIsUnlinkedInOneUpdate) {
    // The point shows whatever the visibility tracks say.
    Put(FIGURE, [](ContentExpFile& f) { f.skeleton.attachPoints[0][5] = 0; });
    Put(CHILD, [](ContentExpFile& f) { StillChild(f, 0); });
    LogCapture log;
    HModel     parent  = Make(FIGURE);
    HModel     kids[3] = {Make(CHILD), Make(CHILD), Make(CHILD)};
    EXPECT_EQ(ModelIsLoaded(kids[0]), 1u);
    // Temporary children follow the parent's sequence and hold at its end.
    for (HModel k : kids)
        ModelLink(parent, 7, k, MODEL_LINK_TEMPORARY);
    CModel* p = ModelFromHandle(parent);
    ASSERT_EQ(p->m_childCount, 3u);
    for (HModel k : kids)
        EXPECT_EQ(ModelFromHandle(k)->m_refCount.load(), 2u);
    // Once their held sequence stands still and no particle lives, they end together.
    TArray<HGrModel> list;
    for (int frame = 0; frame < 4 && p->m_childCount; ++frame) {
        ModelUpdate(parent, 0.2f, &list, 0);
        EXPECT_TRUE(p->m_childCount == 0 || p->m_childCount == 3) << p->m_childCount;
    }
    EXPECT_EQ(p->m_childCount, 0u);
    EXPECT_TRUE(p->m_actionPoints[0].children.empty());
    for (HModel k : kids) {
        CModel* c = ModelFromHandle(k);
        EXPECT_FALSE(c->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_TEMPORARY));
        EXPECT_EQ(c->m_refCount.load(), 1u);
    }
}

// A model whose materials became ready fades in over 0.4 s of the model
// clock, also across the clock's wrap at 2^32; only then is it settled.
TEST_F(MdlUpdateTest, FadeInRunsOnTheModelClockAcrossItsWrap) {
    Put(FIGURE);
    HModel  h = Make(FIGURE);
    CModel* m = ModelFromHandle(h);
    // Move the clock to just short of 10000 ticks before 2^32, in steps a float carries.
    const uint32_t target = 0xFFFFFFFFu - 10000;
    for (;;) {
        uint32_t left = target - ModelClockNow();
        if (left < 1000 || left > 0x80000000u)
            break;
        ModelTick(float(std::min(left - 500, 2000000000u)) / 100000.0f);
    }
    m->m_flags2 |= MODEL_READY | MODEL_FADE_OWED;
    m->m_fadeStart = ModelClockNow();
    TArray<HGrModel> list;
    const struct {
        float    seconds;
        uint32_t opacity;
    } steps[] = {{0, 0}, {0.1f, 63}, {0.2f, 191}, {0.1f, 255}, {0.1f, 255}};
    for (const auto& s : steps) {
        ModelTick(s.seconds);
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        ModelUpdate(h, 0, &list, 0);
        EXPECT_NEAR(double(m->m_opacity), double(s.opacity), 1.0) << s.seconds;
        EXPECT_EQ(ModelIsSettled(h), s.opacity == 255) << s.seconds;
    }
    EXPECT_FALSE(m->m_flags2 & MODEL_FADE_OWED);
    // Materials not ready: not drawn, so not settled.
    m->m_flags2 &= ~MODEL_READY;
    EXPECT_FALSE(ModelIsSettled(h));
}

// A child's place by its skeleton's link flags, the parent away from the
// origin and turned: 0x40 stands at the parent's position, 0x80 takes the
// parent's rotation and position once, and the others stay where the
// parent's pose put them at the attachment point.
TEST_F(MdlUpdateTest, LinkFlagsPlaceChildrenOnce) {
    const float at[3] = {1.5f, -2.0f, 0.25f};
    Put(FIGURE, [&](ContentExpFile& f) {
        std::array<uint32_t, 6>& p = f.skeleton.attachPoints[0];
        std::memcpy(&p[1], at, sizeof(at));
        p[5] = 0;  // always visible
    });
    // Facing +x at (10, 20, 30): side = (1,0,0) x (0,0,-1) = (0,1,0).
    const Vec3  where{10, 20, 30};
    const float placement[3][4]   = {{0, 1, 0, 10}, {-1, 0, 0, 20}, {0, 0, 1, 30}};
    const float translation[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
    struct Case {
        uint32_t     link;
        const float (*rows)[4];  // null: at the attachment point
    };
    const Case cases[] = {{0x4, nullptr}, {0x40, translation}, {0x80, placement}, {0xF2, translation}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "link flags 0x" << std::hex << c.link);
        const uint32_t id = CHILD + 0x100 + c.link;
        Put(id, [&](ContentExpFile& f) { StillChild(f, c.link); });
        HModel parent = Make(FIGURE);
        HModel child  = Make(id);
        ModelSetPosition(parent, where, {1, 0, 0}, {0, 0, -1});
        ModelLink(parent, 7, child, 0);
        TArray<HGrModel> list;
        ModelUpdate(parent, 0.01f, &list, 0);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelGetTransform(ModelFromHandle(child)->m_grModel, 0);
        const float(*slot)[4] = GrTransGetMatrix(GR_TRANSFORM_WORLD)->m;
        if (c.rows) {
            ExpectRows(slot, c.rows, "slot 0");
        } else {
            // The pose's own attachment point, in world space.
            const float* point = ModelFromHandle(parent)->m_actionPoints[0].position;
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(slot[r][3], point[r], 1e-4) << "row " << r;
        }
        ModelUnlink(parent, 7, child);
        Close(child);
        Close(parent);
    }
}
