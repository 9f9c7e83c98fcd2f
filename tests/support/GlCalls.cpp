#include "GlCalls.h"

#include <sstream>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Gles3/GlBind.h"

namespace {

GlCalls* g_calls;

template <class... A>
void Note(const char name[], A... args) {
    std::ostringstream text;
    text << name;
    ((text << ' ' << args), ...);
    g_calls->calls.push_back(text.str());
}

void WrapViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    Note("glViewport", x, y, w, h);
    GlApiLinked().glViewport(x, y, w, h);
}

void WrapClear(GLbitfield mask) {
    Note("glClear", mask);
    GlApiLinked().glClear(mask);
}

void WrapEnableAttrib(GLuint index) {
    Note("glEnableVertexAttribArray", index);
    GlApiLinked().glEnableVertexAttribArray(index);
}

void WrapDisableAttrib(GLuint index) {
    Note("glDisableVertexAttribArray", index);
    GlApiLinked().glDisableVertexAttribArray(index);
}

void WrapAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride,
                       const void* pointer) {
    Note("glVertexAttribPointer", index, size, type, int(normalised), stride,
         uintptr_t(pointer));
    GlApiLinked().glVertexAttribPointer(index, size, type, normalised, stride, pointer);
}

void WrapBlit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1,
              GLint dy1, GLbitfield mask, GLenum filter) {
    Note("glBlitFramebuffer", sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1);
    GlApiLinked().glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

void WrapDeleteTextures(GLsizei n, const GLuint* names) {
    Note("glDeleteTextures", n);
    GlApiLinked().glDeleteTextures(n, names);
}

EGLSurface WrapPbuffer(EGLDisplay display, EGLConfig config, const EGLint* attribs) {
    Note("eglCreatePbufferSurface", attribs[1], attribs[3]);
    if (g_calls->failSurfaces) {
        --g_calls->failSurfaces;
        return EGL_NO_SURFACE;
    }
    return GlApiLinked().eglCreatePbufferSurface(display, config, attribs);
}

EGLSurface WrapWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                             const EGLint* attribs) {
    Note("eglCreateWindowSurface");
    if (g_calls->failSurfaces) {
        --g_calls->failSurfaces;
        return EGL_NO_SURFACE;
    }
    return GlApiLinked().eglCreateWindowSurface(display, config, window, attribs);
}

EGLBoolean WrapSwap(EGLDisplay display, EGLSurface surface) {
    ++g_calls->swaps;
    return GlApiLinked().eglSwapBuffers(display, surface);
}

}  // namespace

GlCalls::GlCalls() {
    ASSERTMSG(!g_calls, "one GlCalls at a time");
    g_calls                        = this;
    g_gl.glViewport                = WrapViewport;
    g_gl.glClear                   = WrapClear;
    g_gl.glEnableVertexAttribArray = WrapEnableAttrib;
    g_gl.glDisableVertexAttribArray = WrapDisableAttrib;
    g_gl.glVertexAttribPointer     = WrapAttribPointer;
    g_gl.glBlitFramebuffer         = WrapBlit;
    g_gl.glDeleteTextures          = WrapDeleteTextures;
    g_gl.eglCreatePbufferSurface   = WrapPbuffer;
    g_gl.eglCreateWindowSurface    = WrapWindowSurface;
    g_gl.eglSwapBuffers            = WrapSwap;
}

GlCalls::~GlCalls() {
    g_gl    = GlApiLinked();
    g_calls = nullptr;
}

std::vector<std::string> GlCalls::Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    }
    return out;
}
