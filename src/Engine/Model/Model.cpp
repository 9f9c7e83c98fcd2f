// The switches that start-up sets, and the records left at shutdown.
#include "Engine/Model/Model.h"

#include "Engine/Model/ModelRecord.h"

namespace {

uint32_t s_cacheKeep;
int32_t s_forceNoImpostors;
int32_t s_forceFullLod;

}  // namespace

void ModelCacheSetKeep(uint32_t value) {
    s_cacheKeep = value;
}

int32_t ModelForceNoImpostors(uint32_t flag) {
    int32_t delta = flag ? 1 : -1;
    s_forceNoImpostors += delta;
    return delta;
}

int32_t ModelForceFullLod(uint32_t flag) {
    int32_t delta = flag ? 1 : -1;
    s_forceFullLod += delta;
    return delta;
}

// The records no model holds go now, whatever their expiry.
void ModelShutdown() {
    ModelPurgeUnused();
}
