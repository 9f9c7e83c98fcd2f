// The per-device context of the GL ES back end, one per device index in the
// dispatcher's table, and the handler shape of its command table. The
// modules of the back end (device, buffers, draw batches, shaders, textures)
// keep their per-device state here.
#pragma once
#include <array>
#include <unordered_map>
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Gles3/GlBind.h"

class CWin32Window;
class CGlShader;
class GlShaderCache;
struct GlTexture;
struct GlDepthTexture;
struct GlBufferAlloc;
struct GlBufferAllocator;
struct IGlProgram;
struct GlFragmentVariants;

// The uniform block every fragment shader reads (binding point 0, std140):
// the states GL ES has no fixed function for.
struct GlFragmentRenderState {
    float textureFactor[4];
    float fogColor[4];  // red below 0: no fog
    float samplerBiases[2][4];  // unit u at [u / 4][u % 4]
    float bumpEnvMat[8][4];
    // x: alpha test on, y: reference / 255, z: depth comparison on, w: the
    // alpha test's comparison (D3DCMP number)
    float discardSettings[4];
};
static_assert(sizeof(GlFragmentRenderState) == 208);

// The vertex array object of one geoset id or dynaset id, with what it has
// bound and the geoset data cached for it.
struct GlVertexArrayRecord {
    GLuint         array          = 0;
    uint32_t       enabledAttribs = 0;
    uint64_t       boundVertex    = 0;  // serials; 0: none
    uint64_t       boundIndex     = 0;
    GlBufferAlloc* cachedVertex   = nullptr;
    GlBufferAlloc* cachedIndex    = nullptr;
    uint32_t       cachedFvf      = 0;
    uint32_t       cachedCpuTransform = 0;
    uint32_t       cachedVertexCount  = 0;
    // Geosets: checked once when first built, until the id is destroyed.
    uint32_t       checked  = 0;
    uint32_t       rejected = 0;  // an index past the vertices: never drawn
    uint32_t       maxGroup = 0;  // the highest group word of any vertex
};

// A built-in constant's uniform in the selected program: location -1 when
// the program does not read it.
struct GlUniformSlot {
    GLint    location;
    uint32_t count;  // registers
};

// What the draw code selected, and the draw states it last sent (reset with
// the surface; the material, texture list and frustum also after a batch).
struct GlDrawSelected {
    CGlShader*  shader         = nullptr;
    uint32_t    pass           = 0;
    uint32_t    lastPass       = 0;
    // The selected pass's fragment shaders, and the one of them that the
    // render states now in force need.
    GlFragmentVariants* fragmentVariants = nullptr;
    GLuint      fragmentShader = 0;
    GLuint      vertexShader   = 0;
    IGlProgram* program        = nullptr;

    const DdiCmdBatchMaterial* material    = nullptr;
    const DdiCmdBatchTextures* textureList = nullptr;
    const DdiCmdDrawItem*      item        = nullptr;
    float    camera[4]      = {0, 0, 0, 1};
    int32_t  colorMask      = -1;
    uint32_t textureFactor  = 0xFFFFFFFF;
    float    polygonOffset  = 0;
    GLenum   depthFunc      = GL_LESS;
    bool     depthWrite     = true;
    bool     depthTest      = false;
    uint32_t frustumId      = 0xFFFFFFFF;
    // Fog starts off, as render state 28 does.
    uint32_t fogFlags       = DDI_ITEM_NO_FOG;
    float    ambient[4]     = {};
    uint32_t dirCount       = 0;
    int32_t  dirLights[8]   = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t omniCount      = 0;
    int32_t  omniLights[8]  = {-1, -1, -1, -1, -1, -1, -1, -1};
    float    projection[16] = {};
    float    view[16]       = {};
    float    viewProj[16]   = {};
    uint32_t samplerCount   = 0;
    uint32_t texCoordCount  = 0;
    GlUniformSlot slots[54] = {};
};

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

    // Buffers: the allocator (made on first use), the vertex array records by
    // geoset id and by dynaset id, and the vertex array object bound now.
    GlBufferAllocator*               bufferAllocator   = nullptr;
    std::vector<GlVertexArrayRecord> geosetArrays;
    std::vector<GlVertexArrayRecord> dynasetArrays;
    uint32_t                         bufferActiveArray = 0;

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
    // Depth textures of render targets, by width << 32 | height.
    std::unordered_map<uint64_t, GlDepthTexture*> depthBufferHash;
    // Texture units: the active one, and the texture id bound to each
    // (DDI_INVALID_ID for none) up to the count.
    uint32_t activeTexture     = 0;
    uint32_t boundTextureCount = 0;
    uint32_t boundTextures[7]  = {};
    // Bit f: format f is usable (as a render target).
    uint32_t texSupportedFormats       = 0;
    uint32_t texSupportedRenderTargets = 0;
    uint32_t texMaxSize                = 0;  // GL_MAX_TEXTURE_SIZE, read on first use
    // The frame as the last pixel read got it.
    std::vector<uint8_t> readPixels;
    // Times the buffers and vertex arrays were dropped (they do not survive a
    // new surface).
    uint32_t bufferGeneration = 0;

    // Render-state cache of the shader module: a set bit means GL holds the
    // value cached here, a clear one that it holds the default; pinned states
    // are driven by the draw and pass code and never returned to default.
    uint32_t rsSetMask[2]    = {};
    uint32_t rsPinnedMask[2] = {};
    uint32_t rsValues[64]    = {};
    uint32_t samplerSetMask[7]     = {};
    uint32_t samplerValues[7][32]  = {};
    GLuint   uniformBuffer         = 0;
    GLuint   boundUniformBuffer    = 0;
    GlFragmentRenderState fragmentState = {};
    bool     fragmentStateChanged  = false;
    GLuint   samplers[8]           = {};
    GLuint   depthSampler          = 0;
    // Material shader objects by shader id, and the shaders they share.
    std::vector<CGlShader*> shaderArray;
    GlShaderCache*          shaderCache = nullptr;
    GlDrawSelected          drawSelected;
};

// A command handler: the context (null only for commands 26 and 27) and the
// record; answers a DdiResult.
using GlHandler = uint32_t (*)(GlContext* context, const DdiCommand* cmd);

// The graphics core's services, as the last command 12 handed them over.
const DdiCallbacks& GlCallbacks();

// The context of a device index, null without one.
GlContext* GlDdiGetContext(uint32_t deviceIndex);
