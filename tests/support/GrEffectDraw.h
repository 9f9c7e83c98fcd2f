// Draws an effect object as a back end would: asks its counts, lets it write
// exactly that much, and checks what every back end relies on (finite vertices,
// indices below the vertex count).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrEffect.h"

struct GrEffectOutput {
    std::vector<GrEffectVertex> v;
    std::vector<uint16_t>       i;
    uint32_t                    converted = 7;
};

inline GrEffectOutput GrEffectDraw(CIGrDynaset* d, uint32_t drawFlags = 0, const GrMatrix* world = nullptr,
                                   const CIGrIdObject* frustum = nullptr) {
    GrEffectOutput o;
    o.v.resize(d->GetVertexCount());
    o.i.resize(d->GetIndexCount());
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    d->OutputVertices(uint32_t(o.v.size()), o.v.data(), GrEffectVertex::Fvf, uint32_t(o.i.size()),
                      o.i.data(), world ? world : &identity, frustum, &o.converted, drawFlags);
    for (uint16_t index : o.i)
        EXPECT_LT(index, o.v.size());
    for (const GrEffectVertex& v : o.v)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                    std::isfinite(v.u) && std::isfinite(v.v));
    return o;
}
