// The model object and its build, over the content writer's sample figure.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/ModelLoad.h"
#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t MODEL_FIGURE = 0x5201;

class MdlModelTest : public MdlModelTestBase {};

std::string Lines(const LogCapture& log) {
    std::string all;
    for (const auto& l : log.lines)
        all += std::string(l.begin(), l.end()) + "\n";
    return all;
}

const CIGrMaterial* Material(const CModel* m, uint32_t index) {
    return IGrMaterialFromHandle(m->m_mtl.opaque->materials[index]);
}

}  // namespace

TEST_F(MdlModelTest, TheFigureBuildsItsPartsInSubmodelOrder) {
    Put(MODEL_FIGURE);
    LogCapture log;
    HModel     a = Make(MODEL_FIGURE), b = Make(MODEL_FIGURE);
    // The figure's texture and material files are not there: only their lines.
    EXPECT_EQ(Lines(log).find("Model:"), std::string::npos) << Lines(log);
    EXPECT_EQ(ModelIsLoaded(a), 1u);
    EXPECT_EQ(ModelIsPosed(a), 0u);
    CModel* m = ModelFromHandle(a);
    const ModelGeomRecord* g = m->m_geom;

    // Geosets, then the model's own clouds, cloths, lightnings and streaks.
    CIGrModel* gr = Gr(a);
    ASSERT_EQ(gr->m_submodel.Count(), 5u);
    EXPECT_EQ(gr->m_submodel[0].geoset, IGrGeosetFromHandle(g->m_geosetLods[0][0]));
    EXPECT_EQ(gr->m_submodel[1].dynaset, GrCloudFromHandle(m->m_iClouds[0].cloud));
    EXPECT_EQ(gr->m_submodel[2].dynaset, GrClothFromHandle(m->m_iCloths[0]));
    EXPECT_EQ(gr->m_submodel[3].dynaset, GrLightningFromHandle(m->m_iLightnings[0]));
    EXPECT_EQ(gr->m_submodel[4].dynaset, GrStreakFromHandle(m->m_iStreaks[0]));
    // The cloud takes the material its own record names (1), not its geoset's (0).
    EXPECT_EQ(gr->m_submodel[0].material, Material(m, 0));
    EXPECT_EQ(gr->m_submodel[1].material, Material(m, 1));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(gr->m_submodel[i].color, 0xFF66667Fu) << i;  // 255 x (0.4, 0.4, 0.5)
    EXPECT_EQ(gr->m_tag, MODEL_FIGURE | 0xF0000000u);
    EXPECT_EQ(m->m_iLights.size(), 1u);
    EXPECT_EQ(m->m_streakEmitters.size(), 1u);
    const uint32_t built = MODEL_FLAG_LOADED | MODEL_FLAG_ANIMATED | MODEL_FLAG_COLOR_ANIMATED |
                           MODEL_FLAG_MATERIAL_ANIMATED | MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED;
    EXPECT_EQ(m->m_flags & built, built);
    EXPECT_EQ(m->m_flags2 & MODEL_LOD_MASK, MODEL_LOD_1);

    // A second model shares the records and their geosets, and has its own instances.
    CModel* n = ModelFromHandle(b);
    EXPECT_EQ(n->m_geom, g);
    EXPECT_EQ(g->m_instanceCount, 2u);
    EXPECT_EQ(n->m_skel->m_instanceCount, 2u);
    EXPECT_EQ(Gr(b)->m_submodel[0].geoset, gr->m_submodel[0].geoset);
    EXPECT_NE(n->m_iClouds[0].cloud, m->m_iClouds[0].cloud);
}

// A file that gives nothing to draw yields the white cylinder of radius 36
// from the origin up to z = -72, and a model that is not loaded.
TEST_F(MdlModelTest, FilesWithNothingToDrawBuildThePlaceholder) {
    struct Case {
        const char*                             what;
        std::function<void(ContentExpFile&)>    edit;
        bool                                    stored;
        const char*                             line;  // a line the build logs, or null
    };
    const Case cases[] = {
        {"missing file", nullptr, false, nullptr},
        {"no geometry", [](ContentExpFile& f) { f.hasGeometry = false; }, true, nullptr},
        {"skeleton without sequences", [](ContentExpFile& f) { f.skeleton.sequences.clear(); }, true, nullptr},
        {"geometry on bones the skeleton lacks",
         [](ContentExpFile& f) { f.geometry.geosets[0].transforms = {0, 5}; }, true, "needs 6 bone transforms"},
        {"a bone without a transform slot",
         [](ContentExpFile& f) { f.skeleton.bones[1].flags |= 0x10000000; }, true, "its skeleton has 1"},
    };
    uint32_t id = MODEL_FIGURE;
    for (const Case& c : cases) {
        ++id;
        if (c.stored)
            Put(id, c.edit);
        LogCapture log;
        HModel     h = Make(id);
        EXPECT_EQ(ModelIsLoaded(h), 0u) << c.what;
        CIGrModel* gr = Gr(h);
        ASSERT_EQ(gr->m_submodel.Count(), 1u) << c.what;
        const CIGrGeoset* cylinder = gr->m_submodel[0].geoset;
        ASSERT_TRUE(cylinder) << c.what;
        const CIGrGeosetData* d = cylinder->m_data;
        float lowest = 0, highest = 0, widest = 0;
        for (uint32_t v = 0; v < d->m_vertexCount; ++v) {
            float p[3];
            std::memcpy(p, d->m_vertices + size_t(v) * d->m_vertexSize, 12);
            lowest  = std::min(lowest, p[2]);
            highest = std::max(highest, p[2]);
            widest  = std::max(widest, std::sqrt(p[0] * p[0] + p[1] * p[1]));
        }
        EXPECT_FLOAT_EQ(lowest, -72) << c.what;
        EXPECT_FLOAT_EQ(highest, 0) << c.what;
        EXPECT_NEAR(widest, 36, 1e-4) << c.what;
        EXPECT_EQ(gr->m_submodel[0].color, 0xFFFFFFFFu) << c.what;
        if (c.line) {
            EXPECT_NE(Lines(log).find(c.line), std::string::npos) << c.what << "\n" << Lines(log);
        }
        // Updating a placeholder queues it at the model's place.
        TArray<HGrModel> list;
        ModelUpdate(h, 0.1f, &list, 0);
        EXPECT_EQ(list.Count(), 1u) << c.what;
    }
}

// Geometry flags 0x4 and 0x8 with three texture animations: the identity
// transform in slot 3, the projection in slot 4.
TEST_F(MdlModelTest, ReservedTextureTransformsFollowTheTextureAnimations) {
    Put(MODEL_FIGURE, [](ContentExpFile& f) {
        f.geometry.classFlags |= 0x8000 | 0x10000;
        f.skeleton.texAnims.resize(3, f.skeleton.texAnims[0]);
    });
    HModel     h  = Make(MODEL_FIGURE);
    CIGrModel* gr = Gr(h);
    ASSERT_GE(gr->m_texTransform.Count(), 5u);
    const float identity[3][4]   = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const float projection[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(gr->m_texTransform[3].m[r][c], identity[r][c]) << r << c;
            EXPECT_FLOAT_EQ(gr->m_texTransform[4].m[r][c], projection[r][c]) << r << c;
        }
    }
}

TEST_F(MdlModelTest, AccessorsAnswerFromTheRecords) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Put(MODEL_FIGURE);
    Put(MODEL_FIGURE + 1, [](ContentExpFile& f) {
        f.skeleton.scale     = 2.5f;
        f.skeleton.cylinders = {{0, 20, 120, 0}, {1, 5, 6, 7}};
    });
    HModel a = Make(MODEL_FIGURE), b = Make(MODEL_FIGURE + 1);
    EXPECT_EQ(ModelGetFileScale(a), 1.0f);  // stored 0
    EXPECT_EQ(ModelGetFileScale(b), 2.5f);
    EXPECT_EQ(ModelGetFileFlags(a), 0x1000u);
    // Each kind takes its stored cylinder, or the first one.
    const float expect[3][3] = {{20, 120, 0}, {5, 6, 7}, {20, 120, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        float radius, top, bottom;
        ModelGetCylinder(b, i, &radius, &top, &bottom);
        EXPECT_EQ(radius, expect[i][0]) << i;
        EXPECT_EQ(top, expect[i][1]) << i;
        EXPECT_EQ(bottom, expect[i][2]) << i;
    }
    float r, t, bo;
    EXPECT_DEATH(ModelGetCylinder(a, 3, &r, &t, &bo), "index < 3");
    char16_t name[8];
    ModelGetFileName(a, 8, name);
    EXPECT_EQ(std::u16string(name), ModelIdName(MODEL_FIGURE));
    ModelGetFileName(a, 2, name);
    EXPECT_EQ(std::u16string(name), ModelIdName(MODEL_FIGURE).substr(0, 1));
    // Without blit textures both outs are empty.
    HGrTexture own = reinterpret_cast<HGrTexture>(1), file = reinterpret_cast<HGrTexture>(1);
    ModelGetTexture(a, 5, &own, &file);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(file, nullptr);
    EXPECT_DEATH(ModelGetTexture(a, 6, &own, &file), "blitTexId < MODEL_NUM_TEX_BLITIDS");
}

// Emitter types 0 to 4 map to the particle shapes 0, 1, 2, 4, 3; anything
// else to 4.
TEST_F(MdlModelTest, EmitterTypesMapToParticleShapes) {
    Put(MODEL_FIGURE, [](ContentExpFile& f) {
        f.geometry.clouds[0].emitterPoints = {0, 0, 0, 0, 0, 0};
        f.geometry.clouds[0].emitterTypes  = {0, 1, 2, 3, 4, 9};
    });
    HModel    h     = Make(MODEL_FIGURE);
    CGrCloud* cloud = GrCloudFromHandle(ModelFromHandle(h)->m_iClouds[0].cloud);
    const uint32_t shapes[] = {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_SURFACE, GR_CLOUD_SPHERE, GR_CLOUD_RECTANGLE,
                               GR_CLOUD_SPHERE};
    ASSERT_EQ(cloud->m_emitters.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(cloud->m_emitters[i].shape, shapes[i]) << i;
}

// Released records wait their expiry while the keep flag is set; without it
// the last model takes them and the material code's objects with it.
TEST_F(MdlModelTest, TheLastModelTakesTheRecordsWithoutTheKeepFlag) {
    Put(MODEL_FIGURE);
    HModel a = Make(MODEL_FIGURE), b = Make(MODEL_FIGURE);
    Close(a);
    EXPECT_EQ(ModelUnusedCount(), 0u);
    Close(b);
    EXPECT_GE(ModelUnusedCount(), 2u);
    EXPECT_TRUE(MdlTexIsInitialized());
    // Made again at once, the model finds its records without reading the file.
    archive.streams.clear();
    HModel c = Make(MODEL_FIGURE);
    EXPECT_EQ(ModelIsLoaded(c), 1u);
    ModelSetKeepRecords(0);
    Close(c);
    EXPECT_EQ(ModelRecordCount(), 0u);
    EXPECT_FALSE(MdlTexIsInitialized());
    ModelSetKeepRecords(1);
}

// A composite model rebuilt over its own skeleton keeps its children at the
// points of their key. The figure has lights, which no part of a composite
// may have: the model stays the placeholder, drawn in the composite render
// group.
TEST_F(MdlModelTest, ARecombineKeepsTheChildrenOfItsPoints) {
    Put(MODEL_FIGURE, [](ContentExpFile& f) { f.skeleton.flags |= 0x1; });
    Put(MODEL_FIGURE + 1);
    HModel h = ModelCreateFromSkeleton(ModelIdName(MODEL_FIGURE).c_str(), {0, 0, 0}, 0, nullptr);
    m_models.push_back(h);
    HModel child = Make(MODEL_FIGURE + 1);
    CModel* m = ModelFromHandle(h);
    EXPECT_EQ(ModelIsLoaded(h), 0u);
    EXPECT_TRUE(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED);
    EXPECT_TRUE(m->m_skel->m_parent);  // a private skeleton
    ModelLink(h, 7, child, MODEL_LINK_OWN_SEQUENCE);
    const uint32_t ids[] = {MODEL_FIGURE + 1};
    ModelRecombineIds(h, 1, ids, nullptr);
    EXPECT_EQ(ModelIsLoaded(h), 0u);
    EXPECT_EQ(Gr(h)->m_renderGroup, 1u);
    ASSERT_EQ(m->m_actionPoints.size(), 1u);
    ASSERT_EQ(m->m_actionPoints[0].children.size(), 1u);
    EXPECT_EQ(m->m_actionPoints[0].children[0], ModelFromHandle(child));
    EXPECT_EQ(m->m_childCount, 1u);
    EXPECT_TRUE(ModelFromHandle(child)->m_flags & MODEL_FLAG_LINKED);

    // A skeleton not made for composites is refused with a line.
    HModel     plain = Make(MODEL_FIGURE + 1);
    LogCapture log;
    ModelRecombineIds(plain, 1, ids, nullptr);
    EXPECT_EQ(ModelIsLoaded(plain), 1u);
    EXPECT_NE(Lines(log).find("not a composite skeleton"), std::string::npos) << Lines(log);
}

// The sound table's tail (keys not below the sequence count) starts at the
// build, placed by the model's placement; creation flag 0x4 starts none.
TEST_F(MdlModelTest, AmbientSoundsStartAtTheBuild) {
    Put(MODEL_FIGURE, [](ContentExpFile& f) { f.skeleton.sounds[1].position = {{1, 2, 3}}; });
    Put(MODEL_FIGURE + 1, [](ContentExpFile& f) { f.skeleton.sounds[1].sequenceIndex = 1; });
    HModel h = Make(MODEL_FIGURE, 0, {10, 20, 30}), quiet = Make(MODEL_FIGURE, MODEL_CREATE_NO_SOUNDS),
           none = Make(MODEL_FIGURE + 1);
    CModel* m = ModelFromHandle(h);
    // The record keeps the model-local point that the sound follows.
    ASSERT_EQ(m->m_ambientSounds.size(), 1u);
    EXPECT_EQ(m->m_ambientSounds[0].position[0], 1.0f);
    EXPECT_EQ(m->m_ambientSounds[0].position[1], 2.0f);
    EXPECT_EQ(m->m_ambientSounds[0].position[2], 3.0f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);
    for (HModel silent : {quiet, none}) {
        EXPECT_TRUE(ModelFromHandle(silent)->m_ambientSounds.empty());
        EXPECT_FALSE(ModelFromHandle(silent)->m_flags & MODEL_FLAG_SOUNDS);
    }
}

// Opacity takes the low 8 bits; the geosets switch to the translucent set
// when the current opacity leaves 255 and back when it returns.
TEST_F(MdlModelTest, OpacitySwitchesTheMaterialSet) {
    Put(MODEL_FIGURE);
    HModel  h = Make(MODEL_FIGURE);
    CModel* m = ModelFromHandle(h);
    ModelSetOpacity(h, 300);
    EXPECT_EQ(m->m_targetOpacity, 44u);
    const CIGrMaterial* opaque      = IGrMaterialFromHandle(m->m_mtl.opaque->materials[0]);
    const CIGrMaterial* translucent = IGrMaterialFromHandle(m->m_mtl.translucent->materials[0]);
    ASSERT_NE(opaque, translucent);
    const struct {
        uint32_t            opacity;
        const CIGrMaterial* material;
    } steps[] = {{200, translucent}, {100, translucent}, {255, opaque}, {0, translucent}};
    for (const auto& s : steps) {
        ModelApplyOpacity(m, s.opacity, false);
        EXPECT_EQ(m->m_opacity, s.opacity);
        EXPECT_EQ(Gr(h)->m_submodel[0].material, s.material) << s.opacity;
        EXPECT_EQ(Gr(h)->m_submodel[2].material, IGrMaterialFromHandle(
                                                     (s.material == opaque ? m->m_mtl.opaque : m->m_mtl.translucent)
                                                         ->materials[0]))
            << "the cloth, " << s.opacity;
    }
}

// Links: the first point of the key, a refused second link, and the unlink
// that moves the last child into the hole.
TEST_F(MdlModelTest, LinksKeepTheirListsAndReferences) {
    Put(MODEL_FIGURE);
    HModel parent = Make(MODEL_FIGURE), kids[3] = {Make(MODEL_FIGURE), Make(MODEL_FIGURE), Make(MODEL_FIGURE)};
    for (HModel k : kids)
        ModelLink(parent, 7, k, MODEL_LINK_OWN_SEQUENCE);
    LogCapture log;
    ModelLink(parent, 7, kids[0], 0);
    EXPECT_NE(Lines(log).find("already linked"), std::string::npos);
    ModelLink(kids[1], 99, parent, 0);  // no point of that key: nothing
    EXPECT_FALSE(ModelFromHandle(parent)->m_flags & MODEL_FLAG_LINKED);
    CModel* p = ModelFromHandle(parent);
    ModelUnlink(parent, 7, kids[0]);
    const std::vector<CModel*> expect = {ModelFromHandle(kids[2]), ModelFromHandle(kids[1])};
    EXPECT_EQ(p->m_actionPoints[0].children, expect);
    EXPECT_EQ(p->m_childCount, 2u);
    EXPECT_EQ(ModelFromHandle(kids[0])->m_refCount.load(), 1u);
    // A linked child outlives its own handle until its parent goes.
    Close(kids[1]);
    EXPECT_EQ(p->m_actionPoints[0].children.size(), 2u);
    EXPECT_EQ(ModelLiveCount(), 4u);
    Close(parent);
    EXPECT_EQ(ModelLiveCount(), 2u);
    EXPECT_FALSE(ModelFromHandle(kids[2])->m_flags & MODEL_FLAG_LINKED);
}
