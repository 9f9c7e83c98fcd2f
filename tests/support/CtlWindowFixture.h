// A window test's set-up: a private X server, the control rig drawing into a
// real window of the given title on it, a host frame of the given procedure
// over the whole 1280 x 720 window taking no mouse input itself, and the
// window found and focused with xdotool, which then drives it through XTEST.
//
//   class MyWindowTest : public CtlWindowFixture {
//   protected:
//       MyWindowTest() : CtlWindowFixture(u"KvMine", MyHostProc) {}
//   };
//   TEST_F(MyWindowTest, Clicks) {
//       MoveTo(200, 620);                 // y from the window's bottom
//       X({"click", "1"});
//       ASSERT_TRUE(Pump([&] { return ...; }));
//   }
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

class CtlWindowFixture : public ::testing::Test {
protected:
    static constexpr float kWindowWidth = 1280, kWindowHeight = 720;

    CtlWindowFixture(const char16_t* title, FrameProc hostProc) : m_title(title), m_hostProc(hostProc) {}

    void SetUp() override {
        ASSERT_TRUE(m_x.Start());
        GrGlDevice::OnDisplay() = true;
        m_rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(m_rig->Ready());
        GrDeviceSetTitle(m_rig->device, m_title.c_str());
        m_host = FrameCreate(0, 0, 100, m_hostProc, 0, nullptr);
        FrameSetRect(m_host, {0, 0}, {kWindowWidth, kWindowHeight});
        FrameSetMouseFlags(m_host, 0, ~0u);
        m_rig->Step();
        const std::string title(m_title.begin(), m_title.end());
        const std::string id = RunProgramOutput(Limited({"xdotool", "search", "--sync", "--name", title}));
        m_xid                = id.substr(0, id.find('\n'));
        ASSERT_FALSE(m_xid.empty());
        ASSERT_EQ(RunProgram(Limited({"xdotool", "windowfocus", "--sync", m_xid})), 0);
    }
    void TearDown() override {
        m_rig.reset();
        GrGlDevice::OnDisplay() = false;
    }

    // One step of the rig; a test that counts its ticks steps here.
    virtual void Step() { m_rig->Step(); }
    // An outside program under a time limit: one that waits on the window
    // (--sync, a selection owner) fails the test instead of hanging it.
    static std::vector<std::string> Limited(std::vector<std::string> args) {
        args.insert(args.begin(), {"timeout", "-k", "5", "30"});
        return args;
    }
    // xdotool with these arguments, in a UTF-8 locale whatever the test's:
    // in the C locale it cannot read the text it is to type past ASCII.
    void X(std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "LC_ALL=C.UTF-8", "xdotool"});
        ASSERT_EQ(RunProgram(Limited(args)), 0);
    }
    // The pointer to (x, y) of the window, y from its bottom.
    void MoveTo(float x, float yUp) {
        X({"mousemove", "--window", m_xid, std::to_string(std::lround(x)), std::to_string(std::lround(kWindowHeight - yUp))});
    }
    void MoveTo(FramePoint p) { MoveTo(p.x, p.y); }
    // Steps the rig until `done` holds; false once 20 seconds and PUMP_STEPS
    // steps have gone by without it. Fades and intros count the rig's steps,
    // the window's events come in wall time: a loaded machine gets both.
    bool Pump(const std::function<bool()>& done) {
        uint32_t steps = 0;
        while (!WaitUntil([&] {
            Step();
            ++steps;
            return done();
        }, 20000))
            if (steps >= PUMP_STEPS)
                return false;
        return true;
    }
    static constexpr uint32_t PUMP_STEPS = 1000;

    // The middle of a row of an open list (screen units), as the list's hit
    // test finds it; false while the row is not laid out.
    static bool ListRowMiddle(FrameId list, uint32_t row, FramePoint* at) {
        const FrameRect lr  = FrameGetOuterRect(list);
        float           top = -1, bottom = -1;
        for (float y = lr.top - 1; y > lr.bottom; y -= 1) {
            uint32_t hit = ~0u, column = 0;
            CtlListHitTest(list, FrameMapPoint(0, {(lr.left + lr.right) / 2, y}, list), &hit, &column);
            if (hit == row) {
                top    = top < 0 ? y : top;
                bottom = y;
            }
        }
        *at = {(lr.left + lr.right) / 2, (top + bottom) / 2};
        return top >= 0;
    }

    TestXServer             m_x;
    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_host = 0;
    std::string             m_xid;

private:
    std::u16string m_title;
    FrameProc      m_hostProc;
};
