// The sight build over props placed on the content writer's side files: which
// placements are filed, how leaves split, where large and straddling
// placements go, shared model records, and the limit that ends the splitting
// of placements without area. The blocks are read back here field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Base/Rtl/ByteOrder.h"
#include "support/LogCapture.h"
#include "Engine/Map/Sight/SightRig.h"
#include "Engine/Map/Zones/Zones.h"
#include "content/ContentZones.h"

namespace {

const Rect SB_RECT{0, 0, 6144, 6144};

struct SbNode {
    uint32_t              offset = 0, children[2] = {};
    float                 split  = 0;
    std::vector<uint32_t> placements;
};

struct SbBlocks {
    TArray<uint8_t> tree{64}, placements{64}, models{64};

    SbNode Node(uint32_t at) const {
        SbNode n;
        n.offset      = at;
        n.children[0] = LoadLe32(tree.Ptr() + at);
        n.children[1] = LoadLe32(tree.Ptr() + at + 4);
        std::memcpy(&n.split, tree.Ptr() + at + 8, 4);
        const uint32_t count = LoadLe32(tree.Ptr() + at + 12);
        for (uint32_t i = 0; i < count; ++i)
            n.placements.push_back(LoadLe32(tree.Ptr() + at + 16 + 4 * i));
        return n;
    }
    // Every node with its depth, a node before its children.
    void Walk(const std::function<void(const SbNode&, uint32_t)>& visit, uint32_t at = 0, uint32_t depth = 0) const {
        const SbNode n = Node(at);
        visit(n, depth);
        for (uint32_t c : n.children)
            if (c)
                Walk(visit, c, depth + 1);
    }
    uint32_t PlacementCount() const { return placements.Count() / 56; }
    uint32_t ModelOf(uint32_t placement) const { return LoadLe32(placements.Ptr() + 56 * placement); }
};

struct SightBuildTest : testing::Test {
    // A prop of a side file's model at x, y, upright, facing +y.
    void Prop(uint16_t model, float x, float y, float scale = 1, uint8_t flags = 0) {
        ContentPropBloated p;
        p.name     = model;
        p.position = {x, y, 0};
        p.scale    = scale;
        p.flags    = flags;
        chunk.props.push_back(p);
    }
    SbBlocks Build() {
        SbBlocks b;
        CProps*  props = SightRigProps(chunk, names, SB_RECT);
        EXPECT_NE(props, nullptr);
        SightBuild(props, nullptr, SB_RECT, &b.tree, &b.placements, &b.models);
        PropsDestroy(props);
        return b;
    }

    SightBuildTest() {
        // A vertical line: its placements cover no area.
        ContentSideGroup needle;
        needle.type   = 4;
        needle.planes = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, -10}};
        ContentSideFile file;
        file.groups = {needle};
        sides.Add(u"sight/needle.mdl", file);
    }

    SightRigSides               sides;
    ContentPropsBloated         chunk;
    std::vector<std::u16string> names = {u"sight/box.mdl", u"sight/broken.mdl", u"sight/needle.mdl",
                                         u"sight/nothing.mdl", u"sight/column.mdl"};
};

constexpr uint16_t SB_BOX = 0, SB_BROKEN = 1, SB_NEEDLE = 2, SB_NOTHING = 3, SB_COLUMN = 4;

} // namespace

TEST_F(SightBuildTest, NothingToFileGivesOneEmptyRoot) {
    SbBlocks b;
    SightBuild(nullptr, nullptr, SB_RECT, &b.tree, &b.placements, &b.models);
    ASSERT_EQ(b.tree.Count(), 16u);
    const SbNode root = b.Node(0);
    EXPECT_EQ(root.children[0], 0u);
    EXPECT_EQ(root.children[1], 0u);
    EXPECT_EQ(root.split, 3072.0f);
    EXPECT_TRUE(root.placements.empty());
    EXPECT_EQ(b.placements.Count(), 0u);
    EXPECT_EQ(b.models.Count(), 0u);

    // Props that block nothing: flag 0x80, a model with a solid without a
    // vertex, a model file that is not there.
    Prop(SB_BOX, 1000, 1000, 1, 0x80);
    Prop(SB_BROKEN, 2000, 1000);
    LogCapture log;
    Prop(SB_NOTHING, 3000, 1000);
    b = Build();
    EXPECT_EQ(b.tree.Count(), 16u);
    EXPECT_EQ(b.placements.Count(), 0u);
    EXPECT_EQ(b.models.Count(), 0u);
}

TEST_F(SightBuildTest, SixSmallPlacementsSplitALeafAndALargeOneStays) {
    for (int i = 0; i < 5; ++i)
        Prop(SB_BOX, 500 + 200 * float(i), 1000);
    SbBlocks b = Build();
    EXPECT_EQ(b.tree.Count(), 16u + 4 * 5) << "a leaf holds five";

    Prop(SB_BOX, 500, 4000);
    b                 = Build();
    SbNode   root     = b.Node(0);
    uint32_t filed    = 0;
    auto     count    = [&](const SbNode& n, uint32_t depth) {
        if (depth)
            filed += uint32_t(n.placements.size());
    };
    ASSERT_NE(root.children[0], 0u);
    ASSERT_NE(root.children[1], 0u);
    EXPECT_TRUE(root.placements.empty());
    b.Walk(count);
    EXPECT_EQ(filed, 6u);

    // 4000 units wide: more than a quarter of the split root, which keeps it.
    Prop(SB_BOX, 3072, 3072, 50);
    b    = Build();
    root = b.Node(0);
    ASSERT_EQ(root.placements.size(), 1u);
    EXPECT_EQ(root.placements[0], 0u) << "the root's placement is written first";
    filed = 0;
    b.Walk(count);
    EXPECT_EQ(filed, 6u);
    // Child 1's subtree is written before child 0's; the children split on y.
    EXPECT_EQ(root.children[1], 16u + 4);
    EXPECT_GT(root.children[0], root.children[1]);
    EXPECT_EQ(b.Node(root.children[0]).split, 3072.0f);
    EXPECT_EQ(b.PlacementCount(), 7u);
}

TEST_F(SightBuildTest, AStraddlingPlacementIsListedByBothChildrenAndWrittenOnce) {
    for (int i = 0; i < 3; ++i)
        Prop(SB_BOX, 500 + 200 * float(i), 500);
    Prop(SB_BOX, 4000, 500);
    Prop(SB_BOX, 4500, 500);
    Prop(SB_BOX, 3072, 1000);  // 80 wide across the split at x = 3072
    SbBlocks     b    = Build();
    const SbNode root = b.Node(0);
    ASSERT_NE(root.children[0], 0u);
    const SbNode low = b.Node(root.children[0]), high = b.Node(root.children[1]);
    ASSERT_EQ(low.placements.size(), 4u);
    ASSERT_EQ(high.placements.size(), 3u);
    std::vector<uint32_t> both;
    for (uint32_t p : low.placements)
        if (std::count(high.placements.begin(), high.placements.end(), p))
            both.push_back(p);
    EXPECT_EQ(both.size(), 1u);
    EXPECT_EQ(b.PlacementCount(), 6u);
}

TEST_F(SightBuildTest, PlacementsOfOneModelShareItsRecord) {
    Prop(SB_BOX, 1000, 1000);
    Prop(SB_COLUMN, 2000, 1000);
    Prop(SB_BOX, 3000, 1000, 2);
    SbBlocks b = Build();
    ASSERT_EQ(b.PlacementCount(), 3u);
    // The box (6 planes) and the column (10 planes): each once.
    EXPECT_EQ(b.models.Count(), (8u + 8 + 6 * 16) + (8u + 8 + 10 * 16));
    EXPECT_EQ(b.ModelOf(0), b.ModelOf(2));
    EXPECT_NE(b.ModelOf(0), b.ModelOf(1));
    // Flags of the group types: the box 8, the column 12.
    EXPECT_EQ(LoadLe32(b.models.Ptr() + LoadLe32(b.models.Ptr() + b.ModelOf(0) + 4)), 8u);
    EXPECT_EQ(LoadLe32(b.models.Ptr() + LoadLe32(b.models.Ptr() + b.ModelOf(1) + 4)), 12u);
}

TEST_F(SightBuildTest, PlacementsWithoutAreaStopSplittingAtTheLimit) {
    for (int i = 0; i < 7; ++i)
        Prop(SB_NEEDLE, 1234.5f, 2345.5f);
    SbBlocks b = Build();
    uint32_t deepest = 0, filed = 0;
    b.Walk([&](const SbNode& n, uint32_t depth) {
        deepest = std::max(deepest, depth);
        filed += uint32_t(n.placements.size());
    });
    EXPECT_LE(deepest, 32u);
    EXPECT_GT(deepest, 4u);
    EXPECT_EQ(filed, 7u);
    // The load takes what the build wrote.
    TArray<uint8_t> bloated(64);
    CProps*         props = SightRigProps(chunk, names, SB_RECT);
    CSight*         sight = SightRigBloatAndLoad(props, nullptr, SB_RECT, &bloated);
    ASSERT_NE(sight, nullptr);
    float f = 0;
    EXPECT_FALSE(SightQuery(sight, {1000, 2345.5f, -5}, {1500, 2345.5f, -5}, 0, &f, 0));
    SightDestroy(sight);
    PropsDestroy(props);
}

TEST_F(SightBuildTest, BloatChecksTheStrippedChunkAndTheBuildAnswersQueries) {
    Prop(SB_BOX, 1000, 1000);
    chunk.ids = {{42, 0}};
    CProps* props = SightRigProps(chunk, names, SB_RECT);
    ASSERT_NE(props, nullptr);
    CSight* sight = SightRigBloatAndLoad(props, nullptr, SB_RECT);
    ASSERT_NE(sight, nullptr);
    // The box is 80 wide and 80 tall, standing on z = 0 with up along -z.
    float f = 0;
    EXPECT_TRUE(SightQuery(sight, {900, 1000, -40}, {1100, 1000, -40}, 0, &f, 0));
    EXPECT_NEAR(f, 60.0f / 200, 1e-5f);
    EXPECT_FALSE(SightQuery(sight, {900, 1000, -90}, {1100, 1000, -90}, 0, &f, 0));
    EXPECT_EQ(sight->data->placements[0].key, 42u);
    SightDestroy(sight);

    ContentBytes good;
    ContentSightWriteStripped(&good);
    struct Bad {
        size_t at;
        uint8_t value;
    } const bads[] = {{0, 0x55}, {4, 3}, {8, 0}};
    for (const Bad& bad : bads) {
        ContentBytes bytes = good;
        bytes[bad.at]      = bad.value;
        TArray<uint8_t> out(64);
        LogCapture      log;
        EXPECT_FALSE(SightBloat(props, nullptr, SB_RECT, uint32_t(bytes.size()), bytes.data(), &out));
        EXPECT_EQ(log.Count(u"Sight: "), 1u);
    }
    TArray<uint8_t> out(64);
    LogCapture      log;
    EXPECT_FALSE(SightBloat(props, nullptr, SB_RECT, 8, good.data(), &out));
    PropsDestroy(props);
}

TEST_F(SightBuildTest, GroundCoverIsFiledFacingAlongY) {
    const float        rect[4] = {0, 0, 6144, 6144};
    const ContentZones sample  = ContentZonesSample(rect);
    ContentBytes       bloated;
    ContentZonesWriteBloated(sample, rect, CONTENT_ZONES_FAULT_NONE, &bloated);
    const std::vector<char16_t> list = SightRigNameList(ContentZonesNames(sample));
    CZones* zones = ZonesImport(SB_RECT, 0, uint32_t(bloated.size()), bloated.data(), list.data(), uint32_t(list.size()));
    ASSERT_NE(zones, nullptr);
    const std::unique_ptr<CZones, void (*)(CZones*)> owned(zones, ZonesDestroy);
    TArray<IZones::Placement> all;
    ZonesGetPlacements(zones, 1, true, &all);
    std::vector<IZones::Placement> solid;  // of the models with side data here
    for (const IZones::Placement& p : all)
        if (std::u16string(p.modelName) == u"zones/stone.mdl" || std::u16string(p.modelName) == u"zones/boulder.mdl")
            solid.push_back(p);
    ASSERT_GT(solid.size(), 5u);

    SbBlocks   b;
    LogCapture log;  // the other models have no side data
    SightBuild(nullptr, zones, SB_RECT, &b.tree, &b.placements, &b.models);
    ASSERT_EQ(b.PlacementCount(), solid.size());
    // Each instance's written rows take its position to the model origin and
    // one scaled step along y (forward (0, 1, 0) whatever the instance's own)
    // to the model's (0, 1, 0).
    auto apply = [&](uint32_t i, const Vec3& v) {
        float m[12];
        std::memcpy(m, b.placements.Ptr() + 56 * i + 4, 48);
        return Vec3{m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                    m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
    };
    uint32_t matched = 0;
    for (const IZones::Placement& p : solid) {
        const Vec3 u = p.up, side{1 * u.z - 0 * u.y, 0 * u.x - 0 * u.z, 0 * u.y - 1 * u.x};  // (0, 1, 0) x up
        const Vec3 step{p.position.x + side.y * p.scale, p.position.y + p.scale, p.position.z + u.y * p.scale};
        for (uint32_t i = 0; i < b.PlacementCount(); ++i) {
            const Vec3 o = apply(i, p.position);
            if (std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z) > 1e-2f)
                continue;
            const Vec3 s = apply(i, step);
            EXPECT_NEAR(s.x, 0, 1e-3f);
            EXPECT_NEAR(s.y, 1, 1e-3f);
            EXPECT_NEAR(s.z, 0, 1e-3f);
            ++matched;
            break;
        }
    }
    EXPECT_EQ(matched, solid.size());
}
