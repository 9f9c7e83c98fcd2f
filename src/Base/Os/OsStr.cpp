#include "Base/Os/OsStr.h"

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
    const Src* rest;
    unsigned   n = 0;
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
