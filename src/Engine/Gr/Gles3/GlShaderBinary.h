// Shader binaries of the GL ES back end: a material's "DX9S" chunk (see
// Dx9ShaderBinary.h), its programs translated to GLSL by the shader cache.
// The technique is chosen by the first letter of its name and the quality
// level alone; one whose programs do not translate is passed over.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Gles3/GlShader.h"

// Builds the object of a material's shader data and stores it in the
// context's table; it has no passes when the data is missing or refused
// ("Invalid shader data for %u.") or the quality level is 0.
CGlShader* IGlShaderBinaryCreate(GlContext* context, uint32_t shaderId);
// The same over data already read, with the material's layer-mask word.
CGlShader* IGlShaderBinaryCreateFrom(GlContext* context, uint32_t shaderId, const Dx9sData& data,
                                     const Dx9sMaterial& material, uint32_t layerMask);
// The technique chosen (-1 for none) for a quality level, given which
// techniques' programs translate.
uint32_t IGlShaderChooseTechnique(const Dx9sData& data, uint32_t level, uint32_t shaderId,
                                  const std::function<bool(uint32_t technique)>& usable);
