// The player's titles and the display titles that name plates and the
// attribute panels show, as the server describes them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t CHAR_TITLE_WORDS = 9;
// Title tables grow to the indexes the server names: an index at or past
// this is refused.
constexpr uint32_t CHAR_TITLE_INDEX_LIMIT = 65536;
constexpr uint32_t CHAR_TITLE_NONE        = 0xFFFFFFFF;
// Display title flag: the rank is shown with one decimal.
constexpr uint32_t CHAR_DISPLAY_TITLE_DECIMAL = 0x1;

enum : uint32_t {
    CHAR_STRING_RANK          = 4,      // %num1%
    CHAR_STRING_TITLE_ALT     = 10,     // title line, flag set
    CHAR_STRING_TITLE         = 11,     // title line, flag clear
    CHAR_STRING_RANK_DECIMAL  = 33145,  // %num1%.%num2%
    CHAR_STRING_TITLE_RANKED  = 33146,  // the name (str1) and the rank (str2)
};

// Word 1: progress; word 2: an index into the display titles; word 8: a
// limit the attribute panel compares with word 2.
struct CharCliTitle {
    uint32_t         words[CHAR_TITLE_WORDS]{};
    TArray<char16_t> name{8};   // coded, zero-ended; count 0: none
    TArray<char16_t> text2{8};  // coded, zero-ended; count 0: none
};
template <>
struct TArrayRelocatable<CharCliTitle> : std::true_type {};

struct CharCliDisplayTitle {
    uint32_t         flags = 0;
    uint32_t         rank  = 0;
    TArray<char16_t> name{8};  // coded, zero-ended; count 0: none
};
template <>
struct TArrayRelocatable<CharCliDisplayTitle> : std::true_type {};

// The next title with progress; CHAR_TITLE_NONE at the end.
uint32_t                   CharCliTitleEnum(uint32_t* iterator);
const CharCliTitle&        CharCliTitleGet(uint32_t index);
// 0 past the table.
uint32_t                   CharCliTitleGetValue(uint32_t index);
const char16_t*            CharCliTitleGetName(uint32_t index);
const char16_t*            CharCliTitleGetText2(uint32_t index);
const CharCliDisplayTitle& CharCliDisplayTitleGet(uint32_t index);
// The name, or with withRank a title line holding the name and the rank.
// Built texts live until the text module recycles its buffers.
const char16_t*            CharCliDisplayTitleGetText(uint32_t index, uint32_t flag, bool withRank);
const char16_t*            CharCliFormatRank(uint32_t flags, uint32_t value);

// For the server's messages: the record grown to cover the index (new ones
// zeroed), or null, logged, past CHAR_TITLE_INDEX_LIMIT.
CharCliTitle*        CharCliTitleGrow(uint32_t msgId, uint32_t index);
CharCliDisplayTitle* CharCliDisplayTitleGrow(uint32_t msgId, uint32_t index);
// Replaces an owned coded text; a text that is not coded text is kept as
// none, logged.
void CharCliTitleSetText(uint32_t msgId, TArray<char16_t>* text, const char16_t source[]);
