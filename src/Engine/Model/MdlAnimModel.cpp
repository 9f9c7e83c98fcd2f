// The animation operations of a model object: playing, blending and querying
// sequences, deformers, passing sequences on to linked children, the
// per-update advance and the pose pass with its lights, attachment points,
// emitters and streaks.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlAnimPose.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelLoadInternal.h"

namespace {

// Public calls resolve a handle to its model and change the play state in m_anim, setting the
// pose-dirty flag when the visible pose may have changed; a started or blended sequence can also
// pass down the tree of linked children. Each update then advances that state, which yields a
// blend weight, and hands the weight to the pose pass. The pose pass calls back here for lights
// and attachment points, with the bone's matrix on the world stack, and these hooks depend on
// points arriving in ascending order.
constexpr uint32_t POINT_KEY_CONTINUES = 0x8EBF;

// Guards the lookups below: once it holds, m_skel can be dereferenced and sequence 0 exists.
bool HasSequences(const CModel* m) {
    return m->m_skel && !m->m_skel->m_sequences.Empty();
}

void Dirty(CModel* m) {
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

std::u16string Display(const CModel* m) {
    return ModelDisplayName(m->m_skel ? m->m_skel->m_name.c_str() : u"");
}

// Declared ahead because starting and propagating call each other: a start hands its id to the
// children, whose own starts may hand it further down.
void SeqStartObject(CModel* m, const ModelSequence* seq, uint32_t flags);

// Children that follow their parent's animation take the same sequence id.
void SeqPropagate(CModel* m, uint32_t id) {
    if (!m->m_childCount || !m->m_skel)
        return;
    // Children hang on the model's action points but the keys come from the skeleton, so the walk
    // stops at the shorter of the two lists.
    uint32_t points = std::min<uint32_t>(uint32_t(m->m_actionPoints.size()), m->m_skel->m_attachPoints.Count());
    for (uint32_t a = 0; a < points; ++a) {
        uint32_t key = m->m_skel->m_attachPoints[a].key;
        // By index: a start never unlinks, but the list is the parent's.
        for (size_t k = 0; k < m->m_actionPoints[a].children.size(); ++k) {
            CModel* child = m->m_actionPoints[a].children[k];
            if (!(child->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE) || !HasSequences(child))
                continue;
            // The child keeps the play flags of its own current sequence; the parent's flags are
            // not passed down. Only the continue flag may be added, by the point's key or because
            // the child is temporary.
            uint32_t flags = child->m_anim.current.flags;
            if (key == POINT_KEY_CONTINUES || (child->m_flags & MODEL_FLAG_TEMPORARY))
                flags |= SEQ_PLAY_CONTINUE;
            // Looked up again in the child's skeleton: only the id has a meaning across models,
            // while a sequence pointer or index belongs to one skeleton.
            SeqStartObject(child, SeqFind(child->m_skel, id), flags);
        }
    }
}

// AnimStateStart decides whether the children are told as well. The pose is marked dirty either
// way.
void SeqStartObject(CModel* m, const ModelSequence* seq, uint32_t flags) {
    bool handOver = AnimStateStart(&m->m_anim, seq, flags);
    Dirty(m);
    if (handOver)
        SeqPropagate(m, seq->id);
}

// Several sequences may share an id; the deformer operations all resolve it to the first of the
// range, so play, position and stop agree on one sequence. Null when the id is absent.
const ModelSequence* FirstWithId(const CModel* m, uint32_t id) {
    uint32_t first, count;
    SeqFindRange(m->m_skel, id, &first, &count);
    return count ? &m->m_skel->m_sequences[first] : nullptr;
}

// ---- Pose hooks ------------------------------------------------------------------------

struct PoseRun {
    // Lives for one pose pass. The two cursors carry on from one PlacePoint call to the next, so
    // each emitter and streak record is passed at most once.
    CModel*  m;
    uint32_t emitter = 0, streak = 0;
};

void PlaceLight(void* owner, uint32_t l) {
    CModel*                m = static_cast<PoseRun*>(owner)->m;
    const ModelGeomRecord* g = m->m_geom;
    // The skeleton numbers the lights but the geometry describes them, and the two can disagree. A
    // light missing on either side is logged once and left unplaced.
    if (!g || l >= g->m_lights.size() || l >= m->m_iLights.size() || !m->m_iLights[l]) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: a bone carries light %u of %u",
                   Display(m).c_str(), l, g ? uint32_t(g->m_lights.size()) : 0);
        return;
    }
    const ModelLight& light = g->m_lights[l];
    Vec3              v{light.vector[0], light.vector[1], light.vector[2]};
    if (light.kind)
        GrLightSetDirection(m->m_iLights[l], &v, true);
    else
        GrLightSetPosition(m->m_iLights[l], &v, true);
}

// Uses the matrix on top of the world stack, which the bone pass has set to the bone's own before
// it calls a hook.
Vec3 Transformed(const float p[3]) {
    Vec3 v{p[0], p[1], p[2]};
    GrTransTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &v);
    return v;
}

Vec3 Rotated(float x, float y, float z) {
    Vec3 v{x, y, z};
    GrTransTransformDirs(GR_TRANSFORM_WORLD, 0, 1, &v);
    return v;
}

// The emitter's cloud follows its bone from the slot the cloud is drawn in.
void PlaceEmitter(CModel* m, uint32_t e, const float p[3]) {
    // Not null here: PlacePoint returns before its emitter walk when the model has no geometry.
    const ModelGeomRecord* g     = m->m_geom;
    uint32_t               cloud = g->m_emitterCloud[e];
    if (cloud >= m->m_iClouds.size() || cloud >= g->m_sClouds.size() || !m->m_iClouds[cloud].cloud)
        return;
    // Only the sign of the word matters: -1 selects the slot numbered m_boneCount, while 0 or 7
    // both select slot 0.
    int32_t  selector = int32_t(ModelWord(g->m_sClouds[cloud], 4));
    uint32_t slot     = selector < 0 ? g->m_boneCount : 0;
    // Two levels are pushed: the outer holds the bone moved to the point, the inner the slot's
    // transform. Popping the inner by its inverse leaves the emitter relative to that slot, and
    // the last pop restores the bone's matrix for the next emitter or streak.
    GrTransPush(GR_TRANSFORM_WORLD);
    Vec3 at{p[0], p[1], p[2]};
    GrTransTranslate(GR_TRANSFORM_WORLD, &at);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(m->m_grModel, slot);
    GrTransPopInverse(GR_TRANSFORM_WORLD);
    GrCloudSetEmitterTransform(m->m_iClouds[cloud].cloud, g->m_emitterOrdinal[e]);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void PlacePoint(void* owner, uint32_t a, const float p[3]) {
    PoseRun*               run = static_cast<PoseRun*>(owner);
    CModel*                m   = run->m;
    const ModelGeomRecord* g   = m->m_geom;
    if (a < m->m_actionPoints.size()) {
        ModelActionPoint& point = m->m_actionPoints[a];
        for (size_t k = 0; k < point.children.size(); ++k) {
            CModel* child = point.children[k];
            // The flag decides what m_position means: a child placed by the pose gets world
            // position and axes, while any other child gets slot 0 of its graphics model set from
            // the stack and keeps the point in the bone's space.
            if (child->m_flags & MODEL_FLAG_PLACED_BY_POSE) {
                child->m_position = Transformed(p);
                child->m_forward  = Rotated(0, 1, 0);
                child->m_up       = Rotated(0, 0, -1);
                // The child's own bones hang from the placement just written, so it must be posed
                // again.
                child->m_flags |= MODEL_FLAG_ORIENTED | MODEL_FLAG_POSE_DIRTY;
                ImpostorPlace(child);
            } else {
                GrTransPush(GR_TRANSFORM_WORLD);
                Vec3 at{p[0], p[1], p[2]};
                GrTransTranslate(GR_TRANSFORM_WORLD, &at);
                if (child->m_grModel)
                    GrModelSetTransform(child->m_grModel, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                child->m_position = {p[0], p[1], p[2]};
            }
        }
        // Every push in the loop above has been popped, so the bone's matrix is on top again and
        // the point is stored in world space.
        Vec3 world = Transformed(p);
        std::memcpy(point.position, &world, sizeof(point.position));
        point.key = m->m_skel->m_attachPoints[a].key;
        Vec3 dir  = Rotated(0, 1, 0);
        std::memcpy(point.direction, &dir, sizeof(point.direction));
    }
    // Children and action points are served even without a geometry; only emitters and streaks
    // need its records.
    if (!g)
        return;
    // Emitters are grouped by point; a geometry from another file may have
    // more points than the skeleton, so the counts bound the walk.
    for (; run->emitter < g->m_emitters.size() && g->m_emitters[run->emitter][16] == a; ++run->emitter)
        PlaceEmitter(m, run->emitter, p);
    // The same grouped walk as for emitters. With records at points 0, 0 and 2, point 0 takes two,
    // point 1 none and point 2 the third. The second bound covers the model's state array, which
    // is indexed in step with the records.
    for (; run->streak < g->m_streakEmitters.size() && run->streak < m->m_streakEmitters.size() &&
           ModelWord(g->m_streakEmitters[run->streak], STREAK_POINT_A) == a;
         ++run->streak) {
        const uint8_t*      rec   = g->m_streakEmitters[run->streak];
        ModelStreakEmitter& state = m->m_streakEmitters[run->streak];
        float               o[3], d[3];
        for (int c = 0; c < 3; ++c) {
            // Offsets are in bytes: the origin is read at 16, 20 and 24, the direction at 28, 32
            // and 36.
            o[c] = ModelFloat(rec, STREAK_ORIGIN + 4 * c);
            d[c] = ModelFloat(rec, STREAK_DIRECTION + 4 * c);
        }
        // The origin goes through the direction transform too, so it is stored as a turned offset
        // and not as a world position.
        Vec3 origin = Rotated(o[0], o[1], o[2]), dir = Rotated(d[0], d[1], d[2]);
        std::memcpy(state.origin, &origin, sizeof(state.origin));
        std::memcpy(state.direction, &dir, sizeof(state.direction));
    }
}

}  // namespace

// ---- Public operations ---------------------------------------------------------------------

void ModelPlayAnim(HModel model, uint32_t id, uint32_t flags) {
    CModel* m = ModelFromHandle(model);
    if (HasSequences(m))
        SeqStartObject(m, SeqFind(m->m_skel, id), flags);
}

void ModelPlaySequence(HModel model, uint32_t seqIndex, uint32_t flags) {
    CModel* m = ModelFromHandle(model);
    // Tested before the index, so a model without sequences ignores the call whatever index it is
    // given.
    if (!HasSequences(m))
        return;
    ASSERTMSG(seqIndex < m->m_skel->m_sequences.Count(), "seqIndex < m_skel->m_seqCount");
    SeqStartObject(m, &m->m_skel->m_sequences[seqIndex], flags);
}

void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime, float rampIn,
                        float rampOut, float blendRatio) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    int32_t offset = AnimSecondsToTicks(startOffset), blend = AnimSecondsToTicks(blendTime);
    int32_t in = AnimSecondsToTicks(rampIn), out = AnimSecondsToTicks(rampOut);
    if (!HasSequences(m))
        return;
    // Summed in 64 bits because two ramps of 1,500,000,000 ticks each fit an int32_t but their sum
    // does not.
    ASSERTMSG(int64_t(in) + out <= blend, "rampInTime+rampOutTime<=blendTime");
    // While an overlay is set, a further blend is dropped rather than queued, and the children
    // hear nothing of it.
    if (m->m_anim.overlay)
        return;
    ASSERTMSG(seqIndex < m->m_skel->m_sequences.Count(), "seqIndex < m_skel->m_seqCount");
    const ModelSequence* seq = &m->m_skel->m_sequences[seqIndex];
    AnimStateBlend(&m->m_anim, seq, offset, blend, in, out, blendRatio);
    Dirty(m);
    // Children get an ordinary start of the same id with their own flags; the offset, ramps and
    // ratio stay with this model.
    SeqPropagate(m, seq->id);
}

void ModelGetSequenceRange(HModel model, uint32_t id, uint32_t* seqCount, uint32_t* seqStartIndex) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(seqCount, "seqCount");
    ASSERTMSG(seqStartIndex, "seqStartIndex");
    *seqCount      = 0;
    *seqStartIndex = 0;
    // SeqFindRange takes the start before the count, the reverse of this function's parameters.
    // Without sequences both results stay 0.
    if (HasSequences(m))
        SeqFindRange(m->m_skel, id, seqStartIndex, seqCount);
}

void ModelGetSequenceInfo(HModel model, uint32_t seqIndex, ModelSequenceInfo* data) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(data, "data");
    if (!HasSequences(m)) {
        *data = {};
        return;
    }
    // A bad index falls back to sequence 0, which exists after the test above; the caller can tell
    // from the id returned.
    if (seqIndex >= m->m_skel->m_sequences.Count()) {
        LogMsg(LOG_ERROR, "Attempt to query invalid sequence %d on model %S", int32_t(seqIndex), Display(m).c_str());
        seqIndex = 0;
    }
    const ModelSequence& s = m->m_skel->m_sequences[seqIndex];
    data->id       = s.id;
    // Times are in ticks of 0.00001 s: start 100000 and end 350000 give 2.5 seconds.
    data->duration = float(int32_t(s.end) - int32_t(s.start)) * 0.00001f;
    data->value    = s.value;
}

const SequenceMarker* ModelGetSequenceMarkers(HModel model, uint32_t seqIndex, uint32_t* count) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(count, "count");
    *count = 0;
    // A bad index gives null and a count of 0 here, with no fallback to sequence 0. The pointer
    // returned is not a copy, so the caller must not free it.
    if (!HasSequences(m) || seqIndex >= m->m_skel->m_sequences.Count())
        return nullptr;
    const ModelSequence& s = m->m_skel->m_sequences[seqIndex];
    *count                 = s.markerCount;
    return s.markerCount ? s.markers : nullptr;
}

void ModelGetSequenceIds(HModel model, TArray<uint32_t>* sequenceArray) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(sequenceArray, "sequenceArray");
    if (!m->m_skel)
        return;
    // Ids are appended after what the array already holds, in skeleton order, and an id shared by
    // two sequences appears twice.
    sequenceArray->Reserve(sequenceArray->Count() + m->m_skel->m_sequences.Count());
    for (const ModelSequence& s : m->m_skel->m_sequences)
        sequenceArray->Add(s.id);
}

void ModelPlayDeformers(HModel model, uint32_t id, float weight, uint32_t flags) {
    CModel* m = ModelFromHandle(model);
    if (!HasSequences(m))
        return;
    const ModelSequence* seq = FirstWithId(m, id);
    if (!seq) {
        LogMsgW(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x", Display(m).c_str(), id);
        return;
    }
    AnimDeformerResult r = DeformersAdd(&m->m_anim, m->m_skel, seq, 0, weight, flags);
    // Other results leave the pose as it was, so no new pose pass is asked for.
    if (r == DEFORMERS_ADDED || r == DEFORMERS_RESTARTED)
        Dirty(m);
}

void ModelSetDeformersPosition(HModel model, uint32_t id, float fraction) {
    CModel* m = ModelFromHandle(model);
    if (!HasSequences(m))
        return;
    if (const ModelSequence* seq = FirstWithId(m, id)) {
        if (DeformersSetPosition(&m->m_anim, seq, fraction))
            Dirty(m);
    }
}

void ModelStopDeformers(HModel model, uint32_t id) {
    CModel* m = ModelFromHandle(model);
    if (!HasSequences(m))
        return;
    if (const ModelSequence* seq = FirstWithId(m, id)) {
        if (DeformersStop(&m->m_anim, seq))
            Dirty(m);
    }
}

// ---- The update's share ---------------------------------------------------------------------

void SeqStart(CModel* model, const ModelSequence* seq, uint32_t flags) {
    SeqStartObject(model, seq, flags);
}

float AnimAdvance(CModel* m, int32_t ticks) {
    // A weight of 0 makes the pose pass use the current sequence alone.
    if (!HasSequences(m))
        return 0;
    // Time never runs back: a negative frame time advances nothing.
    bool  moved = false;
    float w     = AnimStateAdvance(&m->m_anim, std::max(ticks, 0), m, &moved);
    if (moved)
        Dirty(m);
    return w;
}

void AnimPoseEvaluate(CModel* m, float w) {
    const ModelSkelRecord* skel = m->m_skel;
    // Bones that still name their parents have no stack climbs to pose by.
    if (!skel || skel->m_bones.Empty() || !m->m_grModel || (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_PARENT_IDS))
        return;
    const ModelView& view = ModelViewTop();
    // New for each pass, so both cursors start at 0 along with the bone pass's point counter.
    PoseRun          run{m};
    HGrModel         effect = (m->m_flags & MODEL_FLAG_EFFECT_MODEL) ? m->m_grEffectModel : nullptr;
    AnimPoseContext  c{skel, &m->m_anim, w, m->m_grModel, effect, view.facing, view.facingFlat, &run,
                      PlaceLight, PlacePoint};
    AnimPoseBones(c);
    // The cursors are final only once the bones are done. With 12 points in the skeleton, an
    // emitter at point 12 is never reached and the emitter cursor stops in front of it.
    const ModelGeomRecord* g = m->m_geom;
    // A geometry combined from other files can have emitters or streaks at
    // points this skeleton lacks: they stay where they were.
    if (g && (run.emitter != g->m_emitters.size() || run.streak != g->m_streakEmitters.size())) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                   u"Model %s: the skeleton places %u of %u emitters and %u of %u streak emitters",
                   Display(m).c_str(), run.emitter, uint32_t(g->m_emitters.size()), run.streak,
                   uint32_t(g->m_streakEmitters.size()));
    }
    AnimPoseTextures(c);
}

void AnimCameraEvaluate(CModel* m, const ModelCamera* camera, float position[3], float orientation[4],
                        float* value) {
    // No time is added and the weight is dropped: the camera follows the current sequence's time
    // only, without blending in the secondary one.
    AnimAdvance(m, 0);
    // The head's resting values go out first, so a channel without keys keeps them. Words 9, 10
    // and 11 are the key counts for position, rotation and value.
    std::memcpy(position, &camera->head[1], 3 * sizeof(float));
    std::memcpy(orientation, &camera->head[4], 4 * sizeof(float));
    std::memcpy(value, &camera->head[8], sizeof(float));
    int32_t t = m->m_anim.current.time;
    // The count must be tested here, since with 0 keys the interpolation would still read the
    // first value.
    if (camera->head[9])
        AnimInterpVec3(camera->posTimes, camera->positions, camera->head[9], t, position);
    if (camera->head[10])
        AnimInterpQuat(camera->rotTimes, camera->rotations, camera->head[10], t, orientation);
    if (camera->head[11])
        *value = AnimInterpScalar(camera->scaleTimes, camera->scales, camera->head[11], t);
}
