// Material constants: each distinct constant name that material shaders use
// gets one small id for the whole process, so that the modules that set a
// device's constant values and the back ends that load shaders agree on the
// slot. Ids are dense from 0 and never reused. Interactive thread only.
#pragma once
#include <cstdint>

// The id of a name (case-sensitive), registering it when new. A known name
// asked with another register count keeps the smaller count and logs it. A
// count of 0, as shader data may give, counts as 1.
uint32_t GrMatConstRegister(const char name[], uint32_t registers);
// For modules that set a one-register constant.
uint32_t GrMatConstGetId(const char name[]);
// The name of an id, "" for one never handed out.
const char* DdiMatConstGetName(uint32_t id);
// The register count of an id, 0 for one never handed out.
uint32_t GrMatConstGetRegisters(uint32_t id);
// How many constants exist; the next new name gets this id.
uint32_t GrMatConstGetCount();
