/*
 * Turns a frustum's matrices, a submodel's bones and a model's texture transforms into the float
 * layouts that back ends consume. The converters in the first part work on plain matrix lists; the
 * callbacks after them resolve ids to frustums and models, fetch the lists and pass them on. Bone
 * and texture conversions write into static arrays, one per form, so results of two different
 * forms can be held together, while a second call of the same form reuses the first one's storage.
 * Nothing locks that shared state, which ties the code to one thread.
 */
#include "Engine/Gr/GrTransDdi.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStageTransform.h"

namespace {

// One array per converter: two converters sharing a value would overwrite each other's results.
enum Scratch : uint32_t { DEPTH_ROWS, BONES_4X4, BONES_3X4, TEX_2X2, TEX_4X4, SCRATCHES };

// Grown without clearing: an entry a call skips keeps what the last call wrote.
float* ScratchFloats(Scratch which, uint32_t count) {
    static TArray<float> s_scratch[SCRATCHES];
    TArray<float>& a = s_scratch[which];
    // Growing may move the array, which ends the life of pointers handed out earlier. The new tail
    // is zeroed, so an entry that is skipped on its first use reads as zeros and not as stray
    // memory.
    if (a.Count() < count) {
        uint32_t old = a.Count();
        a.SetCount(count);
        std::memset(a.Ptr() + old, 0, size_t(count - old) * sizeof(float));
    }
    return a.Ptr();
}

// The index comes from material data, which may name a transform the
// model never set: that stage keeps its coordinates (the identity).
const GrMatrix& TexTransform(const GrMatrix* list, uint32_t listCount, int32_t index) {
    // Static because a reference to it is returned and must outlive the call.
    static const GrMatrix identity = [] {
        GrMatrix m;
        GrMatrixIdentity(&m);
        return m;
    }();
    static bool logged = false;
    // Only the low byte counts: 0x102 picks transform 2, and -2 becomes 254. The converters test
    // for -1 before calling, since here it would turn into 255.
    uint32_t    i      = uint32_t(index) & 0xFF;
    if (i < listCount)
        return list[i];
    // The flag covers the whole run, so later bad indices, those of other models included, get the
    // identity without a message.
    if (!logged) {
        logged = true;
        LogMsg(LOG_ERROR, "Texture transform %u asked of a model with %u; the identity is used", i, listCount);
    }
    return identity;
}

}  // namespace

void GrTransProjectionToDevice(const GrMatrix* projection, float out[16]) {
    if (projection->flags & GR_MATRIX_ORTHO)
        GrTransAffineToDevice(projection, out);
    else
        GrTransPerspectiveToDevice(projection, out);
}

void GrTransFrustumToDevice(const GrFrustum* frustum, float view[16], float projection[16], float eye[3]) {
    GrTransAffineToDevice(&frustum->view, view);
    GrTransProjectionToDevice(&frustum->projection, projection);
    Vec3 e;
    // The camera sits at the origin of camera space, so taking that point back through the view
    // gives its world position. A view that only translates by (0, 0, 5) yields the eye (0, 0,
    // -5).
    GrMatrixInvTransformPoint(&frustum->view, &e, 0, 0, 0);
    eye[0] = e.x, eye[1] = e.y, eye[2] = e.z;
}

const float* GrTransBoneDepthRows(const GrFrustum* frustum, const GrMatrix* bones, uint32_t count) {
    GrMatrix pv;
    // Projection and view are combined once, outside the loop, and each bone is then multiplied by
    // row 2 alone instead of by a full matrix.
    GrMatrixMultiply(&pv, frustum->projection, frustum->view);
    const float* z   = pv.m[2];
    float*       out = ScratchFloats(DEPTH_ROWS, 4 * count);
    for (uint32_t i = 0; i < count; ++i) {
        const float(*b)[4] = bones[i].m;
        float* row         = out + 4 * i;
        for (int c = 0; c < 4; ++c)
            row[c] = z[0] * b[0][c] + z[1] * b[1][c] + z[2] * b[2][c];
        // A bone's implied fourth row is (0, 0, 0, 1), so the depth row's own offset enters the
        // last column only. With z = (0, 0, 1, 5) and a bone that moves by 2 along z, row[3] is 1
        // * 2 + 5 = 7.
        row[3] += z[3];
    }
    return out;
}

const float* GrTransBones4x4(const GrMatrix* bones, uint32_t count) {
    float* out = ScratchFloats(BONES_4X4, 16 * count);
    for (uint32_t i = 0; i < count; ++i)
        GrTransAffineToDevice(&bones[i], out + 16 * i);
    return out;
}

const float* GrTransBones3x4(const GrMatrix* bones, uint32_t count) {
    float* out = ScratchFloats(BONES_3X4, 12 * count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(out + 12 * i, bones[i].m, 12 * sizeof(float));
    return out;
}

const float* GrTransTexTransforms2x2(const GrMatrix* list, uint32_t listCount, uint32_t count,
                                     const int32_t* index, const GrMatrix* stages, uint32_t stageCount) {
    float* out = ScratchFloats(TEX_2X2, 4 * count);
    for (uint32_t i = 0; i < count; ++i) {
        // This test comes before the choice of source, so -1 skips a stage even when it has an
        // entry in stages.
        if (index[i] == -1)
            continue;
        // A stage below stageCount never looks at the value of its index, so no range check or log
        // message applies to it.
        const float(*m)[4] = i < stageCount ? stages[i].m : TexTransform(list, listCount, index[i]).m;
        float* e           = out + 4 * i;
        e[0] = m[0][0], e[1] = m[1][0], e[2] = m[0][1], e[3] = m[1][1];
    }
    return out;
}

const float* GrTransTexTransforms4x4(const GrMatrix* list, uint32_t listCount, uint32_t count,
                                     const int32_t* index, const uint32_t* mode) {
    float* out = ScratchFloats(TEX_4X4, 16 * count);
    for (uint32_t i = 0; i < count; ++i) {
        if (index[i] == -1)
            continue;
        const GrMatrix& t = TexTransform(list, listCount, index[i]);
        float*          e = out + 16 * i;
        if (mode[i]) {
            GrTransAffineToDevice(&t, e);
            continue;
        }
        // The slot may still hold an affine form from an earlier call, and only some of its
        // elements are set below.
        std::memset(e, 0, 16 * sizeof(float));
        // The translation goes to the third row, not the fourth, so it acts on coordinates given
        // as (u, v, 1). With a scale of 2 and an offset of 0.5, u = 0.25 becomes 0.25 * 2 + 1 *
        // 0.5 = 1.
        e[0] = t.m[0][0], e[4] = t.m[0][1], e[8] = t.m[0][3];
        e[1] = t.m[1][0], e[5] = t.m[1][1], e[9] = t.m[1][3];
        e[10] = 1, e[15] = 1;
    }
    return out;
}

void GrTransDdiGetFrustumMatrices(uint32_t frustumId, float view[16], float projection[16], float eye[3]) {
    GrTransFrustumToDevice(static_cast<const GrFrustum*>(GrIdDeref(DDI_ID_FRUSTUM, frustumId)), view,
                           projection, eye);
}

// ---- Model slots ------------------------------------------------------------------------------

namespace {

// A model's bones are its submodel's combined transforms.
CIGrModel* ModelOf(uint32_t modelId) {
    return static_cast<CIGrModel*>(GrIdDeref(DDI_ID_MODEL, modelId));
}

const GrFrustum* FrustumOf(uint32_t frustumId) {
    return static_cast<const GrFrustum*>(GrIdDeref(DDI_ID_FRUSTUM, frustumId));
}

}  // namespace

void GrTransDdiGetBoneDepthRows(uint32_t frustumId, uint32_t modelId, uint32_t submodel, const float** rows) {
    const GrFrustum* frustum = FrustumOf(frustumId);
    uint32_t         count;
    const GrMatrix*  bones = IGrModelGetSubmodelTransforms(ModelOf(modelId), submodel, &count);
    *rows                  = GrTransBoneDepthRows(frustum, bones, count);
}

// Passes on the pointer the model returns, with no conversion and no scratch array; the bone count
// is dropped, so the caller must know it.
void GrTransDdiGetBoneMatrixArray(uint32_t modelId, uint32_t submodel, const GrMatrix** palette) {
    uint32_t count;
    *palette = IGrModelGetSubmodelTransforms(ModelOf(modelId), submodel, &count);
}

void GrTransDdiGetBoneMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** matrices) {
    // This call also fills *count, which the conversion then reads, so it has to come first.
    const GrMatrix* bones = IGrModelGetSubmodelTransforms(ModelOf(modelId), submodel, count);
    *matrices             = GrTransBones4x4(bones, *count);
}

void GrTransDdiGetBoneMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count, const float** matrices) {
    const GrMatrix* bones = IGrModelGetSubmodelTransforms(ModelOf(modelId), submodel, count);
    *matrices             = GrTransBones3x4(bones, *count);
}

void GrTransDdiGetTexTransforms2x2(uint32_t modelId, uint32_t count, const int32_t* index, const float** out) {
    const CIGrModel* model = ModelOf(modelId);
    uint32_t         listCount, stageCount;
    const GrMatrix*  list   = IGrModelGetTexTransforms(model, &listCount);
    // Stage transforms take part in the 2x2 form only; the 4x4 callback neither fetches nor
    // applies them.
    const GrMatrix*  stages = IGrModelGetStageTransforms(model, &stageCount);
    *out = GrTransTexTransforms2x2(list, listCount, count, index, stages, stageCount);
}

void GrTransDdiGetTexTransforms4x4(uint32_t modelId, uint32_t count, const int32_t* index, const uint32_t* mode,
                                   const float** out) {
    uint32_t        listCount;
    const GrMatrix* list = IGrModelGetTexTransforms2(ModelOf(modelId), &listCount);
    *out                 = GrTransTexTransforms4x4(list, listCount, count, index, mode);
}
