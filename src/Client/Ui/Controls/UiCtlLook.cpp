#include "Client/Ui/Controls/UiCtl.h"

namespace {
uint32_t s_lookFlags;
}

void UiCtlSetLookFlags(uint32_t set, uint32_t mask) {
    s_lookFlags = set | (s_lookFlags & ~mask);
}

bool UiCtlTestLookFlags(uint32_t bits) {
    return (s_lookFlags & bits) == bits;
}
