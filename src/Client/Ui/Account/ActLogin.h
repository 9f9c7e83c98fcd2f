// The login screen as the preference store reaches it.
#pragma once
#include <cstdint>

#include "Client/Pref/PrConst.h"

// The mapping table of value preference 42 ("LastLoginMethod"); null with
// *rows 0 for any other value preference.
const PrefValueMapping* ActLoginGetValueMapping(uint32_t pref, uint32_t* rows);
