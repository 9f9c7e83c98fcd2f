/*
 * Holds the water's shader assembly and produces it in two forms: token streams for two separate
 * passes, and one material file with a single pass. The two-pass programs take constants by
 * position, register c<i> being entry i of ContentWaterConstantNames, while the material file
 * names its registers in its own text. The two layouts differ, so a register number from one can't
 * be carried over to the other. ContentWaterBuiltinWrite assembles everything and
 * ContentWaterBuiltinSource prints the result as C arrays.
 */
#include "content/ContentWaterBuiltin.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// View position into r0 (w = 1), fog factor into oD0.a; c25 holds 1, 0.
// The pixel programs blend the fog themselves: the back end's own fog is
// kept off with a fog factor of 1 (a program without one is fogged whole).
const char kVertexHead[] = "vs_2_0\n"
                           "def c25, 1, 0, 0.5, 0\n"
                           "dcl_position v0\n"
                           "mov oFog.x, c25.x\n"
                           "dp4 oPos.x, v0, c0\n"
                           "dp4 oPos.y, v0, c1\n"
                           "dp4 oPos.z, v0, c2\n"
                           "dp4 oPos.w, v0, c3\n"
                           "dp4 r0.x, v0, c4\n"
                           "dp4 r0.y, v0, c5\n"
                           "dp4 r0.z, v0, c6\n"
                           "mov r0.w, c25.x\n"
                           "mul r1.x, r0.z, c7.x\n"
                           "max r1.x, r1.x, c25.y\n"
                           "min r1.x, r1.x, c25.x\n"
                           "sub oD0.w, c25.x, r1.x\n"
                           "mov oD0.xyz, c25.x\n"
                           "dp4 oT0.x, r0, c8\n"
                           "dp4 oT0.y, r0, c9\n";

// Pass 1: reflection projection (rows 10..12, the third as z and w), the
// fresnel coordinate from the world ray and the pattern (rows 13, 14).
const char kVertex1Tail[] = "dp4 oT1.x, r0, c10\n"
                            "dp4 oT1.y, r0, c11\n"
                            "dp4 oT1.z, r0, c12\n"
                            "dp4 oT1.w, r0, c12\n"
                            "dp4 oT3.x, r0, c13\n"
                            "dp4 oT3.y, r0, c14\n"
                            "dp4 r2.x, v0, c15\n"
                            "dp4 r2.y, v0, c16\n"
                            "dp4 r2.z, v0, c17\n"
                            "add r2.xyz, r2, -c18\n"
                            "dp3 r2.w, r2, r2\n"
                            "rsq r2.w, r2.w\n"
                            "mul r2.z, r2.z, r2.w\n"
                            "mul oT2.xy, r2.z, c19.x\n";

// Pass 2: the specular spot's rows 13, 14 on the second set.
const char kVertex2Tail[] = "dp4 oT1.x, r0, c13\n"
                            "dp4 oT1.y, r0, c14\n";

// Bends the projected reflection by the texture in s0, scales it by c21 and the fresnel value,
// lays the pattern over it by the pattern's alpha and mixes in the fog colour. The output alpha is
// 1 - (1 - pattern) x (1 - fresnel) x fog factor: 0.5, 0.2 and 1 give 1 - 0.5 x 0.8 = 0.6. A fog
// factor of 0 gives 1, so fully fogged water hides what lies below. FilePixel searches this text
// for two of its lines, so a change to their wording has to be made there too.
const char kPixel1[] = "ps_2_0\n"
                       "def c25, 1, 0, 0.04, 0\n"
                       "dcl t0.xy\n"
                       "dcl t1\n"
                       "dcl t2.xy\n"
                       "dcl t3.xy\n"
                       "dcl v0\n"
                       "dcl_2d s0\n"
                       "dcl_2d s1\n"
                       "dcl_2d s2\n"
                       "dcl_2d s3\n"
                       "texld r0, t0, s0\n"
                       "rcp r1.w, t1.w\n"
                       "mul r1.xy, t1, r1.w\n"
                       "mad r1.xy, r0, c25.z, r1\n"
                       "texld r1, r1, s1\n"
                       "texld r2, t2, s2\n"
                       "texld r3, t3, s3\n"
                       "mul r3, r3, c20\n"
                       "mul r1.rgb, r1, c21\n"
                       "mul r2.x, r2.a, c21.a\n"
                       "mul r1.rgb, r1, r2.x\n"
                       "lrp r4.rgb, r3.a, r3, r1\n"
                       "sub r5.x, c25.x, r3.a\n"
                       "sub r5.y, c25.x, r2.x\n"
                       "mul r5.z, r5.x, r5.y\n"
                       "lrp r4.rgb, v0.a, r4, c22\n"
                       "mul r5.z, r5.z, v0.a\n"
                       "sub r4.a, c25.x, r5.z\n"
                       "mov oC0, r4\n";

// Uses the same bump scale as pass 1, so the specular spot shifts in step with the reflection. The
// vertex programs set v0's colour to 1 and its alpha to the fog factor, so the last multiplication
// fades just the alpha with distance.
const char kPixel2[] = "ps_2_0\n"
                       "def c25, 1, 0, 0.04, 0\n"
                       "dcl t0.xy\n"
                       "dcl t1.xy\n"
                       "dcl v0\n"
                       "dcl_2d s0\n"
                       "dcl_2d s1\n"
                       "texld r0, t0, s0\n"
                       "mad r1.xy, r0, c25.z, t1\n"
                       "texld r1, r1, s1\n"
                       "mul r1, r1, c24\n"
                       "mul r1, r1, v0\n"
                       "mov oC0, r1\n";

// The material file's vertex program: registers by name (c0 world-view-
// projection, c4 world-view, c8/c12/c16 texture transforms 0..2, c20 world,
// c24 camera, c25 waterFresnel, c26 grHazeParams).
const char kFileVertex[] = "vs_2_0\n"
                           "def c30, 1, 0, 0, 0\n"
                           "dcl_position v0\n"
                           "mov oFog.x, c30.x\n"
                           "dp4 oPos.x, v0, c0\n"
                           "dp4 oPos.y, v0, c1\n"
                           "dp4 oPos.z, v0, c2\n"
                           "dp4 oPos.w, v0, c3\n"
                           "dp4 r0.x, v0, c4\n"
                           "dp4 r0.y, v0, c5\n"
                           "dp4 r0.z, v0, c6\n"
                           "mov r0.w, c30.x\n"
                           // linear fog, or none while the range is unset
                           "mad r1.x, -r0.z, c26.z, c26.w\n"
                           "max r1.x, r1.x, c30.y\n"
                           "min r1.x, r1.x, c30.x\n"
                           "slt r1.y, c30.y, c26.z\n"
                           "sub r1.z, c30.x, r1.y\n"
                           "mad oD0.w, r1.x, r1.y, r1.z\n"
                           "mov oD0.xyz, c30.x\n"
                           "dp4 oT0.x, r0, c8\n"
                           "dp4 oT0.y, r0, c9\n"
                           "dp4 oT1.x, r0, c12\n"
                           "dp4 oT1.y, r0, c13\n"
                           "dp4 oT1.z, r0, c14\n"
                           "dp4 oT1.w, r0, c14\n"
                           "dp4 oT3.x, r0, c16\n"
                           "dp4 oT3.y, r0, c17\n"
                           "dp4 r2.x, v0, c20\n"
                           "dp4 r2.y, v0, c21\n"
                           "dp4 r2.z, v0, c22\n"
                           "add r2.xyz, r2, -c24\n"
                           "dp3 r2.w, r2, r2\n"
                           "rsq r2.w, r2.w\n"
                           "mul r2.z, r2.z, r2.w\n"
                           "mul oT2.xy, r2.z, c25.x\n";

// Pass 1 with the bump scale from a constant of its own (c23) in place of
// the literal, and the pattern offset by the bump too.
std::string FilePixel() {
    std::string text = kPixel1;
    const std::string from = "texld r3, t3, s3\n";
    // Both replacements need the exact line to be present: find would otherwise return npos, and
    // replace throws std::out_of_range on that. r3 first holds the bent coordinate and then the
    // sample taken with it.
    text.replace(text.find(from), from.size(), "mad r3.xy, r0, c23.x, t3\ntexld r3, r3, s3\n");
    const std::string bump = "mad r1.xy, r0, c25.z, r1\n";
    // c25 keeps its def, since the program still reads 1 from c25.x.
    text.replace(text.find(bump), bump.size(), "mad r1.xy, r0, c23.x, r1\n");
    return text;
}

ContentBytes MaterialFile() {
    ContentMaterial m;
    m.record.texArrayRange     = 1;
    m.record.textureCount      = 4;
    // Three transforms serve four textures: the third texture is looked up by the fresnel value
    // that the vertex program computes, so its xform entry below is -1 and the fourth texture
    // takes transform 2.
    m.record.texTransformRange = 3;
    m.record.sortClass         = 4;
    m.record.flags             = 0x81;  // blended by its alpha
    m.record.levels[0] = m.record.levels[1] = 0;
    m.record.levels[2] = m.record.levels[3] = 0xF;
    std::string passSamplers;
    // The sampler names come back through passSamplers, for the pass line at the end.
    std::string text = ContentDx9sSamplers(4, &passSamplers);
    // The order of the two shader lines fixes their numbers: the pixel program is 0 and the vertex
    // program 1, as ps=0 and vs=1 in the pass say. The low half of each word is the register, so
    // 0x10014 is c20 and 0x10017 is c23, the bump scale that FilePixel puts in.
    text += "shader" + ContentTokenText(ContentAssembleBuiltin(FilePixel())) +
            " : waterPattern 0x10014 waterAbsorption 0x10015 grHazeColor 0x10016 waterBumpScale 0x10017\n";
    // Matrices take four registers each, so the transforms start at c8, c12 and c16, even where
    // the program reads two or three rows. The fog factor is c26.w - z x c26.z, held between 0 and
    // 1: with z = 30, c26.z = 0.01 and c26.w = 1 it is 0.7. If c26.z is 0 or less, the slt result
    // selects a factor of 1, no fog.
    text += "shader" + ContentTokenText(ContentAssembleBuiltin(kFileVertex)) +
            " : grWorldViewProj 0x40000 grWorldView 0x40004 grTexTrans0 0x40008 grTexTrans1 0x4000C"
            " grTexTrans2 0x40010 grWorld 0x40014 grCameraPosition 0x10018 waterFresnel 0x10019"
            " grHazeParams 0x1001A\n";
    // Its one technique serves every level: the name's letter says so.
    text += "technique low 0x200 0x200\n"
            "pass samplers=" + passSamplers + " ps=0 vs=1 tex=1,1,1,1 xform=0,1,-1,2 flags=0x800\n";
    return ContentMaterialWithDx9s(m, text, "built-in water");
}

}  // namespace

// The position in this list is the register number in the two-pass programs: grZhot is entry 7 and
// so c7, waterSpecularColor entry 24 and so c24. Inserting or moving a name shifts the registers
// after it and needs the same change in the assembly. The 25 names fill c0 to c24, which is why
// the programs keep their own literals in c25.
const std::vector<std::string>& ContentWaterConstantNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {
        "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldViewT0",
        "grWorldViewT1",     "grWorldViewT2",     "grZhot",            "grTexTrans0T0",     "grTexTrans0T1",
        "grTexTrans1T0",     "grTexTrans1T1",     "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",
        "grWorldT0",         "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
        "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",             "waterSpecularColor"};
    return names;
}

void ContentWaterBuiltinWrite(ContentWaterBuiltins* out) {
    // Index 0 is the reflection pass and index 1 the specular one; the pixel and vertex programs
    // of one index belong together through the coordinates they share.
    out->pixel[0]  = ContentAssembleBuiltin(kPixel1);
    out->pixel[1]  = ContentAssembleBuiltin(kPixel2);
    // The head has to come first: it holds the version and the declarations, and it leaves the
    // view position in r0, which both tails read. Its fog factor is 1 minus z x c7.x, held between
    // 0 and 1, so a product of 0.3 gives 0.7. This tail takes the z of the unit ray from the
    // camera: a ray of (3, 0, -4) has length 5 and gives -0.8, which c19.x then scales into the
    // fresnel coordinate.
    out->vertex[0] = ContentAssembleBuiltin(std::string(kVertexHead) + kVertex1Tail);
    out->vertex[1] = ContentAssembleBuiltin(std::string(kVertexHead) + kVertex2Tail);
    out->material  = MaterialFile();
}

// Depends on nothing but b, so equal programs and material bytes give equal text.
std::string ContentWaterBuiltinSource(const ContentWaterBuiltins& b) {
    std::string out = "// Written by tools/content (ContentWaterBuiltin): the water's built-in programs\n"
                      "// and material file. A test checks that they are what the writer writes.\n";
    out += ContentTokenArray("kWaterPixel1", b.pixel[0]);
    out += ContentTokenArray("kWaterPixel2", b.pixel[1]);
    out += ContentTokenArray("kWaterVertex1", b.vertex[0]);
    out += ContentTokenArray("kWaterVertex2", b.vertex[1]);
    // The material file is a byte string, not a token stream, so it goes out as uint8_t.
    out += ContentCArray("uint8_t", "kWaterMaterial", b.material.data(), b.material.size());
    return out;
}
