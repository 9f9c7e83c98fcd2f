/*
 * Hands out a territory's user agreement row.
 */
#include "Client/Const/ConstEula.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstEula.inc"
static_assert(std::size(s_eula) == CONST_EULAS);
}  // namespace

const ConstEulaRow* ConstEulaGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_eula), "index < arrsize(s_eula)");
    // The index doubles as the territory, so the rows must stay in territory order without gaps.
    ASSERT(s_eula[index].territory == index);
    return &s_eula[index];
}
