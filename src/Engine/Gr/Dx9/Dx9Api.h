// The Direct3D 9 device as this back end sees it: an interface of ours with
// the platform's shape, holding only the calls the back end makes, and the
// state names and values it sends. Linux has no Direct3D 9, so in the program
// no device exists; tests hand the back end a recording device.
#pragma once
#include <cstdint>

// A call's result: negative is a failure, as the platform's results are.
using Dx9Result = int32_t;
constexpr Dx9Result DX9_OK   = 0;
constexpr Dx9Result DX9_FAIL = int32_t(0x80004005);
constexpr bool Dx9Failed(Dx9Result result) {
    return result < 0;
}

// Shader objects the device makes; each holds one reference for its creator.
class Dx9PixelShader {
public:
    virtual uint32_t Release() = 0;

protected:
    virtual ~Dx9PixelShader() = default;
};

class Dx9VertexShader {
public:
    virtual uint32_t Release() = 0;

protected:
    virtual ~Dx9VertexShader() = default;
};

class Dx9Device {
public:
    virtual Dx9Result SetRenderState(uint32_t state, uint32_t value)                        = 0;
    virtual Dx9Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)      = 0;
    virtual Dx9Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)   = 0;
    // The tokens run to the end token 0x0000FFFF.
    virtual Dx9Result CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader)    = 0;
    virtual Dx9Result CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader)  = 0;
    virtual Dx9Result SetPixelShader(Dx9PixelShader* shader)                                = 0;
    virtual Dx9Result SetVertexShader(Dx9VertexShader* shader)                              = 0;
    virtual Dx9Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count)  = 0;
    virtual Dx9Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
    virtual Dx9Result SetFVF(uint32_t fvf)                                                  = 0;

protected:
    virtual ~Dx9Device() = default;
};

// ---- Render states (0..63) ----------------------------------------------------
constexpr uint32_t D3DRS_FILLMODE         = 8;
constexpr uint32_t D3DRS_ALPHATESTENABLE  = 15;
constexpr uint32_t D3DRS_SRCBLEND         = 19;
constexpr uint32_t D3DRS_DESTBLEND        = 20;
constexpr uint32_t D3DRS_CULLMODE         = 22;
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
constexpr uint32_t D3DSAMP_MAXANISOTROPY = 10;

constexpr uint32_t D3DTADDRESS_WRAP   = 1;
constexpr uint32_t D3DTADDRESS_MIRROR = 2;
constexpr uint32_t D3DTADDRESS_CLAMP = 3;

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
constexpr uint32_t D3DTSS_BUMPENVMAT00          = 7;
constexpr uint32_t D3DTSS_BUMPENVMAT11          = 10;
constexpr uint32_t D3DTSS_TEXCOORDINDEX         = 11;
constexpr uint32_t D3DTSS_TEXTURETRANSFORMFLAGS = 24;

constexpr uint32_t D3DTTFF_DISABLE   = 0;
constexpr uint32_t D3DTTFF_PROJECTED = 256;

constexpr uint32_t D3DTOP_DISABLE                = 1;
constexpr uint32_t D3DTOP_SELECTARG1             = 2;
constexpr uint32_t D3DTOP_SELECTARG2             = 3;
constexpr uint32_t D3DTOP_MODULATE               = 4;
constexpr uint32_t D3DTOP_MODULATE2X             = 5;
constexpr uint32_t D3DTOP_MODULATE4X             = 6;
constexpr uint32_t D3DTOP_ADD                    = 7;
constexpr uint32_t D3DTOP_ADDSIGNED              = 8;
constexpr uint32_t D3DTOP_ADDSIGNED2X            = 9;
constexpr uint32_t D3DTOP_SUBTRACT               = 10;
constexpr uint32_t D3DTOP_ADDSMOOTH              = 11;
constexpr uint32_t D3DTOP_BLENDDIFFUSEALPHA      = 12;
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHA      = 13;
constexpr uint32_t D3DTOP_BLENDTEXTUREALPHAPM    = 15;
constexpr uint32_t D3DTOP_BLENDCURRENTALPHA      = 16;
constexpr uint32_t D3DTOP_MODULATEALPHA_ADDCOLOR = 18;
constexpr uint32_t D3DTOP_BUMPENVMAP             = 22;

constexpr uint32_t D3DTA_DIFFUSE    = 0;
constexpr uint32_t D3DTA_CURRENT    = 1;
constexpr uint32_t D3DTA_TEXTURE    = 2;
constexpr uint32_t D3DTA_TFACTOR    = 3;
constexpr uint32_t D3DTA_CONSTANT   = 6;
constexpr uint32_t D3DTA_SELECTMASK = 0xF;
constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;
