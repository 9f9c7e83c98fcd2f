/*
 * Turns the graphics core's data into what a back end draws with: vertex formats, bone palettes,
 * triangle order, fog and matrix terms, cached state changes and the window's rectangle. Core data
 * comes in through the DdiCallbacks table, and results leave through return values and the
 * caller's arrays. A sorted item goes from GrBackEndItemIndices, which copies its indices, through
 * GrSortGeosetTriangles, which gets a depth per vertex, to GrSortTrianglesByDepth, which reorders
 * the copy. That path works in static buffers, so two sorts must not overlap. The 4x4 matrices
 * take row vectors, with translation in the last row.
 */
#include "Engine/Gr/GrBackEnd.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Window/Win32Window.h"

namespace {

// The item flags that ask for a triangle sort; a sorted item carries exactly one of them.
constexpr uint32_t kSortFlags = DDI_ITEM_SORT_MIN | DDI_ITEM_SORT_SUM | DDI_ITEM_SORT_MAX;

// ---- Triangle sort ----------------------------------------------------------------------

// A triangle with its key in an order that integer comparison keeps: the
// depth's bits made ascending, then inverted for the descending sort, above
// the first two indices; the third index breaks the last ties.
struct Keyed {
    uint64_t high;
    uint32_t low;
};

// Strict order over key and all three indices. Two triangles that tie here are identical, so the
// unstable quicksort still gives the same result for the same input.
inline bool Before(const Keyed& x, const Keyed& y) {
    return x.high < y.high || (x.high == y.high && x.low < y.low);
}

// Positive floats get the sign bit set and negative ones are inverted, which makes the bits ascend
// with the value; the last inversion turns that around. Depth 1.0 (0x3F800000) gives 0x407FFFFF
// and 2.0 (0x40000000) gives 0x3FFFFFFF, so the larger depth has the smaller key and comes first.
inline uint32_t DescendingKey(float depth) {
    depth += 0.0f;  // -0 sorts as +0
    uint32_t bits;
    std::memcpy(&bits, &depth, 4);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~bits;
}

// Both ends are inclusive. An empty range, such as 0 to -1 for a count of zero, falls straight
// through.
void InsertionSort(Keyed* t, int64_t first, int64_t last) {
    for (int64_t i = first + 1; i <= last; ++i) {
        Keyed   v = t[i];
        int64_t j = i - 1;
        while (j >= first && Before(v, t[j])) {
            t[j + 1] = t[j];
            --j;
        }
        t[j + 1] = v;
    }
}

// Quicksort around the middle triangle; the larger side waits on a stack of 32
// ranges while the smaller one goes first, so the stack never overflows.
void QuickSort(Keyed* t, int64_t count) {
    constexpr int64_t kSmall = 16;
    int64_t           stack[32][2];
    int               pending = 0;
    int64_t           first = 0, last = count - 1;
    for (;;) {
        while (last - first >= kSmall) {
            // A copy, because the swaps below may move the middle triangle while the scans still
            // compare against it.
            Keyed   pivot = t[first + (last - first) / 2];
            int64_t i = first, j = last;
            while (i <= j) {
                // Neither scan checks bounds: both stop on a triangle equal to the pivot, and
                // after a swap the exchanged triangles stop them. This holds only while Before is
                // strict.
                while (Before(t[i], pivot))
                    ++i;
                while (Before(pivot, t[j]))
                    --j;
                if (i <= j) {
                    Keyed swap = t[i];
                    t[i]       = t[j];
                    t[j]       = swap;
                    ++i;
                    --j;
                }
            }
            // [first, j] and [i, last]
            if (j - first < last - i) {
                // A side of fewer than two triangles is already in order and takes no stack slot.
                if (i < last) {
                    ASSERTMSG(pending < 32, "pending < 32");
                    stack[pending][0] = i;
                    stack[pending][1] = last;
                    ++pending;
                }
                last = j;
            } else {
                if (first < j) {
                    ASSERTMSG(pending < 32, "pending < 32");
                    stack[pending][0] = first;
                    stack[pending][1] = j;
                    ++pending;
                }
                first = i;
            }
        }
        // Here the range has at most 16 triangles, few enough to finish by insertion before the
        // next waiting range is popped.
        InsertionSort(t, first, last);
        if (!pending)
            return;
        --pending;
        first = stack[pending][0];
        last  = stack[pending][1];
    }
}

// Scratch kept between calls to save allocations. The contents mean nothing once a sort has
// returned.
std::vector<Keyed>    s_keyed;
std::vector<float>    s_depths;

}  // namespace

// The vertex format to build for the device from the geoset's own format and the material flags.
// Lit materials need normals unless the source brings a diffuse color.
uint32_t GrBackEndDeviceFvf(uint32_t source, uint32_t drawFlags) {
    uint32_t fvf = source;
    if ((drawFlags & DDI_MATERIAL_LIT) && !(source & GR_FVF_DIFFUSE))
        fvf |= GR_FVF_NORMAL;
    if (drawFlags & DDI_MATERIAL_ADD_NORMALS)
        fvf |= GR_FVF_NORMAL;
    constexpr uint32_t kFrame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    // Packing replaces the separate normal, tangent and bitangent, including a normal added above,
    // by one packed frame. The exception is a source that already has a packed frame but not all
    // three separate vectors: its format keeps what it has. The test reads the source, not fvf, so
    // an added normal does not count as a source vector.
    if ((drawFlags & DDI_MATERIAL_PACK_TANGENTS) &&
        !((source & GR_FVF_TANGENT_FRAME) && (source & kFrame) != kFrame))
        fvf = (fvf & ~kFrame) | GR_FVF_TANGENT_FRAME;
    return fvf;
}

// Returns the palette from one core call and its length from another. Both start out empty, so a
// caller has to check the pointer as well as the count.
const GrMatrix* GrBackEndBones(const DdiCallbacks& core, uint32_t modelId, uint32_t submodel,
                               uint32_t* count) {
    const GrMatrix* palette = nullptr;
    const float*    forms   = nullptr;
    *count                  = 0;
    core.GrTransDdiGetBoneMatrixArray(modelId, submodel, &palette);
    core.GrTransDdiGetBoneMatrices4x4(modelId, submodel, count, &forms);
    return palette;
}

// As GrBackEndBones, but never empty: without a palette the result is a single identity matrix, so
// skinning leaves vertices where they are. That matrix is static, so the caller must not free it.
const GrMatrix* GrBackEndSkinningBones(const DdiCallbacks& core, uint32_t modelId,
                                       uint32_t submodel, uint32_t* count) {
    const GrMatrix* bones = GrBackEndBones(core, modelId, submodel, count);
    if (*count && bones)
        return bones;
    static GrMatrix s_identity;
    GrMatrixIdentity(&s_identity);
    *count = 1;
    return &s_identity;
}

// Stops at the first index outside the vertices: with 4 vertices, 3 passes and 4 is logged and
// refused. An empty list is valid.
bool GrBackEndIndicesValid(uint32_t geosetId, const uint16_t* indices, uint32_t indexCount,
                           uint32_t vertexCount) {
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            LogMsg(LOG_ERROR, "Geoset %u: index %u of %u names vertex %u of %u; not drawn\n",
                   geosetId, i, indexCount, indices[i], vertexCount);
            return false;
        }
    }
    return true;
}

// The largest group number in the vertices. It is 0 both when the format has no groups and when
// every vertex is in group 0, so the format must tell the two apart.
uint32_t GrBackEndHighestGroup(const void* vertices, uint32_t fvf, uint32_t count) {
    if (!(fvf & GR_FVF_GROUP) || !vertices)
        return 0;
    const auto* v       = static_cast<const uint8_t*>(vertices);
    size_t      size    = GrFvfGetVertexSize(fvf);
    uint32_t    highest = 0;
    for (uint32_t i = 0; i < count; ++i, v += size) {
        uint32_t group;
        // The group is the 32-bit word at byte 12 of a vertex; memcpy reads it without relying on
        // alignment.
        std::memcpy(&group, v + 12, 4);
        if (group > highest)
            highest = group;
    }
    return highest;
}

// Sorts whole triangles in place, largest depth first, and keeps the index order inside each one,
// so the winding survives. Depths are looked up by vertex index, so the array must reach the
// highest index used.
void GrSortTrianglesByDepth(uint16_t* indices, uint32_t indexCount, const float* depths,
                            uint32_t sortFlags) {
    uint32_t which = sortFlags & kSortFlags;
    ASSERTMSG(which == DDI_ITEM_SORT_MIN || which == DDI_ITEM_SORT_SUM || which == DDI_ITEM_SORT_MAX,
              "func");
    // Fewer than six indices make at most one triangle, so there is nothing to reorder.
    if (indexCount < 6)
        return;
    uint32_t triangles = indexCount / 3;
    s_keyed.resize(triangles);
    Keyed* t = s_keyed.data();
    for (uint32_t i = 0; i < triangles; ++i) {
        uint32_t a = indices[3 * i], b = indices[3 * i + 1], c = indices[3 * i + 2];
        float    da = depths[a], db = depths[b], dc = depths[c], key;
        if (which == DDI_ITEM_SORT_MIN) {
            key = da < db ? da : db;
            key = dc < key ? dc : key;
        } else if (which == DDI_ITEM_SORT_SUM) {
            // The sum orders triangles just as their average would, without a division.
            key = da + db + dc;
        } else {
            key = da > db ? da : db;
            key = dc > key ? dc : key;
        }
        // The whole triangle travels in its key, so no separate permutation is needed. Indices 5,
        // 6, 7 at depth 2.0 become high 0x3FFFFFFF00050006 and low 7; the loop after the sort cuts
        // 5, 6 and 7 back out with 16-bit casts.
        t[i].high = uint64_t(DescendingKey(key)) << 32 | a << 16 | b;
        t[i].low  = c;
    }
    QuickSort(t, triangles);
    for (uint32_t i = 0; i < triangles; ++i) {
        indices[3 * i]     = uint16_t(t[i].high >> 16);
        indices[3 * i + 1] = uint16_t(t[i].high);
        indices[3 * i + 2] = uint16_t(t[i].low);
    }
}

// Has the core compute one depth per vertex from the bones' depth rows, then sorts the given
// indices in place. The matrices are asked for only to learn the bone count.
void GrSortGeosetTriangles(const DdiCallbacks& core, uint32_t geosetId, uint32_t frustumId,
                           uint32_t modelId, uint32_t submodel, uint32_t sortFlags,
                           uint32_t vertexCount, uint32_t indexCount, uint16_t* indices) {
    uint32_t    sourceCount = 0, fvf = 0;
    const void* vertices    = nullptr;
    core.GrGeosetDdiGetVertices(geosetId, &sourceCount, &vertices, &fvf);
    const float* planes = nullptr;
    core.GrTransDdiGetBoneDepthRows(frustumId, modelId, submodel, &planes);
    uint32_t     bones = 0;
    const float* forms = nullptr;
    core.GrTransDdiGetBoneMatrices4x4(modelId, submodel, &bones, &forms);
    if (!bones || !planes)
        return;  // no depth rows to sort by: the order stays
    // Indices were checked against the smaller count when the geoset was built.
    uint32_t count = vertexCount < sourceCount ? vertexCount : sourceCount;
    // The buffer only grows, so entries past count can be left from an earlier geoset; indices
    // below count never reach them.
    if (s_depths.size() < count)
        s_depths.resize(count);
    core.GrFvfComputeDepths(s_depths.data(), vertices, fvf, count, planes, bones);
    GrSortTrianglesByDepth(indices, indexCount, s_depths.data(), sortFlags);
}

// Returns false with both arrays untouched when end is 0 or lies before start. For start 10 and
// end 50 the terms are 10, 50, 0.025 and 1.25, so that 1.25 - 0.025 * d falls from 1 at distance
// 10 to 0 at 50.
bool GrBackEndFogTerms(const DdiCmdFog* cmd, float params[4], float color[4]) {
    if (cmd->end == 0 || cmd->end < cmd->start)
        return false;
    float range = cmd->end - cmd->start;
    params[0]   = cmd->start;
    params[1]   = cmd->end;
    params[2]   = 1.0f / range;
    params[3]   = cmd->end / range;
    // Red is in bits 16 to 23; the top byte is ignored and alpha is fixed at 1.
    color[0]    = float(cmd->color >> 16 & 0xFF) / 255.0f;
    color[1]    = float(cmd->color >> 8 & 0xFF) / 255.0f;
    color[2]    = float(cmd->color & 0xFF) / 255.0f;
    color[3]    = 1.0f;
    return true;
}

bool GrBackEndHazeTerms(const DdiCmdHaze* cmd, float params[4]) {
    // Written as a negation so that a NaN bound is refused too, along with an empty or reversed
    // range. Start 10 and end 50 give 10, 0.0125, 0.025 and 1.25.
    if (!(cmd->end > cmd->start))
        return false;
    float range = cmd->end - cmd->start;
    params[0]   = cmd->start;
    params[1]   = 1.0f / (2.0f * range);
    params[2]   = 1.0f / range;
    params[3]   = cmd->end / range;
    return true;
}

// Row-major product a * b: a row vector goes through a first, then b. The result is built in a
// local array, so out may be a or b, which GrBackEndClipNearPlane relies on.
void GrMatrix4Multiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

// Inverts in place by cofactors: inv collects the transposed cofactors, which are then divided by
// the determinant. They need their own array because each one reads entries of m that writing in
// place would have destroyed.
void GrMatrix4Inverse(float m[16]) {
    float inv[16];
    inv[0]  = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
              m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4]  = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
              m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8]  = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
              m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1]  = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
              m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5]  = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
              m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9]  = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
              m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2]  = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
              m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6]  = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
              m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3]  = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
              m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7]  = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
              m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A mirrored view has a negative determinant and a perfectly good inverse.
    if (std::fabs(det) <= 1e-8f) {
        std::memset(m, 0, 16 * sizeof(float));
        return;
    }
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] / det;
}

// Visits only the entries above the diagonal; going over all 16 would swap each pair twice and
// change nothing.
void GrMatrix4Transpose(float m[16]) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[4 * i + j], m[4 * j + i]);
}

// Ten million ticks make one unit, and the result wraps every 28800 units. The remainder is taken
// in integers first, because a float keeps only 24 significant bits: even near 28800 its step is
// about 0.002, and for an unwrapped time it would be far coarser.
float GrBackEndTime(uint64_t fileTime) {
    return float(double(fileTime % 288000000000ull) / 1e7);
}

// Fills a 32 x 32 color plane and its alpha plane. An unknown id leaves the size at 0 x 0 and is
// refused along with oversized textures, before either plane is touched.
bool GrBackEndCursorImage(const DdiCallbacks& core, uint32_t id, uint32_t colorFormat,
                          uint32_t colorPitch, void* color, uint8_t alpha[32 * 32]) {
    // The image is copied into 32 x 32 planes: a larger texture would run past them.
    uint32_t dims[2] = {0, 0}, levels = 0, flags = 0;
    if (core.DdiTextureIsValid(id))
        core.DdiTextureGetInfo(id, dims, &levels, &flags);
    if (!dims[0] || !dims[1] || dims[0] > 32 || dims[1] > 32) {
        LogMsg(LOG_ERROR, "Cursor texture %u of %u x %u is not a 32 x 32 image\n", id, dims[0],
               dims[1]);
        return false;
    }
    // A texture smaller than 32 x 32 is accepted, so the planes are cleared first and what the
    // blits do not write stays zero.
    std::memset(alpha, 0, 32 * 32);
    std::memset(color, 0, size_t(colorPitch) * 32);
    core.DdiTextureBlt(id, alpha, 12, 32, 0);  // A 8
    core.DdiTextureBlt(id, color, colorFormat, colorPitch, 0);
    // Derived from the pitch, so rows must have no padding: a pitch of 128 means 4 bytes per
    // pixel, and the loop below steps through the plane as one run of 1024 pixels.
    uint32_t pixelBytes = colorPitch / 32;
    // Alpha is cut at one half: a pixel with 0x7F loses its color, one with 0x80 keeps it. The
    // alpha plane itself is not changed.
    for (uint32_t i = 0; i < 32 * 32; ++i)
        if (alpha[i] < 0x80)
            std::memset(static_cast<uint8_t*>(color) + size_t(i) * pixelBytes, 0, pixelBytes);
    return true;
}

// Gives back the caller's own pointer when the item needs no sort. Otherwise the result is a
// static copy, since the sort works in place and must not disturb the source order; it is valid
// only until the next sorted item.
const uint16_t* GrBackEndItemIndices(const DdiCallbacks& core, const DdiCmdDrawItem* item,
                                     uint32_t vertexCount, uint32_t indexCount,
                                     const uint16_t* indices) {
    if (!(item->flags & kSortFlags) || !indexCount)
        return indices;
    static std::vector<uint16_t> s_sorted;
    s_sorted.assign(indices, indices + indexCount);
    GrSortGeosetTriangles(core, item->geometryId, item->frustumId, item->modelId, item->submodel,
                          item->flags, vertexCount, indexCount, s_sorted.data());
    return s_sorted.data();
}

// True when the device's texture factor has to be set again, with the new value in *cached. A
// reset wins over a color and means 0; with neither flag the cached factor stays as it was.
bool GrBackEndTextureFactor(uint32_t materialFlags, uint32_t color, uint32_t* cached) {
    if (materialFlags & DDI_MATERIAL_RESET_FACTOR) {
        if (*cached == 0)
            return false;
        *cached = 0;
        return true;
    }
    if (!(materialFlags & DDI_MATERIAL_COLOR_FACTOR) || color == *cached)
        return false;
    *cached = color;
    return true;
}

// Returns the bits that differ from the previous item, so only those states need setting. Disabled
// fog is folded in as DDI_ITEM_NO_FOG, so switching fog between two otherwise equal items shows up
// as that one bit.
uint32_t GrBackEndItemFlags(uint32_t itemFlags, bool fogEnabled, uint32_t* cached) {
    uint32_t flags   = itemFlags | (fogEnabled ? 0 : DDI_ITEM_NO_FOG);
    uint32_t changed = flags ^ *cached;
    *cached          = flags;
    return changed;
}

// Reorders to red, green, blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void GrBackEndColorFloats(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Expands the first bone, whatever the count, to a 4x4 world matrix; no bones give the identity.
void GrBackEndBoneWorld(const float* bones, uint32_t count, float world[16]) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(world, kIdentity, sizeof(kIdentity));
    if (!count)
        return;
    // A bone is three rows of four with its translation in the fourth column. Its rotation is
    // transposed here, so bones[1] lands in world[4], and entries 3, 7 and 11 move to the last
    // row.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            world[4 * r + k] = bones[4 * k + r];
    world[12] = bones[3], world[13] = bones[7], world[14] = bones[11];
}

// Changes the projection so that depth is measured from the given plane. The plane is multiplied
// as a row vector, so toClip must be the inverse transpose of the matrix that takes points to clip
// space.
void GrBackEndClipNearPlane(const float plane[4], const float toClip[16], float projection[16]) {
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = plane[0] * toClip[j] + plane[1] * toClip[4 + j] + plane[2] * toClip[8 + j] +
                  plane[3] * toClip[12 + j];
    // An identity whose third column is the plane: x, y and w pass through, and z becomes the dot
    // product of the clip position with the plane. Points on the plane get z = 0 and those behind
    // it a negative z.
    float near[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int r = 0; r < 4; ++r)
        near[4 * r + 2] = clip[r];
    GrMatrix4Multiply(projection, projection, near);
}

// Clamps to -1..1. NaN needs its own test because it fails both comparisons and would otherwise be
// passed on.
float GrBackEndPerturbEntry(float value) {
    return std::isnan(value) ? 0.0f : value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
}

// Every stage gets an id. DDI_INVALID_ID marks a stage with no layer or a layer past the end of
// the list; without a list the layer count stays 0, so that holds for all stages.
void GrBackEndStageTextures(const DdiCallbacks& core, const DdiCmdBatchTextures* list,
                            uint32_t stageCount, const uint32_t* layers, uint32_t* ids) {
    uint32_t        layerCount = 0;
    const uint32_t* entries    = nullptr;
    if (list)
        core.GrMaterialDdiGetTextures(list->textureListId, &layerCount, &entries);
    for (uint32_t i = 0; i < stageCount; ++i) {
        uint32_t layer = layers[i];
        ids[i] = layer != 0xFFFFFFFF && layer < layerCount ? entries[layer] : DDI_INVALID_ID;
    }
}

// Decides whether vertices are skinned before upload. On true the group flag is removed from *fvf
// and *palette holds at least one matrix; on false *fvf and *palette are untouched, though
// *paletteCount may have been written.
bool GrBackEndSkinOnCpu(const DdiCallbacks& core, const DdiCmdDrawItem* item, uint32_t sourceCount,
                        uint32_t maxGroup, uint32_t boneLimit, bool force, uint32_t* fvf,
                        const GrMatrix** palette, uint32_t* paletteCount) {
    if (!(*fvf & GR_FVF_GROUP) || !sourceCount)
        return false;
    GrBackEndBones(core, item->modelId, item->submodel, paletteCount);
    // The device can skin only if the highest group fits both its limit and the palette. With a
    // limit of 30 and 20 bones, group 19 stays on the device and group 20 goes to the CPU; an
    // empty palette always does.
    if (!force && maxGroup < boneLimit && maxGroup < *paletteCount)
        return false;
    *fvf &= ~GR_FVF_GROUP;
    *palette = GrBackEndSkinningBones(core, item->modelId, item->submodel, paletteCount);
    return true;
}

namespace {

// Metrics travel as uint32_t and are cast back by the callers, so a negative position survives: -8
// goes through as 0xFFFFFFF8.
uint32_t WindowMetricOr(const DdiCallbacks& core, const GrBackEndWindow& w, uint32_t metric,
                        uint32_t fallback) {
    uint32_t value;
    return core.GrDeviceGetModeParam(w.deviceIndex, metric, &value) ? value : fallback;
}

}  // namespace

// Settles the client rectangle from the window's present one and the core's metrics, then stores
// it and reports it back. GrBackEndApplyWindowRect later reads metrics of the same names to size
// the window.
void GrBackEndPlaceWindow(const DdiCallbacks& core, const GrBackEndWindow& w, uint32_t dirtyBits) {
    GrWindowRect rect   = w.window->GetScreenClientRect();
    // Taken before the position is replaced below; afterwards x1 - x0 would mix the old right edge
    // with the new left one.
    int32_t      width  = rect.x1 - rect.x0;
    int32_t      height = rect.y1 - rect.y0;
    if (w.devMode == GR_MODE_WINDOWED) {
        rect.x0 = int32_t(WindowMetricOr(core, w, GR_METRIC_WINDOW_X, uint32_t(rect.x0)));
        rect.y0 = int32_t(WindowMetricOr(core, w, GR_METRIC_WINDOW_Y, uint32_t(rect.y0)));
    }
    width       = int32_t(WindowMetricOr(core, w, GR_METRIC_WIDTH, uint32_t(width)));
    height      = int32_t(WindowMetricOr(core, w, GR_METRIC_HEIGHT, uint32_t(height)));
    rect.x1     = rect.x0 + width;
    rect.y1     = rect.y0 + height;
    *w.monitor  = w.window->GetMonitor();
    // Only a windowed mode is fitted. The fit may change the rectangle, so the values stored and
    // reported below are taken from rect again and not from width and height.
    if (w.devMode == GR_MODE_WINDOWED)
        rect = w.window->FitClientRect(rect, (dirtyBits & GR_DIRTY_WINDOW_TOP_LEFT) != 0);
    w.windowRect[0] = rect.x0, w.windowRect[1] = rect.y0;
    w.windowRect[2] = rect.x1, w.windowRect[3] = rect.y1;
    const uint32_t published[4][2] = {{GR_METRIC_WINDOW_X, uint32_t(rect.x0)},
                                      {GR_METRIC_WINDOW_Y, uint32_t(rect.y0)},
                                      {GR_METRIC_WIDTH, uint32_t(rect.x1 - rect.x0)},
                                      {GR_METRIC_HEIGHT, uint32_t(rect.y1 - rect.y0)}};
    for (const auto& [metric, value] : published)
        core.GrDeviceReportMetric(w.deviceIndex, w.devMode, metric, value, 0);
}

// A metric the core does not have counts as 0 here, unlike in GrBackEndPlaceWindow, which falls
// back on the window's own rectangle. Hidden windows are left alone.
void GrBackEndApplyWindowRect(const DdiCallbacks& core, const GrBackEndWindow& w) {
    if (w.devMode == GR_MODE_HIDDEN)
        return;
    int32_t x      = int32_t(WindowMetricOr(core, w, GR_METRIC_WINDOW_X, 0));
    int32_t y      = int32_t(WindowMetricOr(core, w, GR_METRIC_WINDOW_Y, 0));
    int32_t width  = int32_t(WindowMetricOr(core, w, GR_METRIC_WIDTH, 0));
    int32_t height = int32_t(WindowMetricOr(core, w, GR_METRIC_HEIGHT, 0));
    // A fullscreen window has to start at the origin, so its position metrics must already be 0.
    if (w.devMode == GR_MODE_FULLSCREEN) {
        ASSERTMSG(!x, "!x");
        ASSERTMSG(!y, "!y");
    }
    w.window->SetClientRect(x, y, width, height);
}

// Reports a size or position change to the core. Any code other than the size event is read as a
// move, so the caller must pass only these two kinds.
void GrBackEndPublishWindowChange(const DdiCallbacks& core, const GrBackEndWindow& w,
                                  const GrWindowEvent* event) {
    auto publish = [&](uint32_t metric, uint32_t value) {
        core.GrDeviceReportMetric(w.deviceIndex, w.devMode, metric, value, 1);
    };
    if (event->code == GR_WINDOW_EVENT_SIZE) {
        publish(GR_METRIC_WIDTH, uint32_t(event->word[0]));
        publish(GR_METRIC_HEIGHT, uint32_t(event->word[1]));
        return;
    }
    publish(GR_METRIC_WINDOW_X, uint32_t(event->word[0]));
    publish(GR_METRIC_WINDOW_Y, uint32_t(event->word[1]));
    // On another monitor the width is sent again though its value is unchanged. *w.monitor is not
    // updated here, so further moves repeat this until GrBackEndPlaceWindow stores the new
    // monitor.
    if (w.devMode == GR_MODE_WINDOWED && w.window->GetMonitor() != *w.monitor)
        publish(GR_METRIC_WIDTH, WindowMetricOr(core, w, GR_METRIC_WIDTH, 0));
}
