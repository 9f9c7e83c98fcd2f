// The loading band's eight vertices for widths 1024, 768 and 600: caps of 384
// with a stretched middle, then caps of half the width whose inner texture
// coordinate joins 0.75 at 768 without a jump.
#include <gtest/gtest.h>

#include "Client/Ui/UiArt.h"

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

}  // namespace
