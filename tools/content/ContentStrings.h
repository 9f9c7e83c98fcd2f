// String files: per language, file k holds the records of string ids
// k * 1024 .. k * 1024 + 1023 back to back, each {u16 bytes (header
// included), u16 charBase, u8 bitsPerChar, u8 0, body}. A body is raw UTF-16
// (charBase 0, 16 bits) or packed: codes of bitsPerChar bits, least
// significant bit first, 1..31 from a fixed table of digits, letters and
// punctuation, 32 and up standing for charBase + code - 32. A secured body is
// enciphered with RC4 under the key derived from its 64-bit key value.
#pragma once
#include <cstdint>
#include <string>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_STRINGS_PER_FILE = 1024;
// Every file of a language, file k holding ids k * 1024 ..: up to id 100297.
constexpr uint32_t CONTENT_STRING_FILES     = 98;
// The file arg of the file of empty records that stands for every file
// holding none of a language's texts.
constexpr uint32_t CONTENT_STRING_EMPTY_ARG = 0xFFFF;

enum ContentStringForm : uint32_t {
    CONTENT_STRING_PACKED = 0,
    CONTENT_STRING_RAW    = 1,
};

struct ContentString {
    uint32_t    id;
    const char* text;  // UTF-8
    uint32_t    form;
    uint64_t    key;   // 0: not secured
};

// The interface's string-id table: every text the interface names by id,
// in English and German, ids ascending. The game constants' texts come first
// (their generated rows from tools/gen-const); each window adds its own rows
// here.
struct ContentUiString {
    uint32_t    id;
    const char* english;  // UTF-8
    const char* german;
};
const ContentUiString* ContentUiStrings(uint32_t* count);
// Marked-up texts follow it: a panel with every kind of tag (pictures 0 and
// 1 are the control's own), then one form each and three with markup errors.
constexpr uint32_t CONTENT_STRING_MARKUP_PANEL = 100329;
constexpr uint32_t CONTENT_STRING_MARKUP_LAST  = 100339;

// Languages 0 to 10 each have a name, written in each of them.
constexpr uint32_t CONTENT_LANGUAGE_NAMES = 11;
// The name of language `named` as language `written` writes it (UTF-8);
// null past language 10.
const char* ContentLanguageName(uint32_t named, uint32_t written);

// The set's strings of one language (the interface's table with the
// decoder's fixture strings and every language's name in it), ids
// ascending; an English-based language's are English's with the names in
// that language in place; none for a language without files in the set.
const ContentString* ContentStringsOf(uint32_t language, uint32_t* count);
// The languages with string files in the set.
const uint32_t* ContentStringLanguages(uint32_t* count);
// The files a language registers.
uint32_t ContentStringFileCount(uint32_t language);
// The base id of file k of a language: its own file when it holds texts,
// else English's same file for an English-based language and the file of
// empty records for the rest; 0 for a file the set leaves out
// (registered by the client but never served).
uint32_t ContentStringFileBaseId(uint32_t language, uint32_t file);
// Whether file k of a language holds texts (English's for an English-based
// language's file borrowed from English).
bool     ContentStringFileHasTexts(uint32_t language, uint32_t file);
// The archive id the set leaves out, for the client to register anyway.
uint32_t ContentStringMissingBaseId(uint32_t language, uint32_t file);

std::u16string ContentUtf16(const char* utf8);
// One record; packed falls back to raw when the text's range needs more than 16 bits.
void ContentStringRecord(const std::u16string& text, uint32_t form, uint64_t key, ContentBytes* out);
// arg: language << 8 | file, or CONTENT_STRING_EMPTY_ARG.
void ContentWriteStrings(ContentRng& rng, uint32_t arg, ContentBytes* out);
// The table rows of the set's string files: each language's files that hold
// texts, and the file of empty records.
struct ContentStringFileRow {
    char     name[24];
    uint32_t baseId;
    uint32_t arg;
};
const ContentStringFileRow* ContentStringFileRows(uint32_t* count);

enum ContentStringFault : uint32_t {
    CONTENT_STRING_CUT,            // the file ends inside the record of id 5
    CONTENT_STRING_ZERO_BITS,      // id 5 has 0 bits per character
    CONTENT_STRING_BITS_17,
    CONTENT_STRING_SHORT_RECORD,   // id 5 claims 5 bytes
    CONTENT_STRING_PAST_END,       // id 5 claims more bytes than follow
    CONTENT_STRING_FAULTS,
};
extern const char* const g_contentStringFaultNames[CONTENT_STRING_FAULTS];
// File 0 of English with one fault at id 5.
void ContentWriteStringsMalformed(ContentStringFault fault, ContentBytes* out);
