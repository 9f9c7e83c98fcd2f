/*
 * Generates the built-in post-processing materials. Small functions return pixel programs as
 * assembly text, a PassSource pairs such a program with its constant bindings and draw options,
 * and MaterialFile assembles it with a vertex program, writes the material text around both and
 * has that packed into bytes. ContentPostProcWrite runs a table of passes through this, and
 * ContentPostProcSource prints the results as C++ arrays. The table, kNames and
 * ContentPostProcPass are tied together by position alone, so a pass added or moved in one has to
 * change in all three.
 */
#include "content/ContentPostProc.h"

#include <cstdio>
#include <cstdlib>

#include "content/ContentDx9s.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"

namespace {

// Quad or grid positions (0..1, y down) to the viewport; the position is the
// texture coordinate.
const char* const kQuadVertex = "vs_2_0\n"
                                "def c0, 2, -2, 0, 1\n"
                                "def c1, -1, 1, 0, 0\n"
                                "dcl_position v0\n"
                                "mad oPos.xy, v0, c0, c1\n"
                                "mov oPos.zw, c0\n"
                                "mov oT0.xy, v0\n";

// The grid's u moves by amplitude x sin(v x frequency + phase): c2 DistortAFT.
const char* const kGridVertex = "vs_2_0\n"
                                "def c0, 2, -2, 0, 1\n"
                                "def c1, -1, 1, 0, 0\n"
                                "def c3, -1.5500992e-6, -2.1701389e-5, 0.0026041667, 0.00026041668\n"
                                "def c4, -0.020833334, -0.125, 1, 0.5\n"
                                "dcl_position v0\n"
                                "mad oPos.xy, v0, c0, c1\n"
                                "mov oPos.zw, c0\n"
                                "mad r0.x, v0.y, c2.y, c2.z\n"
                                "sincos r1.y, r0.x, c3, c4\n"
                                "mad oT0.x, r1.y, c2.x, v0.x\n"
                                "mov oT0.y, v0.y\n";

// Ties a named value to the register the pixel program reads it from. The assembly knows only
// register numbers, so a wrong number here still assembles and quietly feeds the program another
// value.
struct Const {
    const char* name;
    uint32_t    reg;
};

// The defaults describe a one-texture quad with linear filtering and no render state of its own,
// so a table entry spells out only what differs. Entries are filled by position, which makes the
// field order part of the table's format.
struct PassSource {
    std::string        pixel;
    std::vector<Const> pixelConsts;
    uint32_t           textures = 1;
    bool               grid     = false;
    bool               point    = false;  // depth is not filtered
    const char*        rs       = nullptr;
};

ContentBytes MaterialFile(const PassSource& p) {
    std::string text;
    // Clamped, linear (or point) filtered, one level.
    const char* filter = p.point ? " 0x66 3 3 1 1\n" : " 0x66 3 3 2 2\n";
    for (uint32_t i = 0; i < p.textures; ++i)
        text += "sampler " + std::to_string(i) + filter;
    // The pixel program has to be written before the vertex program: the pass line below refers to
    // them by position, as ps=0 and vs=1.
    text += "shader" + ContentTokenText(ContentAssembleBuiltin(p.pixel));
    if (!p.pixelConsts.empty()) {
        text += " :";
        // The register sits in the low bits under a fixed 0x10000, so c1 is written as 65537. The
        // grid's DistortAFT binding below has the same form: 65538 is c2.
        for (const Const& c : p.pixelConsts)
            text += " " + std::string(c.name) + " " + std::to_string(0x10000 | c.reg);
    }
    text += "\nshader" + ContentTokenText(ContentAssembleBuiltin(p.grid ? kGridVertex : kQuadVertex));
    text += p.grid ? " : DistortAFT 65538\n" : "\n";
    text += "technique high 0x200 0x200\npass";
    if (p.rs)
        text += std::string(" rs=") + p.rs;
    text += p.textures == 2 ? " samplers=0,1" : " samplers=0";
    text += " ps=0 vs=1\n";
    ContentMaterial m;
    m.record.texArrayRange     = 1;
    m.record.textureCount      = uint8_t(p.textures);
    m.record.texTransformRange = 0;
    m.record.sortClass         = 0;
    m.record.flags             = 0;
    m.record.textureTypes      = 0;
    for (uint32_t& level : m.record.levels)
        level = 0;
    return ContentMaterialWithDx9s(m, text, "post-processing");
}

// ---- Bloom combines: c0 BloomAmount, c1 BloomDimsInv, c2 ScreenDimsInv,
// c3 PostProcSaturation, c4 PostProcTintColor, c5 PostProcTintColorComp.

std::string Combine(bool smoothAdd, bool saturation, bool tint) {
    // Scene (s0) and bloom (s1) can differ in size, so each gets its own half-texel offset and its
    // own coordinate. The running colour stays in r2, and the optional steps are appended in a
    // fixed order: bloom, saturation, tint. The amount is unmapped first, so a stored 0.008 gives
    // 0 and 0.5 gives about 0.502.
    std::string s = "ps_2_0\n"
                    "def c20, 0.5, 1.0204082, -0.0081632653, 1\n"  // half, the amounts' unmapping
                    "def c21, 0.299, 0.587, 0.114, 0\n"
                    "dcl t0.xy\n"
                    "dcl_2d s0\n"
                    "dcl_2d s1\n"
                    "mad r0.xy, c2, c20.x, t0\n"
                    "mad r1.xy, c1, c20.x, t0\n"
                    "texld r2, r0, s0\n"
                    "texld r3, r1, s1\n"
                    "mad r4.x, c0.x, c20.y, c20.z\n";
    // Scales the bloom by the room left below white, so it has to run before the bloom is added. A
    // scene value of 0.75 with bloom 0.4 leaves 0.4 x 0.25 = 0.1 to add.
    if (smoothAdd)
        s += "add r5.rgb, c20.w, -r2\n"
             "mul r3.rgb, r3, r5\n";
    s += "mad r2.rgb, r3, r4.x, r2\n";
    // The grey is the luma of r2 after the bloom went in, so the bloom is desaturated too. The
    // factor 0 leaves pure grey and 1 leaves the colour unchanged.
    if (saturation)
        s += "mad r6.x, c3.x, c20.y, c20.z\n"
             "dp3 r7.x, r2, c21\n"
             "lrp r2.rgb, r6.x, r2, r7.x\n";
    // The alpha of c5 is the strength and its rgb what is taken away: 0.2 at alpha 0.5 multiplies
    // that channel by 0.9.
    if (tint)
        s += "mad r8.rgb, -c5, c5.a, c20.w\n"
             "mul r2.rgb, r2, r8\n";
    s += "mov r2.a, c20.w\n"
         "mov oC0, r2\n";
    return s;
}

// Shared by the plain, smooth-add and distortion passes, whose pixel programs read nothing beyond
// c0 to c2.
const std::vector<Const> kCombineConsts = {{"BloomAmount", 0}, {"BloomDimsInv", 1}, {"ScreenDimsInv", 2}};

// ---- Blurs: c0 BlurParams. Offsets and weights of a nine-tap Gaussian.
std::string Blur(bool vertical) {
    // One call blurs along one axis only; the full blur takes the horizontal and the vertical
    // pass. The other coordinate is copied unchanged for each tap.
    const char* axis = vertical ? "y" : "x";
    const char* other = vertical ? "x" : "y";
    std::string s = "ps_2_0\n"
                    "def c20, 0.5, 0, 0, 1\n"
                    "def c21, 1.3846154, 3.2307692, -1.3846154, -3.2307692\n"
                    "def c22, 0.22702703, 0.31621622, 0.07027027, 0\n"
                    "dcl t0.xy\n"
                    "dcl_2d s0\n"
                    "mad r0.xy, c0, c20.x, t0\n";
    // Ordered so that r1 and r2 mirror each other at 1.38 texels and r3 and r4 at 3.23, which lets
    // each pair be summed before its one weight is applied. Each offset falls between two texels
    // and counts on linear filtering to blend them. The weights give 0.227 + 2 x 0.316 + 2 x 0.070
    // = 1, so only c0.w changes the brightness.
    const char* offsets[] = {"c21.x", "c21.z", "c21.y", "c21.w"};
    for (int i = 0; i < 4; ++i) {
        const std::string r = "r" + std::to_string(i + 1);
        s += "mad " + r + "." + axis + ", c0." + axis + ", " + offsets[i] + ", r0." + axis + "\n";
        s += "mov " + r + "." + other + ", r0." + other + "\n";
    }
    s += "texld r5, r0, s0\n"
         "texld r1, r1, s0\n"
         "texld r2, r2, s0\n"
         "texld r3, r3, s0\n"
         "texld r4, r4, s0\n"
         "add r1, r1, r2\n"
         "add r3, r3, r4\n"
         "mul r5, r5, c22.x\n"
         "mad r5, r1, c22.y, r5\n"
         "mad r5, r3, c22.z, r5\n"
         "mul r5, r5, c0.w\n"
         "mov oC0, r5\n";
    return s;
}

// Four taps at (+-k, +-k) source texels around r0 (c<dims> the texel size), averaged into r5.
std::string FourTaps(const char* dims, const char* k) {
    // A fragment, not a whole program: the caller must already have declared s0, put the centre
    // coordinate in r0 and defined c20.y as 0.25, the factor of the average. It takes c23 and c24
    // and overwrites r1 to r6 but leaves r0 alone. k is a register component given as text, such
    // as c20.z.
    return std::string("def c23, 1, 1, -1, -1\n"
                       "def c24, 1, -1, -1, 1\n"
                       "mul r6.xy, c") + dims + ", " + k + "\n"
           "mad r1.xy, r6, c23, r0\n"
           "mad r2.xy, r6, c23.zwzw, r0\n"
           "mad r3.xy, r6, c24, r0\n"
           "mad r4.xy, r6, c24.zwzw, r0\n"
           "texld r1, r1, s0\n"
           "texld r2, r2, s0\n"
           "texld r3, r3, s0\n"
           "texld r4, r4, s0\n"
           "add r1, r1, r2\n"
           "add r3, r3, r4\n"
           "add r5, r1, r3\n"
           "mul r5, r5, c20.y\n";
}

// c0 ScreenDimsInv.
std::string Copy() {
    return "ps_2_0\n"
           "def c20, 0.5, 0, 0, 1\n"
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "mad r0.xy, c0, c20.x, t0\n"
           "texld r1, r0, s0\n"
           "mov oC0, r1\n";
}

// c0 ScreenDimsInv: a 4 x 4 box around the texel corner under the target texel.
std::string Downsample() {
    return "ps_2_0\n"
           "def c20, 0.5, 0.25, 1, 0\n"
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "mad r0.xy, c0, c20.x, t0\n" +
           FourTaps("0", "c20.z") + "mov oC0, r5\n";
}

// c0 ScreenViewport, c1 ScreenDimsInv: the region (c0.xy to c0.zw, y upward) read in four taps.
std::string HdSample(bool first, bool up) {
    // The region's y runs upward while t0.y runs down, so the top edge is read at 1 - c0.w. With
    // c0 = (0.25, 0, 0.75, 0.5), t0 (0, 0) maps to (0.25, 0.5) and t0 (1, 1) to (0.75, 1), before
    // the half texel. Upsampling spaces the taps half a texel from the centre, downsampling a
    // whole one.
    std::string s = "ps_2_0\n"
                    "def c20, 0.5, 0.25, 1, 0\n"
                    "dcl t0.xy\n"
                    "dcl_2d s0\n"
                    "add r0.xy, c0.zwzw, -c0\n"
                    "mul r0.xy, t0, r0\n"
                    "mov r1.x, c0.x\n"
                    "add r1.y, c20.z, -c0.w\n"
                    "add r0.xy, r0, r1\n"
                    "mad r0.xy, c1, c20.x, r0\n" +
                    FourTaps("1", up ? "c20.x" : "c20.z");
    // Squares the finished average, not the single taps; alpha is squared with it.
    if (first)
        s += "mul r5, r5, r5\n";
    s += "mov oC0, r5\n";
    return s;
}

// c0 ScreenDimsInv: blends towards the diagonal neighbours' mean by the luma contrast.
std::string Fxaa() {
    // The centre is fetched after FourTaps because that fetch overwrites the coordinate in r0. The
    // blend factor is 4 x the squared luma difference, capped at 1: a difference of 0.1 mixes in
    // 4% of the mean, and 0.5 or more replaces the colour entirely. Alpha stays the centre's,
    // since the blend writes rgb only.
    return "ps_2_0\n"
           "def c20, 0.5, 0.25, 1, 4\n"
           "def c21, 0.299, 0.587, 0.114, 0\n"
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "mad r0.xy, c0, c20.x, t0\n" +
           FourTaps("0", "c20.z") +
           "texld r0, r0, s0\n"
           "dp3 r7.x, r0, c21\n"
           "dp3 r7.y, r5, c21\n"
           "add r7.z, r7.x, -r7.y\n"
           "mul r7.z, r7.z, r7.z\n"
           "mul_sat r7.z, r7.z, c20.w\n"
           "lrp r0.rgb, r7.z, r5, r0\n"
           "mov oC0, r0\n";
}

// c0 MotionBlur ((z - 1) / 2, 2 - z, 0, amount), c1 ScreenDimsInv.
std::string MotionBlur() {
    // Scale 2 - z and offset (z - 1) / 2 keep 0.5 in place for any z. At z = 1.1 they are 0.9 and
    // 0.05, so the edges 0 and 1 read from 0.05 and 0.95. The amount goes out as alpha because the
    // pass's blend state uses it as the weight over the target.
    return "ps_2_0\n"
           "def c20, 0.5, 0, 0, 1\n"
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "mad r0.xy, c1, c20.x, t0\n"
           "mad r0.xy, r0, c0.y, c0.x\n"
           "texld r1, r0, s0\n"
           "mov r1.a, c0.w\n"
           "mov oC0, r1\n";
}

// c0 TransferAmount, c1 ScreenDimsInv.
std::string Transfer() {
    // Written on the inverted source so that amount 0 yields 1, which leaves the target unchanged
    // under the multiplying blend, while amount 1 yields the source itself.
    return "ps_2_0\n"
           "def c20, 0.5, 0, 0, 1\n"
           "dcl t0.xy\n"
           "dcl_2d s0\n"
           "mad r0.xy, c1, c20.x, t0\n"
           "texld r1, r0, s0\n"
           "add r1, c20.w, -r1\n"
           "mad r1, -r1, c0, c20.w\n"
           "mov oC0, r1\n";
}

// c0 SsaoParams (radius, angle, strength), c1 ScreenDimsInv, c2..c5 ProjInv0..3,
// c6 ProjScale. View depths come from the inverse projection's last two rows.
std::string Ssao() {
    // Samples the centre and four neighbours at c0.x texels. r0 packs the centre and three
    // neighbours, so one mad serves four depths, while rcp works on a single lane and is repeated.
    // The fourth neighbour then takes the centre's lane in r5, which is why the centre's depth is
    // computed again. Each difference is divided by 0.05 x radius, reduced by the angle and
    // clamped to 0..1: radius 2, difference 0.05 and angle 0.1 give 0.5 - 0.1 = 0.4. The mean of
    // the four times the strength is taken off 1.
    std::string s = "ps_2_0\n"
                    "def c20, 0.5, 0.25, 1, 0.05\n"
                    "def c21, 1, 0, -1, 0\n"
                    "def c22, 0, 1, 0, -1\n"
                    "dcl t0.xy\n"
                    "dcl_2d s0\n"
                    "mad r0.xy, c1, c20.x, t0\n"
                    "mul r9.xy, c1, c0.x\n"
                    "mad r1.xy, r9, c21, r0\n"
                    "mad r2.xy, r9, c21.zwzw, r0\n"
                    "mad r3.xy, r9, c22, r0\n"
                    "mad r4.xy, r9, c22.zwzw, r0\n"
                    "texld r0, r0, s0\n"
                    "texld r1, r1, s0\n"
                    "texld r2, r2, s0\n"
                    "texld r3, r3, s0\n"
                    "texld r4, r4, s0\n"
                    "mov r0.y, r1.x\n"
                    "mov r0.z, r2.x\n"
                    "mov r0.w, r3.x\n";
    // View depth of d: (d x P2.z + P2.w) / (d x P3.z + P3.w), four at a time and the last.
    s += "mad r5, r0, c4.z, c4.w\n"
         "mad r6, r0, c5.z, c5.w\n"
         "rcp r7.x, r6.x\n"
         "rcp r7.y, r6.y\n"
         "rcp r7.z, r6.z\n"
         "rcp r7.w, r6.w\n"
         "mul r5, r5, r7\n"
         "mad r8.x, r4.x, c4.z, c4.w\n"
         "mad r8.y, r4.x, c5.z, c5.w\n"
         "rcp r8.y, r8.y\n"
         "mul r8.x, r8.x, r8.y\n"
         "mov r5.x, r8.x\n";
    // r5 now holds the neighbours' depths; the centre's is again the first lane of the four.
    s += "mad r6.x, r0.x, c4.z, c4.w\n"
         "mad r6.y, r0.x, c5.z, c5.w\n"
         "rcp r6.y, r6.y\n"
         "mul r6.x, r6.x, r6.y\n"
         "add r5, r6.x, -r5\n"
         "mul r9.x, c0.x, c20.w\n"
         "rcp r9.x, r9.x\n"
         "mad_sat r5, r5, r9.x, -c0.y\n"
         "dp4 r5.x, r5, c20.y\n"
         "mul r5.x, r5.x, c0.z\n"
         "add r5, c20.z, -r5.x\n"
         "mov oC0, r5\n";
    return s;
}

// Array names for the generated source, in the order of ContentPostProcPass. The array has a fixed
// size, so a forgotten name would still compile and leave a null pointer at the end.
const char* const kNames[CONTENT_POST_PASSES] = {
    "kPostBloom",       "kPostBloomSmoothAdd", "kPostBloomSaturation", "kPostBloomTint",
    "kPostDistort",     "kPostBlurH",          "kPostBlurV",           "kPostCopy",
    "kPostDownsample",  "kPostHdDownsampleFirst", "kPostHdDownsample", "kPostHdUpsample",
    "kPostFxaa",        "kPostMotionBlur",     "kPostTransfer",        "kPostSsao",
};

}  // namespace

// Takes no input, so its result can be compared with the generated arrays byte for byte.
std::vector<ContentBytes> ContentPostProcWrite() {
    const std::vector<Const> saturation = {{"BloomAmount", 0}, {"BloomDimsInv", 1}, {"ScreenDimsInv", 2},
                                           {"PostProcSaturation", 3}};
    const std::vector<Const> tint       = {{"BloomAmount", 0},          {"BloomDimsInv", 1},
                                           {"ScreenDimsInv", 2},        {"PostProcSaturation", 3},
                                           {"PostProcTintColor", 4},    {"PostProcTintColorComp", 5}};
    const std::vector<Const> screen     = {{"ScreenDimsInv", 0}};
    const std::vector<Const> viewport   = {{"ScreenViewport", 0}, {"ScreenDimsInv", 1}};
    // Blend states: source alpha over the target; the target times the source.
    const char* over     = "0x8180000,0,5,6,1";
    const char* multiply = "0x8180000,0,1,3,1";
    // In the order of ContentPostProcPass. Distortion reuses the plain combine and differs only in
    // drawing the grid, while the tint pass applies saturation as well and so binds its constant
    // too.
    PassSource passes[CONTENT_POST_PASSES] = {
        {Combine(false, false, false), kCombineConsts, 2},
        {Combine(true, false, false), kCombineConsts, 2},
        {Combine(false, true, false), saturation, 2},
        {Combine(false, true, true), tint, 2},
        {Combine(false, false, false), kCombineConsts, 2, true},
        {Blur(false), {{"BlurParams", 0}}},
        {Blur(true), {{"BlurParams", 0}}},
        {Copy(), screen},
        {Downsample(), screen},
        {HdSample(true, false), viewport},
        {HdSample(false, false), viewport},
        {HdSample(false, true), viewport},
        {Fxaa(), screen},
        {MotionBlur(), {{"MotionBlur", 0}, {"ScreenDimsInv", 1}}, 1, false, false, over},
        {Transfer(), {{"TransferAmount", 0}, {"ScreenDimsInv", 1}}, 1, false, false, multiply},
        {Ssao(),
         {{"SsaoParams", 0}, {"ScreenDimsInv", 1}, {"ProjInv0", 2}, {"ProjInv1", 3}, {"ProjInv2", 4},
          {"ProjInv3", 5}, {"ProjScale", 6}},
         1, false, true},
    };
    std::vector<ContentBytes> out;
    for (const PassSource& p : passes)
        out.push_back(MaterialFile(p));
    return out;
}

std::string ContentPostProcSource(const std::vector<ContentBytes>& materials) {
    std::string out =
        "// Written by tools/content (ContentPostProc): the post-processing passes'\n"
        "// material files. A test checks that they are what the writer writes.\n";
    // Expects one material for each pass. With fewer, the tables below would still name all the
    // arrays, and the generated source would refer to some that it does not define.
    for (size_t i = 0; i < materials.size() && i < CONTENT_POST_PASSES; ++i)
        out += ContentCArray("uint8_t", kNames[i], materials[i].data(), materials[i].size());
    out += "const uint8_t* const kPostMaterials[] = {\n";
    for (const char* name : kNames)
        out += std::string("    ") + name + ",\n";
    out += "};\nconst uint32_t kPostMaterialBytes[] = {\n";
    // The sizes are left to sizeof in the generated code, which works because the arrays are
    // defined above in the same text.
    for (const char* name : kNames)
        out += std::string("    sizeof(") + name + "),\n";
    out += "};\n";
    return out;
}
