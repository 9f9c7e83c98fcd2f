// Downloading 1,000 and 5,000 files of 4 to 256 KiB (half text, half noise)
// from the loopback peer's file role, run as kv_peer in a process of its own:
// requests in batches, framing, windows and acknowledgements, decompression,
// the check value and storing into a fresh data archive. Beside it, the
// reference a plain program would be: one thread reading the same files,
// compressed with zlib, from a loopback socket, then inflating each and
// computing its CRC. Both report their wire bytes (file data on the wire) and
// their network phase and decode time apart: the reference times its two
// phases; for the client, decode_ms is one thread decoding and checking the
// same compressed records, and net_ms the plain copy of its wire bytes.
// Every content folder is removed at exit.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "peer/PeerFile.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// File i of the content goes by two numbers: 0x2000 + i when it is requested and read back,
// 0x10000 + i in its name on disk and its check value. With 5,000 files the first range ends at
// 0x3387, below the second.
constexpr uint32_t FIRST_BASE_ID = 0x2000;
constexpr uint32_t FIRST_FILE_ID = 0x10000;

// Ends the program through std::exit, not abort, so the atexit handler still runs and removes the
// content folders after a failure.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FcDownloadBench: %s failed\n", what);
        std::exit(1);
    }
}

uint32_t ResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    addrs[0] = htonl(INADDR_LOOPBACK);
    *count   = 1;
    return 0;
}

// kv_peer serving one content folder, talked to through its standard input and output.
struct Peer {
    pid_t       pid  = 0;
    std::FILE*  in   = nullptr;  // its standard input
    std::FILE*  out  = nullptr;  // its standard output
    uint32_t    port = 0;
};

// Found from the benchmark's own path, so the working directory does not matter:
// /build/FcDownloadBench gives /build/tools/peer/kv_peer.
std::string PeerProgram() {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "tools/peer/kv_peer").string();
}

Peer StartPeer(const std::string& dir) {
    int toPeer[2], fromPeer[2];
    Check(pipe(toPeer) == 0 && pipe(fromPeer) == 0, "making the peer's pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    // The child must not keep the parent's ends. If it held the write end of its own standard
    // input, it would never see end of file there when StopPeer closes it.
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    std::string program = PeerProgram();
    std::vector<std::string> args = {program, "--role", "file", "--content", dir};
    if (const char* capture = std::getenv("KV_FC_BENCH_CAPTURE")) {
        args.push_back("--capture");
        args.push_back(capture);
    }
    // argv points into the strings of args, so it is built after the last push_back; a later one
    // could reallocate args and leave these pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Peer peer;
    Check(posix_spawn(&peer.pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0,
          "starting kv_peer (build it first)");
    posix_spawn_file_actions_destroy(&actions);
    // With these ends left to the child, its early death gives fgets below an end of file, and
    // Check ends the program instead of waiting for ever.
    close(toPeer[0]);
    close(fromPeer[1]);
    peer.in  = fdopen(toPeer[1], "w");
    peer.out = fdopen(fromPeer[0], "r");
    char line[128];
    Check(std::fgets(line, sizeof(line), peer.out) && std::sscanf(line, "port %u", &peer.port) == 1,
          "reading the peer's port");
    return peer;
}

uint64_t PeerBytesSent(const Peer& peer) {
    std::fputs("stats\n", peer.in);
    // The stream is buffered, so without the flush the request could stay in this process while
    // fgets waits for an answer to it.
    std::fflush(peer.in);
    unsigned long long bytes = 0;
    unsigned           files = 0;
    char               line[128];
    Check(std::fgets(line, sizeof(line), peer.out) && std::sscanf(line, "sent %llu %u", &bytes, &files) == 2,
          "reading the peer's stats");
    return bytes;
}

// Closing the input gives the peer end of file; waitpid then blocks until it has exited and reaps
// it, so no zombie stays behind between benchmarks.
void StopPeer(Peer& peer) {
    std::fclose(peer.in);
    std::fclose(peer.out);
    int status;
    waitpid(peer.pid, &status, 0);
}

struct Content {
    uint32_t           files = 0;
    std::string        dir;
    std::vector<Bytes> plain;
    uint64_t           plainBytes = 0;
    uint64_t           wireBytes  = 0;  // the client's download, measured at the peer
};

std::map<uint32_t, std::unique_ptr<Content>>& Contents() {
    // Allocated and never freed, so the map still exists when RemoveContents runs at exit,
    // whatever the order in which statics are destroyed.
    static auto* s_contents = new std::map<uint32_t, std::unique_ptr<Content>>;
    return *s_contents;
}

void RemoveContents() {
    for (auto& [files, c] : Contents())
        std::filesystem::remove_all(c->dir);
}

// Makes the content for a file count on the first call and returns the same object afterwards, so
// a wireBytes set by one benchmark is seen by another. The reference stays valid as the map grows,
// since std::map does not move its elements.
Content& GetContent(uint32_t files) {
    std::unique_ptr<Content>& slot = Contents()[files];
    if (slot)
        return *slot;
    // operator[] has already added the slot, so a size of 1 marks the first content made and the
    // handler is registered once. That happens before the folder exists, so a failure later on
    // still cleans up.
    if (Contents().size() == 1)
        std::atexit(RemoveContents);
    slot          = std::make_unique<Content>();
    Content& c    = *slot;
    c.files       = files;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fcbench-XXXXXX";
    Check(mkdtemp(pattern.data()), "making the content folder");
    c.dir = pattern;
    Check(PeerFileWriteContent(c.dir.c_str(), files, 4096, 256 * 1024, 11), "writing the content");
    for (uint32_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/f%05x.bin", FIRST_FILE_ID + i);
        std::ifstream in(c.dir + name, std::ios::binary);
        c.plain.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        c.plainBytes += c.plain.back().size();
    }
    return c;
}

// Our compressed records of the content, as the peer sends them.
std::vector<Bytes> PackOurs(const Content& c) {
    std::vector<Bytes> packed;
    for (const Bytes& src : c.plain) {
        Bytes    out(src.size());
        uint32_t bytes = 0;
        CmpCompress(out.data(), &bytes, src.data(), uint32_t(src.size()), nullptr, 0, 0);
        out.resize(bytes);
        packed.push_back(std::move(out));
    }
    return packed;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One peer serves all iterations, while the archive and the client start anew in each, so nothing
// is stored yet when the clock runs. The timed part goes from FcStart to the task's completion;
// reading back, stopping and closing are left out.
void BM_FileClientDownload(benchmark::State& state) {
    Content& c    = GetContent(uint32_t(state.range(0)));
    Peer     peer = StartPeer(c.dir);
    LxLookupSetResolver(ResolveToLoopback);
    FcSrvSetPorts(peer.port, peer.port);
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < c.files; ++i)
        all.push_back(FIRST_BASE_ID + i);
    std::string    narrow = c.dir + "/Kv.dat";
    std::u16string path(narrow.begin(), narrow.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(narrow);
        HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        uint64_t sentBefore = PeerBytesSent(peer);
        state.ResumeTiming();
        FcStart(archive, nullptr, 0);
        uint32_t task = FcRequest(all.data(), c.files, FC_PRIORITY_NORMAL | FC_REQUEST_NO_DEPENDS);
        while (FcGetTaskState(task) != FILECLI_STATE_COMPLETE)
            IoSleep(1);
        state.PauseTiming();
        for (uint32_t i = 0; i < c.files; ++i) {
            Bytes data;
            Check(FcArchiveRead(FIRST_BASE_ID + i, &data) && data == c.plain[i], "reading a download back");
        }
        FcStop();
        ExeFileArchiveWaitIdle(FileGetExeFile(archive));
        HandleClose(HandleRecOf(archive));
        // The peer's count runs on from one iteration to the next, so the difference of two
        // readings is this iteration's share: 90 MB before and 180 MB after gives 90 MB. The last
        // iteration's value stays, and BM_PlainLoopbackCopy uses it.
        c.wireBytes = PeerBytesSent(peer) - sentBefore;
        state.ResumeTiming();
    }
    StopPeer(peer);
    std::filesystem::remove(narrow);

    // The decode work of the same records on one thread.
    std::vector<Bytes> packed = PackOurs(c);
    auto               start  = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < c.files; ++i) {
        Bytes out(c.plain[i].size());
        Check(CmpDecompress(out.data(), uint32_t(out.size()), packed[i].data(), uint32_t(packed[i].size()),
                            nullptr, 0),
              "decoding a record");
        // Nothing reads the check value, so DoNotOptimize keeps the compiler from dropping the
        // computation and its cost.
        benchmark::DoNotOptimize(FcArchiveCheckValue(FIRST_FILE_ID + i, out.data(), uint32_t(out.size())));
    }
    state.counters["decode_ms"] = Ms(std::chrono::steady_clock::now() - start);
    state.counters["wire_MB"]   = double(c.wireBytes) / 1e6;
    state.SetBytesProcessed(int64_t(c.wireBytes * state.iterations()));
    state.SetItemsProcessed(int64_t(c.files) * state.iterations());
}

// Copies bytes from one end of a loopback connection to the other: the
// network phase alone.
struct Loopback {
    int in = -1, out = -1;
    // Connects the process to itself: port 0 lets the kernel choose a free port, and getsockname
    // finds out which. One thread can connect and then accept, because the kernel completes the
    // connection in the listen queue. Bytes go from out to in.
    Loopback() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family      = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t length = sizeof(sa);
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
        listen(listener, 1);
        out = socket(AF_INET, SOCK_STREAM, 0);
        Check(connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0, "connecting");
        in = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~Loopback() {
        close(in);
        close(out);
    }
};

// write may take less than it is offered, so the loop advances by what it took. With full writes,
// 150,000 bytes go as 65,536, 65,536 and 18,928.
void WriteAll(int fd, const uint8_t* data, size_t bytes) {
    for (size_t sent = 0; sent < bytes;) {
        ssize_t n = write(fd, data + sent, std::min<size_t>(bytes - sent, 65536));
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

bool ReadAll(int fd, uint8_t* data, size_t bytes) {
    for (size_t got = 0; got < bytes;) {
        ssize_t n = read(fd, data + got, std::min<size_t>(bytes - got, 65536));
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// The reference: zlib records (a 12-byte header of sizes and CRC, then the
// data) read whole from one socket, then each inflated and its CRC checked.
void BM_SocketInflateCrc(benchmark::State& state) {
    const Content& c = GetContent(uint32_t(state.range(0)));
    Bytes          stream;
    for (const Bytes& src : c.plain) {
        uLongf packedBytes = compressBound(uLong(src.size()));
        Bytes  packed(packedBytes);
        compress2(packed.data(), &packedBytes, src.data(), uLong(src.size()), 6);
        uint32_t header[3] = {uint32_t(src.size()), uint32_t(packedBytes),
                              uint32_t(crc32(0, src.data(), uInt(src.size())))};
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        stream.insert(stream.end(), h, h + sizeof(header));
        stream.insert(stream.end(), packed.begin(), packed.begin() + long(packedBytes));
    }
    Loopback link;
    Bytes    received(stream.size()), out;
    double   netMs = 0, decodeMs = 0;
    for (auto _ : state) {
        auto        start  = std::chrono::steady_clock::now();
        // The writer needs a thread of its own: the stream can be far larger than the socket's
        // buffers, and one thread writing it all before reading would then block for ever.
        std::thread writer([&] { WriteAll(link.out, stream.data(), stream.size()); });
        Check(ReadAll(link.in, received.data(), received.size()), "reading the stream");
        writer.join();
        auto middle = std::chrono::steady_clock::now();
        for (size_t at = 0; at < received.size();) {
            uint32_t header[3];
            // Records follow each other without padding, so a header may start at any offset and
            // is copied out, not read in place. A record with 5,000 packed bytes at offset 0 puts
            // the next at 12 + 5,000 = 5,012.
            std::memcpy(header, received.data() + at, sizeof(header));
            at += sizeof(header);
            out.resize(header[0]);
            uLongf bytes = header[0];
            Check(uncompress(out.data(), &bytes, received.data() + at, header[1]) == Z_OK &&
                      crc32(0, out.data(), uInt(bytes)) == header[2],
                  "inflating a record");
            at += header[1];
        }
        auto end = std::chrono::steady_clock::now();
        netMs += Ms(middle - start);
        decodeMs += Ms(end - middle);
    }
    state.counters["net_ms"]    = netMs / double(state.iterations());
    state.counters["decode_ms"] = decodeMs / double(state.iterations());
    state.counters["wire_MB"]   = double(stream.size()) / 1e6;
    state.SetBytesProcessed(int64_t(stream.size() * state.iterations()));
    state.SetItemsProcessed(int64_t(c.files) * state.iterations());
}

// The client's wire bytes through a plain loopback socket: its network floor.
void BM_PlainLoopbackCopy(benchmark::State& state) {
    const Content& c     = GetContent(uint32_t(state.range(0)));
    // wireBytes is still 0 if the download benchmark has not run for this file count, for example
    // under a filter; 128 MiB is used then, about 134.2 in wire_MB.
    uint64_t       bytes = c.wireBytes ? c.wireBytes : 128ull << 20;
    Loopback       link;
    Bytes          block(bytes), sink(bytes);
    for (auto _ : state) {
        std::thread writer([&] { WriteAll(link.out, block.data(), block.size()); });
        Check(ReadAll(link.in, sink.data(), sink.size()), "reading the copy");
        writer.join();
    }
    state.counters["wire_MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(bytes * state.iterations()));
    state.SetItemsProcessed(int64_t(c.files) * state.iterations());
}

} // namespace

// Benchmarks run in the order of registration by default, so the download sets wireBytes before
// BM_PlainLoopbackCopy needs it. Real time is used because much of the work happens in other
// threads and in the peer, outside the main thread's CPU time.
BENCHMARK(BM_FileClientDownload)->ArgName("files")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SocketInflateCrc)->ArgName("files")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainLoopbackCopy)->ArgName("files")->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
