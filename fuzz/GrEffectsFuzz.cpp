// Effect objects take their creation values from model files and are driven
// every frame: any creation parameters and any sequence of updates and outputs
// must end in no assertion, no NaN or infinity in an output vertex, and no
// index at or beyond the vertex count the object reported.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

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
    static GrMatrix view = {{{0.8f, 0, 0.6f, 1}, {0, 1, 0, -2}, {-0.6f, 0, 0.8f, 5}}, GR_MATRIX_ROTATE};
    return &view;
}

void CheckOutput(CIGrDynaset* d, uint32_t drawFlags) {
    uint32_t vertexCount = d->GetVertexCount(), indexCount = d->GetIndexCount();
    Check(vertexCount <= GR_EFFECT_MAX_VERTICES);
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
    for (uint32_t k = 0; k < indexCount; ++k)
        Check(indices[k] < vertexCount);
}

void Range(Reader& r, float out[2]) {
    out[0] = r.F();
    out[1] = r.U8() & 1 ? out[0] + std::fabs(r.F()) : r.F();
}

void RunLightning(Reader& r) {
    float        life[2];
    Range(r, life);
    float        jitter = r.F(), scroll = r.F(), texLength = r.F(), half = r.F(), amp = r.F();
    uint32_t     segments = r.U8() & 0x80 ? r.U32() : r.U8() % 40;
    HGrLightning h = GrLightningCreate(r.U8(), life, jitter, segments, scroll, texLength, half, amp, r.U8());
    if (!h)
        return;
    CGrLightning* g = GrLightningFromHandle(h);
    for (int op = 0; op < 64 && r.More(); ++op) {
        uint8_t what = r.U8();
        float   range[2];
        Vec3    p;
        switch (what % 8) {
            case 0:
                Range(r, range);
                p = r.V();
                GrLightningAddSource(h, r.U8() % 4, r.F(), range, &p, r.U32());
                break;
            case 1:
                Range(r, range);
                p = r.V();
                GrLightningAddTarget(h, r.U8() % 4, range, &p);
                break;
            case 2: {
                Range(r, range);
                p              = r.V();
                uint32_t index = r.U8() % 4;
                GrLightningSetSource(h, index, r.U8() % 4, r.F(), range, &p, r.U32());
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
            case 6: GrLightningUpdate(h, r.F(), r.U32(), r.U32()); break;
            default: CheckOutput(g, r.U8() & 1 ? GR_DRAW_HALF_COLOR : 0); break;
        }
    }
    CheckOutput(g, 0);
    HandleClose(HandleRecOf(h));
}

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

}  // namespace

// Layout: seed byte, kind byte, then the kind's parameters and operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GrFrustumViewProc installed = GrEffectSetFrustumViewProc(View);
    (void)installed;
    Reader r(data, size);
    std::srand(r.U8());
    switch (r.U8() % 2) {
        case 0: RunLightning(r); break;
        default: RunStreak(r); break;
    }
    return 0;
}
