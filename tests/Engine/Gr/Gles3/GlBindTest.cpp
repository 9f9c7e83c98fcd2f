// The EGL display's users and the failures of binding: a display that will
// not initialise makes context creation answer "no platform" with the EGL
// error in the log, and a GL error report is fatal with its code in four
// hexadecimal digits.
#include "Engine/Gr/Gles3/GlBind.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Engine/Gr/Gles3/GlDdi.h"
#include "support/GlRig.h"
#include "support/LogCapture.h"

TEST(GlBind, UsersAndTheDisplay) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_TRUE(IGlBindAcquireDisplay());
    EXPECT_TRUE(IGlBindAcquireDisplay());
    EXPECT_TRUE(IGlBindSurfaceless());
    EXPECT_EQ(IGlBindUsers(), 2u);
    IGlBindReleaseDisplay();
    IGlBindReleaseDisplay();
    EXPECT_EQ(IGlBindUsers(), 0u);
    // Forgotten at no users: the next user initialises EGL again.
    static uint32_t initialised;
    initialised       = 0;
    g_gl.eglInitialize = [](EGLDisplay d, EGLint* major, EGLint* minor) -> EGLBoolean {
        ++initialised;
        return GlApiLinked().eglInitialize(d, major, minor);
    };
    EXPECT_TRUE(IGlBindAcquireDisplay());
    EXPECT_EQ(initialised, 1u);
    IGlBindReleaseDisplay();
    g_gl = GlApiLinked();
}

TEST(GlBind, FailedInitialiseAnswersNoPlatform) {
    GlRig      gl;
    LogCapture log;
    g_gl.eglInitialize = [](EGLDisplay, EGLint*, EGLint*) -> EGLBoolean { return EGL_FALSE; };
    g_gl.eglGetError   = []() -> EGLint { return EGL_NOT_INITIALIZED; };
    EXPECT_EQ(gl.Create(), DDI_NO_PLATFORM);
    g_gl = GlApiLinked();
    EXPECT_TRUE(log.Has(u"eglInitialize failed: EGL error 12289"));
    EXPECT_EQ(gl.Context(), nullptr);
    EXPECT_EQ(IGlBindUsers(), 0u);
    // The next creation binds.
    EXPECT_EQ(gl.Create(), DDI_OK);
}

// The start-up's question whether this system draws: yes on Mesa, and a
// failing EGL gives its reason, the display left with no users either way.
TEST(GlBind, ProbeMakesAContextOrSaysWhyNot) {
    const uint32_t users      = IGlBindUsers();
    char           reason[96] = "";
    EXPECT_TRUE(GlProbe(reason, sizeof(reason))) << reason;
    g_gl.eglCreateContext = [](EGLDisplay, EGLConfig, EGLContext, const EGLint*) -> EGLContext {
        return EGL_NO_CONTEXT;
    };
    g_gl.eglGetError = []() -> EGLint { return EGL_BAD_MATCH; };
    EXPECT_FALSE(GlProbe(reason, sizeof(reason)));
    g_gl = GlApiLinked();
    EXPECT_STREQ(reason, "no GL ES 3 context (EGL error 0x3009)");
    EXPECT_EQ(IGlBindUsers(), users);
}

TEST(GlBindDeathTest, GlErrorReportIsFatal) {
    EXPECT_DEATH(IGlCheckResult(0x505, "GlBuffer.cpp", 10), "result = 0x0505");
}

TEST(GlBindDeathTest, ReleasingMoreThanAcquiredIsFatal) {
    EXPECT_DEATH(IGlBindReleaseDisplay(), "m_refCount");
}
