// Arbitrary bytes as a material file given three textures and two texture
// transform ids: the header, the record and the layers are read and checked,
// and every layer read lies inside the data. No assertion.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrMatFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const uint32_t bytes = uint32_t(size);
    GrMatFileCheckHeader(data, bytes);
    GrMatRecord record;
    if (GrMatFileReadRecord(data, bytes, &record))
        GrMatFileSortOrder(record.sortClass);
    std::vector<GrMatLayer> layers;
    const char*             reason = nullptr;
    if (GrMatFileReadLayers(data, bytes, 3, 2, &layers, &reason) == GR_MAT_LAYERS_OK) {
        for (const GrMatLayer& layer : layers)
            if (layer.texture >= 3 || layer.texArray >= 8 || layer.texArray < -3)
                __builtin_trap();
    }
    uint32_t body = 0;
    GrMatFileFindChunk(data, bytes, AMAT_CHUNK_DX9S, &body);
    return 0;
}
