// The program's loop in this process on the real executive: start-up's
// context runs its passes on a worker until a quit request from another
// thread ends it, and the executive returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Base/Os/Exe/ExeIo.h"
#include "Client/Main/MainCli.h"
#include "Engine/Event/EvtContext.h"

namespace {

std::atomic<uint32_t> g_ticks{0};
std::atomic<uint32_t> g_quits{0};

void CountTick(const EvtMsg&, const void*) { ++g_ticks; }
void CountQuit(const EvtMsg&, const void*) { ++g_quits; }

void OnCreate(const EvtMsg& msg, const void* data) {
    MainCliOnCreate(msg, data);
    EvtHandlerRegister(EVENT_TICK, CountTick, 0);
    EvtHandlerRegister(EVENT_QUIT, CountQuit, 0);
}

}  // namespace

TEST(MainLoop, PassesRunUntilQuit) {
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EvtQuit();
    });
    IoRun();
    quitter.join();
    EXPECT_GT(g_ticks.load(), 0u);
    EXPECT_EQ(g_quits.load(), 1u);
    EXPECT_EQ(EvtGetFrameRate(), 60u);
    EXPECT_EQ(EvtContextCount(), 0u);
}
