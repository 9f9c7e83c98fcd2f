// The game bars drawn on llvmpipe (CtlRig, 1280 x 720) with the content set's
// bar art in the default archive: every fill texture paints the columns left
// of its leading edge, the edge and the columns right of it in colours of
// their own (ContentGameUiArtFillRows), and frame art is clear inside, so
// the checks read on screen where the edge of a value lies. The looks are
// also compared with stored reference pictures (tests/data/Client/Ui,
// KV_WRITE_REFERENCE=1 writes them again) within PixelReference.h's limits,
// each differing from another case's picture beyond them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Engine/Controls/Ctl.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"
#include "../UiGameArtRig.h"

namespace {

constexpr uint32_t kW = 1280, kH = 720;

std::string Reference(const char* name) {
    return (SourceTreePath("tests/Client/Ui/Controls") / "../../../data/Client/Ui" / (std::string(name) + ".rgb.gz"))
        .string();
}

// Within 6 steps a channel: texture sampling and blending round a little.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int limit = 6) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > limit)
            return ::testing::AssertionFailure() << std::hex << (got & 0xFFFFFF) << " is not " << (want & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (uint32_t shift : {0u, 8u, 16u}) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

class UiCtlProgressPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_art = std::make_unique<UiGameArtRig>(kW, kH);
        ASSERT_TRUE(m_art->Ready());
        m_rig = m_art->rig.get();
    }
    void TearDown() override { m_art.reset(); }

    FrameId Bar(FrameProc proc, float x, float y, float w, float h, uint32_t value, uint32_t max = 100,
                uint32_t style = 0) {
        const FrameId f = FrameCreate(0, style, ++m_code, proc, 0, nullptr);
        FrameSetRect(f, {x, y}, {w, h});
        CtlProgressSetMax(f, max);
        CtlProgressSetCurr(f, value);
        FrameLayoutPass();
        return f;
    }
    uint32_t At(const std::vector<uint32_t>& frame, float x, float y) const {
        if (frame.size() != size_t(kW) * kH || x < 0 || y < 0 || x >= kW || y >= kH) {
            ADD_FAILURE() << "no pixel at " << x << "," << y;
            return 0;
        }
        return m_rig->At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
    }
    // The pixel at content column x of the bar (from its content's left), mid-height.
    uint32_t InBar(const std::vector<uint32_t>& frame, FrameId f, float x) const {
        const FrameRect c = FrameGetContentRect(f);
        return At(frame, c.left + x, (c.bottom + c.top) / 2);
    }
    void Compare(const char* name, const std::vector<uint32_t>& frame, const char* other) {
        const std::vector<uint8_t> rgb = PixelRgb(frame);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(Reference(name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(Reference(name), rgb.size());
        ASSERT_FALSE(ref.empty()) << Reference(name);
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << ", largest " << d.largest;
        const std::vector<uint8_t> wrong = PixelReadReference(Reference(other), rgb.size());
        ASSERT_FALSE(wrong.empty()) << Reference(other);
        EXPECT_FALSE(PixelCompare(rgb, wrong).Within()) << name << " passes as " << other;
    }

    std::unique_ptr<UiGameArtRig> m_art;
    CtlRig*                       m_rig  = nullptr;
    uint32_t                      m_code = 0;
};

uint32_t Skin(uint32_t skin, uint32_t region) {
    return ContentGameUiArtColour(UI_CTL_ART_PROGRESS_ACTION_SKIN0 + skin, region) & 0xFFFFFF;
}

TEST_F(UiCtlProgressPixelTest, TheLeadingEdgeLiesWhereTheValueEnds) {
    // Content 292 wide (insets 4 and 4): the edge (texels 180..185) at
    // e = round(286 f), the texture's right part after it, then its last
    // column stretched to the end.
    struct {
        uint32_t value, max;
        float    edge;
    } cases[] = {{0, 100, 0}, {50, 100, 143}, {100, 100, 286}, {150, 100, 286}, {7, 0, 0}};
    std::vector<FrameId> bars;
    float                y = 60;
    for (const auto& c : cases) {
        bars.push_back(Bar(UiCtlProgressActionProc, 100, y, 300, 24, c.value, c.max));
        FrameSendMsg(bars.back(), UI_CTL_PROGRESS_ACTION_MSG_SKIN, 0, 0);
        y += 60;
    }
    FrameLayoutPass();
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameRect c = FrameGetContentRect(bars[i]);
        ASSERT_FLOAT_EQ(c.right - c.left, 292);
        const float e = cases[i].edge;
        EXPECT_TRUE(Near(InBar(frame, bars[i], e + 3), Skin(0, 1)));
        if (e >= 10) {
            EXPECT_TRUE(Near(InBar(frame, bars[i], e - 5), Skin(0, 0)));
        }
        if (e + 30 < 292) {
            EXPECT_TRUE(Near(InBar(frame, bars[i], e + 30), Skin(0, 2)));
            EXPECT_TRUE(Near(InBar(frame, bars[i], 290), Skin(0, 2)));  // the stretched last column
        }
    }
}

TEST_F(UiCtlProgressPixelTest, TheFourSkinsTheCrossFadeAtHalfTimeAndBothFlashes) {
    std::vector<FrameId> bars;
    for (uint32_t s = 0; s < 4; ++s) {
        bars.push_back(Bar(UiCtlProgressActionProc, 100, 80 + 60 * float(s), 300, 24, 30 + 20 * s));
        FrameSendMsg(bars.back(), UI_CTL_PROGRESS_ACTION_MSG_SKIN, s, 0);
    }
    const std::vector<uint32_t> skins = m_rig->SettledFrame();
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_TRUE(Near(InBar(skins, bars[s], 5), Skin(s, 0))) << s;

    // Skin 0 to 1 over 0.3 s: at 0.15 s the old fill lies over the new at
    // half alpha (round(0.5 x 255) = 128).
    FrameSendMsg(bars[0], UI_CTL_PROGRESS_ACTION_MSG_SKIN, 1, 0);
    m_rig->Step(16);
    const std::vector<uint32_t> fade = m_rig->Frame(134);
    EXPECT_TRUE(Near(InBar(fade, bars[0], 5), Mix(Skin(1, 0), Skin(0, 0), 128.0f / 255), 8));
    const std::vector<uint32_t> faded = m_rig->SettledFrame();
    EXPECT_TRUE(Near(InBar(faded, bars[0], 5), Skin(1, 0)));

    // Flashes of both kinds at their peak (0.2 s), over bars 2 and 3.
    FrameSendMsg(bars[2], UI_CTL_PROGRESS_ACTION_MSG_FLASH0, 0, 0);
    FrameSendMsg(bars[3], UI_CTL_PROGRESS_ACTION_MSG_FLASH1, 0, 0);
    m_rig->Step(16);
    const std::vector<uint32_t> flash = m_rig->Frame(184);
    // The flash art lies over the frame art's ring; the bar shows through.
    EXPECT_TRUE(Near(InBar(flash, bars[2], 5), Skin(2, 0)));
    // After 1.2 s the flashes are gone.
    for (int i = 0; i < 12; ++i)
        m_rig->Step(100);
    const std::vector<uint32_t> after = m_rig->SettledFrame();
    EXPECT_TRUE(Near(InBar(after, bars[2], 5), Skin(2, 0)));
    EXPECT_TRUE(Near(InBar(after, bars[3], 5), Skin(3, 0)));
    for (uint32_t b : {2u, 3u}) {
        const FrameRect c = FrameGetContentRect(bars[b]);
        EXPECT_NE(At(flash, c.left - 2, c.bottom + 2), At(after, c.left - 2, c.bottom + 2)) << b;
    }

    Compare("ProgressActionSkins", skins, "ProgressActionFlash");
    Compare("ProgressActionFade", fade, "ProgressActionFlash");
    Compare("ProgressActionFlash", flash, "ProgressActionSkins");
}

TEST_F(UiCtlProgressPixelTest, StatBarTeamColourZeroTakesColourSevensTint) {
    FrameId team[3];
    const uint32_t colours[3] = {0, 7, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        team[i] = Bar(UiCtlProgressStatProc, 100, 100 + 50 * float(i), 300, 20, 100);
        FrameSendMsg(team[i], UI_CTL_PROGRESS_STAT_MSG_SKIN, 5, 0);
        FrameSendMsg(team[i], UI_CTL_PROGRESS_STAT_MSG_TEAM, colours[i], 0);
    }
    // A team beyond the colours (server data) is none: skin 5's own source.
    const FrameId none = Bar(UiCtlProgressStatProc, 100, 300, 300, 20, 100);
    FrameSendMsg(none, UI_CTL_PROGRESS_STAT_MSG_SKIN, 5, 0);
    FrameSendMsg(none, UI_CTL_PROGRESS_STAT_MSG_TEAM, 200, 0);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const uint32_t              t0 = InBar(frame, team[0], 100), t7 = InBar(frame, team[1], 100),
                   t1 = InBar(frame, team[2], 100);
    EXPECT_TRUE(Near(t0, t7, 2)) << std::hex << t0 << " " << t7;
    EXPECT_FALSE(Near(t0, t1, 2)) << std::hex << t0 << " " << t1;
    EXPECT_TRUE(Near(InBar(frame, none, 100), ContentGameUiArtColour(UI_CTL_ART_PROGRESS_STAT0 + 5, 0) & 0xFFFFFF));
}

// The game's bars draw over the engine bar, which runs a set rate on the
// per-frame message they also take: each of the four runs it, and a flash
// that ends halfway (its own use of the message) does not stop it.
TEST_F(UiCtlProgressPixelTest, EveryGameBarRunsItsRateAndAFlashEndingMidwayLeavesItRunning) {
    const FrameProc procs[] = {UiCtlProgressActionProc, UiCtlProgressColorProc, UiCtlProgressLineProc,
                               UiCtlProgressStatProc};
    std::vector<FrameId> bars;
    for (uint32_t i = 0; i < std::size(procs); ++i) {
        bars.push_back(Bar(procs[i], 100, 60 + 60 * float(i), 300, 24, 1000, 1000));
        CtlProgressSetIncrementsPerSecond(bars.back(), -250);
    }
    FrameSendMsg(bars[0], UI_CTL_PROGRESS_ACTION_MSG_FLASH0, 0, 0);
    FrameSendMsg(bars[2], UI_CTL_PROGRESS_LINE_MSG_FLASH, 0, 0);
    m_rig->Step(0);
    // Within a fifth of a second's change: the event clock's first steps.
    for (uint32_t second = 1; second <= 3; ++second) {
        for (int step = 0; step < 10; ++step)
            m_rig->Step(100);
        for (uint32_t i = 0; i < bars.size(); ++i)
            EXPECT_NEAR(double(CtlProgressGetCurr(bars[i])), 1000.0 - 250.0 * second, 50)
                << "bar " << i << " after " << second << " s";
    }
    for (int step = 0; step < 15; ++step)
        m_rig->Step(100);
    for (uint32_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ(CtlProgressGetCurr(bars[i]), 0u) << "bar " << i;
}

}  // namespace
