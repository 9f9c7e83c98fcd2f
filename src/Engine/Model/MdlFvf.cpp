/*
 * Translates the vertex-format word of model files into the graphics core's bits and packs
 * separate attribute arrays into one interleaved buffer. MdlFvfFromStreams builds a file word and
 * its vertex size, MdlFvfFromFile translates such a word, and a word in the translated form drives
 * MdlFvfInterleave and MdlFvfTexcoordsEqual. Field offsets rest on GrFvfGetVertexSize, so the
 * layout has a single source. No function keeps state between calls.
 */
#include "Engine/Model/MdlFvf.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrFvf.h"

// Bits 0-3 stay, the texture bits 4-11 move up to 8-15 and bits 12-13 drop to 4-5: 0x1015 becomes
// 0x5 | 0x100 | 0x10 = 0x115.
uint32_t MdlFvfFromFile(uint32_t fileWord) {
    return (fileWord & 0xF) | ((fileWord & 0xFF0) << 4) | ((fileWord & 0x3000) >> 8);
}

void MdlFvfFromStreams(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroups,
                       uint32_t texcoordSetCount, uint32_t groupCount, uint32_t* fileWord,
                       uint32_t* vertexSize) {
    ASSERTMSG(texcoordSetCount <= MDL_FVF_MAX_TEXCOORDS, "texcoordSetCount <= 8");
    // One bit per set, from bit 4 upwards: two sets give ((1 << 2) - 1) << 4 = 0x30.
    uint32_t word = MDL_FVF_POSITION | (((1u << texcoordSetCount) - 1) << 4);
    if (hasNormal)
        word |= MDL_FVF_NORMAL;
    if (hasTangent)
        word |= MDL_FVF_TANGENT;
    if (hasBitangent)
        word |= MDL_FVF_BITANGENT;
    if (forceGroups || groupCount > 1)
        word |= MDL_FVF_GROUP;
    *fileWord   = word;
    *vertexSize = GrFvfGetVertexSize(MdlFvfFromFile(word));
}

namespace {

void PutField(uint8_t* vertex, uint32_t offset, uint32_t stride, const float* source, uint32_t floats) {
    ASSERTMSG(offset + 4 * floats <= stride, "destOffset + sourceSize <= destStride");
    std::memcpy(vertex + offset, source, 4 * floats);
}

}  // namespace

void MdlFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                      const float* positions, const float* normals, const float* tangents,
                      const float* bitangents, const float* const* texcoords, uint32_t groupCount,
                      const uint32_t* groupSizes) {
    uint8_t* base = static_cast<uint8_t*>(dest);
    struct Field {
        uint32_t     bit;
        const float* data;
    } fields[] = {{GR_FVF_POSITION, positions}, {GR_FVF_NORMAL, normals},
                  {GR_FVF_TANGENT, tangents}, {GR_FVF_BITANGENT, bitangents}};
    for (const Field& f : fields) {
        if (!(grFvf & f.bit))
            continue;
        // The lower bits name the fields stored before this one, so the size of a vertex with just
        // those fields is this field's offset.
        uint32_t offset = GrFvfGetVertexSize(grFvf & (f.bit - 1));
        for (uint32_t v = 0; v < vertexCount; ++v)
            PutField(base + size_t(v) * stride, offset, stride, f.data + 3 * size_t(v), 3);
    }
    uint32_t coordBase = GrFvfGetVertexSize(grFvf & 0xFF);
    // The sets must run from 0 without a gap: the loop ends at the first missing bit.
    for (uint32_t set = 0; set < 8 && (grFvf & (GR_FVF_TEXCOORD0 << set)); ++set) {
        for (uint32_t v = 0; v < vertexCount; ++v)
            PutField(base + size_t(v) * stride, coordBase + 8 * set, stride, texcoords[set] + 2 * size_t(v), 2);
    }
    if (grFvf & GR_FVF_GROUP) {
        uint32_t offset = GrFvfGetVertexSize(grFvf & GR_FVF_POSITION);
        ASSERTMSG(offset + 4 <= stride, "destOffset + sourceSize <= destStride");
        uint32_t k = 0;
        // The runs lie end to end: sizes {2, 3} number the vertices 0, 0, 1, 1, 1. Vertices after
        // the last run keep what dest held.
        for (uint32_t g = 0; g < groupCount && k < vertexCount; ++g) {
            for (uint32_t n = 0; n < groupSizes[g] && k < vertexCount; ++n, ++k)
                std::memcpy(base + size_t(k) * stride + offset, &g, 4);
        }
    }
}

bool MdlFvfTexcoordsEqual(uint32_t grFvf, uint32_t stride, const void* vertexA, const void* vertexB) {
    ASSERTMSG(grFvf & GR_FVF_TEXCOORDS(8), "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint8_t* a = static_cast<const uint8_t*>(vertexA);
    const uint8_t* b = static_cast<const uint8_t*>(vertexB);
    for (uint32_t offset = GrFvfGetVertexSize(grFvf & 0xFF); offset + 8 <= stride; offset += 8) {
        float ua, va, ub, vb;
        std::memcpy(&ua, a + offset, 4);
        std::memcpy(&va, a + offset + 4, 4);
        std::memcpy(&ub, b + offset, 4);
        std::memcpy(&vb, b + offset + 4, 4);
        // The tolerance is 1/256 per component; the negated tests make a NaN count as different.
        if (!(std::fabs(ub - ua) <= 0.00390625f) || !(std::fabs(vb - va) <= 0.00390625f))
            return false;
    }
    return true;
}

float ModelDefaultImpostorDistance(float radius, float top) {
    // The larger of top and diameter times about 6.79, held to 3000..16000: radius 100 and top 500
    // give about 3394.
    float d = (top > 2 * radius ? top : 2 * radius) * 5.208333492279053f / 0.7673270106315613f;
    return d < 3000.0f ? 3000.0f : (d > 16000.0f ? 16000.0f : d);
}

float TriangleArea(const float a[3], const float b[3], const float c[3]) {
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two edges is twice the area long, and zero for a degenerate triangle.
    float x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    return 0.5f * std::sqrt(x * x + y * y + z * z);
}
