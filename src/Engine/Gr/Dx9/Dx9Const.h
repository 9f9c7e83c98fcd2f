// Shader constant uploads filtered through the context's shadow registers,
// and the light slots of command 29. Pixel registers compare as floats (a
// sign of zero is no change, a NaN always is one); vertex registers compare
// bit for bit. Registers past the shadows (pixel 8 on, vertex 53 on: bone
// matrices, or registers that program data names) go to the device each time.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

void IDxConstSetPixel(Dx9Context* context, uint32_t reg, const float value[4]);
// The register is in the low 16 bits of `reg`.
void IDxConstSetVertex(Dx9Context* context, uint32_t reg, const float value[4]);
// `regWord`: the first register in the low 16 bits, the count in the high 16;
// values holds count x 4 floats.
void IDxConstSetVertexRange(Dx9Context* context, uint32_t regWord, const float* values);
uint32_t IDxLightSetSlot(Dx9Context* context, const DdiCmdSetLight* cmd);
