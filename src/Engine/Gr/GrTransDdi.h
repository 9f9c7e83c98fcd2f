// Transform services for the back ends: the matrices of a frustum, the bone
// matrices of a submodel and a model's texture transforms in the forms the
// back ends' shaders take. The forms are built from plain matrix lists here;
// the callback slots resolve frustums and models by id. Each operation that
// returns an array owns one scratch array, valid until its own next call.
// Interactive thread only (the back ends call while a device flushes).
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"

// The projection's device form: the affine form for GR_MATRIX_ORTHO, else the
// perspective form.
void GrTransProjectionToDevice(const GrMatrix* projection, float out[16]);

// view and projection in device form, and the eye: the view's inverse at the origin.
void GrTransFrustumToDevice(const GrFrustum* frustum, float view[16], float projection[16], float eye[3]);
// Per bone four floats: row 2 of projection x view (the depth row) times the bone.
const float* GrTransBoneDepthRows(const GrFrustum* frustum, const GrMatrix* bones, uint32_t count);
// Per bone 16 floats of the affine device form.
const float* GrTransBones4x4(const GrMatrix* bones, uint32_t count);
// Per bone its twelve floats, flags dropped.
const float* GrTransBones3x4(const GrMatrix* bones, uint32_t count);
// Per index (a stage) four floats (m00, m10, m01, m11): of the stage's own
// transform when the model set one for it (GrModelSetStageTransform), else
// of texture transform index & 0xFF; an index of -1 leaves its entry as the
// previous call left it. A transform past the list is the identity.
const float* GrTransTexTransforms2x2(const GrMatrix* list, uint32_t listCount, uint32_t count,
                                     const int32_t* index, const GrMatrix* stages = nullptr,
                                     uint32_t stageCount = 0);
// Per index 16 floats: the affine device form for a non-zero mode, else the
// two-dimensional form (u and v rows of the 2D transform, w = 1).
const float* GrTransTexTransforms4x4(const GrMatrix* list, uint32_t listCount, uint32_t count,
                                     const int32_t* index, const uint32_t* mode);

// ---- Back-end callbacks --------------------------------------------------------------------

// Slots 38 to 43 and the 3x4 bone form the back ends call directly.
void GrTransDdiGetFrustumMatrices(uint32_t frustumId, float view[16], float projection[16], float eye[3]);
void GrTransDdiGetBoneDepthRows(uint32_t frustumId, uint32_t modelId, uint32_t submodel, const float** rows);
void GrTransDdiGetBoneMatrixArray(uint32_t modelId, uint32_t submodel, const GrMatrix** palette);
void GrTransDdiGetBoneMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** matrices);
void GrTransDdiGetTexTransforms2x2(uint32_t modelId, uint32_t count, const int32_t* index, const float** out);
void GrTransDdiGetTexTransforms4x4(uint32_t modelId, uint32_t count, const int32_t* index, const uint32_t* mode,
                                   const float** out);
void GrTransDdiGetBoneMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** matrices);
