// Composite models as the item client reaches them.
#pragma once
#include <cstdint>

// The item's data changed (a dye, a new look): every composite showing it
// takes the new data.
//   The item client's CpsItemChanged.
void CompositeOnItemChanged(uint32_t itemId);
