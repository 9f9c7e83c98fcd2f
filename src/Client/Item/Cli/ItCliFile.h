// The item file table: the files of item models and book pages asked of the
// download controller, each once until the reset. The notices of arrived
// files are not built yet.
#pragma once
#include <cstdint>

void ItemCliFileTableRegister(uint32_t key, uint32_t count, const uint32_t fileIds[]);
void ItemCliFileTableReset();
bool ItemCliFileTableHas(uint32_t fileId);
