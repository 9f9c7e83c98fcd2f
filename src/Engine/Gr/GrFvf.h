// GrFvf: the flexible vertex format word. Each set bit adds a field to the
// vertex, in the order of the bits, back to back with no gaps. ConvertFvf moves
// vertices between formats, optionally through per-group matrices; common pairs
// of formats have registered straight-line converters.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrMatrix.h"

constexpr uint32_t GR_FVF_POSITION      = 0x1;   // 3 floats
constexpr uint32_t GR_FVF_GROUP         = 0x2;   // group word: low byte is the matrix index
constexpr uint32_t GR_FVF_NORMAL        = 0x4;   // 3 floats
constexpr uint32_t GR_FVF_DIFFUSE       = 0x8;   // ColorArgb
constexpr uint32_t GR_FVF_TANGENT       = 0x10;  // 3 floats
constexpr uint32_t GR_FVF_BITANGENT     = 0x20;  // 3 floats
constexpr uint32_t GR_FVF_TANGENT_FRAME = 0x40;  // 3 packed words
constexpr uint32_t GR_FVF_TEXCOORD0     = 0x100;  // 2 floats per set, sets 0..7
constexpr uint32_t GR_FVF_TEXCOORD_MASK = 0xFF00;
constexpr uint32_t GR_FVF_MAX_TEXCOORDS = 8;

constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}

// Sets by the highest texture-coordinate bit; equals the number of set bits
// only for formats whose sets form a run from bit 8.
constexpr uint32_t GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    uint32_t bits = (fvf & GR_FVF_TEXCOORD_MASK) >> 8;
    uint32_t n    = 0;
    while (bits) {
        ++n;
        bits >>= 1;
    }
    return n;
}

// Bytes of one vertex: the sum of the sizes of the set bits; bit 7 and the
// bits from 16 up add nothing.
uint32_t GrFvfGetVertexSize(uint32_t fvf);

// Whether a format word read from a file is one the converters and back ends
// handle: texture sets a run from bit 8, no bit 0x80 or above 0xFFFF, the tangent
// frame without normal, tangent or bitangent, and the group only with a position.
// Anything else makes the set count and the byte size disagree.
bool GrFvfIsValid(uint32_t fvf);

// One tangent-frame word 0x00XXYYZZ of a unit vector; components are clamped to [-1, 1].
uint32_t GrFvfPackDirection(const float v[3]);

// Converts count vertices into dst from vertex dstStart on. With transform (or
// for a grouped source into an ungrouped destination) each vertex goes through
// matrices[group byte], or matrices[0] without a group or for a group byte at
// or beyond matrixCount. Source and destination must not overlap.
void ConvertFvf(void* dst, uint32_t dstStart, uint32_t dstFvf, const void* src, uint32_t srcFvf,
                uint32_t count, const GrMatrix* matrices, uint32_t matrixCount, uint32_t transform);
// The field-by-field conversion that every registered converter must equal.
void ConvertFvfGeneric(void* dst, uint32_t dstFvf, const void* src, uint32_t srcFvf, uint32_t count,
                       const GrMatrix* matrices, uint32_t matrixCount, uint32_t transform);

// Back-end callbacks: ConvertFvf from vertex 0 without a requested transform,
// and per vertex the signed distance of its position to planes[group word]
// (planes[0] without a group or for a word at or beyond planeCount).
void GrFvfConvertVertices(void* dst, uint32_t dstFvf, const void* src, uint32_t srcFvf,
                          uint32_t count, const GrMatrix* palette, uint32_t paletteCount);
void GrFvfComputeDepths(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                        const float* planes, uint32_t planeCount);

// Transforms the u, v of one texture set of count vertices in place.
void GrFvfTransformTexCoords(void* vertices, uint32_t start, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& m);
// Position, n texture sets, a normal when asked and a group for more than one group.
void GrFvfMake(uint32_t normals, uint32_t texCoordCount, uint32_t groupCount, uint32_t* fvf,
               uint32_t* vertexSize);

// ---- Converter registry --------------------------------------------------------------

// Writes count vertices and returns the end of what it wrote.
using GrFvfConvertProc = uint8_t* (*)(uint8_t* dst, const uint8_t* src, uint32_t count,
                                      const GrMatrix* matrices, uint32_t matrixCount);

struct GrFvfConverterKey {
    uint32_t destFvf, sourceFvf, transform;
    uint32_t GetHash() const {
        return (sourceFvf * 2) ^ (destFvf >> 4) ^ transform ^ destFvf;
    }
};

// A converter registers itself when constructed (static objects, before any
// conversion) and leaves the registry when destroyed.
struct CIGrFvfConverter {
    CIGrFvfConverter(GrFvfConvertProc proc, uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
    ~CIGrFvfConverter();
    CIGrFvfConverter(const CIGrFvfConverter&)            = delete;
    CIGrFvfConverter& operator=(const CIGrFvfConverter&) = delete;
    bool operator==(const GrFvfConverterKey& k) const {
        return k.destFvf == destFvf && k.sourceFvf == sourceFvf && k.transform == transform;
    }

    GrFvfConvertProc Convert;
    uint32_t         destFvf;
    uint32_t         sourceFvf;
    uint32_t         transform;
    THashLink        link;
};

const CIGrFvfConverter* GrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
// The registered converters in registration order.
const CIGrFvfConverter* GrFvfFirstConverter();
const CIGrFvfConverter* GrFvfNextConverter(const CIGrFvfConverter* converter);

// The debug-trace hook told of a conversion without a registered converter;
// by default it records nothing. Returns the previous hook.
using GrFvfTraceProc = void (*)(const char* format, uint32_t sourceFvf, uint32_t destFvf,
                                const char* transform);
GrFvfTraceProc GrFvfSetTraceHook(GrFvfTraceProc hook);
