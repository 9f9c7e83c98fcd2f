// Decoding from the content writer's string files (read from disk here; the
// e2e test fetches them from the file peer): packed, raw and secured records,
// nested strings, the cache's reads, polls, cancels and eviction, and the
// files' malformed variants.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "TextFixture.h"
#include "support/Iconv.h"
#include "support/LogCapture.h"

namespace {

// Looks a text up in the content writer's own table, so expected values do not pass through the
// decoder under test. An id the table lacks gives empty text, just as an entry with an empty text
// would.
std::u16string SourceText(uint32_t language, uint32_t id) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (strings[i].id == id)
            return ContentUtf16(strings[i].text);
    }
    return u"";
}

// Returns 0 both for an id that is not in the table and for an entry without a key, so a caller
// that needs a key must check for non-zero first.
uint64_t KeyOf(uint32_t language, uint32_t id) {
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(language, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (strings[i].id == id)
            return strings[i].key;
    }
    return 0;
}

// A file of 1024 records: the given ones, empty records elsewhere.
ContentBytes FileOf(const std::map<uint32_t, ContentBytes>& records) {
    // A record carries no id; its position in the file is its id. Gaps therefore need a filler
    // record, or every later string would shift to a lower id.
    ContentBytes out;
    for (uint32_t id = 0; id < TEXT_STRINGS_PER_FILE; ++id) {
        auto it = records.find(id);
        if (it != records.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        else
            ContentStringRecord(u"", CONTENT_STRING_PACKED, 0, &out);
    }
    return out;
}

// Builds a record from header values of the caller's choice, so a test can pair a bit width with a
// body that does not fit it. The leading size counts the 6 header bytes too: a 3-byte body gives
// 9.
ContentBytes RawRecord(uint16_t charBase, uint8_t bits, const std::vector<uint8_t>& body) {
    ContentBytes r;
    ContentPut16(&r, uint16_t(6 + body.size()));
    ContentPut16(&r, charBase);
    ContentPut8(&r, bits);
    ContentPut8(&r, 0);
    ContentPutBytes(&r, body.data(), body.size());
    return r;
}

class TextDecodeTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        RegisterWriterFiles();
        TextSetStringInfo(TEXT_STRING_COUNT, nullptr);
    }

    // The language stays set after the call, and later TextDecode calls in the same test rely on
    // that. The done check tells a text that is truly empty from one that never came.
    std::u16string DecodeIn(uint32_t language, const char16_t* coded) {
        TextSetLanguage(language);
        bool           done = false;
        std::u16string text = Decode(coded, &done);
        EXPECT_TRUE(done);
        return text;
    }

    // Nests string 1003 three levels deep. Parameters 10 and 11 each take a coded string and 0
    // ends the list; only the innermost level holds 1001, the outer ones put the previous level in
    // its place.
    const char16_t* ThreeDeep() {
        const char16_t* inner  = TextEncodeStringParams(1003, 10u, TextEncodeString(1001), 11u, TextEncodeString(1005), 0u);
        const char16_t* middle = TextEncodeStringParams(1003, 10u, inner, 11u, TextEncodeString(1005), 0u);
        return TextEncodeStringParams(1003, 10u, middle, 11u, TextEncodeString(1005), 0u);
    }

    // Counts waiting entries as well as loaded ones.
    size_t Cached() { return TextGetContext()->cache.entries.size(); }
};

// The whole table is encoded before the first decode, so the encoders' results must stay valid
// across all those calls. The languages differ in more than words: 1000 is grouped as 1,000 or
// 1.000, a count of 1 selects "coin", and the Korean 1003 puts parameter 11 before parameter 10.
// Id 1025 lies in file 1, since each file holds 1024 ids.
TEST_F(TextDecodeTest, TheWritersStringsDecodeInEachLanguage) {
    struct Case {
        uint32_t        language;
        const char16_t* coded;
        std::u16string  text;
    } cases[] = {
        {0, TextEncodeString(1001), u"Hello, traveller!"},
        {0, TextEncodeStringParams(1004, 10u, TextEncodeString(1005), 0u), u"Take the sword."},
        {0, TextEncodeStringParams(1006, 1u, 1000u, 0u), u"You have 1,000 coins."},
        {0, TextEncodeStringParams(1006, 1u, 1u, 0u), u"You have 1 coin."},
        {0, ThreeDeep(), u"Hello, traveller! of sword of sword of sword"},
        {0, TextEncodeString(1009), u""},
        {0, TextEncodeString(1025), u"Second file"},
        {0, TextAppendString(TextEncodeString(1005), 1005), u"swordsword"},
        {3, TextEncodeString(1001), u"Hallo, Reisender!"},
        {3, TextEncodeStringParams(1004, 10u, TextEncodeString(1005), 0u), u"Nimm das Schwert."},
        {3, TextEncodeStringParams(1006, 1u, 1000u, 0u), u"Du hast 1.000 M\u00fcnzen."},
        {3, ThreeDeep(), u"Hallo, Reisender! von Schwert von Schwert von Schwert"},
        {1, TextEncodeString(1001), SourceText(1, 1001)},
        {1, TextEncodeStringParams(1004, 10u, TextEncodeString(1005), 0u), u"\uac80\uc744 \ubc1b\uc558\ub2e4."},
        {1, TextEncodeStringParams(1006, 1u, 1000u, 0u), u"\ub3d9\uc804 1,000\uac1c"},
        {1, ThreeDeep(), u"\uac80\uc758 \uac80\uc758 \uac80\uc758 " + SourceText(1, 1001)},
    };
    for (const Case& c : cases) {
        // Narrowing to char garbles text outside ASCII, which is harmless here because it only
        // labels a failure.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text.begin(), c.text.end())));
        EXPECT_EQ(DecodeIn(c.language, c.coded), c.text);
    }
}

TEST_F(TextDecodeTest, RawRecordsAreTheUtf16OfTheSourceTexts) {
    uint32_t        count = 0;
    const uint32_t* langs = ContentStringLanguages(&count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t             strings = 0;
        const ContentString* all     = ContentStringsOf(langs[i], &strings);
        for (uint32_t s = 0; s < strings; ++s) {
            // Keeps to unkeyed raw strings of file 0; files further on may be left out of the
            // registered set, as Korean file 1 is.
            if (all[s].form != CONTENT_STRING_RAW || all[s].key || all[s].id >= TEXT_STRINGS_PER_FILE)
                continue;
            // Iconv gives a second opinion on the conversion, independent of the writer's
            // ContentUtf16. The bytes are then joined as little-endian explicitly, so the host's
            // byte order does not matter.
            std::string    utf16 = IconvConvert("UTF-16LE", "UTF-8", all[s].text, strlen(all[s].text));
            std::u16string expected(utf16.size() / 2, 0);
            for (size_t k = 0; k < expected.size(); ++k)
                expected[k] = char16_t(LoadLe16(reinterpret_cast<const uint8_t*>(utf16.data()) + 2 * k));
            // 0xD83D is the high surrogate of U+1F400 to U+1F7FF, so this makes sure the source
            // text really exercises a surrogate pair.
            EXPECT_TRUE(expected.find(char16_t(0xD83D)) != std::u16string::npos);  // beyond the BMP
            EXPECT_EQ(DecodeIn(langs[i], TextEncodeString(all[s].id)), expected);
        }
    }
}

TEST_F(TextDecodeTest, SecuredStringsNeedTheirKeyValue) {
    for (uint32_t language : {0u, 1u, 3u}) {
        SCOPED_TRACE(language);
        uint64_t key = KeyOf(language, 1007);
        ASSERT_NE(key, 0u);
        // The string is held in a local because its c_str() is used by several statements.
        std::u16string keyed = TextKeyed(1007, key);
        ASSERT_TRUE(TextValidateCoded(keyed.c_str()));
        EXPECT_EQ(DecodeIn(language, keyed.c_str()), SourceText(language, 1007));
        // A wrong key yields other text (or none, when it unpacks to control characters).
        LogCapture log;
        EXPECT_NE(DecodeIn(language, TextKeyed(1007, key ^ 1).c_str()), SourceText(language, 1007));
    }
}

TEST_F(TextDecodeTest, APresentStringIsDeliveredBeforeDecodeReturns) {
    EXPECT_EQ(DecodeIn(0, TextEncodeString(1001)), u"Hello, traveller!");
    Result r;
    // No TextUpdate runs between this call and the check, so the callback must have fired inside
    // TextDecode itself.
    TextDecode(TextEncodeString(1006), OnResult, &r);
    EXPECT_TRUE(r.done);  // the whole file was cached by the first read
    // Without its number parameter the string keeps both spaces around the gap and the singular
    // form.
    EXPECT_EQ(r.text, u"You have  coin.");
    // Cancelling after delivery does nothing.
    TextDecodeCancel(OnResult, &r);
    // OnResult fails the test on a second delivery, so this tick would expose one.
    TextUpdate(100);
}

TEST_F(TextDecodeTest, ACutFileServesWhatItHoldsAndLogsWhereItBreaks) {
    LogCapture log;
    // File 10 starts at id 10240, so 10241 is its record 1 and the break at 10246 is record 6.
    // Records ahead of the break are still served.
    EXPECT_EQ(DecodeIn(3, TextEncodeString(10241)), u"Zweite Datei");
    EXPECT_TRUE(log.Has(u"Invalid text string file data at language 3 string 10246"));
    Result r;
    // This id lies behind the break, so the request stays pending instead of ending with empty
    // text.
    TextDecode(TextEncodeString(10256), OnResult, &r);
    for (int i = 0; i < 20; ++i)
        TextUpdate(100);
    EXPECT_FALSE(r.done);
    // The pending request still points at the local r, so it is withdrawn before r goes out of
    // scope.
    TextDecodeCancel(OnResult, &r);
}

TEST_F(TextDecodeTest, AMissingFileIsPolledUntilItComes) {
    TextSetLanguage(1);
    std::vector<int> order;
    auto             first  = [](void* p, const char16_t[]) { static_cast<std::vector<int>*>(p)->push_back(1); };
    auto             second = [](void* p, const char16_t[]) { static_cast<std::vector<int>*>(p)->push_back(2); };
    TextDecode(TextEncodeString(1025), first, &order);
    TextDecode(TextEncodeString(1025), second, &order);
    Result cancelled;
    TextDecode(TextEncodeString(1025), OnResult, &cancelled);
    // A request is named by its callback and parameter together, so the two others for the same
    // string stay.
    TextDecodeCancel(OnResult, &cancelled);
    // 40 ticks of 50 ms are 2000 ms, which spans many polls of the absent file.
    for (int i = 0; i < 40; ++i)
        TextUpdate(50);
    EXPECT_TRUE(order.empty());
    // The file turns up: the next poll (within 128 ms) reads it once and
    // serves both requests, the later one first; the cancelled one never.
    ContentRng   rng(1);
    ContentBytes bytes;
    // The second argument packs the language above the file number: 1 << 8 | 1 is 257, language 1,
    // file 1. The file name below must be the one RegisterFiles already gave to the context.
    ContentWriteStrings(rng, 1 << 8 | 1, &bytes);
    WriteFileText(m_folder / "strings-1-1.bin", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(WaitUntil([&] {
        TextUpdate(16);
        return !order.empty();
    }, 3000));
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_FALSE(cancelled.done);
}

TEST_F(TextDecodeTest, IdleStringsAreEvictedAfterAMinuteWaitingOnesStay) {
    TextSetLanguage(1);
    Result waiting;
    TextDecode(TextEncodeString(1025), OnResult, &waiting);  // its file never comes
    EXPECT_EQ(DecodeIn(0, TextEncodeString(1001)), u"Hello, traveller!");
    size_t cached = Cached();
    EXPECT_GT(cached, 5u);  // the whole file's strings
    const TextCache& cache = TextGetContext()->cache;
    // Decode ticks the clock while it waits, so the string may already have aged. Subtracting that
    // age lands exactly on the limit: an age of 3 leaves a tick of 59997.
    uint32_t         age   = cache.clock - cache.entries.at(1001)->stamp;
    TextUpdate(60000 - age);
    EXPECT_EQ(Cached(), cached);
    // At exactly 60000 ms idle nothing may go; one millisecond more starts the eviction.
    TextUpdate(1);
    EXPECT_LT(Cached(), cached);
    // Eviction is spread over ticks (a bounded number a tick).
    for (size_t tick = 0; tick < cached && Cached() > 1; ++tick)
        TextUpdate(1);
    EXPECT_EQ(Cached(), 1u);  // only the waiting one
    EXPECT_FALSE(waiting.done);
    // Asked for again, the file is read again.
    EXPECT_EQ(DecodeIn(0, TextEncodeString(1001)), u"Hello, traveller!");
    TextDecodeCancel(OnResult, &waiting);
}

TEST_F(TextDecodeTest, IdsWithoutAStringAreEmptyText) {
    EXPECT_EQ(DecodeIn(1, TextEncodeString(60000)), u"");      // no string in Korean's file
    EXPECT_EQ(DecodeIn(0, TextEncodeString(4000000)), u"");    // beyond the string count
    // The missing string empties only its own parameter; the rest of the surrounding text stays.
    EXPECT_EQ(DecodeIn(0, TextEncodeStringParams(1003, 10u, TextEncodeString(4000000), 11u, TextEncodeString(1005), 0u)),
              u" of sword");
    // Languages without files read the first language's.
    EXPECT_EQ(DecodeIn(11, TextEncodeString(1001)), u"Hello, traveller!");
    // A broken coded string from a server is logged and shows as string 0.
    LogCapture     log;
    const char16_t broken[] = {261, 4, 0};
    EXPECT_EQ(DecodeIn(0, broken), u"");
    EXPECT_TRUE(log.Has(u"Invalid coded text string"));
    // A server's literal text may end in a backslash.
    TArray<char16_t> trailing;
    // After the id, word 3 opens the literal text and 1 closes it. The backslash stands right
    // before the closing word and must neither swallow it nor vanish.
    TextWriteValue(&trailing, 1005);
    for (char16_t w : {char16_t(3), u'x', u'\\', char16_t(1), char16_t(0)})
        trailing.Add(w);
    EXPECT_EQ(DecodeIn(0, trailing.Ptr()), u"swordx\\");
}

TEST_F(TextDecodeTest, TextsWithControlCharactersAreLoggedAndEmpty) {
    std::map<uint32_t, ContentBytes> records;
    // The literal is split because a \x escape takes every hex digit that follows, and b is one.
    ContentStringRecord(u"a\x05" u"b", CONTENT_STRING_RAW, 0, &records[1]);
    ContentStringRecord(u"a\x1f" u"b", CONTENT_STRING_RAW, 0, &records[2]);
    ContentStringRecord(u"x%str1%", CONTENT_STRING_PACKED, 0, &records[3]);
    // Read from the low bits up, the bytes give the 6-bit values 32, 33, 34 and 35. Value 32
    // stands for charBase, so they become 'a' to 'd', and the text ends where the 24 bits run out.
    records[4] = RawRecord(u'a', 6, {0x60, 0x28, 0x8E});     // 3 bytes, 6 bits: "abcd", then past the end
    // Packed reading takes 0x0041, 65, as the first 16-bit value: 65 - 32 + 0 is 33, '!'. The lone
    // last byte, 0x42, counts as 66 and gives 34, the double quote.
    records[5] = RawRecord(0, 16, {0x41, 0x00, 0x42});             // odd raw length: read as packed
    ContentBytes file = FileOf(records);
    // A language the set gives no files of its own.
    constexpr uint32_t language = 17;
    RegisterFiles(language, {&file});
    LogCapture log;
    EXPECT_EQ(DecodeIn(language, TextEncodeString(1)), u"");
    EXPECT_TRUE(log.Has(u"Invalid text string 1"));
    // An invalid nested string counts as empty without spoiling the string around it.
    EXPECT_EQ(DecodeIn(language, TextEncodeStringParams(3, 10u, TextEncodeString(1), 0u)), u"x");
    // Cleared so that the checks for string 2 cannot be met by lines logged for string 1.
    log.Clear();
    EXPECT_EQ(DecodeIn(language, TextEncodeString(2)), u"");
    EXPECT_TRUE(log.Has(u"Invalid string:"));
    EXPECT_TRUE(log.Has(u"0061 001f 0062 "));
    EXPECT_EQ(DecodeIn(language, TextEncodeString(4)), u"abcd");
    EXPECT_EQ(DecodeIn(language, TextEncodeString(5)), u"!\"");
}

TEST_F(TextDecodeTest, MalformedFilesStopTheWalkWithOneLine) {
    for (uint32_t fault = 0; fault < CONTENT_STRING_FAULTS; ++fault) {
        SCOPED_TRACE(g_contentStringFaultNames[fault]);
        // Each fault needs a fresh context, or strings cached in the previous round would answer.
        // The base SetUp is called on purpose: it registers no writer files, so the malformed one
        // is the only file. The fixture's own TearDown ends the last round.
        TearDown();
        TextTest::SetUp();
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        ContentBytes bytes;
        ContentWriteStringsMalformed(ContentStringFault(fault), &bytes);
        RegisterFiles(0, {&bytes});
        LogCapture log;
        EXPECT_EQ(DecodeIn(0, TextEncodeString(1001)), u"Hello, traveller!");
        // The broken record is reported once, although the walk cannot go on to any record behind
        // it.
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.Has(u"Invalid text string file data at language 0 string 1005"));
        Result r;
        // 1006 comes right after the broken record 1005, so it is never reached and its request
        // keeps waiting.
        TextDecode(TextEncodeString(1006), OnResult, &r);
        for (int i = 0; i < 10; ++i)
            TextUpdate(100);
        EXPECT_FALSE(r.done);
        TextDecodeCancel(OnResult, &r);
    }
}

}  // namespace
