// A Direct3D 9 device that takes every call and makes shaders that hold
// nothing, for work that needs shaders made but never draws.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Api.h"

class Dx9NullShader final : public Dx9PixelShader, public Dx9VertexShader {
public:
    uint32_t Release() override {
        delete this;
        return 0;
    }
};

class Dx9NullDevice final : public Dx9Device {
public:
    uint32_t  Release() override { return 0; }
    Dx9Result SetRenderState(uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result SetSamplerState(uint32_t, uint32_t, uint32_t) override { return DX9_OK; }
    Dx9Result SetTextureStageState(uint32_t, uint32_t, uint32_t) override { return DX9_OK; }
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
    Dx9Result CreateVertexDeclaration(const Dx9VertexElement*, Dx9VertexDeclaration** d) override {
        *d = nullptr;
        return DX9_FAIL;
    }
    Dx9Result SetVertexDeclaration(Dx9VertexDeclaration*) override { return DX9_OK; }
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
};
