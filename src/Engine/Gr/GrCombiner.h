// The model combiner: turns a model's world transforms into one combined
// transform per (submodel, vertex group) slot, the plain average of the one to
// four world transforms the group names, through a compact instruction stream
// rebuilt only when the geometry changes. A world transform that one-transform
// groups use lives directly in a slot and costs no instruction; averages run
// in place. It also keeps the group bounds and the submodels' world bounds.
// Interactive thread only.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

class CIGrDynaset;
class CIGrGeoset;

// What the combiner reads of a submodel: its geoset or its dynamic set.
struct GrCombinerGeometry {
    CIGrGeoset*  geoset;
    CIGrDynaset* dynaset;
};

struct GrSphere {
    float x, y, z, radius;
};
static_assert(sizeof(GrSphere) == 16);

// A dynamic set whose bound is copied into its group slots before each use.
struct GrCombinerDynasetBound {
    CIGrDynaset* dynaset;
    uint32_t     slot;  // its first slot; an index, so that copies stay their own
};

// Ends each of the four sections of the stream.
constexpr uint32_t GR_COMBINER_END = 0xFFFFFFFF;
// Bad world transforms reported per process; later ones are replaced silently.
constexpr uint32_t GR_COMBINER_BAD_REPORTS = 8;
// A world transform's translation must stay below this in magnitude.
constexpr float GR_COMBINER_TRANSLATION_LIMIT = 1000000.0f;

struct GrCombiner {
    TArray<GrCombinerDynasetBound> m_dynasetToBound{4};
    TArray<GrBound>                m_combinedBound{4};  // per group slot, in the group's space
    uint32_t                       m_combinedDirty = 0;
    TArray<uint32_t>               m_submodelTransformRange{4};  // submodels + 1 entries
    TArray<GrMatrix>               m_transforms{4};  // group slots, then extra slots
    TArray<GrSphere>               m_combinedTransformedBound{4};  // per group slot, world space
    TArray<uint32_t>               m_instructions{16};
    TArray<uint32_t>               m_worldToCombined{4};  // per world transform: its slot
};

// Rebuilds slots, stream and bounds from the submodels' geometry; marks dirty.
void GrCombinerBuild(GrCombiner* c, uint32_t submodelCount, const GrCombinerGeometry* geometry);
// Runs the stream when dirty and refreshes the bounds; each submodel's world
// bound goes to bounds + i * stride. A bad instruction is logged and the stream
// rebuilt, the slots keeping their previous values.
void GrCombinerExecute(GrCombiner* c, uint32_t submodelCount, const GrCombinerGeometry* geometry,
                       GrBound* bounds, size_t boundStride, uint32_t tag);
// The current world matrix as world transform `index`; a bad one (axes not
// finite, translation beyond the limit) becomes the identity and is reported.
void GrCombinerSetTransform(GrCombiner* c, uint32_t index, uint32_t tag);
// The same for a matrix the caller holds (a pose pass writing many slots),
// inline: a matrix whose elements are all below 1e18 in size (and its
// translation below the limit) is good without its rows' lengths; any other
// goes through the full check out of line.
void GrCombinerSetCheckedMatrix(GrCombiner* c, uint32_t index, uint32_t tag, const GrMatrix& matrix);
inline void GrCombinerSetMatrix(GrCombiner* c, uint32_t index, uint32_t tag, const GrMatrix& m) {
    ASSERTMSG(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    const __m128 size  = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 limit = _mm_setr_ps(1e18f, 1e18f, 1e18f, GR_COMBINER_TRANSLATION_LIMIT);
    __m128       below = _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(m.m[0]), size), limit);
    below              = _mm_and_ps(below, _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(m.m[1]), size), limit));
    below              = _mm_and_ps(below, _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(m.m[2]), size), limit));
    if (_mm_movemask_ps(below) != 0xF) {
        GrCombinerSetCheckedMatrix(c, index, tag, m);
        return;
    }
    ASSERTMSG(index < c->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    c->m_transforms[c->m_worldToCombined[index]] = m;
    c->m_combinedDirty                             = 1;
}

// The world transforms in world order, into a scratch array valid until the
// next save; restore writes back as many as both sides have and marks dirty.
const GrMatrix* GrCombinerSaveTransforms(const GrCombiner* c, uint32_t* count);
void            GrCombinerRestoreTransforms(GrCombiner* c, uint32_t count, const GrMatrix* transforms);
// The combined slots of a submodel.
const GrMatrix* GrCombinerGetSubmodelTransforms(const GrCombiner* c, uint32_t submodel, uint32_t* count);
// Whether Execute has anything to do.
inline bool GrCombinerNeedsExecute(const GrCombiner* c) {
    return c->m_combinedDirty || c->m_dynasetToBound.Count();
}
// Reports of bad transforms start again (tests).
void GrCombinerResetReports();

// For submodel records with `geoset`, `dynaset` and `bound` members.
template <class Submodel>
void GrCombinerBuild(GrCombiner* c, uint32_t count, const Submodel* submodels) {
    TArray<GrCombinerGeometry> geometry(count ? count : 1);
    for (uint32_t i = 0; i < count; ++i)
        geometry.Add(GrCombinerGeometry{submodels[i].geoset, submodels[i].dynaset});
    GrCombinerBuild(c, count, geometry.Ptr());
}
template <class Submodel>
void GrCombinerExecute(GrCombiner* c, uint32_t count, Submodel* submodels, uint32_t tag) {
    TArray<GrCombinerGeometry> geometry(count ? count : 1);
    for (uint32_t i = 0; i < count; ++i)
        geometry.Add(GrCombinerGeometry{submodels[i].geoset, submodels[i].dynaset});
    GrCombinerExecute(c, count, geometry.Ptr(), &submodels[0].bound, sizeof(Submodel), tag);
}
