// Textures of the Direct3D 9 back end: one record per texture id of the
// graphics core, made the first time a command or a draw needs it, its pixels
// pulled through the core's blits once. Render targets live in the default
// pool (released around a device reset and made again after it), everything
// else in the managed pool. A texture whose formats the device takes none of
// gets a 4 x 4 placeholder. The detail offset (first mip level used) follows
// the detail setting and a video memory budget that lowers the detail of a
// few textures per frame and raises one again every 600 frames.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

constexpr uint32_t DX_TEX_NO_FORMAT = 27;
// Texture flags read here.
constexpr uint32_t DX_TEX_DETAIL_LESS  = 0x8;    // one level less detail reduction
constexpr uint32_t DX_TEX_KEEP_DETAIL  = 0x10;   // never reduced
constexpr uint32_t DX_TEX_NO_BUDGET    = 0x20;   // outside the memory budget
constexpr uint32_t DX_TEX_DXT1_ALPHA   = 0x80;
constexpr uint32_t DX_TEX_PRELOAD      = 0x200;
// Capability bits set by the format probe.
constexpr uint32_t DEVCAPS_RT_TEXTURE       = 0x100000;
constexpr uint32_t DEVCAPS_RT_TEXTURE_ALPHA = 0x200000;
constexpr uint32_t DEVCAPS_DEPTH_TEXTURE    = 0x400000;

struct DxTexture {
    Dx9Texture* texture         = nullptr;
    Dx9Texture* m_bufferStaging = nullptr;
    Dx9Context*     context         = nullptr;
    float           priority;  // +infinity until a draw gives a key
    uint32_t        pool          = D3DPOOL_MANAGED;
    uint32_t        width         = 0;
    uint32_t        height        = 0;
    uint32_t        flags         = 0;
    uint32_t        m_format      = DX_TEX_NO_FORMAT;
    uint32_t        bitsPerPixel  = 0;
    uint32_t        lastUsedFrame = 0;
    uint32_t        levels        = 0;
    uint32_t        lod           = 0;  // the first mip level used
    uint32_t        m_textureId   = DDI_INVALID_ID;
    uint32_t        m_type        = DDI_TEXTURE_2D;
    uint32_t        memory        = 0;  // the estimate, bytes
    TLink           link;
};

// The D3DFORMAT of an EGrFormat (0 when the device has none for it), and the
// bits per pixel of a D3DFORMAT (0 for one not counted).
uint32_t IDxTexD3dFormat(uint32_t grFormat);
uint32_t IDxTexFormatBits(uint32_t d3dFormat);
uint32_t IDxTexSurfaceBytes(const Dx9SurfaceDesc& desc);

DxTexture* IDxTexCreate(Dx9Context* context, uint32_t textureId);
// The record of the id, made when missing (null for an id the core does not know).
DxTexture* IDxTexGet(Dx9Context* context, uint32_t textureId);
DxTexture* IDxTexFind(const Dx9Context* context, uint32_t textureId);
void       IDxTexDestroy(Dx9Context* context, uint32_t textureId);
void       IDxTexTouch(Dx9Context* context, const DdiCmdUseTextures* cmd);
// The textures of a draw on stages 0..count-1; `key` orders them for the budget.
void IDxTexBind(Dx9Context* context, uint32_t samplerCount, const uint32_t* textureIds, float key);
void IDxTexUnbindAll(Dx9Context* context);
void IDxTexUpdateRegion(Dx9Context* context, const DdiCmdTextureUpdate* cmd);
// Level 0 of a 2D texture as a surface (a reference the caller releases):
// DDI_OK, DDI_DEVICE_LOST, 3 (driver failure), DDI_UNAVAILABLE (not a render
// target when reading, or not 2D) or DDI_OUT_OF_VIDEO_MEMORY (no texture).
// Reading a render target copies it into a system-memory staging surface.
uint32_t IDxTexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool forReading,
                                uint32_t* format, uint32_t size[2], Dx9Surface** surface);
bool IDxTexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
void IDxTexSetDetail(Dx9Context* context, uint32_t level);
bool IDxTexSetLod(DxTexture* texture, uint32_t lod);
// At the end of a frame; `wanted`: the other video memory the frame took.
void IDxTexBalanceMemory(Dx9Context* context, uint32_t wanted);
// The format masks, from the questions the binding's root object answers.
void IDxTexProbeFormats(Dx9Context* context);
// destroy: every record goes; otherwise only default-pool textures are
// released (before a device reset).
void IDxTexReleaseAll(Dx9Context* context, bool destroy);
// After a reset: the formats probed again, every record without a device
// texture made again (render targets first, then preloaded, then larger first).
void IDxTexRecreateAll(Dx9Context* context);
