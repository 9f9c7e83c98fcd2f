#include "Client/Composite/CpsExpand.h"

void CpsExpandFileIds(uint32_t, const uint32_t[], std::vector<uint32_t>*) {}
