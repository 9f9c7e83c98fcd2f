// Keeps what start-up hands over until the string files can be read.
#include "Engine/Text/Text.h"

#include "Base/Rtl/Assert.h"

namespace {

uint32_t s_strCount;
const void* s_embeddedTable;

}  // namespace

void TextSetStringCount(uint32_t count, const void* embeddedTable) {
    ASSERTMSG(!s_strCount || s_strCount == count, "!context->strCount || (context->strCount == count)");
    s_strCount = count;
    s_embeddedTable = embeddedTable;
}
