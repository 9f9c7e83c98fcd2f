/*
 * Checks a settings store that parses ini-style text into sections, keys and comma-separated
 * values, and reads them back as strings or numbers. ProfileFrom feeds UTF-16 text in and Get
 * reads with a recognisable default, so an absent value shows up in a comparison. Further tests
 * cover file encodings, layering of files and setters, enumeration and saving. Tests that look at
 * messages share g_logged, which a sink fills while the fixture is active and which has to be
 * cleared before each new check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "support/Iconv.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

// Shifting the bytes out low half first gives the same result whatever the byte order of the host.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// A profile holding the text as a little-endian file with its mark gives it.
HProfile ProfileFrom(const std::u16string& text) {
    // The caller owns the returned handle and has to close it.
    HProfile    profile = ProfileCreate();
    std::string bytes   = Utf16Le(u"\xFEFF" + text);
    ProfileAddText(profile, bytes.data(), bytes.size());
    return profile;
}

// The value is copied into a string, so the result stays valid after the profile is closed.
std::u16string Get(HProfile profile, const char16_t section[], const char16_t key[],
                   uint32_t index = 0) {
    const char16_t* value = ProfileGetString(profile, section, key, u"<default>", index);
    return value;
}

std::vector<std::u16string> g_logged;

// The sink is a plain function with no state of its own, hence the file-level vector; the text is
// copied into it.
void CaptureLog(LogSeverity, const char16_t text[]) { g_logged.push_back(text); }

class ProfileLogTest : public testing::Test {
protected:
    void SetUp() override {
        g_logged.clear();
        ASSERT_TRUE(LogAddSink(CaptureLog));
    }
    // Without this the sink would stay registered and go on collecting lines in later tests.
    void TearDown() override { LogRemoveSink(CaptureLog); }
    bool Logged(const std::u16string& part) {
        for (const std::u16string& line : g_logged)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

}  // namespace

TEST(ProfileTest, ParserRules) {
    // A semicolon starts a comment only at the start of a line or after white space: "0.7 ; loud"
    // gives 0.7, but "a;b" stays whole. Quotes keep spaces, commas and line breaks, with CRLF read
    // as a single newline, and an unclosed quote runs to the end of the text, so the j after it is
    // never a key. Section and key names match without regard to case.
    const struct {
        const char16_t* text;
        const char16_t* section;
        const char16_t* key;
        uint32_t        index;
        const char16_t* expected;
        // The number of values the key has, whichever index is asked for. "a,,b" counts 3 although
        // its middle value is absent and gives the default, while a trailing comma adds none, so
        // "a," counts 1. Repeated keys merge by index: "a,b,c" and then "x" leaves x, b, c and
        // still counts 3.
        uint32_t        count;
    } cases[] = {
        {u"[Prefs]\r\nVolume = 0.5, 0.7 ; loud\r\n", u"Prefs", u"Volume", 1, u"0.7", 2},
        {u"[Prefs]\r\nVolume = 0.5, 0.7 ; loud\r\n", u"prefs", u"VOLUME", 0, u"0.5", 2},
        {u"Name=\"a, b\";x\r\n", u"", u"Name", 0, u"a, b;x", 1},
        {u"k=a,,b", u"", u"k", 1, u"<default>", 3},
        {u"k=a,,b", u"", u"k", 2, u"b", 3},
        {u"k=a,\r\n", u"", u"k", 0, u"a", 1},
        {u"k=a, \n", u"", u"k", 1, u"<default>", 1},
        {u"lonely\r\n", u"", u"lonely", 0, u"<default>", 0},
        {u"  spaced key \t= v", u"", u"spaced key", 0, u"v", 1},
        {u"k=a;b", u"", u"k", 0, u"a;b", 1},
        {u";k=a\r\nj=b", u"", u"k", 0, u"<default>", 0},
        {u"k=a ;b\r\nj=c", u"", u"j", 0, u"c", 1},
        {u"k=\"  keep  \" , next", u"", u"k", 0, u"  keep  ", 2},
        {u"k=\"multi\r\nline\"", u"", u"k", 0, u"multi\nline", 1},
        {u"k=\"open\r\nj=x", u"", u"k", 0, u"open\nj=x", 1},
        {u"k=\"open\r\nj=x", u"", u"j", 0, u"<default>", 0},
        {u"[ A b ]k=v", u" A b ", u"k", 0, u"v", 1},
        {u"[Unclosed\r\nk=v", u"Unclosed", u"k", 0, u"v", 1},
        {u"[S]\r\nk=1\r\n[s]\r\nk=2,3", u"S", u"k", 0, u"2", 2},
        {u"k=a,b,c\r\nk=x", u"", u"k", 1, u"b", 3},
        {u"k=a,b,c\r\nk=x", u"", u"k", 0, u"x", 3},
        {u"=v", u"", u"", 0, u"v", 1},
        {u"k=v", u"", u"k", 0, u"v", 1},
    };
    for (const auto& c : cases) {
        HProfile profile = ProfileFrom(c.text);
        EXPECT_EQ(Get(profile, c.section, c.key, c.index), c.expected)
            << testing::PrintToString(std::u16string(c.text));
        EXPECT_EQ(ProfileGetValueCount(profile, c.section, c.key), c.count)
            << testing::PrintToString(std::u16string(c.text));
        ProfileClose(profile);
    }
}

TEST_F(ProfileLogTest, EmptyTextIsIgnoredSilently) {
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, "", 0);
    EXPECT_EQ(Get(profile, u"", u"k"), u"<default>");
    EXPECT_TRUE(g_logged.empty());
    ProfileClose(profile);
}

// The same text comes as UTF-16 in both byte orders, each with its mark, and as UTF-8 without and
// with one. All four must give the same value.
TEST(ProfileTest, EncodingsOfFiles) {
    const std::string little = std::string("\xFF\xFE", 2) + Utf16Le(u"k=\u00E9t\u00E9");
    std::string       big    = "\xFE\xFF";
    for (char16_t c : std::u16string(u"k=\u00E9t\u00E9")) {
        big += char(c >> 8);
        big += char(c & 0xFF);
    }
    // The letter t ends the escape before it; a hex digit in its place would be read as part of
    // the escape.
    const std::string narrow     = "k=\xC3\xA9t\xC3\xA9";
    const std::string narrowMark = "\xEF\xBB\xBF" + narrow;
    for (const std::string* bytes : std::vector<const std::string*>{&little, &big, &narrow, &narrowMark}) {
        HProfile profile = ProfileCreate();
        ProfileAddText(profile, bytes->data(), bytes->size());
        EXPECT_EQ(Get(profile, u"", u"k"), u"\u00E9t\u00E9");
        ProfileClose(profile);
    }
}

TEST_F(ProfileLogTest, Numbers) {
    // The integer readings take the base from the prefix, so "010" is 8, but the float reading
    // gives 10. Signed values clamp at both ends. Unsigned ones clamp at the top, yet a negative
    // wraps: -2147483649 plus 2^32 is 2147483647, or 0x7FFFFFFF. Trailing characters are logged
    // and the leading number is kept, while "abc" falls back to the defaults passed in below.
    const struct {
        const char16_t* value;
        int32_t         asInt;
        uint32_t        asUnsigned;
        float           asFloat;
        // Null means that the signed reading must log nothing at all.
        const char16_t* logged;  // for the integer reading
    } cases[] = {
        {u"12", 12, 12, 12.0f, nullptr},
        {u"0x10", 16, 16, 16.0f, nullptr},
        {u"010", 8, 8, 10.0f, nullptr},
        {u"-5", -5, 0xFFFFFFFBu, -5.0f, nullptr},
        {u"12abc", 12, 12, 12.0f, u"contains trailing non-whitespace characters"},
        {u"abc", -7, 7, 0.5f, u"is not a valid integer"},
        {u"2147483648", INT32_MAX, 0x80000000u, 2147483648.0f, nullptr},
        {u"-2147483649", INT32_MIN, 0x7FFFFFFFu, -2147483649.0f, nullptr},
        {u"4294967296", INT32_MAX, UINT32_MAX, 4294967296.0f, nullptr},
        {u"\"  42  \"", 42, 42, 42.0f, nullptr},
        {u"0.5", 0, 0, 0.5f, u"contains trailing"},
        {u"1e3", 1, 1, 1000.0f, u"contains trailing"},
        {u"0x", 0, 0, 0.0f, u"contains trailing"},
        {u"+3", 3, 3, 3.0f, nullptr},
    };
    for (const auto& c : cases) {
        g_logged.clear();
        HProfile profile = ProfileFrom(u"[n]\r\nv=" + std::u16string(c.value));
        EXPECT_EQ(ProfileGetInt(profile, u"n", u"v", -7), c.asInt) << testing::PrintToString(std::u16string(c.value));
        // The log is examined before the unsigned and float readings, whose own messages would
        // otherwise mix with those of the signed one.
        if (c.logged)
            EXPECT_TRUE(Logged(c.logged)) << testing::PrintToString(std::u16string(c.value));
        else
            EXPECT_TRUE(g_logged.empty()) << testing::PrintToString(std::u16string(c.value));
        EXPECT_EQ(ProfileGetUnsigned(profile, u"n", u"v", 7), c.asUnsigned);
        EXPECT_FLOAT_EQ(ProfileGetFloat(profile, u"n", u"v", 0.5f), c.asFloat);
        ProfileClose(profile);
    }
    g_logged.clear();
    // A missing key and the absent value of "e=," give the default silently. Only text that is
    // present and cannot be parsed is reported, so the reading of v has to come last.
    HProfile profile = ProfileFrom(u"[n]\r\nv=abc\r\ne=,");
    EXPECT_EQ(ProfileGetInt(profile, u"n", u"missing", 3), 3);
    EXPECT_EQ(ProfileGetInt(profile, u"n", u"e", 4), 4);
    EXPECT_TRUE(g_logged.empty());
    EXPECT_FLOAT_EQ(ProfileGetFloat(profile, u"n", u"v", 2.5f), 2.5f);
    EXPECT_TRUE(Logged(u"The profile string [n]:v:'abc' is not a valid float."));
    ProfileClose(profile);
}

TEST(ProfileTest, LaterFilesAndSettersReplaceOnlyTheirIndices) {
    TempFolder folder;
    WriteFileText(folder / "a.ini", "\xFF\xFE" + Utf16Le(u"[S]\r\nk=a,b,c\r\nonly=1\r\n"));
    WriteFileText(folder / "b.ini", "\xFF\xFE" + Utf16Le(u"[s]\r\nK=x\r\n"));
    HProfile profile = ProfileCreate();
    // The second file's [s] and K match S and k, and its single value replaces index 0 only: a, b,
    // c becomes x, b, c.
    EXPECT_TRUE(ProfileAddFile(profile, folder.PathW("a.ini").c_str()));
    EXPECT_TRUE(ProfileAddFile(profile, folder.PathW("b.ini").c_str()));
    EXPECT_FALSE(ProfileAddFile(profile, folder.PathW("missing.ini").c_str()));
    EXPECT_EQ(Get(profile, u"S", u"k", 0), u"x");
    EXPECT_EQ(Get(profile, u"S", u"k", 2), u"c");
    EXPECT_EQ(Get(profile, u"S", u"only"), u"1");
    // Setting index 5 of a key with three values extends it to six; 3 and 4 stay absent and read
    // as the default.
    ProfileSetString(profile, u"S", u"k", u"z", 5);
    EXPECT_EQ(ProfileGetValueCount(profile, u"S", u"k"), 6u);
    EXPECT_EQ(Get(profile, u"S", u"k", 4), u"<default>");
    // The number is above INT32_MAX, so it would not survive a detour through a signed value.
    ProfileSetUnsigned(profile, u"New", u"n", 4000000000u);
    EXPECT_EQ(ProfileGetUnsigned(profile, u"new", u"N", 0), 4000000000u);
    ProfileClose(profile);
}

TEST(ProfileTest, EnumeratorsKeepOrderAndTheProfile) {
    // [B] and [b] are one section, listed once at its first place and spelling, with m after its
    // earlier keys. Keys ahead of the first header belong to the section with the empty name, and
    // [A] is listed although it has no keys.
    HProfile profile = ProfileFrom(u"top=1\r\n[B]\r\nz=1\r\na=2\r\n[A]\r\n[b]\r\nm=3");
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    HProfKeyEnum     keys     = ProfKeyEnumCreate(profile, u"b");
    // An unknown section still gives an enumerator, which ends at once and must be closed like the
    // others.
    HProfKeyEnum     none     = ProfKeyEnumCreate(profile, u"missing");
    ProfileClose(profile);  // the enumerators hold it
    std::vector<std::u16string> names;
    while (const char16_t* name = ProfSectionEnumNext(sections))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"B", u"A"}));
    names.clear();
    while (const char16_t* name = ProfKeyEnumNext(keys))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"z", u"a", u"m"}));
    EXPECT_EQ(ProfKeyEnumNext(none), nullptr);
    ProfSectionEnumClose(sections);
    ProfKeyEnumClose(keys);
    ProfKeyEnumClose(none);
}

// What we save reads back the same here, and as UTF-16 text with CRLF lines
// that iconv and Python's configparser read.
TEST(ProfileTest, SaveRoundTripsAndOtherReadersAgree) {
    TempFolder     folder;
    std::u16string longValue(6000, u'w');
    HProfile       profile = ProfileCreate();
    ProfileSetString(profile, u"Prefs", u"Volume", u"0.5");
    ProfileSetString(profile, u"Prefs", u"Volume", u"0.7", 1);
    ProfileSetString(profile, u"Prefs", u"Name", u"a, b");
    // Outer spaces, and a semicolon after a space, are what the parser drops from unquoted text,
    // so this value tests the quoting on save.
    ProfileSetString(profile, u"Prefs", u"Note", u" ;not a comment ");
    ProfileSetString(profile, u"Prefs", u"Long", longValue.c_str());
    ProfileSetString(profile, u"Chat", u"Greeting", u"h\u00E9llo \u4E16\u754C");
    std::u16string path = folder.PathW("saved.ini");
    ASSERT_TRUE(ProfileSave(profile, path.c_str()));
    ProfileClose(profile);

    HProfile back = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(back, path.c_str()));
    EXPECT_EQ(Get(back, u"Prefs", u"Volume", 1), u"0.7");
    EXPECT_EQ(Get(back, u"Prefs", u"Name"), u"a, b");
    // One value shows that the comma was saved as text and not as a separator.
    EXPECT_EQ(ProfileGetValueCount(back, u"Prefs", u"Name"), 1u);
    EXPECT_EQ(Get(back, u"Prefs", u"Note"), u" ;not a comment ");
    EXPECT_EQ(Get(back, u"Prefs", u"Long"), longValue);
    EXPECT_EQ(Get(back, u"Chat", u"Greeting"), u"h\u00E9llo \u4E16\u754C");
    ProfileClose(back);

    std::string bytes = ReadFileText(folder / "saved.ini");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::string utf8 = IconvConvert("UTF-8", "UTF-16", bytes.data(), bytes.size());
    // The 36 bytes are 9 for the header line, 16 for the Volume line and 11 for Name up to its
    // closing quote. iconv uses the mark to pick the byte order and leaves it out of the result.
    EXPECT_EQ(utf8.substr(0, 36), "[Prefs]\r\nVolume=0.5,0.7\r\nName=\"a, b\"");

    // configparser strips neither quotes nor splits lists: compare the raw text.
    std::string script = folder / "read.py";
    // By default configparser lowers the case of keys and treats percent signs specially;
    // optionxform and interpolation turn both off, so that keys like Volume are compared as
    // written.
    WriteFileText(script,
                  "import configparser, sys\n"
                  "c = configparser.ConfigParser(interpolation=None, comment_prefixes=(';',),"
                  " inline_comment_prefixes=None)\n"
                  "c.optionxform = str\n"
                  "c.read(sys.argv[1], encoding='utf-16')\n"
                  "p = c['Prefs']\n"
                  "print(p['Volume'], p['Name'], len(p['Long']), c['Chat']['Greeting'], sep='|')\n");
    EXPECT_EQ(ShellOutput("python3 " + script + " " + (folder / "saved.ini")),
              "0.5,0.7|\"a, b\"|6000|h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C\n");
}

TEST(ProfileDeathTest, MissingArgumentsAreFatal) {
    HProfile profile = ProfileCreate();
    // Each pattern is text expected in the failure message. The fatal call runs in a child
    // process, so the profile is still open here and is closed below.
    EXPECT_DEATH(ProfileGetString(profile, nullptr, u"k", u"", 0), "sectionStr");
    EXPECT_DEATH(ProfileSetString(profile, u"s", u"k", nullptr, 0), "valueStr");
    EXPECT_DEATH(ProfileGetInt(nullptr, u"s", u"k", 0, 0), "profile");
    ProfileClose(profile);
}
