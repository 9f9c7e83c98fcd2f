#include "Base/Os/OsFault.h"

#include <cstring>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr const char* kFaultNames[OS_FAULT_KINDS] = {"", "pitch", "forward", "fade", "props", "armour"};
constexpr const char* kHoldNames[OS_HOLD_KINDS]   = {"", "card-border"};

// The index of the name the variable gives in names[1..count), said once
// ("<Said> in force: ..."); 0 when it is not set or names none of them
// ("... names no <noun>").
uint32_t NamedInForce(const char variable[], const char* const names[], uint32_t count, const char said[],
                      const char noun[]) {
    char value[16];
    if (!OsGetEnvA(variable, value, sizeof(value)))
        return 0;
    for (uint32_t kind = 1; kind < count; ++kind) {
        if (!std::strcmp(value, names[kind])) {
            LogMsg(LOG_DEBUG, "%s in force: %s=%s", said, variable, value);
            return kind;
        }
    }
    LogMsg(LOG_ERROR, "%s=%s names no %s: ignored", variable, value, noun);
    return 0;
}

}  // namespace

bool OsFault(OsFaultKind kind) {
    static const auto s_inForce =
        OsFaultKind(NamedInForce("KV_FAULT", kFaultNames, OS_FAULT_KINDS, "Deliberate fault", "deliberate fault"));
    return kind != OS_FAULT_NONE && kind == s_inForce;
}

bool OsHold(OsHoldKind kind) {
    static const auto s_inForce =
        OsHoldKind(NamedInForce("KV_HOLD", kHoldNames, OS_HOLD_KINDS, "Hold", "animation to hold"));
    return kind != OS_HOLD_NONE && kind == s_inForce;
}
