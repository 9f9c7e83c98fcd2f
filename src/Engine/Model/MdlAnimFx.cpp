// The animated effects of a model, fed once per update: submodel colours,
// material constants, visibility groups, particle emitters, cloth,
// lightnings, streaks and lights. The graphics core simulates them; this
// only hands it the values. Indices that come from files are checked against
// what this model has: a geometry combined from other files need not match
// its skeleton.
#include <algorithm>
#include <array>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelLoadInternal.h"

namespace {

constexpr uint32_t MTL_NO_TRACK       = 0x1;  // a cloud's material: no colour track
constexpr uint32_t MTL_SEQUENCE_TIME  = 0x4;
constexpr uint32_t CONST_SEQUENCE     = 0x1;
constexpr uint32_t CONST_SCALAR       = 0x2;
constexpr uint32_t CONST_COLOUR       = 0x4;
constexpr uint32_t STREAK_SEQUENCE_COLOUR = 0x8;
constexpr uint32_t LIGHTNING_FLAGS    = 0;  // 48-byte system: flag word
constexpr uint32_t LIGHTNING_MATERIAL = 4;
constexpr uint32_t LIGHTNING_SOURCES  = 40;
constexpr uint32_t LIGHTNING_TARGETS  = 44;
constexpr uint32_t CLOTH_MATERIAL     = 8;
// These are byte offsets: the float at 13 is not aligned within the record and ends where the
// rigidness byte at 17 begins.
constexpr uint32_t CLOTH_WEIGHT       = 13;
constexpr uint32_t CLOTH_RIGIDNESS    = 17;
constexpr uint32_t CLOUD_MATERIAL     = 8;
constexpr uint32_t CLOUD_EMITTERS     = 80;
constexpr uint32_t STREAK_GROUP_MATERIAL = 4;
constexpr uint32_t STREAK_GROUP_BONE     = 8;
constexpr uint8_t  LIGHT_DIRECTIONAL     = 1;

std::u16string Display(const CModel* m) {
    // A model without a skeleton is logged under an empty name, so the messages below need no
    // check of their own.
    return ModelDisplayName(m->m_skel ? m->m_skel->m_name.c_str() : u"");
}

int32_t SequenceTime(const CModel* m) {
    return m->m_anim.current.time;
}

// The record whose tracks apply now. It falls back to the model's own skeleton when nothing plays
// or when the sequence's animation set did not load; the result is null only if the model has no
// skeleton.
const ModelSkelRecord* CurrentSet(const CModel* m) {
    const ModelSequence* seq = m->m_anim.current.sequence;
    if (!seq)
        return m->m_skel;
    const ModelSkelRecord* set = AnimSetOf(m->m_skel, seq);
    return set ? set : m->m_skel;
}

// The flag word and colour track (1-based, 0 none) of material index i:
// layered materials first, then binary ones.
void MaterialTrack(const ModelGeomRecord* g, uint32_t i, uint32_t* flags, uint32_t* track) {
    *flags = 0;
    *track = 0;
    if (i < g->m_layeredMtls.size()) {
        *flags = g->m_layeredMtls[i].flags;
        *track = g->m_layeredMtls[i].trackIndex;
    } else if (i - g->m_layeredMtls.size() < g->m_binaryMtls.size()) {
        // The subtraction cannot wrap, since i is at least the layered count here. With 3 layered
        // and 2 binary materials, index 4 is binary material 1, and index 5 leaves both outputs at
        // 0.
        const ModelBinaryMtl& b = g->m_binaryMtls[i - g->m_layeredMtls.size()];
        *flags                  = b.flags;
        // A binary material's track counts only while the word after it (its
        // first animated constant) is 0; the key is resolved for every one.
        *track = b.firstConst == 0 ? b.trackIndex : 0;
    }
}

// Material of every submodel, in submodel order: geosets, clouds, cloths,
// lightnings, streaks.
template <class Fn>
void ForEachSubmodel(const ModelGeomRecord* g, Fn fn) {
    // The number runs on through all five lists and is the submodel index given to the graphics
    // model; the second argument is the list's kind, 0 to 4. With 2 geosets and 1 cloud the first
    // cloth is submodel 3. AnimVisibility and AnimCloth work out the same offsets by hand, so a
    // change of order here must be made there too.
    uint32_t n = 0;
    for (const ModelGeoset& s : g->m_geosets)
        fn(n++, 0, s.material);
    for (const uint8_t* c : g->m_sClouds)
        fn(n++, 1, ModelWord(c, CLOUD_MATERIAL));
    for (const uint8_t* c : g->m_cloths)
        fn(n++, 2, ModelWord(c, CLOTH_MATERIAL));
    for (const uint8_t* l : g->m_lightnings)
        fn(n++, 3, ModelWord(l, LIGHTNING_MATERIAL));
    for (const uint8_t* s : g->m_streakGroups)
        fn(n++, 4, ModelWord(s, STREAK_GROUP_MATERIAL));
}

const ModelKeyedTrack* Track(const ModelSkelRecord* set, ModelTrackList list, uint32_t number) {
    // Track numbers are 1-based and 0 means none, so number 1 reads element 0. A track without
    // keys also comes back as null, which spares the callers a check before they interpolate.
    if (!number || number > set->m_tracks[list].Count())
        return nullptr;
    const ModelKeyedTrack& t = set->m_tracks[list][number - 1];
    return t.count ? &t : nullptr;
}

Vec3 ActionPointPosition(const CModel* m, uint32_t point, bool* visible) {
    // A bad point does not stop the effect: it is logged, reported as hidden and placed at the
    // origin, so callers can go on using the result.
    if (point >= m->m_actionPoints.size()) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: an effect names attachment point %u of %u",
                   Display(m).c_str(), point, uint32_t(m->m_actionPoints.size()));
        *visible = false;
        return {0, 0, 0};
    }
    const ModelActionPoint& a = m->m_actionPoints[point];
    *visible                  = a.visible != 0;
    return {a.position[0], a.position[1], a.position[2]};
}

uint32_t LightningKind(uint32_t kind) {
    // Kinds 0 to 2 pass through; a larger number from the file is treated as kind 0.
    return kind <= 2 ? kind : 0;
}

float CloudLife(HGrCloud cloud) {
    CGrCloud* c = cloud ? GrCloudFromHandle(cloud) : nullptr;
    float     longest = 0;
    if (c) {
        // The longest time any particle still has to live: a lifetime of 2 at age 0.5 counts 1.5.
        // Starting from 0 means that a null cloud, an empty one or one with overdue particles
        // gives 0, not a negative time.
        for (const CloudParticle& p : c->m_particleArray)
            longest = std::max(longest, p.lifetime - p.age);
    }
    return longest;
}

// The inverse of a bone's matrix, which may scale unevenly (the stack's own
// inverse transforms take only even scales).
GrMatrix Inverse(const GrMatrix& m) {
    GrMatrix inv = m;
    if (inv.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
        GrMatrixInvert(&inv);
    else
        GrMatrixInvertFast(&inv);
    return inv;
}

Vec3 Point(const GrMatrix& m, const Vec3& v) {
    const float p[3] = {v.x, v.y, v.z};
    return GrMatrixTransformPoint(m, p);
}

Vec3 Direction(const GrMatrix& m, const Vec3& v) {
    const float d[3] = {v.x, v.y, v.z};
    return GrMatrixTransformDirection(m, d);
}

void SetSubmodelEnabled(CModel* m, uint32_t submodel, uint32_t on) {
    GrModelSetSubmodelVisible(m->m_grModel, submodel, on);
    // The effect model, where one is in use, gets the same switch so that both graphics models
    // show the same submodels.
    if ((m->m_flags & MODEL_FLAG_EFFECT_MODEL) && m->m_grEffectModel)
        GrModelSetSubmodelVisible(m->m_grEffectModel, submodel, on);
}

}  // namespace

// ---- Colours and constants ------------------------------------------------------------------

void MdlMtlApplyConstants(CModel* m) {
    const MdlMtlSet* set = m->m_mtl.opaque;
    ASSERTMSG(m->m_grModel && set, "iMtls&&m_iOpaqueMtls");
    std::vector<MdlMtlNamedConstant> named;
    // The constants are read from the opaque set alone, whatever the model's opacity is at the
    // moment.
    MdlMtlSetGetNamedConstants(set, &named);
    if (named.empty())
        return;
    ForEachSubmodel(m->m_geom, [&](uint32_t n, uint32_t, uint32_t material) {
        for (const MdlMtlNamedConstant& c : named) {
            // Constants are matched by material, so two submodels sharing a material both receive
            // its values.
            if (c.material == material)
                GrModelSetSubmodelConstant(m->m_grModel, n, GrMatConstGetId(c.name), c.value);
        }
    });
}

void ModelApplyTint(CModel* m) {
    // AnimColors leaves a tinted model alone, so the colour set here is not overwritten by the
    // next update.
    ModelColorGeosetsAndCloths(m, MdlTintColor(m->m_mtl.params[0]));
}

void ModelColorGeosetsAndCloths(CModel* m, uint32_t color) {
    if (!m->m_grModel || !m->m_geom)
        return;
    ForEachSubmodel(m->m_geom, [&](uint32_t n, uint32_t kind, uint32_t) {
        // Kinds 0 and 2 are the geosets and the cloths in the numbering of ForEachSubmodel;
        // clouds, lightnings and streaks keep their colour.
        if (kind == 0 || kind == 2)
            GrModelSetSubmodelColor(m->m_grModel, n, &color);
    });
}

void AnimColors(CModel* m) {
    if (!(m->m_flags & (MODEL_FLAG_COLOR_DIRTY | MODEL_FLAG_COLOR_ANIMATED)) || !m->m_geom || !m->m_grModel)
        return;
    float        o     = float(m->m_opacity) / 255;
    const float* c     = m->Color();
    // Packed as 0xAARRGGBB with each channel truncated: opacity 255 and the colour (1, 0.5, 0)
    // give 0xFFFF7F00.
    uint32_t     base  = m->m_opacity << 24 | uint32_t(uint8_t(255 * c[0])) << 16 |
                    uint32_t(uint8_t(255 * c[1])) << 8 | uint32_t(uint8_t(255 * c[2]));
    bool         dirty = m->m_flags & MODEL_FLAG_COLOR_DIRTY;
    // The request is used up before the tint test, so a tinted model keeps nothing pending for the
    // time when its tint ends.
    m->m_flags &= ~MODEL_FLAG_COLOR_DIRTY;
    if (m->m_flags & MODEL_FLAG_TINT)
        return;
    const ModelSkelRecord* set     = CurrentSet(m);
    bool                   noTracks = set->m_tracks[MODEL_TRACKS_COLOUR].Empty();
    // Used when the current set has no colour tracks at all: submodels other than streaks then
    // become white, with the model's opacity as alpha, and the base colour is not used.
    uint32_t               white    = uint32_t(uint8_t(o * 255)) << 24 | 0xFFFFFF;
    int32_t                seqTime  = SequenceTime(m);
    ForEachSubmodel(m->m_geom, [&](uint32_t n, uint32_t kind, uint32_t material) {
        if (kind == 4)
            return;  // streaks colour themselves
        uint32_t color;
        if (noTracks) {
            color = white;
        } else {
            uint32_t flags, number;
            MaterialTrack(m->m_geom, material, &flags, &number);
            // The no-track bit has this meaning for clouds alone; on a geoset with the same
            // material the track still plays.
            if (kind == 1 && (flags & MTL_NO_TRACK))
                number = 0;
            const ModelKeyedTrack* track = Track(set, MODEL_TRACKS_COLOUR, number);
            if (track) {
                // The opacity goes in here because the track supplies its own alpha, which has to
                // fade along with the model.
                color = AnimTrackColor(*track, AnimTrackTime(*track, flags & MTL_SEQUENCE_TIME, seqTime), o);
            } else if (dirty) {
                color = base;
            } else {
                // With no track and no new base colour the submodel already holds the right value.
                // Tracked submodels, by contrast, are written on each pass.
                return;
            }
        }
        GrModelSetSubmodelColor(m->m_grModel, n, &color);
    });
}

void AnimMaterialConstants(CModel* m) {
    const ModelGeomRecord* g = m->m_geom;
    if (!(m->m_flags & MODEL_FLAG_MATERIAL_ANIMATED) || !g || !m->m_grModel || g->m_mtlConsts.empty())
        return;
    // Unlike the colours, the constants look up their tracks in the model's own skeleton, not in
    // the animation set of the current sequence.
    const ModelSkelRecord* skel = m->m_skel;
    int32_t                seqTime = SequenceTime(m);
    // Each constant is evaluated once, up front, and handed out afterwards, since several
    // submodels may use the same one.
    std::vector<std::array<float, 4>> v(g->m_mtlConsts.size());
    for (size_t k = 0; k < v.size(); ++k) {
        const ModelMtlConst& c     = g->m_mtlConsts[k];
        bool                 bySeq = c.flags & CONST_SEQUENCE;
        auto&                out   = v[k];
        // A constant whose track is missing or empty stays at zero in all four components and is
        // still sent.
        out.fill(0);
        // The two bits together pick the key format: neither means four floats, one of them a
        // colour or a single float, and both a byte.
        switch (c.flags & (CONST_SCALAR | CONST_COLOUR)) {
            case 0:
                if (const ModelKeyedTrack* t = Track(skel, MODEL_TRACKS_VECTOR, c.trackIndex))
                    AnimInterpVec4(t->times, reinterpret_cast<const float*>(t->values), t->count,
                                   AnimTrackTime(*t, bySeq, seqTime), out.data());
                break;
            case CONST_COLOUR:
                if (const ModelKeyedTrack* t = Track(skel, MODEL_TRACKS_COLOUR, c.trackIndex)) {
                    uint8_t b[4];
                    AnimInterpColor(t->times, t->values, t->count, AnimTrackTime(*t, bySeq, seqTime), 1, b);
                    // Bytes 0 and 2 change places: key bytes 10, 20, 30, 255 come out as 30, 20,
                    // 10, 255, each divided by 255. The opacity passed above is 1, so alpha is the
                    // track's own.
                    out = {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f, b[3] / 255.0f};
                }
                break;
            case CONST_SCALAR:
                if (const ModelKeyedTrack* t = Track(skel, MODEL_TRACKS_SCALAR, c.trackIndex))
                    out.fill(AnimInterpScalar(t->times, reinterpret_cast<const float*>(t->values), t->count,
                                              AnimTrackTime(*t, bySeq, seqTime)));
                break;
            default:
                if (const ModelKeyedTrack* t = Track(skel, MODEL_TRACKS_BYTE, c.trackIndex)) {
                    float b = AnimInterpByte(t->times, t->values, t->count, AnimTrackTime(*t, bySeq, seqTime));
                    // Adding 0.5 before the cast rounds to the nearest byte: 12.5 becomes 13, and
                    // all four components get 13 / 255. The largest byte, 255, becomes 255.5 and
                    // still truncates to 255.
                    out.fill(float(uint8_t(b + 0.5f)) / 255);
                }
                break;
        }
    }
    // The same choice of set that fits how the model is drawn: below full opacity the translucent
    // one, except under a tint, which keeps the opaque one.
    bool       translucent = !(m->m_flags & MODEL_FLAG_TINT) && m->m_opacity < 255;
    MdlMtlSet* set         = translucent ? m->m_mtl.translucent : m->m_mtl.opaque;
    if (!set)
        return;
    ForEachSubmodel(g, [&](uint32_t n, uint32_t, uint32_t material) {
        // The set's tables are indexed by material number; a submodel whose material lies past
        // either table gets no constants.
        if (material >= set->firstConst.size() || material >= set->endConst.size())
            return;
        // The material owns the half-open range from firstConst to endConst in constIndexes, whose
        // entries are positions in v. With first 2 and end 4, entries 2 and 3 are applied. A
        // position past the evaluated constants is skipped.
        for (uint32_t i = set->firstConst[material]; i < set->endConst[material] && i < set->constIndexes.size(); ++i) {
            uint32_t k = set->constIndexes[i];
            if (k < v.size())
                GrModelSetSubmodelConstant(m->m_grModel, n, g->m_mtlConsts[k].constId, v[k].data());
        }
    });
}

// ---- Visibility ---------------------------------------------------------------------------

void AnimVisibility(CModel* m) {
    if (!m->m_skel || m->m_skel->m_visTracks.Empty() || !m->m_geom)
        return;
    const ModelGeomRecord* g       = m->m_geom;
    uint32_t               before  = m->m_visBits;
    uint32_t               after   = AnimVisibilityBits(CurrentSet(m), before, SequenceTime(m));
    // Only groups that flipped are touched. Before 0110 and after 0011 leave 0101: group 0 is
    // switched on, group 2 off, and group 1 is left as it was. A visibility set by other means
    // therefore lasts until its group next changes.
    uint32_t               changed = before ^ after;
    m->m_visBits                   = after;
    uint32_t clouds = uint32_t(g->m_sClouds.size()), geosets = uint32_t(g->m_geosets.size());
    for (uint32_t i = 0; i < 32 && changed; ++i) {
        if (!((changed >> i) & 1))
            continue;
        // Clearing the handled bit ends the loop as soon as no change is left.
        changed &= ~(1u << i);
        // A bit without a group in this geometry has no effect, though it stays recorded in
        // m_visBits.
        if (i >= g->m_visObjects.size())
            continue;
        uint32_t               on = (after >> i) & 1;
        const ModelVisObject&  vo = g->m_visObjects[i];
        for (uint32_t k = 0; k < vo.count; ++k) {
            // Entries are stored flat as pairs of type and index, so pair k starts at 2 * k.
            uint32_t type = vo.entries[2 * k], index = vo.entries[2 * k + 1];
            switch (type) {
                case 0:
                // Types 0 and 5 index the submodels directly, with no offset added.
                case 5: SetSubmodelEnabled(m, index, on); break;
                case 1:
                    if (index < m->m_iLights.size() && m->m_iLights[index])
                        on ? GrLightEnable(m->m_iLights[index]) : GrLightDisable(m->m_iLights[index]);
                    break;
                case 2:
                    if (index < m->m_iClouds.size())
                        m->m_iClouds[index].flag = on;
                    break;
                case 3:
                    if (index < m->m_actionPoints.size())
                        m->m_actionPoints[index].visible = on;
                    else
                        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: a visibility group names attachment point %u",
                                   Display(m).c_str(), index);
                    break;
                // Type 4 counts from the first cloth: with 3 geosets and 1 cloud, index 0 is
                // submodel 4.
                case 4: SetSubmodelEnabled(m, geosets + clouds + index, on); break;
                default: NO_VALID_CASE(vo->type);
            }
        }
    }
}

// ---- Emitters and cloth ---------------------------------------------------------------------

bool AnimEmitters(CModel* m, int32_t ticks) {
    const ModelGeomRecord* g = m->m_geom;
    if (!g || g->m_sClouds.empty())
        return false;
    // Between steps a model with clouds counts as alive, so that its update
    // runs until the next step; one without clouds never does.
    float seconds;
    if (!AnimEmitterStep(&m->m_emitterAccum, ticks, &seconds))
        return true;
    bool                  alive = false;
    std::vector<uint32_t> enabled;
    const Vec3&           wind = ModelGetWind();
    for (uint32_t c = 0; c < g->m_sClouds.size() && c < m->m_iClouds.size(); ++c) {
        uint32_t count = ModelWord(g->m_sClouds[c], CLOUD_EMITTERS);
        // One slot per emitter of the cloud, cleared for each cloud; an ordinal that no emitter
        // record fills stays disabled.
        enabled.assign(count, 0);
        for (uint32_t e = 0; e < g->m_emitters.size(); ++e) {
            // The emitters of all clouds share one list, so this picks those of cloud c and drops
            // ordinals that would write past the slots.
            if (g->m_emitterCloud[e] != c || g->m_emitterOrdinal[e] >= count)
                continue;
            bool visible;
            // Only the visibility is wanted here; the position is discarded.
            ActionPointPosition(m, g->m_emitters[e][16], &visible);
            // An emitter runs when its cloud is switched on and its attachment point is visible.
            // One that runs keeps the model alive even before it has particles.
            enabled[g->m_emitterOrdinal[e]] = m->m_iClouds[c].flag && visible;
            alive                           = alive || enabled[g->m_emitterOrdinal[e]];
        }
        // The update comes after all slots are filled and runs even with every emitter off. Its
        // result is tested apart from alive: written as alive || GrCloudUpdate, it would skip the
        // clouds after the first live one.
        if (m->m_iClouds[c].cloud && GrCloudUpdate(m->m_iClouds[c].cloud, seconds, &wind, count, enabled.data()))
            alive = true;
    }
    return alive;
}

// Walks the model and, through its attachment points, all its children, and returns the longest
// time left. With 1.5 here and 2 in a child the result is 2. Asking to hide marks each model on
// the way, so a caller can hide the geometry and wait for the particles to run out.
float ModelGetEmitterLifeObject(CModel* m, uint32_t hide) {
    float longest = 0;
    for (const ModelCloudInstance& c : m->m_iClouds)
        longest = std::max(longest, CloudLife(c.cloud));
    if (hide)
        m->m_flags |= MODEL_FLAG_HIDE_GEOSETS;
    for (ModelActionPoint& a : m->m_actionPoints) {
        for (size_t k = 0; k < a.children.size(); ++k)
            longest = std::max(longest, ModelGetEmitterLifeObject(a.children[k], hide));
    }
    return longest;
}

float ModelGetEmitterLife(HModel model, uint32_t hide) {
    return ModelGetEmitterLifeObject(ModelFromHandle(model), hide);
}

void AnimCloth(CModel* m, int32_t ticks, bool detailChangeAllowed) {
    const ModelGeomRecord* g = m->m_geom;
    if (!g || g->m_cloths.empty())
        return;
    bool reduced = m->m_flags2 & (MODEL_LOD_2 | MODEL_LOD_4);
    // The flag remembers the level last applied, so the cloths are told only when it changes. If a
    // change is not allowed now, the flag keeps its old value and the first later call that allows
    // it makes the switch.
    if (detailChangeAllowed && reduced != bool(m->m_flags2 & MODEL_CLOTH_REDUCED)) {
        for (HGrCloth cloth : m->m_iCloths) {
            if (cloth)
                GrClothSetLod(cloth, reduced ? 1 : 0);
        }
        m->m_flags2 = reduced ? m->m_flags2 | MODEL_CLOTH_REDUCED : m->m_flags2 & ~MODEL_CLOTH_REDUCED;
    }
    const Vec3& wind  = ModelGetWind();
    // The submodel number of cloth 0: cloths follow the geosets and the clouds.
    uint32_t    first = uint32_t(g->m_geosets.size() + g->m_sClouds.size());
    for (uint32_t i = 0; i < g->m_cloths.size() && i < m->m_iCloths.size(); ++i) {
        const uint8_t* rec = g->m_cloths[i];
        float          w   = ModelFloat(rec, CLOTH_WEIGHT);
        uint32_t       k   = rec[CLOTH_RIGIDNESS];
        // The weight is a divisor below and must be above 0; writing it as !(w > 0) turns away NaN
        // as well. The rigidness must lie in 1 to 31.
        if (!m->m_iCloths[i] || !(k > 0 && k < 32) || !(w > 0)) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: cloth %u has rigidness %u and weight %f",
                       Display(m).c_str(), i, k, double(w));
            continue;
        }
        // The wind acts less on a heavier cloth, while the term added to z grows with the weight:
        // a weight of 2 and a wind of (4, 0, 0) give (2, 0, 1960).
        Vec3 force{wind.x / w, wind.y / w, wind.z / w + w * 980};
        // Ticks become seconds: 2000 ticks are 0.02 s.
        GrClothUpdate(m->m_iCloths[i], float(ticks) * 0.00001f, k, m->m_grModel, first + i, &force, w);
    }
}

// ---- Lightnings, streaks, lights -------------------------------------------------------------

void AnimLightnings(CModel* m, int32_t ticks) {
    const ModelGeomRecord* g = m->m_geom;
    if (!g)
        return;
    // Takes the world matrix in force at the call, so the caller must have the model's own matrix
    // on the stack. It brings the material parameters, which hold world positions, into model
    // space.
    const GrMatrix toModel = Inverse(*GrTransGetMatrix(GR_TRANSFORM_WORLD));
    auto           param   = [&](int index) {
        const float* p = m->m_mtl.params[index];
        return Point(toModel, Vec3{p[0], p[1], p[2]});
    };
    // These two run on across all the lightnings, because their sources and targets lie one after
    // another in shared lists. If the first lightning has 2 sources and the second 3, the second
    // reads records 2 to 4; leaving out a lightning without moving them on would shift all later
    // ones.
    size_t source = 0, target = 0;
    for (uint32_t j = 0; j < g->m_lightnings.size(); ++j) {
        const uint8_t* rec     = g->m_lightnings[j];
        uint32_t       flags   = ModelWord(rec, LIGHTNING_FLAGS);
        uint32_t       sources = ModelWord(rec, LIGHTNING_SOURCES), targets = ModelWord(rec, LIGHTNING_TARGETS);
        HGrLightning   l       = j < m->m_iLightnings.size() ? m->m_iLightnings[j] : nullptr;
        ASSERTMSG(l, "m_iLightnings[i]");
        uint32_t sourceMask = 0, targetMask = 0;
        for (uint32_t k = 0; k < sources && source < g->m_lightningSources.size(); ++k, ++source) {
            const uint8_t* s = g->m_lightningSources[source];
            bool           visible;
            Vec3           at = ActionPointPosition(m, ModelWord(s, 0), &visible);
            // Flag 0x2 replaces the position but not the visibility, so the attachment point is
            // still looked up above.
            if (flags & 0x2)
                at = param(1);
            // The mask has 32 bits, and a shift by 32 or more is undefined. Ends numbered from 32
            // on are still set but have no bit.
            if (visible && k < 32)
                sourceMask |= 1u << k;
            float range[2] = {ModelFloat(s, 12), ModelFloat(s, 16)};
            GrLightningSetSource(l, k, LightningKind(ModelWord(s, 4)), ModelFloat(s, 8), range, &at, ModelWord(s, 20));
        }
        for (uint32_t k = 0; k < targets && target < g->m_lightningTargets.size(); ++k, ++target) {
            const uint8_t* t = g->m_lightningTargets[target];
            bool           visible;
            Vec3           at = ActionPointPosition(m, ModelWord(t, 0), &visible);
            if (flags & 0x2)
                at = param(2);
            else if (flags & 0x1)
                at.z = param(2).z;
            if (visible && k < 32)
                targetMask |= 1u << k;
            float range[2] = {ModelFloat(t, 8), ModelFloat(t, 12)};
            GrLightningSetTarget(l, k, LightningKind(ModelWord(t, 4)), range, &at);
        }
        // The ends must be in place first; the masks then tell the update which of them are
        // visible.
        GrLightningUpdate(l, float(ticks) * 0.00001f, sourceMask, targetMask);
    }
}

void AnimStreaks(CModel* m, int32_t ticks) {
    const ModelGeomRecord* g = m->m_geom;
    if (!g || g->m_streakGroups.empty())
        return;
    float                 seconds = float(ticks) * 0.00001f;
    float                 o       = float(m->m_opacity) / 255;
    // Counts the emitters met so far in each group: emitters in groups 0, 1, 0 get the numbers 0,
    // 0, 1.
    std::vector<uint32_t> inGroup(g->m_streakGroups.size(), 0);
    for (uint32_t e = 0; e < g->m_streakEmitters.size() && e < m->m_streakEmitters.size(); ++e) {
        const uint8_t* rec   = g->m_streakEmitters[e];
        uint32_t       group = ModelWord(rec, STREAK_GROUP);
        if (group >= g->m_streakGroups.size() || group >= m->m_iStreaks.size() || !m->m_iStreaks[group])
            continue;
        uint32_t index = inGroup[group]++;
        HGrStreak streak = m->m_iStreaks[group];
        int32_t   bone   = int32_t(ModelWord(g->m_streakGroups[group], STREAK_GROUP_BONE));
        // The push and pop let the bone's transform be read from the top of the stack without
        // disturbing the world matrix, which the next emitter starts from again.
        GrTransPush(GR_TRANSFORM_WORLD);
        // A negative bone number selects the slot just past the last bone.
        GrModelGetTransform(m->m_grModel, bone < 0 ? g->m_boneCount : uint32_t(bone));
        const GrMatrix toSlot = Inverse(*GrTransGetMatrix(GR_TRANSFORM_WORLD));
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        bool                      va, vb;
        Vec3                      a  = Point(toSlot, ActionPointPosition(m, ModelWord(rec, STREAK_POINT_A), &va));
        Vec3                      b  = Point(toSlot, ActionPointPosition(m, ModelWord(rec, STREAK_POINT_B), &vb));
        const ModelStreakEmitter& st = m->m_streakEmitters[e];
        // Both vectors go through the direction transform, the one named origin too, so the bone's
        // translation does not affect them; the points a and b do take it.
        Vec3 origin = Direction(toSlot, Vec3{st.origin[0], st.origin[1], st.origin[2]});
        Vec3 dir    = Direction(toSlot, Vec3{st.direction[0], st.direction[1], st.direction[2]});
        GrStreakUpdateEmitter(streak, index, seconds, &a, &origin, &b, &dir);
        // Without a usable track the emitter keeps the colour it already has. The model's opacity
        // reaches streaks here, as AnimColors passes them over.
        if (const ModelKeyedTrack* t = Track(m->m_skel, MODEL_TRACKS_COLOUR, st.track)) {
            bool     bySeq = ModelWord(rec, STREAK_FLAGS) & STREAK_SEQUENCE_COLOUR;
            uint32_t color = AnimTrackColor(*t, AnimTrackTime(*t, bySeq, SequenceTime(m)), o);
            GrStreakSetEmitterColor(streak, index, &color);
        }
    }
    // The bounds come last, once per streak, when all its emitters have moved.
    for (HGrStreak s : m->m_iStreaks) {
        if (s)
            GrStreakUpdateBound(s);
    }
}

void AnimLights(CModel* m, int32_t time) {
    const ModelGeomRecord* g = m->m_geom;
    if (!g)
        return;
    for (const ModelLightAnim& a : g->m_lightAnims) {
        uint32_t id = a.head[0];
        // Light ids are 1-based. Zero must be caught first, since id - 1 would wrap round.
        if (!id || id - 1 >= g->m_lights.size() || id - 1 >= m->m_iLights.size() || !m->m_iLights[id - 1]) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: a light animation names light %u of %u",
                       Display(m).c_str(), id, uint32_t(g->m_lights.size()));
            continue;
        }
        const ModelLight& light = g->m_lights[id - 1];
        // The light's own record supplies the starting values, so a channel without keys keeps its
        // fixed colour, intensity or distance.
        uint8_t           rgb[3] = {light.red, light.green, light.blue};
        float             values[3] = {light.intensity, light.distance1, light.distance2};
        if (a.counts[0])
            AnimInterpLightColor(a.times[0], a.colours, a.counts[0], time, rgb);
        // Slot 0 of the counts and times belongs to the colour, so scalar k reads slot k + 1,
        // while its values are stored at k.
        for (int k = 0; k < 3; ++k) {
            if (a.counts[k + 1])
                values[k] = AnimInterpScalar(a.times[k + 1], a.values[k], a.counts[k + 1], time);
        }
        // Alpha is always full: 16, 32, 48 pack to 0xFF102030.
        uint32_t color = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        GrLightSetColor(m->m_iLights[id - 1], &color, values[0]);
        // Otherwise the range is not touched: a directional light, or one whose second distance is
        // 0, keeps the range it has.
        if (values[2] != 0 && light.kind != LIGHT_DIRECTIONAL)
            GrLightSetRange(m->m_iLights[id - 1], values[1], values[2]);
    }
}
