// The component files of composite models, as the item client asks for them.
// No composite exists yet: nothing is added.
#pragma once
#include <cstdint>
#include <vector>

void CpsExpandFileIds(uint32_t count, const uint32_t fileIds[], std::vector<uint32_t>* files);
