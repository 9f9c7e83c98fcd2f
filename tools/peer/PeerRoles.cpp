#include "peer/PeerRoles.h"

#include <cstring>

namespace {

void RegisterGame(uint32_t protocol) {
    PeerSchemasRegister(protocol, g_msgGameModules, g_msgGameModuleCount);
}

const PeerRoleDef kRoles[] = {
    {&g_peerRoleMsg, RegisterGame},
};

} // namespace

const PeerRoleDef* PeerRoleFind(const char name[]) {
    for (const PeerRoleDef& def : kRoles) {
        if (!std::strcmp(def.role->name, name))
            return &def;
    }
    return nullptr;
}
