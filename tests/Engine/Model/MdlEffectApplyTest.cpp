// What adding and removing an effect gives a built model's graphics model:
// the named constants of the effect file on the submodels of the materials
// the effect replaces, the tint on its geosets and cloths, and the projection
// texture transform when the effect projects.
#include <gtest/gtest.h>

#include <fstream>

#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Amet/Amet.h"
#include "MdlModelRig.h"
#include "content/ContentAmet.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t FIGURE = 0x5381;

class MdlEffectApplyTest : public MdlModelTestBase {
protected:
    MdlEffectApplyTest() {
        // The effect file by id: effect 5 tints and names "mdlGlowColor"
        // (1, 0.5, 0.25, 1) on the replacement of material 0x2150; effects 5
        // and 3 together add a projected layer.
        ContentBytes bytes;
        ContentAmetWrite(ContentAmetSample(true), &bytes);
        std::ofstream(dir / "fx.amet", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ModelEffectsLoad(0, dir.PathW("fx.amet").c_str());
        ModelEffectsInitialize(ModelEffectsGetTable(false), dir.PathW("fx.amet").c_str());
    }
    ~MdlEffectApplyTest() override {
        for (HModel h : m_models)
            ModelClose(h);
        m_models.clear();
        MdlMtlCachePurge();
        ModelEffectsLoad(0, nullptr);
    }
    TempFolder dir;
};

const DdiConstOverride* Constant(const GrSubmodel& s, uint32_t id) {
    for (uint32_t i = 0; i < s.constants.Count(); ++i)
        if (s.constants[i].id == id)
            return &s.constants[i];
    return nullptr;
}

}  // namespace

TEST_F(MdlEffectApplyTest, AnAddedEffectGivesItsConstantsTintAndProjection) {
    // The figure's binary material (index 1, the cloud's) is file 0x2150;
    // its layered one loads its texture, so effects add their layers to it.
    Put(FIGURE, [](ContentExpFile& f) {
        f.materials                              = {ModelIdName(0x2150)};
        f.geometry.layered[0].stages[0].texOp    = 0;
        f.geometry.layered[0].stages[0].texFlags = 0x6;
    });
    HModel h = Make(FIGURE);
    ASSERT_EQ(ModelIsLoaded(h), 1u);
    CModel*        m     = ModelFromHandle(h);
    const uint32_t cloud = uint32_t(m->m_geom->m_geosets.size());
    const uint32_t glow  = GrMatConstGetId("mdlGlowColor");
    EXPECT_FALSE(Constant(Gr(h)->m_submodel[cloud], glow));

    // A tint stored while the model does not tint shows once the effect tints.
    const float orange[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    ModelSetParam(h, 0, orange);
    const ColorArgb cloudBefore = Gr(h)->m_submodel[cloud].color;
    ModelAddEffect(h, 5);
    ASSERT_TRUE(m->m_flags & MODEL_FLAG_TINT);
    const DdiConstOverride* c = Constant(Gr(h)->m_submodel[cloud], glow);
    ASSERT_TRUE(c);
    EXPECT_EQ(std::vector<float>(c->value, c->value + 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
    // Geosets and cloths take the tint; the cloud keeps its colour.
    EXPECT_EQ(Gr(h)->m_submodel[0].color, 0xFFFF7F00u);
    const uint32_t cloth = cloud + uint32_t(m->m_iClouds.size());
    ASSERT_LT(cloth, Gr(h)->m_submodel.Count());
    EXPECT_EQ(Gr(h)->m_submodel[cloth].color, 0xFFFF7F00u);
    EXPECT_EQ(Gr(h)->m_submodel[cloud].color, cloudBefore);

    // Effects 5 and 3 project: the projection slot after the skeleton's
    // texture animations holds x/2 + 1/2, 1/2 - y/2.
    ASSERT_FALSE(m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
    ModelAddEffect(h, 3);
    ASSERT_TRUE(m->m_flags & MDL_SET_PROJECTION);
    uint32_t slot = m->m_skel->m_texAnims.Count();
    if (m->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
        ++slot;
    ASSERT_LT(slot, Gr(h)->m_texTransform.Count());
    const float want[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(Gr(h)->m_texTransform[slot].m[r][k], want[r][k]) << r << "," << k;

    // Removing both: the glow constant stays on the submodel (it is only ever
    // set), the tint flag goes with the sets that brought it.
    ModelRemoveEffect(h, 3);
    ModelRemoveEffect(h, 5);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_TINT);
    EXPECT_TRUE(Constant(Gr(h)->m_submodel[cloud], glow));
}

// The white view counts every part the geometry draws and colours only the
// geosets and cloths with it.
TEST_F(MdlEffectApplyTest, TheWhiteViewCountsEveryPartAndColoursGeosetsAndCloths) {
    Put(FIGURE);
    HModel h = Make(FIGURE);
    ASSERT_EQ(ModelIsLoaded(h), 1u);
    CModel*                m = ModelFromHandle(h);
    const ModelGeomRecord* g = m->m_geom;
    // The figure: one geoset, cloud, cloth, lightning and streak emitter each.
    ASSERT_EQ(g->m_geosets.size() + g->m_sClouds.size() + g->m_cloths.size() + g->m_lightnings.size() +
                  g->m_streakEmitters.size(),
              5u);
    const uint32_t cloud = uint32_t(g->m_geosets.size()), cloth = cloud + uint32_t(g->m_sClouds.size());
    const uint32_t lightning = cloth + uint32_t(g->m_cloths.size());
    ASSERT_LT(lightning, Gr(h)->m_submodel.Count());
    const ColorArgb cloudBefore = Gr(h)->m_submodel[cloud].color, boltBefore = Gr(h)->m_submodel[lightning].color;
    ModelSetDisplayMode(h, 2);
    // n = 5: red and blue 255 - 5 x 51 = 0, green 255.
    EXPECT_EQ(Gr(h)->m_submodel[0].color, 0xFF00FF00u);
    EXPECT_EQ(Gr(h)->m_submodel[cloth].color, 0xFF00FF00u);
    EXPECT_EQ(Gr(h)->m_submodel[cloud].color, cloudBefore);
    EXPECT_EQ(Gr(h)->m_submodel[lightning].color, boltBefore);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_TINT);
}

// A binary material names its colour track only while the word after the
// track (its first animated constant) is 0: the cloud's material (constants
// from 0) plays the track, the cloth's (constants from 1) keeps the model's
// colour.
TEST_F(MdlEffectApplyTest, ABinaryMaterialNamesItsColourTrackOnlyWhenTheWordAfterItIsZero) {
    Put(FIGURE, [](ContentExpFile& f) {
        ContentExpTrack track;
        track.key          = 0x33;
        f.skeleton.lists[0] = {track};  // colours 0x43424140 then 0x47464544
        ContentExpGeometry& g = f.geometry;
        g.binary[0].value     = 0x33;
        g.binary.push_back(g.binary[0]);
        g.cloths[0].material = 2;  // the second binary material
    });
    HModel h = Make(FIGURE);
    ASSERT_EQ(ModelIsLoaded(h), 1u);
    CModel*                m = ModelFromHandle(h);
    const ModelGeomRecord* g = m->m_geom;
    ASSERT_EQ(g->m_binaryMtls.size(), 2u);
    ASSERT_EQ(g->m_binaryMtls[1].firstConst, 1u);
    ASSERT_NE(g->m_binaryMtls[1].trackIndex, 0u);  // resolved all the same
    TArray<HGrModel> list;
    ModelUpdate(h, 0, &list, 0);
    const uint32_t cloud = uint32_t(g->m_geosets.size()), cloth = cloud + uint32_t(g->m_sClouds.size());
    // The track's colours are bytes 0x40 and up: red 0x42 or 0x46.
    const uint32_t red = (Gr(h)->m_submodel[cloud].color >> 16) & 0xFF;
    EXPECT_TRUE(red == 0x42 || red == 0x46) << std::hex << Gr(h)->m_submodel[cloud].color;
    // 255 x (0.4, 0.4, 0.5) at full opacity.
    EXPECT_EQ(Gr(h)->m_submodel[cloth].color, 0xFF66667Fu);
}
