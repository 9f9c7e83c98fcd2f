// The loading band's eight vertices for widths 1024, 768 and 600: caps of 384
// with a stretched middle, then caps of half the width whose inner texture
// coordinate joins 0.75 at 768 without a jump.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Ui/UiArt.h"
#include "Engine/Gr/GrGeoset.h"

namespace {

TEST(UiArt, LoadingBandVertices) {
    constexpr float E = 1.0f / 1024, T = 1.0f / 256, B = 255.0f / 256;
    struct Row {
        float width;
        float x[8];
        float u[8];
    } rows[] = {
        {1024, {0, 0, 384, 384, 640, 640, 1024, 1024}, {E, E, 0.75f, 0.75f, 0.75f, 0.75f, 0, 0}},
        {768, {0, 0, 384, 384, 384, 384, 768, 768}, {E, E, 0.75f, 0.75f, 0.75f, 0.75f, 0, 0}},
        // 300 of the cap's 384 units: E + (0.75 - E) x 300 / 384.
        {600, {0, 0, 300, 300, 300, 300, 600, 600},
         {E, E, 0.586151123f, 0.586151123f, 0.586151123f, 0.586151123f, 0, 0}},
    };
    for (const Row& r : rows) {
        UiArtBandVertex v[UI_ART_BAND_VERTICES];
        UiArtLoadingBandVertices(r.width, 200, v);
        for (uint32_t i = 0; i < UI_ART_BAND_VERTICES; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, r.x[i]) << r.width << " vertex " << i;
            EXPECT_FLOAT_EQ(v[i].u, r.u[i]) << r.width << " vertex " << i;
            EXPECT_FLOAT_EQ(v[i].y, i % 2 ? 72 : 200) << r.width << " vertex " << i;
            EXPECT_FLOAT_EQ(v[i].v, i % 2 ? B : T) << r.width << " vertex " << i;
            EXPECT_EQ(v[i].z, 0);
        }
    }
    // Just below 768 the inner coordinate is just below 0.75.
    UiArtBandVertex v[UI_ART_BAND_VERTICES];
    UiArtLoadingBandVertices(766, 200, v);
    EXPECT_NEAR(v[2].u, 0.75f, 0.002f);
    EXPECT_LT(v[2].u, 0.75f);
}

// A 200 x 100 quad with two coordinate sets: corners top left, top right,
// bottom left, bottom right, each set from its origin across its size.
TEST(UiArt, QuadGeosetCornersAndSets) {
    const FramePoint sizes[2]   = {{0.5f, 0.25f}, {1, 1}};
    const FramePoint origins[2] = {{0.25f, 0.5f}, {0, 0}};
    HGrGeoset        handle     = UiArtCreateQuadGeoset({200, 100}, 2, sizes, origins);
    ASSERT_TRUE(handle);
    const CIGrGeoset* g = IGrGeosetFromHandle(handle);
    uint32_t          count = 0, fvf = 0, indexCount = 0, active = 0;
    const void*       vertices = nullptr;
    const uint16_t*   indices  = nullptr;
    GrGeosetDdiGetVertices(g->m_id, &count, &vertices, &fvf);
    GrGeosetDdiGetIndices(g->m_id, &indexCount, &indices, &active);
    EXPECT_EQ(fvf, 0x301u);
    ASSERT_EQ(count, 4u);
    const float want[4][7] = {
        {0, 100, 0, 0.25f, 0.5f, 0, 0},
        {200, 100, 0, 0.75f, 0.5f, 1, 0},
        {0, 0, 0, 0.25f, 0.75f, 0, 1},
        {200, 0, 0, 0.75f, 0.75f, 1, 1},
    };
    std::vector<float> got(4 * 7);
    std::memcpy(got.data(), vertices, got.size() * sizeof(float));
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t f = 0; f < 7; ++f)
            EXPECT_EQ(got[v * 7 + f], want[v][f]) << "vertex " << v << " float " << f;
    ASSERT_EQ(indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    HandleClose(HandleRecOf(handle));
}

}  // namespace
