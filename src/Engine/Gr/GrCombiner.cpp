/*
 * Turns the world transforms of a model into one matrix per vertex group and derives each
 * submodel's bound from them. Build lays out the matrix slots, group slots first and extra ones
 * after, and compiles a stream of averaging instructions that work in place in that array. Callers
 * then store raw world matrices through the slot map, and Execute runs the stream and refreshes
 * the bounds. Averages overwrite raw matrices held in group slots, so raw values must be saved
 * before Execute, and set or restored before the stream runs again.
 */
#include "Engine/Gr/GrCombiner.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Keys order a world transform's candidate groups: fewer transforms first,
// then the higher slot.
constexpr uint32_t KEY_UNIT = 0x1000000;

// The build's and save's scratch arrays, shared by every model.
struct CombinerScratch {
    TArray<uint32_t> keys{64};
    TArray<GrMatrix> saved{64};
};

// The static is built on first use, so it does not depend on the start-up order of other globals.
// Both arrays keep their storage between calls, and their contents last only until the next build
// or save.
CombinerScratch& Scratch() {
    static CombinerScratch s;
    return s;
}

// Counts bad-matrix reports over all models together, which caps the log output until
// GrCombinerResetReports clears it.
uint32_t s_badReports;

// A submodel's vertex groups and the world transforms each one names.
struct GroupView {
    uint32_t        groupCount;
    uint32_t        worldCount;
    // One count per group; the indices of all groups lie end to end in transformIndices, so a
    // group's start is found only by adding up the counts before it.
    const uint32_t* transformCounts;
    const uint32_t* transformIndices;
};

// Gives geosets and dynasets the same view, so the build need not tell them apart. The pointers
// refer to the geometry's own arrays and nothing is copied.
GroupView GroupsOf(const GrCombinerGeometry& g) {
    GroupView v{};
    if (g.geoset) {
        v.groupCount = IGrGeosetGetGroupCount(g.geoset);
        v.worldCount = IGrGeosetGetTransformCount(g.geoset);
        IGrGeosetGetGroupArrays(g.geoset, &v.transformCounts, &v.transformIndices);
    } else {
        ASSERTMSG(g.dynaset, "geometry");
        v.groupCount = g.dynaset->m_groupCount;
        v.worldCount = g.dynaset->m_transformNeed;
        CIGrDynasetGetGroupArrays(g.dynaset, &v.transformCounts, &v.transformIndices);
    }
    return v;
}

// Calls visit(slot, n, indices) for every group slot in order.
template <class Visit>
void ForEachGroup(uint32_t submodelCount, const GrCombinerGeometry* geometry, Visit&& visit) {
    // The slot keeps counting across submodels, which is what makes it match the ranges in
    // m_submodelTransformRange: with submodels of 2 and 3 groups, the second one's groups are
    // slots 2 to 4.
    uint32_t slot = 0;
    for (uint32_t i = 0; i < submodelCount; ++i) {
        GroupView       v    = GroupsOf(geometry[i]);
        const uint32_t* next = v.transformIndices;
        for (uint32_t g = 0; g < v.groupCount; ++g, ++slot) {
            uint32_t n = v.transformCounts[g];
            visit(slot, n, next);
            next += n;
        }
    }
}

GrSphere SphereOf(const GrBound& b) {
    return {b.m_center.x, b.m_center.y, b.m_center.z, b.m_sphereRadius};
}

bool TranslationOnly(const GrMatrix& m) {
    return !(m.flags & (GR_MATRIX_ROTATE | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR));
}

}  // namespace

// ---- Build ------------------------------------------------------------------------------------

void GrCombinerBuild(GrCombiner* c, uint32_t submodelCount, const GrCombinerGeometry* geometry) {
    // World transforms and slot ranges.
    uint32_t worldCount = 0;
    // One entry more than there are submodels, so that the groups of submodel i are always entry i
    // up to entry i + 1, the last one included.
    c->m_submodelTransformRange.SetCount(submodelCount + 1);
    c->m_submodelTransformRange[0] = 0;
    for (uint32_t i = 0; i < submodelCount; ++i) {
        GroupView v = GroupsOf(geometry[i]);
        if (v.worldCount > worldCount)
            worldCount = v.worldCount;
        c->m_submodelTransformRange[i + 1] = c->m_submodelTransformRange[i] + v.groupCount;
    }
    const uint32_t range = c->m_submodelTransformRange[submodelCount];
    ASSERTMSG(range, "combinedTransformRange");
    // Slots below KEY_UNIT keep the keys of different transform counts apart: subtracting a slot
    // can never bring a two-transform key down to KEY_UNIT.
    ASSERTMSG(range < KEY_UNIT, "combinedTransformRange < 0x1000000");

    // Each world transform picks the group with the fewest transforms that uses
    // it, the highest slot among equals.
    TArray<uint32_t>& keys = Scratch().keys;
    keys.SetCount(worldCount);
    c->m_worldToCombined.SetCount(worldCount);
    for (uint32_t w = 0; w < worldCount; ++w) {
        // All ones is above any real key, so the first group that names the transform wins, and a
        // transform no group names can be recognised afterwards.
        keys[w]                  = 0xFFFFFFFF;
        c->m_worldToCombined[w] = 0xFFFFFFFF;
    }
    uint32_t totalTransformCount = 0;
    ForEachGroup(submodelCount, geometry, [&](uint32_t slot, uint32_t n, const uint32_t* indices) {
        ASSERTMSG(n && n <= 4, "transformCount <= 4");
        totalTransformCount += n;
        // For example, a pair in slot 0 gives 0x2000000, a pair in slot 1 gives 0x1FFFFFF, and a
        // single transform in slot 5 gives 0xFFFFFB. The smallest wins, so the single beats both
        // pairs, and slot 1 beats slot 0.
        uint32_t key = n * KEY_UNIT - slot;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t w = indices[k];
            ASSERTMSG(w < worldCount, "index < worldTransformCount");
            if (key < keys[w]) {
                keys[w]                  = key;
                c->m_worldToCombined[w] = slot;
            }
        }
    });

    // Extra slots for world transforms that no direct placement or in-place
    // average holds.
    uint32_t next = range, directPlacements = 0;
    // Runs from the highest transform down, so the lower entries compared against still hold the
    // slots they picked. When several transforms picked one slot, the lowest keeps it and the
    // others move to extra slots.
    for (uint32_t w = worldCount; w-- > 0;) {
        // Only a group of one transform has a key this small. The raw matrix is already that
        // group's result, so it needs no instruction.
        if (keys[w] <= KEY_UNIT) {
            ++directPlacements;
        } else if (keys[w] == 0xFFFFFFFF) {
            // No group reads this transform, but it still gets a slot so that setting, saving and
            // restoring it work as for the others.
            c->m_worldToCombined[w] = next++;
        } else {
            bool lowerShares = false;
            for (uint32_t lower = 0; lower < w && !lowerShares; ++lower)
                lowerShares = c->m_worldToCombined[lower] == c->m_worldToCombined[w];
            if (lowerShares)
                c->m_worldToCombined[w] = next++;
        }
    }
    c->m_transforms.SetCount(next);
    // A build drops all earlier matrices; the transforms have to be set again, or copied back as
    // Execute does.
    std::memset(c->m_transforms.Ptr(), 0, c->m_transforms.Bytes());
    ASSERTMSG(range >= directPlacements, "combinedTransformRange >= directPlacements");
    ASSERTMSG(totalTransformCount >= range, "totalTransformCount >= combinedTransformRange");

    // Four transforms down to one, slots ascending inside each section, so that
    // every raw world transform is read before its slot is written.
    const uint32_t instructionCount = range + totalTransformCount - 2 * directPlacements + 4;
    c->m_instructions.SetCount(instructionCount);
    uint32_t at = 0;
    for (uint32_t pass = 4; pass >= 1; --pass) {
        ForEachGroup(submodelCount, geometry, [&](uint32_t slot, uint32_t n, const uint32_t* indices) {
            // The order works because a transform sits in its smallest group, at the highest slot
            // among equals. Any other group using it has more transforms or a lower slot, and so
            // has already run.
            if (n != pass || (n == 1 && c->m_worldToCombined[indices[0]] == slot))
                return;
            c->m_instructions[at++] = slot;
            for (uint32_t k = 0; k < n; ++k)
                c->m_instructions[at++] = c->m_worldToCombined[indices[k]];
        });
        c->m_instructions[at++] = GR_COMBINER_END;
    }
    ASSERTMSG(at == instructionCount, "instruction == instructionCount");

    // Bounds of the groups in their own spaces.
    c->m_combinedBound.SetCount(range);
    c->m_combinedTransformedBound.SetCount(range);
    c->m_dynasetToBound.SetCount(0);
    for (uint32_t i = 0; i < submodelCount; ++i) {
        uint32_t first = c->m_submodelTransformRange[i];
        if (geometry[i].geoset) {
            IGrGeosetGetGroupBounds(geometry[i].geoset, &c->m_combinedBound[first]);
        } else {
            CIGrDynasetFillGroupBounds(geometry[i].dynaset, &c->m_combinedBound[first]);
            c->m_dynasetToBound.Add(GrCombinerDynasetBound{geometry[i].dynaset, first});
        }
        c->m_combinedTransformedBound[first] = SphereOf(c->m_combinedBound[first]);
    }
    c->m_combinedDirty = 1;
}

// ---- Execute ----------------------------------------------------------------------------------

namespace {

// Equal-weight mean of one to four matrices. Flags are joined, so a rotation or scale in one
// source stays marked in the result. With one source this is a plain copy.
void Average(GrMatrix* dst, const GrMatrix* const* src, uint32_t n) {
    // Sources are read whole before dst is written: dst may be one of them.
    GrMatrix sum = *src[0];
    for (uint32_t k = 1; k < n; ++k) {
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col)
                sum.m[r][col] += src[k]->m[r][col];
        sum.flags |= src[k]->flags;
    }
    static const float scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
    if (n > 1)
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col)
                sum.m[r][col] *= scale[n];
    *dst = sum;
}

void ReportBadInstruction(const GrCombiner& c, uint32_t at, uint32_t tag) {
    uint32_t count = c.m_instructions.Count();
    LogMsg(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at, count, tag);
    char     line[160];
    // A stream of up to 7 words is printed whole, a longer one from the bad instruction on, at
    // most 8 words. Both fit in the line buffer.
    uint32_t from = count <= 7 ? 0 : at, to = count <= 7 ? count : (at + 8 < count ? at + 8 : count);
    int      used = std::snprintf(line, sizeof(line), "%s",
                                  count <= 7 ? "GrCombiner: All instructions: " : "GrCombiner: Instructions: ");
    for (uint32_t i = from; i < to; ++i)
        used += std::snprintf(line + used, sizeof(line) - size_t(used), "%08x ", c.m_instructions[i]);
    LogMsg(LOG_ERROR, "%s", line);
}

// Finds the first instruction naming a slot out of range or running past the
// stream; false when every one is sound.
bool FindBadInstruction(const GrCombiner& c, uint32_t* bad) {
    const uint32_t* words = c.m_instructions.Ptr();
    const uint32_t  count = c.m_instructions.Count();
    const uint32_t  slots = c.m_transforms.Count();
    uint32_t        at    = 0;
    for (uint32_t n = 4; n >= 1; --n) {
        // A stream that ends without its end mark also counts as bad: the length test fails and
        // the position reported is the end of the stream.
        while (!(at < count && words[at] == GR_COMBINER_END)) {
            bool sound = at + n + 1 <= count;
            for (uint32_t k = 0; sound && k <= n; ++k)
                sound = words[at + k] < slots;
            if (!sound) {
                *bad = at;
                return true;
            }
            at += n + 1;
        }
        ++at;
    }
    return false;
}

// The whole stream is checked first, so that a bad one changes no slot.
bool RunInstructions(GrCombiner* c, uint32_t tag) {
    uint32_t bad;
    if (FindBadInstruction(*c, &bad)) {
        ReportBadInstruction(*c, bad, tag);
        return false;
    }
    const uint32_t* words = c->m_instructions.Ptr();
    uint32_t        at    = 0;
    // These loops test no bounds of their own and rely on the check above for the end marks and
    // slot numbers.
    for (uint32_t n = 4; n >= 1; --n, ++at) {
        for (; words[at] != GR_COMBINER_END; at += n + 1) {
            const GrMatrix* src[4];
            for (uint32_t k = 0; k < n; ++k)
                src[k] = &c->m_transforms[words[at + 1 + k]];
            Average(&c->m_transforms[words[at]], src, n);
        }
    }
    return true;
}

}  // namespace

void GrCombinerExecute(GrCombiner* c, uint32_t submodelCount, const GrCombinerGeometry* geometry,
                       GrBound* bounds, size_t boundStride, uint32_t tag) {
    ASSERTMSG(GrCombinerNeedsExecute(c), "m_combinedDirty || m_dynasetToBound.Count()");
    // Without new matrices the stream must not run again, since group slots now hold averages and
    // would be averaged a second time.
    if (c->m_combinedDirty) {
        c->m_combinedDirty = 0;
        if (!RunInstructions(c, tag)) {
            // The same geometry gives the same slots: they keep their values.
            TArray<GrMatrix> kept = c->m_transforms;
            GrCombinerBuild(c, submodelCount, geometry);
            if (kept.Count() == c->m_transforms.Count())
                std::memcpy(c->m_transforms.Ptr(), kept.Ptr(), kept.Bytes());
            // The rebuild has set the dirty mark again, so the next call runs the new stream. The
            // caller's bounds are not written this time.
            return;
        }
    }
    // Refreshed on each call, even when no matrix changed.
    for (const GrCombinerDynasetBound& d : c->m_dynasetToBound)
        CIGrDynasetFillGroupBounds(d.dynaset, &c->m_combinedBound[d.slot]);

    uint32_t slots = c->m_combinedTransformedBound.Count();
    ASSERTMSG(slots, "m_combinedTransformedBound.Count()");
    ASSERTMSG(slots == c->m_combinedBound.Count(),
              "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    // Only group slots have bounds; the extra slots behind them are skipped.
    for (uint32_t s = slots; s-- > 0;) {
        const GrMatrix& m      = c->m_transforms[s];
        const GrBound&  b      = c->m_combinedBound[s];
        GrSphere&       sphere = c->m_combinedTransformedBound[s];
        if (!(m.flags & (GR_MATRIX_ROTATE | GR_MATRIX_SCALE))) {
            sphere = {b.m_center.x + m.m[0][3], b.m_center.y + m.m[1][3], b.m_center.z + m.m[2][3],
                      b.m_sphereRadius};
        } else {
            Vec3 p = GrMatrixTransformPoint(m, &b.m_center.x);
            sphere = {p.x, p.y, p.z, b.m_sphereRadius * GrMatrixGetScale(m)};
        }
    }

    for (uint32_t i = 0; i < submodelCount; ++i) {
        // The stride is in bytes, so the bounds may be embedded in larger records of the caller.
        auto*    bound = reinterpret_cast<GrBound*>(reinterpret_cast<uint8_t*>(bounds) + i * boundStride);
        uint32_t first = c->m_submodelTransformRange[i], n = c->m_submodelTransformRange[i + 1] - first;
        const GrMatrix& m = c->m_transforms[first];
        // A single group that is only moved keeps its full bound, shifted. Otherwise the bound is
        // rebuilt from the group spheres.
        if (n == 1 && TranslationOnly(m)) {
            *bound = c->m_combinedBound[first];
            bound->m_center.x += m.m[0][3];
            bound->m_center.y += m.m[1][3];
            bound->m_center.z += m.m[2][3];
        } else {
            GrBoundFromSpheres(bound, n, &c->m_combinedTransformedBound[first].x);
        }
    }
}

// ---- World transforms ---------------------------------------------------------------------------

void GrCombinerSetTransform(GrCombiner* c, uint32_t index, uint32_t tag) {
    GrCombinerSetCheckedMatrix(c, index, tag, *GrTransGetMatrix(GR_TRANSFORM_WORLD));
}

void GrCombinerSetCheckedMatrix(GrCombiner* c, uint32_t index, uint32_t tag, const GrMatrix& m) {
    ASSERTMSG(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    const float inf = INFINITY;
    float       q[3];
    bool        good = true;
    for (int r = 0; r < 3; ++r) {
        q[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        // Both comparisons are false for NaN, so NaN is refused along with infinities, squares
        // that overflow, and translations at or beyond the limit.
        good = good && q[r] < inf && std::fabs(m.m[r][3]) < GR_COMBINER_TRANSLATION_LIMIT;
    }
    ASSERTMSG(index < c->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    GrMatrix& slot = c->m_transforms[c->m_worldToCombined[index]];
    if (good) {
        slot = m;
    } else {
        if (s_badReports < GR_COMBINER_BAD_REPORTS) {
            ++s_badReports;
            LogMsg(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", int32_t(index), tag,
                   double(q[0]), double(q[1]), double(q[2]));
            for (int r = 0; r < 3; ++r)
                LogMsg(LOG_ERROR, "(%f, %f, %f, %f)", double(m.m[r][0]), double(m.m[r][1]), double(m.m[r][2]),
                       double(m.m[r][3]));
        }
        // A refused matrix is replaced by identity even when the report is no longer logged, so
        // bad values do not spread into averages and bounds.
        GrMatrixIdentity(&slot);
    }
    c->m_combinedDirty = 1;
}

void GrCombinerResetReports() {
    s_badReports = 0;
}

// Copies in world-transform order, not slot order. The result lies in the shared scratch array and
// holds until the next save of any model.
const GrMatrix* GrCombinerSaveTransforms(const GrCombiner* c, uint32_t* count) {
    TArray<GrMatrix>& saved = Scratch().saved;
    saved.SetCount(c->m_worldToCombined.Count());
    for (uint32_t w = 0; w < saved.Count(); ++w)
        saved[w] = c->m_transforms[c->m_worldToCombined[w]];
    *count = saved.Count();
    return saved.Ptr();
}

// Surplus entries on either side are ignored, and matrices are stored without the checks made when
// setting one.
void GrCombinerRestoreTransforms(GrCombiner* c, uint32_t count, const GrMatrix* transforms) {
    uint32_t n = count < c->m_worldToCombined.Count() ? count : c->m_worldToCombined.Count();
    for (uint32_t w = 0; w < n; ++w)
        c->m_transforms[c->m_worldToCombined[w]] = transforms[w];
    c->m_combinedDirty = 1;
}

// The pointer goes straight into the slot array, one matrix per group of the submodel. They are
// the combined matrices only once Execute has run, and a rebuild may move them.
const GrMatrix* GrCombinerGetSubmodelTransforms(const GrCombiner* c, uint32_t submodel, uint32_t* count) {
    uint32_t offset = c->m_submodelTransformRange[submodel];
    *count          = c->m_submodelTransformRange[submodel + 1] - offset;
    ASSERTMSG(offset + *count <= c->m_combinedBound.Count(), "offset + count <= m_combinedBound.Count()");
    return c->m_transforms.Ptr() + offset;
}
