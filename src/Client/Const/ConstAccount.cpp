/*
 * Maps account features, promotions and content kinds to text and picture ids. Promotion lookups
 * combine a table row with the kind, which can override the row's title or text, while kind
 * lookups need no promotion.
 */
#include "Client/Const/ConstAccount.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstAccount.inc"
static_assert(std::size(s_promotion) == ACCOUNT_PROMOTIONS);

constexpr uint32_t KIND_CORE  = 78;
constexpr uint32_t KIND_FIRST = 79;
}  // namespace

uint32_t ConstAccountGetFeatureName(uint32_t accountFeature) {
    ASSERT(accountFeature < ACCOUNT_FEATURES);
    // Features 44 and 45 share the names of 2 and 3; valid ids without a case, 0 included, give
    // CONST_TEXT_NONE.
    switch (accountFeature) {
        case 1: return 2073;
        case 2:
        case 44: return 2074;
        case 3:
        case 45: return 2075;
        case 4: return 2077;
        case 5: return 2076;
        case 36: return 78987;
        default: return CONST_TEXT_NONE;
    }
}

uint32_t ConstAccountGetPromotionTitle(uint32_t promotion, uint32_t kind) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    return kind == KIND_FIRST ? 82764 : s_promotion[promotion].title;
}

uint32_t ConstAccountGetPromotionImage(uint32_t promotion) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    return s_promotion[promotion].image;
}

uint32_t ConstAccountGetPromotionText(uint32_t promotion, uint32_t kind) {
    ASSERT(promotion < ACCOUNT_PROMOTIONS);
    // Kinds 79, 81 and 82 have one text for all promotions; kind 80 falls through to the row's own
    // text.
    switch (kind) {
        case 79: return 82766;
        case 81: return 88083;
        case 82: return 88082;
        default: return s_promotion[promotion].text;
    }
}

uint32_t ConstAccountGetKindHeader(uint32_t kind) {
    if (kind == KIND_CORE)
        return 82404;
    return kind >= 79 && kind <= 97 ? 82405 : 81955;
}

uint32_t ConstAccountGetKindOffer(uint32_t kind) {
    return kind == KIND_CORE ? 82799 : 81953;
}

uint32_t ConstAccountGetKindDetail(uint32_t kind) {
    return kind == KIND_CORE ? 82800 : 81954;
}

uint32_t ConstAccountGetKindImage(uint32_t kind) {
    // Testing the lower bound first keeps the subtraction from wrapping. Kind 82 reads entry 3,
    // and kind 83 gives 0.
    return kind >= KIND_FIRST && kind - KIND_FIRST < std::size(CONST_ACCOUNT_KIND_IMAGES)
               ? CONST_ACCOUNT_KIND_IMAGES[kind - KIND_FIRST]
               : 0;
}
