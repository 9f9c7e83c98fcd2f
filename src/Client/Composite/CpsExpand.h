// The component files of composite items, as the item file table asks for
// them: the files of each composite id (ids that name no item are skipped).
#pragma once
#include <cstdint>
#include <vector>

void CpsExpandFileIds(uint32_t count, const uint32_t fileIds[], std::vector<uint32_t>* files);
