// Arbitrary bytes as a material file given three textures and two texture
// transform ids: the header, the record and the layers are read and checked,
// the material is made from the bytes and resolved, and its passes are built
// for a back end of three, then eight stages. No assertion: a file that does
// not hold together gives an invalid material or the fallback pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

HGrTexture* Textures() {
    static HGrTexture s_textures[3] = {};
    if (!s_textures[0])
        for (HGrTexture& t : s_textures) {
            ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 4}, 1, nullptr);
            t            = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {4, 4}, 1, GR_TEXTURE_FORCE_MIP_LEVELS);
            MemFree(bits);
        }
    return s_textures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20))
        return 0;
    const uint32_t bytes = uint32_t(size);
    GrMatRecord    record;
    if (GrMatFileReadRecord(data, bytes, &record))
        GrMatFileSortOrder(record.sortClass);
    std::vector<GrMatLayer> layers;
    const char*             reason = nullptr;
    if (GrMatFileReadLayers(data, bytes, 3, 2, &layers, &reason) == GR_MAT_LAYERS_OK)
        for (const GrMatLayer& layer : layers)
            if (layer.texture >= 3 || layer.texArray >= 8 || layer.texArray < -3)
                __builtin_trap();

    const uint32_t ids[2]   = {7, 9};
    HGrMaterial    material = GrMaterialCreateFromData(bytes, data, 3, Textures(), 2, ids, 0);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(material), &info);
    for (uint32_t capacity : {3u, 8u}) {
        uint32_t stageCount[16] = {};
        DdiStage stages[8];
        uint32_t flags = 0, kinds = 0, last = 0;
        for (uint32_t pass = 0; pass < 16 && !last; ++pass) {
            stageCount[pass] = capacity;
            GrMaterialDdiGetPass(info.shaderId, pass, stageCount, stages, &flags, &kinds, &last);
            if (stageCount[pass] > capacity)
                __builtin_trap();
        }
    }
    uint32_t        chunk = 0, flags = 0, kinds = 0, transforms = 0;
    const uint32_t* transformIds = nullptr;
    GrMaterialDdiGetBinary(info.shaderId, AMAT_CHUNK_DX9S, &chunk, &flags, &kinds, &transforms, &transformIds);
    HandleClose(HandleRecOf(material));
    return 0;
}
