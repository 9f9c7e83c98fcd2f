// Draw batches of the GL ES back end, one rule at a time on llvmpipe: depth,
// write, test and polygon offset read back from GL for each rule; matrices
// beside glm; the eight-hour time; perturbation entries from model data;
// uniform arrays on either side of the per-program cache, and cut short by
// the linker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "support/GlRig.h"
#include "support/GrGlm.h"

namespace {

struct DepthCase {
    const char* name;
    uint32_t    materialFlags, passFlags, itemFlags, pass;
    GLenum      func;
    bool        write, test;
    float       offset;
};

// Run in order on one context, so that every change goes through the cache.
const DepthCase kDepthCases[] = {
    {"first pass", 0, 0, 0, 0, GL_LEQUAL, true, true, 0},
    // A later pass drawn over the depth its first pass wrote.
    {"second pass", 0, 0x10, 0, 1, GL_LEQUAL, true, true, 0},
    {"second pass biased", DDI_MATERIAL_DEPTH_BIAS, 0x10, 0, 1, GL_LEQUAL, true, true, -1},
    {"third pass biased", DDI_MATERIAL_DEPTH_BIAS, 0x10, 0, 2, GL_LEQUAL, true, true, -2},
    {"first pass biased", DDI_MATERIAL_DEPTH_BIAS, 0, 0, 0, GL_LEQUAL, true, true, 0},
    {"item equal depth", 0, 0, DDI_ITEM_DEPTH_EQUAL, 0, GL_LEQUAL, true, true, 0},
    {"blend flag 0x800000", 0x800000, 0, 0, 0, GL_LEQUAL, false, true, 0},
    {"0x4000000 alone", 0x4000000, 0, 0, 0, GL_LEQUAL, false, true, 0},
    {"0x4000000 with 0x400000", 0x4400000, 0, 0, 0, GL_LEQUAL, true, true, 0},
    {"0x4400000 sorted", 0x4400000, 0, DDI_ITEM_SORT_SUM, 0, GL_LEQUAL, false, true, 0},
    {"material no write", DDI_MATERIAL_NO_DEPTH_WRITE, 0, 0, 0, GL_LEQUAL, false, true, 0},
    {"pass no write", 0, 0x40, 0, 0, GL_LEQUAL, false, true, 0},
    {"material no test", DDI_MATERIAL_NO_DEPTH_TEST, 0, 0, 0, GL_LEQUAL, true, false, 0},
    {"pass no test", 0, 0x20, 0, 0, GL_LEQUAL, true, false, 0},
    {"back to the first pass", 0, 0, 0, 0, GL_LEQUAL, true, true, 0},
};

TEST(GlDrawTest, DepthStateRulesReachGl) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    GlContext* c = gl.Context();
    for (bool disabled : {false, true}) {
        c->depthDisabled = disabled;
        for (const DepthCase& k : kDepthCases) {
            SCOPED_TRACE(k.name);
            DdiCmdDrawItem      draw{};
            DdiCmdBatchMaterial material{};
            draw.flags     = k.itemFlags;
            material.flags = k.materialFlags;
            GlDrawItem item;
            item.draw     = &draw;
            item.material = &material;
            IGlDrawSetDepthState(c, k.pass, k.passFlags, item);

            GLint     func = 0;
            GLboolean write = 0;
            GLfloat   units = 0, factor = 0;
            glGetIntegerv(GL_DEPTH_FUNC, &func);
            glGetBooleanv(GL_DEPTH_WRITEMASK, &write);
            glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
            glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
            bool offsetOn = glIsEnabled(GL_POLYGON_OFFSET_FILL);
            EXPECT_EQ(GLenum(func), disabled ? GLenum(GL_ALWAYS) : k.func);
            EXPECT_EQ(bool(write), disabled ? false : k.write);
            EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), disabled ? true : k.test);
            EXPECT_EQ(offsetOn, k.offset != 0);
            if (offsetOn) {
                EXPECT_EQ(units, k.offset);
                // Sloped faces are pulled forward too.
                EXPECT_EQ(factor, k.offset);
            }
        }
    }
}

TEST(GlDrawTest, MatricesAgreeWithGlm) {
    std::mt19937                          random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int round = 0; round < 20; ++round) {
        float a[16], b[16];
        for (int i = 0; i < 16; ++i)
            a[i] = value(random), b[i] = value(random);
        glm::mat4 ga = glm::make_mat4(a), gb = glm::make_mat4(b);
        // Row vectors: a x b applies a first, which glm writes b * a.
        float product[16];
        GrMatrix4Multiply(product, a, b);
        ExpectDeviceForm(product, gb * ga, 1e-5f);
        float inverse[16];
        std::memcpy(inverse, a, sizeof(a));
        GrMatrix4Inverse(inverse);
        if (std::fabs(glm::determinant(ga)) > 1e-3f)
            ExpectDeviceForm(inverse, glm::inverse(ga), 1e-3f);
        float t[16];
        std::memcpy(t, a, sizeof(a));
        GrMatrix4Transpose(t);
        ExpectDeviceForm(t, glm::transpose(ga), 0);
    }

    // A mirror inverts; a determinant of exactly 1e-8 (or less) gives zero.
    float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    glm::mat4 mirrored = glm::inverse(glm::make_mat4(mirror));
    GrMatrix4Inverse(mirror);
    ExpectDeviceForm(mirror, mirrored, 1e-6f);
    for (float d : {1e-8f, -1e-8f, 0.0f}) {
        float tiny[16] = {d, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GrMatrix4Inverse(tiny);
        for (float f : tiny)
            EXPECT_EQ(f, 0.0f) << d;
    }
    float small[16] = {2e-8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GrMatrix4Inverse(small);
    EXPECT_FLOAT_EQ(small[0], 5e7f);
}

TEST(GlDrawTest, TimeRunsInEightHourCycles) {
    const uint64_t second = 10000000, cycle = 8 * 3600 * second;
    EXPECT_EQ(GrBackEndTime(0), 0.0f);
    EXPECT_EQ(GrBackEndTime(cycle), 0.0f);
    EXPECT_EQ(GrBackEndTime(cycle - second), 28799.0f);
    EXPECT_EQ(GrBackEndTime(5 * cycle + 90 * second), 90.0f);
    // A real file time of the present day lands within the cycle.
    float now = GrBackEndTime(133000000000000000ull);
    EXPECT_GE(now, 0.0f);
    EXPECT_LT(now, 28800.0f);
}

// Model texture animation can hand out anything: entries are clamped into
// [-1, 1] (not a number counts as 0) and only stages asking for a
// perturbation take one.
TEST(GlDrawTest, PerturbationEntriesAreClamped) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    GlContext*      c     = gl.Context();
    GrDdiFakeModel& model = gl.fake.models[5];
    const float     nan   = std::numeric_limits<float>::quiet_NaN();
    model.texPerturb      = {{0.5f, -0.25f, 3.0f, -7.0f}, {nan, 1.0f, -1.0f, 0.125f},
                             {0.9f, 0.9f, 0.9f, 0.9f}};
    DdiCmdDrawItem draw{};
    draw.modelId = 5;
    GlDrawItem item;
    item.draw = &draw;
    const uint32_t words[3] = {0x100, 0x101, 0x2};  // the third asks for none
    IGlDrawSetTexPerturb(c, item, 3, words);
    const float want[3][4] = {{0.5f, -0.25f, 1.0f, -1.0f}, {0.0f, 1.0f, -1.0f, 0.125f}, {}};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c->fragmentState.bumpEnvMat[s][k], want[s][k]) << s << "," << k;
    EXPECT_FALSE(c->fragmentStateChanged);  // sent
}

// A linked program of the given vertex source (and a plain fragment), in
// use and selected as the draw's program while it lives.
struct GlDrawTestProgram : IGlProgram {
    GlDrawTestProgram(GlContext* context, const char* vertex) : c(context) {
        const char* fragment =
            "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
        vertexShader   = IGlShaderGlslCompile(GL_VERTEX_SHADER, uint32_t(std::strlen(vertex)), vertex);
        fragmentShader = IGlShaderGlslCompile(GL_FRAGMENT_SHADER, uint32_t(std::strlen(fragment)), fragment);
        if (!vertexShader || !fragmentShader)
            return;
        program = IGlShaderLinkProgram(vertexShader, fragmentShader);
        glUseProgram(program);
        c->drawSelected.program = this;
    }
    GlDrawTestProgram(const GlDrawTestProgram&)            = delete;
    GlDrawTestProgram& operator=(const GlDrawTestProgram&) = delete;
    ~GlDrawTestProgram() {
        c->drawSelected.program = nullptr;
        glDeleteProgram(program);
        glDeleteShader(vertexShader);
        glDeleteShader(fragmentShader);
    }
    GlContext* c;
};

// A uniform array at a location past the cache, or one running past it,
// still reaches the program, each time it changes.
TEST(GlDrawTest, UniformArraysPastTheCacheAreSent) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    GlContext*  c = gl.Context();
    const char* vertex =
        "#version 300 es\nuniform vec4 a[250];\nuniform vec4 grBones[12];\n"
        "void main() {\n    vec4 s = vec4(0.0);\n"
        "    for (int i = 0; i < 250; ++i) s += a[i];\n"
        "    for (int i = 0; i < 12; ++i) s += grBones[i];\n"
        "    gl_Position = s;\n}\n";
    GlDrawTestProgram program(c, vertex);
    ASSERT_NE(program.program, 0u);
    GLint         location = glGetUniformLocation(program.program, "grBones");
    GlUniformSlot slot{location, 12};
    ASSERT_GT(location + 12, 256) << "the array must run past the cache";

    std::vector<float> bones(48);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < bones.size(); ++i)
            bones[i] = float(round * 100 + int(i));
        IGlUniformSetBuiltinArray(c, slot, bones.data());
        for (int r = 0; r < 12; ++r) {
            float got[4];
            glGetUniformfv(program.program, location + r, got);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(got[k], bones[4 * r + k]) << "round " << round << " register " << r;
        }
    }
    // The cache below the end is untouched by the array.
    for (const auto& entry : program.builtinCache)
        for (float f : entry)
            EXPECT_EQ(f, 0.0f);
}

// A built-in array the linker cut short (a world matrix declared as four
// registers and read as three rows, as the water's program does) takes the
// registers the program holds. Its fourth row once went into the cache entry
// of the uniform at the next location, the camera position: a camera at the
// origin, equal to that row, was then never sent.
TEST(GlDrawTest, AnArrayCutShortByTheLinkerLeavesTheNextUniformAlone) {
    GlRig gl;
    ASSERT_TRUE(gl.Start());
    GlContext*  c = gl.Context();
    const char* vertex =
        "#version 300 es\nuniform vec4 grWorld[4];\nuniform vec4 grCameraPosition;\n"
        "uniform vec4 grBones[6];\nin vec4 a_position;\n"
        "void main() {\n"
        "    vec4 s = vec4(0.0);\n"
        "    for (int i = 0; i < 6; ++i) s += grBones[i];\n"
        "    gl_Position = vec4(dot(a_position, grWorld[0]), dot(a_position, grWorld[1]),\n"
        "                       dot(a_position, grWorld[2]), 1.0) - grCameraPosition + s;\n}\n";
    GlDrawTestProgram program(c, vertex);
    ASSERT_NE(program.program, 0u);

    const GLint world = glGetUniformLocation(program.program, "grWorld");
    const GLint camera = glGetUniformLocation(program.program, "grCameraPosition");
    ASSERT_GE(world, 0);
    ASSERT_EQ(camera, world + 3) << "Mesa places the next uniform where the cut row was";
    const GlUniformSlot worldSlot{world, IGlShaderBuiltinRegisters(program.program, DX_CONST_WORLD, 4)};
    const GlUniformSlot cameraSlot{camera, IGlShaderBuiltinRegisters(program.program, DX_CONST_CAMERA_POSITION, 1)};
    EXPECT_EQ(worldSlot.count, 3u);
    EXPECT_EQ(cameraSlot.count, 1u);
    // An array read whole keeps its registers; one the program lacks too.
    EXPECT_EQ(IGlShaderBuiltinRegisters(program.program, DX_CONST_BONES, 6), 6u);
    EXPECT_EQ(IGlShaderBuiltinRegisters(program.program, DX_CONST_VIEW, 4), 4u);

    // Two draws' transforms: a camera above, then one at the origin.
    const float rows[2][16] = {{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 42.5f, 0, 0, 0, 1},
                               {0, 1, 0, 7, 1, 0, 0, 8, 0, 0, 1, 40.0f, 0, 0, 0, 1}};
    const float eyes[2][4] = {{10, 20, -900, 1}, {0, 0, 0, 1}};
    for (int draw = 0; draw < 2; ++draw) {
        IGlUniformSetBuiltin4(c, cameraSlot, eyes[draw]);
        IGlUniformSetBuiltinArray(c, worldSlot, rows[draw]);
        float got[4];
        glGetUniformfv(program.program, camera, got);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], eyes[draw][k]) << "draw " << draw << " camera " << k;
        for (int r = 0; r < 3; ++r) {
            glGetUniformfv(program.program, world + r, got);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], rows[draw][4 * r + k]) << "draw " << draw << " row " << r;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
