/*
 * Hands out rows of the hero table by position, as pointers into the table itself and not copies.
 */
#include "Client/Const/ConstHero.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstHero.inc"
static_assert(std::size(s_heroClientData) == CONST_HEROES);
}  // namespace

const ConstHeroRow* ConstHeroGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_heroClientData), "index < arrsize(s_heroClientData)");
    return &s_heroClientData[index];
}
