#include "Engine/Gr/Dx9/Dx9Tex.h"

// The first cut: no device textures are made yet.
void IDxTexDestroy(Dx9Context*, uint32_t) {}
void IDxTexTouch(Dx9Context*, const DdiCmdUseTextures*) {}
void IDxTexUpdateRegion(Dx9Context*, const DdiCmdTextureUpdate*) {}
void IDxTexReleaseAll(Dx9Context*, bool) {}
void IDxTexRecreateAll(Dx9Context*) {}
void IDxTexSetDetail(Dx9Context*, uint32_t) {}
void IDxTexBalanceMemory(Dx9Context*, uint32_t) {}

uint32_t IDxTexSurfaceBytes(const Dx9SurfaceDesc& desc) {
    uint32_t bytesPerPixel = desc.format == 23 || desc.format == 80 ? 2 : 4;
    return desc.width * desc.height * bytesPerPixel;
}
