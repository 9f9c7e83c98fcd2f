/*
 * Finds a server role by its name or by the word its connections open with, from one constant
 * table that pairs each role with the function registering its message formats. Both lookups
 * return pointers into that table, which stay valid for the whole process.
 */
#include "peer/PeerRoles.h"

#include <cstring>

namespace {

void RegisterGame(uint32_t protocol) {
    PeerSchemasRegister(protocol, g_msgGameModules, g_msgGameModuleCount);
}

void RegisterAuth(uint32_t protocol) {
    PeerSchemasRegister(protocol, g_msgAuthModules, g_msgAuthModuleCount);
}

const PeerRoleDef kRoles[] = {
    {&g_peerRoleMsg, RegisterGame},
    {&g_peerRoleAuth, RegisterAuth},
    {&g_peerRoleGame, RegisterGame},
};

} // namespace

const PeerRoleDef* PeerRoleFind(const char name[]) {
    for (const PeerRoleDef& def : kRoles) {
        if (!std::strcmp(def.role->name, name))
            return &def;
    }
    return nullptr;
}

const PeerRoleDef* PeerRoleFindByOpening(uint32_t word) {
    for (const PeerRoleDef& def : kRoles) {
        // A role without opening bytes is passed over whatever its openingWord holds, so it can be
        // found by name only.
        if (def.role->openingBytes && def.role->openingWord == word)
            return &def;
    }
    return nullptr;
}

void PeerRolesRegisterOpened() {
    // A channel's formats are registered once: every test fixture of a
    // process that starts a peer asks.
    static const bool s_registered = [] {
        for (const PeerRoleDef& def : kRoles) {
            if (def.role->openingBytes)
                def.registerSchemas(def.role->protocol);
        }
        return true;
    }();
    (void)s_registered;
}
