/*
 * Builds small models, changes them through the GrModel calls and checks the outcome in two ways:
 * by reading the object behind the handle, or by flushing the device and reading the command
 * records the recorder caught. Setters that store a transform copy what is on the matrix stack at
 * that moment, so each test arranges the stack first and then calls the setter. Drawing a model
 * takes a render reference that the flush gives back, so the order is draw, flush, look at the
 * records, and only then close. Cases that must abort run inside EXPECT_DEATH, whose child process
 * leaves the test's own state untouched.
 */
#include "Engine/Gr/GrModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStageTransform.h"
#include "support/GrModelSceneTest.h"

namespace {

// The bytes are compared, not the numbers, so the flags must match too: a matrix with identity
// entries but other flags, or with a -0.0 entry, does not count as the identity.
bool IsIdentity(const GrMatrix& m) {
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    return std::memcmp(&m, &identity, sizeof(m)) == 0;
}

using GrModelTest = GrModelSceneTest;

TEST_F(GrModelTest, ColoursAlphaAndConstants) {
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    HGrModel    model = scene.Model({m, m}, {0, 0, 10});
    ColorArgb   a = 0x11223344, b = 0x55667788;
    GrModelSetColor(model, &a);
    GrModelSetSubmodelColor(model, 1, &b);
    // Alpha replaces the top byte of every submodel's colour and leaves the other three:
    // 0x11223344 becomes 0xC0223344, and submodel 1, which was given its own colour, goes from
    // 0x55667788 to 0xC0667788.
    GrModelSetAlpha(model, 0xC0);
    CIGrModel* ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_submodel[0].color, 0xC0223344u);
    EXPECT_EQ(ptr->m_submodel[1].color, 0xC0667788u);

    // Kept ascending by key; an existing key has its values replaced.
    const float v[4] = {1, 2, 3, 4}, w[4] = {5, 6, 7, 8};
    // The keys arrive out of order, so each one has to be inserted at its place rather than
    // appended.
    for (uint32_t key : {5u, 2u, 9u, 7u})
        GrModelSetSubmodelConstant(model, 0, key, v);
    GrModelSetSubmodelConstant(model, 0, 5, w);
    const TArray<DdiConstOverride>& c = ptr->m_submodel[0].constants;
    // Five calls leave four entries, because the second call for key 5 wrote over the first. Key 9
    // still holds v, which shows that the replacement touched one entry only.
    ASSERT_EQ(c.Count(), 4u);
    EXPECT_EQ(c[0].id, 2u);
    EXPECT_EQ(c[1].id, 5u);
    EXPECT_EQ(c[1].value[0], 5.0f);
    EXPECT_EQ(c[2].id, 7u);
    EXPECT_EQ(c[3].id, 9u);
    EXPECT_EQ(c[3].value[3], 4.0f);
    EXPECT_EQ(ptr->m_submodel[1].constants.Count(), 0u);
    GrModelSetTag(model, 0x66726D65);
    // The tag is read the way a back end reads it, through the callback table and by model id
    // rather than by handle.
    EXPECT_EQ(recorder.Slot(&DdiCallbacks::GrModelDdiGetTag)(ptr->m_id), 0x66726D65u);
}

TEST_F(GrModelTest, TextureTransformsNeverSetAreTheIdentity) {
    HGrTexture     tex   = scene.Texture(0);
    const uint32_t op    = 0;
    const uint32_t flags = GR_TEXFLAG_TRANSFORM;
    const int32_t  trans = 2;
    scene.materials.push_back(GrMaterialCreate(1, &tex, &op, &flags, nullptr, &trans, 0, 2));
    HGrModel model = scene.Model({scene.materials.back()}, {0, 0, 10});
    uint32_t count;
    const GrMatrix* t = IGrModelGetTexTransforms(IGrModelFromHandle(model), &count);
    // The material names transform 2, so the array must already reach that index when the model is
    // made: 2 + 1 = 3 entries, though no transform was set.
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_TRUE(IsIdentity(t[i])) << i;
    Vec3 shift{0.5f, 0.25f, 0};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &shift);
    // The setter stores the top of the texture stack at index 5. The array grows from 3 entries to
    // 6, and the skipped entries 3 and 4 must be filled in, which the check of t[4] covers.
    GrModelSetTextureTransform(model, 5);
    // The pointer is fetched again after a setter, since growing the array can move it.
    t = IGrModelGetTexTransforms(IGrModelFromHandle(model), &count);
    ASSERT_EQ(count, 6u);
    EXPECT_TRUE(IsIdentity(t[4]));
    EXPECT_EQ(t[5].m[0][3], 0.5f);
    EXPECT_EQ(t[5].m[1][3], 0.25f);
    IGrModelGetTexTransforms2(IGrModelFromHandle(model), &count);
    EXPECT_EQ(count, 0u);  // no material asks for the second array
    // A layer's transform goes to both arrays, where the back ends read it.
    GrModelSetLayerTransform(model, 2);
    const GrMatrix* second = IGrModelGetTexTransforms2(IGrModelFromHandle(model), &count);
    ASSERT_EQ(count, 3u);
    EXPECT_TRUE(IsIdentity(second[0]));
    EXPECT_EQ(second[2].m[0][3], 0.5f);
    t = IGrModelGetTexTransforms(IGrModelFromHandle(model), &count);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(t[2].m[1][3], 0.25f);
}

TEST_F(GrModelTest, StageTransformsTakeTheSecondStackAndLeaveTheTextureListsAlone) {
    HGrModel model = scene.Model({scene.Material(0, 0, 0, 2)}, {0, 0, 10});
    GrTransPush(GR_TRANSFORM_TEXTURE2);
    GrTransIdentity(GR_TRANSFORM_TEXTURE2);
    // The scale is on the second texture stack only between the push and the pop, so stage 3 must
    // have kept its own copy of the matrix to show 0.04 afterwards.
    GrTransScaleUniform(GR_TRANSFORM_TEXTURE2, 0.04f);
    GrModelSetStageTransform(model, 3);
    GrTransPop(GR_TRANSFORM_TEXTURE2, 1);
    CIGrModel* ptr = IGrModelFromHandle(model);
    uint32_t   count;
    const GrMatrix* stages = IGrModelGetStageTransforms(ptr, &count);
    ASSERT_EQ(count, 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(IsIdentity(stages[i])) << i;
    EXPECT_EQ(stages[3].m[0][0], 0.04f);
    EXPECT_EQ(stages[3].m[1][1], 0.04f);
    EXPECT_EQ(stages[3].m[0][1], 0.0f);
    const uint32_t before1 = ptr->m_texTransform.Count(), before2 = ptr->m_texTransform2.Count();
    // Stage 0 lies within the four entries already there, so the pointer taken above is still used
    // to read it.
    GrModelSetStageTransform(model, 0);
    EXPECT_EQ(ptr->m_texTransform.Count(), before1);
    EXPECT_EQ(ptr->m_texTransform2.Count(), before2);
    EXPECT_TRUE(IsIdentity(stages[0]));  // the stack was popped
    // A copy keeps them.
    HGrModel copy = GrModelCopy(model);
    IGrModelGetStageTransforms(IGrModelFromHandle(copy), &count);
    EXPECT_EQ(count, 4u);
    // This copy was not added to scene.models, so the test closes it itself.
    GrModelClose(copy);
}

TEST_F(GrModelTest, DepthsBelowZeroAreQueuedAsZeroAndSortLast) {
    HGrMaterial m    = scene.Material(0, 0, 0x200000, 13);
    HGrModel    far  = scene.Model({m}, {0, 0, 50});
    // A bound much larger than its distance from the eye gives a depth key below 0.
    std::vector<HGrGeometry> big = {GrGeometryOf(scene.Triangle(GR_FVF_POSITION, 20))};
    // The triangle of size 20 stands only 5 from the eye, so its bound reaches well behind the
    // eye.
    HGrModel near = scene.Place(GrModelCreate(1, big.data(), &m, nullptr, nullptr), {0, 0, 5});
    // The near model is passed first, so finding it second in the batch shows that the depth key
    // set the order and not the order of submission.
    HGrModel both[2] = {near, far};
    GrDeviceDrawModels(device, 2, both, 0);
    EXPECT_EQ(IGrModelFromHandle(near)->m_submodel[0].depth, 0.0f);
    EXPECT_GT(IGrModelFromHandle(far)->m_submodel[0].depth, 0.0f);
    GrDeviceFlush(device);
    std::vector<GrDdiRecord> batches = recorder.OfType(DDI_CMD_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    GrBatchSeen batch = GrReadBatch(batches[0].bytes);
    ASSERT_EQ(batch.draws.size(), 2u);
    EXPECT_EQ(batch.draws[1].item.modelId, IGrModelFromHandle(near)->m_id);
}

TEST_F(GrModelTest, AModelOutsideTheGroupMaskIsStillQueuedAndReleased) {
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    HGrModel    model = scene.Model({m}, {0, 0, 10});
    GrModelSetRenderGroup(model, 3);
    CIGrModel*     ptr = IGrModelFromHandle(model);
    GrRenderQueues queues;
    float          triangles[GR_RENDER_GROUPS] = {};
    // The mask has every bit but bit 3, the model's group. The model still gains a reference
    // although nothing is queued, so the release has to cover models that were masked out as well.
    IGrModelQueueRender(id, ptr, triangles, ~(1u << 3), 0, queues);
    EXPECT_EQ(ptr->m_renderRefCount, 1u);
    for (const TArray<GrSubmodel*>& q : queues)
        EXPECT_EQ(q.Count(), 0u);
    IGrModelQueueRender(id, ptr, triangles, 1u << 3, 0, queues);
    EXPECT_EQ(ptr->m_renderRefCount, 2u);
    EXPECT_EQ(queues[2].Count(), 1u);
    // Triangles are counted per render group. The total is 1 and not 2 after both calls, so the
    // masked call added nothing.
    EXPECT_EQ(triangles[3], 1.0f);
    // One release gives back both references, one for each queue call.
    IGrModelReleaseRenderList(id);
    EXPECT_EQ(ptr->m_renderRefCount, 0u);
    // The device lets its models go when it flushes.
    GrDeviceDrawModels(device, 1, &model, 0);
    EXPECT_EQ(ptr->m_renderRefCount, 1u);
    GrDeviceFlush(device);
    EXPECT_EQ(ptr->m_renderRefCount, 0u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrModelDeathTest = GrModelTest;

TEST_F(GrModelDeathTest, ClosingAQueuedOrCachedModelIsFatal) {
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    HGrModel    model = scene.Model({m}, {0, 0, 10});
    // The draw happens in the child process, so here the model is never queued. That is why the
    // next death is for being cached and not for being in the render queue.
    EXPECT_DEATH(
        {
            GrDeviceDrawModels(device, 1, &model, 0);
            GrModelClose(model);
        },
        "Model closed while in render queue");
    IGrModelsCache(1, &model);
    EXPECT_DEATH(GrModelClose(model), "Model closed while cached");
    IGrModelsUncache(1, &model);
    // The count is back at 0 after the matching uncache, so one more is fatal instead of wrapping.
    EXPECT_DEATH(IGrModelsUncache(1, &model), "m_cachedCount");
}

TEST_F(GrModelTest, CopiesShareFrustumAndZoneButNotConstants) {
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    HGrModel    model = scene.Model({m}, {0, 0, 10});
    const float v[4]  = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 3, v);
    GrModelSetTag(model, 7);
    HGrModel   copy = GrModelCopy(model);
    scene.models.push_back(copy);
    CIGrModel* a    = IGrModelFromHandle(model);
    CIGrModel* b    = IGrModelFromHandle(copy);
    EXPECT_NE(a->m_id, b->m_id);
    // Submodels carry the id of their model, so a copy must have them rewritten to its own new id.
    EXPECT_EQ(b->m_submodel[0].modelId, b->m_id);
    EXPECT_EQ(b->m_frustum, a->m_frustum);
    EXPECT_EQ(b->m_tag, 0u);
    ASSERT_EQ(b->m_submodel[0].constants.Count(), 1u);
    // The constants have equal values in separate storage, so changing one model's constants
    // cannot change the other's.
    EXPECT_NE(b->m_submodel[0].constants.Ptr(), a->m_submodel[0].constants.Ptr());
    EXPECT_EQ(b->m_submodel[0].constants[0].value[2], 3.0f);
    // The copy draws on its own.
    GrModelClose(model);
    // The handle was just closed by hand, so it must leave the list; it is the first entry, ahead
    // of the copy.
    scene.models.erase(scene.models.begin());
    GrDeviceDrawModels(device, 1, &copy, 0);
    GrDeviceFlush(device);
    EXPECT_EQ(recorder.OfType(DDI_CMD_DRAW_BATCH).size(), 1u);
}

TEST_F(GrModelTest, GeometryAndMaterialChangesDropTheBackEndsCopy) {
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    HGrMaterial other = scene.Material(1, 3, 0, 5);
    HGrModel    model = scene.Model({m}, {0, 0, 10});
    uint32_t    mid   = IGrModelFromHandle(model)->m_id;
    // Marks the model as held by the back end, which is what gives a later change something to
    // drop.
    auto markHeld = [&] { recorder.Slot(&DdiCallbacks::GrIdMarkCreated)(id, DDI_ID_MODEL, mid); };
    // Flushes, then counts the destroy records for this model's type and id. The recorder is
    // cleared at the end so that the next count starts from nothing.
    auto dropped  = [&] {
        GrDeviceFlush(device);
        uint32_t n = 0;
        for (const GrDdiRecord& r : recorder.OfType(DDI_CMD_DESTROY_OBJECT))
            n += r.Word(8) == DDI_ID_MODEL && r.Word(12) == mid;
        recorder.Clear();
        return n;
    };
    markHeld();
    GrModelSetSubmodelMaterial(model, 0, other);
    EXPECT_EQ(dropped(), 1u);
    // The sort order is taken again from the new material, whose last argument was 5.
    EXPECT_EQ(IGrModelFromHandle(model)->m_submodel[0].sortOrder, 5u);
    markHeld();
    GrModelSetSubmodelGeometry(model, 0, GrGeometryOf(scene.Triangle()));
    EXPECT_EQ(dropped(), 1u);
}

// A cloud's surface emitter on a model emits from the model's own vertices
// as the model stands: a quarter turn about z and a move, worked by hand.
TEST_F(GrModelTest, ASurfaceEmitterEmitsFromTheModelsPlacedVertices) {
    // Two vertices, position then normal.
    const float    v[12]  = {1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    // Index 0 is repeated to fill out a triangle, so the geoset has just the two vertices to emit
    // from.
    const uint16_t idx[3] = {0, 1, 0};
    HGrGeoset      g      = GrGeosetCreate(2, GR_FVF_POSITION | GR_FVF_NORMAL, v, 3, idx, 0);
    ASSERT_NE(g, nullptr);
    HGrMaterial m        = scene.Material(0, 0, 0, 2);
    HGrGeometry geometry = GrGeometryOf(g);
    HGrModel    model    = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
    scene.models.push_back(model);
    // The test gives up its own handle here; the model keeps the geoset alive from now on.
    HandleClose(HandleRecOf(g));
    // x' = 3 - y, y' = 4 + x, z' = 10 + z.
    GrMatrix turn{};
    // Each row holds the factors of x, y and z and then the move. The first vertex (1, 2, 3) gives
    // x' = 3 - 2 = 1, y' = 4 + 1 = 5 and z' = 10 + 3 = 13.
    turn.m[0][1] = -1, turn.m[0][3] = 3;
    turn.m[1][0] = 1, turn.m[1][3] = 4;
    turn.m[2][2] = 1, turn.m[2][3] = 10;
    // The entries are written by hand, so the flag saying that the matrix rotates must be set by
    // hand too.
    turn.flags   = GR_MATRIX_ROTATE;
    GrTransSetMatrix(GR_TRANSFORM_WORLD, &turn);
    GrModelSetTransform(model, 0);
    // With the stack back at the identity, the emitter can find the placement only in the model.
    GrTransIdentity(GR_TRANSFORM_WORLD);

    // The first vertex: at (1, 5, 13), its normal turned to +y; the second at
    // (3, 4, 10) facing +z. A size range pushes each particle off its
    // vertex along the normal's side.
    const Vec3 at[2] = {{1, 5, 13}, {3, 4, 10}}, normal[2] = {{0, 1, 0}, {0, 0, 1}};
    const float life[2] = {5, 5}, size[2] = {0.5f, 0.5f}, zero[2] = {0, 0}, mass[2] = {1, 1};
    const Vec3  none{0, 0, 0};
    HGrCloud    cloud   = GrCloudCreate(0, 1.0f, &none, &none, 0.0f, life, 0.0f, nullptr, 0);
    ASSERT_NE(cloud, nullptr);
    const uint32_t emitter = GrCloudAddEmitter(cloud, GR_CLOUD_SURFACE, 0.02f, size, &none, zero, zero, zero, mass);
    ASSERT_NE(emitter, uint32_t(-1));
    const uint32_t submodel = 0;
    GrCloudSetEmitterModel(cloud, emitter, model, 1, &submodel);
    uint32_t on = 1;
    GrCloudUpdate(cloud, 0.0f, nullptr, 1, &on);
    GrCloudUpdate(cloud, 0.5f, nullptr, 1, &on);
    const TArray<CloudParticle>& particles = GrCloudFromHandle(cloud)->m_particleArray;
    ASSERT_GT(particles.Count(), 20u);
    uint32_t near[2] = {0, 0};
    for (const CloudParticle& p : particles) {
        bool placed = false;
        for (int k = 0; k < 2; ++k) {
            const Vec3  d{p.position.x - at[k].x, p.position.y - at[k].y, p.position.z - at[k].z};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // A particle belongs to a vertex if it lies in the half ball of radius 0.5 on the
            // normal's side, with a little slack for rounding. The vertices are sqrt(4 + 1 + 9),
            // about 3.74, apart, so no particle can match both.
            if (length <= 0.5f + 1e-3f && d.x * normal[k].x + d.y * normal[k].y + d.z * normal[k].z >= -1e-4f) {
                ++near[k];
                placed = true;
                break;
            }
        }
        EXPECT_TRUE(placed) << p.position.x << " " << p.position.y << " " << p.position.z;
    }
    EXPECT_GT(near[0], 0u);
    EXPECT_GT(near[1], 0u);
    HandleClose(HandleRecOf(cloud));

    // A submodel the model lacks gives no vertices.
    TArray<uint8_t> vertices;
    // The model has one submodel, so index 1 is the first one out of range.
    EXPECT_FALSE(IGrModelGetSurfaceVertices(IGrModelFromHandle(model), 1, &vertices));
}

TEST_F(GrModelDeathTest, RaysNeedAUnitDirectionAndPickTheGeosets) {
    // One triangle in the plane z = 0 around the origin, facing -z.
    const float    v[9]   = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const uint16_t idx[3] = {0, 1, 2};
    HGrGeoset      g      = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0);
    ASSERT_NE(g, nullptr);
    HGrMaterial m        = scene.Material(0, 0, 0, 2);
    HGrGeometry geometry = GrGeometryOf(g);
    HGrModel    model    = scene.Place(GrModelCreate(1, &geometry, &m, nullptr, nullptr), {0, 0, 10});
    HandleClose(HandleRecOf(g));
    // dist goes in as the best distance so far and comes out as the hit's distance: 100 becomes
    // 10, the depth at which the model is placed.
    float dist = 100;
    Vec3  origin{0, 0, 0}, ahead{0, 0, 1}, almost{0, 0, 0.99f}, short_{0, 0, 0.98f};
    uint32_t hit = GrModelIntersectRay(model, origin, ahead, 0, &dist, 0);
    EXPECT_NE(hit, 0u);
    EXPECT_NEAR(dist, 10.0f, 1e-4f);
    // A farther best distance is not replaced by a miss; a hidden submodel is skipped.
    dist = 100;
    // The triangle spans x from -1 to 1, so a parallel ray at x = 5 misses it.
    Vec3 aside{5, 0, 0};
    EXPECT_EQ(GrModelIntersectRay(model, aside, ahead, 0, &dist, 0), 0u);
    GrModelSetVisible(model, 0);
    EXPECT_EQ(GrModelIntersectRay(model, origin, ahead, 0, &dist, 0), 0u);
    GrModelSetVisible(model, 1);
    dist = 100;
    EXPECT_NE(GrModelIntersectRay(model, origin, almost, 0, &dist, 0), 0u);  // 0.9801 is close enough
    // The squared length here is 0.98 * 0.98 = 0.9604, which is too short and fatal.
    EXPECT_DEATH(GrModelIntersectRay(model, origin, short_, 0, &dist, 0), "Invalid unit vector");
}

}  // namespace

namespace {

// Two triangles (sphere radius sqrt 2 about their centre) placed at
// (0, 0, 10) and (3, 4, 12): reach and depth range around the origin; no
// model gives no reach and an empty range.
TEST_F(GrModelTest, ModelsExtentReachesTheFarthestSphere) {
    const float    v[9]   = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const uint16_t idx[3] = {0, 1, 2};
    HGrMaterial    m      = scene.Material(0, 0, 0, 2);
    HGrModel       models[2];
    const Vec3     at[2] = {{0, 0, 10}, {3, 4, 12}};
    for (int i = 0; i < 2; ++i) {
        HGrGeoset   g        = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0);
        HGrGeometry geometry = GrGeometryOf(g);
        models[i]            = scene.Place(GrModelCreate(1, &geometry, &m, nullptr, nullptr), at[i]);
        HandleClose(HandleRecOf(g));
    }
    float reach = -1, range[2] = {0, 0};
    GrBoundModelsExtent(2, models, {0, 0, 0}, &reach, range);
    const float r = std::sqrt(2.0f);
    // The reach is measured across x and y only: (3, 4) is 5 away, plus the radius, about 6.41.
    // With z included it would be 13 plus the radius.
    EXPECT_NEAR(reach, 5 + r, 0.02f);
    EXPECT_NEAR(range[0], 10 - r, 0.02f);
    EXPECT_NEAR(range[1], 12 + r, 0.02f);
    // The results are overwritten and not widened, so the reach falls back from about 6.41 to the
    // radius alone.
    GrBoundModelsExtent(1, models, {0, 0, 0}, &reach, range);
    EXPECT_NEAR(reach, r, 0.02f);
    GrBoundModelsExtent(0, models, {0, 0, 0}, &reach, range);
    EXPECT_EQ(reach, 0.0f);
    // The empty range is +infinity to -infinity, so taking the minimum and maximum with any other
    // range gives that other range.
    EXPECT_TRUE(std::isinf(range[0]) && range[0] > 0);
    EXPECT_TRUE(std::isinf(range[1]) && range[1] < 0);
}

TEST_F(GrModelTest, MergedModelsPlaceEveryGeosetAndFillTheMissingSets) {
    // A: a triangle with one texture set; B: a triangle without.
    const float    a[15]  = {0, 0, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float    b[9]   = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t idx[3] = {0, 1, 2};
    HGrGeoset      parts[2] = {GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), a, 3, idx, 0),
                               GrGeosetCreate(3, GR_FVF_POSITION, b, 3, idx, 0)};
    // Each part has four numbers per row, three factors and a move, so part A uses entries 0 to 3
    // and part B entries 4 to 7. The texture rows have three per part.
    const float x[8] = {1, 0, 0, 10, 2, 0, 0, 1}, y[8] = {0, 1, 0, 20, 0, 2, 0, 2},
                z[8] = {0, 0, 1, 30, 0, 0, 2, 3};
    const float tu[6] = {2, 0, 0.5f, 1, 0, 0}, tv[6] = {0, 1, 0.25f, 0, 1, 0};
    HGrMaterial m     = scene.Material(0, 0, 0, 2);
    // All three position rows are needed: without z no model is made.
    EXPECT_EQ(GrModelCreateMerged(2, parts, m, x, y, nullptr, tu, tv, 0x21), nullptr);
    HGrModel merged = GrModelCreateMerged(2, parts, m, x, y, z, tu, tv, 0x21);
    for (HGrGeoset g : parts)
        HandleClose(HandleRecOf(g));
    ASSERT_NE(merged, nullptr);
    scene.models.push_back(merged);
    const CIGrModel* ptr = IGrModelFromHandle(merged);
    ASSERT_EQ(ptr->m_submodel.Count(), 1u);
    const CIGrGeosetData* d = ptr->m_submodel[0].geoset->m_data;
    ASSERT_EQ(d->m_vertexFvf, GR_FVF_POSITION | GR_FVF_TEXCOORDS(2));
    ASSERT_EQ(d->m_vertexCount, 6u);
    ASSERT_EQ(d->m_indexCount, 6u);
    // B's own indices 0, 1, 2 are raised by A's three vertices to 3, 4, 5.
    const uint16_t expectedIndices[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(d->m_index, expectedIndices, sizeof(expectedIndices)), 0);
    auto vertex = [&](uint32_t i) {
        std::vector<float> f(7);
        // A merged vertex is 3 position floats and two sets of 2, so 7 floats or 28 bytes.
        std::memcpy(f.data(), d->m_vertices + 28 * i, 28);
        return f;
    };
    // A moved by (10, 20, 30), its coordinates through the texture rows, set 1 zeros.
    EXPECT_EQ(vertex(1), (std::vector<float>{11, 20, 30, 2.5f, 0.25f, 0, 0}));
    // B scaled by 2 and moved by (1, 2, 3); set 0 its place on the ground.
    EXPECT_EQ(vertex(4), (std::vector<float>{3, 2, 3, 1, 2, 0, 0}));
}

}  // namespace
