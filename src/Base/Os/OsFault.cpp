#include "Base/Os/OsFault.h"

#include <cstring>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr const char* kFaultNames[OS_FAULT_KINDS] = {"", "pitch", "forward", "fade", "props", "armour"};

OsFaultKind FaultInForce() {
    char value[16];
    if (!OsGetEnvA("KV_FAULT", value, sizeof(value)))
        return OS_FAULT_NONE;
    for (uint32_t kind = OS_FAULT_NONE + 1; kind < OS_FAULT_KINDS; ++kind) {
        if (!std::strcmp(value, kFaultNames[kind])) {
            LogMsg(LOG_DEBUG, "Deliberate fault in force: KV_FAULT=%s", value);
            return OsFaultKind(kind);
        }
    }
    LogMsg(LOG_ERROR, "KV_FAULT=%s names no deliberate fault: ignored", value);
    return OS_FAULT_NONE;
}

}  // namespace

bool OsFault(OsFaultKind kind) {
    static const OsFaultKind s_inForce = FaultInForce();
    return kind != OS_FAULT_NONE && kind == s_inForce;
}
