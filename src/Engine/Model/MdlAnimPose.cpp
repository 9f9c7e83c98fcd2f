// The pose pass: the play states into one matrix per bone, written as the
// graphics model's transform slots, and the texture animations into texture
// transforms.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimPose.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

constexpr uint32_t BONE_LEVELS       = 0xFF;
constexpr uint32_t BONE_LIGHT        = 1u << 26;
constexpr uint32_t BONE_NO_SLOT      = 1u << 28;
constexpr uint32_t BONE_BILLBOARD    = 1u << 30;
constexpr uint32_t BONE_BILLBOARD_UP = 1u << 31;
constexpr uint32_t TEXANIM_CLOCK      = 1u << 27;
constexpr uint32_t TEXANIM_PROJECTION = 1u << 29;

const float kIdentityQuat[4] = {0, 0, 0, 1};

// One bone's channels at one time; absent channels hold their neutral value.
struct Channels {
    float pos[3]   = {0, 0, 0};
    float rot[4]   = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
    bool  hasRot = false, hasScale = false;
};

[[gnu::always_inline]] inline Channels Sample(const ModelBone& b, int32_t t) {
    Channels c;
    if (b.posCount)
        AnimInterpVec3(b.posTimes, b.positions, b.posCount, t, c.pos);
    if (b.rotCount) {
        AnimInterpQuat(b.rotTimes, b.rotations, b.rotCount, t, c.rot);
        c.hasRot = true;
    }
    if (b.scaleCount) {
        AnimInterpVec3(b.scaleTimes, b.scales, b.scaleCount, t, c.scale);
        c.hasScale = true;
    }
    return c;
}

// A collapsed bone (scale keys at 0 hide a part) keeps a tiny positive
// scale; a mirroring scale is not representable and is taken as its size.
// By value: the common case keeps the scale in registers.
struct Scale3 {
    float s[3];
};

[[gnu::noinline]] Scale3 PositiveScaleSlow(Scale3 v) {
    float* s = v.s;
    if (s[0] < 0 || s[1] < 0 || s[2] < 0)
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Model: negative bone scale (%f, %f, %f) taken as its size",
                    double(s[0]), double(s[1]), double(s[2]));
    for (int i = 0; i < 3; ++i)
        s[i] = std::max(std::fabs(s[i]), 1e-6f);
    return v;
}

inline void PositiveScale(float s[3]) {
    if (!(s[0] > 0 && s[1] > 0 && s[2] > 0)) {
        const Scale3 v = PositiveScaleSlow({{s[0], s[1], s[2]}});
        s[0] = v.s[0], s[1] = v.s[1], s[2] = v.s[2];
    }
}

// The matrix flags a scale gives, as the transform stack sets them.
uint32_t ScaleFlags(const float s[3]) {
    float dxy = s[0] - s[1], dyz = s[1] - s[2];
    return dxy * dxy + dyz * dyz < 0.0001f ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

// out = m x rows, with the transform stack's arithmetic (GrMatrixPostMultiplyRows)
// term for term, so a bone is the same to the bit on either path; out may be
// m. A row of out is a0 x rows[0] + a1 x rows[1] + a2 x rows[2] in that order,
// then a3 on its last element: -0 added to the others leaves them as they are.
[[gnu::always_inline]] inline void PostMultiply(GrMatrix* out, const GrMatrix& m, const float (&rows)[3][4],
                                                uint32_t kind) {
    // Built from the elements (not loaded): the rows were just computed one by one.
    const __m128 b0 = _mm_setr_ps(rows[0][0], rows[0][1], rows[0][2], rows[0][3]);
    const __m128 b1 = _mm_setr_ps(rows[1][0], rows[1][1], rows[1][2], rows[1][3]);
    const __m128 b2 = _mm_setr_ps(rows[2][0], rows[2][1], rows[2][2], rows[2][3]);
    __m128       r[3];
    for (int i = 0; i < 3; ++i) {
        const float* a = m.m[i];
        __m128       v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[0]), b0), _mm_mul_ps(_mm_set1_ps(a[1]), b1));
        v              = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(a[2]), b2));
        r[i]           = _mm_add_ps(v, _mm_setr_ps(-0.0f, -0.0f, -0.0f, a[3]));
    }
    out->flags = m.flags | kind;
    for (int i = 0; i < 3; ++i)
        _mm_storeu_ps(out->m[i], r[i]);
}

// A billboard strips the rotation and turns to the view; the transform stack
// does that, so the matrix goes through it (the caller has pushed a level).
[[gnu::noinline]] void ApplyBillboard(const AnimPoseContext& c, GrMatrix* m, uint32_t flags, const float pivot[3],
                                      bool keepPivot, const float pos[3], const float rot[4], bool hasRot,
                                      const float scale[3], bool hasScale) {
    GrTransSetMatrix(GR_TRANSFORM_WORLD, m);
    if (hasRot) {
        float rows[3][4];
        QuatToMatrix(rot, pos, rows);
        GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        Vec3 v{pos[0], pos[1], pos[2]};
        GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    }
    GrTransStrip(GR_TRANSFORM_WORLD, GR_MATRIX_NORMALIZE_ROTATION);
    const float(*basis)[4] = (flags & BONE_BILLBOARD_UP) ? c.facingFlat : c.facing;
    GrTransMultiply(GR_TRANSFORM_WORLD, basis[0], basis[1], basis[2]);
    if (hasScale) {
        Vec3 v{scale[0], scale[1], scale[2]};
        GrTransScale(GR_TRANSFORM_WORLD, &v);
    }
    if (!keepPivot) {
        Vec3 back{-pivot[0], -pivot[1], -pivot[2]};
        GrTransTranslate(GR_TRANSFORM_WORLD, &back);
    }
    *m = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
}

// m = parent x position x rotation x billboard x scale, and x
// translation(-pivot) unless `keepPivot` (lights and attachment points of the
// bone are placed before it). Without a billboard the local part is one product.
[[gnu::always_inline]] inline void ApplyLocal(const AnimPoseContext& c, GrMatrix* m, const GrMatrix& parent,
                                              uint32_t flags, const float pivot[3], bool keepPivot,
                                              const float pos[3], const float rot[4], bool hasRot, float scale[3],
                                              bool hasScale) {
    if (hasScale)
        PositiveScale(scale);
    if (flags & (BONE_BILLBOARD | BONE_BILLBOARD_UP)) {
        *m = parent;
        ApplyBillboard(c, m, flags, pivot, keepPivot, pos, rot, hasRot, scale, hasScale);
        return;
    }
    float    rows[3][4] = {{1, 0, 0, pos[0]}, {0, 1, 0, pos[1]}, {0, 0, 1, pos[2]}};
    uint32_t kind       = 0;
    if (hasRot) {
        QuatToMatrix(rot, pos, rows);
        kind |= GR_MATRIX_ROTATE;
    }
    if (hasScale) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                rows[r][k] *= scale[k];
        kind |= ScaleFlags(scale);
    }
    if (!keepPivot) {
        for (int r = 0; r < 3; ++r)
            rows[r][3] -= rows[r][0] * pivot[0] + rows[r][1] * pivot[1] + rows[r][2] * pivot[2];
    }
    PostMultiply(m, parent, rows, kind);
}

// Bone of a blend of two sources with weight k on B.
void ApplyBlend(const AnimPoseContext& c, GrMatrix* m, const GrMatrix& parent, const float pivot[3],
                bool keepPivot, uint32_t flags, const Channels& a, const Channels& b, float k) {
    float pos[3], rot[4], scale[3];
    for (int i = 0; i < 3; ++i) {
        pos[i]   = pivot[i] + (1 - k) * a.pos[i] + k * b.pos[i];
        scale[i] = (1 - k) * a.scale[i] + k * b.scale[i];
    }
    QuatNlerp(a.hasRot ? a.rot : kIdentityQuat, b.hasRot ? b.rot : kIdentityQuat, k, rot);
    ApplyLocal(c, m, parent, flags, pivot, keepPivot, pos, rot, a.hasRot || b.hasRot, scale,
               a.hasScale || b.hasScale);
}

// The set a sequence plays, or the skeleton's own when that set did not load.
const ModelSkelRecord* SetOrOwn(const ModelSkelRecord* skel, const ModelSequence* seq) {
    if (!seq)
        return skel;
    if (const ModelSkelRecord* set = AnimSetOf(skel, seq))
        return set;
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: sequence 0x%x plays animation set %u, which did not load",
               ModelDisplayName(skel->m_name.c_str()).c_str(), seq->id, seq->animSet);
    return skel;
}

// The transform slots of a graphics model, resolved once per pass. A geometry
// from another file may draw with fewer bones than the skeleton has: the
// slots it lacks have nothing to move.
struct Slots {
    GrCombiner* combiner = nullptr;
    uint32_t    tag = 0, count = 0;

    explicit Slots(HGrModel model) {
        if (!model)
            return;
        CIGrModel* g = IGrModelFromHandle(model);
        combiner     = &g->m_combiner;
        tag          = g->m_tag;
        count        = combiner->m_worldToCombined.Count();
    }
    void Set(uint32_t n, const GrMatrix& m) const {
        if (n < count)
            GrCombinerSetMatrix(combiner, n, tag, m);
    }
};

}  // namespace

// The bones' matrices stay in the pass's own stack of levels (as the world
// stack would hold them after each bone's pop and push); the world stack
// itself is used only where a bone turns to the view or places its lights and
// attachment points, one level pushed over the bone's parent.
void AnimPoseBones(const AnimPoseContext& c) {
    const ModelSkelRecord* skel = c.skel;
    const ModelAnimState&  st   = *c.anim;
    const ModelSkelRecord* set1 = SetOrOwn(skel, st.current.sequence);
    const ModelSkelRecord* set2 = c.w != 0 ? SetOrOwn(skel, st.secondary.sequence) : nullptr;
    int32_t                t1 = st.current.time, t2 = st.secondary.time;
    uint32_t               slot = 0, light = 0, point = 0;
    const DeformerEntry*   d    = st.deformers.data();
    const DeformerEntry*   dEnd = d + st.deformers.size();
    const uint32_t         count = skel->m_bones.Count();
    const Slots            slots(c.grModel), effectSlots(c.grEffectModel);
    GrMatrix               levels[PUSH_COUNT + 1];
    uint32_t               level = 0;
    levels[0]                    = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
    for (uint32_t i = 0; i < count; ++i) {
        const ModelBone& bone  = skel->m_bones[i];
        const ModelBone& bone1 = set1->m_bones[i];
        const float*     pivot = bone1.pivot;
        // Climb back to the parent's level; the bone takes the level above it.
        const uint32_t climb = bone.flags & BONE_LEVELS;
        ASSERTMSG(climb <= level, "climb <= level");
        level -= climb;
        ASSERTMSG(level < PUSH_COUNT, "level < PUSH_COUNT");
        const GrMatrix& parent = levels[level];
        GrMatrix*       m      = &levels[++level];
        uint32_t points = (bone.flags >> 8) & 0x1F;
        // Several deformer entries of one bone each multiply in its position,
        // rotation and scale; the pivot goes back once, after the last.
        const bool hooks   = (bone.flags & BONE_LIGHT) || points;
        const bool onStack = hooks || (bone.flags & (BONE_BILLBOARD | BONE_BILLBOARD_UP));
        if (onStack)
            GrTransPush(GR_TRANSFORM_WORLD);
        while (d != dEnd && d->bone < i)
            ++d;
        if (d != dEnd && d->bone == i) {
            Channels a = Sample(bone1, t1);
            for (const GrMatrix* from = &parent; d != dEnd && d->bone == i; ++d, from = m) {
                const ModelSkelRecord* setB = SetOrOwn(skel, d->sequence);
                bool                   last = d + 1 == dEnd || d[1].bone != i;
                ApplyBlend(c, m, *from, pivot, hooks || !last, bone.flags, a, Sample(setB->m_bones[i], d->time),
                           d->weight);
            }
        } else if (set2) {
            ApplyBlend(c, m, parent, pivot, hooks, bone.flags, Sample(bone1, t1), Sample(set2->m_bones[i], t2), c.w);
        } else {
            Channels a = Sample(bone1, t1);
            float    pos[3];
            for (int k = 0; k < 3; ++k)
                pos[k] = pivot[k] + a.pos[k];
            ApplyLocal(c, m, parent, bone.flags, pivot, hooks, pos, a.rot, a.hasRot, a.scale, a.hasScale);
        }
        if (hooks) {
            GrTransSetMatrix(GR_TRANSFORM_WORLD, m);
            if (bone.flags & BONE_LIGHT) {
                if (c.light)
                    c.light(c.owner, light);
                ++light;
            }
            for (uint32_t k = 0; k < points; ++k, ++point) {
                if (c.point && point < skel->m_attachPoints.Count())
                    c.point(c.owner, point, skel->m_attachPoints[point].position);
            }
            Vec3 back{-pivot[0], -pivot[1], -pivot[2]};
            GrTransTranslate(GR_TRANSFORM_WORLD, &back);
            *m = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
        }
        if (onStack)
            GrTransPop(GR_TRANSFORM_WORLD, 1);
        if (!(bone.flags & BONE_NO_SLOT)) {
            slots.Set(slot, *m);
            effectSlots.Set(slot, *m);
            ++slot;
        }
    }
}

void AnimPoseTextures(const AnimPoseContext& c) {
    const ModelSkelRecord* skel = c.skel;
    const ModelAnimState&  st   = *c.anim;
    for (uint32_t k = 0; k < skel->m_texAnims.Count(); ++k) {
        const ModelTexAnim& a = skel->m_texAnims[k];
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        float base[3];
        std::memcpy(base, a.head, sizeof(base));
        uint32_t flags = a.head[3];
        uint32_t nT = a.counts[0], nS = a.counts[1];
        auto translation = [&](int32_t t, float out[3]) {
            out[0] = out[1] = out[2] = 0;
            if (nT)
                AnimInterpVec3(a.times[0], a.values[0], nT, t, out);
        };
        auto scaling = [&](int32_t t, float out[3]) {
            out[0] = out[1] = out[2] = 1;
            if (nS)
                AnimInterpVec3(a.times[1], a.values[1], nS, t, out);
        };
        float move[3], size[3];
        if (!(flags & TEXANIM_CLOCK) && c.w != 0) {
            float m1[3], m2[3], s1[3], s2[3];
            translation(st.current.time, m1);
            translation(st.secondary.time, m2);
            scaling(st.current.time, s1);
            scaling(st.secondary.time, s2);
            for (int i = 0; i < 3; ++i) {
                move[i] = base[i] + (1 - c.w) * m1[i] + c.w * m2[i];
                size[i] = (1 - c.w) * s1[i] + c.w * s2[i];
            }
        } else {
            int32_t t = st.current.time;
            if (flags & TEXANIM_CLOCK) {
                int32_t last = std::max(nT ? a.times[0][nT - 1] : 0, nS ? a.times[1][nS - 1] : 0);
                t            = ModelClockFreeRun(last);
            }
            translation(t, move);
            scaling(t, size);
            for (int i = 0; i < 3; ++i)
                move[i] += base[i];
        }
        Vec3 v{move[0], move[1], move[2]};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, &v);
        if (nS) {
            Vec3 s{size[0], size[1], size[2]};
            GrTransScale(GR_TRANSFORM_TEXTURE, &s);
        }
        Vec3 centre{-0.5f, -0.5f, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, &centre);
        if (flags & TEXANIM_PROJECTION) {
            Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1};
            GrTransTranslate(GR_TRANSFORM_TEXTURE, &half);
            GrTransScale(GR_TRANSFORM_TEXTURE, &flip);
        }
        GrModelSetLayerTransform(c.grModel, k);
        if (c.grEffectModel)
            GrModelSetLayerTransform(c.grEffectModel, k);
    }
}
