/*
 * Gives read-only access to the aura table by row index, asserting the index before returning a
 * pointer.
 */
#include "Client/Const/ConstAura.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstAura.inc"
static_assert(std::size(s_aura) == CONST_AURAS);
}  // namespace

const ConstAuraRow* ConstAuraGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_aura), "index < arrsize(s_aura)");
    return &s_aura[index];
}
