/*
 * Checks how vertex and pixel constant uploads and light slots behave on a recording device. An
 * upload is compared with a shadow copy in the context, so the tests read the recorded calls to
 * see what was sent and what was held back as unchanged. Registers past the shadows are sent on
 * each call. Light slots change only the context, so they are read back from it.
 */
#include "Engine/Gr/Dx9/Dx9Const.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/Dx9Recorder.h"

namespace {

using Calls = std::vector<std::string>;

struct Dx9ConstTest : ::testing::Test {
    Dx9ConstTest() { context.device = &device; }
    Dx9Recorder device;
    Dx9Context  context;
};

// A fresh shadow holds zeros, so pixel register 3 sends nothing: -0 equals 0 as a float. By bits
// they differ, so vertex register 4 sends both -0 and the 0 after it. A NaN never equals itself,
// so pixel register 7 is sent twice.
TEST_F(Dx9ConstTest, PixelComparesAsFloatsVertexAsBits) {
    const float zero[4]    = {0, 0, 0, 0};
    const float negZero[4] = {-0.0f, 0, 0, 0};
    const float nan[4]     = {std::numeric_limits<float>::quiet_NaN(), 1, 2, 3};
    IDxConstSetPixel(&context, 3, negZero);
    IDxConstSetVertex(&context, 0x70000 | 4, negZero);  // high bits are not the register
    IDxConstSetVertex(&context, 4, zero);
    IDxConstSetPixel(&context, 7, nan);
    IDxConstSetPixel(&context, 7, nan);
    EXPECT_EQ(device.Take(), (Calls{"SetVertexShaderConstantF(4, 1: -0 0 0 0)",
                                    "SetVertexShaderConstantF(4, 1: 0 0 0 0)",
                                    "SetPixelShaderConstantF(7, 1: nan 1 2 3)",
                                    "SetPixelShaderConstantF(7, 1: nan 1 2 3)"}));
    // Past the shadows, every call reaches the device.
    IDxConstSetPixel(&context, 8, zero);
    IDxConstSetPixel(&context, 8, zero);
    IDxConstSetVertex(&context, 60, zero);
    IDxConstSetVertex(&context, 60, zero);
    EXPECT_EQ(device.Take().size(), 4u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using Dx9ConstDeathTest = Dx9ConstTest;

// The packed argument holds the register count in its high 16 bits and the first register in its
// low 16.
TEST_F(Dx9ConstDeathTest, RunsUploadWholeAndBonesAreNeverShadowed) {
    std::vector<float> run(4 * 6);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = float(i);
    IDxConstSetVertexRange(&context, 6u << 16 | 53, run.data());
    IDxConstSetVertexRange(&context, 6u << 16 | 53, run.data());
    EXPECT_EQ(device.Take().size(), 2u);

    IDxConstSetVertexRange(&context, 3u << 16 | 10, run.data());
    IDxConstSetVertexRange(&context, 3u << 16 | 10, run.data());
    EXPECT_EQ(device.Take().size(), 1u);
    // Float 11 is component 3 of register 10 + 11 / 4 = 12. One changed register sends the whole
    // run of three again and refreshes its shadow.
    run[11] = -1.0f;  // only the last register changes
    IDxConstSetVertexRange(&context, 3u << 16 | 10, run.data());
    EXPECT_EQ(device.Take(), (Calls{"SetVertexShaderConstantF(10, 3: 0 1 2 3 4 5 6 7 8 9 10 -1)"}));
    EXPECT_EQ(context.vsConstShadow[12][3], -1.0f);
    EXPECT_EQ(context.vsConstShadow[10][1], 1.0f);
    // Registers 52 and 53 would straddle the end of the shadow, while the run that starts at 53
    // above skips it.
    EXPECT_DEATH(IDxConstSetVertexRange(&context, 2u << 16 | 52, run.data()),
                 "first \\+ count <= SHADER_MAX_VS_CONST");
}

// The inverse is 32 / range of the range as given: 32 / 4 = 8 and 32 / 1e30 = 3.2e-29. Only the
// stored range is limited, and a NaN range becomes the limit too.
TEST_F(Dx9ConstTest, LightSlotsSwapColoursAndLimitTheRange) {
    struct Case {
        float range, invRange, kept;
    } cases[] = {
        {4.0f, 8.0f, 4.0f},
        {1e30f, 3.2e-29f, 9.99999998e18f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
         9.99999998e18f},
    };
    for (const Case& c : cases) {
        DdiCmdSetLight cmd{};
        cmd.slot        = 31;
        cmd.type        = GR_LIGHT_OMNI;
        cmd.diffuse[0]  = 0.1f;  // blue
        cmd.diffuse[2]  = 0.3f;  // red
        cmd.ambient[1]  = 0.5f;
        cmd.vector[2]   = 7.0f;
        cmd.farDistance = c.range;
        EXPECT_EQ(IDxLightSetSlot(&context, &cmd), 0u);
        const DxLight& light = context.lights[31];
        EXPECT_EQ(light.type, GR_LIGHT_OMNI);
        EXPECT_EQ(light.diffuse[0], 0.3f);
        EXPECT_EQ(light.diffuse[2], 0.1f);
        EXPECT_EQ(light.ambient[1], 0.5f);
        EXPECT_EQ(light.vector[2], 7.0f);
        EXPECT_EQ(light.range, c.kept);
        // A NaN fails any equality check, so it needs a test of its own.
        if (std::isnan(c.invRange))
            EXPECT_TRUE(std::isnan(light.invRange));
        else
            EXPECT_FLOAT_EQ(light.invRange, c.invRange);
    }
    EXPECT_TRUE(device.Take().empty());
}

}  // namespace
