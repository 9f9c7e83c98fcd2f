// The utility's window cannot be shown yet: it closes at once.
#include "Net/DiagLib/Diag.h"

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

int DiagRun(const char16_t[]) {
    return 0;
}
