// The text module's API, its context and its pool of text buffers.
#include "Engine/Text/Text.h"

#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

namespace {

// Builds coded strings and re-parses those from outside, and owns the context that the rest of the
// module works in. The plain building functions take a pool buffer from TakeBuffer, the TextBuffer
// forms use the caller's, and both then run the same encoder steps and a strict check before
// returning the buffer's pointer. Append functions differ only in leaving or first copying the
// words already there. Outside strings pass through validation, then a parse that replaces
// parameters and falls back to string 0. TextRecycleBuffers ends the life of the pool strings
// handed out so far.
void* TextContextCreate() {
    return new (MEMALLOC(sizeof(TextContext), 0)) TextContext;
}

// Undoes TextContextCreate. The cache can go after the decoder because TextCacheShutdown drops its
// waiting request pointers without following them. inUse holds bare pointers, so the heap buffers
// are deleted by hand, while localBuffers go with the destructor.
void TextContextDestroy(void* value) {
    auto* context = static_cast<TextContext*>(value);
    TextDecodeShutdown(context);
    TextCacheShutdown(context);
    for (TArray<char16_t>* buffer : context->inUse)
        delete buffer;
    // The context was placed in MEMALLOC memory, so its destructor is called explicitly and
    // MemFree releases the block; a plain delete would not match that allocation.
    context->~TextContext();
    MemFree(context);
}

// The variable exists only so that its initialiser runs at program start and registers both slot
// functions.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_TEXT, TextContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_TEXT, TextContextDestroy);
    return true;
}();

// A buffer with no units yet takes `first` of them at once (a growth step, or
// the length a caller knows): an encode's few words at a time would otherwise
// move it at each doubling.
TArray<char16_t>* TakeBuffer(uint32_t first = TEXT_BUFFER_GROWTH) {
    TextContext*      context = TextGetContext();
    TArray<char16_t>* buffer;
    // The first 16 takes after a recycle use localBuffers[0] to [15]. The 17th and later come from
    // the heap and are noted in inUse, which is how TextRecycleBuffers finds them to delete.
    if (context->localInUse < TEXT_SPARE_BUFFERS) {
        buffer = &context->localBuffers[context->localInUse++];
    } else {
        buffer = new TArray<char16_t>(TEXT_BUFFER_GROWTH);
        context->inUse.Add(buffer);
    }
    // A reused local buffer still holds an earlier string; only its count is reset, so its
    // capacity carries over and `first` then has no effect.
    buffer->SetCount(0);
    if (!buffer->Capacity())
        buffer->Reserve(first);
    return buffer;
}

// Whether a word could be a numeric parameter of a type in [typeMin,
// typeMax], the only words a parse replaces; a value or literal unit of the
// same number answers yes too, which costs only the full parse.
bool MayHoldParamOfType(const char16_t* words, uint32_t count, uint32_t typeMin, uint32_t typeMax) {
    // The highest type whose word still fits 16 bits: 65535 - 256 = 65279. Clamping typeMax to it
    // keeps the range within what a word can hold.
    constexpr uint32_t TYPE_LAST = 0xFFFFu - WORD_VALUE_BASE;
    if (typeMin > typeMax || typeMin > TYPE_LAST)
        return false;
    // One unsigned comparison tests both ends of the range. For types 13 to 15, first is 269 and
    // span 2: word 270 gives 1 and matches, while word 268 wraps to a huge number and does not.
    const uint32_t first = WORD_VALUE_BASE + typeMin;
    const uint32_t span  = (typeMax < TYPE_LAST ? typeMax : TYPE_LAST) - typeMin;
    bool           found = false;
    for (uint32_t i = 0; i < count; ++i)
        found |= uint32_t(words[i]) - first <= span;
    return found;
}

// Validate signals success by returning the term pointer, one past the final zero; any other
// result means it stopped early. The true is passed for strings built here, while strings from
// outside are checked with false.
void CheckStrict(const TArray<char16_t>* buffer) {
    ASSERTMSG(CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term(),
              "CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()");
}

// Run before an append. An empty buffer is accepted because appending to it simply starts a new
// string.
void CheckBufferEmptyOrValid(const TArray<char16_t>* buffer) {
    ASSERTMSG(!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true) == buffer->Term()),
              "!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term())");
}

// An empty string is a legal start for an append, a null pointer is not. The + 1 takes the
// terminator into the checked range.
void CheckExisting(const char16_t* existing) {
    ASSERT(existing);
    if (!existing[0])
        return;
    const char16_t* existingTerm = existing + StrLen(existing) + 1;
    ASSERTMSG(CParser::Validate(existing, existingTerm, true) == existingTerm,
              "!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)");
}

// Stricter than CheckExisting: the string to be appended must have at least one word before its
// terminator.
void CheckCoded(const char16_t* codedString) {
    ASSERTMSG(codedString, "codedString");
    ASSERTMSG(codedString[0], "codedString[0]");
    const char16_t* term = codedString + StrLen(codedString) + 1;
    ASSERTMSG(CParser::Validate(codedString, term, true) == term,
              "CParser::Validate(codedString, codedString + StrLen(codedString) + 1, true )");
}

// Adds to whatever the buffer holds, so callers wanting a fresh string empty it first. The pointer
// is read only after the last step, since growth can move the units. args is used up here, and the
// caller still owes the va_end.
const char16_t* EncodeInto(TArray<char16_t>* buffer, TextStringId stringId, va_list args) {
    TextEncodeBegin(buffer);
    TextEncodeId(buffer, stringId);
    TextEncodeParamList(buffer, args);
    TextEncodeEnd(buffer);
    CheckStrict(buffer);
    return buffer->Ptr();
}

// The counterpart of EncodeInto for a ready-made coded string: its words take the place of the id
// and parameter steps.
const char16_t* AppendCodedInto(TArray<char16_t>* buffer, const char16_t* codedString) {
    TextEncodeBegin(buffer);
    TextEncodeCodedWords(buffer, codedString);
    TextEncodeEnd(buffer);
    CheckStrict(buffer);
    return buffer->Ptr();
}

// An empty string leaves the count at 0 instead of storing a lone terminator. The source may
// itself be a pool string from the current tick, because TakeBuffer does not hand out a buffer
// twice between recycles.
TArray<char16_t>* CopyExisting(const char16_t* existing) {
    CheckExisting(existing);
    TArray<char16_t>* buffer = TakeBuffer();
    if (existing[0])
        buffer->Add(existing, StrLen(existing) + 1);
    return buffer;
}

// Encodes a call with no parameters through the va_list forms.
const char16_t* EncodeNoParams(TArray<char16_t>* buffer, TextStringId stringId, ...) {
    va_list args;
    va_start(args, stringId);
    const char16_t* result = EncodeInto(buffer, stringId, args);
    va_end(args);
    return result;
}

}  // namespace

// ---- Building ----

const char16_t* TextEncodeString(TextStringId stringId) {
    // The 0u is the type that ends the parameter list; it has to be passed even when there are no
    // parameters, or the encoder would read past the arguments.
    return EncodeNoParams(TakeBuffer(), stringId, 0u);
}

const char16_t* TextEncodeStringParams(TextStringId stringId, ...) {
    va_list args;
    va_start(args, stringId);
    const char16_t* result = EncodeInto(TakeBuffer(), stringId, args);
    va_end(args);
    return result;
}

const char16_t* TextBufferEncodeString(TextBuffer* buffer, TextStringId stringId) {
    // Emptying first makes this a replacement; the Append forms skip this step and keep the old
    // words.
    buffer->SetCount(0);
    return EncodeNoParams(buffer, stringId, 0u);
}

const char16_t* TextBufferEncodeStringParams(TextBuffer* buffer, TextStringId stringId, ...) {
    buffer->SetCount(0);
    va_list args;
    va_start(args, stringId);
    const char16_t* result = EncodeInto(buffer, stringId, args);
    va_end(args);
    return result;
}

// TextEncodeHeaderOf stands in for the begin and id steps of EncodeInto; the parameters then come
// from this call's list, not from codedString.
const char16_t* TextEncodeCodedParams(const char16_t* codedString, ...) {
    ASSERTMSG(codedString, "codedString");
    TArray<char16_t>* buffer = TakeBuffer();
    TextEncodeHeaderOf(buffer, codedString);
    va_list args;
    va_start(args, codedString);
    TextEncodeParamList(buffer, args);
    va_end(args);
    TextEncodeEnd(buffer);
    CheckStrict(buffer);
    return buffer->Ptr();
}

// The returned pointer is the start of the whole buffer, earlier words included, and not of the
// added part.
const char16_t* TextBufferAppendString(TextBuffer* buffer, TextStringId stringId) {
    CheckBufferEmptyOrValid(buffer);
    return EncodeNoParams(buffer, stringId, 0u);
}

const char16_t* TextBufferAppendStringParams(TextBuffer* buffer, TextStringId stringId, ...) {
    CheckBufferEmptyOrValid(buffer);
    va_list args;
    va_start(args, stringId);
    const char16_t* result = EncodeInto(buffer, stringId, args);
    va_end(args);
    return result;
}

const char16_t* TextBufferAppendCoded(TextBuffer* buffer, const char16_t* codedString) {
    CheckBufferEmptyOrValid(buffer);
    CheckCoded(codedString);
    return AppendCodedInto(buffer, codedString);
}

// Leaves existing untouched: the joined string is built in a pool buffer holding a copy of it.
const char16_t* TextAppendString(const char16_t* existing, TextStringId stringId) {
    return EncodeNoParams(CopyExisting(existing), stringId, 0u);
}

const char16_t* TextAppendStringParams(const char16_t* existing, TextStringId stringId, ...) {
    TArray<char16_t>* buffer = CopyExisting(existing);
    va_list           args;
    va_start(args, stringId);
    const char16_t* result = EncodeInto(buffer, stringId, args);
    va_end(args);
    return result;
}

const char16_t* TextAppendCoded(const char16_t* existing, const char16_t* codedString) {
    // Checked here ahead of codedString and before a pool buffer is taken; CopyExisting then
    // repeats the check.
    CheckExisting(existing);
    CheckCoded(codedString);
    return AppendCodedInto(CopyExisting(existing), codedString);
}

// ---- Coded strings from outside ----

bool TextValidateCoded(const char16_t* codedString) {
    return TextValidateCodedNested(codedString, 0);
}

// Refuses null, the empty string and a string that opens with a control word such as CONCAT_CODED.
// IsValueWord ignores the more bit, so 0x8100 counts as 256 and passes, while 0x8005 counts as 5
// and fails.
bool TextValidateCodedNested(const char16_t* codedString, uint32_t levels) {
    if (!codedString || !IsValueWord(codedString[0]))
        return false;
    const char16_t* term = codedString + StrLen(codedString) + 1;
    return CParser::Validate(codedString, term, false, levels) == term;
}

// words includes the terminator, so a count of 1 is an empty string, which the value word test
// refuses.
bool TextValidateCoded(const char16_t* codedString, uint32_t words) {
    ASSERT(codedString && words && !codedString[words - 1]);
    if (!IsValueWord(codedString[0]))
        return false;
    const char16_t* term = codedString + words;
    return CParser::Validate(codedString, term, false) == term;
}

const char16_t* TextParseCoded(const char16_t* codedString, uint32_t typeMin, uint32_t typeMax,
                               const char16_t* (*paramFunc)(uint32_t value)) {
    ASSERTMSG(codedString, "codedString");
    if (!TextValidateCoded(codedString)) {
        LogMsg(LOG_ERROR, "Invalid coded text string: parsed as string 0");
        // Finds the terminator so that the logged range includes it; an empty string logs just its
        // zero word.
        const char16_t* end = codedString;
        while (*end)
            ++end;
        TextLogWords(codedString, end + 1);
        return TextEncodeString(0);
    }
    return TextParseValidCoded(codedString, typeMin, typeMax, paramFunc);
}

const char16_t* TextParseValidCoded(const char16_t* codedString, uint32_t typeMin, uint32_t typeMax,
                                    const char16_t* (*paramFunc)(uint32_t value)) {
    ASSERTMSG(codedString, "codedString");
    return TextParseValidCoded(codedString, StrLen(codedString) + 1, typeMin, typeMax, paramFunc);
}

const char16_t* TextParseValidCoded(const char16_t* codedString, uint32_t words, uint32_t typeMin, uint32_t typeMax,
                                    const char16_t* (*paramFunc)(uint32_t value)) {
    return TextBufferParseValidCoded(TakeBuffer(words), codedString, words, typeMin, typeMax, paramFunc);
}

const char16_t* TextBufferParseValidCoded(TextBuffer* buffer, const char16_t* codedString, uint32_t words,
                                          uint32_t typeMin, uint32_t typeMax,
                                          const char16_t* (*paramFunc)(uint32_t value)) {
    // codedString must not point into buffer, which is emptied and may move before the words are
    // copied. words counts the terminator and so is at least 1.
    ASSERT(codedString && words && !codedString[words - 1]);
    buffer->SetCount(0);
    // Room for the copy at once (the string is in memory already, so its
    // length is no outside count), not a move per doubling.
    buffer->Reserve(words);
    // The usual line names no player: the parse would copy it word for word.
    if (!MayHoldParamOfType(codedString, words, typeMin, typeMax)) {
        buffer->Add(codedString, words);
        return buffer->Ptr();
    }
    CParser::Parse(codedString, codedString + words, typeMin, typeMax, paramFunc, buffer);
    // A result word for word the valid input (nothing substituted) needs no
    // second check.
    const bool same = buffer->Count() == words &&
                      !std::memcmp(buffer->Ptr(), codedString, words * sizeof(char16_t));
    // paramFunc supplies outside words, so a changed result is validated again. The count is
    // tested before the first word is read.
    if (!same && (!buffer->Count() || !IsValueWord((*buffer)[0]) ||
                  CParser::Validate(buffer->Ptr(), buffer->Term(), false) != buffer->Term())) {
        // The replacement is written to the same buffer, so the caller finds string 0 there and
        // not the rejected words.
        buffer->SetCount(0);
        return EncodeNoParams(buffer, 0, 0u);
    }
    return buffer->Ptr();
}

// ---- Settings ----

uint32_t TextGetLanguage() {
    return TextGetContext()->language;
}

void TextSetLanguage(uint32_t language) {
    ASSERTMSG(language < TEXT_LANGUAGES, "language < LANGUAGES");
    TextGetContext()->language = language;
}

void TextSetGenderFlag(uint32_t flag) {
    TextGetContext()->genderFlag = flag;
}

// A count of 0 means not set yet; once set, only the same count may be given again. The id limit
// in TextCacheRequest uses it. securedBits is kept as a pointer, so the array must outlive its use
// by the context.
void TextSetStringInfo(uint32_t count, const uint32_t* securedBits) {
    TextContext* context = TextGetContext();
    ASSERTMSG(!context->strCount || (context->strCount == count), "!context->strCount || (context->strCount == count)");
    context->strCount    = count;
    context->securedBits = securedBits;
}

// Resetting the index makes the local buffers available again with their units kept; the heap ones
// are deleted. After 20 takes, 16 are reused and 4 freed, and strings returned earlier must no
// longer be read.
void TextRecycleBuffers() {
    TextContext* context = TextGetContext();
    context->localInUse  = 0;
    for (TArray<char16_t>* buffer : context->inUse)
        delete buffer;
    // Dropping the pointers keeps the next recycle, or the context's end, from deleting the same
    // buffers twice.
    context->inUse.SetCount(0);
}
