// Debug overlays drawn on llvmpipe: the clipped faces of a plane group and a
// bounding cylinder cover what their projections give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Model/MdlEffectModel.h"
#include "content/ContentModelSide.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kFigure = 0x5601, kClear = 0xFF000000;
constexpr float    kHalfWidth = 200, kDistance = 150;

// Pixel column and row of a point in front of the camera (at the origin along +z).
double Column(const ModelGlScene& s, double x, double z) {
    return (x / z * ModelGlScene::kDepth / kHalfWidth + 1) / 2 * s.width;
}
double Row(const ModelGlScene& s, double y, double z) {
    const double hh = kHalfWidth * s.height / s.width;
    return (1 - y / z * ModelGlScene::kDepth / hh) / 2 * s.height;
}

}  // namespace

TEST(MdlEffectModelPixel, PlaneFacesAndCylindersCoverTheirProjections) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    scene.Camera(kHalfWidth);
    ContentExpFile file;
    // The figure's own face far off the screen: only the overlay shows.
    ModelGlScene::TexturedFigure(&file, scene.Texture("skin.dds", 4, 4, [](uint32_t, uint32_t) { return ~0u; }),
                                 5000, 5000, 5010, 5010);
    file.skeleton.cylinders = {{0, 30, -5, 20}};
    scene.Put(kFigure, file);
    ContentSideFile side;
    side.groups = {ContentSideCube(3, 20)};
    ContentBytes bytes;
    ContentSideWrite(side, &bytes);
    scene.archive.streams[{kFigure, MODEL_STREAM_COLLISION}] = bytes;
    HModel h = scene.Create(kFigure, {0, 0, kDistance});

    struct Case {
        uint32_t type;
        float    half, nearZ;  // the half side (or radius) of the nearest face, its depth
    } cases[] = {{MDL_EFFECT_PLANES, 20, kDistance - 20}, {MDL_EFFECT_CYLINDER_0, 30, kDistance}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ModelSetEffectModel(h, c.type);
        ASSERT_TRUE(ModelFromHandle(h)->m_grEffectModel);
        const ModelGlScene::Box got = scene.Covered(scene.Draw({h}, kClear), kClear);
        // Pixel centres inside the projected square (or the disc's bound).
        const double x0 = Column(scene, -c.half, c.nearZ), x1 = Column(scene, c.half, c.nearZ);
        const double y0 = Row(scene, c.half, c.nearZ), y1 = Row(scene, -c.half, c.nearZ);
        EXPECT_NEAR(got.x0, std::ceil(x0 - 0.5), 1);
        EXPECT_NEAR(got.x1, std::floor(x1 - 0.5), 1);
        EXPECT_NEAR(got.y0, std::ceil(y0 - 0.5), 1);
        EXPECT_NEAR(got.y1, std::floor(y1 - 0.5), 1);
    }
}
