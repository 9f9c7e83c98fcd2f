#include "Client/Comm/CommCli.h"

void CommCliPrintCoded(uint32_t, const char16_t[]) {}

uint32_t CommCliErrorStringId(uint32_t) {
    return 0;
}
