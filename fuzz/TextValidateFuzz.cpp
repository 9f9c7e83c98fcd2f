// Coded strings come from servers: any words either fail the check or pass
// every pass of the parser (collecting, substituting, re-parsing, decoding
// with no strings at hand) without an assertion.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextParser.h"

namespace {

const char16_t* Player(uint32_t value) {
    return value & 1 ? TextEncodeStringParams(value % 50, 7u, u"Name", 0u) : nullptr;
}

void Ignore(void*, const char16_t[]) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> words;
    for (size_t i = 0; i + 1 < size; i += 2)
        words.push_back(char16_t(data[i] | data[i + 1] << 8));
    words.push_back(0);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    if (TextValidateCoded(words.data())) {
        const char16_t* start = words.data();
        const char16_t* term  = start + StrLen(start) + 1;
        TArray<uint32_t> ids;
        CParser::CollectIds(start, term, &ids);
        if (!ids.Count())
            std::abort();
        TArray<char16_t> dest;
        TArray<uint32_t> more;
        CParser::Substitute(start, term, ids[0], u"%num1%[x]%str1%%%", &dest, &more);
        if (CParser::Validate(dest.Ptr(), dest.Term(), false) != dest.Term())
            std::abort();
        if (!TextValidateCoded(TextParseCoded(start, 13, 15, Player)))
            std::abort();
        TextAppendCoded(TextEncodeString(1), start);
    }
    // Decoding validates on its own: an invalid string shows as string 0.
    TextDecode(words.data(), Ignore, nullptr);
    TextDecodeCancel(Ignore, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
