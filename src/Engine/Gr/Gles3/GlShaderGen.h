// The shaders the GL ES back end writes for fixed-function materials: vertex
// programs as shader tokens (the Direct3D 9 back end's generator, testing the
// graphics core's vertex format word), translated to GLSL by the shader
// cache; and fragment shaders in GLSL from a pass's texture-stage states,
// which GL ES has no fixed pipe for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

// Bit 0 of the colour flags: the vertices carry a diffuse colour (v_output0).
constexpr uint32_t GL_TSS_COLOR_DIFFUSE = 0x1;
// Stage flag: sample at texel centres.
constexpr uint32_t GL_TSS_TEXEL_CENTRES = 0x1000;
// Stages a fragment shader does; more are cut.
constexpr uint32_t GL_TSS_MAX_STAGES = 7;

// The vertex program of a key for a GR_FVF vertex format; false when it does
// not fit (the cache then simplifies the key).
bool IGlShaderGenVertexBuild(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key,
                             uint32_t grFvf, uint32_t texGenCount, const uint32_t* texGen,
                             uint32_t boneLimit);

// The fragment shader text of a pass's block pairs: per stage a
// texture-stage-state block then a sampler-state block, each a mask word and
// one value per set bit. Reading stops at a disabled stage after the first,
// at the end of the words, or after 7 stages. `epilogue`: the parts of the
// fragment ending it carries (GL_EPILOGUE_*).
std::string IGlShaderGenTssText(uint32_t flipMask, uint32_t projectionMask, uint32_t colorFlags,
                                uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                                uint32_t epilogue = GL_EPILOGUE_ALL);
// The text compiled; 0 when GL refuses it.
GLuint IGlShaderGenTssCreate(uint32_t flipMask, uint32_t projectionMask, uint32_t colorFlags,
                             uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                             uint32_t epilogue = GL_EPILOGUE_ALL);
