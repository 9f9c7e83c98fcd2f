/*
 * Checks the model code's built-in materials and textures, its choice of pixel-shader material,
 * its colour helpers, the mip view loader and path resolving. Material tests run on a MdlRig with
 * set capability bits, build the expected material by hand through the Gr calls, and compare
 * objects, since equal creations share one. The compiled-in images are held against what the
 * content writer produces and are then parsed as material files. Mip view tests write DDS files to
 * a temporary folder, load them and compare blocks with libsquish. The capability word, the
 * alternative switch and the accept setting must be in place before a material is created.
 */
#include "Engine/Model/MdlTex.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/Amet/Amet.h"
#include "MdlRig.h"
#include "content/ContentMdlBuiltin.h"
#include "content/ContentShaderAsm.h"
#include "content/ContentTexture.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace builtin {
#include "Engine/Model/MdlBuiltin.inc"
}

namespace {

// ---- The shader assembler ---------------------------------------------------------

TEST(ContentShaderAsm, TokensOfTheShaderModelOneLayout) {
    std::vector<uint32_t> tokens;
    std::string           error;
    ASSERT_TRUE(ContentAssembleShader("ps_1_1\n"
                                      "def c1, 0, 0, 0, 1\n"
                                      "tex t0\n"
                                      "mov_sat r1, t0_bx2.a   ; m\n"
                                      "+mul_x2 r0.a, 1-v0.a, -c2.xyzw\n"
                                      "mad_d2 r0.rgb, t1_bias, r1.b, r0\n",
                                      &tokens, &error))
        << error;
    // Shader model 1 tokens carry no instruction length, so operands simply follow their opcode.
    // In 0x801F0001 the F is the full write mask, the 1 before it is saturate and the low digit is
    // r1. In 0x8F070000 the scale nibble F means -1, a divide by 2, and mask 7 is rgb. 0x40000000
    // on the opcode marks the co-issued instruction, and swizzle byte E4 is plain xyzw.
    const std::vector<uint32_t> expected = {
        0xFFFF0101,
        81, 0xA00F0001, 0, 0, 0, 0x3F800000,        // def c1
        66, 0xB00F0000,                             // tex t0
        1, 0x801F0001, 0xB4FF0000,                  // saturate; alpha replicated, signed scale
        0x40000005, 0x81080000, 0x96FF0000, 0xA1E40002,  // co-issued; complement, negation
        4, 0x8F070000, 0xB2E40001, 0x80AA0001, 0x80E40000,  // divide by 2; bias; blue replicated
        0x0000FFFF,
    };
    // The sources after this check must each fail for one reason: no version line, a missing
    // source operand, an unknown register, an unknown opcode, an unknown swizzle letter, and a
    // complement combined with a scale suffix.
    EXPECT_EQ(tokens, expected);
    for (const char* bad : {"tex t0\n", "ps_1_1\nmov r0\n", "ps_1_1\nmov q0, r1\n", "ps_1_1\nfoo r0, r1\n",
                            "ps_1_1\nmov r0.q, r1\n", "ps_1_1\nmov r0, 1-r1_bx2\n"})
        EXPECT_FALSE(ContentAssembleShader(bad, &tokens, &error)) << bad;
}

// ---- Built-ins ------------------------------------------------------------------------

TEST(MdlBuiltin, CompiledBytesAreWhatTheWriterWrites) {
    ContentMdlBuiltins b;
    ContentMdlBuiltinWrite(&b);
    std::vector<uint8_t> program(builtin::kMdlGlowProgram, std::end(builtin::kMdlGlowProgram));
    std::vector<uint8_t> written;
    // Tokens are split low byte first by shifting, so the comparison does not depend on the host's
    // byte order: 0xFFFF0101 becomes 01 01 FF FF.
    for (uint32_t t : b.glowProgram)
        for (int i = 0; i < 4; ++i)
            written.push_back(uint8_t(t >> (8 * i)));
    EXPECT_EQ(program, written) << "kv_content --model-builtins src/Engine/Model/MdlBuiltin.inc";
    // The size comes from sizeof on the array and the vectors compare lengths first, so an image
    // that is too short or too long fails as surely as one with a changed byte.
    auto same = [](const uint8_t* bytes, size_t size, const ContentBytes& want) {
        return std::vector<uint8_t>(bytes, bytes + size) == want;
    };
    EXPECT_TRUE(same(builtin::kMdlGlow, sizeof(builtin::kMdlGlow), b.glow[0]));
    EXPECT_TRUE(same(builtin::kMdlGlowAlt, sizeof(builtin::kMdlGlowAlt), b.glow[1]));
    EXPECT_TRUE(same(builtin::kMdlGlowOpaque, sizeof(builtin::kMdlGlowOpaque), b.glowOpaque[0]));
    EXPECT_TRUE(same(builtin::kMdlGlowOpaqueAlt, sizeof(builtin::kMdlGlowOpaqueAlt), b.glowOpaque[1]));
    EXPECT_TRUE(same(builtin::kMdlGlowOverlayAlt, sizeof(builtin::kMdlGlowOverlayAlt), b.glowOverlay));
    EXPECT_TRUE(same(builtin::kMdlImpostor, sizeof(builtin::kMdlImpostor), b.impostor));
}

// The images are sound material files: the record the table gives and one
// shader-model-1 technique "high" whose program reads grModelColor.
TEST(MdlBuiltin, ImagesAreMaterialFilesTheCoreAndBackEndsRead) {
    // The opaque images differ from the translucent ones in sort class, 1 against 8. The overlay
    // image takes a third texture, and its levels value is 7 where the two-texture images have 3.
    const struct {
        const uint8_t* bytes;
        size_t         size;
        uint32_t       textures, sortClass, levels;
    } images[] = {
        {builtin::kMdlGlow, sizeof(builtin::kMdlGlow), 2, 8, 3},
        {builtin::kMdlGlowAlt, sizeof(builtin::kMdlGlowAlt), 2, 8, 3},
        {builtin::kMdlGlowOpaque, sizeof(builtin::kMdlGlowOpaque), 2, 1, 3},
        {builtin::kMdlGlowOpaqueAlt, sizeof(builtin::kMdlGlowOpaqueAlt), 2, 1, 3},
        {builtin::kMdlGlowOverlayAlt, sizeof(builtin::kMdlGlowOverlayAlt), 3, 8, 7},
    };
    for (const auto& image : images) {
        const uint32_t size = uint32_t(image.size);
        EXPECT_EQ(GrMatFileCheckHeader(image.bytes, size), nullptr);
        GrMatRecord record;
        ASSERT_TRUE(GrMatFileReadRecord(image.bytes, size, &record));
        EXPECT_EQ(record.texArrayRange, 1u);
        EXPECT_EQ(record.textureCount, image.textures);
        EXPECT_EQ(record.sortClass, image.sortClass);
        EXPECT_EQ(record.fileFlags, 2u);
        EXPECT_EQ(record.levels[2], image.levels);
        uint32_t       chunkBytes = 0;
        const uint8_t* chunk      = GrMatFileFindChunk(image.bytes, size, AMAT_CHUNK_DX9S, &chunkBytes);
        ASSERT_TRUE(chunk);
        Dx9sData data;
        // Dx9sParse counts eight bytes that the size from GrMatFileFindChunk leaves out. The
        // ASSERTs from here on stop the test before an empty list is indexed.
        ASSERT_TRUE(Dx9sParse(chunk, chunkBytes + 8, &data));
        ASSERT_EQ(data.techniques.size(), 1u);
        EXPECT_EQ(data.techniques[0].name, "high");
        EXPECT_EQ(data.techniques[0].psVersion, 0x101);
        ASSERT_EQ(data.techniques[0].passes.size(), 1u);
        // Without its samplers a pass binds no texture to its stages.
        const Dx9sPass& pass = data.techniques[0].passes[0];
        // Sampler i of the pass must name texture layer i, in order, because the textures are
        // handed over as a plain array when a material is made from the image.
        ASSERT_EQ(pass.samplers.size(), size_t(image.textures));
        for (uint32_t i = 0; i < image.textures; ++i)
            EXPECT_EQ(data.samplers[pass.samplers[i]].layer, i);
        ASSERT_EQ(data.shaders.size(), 1u);
        EXPECT_EQ(data.shaders[0].tokens[0], 0xFFFF0101u);
        EXPECT_EQ(data.shaders[0].names, std::vector<std::string>{"grModelColor"});
    }
}

TEST(MdlBuiltin, SolidTexturesAndOneLayerMaterials) {
    MdlRig rig;
    // Each built-in texture is compared through its first block: 8 bytes if the colour encodes as
    // DXT1, otherwise 16. The block buffer has room for either, and only the bytes the format
    // defines are compared.
    for (uint32_t i = 0; i < MDL_BUILTIN_TEXS; ++i) {
        SCOPED_TRACE(i);
        EGrFormat format;
        uint8_t   block[16];
        GrTextureSolidColorBlock(MDL_BUILTIN_TEX_COLORS[i], &format, block);
        GrTexture2dView view = GrTexture2dGetView(MdlTexGetBuiltin(MdlBuiltinTex(i)));
        ASSERT_TRUE(view.hasBits);
        EXPECT_EQ(view.format, format);
        EXPECT_EQ(std::memcmp(view.bits[0], block, format == GR_FORMAT_DXT1 ? 8 : 16), 0);
    }
    EXPECT_EQ(MDL_BUILTIN_TEX_COLORS[MDL_TEX_MISSING], 0xFF300000u);
    // The error material: one white layer, operation 0, flags 0x400062.
    HGrTexture     white = MdlTexGetBuiltin(MDL_TEX_WHITE);
    // The rig still refuses material validation here, and MdlSameMaterial is false for a null
    // handle, so these checks also need layered creation to succeed under that refusal. The
    // comparison with MDL_MTL_WHITE shows that sharing does not merge materials that differ. Only
    // the two handles made here are closed; the built-in ones are left alone.
    const uint32_t op = 0, flags = 0x400062, viewOp = 7, viewFlags = 0x1A;
    HGrMaterial    error = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0x80, 0);
    HGrMaterial    view  = GrMaterialCreate(1, &white, &viewOp, &viewFlags, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(MdlSameMaterial(error, MdlMtlGetBuiltin(MDL_MTL_ERROR)));
    EXPECT_TRUE(MdlSameMaterial(view, MdlMtlGetBuiltin(MDL_MTL_WHITE_VIEW)));
    EXPECT_FALSE(MdlSameMaterial(error, MdlMtlGetBuiltin(MDL_MTL_WHITE)));
    MdlClose(error);
    MdlClose(view);
}

// ---- Pixel-shader materials -----------------------------------------------------------

enum Expect { PROGRAM, GLOW, GLOW_ALT, OPAQUE, OPAQUE_ALT, OVERLAY, PASSES, NONE };

TEST(MdlMtlPixelShader, ChoiceByCapabilitiesSortOrderVariantAndSwitch) {
    MdlRig rig;
    HGrTexture tex[4] = {MdlTexGetBuiltin(MDL_TEX_RED), MdlTexGetBuiltin(MDL_TEX_GREEN),
                         MdlTexGetBuiltin(MDL_TEX_GREY_160), MdlTexGetBuiltin(MDL_TEX_GREY_200)};
    // This word has bit 0x8000 but not 0x200. In the rows below, 0x8200 with two layers gives the
    // program material, this word gives a compiled image, and 0 or 0x200 alone gives explicit
    // passes. Three layers reach an image only with operation 14 on the third layer and the
    // alternative switch on; otherwise they become passes. One layer gives no material.
    const uint32_t gles = 0x07B3C1F1;  // the GL ES back end: pixel programs, no program materials
    const struct {
        uint32_t caps, alt, n, sort, op2, variant;
        Expect   expect;
    } cases[] = {
        {gles, 0, 2, 0, 0, 0, GLOW},          {gles, 1, 2, 0, 0, 0, GLOW_ALT},
        {gles, 0, 2, 2, 0, 0, OPAQUE},        {gles, 1, 2, 2, 0, 0, OPAQUE_ALT},
        {gles, 0, 2, 2, 0, 1, GLOW},          // the translucent variant is never opaque
        {gles, 1, 3, 0, 14, 0, OVERLAY},      {gles, 0, 3, 0, 14, 0, PASSES},
        {gles, 1, 3, 0, 13, 0, PASSES},       {0x8200, 0, 2, 2, 0, 0, PROGRAM},
        {0x8200, 0, 3, 0, 0, 0, PASSES},      {0, 0, 2, 0, 0, 0, PASSES},
        {0x200, 1, 2, 0, 0, 0, PASSES},       {0, 0, 1, 0, 0, 0, NONE},
    };
    ContentMdlBuiltins b;
    ContentMdlBuiltinWrite(&b);
    // The whole table runs twice. When the device refuses, the rows that expect passes must yield
    // null instead of a material, which shows that nothing else is substituted for them.
    for (bool accept : {false, true}) {
        rig.AcceptMaterials(accept);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.caps << " alt " << c.alt << " n " << c.n << " sort " << c.sort
                                            << " accept " << accept);
            // Capabilities and the switch are set again for every row, as both are read when the
            // material is created and would otherwise carry over from the row before.
            rig.SetCaps(c.caps);
            ModelSetAltMaterials(c.alt);
            const uint32_t ops[4]   = {0, 3, c.op2, 3};
            const uint32_t flags[4] = {0, 0, 0, 0};
            HGrMaterial    got = MdlMtlCreatePixelShader(c.n, tex, ops, flags, nullptr, nullptr, 0x80, c.sort, 0,
                                                         c.variant);
            HGrMaterial    want = nullptr;
            // No sort order is passed to this call, since an image carries its own sort class in
            // its record. That is why sort 2 needs separate opaque images and cannot reuse the
            // translucent ones with another argument.
            auto fromData = [&](const ContentBytes& bytes) {
                return GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), c.n, tex, 0, nullptr, 0x80);
            };
            switch (c.expect) {
            case PROGRAM: {
                // One pass with two textures: only the first two of tex are used. The expected
                // material flags are the caller's 0x80 with 0x1800000 added, and the caller's sort
                // order is passed through, unlike for the images.
                const HGrMaterialProgram program[1] = {MdlMtlGetGlowProgram()};
                const uint32_t           count[1] = {2}, blend[1] = {0};
                want = GrMaterialCreateProgram(1, program, nullptr, count, tex, flags, nullptr, nullptr, blend,
                                               0x80 | 0x1800000, c.sort);
                break;
            }
            case GLOW: want = fromData(b.glow[0]); break;
            case GLOW_ALT: want = fromData(b.glow[1]); break;
            case OPAQUE: want = fromData(b.glowOpaque[0]); break;
            case OPAQUE_ALT: want = fromData(b.glowOpaque[1]); break;
            case OVERLAY: want = fromData(b.glowOverlay); break;
            case PASSES:
                want = accept ? MdlMtlCreateExplicitPass(c.n, tex, ops, flags, nullptr, nullptr, 0x80, c.sort, 0,
                                                         c.variant)
                              : nullptr;
                break;
            case NONE: break;
            }
            // A null want is a real expectation: it covers the one-layer row, refused passes, and
            // an image the core itself would not accept. In each of these the function under test
            // must return null too.
            if (want) {
                EXPECT_TRUE(MdlSameMaterial(got, want));
            } else {
                EXPECT_EQ(got, nullptr);
            }
            MdlClose(got);
            MdlClose(want);
        }
    }
}

// The explicit passes against the table, built by hand.
TEST(MdlMtlPixelShader, ExplicitPassesFollowTheirTable) {
    MdlRig rig;
    rig.AcceptMaterials(true);
    HGrTexture     t[4]     = {MdlTexGetBuiltin(MDL_TEX_RED), MdlTexGetBuiltin(MDL_TEX_GREEN),
                               MdlTexGetBuiltin(MDL_TEX_GREY_160), MdlTexGetBuiltin(MDL_TEX_GREY_200)};
    const uint32_t ops[4]   = {0, 3, 7, 3};
    const uint32_t flags[4] = {0x1, 0x2, 0x8, 0x10};
    const int32_t  array[4] = {1, 0, -2, 0};
    const int32_t  xf[4]    = {0, 4, 5, 6};
    const uint32_t X = 0x80000;
    // bufferOp and stageCount hold one entry per pass; the other lists hold one per stage, with
    // the passes laid end to end. Stage counts {1, 2, 2} therefore go with five entries in layer,
    // arg, color, alpha and stageFlags. Layer 0 appears in no row. Stages after the first pass
    // have 0x80000 added to their layer's flags, so layer 1 has 0x2 in the first pass and 0x80002
    // later.
    struct Case {
        uint32_t n, sort, variant, effectFlags, alt;
        std::vector<uint32_t> bufferOp, stageCount;
        std::vector<uint32_t> layer, arg, color, alpha, stageFlags;
    } cases[] = {
        {2, 2, 0, 0, 0, {0}, {1}, {1}, {0x603}, {14}, {14}, {0x2}},
        {3, 0, 0, 0, 0, {7, 7}, {1, 2}, {1, 2, 1}, {0xC03, 3, 2}, {13, 0, 16}, {14, 21, 14},
         {0x2, 0x8 | X, 0x2 | X}},
        {3, 2, 0, AMET_EFFECT_TINT, 1, {0, 7}, {1, 2}, {1, 2, 1}, {0xC03, 0x303, 2}, {14, 13, 16}, {14, 21, 14},
         {0x2, 0x8 | X, 0x2 | X}},
        {4, 2, 1, 0, 0, {7, 7, 4}, {1, 2, 2}, {1, 2, 1, 3, 1}, {0xC03, 3, 2, 3, 2}, {13, 0, 16, 0, 16},
         {14, 21, 14, 16, 14}, {0x2, 0x8 | X, 0x2 | X, 0x10 | X, 0x2 | X}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ModelSetAltMaterials(c.alt);
        HGrMaterial got = MdlMtlCreateExplicitPass(c.n, t, ops, flags, array, xf, 0x80, c.sort, c.effectFlags,
                                                   c.variant);
        // Texture, coordinate set and transform index travel with the layer, so a layer used in
        // two passes repeats them: layers {1, 2, 1} give sets {0, -2, 0} and transforms {4, 5, 4}.
        std::vector<HGrTexture> tex;
        std::vector<int32_t>    a, x;
        for (uint32_t l : c.layer) {
            tex.push_back(t[l]);
            a.push_back(array[l]);
            x.push_back(xf[l]);
        }
        HGrMaterial want = GrMaterialCreatePasses(uint32_t(c.bufferOp.size()), c.bufferOp.data(),
                                                  c.stageCount.data(), uint32_t(tex.size()), tex.data(),
                                                  c.arg.data(), c.color.data(), c.alpha.data(),
                                                  c.stageFlags.data(), a.data(), x.data(), 0x80, c.sort);
        EXPECT_TRUE(MdlSameMaterial(got, want));
        MdlClose(got);
        MdlClose(want);
    }
    EXPECT_EQ(MdlMtlCreateExplicitPass(1, t, ops, flags, array, xf, 0x80, 0, 0, 0), nullptr);
    // Coordinate sets with a gap where layer 0 was left out: no material,
    // where the core would stop the program.
    const int32_t gap[4] = {0, 1, -2, 1};
    // Here layers 1, 2 and 1 pick sets 1, -2 and 1, so set 1 is used without set 0.
    EXPECT_EQ(MdlMtlCreateExplicitPass(3, t, ops, flags, gap, xf, 0x80, 0, 0, 0), nullptr);
    // A device that refuses the material leaves nothing behind.
    rig.AcceptMaterials(false);
    EXPECT_EQ(MdlMtlCreateExplicitPass(2, t, ops, flags, array, xf, 0x80, 0, 0, 0), nullptr);
}

TEST(MdlMtlLayers, TheAlternativeSwitchTurnsDoubledLayers) {
    MdlRig         rig;
    HGrTexture     t[2]     = {MdlTexGetBuiltin(MDL_TEX_RED), MdlTexGetBuiltin(MDL_TEX_GREEN)};
    const uint32_t ops[2]   = {0, 3};
    const uint32_t flags[2] = {0x22 | 0x40, 0x2 | 0x8};
    // With the switch on, layer 0 trades flag 0x2 for 0x4, going from 0x62 to 0x64, while layer 1
    // stays at 0x0A. The material as a whole also gains 0x2000. The switch is global, and the
    // rig's destructor turns it off again for later tests.
    const uint32_t turned[2] = {0x24 | 0x40, 0x2 | 0x8};
    HGrMaterial    plain = MdlMtlCreateLayers(2, t, ops, flags, nullptr, nullptr, 0x80, 0);
    HGrMaterial    want  = GrMaterialCreate(2, t, ops, flags, nullptr, nullptr, 0x80, 0);
    EXPECT_TRUE(MdlSameMaterial(plain, want));
    ModelSetAltMaterials(1);
    HGrMaterial alt     = MdlMtlCreateLayers(2, t, ops, flags, nullptr, nullptr, 0x80, 0);
    HGrMaterial wantAlt = GrMaterialCreate(2, t, ops, turned, nullptr, nullptr, 0x80 | 0x2000, 0);
    EXPECT_TRUE(MdlSameMaterial(alt, wantAlt));
    for (HGrMaterial m : {plain, want, alt, wantAlt})
        MdlClose(m);
}

TEST(MdlColors, WhiteViewByPartsAndTint) {
    // The colours run from white through green and yellow to red, one channel moving 51 per part:
    // 3 parts leave 255 - 153 = 0x66 in red and blue, 6 give 0x33 of red, and 11 leave 0xCC of
    // green. From 15 parts on the result stays red.
    const uint32_t cases[][2] = {{0, 0xFFFFFFFF}, {3, 0xFF66FF66}, {5, 0xFF00FF00}, {6, 0xFF33FF00},
                                 {10, 0xFFFFFF00}, {11, 0xFFFFCC00}, {15, 0xFFFF0000}, {20, 0xFFFF0000}};
    for (auto [parts, color] : cases)
        EXPECT_EQ(MdlWhiteViewColor(parts), color) << parts;
    // Channels are scaled by 255 and truncated, so 0.5 gives 127, or 0x7F. The alpha of the result
    // is 0xFF even though the tint's fourth value is 0.
    const float tint[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(MdlTintColor(tint), 0xFFFF7F00u);
    // Out-of-range values are not clamped; the low byte is kept. 2.0 gives 510, or 0x1FE, which
    // leaves 0xFE; -1.0 gives -255, which leaves 0x01; 1e30 does not fit an integer and must come
    // out as 0.
    const float wide[4] = {2.0f, -1.0f, 1e30f, 0.0f};
    EXPECT_EQ(MdlTintColor(wide), 0xFFFE0100u);
}

// ---- Mip view against libsquish ---------------------------------------------------------

struct MipCase {
    const char* fourCc;
    int         squishFlags;
    uint32_t    blockBytes, width, height, levels;
};

// Texel colours of one block as libsquish decodes them.
std::vector<uint8_t> Decode(const uint8_t* block, int flags) {
    // A block is 4 x 4 texels of four bytes each, hence 64, in R, G, B, A order.
    std::vector<uint8_t> rgba(64);
    squish::Decompress(rgba.data(), block, flags);
    return rgba;
}

TEST(MdlTexMipView, EachLevelFlatInItsColourWithTheTexelPatternKept) {
    MdlRig     rig;
    TempFolder dir;
    const MipCase cases[] = {
        {"DXT1", squish::kDxt1, 8, 64, 16, 7},  // random blocks: four- and three-colour ones
        {"DXT3", squish::kDxt3, 16, 32, 32, 6},
        {"DXT5", squish::kDxt5, 16, 16, 64, 7},
        {"DXT1", squish::kDxt1, 8, 32, 32, 3},  // fewer levels than the walk
        {"DXT5", squish::kDxt5, 16, 8, 8, 1},
    };
    // RGB565 end points for levels 1, 2 and 3 onwards: red 31 and 30, green 63 and 62 (the latter
    // with some blue), blue 31 and 30. Each pair has its larger value first, because in DXT1 the
    // order of the two selects the block's mode.
    const uint16_t ends[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    uint32_t       seed      = 5;
    for (const MipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourCc << " " << c.width << "x" << c.height << " " << c.levels);
        ContentRng   rng(seed++);
        ContentBytes file;
        ContentWriteDdsImage({c.width, c.height, c.levels, c.fourCc, false}, rng, &file);
        // The seed has already moved on, so the first case draws from seed 5 and writes mip6.dds.
        // Each case gets its own file name.
        const std::string name = std::string("mip") + std::to_string(seed) + ".dds";
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                         std::streamsize(file.size()));
        HGrTexture      tex  = MdlTexLoadMipView(u"", dir.PathW(name).c_str());
        GrTexture2dView view = GrTexture2dGetView(tex);
        ASSERT_TRUE(view.hasBits);
        // The walk ends at the image's last level or where a side would be 0.
        uint32_t walked = 1;
        // For the 64 x 16 image with 7 stored levels this stops at 5: level 4 is 4 x 1, and one
        // more shift would make the height 0.
        while (walked < c.levels && (c.width >> walked) && (c.height >> walked))
            ++walked;
        EXPECT_EQ(view.levels, walked);
        size_t at = 128;  // the stored levels follow the header
        for (uint32_t k = 0; k < walked; ++k) {
            const uint32_t w = std::max(c.width >> k, 1u), h = std::max(c.height >> k, 1u);
            // Sides round up to whole blocks, so an 8 x 2 level still takes two. The offset at
            // runs on from level to level and stays right only if every block of a level is
            // counted.
            const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
            for (uint32_t i = 0; i < blocks; ++i, at += c.blockBytes) {
                const uint8_t* stored = file.data() + at;
                const uint8_t* shown  = view.bits[k] + i * c.blockBytes;
                if (k == 0) {
                    ASSERT_EQ(std::memcmp(stored, shown, c.blockBytes), 0);
                    continue;
                }
                // The reference block: the stored one with the level's end
                // points, in the stored order for DXT1 (its mode kept).
                std::vector<uint8_t> ref(stored, stored + c.blockBytes);
                // DXT3 and DXT5 blocks start with 8 bytes of alpha, so their colour part begins at
                // byte 8; a DXT1 block is colour only.
                const uint32_t       colour = c.blockBytes == 8 ? 0 : 8;
                const uint16_t*      e      = ends[k < 3 ? k - 1 : 2];
                // A DXT1 block has four colours if its first end point is greater than its second;
                // otherwise it has three, and index 3 is transparent. Writing the new pair in the
                // wrong order would turn transparent texels opaque or the reverse. The 16-byte
                // formats have no such mode and take the larger value first.
                const bool four = c.blockBytes == 16 || LoadLe16(stored) > LoadLe16(stored + 2);
                StoreLe16(&ref[colour], four ? e[0] : e[1]);
                StoreLe16(&ref[colour + 2], four ? e[1] : e[0]);
                ASSERT_EQ(Decode(shown, c.squishFlags), Decode(ref.data(), c.squishFlags)) << k << " " << i;
                // The pattern: texels that were transparent stay so, and only
                // the end points changed.
                std::vector<uint8_t> before = Decode(stored, c.squishFlags), after = Decode(shown, c.squishFlags);
                for (int p = 0; p < 16; ++p)
                    ASSERT_EQ(before[p * 4 + 3], after[p * 4 + 3]);
                ASSERT_EQ(std::memcmp(stored, shown, colour), 0);
                // The four bytes after the end points are the 2-bit texel indices. With the alpha
                // bytes checked just before, this leaves the end points as the only bytes that may
                // differ.
                ASSERT_EQ(std::memcmp(stored + colour + 4, shown + colour + 4, 4), 0);
                // Flat: the level's colour channel dominates every opaque texel.
                const int channel = k == 1 ? 0 : k == 2 ? 1 : 2;
                // The weakest end point, red or blue 30 of 31, decodes to 247, so 200 leaves room
                // for rounding. Transparent texels are skipped, since in three-colour blocks they
                // decode to black.
                for (int p = 0; p < 16; ++p) {
                    if (after[p * 4 + 3]) {
                        ASSERT_GE(after[p * 4 + channel], 200) << k << " " << i << " " << p;
                    }
                }
            }
        }
        MdlClose(tex);
    }
}

TEST(MdlTexMipView, WhiteForWhatCannotBeShown) {
    MdlRig     rig;
    TempFolder dir;
    auto save = [&](const std::string& name, const ContentBytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         std::streamsize(bytes.size()));
        return dir.PathW(name);
    };
    ContentRng   rng(3);
    ContentBytes argb, odd;
    ContentWriteDdsImage({32, 32, 6, nullptr, false}, rng, &argb);
    // A width of 100 is not a power of two, which is what earns this file the dimensions message;
    // the uncompressed image before it has valid sides.
    ContentWriteDdsImage({100, 64, 1, "DXT1", false}, rng, &odd);
    const std::u16string plain = save("argb.dds", argb), wide = save("odd.dds", odd),
                         missing = dir.PathW("missing.dds");
    const struct {
        std::u16string path;
        const char16_t* line;
    } cases[] = {
        {u"", nullptr},
        {plain, nullptr},
        {wide, u"MdlTex: Invalid texture dimensions for '"},
        {missing, u"MdlTex: can't load texture '"},
    };
    // Rows with a null line check only the returned texture, not the log. The handle returned is
    // closed every round although it refers to the shared white texture, which must still be there
    // for the next round.
    for (const auto& c : cases) {
        LogCapture log;
        HGrTexture tex = MdlTexLoadMipView(u"", c.path.c_str());
        EXPECT_EQ(IGrTextureFromHandle(tex), IGrTextureFromHandle(MdlTexGetBuiltin(MDL_TEX_WHITE)));
        if (c.line) {
            EXPECT_TRUE(log.Has((std::u16string(c.line) + c.path + u"'").c_str()));
        }
        MdlClose(tex);
    }
}

TEST(MdlResolvePath, ArchiveModelsTakePathsAsTheyStand) {
    char16_t out[MDL_PATH_CHARS];
    char16_t archived[FILE_ID_MAX_PATH];
    // A model name made from a file id has no folder to resolve against, so the texture path comes
    // back unchanged, backslashes included. For a model on disk an absolute path is also kept,
    // while a relative one replaces the model's file name: Tree.mdl gives way to bark/Bark.dds.
    FileIdToName(0x12345, archived);
    ASSERT_TRUE(MdlResolvePath(archived, u"Tex\\Rock.dds", out));
    EXPECT_EQ(std::u16string(out), u"Tex\\Rock.dds");
    ASSERT_TRUE(MdlResolvePath(u"/art/models/Tree.mdl", u"/abs/Leaf.dds", out));
    EXPECT_EQ(std::u16string(out), u"/abs/Leaf.dds");
    ASSERT_TRUE(MdlResolvePath(u"/art/models/Tree.mdl", u"bark/Bark.dds", out));
    EXPECT_EQ(std::u16string(out), u"/art/models/bark/Bark.dds");
}

}  // namespace
