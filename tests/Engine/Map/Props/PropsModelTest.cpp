// Props with models (the sample figure with a box as its collision layer,
// over the recording back end): the passes make each drawn prop's model once,
// step its animation once per map update, collect its graphics models, and
// the pick over the props in view finds the nearest box that Embree finds on
// the same triangles placed by each prop's heading, scale and position.
#include <gtest/gtest.h>

#include <embree3/rtcore.h>
#include <glm/glm.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCollision.h"
#include "Engine/Model/MdlModelRig.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentProps.h"
#include "support/EmbreeHit.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/MapTerrainEmbree.h"
#include "support/SetMapFile.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t PM_MODEL = 0x5891;
const Rect         PM_RECT{-6144, -6144, 6144, 6144};
constexpr float    PM_HALF = 40;  // the box's half width; it stands 90 high

// A box of twelve triangles over eight corners, each wound outward (its
// normal away from the centre), as the model's one-sided picks expect of a
// solid.
ContentExpCollision PmBoxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    ContentExpCollision layer{{}, {}};
    for (int i = 0; i < 8; ++i)
        layer.positions.push_back({i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0});
    const uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const float    centre[3]   = {(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    auto outward = [&](uint16_t a, uint16_t b, uint16_t c) {
        const auto &p = layer.positions[a], &q = layer.positions[b], &r = layer.positions[c];
        const float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float m[3] = {(p[0] + q[0] + r[0]) / 3 - centre[0], (p[1] + q[1] + r[1]) / 3 - centre[1],
                            (p[2] + q[2] + r[2]) / 3 - centre[2]};
        return n[0] * m[0] + n[1] * m[1] + n[2] * m[2] > 0;
    };
    for (const auto& f : faces)
        for (int k = 1; k <= 2; ++k) {
            uint16_t a = f[0], b = f[k], c = f[k + 1];
            if (!outward(a, b, c))
                std::swap(b, c);
            layer.indices.insert(layer.indices.end(), {a, b, c});
        }
    return layer;
}

// The box as the collision layer; it stands 90 high.
ContentExpCollision PmBox() {
    return PmBoxOf(-PM_HALF, -PM_HALF, -90, PM_HALF, PM_HALF, 0);
}

struct PmAll {
    uint32_t words[100];
    PmAll() {
        for (uint32_t& w : words)
            w = 0xFFFFFFFF;
    }
};

class PropsModelTest : public MdlModelTestBase {
protected:
    PropsModelTest() {
        Put(PM_MODEL, [](ContentExpFile& f) {
            f.geometry.collision = {PmBox()};
            // Drawn as a square on the ground (z = 0) under the box.
            ContentExpQuadFace(&f.geometry.geosets[0], -PM_HALF, -PM_HALF, PM_HALF, PM_HALF);
        });
        names = ModelIdName(PM_MODEL);
        names.push_back(u'\0');
        names.push_back(u'\0');
    }
    ~PropsModelTest() override { PropsDestroy(props); }

    void Import(const std::vector<ContentPropBloated>& list, const Rect& rect = PM_RECT) {
        ContentPropsBloated b;
        b.props = list;
        ContentBytes c;
        ContentPropsWriteBloated(b, &c);
        props = PropsImport(rect, uint32_t(c.size()), c.data(), names.data(), uint32_t(names.size()), false);
        ASSERT_TRUE(props);
    }

    std::u16string names;
    CProps*        props = nullptr;
};

ContentPropBloated PmProp(float x, float y, uint8_t flags = 0) {
    ContentPropBloated p;
    p.position = {x, y, 0};
    p.flags    = flags;
    return p;
}

int32_t PmTime(HModel model) {
    return ModelFromHandle(model)->m_anim.current.time;
}

}  // namespace

TEST_F(PropsModelTest, PassesMakeModelsOnceAndStepEachPropOncePerUpdate) {
    Import({PmProp(0, 0), PmProp(300, 0, PROP_FLAG_SURFACE), PmProp(5000, 5000, PROP_FLAG_ALWAYS)});
    for (uint32_t i = 0; i < 3; ++i) {
        PropsPlayAnim(props, i, 1, 0);  // kept until the model exists
        EXPECT_EQ(PropsGetModelFileName(props, i), nullptr);
    }
    PmAll all;
    PropsSetView(props, {0, -1000, -500}, {0, 0, -50}, 21504, all.words, all.words);
    ASSERT_EQ(props->viewList.Count(), 3u);
    // Listed but not drawn yet: a pick passes over props without models.
    float    pickDist = 25000;
    uint32_t pickIndex = 9, pickLayer = 9;
    EXPECT_FALSE(PropsPickRay(props, {0, 0, -1000}, {0, 0, 1}, &pickDist, &pickIndex, &pickLayer));
    EXPECT_EQ(pickIndex, 0u);
    EXPECT_EQ(pickLayer, 0u);
    EXPECT_FALSE(PropsViewLoaded(props));
    TArray<HGrModel> models, second;
    PropsUpdate(props, false, 0.1f, 1, &models, &second);
    EXPECT_TRUE(PropsViewLoaded(props));
    uint32_t drawn = 0;
    std::vector<HModel> made;
    std::vector<int32_t> times;
    for (IProps::Prop* p : props->propArray) {
        ASSERT_TRUE(p->model);
        EXPECT_EQ(ModelIsLoaded(p->model), 1u);  // not the stand-in
        made.push_back(p->model);
        times.push_back(PmTime(p->model));
        EXPECT_EQ(p->drawnFrame, props->renderFrame);
        EXPECT_GT(p->grCount, 0u);
        drawn += p->grCount;
        EXPECT_NE(PropsGetModelFileName(props, p->propIndex), nullptr);
    }
    EXPECT_EQ(models.Count(), drawn);
    EXPECT_EQ(second.Count(), props->propArray[1]->grCount);  // only the surface prop's
    // Drawn this frame: a ray down onto the first prop meets its square on the ground.
    float down = 5000;
    EXPECT_TRUE(PropsIntersectModel(props, 0, {0, 0, -1000}, {0, 0, 1}, &down));
    EXPECT_NEAR(down, 1000, 0.01);
    // A second main pass and the reflection of the same update step nothing.
    PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
    TArray<HGrModel> mirrored;
    PropsUpdate(props, true, 0.1f, 1, &mirrored, nullptr);
    EXPECT_EQ(mirrored.Count(), drawn);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(props->propArray[i]->model, made[i]);  // made once
        EXPECT_EQ(PmTime(made[i]), times[i]) << i;
    }
    // The next update steps each of them again.
    PropsUpdate(props, false, 0.1f, 2, &models, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(PmTime(made[i]), times[i]) << i;

    // With its model made the always-drawn prop is still listed once: it
    // stays out of the grid.
    PropsSetView(props, {0, -1000, -500}, {0, 0, -50}, 21504, all.words, all.words);
    EXPECT_EQ(props->viewList.Count(), 3u);
    EXPECT_EQ(props->reflectList.Count(), 3u);

    // Cells hidden: only the always-drawn prop stays, every frame, and the
    // others were not drawn this frame, so no ray meets their models.
    PmAll none;
    for (uint32_t& w : none.words)
        w = 0;
    for (uint32_t counter = 3; counter < 6; ++counter) {
        PropsSetView(props, {0, -1000, -500}, {0, 0, -50}, 21504, none.words, none.words);
        ASSERT_EQ(props->viewList.Count(), 1u);
        EXPECT_EQ(props->viewList[0]->propIndex, 2u);
        ASSERT_EQ(props->reflectList.Count(), 1u);
        models.SetCount(0);
        PropsUpdate(props, false, 0.1f, counter, &models, nullptr);
        EXPECT_EQ(models.Count(), props->propArray[2]->grCount);
    }
    float dist = 5000;
    EXPECT_FALSE(PropsIntersectModel(props, 0, {0, 0, -1000}, {0, 0, 1}, &dist));
    EXPECT_EQ(dist, 5000.0f);
    EXPECT_TRUE(PropsIntersectModel(props, 2, {5000, 5000, -1000}, {0, 0, 1}, &dist));
}

// The line from the camera to its target crosses the drawn square: the prop
// (its cylinder 120 high) waits 1.5 s, then fades to the floor; with fading
// off it comes back after the 0.5 s wait.
TEST_F(PropsModelTest, PropBetweenCameraAndTargetFadesAndComesBack) {
    Import({PmProp(0, 0)});
    PmAll            all;
    TArray<HGrModel> models;
    IProps::Prop*    p = props->propArray[0];
    std::vector<float> opacity;
    // One update counter throughout: the figure's animation stands still
    // (it would carry the square away), while each pass still fades by 0.1 s.
    auto frames = [&](uint32_t count) {
        for (uint32_t frame = 0; frame < count; ++frame) {
            PropsSetView(props, {0, -1000, -300}, {0, 1000, 300}, 21504, all.words, all.words);
            models.SetCount(0);
            PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
            opacity.push_back(p->opacity);
        }
    };
    frames(25);
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(opacity[i], 1.0f) << i;
    EXPECT_NEAR(opacity[15], 0.8, 1e-6);
    EXPECT_EQ(opacity[24], 0.2f);
    PropsSetFadeEnabled(props, false);
    frames(7);
    for (uint32_t i = 25; i < 30; ++i)
        EXPECT_EQ(opacity[i], 0.2f) << i;
    EXPECT_NEAR(opacity[30], 0.6, 1e-6);
    EXPECT_EQ(opacity[31], 1.0f);
}

// A camera on its target has no direction: nothing blocks, and the line
// that says so is written once a frame, not once a prop.
TEST_F(PropsModelTest, CameraOnItsTargetIsLoggedOnceAFrame) {
    Import({PmProp(0, 0), PmProp(60, 0), PmProp(0, 60)});
    PmAll            all;
    TArray<HGrModel> models;
    LogCapture       log;
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        PropsSetView(props, {0, 0, -50}, {0, 0, -50}, 21504, all.words, all.words);
        models.SetCount(0);
        PropsUpdate(props, false, 0.1f, frame, &models, nullptr);
        EXPECT_EQ(log.Count(u"Props: uVec="), frame);
    }
    for (const IProps::Prop* p : props->propArray) {
        EXPECT_EQ(p->opacity, 1.0f);
        EXPECT_EQ(p->fadeDelay, 1.5f);
    }
}

TEST_F(PropsModelTest, TallPropOfTopExactly36NeverFades) {
    Import({PmProp(0, 0)});
    PmAll all;
    TArray<HGrModel> models;
    PropsSetView(props, {0, -1000, -300}, {0, 1000, 300}, 21504, all.words, all.words);
    PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
    IProps::Prop* p = props->propArray[0];
    ASSERT_TRUE(p->model);
    p->modelData->top = 36;
    for (uint32_t frame = 2; frame < 40; ++frame) {
        PropsSetView(props, {0, -1000, -300}, {0, 1000, 300}, 21504, all.words, all.words);
        models.SetCount(0);
        PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
    }
    EXPECT_EQ(p->opacity, 1.0f);
    EXPECT_EQ(p->fadeDelay, 1.5f);
}

// The debug colouring: each mode gives every prop's model the overlay of
// its flags (the table written out by hand), a model made later takes the
// mode in force, the white view comes and goes with mode 5, and seven steps
// come back to the normal view.
TEST_F(PropsModelTest, VisModesColourEachPropByItsFlagsAndCycleBack) {
    const uint8_t flags[] = {0, PROP_FLAG_NO_COLLISION, PROP_FLAG_NO_SIGHT,
                             PROP_FLAG_NO_COLLISION | PROP_FLAG_NO_SIGHT};
    std::vector<ContentPropBloated> list;
    for (uint32_t i = 0; i < 4; ++i)
        list.push_back(PmProp(float(i) * 200, 0, flags[i]));
    list.push_back(PmProp(5000, 0));  // out of the first view's reach
    Import(list);
    PmAll            all;
    TArray<HGrModel> models;
    auto frame = [&](float reach) {
        PropsSetView(props, {0, -500, -300}, {0, 0, 0}, reach, all.words, all.words);
        models.SetCount(0);
        PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
    };
    frame(1536);
    ASSERT_FALSE(props->propArray[4]->model);
    auto type = [&](uint32_t i) { return ModelFromHandle(props->propArray[i]->model)->m_effectModelType; };
    auto white = [&](uint32_t i) { return ModelFromHandle(props->propArray[i]->model)->m_mtl.displayMode; };
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(type(i), 0u) << i;
        EXPECT_EQ(white(i), 0u) << i;
    }
    struct Step {
        uint32_t mode, codes[4], display;
    };
    const Step steps[] = {
        {0, {2, 0, 2, 0}, 0},   {1, {1, 1, 0, 0}, 0},     {2, {3, 0, 0, 0}, 0}, {3, {9, 9, 9, 9}, 0},
        {4, {10, 10, 10, 10}, 0}, {5, {0, 0, 0, 0}, 2}, {6, {0, 0, 0, 0}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "mode " << step.mode);
        PropsCycleVisMode(props);
        ASSERT_EQ(props->visMode, step.mode);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(type(i), step.codes[i]) << i;
            EXPECT_EQ(white(i), step.display) << i;
        }
        if (step.mode == 0) {
            // The box's collision layer is drawn over the first; the second
            // keeps no outline to draw.
            EXPECT_TRUE(ModelFromHandle(props->propArray[0]->model)->m_grEffectModel);
            EXPECT_FALSE(ModelFromHandle(props->propArray[1]->model)->m_grEffectModel);
            // A model made now takes the mode in force.
            frame(21504);
            ASSERT_TRUE(props->propArray[4]->model);
            EXPECT_EQ(type(4), 2u);
        }
    }
    EXPECT_EQ(type(4), 0u);
}

namespace {

// A prop's world rows worked out in double from its forward, up and scale:
// side = forward x up, rows (-side, forward, up) with x and z negated, the
// scale on the three columns.
std::array<glm::dvec4, 3> PmRows(const IProps::Prop& p) {
    const glm::dvec3 f(p.forward.x, p.forward.y, p.forward.z), u(p.up.x, p.up.y, p.up.z);
    const glm::dvec3 side = glm::cross(f, u);
    const double     s    = p.scale;
    return {glm::dvec4(-side.x * s, side.y * s, -side.z * s, p.position.x),
            glm::dvec4(-f.x * s, f.y * s, -f.z * s, p.position.y),
            glm::dvec4(-u.x * s, u.y * s, -u.z * s, p.position.z)};
}

uint32_t PmEmbreeMesh(RTCDevice device, RTCScene scene, const ContentExpCollision& box, const IProps::Prop& p) {
    const auto  rows = PmRows(p);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto*       v    = static_cast<float*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), box.positions.size()));
    for (const auto& q : box.positions)
        for (const glm::dvec4& r : rows)
            *v++ = float(glm::dot(r, glm::dvec4(q[0], q[1], q[2], 1)));
    auto* i = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), box.indices.size() / 3));
    for (uint16_t n : box.indices)
        *i++ = n;
    rtcCommitGeometry(mesh);
    const uint32_t id = rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    return id;
}

// Props on a grid of the given columns and spacing round the origin, each
// raised, turned and scaled by its own random codes.
std::vector<ContentPropBloated> PmTurnedGrid(int count, int columns, float step, std::mt19937& rng) {
    const int rows = (count + columns - 1) / columns;
    std::vector<ContentPropBloated> list;
    for (int i = 0; i < count; ++i) {
        ContentPropBloated p = PmProp(float(i % columns) * step - float(columns - 1) * step / 2,
                                      float(i / columns) * step - float(rows - 1) * step / 2);
        p.position[2]        = float(int(rng() % 60) - 30);
        Vec3 forward, up;
        PropsBloatAngles(uint8_t(rng() % 256), uint8_t(rng() % 24), uint8_t(rng() % 256), &forward, &up);
        p.forward = {forward.x, forward.y, forward.z};
        p.up      = {up.x, up.y, up.z};
        p.scale   = PropsBloatScale(uint8_t(64 + rng() % 128));
        list.push_back(p);
    }
    return list;
}

// The unit direction from o toward aim.
Vec3 PmToward(const Vec3& o, const Vec3& aim) {
    const Vec3  d   = {aim.x - o.x, aim.y - o.y, aim.z - o.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / len, d.y / len, d.z / len};
}

struct PmEmbree {
    RTCDevice device = nullptr;
    RTCScene  scene  = nullptr;
    bool      own    = true;
    PmEmbree() : device(rtcNewDevice(nullptr)), scene(rtcNewScene(device)) {}
    // Adds to another scene (released by its owner).
    PmEmbree(RTCDevice d, RTCScene s) : device(d), scene(s), own(false) {}
    ~PmEmbree() {
        if (!own)
            return;
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // The layer placed by the prop's rows; returns the geometry id.
    uint32_t Add(const ContentExpCollision& layer, const IProps::Prop& p) {
        return PmEmbreeMesh(device, scene, layer, p);
    }
};

}  // namespace

TEST_F(PropsModelTest, PickFindsTheNearestBoxThatEmbreeFinds) {
    // Twenty props on a grid, each turned and scaled by its own codes.
    std::mt19937 rng(0x89);
    Import(PmTurnedGrid(20, 5, 260, rng));
    PmAll all;
    TArray<HGrModel> models;
    PropsSetView(props, {0, -3000, -800}, {0, 0, 0}, 21504, all.words, all.words);
    PropsUpdate(props, false, 0.1f, 1, &models, nullptr);
    PmEmbree ref;
    std::vector<uint32_t> propOf;
    for (const IProps::Prop* p : props->propArray) {
        const uint32_t id = ref.Add(PmBox(), *p);
        propOf.resize(id + 1);
        propOf[id] = p->propIndex;
    }
    rtcCommitScene(ref.scene);
    std::uniform_real_distribution<float> u(-1, 1);
    uint32_t hits = 0, wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        const Vec3 o = {u(rng) * 1200, u(rng) * 1200, -400 + u(rng) * 300};
        const Vec3 d = PmToward(o, {u(rng) * 700, u(rng) * 600, u(rng) * 80 - 40});
        float    t = 0, dist = 25000;
        uint32_t geometry = 0, index = 9, layer = 9;
        const bool expected = EmbreeFirstHit(ref.scene, o, d, 25000, &t, &geometry);
        const bool hit      = PropsPickRay(props, o, d, &dist, &index, &layer);
        if (hit != expected || (hit && (std::fabs(dist - t) > 1e-3f * t + 1e-3f || index != propOf[geometry]))) {
            ++wrong;  // a ray along an edge may fairly fall either way
            continue;
        }
        if (!hit) {
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(layer, 0u);
            continue;
        }
        ++hits;
        EXPECT_EQ(layer, 1u);
    }
    EXPECT_LE(wrong, 10u);
    EXPECT_GT(hits, 2000u);
}


namespace {

constexpr uint32_t PM_FIGURE = 0x5892;
// The figure's two geosets in its own space: a block it always shows and a
// post beside it that its visibility track shows only before 4000 ticks.
const ContentExpCollision PM_BLOCK = PmBoxOf(-40, -40, -90, 40, 40, 0);
const ContentExpCollision PM_POST  = PmBoxOf(55, -25, -60, 105, 25, 0);
constexpr int32_t         PM_POST_HIDES = 4000;

ContentExpGeoset PmGeoset(const ContentExpCollision& box) {
    ContentExpGeoset g;
    g.indices     = {box.indices, box.indices, box.indices};
    g.vertexCount = uint32_t(box.positions.size());
    for (const auto& q : box.positions)
        g.vertices.insert(g.vertices.end(), {q[0], q[1], q[2], 0, 0, -1, 0, 0});
    return g;
}

// The sample figure standing still (bones without keys) with the block and
// the post as its geosets, the post on visibility track 1 (shown while the
// step search's index is even: before the key at 4000), and nothing else
// that draws.
void PmFigure(ContentExpFile& f) {
    ContentExpGeometry& g = f.geometry;
    g.geosets    = {PmGeoset(PM_BLOCK), PmGeoset(PM_POST)};
    g.collision  = {PmBox()};
    g.cloths     = {};
    g.lightnings = {};
    g.clouds     = {};
    g.obstacleTypes  = {};
    g.streakGroups   = {};
    g.streakEmitters = {};
    g.visObjects     = {{{{0, 1}}}};
    ContentExpSkeleton& s = f.skeleton;
    s.attachPoints = {};
    for (ContentExpBone& b : s.bones) {
        b.posTimes = {}, b.positions = {};
        b.rotTimes = {}, b.rotations = {};
        b.scaleTimes = {}, b.scales = {};
        b.flags &= 0xFF;  // no attachment points
    }
    s.visTracks = {ContentExpVisTrack{3, 1, {0, uint32_t(PM_POST_HIDES)}}};
    s.spawns      = {};
    s.deformers   = {};
    s.scaleTracks = {};
    s.lists       = {};
    s.texAnims    = {};
    f.spawnModels = {};
}

}  // namespace

// PropsIntersectModel on its own, each prop asked in turn with the distance
// the earlier ones left (as the map's line test asks them), against Embree
// on the triangles the props drew: each figure's geosets placed in world
// space, the post only where the figure's time leaves it shown.
TEST_F(PropsModelTest, IntersectModelMeetsTheDrawnGeosetsWhereEmbreeDoes) {
    Put(PM_FIGURE, PmFigure);
    names = ModelIdName(PM_FIGURE);
    names.push_back(u'\0');
    names.push_back(u'\0');
    std::mt19937 rng(0x8989);
    Import(PmTurnedGrid(21, 7, 300, rng));
    PmAll all;
    TArray<HGrModel> models;
    // One long step: the speed factors spread the figures over their
    // sequence, some before the post's key and some after.
    PropsSetView(props, {0, -3000, -2000}, {0, -2500, -2000}, 21504, all.words, all.words);
    PropsUpdate(props, false, 0.9f, 1, &models, nullptr);

    // The drawn scene, and the same with every post: where the two differ a
    // hidden post stood in the way.
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene  scene = rtcNewScene(device), every = rtcNewScene(device);
    struct Mesh {
        uint32_t prop;
        bool     post, shown;
    };
    std::vector<Mesh> meshes;
    uint32_t          hidden = 0;
    for (const IProps::Prop* p : props->propArray) {
        ASSERT_TRUE(p->model);
        // Loaded, not the stand-in a refused file gets.
        ASSERT_EQ(ModelIsLoaded(p->model), 1u);
        ASSERT_EQ(p->drawnFrame, props->renderFrame);
        const int32_t time = PmTime(p->model);
        ASSERT_GE(time, 0);
        // The track's keys {0, 4000} with parity 1: shown while the last key
        // at or before the time is the first.
        const bool postShown = time < PM_POST_HIDES;
        hidden += !postShown;
        for (bool post : {false, true}) {
            const ContentExpCollision& box = post ? PM_POST : PM_BLOCK;
            const uint32_t             id  = PmEmbreeMesh(device, scene, box, *p);
            ASSERT_EQ(PmEmbreeMesh(device, every, box, *p), id);
            meshes.resize(id + 1);
            meshes[id] = {p->propIndex, post, !post || postShown};
            if (!meshes[id].shown)
                rtcDisableGeometry(rtcGetGeometry(scene, id));
        }
    }
    rtcCommitScene(scene);
    rtcCommitScene(every);
    EXPECT_GT(hidden, 2u);
    EXPECT_LT(hidden, props->propArray.Count() - 2);

    std::uniform_real_distribution<float> u(-1, 1);
    uint32_t blockHits = 0, postHits = 0, passedHidden = 0, wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        // From above everything toward a point among the figures.
        const Vec3 o   = {u(rng) * 1500, u(rng) * 1000, -1200 + u(rng) * 300};
        const Vec3 d   = PmToward(o, {u(rng) * 1050, u(rng) * 450, u(rng) * 90 - 60});
        float      t = 0, tEvery = 0;
        uint32_t   geometry = 0, geometryEvery = 0;
        const bool want = EmbreeFirstHit(scene, o, d, 25000, &t, &geometry);
        if (EmbreeFirstHit(every, o, d, 25000, &tEvery, &geometryEvery) && !meshes[geometryEvery].shown)
            ++passedHidden;
        float    dist = 25000;
        bool     got  = false;
        uint32_t index = 0;
        for (uint32_t k = 0; k < props->propArray.Count(); ++k)
            if (PropsIntersectModel(props, k, o, d, &dist)) {
                got   = true;
                index = k;
            }
        if (got != want || (want && (std::fabs(dist - t) > 1e-3f * t || index != meshes[geometry].prop))) {
            ++wrong;  // a ray along an edge may fairly fall either way
            continue;
        }
        if (want)
            (meshes[geometry].post ? postHits : blockHits) += 1;
    }
    rtcReleaseScene(every);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    EXPECT_LE(wrong, 5u);
    EXPECT_GT(blockHits, 1000u);
    EXPECT_GT(postHits, 200u);
    // The hidden posts stood in the way of enough rays to matter.
    EXPECT_GT(passedHidden, 50u);
}

namespace {

constexpr uint32_t PM_MAP_ID = 0x102089;

// The set's map as the current map, its props replaced by boxes standing on
// its ground.
class PropsMapPickTest : public PropsModelTest {
protected:
    void SetUp() override {
        TrnTableInit();
        m_files   = std::make_unique<MapArchive>(dir / "Kv.dat");
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        MapDestroy();  // closes the props' models before the model rig goes
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        m_files.reset();
    }

    TempFolder                  dir;
    PropContext*                m_context = nullptr;
    std::unique_ptr<MapArchive> m_files;
};

}  // namespace

// MapPickRay against Embree on the ground's triangles and the boxes placed as
// the model module places them: 10,000 rays from above meet the same point.
TEST_F(PropsMapPickTest, PickMeetsPropsAndGroundWhereEmbreeDoes) {
    m_files->Write(PM_MAP_ID, MAP_STREAM_STRIPPED, SetMapFile());
    char16_t mapName[FILE_ID_MAX_PATH];
    FileIdToName(PM_MAP_ID, mapName);
    ASSERT_TRUE(MapCreate(mapName, nullptr, 0));
    CMap*   map = MapGetCurrent();
    MapRect r{};
    MapGetRect(&r);
    std::vector<ContentPropBloated> list;
    std::mt19937                          prng(0x89);
    std::uniform_real_distribution<float> u(0, 1);
    // Within the props' view distance of the map's centre.
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const float half = std::min({6000.0f, (r.x1 - r.x0) / 2 - 200, (r.y1 - r.y0) / 2 - 200});
    for (int i = 0; i < 30; ++i) {
        const float x = cx + (u(prng) * 2 - 1) * half, y = cy + (u(prng) * 2 - 1) * half;
        ContentPropBloated p = PmProp(x, y);
        p.position[2]        = MapGetTerrainAltitude({x, y, 0});
        Vec3 forward, up;
        PropsBloatAngles(0, 0, uint8_t(prng() % 256), &forward, &up);
        p.forward = {forward.x, forward.y, forward.z};
        p.up      = {up.x, up.y, up.z};
        p.scale   = PropsBloatScale(uint8_t(96 + prng() % 128));
        p.flags   = i == 0 ? uint8_t(PROP_FLAG_CUBE_MAP) : uint8_t(0);
        list.push_back(p);
    }
    PropsDestroy(map->props);
    map->props = nullptr;
    Import(list, {r.x0, r.y0, r.x1, r.y1});
    map->props = props;
    props      = nullptr;  // the map owns them now
    PmAll            all;
    TArray<HGrModel> models;
    const Vec3       centre = {cx, cy, 0};
    PropsSetView(map->props, {centre.x, centre.y, -3000}, centre, 36864, all.words, all.words);
    ASSERT_EQ(map->props->viewList.Count(), 30u);
    PropsUpdate(map->props, false, 0.1f, 1, &models, nullptr);
    // The map's cube map reaches the model of the prop that asks for it.
    ASSERT_NE(MapGetCubeMapTexture(map->props->propArray[0]->position), nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HGrTexture cube = ModelGetBlitTexture(map->props->propArray[i]->model, 4);
        EXPECT_EQ(cube != nullptr, i == 0) << i;
        if (cube)
            HandleClose(HandleRecOf(cube));
    }

    MapTerrainEmbree ground;
    float            top = 1e9f;
    for (uint32_t i = 0; i < ground.cols * ground.rows; ++i)
        top = std::min(top, ground.vertices[3 * i + 2]);
    PmEmbree boxes(ground.device, ground.scene);
    std::vector<bool> isBox;
    for (const IProps::Prop* p : map->props->propArray) {
        const uint32_t id = boxes.Add(PmBox(), *p);
        isBox.resize(id + 1);
        isBox[id] = true;
    }
    rtcCommitScene(ground.scene);
    uint32_t propHits = 0, groundHits = 0, wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        // Aimed at a box half the time, from above everything.
        const IProps::Prop* aim = map->props->propArray[uint32_t(i) % 30];
        Vec3 target = i % 2 ? Vec3{aim->position.x + (u(prng) - 0.5f) * 120, aim->position.y + (u(prng) - 0.5f) * 120,
                                   aim->position.z}
                            : Vec3{cx + (u(prng) * 2 - 1) * half, cy + (u(prng) * 2 - 1) * half, 0};
        if (!(i % 2))
            target.z = MapGetTerrainAltitude(target);
        const Vec3  origin = {target.x + (u(prng) - 0.5f) * 1500, target.y + (u(prng) - 0.5f) * 1500,
                              top - 300 - u(prng) * 2000};
        const Vec3  d      = PmToward(origin, target);
        float      t        = 0;
        uint32_t   geometry = 0;
        const bool want     = EmbreeFirstHit(ground.scene, origin, d, 25000, &t, &geometry);
        Vec3       point{};
        uint32_t   plane = 9;
        const bool got   = MapPickRay(origin, d, &point, &plane);
        const Vec3 ref   = {origin.x + d.x * t, origin.y + d.y * t, origin.z + d.z * t};
        const float miss = std::sqrt((point.x - ref.x) * (point.x - ref.x) + (point.y - ref.y) * (point.y - ref.y) +
                                     (point.z - ref.z) * (point.z - ref.z));
        if (got != want || (want && miss > 0.001f * t + 0.01f)) {
            ++wrong;
            continue;
        }
        if (want)
            (geometry < isBox.size() && isBox[geometry] ? propHits : groundHits) += 1;
    }
    // The boxes stand 5000 units and more from the world's origin: a pick
    // that lost its direction to rounding there swung steep rays by a unit
    // or more, meeting about one box in a hundred 2 to 140 units from
    // Embree's point. A ray along an edge may fairly fall either way.
    EXPECT_LE(wrong, 5u);
    EXPECT_GT(propHits, 2000u);
    EXPECT_GT(groundHits, 2000u);
}
