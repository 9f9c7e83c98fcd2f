// A generated 4 x 4-chunk terrain, its chunks given a flat material, drawn
// through the graphics core on the GL ES back end (llvmpipe, surfaceless) from
// a camera that sees high-detail chunks and low-detail chunks of several box
// sizes. Checked against the CPU projection of the installed meshes: no
// background pixel inside the terrain's projected outline, and the depth that
// GL wrote agrees with the depth of the nearest installed triangle.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/NullDdi.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "TrnScene.h"

namespace {

constexpr uint32_t W = 320, H = 240;
constexpr uint32_t CLEAR = 0xFF0000FF;
constexpr uint32_t CHUNKS = 4;

double Edge(const double* a, const double* b, double x, double y) {
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
}

TEST(TrnGl, TerrainDrawsWithoutGapsAtTheInstalledDepths) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
    if (!device)
        GTEST_SKIP() << "no GL ES device on this machine";
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(W));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(H));
    GrDeviceSetMode(device, GR_MODE_WINDOWED);

    // Hills over the whole terrain, a ridge across the far half.
    TerrainPrefSet(MAP_PREF_TEX_QUALITY, 2);
    CTerrain* t = TerrainCreate(Rect{0, 0, CHUNKS * 3072.0f, CHUNKS * 3072.0f}, 0);
    ASSERT_TRUE(t);
    const uint32_t n = CHUNKS * CHUNK_SIZE;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            t->mapMgr.heights.At(x, y) = -300 * std::sin(0.05f * x) * std::cos(0.07f * y) -
                                         (y < 40 ? 900.0f * std::exp(-0.01f * float((x - 64) * (x - 64))) : 0.0f);
    TerrainSetRadius(&t->update, 4 * 3072.0f);
    Vec3 focus{1536, CHUNKS * 3072.0f - 1536, 0};  // chunk (0, 0): its neighbours are high detail too
    TerrainUpdate(t, focus, focus, 0);
    TrnRunAll(t);
    HGrMaterial material = TrnFlatMaterial();
    TrnInstallAll(t, material);

    std::vector<HGrModel> models;
    std::set<uint32_t>    boxCounts;
    uint32_t              high = 0;
    ChunkIter             it;
    for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
        TerrainChunk* c = ChunkIterGet(it);
        ASSERT_TRUE(c && c->model);
        const uint32_t color = 0xFF30C040;
        GrModelSetColor(c->model, &color);
        models.push_back(c->model);
        if (c->FlagTest(CHUNK_FLAG_MODEL_HIGH))
            ++high;
        else
            boxCounts.insert(c->boxA.boxCount);
    }
    EXPECT_EQ(models.size(), CHUNKS * CHUNKS);
    EXPECT_GE(high, 1u);
    EXPECT_GE(boxCounts.size(), 3u);  // low chunks at several levels

    // From above the near (bottom) edge, looking across the terrain.
    GrTransResetStacks();
    const Rect window{-16000, -12000, 16000, 12000};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 40000);
    const Vec3 eye{6144, -9000, -9000}, target{6144, 5000, 0}, up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const TrnProjector proj(W, H);

    const std::vector<uint32_t> frame = TrnDrawModels(device, models, W, H, CLEAR);
    // Mesa's GL ES reads depth back (NV_read_depth) as 32-bit fractions of 1;
    // rows bottom first.
    std::vector<uint32_t> depth(size_t(W) * H, 0);
    glReadPixels(0, 0, GLsizei(W), GLsizei(H), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
    bool depthRead = glGetError() == GL_NO_ERROR;
    GrDeviceEndFrame(device);

    // CPU: the nearest installed triangle under each pixel centre.
    std::vector<double> cpu(size_t(W) * H, 2.0);
    for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
        TArray<Vec3> tris;
        ChunkCollectTriangles(ChunkIterGet(it), &tris);
        for (uint32_t i = 0; i < tris.Count(); i += 3) {
            double p[3][3];
            if (!proj.Project(tris[i], p[0]) || !proj.Project(tris[i + 1], p[1]) || !proj.Project(tris[i + 2], p[2]))
                continue;
            double area = Edge(p[0], p[1], p[2][0], p[2][1]);
            if (std::fabs(area) < 1e-9)
                continue;
            int x0 = std::max(0, int(std::floor(std::min({p[0][0], p[1][0], p[2][0]}))));
            int x1 = std::min(int(W) - 1, int(std::ceil(std::max({p[0][0], p[1][0], p[2][0]}))));
            int y0 = std::max(0, int(std::floor(std::min({p[0][1], p[1][1], p[2][1]}))));
            int y1 = std::min(int(H) - 1, int(std::ceil(std::max({p[0][1], p[1][1], p[2][1]}))));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    double cx = x + 0.5, cy = y + 0.5;
                    double w0 = Edge(p[1], p[2], cx, cy) / area, w1 = Edge(p[2], p[0], cx, cy) / area,
                           w2 = Edge(p[0], p[1], cx, cy) / area;
                    if (w0 < 0 || w1 < 0 || w2 < 0)
                        continue;
                    double z = w0 * p[0][2] + w1 * p[1][2] + w2 * p[2][2];
                    cpu[y * W + x] = std::min(cpu[y * W + x], z);
                }
            }
        }
    }

    // The outline: the installed vertices on the terrain's border (the low
    // chunks leave out border samples there), projected, as one polygon.
    const float side = CHUNKS * 3072.0f;
    auto        less = [](const Vec3& a, const Vec3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::set<Vec3, decltype(less)> top(less), right(less), bottom(less), left(less);
    for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
        TArray<Vec3> tris;
        ChunkCollectTriangles(ChunkIterGet(it), &tris);
        for (const Vec3& p : tris) {
            if (p.y == side)
                top.insert(p);
            if (p.x == side)
                right.insert(p);
            if (p.y == 0)
                bottom.insert(p);
            if (p.x == 0)
                left.insert(p);
        }
    }
    std::vector<Vec3> ring(top.begin(), top.end());
    ring.insert(ring.end(), right.rbegin(), right.rend());
    ring.insert(ring.end(), bottom.rbegin(), bottom.rend());
    ring.insert(ring.end(), left.begin(), left.end());
    std::vector<std::array<double, 3>> outline;
    for (const Vec3& p : ring) {
        std::array<double, 3> q;
        EXPECT_TRUE(proj.Project(p, q.data()));
        outline.push_back(q);
    }
    auto winding = [&](double x, double y) {
        int w = 0;
        for (size_t i = 0; i < outline.size(); ++i) {
            const double* a = outline[i].data();
            const double* b = outline[(i + 1) % outline.size()].data();
            if (a[1] <= y && b[1] > y && Edge(a, b, x, y) > 0)
                ++w;
            else if (a[1] > y && b[1] <= y && Edge(a, b, x, y) < 0)
                --w;
        }
        return w;
    };

    std::vector<uint8_t> inOutline(size_t(W) * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            inOutline[y * W + x] = winding(x + 0.5, y + 0.5) != 0;
    uint32_t inside = 0, gaps = 0, compared = 0, depthOff = 0;
    double   worst  = 0;
    for (uint32_t y = 1; y + 1 < H; ++y) {
        for (uint32_t x = 1; x + 1 < W; ++x) {
            // Inside with a pixel of margin on every side.
            bool in = true;
            for (int dy = -1; dy <= 1 && in; ++dy)
                for (int dx = -1; dx <= 1 && in; ++dx)
                    in = inOutline[(y + dy) * W + x + dx];
            if (!in)
                continue;
            ++inside;
            gaps += frame[y * W + x] == CLEAR;
            // Depth where the CPU's nearest surface is the same over the pixel's neighbourhood.
            double z = cpu[y * W + x];
            if (!depthRead || z > 1)
                continue;
            bool smooth = true;
            for (int dy = -1; dy <= 1 && smooth; ++dy)
                for (int dx = -1; dx <= 1 && smooth; ++dx)
                    smooth = std::fabs(cpu[(y + dy) * W + x + dx] - z) < 2e-3;
            if (!smooth)
                continue;
            double gl = depth[(H - 1 - y) * W + x] / 4294967295.0;
            ++compared;
            worst = std::max(worst, std::fabs(gl - z));
            depthOff += std::fabs(gl - z) > 1e-4;
        }
    }
    EXPECT_GT(inside, W * H / 4);
    EXPECT_EQ(gaps, 0u);
    EXPECT_TRUE(depthRead);
    EXPECT_GT(compared, inside / 2);
    // Window depth of a 24-bit buffer; the rasteriser's interpolation differs
    // from the CPU's in the last bits only.
    EXPECT_EQ(depthOff, 0u) << "worst " << worst;

    TerrainFree(t);
    HandleCloseOpt(HandleRecOf(material));
    GrDeviceClose(device);
    GrTransResetStacks();
}

}  // namespace
