// The Direct3D 9 back end's record of one graphics device, one per device
// index in the dispatcher's table, and the handler shape of its command table.
// Each module of the back end keeps its per-device state in its own group
// here; the device is null until the first apply-state makes one.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/GrDdi.h"

class CDxShader;
class CDxShaderCache;
class CWin32Window;
struct DdiCmdBatchMaterial;
struct DdiCmdBatchTextures;
struct DdiCmdDrawItem;
struct DxBufferAllocator;
struct DxBufferAlloc;
struct DxFvfDeclCache;
struct DxPerfHud;
struct DxTexture;

constexpr uint32_t SHADER_RS_COUNT            = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT           = 32;
constexpr uint32_t SHADER_MAX_STAGES          = 7;
constexpr uint32_t SHADER_MAX_PASSES          = 8;
constexpr uint32_t SHADER_MAX_PS_CONST        = 8;
constexpr uint32_t SHADER_MAX_VS_CONST        = 53;

// Capability bits of the adapter record (the word published as metric 19).
constexpr uint32_t DEVCAPS_CUBE_MIPMAP        = 0x1;
constexpr uint32_t DEVCAPS_ANISOTROPY_4       = 0x2;
constexpr uint32_t DEVCAPS_ANISOTROPY_8       = 0x4;
constexpr uint32_t DEVCAPS_ANISOTROPY_16      = 0x8;
constexpr uint32_t DEVCAPS_FULLSCREEN_GAMMA   = 0x20;
constexpr uint32_t DEVCAPS_HAL                = 0x40;
constexpr uint32_t DEVCAPS_HW_RASTERIZATION   = 0x80;
constexpr uint32_t DEVCAPS_HW_TRANSFORM       = 0x100;
constexpr uint32_t DEVCAPS_MULTISAMPLE_2      = 0x400;
constexpr uint32_t DEVCAPS_MULTISAMPLE_3      = 0x800;
constexpr uint32_t DEVCAPS_MULTISAMPLE_4      = 0x1000;
constexpr uint32_t DEVCAPS_MULTISAMPLE_8      = 0x2000;
constexpr uint32_t DEVCAPS_NONPOW2_TEXTURES   = 0x4000;
constexpr uint32_t DEVCAPS_PS_1_1             = 0x8000;
constexpr uint32_t DEVCAPS_PS_1_4             = 0x10000;
constexpr uint32_t DEVCAPS_PS_2_0             = 0x20000;
constexpr uint32_t DEVCAPS_PS_3_0             = 0x40000;
constexpr uint32_t DEVCAPS_VERTEX_SHADERS     = 0x1000000;
constexpr uint32_t DEVCAPS_VS_1_1             = 0x2000000;
constexpr uint32_t DEVCAPS_DX9_ENUMERATED     = 0x8000000;
// DEVCAPS_TRILINEAR, DEVCAPS_REFERENCE and DEVCAPS_STENCIL are the core's (GrDdi.h).

// Compatibility bits the back end reads (the driver table sets them).
constexpr uint32_t COMPAT_NO_USER_CLIP_PLANES   = 0x1;
constexpr uint32_t COMPAT_OWN_CURSOR            = 0x2;
constexpr uint32_t COMPAT_16BIT_TARGETS_ON_16BIT = 0x4;
constexpr uint32_t COMPAT_NO_HAZE               = 0x8;
constexpr uint32_t COMPAT_NO_ANISOTROPY         = 0x10;
constexpr uint32_t COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40;
constexpr uint32_t COMPAT_LOCK_WITHOUT_FLAGS    = 0x100;
constexpr uint32_t COMPAT_NO_MULTISAMPLE        = 0x200;
// The bump-mapping stage operation is refused.
constexpr uint32_t COMPAT_NO_BUMPENVMAP         = 0x400;
constexpr uint32_t COMPAT_NO_PS_1_1             = 0x800;
constexpr uint32_t COMPAT_NO_TARGET_PROBES      = 0x1000;
constexpr uint32_t COMPAT_RESET_ENDS_SCENE_ONLY = 0x2000;
constexpr uint32_t COMPAT_WINDOWED_D16          = 0x4000;
constexpr uint32_t COMPAT_SKIP_FORMATS_0_1_4    = 0x8000;
constexpr uint32_t COMPAT_NO_VERTEX_SHADERS     = 0x10000;
constexpr uint32_t COMPAT_SOFTWARE_SKINNING     = 0x20000;
constexpr uint32_t COMPAT_FORCE_FULLSCREEN      = 0x40000;
constexpr uint32_t COMPAT_CLEAR_ALWAYS_COLOR    = 0x80000;
constexpr uint32_t COMPAT_NO_DXT1_FLAG_80       = 0x200000;
constexpr uint32_t COMPAT_ADAPTER_NAME_FLAG_0   = 0x400000;
constexpr uint32_t COMPAT_TARGET_SHARED_DEPTH   = 0x800000;
constexpr uint32_t COMPAT_FORCE_VS_1_1          = 0x4000000;
constexpr uint32_t COMPAT_VIDMEM_16MB           = 0x8000000;
constexpr uint32_t COMPAT_VIDMEM_64MB           = 0x10000000;

// One device of the adapter list: what it can do and how its driver is treated.
struct DxEnumDevice {
    uint32_t        adapter             = 0;  // the adapter ordinal
    uint32_t        compatFlags         = 0;
    uint32_t        deviceType          = 0;
    uint32_t        devCaps             = 0;
    uint32_t        deviceId            = 0;
    uint32_t        vendorId            = 0;
    uint32_t        userClipPlanes      = 0;
    uint32_t        vertexShaderConsts  = 0;  // 96..256 with vertex shaders, else 0
    uint32_t        secondShaderLimit   = 0;
    uint32_t        nonMaskable         = 0;
    const uint32_t* qualityTable        = nullptr;  // 5 entries by level; null unless non-maskable
    uint32_t        firstRating         = 2;
    uint32_t        secondRating        = 2;
    uint32_t        pixelShaderVersion  = 0;  // 0xFFFF0000 | major << 8 | minor
    uint32_t        textureStages       = 0;
    uint32_t        vertexShaderVersion = 0;  // 0xFFFE0000 | major << 8 | minor
    uint32_t        videoMemory         = 0;  // bytes, at most 0xDFFFFFFF
    char16_t        vendorName[32]      = {};
    char16_t        description[128]    = {};
    char16_t        driverVersion[20]   = {};
};

// One light slot of command 29: 14 words.
struct DxLight {
    uint32_t type;
    float    vector[3];  // direction or position
    float    diffuse[4];  // r, g, b, 0
    float    ambient[4];  // r, g, b, 0
    float    invRange;  // 32 / range
    float    range;
};
static_assert(sizeof(DxLight) == 56);

struct DxPlane {
    float v[4];  // a, b, c, d
};

// Geoset caches of the buffer module, by geoset id.
struct DxGeosetIndex {
    DxBufferAlloc* alloc       = nullptr;
    uint32_t       vertexCount = 0;
};
struct DxGeosetVertex {
    DxBufferAlloc* alloc               = nullptr;
    uint32_t       fvf                 = 0;  // the Direct3D FVF word
    uint32_t       softwareTransformed = 0;
    // Checked once when first built, until the id is released.
    uint32_t checked  = 0;
    uint32_t rejected = 0;  // an index past the vertices, or a format not drawn
    uint32_t maxGroup = 0;  // the highest group word of any vertex
};

// The draw loop's state cache, reset with the device (and partly after every batch).
struct DxDrawSelected {
    uint32_t                   shaderId      = DDI_INVALID_ID;
    float                      camera[4]     = {0, 0, 0, 1};
    const DdiCmdBatchTextures* textureList   = nullptr;
    uint32_t                   colorWrite    = 0xFFFFFFFF;
    uint32_t                   textureFactor = 0xFFFFFFFF;
    uint32_t                   depthBias     = 0;  // float bits
    uint32_t                   depthFunc     = 4;
    uint32_t                   depthWrite    = 1;
    uint32_t                   depthEnable   = 1;
    uint32_t                   frustum       = DDI_INVALID_ID;
    Dx9IndexBuffer*            indexBuffer   = nullptr;
    const DdiCmdDrawItem*      item          = nullptr;
    float                      ambient[4]    = {};
    uint32_t                   dirCount      = 0;
    uint32_t                   dirLights[8]  = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    uint32_t                   pointCount    = 0;
    uint32_t                   pointLights[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    // A new device has fog off: the cache starts at "no fog" so that the
    // first fogged item turns it on.
    uint32_t                   itemFlags     = DDI_ITEM_NO_FOG;
    float                      projection[16] = {};
    float                      view[16]       = {};
    float                      viewProj[16]   = {};
    uint32_t                   pass          = 0;
    const DdiCmdBatchMaterial* material      = nullptr;
    uint32_t                   stageCount    = 0;
    uint32_t                   texCoordCount = 0;
    Dx9VertexBuffer*           vertexBuffer  = nullptr;
    uint32_t                   stride        = 0;
    uint32_t                   constRegs[54] = {};
};

struct Dx9Context {
    uint32_t            clipPlanes    = 0;
    uint32_t            deviceIndex   = 0;
    uint32_t            depthDisabled = 0;
    DxEnumDevice        adapter;
    const DdiCallbacks* callbacks = nullptr;  // the back end's copy

    // ---- Device and presentation ----
    Dx9Device*    device                   = nullptr;
    uint32_t      devLost                  = 0;
    uint32_t      drawInBatch              = 0;
    uint32_t      resetPending             = 0;  // a driver failure: batches answer 3 until the frame ends
    uint32_t      frameCounter             = 0;
    uint32_t      videoMemoryTotal         = 0;
    uint32_t      inScene                  = 0;
    uint32_t      maxBones                 = 0;
    uint32_t      multisampleQuality       = 0;
    uint32_t      multisampleType          = 0;
    DxPerfHud*    perfHud                  = nullptr;
    uint32_t      softwareVertexProcessing = 0;
    uint32_t      hasStencil               = 0;
    Dx9Surface*   backBuffer               = nullptr;
    Dx9SurfaceDesc backBufferDesc          = {};
    Dx9Surface*   backBufferDepth          = nullptr;
    uint32_t      depthFormat              = 0;
    Dx9DisplayMode displayMode             = {};  // the adapter's desktop mode
    Dx9DisplayMode deviceMode              = {};  // its format is the back buffer's
    uint64_t      lastFrameTime            = 0;  // 100 ns units
    uint32_t      frameTimeMin             = 0;  // ms per frame of the cap, 0: none
    uint32_t      devMode                  = 0;  // GR_MODE_*
    int32_t       windowRect[4]            = {};
    uint32_t      devMonitor               = 0;
    CWin32Window* devWindow                = nullptr;
    uint32_t      pendingUpdate            = 0;

    // ---- Frame commands and render targets ----
    float       fogColor[4]      = {};
    uint32_t    fogColorArgb     = 0;
    uint32_t    fogEnabled       = 0;
    float       hazeParams[4]    = {};
    uint32_t    hazeEnabled      = 0;
    float       fogParams[4]     = {};
    TArray<DxPlane> clipPlaneArray{16};
    uint32_t    clipFrustum      = DDI_INVALID_ID;
    uint32_t    cursorHotspot[2] = {};
    uint32_t    cursorTexture    = DDI_INVALID_ID;
    Dx9Surface* targetDepth      = nullptr;  // shared by texture render targets; only grows
    uint32_t    targetDepthSize[2] = {};
    Dx9Surface* resolveSurface   = nullptr;  // system-memory copy target of command 16
    uint32_t    resolveSize[2]   = {};
    uint32_t    resolveFormat    = 0;
    uint32_t    devRenderTarget  = DDI_INVALID_ID;
    float       viewport[4]      = {0, 0, 1, 1};

    // ---- Buffers ----
    DxBufferAllocator*     bufferAllocator = nullptr;
    TArray<DxGeosetIndex>  geosetIndexTable{32};
    TArray<DxGeosetVertex> geosetVertexTable{21};

    // ---- Draw batches ----
    uint32_t       ambientCache = 0;
    DxDrawSelected drawSelected;

    // ---- Vertex formats ----
    uint32_t        fvf       = 0;
    DxFvfDeclCache* fvfDecls  = nullptr;  // made on first use

    // ---- Textures ----
    uint32_t           textureBytesThisFrame = 0;
    TArray<DxTexture*> texArray{64};
    TListRaw           texList;  // every record, least recently used first; its offset set with the first
    uint32_t texSupportedFormats       = 0;  // bit per EGrFormat
    uint32_t texSupportedRenderTargets = 0;  // bit 23: INTZ depth textures
    uint32_t texDetailLevel            = 0;
    uint32_t texLastReduceFrame        = 0;
    uint32_t texAllowRaise             = 0;
    uint32_t texLodCount               = 0;  // records above their base level
    uint32_t boundTextures[SHADER_MAX_STAGES] = {};  // texture id per stage
    uint32_t boundTextureCount         = 0;

    // ---- States, shaders and constants ----
    DxLight  lights[GR_LIGHT_SLOTS] = {};
    float    psConstShadow[SHADER_MAX_PS_CONST][4] = {};
    float    vsConstShadow[SHADER_MAX_VS_CONST][4] = {};
    uint32_t shaderQuality = 3;
    uint32_t metric14Flag  = 0;  // mip blending between levels

    // State cache: a set bit means the device holds the values entry, a clear
    // one that it holds the default.
    uint32_t rsSetMask[2] = {};
    uint32_t rsValues[SHADER_RS_COUNT] = {};
    uint32_t samplerSetMask[SHADER_MAX_STAGES] = {};
    uint32_t samplerValues[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT] = {};
    uint32_t tssSetMask[SHADER_MAX_STAGES] = {};
    uint32_t tssValues[SHADER_MAX_STAGES][SHADER_TSS_COUNT] = {};

    Dx9PixelShader*     pixelShader  = nullptr;
    Dx9VertexShader*    vertexShader = nullptr;
    CDxShaderCache*     shaderCache  = nullptr;
    TArray<CDxShader*>  shaderArray{64};
};

// A command handler: the context (null only for commands 26 and 27) and the
// record; answers a DdiResult.
using Dx9Handler = uint32_t (*)(Dx9Context* context, const DdiCommand* cmd);

// The graphics core's services, as the last command 12 handed them over.
const DdiCallbacks& Dx9Callbacks();
// The context of a device index, null without one.
Dx9Context* Dx9DdiGetContext(uint32_t deviceIndex);
