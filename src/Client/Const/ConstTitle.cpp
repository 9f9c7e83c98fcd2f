/*
 * Looks up title rows in an included static table, whose length the build holds equal to
 * CONST_TITLES.
 */
#include "Client/Const/ConstTitle.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstTitle.inc"
static_assert(std::size(s_titleClientData) == CONST_TITLES);
}  // namespace

const ConstTitleRow* ConstTitleGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_titleClientData), "index < arrsize(s_titleClientData)");
    return &s_titleClientData[index];
}
