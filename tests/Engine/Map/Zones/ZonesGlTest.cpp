// Zone instances drawn on GL ES (llvmpipe, headless): a level-2 layer of a
// textured face placed by pattern 4, rendered by ZonesRender from above, and
// each instance found drawn at the pixel its position projects to (the
// device matrices applied with glm), and nothing drawn beside the zone.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentZones.h"
#include "support/ModelGlScene.h"
#include "support/ZonesSample.h"

using namespace IZones;

TEST(ZonesGl, InstancesAppearWhereTheirPositionsProject) {
    ModelGlScene scene(160, 120);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    constexpr uint32_t FACE = 0x7104;
    ContentExpFile     file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("zone-white.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }),
                                 -40, -40, 40, 40);
    scene.Put(FACE, file);

    const float  rect[4] = {-3072, -3072, 3072, 3072};
    ContentZones z;
    ContentZoneDef def;
    ContentZoneLayer layer;  // level 2, every slot at the same offset
    layer.spacing = 30;
    layer.pattern = 4;
    layer.models  = {ModelIdName(FACE)};
    layer.weights = {1};
    layer.flags   = {0x1};
    def.layers    = {layer};
    z.defs        = {def};
    ContentZone zone;
    zone.vertices = {{-1500.3f, -1500.7f}, {-1500.3f, 1500.4f}, {1500.6f, 1500.4f}, {1500.6f, -1500.7f}};
    z.zones       = {zone};
    ContentBytes bytes;
    ContentZonesWriteBloated(z, rect, CONTENT_ZONES_FAULT_NONE, &bytes);
    std::u16string names = ModelIdName(FACE) + u'\0' + u'\0';
    CZones* zones = ZonesImport({-3072, -3072, 3072, 3072}, 0, uint32_t(bytes.size()), bytes.data(), names.c_str(),
                                uint32_t(names.size()));
    ASSERT_TRUE(zones);
    const Vec3 eye{0, 0, -4000}, focus{0, 0, 0}, up{0, 1, 0};
    ZonesSetView(zones, focus, eye);
    // Without a map's visibility bits every instance counts as seen.
    std::vector<Prop*> seen;
    const IntRect a = zones->map.levels[2].active;
    for (int32_t y = a.y0; y < a.y1; ++y)
        for (int32_t x = a.x0; x < a.x1; ++x)
            if (const uint32_t word = *ZoneMapCellWord(&zones->map, 2, x, y))
                for (uint32_t i = 0; i < word >> 29; ++i)
                    seen.push_back(ZoneMapBlock(&zones->map, word) + i);
    ASSERT_GT(seen.size(), 8u);
    zones->map.visibleProps[0] = seen;

    GrTransResetStacks();
    // A 60-degree view reaching 20000 units.
    const float halfWidth = 20000 * std::tan(3.14159265f / 6);
    const Rect  window    = {-halfWidth, -halfWidth * 0.75f, halfWidth, halfWidth * 0.75f};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &focus, &up);
    ModelSetView(eye.x, eye.y, eye.z, 0, 0, 1);
    TArray<HGrModel> list;
    ZonesRender(zones, 0, 0.016f, 0, 1, &list);
    ASSERT_GE(list.Count(), seen.size());
    for (uint32_t i = 0; i < list.Count(); ++i)
        GrModelSetFrustum(list[i]);
    const std::vector<uint32_t> frame = scene.gl.DrawModels(list.Count(), list.Ptr());

    float view[16], proj[16];
    GrTransGetDeviceMatrices(view, proj);
    const glm::mat4 clip = glm::make_mat4(proj) * glm::make_mat4(view);
    auto pixel = [&](const Vec3& p, int* px, int* py) {
        const glm::vec4 c = clip * glm::vec4(p.x, p.y, p.z, 1);
        *px = int((c.x / c.w + 1) * 0.5f * float(scene.width));
        *py = int((1 - c.y / c.w) * 0.5f * float(scene.height));
        return c.w > 0;
    };
    uint32_t inFrame = 0;
    for (const Prop* p : seen) {
        int x, y;
        if (!pixel(p->position, &x, &y) || x < 2 || y < 2 || x >= int(scene.width) - 2 || y >= int(scene.height) - 2)
            continue;
        ++inFrame;
        EXPECT_NE(frame[size_t(y) * scene.width + size_t(x)] & 0xFFFFFF, 0u) << p->position.x << "," << p->position.y;
    }
    EXPECT_GT(inFrame, 20u);
    // Outside the zone nothing stands.
    for (const Vec3& q : {Vec3{-2000, 100, 0}, Vec3{2000, -100, 0}, Vec3{0, -1650, 0}, Vec3{300, 1650, 0}}) {
        int x, y;
        ASSERT_TRUE(pixel(q, &x, &y));
        ASSERT_TRUE(x >= 0 && y >= 0 && x < int(scene.width) && y < int(scene.height)) << q.x << "," << q.y;
        EXPECT_EQ(frame[size_t(y) * scene.width + size_t(x)] & 0xFFFFFF, 0u) << q.x << "," << q.y;
    }
    zones->map.visibleProps[0].clear();
    ZonesDestroy(zones);
}

namespace {

HGrTexture s_zglLight = nullptr;

HGrTexture ZglLightSource(CZones*, int32_t, int32_t) {
    return reinterpret_cast<HGrTexture>(HandleDuplicate(HandleRecOf(s_zglLight)));
}

struct ZglFrame {
    std::vector<uint32_t> pixels;
    uint32_t              lit = 0, inFrame = 0;
    double                brightness = 0;  // mean of the lit pixels' green
    uint8_t               clusterFlags = 0;
};

// The set's map's finest cover (white quads: its models are not in the
// module here) drawn as clusters under an oblique camera, each instance's quad
// centre projected with glm.
ZglFrame ZglDrawClusters(ModelGlScene& scene, HGrTexture light) {
    ZglFrame       out;
    CZones* zones = ZonesImportSetMap();
    EXPECT_TRUE(zones);
    if (!zones)
        return out;
    s_zglLight                  = light;
    zones->map.lightSource      = light ? ZglLightSource : [](CZones*, int32_t, int32_t) { return HGrTexture(nullptr); };
    const Vec3 focus{4600, 1656, 0}, eye{4600, 1056, -600}, up{0, 0, -1};  // over the meadow
    ZonesSetView(zones, focus, eye);  // builds the clusters with the light source above
    CZoneMap& m = zones->map;
    for (Cluster& c : m.clusters)
        if (c.model) {
            m.visibleClusters[0].push_back(&c);
            out.clusterFlags |= c.flags;
        }
    EXPECT_FALSE(m.visibleClusters[0].empty());

    GrTransResetStacks();
    // A 60-degree view reaching 20000 units.
    const float halfWidth = 20000 * std::tan(3.14159265f / 6);
    const Rect  window    = {-halfWidth, -halfWidth * 0.75f, halfWidth, halfWidth * 0.75f};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &focus, &up);
    const float full[4] = {1, 1, 1, 1};
    GrDeviceSetConstant(nullptr, GrMatConstGetId("lightDiffusePlusAmbient"), full);
    TArray<HGrModel> list;
    ZonesRender(zones, 0, 0, 0, 1, &list);
    for (uint32_t i = 0; i < list.Count(); ++i)
        GrModelSetFrustum(list[i]);
    out.pixels = scene.gl.DrawModels(list.Count(), list.Ptr());

    float view[16], proj[16];
    GrTransGetDeviceMatrices(view, proj);
    const glm::mat4 clip = glm::make_mat4(proj) * glm::make_mat4(view);
    const IntRect   a    = m.levels[0].active;
    for (int32_t y = a.y0; y < a.y1; ++y)
        for (int32_t x = a.x0; x < a.x1; ++x) {
            const uint32_t word = *ZoneMapCellWord(&m, 0, x, y);
            if (!word)
                continue;
            const Prop* props = ZoneMapBlock(&m, word);
            for (uint32_t i = 0; i < word >> 29; ++i) {
                const Prop& p = props[i];
                if (!p.modelNumber)
                    continue;
                float rx[4], ry[4], rz[4];
                ZoneClusterRows(p, rx, ry, rz);
                // The quad's centre, model (0, 0, -16).
                const glm::vec4 c = clip * glm::vec4(rx[3] - 16 * rx[2], ry[3] - 16 * ry[2], rz[3] - 16 * rz[2], 1);
                if (c.w <= 0)
                    continue;
                const int px = int((c.x / c.w + 1) * 0.5f * float(scene.width));
                const int py = int((1 - c.y / c.w) * 0.5f * float(scene.height));
                if (px < 2 || py < 2 || px >= int(scene.width) - 2 || py >= int(scene.height) - 2)
                    continue;
                const float d = std::hypot(p.position.x - focus.x, p.position.y - focus.y);
                if (d > 1400)  // inside every cluster's full opacity
                    continue;
                ++out.inFrame;
                const uint32_t argb = out.pixels[size_t(py) * scene.width + size_t(px)];
                if (argb & 0xFFFFFF) {
                    ++out.lit;
                    out.brightness += (argb >> 8) & 0xFF;
                }
            }
        }
    if (out.lit)
        out.brightness /= out.lit;
    m.visibleClusters[0].clear();
    ZonesDestroy(zones);
    return out;
}

} // namespace

// Without a light block the clusters draw the atlas alone: the quads' white
// at their instances' places; under a dark light block the device's material
// data (or programs) samples it at each instance and darkens the cover.
TEST(ZonesGl, ClustersDrawTheAtlasWhereTheInstancesProjectDarkenedUnderTheLight) {
    ModelGlScene scene(160, 120);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    const ZglFrame bright = ZglDrawClusters(scene, nullptr);
    EXPECT_EQ(bright.clusterFlags & CLUSTER_FLAG_MULTITEXTURED, 0);
    ASSERT_GT(bright.inFrame, 20u);
    // Most: a few instances' centres fall on clear texels between the
    // leaves (measured 87 % over the set's meadow).
    EXPECT_GE(bright.lit * 10, bright.inFrame * 8) << bright.lit << " of " << bright.inFrame;
    EXPECT_GT(bright.brightness, 200.0);

    const ColorArgb dark  = 0xC0000000u;  // light 63 of 255 over a black shade colour
    HGrTexture      light = GrBuildColorTexture(&dark);
    const ZglFrame  shade = ZglDrawClusters(scene, light);
    HandleClose(HandleRecOf(light));
    EXPECT_NE(shade.clusterFlags & CLUSTER_FLAG_MULTITEXTURED, 0) << "the GL ES device took no light material";
    ASSERT_GT(shade.inFrame, 20u);
    EXPECT_GE(shade.lit * 10, shade.inFrame * 8) << shade.lit << " of " << shade.inFrame;
    // Towards the black shade colour by the whole of the light block's alpha
    // (192 of 255): 63 where the atlas alone gives white.
    EXPECT_NEAR(shade.brightness, 255.0 * (1 - 192.0 / 255.0), 3.0) << bright.brightness;
}
