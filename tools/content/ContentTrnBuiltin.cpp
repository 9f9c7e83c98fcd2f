/*
 * Composes terrain pixel shaders as assembly text and turns them into two kinds of output: bare
 * token streams, and material files whose text holds the tokens, a technique and a pass. Data runs
 * from a Shader through MaterialFile into a ContentTrnBuiltins, which ContentTrnBuiltinWrite fills
 * and ContentTrnBuiltinSource then prints as C arrays. Texture count, cube bit and coordinate
 * sources are passed apart from the shader text, so they have to change together with the
 * registers the assembly uses.
 */
#include "content/ContentTrnBuiltin.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// Coordinate sources of the generated vertex program: a vertex coordinate
// set by number, or the eye vector reflected about the normal in world space.
constexpr uint32_t TEX_REFLECT_WORLD = 0x2238;

// The halves depend on each other: constants names the registers that the text reads without
// setting them by def.
struct Shader {
    std::string text;       // assembly
    std::string constants;  // " : name word ..." or empty
};

// One opaque material file: a technique "low" with one pass whose stages
// sample the textures in order, each coordinate output from its source word.
ContentBytes MaterialFile(const Shader& shader, uint32_t textures, uint32_t cubeMask,
                          const std::vector<uint32_t>& sources) {
    // The first token is the shader's version and picks the technique line below, so the text has
    // to assemble to at least one token.
    const std::vector<uint32_t> tokens = ContentAssembleBuiltin(shader.text);
    ContentMaterial             m;
    m.record              = ContentMatProgramRecord(textures, 1);
    // Bit n marks texture n as a cube map: the six-texture shine passes 1 << 5, its last texture.
    m.record.textureTypes = uint16_t(cubeMask);
    // One sampler per texture, in texture order: the pass's stages.
    std::string samplers;
    std::string text = ContentDx9sSamplers(textures, &samplers);
    // The longest entry is a separator, 0x, eight hex digits and the terminator, 12 characters in
    // all, here and in the loop over the sources.
    char        word[16];
    text += "shader";
    for (uint32_t t : tokens) {
        std::snprintf(word, sizeof(word), " 0x%X", t);
        text += word;
    }
    text += shader.constants + "\n";
    // A ps_2_0 stream begins with 0xFFFF0200 and a ps_1_1 one with 0xFFFF0101. Dropping the low
    // byte leaves 0xFFFF02 or 0xFFFF01, and the technique's first number follows it.
    text += tokens[0] >> 8 == 0xFFFF02 ? "technique low 0x200 0x101\n" : "technique low 0x101 0x101\n";
    text += "pass samplers=" + samplers + " ps=0 tex=";
    for (size_t i = 0; i < sources.size(); ++i) {
        // Entry i feeds coordinate register t<i>. Commas go between entries, so sources {0, 0}
        // give tex=0x0,0x0.
        std::snprintf(word, sizeof(word), "%s0x%X", i ? "," : "", sources[i]);
        text += word;
    }
    text += "\n";
    return ContentMaterialWithDx9s(m, text, "built-in terrain");
}

// The low half of the word is the register: 0x10000 is c0, and the shine's 0x10001 and 0x10002 are
// c1 and c2.
const char kLight[] = " : lightDiffusePlusAmbient 0x10000";

// Three atlas layers by their alpha, lit, then towards the shade colour.
Shader HighPlain(bool alternative) {
    // lrp a, b, c gives a x b + (1 - a) x c, so a t1.a of 0.25 mixes a quarter of t1 with three
    // quarters of t0. The +mov pairs with the instruction before it, which therefore writes rgb
    // alone. Lighting precedes the last lrp, so the shade colour itself stays unlit; without that
    // step nothing reads c0 and its name is dropped too.
    return {std::string("ps_1_1\n"
                        "def c1, 1, 1, 1, 1\n"
                        "tex t0\n"
                        "tex t1\n"
                        "tex t2\n"
                        "tex t3\n"
                        "lrp r0.rgb, t1.a, t1, t0\n"
                        "+mov r0.a, c1.a\n"
                        "lrp r0.rgb, t2.a, t2, r0\n") +
                (alternative ? "" : "mul r0.rgb, r0, c0\n") + "lrp r0.rgb, t3.a, t3, r0\n",
            alternative ? "" : kLight};
}

Shader LowPlain(bool alternative) {
    // Both choices of first instruction write rgb alone, because the +mov after them is paired
    // with it and writes the alpha.
    return {std::string("ps_1_1\n"
                        "def c1, 1, 1, 1, 1\n"
                        "tex t0\n"
                        "tex t1\n") +
                (alternative ? "mov r0.rgb, t0\n" : "mul r0.rgb, t0, c0\n") +
                "+mov r0.a, c1.a\n"
                "lrp r0.rgb, t1.a, t1, r0\n",
            alternative ? "" : kLight};
}

// The light map alone: over white, or (alternative) as grey light.
Shader LightMap(const char* reg, bool alternative) {
    // ps_1_1 samples texture n into t<n>, so the caller names the register where the light map is
    // bound. A map alpha of 0.25 gives a grey of 0.75 in the alternative, and otherwise a quarter
    // of the map's colour over three quarters of white.
    const std::string t = reg;
    return {"ps_1_1\n"
            "def c1, 1, 1, 1, 1\n"
            "tex " + t + "\n" +
                (alternative ? "mov r0.rgb, 1-" + t + ".a\n" : "lrp r0.rgb, " + t + ".a, " + t + ", c1\n") +
                "+mov r0.a, c1.a\n",
            ""};
}

// Shine: the layers (or the ground) lit, plus the reflected environment
// scaled by the strength and the shine texture, then towards the shade
// colour. layers: 3 atlas layers or 1 ground; withShine: S is bound.
Shader Shine(uint32_t layers, bool withShine) {
    // Sampler numbers follow the texture order: with three layers and S they are L = 3, S = 4, E =
    // 5, and without S the cube moves down to 4. S is read only under withShine, as its number is
    // E's otherwise.
    const uint32_t L = layers, S = layers + 1, E = layers + 1 + (withShine ? 1 : 0);
    // These coordinate numbers have to match ShineSources: t3 and t4 after three layers, t1 and t2
    // after one ground. S has no coordinate of its own and scales the light map's.
    const uint32_t lightCoord = layers == 3 ? 3 : 1, reflectCoord = layers == 3 ? 4 : 2;
    char           line[96];
    // The literal sits in c7 because c0 to c2 are filled from outside in this program.
    std::string    text = "ps_2_0\ndef c7, 1, 1, 1, 1\n";
    for (uint32_t t = 0; t <= lightCoord; ++t) {
        std::snprintf(line, sizeof(line), "dcl t%u.xy\n", t);
        text += line;
    }
    std::snprintf(line, sizeof(line), "dcl t%u.xyz\n", reflectCoord);
    text += line;
    // E is both the count of flat textures and the cube's own sampler number, so the loop stops
    // just before it.
    for (uint32_t s = 0; s < E; ++s) {
        std::snprintf(line, sizeof(line), "dcl_2d s%u\n", s);
        text += line;
    }
    std::snprintf(line, sizeof(line), "dcl_cube s%u\n", E);
    text += line;
    for (uint32_t i = 0; i < layers; ++i) {
        std::snprintf(line, sizeof(line), "texld r%u, t%u, s%u\n", i, i, i);
        text += line;
    }
    // r3 and r4 are fixed for the light map and the environment, whatever the layer count, so that
    // the closing instructions serve both forms.
    std::snprintf(line, sizeof(line), "texld r3, t%u, s%u\ntexld r4, t%u, s%u\n", lightCoord, L, reflectCoord, E);
    text += line;
    if (withShine) {
        std::snprintf(line, sizeof(line), "mul r6.xy, t%u, c2\ntexld r5, r6, s%u\nmul r4.rgb, r4, r5\n", lightCoord, S);
        text += line;
    }
    // A single ground is already complete in r0; three layers still have to be blended by their
    // alphas.
    if (layers == 3)
        text += "lrp r0.rgb, r1.a, r1, r0\n"
                "lrp r0.rgb, r2.a, r2, r0\n";
    // The order matters: the light scales the ground, the mad then adds the reflection unlit, and
    // the last lrp draws both towards the shade colour.
    text += "mul r0.rgb, r0, c0\n"
            "mad r0.rgb, r4, c1, r0\n"
            "lrp r0.rgb, r3.a, r3, r0\n"
            "mov r0.a, c7.a\n"
            "mov oC0, r0\n";
    return {text, std::string(kLight) + " trnShinyStrength 0x10001" + (withShine ? " trnShinyScale 0x10002" : "")};
}

// The added shine pass of program materials: textures S, S, S, E, the shine
// coordinates in t0 and the reflected eye vector in t3; the simple one has E
// alone, its vector in t0. Constants: c0 trnShinyStrength, c1 trnShinyScale,
// c2 trnNScale.
const char kShinePass[] = "ps_2_0\n"
                          "def c4, 2, 0, -3, 0\n"
                          "dcl t0.xy\n"
                          "dcl t3.xyz\n"
                          "dcl_2d s0\n"
                          "dcl_2d s1\n"
                          "dcl_2d s2\n"
                          "dcl_cube s3\n"
                          "mul r0.xy, t0, c1\n"
                          "add r1.xy, r0, r0\n"
                          "add r2.xy, r1, r1\n"
                          "texld r0, r0, s0\n"
                          "texld r1, r1, s1\n"
                          "texld r2, r2, s2\n"
                          // The sum of the three normals, each 2s - 1.
                          "add r0.xy, r0, r1\n"
                          "add r0.xy, r0, r2\n"
                          "mad r0.xy, r0, c4.x, c4.z\n"
                          "mov r1.xyz, t3\n"
                          "mad r1.xy, r0, c2.x, t3\n"
                          "texld r3, r1, s3\n"
                          "mul r3.rgb, r3, c0\n"
                          "mov r3.a, c4.y\n"
                          "mov oC0, r3\n";
// Reads c0 alone of the shine constants. Like the full pass it writes an alpha of 0, where the
// ground programs write 1.
const char kShineSimplePass[] = "ps_2_0\n"
                                "def c4, 0, 0, 0, 0\n"
                                "dcl t0.xyz\n"
                                "dcl_cube s0\n"
                                "texld r0, t0, s0\n"
                                "mul r0.rgb, r0, c0\n"
                                "mov r0.a, c4.x\n"
                                "mov oC0, r0\n";

// One source per coordinate register, in the order Shine declares them. In the low form the ground
// and the light map share set 0; the reflected vector comes last in both.
std::vector<uint32_t> ShineSources(uint32_t layers) {
    std::vector<uint32_t> s;
    if (layers == 3)
        s = {0, 1, 2, 3};
    else
        s = {0, 0};
    s.push_back(TEX_REFLECT_WORLD);
    return s;
}

void Array(std::string* out, const char* name, const uint8_t* bytes, size_t size) {
    out->append(ContentCArray("uint8_t", name, bytes, size));
}

}  // namespace

void ContentTrnBuiltinWrite(ContentTrnBuiltins* out) {
    out->highProgram = ContentAssembleBuiltin(HighPlain(false).text);
    out->lowProgram  = ContentAssembleBuiltin(LowPlain(false).text);
    // This program turns the sum of three samples into 2 x sum - 3: three samples of 0.5 sum to
    // 1.5 and give 0, which leaves the eye vector unbent.
    out->shineProgram       = ContentAssembleBuiltin(kShinePass);
    out->shineSimpleProgram = ContentAssembleBuiltin(kShineSimplePass);
    // alt serves as the array index and, converted to bool, as the alternative flag, so element 1
    // is the set without lighting.
    for (int alt = 0; alt < 2; ++alt) {
        out->high[alt]         = MaterialFile(HighPlain(alt), 4, 0, {0, 1, 2, 3});
        out->low[alt]          = MaterialFile(LowPlain(alt), 2, 0, {0, 0});
        // The light map materials keep the full texture count, so the map stays on the same stage
        // as in the plain ones.
        out->highLightMap[alt] = MaterialFile(LightMap("t3", alt), 4, 0, {0, 1, 2, 3});
        out->lowLightMap[alt]  = MaterialFile(LightMap("t1", alt), 2, 0, {0, 0});
    }
    // The count is layers + L + S + E, and the cube bit is one less than the count: 3 + 1 + 1 + 1
    // = 6 and bit 5. Both drop by one without S.
    out->highShine       = MaterialFile(Shine(3, true), 6, 1u << 5, ShineSources(3));
    out->highShineSimple = MaterialFile(Shine(3, false), 5, 1u << 4, ShineSources(3));
    out->lowShine        = MaterialFile(Shine(1, true), 4, 1u << 3, ShineSources(1));
    out->lowShineSimple  = MaterialFile(Shine(1, false), 3, 1u << 2, ShineSources(1));
}

std::string ContentTrnBuiltinSource(const ContentTrnBuiltins& b) {
    std::string out =
        "// Written by tools/content (ContentTrnBuiltin): the terrain's built-in chunk\n"
        "// programs and material files. A test checks that they are what the writer\n"
        "// writes.\n";
    // Splits tokens low byte first whatever the host's byte order: 0xFFFF0101 becomes 01 01 FF FF.
    auto program = [&](const char* name, const std::vector<uint32_t>& tokens) {
        std::vector<uint8_t> bytes;
        for (uint32_t t : tokens)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(t >> (8 * i)));
        Array(&out, name, bytes.data(), bytes.size());
    };
    program("kTrnHighProgram", b.highProgram);
    program("kTrnLowProgram", b.lowProgram);
    program("kTrnShineProgram", b.shineProgram);
    program("kTrnShineSimpleProgram", b.shineSimpleProgram);
    // The entries refer to b's buffers instead of copying them. Their order is the order of the
    // arrays in the output.
    const struct {
        const char*         name;
        const ContentBytes& bytes;
    } files[] = {
        {"kTrnHigh", b.high[0]},
        {"kTrnHighAlt", b.high[1]},
        {"kTrnLow", b.low[0]},
        {"kTrnLowAlt", b.low[1]},
        {"kTrnHighLightMap", b.highLightMap[0]},
        {"kTrnHighLightMapAlt", b.highLightMap[1]},
        {"kTrnLowLightMap", b.lowLightMap[0]},
        {"kTrnLowLightMapAlt", b.lowLightMap[1]},
        {"kTrnHighShine", b.highShine},
        {"kTrnHighShineSimple", b.highShineSimple},
        {"kTrnLowShine", b.lowShine},
        {"kTrnLowShineSimple", b.lowShineSimple},
    };
    for (const auto& f : files)
        Array(&out, f.name, f.bytes.data(), f.bytes.size());
    return out;
}
