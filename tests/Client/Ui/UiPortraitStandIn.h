// A stand-in character for the portrait tests: a flat square of one colour,
// 8 units across, facing the portrait cameras where they look at a
// character without attachments (0, 0, -60).
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

inline HGrModel UiPortraitStandIn(uint32_t colour) {
    struct V {
        float x, y, z;
    };
    const V               v[4]       = {{-4, 0, -64}, {4, 0, -64}, {-4, 0, -56}, {4, 0, -56}};
    static const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
    HGrGeoset             geoset     = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, indices, 0);
    HGrTexture            texture    = GrBuildColorTexture(&colour);
    const uint32_t        op         = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
    const HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(HandleRecOf(geoset));
    HandleClose(HandleRecOf(material));
    HandleClose(HandleRecOf(texture));
    return model;
}
