/*
 * Drives the renderer through its public calls and checks the command stream that reaches the back
 * end: batch layout, sort orders, light masks, batch splits, queue choice and counters. Most tests
 * fill the fixture's scene and call Draw, which queues the models, notes their depths, flushes,
 * and parses the recorded batches. The parsed draws carry model and submodel ids, which lead back
 * to the live submodels for comparison, so the models must stay open until the checks are done.
 * The last test stands outside the fixture because it makes and closes devices of its own.
 */
#include "Engine/Gr/GrRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "support/GrModelSceneTest.h"

namespace {

constexpr uint32_t kLit = 0x21;  // layer flags (a second colour source) giving GR_SHADER_LIT

// Asks the material itself, so that tests compare draws with the shader, texture set, flags and
// sort order it really got, not with the arguments it was made from.
GrMaterialDrawInfo Info(HGrMaterial m) {
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    return info;
}

// Goes from a recorded draw back to its queue entry. The reference points into the model's own
// submodel list, so it holds only while that model is open.
const GrSubmodel& SubmodelOf(const GrDrawSeen& d) {
    const auto* model = static_cast<const CIGrModel*>(GrIdDeref(DDI_ID_MODEL, d.item.modelId));
    return model->m_submodel[d.item.submodel];
}

class GrRenderTest : public GrModelSceneTest {
protected:
    // Closes what Omni made and what a test pushed onto the list itself; a light created directly
    // and not pushed there would be missed.
    void CloseMore() override {
        for (HGrLight l : lights)
            GrLightClose(l);
    }

    // Draws the scene's models and flushes; the batches the back end got.
    std::vector<GrBatchSeen> Draw(uint32_t flags = 0) { return Draw(scene.models, flags); }
    // The recorder is cleared first, so the result holds the batches of this call and none from
    // set-up or an earlier Draw. Lights sent along the way stay in the recorder, where some tests
    // look for them afterwards.
    std::vector<GrBatchSeen> Draw(const std::vector<HGrModel>& models, uint32_t flags) {
        recorder.Clear();
        GrDeviceDrawModels(device, uint32_t(models.size()), models.data(), flags);
        // The entries' depths as queued, before the flush lets the models go.
        depths.clear();
        // Every submodel is noted, queued or not. One that was culled or hidden keeps whatever
        // depth its entry held, so a depth means something only for a submodel that shows up in
        // the draws.
        for (HGrModel m : models)
            for (const GrSubmodel& s : IGrModelFromHandle(m)->m_submodel)
                depths[{s.modelId, s.index}] = s.depth;
        // The flush is what hands the queued commands to the back end; before it the recorder has
        // no batch to read.
        GrDeviceFlush(device);
        std::vector<GrBatchSeen> out;
        for (const GrDdiRecord& r : recorder.OfType(DDI_CMD_DRAW_BATCH))
            out.push_back(GrReadBatch(r.bytes));
        return out;
    }
    // Joins the batches in the order they were sent, so that checks on neighbouring draws also run
    // across a batch boundary.
    static std::vector<GrDrawSeen> Draws(const std::vector<GrBatchSeen>& batches) {
        std::vector<GrDrawSeen> all;
        for (const GrBatchSeen& b : batches)
            all.insert(all.end(), b.draws.begin(), b.draws.end());
        return all;
    }
    // Looks up the depths of the last Draw; at() throws for a submodel that was not part of it,
    // instead of handing back a made-up zero.
    float Depth(const GrDrawSeen& d) { return depths.at({d.item.modelId, d.item.submodel}); }
    // Makes a white omni light that reaches `range` around `at`, and leaves closing it to
    // CloseMore.
    HGrLight Omni(Vec3 at, float range) {
        ColorArgb white = 0xFFFFFFFF;
        HGrLight  l     = GrLightCreate(GR_LIGHT_OMNI, &white, 1);
        GrLightSetPosition(l, &at, false);
        GrLightSetRange(l, 0, range);
        lights.push_back(l);
        return l;
    }

    std::vector<HGrLight>                            lights;
    // Keyed by model id and submodel index, the same pair that a draw item carries; each Draw
    // starts it afresh.
    std::map<std::pair<uint32_t, uint32_t>, float>   depths;
};

// ---- Exact streams of small scenes ---------------------------------------------------------

TEST_F(GrRenderTest, NoModelsOrNothingDrawableWritesNoBatch) {
    EXPECT_TRUE(Draw().empty());
    HGrMaterial m      = scene.Material(0, 0, 0, 2);
    // Two separate reasons not to draw: this model lies behind the camera, while the next one is
    // in view but switched off.
    HGrModel    behind = scene.Model({m}, {0, 0, -20});
    HGrModel    hidden = scene.Model({m}, {0, 0, 20});
    GrModelSetVisible(hidden, 0);
    EXPECT_TRUE(Draw().empty());
    (void)behind;
}

TEST_F(GrRenderTest, OneShaderAndTextureRecordForTwoDrawsOfOrderFive) {
    HGrMaterial m   = scene.Material(0, 3, 0, 5);
    HGrModel    a   = scene.Model({m}, {0, 0, 20});
    HGrModel    b   = scene.Model({m}, {0, 0, 40});
    // Only b gets a colour and only a gets a constant, so the loop below compares one set and one
    // untouched value of each kind.
    ColorArgb   red = 0x80FF0000;
    GrModelSetColor(b, &red);
    float value[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(a, 0, 7, value);
    std::vector<GrBatchSeen> batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    const GrBatchSeen& batch = batches[0];
    EXPECT_EQ(batch.ambient, 0u);
    // One 25 and one 22 set the state, then each draw is a 23. A second 25 or 22 here would mean
    // that state was sent again for the second draw.
    EXPECT_EQ(batch.types, (std::vector<uint32_t>{25, 22, 23, 23}));
    // Sixteen bytes of batch header, sixteen for each of the two state records, then one item per
    // draw, with no padding between them.
    EXPECT_EQ(batch.total, 16u + 16 + 16 + 2 * sizeof(DdiCmdDrawItem));
    GrMaterialDrawInfo info = Info(m);
    ASSERT_EQ(batch.draws.size(), 2u);
    EXPECT_EQ(batch.draws[0].shaderId, info.shaderId);
    EXPECT_EQ(batch.draws[0].shaderFlags, info.shaderFlags);
    EXPECT_EQ(batch.draws[0].textureSetId, info.textureSetId);
    // Sort type 2 gives every draw its own group number.
    EXPECT_NE(batch.draws[0].item.serial, batch.draws[1].item.serial);
    // Both draws share their state, so the test does not fix which goes first; the set only proves
    // that each model was drawn.
    std::set<uint32_t> models;
    for (const GrDrawSeen& d : batch.draws) {
        const GrSubmodel& s = SubmodelOf(d);
        models.insert(d.item.modelId);
        EXPECT_EQ(d.item.hdr.bytes, sizeof(DdiCmdDrawItem));
        EXPECT_EQ(d.item.submodel, 0u);
        EXPECT_EQ(d.item.geometryId, s.dynasetId);
        EXPECT_EQ(d.item.frustumId, GrTransGetFrustum()->m_id);
        EXPECT_EQ(d.item.flags, info.materialFlags);
        EXPECT_EQ(d.item.color, s.color);
        EXPECT_EQ(d.item.lightMask, 0u);
        const DdiConstOverride* constants = d.item.constants;  // packed: read by value
        EXPECT_EQ(constants, s.constants.Ptr());
        EXPECT_EQ(d.item.constantCount, s.constants.Count());
        // The nearest draw of the texture set gives its depth.
        EXPECT_EQ(d.textureDepth, std::min(Depth(batch.draws[0]), Depth(batch.draws[1])));
    }
    EXPECT_EQ(models, (std::set<uint32_t>{IGrModelFromHandle(a)->m_id, IGrModelFromHandle(b)->m_id}));
}

// Seven draws over three sort orders cover the three sort types in one batch.
TEST_F(GrRenderTest, StateRecordsComeOnlyOnChangeAndGroupsFollowTheSortType) {
    // Order 2 (type 1): one group for the run; order 13 (type 3): farthest
    // first, one group; order 6 (type 2): a group per draw.
    HGrMaterial opaqueA = scene.Material(0, 0, 0, 2);
    HGrMaterial opaqueB = scene.Material(1, 0, 0x10, 2);  // another shader
    HGrMaterial back    = scene.Material(2, 0, 0x200000, 13);
    HGrMaterial blend   = scene.Material(3, 3, 0, 6);
    ASSERT_EQ(Info(back).sortOrder, 13u);
    scene.Model({opaqueA}, {0, 0, 10});
    scene.Model({opaqueA}, {1, 0, 12});
    scene.Model({opaqueB}, {0, 0, 30}, GR_FVF_POSITION, true);  // a geoset: record 24
    scene.Model({back}, {0, 0, 15});
    scene.Model({back}, {0, 0, 60});
    scene.Model({blend}, {0, 0, 25});
    scene.Model({blend}, {0, 1, 26});
    std::vector<GrBatchSeen> batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    const GrBatchSeen& batch = batches[0];
    EXPECT_EQ(batch.redundant, 0u);
    // The pair 25, 22 returns where the shader changes and not between draws that share it. The
    // geoset model has another shader, so it gets its own pair although its sort order is the
    // same.
    EXPECT_EQ(batch.types, (std::vector<uint32_t>{25, 22, 23, 23, 25, 22, 24,  // order 2
                                                  25, 22, 23, 23,              // order 6
                                                  25, 22, 23, 23}));           // order 13
    std::vector<uint32_t> serials;
    for (const GrDrawSeen& d : batch.draws)
        serials.push_back(d.item.serial);
    // Traced by draw: the three of order 2 share number 1, the two of order 6 take 2 and 3, and
    // the two of order 13 share 4. The number goes up at each new sort order as well as at each
    // type 2 draw.
    EXPECT_EQ(serials, (std::vector<uint32_t>{1, 1, 1, 2, 3, 4, 4}));
    // The nearer opaque shader group first; the farther order-13 draw first.
    EXPECT_EQ(batch.draws[0].shaderId, Info(opaqueA).shaderId);
    // A draw from a geoset names the geoset as its geometry, where the 23 records name the
    // dynaset.
    EXPECT_EQ(batch.draws[2].item.geometryId, SubmodelOf(batch.draws[2]).geosetId);
    EXPECT_EQ(batch.draws[2].shaderId, Info(opaqueB).shaderId);
    // Draws 5 and 6 are the models at 60 and 15, so they leave in the reverse of the order they
    // were made in.
    EXPECT_GT(Depth(batch.draws[5]), Depth(batch.draws[6]));
}

TEST_F(GrRenderTest, ColoursAreHalvedForMaterialFlag0x2000) {
    HGrMaterial halved = scene.Material(0, 0, GR_MATERIAL_HALVE_COLOR, 2);
    ASSERT_TRUE(Info(halved).materialFlags & GR_MATERIAL_HALVE_COLOR);
    HGrModel  m     = scene.Model({halved}, {0, 0, 10});
    // Each byte is halved on its own and rounds down: FF gives 7F, 81 gives 40, 01 gives 00 and FE
    // gives 7F. Shifting the whole word without a mask would give 7FC080FF, as the low bit of one
    // channel would spill into the next. Alpha is halved too.
    ColorArgb color = 0xFF8101FE;
    GrModelSetColor(m, &color);
    std::vector<GrDrawSeen> draws = Draws(Draw());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].item.color, 0x7F40007Fu);
}

// ---- Sorting -------------------------------------------------------------------------------

TEST_F(GrRenderTest, EverySortOrderFollowsItsRuleOverARandomScene) {
    // The fixed seed gives the same choice of materials on each run, so a failure can be repeated.
    std::mt19937 rng(46);
    std::vector<HGrMaterial> mats;
    for (uint32_t order = 1; order < GR_SORTS; ++order) {
        // Orders 1 to 3 and 12 to 14 are asked for with opaque materials, the others with blended
        // ones. Orders 12 and 13 also need their own material flag; the assertion below stops the
        // test if a material lands in another order than the one asked for.
        bool opaque = order <= 3 || (order >= 12 && order <= 14);
        uint32_t flags = order == 12 ? 0x100000 : order == 13 ? 0x200000 : 0;
        for (uint32_t k = 0; k < 3; ++k) {
            // The first argument varies the textures, and k << 4 adds flag 0, 0x10 or 0x20 to vary
            // the shader, so that an order has several groups to sort.
            HGrMaterial m = scene.Material(rng() % 4, opaque ? 0 : 3, flags | (k << 4), order);
            ASSERT_EQ(Info(m).sortOrder, order);
            mats.push_back(m);
        }
    }
    std::uniform_real_distribution<float> across(-8, 8), deep(10, 90);
    for (int i = 0; i < 120; ++i) {
        // The two submodels of a model often fall into different sort orders, so a model's draws
        // may end up far apart in the stream.
        std::vector<HGrMaterial> sub = {mats[rng() % mats.size()], mats[rng() % mats.size()]};
        scene.Model(sub, {across(rng), across(rng), deep(rng)});
    }
    // Two frustums, so that frustum ids take part in the order too.
    for (size_t i = 0; i < scene.models.size(); i += 3) {
        // Every third model takes the frustum of a view one unit further back. The view then
        // returns to identity, so the remaining models and the draw itself use the usual camera.
        Vec3 eye{0, 0, -1}, target{0, 0, 50}, up{0, 1, 0};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrModelSetFrustum(scene.models[i]);
        GrTransIdentity(GR_TRANSFORM_VIEW);
    }
    // Flag 0 sends all orders but 16 and the other flag sends 16 alone, so the two rounds together
    // cover every order.
    for (uint32_t flags : {0u, GR_DRAW_LAST_SORT_ONLY}) {
        std::vector<GrDrawSeen> draws = Draws(Draw(flags));
        // Every queued submodel once, orders ascending.
        std::set<std::pair<uint32_t, uint32_t>> seen;
        // Smallest depth of each shader and texture set, worked out from the draws themselves.
        // They span the whole call, not one sort order: a shader used in two orders has a single
        // depth.
        std::map<uint32_t, float> shaderMin, textureMin;
        for (const GrDrawSeen& d : draws) {
            // The insert fails for a pair already seen, which catches a submodel drawn twice; the
            // count further down catches one left out.
            EXPECT_TRUE(seen.insert({d.item.modelId, d.item.submodel}).second);
            float depth = Depth(d);
            EXPECT_GE(depth, 0.0f);
            shaderMin.try_emplace(d.shaderId, depth);
            shaderMin[d.shaderId] = std::min(shaderMin[d.shaderId], depth);
            textureMin.try_emplace(d.textureSetId, depth);
            textureMin[d.textureSetId] = std::min(textureMin[d.textureSetId], depth);
        }
        uint32_t expectedCount = 0;
        // The comparison adds 1 for a submodel whose order the flag lets through and 0 for the
        // others.
        for (HGrModel m : scene.models)
            for (const GrSubmodel& s : IGrModelFromHandle(m)->m_submodel)
                expectedCount += (flags & GR_DRAW_LAST_SORT_ONLY) ? s.sortOrder == 16 : s.sortOrder != 16;
        EXPECT_EQ(draws.size(), expectedCount);  // everything lies in view
        // Looking at neighbours is enough, since a list whose every adjacent pair is in order is
        // in order as a whole. The finer rules hold within one sort order, so pairs that cross
        // into the next are skipped.
        for (size_t i = 1; i < draws.size(); ++i) {
            const GrSubmodel& a = SubmodelOf(draws[i - 1]);
            const GrSubmodel& b = SubmodelOf(draws[i]);
            ASSERT_LE(a.sortOrder, b.sortOrder);
            if (a.sortOrder != b.sortOrder)
                continue;
            auto state = [](const GrDrawSeen& d) {
                return std::make_tuple(d.shaderId, d.textureSetId, d.item.frustumId);
            };
            switch (IGrRenderGetSortType(a.sortOrder)) {
            case GR_SORT_TYPE_GROUP_DEPTH: {
                // Group depths as the texture-set records carry them, and as
                // computed here from the entries' depths.
                auto key = [&](const GrDrawSeen& d) {
                    // Tuples compare from the left: a shader with id 7 and depth 12 goes before
                    // one with id 3 and depth 20, as 12 is less than 20. The ids decide only
                    // between equal depths, where they keep the draws of two groups from mixing.
                    return std::make_tuple(shaderMin[d.shaderId], d.shaderId, textureMin[d.textureSetId],
                                           d.textureSetId, d.item.frustumId);
                };
                EXPECT_LE(key(draws[i - 1]), key(draws[i])) << i;
                EXPECT_EQ(draws[i].textureDepth, textureMin[draws[i].textureSetId]);
                EXPECT_EQ(IGrRenderGetShaderDepth(draws[i].shaderId), shaderMin[draws[i].shaderId]);
                // A whole run of this type shares one group number, whatever its shaders.
                EXPECT_EQ(draws[i].item.serial, draws[i - 1].item.serial);
                break;
            }
            case GR_SORT_TYPE_STATE:
                EXPECT_LE(state(draws[i - 1]), state(draws[i])) << i;
                // Depth plays no part here; draws follow their state ids, and each one still gets
                // a number of its own.
                EXPECT_EQ(draws[i].item.serial, draws[i - 1].item.serial + 1);
                break;
            case GR_SORT_TYPE_BACK_TO_FRONT:
                EXPECT_GE(Depth(draws[i - 1]), Depth(draws[i])) << i;
                // At equal depth the state ids decide, so draws that tie on distance are still
                // gathered by state.
                if (Depth(draws[i - 1]) == Depth(draws[i])) {
                    EXPECT_LE(state(draws[i - 1]), state(draws[i])) << i;
                }
                EXPECT_EQ(draws[i].item.serial, draws[i - 1].item.serial);
                break;
            }
        }
    }
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrRenderDeathTest = GrRenderTest;

TEST_F(GrRenderDeathTest, TheQueueSortAgreesWithAStableReference) {
    // Sort type 1 needs group depths from a draw call: the random scene above covers it.
    std::mt19937            rng(7);
    // 5 shaders, 7 texture sets and 2 frustums give only 70 states for 3000 entries, and depths
    // take 50 values, so the sort meets many ties. The entries belong to no model, which is enough
    // for these two types because they compare just the fields set here.
    std::vector<GrSubmodel> entries(3000);
    for (GrSubmodel& e : entries) {
        e.shaderId     = rng() % 5;
        e.textureSetId = rng() % 7;
        e.frustumId    = rng() % 2;
        e.depth        = float(rng() % 50);
    }
    for (uint32_t type : {GR_SORT_TYPE_STATE, GR_SORT_TYPE_BACK_TO_FRONT}) {
        std::vector<GrSubmodel*> ours;
        for (GrSubmodel& e : entries)
            ours.push_back(&e);
        // Both lists start in the same order and hold pointers to the same entries, so sorting one
        // does not disturb the other.
        std::vector<GrSubmodel*> reference = ours;
        IGrRenderSort(ours.data(), uint32_t(ours.size()), type);
        // The comparison returns a negative, zero or positive number; std::stable_sort needs a
        // plain "goes before", hence the test against zero.
        std::stable_sort(reference.begin(), reference.end(), [type](const GrSubmodel* a, const GrSubmodel* b) {
            return IGrRenderCompare(a, b, type) < 0;
        });
        // Entries that tie may come out in another order than the stable sort gives, so each
        // position is compared by key and not by pointer.
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(IGrRenderCompare(ours[i], reference[i], type), 0) << type << " at " << i;
    }
    // Type 4 has no rule. The null list and the count of 0 show that the type is checked even when
    // there is nothing to sort. The doubled backslashes make the brackets literal in the expected
    // pattern.
    EXPECT_DEATH(IGrRenderSort(nullptr, 0, 4), "No valid case for switch variable 's_sortType\\[sortGroup\\]'");
}

TEST_F(GrRenderTest, ThePreviousGroupDepthsDecideTheOrderWithFlagOne) {
    HGrMaterial a  = scene.Material(0, 0, 0, 2);
    HGrMaterial b  = scene.Material(1, 0, 0x10, 2);
    HGrModel    ma = scene.Model({a}, {0, 0, 10});
    HGrModel    mb = scene.Model({b}, {0, 0, 50});
    // The shader of the first draw tells which group won; at() throws if nothing was drawn.
    auto firstShader = [&](uint32_t flags) { return Draws(Draw(flags)).at(0).shaderId; };
    // Shader a has depth 10 against 50 for b, so its group comes first. This call also stores the
    // depths that the next one reuses.
    EXPECT_EQ(firstShader(0), Info(a).shaderId);
    // Swap the depths: without flag 1 the order follows; with it, the
    // depths of the last call without it still hold.
    scene.Move(ma, {0, 0, 50});
    scene.Move(mb, {0, 0, 10});
    EXPECT_EQ(firstShader(GR_DRAW_REUSE_GROUP_DEPTHS), Info(a).shaderId);
    EXPECT_EQ(firstShader(0), Info(b).shaderId);
    // The call just before ran without the flag and stored the swapped depths, so reusing them now
    // puts b first as well.
    EXPECT_EQ(firstShader(GR_DRAW_REUSE_GROUP_DEPTHS), Info(b).shaderId);
}

TEST_F(GrRenderTest, CallFlagsChooseTheSortOrders) {
    // Orders on both sides of the limits the flags set: three up to 3, two between, and 16.
    const uint32_t orders[] = {1, 2, 3, 5, 12, 16};
    for (uint32_t order : orders) {
        bool opaque = order <= 3 || order == 12;
        scene.Model({scene.Material(order, opaque ? 0 : 3, order == 12 ? 0x100000 : 0, order)},
                    {0, 0, 10.0f + float(order)});
    }
    // Flag 0 already leaves out order 16. The flags narrow the choice together: the first sorts
    // end at 3 and skipping them leaves the rest, so asking for the last sort along with the first
    // ones leaves nothing, while asking for it with the first ones skipped still gives 16.
    struct Case {
        uint32_t              flags;
        std::set<uint32_t>    expected;
    } cases[] = {
        {0, {1, 2, 3, 5, 12}},
        {GR_DRAW_LAST_SORT_ONLY, {16}},
        {GR_DRAW_FIRST_SORTS_ONLY, {1, 2, 3}},
        {GR_DRAW_SKIP_FIRST_SORTS, {5, 12}},
        {GR_DRAW_LAST_SORT_ONLY | GR_DRAW_SKIP_FIRST_SORTS, {16}},
        {GR_DRAW_LAST_SORT_ONLY | GR_DRAW_FIRST_SORTS_ONLY, {}},
    };
    for (const Case& c : cases) {
        std::set<uint32_t> got;
        for (const GrDrawSeen& d : Draws(Draw(c.flags)))
            got.insert(SubmodelOf(d).sortOrder);
        EXPECT_EQ(got, c.expected) << c.flags;
    }
}

// ---- Lights ----------------------------------------------------------------------------------

TEST_F(GrRenderTest, LitDrawsCarryTheirLightSlotsAndUnlitOrNormallessOnesNone) {
    HGrMaterial lit   = scene.Material(0, 0, 0, 2, kLit);
    HGrMaterial unlit = scene.Material(1, 0, 0, 2);
    ASSERT_TRUE(Info(lit).shaderFlags & GR_SHADER_LIT);
    HGrModel withNormals = scene.Model({lit}, {0, 0, 10}, GR_FVF_POSITION | GR_FVF_NORMAL);
    HGrModel noNormals   = scene.Model({lit}, {0, 0, 11});
    HGrModel plain       = scene.Model({unlit}, {0, 0, 12}, GR_FVF_POSITION | GR_FVF_NORMAL);
    // With range 3 at depth 10 this light reaches the models at 10, 11 and 12 alike. The two empty
    // masks below therefore come from the missing normals and the unlit material, not from
    // distance.
    HGrLight near        = Omni({0, 0, 10}, 3);
    Omni({50, 50, 50}, 3);  // touches nothing
    std::vector<GrDrawSeen> draws = Draws(Draw());
    ASSERT_EQ(draws.size(), 3u);
    std::map<uint32_t, uint32_t> masks;
    for (const GrDrawSeen& d : draws)
        masks[d.item.modelId] = d.item.lightMask;
    // A mask has one bit per light slot, so a light in slot 5 would give 0x20.
    EXPECT_EQ(masks[IGrModelFromHandle(withNormals)->m_id], 1u << IGrLightFromHandle(near)->m_slot);
    EXPECT_EQ(masks[IGrModelFromHandle(noNormals)->m_id], 0u);
    EXPECT_EQ(masks[IGrModelFromHandle(plain)->m_id], 0u);
    // The light went up before the batch that uses it.
    std::vector<uint32_t> types = recorder.Types();
    auto light = std::find(types.begin(), types.end(), uint32_t(DDI_CMD_SET_LIGHT));
    auto batch = std::find(types.begin(), types.end(), uint32_t(DDI_CMD_DRAW_BATCH));
    EXPECT_LT(light, batch);
    // One light record for two lights: the far one touches no model and is not sent at all.
    EXPECT_EQ(std::count(types.begin(), types.end(), uint32_t(DDI_CMD_SET_LIGHT)), 1);
}

TEST_F(GrRenderTest, ALightRefusalSplitsTheBatchExceptOnItsFirstEntry) {
    // Back to front at 30, 20, 10: the first two share 20 lights, the third
    // has 20 of its own, which do not fit beside them.
    HGrMaterial lit = scene.Material(0, 0, 0x200000, 13, kLit);
    ASSERT_EQ(Info(lit).sortOrder, 13u);
    const uint32_t normal = GR_FVF_POSITION | GR_FVF_NORMAL;
    scene.Model({lit}, {0, 0, 30}, normal);
    scene.Model({lit}, {0, 0, 20}, normal);
    scene.Model({lit}, {0, 0, 10}, normal);
    // The lights at 25 with range 6 span depths 19 to 31 and reach the models at 30 and 20. Those
    // at 10 with range 2 span 8 to 12 and reach the third alone. Together that makes 40 lights for
    // 32 slots.
    for (int i = 0; i < 20; ++i) {
        Omni({0, 0, 25}, 6);
        Omni({0, 0, 10}, 2);
    }
    std::vector<GrBatchSeen> batches = Draw();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].draws.size(), 2u);
    ASSERT_EQ(batches[1].draws.size(), 1u);
    EXPECT_EQ(__builtin_popcount(batches[0].draws[0].item.lightMask), 20);
    // The second draw has the very lights of the first, so it needs no new slots and stays in the
    // batch.
    EXPECT_EQ(batches[0].draws[1].item.lightMask, batches[0].draws[0].item.lightMask);
    EXPECT_EQ(__builtin_popcount(batches[1].draws[0].item.lightMask), 20);
    // The refused entry's first 12 lights went up with the first batch's 20,
    // into slots that batch does not use; its other 8 after the first batch.
    std::vector<uint32_t> types = recorder.Types();
    auto first = std::find(types.begin(), types.end(), uint32_t(DDI_CMD_DRAW_BATCH));
    EXPECT_EQ(std::count(types.begin(), first, uint32_t(DDI_CMD_SET_LIGHT)), 32);
    EXPECT_EQ(std::count(first, types.end(), uint32_t(DDI_CMD_SET_LIGHT)), 8);

    // One entry that 40 lights touch: a batch of its own, with every slot.
    scene.Close();
    // Closing the scene drops the models but not the lights, so the 20 made below join the 20
    // already standing at depth 10. That makes 40 for one entry; ending the batch before it would
    // free no slots, so it is drawn with the 32 that fit.
    scene.Model({scene.Material(0, 0, 0x200000, 13, kLit)}, {0, 0, 10}, normal);
    for (int i = 0; i < 20; ++i)
        Omni({0, 0, 10}, 2);
    batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].draws.size(), 1u);
    EXPECT_EQ(batches[0].draws[0].item.lightMask, 0xFFFFFFFFu);
}

TEST_F(GrRenderTest, ModelsAreLitFromTheirOwnZone) {
    HGrMaterial    lit     = scene.Material(0, 0, 0, 2, kLit);
    const uint32_t normal  = GR_FVF_POSITION | GR_FVF_NORMAL;
    HGrModel       inZone  = scene.Model({lit}, {0, 0, 10}, normal);
    HGrModel       outside = scene.Model({lit}, {0, 0, 20}, normal);
    HGrLightZone   zone    = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    ColorArgb      white   = 0xFFFFFFFF;
    // Both lights are directional, so distance cannot explain which model gets which. The first
    // belongs to the exclusive zone and must reach only the model inside it; the second belongs to
    // no zone of the test and must reach only the model outside.
    lights.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1));
    lights.push_back(GrLightCreate(GR_LIGHT_DIRECTIONAL, &white, 1));
    GrModelsSetLightZone(1, &inZone, zone);
    GrLightZoneClose(zone);  // the model keeps it
    std::map<uint32_t, uint32_t> masks;
    for (const GrDrawSeen& d : Draws(Draw()))
        masks[d.item.modelId] = d.item.lightMask;
    EXPECT_EQ(masks[IGrModelFromHandle(inZone)->m_id], 1u << IGrLightFromHandle(lights[0])->m_slot);
    EXPECT_EQ(masks[IGrModelFromHandle(outside)->m_id], 1u << IGrLightFromHandle(lights[1])->m_slot);
}

TEST_F(GrRenderTest, ADrawWhileQueueTwoIsSentGoesOutWithTheNextFlush) {
    HGrMaterial m     = scene.Material(0, 3, 0, 6);
    HGrModel    model = scene.Model({m}, {0, 0, 10});
    bool        drawn = false;
    // The back end calls back into the core while it walks queue 2.
    recorder.onRecord = [&](uint32_t, const DdiCommand* cmd) {
        // The check of `drawn` lets the callback draw once, however many clears arrive.
        if (cmd->type == DDI_CMD_CLEAR && !drawn) {
            drawn = true;
            GrDeviceDrawModels(device, 1, &model, 0);
        }
        return GrDdiRecorder::kNoAnswer;
    };
    GrDeviceClear(device, DDI_CLEAR_COLOR, nullptr);
    GrDeviceFlush(device);
    ASSERT_TRUE(drawn);
    // The model was queued during this flush, but into a queue that had already been sent, so no
    // batch may show up yet.
    EXPECT_TRUE(recorder.OfType(DDI_CMD_DRAW_BATCH).empty());
    recorder.Clear();
    // The callback holds references to locals of this test and has done its work, so it is taken
    // out before the next flush.
    recorder.onRecord = nullptr;
    GrDeviceFlush(device);
    std::vector<GrDdiRecord> batches = recorder.OfType(DDI_CMD_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    GrBatchSeen batch = GrReadBatch(batches[0].bytes);
    EXPECT_EQ(batch.types, (std::vector<uint32_t>{25, 22, 23}));
    EXPECT_EQ(batch.total, 16u + 16 + 16 + sizeof(DdiCmdDrawItem));
    // It went in queue 0, sent first.
    ASSERT_FALSE(recorder.calls.empty());
    GrDdiRecord first{recorder.calls[0].device, recorder.calls[0].stream};
    EXPECT_EQ(first.Type(), uint32_t(DDI_CMD_DRAW_BATCH));
}

// ---- Counters and large scenes ----------------------------------------------------------------

TEST_F(GrRenderTest, TheCountersFollowTheDrawCalls) {
    HGrMaterial m = scene.Material(0, 0, 0, 2);
    // Two visible submodels, one behind the camera and one switched off: four per draw call, of
    // which two are queued.
    scene.Model({m, m}, {0, 0, 10});
    scene.Model({m}, {0, 0, -10});  // behind
    HGrModel off = scene.Model({m}, {0, 0, 10});
    GrModelSetSubmodelVisible(off, 0, 0);
    auto counter = [](uint32_t c) { return GrPerfGetCounter(c, GR_PERIOD_CURRENT); };
    // The counters may already hold counts from earlier work, so the test compares the growth
    // between two readings.
    uint32_t before[GR_COUNTERS];
    for (uint32_t c = 0; c < GR_COUNTERS; ++c)
        before[c] = counter(c);
    Draw();
    Draw();
    // Totals for two calls over three models. The model behind the camera and the one with its
    // submodel switched off still count as queued models, 3 x 2 = 6; they drop out at the
    // submodels, where 8 are seen and 4 queued. Each queued one is a single triangle of 3
    // vertices, hence 4 and 12.
    const uint32_t expected[][2] = {
        {GR_COUNTER_DRAW_MODEL_CALLS, 2},  {GR_COUNTER_MODELS_DRAWN, 6},
        {GR_COUNTER_MODELS_QUEUED, 6},     {GR_COUNTER_SUBMODELS, 8},
        {GR_COUNTER_SUBMODELS_QUEUED, 4},  {GR_COUNTER_TRIANGLES_QUEUED, 4},
        {GR_COUNTER_VERTICES_QUEUED, 12},
    };
    for (const auto& e : expected)
        EXPECT_EQ(counter(e[0]) - before[e[0]], e[1]) << e[0];
}

TEST_F(GrRenderTest, ALargeBatchKeepsItsHeaderWhileTheQueueMoves) {
    HGrMaterial m = scene.Material(0, 3, 0, 6);
    // A grid from -5 to 4 each way, going back by a thirtieth per model from depth 20 to just
    // under 70, so that all 1500 stay in view.
    for (int i = 0; i < 1500; ++i)
        scene.Model({m}, {float(i % 10) - 5, float(i / 10 % 10) - 5, 20.0f + float(i) / 30});
    std::vector<GrBatchSeen> batches = Draw();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].draws.size(), 1500u);
    // One header and one pair of state records serve all 1500 draws. A size written through an
    // address from before the queue's storage moved would not show up here.
    EXPECT_EQ(batches[0].total, 16u + 32 + 1500 * sizeof(DdiCmdDrawItem));
}

// Two blended submodels of one model at one depth draw in the order of their
// state's ids (one shader here, two texture sets). A device that was made, drew and closed, its objects freed
// in an order that hands the larger id out first, must not change that order
// for the next device: it draws its scene as the first one did.
TEST(GrRenderAfterADevice, TiedSubmodelsDrawInTheOrderOfAFreshProcess) {
    // Both checks guard the starting point: ids still held by an earlier device or shader would
    // change which ids this test's objects get.
    ASSERT_EQ(IGrDeviceGetCount(), 0u);
    ASSERT_EQ(GrMaterialGetCounts().shaders, 0u) << "a shader of an earlier case is alive";
    // Runs the whole life of a device, from creation to close, and returns the submodel indices in
    // the order they were drawn.
    auto submodelOrder = [] {
        GrDdiRecorder recorder;
        HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
        // ASSERT_NE would need a function that returns nothing, so a failed creation is reported
        // here and left with an empty order.
        EXPECT_NE(device, nullptr);
        std::vector<uint32_t> order;
        if (!device)
            return order;
        GrModelScene::Camera();
        {
            GrModelScene scene;
            // Made first, closed first: its id is freed before the second's.
            scene.Model({scene.Material(0, 3, 0, 11), scene.Material(1, 3, 0, 11)}, {0, 0, 20});
            // Flushes what set-up queued and then forgets it, so that the records read below come
            // from the one draw.
            GrDeviceFlush(device);
            recorder.Clear();
            GrDeviceDrawModels(device, 1, scene.models.data(), 0);
            GrDeviceFlush(device);
            for (const GrDdiRecord& r : recorder.OfType(DDI_CMD_DRAW_BATCH))
                for (const GrDrawSeen& d : GrReadBatch(r.bytes).draws)
                    order.push_back(d.item.submodel);
        }
        // The inner block has ended by now, so the scene is gone before its device closes. The
        // stacks are reset as well, so that the next run starts from the same transforms.
        GrDeviceClose(device);
        GrTransResetStacks();
        return order;
    };
    const std::vector<uint32_t> fresh = {0, 1};
    // The second run takes its ids after the first has given its own back, so equal results show
    // that the order of those frees has no influence.
    EXPECT_EQ(submodelOrder(), fresh);
    EXPECT_EQ(submodelOrder(), fresh) << "the order follows the closed device's frees";
}

}  // namespace
