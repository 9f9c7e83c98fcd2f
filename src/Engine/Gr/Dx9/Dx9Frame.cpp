/*
 * Carries out the device commands around drawing: clearing, clip planes, viewport, render targets,
 * copies and read-backs, cursor, fog, haze, gamma and some small window and adapter requests.
 * Handlers cast the command to its record and work on the shared Dx9Context. Several pairs split
 * storing from applying: the Set function records the state in the context, and the Apply function
 * sends it to the device or window, so the state can be sent again from the context later.
 * devRenderTarget, with DDI_INVALID_ID for the back buffer, steers the viewport, clear, copy and
 * read-back. Device loss is handled per command, by an early return or by storing without
 * applying.
 */
#include "Engine/Gr/Dx9/Dx9Frame.h"

#include <cmath>
#include <cstring>

#include "Base/Os/OsIme.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/Win32Window.h"

namespace {

// Nothing is checked here: the command must already be known to be a T.
template <class T>
const T* As(const DdiCommand* cmd) {
    return reinterpret_cast<const T*>(cmd);
}

const DdiCallbacks& Core(const Dx9Context* c) {
    return *c->callbacks;
}

// Decides between the 32-bit and the 16-bit cursor image.
bool EightBitsPerChannel(uint32_t format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// The read-back's format of a display format.
uint32_t ReadFormat(uint32_t format) {
    // The unused X channel is read as alpha, so X and A variants share one format. A display
    // format not listed here is fatal.
    switch (format) {
    case D3DFMT_R8G8B8: return GR_FORMAT_RGB_888;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return GR_FORMAT_ARGB_8888;
    case D3DFMT_R5G6B5: return GR_FORMAT_RGB_565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return GR_FORMAT_ARGB_1555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return GR_FORMAT_ARGB_4444;
    default: FATAL("No valid case for switch variable 'mode.Format'");
    }
}

// The overlay is part of what a read-back sees, as at the end of a frame.
void FinishFrame(Dx9Context* c) {
    // The scene is closed first, then the overlay is drawn on top, unless the device is lost. The
    // overlay sets its own shaders and vertex format, so the cached ones no longer match the
    // device: the shader is forgotten and fvf zeroed, which makes the next draw set them again.
    IDxDeviceEndScene(c);
    if (c->perfHud && !c->devLost) {
        IDxShaderSetOverlayStates(c);
        IDxPerfHudDraw(c->perfHud, c->device);
        IDxDrawForgetShader(c);
        c->fvf = 0;
    }
}

// The shared depth surface of texture targets, grown to cover the target.
// DDI_OUT_OF_VIDEO_MEMORY leaves the target without one.
uint32_t TargetDepth(Dx9Context* c, uint32_t width, uint32_t height, Dx9Surface** depth) {
    *depth = nullptr;
    // Reused as soon as it covers the target in both directions, since a depth surface may be
    // larger than the render target it serves.
    if (c->targetDepth && c->targetDepthSize[0] >= width && c->targetDepthSize[1] >= height) {
        *depth = c->targetDepth;
        return DDI_OK;
    }
    // Grows each side separately and never shrinks: after a 512x256 target, one of 256x512 leads
    // to a 512x512 surface that serves both.
    uint32_t w = c->targetDepthSize[0] > width ? c->targetDepthSize[0] : width;
    uint32_t h = c->targetDepthSize[1] > height ? c->targetDepthSize[1] : height;
    if (c->targetDepth) {
        c->targetDepth->Release();
        c->targetDepth = nullptr;
    }
    // Pushes managed resources out of video memory to make room before the new surface is created.
    c->device->EvictManagedResources();
    Dx9Result result = c->device->CreateDepthStencilSurface(w, h, c->depthFormat, 0, 0, 1,
                                                            &c->targetDepth);
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
        // With the size zeroed too, a later call asks only for what its own target needs, not for
        // the larger size that just failed.
        c->targetDepth        = nullptr;
        c->targetDepthSize[0] = c->targetDepthSize[1] = 0;
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    DX9_CHECK(result);
    c->targetDepthSize[0] = w;
    c->targetDepthSize[1] = h;
    *depth                = c->targetDepth;
    return DDI_OK;
}

// The row vector p times M.
void PlaneTimes(const float p[4], const float m[16], float out[4]) {
    // For example p = (0, 0, 1, 0) picks out m[8] to m[11].
    for (int j = 0; j < 4; ++j)
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
}

}  // namespace

// ---- Clear, clip planes, viewport ----------------------------------------------------------

uint32_t IDxDeviceClear(Dx9Context* context, const DdiCommand* cmd) {
    ASSERTMSG(context->device, "context->device");
    // Clearing takes place inside a scene; when none can be begun, the command ends with that
    // result and nothing is cleared.
    uint32_t result = IDxDeviceBeginScene(context);
    if (result != DDI_OK)
        return result;
    auto*    rec  = As<DdiCmdClear>(cmd);
    uint32_t mask = 0;
    // The compatibility flag adds a colour clear only for the back buffer; a texture target is
    // cleared in colour only on request.
    if ((rec->flags & DDI_CLEAR_COLOR) ||
        (context->devRenderTarget == DDI_INVALID_ID &&
         (context->adapter.compatFlags & COMPAT_CLEAR_ALWAYS_COLOR)))
        mask |= D3DCLEAR_TARGET;
    if (rec->flags & DDI_CLEAR_DEPTH) {
        // depthDisabled is set by IDxDeviceSetRenderTarget when the target was chosen without
        // depth, so asking for a depth clear then is a caller error.
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        mask |= D3DCLEAR_ZBUFFER;
    }
    // Without a stencil the stencil flag means nothing.
    if ((rec->flags & DDI_CLEAR_STENCIL) && context->hasStencil) {
        ASSERTMSG(!context->depthDisabled, "!context->depthDisabled");
        mask |= D3DCLEAR_STENCIL;
    }
    // With no rectangles given, Direct3D clears the current viewport and not the whole target.
    // Depth goes to 1.0, the far end, and stencil to 0.
    DX9_CHECK(context->device->Clear(0, nullptr, mask, rec->color, 1.0f, 0));
    return DDI_OK;
}

uint32_t IDxDeviceSetClipPlanes(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    auto*          rec    = As<DdiCmdClipPlanes>(cmd);
    // The planes follow the record directly, four floats (16 bytes) each, and are copied out
    // bytewise, so their alignment does not matter.
    const uint8_t* planes = reinterpret_cast<const uint8_t*>(rec) + sizeof(DdiCmdClipPlanes);
    c->clipPlaneArray.SetCount(0);
    for (uint32_t i = 0; i < rec->count; ++i) {
        DxPlane plane;
        std::memcpy(plane.v, planes + 16 * size_t(i), 16);
        c->clipPlaneArray.Add(plane);
    }
    // The list is replaced even while the device is lost; only sending it to the device is held
    // back.
    if (rec->apply && !c->devLost)
        return IDxDeviceApplyClipPlanes(c, nullptr);
    return DDI_OK;
}

// Sends the stored planes, moved by matrix when one is given. The stored list itself is not
// changed, so each call starts again from the original planes and transforms do not pile up.
uint32_t IDxDeviceApplyClipPlanes(Dx9Context* c, const float* matrix) {
    uint32_t count = c->clipPlaneArray.Count();
    // Kept up to date even on adapters without user clip planes, where nothing below is reached.
    c->clipPlanes  = count;
    if (c->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES)
        return DDI_OK;
    // Untransformed planes belong to no frustum, so the remembered id is dropped.
    if (!matrix)
        c->clipFrustum = DDI_INVALID_ID;
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        float moved[4];
        const float* plane = c->clipPlaneArray[i].v;
        if (matrix) {
            PlaneTimes(plane, matrix, moved);
            plane = moved;
        }
        // A failure does not stop the loop: the remaining planes and the enable mask are still
        // set, and the failure shows only in the result.
        failed |= Dx9Failed(c->device->SetClipPlane(i, plane));
    }
    // One bit per plane: 3 planes give binary 111, and an empty list gives 0, which turns user
    // clipping off.
    failed |= Dx9Failed(c->device->SetRenderState(D3DRS_CLIPPLANEENABLE, (1u << count) - 1));
    return failed ? DDI_UNAVAILABLE : DDI_OK;
}

// Remembers which frustum the device's planes were moved for, so a caller can compare ids through
// IDxDeviceGetClipFrustum. A real id needs a matrix, because applying without one would reset the
// id just stored. The result of applying is not passed on.
void IDxDeviceSetClipFrustum(Dx9Context* c, const float* matrix, uint32_t frustumId) {
    ASSERTMSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    c->clipFrustum = frustumId;
    IDxDeviceApplyClipPlanes(c, matrix);
}

uint32_t IDxDeviceGetClipFrustum(const Dx9Context* c) {
    return c->clipFrustum;
}

uint32_t IDxDeviceGetRenderTarget(const Dx9Context* c) {
    return c->devRenderTarget;
}

// The viewport is stored as fractions of the target, not pixels, so it can be applied again to a
// target of another size.
uint32_t IDxDeviceSetViewport(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    auto* rec      = As<DdiCmdViewport>(cmd);
    c->viewport[0] = rec->x0;
    c->viewport[1] = rec->y0;
    c->viewport[2] = rec->x1;
    c->viewport[3] = rec->y1;
    if (rec->apply && !c->devLost)
        return IDxDeviceApplyViewport(c);
    return DDI_OK;
}

uint32_t IDxDeviceApplyViewport(Dx9Context* c) {
    uint32_t width = 0, height = 0;
    // Falls back to the back buffer's size when no texture is the target or when the texture's
    // size cannot be had.
    if (c->devRenderTarget == DDI_INVALID_ID ||
        !IDxTexGetSize(c, c->devRenderTarget, &width, &height)) {
        width  = c->backBufferDesc.width;
        height = c->backBufferDesc.height;
    }
    if (int32_t(width) < 0 || int32_t(height) < 0) {
        LogMsg(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u",
               c->devRenderTarget, width, height, c->backBufferDesc.width, c->backBufferDesc.height);
        ASSERTMSG(int32_t(width) >= 0, "(int)width >= 0");
        ASSERTMSG(int32_t(height) >= 0, "(int)height >= 0");
    }
    float    w = float(width), h = float(height);
    uint32_t x = MathRoundUnsigned(c->viewport[0] * w);
    // Stored y runs from the bottom up and Direct3D's from the top down, so the upper edge comes
    // from viewport[3]. With y0 = 0, y1 = 0.5 and a height of 600, y is 300 and the height 600 -
    // 300 = 300.
    uint32_t y = MathRoundUnsigned((1.0f - c->viewport[3]) * h);
    // Sizes are differences of rounded edges, not rounded sizes. Two viewports that share an edge
    // therefore meet at the same pixel, without a gap or overlap.
    Dx9Viewport v{x, y, MathRoundUnsigned(c->viewport[2] * w) - x,
                  MathRoundUnsigned((1.0f - c->viewport[1]) * h) - y, 0.0f, 1.0f};
    return Dx9Failed(c->device->SetViewport(&v)) ? DDI_UNAVAILABLE : DDI_OK;
}

// ---- Render targets, copy and read-back ----------------------------------------------------

uint32_t IDxDeviceSetRenderTarget(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    if (c->devLost)
        return DDI_DEVICE_LOST;
    auto*       rec         = As<DdiCmdRenderTarget>(cmd);
    Dx9Surface* backBuffer  = IDxDeviceBackBuffer(c);
    Dx9Surface* backDepth   = IDxDeviceBackBufferDepth(c);
    Dx9Surface* depthTarget = nullptr;
    uint32_t    format = 0, size[2] = {};
    if (rec->depthId != DDI_INVALID_ID) {
        IDxTexGetRenderSurface(c, rec->depthId, false, &format, size, &depthTarget);
        ASSERTMSG(depthTarget, "depthTarget");
    }
    uint32_t result = DDI_OK;
    if (rec->colorId == DDI_INVALID_ID) {
        c->devRenderTarget = DDI_INVALID_ID;
        c->depthDisabled   = 0;
        DX9_CHECK(c->device->SetRenderTarget(0, backBuffer));
        DX9_CHECK(c->device->SetDepthStencilSurface(depthTarget ? depthTarget : backDepth));
        // The pixel rectangle depends on the target's size, and Direct3D resets the viewport when
        // a render target is set, so the stored fractions are applied again.
        IDxDeviceApplyViewport(c);
    } else {
        Dx9Surface* surface = nullptr;
        result = IDxTexGetRenderSurface(c, rec->colorId, false, &format, size, &surface);
        if (surface) {
            // A texture without a surface leaves the targets as they were.
            c->devRenderTarget = rec->colorId;
            // Follows the request, not the surface bound below: with COMPAT_TARGET_SHARED_DEPTH a
            // depth surface may be bound although depthDisabled is set.
            c->depthDisabled   = !rec->useDepth;
            Dx9Surface* depth  = nullptr;
            bool wantDepth = rec->useDepth || (c->adapter.compatFlags & COMPAT_TARGET_SHARED_DEPTH);
            if (!wantDepth) {
            } else if (depthTarget) {
                depth = depthTarget;
            } else {
                Dx9SurfaceDesc desc{};
                DX9_CHECK(backDepth->GetDesc(&desc));
                // The back buffer's depth serves only a target it covers and only without
                // multisampling, since colour and depth must agree in sample type. A 1024x768
                // depth surface suits a 512x512 target but not a 2048x512 one, which takes the
                // shared surface.
                if (desc.width >= size[0] && desc.height >= size[1] && !c->multisampleType)
                    depth = backDepth;
                else
                    result = TargetDepth(c, size[0], size[1], &depth);
            }
            Dx9Result set = c->device->SetRenderTarget(0, surface);
            // The device holds its own reference to a bound target, so ours can go whether or not
            // the call succeeded.
            surface->Release();
            // An internal driver error asks for a device reset and is answered with DDI_NOT_READY.
            // The depth reference must be released here because the common release at the end is
            // not reached.
            if (set == D3DERR_DRIVERINTERNALERROR) {
                IDxDeviceRequestReset(c);
                if (depthTarget)
                    depthTarget->Release();
                return DDI_NOT_READY;
            }
            // A null depth is valid and unbinds the previous one, which might be too small for the
            // new target. That happens when no depth is wanted or when TargetDepth ran out of
            // memory; the latter is still reported through result.
            DX9_CHECK(c->device->SetDepthStencilSurface(depth));
        }
    }
    if (depthTarget)
        depthTarget->Release();
    return result;
}

// Copies the back buffer into a texture of exactly the same size, so the back buffer must be the
// current target. Any size difference gives DDI_UNAVAILABLE, as the copy does not scale.
uint32_t IDxDeviceCopyToTexture(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    if (c->devLost)
        return DDI_DEVICE_LOST;
    ASSERTMSG(c->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    IDxDeviceEndScene(c);
    uint32_t    format = 0, size[2] = {};
    Dx9Surface* surface = nullptr;
    IDxTexGetRenderSurface(c, As<DdiCmdCopyToTexture>(cmd)->textureId, false, &format, size, &surface);
    Dx9Surface*    backBuffer = IDxDeviceBackBuffer(c);
    Dx9SurfaceDesc back{};
    DX9_CHECK(backBuffer->GetDesc(&back));
    if (!surface || size[0] != back.width || size[1] != back.height) {
        if (surface)
            surface->Release();
        return DDI_UNAVAILABLE;
    }
    Dx9Result result = c->device->StretchRect(backBuffer, nullptr, surface, nullptr, D3DTEXF_NONE);
    // Read before the surface is released, because the error message below names its format.
    Dx9SurfaceDesc to{};
    surface->GetDesc(&to);
    surface->Release();
    if (result == D3DERR_DEVICELOST)
        return DDI_DEVICE_LOST;
    if (Dx9Failed(result)) {
        LogMsg(LOG_ERROR, "Failed to copy %u to %u.\n", back.format, to.format);
        IDxCheckFailed(result, __FILE__, __LINE__);
    }
    return DDI_OK;
}

// Gathers a source surface, locks it and lets the record's copy function convert it to the
// caller's format and size. The back buffer goes through a system memory surface kept in the
// context; a texture target supplies its own surface.
uint32_t IDxDeviceReadPixels(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    if (c->devLost)
        return DDI_DEVICE_LOST;
    auto* rec = As<DdiCmdReadPixels>(cmd);
    FinishFrame(c);
    uint32_t    result = DDI_OK, srcFormat = 0, size[2] = {};
    Dx9Surface* source = nullptr;
    bool        owned  = false;  // a reference of our own to release
    if (c->devRenderTarget == DDI_INVALID_ID) {
        size[0] = c->backBufferDesc.width;
        size[1] = c->backBufferDesc.height;
        // With an empty back buffer there is nothing to read: the command succeeds without calling
        // the copy function.
        if (!size[0] || !size[1])
            return DDI_OK;
        uint32_t display = IDxDeviceGetFormat(c);
        srcFormat        = ReadFormat(display);
        // The surface is kept between reads and rebuilt only when size or format change, since
        // GetRenderTargetData needs a destination that matches the source in both.
        if (!c->resolveSurface || c->resolveSize[0] != size[0] || c->resolveSize[1] != size[1] ||
            c->resolveFormat != display) {
            if (c->resolveSurface)
                c->resolveSurface->Release();
            c->resolveSurface = nullptr;
            Dx9Result made = c->device->CreateOffscreenPlainSurface(size[0], size[1], display,
                                                                    D3DPOOL_SYSTEMMEM, &c->resolveSurface);
            if (made == D3DERR_INVALIDCALL)
                LogMsg(LOG_ERROR, "(%u, %u, %u)\n", size[0], size[1], display);
            DX9_CHECK(made);
            c->resolveSize[0] = size[0];
            c->resolveSize[1] = size[1];
            c->resolveFormat  = display;
        }
        Dx9Surface* from = IDxDeviceBackBuffer(c);
        Dx9Surface* temp = nullptr;
        // GetRenderTargetData cannot read a multisampled surface, so the samples are first
        // resolved into a plain render target of the same size.
        if (c->multisampleType) {
            Dx9Result made = c->device->CreateRenderTarget(size[0], size[1], display, 0, 0, 0, &temp);
            if (Dx9Failed(made)) {
                // Managed resources are evicted and the creation is tried once more before giving
                // up.
                c->device->EvictManagedResources();
                made = c->device->CreateRenderTarget(size[0], size[1], display, 0, 0, 0, &temp);
            }
            // Failing to resolve does not end the command: temp stays null, the back buffer itself
            // is tried below, and that call's result decides what is returned.
            if (Dx9Failed(made)) {
                temp = nullptr;
                LogMsg(LOG_ERROR,
                       "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                       size[0], size[1], display, uint32_t(made));
            } else {
                Dx9Result copied = c->device->StretchRect(from, nullptr, temp, nullptr, D3DTEXF_POINT);
                if (Dx9Failed(copied)) {
                    LogMsg(LOG_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x",
                           size[0], size[1], display, uint32_t(copied));
                    temp->Release();
                    temp = nullptr;
                }
            }
        }
        Dx9Result read = c->device->GetRenderTargetData(temp ? temp : from, c->resolveSurface);
        if (temp)
            temp->Release();
        if (read == D3DERR_DEVICELOST)
            result = DDI_DEVICE_LOST;
        else if (read == D3DERR_NOTAVAILABLE)
            result = DDI_UNAVAILABLE;
        else if (Dx9Failed(read))
            result = DDI_NOT_SUPPORTED;
        // A failed read leaves the resolve surface stale: the copy gets no
        // source (and zero-fills) rather than an older frame.
        if (result == DDI_OK)
            source = c->resolveSurface;
    } else {
        result = IDxTexGetRenderSurface(c, c->devRenderTarget, true, &srcFormat, size, &source);
        if (result != DDI_OK)
            return result;
        // The texture's surface comes with a reference that must be released at the end; the
        // resolve surface belongs to the context and must not be.
        owned = true;
        if (!size[0] || !size[1]) {
            source->Release();
            return DDI_OK;
        }
    }
    Dx9LockedRect locked{};
    bool          isLocked = source && !Dx9Failed(source->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    uint32_t      dstSize[2] = {rec->width, rec->height};
    // Called even when there is nothing to read from, with null bits and a pitch of 0. The
    // caller's buffer is thus handled on failure too, and result tells the two cases apart.
    rec->copy(rec->bits, rec->format, dstSize, isLocked ? locked.bits : nullptr, srcFormat, size,
              isLocked ? int32_t(locked.pitch) : 0);
    if (isLocked)
        source->UnlockRect();
    if (owned)
        source->Release();
    return result;
}

// ---- Cursor, fog, haze, gamma ----------------------------------------------------------------

uint32_t IDxDeviceSetCursor(Dx9Context* c, const DdiCommand* cmd) {
    if (!(c->adapter.devCaps & DEVCAPS_HAL))
        return DDI_UNAVAILABLE;
    auto* rec           = As<DdiCmdSetCursor>(cmd);
    c->cursorHotspot[0] = rec->hotspotX;
    c->cursorHotspot[1] = rec->hotspotY;
    c->cursorTexture    = rec->textureId;
    IDxDeviceApplyCursor(c);
    return DDI_OK;
}

void IDxDeviceApplyCursor(Dx9Context* c) {
    if (!c->devWindow)
        return;
    // One 32x32 image, held in static buffers that calls for different contexts share. The colour
    // buffer is sized for 32 bits per pixel, so the 16-bit form fits as well.
    static uint8_t  s_alpha[32 * 32];
    static uint32_t s_color[32 * 32];
    bool            wide   = EightBitsPerChannel(IDxDeviceGetFormat(c));
    uint32_t        format = wide ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_565;
    uint32_t        id     = c->cursorTexture;
    // The pitch is 32 pixels times 4 or 2 bytes, hence 128 or 64. No texture, or one whose image
    // cannot be had, clears the cursor instead of leaving the old one.
    if (id == DDI_INVALID_ID ||
        !GrBackEndCursorImage(Core(c), id, format, wide ? 128 : 64, s_color, s_alpha)) {
        c->devWindow->ClearCursor();
        return;
    }
    c->devWindow->SetCursorImage(format, s_color, s_alpha, int32_t(c->cursorHotspot[0]),
                                 int32_t(c->cursorHotspot[1]));
}

uint32_t IDxDeviceSetFog(Dx9Context* c, const DdiCommand* cmd) {
    auto* rec     = As<DdiCmdFog>(cmd);
    c->fogEnabled = GrBackEndFogTerms(rec, c->fogParams, c->fogColor);
    // The packed colour changes only when fog is on; switching fog off leaves the last one in
    // place.
    if (c->fogEnabled)
        c->fogColorArgb = rec->color;
    return DDI_OK;
}

uint32_t IDxDeviceSetHaze(Dx9Context* c, const DdiCommand* cmd) {
    // The command still succeeds on such adapters, but hazeEnabled and the parameters are left
    // alone.
    if (c->adapter.compatFlags & COMPAT_NO_HAZE)
        return DDI_OK;
    c->hazeEnabled = GrBackEndHazeTerms(As<DdiCmdHaze>(cmd), c->hazeParams);
    return DDI_OK;
}

// Does nothing when the device has no full-screen gamma or the mode has no gamma value.
void IDxDeviceApplyGamma(Dx9Context* c) {
    uint32_t value = 0;
    if (!(c->adapter.devCaps & DEVCAPS_FULLSCREEN_GAMMA) ||
        !Core(c).GrDeviceGetModeParam(c->deviceIndex, GR_METRIC_GAMMA, &value))
        return;
    // The value is 16.16 fixed point, so 65536 means 1.0. Zero also counts as 1.0, which keeps the
    // division below from dividing by zero.
    double       g = value ? double(value) / 65536.0 : 1.0;
    Dx9GammaRamp current{}, ramp{};
    c->device->GetGammaRamp(0, &current);
    for (uint32_t i = 0; i < 256; ++i) {
        // The ends stay at 0 and 65535 for any positive gamma and only the middle moves: with g =
        // 2.0, entry 64 becomes about 32831, against about 16448 in a linear ramp. Red, green and
        // blue get the same curve.
        auto entry = uint16_t(std::floor(65535.0 * std::pow(double(i) / 255.0, 1.0 / g)));
        for (auto& channel : ramp.channel)
            channel[i] = entry;
    }
    // An equal ramp may be taken as no change by the driver: the last
    // entry's low bit is flipped so that it is set again.
    if (std::memcmp(&ramp, &current, sizeof(ramp)) == 0)
        for (auto& channel : ramp.channel)
            channel[255] ^= 1;
    c->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

// ---- Small device commands -------------------------------------------------------------------

uint32_t IDxDeviceDestroyWindow(Dx9Context* c, const DdiCommand*) {
    if (c->devWindow) {
        c->devWindow->Destroy();
        // The context's pointer is not cleared here; it must have been cleared by the time Destroy
        // returns, or the context would keep a window that is gone.
        ASSERTMSG(!c->devWindow, "!context->devWindow");
    }
    return DDI_OK;
}

uint32_t IDxDeviceDisableCaps(Dx9Context* c, const DdiCommand* cmd) {
    uint32_t bits = As<DdiCmdDisableCaps>(cmd)->disabledDevCaps;
    // At least one switchable bit must be among those given.
    ASSERTMSG(bits & DDI_DEVCAPS_SWITCHABLE, "cmd.disabledDevCaps & allowDisable");
    // IDxEnumAddDevice sets the general vertex shader bit only along with VS 1.1, so the two must
    // also go together.
    if (bits & DEVCAPS_VS_1_1)
        bits |= DEVCAPS_VERTEX_SHADERS;
    c->adapter.devCaps &= ~bits;
    // The metric is reported again so that the core sees the reduced set. Stencil depends on the
    // current depth format, not the adapter, so it is added to the report without being stored in
    // devCaps.
    Core(c).GrDeviceReportMetric(c->deviceIndex, c->devMode, GR_METRIC_CAPS,
                                 c->adapter.devCaps | (c->hasStencil ? DEVCAPS_STENCIL : 0), 0);
    return DDI_OK;
}

uint32_t IDxDeviceGetAdapterName(Dx9Context* c, const DdiCommand* cmd) {
    auto* rec = As<DdiCmdGetAdapterName>(cmd);
    if (rec->flag)
        *rec->flag = (c->adapter.compatFlags & COMPAT_ADAPTER_NAME_FLAG_0) ? 0 : 1;
    if (rec->name && rec->capacity) {
        uint32_t n = 0;
        // Stops at the capacity less one, at 32 characters or at the end of the name, whichever
        // comes first, and leaves room for the terminator: a capacity of 8 takes at most 7
        // characters.
        for (; n + 1 < rec->capacity && n < 32 && c->adapter.vendorName[n]; ++n)
            rec->name[n] = c->adapter.vendorName[n];
        rec->name[n] = 0;
    }
    return DDI_OK;
}

uint32_t IDxDeviceGetWindow(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(IDxBindGetD3d(), "d3d");
    auto* rec = As<DdiCmdGetWindow>(cmd);
    *rec->window = c->devWindow ? reinterpret_cast<void*>(uintptr_t(c->devWindow->GetHandle())) : nullptr;
    return DDI_OK;
}

uint32_t IDxDeviceImeControl(Dx9Context* c, const DdiCommand* cmd) {
    if (!c->devWindow)
        return DDI_OK;
    auto* rec = As<DdiCmdIme>(cmd);
    ImeCommand(rec->operation, rec->a, rec->b);
    return DDI_OK;
}

uint32_t IDxDevicePerfHud(Dx9Context* c, const DdiCommand* cmd) {
    if (c->devLost)
        return DDI_DEVICE_LOST;
    bool on = As<DdiCmdPerfHud>(cmd)->on != 0;
    // Created the first time it is switched on; switching it off only disables it, so later
    // switches reuse the same object. Switching off one that was never created does nothing.
    if (on && !c->perfHud)
        c->perfHud = IDxPerfHudCreate(c);
    if (c->perfHud)
        IDxPerfHudSetEnabled(c->perfHud, on);
    return DDI_OK;
}
