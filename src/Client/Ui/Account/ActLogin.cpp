#include "Client/Ui/Account/ActLogin.h"

#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t PREF_LAST_LOGIN_METHOD = 42;

// 0 none, 1 e-mail and password, 2 platform login; the first is the default.
const PrefValueMapping s_lastLoginMethod[] = {{0, 0}, {1, 1}, {2, 2}};

}  // namespace

const PrefValueMapping* ActLoginGetValueMapping(uint32_t pref, uint32_t* rows) {
    ASSERT(rows);
    if (pref != PREF_LAST_LOGIN_METHOD) {
        *rows = 0;
        return nullptr;
    }
    *rows = uint32_t(sizeof(s_lastLoginMethod) / sizeof(s_lastLoginMethod[0]));
    return s_lastLoginMethod;
}
