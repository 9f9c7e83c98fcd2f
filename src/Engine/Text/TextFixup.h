// The fix-up table: bracketed tokens of string texts that stand for grammar
// depending on a parameter (articles, plural suffixes, particles), markers
// the tokens agree with, and escapes.
#pragma once
#include <cstdint>

enum TextSpanType : uint32_t {
    SPAN_TYPE_FIXUP  = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD   = 2,
    SPAN_TYPE_OTHER  = 3,
};

enum TextFixupType : uint32_t {
    FIXUP_TYPE_BOUNDARY = 0,
    FIXUP_TYPE_ESCAPE   = 1,
    FIXUP_TYPE_GENDER   = 2,
    FIXUP_TYPE_PLURAL   = 3,
    FIXUP_TYPE_MARKER   = 4,
    FIXUP_TYPE_ARTICLE  = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

constexpr uint32_t FIXUP_LANGUAGE_ANY = 18;
constexpr uint32_t FIXUP_AFTER_WORD   = 0;
constexpr uint32_t FIXUP_AFTER_OTHER  = 1;
constexpr uint32_t FIXUP_ANYWHERE     = 2;
constexpr uint32_t FIXUP_ROWS         = 59;

struct TextFixupRow {
    uint32_t        language;
    uint32_t        type;
    uint32_t        fixup;     // StrHashI of the name
    uint32_t        position;
    const char16_t* name;
    uint32_t        effect;    // what the row does, within its type
};

const TextFixupRow* TextFixupLookup(uint32_t hash, uint32_t language, uint32_t position);
// The rows, sorted by hash.
const TextFixupRow* TextFixupRows();
