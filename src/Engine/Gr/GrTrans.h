// Transform stacks: the graphics core's current projection, view, world and two
// texture-coordinate transforms, each a stack of fixed size driven by push, pop
// and multiply; the projection's inverse is kept beside it so that screen points
// turn back into world rays. From the current projection and view the module
// builds a frustum snapshot (planes, corners, depth, occluders) that models keep
// for culling and back ends read by id. It also converts matrices into the 4x4
// form back ends consume.
//
// Conventions: GrMatrix rows with points as column vectors; every operation
// post-multiplies (new = current x B, B acting on points first); camera space is
// left-handed (x right, y up, z forward); a perspective's near plane lies at
// 1/1024 of its depth. Interactive thread only; nothing here allocates but
// frustums. Misuse (slots, pushes, bad scales) is a programming error and fatal.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

constexpr uint32_t GR_MATRIX_ORTHO = 0x10;

enum GrTransform : uint32_t {
    GR_TRANSFORM_PROJECTION = 0,  // the only stack with an inverse
    GR_TRANSFORM_VIEW       = 1,  // world to camera; no projections or scales
    GR_TRANSFORM_WORLD      = 2,
    GR_TRANSFORM_TEXTURE    = 3,  // scales skip their sign checks
    GR_TRANSFORM_TEXTURE2   = 4,
};
constexpr uint32_t GR_TRANSFORMS = 5;

enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL   = 0,
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL   = 2,
};

constexpr uint32_t PUSH_COUNT   = 30;
constexpr uint32_t MATRIX_COUNT = 96;

struct GrTransStack {
    int32_t  push[PUSH_COUNT];  // push[0] is the base entry, never popped
    uint32_t m_pushIndex;       // outstanding pushes
    GrMatrix matrices[MATRIX_COUNT];
    uint32_t m_matrixIndex;     // the slot of the current matrix
};

// A reference-counted snapshot of the view and projection. It has an id (type
// 3) from its build until the last holder releases it; released frustums wait
// in a spare list with a count of 1 and are built again from there.
class GrFrustum : public CIGrIdObject {
public:
    float           depth = 0;  // near-plane centre to the far corners' centroid
    GrMatrix        view{};
    GrMatrix        projection{};
    Plane           planes[5]{};  // left, bottom, right, top, far; normals point out
    Vec3            points[5]{};  // eye (or near-face centre when orthographic), far corners
    TArray<Plane>   occluders{16};  // five per occluder quad
};

// ---- Stack control -----------------------------------------------------------------------

void            GrTransIdentity(uint32_t transform);
void            GrTransPush(uint32_t transform);
void            GrTransPop(uint32_t transform, uint32_t popCount);
void            GrTransPopPush(uint32_t transform, uint32_t popCount);
const GrMatrix* GrTransGetMatrix(uint32_t transform);
// Neither updates the projection's inverse nor drops the frustum.
void            GrTransSetMatrix(uint32_t transform, const GrMatrix* matrix);

// ---- Multiplying operations ----------------------------------------------------------------

void GrTransMultiply(uint32_t transform, const float r0[4], const float r1[4], const float r2[4]);
void GrTransTranslate(uint32_t transform, const Vec3* v);
void GrTransRotate(uint32_t transform, float angle, const Vec3* axis);
void GrTransScale(uint32_t transform, const Vec3* scale);
void GrTransScaleUniform(uint32_t transform, float scale);
void GrTransScaleAt(uint32_t transform, const Vec3* scale, const Vec3* at);
void GrTransLookAt(uint32_t transform, const Vec3* eye, const Vec3* target, const Vec3* up);
// window: the visible rectangle on the plane at camera depth `depth`.
void GrTransPerspective(uint32_t transform, const Rect* window, float depth);
void GrTransOrtho(uint32_t transform, const Rect* window, float depth);
void GrTransMapRect(uint32_t transform, const Rect* from, const Rect* to, const float offset[2],
                    const float scale[2], uint32_t textureForm);
void GrTransMultiplyInverseView(uint32_t transform);
// GrMatrixNormalize's options on the current matrix (copy on write).
void GrTransStrip(uint32_t transform, uint32_t what);
// Pops one push, leaving the inverse of what was applied since it.
void GrTransPopInverse(uint32_t transform);

// ---- Queries -------------------------------------------------------------------------------

void GrTransTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Vec3* points);
void GrTransTransformDirs(uint32_t transform, uint32_t inverse, uint32_t count, Vec3* dirs);
Vec3* GrTransUnprojectPoint(Vec3* out, float x, float y, uint32_t onFarPlane);
Vec3* GrTransUnprojectDir(Vec3* out, float x, float y);
float* GrTransProjectPoint(float out[2], const Vec3* point);
void   GrTransProjectHomogeneous(uint32_t count, float points[][4]);
float* GrTransGetProjectionSlopes(float out[2]);
void   GrTransGetDeviceMatrices(float view[16], float projection[16]);

void  GrTransPerspectiveFov(uint32_t transform, float fov, float depth, float aspect,
                            EGrPerspectiveType type);
void  GrTransPerspectiveFovScreen(uint32_t transform, float fov, float depth, EGrPerspectiveType type);
float GrTransConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to);

// ---- Device forms (16 floats, row-vector order) ----------------------------------------------

void GrTransAffineToDevice(const GrMatrix* matrix, float out[16]);
void GrTransPerspectiveToDevice(const GrMatrix* matrix, float out[16]);

// ---- Frustums ---------------------------------------------------------------------------------

// The frustum of the current stacks 0 and 1, built on demand. The cache keeps a
// reference of its own; a holder that keeps it past the next change of those
// stacks adds one and later calls GrTransReleaseFrustum.
GrFrustum* GrTransGetFrustum();
void       GrTransReleaseFrustum(GrFrustum* frustum);
void       GrFrustumAddRef(GrFrustum* frustum);
void       GrTransSetOccluders(uint32_t count, const Vec3 (*quads)[4]);
void       GrFrustumSetOccluders(GrFrustum* frustum, uint32_t count, const Vec3 (*quads)[4]);
void       GrFrustumGetPlanesAndPoints(const GrFrustum* frustum, const Plane** planes, const Vec3** points);
void       GrFrustumGetCullData(const GrFrustum* frustum, uint32_t* id, const Plane** planes, float* depth,
                                uint32_t* occluderPlaneCount, const Plane** occluderPlanes);
const GrMatrix* GrFrustumGetViewMatrix(const GrFrustum* frustum);
// The last device went: the cache and every spare are freed.
void GrTransShutdownFrustums();
// Frustums waiting for reuse (reports and tests).
uint32_t GrTransGetSpareCount();

// ---- Single matrices ----------------------------------------------------------------------------

// out = R^T (p - t), over the squared length of row 0 when the matrix scales.
void GrMatrixInvTransformPoint(const GrMatrix* matrix, Vec3* out, float x, float y, float z);
void GrMatrixInvTransformDir(const GrMatrix* matrix, Vec3* out, float x, float y, float z);
// normal = (c - b) x (a - b) made unit length, d = -(normal . a).
void GrPlaneFromPoints(Plane* out, const Vec3& a, const Vec3& b, const Vec3& c);

// Every stack back to its start-up state (identity in slot 0, no push), and no
// current frustum. The program never needs it; tests start from it.
void GrTransResetStacks();
