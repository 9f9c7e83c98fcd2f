/*
 * Builds interface art in two forms, vertex meshes and one-layer materials, and hands them to the
 * graphics and frame layers. The loading band goes from vertices to a textured material to a model
 * that is added to a frame's content. The material helpers and the quad builder return handles
 * that pass to the caller. Nothing is kept between calls, and each intermediate handle opened here
 * is closed once the next object has been built from it.
 */
#include "Client/Ui/UiArt.h"

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr float CAP_WIDTH = 384.0f;
constexpr float CAP_U     = 0.75f;
constexpr float EDGE_U    = 1.0f / 1024.0f;
constexpr float TOP_V     = 1.0f / 256.0f;
constexpr float BOTTOM_V  = 255.0f / 256.0f;
constexpr float BAND_HEIGHT = 128.0f;

}  // namespace

void UiArtLoadingBandVertices(float width, float height, UiArtBandVertex out[UI_ART_BAND_VERTICES]) {
    float cap = CAP_WIDTH, innerStart = width - CAP_WIDTH, capU = CAP_U;
    // Narrower than two caps: each cap is half the band and shows as much of
    // the texture as fits at the caps' own scale, so that the picture does
    // not jump at 768.
    if (width - CAP_WIDTH < CAP_WIDTH) {
        // At width 600 both become 300, so the middle quad has no width, and capU is about 0.586
        // instead of 0.75.
        cap = innerStart = width / 2;
        capU             = EDGE_U + (CAP_U - EDGE_U) * cap / CAP_WIDTH;
    }
    // y grows upwards, so the band hangs 128 down from the frame's top edge; a frame lower than
    // 128 gives a negative bottom.
    const float top = FrameSnapToPixel(height), bottom = FrameSnapToPixel(height - BAND_HEIGHT);
    const float right = FrameSnapToPixel(width), left = FrameSnapToPixel(0);
    // Both middle pairs carry the same capU, so the middle stretches a single texture column and
    // the caps keep their scale.
    const UiArtBandVertex v[UI_ART_BAND_VERTICES] = {
        {left, top, 0, EDGE_U, TOP_V},        {left, bottom, 0, EDGE_U, BOTTOM_V},
        {cap, top, 0, capU, TOP_V},           {cap, bottom, 0, capU, BOTTOM_V},
        {innerStart, top, 0, capU, TOP_V},    {innerStart, bottom, 0, capU, BOTTOM_V},
        {right, top, 0, 0, TOP_V},            {right, bottom, 0, 0, BOTTOM_V},
    };
    for (uint32_t i = 0; i < UI_ART_BAND_VERTICES; ++i)
        out[i] = v[i];
}

void UiArtAddLoadingBand(FrameId frameId, FrameSize size, uint32_t layer) {
    UiArtBandVertex band[UI_ART_BAND_VERTICES];
    UiArtLoadingBandVertices(size.width, size.height, band);
    // Quad k uses vertices 2k to 2k + 3, so neighbouring quads share the pair at their joint.
    static const uint16_t kIndices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    char16_t              name[FILE_ID_MAX_PATH];
    FileIdToName(UI_ART_BAND_TEXTURE, name);
    HGrTexture  texture = GrTextureCreateFromFile(name, UI_ART_BAND_TEXTURE_FLAGS);
    uint32_t    op = 7, value = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0x20003E0, 0);
    HandleClose(HandleRecOf(texture));
    ASSERTMSG(material, "material");
    // The cast below needs the same field order in both structs, while this check compares only
    // their sizes.
    static_assert(sizeof(UiArtBandVertex) == sizeof(UiCtlProgressVertex));
    HGrModel model = UiCtlProgressBuildMesh(reinterpret_cast<const UiCtlProgressVertex*>(band), UI_ART_BAND_VERTICES,
                                            kIndices, 18, material);
    HandleClose(HandleRecOf(material));
    FrameContentAddModels(frameId, 1, &model, layer);
    HandleClose(HandleRecOf(model));
}

HGrMaterial UiArtMaterial(FileId file, uint32_t textureFlags) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    HGrTexture  texture  = GrTextureCreateFromFile(name, textureFlags);
    // The default layer flags apply, so the result is not tinted.
    HGrMaterial material = UiArtTextureMaterial(texture);
    HandleClose(HandleRecOf(texture));
    return material;
}

HGrMaterial UiArtTextureMaterial(HGrTexture texture, uint32_t layerFlags) {
    uint32_t    op = 7, flags = layerFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
    ASSERTMSG(material, "material");
    return material;
}

HGrGeoset UiArtCreateQuadGeoset(FrameSize size, uint32_t sets, const FramePoint sizes[], const FramePoint origins[]) {
    // The count must be checked before packing, because the buffer holds at most eight sets per
    // vertex; sizes and origins need at least `sets` entries.
    ASSERTMSG(sets >= 1 && sets <= UI_ART_QUAD_MAX_SETS, "sets");
    constexpr uint32_t kMaxFloats = 3 + 2 * UI_ART_QUAD_MAX_SETS;
    static const uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};
    // Corner c: the right side and the far u from bit 0, the bottom and the far v from bit 1.
    const uint32_t stride = 3 + 2 * sets;
    float          packed[4 * kMaxFloats];
    for (uint32_t c = 0; c < 4; ++c) {
        const bool right = c & 1, low = c & 2;
        float*     v     = packed + c * stride;
        v[0]             = right ? size.width : 0;
        v[1]             = low ? 0 : size.height;
        v[2]             = 0;
        for (uint32_t i = 0; i < sets; ++i) {
            v[3 + 2 * i] = origins[i].x + (right ? sizes[i].x : 0);
            v[4 + 2 * i] = origins[i].y + (low ? sizes[i].y : 0);
        }
    }
    // One bit per coordinate set from bit 8 up, matching the stride: two sets give 0x300.
    const uint32_t fvf = GR_FVF_POSITION | (((1u << sets) - 1) << 8);
    return GrGeosetCreate(4, fvf, packed, 6, kIndices, 0);
}
