#include "Base/Os/OsStr.h"

#include <type_traits>

#include "Base/Os/Linux/LxStr.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/StrUtf.h"

namespace {

template <class Dst, class Src>
unsigned Convert(Dst* dest, const Src* source, unsigned destChars) {
    ASSERT(destChars != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destChars)
        return 0;
    // Plain ASCII, most of what crosses (log lines among it), is the same
    // units on both sides: copied without the transcoder, which takes the
    // rest from the first other unit on.
    unsigned n = 0;
    for (; n + 1 < destChars; ++n) {
        const auto unit = static_cast<std::make_unsigned_t<Src>>(source[n]);
        if (!unit || unit >= 0x80)
            break;
        dest[n] = static_cast<Dst>(unit);
    }
    if (!source[n]) {
        dest[n] = 0;
        return n;
    }
    if (n)
        return n + Convert(dest + n, source + n, destChars - n);
    const Src* rest;
    StrTranscode<Dst>(source, destChars - 1, [&](const Dst* units, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            dest[n++] = units[i];
    }, &rest);
    if (!*rest) {
        dest[n] = 0;
        return n;
    }
    // Cut: a character is never split, so the places it would have taken are
    // zeroed rather than left undefined behind a result of destChars - 1.
    while (n < destChars)
        dest[n++] = 0;
    return destChars - 1;
}

}  // namespace

unsigned StrToNarrow(char dest[], const char16_t source[], unsigned destChars) {
    return Convert(dest, source, destChars);
}

unsigned StrToWide(char16_t dest[], const char source[], unsigned destChars) {
    return Convert(dest, source, destChars);
}

float OsStrToFloat(const char text[], const char** end) {
    return LxStrToFloat(text, end);
}
