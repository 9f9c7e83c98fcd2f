// Arbitrary profile text as a chat filter file: loaded, then applied to a
// fixed set of texts; nothing may read or write outside them, and a
// censored text keeps its length.
#include <cstdint>
#include <string>

#include "Client/Chat/CtFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    ChatFilterList censor, suppress;
    ChatFilterLoadText(data, size, &censor, &suppress);
    ChatFilterCloseList(&censor);
    ChatFilterCloseList(&suppress);
    static const char16_t* const kTexts[] = {
        u"", u"a", u"hello there, friend", u"\"quoted\" <angle> (paren) it's-a:b;c.d",
        u"MIXED case Words and words", u"\u00C9t\u00E9 \u212Aelvin \u0130stanbul",
    };
    for (const char16_t* text : kTexts) {
        std::u16string buf(text);
        size_t length = buf.size();
        buf.push_back(0);
        if (!ChatFilterMatchList(buf.data(), suppress, 0)) {
            ChatFilterMatchList(buf.data(), censor, 1);
            if (std::u16string(buf.c_str()).size() != length)
                __builtin_trap();
        } else if (buf[0]) {
            __builtin_trap();
        }
    }
    return 0;
}
