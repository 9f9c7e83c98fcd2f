#include "Engine/Model/MdlMtl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "Base/Rtl/File.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/ModelRecord.h"
#include "MdlRig.h"
#include "content/ContentAmet.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

std::u16string IdName(uint32_t id) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(id, name);
    return name;
}

struct Stage {
    uint32_t op, flags;
    int32_t  texArray;
    uint32_t path, slot;
};
struct Layered {
    uint32_t           sortOrder, pixelShaderId;
    std::vector<Stage> stages;
};
struct Ref {
    uint32_t path, slot;
};
struct Binary {
    uint32_t         amat;
    std::vector<Ref> refs;
    uint32_t         firstConst, endConst;
};

// A geometry record as the loader leaves it, from a short description.
struct Geom {
    Geom(const char16_t name[], std::vector<std::u16string> texPaths, std::vector<Layered> layered,
         std::vector<std::u16string> mtlPaths = {}, std::vector<Binary> binary = {}, uint32_t consts = 0)
        : g(ModelGeomRecordCreate(name)) {
        g->m_texPaths = std::move(texPaths);
        g->m_mtlPaths = std::move(mtlPaths);
        for (const Layered& l : layered) {
            g->m_layeredMtls.push_back({0x80, 0, uint32_t(l.stages.size()), l.sortOrder, 0, 0, l.pixelShaderId});
            for (const Stage& s : l.stages) {
                g->shaders.blitSlot.push_back(s.slot);
                g->shaders.texFlags.push_back(s.flags);
                g->shaders.texArray.push_back(s.texArray);
                g->shaders.texTransformHash.push_back(0);
                g->shaders.transformSlot.push_back(0);
                g->shaders.texOp.push_back(s.op);
                g->shaders.texPathIndex.push_back(s.path);
            }
        }
        for (const Binary& b : binary) {
            g->m_binaryMtls.push_back({0, 0, b.amat, uint32_t(b.refs.size()), 0, 0, b.firstConst, b.endConst, 0});
            for (const Ref& r : b.refs)
                g->m_mtlTexRefs.push_back({0, r.path, r.slot});
        }
        g->m_mtlConsts.resize(consts);
        for (uint32_t m = 0; m < g->m_layeredMtls.size() + g->m_binaryMtls.size(); ++m) {
            ModelGeoset geoset{};
            geoset.material = uint16_t(m);
            g->m_geosets.push_back(geoset);
        }
    }
    ~Geom() { delete g; }
    ModelGeomRecord* g;
};

std::vector<uint32_t> TextureIds(HGrMaterial m) {
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    uint32_t        count = 0;
    const uint32_t* ids   = nullptr;
    GrMaterialDdiGetTextures(info.textureSetId, &count, &ids);
    return std::vector<uint32_t>(ids, ids + count);
}

uint32_t IdOf(HGrTexture t) {
    return IGrTextureGetId(IGrTextureFromHandle(t));
}

// A model's share of the material code: its set slots, blit slots and flags.
struct Model {
    explicit Model(ModelGeomRecord* geom, uint32_t flags = 0) : g(geom), flags(flags) {}
    ~Model() {
        if (opaque)
            MdlMtlSetRelease(g, opaque);
        for (HGrTexture t : blit)
            MdlClose(t);
    }
    void Build(uint32_t key) { MdlMtlSetBuild(g, key, blit, 0, &opaque, &flags); }
    ModelGeomRecord* g;
    uint32_t         flags;
    HGrTexture       blit[MDL_BLIT_SLOTS]{};
    MdlMtlSet*       opaque = nullptr;
};

class MdlMtlSetTest : public ::testing::Test {
protected:
    void TearDown() override {
        MdlMtlCachePurge();
        ModelEffectsLoad(0, nullptr);
    }
    void LoadEffects(bool byId) {
        ContentBytes bytes;
        ContentAmetWrite(ContentAmetSample(byId), &bytes);
        std::ofstream(dir / "fx.amet", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ModelEffectsLoad(0, dir.PathW("fx.amet").c_str());  // the secondary table
        ModelEffectsInitialize(ModelEffectsGetTable(false), dir.PathW("fx.amet").c_str());
    }
    MdlRig     rig;
    TempFolder dir;
};

TEST(MdlEffectList, DescendingIdsAndTheirKey) {
    const struct {
        std::vector<uint8_t> before;
        bool                 add;
        uint32_t             id;
        std::vector<uint8_t> after;
        bool                 changed;
    } cases[] = {
        {{0, 0, 0, 0}, true, 5, {5, 0, 0, 0}, true},
        {{5, 0, 0, 0}, true, 3, {5, 3, 0, 0}, true},
        {{5, 3, 0, 0}, true, 3, {5, 3, 0, 0}, false},
        {{5, 3, 0, 0}, true, 0, {5, 3, 0, 0}, false},
        {{5, 3, 0, 0}, true, 9, {9, 5, 3, 0}, true},
        {{9, 7, 5, 3}, true, 4, {9, 7, 5, 4}, true},
        {{9, 7, 5, 3}, true, 2, {9, 7, 5, 3}, false},
        {{9, 7, 5, 3}, false, 1, {9, 7, 5, 3}, false},
        {{9, 7, 5, 3}, false, 7, {9, 5, 3, 0}, true},
        {{5, 0, 0, 0}, false, 5, {0, 0, 0, 0}, true},
        {{255, 0, 0, 0}, false, 254, {255, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        uint8_t ids[4] = {c.before[0], c.before[1], c.before[2], c.before[3]};
        EXPECT_EQ(c.add ? MdlEffectListAdd(ids, c.id) : MdlEffectListRemove(ids, c.id), c.changed) << c.id;
        EXPECT_EQ(std::vector<uint8_t>(ids, ids + 4), c.after) << c.id;
    }
    const uint8_t ids[4] = {5, 3, 0, 0};
    EXPECT_EQ(MdlEffectKey(ids), 0x0305u);
}

TEST_F(MdlMtlSetTest, ModelsOfOneFileShareASetUntilAMillionTicksAfterTheLastRelease) {
    Geom  geom(u"/m/tree.mdl", {u"bark.dds"}, {{0, 0, {{0, 0, 0, 0, 6}}}});
    Model a(geom.g), b(geom.g);
    MdlTexLoadModelTextures(geom.g, false, a.blit, 0);
    MdlTexLoadModelTextures(geom.g, false, b.blit, 0);
    a.Build(MDL_KEY_NONE);
    b.Build(MDL_KEY_NONE);
    ASSERT_EQ(a.opaque, b.opaque);
    EXPECT_EQ(a.opaque->refCount, 2u);
    EXPECT_EQ(a.opaque->creationFlags, 0x2u);
    MdlMtlSet* shared = a.opaque;
    MdlMtlSetRelease(geom.g, a.opaque);
    a.opaque = nullptr;
    MdlMtlSetRelease(geom.g, b.opaque);
    b.opaque = nullptr;
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 1u);
    MdlMtlCacheAge(999999);
    // Found again within the time: taken from the unreferenced list as it was.
    a.Build(MDL_KEY_NONE);
    EXPECT_EQ(a.opaque, shared);
    EXPECT_EQ(shared->refCount, 1u);
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 0u);
    MdlMtlSetRelease(geom.g, a.opaque);
    a.opaque = nullptr;
    MdlMtlCacheAge(999999);
    EXPECT_EQ(geom.g->m_lMtls.Head(), shared);
    MdlMtlCacheAge(1);
    EXPECT_EQ(geom.g->m_lMtls.Head(), nullptr);
    // Another creation-flag word is another set.
    Model c(geom.g, 0x20);
    c.Build(MDL_KEY_NONE);
    a.Build(MDL_KEY_NONE);
    EXPECT_NE(a.opaque, c.opaque);
    EXPECT_EQ(c.opaque->creationFlags, 0u);
    // Readiness: the materials of the geosets; at once while forced.
    EXPECT_TRUE(MdlMtlSetIsReady(geom.g, c.opaque));  // it waits for no texture
    ModelForceMaterialsReady(1);
    EXPECT_TRUE(MdlMtlSetIsReady(geom.g, a.opaque));
    Model forced(geom.g);
    forced.Build(MDL_KEY_NONE);
    EXPECT_EQ(forced.opaque, c.opaque);  // no wait for textures while forced
    ModelForceMaterialsReady(0);
}

TEST_F(MdlMtlSetTest, ANegativeClockAndTheAlternativeSwitchDestroyOnlyUnreferencedSets) {
    Geom  geom(u"/m/rock.mdl", {u"rock.dds"}, {{0, 0, {{0, 0, 0, 0, 6}}}});
    Model held(geom.g), gone(geom.g, 0x20);
    MdlTexLoadModelTextures(geom.g, false, held.blit, 0);
    held.Build(MDL_KEY_NONE);
    gone.Build(MDL_KEY_NONE);
    MdlMtlSetRelease(geom.g, gone.opaque);
    gone.opaque = nullptr;
    MdlMtlCacheAge(INT32_MIN);
    MdlMtlCacheAge(INT32_MAX);
    MdlMtlCacheAge(1);  // past the top: the clock restarts
    EXPECT_EQ(MdlMtlCacheGetClock(), 0);
    EXPECT_EQ(geom.g->m_lMtls.Head(), held.opaque);
    EXPECT_EQ(geom.g->m_lMtls.Next(held.opaque), nullptr);

    gone.Build(MDL_KEY_NONE);
    MdlMtlSetRelease(geom.g, gone.opaque);
    gone.opaque          = nullptr;
    HGrMaterial material = held.opaque->materials[0];
    ModelSetAltMaterials(1);
    EXPECT_EQ(MdlMtlCacheUnreferencedCount(), 0u);
    EXPECT_EQ(held.opaque->materials[0], material);  // in use: kept as it was
    ModelSetAltMaterials(1);                          // no change, nothing destroyed
    EXPECT_EQ(geom.g->m_lMtls.Head(), held.opaque);
}

// Without effect data a keyed build shows the error material where the effect
// would change a layered material; binary materials keep their own files.
TEST_F(MdlMtlSetTest, AnEffectWithoutDataGivesTheErrorMaterialWithItsLine) {
    Geom geom(IdName(0x5000).c_str(), {u"a.dds", u"b.dds"},
              {{0, 0, {{0, 0, 0, 0, 6}}},               // changed by an effect
               {11, 0, {{0, 0, 0, 0, 6}}},              // sort order 11: never
               {0, 0, {{3, 0, 0, 1, 6}, {3, 0, 0, 0, 6}}}},  // first operation 3: never
              {IdName(0x2150)}, {{0, {{1, 6}}, 0, 0}});
    Model plain(geom.g), effect(geom.g);
    MdlTexLoadModelTextures(geom.g, false, plain.blit, 0);
    plain.Build(MDL_KEY_NONE);
    LogCapture log;
    effect.Build(5);
    ASSERT_NE(plain.opaque, effect.opaque);
    EXPECT_TRUE(MdlSameMaterial(effect.opaque->materials[0], MdlMtlGetBuiltin(MDL_MTL_ERROR)));
    EXPECT_TRUE(log.Has(u"no effect found for 0x5"));
    for (uint32_t m : {1u, 2u, 3u})
        EXPECT_TRUE(MdlSameMaterial(effect.opaque->materials[m], plain.opaque->materials[m])) << m;
    EXPECT_EQ(effect.opaque->effects[3], nullptr);
}

TEST_F(MdlMtlSetTest, EffectsByIdAddLayersReplaceFilesAndNameConstants) {
    LoadEffects(true);
    const std::shared_ptr<const AmetData> data = ModelEffectsGetTable(false)->data;
    ASSERT_TRUE(data);
    Geom geom(IdName(0x5001).c_str(), {u"a.dds"}, {{0, 0, {{0, 0x8 | 0x1, 0, 0, 6}}}},
              {IdName(0x2150), IdName(0x2999)}, {{0, {{0, 6}}, 0, 2}, {1, {}, 2, 2}}, 2);
    Model model(geom.g);
    MdlTexLoadModelTextures(geom.g, false, model.blit, 0);
    LogCapture log;
    model.Build(5);
    MdlMtlSet* set = model.opaque;
    // The layered material: its stage, then the effect's two layers.
    HGrTexture     tex[3]   = {geom.g->m_baseTexs[0], data->textures[0], data->colorTextures[0]};
    const uint32_t ops[3]   = {0, 3, 13};
    const uint32_t flags[3] = {0x9, 0, 0};
    const int32_t  array[3] = {0, 0, -2};
    HGrMaterial    want     = GrMaterialCreate(3, tex, ops, flags, array, nullptr, 0x80 | 0x2, 0);
    EXPECT_TRUE(MdlSameMaterial(set->materials[0], want));
    MdlClose(want);
    EXPECT_EQ(set->modelFlagBits, MDL_SET_TINT);
    EXPECT_EQ(model.flags, MDL_SET_TINT);
    // The first binary material is replaced by file 0x2171 with an effect
    // texture and its own first texture; the second is not listed.
    EXPECT_EQ(set->effects[1], &data->BinaryRecord(1, 0));
    EXPECT_EQ(TextureIds(set->materials[1]), (std::vector<uint32_t>{IdOf(data->textures[1]), IdOf(geom.g->m_baseTexs[0])}));
    EXPECT_TRUE(MdlSameMaterial(set->materials[2], MdlMtlGetBuiltin(MDL_MTL_ERROR)));
    EXPECT_TRUE(log.Has(u"binary material 0x2999 lacks effect entry for for 0x5"));
    // Its animated constant is the material's first plus the effect's index;
    // the unlisted material has none.
    EXPECT_EQ(set->constIndexes, std::vector<uint32_t>{0});
    EXPECT_EQ(set->firstConst[1], 0u);
    EXPECT_EQ(set->endConst[1], 1u);
    EXPECT_EQ(set->firstConst[2], set->endConst[2]);
    std::vector<MdlMtlNamedConstant> named;
    MdlMtlSetGetNamedConstants(set, &named);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].material, 1u);
    EXPECT_STREQ(named[0].name, "mdlGlowColor");
    EXPECT_EQ(named[0].value[1], 0.5f);
    // The set keeps the data it was built from when the tables are loaded again.
    ModelEffectsLoad(0, nullptr);
    EXPECT_EQ(set->effectData, data);
    MdlMtlSetGetNamedConstants(set, &named);
    EXPECT_STREQ(named[0].name, "mdlGlowColor");
}

// A model's effects coming and going (a blow's flash on and off) give, at
// each step, the set the cache gives for the effects and blits it then has,
// the way back to the set it left included; every set it held is released
// with it.
TEST_F(MdlMtlSetTest, EffectsComingAndGoingGiveTheSetsTheCacheGives) {
    LoadEffects(true);
    Geom geom(IdName(0x5003).c_str(), {u"a.dds"}, {{0, 0, {{0, 0x8 | 0x1, 0, 0, 6}}}});
    LogCapture  log;
    MdlMtlModel m;
    m.geom = geom.g;
    MdlMtlModelBuild(&m);
    // The cache's own answer, looked up as a model of the same word would.
    auto cached = [&] {
        MdlMtlSet* probe = nullptr;
        uint32_t   flags = m.flags;
        MdlMtlSetBuild(geom.g, MdlEffectKey(m.effectIds), m.blit, 0, &probe, &flags);
        MdlMtlSetRelease(geom.g, probe);
        return probe;
    };
    const MdlMtlSet* plain = m.opaque;
    ASSERT_EQ(plain, cached());
    const struct {
        bool     add;
        uint32_t id;
    } steps[] = {{true, 5}, {false, 5}, {true, 5}, {true, 3}, {false, 3}, {false, 5}, {true, 3}, {true, 5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.add ? "add " : "remove ") << s.id);
        ASSERT_TRUE(s.add ? MdlMtlModelAddEffect(&m, s.id) : MdlMtlModelRemoveEffect(&m, s.id));
        EXPECT_EQ(m.opaque, cached());
        EXPECT_EQ(m.opaque->key, MdlEffectKey(m.effectIds));
        EXPECT_EQ(m.flags & MDL_SET_TINT, m.opaque->modelFlagBits & MDL_SET_TINT);
    }
    EXPECT_NE(m.opaque, plain);
    MdlMtlModelRelease(&m);
    for (MdlMtlSet* set = geom.g->m_lMtls.Head(); set; set = geom.g->m_lMtls.Next(set))
        EXPECT_EQ(set->refCount, 0u) << "key " << set->key;
}

// By path: a material file beside the model, in the folder models under the
// art root, is listed as models\stone.amat; its replacement is named from the
// art root. One not listed gets the error material and its line.
TEST_F(MdlMtlSetTest, EffectsByPathFindMaterialsRelativeToTheArtRoot) {
    setenv("ArtRoot", "/art/", 1);
    LoadEffects(false);
    unsetenv("ArtRoot");
    ASSERT_TRUE(ModelEffectsGetTable(false)->data);
    Geom  geom(u"/art/models/tree.mdl", {}, {}, {u"Stone.amat", u"Sand.amat"}, {{0, {}, 0, 0}, {1, {}, 0, 0}});
    Model model(geom.g);
    LogCapture log;
    model.Build(5);
    EXPECT_EQ(model.opaque->effects[0], &ModelEffectsGetTable(false)->data->BinaryRecord(1, 1));
    EXPECT_FALSE(MdlSameMaterial(model.opaque->materials[0], MdlMtlGetBuiltin(MDL_MTL_ERROR)));
    EXPECT_TRUE(MdlSameMaterial(model.opaque->materials[1], MdlMtlGetBuiltin(MDL_MTL_ERROR)));
    EXPECT_TRUE(log.Has(u"binary material 'models\\sand.amat' lacks effect entry for 0x5"));
}

// Each model keeps its own blit textures: a caller's texture stays in its
// slot, other slots get their own copy of the file's texture, and a slot the
// file cannot fill stays empty and draws the missing texture.
TEST_F(MdlMtlSetTest, BlitSlotsPerModel) {
    Geom geom(u"/m/knight.mdl", {u"cloak.dds", u"cloak2.dds", u"shield.dds"},
              {{0, 0, {{0, 0, 0, 0, 2 | MODEL_BLIT_SECOND}}}, {0, 0, {{0, 0, 0, 2, 3}}}, {0, 0, {{0, 0, 0, 9, 6}}}});
    Model      own(geom.g), file(geom.g), bare(geom.g, 0x1);
    HGrTexture mine = MdlTexGetBuiltin(MDL_TEX_GREEN);
    own.blit[2]     = GrTextureDuplicate(mine);
    MdlTexLoadModelTextures(geom.g, false, own.blit, own.flags);
    MdlTexLoadModelTextures(geom.g, false, file.blit, file.flags);
    EXPECT_EQ(IdOf(own.blit[2]), IdOf(mine));
    ASSERT_TRUE(geom.g->m_blitTexs[2]);
    ASSERT_TRUE(geom.g->m_blitTexs2[2]);  // the next path
    ASSERT_TRUE(file.blit[2]);
    EXPECT_NE(file.blit[2], geom.g->m_blitTexs[2]);
    EXPECT_TRUE(file.blit[3]);
    // The base textures: only for stages without a slot and within the paths.
    for (HGrTexture t : geom.g->m_baseTexs)
        EXPECT_FALSE(t);

    own.Build(MDL_KEY_NONE);
    file.Build(MDL_KEY_NONE);
    EXPECT_NE(own.opaque, file.opaque);
    EXPECT_EQ(TextureIds(own.opaque->materials[0]), std::vector<uint32_t>{IdOf(mine)});
    EXPECT_EQ(TextureIds(file.opaque->materials[0]), std::vector<uint32_t>{IdOf(file.blit[2])});
    const std::vector<uint32_t> missing{IdOf(MdlTexGetBuiltin(MDL_TEX_MISSING))};
    EXPECT_EQ(TextureIds(file.opaque->materials[2]), missing);  // a path index past the paths

    // A model that loads no file blit textures: its slots stay empty.
    Geom  fresh(u"/m/knight2.mdl", {u"cloak.dds"}, {{0, 0, {{0, 0, 0, 0, 2}}}});
    Model empty(fresh.g, 0x1);
    MdlTexLoadModelTextures(fresh.g, false, empty.blit, empty.flags);
    EXPECT_FALSE(fresh.g->m_blitTexs[2]);
    EXPECT_FALSE(empty.blit[2]);
    empty.Build(MDL_KEY_NONE);
    EXPECT_EQ(TextureIds(empty.opaque->materials[0]), missing);
}

TEST_F(MdlMtlSetTest, SpecialKeysTranslucentImpostorAndViews) {
    Geom geom(u"/m/lamp.mdl", {u"glass.dds"},
              {{0, 0, {{3, 0, 0, 0, 6}, {3, 0x100, 0, 0, 6}}},  // all modulate: operation 4
               {2, 0, {{5, 0, 0, 0, 6}}}},                        // the impostor's extra stage
              {u"lamp.amat"}, {{0, {}, 0, 1}}, 1);
    Model model(geom.g);
    MdlTexLoadModelTextures(geom.g, false, model.blit, 0);
    HGrTexture tex = geom.g->m_baseTexs[0];

    model.Build(MDL_KEY_TRANSLUCENT);
    MdlMtlSet* set = model.opaque;
    EXPECT_EQ(model.flags & MDL_SET_TRANSLUCENT, MDL_SET_TRANSLUCENT);
    HGrTexture     two[2]   = {tex, tex};
    const uint32_t four[2]  = {4, 4};
    const uint32_t flags[2] = {0, 0x100};
    HGrMaterial    want = GrMaterialCreate(2, two, four, flags, nullptr, nullptr, 0x80 | 0x2 | 0x12, 11);
    EXPECT_TRUE(MdlSameMaterial(set->materials[0], want));
    MdlClose(want);
    EXPECT_TRUE(set->constIndexes.empty());  // no effect record: no animated constants

    model.Build(MDL_KEY_IMPOSTOR);
    set = model.opaque;
    EXPECT_EQ(model.flags & MDL_SET_TRANSLUCENT, 0u);  // the translucent set's bits left with it
    HGrTexture     withExtra[2] = {tex, MdlTexGetBuiltin(MDL_TEX_TRANSPARENT_BLACK)};
    const uint32_t ops[2] = {5, 1}, extraFlags[2] = {0, 0};
    const int32_t  array[2] = {0, -1};
    want = GrMaterialCreate(2, withExtra, ops, extraFlags, array, nullptr, 0x2 | 0x10, 0);
    EXPECT_TRUE(MdlSameMaterial(set->materials[1], want));
    MdlClose(want);
    EXPECT_EQ(set->firstConst[2], set->endConst[2]);

    model.Build(MDL_KEY_WHITE_VIEW);
    for (HGrMaterial m : model.opaque->materials)
        EXPECT_TRUE(MdlSameMaterial(m, MdlMtlGetBuiltin(MDL_MTL_WHITE_VIEW)));

    model.Build(MDL_KEY_MIP_VIEW);
    set = model.opaque;
    ASSERT_EQ(set->ownTextures.size(), 1u);  // the file is missing: white
    EXPECT_EQ(IdOf(set->ownTextures[0]), IdOf(MdlTexGetBuiltin(MDL_TEX_WHITE)));
    EXPECT_EQ(set->endConst[2] - set->firstConst[2], 1u);
}

}  // namespace

namespace {

// The translucent forms a device that accepts pass materials gets: one pass
// for a load under modulating layers, two stages for a load under an added
// doubled layer; the layer material where the device refuses them.
TEST_F(MdlMtlSetTest, TranslucentPassesWhereTheDeviceTakesThem) {
    rig.AcceptMaterials(true);
    Geom  geom(u"/m/vase.mdl", {u"vase.dds", u"glow.dds"},
               {{0, 0, {{0, 0, 0, 0, 6}, {13, 0, 0, 1, 6}}}, {2, 0, {{0, 0, 0, 0, 6}, {5, 0x22, 0, 1, 6}}}});
    Model model(geom.g);
    MdlTexLoadModelTextures(geom.g, false, model.blit, 0);
    HGrTexture a = geom.g->m_baseTexs[0], b = geom.g->m_baseTexs[1];
    model.Build(MDL_KEY_TRANSLUCENT);
    {
        const HGrTexture tex[2] = {a, b};
        const uint32_t   bufferOp[1] = {7}, count[1] = {2}, arg[2] = {0x221, 1}, color[2] = {0, 13},
                       alpha[2] = {13, 16}, flags[2] = {0, 0};
        const int32_t  array[2] = {0, 0}, xf[2] = {0, 0};
        HGrMaterial    want = GrMaterialCreatePasses(1, bufferOp, count, 2, tex, arg, color, alpha, flags, array, xf,
                                                     0x80 | 0x2, 11);
        EXPECT_TRUE(MdlSameMaterial(model.opaque->materials[0], want));
        MdlClose(want);
    }
    {
        const HGrTexture tex[2] = {b, a};
        const uint32_t   bufferOp[1] = {7}, count[1] = {2}, arg[2] = {0xC03, 9}, color[2] = {13, 19},
                       alpha[2] = {0, 0}, flags[2] = {0, 0};
        const int32_t  array[2] = {0, 0}, xf[2] = {0, 0};
        HGrMaterial    want = GrMaterialCreatePasses(1, bufferOp, count, 2, tex, arg, color, alpha, flags, array, xf,
                                                     0x80 | 0x2, 11);
        EXPECT_TRUE(MdlSameMaterial(model.opaque->materials[1], want));
        MdlClose(want);
    }
    // Refused: the file's own layer materials.
    rig.AcceptMaterials(false);
    Geom  other(u"/m/vase2.mdl", {u"vase.dds", u"glow.dds"}, {{0, 0, {{0, 0, 0, 0, 6}, {13, 0, 0, 1, 6}}}});
    Model plain(other.g), fading(other.g);
    MdlTexLoadModelTextures(other.g, false, plain.blit, 0);
    plain.Build(MDL_KEY_NONE);
    fading.Build(MDL_KEY_TRANSLUCENT);
    EXPECT_TRUE(MdlSameMaterial(fading.opaque->materials[0], plain.opaque->materials[0]));
}

class MdlMtlModelTest : public MdlMtlSetTest {
protected:
    MdlMtlModelTest() : geom(u"/m/guard.mdl", {u"tabard.dds", u"face.dds"},
                             {{0, 0, {{0, 0, 0, 0, 2}}}, {0, 0, {{0, 0, 0, 1, 6}}}}) {
        model.geom = geom.g;
    }
    ~MdlMtlModelTest() override { MdlMtlModelRelease(&model); }
    Geom        geom;
    MdlMtlModel model;
};

TEST_F(MdlMtlModelTest, ABlitTextureReplacedAndGivenBack) {
    MdlMtlModelBuild(&model);
    ASSERT_TRUE(model.blit[2]);
    const uint32_t fileCopy = IdOf(model.blit[2]);
    HGrTexture     mine     = MdlTexGetBuiltin(MDL_TEX_RED);
    MdlMtlModelSetBlitTexture(&model, 2, mine);
    EXPECT_EQ(IdOf(model.blit[2]), IdOf(mine));
    EXPECT_EQ(TextureIds(model.opaque->materials[0]), std::vector<uint32_t>{IdOf(mine)});
    ASSERT_TRUE(model.translucent);
    EXPECT_EQ(model.translucent->blit[2], model.blit[2]);
    EXPECT_EQ(model.flags & MDL_SET_TRANSLUCENT, 0u);
    MdlMtlModelSetBlitTexture(&model, 2, nullptr);
    ASSERT_TRUE(model.blit[2]);
    EXPECT_NE(IdOf(model.blit[2]), IdOf(mine));
    EXPECT_EQ(TextureIds(model.opaque->materials[0]), std::vector<uint32_t>{IdOf(model.blit[2])});
    (void)fileCopy;
}

TEST_F(MdlMtlModelTest, ParametersEffectsAndDisplayModes) {
    const float tint[4] = {1, 0.5f, 0, 0};
    // Without content: the value only, and effect ids are not kept.
    EXPECT_FALSE(MdlMtlModelSetParam(&model, 3, tint));
    EXPECT_EQ(model.params[3][1], 0.5f);
    EXPECT_EQ(model.flags, 0u);
    EXPECT_FALSE(MdlMtlModelAddEffect(&model, 5));
    EXPECT_EQ(model.effectIds[0], 0);

    MdlMtlModelBuild(&model);
    EXPECT_FALSE(MdlMtlModelSetParam(&model, 3, tint));
    EXPECT_TRUE(model.flags & MDL_MODEL_CHANGED);
    EXPECT_FALSE(MdlMtlModelSetParam(&model, 0, tint));  // not tinted
    EXPECT_TRUE(MdlMtlModelAddEffect(&model, 5));
    EXPECT_FALSE(MdlMtlModelAddEffect(&model, 5));
    EXPECT_EQ(model.opaque->key, 5u);
    EXPECT_TRUE(MdlMtlModelRemoveEffect(&model, 5));
    EXPECT_EQ(model.opaque->key, 0u);

    uint32_t colour = 0;
    MdlMtlSet* normal = model.opaque;
    EXPECT_FALSE(MdlMtlModelSetDisplayMode(&model, 3, &colour));
    EXPECT_EQ(model.opaque, normal);
    EXPECT_TRUE(MdlMtlModelSetDisplayMode(&model, 2, &colour));
    EXPECT_EQ(colour, 0xFF99FF99u);  // the geometry's two geosets: 255 - 2 x 51 red and blue
    EXPECT_EQ(model.opaque->key, MDL_KEY_WHITE_VIEW);
    EXPECT_TRUE(model.flags & MDL_SET_TINT);
    EXPECT_TRUE(MdlMtlModelSetParam(&model, 0, tint));
    EXPECT_TRUE(MdlMtlModelSetDisplayMode(&model, 1, &colour));
    EXPECT_EQ(model.opaque->key, MDL_KEY_MIP_VIEW);
    EXPECT_TRUE(model.flags & MDL_SET_TINT);  // leaving the white view keeps the flag
    EXPECT_TRUE(MdlMtlModelSetDisplayMode(&model, 0, &colour));
    EXPECT_EQ(model.opaque->key, 0u);
}

}  // namespace
