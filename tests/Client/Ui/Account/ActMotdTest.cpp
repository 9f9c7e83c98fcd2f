// The message of the day's reader on the content writer's profiles: the token
// cases (exact and partial flags against territory and language, an unknown
// token skipping only its section with one log line, malformed files), the
// yearly event windows at chosen UTC times, the weekly entries per week, the
// content set's texts for every entry, and the fixed time KV_MOTD_TIME takes.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/OsCalendar.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/Account/ActMotd.h"
#include "Engine/Controls/Ctl.h"
#include "content/ContentMotd.h"
#include "content/ContentStrings.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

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
    const FrameId panel = FrameCreate(0, 0, 1, ActMotdProc, 0, nullptr);
    FrameSetRect(panel, {100, 100}, {360, 440});
    FrameSetRect(FrameGetChild(panel, 1), {16, 16}, {328, 376});  // where the form puts the list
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

}  // namespace
