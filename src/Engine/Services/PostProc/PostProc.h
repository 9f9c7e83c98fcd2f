// Post-processing passes: the render-target textures the effects work in
// (the post surfaces), their preparation against the back buffer's size and
// the device's resets, and the full-screen passes, each a cached model with
// a built-in material drawn over the screen. The frame renderer
// (PostProcRender, PostProcManager.h) strings them together. Only graphics-core
// calls are made, so every back end runs them. Process-wide, interactive thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"

enum EPostSurface : uint32_t {
    POST_SURFACE_BACK_BUFFER,        // W x H, no texture
    POST_SURFACE_BACK_BUFFER_DEPTH,  // its depth, no texture
    POST_SURFACE_HALF_A,             // W/2 x H/2: HD bloom chain, blurred occlusion
    POST_SURFACE_HALF_B,
    POST_SURFACE_QUARTER_A,          // W/4 x H/4: bloom blur
    POST_SURFACE_QUARTER_B,
    POST_SURFACE_SCENE,              // the scene; the previous frame for motion blur
    POST_SURFACE_FULL,               // occlusion result; input of FXAA
    POST_SURFACE_DEPTH,              // INTZ depth read by SSAO
    POST_SURFACES,
};

// The built-in passes, in the order of PostProcBuiltin.inc.
enum EPostPass : uint32_t {
    POST_PASS_BLOOM,
    POST_PASS_BLOOM_SMOOTH_ADD,
    POST_PASS_BLOOM_SATURATION,
    POST_PASS_BLOOM_TINT,
    POST_PASS_DISTORT,
    POST_PASS_BLUR_H,
    POST_PASS_BLUR_V,
    POST_PASS_COPY,
    POST_PASS_DOWNSAMPLE,
    POST_PASS_HD_DOWNSAMPLE_FIRST,
    POST_PASS_HD_DOWNSAMPLE,
    POST_PASS_HD_UPSAMPLE,
    POST_PASS_FXAA,
    POST_PASS_MOTION_BLUR,
    POST_PASS_TRANSFER,
    POST_PASS_SSAO,
    POST_PASSES,
};

// The material constants the passes set, in the order their ids are looked up.
enum EPostConst : uint32_t {
    POST_CONST_BLOOM_AMOUNT,
    POST_CONST_BLOOM_DIMS_INV,
    POST_CONST_BLUR_PARAMS,
    POST_CONST_DISTORT_AFT,
    POST_CONST_MOTION_BLUR,
    POST_CONST_LEVELS,
    POST_CONST_SATURATION,
    POST_CONST_SCREEN_DIMS_INV,
    POST_CONST_SCREEN_VIEWPORT,
    POST_CONST_TINT_COLOR,
    POST_CONST_TINT_COLOR_COMP,
    POST_CONST_TRANSFER_AMOUNT,
    POST_CONST_PROJ_INV0,
    POST_CONST_PROJ_INV1,
    POST_CONST_PROJ_INV2,
    POST_CONST_PROJ_INV3,
    POST_CONST_PROJ_SCALE,
    POST_CONST_CAMERA_POSITION,
    POST_CONST_SSAO_PARAMS,
    POST_CONSTS,
};

// Adds the surfaces of the mask (bit 1 << id) to those kept, clears the
// failed flag, prepares the surfaces and reads the constant ids.
void PostProcInitSurfaces(uint32_t surfaceMask);
// Releases the pass models, the geosets, every surface and the fallback glow.
void PostProcFreeSurfaces();
// The surface's texture; null for the back buffer, its depth and surfaces not made.
HGrTexture PostProcGetSurface(uint32_t id);

// Draws a frame: the models through the active effects into the back buffer,
// then the overlay list (may be null); without effects the models straight
// into the back buffer with the fallback glow. The clear colour goes to
// GrDeviceClear as given. The last flush's result.
bool PostProcRender(const TArray<HGrModel>& models, const TArray<HGrModel>* overlay, bool clear,
                    uint32_t clearColor);

// ---- For the frame renderer ----------------------------------------------------------

// Prepares the surfaces for a frame with effects: false when they cannot be
// had (failed, or a back buffer of size 0).
bool     PostProcBegin();
// The back buffer again when this service bound anything: that binding's
// flush result, true when nothing was bound.
bool     PostProcEnd();
Coord2u  PostProcGetDims(uint32_t surface);
// Binds the surface (and the depth surface: the back buffer's depth or
// POST_SURFACE_DEPTH) when the pair differs from the active one.
void     PostProcBind(uint32_t surface, uint32_t depth);
void     PostProcSetConst(EPostConst name, const float value[4]);
// (1 / width, 1 / height, 0, 0) of the surface.
void     PostProcSetDimsInv(EPostConst name, uint32_t surface);
// Draws the pass from the sources into dest (source1 only for two-texture
// passes), within the viewport (fractions of dest) when one is given.
bool     PostProcRunPass(EPostPass pass, uint32_t source0, uint32_t source1, uint32_t dest,
                         const Rect* viewport = nullptr);
// From the back buffer by a copy of the frame, from a surface by the copy pass.
void     PostProcCopy(uint32_t source, uint32_t dest);
// The HD bloom level count at W x H; 0 or less for small back buffers.
int32_t  PostProcHdLevels(uint32_t width, uint32_t height);
// How many models the pass cache has made since start (a rebuilt slot counts).
uint32_t PostProcGetPassModelCount();
void     PostProcReleaseGlow();
