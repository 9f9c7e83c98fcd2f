/*
 * Builds the built-in glow shaders and the impostor material as bytes, and prints those bytes as
 * C++ arrays. ContentMdlBuiltinWrite assembles shader text into tokens; MaterialFile then spells
 * the tokens out in hexadecimal inside a Dx9s text and wraps that in a material file, while
 * glowProgram stays as bare tokens. The impostor has a layer in place of a shader and goes through
 * ContentMaterialFile. ContentMdlBuiltinSource only reads the filled struct, so
 * ContentMdlBuiltinWrite has to run first.
 */
#include "content/ContentMdlBuiltin.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// colour k T0 V + T1 m; the alpha line is the variant's.
std::string GlowText(bool alternative, const char* alpha) {
    // The alpha text is pasted between two colour instructions, so it must start with "+" to pair
    // with the mul before it and end in a newline. With t0.a = 0.75, t0_bx2.a is 0.5 and r1 scales
    // t1 by half; with t0.a = 0.25 it is -0.5, which _sat cuts to 0, and t1 adds nothing.
    return std::string("ps_1_1\n"
                       "def c1, 0, 0, 0, 1\n"
                       "tex t0\n"
                       "tex t1\n"
                       "mov_sat r1, t0_bx2.a\n") +
           (alternative ? "mul_x2 r0.rgb, t0, v0\n" : "mul r0.rgb, t0, v0\n") + alpha +
           "mad r0.rgb, t1, r1, r0\n"
           "+mul r0.a, r0.a, c0.a\n";
}

ContentBytes MaterialFile(const std::vector<uint32_t>& tokens, uint32_t textures, bool opaque) {
    ContentMaterial m;
    m.record.texArrayRange     = 1;
    m.record.textureCount      = uint8_t(textures);
    m.record.texTransformRange = 0;
    m.record.sortClass         = opaque ? 1 : 8;
    m.record.flags             = 2;
    m.record.textureTypes      = 0;
    // Any count but 3 is written as two textures, here and in the pass line's tex list, so callers
    // pass 2 or 3.
    const uint32_t levels      = textures == 3 ? 7 : 3;
    m.record.levels[0] = m.record.levels[1] = 0;
    m.record.levels[2] = m.record.levels[3] = levels;
    std::string samplers;
    // The call also fills samplers, which the pass line below needs.
    std::string text = ContentDx9sSamplers(textures, &samplers) + "shader";
    // The longest word, " 0xFFFFFFFF", takes 11 characters and the closing zero, so 16 are enough.
    char        word[16];
    for (uint32_t t : tokens) {
        std::snprintf(word, sizeof(word), " 0x%X", t);
        text += word;
    }
    text += " : grModelColor 0x10000\n";
    text += "technique high 0x101 0x101\n";
    text += "pass samplers=" + samplers + (textures == 3 ? " ps=0 tex=0,0,0\n" : " ps=0 tex=0,0\n");
    return ContentMaterialWithDx9s(m, text, "built-in");
}

// The impostor material: one layer drawing texture 0 (the region of a
// sheet) through texture transform 0, blended by its alpha and the quad's.
ContentBytes ImpostorFile() {
    ContentMaterial m;
    m.record.texArrayRange     = 1;
    m.record.textureCount      = 1;
    m.record.texTransformRange = 1;
    m.record.sortClass         = 8;
    m.record.flags             = 0;
    m.hasLayers                = true;
    ContentMatLayer layer;
    layer.op        = 6;      // blended (texture operation 7)
    layer.texArray  = 0;
    layer.transform = 0;
    layer.flags     = 0x400;  // the layer has a texture transform
    layer.texture   = 0;
    m.layers        = {layer};
    ContentBytes out;
    ContentMaterialFile(m, &out);
    return out;
}

}  // namespace

void ContentMdlBuiltinWrite(ContentMdlBuiltins* out) {
    out->glowProgram = ContentAssembleBuiltin("ps_1_1\n"
                                "tex t0\n"
                                "tex t1\n"
                                "mov_sat r1, t1_bx2.a\n"
                                "mul r0.rgb, t1, v0\n"
                                "+mov_x2_sat r0.a, t1.a\n"
                                "mad r0.rgb, t0, r1, r0\n"
                                "+mul r0.a, r0.a, c0.a\n");
    // alt is both the array index and, as a bool, GlowText's choice of mul_x2, so [0] holds the
    // normal variant and [1] the alternative one.
    for (int alt = 0; alt < 2; ++alt) {
        out->glow[alt]       = MaterialFile(ContentAssembleBuiltin(GlowText(alt, "+mov_x2_sat r0.a, t0.a\n")), 2, false);
        out->glowOpaque[alt] = MaterialFile(ContentAssembleBuiltin(GlowText(alt, "+mov r0.a, c1.a\n")), 2, true);
    }
    // The last instruction has no alpha half, so the alpha stays as the pair before it left it
    // while the colour is multiplied by t2 and doubled.
    out->glowOverlay = MaterialFile(ContentAssembleBuiltin("ps_1_1\n"
                                             "tex t0\n"
                                             "tex t1\n"
                                             "tex t2\n"
                                             "mov_sat r1, t0_bx2.a\n"
                                             "mul_x2 r0.rgb, t0, v0\n"
                                             "+mov_x2_sat r0.a, t0.a\n"
                                             "mad r0.rgb, t1, r1, r0\n"
                                             "+mul r0.a, r0.a, c0.a\n"
                                             "mul_x2 r0.rgb, t2, r0\n"),
                                    3, false);
    out->impostor = ImpostorFile();
}

std::string ContentMdlBuiltinSource(const ContentMdlBuiltins& b) {
    std::string out =
        "// Written by tools/content (ContentMdlBuiltin): the built-in glow program and\n"
        "// material files and the impostor material. A test checks that they are what\n"
        "// the writer writes.\n";
    std::vector<uint8_t> program;
    // Each token goes out low byte first, whatever the host's byte order: 0xFFFF0101, the ps_1_1
    // version token, becomes 01 01 FF FF.
    for (uint32_t t : b.glowProgram)
        for (int i = 0; i < 4; ++i)
            program.push_back(uint8_t(t >> (8 * i)));
    out += ContentCArray("uint8_t", "kMdlGlowProgram", program.data(), program.size());
    out += ContentCArray("uint8_t", "kMdlGlow", b.glow[0].data(), b.glow[0].size());
    out += ContentCArray("uint8_t", "kMdlGlowAlt", b.glow[1].data(), b.glow[1].size());
    out += ContentCArray("uint8_t", "kMdlGlowOpaque", b.glowOpaque[0].data(), b.glowOpaque[0].size());
    out += ContentCArray("uint8_t", "kMdlGlowOpaqueAlt", b.glowOpaque[1].data(), b.glowOpaque[1].size());
    out += ContentCArray("uint8_t", "kMdlGlowOverlayAlt", b.glowOverlay.data(), b.glowOverlay.size());
    out += ContentCArray("uint8_t", "kMdlImpostor", b.impostor.data(), b.impostor.size());
    return out;
}
