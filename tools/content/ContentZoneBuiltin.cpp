/*
 * Writes the ground-cover pixel programs as shader assembly, assembles them to tokens and wraps
 * them in material files. ContentZoneBuiltinWrite fills a ContentZoneBuiltins from the text
 * builders, and ContentZoneBuiltinSource turns a filled one into C arrays, so the write has to
 * come first. The registers used in the assembly and the constant lists appended to the material
 * text describe the same layout and must change together.
 */
#include "content/ContentZoneBuiltin.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// Stage 0 (the light block) reads coordinate set 2, the instance's base,
// through texture transform 0; stage 1 (the atlas) reads set 0 as it is.
constexpr uint32_t LIGHT_COORDS = 0x8002;

// The low digit of each number is the register the assembly reads: lightDiffusePlusAmbient has
// 0x10002 and is c2 in the programs. The leading space matters, since the list is appended
// straight after the last token word.
const char kConstants[] =
    " : grConstColor 0x10000 lightAmbient 0x10001 lightDiffusePlusAmbient 0x10002 znAfs 0x10003";
const char kSeriesNames[] = " znConst1 0x10004 znConst2 0x10005 znConst3 0x10006";
// c5 and the end of c4 are the cosine series in x squared, highest power first: about -1/10!,
// 1/8!, -1/6!, 1/4!, then -0.5 and 1.
const char kSeriesDefs[]  = "def c4, 6.2831855, -3.1415927, 1.0, -0.5\n"
                            "def c5, -2.5239851e-7, 2.4760900e-5, -0.0013888397, 0.041666642\n"
                            "def c6, 0.15915494, 0.25, 0.001, 0.0\n";

// The "+" pairs the alpha multiply with the colour instruction just before it, so nothing may come
// between them. The last lrp writes only rgb and leaves that alpha alone.
std::string LightText(bool fullLight) {
    return std::string("ps_1_1\n"
                       "tex t0\n"
                       "tex t1\n") +
           (fullLight ? "mov r0.rgb, t1\n" : "mul r0.rgb, t1, c2\n") +
           "+mul r0.a, t1.a, c0.a\n"
           "lrp r0.rgb, t0.a, t0, r0\n";
}

// With u + v = 0.25, c3.x = 1 and c3.w = 0 the phase is pi/2: scaled and shifted it is 0.5, x
// becomes 0, and the series gives 1, the sine of pi/2. namedSeries drops the def lines, because a
// def in the program would override constants set from outside.
std::string WindText(bool fullLight, bool namedSeries) {
    return std::string("ps_2_0\n") + (namedSeries ? "" : kSeriesDefs) +
           "dcl t0.xy\n"
           "dcl t1.xy\n"
           "dcl_2d s0\n"
           "dcl_2d s1\n"
           "texld r0, t0, s0\n"
           "texld r1, t1, s1\n"
           "add r2.x, t0.x, t0.y\n"
           "mul r2.x, r2.x, c3.x\n"
           "mad r2.x, r2.x, c4.x, c3.w\n"
           // a / 2pi + 1/4, its fraction: x = 2pi frac - pi, and sin a = cos x.
           "mad r2.x, r2.x, c6.x, c6.y\n"
           "frc r2.x, r2.x\n"
           "mad r2.x, r2.x, c4.x, c4.y\n"
           "mul r2.y, r2.x, r2.x\n"
           "mad r2.z, c5.x, r2.y, c5.y\n"
           "mad r2.z, r2.z, r2.y, c5.z\n"
           "mad r2.z, r2.z, r2.y, c5.w\n"
           "mad r2.z, r2.z, r2.y, c4.w\n"
           "mad r2.z, r2.z, r2.y, c4.z\n"
           "mad r2.z, r2.z, c3.y, c4.z\n"
           "mul r1.rgb, r1, r2.z\n" +
           (fullLight ? "" : "mul r1.rgb, r1, c2\n") +
           "lrp r1.rgb, r0.a, r0, r1\n"
           "mul r1.a, r1.a, c0.a\n"
           "mov oC0, r1\n";
}

// One material file of two textures, the light block and the atlas, with
// one technique of one pass.
ContentBytes MaterialFile(const std::string& shader, const std::string& constants) {
    const std::vector<uint32_t> tokens = ContentAssembleBuiltin(shader);
    ContentMaterial             m;
    m.record.texArrayRange     = 3;
    m.record.textureCount      = 2;
    m.record.texTransformRange = 1;
    m.record.sortClass         = 1;
    m.record.flags             = 2;
    m.record.levels[0] = m.record.levels[1] = 0;
    m.record.levels[2] = m.record.levels[3] = 3;
    std::string text = "sampler 0\nsampler 1\nshader";
    char        word[16];
    for (uint32_t t : tokens) {
        std::snprintf(word, sizeof(word), " 0x%X", t);
        text += word;
    }
    text += constants + "\n";
    // The first token is the version, 0xFFFF0200 for ps_2_0 and 0xFFFF0101 for ps_1_1, so the
    // technique's version follows the program.
    text += tokens[0] >> 8 == 0xFFFF02 ? "technique low 0x200 0x101\n" : "technique low 0x101 0x101\n";
    std::snprintf(word, sizeof(word), "0x%X", LIGHT_COORDS);
    text += std::string("pass samplers=0,1 ps=0 tex=") + word + ",0 xform=0,-1\n";
    return ContentMaterialWithDx9s(m, text, "built-in cluster");
}

}  // namespace

void ContentZoneBuiltinWrite(ContentZoneBuiltins* out) {
    out->lightProgram = ContentAssembleBuiltin(LightText(false));
    out->windProgram  = ContentAssembleBuiltin(WindText(false, false));
    // Variant 1 converts to fullLight = true. Only the wind material names the series constants,
    // matching its program without defs.
    for (int variant = 0; variant < 2; ++variant) {
        out->light[variant]     = MaterialFile(LightText(variant), kConstants);
        out->windLight[variant] = MaterialFile(WindText(variant, true), std::string(kConstants) + kSeriesNames);
    }
}

std::string ContentZoneBuiltinSource(const ContentZoneBuiltins& b) {
    std::string out =
        "// Written by tools/content (ContentZoneBuiltin): the ground-cover clusters'\n"
        "// built-in pixel programs and material files. A test checks that they are\n"
        "// what the writer writes.\n";
    // Tokens are split low byte first whatever the host's byte order: 0xFFFF0200 becomes 00 02 FF
    // FF.
    auto program = [&](const char* name, const std::vector<uint32_t>& tokens) {
        std::vector<uint8_t> bytes;
        for (uint32_t t : tokens)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(t >> (8 * i)));
        out += ContentCArray("uint8_t", name, bytes.data(), bytes.size());
    };
    program("kZoneLightProgram", b.lightProgram);
    program("kZoneWindProgram", b.windProgram);
    const struct {
        const char*         name;
        const ContentBytes& bytes;
    } files[] = {
        {"kZoneLight", b.light[0]},
        {"kZoneLightAlt", b.light[1]},
        {"kZoneWindLight", b.windLight[0]},
        {"kZoneWindLightAlt", b.windLight[1]},
    };
    for (const auto& f : files)
        out += ContentCArray("uint8_t", f.name, f.bytes.data(), f.bytes.size());
    return out;
}
