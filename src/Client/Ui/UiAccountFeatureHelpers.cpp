/*
 * Maps an unlock type to account features through one table, and a feature back to its type.
 */
#include "Client/Ui/UiAccountFeatureHelpers.h"

#include "Base/Rtl/Assert.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Const/ConstAccount.h"

namespace {

constexpr uint32_t NO_FEATURE = 0xFFFFFFFF;

struct UnlockRow {
    uint32_t counted[2];
    uint32_t naming;
};
// The row number is the unlock type. Type 3 adds up features 2 and 44 but takes its name from 2.
constexpr UnlockRow kUnlocks[ACCOUNT_UNLOCK_TYPES] = {
    {{5, NO_FEATURE}, 5}, {{36, NO_FEATURE}, 36}, {{4, NO_FEATURE}, 4}, {{2, 44}, 2}, {{3, 45}, 3},
};

const UnlockRow& Row(uint32_t unlockType) {
    // ACCOUNT_UNLOCK_NONE is 5 and so ends here too, before the table is read.
    if (unlockType >= ACCOUNT_UNLOCK_TYPES)
        FATAL("No valid case for switch variable 'unlockType'");
    return kUnlocks[unlockType];
}

}  // namespace

uint32_t UiAccountFeatureGetCount(uint32_t unlockType) {
    uint32_t count = 0;
    for (uint32_t feature : Row(unlockType).counted)
        if (feature != NO_FEATURE)
            count += AccountCliGetFeatureRemaining(feature);
    return count;
}

uint32_t UiAccountFeatureGetName(uint32_t unlockType) {
    return ConstAccountGetFeatureName(Row(unlockType).naming);
}

uint32_t UiAccountFeatureGetUnlockType(uint32_t feature) {
    // Either counted feature finds its row: 45 gives type 4.
    for (uint32_t type = 0; type < ACCOUNT_UNLOCK_TYPES; ++type)
        for (uint32_t counted : kUnlocks[type].counted)
            if (counted == feature)
                return type;
    return ACCOUNT_UNLOCK_NONE;
}
