// The automatic tournaments window's context and its value mapping. The
// window is not built yet: the context holds nothing.
#pragma once
#include <cstdint>

#include "Client/Pref/PrConst.h"

void AutoTournContextCreate();
void AutoTournContextDestroy();
void AutoTournContextClear();

// Value preference 0 "AutoTournPartySort": {internal, stored} rows.
const PrefValueMapping* AutoTournGetValueMapping(uint32_t pref, uint32_t* rows);
