// The encoder: one step writes one segment (or more) at the end of a buffer
// that is empty or holds one coded string.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"

namespace {

bool IsEscaped(char16_t ch) {
    return ch == u'[' || ch == u']' || ch == u'\\';
}

// Copies one value, whose last word is the one without WORD_BIT_MORE, and returns the position
// after it.
const char16_t* NextValue(const char16_t* p, TArray<char16_t>* dest) {
    for (;; ++p) {
        ASSERTMSG(IsValueWord(*p), "(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        dest->Add(*p);
        if (!(*p & WORD_BIT_MORE))
            return p + 1;
    }
}

}  // namespace

// Replacing the final terminator with CONCAT_CODED lets the next segment continue the same string.
// An empty buffer needs no joint.
void TextEncodeBegin(TArray<char16_t>* buffer) {
    if (!buffer->Count())
        return;
    ASSERTMSG(buffer->Top() == TERM_FINAL, "*buffer->Top() == TERM_FINAL");
    buffer->Top() = CONCAT_CODED;
}

// A joining word at the end calls for another segment, so the string may not be closed there.
void TextEncodeEnd(TArray<char16_t>* buffer) {
    ASSERTMSG(buffer->Count(), "m_buffer->Count()");
    ASSERTMSG(buffer->Top() != TERM_FINAL, "*m_buffer->Top() != TERM_FINAL");
    ASSERTMSG(buffer->Top() != CONCAT_CODED, "*m_buffer->Top() != CONCAT_CODED");
    ASSERTMSG(buffer->Top() != CONCAT_LITERAL, "*m_buffer->Top() != CONCAT_LITERAL");
    buffer->Add(TERM_FINAL);
}

// securedBits holds one bit per string, 32 to a word: id 70 is bit 6 of word 2. A marked id is
// logged and encoded as string 0.
void TextEncodeId(TArray<char16_t>* buffer, TextStringId stringId) {
    const TextContext* context = TextGetContext();
    if (context->securedBits && stringId < context->strCount &&
        (context->securedBits[stringId / 32] >> (stringId % 32) & 1)) {
        LogMsg(LOG_ERROR, "Text: Encoding encrypted string (%u). Check this string's security field.", stringId);
        stringId = 0;
    }
    TextWriteValue(buffer, stringId);
}

// Arguments are pairs of type and value, closed by a type of 0. Without that 0, va_arg would read
// past the list.
void TextEncodeParamList(TArray<char16_t>* buffer, va_list args) {
    for (;;) {
        uint32_t type = va_arg(args, uint32_t);
        if (!type)
            return;
        buffer->Add(char16_t(type + WORD_VALUE_BASE));
        if (type >= TEXT_PARAM_STR1 && type < TEXT_PARAM_CODED1) {
            const char16_t* string = va_arg(args, const char16_t*);
            ASSERT(string);
            for (; *string; ++string) {
                char16_t ch = *string;
                // User text (names, chat) cannot carry the format's own words.
                if (ch < STRING_CHAR_FIRST)
                    ch = u' ';
                if (IsEscaped(ch))
                    buffer->Add(u'\\');
                buffer->Add(ch);
            }
            buffer->Add(TERM_INTERMEDIATE);
        } else if (type >= TEXT_PARAM_CODED1 && type < TEXT_PARAM_PLAYER1) {
            const char16_t* string = va_arg(args, const char16_t*);
            ASSERT(string);
            // Copied without its closing zero, which would end the outer string early;
            // TERM_INTERMEDIATE closes the parameter instead.
            buffer->Add(string, StrLen(string));
            buffer->Add(TERM_INTERMEDIATE);
        } else {
            TextWriteValue(buffer, va_arg(args, uint32_t));
        }
    }
}

// Copies the first value, and a second one if the next word has WORD_BIT_MORE set. A next word
// without that bit is left out.
void TextEncodeHeaderOf(TArray<char16_t>* buffer, const char16_t* codedString) {
    ASSERT(codedString);
    const char16_t* p = NextValue(codedString, buffer);
    if (*p & WORD_BIT_MORE)
        NextValue(p, buffer);
}

void TextEncodeCodedWords(TArray<char16_t>* buffer, const char16_t* codedString) {
    buffer->Add(codedString, StrLen(codedString));
}
