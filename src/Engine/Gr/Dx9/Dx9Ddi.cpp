/*
 * Routes each command record of the Direct3D 9 back end to its handler and owns the contexts those
 * handlers work on. Dx9DdiProc hands the stream to the shared entry code together with s_backEnd,
 * whose operations create, destroy and dispatch for this back end. Dx9DdiDispatch then looks the
 * command type up in a constant table. The small wrappers here cast the record to its real type
 * and decide what a missing or lost device answers, so a handler reached through such a test can
 * rely on a device.
 */
#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include <array>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Const.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"

namespace {

// The cast checks nothing: the table entry that led to the handler is what ties the record's type
// to T.
template <class T>
const T* As(const DdiCommand* cmd) {
    return reinterpret_cast<const T*>(cmd);
}

// The table sends the batch texture, dynaset and geoset records here, so meeting one as a command
// of its own is a fatal stream error.
uint32_t DrawOutsideBatch(Dx9Context*, const DdiCommand*) {
    FATAL("Encountered draw command outside of draw batch");
}

// Before the first apply-state made a device, or after its creation failed,
// the frame commands answer "lost": the next update tries again.
uint32_t NeedsDevice(Dx9Handler handler, Dx9Context* context, const DdiCommand* cmd) {
    return context->device ? handler(context, cmd) : DDI_DEVICE_LOST;
}

uint32_t Clear(Dx9Context* context, const DdiCommand* cmd) {
    return NeedsDevice(IDxDeviceClear, context, cmd);
}

uint32_t EndFrame(Dx9Context* context, const DdiCommand* cmd) {
    return NeedsDevice(IDxDeviceEndFrame, context, cmd);
}

uint32_t ReadPixels(Dx9Context* context, const DdiCommand* cmd) {
    return NeedsDevice(IDxDeviceReadPixels, context, cmd);
}

uint32_t DrawBatch(Dx9Context* context, const DdiCommand* cmd) {
    if (!context->device)
        return DDI_DEVICE_LOST;
    // Once a scene is open, a loss or driver failure drops the remaining batches quietly with
    // DDI_OK. Outside a scene the batch still goes to IDxDrawBatch.
    if ((context->devLost || context->resetPending) && context->inScene)
        return DDI_OK;
    return IDxDrawBatch(context, cmd);
}

// An id kind without a case is fatal, so a new kind of object needs its own case here.
uint32_t DestroyObject(Dx9Context* context, const DdiCommand* cmd) {
    auto* rec = As<DdiCmdDestroyObject>(cmd);
    switch (rec->kind) {
        case DDI_ID_GEOSET:     IDxBufferDestroyGeoset(context, rec->id); break;
        case DDI_ID_PERF_GRAPH: IDxPerfHudDestroyGraph(context, rec->id); break;
        case DDI_ID_MATERIAL:   IDxShaderDestroy(context, rec->id); break;
        case DDI_ID_TEXTURE:    IDxTexDestroy(context, rec->id); break;
        default:                FATAL("No valid case for switch variable 'cmd.type'");
    }
    return DDI_OK;
}

uint32_t SetLight(Dx9Context* context, const DdiCommand* cmd) {
    return IDxLightSetSlot(context, As<DdiCmdSetLight>(cmd));
}

uint32_t PerfGraph(Dx9Context* context, const DdiCommand* cmd) {
    return IDxPerfHudSample(context, As<DdiCmdPerfGraph>(cmd));
}

uint32_t ValidateMaterial(Dx9Context* context, const DdiCommand* cmd) {
    // The device test comes first, so a context whose first device creation failed answers
    // DDI_NO_DEVICE although devLost is set as well.
    if (!context->device)
        return DDI_NO_DEVICE;
    if (context->devLost)
        return DDI_DEVICE_LOST;
    return IDxShaderValidate(context, As<DdiCmdValidateMaterial>(cmd)->materialId);
}

uint32_t UseTextures(Dx9Context* context, const DdiCommand* cmd) {
    // The touch is skipped without a usable device, yet the answer stays DDI_OK so that the
    // caller's stream goes on.
    if (context->device && !context->devLost)
        IDxTexTouch(context, As<DdiCmdUseTextures>(cmd));
    return DDI_OK;
}

uint32_t TextureUpdate(Dx9Context* context, const DdiCommand* cmd) {
    // devLost starts at 0, so IDxTexUpdateRegion can also be reached before the first device
    // exists.
    auto* rec = As<DdiCmdTextureUpdate>(cmd);
    // A lost device drops the texture's device copy; it is made again with the device.
    if (context->devLost)
        IDxTexDestroy(context, rec->textureId);
    else
        IDxTexUpdateRegion(context, rec);
    return DDI_OK;
}

// The context goes unused here and in DisplayMode, because these two questions may be asked before
// any context exists.
uint32_t AdapterInfo(Dx9Context*, const DdiCommand* cmd) {
    return IDxEnumGetAdapterInfo(As<DdiCmdAdapterInfo>(cmd));
}

uint32_t DisplayMode(Dx9Context*, const DdiCommand* cmd) {
    return IDxEnumGetDisplayMode(As<DdiCmdDisplayMode>(cmd));
}

// Commands 12 and 5 are the entry's (they make and free the context); every
// other type without a handler answers DDI_NOT_SUPPORTED.
using HandlerTable = std::array<Dx9Handler, DDI_CMD_LAST + 1>;
constexpr HandlerTable MakeHandlers() {
    // The braces set every entry to null, and Dx9DdiDispatch depends on that for types without a
    // handler.
    HandlerTable t{};
    // Device and presentation.
    t[DDI_CMD_RESET_DEVICE]      = IDxDeviceResetDevice;
    t[DDI_CMD_END_FRAME]         = EndFrame;
    t[DDI_CMD_APPLY_STATE]       = IDxDeviceApplyState;
    // Frame commands and render targets.
    t[DDI_CMD_CLEAR]             = Clear;
    t[DDI_CMD_CLIP_PLANES]       = IDxDeviceSetClipPlanes;
    t[DDI_CMD_DESTROY_WINDOW]    = IDxDeviceDestroyWindow;
    t[DDI_CMD_COPY_TO_TEXTURE]   = IDxDeviceCopyToTexture;
    t[DDI_CMD_SET_CURSOR]        = IDxDeviceSetCursor;
    t[DDI_CMD_DISABLE_CAPS]      = IDxDeviceDisableCaps;
    t[DDI_CMD_GET_ADAPTER_NAME]  = IDxDeviceGetAdapterName;
    t[DDI_CMD_GET_WINDOW]        = IDxDeviceGetWindow;
    t[DDI_CMD_FOG]               = IDxDeviceSetFog;
    t[DDI_CMD_HAZE]              = IDxDeviceSetHaze;
    t[DDI_CMD_IME]               = IDxDeviceImeControl;
    t[DDI_CMD_PERF_HUD]          = IDxDevicePerfHud;
    t[DDI_CMD_READ_PIXELS]       = ReadPixels;
    t[DDI_CMD_RENDER_TARGET]     = IDxDeviceSetRenderTarget;
    t[DDI_CMD_VIEWPORT]          = IDxDeviceSetViewport;
    // Draw batches.
    t[DDI_CMD_DRAW_BATCH]        = DrawBatch;
    t[DDI_CMD_BATCH_TEXTURES]    = DrawOutsideBatch;
    t[DDI_CMD_BATCH_DYNASET]     = DrawOutsideBatch;
    t[DDI_CMD_BATCH_GEOSET]      = DrawOutsideBatch;
    // Adapters.
    t[DDI_CMD_ADAPTER_INFO]      = AdapterInfo;
    t[DDI_CMD_DISPLAY_MODE]      = DisplayMode;
    // Objects, lights, overlay, shaders, textures.
    t[DDI_CMD_DESTROY_OBJECT]    = DestroyObject;
    t[DDI_CMD_SET_LIGHT]         = SetLight;
    t[DDI_CMD_PERF_GRAPH]        = PerfGraph;
    t[DDI_CMD_VALIDATE_MATERIAL] = ValidateMaterial;
    t[DDI_CMD_USE_TEXTURES]      = UseTextures;
    t[DDI_CMD_TEXTURE_UPDATE]    = TextureUpdate;
    return t;
}
constexpr HandlerTable kHandlers = MakeHandlers();

// On success the caller owns the context through *out and gives it back to Dx9DestroyContext. On
// failure *out is not written.
uint32_t Dx9CreateContext(uint32_t deviceIndex, const DdiCmdCreateContext* cmd, void** out) {
    auto* context        = new Dx9Context;
    context->deviceIndex = deviceIndex;
    // Points into the static s_backEnd, so the pointer outlives the context.
    context->callbacks   = &Dx9Callbacks();
    uint32_t result      = IDxDeviceCreate(context, cmd);
    if (result != DDI_OK) {
        // The device undid what it took; the slot stays empty.
        delete context;
        return result;
    }
    *out = context;
    return DDI_OK;
}

void Dx9DestroyContext(void* context) {
    auto* ctx = static_cast<Dx9Context*>(context);
    // The device must go before the delete: destroying the window raises an event that still
    // writes to the context.
    IDxDeviceDestroy(ctx, nullptr);
    delete ctx;
}

uint32_t Dx9DispatchOps(void* context, uint32_t, const DdiCommand* cmd) {
    return Dx9DdiDispatch(static_cast<Dx9Context*>(context), cmd);
}

const DdiBackEndOps kDx9Ops = {Dx9CreateContext, Dx9DestroyContext, Dx9DispatchOps};
DdiBackEnd          s_backEnd(&kDx9Ops);

}  // namespace

// A type past the end of the table and a null entry both answer DDI_NOT_SUPPORTED. The context is
// not checked here, so handlers that use it need a real one.
uint32_t Dx9DdiDispatch(Dx9Context* context, const DdiCommand* cmd) {
    Dx9Handler handler = cmd->type < kHandlers.size() ? kHandlers[cmd->type] : nullptr;
    return handler ? handler(context, cmd) : DDI_NOT_SUPPORTED;
}

uint32_t Dx9DdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    return DdiEntryRun(&s_backEnd, deviceIndex, bytes, stream);
}

const DdiCallbacks& Dx9Callbacks() {
    return s_backEnd.callbacks;
}

// An index past the list gives null, as does a slot that holds no context.
Dx9Context* Dx9DdiGetContext(uint32_t deviceIndex) {
    return deviceIndex < s_backEnd.contexts.Count()
               ? static_cast<Dx9Context*>(s_backEnd.contexts[deviceIndex])
               : nullptr;
}
