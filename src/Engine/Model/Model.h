// The model module as start-up and the quit handler reach it.
#pragma once
#include <cstdint>

void ModelCacheSetKeep(uint32_t value);
// Counted switches: +1 for a non-zero flag, -1 for 0; on while positive.
int32_t ModelForceNoImpostors(uint32_t flag);
int32_t ModelForceFullLod(uint32_t flag);
void    ModelShutdown();
