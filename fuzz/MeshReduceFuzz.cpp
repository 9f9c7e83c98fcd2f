// Adjacency and reduction over arbitrary vertices and indices: outside data
// reaches them through model files. The output indexes the input vertices
// and never holds a triangle with a repeated index.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

// Layout: u16 vertex count, u8 texture sets (0 or 1), u8 lock count, u16
// target triangles, f32 threshold, the vertices, then u16 indices.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10)
        return 0;
    uint32_t vertexCount = uint32_t(data[0] | data[1] << 8) % 2048 + 1;
    uint32_t fvf         = GR_FVF_POSITION | ((data[2] & 1) ? GR_FVF_TEXCOORDS(1) : 0);
    uint32_t lockCount   = data[3] % 8;
    uint32_t target      = uint32_t(data[4] | data[5] << 8);
    float    threshold;
    std::memcpy(&threshold, data + 6, 4);
    uint32_t stride = GrFvfGetVertexSize(fvf);
    size_t   at     = 10;
    std::vector<uint8_t> vertices(size_t(vertexCount) * stride);
    size_t given = size - at < vertices.size() ? size - at : vertices.size();
    std::memcpy(vertices.data(), data + at, given);
    at += given;
    std::vector<uint16_t> indices;
    for (; at + 1 < size && indices.size() < 3 * 4096; at += 2)
        indices.push_back(uint16_t((data[at] | data[at + 1] << 8) % (vertexCount + 1)));
    indices.resize(indices.size() / 3 * 3);
    if (indices.empty())
        return 0;
    MeshAdjacency adj;
    if (MeshReduceAdjBuild(stride, vertexCount, vertices.data(), uint32_t(indices.size()), indices.data(), 0.1f,
                           &adj) == MESH_ADJ_FAILED)
        return 0;
    std::vector<uint32_t> locks;
    for (uint32_t i = 0; i < lockCount; ++i)
        locks.push_back(i * 37 % (vertexCount + 4));
    std::vector<uint16_t> out;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            MeshReduceToError(fvf, vertexCount, vertices.data(), uint32_t(indices.size()), indices.data(),
                              lockCount, locks.data(), adj, threshold, 100, 100, &out);
        else
            MeshReduceToCount(fvf, vertexCount, vertices.data(), uint32_t(indices.size()), indices.data(),
                              lockCount, locks.data(), adj, target, 100, 100, &out);
        if (out.size() % 3 || out.size() > indices.size())
            std::abort();
        for (size_t t = 0; t < out.size(); t += 3) {
            if (out[t] >= vertexCount || out[t + 1] >= vertexCount || out[t + 2] >= vertexCount ||
                out[t] == out[t + 1] || out[t + 1] == out[t + 2] || out[t] == out[t + 2])
                std::abort();
        }
    }
    return 0;
}
