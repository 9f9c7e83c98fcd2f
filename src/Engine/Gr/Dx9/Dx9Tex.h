// Textures of the Direct3D 9 back end: device copies of the graphics core's
// textures, their pools and formats, region updates and the memory budget.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

void IDxTexDestroy(Dx9Context* context, uint32_t textureId);
void IDxTexTouch(Dx9Context* context, const DdiCmdUseTextures* cmd);
void IDxTexUpdateRegion(Dx9Context* context, const DdiCmdTextureUpdate* cmd);
// Releases the default-pool copies (a reset), or with `all` every copy.
void IDxTexReleaseAll(Dx9Context* context, bool all);
void IDxTexRecreateAll(Dx9Context* context);
void IDxTexSetDetail(Dx9Context* context, uint32_t detail);
void IDxTexBalanceMemory(Dx9Context* context, uint32_t frameBytes);
// The bytes a surface of that description takes.
uint32_t IDxTexSurfaceBytes(const Dx9SurfaceDesc& desc);
