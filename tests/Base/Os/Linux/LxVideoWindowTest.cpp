// SDL video has one owner: two threads taking it at once (a crash report's
// dialog on one, a display query on another) must never both start it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "Base/Os/Linux/LxWindow.h"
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

// With no session bus named, the bus library under SDL's input methods and
// screen saver forks the program to launch one, and a fork of a threaded
// sanitizer process can hang on the allocator's lock: the test main names an
// address that cannot connect, so starting video forks nothing.
TEST(LxVideo, StartingVideoForksNothing) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    static const bool counted = pthread_atfork(CountFork, nullptr, nullptr) == 0;
    ASSERT_TRUE(counted);
    s_forks = 0;
    ASSERT_TRUE(LxVideoAcquire());
    LxVideoRelease();
    EXPECT_EQ(s_forks.load(), 0);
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
