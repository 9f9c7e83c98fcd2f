// The chat filter's lists read from profile text, the user's file followed
// on a fake clock, and the archive's second stage.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Net/Const/ConstFilterChat.h"
#include "content/ContentChatFilter.h"
#include "content/ContentMotd.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

struct Lists {
    ChatFilterList censor, suppress;
    explicit Lists(const std::string& ini) {
        ChatFilterLoadText(ini.data(), ini.size(), &censor, &suppress);
        ChatFilterCloseList(&censor);
        ChatFilterCloseList(&suppress);
    }
    // The text after suppress, then censor, as the filter applies them.
    std::u16string Apply(const std::u16string& in) const {
        std::u16string buf = in;
        buf.push_back(0);
        if (!ChatFilterMatchList(buf.data(), suppress, 0))
            ChatFilterMatchList(buf.data(), censor, 1);
        return std::u16string(buf.c_str());
    }
};

TEST(CtFilterMatch, WholeWordEdgesAndAnywhere) {
    Lists l("[ChatFilter]\nbad=Censor,Word\n");
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"bad", u"---"},
        {u"so bad day", u"so --- day"},
        {u"bad!", u"bad!"},               // '!' is no word edge
        {u"x,bad,y", u"x,---,y"},
        {u"a.bad.", u"a.---."},
        {u"-bad-", u"-----"},
        {u":bad;", u":---;"},
        {u"<bad>", u"<--->"},
        {u"\"bad\"", u"\"---\""},
        {u"(bad)", u"(bad)"},
        {u"'bad'", u"'bad'"},
        {u"badly", u"badly"},
        {u"xbad", u"xbad"},
        {u"BaD", u"---"},
        {u"badly bad", u"badly bad"},     // only the first occurrence is tested
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.Apply(c.in), c.out) << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));

    Lists any("[ChatFilter]\nbad=Censor\nugly=censor,anything\n");
    EXPECT_EQ(any.Apply(u"badly ugly"), u"---ly ----");
    EXPECT_EQ(any.Apply(u"bad bad ugly"), u"--- bad ----");  // once per entry and call
}

TEST(CtFilterMatch, SuppressFirstAndActions) {
    Lists l("[ChatFilter]\nfoo=Censor\nspam=SUPPRESS\nbar=Ignore,Word\nqux=\n");
    EXPECT_EQ(l.Apply(u"foo and SpAm"), u"");
    EXPECT_EQ(l.Apply(u"foo bar qux"), u"--- bar ---");
    EXPECT_EQ(l.Apply(u"nothing here"), u"nothing here");
}

// An empty key would end the list early and match every text.
TEST(CtFilterMatch, EmptyKeysAreSkipped) {
    Lists l("[ChatFilter]\n=Suppress\nlater=Censor\n");
    EXPECT_EQ(l.Apply(u"a later word"), u"a ----- word");
}

// Only A-Z fold: where full case folding would match, the filter does not.
TEST(CtFilterMatch, FoldsOnlyAToZ) {
    const char16_t pairs[][2] = {{u'Q', u'q'}, {u'\u00C9', u'\u00E9'}, {u'\u0130', u'i'}, {u'K', u'\u212A'},
                                 {u'\u03A3', u'\u03C3'}, {u'\u0410', u'\u0430'}};
    for (const auto& p : pairs) {
        // ICU says these fold alike...
        ASSERT_EQ(u_foldCase(p[0], U_FOLD_CASE_DEFAULT) == u_foldCase(p[1], U_FOLD_CASE_DEFAULT),
                  p[0] != u'\u0130') << int(p[0]);
        std::u16string word = u"x";
        word += p[0];
        std::u16string bom = u"\uFEFF[ChatFilter]\n" + word + u"=Censor\n";
        ChatFilterList censor, suppress;
        ChatFilterLoadText(bom.data(), bom.size() * 2, &censor, &suppress);
        ChatFilterCloseList(&censor);
        ChatFilterCloseList(&suppress);
        std::u16string text = u"x";
        text += p[1];
        text.push_back(0);
        ChatFilterMatchList(text.data(), censor, 1);
        // ...the filter leaves the other case alone unless both are A-Z.
        bool az = p[0] >= u'A' && p[0] <= u'Z' && p[1] >= u'a' && p[1] <= u'z';
        EXPECT_EQ(text[0] == u'-', az) << int(p[0]);
        std::u16string same = word;
        same.push_back(0);
        ChatFilterMatchList(same.data(), censor, 1);
        EXPECT_EQ(same[0], u'-');
    }
}

size_t Entries(const ChatFilterList& list) {
    return size_t(std::count(list.begin(), list.end(), u'\0')) - 1;
}

// The file the auth server hands out, and its malformed variants.
TEST(CtFilterMatch, TheContentSetsFile) {
    ContentBytes file;
    ContentChatFilterServerFile(&file);
    Lists l(std::string(file.begin(), file.end()));
    // Censor and suppress as word and anywhere, a key without a value and
    // one in lower case, both censoring.
    EXPECT_EQ(Entries(l.censor), 4u);
    EXPECT_EQ(Entries(l.suppress), 2u);
    // The server sends the message of the day's profile: its announcements
    // leave the filter's lists as they were.
    ContentBytes motd;
    ContentMotdServerFile(&motd);
    Lists m(std::string(motd.begin(), motd.end()));
    EXPECT_EQ(Entries(m.censor), 4u);
    EXPECT_EQ(Entries(m.suppress), 2u);
    struct Case {
        ContentChatFilterFault fault;
        size_t                 censor, suppress;
    } cases[] = {
        {CONTENT_CHAT_FILTER_EMPTY_KEY, 1, 0},
        {CONTENT_CHAT_FILTER_ODD_ACTIONS, 2, 0},  // an empty action is Censor; a third field is not read
        {CONTENT_CHAT_FILTER_CUT, 1, 1},
        {CONTENT_CHAT_FILTER_EIGHT_BIT, 1, 1},
    };
    for (const Case& c : cases) {
        ContentBytes bad;
        ContentWriteChatFilterMalformed(c.fault, &bad);
        Lists m(std::string(bad.begin(), bad.end()));
        EXPECT_EQ(Entries(m.censor), c.censor) << c.fault;
        EXPECT_EQ(Entries(m.suppress), c.suppress) << c.fault;
    }
}

uint32_t g_now = 0;
uint32_t FakeClock() {
    return g_now;
}

class CtFilterApply : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ChatFilterResetForTest();
        ChatFilterSetClockForTest(FakeClock);
        m_path = m_folder.PathW("ChatFilter.ini");
        ChatFilterSetUserFileForTest(m_path.c_str());
        g_now = 5000;
        GcApiSetDataFileState(-1);
    }
    void TearDown() override {
        ChatFilterSetClockForTest(nullptr);
        ChatFilterSetUserFileForTest(nullptr);
        ChatFilterResetForTest();
        GcApiSetDataFileState(-1);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    void Write(const std::string& text, int secondsAfter) {
        WriteFileText(m_folder / "ChatFilter.ini", text);
        std::filesystem::last_write_time(m_folder / "ChatFilter.ini",
                                         std::filesystem::file_time_type(std::chrono::seconds(1700000000 + secondsAfter)));
    }
    // The default archive is the default context's to set.
    void SetDefaultArchive(HArchive archive) {
        PropContextSet(nullptr);
        FileArchiveSetDefault(archive);
        PropContextSet(m_context);
    }
    std::u16string Apply(const std::u16string& in, uint32_t level) {
        std::u16string buf = in;
        buf.push_back(0);
        ChatFilterApply(buf.data(), level);
        return std::u16string(buf.c_str());
    }
    PropContext*   m_context = nullptr;
    TempFolder     m_folder;
    std::u16string m_path;
};

TEST_F(CtFilterApply, UserFileFollowsItsWriteTimeAtMostOncePerSecond) {
    EXPECT_EQ(Apply(u"one two", 0), u"one two");  // no file yet
    Write("[ChatFilter]\none=Censor\n", 0);
    g_now += 1;
    EXPECT_EQ(Apply(u"one two", 0), u"--- two");  // never loaded: checked every call
    Write("[ChatFilter]\ntwo=Censor\n", 10);
    g_now += 999;
    EXPECT_EQ(Apply(u"one two", 0), u"--- two");  // too soon
    g_now += 1;
    EXPECT_EQ(Apply(u"one two", 0), u"one ---");
    // An older time is no change.
    Write("[ChatFilter]\none=Censor\n", 5);
    g_now += 2000;
    EXPECT_EQ(Apply(u"one two", 0), u"one ---");
    // A deleted file keeps the lists.
    std::filesystem::remove(m_folder / "ChatFilter.ini");
    g_now += 2000;
    EXPECT_EQ(Apply(u"one two", 0), u"one ---");
    // The clock's wrap is an unsigned difference.
    Write("[ChatFilter]\none=Censor\n", 20);
    g_now = 0xFFFFFF00u;
    EXPECT_EQ(Apply(u"one two", 0), u"--- two");
    Write("[ChatFilter]\ntwo=Censor\n", 30);
    g_now = 0x200;  // 0x300 ms later
    EXPECT_EQ(Apply(u"one two", 0), u"--- two");
    g_now = 0x2E8;  // 1000 ms after the last check
    EXPECT_EQ(Apply(u"one two", 0), u"one ---");
}

TEST_F(CtFilterApply, SecondStageFromTheArchiveLoadedOnce) {
    Write("[ChatFilter]\nmine=Censor\n", 0);
    TempFolder archiveFolder;
    HArchive   archive = ArchiveOpen(archiveFolder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    HFile      file    = FileOpenIdInArchive(archive, CHAT_FILTER_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    std::string ini = "[ChatFilter]\nhost=Censor,Word\nvile=Suppress\n";
    FileWrite(file, ini.data(), uint32_t(ini.size()));
    HandleClose(HandleRecOf(file));
    SetDefaultArchive(archive);

    LogCapture log;
    // Until the server enabled it, the second stage is not read.
    EXPECT_EQ(Apply(u"mine host", 1), u"---- host");
    GcApiSetDataFileState(0);
    EXPECT_EQ(Apply(u"mine host", 0), u"---- host");  // level 0: the user's lists only
    EXPECT_EQ(Apply(u"mine host", 1), u"---- ----");
    EXPECT_EQ(Apply(u"vile mine", 2), u"");
    // Read once: removing the file changes nothing.
    SetDefaultArchive(nullptr);
    EXPECT_EQ(Apply(u"mine host", 3), u"---- ----");
    EXPECT_EQ(log.Count(u"Failed to load message of the day file."), 0u);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

TEST_F(CtFilterApply, AMissingSecondStageLogsOnce) {
    TempFolder archiveFolder;
    HArchive   archive = ArchiveOpen(archiveFolder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    SetDefaultArchive(archive);
    GcApiSetDataFileState(0);
    LogCapture log;
    EXPECT_EQ(Apply(u"plain text", 1), u"plain text");
    EXPECT_EQ(Apply(u"plain text", 2), u"plain text");
    EXPECT_EQ(log.Count(u"Failed to load message of the day file."), 1u);
    SetDefaultArchive(nullptr);
    HandleClose(HandleRecOf(archive));
}

// The built-in filter runs first and only at a nonzero level.
TEST_F(CtFilterApply, BuiltInFilterFirst) {
    GcApiSetDataFileState(0);
    LogCapture log;
    Write("[ChatFilter]\nbastard=Suppress,Word\n", 0);
    std::u16string sample = u"you bastard";
    std::u16string expect = sample;
    expect.push_back(0);
    ChatFilterCensor(expect.data(), 3);
    ASSERT_NE(std::u16string(expect.c_str()), sample);
    // Censored first, the word is no longer there for the user's suppress entry.
    EXPECT_EQ(Apply(sample, 3), std::u16string(expect.c_str()));
    EXPECT_EQ(Apply(sample, 0), u"");
}

}  // namespace
