// Vertex formats, group bytes and counts come from model files: any source
// format that GrFvfIsValid accepts must convert to any valid destination, with
// and without transform, through any group bytes, without reaching an assertion
// or reading outside the vertices, matrices or planes; the registered converters
// must give the generic conversion's bytes, and the depths must be computable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

uint32_t Read16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

}  // namespace

// Layout: source format (2 bytes), destination format (2), transform (1),
// matrix count (1), plane count (1), vertex count (1), then the vertex bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    uint32_t srcFvf = Read16(data), dstFvf = Read16(data + 2);
    uint32_t transform   = data[4] & 1;
    uint32_t matrixCount = 1 + data[5] % 8;
    uint32_t planeCount  = 1 + data[6] % 8;
    uint32_t count       = data[7] % 65;
    if (!GrFvfIsValid(srcFvf) || !GrFvfIsValid(dstFvf))
        return 0;
    Check(GrFvfGetVertexSize(srcFvf) ==
          GrFvfGetVertexSize(srcFvf & 0x7F) + 8 * GR_FVF_TEXCOORD_COUNT(srcFvf));
    // Transforming into grouped vertices is the caller's error, not the data's.
    bool transforms = transform || ((srcFvf & GR_FVF_GROUP) && !(dstFvf & GR_FVF_GROUP));
    if (transforms && (dstFvf & GR_FVF_GROUP))
        return 0;

    // Exactly sized, so that ASan sees any read or write beyond them.
    std::vector<uint8_t> src(size_t(count) * GrFvfGetVertexSize(srcFvf));
    size_t               given = size - 8 < src.size() ? size - 8 : src.size();
    if (given)
        std::memcpy(src.data(), data + 8, given);
    std::vector<GrMatrix> matrices(matrixCount);
    for (uint32_t i = 0; i < matrixCount; ++i)
        matrices[i] = {{{1.0f + i, 0.5f, 0, float(i)}, {0, 1, -0.25f, 2}, {0.125f, 0, 1, -1}}, 3};
    std::vector<float> planes(4 * size_t(planeCount));
    for (size_t i = 0; i < planes.size(); ++i)
        planes[i] = float(i % 5) - 2.0f;

    size_t               dstBytes = size_t(count) * GrFvfGetVertexSize(dstFvf);
    std::vector<uint8_t> out(dstBytes), generic(dstBytes);
    ConvertFvf(out.data(), 0, dstFvf, src.data(), srcFvf, count, matrices.data(), matrixCount, transform);
    if (srcFvf != dstFvf || transforms) {
        ConvertFvfGeneric(generic.data(), dstFvf, src.data(), srcFvf, count, matrices.data(),
                          matrixCount, transforms);
        Check(out == generic);
    }
    GrFvfConvertVertices(out.data(), dstFvf, src.data(), srcFvf, count, matrices.data(), matrixCount);

    if (srcFvf & GR_FVF_POSITION) {
        std::vector<float> depths(count);
        GrFvfComputeDepths(depths.data(), src.data(), srcFvf, count, planes.data(), planeCount);
    }
    return 0;
}
