// Loopback echo through the executive's sockets beside a minimal epoll echo
// server written here. The same plain client drives both: round trips of 64
// bytes (latency) and a pipelined stream of 16 KiB writes (throughput).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeSocket.h"

namespace {

// ---- The executive's echo ------------------------------------------------------------

uint32_t Echo(NtSocket* sock, uint32_t code, void* data, uintptr_t*) {
    switch (code) {
        case NOTIFY_SOCKET_ACCEPTED:
            IoSocketSetNoDelay(sock, 0);
            return 1;
        case NOTIFY_SOCKET_READ: {
            auto* rec = static_cast<IoSocketReadNotify*>(data);
            // Echoes the received bytes from inside the notification, then reports all of them as
            // consumed.
            IoSocketSend(sock, rec->buffer, rec->bytes);
            rec->consumed = rec->bytes;
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED:
            // The socket is given up here, so nothing may use it after this notification.
            IoSocketDelete(sock);
            return 0;
        default:
            return 1;
    }
}

NtListenPort* s_echoPort;

uint16_t ExecutiveEchoPort() {
    // Created by the first benchmark that needs it and then kept for the later ones; main closes
    // it.
    if (!s_echoPort)
        s_echoPort = IoListenCreate(0, Echo, 0, 0, htonl(INADDR_LOOPBACK));
    return uint16_t(IoListenGetPort(s_echoPort));
}

// ---- A minimal epoll echo -------------------------------------------------------------

void EpollEcho(int listener) {
    int ep = epoll_create1(0);
    epoll_event ev = {};
    // Level-triggered: input beyond the 64 KiB buffer is reported again by the next wait, so one
    // read per event is enough.
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
    std::vector<char> buffer(65536);
    epoll_event events[64];
    for (;;) {
        int n = epoll_wait(ep, events, 64, -1);
        // A failed wait returns -1, which skips this loop and waits again.
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                int client = accept(listener, nullptr, nullptr);
                int one = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                // epoll_ctl copies the structure, so reusing ev for the client leaves the
                // listener's registration as it was.
                ev.data.fd = client;
                epoll_ctl(ep, EPOLL_CTL_ADD, client, &ev);
                continue;
            }
            ssize_t got = read(fd, buffer.data(), buffer.size());
            // Zero means the peer has closed and a negative result is an error; both end the
            // connection.
            if (got <= 0) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                continue;
            }
            // A write may take only part of the data, so the rest is sent from where it stopped.
            // The sockets block, so a client that does not read holds up this whole thread.
            for (ssize_t sent = 0; sent < got;) {
                ssize_t w = write(fd, buffer.data() + sent, size_t(got - sent));
                if (w <= 0)
                    break;
                sent += w;
            }
        }
    }
}

uint16_t EpollEchoPort() {
    // One server per process: the static starts it on the first call, and later calls reuse its
    // port.
    static uint16_t s_port = [] {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t length = sizeof(sa);
        // The bind left the port at zero for the system to choose; this reads back the chosen one,
        // in network byte order.
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
        // Listening starts before the port is returned, so a client can connect even if the thread
        // has not reached its first accept.
        listen(listener, 16);
        std::thread(EpollEcho, listener).detach();
        return ntohs(sa.sin_port);
    }();
    return s_port;
}

// ---- The client ---------------------------------------------------------------------------

int Dial(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    int one = 1;
    // Without this, small writes could be held back to be merged, and the round trip would measure
    // that delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// A stream read may return less than asked, so this repeats until the count is full. It gives
// false on an error or when the peer closes early.
bool ReadAll(int fd, char* buffer, size_t bytes) {
    for (size_t got = 0; got < bytes;) {
        ssize_t n = read(fd, buffer + got, bytes - got);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

void RoundTrips(benchmark::State& state, uint16_t port) {
    // One connection serves the whole run, so connecting is not timed.
    int fd = Dial(port);
    char message[64] = {}, reply[64];
    for (auto _ : state) {
        if (write(fd, message, sizeof(message)) != sizeof(message) ||
            !ReadAll(fd, reply, sizeof(reply))) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void Stream(benchmark::State& state, uint16_t port) {
    constexpr size_t BLOCK = 16384, PER_ITERATION = 4 << 20;
    int fd = Dial(port);
    std::vector<char> out(BLOCK, 'e'), in(PER_ITERATION);
    for (auto _ : state) {
        // Writing needs its own thread. If one thread sent all 4 MiB before reading, the socket
        // buffers could fill in both directions, and client and server would each wait in a write.
        // Starting the thread is part of the measured time.
        std::thread writer([&] {
            for (size_t sent = 0; sent < PER_ITERATION; sent += BLOCK)
                if (write(fd, out.data(), BLOCK) != ssize_t(BLOCK))
                    break;
        });
        bool ok = ReadAll(fd, in.data(), PER_ITERATION);
        // Joined before ok is tested, because destroying a thread that is still joinable ends the
        // program, and the writer uses locals of this function.
        writer.join();
        if (!ok) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    close(fd);
    // Counts the payload once, though each byte travels both ways.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PER_ITERATION));
}

void BM_EchoRoundTrip_Executive(benchmark::State& state) {
    RoundTrips(state, ExecutiveEchoPort());
}
void BM_EchoRoundTrip_Epoll(benchmark::State& state) {
    RoundTrips(state, EpollEchoPort());
}
void BM_EchoStream_Executive(benchmark::State& state) {
    Stream(state, ExecutiveEchoPort());
}
void BM_EchoStream_Epoll(benchmark::State& state) {
    Stream(state, EpollEchoPort());
}

// Wall time, since the echo itself runs on other threads whose work the client's CPU time would
// not show.
BENCHMARK(BM_EchoRoundTrip_Executive)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip_Epoll)->UseRealTime();
BENCHMARK(BM_EchoStream_Executive)->UseRealTime();
BENCHMARK(BM_EchoStream_Epoll)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN to get a point after the last benchmark at which to close
// the port. The port is still null when a filter has left out both executive benchmarks.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The executive checks at exit that no listen port is left.
    if (s_echoPort)
        IoListenClose(s_echoPort);
    return 0;
}
