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
    Dx9Result SetFVF(uint32_t) override { return DX9_OK; }
};
