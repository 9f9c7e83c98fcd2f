// The file client against the loopback peer's file role: every host name
// resolves to 127.0.0.1 and the peer listens on a port of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnTrack.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "peer/PeerFile.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"
#include "support/TimersDue.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::atomic<uint32_t> s_lookups{0};

uint32_t ResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    s_lookups++;
    addrs[0] = 0x0100007F;
    *count   = 1;
    return 0;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The depend table of the generated content, read back from files.txt.
struct Entry {
    uint32_t              fileId, baseId;
    std::string           name;
    std::vector<uint32_t> deps;
};

std::vector<Entry> ReadList(const std::string& dir) {
    std::ifstream      in(dir + "/files.txt");
    std::vector<Entry> list;
    std::string        kind;
    while (in >> kind) {
        Entry e;
        in >> e.fileId >> e.baseId >> e.name;
        std::string rest;
        std::getline(in, rest);
        std::istringstream deps(rest);
        for (uint32_t d; deps >> d;)
            e.deps.push_back(d);
        list.push_back(e);
    }
    return list;
}

class FcLoopback : public ::testing::Test {
protected:
    void Start(uint32_t files, uint32_t maxBytes, PeerFileOptions options = {}) {
        ASSERT_TRUE(PeerFileWriteContent(folder.Path().c_str(), files, 4096, maxBytes, 7));
        list   = ReadList(folder.Path());
        server = PeerFileStart(folder.Path().c_str(), &options);
        ASSERT_TRUE(server);
        uint32_t port = PeerFileGetPort(server);
        LxLookupSetResolver(ResolveToLoopback);
        FcSrvSetPorts(port, port);
        StartClient();
    }

    // The client downloads into a fresh archive of its own.
    void StartClient() {
        archive = ArchiveOpen(store.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        FcStart(archive, nullptr, 0);
    }

    void StopClient() {
        FcStop();
        if (archive) {
            ExeFileArchiveWaitIdle(FileGetExeFile(archive));
            HandleClose(HandleRecOf(archive));
            archive = nullptr;
        }
    }

    void TearDown() override {
        StopClient();
        if (server)
            PeerFileStop(server);
        LxLookupSetResolver(nullptr);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
    }

    const Entry& ByBase(uint32_t baseId) {
        for (const Entry& e : list) {
            if (e.baseId == baseId)
                return e;
        }
        static Entry none;
        ADD_FAILURE() << "no base id " << baseId;
        return none;
    }

    // The base id with its dependencies, each once.
    void Closure(uint32_t baseId, std::set<uint32_t>* out) {
        if (!out->insert(baseId).second)
            return;
        for (uint32_t d : ByBase(baseId).deps)
            Closure(d, out);
    }

    bool TaskDone(uint32_t task, uint32_t timeoutMs = 15000) {
        return WaitUntil([&] { return FcGetTaskState(task) == FILECLI_STATE_COMPLETE; }, timeoutMs);
    }

    TempFolder         folder;
    TempFolder         store;
    HArchive           archive = nullptr;
    std::vector<Entry> list;
    PeerFileServer*    server = nullptr;
};

TEST_F(FcLoopback, FilesArriveWithTheirDependenciesChecked) {
    Start(24, 48 * 1024);
    // The last base ids have the deepest dependency chains.
    uint32_t wanted[] = {0x2000 + 23, 0x2000 + 20};
    uint32_t task     = FcRequest(wanted, 2, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(TaskDone(task));
    std::set<uint32_t> needed;
    for (uint32_t b : wanted)
        Closure(b, &needed);
    for (const Entry& e : list) {
        Bytes stored;
        bool  present = FcArchiveRead(e.baseId, &stored);
        EXPECT_EQ(present, needed.count(e.baseId) != 0) << std::hex << e.baseId;
        if (present) {
            EXPECT_EQ(stored, ReadAll(folder / e.name)) << std::hex << e.baseId;
        }
    }
    // The depend table came first, as a file of its own.
    EXPECT_EQ(PeerFileGetSentCount(server, PeerFileGetDependFileId(server)), 1u);
    EXPECT_EQ(FcDepGetFileId(0x2000), 0x10000u);
    EXPECT_EQ(PeerFileGetFilesSent(server), needed.size() + 1);

    uint32_t programId = 0;
    EXPECT_EQ(FcGetState(&programId), FILECLI_STATE_COMPLETE);
    EXPECT_EQ(programId, PeerFileGetProgramFileId(server));
    FcProgress progress;
    ASSERT_TRUE(WaitUntil([&] { return FcGetProgress(&progress) == FILECLI_STATE_COMPLETE; }));
    EXPECT_EQ(progress.totalFileCount, needed.size() + 1);
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    EXPECT_EQ(progress.skippedIndex, 0u);

    // A base id the table does not know is dropped: its task ends at once.
    uint32_t unknown = 0x2999;
    EXPECT_TRUE(TaskDone(FcRequest(&unknown, 1, FC_PRIORITY_NORMAL)));

    // Asking again finds everything present: nothing more is fetched.
    uint32_t again = FcRequest(wanted, 2, FC_PRIORITY_NORMAL);
    EXPECT_TRUE(TaskDone(again));
    EXPECT_EQ(PeerFileGetFilesSent(server), needed.size() + 1);
}

TEST_F(FcLoopback, BadCheckValueRefetchesOnceThenDropsTheServer) {
    PeerFileOptions options = {};
    options.corruptFileId   = 0x10000 + 5;
    Start(8, 8192, options);
    uint32_t base = 0x2000 + 5;
    uint32_t task = FcRequest(&base, 1, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS);
    ASSERT_TRUE(WaitUntil([&] { return PeerFileGetClosed(server) >= 1; }));
    EXPECT_EQ(PeerFileGetSentCount(server, options.corruptFileId), 2u);
    EXPECT_NE(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    Bytes stored;
    EXPECT_FALSE(FcArchiveRead(base, &stored));
    EXPECT_NE(FcGetTaskState(task), FILECLI_STATE_COMPLETE);
    FcCancelTask(task);
    EXPECT_EQ(FcGetTaskState(task), FILECLI_STATE_COMPLETE);
}

// A depend table that arrives intact but does not load (a base id listed
// twice) is fetched once more whole, and then its server is dropped; the
// program goes on.
TEST_F(FcLoopback, RefusedDependTableDropsTheServer) {
    WriteFileText(folder / "a.bin", "first");
    WriteFileText(folder / "b.bin", "second");
    WriteFileText(folder / "p.bin", "program");
    WriteFileText(folder / "files.txt",
                  "file 0x3001 0x2001 a.bin\nfile 0x3002 0x2001 b.bin\nfile 0x3003 4102 p.bin\n");
    server = PeerFileStart(folder.Path().c_str(), nullptr);
    ASSERT_TRUE(server);
    LxLookupSetResolver(ResolveToLoopback);
    FcSrvSetPorts(PeerFileGetPort(server), PeerFileGetPort(server));
    StartClient();
    uint32_t base = 0x2001;
    uint32_t task = FcRequest(&base, 1, FC_PRIORITY_NORMAL);
    ASSERT_TRUE(WaitUntil([&] { return PeerFileGetClosed(server) >= 1; }));
    EXPECT_EQ(PeerFileGetSentCount(server, PeerFileGetDependFileId(server)), 2u);
    EXPECT_EQ(FcDepCount(), 0u);
    FcCancelTask(task);
}

TEST_F(FcLoopback, SecondDeliveryIsIgnored) {
    PeerFileOptions options = {};
    options.duplicateFileId = 0x10000 + 2;
    Start(4, 8192, options);
    uint32_t base = 0x2000 + 2, next = 0x2000 + 3;
    ASSERT_TRUE(TaskDone(FcRequest(&base, 1, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS)));
    // Asked for after the copy: the connection has survived it.
    ASSERT_TRUE(TaskDone(FcRequest(&next, 1, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS)));
    EXPECT_EQ(PeerFileGetSentCount(server, options.duplicateFileId), 2u);
    EXPECT_EQ(PeerFileGetClosed(server), 0u);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    Bytes stored;
    ASSERT_TRUE(FcArchiveRead(base, &stored));
    EXPECT_EQ(stored, ReadAll(folder / ByBase(base).name));
}

// A new build of two assets: the client keeps its versions as saved copies,
// asks for deltas against them and relinks the base ids; the rest stays.
TEST_F(FcLoopback, DeltaUpdateSendsTheHaveIdAndRelinks) {
    Start(6, 16 * 1024);
    std::vector<uint32_t> all;
    for (const Entry& e : list) {
        if (e.baseId >= 0x2000)
            all.push_back(e.baseId);
    }
    ASSERT_TRUE(TaskDone(FcRequest(all.data(), uint32_t(all.size()), FC_PRIORITY_NORMAL)));
    StopClient();
    PeerFileStop(server);

    std::vector<Entry> olds;
    for (Entry* e : {&list[1], &list[3]}) {
        olds.push_back(*e);
        Bytes text = ReadAll(folder / e->name);
        text.insert(text.begin() + text.size() / 2, {'n', 'e', 'w'});
        WriteFileText(folder / (e->name + ".new"), std::string(text.begin(), text.end()));
        e->fileId += 0x100;
        e->name += ".new";
    }
    std::ofstream rewrite(folder / "files.txt");
    for (const Entry& e : list) {
        rewrite << "file " << e.fileId << " " << e.baseId << " " << e.name;
        for (uint32_t d : e.deps)
            rewrite << " " << d;
        rewrite << "\n";
    }
    for (const Entry& e : olds)
        rewrite << "old " << e.fileId << " " << e.baseId << " " << e.name << "\n";
    rewrite.close();

    server = PeerFileStart(folder.Path().c_str(), nullptr);
    ASSERT_TRUE(server);
    FcSrvSetPorts(PeerFileGetPort(server), PeerFileGetPort(server));
    StartClient();
    ASSERT_TRUE(TaskDone(FcRequest(all.data(), uint32_t(all.size()), FC_PRIORITY_NORMAL)));
    // The new depend table and the two rebuilt assets, each asked for against
    // the version the client has (the peer keeps no old tables: that one
    // comes whole).
    EXPECT_EQ(PeerFileGetFilesSent(server), 3u);
    EXPECT_EQ(PeerFileGetDeltaRequests(server), 3u);
    for (const Entry& e : list) {
        if (e.baseId < 0x2000)
            continue;
        Bytes stored;
        ASSERT_TRUE(FcArchiveRead(e.baseId, &stored)) << std::hex << e.baseId;
        EXPECT_EQ(stored, ReadAll(folder / e.name)) << std::hex << e.baseId;
        uint32_t lowest = 0, highest = 0;
        EXPECT_TRUE(FileGetIdRange(archive, e.baseId, &lowest, &highest));
        EXPECT_EQ(highest, e.fileId) << std::hex << e.baseId;
    }
}

// A depend table the archive holds but that does not load is dropped and
// fetched again; the download goes on.
TEST_F(FcLoopback, StoredDependTableThatDoesNotLoadIsFetchedAgain) {
    ASSERT_TRUE(PeerFileWriteContent(folder.Path().c_str(), 4, 4096, 8192, 7));
    list   = ReadList(folder.Path());
    server = PeerFileStart(folder.Path().c_str(), nullptr);
    ASSERT_TRUE(server);
    LxLookupSetResolver(ResolveToLoopback);
    FcSrvSetPorts(PeerFileGetPort(server), PeerFileGetPort(server));
    archive = ArchiveOpen(store.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    uint32_t dep    = PeerFileGetDependFileId(server);
    uint8_t  bad[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // a version no loader knows
    ExeFileStream* opened = nullptr;
    ExeFileWriteInArchive(FileGetExeFile(archive), dep, 0, bad, 8, EXE_FILE_WRITE_RAW, &opened);
    ExeFileCloseInArchive(&opened);
    ASSERT_TRUE(ExeFileArchiveLink(FileGetExeFile(archive), FC_BASE_ID_DEPEND_TABLE, dep));
    FcStart(archive, nullptr, 0);
    uint32_t base = 0x2000 + 1;
    EXPECT_TRUE(TaskDone(FcRequest(&base, 1, FC_PRIORITY_NORMAL)));
    EXPECT_EQ(FcDepGetFileId(base), ByBase(base).fileId);
    EXPECT_EQ(PeerFileGetSentCount(server, dep), 1u);
}

std::atomic<uint32_t> s_classified{0};

// Every file but the depend table must bloat on the client context.
uint32_t ClassifyForClient(uint32_t, const void* data) {
    uint32_t version;
    std::memcpy(&version, data, 4);
    if (!version)
        return 0;
    ++s_classified;
    return FC_BLOAT_CLIENT;
}

void BloatNothing(uint32_t, uint32_t, const void*, uint32_t* failed, std::vector<uint8_t>*, void**) {
    *failed = 0;
}

const FcBloatProcs kClientBloat = {ClassifyForClient, BloatNothing};

// Without a client context such a file waits raw, classified once, and the
// stop keeps it for the next start.
TEST_F(FcLoopback, ClientContextFileWaitsRawWithoutAClientContext) {
    s_classified = 0;  // counted afresh in each run of the test
    FcArchiveSetBloat(&kClientBloat);
    Start(4, 8192);
    uint32_t base = 0x2000;
    uint32_t task = FcRequest(&base, 1, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS);
    ASSERT_TRUE(WaitUntil([&] { return s_classified.load() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return FileIdExists(archive, ByBase(base).fileId, FC_RAW_STREAM); }));
    // The archive works on the timer thread, re-armed a millisecond on while
    // work is left: a pass wholly after the raw write has then run.
    ASSERT_TRUE(WaitForTimerPeriod(1));
    EXPECT_EQ(s_classified.load(), 1u);
    EXPECT_EQ(PeerFileGetSentCount(server, ByBase(base).fileId), 1u);
    FcCancelTask(task);
    StopClient();
    FcArchiveSetBloat(nullptr);
}

// Cancelling the only task sends the cancel marker; the server's reply ends
// what was still pending, and the counters agree once all is released.
TEST_F(FcLoopback, CancelEndsTheDownload) {
    Start(60, 64 * 1024);
    // A first task lets the depend table's own task finish: the cancel marker
    // goes out only when the cancelled task is the last one.
    uint32_t first = 0x2000;
    ASSERT_TRUE(TaskDone(FcRequest(&first, 1, FC_PRIORITY_NORMAL)));
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < 60; ++i)
        all.push_back(0x2000 + i);
    uint32_t sentBefore = PeerFileGetFilesSent(server);
    uint32_t task = FcRequest(all.data(), uint32_t(all.size()), FC_PRIORITY_NORMAL);
    ASSERT_TRUE(WaitUntil([&] { return PeerFileGetFilesSent(server) >= sentBefore + 3; }));
    FcCancelTask(task);
    EXPECT_EQ(FcGetTaskState(task), FILECLI_STATE_COMPLETE);
    ASSERT_TRUE(WaitUntil([&] { return PeerFileGetCancels(server) == 1; }));
    FcProgress progress;
    ASSERT_TRUE(WaitUntil([&] { return FcGetProgress(&progress) == FILECLI_STATE_COMPLETE; }));
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);
    // The depend table and sixty files: the cancel stopped some of them.
    EXPECT_LT(PeerFileGetFilesSent(server), 61u);
    // The connection stays usable: asking again fetches only what is missing,
    // so every file has come exactly once.
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    ASSERT_TRUE(TaskDone(FcRequest(all.data(), uint32_t(all.size()), FC_PRIORITY_URGENT)));
    EXPECT_EQ(PeerFileGetFilesSent(server), 61u);
}

// The tracker over a real download: its percent never goes down and reaches
// 4096 only when every file is finished.
TEST_F(FcLoopback, TrackerPercentNeverGoesDown) {
    Start(40, 64 * 1024);
    DnEnable(1);
    DnTrackStart(0, 0);
    uint32_t wanted = 0x2000 + 39;
    uint32_t task   = FcRequest(&wanted, 1, FC_PRIORITY_NORMAL | FC_REQUEST_ALL_FILES);
    uint32_t last = 0, samples = 0;
    DnTrackStatus status;
    ASSERT_TRUE(WaitUntil([&] {
        FcProgress progress;
        uint32_t   state = FcGetProgress(&progress);
        DnTrackGetStatus(state, &progress, &status);
        EXPECT_GE(status.percent4k, last);
        EXPECT_TRUE(status.percent4k < DNTRACK_COMPLETE || progress.bloatIndex == progress.totalFileCount);
        last = status.percent4k;
        ++samples;
        return state == FILECLI_STATE_COMPLETE;
    }));
    EXPECT_EQ(status.percent4k, DNTRACK_COMPLETE);
    EXPECT_EQ(status.phase, DNTRACK_PHASE_LOADING);
    EXPECT_EQ(status.remaining, 0u);
    EXPECT_EQ(FcGetTaskState(task), FILECLI_STATE_COMPLETE);
    EXPECT_GT(samples, 1u);
    DnTrackStop();
    DnEnable(0);
}

} // namespace
