// The model module as start-up and the quit handler reach it.
#pragma once
#include <cstdint>

// Keep the records of released models for their expiry even when no model is
// left (the interactive context sets it).
void ModelSetKeepRecords(uint32_t keep);
// Counted switches: +1 for a non-zero flag, -1 for 0; on while positive.
void ModelForceNoImpostors(uint32_t flag);
void ModelForceFullLod(uint32_t flag);
void ModelShutdown();
