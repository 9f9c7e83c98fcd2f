// Coded text end to end: the string files of the content set, fetched by
// the download controller from the file peer on loopback as the text module
// asks for them, and decoded in three languages and in those that read
// English; a file that never comes, a cut one, cancels and eviction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "Base/Rtl/Str.h"
#include "Client/Const/ConstText.h"
#include "Client/Lang/Lang.h"
#include "Client/Main/MainCli.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"
#include "TextFixture.h"
#include "content/Content.h"
#include "content/ContentStrings.h"
#include "support/DnLoopback.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "support/KvContentSet.h"

namespace {

std::multiset<uint32_t> s_asked;

// The start-up's download function, counted.
void CountedDownload(uint32_t fileId) {
    s_asked.insert(fileId);
    MainCliRequestStringFile(fileId);
}

struct Result {
    bool           done = false;
    std::u16string text;
};

void OnResult(void* param, const char16_t text[]) {
    auto* r = static_cast<Result*>(param);
    EXPECT_FALSE(r->done);
    r->done = true;
    r->text = text;
}

std::u16string Source(uint32_t language, uint32_t id, uint64_t* key = nullptr) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (strings[i].id == id) {
            if (key)
                *key = strings[i].key;
            return ContentUtf16(strings[i].text);
        }
    }
    return u"";
}

class TextLoopback : public testing::Test {
protected:
    void SetUp() override {
        const std::string set = KvContentSet();
        ASSERT_FALSE(set.empty());
        ASSERT_TRUE(m_download.Start(set));
        MainCliStartText();
        TextSetDownloadFunc(CountedDownload, TEXT_STRINGS_PER_FILE);
        s_asked.clear();
    }

    // Ticks the program's way (the download's poll, the text module) until
    // the result comes or the time is up.
    bool Tick(Result* r, uint32_t ms = 15000) {
        return WaitUntil([&] {
            m_download.Pump();
            TextUpdate(16);
            TextRecycleBuffers();
            return r->done;
        }, ms);
    }

    std::u16string Decode(uint32_t language, const char16_t* coded) {
        TextSetLanguage(language);
        Result r;
        TextDecode(coded, OnResult, &r);
        EXPECT_TRUE(Tick(&r)) << "no text for language " << language;
        return r.text;
    }

    DnLoopback m_download;
};

TEST_F(TextLoopback, TheStartUpRegistersTheContentSetsFiles) {
    for (uint32_t language = 0; language < TEXT_LANGUAGES; ++language) {
        uint32_t        count = 0;
        const uint32_t* ids   = ConstTextGetFileIds(language, &count);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t served = ContentStringFileBaseId(language, k);
            EXPECT_EQ(ids[k], served ? served : ContentStringMissingBaseId(language, k)) << language << " " << k;
        }
        EXPECT_EQ(TextGetContext()->cache.m_fileArray[language].Count(), count);
    }
}

// A language that holds of its own only the files with the languages'
// names reads English everywhere else, those files' other texts included,
// so a machine set to it starts with English's interface.
TEST_F(TextLoopback, AnEnglishBasedLanguageReadsEnglishBesideItsOwnName) {
    struct Case {
        uint32_t       language;
        uint32_t       nameId;
        std::u16string name;
    };
    const Case cases[] = {
        {2, 2565, u"Fran\u00e7ais"},
        {4, 2567, u"Italiano"},
        {5, 2568, u"Espa\u00f1ol"},
        {6, 2569, u"\u7e41\u9ad4\u4e2d\u6587"},
        {7, 2570, u"\u7b80\u4f53\u4e2d\u6587"},
        {8, 57795, u"\u65e5\u672c\u8a9e"},
        {9, 44179, u"Polski"},
        {10, 58781, u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    };
    uint32_t             count   = 0;
    const ContentString* english = ContentStringsOf(0, &count);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // An English text of the name's own file that names no language and
        // takes no parameters (it decodes as it stands), and texts of two
        // other files.
        auto isName = [](uint32_t id) {
            for (uint32_t language = 0; language <= 10; ++language)
                if (LangGetNameTextId(language) == id)
                    return true;
            return false;
        };
        uint32_t neighbour = 0;
        for (uint32_t i = 0; i < count && !neighbour; ++i) {
            if (english[i].id / TEXT_STRINGS_PER_FILE == c.nameId / TEXT_STRINGS_PER_FILE && !isName(english[i].id) &&
                english[i].text[0] && !std::strchr(english[i].text, '%'))
                neighbour = english[i].id;
        }
        ASSERT_NE(neighbour, 0u);
        for (uint32_t id : {neighbour, 1001u, 100287u}) {
            ASSERT_NE(Source(0, id), u"") << id;
            EXPECT_EQ(Decode(c.language, TextEncodeString(id)), Source(0, id)) << id;
        }
        EXPECT_EQ(Decode(c.language, TextEncodeString(c.nameId)), c.name);
    }
}

TEST_F(TextLoopback, TextsOfThreeLanguagesComeFromTheFilePeer) {
    for (uint32_t language : {0u, 1u, 3u}) {
        SCOPED_TRACE(language);
        const char16_t* inner  = TextEncodeStringParams(1003, 10u, TextEncodeString(1001), 11u, TextEncodeString(1005), 0u);
        const char16_t* middle = TextEncodeStringParams(1003, 10u, inner, 11u, TextEncodeString(1005), 0u);
        const char16_t* outer  = TextEncodeStringParams(1003, 10u, middle, 11u, TextEncodeString(1005), 0u);
        std::u16string  greeting = Source(language, 1001), noun = Source(language, 1005);
        if (language == 3)
            noun = u"Schwert";  // its gender marker is gone
        std::u16string expected = greeting;
        for (int level = 0; level < 3; ++level) {
            std::u16string of = Source(language, 1003);
            std::u16string filled;
            for (size_t i = 0; i < of.size();) {
                if (of.compare(i, 6, u"%str1%") == 0) {
                    filled += expected;
                    i += 6;
                } else if (of.compare(i, 6, u"%str2%") == 0) {
                    filled += noun;
                    i += 6;
                } else {
                    filled += of[i++];
                }
            }
            expected = filled;
        }
        EXPECT_EQ(Decode(language, outer), expected);
        EXPECT_EQ(Decode(language, TextEncodeString(1002)), Source(language, 1002));  // raw, beyond the BMP
        EXPECT_EQ(Decode(language, TextEncodeString(1009)), u"");                  // an empty record
        uint64_t       key    = 0;
        std::u16string secret = Source(language, 1007, &key);
        EXPECT_EQ(Decode(language, TextKeyed(1007, key).c_str()), secret);
    }
    EXPECT_EQ(Decode(0, TextEncodeStringParams(1006, 1u, 1000u, 0u)), u"You have 1,000 coins.");
    EXPECT_EQ(Decode(3, TextEncodeStringParams(1006, 1u, 1000u, 0u)), u"Du hast 1.000 M\u00fcnzen.");
    EXPECT_EQ(Decode(0, TextEncodeString(1025)), u"Second file");
    // Each file was asked for once.
    for (uint32_t id : s_asked)
        EXPECT_EQ(s_asked.count(id), 1u) << id;
}

TEST_F(TextLoopback, AMissingFileLeavesItsTextsWaitingAndACutOneServesWhatItHolds) {
    LogCapture log;
    TextSetLanguage(1);
    Result missing;
    TextDecode(TextEncodeString(1025), OnResult, &missing);
    EXPECT_EQ(Decode(3, TextEncodeString(10241)), u"Zweite Datei");
    EXPECT_TRUE(log.Has(u"Invalid text string file data at language 3 string 10246"));
    TextSetLanguage(3);
    Result cut;
    TextDecode(TextEncodeString(10256), OnResult, &cut);
    EXPECT_FALSE(Tick(&missing, 1500));
    EXPECT_FALSE(cut.done);
    EXPECT_EQ(s_asked.count(ContentStringMissingBaseId(1, 1)), 1u);  // asked once, polled since
    TextDecodeCancel(OnResult, &missing);
    TextDecodeCancel(OnResult, &cut);
}

TEST_F(TextLoopback, CancelBeforeAndAfterDelivery) {
    Result before, after;
    TextSetLanguage(0);
    TextDecode(TextEncodeString(1001), OnResult, &before);
    // The file may be here already (it comes on other threads), and then the
    // text came at once; otherwise the cancelled request never calls back.
    const bool pending = !before.done;
    TextDecodeCancel(OnResult, &before);
    EXPECT_EQ(Decode(0, TextEncodeString(1001)), Source(0, 1001));
    if (pending) {
        EXPECT_FALSE(before.done);
    }
    TextDecode(TextEncodeString(1005), OnResult, &after);
    ASSERT_TRUE(after.done);  // the file is read: delivered at once
    TextDecodeCancel(OnResult, &after);
    EXPECT_EQ(after.text, u"sword");
}

TEST_F(TextLoopback, StringsIdleForAMinuteAreEvictedAndReadAgainWithoutADownload) {
    EXPECT_EQ(Decode(0, TextEncodeString(1001)), Source(0, 1001));
    EXPECT_GT(TextGetContext()->cache.entries.size(), 5u);
    const size_t cached = TextGetContext()->cache.entries.size();
    size_t       asked  = s_asked.size();
    TextUpdate(60001);
    // Eviction is spread over ticks (a bounded number a tick), so a file of
    // many strings empties over a few more.
    EXPECT_LT(TextGetContext()->cache.entries.size(), cached);
    for (size_t tick = 0; tick < cached && !TextGetContext()->cache.entries.empty(); ++tick)
        TextUpdate(1);
    EXPECT_EQ(TextGetContext()->cache.entries.size(), 0u);
    EXPECT_EQ(Decode(0, TextEncodeString(1001)), Source(0, 1001));
    EXPECT_EQ(s_asked.size(), asked);
}

}  // namespace
