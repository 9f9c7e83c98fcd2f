// The test scene of the back ends' draw batches, sent as one stream against
// the fake graphics core: geosets with and without groups, one skinned on the
// CPU (group 67), a dynaset, directional and point lights, fog, an occluded
// two-pass material with and without the depth bias, and a depth-sorted
// transparent set. Each back end draws it: GL ES on llvmpipe for its pixels,
// Direct3D 9 on the recording device for its calls.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "support/GrDdiFake.h"
#include "support/GrDdiStream.h"

namespace grscene {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t BG   = 0xFF202020;

constexpr uint32_t OP_SELECT = 0, OP_MODULATE = 13;
constexpr uint32_t ARG_TEXTURE = 0x3, ARG_FACTOR = 0xC, ARG_DIFFUSE = 0x30;

inline DdiStage Stage(uint32_t args, uint32_t op, uint32_t layer = NONE, uint32_t source = 0) {
    return {args, op, op, 0, layer, source, NONE, {NONE, NONE}};
}
inline DdiStage Blend(uint32_t mode) {
    return {0, mode, 24, 0, NONE, NONE, NONE, {NONE, NONE}};
}

// A vertex of any of the scene's formats; Pack writes the fields the format has.
struct Vertex {
    float    x, y, z;
    uint32_t group;
    float    nx, ny, nz;
    uint32_t argb;
    float    u, v;
};

inline void Pack(std::vector<uint8_t>* out, uint32_t fvf, const Vertex& v) {
    auto put = [out](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out->insert(out->end(), b, b + n);
    };
    put(&v.x, 12);
    if (fvf & GR_FVF_GROUP)
        put(&v.group, 4);
    if (fvf & GR_FVF_NORMAL)
        put(&v.nx, 12);
    if (fvf & GR_FVF_DIFFUSE)
        put(&v.argb, 4);
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
        put(&v.u, 8);
}

struct Quad {
    float    x0, y0, x1, y1, z;
    uint32_t argb;
    uint32_t group = 0;
};

// Two triangles per quad, facing the viewer (normal towards -z).
inline GrDdiFakeGeoset Geoset(uint32_t fvf, const std::vector<Quad>& quads) {
    GrDdiFakeGeoset g;
    g.fvf = fvf;
    for (const Quad& q : quads) {
        uint16_t base = uint16_t(g.vertexCount);
        const float corners[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
        for (const auto& c : corners)
            Pack(&g.vertices, fvf, {c[0], c[1], q.z, q.group, 0, 0, -1, q.argb, 0.5f, 0.5f});
        g.vertexCount += 4;
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            g.indices.push_back(uint16_t(base + i));
    }
    return g;
}

inline GrMatrix Translation(float x, float y) {
    GrMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    m.m[0][3]                          = x;
    m.m[1][3]                          = y;
    m.flags                            = 0;
    return m;
}

// The fixtures every case of the scene tests reads: an orthographic camera
// (x and y as they stand, depth z / 10) as frustum 1; model 1 stays put,
// model 2 moves bone 1 and bone 67 (the CPU path), model 3 has no bones.
inline void SetUpFixtures(GrDdiFake& fake) {
    GrDdiFakeFrustum& f = fake.frustums[1];
    f.view[0] = f.view[5] = f.view[10] = f.view[15] = 1;
    f.projection[0] = f.projection[5] = f.projection[15] = 1;
    f.projection[10] = 0.1f;
    f.depthPlanes    = {0, 0, 1, 0};
    fake.models[1].palette = {Translation(0, 0)};
    std::vector<GrMatrix>& bones = fake.models[2].palette;
    bones.assign(68, Translation(0, 0));
    bones[1]  = Translation(0.3f, 0);
    bones[67] = Translation(0.35f, 0);
    fake.models[3].palette.clear();
}

// Materials and records of a stream against a fake core.
class Writer {
public:
    Writer() = default;
    Writer(GrDdiFake& fake, GrDdiStream& stream) { Bind(fake, stream); }
    void Bind(GrDdiFake& fake, GrDdiStream& stream) {
        m_fake   = &fake;
        m_stream = &stream;
    }

    // A material of the given passes, each pass one stage and its blend.
    void Material(uint32_t id, std::vector<std::vector<DdiStage>> passes, uint32_t flags = 0) {
        GrDdiFakeMaterial& m = m_fake->materials[id];
        m.passes             = std::move(passes);
        m.passFlags          = flags;
    }
    void AddMaterial(uint32_t id, uint32_t flags) {
        DdiCmdBatchMaterial m{};
        m.materialId = id;
        m.flags      = flags;
        m_stream->Add(DDI_CMD_BATCH_MATERIAL, m);
    }
    void AddTextures(uint32_t listId) {
        DdiCmdBatchTextures t{};
        t.textureListId = listId;
        m_stream->Add(DDI_CMD_BATCH_TEXTURES, t);
    }
    void AddItem(uint32_t type, uint32_t geometry, uint32_t serial, uint32_t flags,
                 uint32_t model = 1, uint32_t color = 0xFFFFFFFF, uint32_t lights = 0) {
        DdiCmdDrawItem d{};
        d.modelId    = model;
        d.geometryId = geometry;
        d.frustumId  = 1;
        d.flags      = flags;
        d.color      = color;
        d.serial     = serial;
        d.lightMask  = lights;
        m_stream->Add(type, d);
    }
    void Light(uint32_t slot, uint32_t type, const float bgr[3], const float ambientBgr[3],
               const float vector[3], float range) {
        DdiCmdSetLight l{};
        l.slot = slot;
        l.type = type;
        std::memcpy(l.diffuse, bgr, 12);
        std::memcpy(l.ambient, ambientBgr, 12);
        std::memcpy(l.vector, vector, 12);
        l.farDistance = range;
        m_stream->Add(DDI_CMD_SET_LIGHT, l);
    }

private:
    GrDdiFake*   m_fake   = nullptr;
    GrDdiStream* m_stream = nullptr;
};

// The range of the scene's point light.
constexpr float kPointRange = 64;

// The scene: its geometry, materials, lights and fog in the fake, and the
// stream that clears and draws it (14 draw calls).
inline void BuildScene(GrDdiFake& fake, GrDdiStream& s) {
    Writer w(fake, s);
    auto Material = [&w](uint32_t id, std::vector<std::vector<DdiStage>> passes) {
        w.Material(id, std::move(passes));
    };
    auto AddMaterial = [&w](uint32_t id, uint32_t flags) { w.AddMaterial(id, flags); };
    auto AddItem = [&w](uint32_t type, uint32_t geometry, uint32_t serial, uint32_t flags,
                        uint32_t model = 1, uint32_t color = 0xFFFFFFFF, uint32_t lights = 0) {
        w.AddItem(type, geometry, serial, flags, model, color, lights);
    };
    auto Light = [&w](uint32_t slot, uint32_t type, const float bgr[3], const float ambientBgr[3],
                      const float vector[3], float range) {
        w.Light(slot, type, bgr, ambientBgr, vector, range);
    };
    const uint32_t solid = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    const uint32_t quiet = DDI_ITEM_NO_FOG;
    // Geometry.
    fake.geosets[1]  = Geoset(solid, {{-0.95f, 0.5f, -0.65f, 0.9f, 5, 0xFFFF0000}});
    fake.geosets[2]  = Geoset(solid, {{-0.55f, 0.5f, -0.25f, 0.9f, 3, 0xFF00FF00}});
    fake.geosets[3]  = Geoset(solid, {{-0.4f, 0.5f, -0.1f, 0.9f, 6, 0xFF0000FF}});
    fake.geosets[6]  = Geoset(solid | GR_FVF_GROUP,
                                 {{-0.95f, 0.0f, -0.65f, 0.4f, 5, 0xFFFFFF00, 1}});
    fake.geosets[7]  = Geoset(solid | GR_FVF_GROUP,
                                 {{-0.3f, 0.0f, 0.0f, 0.4f, 5, 0xFFFF00FF, 67}});
    fake.geosets[8]  = Geoset(GR_FVF_POSITION | GR_FVF_NORMAL,
                                 {{0.45f, 0.0f, 0.75f, 0.4f, 5, 0}});
    fake.geosets[9]  = Geoset(solid, {{0.8f, 0.0f, 0.95f, 0.4f, 5, 0xFFFFFFFF}});
    // The occluder hides the left part of both two-pass quads.
    fake.geosets[10] = Geoset(solid, {{-0.95f, -0.45f, -0.65f, -0.05f, 2, 0xFF808080},
                                         {-0.2f, -0.45f, 0.1f, -0.05f, 2, 0xFF808080}});
    fake.geosets[11] = Geoset(solid, {{-0.95f, -0.45f, -0.3f, -0.05f, 5, 0xFF400000}});
    fake.geosets[12] = Geoset(solid, {{-0.2f, -0.45f, 0.45f, -0.05f, 5, 0xFF400000}});
    // Near blue first in the index order: only the sort draws the far red first.
    fake.geosets[13] = Geoset(solid, {{-0.5f, -0.95f, 0.2f, -0.55f, 4, 0x800000FF},
                                         {-0.9f, -0.95f, -0.2f, -0.55f, 8, 0x80FF0000}});
    fake.dynasets[14].geometry = Geoset(solid, {{0.0f, 0.5f, 0.3f, 0.9f, 5, 0xFF00FFFF}});

    // Materials.
    Material(1, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}});
    // Pass 0 the vertex colour, pass 1 adds the item colour through the texture factor.
    Material(4, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(0)}, {Stage(ARG_FACTOR, OP_SELECT), Blend(3)}});
    Material(5, {{Stage(ARG_DIFFUSE, OP_SELECT), Blend(7)}});

    // Lights and fog.
    const float dirBgr[3] = {0, 0.25f, 0.5f}, dirAmbient[3] = {0.1f, 0.1f, 0.1f};
    const float dirVector[3] = {0, 0, 1};
    const float ptBgr[3] = {0.6f, 0, 0}, ptAmbient[3] = {0, 0.1f, 0};
    const float ptPos[3] = {0.6f, 0.2f, 3.0f};
    const float range    = kPointRange;
    Light(0, GR_LIGHT_DIRECTIONAL, dirBgr, dirAmbient, dirVector, 1e30f);
    Light(1, GR_LIGHT_OMNI, ptBgr, ptAmbient, ptPos, range);
    DdiCmdFog fog{};
    fog.color = 0x000000;
    fog.start = 0;
    fog.end   = 10;
    s.Add(DDI_CMD_FOG, fog);
    DdiCmdClear clear{};
    clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    clear.color = BG;
    s.Add(DDI_CMD_CLEAR, clear);

    s.BeginBatch();
    // Group 1: the fogged quad, first of all (fog starts off).
    AddMaterial(1, 0);
    AddItem(DDI_CMD_BATCH_GEOSET, 9, 1, 0);
    // Group 2: the opaque set, four formats.
    AddItem(DDI_CMD_BATCH_GEOSET, 1, 2, quiet, 3);
    AddItem(DDI_CMD_BATCH_GEOSET, 2, 2, quiet);
    AddItem(DDI_CMD_BATCH_GEOSET, 3, 2, quiet);
    AddItem(DDI_CMD_BATCH_GEOSET, 6, 2, quiet, 2);
    AddItem(DDI_CMD_BATCH_GEOSET, 7, 2, quiet, 2);
    AddItem(DDI_CMD_BATCH_DYNASET, 14, 2, quiet);
    AddItem(DDI_CMD_BATCH_GEOSET, 10, 2, quiet);
    AddMaterial(1, DDI_MATERIAL_LIT);
    AddItem(DDI_CMD_BATCH_GEOSET, 8, 2, quiet, 1, 0xFFFFFFFF, 0x3);
    // Group 3: two passes behind the occluder, with and without the bias.
    AddMaterial(4, DDI_MATERIAL_COLOR_FACTOR | DDI_MATERIAL_DEPTH_BIAS);
    AddItem(DDI_CMD_BATCH_GEOSET, 11, 3, quiet, 1, 0xFF008000);
    AddMaterial(4, DDI_MATERIAL_COLOR_FACTOR);
    AddItem(DDI_CMD_BATCH_GEOSET, 12, 3, quiet, 1, 0xFF008000);
    // Group 4: the transparent set, sorted far to near.
    AddMaterial(5, 0x4000000);
    AddItem(DDI_CMD_BATCH_GEOSET, 13, 4, quiet | DDI_ITEM_SORT_MAX);
    s.EndBatch();
}

}  // namespace grscene
