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
#include <memory>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "support/AgentWalk.h"
#include "support/AvBoxView.h"
#include "support/AvPlainView.h"
#include "support/EmbreeHit.h"
#include "support/GrBoxModel.h"

namespace {

constexpr uint32_t kPickSides = 96;
constexpr uint32_t kPickMask  = 0x10000;
constexpr float    kPickDepth = 20000;

// A closed prism of kPickSides sides whose corners lie on the circle, into
// the scene; its geometry id.
uint32_t PickPrism(RTCDevice device, RTCScene scene, float x, float y, float radius, float top, float bottom) {
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto*       v    = static_cast<float*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                   3 * sizeof(float), 2 * kPickSides + 2));
    auto*       i    = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                      3 * sizeof(uint32_t), 4 * kPickSides));
    for (uint32_t k = 0; k < kPickSides; ++k) {
        float a = 2 * 3.14159265358979f * float(k) / kPickSides;
        for (float z : {top, bottom}) {
            *v++ = x + radius * std::cos(a);
            *v++ = y + radius * std::sin(a);
            *v++ = z;
        }
    }
    for (float z : {top, bottom}) {
        *v++ = x;
        *v++ = y;
        *v++ = z;
    }
    const uint32_t ct = 2 * kPickSides, cb = ct + 1;
    for (uint32_t k = 0; k < kPickSides; ++k) {
        uint32_t t0 = 2 * k, b0 = t0 + 1, t1 = 2 * ((k + 1) % kPickSides), b1 = t1 + 1;
        for (uint32_t n : {t0, b0, t1, t1, b0, b1, ct, t0, t1, cb, b1, b0})
            *i++ = n;
    }
    rtcCommitGeometry(mesh);
    uint32_t id = rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    return id;
}

struct PickBodies {
    RTCDevice            device = rtcNewDevice(nullptr);
    RTCScene             scene  = rtcNewScene(device);
    std::vector<AgentId> agentOf;  // by geometry id

    ~PickBodies() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    void Add(AgentId agent, float x, float y, float radius, float top, float bottom) {
        uint32_t id = PickPrism(device, scene, x, y, radius, top, bottom);
        if (agentOf.size() <= id)
            agentOf.resize(id + 1);
        agentOf[id] = agent;
    }
};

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
            AvManagerAddView(new AvPlainView(id, AV_TYPE_GADGET));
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
            return EmbreeFirstHit(set.scene, o, d, far, &t, &geometry) ? set.agentOf[geometry] : 0u;
        };
        *agent = first(bodies, limit);
        return first(outer, limit) == *agent && first(bodies, limit + 1) == first(outer, limit - 1);
    }
    // A camera of 60 degrees and kPickDepth units at the eye for the screen
    // points, and a render pass from there.
    static void LookAndRender(const Vec3& eye, const Vec3& target, TArray<HGrModel>* list, uint32_t* first,
                              uint32_t* count) {
        const float half   = kPickDepth * std::tan(3.14159265f / 6);
        const Rect  window = {-half, -half * 0.75f, half, half * 0.75f};
        const Vec3  up{0, 0, -1};
        GrTransResetStacks();
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kPickDepth);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        AvSetCamera(eye, target);
        AvRender(0.016f, list, first, count);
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
    TArray<HGrModel> list;
    uint32_t         first, count;
    LookAndRender(eye, target, &list, &first, &count);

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
    EXPECT_LT(std::hypot(o.x - eye.x, o.y - eye.y, o.z - eye.z), kPickDepth / 100);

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

// One Embree scene of one closed mesh, for a view's hits taken one by one.
struct PickSolo {
    RTCScene scene = nullptr;
    explicit PickSolo(RTCDevice device) : scene(rtcNewScene(device)) {}
    ~PickSolo() { rtcReleaseScene(scene); }
    PickSolo(const PickSolo&)            = delete;
    PickSolo& operator=(const PickSolo&) = delete;
    float Hit(const Vec3& o, const Vec3& d, float far) const {
        float t;
        return EmbreeFirstHit(scene, o, d, far, &t, nullptr) ? t : INFINITY;
    }
};

void PickBox(RTCDevice device, RTCScene scene, const std::vector<float>& corners, const std::vector<uint16_t>& faces) {
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto*       v    = static_cast<float*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8));
    auto* i = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(uint32_t), faces.size() / 3));
    std::copy(corners.begin(), corners.end(), v);
    std::copy(faces.begin(), faces.end(), i);
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
}

// What a view holds for the reference: its body as inner and outer prisms,
// its box as drawn and grown by the pick's cone (0.01 a unit of distance).
struct PickRefView {
    AgentId                   id;
    uint32_t                  bias;
    std::unique_ptr<PickSolo> inner, outer, box, grown;
};

// The pick of rays from random screen points (one in ten straight down)
// through a field of views with biases, a controlled agent among them (so
// that nearer views' cylinders are refused) and box models, some sticking out
// of their bodies: the pick's rules (cylinders beyond the near limit first,
// then models beyond 20 units, 200 units a bias step, the ground's limit)
// applied to Embree's hits of each view. Rays whose answer a prism's rim, the
// model pick's cone or a near tie could change are left out.
TEST_F(AvPickEmbree, BiasesNearLimitAndModelsPickAsEmbreeDecides) {
    RandomSeed(2026, 105);
    const Vec2  centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
    const float field  = 1000, outward = 1 / std::cos(3.14159265358979f / kPickSides);
    const Vec3  eye = {centre.x - 300, centre.y - 1100, -1100}, target = {centre.x, centre.y, 0};
    GrModelScene             scene;
    std::vector<PickRefView> views;
    std::vector<std::unique_ptr<GrBoxModel>> boxes;  // their models closed by the scene
    RTCDevice                device = rtcNewDevice(nullptr);
    for (AgentId id = 1; id <= 40; ++id) {
        Vec2 at = {centre.x + (RandomFloat01() - 0.5f) * field, centre.y + (RandomFloat01() - 0.5f) * field};
        if (id == 1)
            at = centre;
        AgentCreateParams p{};
        p.id = id, p.agentDef = AgentWalk::kDef, p.point = {at, 0, nullptr}, p.facing = {1, 0}, p.facingMode = 1;
        p.maxSpeed = AgentWalk::kMaxSpeed, p.moveSpeed = 1, p.boundingRadius = 10;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        ASSERT_TRUE(AgentMsgCreate(p));
        const float radius = 10 + 40 * RandomFloat01(), height = 40 + 120 * RandomFloat01();
        const float ground = MapGetAltitude({at, 0, nullptr}, radius * 0.25f) - 1.0f;
        // Two views in three are drawn as a box beside or over the body.
        std::unique_ptr<GrBoxModel> box;
        if (id % 3) {
            const Vec3 lo = {at.x + (RandomFloat01() - 0.5f) * 3 * radius, at.y + (RandomFloat01() - 0.5f) * 3 * radius,
                             ground - height * (0.5f + RandomFloat01())};
            const Vec3 size = {10 + 60 * RandomFloat01(), 10 + 60 * RandomFloat01(), 10 + 60 * RandomFloat01()};
            box = std::make_unique<GrBoxModel>(scene, lo, Vec3{lo.x + size.x, lo.y + size.y, lo.z + size.z});
        }
        PickRefView ref{id, id % 4 == 0 ? 1u : id % 7 == 0 ? 2u : 0u, nullptr, nullptr, nullptr, nullptr};
        AvManagerAddView(new AvBoxView(id, box ? box->model : nullptr, ref.bias));
        CAvAgent* v = ManagerFindAgent(id);
        ASSERT_TRUE(v);
        v->m_cylinders[1] = {radius, height};
        v->m_position.z   = ground;
        v->m_flags |= kPickMask;
        PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, at.x, at.y, radius);
        ref.inner = std::make_unique<PickSolo>(device);
        ref.outer = std::make_unique<PickSolo>(device);
        PickPrism(device, ref.inner->scene, at.x, at.y, radius, ground - height, ground);
        PickPrism(device, ref.outer->scene, at.x, at.y, radius * outward, ground - height, ground);
        rtcCommitScene(ref.inner->scene);
        rtcCommitScene(ref.outer->scene);
        if (box) {
            ref.box   = std::make_unique<PickSolo>(device);
            ref.grown = std::make_unique<PickSolo>(device);
            PickBox(device, ref.box->scene, box->vertices, box->indices);
            // Grown by the cone's radius at the box's far corner (from the
            // eye, or from the height the straight-down rays start at).
            std::vector<float> far = box->vertices;
            float              reach = 1600;
            for (size_t k = 0; k < far.size(); k += 3)
                reach = std::fmax(reach, std::hypot(far[k] - eye.x, far[k + 1] - eye.y, far[k + 2] - eye.z));
            const float g = 0.01f * reach + 0.1f;
            for (size_t k = 0; k < far.size(); k += 3) {
                const float* lo = box->vertices.data();
                const float* hi = box->vertices.data() + 21;
                for (size_t c = 0; c < 3; ++c)
                    far[k + c] += far[k + c] == lo[c] ? -g : far[k + c] == hi[c] ? g : 0;
            }
            PickBox(device, ref.grown->scene, far, box->indices);
            rtcCommitScene(ref.box->scene);
            rtcCommitScene(ref.grown->scene);
            boxes.push_back(std::move(box));
        }
        views.push_back(std::move(ref));
    }
    AvSetControlledAgent(1);
    const Vec3 controlled = ManagerFindAgent(1)->m_position;

    TArray<HGrModel> list;
    uint32_t         first, count;
    LookAndRender(eye, target, &list, &first, &count);
    EXPECT_EQ(count, 27u) << "the drawn views' boxes";

    uint32_t compared = 0, byCylinder = 0, byModel = 0, refused = 0, downPicked = 0;
    for (int i = 0; i < 4000; ++i) {
        const float x = (RandomFloat01() - 0.5f) * 0.9f, y = (RandomFloat01() - 0.5f) * 0.9f;
        Vec3        n, f;
        GrTransUnprojectPoint(&n, x, y, 0);
        GrTransUnprojectPoint(&f, x, y, 1);
        Vec3        d   = {f.x - n.x, f.y - n.y, f.z - n.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d               = {d.x / len, d.y / len, d.z / len};
        Vec3 o          = n;
        // One ray in ten straight down from 1500 units over the field.
        const bool down = i % 10 == 0;
        if (down) {
            o = {centre.x + (RandomFloat01() - 0.5f) * field, centre.y + (RandomFloat01() - 0.5f) * field, -1500};
            d = {0, 0, 1};
        }
        float      limit = AV_VIEW_RANGE;
        MapIntersectTerrain(o, d, &limit);
        const float nearLimit = 0.9f * std::hypot(controlled.x - o.x, controlled.y - o.y, controlled.z - o.z);
        constexpr float kTie = 0.5f;
        auto close = [](float a, float b) { return std::fabs(a - b) < kTie; };
        bool unsure = false;
        // Cylinders, view by view in table order; ties go to the later view.
        AgentId cylinder = 0;
        float   best     = limit;
        bool    nearOne  = false;
        for (const PickRefView& r : views) {
            const float t = r.inner->Hit(o, d, 1e6f), t2 = r.outer->Hit(o, d, 1e6f);
            if (std::isinf(t) != std::isinf(t2) || (!std::isinf(t) && close(t, best)))
                unsure = true;
            if (std::isinf(t) || t > best)
                continue;
            const float dist = std::fmin(t + 200.0f * float(r.bias), limit);
            if (close(dist, nearLimit) || close(dist, best))
                unsure = true;
            if (dist > nearLimit && dist <= best) {
                cylinder = r.id;
                best     = dist;
            } else if (dist <= nearLimit) {
                nearOne = true;
            }
        }
        // Models, when no cylinder was taken: each hit lies between the
        // grown box's and the box's own distance.
        AgentId model = 0;
        float   modelLo = limit, modelHi = limit;
        if (!cylinder) {
            for (const PickRefView& r : views) {
                if (!r.box)
                    continue;
                const float exact = r.box->Hit(o, d, 1e6f), grown = r.grown->Hit(o, d, 1e6f);
                if (std::isinf(grown))
                    continue;
                if (std::isinf(exact) || exact >= limit) {
                    if (grown < limit)
                        unsure = true;  // the cone may or may not reach it
                    continue;
                }
                const float lo = std::fmin(grown + 200.0f * float(r.bias), limit),
                            hi = std::fmin(exact + 200.0f * float(r.bias), limit);
                if (lo <= 20 + kTie && hi > 20 - kTie)
                    unsure = true;
                if (hi <= 20)
                    continue;
                if (!(hi < modelLo - kTie || lo > modelHi + kTie))
                    unsure = unsure || model != 0;  // overlaps the best so far
                if (hi < modelLo || (!model && lo <= modelHi)) {
                    model   = r.id;
                    modelLo = lo;
                    modelHi = hi;
                }
            }
        }
        if (unsure)
            continue;
        ++compared;
        byCylinder += cylinder != 0;
        byModel += !cylinder && model;
        refused += nearOne && !cylinder;
        downPicked += down && (cylinder || model);
        if (down)
            ASSERT_EQ(AvPickRay(kPickMask, o, d), cylinder ? cylinder : model) << "down at " << o.x << ", " << o.y;
        else
            ASSERT_EQ(AvPick(kPickMask, {x, y}), cylinder ? cylinder : model) << "screen point " << x << ", " << y;
    }
    for (HGrModel h : list)
        HandleClose(HandleRecOf(h));
    AvClear();  // the views go before the scene closes their models
    AvInit();
    views.clear();
    rtcReleaseDevice(device);
    EXPECT_GT(compared, 2000u);
    EXPECT_GT(byCylinder, 200u);
    EXPECT_GT(byModel, 50u);
    EXPECT_GT(refused, 50u) << "rays through a body too near for its cylinder";
    EXPECT_GT(downPicked, 20u) << "straight-down rays that picked a view";
}

} // namespace
