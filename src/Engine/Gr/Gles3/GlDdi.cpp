/*
 * Routes each command record to its handler through a table that is built at compile time and
 * indexed by command type, and plugs this back end into the shared entry code. GlDdiProc hands the
 * stream to DdiEntryRun together with s_backEnd, whose operations make a context, free it, or come
 * back through GlDispatchOps to GlDdiDispatch. The same s_backEnd holds the contexts by device
 * index and the core's callbacks, which the other modules read through GlDdiGetContext and
 * GlCallbacks. The small handlers here only cast the record and pass its fields on to the module
 * concerned.
 */
#include "Engine/Gr/Gles3/GlDdi.h"

#include <array>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDev.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"

namespace {

// Handler for the types that are valid only as items within a draw batch; meeting one as a command
// of its own is fatal.
uint32_t DrawOutsideBatch(GlContext*, const DdiCommand*) {
    FATAL("Encountered draw command outside of draw batch");
}

// Accepts the performance display commands without acting on them, so they answer DDI_OK and skip
// the "not implemented" log line.
uint32_t Nothing(GlContext*, const DdiCommand*) {
    return DDI_OK;
}

// The kind picks the module that owns the id. Performance graphs have nothing to free here, and an
// unknown kind is fatal.
uint32_t DestroyObject(GlContext* context, const DdiCommand* cmd) {
    auto* rec = reinterpret_cast<const DdiCmdDestroyObject*>(cmd);
    switch (rec->kind) {
        case DDI_ID_GEOSET:     IGlBufferDestroyGeoset(context, rec->id); break;
        case DDI_ID_PERF_GRAPH: break;
        case DDI_ID_MATERIAL:   IGlShaderDestroy(context, rec->id); break;
        case DDI_ID_TEXTURE:    IGlTextureDestroy(context, rec->id); break;
        default:                FATAL("No valid case for switch variable 'cmd.type'");
    }
    return DDI_OK;
}

// Needs the EGL context but not a surface, so a material can get past this check while the window
// has nothing to draw into.
uint32_t ValidateMaterial(GlContext* context, const DdiCommand* cmd) {
    if (context->devContext == EGL_NO_CONTEXT)
        return DDI_NO_DEVICE;
    return IGlShaderValidate(context, reinterpret_cast<const DdiCmdValidateMaterial*>(cmd)->materialId);
}

// Without an EGL context the request is dropped and still answers DDI_OK, unlike ValidateMaterial.
uint32_t UseTextures(GlContext* context, const DdiCommand* cmd) {
    if (context->devContext != EGL_NO_CONTEXT)
        IGlTextureTouch(context, reinterpret_cast<const DdiCmdUseTextures*>(cmd));
    return DDI_OK;
}

uint32_t TextureUpdate(GlContext* context, const DdiCommand* cmd) {
    IGlTextureUpdate(context, reinterpret_cast<const DdiCmdTextureUpdate*>(cmd));
    return DDI_OK;
}

// Commands 12 and 5 are the entry's (they make and free the context); every
// other type without a handler here is not implemented by this back end.
using HandlerTable = std::array<GlHandler, DDI_CMD_LAST + 1>;
constexpr HandlerTable MakeHandlers() {
    // Value initialisation leaves every unlisted type null, which is what GlDdiDispatch tests for.
    HandlerTable t{};
    t[DDI_CMD_CLEAR]             = IGlDeviceClear;
    t[DDI_CMD_CLIP_PLANES]       = IGlDeviceSetClipPlanes;
    t[DDI_CMD_DESTROY_WINDOW]    = IGlDeviceDestroyWindow;
    t[DDI_CMD_COPY_TO_TEXTURE]   = IGlDeviceCopyToTexture;
    t[DDI_CMD_SET_CURSOR]        = IGlDeviceSetCursor;
    t[DDI_CMD_GET_WINDOW]        = IGlDeviceGetWindow;
    t[DDI_CMD_FOG]               = IGlDeviceSetFog;
    t[DDI_CMD_HAZE]              = IGlDeviceSetHaze;
    t[DDI_CMD_IME]               = IGlDeviceIme;
    t[DDI_CMD_RESET_DEVICE]      = IGlDeviceReset;
    t[DDI_CMD_PERF_HUD]          = Nothing;
    t[DDI_CMD_END_FRAME]         = IGlDeviceEndFrame;
    t[DDI_CMD_READ_PIXELS]       = IGlDeviceReadPixels;
    t[DDI_CMD_APPLY_STATE]       = IGlDeviceUpdate;
    t[DDI_CMD_RENDER_TARGET]     = IGlDeviceSetRenderTarget;
    t[DDI_CMD_VIEWPORT]          = IGlDeviceSetViewport;
    t[DDI_CMD_DRAW_BATCH]        = IGlDrawBatch;
    t[DDI_CMD_BATCH_TEXTURES]    = DrawOutsideBatch;
    t[DDI_CMD_BATCH_DYNASET]     = DrawOutsideBatch;
    t[DDI_CMD_BATCH_GEOSET]      = DrawOutsideBatch;
    t[DDI_CMD_ADAPTER_INFO]      = IGlDeviceGetAdapterInfo;
    t[DDI_CMD_DISPLAY_MODE]      = IGlDeviceGetDisplayMode;
    t[DDI_CMD_DESTROY_OBJECT]    = DestroyObject;
    t[DDI_CMD_SET_LIGHT]         = IGlDeviceSetLight;
    t[DDI_CMD_PERF_GRAPH]        = Nothing;
    t[DDI_CMD_VALIDATE_MATERIAL] = ValidateMaterial;
    t[DDI_CMD_USE_TEXTURES]      = UseTextures;
    t[DDI_CMD_TEXTURE_UPDATE]    = TextureUpdate;
    return t;
}
constexpr HandlerTable kHandlers = MakeHandlers();

// The caller owns the context once it is written to out; that happens only after IGlDeviceCreate
// succeeds.
uint32_t GlCreateContext(uint32_t deviceIndex, const DdiCmdCreateContext* cmd, void** out) {
    auto* context        = new GlContext;
    context->deviceIndex = deviceIndex;
    uint32_t result      = IGlDeviceCreate(context, cmd);
    if (result != DDI_OK) {
        // The device undid what it made; the slot stays empty.
        delete context;
        return result;
    }
    *out = context;
    return DDI_OK;
}

void GlDestroyContext(void* context) {
    auto* ctx = static_cast<GlContext*>(context);
    // The context must outlive this call: closing the window runs a callback that still writes to
    // it.
    IGlDeviceDestroy(ctx);
    delete ctx;
}

uint32_t GlDispatchOps(void* context, uint32_t, const DdiCommand* cmd) {
    return GlDdiDispatch(static_cast<GlContext*>(context), cmd);
}

const DdiBackEndOps kGlOps = {GlCreateContext, GlDestroyContext, GlDispatchOps};
DdiBackEnd          s_backEnd(&kGlOps);

}  // namespace

uint32_t GlDdiDispatch(GlContext* context, const DdiCommand* cmd) {
    // A type past the table's end is treated like an unlisted one, so the lookup stays within
    // bounds.
    GlHandler handler = cmd->type < kHandlers.size() ? kHandlers[cmd->type] : nullptr;
    if (!handler) {
        LogMsg(LOG_DEBUG, "GlES DDI command not implemented: %d\n", int(cmd->type));
        return DDI_NOT_SUPPORTED;
    }
    return handler(context, cmd);
}

uint32_t GlDdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    return DdiEntryRun(&s_backEnd, deviceIndex, bytes, stream);
}

// Returns a reference into s_backEnd, not a copy, so callbacks stored there later are seen by each
// new call.
const DdiCallbacks& GlCallbacks() {
    return s_backEnd.callbacks;
}

// Null both for an index past the table and for a slot that holds no context.
GlContext* GlDdiGetContext(uint32_t deviceIndex) {
    return deviceIndex < s_backEnd.contexts.Count()
               ? static_cast<GlContext*>(s_backEnd.contexts[deviceIndex])
               : nullptr;
}
