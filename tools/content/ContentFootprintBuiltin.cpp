/*
 * Assembles the two footprint shaders, wraps them in a one-pass material and can print that
 * material as a C array. The vertex program projects the light onto the print's scaled axes and
 * works out the fog factor; the pixel program turns both, with the normal texel, into white or
 * black at some alpha. The writer has to fill the struct before the source printer reads its
 * material.
 */
#include "content/ContentFootprintBuiltin.h"

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// c0 grWorldViewProj, c4 grWorld, c8 grView (row 2 read), c12
// grLightDirDir0, c13 grHazeParams; c20 holds 1, 0, 1 / 3.5, 1 / 7.
const char kVertex[] = "vs_2_0\n"
                       "def c20, 1, 0, 0.2857143, 0.14285715\n"
                       "dcl_position v0\n"
                       "dcl_normal v1\n"
                       "dcl_tangent v2\n"
                       "dcl_binormal v3\n"
                       "dcl_texcoord v4\n"
                       "mov oFog.x, c20.x\n"
                       "dp4 oPos.x, v0, c0\n"
                       "dp4 oPos.y, v0, c1\n"
                       "dp4 oPos.z, v0, c2\n"
                       "dp4 oPos.w, v0, c3\n"
                       "dp4 r0.x, v0, c4\n"
                       "dp4 r0.y, v0, c5\n"
                       "dp4 r0.z, v0, c6\n"
                       "mov r0.w, c20.x\n"
                       "dp4 r1.z, r0, c10\n"
                       // linear fog, or none while the range is unset
                       "mad r1.x, -r1.z, c13.z, c13.w\n"
                       "max r1.x, r1.x, c20.y\n"
                       "min r1.x, r1.x, c20.x\n"
                       "slt r1.y, c20.y, c13.z\n"
                       "sub r1.w, c20.x, r1.y\n"
                       "mad oD0.w, r1.x, r1.y, r1.w\n"
                       "mov oD0.xyz, c20.x\n"
                       "mov oT0.xy, v4\n"
                       "dp3 r2.x, v2, -c12\n"
                       "dp3 r2.y, v3, -c12\n"
                       "mul r2.x, r2.x, c20.z\n"
                       "mul r2.y, r2.y, c20.w\n"
                       "mov oT1.xy, r2\n";

// The sign picks the colour and the size becomes the alpha, so cmp has to run before abs drops the
// sign. A texel with red 1 and green 0.5 unpacks to 1 and 0; with t1 = (-0.5, 0.3) the sum is
// -0.5, which gives black at half the texel's alpha times the fog factor.
const char kPixel[] = "ps_2_0\n"
                      "def c0, 2, -1, 1, 0\n"
                      "dcl t0.xy\n"
                      "dcl t1.xy\n"
                      "dcl v0\n"
                      "dcl_2d s0\n"
                      "texld r0, t0, s0\n"
                      "mad r1.xy, r0, c0.x, c0.y\n"
                      "mul r1.xy, r1, t1\n"
                      "add r1.x, r1.x, r1.y\n"
                      "cmp r2.rgb, r1.x, c0.z, c0.w\n"
                      "abs r1.x, r1.x\n"
                      "min r1.x, r1.x, c0.z\n"
                      "mul r1.x, r1.x, r0.a\n"
                      "mul r2.a, r1.x, v0.a\n"
                      "mov oC0, r2\n";

}  // namespace

void ContentFootprintBuiltinWrite(ContentFootprintBuiltins* out) {
    out->pixel  = ContentAssembleBuiltin(kPixel);
    out->vertex = ContentAssembleBuiltin(kVertex);
    ContentMaterial m;
    m.record = ContentMatProgramRecord(1, 4);
    m.record.flags |= 0x80;  // blended by its alpha
    std::string passSamplers;
    // Also fills passSamplers, which the pass line below needs, so this call comes first.
    std::string text = ContentDx9sSamplers(1, &passSamplers);
    // The pass names shaders by their order in the text: pixel first is ps=0, vertex second is
    // vs=1. Swapping these lines means swapping those numbers.
    text += "shader" + ContentTokenText(out->pixel) + "\n";
    // Each constant carries its register count in the high half and its first register in the low
    // half: 0x30004 is three registers from c4. These must follow the registers kVertex reads.
    text += "shader" + ContentTokenText(out->vertex) +
            " : grWorldViewProj 0x40000 grWorld 0x30004 grView 0x30008 grLightDirDir0 0x1000C"
            " grHazeParams 0x1000D\n";
    // Blended by the program's alpha over the ground, leaving the depth as the
    // ground wrote it (the render states the translucent frame art uses).
    text += "technique high 0x200 0x200\n"
            "pass rs=0x8180000,0,5,6,1 samplers=" + passSamplers + " ps=0 vs=1\n";
    out->material = ContentMaterialWithDx9s(m, text, "built-in footprint");
}

// Prints only the material, since its text already holds both programs. A change to either shader
// or to the technique changes these bytes, so the generated source must be written again.
std::string ContentFootprintBuiltinSource(const ContentFootprintBuiltins& b) {
    std::string out = "// Written by tools/content (ContentFootprintBuiltin): the lit footprints'\n"
                      "// material file with its programs. A test checks that it is what the writer writes.\n";
    out += ContentCArray("uint8_t", "kFootprintMaterial", b.material.data(), b.material.size());
    return out;
}
