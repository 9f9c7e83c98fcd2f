// Picking against Embree: a field of views on the map's ground, each body
// cylinder given to Embree as two closed 96-sided prisms, one inside the
// circle and one around it. For random rays from a camera above the field
// (straight down ones among them) the pick must name the body Embree hits
// first before the ray meets the map's ground, or none; rays on which the two
// prisms disagree graze a rim and are left out. The same holds for the rays
// of random screen points through the camera's transforms.
#include <gtest/gtest.h>

#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "support/AgentWalk.h"

namespace {

constexpr uint32_t kPickSides = 96;
constexpr uint32_t kPickMask  = 0x10000;

struct PickBodies {
    RTCDevice                          device = rtcNewDevice(nullptr);
    RTCScene                           scene  = rtcNewScene(device);
    std::vector<std::vector<float>>    vertices;
    std::vector<std::vector<uint32_t>> indices;
    std::vector<AgentId>               agentOf;  // by geometry id

    ~PickBodies() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // The prism's corners lie on the circle; it is closed by its top and bottom.
    void Add(AgentId agent, float x, float y, float radius, float top, float bottom) {
        vertices.emplace_back();
        indices.emplace_back();
        std::vector<float>&    v = vertices.back();
        std::vector<uint32_t>& i = indices.back();
        for (uint32_t k = 0; k < kPickSides; ++k) {
            float a = 2 * 3.14159265358979f * float(k) / kPickSides;
            v.insert(v.end(), {x + radius * std::cos(a), y + radius * std::sin(a), top});
            v.insert(v.end(), {x + radius * std::cos(a), y + radius * std::sin(a), bottom});
        }
        v.insert(v.end(), {x, y, top, x, y, bottom});
        const uint32_t ct = 2 * kPickSides, cb = ct + 1;
        for (uint32_t k = 0; k < kPickSides; ++k) {
            uint32_t t0 = 2 * k, b0 = t0 + 1, t1 = 2 * ((k + 1) % kPickSides), b1 = t1 + 1;
            i.insert(i.end(), {t0, b0, t1, t1, b0, b1, ct, t0, t1, cb, b1, b0});
        }
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, v.data(), 0, 3 * sizeof(float),
                                   v.size() / 3);
        rtcSetSharedGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, i.data(), 0,
                                   3 * sizeof(uint32_t), i.size() / 3);
        rtcCommitGeometry(mesh);
        uint32_t id = rtcAttachGeometry(scene, mesh);
        rtcReleaseGeometry(mesh);
        if (agentOf.size() <= id)
            agentOf.resize(id + 1);
        agentOf[id] = agent;
    }
};

// The first hit's distance within [0, far], and its geometry; false for none.
bool PickEmbreeHit(RTCScene scene, const Vec3& o, const Vec3& d, float far, float* t, uint32_t* geometry) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
    rh.ray.tnear = 0;
    rh.ray.tfar  = far;
    rh.ray.mask  = 0xFFFFFFFF;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    *t = rh.ray.tfar;
    if (geometry)
        *geometry = rh.hit.geomID;
    return true;
}

class AvPickEmbree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        AvInit();
    }
    void TearDown() override {
        GrTransResetStacks();
        AvClear();
    }
    // Forty views of random bodies over a square round centre, each body in
    // Embree twice: inside its circle and around it.
    void Field(const Vec2& centre, float field) {
        const float outward = 1 / std::cos(3.14159265358979f / kPickSides);
        for (AgentId id = 1; id <= 40; ++id) {
            Vec2 at = {centre.x + (RandomFloat01() - 0.5f) * field, centre.y + (RandomFloat01() - 0.5f) * field};
            AgentCreateParams p{};
            p.id = id, p.agentDef = AgentWalk::kDef, p.point = {at, 0, nullptr}, p.facing = {1, 0}, p.facingMode = 1;
            p.maxSpeed = AgentWalk::kMaxSpeed, p.moveSpeed = 1, p.boundingRadius = 10;
            p.targetPoint = p.segmentPoint = PathPointInvalid();
            ASSERT_TRUE(AgentMsgCreate(p));
            AvGadgetCreate(id, 1);
            CAvAgent* v = ManagerFindAgent(id);
            ASSERT_TRUE(v);
            const float radius = 10 + 50 * RandomFloat01(), height = 40 + 160 * RandomFloat01();
            v->m_cylinders[1] = {radius, height};
            v->m_position.z   = MapGetAltitude({at, 0, nullptr}, radius * 0.25f) - 1.0f;
            v->m_flags |= kPickMask;
            PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, at.x, at.y, radius);
            bodies.Add(id, at.x, at.y, radius, v->m_position.z - height, v->m_position.z);
            outer.Add(id, at.x, at.y, radius * outward, v->m_position.z - height, v->m_position.z);
        }
        rtcCommitScene(bodies.scene);
        rtcCommitScene(outer.scene);
    }
    // The body Embree meets first along the ray before limit (0 for none);
    // false when the ray grazes a rim (the two prism sets disagree) or meets
    // a body within a unit of the ground.
    bool EmbreeFirst(const Vec3& o, const Vec3& d, float limit, AgentId* agent) const {
        auto first = [&](const PickBodies& set, float far) {
            float    t;
            uint32_t geometry;
            return PickEmbreeHit(set.scene, o, d, far, &t, &geometry) ? set.agentOf[geometry] : 0u;
        };
        *agent = first(bodies, limit);
        return first(outer, limit) == *agent && first(bodies, limit + 1) == first(outer, limit - 1);
    }
    PickBodies bodies, outer;
    AgentWalk walk;
};

TEST_F(AvPickEmbree, PickIsTheFirstBodyEmbreeHitsBeforeTheGround) {
    RandomSeed(2024, 12);
    const Vec2 centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
    const float field = 1200;
    Field(centre, field);

    const Vec3 eye = {centre.x - 300, centre.y + 200, -1500};
    AvSetCamera(eye, {centre.x, centre.y, 0});
    TArray<HGrModel> list;
    uint32_t         first, count;
    AvRender(0.016f, &list, &first, &count);

    uint32_t picked = 0, compared = 0;
    for (int i = 0; i < 3000; ++i) {
        Vec3 o = eye, d;
        if (i % 10 == 0) {
            // Straight down from above a point of the field.
            o = {centre.x + (RandomFloat01() - 0.5f) * field, centre.y + (RandomFloat01() - 0.5f) * field, -1500};
            d = {0, 0, 1};
        } else {
            Vec3  target = {centre.x + (RandomFloat01() - 0.5f) * field, centre.y + (RandomFloat01() - 0.5f) * field,
                            -150 * RandomFloat01()};
            d            = {target.x - o.x, target.y - o.y, target.z - o.z};
            float len    = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d            = {d.x / len, d.y / len, d.z / len};
        }
        // The ground ends the ray where the map says it does.
        float limit = AV_VIEW_RANGE;
        MapIntersectTerrain(o, d, &limit);
        AgentId expected = 0;
        if (!EmbreeFirst(o, d, limit, &expected))
            continue;
        ++compared;
        picked += expected != 0;
        AgentId got = AvPickRay(kPickMask, o, d);
        ASSERT_EQ(got, expected) << "ray " << i;
    }
    for (HGrModel h : list)
        HandleClose(HandleRecOf(h));
    EXPECT_GT(compared, 2900u);
    EXPECT_GT(picked, 300u) << "rays that hit a body";
}

// The pick from a point of the screen: the camera's transforms turn random
// screen points into rays (checked here against the camera itself), and the
// pick names the body Embree meets first along each, or none.
TEST_F(AvPickEmbree, ScreenPointsPickTheFirstBodyEmbreeHits) {
    RandomSeed(2024, 105);
    const Vec2  centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
    const float field  = 1200;
    Field(centre, field);

    const Vec3  eye = {centre.x - 400, centre.y - 900, -1300}, target = {centre.x, centre.y, 0};
    const float depth = 20000, half = depth * std::tan(3.14159265f / 6);
    const Rect  window = {-half, -half * 0.75f, half, half * 0.75f};
    const Vec3  up{0, 0, -1};
    GrTransResetStacks();
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    AvSetCamera(eye, target);
    TArray<HGrModel> list;
    uint32_t         first, count;
    AvRender(0.016f, &list, &first, &count);

    auto ray = [](float x, float y, Vec3* o, Vec3* d) {
        Vec3 n, f;
        GrTransUnprojectPoint(&n, x, y, 0);
        GrTransUnprojectPoint(&f, x, y, 1);
        *d              = {f.x - n.x, f.y - n.y, f.z - n.z};
        const float len = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
        *d              = {d->x / len, d->y / len, d->z / len};
        *o              = n;
    };
    // The middle of the screen looks from the eye at the target.
    Vec3 o, d;
    ray(0, 0, &o, &d);
    const Vec3  toTarget = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float length   = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
    EXPECT_NEAR(d.x, toTarget.x / length, 1e-4f);
    EXPECT_NEAR(d.y, toTarget.y / length, 1e-4f);
    EXPECT_NEAR(d.z, toTarget.z / length, 1e-4f);
    EXPECT_LT(std::hypot(o.x - eye.x, o.y - eye.y, o.z - eye.z), depth / 100);

    uint32_t picked = 0, compared = 0;
    for (int i = 0; i < 3000; ++i) {
        const float x = (RandomFloat01() - 0.5f) * 1.2f, y = (RandomFloat01() - 0.5f) * 1.2f;
        ray(x, y, &o, &d);
        float limit = AV_VIEW_RANGE;
        MapIntersectTerrain(o, d, &limit);
        AgentId expected = 0;
        if (!EmbreeFirst(o, d, limit, &expected))
            continue;  // a rim grazed, or a body ending at the ground
        ++compared;
        picked += expected != 0;
        ASSERT_EQ(AvPick(kPickMask, {x, y}), expected) << "screen point " << x << ", " << y;
    }
    for (HGrModel h : list)
        HandleClose(HandleRecOf(h));
    EXPECT_GT(compared, 2900u);
    EXPECT_GT(picked, 200u) << "rays that hit a body";
}

} // namespace
