/*
 * Turns the names listed in two environment variables into bit masks and answers whether a given
 * kind is among them. OsFault and OsHold each parse their variable on the first call and keep the
 * mask in a static, so later changes to the environment have no effect and the log lines are not
 * repeated.
 */
#include "Base/Os/OsFault.h"

#include <cstring>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Log.h"

namespace {

// The index is the enum value, so the order must follow OsFaultKind.
constexpr const char* kFaultNames[OS_FAULT_KINDS] = {"", "pitch", "forward", "fade", "props", "armour", "chat-row"};
constexpr const char* kHoldNames[OS_HOLD_KINDS]   = {"", "card-border", "tide", "idle-zoom"};

}  // namespace

uint32_t OsNamedInForce(const char variable[], const char* const names[], uint32_t count, const char said[],
                        const char noun[]) {
    char value[64];
    if (!OsGetEnvA(variable, value, sizeof(value)))
        return 0;
    uint32_t    kinds = 0;
    bool        known = true;
    const char* name  = value;
    for (;;) {
        const char*  comma  = std::strchr(name, ',');
        const size_t length = comma ? size_t(comma - name) : std::strlen(name);
        // Starting at 1 skips the blank entry of the NONE kind. "tide,idle-zoom" finds kinds 2 and
        // 3, which gives 4 | 8 = 12.
        uint32_t     kind   = 1;
        while (kind < count && !(std::strlen(names[kind]) == length && !std::strncmp(name, names[kind], length)))
            ++kind;
        if (kind < count) {
            kinds |= 1u << kind;
        } else {
            known = false;
            LogMsg(LOG_ERROR, "%s=%.*s names no %s: ignored", variable, int(length), name, noun);
        }
        if (!comma)
            break;
        name = comma + 1;
    }
    if (kinds && known)
        LogMsg(LOG_DEBUG, "%s in force: %s=%s", said, variable, value);
    return kinds;
}

bool OsFault(OsFaultKind kind) {
    static const uint32_t s_inForce =
        OsNamedInForce("KV_FAULT", kFaultNames, OS_FAULT_KINDS, "Deliberate fault", "deliberate fault");
    return kind != OS_FAULT_NONE && (s_inForce >> kind & 1);
}

bool OsHold(OsHoldKind kind) {
    static const uint32_t s_inForce = OsNamedInForce("KV_HOLD", kHoldNames, OS_HOLD_KINDS, "Hold", "animation to hold");
    return kind != OS_HOLD_NONE && (s_inForce >> kind & 1);
}
