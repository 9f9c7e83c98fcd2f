// The status widgets on llvmpipe with the content set's art and strings: the
// network indicator's ping icon read on screen, its tooltip decoded by the
// text module, its download watch over scripted download sources; the clock's
// text by "ClockMode" against the game constants' clock formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/OsCalendar.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrConst.h"
#include "Client/Ui/UiClock.h"
#include "Client/Ui/UiNetStatus.h"
#include "Engine/Controls/Ctl.h"
#include "UiGameArtRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t kW = 1280, kH = 720;  // one unit a pixel

// The scripted world of the indicator.
struct World {
    uint32_t ping = 0, average = 0, bytes = 0, begins = 0, ends = 0;
    bool     active = false;
    // The tracker's start pumps the file client: a request it finishes there
    // leaves nothing queued.
    bool finishOnBegin = false;
    uint8_t  address[24] = {};
};
World s_world;

const UiNetStatusSources kFake = {
    [](uint32_t* last, uint32_t* average) {
        *last    = s_world.ping;
        *average = s_world.average;
    },
    [] { return 60u; },
    [](uint8_t out[24]) { std::copy(s_world.address, s_world.address + 24, out); },
    [] { return s_world.active; },
    [] { return s_world.bytes; },
    [] {
        ++s_world.begins;
        if (s_world.finishOnBegin)
            s_world.active = false;
    },
    [] { ++s_world.ends; },
};

// Within 4 steps a channel: sampling and blending round a little; the
// icons differ by 24 steps of green.
bool Near(uint32_t got, uint32_t want) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

class UiStatusWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        s_world = {};
        UiNetStatusSetSources(&kFake);
        m_art = std::make_unique<UiGameArtRig>(kW, kH);
        ASSERT_TRUE(m_art->Ready());
        m_rig = m_art->rig.get();
    }
    void TearDown() override {
        m_art.reset();
        UiNetStatusSetDownloadsShown(false);
        UiNetStatusSetSources(nullptr);
        UiClockSetSources(nullptr);
        PrefShutdownForTest();
    }
    uint32_t PixelOf(const std::vector<uint32_t>& frame, FrameId f) {
        const FrameRect r = FrameGetContentRect(f);
        return m_rig->At(frame, uint32_t((r.left + r.right) / 2), uint32_t((r.bottom + r.top) / 2)) & 0xFFFFFF;
    }

    std::unique_ptr<UiGameArtRig> m_art;
    CtlRig*                       m_rig = nullptr;
};

TEST_F(UiStatusWidgetTest, PingIconsAt249250And750AndNoneWithoutSamples) {
    const FrameId f = FrameCreate(0, 0, 1, UiNetStatusProc, 0, nullptr);
    FrameSetRect(f, {100, 100}, {16, 16});
    struct {
        uint32_t ping, average, icon;
    } cases[] = {{249, 100, 0}, {250, 100, 1}, {749, 100, 1}, {750, 100, 2}, {0, 0, UI_NET_STATUS_PING_NONE}};
    for (const auto& c : cases) {
        EXPECT_EQ(UiNetStatusPingIcon(c.ping, c.average), c.icon) << c.ping;
        s_world.ping    = c.ping;
        s_world.average = c.average;
        for (int i = 0; i < 11; ++i)  // the one-second ping timer
            m_rig->Step(100);
        const std::vector<uint32_t> frame = m_rig->SettledFrame();
        const uint32_t              px    = PixelOf(frame, f);
        if (c.icon == UI_NET_STATUS_PING_NONE)
            EXPECT_EQ(px, 0u) << "nothing drawn";
        else
            EXPECT_TRUE(Near(px, ContentGameUiArtColour(UI_NET_STATUS_ART_PING, c.icon))) << std::hex << px;
    }
    FrameDestroy(f);
}

// The pre-game screen shows the indicator from its start, and a creation
// game's pings light its icon before any loading screen fetched the rest of
// the game: a fresh archive holds only the start manifest by then.
TEST(UiNetStatusArt, TheIconsComeWithTheStartManifest) {
    uint32_t        count = 0;
    const uint32_t* start = ConstManifestGet(0, &count);
    for (uint32_t art : {UI_NET_STATUS_ART_PING, UI_NET_STATUS_ART_DOWNLOAD})
        EXPECT_NE(std::find(start, start + count, art), start + count) << art;
}

TEST_F(UiStatusWidgetTest, TheTooltipsLines) {
    UiNetStatusTip tip{};
    tip.frameRate = 60;
    TextBuffer buffer;
    ASSERT_TRUE(UiNetStatusBuildTip(tip, &buffer));
    std::u16string text = CtlRigDecoded(*m_rig, buffer.Ptr());
    EXPECT_EQ(text.find(u"Frame rate: 60"), 0u);
    EXPECT_EQ(text.find(u"Ping"), std::u16string::npos) << "no samples, no ping line";
    EXPECT_EQ(text.find(u"Server"), std::u16string::npos);

    tip.currentPing = 120;
    tip.averagePing = 90;
    NetAddress address{};
    AddrParse(&address, "10.1.2.3:6112", 0);
    std::memcpy(tip.serverAddress, &address, sizeof(address));
    struct {
        uint32_t       bytes;
        const char16_t* amount;
    } amounts[] = {{1023999, u"999 KB"}, {1024000, u"1.0 MB"}, {5 * 1024000 + 3 * 102400, u"5.3 MB"}};
    for (const auto& a : amounts) {
        tip.bytes = a.bytes;
        ASSERT_TRUE(UiNetStatusBuildTip(tip, &buffer));
        text = CtlRigDecoded(*m_rig, buffer.Ptr());
        EXPECT_NE(text.find(u"Ping: 120 ms (average 90 ms)"), std::u16string::npos);
        EXPECT_NE(text.find(u"Server: 10.1.2.3"), std::u16string::npos);
        EXPECT_EQ(text.find(u":6112"), std::u16string::npos) << "the address only";
        EXPECT_NE(text.find(a.amount), std::u16string::npos) << a.bytes;
        EXPECT_LT(text.find(u"Ping"), text.find(u"Server"));
        EXPECT_LT(text.find(u"Server"), text.find(a.amount));
    }
}

TEST_F(UiStatusWidgetTest, TheDownloadIconLingersThreeSecondsThenTrackingEnds) {
    // The icon's coming and going are logged as milestones, which the roads
    // wait for before they picture the screen.
    LogCapture log;
    UiNetStatusSetDownloadsShown(true);
    const FrameId f = FrameCreate(0, 0, 1, UiNetStatusProc, 0, nullptr);
    FrameSetRect(f, {100, 100}, {16, 16});
    const FrameId icon = FrameGetChild(f, 0);
    m_rig->Step();
    EXPECT_FALSE(FrameIsShown(icon));
    EXPECT_EQ(s_world.begins, 0u);

    s_world.active = true;
    s_world.bytes  = 4096;
    m_rig->Step();
    EXPECT_TRUE(FrameIsShown(icon));
    EXPECT_TRUE(UiNetStatusIsTracking());
    EXPECT_EQ(s_world.begins, 1u);
    EXPECT_EQ(log.Count(u"Milestone"), 1u);
    EXPECT_EQ(log.Count(u": download icon shown"), 1u);
    // The last byte: the queue empties.
    s_world.bytes  = 8192;
    s_world.active = false;
    m_rig->Step(16);
    for (int i = 0; i < 28; ++i)
        m_rig->Step(100);
    EXPECT_TRUE(FrameIsShown(icon)) << "within 3 s of the last byte";
    EXPECT_EQ(s_world.ends, 0u);
    EXPECT_EQ(log.Count(u": download icon gone"), 0u);
    for (int i = 0; i < 4; ++i)
        m_rig->Step(100);
    EXPECT_FALSE(FrameIsShown(icon));
    EXPECT_FALSE(UiNetStatusIsTracking());
    EXPECT_EQ(s_world.ends, 1u);
    EXPECT_EQ(log.Count(u"Milestone"), 2u);
    EXPECT_EQ(log.Count(u": download icon gone"), 1u);
    // Turned off while tracking: the tracking ends.
    s_world.active = true;
    m_rig->Step();
    EXPECT_TRUE(UiNetStatusIsTracking());
    UiNetStatusSetDownloadsShown(false);
    EXPECT_FALSE(UiNetStatusIsTracking());
    EXPECT_EQ(s_world.ends, 2u);
    FrameDestroy(f);
}

// A request the tracker's start finishes (a file the archive already held,
// or one of a few bytes) downloads nothing the indicator sees: no icon, on
// screen or in the frame tree, and the tracking ends at once. Bytes counted
// by then did arrive, and show.
TEST_F(UiStatusWidgetTest, ARequestFinishedAsTrackingStartsShowsNoIcon) {
    UiNetStatusSetDownloadsShown(true);
    const struct {
        const char* name;
        uint32_t    bytes;
        bool        shown;
    } cases[] = {{"nothing counted", 0, false}, {"bytes counted", 512, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_world = {};
        const FrameId f = FrameCreate(0, 0, 1, UiNetStatusProc, 0, nullptr);
        FrameSetRect(f, {100, 100}, {16, 16});
        const FrameId icon = FrameGetChild(f, 0);
        m_rig->Step();
        s_world.active        = true;
        s_world.finishOnBegin = true;
        s_world.bytes         = c.bytes;
        m_rig->Step();
        EXPECT_EQ(s_world.begins, 1u);
        EXPECT_EQ(FrameIsShown(icon), c.shown);
        EXPECT_EQ(UiNetStatusIsTracking(), c.shown);
        EXPECT_EQ(s_world.ends, c.shown ? 0u : 1u);
        const uint32_t px = PixelOf(m_rig->SettledFrame(), f);
        if (c.shown)
            EXPECT_NE(px, 0u) << "the icon drawn";
        else
            EXPECT_EQ(px, 0u) << "nothing drawn: " << std::hex << px;
        FrameDestroy(f);
        m_rig->Step();
    }
}

uint64_t s_local, s_server;
uint32_t s_flags;

TEST_F(UiStatusWidgetTest, TheClockByClockModeRefreshedInTheFrameOfTheChange) {
    ASSERT_EQ(std::u16string(PrefConstGetValueInfo(PREF_CLOCK_MODE).name), u"ClockMode");
    const UiClockSources fake = {[] { return s_local; }, [] { return s_server; }, [] { return s_flags; }};
    UiClockSetSources(&fake);
    s_local  = 133000000000000000ull;
    s_server = 133000000000000000ull + 3 * 3600 * 10000000ull + 7 * 60 * 10000000ull;
    s_flags  = OS_TIME_FORMAT_24H | OS_TIME_FORMAT_2DIGITS;
    const FrameId f = FrameCreate(0, 0, 1, UiClockProc, 0, nullptr);
    FrameSetRect(f, {100, 100}, {120, 30});
    const FrameId text = UiClockGetText(f);
    auto shown = [&] {
        std::u16string t;
        CtlTextGetDecodedText(text, &t);
        return t;
    };
    PrefSetValue(PREF_CLOCK_MODE, 1);
    m_rig->Step();
    EXPECT_TRUE(FrameIsShown(text));
    EXPECT_EQ(shown(), std::u16string(ConstTimeFormatClock(s_local, s_flags)));
    PrefSetValue(PREF_CLOCK_MODE, 2);
    m_rig->Step();
    EXPECT_EQ(shown(), std::u16string(ConstTimeFormatClock(s_server, s_flags | UI_CLOCK_FLAG_UTC)));
    EXPECT_NE(shown(), std::u16string(ConstTimeFormatClock(s_local, s_flags)));
    PrefSetValue(PREF_CLOCK_MODE, 0);
    m_rig->Step();
    EXPECT_FALSE(FrameIsShown(text));
    FrameDestroy(f);

    // The locale's clock pictures.
    EXPECT_EQ(OsTimeFormatFlagsOf(u"HH:mm"), 5u);
    EXPECT_EQ(OsTimeFormatFlagsOf(u"h:mm tt"), 2u);
    EXPECT_EQ(OsTimeFormatFlagsOf(u"hh:mm tt"), 6u);
}

}  // namespace
