// Chunk 4000 into the geometry record. Every count and index the later model
// code trusts is checked here, each failure giving the error of its block.
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelLoad.h"
#include "Engine/Model/ModelLoadInternal.h"
#include "Engine/Model/ModelStageConvert.h"

namespace {

// Sizes in bytes of the packed file records. The last word of a geoset record is read at offset
// 32, which makes 36; that of a cloud at 84, which makes 88.
constexpr uint32_t GEOSET_RECORD = 36;
constexpr uint32_t CLOUD_RECORD  = 88;
constexpr uint32_t EMITTER_RECORD = 80;
constexpr uint32_t TEXFLAG_NO_PATH = 0x200000;  // a stage that names no texture file
constexpr uint32_t TEXFLAG_TRANSFORM = 0x800;

// The state handed from one block reader to the next. They share the cursor r, so each must leave
// it exactly at the start of the following block. mtlCount spans both material kinds: the layered
// ones come first, the binary ones after them.
struct Geom {
    ModelGeomRecord* g;
    ByteReader       r;
    const uint8_t*   h;  // the header
    uint32_t         mtlCount;
};

// ---- Conversions --------------------------------------------------------------------

}  // namespace

// The low five bits go through the table and the MODEL_BLIT_SECOND part is carried over: slot 2
// becomes 1 and slot 0 becomes 6. Values from 7 up give no slot, and 5 is accepted only beside a
// cube texture path.
uint32_t ModelConvertBlitSlot(uint32_t slot, uint32_t pathIndex) {
    static const uint8_t map[7] = {6, 0, 1, 2, 3, 4, 5};
    uint32_t low = slot & 0x1F;
    if (low >= 7)
        return MODEL_BLIT_SLOT_NONE;
    if (low == 5 && !(pathIndex & MODEL_TEXPATH_CUBE))
        return MODEL_BLIT_SLOT_NONE;
    return map[low] | (slot & MODEL_BLIT_SECOND);
}

// Bits 2 and 4 together also set a third render bit, so 6 gives 0x20000 | 0x80000 | 0x40000 =
// 0xE0000. For the second word, bits 0x10 and 0x20 move down to 4 and 8, and bit 2 stays: 0x30
// gives 0xC.
void ModelConvertMtlFlags(uint32_t f, uint32_t* render, uint32_t* second) {
    uint32_t w = 0;
    w |= (f & 2) ? 0x20000 : 0;
    w |= (f & 4) ? 0x80000 : 0;
    w |= (f & 6) == 6 ? 0x40000 : 0;
    w |= (f & 1) ? 0x80 : 0;
    w |= (f & 8) ? 0x40 : 0;
    *render = w;
    *second = ((f >> 2) & 0xC) | (f & 2);
}

// The top bit is dropped before the lookup, so 0x88 is read as 8 and gives 11. Kinds above 10 fall
// back to 0.
uint32_t ModelConvertSortOrder(uint32_t kind) {
    static const uint8_t map[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    kind &= 0x7F;
    return kind <= 10 ? map[kind] : 0;
}

// Rewrites the floats in place as whole ticks, 100000 to the second: 1.5 becomes 150000. It must
// run just once over a given array, since a second pass would read ticks as floats. Times may
// repeat but not fall, and after a failure the entries before the bad one are already converted.
bool ModelSecondsToTicks(uint8_t* times, uint32_t count) {
    int32_t last = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
        float seconds = ModelFloat(times, 4 * size_t(i));
        // The tick count must fit: a float beyond it has no defined conversion.
        double ticks = double(seconds * 100000.0f);
        // The negated test refuses NaN as well as values outside 32 bits, about 21474 seconds
        // either way.
        if (!(ticks > -2147483648.0 && ticks < 2147483648.0))
            return false;
        int32_t t = int32_t(seconds * 100000.0f);
        if (t < last)
            return false;
        last = t;
        // Copied bytewise because the callers' time arrays need not be aligned.
        std::memcpy(times + 4 * size_t(i), &t, 4);
    }
    return true;
}

// Equal neighbours pass, and so do lists of no or one entry, since the comparison starts at the
// second.
bool ModelTicksAscending(const int32_t* times, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        if (times[i] < times[i - 1])
            return false;
    }
    return true;
}

namespace {

// ---- Blocks -------------------------------------------------------------------------

bool Lights(Geom* x) {
    uint32_t n = x->h[48];
    bool     ok = true;
    const uint8_t* block = ModelTakeBlock(&x->r, 28ull * n, &x->g->m_store, &ok);
    if (!ok)
        return false;
    // Each record is four bytes followed by six floats, 4 + 24 = 28. The lights must be stored
    // before LightAnims runs, which checks its ids against them.
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = block + 28 * i;
        ModelLight     l{p[0], p[1], p[2], p[3], ModelFloat(p, 4), ModelFloat(p, 8), ModelFloat(p, 12),
                         {ModelFloat(p, 16), ModelFloat(p, 20), ModelFloat(p, 24)}};
        x->g->m_lights.push_back(l);
    }
    return true;
}

bool LightAnims(Geom* x) {
    uint32_t n = LoadLe16(x->h + 80);
    for (uint32_t i = 0; i < n; ++i) {
        // The head is looked at without moving the cursor, because the counts in it are needed to
        // work out how long the whole record is.
        if (!x->r.Has(24))
            return false;
        const uint8_t* head = x->r.p;
        uint64_t       k[4];
        for (int j = 0; j < 4; ++j)
            k[j] = ModelWord(head, 8 + 4 * j);
        // A colour key takes 4 bytes of time and 3 of colour, a key of the other three channels 4
        // and 4. Counts 2, 1, 0, 0 give 24 + 14 + 8 = 46. The counts are held in 64 bits so that
        // large ones cannot wrap the sum.
        uint64_t length = 24 + 7 * k[0] + 8 * (k[1] + k[2] + k[3]);
        bool     ok     = true;
        uint8_t* rec    = const_cast<uint8_t*>(ModelTakeBlock(&x->r, length, &x->g->m_store, &ok));
        if (!ok)
            return false;
        ModelLightAnim a{};
        a.head[0] = ModelWord(rec, 0);
        a.head[1] = ModelWord(rec, 4);
        // Light ids are 1-based into the lights.
        if (a.head[0] < 1 || a.head[0] > x->g->m_lights.size())
            return false;
        uint8_t* p = rec + 24;
        for (int j = 0; j < 4; ++j) {
            a.counts[j] = uint32_t(k[j]);
            // The conversion is done here in the record, so the aligned copies made further down
            // already hold ticks.
            if (!ModelSecondsToTicks(p, a.counts[j]))
                return false;
            a.times[j] = reinterpret_cast<const int32_t*>(p);
            p += 4 * k[j];
            // With two colour keys the next channel starts at 24 + 8 + 6 = 38, which is not a
            // multiple of 4. That is why the float keys and the later times are copied out.
            if (j == 0) {
                a.colours = p;
                p += 3 * k[0];
            } else {
                // Three-byte colours leave the float keys unaligned: move them.
                a.values[j - 1] = reinterpret_cast<const float*>(x->g->m_store.Copy(p, 4 * k[j]));
                p += 4 * k[j];
            }
        }
        // Times after the colours sit unaligned as well.
        for (int j = 1; j < 4; ++j)
            a.times[j] = reinterpret_cast<const int32_t*>(x->g->m_store.Copy(a.times[j], 4 * k[j]));
        x->g->m_lightAnims.push_back(a);
    }
    return true;
}

bool Layered(Geom* x) {
    uint32_t S = x->h[24], T = x->h[28], G = ModelWord(x->h, 32);
    if (S == 255 || T > 127 || G > 7)
        return false;
    if (!S)
        return true;
    // One test covers all the arrays taken below. A stage costs 2 + 1 + 4 + 1 + 1 = 9 bytes, plus
    // a slot byte when G is not zero: S = 2, T = 3, G = 1 needs 16 + 27 + 3 = 46.
    if (!x->r.Has(8ull * S + 9ull * T + (G ? T : 0)))
        return false;
    const uint8_t* m = x->r.Take(8ull * S);
    const uint8_t* texFlags = x->r.Take(2ull * T);
    const uint8_t* texArray = x->r.Take(T);
    const uint8_t* hashes   = x->r.Take(4ull * T);
    const uint8_t* ops      = x->r.Take(T);
    const uint8_t* paths    = x->r.Take(T);
    const uint8_t* slots    = G ? x->r.Take(T) : nullptr;
    ModelGeomRecord* g      = x->g;
    ModelStages&     st     = g->shaders;
    uint32_t         texPathCount = uint32_t(g->m_texPaths.size());
    for (uint32_t k = 0; k < T; ++k) {
        uint32_t flags = ModelConvertTexFlags(LoadLe16(texFlags + 2 * k));
        int32_t  array = int8_t(texArray[k]);
        if (!ModelTexArrayIsValid(array))
            return false;
        uint32_t hash = ModelWord(hashes, 4 * k);
        // A negative array with no transform flag must not name a transform either, so its hash
        // has to be zero.
        if (array < 0 && !(flags & TEXFLAG_TRANSFORM)) {
            // A built-in coordinate source gets the reserved projection transform.
            if (hash)
                return false;
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        // A stage that uses a texture file must name one in the list already read; the bits
        // outside the mask are not part of the index.
        if (!(flags & TEXFLAG_NO_PATH) && (paths[k] & MODEL_TEXPATH_INDEX_MASK) >= texPathCount)
            return false;
        // The arrays of st run in parallel, so each stage must push exactly one entry to every one
        // of them.
        st.blitSlot.push_back(slots ? ModelConvertBlitSlot(slots[k], paths[k]) : MODEL_BLIT_SLOT_NONE);
        st.texFlags.push_back(flags);
        st.texArray.push_back(array);
        st.texTransformHash.push_back(hash);
        st.transformSlot.push_back(0);
        st.texOp.push_back(ModelConvertTexOp(ops[k]));
        st.texPathIndex.push_back(paths[k]);
    }
    // Stages are dealt out to the materials in order: the first material owns the first
    // shaderCount of them, the next one the stages after those.
    uint32_t stage = 0;
    for (uint32_t i = 0; i < S; ++i) {
        const uint8_t*  p = m + 8 * i;
        ModelLayeredMtl mtl{};
        ModelConvertMtlFlags(p[0], &mtl.flags, &mtl.options);
        mtl.sortOrder     = ModelConvertSortOrder(p[1]);
        mtl.trackKey      = ModelWord(p, 2);
        mtl.pixelShaderId = p[6];
        mtl.shaderCount   = p[7];
        // The sum is tested here because the loop below reads texFlags up to it.
        if (mtl.pixelShaderId > 2 || mtl.shaderCount >= MDLEXP_MAX_MTL_SHADERS || stage + mtl.shaderCount > T)
            return false;
        for (uint32_t k = stage; k < stage + mtl.shaderCount; ++k) {
            if (st.texFlags[k] & 0x60)
                mtl.options |= 1;
        }
        stage += mtl.shaderCount;
        g->m_layeredMtls.push_back(mtl);
    }
    // No stage may be left without an owner: with T = 5, counts of 2 and 3 pass, 2 and 2 do not.
    return stage == T;
}

bool Binary(Geom* x) {
    uint32_t M = x->h[25], C = LoadLe16(x->h + 26), E = x->h[29], P = LoadLe16(x->h + 30);
    uint32_t G = ModelWord(x->h, 32);
    if (M == 255 || C > 255 || P > 255)
        return false;
    if (!M)
        return true;
    // Covers the fixed-size arrays up to the constants. The names that follow vary in length, so
    // the bindings behind them get their own test.
    if (!x->r.Has(9ull * M + E * (G ? 4ull : 3ull) + 8ull * C))
        return false;
    const uint8_t*   m        = x->r.Take(9ull * M);
    const uint8_t*   texFlags = x->r.Take(2ull * E);
    const uint8_t*   paths    = x->r.Take(E);
    const uint8_t*   slots    = G ? x->r.Take(E) : nullptr;
    const uint8_t*   constA   = x->r.Take(4ull * C);
    const uint8_t*   constB   = x->r.Take(4ull * C);
    ModelGeomRecord* g        = x->g;
    for (uint32_t i = 0; i < C; ++i) {
        // The search for the terminator is bounded by the bytes left, so a name that never ends
        // fails rather than running on.
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(x->r.p, 0, size_t(x->r.Left())));
        if (!end)
            return false;
        std::string name(reinterpret_cast<const char*>(x->r.p), size_t(end - x->r.p));
        x->r.Take(uint64_t(end - x->r.p) + 1);
        g->m_mtlConsts.push_back({ModelWord(constA, 4 * i), ModelWord(constB, 4 * i), 0,
                                  GrMatConstGetId(name.c_str()), 0});
    }
    if (!x->r.Has(8ull * P))
        return false;
    const uint8_t* bindA = x->r.Take(4ull * P);
    const uint8_t* bindB = x->r.Take(4ull * P);
    for (uint32_t i = 0; i < P; ++i) {
        uint32_t key = ModelWord(bindB, 4 * i);
        // A binding without a key needs the identity transform, so room for it is reserved.
        if (!key)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
        g->m_mtlBindings.push_back({ModelWord(bindA, 4 * i), 0, key});
    }
    uint32_t texPathCount = uint32_t(g->m_texPaths.size());
    for (uint32_t i = 0; i < E; ++i) {
        // Unlike a layered stage, a reference here has no way to go without a path.
        if ((paths[i] & MODEL_TEXPATH_INDEX_MASK) >= texPathCount)
            return false;
        g->m_mtlTexRefs.push_back({ModelConvertTexFlags(LoadLe16(texFlags + 2 * i)), paths[i],
                                   slots ? ModelConvertBlitSlot(slots[i], paths[i]) : MODEL_BLIT_SLOT_NONE});
    }
    // Running totals turn the per-material counts into ranges. Constant counts of 2 and 3 give the
    // half-open ranges 0 to 2 and 2 to 5.
    uint32_t refs = 0, consts = 0, bindings = 0;
    for (uint32_t i = 0; i < M; ++i) {
        const uint8_t* p = m + 9 * i;
        ModelBinaryMtl mtl{};
        ModelConvertMtlFlags(p[0], &mtl.flags, &mtl.options);
        mtl.amatIndex    = p[1];
        mtl.trackKey     = ModelWord(p, 2);
        mtl.texRefCount  = p[6];
        mtl.firstConst   = consts;
        mtl.endConst     = consts + p[7];
        mtl.bindingCount = p[8];
        refs += p[6];
        consts += p[7];
        bindings += p[8];
        if (mtl.amatIndex >= g->m_mtlPaths.size())
            return false;
        g->m_binaryMtls.push_back(mtl);
    }
    // The ranges can be relied on only once the totals match the header counts, so this must stay
    // the last word on the block.
    return refs == E && consts == C && bindings == P;
}

bool Cloth(Geom* x) {
    if (!x->r.Has(8))
        return false;
    uint32_t size = x->r.U32(), count = x->r.U32();
    bool     ok   = true;
    const uint8_t* block = ModelTakeBlock(&x->r, size, &x->g->m_store, &ok);
    if (!ok || !count)
        return false;
    // A second cursor walks the stored copy, so the pointers kept in m_cloths live as long as the
    // record.
    ByteReader c{block, block + size};
    for (uint32_t i = 0; i < count; ++i) {
        if (!c.Has(CLOTH_HEAD))
            return false;
        const uint8_t* h = c.p;
        uint64_t A = ModelWord(h, 0), B = ModelWord(h, 4), k = h[19], V = LoadLe16(h + 20);
        uint64_t I = ModelWord(h, 22), L = ModelWord(h, 26), Q = ModelWord(h, 30), W = LoadLe16(h + 34);
        uint64_t S1 = LoadLe16(h + 36), S2 = LoadLe16(h + 38), Vc = LoadLe16(h + 40), Ic = ModelWord(h, 42);
        uint8_t  flags = h[12];
        float    weight = ModelFloat(h, 13);
        uint8_t  rigid  = h[17];
        // W must be exactly V - L, so L > V is tested before it to keep the difference from
        // wrapping. The weight must be finite and above zero, and rigid must lie in 1 to 31.
        if (ModelWord(h, 8) >= x->mtlCount || L > V || W != V - L || !(std::isfinite(weight) && weight > 0) ||
            rigid < 1 || rigid > 31)
            return false;
        bool     coarse = !(flags & CLOTH_FLAG_NO_COARSE);
        uint64_t F      = (flags & CLOTH_FLAG_PER_VERTEX_FLOATS) ? V : L;
        // Keeps V - Vc below from wrapping.
        if (coarse && Vc > V)
            return false;
        uint64_t links  = coarse ? V - Vc : 0;
        // The full length follows from the head alone. With V = 4, L = 3, W = 1, k = 1, I = 6, the
        // other counts zero and both flags' extras absent, it is CLOTH_HEAD + 12 + 80 + 12 + 4.
        uint64_t length = CLOTH_HEAD + 4 * (A + B + F) + V * (12 + 8 * k) + 2 * I + 36 * Q + 4 * W + 8 * S1 +
                          8 * S2 + 2 * Ic + 18 * links;
        // The group check runs only after the length is known to lie inside the block.
        if (!c.Has(length) || !ModelClothGroupsValid(h))
            return false;
        x->g->m_cloths.push_back(c.Take(length));
    }
    // The pieces must fill the stated size exactly.
    return c.Left() == 0;
}

bool Lightning(Geom* x) {
    uint64_t a = LoadLe16(x->h + 82);
    if (!x->r.Has(48 * a))
        return false;
    // The source and target counts are spread over the records, so a first pass adds them up,
    // still without moving the cursor.
    uint64_t b = 0, c = 0;
    for (uint64_t i = 0; i < a; ++i) {
        const uint8_t* p = x->r.p + 48 * i;
        if (ModelWord(p, 4) >= x->mtlCount)
            return false;
        b += ModelWord(p, 40);
        c += ModelWord(p, 44);
    }
    if (!a || !b || !c || !x->r.Has(48 * a + 24 * b + 16 * c))
        return false;
    bool           ok    = true;
    // Records, sources and targets lie one after the other. With a = 1, b = 2, c = 3 the block is
    // 48 + 48 + 48 = 144 bytes and the targets start at 96.
    const uint8_t* block = ModelTakeBlock(&x->r, 48 * a + 24 * b + 16 * c, &x->g->m_store, &ok);
    for (uint64_t i = 0; i < a; ++i)
        x->g->m_lightnings.push_back(block + 48 * i);
    for (uint64_t i = 0; i < b; ++i)
        x->g->m_lightningSources.push_back(block + 48 * a + 24 * i);
    for (uint64_t i = 0; i < c; ++i)
        x->g->m_lightningTargets.push_back(block + 48 * a + 24 * b + 16 * i);
    x->g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_OWN_TRANSFORM;
    return true;
}

bool Geosets(Geom* x) {
    uint32_t n = ModelWord(x->h, 68);
    if (n > 254)
        return false;
    ModelGeomRecord* g = x->g;
    for (uint32_t i = 0; i < n; ++i) {
        if (!x->r.Has(GEOSET_RECORD))
            return false;
        const uint8_t* h = x->r.Take(GEOSET_RECORD);
        ModelGeoset    s{};
        s.material      = LoadLe16(h);
        s.flag          = LoadLe16(h + 2);
        s.indexCount[0] = ModelWord(h, 4);
        s.indexCount[1] = ModelWord(h, 8);
        s.indexCount[2] = ModelWord(h, 12);
        s.vertexCount   = ModelWord(h, 16);
        s.groupCount    = ModelWord(h, 24);
        s.transformCount = ModelWord(h, 28);
        s.seamCount     = ModelWord(h, 32);
        s.fvf           = MdlFvfFromFile(ModelWord(h, 20));
        s.stride        = GrFvfGetVertexSize(s.fvf);
        // Empty geosets and vertex formats with no size are refused here, so later code need not
        // expect them.
        if (!s.indexCount[0] || !s.vertexCount || !s.groupCount || !s.transformCount || !s.stride ||
            !GrFvfIsValid(s.fvf) || s.material >= x->mtlCount)
            return false;
        bool ok = true;
        for (int level = 0; level < 3; ++level) {
            // A level with the same index count as the one before is not stored again and shares
            // its list. Counts of 300, 300 and 120 store 600 bytes for level 0, none for level 1
            // and 240 for level 2.
            if (level && s.indexCount[level] == s.indexCount[level - 1]) {
                s.indices[level] = s.indices[level - 1];
                continue;
            }
            s.indices[level] = reinterpret_cast<const uint16_t*>(
                ModelTakeBlock(&x->r, 2ull * s.indexCount[level], &g->m_store, &ok));
            if (!ok)
                return false;
            // Each stored list is checked against the vertex count; a shared one was checked with
            // its first owner.
            for (uint32_t k = 0; k < s.indexCount[level]; ++k) {
                if (s.indices[level][k] >= s.vertexCount)
                    return false;
            }
        }
        // These takes follow the file order. One flag serves all four, and nothing is read through
        // the pointers until it has been tested.
        s.vertices   = ModelTakeBlock(&x->r, uint64_t(s.stride) * s.vertexCount, &g->m_store, &ok);
        s.groupCounts = reinterpret_cast<const uint32_t*>(ModelTakeBlock(&x->r, 4ull * s.groupCount, &g->m_store, &ok));
        s.transforms =
            reinterpret_cast<const uint32_t*>(ModelTakeBlock(&x->r, 4ull * s.transformCount, &g->m_store, &ok));
        s.seams = ModelTakeBlock(&x->r, 12ull * s.seamCount, &g->m_store, &ok);
        if (!ok)
            return false;
        // The groups share out the transform list among them.
        uint64_t shared = 0;
        // Summed in 64 bits so that large counts cannot wrap round to the right total.
        for (uint32_t k = 0; k < s.groupCount; ++k)
            shared += s.groupCounts[k];
        if (shared != s.transformCount)
            return false;
        // The entries count towards the bones needed: transforms 4, 0 and 7 raise m_boneCount to
        // at least 8. The limit also keeps the + 1 from wrapping.
        for (uint32_t k = 0; k < s.transformCount; ++k) {
            if (s.transforms[k] >= 0xFFFF)
                return false;
            g->m_boneCount = std::max(g->m_boneCount, s.transforms[k] + 1);
        }
        g->m_geosets.push_back(s);
    }
    return true;
}

bool Collision(Geom* x) {
    uint32_t n = LoadLe16(x->h + 76);
    for (uint32_t i = 0; i < n; ++i) {
        if (!x->r.Has(8))
            return false;
        ModelCollisionLayer c{};
        c.indexCount  = x->r.U32();
        c.vertexCount = x->r.U32();
        bool ok       = c.indexCount && c.vertexCount;
        ModelBlockStore* store = &x->g->m_store;
        c.indices   = reinterpret_cast<const uint16_t*>(ModelTakeBlock(&x->r, 2ull * c.indexCount, store, &ok));
        c.positions = reinterpret_cast<const float*>(ModelTakeBlock(&x->r, 12ull * c.vertexCount, store, &ok));
        if (!ok)
            return false;
        // Done before the geoset is created, so the graphics core is never given an index outside
        // the positions.
        for (uint32_t k = 0; k < c.indexCount; ++k) {
            if (c.indices[k] >= c.vertexCount)
                return false;
        }
        x->g->m_collisionLayers.push_back(c);
        // Collision queries pick against the layer through the graphics core.
        HGrGeoset geoset = GrGeosetCreate(c.vertexCount, GR_FVF_POSITION, c.positions, c.indexCount, c.indices, 0);
        if (!geoset)
            return false;
        x->g->m_collisionGeosets.push_back(geoset);
    }
    return true;
}

// Block 0x400 has no reader: its records are stepped over by their counts.
bool SkipBlock400(Geom* x) {
    uint32_t n = LoadLe16(x->h + 78);
    for (uint32_t i = 0; i < n; ++i) {
        if (!x->r.Has(12))
            return false;
        // Three indices and three vertices make 12 + 6 + 36 = 54 bytes. The cursor must end
        // exactly behind them, since the next reader starts there.
        uint64_t indices = ModelWord(x->r.p, 4), vertices = ModelWord(x->r.p, 8);
        uint64_t length  = 12 + 2 * indices + 12 * vertices;
        if (!indices || !vertices || !x->r.Has(length))
            return false;
        x->r.Take(length);
    }
    return true;
}

// 0xFFFFFFFF means no bone: the part follows the model's own transform, which still needs one
// slot. Callers refuse other values from 0xFFFF up first, so bone + 1 cannot wrap.
void NoteBone(ModelGeomRecord* g, uint32_t bone) {
    if (bone == 0xFFFFFFFF) {
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_OWN_TRANSFORM;
        g->m_boneCount = std::max(g->m_boneCount, 1u);
    } else {
        g->m_boneCount = std::max(g->m_boneCount, bone + 1);
    }
}

bool Streaks(Geom* x) {
    uint32_t a = x->h[49], b = x->h[50];
    if (!a && !b)
        return true;
    // Groups and emitters are useless without each other, so having one kind alone is an error.
    if (!a || !b)
        return false;
    bool           ok    = true;
    const uint8_t* block = ModelTakeBlock(&x->r, 16ull * a + 84ull * b, &x->g->m_store, &ok);
    if (!ok)
        return false;
    for (uint32_t i = 0; i < a; ++i) {
        const uint8_t* p = block + 16 * i;
        uint32_t       bone = ModelWord(p, 8);
        if (ModelWord(p, 4) >= x->mtlCount || (bone != 0xFFFFFFFF && bone >= 0xFFFF))
            return false;
        NoteBone(x->g, bone);
        x->g->m_streakGroups.push_back(p);
    }
    for (uint32_t i = 0; i < b; ++i) {
        const uint8_t* p = block + 16 * a + 84 * i;
        // This word is the emitter's group, so it must be below the number of groups.
        if (ModelWord(p, 4) >= a)
            return false;
        x->g->m_streakEmitters.push_back(p);
    }
    return true;
}

bool VisObjects(Geom* x) {
    uint32_t n = ModelWord(x->h, 72);
    // Taken from the header because the clouds themselves are read after this block; geosets and
    // cloths are already in the record.
    uint32_t clouds = ModelWord(x->h, 56);
    for (uint32_t i = 0; i < n; ++i) {
        if (!x->r.Has(4))
            return false;
        ModelVisObject v{};
        v.count = x->r.U32();
        bool ok = true;
        v.entries = reinterpret_cast<const uint32_t*>(ModelTakeBlock(&x->r, 8ull * v.count, &x->g->m_store, &ok));
        if (!ok)
            return false;
        for (uint32_t k = 0; k < v.count; ++k) {
            // Entries are pairs of a kind and an index into the objects of that kind.
            uint32_t type = v.entries[2 * k], index = v.entries[2 * k + 1];
            // Attachment points (3) and the other kinds are checked where
            // their owners are known; these three are in this chunk.
            if (type > 5 || (type == 0 && index >= x->g->m_geosets.size()) || (type == 2 && index >= clouds) ||
                (type == 4 && index >= x->g->m_cloths.size()))
                return false;
        }
        x->g->m_visObjects.push_back(v);
    }
    return true;
}

// A sort entry for one emitter. The cloud index fits a byte because Clouds allows at most 255
// clouds.
struct Emitter {
    uint8_t        point;
    uint8_t        cloud;
    const uint8_t* record;
};

bool Clouds(Geom* x) {
    uint64_t size = ModelWord(x->h, 52), cx = ModelWord(x->h, 56), cy = ModelWord(x->h, 60), cz = ModelWord(x->h, 64);
    if (!size)
        return true;
    // The stated size must match the three counts exactly: 1 cloud, 2 emitters and 1 obstacle make
    // 88 + 160 + 24 = 272. This bounds every offset into the block below.
    if (!cx || !cy || cx > 255 || size != CLOUD_RECORD * cx + EMITTER_RECORD * cy + 24 * cz)
        return false;
    ModelGeomRecord* g     = x->g;
    bool             ok    = true;
    uint8_t*         block = const_cast<uint8_t*>(ModelTakeBlock(&x->r, size, &g->m_store, &ok));
    if (!ok)
        return false;
    const uint8_t* emitters = block + CLOUD_RECORD * cx;
    std::vector<Emitter> work;
    uint64_t             emitterTotal = 0, obstacleTotal = 0;
    for (uint32_t i = 0; i < cx; ++i) {
        const uint8_t* c        = block + CLOUD_RECORD * i;
        uint64_t       emitted  = ModelWord(c, 80);
        // The running total is checked before the loop, so the emitter pointers stay in their
        // section. At most 256 emitters per cloud also lets an ordinal, 0 to 255, fit a byte.
        if (ModelWord(c, 8) >= x->mtlCount || emitted > 256 || emitterTotal + emitted > cy)
            return false;
        for (uint64_t k = 0; k < emitted; ++k) {
            const uint8_t* e = emitters + EMITTER_RECORD * (emitterTotal + k);
            work.push_back({e[16], uint8_t(i), e});
        }
        emitterTotal += emitted;
        obstacleTotal += ModelWord(c, 84);
        uint32_t bone = ModelWord(c, 4);
        if (bone != 0xFFFFFFFF && bone >= 0xFFFF)
            return false;
        NoteBone(g, bone);
        g->m_sClouds.push_back(c);
    }
    // The clouds must use up all emitters and obstacles between them.
    if (emitterTotal != cy || obstacleTotal != cz)
        return false;
    // Grouped by attachment point, each point's emitters in their stored order.
    std::stable_sort(work.begin(), work.end(), [](const Emitter& a, const Emitter& b) { return a.point < b.point; });
    // The sorted records go to a new buffer, since the entries in work still point into the stored
    // order.
    uint8_t* sorted = g->m_store.Make(EMITTER_RECORD * cy);
    std::vector<uint32_t> perCloud(cx, 0);
    for (size_t k = 0; k < work.size(); ++k) {
        std::memcpy(sorted + EMITTER_RECORD * k, work[k].record, EMITTER_RECORD);
        g->m_emitters.push_back(sorted + EMITTER_RECORD * k);
        g->m_emitterCloud.push_back(work[k].cloud);
        // The ordinal counts a cloud's emitters in sorted order, not file order. If its two
        // emitters sit at points 3 and 1, the one at point 1 gets ordinal 0.
        g->m_emitterOrdinal.push_back(uint8_t(perCloud[work[k].cloud]++));
    }
    // Obstacles are stored as three arrays, not as records: 16 bytes of plane each, then 4 of
    // drag, then 4 of type. With two obstacles the drags start at 32 and the types at 40.
    uint8_t* tail       = block + CLOUD_RECORD * cx + EMITTER_RECORD * cy;
    g->m_obstacleCount  = uint32_t(cz);
    g->m_obstaclePlanes = tail;
    g->m_obstacleDrags  = reinterpret_cast<const float*>(tail + 16 * cz);
    uint8_t* types      = tail + 20 * cz;
    g->m_obstacleTypes  = reinterpret_cast<const uint32_t*>(types);
    for (uint64_t i = 0; i < cz; ++i) {
        // An unknown type becomes 0 in place and does not fail the load.
        if (ModelWord(types, 4 * i) > 3)
            StoreLe32(types + 4 * i, 0);
    }
    // Splits the shared material index: with S = 3, index 4 is binary material 1. The index was
    // checked against mtlCount above.
    uint32_t S = uint32_t(g->m_layeredMtls.size());
    for (const uint8_t* c : g->m_sClouds) {
        uint32_t index = ModelWord(c, 8);
        if (index < S) {
            ModelLayeredMtl& m = g->m_layeredMtls[index];
            m.flags |= 8;
            // A cloud material in order 0 or 11 is moved to 15; other orders are kept.
            if (m.sortOrder == 0 || m.sortOrder == 11)
                m.sortOrder = 15;
        } else {
            g->m_binaryMtls[index - S].flags |= 8;
        }
    }
    return true;
}

}  // namespace

uint32_t ModelLoadGeometry(ModelGeomRecord* g, const uint8_t* data, uint32_t bytes) {
    if (!bytes)
        return MODEL_LOAD_OK;
    Geom x{g, {data, data + bytes}, nullptr, 0};
    if (!x.r.Has(MDL_GEOM_HEADER))
        return MODEL_LOAD_HEADER;
    // The header is copied into the record's store, so x.h does not depend on the file bytes.
    x.h      = g->m_store.Copy(x.r.Take(MDL_GEOM_HEADER), MDL_GEOM_HEADER);
    x.mtlCount = uint32_t(x.h[24]) + x.h[25];
    // Cloth and lightning are announced by bits in this word; the other blocks go by their counts
    // in the header.
    uint32_t blocks = ModelWord(x.h, 8);
    // The calls follow the order of the blocks in the file and must not be rearranged. Later
    // readers also lean on earlier results, such as the material lists. A failure returns with the
    // record half filled, and LoadGeometryFrom then discards it.
    if (!Lights(&x) || !LightAnims(&x))
        return MODEL_LOAD_LIGHTS;
    if (!Layered(&x) || !Binary(&x))
        return MODEL_LOAD_MATERIALS;
    if ((blocks & 0x20) && !Cloth(&x))
        return MODEL_LOAD_CLOTH;
    if ((blocks & 0x80) && !Lightning(&x))
        return MODEL_LOAD_LIGHTNING;
    if (!Geosets(&x) || !Collision(&x) || !SkipBlock400(&x))
        return MODEL_LOAD_GEOSETS;
    if (!Streaks(&x))
        return MODEL_LOAD_STREAKS;
    if (!VisObjects(&x))
        return MODEL_LOAD_VIS_OBJECTS;
    if (!Clouds(&x))
        return MODEL_LOAD_CLOUDS;
    // Bytes left over mean that some count did not match the data, even though each block passed.
    if (x.r.Left())
        return MODEL_LOAD_LENGTH;

    if (!g->m_sClouds.empty() || !g->m_cloths.empty() || !g->m_lightnings.empty())
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_PARTICLES;
    // Two of these bits reserve the same transforms that Layered and Binary reserve when they find
    // a need; either source is enough.
    uint32_t classFlags = ModelWord(x.h, 36);
    if (classFlags & 0x1000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    if (classFlags & 0x10000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (classFlags & 0x8000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    g->m_modelSig   = ModelWord(x.h, 12);
    g->m_visSig     = ModelWord(x.h, 16);
    g->m_classFlags = classFlags;
    return MODEL_LOAD_OK;
}
