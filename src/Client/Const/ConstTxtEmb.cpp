// The table's texts come with the game constants; until then every row is empty.
#include "Client/Const/ConstTxtEmb.h"

#include "Base/Rtl/Assert.h"

namespace {

const char* const s_textEmb[TEXTEMBS] = {};

}  // namespace

const char* ConstTxtEmbGet(uint32_t textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    return s_textEmb[textEmb] ? s_textEmb[textEmb] : "";
}

const void* ConstTxtEmbTable() {
    return s_textEmb;
}
