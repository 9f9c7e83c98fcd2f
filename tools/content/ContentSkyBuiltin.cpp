#include "content/ContentSkyBuiltin.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// One set's outer sky into r<dst>: ramp from sampler a, cloud from a + 1.
std::string OuterSet(uint32_t dst, uint32_t a) {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "texld r%u, t0, s%u\n"
                  "texld r6, r5, s%u\n"
                  "lrp r%u.rgb, r6.a, r6, r%u\n",
                  dst, a, a + 1, dst, dst);
    return text;
}

// The haze over r0.rgb, then the output.
const char kHaze[] = "sub r2.x, c9.x, t0.y\n"
                     "mul r2.x, r2.x, r2.x\n"
                     "mad r2.x, -r2.x, c4.x, c9.x\n"
                     "add_sat r2.x, r2.x, c4.y\n"
                     "lrp r0.rgb, r2.x, c6, r0\n"
                     "mov oC0, r0\n";

const char kHead[] = "ps_2_0\n"
                     "def c9, 1, 0, 0, 0\n"
                     "dcl t0.xy\n";

std::string Samplers(uint32_t n) {
    std::string text;
    char        line[32];
    for (uint32_t s = 0; s < n; ++s) {
        std::snprintf(line, sizeof(line), "dcl_2d s%u\n", s);
        text += line;
    }
    return text;
}

std::string OuterPixel(uint32_t sets) {
    std::string text = kHead + Samplers(2 * sets) + "add r5.xy, t0, c3\n" + OuterSet(0, 0);
    if (sets == 2)
        text += OuterSet(3, 2) +
                "mul r0.rgb, r0, c7.w\n"
                "mad r0.rgb, r3, c8.w, r0\n";
    return text + "mov r0.a, c9.x\n" + kHaze;
}

std::string InnerPixel(uint32_t sets) {
    std::string text = kHead + Samplers(sets) +
                       "add r5.xy, t0, c5\n"
                       "texld r0, r5, s0\n";
    if (sets == 2)
        text += "texld r3, r5, s1\n"
                "mul r0, r0, c7.w\n"
                "mad r0, r3, c8.w, r0\n";
    return text + kHaze;
}

// The dome's position through the x, y and w rows, depth just short of w.
// The fog factor is 1: the dome hazes itself towards the fog colour, and a
// program without one would be covered by the world's fog (the dome stands
// at the far distance, beyond the fog's end).
const char kVertex[] = "vs_2_0\n"
                       "def c9, 0.99998, 1, 0, 0\n"
                       "dcl_position v0\n"
                       "dcl_texcoord v1\n"
                       "dp4 oPos.x, v0, c0\n"
                       "dp4 oPos.y, v0, c1\n"
                       "dp4 r0.w, v0, c2\n"
                       "mul oPos.z, r0.w, c9.x\n"
                       "mov oPos.w, r0.w\n"
                       "mov oFog.x, c9.y\n"
                       "mov oT0, v1\n";

// A material file over the pixel code: one technique, one pass, every
// sampler on coordinate set 0.
ContentBytes MaterialFile(const std::string& pixel, uint32_t textures, bool translucent) {
    const std::vector<uint32_t> tokens = ContentAssembleBuiltin(pixel);
    ContentMaterial             m;
    m.record       = ContentMatProgramRecord(textures, translucent ? 4 : 2);
    m.record.flags = translucent ? 0x81 : 2;
    std::string passSamplers;
    std::string text = ContentDx9sSamplers(textures, &passSamplers);
    text += "shader" + ContentTokenText(tokens);
    text += " : skyCloudScroll1 0x10003 skyHazeScale 0x10004 skyCloudScroll2 0x10005 grHazeColor 0x10006"
            " skyBlendWeights0 0x10007 skyBlendWeights1 0x10008 grWorldViewProj 0x4000A\n"
            "technique low 0x200 0x101\n"
            "pass ";
    // The cloud layer lies over the outer dome and the sun, blended by its
    // alpha: a pass without blend states would cover them with the cloud
    // texture's white.
    if (translucent)
        text += "rs=0x8180000,0,5,6,1 ";
    text += "samplers=" + passSamplers + " ps=0 tex=";
    for (uint32_t i = 0; i < textures; ++i)
        text += i ? ",0" : "0";
    text += "\n";
    return ContentMaterialWithDx9s(m, text, "built-in sky");
}

}  // namespace

const std::vector<std::string>& ContentSkyConstantNames() {
    static const std::vector<std::string> names = {
        "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1", "skyHazeScale",
        "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",  "skyBlendWeights1"};
    return names;
}

void ContentSkyBuiltinWrite(ContentSkyBuiltins* out) {
    for (uint32_t sets = 1; sets <= 2; ++sets) {
        out->outerPixel[sets - 1]    = ContentAssembleBuiltin(OuterPixel(sets));
        out->innerPixel[sets - 1]    = ContentAssembleBuiltin(InnerPixel(sets));
        out->outerMaterial[sets - 1] = MaterialFile(OuterPixel(sets), 2 * sets, false);
        out->innerMaterial[sets - 1] = MaterialFile(InnerPixel(sets), sets, true);
    }
    out->innerVertex = ContentAssembleBuiltin(kVertex);
    out->outerVertex = ContentAssembleBuiltin(kVertex);
}

std::string ContentSkyBuiltinSource(const ContentSkyBuiltins& b) {
    std::string out = "// Written by tools/content (ContentSkyBuiltin): the sky's built-in programs\n"
                      "// and material files. A test checks that they are what the writer writes.\n";
    out += ContentTokenArray("kSkyOuterPixel1", b.outerPixel[0]);
    out += ContentTokenArray("kSkyOuterPixel2", b.outerPixel[1]);
    out += ContentTokenArray("kSkyInnerPixel1", b.innerPixel[0]);
    out += ContentTokenArray("kSkyInnerPixel2", b.innerPixel[1]);
    out += ContentTokenArray("kSkyInnerVertex", b.innerVertex);
    out += ContentTokenArray("kSkyOuterVertex", b.outerVertex);
    out += ContentCArray("uint8_t", "kSkyOuterMaterial1", b.outerMaterial[0].data(), b.outerMaterial[0].size());
    out += ContentCArray("uint8_t", "kSkyOuterMaterial2", b.outerMaterial[1].data(), b.outerMaterial[1].size());
    out += ContentCArray("uint8_t", "kSkyInnerMaterial1", b.innerMaterial[0].data(), b.innerMaterial[0].size());
    out += ContentCArray("uint8_t", "kSkyInnerMaterial2", b.innerMaterial[1].data(), b.innerMaterial[1].size());
    return out;
}
