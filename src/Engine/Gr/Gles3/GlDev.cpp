/*
 * Runs the device side of the back end: the window, the EGL context and surface, render targets,
 * viewport, clears, read-back, lights and fog. IGlDeviceCreate makes a window and an EGL context
 * but no surface; the first state update finds none and builds it through RunUpdate and
 * CreateSurface. A surface can also go away while the context lives on, so handlers that draw test
 * HasSurface first and answer DDI_NO_DEVICE. Several setters only store values in the context, and
 * RunUpdate applies them when the matching bits arrive. Window events come in through
 * WindowCallback, and s_updating keeps those caused by an update or a destroy from starting
 * another.
 */
#include "Engine/Gr/Gles3/GlDev.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Os/OsIme.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsWnd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Window/Win32Window.h"

namespace {

// State bits of command 17 that re-place the window and make a new surface,
// and the groups re-applied after it.
constexpr uint32_t kSurfaceBits   = 0x2B8D;
// These groups overlap kSurfaceBits in 0x2080, so those bits make a new surface and also re-apply
// clip planes, cursor and viewport. The remaining bits, 0x2 here and 0x40000 in kViewportBits,
// re-apply their group alone.
constexpr uint32_t kClipBits      = 0x2082;
constexpr uint32_t kCursorBits    = 0x2080;
constexpr uint32_t kViewportBits  = 0x42080;
// Shares no bit with kSurfaceBits (0x24000 & 0x2B8D is 0), so a change of these alone rebuilds the
// shaders and keeps the surface.
constexpr uint32_t kShaderBits    = 0x24000;
// All three bits lie within kSurfaceBits, so a display change makes a new surface unless the
// window is minimised.
constexpr uint32_t kDisplayChange = 0x2005;

// GL_EXT_texture_filter_anisotropic's limit query.
constexpr GLenum kMaxAnisotropy = 0x84FF;
// GL_EXT_read_format_bgra's pixel order, the one the window's surface keeps.
constexpr GLenum kBgra = 0x80E1;

// 1 while a state update or a destroy runs: window moves and sizes are then
// the update's own, and a display change waits for the next update.
uint32_t s_updating;

// The cursor image, filled from the cursor texture.
uint8_t  s_cursorAlpha[32 * 32];
// One image for all contexts, so ApplyCursor fills it again each time before handing it to a
// window.
uint32_t s_cursorColor[32 * 32];

const DdiCallbacks& Core() {
    return GlCallbacks();
}

// An unchecked cast: it is right only because the handler table is indexed by the record's type.
template <class T>
const T* As(const DdiCommand* cmd) {
    return reinterpret_cast<const T*>(cmd);
}

// The value is read only when the core reports that it has one, so the uninitialised variable is
// not used otherwise.
uint32_t MetricOr(const GlContext* c, uint32_t metric, uint32_t fallback) {
    uint32_t value;
    return Core().GrDeviceGetModeParam(c->deviceIndex, metric, &value) ? value : fallback;
}

// Reports under the mode the device is in now, so devMode must be up to date before the call.
void Publish(const GlContext* c, uint32_t metric, uint32_t value, uint32_t markDirty) {
    Core().GrDeviceReportMetric(c->deviceIndex, c->devMode, metric, value, markDirty);
}

// False before the first update, after the window is destroyed and after a surface could not be
// made, even though the EGL context may exist.
bool HasSurface(const GlContext* c) {
    return c->devSurface != EGL_NO_SURFACE;
}

// The size drawn into: the render-target texture's, else the surface's.
void TargetSize(const GlContext* c, uint32_t* width, uint32_t* height) {
    if (!IGlTextureGetSize(const_cast<GlContext*>(c), c->devRenderTarget, width, height)) {
        *width  = c->surfaceWidth;
        *height = c->surfaceHeight;
    }
}

// Halves round away from zero: 500.5 gives 501.
uint32_t Nearest(float value) {
    return uint32_t(std::lround(value));
}

// Rounds the edges rather than the size, so neighbouring viewports meet without a gap or overlap.
// At a width of 1001, the range 0 to 0.5 covers 0 to 501 and the range 0.5 to 1 covers 501 to
// 1001.
void ApplyViewport(GlContext* c) {
    uint32_t width, height;
    TargetSize(c, &width, &height);
    // A size with its top bit set would turn negative as a GLsizei. The values are logged before
    // the assertions fire.
    if (int32_t(width) < 0 || int32_t(height) < 0) {
        LogMsg(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u\n",
               c->devRenderTarget, width, height, c->surfaceWidth, c->surfaceHeight);
        ASSERTMSG(int32_t(width) >= 0, "(int)width >= 0");
        ASSERTMSG(int32_t(height) >= 0, "(int)height >= 0");
    }
    uint32_t x0 = Nearest(c->viewport[0] * float(width));
    uint32_t y0 = Nearest(c->viewport[1] * float(height));
    uint32_t x1 = Nearest(c->viewport[2] * float(width));
    uint32_t y1 = Nearest(c->viewport[3] * float(height));
    g_gl.glViewport(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
}

void ApplyCursor(GlContext* c) {
    if (!c->devWindow)
        return;
    uint32_t id = c->cursorTexture;
    // The id is tested first, so no image is asked for without a texture. In both failing cases
    // the old cursor is cleared rather than left showing.
    if (id == DDI_INVALID_ID ||
        !GrBackEndCursorImage(Core(), id, GR_FORMAT_ARGB_8888, 32 * 4, s_cursorColor, s_cursorAlpha)) {
        c->devWindow->ClearCursor();
        return;
    }
    c->devWindow->SetCursorImage(GR_FORMAT_ARGB_8888, s_cursorColor, s_cursorAlpha,
                                 int32_t(c->cursorHotspot[0]), int32_t(c->cursorHotspot[1]));
}

// The rectangle and the monitor go by address, so the shared window code works on the context's
// own fields and not on a snapshot.
GrBackEndWindow DeviceWindow(GlContext* c) {
    return {c->deviceIndex, c->devMode, c->devWindow, c->windowRect, &c->devMonitor};
}

void PlaceWindow(GlContext* c, uint32_t bits) {
    GrBackEndPlaceWindow(Core(), DeviceWindow(c), bits);
}

void MoveWindow(GlContext* c) {
    GrBackEndApplyWindowRect(Core(), DeviceWindow(c));
}

void DropSurface(GlContext* c, EGLDisplay display) {
    if (!HasSurface(c))
        return;
    // EGL puts off destroying a surface that is still current, so it is released first. Afterwards
    // no context is current on this thread, and GL calls have no effect until CreateSurface makes
    // one current again.
    g_gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    g_gl.eglDestroySurface(display, c->devSurface);
    c->devSurface    = EGL_NO_SURFACE;
    c->surfaceWidth  = 0;
    c->surfaceHeight = 0;
}

// A window surface over the X11 window, or without windows a pbuffer of the
// window's client size.
EGLSurface MakeSurface(GlContext* c, EGLDisplay display) {
    // An empty or inverted rectangle still asks for one pixel each way, so a rectangle of zeros
    // gives a 1 x 1 pbuffer.
    if (IGlBindSurfaceless()) {
        EGLint width  = c->windowRect[2] - c->windowRect[0];
        EGLint height = c->windowRect[3] - c->windowRect[1];
        EGLint attribs[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1,
                            EGL_NONE};
        return g_gl.eglCreatePbufferSurface(display, c->eglConfig, attribs);
    }
    void*    xDisplay;
    uint64_t xWindow;
    if (!c->devWindow || !OsWndGetNative(c->devWindow->GetHandle(), &xDisplay, &xWindow))
        return EGL_NO_SURFACE;
    // The surface uses the same configuration as the context; EGL requires the two to be
    // compatible before they can be made current together.
    return g_gl.eglCreateWindowSurface(display, c->eglConfig, EGLNativeWindowType(xWindow),
                                       nullptr);
}

// Replaces the surface and brings everything that depends on it back in line: buffers, framebuffer
// binding, cached states and textures. On failure the old surface and the buffers are already
// gone, and HasSurface stays false until a later update succeeds.
bool CreateSurface(GlContext* c) {
    EGLDisplay display = IGlBindGetDisplay();
    // Comes before DropSurface because deleting GL objects needs a current context, and dropping
    // the surface takes that away.
    IGlBufferDestroyAll(c);
    ImeSetUiLess(c->devMode == GR_MODE_FULLSCREEN);
    DropSurface(c, display);
    EGLSurface surface = MakeSurface(c, display);
    if (surface == EGL_NO_SURFACE ||
        !g_gl.eglMakeCurrent(display, surface, surface, c->devContext)) {
        // Until an update makes one, commands that draw answer DDI_NO_DEVICE.
        LogMsg(LOG_ERROR, "GL ES surface not made: EGL error 0x%x\n", unsigned(g_gl.eglGetError()));
        if (surface != EGL_NO_SURFACE)
            g_gl.eglDestroySurface(display, surface);
        return false;
    }
    // Stored only after eglMakeCurrent succeeded, so HasSurface also tells that the context was
    // made current with this surface.
    c->devSurface = surface;
    EGLint width = 0, height = 0;
    // The size is asked of EGL and not taken from windowRect, as the two can differ; viewport,
    // clears, copies and read-back all go by this one.
    g_gl.eglQuerySurface(display, surface, EGL_WIDTH, &width);
    g_gl.eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    c->surfaceWidth  = uint32_t(width);
    c->surfaceHeight = uint32_t(height);
    // The cached binding must match GL. The window's framebuffer is bound first, then the render
    // target's again if one was selected, so a new surface does not redirect the drawing.
    c->boundFramebuffer = 0;
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (c->devRenderTarget != DDI_INVALID_ID && c->framebuffer) {
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
        c->boundFramebuffer = c->framebuffer;
    }

    // Reads off an error flag left by earlier calls.
    g_gl.glGetError();
    // Stays at 1, meaning no anisotropy, unless the extension is listed; asking for the limit
    // without it would be a GL error.
    c->maxAnisotropy = 1.0f;
    GLint extensions = 0;
    g_gl.glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const GLubyte* name = g_gl.glGetStringi(GL_EXTENSIONS, GLuint(i));
        if (name && !std::strcmp(reinterpret_cast<const char*>(name),
                                 "GL_EXT_texture_filter_anisotropic"))
            g_gl.glGetFloatv(kMaxAnisotropy, &c->maxAnisotropy);
    }
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        Core().GrDeviceReportMetric(c->deviceIndex, mode, GR_METRIC_VIDEO_MEMORY,
                                    GL_DEVICE_VIDEO_MEMORY, 0);
    // These caches hold what GL was last sent. They are reset together with the surface so that
    // later draws do not skip a state they wrongly take as set.
    IGlDrawResetCache(c);
    IGlShaderResetStates(c);
    IGlTextureRestore(c);
    Publish(c, GR_METRIC_CAPS, c->devCaps, 0);
    return true;
}

// Steps of command 17 after the bits are known; a display change re-applies
// clip planes, cursor and viewport whatever the bits.
uint32_t RunUpdate(GlContext* c, uint32_t bits, bool displayChange) {
    // Pending bits are taken and cleared before any work, so a display change that arrives during
    // this run is kept for the next one and not wiped at the end.
    bits |= c->pendingUpdate;
    c->pendingUpdate = 0;
    // Updates must not nest, and the flag is shared by all contexts. It is cleared only at the
    // end, so a return added in between would trip this assertion on the next update.
    ASSERTMSG(!s_updating, "!s_updating");
    s_updating = 1;

    // Without an answer from the core, the device keeps its present mode.
    uint32_t mode;
    if (Core().GrDeviceGetModeIndex(c->deviceIndex, &mode))
        c->devMode = mode;
    Core().GrDeviceReportMode(c->deviceIndex, c->devMode, 0);
    // The window must exist here: both callers test devWindow before they start an update.
    if (bits & GR_DIRTY_TITLE)
        c->devWindow->SetTitle(Core().GrDeviceGetName(c->deviceIndex));

    uint32_t result = DDI_OK;
    // A surface that failed earlier is tried again by every update.
    if (((bits & kSurfaceBits) || !HasSurface(c)) && !c->devWindow->IsMinimized()) {
        // Order matters: the window gets its mode, then its place and size, and only then a
        // surface, since a pbuffer takes its size from windowRect. The window is shown even when
        // the surface failed, and the remaining steps still run.
        c->devWindow->SetMode(c->devMode, MetricOr(c, GR_METRIC_WINDOW_FRAME, 0),
                              Core().GrDeviceGetBackEndWord(c->deviceIndex));
        PlaceWindow(c, bits);
        MoveWindow(c);
        if (!CreateSurface(c))
            result = DDI_STATE_NOT_APPLIED;
        c->devWindow->Show();
    } else if (bits & GR_DIRTY_WINDOW_PLACE) {
        PlaceWindow(c, bits);
        MoveWindow(c);
    }

    // Puts into force the planes that IGlDeviceSetClipPlanes stored without applying.
    if ((bits & kClipBits) || displayChange)
        c->clipPlanes = uint32_t(c->clipPlaneArray.size());
    if ((bits & kCursorBits) || displayChange)
        ApplyCursor(c);
    // Setting the viewport needs a current context, hence the test for a surface; the stored
    // fractions wait in the context until then.
    if (((bits & kViewportBits) || displayChange) && HasSurface(c))
        ApplyViewport(c);
    if (bits & kShaderBits) {
        c->mipBlending = MetricOr(c, GR_METRIC_TRILINEAR, 0) != 0;
        // The shaders are dropped after mipBlending has its new value, so whatever is built or set
        // from here on can read it.
        IGlShaderDestroyAll(c);
        IGlShaderResetStates(c);
    }
    if (bits & GR_DIRTY_SHADER_QUALITY)
        c->shaderQuality = MetricOr(c, GR_METRIC_SHADER_QUALITY, 3);
    if (bits & GR_DIRTY_TEXTURE_DETAIL)
        IGlTextureSetLodSkip(c, MetricOr(c, GR_METRIC_TEXTURE_DETAIL, 0));
    s_updating = 0;
    return result;
}

// Gets events from the window, some of them while RunUpdate or IGlDeviceDestroy is itself changing
// that window; s_updating tells those apart from changes made from outside.
void WindowCallback(const GrWindowEvent* event, void* userData) {
    auto* c = static_cast<GlContext*>(userData);
    switch (event->code) {
        case GR_WINDOW_EVENT_DESTROY:
            // The surface goes before the window it draws into.
            DropSurface(c, IGlBindGetDisplay());
            // The handlers that close a window rely on this: they assert that devWindow is null
            // right after Destroy, and IGlDeviceDestroy expects the hidden mode when no window is
            // left.
            c->devWindow  = nullptr;
            c->devMonitor = 0;
            c->devMode    = GR_MODE_HIDDEN;
            break;
        case GR_WINDOW_EVENT_MOVE:
            // Moves made by an update are not reported back to the core as if the user had made
            // them. Positions of a minimised window are left out too.
            if (s_updating || !c->devWindow || c->devWindow->IsMinimized())
                break;
            GrBackEndPublishWindowChange(Core(), DeviceWindow(c), event);
            break;
        case GR_WINDOW_EVENT_SIZE:
            if (s_updating || !c->devWindow)
                break;
            GrBackEndPublishWindowChange(Core(), DeviceWindow(c), event);
            break;
        case GR_WINDOW_EVENT_DISPLAY_CHANGE:
            if (c->devMode != GR_MODE_WINDOWED)
                break;
            // RunUpdate must not be entered twice, so during an update the bits are only noted,
            // and the next update adds them to its own.
            if (s_updating)
                c->pendingUpdate = kDisplayChange;
            else if (c->devWindow)
                RunUpdate(c, kDisplayChange, true);
            break;
        default:
            break;
    }
}

}  // namespace

uint32_t IGlDeviceGetRenderTarget(const GlContext* context) {
    return context->devRenderTarget;
}

// Makes the window and the EGL context. Each failing path gives back what was acquired up to that
// point, and the caller then deletes the GlContext itself.
uint32_t IGlDeviceCreate(GlContext* c, const DdiCmdCreateContext* cmd) {
    if (!IGlBindAcquireDisplay()) {
        IGlBindReleaseDisplay();
        return DDI_NO_PLATFORM;
    }
    // Only adapter 0 exists for this back end.
    if (cmd->adapter != 0) {
        IGlBindReleaseDisplay();
        return DDI_NO_DEVICE;
    }
    c->devCaps   = GL_DEVICE_CAPS;
    c->devWindow = Win32WindowCreate(Core().GrDeviceGetName(c->deviceIndex), 0, WindowCallback, c);
    if (!c->devWindow) {
        IGlBindReleaseDisplay();
        return DDI_NO_DEVICE;
    }
    // The viewport is kept as fractions of the target, so 0, 0, 1, 1 covers all of it at any size.
    c->viewport[0] = c->viewport[1] = 0;
    c->viewport[2] = c->viewport[3] = 1;
    c->cursorTexture   = DDI_INVALID_ID;
    c->devMode         = GR_MODE_WINDOWED;
    c->devRenderTarget = DDI_INVALID_ID;
    c->boneLimit       = 67;

    EGLDisplay display = IGlBindGetDisplay();
    // The surface type must be asked for: the default (windows) is all that
    // would be offered, and a display without windows offers none.
    EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                        EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                        EGL_SURFACE_TYPE, IGlBindSurfaceless() ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                        EGL_NONE};
    // EGL lists deeper colour first: without a display Mesa offers 10 bits a
    // channel before 8, a format the frame's 8-bit pixels and their read-back
    // do not have (each read converts every pixel), and frames drawn headless
    // would round otherwise than a window's. The first of exactly 8 bits is
    // taken: on a 24-bit X screen, the window's own first choice (no alpha).
    EGLConfig configs[64];
    // At most 64 configurations are looked at.
    EGLint    count = 0;
    if (g_gl.eglChooseConfig(display, attribs, configs, 64, &count) && count >= 1) {
        // The fallback when none has exactly 8 bits a channel. The sizes asked for are minimums to
        // EGL, so a configuration of 10 bits a channel matches as well.
        c->eglConfig = configs[0];
        for (EGLint i = 0; i < count; ++i) {
            EGLint red = 0, green = 0, blue = 0;
            g_gl.eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
            g_gl.eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &green);
            g_gl.eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &blue);
            if (red == 8 && green == 8 && blue == 8) {
                c->eglConfig = configs[i];
                break;
            }
        }
        EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        c->devContext = g_gl.eglCreateContext(display, c->eglConfig, EGL_NO_CONTEXT, contextAttribs);
        if (c->devContext != EGL_NO_CONTEXT)
            return DDI_OK;
    }
    // Logged before the clean-up, because eglGetError reports on the latest EGL call and the calls
    // below would replace the cause.
    LogMsg(LOG_ERROR, "GL ES context not made: EGL error 0x%x\n", unsigned(g_gl.eglGetError()));
    if (c->devContext != EGL_NO_CONTEXT)
        g_gl.eglDestroyContext(display, c->devContext);
    c->devContext = EGL_NO_CONTEXT;
    // Destroy runs WindowCallback, which asks for the display, so the display is released after
    // it.
    c->devWindow->Destroy();
    IGlBindReleaseDisplay();
    return DDI_NO_DEVICE;
}

// Tears down in the reverse order of dependence: GL objects while the context can still be
// current, then the surface, the context, the window and last the display.
uint32_t IGlDeviceDestroy(GlContext* c) {
    EGLDisplay display = IGlBindGetDisplay();
    ASSERTMSG(display != EGL_NO_DISPLAY, "display");
    ASSERTMSG(!s_updating, "!s_updating");
    // Keeps moves, sizes and display changes sent by the closing window from being published or
    // starting an update on a half-destroyed context.
    s_updating = 1;
    IGlShaderDestroyAll(c);
    IGlBufferDestroyAll(c);
    IGlTextureDestroyAll(c, true);
    DropSurface(c, display);
    if (c->devContext != EGL_NO_CONTEXT) {
        g_gl.eglDestroyContext(display, c->devContext);
        c->devContext = EGL_NO_CONTEXT;
    }
    if (c->devWindow) {
        c->devWindow->Destroy();
        ASSERTMSG(!c->devWindow, "!context->devWindow");
    } else {
        // A window that was closed earlier went through WindowCallback, which left the hidden mode
        // behind.
        ASSERTMSG(c->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_updating = 0;
    IGlBindReleaseDisplay();
    return DDI_OK;
}

// Without a window there is nothing to apply, and that counts as success.
uint32_t IGlDeviceUpdate(GlContext* c, const DdiCommand* cmd) {
    ASSERTMSG(IGlBindGetDisplay() != EGL_NO_DISPLAY, "display");
    if (!c->devWindow)
        return DDI_OK;
    return RunUpdate(c, As<DdiCmdApplyState>(cmd)->bits, false);
}

uint32_t IGlDeviceClear(GlContext* c, const DdiCommand* cmd) {
    ASSERTMSG(c->devContext != EGL_NO_CONTEXT, "context->devContext");
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    auto*      rec  = As<DdiCmdClear>(cmd);
    GLbitfield mask = 0;
    if (rec->flags & DDI_CLEAR_COLOR) {
        uint32_t argb = rec->color;
        // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699
        // clears to red 0.2, green 0.4, blue 0.6 and alpha 1.
        g_gl.glClearColor(float(argb >> 16 & 0xFF) / 255.0f, float(argb >> 8 & 0xFF) / 255.0f,
                          float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (rec->flags & DDI_CLEAR_DEPTH) {
        ASSERTMSG(!c->depthDisabled, "!context->depthDisabled");
        // glClear obeys the depth mask, so with depth writes off the depth would stay as it was.
        g_gl.glDepthMask(GL_TRUE);
        // Once the back buffer's own depth is cleared, the depth texture of an earlier target must
        // no longer stand in for it.
        if (c->devRenderTarget == DDI_INVALID_ID)
            c->depthTexture = c->depthTextureWidth = c->depthTextureHeight = 0;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (rec->flags & DDI_CLEAR_STENCIL) {
        ASSERTMSG(!c->depthDisabled, "!context->depthDisabled");
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear writes every channel, as the other back ends' clears do, even
    // after a pass that wrote alpha only: the draw cache keeps its mask.
    const int32_t colorMask = c->drawSelected.colorMask;
    // -1 means that all channels are written; otherwise the low four bits are red, green, blue and
    // alpha, so 8 is alpha only.
    const bool    masked    = (mask & GL_COLOR_BUFFER_BIT) && colorMask != -1;
    if (masked)
        g_gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A clear covers the viewport only, as the other back ends' clears do:
    // regions of one texture (impostor sheets) are cleared one at a time.
    GLint    view[4] = {};
    uint32_t width, height;
    // Asked of GL and not worked out from c->viewport, since a render target sets a viewport of
    // its own and a stored one may not be applied yet.
    g_gl.glGetIntegerv(GL_VIEWPORT, view);
    TargetSize(c, &width, &height);
    // On a 1024 x 1024 target, a viewport at (0, 512) of 512 x 512 counts as a part, while (0, 0)
    // of 1024 x 1024 does not. The sums are 64-bit so that they cannot overflow.
    const bool part = view[0] > 0 || view[1] > 0 || int64_t(view[0]) + view[2] < int64_t(width) ||
                      int64_t(view[1]) + view[3] < int64_t(height);
    if (part) {
        // glClear ignores the viewport but obeys the scissor rectangle, so the viewport is copied
        // into it for the length of the clear.
        g_gl.glEnable(GL_SCISSOR_TEST);
        g_gl.glScissor(view[0], view[1], view[2], view[3]);
    }
    g_gl.glClear(mask);
    // A target of the back buffer's size drawn with depth shares the back
    // buffer's depth on the other back ends; here it has a depth texture of
    // its own, which draws into the back buffer read to stand in for it. Its
    // clear clears the back buffer's depth too, so that their own depth test
    // there (the overlay over a post-processed frame) starts from that clear
    // and not from whatever depth frames before left.
    const uint32_t depthBits = mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The scissor is still on here, so the back buffer's depth is cleared over the same region as
    // the target's. The target's framebuffer is bound again afterwards.
    if (depthBits && c->devRenderTarget != DDI_INVALID_ID && c->boundFramebuffer != 0 && width == c->surfaceWidth &&
        height == c->surfaceHeight) {
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl.glClear(depthBits);
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, c->boundFramebuffer);
    }
    if (part)
        g_gl.glDisable(GL_SCISSOR_TEST);
    if (masked)
        g_gl.glColorMask(GLboolean(colorMask & 1), GLboolean((colorMask >> 1) & 1), GLboolean((colorMask >> 2) & 1),
                         GLboolean((colorMask >> 3) & 1));
    return DDI_OK;
}

// The planes follow directly after the record, 16 bytes each, so two planes take 32 bytes. Without
// the apply flag they are stored, but the count in force stays as it was until an update with
// kClipBits.
uint32_t IGlDeviceSetClipPlanes(GlContext* c, const DdiCommand* cmd) {
    ASSERTMSG(c->devContext != EGL_NO_CONTEXT, "context->devContext");
    auto*          rec    = As<DdiCmdClipPlanes>(cmd);
    const uint8_t* planes = reinterpret_cast<const uint8_t*>(rec) + sizeof(DdiCmdClipPlanes);
    c->clipPlaneArray.resize(rec->count);
    if (rec->count)  // an empty array has no storage to copy into
        std::memcpy(c->clipPlaneArray.data(), planes, 16 * size_t(rec->count));
    if (rec->apply)
        c->clipPlanes = rec->count;
    return DDI_OK;
}

// WindowCallback drops the surface and clears devWindow during Destroy. The EGL context stays, and
// later commands that need a surface answer DDI_NO_DEVICE.
uint32_t IGlDeviceDestroyWindow(GlContext* c, const DdiCommand*) {
    if (c->devWindow) {
        c->devWindow->Destroy();
        ASSERTMSG(!c->devWindow, "!context->devWindow");
    }
    return DDI_OK;
}

uint32_t IGlDeviceCopyToTexture(GlContext* c, const DdiCommand* cmd) {
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    uint32_t id = As<DdiCmdCopyToTexture>(cmd)->textureId;
    if (id == DDI_INVALID_ID || !Core().DdiTextureIsValid(id))
        return DDI_UNAVAILABLE;
    uint32_t dims[2] = {0, 0}, levels = 0, flags = 0;
    Core().DdiTextureGetInfo(id, dims, &levels, &flags);
    // The frame is copied as it is: no scaling.
    if (dims[0] != c->surfaceWidth || dims[1] != c->surfaceHeight)
        return DDI_UNAVAILABLE;
    uint32_t format, size[2];
    GLuint   name   = 0;
    uint32_t result = IGlTextureGetRenderTarget(c, id, &format, size, &name, nullptr);
    if (!name)
        return result;
    if (!c->copyFramebuffer)
        g_gl.glGenFramebuffers(1, &c->copyFramebuffer);
    // Framebuffer 0 is the window's surface, so the copy reads the frame itself even while a
    // render target is selected.
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c->copyFramebuffer);
    // Attached anew for each copy, as one framebuffer object serves every destination texture.
    g_gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    GLint w = GLint(dims[0]), h = GLint(dims[1]);
    g_gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding GL_FRAMEBUFFER sets both the read and the draw target, so this one call undoes both
    // bindings above.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, c->boundFramebuffer);
    return DDI_OK;
}

// The texture id and hotspot are kept as well as applied, so that RunUpdate can set the cursor
// again later.
uint32_t IGlDeviceSetCursor(GlContext* c, const DdiCommand* cmd) {
    auto* rec          = As<DdiCmdSetCursor>(cmd);
    c->cursorTexture    = rec->textureId;
    c->cursorHotspot[0] = rec->hotspotX;
    c->cursorHotspot[1] = rec->hotspotY;
    ApplyCursor(c);
    return DDI_OK;
}

uint32_t IGlDeviceGetWindow(GlContext* c, const DdiCommand* cmd) {
    ASSERTMSG(IGlBindGetDisplay() != EGL_NO_DISPLAY, "display");
    auto* rec = As<DdiCmdGetWindow>(cmd);
    *rec->window =
        c->devWindow ? reinterpret_cast<void*>(uintptr_t(c->devWindow->GetHandle())) : nullptr;
    return DDI_OK;
}

uint32_t IGlDeviceSetFog(GlContext* c, const DdiCommand* cmd) {
    auto* rec     = As<DdiCmdFog>(cmd);
    c->fogEnabled = GrBackEndFogTerms(rec, c->fogParams, c->fogColor);
    // When fog is off, the packed colour keeps its last value.
    if (c->fogEnabled)
        c->fogColorArgb = rec->color;
    return DDI_OK;
}

uint32_t IGlDeviceSetHaze(GlContext* c, const DdiCommand* cmd) {
    c->hazeEnabled = GrBackEndHazeTerms(As<DdiCmdHaze>(cmd), c->hazeParams);
    return DDI_OK;
}

uint32_t IGlDeviceIme(GlContext*, const DdiCommand* cmd) {
    auto* rec = As<DdiCmdIme>(cmd);
    ImeCommand(rec->operation, rec->a, rec->b);
    return DDI_OK;
}

// Needs an existing surface to replace. If the new one fails, this still answers DDI_OK; the
// failure is logged, and a later update tries again.
uint32_t IGlDeviceReset(GlContext* c, const DdiCommand*) {
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    CreateSurface(c);
    return DDI_OK;
}

uint32_t IGlDeviceEndFrame(GlContext* c, const DdiCommand* cmd) {
    if (!c->devWindow)
        return DDI_OK;
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    // Skipping the swap does not skip the end of the frame: the dynamic buffer data is still freed
    // and the input queue trimmed.
    if (!As<DdiCmdEndFrame>(cmd)->skipPresent)
        g_gl.eglSwapBuffers(IGlBindGetDisplay(), c->devSurface);
    IGlBufferEndFrame(c);
    OsInputTrimQueue(c->devWindow->GetHandle());
    return DDI_OK;
}

uint32_t IGlDeviceReadPixels(GlContext* c, const DdiCommand* cmd) {
    auto*    rec        = As<DdiCmdReadPixels>(cmd);
    uint32_t dstSize[2] = {rec->width, rec->height};
    if (!HasSurface(c)) {
        // The copy function is called even without a frame, with a null source of size 0 x 0, so
        // it still gets to handle the destination.
        uint32_t none[2] = {0, 0};
        rec->copy(rec->bits, rec->format, dstSize, nullptr, GR_FORMAT_ABGR_8888, none, 0);
        return DDI_NO_DEVICE;
    }
    uint32_t width, height;
    TargetSize(c, &width, &height);
    // Read before any swap: EGL may discard the buffer after it.
    // Kept from read to read: a fresh frame-sized block costs its page faults
    // every time, as much as the flip and the copy together.
    std::vector<uint8_t>& pixels = c->readPixels;
    // Widened before multiplying so a large frame does not overflow 32 bits. Rows of 4-byte pixels
    // also meet GL's default pack alignment of 4, so no padding falls between them.
    pixels.resize(size_t(width) * height * 4);
    // The surface's own order when the implementation offers it: read in any
    // other, the driver reorders every pixel on the way.
    GLint readFormat = 0, readType = 0;
    g_gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    g_gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    const bool     bgra   = readFormat == GLint(kBgra) && readType == GL_UNSIGNED_BYTE;
    // The format names run from the top byte of a little-endian word, GL's from the first byte in
    // memory: bytes in BGRA order are ARGB_8888, and RGBA bytes are ABGR_8888.
    const uint32_t format = bgra ? GR_FORMAT_ARGB_8888 : GR_FORMAT_ABGR_8888;
    g_gl.glReadPixels(0, 0, GLsizei(width), GLsizei(height), bgra ? kBgra : GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels.data());
    // GL's rows run bottom up: handed over from the last with a negative
    // pitch, the copy turns them the right way round in the same pass.
    const uint32_t srcSize[2] = {width, height};
    // With 3 rows of 2 pixels a row is 8 bytes: the copy starts at byte 16 and steps by -8 to 8
    // and 0. The test for height keeps height - 1 from wrapping on an empty frame.
    const uint8_t* top        = pixels.data() + (height ? size_t(height - 1) * width * 4 : 0);
    rec->copy(rec->bits, rec->format, dstSize, top, format, srcSize, -int32_t(width * 4));
    return DDI_OK;
}

uint32_t IGlDeviceSetRenderTarget(GlContext* c, const DdiCommand* cmd) {
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    auto* rec          = As<DdiCmdRenderTarget>(cmd);
    // Set before the viewport is worked out below, because TargetSize looks at it.
    c->devRenderTarget = rec->colorId;
    if (rec->colorId == DDI_INVALID_ID) {
        c->depthDisabled = 0;
        if (c->boundFramebuffer != 0) {
            g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            c->boundFramebuffer = 0;
        }
        // The last depth texture may stand in for the back buffer's depth only at the same size:
        // after a 512 x 512 target on a 1280 x 720 surface it is forgotten.
        if (c->depthTextureWidth != c->surfaceWidth || c->depthTextureHeight != c->surfaceHeight)
            c->depthTexture = c->depthTextureWidth = c->depthTextureHeight = 0;
        ApplyViewport(c);
        return DDI_OK;
    }
    bool     depth = rec->useDepth != 0;
    uint32_t format, size[2];
    GLuint   name = 0, depthName = 0;
    // The depth texture is asked for only when the target uses depth; otherwise depthName stays 0,
    // and attaching 0 below detaches the one left by the target before.
    uint32_t result =
        IGlTextureGetRenderTarget(c, rec->colorId, &format, size, &name, depth ? &depthName : nullptr);
    if (!name)
        return result;
    c->depthDisabled = !depth;
    if (!c->framebuffer)
        g_gl.glGenFramebuffers(1, &c->framebuffer);
    // All texture targets share one framebuffer object, so changing between them swaps its
    // attachments and the binding can stay.
    if (c->boundFramebuffer != c->framebuffer) {
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
        c->boundFramebuffer = c->framebuffer;
    }
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                depthName, 0);
    if (depth) {
        c->depthTexture       = depthName;
        c->depthTextureWidth  = size[0];
        c->depthTextureHeight = size[1];
    }
    // A new target starts with its whole area. The stored viewport fractions are not changed and
    // come back with the next ApplyViewport.
    g_gl.glViewport(0, 0, GLsizei(size[0]), GLsizei(size[1]));
    return DDI_OK;
}

uint32_t IGlDeviceSetViewport(GlContext* c, const DdiCommand* cmd) {
    auto* rec      = As<DdiCmdViewport>(cmd);
    // Stored before any early return, so a viewport sent without the apply flag or without a
    // surface is used by a later update.
    c->viewport[0] = rec->x0;
    c->viewport[1] = rec->y0;
    c->viewport[2] = rec->x1;
    c->viewport[3] = rec->y1;
    if (!rec->apply)
        return DDI_OK;
    if (!HasSurface(c))
        return DDI_NO_DEVICE;
    ApplyViewport(c);
    return DDI_OK;
}

uint32_t IGlDeviceSetLight(GlContext* c, const DdiCommand* cmd) {
    auto* rec = As<DdiCmdSetLight>(cmd);
    // The slot indexes a fixed array, so a larger one would write past it.
    ASSERTMSG(rec->slot < GR_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
    GlLight& light   = c->lights[rec->slot];
    light.type       = rec->type;
    std::memcpy(light.vector, rec->vector, sizeof(light.vector));
    // The record holds blue, green, red.
    light.diffuse[0] = rec->diffuse[2];
    // Green stays in the middle, while red and blue trade places around it.
    light.diffuse[1] = rec->diffuse[1];
    light.diffuse[2] = rec->diffuse[0];
    light.diffuse[3] = 0;
    light.ambient[0] = rec->ambient[2];
    light.ambient[1] = rec->ambient[1];
    light.ambient[2] = rec->ambient[0];
    light.ambient[3] = 0;
    // A far distance of 64 gives 0.5; an infinite one gives 0.
    light.rangeInv32 = 32.0f / rec->farDistance;
    // Distances of 1e19 and more, infinity included, are held at 1e19, whose square, 1e38, still
    // fits a float.
    light.range      = rec->farDistance < 1e19f ? rec->farDistance : 1e19f;
    return DDI_OK;
}

uint32_t IGlDeviceGetDisplayMode(GlContext* c, const DdiCommand* cmd) {
    auto*    rec     = As<DdiCmdDisplayMode>(cmd);
    // Works without a context or window: the monitor is then 0, and monitor 1 is asked for
    // instead. The outputs are written only when the mode exists.
    uint32_t monitor = c && c->devWindow ? OsWndGetMonitor(c->devWindow->GetHandle()) : 0;
    uint32_t mode[4];
    if (!OsWndGetMonitorMode(monitor ? monitor : 1, rec->mode, mode))
        return DDI_NO_MODE;
    *rec->width     = mode[0];
    *rec->height    = mode[1];
    *rec->colorBits = mode[2];
    *rec->refresh   = mode[3];
    return DDI_OK;
}

// Answers from the same constant that IGlDeviceCreate stores as devCaps, so no context is needed.
uint32_t IGlDeviceGetAdapterInfo(GlContext*, const DdiCommand* cmd) {
    auto* rec = As<DdiCmdAdapterInfo>(cmd);
    ASSERTMSG(rec->caps, "cmd.caps");
    *rec->caps = GL_DEVICE_CAPS;
    return DDI_OK;
}
