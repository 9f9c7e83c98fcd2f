// The passes over coded strings other than encoding: validation, collecting
// the ids that can be requested, key values, substitution of a string's text
// and re-parsing with a parameter callback. Every pass but the non-strict
// validation trusts its input (the text module validated or built it) and
// asserts, after the parser dump, on a malformed word.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Text/TextCoded.h"

using TextParamFunc = const char16_t* (*)(uint32_t value);

class CParser {
public:
    // The position just after the valid data, which is term for a
    // well-formed string ending there; strict: a violation is fatal,
    // otherwise it gives null. depth: the levels of nesting the string
    // stands at.
    static const char16_t* Validate(const char16_t* start, const char16_t* term, bool strict, uint32_t depth = 0);
    static void CollectIds(const char16_t* start, const char16_t* term, TArray<uint32_t>* idArray);
    static uint64_t GetKey(const char16_t* start, const char16_t* term, TextStringId stringId);
    static void Substitute(const char16_t* start, const char16_t* term, TextStringId stringId,
                           const char16_t* text, TArray<char16_t>* dest, TArray<uint32_t>* idArray);
    static void Parse(const char16_t* start, const char16_t* term, uint32_t typeMin, uint32_t typeMax,
                      TextParamFunc paramFunc, TArray<char16_t>* dest);
};

// The number form the fix-ups finish: digits with "[sep]" between thousands,
// then "[sing]" for 1 and "[plur]" otherwise.
void TextWriteNumber(TArray<char16_t>* dest, uint32_t value);

// The words formatted "%04x ", eight to a log line at the error severity,
// the last shorter line included.
void TextLogWords(const char16_t* start, const char16_t* term);
