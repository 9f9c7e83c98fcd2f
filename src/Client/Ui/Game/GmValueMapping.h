// The game view's mapping tables of value preferences, as far as the
// preference store reaches them before the game view is built.
#pragma once
#include <cstdint>

#include "Client/Pref/PrConst.h"

// {internal, stored} rows, the first being the default; null with *rows 0
// for a value the game UI keeps no table for.
const PrefValueMapping* GmGetValueMapping(uint32_t pref, uint32_t* rows);
