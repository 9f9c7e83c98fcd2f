/*
 * Checks how a combiner turns world transforms into one matrix slot per vertex group. Tests build
 * geosets, pass them to GrCombinerBuild, set world transforms and run GrCombinerExecute, then read
 * back the slots, the instruction stream, the bounds or the log. Order matters: a build drops the
 * transforms set before it, and an execution averages in place, so results overwrite their own
 * inputs. The fixture holds the combiner with its submodels and resets the transform stacks and
 * the report counter, which live outside it and would otherwise leak from one test into the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "support/LogCapture.h"

namespace {

// Closes each of the four sections of a stream, so a program with nothing to do is four of these
// words. The third section holds two-way averages as slot, source, source; the fourth holds copies
// as slot, source.
constexpr uint32_t END = GR_COMBINER_END;

// One vertex per group at (group, 0, 0); counts[g] transforms per group.
CIGrGeoset* Groups(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& indices) {
    // Has to match the vertex format passed below: three position floats, then the group word.
    struct V {
        float    x, y, z;
        uint32_t group;
    };
    std::vector<V> v;
    for (uint32_t g = 0; g < counts.size(); ++g)
        v.push_back({float(g), 0, 0, g});
    const uint16_t tri[3] = {0, 0, 0};
    // counts cuts the flat index list into groups: counts {2, 1} with indices {0, 1, 3} gives
    // group 0 the world transforms 0 and 1, and group 1 the transform 3.
    CIGrGeoset*    geoset = IGrGeosetCreate(uint32_t(v.size()), GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, tri,
                                            uint32_t(counts.size()), counts.data(), uint32_t(indices.size()),
                                            indices.data(), 0);
    EXPECT_TRUE(geoset);
    return geoset;
}

// Element type that GrCombinerBuild and GrCombinerExecute work on. An entry has either a geoset or
// a dynaset and leaves the other null; execution writes bound.
struct Submodel {
    CIGrGeoset*  geoset  = nullptr;
    CIGrDynaset* dynaset = nullptr;
    GrBound      bound{};
};

std::vector<uint32_t> Stream(const GrCombiner& c) {
    return std::vector<uint32_t>(c.m_instructions.begin(), c.m_instructions.end());
}

// The translation is the fourth column of the three rows; the flags stay as GrMatrixIdentity
// leaves them.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = z;
    return m;
}

// Sets a world transform by way of the world stack, where GrCombinerSetTransform finds the matrix,
// so the stack has to be set first. index counts world transforms, not slots, and 0x1234 is the
// model named in log messages.
void SetWorld(GrCombiner* c, uint32_t index, const GrMatrix& m) {
    GrTransSetMatrix(GR_TRANSFORM_WORLD, &m);
    GrCombinerSetTransform(c, index, 0x1234);
}

class GrCombinerTest : public ::testing::Test {
protected:
    // The report count has to start at zero: after eight reports further bad transforms are not
    // logged, and checks on the log would fail.
    void SetUp() override {
        GrTransResetStacks();
        GrCombinerResetReports();
    }
    // Drops one reference for each entry in subs. A test that releases its geosets itself has to
    // clear subs as well, or they would be released twice.
    void TearDown() override {
        for (Submodel& s : subs)
            HandleObjectReleaseRef(s.geoset);
        GrTransResetStacks();
    }
    // Appends to subs and builds from the whole list, so slots are numbered through the submodels
    // in order.
    void Build(std::vector<CIGrGeoset*> geosets) {
        for (CIGrGeoset* g : geosets)
            subs.push_back({g, nullptr, {}});
        GrCombinerBuild(&c, uint32_t(subs.size()), subs.data());
    }
    void Execute() { GrCombinerExecute(&c, uint32_t(subs.size()), subs.data(), 0x1234); }

    GrCombiner            c;
    std::vector<Submodel> subs;
};

}  // namespace

// No world transform is shared or averaged here, so each can be stored directly in its group's
// slot and all four sections stay empty.
TEST_F(GrCombinerTest, SingleDistinctTransformsNeedNoInstruction) {
    Build({Groups({1, 1}, {0, 1}), Groups({1}, {2})});
    EXPECT_EQ(Stream(c), (std::vector<uint32_t>{END, END, END, END}));
    EXPECT_EQ(c.m_transforms.Count(), 3u);
    EXPECT_EQ(c.m_worldToCombined[2], 2u);
    // Entry i is the first slot of submodel i and entry i + 1 its end: submodel 0 has slots 0 and
    // 1, submodel 1 has slot 2.
    EXPECT_EQ(c.m_submodelTransformRange[1], 2u);
    EXPECT_EQ(c.m_submodelTransformRange[2], 3u);
}

TEST_F(GrCombinerTest, SharedTransformLivesInTheHigherSlot) {
    Build({Groups({1, 1}, {0, 0})});
    // World 0 feeds both groups and is stored in slot 1; the pair 0, 1 in the last section then
    // copies slot 1 to slot 0.
    EXPECT_EQ(Stream(c), (std::vector<uint32_t>{END, END, END, 0, 1, END}));
    SetWorld(&c, 0, Translation(1, 2, 3));
    Execute();
    EXPECT_EQ(c.m_transforms[0].m[1][3], 2.0f);
    EXPECT_EQ(c.m_transforms[1].m[1][3], 2.0f);
}

TEST_F(GrCombinerTest, AverageRunsInPlaceAndUnusedTransformsGetSlots) {
    // Group 0 averages 0 and 1; world transform 2 is used by nobody, 3 by group 1.
    Build({Groups({2, 1}, {0, 1, 3})});
    // The triple 0, 0, 3 sets slot 0 to the average of slots 0 and 3. World 0 is stored in slot 0
    // itself, so the result replaces it, while world 1 waits in slot 3, past the slots of the two
    // groups.
    EXPECT_EQ(Stream(c), (std::vector<uint32_t>{END, END, 0, 0, 3, END, END}));
    EXPECT_EQ(c.m_worldToCombined[0], 0u);
    EXPECT_EQ(c.m_worldToCombined[1], 3u);
    EXPECT_EQ(c.m_worldToCombined[2], 2u);
    EXPECT_EQ(c.m_worldToCombined[3], 1u);
    SetWorld(&c, 0, Translation(2, 0, 0));
    SetWorld(&c, 1, Translation(4, 0, 0));
    SetWorld(&c, 2, Translation(9, 9, 9));
    Execute();
    // (2 + 4) / 2 = 3; the nines of world 2 stay in slot 2 and take no part.
    EXPECT_EQ(c.m_transforms[0].m[0][3], 3.0f);
    EXPECT_EQ(c.m_combinedDirty, 0u);
}

// Compares each slot with an average worked out straight from the group lists. Equality is exact,
// so the sums below have to add the matrices in the order the group lists them.
TEST_F(GrCombinerTest, RandomLayoutsEqualDirectAverages) {
    std::mt19937                          rng(111);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int round = 0; round < 60; ++round) {
        subs.clear();
        c                  = GrCombiner{};
        uint32_t worlds    = 1 + rng() % 6;
        uint32_t submodels = 1 + rng() % 3;
        std::vector<std::vector<uint32_t>> groupTransforms;  // per slot
        std::vector<CIGrGeoset*>           geosets;
        for (uint32_t i = 0; i < submodels; ++i) {
            std::vector<uint32_t> counts, indices;
            for (uint32_t g = 0, groups = 1 + rng() % 4; g < groups; ++g) {
                counts.push_back(1 + rng() % 4);
                std::vector<uint32_t> mine;
                // Draws may repeat, so a group can list one world transform twice and several
                // groups can share one.
                for (uint32_t k = 0; k < counts.back(); ++k)
                    mine.push_back(rng() % worlds);
                indices.insert(indices.end(), mine.begin(), mine.end());
                groupTransforms.push_back(mine);
            }
            geosets.push_back(Groups(counts, indices));
        }
        Build(geosets);

        // Sized from the built map, since the draws need not reach the highest index that worlds
        // allows.
        std::vector<GrMatrix> world(c.m_worldToCombined.Count());
        for (uint32_t w = 0; w < world.size(); ++w) {
            float rows[3][4];
            for (auto& row : rows)
                for (float& f : row)
                    f = 10 * unit(rng);
            GrMatrixSetRows(&world[w], rows[0], rows[1], rows[2]);
            world[w].flags &= ~GR_MATRIX_SHEAR;
            SetWorld(&c, w, world[w]);
        }
        Execute();
        for (uint32_t s = 0; s < groupTransforms.size(); ++s) {
            const std::vector<uint32_t>& t = groupTransforms[s];
            // Indexed by the number of transforms in the group. Multiplying by the rounded factor
            // instead of dividing matters because the comparison below is exact.
            const float scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
            // A slot is expected to carry the union of the flags of all its sources.
            uint32_t    flags    = 0;
            for (uint32_t w : t)
                flags |= world[w].flags;
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 4; ++col) {
                    float sum = 0;
                    for (uint32_t w : t)
                        sum += world[w].m[r][col];
                    float expected = t.size() == 1 ? sum : sum * scale[t.size()];
                    ASSERT_EQ(c.m_transforms[s].m[r][col], expected) << "round " << round << " slot " << s;
                }
            }
            EXPECT_EQ(c.m_transforms[s].flags, flags);
        }
        // Released in each round, because subs is cleared for the next one and TearDown would no
        // longer find these geosets.
        for (Submodel& sub : subs)
            HandleObjectReleaseRef(sub.geoset);
        subs.clear();
    }
}

TEST_F(GrCombinerTest, BadTransformsBecomeTheIdentityAndOnlyEightAreReported) {
    Build({Groups({1, 1}, {0, 1})});
    LogCapture log;
    for (int i = 0; i < 12; ++i)
        SetWorld(&c, 1, Translation(2000000, 0, 0));
    uint32_t reports = 0;
    // Counts the heading lines alone, as a report also prints the rows of the matrix.
    for (const std::u16string& line : log.lines)
        reports += line.find(u"Bad transform (index 1) set on model 0x1234.") != std::u16string::npos;
    EXPECT_EQ(reports, 8u);
    EXPECT_TRUE(log.Has(u"(1.000000, 0.000000, 0.000000, 2000000.000000)"));
    EXPECT_EQ(c.m_transforms[1].m[0][3], 0.0f);
    EXPECT_EQ(c.m_transforms[1].m[0][0], 1.0f);

    // Axes that are not finite are bad too; just within the limit is not.
    GrCombinerResetReports();
    // Without the reset just above, the eight reports already made would keep the next bad matrix
    // out of the log. Both translations here are one short of a million, which is still accepted.
    GrMatrix m = Translation(999999, -999999, 0);
    SetWorld(&c, 0, m);
    EXPECT_EQ(c.m_transforms[0].m[0][3], 999999.0f);
    m.m[2][1] = NAN;
    log.Clear();
    SetWorld(&c, 0, m);
    EXPECT_EQ(c.m_transforms[0].m[0][3], 0.0f);
    EXPECT_EQ(log.lines.size(), 4u);
}

TEST_F(GrCombinerTest, BadInstructionIsReportedAndTheStreamRebuilt) {
    // Slot 0 averages 0 and 1, slot 1 averages 1 and 2 (2 in an extra slot).
    Build({Groups({2, 2}, {0, 1, 1, 2})});
    const std::vector<uint32_t> built = Stream(c);
    EXPECT_EQ(built, (std::vector<uint32_t>{END, END, 0, 0, 1, 1, 1, 2, END, END}));
    SetWorld(&c, 0, Translation(2, 0, 0));
    SetWorld(&c, 1, Translation(4, 0, 0));
    SetWorld(&c, 2, Translation(8, 0, 0));
    // Overwrites the first source of the triple that starts at index 2. The log names that start,
    // not index 3, and lists the stream from there, with 77 shown as 4d.
    c.m_instructions[3] = 77;
    LogCapture log;
    Execute();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(log.Has(u"GrCombiner: Invalid combine instruction at 2 of 10 for model 0x1234"));
    EXPECT_TRUE(log.Has(
        u"GrCombiner: Instructions: 00000000 0000004d 00000001 00000001 00000001 00000002 ffffffff ffffffff "));
    EXPECT_EQ(Stream(c), built);
    EXPECT_EQ(c.m_combinedDirty, 1u);
    // Nothing ran: the next execution averages the world transforms as set.
    Execute();
    // (2 + 4) / 2 = 3 and (4 + 8) / 2 = 6. Had the failed run already averaged slot 0 in place,
    // this run would give (3 + 4) / 2 = 3.5.
    EXPECT_EQ(c.m_transforms[0].m[0][3], 3.0f);
    EXPECT_EQ(c.m_transforms[1].m[0][3], 6.0f);
}

TEST_F(GrCombinerTest, ShortStreamIsListedWhole) {
    Build({Groups({1}, {0})});
    c.m_instructions.SetCount(3);  // a terminator lost
    LogCapture log;
    Execute();
    // The three remaining terminators close three sections, so the fourth is looked for at index
    // 3, the end of the stream. Nothing is left to list from there, and the log shows all of it.
    EXPECT_TRUE(log.Has(u"GrCombiner: Invalid combine instruction at 3 of 3 for model 0x1234"));
    EXPECT_TRUE(log.Has(u"GrCombiner: All instructions: ffffffff ffffffff ffffffff "));
    EXPECT_EQ(c.m_instructions.Count(), 4u);
}

TEST_F(GrCombinerTest, BoundsFollowTheTransforms) {
    // Submodel 0: one group (translation only); submodel 1: two groups.
    Build({Groups({1}, {0}), Groups({1, 1}, {0, 1})});
    SetWorld(&c, 0, Translation(10, 0, 0));
    GrMatrix scaled = Translation(0, 5, 0);
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2;
    // The elements were written directly, so the flag that marks a scaling matrix is set by hand.
    scaled.flags   = GR_MATRIX_SCALE;
    SetWorld(&c, 1, scaled);
    Execute();
    EXPECT_EQ(subs[0].bound.m_center.x, 10.0f);  // the group's point (0, 0, 0) moved
    EXPECT_EQ(subs[0].bound.m_center.y, 0.0f);
    // Slot 2 holds group 1 of submodel 1, its point (1, 0, 0) scaled by 2 and moved by 5 in y.
    const GrSphere& s = c.m_combinedTransformedBound[2];
    EXPECT_EQ(s.x, 2.0f);
    EXPECT_EQ(s.y, 5.0f);
    // Submodel 1 covers (10, 0, 0) from slot 1 and (2, 5, 0) from slot 2, so its centre lies
    // between the two in y.
    EXPECT_GE(subs[1].bound.m_center.y, 0.0f);
    EXPECT_LE(subs[1].bound.m_center.y, 5.0f);

    // A dynamic set's bound is read at every execution.
    CIGrLockableDynaset dyn(GR_FVF_POSITION, 1);
    subs.push_back({nullptr, &dyn, {}});
    GrCombinerBuild(&c, uint32_t(subs.size()), subs.data());
    // The rebuild dropped both world transforms, so they are set again.
    SetWorld(&c, 0, Translation(0, 0, 0));
    SetWorld(&c, 1, Translation(0, 0, 0));
    Execute();
    CIGrDynasetSetBoundFromBox(&dyn, Vec3{4, 4, 4}, Vec3{6, 6, 6});
    // No transform was set since the last execution; the dynamic set alone makes another one
    // necessary.
    EXPECT_TRUE(GrCombinerNeedsExecute(&c));
    Execute();
    EXPECT_EQ(subs[2].bound.m_center.x, 5.0f);

    // A copy keeps its own bounds when the original goes.
    GrCombiner copy = c;
    c               = GrCombiner{};
    CIGrDynasetSetBoundFromBox(&dyn, Vec3{0, 0, 0}, Vec3{2, 2, 2});
    GrCombinerExecute(&copy, uint32_t(subs.size()), subs.data(), 0x1234);
    // Slots 0 to 2 belong to the three geoset groups, slot 3 to the dynamic set, whose box from 0
    // to 2 is centred at 1.
    EXPECT_EQ(copy.m_combinedBound[3].m_center.x, 1.0f);
    EXPECT_EQ(subs[2].bound.m_center.x, 1.0f);
    // dyn ends with this function, before TearDown walks subs, so its entry is taken out here.
    subs.pop_back();
}

TEST_F(GrCombinerTest, SaveAndRestoreAroundARebuild) {
    Build({Groups({2}, {0, 1})});
    SetWorld(&c, 0, Translation(1, 0, 0));
    SetWorld(&c, 1, Translation(3, 0, 0));
    uint32_t              n;
    const GrMatrix*       saved = GrCombinerSaveTransforms(&c, &n);
    // Copied out before the rebuild, so the restore does not depend on how long the returned
    // pointer stays good.
    std::vector<GrMatrix> keep(saved, saved + n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(keep[1].m[0][3], 3.0f);
    GrCombinerBuild(&c, uint32_t(subs.size()), subs.data());
    EXPECT_EQ(c.m_transforms[0].m[0][3], 0.0f);
    // keep has two matrices; without the limit a count of 5 would read past its end.
    GrCombinerRestoreTransforms(&c, 5, keep.data());  // limited to the model's 2
    Execute();
    EXPECT_EQ(c.m_transforms[0].m[0][3], 2.0f);
    uint32_t        count;
    const GrMatrix* slots = GrCombinerGetSubmodelTransforms(&c, 0, &count);
    // The submodel has one slot of its own, although the combiner holds a second matrix for world
    // 1.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(slots, c.m_transforms.Ptr());
}

// A matrix the caller holds takes the same check: the quick test of element
// sizes only lets through matrices the full check accepts, and everything
// else gets the full check.
TEST_F(GrCombinerTest, HeldMatricesAreCheckedAsTheWorldStackIs) {
    Build({Groups({1, 1}, {0, 1})});
    struct Case {
        const char* what;
        int         row, column;
        float       value;
        bool        good;
    } cases[] = {
        {"plain", 0, 0, 1, true},
        {"an axis element past the quick bound, its row length finite", 1, 2, 3e18f, true},
        {"an axis element whose square overflows", 1, 2, 2e19f, false},
        {"rows whose squared length overflows only summed", 2, 0, 1.5e19f, false},
        {"an infinite axis element", 0, 1, INFINITY, false},
        {"a translation just within the limit", 2, 3, -999999, true},
        {"a translation at the limit", 0, 3, GR_COMBINER_TRANSLATION_LIMIT, false},
        {"a translation not a number", 1, 3, NAN, false},
    };
    // The largest float is about 3.4e38. 3e18 squared is 9e36 and fits, 2e19 squared is 4e38 and
    // does not, and 1.5e19 squared is 2.25e38, which fits once but not twice in one row.
    for (const Case& k : cases) {
        GrMatrix m = Translation(1, 2, 3);
        m.m[k.row][k.column] = k.value;
        if (k.row == 2 && k.column == 0)
            m.m[2][1] = 1.5e19f;  // each square fits, their sum does not
        LogCapture log;
        // The five bad cases make two reports each, ten in all, so without this reset the last
        // case would pass the limit of eight and go unlogged.
        GrCombinerResetReports();
        SetWorld(&c, 0, m);
        // World 0 went through the stack and world 1 gets the same matrix directly; both have to
        // end alike.
        GrCombinerSetMatrix(&c, 1, 0x1234, m);
        for (int slot = 0; slot < 2; ++slot) {
            const GrMatrix& got = c.m_transforms[c.m_worldToCombined[slot]];
            EXPECT_EQ(got.m[0][3], k.good ? m.m[0][3] : 0.0f) << k.what << " slot " << slot;
            // A rejected matrix leaves the identity, whose element differs from the bad value; a
            // NaN compares unequal to everything, so it fits the same test.
            EXPECT_EQ(got.m[k.row][k.column] == m.m[k.row][k.column], k.good) << k.what << " slot " << slot;
        }
        EXPECT_EQ(log.Count(u"Bad transform (index"), k.good ? 0u : 2u) << k.what;
    }
}
