// Impostors over the recording back end: the target sizes and views a file
// gives, sharing of target sets, the fade between model and quad, the sheets
// running out and the rebalance, device changes and the release of the
// graphics resources. The pictures themselves are MdlImpostorPixelTest's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Gr/GrDevice.h"
#include "MdlModelRig.h"
#include "support/GrGlm.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t CAPS_RENDER_TARGETS = 0x200000;
constexpr uint32_t IMPOSTOR_FIGURE = 0x5501, WIDE = 0x5502, TINY = 0x5503;

uint32_t QuadAlpha(uint32_t id) {
    return IGrModelFromHandle(ImpostorGetQuad(id))->m_submodel[0].color >> 24;
}

bool Holds(const TArray<HGrModel>& list, HGrModel model) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == model)
            return true;
    }
    return false;
}

class ImpostorTest : public MdlModelTestBase {
protected:
    ImpostorTest() {
        rig.SetCaps(CAPS_RENDER_TARGETS);
        // A rebalance period starts with the test.
        ModelTick(1.0f);
        ImpostorCreateSheets();
    }
    ~ImpostorTest() override {
        ImpostorReleaseGpu();
        ModelSetView(0, 0, 0, 0, 1, 0);
    }

    // The camera at distance d from p along the horizontal direction of angle
    // k's eye (so that slot k is the one seen), 205.4 above the model's base.
    static void ViewFromAngle(const Vec3& p, uint32_t k, float d) {
        const float a = (-22.5f - 45.0f * float(k)) * float(M_PI) / 180.0f;
        const Vec3  eye{p.x + d * std::cos(a), p.y + d * std::sin(a), p.z - 205.4f};
        ModelSetView(eye.x, eye.y, eye.z, p.x - eye.x, p.y - eye.y, p.z - 76 - eye.z);
    }

    // Updates into a fresh list (the models' materials count as ready): QUAD,
    // MODEL or both queued.
    static constexpr uint32_t QUAD = 1, MODEL = 2, BOTH = 3;
    uint32_t Update(HModel h, TArray<HGrModel>* list, uint32_t flags = 0) {
        CModel* m = ModelFromHandle(h);
        m->m_flags2 |= MODEL_READY;
        list->Clear();
        ModelUpdate(h, 0, list, flags);
        return (m->m_impostor && ImpostorGetQuad(m->m_impostor) && Holds(*list, ImpostorGetQuad(m->m_impostor)) ? QUAD : 0) |
               (Holds(*list, m->m_grModel) ? MODEL : 0);
    }
};

}  // namespace

// ---- What a file gives -------------------------------------------------------------------------

TEST(ImpostorGeometry, TargetSizeOfTheCylinder) {
    struct Case {
        float    radius, top, bottom;
        uint32_t width, height;
    } cases[] = {
        {36, 72, 0, 32, 32},   {45, 90, 0, 32, 32},    {45, 45, -45, 32, 32},  // the small class, inclusive
        {50, 20, 0, 64, 32},   {10, 100, 0, 32, 64},   {100, 150, 0, 64, 64},
        {46, 23, 0, 64, 64},   {46, 22, 0, 64, 32},    {20, 120, 0, 32, 64},   {30, 120, 0, 64, 64},
        {50, 0, 20, 64, 32},  // the height is |top - bottom|
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        ImpostorTargetSize(c.radius, c.top, c.bottom, &w, &h);
        EXPECT_EQ(w, c.width) << c.radius << " " << c.top << " " << c.bottom;
        EXPECT_EQ(h, c.height) << c.radius << " " << c.top << " " << c.bottom;
    }
}

TEST(ImpostorGeometry, OctantsOfDirections) {
    struct Case {
        float    x, y;
        uint32_t octant;
    } cases[] = {
        {-0.9f, 0.4f, 0}, {-0.4f, 0.9f, 1}, {0.4f, 0.9f, 2},  {0.9f, 0.4f, 3},  {0.9f, -0.4f, 4},
        {0.4f, -0.9f, 5}, {-0.4f, -0.9f, 6}, {-0.9f, -0.4f, 7}, {0, 1, 2},       {0, -1, 5},
        {1, 0, 4},        {-1, 0, 7},        {0.5f, 0.5f, 2},  {-0.5f, -0.5f, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImpostorOctant(c.x, c.y), c.octant) << c.x << ", " << c.y;
}

// The window and depth against glm's look-at and the perspective divide.
TEST(ImpostorGeometry, FittedViewBesideGlm) {
    struct Case {
        float r, top, bottom, size;
    } cases[] = {{20, 120, 0, 3000}, {100, 150, 0, 3000}, {36, 72, -10, 16000}, {50, 20, 0, 600}};
    for (const Case& c : cases) {
        Rect  window;
        float depth;
        ASSERT_TRUE(ImpostorFitView(c.r, c.top, c.bottom, c.size, &window, &depth));
        const glm::mat4 view = glm::lookAtLH(glm::vec3(c.size * 0.9659258f, 0, -205.4f), glm::vec3(0, 0, -76),
                                             glm::vec3(0, 0, -1));
        float d = 0, x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        glm::vec4 corners[8];
        for (int i = 0; i < 8; ++i) {
            corners[i] = view * glm::vec4((i & 1) ? c.r : -c.r, (i & 2) ? c.r : -c.r, (i & 4) ? -c.top : -c.bottom, 1);
            d          = std::max(d, corners[i].z);
        }
        for (const glm::vec4& p : corners) {
            x0 = std::min(x0, p.x * d / p.z), x1 = std::max(x1, p.x * d / p.z);
            y0 = std::min(y0, p.y * d / p.z), y1 = std::max(y1, p.y * d / p.z);
        }
        const float tol = 1e-4f * d;
        EXPECT_NEAR(depth, d, tol);
        EXPECT_NEAR(window.x0, x0, tol);
        EXPECT_NEAR(window.y0, y0, tol);
        EXPECT_NEAR(window.x1, x1, tol);
        EXPECT_NEAR(window.y1, y1, tol);
        EXPECT_NEAR(window.x0, -window.x1, tol);  // the camera looks along the model's x axis
    }
    // A size that puts the camera inside the cylinder, or none at all, gives no view.
    Rect  window;
    float depth;
    EXPECT_FALSE(ImpostorFitView(36, 300, 0, 20, &window, &depth));
    EXPECT_FALSE(ImpostorFitView(36, 72, 0, 0, &window, &depth));
    EXPECT_FALSE(ImpostorFitView(36, 72, 0, INFINITY, &window, &depth));
    EXPECT_FALSE(ImpostorFitView(36, 72, 0, NAN, &window, &depth));
}

// A file's cylinder gives its targets' size; a file whose impostor size puts
// the capture camera inside the model gets no impostor and stays a model.
TEST_F(ImpostorTest, FilesGiveTheirTargetSizesOrNoImpostor) {
    struct Case {
        uint32_t id;
        float    radius, top, distance;
        uint32_t width, height;
    } cases[] = {{IMPOSTOR_FIGURE, 50, 20, 3000, 64, 32}, {WIDE, 10, 100, 3000, 32, 64}};
    for (const Case& c : cases) {
        Put(c.id, [&](ContentExpFile& f) {
            f.skeleton.cylinders        = {{0, c.radius, c.top, 0}};
            f.skeleton.impostorDistance = c.distance;
        });
        CModel* m = ModelFromHandle(Make(c.id));
        ASSERT_NE(m->m_impostor, 0u);
        EXPECT_TRUE(m->m_flags & MODEL_FLAG_IMPOSTOR);
        EXPECT_EQ(m->m_impostorDistance, c.distance * c.distance);
        ImpostorSlotInfo slot;
        ASSERT_TRUE(ImpostorGetSlotInfo(ImpostorGetTargetSet(m->m_impostor), 0, &slot));
        EXPECT_EQ(slot.width, c.width);
        EXPECT_EQ(slot.height, c.height);
        EXPECT_EQ(slot.status, IMP_STATUS_NOT_AVAILABLE);
    }

    Put(TINY, [](ContentExpFile& f) {
        f.skeleton.cylinders        = {{0, 36, 300, 0}};
        f.skeleton.impostorDistance = 5;
    });
    LogCapture log;
    HModel     h = Make(TINY);
    CModel*    m = ModelFromHandle(h);
    EXPECT_EQ(m->m_impostor, 0u);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_IMPOSTOR);
    EXPECT_TRUE(std::isinf(m->m_impostorDistance));
    EXPECT_EQ(log.Count(u"gives no view"), 1u);
    ViewFromAngle({0, 0, 0}, 0, 100000);
    TArray<HGrModel> list;
    EXPECT_EQ(Update(h, &list), MODEL);
}

// ---- Sharing ---------------------------------------------------------------------------------

TEST_F(ImpostorTest, ModelsOfOneFileAndOctantShareATargetSet) {
    Put(IMPOSTOR_FIGURE);
    HModel a = Make(IMPOSTOR_FIGURE, 0, {0, 0, 0}), b = Make(IMPOSTOR_FIGURE, 0, {500, 0, 0});
    HModel other = Make(IMPOSTOR_FIGURE, MODEL_CREATE_IMPOSTOR_40, {0, 500, 0});
    const uint32_t ia = ModelFromHandle(a)->m_impostor, ib = ModelFromHandle(b)->m_impostor;
    const uint32_t shared = ImpostorGetTargetSet(ia);
    EXPECT_EQ(ImpostorGetTargetSet(ib), shared);
    // The render flag keys a set of its own.
    EXPECT_NE(ImpostorGetTargetSet(ModelFromHandle(other)->m_impostor), shared);
    ImpostorSetInfo info;
    ASSERT_TRUE(ImpostorGetSetInfo(shared, &info));
    EXPECT_EQ(info.refCount, 2u);
    EXPECT_EQ(info.octant, 2u);  // facing (0, 1)

    // Turning within the octant keeps the set; into another one moves b.
    ModelSetPositionFacing(b, {500, 0, 0}, {0.3f, 0.9539392f, 0});
    EXPECT_EQ(ImpostorGetTargetSet(ib), shared);
    ModelSetPositionFacing(b, {500, 0, 0}, {1, 0, 0});
    const uint32_t turned = ImpostorGetTargetSet(ib);
    EXPECT_NE(turned, shared);
    ASSERT_TRUE(ImpostorGetSetInfo(shared, &info));
    EXPECT_EQ(info.refCount, 1u);
    ASSERT_TRUE(ImpostorGetSetInfo(turned, &info));
    EXPECT_EQ(info.octant, 4u);
    EXPECT_EQ(info.refCount, 1u);

    // The last reference frees the set and its render targets.
    ViewFromAngle({500, 0, 0}, 3, 5000);
    TArray<HGrModel> list;
    EXPECT_EQ(Update(b, &list), QUAD);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 1u);
    Close(b);
    EXPECT_FALSE(ImpostorGetSetInfo(turned, &info));
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 0u);
    for (uint32_t c = IMP_COUNTER_SMALL; c < IMP_COUNTERS; ++c)
        EXPECT_EQ(ImpostorGetCounter(ImpostorCounter(c)), 0u) << c;
}

// ---- Fade ------------------------------------------------------------------------------------

// Coming close, the quad fades out and the model in over 1.5 s of model
// clock; both are drawn meanwhile (the model not settled) and their
// opacities add up to the target.
TEST_F(ImpostorTest, FadeFromImpostorToModelKeepsTheSum) {
    Put(IMPOSTOR_FIGURE);
    HModel   h = Make(IMPOSTOR_FIGURE);
    CModel*  m = ModelFromHandle(h);
    const uint32_t id = m->m_impostor;
    ModelSetOpacity(h, 200);
    ViewFromAngle({0, 0, 0}, 5, 4000);
    TArray<HGrModel> list;
    const uint32_t renders = ImpostorGetRenderTotal();
    EXPECT_EQ(Update(h, &list), QUAD);  // far from the first sight: the quad alone
    EXPECT_EQ(ImpostorGetFadeLevel(id), IMP_FADE_TICKS);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + 1);
    EXPECT_EQ(QuadAlpha(id), 200u);
    EXPECT_TRUE(ModelIsSettled(h));

    ViewFromAngle({0, 0, 0}, 5, 1000);
    for (int step = 1; step <= 6; ++step) {
        ModelTick(0.25f);
        const uint32_t drawn = Update(h, &list);
        EXPECT_EQ(ImpostorGetFadeLevel(id), IMP_FADE_TICKS - 25000 * step) << step;
        EXPECT_EQ(ModelIsSettled(h), step == 6) << step;
        if (step < 6) {
            EXPECT_EQ(drawn, BOTH) << step;
            EXPECT_EQ(QuadAlpha(id) + m->m_opacity, 200u) << step;
            EXPECT_EQ(QuadAlpha(id), 200u * (6 - step) / 6) << step;
        } else {
            EXPECT_EQ(drawn, MODEL);
            EXPECT_EQ(m->m_opacity, 200u);
        }
    }
    // Going away again brings the quad back over the same time; the slot is
    // already rendered.
    ViewFromAngle({0, 0, 0}, 5, 4000);
    ModelTick(0.75f);
    EXPECT_EQ(Update(h, &list), BOTH);
    EXPECT_EQ(ImpostorGetFadeLevel(id), 75000);
    EXPECT_EQ(QuadAlpha(id) + m->m_opacity, 200u);
    ModelTick(1.0f);
    EXPECT_EQ(Update(h, &list), QUAD);
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + 1);
    // Impostors forbidden: the model at its target opacity.
    ModelForceNoImpostors(1);
    EXPECT_EQ(Update(h, &list), MODEL);
    ModelForceNoImpostors(0);
    EXPECT_EQ(m->m_opacity, 200u);
}

// ---- Sheets, rebalance, device changes ---------------------------------------------------------

// 64 x 64 targets fill the 14 sheets at 224 regions. A slot seen then has no
// region and its model stays a model; the next rebalance gives the busiest
// slots the regions of those used least.
TEST_F(ImpostorTest, ExhaustedSheetsRebalanceToTheBusiestSlots) {
    const uint32_t files = 4;
    for (uint32_t f = 0; f < files; ++f)
        Put(0x5510 + f, [](ContentExpFile& file) { file.skeleton.cylinders = {{0, 100, 150, 0}}; });
    // 28 target sets: 4 files x 7 facings; two more (the render flag keys them) wait.
    std::vector<HModel> models;
    for (uint32_t i = 0; i < 30; ++i) {
        const float a = float(i % 7) * 2 * float(M_PI) / 7.0f + 0.1f;
        HModel h = Make(0x5510 + i / 7 % files, i < 28 ? 0 : MODEL_CREATE_IMPOSTOR_40, {float(i) * 10000, 0, 0});
        ModelSetPositionFacing(h, {float(i) * 10000, 0, 0}, {std::cos(a), std::sin(a), 0});
        models.push_back(h);
    }
    TArray<HGrModel> list;
    for (uint32_t i = 0; i < 28; ++i) {
        for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
            ViewFromAngle({float(i) * 10000, 0, 0}, k, 4000);
            ASSERT_EQ(Update(models[i], &list), QUAD) << i << " " << k;
        }
    }
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 224u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_LARGE), 224u);
    uint32_t freeSheets, fullSheets;
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets, 0u);
    EXPECT_EQ(fullSheets, IMP_SHEET_COUNT);

    // In the same frame the 29th model is seen from angle 6, three times.
    auto busy = [&](uint32_t i, uint32_t k, uint32_t uses) {
        HModel h = models[i];
        ViewFromAngle({float(i) * 10000, 0, 0}, k, 4000);
        for (uint32_t u = 0; u < uses; ++u)
            EXPECT_EQ(Update(h, &list), MODEL);
        ImpostorSlotInfo slot;
        EXPECT_TRUE(ImpostorGetSlotInfo(ImpostorGetTargetSet(ModelFromHandle(h)->m_impostor), k, &slot));
        EXPECT_EQ(slot.status, IMP_STATUS_NOT_AVAILABLE);
        EXPECT_EQ(slot.useCount, uses);
    };
    auto rendered = [&](uint32_t i, uint32_t k) {
        ImpostorSlotInfo slot;
        EXPECT_TRUE(ImpostorGetSlotInfo(ImpostorGetTargetSet(ModelFromHandle(models[i])->m_impostor), k, &slot));
        return slot.status == IMP_STATUS_RENDERED;
    };
    auto withoutRegion = [&]() {
        uint32_t count = 0;
        for (uint32_t i = 0; i < 28; ++i) {
            for (uint32_t k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
                count += !rendered(i, k);
        }
        return count;
    };
    busy(28, 6, 3);
    uint32_t renders = ImpostorGetRenderTotal();
    ModelTick(0.6f);
    // The slots seen once this frame keep theirs, but for the last one.
    EXPECT_TRUE(rendered(28, 6));
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + 1);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 224u);
    EXPECT_EQ(withoutRegion(), 1u);
    EXPECT_EQ(Update(models[28], &list), BOTH);  // fading in from the model

    // Later the 30th is seen from angle 2: no slot was used in that frame
    // but this one, so the regions at the end of the list go.
    ModelTick(0.6f);
    busy(29, 2, 2);
    renders = ImpostorGetRenderTotal();
    ModelTick(0.6f);
    EXPECT_TRUE(rendered(29, 2));
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + 1);
    const uint32_t targets = ImpostorGetCounter(IMP_COUNTER_TARGETS);
    EXPECT_LE(targets, 224u);
    EXPECT_EQ(224u - withoutRegion() + (rendered(28, 6) ? 1 : 0) + 1, targets);
    EXPECT_EQ(Update(models[29], &list), BOTH);
}

// The half second between rebalances counts by difference on the wrapping
// clock: a period that ends past the wrap has not ended just before it.
TEST_F(ImpostorTest, RebalancePeriodAcrossTheClockWrap) {
    const uint32_t before = 0xFFFFFFFFu - 20000;
    // Forward in steps the period takes as forward, to `before`.
    for (uint32_t t = ImpostorGetRebalanceTime(), steps = 0; ImpostorGetRebalanceTime() != before && steps < 16; ++steps) {
        const uint32_t left = before - t;
        t += left > 50000 && left < 0x40000000 ? left : 0x3FFFFFFF;
        ImpostorTick(t);
    }
    ASSERT_EQ(ImpostorGetRebalanceTime(), before);
    ImpostorTick(before + 10000);
    EXPECT_EQ(ImpostorGetRebalanceTime(), before);
    ImpostorTick(before + 40000);  // past the wrap, 0.4 s on
    EXPECT_EQ(ImpostorGetRebalanceTime(), before);
    ImpostorTick(before + 50001);
    EXPECT_EQ(ImpostorGetRebalanceTime(), before + 50001);
}

// A new device generation renders every target again; the device losing
// render targets, or the graphics resources going, takes the quads away
// until the sheets are made again.
TEST_F(ImpostorTest, DeviceChangesAndReleasingTheGraphicsResources) {
    Put(IMPOSTOR_FIGURE);
    HModel  h  = Make(IMPOSTOR_FIGURE);
    CModel* m  = ModelFromHandle(h);
    const uint32_t id = m->m_impostor;
    TArray<HGrModel> list;
    for (uint32_t k : {0u, 3u}) {
        ViewFromAngle({0, 0, 0}, k, 4000);
        EXPECT_EQ(Update(h, &list), QUAD);
    }
    const uint32_t renders = ImpostorGetRenderTotal();
    ModelTick(0);
    EXPECT_EQ(ImpostorGetRenderTotal(), renders);
    GrDeviceReset(rig.device);
    ModelTick(0);
    EXPECT_EQ(ImpostorGetRenderTotal(), renders + 2);
    EXPECT_EQ(Update(h, &list), QUAD);

    // Render targets gone from the device: everything goes.
    rig.SetCaps(0);
    GrDeviceReset(rig.device);
    ModelTick(0);
    EXPECT_FALSE(ImpostorsEnabled());
    EXPECT_EQ(ImpostorGetQuad(id), nullptr);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 0u);
    EXPECT_EQ(Update(h, &list), MODEL);
    // Sheets cannot be made on such a device.
    ImpostorCreateSheets();
    EXPECT_FALSE(ImpostorsEnabled());

    rig.SetCaps(CAPS_RENDER_TARGETS);
    ImpostorCreateSheets();
    EXPECT_TRUE(ImpostorsEnabled());
    ModelTick(0.5f);
    EXPECT_EQ(Update(h, &list), QUAD);

    ImpostorReleaseGpu();
    EXPECT_EQ(ImpostorGetQuad(id), nullptr);
    uint32_t freeSheets, fullSheets;
    ImpostorGetSheetCounts(&freeSheets, &fullSheets);
    EXPECT_EQ(freeSheets + fullSheets, 0u);
    EXPECT_EQ(Update(h, &list), MODEL);
}
