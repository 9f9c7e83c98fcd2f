// The download controller's bookkeeping in front of a recording file client:
// batching, the kept cancelable requests, pausing, the update decision and the
// done callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/OsMutex.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnBloat.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Net/Cli/GcStore.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "content/Content.h"
#include "content/ContentPlain.h"
#include "peer/PeerFile.h"
#include "support/DnTempArchive.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"
#include "support/WaitUntil.h"

namespace {

using Ids = std::vector<uint32_t>;

struct Request {
    Ids      baseIds;
    uint32_t fcFlags;
    uint32_t task;
};

// Every task runs until the test ends it.
struct Recorder {
    std::vector<Request>         requests;
    std::vector<uint32_t>        cancelled;
    std::map<uint32_t, uint32_t> taskState;
    uint32_t                     lastTask      = 0;
    uint32_t                     state         = FILECLI_STATE_LOOKUP;
    uint32_t                     programFileId = 0;
    uint32_t                     programTask   = 0;
    uint32_t                     mode          = 0;
    uint32_t                     progressState = FILECLI_STATE_CONNECTED;
    FcProgress                   progress{};
};
Recorder* s_rec;

uint32_t NewTask() {
    uint32_t task = ++s_rec->lastTask;
    s_rec->taskState[task] = FILECLI_STATE_CONNECTED;
    return task;
}

const DnFileClient kRecorder = {
    [](HArchive, HArchive, uint32_t) {},
    [] {},
    [] {},
    [](const uint32_t ids[], uint32_t count, uint32_t flags) {
        uint32_t task = NewTask();
        s_rec->requests.push_back({Ids(ids, ids + count), flags, task});
        return task;
    },
    [] { return s_rec->programTask = NewTask(); },
    [](uint32_t task) {
        s_rec->cancelled.push_back(task);
        s_rec->taskState[task] = FILECLI_STATE_COMPLETE;
    },
    [](uint32_t* programFileId) {
        *programFileId = s_rec->programFileId;
        return s_rec->state;
    },
    [](uint32_t task) { return s_rec->taskState.at(task); },
    [](FcProgress* progress) {
        *progress = s_rec->progress;
        return s_rec->progressState;
    },
    [](uint32_t mode) { s_rec->mode = mode; },
};

class DnApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_rec = &rec;
        DnArchiveOpen(0);
        DnEnable(1);
        DnSetFileClient(&kRecorder);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        DnStart(0, 0);
    }
    void TearDown() override {
        DnSetPaused(0);
        DnSetMode(0);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        DnStop();
        DnSetFileClient(nullptr);
        DnEnable(0);
        s_rec = nullptr;
    }

    void Finish(uint32_t task, uint32_t state = FILECLI_STATE_COMPLETE) { rec.taskState[task] = state; }

    Recorder     rec;
    PropContext* context = nullptr;
};

// Each row: the interface mode, the requests made in it, and the file client
// tasks they make once the controller is pumped.
struct BatchCase {
    const char*           name;
    uint32_t              mode;
    std::vector<Request>  made;      // fcFlags here: the controller's flags
    std::vector<Request>  expected;  // the file client's tasks
};

const BatchCase kBatchCases[] = {
    {"same flags while batching become one task", 1,
     {{{0x2001, 0x2002}, DOWNLOAD_FLAG_CANCELABLE, 0}, {{0x2003}, DOWNLOAD_FLAG_CANCELABLE, 0}},
     {{{0x2001, 0x2002, 0x2003}, FC_PRIORITY_NORMAL, 1}}},
    {"other flags flush the batch first", 4,
     {{{0x2001}, 0, 0}, {{0x2002}, 0, 0}, {{0x2003}, DOWNLOAD_FLAG_URGENT, 0}},
     {{{0x2001, 0x2002}, FC_PRIORITY_NORMAL, 1}, {{0x2003}, FC_PRIORITY_URGENT, 2}}},
    {"mode 0 requests at once", 0,
     {{{0x2001}, 0, 0}, {{0x2002}, 0, 0}},
     {{{0x2001}, FC_PRIORITY_NORMAL, 1}, {{0x2002}, FC_PRIORITY_NORMAL, 2}}},
    {"flags become priority and expansion flags", 0,
     {{{0x2001}, DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, 0},
      {{0x2002}, DOWNLOAD_FLAG_NO_DEPENDS, 0},
      {{0x2003}, DOWNLOAD_FLAG_ALL_FILES | DOWNLOAD_FLAG_URGENT, 0}},
     {{{0x2001}, FC_PRIORITY_LOW, 1},
      {{0x2002}, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS, 2},
      {{0x2003}, FC_PRIORITY_URGENT | FC_REQUEST_ALL_FILES, 3}}},
};

TEST_F(DnApiTest, Batching) {
    for (const BatchCase& c : kBatchCases) {
        SCOPED_TRACE(c.name);
        rec.requests.clear();
        rec.lastTask = 0;
        DnSetMode(c.mode);
        for (const Request& r : c.made)
            DnRequestFiles(uint32_t(r.baseIds.size()), r.baseIds.data(), r.fcFlags);
        DnPump();
        ASSERT_EQ(rec.requests.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(rec.requests[i].baseIds, c.expected[i].baseIds) << i;
            EXPECT_EQ(rec.requests[i].fcFlags, c.expected[i].fcFlags) << i;
            EXPECT_EQ(rec.requests[i].task, c.expected[i].task) << i;
        }
        DnCancelAll();
    }
    // The file client's mode follows the interface's.
    DnSetMode(1);
    EXPECT_EQ(rec.mode, 0x40000002u);
    DnSetMode(4);
    EXPECT_EQ(rec.mode, 0xC0000002u);
}

// The pre-game screens batch their requests (the character scene's slot
// files among them), and nothing there reads the progress: the controller's
// tick starts a pass's batch as one task, and a request made after it waits
// for the next tick. (An open batch was never fetched, and a character
// waited for its items for ever.)
TEST_F(DnApiTest, TheTickStartsTheOpenBatch) {
    DnSetMode(1);
    const Ids first = {0x103010, 0x103011}, second = {0x103020}, later = {0x103030};
    DnRequestFiles(uint32_t(first.size()), first.data(), DOWNLOAD_FLAG_URGENT);
    DnRequestFiles(uint32_t(second.size()), second.data(), DOWNLOAD_FLAG_URGENT);
    EXPECT_TRUE(rec.requests.empty());
    DnUpdate();
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].baseIds, (Ids{0x103010, 0x103011, 0x103020}));
    EXPECT_EQ(rec.requests[0].fcFlags, FC_PRIORITY_URGENT);
    DnUpdate();
    EXPECT_EQ(rec.requests.size(), 1u) << "an empty batch starts nothing";
    DnRequestFiles(uint32_t(later.size()), later.data(), DOWNLOAD_FLAG_URGENT);
    EXPECT_EQ(rec.requests.size(), 1u);
    DnUpdate();
    ASSERT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(rec.requests[1].baseIds, later);
}

TEST_F(DnApiTest, PauseKeepsUnfinishedCancelableRequests) {
    uint32_t done = 0x2001, running = 0x2002, later = 0x2003, plain = 0x2004;
    DnRequestFiles(1, &done, DOWNLOAD_FLAG_CANCELABLE);
    DnRequestFiles(1, &running, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    Finish(1);
    DnSetPaused(1);
    EXPECT_EQ(rec.cancelled, (std::vector<uint32_t>{2}));

    // Paused: a cancelable request waits (task -1), a plain one starts.
    DnRequestFiles(1, &later, DOWNLOAD_FLAG_CANCELABLE);
    DnRequestFiles(1, &plain, 0);
    ASSERT_EQ(rec.requests.size(), 3u);
    EXPECT_EQ(rec.requests[2].baseIds, Ids{plain});

    // The resume starts what waited and what the pause cancelled, not what had finished.
    DnSetPaused(0);
    ASSERT_EQ(rec.requests.size(), 5u);
    EXPECT_EQ(rec.requests[3].baseIds, Ids{later});
    EXPECT_EQ(rec.requests[4].baseIds, Ids{running});

    // Cancelling all cancels the kept unfinished tasks only.
    rec.cancelled.clear();
    Finish(rec.requests[3].task);
    DnCancelAll();
    EXPECT_EQ(rec.cancelled, (std::vector<uint32_t>{rec.requests[4].task}));
}

// A cinematic holds cancelable transfers back as a pause does; its end asks
// for them again only when the interface has not paused too.
TEST_F(DnApiTest, CinematicHoldsTransfersBack) {
    uint32_t running = 0x2002, later = 0x2003;
    DnRequestFiles(1, &running, DOWNLOAD_FLAG_CANCELABLE);
    DnSetCinematic(1);
    EXPECT_EQ(rec.cancelled, (std::vector<uint32_t>{1}));
    DnRequestFiles(1, &later, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_EQ(rec.requests.size(), 1u);
    DnSetPaused(1);
    DnSetCinematic(0);
    EXPECT_EQ(rec.requests.size(), 1u) << "still paused";
    DnSetPaused(0);
    ASSERT_EQ(rec.requests.size(), 3u);
    EXPECT_EQ(rec.requests[1].baseIds, Ids{running});
    EXPECT_EQ(rec.requests[2].baseIds, Ids{later});
    DnCancelAll();
}

TEST_F(DnApiTest, ExtrasReplaceListB) {
    DnRequestExtras();
    ASSERT_EQ(rec.requests.size(), 2u);
    uint32_t        count1, count2;
    const uint32_t* m1 = ConstManifestGet(1, &count1);
    const uint32_t* m2 = ConstManifestGet(2, &count2);
    EXPECT_EQ(rec.requests[0].baseIds, Ids(m1, m1 + count1));
    EXPECT_EQ(rec.requests[0].fcFlags, FC_PRIORITY_NORMAL);
    EXPECT_EQ(rec.requests[1].baseIds, Ids(m2, m2 + count2));
    EXPECT_EQ(rec.requests[1].fcFlags, FC_PRIORITY_LOW);
    // Asked again, the unfinished extras are cancelled first.
    Finish(1);
    DnRequestExtras();
    EXPECT_EQ(rec.cancelled, (std::vector<uint32_t>{2}));
    EXPECT_EQ(rec.requests.size(), 4u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using DnApiDeathTest = DnApiTest;

TEST_F(DnApiDeathTest, LowPriorityNeedsACancelableFlag) {
    uint32_t id = 0x2001;
    EXPECT_DEATH(DnRequestFiles(1, &id, DOWNLOAD_FLAG_LOW_PRIORITY), "DOWNLOAD_FLAG_CANCELABLE");
    EXPECT_DEATH(DnSetMode(5), "No valid case for switch variable 'mode'");
}

// The loading screen refuses new low-priority requests, but one made before it
// and paused meanwhile starts again on the resume.
TEST_F(DnApiDeathTest, LoadingScreenRefusesOnlyNewLowPriorityRequests) {
    uint32_t   id    = 0x2001;
    uint32_t   flags = DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE_EXTRA;
    FcProgress none{};
    DnRequestFiles(1, &id, flags);
    DnSetPaused(1);
    DnTrackStartFrom(0, 1, &none);
    EXPECT_DEATH(DnRequestFiles(1, &id, flags), "ITrackIsLoadingScreenActive");
    DnSetPaused(0);
    DnTrackStop();
    ASSERT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(rec.requests[1].fcFlags, FC_PRIORITY_LOW);
}

// What the headless download's states go through, from what the file servers
// announce and how the task ends.
struct UpdateCase {
    const char* name;
    uint32_t    image;
    uint32_t    fcState;
    bool        ownExecutable;
    uint32_t    taskEnd;
    uint32_t    first, second;
};

const UpdateCase kUpdateCases[] = {
    {"the executable is current", 0, FILECLI_STATE_COMPLETE, true, FILECLI_STATE_COMPLETE,
     DN_UPDATE_MANIFEST, DN_UPDATE_DONE},
    {"an image takes every file", 1, FILECLI_STATE_COMPLETE, true, FILECLI_STATE_COMPLETE,
     DN_UPDATE_MANIFEST, DN_UPDATE_DONE},
    {"the start files fail", 0, FILECLI_STATE_COMPLETE, true, FILECLI_STATE_CONNECT_FAILURE,
     DN_UPDATE_MANIFEST, DN_UPDATE_FAILED},
    // The program comes from its package: the player is told, nothing is fetched.
    {"a new executable", 0, FILECLI_STATE_COMPLETE, false, FILECLI_STATE_COMPLETE,
     DN_UPDATE_FAILED, DN_UPDATE_FAILED},
    {"no file server", 0, FILECLI_STATE_CONNECT_FAILURE, false, FILECLI_STATE_COMPLETE,
     DN_UPDATE_FAILED, DN_UPDATE_FAILED},
};

std::vector<std::u16string> s_messages;

TEST_F(DnApiTest, UpdateStates) {
    DnSetMessageDialog([](const char16_t text[]) { s_messages.push_back(text); });
    for (const UpdateCase& c : kUpdateCases) {
        SCOPED_TRACE(c.name);
        rec        = Recorder{};
        s_messages.clear();
        LogCapture log;
        DnStart(c.image, 0);
        EXPECT_EQ(DnUpdate(), DN_UPDATE_DECIDING);  // still looking the servers up
        rec.state = c.fcState;
        if (c.fcState == FILECLI_STATE_COMPLETE)
            rec.programFileId = c.ownExecutable ? ConstGetExeFileId() : ConstGetExeFileId() + 1;
        EXPECT_EQ(DnUpdate(), c.first);
        for (auto& [task, state] : rec.taskState)
            state = c.taskEnd;
        EXPECT_EQ(DnUpdate(), c.second);

        if (c.first == DN_UPDATE_MANIFEST) {
            uint32_t        count;
            const uint32_t* ids = ConstManifestGet(0, &count);
            ASSERT_EQ(rec.requests.size(), 1u);
            EXPECT_EQ(rec.requests[0].baseIds, Ids(ids, ids + count));
            EXPECT_EQ(rec.requests[0].fcFlags, FC_PRIORITY_URGENT | (c.image ? FC_REQUEST_ALL_FILES : 0));
        }
        EXPECT_EQ(rec.programTask, 0u) << "no program file is ever fetched";
        bool newer = c.fcState == FILECLI_STATE_COMPLETE && !c.ownExecutable;
        EXPECT_EQ(log.Has(u"a newer client is needed, and it comes through the package"), newer);
        ASSERT_EQ(s_messages.size(), newer ? 1u : 0u);
        if (newer) {
            EXPECT_EQ(s_messages[0].rfind(u"Update Required\n\n", 0), 0u);
        }
    }
    DnSetMessageDialog(nullptr);
}

// The server in use announces another build's program file: the program is
// never fetched (it comes through the package), the player is told once, and
// the update ends whatever the server announces after that.
TEST_F(DnApiTest, AnotherBuildsProgramFileIsNeverFetched) {
    rec = Recorder{};
    s_messages.clear();
    DnSetMessageDialog([](const char16_t text[]) { s_messages.push_back(text); });
    DnStart(0, 0);
    rec.state         = FILECLI_STATE_COMPLETE;
    rec.programFileId = ConstGetExeFileId() + 1;
    EXPECT_EQ(DnUpdate(), DN_UPDATE_FAILED);
    rec.programFileId = ConstGetExeFileId();
    EXPECT_EQ(DnUpdate(), DN_UPDATE_FAILED);
    EXPECT_EQ(rec.programTask, 0u);
    EXPECT_TRUE(rec.requests.empty());
    EXPECT_EQ(s_messages.size(), 1u);
    DnSetMessageDialog(nullptr);
}

int s_calls[2];
void Downloaded() {
    ++s_calls[0];
}
void Completed() {
    ++s_calls[1];
}

TEST_F(DnApiTest, DoneCallbacks) {
    s_calls[0] = s_calls[1] = 0;
    // Nothing outstanding: at once.
    DnWhenDone(Downloaded, 0);
    EXPECT_EQ(s_calls[0], 1);

    uint32_t id = 0x2001;
    DnRequestFiles(1, &id, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_TRUE(DnIsDownloading());
    DnWhenDone(Downloaded, 0);
    DnWhenDone(Downloaded, 0);  // kept once
    DnWhenDone(Completed, 1);
    DnTrackStatus status;

    // Before the request is expanded its files are not counted yet.
    rec.progress = {0, 0, 0, 0, 0, 0, 0, 1};
    DnProgressEx(&status);
    EXPECT_EQ(s_calls[0], 1);
    EXPECT_TRUE(DnIsDownloading());

    rec.progress = {0, 0, 3, 0, 1, 3, 4096, 0};
    DnProgressEx(&status);
    EXPECT_EQ(s_calls[0], 2);
    EXPECT_EQ(s_calls[1], 0);
    EXPECT_FALSE(DnIsDownloading());

    // Complete: the kept requests are let go, so a cancel finds nothing.
    rec.progress.bloatIndex = 3;
    rec.progressState       = FILECLI_STATE_COMPLETE;
    DnProgressEx(&status);
    EXPECT_EQ(s_calls[0], 2);
    EXPECT_EQ(s_calls[1], 1);
    DnCancelAll();
    EXPECT_TRUE(rec.cancelled.empty());

    DnRequestFiles(1, &id, 0);
    DnWhenDone(Downloaded, 0);
    DnRemoveCallback(Downloaded);
    DnProgressEx(&status);
    EXPECT_EQ(s_calls[0], 2);
}

}  // namespace

// ---- Against the loopback peer's file role, with the instance's archive in a
// temporary folder ----

namespace {

// No file server name resolves.
uint32_t ResolveNothing(const char[], uint32_t[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    *count = 0;
    return LX_LOOKUP_FAILED;
}

// The generated content's file names by base id, from its files.txt.
std::map<uint32_t, std::string> ReadNames(const std::string& dir) {
    std::ifstream                   in(dir + "/files.txt");
    std::map<uint32_t, std::string> names;
    std::string                     kind, name, rest;
    uint32_t                        fileId, baseId;
    while (in >> kind >> fileId >> baseId >> name) {
        std::getline(in, rest);
        names[baseId] = dir + "/" + name;
    }
    return names;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Ids Manifest(uint32_t manifest) {
    uint32_t        count;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    return Ids(ids, ids + count);
}

class DnApiLoopback : public ::testing::Test {
protected:
    void Start(uint32_t maxBytes, LxResolveProc resolver = ResolveToLoopback) {
        std::filesystem::create_directories(folder / "content");
        content = folder / "content";
        ASSERT_TRUE(PeerFileWriteGameContent(content.c_str(), 0, 4096, maxBytes, 3));
        Launch(resolver);
    }

    // The download controller against a file peer serving the content folder.
    void Launch(LxResolveProc resolver = ResolveToLoopback) {
        std::filesystem::create_directories(folder / "run");
        // The single-instance and self-update locks of this test alone.
        setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        DnTempArchiveUse(folder.Path());

        content = folder / "content";
        names   = ReadNames(content);
        if (!server)
            server = PeerFileStart(content.c_str(), nullptr);
        ASSERT_TRUE(server);
        LxLookupSetResolver(resolver);
        FcSrvSetPorts(PeerFileGetPort(server), PeerFileGetPort(server));

        DnEnable(1);
        ASSERT_EQ(DnInit(), 1u);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        DnStart(0, 0);
        DnTrackStart(0, 0);
        started = true;
    }

    // The program's shutdown; the peer goes on.
    void Stop() {
        if (started) {
            DnTrackStop();
            PropContextSet(nullptr);
            PropContextDestroy(context);
            DnStop();
            OsSingleInstanceRelease();
            started = false;
        }
    }

    void TearDown() override {
        Stop();
        if (server)
            PeerFileStop(server);
        DnArchiveSetOs(nullptr);
        LxLookupSetResolver(nullptr);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
        DnEnable(0);
        unsetenv("XDG_RUNTIME_DIR");
    }

    // Pumps the headless download until it ends; the percent shown never goes down.
    uint32_t RunUpdate() {
        uint32_t state = DN_UPDATE_DECIDING, shown = 0;
        WaitUntil([&] {
            state = DnUpdate();
            DnTrackStatus status;
            DnProgressEx(&status);
            EXPECT_GE(status.percent4k, shown);
            shown = status.percent4k;
            return state >= DN_UPDATE_PATCHED;
        }, 20000);
        return state;
    }

    bool Present(uint32_t baseId) {
        std::vector<uint8_t> stored;
        return FcArchiveRead(baseId, &stored) && stored == ReadAll(names[baseId]);
    }

    TempFolder                      folder;
    std::string                     content;
    std::map<uint32_t, std::string> names;
    PeerFileServer*                 server  = nullptr;
    PropContext*                    context = nullptr;
    bool                            started = false;
};

TEST_F(DnApiLoopback, StartFilesDownloadAndTheGameMayStart) {
    Start(16 * 1024);
    // The game client's records live in the instance's archive.
    uint32_t machine = 0x1234;
    ASSERT_TRUE(GcStoreWrite(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID, &machine, 4));
    EXPECT_TRUE(FileIdExists(DnArchiveGetPrimary(), GC_FILE_CLIENT, GC_STREAM_MACHINE_ID));

    EXPECT_EQ(RunUpdate(), DN_UPDATE_DONE);
    for (uint32_t baseId : Manifest(0))
        EXPECT_TRUE(Present(baseId)) << std::hex << baseId;
    DnTrackStatus status;
    DnProgressEx(&status);
    EXPECT_EQ(status.percent4k, DNTRACK_COMPLETE);
    EXPECT_FALSE(DnIsDownloading());
    // The executable is current: it was never fetched.
    EXPECT_EQ(PeerFileGetSentCount(server, ConstGetExeFileId()), 0u);
    // Every manifest the client knows is served.
    for (uint32_t manifest = 1; manifest < 3; ++manifest) {
        for (uint32_t baseId : Manifest(manifest))
            EXPECT_TRUE(names.count(baseId)) << std::hex << baseId;
    }
}

bool s_done;
void OnDone() {
    s_done = true;
}

TEST_F(DnApiLoopback, CancelAllMidwayThenALaterRequestCompletes) {
    Start(256 * 1024);
    Ids extra = Manifest(1);
    DnRequestFiles(uint32_t(extra.size()), extra.data(), DOWNLOAD_FLAG_CANCELABLE);
    FcProgress progress{};
    ASSERT_TRUE(WaitUntil([&] {
        DnPump();
        FcGetProgress(&progress);
        // Past the depend table: files of the request itself have come, and
        // the table's own fetch (no request's to cancel) has been stored.
        uint32_t have, busy;
        return !progress.unresolved && progress.downloadIndex > 2 &&
               FcArchiveQuery(FC_PRIORITY_URGENT, PeerFileGetDependFileId(server), FC_BASE_ID_DEPEND_TABLE,
                              &have, &busy) && !busy;
    }));
    ASSERT_LT(progress.bloatIndex, progress.totalFileCount);
    DnCancelAll();
    EXPECT_EQ(FcGetTaskState(0), FILECLI_STATE_COMPLETE);  // no task left

    Ids later = Manifest(2);
    s_done    = false;
    DnRequestFiles(uint32_t(later.size()), later.data(), 0);
    DnWhenDone(OnDone, 1);  // once stored, not only downloaded
    ASSERT_TRUE(WaitUntil([&] {
        DnTrackStatus status;
        DnProgressEx(&status);
        return s_done;
    }, 20000));
    for (uint32_t baseId : later)
        EXPECT_TRUE(Present(baseId)) << std::hex << baseId;
}

// After the start-up download, the item file table's files (an urgent,
// dependency-free request) come from the file peer, and once the loading
// screen's reading of the progress sees them stored, the items whose files
// arrived are announced.
TEST_F(DnApiLoopback, ItemFilesAskedForAfterTheStartUpDownloadAreAnnouncedOnceStored) {
    Start(16 * 1024);
    ASSERT_EQ(RunUpdate(), DN_UPDATE_DONE);
    UiMsgLog log({{ITEM_UI_FILES_ARRIVED, 1, 0}});
    Ids      later = Manifest(2);
    ItemCliSetFileNotify(1);
    ItemCliFileTableRegister(0x77, uint32_t(later.size()), later.data());
    EXPECT_FALSE(ItemCliFileTableIsDone(later[0]));
    ASSERT_TRUE(WaitUntil([&] {
        DnTrackStatus status;
        DnProgressEx(&status);
        return !log.Of(ITEM_UI_FILES_ARRIVED).empty();
    }, 20000));
    EXPECT_EQ(log.Of(ITEM_UI_FILES_ARRIVED)[0].words, (std::vector<uintptr_t>{0x77}));
    for (uint32_t baseId : later) {
        EXPECT_TRUE(ItemCliFileTableIsDone(baseId)) << std::hex << baseId;
        EXPECT_TRUE(Present(baseId)) << std::hex << baseId;
    }
    ItemCliFileTableReset();
}

std::atomic<uint32_t> s_expansions;
std::atomic<bool>     s_failNext;
// The file whose expansions are counted (and failed): the set has other models.
std::atomic<uint32_t> s_countedId;

// Stands for a model expansion: the file, then what it adds.
bool ExpandModel(uint32_t fileId, uint32_t bytes, const void* data, std::vector<uint8_t>* out, void** state) {
    if (fileId == s_countedId) {
        ++s_expansions;
        if (s_failNext.exchange(false))
            return false;
    }
    auto* p = static_cast<const uint8_t*>(data);
    out->assign(p, p + bytes);
    out->insert(out->end(), {'e', 'x', 'p', 'a', 'n', 'd', 'e', 'd'});
    if (state)
        *state = nullptr;
    return true;
}

// What becomes of the expansion at the start: it runs; it is cut after the
// file id's stored form went, or after the expansion was stored under the
// file id but before the base id moved to it; it fails.
enum Cut { CUT_NONE, CUT_FILE_DELETED, CUT_NOT_LINKED, CUT_FAILS };

// A build without the model expansion keeps a downloaded model as it came and
// marks it; the next start of a build with the expansion expands it before the
// download starts, without fetching it again, and it reads back expanded. A
// start cut midway leaves a file the download fetches again and expands.
TEST_F(DnApiLoopback, AFileStoredWithoutItsExpansionIsExpandedAtTheNextStart) {
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    uint32_t     modelBase = Manifest(0)[5], plainBase = Manifest(0)[6];
    ContentBytes model;
    ContentRiffBegin(&model, 2);
    ContentRiffChunk(&model, 3000, ContentBytes(40, 7));
    for (ContentEntry& e : set) {
        if (e.baseId == modelBase)
            e.data = model;
    }
    std::filesystem::create_directories(folder / "content");
    ASSERT_TRUE(ContentWriteEntries((folder / "content").c_str(), set));
    uint32_t modelId = ContentFileIdOf(modelBase), plainId = ContentFileIdOf(plainBase);
    s_countedId      = modelId;
    std::vector<uint8_t> expected;
    ExpandModel(0, uint32_t(model.size()), model.data(), &expected, nullptr);

    const struct {
        Cut      cut;
        uint32_t atStart;  // expansions run by the start
        uint32_t inAll;    // and by the download after it
        uint32_t fetched;  // times the download fetched the file again
    } rows[] = {
        {CUT_NONE, 1, 1, 0},
        {CUT_FILE_DELETED, 0, 1, 1},
        {CUT_NOT_LINKED, 0, 1, 1},
        {CUT_FAILS, 1, 2, 1},
    };
    for (const auto& row : rows) {
        Cut cut = row.cut;
        SCOPED_TRACE(cut);
        DnBloatSetExpansion(DN_BLOAT_MODEL, nullptr);
        Launch();
        ASSERT_EQ(RunUpdate(), DN_UPDATE_DONE);
        HArchive archive = DnArchiveGetPrimary();
        EXPECT_TRUE(Present(modelBase));
        EXPECT_TRUE(DnBloatIsUnexpanded(archive, modelId));
        EXPECT_FALSE(DnBloatIsUnexpanded(archive, plainId));
        if (cut == CUT_FILE_DELETED || cut == CUT_NOT_LINKED)
            FileArchiveDelete(archive, modelId);
        if (cut == CUT_NOT_LINKED) {
            HFile file = FileOpenIdInArchive(archive, modelId, 0, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, expected.data(), uint32_t(expected.size()));
            HandleClose(HandleRecOf(file));
        }
        uint32_t sent = PeerFileGetSentCount(server, modelId);
        Stop();

        s_expansions = 0;
        s_failNext   = cut == CUT_FAILS;
        DnBloatSetExpansion(DN_BLOAT_MODEL, ExpandModel);
        LogCapture log;
        Launch();
        EXPECT_EQ(s_expansions, row.atStart);
        EXPECT_EQ(log.Has(u"does not expand"), cut == CUT_FAILS);
        ASSERT_EQ(RunUpdate(), DN_UPDATE_DONE);
        EXPECT_EQ(s_expansions, row.inAll);
        EXPECT_EQ(PeerFileGetSentCount(server, modelId), sent + row.fetched);
        archive = DnArchiveGetPrimary();
        EXPECT_FALSE(DnBloatIsUnexpanded(archive, modelId));
        std::vector<uint8_t> stored;
        ASSERT_TRUE(FcArchiveRead(modelBase, &stored));
        EXPECT_EQ(stored, expected);
        uint32_t lowest = 0, highest = 0;
        EXPECT_TRUE(FileGetIdRange(archive, modelBase, &lowest, &highest));
        EXPECT_EQ(lowest, modelBase);
        EXPECT_EQ(highest, modelId);
        // Gone for the next round, which fetches it again without the expansion.
        FileArchiveDelete(archive, modelId);
        FileArchiveDelete(archive, modelBase);
        Stop();
    }
    DnBloatSetExpansion(DN_BLOAT_MODEL, nullptr);
}

TEST_F(DnApiLoopback, NoFileServerAnswersFails) {
    Start(4096, ResolveNothing);
    EXPECT_EQ(RunUpdate(), DN_UPDATE_FAILED);
    EXPECT_EQ(PeerFileGetAccepted(server), 0u);
}

}  // namespace
