/*
 * Exercises the shader cache against a recording device: how constant names become sorted maps,
 * how equal programs share an entry, how vertex variants are keyed, and what happens when the
 * device refuses a program. Programs given as data are registered first and fetched by the id that
 * returns; the id 0xFFFFFFFF asks for a generated vertex program instead. Device shaders are made
 * when first fetched, so the tests count the device's create calls and live shaders to tell a
 * cached answer from a new one.
 */
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "support/Dx9Recorder.h"
#include "support/LogCapture.h"

namespace {

// The smallest pixel program, with the marker between version and end token. Different markers
// give different contents and so separate cache entries.
DxShaderData Pixel(uint32_t marker, std::vector<std::string> names = {},
                   std::vector<uint32_t> registers = {}) {
    DxShaderData data;
    data.tokens    = {0xFFFF0101, marker, 0xFFFF};
    data.names     = names;
    data.registers = registers;
    return data;
}

// The device is declared before the cache because members are built in that order and the cache is
// created on it. The destructor destroys the cache first and then expects no live shaders, so each
// test also checks for leaks, even when it leaves entries registered.
struct Dx9ShaderCacheTest : ::testing::Test {
    Dx9ShaderCacheTest() : cache(IDxShaderCacheCreate(&device)) {}
    ~Dx9ShaderCacheTest() override {
        IDxShaderCacheDestroy(cache);
        EXPECT_EQ(device.LiveShaders(), 0u);
    }
    Dx9Recorder     device;
    CDxShaderCache* cache;
};

// 54 is the answer for a name that is not built in. The rows show that case counts (gRTime), that
// a bare prefix does not match (gr), and that neither does one index past the end of a run
// (grLightDirDir8).
TEST(Dx9ShaderConsts, BuiltinNamesByBisection) {
    struct Row {
        const char* name;
        uint32_t    id;
    } rows[] = {{"grTime", 49},        {"gRTime", 54},          {"time", 54},
                {"grProjection", 0},   {"grBones", 53},         {"grLightDirDir7", 22},
                {"grLightPtPos0", 31}, {"grTexTrans7", 46},     {"grHazeParams", 52},
                {"gr", 54},            {"grLightDirDir8", 54},  {"", 54}};
    for (const Row& row : rows)
        EXPECT_EQ(IDxShaderFindBuiltinConst(row.name), row.id) << row.name;
    for (uint32_t id = 0; id < DX_BUILTIN_CONSTS; ++id)
        EXPECT_EQ(IDxShaderFindBuiltinConst(IDxShaderBuiltinConstName(id)), id);
}

TEST(Dx9ShaderConsts, MapsSortOnceTheyHoldTwoPairs) {
    uint32_t     glow = GrMatConstRegister("cacheTest.glow", 2);
    DxConstMap   one  = IDxShaderBuildConstMap(Pixel(1, {"grTime"}, {0x10003}), GrMatConstRegister);
    // The names arrive in the order glow, grTime, grView and come out by id as 1, 49 and 54 +
    // glow. Registered constants are numbered from 54 up, after the built-in ones. Each register
    // word moves with its id, so 0x20000 ends up last.
    DxConstMap   two  = IDxShaderBuildConstMap(
        Pixel(1, {"cacheTest.glow", "grTime", "grView"}, {0x20000, 0x10002, 0x30004}),
        GrMatConstRegister);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, 49u);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].id, 1u);
    EXPECT_EQ(two[1].id, 49u);
    EXPECT_EQ(two[2].id, 54u + glow);
    EXPECT_EQ(two[2].reg, 0x20000u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using Dx9ShaderCacheDeathTest = Dx9ShaderCacheTest;

TEST_F(Dx9ShaderCacheDeathTest, EqualProgramsShareOneEntryAndOneDeviceShader) {
    uint32_t a = IDxShaderCacheRegister(cache, Pixel(7, {"grTime"}, {0x10000}));
    uint32_t b = IDxShaderCacheRegister(cache, Pixel(7, {"grTime"}, {0x10000}));
    // Only the register word differs from the first two, and that is enough for a separate entry.
    uint32_t c = IDxShaderCacheRegister(cache, Pixel(7, {"grTime"}, {0x10001}));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    const DxConstMap* map = nullptr;
    Dx9PixelShader*   ps  = IDxShaderCacheGetPixelShader(cache, a, &map);
    EXPECT_EQ(IDxShaderCacheGetPixelShader(cache, b, &map), ps);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ((*map)[0].id, 49u);
    EXPECT_EQ(device.Matching("CreatePixelShader").size(), 1u);
    // The entry lives while a holder does; its id is used again afterwards.
    IDxShaderCacheRelease(cache, a);
    EXPECT_EQ(IDxShaderCacheGetPixelShader(cache, b, &map), ps);
    IDxShaderCacheRelease(cache, b);
    // Two registrations took two releases. The entry for c is still held but was never fetched, so
    // it has no device shader to count.
    EXPECT_EQ(device.LiveShaders(), 0u);
    EXPECT_EQ(IDxShaderCacheRegister(cache, Pixel(8)), a);
    IDxShaderCacheRelease(cache, c);
    EXPECT_DEATH(IDxShaderCacheGetPixelShader(cache, c, &map), "ptr->id == pixelShaderId");
}

TEST_F(Dx9ShaderCacheTest, ContentHashRunsOverTokensRegistersAndNames) {
    DxShaderData data = Pixel(3, {"ab"}, {0x10000});
    std::vector<uint8_t> bytes;
    for (uint32_t t : data.tokens)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(t >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(0x10000u >> (8 * i)));
    // Names go in with their terminating zero. The whole input is 19 bytes: three tokens and one
    // register word, low byte first, then the three bytes of the name.
    bytes.insert(bytes.end(), {'a', 'b', 0});
    EXPECT_EQ(IDxShaderDataHash(data), HashComputeBytes(bytes.data(), bytes.size()));
}

TEST_F(Dx9ShaderCacheDeathTest, VariantsAreKeyedAndDataProgramsGoWithTheirEntry) {
    DxShaderData vs;
    vs.tokens    = {0xFFFE0101, 0x1, 0xFFFF};
    vs.names     = {"grWorldViewProj"};
    vs.registers = {0x40000};
    uint32_t          id  = IDxShaderCacheRegister(cache, vs);
    const DxConstMap* map = nullptr;
    Dx9VertexShader*  a   = IDxShaderCacheGetVertexShader(cache, &map, id, 0x123, 0x2, 0, nullptr, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(map->size(), 1u);
    // The key of a data program is its id alone.
    EXPECT_EQ(IDxShaderCacheGetVertexShader(cache, &map, id, 0x7, 0x112, 0, nullptr, 10), a);
    // The second word is zero on purpose: passing one word or two must still give different
    // shaders, so the count has to be part of the key.
    const uint32_t words[] = {0x2C, 0x0};
    Dx9VertexShader* g1 = IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, 0x80, 0x112, 2, words, 10);
    Dx9VertexShader* g2 = IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, 0x80, 0x112, 1, words, 10);
    EXPECT_NE(g1, g2);
    EXPECT_EQ(IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, 0x80, 0x112, 2, words, 10), g1);
    EXPECT_EQ(device.Matching("CreateVertexShader").size(), 3u);
    EXPECT_EQ(device.vertexPrograms[0], vs.tokens);
    EXPECT_EQ(device.LiveShaders(), 3u);
    // One release is enough after two fetches, since fetching adds no holder. The two generated
    // programs belong to no entry and stay until the cache is destroyed.
    IDxShaderCacheRelease(cache, id);
    EXPECT_EQ(device.LiveShaders(), 2u);
    EXPECT_DEATH(IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, 0x80, 0x112, 8, words, 10),
                 "texGenCount < arrsize");
}

// 0x5B: three directional and three point lights with haze. Each refusal
// lowers point lights, then directional lights, then turns fog off.
TEST_F(Dx9ShaderCacheTest, RefusedProgramsAreSimplifiedStepByStep) {
    uint32_t fvf = IDxFvfFromGrFvf(GR_FVF_POSITION | GR_FVF_NORMAL);
    device.FailVertexShaders(-1);
    LogCapture        log;
    const DxConstMap* map = nullptr;
    EXPECT_EQ(IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, DX_KEY_DIFFUSE | 0x5B, fvf, 0,
                                            nullptr, 10),
              nullptr);
    // The map pointer is set even when no shader results, so it can be read here without a null
    // check.
    EXPECT_TRUE(map->empty());
    // Eight programs in all: the full one, three with fewer point lights, three with fewer
    // directional lights, and one without fog.
    struct Step {
        uint32_t directional, point;
        bool     fog;
    } steps[] = {{3, 3, true}, {3, 2, true}, {3, 1, true}, {3, 0, true},
                 {2, 0, true}, {1, 0, true}, {0, 0, true}, {0, 0, false}};
    ASSERT_EQ(device.vertexPrograms.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        std::vector<std::string> lines = Dx9Disassemble(device.vertexPrograms[i]);
        uint32_t                 directional = 0, point = 0, fog = 0;
        // The features are counted from the disassembly: a dp3 into a register with a negated
        // constant for each directional light, an slt for each point light, and a write to oFog
        // for fog.
        for (const std::string& line : lines) {
            directional += line.rfind("dp3 r", 0) == 0 && line.find(", -c") != std::string::npos;
            point += line.rfind("slt ", 0) == 0;
            fog += line.find("oFog") != std::string::npos;
        }
        EXPECT_EQ(directional, steps[i].directional) << i;
        EXPECT_EQ(point, steps[i].point) << i;
        EXPECT_EQ(fog != 0, steps[i].fog) << i;
    }
    EXPECT_EQ(log.lines.size(), std::size(steps));
    // The variant keeps its key: the next draw asks the device nothing.
    device.FailVertexShaders(0);
    IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, DX_KEY_DIFFUSE | 0x5B, fvf, 0, nullptr, 10);
    EXPECT_EQ(device.vertexPrograms.size(), std::size(steps));

    // A refusal that a simpler key cures keeps the simpler program.
    device.FailVertexShaders(2);
    // A key not used before, so the failure stored above does not answer for it. Two attempts are
    // refused and the third succeeds, which adds three recorded programs.
    Dx9VertexShader* shader = IDxShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF,
                                                            DX_KEY_DIFFUSE | 0x1A, fvf, 0, nullptr, 10);
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(device.vertexPrograms.size(), std::size(steps) + 3);
}

}  // namespace
