// The graphics page on a real window of a private X server (1280 x 1024):
// what the X server reports of the window after each display-mode choice.
// The borderless variant loses its decorations at once; full screen at the
// screen's size covers the screen and waits in the countdown, which keeps it
// when the player answers and gives the window back when it runs out; the
// seconds it counts are read off the X server's pixels by an OCR engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "support/CtlWindowFixture.h"
#include "support/XWindowInfo.h"

namespace {

int32_t GwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

using GwGeometry = XWindowGeometry;

class DlgOptGrWindowTest : public CtlWindowFixture {
protected:
    DlgOptGrWindowTest() : CtlWindowFixture(u"KvOptionsGraphics", GwHostProc) {}
    void SetUp() override {
        PrefInit();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A window manager would have made the motif hints' atom; without it
        // the window library marks a borderless window with a transient hint
        // alone, the same whatever the frame.
        ASSERT_EQ(RunProgram(Limited({"xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0"})),
                  0);
        m_page = FrameCreate(m_host, 0, 1, DlgOptGrProc, 0, nullptr);
        FrameSetRect(m_page, {100, 20}, {700, 680});
        Step();
        Step();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    // The resolution entry the player picks: a click on the list, which
    // opens, and a click on the entry's row.
    void Choose(uint32_t index) {
        const FrameId drop = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        const FrameRect dr  = FrameGetOuterRect(drop);
        ClickAt({(dr.left + dr.right) / 2, (dr.bottom + dr.top) / 2});
        ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(drop); }))
            << "a click opens the resolution list; window " << Geometry().Text() << ", list at " << dr.left << ","
            << dr.bottom << " " << dr.right << "," << dr.top;
        const FrameId list = FrameGetChild(drop, CTL_LIST);
        ASSERT_TRUE(list);
        // The middle of the entry's row, as the list's hit test finds it once laid out.
        FramePoint row{};
        ASSERT_TRUE(Pump([&] { return ListRowMiddle(list, index, &row); })) << "row " << index << " of the open list";
        ClickAt(row);
        ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(drop); })) << "choosing closes the list";
        ASSERT_EQ(CtlDropListGetSelection(drop), int32_t(index));
        for (int i = 0; i < 4; ++i)
            Step();
    }
    // A click on a point of the screen, wherever the window now lies and
    // however large it is (the borderless variant covers the monitor).
    void ClickAt(FramePoint p) {
        const FramePoint n = FrameNormalizeToScreen(p);
        const GwGeometry g = Geometry();
        X({"mousemove", "--window", m_xid, std::to_string(std::lround(n.x * float(g.width))),
           std::to_string(std::lround((1 - n.y) * float(g.height)))});
        X({"click", "1"});
    }
    uint32_t FullScreenEntry(uint32_t width, uint32_t height) const {
        const FrameId list = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        const std::string want = std::to_string(width) + " x " + std::to_string(height);
        for (uint32_t i = 3; i < CtlDropListGetItemCount(list); ++i) {
            char16_t text[64] = {};
            CtlDropListGetItemText(list, i, text, 64);
            const std::u16string t(text);
            if (std::string(t.begin(), t.end()).find(want) != std::string::npos)
                return i;
        }
        return 0;
    }
    GwGeometry Geometry() const { return XWindowGetGeometry(m_xid); }
    int32_t    Decorations() const { return XWindowGetDecorations(m_xid); }
    // The number of seconds the countdown's text says, -1 for none.
    static int32_t SecondsLeft(FrameId dlg) {
        std::u16string shown;
        CtlTextMlGetDecodedText(FrameGetChild(dlg, DLG_MSG_CODE_TEXT), &shown);
        return NumberBeforeSeconds(std::string(shown.begin(), shown.end()));
    }
    static int32_t NumberBeforeSeconds(const std::string& text) {
        std::smatch m;
        return std::regex_search(text, m, std::regex("(\\d+) *seconds")) ? std::stoi(m[1]) : -1;
    }
    // The same number as an OCR engine reads it off the window's pixels, once
    // the frame with the new text has been drawn and shown.
    int32_t SecondsLeftOnScreen(FrameId dlg) {
        m_rig->Step(1);
        m_rig->Step(1);
        const FrameRect  r = FrameGetOuterRect(FrameGetChild(dlg, DLG_MSG_CODE_TEXT));
        const FramePoint lo = FrameNormalizeToScreen({r.left, r.bottom}), hi = FrameNormalizeToScreen({r.right, r.top});
        const GwGeometry g  = Geometry();
        const int32_t    margin = 8;
        const int32_t    x = std::max(0, int32_t(std::floor(lo.x * float(g.width))) - margin);
        const int32_t    y = std::max(0, int32_t(std::floor((1 - hi.y) * float(g.height))) - margin);
        const int32_t    w = std::min(g.width - x, int32_t(std::ceil((hi.x - lo.x) * float(g.width))) + 2 * margin);
        const int32_t    h = std::min(g.height - y, int32_t(std::ceil((hi.y - lo.y) * float(g.height))) + 2 * margin);
        const std::string text = XWindowReadText(m_xid, x, y, w, h);
        const int32_t     n    = NumberBeforeSeconds(text);
        if (n < 0)
            ADD_FAILURE() << "tesseract read \"" << text << "\" at " << w << "x" << h << "+" << x << "+" << y;
        return n;
    }
    // Steps the countdown by whole seconds.
    void Seconds(uint32_t n) {
        for (uint32_t i = 0; i < n * 4; ++i)
            m_rig->Step(250);
    }

    FrameId m_page = 0;
};

TEST_F(DlgOptGrWindowTest, TheBorderlessVariantAppliesAtOnce) {
    ASSERT_EQ(FrameGetUserValue(Child(DLG_OPT_GR_CHILD_RESOLUTION)),
              uint32_t(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_RESOLUTION))));
    ASSERT_NO_FATAL_FAILURE(Choose(1));
    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "no countdown for a window variant";
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME), 1);
    EXPECT_EQ(PrefGetValue(37), 1);
    EXPECT_TRUE(Pump([&] { return Decorations() == 0; }))
        << "xprop: the window keeps its decorations: "
        << RunProgramOutput(Limited({"xprop", "-id", m_xid, "_MOTIF_WM_HINTS"}));
    ASSERT_NO_FATAL_FAILURE(Choose(0));
    EXPECT_TRUE(Pump([&] { return Decorations() != 0; })) << "the framed window again";
    EXPECT_EQ(PrefGetValue(37), 0);
}

TEST_F(DlgOptGrWindowTest, FullScreenKeptInTheCountdownCoversTheScreen) {
    const uint32_t   entry  = FullScreenEntry(1280, 1024);
    ASSERT_NE(entry, 0u) << "the screen's mode is offered";
    PrefSetFlag(46, 1);
    ASSERT_NO_FATAL_FAILURE(Choose(entry));
    const FrameId dlg = Child(DLG_OPT_GR_CHILD_CONFIRM);
    ASSERT_NE(dlg, 0u) << "the countdown opens";
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_TRUE(Pump([&] {
        const GwGeometry g = Geometry();
        return g.x == 0 && g.y == 0 && g.width == 1280 && g.height == 1024;
    })) << "xwininfo: the window over the screen";
    Seconds(5);
    ASSERT_TRUE(FrameIsValid(dlg)) << "still counting";
    X({"windowfocus", "--sync", m_xid});
    ASSERT_NE(FrameGetChild(dlg, DLG_MSG_CODE_BTN_6), 0u) << "the keep button, taken with Enter";
    X({"key", "Return"});  // keep
    for (int i = 0; i < 20 && Child(DLG_OPT_GR_CHILD_CONFIRM); ++i)
        Step();
    ASSERT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u) << "the answer closes it";
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << "kept";
    EXPECT_EQ(PrefGetFlag(46), 0u);
    EXPECT_EQ(PrefGetValue(14), 1280);
    EXPECT_EQ(PrefGetValue(15), 1024);
    EXPECT_EQ(PrefGetValue(13), 0) << "the default refresh";
    EXPECT_EQ(FrameGetUserValue(Child(DLG_OPT_GR_CHILD_RESOLUTION)), entry) << "the committed choice";
    Seconds(12);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << "nothing counts down any more";
}

TEST_F(DlgOptGrWindowTest, ACountdownThatRunsOutGivesTheWindowBackWithoutAntiAliasing) {
    Step();
    const GwGeometry before = Geometry();
    ASSERT_EQ(before.width, 1280);
    const uint32_t entry = FullScreenEntry(1280, 1024);
    ASSERT_NE(entry, 0u);
    ASSERT_NO_FATAL_FAILURE(Choose(entry));
    const FrameId dlg = Child(DLG_OPT_GR_CHILD_CONFIRM);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(Pump([&] { return Geometry().height == 1024; }));

    // A quarter of a second at a time: each number the dialog says, and the
    // same number read off the X server's pixels when it first shows.
    std::vector<int32_t> said, read;
    std::vector<uint32_t> quarters;
    for (uint32_t quarter = 0; quarter < 17 * 4 && FrameIsValid(dlg); ++quarter) {
        const int32_t n = SecondsLeft(dlg);
        if (n >= 0 && (said.empty() || n != said.back())) {
            said.push_back(n);
            quarters.push_back(quarter);
            read.push_back(SecondsLeftOnScreen(dlg));
        }
        m_rig->Step(250);
    }
    std::vector<int32_t> fifteenToOne;
    for (int32_t n = 15; n >= 1; --n)
        fifteenToOne.push_back(n);
    EXPECT_EQ(said, fifteenToOne) << "the dialog's text";
    EXPECT_EQ(read, fifteenToOne) << "the window's pixels";
    // Each number stays its second: the next shows four quarters later.
    for (size_t i = 1; i < quarters.size(); ++i)
        EXPECT_EQ(quarters[i] - quarters[i - 1], 4u) << "after " << said[i - 1];

    EXPECT_EQ(Child(DLG_OPT_GR_CHILD_CONFIRM), 0u);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED) << "reverted";
    EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_MULTISAMPLE)), 0) << "anti-aliasing none";
    EXPECT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE), 0);
    EXPECT_TRUE(Pump([&] {
        const GwGeometry g = Geometry();
        return g.width == before.width && g.height == before.height && g.x == before.x && g.y == before.y;
    })) << "xwininfo: the saved window's geometry";
}

}  // namespace
