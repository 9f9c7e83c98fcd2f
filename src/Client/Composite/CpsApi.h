// Composite models: the module-wide queries on composite ids. The file lists
// for download planning are CompositeGetManifest and CompositeGetAllFiles
// (CpsData.h).
#pragma once
#include <cstdint>

#include "Client/Composite/CpsData.h"

// An id's class; 20 for 0 or an id that names no record.
uint32_t CompositeGetClass(uint32_t compositeId);
// Whether the id is an equippable item (class 14 or more).
bool     CompositeIsItem(uint32_t compositeId);
// Whether the id's class and profession are the given ones.
bool     CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t classId);
const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
