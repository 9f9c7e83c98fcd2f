// The module switches start-up sets, and what the quit handler ends.
#include "Engine/Model/Model.h"

#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

uint32_t s_keepRecords;
int32_t  s_forceNoImpostors;
int32_t  s_forceFullLod;

}  // namespace

void ModelSetKeepRecords(uint32_t keep) {
    s_keepRecords = keep;
}

bool ModelKeepsRecords() {
    return s_keepRecords != 0;
}

void ModelForceNoImpostors(uint32_t flag) {
    s_forceNoImpostors += flag ? 1 : -1;
}

void ModelForceFullLod(uint32_t flag) {
    s_forceFullLod += flag ? 1 : -1;
}

// The preloaded models go, then the records no model holds, whatever their
// expiry, then the material code's built-in objects and tables.
void ModelShutdown() {
    ModelPreloadShutdown();
    ModelPurgeUnused();
    MdlTexShutdown();
}

int32_t ModelForceNoImpostorsCount() {
    return s_forceNoImpostors;
}

int32_t ModelForceFullLodCount() {
    return s_forceFullLod;
}
