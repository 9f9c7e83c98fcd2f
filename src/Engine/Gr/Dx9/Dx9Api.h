// The Direct3D 9 device as this back end sees it: an interface of ours with
// the platform's shape, holding only the calls the back end makes, and the
// state names and values it sends. Linux has no Direct3D 9, so in the program
// no device exists; tests hand the back end a recording device.
#pragma once
#include <cstdint>

// A call's result: negative is a failure, as the platform's results are.
using Dx9Result = int32_t;
constexpr Dx9Result DX9_OK   = 0;
// 0x80004005 is too big for a positive int32_t, so the cast wraps it to -2147467259. That sign is
// what makes Dx9Failed report it.
constexpr Dx9Result DX9_FAIL = int32_t(0x80004005);
// Tests the sign alone, so a positive code counts as success just as DX9_OK does. Comparing with
// DX9_OK instead would turn such a code into a failure.
constexpr bool Dx9Failed(Dx9Result result) {
    return result < 0;
}

// ---- Results ------------------------------------------------------------------------
constexpr Dx9Result E_OUTOFMEMORY              = int32_t(0x8007000E);
// The D3DERR codes set the top bit, carry 0x876 below it and keep their own number in the low
// half: 0x8876017C is number 380. The top bit makes them negative as Dx9Result.
constexpr Dx9Result D3DERR_OUTOFVIDEOMEMORY    = int32_t(0x8876017C);
constexpr Dx9Result D3DERR_DRIVERINTERNALERROR = int32_t(0x88760827);
constexpr Dx9Result D3DERR_NOTAVAILABLE        = int32_t(0x8876086A);
// A lost device can't be reset yet. TestCooperativeLevel keeps giving this code until the display
// is available again, then gives D3DERR_DEVICENOTRESET, which is the cue to call Reset.
constexpr Dx9Result D3DERR_DEVICELOST          = int32_t(0x88760868);
constexpr Dx9Result D3DERR_DEVICENOTRESET      = int32_t(0x88760869);
constexpr Dx9Result D3DERR_INVALIDCALL         = int32_t(0x8876086C);

// ---- Records the calls fill or take (only the fields this back end uses) --------------

struct Dx9Rect {
    // right and bottom lie one past the last pixel, so the width is right - left: {0, 0, 64, 32}
    // covers 64 by 32 pixels.
    int32_t left, top, right, bottom;
};

struct Dx9DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;  // D3DFMT_*
};

// The device capabilities the adapter enumeration reads.
struct Dx9Caps {
    uint32_t devCaps;                // D3DDEVCAPS_*
    uint32_t caps2;                  // D3DCAPS2_*
    uint32_t textureCaps;            // D3DPTEXTURECAPS_*
    uint32_t textureFilterCaps;      // D3DPTFILTERCAPS_*
    uint32_t cubeTextureFilterCaps;  // D3DPTFILTERCAPS_*
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxAnisotropy;
    // Blend stages and simultaneous textures are separate limits: a device may offer more stages
    // than it can sample textures, so a multi-stage setup has to fit both.
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxUserClipPlanes;
    // Shader model 2.0 reads 0xFFFE0200 here. The high half is fixed, so whole values compare in
    // version order: 0xFFFE0300 is greater than 0xFFFE0200.
    uint32_t vertexShaderVersion;  // 0xFFFE0000 | major << 8 | minor
    uint32_t maxVertexShaderConst;
    // The high half differs from the vertex version's, so a pixel version can be compared only
    // with another pixel version; 2.0 is 0xFFFF0200.
    uint32_t pixelShaderVersion;  // 0xFFFF0000 | major << 8 | minor
};

struct Dx9AdapterIdentifier {
    char     driver[512];
    char     description[512];
    char     deviceName[32];
    // Four 16-bit parts, highest first, so versions compare as plain integers. Driver 6.14.10.6462
    // packs to 0x0006000E000A193E.
    uint64_t driverVersion;  // product.version << 32 | subversion.build
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};

// CreateDevice and Reset take this by non-const pointer because the platform may write back what
// it chose, such as the back buffer size of a windowed device. Read the sizes again after the
// call.
struct Dx9PresentParameters {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;
    uint32_t backBufferCount;
    // On the platform, a type other than D3DMULTISAMPLE_NONE needs D3DSWAPEFFECT_DISCARD as the
    // swap effect, or creation fails.
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    // A window handle held as a pointer-sized integer, which keeps the platform's window types out
    // of this header.
    uintptr_t deviceWindow;
    // Nonzero means windowed; fullScreenRefreshRate must then be 0.
    uint32_t windowed;
    // When nonzero, the device makes and binds its own depth surface in autoDepthStencilFormat,
    // and makes it again on Reset. When zero, autoDepthStencilFormat is ignored.
    uint32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

struct Dx9SurfaceDesc {
    uint32_t format;
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width;
    uint32_t height;
};

// pitch is the distance in bytes from one row to the next and may exceed the width times the pixel
// size, so rows must be stepped by it: with a pitch of 256, row 3 starts 768 bytes after bits. In
// the DXT formats a row is a row of 4 by 4 blocks, not of pixels.
struct Dx9LockedRect {
    int32_t pitch;
    void*   bits;
};

// The rectangle is in pixels of the render target; minZ and maxZ are the depth range, within 0 to
// 1, that clip-space depth is mapped to.
struct Dx9Viewport {
    uint32_t x, y, width, height;
    float    minZ, maxZ;
};

// Three channels of 256 16-bit entries: red, green, blue.
struct Dx9GammaRamp {
    // Entries use the full 16 bits, so an unchanged ramp holds i * 257: entry 255 is 65535, not
    // 255.
    uint16_t channel[3][256];
};

struct Dx9ColorValue {
    float r, g, b, a;
};

struct Dx9Material {
    Dx9ColorValue diffuse, ambient, specular, emissive;
    float         power;
};

// offset counts bytes from the start of a vertex within its stream. A FLOAT3 position at 0, a
// D3DCOLOR at 12 and a FLOAT2 texture coordinate at 16 make a stride of 24.
struct Dx9VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t  type;
    uint8_t  method;
    uint8_t  usage;
    uint8_t  usageIndex;
};

struct Dx9DxgiAdapterDesc {
    // char16_t keeps the platform's 16-bit characters; wchar_t is 32 bits wide on Linux and would
    // change the layout.
    char16_t description[128];
    uint32_t vendorId;
    uint32_t deviceId;
    // 64-bit byte counts hold sizes of 4 GiB and more, which the 32-bit results of
    // Dx9DirectDraw::GetAvailableVidMem can't.
    uint64_t dedicatedVideoMemory;
    uint64_t dedicatedSystemMemory;
    uint64_t sharedSystemMemory;
};

// ---- Objects the device makes; each holds one reference for its creator ----------------

// Shader objects.
class Dx9PixelShader {
public:
    // Returns the count of references left, not a Dx9Result, so it mustn't be passed to Dx9Failed.
    // The pointer is dead to a caller that has given up its last reference.
    virtual uint32_t Release() = 0;

protected:
    // Protected, so a delete through this interface doesn't compile and holders have to go through
    // Release. The other interfaces here do the same.
    virtual ~Dx9PixelShader() = default;
};

// A type apart from Dx9PixelShader though the members match, so the compiler rejects a shader
// handed to the wrong Set call.
class Dx9VertexShader {
public:
    virtual uint32_t Release() = 0;

protected:
    virtual ~Dx9VertexShader() = default;
};

class Dx9VertexDeclaration {
public:
    virtual uint32_t Release() = 0;

protected:
    virtual ~Dx9VertexDeclaration() = default;
};

// Surfaces: back buffers, depth buffers, texture levels, system-memory copies.
class Dx9Surface {
public:
    virtual uint32_t  Release()                                                         = 0;
    virtual Dx9Result GetDesc(Dx9SurfaceDesc* desc)                                     = 0;
    // A null rect locks the whole surface. After a successful lock, locked->bits is usable until
    // UnlockRect, and the surface can't be drawn with or copied until then.
    virtual Dx9Result LockRect(Dx9LockedRect* locked, const Dx9Rect* rect, uint32_t flags) = 0;
    virtual Dx9Result UnlockRect()                                                      = 0;

protected:
    virtual ~Dx9Surface() = default;
};

// Two-dimensional textures, and cubes (six faces; the calls without a face
// reach face 0).
class Dx9Texture {
public:
    virtual uint32_t  Release()                                                         = 0;
    virtual uint32_t  GetLevelCount()                                                   = 0;
    virtual Dx9Result GetLevelDesc(uint32_t level, Dx9SurfaceDesc* desc)                = 0;
    // The surface comes with a reference of its own for the caller. Without a matching Release it
    // keeps the texture alive, and a default-pool texture held that way makes Reset fail.
    virtual Dx9Result GetSurfaceLevel(uint32_t level, Dx9Surface** surface)             = 0;
    // Level 0 is the largest, and each further level halves both sides down to 1: a 64 by 16
    // texture has 32 by 8 at level 1. With a rect, bits points at the rectangle's top left corner,
    // not at the level's start.
    virtual Dx9Result LockRect(uint32_t level, Dx9LockedRect* locked, const Dx9Rect* rect,
                               uint32_t flags)                                          = 0;
    virtual Dx9Result UnlockRect(uint32_t level)                                        = 0;
    virtual Dx9Result LockFaceRect(uint32_t face, uint32_t level, Dx9LockedRect* locked,
                                   const Dx9Rect* rect, uint32_t flags)                 = 0;
    // Must name the same face and level as the LockFaceRect it closes, since each face and level
    // is locked on its own.
    virtual Dx9Result UnlockFaceRect(uint32_t face, uint32_t level)                     = 0;
    // Marks a region of level 0 as changed, or the whole texture when rect is null. It's needed
    // after a lock with D3DLOCK_NO_DIRTY_UPDATE; otherwise the upload of a managed texture, or
    // UpdateTexture, may miss the new texels.
    virtual Dx9Result AddDirtyRect(const Dx9Rect* rect)                                 = 0;
    // Sets the most detailed level a managed texture may use: 1 skips level 0. The return is a
    // level, not a Dx9Result.
    virtual uint32_t  SetLOD(uint32_t lod)                                              = 0;  // the previous one
    virtual uint32_t  SetPriority(uint32_t priority)                                    = 0;
    virtual void      PreLoad()                                                         = 0;

protected:
    virtual ~Dx9Texture() = default;
};

// Vertex and index buffers; a size of 0 locks the whole buffer.
class Dx9VertexBuffer {
public:
    virtual uint32_t  Release()                                                        = 0;
    // offset and size are in bytes, not vertices: vertex 10 at a stride of 24 starts at offset
    // 240. data is usable until Unlock.
    virtual Dx9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Dx9Result Unlock()                                                         = 0;

protected:
    virtual ~Dx9VertexBuffer() = default;
};

class Dx9IndexBuffer {
public:
    virtual uint32_t  Release()                                                        = 0;
    // Bytes again: with 16-bit indices, index n starts at offset 2 * n.
    virtual Dx9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Dx9Result Unlock()                                                         = 0;

protected:
    virtual ~Dx9IndexBuffer() = default;
};

// ---- The device -------------------------------------------------------------------------

class Dx9Device {
public:
    virtual uint32_t Release() = 0;

    // States, shaders and constants.
    virtual Dx9Result SetRenderState(uint32_t state, uint32_t value)                        = 0;
    // Values travel as 32-bit patterns. A float state such as D3DSAMP_MIPMAPLODBIAS needs the
    // float's bits, not a conversion: 1.0f is sent as 0x3F800000, while a cast would send 1.
    virtual Dx9Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)      = 0;
    virtual Dx9Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)   = 0;
    // The tokens run to the end token 0x0000FFFF.
    virtual Dx9Result CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader)    = 0;
    virtual Dx9Result CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader)  = 0;
    // Null unbinds the shader and puts the texture-stage states back in charge of the pixel
    // colour.
    virtual Dx9Result SetPixelShader(Dx9PixelShader* shader)                                = 0;
    virtual Dx9Result SetVertexShader(Dx9VertexShader* shader)                              = 0;
    // start and count are in registers of four floats, so start 4 with count 2 reads eight floats
    // and fills registers 4 and 5. Passing a float count would read past the array.
    virtual Dx9Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count)  = 0;
    virtual Dx9Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
    virtual Dx9Result SetMaterial(const Dx9Material* material)                              = 0;

    // Vertex formats.
    virtual Dx9Result SetFVF(uint32_t fvf)                                                  = 0;
    // The elements run to the end marker (stream 0xFF).
    virtual Dx9Result CreateVertexDeclaration(const Dx9VertexElement* elements,
                                              Dx9VertexDeclaration** declaration)           = 0;
    // This and SetFVF set the same piece of device state, so the later call wins.
    virtual Dx9Result SetVertexDeclaration(Dx9VertexDeclaration* declaration)               = 0;

    // Device and presentation.
    virtual Dx9Result TestCooperativeLevel()                                                = 0;
    // Default-pool resources, and extra references to back buffers or depth surfaces, must be
    // released first or the call fails. After success the states are back at their defaults, so
    // bindings and any cached copy of device state must be set up again.
    virtual Dx9Result Reset(Dx9PresentParameters* parameters)                               = 0;
    virtual Dx9Result Present()                                                             = 0;
    // Draw calls belong between a successful BeginScene and its EndScene; pairs don't nest, and
    // Present comes after EndScene.
    virtual Dx9Result BeginScene()                                                          = 0;
    virtual Dx9Result EndScene()                                                            = 0;
    // Adds a reference that the caller must release, above all before Reset.
    virtual Dx9Result GetBackBuffer(uint32_t swapChain, uint32_t index, Dx9Surface** surface) = 0;
    virtual Dx9Result GetDepthStencilSurface(Dx9Surface** surface)                          = 0;
    virtual Dx9Result GetDisplayMode(uint32_t swapChain, Dx9DisplayMode* mode)              = 0;
    // Lets ordinary dialogs show over a full-screen device. The platform refuses it unless the
    // back buffer was made with D3DPRESENTFLAG_LOCKABLE_BACKBUFFER and without multisampling.
    virtual Dx9Result SetDialogBoxMode(uint32_t enable)                                     = 0;

    // Resources.
    virtual Dx9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t usage, uint32_t format, uint32_t pool,
                                    Dx9Texture** texture)                                   = 0;
    // Null empties the sampler. The device keeps its own reference to a bound texture, so one
    // released by its creator lives on until it is unbound.
    virtual Dx9Result SetTexture(uint32_t sampler, Dx9Texture* texture)                     = 0;
    virtual Dx9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                        uint32_t format, uint32_t pool, Dx9Texture** texture) = 0;
    // source must be in D3DPOOL_SYSTEMMEM and destination in D3DPOOL_DEFAULT, with the same
    // format. Just the parts of source marked dirty need to be copied, which is why the dirty
    // marks matter.
    virtual Dx9Result UpdateTexture(Dx9Texture* source, Dx9Texture* destination)            = 0;
    virtual Dx9Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                         uint32_t pool, Dx9VertexBuffer** buffer)           = 0;
    virtual Dx9Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                        uint32_t pool, Dx9IndexBuffer** buffer)             = 0;
    virtual Dx9Result EvictManagedResources()                                               = 0;
    // Makes a bare surface that can be drawn to but not sampled. To read its pixels as a texture,
    // copy it with StretchRect into a texture made with D3DUSAGE_RENDERTARGET.
    virtual Dx9Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t multisample, uint32_t quality,
                                         uint32_t lockable, Dx9Surface** surface)           = 0;
    virtual Dx9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t multisample, uint32_t quality,
                                                uint32_t discard, Dx9Surface** surface)     = 0;
    // With D3DPOOL_SYSTEMMEM this gives a lockable surface that GetRenderTargetData can fill.
    virtual Dx9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height,
                                                  uint32_t format, uint32_t pool,
                                                  Dx9Surface** surface)                     = 0;
    // A null rectangle means the whole surface. Copying from a multisampled target to a plain one
    // also resolves its samples.
    virtual Dx9Result StretchRect(Dx9Surface* source, const Dx9Rect* sourceRect,
                                  Dx9Surface* destination, const Dx9Rect* destinationRect,
                                  uint32_t filter)                                          = 0;
    // destination must be a system-memory surface of the same size and format, and renderTarget
    // can't be multisampled. Reading the result waits for the drawing queued before it, so doing
    // this each frame is costly.
    virtual Dx9Result GetRenderTargetData(Dx9Surface* renderTarget, Dx9Surface* destination) = 0;
    // Setting target 0 resets the viewport to the whole new surface, so SetViewport must come
    // after it. Target 0 can't be null.
    virtual Dx9Result SetRenderTarget(uint32_t index, Dx9Surface* surface)                  = 0;
    // Null unbinds the depth buffer. One that stays bound must be at least as large as the render
    // target and match its multisampling.
    virtual Dx9Result SetDepthStencilSurface(Dx9Surface* surface)                           = 0;
    // Has no result, so a failure can't be seen by the caller; neither can one of SetGammaRamp.
    virtual void      GetGammaRamp(uint32_t swapChain, Dx9GammaRamp* ramp)                  = 0;
    virtual void      SetGammaRamp(uint32_t swapChain, uint32_t flags, const Dx9GammaRamp* ramp) = 0;

    // Drawing.
    virtual Dx9Result Clear(uint32_t rectCount, const Dx9Rect* rects, uint32_t flags,
                            uint32_t color, float z, uint32_t stencil)                      = 0;
    // Counts primitives, not vertices: two triangles of a D3DPT_TRIANGLELIST read six vertices
    // from the caller's memory. The call leaves stream 0 unbound, so SetStreamSource is needed
    // again before DrawPrimitive.
    virtual Dx9Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices,
                                      uint32_t stride)                                      = 0;
    virtual Dx9Result SetStreamSource(uint32_t stream, Dx9VertexBuffer* buffer, uint32_t offset,
                                      uint32_t stride)                                      = 0;
    virtual Dx9Result SetIndices(Dx9IndexBuffer* buffer)                                    = 0;
    virtual Dx9Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count)    = 0;
    // baseVertex is added to each index: index 5 with a baseVertex of 100 fetches vertex 105.
    // minIndex and vertexCount give the range the indices span, counted before baseVertex is
    // added, and count is in primitives, so a triangle list reads 3 * count indices from
    // startIndex.
    virtual Dx9Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t vertexCount, uint32_t startIndex,
                                           uint32_t count)                                  = 0;
    virtual Dx9Result SetViewport(const Dx9Viewport* viewport)                              = 0;
    // Points with a*x + b*y + c*z + d >= 0 are kept. Setting a plane doesn't turn it on; its bit
    // in D3DRS_CLIPPLANEENABLE does, so plane 2 needs 0x4.
    virtual Dx9Result SetClipPlane(uint32_t index, const float plane[4])                    = 0;

protected:
    virtual ~Dx9Device() = default;
};

// ---- The library's root object -----------------------------------------------------------

class Dx9Direct3D {
public:
    virtual uint32_t  Release()                                                             = 0;
    virtual uint32_t  GetAdapterCount()                                                     = 0;
    virtual Dx9Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Dx9Caps* caps)    = 0;
    virtual Dx9Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                           Dx9AdapterIdentifier* identifier)                = 0;
    virtual Dx9Result GetAdapterDisplayMode(uint32_t adapter, Dx9DisplayMode* mode)          = 0;
    // The count holds for this format alone. EnumAdapterModes takes modes 0 to count - 1 and must
    // be given the same format.
    virtual uint32_t  GetAdapterModeCount(uint32_t adapter, uint32_t format)                 = 0;
    virtual Dx9Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                                       Dx9DisplayMode* out)                                 = 0;
    // qualityLevels may be null.
    virtual Dx9Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType,
                                                 uint32_t format, uint32_t windowed,
                                                 uint32_t type, uint32_t* qualityLevels)    = 0;
    // The answer is the result itself: a failure means the format can't be used that way.
    // adapterFormat is the display mode's format, and format is the one asked about.
    virtual Dx9Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType,
                                        uint32_t adapterFormat, uint32_t usage,
                                        uint32_t resourceType, uint32_t format)             = 0;
    // Two formats that each pass CheckDeviceFormat may still not work together, so a depth format
    // is also checked against the render target's.
    virtual Dx9Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType,
                                             uint32_t adapterFormat, uint32_t renderTargetFormat,
                                             uint32_t depthFormat)                          = 0;
    // On success the caller owns one reference to the device. behaviorFlags needs one of the
    // vertex processing flags; D3DCREATE_PUREDEVICE is added to the hardware one.
    virtual Dx9Result CreateDevice(uint32_t adapter, uint32_t deviceType, uintptr_t focusWindow,
                                   uint32_t behaviorFlags, Dx9PresentParameters* parameters,
                                   Dx9Device** device)                                      = 0;

protected:
    virtual ~Dx9Direct3D() = default;
};

// ---- DXGI and DirectDraw: where the video memory is measured ------------------------------

class Dx9DxgiAdapter {
public:
    virtual uint32_t  Release()                          = 0;
    virtual Dx9Result GetDesc(Dx9DxgiAdapterDesc* desc) = 0;

protected:
    virtual ~Dx9DxgiAdapter() = default;
};

class Dx9DxgiFactory {
public:
    virtual uint32_t  Release()                                            = 0;
    // Adapters are listed by asking for index 0, 1, 2 and on until the call fails. Each adapter
    // returned must be released.
    virtual Dx9Result EnumAdapters(uint32_t index, Dx9DxgiAdapter** adapter) = 0;

protected:
    virtual ~Dx9DxgiFactory() = default;
};

class Dx9DirectDraw {
public:
    virtual uint32_t  Release()                                                        = 0;
    // caps takes DDSCAPS_* bits naming the kind of memory. The sizes are 32-bit byte counts, so 4
    // GiB or more can't be expressed.
    virtual Dx9Result GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) = 0;

protected:
    virtual ~Dx9DirectDraw() = default;
};

// ---- The libraries the binding loads at run time -----------------------------------------

// What loading the three libraries and calling their one exported function
// gives. The program's platform has none of them on Linux; tests hand the
// binding a scripted one.
class Dx9Platform {
public:
    // Null when the library or its function is missing or the call fails.
    virtual Dx9Direct3D* Direct3DCreate9(uint32_t sdkVersion) = 0;
    // A failure when the library or function is missing.
    virtual Dx9Result CreateDxgiFactory(Dx9DxgiFactory** factory) = 0;
    virtual Dx9Result DirectDrawCreate(Dx9DirectDraw** directDraw) = 0;

protected:
    virtual ~Dx9Platform() = default;
};

// ---- Render states (0..63) ----------------------------------------------------
constexpr uint32_t D3DRS_FILLMODE         = 8;
constexpr uint32_t D3DRS_ALPHATESTENABLE  = 15;
// The source colour times this factor is added to the target's colour times the D3DRS_DESTBLEND
// factor. With SRCALPHA and INVSRCALPHA, an alpha of 0.25 gives a quarter of the new colour and
// three quarters of the old.
constexpr uint32_t D3DRS_SRCBLEND         = 19;
constexpr uint32_t D3DRS_DESTBLEND        = 20;
constexpr uint32_t D3DRS_CULLMODE         = 22;
// A value from 0 to 255, though alpha is often held as 0 to 1. The pixel's alpha stands on the
// left of D3DRS_ALPHAFUNC: GREATER with 128 keeps alphas above 128.
constexpr uint32_t D3DRS_ALPHAREF         = 24;
constexpr uint32_t D3DRS_ALPHAFUNC        = 25;
constexpr uint32_t D3DRS_ALPHABLENDENABLE = 27;
constexpr uint32_t D3DRS_FOGENABLE        = 28;
constexpr uint32_t D3DRS_FOGCOLOR         = 34;
constexpr uint32_t D3DRS_STENCILPASS      = 55;
constexpr uint32_t D3DRS_STENCILFUNC      = 56;
constexpr uint32_t D3DRS_TEXTUREFACTOR    = 60;

constexpr uint32_t D3DFILL_WIREFRAME = 2;
constexpr uint32_t D3DFILL_SOLID     = 3;

constexpr uint32_t D3DBLEND_ZERO         = 1;
constexpr uint32_t D3DBLEND_ONE          = 2;
constexpr uint32_t D3DBLEND_SRCCOLOR     = 3;
constexpr uint32_t D3DBLEND_INVSRCCOLOR  = 4;
constexpr uint32_t D3DBLEND_SRCALPHA     = 5;
constexpr uint32_t D3DBLEND_INVSRCALPHA  = 6;
constexpr uint32_t D3DBLEND_DESTALPHA    = 7;
constexpr uint32_t D3DBLEND_INVDESTALPHA = 8;
constexpr uint32_t D3DBLEND_DESTCOLOR    = 9;
constexpr uint32_t D3DBLEND_INVDESTCOLOR = 10;
constexpr uint32_t D3DBLEND_SRCALPHASAT  = 11;

constexpr uint32_t D3DCULL_NONE = 1;
constexpr uint32_t D3DCULL_CW   = 2;
constexpr uint32_t D3DCULL_CCW  = 3;

// Less one, these values are bits for less (1), equal (2) and greater (4): LESSEQUAL is 4, and 4 -
// 1 = 3 is less or equal. The set starts at 1, so 0 isn't a valid comparison.
constexpr uint32_t D3DCMP_NEVER        = 1;
constexpr uint32_t D3DCMP_LESS         = 2;
constexpr uint32_t D3DCMP_EQUAL        = 3;
constexpr uint32_t D3DCMP_LESSEQUAL    = 4;
constexpr uint32_t D3DCMP_GREATER      = 5;
constexpr uint32_t D3DCMP_NOTEQUAL     = 6;
constexpr uint32_t D3DCMP_GREATEREQUAL = 7;
constexpr uint32_t D3DCMP_ALWAYS       = 8;

constexpr uint32_t D3DSTENCILOP_KEEP    = 1;
constexpr uint32_t D3DSTENCILOP_REPLACE = 3;
// The SAT steps stop at the ends of the stencil range rather than wrapping: in 8 bits, 255 stays
// 255.
constexpr uint32_t D3DSTENCILOP_INCRSAT = 4;
constexpr uint32_t D3DSTENCILOP_DECRSAT = 5;

// ---- Sampler states (0..31) -----------------------------------------------------
constexpr uint32_t D3DSAMP_ADDRESSU      = 1;
constexpr uint32_t D3DSAMP_ADDRESSV      = 2;
constexpr uint32_t D3DSAMP_ADDRESSW      = 3;
constexpr uint32_t D3DSAMP_MAGFILTER     = 5;
constexpr uint32_t D3DSAMP_MINFILTER     = 6;
constexpr uint32_t D3DSAMP_MIPFILTER     = 7;
constexpr uint32_t D3DSAMP_MIPMAPLODBIAS = 8;
// Has an effect when a filter is D3DTEXF_ANISOTROPIC, and mustn't exceed Dx9Caps::maxAnisotropy.
constexpr uint32_t D3DSAMP_MAXANISOTROPY = 10;

constexpr uint32_t D3DTADDRESS_WRAP   = 1;
constexpr uint32_t D3DTADDRESS_MIRROR = 2;
constexpr uint32_t D3DTADDRESS_CLAMP = 3;

// As the mip filter, NONE keeps sampling on the largest level allowed.
constexpr uint32_t D3DTEXF_NONE        = 0;
constexpr uint32_t D3DTEXF_POINT       = 1;
constexpr uint32_t D3DTEXF_LINEAR      = 2;
constexpr uint32_t D3DTEXF_ANISOTROPIC = 3;

// ---- Texture-stage states (0..31) -------------------------------------------------
constexpr uint32_t D3DTSS_COLOROP               = 1;
constexpr uint32_t D3DTSS_COLORARG1             = 2;
constexpr uint32_t D3DTSS_COLORARG2             = 3;
constexpr uint32_t D3DTSS_ALPHAOP               = 4;
constexpr uint32_t D3DTSS_ALPHAARG1             = 5;
constexpr uint32_t D3DTSS_ALPHAARG2             = 6;
// The bump matrix fills states 7 to 10 in the order 00, 01, 10, 11; its middle two are defined at
// the end of this header. The entries are floats sent as bit patterns.
constexpr uint32_t D3DTSS_BUMPENVMAT00          = 7;
constexpr uint32_t D3DTSS_BUMPENVMAT11          = 10;
constexpr uint32_t D3DTSS_TEXCOORDINDEX         = 11;
constexpr uint32_t D3DTSS_TEXTURETRANSFORMFLAGS = 24;

constexpr uint32_t D3DTTFF_DISABLE   = 0;
// A flag added to the coordinate count rather than a mode of its own; it divides the coordinates
// by the last one, as projected textures need.
constexpr uint32_t D3DTTFF_PROJECTED = 256;

// Disabling the colour operation of a stage ends the chain there, so later stages don't run
// whatever they hold.
constexpr uint32_t D3DTOP_DISABLE                = 1;
constexpr uint32_t D3DTOP_SELECTARG1             = 2;
constexpr uint32_t D3DTOP_SELECTARG2             = 3;
constexpr uint32_t D3DTOP_MODULATE               = 4;
constexpr uint32_t D3DTOP_MODULATE2X             = 5;
constexpr uint32_t D3DTOP_MODULATE4X             = 6;
constexpr uint32_t D3DTOP_ADD                    = 7;
// Adds the arguments and takes off 0.5, so a value of 0.5 leaves the other unchanged; the 2X form
// then doubles the result.
constexpr uint32_t D3DTOP_ADDSIGNED              = 8;
constexpr uint32_t D3DTOP_ADDSIGNED2X            = 9;
constexpr uint32_t D3DTOP_SUBTRACT               = 10;
constexpr uint32_t D3DTOP_ADDSMOOTH              = 11;
constexpr uint32_t D3DTOP_BLENDDIFFUSEALPHA      = 12;
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHA      = 13;
// Arg1 + arg2 * (1 - texture alpha): arg1 isn't scaled because its colour is already multiplied by
// alpha. D3DTOP_BLENDTEXTUREALPHA would scale it a second time.
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHAPM    = 15;
constexpr uint32_t D3DTOP_BLENDCURRENTALPHA      = 16;
constexpr uint32_t D3DTOP_MODULATEALPHA_ADDCOLOR = 18;
constexpr uint32_t D3DTOP_BUMPENVMAP             = 22;

constexpr uint32_t D3DTA_DIFFUSE    = 0;
constexpr uint32_t D3DTA_CURRENT    = 1;
constexpr uint32_t D3DTA_TEXTURE    = 2;
constexpr uint32_t D3DTA_TFACTOR    = 3;
constexpr uint32_t D3DTA_CONSTANT   = 6;
// Separates the source from the modifier bits above it: D3DTA_TEXTURE | D3DTA_COMPLEMENT is 0x12,
// and masking gives back 2. COMPLEMENT turns x into 1 - x, and ALPHAREPLICATE copies alpha to the
// colour channels.
constexpr uint32_t D3DTA_SELECTMASK = 0xF;
constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;

// ---- Device types, creation, presentation -------------------------------------------------
constexpr uint32_t D3D_SDK_VERSION    = 32;
constexpr uint32_t D3DDEVTYPE_HAL     = 1;
constexpr uint32_t D3DDEVTYPE_REF     = 2;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

constexpr uint32_t D3DCREATE_PUREDEVICE                 = 0x10;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING  = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING  = 0x40;

constexpr uint32_t D3DSWAPEFFECT_DISCARD              = 1;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT        = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE            = 1;
// Presents without waiting for the vertical blank, unlike ONE. It uses the top bit, so it needs an
// unsigned 32-bit field.
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE      = 0x80000000;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO            = 0;

constexpr uint32_t D3DMULTISAMPLE_NONE        = 0;
constexpr uint32_t D3DMULTISAMPLE_NONMASKABLE = 1;

// ---- Formats, pools, usage, locks -----------------------------------------------------------
constexpr uint32_t D3DFMT_UNKNOWN  = 0;
constexpr uint32_t D3DFMT_R8G8B8   = 20;
constexpr uint32_t D3DFMT_A8R8G8B8 = 21;
constexpr uint32_t D3DFMT_X8R8G8B8 = 22;
constexpr uint32_t D3DFMT_R5G6B5   = 23;
constexpr uint32_t D3DFMT_D24S8    = 75;
constexpr uint32_t D3DFMT_D16      = 80;

// Default-pool resources have to be released before Reset and made again after it; managed and
// system-memory ones survive.
constexpr uint32_t D3DPOOL_DEFAULT   = 0;
constexpr uint32_t D3DPOOL_MANAGED   = 1;
constexpr uint32_t D3DPOOL_SYSTEMMEM = 2;

// ---- Capability bits ------------------------------------------------------------------------
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION     = 0x80000;
constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA       = 0x20000;
constexpr uint32_t D3DPTEXTURECAPS_POW2              = 0x2;
// Qualifies D3DPTEXTURECAPS_POW2 rather than replacing it: with both set, other sizes work under
// limits such as clamped addressing and no mip levels. POW2 alone means powers of two are
// required.
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT       = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR      = 0x20000;

// ---- Drawing and declarations ---------------------------------------------------------------
constexpr uint32_t D3DPT_LINELIST     = 2;
constexpr uint32_t D3DPT_LINESTRIP    = 3;
constexpr uint32_t D3DPT_TRIANGLELIST = 4;

constexpr uint8_t D3DDECLTYPE_FLOAT2   = 1;
constexpr uint8_t D3DDECLTYPE_FLOAT3   = 2;
// Four bytes in the vertex, which the shader sees as four floats from 0 to 1 in red, green, blue,
// alpha order.
constexpr uint8_t D3DDECLTYPE_D3DCOLOR = 4;
// The type of the end marker, the element with stream 0xFF. Without that element the device would
// read past the array.
constexpr uint8_t D3DDECLTYPE_UNUSED   = 17;
constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
constexpr uint8_t D3DDECLUSAGE_POSITION     = 0;
constexpr uint8_t D3DDECLUSAGE_BLENDINDICES = 2;
constexpr uint8_t D3DDECLUSAGE_NORMAL       = 3;
constexpr uint8_t D3DDECLUSAGE_TEXCOORD     = 5;
constexpr uint8_t D3DDECLUSAGE_TANGENT      = 6;
constexpr uint8_t D3DDECLUSAGE_BINORMAL     = 7;
constexpr uint8_t D3DDECLUSAGE_COLOR        = 10;

// ---- DirectDraw -----------------------------------------------------------------------------
constexpr uint32_t DDSCAPS_3DDEVICE    = 0x2000;
constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;

// ---- Render states the device code sets ------------------------------------------------------
constexpr uint32_t D3DRS_DITHERENABLE     = 26;
constexpr uint32_t D3DRS_LOCALVIEWER      = 142;
constexpr uint32_t D3DRS_NORMALIZENORMALS = 143;

// ---- Buffers, textures, surfaces and frames ---------------------------------------------------
constexpr uint32_t D3DFMT_A1R5G5B5  = 25;
constexpr uint32_t D3DFMT_X1R5G5B5  = 24;
constexpr uint32_t D3DFMT_A4R4G4B4  = 26;
constexpr uint32_t D3DFMT_A8        = 28;
constexpr uint32_t D3DFMT_X4R4G4B4  = 30;
constexpr uint32_t D3DFMT_L8        = 50;
constexpr uint32_t D3DFMT_A8L8      = 51;
constexpr uint32_t D3DFMT_A4L4      = 52;
// Two signed 8-bit channels, so a texel can hold the negative offsets bump mapping needs.
constexpr uint32_t D3DFMT_V8U8      = 60;
constexpr uint32_t D3DFMT_INDEX16   = 101;
constexpr uint32_t D3DFMT_R32F      = 114;
// Packs four characters with the first in the lowest byte: 'D', 'X', 'T', '1' are 0x44, 0x58, 0x54
// and 0x31, giving 0x31545844. In little-endian memory the bytes then read as the name.
constexpr uint32_t Dx9FourCc(char a, char b, char c, char d) {
    // Each character goes through uint8_t first; where char is signed, one above 127 would
    // otherwise extend its sign and overwrite the bytes above it.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t D3DFMT_DXT1 = Dx9FourCc('D', 'X', 'T', '1');
// DXT2 and DXT4 store blocks as DXT3 and DXT5 do, but their colours are already multiplied by
// alpha, so they need different blend factors.
constexpr uint32_t D3DFMT_DXT2 = Dx9FourCc('D', 'X', 'T', '2');
constexpr uint32_t D3DFMT_DXT3 = Dx9FourCc('D', 'X', 'T', '3');
constexpr uint32_t D3DFMT_DXT4 = Dx9FourCc('D', 'X', 'T', '4');
constexpr uint32_t D3DFMT_DXT5 = Dx9FourCc('D', 'X', 'T', '5');
// A driver extension, not a standard format: a depth buffer that can also be sampled as a texture.
// Ask CheckDeviceFormat before using it.
constexpr uint32_t D3DFMT_INTZ = Dx9FourCc('I', 'N', 'T', 'Z');

constexpr uint32_t D3DRTYPE_TEXTURE = 3;

constexpr uint32_t D3DUSAGE_RENDERTARGET       = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL       = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY          = 0x8;
constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
// Can't be combined with D3DPOOL_MANAGED. D3DLOCK_DISCARD and D3DLOCK_NOOVERWRITE are meant for
// resources made with this.
constexpr uint32_t D3DUSAGE_DYNAMIC            = 0x200;

constexpr uint32_t D3DLOCK_READONLY        = 0x10;
constexpr uint32_t D3DLOCK_NOSYSLOCK       = 0x800;
// Promises that data already used by queued draws stays untouched, so the lock needn't wait. The
// usual pattern appends with this and, when the buffer is full, starts again at 0 with
// D3DLOCK_DISCARD, which gives fresh memory.
constexpr uint32_t D3DLOCK_NOOVERWRITE     = 0x1000;
constexpr uint32_t D3DLOCK_DISCARD         = 0x2000;
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr uint32_t D3DCLEAR_TARGET  = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
// Clearing stencil, or depth, fails when the bound depth surface lacks it: D3DFMT_D16 has no
// stencil, D3DFMT_D24S8 has.
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

constexpr uint32_t D3DSGR_NO_CALIBRATION = 0;

constexpr uint32_t D3DRS_ZENABLE              = 7;
constexpr uint32_t D3DRS_ZWRITEENABLE         = 14;
constexpr uint32_t D3DRS_ZFUNC                = 23;
constexpr uint32_t D3DRS_AMBIENT              = 139;
constexpr uint32_t D3DRS_CLIPPLANEENABLE      = 152;
constexpr uint32_t D3DRS_MULTISAMPLEANTIALIAS = 161;
// A mask with red 1, green 2, blue 4 and alpha 8; 0 writes no colour, and 7 leaves the target's
// alpha alone.
constexpr uint32_t D3DRS_COLORWRITEENABLE     = 168;
// A float sent as its bit pattern, so an integer bias would be read as a tiny, wrong number.
constexpr uint32_t D3DRS_DEPTHBIAS            = 195;
constexpr uint32_t D3DTSS_BUMPENVMAT01        = 8;
constexpr uint32_t D3DTSS_BUMPENVMAT10        = 9;
