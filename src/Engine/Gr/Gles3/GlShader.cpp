#include "Engine/Gr/Gles3/GlShader.h"

void IGlShaderDestroyAll(GlContext*) {}

void IGlShaderResetStates(GlContext*) {}

void IGlShaderDestroy(GlContext*, uint32_t) {}

uint32_t IGlShaderValidate(GlContext*, uint32_t) {
    return DDI_UNAVAILABLE;
}
