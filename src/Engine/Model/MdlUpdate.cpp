// The per-frame driver of models: the model clock's tick, the update that
// advances, poses and queues a model and its children, placement, the stack
// of model views and the level-of-detail rule.
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlEvent.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelRecord.h"

namespace {

constexpr int32_t PURGE_TICKS   = 1000000;  // 10 s
constexpr int32_t FADE_IN_TICKS = 40000;    // 0.4 s
// Limits for squared distance times 72 over model size. For a size of 72 they fall at distances
// 500 and 1250; a model twice as large gets there at about 707 and 1768.
constexpr float   LOD_2_METRIC  = 250000.0f;
constexpr float   LOD_4_METRIC  = 1562500.0f;
// Children whose skeleton has any of these draw nothing while their
// parent's clouds are hidden.
constexpr uint32_t LINK_CLOUD_PARTS   = 0xF2;
// The link bits are read from the class flags of the child's skeleton. This one keeps a child
// updating while its attachment point is hidden.
constexpr uint32_t LINK_UPDATE_HIDDEN = 0x4;
constexpr uint32_t LINK_AT_POSITION   = 0x40;
constexpr uint32_t LINK_AT_PLACEMENT  = 0x80;

// Ticks gathered since ModelPurgeExpired last ran; used by ModelTick.
int32_t s_purge;
Vec3    s_wind{0, 0, 0};

// Identity in both facing matrices and a zero position, for use before ModelSetView is called.
ModelView BaseView() {
    ModelView v{};
    for (int r = 0; r < 3; ++r) {
        v.facing[r][r]     = 1;
        v.facingFlat[r][r] = 1;
    }
    return v;
}

// The stack starts with one view and ModelPopView asserts that one remains, which is what lets
// callers take back() without a test.
std::vector<ModelView>& Views() {
    static std::vector<ModelView> views{BaseView()};
    return views;
}

// 100000 ticks make a second and fractions are cut off: a frame of 1/60 s counts as 1666.
int32_t Ticks(float seconds) {
    return int32_t(seconds * 100000.0f);
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Length2(const Vec3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Compares the squared length, so lengths from about 0.995 to 1.005 pass.
bool Unit(const Vec3& v) {
    return Finite(v) && std::fabs(Length2(v) - 1.0f) < 0.01f;
}

// The common end of the three position setters. ImpostorPlace comes last so that it finds the new
// placement in the model.
void Place(CModel* m, const Vec3& position, const Vec3& forward, const Vec3& up, bool oriented) {
    m->m_position = position;
    m->m_forward  = forward;
    m->m_up       = up;
    if (oriented)
        m->m_flags |= MODEL_FLAG_ORIENTED;
    else
        m->m_flags &= ~MODEL_FLAG_ORIENTED;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    ImpostorPlace(m);
}

// Stores the current world transform in slot 0 of both models, so the matrix must be set up before
// the call.
void SetSlotZero(CModel* m) {
    if (m->m_grModel)
        GrModelSetTransform(m->m_grModel, 0);
    if (m->m_grEffectModel)
        GrModelSetTransform(m->m_grEffectModel, 0);
}

// Zero opacity keeps the main model off the list, but the effect model is queued regardless.
void QueueOwn(CModel* m, TArray<HGrModel>* list) {
    if (m->m_opacity && m->m_grModel)
        list->Add(m->m_grModel);
    if (m->m_grEffectModel)
        list->Add(m->m_grEffectModel);
}

// Queues a whole tree without advancing it, for a frame in which ModelUpdate finds nothing to do.
// Children at a hidden attachment point are left out with all below them.
void QueueGrModels(CModel* m, TArray<HGrModel>* list) {
    QueueOwn(m, list);
    if (!(m->m_flags & MODEL_FLAG_LOADED) || !m->m_childCount)
        return;
    for (ModelActionPoint& p : m->m_actionPoints) {
        if (!p.visible)
            continue;
        for (CModel* child : p.children)
            QueueGrModels(child, list);
    }
}

// Submodels are numbered geosets first, then clouds, so cloud calls pass the geoset count as
// first.
void SetSubmodels(CModel* m, uint32_t first, uint32_t count, uint32_t visible) {
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetSubmodelVisible(m->m_grModel, first + i, visible);
}

// Readiness of the materials and the fade-in that follows it.
void Fade(CModel* m) {
    // A model found ready at its first check owes no fade and goes straight to its target opacity.
    // One that had to wait is marked, and fades in from the moment it became ready.
    if (!(m->m_flags2 & MODEL_READY)) {
        if (MdlMtlSetIsReady(m->m_geom, m->m_mtl.opaque)) {
            m->m_flags2 |= MODEL_READY;
            m->m_flags |= MODEL_CREATE_READY;
            m->m_fadeStart = ModelClockNow();
        } else {
            m->m_flags2 |= MODEL_FADE_OWED;
        }
    }
    if ((m->m_flags2 & MODEL_FADE_OWED) && (m->m_flags2 & MODEL_READY)) {
        const uint32_t elapsed = ModelClockNow() - m->m_fadeStart;
        // The unsigned difference survives a wrap of the clock; read as signed, it also rejects a
        // start that lies ahead of now.
        if (int32_t(elapsed) >= 0 && int32_t(elapsed) < FADE_IN_TICKS) {
            // Multiplied before the division so that integer arithmetic keeps the fraction: target
            // 200 after 10000 ticks gives 200 * 10000 / 40000 = 50.
            ModelApplyOpacity(m, m->m_targetOpacity * elapsed / FADE_IN_TICKS, false);
        } else {
            m->m_flags2 &= ~MODEL_FADE_OWED;
            ModelApplyOpacity(m, m->m_targetOpacity, false);
        }
    } else if (m->m_opacity != m->m_targetOpacity && (!m->m_impostor || ImpostorGetFadeLevel(m->m_impostor) < 0)) {
        // Opacity is left alone while the impostor reports a fade level of 0 or more.
        ModelApplyOpacity(m, m->m_targetOpacity, false);
    }
}

// Places and updates the children linked at every attachment point.
void UpdateChildren(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags) {
    uint32_t results = 0;
    for (uint32_t point = 0; point < m->m_actionPoints.size(); ++point) {
        // An ended child is unlinked by moving the last one into its place:
        // that one is updated next, at the same index.
        for (size_t i = 0; i < m->m_actionPoints[point].children.size();) {
            ModelActionPoint& p     = m->m_actionPoints[point];
            CModel*           child = p.children[i];
            const uint32_t    link  = child->m_skel->m_classFlags;
            // A hidden point skips its child unless the child or its skeleton asks for updates
            // anyway. A child placed by the pose is skipped in either case. Skipped children add
            // nothing to results.
            if ((!p.visible && !(child->m_flags & MODEL_FLAG_UPDATE_HIDDEN) && !(link & LINK_UPDATE_HIDDEN)) ||
                (child->m_flags & MODEL_FLAG_PLACED_BY_POSE)) {
                ++i;
                continue;
            }
            const uint32_t childFlags = ((flags & MODEL_UPDATE_HIDE_CLOUDS) && (link & LINK_CLOUD_PARTS)) ? MODEL_UPDATE_NO_DRAW : 0;
            if (child->m_grModel)
                GrModelGetTransform(child->m_grModel, 0);
            if (child->m_scale != 1.0f)
                GrTransScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
            // ModelChooseLod measures from m_position, so the child's detail follows the parent's
            // distance.
            child->m_position = m->m_position;
            // Position without rotation. This test comes first, so it wins when a skeleton has
            // both link bits.
            if (link & LINK_AT_POSITION) {
                GrTransIdentity(GR_TRANSFORM_WORLD);
                GrTransTranslate(GR_TRANSFORM_WORLD, &m->m_position);
                SetSlotZero(child);
            } else if (link & LINK_AT_PLACEMENT) {
                // The parent's rotation and position alone: the slot loaded
                // above already holds the parent's world matrix.
                GrTransIdentity(GR_TRANSFORM_WORLD);
                if (m->m_flags & MODEL_FLAG_ORIENTED) {
                    float rows[3][4];
                    ModelWorldRows(m->m_position, m->m_forward, m->m_up, 1.0f, rows);
                    GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
                } else {
                    GrTransTranslate(GR_TRANSFORM_WORLD, &m->m_position);
                }
                SetSlotZero(child);
            }
            // Detail is chosen before the update so that the child is queued with the right
            // geometry. The parent's flags are passed down too, and so reach deeper levels.
            ModelChooseLod(child, childFlags | flags);
            // The list length before the update shows afterwards whether the child or anything
            // below it was queued.
            const uint32_t before = list ? list->Count() : 0;
            const uint32_t result = ModelUpdateObject(child, ticks, list, childFlags | flags);
            // A temporary child has ended when its update leaves the pose flag clear and queued
            // nothing. Without a list the flag alone decides.
            if ((child->m_flags & MODEL_FLAG_TEMPORARY) && !(result & MODEL_FLAG_POSE_DIRTY) &&
                (!list || list->Count() == before)) {
                ModelUnlinkAt(m, point, child);
                continue;
            }
            results |= result;
            ++i;
        }
    }
    // Keeps the parent dirty while a child still needs updates; otherwise ModelUpdateObject would
    // return early for a still parent and not reach the child.
    if (results & MODEL_FLAGS_NEED_UPDATE)
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

}  // namespace

// ---- Clock ----------------------------------------------------------------------------

void ModelTick(float seconds) {
    // Runs before the advance, so impostors get the time of the frame just ended.
    ImpostorTick(ModelClockNow());
    const int32_t ticks = Ticks(seconds);
    ModelClockAdvance(ticks);
    ModelPreloadUpdate();
    // Summed in 64 bits: a long frame cannot wrap the accumulator negative.
    int64_t purge = int64_t(s_purge) + ticks;
    // At 990000 plus 20000 ticks the purge runs and the count restarts at 0, dropping the excess.
    // A negative sum, possible with negative time, also purges and restarts.
    if (purge >= PURGE_TICKS || purge < 0) {
        s_purge = 0;
        ModelPurgeExpired();
    } else {
        s_purge = int32_t(purge);
    }
    MdlMtlCacheAge(ticks);
}

// ---- Views ------------------------------------------------------------------------------

void ModelSetView(float x, float y, float z, float dirX, float dirY, float dirZ) {
    // Changes the top view alone; views below it on the stack keep their values.
    ModelView& v  = Views().back();
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    // Reversed, so it points from the scene back toward the eye.
    const Vec3 d{-dirX, -dirY, -dirZ};
    // A vertical direction has no horizontal part and would divide by zero below. The new position
    // is kept along with the previous facing matrices.
    if (d.x == 0 && d.y == 0)
        return;
    const float hl = std::sqrt(d.y * d.y + d.x * d.x);
    // A horizontal unit vector at right angles to d.
    const Vec3  h{d.y / hl, -d.x / hl, 0};
    const float nl = std::sqrt(Length2(d));
    const Vec3  n{d.x / nl, d.y / nl, d.z / nl};
    // The columns are h, n and their cross product, so parts using it turn fully to the eye;
    // second turns about z alone. For direction (0, 1, 0), h is (-1, 0, 0) and n is (0, -1, 0),
    // and both matrices are a half turn about z.
    const float first[3][4]  = {{h.x, n.x, n.z * h.y, 0}, {h.y, n.y, -h.x * n.z, 0}, {0, n.z, h.x * n.y - h.y * n.x, 0}};
    const float second[3][4] = {{h.x, -h.y, 0, 0}, {h.y, h.x, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            v.facing[r][c]     = first[r][c];
            v.facingFlat[r][c] = second[r][c];
        }
    }
}

void ModelPushView() {
    std::vector<ModelView>& views = Views();
    ASSERTMSG(views.size() + 1 < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
    // The new view starts as a copy of the current one, so a caller may change just part of it.
    views.push_back(views.back());
}

void ModelPopView() {
    std::vector<ModelView>& views = Views();
    ASSERTMSG(views.size() > 1, "s_modelView.Count()");
    views.pop_back();
}

const ModelView& ModelViewTop() {
    return Views().back();
}

void ModelSetWind(const Vec3& wind) {
    s_wind = wind;
}

// Refers to the stored value, so a held reference sees later ModelSetWind calls.
const Vec3& ModelGetWind() {
    return s_wind;
}

// ---- Placement ----------------------------------------------------------------------------

void ModelWorldRows(const Vec3& p, const Vec3& f, const Vec3& u, float s, float rows[3][4]) {
    // Side is forward cross up. With forward (0, 1, 0) and up (0, 0, -1) it is (-1, 0, 0), and the
    // signs below turn that into the identity rotation. That is why the setters use this pair as
    // their default.
    const Vec3 side{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    // The scale applies to the nine rotation terms and not to the position in the fourth column.
    const float r[3][4] = {{-side.x * s, side.y * s, -side.z * s, p.x},
                           {-f.x * s, f.y * s, -f.z * s, p.y},
                           {-u.x * s, u.y * s, -u.z * s, p.z}};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c)
            rows[i][c] = r[i][c];
    }
}

void ModelOrientationRows(const Vec3& position, const Vec3& forward, const Vec3& up, float scale, float rows[3][4]) {
    ModelWorldRows(position, forward, up, scale, rows);
}

// Works on top of the current world transform, so a caller wanting an absolute placement loads the
// identity first, as ModelUpdate does. The rows are built with scale 1 because the model's scale
// is applied as a separate step.
void ModelApplyWorldTransformObject(CModel* m, bool set) {
    if (m->m_flags & MODEL_FLAG_ORIENTED) {
        float rows[3][4];
        ModelWorldRows(m->m_position, m->m_forward, m->m_up, 1.0f, rows);
        GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransTranslate(GR_TRANSFORM_WORLD, &m->m_position);
    }
    if (m->m_scale != 1.0f)
        GrTransScaleUniform(GR_TRANSFORM_WORLD, m->m_scale);
    if (set)
        SetSlotZero(m);
}

void ModelApplyWorldTransform(HModel model, uint32_t set) {
    ModelApplyWorldTransformObject(ModelFromHandle(model), set != 0);
}

void ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up) {
    CModel* m = ModelFromHandle(model);
    // Both vectors must pass; if either fails, both are replaced by the default pair, while the
    // position is still taken.
    if (Unit(forward) && Unit(up)) {
        Place(m, position, forward, up, true);
        return;
    }
    LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", double(forward.x),
           double(forward.y), double(forward.z), double(Length2(forward)), double(up.x), double(up.y), double(up.z),
           double(Length2(up)));
    Place(m, position, Vec3{0, 1, 0}, Vec3{0, 0, -1}, true);
}

void ModelSetPositionFacing(HModel model, const Vec3& position, const Vec3& forward) {
    CModel* m = ModelFromHandle(model);
    Vec3    f = forward;
    if (!Unit(forward)) {
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward.x), double(forward.y),
               double(forward.z));
        // A wrong length only stretches the model; a non-finite one would
        // reach the world matrix.
        if (!Finite(forward))
            f = Vec3{0, 1, 0};
    }
    Place(m, position, f, Vec3{0, 0, -1}, true);
}

// Clears the oriented flag, so the world transform is a translation; the stored vectors are reset
// to the default pair.
void ModelSetPositionOnly(HModel model, const Vec3& position) {
    Place(ModelFromHandle(model), position, Vec3{0, 1, 0}, Vec3{0, 0, -1}, false);
}

void ModelSetScale(HModel model, float scale) {
    CModel* m = ModelFromHandle(model);
    // Zero and negative scales are refused, which would flatten or mirror the model.
    ASSERTMSG(scale > 0, "scale>0");
    ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
    m->m_scale = scale;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

float ModelGetScale(HModel model) {
    return ModelFromHandle(model)->m_scale;
}

// ---- Level of detail ------------------------------------------------------------------------

void ModelChooseLod(CModel* m, uint32_t flags) {
    if (!(m->m_flags & MODEL_FLAG_LOADED))
        return;
    const ModelGeomRecord* g        = m->m_geom;
    const uint32_t         geosets  = uint32_t(g->m_geosets.size());
    // Keeping the level skips this block alone; the hide flags further down are still applied.
    if (!(flags & MODEL_UPDATE_KEEP_LOD)) {
        const float*         eye = ModelViewTop().position;
        const Vec3           d{m->m_position.x - eye[0], m->m_position.y - eye[1], m->m_position.z - eye[2]};
        const ModelCylinder& c    = m->m_skel->m_cylinders[0];
        // The larger of the height and the diameter of the first cylinder, so flat and tall models
        // are both judged by their widest extent.
        float                size = std::max(c.top - c.bottom, 2 * c.radius);
        // A cylinder of no size would divide by zero.
        if (size == 0)
            size = 1;
        const float metric = Length2(d) * 72.0f / size;
        uint32_t level     = metric < LOD_2_METRIC ? MODEL_LOD_1 : metric < LOD_4_METRIC ? MODEL_LOD_2 : MODEL_LOD_4;
        if (ModelForceFullLodCount() || (m->m_flags & MODEL_CREATE_FULL_LOD))
            level = MODEL_LOD_1;
        // Geometry is swapped on a change of level alone, not in each frame.
        if (level != (m->m_flags2 & MODEL_LOD_MASK)) {
            // Maps the three levels to consecutive indices into m_geosetLods.
            const uint32_t lod = level == MODEL_LOD_1 ? 0 : level == MODEL_LOD_2 ? 1 : 2;
            if (geosets) {
                std::vector<HGrGeometry> list(geosets);
                for (uint32_t i = 0; i < geosets; ++i)
                    list[i] = GrGeometryOf(g->m_geosetLods[lod][i]);
                GrModelSetGeometry(m->m_grModel, geosets, list.data());
            }
            for (uint32_t i = 0; i < geosets; ++i) {
                // Flagged geosets are dropped at the coarsest level and come back at the finer
                // ones.
                if (g->m_geosets[i].flag)
                    GrModelSetSubmodelVisible(m->m_grModel, i, level != MODEL_LOD_4);
            }
            m->m_flags2 = (m->m_flags2 & ~MODEL_LOD_MASK) | level;
            m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        }
    }
    if (m->m_flags & MODEL_FLAG_HIDE_GEOSETS)
        flags |= MODEL_UPDATE_HIDE_ALL;
    const uint32_t clouds = uint32_t(m->m_iClouds.size());
    // The hidden state is remembered in m_flags2, so clouds are shown again just once after a call
    // that hid them, and other frames leave their visibility alone. Geosets below work the same
    // way.
    if (flags & MODEL_UPDATE_HIDE_CLOUDS) {
        SetSubmodels(m, geosets, clouds, 0);
        m->m_flags2 |= MODEL_CLOUDS_HIDDEN;
    } else if (m->m_flags2 & MODEL_CLOUDS_HIDDEN) {
        SetSubmodels(m, geosets, clouds, 1);
        m->m_flags2 &= ~MODEL_CLOUDS_HIDDEN;
    }
    if (flags & MODEL_UPDATE_HIDE_ALL) {
        SetSubmodels(m, 0, geosets, 0);
        m->m_flags2 |= MODEL_GEOSETS_HIDDEN;
    } else if (m->m_flags2 & MODEL_GEOSETS_HIDDEN) {
        SetSubmodels(m, 0, geosets, 1);
        m->m_flags2 &= ~MODEL_GEOSETS_HIDDEN;
    }
}

// ---- Update -------------------------------------------------------------------------------

uint32_t ModelUpdateObject(CModel* m, int32_t ticks, TArray<HGrModel>* list, uint32_t flags) {
    // Comes before the early return so that sounds also follow a model that is otherwise at rest.
    if (m->m_flags & MODEL_FLAG_SOUNDS)
        SoundsFollowModel(m);
    // A model that is neither dirty nor animated needs no new pose; with a list it is still
    // queued, with the caller's current world transform.
    if (!(m->m_flags & MODEL_FLAG_LOADED) || !(m->m_flags & (MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ANIMATED))) {
        if (list) {
            SetSlotZero(m);
            QueueOwn(m, list);
        }
        return m->m_flags;
    }
    // Cleared before the steps below, so a flag found set afterwards is a fresh request. Without a
    // list no pose is made, so it stays set for the next update that draws.
    if (list)
        m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
    const float w = AnimAdvance(m, ticks);
    // For a temporary model with a clear flag, emitter life decides. At zero it returns unqueued
    // with the flag still clear, which UpdateChildren takes as the sign to unlink it; otherwise
    // the flag is set to keep it going.
    if ((m->m_flags & MODEL_FLAG_TEMPORARY) && !(m->m_flags & MODEL_FLAG_POSE_DIRTY)) {
        if (ModelGetEmitterLifeObject(m, 1) == 0)
            return m->m_flags;
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    }
    // Without a list time advances, but nothing is posed or queued and children are not visited.
    if (!list)
        return m->m_flags;
    // Must precede the queueing, because it can set the ready flag and the opacity that decide
    // whether the model is added.
    Fade(m);
    if (!(flags & MODEL_UPDATE_NO_DRAW) && (m->m_flags2 & MODEL_READY))
        QueueOwn(m, list);
    AnimPoseEvaluate(m, w);
    m->m_flags |= MODEL_FLAG_POSED;
    AnimColors(m);
    AnimMaterialConstants(m);
    AnimVisibility(m);
    if (AnimEmitters(m, ticks))
        m->m_flags |= MODEL_FLAG_EMITTERS;
    else
        m->m_flags &= ~MODEL_FLAG_EMITTERS;
    AnimCloth(m, ticks, !(flags & MODEL_UPDATE_KEEP_LOD));
    AnimLightnings(m, ticks);
    AnimStreaks(m, ticks);
    AnimLights(m, m->m_anim.current.time);
    // Children come last and so follow their parent in the list, the order QueueGrModels also
    // gives.
    if (m->m_childCount)
        UpdateChildren(m, ticks, list, flags);
    return m->m_flags;
}

uint32_t ModelUpdate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
    CModel*       m     = ModelFromHandle(model);
    const int32_t ticks = Ticks(seconds);
    if ((m->m_flags & MODEL_FLAG_IMPOSTOR) && ImpostorsEnabled()) {
        // A nonzero result means the impostor dealt with this frame, so the model itself is
        // neither advanced nor queued here. Zero falls through to the normal update.
        if (!ModelForceNoImpostorsCount()) {
            if (uint32_t queued = ImpostorUpdateModel(m, list, flags))
                return queued;
        } else if (m->m_opacity != m->m_targetOpacity) {
            // With impostors forced off, the opacity goes to its target at once.
            ModelApplyOpacity(m, m->m_targetOpacity, false);
        }
    }
    // Runs before the flags are tested because a change of level marks the pose dirty.
    ModelChooseLod(m, flags);
    if (!(m->m_flags & MODEL_FLAGS_NEED_UPDATE)) {
        if (list)
            QueueGrModels(m, list);
        return m->m_flags;
    }
    if (list) {
        // The root starts from the identity so that no earlier world transform leaks in; without a
        // list nothing is drawn and no matrix is needed.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        ModelApplyWorldTransformObject(m, true);
    }
    return ModelUpdateObject(m, ticks, list, flags);
}
