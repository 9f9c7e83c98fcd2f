// The colour picker's grid and swatch spring, and the item slot's cells,
// rarity colours, key numbers and stack digits, as tables. The spring is
// checked against the exact critically damped motion it approximates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Ui/Game/Controls/GmCtlSlot.h"

TEST(GmCtlColorPick, GridOfSquareCellsByRows) {
    const struct {
        uint32_t colors, rows;
        float    w, h;
        uint32_t columns;
        float    cell;
    } cases[] = {
        {9, 2, 200, 100, 5, 40},   // 9 colours in 2 rows: 5 columns, width-bound
        {9, 2, 500, 30, 5, 30},    // height-bound: cells stay square
        {10, 2, 200, 100, 5, 40},
        {8, 1, 256, 64, 8, 32},
        {1, 1, 10, 64, 1, 10},
        {7, 3, 90, 90, 3, 30},
    };
    for (const auto& c : cases) {
        const GmCtlColorPickGrid g = GmCtlColorPickArrange(c.colors, c.rows, c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.colors << "/" << c.rows;
        EXPECT_FLOAT_EQ(g.cell, c.cell) << c.colors << "/" << c.rows;
    }
}

TEST(GmCtlColorPick, SwatchSpringFollowsCriticalDamping) {
    // Exact: d(t) = (d0 + (v0 + w d0) t) e^(-w t), with w = 2 / 0.075.
    const double w = 2 / 0.075, d0 = 0.85 - 1.0, v0 = 0;
    float        scale = 0.85f, velocity = 0;
    const float  step  = 1.0f / 60;
    float        highest = scale;
    for (int i = 1; i <= 30; ++i) {  // half a second of the event clock
        GmCtlSwatchSpringStep(&scale, &velocity, 1.0f, step);
        const double t     = i * double(step);
        const double exact = 1.0 + (d0 + (v0 + w * d0) * t) * std::exp(-w * t);
        EXPECT_NEAR(scale, exact, 0.004) << i;
        highest = std::max(highest, scale);
    }
    EXPECT_NEAR(scale, 1.0f, 1e-3f);  // there within 0.5 s
    EXPECT_LE(highest, 1.0f + 1e-4f);  // and no overshoot from rest

    // Back to idle from a lit swatch moving on: it settles at 0.85.
    velocity = 2;
    for (int i = 0; i < 60; ++i)
        GmCtlSwatchSpringStep(&scale, &velocity, GM_CTL_SWATCH_SCALE_IDLE, step);
    EXPECT_NEAR(scale, 0.85f, 1e-3f);
}

TEST(GmCtlItemImage, BackgroundAndFrameCellsByFlags) {
    const struct {
        uint32_t flags, background, frame;
    } cases[] = {
        {0, 0, 0},
        {0x1, GM_CTL_ITEM_NO_CELL, 0},
        {0x2, GM_CTL_ITEM_NO_CELL, 0},
        {0x4, 3, 3},
        {0x8, 0, 2},
        {0x800, 0, 1},
        {0x1000, 2, 0},
        {0x1000 | 0x4, 3, 3},      // 0x4 wins over both
        {0x800 | 0x8, 0, 2},       // 0x8 wins over 0x800
        {0x800 | 0x4, 3, 3},
        {0x1 | 0x1000, GM_CTL_ITEM_NO_CELL, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmCtlItemBackgroundCell(c.flags), c.background) << std::hex << c.flags;
        EXPECT_EQ(GmCtlItemFrameCell(c.flags), c.frame) << std::hex << c.flags;
    }
}

TEST(GmCtlItemImage, RarityColoursOnlyWithTheAccountFlag) {
    const struct {
        uint32_t itemFlags, colour;
    } cases[] = {
        {0, 0xFFFFFFFF},
        {0x10, 0xFF00FF00},
        {0x10 | 0x10000000, 0xFFED1C24},
        {0x400000, 0xFFAF78FF},
        {0x20000, 0xFFFFD232},
        {0x400000 | 0x20000, 0xFFAF78FF},
        {0x10 | 0x400000, 0xFF00FF00},
        {0x10000000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GmCtlItemBackgroundColor(0, true, true, c.itemFlags), c.colour) << std::hex << c.itemFlags;
        // Without account flag 88 every background is white; so without an
        // item, and on any cell but 0.
        EXPECT_EQ(GmCtlItemBackgroundColor(0, true, false, c.itemFlags), 0xFFFFFFFFu) << std::hex << c.itemFlags;
        EXPECT_EQ(GmCtlItemBackgroundColor(0, false, true, c.itemFlags), 0xFFFFFFFFu);
        EXPECT_EQ(GmCtlItemBackgroundColor(0x1000, true, true, c.itemFlags), 0xFFFFFFFFu);
        EXPECT_EQ(GmCtlItemBackgroundColor(0x4, true, true, c.itemFlags), 0xFFFFFFFFu);
    }
}

TEST(GmCtlItemImage, KeyNumberCells) {
    const struct {
        uint32_t key, cell;
    } cases[] = {
        {49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21},
        {0, GM_CTL_ITEM_NO_CELL}, {31, GM_CTL_ITEM_NO_CELL}, {44, GM_CTL_ITEM_NO_CELL},
        {58, GM_CTL_ITEM_NO_CELL}, {105, GM_CTL_ITEM_NO_CELL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmCtlItemKeyCell(c.key), c.cell) << c.key;
}

TEST(GmCtlItemImage, StackDigits) {
    const struct {
        uint32_t              count;
        std::vector<uint32_t> digits;
    } cases[] = {
        {0, {}}, {1, {}}, {2, {2}}, {9, {9}}, {10, {1, 0}}, {99, {9, 9}}, {100, {1, 0, 0}},
        {250, {2, 5, 0}}, {999, {9, 9, 9}}, {1000, {1, 0, 0, 0}}, {9999, {9, 9, 9, 9}},
        {10000, {9, 9, 9, 9}}, {12345, {9, 9, 9, 9}}, {65535, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        uint32_t       digits[4] = {99, 99, 99, 99};
        const uint32_t n         = GmCtlItemStackDigits(c.count, digits);
        EXPECT_EQ(std::vector<uint32_t>(digits, digits + n), c.digits) << c.count;
    }
}
