// The UTF-8 decoders read text from outside (files, the server, the archive):
// on any bytes they must stay inside the source and the capacity, and always
// terminate the output.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Str.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the capacity; the rest is the text.
    unsigned chars = data[0] % 64;
    std::vector<char> text(data + 1, data + size);
    std::vector<char> terminated(text);
    terminated.push_back(0);

    // Canaries after the capacity catch a write past it.
    std::vector<char16_t> dest(chars + 8, u'#');
    unsigned n = StrUtf8ToUnicodeN(dest.data(), text.data(), unsigned(text.size()), chars);
    Check(chars ? n < chars && dest[n] == 0 : n == 0);
    for (unsigned i = chars; i < dest.size(); ++i)
        Check(dest[i] == u'#');

    std::fill(dest.begin(), dest.end(), u'#');
    n = StrUtf8ToUnicode(dest.data(), terminated.data(), chars);
    Check(chars ? n < chars && dest[n] == 0 : n == 0);
    for (unsigned i = chars; i < dest.size(); ++i)
        Check(dest[i] == u'#');

    std::fill(dest.begin(), dest.end(), u'#');
    n = StrToWide(dest.data(), terminated.data(), chars);
    Check(chars ? n < chars && dest[n] == 0 : n == 0);
    for (unsigned i = chars; i < dest.size(); ++i)
        Check(dest[i] == u'#');

    // Back to UTF-8: the re-encoded text fits what StrUtf8Bytes says.
    std::vector<char16_t> all(text.size() + 1);
    unsigned units = StrUtf8ToUnicode(all.data(), terminated.data(), unsigned(all.size()));
    std::vector<char> utf8(StrUtf8Bytes(all.data()) + 4, '#');
    unsigned bytes = StrUnicodeToUtf8(utf8.data(), all.data(), unsigned(utf8.size() - 4));
    Check(bytes + 1 == utf8.size() - 4 && utf8[bytes] == 0);
    Check(StrLen(all.data()) <= units);
    return 0;
}
