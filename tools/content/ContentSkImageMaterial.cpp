#include "content/ContentSkImageMaterial.h"

#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// c0 is the model colour: its alpha, the frame's opacity, is the icon's.
const char kNormal[] = "ps_2_0\n"
                       "dcl t0.xy\n"
                       "dcl t1.xy\n"
                       "dcl_2d s0\n"
                       "dcl_2d s1\n"
                       "texld r0, t0, s0\n"
                       "texld r1, t1, s1\n"
                       "lrp r0.rgb, r1.a, r1, r0\n"
                       "mov r0.a, c0.a\n"
                       "mov oC0, r0\n";

const char kDesaturated[] = "ps_2_0\n"
                            "def c9, 1, 0.5, 0, 0\n"
                            "def c10, 0.299, 0.587, 0.114, 0\n"
                            "dcl t0.xy\n"
                            "dcl t1.xy\n"
                            "dcl_2d s0\n"
                            "dcl_2d s1\n"
                            "dcl_2d s2\n"
                            "texld r0, t0, s0\n"
                            "texld r1, t1, s1\n"
                            "texld r2, t0, s2\n"
                            "dp3 r3.x, r0, c10\n"
                            "mul r4.x, r2.a, c9.y\n"
                            "lrp r0.rgb, r4.x, r2, r3.x\n"
                            "lrp r0.rgb, r1.a, r1, r0\n"
                            "mov r0.a, c0.a\n"
                            "mov oC0, r0\n";

// One technique, one pass: the icon (and the fallback) on coordinate set 0,
// the atlas on set 1; clamped, linear. Blended by the model colour's alpha
// and sorted as the frames' other translucent art is (sort class 8), so a
// fading skill image fades its icon and the frames' order decides what lies
// over what.
ContentBytes MaterialFile(const char* pixel, uint32_t textures) {
    std::string text;
    std::string samplers, coordinates;
    for (uint32_t i = 0; i < textures; ++i) {
        text += "sampler " + std::to_string(i) + " 0x66 3 3 2 2\n";
        samplers += (i ? "," : "") + std::to_string(i);
        coordinates += (i ? "," : "") + std::string(i == 1 ? "1" : "0");
    }
    text += "shader" + ContentTokenText(ContentAssembleBuiltin(pixel)) + " : grModelColor 0x10000\n";
    text += "technique low 0x200 0x101\n"
            "pass rs=0x8180000,0,5,6,1 samplers=" + samplers + " ps=0 tex=" + coordinates + "\n";
    ContentMaterial m;
    m.record       = ContentMatProgramRecord(textures, 8);
    m.record.flags = 0x82;  // translucent
    return ContentMaterialWithDx9s(m, text, "skill image");
}

}  // namespace

void ContentSkImageMaterialWrite(ContentSkImageMaterials* out) {
    out->normal      = MaterialFile(kNormal, 2);
    out->desaturated = MaterialFile(kDesaturated, 3);
}

std::string ContentSkImageMaterialSource(const ContentSkImageMaterials& m) {
    std::string out = "// Written by tools/content (ContentSkImageMaterial): the skill image's icon\n"
                      "// materials. A test checks that they are what the writer writes.\n";
    out += ContentCArray("uint8_t", "kSkImageMaterial", m.normal.data(), m.normal.size());
    out += ContentCArray("uint8_t", "kSkImageDesaturatedMaterial", m.desaturated.data(), m.desaturated.size());
    return out;
}
