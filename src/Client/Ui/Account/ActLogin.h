// The login screen, as far as other modules reach it before it is built.
#pragma once
#include <cstdint>

#include "Client/Pref/PrConst.h"

// The mapping table of value preference 42 ("LastLoginMethod"); null with
// *rows 0 when the screen has none.
const PrefValueMapping* ActLoginGetValueMapping(uint32_t pref, uint32_t* rows);
