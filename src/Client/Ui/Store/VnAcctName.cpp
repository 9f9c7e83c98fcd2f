/*
 * Sorts list items by asking each for its name by message and comparing the answers.
 */
#include "Client/Ui/Store/VnAcctName.h"

namespace {

const char16_t* VnAcctItemName(FrameId item) {
    // Stays null when an item does not answer; its name then counts as empty.
    const char16_t* name = nullptr;
    FrameSendMsg(item, VN_ACCT_MSG_NAME, reinterpret_cast<uintptr_t>(&name), 0);
    return name ? name : u"";
}

}  // namespace

int32_t VnAcctNameCompareNames(const char16_t a[], const char16_t b[]) {
    for (; *a && *b; ++a, ++b)
        if (*a != *b)
            return *a < *b ? -1 : 1;
    return 0;
}

int32_t VnAcctNameCompare(FrameId a, FrameId b) {
    return VnAcctNameCompareNames(VnAcctItemName(a), VnAcctItemName(b)) > 0 ? 1 : 0;
}
