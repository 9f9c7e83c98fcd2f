/*
 * Runs non-blocking sockets as if they blocked, so that a wait can end at a deadline or on a stop
 * flag. Connecting and sending try the system call first and wait only when it can't finish at
 * once, while receiving waits first. The waits share one loop that polls in short slices against
 * the monotonic clock and looks at the flag between them.
 */
#include "Base/Os/Linux/LxTcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

// Waits are sliced so that a stop request is seen within this time.
constexpr int kSliceMs = 50;

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool Stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_acquire);
}

// True when the socket is ready for events before the deadline.
bool WaitFor(int fd, short events, uint64_t deadline, const std::atomic<bool>* stop) {
    for (;;) {
        if (Stopped(stop))
            return false;
        uint64_t now = NowMs();
        if (now >= deadline)
            return false;
        uint64_t left = deadline - now;
        pollfd p{fd, events, 0};
        // With 120 ms left and no event, the slices are 50, 50 and about 20 ms.
        int rc = poll(&p, 1, int(left < kSliceMs ? left : kSliceMs));
        // Errors and hang-ups also count as ready; the caller's next socket call reports them.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

int32_t LxTcpConnect(uint32_t address, uint16_t port, uint32_t timeoutMs,
                     const std::atomic<bool>* stop) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (rc != 0 && errno == EINPROGRESS) {
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        // When the wait fails, rc is still -1 and the socket is closed below.
        if (WaitFor(fd, POLLOUT, NowMs() + timeoutMs, stop)) {
            int       error = 0;
            socklen_t size = sizeof(error);
            rc = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool LxTcpSendAll(int32_t fd, const void* data, uint32_t bytes, const std::atomic<bool>* stop) {
    auto* p = static_cast<const uint8_t*>(data);
    // A peer that takes nothing for this long is gone.
    constexpr uint32_t kStallMs = 30000;
    while (bytes) {
        // MSG_NOSIGNAL turns the SIGPIPE of a closed connection into an error, which ends the
        // loop.
        ssize_t sent = send(fd, p, bytes, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            bytes -= uint32_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The deadline starts afresh at each wait, so it limits a stall and not the whole
        // transfer.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd, POLLOUT, NowMs() + kStallMs, stop))
            continue;
        return false;
    }
    return true;
}

int32_t LxTcpRecv(int32_t fd, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                  const std::atomic<bool>* stop) {
    uint64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline, stop))
            return -1;
        ssize_t got = recv(fd, buffer, capacity, 0);
        if (got >= 0)
            return int32_t(got);
        // Data reported by poll may be gone by the time of recv; the loop then waits again against
        // the same deadline.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

void LxTcpClose(int32_t fd) {
    if (fd >= 0)
        close(fd);
}
