// Until the login screen exists it has no table: the value stays unmapped.
#include "Client/Ui/Account/ActLogin.h"

#include "Base/Rtl/Assert.h"

const PrefValueMapping* ActLoginGetValueMapping(uint32_t, uint32_t* rows) {
    ASSERT(rows);
    *rows = 0;
    return nullptr;
}
