#include "Engine/Gr/Dx9/Dx9Draw.h"

#include "Engine/Gr/Dx9/Dx9Dev.h"

// The first cut: a batch opens the scene as a draw would, and draws nothing.
uint32_t IDxDrawBatch(Dx9Context* context, const DdiCommand*) {
    uint32_t result = IDxDeviceBeginScene(context);
    return result != DDI_OK ? result : DDI_NOT_SUPPORTED;
}

void IDxDrawResetCache(Dx9Context* context) {
    context->drawSelected = DxDrawSelected{};
}

void IDxDrawForgetShader(Dx9Context* context) {
    context->drawSelected.shaderId = DDI_INVALID_ID;
}
