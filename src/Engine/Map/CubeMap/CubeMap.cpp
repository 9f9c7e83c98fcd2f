#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"

CubeMapSet* CubeMapCreate() {
    return new CubeMapSet;
}

void CubeMapDestroy(CubeMapSet* set) {
    if (!set)
        return;
    for (CubeMapSample& s : set->samples)
        HandleCloseOpt(HandleRecOf(s.texture));
    HandleCloseOpt(HandleRecOf(set->defaultTexture));
    delete set;
}

void CubeMapAddSample(CubeMapSet* set, const Vec3& point, HGrTextureCube texture, uint32_t flags) {
    set->samples.Add(CubeMapSample{point.x, point.y, point.z, texture, flags});
}

HGrTextureCube CubeMapGetNearest(CubeMapSet* set, const Vec3& point) {
    if (!set->samples.Count()) {
        if (!set->defaultTexture) {
            const ColorArgb grey = CUBEMAP_DEFAULT_COLOR;
            set->defaultTexture  = GrBuildColorTextureCube(&grey, 0);
        }
        return set->defaultTexture;
    }
    const CubeMapSample* nearest = nullptr;
    float                best    = 0;
    for (const CubeMapSample& s : set->samples) {
        const float dx = s.x - point.x, dy = s.y - point.y, dz = s.z - point.z;
        const float d  = dx * dx + dy * dy + dz * dz;
        if (!nearest || d < best) {
            nearest = &s;
            best    = d;
        }
    }
    return nearest->texture;
}

HGrTextureCube CubeMapGetGlobal(const CubeMapSet* set, uint32_t kind) {
    if (kind != 1 || !set || !set->samples.Count() || !(set->samples[0].flags & CUBEMAP_SAMPLE_GLOBAL))
        return nullptr;
    return reinterpret_cast<HGrTextureCube>(HandleDuplicate(HandleRecOf(set->samples[0].texture)));
}
