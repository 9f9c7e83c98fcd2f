// The input of the fuzz targets that read a geometry chunk: byte texture name
// count (bit 7 left to the target), byte material file name count, the chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelLoad.h"

// A record with the names the chunk may use, the chunk read into it; its
// load result in *result. The caller discards and deletes it.
inline ModelGeomRecord* FuzzGeomRecord(const uint8_t* data, size_t size, uint32_t* result) {
    ModelGeomRecord* g = ModelGeomRecordCreate(u"fuzz.mdl");
    g->m_texPaths.assign(data[0] & 0x7F, u"t.dds");
    g->m_mtlPaths.assign(data[1], u"m.amat");
    std::vector<uint8_t> chunk(data + 2, data + size);
    *result = ModelLoadGeometry(g, chunk.data(), uint32_t(chunk.size()));
    return g;
}
