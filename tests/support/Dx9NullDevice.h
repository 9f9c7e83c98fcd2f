// A Direct3D 9 device that takes every call and makes shaders that hold
// nothing, for work that needs shaders made but never draws.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Api.h"

// One class stands in for both shader kinds, so the single Release below overrides the one in each
// base. A pointer to it converts to whichever interface the device's create method hands out.
class Dx9NullShader final : public Dx9PixelShader, public Dx9VertexShader {
public:
    // There is no reference count: the first Release frees the shader, so each created shader must
    // be released exactly once and not used afterwards. The delete runs on the full object,
    // whichever of the two bases the caller's pointer names.
    uint32_t Release() override {
        delete this;
        return 0;
    }
};

// The device keeps no state between calls. Setters and draws report success and drop their
// arguments, while a create or get method that has no object to give sets the out pointer to null
// and returns DX9_FAIL, so a caller that ignores the result still finds null and not a stray
// pointer.
class Dx9NullDevice final : public Dx9Device {
public:
    // Nothing is deleted here, so the device's lifetime belongs to whoever declared it and a
    // Release from the code under test leaves it usable.
    uint32_t  Release() override { return 0; }
    Dx9Result SetRenderState(uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result SetSamplerState(uint32_t, uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result SetTextureStageState(uint32_t, uint32_t, uint32_t) override { return DX9_OK; }
    // The tokens are not read, so their content does not matter. Every call allocates a new shader
    // that the caller must Release.
    Dx9Result CreatePixelShader(const uint32_t*, Dx9PixelShader** s) override {
        *s = new Dx9NullShader;
        return DX9_OK;
    }
    Dx9Result CreateVertexShader(const uint32_t*, Dx9VertexShader** s) override {
        *s = new Dx9NullShader;
        return DX9_OK;
    }
    Dx9Result SetPixelShader(Dx9PixelShader*) override { return DX9_OK; }
    Dx9Result SetVertexShader(Dx9VertexShader*) override { return DX9_OK; }
    Dx9Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override { return DX9_OK; }
    Dx9Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override { return DX9_OK; }
    Dx9Result SetMaterial(const Dx9Material*) override { return DX9_OK; }
    Dx9Result SetFVF(uint32_t) override { return DX9_OK; }
    // Failure is the answer here, so code run against this device must cope with having no vertex
    // declaration.
    Dx9Result CreateVertexDeclaration(const Dx9VertexElement*, Dx9VertexDeclaration** d) override {
        *d = nullptr;
        return DX9_FAIL;
    }
    Dx9Result SetVertexDeclaration(Dx9VertexDeclaration*) override { return DX9_OK; }
    // The device reports itself as ready on every poll, so code that waits for a lost device to
    // return goes straight on.
    Dx9Result TestCooperativeLevel() override { return DX9_OK; }
    Dx9Result Reset(Dx9PresentParameters*) override { return DX9_OK; }
    Dx9Result Present() override { return DX9_OK; }
    Dx9Result BeginScene() override { return DX9_OK; }
    Dx9Result EndScene() override { return DX9_OK; }
    Dx9Result GetBackBuffer(uint32_t, uint32_t, Dx9Surface** s) override {
        *s = nullptr;
        return DX9_FAIL;
    }
    Dx9Result GetDepthStencilSurface(Dx9Surface** s) override {
        *s = nullptr;
        return DX9_FAIL;
    }
    // Success with a zeroed mode: width, height and refresh rate all read 0, so a caller must not
    // divide by them.
    Dx9Result GetDisplayMode(uint32_t, Dx9DisplayMode* m) override {
        *m = {};
        return DX9_OK;
    }
    Dx9Result SetDialogBoxMode(uint32_t) override { return DX9_OK; }
    Dx9Result CreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            Dx9Texture** t) override {
        *t = nullptr;
        return DX9_FAIL;
    }
    Dx9Result SetTexture(uint32_t, Dx9Texture*) override { return DX9_OK; }
    Dx9Result Clear(uint32_t, const Dx9Rect*, uint32_t, uint32_t, float, uint32_t) override {
        return DX9_OK;
    }
    Dx9Result DrawPrimitiveUP(uint32_t, uint32_t, const void*, uint32_t) override { return DX9_OK; }

    // Buffers, cube textures, surfaces and frames: nothing is made.
    Dx9Result CreateCubeTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, Dx9Texture** t) override {
        *t = nullptr;
        return DX9_FAIL;
    }
    Dx9Result UpdateTexture(Dx9Texture*, Dx9Texture*) override { return DX9_OK; }
    Dx9Result CreateVertexBuffer(uint32_t, uint32_t, uint32_t, uint32_t, Dx9VertexBuffer** b) override {
        *b = nullptr;
        return DX9_FAIL;
    }
    Dx9Result CreateIndexBuffer(uint32_t, uint32_t, uint32_t, uint32_t, Dx9IndexBuffer** b) override {
        *b = nullptr;
        return DX9_FAIL;
    }
    Dx9Result EvictManagedResources() override { return DX9_OK; }
    Dx9Result CreateRenderTarget(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 Dx9Surface** s) override {
        *s = nullptr;
        return DX9_FAIL;
    }
    Dx9Result CreateDepthStencilSurface(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        Dx9Surface** s) override {
        *s = nullptr;
        return DX9_FAIL;
    }
    Dx9Result CreateOffscreenPlainSurface(uint32_t, uint32_t, uint32_t, uint32_t, Dx9Surface** s) override {
        *s = nullptr;
        return DX9_FAIL;
    }
    Dx9Result StretchRect(Dx9Surface*, const Dx9Rect*, Dx9Surface*, const Dx9Rect*, uint32_t) override {
        return DX9_OK;
    }
    // Reports success without writing to the destination, so its contents stay as they were.
    Dx9Result GetRenderTargetData(Dx9Surface*, Dx9Surface*) override { return DX9_OK; }
    Dx9Result SetRenderTarget(uint32_t, Dx9Surface*) override { return DX9_OK; }
    Dx9Result SetDepthStencilSurface(Dx9Surface*) override { return DX9_OK; }
    // The ramp is cleared to zeros and not to a straight line, and SetGammaRamp stores nothing
    // that could be read back here.
    void      GetGammaRamp(uint32_t, Dx9GammaRamp* r) override { *r = {}; }
    void      SetGammaRamp(uint32_t, uint32_t, const Dx9GammaRamp*) override {}
    Dx9Result SetStreamSource(uint32_t, Dx9VertexBuffer*, uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result SetIndices(Dx9IndexBuffer*) override { return DX9_OK; }
    Dx9Result DrawPrimitive(uint32_t, uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result DrawIndexedPrimitive(uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return DX9_OK;
    }
    Dx9Result SetViewport(const Dx9Viewport*) override { return DX9_OK; }
    Dx9Result SetClipPlane(uint32_t, const float*) override { return DX9_OK; }
};
