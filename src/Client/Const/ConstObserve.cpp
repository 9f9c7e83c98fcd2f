#include "Client/Const/ConstObserve.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"
#include "Engine/Text/Text.h"

namespace {
#include "Client/Const/Data/ConstObserve.inc"
static_assert(std::size(s_categoryName) == 10 && std::size(s_kindName) == 27);

constexpr uint32_t s_roundText[] = {73504, 73499, 73500, 73501, 73497};
constexpr uint32_t ROUND_OTHER   = 73496;
}  // namespace

uint32_t ConstObserveGetCategoryName(uint32_t category) {
    ASSERTMSG(category < std::size(s_categoryName), "category < arrsize(s_categoryName)");
    return s_categoryName[category];
}

uint32_t ConstObserveGetKindName(uint32_t kind) {
    for (const ConstObserveKind& k : s_kindName) {
        if (k.kind == kind)
            return k.text;
    }
    return CONST_TEXT_NONE;
}

const char16_t* ConstObserveFormatRound(const ConstObserveRound& record) {
    uint32_t text = record.kind < std::size(s_roundText) ? s_roundText[record.kind] : ROUND_OTHER;
    return TextEncodeStringParams(text, 1u, record.first, 2u, record.second, 0u);
}
