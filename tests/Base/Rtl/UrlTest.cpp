/*
 * Checks how web addresses are built from a numeric id, the current language and an optional page
 * name, and how they are handed to the desktop's opener. The language is shared state that
 * UrlSetLanguage changes and later builds read, so each test sets it before relying on it.
 * Encoding is tested alone and through the search address. The last test replaces the opener with
 * a script and compares what it received.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "support/TempFolder.h"
#include "support/StepUntil.h"

static std::string Get(uint32_t id, const char* page = "") {
    char buf[256];
    UrlBuild(id, page, sizeof(buf), buf);
    return buf;
}

// Death tests run first, while no language is set yet.
TEST(UrlDeathTest, LanguageAndArguments) {
    EXPECT_DEATH(Get(4), "LANGUAGE_INVALID != language");
    EXPECT_DEATH(Get(1), "LANGUAGE_INVALID != language");
    // Runs in the parent process, so the language stays set and the checks below get past the
    // language assertion to the argument they are about.
    UrlSetLanguage(0);
    EXPECT_DEATH(Get(URL_ID_NONE), "urlId != URL_ID_NONE");
    EXPECT_DEATH(Get(URL_IDS), "urlId < arrsize");
    // Id 21 takes no page name. The brackets are escaped because the expected text is a regular
    // expression.
    EXPECT_DEATH(Get(21, "x"), "!pageName\\[0\\]");
    EXPECT_DEATH(UrlBuildSearch(u"", 16, nullptr), "searchText\\[0\\]");
}

TEST(Url, LanguageSelection) {
    // The number passed in comes back even when it has no language of its own; 11 and -2 both
    // build the English address.
    EXPECT_EQ(UrlSetLanguage(11), 11);
    EXPECT_EQ(Get(4), "http://www.kestrovane.com/en");
    UrlSetLanguage(3);
    EXPECT_EQ(Get(4), "http://www.kestrovane.com/de");
    EXPECT_EQ(UrlSetLanguage(-2), -2);
    EXPECT_EQ(Get(4), "http://www.kestrovane.com/en");
}

TEST(Url, Table) {
    struct Row {
        int32_t language;
        uint32_t id;
        const char* page;
        const char* url;
    };
    // Id 3 has a default page that a given name replaces. Language 9 gets the en-us help address.
    const Row rows[] = {
        {0, 1, "", "https://help.kestrovane.com/hc/en-us/"},
        {2, 16, "", "https://help.kestrovane.com/hc/fr/"},
        {0, 39, "", "https://help.kestrovane.com/hc/en-us/articles/100000000039-Error-Code-45"},
        {0, 3, "", "http://wiki.kestrovane.com/wiki/List_of_fansites"},
        {0, 3, "Trade", "http://wiki.kestrovane.com/wiki/Trade"},
        {0, 20, "", "http://wiki.kestrovane.com/wiki/Main_Page"},
        {0, 11, "", "https://account.velmorax.com/password-reset"},
        {0, 10, "", "https://account.velmorax.com"},
        {0, 17, "", "https://help.kestrovane.com/hc"},
        {5, 21, "", "http://www.kestrovane.com/news/default.php?id=2&lang=es"},
        {0, 51, "", "http://www.kestrovane.com/news/default.php?id=23&lang=en"},
        {3, 18, "", "https://help.kestrovane.com/hc/de"},
        {9, 18, "", "https://help.kestrovane.com/hc/en-us"},
    };
    for (const Row& r : rows) {
        UrlSetLanguage(r.language);
        EXPECT_EQ(Get(r.id, r.page), r.url) << r.id;
    }
    // Every id builds a web address in every language.
    for (int32_t lang = 0; lang < URL_LANGUAGES; ++lang) {
        UrlSetLanguage(lang);
        for (uint32_t id = 1; id < URL_IDS; ++id) {
            std::string url = Get(id);
            EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) << id;
        }
    }
    // Twelve bytes hold 11 characters and the terminator, so a long address is cut, not refused.
    char small[12];
    UrlGet(11, sizeof(small), small);
    EXPECT_STREQ(small, "https://acc");
}

TEST(Url, Encoding) {
    // The limit counts the terminator: "ab%26" needs 6, and with 5 the whole escape is dropped so
    // that no partial one is left. Non-ASCII text is escaped byte by byte, and '-' and '.' are
    // escaped too.
    const struct {
        const char* text;
        unsigned chars;
        const char* out;
    } rows[] = {
        {"a b&c_9", 64, "a+b%26c_9"},
        {"\xC3\xA9-.", 64, "%C3%A9%2D%2E"},
        {"ab&", 5, "ab"},    // "%26" would not fit whole
        {"ab&", 6, "ab%26"},
        {"&&", 4, "%26"},
        {"xyz", 1, ""},
    };
    for (const auto& r : rows) {
        char buf[64];
        char* end = UrlEncode(buf, r.text, r.chars);
        EXPECT_STREQ(buf, r.out) << r.text << " " << r.chars;
        // The returned pointer is at the terminator, where a caller can go on appending.
        EXPECT_EQ(end, buf + std::char_traits<char>::length(r.out));
    }
    // Room for the worst case, three characters for each byte plus the terminator: 3 * 3 + 1 = 10,
    // though "abc" itself needs 4.
    EXPECT_EQ(UrlEncodeSize("abc"), 10u);

    UrlSetLanguage(0);
    char buf[256];
    UrlBuildSearch(u"Salt & Pepper \u00E9", sizeof(buf), buf);
    EXPECT_STREQ(buf, "http://wiki.kestrovane.com/wiki/?search=Salt+%26+Pepper+%C3%A9");
}

// A stand-in opener first in PATH records its arguments, so the test sees
// exactly what a browser would be given, without a shell in between.
TEST(Url, OpenThroughTheOpener) {
    TempFolder dir;
    const std::string out = dir / "args";
    // One line per argument, so an address split at its space would show as two lines. Appending
    // keeps the output of both openers.
    WriteFileText(dir / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + "'; done\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    // Copied now because setenv may invalidate the pointer that getenv returned.
    std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (dir.Path() + ":" + saved).c_str(), 1);

    UrlSetLanguage(0);
    EXPECT_TRUE(UrlOpen(11));
    // Through a shell this would create a file.
    const std::string tricky = "https://x.test/a b;$(touch " + (dir / "pwned") + ")";
    EXPECT_TRUE(UrlOpenAddressW(std::u16string(tricky.begin(), tricky.end()).c_str()));
    // These must be refused before an opener starts: two schemes other than http and https, and an
    // address with a line break. A line from one of them would also upset the size check below.
    EXPECT_FALSE(UrlOpenAddress("file:///etc/passwd"));
    EXPECT_FALSE(UrlOpenAddress("javascript:alert(1)"));
    EXPECT_FALSE(UrlOpenAddress("http://x.test/\nsecond"));
    const std::string want = "https://account.velmorax.com/password-reset\n" + tricky + "\n";
    std::string got;
    // The opener runs on its own after UrlOpen returns, so the file is polled until both lines can
    // be there.
    EXPECT_TRUE(StepUntil(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
        [&] { return (got = ReadFileText(out)).size() >= want.size(); }, "the openers' lines"));
    setenv("PATH", saved.c_str(), 1);
    // The two openers may finish in either order.
    EXPECT_EQ(got.size(), want.size());
    EXPECT_NE(got.find("https://account.velmorax.com/password-reset\n"), std::string::npos);
    EXPECT_NE(got.find(tricky + "\n"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat((dir / "pwned").c_str(), &st), 0);
}
