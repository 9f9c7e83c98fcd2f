// Stage shaders of the GL ES back end: a fixed-function material's passes,
// translated into state blocks once (the same passes as the Direct3D 9 back
// end builds, with up to 7 definitions on every device). At draw time the
// render and sampler blocks go to the state cache and the texture-stage
// blocks choose a generated fragment shader.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlShader.h"

// Builds the object of a material without usable shader data and stores it
// in the context's table.
CGlShader* IGlShaderStageCreate(GlContext* context, uint32_t shaderId);
