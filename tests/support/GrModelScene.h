// Scenes of models for tests and benchmarks of model drawing: textures,
// materials, dynamic triangles and models made on demand and all closed
// together, and a reader of the draw batches a back end received.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "GrTexFake.h"

class GrModelScene {
public:
    GrModelScene() = default;
    GrModelScene(const GrModelScene&)            = delete;
    GrModelScene& operator=(const GrModelScene&) = delete;
    ~GrModelScene() { Close(); }

    // A camera at the origin looking along +z, 90 degrees wide, 100 deep.
    static void Camera() {
        GrTransResetStacks();
        Rect window = {-100, -100, 100, 100};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 100);
    }

    HGrTexture Texture(uint32_t index) {
        while (textures.size() <= index)
            textures.push_back(GrTexFakeCreate(0, uint32_t(textures.size())));
        return textures[index];
    }
    // op 0 draws opaque, 3 blends (sort orders 4 to 16).
    // texFlags 0x21 (a second colour source) make the shader lit.
    HGrMaterial Material(uint32_t texture, uint32_t op, uint32_t flags, uint32_t sortOrder,
                         uint32_t texFlags = 0) {
        HGrTexture tex = Texture(texture);
        materials.push_back(GrMaterialCreate(1, &tex, &op, &texFlags, nullptr, nullptr, flags, sortOrder));
        return materials.back();
    }
    // One triangle (three vertices) inside the box of +-extent around the origin.
    HGrDynaset Triangle(uint32_t fvf = GR_FVF_POSITION, float extent = 1) {
        HGrDynaset d     = GrDynasetCreate(fvf, 0);
        uint32_t   bytes = 3 * GrFvfGetVertexSize(fvf);
        std::memset(GrDynasetLockVertices(d, 3), 0, bytes);
        GrDynasetUnlockVertices(d, Vec3{-extent, -extent, -extent}, Vec3{extent, extent, extent});
        dynasets.push_back(d);
        return d;
    }
    // The same triangle as a geoset.
    HGrGeoset GeosetTriangle(float extent = 1) {
        const float    v[9]   = {-extent, -extent, -extent, extent, extent, extent, extent, -extent, 0};
        const uint16_t idx[3] = {0, 1, 2};
        geosets.push_back(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0));
        return geosets.back();
    }
    // A model of one submodel per material, each on its own triangle (a
    // dynamic set of the format, or a geoset), at the point, with the current frustum.
    HGrModel Model(const std::vector<HGrMaterial>& mats, Vec3 at, uint32_t fvf = GR_FVF_POSITION,
                   bool onGeosets = false) {
        std::vector<HGrGeometry> geometry;
        for (size_t i = 0; i < mats.size(); ++i)
            geometry.push_back(onGeosets ? GrGeometryOf(GeosetTriangle()) : GrGeometryOf(Triangle(fvf)));
        return Place(GrModelCreate(uint32_t(mats.size()), geometry.data(), mats.data(), nullptr, nullptr), at);
    }
    HGrModel Place(HGrModel model, Vec3 at) {
        Move(model, at);
        models.push_back(model);
        return model;
    }
    // World transform 0 to a translation, and the current frustum.
    static void Move(HGrModel model, Vec3 at) {
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, &at);
        GrModelSetTransform(model, 0);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetFrustum(model);
    }
    void Close() {
        for (HGrModel m : models)
            GrModelClose(m);
        for (HGrDynaset d : dynasets)
            HandleClose(HandleRecOf(d));
        for (HGrGeoset g : geosets)
            HandleClose(HandleRecOf(g));
        for (HGrMaterial m : materials)
            HandleClose(HandleRecOf(m));
        for (HGrTexture t : textures)
            HandleClose(HandleRecOf(t));
        models.clear();
        dynasets.clear();
        geosets.clear();
        materials.clear();
        textures.clear();
    }

    std::vector<HGrModel>    models;
    std::vector<HGrDynaset>  dynasets;
    std::vector<HGrGeoset>   geosets;
    std::vector<HGrMaterial> materials;
    std::vector<HGrTexture>  textures;
};

// One draw of a batch with the state records in force for it.
struct GrDrawSeen {
    uint32_t type;
    DdiCmdDrawItem item;
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t textureSetId;
    float    textureDepth;
};

struct GrBatchSeen {
    uint32_t                ambient;
    uint32_t                total;
    std::vector<uint32_t>   types;  // of the inner records, in order
    std::vector<GrDrawSeen> draws;
    // State records that repeated the state in force (none are expected).
    uint32_t                redundant = 0;
};

// The inner records of one command 21 as the back end received it.
inline GrBatchSeen GrReadBatch(const std::vector<uint8_t>& bytes) {
    GrBatchSeen batch{};
    DdiCmdDrawBatch header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    batch.ambient = header.ambient;
    batch.total   = header.total;
    uint32_t shader = DDI_INVALID_ID, shaderFlags = 0, textures = DDI_INVALID_ID;
    float    depth  = 0;
    for (size_t at = sizeof(header); at + 8 <= bytes.size();) {
        DdiCommand cmd;
        std::memcpy(&cmd, bytes.data() + at, sizeof(cmd));
        batch.types.push_back(cmd.type);
        if (cmd.type == DDI_CMD_BATCH_MATERIAL) {
            DdiCmdBatchMaterial rec;
            std::memcpy(&rec, bytes.data() + at, sizeof(rec));
            batch.redundant += rec.materialId == shader;
            shader      = rec.materialId;
            shaderFlags = rec.flags;
        } else if (cmd.type == DDI_CMD_BATCH_TEXTURES) {
            DdiCmdBatchTextures rec;
            std::memcpy(&rec, bytes.data() + at, sizeof(rec));
            batch.redundant += rec.textureListId == textures;
            textures = rec.textureListId;
            depth    = rec.nearest;
        } else {
            GrDrawSeen draw{cmd.type, {}, shader, shaderFlags, textures, depth};
            std::memcpy(&draw.item, bytes.data() + at, sizeof(draw.item));
            batch.draws.push_back(draw);
        }
        at += cmd.bytes ? cmd.bytes : bytes.size();
    }
    return batch;
}
