// The performance overlay on the recording device: its line and label
// vertices for a 1024 x 768 back buffer, samples on the strips, Tab and
// Shift+Tab choosing the graph and Alt with a letter flipping a toggle.
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Window/Win32Window.h"
#include "support/Dx9Rig.h"

namespace {

using Calls = std::vector<std::string>;

struct Vertex {
    float    x, y;
    uint32_t color;
    float    u = 0, v = 0;
};

// The vertices of one recorded draw: 5 floats per line vertex, 7 per label vertex.
std::vector<Vertex> Vertices(const std::vector<float>& floats, uint32_t stride) {
    std::vector<Vertex> out;
    for (size_t i = 0; i + stride <= floats.size(); i += stride) {
        Vertex v{floats[i], floats[i + 1], 0};
        std::memcpy(&v.color, &floats[i + 4], 4);
        if (stride == 7) {
            v.u = floats[i + 5];
            v.v = floats[i + 6];
        }
        EXPECT_EQ(floats[i + 2], 0.0f);
        EXPECT_EQ(floats[i + 3], 1.0f);
        out.push_back(v);
    }
    return out;
}

void ExpectAt(const Vertex& v, float x, float y, uint32_t color) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_EQ(v.color, color) << std::hex << v.color;
}

class Dx9PerfHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDdiFakePerfGraph g;
        g.title        = "Frame";
        g.seriesNames  = {"ms", "draws"};
        g.seriesColors = {0xFFFF0000, 0xFF00FF00};
        g.minimum      = 0;
        g.maximum      = 100;
        g.toggleNames  = {"Sky", "Water"};
        rig.fake.perfGraphs[3] = g;
        g.title                = "Memory";
        g.toggleNames.clear();
        rig.fake.perfGraphs[5] = g;
        ASSERT_TRUE(rig.Start());
        rig.Context()->perfHud = IDxPerfHudCreate(rig.Context());
    }

    void Sample(uint32_t graphId, std::vector<float> values) {
        DdiCmdPerfGraph cmd{};
        cmd.graphId = graphId;
        cmd.values  = values.data();
        ASSERT_EQ(rig.Send(DDI_CMD_PERF_GRAPH, cmd), DDI_OK);
    }
    // One frame; the overlay's draws.
    std::vector<std::vector<float>> Frame() {
        rig.rec.drawnVertices.clear();
        rig.rec.Take();
        EXPECT_EQ(rig.EndFrame(), DDI_OK);
        return rig.rec.drawnVertices;
    }
    void Key(uint32_t code, int32_t word) {
        GrWindowEvent event{code, {word, 0}, rig.Context()->devWindow};
        IDxDeviceWindowEvent(&event, rig.Context());
    }

    Dx9Rig rig{1024, 768};
};

}  // namespace

TEST(Dx9PerfHudLabels, AxisLabelsWholeOrWithTwoDecimals) {
    char labels[10][16];
    IDxPerfHudValueLabels(0, 100, labels);
    EXPECT_STREQ(labels[0], "10");
    EXPECT_STREQ(labels[9], "100");
    IDxPerfHudValueLabels(0, 1, labels);
    EXPECT_STREQ(labels[0], "0.10");
    EXPECT_STREQ(labels[9], "1.00");
    IDxPerfHudValueLabels(20, 40, labels);
    EXPECT_STREQ(labels[4], "30");
}

TEST(Dx9PerfHudLabels, TexelsAreWhiteWithTheTextAsAlpha) {
    Dx9Recorder       device;
    const char* const lines[] = {"Legend", "ms"};
    Dx9Texture*       texture = IDxPerfHudMakeLabelTexture(&device, lines, 2, 32);
    ASSERT_NE(texture, nullptr);
    Dx9LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), DX9_OK);
    uint32_t covered[2] = {}, opaque = 0, lastColumn = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            uint32_t texel;
            std::memcpy(&texel, static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + 4 * x, 4);
            ASSERT_EQ(texel & 0xFFFFFF, 0xFFFFFFu);
            covered[y / 16] += texel >> 24 != 0;
            opaque += texel >> 24 == 0xFF;
            lastColumn += x == 127 && texel >> 24;
        }
    texture->UnlockRect(0);
    EXPECT_GT(covered[0], covered[1]);  // "Legend" covers more than "ms"
    EXPECT_GT(covered[1], 20u);
    EXPECT_GT(opaque, 10u);  // stems are fully covered
    EXPECT_EQ(lastColumn, 0u);
    texture->Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
    // A device that makes no texture gets no label.
    device.Answer("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(IDxPerfHudMakeLabelTexture(&device, lines, 2, 32), nullptr);
}

TEST_F(Dx9PerfHudTest, LayoutForA1024By768BackBuffer) {
    Sample(3, {50, 150});  // before the first layout: nothing is kept
    ASSERT_EQ(rig.fake.created.size(), 1u);
    EXPECT_EQ(rig.fake.created[0], (std::array<uint32_t, 3>{0, DDI_ID_PERF_GRAPH, 3}));
    rig.rec.Take();
    std::vector<std::vector<float>> draws = Frame();
    EXPECT_EQ(rig.rec.Only({"BeginScene", "SetFVF", "DrawPrimitiveUP", "EndScene", "Present"}),
              (Calls{"BeginScene()", "SetFVF(68)", "DrawPrimitiveUP(2, 29, 20)",
                     "DrawPrimitiveUP(3, 415, 20)", "DrawPrimitiveUP(3, 415, 20)", "SetFVF(324)",
                     "DrawPrimitiveUP(4, 20, 28)", "DrawPrimitiveUP(4, 6, 28)",
                     "DrawPrimitiveUP(4, 4, 28)", "DrawPrimitiveUP(4, 4, 28)", "EndScene()",
                     "Present()"}));
    ASSERT_EQ(draws.size(), 7u);

    // Graph 4..836 x 154..614: its outline, then nine grid lines 46 pixels apart.
    std::vector<Vertex> lines = Vertices(draws[0], 5);
    ExpectAt(lines[0], 4, 154, 0xFFFFFFFF);
    ExpectAt(lines[1], 836, 154, 0xFFFFFFFF);
    ExpectAt(lines[4], 836, 614, 0xFFFFFFFF);
    ExpectAt(lines[8], 5, 200, 0xFF7F7F7F);
    ExpectAt(lines[9], 836, 200, 0xFF7F7F7F);
    ExpectAt(lines[24], 5, 568, 0xFF7F7F7F);
    // The legend 900..1020 over two series, the toggle box 20 below it, two check boxes.
    ExpectAt(lines[26], 900, 154, 0xFFFFFFFF);
    ExpectAt(lines[27], 1020, 154, 0xFFFFFFFF);
    ExpectAt(lines[30], 1020, 186, 0xFFFFFFFF);
    ExpectAt(lines[34], 900, 206, 0xFFFFFFFF);
    ExpectAt(lines[38], 1020, 246, 0xFFFFFFFF);
    ExpectAt(lines[42], 902, 208, 0xFFFFFFFF);
    ExpectAt(lines[46], 918, 224, 0xFFFFFFFF);
    ExpectAt(lines[50], 902, 228, 0xFFFFFFFF);

    // Strips: 416 vertices from x 4 to 834, flat on the bottom in their series' colours.
    std::vector<Vertex> strip0 = Vertices(draws[1], 5), strip1 = Vertices(draws[2], 5);
    ASSERT_EQ(strip0.size(), 416u);
    ExpectAt(strip0[0], 4, 614, 0xFFFF0000);
    ExpectAt(strip0[415], 834, 614, 0xFFFF0000);
    ExpectAt(strip1[1], 6, 614, 0xFF00FF00);

    // Value labels right of the graph, centred on their grid lines; the top is the maximum.
    std::vector<Vertex> values = Vertices(draws[3], 7);
    ASSERT_EQ(values.size(), 60u);
    ExpectAt(values[0], 837, 560, 0xFFFFFFFF);
    EXPECT_FLOAT_EQ(values[0].v, 0.0f);
    EXPECT_FLOAT_EQ(values[3].v, 16.0f / 256);  // the 256-texel texture of ten lines
    ExpectAt(values[54], 837, 146, 0xFFFFFFFF);
    ExpectAt(values[55], 965, 146, 0xFFFFFFFF);
    // Headers: the title, "Legend", "Toggles".
    std::vector<Vertex> headers = Vertices(draws[4], 7);
    ExpectAt(headers[0], 5, 138, 0xFFFFFFFF);
    ExpectAt(headers[6], 901, 138, 0xFFFFFFFF);
    ExpectAt(headers[12], 901, 190, 0xFFFFFFFF);
    EXPECT_FLOAT_EQ(headers[14].v, 48.0f / 64);
    // Series names in their colours; toggle names in grey while off.
    std::vector<Vertex> series = Vertices(draws[5], 7), toggles = Vertices(draws[6], 7);
    ExpectAt(series[0], 902, 154, 0xFFFF0000);
    ExpectAt(series[6], 902, 170, 0xFF00FF00);
    ExpectAt(toggles[0], 920, 208, 0xFFC0C0C0);
    ExpectAt(toggles[6], 920, 228, 0xFFC0C0C0);
}

TEST_F(Dx9PerfHudTest, SamplesClampToTheGraphAndResizingRestartsFlat) {
    // Label textures, made with the graph: 128 texels wide, the lines rounded
    // up to a power of two; the ten value labels take 256.
    rig.rec.Take();
    Sample(3, {50, 150});
    EXPECT_EQ(rig.rec.Only({"CreateTexture"}),
              (Calls{"CreateTexture(128, 64, 1, 0x0, 21, 1)", "CreateTexture(128, 32, 1, 0x0, 21, 1)",
                     "CreateTexture(128, 32, 1, 0x0, 21, 1)",
                     "CreateTexture(128, 256, 1, 0x0, 21, 1)"}));
    Frame();
    Sample(3, {50, 150});
    Sample(3, {-5, 100});
    std::vector<std::vector<float>> draws = Frame();
    std::vector<Vertex> strip0 = Vertices(draws[1], 5), strip1 = Vertices(draws[2], 5);
    EXPECT_FLOAT_EQ(strip0[0].y, 384);  // the middle
    EXPECT_FLOAT_EQ(strip1[0].y, 154);  // above the maximum: the top edge
    EXPECT_FLOAT_EQ(strip0[1].y, 614);  // below the minimum: the bottom edge
    EXPECT_FLOAT_EQ(strip1[1].y, 154);
    EXPECT_FLOAT_EQ(strip0[2].y, 614);

    // A smaller back buffer: strips of the new width, flat at the new bottom.
    rig.fake.devices[0].SetMetric(GR_METRIC_WIDTH, 640);
    rig.fake.devices[0].SetMetric(GR_METRIC_HEIGHT, 480);
    ASSERT_EQ(rig.Apply(GR_DIRTY_SIZE), DDI_OK);
    draws  = Frame();
    strip0 = Vertices(draws[1], 5);
    ASSERT_EQ(strip0.size(), 224u);
    EXPECT_FLOAT_EQ(strip0[0].y, 384);  // 96 + 288
    EXPECT_FLOAT_EQ(strip0[223].y, 384);
}

TEST_F(Dx9PerfHudTest, TabChoosesTheGraphAndAltLetterFlipsAToggle) {
    Sample(3, {1, 1});
    Sample(5, {1, 1});
    DxPerfHud* hud = rig.Context()->perfHud;
    EXPECT_EQ(IDxPerfHudCurrent(hud), 0u);
    Frame();  // nothing current: the next one is taken
    EXPECT_EQ(IDxPerfHudCurrent(hud), 3u);
    Key(GR_WINDOW_EVENT_TAB, 0);
    EXPECT_EQ(IDxPerfHudCurrent(hud), 5u);
    Key(GR_WINDOW_EVENT_TAB, 0);
    EXPECT_EQ(IDxPerfHudCurrent(hud), 3u);
    Key(GR_WINDOW_EVENT_TAB, 1);  // Shift+Tab from the first wraps to the last
    EXPECT_EQ(IDxPerfHudCurrent(hud), 5u);
    Key(GR_WINDOW_EVENT_TAB, 1);
    EXPECT_EQ(IDxPerfHudCurrent(hud), 3u);

    // Alt+x flips bit ('x' - 'a' + 10) mod 32 = 1: a check mark, the name in white.
    Key(GR_WINDOW_EVENT_SYSCHAR, 'x');
    EXPECT_EQ(rig.fake.perfGraphValues[3], 2u);
    std::vector<std::vector<float>> draws = Frame();
    EXPECT_EQ(rig.rec.Only({"DrawPrimitiveUP"})[0], "DrawPrimitiveUP(2, 31, 20)");
    std::vector<Vertex> lines = Vertices(draws[0], 5);
    ExpectAt(lines[58], 903, 236, 0xFFFFFFFF);
    ExpectAt(lines[59], 902 + 16.0f / 3, 242, 0xFFFFFFFF);
    ExpectAt(lines[61], 917, 229, 0xFFFFFFFF);
    std::vector<Vertex> toggles = Vertices(draws[6], 7);
    ExpectAt(toggles[0], 920, 208, 0xFFC0C0C0);
    ExpectAt(toggles[6], 920, 228, 0xFFFFFFFF);
    // Digits flip their own bit; other keys nothing; 't' also reaches the memory hook.
    Key(GR_WINDOW_EVENT_SYSCHAR, '0');
    EXPECT_EQ(rig.fake.perfGraphValues[3], 3u);
    Key(GR_WINDOW_EVENT_SYSCHAR, '!');
    EXPECT_EQ(rig.fake.perfGraphValues[3], 3u);
    uint32_t nops = rig.fake.nopCalls;
    Key(GR_WINDOW_EVENT_SYSCHAR, 't');
    EXPECT_EQ(rig.fake.perfGraphValues[3], 3u | 1u << 29);
    EXPECT_EQ(rig.fake.nopCalls, nops + 1);

    // Destroying the current graph moves on to the next; unknown ids change nothing.
    DdiCmdDestroyObject destroy{};
    destroy.kind = DDI_ID_PERF_GRAPH;
    destroy.id   = 3;
    ASSERT_EQ(rig.Send(DDI_CMD_DESTROY_OBJECT, destroy), DDI_OK);
    EXPECT_EQ(IDxPerfHudCurrent(hud), 5u);
    destroy.id = 9;
    ASSERT_EQ(rig.Send(DDI_CMD_DESTROY_OBJECT, destroy), DDI_OK);
    Sample(7, {1});  // names no graph
    EXPECT_EQ(rig.fake.created.size(), 2u);
    Frame();
    EXPECT_EQ(rig.rec.LiveObjects(), 3u);  // graph 5's labels: header, series, values
}
