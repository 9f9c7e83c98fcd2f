// The shore element: the Shore chunk of the content set's writer and its
// malformed variants, and the strip of one chain inside one map chunk,
// checked against the geometry worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/Shore/Shore.h"
#include "content/ContentWater.h"
#include "support/LogCapture.h"

namespace {

const float kShoreRect[4] = {0, 0, 9216, 6144};

// Dependency names as the map hands them: NUL-terminated, an empty one last.
std::u16string ShoreNames(uint32_t count) {
    std::u16string list;
    for (uint32_t i = 0; i < count; ++i) {
        list += u"shore/foam";
        list += char16_t(u'0' + i);
        list += u".dds";
        list += u'\0';
    }
    list += u'\0';
    return list;
}

CShore* LoadShore(const std::vector<ContentShoreChain>& chains, ContentShoreFault fault, uint32_t names = 2) {
    ContentBytes c;
    ContentShoreWrite(chains, names, fault, &c);
    const std::u16string list = ShoreNames(names);
    return ShoreLoad(kShoreRect, uint32_t(c.size()), c.data(), list.c_str());
}

TEST(Shore, TheWritersChainsLoadAndTheOnePointChainIsDropped) {
    std::vector<ContentShoreChain> chains;
    ContentShoreMake(0, 0, 9216, 6144, 2, &chains);
    ASSERT_EQ(chains.size(), 2u);
    ContentShoreChain lone;
    lone.points = {{100, 6000}};
    chains.push_back(lone);
    LogCapture log;
    CShore*    s = LoadShore(chains, CONTENT_SHORE_FAULT_NONE);
    ASSERT_TRUE(s);
    EXPECT_EQ(log.Count(u"one point"), 1u);
    ASSERT_EQ(s->chains.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const ShrChain* c = s->chains[i];
        EXPECT_EQ(c->loop, chains[i].flags & 1);
        EXPECT_EQ(c->lift, chains[i].lift);
        EXPECT_EQ(c->alpha, chains[i].alpha);
        EXPECT_EQ(c->frequency, chains[i].frequency);
        ASSERT_EQ(c->points.Count(), chains[i].points.size());
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (uint32_t k = 0; k < c->points.Count(); ++k) {
            EXPECT_EQ(c->points[k].x, chains[i].points[k].x);
            EXPECT_EQ(c->points[k].y, chains[i].points[k].y);
            lo[0] = std::min(lo[0], chains[i].points[k].x), hi[0] = std::max(hi[0], chains[i].points[k].x);
            lo[1] = std::min(lo[1], chains[i].points[k].y), hi[1] = std::max(hi[1], chains[i].points[k].y);
        }
        EXPECT_EQ(c->bounds[0], lo[0]);
        EXPECT_EQ(c->bounds[1], lo[1]);
        EXPECT_EQ(c->bounds[2], hi[0]);
        EXPECT_EQ(c->bounds[3], hi[1]);
        const std::u16string want = i == 0 ? u"shore/foam0.dds" : u"shore/foam1.dds";
        EXPECT_EQ(std::u16string(c->texture.Ptr()), want);
    }
    ShoreDestroy(s);
}

TEST(Shore, AChunkWithoutChainsLoads) {
    CShore* s = LoadShore({}, CONTENT_SHORE_FAULT_NONE, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chains.Count(), 0u);
    ShoreDestroy(s);
    // No names at all, as a map without a dependency chunk gives.
    ContentBytes c;
    ContentShoreWrite({}, 0, CONTENT_SHORE_FAULT_NONE, &c);
    s = ShoreLoad(kShoreRect, uint32_t(c.size()), c.data(), nullptr);
    ASSERT_TRUE(s);
    ShoreDestroy(s);
}

TEST(Shore, EveryMalformedChunkIsRefused) {
    std::vector<ContentShoreChain> chains;
    ContentShoreMake(0, 0, 9216, 6144, 2, &chains);
    for (uint32_t f = CONTENT_SHORE_FAULT_NONE + 1; f < CONTENT_SHORE_FAULTS; ++f) {
        SCOPED_TRACE(g_contentShoreFaultNames[f]);
        EXPECT_EQ(LoadShore(chains, ContentShoreFault(f)), nullptr);
    }
    // Every cut of the whole chunk is refused too.
    ContentBytes c;
    ContentShoreWrite(chains, 2, CONTENT_SHORE_FAULT_NONE, &c);
    const std::u16string list = ShoreNames(2);
    for (size_t n = 0; n < c.size(); ++n)
        EXPECT_EQ(ShoreLoad(kShoreRect, uint32_t(n), n ? c.data() : nullptr, list.c_str()), nullptr) << n;
}

struct Strip {
    std::vector<ShrVertex> v;
    std::vector<uint16_t>  i;
};

Strip Build(const std::vector<ShrPoint>& pts, bool loop, float lift = 0, float alpha = 1,
            const float* rect = kShoreRect, uint32_t tw = 256, uint32_t th = 64) {
    Strip          s;
    const uint32_t size[2] = {tw, th};
    ShrBuildStripData(rect, uint32_t(pts.size()), pts.data(), lift, loop, size, alpha, &s.v, &s.i);
    return s;
}

uint32_t AlphaOf(const ShrVertex& v) {
    return v.color >> 24;
}

TEST(Shore, AnOpenChainOfTwoPointsIsOneQuadWithTransparentEnds) {
    const Strip s = Build({{1000, 1000}, {1100, 1000}}, false, 0, 0.8f);
    ASSERT_EQ(s.v.size(), 4u);
    EXPECT_EQ(s.i, (std::vector<uint16_t>{0, 3, 1, 0, 2, 3}));
    for (const ShrVertex& v : s.v)
        EXPECT_EQ(AlphaOf(v), 0u);
    // Left of a chain running +x is +y; W = 64 x 96 / 112.
    const float w = 64.0f * 96 / 112;
    EXPECT_NEAR(w, 54.857f, 0.001f);
    EXPECT_FLOAT_EQ(s.v[0].x, 1000);
    EXPECT_FLOAT_EQ(s.v[0].y, 1000 + w);
    EXPECT_FLOAT_EQ(s.v[1].y, 1000);
    EXPECT_FLOAT_EQ(s.v[2].x, 1100);
    EXPECT_FLOAT_EQ(s.v[2].y, 1000 + w);
    // Lift 0: inner edge at -1, outer at -0.5.
    EXPECT_EQ(s.v[0].z, -0.5f);
    EXPECT_EQ(s.v[1].z, -1.0f);
    EXPECT_EQ(s.v[2].z, -0.5f);
    EXPECT_EQ(s.v[3].z, -1.0f);
    // u grows 112 / 96 / 256 per unit of length; v is 1 outside, 0 inside.
    EXPECT_EQ(s.v[0].u, 0.0f);
    EXPECT_NEAR(s.v[2].u, 100 * 0.0045573, 1e-5);
    EXPECT_NEAR(s.v[3].u, 100 * 0.0045573, 1e-5);
    EXPECT_EQ(s.v[0].v, 1.0f);
    EXPECT_EQ(s.v[1].v, 0.0f);
}

TEST(Shore, ASquareLoopSharesItsVerticesAndEveryInnerVertexHasTheAlpha) {
    // Clockwise as seen with y up, so the band lies outside the square.
    const Strip s = Build({{1000, 1000}, {1000, 1200}, {1200, 1200}, {1200, 1000}}, true, 3, 0.5f);
    ASSERT_EQ(s.v.size(), 10u);
    ASSERT_EQ(s.i.size(), 24u);
    for (size_t k = 0; k < s.v.size(); ++k) {
        EXPECT_EQ(AlphaOf(s.v[k]), k % 2 ? 127u : 0u) << k;
        EXPECT_EQ(s.v[k].z, k % 2 ? 2.0f : 1.0f) << k;
    }
    // The last segment's end repeats the first point with the whole length.
    EXPECT_EQ(s.v[9].x, 1000);
    EXPECT_EQ(s.v[9].y, 1000);
    EXPECT_NEAR(s.v[9].u, 800 * 112.0 / 96 / 256, 1e-5);
    // Corner (1000, 1000): normals of (1200,1000)->(1000,1000) and
    // (1000,1000)->(1000,1200), k = 1: (0,-200) + (-200,0), so the outer
    // vertex lies on the diagonal away from the square.
    const float w = 64.0f * 96 / 112, d = w / std::sqrt(2.0f);
    EXPECT_NEAR(s.v[0].x, 1000 - d, 1e-3);
    EXPECT_NEAR(s.v[0].y, 1000 - d, 1e-3);
    for (uint16_t idx : s.i)
        EXPECT_LT(idx, 10u);
}

TEST(Shore, AChainLeavingTheChunkClosesAtTheSegmentThatLeaves) {
    const float rect[4] = {0, 0, 3072, 3072};
    const Strip s = Build({{2800, 500}, {2950, 500}, {3100, 500}, {3250, 500}, {3400, 500}}, false, 0, 1, rect);
    // Segments 0 and 1 start inside; 1 ends outside and closes; 2 and 3 add nothing.
    ASSERT_EQ(s.v.size(), 6u);
    EXPECT_EQ(s.i, (std::vector<uint16_t>{0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5}));
    EXPECT_EQ(s.v[5].x, 3100);
    EXPECT_EQ(AlphaOf(s.v[5]), 255u);  // not the chain's last point
    EXPECT_EQ(AlphaOf(s.v[1]), 0u);    // its first
    // No segment starts inside: nothing.
    const float away[4] = {3072, 3072, 6144, 6144};
    EXPECT_TRUE(Build({{2800, 500}, {2950, 500}}, false, 0, 1, away).v.empty());
}

TEST(Shore, PointNormalsSpanOneSegmentEachSideOnSmallLoopsElseTwo) {
    // Moving a point two steps away changes the normal only when k = 2.
    auto normalAt0 = [](std::vector<ShrPoint> pts, bool loop) {
        ShrPoint n;
        ShrBuildPointNormal(&n, uint32_t(pts.size()), pts.data(), loop, 0);
        return n;
    };
    auto ring = [](int n) {
        std::vector<ShrPoint> p;
        for (int i = 0; i < n; ++i)
            p.push_back({float(1000 * std::cos(2 * M_PI * i / n)), float(1000 * std::sin(2 * M_PI * i / n))});
        return p;
    };
    for (int n : {5, 8}) {
        std::vector<ShrPoint> a = ring(n), b = a;
        b[2].x += 300;
        b[n - 2].y += 300;
        const ShrPoint na = normalAt0(a, true), nb = normalAt0(b, true);
        EXPECT_NEAR(std::hypot(na.x, na.y), 1.0, 1e-6);
        if (n == 5)
            EXPECT_TRUE(na.x == nb.x && na.y == nb.y) << n;
        else
            EXPECT_FALSE(na.x == nb.x && na.y == nb.y) << n;
    }
    // An open chain of 5 points uses two segments each side of its middle.
    std::vector<ShrPoint> open = {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 50}};
    ShrPoint              before, after;
    ShrBuildPointNormal(&before, 5, open.data(), false, 2);
    open[4].y = 0;
    ShrBuildPointNormal(&after, 5, open.data(), false, 2);
    EXPECT_NE(before.x, after.x);
    EXPECT_EQ(after.x, 0.0f);
    EXPECT_EQ(after.y, 1.0f);
}

TEST(Shore, RepeatedPointsGiveAZeroOffsetNotNaN) {
    const Strip s = Build({{500, 500}, {500, 500}, {500, 500}}, false);
    ASSERT_EQ(s.v.size(), 6u);
    for (const ShrVertex& v : s.v) {
        EXPECT_EQ(v.x, 500.0f);
        EXPECT_EQ(v.y, 500.0f);
        EXPECT_EQ(v.u, 0.0f);
    }
}

TEST(Shore, AStripPastSixteenBitIndicesIsCutAtTheLastSegmentThatFits) {
    std::vector<ShrPoint> pts;
    for (int i = 0; i < 40000; ++i)
        pts.push_back({1.0f + float(i % 200) * 40, 10.0f + float(i / 200) * 30});
    LogCapture  log;
    const Strip s = Build(pts, false);
    EXPECT_LE(s.v.size(), 65535u);
    EXPECT_GE(s.v.size(), 65530u);
    EXPECT_EQ(s.v.size() % 2, 0u);
    EXPECT_EQ(s.i.size() % 6, 0u);
    for (uint16_t idx : s.i)
        ASSERT_LT(idx, s.v.size());
    EXPECT_EQ(log.Count(u"cut short"), 1u);
}

TEST(Shore, AFoldedQuadIsTurnedBack) {
    // A sharp hairpin: the averaged normals cross over on the return leg.
    // The fix runs segment by segment over shared vertices, so only the
    // last quad (whose end vertices nothing later touches) is sure to face
    // the band's way; unfixed, its outer corners would sit across the chain.
    const Strip s = Build({{1000, 1000}, {1400, 1000}, {1010, 1005}}, false);
    ASSERT_EQ(s.i.size(), 12u);
    const size_t t = s.i.size() - 3;
    const ShrVertex &a = s.v[s.i[t]], &b = s.v[s.i[t + 1]], &c = s.v[s.i[t + 2]];
    const double ax = c.x - b.x, ay = c.y - b.y, bx = a.x - b.x, by = a.y - b.y;
    EXPECT_LT(ax * by - ay * bx, 0.0);
}

TEST(Shore, TheWaveStepTable) {
    const struct {
        double  phase;
        uint8_t alpha;  // floor(alpha x 255)
        double  v;
    } cases[] = {
        {0.0, 127, -1.0},                                                  // alpha 0.5
        {0.5 - 1e-9, 229, 0.0625},                                         // alpha 0.9
        {0.5, 229, 0.0625},                                                // a still wave
        {0.75, 162, std::cos(M_PI / 8) * 1.0625 - 1.0},                    // alpha 0.636
        {0.25, uint8_t(std::floor((std::pow(0.5, 8) * 0.4 + 0.5) * 255)), std::sin(M_PI / 4) * 1.0625 - 1.0},
    };
    for (const auto& c : cases) {
        const ShrWave w = ShrWaveStep(c.phase);
        EXPECT_EQ(w.alpha, c.alpha) << c.phase;
        EXPECT_NEAR(w.v, c.v, 1e-6) << c.phase;
    }
    // Frequency 0: both waves frozen at 0.5. Frequency 0.25: a 4-second
    // period, wave B two seconds ahead of wave A.
    double a, b;
    ShrWavePhases(123.4, 0, &a, &b);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(b, 0.5);
    for (double t : {0.0, 1.0, 3.5, 1001.25}) {
        double a2, b2;
        ShrWavePhases(t, 1 / 0.25f, &a, &b);
        ShrWavePhases(t + 2, 1 / 0.25f, &a2, &b2);
        EXPECT_NEAR(b, a2, 1e-9) << t;
        EXPECT_NEAR(a, std::fmod(t, 4) / 4, 1e-9) << t;
    }
}

TEST(Shore, TheLightColoursTheStripsAndClampsEachByte) {
    CShore* s = ShoreCreate(kShoreRect);
    EXPECT_EQ(s->color[0], 255);
    const float   down[3] = {0, 0, 0.5f}, up[3] = {0, 0, -1};
    const uint8_t diffuse[3] = {255, 128, 0}, ambient[3] = {0, 51, 255};
    ShoreSetLight(s, down, diffuse, 0.8f, ambient, 0.5f);
    // (0.5 x d / 255 x 0.8 + m / 255 x 0.5) x 255, floored.
    EXPECT_EQ(s->color[0], 102);  // 0.4 x 255
    EXPECT_EQ(s->color[1], 76);   // (0.5 x 128 x 0.8 + 51 x 0.5) = 76.7
    EXPECT_EQ(s->color[2], 127);
    ShoreSetLight(s, down, diffuse, 4.0f, ambient, 2.0f);
    EXPECT_EQ(s->color[0], 255);
    EXPECT_EQ(s->color[2], 255);
    ShoreSetLight(s, up, diffuse, 1.0f, ambient, 0.1f);
    EXPECT_EQ(s->color[0], 0);  // -255 is held at 0
    EXPECT_EQ(s->color[2], 25);
    EXPECT_EQ(s->lightDir[2], -1.0f);
    ShoreDestroy(s);
}

}  // namespace
