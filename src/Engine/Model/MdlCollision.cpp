// Queries against a model's collision layers (the map walks, looks and sets
// props on them), the sound paths kept under event keys, and the animated
// cameras of scripted views. Layer numbers at this interface start at 1.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrVec.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlCollision.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelLoad.h"

namespace {

// Vertical probes start this far above the point (z grows downward).
constexpr float PROBE_HEIGHT = 12000.0f;
const Vec3      PROBE_DOWN   = {0, 0, 1};

// The triangles of the last ModelGetCollisionGeoset, reused by every call.
struct Scratch {
    TArray<Vec3>     vertices{1024};
    TArray<uint16_t> indices{1024};
};
Scratch& TheScratch() {
    static Scratch s;
    return s;
}

// The model's world transform on the world stack while a query runs, so that
// the graphics core's picks work in world space.
class WorldScope {
public:
    explicit WorldScope(CModel* m) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        ModelApplyWorldTransformObject(m, false);
    }
    ~WorldScope() { GrTransPop(GR_TRANSFORM_WORLD, 1); }
    WorldScope(const WorldScope&)            = delete;
    WorldScope& operator=(const WorldScope&) = delete;
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// The geoset of layer (from 1), or null after one log line for a layer the file lacks.
HGrGeoset Layer(const CModel* m, uint32_t layer) {
    const std::vector<HGrGeoset>& layers = m->m_geom->m_collisionGeosets;
    if (layer - 1 < layers.size())
        return layers[layer - 1];
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has %u collision layers, not layer %u",
               ModelDisplayName(m->m_geom->m_name.c_str()).c_str(), uint32_t(layers.size()), layer);
    return nullptr;
}

Vec3 ProbeStart(const Vec3& point) {
    return {point.x, point.y, point.z - PROBE_HEIGHT};
}

// A vertical probe meets the same faces when it starts just above the layer's
// highest corner instead; the shorter distance keeps the height it measures
// to single precision of the coordinates, not of 12000.
Vec3 HeightProbeStart(const Vec3& point, const ModelCollisionLayer& layer) {
    Vec3            start = ProbeStart(point);
    const GrMatrix& w     = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
    float           top   = INFINITY;
    for (uint32_t i = 0; i < layer.vertexCount; ++i)
        top = std::fmin(top, GrMatrixTransformPoint(w, layer.positions + 3 * size_t(i)).z);
    if (top - 1 > start.z)
        start.z = top - 1;
    return start;
}

// Triangles whose corners would pass 16-bit indices are left out.
constexpr uint32_t MAX_COLLISION_VERTICES = 65535;

}  // namespace

uint32_t ModelGetCollisionGeoset(HModel model, const Vec3& point, uint32_t layer, float radius, HGrGeoset* geoset,
                                 uint32_t* checksum, uint32_t* changed) {
    ASSERTMSG(geoset, "geoset");
    ASSERTMSG(checksum, "checksum");
    ASSERTMSG(changed, "geosetChanged");
    ASSERTMSG(layer, "layer");
    CModel*    m = ModelFromHandle(model);
    WorldScope world(m);
    Scratch&   s = TheScratch();
    s.vertices.SetCount(0);
    s.indices.SetCount(0);
    if (HGrGeoset source = Layer(m, layer))
        GrGeosetPickList(source, ProbeStart(point), PROBE_DOWN, radius, &s.vertices);
    uint32_t count = s.vertices.Count();
    if (count > MAX_COLLISION_VERTICES) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has %u collision corners under one point",
                   ModelDisplayName(m->m_geom->m_name.c_str()).c_str(), count);
        count = MAX_COLLISION_VERTICES;
        s.vertices.SetCount(count);
    }
    if (!count) {
        *checksum = 0;
        HandleCloseOpt(HandleRecOf(*geoset));
        *geoset  = nullptr;
        *changed = 1;
        return 1;
    }
    const GrMatrix& w = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
    uint32_t        sum    = count;
    for (Vec3& v : s.vertices) {
        const float p[3] = {v.x, v.y, v.z};
        v                = GrMatrixTransformPoint(w, p);
        sum              = (sum << 4) ^ (Bits(v.y) ^ Bits(v.z)) ^ Bits(v.x);
    }
    if (sum == *checksum) {
        *changed = 0;
        return 0;
    }
    uint16_t* index = s.indices.New(count);
    for (uint32_t i = 0; i < count; ++i)
        index[i] = uint16_t(i);
    HandleCloseOpt(HandleRecOf(*geoset));
    *geoset   = GrGeosetCreate(count, GR_FVF_POSITION, s.vertices.Ptr(), count, index, 0);
    *checksum = sum;
    *changed  = 1;
    return 1;
}

uint32_t ModelIntersectCollision(HModel model, const Vec3& start, const Vec3& end, float radius, float* dist,
                                 uint32_t* layer) {
    ASSERTMSG(dist, "dist");
    ASSERTMSG(layer, "layer");
    CModel*     m = ModelFromHandle(model);
    WorldScope  world(m);
    const float maximum   = *dist;
    Vec3        direction = GrVecSub(end, start);
    const float length    = std::sqrt(GrVecDot(direction, direction));
    // The picks measure along a unit direction; a segment of no length has none.
    const std::vector<HGrGeoset>& layers = m->m_geom->m_collisionGeosets;
    const uint32_t                count  = length > 0 ? uint32_t(layers.size()) : 0;
    direction                            = GrVecScale(direction, length > 0 ? 1 / length : 0);
    // The first layer that hits wins, not the nearest hit.
    for (uint32_t i = 0; i < count; ++i) {
        *dist = maximum;
        if (GrGeosetPickAlt(layers[i], start, direction, radius, dist)) {
            *layer = i + 1;
            return 1;
        }
    }
    *dist  = maximum;
    *layer = 0;
    return 0;
}

uint32_t ModelGetCollisionHeight(HModel model, const Vec3& point, uint32_t layer, float radius, float* height) {
    ASSERTMSG(height, "height");
    ASSERTMSG(layer, "layer");
    CModel* m = ModelFromHandle(model);
    if (layer > m->m_geom->m_collisionGeosets.size())
        return 0;
    WorldScope world(m);
    const ModelGeomRecord* g = m->m_geom;
    const Vec3 start = layer <= g->m_collisionLayers.size() ? HeightProbeStart(point, g->m_collisionLayers[layer - 1])
                                                            : ProbeStart(point);
    float      dist  = INFINITY;
    if (!GrGeosetPickAlt(m->m_geom->m_collisionGeosets[layer - 1], start, PROBE_DOWN, radius, &dist))
        return 0;
    *height = start.z + dist;
    return 1;
}

void ModelGetSoundPaths(HModel model, uint32_t key, TArray<const char16_t*>* files) {
    ASSERTMSG(files, "files");
    const ModelSkelRecord* s = ModelFromHandle(model)->m_skel;
    // {path index, word, key} records, sorted by key.
    const float* records = s->m_soundPoints.Ptr();
    uint32_t     lo = 0, hi = s->m_soundPoints.Count() / 3;
    auto         keyOf = [&](uint32_t i) { return Bits(records[3 * i + 2]); };
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (keyOf(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < s->m_soundPoints.Count() / 3 && keyOf(i) == key; ++i) {
        uint32_t path = Bits(records[3 * i]);
        if (path < s->m_soundPaths.Count()) {
            files->Add(s->m_soundPaths[path].c_str());
        } else {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' names sound path %u of %u",
                       ModelDisplayName(s->m_name.c_str()).c_str(), path, s->m_soundPaths.Count());
        }
    }
}

void ModelGetAnimatedCamera(HModel model, uint32_t cameraId, Vec3* position, float orientation[4], float* value) {
    CModel*          m = ModelFromHandle(model);
    ModelSkelRecord* s = m->m_skel;
    *position          = {0, 0, 0};
    const float preset[4] = {-0.70710677f, 0, 0, 0.70710677f};
    std::memcpy(orientation, preset, sizeof(preset));
    *value = 1.0f;
    if (!s->m_camerasLoaded) {
        // A file without cameras is read once, not at every call.
        s->m_camerasLoaded = true;
        std::vector<uint8_t> bytes;
        if (!ModelFileOpenExpanded(s->m_name.c_str(), 0, &bytes)) {
            LogMsgW(LOG_ERROR, u"Model: model file '%s' could not be opened for its cameras",
                    ModelDisplayName(s->m_name.c_str()).c_str());
        } else {
            uint8_t type = bytes.empty() ? RIFF_TYPE_INVALID : RiffGetType(uint32_t(bytes.size()), bytes.data());
            HRiff   riff = type == MODEL_RIFF_TYPE || type == MODEL_RIFF_TYPE_IMAGE
                               ? RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(bytes.size()), bytes.data())
                               : nullptr;
            if (riff) {
                if (uint32_t error = ModelLoadTransformTracks(s, riff))
                    LogMsgW(LOG_ERROR, u"Model: load failed on '%s' (%u)", ModelDisplayName(s->m_name.c_str()).c_str(),
                            error);
                RiffClose(riff);
            } else {
                LogMsgW(LOG_ERROR, u"Model: invalid model file '%s'", ModelDisplayName(s->m_name.c_str()).c_str());
            }
        }
    }
    // With several cameras of the id, the last one wins; without one the presets stay.
    for (const ModelCamera& c : s->m_cameras) {
        if (c.head[0] == cameraId) {
            float pos[3];
            AnimCameraEvaluate(m, &c, pos, orientation, value);
            *position = {pos[0], pos[1], pos[2]};
        }
    }
}
