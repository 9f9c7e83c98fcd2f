// The game bars' arithmetic against values worked out by hand: the fill's
// columns and texture coordinates, the ease, the colour transition, the
// line's spring, where the rate arrows go and which source a stat bar fills
// with.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Ui/Controls/UiCtlProgress.h"

namespace {

struct FillCase {
    const char*        name;
    FrameRect          rect;
    uint32_t           width, a, b;  // the source's texture width and edge
    uint32_t           value, maximum;
    std::vector<float> columns;      // x, u of each column from the left
};

TEST(UiCtlProgressTest, FillColumnsAndTextureCoordinates) {
    const float k = 1.0f / 256;
    const FillCase cases[] = {
        // A 100-wide bar at x 10 with the action skins' 256 x 16 texture, edge
        // 180..186: the edge at round(10 + 94 f), the texel right of it at
        // 70 pixels, then its last column stretched.
        {"empty", {10, 20, 110, 36}, 256, 180, 186, 0, 100, {10, 180 * k, 86, 1, 110, 1}},
        {"half", {10, 20, 110, 36}, 256, 180, 186, 50, 100, {10, 133 * k, 110, 233 * k}},
        {"full", {10, 20, 110, 36}, 256, 180, 186, 100, 100, {10, 86 * k, 110, 186 * k}},
        // Above the maximum the edge stays at the bar's end (no reversed quad).
        {"over", {10, 20, 110, 36}, 256, 180, 186, 150, 100, {10, 86 * k, 110, 186 * k}},
        {"no maximum", {10, 20, 110, 36}, 256, 180, 186, 5, 0, {10, 180 * k, 86, 1, 110, 1}},
        // Wider than the texture: both stretched columns.
        {"wide", {0, 0, 600, 16}, 256, 180, 186, 50, 100, {0, 0, 117, 0, 373, 1, 600, 1}},
        // The base source's edge runs backwards (a 6, b 5): e = round(101 / 2).
        {"backward edge", {0, 0, 100, 10}, 16, 6, 5, 50, 100, {0, 0, 44, 0, 62, 1, 100, 1}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UiCtlProgressFillSource source{nullptr, 0, 0.25f, 1, 0.75f, c.width, 16, c.a, c.b};
        UiCtlProgressVertex           v[8];
        const uint32_t                n = UiCtlProgressFillGeometry(c.rect, source, c.value, c.maximum, v);
        ASSERT_EQ(n, c.columns.size());
        for (uint32_t i = 0; i < n; ++i) {
            const bool top = i % 2 == 0;
            EXPECT_FLOAT_EQ(v[i].x, c.columns[i / 2 * 2]) << i;
            EXPECT_NEAR(v[i].u, c.columns[i / 2 * 2 + 1], 1e-6) << i;
            EXPECT_EQ(v[i].y, top ? c.rect.top : c.rect.bottom) << i;
            EXPECT_EQ(v[i].v, top ? 0.25f : 0.75f) << i;
            EXPECT_EQ(v[i].z, 0.0f);
        }
        for (uint32_t i = 2; i < n; ++i)
            EXPECT_LE(v[i - 2].x, v[i].x) << "columns run left to right";
    }
}

TEST(UiCtlProgressTest, EaseColourTransitionAndSpring) {
    EXPECT_FLOAT_EQ(UiCtlProgressEase(0.15f, 0.3f), 0.5f);
    EXPECT_FLOAT_EQ(UiCtlProgressEase(0.075f, 0.3f), 0.84375f);
    EXPECT_FLOAT_EQ(UiCtlProgressEase(0.3f, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(UiCtlProgressEase(0, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(UiCtlProgressEase(5, 0), 1.0f);

    struct {
        float     left;
        ColorArgb from, to, want;
    } lerps[] = {
        {0.5f, 0xFF000000, 0xFFFFFFFF, 0xFF000000},  {0, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF},
        {0.25f, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F}, {0.125f, 0xFF000000, 0xFFFFFFFF, 0xFFD7D7D7},
        // Each byte alone, falling as well as rising, floored.
        {0.25f, 0x80FF0000, 0x000000FF, 0x407F007F},
    };
    for (const auto& l : lerps)
        EXPECT_EQ(UiCtlProgressLerpColor(l.left, l.from, l.to), l.want) << std::hex << l.want;

    // k = 4, x = 0.4, decay = 1 / 1.490667: brightness 1.4 decay, velocity -1.6 decay.
    UiCtlProgressSpring spring{1, 0, 0};
    UiCtlProgressSpringStep(&spring, 0.1f, 0.5f);
    EXPECT_NEAR(spring.value, 0.9391771, 1e-5);
    EXPECT_NEAR(spring.velocity, -1.0733453, 1e-5);
    for (int i = 0; i < 200; ++i)
        UiCtlProgressSpringStep(&spring, 1.0f / 60, 0.5f);
    EXPECT_NEAR(spring.value, 0, 1e-4);
}

TEST(UiCtlProgressTest, RateArrowsBesideTheCentreAndInsideTheBar) {
    struct {
        FrameRect          bounds;
        int32_t            arrows;
        float              textWidth;
        std::vector<float> lefts;
    } cases[] = {
        // w = 10, span (n + 1) w, gap 3w or text + 2w, centre 100.
        {{0, 0, 200, 20}, 2, 0, {115, 125}},
        {{0, 0, 200, 20}, -2, 0, {75, 65}},
        {{0, 0, 200, 20}, 1, 40, {130}},
        {{0, 0, 200, 20}, 3, 180, {160, 170, 180}},  // held at x1 - span
        {{0, 0, 40, 20}, 3, 0, {0, 10, 20}},
        {{0, 0, 40, 20}, 5, 0, {}},                  // the first would start left of the bar
    };
    for (const auto& c : cases) {
        const std::vector<FrameRect> r = UiCtlProgressRateArrowRects(c.bounds, c.arrows, 16, c.textWidth, 10.0f / 16);
        ASSERT_EQ(r.size(), c.lefts.size()) << c.arrows;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_FLOAT_EQ(r[i].left, c.lefts[i]);
            EXPECT_FLOAT_EQ(r[i].right, c.lefts[i] + 10);
            EXPECT_FLOAT_EQ(r[i].bottom, 2);
            EXPECT_FLOAT_EQ(r[i].top, 18);
        }
    }
}

TEST(UiCtlProgressTest, StatSourceBySkinAndTeam) {
    struct {
        uint32_t skin, team, source;
    } cases[] = {
        {0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {9, 8, 18},  // no team
        {5, 0, 10}, {5, 7, 17}, {4, 3, 18}, {9, 0, 18},          // a team fills only skin 5
        {5, 200, 5},                                             // a colour beyond the teams is none
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlProgressStatSource(c.skin, c.team), c.source) << c.skin << " " << c.team;
}

}  // namespace
