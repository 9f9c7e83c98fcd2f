/*
 * Turns a page id into an address and hands addresses to the platform's opener. UrlBuild looks the
 * id up in a constant table, whose type field selects how host, language and text are joined;
 * UrlGet, UrlBuildSearch and UrlOpen all go through it. The language is one shared atomic value,
 * and UrlSetLanguage must have stored it before a page type that depends on it is built. UrlEncode
 * is the escaping step for search text.
 */
#include "Base/Rtl/Url.h"

#include <atomic>
#include <iterator>

#include "Base/Os/OsShell.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

namespace {

// The sites behind the ids; these host names are our settings.
const char SITE_MAIN[]    = "http://www.kestrovane.com";
const char SITE_ACCOUNT[] = "https://account.velmorax.com";
const char SITE_HELP[]    = "https://help.kestrovane.com";
const char SITE_WIKI[]    = "http://wiki.kestrovane.com";

struct UrlData {
    uint32_t    type;
    const char* text;
};

// The row position is the id, so rows cannot be reordered or removed without changing what callers
// get. If URL_IDS grows without a new row, the added entry is zero-filled and its text is null.
const UrlData s_urls[URL_IDS] = {
    /*  0 */ {URL_TYPE_ADDRESS, ""},
    /*  1 */ {URL_TYPE_HELP, ""},
    /*  2 */ {URL_TYPE_HELP, ""},
    /*  3 */ {URL_TYPE_WIKI, "List_of_fansites"},
    /*  4 */ {URL_TYPE_SITE_PAGE, ""},
    /*  5 */ {URL_TYPE_WIKI, "Category:Guides"},
    /*  6 */ {URL_TYPE_HELP, ""},
    /*  7 */ {URL_TYPE_HELP, ""},
    /*  8 */ {URL_TYPE_HELP, ""},
    /*  9 */ {URL_TYPE_HELP, ""},
    /* 10 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 11 */ {URL_TYPE_ACCOUNT, "password-reset"},
    /* 12 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 13 */ {URL_TYPE_HELP, ""},
    /* 14 */ {URL_TYPE_HELP, ""},
    /* 15 */ {URL_TYPE_ADDRESS, "https://help.kestrovane.com/hc/en-us/articles/100000000015"},
    /* 16 */ {URL_TYPE_HELP, ""},
    /* 17 */ {URL_TYPE_ADDRESS, "https://help.kestrovane.com/hc"},
    /* 18 */ {URL_TYPE_SUPPORT, ""},
    /* 19 */ {URL_TYPE_WIKI, "Game_updates"},
    /* 20 */ {URL_TYPE_WIKI, ""},
    /* 21 */ {URL_TYPE_NEWS, "2"},
    /* 22 */ {URL_TYPE_NEWS, "4"},
    /* 23 */ {URL_TYPE_NEWS, "5"},
    /* 24 */ {URL_TYPE_NEWS, "1"},
    /* 25 */ {URL_TYPE_NEWS, "3"},
    /* 26 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 27 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 28 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 29 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 30 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 31 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 32 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 33 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 34 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 35 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 36 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 37 */ {URL_TYPE_ADDRESS, SITE_ACCOUNT},
    /* 38 */ {URL_TYPE_ADDRESS, "http://www.velmorax.com/games"},
    /* 39 */ {URL_TYPE_HELP, "articles/100000000039-Error-Code-45"},
    /* 40 */ {URL_TYPE_NEWS_MORE, "11"},
    /* 41 */ {URL_TYPE_NEWS_MORE, "12"},
    /* 42 */ {URL_TYPE_NEWS_MORE, "13"},
    /* 43 */ {URL_TYPE_NEWS_MORE, "14"},
    /* 44 */ {URL_TYPE_NEWS_MORE, "15"},
    /* 45 */ {URL_TYPE_NEWS_MORE, "16"},
    /* 46 */ {URL_TYPE_NEWS_MORE, "17"},
    /* 47 */ {URL_TYPE_NEWS_MORE, "18"},
    /* 48 */ {URL_TYPE_ADDRESS, "https://store.kestrovane.com"},
    /* 49 */ {URL_TYPE_NEWS_MORE, "20"},
    /* 50 */ {URL_TYPE_NEWS_MORE, "21"},
    /* 51 */ {URL_TYPE_NEWS_MORE, "23"},
};

// Indexed by language number. Languages without pages of their own share "en", so the result is a
// usable path part for each valid index.
const char* const s_languageAbbrev[URL_LANGUAGES] = {"en", "en", "fr", "de", "en", "es",
                                                     "en", "en", "en", "en", "en"};

struct SupportPage {
    int32_t     language;
    const char* address;
};

// Holds just the languages with a regional page; the others, such as 0 or 7, fall through to
// SUPPORT_DEFAULT.
const SupportPage s_supportPages[] = {
    {2, "https://help.kestrovane.com/hc/fr"},
    {3, "https://help.kestrovane.com/hc/de"},
    {4, "https://help.kestrovane.com/hc/en-gb"},
    {5, "https://help.kestrovane.com/hc/es"},
    {8, "https://help.kestrovane.com/hc/en-au"},
};
const char SUPPORT_DEFAULT[] = "https://help.kestrovane.com/hc/en-us";

std::atomic<int32_t> s_language{LANGUAGE_INVALID};

// Asserts that a language has been set, then that it can index s_languageAbbrev. The unsigned cast
// lets one comparison reject negative numbers as well.
int32_t Language() {
    int32_t language = s_language.load(std::memory_order_relaxed);
    ASSERT(LANGUAGE_INVALID != language);
    ASSERTMSG((unsigned)language < std::size(s_languageAbbrev),
              "(unsigned)language < arrsize(s_languageAbbrev)");
    return language;
}

const char* SupportPageFor(int32_t language) {
    for (const SupportPage& page : s_supportPages)
        if (page.language == language)
            return page.address;
    return SUPPORT_DEFAULT;
}

// Spelled out as ASCII ranges so the answer does not depend on the C locale. Bytes from 0x80 up,
// as in multi-byte UTF-8, are not kept and get escaped.
bool IsKept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// Only wiki pages use pageName. News, address and help pages assert that it is empty, while the
// remaining types ignore it. Site, news, help and support pages read the language, so they need
// UrlSetLanguage first; account, address and wiki pages do not. The result is limited to chars,
// terminator included.
void UrlBuild(uint32_t urlId, const char pageName[], unsigned chars, char buffer[]) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERTMSG(urlId < std::size(s_urls), "urlId < arrsize(s_urls)");
    ASSERT(pageName);
    ASSERT(chars > 0);
    ASSERT(buffer);
    const UrlData& urlData = s_urls[urlId];
    switch (urlData.type) {
        case URL_TYPE_SITE_PAGE: {
            const char* lang = s_languageAbbrev[Language()];
            if (urlData.text[0])
                StrPrintfA(buffer, chars, "%s/%s/%s", SITE_MAIN, urlData.text, lang);
            else
                StrPrintfA(buffer, chars, "%s/%s", SITE_MAIN, lang);
            break;
        }
        case URL_TYPE_ACCOUNT:
            StrPrintfA(buffer, chars, "%s/%s", SITE_ACCOUNT, urlData.text);
            break;
        case URL_TYPE_NEWS:
        case URL_TYPE_NEWS_MORE:
            // Both news types build the same address; they differ only in this check on pageName.
            if (urlData.type == URL_TYPE_NEWS)
                ASSERT(!pageName[0]);
            StrPrintfA(buffer, chars, "%s/news/default.php?id=%s&lang=%s", SITE_MAIN, urlData.text,
                       s_languageAbbrev[Language()]);
            break;
        case URL_TYPE_ADDRESS:
            ASSERT(!pageName[0]);
            StrCopyA(buffer, urlData.text, chars);
            break;
        case URL_TYPE_HELP: {
            ASSERT(!pageName[0]);
            int32_t language = Language();
            // Language 0 needs a full locale here, "en-us", where the abbreviation table has just
            // "en". Language 2 gives "fr".
            const char* locale = language == 0 ? "en-us" : s_languageAbbrev[language];
            StrPrintfA(buffer, chars, "%s/hc/%s/%s", SITE_HELP, locale, urlData.text);
            break;
        }
        case URL_TYPE_WIKI: {
            // The caller's page wins over the table's text, and the main page is the last resort.
            const char* page = pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page";
            StrPrintfA(buffer, chars, "%s/wiki/%s", SITE_WIKI, page);
            break;
        }
        case URL_TYPE_SUPPORT:
            StrCopyA(buffer, SupportPageFor(Language()), chars);
            break;
        default:
            NO_VALID_CASE(urlData.type);
    }
}

void UrlGet(uint32_t urlId, unsigned chars, char buffer[]) {
    UrlBuild(urlId, "", chars, buffer);
}

// The worst case is an escape for every byte, plus the terminator: a text of 2 bytes needs 7.
unsigned UrlEncodeSize(const char text[]) {
    ASSERT(text);
    return 3 * StrLenA(text) + 1;
}

// Stops at the first character that does not fit, so the output is always the encoding of a
// leading part of the text. "a b&" becomes "a+b%26" and the result points 6 past the start.
char* UrlEncode(char buffer[], const char text[], unsigned chars) {
    ASSERT(buffer);
    ASSERT(text);
    ASSERT(chars);
    char* out = buffer;
    char* last = buffer + chars - 1;  // the terminator's place
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || IsKept(c)) {
            if (out == last)
                break;
            *out++ = c == ' ' ? '+' : char(c);
        } else {
            // Room for all three characters is needed before the terminator's place. With chars 4
            // a lone "&" just fits as "%26"; with chars 3 the output is empty.
            if (last - out < 3)
                break;
            *out++ = '%';
            *out++ = StrHexDigit(c >> 4);
            *out++ = StrHexDigit(c & 15);
        }
    }
    *out = 0;
    return out;
}

// Converts to UTF-8 first because UrlEncode works on bytes. The result is passed as the page name,
// which makes UrlBuild ignore the table's own text for the wiki entry.
void UrlBuildSearch(const char16_t searchText[], unsigned chars, char buffer[]) {
    ASSERT(searchText);
    ASSERT(searchText[0]);
    char utf8[256];
    StrUnicodeToUtf8(utf8, searchText, sizeof(utf8));
    char encoded[256];
    UrlEncode(encoded, utf8, sizeof(encoded));
    char page[256];
    // The prefix is added after encoding, otherwise its "?" and "=" would be escaped too.
    // Searching for "fire ax" gives "?search=fire+ax".
    StrPrintfA(page, sizeof(page), "?search=%s", encoded);
    UrlBuild(URL_ID_WIKI, page, chars, buffer);
}

bool UrlOpenAddress(const char text[]) {
    ASSERT(text);
    return OsShellOpenUrl(text);
}

bool UrlOpenAddressW(const char16_t text[]) {
    ASSERT(text);
    char narrow[2048];
    // A count up to 2046 passes. 2047 is refused as well, since a full buffer may hold a cut
    // address.
    if (StrToNarrow(narrow, text, sizeof(narrow)) + 1 >= sizeof(narrow))
        return false;  // a cut address would open some other page
    return OsShellOpenUrl(narrow);
}

bool UrlOpen(uint32_t urlId) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    // An entry of address type without text would build an empty string, so such an id must not be
    // opened.
    ASSERT(url[0]);
    return UrlOpenAddress(url);
}

// The range matches s_languageAbbrev, so the checks in Language hold after any call. An argument
// of 42 stores 0 but still returns 42, so the result does not tell what was stored.
int32_t UrlSetLanguage(int32_t language) {
    s_language.store(language >= 0 && language < URL_LANGUAGES ? language : 0,
                     std::memory_order_relaxed);
    return language;
}
