// String records come from the archive and key values from servers: any
// records (packed, raw, secured) go through unpacking, substitution into
// nested strings and the fix-ups of any language without an assertion, and
// the text delivered holds no control character but the line feed.
//
// Input: one byte of choices (bit 0 secured, bits 1-2 the coded string's
// shape, bits 3-5 the language), eight bytes of key value, then the records
// of ids 0 .. 3.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextContext.h"

namespace {

constexpr uint32_t STRINGS = 4;

void Check(void*, const char16_t text[]) {
    for (const char16_t* c = text; *c; ++c) {
        if (*c < 32 && *c != u'\n')
            std::abort();
    }
}

// The shape's words without its final zero.
void Shape(uint32_t shape, TArray<char16_t>* out) {
    const char16_t* coded = nullptr;
    switch (shape) {
        case 0: coded = TextEncodeString(1); break;
        case 1:
            coded = TextEncodeStringParams(2, 1u, 1000u, 7u, u"x[y]", 11u,
                                           TextEncodeStringParams(3, 10u, TextEncodeString(1), 0u), 0u);
            break;
        case 2:
            coded = TextEncodeStringParams(1, 10u, TextEncodeStringParams(2, 10u, TextEncodeString(3), 0u), 0u);
            break;
        default: coded = TextAppendString(TextAppendString(TextEncodeString(1), 2), 3); break;
    }
    while (*coded)
        out->Add(*coded++);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    uint32_t choices = data[0];
    uint64_t key     = 0;
    for (int i = 8; i >= 1; --i)
        key = key << 8 | data[i];
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TextSetDownloadFunc(nullptr, STRINGS);
    const char16_t* names[] = {u"/nonexistent/strings.bin"};
    TextSetLanguageFiles(0, 1, names);
    TextCacheWalk(TextGetContext(), 0, 0, data + 9, uint32_t(size - 9));
    TextSetLanguage((choices >> 3) % 6);

    TArray<char16_t> coded;
    Shape(choices >> 1 & 3, &coded);
    if ((choices & 1) && key) {
        // The last header of id 1 carries the key value.
        coded.Add(CONCAT_CODED);
        TextWriteValue(&coded, 1);
        coded.Add(char16_t(WORD_VALUE_BASE | WORD_BIT_MORE));
        for (int shift = 48; shift >= 0; shift -= 16) {
            uint32_t digit = uint32_t(key >> shift & 0x7FFF);
            coded.Add(char16_t((digit % 0x7F00 + WORD_VALUE_BASE) | (shift ? WORD_BIT_MORE : 0)));
        }
    }
    coded.Add(TERM_FINAL);
    TextDecode(coded.Ptr(), Check, nullptr);
    TextDecodeCancel(Check, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
