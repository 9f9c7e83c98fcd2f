// Composite models combined from generated part files over a composite
// skeleton: merged geosets checked against the parts' own vertices through
// the index lists, seams welded, groups settled, bones compacted with the
// pose unchanged (the combined skeleton posed against the same skeleton
// written with stack climbs), and one malformed part per rule left out while
// the others combine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimPose.h"
#include "Engine/Model/MdlAnimRig.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelLoad.h"
#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t SKEL = 0x6100, REF = 0x6101, BODY = 0x6110, LEGS = 0x6111, HELMET = 0x6112, CAPE = 0x6113,
                   CLOUD = 0x6114, EXTRA = 0x6115;
constexpr uint32_t SEAM = 7;

// CombineSkeleton bones by index, with their parents (1-based, 0 root).
enum Bone : uint32_t { HIPS, SPINE, HEAD, CAPE_BONE, HAND, LEG_L, SPARE, LEG_R, BONES };
constexpr uint32_t PARENT[BONES] = {0, 1, 2, 3, 2, 1, 1, 1};
// The same hierarchy as stack climbs.
constexpr uint32_t CLIMB[BONES] = {0, 0, 0, 0, 2, 2, 1, 1};

float CombineBits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

struct Vert {
    float    x, y, z;
    uint32_t group;
    float    nx, ny, nz, u, v;
};

// A geoset of position, group, normal and one coordinate set (36 bytes).
ContentExpGeoset Geoset(uint16_t material, const std::vector<Vert>& verts, const std::vector<uint16_t>& tris,
                        const std::vector<std::vector<uint32_t>>& groups,
                        const std::vector<std::array<uint32_t, 3>>& seams = {}) {
    ContentExpGeoset g;
    g.material    = material;
    g.fvfWord     = 0x17;
    g.stride      = 36;
    g.vertexCount = uint32_t(verts.size());
    for (const Vert& v : verts)
        g.vertices.insert(g.vertices.end(), {v.x, v.y, v.z, CombineBits(v.group), v.nx, v.ny, v.nz, v.u, v.v});
    g.indices = {tris, tris, tris};
    g.groupCounts.clear();
    g.transforms.clear();
    for (const auto& group : groups) {
        g.groupCounts.push_back(uint32_t(group.size()));
        g.transforms.insert(g.transforms.end(), group.begin(), group.end());
    }
    g.seams = seams;
    return g;
}

// A quad in z = 0 from (x0, y0) to (x1, y1), groups per corner.
ContentExpGeoset Quad(uint16_t material, float x0, float y0, float x1, float y1, std::array<uint32_t, 4> group,
                      const std::vector<std::vector<uint32_t>>& groups,
                      const std::vector<std::array<uint32_t, 3>>& seams = {}) {
    std::vector<Vert> v = {{x0, y1, 0, group[0], 0, 0, -1, 0, 0},
                           {x1, y1, 0, group[1], 0, 0, -1, 1, 0},
                           {x0, y0, 0, group[2], 0, 0, -1, 0, 1},
                           {x1, y0, 0, group[3], 0, 0, -1, 1, 1}};
    return Geoset(material, v, {0, 1, 2, 2, 1, 3}, groups, seams);
}

ContentExpGeoset BodyGeoset() {
    return Quad(0, -10, 0, 10, 20, {0, 0, 0, 0}, {{SPINE}}, {{{2, SEAM, 1}}, {{3, SEAM, 2}}});
}

// Its top edge meets the body's bottom edge: vertex 0 agrees with the body's
// in its coordinates but lies a little apart, vertex 1's coordinates are
// more than 1/256 apart.
ContentExpGeoset LegsGeoset() {
    ContentExpGeoset    g = Quad(0, -10, -20, 10, 0, {0, 0, 0, 1}, {{LEG_L}, {LEG_R}}, {{{0, SEAM, 1}}, {{1, SEAM, 2}}});
    std::vector<float>& v = g.vertices;
    v[0] += 0.001f;
    v[4] = 0.1f;
    v[8] = 1;
    v[9 + 7] = 1.01f;
    v[9 + 8] = 1;
    return g;
}

ContentExpFile Part(uint32_t classFlags) {
    ContentExpFile f;
    f.hasSkeleton           = false;
    f.textures              = {u"skin.dds"};
    f.geometry.classFlags   = classFlags;
    f.geometry.layered      = {ContentExpLayered{}};
    return f;
}

ContentExpFile CombineSkeleton(bool composite) {
    ContentExpFile f;
    f.hasGeometry        = false;
    ContentExpSkeleton& s = f.skeleton;
    s.flags              = composite ? 0x1 : 0;
    s.bones.clear();
    for (uint32_t b = 0; b < BONES; ++b) {
        ContentExpBone bone;
        bone.pivot = {float(b) * 3 - 9, float(b % 3) * 10, -float(b) * 8};
        bone.flags = composite ? PARENT[b] : CLIMB[b];
        if (b == HIPS || b == SPINE || b == LEG_L) {
            bone.rotTimes  = {0, 10000};
            bone.rotations = {{{0, 0, 0, 1}}, {{0.3826834f, 0, 0, 0.9238795f}}};
            bone.posTimes  = {0, 10000};
            bone.positions = {{{0, 0, 0}}, {{float(b), 2, -1}}};
        }
        if (b == HEAD)
            bone.flags |= 0x100;  // the skeleton's own attachment point
        s.bones.push_back(bone);
    }
    s.boneChunkFlags = 2;
    s.attachPoints   = {{{9, 0, 0, 0, HEAD, 0}}};
    s.visTracks      = {ContentExpVisTrack{0, 0, {0, 4000}}};
    // A deformer group naming the spare bone, which nothing uses.
    s.deformers = {ContentExpDeformer{0, 1, 0, {HIPS + 1, SPARE + 1, LEG_R + 1}}};
    return f;
}

std::string Lines(const LogCapture& log) {
    std::string all;
    for (const auto& l : log.lines)
        all += std::string(l.begin(), l.end()) + "\n";
    return all;
}

struct OutVert {
    float    p[3];
    uint32_t group;
    float    n[3], t[2];
};

OutVert Read(const ModelGeoset& s, uint32_t i) {
    OutVert v;
    std::memcpy(&v, s.vertices + size_t(s.stride) * i, sizeof(v));
    return v;
}

// The bones (skeleton indices) of an output group.
std::set<uint32_t> GroupBones(const ModelGeoset& s, uint32_t group, const std::vector<uint32_t>& boneOfOutput) {
    uint32_t at = 0;
    for (uint32_t k = 0; k < group; ++k)
        at += s.groupCounts[k];
    std::set<uint32_t> bones;
    for (uint32_t k = 0; k < s.groupCounts[group]; ++k)
        bones.insert(boneOfOutput[s.transforms[at + k]]);
    return bones;
}

class MdlCombineTest : public MdlModelTestBase {
protected:
    void Store(uint32_t id, const ContentExpFile& f) {
        ContentBytes out;
        ContentExpWrite(f, &out);
        archive.streams[{id, MODEL_STREAM_EXPANDED}] = out;
    }

    // The body and the legs share a material and a seam of three vertices:
    // (SEAM, 1) agrees in everything but a slightly moved leg copy, (SEAM, 2)
    // has leg coordinates 0.01 apart. The helmet has the body's material on
    // visibility track 1; the cape is a cloth, the cloud one emitter on the hand.
    void StoreParts() {
        ContentExpFile body   = Part(0x1);
        body.geometry.geosets = {BodyGeoset()};
        Store(BODY, body);
        ContentExpFile legs   = Part(0x2);
        legs.geometry.geosets = {LegsGeoset()};
        Store(LEGS, legs);

        ContentExpFile helmet      = Part(0x4);
        helmet.geometry.geosets    = {Quad(0, -5, 20, 5, 30, {0, 0, 0, 0}, {{HEAD}})};
        helmet.geometry.visObjects = {{{{0, 0}}}};
        Store(HELMET, helmet);

        ContentExpFile cape = Part(0x8);
        cape.textures       = {u"cape.dds"};
        cape.geometry.layered[0].stages[0].texOp = 2;
        ContentExpCloth cloth;
        cloth.bone          = CAPE_BONE;
        cape.geometry.cloths = {cloth};
        Store(CAPE, cape);

        ContentExpFile  cloud = Part(0x40);
        ContentExpCloud c;
        c.bone              = HIPS;
        c.emitterPoints     = {0};
        c.emitterBones      = {HAND};
        cloud.geometry.clouds = {c};
        Store(CLOUD, cloud);
    }

    HModel Combine(const std::vector<uint32_t>& ids, std::vector<uint32_t>* words = nullptr, uint32_t flags = 0) {
        HModel h = ModelCreateFromSkeleton(ModelIdName(SKEL).c_str(), {0, 0, 0}, flags, nullptr);
        m_models.push_back(h);
        std::vector<uint32_t> out(ids.size(), 0xDEAD);
        ModelRecombineIds(h, uint32_t(ids.size()), ids.data(), out.data());
        if (words)
            *words = out;
        return h;
    }

    void SetUp() override { Store(SKEL, CombineSkeleton(true)); }
};

}  // namespace

TEST_F(MdlCombineTest, PartsMergeByMaterialWithTheirSeamsWelded) {
    StoreParts();
    std::vector<uint32_t> words;
    LogCapture            log;
    HModel                h = Combine({BODY, LEGS, HELMET, CAPE, CLOUD}, &words);
    EXPECT_EQ(log.Count(u"Model:"), 0u) << Lines(log);
    EXPECT_EQ(words, (std::vector<uint32_t>{0x1, 0x2, 0x4, 0x8, 0x40}));
    const CModel*          m = ModelFromHandle(h);
    const ModelGeomRecord* g = m->m_geom;
    EXPECT_EQ(ModelIsLoaded(h), 1u);

    // The body and legs are one geoset, the helmet on its track another.
    ASSERT_EQ(g->m_geosets.size(), 2u);
    const ModelGeoset& merged = g->m_geosets[0];
    EXPECT_EQ(merged.vertexCount, 4u + 4u - 1u);
    EXPECT_EQ(merged.indexCount[0], 12u);
    EXPECT_EQ(merged.indices[1], merged.indices[0]);  // equal counts share the list
    EXPECT_EQ(g->m_geosets[1].vertexCount, 4u);
    EXPECT_EQ(merged.material, 0u);
    EXPECT_EQ(g->m_geosets[1].material, 1u);
    EXPECT_EQ(g->m_texPaths, (std::vector<std::u16string>{u"skin.dds", u"cape.dds"}));
    // Sets: the body with the legs, the helmet, the cape, the cloud (whose
    // material the loader marks for particles).
    ASSERT_EQ(g->m_layeredMtls.size(), 4u);

    // Output transform k is bone boneOfOutput[k]: the bones drawn directly.
    const std::vector<uint32_t> boneOfOutput = {HIPS, SPINE, HEAD, CAPE_BONE, LEG_L, LEG_R};
    EXPECT_EQ(g->m_boneCount, 6u);

    // Every triangle corner of a part finds its own vertex through the merged
    // index list, except that a welded copy takes the first occurrence's
    // position and normal, and a seam vertex is skinned to both parts' bones.
    const ContentExpGeoset body = BodyGeoset(), legs = LegsGeoset();
    const std::vector<std::set<uint32_t>> bodyBones = {{SPINE}}, legBones = {{LEG_L}, {LEG_R}};
    const std::set<uint32_t>              seamBones = {SPINE, LEG_L};
    for (int part = 0; part < 2; ++part) {
        const ContentExpGeoset& src   = part ? legs : body;
        const auto&             bones = part ? legBones : bodyBones;
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t sv   = src.indices[0][k];
            const float*   s    = src.vertices.data() + 9 * sv;
            const OutVert  o    = Read(merged, merged.indices[0][6 * part + k]);
            const bool     seam = part ? sv < 2 : sv >= 2;
            // The welded copy takes the body's position and normal.
            const float* at = part && sv == 0 ? body.vertices.data() + 9 * 2 : s;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(o.p[c], at[c]) << part << " " << sv;
                EXPECT_EQ(o.n[c], at[4 + c]) << part << " " << sv;
            }
            EXPECT_EQ(o.t[0], s[7]);
            EXPECT_EQ(o.t[1], s[8]);
            uint32_t group;
            std::memcpy(&group, &s[3], 4);
            EXPECT_EQ(GroupBones(merged, o.group, boneOfOutput), seam ? seamBones : bones[group]) << part << " " << sv;
        }
    }
    // (SEAM, 1) is one vertex; (SEAM, 2) two at one place.
    EXPECT_EQ(merged.indices[0][6 + 0], merged.indices[0][2]);
    EXPECT_NE(merged.indices[0][6 + 1], merged.indices[0][5]);
    EXPECT_EQ(std::memcmp(Read(merged, merged.indices[0][6 + 1]).p, Read(merged, merged.indices[0][5]).p, 12), 0);

    // Visibility: the helmet's geoset on track 1; the skeleton's own point has no track.
    ASSERT_EQ(g->m_visObjects.size(), 1u);
    ASSERT_EQ(g->m_visObjects[0].count, 1u);
    EXPECT_EQ(g->m_visObjects[0].entries[0], 0u);
    EXPECT_EQ(g->m_visObjects[0].entries[1], 1u);

    // The cloth and the cloud name output transforms and their sets' materials.
    ASSERT_EQ(g->m_cloths.size(), 1u);
    EXPECT_EQ(LoadLe32(g->m_cloths[0] + 46 + 4), 3u);  // the cape bone's transform
    ASSERT_EQ(g->m_sClouds.size(), 1u);
    EXPECT_EQ(LoadLe32(g->m_sClouds[0] + 4), 0u);
    EXPECT_LT(LoadLe32(g->m_sClouds[0] + 8), 4u);
    EXPECT_NE(LoadLe32(g->m_cloths[0] + 8), LoadLe32(g->m_sClouds[0] + 8));

    // Attachment points by bone: the skeleton's on the head, the emitter's on the hand.
    const ModelSkelRecord* s = m->m_skel;
    ASSERT_EQ(s->m_attachPoints.Count(), 2u);
    EXPECT_EQ(s->m_attachPoints[0].key, 9u);
    EXPECT_EQ(s->m_attachPoints[1].bone, uint32_t(HAND));
    ASSERT_EQ(g->m_emitters.size(), 1u);
    EXPECT_EQ(LoadLe32(g->m_emitters[0] + 16), 1u);
    EXPECT_EQ(m->m_actionPoints.size(), 2u);
}

// Compaction: the spare bone goes, the hand stays (an emitter's point) with
// no transform, the hierarchy becomes stack climbs, and each drawn bone's
// matrix equals the one the same skeleton written with climbs poses.
TEST_F(MdlCombineTest, CompactionKeepsThePose) {
    StoreParts();
    Store(REF, CombineSkeleton(false));
    HModel           h = Combine({BODY, LEGS, HELMET, CAPE, CLOUD});
    ModelSkelRecord* s = ModelFromHandle(h)->m_skel;
    ASSERT_EQ(s->m_bones.Count(), 7u);
    const uint32_t flags[7] = {0, 0, 0x100, 0, 0x10000000 | 0x100 | 2, 2, 1};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(s->m_bones[i].flags, flags[i]) << i;
    EXPECT_EQ(s->m_boneChunkFlags & 0xFF, 2u);
    EXPECT_FALSE(s->m_skeletonFlags & MODEL_SKELETON_FLAG_PARENT_IDS);
    // The deformer group leaves the spare bone out instead of naming bone 0.
    ASSERT_EQ(s->m_deformers.Count(), 1u);
    ASSERT_EQ(s->m_deformers[0].count, 2u);
    EXPECT_EQ(s->m_deformers[0].bones[0], 1u);
    EXPECT_EQ(s->m_deformers[0].bones[1], 7u);

    ModelSkelRecord* ref = nullptr;
    ModelFileLoad(ModelIdName(REF).c_str(), nullptr, &ref, nullptr);
    ModelRecordTake(ref);
    ASSERT_EQ(ref->m_bones.Count(), uint32_t(BONES));
    const std::vector<uint32_t> boneOfOutput = {HIPS, SPINE, HEAD, CAPE_BONE, LEG_L, LEG_R};
    HGrModel       combined = RigSlotModel(6), full = RigSlotModel(BONES);
    const float    facing[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int32_t t : {0, 2500, 7000}) {
        for (auto [skel, model] : {std::pair{static_cast<const ModelSkelRecord*>(s), combined},
                                   std::pair{static_cast<const ModelSkelRecord*>(ref), full}}) {
            ModelAnimState st;
            AnimStateInit(&st, skel);
            st.current.time = t;
            GrTransResetStacks();
            AnimPoseContext c{skel, &st, 0, model, nullptr, facing, facing, nullptr, nullptr, nullptr};
            AnimPoseBones(c);
        }
        for (uint32_t k = 0; k < boneOfOutput.size(); ++k) {
            const GrMatrix* a = IGrModelGetWorldTransform(IGrModelFromHandle(combined), k);
            const GrMatrix* b = IGrModelGetWorldTransform(IGrModelFromHandle(full), boneOfOutput[k]);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(a->m[r][c], b->m[r][c], 1e-5) << "t " << t << " output " << k;
        }
    }
    GrModelClose(combined);
    GrModelClose(full);
    ModelRecordRelease(ref, true);
}

// Compaction on its own: usage, parents, climbs, closing depth.
TEST(MdlCombineBones, CompactionTable) {
    struct Case {
        const char*           name;
        std::vector<uint32_t> parents, usage;
        std::vector<uint32_t> flags;  // of the kept bones
        uint32_t              depth, direct;
    };
    const Case cases[] = {
        {"siblings", {0, 1, 1}, {1, 1, 1}, {0, 0, 1}, 2, 3},
        {"chain, middle kept for its child", {0, 1, 2}, {1, 0, 1}, {0, 0x10000000, 0}, 3, 2},
        {"unused leaf dropped", {0, 1, 1}, {1, 1, 0}, {0, 0}, 2, 2},
        {"second root pops all", {0, 1, 0, 3}, {1, 1, 1, 1}, {0, 0, 2, 0}, 2, 4},
        {"nothing used", {0, 1}, {0, 0}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<ModelBone>   bones(c.parents.size());
        std::vector<CombineBone> usage(c.parents.size());
        for (size_t i = 0; i < bones.size(); ++i) {
            bones[i].flags = c.parents[i] | (i == 0 ? 0x40000000u : 0);
            usage[i].usage = c.usage[i];
        }
        uint32_t kept = 0, depth = 0, direct = 0;
        CombineBoneCompact(uint32_t(bones.size()), bones.data(), usage.data(), &kept, &depth, &direct);
        std::vector<uint32_t> flags;
        for (const CombineBone& u : usage) {
            if (u.position >= 0)
                flags.push_back(u.flags & ~0x40000000u);
        }
        EXPECT_EQ(flags, c.flags) << c.name;
        EXPECT_EQ(kept, c.flags.size()) << c.name;
        EXPECT_EQ(depth, c.depth) << c.name;
        EXPECT_EQ(direct, c.direct) << c.name;
        if (!c.flags.empty()) {
            EXPECT_EQ(usage[0].flags & 0x40000000u, 0x40000000u) << c.name;  // the high flags stay
        }
    }
}

// A part that breaks a rule of the combine is left out whole, with one
// line naming it, while the body combines; signatures that differ leave a
// part out without a line.
TEST_F(MdlCombineTest, MalformedPartsAreLeftOut) {
    StoreParts();
    using Edit = std::function<void(ContentExpFile&)>;
    const std::vector<Vert> quad = {{0, 0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, 0, -1, 1, 0},
                                    {0, 1, 0, 0, 0, 0, -1, 0, 1}};
    struct Case {
        const char* name;
        Edit        edit;
        bool        logged = true;
    };
    const Case cases[] = {
        {"lights", [](ContentExpFile& f) { f.geometry.lights = {ContentExpLight{}}; }},
        {"lightning", [](ContentExpFile& f) { f.geometry.lightnings = {ContentExpLightning{}}; }},
        {"streaks",
         [](ContentExpFile& f) {
             f.geometry.streakGroups   = {{{0, 1}}};
             f.geometry.streakEmitters = {0};
         }},
        {"visibility object of type 1", [](ContentExpFile& f) { f.geometry.visObjects = {{{{1, 0}}}}; }},
        {"visibility object of type 5", [](ContentExpFile& f) { f.geometry.visObjects = {{{{5, 0}}}}; }},
        {"no group", [](ContentExpFile& f) { f.geometry.geosets[0].fvfWord = 0x15, f.geometry.geosets[0].stride = 32; }},
        {"diffuse", [](ContentExpFile& f) { f.geometry.geosets[0].fvfWord = 0x1F, f.geometry.geosets[0].stride = 40; }},
        {"a later geoset of another format",
         [&](ContentExpFile& f) {
             ContentExpGeoset two = Geoset(0, quad, {0, 1, 2}, {{HEAD}});
             two.fvfWord = 0x37, two.stride = 44;
             two.vertices.clear();
             for (const Vert& v : quad)
                 two.vertices.insert(two.vertices.end(), {v.x, v.y, v.z, CombineBits(0), 0, 0, -1, 0, 0, 1, 1});
             f.geometry.geosets.push_back(two);
         }},
        {"five transforms", [&](ContentExpFile& f) { f.geometry.geosets[0] = Geoset(0, quad, {0, 1, 2}, {{0, 1, 2, 3, 5}}); }},
        {"an empty group", [&](ContentExpFile& f) { f.geometry.geosets[0] = Geoset(0, quad, {0, 1, 2}, {{}, {HEAD}}); }},
        {"a group word past the groups",
         [&](ContentExpFile& f) {
             std::vector<Vert> v = quad;
             v[2].group          = 1;
             f.geometry.geosets[0] = Geoset(0, v, {0, 1, 2}, {{HEAD}});
         }},
        {"a bone past the skeleton", [&](ContentExpFile& f) { f.geometry.geosets[0] = Geoset(0, quad, {0, 1, 2}, {{40}}); }},
        {"seams out of order",
         [&](ContentExpFile& f) { f.geometry.geosets[0] = Geoset(0, quad, {0, 1, 2}, {{HEAD}}, {{{2, 1, 1}}, {{1, 1, 2}}}); }},
        {"a seam past the vertices",
         [&](ContentExpFile& f) { f.geometry.geosets[0] = Geoset(0, quad, {0, 1, 2}, {{HEAD}}, {{{3, 1, 1}}}); }},
        {"a negative cloud scale",
         [](ContentExpFile& f) {
             ContentExpCloud c;
             c.scale = -1;
             f.geometry.clouds = {c};
         }},
        {"a stage animated without its transform flag",
         [&](ContentExpFile& f) {
             // Its geoset comes second: the first one's new set goes again.
             ContentExpLayered animated;
             animated.stages[0].texTransformHash = 0x77;
             f.geometry.layered.push_back(animated);
             f.geometry.geosets.push_back(Geoset(1, quad, {0, 1, 2}, {{HEAD}}));
         }},
        {"another skeleton's part", [](ContentExpFile& f) { f.geometry.modelSig = 0x1234; }, false},
    };
    for (const Case& c : cases) {
        ContentExpFile part  = Part(0x10);
        part.textures        = {u"other.dds"};
        part.geometry.geosets = {Quad(0, 30, 0, 40, 10, {0, 0, 0, 0}, {{HEAD}})};
        c.edit(part);
        Store(EXTRA, part);
        std::vector<uint32_t> words;
        LogCapture            log;
        HModel                h = Combine({BODY, EXTRA}, &words);
        EXPECT_EQ(words, (std::vector<uint32_t>{0x1, 0}));
        EXPECT_EQ(log.Count(u"is left out"), c.logged ? 1u : 0u) << c.name << "\n" << Lines(log);
        EXPECT_EQ(log.Count(ModelDisplayName(ModelIdName(EXTRA).c_str()).c_str()), c.logged ? 1u : 0u) << c.name;
        const ModelGeomRecord* g = ModelFromHandle(h)->m_geom;
        ASSERT_EQ(g->m_geosets.size(), 1u) << c.name;
        EXPECT_EQ(g->m_geosets[0].vertexCount, 4u) << c.name;
        EXPECT_EQ(g->m_texPaths, std::vector<std::u16string>{u"skin.dds"}) << c.name;
        EXPECT_EQ(ModelIsLoaded(h), 1u) << c.name;
        Close(h);
        ModelPurgeUnused();
    }
}

// Two parts of one material whose vertices together pass what 16-bit
// indices reach draw as two geosets.
TEST_F(MdlCombineTest, ASetThatWouldOverflowIsAnotherSet) {
    std::vector<Vert> many(40000);
    for (uint32_t i = 0; i < many.size(); ++i)
        many[i] = {float(i % 200), float(i / 200), 0, 0, 0, 0, -1, 0, 0};
    ContentExpFile a = Part(0x1), b = Part(0x2);
    a.geometry.geosets = {Geoset(0, many, {0, 1, 2, 39997, 39998, 39999}, {{SPINE}})};
    b.geometry.geosets = a.geometry.geosets;
    Store(BODY, a);
    Store(LEGS, b);
    HModel                 h = Combine({BODY, LEGS});
    const ModelGeomRecord* g = ModelFromHandle(h)->m_geom;
    ASSERT_EQ(g->m_geosets.size(), 2u);
    for (const ModelGeoset& s : g->m_geosets) {
        EXPECT_EQ(s.vertexCount, 40000u);
        EXPECT_EQ(s.indices[0][5], 39999u);
    }
}

// With the combine flag (0x10) and blit slot 2 empty, a part whose material
// draws from slot 2 is missing, and the skeleton's own points go.
TEST_F(MdlCombineTest, AnEmptyBlitSlotLeavesItsGeometryOut) {
    StoreParts();
    ContentExpFile blit      = Part(0x10);
    blit.geometry.blitSlots  = 1;
    blit.geometry.layered[0].stages[0].blitSlot = 3;  // slot 2
    blit.geometry.geosets    = {Quad(0, 30, 0, 40, 10, {0, 0, 0, 0}, {{HEAD}})};
    Store(EXTRA, blit);
    std::vector<uint32_t> words;
    LogCapture            log;
    HModel                h = Combine({BODY, EXTRA}, &words, MODEL_CREATE_COMBINE);
    EXPECT_EQ(log.Count(u"Model:"), 0u) << Lines(log);
    const CModel* m = ModelFromHandle(h);
    ASSERT_EQ(m->m_geom->m_geosets.size(), 1u);
    EXPECT_EQ(m->m_geom->m_geosets[0].vertexCount, 4u);
    EXPECT_EQ(m->m_skel->m_attachPoints.Count(), 0u);
    EXPECT_TRUE(m->m_geom->m_visObjects[0].count == 0);
    // HEAD is no longer needed: only the hips and spine stay.
    EXPECT_EQ(m->m_skel->m_bones.Count(), 2u);
}

// Emitters on bones 5 and 0 (in that order) and the skeleton's own point on
// bone 2 with a visibility track: the points sort by bone, each emitter keeps
// the point on its own bone, and the visibility table names the skeleton's
// point by its number after the sort.
TEST_F(MdlCombineTest, EmitterPointsSortByBone) {
    ContentExpFile skel           = CombineSkeleton(true);
    skel.skeleton.attachPoints[0][5] = 1;
    Store(SKEL, skel);
    ContentExpFile  cloud = Part(0x1);
    ContentExpCloud c;
    c.emitterPoints      = {0, 0};
    c.emitterBones       = {LEG_L, HIPS};
    cloud.geometry.clouds = {c};
    Store(CLOUD, cloud);
    HModel           h = Combine({CLOUD});
    const CModel*    m = ModelFromHandle(h);
    ModelSkelRecord* s = m->m_skel;
    ASSERT_EQ(s->m_attachPoints.Count(), 3u);
    EXPECT_EQ(s->m_attachPoints[0].bone, uint32_t(HIPS));
    EXPECT_EQ(s->m_attachPoints[1].bone, uint32_t(HEAD));
    EXPECT_EQ(s->m_attachPoints[1].key, 9u);  // the skeleton's own
    EXPECT_EQ(s->m_attachPoints[2].bone, uint32_t(LEG_L));
    const ModelGeomRecord* g = m->m_geom;
    ASSERT_EQ(g->m_visObjects.size(), 1u);
    ASSERT_EQ(g->m_visObjects[0].count, 1u);
    EXPECT_EQ(g->m_visObjects[0].entries[0], 3u);
    EXPECT_EQ(g->m_visObjects[0].entries[1], 1u);
    ASSERT_EQ(g->m_emitters.size(), 2u);
    for (uint32_t e = 0; e < 2; ++e) {
        const uint32_t point = LoadLe32(g->m_emitters[e] + 16);
        EXPECT_EQ(s->m_attachPoints[point].bone, LoadLe32(g->m_emitters[e])) << e;
        EXPECT_EQ(g->m_emitterOrdinal[e], e);
    }
}

// A seam vertex whose occurrences use five distinct bones keeps the first
// four and logs once.
TEST_F(MdlCombineTest, AFifthSeamBoneLogsOnce) {
    const std::vector<Vert> tri = {{0, 0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, 0, -1, 1, 0},
                                   {0, 1, 0, 0, 0, 0, -1, 0, 1}};
    ContentExpFile a = Part(0x1), b = Part(0x2);
    a.geometry.geosets = {Geoset(0, tri, {0, 1, 2}, {{HIPS, SPINE}}, {{{0, 3, 3}}})};
    b.geometry.geosets = {Geoset(0, tri, {0, 1, 2}, {{HEAD, CAPE_BONE, LEG_L}}, {{{0, 3, 3}}})};
    Store(BODY, a);
    Store(LEGS, b);
    LogCapture log;
    HModel     h = Combine({BODY, LEGS});
    EXPECT_EQ(log.Count(u"too many seam groups for combine"), 1u) << Lines(log);
    const ModelGeoset& s = ModelFromHandle(h)->m_geom->m_geosets[0];
    EXPECT_EQ(s.vertexCount, 5u);  // the seam vertex once
    const OutVert v = Read(s, s.indices[0][0]);
    EXPECT_EQ(s.groupCounts[v.group], 4u);
}

// A composite skeleton names parents that must lie on the path to the bone
// before it: one that names a closed branch, itself or a later bone does not
// load, and its model stays the placeholder through a recombine.
TEST_F(MdlCombineTest, ASkeletonWhoseParentsCannotNestDoesNotLoad) {
    StoreParts();
    const std::vector<std::vector<uint32_t>> cases = {{0, 1, 0, 2}, {0, 2}, {1}, {0, 1, 3}};
    for (const auto& parents : cases) {
        ContentExpFile f = CombineSkeleton(true);
        f.skeleton.bones.resize(parents.size());
        f.skeleton.attachPoints.clear();
        f.skeleton.deformers.clear();
        for (size_t i = 0; i < parents.size(); ++i)
            f.skeleton.bones[i].flags = parents[i];
        Store(SKEL, f);
        LogCapture log;
        HModel     h = Combine({BODY});
        EXPECT_GE(log.Count(u"(12)"), 1u) << parents.size() << Lines(log);  // the bone block
        EXPECT_EQ(ModelIsLoaded(h), 0u);
        EXPECT_TRUE(ModelFromHandle(h)->m_geom->m_geosets.empty());
        Close(h);
        ModelPurgeUnused();
    }
}

// The content set's part (the fuzz target's seed) combines whole: its seam
// vertices weld with a second copy of it, its cloud and cloth come along.
TEST_F(MdlCombineTest, TheContentSetsPartCombines) {
    ContentExpFile part;
    ContentExpPart(&part);
    Store(BODY, part);
    Store(LEGS, part);
    std::vector<uint32_t> words;
    LogCapture            log;
    HModel                h = Combine({BODY, LEGS}, &words);
    EXPECT_EQ(log.Count(u"Model:"), 0u) << Lines(log);
    const ModelGeomRecord* g = ModelFromHandle(h)->m_geom;
    ASSERT_EQ(g->m_geosets.size(), 1u);
    EXPECT_EQ(g->m_geosets[0].vertexCount, 8u - 2u);
    EXPECT_EQ(g->m_sClouds.size(), 2u);
    EXPECT_EQ(g->m_cloths.size(), 2u);
    EXPECT_EQ(ModelIsLoaded(h), 1u);
}

// Binary materials: the same material file at another place in a second
// part's table is the same material; the path tables hold what the merged
// materials name, and the skeleton keeps the texture animations they play.
TEST_F(MdlCombineTest, BinaryMaterialsMergeByTheirFiles) {
    ContentExpFile skel = CombineSkeleton(true);
    ContentExpTexAnim played, idle;
    played.head[4]          = 0x77;
    idle.head[4]            = 0x88;
    skel.skeleton.texAnims  = {idle, played};
    Store(SKEL, skel);
    ContentExpBinary binary;
    binary.texRefs  = {ContentExpTexRef{0x3, 0, 0}};
    binary.consts   = {ContentExpConst{}};
    binary.bindings = {{{0, 0x77}}};
    ContentExpFile a = Part(0x1), b = Part(0x2);
    a.materials       = {u"metal.amat"};
    a.geometry.binary = {binary};
    a.geometry.geosets = {Quad(1, -10, 0, 10, 20, {0, 0, 0, 0}, {{SPINE}})};
    b.materials        = {u"cloth.amat", u"METAL.amat"};
    b.textures         = {u"dust.dds", u"skin.dds"};
    binary.amat        = 1;
    binary.texRefs[0].texPath = 1;
    b.geometry.binary  = {binary};
    b.geometry.geosets = {Quad(1, -10, -20, 10, 0, {0, 0, 0, 0}, {{LEG_L}})};
    Store(BODY, a);
    Store(LEGS, b);
    LogCapture log;
    HModel     h = Combine({BODY, LEGS});
    EXPECT_EQ(log.Count(u"Model:"), 0u) << Lines(log);
    const CModel*          m = ModelFromHandle(h);
    const ModelGeomRecord* g = m->m_geom;
    ASSERT_EQ(g->m_geosets.size(), 1u);
    EXPECT_EQ(g->m_geosets[0].vertexCount, 8u);
    EXPECT_TRUE(g->m_layeredMtls.empty());
    ASSERT_EQ(g->m_binaryMtls.size(), 1u);
    EXPECT_EQ(g->m_geosets[0].material, 0u);
    EXPECT_EQ(g->m_mtlPaths, std::vector<std::u16string>{u"metal.amat"});
    EXPECT_EQ(g->m_texPaths, std::vector<std::u16string>{u"skin.dds"});
    EXPECT_EQ(g->m_binaryMtls[0].amatIndex, 0u);
    ASSERT_EQ(g->m_mtlTexRefs.size(), 1u);
    EXPECT_EQ(g->m_mtlTexRefs[0].pathWord & MODEL_TEXPATH_INDEX_MASK, 0u);
    EXPECT_EQ(g->m_mtlConsts.size(), 1u);
    ASSERT_EQ(g->m_mtlBindings.size(), 1u);
    ASSERT_EQ(m->m_skel->m_texAnims.Count(), 1u);
    EXPECT_EQ(m->m_skel->m_texAnims[0].head[4], 0x77u);
}

// A second recombine starts again from the skeleton as its file has it.
TEST_F(MdlCombineTest, ARecombineStartsFromTheFilesSkeleton) {
    StoreParts();
    HModel h = Combine({BODY, LEGS, HELMET, CAPE, CLOUD});
    const uint32_t helmet[] = {HELMET};
    uint32_t       word     = 0;
    ModelRecombineIds(h, 1, helmet, &word);
    EXPECT_EQ(word, 0x4u);
    const CModel* m = ModelFromHandle(h);
    ASSERT_EQ(m->m_geom->m_geosets.size(), 1u);
    EXPECT_EQ(m->m_geom->m_geosets[0].vertexCount, 4u);
    // Hips, spine, head: the head has the skeleton's own point.
    ASSERT_EQ(m->m_skel->m_bones.Count(), 3u);
    EXPECT_EQ(m->m_skel->m_bones[2].flags, 0x100u);
    EXPECT_EQ(m->m_skel->m_attachPoints.Count(), 1u);
    EXPECT_EQ(m->m_actionPoints.size(), 1u);
    EXPECT_EQ(ModelIsLoaded(h), 1u);
}
