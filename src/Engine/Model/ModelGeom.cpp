// Geometry chunk: 3000 -> 4000, block by block; the geosets are decoded from
// their compact form and given two reduced levels of detail.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

// These bits are tested in the word at offset 8 of the stripped header. Their values do not give
// the order of the blocks: light animations (0x40) follow directly after lights (0x2). Bit 0x1
// announces no block; ModelExpandGeoset hands it to MdlFvfFromStreams.
constexpr uint32_t BLOCK_LIGHTS     = 0x2;
constexpr uint32_t BLOCK_CLOUDS     = 0x4;
constexpr uint32_t BLOCK_GEOSETS    = 0x8;
constexpr uint32_t BLOCK_COLLISION  = 0x10;
constexpr uint32_t BLOCK_CLOTH      = 0x20;
constexpr uint32_t BLOCK_LIGHT_ANIM = 0x40;
constexpr uint32_t BLOCK_LIGHTNING  = 0x80;
constexpr uint32_t BLOCK_VISIBILITY = 0x100;
constexpr uint32_t BLOCK_STREAKS    = 0x200;
constexpr uint32_t BLOCK_400        = 0x400;

// Flags in the first word of a stripped geoset. The first two switch off a reduced level, the next
// two announce extra arrays, and the last is the only one written to the expanded record.
constexpr uint32_t GEOSET_NO_LEVEL1  = 0x2;
constexpr uint32_t GEOSET_NO_LEVEL2  = 0x4;
constexpr uint32_t GEOSET_TANGENTS   = 0x8;
constexpr uint32_t GEOSET_BITANGENTS = 0x10;
constexpr uint32_t GEOSET_CARRIED    = 0x20;
constexpr uint32_t GEOSET_HEAD       = 32;
constexpr uint32_t GEOSET_EXPANDED_HEAD = 36;

// Returns false so that a check can log and leave in one statement.
bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Model geometry: %s", what);
    return false;
}

// Copies `bytes` from the reader; false when they run past the end.
bool Copy(ByteReader* r, uint64_t bytes, std::vector<uint8_t>* out) {
    // On failure neither the reader nor the output has changed.
    if (!r->Has(bytes))
        return false;
    PutBytes(out, r->Take(bytes), size_t(bytes));
    return true;
}

bool ReadCount(ByteReader* r, uint32_t* n) {
    if (!r->Has(4))
        return false;
    *n = r->U32();
    return true;
}

// {u32 n, n records} with the record length found by measure; the records copied.
template <typename Measure>
bool CopyRecords(ByteReader* r, uint32_t* count, std::vector<uint8_t>* out, Measure measure) {
    // The count itself is not copied; callers patch it into the expanded header. The measure
    // callback only looks ahead and Copy moves the reader, so an exaggerated count fails at the
    // first record that does not fit.
    if (!ReadCount(r, count))
        return false;
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t length = 0;
        if (!measure(*r, &length) || !Copy(r, length, out))
            return false;
    }
    return true;
}

// Run-length coded whole parts of texture coordinates: lengths {3, 2} with wholes {0, 5} give 0,
// 0, 0, 5, 5. Both arrays are read through LoadLe16, since they lie in the file bytes at any
// alignment.
struct Runs {
    const uint8_t* lengths;
    const uint8_t* wholes;
    uint32_t       count;
    uint32_t       index = 0, taken = 0;

    // The whole part of the next coordinate; false past the last run.
    bool Next(float* whole) {
        if (index >= count)
            return false;
        *whole = float(int16_t(LoadLe16(wholes + 2 * index)));
        // The run's last value moves on to the next run, so index reaches count exactly when all
        // runs are used up.
        if (++taken == LoadLe16(lengths + 2 * index)) {
            ++index;
            taken = 0;
        }
        return true;
    }
};

}  // namespace

void ModelUnpackNormal(uint16_t a, uint16_t b, float out[3]) {
    // Maps 0..65535 onto -1..1.
    float x = float(a) * 3.0518043786e-05f - 1.0f;
    // Maps the low 15 bits onto -1..1; the top bit is kept for the sign of z. So a = 0x8000 with b
    // = 0x4000 gives about (0, 0, 1), and b = 0xC000 gives about (0, 0, -1).
    float y = float(b & 0x7FFF) * 6.1037018895e-05f - 1.0f;
    float s = x * x + y * y;
    // x and y can lie outside the unit circle, both at 1 for instance; without the limit the
    // square root below would get a negative number.
    s       = s < 1.0f ? s : 1.0f;
    float z = std::sqrt(1.0f - s);
    out[0]  = x;
    out[1]  = y;
    out[2]  = (b & 0x8000) ? -z : z;
}

bool ModelExpandGeoset(ByteReader* r, uint32_t blockFlags, float reduce1, float reduce2,
                       uint32_t materialLimit, std::vector<uint8_t>* out) {
    // Nothing is appended to out before every check has passed, so a failed geoset leaves it as it
    // was, though the reader may have moved.
    if (!r->Has(GEOSET_HEAD))
        return Fail("short geoset head");
    uint32_t flags = r->U32(), material = r->U32(), I = r->U32(), V = r->U32(), U = r->U32();
    uint32_t W1 = r->U32(), W2 = r->U32(), W3 = r->U32();
    if (!I || !V || I % 3)
        return Fail("geoset without triangles");
    // Exactly 65536 vertices are allowed, as the highest index is then 65535.
    if (V > 65536)
        return Fail("geoset of more vertices than 16-bit indices reach");
    if (U > MDL_FVF_MAX_TEXCOORDS)
        return Fail("geoset of more than 8 texture coordinate sets");
    // Only the low 16 bits name the material, and only those are written to the expanded record.
    if ((material & 0xFFFF) >= materialLimit)
        return Fail("geoset material index past the materials");
    bool     tangents = flags & GEOSET_TANGENTS, bitangents = flags & GEOSET_BITANGENTS;
    uint64_t fixed    = 2ull * I + 16ull * V + (tangents ? 4ull * V : 0) + (bitangents ? 4ull * V : 0) + 4;
    if (!r->Has(fixed))
        return Fail("geoset arrays past the end");
    std::vector<uint16_t> indices(I);
    for (uint32_t i = 0; i < I; ++i) {
        indices[i] = r->U16();
        if (indices[i] >= V)
            return Fail("geoset index past its vertices");
    }
    std::vector<float> positions(3 * size_t(V)), normals(3 * size_t(V)), tangentData, bitangentData;
    std::memcpy(positions.data(), r->Take(12ull * V), 12 * size_t(V));
    // The arrays follow each other in the file, so the calls must stay in the order normals,
    // tangents, bitangents.
    auto unpack = [&](std::vector<float>* dest) {
        dest->resize(3 * size_t(V));
        for (uint32_t v = 0; v < V; ++v) {
            uint16_t a = r->U16(), b = r->U16();
            ModelUnpackNormal(a, b, dest->data() + 3 * size_t(v));
        }
    };
    unpack(&normals);
    if (tangents)
        unpack(&tangentData);
    if (bitangents)
        unpack(&bitangentData);
    uint32_t R1 = r->U16(), R2 = r->U16();
    // A run takes 2 bytes of length and 2 of whole part; each coordinate pair takes two 16-bit
    // fractions. The group sum adds 3 bytes per group, 1 per transform and 12 per seam, so the
    // reads below need no checks of their own.
    uint64_t coordBytes = 4ull * (R1 + R2) + 4ull * U * V;
    uint64_t groupBytes = 3ull * W1 + W2 + 12ull * W3;
    if (!r->Has(coordBytes + groupBytes))
        return Fail("geoset coordinates or groups past the end");
    // The order is u lengths, v lengths, u wholes, v wholes. With R1 = 2 and R2 = 3 they start at
    // bytes 0, 4, 10 and 14, and the fractions at 20.
    Runs           runU{r->p, r->p + 2 * (size_t(R1) + R2), R1};
    Runs           runV{r->p + 2 * size_t(R1), r->p + 4 * size_t(R1) + 2 * size_t(R2), R2};
    r->Take(4ull * (R1 + R2));
    const uint8_t* fractions = r->Take(4ull * U * V);
    std::vector<std::vector<float>> coords(U, std::vector<float>(2 * size_t(V)));
    // Sets are stored one after another and the runs go on across them. With V = 4, pair 6 belongs
    // to set 1, vertex 2, and lands in floats 4 and 5 of that set.
    for (uint64_t i = 0; i < uint64_t(U) * V; ++i) {
        float wu, wv;
        if (!runU.Next(&wu) || !runV.Next(&wv))
            return Fail("geoset coordinate runs end before the coordinates");
        float* c = &coords[i / V][2 * (i % V)];
        // The factor is about 1/65535, so the fraction spans 0 to 1 and is added to negative
        // wholes too: -1 with 32768 gives about -0.5.
        c[0]     = wu + float(LoadLe16(fractions + 4 * i)) * 1.5259022e-05f;
        c[1]     = wv + float(LoadLe16(fractions + 4 * i + 2)) * 1.5259022e-05f;
    }
    std::vector<uint32_t> groupSizes(W1), transformCounts(W1), transforms(W2);
    uint64_t              grouped = 0, transformTotal = 0;
    for (uint32_t g = 0; g < W1; ++g) {
        groupSizes[g] = r->U16();
        grouped += groupSizes[g];
    }
    for (uint32_t g = 0; g < W1; ++g) {
        transformCounts[g] = r->U8();
        if (!transformCounts[g] || transformCounts[g] > 4)
            return Fail("geoset group of no or more than 4 transforms");
        transformTotal += transformCounts[g];
    }
    // A geoset without any group also fails here, since V is at least 1.
    if (grouped < V)
        return Fail("geoset vertices left without a group");
    // Counts of 1, 3 and 2 need W2 = 6, because the transform list is cut up by these counts
    // alone.
    if (transformTotal != W2)
        return Fail("geoset group transforms do not add up");
    for (uint32_t i = 0; i < W2; ++i)
        transforms[i] = r->U8();
    // Each 12-byte seam record starts with a vertex index. Those vertices are handed to the mesh
    // reduction as protected, and the records are copied unchanged at the end.
    const uint8_t*        seams = r->Take(12ull * W3);
    std::vector<uint32_t> protectedVerts(W3);
    for (uint32_t i = 0; i < W3; ++i) {
        uint32_t v = LoadLe32(seams + 12 * i);
        if (v >= V)
            return Fail("geoset seam vertex past its vertices");
        protectedVerts[i] = v & 0xFFFF;
    }

    uint32_t fileWord = 0, stride = 0;
    MdlFvfFromStreams(true, tangents, bitangents, blockFlags & 1, U, W1, &fileWord, &stride);
    uint32_t grFvf = MdlFvfFromFile(fileWord);
    // The stride from the file's vertex word must agree with the size the renderer format gives,
    // because both are passed to the interleaving and the reduction.
    if (GrFvfGetVertexSize(grFvf) != stride)
        return Fail("mdlVertexStride==grVertexStride");
    std::vector<uint8_t>      vertices(size_t(stride) * V);
    std::vector<const float*> coordPtrs;
    // The pointers stay good because coords is not resized after this.
    for (const auto& set : coords)
        coordPtrs.push_back(set.data());
    MdlFvfInterleave(vertices.data(), grFvf, stride, V, positions.data(), normals.data(),
                     tangents ? tangentData.data() : nullptr, bitangents ? bitangentData.data() : nullptr,
                     coordPtrs.data(), W1, groupSizes.data());

    // Reduced levels, each from the full mesh; kept only when they save a tenth.
    float r1 = (flags & GEOSET_NO_LEVEL1) ? 0.0f : reduce1;
    // A threshold of zero, from the header or from a geoset flag, means the level is not built.
    float r2 = (flags & GEOSET_NO_LEVEL2) ? 0.0f : reduce2;
    // Equal counts stand for a level without a list of its own, so both start at the full count.
    uint32_t              I1 = I, I2 = I;
    std::vector<uint16_t> list1, list2;
    if (r1 != 0 || r2 != 0) {
        // Built once from the full mesh and shared by both levels.
        MeshAdjacency adj;
        if (MeshReduceAdjBuild(stride, V, vertices.data(), I, indices.data(), 0.1f, &adj) == MESH_ADJ_FAILED)
            return Fail("geoset positions");
        auto level = [&](float threshold, std::vector<uint16_t>* list, uint32_t* count) {
            MeshReduceToError(grFvf, V, vertices.data(), I, indices.data(), W3,
                              protectedVerts.data(), adj, threshold, 100, 100, list);
            if (list->size() >= MDLEXP_GEOSET_MAX_TRIS)
                return Fail("reduced index list of 65535 or more indices");
            // With I = 300 a list of 264 indices is kept and one of 282 is dropped. When it is
            // dropped, the count stays at that of the level before.
            if (float(list->size()) < 0.9f * float(I))
                *count = uint32_t(list->size());
            return true;
        };
        if (r1 != 0 && !level(r1, &list1, &I1))
            return false;
        // Level 2 falls back to level 1, which is itself the full list if that level was not kept.
        I2 = I1;
        if (r2 != 0 && !level(r2, &list2, &I2))
            return false;
    }

    // The expanded head is 36 bytes: two 16-bit words, then eight 32-bit ones.
    Put16(out, uint16_t(material));
    Put16(out, (flags & GEOSET_CARRIED) ? 1 : 0);
    Put32(out, I);
    Put32(out, I1);
    Put32(out, I2);
    Put32(out, V);
    Put32(out, fileWord);
    Put32(out, W1);
    Put32(out, W2);
    Put32(out, W3);
    for (uint16_t i : indices)
        Put16(out, i);
    // A list is written only when its count differs from the one before, which is how a reader of
    // the counts can tell. Counts of 300, 210 and 210 mean 510 stored indices.
    if (I1 != I) {
        for (uint16_t i : list1)
            Put16(out, i);
    }
    if (I2 != I1) {
        for (uint16_t i : list2)
            Put16(out, i);
    }
    PutBytes(out, vertices.data(), vertices.size());
    // Transform counts and transforms grow from one byte to four. The group sizes are not written;
    // they were used up in interleaving the vertices.
    for (uint32_t c : transformCounts)
        Put32(out, c);
    for (uint32_t t : transforms)
        Put32(out, t);
    PutBytes(out, seams, 12 * size_t(W3));
    return true;
}

bool ModelExpandGeometry(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* out,
                         uint32_t* classFlags) {
    *classFlags = 0;
    out->clear();
    // At most 4 bytes means a model without geometry: success, an empty result and class flags of
    // 0. Data may be null here, as it is not read.
    if (bytes <= 4)
        return true;
    ByteReader r{data, data + bytes};
    if (!r.Has(MDL_GEOM_STRIP_HEADER))
        return Fail("short header");
    const uint8_t* h = r.Take(MDL_GEOM_STRIP_HEADER);
    *classFlags      = LoadLe32(h + 36);
    uint32_t blocks = LoadLe32(h + 8);
    uint32_t S = h[24], M = h[25], C = LoadLe16(h + 26), T = h[28], E = h[29], P = LoadLe16(h + 30);
    uint32_t G = LoadLe32(h + 32);
    float    reduce1, reduce2;
    std::memcpy(&reduce1, h + 40, 4);
    std::memcpy(&reduce2, h + 44, 4);
    if (S > 254 || M > 254 || C > 255 || T > 127 || P > 255 || G > 7)
        return Fail("header counts beyond their bounds");
    // The stripped header is kept as the first 48 bytes and zeros fill up to 84. The blocks patch
    // their counts into that part, so an absent block reads as zero. Because out was empty, the
    // patch offsets are offsets into the chunk.
    PutBytes(out, h, MDL_GEOM_STRIP_HEADER);
    out->resize(MDL_GEOM_HEADER, 0);

    // 1. Lights.
    if (blocks & BLOCK_LIGHTS) {
        uint32_t n;
        // Each light takes 28 bytes, so two lights add 56 and store 2 at offset 48.
        if (!ReadCount(&r, &n) || n > 4 || !Copy(&r, 28ull * n, out))
            return Fail("lights");
        (*out)[48] = uint8_t(n);
    }
    // 2. Light animations.
    if (blocks & BLOCK_LIGHT_ANIM) {
        uint32_t n;
        bool     ok = CopyRecords(&r, &n, out, [](const ByteReader& rr, uint64_t* length) {
            // The 24-byte head must be present before its four key counts are read. Counts of 2,
            // 1, 0 and 1 give 24 + 14 + 16 = 54 bytes.
            if (!rr.Has(24))
                return false;
            uint64_t k1 = LoadLe32(rr.p + 8), k2 = LoadLe32(rr.p + 12), k3 = LoadLe32(rr.p + 16),
                     k4 = LoadLe32(rr.p + 20);
            *length = 24 + 7 * k1 + 8 * (k2 + k3 + k4);
            return true;
        });
        // The count is stored in 16 bits, hence the limit.
        if (!ok || n > 0xFFFF)
            return Fail("light animations");
        Patch16(out, 80, uint16_t(n));
    }
    // 3. Layered materials and their stages.
    if (S && !Copy(&r, 8ull * S + 9ull * T + (G ? T : 0), out))
        return Fail("layered materials");
    // 4. Binary materials with their textures, constants and animation references.
    if (M) {
        if (!Copy(&r, 9ull * M + uint64_t(E) * (G ? 4 : 3) + 8ull * C, out))
            return Fail("binary materials");
        // The names vary in length, so each is found by its terminator, which is copied along. The
        // search stops at the end of the chunk.
        for (uint32_t i = 0; i < C; ++i) {
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(r.p, 0, size_t(r.Left())));
            if (!end || !Copy(&r, uint64_t(end - r.p) + 1, out))
                return Fail("material constant names");
        }
        if (!Copy(&r, 8ull * P, out))
            return Fail("texture animation references");
    }
    // 5. Cloth pieces.
    if (blocks & BLOCK_CLOTH) {
        if (!r.Has(8))
            return Fail("cloth");
        uint32_t size = r.U32(), count = r.U32();
        if (!count || !r.Has(size))
            return Fail("cloth");
        const uint8_t* p   = r.Take(size);
        const uint8_t* end = p + size;
        size_t         at  = out->size();
        // Holds the place of the expanded size, which is known only after the pieces are done.
        Put32(out, 0);
        Put32(out, count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!ModelClothExpand(&p, end, out))
                return Fail("cloth piece");
        }
        // The pieces must use up the announced size exactly, since ModelClothExpand moves p by
        // itself.
        if (p != end)
            return Fail("cloth block size");
        // The size leaves out its own word and the count: a block begun at 84 that ends at 292
        // stores 200.
        Patch32(out, at, uint32_t(out->size() - at - 8));
    }
    // 6. Lightning systems.
    if (blocks & BLOCK_LIGHTNING) {
        if (!r.Has(12))
            return Fail("lightning");
        // Read into 64-bit values so that the products below cannot wrap.
        uint64_t a = r.U32(), b = r.U32(), c = r.U32();
        if (!a || !b || !c || !Copy(&r, a * 48 + b * 24 + c * 16, out))
            return Fail("lightning");
        Patch16(out, 82, uint16_t(a));
    }
    // 7. Geosets.
    if (blocks & BLOCK_GEOSETS) {
        uint32_t n;
        if (!ReadCount(&r, &n) || n > 254)
            return Fail("geoset count");
        for (uint32_t i = 0; i < n; ++i) {
            // Returns without a message of its own, because the geoset has logged the reason
            // already.
            if (!ModelExpandGeoset(&r, blocks, reduce1, reduce2, S + M, out))
                return false;
        }
        Patch32(out, 68, n);
    }
    // 8. Collision layers.
    if (blocks & BLOCK_COLLISION) {
        uint32_t n;
        // A layer is 8 bytes, 2 per index and 12 per vertex: 6 indices and 4 vertices make 68. A
        // layer lacking either is refused.
        bool     ok = CopyRecords(&r, &n, out, [](const ByteReader& rr, uint64_t* length) {
            if (!rr.Has(8))
                return false;
            uint64_t i = LoadLe32(rr.p), v = LoadLe32(rr.p + 4);
            *length    = 8 + 2 * i + 12 * v;
            return i && v;
        });
        if (!ok || n > 0xFFFF)
            return Fail("collision layers");
        Patch16(out, 76, uint16_t(n));
    }
    // 9. Block 0x400.
    if (blocks & BLOCK_400) {
        uint32_t n;
        // Measured like a collision layer but with a 12-byte head, whose first word is copied
        // without being looked at.
        bool     ok = CopyRecords(&r, &n, out, [](const ByteReader& rr, uint64_t* length) {
            if (!rr.Has(12))
                return false;
            uint64_t i = LoadLe32(rr.p + 4), v = LoadLe32(rr.p + 8);
            *length    = 12 + 2 * i + 12 * v;
            return i && v;
        });
        if (!ok || n > 0xFFFF)
            return Fail("block 0x400");
        Patch16(out, 78, uint16_t(n));
    }
    // 10. Streaks.
    if (blocks & BLOCK_STREAKS) {
        if (!r.Has(8))
            return Fail("streaks");
        uint32_t a = r.U32(), b = r.U32();
        // The upper limits let both counts fit the single bytes at offsets 49 and 50.
        if (a < 1 || a > 32 || b < 1 || b > 255 || !Copy(&r, 16ull * a + 84ull * b, out))
            return Fail("streaks");
        (*out)[49] = uint8_t(a);
        (*out)[50] = uint8_t(b);
    }
    // 11. Visibility objects.
    if (blocks & BLOCK_VISIBILITY) {
        uint32_t n;
        // A record is a count and 8 bytes per item, so 3 items take 28 bytes; an empty record is
        // accepted.
        bool     ok = CopyRecords(&r, &n, out, [](const ByteReader& rr, uint64_t* length) {
            if (!rr.Has(4))
                return false;
            *length = 4 + 8ull * LoadLe32(rr.p);
            return true;
        });
        if (!ok)
            return Fail("visibility objects");
        Patch32(out, 72, n);
    }
    // 12. Particle clouds.
    if (blocks & BLOCK_CLOUDS) {
        if (!r.Has(16))
            return Fail("particle clouds");
        // The four words move into the expanded header and only the size bytes of data behind them
        // are appended. The last word may be zero.
        uint32_t size = r.U32(), x = r.U32(), y = r.U32(), z = r.U32();
        if (!x || !y || !Copy(&r, size, out))
            return Fail("particle clouds");
        Patch32(out, 52, size);
        Patch32(out, 56, x);
        Patch32(out, 60, y);
        Patch32(out, 64, z);
    }
    // The blocks must end exactly at the end of the chunk; bytes left over mean some size was not
    // what the code took it for. On failure out can hold a partial result, which the driver does
    // not store.
    if (r.Left())
        return Fail("bytes after the last block");
    return true;
}
