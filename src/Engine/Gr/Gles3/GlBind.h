// How the GL ES back end reaches EGL and GL ES: every function it calls goes
// through one table of pointers, filled with the linked libraries' functions,
// so that tests can wrap any of them to count, record or fail calls. Also the
// process-wide EGL display with its count of users, and the one fatal report
// of a GL error code.
#pragma once
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdint>

#define GL_API_EGL(X)                                                                         \
    X(eglBindAPI) X(eglChooseConfig) X(eglCreateContext) X(eglCreatePbufferSurface)          \
    X(eglGetConfigAttrib)                                                                    \
    X(eglCreateWindowSurface) X(eglDestroyContext) X(eglDestroySurface) X(eglGetError)       \
    X(eglGetPlatformDisplay) X(eglInitialize) X(eglMakeCurrent) X(eglQuerySurface)           \
    X(eglSwapBuffers) X(eglTerminate)

#define GL_API_GLES(X)                                                                        \
    X(glActiveTexture) X(glAttachShader) X(glBindBuffer) X(glBindBufferBase)                 \
    X(glBindFramebuffer) X(glBindSampler) X(glBindTexture) X(glBindVertexArray)              \
    X(glBlendFunc) X(glBlitFramebuffer) X(glBufferData) X(glBufferSubData) X(glClear)        \
    X(glClearColor) X(glColorMask) X(glCompileShader) X(glCompressedTexSubImage2D)           \
    X(glCreateProgram) X(glCreateShader) X(glCullFace) X(glDeleteBuffers)                    \
    X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteSamplers) X(glDeleteShader)         \
    X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc) X(glDepthMask) X(glDisable)   \
    X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawElements) X(glEnable)              \
    X(glEnableVertexAttribArray) X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers)    \
    X(glGenFramebuffers) X(glGenSamplers) X(glGenTextures) X(glGenVertexArrays)              \
    X(glGetActiveUniformsiv) X(glGetError) X(glGetFloatv) X(glGetIntegerv) X(glGetProgramiv) \
    X(glGetShaderiv) X(glGetStringi) X(glGetUniformBlockIndex) X(glGetUniformIndices)        \
    X(glGetUniformLocation) X(glLinkProgram)                                                 \
    X(glPixelStorei) X(glPolygonOffset) X(glReadPixels) X(glSamplerParameterf)               \
    X(glSamplerParameteri) X(glScissor) X(glShaderSource) X(glStencilFunc) X(glStencilOp)    \
    X(glTexImage2D) X(glTexStorage2D) X(glTexSubImage2D) X(glUniform1i) X(glUniform4f)       \
    X(glUniform4fv) X(glUniformBlockBinding) X(glUseProgram) X(glVertexAttribPointer)        \
    X(glViewport)

#define GL_API_SLOT(name) decltype(&::name) name;
struct GlApi {
    GL_API_EGL(GL_API_SLOT)
    GL_API_GLES(GL_API_SLOT)
};
#undef GL_API_SLOT

// The table every call of the back end goes through.
extern GlApi g_gl;
// The linked functions, for a test to restore the table or to call through.
const GlApi& GlApiLinked();

// Initialises the display when there is none (Mesa's surfaceless platform
// without a display, X11 otherwise), then counts one more user, also when
// initialising failed; true when a display exists. The last user's release
// terminates a display over X: the next user's is that of its own DISPLAY.
bool       IGlBindAcquireDisplay();
EGLDisplay IGlBindGetDisplay();
void       IGlBindReleaseDisplay();
uint32_t   IGlBindUsers();
// True when the display has no windows: surfaces are pbuffers.
bool       IGlBindSurfaceless();

// Fatal: "result != GL_NO_ERROR, result = 0x%04x" from the caller's file and line.
[[noreturn]] void IGlCheckResult(GLenum result, const char file[], int line);
