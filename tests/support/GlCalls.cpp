/*
 * Records GL and EGL calls by swapping entries of the g_gl table for wrappers while a GlCalls
 * object lives. Most wrappers write a line of text into its calls and then forward to the linked
 * function, so drawing goes on as usual. A few also refuse a call on request, keep shader sources,
 * count swaps or run a test's hook before a draw. The destructor puts the linked table back.
 * Nothing here locks, so the calls must come from one thread at a time.
 */
#include "GlCalls.h"

#include <sstream>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Gles3/GlBind.h"

namespace {

// The live recorder. The table holds plain function pointers, which carry no object, so the
// wrappers find it here.
GlCalls* g_calls;

template <class... A>
void Note(const char name[], A... args) {
    // Arguments follow the name, each after one space and in decimal: a viewport gives "glViewport
    // 0 0 1280 720", and clearing only colour gives "glClear 16384". Tests that compare text
    // depend on this form.
    std::ostringstream text;
    text << name;
    ((text << ' ' << args), ...);
    g_calls->calls.push_back(text.str());
}

void WrapViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    Note("glViewport", x, y, w, h);
    // Forwarding has to go through GlApiLinked: the entry in g_gl is this wrapper, and calling it
    // would recurse without end. The same holds for each wrapper below.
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
    // GLboolean is a character type and would be streamed as a raw character, hence the int. The
    // pointer is written as a number, which with a bound vertex buffer is the byte offset into it.
    Note("glVertexAttribPointer", index, size, type, int(normalised), stride,
         uintptr_t(pointer));
    GlApiLinked().glVertexAttribPointer(index, size, type, normalised, stride, pointer);
}

void WrapBlit(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1,
              GLint dy1, GLbitfield mask, GLenum filter) {
    // The mask and filter are passed on but not noted, so a colour blit and a depth blit of the
    // same rectangles read alike.
    Note("glBlitFramebuffer", sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1);
    GlApiLinked().glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

void WrapTexStorage(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h) {
    Note("glTexStorage2D", target, levels, format, w, h);
    GlApiLinked().glTexStorage2D(target, levels, format, w, h);
}

void WrapTexSubImage(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                     GLenum type, const void* pixels) {
    // Only the place and size of the upload are noted, not its format, type or texels.
    Note("glTexSubImage2D", target, level, x, y, w, h);
    GlApiLinked().glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}

void WrapCompressedTexSubImage(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                               GLenum format, GLsizei size, const void* data) {
    Note("glCompressedTexSubImage2D", target, level, x, y, w, h);
    GlApiLinked().glCompressedTexSubImage2D(target, level, x, y, w, h, format, size, data);
}

void WrapDeleteTextures(GLsizei n, const GLuint* names) {
    // The number of textures, not their names.
    Note("glDeleteTextures", n);
    GlApiLinked().glDeleteTextures(n, names);
}

EGLSurface WrapPbuffer(EGLDisplay display, EGLConfig config, const EGLint* attribs) {
    // EGL attribute lists alternate names and values, so 1 and 3 are the first two values. The
    // list must hold at least two pairs.
    Note("eglCreatePbufferSurface", attribs[1], attribs[3]);
    // The count is shared with window surfaces: set to 2, it refuses the next two surfaces of
    // either sort. A refused attempt has already been noted, so it shows in calls too.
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
    // Swaps are only counted and leave no line in calls, so they cannot be placed among the noted
    // calls.
    ++g_calls->swaps;
    return GlApiLinked().eglSwapBuffers(display, surface);
}

void WrapEnable(GLenum cap) {
    Note("glEnable", cap);
    GlApiLinked().glEnable(cap);
}

void WrapDisable(GLenum cap) {
    Note("glDisable", cap);
    GlApiLinked().glDisable(cap);
}

void WrapCullFace(GLenum mode) {
    Note("glCullFace", mode);
    GlApiLinked().glCullFace(mode);
}

void WrapFrontFace(GLenum mode) {
    Note("glFrontFace", mode);
    GlApiLinked().glFrontFace(mode);
}

void WrapBlendFunc(GLenum src, GLenum dst) {
    Note("glBlendFunc", src, dst);
    GlApiLinked().glBlendFunc(src, dst);
}

void WrapStencilOp(GLenum fail, GLenum zfail, GLenum pass) {
    Note("glStencilOp", fail, zfail, pass);
    GlApiLinked().glStencilOp(fail, zfail, pass);
}

void WrapStencilFunc(GLenum func, GLint ref, GLuint mask) {
    Note("glStencilFunc", func, ref, mask);
    GlApiLinked().glStencilFunc(func, ref, mask);
}

void WrapSamplerParameteri(GLuint sampler, GLenum name, GLint value) {
    Note("glSamplerParameteri", sampler, name, value);
    GlApiLinked().glSamplerParameteri(sampler, name, value);
}

void WrapSamplerParameterf(GLuint sampler, GLenum name, GLfloat value) {
    // Streamed with the default six significant digits, so 1.0f is noted as "1" and -0.5f as
    // "-0.5".
    Note("glSamplerParameterf", sampler, name, value);
    GlApiLinked().glSamplerParameterf(sampler, name, value);
}

void WrapBindSampler(GLuint unit, GLuint sampler) {
    Note("glBindSampler", unit, sampler);
    GlApiLinked().glBindSampler(unit, sampler);
}

void WrapBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    Note("glBufferData", target, size);
    GlApiLinked().glBufferData(target, size, data, usage);
}

void WrapUseProgram(GLuint program) {
    Note("glUseProgram", program);
    GlApiLinked().glUseProgram(program);
}

GLuint WrapCreateShader(GLenum type) {
    // Only vertex shaders use up the count; a fragment shader made in between passes. The refused
    // call is noted as "glCreateShader 35633 refused" and returns 0, GL's value for a shader that
    // could not be made, though no GL error is set.
    if (type == GL_VERTEX_SHADER && g_calls->failVertexShaders) {
        --g_calls->failVertexShaders;
        Note("glCreateShader", type, "refused");
        return 0;
    }
    Note("glCreateShader", type);
    return GlApiLinked().glCreateShader(type);
}

void WrapShaderSource(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* length) {
    // One entry for each string, so a shader given in three parts adds three. As in GL, a missing
    // length array or a negative length means that the string ends at its null; otherwise it need
    // not have one.
    for (GLsizei i = 0; i < count; ++i)
        g_calls->sources.push_back(length && length[i] >= 0 ? std::string(text[i], size_t(length[i]))
                                                            : std::string(text[i]));
    GlApiLinked().glShaderSource(shader, count, text, length);
}

void WrapLinkProgram(GLuint program) {
    Note("glLinkProgram");
    GlApiLinked().glLinkProgram(program);
}

void WrapDrawElements(GLenum mode, GLsizei count, GLenum type, const void* offset) {
    // The mode and index type are not noted.
    Note("glDrawElements", count, uintptr_t(offset));
    // The hook runs after the note and before the real draw, so it sees the GL state that this
    // draw will use and the target without it.
    if (g_calls->onDraw)
        g_calls->onDraw();
    GlApiLinked().glDrawElements(mode, count, type, offset);
}

void WrapDrawArrays(GLenum mode, GLint first, GLsizei count) {
    Note("glDrawArrays", first, count);
    // The same point as for indexed draws, so one hook covers both kinds.
    if (g_calls->onDraw)
        g_calls->onDraw();
    GlApiLinked().glDrawArrays(mode, first, count);
}

void WrapDepthFunc(GLenum func) {
    Note("glDepthFunc", func);
    GlApiLinked().glDepthFunc(func);
}

void WrapPolygonOffset(GLfloat factor, GLfloat units) {
    Note("glPolygonOffset", factor, units);
    GlApiLinked().glPolygonOffset(factor, units);
}

GLint WrapGetUniformLocation(GLuint program, const GLchar* name) {
    // The location found is not noted, only the name asked for.
    Note("glGetUniformLocation", name);
    return GlApiLinked().glGetUniformLocation(program, name);
}

}  // namespace

GlCalls::GlCalls() {
    // A second recorder would take over g_calls, and whichever went first would unhook both.
    ASSERTMSG(!g_calls, "one GlCalls at a time");
    g_calls                        = this;
    // Entries not replaced from here on keep calling GL directly and leave no trace in calls. A
    // new wrapper needs its line here to take effect.
    g_gl.glViewport                = WrapViewport;
    g_gl.glClear                   = WrapClear;
    g_gl.glEnableVertexAttribArray = WrapEnableAttrib;
    g_gl.glDisableVertexAttribArray = WrapDisableAttrib;
    g_gl.glVertexAttribPointer     = WrapAttribPointer;
    g_gl.glBlitFramebuffer         = WrapBlit;
    g_gl.glDeleteTextures          = WrapDeleteTextures;
    g_gl.glTexStorage2D            = WrapTexStorage;
    g_gl.glTexSubImage2D           = WrapTexSubImage;
    g_gl.glCompressedTexSubImage2D = WrapCompressedTexSubImage;
    g_gl.eglCreatePbufferSurface   = WrapPbuffer;
    g_gl.eglCreateWindowSurface    = WrapWindowSurface;
    g_gl.eglSwapBuffers            = WrapSwap;
    g_gl.glEnable                  = WrapEnable;
    g_gl.glDisable                 = WrapDisable;
    g_gl.glCullFace                = WrapCullFace;
    g_gl.glFrontFace               = WrapFrontFace;
    g_gl.glBlendFunc               = WrapBlendFunc;
    g_gl.glStencilOp               = WrapStencilOp;
    g_gl.glStencilFunc             = WrapStencilFunc;
    g_gl.glSamplerParameteri       = WrapSamplerParameteri;
    g_gl.glSamplerParameterf       = WrapSamplerParameterf;
    g_gl.glBindSampler             = WrapBindSampler;
    g_gl.glBufferData              = WrapBufferData;
    g_gl.glUseProgram              = WrapUseProgram;
    g_gl.glCreateShader            = WrapCreateShader;
    g_gl.glShaderSource            = WrapShaderSource;
    g_gl.glLinkProgram             = WrapLinkProgram;
    g_gl.glDrawElements            = WrapDrawElements;
    g_gl.glDrawArrays              = WrapDrawArrays;
    g_gl.glDepthFunc               = WrapDepthFunc;
    g_gl.glPolygonOffset           = WrapPolygonOffset;
    g_gl.glGetUniformLocation      = WrapGetUniformLocation;
}

GlCalls::~GlCalls() {
    // The whole table is restored, which also undoes replacements made by others meanwhile. It
    // comes before g_calls is cleared, as the wrappers use that pointer unchecked.
    g_gl    = GlApiLinked();
    g_calls = nullptr;
}

std::vector<std::string> GlCalls::Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        // A plain prefix match: "glDraw" finds both kinds of draw, and "glEnable" also finds
        // "glEnableVertexAttribArray". A trailing space, as in "glEnable ", keeps to the one
        // function. An empty prefix returns every line.
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    }
    return out;
}
