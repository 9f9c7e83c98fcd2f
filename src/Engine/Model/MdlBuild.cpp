// The build: a model's records turned into the graphics-core objects that draw
// it. What depends only on the file (key resolution, the geosets of the three
// levels of detail) is made on the first build of a geometry record and kept
// there; every model makes its own cloud, cloth, lightning, streak and light
// instances and its graphics model.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlEvent.h"
#include "Engine/Model/MdlEffectModel.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

// The memcpy makes the read valid at any alignment, which packed records need.
float F32(const uint8_t* p, uint32_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

uint32_t U32(const uint8_t* p, uint32_t offset) {
    return LoadLe32(p + offset);
}

Vec3 V3(const uint8_t* p, uint32_t offset) {
    return Vec3{F32(p, offset), F32(p, offset + 4), F32(p, offset + 8)};
}

// Copies count elements out of a packed record and moves the cursor past them, so successive calls
// must follow the order in which the blocks are stored. The copy is also what gives the elements
// their proper alignment. A zero count leaves the cursor where it was.
template <class T>
std::vector<T> Copy(const uint8_t** cursor, size_t count) {
    std::vector<T> out(count);
    if (count)
        std::memcpy(out.data(), *cursor, count * sizeof(T));
    *cursor += count * sizeof(T);
    return out;
}

void Close(HandleRec* rec) {
    HandleCloseOpt(rec);
}

// 1-based index of the first track with the key, 0 when none has it.
uint32_t TrackIndex(const ModelArray<ModelKeyedTrack>& tracks, uint32_t key) {
    for (uint32_t i = 0; i < tracks.Count(); ++i) {
        if (tracks[i].key == key)
            return i + 1;
    }
    return 0;
}

// 0-based index of the texture animation with the key, 0 when none has it.
uint32_t TexAnimIndex(const ModelSkelRecord* s, uint32_t key, bool* found) {
    for (uint32_t i = 0; i < s->m_texAnims.Count(); ++i) {
        if (s->m_texAnims[i].head[4] == key) {
            *found = true;
            return i;
        }
    }
    *found = false;
    return 0;
}

std::u16string Display(const std::u16string& name) {
    return ModelDisplayName(name.c_str());
}

// ---- First build of a geometry record -----------------------------------------------

void ResolveKeys(const ModelSkelRecord* s, ModelGeomRecord* g) {
    const uint32_t texAnims   = s->m_texAnims.Count();
    const uint32_t identity   = texAnims;
    // Texture transform slots: the animations come first, then the identity if reserved, then the
    // projection. With 3 animations the identity is slot 3 and the projection slot 4, or slot 3
    // when no identity is reserved. ModelSetReservedTexTransforms fills the slots in the same
    // order, so the two must change together.
    const uint32_t projection = texAnims + ((g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
    // Track indices are stored 1-based, so 0 can mean that no track has the key. Code that reads
    // the track subtracts one.
    for (ModelLayeredMtl& m : g->m_layeredMtls) {
        if (m.trackKey)
            m.trackIndex = TrackIndex(s->m_tracks[MODEL_TRACKS_COLOUR], m.trackKey);
    }
    for (ModelBinaryMtl& m : g->m_binaryMtls) {
        if (m.trackKey)
            m.trackIndex = TrackIndex(s->m_tracks[MODEL_TRACKS_COLOUR], m.trackKey);
    }
    ModelStages& st = g->shaders;
    for (size_t i = 0; i < st.texFlags.size(); ++i) {
        bool found = false;
        if (st.texTransformHash[i])
            st.transformSlot[i] = TexAnimIndex(s, st.texTransformHash[i], &found);
        // Stages with a texture array index of 0 or more keep their flags and get neither an
        // animation mark nor the projection slot.
        if (st.texArray[i] >= 0)
            continue;
        if (st.texFlags[i] & GR_TEXFLAG_TRANSFORM) {
            // A stage of another file's skeleton (a recombine) may name an
            // animation this one lacks: it keeps no transform.
            if (st.transformSlot[i] >= texAnims) {
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has no texture animation for a stage",
                           Display(s->m_name).c_str());
                st.texFlags[i] &= ~GR_TEXFLAG_TRANSFORM;
                continue;
            }
            // The mark goes on the skeleton's own animation, not on the geometry being resolved,
            // hence the Write() through a const record.
            ModelTexAnim& anim = s->m_texAnims.Write()[st.transformSlot[i]];
            anim.head[3] |= 0x20000000;
        } else {
            // A stage that asked for no transform is given the projection slot, and the flag is
            // switched on so that the slot takes effect.
            st.transformSlot[i] = projection;
            st.texFlags[i] |= GR_TEXFLAG_TRANSFORM;
        }
    }
    for (ModelMtlConst& c : g->m_mtlConsts) {
        // The test for both bits has to come first, or a value of 6 would be taken for a scalar.
        // Flags 6 select the byte tracks, 2 the scalar, 4 the colour and 0 the vector tracks.
        uint32_t list = (c.flags & 0x6) == 0x6 ? MODEL_TRACKS_BYTE
                        : (c.flags & 0x2)      ? MODEL_TRACKS_SCALAR
                        : (c.flags & 0x4)      ? MODEL_TRACKS_COLOUR
                                               : MODEL_TRACKS_VECTOR;
        c.trackIndex = TrackIndex(s->m_tracks[list], c.key);
    }
    for (ModelMtlBinding& b : g->m_mtlBindings) {
        bool found = false;
        if (b.key) {
            b.transformSlot = TexAnimIndex(s, b.key, &found);
        } else if ((b.flags & 1) && (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
            b.transformSlot = projection;
        } else {
            // The loader reserves the identity slot for every zero key.
            b.transformSlot = identity;
        }
    }
}

// Fills three parallel lists, one per level of detail, each as long as the record's geoset list.
// Level 0 owns the vertices; the lower levels differ from it only in their indices. A geoset that
// cannot be created leaves null in all three levels, which BuildObjects looks for in level 0.
void MakeGeosets(ModelGeomRecord* g) {
    for (uint32_t l = 0; l < 3; ++l)
        g->m_geosetLods[l].assign(g->m_geosets.size(), nullptr);
    for (size_t i = 0; i < g->m_geosets.size(); ++i) {
        const ModelGeoset& s = g->m_geosets[i];
        // The record's vertex block goes to the geoset as it stands, and every
        // level shares it: a recombine on the interactive thread copies nothing.
        std::shared_ptr<const uint8_t> block = g->m_store.Share(s.vertices);
        // With a shared block the geoset holds a reference to the record's store; when the store
        // has none to share, the plain creation from the vertex pointer is used instead.
        HGrGeoset base = block ? GrGeosetCreateShared(s.vertexCount, s.fvf, std::move(block), s.indexCount[0], s.indices[0],
                                                      s.groupCount, s.groupCounts, s.transformCount, s.transforms, 0)
                               : GrGeosetCreateEx(s.vertexCount, s.fvf, s.vertices, s.indexCount[0], s.indices[0],
                                                  s.groupCount, s.groupCounts, s.transformCount, s.transforms, 0);
        g->m_geosetLods[0][i] = base;
        for (uint32_t l = 1; l < 3; ++l) {
            HGrGeoset before = g->m_geosetLods[l - 1][i];
            // A level with as many indices as the one before reuses that geoset through a second
            // handle, so that each list entry can be closed on its own. Index counts 300, 300 and
            // 120 give a duplicate for level 1 and a reindexed geoset for level 2.
            if (!base || s.indexCount[l] == s.indexCount[l - 1])
                g->m_geosetLods[l][i] = before ? reinterpret_cast<HGrGeoset>(HandleDuplicate(HandleRecOf(before))) : nullptr;
            else
                g->m_geosetLods[l][i] = GrGeosetCreateReindexed(base, s.indexCount[l], s.indices[l], 0);
        }
    }
}

// ---- Instances ------------------------------------------------------------------------

// The record of a material index: layered first, then binary.
bool MaterialTrack(const ModelGeomRecord* g, uint32_t index, uint32_t* track) {
    // Material indices run through the layered materials and on into the binary ones: with 3
    // layered materials, index 4 is binary material 1. The result is true only when bit 0 of the
    // flags is set and a track was resolved, and the track handed back is 1-based.
    uint32_t flags = 0, t = 0;
    if (index < g->m_layeredMtls.size()) {
        flags = g->m_layeredMtls[index].flags;
        t     = g->m_layeredMtls[index].trackIndex;
    } else {
        index -= uint32_t(g->m_layeredMtls.size());
        ASSERTMSG(index < g->m_binaryMtls.size(), "mtlIndex<m_binaryMtls.mtlCount");
        flags = g->m_binaryMtls[index].flags;
        t     = g->m_binaryMtls[index].trackIndex;
    }
    *track = t;
    return (flags & 1) && t;
}

// A colour track's times in seconds and its ARGB values.
void ColorRamp(const ModelKeyedTrack& t, std::vector<float>* times, std::vector<ColorArgb>* colors) {
    // Track times count 100000 ticks to the second, so a key at 250000 becomes 2.5. Both lists end
    // up with one entry per key, and an empty track empties them.
    times->resize(t.count);
    colors->resize(t.count);
    for (uint32_t k = 0; k < t.count; ++k) {
        (*times)[k]  = float(t.times[k]) * 0.00001f;
        (*colors)[k] = LoadLe32(t.values + 4 * k);
    }
}

// Maps the file's emitter numbering to the graphics core's shapes; a type of 5 or more falls back
// to the sphere rather than reading past the table.
uint32_t EmitterShape(uint32_t type) {
    static const uint32_t map[5] = {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_SURFACE, GR_CLOUD_SPHERE, GR_CLOUD_RECTANGLE};
    return type < 5 ? map[type] : GR_CLOUD_SPHERE;
}

// Kinds 0 to 2 go through unchanged, and a larger one becomes 0.
uint32_t PointShape(uint32_t kind) {
    return kind <= 2 ? kind : 0;
}

// Makes one cloud per record, in record order, because BuildObjects later pairs instance i with
// record i to find its material. On false the clouds made so far stay in the model's list, where
// ReleaseInstances closes them.
bool MakeClouds(CModel* m) {
    const ModelGeomRecord* g = m->m_geom;
    const ModelSkelRecord* s = m->m_skel;
    uint32_t share = 0;
    for (const uint8_t* c : g->m_sClouds) {
        float scale = F32(c, 16);
        // Written as a negated comparison so that a NaN scale is refused along with a negative
        // one.
        if (!(scale >= 0))
            return false;
        int32_t  bone = int32_t(U32(c, 4));
        Vec3     force = V3(c, 28), accel = V3(c, 40);
        float    lifetime[2] = {F32(c, 52), F32(c, 56)};
        // A negative bone means that the cloud hangs on the geometry's own transform slot instead
        // of a bone's.
        HGrCloud cloud = GrCloudCreate(bone < 0 ? ModelOwnSlot(g) : uint32_t(bone), scale, &force, &accel, F32(c, 24), lifetime,
                                       0, nullptr, U32(c, 0));
        if (!cloud)
            return false;
        m->m_iClouds.push_back({1, cloud});
        // A zero key means no scale track. A key the skeleton lacks is logged, and the cloud then
        // keeps the fixed scale it was created with.
        if (uint32_t key = U32(c, 12)) {
            const ModelKeyedTrack* found = nullptr;
            for (const ModelKeyedTrack& t : s->m_scaleTracks) {
                if (t.key == key) {
                    found = &t;
                    break;
                }
            }
            if (found) {
                std::vector<float> times(found->count), values(found->count);
                for (uint32_t k = 0; k < found->count; ++k) {
                    times[k] = float(found->times[k]) * 0.00001f;
                    std::memcpy(&values[k], found->values + 4 * k, 4);
                }
                GrCloudSetScaleRamp(cloud, found->count, times.data(), values.data());
            } else {
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"%s: missing cloud scale anim", Display(s->m_name).c_str());
            }
        }
        uint32_t n = U32(c, 84);
        // The obstacles of all clouds lie end to end in three shared tables, and share is where
        // this cloud's run begins. Counts of 2, 0 and 3 give entries 0 to 1, none, and 2 to 4. A
        // run reaching past the tables is left out. A plane takes 16 bytes, four floats.
        if (n && share + n <= g->m_obstacleCount) {
            std::vector<float>    planes(4 * n), drags(n);
            std::vector<uint32_t> types(n);
            std::memcpy(planes.data(), g->m_obstaclePlanes + 16 * share, 16 * n);
            std::memcpy(drags.data(), g->m_obstacleDrags + share, 4 * n);
            std::memcpy(types.data(), g->m_obstacleTypes + share, 4 * n);
            GrCloudSetObstacles(cloud, n, planes.data(), types.data(), drags.data());
        }
        // Advances even when the cloud got no obstacles, so that the next cloud still starts at
        // its own run.
        share += n;
        if (U32(c, 60))
            GrCloudSetFlipbook(cloud, U32(c, 60), U32(c, 64), U32(c, 68), U32(c, 72), F32(c, 76));
        uint32_t track = 0;
        // The track index was fixed at the geometry's first build, while this model may pair the
        // geometry with another skeleton, so it is checked against this skeleton's count before
        // track - 1 is used.
        if (MaterialTrack(g, U32(c, 8), &track) && track <= s->m_tracks[MODEL_TRACKS_COLOUR].Count()) {
            std::vector<float>     times;
            std::vector<ColorArgb> colors;
            ColorRamp(s->m_tracks[MODEL_TRACKS_COLOUR][track - 1], &times, &colors);
            GrCloudSetColorRamp(cloud, uint32_t(times.size()), times.data(), colors.data());
        }
    }
    // Emitters come after all clouds are made, since each names its cloud by index into the
    // instance list. The graphics core reports a refused emitter as -1, which fails the whole
    // build.
    for (size_t e = 0; e < g->m_emitters.size(); ++e) {
        const uint8_t* p = g->m_emitters[e];
        float size[2] = {F32(p, 28), F32(p, 32)}, inherit[2] = {F32(p, 48), F32(p, 52)};
        float radial[2] = {F32(p, 56), F32(p, 60)}, speed[2] = {F32(p, 64), F32(p, 68)}, mass[2] = {F32(p, 72), F32(p, 76)};
        Vec3  velocity = V3(p, 36);
        if (GrCloudAddEmitter(m->m_iClouds[g->m_emitterCloud[e]].cloud, EmitterShape(U32(p, 20)), F32(p, 24), size,
                              &velocity, inherit, radial, speed, mass) == uint32_t(-1))
            return false;
    }
    return true;
}

// Each cloth record is a fixed head followed by packed arrays whose sizes come from the head. The
// copies below walk those arrays in stored order, so adding, dropping or moving one shifts
// everything read after it.
bool MakeCloths(CModel* m) {
    ASSERTMSG(m->m_iCloths.empty(), "!m_iCloths");
    // The cloth is asked to normalize only when the device lacks capability bit 0x100.
    const bool normalize = !(uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & 0x100);
    for (const uint8_t* c : m->m_geom->m_cloths) {
        // The head is packed: a 16-bit count at offset 20 puts the next 32-bit one at offset 22,
        // so fields have to go through the loaders and cannot be read through a struct.
        const uint32_t A = U32(c, 0), B = U32(c, 4), k = c[19], V = LoadLe16(c + 20), I = U32(c, 22), L = U32(c, 26);
        const uint32_t Q = U32(c, 30), W = LoadLe16(c + 34), S0 = LoadLe16(c + 36), S1 = LoadLe16(c + 38);
        const uint32_t Vc = LoadLe16(c + 40), Ic = U32(c, 42);
        const uint8_t  flags = c[12];
        // The block of floats holds one per vertex with this flag and only one per locked vertex
        // without it; a wrong count here would misplace every later array.
        const uint32_t F = (flags & CLOTH_FLAG_PER_VERTEX_FLOATS) ? V : L;
        const uint8_t* p = c + CLOTH_HEAD;
        auto groupCounts = Copy<uint32_t>(&p, A);
        auto transforms  = Copy<uint32_t>(&p, B);
        // The floats are only stepped over here. The vertex groups come from a separate call that
        // is given the whole record, not the cursor.
        p += 4ull * F;
        const std::vector<uint32_t> groups = ModelClothVertexGroups(c);
        // The vertex size depends on k: 12 bytes plus 8 for each, so 20 bytes for k = 1 and 28 for
        // k = 2.
        auto vertices    = Copy<uint8_t>(&p, size_t(V) * (12 + 8 * k));
        auto indices     = Copy<uint16_t>(&p, I);
        auto colliders   = Copy<uint8_t>(&p, 36ull * Q);
        auto weights     = Copy<float>(&p, W);
        auto springs0    = Copy<uint16_t>(&p, 2ull * S0);
        auto rest0       = Copy<float>(&p, S0);
        auto springs1    = Copy<uint16_t>(&p, 2ull * S1);
        auto rest1       = Copy<float>(&p, S1);
        auto coarse      = Copy<uint16_t>(&p, Ic);
        // Each vertex beyond the coarse ones is tied to three others by three weights and three
        // indices. With 100 vertices of which 60 are coarse, 40 links give 120 floats and 120
        // indices. Without a coarse level there are none, and the subtraction is not made.
        uint32_t links   = (flags & CLOTH_FLAG_NO_COARSE) ? 0 : V - Vc;
        auto bary        = Copy<float>(&p, 3ull * links);
        auto triples     = Copy<uint16_t>(&p, 3ull * links);
        uint32_t create  = ((flags & 0x1) ? GR_CLOTH_DOUBLE_SIDED : 0) | (normalize ? GR_CLOTH_NORMALIZE : 0) |
                          ((flags & CLOTH_FLAG_PER_VERTEX_FLOATS) ? GR_CLOTH_SOFT_LOCK : 0);
        HGrCloth cloth = GrClothCreate(k, V, vertices.data(), I, indices.data(), L, groups.data(), A, groupCounts.data(), B,
                                       transforms.data(), create);
        if (!cloth)
            return false;
        // Stored as soon as it exists, so that a later cloth's failure still lets ReleaseInstances
        // close this one.
        m->m_iCloths.push_back(cloth);
        GrClothSetConstraints(cloth, 0, S0, springs0.data(), rest0.data());
        // Constraint set 1 belongs to the coarse level, so it is passed only along with that
        // level's data.
        if (!(flags & CLOTH_FLAG_NO_COARSE)) {
            GrClothSetLodData(cloth, Vc, Ic, coarse.data(), bary.data(), triples.data());
            GrClothSetConstraints(cloth, 1, S1, springs1.data(), rest1.data());
        }
        for (uint32_t q = 0; q < Q; ++q) {
            // A collider takes 36 bytes: two words, a point at 8, a vector at 20 and a float at
            // 32. The two words are passed in the reverse of their stored order.
            const uint8_t* r = colliders.data() + 36 * q;
            Vec3 point = V3(r, 8), vector = V3(r, 20);
            GrClothAddCollider(cloth, U32(r, 4), U32(r, 0), &point, &vector, F32(r, 32));
        }
        if ((flags & CLOTH_FLAG_PER_VERTEX_FLOATS) && W) {
            // Soft-lock weights exist only for the vertices that are not locked: 50 vertices with
            // 10 locked need exactly 40.
            ASSERTMSG(W == V - L, "pCloth->softLockCount == pCloth->vertexCount - pCloth->lockCount");
            GrClothSetSoftLock(cloth, W, weights.data());
        }
    }
    return true;
}

// Makes one lightning per record, in record order, with its sources, targets and colour ramp. As
// with the clouds, false leaves what was made in the model's list for ReleaseInstances.
bool MakeLightnings(CModel* m) {
    const ModelGeomRecord* g = m->m_geom;
    const ModelSkelRecord* s = m->m_skel;
    // Each source and target starts at one of these two fixed points, 200 units apart along x.
    const Vec3 sourceAt{-100, 0, 0}, targetAt{100, 0, 0};
    size_t source = 0, target = 0;
    for (const uint8_t* r : g->m_lightnings) {
        float lifetime[2] = {F32(r, 8), F32(r, 12)};
        HGrLightning l = GrLightningCreate(ModelOwnSlot(g), lifetime, F32(r, 16), U32(r, 20), F32(r, 24), F32(r, 28), F32(r, 32),
                                           F32(r, 36), U32(r, 0) & 0x4);
        if (!l)
            return false;
        m->m_iLightnings.push_back(l);
        // Sources lie end to end for all lightnings, and the index is kept across records: if the
        // first takes 2, the second starts at source 2. The bound cuts a count short where the
        // list ends. Targets below work the same way.
        for (uint32_t i = 0; i < U32(r, 40) && source < g->m_lightningSources.size(); ++i, ++source) {
            const uint8_t* p = g->m_lightningSources[source];
            float range[2] = {F32(p, 12), F32(p, 16)};
            if (GrLightningAddSource(l, PointShape(U32(p, 4)), F32(p, 8), range, &sourceAt, U32(p, 20)) == uint32_t(-1))
                return false;
        }
        for (uint32_t i = 0; i < U32(r, 44) && target < g->m_lightningTargets.size(); ++i, ++target) {
            const uint8_t* p = g->m_lightningTargets[target];
            float range[2] = {F32(p, 8), F32(p, 12)};
            if (GrLightningAddTarget(l, PointShape(U32(p, 4)), range, &targetAt) == uint32_t(-1))
                return false;
        }
        uint32_t track = 0;
        if (MaterialTrack(g, U32(r, 4), &track) && track <= s->m_tracks[MODEL_TRACKS_COLOUR].Count()) {
            std::vector<float>     times;
            std::vector<ColorArgb> colors;
            ColorRamp(s->m_tracks[MODEL_TRACKS_COLOUR][track - 1], &times, &colors);
            GrLightningSetColorRamp(l, uint32_t(times.size()), times.data(), colors.data());
        }
    }
    return true;
}

bool MakeStreaks(CModel* m) {
    const ModelGeomRecord* g = m->m_geom;
    ASSERTMSG(m->m_iStreaks.empty() && m->m_streakEmitters.empty(), "iStreaks&&!*iStreaks");
    // All groups are made before any emitter, because emitters name their group by index and are
    // not stored inside it.
    for (const uint8_t* r : g->m_streakGroups) {
        uint32_t  bone   = U32(r, 8);
        // Bone 0xFFFFFFFF stands for the geometry's own transform slot.
        HGrStreak streak = GrStreakCreate(bone == 0xFFFFFFFF ? ModelOwnSlot(g) : bone);
        if (!streak)
            return false;
        m->m_iStreaks.push_back(streak);
    }
    for (const uint8_t* e : g->m_streakEmitters) {
        uint32_t group = U32(e, 4);
        // An emitter naming a group that does not exist fails the build, instead of indexing past
        // the list.
        if (group >= m->m_iStreaks.size())
            return false;
        if (GrStreakAddEmitter(m->m_iStreaks[group], F32(e, 68), F32(e, 72), F32(e, 76), U32(e, 0) & 7) == uint32_t(-1))
            return false;
        uint32_t key = U32(e, 80);
        // One entry per emitter, in record order, with its 1-based colour track, or 0 for none,
        // and zeroed vectors.
        m->m_streakEmitters.push_back({key ? TrackIndex(m->m_skel->m_tracks[MODEL_TRACKS_COLOUR], key) : 0, {0, 0, 0}, {0, 0, 0}});
    }
    return true;
}

// Makes one light per record, in order, so that light i of the model is light i of the geometry.
// Kind 1 becomes type 0 and every other kind type 1. Red 0x10, green 0x20 and blue 0x30 pack to
// 0xFF102030.
void MakeLights(CModel* m) {
    for (const ModelLight& l : m->m_geom->m_lights) {
        uint32_t  type  = l.kind == 1 ? 0 : 1;
        ColorArgb color = 0xFF000000u | uint32_t(l.red) << 16 | uint32_t(l.green) << 8 | l.blue;
        HGrLight  light = GrLightCreate(type, &color, l.intensity);
        // Only type 1 gets a range, and only when the second distance is not zero.
        if (l.distance2 != 0 && type == 1)
            GrLightSetRange(light, l.distance1, l.distance2);
        m->m_iLights.push_back(light);
    }
}

// The ambient sounds: the tail of the sound table, whose keys are not below
// the sequence count.
void StartAmbientSounds(CModel* m) {
    const ModelSkelRecord* s = m->m_skel;
    const uint32_t sequences = s->m_sequences.Count();
    for (uint32_t i = 0; i < s->m_soundKeys.Count() && i < s->m_sounds.Count(); ++i) {
        // With 12 sequences, keys 0 to 11 belong to sequences and are passed over; a key of 12 or
        // more starts at once.
        if (s->m_soundKeys[i] < sequences)
            continue;
        const ModelSoundEvent& e = s->m_sounds[i];
        char16_t name[MAX_PATH];
        // The path index is checked before it is used, and a sound whose path does not resolve is
        // skipped without stopping the others.
        if (e.path >= s->m_soundPaths.Count() || !ModelResolvePath(s, s->m_soundPaths[e.path].c_str(), false, name))
            continue;
        ModelStartSound(m, true, name, MODEL_AMBIENT_SOUND_FLAGS, e.position, e.volume);
    }
}

// Transform slots the skeleton's pose writes: one per bone that has one.
uint32_t SkeletonSlots(const ModelSkelRecord* s) {
    // Bones with flag 0x10000000 have no slot, so the result can be below the bone count: 40 bones
    // with 3 flagged give 37.
    uint32_t n = 0;
    for (const ModelBone& b : s->m_bones)
        n += (b.flags & 0x10000000) ? 0 : 1;
    return n;
}

// The white four-sided cylinder of a model whose file gave nothing to draw.
void BuildPlaceholder(CModel* m) {
    // Clearing the flag is what tells a placeholder from a real model, as m_grModel is set in both
    // cases.
    m->m_flags &= ~MODEL_FLAG_LOADED;
    const float     centre[2] = {0, 0}, z[2] = {0, -72};
    const ColorArgb white     = 0xFFFFFFFF;
    HGrMaterial     material  = GrBuildColorMaterialDefault(&white);
    m->m_grModel              = GrBuildCylinderModel(centre, MODEL_PLACEHOLDER_RADIUS, z, 4, material);
    HandleCloseOpt(HandleRecOf(material));
}

// Undoes a partly made set of instances. The lists are emptied as well as closed, so no closed
// handle stays behind and a later build meets the empty lists that MakeCloths and MakeStreaks
// assert. Lights are not here because they are made only after the last step that can fail.
void ReleaseInstances(CModel* m) {
    for (ModelCloudInstance& c : m->m_iClouds)
        Close(HandleRecOf(c.cloud));
    for (HGrCloth c : m->m_iCloths)
        Close(HandleRecOf(c));
    for (HGrLightning l : m->m_iLightnings)
        Close(HandleRecOf(l));
    for (HGrStreak s : m->m_iStreaks)
        Close(HandleRecOf(s));
    m->m_iClouds.clear();
    m->m_iCloths.clear();
    m->m_iLightnings.clear();
    m->m_iStreaks.clear();
    m->m_streakEmitters.clear();
}

// Needs m_grModel to exist. The world stack is pushed and popped around the identity, so the
// caller's matrix is still current afterwards.
void SetTextureTransforms(CModel* m) {
    const ModelGeomRecord* g = m->m_geom;
    ModelSetReservedTexTransforms(m, m->m_grModel);
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_OWN_TRANSFORM) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        // A geometry with its own transform gets the identity in that slot and in slot 0, so both
        // hold a defined matrix before the first pose.
        GrModelSetTransform(m->m_grModel, ModelOwnSlot(g));
        GrModelSetTransform(m->m_grModel, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
}

}  // namespace

void ModelSetReservedTexTransforms(const CModel* m, HGrModel grModel) {
    const ModelGeomRecord* g    = m->m_geom;
    // The reserved slots start right behind the skeleton's texture animations, in the order that
    // ResolveKeys assumed when it numbered them.
    uint32_t               slot = m->m_skel->m_texAnims.Count();
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
        GrModelSetLayerTransform(grModel, slot++);
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
        // With the scale applied first, x from -1 to 1 becomes 0 to 1 and y is turned over: the
        // point (-1, 1) goes to (0, 0) and (1, -1) to (1, 1).
        const Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1.0f};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, &half);
        GrTransScale(GR_TRANSFORM_TEXTURE, &flip);
        GrModelSetLayerTransform(grModel, slot);
    }
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Does nothing once level 0 is filled, so it can be called again. A record without geosets keeps
// empty lists.
void ModelMakeGeosets(ModelGeomRecord* g) {
    // The cluster reader may have made them without a model.
    if (g->m_geosetLods[0].empty())
        MakeGeosets(g);
}

// Lights, emitters or sounds alone do not count as content: without a geoset, cloud, cloth,
// lightning or streak group the model gets the placeholder.
bool ModelHasContent(const ModelSkelRecord* s, const ModelGeomRecord* g) {
    size_t parts = g->m_geosets.size() + g->m_sClouds.size() + g->m_cloths.size() + g->m_lightnings.size() +
                   g->m_streakGroups.size();
    return parts && s->IsValid();
}

// Goes from checks to shared geometry work, then to this model's instances, and last to the
// graphics model. Every failure ends in the placeholder, so m_grModel must be null on entry.
static void BuildObjects(CModel* m) {
    ASSERTMSG(!m->m_grModel, "!m_grModel");
    ModelGeomRecord* g = m->m_geom;
    ModelSkelRecord* s = m->m_skel;
    if (!ModelHasContent(s, g)) {
        BuildPlaceholder(m);
        return;
    }
    // A geometry from another file than its skeleton (a recombine) may ask
    // for bone transforms the pose never writes.
    if (g->m_boneCount > SkeletonSlots(s)) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' needs %u bone transforms, its skeleton has %u",
                   Display(s->m_name).c_str(), g->m_boneCount, SkeletonSlots(s));
        BuildPlaceholder(m);
        return;
    }
    // Runs once per geometry record. Later models reuse the resolved slots and geosets, even when
    // they bring another skeleton, which is why track indices are checked again at use.
    if (!g->m_built) {
        ResolveKeys(s, g);
        ModelMakeGeosets(g);
        g->m_built = true;
    }
    // Checked on every build, not just the first, because a refused geoset stays null in the
    // shared record.
    for (HGrGeoset geoset : g->m_geosetLods[0]) {
        if (!geoset) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has a geoset the graphics core refused",
                       Display(s->m_name).c_str());
            BuildPlaceholder(m);
            return;
        }
    }
    // The first failure stops the chain, and the instances made up to then, of whichever kinds,
    // are released before the placeholder is built.
    if (!MakeClouds(m) || !MakeCloths(m) || !MakeLightnings(m) || !MakeStreaks(m)) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has an effect the graphics core refused",
                   Display(s->m_name).c_str());
        ReleaseInstances(m);
        BuildPlaceholder(m);
        return;
    }

    // Set only here, after the last exit to the placeholder.
    m->m_flags |= MODEL_FLAG_LOADED;
    if (((s->m_skeletonFlags | g->m_geometryFlags) & 0x2) || !g->m_lights.empty() || !g->m_lightAnims.empty() ||
        !g->m_cloths.empty() || !g->m_streakEmitters.empty() || !s->m_texAnims.Empty())
        m->m_flags |= MODEL_FLAG_ANIMATED;
    if (!s->m_tracks[MODEL_TRACKS_COLOUR].Empty())
        m->m_flags |= MODEL_FLAG_COLOR_ANIMATED | MODEL_FLAG_ANIMATED;
    if (!g->m_binaryMtls.empty())
        m->m_flags |= MODEL_FLAG_MATERIAL_ANIMATED | MODEL_FLAG_ANIMATED;

    // Components and their materials, in submodel order.
    std::vector<HGrGeometry> parts;
    // Parallel to parts: entry i is the material index of component i. Both lists run geosets,
    // clouds, cloths, lightnings, streaks, so with 2 geosets the first cloud is component 2.
    std::vector<uint32_t>    mtlIndex;
    parts.reserve(64);
    mtlIndex.reserve(64);
    for (size_t i = 0; i < g->m_geosets.size(); ++i) {
        parts.push_back(GrGeometryOf(g->m_geosetLods[0][i]));
        mtlIndex.push_back(g->m_geosets[i].material);
    }
    for (size_t i = 0; i < m->m_iClouds.size(); ++i) {
        parts.push_back(GrGeometryOf(m->m_iClouds[i].cloud));
        // The material index sits at offset 8 of cloud and cloth records but at offset 4 of
        // lightning and streak group records.
        mtlIndex.push_back(U32(g->m_sClouds[i], 8));
    }
    for (size_t i = 0; i < m->m_iCloths.size(); ++i) {
        parts.push_back(GrGeometryOf(m->m_iCloths[i]));
        mtlIndex.push_back(U32(g->m_cloths[i], 8));
    }
    for (size_t i = 0; i < m->m_iLightnings.size(); ++i) {
        parts.push_back(GrGeometryOf(m->m_iLightnings[i]));
        mtlIndex.push_back(U32(g->m_lightnings[i], 4));
    }
    for (size_t i = 0; i < m->m_iStreaks.size(); ++i) {
        parts.push_back(GrGeometryOf(m->m_iStreaks[i]));
        mtlIndex.push_back(U32(g->m_streakGroups[i], 4));
    }

    // Has to come before the loop below, which takes its materials from the opaque set.
    MdlMtlModelBuild(&m->m_mtl);
    const uint32_t mtlCount = uint32_t(g->m_layeredMtls.size() + g->m_binaryMtls.size());
    std::vector<HGrMaterial> materials;
    materials.reserve(64);
    for (uint32_t index : mtlIndex) {
        ASSERTMSG(index < mtlCount, "mtlIndex < mtlCount");
        ASSERTMSG(m->m_mtl.opaque->materials[index], "mtls[mtlIndex]");
        materials.push_back(m->m_mtl.opaque->materials[index]);
    }
    ASSERTMSG(materials.size() == parts.size(), "grCompMtls.Count() == components.Count()");
    const float*    c = m->Color();
    // Packs opacity and colour as ARGB; the components must lie in 0 to 1 to fit a byte. Opacity
    // 128 with colour (1, 0.5, 0) gives 0x80FF7F00, as 127.5 is cut to 127. Every component starts
    // with this same colour.
    const ColorArgb color = ColorArgb(m->m_opacity) << 24 | ColorArgb(uint8_t(255 * c[0])) << 16 |
                            ColorArgb(uint8_t(255 * c[1])) << 8 | ColorArgb(uint8_t(255 * c[2]));
    std::vector<ColorArgb> colors(parts.size(), color);
    m->m_grModel = GrModelCreate(uint32_t(parts.size()), parts.data(), materials.data(), nullptr, colors.data());
    if (m->m_opacity != 255)
        ModelApplyMaterialSet(m);
    m->m_flags2 |= MODEL_LOD_1 | ((m->m_flags & MODEL_CREATE_READY) ? MODEL_READY : 0);
    // The bits or-ed in make the tag's top hex digit E for a geometry without a name and F for one
    // with a name, provided the file id leaves those bits clear.
    GrModelSetTag(m->m_grModel, FileNameToId(s->m_name.c_str()) | (g->m_name.empty() ? 0xE0000000u : 0xF0000000u));
    SetTextureTransforms(m);
    MakeLights(m);
    if (!(m->m_flags & MODEL_CREATE_NO_SOUNDS))
        StartAmbientSounds(m);
    // On a rebuild, children may be linked already, so their emitters are attached once the
    // model's new instances exist.
    if (m->m_childCount) {
        for (ModelActionPoint& p : m->m_actionPoints) {
            for (CModel* child : p.children)
                ModelAttachEmitters(m, child, true);
        }
    }
}

// The overlay step also runs when BuildObjects left early with a placeholder, which is why it sits
// out here and not at the end of that function.
void ModelBuild(CModel* m) {
    BuildObjects(m);
    // The debug overlay, when the model has one, follows every build.
    ModelRebuildEffectModel(m);
}
