// The model loader over the content writer's expanded files and their
// malformed variants, in an in-memory archive; the record sharing behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelLoad.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"

namespace {

// FileIdToName turns an id into a path such as 0x005101, which is how these models appear in the
// log. Tests also use LOAD_MODEL_ID + 1, the same id as SET_ID, and LOAD_MODEL_ID + 2; they do not
// clash because each test gets its own archive and must leave no records behind.
constexpr uint32_t LOAD_MODEL_ID = 0x5101, SET_ID = 0x5102;

std::vector<uint8_t> ExpBytes(const ContentExpFile& file) {
    ContentBytes out;
    ContentExpWrite(file, &out);
    return out;
}

// Cuts each UTF-16 unit down to one char, which keeps ASCII names intact and would garble others.
// It serves just the text printed beside a failed check, so no comparison depends on it.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

std::string Lines(const LogCapture& log) {
    std::string all;
    for (const auto& l : log.lines)
        all += Narrow(l) + "\n";
    return all;
}

// Loads records the way models hold them, and lets them all go at the end.
class ModelLoadTest : public ::testing::Test {
protected:
    // Runs while the archive member still exists. A record loaded twice stands in the list twice,
    // so each take is matched by one release. After the purge the table must be empty, so a
    // reference that the loader leaked, such as one on an animation set, fails the test that
    // leaked it.
    void TearDown() override {
        for (ModelRecord* r : m_taken)
            ModelRecordRelease(r, false);
        ModelPurgeUnused();
        EXPECT_EQ(ModelRecordCount(), 0u);
    }

    // Either out pointer may be null when a test does not want that record. ModelFileLoad hands
    // records out without counting the caller as a holder, so each one is taken here and noted for
    // TearDown.
    void Load(const std::u16string& name, ModelGeomRecord** g, ModelSkelRecord** s) {
        ModelFileLoad(name.c_str(), g, s, nullptr);
        // Both pointers are cast to the shared base so that one loop can take them, and a null one
        // is stepped over.
        for (ModelRecord* r : {static_cast<ModelRecord*>(g ? *g : nullptr), static_cast<ModelRecord*>(s ? *s : nullptr)}) {
            if (r) {
                ModelRecordTake(r);
                m_taken.push_back(r);
            }
        }
    }

    // Tests fill this before loading: streams is keyed by file id and stream number, paths by the
    // full path of a file.
    ModelMemoryArchive        archive;
    // One entry for each reference taken. A test that releases records early must also clear this
    // list, or TearDown would release them a second time.
    std::vector<ModelRecord*> m_taken;
};

}  // namespace

TEST_F(ModelLoadTest, TheFigureWithItsAnimationSet) {
    ContentExpFile figure, set;
    // The figure refers to the set by its id name, so the single load below reads both files, and
    // the empty log covers the two of them.
    ContentExpFigure(&figure, ModelIdName(SET_ID));
    ContentExpAnimSet(&set);
    archive.streams[{LOAD_MODEL_ID, MODEL_STREAM_EXPANDED}] = ExpBytes(figure);
    archive.streams[{SET_ID, MODEL_STREAM_EXPANDED}]   = ExpBytes(set);
    LogCapture       log;
    ModelGeomRecord* g = nullptr;
    ModelSkelRecord* s = nullptr;
    Load(ModelIdName(LOAD_MODEL_ID), &g, &s);
    ASSERT_TRUE(g && s);
    EXPECT_TRUE(log.lines.empty()) << Lines(log);

    // Geometry: names, materials converted, parts and their counts.
    EXPECT_EQ(g->m_texPaths, (std::vector<std::u16string>{u"skin.dds", u"glow.dds"}));
    ASSERT_EQ(g->m_layeredMtls.size(), 1u);
    EXPECT_EQ(g->m_layeredMtls[0].flags, 0x20000u);  // flags byte 2
    EXPECT_EQ(g->m_layeredMtls[0].options, 2u);
    EXPECT_EQ(g->m_layeredMtls[0].sortOrder, 1u);
    EXPECT_EQ(g->shaders.texFlags[0], 0u);  // 0x3: both low bits set together go
    EXPECT_EQ(g->shaders.texOp[0], 3u);
    EXPECT_EQ(g->shaders.blitSlot[0], MODEL_BLIT_SLOT_NONE);
    ASSERT_EQ(g->m_binaryMtls.size(), 1u);
    EXPECT_EQ(g->m_binaryMtls[0].flags, 8u);  // marked by the cloud that uses it
    EXPECT_EQ(g->m_binaryMtls[0].texRefCount, 1u);
    EXPECT_EQ(g->m_binaryMtls[0].endConst, 1u);
    EXPECT_EQ(g->m_mtlConsts[0].constId, GrMatConstGetId("glow"));
    EXPECT_EQ(g->m_mtlTexRefs[0].pathWord, 1u);
    EXPECT_EQ(g->m_mtlBindings[0].key, 0x77u);
    ASSERT_EQ(g->m_geosets.size(), 1u);
    const ModelGeoset& quad = g->m_geosets[0];
    EXPECT_EQ(quad.stride, 32u);
    EXPECT_EQ(quad.indices[1], quad.indices[0]);
    EXPECT_EQ(quad.indices[0][5], 3u);
    EXPECT_EQ(g->m_boneCount, 2u);  // the geoset's transforms 0 and 1, the streak's bone 1
    EXPECT_EQ(g->m_cloths.size(), 1u);
    EXPECT_EQ(g->m_lightnings.size(), 1u);
    EXPECT_EQ(g->m_collisionLayers.size(), 1u);
    // The collision layer is a position-only geoset the picks meet where the file put it.
    ASSERT_EQ(g->m_collisionGeosets.size(), 1u);
    const CIGrGeoset* layer = IGrGeosetFromHandle(g->m_collisionGeosets[0]);
    EXPECT_EQ(IGrGeosetGetVertexFvf(layer), GR_FVF_POSITION);
    EXPECT_EQ(IGrGeosetGetVertexCount(layer), 3u);
    EXPECT_EQ(IGrGeosetGetIndexCount(layer), 3u);
    // The two rays meet the layer at x = y = 2 from opposite sides. Both distances start at
    // infinity, so a side that reports no hit cannot win the minimum and the check does not depend
    // on which way the triangle faces. A distance of 5 from z = -5 or from z = 5 puts the layer in
    // the plane z = 0.
    float above = INFINITY, below = INFINITY;
    GrGeosetPick(g->m_collisionGeosets[0], Vec3{2, 2, -5}, Vec3{0, 0, 1}, 0, &above);
    GrGeosetPick(g->m_collisionGeosets[0], Vec3{2, 2, 5}, Vec3{0, 0, -1}, 0, &below);
    EXPECT_FLOAT_EQ(std::min(above, below), 5.0f);
    EXPECT_EQ(g->m_streakEmitters.size(), 1u);
    EXPECT_EQ(g->m_visObjects.size(), 1u);
    EXPECT_EQ(g->m_geometryFlags,
              MODEL_GEOMETRY_FLAG_OWN_TRANSFORM | MODEL_GEOMETRY_FLAG_PARTICLES | MODEL_GEOMETRY_FLAG_CLASS_1000);
    // Light animation times became ticks.
    ASSERT_EQ(g->m_lightAnims.size(), 1u);
    EXPECT_EQ(g->m_lightAnims[0].times[1][1], 25000);
    EXPECT_EQ(g->m_lightAnims[0].times[0][1], 50000);
    EXPECT_EQ(g->m_lightAnims[0].colours[3], 0);
    EXPECT_EQ(g->m_lightAnims[0].values[0][1], 2.0f);
    // Emitters grouped by attachment point, keeping their order within a point.
    ASSERT_EQ(g->m_emitters.size(), 3u);
    // The first four bytes of an emitter hold its serial in file order. Emitter 1 has moved ahead
    // of 0, while 0 and 2 keep their order. The ordinals checked below count up along the new
    // order, not the old one.
    uint32_t serials[3];
    for (int i = 0; i < 3; ++i)
        serials[i] = LoadLe32(g->m_emitters[i]);
    EXPECT_EQ(serials[0], 1u);
    EXPECT_EQ(serials[1], 0u);
    EXPECT_EQ(serials[2], 2u);
    EXPECT_EQ(g->m_emitterOrdinal, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(g->m_obstacleTypes[0], 3u);
    EXPECT_EQ(g->m_obstacleTypes[1], 0u);  // 7 is no obstacle type

    // Skeleton.
    EXPECT_EQ(s->m_bones.Count(), 2u);
    EXPECT_EQ(s->m_bones[0].rotTimes[1], 5000);
    // A rotation key is four floats, so element 7 is the last component of the second key.
    EXPECT_EQ(s->m_bones[0].rotations[7], 0.7071f);
    // Two of these are the figure's own, the number that the tests without a set expect; the third
    // is taken over from the set.
    EXPECT_EQ(s->m_sequences.Count(), 3u);
    EXPECT_EQ(s->m_sequences[1].markerCount, 1u);
    EXPECT_EQ(s->m_sequences[1].markers[0].code, 3u);
    EXPECT_FLOAT_EQ(s->m_sequences[1].markers[0].time, 0.15f);
    // Sets are numbered from 1, so 1 means m_lineage[0].
    EXPECT_EQ(s->m_sequences[2].animSet, 1u);
    EXPECT_EQ(s->m_impostorDistance, 3000.0f);  // max(120, 40) x 5.2083335 / 0.767327 is below 3000
    EXPECT_EQ(s->m_cylinders[0].radius, 20.0f);
    EXPECT_EQ(s->m_cylinders[1].radius, 20.0f);  // no stored cylinder of kind 1: the first
    EXPECT_EQ(s->m_skeletonFlags, MODEL_SKELETON_FLAG_EVALUATE | MODEL_SKELETON_FLAG_IMPOSTOR);
    EXPECT_EQ(s->m_soundPaths.Count(), 1u);
    EXPECT_EQ(s->m_tracks[MODEL_TRACKS_VECTOR][0].key, 3u);
    EXPECT_EQ(s->m_tracks[MODEL_TRACKS_BYTE][0].key, 4u);
    EXPECT_EQ(s->m_scaleTracks[0].key, 5u);
    ASSERT_EQ(s->m_lineage.size(), 1u);
    ASSERT_TRUE(s->m_lineage[0]);
    EXPECT_EQ(s->m_lineage[0]->m_sequences[0].id, 30u);
    // The figure is the set's one holder. This reference keeps the set out of the unused records
    // while the figure lives, and releasing the figure must give it back for TearDown's count to
    // reach 0.
    EXPECT_EQ(s->m_lineage[0]->m_instanceCount, 1u);
}

namespace {

using LoadMutation = std::function<void(ContentExpFile&)>;
using Patch    = std::function<void(ContentBytes&)>;

// The file with its two big chunks patched after writing.
std::vector<uint8_t> Assemble(const ContentExpFile& file, const Patch& geomPatch, const Patch& skelPatch) {
    // The patches run on the bare chunk, so their offsets count from the start of the chunk, and
    // the chunk is put into the container only afterwards. A chunk that was cut or extended
    // therefore still has a container size that fits, and the loader meets the damage in the block
    // it belongs to, not in the container.
    ContentBytes out, chunk;
    ContentRiffBegin(&out, file.type);
    ContentExpWriteGeometry(file.geometry, &chunk);
    if (geomPatch)
        geomPatch(chunk);
    ContentRiffChunk(&out, 4000, chunk);
    // The buffer is used again for the skeleton, and geometry bytes left in it would stand before
    // the skeleton's header.
    chunk.clear();
    ContentExpWriteSkeleton(file.skeleton, &chunk);
    if (skelPatch)
        skelPatch(chunk);
    ContentRiffChunk(&out, 4001, chunk);
    ContentExpFile rest = file;
    // With both big chunks turned off, ContentExpWrite gives the remaining lists in a container of
    // their own.
    rest.hasGeometry = rest.hasSkeleton = false;
    ContentBytes lists;
    ContentExpWrite(rest, &lists);
    // The first 5 bytes are that second container's header. They are left out because the output
    // already has one, and chunks are read one after another right behind it.
    out.insert(out.end(), lists.begin() + 5, lists.end());
    return out;
}

// A case damages the file in one of two ways. A mutation changes the fields before they are
// written, so the counts and sizes follow the change; a patch changes bytes afterwards, for faults
// where a count or a size disagrees with the data. An empty function means that nothing is done at
// that stage.
struct BadFile {
    const char* name;
    LoadMutation    mutate;
    Patch       geomPatch, skelPatch;
    uint32_t    error;
    bool        skeleton;  // which record fails
};

}  // namespace

// One malformed fixture per check of stored data: the record of the failing
// chunk is left empty with the error number of its block, the other loads.
TEST_F(ModelLoadTest, MalformedChunksGiveTheErrorOfTheirBlock) {
    // These helpers wrap a change to one half of the file, or to one byte or word of a chunk, so
    // that a case states just the field it damages.
    auto geo  = [](auto f) { return LoadMutation([f](ContentExpFile& x) { f(x.geometry); }); };
    auto skel = [](auto f) { return LoadMutation([f](ContentExpFile& x) { f(x.skeleton); }); };
    auto byte = [](size_t at, uint8_t v) { return Patch([at, v](ContentBytes& c) { c[at] = v; }); };
    auto word = [](size_t at, uint32_t v) { return Patch([at, v](ContentBytes& c) { ContentPatch32(&c, at, v); }); };
    // The number belongs to the block whose check fails, so many faults share one: 11 for
    // materials, 16 for cloths, 14 for geosets, 12 for bones. A new case should break one rule and
    // leave the rest of the figure sound, since one line is logged for each file and a second
    // fault could give the expected number for the wrong reason. Many values lie just past the end
    // of their range, such as texture 2 where 0 and 1 are valid.
    const BadFile cases[] = {
        {"geometry version", nullptr, word(0, 37), nullptr, 6, false},
        {"geometry under 4 bytes", nullptr, [](ContentBytes& c) { c.resize(3); }, nullptr, 6, false},
        {"geometry header cut", nullptr, [](ContentBytes& c) { c.resize(60); }, nullptr, 3, false},
        {"light animation of light 2", geo([](auto& g) { g.lightAnims[0].lightId = 2; }), nullptr, nullptr, 20, false},
        {"light animation of light 0", geo([](auto& g) { g.lightAnims[0].lightId = 0; }), nullptr, nullptr, 20, false},
        {"light key times decrease", geo([](auto& g) { g.lightAnims[0].times[0] = {1, 0.5f, 2}; }), nullptr, nullptr, 20, false},
        {"light key time beyond ticks", geo([](auto& g) { g.lightAnims[0].colourTimes[1] = 1e30f; }), nullptr, nullptr, 20, false},
        {"light key time not a number", geo([](auto& g) { g.lightAnims[0].colourTimes[1] = NAN; }), nullptr, nullptr, 20, false},
        {"layered count 255", nullptr, byte(24, 255), nullptr, 11, false},
        {"blit slot count 8", geo([](auto& g) { g.blitSlots = 8; }), nullptr, nullptr, 11, false},
        {"stage names texture 2 of 2", geo([](auto& g) { g.layered[0].stages[0].texPath = 2; }), nullptr, nullptr, 11, false},
        {"texArray -4", geo([](auto& g) { g.layered[0].stages[0].texArray = -4; }), nullptr, nullptr, 11, false},
        {"built-in source with a transform hash", geo([](auto& g) {
             g.layered[0].stages[0].texArray         = -1;
             // The case is about the pair: a stage with a built-in source may not carry a
             // transform hash as well. A negative number that stands for no source, such as -4
             // above, is refused by itself.
             g.layered[0].stages[0].texTransformHash = 9;
         }), nullptr, nullptr, 11, false},
        {"pixel shader 3", geo([](auto& g) { g.layered[0].pixelShader = 3; }), nullptr, nullptr, 11, false},
        {"pixel shader 8", geo([](auto& g) { g.layered[0].pixelShader = 8; }), nullptr, nullptr, 11, false},
        {"16 stages", geo([](auto& g) { g.layered[0].stages.resize(16); }), nullptr, nullptr, 11, false},
        {"stage counts short of T", nullptr, byte(28, 2), nullptr, 11, false},
        {"binary texture names path 2 of 2", geo([](auto& g) { g.binary[0].texRefs[0].texPath = 2; }), nullptr, nullptr, 11, false},
        {"amatIndex 1 of 1", geo([](auto& g) { g.binary[0].amat = 1; }), nullptr, nullptr, 11, false},
        {"constant counts short of C", nullptr, byte(26, 2), nullptr, 11, false},
        {"cloth rigidness 0", geo([](auto& g) { g.cloths[0].rigidness = 0; }), nullptr, nullptr, 16, false},
        {"cloth rigidness 32", geo([](auto& g) { g.cloths[0].rigidness = 32; }), nullptr, nullptr, 16, false},
        {"cloth weight 0", geo([](auto& g) { g.cloths[0].weight = 0; }), nullptr, nullptr, 16, false},
        {"cloth weight infinite", geo([](auto& g) { g.cloths[0].weight = INFINITY; }), nullptr, nullptr, 16, false},
        {"cloth material 2 of 2", geo([](auto& g) { g.cloths[0].material = 2; }), nullptr, nullptr, 16, false},
        {"cloth group of 0 transforms", geo([](auto& g) { g.cloths[0].groupCounts = {0}; }), nullptr, nullptr, 16, false},
        {"cloth group of 5 transforms", geo([](auto& g) { g.cloths[0].groupCounts = {5}; }), nullptr, nullptr, 16, false},
        {"cloth groups past the transforms", geo([](auto& g) {
             g.cloths[0].groupBones  = {0, 1};
             // Groups of 2 and 1 transforms need 3 entries, but just 2 are listed. Each count
             // alone is within the limit, so it is their sum that fails.
             g.cloths[0].groupCounts = {2, 1};
         }), nullptr, nullptr, 16, false},
        {"cloth vertex in group 1 of 1", geo([](auto& g) { g.cloths[0].groups = {0, 1, 0}; }), nullptr, nullptr, 16, false},
        {"cloth vertex in group 0.5", geo([](auto& g) { g.cloths[0].groups = {0, 0.5f, 0}; }), nullptr, nullptr, 16, false},
        {"cloth vertex in group -1", geo([](auto& g) { g.cloths[0].groups = {-1, 0, 0}; }), nullptr, nullptr, 16, false},
        {"lightning without sources", geo([](auto& g) { g.lightnings[0].sources = 0; }), nullptr, nullptr, 27, false},
        {"lightning material 2 of 2", geo([](auto& g) { g.lightnings[0].material = 2; }), nullptr, nullptr, 27, false},
        {"geoset index 4 of 4 vertices", geo([](auto& g) { g.geosets[0].indices[0][5] = 4; }), nullptr, nullptr, 14, false},
        {"geoset level 2 index 4", geo([](auto& g) { g.geosets[0].indices[2] = {0, 1, 4}; }), nullptr, nullptr, 14, false},
        {"geoset material 2 of 2", geo([](auto& g) { g.geosets[0].material = 2; }), nullptr, nullptr, 14, false},
        {"geoset without group transforms", geo([](auto& g) { g.geosets[0].transforms.clear(); }), nullptr, nullptr, 14, false},
        {"geoset group counts short of the transforms", geo([](auto& g) { g.geosets[0].groupCounts = {1, 0}; }), nullptr, nullptr, 14, false},
        {"geoset vertex format of no graphics format", geo([](auto& g) { g.geosets[0].fvfWord = 0x21; }), nullptr, nullptr, 14, false},
        {"geoset count 255", nullptr, word(68, 255), nullptr, 14, false},
        {"collision index 3 of 3", geo([](auto& g) { g.collision[0].indices[2] = 3; }), nullptr, nullptr, 14, false},
        {"streak groups without emitters", geo([](auto& g) { g.streakEmitters.clear(); }), nullptr, nullptr, 29, false},
        {"streak emitter of group 1 of 1", geo([](auto& g) { g.streakEmitters[0] = 1; }), nullptr, nullptr, 29, false},
        {"streak material 2 of 2", geo([](auto& g) { g.streakGroups[0][0] = 2; }), nullptr, nullptr, 29, false},
        {"visibility object type 6", geo([](auto& g) { g.visObjects[0][0] = {6, 0}; }), nullptr, nullptr, 28, false},
        {"visibility object geoset 1 of 1", geo([](auto& g) { g.visObjects[0][0] = {0, 1}; }), nullptr, nullptr, 28, false},
        {"visibility object cloud 1 of 1", geo([](auto& g) { g.visObjects[0][1] = {2, 1}; }), nullptr, nullptr, 28, false},
        {"cloud material 2 of 2", geo([](auto& g) { g.clouds[0].material = 2; }), nullptr, nullptr, 15, false},
        {"cloud block size off by 4", nullptr, word(52, 88 + 3 * 80 + 2 * 24 + 4), nullptr, 15, false},
        {"cloud emitters short of y", nullptr, [](ContentBytes& c) {
             // The cloud record (after every other block) says 2 of its 3 emitters.
             size_t cloud = c.size() - (88 + 3 * 80 + 2 * 24);
             // The cloud record is 88 + 3 x 80 + 2 x 24 = 376 bytes and ends the chunk, so it
             // starts 376 bytes before the end. Its emitter count is at offset 80; with 2 there
             // instead of 3, the sizes no longer add up to the block.
             ContentPatch32(&c, cloud + 80, 2);
         }, nullptr, 15, false},
        {"geometry with bytes after its blocks", nullptr, [](ContentBytes& c) { ContentPut32(&c, 0); }, nullptr, 4, false},

        {"skeleton version", nullptr, nullptr, word(0, 39), 6, true},
        {"skeleton header cut", nullptr, nullptr, [](ContentBytes& c) { c.resize(50); }, 3, true},
        {"cylinders past the end", nullptr, nullptr, word(20, 0x10000000), 19, true},
        {"attachment point on bone 2 of 2", skel([](auto& s) { s.attachPoints[0][4] = 2; }), nullptr, nullptr, 9, true},
        {"no bones", skel([](auto& s) {
             s.bones.clear();
             // The attachment points have to go as well, since a point on a bone that is not there
             // fails with 9 before the missing bones could give 12.
             s.attachPoints.clear();
             // The closing depth for no bones is 0, so the depth check has nothing to object to.
             s.boneChunkFlags = 0;
         }), nullptr, nullptr, 12, true},
        {"bone climbs above the stack", skel([](auto& s) { s.bones[1].flags = 0x102; }), nullptr, nullptr, 12, true},
        {"closing depth not the depth left", skel([](auto& s) { s.boneChunkFlags = 1; }), nullptr, nullptr, 12, true},
        {"stack deeper than 30", skel([](auto& s) {
             s.bones.resize(31);
             // Each added bone goes one level deeper, so 31 is the right closing depth for 31
             // bones and the limit of 30 is the one rule broken.
             s.boneChunkFlags = 31;
         }), nullptr, nullptr, 12, true},
        {"bones anchor more points than there are", skel([](auto& s) { s.bones[1].flags = 0x200; }), nullptr, nullptr, 12, true},
        {"bone key times decrease", skel([](auto& s) { s.bones[0].posTimes = {10000, 0}; }), nullptr, nullptr, 12, true},
        {"33 visibility tracks", skel([](auto& s) { s.visTracks.resize(33); }), nullptr, nullptr, 17, true},
        {"visibility group 32", skel([](auto& s) { s.visTracks[0].group = 32; }), nullptr, nullptr, 17, true},
        {"visibility times decrease", skel([](auto& s) { s.visTracks[0].times = {5, 4}; }), nullptr, nullptr, 17, true},
        {"attachment point on track 2 of 1", skel([](auto& s) { s.attachPoints[0][5] = 2; }), nullptr, nullptr, 17, true},
        {"markers past the end", nullptr, nullptr, [](ContentBytes& c) { c[60] = 0xFF; c[61] = 0xFF; }, 23, true},
        {"no sequences", skel([](auto& s) { s.sequences.clear(); }), nullptr, nullptr, 8, true},
        {"sequence ends before its start", skel([](auto& s) { s.sequences[0].start = 10001; }), nullptr, nullptr, 8, true},
        {"sequence markers past the block", skel([](auto& s) { s.sequences[1].endMarker = 4; }), nullptr, nullptr, 8, true},
        {"sequence markers reversed", skel([](auto& s) { s.sequences[0].firstMarker = 3; }), nullptr, nullptr, 8, true},
        {"sequence of animation set 1 of 0", skel([](auto& s) { s.sequences[0].animSet = 1; }), nullptr, nullptr, 8, true},
        {"deformer bone 0", skel([](auto& s) { s.deformers[0].bones[0] = 0; }), nullptr, nullptr, 33, true},
        {"deformer bone 3 of 2", skel([](auto& s) { s.deformers[0].bones[1] = 3; }), nullptr, nullptr, 33, true},
        {"sound path 1 of 1", skel([](auto& s) { s.sounds[0].path = 1; }), nullptr, nullptr, 25, true},
        {"texture animation block without records", skel([](auto& s) {
             s.texAnims.clear();
             // The flag announces the block although the list is empty; without it the skeleton
             // would simply have no texture animations, which is allowed.
             s.flags |= 0x20;
         }), nullptr, nullptr, 13, true},
        {"texture animation times decrease", skel([](auto& s) { s.texAnims[0].times[0] = {5000, 0}; }), nullptr, nullptr, 13, true},
        {"list 1 times decrease", skel([](auto& s) { s.lists[0][0].times = {9, 8}; }), nullptr, nullptr, 18, true},
        {"scale track times decrease", skel([](auto& s) { s.scaleTracks[0].times = {9, 8}; }), nullptr, nullptr, 15, true},
        {"list 2 times decrease", skel([](auto& s) { s.lists[1][0].times = {9, 8}; }), nullptr, nullptr, 30, true},
        {"list 4 times decrease", skel([](auto& s) { s.lists[3][0].times = {9, 8}; }), nullptr, nullptr, 31, true},
        {"list 3 times decrease", skel([](auto& s) { s.lists[2][0].times = {9, 8}; }), nullptr, nullptr, 32, true},
        {"sound events out of sequence order", skel([](auto& s) { std::swap(s.sounds[0], s.sounds[1]); }), nullptr, nullptr, 25, true},
        {"spawn times decrease", skel([](auto& s) { s.spawns.insert(s.spawns.begin(), {{5000, 0, 0}}); }), nullptr, nullptr, 34, true},
        {"spawn model 1 of 1", skel([](auto& s) { s.spawns[0][2] = 1; }), nullptr, nullptr, 34, true},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new figure, so no damage carries over to the next.
        ContentExpFile file;
        ContentExpFigure(&file, u"");
        if (c.mutate)
            c.mutate(file);
        // The path is made from the case's name and so is new to the record table. A name used
        // before would be handed its old record without the file being read, and the case would
        // test nothing.
        std::u16string name = u"/models/" + std::u16string(c.name, c.name + std::strlen(c.name)) + u".mdl";
        archive.paths[name] = Assemble(file, c.geomPatch, c.skelPatch);
        LogCapture       log;
        ModelGeomRecord* g = nullptr;
        ModelSkelRecord* s = nullptr;
        Load(name, &g, &s);
        // The loader prints the number without a leading zero. Here 27 becomes the digits 2 and 7,
        // but 6 would become 06, so numbers below 10 get their own form of the line.
        std::u16string line = u"Model: load failed on '" + name + u"' (" +
                              std::u16string(1, char16_t(u'0' + c.error / 10)) + char16_t(u'0' + c.error % 10) + u")";
        if (c.error < 10)
            line = u"Model: load failed on '" + name + u"' (" + char16_t(u'0' + c.error) + u")";
        EXPECT_TRUE(log.Has(line.c_str())) << Lines(log);
        // One line and no more: the sound half loads silently, and with no stripped stream in the
        // archive there is no second expansion to report.
        EXPECT_EQ(log.lines.size(), 1u) << Lines(log);
        if (c.skeleton) {
            // This holds also when the fault is in another block, such as 34 for the spawns: a
            // skeleton is either loaded whole or left without bones and sequences.
            EXPECT_TRUE(s->m_sequences.Empty() && s->m_bones.Empty());
            // A failed skeleton has the default cylinder of radius 36, the same that a file
            // without stored cylinders gets, in place of the figure's own 20.
            EXPECT_EQ(s->m_cylinders[0].radius, 36.0f);
            EXPECT_EQ(g->m_geosets.size(), 1u);
        } else {
            EXPECT_TRUE(g->m_geosets.empty() && g->m_layeredMtls.empty() && g->m_texPaths.empty());
            // The flags that come from the parts, such as those for particles, are gone together
            // with the parts.
            EXPECT_EQ(g->m_geometryFlags, MODEL_GEOMETRY_FLAG_FROM_DISK);
            EXPECT_EQ(s->m_sequences.Count(), 2u);
        }
    }
}

TEST_F(ModelLoadTest, AFoundRecordIsHandedOutWithoutReadingTheFile) {
    ContentExpFile figure;
    ContentExpFigure(&figure, u"");
    archive.streams[{LOAD_MODEL_ID, MODEL_STREAM_EXPANDED}] = ExpBytes(figure);
    ModelGeomRecord *g1 = nullptr, *g2 = nullptr;
    ModelSkelRecord *s1 = nullptr, *s2 = nullptr;
    Load(ModelIdName(LOAD_MODEL_ID), &g1, nullptr);
    EXPECT_FALSE(g1->m_geosets.empty());
    // The name counts as loaded although just its geometry has been asked for so far.
    EXPECT_TRUE(ModelFileIsLoaded(ModelIdName(LOAD_MODEL_ID).c_str()));
    // Only the skeleton is read now; the geometry stays as it is.
    g1->m_modelSig = 1;
    // The signature set above is a mark: reading the geometry again would overwrite it, so its
    // survival shows that the found record was left alone while the skeleton was filled from the
    // file.
    Load(ModelIdName(LOAD_MODEL_ID), &g2, &s1);
    EXPECT_EQ(g2, g1);
    EXPECT_EQ(g1->m_modelSig, 1u);
    EXPECT_EQ(s1->m_sequences.Count(), 2u);
    // Both found: the file is not even opened.
    archive.streams.clear();
    // With the archive empty a read could only fail, so getting the same two records back shows
    // that they came from the table.
    Load(ModelIdName(LOAD_MODEL_ID), &g2, &s2);
    EXPECT_EQ(g2, g1);
    EXPECT_EQ(s2, s1);
}

TEST_F(ModelLoadTest, TheDownloadIsExpandedOnFirstLoad) {
    ContentModelFile stripped;
    ContentModelFigure(&stripped, u"");
    archive.streams[{LOAD_MODEL_ID, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    LogCapture       log;
    ModelGeomRecord* g = nullptr;
    ModelSkelRecord* s = nullptr;
    Load(ModelIdName(LOAD_MODEL_ID), &g, &s);
    EXPECT_TRUE(log.lines.empty()) << Lines(log);
    // Loading has a lasting effect on the archive: the expansion is written back as its own
    // stream, beside the stripped one.
    EXPECT_TRUE(archive.Has(LOAD_MODEL_ID, MODEL_STREAM_EXPANDED));
    EXPECT_EQ(g->m_geosets.size(), 1u);
    EXPECT_EQ(g->m_texPaths, std::vector<std::u16string>{u"figure.dds"});
    EXPECT_EQ(s->m_sequences.Count(), 2u);
    EXPECT_EQ(s->m_bones.Count(), 2u);
    // Later loads read stream 2 as it stands.
    for (ModelRecord* r : m_taken)
        ModelRecordRelease(r, false);
    // These references are already given back, so TearDown must not see them again. The purge that
    // follows removes the records themselves; otherwise the next load would find them and read no
    // stream at all.
    m_taken.clear();
    ModelPurgeUnused();
    // Without the stripped stream nothing can be expanded, so the load below succeeds only from
    // the stream that the first one wrote.
    archive.streams.erase({LOAD_MODEL_ID, MODEL_STREAM_STRIPPED});
    Load(ModelIdName(LOAD_MODEL_ID), &g, &s);
    EXPECT_EQ(g->m_geosets.size(), 1u);
    EXPECT_EQ(s->m_sequences.Count(), 2u);

    // Opening the expanded file for others: without expansion when asked.
    archive.streams[{LOAD_MODEL_ID + 1, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    std::vector<uint8_t> bytes;
    // With this flag a model that has just its download counts as not available, and the archive
    // is left as it was.
    EXPECT_FALSE(ModelFileOpenExpanded(ModelIdName(LOAD_MODEL_ID + 1).c_str(), MODEL_OPEN_NO_EXPAND, &bytes));
    EXPECT_FALSE(archive.Has(LOAD_MODEL_ID + 1, MODEL_STREAM_EXPANDED));
    EXPECT_TRUE(ModelFileOpenExpanded(ModelIdName(LOAD_MODEL_ID + 1).c_str(), 0, &bytes));
    // The caller gets the same bytes that were stored, so a later reader of the stream sees the
    // same file.
    EXPECT_EQ(bytes, archive.Stream(LOAD_MODEL_ID + 1, MODEL_STREAM_EXPANDED));
}

// A damaged stream 2 is expanded again from the download once; when that does
// not mend it, the skeleton stays empty.
TEST_F(ModelLoadTest, ASkeletonThatFailsIsRebloatedOnce) {
    ContentModelFile stripped;
    ContentModelFigure(&stripped, u"");
    archive.streams[{LOAD_MODEL_ID, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    ContentExpFile damaged;
    ContentExpFigure(&damaged, u"");
    // A skeleton without sequences fails with 8, while the geometry of this stream would load.
    // That makes the skeleton the half that sets off the second expansion.
    damaged.skeleton.sequences.clear();
    archive.streams[{LOAD_MODEL_ID, MODEL_STREAM_EXPANDED}] = ExpBytes(damaged);
    LogCapture       log;
    ModelGeomRecord* g = nullptr;
    ModelSkelRecord* s = nullptr;
    Load(ModelIdName(LOAD_MODEL_ID), &g, &s);
    EXPECT_TRUE(log.Has(u"Model: load failed on '0x005101' (8)")) << Lines(log);
    EXPECT_TRUE(log.Has(u"Model: rebloating '0x005101'")) << Lines(log);
    EXPECT_EQ(log.lines.size(), 2u) << Lines(log);
    EXPECT_EQ(s->m_sequences.Count(), 2u);
    // The damaged stream names skin.dds and glow.dds, so figure.dds shows that the geometry was
    // also taken from the new expansion and not kept from the first try.
    EXPECT_EQ(g->m_texPaths, std::vector<std::u16string>{u"figure.dds"});  // the rewritten stream

    // A failed earlier load leaves the animation set's record empty in the
    // table: the model fails before and after its second expansion, and the
    // set's record is released, not destroyed.
    ContentExpFile hollow;
    ContentExpAnimSet(&hollow);
    // Without a skeleton chunk the load still creates the set's record, but with no sequences in
    // it.
    hollow.hasSkeleton = false;
    archive.streams[{SET_ID, MODEL_STREAM_EXPANDED}] = ExpBytes(hollow);
    ModelSkelRecord* set = nullptr;
    // This calls the loader directly and not through Load, because the record must stay without a
    // holder for the counts at the end of the test.
    ModelFileLoad(ModelIdName(SET_ID).c_str(), nullptr, &set, nullptr);
    ASSERT_TRUE(set && set->m_sequences.Empty());
    ContentModelFile figure, animation;
    ContentModelFigure(&figure, ModelIdName(SET_ID));
    ContentModelAnimation(&animation);
    // The set's stream is now good, but that does not help: its empty record is still in the table
    // and is handed out without reading the file again. Error 2 below therefore comes from the
    // record and not from the archive.
    archive.Expand(SET_ID, ModelBytes(animation));
    archive.streams[{LOAD_MODEL_ID + 2, MODEL_STREAM_STRIPPED}] = ModelBytes(figure);
    log.Clear();
    Load(ModelIdName(LOAD_MODEL_ID + 2), nullptr, &s);
    EXPECT_TRUE(log.Has(u"Model: load failed on '0x005103' (2)")) << Lines(log);
    EXPECT_TRUE(log.Has(u"Model: rebloating '0x005103'")) << Lines(log);
    // The three lines are the failure, the notice of the new expansion and the same failure again.
    // A loader that kept trying would log more.
    EXPECT_EQ(log.lines.size(), 3u) << Lines(log);
    EXPECT_TRUE(s->m_sequences.Empty());
    EXPECT_TRUE(s->m_lineage.empty());
    // The last default cylinder is checked too, as all three must be usable in a skeleton that
    // failed.
    EXPECT_EQ(s->m_cylinders[2].top, 72.0f);
    // The model held the set for a while during both tries. Each time it must give back exactly
    // its own reference: the record stays in the table at the same address, with no holders, and
    // is the one unused record until the purge.
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_SKELETON, ModelIdName(SET_ID).c_str()), set);
    EXPECT_EQ(set->m_instanceCount, 0u);
    EXPECT_EQ(ModelUnusedCount(), 1u);
}

// A set naming the model itself, or a model still loading further up, would
// hold its holder: it is refused.
TEST_F(ModelLoadTest, AnimationSetCyclesAreRefused) {
    ContentExpFile a, b;
    ContentExpFigure(&a, u"a.mdl");
    ContentExpFigure(&b, u"../m/a.mdl");
    archive.paths[u"/m/a.mdl"] = ExpBytes(a);
    archive.paths[u"/n/b.mdl"] = ExpBytes(b);
    LogCapture       log;
    ModelSkelRecord* s = nullptr;
    // The set name is taken relative to the folder of the file that names it, so a.mdl inside
    // /m/a.mdl is that same file.
    Load(u"/m/a.mdl", nullptr, &s);
    EXPECT_TRUE(log.Has(u"animation set a.mdl of '/m/a.mdl' names a model being loaded")) << Lines(log);
    // The refusal is the only message; the model adds no line with an error number after it.
    EXPECT_EQ(log.lines.size(), 1u) << Lines(log);
    EXPECT_TRUE(s->m_sequences.Empty() && s->m_lineage.empty());

    ContentExpFile c;
    ContentExpFigure(&c, u"b.mdl");
    archive.paths[u"/n/c.mdl"] = ExpBytes(c);
    // Now c.mdl names b.mdl and b.mdl names c.mdl. Loading c starts b, and b finds c still being
    // loaded further up, so the refusal is logged for b.
    ContentExpFigure(&b, u"c.mdl");
    archive.paths[u"/n/b.mdl"] = ExpBytes(b);
    log.Clear();
    Load(u"/n/c.mdl", nullptr, &s);
    EXPECT_TRUE(log.Has(u"animation set c.mdl of '/n/b.mdl' names a model being loaded")) << Lines(log);
    // With its set refused, b stays empty, and c then fails with 2 because the set it needs has no
    // sequences. One broken link empties each model on the way up.
    EXPECT_TRUE(log.Has(u"Model: load failed on '/n/c.mdl' (2)")) << Lines(log);
    EXPECT_TRUE(s->m_sequences.Empty());
}

TEST_F(ModelLoadTest, AnAnimationSetMustMatchTheBones) {
    ContentExpFile figure, set;
    ContentExpFigure(&figure, u"sets/walk.mdl");
    ContentExpAnimSet(&set);
    set.skeleton.bones.resize(3);
    // The closing depth is raised along with the bones, so the set is valid by itself and the load
    // fails just because 3 bones do not match the figure's 2. The error is logged for the figure,
    // not for the set.
    set.skeleton.boneChunkFlags = 3;
    archive.paths[u"/m/figure.mdl"]    = ExpBytes(figure);
    archive.paths[u"/m/sets/walk.mdl"] = ExpBytes(set);
    LogCapture       log;
    ModelSkelRecord* s = nullptr;
    Load(u"/m/figure.mdl", nullptr, &s);
    EXPECT_TRUE(log.Has(u"Model: load failed on '/m/figure.mdl' (12)")) << Lines(log);
    EXPECT_TRUE(s->m_sequences.Empty());

    // A rooted set path is refused rather than opened.
    ContentExpFigure(&figure, u"/etc/walk.mdl");
    archive.paths[u"/m/rooted.mdl"] = ExpBytes(figure);
    log.Clear();
    Load(u"/m/rooted.mdl", nullptr, &s);
    // The path starts with a slash, and only paths relative to the model's folder are accepted for
    // sets.
    EXPECT_TRUE(log.Has(u"is not a relative path")) << Lines(log);
    EXPECT_TRUE(s->m_sequences.Empty());

    // The same set with two bones loads.
    set.skeleton.bones.resize(2);
    set.skeleton.boneChunkFlags = 2;
    // The set gets a new name here because walk.mdl may still be in the table with its three
    // bones, and a found record is not read again.
    archive.paths[u"/m/sets/run.mdl"] = ExpBytes(set);
    ContentExpFigure(&figure, u"sets/run.mdl");
    archive.paths[u"/m/ok.mdl"] = ExpBytes(figure);
    log.Clear();
    Load(u"/m/ok.mdl", nullptr, &s);
    EXPECT_TRUE(log.lines.empty()) << Lines(log);
    ASSERT_EQ(s->m_lineage.size(), 1u);
    // The record is named by the joined path, the figure's folder followed by the relative name,
    // so figures in different folders can share a set.
    EXPECT_EQ(s->m_lineage[0]->m_name, u"/m/sets/run.mdl");
}

TEST_F(ModelLoadTest, EdgeCasesOfTheLoadedRecords) {
    LogCapture log;
    // Impostor distance: none stored, cylinder {100, 150}: 1357.5 raised to 3000;
    // a stored distance stands.
    ContentExpFile file;
    ContentExpFigure(&file, u"");
    // The fields are kind, radius, top and bottom.
    file.skeleton.cylinders = {{0, 100, 150, 0}};
    archive.paths[u"/e/far.mdl"] = ExpBytes(file);
    file.skeleton.impostorDistance = 5000;
    archive.paths[u"/e/stored.mdl"] = ExpBytes(file);
    ModelSkelRecord* s = nullptr;
    Load(u"/e/far.mdl", nullptr, &s);
    // The size used is the larger of the height 150 and the doubled radius 200, so 200 x 5.2083335
    // / 0.767327 gives the 1357.5, which is under the least distance of 3000.
    EXPECT_EQ(s->m_impostorDistance, 3000.0f);
    Load(u"/e/stored.mdl", nullptr, &s);
    EXPECT_EQ(s->m_impostorDistance, 5000.0f);

    // No stored cylinders: three of {36, 72, 0}; kinds taken in order.
    file.skeleton.cylinders.clear();
    archive.paths[u"/e/round.mdl"] = ExpBytes(file);
    Load(u"/e/round.mdl", nullptr, &s);
    for (const ModelCylinder& c : s->m_cylinders)
        EXPECT_TRUE(c.radius == 36 && c.top == 72 && c.bottom == 0);
    // Two cylinders are of kind 0 and none is of kind 2. Slot 1 takes the one of its own kind, 11,
    // and slot 2 falls back to the first of the list, so it has 10 and not the 12 that stands in
    // the third place.
    file.skeleton.cylinders = {{0, 10, 20, 0}, {1, 11, 20, 0}, {0, 12, 20, 0}};
    archive.paths[u"/e/kinds.mdl"] = ExpBytes(file);
    Load(u"/e/kinds.mdl", nullptr, &s);
    EXPECT_EQ(s->m_cylinders[1].radius, 11.0f);
    EXPECT_EQ(s->m_cylinders[2].radius, 10.0f);

    // A loop start beyond the sequence is logged and taken as 0.
    ContentExpFigure(&file, u"");
    // The sequence is 10000 long, so a start equal to the length already counts as beyond it.
    // Unlike the faults in the table of malformed files, this one is mended and the model loads.
    file.skeleton.sequences[1].loopStart = 10000;
    archive.paths[u"/e/loop.mdl"] = ExpBytes(file);
    log.Clear();
    Load(u"/e/loop.mdl", nullptr, &s);
    EXPECT_EQ(s->m_sequences[1].loopStart, 0u);
    EXPECT_TRUE(log.Has(u"loops from 10000 beyond its length 10000")) << Lines(log);

    // One still bone playing one sequence needs no pose evaluation.
    ContentExpAnimSet(&file);
    file.skeleton.bones.resize(1);
    // A default bone has no keys to play, and the closing depth of 1 goes with a single bone.
    file.skeleton.bones[0]      = ContentExpBone{};
    file.skeleton.boneChunkFlags = 1;
    archive.paths[u"/e/still.mdl"] = ExpBytes(file);
    Load(u"/e/still.mdl", nullptr, &s);
    EXPECT_EQ(s->m_skeletonFlags, 0u);

    // Block 0x400 is stepped over; a stage that names no file may name any path.
    ContentExpFigure(&file, u"");
    file.geometry.block400 = 2;
    file.geometry.layered[0].stages[0].texFlags = 0x10;
    // The figure has 2 texture paths, so 0x7F would fail with 11 in a stage that names a file. The
    // flag 0x10 marks the stage as naming none, and the path is then not checked.
    file.geometry.layered[0].stages[0].texPath  = 0x7F;
    archive.paths[u"/e/block400.mdl"] = ExpBytes(file);
    ModelGeomRecord* g = nullptr;
    log.Clear();
    Load(u"/e/block400.mdl", &g, nullptr);
    EXPECT_TRUE(log.lines.empty()) << Lines(log);
    EXPECT_EQ(g->m_geosets.size(), 1u);
    // The cloud is written after every other block, so finding it shows that block 0x400 was
    // stepped over by exactly its size.
    EXPECT_EQ(g->m_sClouds.size(), 1u);
    // The stored 0x10 is moved up by 17 bits.
    EXPECT_EQ(g->shaders.texFlags[0], 0x200000u);

    // A small model with one part is not worth an impostor.
    ContentExpFigure(&file, u"");
    file.skeleton.flags = 0x4;
    // The geometry is replaced by a single quad, because the figure's other parts would count
    // towards an impostor.
    file.geometry = ContentExpGeometry{};
    file.geometry.geosets.resize(1);
    ContentExpQuad(&file.geometry.geosets[0]);
    archive.paths[u"/e/small.mdl"] = ExpBytes(file);
    Load(u"/e/small.mdl", &g, &s);
    EXPECT_EQ(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR, 0u);

    // Not a model container: logged, the records stay empty but loaded.
    archive.paths[u"/e/plain.mdl"] = {'f', 'f', 'x', 'v', 9};
    log.Clear();
    Load(u"/e/plain.mdl", &g, &s);
    EXPECT_TRUE(log.Has(u"Model: invalid model file '/e/plain.mdl'")) << Lines(log);
    EXPECT_TRUE(g->m_geosets.empty() && s->m_sequences.Empty());
    // Two things are checked at once: names are compared without regard to case, and a file that
    // could not be read still counts as loaded, so it is not tried again under the same name.
    EXPECT_TRUE(ModelFileIsLoaded(u"/E/PLAIN.MDL"));
}

TEST(ModelLoadNames, ListsAndCameras) {
    ContentBytes list;
    ContentExpWriteNames({u"a.dds", u"b.dds"}, &list);
    std::vector<std::u16string> names;
    EXPECT_TRUE(ModelReadNames(list.data(), uint32_t(list.size()), &names));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.dds", u"b.dds"}));
    // Two bytes are missing from the end of the last name. The first name is still whole, but the
    // result is all or nothing, and the names left from the call before are cleared.
    EXPECT_FALSE(ModelReadNames(list.data(), uint32_t(list.size() - 2), &names));
    EXPECT_TRUE(names.empty());
    // The first word is the count. It now promises 3 names where the list has 2, which must fail
    // before anything is read past the end.
    ContentPatch32(&list, 0, 3);
    EXPECT_FALSE(ModelReadNames(list.data(), uint32_t(list.size()), &names));
    // Fewer than 4 bytes cannot even hold the count. That is taken as an empty list and not as an
    // error, in contrast to the cut list above.
    EXPECT_TRUE(ModelReadNames(list.data(), 3, &names) && names.empty());

    // An error of 0 means success. The chunk starts with the version and the count, which two of
    // the patches change; 26 stands for records that do not fit or do not make sense, and 4 for
    // bytes left over. The last patch writes 0x40000000, which is 2.0 as a float, over a key time,
    // so that the times after it fall.
    struct Case {
        const char* name;
        std::function<void(ContentBytes&)> patch;
        uint32_t error;
    } cases[] = {
        {"two cameras", nullptr, 0},
        {"version 2", [](ContentBytes& c) { c[0] = 2; }, 6},
        {"cut", [](ContentBytes& c) { c.erase(c.end() - 4, c.end()); }, 26},
        {"count past the records", [](ContentBytes& c) { c[4] = 3; }, 26},
        {"bytes after the records", [](ContentBytes& c) { ContentPut32(&c, 0); }, 4},
        {"times decrease", [](ContentBytes& c) { ContentPatch32(&c, 8 + 48, 0x40000000); }, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentBytes chunk;
        ContentExpWriteCameras({ContentExpCamera{}, ContentExpCamera{101, {0, 0.5f, 0.75f}}}, &chunk);
        if (c.patch)
            c.patch(chunk);
        ContentBytes file;
        ContentRiffBegin(&file, 2);
        ContentRiffChunk(&file, 4009, chunk);
        // The container is opened without a copy, so it reads straight from the vector, which must
        // stay alive and unchanged until RiffClose.
        HRiff riff = RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(file.size()), file.data());
        ASSERT_TRUE(riff);
        // This record is created outside the table and no fixture releases it, so the loop deletes
        // it by itself.
        ModelSkelRecord* s = ModelSkelRecordCreate(u"cameras");
        EXPECT_EQ(ModelLoadTransformTracks(s, riff), c.error);
        // The mark is set after a failure as well: it says that the chunk has been dealt with, not
        // that it was good.
        EXPECT_TRUE(s->m_camerasLoaded);
        if (!c.error) {
            ASSERT_EQ(s->m_cameras.Count(), 2u);
            EXPECT_EQ(s->m_cameras[1].head[0], 101u);
            // The stored 0.75 seconds become 75000, at 100000 ticks to the second.
            EXPECT_EQ(s->m_cameras[1].posTimes[2], 75000);
            EXPECT_EQ(s->m_cameras[1].positions[4], 10.0f);
        } else {
            // The first camera may be sound when the second fails, yet none is kept.
            EXPECT_TRUE(s->m_cameras.Empty());
        }
        delete s;
        RiffClose(riff);
    }
}
