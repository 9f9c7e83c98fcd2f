// The per-device context of the GL ES back end, one per device index in the
// dispatcher's table, and the handler shape of its command table. The
// modules of the back end (device, buffers, draw batches, shaders, textures)
// keep their per-device state here.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Gles3/GlBind.h"

class CWin32Window;
struct GlTexture;

// One light of command 29.
struct GlLight {
    uint32_t type;  // GR_LIGHT_*
    float    vector[3];
    float    diffuse[4];  // red, green, blue, 0
    float    ambient[4];
    float    rangeInv32;  // 32 / range
    float    range;       // at most 1e19
};

struct GlContext {
    uint32_t clipPlanes  = 0;
    uint32_t deviceIndex = 0;
    uint32_t depthDisabled = 0;
    uint32_t devCaps     = 0;
    uint32_t drawInBatch = 0;

    float    fogColor[4]   = {};
    uint32_t fogColorArgb  = 0;
    uint32_t fogEnabled    = 0;
    float    hazeParams[4] = {};
    uint32_t hazeEnabled   = 0;
    float    fogParams[4]  = {};

    GlLight  lights[GR_LIGHT_SLOTS] = {};
    uint32_t boneLimit     = 0;
    uint32_t shaderQuality = 0;
    uint32_t mipBlending   = 0;
    float    maxAnisotropy = 1.0f;

    uint32_t bufferActiveArray = 0;

    std::vector<std::array<float, 4>> clipPlaneArray;

    uint32_t cursorHotspot[2] = {};
    uint32_t cursorTexture    = DDI_INVALID_ID;
    uint32_t framebuffer      = 0;  // for texture render targets
    uint32_t boundFramebuffer = 0;
    uint32_t copyFramebuffer  = 0;  // the destination of command 3
    uint32_t depthTexture = 0, depthTextureWidth = 0, depthTextureHeight = 0;

    uint32_t      devMode         = 0;
    int32_t       windowRect[4]   = {};
    uint32_t      devRenderTarget = DDI_INVALID_ID;
    float         viewport[4]     = {};
    uint32_t      devMonitor      = 0;
    CWin32Window* devWindow       = nullptr;
    uint32_t      pendingUpdate   = 0;

    EGLConfig  eglConfig     = nullptr;
    EGLSurface devSurface    = EGL_NO_SURFACE;
    uint32_t   surfaceWidth  = 0;
    uint32_t   surfaceHeight = 0;
    EGLContext devContext    = EGL_NO_CONTEXT;

    // Textures by texture id (the GL objects of the graphics core's textures).
    std::vector<GlTexture*> texArray;
    uint32_t                texLodSkip = 0;
    // The frame as the last pixel read got it.
    std::vector<uint8_t> readPixels;
    // Times the buffers and vertex arrays were dropped (they do not survive a
    // new surface).
    uint32_t bufferGeneration = 0;
};

// A command handler: the context (null only for commands 26 and 27) and the
// record; answers a DdiResult.
using GlHandler = uint32_t (*)(GlContext* context, const DdiCommand* cmd);

// The graphics core's services, as the last command 12 handed them over.
const DdiCallbacks& GlCallbacks();

// The context of a device index, null without one.
GlContext* GlDdiGetContext(uint32_t deviceIndex);
