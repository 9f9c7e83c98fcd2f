/*
 * Steps through the credits of one category with an index the caller keeps, and hands out credits
 * and feat rows by position.
 */
#include "Client/Const/ConstFeat.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstFeat.inc"
static_assert(std::size(s_credits) == CONST_CREDITS && std::size(s_featData) == CONST_FEATS);
}  // namespace

const ConstFeatCredit* ConstFeatCreditsNext(uint32_t category, uint32_t* index) {
    ASSERT(index);
    if (!*index) {
        // The binary search needs s_credits sorted by category, which also keeps a category's
        // credits side by side.
        auto first = std::lower_bound(std::begin(s_credits), std::end(s_credits), category,
                                      [](const ConstFeatCredit& c, uint32_t k) { return c.category < k; });
        *index = uint32_t(first - std::begin(s_credits));
    }
    if (*index >= CONST_CREDITS || s_credits[*index].category != category)
        return nullptr;
    // The index is left one past the returned row, so it is at least 1 and the next call goes on
    // instead of searching again.
    return &s_credits[(*index)++];
}

const ConstFeatCredit* ConstFeatCreditsGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_credits), "index < arrsize(s_credits)");
    return &s_credits[index];
}

const ConstFeatRow* ConstFeatGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_featData), "index < arrsize(s_featData)");
    return &s_featData[index];
}
