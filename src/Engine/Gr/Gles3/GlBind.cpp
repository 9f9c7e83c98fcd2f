#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include <cstdio>

#include "Base/Os/OsWnd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

#define GL_API_LINKED(name) ::name,
const GlApi kLinked = {GL_API_EGL(GL_API_LINKED) GL_API_GLES(GL_API_LINKED)};
#undef GL_API_LINKED

struct Binding {
    EGLDisplay display    = EGL_NO_DISPLAY;
    uint32_t   m_refCount = 0;
    bool       surfaceless = false;

    // A context left undestroyed at exit is a leak of the device's owner.
    ~Binding() { ASSERTMSG(!m_refCount, "!m_refCount"); }
};

Binding s_binding;

bool Initialise() {
    if (!g_gl.eglBindAPI(EGL_OPENGL_ES_API))
        return false;
    // Without a display there are no windows: Mesa's surfaceless platform
    // still renders, into pbuffers.
    bool       surfaceless = OsWndHeadless();
    EGLenum    platform    = surfaceless ? EGL_PLATFORM_SURFACELESS_MESA : EGL_PLATFORM_X11_KHR;
    EGLDisplay display     = g_gl.eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !g_gl.eglInitialize(display, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "eglInitialize failed: EGL error %d\n", int(g_gl.eglGetError()));
        return false;
    }
    s_binding.display     = display;
    s_binding.surfaceless = surfaceless;
    return true;
}

// Mesa unloads its driver at the last display's terminate and loads it again
// at the next device, losing what the driver keeps for its life (a leak each
// time): a surfaceless display initialised once keeps it loaded.
void KeepDriverLoaded() {
    static const bool s_kept = [] {
        EGLDisplay display = kLinked.eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        return display != EGL_NO_DISPLAY && kLinked.eglInitialize(display, nullptr, nullptr);
    }();
    (void)s_kept;
}

}  // namespace

GlApi g_gl = kLinked;

const GlApi& GlApiLinked() {
    return kLinked;
}

bool IGlBindAcquireDisplay() {
    if (s_binding.display == EGL_NO_DISPLAY)
        Initialise();
    ++s_binding.m_refCount;
    return s_binding.display != EGL_NO_DISPLAY;
}

EGLDisplay IGlBindGetDisplay() {
    if (s_binding.display == EGL_NO_DISPLAY)
        Initialise();
    return s_binding.display;
}

void IGlBindReleaseDisplay() {
    ASSERTMSG(s_binding.m_refCount, "m_refCount");
    if (--s_binding.m_refCount || s_binding.display == EGL_NO_DISPLAY)
        return;
    // A display over X is terminated: EGL hands out the same display again,
    // and initialising one still initialised does nothing, so the next device
    // would draw through this one's X connection, to a server that may be
    // gone by then (another DISPLAY since), and crash making its surface.
    // The surfaceless display is tied to nothing outside and stays.
    if (!s_binding.surfaceless) {
        KeepDriverLoaded();
        g_gl.eglTerminate(s_binding.display);
    }
    s_binding.display = EGL_NO_DISPLAY;
}

uint32_t IGlBindUsers() {
    return s_binding.m_refCount;
}

bool IGlBindSurfaceless() {
    return s_binding.surfaceless;
}

bool GlProbe(char reason[], uint32_t chars) {
    bool ok = false;
    if (!IGlBindAcquireDisplay()) {
        std::snprintf(reason, chars, "no EGL display (EGL error 0x%x)", unsigned(g_gl.eglGetError()));
    } else {
        EGLDisplay display   = IGlBindGetDisplay();
        EGLint     attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                IGlBindSurfaceless() ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT, EGL_NONE};
        EGLConfig  config    = nullptr;
        EGLint     count     = 0;
        if (!g_gl.eglChooseConfig(display, attribs, &config, 1, &count) || count < 1) {
            std::snprintf(reason, chars, "no GL ES 3 configuration (EGL error 0x%x)", unsigned(g_gl.eglGetError()));
        } else {
            const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
            EGLContext   context = g_gl.eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
            if (context == EGL_NO_CONTEXT) {
                std::snprintf(reason, chars, "no GL ES 3 context (EGL error 0x%x)", unsigned(g_gl.eglGetError()));
            } else {
                g_gl.eglDestroyContext(display, context);
                ok = true;
            }
        }
    }
    IGlBindReleaseDisplay();
    return ok;
}

void IGlCheckResult(GLenum result, const char file[], int line) {
    char text[64];
    std::snprintf(text, sizeof(text), "result != GL_NO_ERROR, result = 0x%04x", unsigned(result));
    ErrAssert(text, file, line);
    __builtin_unreachable();
}
