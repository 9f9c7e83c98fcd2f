// Material shaders and render states of the GL ES back end. What is here is
// the least the device needs: the points where shader objects are dropped and
// states reset. No material can be drawn yet, so validation answers
// DDI_UNAVAILABLE.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gles3/GlContext.h"

void     IGlShaderDestroyAll(GlContext* context);
void     IGlShaderResetStates(GlContext* context);
void     IGlShaderDestroy(GlContext* context, uint32_t materialId);
uint32_t IGlShaderValidate(GlContext* context, uint32_t materialId);
