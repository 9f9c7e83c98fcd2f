// The program's loop in this process on the real executive: start-up's
// context runs its passes on a worker until a quit request from another
// thread ends it, and the executive returns. As in the program, the data
// archive is open before the interface starts (its screens read their texts
// from it); here it is a fresh one in a folder of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Base/Os/Exe/ExeIo.h"
#include "Client/Download/DnArchive.h"
#include "Client/Main/MainCli.h"
#include "Engine/Event/EvtContext.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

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
    TempFolder folder;
    DnArchiveSetFolder(folder.PathW().c_str());
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    // The quit comes after a few passes, not after a spell: a loaded machine
    // can hold the worker back for longer than any spell.
    std::thread quitter([] {
        WaitUntil([] { return g_ticks.load() >= 3; });
        EvtQuit();
    });
    IoRun();
    quitter.join();
    EXPECT_GE(g_ticks.load(), 3u);
    EXPECT_EQ(g_quits.load(), 1u);
    EXPECT_EQ(EvtGetFrameRate(), 60u);
    EXPECT_EQ(EvtContextCount(), 0u);
    DnArchiveClose();
}
