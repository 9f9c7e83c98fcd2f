#include "Engine/Gr/Dx9/Dx9Frame.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"

// The first cut of the frame commands: the clear, and every other command
// answering DDI_NOT_SUPPORTED until the frame module fills them in.

namespace {

constexpr uint32_t D3DCLEAR_TARGET  = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

uint32_t NotYet(Dx9Context*, const DdiCommand*) {
    return DDI_NOT_SUPPORTED;
}

}  // namespace

uint32_t IDxDeviceClear(Dx9Context* context, const DdiCommand* cmd) {
    ASSERTMSG(context->device, "context->device");
    uint32_t result = IDxDeviceBeginScene(context);
    if (result != DDI_OK)
        return result;
    auto*    rec  = reinterpret_cast<const DdiCmdClear*>(cmd);
    uint32_t mask = 0;
    if ((rec->flags & DDI_CLEAR_COLOR) || (context->devRenderTarget == DDI_INVALID_ID &&
                                           (context->adapter.compatFlags & COMPAT_CLEAR_ALWAYS_COLOR)))
        mask |= D3DCLEAR_TARGET;
    if (rec->flags & DDI_CLEAR_DEPTH) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        mask |= D3DCLEAR_ZBUFFER;
    }
    if ((rec->flags & DDI_CLEAR_STENCIL) && context->hasStencil) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        mask |= D3DCLEAR_STENCIL;
    }
    DX9_CHECK(context->device->Clear(0, nullptr, mask, rec->color, 1.0f, 0));
    return DDI_OK;
}

uint32_t IDxDeviceSetClipPlanes(Dx9Context* c, const DdiCommand* d)   { return NotYet(c, d); }
uint32_t IDxDeviceDestroyWindow(Dx9Context* c, const DdiCommand* d)   { return NotYet(c, d); }
uint32_t IDxDeviceCopyToTexture(Dx9Context* c, const DdiCommand* d)   { return NotYet(c, d); }
uint32_t IDxDeviceSetCursor(Dx9Context* c, const DdiCommand* d)       { return NotYet(c, d); }
uint32_t IDxDeviceDisableCaps(Dx9Context* c, const DdiCommand* d)     { return NotYet(c, d); }
uint32_t IDxDeviceGetAdapterName(Dx9Context* c, const DdiCommand* d)  { return NotYet(c, d); }
uint32_t IDxDeviceGetWindow(Dx9Context* c, const DdiCommand* d)       { return NotYet(c, d); }
uint32_t IDxDeviceSetFog(Dx9Context* c, const DdiCommand* d)          { return NotYet(c, d); }
uint32_t IDxDeviceSetHaze(Dx9Context* c, const DdiCommand* d)         { return NotYet(c, d); }
uint32_t IDxDeviceImeControl(Dx9Context* c, const DdiCommand* d)      { return NotYet(c, d); }
uint32_t IDxDevicePerfHud(Dx9Context* c, const DdiCommand* d)         { return NotYet(c, d); }
uint32_t IDxDeviceReadPixels(Dx9Context* c, const DdiCommand* d)      { return NotYet(c, d); }
uint32_t IDxDeviceSetRenderTarget(Dx9Context* c, const DdiCommand* d) { return NotYet(c, d); }
uint32_t IDxDeviceSetViewport(Dx9Context* c, const DdiCommand* d)     { return NotYet(c, d); }

uint32_t IDxDeviceApplyClipPlanes(Dx9Context* context, const float*) {
    context->clipPlanes = context->clipPlaneArray.Count();
    return DDI_OK;
}
void     IDxDeviceApplyCursor(Dx9Context*) {}
void     IDxDeviceApplyGamma(Dx9Context*) {}
uint32_t IDxDeviceApplyViewport(Dx9Context*) { return DDI_OK; }
