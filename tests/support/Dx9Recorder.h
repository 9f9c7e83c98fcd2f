// A recording Direct3D 9 device for tests of the back end: it logs every call
// with its arguments as one line of text ("SetRenderState(22, 1)"), keeps the
// tokens of each shader it is asked to create, and answers from a script.
// Shaders it makes count themselves, so a test sees one left unreleased.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"

// What the recorder's Direct3D object answers about one adapter.
struct Dx9ScriptAdapter {
    Dx9Caps              caps       = {};
    Dx9Result            capsResult = DX9_OK;
    Dx9AdapterIdentifier identifier = {};
    Dx9DisplayMode       desktop    = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    std::vector<Dx9DisplayMode> modes;  // of D3DFMT_X8R8G8B8
    // Sample counts CheckDeviceMultiSampleType accepts; levels of the
    // non-maskable type (-1: refused).
    std::vector<uint32_t> multisample;
    int32_t               nonMaskableLevels = -1;
    // DXGI's adapter of the same number (absent: EnumAdapters fails).
    bool               hasDxgi  = true;
    Dx9DxgiAdapterDesc dxgiDesc = {};
};

// A recording Direct3D 9 platform for tests of the back end: the device, the
// library's root object, DXGI and DirectDraw in one. Every call is logged
// with its arguments as one line of text ("SetRenderState(22, 1)",
// "CreateDevice(0, 1, 0x50, 640x480 fmt 22 ms 0/0 win 1 depth 75 flags 0 hz 0 int 0x0)")
// into one list, in call order, and answered from a script. Surfaces and
// textures it makes hold memory behind every lock and count themselves, so
// a test sees one left unreleased.
class Dx9Recorder : public Dx9Device {
public:
    Dx9Recorder();
    ~Dx9Recorder() override;
    Dx9Recorder(const Dx9Recorder&)            = delete;
    Dx9Recorder& operator=(const Dx9Recorder&) = delete;

    // ---- Device: states, shaders, constants ----
    uint32_t  Release() override;
    Dx9Result SetRenderState(uint32_t state, uint32_t value) override;
    Dx9Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    Dx9Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Dx9Result CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader) override;
    Dx9Result CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader) override;
    Dx9Result SetPixelShader(Dx9PixelShader* shader) override;
    Dx9Result SetVertexShader(Dx9VertexShader* shader) override;
    Dx9Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
    Dx9Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
    Dx9Result SetMaterial(const Dx9Material* material) override;
    // ---- Device: vertex formats ----
    Dx9Result SetFVF(uint32_t fvf) override;
    Dx9Result CreateVertexDeclaration(const Dx9VertexElement* elements,
                                      Dx9VertexDeclaration** declaration) override;
    Dx9Result SetVertexDeclaration(Dx9VertexDeclaration* declaration) override;
    // ---- Device: device and presentation ----
    Dx9Result TestCooperativeLevel() override;
    Dx9Result Reset(Dx9PresentParameters* parameters) override;
    Dx9Result Present() override;
    Dx9Result BeginScene() override;
    Dx9Result EndScene() override;
    Dx9Result GetBackBuffer(uint32_t swapChain, uint32_t index, Dx9Surface** surface) override;
    Dx9Result GetDepthStencilSurface(Dx9Surface** surface) override;
    Dx9Result GetDisplayMode(uint32_t swapChain, Dx9DisplayMode* mode) override;
    Dx9Result SetDialogBoxMode(uint32_t enable) override;
    // ---- Device: resources ----
    Dx9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t pool, Dx9Texture** texture) override;
    Dx9Result SetTexture(uint32_t sampler, Dx9Texture* texture) override;
    Dx9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                uint32_t pool, Dx9Texture** texture) override;
    Dx9Result UpdateTexture(Dx9Texture* source, Dx9Texture* destination) override;
    Dx9Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                 Dx9VertexBuffer** buffer) override;
    Dx9Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                Dx9IndexBuffer** buffer) override;
    Dx9Result EvictManagedResources() override;
    Dx9Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                 uint32_t multisample, uint32_t quality, uint32_t lockable,
                                 Dx9Surface** surface) override;
    Dx9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multisample, uint32_t quality, uint32_t discard,
                                        Dx9Surface** surface) override;
    Dx9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t pool, Dx9Surface** surface) override;
    Dx9Result StretchRect(Dx9Surface* source, const Dx9Rect* sourceRect, Dx9Surface* destination,
                          const Dx9Rect* destinationRect, uint32_t filter) override;
    Dx9Result GetRenderTargetData(Dx9Surface* renderTarget, Dx9Surface* destination) override;
    Dx9Result SetRenderTarget(uint32_t index, Dx9Surface* surface) override;
    Dx9Result SetDepthStencilSurface(Dx9Surface* surface) override;
    void      GetGammaRamp(uint32_t swapChain, Dx9GammaRamp* ramp) override;
    void      SetGammaRamp(uint32_t swapChain, uint32_t flags, const Dx9GammaRamp* ramp) override;
    // ---- Device: drawing ----
    Dx9Result Clear(uint32_t rectCount, const Dx9Rect* rects, uint32_t flags, uint32_t color,
                    float z, uint32_t stencil) override;
    Dx9Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override;
    Dx9Result SetStreamSource(uint32_t stream, Dx9VertexBuffer* buffer, uint32_t offset,
                              uint32_t stride) override;
    Dx9Result SetIndices(Dx9IndexBuffer* buffer) override;
    Dx9Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t count) override;
    Dx9Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                   uint32_t vertexCount, uint32_t startIndex,
                                   uint32_t count) override;
    Dx9Result SetViewport(const Dx9Viewport* viewport) override;
    Dx9Result SetClipPlane(uint32_t index, const float plane[4]) override;

    // ---- Script ----
    // The platform the binding loads (IDxBindSetPlatform): this recorder's
    // Direct3D object, DXGI factory and DirectDraw object.
    Dx9Platform* Platform();
    std::vector<Dx9ScriptAdapter> adapters;
    bool      hasD3d       = true;
    bool      hasDxgi      = true;
    bool      hasDirectDraw = true;
    uint32_t  directDrawMemory = 0;
    Dx9Result directDrawResult = DX9_OK;
    // The frame-rate cap's clock (100 ns units) as the device reads it; its
    // sleeps are logged as "Sleep(ms)" and do not move it.
    uint64_t  now = 0;
    void      UseClock();  // hands the device this clock (IDxDeviceSetClock)

    // A call by this name answers the result from now on.
    void Answer(const std::string& call, Dx9Result result) { m_answers[call] = result; }
    // The next calls by this name answer these, in order, before any Answer.
    void Script(const std::string& call, std::vector<Dx9Result> results);
    // Called with each call's text as it is logged, before it is answered
    // (a test raises window events from inside a reset this way).
    std::function<void(const std::string& call)> onCall;
    // The next `count` vertex shader creations fail (-1: all of them).
    void FailVertexShaders(int32_t count) { m_failVertexShaders = count; }

    // ---- What happened ----
    // The calls since the last Take, and forgets them.
    std::vector<std::string> Take();
    // The calls whose text starts with the prefix, kept.
    std::vector<std::string> Matching(const std::string& prefix) const;
    // The calls whose name is one of these, kept, in order.
    std::vector<std::string> Only(std::initializer_list<const char*> names) const;

    // Shaders created and not yet released.
    uint32_t LiveShaders() const { return m_live; }
    // Surfaces, textures and declarations made and not yet released.
    uint32_t LiveObjects() const { return m_liveObjects; }
    // References the device holds (creations less releases).
    uint32_t deviceRefs = 0;
    // The tokens of every vertex shader creation, in order, refused ones too.
    std::vector<std::vector<uint32_t>> vertexPrograms;
    std::vector<std::vector<uint32_t>> pixelPrograms;
    // The parameters of the last successful CreateDevice or Reset.
    Dx9PresentParameters presented = {};
    // The vertex shader constants the device holds now (registers 0..255).
    std::vector<std::array<float, 4>> vertexConstants = std::vector<std::array<float, 4>>(256);
    // The ramp GetGammaRamp answers and SetGammaRamp keeps.
    Dx9GammaRamp gammaRamp = {};
    // The byte every new surface and texture level is filled with.
    uint8_t fillByte = 0;
    // The vertices of every DrawPrimitiveUP, as floats, in order.
    std::vector<std::vector<float>> drawnVertices;

    std::vector<std::string> calls;

    // Logs a call of another object of the recorder and answers it from the script.
    Dx9Result Log(const std::string& name, const std::string& args);
    uint32_t* LiveObjectCounter() { return &m_liveObjects; }
    uint32_t  NextObjectId() { return m_nextObject++; }

private:
    template <class T>
    T* MakeShader(uint32_t id);

    std::map<std::string, Dx9Result>              m_answers;
    std::map<std::string, std::deque<Dx9Result>>  m_scripts;
    int32_t                                       m_failVertexShaders = 0;
    uint32_t                                      m_live              = 0;
    uint32_t                                      m_nextShader        = 1;
    uint32_t                                      m_liveObjects       = 0;
    uint32_t                                      m_nextObject        = 1;
    struct Parts;
    Parts* m_parts;
};

// Surfaces and textures of the recorder are numbered from 1 in creation order.
uint32_t Dx9RecorderObjectId(const Dx9Surface* surface);
uint32_t Dx9RecorderObjectId(const Dx9Texture* texture);
// Buffers are named in the calls "vb<N>" and "ib<N>" ("-" for none); their
// memory, and a surface's or texture level's, as the back end wrote it.
std::string Dx9RecorderBufferName(const Dx9VertexBuffer* buffer);
std::string Dx9RecorderBufferName(const Dx9IndexBuffer* buffer);
const std::vector<uint8_t>& Dx9RecorderBufferBits(const Dx9VertexBuffer* buffer);
const std::vector<uint8_t>& Dx9RecorderBufferBits(const Dx9IndexBuffer* buffer);
std::vector<uint8_t>&       Dx9RecorderSurfaceBits(Dx9Surface* surface);
const std::vector<uint8_t>& Dx9RecorderTextureBits(const Dx9Texture* texture, uint32_t level);
// Present parameters as the recorder logs them.
std::string Dx9PresentText(const Dx9PresentParameters& p);

// Shaders of the recorder are numbered from 1 in creation order.
uint32_t Dx9RecorderShaderId(const Dx9PixelShader* shader);
uint32_t Dx9RecorderShaderId(const Dx9VertexShader* shader);
// The tokens up to and including the end token.
std::vector<uint32_t> Dx9ProgramTokens(const uint32_t* tokens);

// Vertex shader 1.1 tokens as one line of text per instruction
// ("m4x4 oPos, v0, c0", "mad r1.x, -r0.z, c4.z, c4.w", "def c3, 0, 0.5, 1, -1"),
// the version and end tokens left out. Unknown opcodes show as "op<N>".
std::vector<std::string> Dx9Disassemble(const std::vector<uint32_t>& tokens);
