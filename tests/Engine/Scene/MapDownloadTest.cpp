// The set's map as a player's archive gets it: the download controller of
// this process fetches it from the file peer (a process of its own) into
// Kv.dat, inside the interactive event context as the program's loop runs
// it (the client's map expansion runs only there), and the map is made from
// what the download stored.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Base/Os/Linux/LxTime.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnArchive.h"
#include "Client/Main/MainCli.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "content/Content.h"
#include "content/ContentMap.h"
#include "support/DnPeerSet.h"
#include "support/EvtActions.h"
#include "support/LogCapture.h"
#include "support/MapMissionExpect.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t kSetMapBase = 0x2030;

EvtActionQueue g_actions;
uint32_t (*g_idle)(uint32_t, uint32_t);

void OnTick(const EvtMsg&, const void*) {
    EvtRunActions(&g_actions);
}

void OnCreate(const EvtMsg&, const void*) {
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
}

const EvtHost kHost = {
    [](uint32_t (*proc)(uint32_t, uint32_t)) { g_idle = proc; },
    [](uint32_t (*)(uint32_t, uint32_t)) { g_idle = nullptr; },
    [] {},
    [](uint32_t) {},
    [] { return ExeTimeGetMs(); },
};

void Pump() {
    if (g_idle)
        g_idle(ExeTimeGetMs(), 1);
    LxTimeSleep(1);
}

// Runs the action on the context's next pass and waits for it.
void Do(std::function<void()> action) {
    bool done = false;
    g_actions.push_back([&] {
        action();
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] {
        Pump();
        return done;
    }));
}

bool s_fetched = false;
void OnFetched() {
    s_fetched = true;
}

std::vector<float> g_progress;
void OnProgress(uint32_t, uint32_t, float value) {
    g_progress.push_back(value);
}

TEST(MapDownload, TheSetsMapFetchedIntoTheArchiveIsTheMapItsWriterMade) {
    ContentRng rng(uint64_t(CONTENT_DEFAULT_SEED) << 32 | kSetMapBase);
    ContentMap m;
    ContentMapMake(rng, &m);

    MainCliInstallExpansions();
    EvtSetHost(&kHost);
    EvtSystemReset();
    DnPeerSet set;
    ASSERT_TRUE(set.Start(false));
    EvtCreate(OnCreate, 0, nullptr, nullptr);
    Pump();
    Do([&] { set.download.Begin(); });

    const uint32_t mapBase = kSetMapBase;
    Do([&] {
        s_fetched = false;
        DnRequestFiles(1, &mapBase, 0);
        DnWhenDone(OnFetched, 1);
    });
    bool fetched = false;
    EXPECT_TRUE(WaitUntil([&] {
        Do([&] {
            set.download.Pump(false);
            uint32_t percent = 0;
            DnProgress(&percent);  // the tracker's turn: it runs the callbacks
            fetched = s_fetched;
        });
        return fetched;
    }, 60000)) << "the map did not arrive";

    const FileId mapId = ContentFileIdOf(kSetMapBase);
    char16_t     name[FILE_ID_MAX_PATH];
    FileIdToName(mapId, name);
    Do([&] {
        DnRemoveCallback(OnFetched);
        HArchive archive = DnArchiveGetPrimary();
        ASSERT_TRUE(archive);
        EXPECT_TRUE(FileIdExists(archive, mapId, MAP_STREAM_STRIPPED));
        EXPECT_TRUE(FileIdExists(archive, mapId, MAP_STREAM_BLOATED)) << "the download's expansion stored no bloated copy";

        LogCapture log;
        g_progress.clear();
        ASSERT_TRUE(MapCreate(name, OnProgress, 5));
        EXPECT_TRUE(MapIsCreated());
        EXPECT_FALSE(log.Has(u"Creating default map"));
        ExpectMapMissionAsWritten(m);
        ExpectMapProgressShares(g_progress);
        MapDestroy();
    });
    // The file client lets its context go at the quit; the download stops
    // after it, outside, as the program's end does.
    EvtQuit();
    for (int i = 0; i < 50 && EvtContextCount(); ++i)
        Pump();
    EvtSetHost(nullptr);
    EvtSystemReset();
    set.Stop();
}

}  // namespace
