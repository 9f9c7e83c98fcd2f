// The item client as the mission client reaches it. Not built yet: the value
// of the file notice is not kept.
#pragma once
#include <cstdint>

void ItemCliSetFileNotify(uint32_t value);
