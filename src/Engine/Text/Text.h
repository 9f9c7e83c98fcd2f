// The text module: building coded strings from string ids and parameters,
// joining and re-parsing them, decoding them into display text of the
// current language from the per-language string files, and its settings.
//
// The plain building functions return a buffer of the context's pool, valid
// until the next TextRecycleBuffers (once per render tick); the TextBuffer
// forms write into a buffer the caller owns. Every built string is checked.
// Parameter lists are (type, value) pairs ended by a type of 0: a uint32_t
// for types 1-6 and 13-15, plain text (const char16_t*) for 7-9, a coded
// string (const char16_t*) for 10-12.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Text/TextCoded.h"

// Language numbers 0 .. 17 have string-file tables.
constexpr uint32_t TEXT_LANGUAGES = 18;
constexpr uint32_t TEXT_STRINGS_PER_FILE = 1024;

using TextResultFunc   = void (*)(void* param, const char16_t text[]);
using TextDownloadFunc = void (*)(uint32_t fileId);
using TextBuffer       = TArray<char16_t>;

// ---- Building ----
const char16_t* TextEncodeString(TextStringId stringId);
const char16_t* TextEncodeStringParams(TextStringId stringId, ...);
const char16_t* TextBufferEncodeString(TextBuffer* buffer, TextStringId stringId);
const char16_t* TextBufferEncodeStringParams(TextBuffer* buffer, TextStringId stringId, ...);
// The header (id and key value) of codedString with new parameters.
const char16_t* TextEncodeCodedParams(const char16_t* codedString, ...);
const char16_t* TextBufferAppendString(TextBuffer* buffer, TextStringId stringId);
const char16_t* TextBufferAppendStringParams(TextBuffer* buffer, TextStringId stringId, ...);
const char16_t* TextBufferAppendCoded(TextBuffer* buffer, const char16_t* codedString);
const char16_t* TextAppendString(const char16_t* existing, TextStringId stringId);
const char16_t* TextAppendStringParams(const char16_t* existing, TextStringId stringId, ...);
const char16_t* TextAppendCoded(const char16_t* existing, const char16_t* codedString);

// ---- Coded strings from outside ----
// Whether a coded string (say, from a server) is well-formed.
bool TextValidateCoded(const char16_t* codedString);
// The same for the string nested `levels` deep as a coded parameter of
// other strings: a string at the deepest nesting allowed cannot be framed.
bool TextValidateCodedNested(const char16_t* codedString, uint32_t levels);
// A copy with every numeric parameter of type typeMin..typeMax replaced by
// paramFunc's coded string (type 10 + t - typeMin) or, for null, by empty
// literal text (type 7 + t - typeMin). An invalid input or result gives the
// coded string of string 0.
const char16_t* TextParseCoded(const char16_t* codedString, uint32_t typeMin, uint32_t typeMax,
                               const char16_t* (*paramFunc)(uint32_t value));
// The same for a string TextValidateCoded accepted (not checked again).
const char16_t* TextParseValidCoded(const char16_t* codedString, uint32_t typeMin, uint32_t typeMax,
                                    const char16_t* (*paramFunc)(uint32_t value));
// The same two for a string whose length its holder keeps: `words` units,
// the last its only zero, which are not counted again.
bool            TextValidateCoded(const char16_t* codedString, uint32_t words);
const char16_t* TextParseValidCoded(const char16_t* codedString, uint32_t words, uint32_t typeMin, uint32_t typeMax,
                                    const char16_t* (*paramFunc)(uint32_t value));
// The last into the caller's buffer (emptied first), for a holder that
// keeps the result itself: no pool buffer is taken.
const char16_t* TextBufferParseValidCoded(TextBuffer* buffer, const char16_t* codedString, uint32_t words,
                                          uint32_t typeMin, uint32_t typeMax,
                                          const char16_t* (*paramFunc)(uint32_t value));

// ---- Decoding ----
struct TextDecodeRequest;
// resultFunc(param, text) runs once the text is ready: inside this call or
// in a later TextUpdate. An invalid coded string is logged and decodes as
// string 0.
TextDecodeRequest* TextDecode(const char16_t* codedString, TextResultFunc resultFunc, void* param);
void               TextDecodeCancel(TextResultFunc resultFunc, void* param);

// ---- Settings and the tick ----
uint32_t TextGetLanguage();
void     TextSetLanguage(uint32_t language);
void     TextSetGenderFlag(uint32_t flag);
// securedBits: one bit per string id, set for secured strings; may be null.
void     TextSetStringInfo(uint32_t count, const uint32_t* securedBits);
void     TextSetDownloadFunc(TextDownloadFunc downloadFunc, uint32_t stringsPerFile);
// fileNames: fileCount wide file names, file k holding ids k * S .. (k + 1) * S - 1.
void     TextSetLanguageFiles(uint32_t language, uint32_t fileCount, const char16_t* const fileNames[]);
void     TextUpdate(uint32_t elapsedMs);
void     TextRecycleBuffers();
