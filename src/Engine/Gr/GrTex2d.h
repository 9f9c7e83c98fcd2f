// 2D textures: an image in system memory (levels largest first) with what a
// back end needs to mirror it. Textures come from the caller's bits, as blank
// modifiable surfaces, as render targets, or from image files that are shared
// by name and read over several frames. Modifiable textures take queued
// modifications (colour adjustment, blits, level removal, alpha unpacking)
// that run in order across textures within a per-frame budget. Texture sheets
// hand out rectangles of one texture as textures of their own.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"

// ---- Creation (interactive thread) ------------------------------------------------------

// bits: a level table of `levels` levels. With GR_TEXTURE_TRANSFER_OWNERSHIP
// the block is the texture's when it is a sound block of that layout, else copied.
HGrTexture   GrTextureCreate(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags);
// The owner, with one reference and no handle.
CIGrTexture* IGrTextureCreate(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags);
// No bits until a blit gives some; always modifiable.
HGrTexture   GrTextureCreateBlank(EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags);
HGrTexture   GrTextureCreateRenderTarget(Coord2u dims, bool withAlpha);
HGrTexture   GrTextureCreateRenderTargetFormat(Coord2u dims, EGrFormat format, bool extra);
void         GrTextureSetRenderTargetDims(HGrTexture texture, Coord2u dims, EGrFormat format);
// Never fails: a missing or bad file shows the transparent placeholder.
HGrTexture   GrTextureCreateFromFile(const char16_t fileName[], uint32_t flags);

// Alpha 0..255 of one texel of a DXT5 texture; waits for the texture's data.
uint32_t GrTextureSampleAlpha(HGrTexture texture, const float uv[2], uint32_t level);
// 60 units of modification work per frame when on, unlimited when off.
void     GrTextureLimitUpdates(bool on);
// One 4x4 block of a single colour: DXT1, or DXT5 for partial alpha.
void     GrTextureSolidColorBlock(uint32_t color, EGrFormat* format, uint8_t block[16]);

// A 4x4 texture of one colour (0xAARRGGBB), from a GrTextureSolidColorBlock block.
HGrTexture GrBuildColorTexture(uint32_t color);

// ---- Modifications ----------------------------------------------------------------------

void GrTextureAdjust(HGrTexture texture, float a, float b, float c, float d, float e);
void GrTextureBlt(HGrTexture dest, Coord2u destPos, HGrTexture source, const ImgRect& sourceRect,
                  uint32_t sourceLevel, uint32_t bltFlags);
void GrTextureBltFull(HGrTexture dest, Coord2u destPos, HGrTexture source, uint32_t bltFlags);
void GrTextureRemoveLevel(HGrTexture texture, uint32_t notify);
void GrTextureUnpack(HGrTexture texture, uint32_t flag);

// ---- Texture sheets ---------------------------------------------------------------------

DECLARE_HANDLE(HGrTextureSheet);
constexpr uint32_t GR_TEXTURE_SHEET_KEY = HandleKey("grts");
class CIGrTextureSheet;

HGrTextureSheet   GrTextureSheetCreate(Coord2u dims);
CIGrTextureSheet* IGrTextureSheetCreate(Coord2u dims, EGrFormat format, uint32_t flags);
void              IGrTextureSheetRelease(CIGrTextureSheet* sheet);
// Null when the rectangle does not fit; *rect gets its place.
HGrTexture        GrTextureSheetAlloc(HGrTextureSheet sheet, Coord2u dims, ImgRect* rect);
CIGrTexture*      IGrTextureSheetAllocBits(CIGrTextureSheet* sheet, Coord2u dims, ImgBits bits, EGrFormat format,
                                           Coord2u bitsDims, uint32_t levels, ImgRect* rect);
uint32_t          GrTextureSheetFits(HGrTextureSheet sheet, Coord2u dims);
uint32_t          GrTextureSheetIsFull(HGrTextureSheet sheet);
HGrTexture        GrTextureSheetGetTexture(HGrTextureSheet sheet);

// ---- For the device and the back ends ---------------------------------------------------

// At the end of every frame, in this order.
void IGrTextureResetWork();
void IGrTextureEndFrame();
// Before a device hands its queues over: the dirty rectangles as command 34.
void IGrTextureFlushDirty();
// Runs whatever is queued on the texture; `forced` ignores the budget.
class CIGrTexture2dData;
void IGrTextureRunModifications(CIGrTexture2dData* data, bool forced);

void DdiTextureBlt(uint32_t textureId, void* dst, uint32_t dstFormat, uint32_t dstPitch, uint32_t level);
void DdiTextureBltRect(uint32_t textureId, void* const* dstLevels, uint32_t dstFormat, const uint32_t position[2],
                       const uint32_t dimensions[2], const uint32_t* pitches, const uint32_t rect[4],
                       uint32_t levelCount);

// For tests and reports.
struct GrTexture2dState {
    uint32_t textureCount;  // live data objects
    uint32_t workCount;
    uint32_t workBudget;
    uint32_t frameCounter;
    uint32_t queuedFiles;   // file entries waiting in the load queue
    uint32_t pendingTextures;
};
GrTexture2dState GrTexture2dGetState();
// A texture's data as the back ends see it: ready, valid, dims, levels, format, bits.
struct GrTexture2dView {
    bool      ready, dataValid, changed, hasBits;
    Coord2u   dims;
    uint32_t  levels;
    EGrFormat format;
    uint32_t  flags;
    uint32_t  queued;  // modification records in its queue
    ImgBits   bits;
};
GrTexture2dView GrTexture2dGetView(HGrTexture texture);
