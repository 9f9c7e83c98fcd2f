// An expanded geometry chunk (4000) read into a geometry record: every block
// is checked against the chunk and the names it may use, so nothing reaches
// an assertion or a stray read. Layout: byte texture name count, byte
// material file name count, the chunk.
#include <cstddef>
#include <cstdint>

#include "ModelGeomFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t         result = 0;
    ModelGeomRecord* g      = FuzzGeomRecord(data, size, &result);
    if (result)
        g->Discard();
    delete g;
    return 0;
}
