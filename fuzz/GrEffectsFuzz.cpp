// Effect objects take their creation values from model files and are driven
// every frame: any creation parameters and any sequence of updates and outputs
// must end in no assertion, no NaN or infinity in an output vertex, and no
// index at or beyond the vertex count the object reported.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Reads the input front to back and returns zero bytes after its end, so a value can be had at any
// time; the operation loops ask More when to stop. Past the end F gives 0, because its kind byte
// is 0 and so is the value.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool     More() const { return m_p < m_end; }
    uint8_t  U8() { return m_p < m_end ? *m_p++ : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(U8()) << (8 * k);
        return v;
    }
    // Mostly values a model could hold, sometimes any bit pattern.
    float F() {
        // The first byte picks the spread: 192 of 256 kinds give eighths from -16 to 15.875, the
        // next 48 sixteenths from -2048 to 2047.9375, and the last 16 four raw bytes, which may
        // form a NaN or infinity. Bytes 10 F8 give -8 / 8 = -1.
        uint8_t kind = U8();
        if (kind < 0xC0)
            return float(int8_t(U8())) / 8.0f;
        if (kind < 0xF0)
            return float(int16_t(U8() | U8() << 8)) / 16.0f;
        uint32_t bits = U32();
        float    f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    Vec3 V() { return {F(), F(), F()}; }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

const GrMatrix* View(const CIGrIdObject*) {
    // A rotation plus an offset: 0.8 and 0.6 keep the rows at unit length. It is static because
    // the caller receives a pointer to it.
    static GrMatrix view = {{{0.8f, 0, 0.6f, 1}, {0, 1, 0, -2}, {-0.6f, 0, 0.8f, 5}}, GR_MATRIX_ROTATE};
    return &view;
}

// Asks an effect for its counts, has it fill buffers of that size, then tests the result. The
// vertex limit is checked before allocating, so a runaway count fails here and not as a huge
// allocation.
void CheckOutput(CIGrDynaset* d, uint32_t drawFlags) {
    uint32_t vertexCount = d->GetVertexCount(), indexCount = d->GetIndexCount();
    Check(vertexCount <= GR_EFFECT_MAX_VERTICES);
    // A vertex takes 24 bytes, the size copied into GrEffectVertex below. The spare byte keeps
    // data() pointing at real storage when the count is 0.
    std::vector<uint8_t>  vertices(size_t(vertexCount) * 24 + 1);
    std::vector<uint16_t> indices(indexCount + 1);
    GrMatrix              world = {{{2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, -1}}, GR_MATRIX_SCALE};
    uint32_t              converted;
    Check(d->GetVertexFvf() == GrEffectVertex::Fvf);
    d->OutputVertices(vertexCount, vertices.data(), GrEffectVertex::Fvf, indexCount, indices.data(),
                      &world, nullptr, &converted, drawFlags);
    for (uint32_t k = 0; k < vertexCount; ++k) {
        GrEffectVertex v;
        std::memcpy(&v, vertices.data() + size_t(k) * 24, 24);
        Check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
              std::isfinite(v.v));
    }
    // With no vertices any index fails, so an empty object must report no indices either.
    for (uint32_t k = 0; k < indexCount; ++k)
        Check(indices[k] < vertexCount);
}

// On an odd byte the upper end is built from the lower one: 2 and a read of -3 give 2 to 5. On an
// even byte the -3 is taken as it is, and the range runs backwards.
void Range(Reader& r, float out[2]) {
    out[0] = r.F();
    out[1] = r.U8() & 1 ? out[0] + std::fabs(r.F()) : r.F();
}

void RunLightning(Reader& r) {
    float        life[2];
    Range(r, life);
    float        jitter = r.F(), scroll = r.F(), texLength = r.F(), half = r.F(), amp = r.F();
    // A set top bit asks for any 32-bit segment count; otherwise the next byte gives 0 to 39, so
    // both huge and ordinary counts come up.
    uint32_t     segments = r.U8() & 0x80 ? r.U32() : r.U8() % 40;
    uint32_t     transform = r.U8(), flags = r.U8();
    HGrLightning h = GrLightningCreate(transform, life, jitter, segments, scroll, texLength, half, amp, flags);
    // Creation may refuse the parameters; a null handle ends the run with nothing to close.
    if (!h)
        return;
    CGrLightning* g = GrLightningFromHandle(h);
    for (int op = 0; op < 64 && r.More(); ++op) {
        uint8_t what = r.U8();
        float   range[2];
        Vec3    p;
        switch (what % 8) {
            case 0: {
                Range(r, range);
                p              = r.V();
                uint32_t shape = r.U8() % 4;
                float    period = r.F();
                // The other values were read into locals first, as the unspecified order of
                // argument evaluation would otherwise decide which bytes go where.
                GrLightningAddSource(h, shape, period, range, &p, r.U32());
                break;
            }
            case 1:
                Range(r, range);
                p = r.V();
                GrLightningAddTarget(h, r.U8() % 4, range, &p);
                break;
            case 2: {
                Range(r, range);
                p              = r.V();
                uint32_t index = r.U8() % 4;
                uint32_t shape = r.U8() % 4;
                float    period = r.F();
                GrLightningSetSource(h, index, shape, period, range, &p, r.U32());
                break;
            }
            case 3: {
                Range(r, range);
                p              = r.V();
                uint32_t index = r.U8() % 4;
                GrLightningSetTarget(h, index, r.U8() % 4, range, &p);
                break;
            }
            case 4: {
                uint32_t             keys = r.U8() % 5;
                std::vector<float>     times(keys + 1);
                std::vector<ColorArgb> colors(keys + 1);
                for (uint32_t k = 0; k < keys; ++k) {
                    times[k]  = r.F();
                    colors[k] = r.U32();
                }
                GrLightningSetColorRamp(h, keys, times.data(), colors.data());
                break;
            }
            case 5:
            case 6: {
                float    dt = r.F();
                uint32_t sources = r.U32(), targets = r.U32();
                GrLightningUpdate(h, dt, sources, targets);
                break;
            }
            default: CheckOutput(g, r.U8() & 1 ? GR_DRAW_HALF_COLOR : 0); break;
        }
    }
    // A last output pass covers inputs that never picked one. It comes before the close, since g
    // was obtained from h and is not used afterwards.
    CheckOutput(g, 0);
    HandleClose(HandleRecOf(h));
}

// Follows the same course as RunLightning: create, up to 64 operations, a last output, close.
// Emitter numbers run from 0 to 3 whether or not that many were added.
void RunStreak(Reader& r) {
    HGrStreak  h = GrStreakCreate(r.U8());
    CGrStreak* s = GrStreakFromHandle(h);
    for (int op = 0; op < 64 && r.More(); ++op) {
        uint8_t what = r.U8();
        switch (what % 6) {
            case 0: {
                float life = r.F(), period = r.F(), scale = r.F();
                GrStreakAddEmitter(h, life, period, scale, r.U8());
                break;
            }
            case 1:
            case 2: {
                uint32_t e  = r.U8() % 4;
                float    dt = r.F();
                Vec3     a = r.V(), va = r.V(), b = r.V(), vb = r.V();
                GrStreakUpdateEmitter(h, e, dt, &a, &va, &b, &vb);
                break;
            }
            case 3: {
                ColorArgb c = r.U32();
                GrStreakSetEmitterColor(h, r.U8() % 4, &c);
                break;
            }
            case 4: GrStreakUpdateBound(h); break;
            default: CheckOutput(s, r.U8() & 1 ? GR_DRAW_HALF_COLOR : 0); break;
        }
    }
    CheckOutput(s, 0);
    HandleClose(HandleRecOf(h));
}

// An odd byte fills the whole matrix from the input, so it may be skewed, flattened or non-finite;
// an even one keeps the identity and changes only the offset in column 3.
GrMatrix Matrix(Reader& r) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    if (r.U8() & 1)
        for (auto& row : m.m)
            for (float& v : row)
                v = r.F();
    else
        for (int k = 0; k < 3; ++k)
            m.m[k][3] = r.F();
    // Set after GrMatrixIdentity, so that the flags do not describe an identity the values no
    // longer match.
    m.flags = GR_MATRIX_ROTATE | GR_MATRIX_NON_UNIFORM_SCALE;
    return m;
}

// Runs like RunLightning, including the early return on a refused creation. Only the two low
// creation flag bits vary.
void RunCloud(Reader& r) {
    float    size = r.F(), drag = r.F(), life[2];
    Vec3     force = r.V(), accel = r.V();
    Range(r, life);
    uint32_t transform = r.U8(), flags = r.U8() & 3;
    HGrCloud h = GrCloudCreate(transform, size, &force, &accel, drag, life, 0.0f, nullptr, flags);
    if (!h)
        return;
    CGrCloud* c = GrCloudFromHandle(h);
    for (int op = 0; op < 64 && r.More(); ++op) {
        switch (r.U8() % 10) {
            case 0: {
                float sz[2], in[2], ra[2], sp[2], ma[2];
                uint32_t shape  = r.U8() % 6;
                float    period = r.F();
                Range(r, sz);
                Vec3 v = r.V();
                Range(r, in);
                Range(r, ra);
                Range(r, sp);
                Range(r, ma);
                GrCloudAddEmitter(h, shape, period, sz, &v, in, ra, sp, ma);
                break;
            }
            case 1: {
                uint32_t e = r.U8() % 4;
                GrCloudSetEmitterTransformMatrix(h, e, Matrix(r));
                break;
            }
            case 2:
            case 3: {
                // Times, scales and colours are all read before the choice between the two ramps,
                // so both consume the same bytes and one flipped bit switches between them.
                uint32_t               keys = r.U8() % 5;
                std::vector<float>     times(keys + 1), scales(keys + 1);
                std::vector<ColorArgb> colors(keys + 1);
                for (uint32_t k = 0; k < keys; ++k) {
                    times[k]  = r.F();
                    scales[k] = r.F();
                    colors[k] = r.U32();
                }
                if (r.U8() & 1)
                    GrCloudSetColorRamp(h, keys, times.data(), colors.data());
                else
                    GrCloudSetScaleRamp(h, keys, times.data(), scales.data());
                break;
            }
            case 4: {
                // Zero rows or columns occur, and the frame count need not fit the sheet: 2 by 3
                // makes 6 cells, yet frames may be 39.
                uint32_t across = r.U8() % 9, down = r.U8() % 9, start = r.U32(), frames = r.U8() % 40;
                GrCloudSetFlipbook(h, across, down, start, frames, r.F());
                break;
            }
            case 5: {
                uint32_t              count = r.U8() % 4;
                std::vector<float>    planes(4 * count + 1), coefs(count + 1);
                std::vector<uint32_t> types(count + 1);
                for (uint32_t k = 0; k < count; ++k) {
                    for (int j = 0; j < 4; ++j)
                        planes[4 * k + j] = r.F();
                    types[k] = r.U8() % 5;
                    coefs[k] = r.F();
                }
                GrCloudSetObstacles(h, count, planes.data(), types.data(), coefs.data());
                break;
            }
            case 6:
            case 7: {
                // count goes up to 4, the length of enabled, and no further, or the harness itself
                // would cause an overrun. The entries are any byte, not just 0 and 1.
                uint32_t enabled[4] = {r.U8(), r.U8(), r.U8(), r.U8()};
                float    dt    = r.F();
                uint32_t count = r.U8() % 5;
                GrCloudUpdate(h, dt, nullptr, count, enabled);
                break;
            }
            case 8: GrCloudStopEmitters(h); break;
            default: {
                uint32_t half = r.U8() & 1 ? GR_DRAW_HALF_COLOR : 0;
                uint32_t flags = half | (r.U8() & 1 ? 0x40000 : 0);
                CheckOutput(c, flags);
                break;
            }
        }
    }
    CheckOutput(c, 0x20000);
    HandleClose(HandleRecOf(h));
}

// Like CheckOutput, but the vertex size follows from the object's own format and the matrices are
// the caller's palette. 65536 is as many vertices as 16-bit indices can address.
void CheckCloth(CIGrCloth* c, const GrMatrix* palette) {
    uint32_t vertexCount = c->GetVertexCount(), indexCount = c->GetIndexCount();
    Check(vertexCount <= 65536);
    uint32_t              size = GrFvfGetVertexSize(c->GetVertexFvf());
    std::vector<uint8_t>  vertices(size_t(vertexCount) * size + 1);
    std::vector<uint16_t> indices(indexCount + 1);
    uint32_t              converted;
    c->OutputVertices(vertexCount, vertices.data(), c->GetVertexFvf(), indexCount, indices.data(), palette,
                      nullptr, &converted, 0);
    for (uint32_t k = 0; k < vertexCount; ++k)
        for (uint32_t f = 0; f < size / 4; ++f) {
            // Each group of four bytes is tested as a float, so this works only while the cloth's
            // format consists of floats alone; a packed colour could look like a NaN.
            float v;
            std::memcpy(&v, vertices.data() + size_t(k) * size + 4 * f, 4);
            Check(std::isfinite(v));
        }
    for (uint32_t k = 0; k < indexCount; ++k)
        Check(indices[k] < vertexCount);
}

// Values in the tables often lie just past the valid range, while the buffer sizes are worked out
// from the counts. Change a modulus here and the matching buffer size has to follow, or the
// harness itself goes out of bounds.
void RunCloth(Reader& r) {
    uint32_t n = r.U8() % 6, V = r.U8() % 48, locked = r.U8() % 8, flags = r.U8() & 7;
    uint32_t indexCount = r.U8() % 64, groupCount = 1 + r.U8() % 3;
    // Three floats per vertex plus two for each of n, capped at 4: V = 10 and n = 5 give 10 * 11 +
    // 1 = 111. An n of 5 thus gets no more room than 4 does.
    std::vector<float> vertices(size_t(V) * (3 + 2 * (n > 4 ? 4 : n)) + 1);
    for (float& v : vertices)
        v = r.F();
    std::vector<uint16_t> indices(indexCount + 1);
    // Reaches V + 1, two past the last vertex: with V = 10 the values 10 and 11 are out of range.
    for (uint16_t& i : indices)
        i = uint16_t(r.U8() % (V + 2));
    std::vector<uint32_t> groups(V + 8);
    for (uint32_t& g : groups)
        g = r.U8() % (groupCount + 1);
    const uint32_t* vertexGroups = r.U8() & 1 ? groups.data() : nullptr;
    // Group transform counts and indices as a model file gives them: counts of
    // 0 or above 4 and sums past the indices must be refused.
    std::vector<uint32_t> counts(groupCount), transformIndices(r.U8() % 10 + 1);
    for (uint32_t& k : counts)
        k = r.U8() % 6;
    for (uint32_t& t : transformIndices)
        t = r.U8() % 3;
    const bool withCounts = r.U8() & 1;
    HGrCloth   h = GrClothCreate(n, V, vertices.data(), indexCount, indices.data(), locked, vertexGroups, groupCount,
                                 withCounts ? counts.data() : nullptr, uint32_t(transformIndices.size() - 1),
                                 withCounts ? transformIndices.data() : nullptr, flags);
    if (!h)
        return;
    CIGrCloth* c = GrClothFromHandle(h);
    // Both sets start equal; case 5 replaces palette entries only, so the two can drift apart
    // during the run.
    GrMatrix   palette[3], transforms[3];
    for (int k = 0; k < 3; ++k)
        palette[k] = transforms[k] = Matrix(r);
    for (int op = 0; op < 64 && r.More(); ++op) {
        switch (r.U8() % 10) {
            case 0: {
                uint32_t              count = r.U8() % 40, level = r.U8() % 3;
                std::vector<uint16_t> pairs(2 * count + 1);
                std::vector<float>    rest(count + 1);
                for (uint32_t k = 0; k < count; ++k) {
                    pairs[2 * k]     = uint16_t(r.U8() % (V + 1));
                    pairs[2 * k + 1] = uint16_t(r.U8() % (V + 1));
                    rest[k]          = r.F();
                }
                GrClothSetConstraints(h, level, count, pairs.data(), rest.data());
                break;
            }
            case 1: {
                // N may exceed V by one, and a corner may equal N, one past the end. The weight
                // tables have 3 * V + 3 entries, three for each vertex of the largest N, V + 1.
                uint32_t              N = r.U8() % (V + 2), count = 3 * (r.U8() % 8);
                std::vector<uint16_t> tri(count + 1), wi(3 * V + 3);
                std::vector<float>    w(3 * V + 3);
                for (uint16_t& i : tri)
                    i = uint16_t(r.U8() % (N + 1));
                for (uint32_t k = 0; k < wi.size(); ++k) {
                    wi[k] = uint16_t(r.U8() % (N + 1));
                    w[k]  = r.F();
                }
                GrClothSetLodData(h, N, count, tri.data(), w.data(), wi.data());
                break;
            }
            case 2: GrClothSetLod(h, r.U8() % 3); break;
            case 3: {
                uint32_t type = r.U8() % 4, index = r.U8() % 4;
                Vec3     p = r.V(), v = r.V();
                GrClothAddCollider(h, type, index, &p, &v, r.F());
                break;
            }
            case 4: {
                uint32_t           count = r.U8() % (V + 1);
                std::vector<float> w(count + 1);
                for (float& x : w)
                    x = r.F();
                GrClothSetSoftLock(h, count, w.data());
                break;
            }
            case 5: palette[r.U8() % 3] = Matrix(r); break;
            case 6:
            case 7: {
                Vec3        a    = r.V();
                // The two counts read here are 1 to 3 and so stay within the three-element arrays.
                // The pose holds pointers to those arrays, which therefore have to outlive the
                // update call.
                GrClothPose pose = {1, palette, 1u + r.U8() % 3, transforms, 1u + r.U8() % 3};
                float       elapsed = r.F();
                uint32_t    iterations = r.U8() % 32;
                float       inertia = r.F();
                GrClothUpdatePose(h, elapsed, iterations, pose, &a, inertia);
                break;
            }
            case 8: GrClothEnable(r.U8() & 1); break;
            default: CheckCloth(c, palette); break;
        }
    }
    // The switch takes no handle, so an earlier GrClothEnable(0) could otherwise stay in force for
    // this last check and for the next input.
    GrClothEnable(1);
    CheckCloth(c, palette);
    HandleClose(HandleRecOf(h));
}

}  // namespace

// Layout: seed byte, kind byte, then the kind's parameters and operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once, on the first call; the static only gives the installation a place to happen.
    static GrFrustumViewProc installed = GrEffectSetFrustumViewProc(View);
    (void)installed;
    Reader r(data, size);
    // The first byte seeds std::rand, so code drawing from it repeats its numbers when an input is
    // replayed. An empty input reads as zeros: seed 0, lightning.
    std::srand(r.U8());
    switch (r.U8() % 4) {
        case 0: RunLightning(r); break;
        case 1: RunStreak(r); break;
        case 2: RunCloud(r); break;
        default: RunCloth(r); break;
    }
    return 0;
}
