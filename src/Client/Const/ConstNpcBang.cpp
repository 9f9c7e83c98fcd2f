#include "Client/Const/ConstNpcBang.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstNpcBang.inc"
static_assert(std::size(s_npcBang) == CONST_NPC_BANGS);
}  // namespace

const ConstNpcBangRow* ConstNpcBangGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_npcBang), "index < arrsize(s_npcBang)");
    return &s_npcBang[index];
}
