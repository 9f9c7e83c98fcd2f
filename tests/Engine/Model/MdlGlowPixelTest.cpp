// An effect's named constant drawn on llvmpipe: the figure's face uses a
// material file whose pixel program writes plain green; effect 5 of the
// effect file replaces it with one whose program writes "mdlGlowColor", and
// the read-back face shows the colour the effect file gives that name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlMtl.h"
#include "content/ContentAmet.h"
#include "content/ContentTexture.h"
#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"
#include "support/ArchiveFiles.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kGlowFigure = 0x7281, kGlowClear = 0xFF404040;
// The effect file lists material 0x2150 and, for effect 5, its replacement
// 0x2171 with its textures 0x2161 and the material's first.
constexpr uint32_t kGlowBase = 0x2150, kGlowReplacement = 0x2171;

// A material file of one ps_2_0 pass over `textures` textures, its program's
// constants named after it (" : name register-word ...").
ContentBytes GlowMaterialFile(const char* pixel, const std::string& constants, uint32_t textures) {
    std::string samplers;
    std::string text = ContentDx9sSamplers(textures, &samplers) + "shader" +
                       ContentTokenText(ContentAssembleBuiltin(pixel)) + constants + "\n";
    std::string coordinates;
    for (uint32_t i = 0; i < textures; ++i)
        coordinates += i ? ",0" : "0";
    text += "technique low 0x200 0x101\n"
            "pass samplers=" + samplers + " ps=0 tex=" + coordinates + "\n";
    ContentMaterial m;
    m.record = ContentMatProgramRecord(textures, 1);
    return ContentMaterialWithDx9s(m, text, "glow test");
}

std::vector<uint8_t> GlowDds() {
    ContentRng   rng(7);
    ContentBytes bytes;
    ContentWriteDdsImage({4, 4, 1, nullptr, false}, rng, &bytes);
    return bytes;
}

int GlowChannel(uint32_t argb, int shift) {
    return int((argb >> shift) & 0xFF);
}

void ExpectGlowRgb(uint32_t got, const float rgb[3], const char* what) {
    EXPECT_NEAR(GlowChannel(got, 16), rgb[0] * 255, 1) << what << std::hex << " 0x" << got;
    EXPECT_NEAR(GlowChannel(got, 8), rgb[1] * 255, 1) << what << std::hex << " 0x" << got;
    EXPECT_NEAR(GlowChannel(got, 0), rgb[2] * 255, 1) << what << std::hex << " 0x" << got;
}

// Closes what the test opened before the scene's device goes: the models,
// the cached material sets, the effect tables, then the default archive.
struct GlowArchive {
    GlowArchive(ModelGlScene& scene) : scene(scene), context(PropContextGet()) {
        archive = ArchiveOpenDefault(scene.folder.PathW("Kv.dat"), context);
    }
    ~GlowArchive() {
        for (HModel h : scene.models)
            ModelClose(h);
        scene.models.clear();
        MdlMtlCachePurge();
        ModelEffectsLoad(0, nullptr);
        if (archive)
            ArchiveCloseDefault(archive, context);
    }
    ModelGlScene& scene;
    PropContext*  context;
    HArchive      archive = nullptr;
};

}  // namespace

TEST(MdlGlowPixel, AnAddedEffectDrawsTheEffectFilesGlowColour) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    GlowArchive files(scene);
    ASSERT_TRUE(files.archive);
    ArchiveStoreId(kGlowBase, GlowMaterialFile("ps_2_0\n"
                                               "def c1, 0, 1, 0, 1\n"
                                               "mov oC0, c1\n",
                                               "", 1));
    ArchiveStoreId(kGlowReplacement, GlowMaterialFile("ps_2_0\n"
                                                      "mov oC0, c0\n",
                                                      " : mdlGlowColor 0x10000", 2));
    ArchiveStoreId(0x2160, GlowDds());
    ArchiveStoreId(0x2161, GlowDds());

    // The figure's face draws with its binary material, file 0x2150.
    ContentExpFile file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("white.dds", 4, 4, [](uint32_t, uint32_t) { return ~0u; }),
                                 -60, -60, 60, 60);
    file.materials = {ModelIdName(kGlowBase)};
    ContentExpBinary binary;
    binary.texRefs                    = {ContentExpTexRef{0x3, 0, 0}};
    file.geometry.binary              = {binary};
    file.geometry.geosets[0].material = 1;  // after the one layered material
    scene.Put(kGlowFigure, file);

    // The effect file's own value for the name, and the same file with
    // another; the expected colours are the files', not the code's.
    const float green[3] = {0, 1, 0};
    struct Case {
        const char* what;
        float       glow[4];
    } cases[] = {{"the sample's glow", {1.0f, 0.5f, 0.25f, 1.0f}}, {"another glow", {0.25f, 0.75f, 1.0f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentAmet amet = ContentAmetSample(true);
        ASSERT_EQ(amet.constNames[0], "mdlGlowColor");
        amet.constValues[0] = {c.glow[0], c.glow[1], c.glow[2], c.glow[3]};
        ContentBytes bytes;
        ContentAmetWrite(amet, &bytes);
        std::ofstream(scene.folder / "fx.amet", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ModelEffectsLoad(0, scene.folder.PathW("fx.amet").c_str());
        ModelEffectsInitialize(ModelEffectsGetTable(false), scene.folder.PathW("fx.amet").c_str());
        ASSERT_TRUE(ModelEffectsGetTable(false)->data);

        HModel h = scene.Create(kGlowFigure, {0, 0, 150});
        ASSERT_EQ(ModelIsLoaded(h), 1u);
        const auto centre = [&] {
            const std::vector<uint32_t> frame = scene.Draw({h}, kGlowClear);
            return frame[size_t(scene.height / 2) * scene.width + scene.width / 2];
        };
        ExpectGlowRgb(centre(), green, "before the effect");
        ModelAddEffect(h, 5);
        ExpectGlowRgb(centre(), c.glow, "with effect 5");
        ModelRemoveEffect(h, 5);
        ExpectGlowRgb(centre(), green, "after the effect");

        ModelClose(h);
        scene.models.clear();
        MdlMtlCachePurge();
    }
}
