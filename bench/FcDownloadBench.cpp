// Downloading 1,000 files of 4 to 256 KiB from the loopback peer's file role
// (requests in batches, framing, windows and acknowledgements, decompression
// the check value and storing into a fresh data archive) beside copying the same wire bytes through a plain
// loopback socket.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "peer/PeerFile.h"

namespace {

constexpr uint32_t FILES = 1000;

uint32_t ResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    addrs[0] = htonl(INADDR_LOOPBACK);
    *count   = 1;
    return 0;
}

struct Content {
    std::string     dir;
    PeerFileServer* server      = nullptr;
    uint64_t        outputBytes = 0;
    uint64_t        wireBytes   = 0;
};

Content& Shared() {
    static Content c = [] {
        Content content;
        char    dir[] = "/tmp/kv-fcbench-XXXXXX";
        content.dir   = mkdtemp(dir);
        PeerFileWriteContent(content.dir.c_str(), FILES, 4096, 256 * 1024, 11);
        content.server = PeerFileStart(content.dir.c_str(), nullptr);
        LxLookupSetResolver(ResolveToLoopback);
        uint32_t port = PeerFileGetPort(content.server);
        FcSrvSetPorts(port, port);
        return content;
    }();
    return c;
}

void BM_FileClientDownload(benchmark::State& state) {
    Content& c = Shared();
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < FILES; ++i)
        all.push_back(0x2000 + i);
    std::string    narrow = c.dir + "/Kv.dat";
    std::u16string path(narrow.begin(), narrow.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(narrow);
        HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        state.ResumeTiming();
        uint64_t sentBefore = PeerFileGetBytesSent(c.server);
        FcStart(archive, nullptr, 0);
        uint32_t task = FcRequest(all.data(), FILES, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS);
        while (FcGetTaskState(task) != FILECLI_STATE_COMPLETE)
            IoSleep(1);
        state.PauseTiming();
        c.outputBytes = 0;
        for (uint32_t i = 0; i < FILES; ++i) {
            std::vector<uint8_t> data;
            if (FcArchiveRead(0x2000 + i, &data))
                c.outputBytes += data.size();
        }
        state.ResumeTiming();
        FcStop();
        ExeFileArchiveWaitIdle(FileGetExeFile(archive));
        HandleClose(HandleRecOf(archive));
        c.wireBytes = PeerFileGetBytesSent(c.server) - sentBefore;
    }
    state.SetBytesProcessed(int64_t(c.outputBytes * state.iterations()));
    state.SetItemsProcessed(int64_t(FILES * state.iterations()));
    state.counters["wire_MB"] = double(c.wireBytes) / 1e6;
}

// The reference: the same number of wire bytes through one plain loopback socket.
void BM_PlainLoopbackCopy(benchmark::State& state) {
    Content& c = Shared();
    uint64_t bytes = c.wireBytes ? c.wireBytes : 128ull << 20;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family      = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    socklen_t length = sizeof(sa);
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    listen(listener, 1);
    int out = socket(AF_INET, SOCK_STREAM, 0);
    connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    int in = accept(listener, nullptr, nullptr);
    std::vector<char> block(65536, 'k'), sink(65536);
    for (auto _ : state) {
        std::thread writer([&] {
            for (uint64_t sent = 0; sent < bytes;) {
                ssize_t n = write(out, block.data(), size_t(std::min<uint64_t>(block.size(), bytes - sent)));
                if (n <= 0)
                    break;
                sent += uint64_t(n);
            }
        });
        for (uint64_t got = 0; got < bytes;) {
            ssize_t n = read(in, sink.data(), sink.size());
            if (n <= 0)
                break;
            got += uint64_t(n);
        }
        writer.join();
    }
    close(in);
    close(out);
    close(listener);
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
    state.SetItemsProcessed(int64_t(FILES * state.iterations()));
}

} // namespace

BENCHMARK(BM_FileClientDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainLoopbackCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every listen port must be closed before the executive ends.
    if (Shared().server)
        PeerFileStop(Shared().server);
    return 0;
}
