/*
 * Checks colour averaging, conversion between RGB and HSL, and a chain that upgrades a blob one
 * version at a time. The chain tests use small steps that append a digit and count their calls, so
 * the resulting text shows which steps ran and in what order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/Color.h"

TEST(Color, AverageRoundsUp) {
    // Pixels are three bytes in a row and each channel is averaged alone: (0 + 255) / 2 = 127.5
    // becomes 128, and (0 + 1) / 2 becomes 1.
    const uint8_t two[] = {0, 0, 0, 255, 255, 1};
    uint8_t out[3];
    ColorAverageRgb(2, two, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 1);
    const uint8_t three[] = {10, 0, 255, 11, 0, 255, 11, 1, 255};
    ColorAverageRgb(3, three, out);
    EXPECT_EQ(out[0], 11);  // 10.67
    EXPECT_EQ(out[1], 1);   // 0.33
    EXPECT_EQ(out[2], 255);
    ColorAverageRgb(1, three, out);
    EXPECT_EQ(out[0], 10);
}

TEST(Color, HslRoundTrips) {
    // Hue is a fraction of a full turn, so green is 1/3. Greys have no hue and expect 0 for both
    // hue and saturation. For 0.2, 0.4, 0.6 the spread is 0.4, so hue is (4 - 0.2 / 0.4) / 6 =
    // 0.583333.
    const struct {
        float r, g, b, h, s, l;
    } rows[] = {
        {1, 0, 0, 0, 1, 0.5f},
        {0, 1, 0, 0.333333f, 1, 0.5f},
        {0, 0, 1, 0.666666f, 1, 0.5f},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {1, 1, 1, 0, 0, 1},
        {0.2f, 0.4f, 0.6f, 0.583333f, 0.5f, 0.4f},
        {0.9f, 0.7f, 0.8f, 0.916667f, 0.5f, 0.8f},
    };
    for (const auto& c : rows) {
        float h, s, l, r, g, b;
        ColorRgbToHsl(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_NEAR(h, c.h, 2e-6) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 2e-6);
        EXPECT_NEAR(l, c.l, 2e-6);
        // The computed values go back in, not the table's, so rounding adds up and the tolerance
        // is wider.
        ColorHslToRgb(h, s, l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-5);
        EXPECT_NEAR(g, c.g, 1e-5);
        EXPECT_NEAR(b, c.b, 1e-5);
    }
    float r, g, b;
    ColorHslToRgb(0, 1, 0.5f, &r, &g, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
}

// Each step appends its version's digit to the blob.
template <char Digit>
static uint32_t AppendStep(uint32_t bytes, const uint8_t data[], void* extra, TArray<uint8_t>* out) {
    ++*static_cast<int*>(extra);
    // The step copies its input and then adds to it. The expected "v012" holds only if each step
    // starts with an empty output.
    out->Add(data, bytes);
    out->Add(uint8_t(Digit));
    return 1;
}

static uint32_t RefuseStep(uint32_t, const uint8_t[], void*, TArray<uint8_t>* out) {
    out->Add(uint8_t('!'));  // a failed step's partial output is dropped
    return 0;
}

static std::string Text(const TArray<uint8_t>& a) {
    return std::string(reinterpret_cast<const char*>(a.Ptr()), a.Count());
}

TEST(Color, UpgradeChain) {
    // The index is the version a step starts from: step 0 turns version 0 into 1. Step 3 refuses
    // and entry 7 is null, and both end the chain.
    const UpgradeStepProc steps[] = {AppendStep<'0'>, AppendStep<'1'>, AppendStep<'2'>, RefuseStep,
                                     AppendStep<'4'>, AppendStep<'5'>, AppendStep<'6'>, nullptr,
                                     AppendStep<'8'>};
    const uint8_t blob[] = {'v'};
    struct Row {
        uint32_t from, to, reached;
        const char* result;
        int calls;
    };
    const Row rows[] = {
        {6, 8, 7, "v6", 1},      // step 7 missing
        {0, 3, 3, "v012", 3},    // odd number of steps
        {4, 6, 6, "v45", 2},     // even number
        {1, 5, 3, "v12", 2},     // step 3 refuses
        {3, 9, 3, "v", 0},       // refuses at once: the input itself
        {5, 5, 5, "v", 0},       // nothing to do
    };
    for (const Row& r : rows) {
        TArray<uint8_t> out;
        // Old contents must be gone afterwards, even when no step runs and the result is just the
        // input.
        out.Add(uint8_t('x'));
        int calls = 0;
        EXPECT_EQ(UpgradeChainRun(1, blob, r.from, r.to, steps, &calls, &out), r.reached) << r.from;
        EXPECT_EQ(Text(out), r.result) << r.from;
        EXPECT_EQ(calls, r.calls) << r.from;
    }

    // The blob may be the out array's own contents.
    TArray<uint8_t> inPlace;
    inPlace.Add(reinterpret_cast<const uint8_t*>("ab"), 2);
    int calls = 0;
    // The input lies in the array that receives the result, so it must be read before that array
    // is cleared or grown.
    EXPECT_EQ(UpgradeChainRun(inPlace.Count(), inPlace.Ptr(), 0, 3, steps, &calls, &inPlace), 3u);
    EXPECT_EQ(Text(inPlace), "ab012");
}
