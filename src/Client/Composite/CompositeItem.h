// Composite models as the item client reaches them. Not built yet: no
// composite shows an item.
#pragma once
#include <cstdint>

// The item client's CpsItemChanged.
void CompositeOnItemChanged(uint32_t itemId);
