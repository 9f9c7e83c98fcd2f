/*
 * Keeps one matrix stack per transform, plus one that carries the projection's inverse, and builds
 * the view frustum from them on demand. Multiplying operations put the new matrix on the right of
 * the current one and write to a slot that no push has saved; on the projection they update the
 * inverse as well. They also drop the cached frustum when view or projection changes, and
 * GrTransGetFrustum rebuilds it at the next request. Dropped frustums without another holder wait
 * in a spare list for reuse. The stacks, the cached frustum and the spares live in one static
 * object.
 */
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTransDdi.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrStartup.h"

namespace {

constexpr uint32_t kInverse = GR_TRANSFORMS;  // the sixth stack: the inverse of stack 0

// In each stack, push[] records which matrix slot was current at each push. Say slot 1 is current:
// a push stores 1, a multiply then writes slot 2, and the pop sets the index back to 1, where the
// matrix is still intact.
struct TransState {
    GrTransStack stacks[GR_TRANSFORMS + 1];
    GrFrustum*   current = nullptr;
    // Spares are appended at the end and taken from the front, oldest first.
    TArray<GrFrustum*> spares{16};

    TransState() { ResetStacks(); }
    void ResetStacks() {
        for (GrTransStack& s : stacks) {
            // With push[0] at 0, slot 0 counts as saved, so the first write goes to slot 1 and the
            // identity at the bottom stays.
            std::memset(s.push, 0, sizeof(s.push));
            s.m_pushIndex   = 0;
            s.m_matrixIndex = 0;
            GrMatrixIdentity(&s.matrices[0]);
        }
    }
};

TransState& State() {
    static TransState s_state;
    return s_state;
}

GrTransStack& Stack(uint32_t transform) {
    ASSERTMSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    return State().stacks[transform];
}

GrTransStack& InverseStack() {
    return State().stacks[kInverse];
}

GrMatrix& Current(GrTransStack& s) {
    return s.matrices[s.m_matrixIndex];
}

// The frustum depends on projection and view alone, so changes to later transforms leave it
// cached. Holders with their own reference keep the old one.
void DropFrustum(uint32_t transform) {
    if (transform > GR_TRANSFORM_VIEW)
        return;
    TransState& st = State();
    if (GrFrustum* f = st.current) {
        st.current = nullptr;
        GrTransReleaseFrustum(f);
    }
}

// The slot above the current one, which becomes current.
GrMatrix& NewSlot(GrTransStack& s) {
    ASSERTMSG(s.m_matrixIndex + 1 != MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    ++s.m_matrixIndex;
    return s.matrices[s.m_matrixIndex];
}

// The current slot unless a push saved it; then the slot above.
GrMatrix& WriteSlot(GrTransStack& s) {
    if (int32_t(s.m_matrixIndex) == s.push[s.m_pushIndex])
        return NewSlot(s);
    return s.matrices[s.m_matrixIndex];
}

// The slot just above the innermost saved one, made current.
GrMatrix& ResetSlot(GrTransStack& s) {
    uint32_t index = uint32_t(s.push[s.m_pushIndex]) + 1;
    ASSERTMSG(index != MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    s.m_matrixIndex = index;
    return s.matrices[index];
}

using Rows = float[3][4];

// new = current x B on the stack; on stack 0 also inverse = Binv x inverse.
void Apply(uint32_t transform, const Rows& b, uint32_t flags, bool newSlot, const Rows* bInverse) {
    GrTransStack& s = Stack(transform);
    DropFrustum(transform);
    // Copied first, because WriteSlot may hand back the very slot that is the source.
    GrMatrix  source = Current(s);
    GrMatrix& dst    = newSlot ? NewSlot(s) : WriteSlot(s);
    GrMatrixPostMultiplyRows(&dst, source, b[0], b[1], b[2], flags);
    if (transform != GR_TRANSFORM_PROJECTION)
        return;
    ASSERT(bInverse);
    // (A x B)^-1 is B^-1 x A^-1, so the inverse stack is multiplied on the left.
    GrTransStack& inv     = InverseStack();
    GrMatrix      invFrom = Current(inv);
    GrMatrix&     invDst  = newSlot ? NewSlot(inv) : WriteSlot(inv);
    GrMatrixPreMultiplyRows(&invDst, (*bInverse)[0], (*bInverse)[1], (*bInverse)[2], flags, invFrom);
}

void Transpose3(Rows& out, const float m[3][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r][c] = m[c][r];
        out[r][3] = 0;
    }
}

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    Vec3 out;
    MathCross3(&out, a, b);
    return out;
}

// Exact square roots, as the look-at axes and the frustum depth take them.
Vec3 Normalized(const Vec3& v) {
    float length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

float FastRecipLength(float squared) {
    MathFastRecipSqrt(&squared);
    return squared;
}

Vec3 Transform(const GrMatrix& m, const Vec3& p) {
    float v[3] = {p.x, p.y, p.z};
    return GrMatrixTransformPoint(m, v);
}

void ScaleChecks(uint32_t transform, const Vec3& s, bool skip) {
    if (skip)
        return;
    ASSERTMSG(s.x > 0, "scale.x > 0");
    ASSERTMSG(s.y > 0, "scale.y > 0");
    ASSERTMSG(s.z > 0, "scale.z > 0");
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
}

// Two differences suffice, since x - z is their sum. A scale of (1, 1, 1.005) gives 0.000025 and
// passes as uniform; (1, 1, 1.02) gives 0.0004 and does not. InverseScale refuses matrices with
// the non-uniform flag, and GrTransPopInverse picks the general inversion for them.
uint32_t ScaleFlags(const Vec3& s) {
    float dxy = s.x - s.y, dyz = s.y - s.z;
    return dxy * dxy + dyz * dyz < 0.0001f ? GR_MATRIX_SCALE
                                           : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

// Apply uses the inverse rows for the projection alone, so elsewhere a zero factor never reaches a
// stored matrix through them.
void InverseScaleChecks(uint32_t transform, const Vec3& s) {
    if (transform != GR_TRANSFORM_PROJECTION)
        return;
    ASSERTMSG(s.x != 0, "scale.x");
    ASSERTMSG(s.y != 0, "scale.y");
    ASSERTMSG(s.z != 0, "scale.z");
}

// Takes the corners of projected space back to the world, through the projection's inverse and
// then the view's. Row 2 of a perspective gives w, 0 at the eye and 1 on the far plane, so corner
// 0 becomes the eye and the other four the far corners. The frustum must come in without an id, as
// a recycled one does after Unregister.
void GrFrustumBuild(GrFrustum* f, const GrMatrix& v, const GrMatrix& p, const GrMatrix& pInverse) {
    ASSERTMSG(f->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(f->m_type == DDI_IDS, "m_type == DDI_IDS");
    f->Register(DDI_ID_FRUSTUM);
    f->view       = v;
    f->projection = p;
    static const Vec3 kCorners[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    auto world = [&](const Vec3& q) {
        Vec3 camera = Transform(pInverse, q);
        Vec3 out;
        GrMatrixInvTransformPoint(&v, &out, camera.x, camera.y, camera.z);
        return out;
    };
    Vec3* pt = f->points;
    for (int i = 0; i < 5; ++i)
        pt[i] = world(kCorners[i]);
    // Sides come in the order x = -1, y = -1, x = 1, y = 1, then the far plane; the near side gets
    // none. The order of the three points fixes which way a normal faces, so swapping two of them
    // turns the plane round.
    if (!(p.flags & GR_MATRIX_ORTHO)) {
        GrPlaneFromPoints(&f->planes[0], pt[1], pt[4], pt[0]);
        GrPlaneFromPoints(&f->planes[1], pt[2], pt[1], pt[0]);
        GrPlaneFromPoints(&f->planes[2], pt[3], pt[2], pt[0]);
        GrPlaneFromPoints(&f->planes[3], pt[4], pt[3], pt[0]);
        GrPlaneFromPoints(&f->planes[4], pt[1], pt[2], pt[3]);
    } else {
        // Parallel sides do not meet in an eye point, so each takes its third point from the z = 0
        // corners.
        Vec3 n[4] = {world({-1, -1, 0}), world({1, -1, 0}), world({1, 1, 0}), world({-1, 1, 0})};
        GrPlaneFromPoints(&f->planes[0], pt[1], pt[4], n[3]);
        GrPlaneFromPoints(&f->planes[1], pt[2], pt[1], n[0]);
        GrPlaneFromPoints(&f->planes[2], pt[3], pt[2], n[1]);
        GrPlaneFromPoints(&f->planes[3], pt[4], pt[3], n[2]);
        GrPlaneFromPoints(&f->planes[4], pt[3], pt[4], pt[1]);
    }
    // At 1/1024 GrTransPerspectiveToDevice gives device depth 0, so this measures from the near
    // plane to the far one along the window's centre.
    Vec3 nearCentre = world({0, 0, 1.0f / 1024});
    Vec3 farCentre  = {(pt[1].x + pt[2].x + pt[3].x + pt[4].x) / 4,
                       (pt[1].y + pt[2].y + pt[3].y + pt[4].y) / 4,
                       (pt[1].z + pt[2].z + pt[3].z + pt[4].z) / 4};
    Vec3 d          = Sub(farCentre, nearCentre);
    f->depth        = std::sqrt(Dot(d, d));
}

void Destroy(GrFrustum* f) {
    delete f;
}

// The effects face the camera of the frustum a back end draws them with;
// drawn without one, they keep the identity view.
const GrMatrix* FrustumView(const CIGrIdObject* frustum) {
    return frustum ? &static_cast<const GrFrustum*>(frustum)->view : nullptr;
}

void TransStartup() {
    State();
    GrEffectSetFrustumViewProc(FrustumView);
}

const GrStartupStep s_transStep{GR_STARTUP_TRANS, TransStartup, nullptr};

}  // namespace

// ---- Stack control -------------------------------------------------------------------------

// Runs a stack operation on the stack, and on the projection's inverse too.
template <class Op>
static void OnStacks(uint32_t transform, Op op) {
    // Pushes and pops reach both stacks, so a pop brings back a projection together with its
    // inverse.
    GrTransStack& s = Stack(transform);
    DropFrustum(transform);
    op(s);
    if (transform == GR_TRANSFORM_PROJECTION)
        op(InverseStack());
}

void GrTransIdentity(uint32_t transform) {
    // This drops what was multiplied since the innermost push but leaves the saved slot alone, so
    // a later pop still finds its matrix.
    OnStacks(transform, [](GrTransStack& s) { GrMatrixIdentity(&ResetSlot(s)); });
}

static void Push(GrTransStack& s) {
    ASSERTMSG(s.m_pushIndex + 1 != PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
    ++s.m_pushIndex;
    s.push[s.m_pushIndex] = int32_t(s.m_matrixIndex);
}

static void Pop(GrTransStack& s, uint32_t popCount) {
    ASSERTMSG(popCount, "popCount");
    ASSERTMSG(s.m_pushIndex >= popCount, "m_pushIndex >= popCount");
    s.m_pushIndex -= popCount;
    // The entry above the new level is the oldest of the popped pushes: popping 2 from level 2
    // lands on level 0 and restores push[1].
    s.m_matrixIndex = uint32_t(s.push[s.m_pushIndex + 1]);
}

void GrTransPush(uint32_t transform) {
    OnStacks(transform, [](GrTransStack& s) { Push(s); });
}

void GrTransPop(uint32_t transform, uint32_t popCount) {
    OnStacks(transform, [popCount](GrTransStack& s) { Pop(s, popCount); });
}

// A push, then popCount levels off: for popCount >= 1 a pop followed by a push.
void GrTransPopPush(uint32_t transform, uint32_t popCount) {
    OnStacks(transform, [popCount](GrTransStack& s) {
        Push(s);
        ASSERTMSG(s.m_pushIndex >= popCount, "m_pushIndex >= popCount");
        // With push[1] = 1 and slot 3 current, popCount 1 first stores push[2] = 3, then returns
        // to level 1 and slot 1. The temporary push needs a free level even though it is given up
        // at once. A popCount of 0 leaves a plain push.
        s.m_pushIndex -= popCount;
        s.m_matrixIndex = uint32_t(s.push[s.m_pushIndex]);
    });
}

// The pointer leads into the stack itself: a later translate may overwrite the matrix in place,
// and after a pop the slot is no longer current. Copy the matrix to keep its value.
const GrMatrix* GrTransGetMatrix(uint32_t transform) {
    return &Current(Stack(transform));
}

void GrTransSetMatrix(uint32_t transform, const GrMatrix* matrix) {
    ResetSlot(Stack(transform)) = *matrix;
}

// ---- Multiplying operations ----------------------------------------------------------------

void GrTransMultiply(uint32_t transform, const float r0[4], const float r1[4], const float r2[4]) {
    Rows b = {{r0[0], r0[1], r0[2], r0[3]}, {r1[0], r1[1], r1[2], r1[3]}, {r2[0], r2[1], r2[2], r2[3]}};
    // The inverse takes B as rigid: [R^T, -R^T t].
    Rows inv;
    Transpose3(inv, b);
    // On the projection stack R must be orthonormal for this to hold. With R the identity and t =
    // (5, 0, 0), the last column becomes (-5, 0, 0).
    for (int r = 0; r < 3; ++r)
        inv[r][3] = -(inv[r][0] * b[0][3] + inv[r][1] * b[1][3] + inv[r][2] * b[2][3]);
    Apply(transform, b, GR_MATRIX_ROTATE, true, &inv);
}

// Unlike the operations that go through Apply, repeated translations reuse one slot until a push
// saves it. The inverse gets the negated move on its left.
void GrTransTranslate(uint32_t transform, const Vec3* v) {
    GrTransStack& s = Stack(transform);
    DropFrustum(transform);
    GrMatrix  source = Current(s);
    GrMatrix& dst    = WriteSlot(s);
    GrMatrixTranslateLocal(&dst, source, *v);
    if (transform != GR_TRANSFORM_PROJECTION)
        return;
    GrTransStack& inv     = InverseStack();
    GrMatrix      invFrom = Current(inv);
    GrMatrixTranslateWorld(&WriteSlot(inv), Vec3{-v->x, -v->y, -v->z}, invFrom);
}

// Rows act on column vectors, so a positive angle about z turns +x towards -y: at 90 degrees row 0
// is (0, 1, 0), row 1 is (-1, 0, 0), and (1, 0, 0) goes to (0, -1, 0). The axis is not normalized
// here, hence the length check.
void GrTransRotate(uint32_t transform, float angle, const Vec3* axis) {
    float magSq = Dot(*axis, *axis);
    ASSERTMSG(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    float c = std::cos(angle), s = std::sin(angle), l = 1 - c;
    float x = axis->x, y = axis->y, z = axis->z;
    Rows  b = {{c + l * x * x, l * x * y + s * z, l * x * z - s * y, 0},
               {l * x * y - s * z, c + l * y * y, l * y * z + s * x, 0},
               {l * x * z + s * y, l * y * z - s * x, c + l * z * z, 0}};
    Rows inv;
    Transpose3(inv, b);
    Apply(transform, b, GR_MATRIX_ROTATE, true, &inv);
}

void GrTransScale(uint32_t transform, const Vec3* scale) {
    const Vec3& s = *scale;
    ScaleChecks(transform, s, transform == GR_TRANSFORM_TEXTURE || transform == GR_TRANSFORM_TEXTURE2);
    InverseScaleChecks(transform, s);
    Rows b   = {{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}};
    Rows inv = {{1 / s.x, 0, 0, 0}, {0, 1 / s.y, 0, 0}, {0, 0, 1 / s.z, 0}};
    Apply(transform, b, ScaleFlags(s), true, &inv);
}

void GrTransScaleUniform(uint32_t transform, float scale) {
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERTMSG(scale > 0, "scale > 0");
        ASSERTMSG(scale < 10000.0f, "scale < 10000.0f");
        ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    }
    if (transform == GR_TRANSFORM_PROJECTION)
        ASSERTMSG(scale != 0, "scale");
    Rows b   = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}};
    Rows inv = {{1 / scale, 0, 0, 0}, {0, 1 / scale, 0, 0}, {0, 0, 1 / scale, 0}};
    Apply(transform, b, GR_MATRIX_SCALE, true, &inv);
}

// Scales about the origin and then moves by at, so at is where the origin lands, not a fixed
// point. With scale 2 and at 10, 3 goes to 16, and the inverse takes 16 / 2 - 10 / 2 back to 3.
void GrTransScaleAt(uint32_t transform, const Vec3* scale, const Vec3* at) {
    const Vec3& s = *scale;
    const Vec3& p = *at;
    ScaleChecks(transform, s, transform == GR_TRANSFORM_TEXTURE);
    InverseScaleChecks(transform, s);
    Rows b   = {{s.x, 0, 0, p.x}, {0, s.y, 0, p.y}, {0, 0, s.z, p.z}};
    Rows inv = {{1 / s.x, 0, 0, -p.x / s.x}, {0, 1 / s.y, 0, -p.y / s.y}, {0, 0, 1 / s.z, -p.z / s.z}};
    Apply(transform, b, ScaleFlags(s), true, &inv);
}

// The rows are the camera's side, up and forward axes, with the target on +z; the last column
// sends the eye to the origin. The inverse has the same axes as columns and the eye as its offset.
// Since v is recomputed from f and s, up may lean towards the target, but it must not be parallel
// to the view direction, nor may eye equal target: Normalized would divide by zero.
void GrTransLookAt(uint32_t transform, const Vec3* eye, const Vec3* target, const Vec3* up) {
    float upMag = std::sqrt(Dot(*up, *up));
    ASSERTMSG(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    const Vec3& e = *eye;
    Vec3        f = Normalized(Sub(*target, e));
    Vec3        s = Normalized(Cross(*up, f));
    Vec3        v = Normalized(Cross(f, s));
    Rows b   = {{s.x, s.y, s.z, -Dot(s, e)}, {v.x, v.y, v.z, -Dot(v, e)}, {f.x, f.y, f.z, -Dot(f, e)}};
    Rows inv = {{s.x, v.x, f.x, e.x}, {s.y, v.y, f.y, e.y}, {s.z, v.z, f.z, e.z}};
    Apply(transform, b, GR_MATRIX_ROTATE, true, &inv);
}

// The window lies at distance depth, and its edges go to -1 and 1 after division by w = z / depth.
// For x from 0 to 4 and depth 100, sx is 0.5 and ox is -0.01: x = 4, z = 100 gives 1 with w = 1,
// and x = 2, z = 50 gives 0.5 with w = 0.5, the same edge.
void GrTransPerspective(uint32_t transform, const Rect* window, float depth) {
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    float w = window->x1 - window->x0, h = window->y1 - window->y0, d = depth;
    float sx = 2 / w, sy = 2 / h;
    float ox = -(window->x0 + window->x1) / (w * d);
    float oy = -(window->y0 + window->y1) / (h * d);
    Rows  b   = {{sx, 0, ox, 0}, {0, sy, oy, 0}, {0, 0, 1 / d, 0}};
    Rows  inv = {{1 / sx, 0, -ox * d / sx, 0}, {0, 1 / sy, -oy * d / sy, 0}, {0, 0, d, 0}};
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (ox != 0 || oy != 0)
        flags |= GR_MATRIX_SHEAR;
    Apply(transform, b, flags, true, &inv);
}

// Neither x nor y depends on z here, so sizes stay the same at each distance. The GR_MATRIX_ORTHO
// flag makes GrFrustumBuild choose parallel sides.
void GrTransOrtho(uint32_t transform, const Rect* window, float depth) {
    float w = window->x1 - window->x0, h = window->y1 - window->y0, d = depth;
    float cx = window->x0 + window->x1, cy = window->y0 + window->y1;
    Rows  b   = {{2 / w, 0, 0, -cx / w}, {0, 2 / h, 0, -cy / h}, {0, 0, 1 / d, 0}};
    Rows  inv = {{w / 2, 0, 0, cx / 2}, {0, h / 2, 0, cy / 2}, {0, 0, d, 0}};
    Apply(transform, b, GR_MATRIX_ORTHO | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SCALE, true, &inv);
}

void GrTransMapRect(uint32_t transform, const Rect* from, const Rect* to, const float offset[2],
                    const float scale[2], uint32_t textureForm) {
    ASSERTMSG(transform != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    // Scaling is about the origin, and the shift is the distance between the two centres. From
    // -1..1 to 0..4 with scale 1 and offset 0, sx and tx are both 2, so -1 goes to 0 and 1 to 4.
    float sx = (to->x1 - to->x0) / (from->x1 - from->x0) * scale[0];
    float sy = (to->y1 - to->y0) / (from->y1 - from->y0) * scale[1];
    float tx = ((to->x0 + to->x1) - (from->x0 + from->x1)) / 2 + offset[0];
    float ty = ((to->y0 + to->y1) - (from->y0 + from->y1)) / 2 + offset[1];
    uint32_t flags = 0;
    if (sx != 1 || sy != 1)
        flags = sx != sy ? GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE : GR_MATRIX_SCALE;
    if (textureForm) {
        // Texture coordinates travel as (u, v, 1): the offset sits in column 2.
        if (tx != 0 || ty != 0)
            flags |= GR_MATRIX_SHEAR;
        Rows b   = {{sx, 0, tx, 0}, {0, sy, ty, 0}, {0, 0, 1, 0}};
        Rows inv = {{1 / sx, 0, -tx / sx, 0}, {0, 1 / sy, -ty / sy, 0}, {0, 0, 1, 0}};
        Apply(transform, b, flags, true, &inv);
    } else {
        Rows b   = {{sx, 0, 0, tx}, {0, sy, 0, ty}, {0, 0, 1, 0}};
        Rows inv = {{1 / sx, 0, 0, -tx / sx}, {0, 1 / sy, 0, -ty / sy}, {0, 0, 1, 0}};
        Apply(transform, b, flags, true, &inv);
    }
}

void GrTransMultiplyInverseView(uint32_t transform) {
    // Copied, because transform may itself be the view stack. The view then serves as the ready
    // inverse of b. The fast inversion relies on a view without non-uniform scale or shear, the
    // case GrTransPopInverse reserves it for.
    GrMatrix view = Current(Stack(GR_TRANSFORM_VIEW));
    GrMatrix b    = view;
    GrMatrixInvertFast(&b);
    Apply(transform, b.m, b.flags, true, &view.m);
}

void GrTransStrip(uint32_t transform, uint32_t what) {
    GrTransStack& s = Stack(transform);
    DropFrustum(transform);
    GrMatrix  source = Current(s);
    GrMatrix& dst    = WriteSlot(s);
    dst              = source;
    // Normalizing works in place, so the matrix was first copied to a writable slot; one saved by
    // a push stays as it was.
    GrMatrixNormalize(&dst, what);
    if (transform != GR_TRANSFORM_PROJECTION)
        return;
    GrTransStack& inv     = InverseStack();
    GrMatrix      invFrom = Current(inv);
    GrMatrix&     invDst  = WriteSlot(inv);
    invDst                = invFrom;
    GrMatrixNormalize(&invDst, what);
}

// Replaces the top level by current^-1 x saved, where saved is the matrix at the last push. As
// current is saved x X, that leaves X^-1, the inverse of what was multiplied since. It needs an
// open push, and current must be copied before the pop: with saved in slot 1, NewSlot hands out
// slot 2, which may be the one that held current.
void GrTransPopInverse(uint32_t transform) {
    GrTransStack& s = Stack(transform);
    DropFrustum(transform);
    GrMatrix current = Current(s);
    GrMatrix l;
    if (transform == GR_TRANSFORM_PROJECTION) {
        l = Current(InverseStack());
        GrTransStack& inv = InverseStack();
        Pop(inv, 1);
        // The new stack 0 is X^-1; its inverse is X = saved^-1 x (saved x X).
        // Multiplied the other way round the inverse stack would hold
        // saved x X x saved^-1, wrong whenever the saved part is not the identity.
        GrMatrix saved = Current(inv);
        GrMatrixMultiply(&NewSlot(inv), saved, current);
    } else {
        l = current;
        if (l.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&l);
        else
            GrMatrixInvertFast(&l);
    }
    Pop(s, 1);
    GrMatrix saved = Current(s);
    GrMatrixMultiply(&NewSlot(s), l, saved);
}

// ---- Queries -------------------------------------------------------------------------------

void GrTransTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Vec3* points) {
    const GrMatrix& m = Current(Stack(transform));
    for (uint32_t i = 0; i < count; ++i) {
        Vec3& p = points[i];
        if (!inverse)
            p = Transform(m, p);
        else if (transform == GR_TRANSFORM_PROJECTION)
            p = Transform(Current(InverseStack()), p);
        else
            GrMatrixInvTransformPoint(&m, &p, p.x, p.y, p.z);
    }
}

void GrTransTransformDirs(uint32_t transform, uint32_t inverse, uint32_t count, Vec3* dirs) {
    const GrMatrix& m = Current(Stack(transform));
    for (uint32_t i = 0; i < count; ++i) {
        Vec3& d    = dirs[i];
        float v[3] = {d.x, d.y, d.z};
        if (!inverse)
            d = GrMatrixTransformDirection(m, v);
        else if (transform == GR_TRANSFORM_PROJECTION)
            d = GrMatrixTransformDirection(Current(InverseStack()), v);
        else
            GrMatrixInvTransformDir(&m, &d, d.x, d.y, d.z);
    }
}

Vec3* GrTransUnprojectPoint(Vec3* out, float x, float y, uint32_t onFarPlane) {
    float k = onFarPlane ? 1.0f : 1.0f / 1024;
    // Before the division by w, a point at depth k has x and y scaled by k as well. For x = 0.5 on
    // the near plane this passes 0.5 / 1024.
    Vec3  c = Transform(Current(InverseStack()), Vec3{x * k, y * k, k});
    GrMatrixInvTransformPoint(&Current(Stack(GR_TRANSFORM_VIEW)), out, c.x, c.y, c.z);
    return out;
}

Vec3* GrTransUnprojectDir(Vec3* out, float x, float y) {
    float v[3] = {x, y, 1};
    Vec3  c    = GrMatrixTransformDirection(Current(InverseStack()), v);
    GrMatrixInvTransformDir(&Current(Stack(GR_TRANSFORM_VIEW)), out, c.x, c.y, c.z);
    float r = FastRecipLength(Dot(*out, *out));
    out->x *= r;
    out->y *= r;
    out->z *= r;
    return out;
}

float* GrTransProjectPoint(float out[2], const Vec3* point) {
    Vec3            c = Transform(Current(Stack(GR_TRANSFORM_VIEW)), *point);
    const GrMatrix& p = Current(Stack(GR_TRANSFORM_PROJECTION));
    auto row = [&](int r) { return p.m[r][0] * c.x + p.m[r][1] * c.y + p.m[r][2] * c.z + p.m[r][3]; };
    // Under a perspective w is z / depth, which is 0 in the eye's own plane, so the point must lie
    // off it.
    float w = row(2);
    out[0]  = row(0) / w;
    out[1]  = row(1) / w;
    return out;
}

void GrTransProjectHomogeneous(uint32_t count, float points[][4]) {
    float m[16];
    GrTransPerspectiveToDevice(&Current(Stack(GR_TRANSFORM_PROJECTION)), m);
    for (uint32_t i = 0; i < count; ++i) {
        float in[4];
        std::memcpy(in, points[i], sizeof(in));
        for (int c = 0; c < 4; ++c)
            points[i][c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c];
    }
}

float* GrTransGetProjectionSlopes(float out[2]) {
    const GrMatrix& p = Current(Stack(GR_TRANSFORM_PROJECTION));
    // For a perspective, (1 / depth) / (2 / width) is width / (2 * depth), the tangent of the half
    // angle when the window is centred: 90 degrees gives 1.
    out[0]            = p.m[2][2] / p.m[0][0];
    out[1]            = p.m[2][2] / p.m[1][1];
    return out;
}

void GrTransGetDeviceMatrices(float view[16], float projection[16]) {
    GrTransAffineToDevice(&Current(Stack(GR_TRANSFORM_VIEW)), view);
    GrTransProjectionToDevice(&Current(Stack(GR_TRANSFORM_PROJECTION)), projection);
}

void GrTransPerspectiveFov(uint32_t transform, float fov, float depth, float aspect,
                           EGrPerspectiveType type) {
    float t = std::tan(fov / 2) * depth;
    float halfWidth, halfHeight;
    switch (type) {
    case GR_PERSPECTIVE_HORIZONTAL:
        halfWidth  = t;
        halfHeight = t / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        halfHeight = t;
        halfWidth  = t * aspect;
        break;
    case GR_PERSPECTIVE_DIAGONAL: {
        // Past an aspect of 1.777778 the height stops shrinking and only the width grows. At
        // 2.3333 the half height is t / 2.04 = 0.49t and the half width 1.14t; without the cap
        // they would be 0.39t and 0.92t.
        float a    = aspect > 1.777778f ? 1.777778f : aspect;
        halfHeight = t / std::sqrt(a * a + 1);
        halfWidth  = halfHeight * aspect;
        break;
    }
    default:
        NO_VALID_CASE(EGrPerspectiveType);
        return;
    }
    Rect window = {-halfWidth, -halfHeight, halfWidth, halfHeight};
    GrTransPerspective(transform, &window, depth);
}

void GrTransPerspectiveFovScreen(uint32_t transform, float fov, float depth, EGrPerspectiveType type) {
    int32_t width  = GrDeviceGetMetric(nullptr, GR_METRIC_CX);
    int32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_CY);
    float   aspect = width && height ? float(width) / float(height) : 1.0f;
    GrTransPerspectiveFov(transform, fov, depth, aspect, type);
}

static float GrTransScaleFov(float fov, float p, float q) {
    // Half-angle tangents are proportional to the extents they span: p is the extent that fov
    // covers, q the one wanted.
    return 2 * std::atan(q * std::tan(fov / 2) / p);
}

float GrTransConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to) {
    uint32_t selector = uint32_t(to) + 3 * uint32_t(from);
    if (selector > 8)
        NO_VALID_CASE(EGrPerspectiveType);
    if (from == to)
        return fov;
    float r = std::sqrt(aspect * aspect + 1);
    // Extents are measured with the height as 1, so the width is the aspect and the diagonal r. A
    // vertical 90 degrees at 16:9 becomes 2 * atan(1.7778), about 121 degrees horizontally. The
    // default is the one pair left, vertical to horizontal.
    switch (selector) {
    case GR_PERSPECTIVE_HORIZONTAL + 3 * GR_PERSPECTIVE_DIAGONAL: return GrTransScaleFov(fov, r, aspect);
    case GR_PERSPECTIVE_VERTICAL + 3 * GR_PERSPECTIVE_DIAGONAL:   return GrTransScaleFov(fov, r, 1);
    case GR_PERSPECTIVE_DIAGONAL + 3 * GR_PERSPECTIVE_HORIZONTAL: return GrTransScaleFov(fov, aspect, r);
    case GR_PERSPECTIVE_VERTICAL + 3 * GR_PERSPECTIVE_HORIZONTAL: return GrTransScaleFov(fov, aspect, 1);
    case GR_PERSPECTIVE_DIAGONAL + 3 * GR_PERSPECTIVE_VERTICAL:   return GrTransScaleFov(fov, 1, r);
    default:                                                      return GrTransScaleFov(fov, 1, aspect);
    }
}

// ---- Device forms -----------------------------------------------------------------------------

void GrTransAffineToDevice(const GrMatrix* matrix, float out[16]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = matrix->m[r][c];
    out[3] = out[7] = out[11] = 0;
    out[15]                   = 1;
}

void GrTransPerspectiveToDevice(const GrMatrix* matrix, float out[16]) {
    const float(*m)[4] = matrix->m;
    const float k      = 1.0009775f;  // 1024 / 1023
    // Row 2 feeds both w and z: z is (w - 1/1024) * 1024/1023, which after the division is 0 at w
    // = 1/1024 and 1 at w = 1.
    for (int c = 0; c < 4; ++c) {
        out[4 * c]     = m[0][c];
        out[4 * c + 1] = m[1][c];
        out[4 * c + 3] = m[2][c];
    }
    for (int c = 0; c < 3; ++c)
        out[4 * c + 2] = m[2][c] * k;
    out[14] = (m[2][3] - 1.0f / 1024) * k;
    // Scaling all sixteen values leaves the divided result unchanged. With depth 100, out[11] is
    // 0.01 and everything grows a hundredfold. The divisor is copied first because the loop also
    // divides out[11].
    if (out[11] != 1) {
        ASSERTMSG(out[11] != 0, "m[2][3]");
        float w = out[11];
        for (int i = 0; i < 16; ++i)
            out[i] /= w;
        out[11] = 1;
    }
    ASSERTMSG(out[3] == 0, "m[0][3] == 0");
    ASSERTMSG(out[7] == 0, "m[1][3] == 0");
    ASSERTMSG(out[11] == 1, "m[2][3] == 1");
    ASSERTMSG(out[15] == 0, "m[3][3] == 0");
}

// ---- Frustums -------------------------------------------------------------------------------

GrFrustum* GrTransGetFrustum() {
    TransState& st = State();
    if (st.current)
        return st.current;
    ASSERTMSG(IGrDeviceGetCount(), "IGrDeviceGetCount()");
    GrFrustum* f;
    if (st.spares.Count()) {
        f = st.spares[0];
        std::memmove(st.spares.Ptr(), st.spares.Ptr() + 1, (st.spares.Count() - 1) * sizeof(GrFrustum*));
        st.spares.SetCount(st.spares.Count() - 1);
    } else {
        f             = new GrFrustum;
        f->m_refCount = 1;
    }
    st.current = f;
    ASSERTMSG(f->m_refCount == 1, "m_current->GetRefCount() == 1");
    GrFrustumBuild(f, Current(Stack(GR_TRANSFORM_VIEW)), Current(Stack(GR_TRANSFORM_PROJECTION)),
                   Current(InverseStack()));
    return f;
}

void GrFrustumAddRef(GrFrustum* frustum) {
    frustum->m_refCount.fetch_add(1);
}

void GrTransReleaseFrustum(GrFrustum* f) {
    // A recycled frustum keeps its count of 1, which GrTransGetFrustum asserts on reuse.
    // Unregister is needed because GrFrustumBuild accepts only an object without an id, and the
    // occluders are emptied so that the next view does not inherit them.
    if (f->m_refCount == 1) {
        // The last holder: the id goes back (and the back ends are told), the
        // object waits for the next build.
        f->Unregister();
        f->occluders.SetCount(0);
        State().spares.Add(f);
        return;
    }
    // The count may have fallen since the test above, so the value before the subtraction decides
    // who deletes.
    uint32_t prevCount = f->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        Destroy(f);
}

// Occluders belong to the frustum, not to the stacks, so they must be set again once a change of
// view or projection has dropped it.
void GrTransSetOccluders(uint32_t count, const Vec3 (*quads)[4]) {
    GrFrustumSetOccluders(GrTransGetFrustum(), count, quads);
}

// Writes five planes per quad: its own, and one through the eye and each edge. What a flat, convex
// quad hides lies on the negative side of all five, whichever way its corners wind. For a quad at
// z = 1 seen from the origin, the first plane is (0, 0, -1, 1), and a point at z = 2 gives -1.
void GrFrustumSetOccluders(GrFrustum* f, uint32_t count, const Vec3 (*quads)[4]) {
    Vec3 eye;
    GrMatrixInvTransformPoint(&f->view, &eye, 0, 0, 0);
    f->occluders.SetCount(5 * count);
    Plane* out = f->occluders.Ptr();
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3* q = quads[i];
        Vec3        n = Cross(Sub(q[2], q[1]), Sub(q[0], q[1]));
        float       r = FastRecipLength(Dot(n, n));
        n             = {n.x * r, n.y * r, n.z * r};
        float d       = -Dot(n, q[0]);
        // Makes the quad's plane face the eye. The edge planes depend on the same winding, so they
        // are negated along with it.
        bool  flipped = Dot(n, Sub(eye, q[0])) < 0;
        if (flipped) {
            n = {-n.x, -n.y, -n.z};
            d = -d;
        }
        *out++ = {n.x, n.y, n.z, d};
        for (int k = 0; k < 4; ++k) {
            const Vec3& a = q[k];
            const Vec3& b = q[(k + 1) % 4];
            Vec3        e = Cross(Sub(b, a), Sub(eye, a));
            float       s = FastRecipLength(Dot(e, e));
            e             = {e.x * s, e.y * s, e.z * s};
            float ed      = -Dot(e, eye);
            if (flipped) {
                e  = {-e.x, -e.y, -e.z};
                ed = -ed;
            }
            *out++ = {e.x, e.y, e.z, ed};
        }
    }
}

void GrFrustumGetPlanesAndPoints(const GrFrustum* frustum, const Plane** planes, const Vec3** points) {
    *planes = frustum->planes;
    *points = frustum->points;
}

// The pointers lead into the frustum, so it must stay alive while they are used; the occluder
// planes also change with the next GrFrustumSetOccluders.
void GrFrustumGetCullData(const GrFrustum* frustum, uint32_t* id, const Plane** planes, float* depth,
                          uint32_t* occluderPlaneCount, const Plane** occluderPlanes) {
    *id                 = frustum->m_id;
    *planes             = frustum->planes;
    *depth              = frustum->depth;
    *occluderPlaneCount = frustum->occluders.Count();
    *occluderPlanes     = frustum->occluders.Ptr();
}

const GrMatrix* GrFrustumGetViewMatrix(const GrFrustum* frustum) {
    return &frustum->view;
}

void GrTransShutdownFrustums() {
    TransState& st = State();
    // The current frustum goes first: with no other holder it joins the spares and is deleted with
    // them below.
    if (GrFrustum* f = st.current) {
        st.current = nullptr;
        GrTransReleaseFrustum(f);
    }
    for (GrFrustum* curr : st.spares) {
        ASSERTMSG(curr->m_id == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERTMSG(curr->m_type == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERTMSG(curr->m_refCount == 1, "curr->GetRefCount() == 1");
        curr->m_refCount = 0;
        Destroy(curr);
    }
    st.spares.SetCount(0);
}

uint32_t GrTransGetSpareCount() {
    return State().spares.Count();
}

// ---- Single matrices ----------------------------------------------------------------------------

static float InverseScale(const GrMatrix* matrix) {
    if (!(matrix->flags & GR_MATRIX_SCALE))
        return 1;
    ASSERTMSG(!(matrix->flags & GR_MATRIX_NON_UNIFORM_SCALE), "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
    const float* r = matrix->m[0];
    return 1 / (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

void GrMatrixInvTransformDir(const GrMatrix* matrix, Vec3* out, float x, float y, float z) {
    float           k = InverseScale(matrix);
    const float(*m)[4] = matrix->m;
    Vec3 r = {m[0][0] * x + m[1][0] * y + m[2][0] * z, m[0][1] * x + m[1][1] * y + m[2][1] * z,
              m[0][2] * x + m[1][2] * y + m[2][2] * z};
    *out   = {r.x * k, r.y * k, r.z * k};
}

void GrMatrixInvTransformPoint(const GrMatrix* matrix, Vec3* out, float x, float y, float z) {
    GrMatrixInvTransformDir(matrix, out, x - matrix->m[0][3], y - matrix->m[1][3], z - matrix->m[2][3]);
}

void GrPlaneFromPoints(Plane* out, const Vec3& a, const Vec3& b, const Vec3& c) {
    // Both edges start from b, and giving the points in reverse order flips the normal. The last
    // term uses the normalized n, so the plane equation yields signed distances.
    Vec3  n = Cross(Sub(c, b), Sub(a, b));
    float r = FastRecipLength(Dot(n, n));
    n       = {n.x * r, n.y * r, n.z * r};
    *out    = {n.x, n.y, n.z, -Dot(n, a)};
}

void GrTransResetStacks() {
    TransState& st = State();
    // Otherwise GrTransGetFrustum would go on returning a frustum built from the old matrices.
    if (GrFrustum* f = st.current) {
        st.current = nullptr;
        GrTransReleaseFrustum(f);
    }
    st.ResetStacks();
}
