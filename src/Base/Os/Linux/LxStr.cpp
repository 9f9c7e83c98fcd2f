#include "Base/Os/Linux/LxStr.h"

#include <locale.h>
#include <stdlib.h>

namespace {

locale_t CLocale() {
    // Created once and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

float LxStrToFloat(const char text[], const char** end) {
    char* stop = nullptr;
    float value = strtof_l(text, &stop, CLocale());
    if (end)
        *end = stop;
    return value;
}
