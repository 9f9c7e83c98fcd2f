// Web pages of the game by id, in the user's language, and opening them in the
// user's browser.
#pragma once
#include <cstdint>

constexpr uint32_t URL_ID_NONE = 0;
constexpr uint32_t URL_ID_WIKI = 20;  // the wiki, for searches
// The help pages the graphics alerts point to.
constexpr uint32_t URL_ID_HELP_NO_DEVICE    = 1;
constexpr uint32_t URL_ID_HELP_BAD_DRIVER   = 2;
constexpr uint32_t URL_ID_HELP_DRIVER_ERROR = 6;
constexpr uint32_t URL_IDS = 52;

constexpr int32_t LANGUAGE_INVALID = -1;
constexpr int32_t URL_LANGUAGES = 11;

enum UrlType : uint32_t {
    URL_TYPE_SITE_PAGE = 0,  // main site, "/<page>/<language>" or "/<language>"
    URL_TYPE_ACCOUNT   = 1,  // account site, "/<text>"
    URL_TYPE_NEWS      = 2,  // main site news article by id
    URL_TYPE_ADDRESS   = 3,  // the text is the whole address
    URL_TYPE_HELP      = 4,  // help centre, "/hc/<locale>/<text>"
    URL_TYPE_WIKI      = 5,  // wiki, "/wiki/<page>"
    URL_TYPE_SUPPORT   = 6,  // regional support page by language
    URL_TYPE_NEWS_MORE = 7,  // as news
};

void  UrlBuild(uint32_t urlId, const char pageName[], unsigned chars, char buffer[]);
void  UrlGet(uint32_t urlId, unsigned chars, char buffer[]);
void  UrlBuildSearch(const char16_t searchText[], unsigned chars, char buffer[]);

// Blank becomes "+", digits, ASCII letters and "_" stay, every other byte
// "%XX". Always terminated; an escape never gets cut. Returns the output's end.
char*    UrlEncode(char buffer[], const char text[], unsigned chars);
unsigned UrlEncodeSize(const char text[]);

// Through the platform's opener: http and https addresses only.
bool UrlOpen(uint32_t urlId);
bool UrlOpenAddress(const char text[]);
bool UrlOpenAddressW(const char16_t text[]);

// Stores the language when it is 0-10, else 0; returns the argument.
int32_t UrlSetLanguage(int32_t language);
