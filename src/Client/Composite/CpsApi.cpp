#include "Client/Composite/CpsApi.h"

void CpsAddFiles(uint32_t, const uint32_t[], std::vector<uint32_t>*) {}

void CpsAddAllFiles(std::vector<uint32_t>*) {}
