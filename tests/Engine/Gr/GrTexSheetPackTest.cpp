#include "Engine/Gr/GrTexSheetPack.h"

#include <gtest/gtest.h>

#include <vector>

#include "content/ContentBytes.h"

namespace {

using Node = CIGrRectangleSheet::Node;

TEST(GrTexSheetPack, FourRowsCellsFillTheSheetAndMergeBack) {
    CIGrRectangleSheet sheet(128, 64);
    std::vector<Node*> nodes;
    for (int i = 0; i < 4; ++i) {
        Node* n = sheet.Alloc(64, 32);
        ASSERT_NE(n, nullptr);
        nodes.push_back(n);
    }
    // Row by row: a row of height 32, cut into two cells of width 64.
    const uint32_t corners[4][2] = {{0, 0}, {64, 0}, {0, 32}, {64, 32}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(nodes[i]->x0, corners[i][0]);
        EXPECT_EQ(nodes[i]->y0, corners[i][1]);
        EXPECT_EQ(nodes[i]->x1 - nodes[i]->x0, 64u);
        EXPECT_EQ(nodes[i]->y1 - nodes[i]->y0, 32u);
    }
    EXPECT_EQ(sheet.FreeTexels(), 0u);
    EXPECT_EQ(sheet.Alloc(1, 1), nullptr);
    for (Node* n : {nodes[1], nodes[3], nodes[0], nodes[2]})
        sheet.Free(n);
    EXPECT_EQ(sheet.FreeTexels(), 128u * 64u);
    EXPECT_EQ(sheet.Root()->child[0], nullptr);
    EXPECT_EQ(sheet.Root()->child[1], nullptr);
    EXPECT_EQ(sheet.Root()->used, 0u);
}

TEST(GrTexSheetPack, FitsAnswersOneForAQuarterWithoutTrying) {
    CIGrRectangleSheet sheet(64, 64);
    // A thin row leaves no 32 x 32 cell in one piece beside the free area.
    Node* strip = sheet.Alloc(64, 40);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(sheet.Fits(32, 32), 1u);  // a quarter: no trial
    EXPECT_EQ(sheet.Alloc(32, 32), nullptr);
    EXPECT_EQ(sheet.Fits(16, 16), 1u);
    EXPECT_EQ(sheet.Fits(16, 25), 0u);  // below a quarter, tried, does not fit
    EXPECT_EQ(sheet.Fits(64, 30), 0u);  // more than is free
    // The trial left no cut behind: the free part is one leaf again.
    const Node* rest = sheet.Root()->child[1];
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->child[0], nullptr);
    sheet.Free(strip);
    EXPECT_EQ(sheet.Root()->child[0], nullptr);
}

// Random allocations and frees: no two live cells overlap, every cell lies in
// the sheet with the asked size, the free count matches, and freeing all
// restores the root.
TEST(GrTexSheetPack, RandomAllocationsNeverOverlap) {
    ContentRng         rng(43);
    CIGrRectangleSheet sheet(256, 256);
    std::vector<Node*> live;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || rng.Below(3)) {
            uint32_t w = 1 + rng.Below(40), h = 1 + rng.Below(40);
            uint32_t before = sheet.FreeTexels();
            uint32_t fits   = sheet.Fits(w, h);
            Node*    n      = sheet.Alloc(w, h);
            if (!n) {
                EXPECT_EQ(sheet.FreeTexels(), before);
                if (uint64_t(w) * h * 4 < 256u * 256u) {
                    EXPECT_EQ(fits, 0u);
                }
                continue;
            }
            EXPECT_EQ(fits, 1u);
            EXPECT_EQ(n->x1 - n->x0, w);
            EXPECT_EQ(n->y1 - n->y0, h);
            EXPECT_LE(n->x1, 256u);
            EXPECT_LE(n->y1, 256u);
            for (Node* o : live)
                ASSERT_FALSE(n->x0 < o->x1 && o->x0 < n->x1 && n->y0 < o->y1 && o->y0 < n->y1);
            live.push_back(n);
        } else {
            uint32_t i = rng.Below(uint32_t(live.size()));
            sheet.Free(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        uint32_t used = 0;
        for (Node* n : live)
            used += (n->x1 - n->x0) * (n->y1 - n->y0);
        ASSERT_EQ(sheet.FreeTexels() + used, 256u * 256u);
    }
    for (Node* n : live)
        sheet.Free(n);
    EXPECT_EQ(sheet.FreeTexels(), 256u * 256u);
    EXPECT_EQ(sheet.Root()->child[0], nullptr);
}

}  // namespace
