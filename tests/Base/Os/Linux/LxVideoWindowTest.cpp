// SDL video has one owner: two threads taking it at once (a crash report's
// dialog on one, a display query on another) must never both start it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <pthread.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "Base/Os/Linux/LxSecret.h"
#include "Base/Os/Linux/LxWindow.h"
#include "support/EnvScope.h"
#include "support/TempFolder.h"
#include "support/XServer.h"

namespace {

TEST(LxVideo, TwoThreadsNeverOwnVideoAtOnce) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    std::atomic<int>  holders{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int>  taken{0};
    auto churn = [&] {
        for (int i = 0; i < 50; ++i) {
            if (!LxVideoAcquire())
                continue;
            if (holders.fetch_add(1) != 0 || !SDL_WasInit(SDL_INIT_VIDEO))
                overlapped = true;
            ++taken;
            holders.fetch_sub(1);
            LxVideoRelease();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(LxVideoUsableHere());
}

std::atomic<int> s_forks{0};
void CountFork() {
    ++s_forks;
}

// Forks made while video starts; -1 when it does not start.
int ForksWhileVideoStarts() {
    static const bool counted = pthread_atfork(CountFork, nullptr, nullptr) == 0;
    if (!counted)
        return -1;
    s_forks = 0;
    if (!LxVideoAcquire())
        return -1;
    LxVideoRelease();
    return s_forks.load();
}

// With no session bus named, the bus library under SDL's input methods and
// screen saver forks the program to launch one, and a fork of a threaded
// sanitizer process can hang on the allocator's lock: the test main names an
// address that cannot connect, so starting video forks nothing.
TEST(LxVideo, StartingVideoForksNothing) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    EXPECT_EQ(ForksWhileVideoStarts(), 0);
}

// The program itself, started with no bus named (as the road tests start it),
// names none that could be launched: its video start forks nothing either,
// and it still knows it has no bus. A bus in the runtime folder is left alone.
TEST(LxVideo, TheProgramWithNoSessionBusForksNothing) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    TempFolder runtime;
    EnvScope   runtimeNamed("XDG_RUNTIME_DIR", runtime.Path().c_str());
    EnvScope   busNamed("DBUS_SESSION_BUS_ADDRESS", nullptr);

    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof(at.sun_path), "%s/bus", runtime.Path().c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    LxSessionBusNoAutostart();
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "a bus socket is there";
    EXPECT_TRUE(LxHasSessionBus());
    close(socketFd);
    unlink(at.sun_path);

    LxSessionBusNoAutostart();
    EXPECT_FALSE(LxHasSessionBus());
    EXPECT_EQ(ForksWhileVideoStarts(), 0);
}

// A thread that does not own video is told so; it does not take it over.
TEST(LxVideo, AnotherThreadsHoldRefusesTheSecondThread) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    ASSERT_TRUE(LxVideoAcquire());
    bool took = true, usable = true;
    std::thread other([&] {
        usable = LxVideoUsableHere();
        took   = LxVideoAcquire();
    });
    other.join();
    EXPECT_FALSE(usable);
    EXPECT_FALSE(took);
    // Counted: the owner's second hold keeps video after the first is given back.
    ASSERT_TRUE(LxVideoAcquire());
    LxVideoRelease();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    LxVideoRelease();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Video stopped and started again in one process, as the program does between
// its display queries and its windows: each start uses the named display,
// never SDL's offscreen stand-in (on which the program, taking itself for
// headless, made no download window and ended at start-up).
TEST(LxVideo, EveryStartFindsTheDisplay) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    for (int i = 0; i < 20; ++i) {
        int32_t w = 0, h = 0;
        LxGetScreenSize(&w, &h);
        EXPECT_EQ(w, 1280) << "start " << i;
        EXPECT_NE(LxGetDisplayDpi(), 0u);
        ASSERT_TRUE(LxVideoAcquire()) << "start " << i;
        const char* driver = SDL_GetCurrentVideoDriver();
        EXPECT_STREQ(driver ? driver : "none", "x11") << "start " << i;
        EXPECT_FALSE(LxDisplayHeadless()) << "start " << i;
        LxVideoRelease();
    }
}

}  // namespace
