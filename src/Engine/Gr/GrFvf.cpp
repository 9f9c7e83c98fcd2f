/*
 * Sizes, checks and converts packed vertices whose fields are given by a bit mask, with an
 * optional transform by the matrix of each vertex's group. One template, ConvertVertex, walks the
 * fields for every conversion. The s_fastPaths table instantiates it with constant formats for
 * common pairs, and each entry enters itself into the registry when constructed. ConvertFvf copies
 * equal formats, otherwise looks for a registered converter, and falls back to the run-time walk
 * after a trace call. The depth and texture coordinate functions read the same layout directly, so
 * the field order must agree everywhere.
 */
#include "Engine/Gr/GrFvf.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrStartup.h"

// Sizes by bits 0-3, by bits 4-6, and by four texture-coordinate bits.
static constexpr uint8_t kSizeLow[16]  = {0, 12, 4, 16, 12, 24, 16, 28,
                                          4, 16, 8, 20, 16, 28, 20, 32};
// Each of these three fields takes 12 bytes, so an entry is 12 times the number of set bits.
static constexpr uint8_t kSizeMid[8]   = {0, 12, 12, 24, 12, 24, 24, 36};
// Each texture coordinate set is two floats: index 7 has three bits set and gives 24 bytes. The
// same table serves the lower and the upper four sets.
static constexpr uint8_t kSizeCoord[16] = {0, 8, 8, 16, 8, 16, 16, 24,
                                           8, 16, 16, 24, 16, 24, 24, 32};

// Adds up four table lookups: mask 0x105 gives 24 for its low bits and 8 for one coordinate set,
// 32 bytes in all. Bit 7 adds nothing, and GrFvfIsValid refuses it.
uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return kSizeLow[fvf & 0xF] + kSizeMid[(fvf >> 4) & 0x7] + kSizeCoord[(fvf >> 8) & 0xF] +
           kSizeCoord[(fvf >> 12) & 0xF];
}

bool GrFvfIsValid(uint32_t fvf) {
    if (fvf & ~0xFF7Fu)
        return false;
    uint32_t sets = (fvf & GR_FVF_TEXCOORD_MASK) >> 8;
    // Coordinate sets must be filled from the first without gaps. Adding 1 to 0111 gives 1000,
    // which shares no bit with it; 0101 becomes 0110, shares a bit and is refused.
    if (sets & (sets + 1))
        return false;
    // The tangent frame is the packed form of the three vectors, so a format carries either the
    // frame or the vectors.
    if ((fvf & GR_FVF_TANGENT_FRAME) && (fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)))
        return false;
    // A group needs a position before it; GrFvfComputeDepths relies on this when it reads the
    // group at offset 12.
    return !(fvf & GR_FVF_GROUP) || (fvf & GR_FVF_POSITION);
}

namespace {

uint32_t PackComponent(float c) {
    // A direction carried through a scaled matrix may leave [-1, 1] slightly;
    // past 1 the float leaves [1, 2) and its mantissa wraps to the other end.
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    // Maps [-1, 1] into [1, 2), where the exponent is fixed and the top 8 mantissa bits are the
    // result: -1 gives 0, 0 gives 128 and 1 gives 255. The tiny cut in the scale keeps 1 from
    // reaching 2.0, whose mantissa is zero.
    float    f = 1.5f + (0.5f - 0x1p-21f) * c;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits >> 15) & 0xFF;
}

}  // namespace

// The first component lands in bits 16 to 23, the last in bits 0 to 7, and the top byte stays
// zero: (1, 0, 0) packs to 0xFF8080.
uint32_t GrFvfPackDirection(const float v[3]) {
    return PackComponent(v[0]) << 16 | PackComponent(v[1]) << 8 | PackComponent(v[2]);
}

namespace {

// One vertex, field by field. The formats and the transform flag are either run-time
// values (the generic conversion) or compile-time constants, for which the compiler
// folds every field test away (the registered converters): both run this one walk.
template <class Dst, class Src, class Transform>
inline void ConvertVertex(uint8_t*& d, const uint8_t*& s, Dst dstFvf, Src srcFvf, Transform transform,
                          const GrMatrix* matrices, uint32_t matrixCount) {
    const GrMatrix* m = nullptr;
    if (transform) {
        uint32_t group = 0;
        // The group follows the position when there is one. It is read ahead here, without moving
        // s, because the position already needs the matrix.
        if (srcFvf & GR_FVF_GROUP)
            group = s[(srcFvf & GR_FVF_POSITION) ? 12 : 0];
        // A group past the palette falls back to matrix 0, so a transform needs at least one
        // matrix. A source without groups uses matrix 0 throughout.
        m = &matrices[group < matrixCount ? group : 0];
    }
    if (srcFvf & GR_FVF_POSITION) {
        if (dstFvf & GR_FVF_POSITION) {
            if (transform) {
                float p[3];
                std::memcpy(p, s, 12);
                Vec3 r = GrMatrixTransformPoint(*m, p);
                std::memcpy(d, &r, 12);
            } else {
                std::memcpy(d, s, 12);
            }
        }
        s += 12;
    } else if (dstFvf & GR_FVF_POSITION) {
        std::memset(d, 0, 12);
    }
    if (dstFvf & GR_FVF_POSITION)
        d += 12;

    // Fields copied as they are, zero where the source lacks them.
    auto plain = [&](uint32_t bit, size_t bytes) {
        // The destination moves on only for fields it has, and the source only for fields it has.
        // This keeps both pointers on the right field when the formats differ.
        if (dstFvf & bit) {
            if (srcFvf & bit)
                std::memcpy(d, s, bytes);
            else
                std::memset(d, 0, bytes);
            d += bytes;
        }
        if (srcFvf & bit)
            s += bytes;
    };
    // From here the calls must follow the order of the fields in memory, since each one leaves the
    // pointers at the start of the next field.
    plain(GR_FVF_GROUP, 4);

    // Normal, tangent and bitangent, kept (transformed) for a tangent frame.
    float dirs[3][3];
    // The vector is read and transformed even when the destination has no such field, because the
    // tangent frame below may still be packed from it.
    auto  direction = [&](uint32_t bit, float out[3]) {
        if (srcFvf & bit) {
            std::memcpy(out, s, 12);
            if (transform) {
                Vec3 r = GrMatrixTransformDirection(*m, out);
                std::memcpy(out, &r, 12);
            }
            s += 12;
        } else {
            out[0] = out[1] = out[2] = 0.0f;
        }
        if (dstFvf & bit) {
            std::memcpy(d, out, 12);
            d += 12;
        }
    };
    direction(GR_FVF_NORMAL, dirs[0]);

    plain(GR_FVF_DIFFUSE, 4);

    direction(GR_FVF_TANGENT, dirs[1]);
    direction(GR_FVF_BITANGENT, dirs[2]);

    constexpr uint32_t FRAME_SOURCE = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    if (dstFvf & GR_FVF_TANGENT_FRAME) {
        if (srcFvf & GR_FVF_TANGENT_FRAME) {
            // A frame the source already has is copied as it is. Otherwise it is packed from the
            // vectors gathered above, already transformed, and only when all three are present;
            // with fewer it is zero.
            std::memcpy(d, s, 12);
        } else if ((srcFvf & FRAME_SOURCE) == FRAME_SOURCE) {
            uint32_t words[3] = {GrFvfPackDirection(dirs[0]), GrFvfPackDirection(dirs[1]),
                                 GrFvfPackDirection(dirs[2])};
            std::memcpy(d, words, 12);
        } else {
            std::memset(d, 0, 12);
        }
        d += 12;
    }
    if (srcFvf & GR_FVF_TANGENT_FRAME)
        s += 12;

    // Sets the source lacks become zero: going from one set to three copies the first and clears
    // the other two.
    for (uint32_t k = 0; k < GR_FVF_MAX_TEXCOORDS; ++k)
        plain(GR_FVF_TEXCOORD0 << k, 8);
}

// The formats travel as types, so every field test in ConvertVertex is a constant here. The
// returned pointer is one past the last vertex written, which ConvertFvf compares with the end it
// expects.
template <uint32_t DST, uint32_t SRC, uint32_t TRANSFORM>
uint8_t* FastConvert(uint8_t* d, const uint8_t* s, uint32_t count, const GrMatrix* matrices,
                     uint32_t matrixCount) {
    for (uint32_t i = 0; i < count; ++i)
        ConvertVertex(d, s, std::integral_constant<uint32_t, DST>{},
                      std::integral_constant<uint32_t, SRC>{},
                      std::integral_constant<bool, TRANSFORM != 0>{}, matrices, matrixCount);
    return d;
}

using Registry = GrKernelRegistry<CIGrFvfConverter, GrFvfConverterKey>;

// Created by the first converter's constructor, so it exists before any entry is added during
// static initialisation. For the same reason it is destroyed after the s_fastPaths entries, whose
// destructors still remove themselves from it.
Registry& TheRegistry() {
    static Registry registry{offsetof(CIGrFvfConverter, link)};
    return registry;
}

void NoTrace(const char*, uint32_t, uint32_t, const char*) {}

// Never null, so ConvertFvf can call it without a test.
GrFvfTraceProc s_trace = NoTrace;

constexpr uint32_t P = GR_FVF_POSITION, G = GR_FVF_GROUP, N = GR_FVF_NORMAL, Tg = GR_FVF_TANGENT,
                   B = GR_FVF_BITANGENT, F = GR_FVF_TANGENT_FRAME;
constexpr uint32_t T1 = GR_FVF_TEXCOORDS(1), T2 = GR_FVF_TEXCOORDS(2), T3 = GR_FVF_TEXCOORDS(3),
                   T4 = GR_FVF_TEXCOORDS(4);

// Each entry is constructed directly in its array slot, so the address its constructor registers
// is the one that stays valid.
#define GR_FVF_FAST(dst, src, transform) \
    CIGrFvfConverter { FastConvert<(dst), (src), (transform)>, (dst), (src), (transform) }

// The common pairs, destination <- source, in registration order.
CIGrFvfConverter s_fastPaths[] = {
    GR_FVF_FAST(P, P | N, 0),
    GR_FVF_FAST(P | N, P, 0),
    GR_FVF_FAST(P | N, P | G | N, 1),

    GR_FVF_FAST(P | T1, P | N | T1, 0),
    GR_FVF_FAST(P | N | T1, P | T1, 0),
    GR_FVF_FAST(P | N | T1, P | N | T1, 1),
    GR_FVF_FAST(P | T1, P | G | T1, 1),
    GR_FVF_FAST(P | N | T1, P | G | N | T1, 1),

    GR_FVF_FAST(P | T2, P | N | T2, 0),
    GR_FVF_FAST(P | N | T2, P | T2, 0),
    GR_FVF_FAST(P | N | T2, P | N | T2, 1),
    GR_FVF_FAST(P | N | T2, P | G | N | T2, 1),
    GR_FVF_FAST(P | T3, P | N | T3, 0),
    GR_FVF_FAST(P | N | T3, P | T3, 0),
    GR_FVF_FAST(P | N | T3, P | N | T3, 1),
    GR_FVF_FAST(P | N | T3, P | G | N | T3, 1),
    GR_FVF_FAST(P | T4, P | N | T4, 0),
    GR_FVF_FAST(P | N | T4, P | T4, 0),
    GR_FVF_FAST(P | N | T4, P | N | T4, 1),
    GR_FVF_FAST(P | N | T4, P | G | N | T4, 1),

    GR_FVF_FAST(P | N, P | N | T1, 0),
    GR_FVF_FAST(P | N, P | N | T2, 0),
    GR_FVF_FAST(P | N, P | N | T3, 0),
    GR_FVF_FAST(P | N, P | N | T4, 0),
    GR_FVF_FAST(P | N, P | G | N | T1, 1),
    GR_FVF_FAST(P | N, P | G | N | T2, 1),
    GR_FVF_FAST(P | N, P | G | N | T3, 1),
    GR_FVF_FAST(P | N, P | G | N | T4, 1),

    GR_FVF_FAST(P | N | T3, P | N | T1, 0),
    GR_FVF_FAST(P | N | T3, P | N | T2, 0),
    GR_FVF_FAST(P | N | T1, P | N | T2, 0),
    GR_FVF_FAST(P | N | T3, P | N | T1, 1),
    GR_FVF_FAST(P | N | T3, P | N | T2, 1),
    GR_FVF_FAST(P | N | T1, P | N | T2, 1),

    GR_FVF_FAST(P | F | T1, P | N | Tg | B | T1, 0),
    GR_FVF_FAST(P | F | T2, P | N | Tg | B | T2, 0),
    GR_FVF_FAST(P | F | T2, P | G | N | Tg | B | T2, 1),
    GR_FVF_FAST(P | G | F | T2, P | G | N | Tg | B | T2, 0),
    GR_FVF_FAST(P | F | T3, P | N | Tg | B | T3, 0),
    GR_FVF_FAST(P | F | T3, P | G | N | Tg | B | T3, 1),
    GR_FVF_FAST(P | G | F | T3, P | G | N | Tg | B | T3, 0),
    GR_FVF_FAST(P | F | T4, P | G | N | Tg | B | T4, 1),
    GR_FVF_FAST(P | G | F | T4, P | G | N | Tg | B | T4, 0),
    GR_FVF_FAST(P | F | T4, P | N | Tg | B | T4, 0),
};
static_assert(std::size(s_fastPaths) == 44);

#undef GR_FVF_FAST

}  // namespace

CIGrFvfConverter::CIGrFvfConverter(GrFvfConvertProc proc, uint32_t destFvf_, uint32_t sourceFvf_,
                                   uint32_t transform_)
    : Convert(proc), destFvf(destFvf_), sourceFvf(sourceFvf_), transform(transform_) {
    // Dropping the group without transforming would lose which matrix a vertex belongs to, so such
    // a pair may not be registered.
    ASSERTMSG(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
              "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
    // The link has to be initialised before the registry can chain the object through it.
    ListNodeInit2(&link);
    TheRegistry().Add(this, GrFvfConverterKey{destFvf, sourceFvf, transform});
}

CIGrFvfConverter::~CIGrFvfConverter() {
    TheRegistry().Remove(this);
}

// All three parts of the key must match exactly, and the built-in entries use 0 or 1 for
// transform. Callers with another non-zero value must reduce it first, as ConvertFvf does.
const CIGrFvfConverter* GrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return TheRegistry().Find(GrFvfConverterKey{destFvf, sourceFvf, transform});
}

const CIGrFvfConverter* GrFvfFirstConverter() {
    return TheRegistry().First();
}

const CIGrFvfConverter* GrFvfNextConverter(const CIGrFvfConverter* converter) {
    return TheRegistry().Next(converter);
}

// Null brings back the silent hook. The returned hook lets a caller restore the earlier one.
GrFvfTraceProc GrFvfSetTraceHook(GrFvfTraceProc hook) {
    GrFvfTraceProc previous = s_trace;
    s_trace                 = hook ? hook : NoTrace;
    return previous;
}

void ConvertFvfGeneric(void* dst, uint32_t dstFvf, const void* src, uint32_t srcFvf, uint32_t count,
                       const GrMatrix* matrices, uint32_t matrixCount, uint32_t transform) {
    auto*       d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i)
        ConvertVertex(d, s, dstFvf, srcFvf, transform != 0, matrices, matrixCount);
}

// Here dstStart counts vertices and moves only the destination; src already points at the first
// vertex to read.
void ConvertFvf(void* dst, uint32_t dstStart, uint32_t dstFvf, const void* src, uint32_t srcFvf,
                uint32_t count, const GrMatrix* matrices, uint32_t matrixCount, uint32_t transform) {
    size_t   dstSize  = GrFvfGetVertexSize(dstFvf);
    size_t   srcSize  = GrFvfGetVertexSize(srcFvf);
    auto*    d        = static_cast<uint8_t*>(dst) + dstStart * dstSize;
    auto*    s        = static_cast<const uint8_t*>(src);
    uint8_t* destTerm = d + count * dstSize;
    // The two ranges may touch but not overlap, since vertices are written while later ones are
    // still to be read.
    ASSERTMSG(!count || destTerm <= s || s + count * srcSize <= d,
              "(dest + count <= source) || (source + count <= dest)");
    uint32_t t = transform ? 1 : 0;
    if (!t) {
        if (dstFvf == srcFvf) {
            if (count && dstSize)  // a format without fields may come with no buffers
                std::memcpy(d, s, count * dstSize);
            return;
        }
        // Ungrouping needs the groups' matrices: a copy would lose them.
        if ((srcFvf & GR_FVF_GROUP) && !(dstFvf & GR_FVF_GROUP))
            t = 1;
    }
    if (t) {
        // A transformed vertex has its group's matrix applied already, so the destination must not
        // keep the group. This also holds for a transform switched on above to ungroup.
        ASSERTMSG(!(dstFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
        ASSERTMSG(matrices && matrixCount, "matrices && matrixCount");
    }
    if (const CIGrFvfConverter* c = GrFvfFindConverter(dstFvf, srcFvf, t)) {
        uint8_t* end = c->Convert(d, s, count, matrices, matrixCount);
        ASSERTMSG(end == destTerm, "dest == destTerm");
        return;
    }
    s_trace("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", srcFvf,
            dstFvf, t ? "true" : "false");
    ConvertFvfGeneric(d, dstFvf, s, srcFvf, count, matrices, matrixCount, t);
}

// Passes no transform, so the palette matters only when the source has groups and the destination
// has none.
void GrFvfConvertVertices(void* dst, uint32_t dstFvf, const void* src, uint32_t srcFvf,
                          uint32_t count, const GrMatrix* palette, uint32_t paletteCount) {
    ConvertFvf(dst, 0, dstFvf, src, srcFvf, count, palette, paletteCount, 0);
}

void GrFvfComputeDepths(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                        const float* planes, uint32_t planeCount) {
    ASSERTMSG(fvf & GR_FVF_POSITION, "fvf & GR_FVF_POSITION");
    ASSERTMSG(planes && planeCount, "planes && planeCount");
    size_t      size = GrFvfGetVertexSize(fvf);
    const auto* v    = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, v += size) {
        uint32_t group = 0;
        if (fvf & GR_FVF_GROUP)
            std::memcpy(&group, v + 12, 4);
        const float* p = planes + 4 * size_t(group < planeCount ? group : 0);
        float        pos[3];
        std::memcpy(pos, v, 12);
        // Plane equation, the dot product with the normal plus the offset: plane (0, 0, 1, -5)
        // gives depth 3 at z 8. A group past planeCount takes plane 0.
        depths[i] = pos[0] * p[0] + pos[1] * p[1] + pos[2] * p[2] + p[3];
    }
}

void GrFvfTransformTexCoords(void* vertices, uint32_t start, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& m) {
    ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    // Zero flags mean that only the translation column counts. With that zero as well, the
    // coordinates would not change.
    if (m.flags == 0 && m.m[0][3] == 0.0f && m.m[1][3] == 0.0f)
        return;
    size_t size = GrFvfGetVertexSize(fvf);
    // Masking with 0x7F keeps the fields that precede the coordinates, so their size is the offset
    // of set 0. For mask 0x305 and set 1 the offset is 24 + 8 = 32 bytes into each vertex.
    auto*  v    = static_cast<uint8_t*>(vertices) + start * size + GrFvfGetVertexSize(fvf & 0x7F) +
              8 * texCoord;
    for (uint32_t i = 0; i < count; ++i, v += size) {
        float uv[2];
        std::memcpy(uv, v, 8);
        // Both inputs are kept aside, because the general case needs the old u after uv[0] has
        // been overwritten.
        float u = uv[0], w = uv[1];
        if (m.flags == 0) {
            uv[0] = u + m.m[0][3];
            uv[1] = w + m.m[1][3];
        } else if (m.flags == GR_MATRIX_SCALE) {
            uv[0] = m.m[0][0] * u + m.m[0][3];
            uv[1] = m.m[1][1] * w + m.m[1][3];
        } else {
            uv[0] = m.m[0][0] * u + m.m[0][1] * w + m.m[0][3];
            uv[1] = m.m[1][0] * u + m.m[1][1] * w + m.m[1][3];
        }
        std::memcpy(v, uv, 8);
    }
}

// The group field is added only for two or more groups. With fewer, every vertex would name the
// same one, and a conversion falls back to matrix 0 for a format without groups.
void GrFvfMake(uint32_t normals, uint32_t texCoordCount, uint32_t groupCount, uint32_t* fvf,
               uint32_t* vertexSize) {
    ASSERT(texCoordCount <= GR_FVF_MAX_TEXCOORDS);
    uint32_t f = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount);
    if (normals)
        f |= GR_FVF_NORMAL;
    if (groupCount > 1)
        f |= GR_FVF_GROUP;
    *fvf        = f;
    *vertexSize = GrFvfGetVertexSize(f);
}
