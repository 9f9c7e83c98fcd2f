// An expanded geometry chunk (4000) read into a geometry record: every block
// is checked against the chunk and the names it may use, so nothing reaches
// an assertion or a stray read. Layout: byte texture name count, byte
// material file name count, the chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ModelGeomRecord* g = ModelGeomRecordCreate(u"fuzz.mdl");
    g->m_texPaths.assign(data[0] & 0x7F, u"t.dds");
    g->m_mtlPaths.assign(data[1], u"m.amat");
    std::vector<uint8_t> chunk(data + 2, data + size);
    if (ModelLoadGeometry(g, chunk.data(), uint32_t(chunk.size())))
        g->Discard();
    delete g;
    return 0;
}
