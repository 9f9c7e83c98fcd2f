/*
 * Builds materials from texture and operation arrays, from explicit passes, from bytes in memory
 * and from files on disk, then reads back what a renderer would see of them: draw info, texture
 * ids, stages and binary chunks. A fixture keeps the textures it hands out and compares the
 * live-object counts before and after each test. A test therefore has to close the materials it
 * creates itself, while the fixture closes the textures. Where a creation is refused or repaired,
 * the captured log is searched for the message that goes with it.
 */
#include "Engine/Gr/GrMaterial.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStage.h"
#include "content/ContentMaterial.h"
#include "support/GrTexFake.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

void Close(HGrMaterial m) {
    HandleClose(HandleRecOf(m));
}
void Close(HGrTexture t) {
    HandleClose(HandleRecOf(t));
}

GrMaterialDrawInfo Info(HGrMaterial m) {
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    return info;
}

// The ids are copied out of the texture set, so the result can still be compared after the
// material is closed.
std::vector<uint32_t> TextureIds(HGrMaterial m) {
    uint32_t        count = 0;
    const uint32_t* ids   = nullptr;
    GrMaterialDdiGetTextures(Info(m).textureSetId, &count, &ids);
    return std::vector<uint32_t>(ids, ids + count);
}

// Every object the test made is gone when its handles are closed.
class GrMaterialTest : public ::testing::Test {
protected:
    // The counts are compared with this snapshot rather than with zero, so objects that were alive
    // before the test do not disturb the result.
    void SetUp() override { before = GrMaterialGetCounts(); }
    void TearDown() override {
        // Textures go first, so that the counts below describe the state with every fixture handle
        // closed. A material a test forgot to close shows up as a difference in those counts.
        for (HGrTexture t : textures)
            Close(t);
        GrMaterialCounts after = GrMaterialGetCounts();
        EXPECT_EQ(after.materials, before.materials);
        EXPECT_EQ(after.shaders, before.shaders);
        EXPECT_EQ(after.textureSets, before.textureSets);
        EXPECT_EQ(after.data, before.data);
        // Unlike the material counts this one is absolute: no fake texture data may be left at the
        // end of a test.
        EXPECT_EQ(GrTexFakeData::s_alive, 0);
    }
    // Creates a fake texture that the fixture owns, so callers must not close it. Its second
    // argument is the number of textures made before it: 0 for the first, 1 for the second.
    HGrTexture Texture(uint32_t flags = 0) {
        textures.push_back(GrTexFakeCreate(flags, uint32_t(textures.size())));
        return textures.back();
    }
    GrMaterialCounts        before{};
    std::vector<HGrTexture> textures;
};

TEST_F(GrMaterialTest, LayersBelowTheTopmostLoadAreDropped) {
    HGrTexture     tex[3] = {Texture(), Texture(), Texture()};
    // Operation 0 is a load, which replaces what lies beneath it. The topmost load is layer 1, so
    // layer 0 drops out and the set holds the textures of layers 1 and 2, in that order.
    const uint32_t ops[3] = {3, 0, 3};
    HGrMaterial    m      = GrMaterialCreate(3, tex, ops, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(TextureIds(m), (std::vector<uint32_t>{IGrTextureGetId(IGrTextureFromHandle(tex[1])),
                                                     IGrTextureGetId(IGrTextureFromHandle(tex[2]))}));
    // Two layers from a load: opaque, so the default order is 2.
    EXPECT_EQ(Info(m).sortOrder, 2u);
    EXPECT_FALSE(Info(m).shaderFlags & GR_SHADER_TRANSLUCENT);
    Close(m);
}

TEST_F(GrMaterialTest, EqualCreationsShareAndATextureChangesOnlyTheSet) {
    HGrTexture     a[2] = {Texture(), Texture()};
    // The first texture is shared with the other array and only the second differs, so m3 needs
    // another texture set but can use the same shader.
    HGrTexture     b[2] = {a[0], Texture()};
    const uint32_t ops[2] = {0, 3};
    HGrMaterial    m1     = GrMaterialCreate(2, a, ops, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial    m2     = GrMaterialCreate(2, a, ops, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial    m3     = GrMaterialCreate(2, b, ops, nullptr, nullptr, nullptr, 0, 0);
    // Each creation returns its own handle even when the material behind it is shared, which is
    // why all three handles are closed below.
    EXPECT_NE(m1, m2);
    EXPECT_EQ(IGrMaterialFromHandle(m1), IGrMaterialFromHandle(m2));
    EXPECT_NE(IGrMaterialFromHandle(m1), IGrMaterialFromHandle(m3));
    EXPECT_NE(Info(m1).textureSetId, Info(m3).textureSetId);
    EXPECT_EQ(Info(m1).shaderId, Info(m3).shaderId);
    // Three creations leave only two new materials, because m1 and m2 are one object.
    EXPECT_EQ(GrMaterialGetCounts().materials, before.materials + 2);
    Close(m1);
    Close(m2);
    Close(m3);
}

TEST_F(GrMaterialTest, UnsuitableSortOrdersAreRepairedWithAMessage) {
    HGrTexture tex[1] = {Texture()};
    struct Case {
        uint32_t       op, flags, sortOrder, expected;
        const char16_t* message;
    };
    // A sort order of 0 asks for the default and logs nothing: 2 for the opaque load, 11 for
    // operation 3, and 13 or 12 with the two flags. An order that does not suit the material is
    // replaced by the default, with a message: 7 on the opaque load becomes 2, and 2 on the
    // translucent one becomes 11. Suitable orders such as 9 and 14 are kept.
    const Case cases[] = {
        {0, 0, 7, 2, u"Sort order 7 not valid for opaque material"},
        {3, 0, 2, 11, u"Sort order 2 not valid for translucent material"},
        {0, 0x200000, 0, 13, nullptr},
        {0, 0x100000, 0, 12, nullptr},
        {3, 0, 0, 11, nullptr},
        {3, 0, 9, 9, nullptr},
        {0, 0, 14, 14, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        // The capture has to exist before the creation, since the message is logged during that
        // call.
        LogCapture  log;
        HGrMaterial m = GrMaterialCreate(1, tex, &c.op, nullptr, nullptr, nullptr, c.flags, c.sortOrder);
        EXPECT_EQ(Info(m).sortOrder, c.expected);
        if (c.message) {
            EXPECT_TRUE(log.Has(c.message));
        } else {
            // A row without a message demands complete silence, so an unexpected warning also
            // fails the test.
            EXPECT_TRUE(log.lines.empty());
        }
        Close(m);
    }
}

TEST_F(GrMaterialTest, LayerPassesCarryArgumentMasksAndTheLayersSets) {
    HGrTexture     tex[2]   = {Texture(), Texture()};
    const uint32_t ops[2]   = {0, 3};
    // The sets are crossed, layer 0 using set 1 and layer 1 using set 0. A mix-up of layer index
    // and coordinate set would therefore show in the stages below.
    const int32_t  sets[2]  = {1, 0};
    const int32_t  trans[2] = {5, 6};
    // Only layer 0 has the transform flag, so transform 6 of layer 1 must not reach its stage.
    const uint32_t flags[2] = {GR_TEXFLAG_TRANSFORM, 0};
    HGrMaterial    m        = GrMaterialCreate(2, tex, ops, flags, sets, trans, 0, 0);
    // The count works both ways: it goes in as the room in the stage array and comes back as the
    // number of stages in the pass.
    uint32_t       stageCount[1] = {4};
    DdiStage       stages[4];
    uint32_t       shaderFlags = 0, kinds = 0, last = 0;
    ASSERT_TRUE(GrMaterialDdiGetPass(Info(m).shaderId, 0, stageCount, stages, &shaderFlags, &kinds, &last));
    // Two layers give two stages, and a third one marks the end of the pass.
    ASSERT_EQ(stageCount[0], 3u);
    EXPECT_EQ(last, 1u);
    // The first stage loads texture 0 with coordinate set 1 and its transform;
    // the second blends texture 1, whose transform is dropped without its flag.
    EXPECT_EQ(stages[0].argSelect, 1u);
    EXPECT_EQ(stages[0].colorOp, GR_TEXOP_LOAD);
    EXPECT_EQ(stages[0].layer, 0u);
    EXPECT_EQ(stages[0].texture, 1u);
    EXPECT_EQ(stages[0].texTransform, 5u);
    EXPECT_EQ(stages[1].argSelect, 1u);
    EXPECT_EQ(stages[1].colorOp, 3u);
    EXPECT_EQ(stages[1].layer, 1u);
    EXPECT_EQ(stages[1].texture, 0u);
    EXPECT_EQ(stages[1].texTransform, 0xFFFFFFFFu);
    // The end stage is recognised by these out-of-range values and not by the count alone.
    EXPECT_EQ(stages[2].argSelect, uint32_t(INT_MAX));
    EXPECT_EQ(stages[2].alphaOp, GR_TEXOPS);
    EXPECT_EQ(stages[2].texture, uint32_t(INT_MAX));
    // Both ranges are the highest index in use plus one. The sets 0 and 1 give 2. Transform 5
    // gives 6, and the dropped transform 6 does not count, or the result would be 7.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(IGrMaterialFromHandle(m)), 2u);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(IGrMaterialFromHandle(m)), 6u);
    Close(m);
}

TEST_F(GrMaterialTest, APassThatDoesNotFitGivesTheFallbackPass) {
    HGrTexture     tex[1]   = {Texture()};
    const uint32_t bufOp[1] = {0}, count[1] = {1}, arg[1] = {1}, colorOp[1] = {0}, alphaOp[1] = {16};
    HGrMaterial    m = GrMaterialCreatePasses(1, bufOp, count, 1, tex, arg, colorOp, alphaOp, nullptr, nullptr,
                                              nullptr, 0, 0);
    // One stage of room is too little for a single layer, because the end stage needs a place as
    // well.
    uint32_t stageCount[1] = {1};
    // The array holds two stages although only one is announced, since the fallback pass fills two
    // even then.
    DdiStage stages[2];
    uint32_t flags = 0, kinds = 0, last = 0;
    EXPECT_FALSE(GrMaterialDdiGetPass(Info(m).shaderId, 0, stageCount, stages, &flags, &kinds, &last));
    EXPECT_EQ(stageCount[0], 2u);
    // Each row is one stage seen as nine 32-bit values, compared byte for byte. The second row has
    // no INT_MAX in it, unlike the end stage of a pass that fits, which is checked further down.
    const uint32_t fallback[2][9] = {{0x10, 0, 16, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                     {0, 0, 24, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    EXPECT_EQ(std::memcmp(stages, fallback, sizeof(fallback)), 0);
    // With room for both the layer and the end stage, the same shader now gives its real pass.
    stageCount[0] = 2;
    ASSERT_TRUE(GrMaterialDdiGetPass(Info(m).shaderId, 0, stageCount, stages, &flags, &kinds, &last));
    EXPECT_EQ(stages[1].colorOp, 0u);
    EXPECT_EQ(stages[1].argSelect, uint32_t(INT_MAX));
    Close(m);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrMaterialDeathTest = GrMaterialTest;

TEST_F(GrMaterialDeathTest, PassesWithAGapInTheirCoordinateSetsAreFatal) {
    HGrTexture     tex[2]   = {Texture(), Texture()};
    const uint32_t bufOp[1] = {0}, count[1] = {2}, arg[2] = {1, 1}, colorOp[2] = {0, 3}, alphaOp[2] = {16, 16};
    // Set 1 is skipped between 0 and 2. The sets in use must run from 0 without a gap, in whatever
    // order the layers name them; the pair 1, 0 is accepted in the layer pass test.
    const int32_t  sets[2]  = {0, 2};
    // The creation runs in the death test's child process, so this process has no material to
    // close and the fixture's counts stay balanced.
    EXPECT_DEATH(GrMaterialCreatePasses(1, bufOp, count, 2, tex, arg, colorOp, alphaOp, nullptr, sets, nullptr, 0,
                                        0),
                 "texArrayBits");
}

TEST_F(GrMaterialTest, ReadinessWaitsForTexturesOnlyWithTheFlag) {
    // The fake hands out a pointer to its data, which lets the test switch the texture's readiness
    // while materials are using it.
    GrTexFakeData* data   = nullptr;
    HGrTexture     tex[1] = {GrTexFakeCreate(0, 1, &data)};
    // This texture was not made by the fixture's helper, so it is added here to be closed in the
    // tear-down.
    textures.push_back(tex[0]);
    data->ready           = false;
    const uint32_t op     = 0;
    HGrMaterial    plain  = GrMaterialCreate(1, tex, &op, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial    waits  = GrMaterialCreate(1, tex, &op, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_FOR_TEXTURES, 0);
    EXPECT_TRUE(GrMaterialIsReady(plain));
    EXPECT_FALSE(GrMaterialIsReady(waits));
    // Readiness is asked for again on every check: the same handle turns ready once the texture
    // does, without a new creation.
    data->ready = true;
    EXPECT_TRUE(GrMaterialIsReady(waits));
    Close(plain);
    Close(waits);
}

// ---- Material files -----------------------------------------------------------------------

ContentBytes File(const ContentMaterial& m) {
    ContentBytes out;
    ContentMaterialFile(m, &out);
    return out;
}

// Creates a material with as many textures as the vector holds. The transform count must not
// exceed 8, the number of ids available here.
HGrMaterial FromData(const ContentBytes& bytes, std::vector<HGrTexture>& tex, uint32_t transforms = 0) {
    const uint32_t ids[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    return GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), uint32_t(tex.size()), tex.data(),
                                    transforms, ids, 0);
}

TEST_F(GrMaterialTest, MaterialFilesAreCheckedAgainstWhatTheyAreGiven) {
    struct Case {
        uint8_t         textures, given, transforms, givenTransforms, range;
        bool            valid;
        const char16_t* message;
    };
    // Too few textures or transforms make the material invalid, while too many only log a message
    // and leave it valid. The last row shows that a range of 8 is still accepted, whereas 9 is
    // refused.
    const Case cases[] = {
        {4, 3, 0, 0, 1, false, u"Material expected 4 textures but got 3."},
        {4, 5, 0, 0, 1, true, u"Material expected 4 textures but got 5."},
        {1, 1, 0, 0, 9, false, u"Material texArrayRange 9 invalid."},
        {1, 1, 2, 1, 1, false, u"expected 2 texture transform indices but got 1."},
        {1, 1, 1, 2, 1, true, u"expected 1 texture transform indices but got 2."},
        {1, 1, 0, 0, 8, true, nullptr},
    };
    for (const Case& c : cases) {
        // Shows the wanted and given texture counts as one number, 403 for 4 wanted and 3 given.
        // The rows with one texture of each all show 101.
        SCOPED_TRACE(c.textures * 100 + c.given);
        ContentMaterial file;
        file.record.textureCount      = c.textures;
        file.record.texTransformRange = c.transforms;
        file.record.texArrayRange     = c.range;
        std::vector<HGrTexture> tex;
        for (uint32_t i = 0; i < c.given; ++i)
            tex.push_back(Texture());
        LogCapture  log;
        HGrMaterial m = FromData(File(file), tex, c.givenTransforms);
        // A refused file still gives a material object behind a handle. It is invalid, never
        // becomes ready and has to be closed like a good one.
        EXPECT_EQ(IGrMaterialIsValid(IGrMaterialFromHandle(m)), c.valid);
        EXPECT_EQ(GrMaterialIsReady(m), c.valid);
        if (c.message) {
            bool found = false;
            // The expected text is looked for inside each line, because a logged line may hold
            // more than this part.
            for (const std::u16string& line : log.lines)
                found |= line.find(c.message) != std::u16string::npos;
            EXPECT_TRUE(found);
        }
        Close(m);
    }
}

TEST_F(GrMaterialTest, EqualBytesShareOneDataObjectAndSortClassesMap) {
    std::vector<HGrTexture> tex = {Texture()};
    ContentMaterial         file;
    file.record.sortClass = 4;
    ContentBytes first    = File(file);
    ContentBytes second   = first;  // another address
    HGrMaterial  m1       = FromData(first, tex);
    HGrMaterial  m2       = FromData(second, tex);
    // Two buffers with equal contents add just one data object, so the sharing goes by the bytes
    // and not by their address.
    EXPECT_EQ(GrMaterialGetCounts().data, before.data + 1);
    EXPECT_EQ(IGrMaterialFromHandle(m1), IGrMaterialFromHandle(m2));
    // Class 4 of the file maps to sort order 7, and class 12 below maps to order 2.
    EXPECT_EQ(Info(m1).sortOrder, 7u);
    file.record.sortClass = 12;
    // The changed class makes the bytes differ, so this file gets a data object of its own and the
    // count rises to two.
    HGrMaterial m3        = FromData(File(file), tex);
    EXPECT_EQ(Info(m3).sortOrder, 2u);
    EXPECT_EQ(GrMaterialGetCounts().data, before.data + 2);
    Close(m1);
    Close(m2);
    Close(m3);
}

TEST_F(GrMaterialTest, FileFlagsJoinTheShaderAndTheRecordBringsItsLevels) {
    std::vector<HGrTexture> tex = {Texture()};
    ContentMaterial         file;
    file.record.flags     = 0x81;  // operation 23, translucent
    file.record.levels[2] = 0x5;
    file.dx9s             = {1, 2, 3, 4};
    const ContentBytes bytes = File(file);
    HGrMaterial        m     = GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 1, tex.data(), 0,
                                                        nullptr, GR_MATERIAL_DISABLE_CULLING);
    const GrMaterialDrawInfo info = Info(m);
    // File bit 0x1 becomes shader bit 0x4000 and file bit 0x80 the translucent bit. The remaining
    // 0x10 comes from the creation flag, not from the file.
    EXPECT_EQ(info.shaderFlags, 0x10u | 0x4000u | GR_SHADER_TRANSLUCENT);
    EXPECT_TRUE(GrMaterialDdiIsBinary(info.shaderId));
    uint32_t        chunkBytes = 0, flags = 0, kinds = 0, transforms = 0;
    const uint32_t* ids        = nullptr;
    const uint8_t*  chunk      = GrMaterialDdiGetBinary(info.shaderId, AMAT_CHUNK_DX9S, &chunkBytes, &flags, &kinds,
                                                        &transforms, &ids);
    ASSERT_NE(chunk, nullptr);
    // The chunk is returned together with its 8-byte header: 8 plus 4 bytes of data make 12, and
    // the first data byte is at offset 8.
    EXPECT_EQ(chunkBytes, 12u);
    EXPECT_EQ(chunk[8], 1);
    // The file was written without a layer chunk, so asking for one gives null instead of an empty
    // chunk.
    EXPECT_EQ(GrMaterialDdiGetBinary(info.shaderId, AMAT_CHUNK_GRSN, &chunkBytes, &flags, &kinds, &transforms,
                                     &ids),
              nullptr);
    // Without layers the back end draws the fallback pass.
    uint32_t stageCount[1] = {8};
    DdiStage stages[8];
    uint32_t last = 0;
    // There is ample room for eight stages here, so the refusal comes from the absent layers and
    // not from the size.
    EXPECT_FALSE(GrMaterialDdiGetPass(info.shaderId, 0, stageCount, stages, &flags, &kinds, &last));
    EXPECT_EQ(stageCount[0], 2u);
    Close(m);
}

TEST_F(GrMaterialTest, LayersOfAFileBecomePassesOverItsTextures) {
    std::vector<HGrTexture> tex = {Texture(), Texture(), Texture()};
    ContentRng              rng(1);
    ContentBytes            bytes;
    ContentWriteMaterial(rng, CONTENT_MAT_THREE_LAYERS, &bytes);
    HGrMaterial m = FromData(bytes, tex);
    ASSERT_TRUE(IGrMaterialIsValid(IGrMaterialFromHandle(m)));
    // The three layers use sets 0, 1 and 2, so the range is one more than the highest.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(IGrMaterialFromHandle(m)), 3u);
    uint32_t stageCount[1] = {8};
    DdiStage stages[8];
    uint32_t flags = 0, kinds = 0, last = 0;
    ASSERT_TRUE(GrMaterialDdiGetPass(Info(m).shaderId, 0, stageCount, stages, &flags, &kinds, &last));
    ASSERT_GE(stageCount[0], 2u);
    std::vector<uint32_t> layersSeen;
    // The last stage is the end mark and is left out. A stage whose layer is 0xFFFFFFFF belongs to
    // no layer and is passed over.
    for (uint32_t i = 0; i + 1 < stageCount[0]; ++i)
        if (stages[i].layer != 0xFFFFFFFF) {
            EXPECT_EQ(stages[i].texture, stages[i].layer);  // set i for texture i in this file
            layersSeen.push_back(stages[i].layer);
        }
    // Without this check the loop could pass by skipping every stage.
    EXPECT_FALSE(layersSeen.empty());
    EXPECT_EQ(stages[stageCount[0] - 1].alphaOp, GR_TEXOPS);
    Close(m);
}

// Material files read from disk: shared by name, checked on reading.
TEST_F(GrMaterialTest, MaterialFilesAreReadByNameAndRefusedWithAReason) {
    TempFolder   folder;
    ContentRng   rng(1);
    ContentBytes good, seven, amax;
    ContentWriteMaterial(rng, CONTENT_MAT_THREE_LAYERS, &good);
    ContentWriteMaterialMalformed(CONTENT_MAT_SEVEN_BYTES, &seven);
    ContentWriteMaterialMalformed(CONTENT_MAT_BAD_SIGNATURE, &amax);
    // The string is built from a pair of iterators, which keeps zero bytes in the binary data
    // instead of stopping at the first one.
    WriteFileText(folder / "good.amat", std::string(good.begin(), good.end()));
    WriteFileText(folder / "seven.amat", std::string(seven.begin(), seven.end()));
    WriteFileText(folder / "amax.amat", std::string(amax.begin(), amax.end()));
    std::vector<HGrTexture> tex = {Texture(), Texture(), Texture()};
    struct Case {
        const char*     name;
        bool            valid;
        const char16_t* message;
    };
    // The messages start at the end of the quoted path, so that the name of the temporary folder
    // does not matter.
    const Case cases[] = {
        {"good.amat", true, nullptr},
        {"seven.amat", false, u"amat': No or insufficient data"},
        {"amax.amat", false, u"amat': Incorrect signature"},
        {"missing.amat", false, u"missing.amat' file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture     log;
        std::u16string path = folder.PathW(c.name);
        HGrMaterial    m1   = GrMaterialCreateFromFile(path.c_str(), 3, tex.data(), 0, nullptr, 0);
        HGrMaterial    m2   = GrMaterialCreateFromFile(path.c_str(), 3, tex.data(), 0, nullptr, 0);
        // Sharing by name holds for refused and missing files too, not just for the good one.
        EXPECT_EQ(IGrMaterialFromHandle(m1), IGrMaterialFromHandle(m2));
        // Validity is asked for only after a frame has ended; nothing is claimed about the state
        // before that.
        IGrMaterialEndFrame();
        EXPECT_EQ(IGrMaterialIsValid(IGrMaterialFromHandle(m1)), c.valid);
        if (c.message) {
            bool found = false;
            for (const std::u16string& line : log.lines)
                found |= line.find(c.message) != std::u16string::npos;
            EXPECT_TRUE(found);
        }
        Close(m1);
        Close(m2);
    }
}

// Files from the archive: each malformed one gives an invalid material, never an assertion.
TEST_F(GrMaterialTest, MalformedMaterialFilesGiveInvalidMaterials) {
    struct Case {
        ContentMatFault fault;
        bool            layersRefused;  // the back end gets the fallback pass
    };
    // The short record and the range of 9 spoil only the record while their layers can still be
    // read, so no fallback pass is demanded for those two.
    const Case cases[] = {
        {CONTENT_MAT_SEVEN_BYTES, true},       {CONTENT_MAT_BAD_SIGNATURE, true},
        {CONTENT_MAT_VERSION_3, true},         {CONTENT_MAT_SHORT_RECORD, false},
        {CONTENT_MAT_RANGE_9, false},          {CONTENT_MAT_LAYERS_PAST_CHUNK, true},
        {CONTENT_MAT_LAYER_COUNT_HUGE, true},  {CONTENT_MAT_TEXTURE_INDEX, true},
        {CONTENT_MAT_TEXARRAY_8, true},        {CONTENT_MAT_TRANSFORM_INDEX, true},
        {CONTENT_MAT_SIZE_NEAR_4G, true},
    };
    std::vector<HGrTexture> tex = {Texture(), Texture(), Texture()};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        ContentBytes bytes;
        ContentWriteMaterialMalformed(c.fault, &bytes);
        LogCapture  log;
        // Three textures and two transforms are the same limits that the file reader's own test
        // uses for these faults.
        HGrMaterial m = FromData(bytes, tex, 2);
        EXPECT_FALSE(IGrMaterialIsValid(IGrMaterialFromHandle(m)));
        EXPECT_FALSE(GrMaterialIsReady(m));
        // Each refusal must leave some message, but its wording is not checked here.
        EXPECT_FALSE(log.lines.empty());
        uint32_t stageCount[1] = {8};
        DdiStage stages[8];
        uint32_t flags = 0, kinds = 0, last = 0;
        if (c.layersRefused) {
            EXPECT_FALSE(GrMaterialDdiGetPass(Info(m).shaderId, 0, stageCount, stages, &flags, &kinds, &last));
        }
        Close(m);
    }
}

}  // namespace
