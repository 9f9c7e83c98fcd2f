/*
 * Simulates cloth as particles joined by length constraints and writes the result as drawable
 * vertices. GrClothCreate checks and copies the mesh; constraints, colliders, soft-lock weights
 * and a second level of detail are added afterwards. GrClothUpdate fetches a model's pose and
 * passes it to GrClothUpdatePose, whose timer decides when Step moves the particles in world
 * space. OutputVertices blends the last two steps, carries them into the pose being drawn and
 * hands them to a registered vertex writer. Locked vertices come first in every array, and the
 * output arrays, the pose hook and the on/off switch are shared by all cloths.
 */
#include "Engine/Gr/GrCloth.h"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrVec.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStartup.h"

namespace {

constexpr float    kInf      = std::numeric_limits<float>::infinity();
// The squared time step that Step multiplies the acceleration by, about 1/900.
constexpr float    kDt2      = 0.0011111112544313073f;
constexpr uint32_t kModelKey = HandleKey("grmd");
// Scales below this leave the rest lengths as they are: dividing by them later
// would destroy the lengths for good.
constexpr float kMinScale = 1e-4f;
// Values from model files beyond this are refused.
constexpr float kLimit = 1000000.0f;
// Particles further than this from the model have left any sensible shape.
constexpr float kBlownApart = 10000000.0f;

// One switch for all cloths. At 0 the counts read 0, updates return at once and no vertices are
// written.
uint32_t s_enabled = 1;

// The world transforms of the model being posed, in world-index order (the
// combiner keeps them scattered over its slots).
TArray<GrMatrix>& PoseTransforms() {
    static TArray<GrMatrix> a(8);
    return a;
}

// The pose as the graphics model holds it: the submodel's palette (one world
// matrix per vertex group, blended by the combiner) and every world transform.
bool ModelPose(HandleObject* object, uint32_t submodel, GrClothPose* pose) {
    // The cast gives null for a null object as well as for one of another class, so both end as a
    // missing pose.
    auto* model = dynamic_cast<CIGrModel*>(object);
    if (!model || submodel >= model->m_submodel.Count())
        return false;
    uint32_t count   = 0;
    pose->palette    = IGrModelGetSubmodelTransforms(model, submodel, &count);
    pose->paletteCount = count;
    pose->tag        = IGrModelGetTag(model);
    // The pose points into this shared array, so the next call overwrites it; a pose has to be
    // used up before another is fetched.
    TArray<GrMatrix>& world = PoseTransforms();
    const uint32_t    n     = model->m_combiner.m_worldToCombined.Count();
    world.SetCount(n);
    for (uint32_t i = 0; i < n; ++i)
        world[i] = *IGrModelGetWorldTransform(model, i);
    pose->transforms     = world.Ptr();
    pose->transformCount = n;
    return true;
}

// Starts as ModelPose, and GrClothSetPoseProc puts ModelPose back for null, so there is a hook at
// all times.
GrClothPoseProc s_pose = ModelPose;

// Shared by every cloth's output; they only grow.
TArray<Vec3>& Skinned() {
    static TArray<Vec3> a(21);
    return a;
}
TArray<Vec3>& OutPositions() {
    static TArray<Vec3> a(21);
    return a;
}
TArray<Vec3>& OutNormals() {
    static TArray<Vec3> a(21);
    return a;
}

// The working arrays are built at start-up and emptied at exit.
void ClothStartup() {
    // Calling each accessor once constructs the static array inside it.
    PoseTransforms();
    Skinned();
    OutPositions();
    OutNormals();
}

void ClothShutdown() {
    PoseTransforms().Clear();
    Skinned().Clear();
    OutPositions().Clear();
    OutNormals().Clear();
}

const GrStartupStep s_clothStep{GR_STARTUP_CLOTH, ClothStartup, ClothShutdown};

Vec3 Apply(const GrMatrix& m, const Vec3& p) {
    // Passes the point as three consecutive floats, so Vec3 must stay x, y, z without padding; the
    // 12-byte copies in this file rely on the same.
    return GrMatrixTransformPoint(m, &p.x);
}
Vec3 Rotate(const GrMatrix& m, const Vec3& d) {
    return GrMatrixTransformDirection(m, &d.x);
}
Vec3 Translation(const GrMatrix& m) {
    // Matrices keep their translation in the fourth column.
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
float Recip(float v) {
    MathFastRecip(&v);
    return v;
}

bool Ok(float v) {
    return std::fabs(v) <= kLimit;  // false for NaN
}
bool Ok(const Vec3& v) {
    return Ok(v.x) && Ok(v.y) && Ok(v.z);
}

void Refuse(const char* what, uint32_t value) {
    // Returns nothing, so setters can write "return Refuse(...)" and GrClothCreate adds ",
    // nullptr" to yield a null handle.
    LogMsg(LOG_ERROR, "Cloth refused: %s (%u)", what, value);
}

// ---- Writers -------------------------------------------------------------------------------

using WriterRegistry = GrKernelRegistry<ClothVertexWriterNode, ClothVertexWriterKey>;

WriterRegistry& Writers() {
    // A local static, because the global writers below register from their constructors: the first
    // one to do so builds the registry. It is therefore complete before any writer is, and is
    // destroyed after them, when their destructors have removed themselves.
    static WriterRegistry registry{offsetof(ClothVertexWriterNode, link)};
    return registry;
}

template <uint32_t N, uint32_t BACK>
class Writer final : public ClothVertexWriter {
public:
    Writer() : ClothVertexWriter(N, BACK) {}
    void Write(void* dst, const Vec3* positions, const Vec3* normals, const float* texCoords,
               uint32_t count) const override {
        // Each vertex is 6 + 2N floats: position, normal, then N coordinate pairs, so 8 floats for
        // N = 1. The back side differs in its negated normals alone; its winding is reversed in
        // the index list.
        auto* d = static_cast<float*>(dst);
        for (uint32_t i = 0; i < count; ++i) {
            d[0] = positions[i].x;
            d[1] = positions[i].y;
            d[2] = positions[i].z;
            d[3] = BACK ? -normals[i].x : normals[i].x;
            d[4] = BACK ? -normals[i].y : normals[i].y;
            d[5] = BACK ? -normals[i].z : normals[i].z;
            for (uint32_t k = 0; k < 2 * N; ++k)
                d[6 + k] = texCoords[2 * N * i + k];
            d += 6 + 2 * N;
        }
    }
};

// Constructing these registers them. They cover 1 to 4 coordinate sets for both sides, the same
// range GrClothCreate accepts, so OutputVertices finds a writer for every cloth.
Writer<1, 0> s_front1;
Writer<2, 0> s_front2;
Writer<3, 0> s_front3;
Writer<4, 0> s_front4;
Writer<1, 1> s_back1;
Writer<2, 1> s_back2;
Writer<3, 1> s_back3;
Writer<4, 1> s_back4;

// ---- Simulation ----------------------------------------------------------------------------

void SetupLevel(CIGrCloth* c, uint32_t level, uint32_t count, uint32_t stride, const void* vertices,
                uint32_t indexCount, const uint16_t* indices) {
    ClothParticleSet& s = c->m_cps[level];
    s.count             = count;
    c->m_levelVertices[level] = count;
    s.current.SetCount(0);
    s.current.SetCount(count);
    s.previous.SetCount(count);
    TArray<uint16_t>& ib = c->m_ib[level];
    ib.SetCount(indexCount);
    if (indexCount)
        std::memcpy(ib.Ptr(), indices, indexCount * sizeof(uint16_t));
    // The back side has its own vertices, numbered from count on, and reversed triangles: with 4
    // vertices, (0, 1, 2) gains the partner (6, 5, 4). The front triangles stay together in the
    // first half of the list, which ComputeNormals depends on.
    if (c->m_doubleSided)
        for (uint32_t t = 0; t + 2 < indexCount; t += 3) {
            uint16_t a = indices[t], b = indices[t + 1], d = indices[t + 2];
            ib.Add(uint16_t(count + d));
            ib.Add(uint16_t(count + b));
            ib.Add(uint16_t(count + a));
        }
    const auto* v = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&s.current[i], v + size_t(i) * stride, 12);
    // The locked vertices are the first m_numLockedVerts ones. Their rest points are kept apart
    // because current soon holds world positions.
    s.lockedRest.SetCount(c->m_numLockedVerts);
    for (uint32_t j = 0; j < c->m_numLockedVerts; ++j)
        s.lockedRest[j] = s.current[j];
    s.lockedWorld.SetCount(c->m_numLockedVerts);
    // Equal current and previous positions mean that the cloth starts without velocity.
    for (uint32_t i = 0; i < count; ++i)
        s.previous[i] = s.current[i];
}

void ScaleRestLengths(CIGrCloth* c, float factor) {
    // Both levels are scaled, so a switch of level finds lengths that fit. The factors multiply
    // up: a model going from scale 2 to 3 must pass 1.5 here, not 3.
    for (ClothParticleSet& s : c->m_cps)
        for (ClothConstraint& k : s.constraints)
            k.rest *= factor;
}

void Relax(ClothParticleSet& s) {
    Vec3* p = s.current.Ptr();
    for (const ClothConstraint& k : s.constraints) {
        Vec3  d = GrVecSub(p[k.i1], p[k.i0]);
        float L = k.rest;
        // T / (2L) is one Newton step for the square root of d·d starting from L, good while the
        // length is near rest. For L = 1 and a distance of 1.1, T is 2.21, the estimate 1.105 and
        // m about 0.0475, so each end moves about 0.052 and the new distance is about 0.995.
        float T = L * L + GrVecDot(d, d);
        float K = 2.0f * L * Recip(T);
        // K stands for 1 over the estimated length. The clamp weakens the correction where that
        // length is below 1.
        if (K > 1.0f)
            K = 1.0f;
        float m = 0.5f * K * (T * Recip(2.0f * L) - L);
        // Both ends move by half, locked ones too, and later constraints see the moved points. The
        // result thus depends on the constraint order, and Step has to put the locked particles
        // back.
        p[k.i0] = GrVecAdd(p[k.i0], GrVecScale(d, m));
        p[k.i1] = GrVecSub(p[k.i1], GrVecScale(d, m));
    }
}

// Pushes particles first.. out of a collider; centre, axis and radius in world space.
void Collide(ClothParticleSet& s, uint32_t first, uint32_t type, const Vec3& centre, const Vec3& axis,
             float r) {
    Vec3* p = s.current.Ptr();
    for (uint32_t i = first; i < s.count; ++i) {
        switch (type) {
            case GR_CLOTH_COLLIDER_CYLINDER: {
                Vec3  w = GrVecSub(p[i], centre);
                float t = GrVecDot(w, axis);
                // The cylinder begins at the plane through its centre and has no end along the
                // axis. The break leaves the switch, not the loop, so the next particle is still
                // tested.
                if (t < 0.0f)
                    break;
                Vec3  u = GrVecSub(w, GrVecScale(axis, t));
                float D = GrVecDot(u, u);
                if (D < r * r)
                    p[i] = GrVecAdd(GrVecAdd(centre, GrVecScale(axis, t)), GrVecScale(u, r / ((r * r + D) / (2.0f * r) + 1e-8f)));
                break;
            }
            case GR_CLOTH_COLLIDER_PLANE: {
                // The plane passes through centre with axis as its normal, and r plays no part.
                // The distance e - l is right only for a unit axis, which Step provides.
                float e = GrVecDot(axis, centre), l = GrVecDot(axis, p[i]);
                if (l < e)
                    p[i] = GrVecAdd(p[i], GrVecScale(axis, e - l));
                break;
            }
            case GR_CLOTH_COLLIDER_SPHERE: {
                Vec3  u = GrVecSub(p[i], centre);
                float D = GrVecDot(u, u);
                if (D < r * r)
                    p[i] = GrVecAdd(centre, GrVecScale(u, r / ((r * r + D) / (2.0f * r) + 1e-8f)));
                break;
            }
            default: NO_VALID_CASE(curr->type);
        }
    }
}

float InvSqrtOneStep(float s) {
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    // Halves and negates the exponent through the float's bits for a first guess at 1 / sqrt(s),
    // refined by one step below. It is exact for 1 and 4 (1 and 0.5) and gives about 0.706 for 2.
    // For 0 the result is large but finite, so a zero normal stays zero.
    uint32_t yb = (0u - bits - 0x41800000u) >> 1;
    float    y;
    std::memcpy(&y, &yb, 4);
    return y * (1.47f - 0.47f * s * y * y);
}

void ComputeNormals(CIGrCloth* c) {
    ASSERTMSG(c->m_normals.Count() == c->m_normalsPrev.Count(), "a.Count() == b.Count()");
    // The normals of the last step become the previous ones, which OutputVertices blends from; the
    // other array is cleared and filled again.
    std::swap(c->m_normals, c->m_normalsPrev);
    for (Vec3& n : c->m_normals)
        n = {0, 0, 0};
    const TArray<uint16_t>& ib = c->m_ib[c->m_lodLevel];
    // Only the front half of a double-sided list is used, as the back half's indices lie beyond
    // the particles and the normals.
    uint32_t triangles = (c->m_doubleSided ? ib.Count() / 2 : ib.Count()) / 3;
    const Vec3* p      = c->m_cps[c->m_lodLevel].current.Ptr();
    Vec3*       n      = c->m_normals.Ptr();
    for (uint32_t t = 0; t < triangles; ++t) {
        uint16_t i0 = ib[3 * t], i1 = ib[3 * t + 1], i2 = ib[3 * t + 2];
        // The cross product is not normalised, so larger triangles weigh more in the vertex
        // normal.
        Vec3     f  = GrVecCross(GrVecSub(p[i1], p[i0]), GrVecSub(p[i2], p[i0]));
        n[i0]       = GrVecAdd(n[i0], f);
        n[i1]       = GrVecAdd(n[i1], f);
        n[i2]       = GrVecAdd(n[i2], f);
    }
    if (c->m_flags & GR_CLOTH_NORMALIZE)
        for (Vec3& v : c->m_normals)
            v = GrVecScale(v, InvSqrtOneStep(GrVecDot(v, v)));
}

const GrMatrix& PaletteAt(const GrClothPose& pose, uint32_t index) {
    // A group past the palette takes its first matrix.
    return pose.palette[index < pose.paletteCount ? index : 0];
}

void Step(CIGrCloth* c, uint32_t iterations, const GrClothPose& pose, Vec3 a, float inertia) {
    // The drag below is divided by the inertia; a zero is replaced so that the division stays
    // defined.
    if (inertia == 0.0f)
        inertia = 1e-8f;
    c->m_modelTag       = pose.tag;
    // The matrix of the first vertex's group stands for the whole model. This is why GrClothCreate
    // refuses a cloth without vertex groups.
    const GrMatrix& R   = PaletteAt(pose, c->m_vertGroups[0]);
    ClothParticleSet& s = c->m_cps[c->m_lodLevel];
    bool reset          = false;

    // Until now the particles are in model space. The first step carries them into the world and
    // fits the rest lengths to the model's scale.
    if (c->m_firstUpdate) {
        c->m_current = c->m_previous = R;
        float scale                  = GrMatrixGetScale(R);
        if (scale > kMinScale) {
            if (scale != 1.0f)
                ScaleRestLengths(c, scale);
            c->m_scale = scale;
        } else {
            c->m_scale = 1.0f;  // the lengths stay as made
        }
        for (uint32_t i = 0; i < s.count; ++i)
            s.current[i] = s.previous[i] = Apply(R, s.previous[i]);
        c->m_firstUpdate = 0;
        reset            = true;
    }

    Vec3 d = GrVecSub(Translation(R), Translation(c->m_current));
    // After a jump this large the particles are shifted along with the model. Both arrays take the
    // same value, so the jump does not turn into velocity.
    if (GrVecDot(d, d) > GR_CLOTH_TELEPORT_SQ) {
        for (uint32_t i = 0; i < s.count; ++i)
            s.current[i] = s.previous[i] = GrVecAdd(s.previous[i], d);
        reset = true;
    }
    if (reset) {
        // Equal matrices leave no model movement to cause drag and nothing for the drawing to
        // sweep across.
        c->m_current = c->m_previous = R;
    } else {
        c->m_previous = c->m_current;
        c->m_current  = R;
    }

    float scale = GrMatrixGetScale(R);
    // Only the ratio to the scale already applied is multiplied in. Both scales must be above the
    // minimum because one is the divisor and the other becomes the next divisor.
    if (scale > kMinScale && c->m_scale > kMinScale && std::fabs(scale - c->m_scale) > 1e-8f) {
        ScaleRestLengths(c, scale / c->m_scale);
        c->m_scale = scale;
    }

    Vec3  v = GrVecSub(Translation(c->m_current), Translation(c->m_previous));
    float L = GrFastLength(GrVecDot(v, v));
    if (L > 1e-8f && !reset) {
        // The model's velocity over the last step, reversed, acts on the particles as an
        // acceleration. A smaller inertia makes it stronger, so the cloth trails further behind.
        Vec3 drag = GrVecScale(GrVecScale(v, 1.0f / L), -(L / GR_CLOTH_STEP));
        a         = {a.x + drag.x / inertia, a.y + drag.y / inertia, a.z + drag.z / inertia};
    }

    ASSERTMSG(c->m_vertGroups.Count() >= c->m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    for (uint32_t i = 0; i < s.count; ++i) {
        const Vec3& cur  = s.current[i];
        const Vec3& prev = s.previous[i];
        // Verlet integration: the velocity is the difference between the two positions. With
        // previous 0.9, current 1.0 and no acceleration the new position is 1.1. It overwrites the
        // older array, and the swap below makes that one current.
        s.previous[i]    = {(cur.x + cur.x - prev.x) + a.x * kDt2, (cur.y + cur.y - prev.y) + a.y * kDt2,
                            (cur.z + cur.z - prev.z) + a.z * kDt2};
    }
    std::swap(s.current, s.previous);

    for (uint32_t j = 0; j < c->m_numLockedVerts; ++j)
        s.lockedWorld[j] = Apply(PaletteAt(pose, c->m_vertGroups[j]), s.lockedRest[j]);

    for (uint32_t k = 0; k < iterations; ++k) {
        Relax(s);
        for (const ClothCollider& col : c->m_colliders) {
            if (col.transform >= pose.transformCount)
                continue;  // the model has no such transform
            // Colliders are given in the space of a model transform, so centre, axis and radius
            // are brought into the world with the current pose.
            const GrMatrix& M      = pose.transforms[col.transform];
            Vec3            centre = Apply(M, col.point);
            Vec3            axis   = Rotate(M, col.vector);
            float           sq     = GrVecDot(axis, axis);
            if (!(sq >= std::numeric_limits<float>::min()) || !std::isfinite(sq))
                continue;  // a degenerate bone transform
            MathFastRecipSqrt(&sq);
            axis = GrVecScale(axis, sq);
            Collide(s, c->m_numLockedVerts, col.type, centre, axis, GrMatrixGetScale(M) * col.radius);
        }
        // Put back in every iteration, since Relax has moved these particles too and the next pass
        // must pull the free ones towards the true anchor points.
        for (uint32_t j = 0; j < c->m_numLockedVerts; ++j)
            s.current[j] = s.lockedWorld[j];
    }
    // A cloth driven apart (a model's inertia near 0 makes the drag enormous)
    // starts again from rest at the model rather than reach infinity.
    const Vec3 origin = Translation(R);
    for (uint32_t i = 0; i < s.count && !reset; ++i) {
        Vec3 o = GrVecSub(s.current[i], origin);
        // The negated test also catches NaN. Setting reset ends the loop, so the cloth is placed
        // again once, and steps that already reset are not tested.
        if (!(std::fabs(o.x) <= kBlownApart && std::fabs(o.y) <= kBlownApart && std::fabs(o.z) <= kBlownApart)) {
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Cloth: blown apart, placed again at its model");
            for (uint32_t k = 0; k < s.count; ++k)
                s.current[k] = Apply(R, c->m_restPositions[k]);
            reset = true;
        }
    }
    // Clears the velocity left over from the integration, so that a cloth just placed or shifted
    // starts at rest.
    if (reset)
        for (uint32_t i = 0; i < s.count; ++i)
            s.previous[i] = s.current[i];

    // The world box's eight corners in model space: the two corners alone give a
    // crossed box for a rotated model.
    Vec3 lo = {kInf, kInf, kInf}, hi = {-kInf, -kInf, -kInf};
    for (uint32_t i = 0; i < s.count; ++i) {
        const Vec3& p = s.current[i];
        lo            = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi            = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    if (s.count) {
        GrMatrix inverse = c->m_current;  // the general inverse: the model may be scaled unevenly
        GrMatrixInvert(&inverse);
        Vec3 mlo = {kInf, kInf, kInf}, mhi = {-kInf, -kInf, -kInf};
        for (int k = 0; k < 8; ++k) {
            // The bits of k choose low or high per axis: k = 5 takes hi.x, lo.y and hi.z.
            Vec3 corner = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
            Vec3 m      = Apply(inverse, corner);
            mlo         = {std::fmin(mlo.x, m.x), std::fmin(mlo.y, m.y), std::fmin(mlo.z, m.z)};
            mhi         = {std::fmax(mhi.x, m.x), std::fmax(mhi.y, m.y), std::fmax(mhi.z, m.z)};
        }
        CIGrDynasetSetBoundFromBox(c, mlo, mhi);
    } else {
        CIGrDynasetClearBound(c);
    }
    // Comes last because it reads the final positions of this step.
    ComputeNormals(c);
}

bool IndicesBelow(uint32_t count, const uint16_t* indices, uint32_t limit) {
    // An empty list passes without the pointer being read.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= limit)
            return false;
    return true;
}

}  // namespace

// ---- Writers -------------------------------------------------------------------------------

ClothVertexWriter::ClothVertexWriter(uint32_t n, uint32_t back) : ClothVertexWriterNode{n, back, {}} {
    ListNodeInit2(&link);
    Writers().Add(this, ClothVertexWriterKey{n, back});
}

ClothVertexWriter::~ClothVertexWriter() {
    Writers().Remove(this);
}

const ClothVertexWriter* GrClothFindWriter(uint32_t texCoordCount, uint32_t backSide) {
    return static_cast<const ClothVertexWriter*>(
        Writers().Find(ClothVertexWriterKey{texCoordCount, backSide}));
}

const ClothVertexWriter* GrClothFirstWriter() {
    return static_cast<const ClothVertexWriter*>(Writers().First());
}

const ClothVertexWriter* GrClothNextWriter(const ClothVertexWriter* writer) {
    return static_cast<const ClothVertexWriter*>(Writers().Next(writer));
}

// ---- Object --------------------------------------------------------------------------------

uint32_t CIGrCloth::GetIndexCount() {
    // The list already contains the back side's triangles, whereas GetVertexCount has to double
    // its count.
    return s_enabled ? m_ib[m_lodLevel].Count() : 0;
}

uint32_t CIGrCloth::GetVertexCount() {
    if (!s_enabled)
        return 0;
    return m_levelVertices[m_lodLevel] * (m_doubleSided ? 2 : 1);
}

void CIGrCloth::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                               uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject*,
                               uint32_t* converted, uint32_t) {
    const uint32_t N = m_levelVertices[m_lodLevel], L = m_numLockedVerts;
    // The caller sized its buffers from the counts: with drawing off they are 0.
    *converted = 1;
    if (!s_enabled || vertexCount < N * (m_doubleSided ? 2 : 1))
        return;
    ASSERTMSG(fvf == m_fvf, "vertexFvf == m_fvf");
    ASSERTMSG(indexCount == m_ib[m_lodLevel].Count(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERTMSG(N <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERTMSG(N == m_normals.Count() && N == m_normalsPrev.Count(),
              "verts == m_normals.Count() && verts == m_normalsPrev.Count()");

    // The drawing lags one step behind and interpolates towards the last one.
    float    t = 1.0f - m_timer / GR_CLOTH_STEP;
    GrMatrix P;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            P.m[r][k] = m_previous.m[r][k] + t * (m_current.m[r][k] - m_previous.m[r][k]);
    P.flags = m_previous.flags | m_current.flags;
    GrMatrixInvert(&P);
    GrMatrix X;
    // X takes a world position out of the model's blended matrix P and into transforms[0], the
    // pose being drawn. The cloth thus follows the model's present place although its particles
    // lag behind.
    GrMatrixMultiply(&X, transforms[0], P);

    TArray<Vec3>& skinned = Skinned();
    TArray<Vec3>& out     = OutPositions();
    TArray<Vec3>& normals = OutNormals();
    // The three arrays grow together, so one test is enough. They may be longer than N from a
    // larger cloth, which is why the loops run to N.
    if (skinned.Count() < N) {
        skinned.SetCount(N);
        out.SetCount(N);
        normals.SetCount(N);
    }
    ASSERTMSG(m_vertGroups.Count() >= L, "m_vertGroups.Count() >= m_numLockedVerts");
    const ClothParticleSet& s = m_cps[m_lodLevel];
    // Locked vertices are skinned straight from their rest positions with the matrices being
    // drawn, so they don't lag behind the model.
    for (uint32_t i = 0; i < L && i < N; ++i)
        out[i] = Apply(transforms[m_vertGroups[i]], m_restPositions[i]);
    for (uint32_t i = L; i < N; ++i) {
        const Vec3& c = s.current[i];
        const Vec3& q = s.previous[i];
        Vec3        g = GrVecAdd(q, GrVecScale(GrVecSub(c, q), t));
        Vec3        v = Apply(X, g);
        if (m_flags & GR_CLOTH_SOFT_LOCK) {
            ASSERTMSG(m_vertGroups.Count() >= N, "m_vertGroups.Count() >= verts");
            Vec3 sk    = Apply(transforms[m_vertGroups[i]], m_restPositions[i]);
            skinned[i] = sk;
            // Weights not set yet hold nothing to the skin.
            if (m_softLock.Count() == m_cps[0].count - L)
                v = GrVecAdd(v, GrVecScale(GrVecSub(sk, v), m_softLock[i - L]));
        }
        out[i] = v;
    }
    for (uint32_t i = 0; i < N; ++i) {
        Vec3 n     = m_lodLevel == 0 ? GrVecAdd(m_normalsPrev[i], GrVecScale(GrVecSub(m_normals[i], m_normalsPrev[i]), t))
                                     : m_normals[i];
        normals[i] = Rotate(X, n);
    }
    Vec3 lastPoint = {0, 0, 0}, lastNormal = {0, 0, 1};
    for (uint32_t i = 0; i < N; ++i) {
        out[i]     = GrEffectKeepFinite(out[i], &lastPoint);
        normals[i] = GrEffectKeepFinite(normals[i], &lastNormal);
    }

    const ClothVertexWriter* front = GrClothFindWriter(m_texCoordCount, 0);
    ASSERTMSG(front, "output");
    front->Write(vertices, out.Ptr(), normals.Ptr(), m_texCoords.Ptr(), N);
    if (m_doubleSided) {
        const ClothVertexWriter* back = GrClothFindWriter(m_texCoordCount, 1);
        ASSERTMSG(back, "output");
        // The back vertices follow the N front ones, matching the indices that SetupLevel offset
        // by the vertex count.
        back->Write(static_cast<uint8_t*>(vertices) + size_t(m_vertexSize) * N, out.Ptr(), normals.Ptr(),
                    m_texCoords.Ptr(), N);
    }
    if (indexCount)
        std::memcpy(indices, m_ib[m_lodLevel].Ptr(), size_t(indexCount) * 2);
}

CIGrCloth* GrClothFromHandle(HGrCloth cloth) {
    // A null handle gives null, which the setters below treat as nothing to do.
    if (!cloth)
        return nullptr;
    CIGrIdObject* obj = GrIdDerefHandle(HandleRecOf(cloth), GR_GEOMETRY_KEY, DDI_ID_DYNASET);
    auto*         c   = dynamic_cast<CIGrCloth*>(obj);
    ASSERTMSG(c, "a cloth handle");
    return c;
}

GrClothPoseProc GrClothSetPoseProc(GrClothPoseProc proc) {
    // The old hook is returned so that a caller can put it back later.
    GrClothPoseProc previous = s_pose;
    s_pose                   = proc ? proc : ModelPose;
    return previous;
}

HGrCloth GrClothCreate(uint32_t n, uint32_t V, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertexGroups,
                       uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags) {
    // All checks come before the object is made, so a refusal leaves nothing to free. This one
    // comes first because n sizes the copy into f below, which holds the 11 floats of a vertex
    // with 4 sets.
    if (n < 1 || n > 4)
        return Refuse("texture-coordinate sets", n), nullptr;
    // A double-sided cloth is drawn with twice its vertices, so it may have half as many.
    uint32_t most = (flags & GR_CLOTH_DOUBLE_SIDED) ? GR_CLOTH_MAX_VERTICES / 2 : GR_CLOTH_MAX_VERTICES;
    if (!V || V > most)
        return Refuse("vertex count", V), nullptr;
    if (lockedCount > V)
        return Refuse("locked vertices beyond the vertices", lockedCount), nullptr;
    if (indexCount % 3 || !IndicesBelow(indexCount, indices, V))
        return Refuse("triangle indices beyond the vertices", indexCount), nullptr;
    // Soft locking skins every vertex and needs a group for each; otherwise only the locked ones
    // have a group. With 100 vertices and 10 locked, vertexGroups is read for 10 entries, or 100
    // with the flag.
    uint32_t groups = (flags & GR_CLOTH_SOFT_LOCK) ? V : lockedCount;
    if (!groups)
        return Refuse("no vertex group", 0), nullptr;
    const uint32_t stride = 12 + 8 * n;
    const auto*    bytes  = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < V; ++i) {
        float f[3 + 8];
        std::memcpy(f, bytes + size_t(i) * stride, stride);
        for (uint32_t k = 0; k < 3 + 2 * n; ++k)
            if (!Ok(f[k]))
                return Refuse("a vertex out of bounds", i), nullptr;
    }

    // The combiner blends at most four transforms per group and reads each
    // group's transforms from the index list.
    const uint32_t palette = groupCount ? groupCount : 1;
    if (palette > GR_CLOTH_MAX_VERTICES)
        return Refuse("vertex groups", groupCount), nullptr;
    uint64_t needed = 0;
    for (uint32_t g = 0; g < palette; ++g) {
        // Without counts each group takes one transform. Groups with counts 2, 1 and 3 need 6
        // entries in the index list.
        const uint32_t t = groupTransformCounts && groupCount ? groupTransformCounts[g] : 1;
        if (t < 1 || t > 4)
            return Refuse("a vertex group's transform count", t), nullptr;
        needed += t;
    }
    if (needed > (transformIndices ? transformIndexCount : std::max(palette, transformIndexCount)))
        return Refuse("vertex groups beyond the transform indices", uint32_t(needed)), nullptr;
    // The palette has one matrix per vertex group.
    for (uint32_t i = 0; vertexGroups && i < groups; ++i)
        if (vertexGroups[i] >= palette)
            return Refuse("a vertex group beyond the groups", vertexGroups[i]), nullptr;

    auto* c = new CIGrCloth(groupCount, groupTransformCounts, transformIndexCount, transformIndices);
    c->m_numLockedVerts = lockedCount;
    c->m_flags          = flags;
    c->m_doubleSided    = flags & GR_CLOTH_DOUBLE_SIDED;
    c->m_texCoordCount  = n;
    c->m_fvf            = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(n);
    c->m_vertexSize     = GrFvfGetVertexSize(c->m_fvf);
    c->m_restPositions.SetCount(V);
    for (uint32_t i = 0; i < V; ++i)
        std::memcpy(&c->m_restPositions[i], bytes + size_t(i) * stride, 12);
    c->m_vertGroups.SetCount(groups);
    for (uint32_t i = 0; i < groups; ++i)
        c->m_vertGroups[i] = vertexGroups ? vertexGroups[i] : 0;
    c->m_texCoords.SetCount(V * 2 * n);
    for (uint32_t i = 0; i < V; ++i)
        std::memcpy(&c->m_texCoords[2 * n * i], bytes + size_t(i) * stride + 12, 8 * n);
    c->m_normals.SetCount(V);
    c->m_normalsPrev.SetCount(V);
    for (uint32_t i = 0; i < V; ++i)
        c->m_normals[i] = c->m_normalsPrev[i] = {0, 0, 0};
    // Must come after the locked count and the double-sided flag are set, since SetupLevel reads
    // both.
    SetupLevel(c, 0, V, stride, vertices, indexCount, indices);
    GrMatrixIdentity(&c->m_current);
    GrMatrixIdentity(&c->m_previous);
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrCloth>(HandleCreate(c, "HGrCloth", GR_GEOMETRY_KEY, nullptr, nullptr));
}

void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c)
        return;
    if (level > 1)
        return Refuse("constraints of a level", level);
    ClothParticleSet& s = c->m_cps[level];
    // Level 1 gets its particles from GrClothSetLodData, so that call has to come before its
    // constraints. The lengths belong to a model of scale 1; the first step multiplies the model's
    // scale in, so set them before it.
    if (!IndicesBelow(2 * count, pairs, s.count))
        return Refuse("constraint pairs beyond the particles", s.count);
    // Relax divides by the rest length, so 0 is refused, and the negated comparison refuses NaN
    // too. Everything is checked before the old constraints are replaced.
    for (uint32_t k = 0; k < count; ++k)
        if (!(restLengths[k] >= 1e-6f) || !Ok(restLengths[k]))
            return Refuse("a rest length not above 0", k);
    s.constraints.SetCount(count);
    for (uint32_t k = 0; k < count; ++k)
        s.constraints[k] = {pairs[2 * k], pairs[2 * k + 1], restLengths[k]};
    // Sorted by first index, then second; equal pairs keep their order.
    ClothConstraint* b = s.constraints.Ptr();
    for (uint32_t i = 1; i < count; ++i) {
        // An insertion sort: larger pairs move up one place until x fits. The order matters beyond
        // tidiness, because Relax applies the constraints one after another.
        ClothConstraint x = b[i];
        uint32_t        j = i;
        while (j && (b[j - 1].i0 > x.i0 || (b[j - 1].i0 == x.i0 && b[j - 1].i1 > x.i1))) {
            b[j] = b[j - 1];
            --j;
        }
        b[j] = x;
    }
}

void GrClothSetLodData(HGrCloth cloth, uint32_t N, uint32_t indexCount, const uint16_t* indices,
                       const float* weights, const uint16_t* weightIndices) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c)
        return;
    const uint32_t V = c->m_cps[0].count;
    if (c->m_numLodLevels != 1)
        return Refuse("a second level of detail again", N);
    // Level 1 consists of the first N vertices of level 0, so it must at least hold all the locked
    // ones.
    if (N < c->m_numLockedVerts || N > V)
        return Refuse("a level-1 vertex count", N);
    if (indexCount % 3 || !IndicesBelow(indexCount, indices, N) ||
        !IndicesBelow(3 * (V - N), weightIndices, N))
        return Refuse("level-1 indices beyond its vertices", N);
    for (uint32_t k = 0; k < 3 * (V - N); ++k)
        if (!Ok(weights[k]))
            return Refuse("a level-1 weight out of bounds", k);
    // Level 0's current positions are the rest positions only until the first step, and they
    // become level 1's locked rest points, so this call belongs before the first update.
    SetupLevel(c, 1, N, 12, c->m_cps[0].current.Ptr(), indexCount, indices);
    c->m_rebuild.SetCount(V - N);
    // Entry k describes vertex N + k, which level 1 lacks, as a weighted sum of three vertices it
    // has.
    for (uint32_t k = 0; k < V - N; ++k)
        c->m_rebuild[k] = {weights[3 * k],       weights[3 * k + 1],       weights[3 * k + 2],
                           weightIndices[3 * k], weightIndices[3 * k + 1], weightIndices[3 * k + 2]};
    c->m_numLodLevels = 2;
}

void GrClothSetLod(HGrCloth cloth, uint32_t level) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c)
        return;
    // A level beyond the last one becomes the last, so a cloth with one level stays at 0.
    uint32_t next = level < c->m_numLodLevels - 1 ? level : c->m_numLodLevels - 1;
    if (next == c->m_lodLevel)
        return;
    ClothParticleSet& from = c->m_cps[c->m_lodLevel];
    ClothParticleSet& to   = c->m_cps[next];
    // With the timer at 0 the drawing shows the current positions, and the next update that passes
    // time steps at once.
    c->m_timer             = 0.0f;
    // Normals of vertices new to the level are zero until the next step.
    for (TArray<Vec3>* normals : {&c->m_normals, &c->m_normalsPrev}) {
        uint32_t had = normals->Count();
        normals->SetCount(to.count);
        for (uint32_t i = had; i < to.count; ++i)
            (*normals)[i] = {0, 0, 0};
    }
    uint32_t common = from.count < to.count ? from.count : to.count;
    for (uint32_t i = 0; i < common; ++i) {
        to.current[i]  = from.current[i];
        to.previous[i] = from.previous[i];
    }
    if (next == 0) {
        ASSERTMSG(c->m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        for (uint32_t k = 0; k < c->m_rebuild.Count(); ++k) {
            const ClothRebuild& r = c->m_rebuild[k];
            Vec3 p = GrVecAdd(GrVecAdd(GrVecScale(from.current[r.i0], r.w0), GrVecScale(from.current[r.i1], r.w1)),
                         GrVecScale(from.current[r.i2], r.w2));
            // Both arrays get the same point, so the rebuilt vertices start without velocity of
            // their own.
            to.current[from.count + k] = to.previous[from.count + k] = p;
        }
    }
    c->m_lodLevel = next;
}

void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex, const Vec3* point,
                        const Vec3* vector, float radius) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c)
        return;
    if (type > GR_CLOTH_COLLIDER_SPHERE)
        return Refuse("a collider type", type);
    if (!Ok(*point) || !Ok(*vector) || !Ok(radius) || radius < 0.0f)
        return Refuse("a collider out of bounds", transformIndex);
    // Spheres need a vector as well, since Step normalises it for every type and skips the
    // collider if it can't.
    if (GrVecDot(*vector, *vector) < 1e-12f)
        return Refuse("a collider vector of length 0", transformIndex);
    c->m_colliders.Add({type, transformIndex, *point, *vector, radius});
}

void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c)
        return;
    // Without the flag at creation there is no vertex group per free vertex.
    if (!(c->m_flags & GR_CLOTH_SOFT_LOCK))
        return Refuse("soft-lock weights on a cloth made without them", count);
    if (count != c->m_cps[0].count - c->m_numLockedVerts)
        return Refuse("a soft-lock weight count", count);
    for (uint32_t k = 0; k < count; ++k)
        if (!Ok(weights[k]))
            return Refuse("a soft-lock weight out of bounds", k);
    c->m_softLock.SetCount(count);
    for (uint32_t k = 0; k < count; ++k)
        c->m_softLock[k] = weights[k];
}

void GrClothUpdatePose(HGrCloth cloth, float elapsed, uint32_t iterations, const GrClothPose& pose,
                       const Vec3* acceleration, float inertia) {
    CIGrCloth* c = GrClothFromHandle(cloth);
    if (!c || !s_enabled)
        return;
    // The negated test refuses NaN as well as negative time. A palette without matrices is refused
    // because PaletteAt falls back on its first one.
    if (!(elapsed >= 0.0f) || !Ok(elapsed) || !Ok(*acceleration) || !Ok(inertia) || !pose.paletteCount) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Cloth: update refused, elapsed %g", double(elapsed));
        return;
    }
    if (elapsed < 1e-8f && !c->m_firstUpdate)
        return;
    c->m_timer -= elapsed;
    if (c->m_timer > 0.0f)
        return;
    c->m_timer += GR_CLOTH_STEP;
    // With a step of S and 0.2 S left, an elapsed 0.5 S leaves 0.7 S after one step. An elapsed
    // 1.5 S would leave -0.3 S, which becomes 0, so the next update steps again.
    if (c->m_timer < 0.0f)
        c->m_timer = 0.0f;  // at most one step: the rest is dropped
    Step(c, iterations, pose, *acceleration, inertia);
}

void GrClothUpdate(HGrCloth cloth, float elapsed, uint32_t iterations, const void* model, uint32_t submodel,
                   const Vec3* acceleration, float inertia) {
    if (!cloth || !model)
        return;
    HandleObject* object = GrIdDerefHandle(static_cast<const HandleRec*>(model), kModelKey, DDI_ID_MODEL);
    GrClothPose   pose;
    if (!s_pose || !s_pose(object, submodel, &pose)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Cloth: no pose for submodel %u", submodel);
        return;
    }
    // The pose is used before this call returns, as the shared transform array behind it may be
    // refilled by the next update.
    GrClothUpdatePose(cloth, elapsed, iterations, pose, acceleration, inertia);
}

void GrClothEnable(uint32_t on) {
    s_enabled = on;
}
