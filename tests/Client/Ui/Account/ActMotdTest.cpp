// The message of the day's reader on the content writer's profiles: the token
// cases (exact and partial flags against territory and language, an unknown
// token skipping only its section with one log line, malformed files), the
// yearly event windows at chosen UTC times, the weekly entries per week, the
// content set's texts for every entry, and the fixed time KV_MOTD_TIME takes;
// the entries under the pointer: toggles heard through OpenAL Soft, links
// in a body opening their addresses, the hand over what toggles; the panel's
// border art and margins on llvmpipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/OsCalendar.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Client/Ui/Controls/UiCtlPixelRig.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "content/Content.h"
#include "content/ContentMotd.h"
#include "content/ContentStrings.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

std::vector<std::u16string> Headers(const ContentBytes& file, uint32_t territory, uint32_t language) {
    std::vector<ActMotdEntry> entries;
    ActMotdReadFile(file.data(), file.size(), ActMotdMask(territory, language), &entries);
    std::vector<std::u16string> headers;
    for (const ActMotdEntry& e : entries) {
        EXPECT_EQ(e.headerId, ACT_MOTD_NO_STRING);
        headers.push_back(e.header);
    }
    return headers;
}

TEST(ActMotdReader, TokenCases) {
    const std::vector<ContentMotdSection> sections = {
        {"A", "LangEnglish LocAmerica", "", "english-america", "t"},
        {"B", "", "LangFrench\tLangGerman", "french-or-german", "t"},
        {"C", "langgerman", "", "german-any-case", "t"},
        {"D", "", "", "everyone", "t"},
        {"E", "LocKorea", "LangKorean LangEnglish", "korea", "t"},
    };
    ContentBytes file;
    ContentMotdFile(sections, {{"plurn", "Censor"}}, &file);
    struct Row {
        uint32_t                    territory, language;
        std::vector<std::u16string> headers;
    } rows[] = {
        {0, 0, {u"english-america", u"everyone"}},
        {2, 0, {u"everyone"}},
        {0, 2, {u"french-or-german", u"everyone"}},
        {2, 3, {u"french-or-german", u"german-any-case", u"everyone"}},
        {1, 0, {u"everyone", u"korea"}},
        {1, 1, {u"everyone", u"korea"}},
        {1, 3, {u"french-or-german", u"german-any-case", u"everyone"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Headers(file, r.territory, r.language), r.headers) << r.territory << " " << r.language;
    EXPECT_EQ(ActMotdMask(0, 0), 0x10001u);
    EXPECT_EQ(ActMotdMask(6, 10), 0x400400u);
}

TEST(ActMotdReader, AnUnknownTokenSkipsOnlyItsSectionWithOneLogLine) {
    ContentBytes file;
    ContentWriteMotdMalformed(CONTENT_MOTD_UNKNOWN_TOKEN, &file);
    LogCapture log;
    const std::vector<std::u16string> english = Headers(file, 0, 0);
    EXPECT_EQ(english, (std::vector<std::u16string>{u"Welcome back", u"Maintenance"}));
    EXPECT_EQ(log.Count(u"Unknown flag token 'LocMoon' in MotD file"), 1u);
    EXPECT_EQ(Headers(file, 5, 3), (std::vector<std::u16string>{u"Willkommen", u"Netzwerk", u"Maintenance"}));
}

// The file the loopback server hands out reads without an error line.
TEST(ActMotdReader, TheServedFileHoldsOnlyKnownTokens) {
    ContentBytes file;
    ContentMotdServerFile(&file);
    LogCapture log;
    EXPECT_EQ(Headers(file, 0, 0), (std::vector<std::u16string>{u"Welcome back", u"Maintenance"}));
    EXPECT_EQ(log.Count(u"Unknown flag token"), 0u);
}

TEST(ActMotdReader, MalformedFilesLoseOnlyWhatIsBroken) {
    ContentBytes cut, orphan;
    ContentWriteMotdMalformed(CONTENT_MOTD_CUT, &cut);
    ContentWriteMotdMalformed(CONTENT_MOTD_NO_SECTIONS, &orphan);
    const std::vector<std::u16string> headers = Headers(cut, 0, 0);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0], u"Welcome back") << "the sections before the cut";
    // Keys before any section form the profile's nameless section.
    EXPECT_EQ(Headers(orphan, 0, 0), std::vector<std::u16string>{u"Orphan"});
    EXPECT_TRUE(Headers(orphan, 0, 3).empty());
    std::vector<ActMotdEntry> none;
    ActMotdReadFile(nullptr, 0, ActMotdMask(0, 0), &none);
    EXPECT_TRUE(none.empty());
}

uint64_t Utc(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute = 0) {
    return TimeDescToFileTime(TimeDesc{year, month, day, 0, hour, minute, 0});
}

std::vector<uint32_t> EventHeaders(uint64_t time) {
    std::vector<ActMotdEntry> entries;
    ActMotdAddEvents(time, &entries);
    std::vector<uint32_t> ids;
    for (const ActMotdEntry& e : entries)
        ids.push_back(e.headerId);
    return ids;
}

TEST(ActMotdEvents, WindowsAtTheirDates) {
    struct Row {
        uint64_t              time;
        std::vector<uint32_t> headers;
    } rows[] = {
        {Utc(2026, 12, 31, 21), {99859}},        // the December window, running into the new year
        {Utc(2027, 1, 1, 10), {99859}},          // the January window with the same strings
        {Utc(2027, 1, 2, 20), {}},               // the end is not inside
        {Utc(2027, 1, 24, 20), {}},              // nor the start
        {Utc(2027, 1, 24, 20, 1), {99835}},
        {Utc(2026, 4, 1, 12), {99839}},
        {Utc(2026, 4, 16, 0), {99841, 99843}},   // two windows at once, in table order
        {Utc(2026, 10, 20, 0), {99855, 99853}},
        {Utc(2026, 11, 1, 7, 59), {99855, 99853}},
        {Utc(2026, 11, 1, 8), {99855}},
        {Utc(2026, 6, 1, 0), {}},
    };
    for (const Row& r : rows) {
        TimeDesc d;
        TimeToDesc(r.time, &d);
        EXPECT_EQ(EventHeaders(r.time), r.headers) << d.year << "-" << d.month << "-" << d.day << " " << d.hour;
    }
    std::vector<ActMotdEntry> april;
    ActMotdAddEvents(Utc(2026, 4, 20, 0), &april);
    ASSERT_EQ(april.size(), 1u);
    EXPECT_EQ(april[0].bodyId, 79553u) << "the one window whose body is not its header's neighbour";
}

TEST(ActMotdWeekly, BonusesATheBInTheirTables) {
    struct Row {
        uint32_t              a, b;
        std::vector<uint32_t> headers;
    } rows[] = {
        {24, 28, {100075, 100057}}, {132, 30, {100083, 100061}}, {7, 6, {100059}}, {130, 99, {100071}}, {0, 0, {}},
    };
    for (const Row& r : rows) {
        std::vector<ActMotdEntry> entries;
        ActMotdAddWeekly(r.a, r.b, &entries);
        std::vector<uint32_t> ids;
        for (const ActMotdEntry& e : entries) {
            ids.push_back(e.headerId);
            EXPECT_EQ(e.bodyId, e.headerId + 1);
        }
        EXPECT_EQ(ids, r.headers) << r.a << " " << r.b;
    }
}

// Every text the panel can ask for, in any week and on any day of a year,
// is one of the content set's strings in English and in German.
TEST(ActMotdWeekly, TheContentSetHoldsEveryTextThePanelAsksFor) {
    std::set<uint32_t> asked = {33250};
    std::vector<ActMotdEntry> entries;
    for (uint32_t bonus = 0; bonus < 256; ++bonus)
        ActMotdAddWeekly(bonus, bonus, &entries);
    for (uint64_t t = Utc(2027, 1, 1, 0); t < Utc(2028, 1, 1, 0); t += 36000000000ull)  // each hour
        ActMotdAddEvents(t, &entries);
    for (const ActMotdEntry& e : entries)
        asked.insert({e.headerId, e.bodyId});
    EXPECT_EQ(asked.size(), 1u + 2 * (9 + 6) + 13 * 2) << "the heading, the weekly rows, the events";
    for (uint32_t language : {0u, 3u}) {
        uint32_t             count   = 0;
        const ContentString* strings = ContentStringsOf(language, &count);
        std::set<uint32_t>   held;
        for (uint32_t i = 0; i < count; ++i)
            if (strings[i].text && strings[i].text[0])
                held.insert(strings[i].id);
        for (uint32_t id : asked)
            EXPECT_TRUE(held.count(id)) << "string " << id << " of language " << language;
    }
}

// The panel on the frame rig at a fixed time (the December event and the two
// weekly bonuses): its list stacks the entries from the top without gaps or
// overlap, the first one open with its body ten units under its header, the
// others closed; headers 310 wide at x 20, the button 16 x 16 at x 0, three
// units in. Without the entries' measure they all stood at no height.
TEST(ActMotdPanel, TheEntriesStackWithTheirHeadersAndTheFirstOneOpen) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    ActMotdSetClock([] { return Utc(2026, 12, 16, 12); });
    GcSessionGet().serverTerritory = 0;
    // A sign-in earlier in the process may have stored the server's news file.
    GcStoreRemove(GC_FILE_SERVER_DATA, 0);
    const FrameId panel = FrameCreate(0, 0, 1, ActMotdProc, 0, nullptr);
    FrameSetRect(panel, {100, 100}, {360, 440});
    FrameSetRect(FrameGetChild(panel, 1), {0, 0}, {328, 376});  // where the form puts the list, inside the margins
    for (int i = 0; i < 5; ++i)
        rig.Step();
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(panel, 1));
    ASSERT_NE(page, 0u);
    std::vector<FrameRect> entries;
    for (uint32_t code = 0; FrameGetChild(page, code); ++code)
        entries.push_back(FrameGetOuterRect(FrameGetChild(page, code)));
    ASSERT_EQ(entries.size(), 3u) << "the event, weekly bonus A and B";
    float top = FrameGetOuterRect(page).top;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameId entry  = FrameGetChild(page, i);
        const FrameRect header = FrameGetOuterRect(FrameGetChild(entry, 1));
        const FrameRect button = FrameGetOuterRect(FrameGetChild(entry, 0));
        EXPECT_FLOAT_EQ(entries[i].top, top) << "stacked from the top without gaps";
        EXPECT_FLOAT_EQ(header.left - entries[i].left, 20);
        EXPECT_FLOAT_EQ(header.right - header.left, 310);
        EXPECT_FLOAT_EQ(header.top, entries[i].top);
        EXPECT_GT(header.top - header.bottom, 8) << "a line of text";
        EXPECT_FLOAT_EQ(button.left, entries[i].left);
        EXPECT_FLOAT_EQ(button.right - button.left, 16);
        EXPECT_FLOAT_EQ(button.top - button.bottom, 16);
        EXPECT_FLOAT_EQ(entries[i].top - button.top, 3);
        float height = header.top - header.bottom + 20;
        const FrameId body = FrameGetChild(entry, 2);
        EXPECT_EQ(FrameIsShown(body) != 0, i == 0) << "only the first entry starts open";
        if (i == 0) {
            const FrameRect b = FrameGetOuterRect(body);
            EXPECT_FLOAT_EQ(header.bottom - b.top, 10);
            EXPECT_GT(b.top - b.bottom, header.top - header.bottom) << "the body's sentence takes more than a line";
            height += b.top - b.bottom + 10;
        }
        EXPECT_FLOAT_EQ(entries[i].top - entries[i].bottom, height);
        top = entries[i].bottom;
    }
    FrameDestroy(panel);
    GcSessionGet().serverTerritory = -1;
    ActMotdSetClock(nullptr);
}

// The panel drawn on llvmpipe with the content set's art: its border is the
// art of file 192406 sliced in thirds (each slice a colour of its own in the
// set's writer), its corners kept at their scale, over the panel's whole
// rectangle; the form places the heading and the list inside margins of 16.
class ActMotdBorder : public UiCtlPixelRig {};

TEST_F(ActMotdBorder, TheBorderArtFramesThePanelAndTheChildrenStandInsideItsMargins) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
    ActMotdSetClock([] { return Utc(2026, 12, 16, 12); });
    GcSessionGet().serverTerritory = 0;
    GcStoreRemove(GC_FILE_SERVER_DATA, 0);
    const FrameId panel = Make(ActMotdProc, 200, 150, 360, 440);
    const FrameRect r = FrameGetOuterRect(panel);
    ASSERT_EQ(r.left, 200);
    ASSERT_EQ(r.top, 590);
    const float midX = (r.left + r.right) / 2, midY = (r.bottom + r.top) / 2;
    // The art comes from the archive a few frames later on a loaded machine,
    // and the panel fades in over a quarter of a second.
    for (uint32_t i = 0; i < 600 && !IsArt(At(m_rig->Frame(), r.left + 8, midY), UI_MOTD_BORDER_FILE, 3); ++i) {
    }
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const struct {
        float    x, y;
        uint32_t region;  // columns left to right, rows from the top
    } slices[] = {
        {r.left + 8, r.top - 8, 0},     {midX, r.top - 8, 1},        {r.right - 8, r.top - 8, 2},
        {r.left + 8, midY, 3},          {midX, r.bottom + 80, 4},    {r.right - 8, midY, 5},
        {r.left + 8, r.bottom + 8, 6},  {midX, r.bottom + 8, 7},     {r.right - 8, r.bottom + 8, 8},
        // The corners keep the art's scale: their cells end 42.7 units in,
        // not a third of the panel in.
        {r.left + 30, r.bottom + 30, 6}, {r.left + 60, midY, 4},     {r.right - 60, midY, 4},
    };
    for (const auto& s : slices)
        EXPECT_TRUE(IsArt(At(frame, s.x, s.y), UI_MOTD_BORDER_FILE, s.region)) << s.x << "," << s.y;
    for (uint32_t region = 0; region < 9; ++region)
        EXPECT_FALSE(IsArt(At(frame, r.left - 3, midY), UI_MOTD_BORDER_FILE, region)) << "left of the panel";

    const FrameRect insets = FrameGetInsets(panel);
    EXPECT_EQ(insets.left, 16);
    EXPECT_EQ(insets.bottom, 16);
    EXPECT_EQ(insets.right, 16);
    EXPECT_EQ(insets.top, 16);
    const FrameRect announce = FrameGetOuterRect(FrameGetChild(panel, 0));
    const FrameRect list     = FrameGetOuterRect(FrameGetChild(panel, 1));
    EXPECT_EQ(announce.left, r.left + 16);
    EXPECT_EQ(announce.right, r.right - 16);
    EXPECT_EQ(announce.top, r.top - 16);
    EXPECT_EQ(list.left, r.left + 16);
    EXPECT_EQ(list.right, r.right - 16);
    EXPECT_EQ(list.bottom, r.bottom + 16);
    EXPECT_EQ(list.top, announce.bottom - 8);
    FrameDestroy(panel);
    GcSessionGet().serverTerritory = -1;
    ActMotdSetClock(nullptr);
}

// KV_MOTD_TIME's form: the expected times come from the C library's timegm.
TEST(ActMotdClock, TheEnvironmentsTimeIsReadOrRefused) {
    const auto unixToFileTime = [](int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon  = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min  = minute;
        return (uint64_t(timegm(&tm)) + 11644473600ull) * 10000000ull;
    };
    const struct {
        const char* text;
        uint64_t    want;  // 0: refused
    } rows[] = {
        {"2026-12-16 12:00", unixToFileTime(2026, 12, 16, 12, 0)},
        {"2028-02-29 23:59", unixToFileTime(2028, 2, 29, 23, 59)},
        {"2001-01-01 00:00", unixToFileTime(2001, 1, 1, 0, 0)},
        {"2027-02-29 10:00", 0},   // not a leap year
        {"2026-13-01 10:00", 0},
        {"2026-04-31 10:00", 0},
        {"2026-12-16 24:00", 0},
        {"2026-12-16 12:60", 0},
        {"2026-12-16", 0},
        {"2026-12-16 12:00 ", 0},  // anything after the minutes
        {"2026-12-16T12:00", 0},
        {"1999-12-31 12:00", 0},   // before the weekly rotations' epoch
        {"", 0},
        {"yesterday", 0},
    };
    for (const auto& r : rows) {
        uint64_t got = 1;
        EXPECT_EQ(ActMotdParseTime(r.text, &got), r.want != 0) << "'" << r.text << "'";
        if (r.want)
            EXPECT_EQ(got, r.want) << r.text;
        else
            EXPECT_EQ(got, 1u) << "a refused text leaves the time alone: " << r.text;
    }
}

// ---- The entries under the pointer -----------------------------------------------------

constexpr uint32_t kRate = 44100, kSoundFrameMs = 100;

void StartOpenAL() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

std::vector<std::string> g_urls;

int32_t UrlWatcherProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_URL_LAUNCH);
    if (hdr->msgId == UI_MSG_URL_LAUNCH)
        g_urls.push_back(reinterpret_cast<const char*>(wparam));
    return FrameDefProc(hdr, wparam, lparam);
}

// UTF-16 with its byte-order mark, as the server's file is stored.
std::vector<uint8_t> Utf16File(const std::u16string& text) {
    std::vector<uint8_t> out{0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// The login screen's panel on the frame rig, in a week without an event,
// over a server file of one entry whose body holds two links; the content
// set's toggle sound in the archive, played through OpenAL Soft's loopback
// device.
class ActMotdPointer : public ::testing::Test {
protected:
    void SetUp() override {
        archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        const ContentFile* row = ContentFind(UI_TOGGLE_SOUND_FILE);
        ASSERT_TRUE(row) << "the set has no toggle sound";
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        ASSERT_NO_FATAL_FAILURE(archive->Write(UI_TOGGLE_SOUND_FILE, 0, bytes));
        OpenALTestUseLoopback(true);
        sound = std::make_unique<SoundRig>(SoundRig::Start{StartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        // The hand and a resize shape as the root loads them, told apart by
        // their hot spots.
        const ContentFile* hand = ContentFind(UI_CURSOR_FILES[1]);
        ASSERT_TRUE(hand);
        ContentBytes handBytes;
        ContentWriteFile(*hand, CONTENT_DEFAULT_SEED, &handBytes);
        ASSERT_NO_FATAL_FAILURE(archive->Write(UI_CURSOR_FILES[1], 0, handBytes));
        char16_t handName[FILE_ID_MAX_PATH];
        FileIdToName(UI_CURSOR_FILES[1], handName);
        const uint32_t handHot[2] = {8, 0}, resizeHot[2] = {16, 16};
        FrameLoadSystemCursor(1, handName, handHot);
        FrameLoadSystemCursor(2, handName, resizeHot);
        const std::vector<uint8_t> file = Utf16File(
            u"[News]\r\nheader=Patch notes\r\n"
            u"text=Read <a=1 text=https://example.com/notes>the notes</a> or <a=2>https://example.com/plain</a>.\r\n");
        ASSERT_TRUE(GcStoreWrite(GC_FILE_SERVER_DATA, 0, file.data(), uint32_t(file.size())));
        ActMotdSetClock([] { return Utc(2026, 6, 1, 12); });
        GcSessionGet().serverTerritory = 0;
        g_urls.clear();
        watcher = FrameCreate(0, 0, 2, UrlWatcherProc, 0, nullptr);
        panel   = FrameCreate(0, 0, 1, ActMotdProc, 0, nullptr);
        FrameSetRect(panel, {100, 100}, {360, 440});
        FrameSetRect(FrameGetChild(panel, 1), {0, 0}, {328, 376});
        for (int i = 0; i < 5; ++i)
            rig->Step();
        page = CtlViewGetPageFrame(FrameGetChild(panel, 1));
        ASSERT_NE(page, 0u);
        ASSERT_TRUE(FrameGetChild(page, 2)) << "the file's entry and the week's two";
        ASSERT_FALSE(FrameGetChild(page, 3)) << "no event in this week";
    }
    void TearDown() override {
        if (panel)
            FrameDestroy(panel);
        if (watcher)
            FrameDestroy(watcher);
        if (rig)
            rig->Step();
        rig.reset();
        sound.reset();
        OpenALTestUseLoopback(false);
        archive.reset();
        GcStoreRemove(GC_FILE_SERVER_DATA, 0);
        GcSessionGet().serverTerritory = -1;
        ActMotdSetClock(nullptr);
    }

    void Mouse(EvtId id, uint32_t button, float x, float y) {
        EvtOsMouseData d{button, 0, x / 1280, y / 720, 0, 0};
        uint32_t       consumed = 0;
        EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
    void Click(FrameId frame) {
        const FrameRect r = FrameGetContentRect(frame);
        const float     x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
        Mouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, y);
        rig->Step();
        Mouse(EVENT_MOUSE_DOWN, 0, x, y);
        Mouse(EVENT_MOUSE_UP, 0, x, y);
        rig->Step();
    }
    // The loudness of the next half second on the loopback device.
    double Heard() {
        const uint32_t       samples = kRate * kSoundFrameMs / 1000;
        std::vector<int16_t> pcm(2 * samples);
        double               sum = 0;
        for (uint32_t t = 0; t < 500; t += kSoundFrameMs) {
            sound->Frame(kSoundFrameMs);
            if (!OpenALTestRender(pcm.data(), samples))
                return -1;
            for (int16_t v : pcm)
                sum += double(v) * double(v);
        }
        const double rms = std::sqrt(sum / double(5 * pcm.size()));
        SoundStopAll(0);
        sound->Frame(kSoundFrameMs);
        return rms;
    }
    FrameId Entry(uint32_t i) const { return FrameGetChild(page, i); }
    // The body's clickable anchor pieces in text order.
    static std::vector<FrameId> Pieces(FrameId body) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(body, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(body, FRAME_REL_NEXT_CHILD, c))
            if (FrameGetCode(c) == 2)
                out.push_back(c);
        return out;
    }

    TempFolder                  dir;
    std::unique_ptr<MapArchive> archive;
    std::unique_ptr<SoundRig>   sound;
    std::unique_ptr<CtlRig>     rig;
    FrameId                     watcher = 0, panel = 0, page = 0;
};

// The expand button and the header each open and close their entry with the
// toggle's sound, heard on the device; building the panel plays nothing.
TEST_F(ActMotdPointer, TheButtonAndTheHeaderToggleWithTheirSound) {
    uint32_t        count = 0;
    const uint32_t* start = ConstManifestGet(0, &count);
    EXPECT_NE(std::find(start, start + count, UI_TOGGLE_SOUND_FILE), start + count)
        << "the login screen's sound comes with the start";
    EXPECT_LT(Heard(), 5.0) << "the panel opened in silence";
    const FrameId entry = Entry(1);
    const FrameId body  = FrameGetChild(entry, 2);
    ASSERT_FALSE(FrameIsShown(body)) << "the week's entry starts closed";
    Click(FrameGetChild(entry, 0));
    EXPECT_TRUE(FrameIsShown(body)) << "the button opened it";
    EXPECT_GT(Heard(), 50.0) << "the button's toggle was not heard";
    Click(FrameGetChild(entry, 1));
    EXPECT_FALSE(FrameIsShown(body)) << "the header closed it";
    EXPECT_GT(Heard(), 50.0) << "the header's toggle was not heard";
}

// Links in a body open their address: the anchor's text= parameter, or its
// own text without one. Header and button show the hand; the body does not.
TEST_F(ActMotdPointer, LinksInTheBodyOpenTheirAddressesAndTogglesShowTheHand) {
    const FrameId entry = Entry(0);
    const FrameId body  = FrameGetChild(entry, 2);
    ASSERT_TRUE(FrameIsShown(body)) << "the first entry starts open";
    const std::vector<FrameId> pieces = Pieces(body);
    ASSERT_GE(pieces.size(), 2u);
    Click(pieces.front());
    Click(pieces.back());
    EXPECT_EQ(g_urls, (std::vector<std::string>{"https://example.com/notes", "https://example.com/plain"}));
    EXPECT_TRUE(FrameIsShown(body)) << "a link does not close its entry";

    for (uint32_t code : {0u, 1u}) {
        const FrameCursorRecord* c = FrameLookup(FrameGetChild(entry, code))->cursor.record;
        ASSERT_TRUE(c) << "child " << code << " keeps the arrow";
        EXPECT_FALSE(c->isDefault) << "child " << code;
        EXPECT_EQ(c->hotSpot[0], 8u) << "child " << code << " shows the hand";
        EXPECT_EQ(c->hotSpot[1], 0u) << "child " << code << " shows the hand";
    }
    EXPECT_EQ(FrameLookup(body)->cursor.record, nullptr);
}

// The server's body may hold an anchor that names no address: one line,
// nothing opened, the panel still there.
TEST_F(ActMotdPointer, AnAnchorWithoutAnAddressOpensNothing) {
    const FrameId body = FrameGetChild(Entry(0), 2);
    LogCapture    log;
    FrameNotifyParent(body, 8, 9, 0);  // an anchor id the text does not hold
    rig->Step();
    EXPECT_TRUE(g_urls.empty());
    EXPECT_EQ(log.Count(u"MotD link 9 names no address; nothing opened"), 1u);
    EXPECT_TRUE(FrameIsValid(panel));
}

}  // namespace
