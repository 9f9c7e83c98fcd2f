#include "Base/Os/Linux/LxSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Base/Os/OsError.h"

namespace {

// One request waiting for the socket to become ready.
struct Pending {
    void*    request = nullptr;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t done = 0;
    bool     active = false;
};

// Bytes taken from the kernel per readiness: owners receive in small pieces,
// and each piece after the first then comes from here without a system call.
constexpr uint32_t STAGE_BYTES = 65536;

}  // namespace

struct LxSocket {
    std::mutex       lock;
    int              fd = -1;
    bool             closed = false;
    bool             watched = false;
    bool             connecting = false;
    LxSocketDoneProc done = nullptr;
    void*            context = nullptr;
    Pending          connect;  // its first data is sent once connected
    Pending          send;
    Pending          recv;
    // Received and not yet handed out: stage[stageStart, stageEnd).
    std::unique_ptr<uint8_t[]> stage;
    uint32_t         stageStart = 0;
    uint32_t         stageEnd = 0;
    LxSocket*        graveNext = nullptr;
};

namespace {

struct Completion {
    void*    request;
    uint32_t bytes;
    uint32_t error;
};

// What one pass over a socket finished, reported once its lock is released.
struct Finished {
    Completion items[3];
    uint32_t   count = 0;
    void Add(Pending* p, uint32_t error) {
        items[count++] = Completion{p->request, error ? 0 : p->done, error};
        *p = Pending();
    }
};

void Report(LxSocketDoneProc done, void* context, const Finished& finished) {
    for (uint32_t i = 0; i < finished.count; ++i)
        done(context, finished.items[i].request, finished.items[i].bytes, finished.items[i].error);
}

uint32_t LastError() {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return OS_ERROR_WSAEWOULDBLOCK;
    return OsErrorFromErrno(errno);
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return sa;
}

// ---- The epoll thread ------------------------------------------------------------

// One thread at a time waits on epoll and handles what it reports: the
// sockets' own thread, or, while a completion queue's workers drive the
// sockets, an idle worker (one wake-up per event instead of two).
struct Poller {
    std::mutex  lock;
    int         epoll = -1;
    int         wake = -1;
    LxSocket*   graveyard = nullptr;
    std::thread thread;
    std::mutex  pollLock;  // held by the thread that waits on epoll
    std::mutex  driveLock;
    std::condition_variable driveChanged;
    bool        driven = false;  // under driveLock
};

Poller& ThePoller();

// Sends what it can of p; true once p is finished (done or failed).
bool TrySend(LxSocket* sock, Pending* p, uint32_t* error) {
    while (p->done < p->bytes) {
        ssize_t n = ::send(sock->fd, p->data + p->done, p->bytes - p->done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = LastError();
            if (*error == OS_ERROR_WSAEWOULDBLOCK) {
                *error = 0;
                return false;
            }
            return true;
        }
        p->done += uint32_t(n);
    }
    *error = 0;
    return true;
}

// Hands out staged bytes into p.
void TakeStaged(LxSocket* sock, Pending* p) {
    uint32_t n = std::min(p->bytes, sock->stageEnd - sock->stageStart);
    std::memcpy(p->data, sock->stage.get() + sock->stageStart, n);
    sock->stageStart += n;
    p->done = n;
}

bool TryRecv(LxSocket* sock, Pending* p, uint32_t* error) {
    *error = 0;
    if (sock->stageStart < sock->stageEnd) {
        TakeStaged(sock, p);
        return true;
    }
    if (!sock->stage)
        sock->stage.reset(new uint8_t[STAGE_BYTES]);
    for (;;) {
        ssize_t n = ::recv(sock->fd, sock->stage.get(), STAGE_BYTES, 0);
        if (n < 0 && errno == EINTR)
            continue;
        *error = 0;
        if (n >= 0) {
            // 0 is the end of the stream: handed on as a receive of nothing.
            sock->stageStart = 0;
            sock->stageEnd = uint32_t(n);
            TakeStaged(sock, p);
            return true;
        }
        *error = LastError();
        if (*error == OS_ERROR_WSAEWOULDBLOCK) {
            *error = 0;
            return false;
        }
        return true;
    }
}

// A connect with first data: true once connected and every byte taken, or failed.
bool TryConnect(LxSocket* sock, uint32_t* error) {
    if (sock->connecting) {
        int soError = 0;
        socklen_t length = sizeof(soError);
        getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError == EINPROGRESS || soError == EALREADY)
            return false;
        if (soError) {
            *error = OsErrorFromErrno(soError);
            return true;
        }
        // Writable without an error is not yet proof: the peer must be there.
        sockaddr_in peer;
        socklen_t peerLength = sizeof(peer);
        if (getpeername(sock->fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            if (errno == ENOTCONN)
                return false;
            *error = LastError();
            return true;
        }
        sock->connecting = false;
    }
    return TrySend(sock, &sock->connect, error);
}

void Advance(LxSocket* sock, uint32_t events, Finished* finished) {
    uint32_t error = 0;
    bool writable = events & (EPOLLOUT | EPOLLERR | EPOLLHUP);
    bool readable = events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP);
    if (sock->connect.active && writable && TryConnect(sock, &error))
        finished->Add(&sock->connect, error);
    if (sock->send.active && writable && TrySend(sock, &sock->send, &error))
        finished->Add(&sock->send, error);
    if (sock->recv.active && readable && TryRecv(sock, &sock->recv, &error))
        finished->Add(&sock->recv, error);
}

void FreeGraveyard(Poller& poller) {
    LxSocket* dead;
    {
        std::lock_guard<std::mutex> held(poller.lock);
        dead = poller.graveyard;
        poller.graveyard = nullptr;
    }
    while (dead) {
        LxSocket* next = dead->graveNext;
        delete dead;
        dead = next;
    }
}

// One wait on epoll and the events it gave; under pollLock.
void PollOnce(Poller* poller, int timeoutMs) {
    epoll_event events[64];
    int n = epoll_wait(poller->epoll, events, 64, timeoutMs);
    for (int i = 0; i < n; ++i) {
        auto* sock = static_cast<LxSocket*>(events[i].data.ptr);
        if (!sock) {
            uint64_t count;
            (void)!read(poller->wake, &count, sizeof(count));
            continue;
        }
        Finished finished;
        LxSocketDoneProc done;
        void* context;
        {
            std::lock_guard<std::mutex> held(sock->lock);
            if (sock->closed)
                continue;
            Advance(sock, events[i].events, &finished);
            done = sock->done;
            context = sock->context;
        }
        Report(done, context, finished);
    }
    // Every socket closed before this batch was taken out of epoll before
    // the wait that produced it: no later batch can name it.
    FreeGraveyard(*poller);
}

// While driven, a worker that took an event goes to work and nobody waits on
// epoll until a worker is idle again: this thread steps in now and then.
constexpr auto STEP_IN_PERIOD = std::chrono::milliseconds(10);

void PollerThread(Poller* poller) {
    for (;;) {
        bool driven;
        {
            std::unique_lock<std::mutex> held(poller->driveLock);
            if (poller->driven)
                poller->driveChanged.wait_for(held, STEP_IN_PERIOD);
            driven = poller->driven;
        }
        if (!driven) {
            std::lock_guard<std::mutex> polling(poller->pollLock);
            PollOnce(poller, -1);
            continue;
        }
        // Only what is ready, and only while no worker waits.
        std::unique_lock<std::mutex> polling(poller->pollLock, std::try_to_lock);
        if (polling.owns_lock())
            PollOnce(poller, 0);
    }
}

void Kick(Poller& poller) {
    uint64_t one = 1;
    (void)!write(poller.wake, &one, sizeof(one));
}

Poller& ThePoller() {
    static Poller* s_poller = [] {
        auto* poller = new Poller;
        poller->epoll = epoll_create1(EPOLL_CLOEXEC);
        poller->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl(poller->epoll, EPOLL_CTL_ADD, poller->wake, &ev);
        poller->thread = std::thread(PollerThread, poller);
        poller->thread.detach();
        return poller;
    }();
    return *s_poller;
}

LxSocket* Wrap(int fd, LxSocketDoneProc done, void* context, bool watch) {
    auto* sock = new LxSocket;
    sock->fd = fd;
    sock->done = done;
    sock->context = context;
    if (watch) {
        epoll_event ev = {};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.ptr = sock;
        epoll_ctl(ThePoller().epoll, EPOLL_CTL_ADD, fd, &ev);
        sock->watched = true;
    }
    return sock;
}

uint32_t SetBuffers(int fd, uint32_t sendBufferSize, uint32_t recvBufferSize) {
    int size = int(sendBufferSize);
    if (size && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0)
        return LastError();
    size = int(recvBufferSize);
    if (size && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
        return LastError();
    return 0;
}

// Starts p with what can be done at once; reports it when it finished.
template <class Try>
bool Start(LxSocket* sock, Pending* p, Try attempt, uint32_t* atOnce = nullptr) {
    Finished finished;
    LxSocketDoneProc done;
    void* context;
    {
        std::lock_guard<std::mutex> held(sock->lock);
        uint32_t error = OS_ERROR_OPERATION_ABORTED;
        if (sock->closed || attempt(&error))
            finished.Add(p, error);
        // Once the lock is released a concurrent close may free the socket.
        done = sock->done;
        context = sock->context;
    }
    if (atOnce && finished.count) {
        *atOnce = finished.items[0].bytes;
        return true;
    }
    Report(done, context, finished);
    return false;
}

}  // namespace

LxSocket* LxSocketCreate(LxSocketDoneProc done, void* context, uint32_t sendBufferSize,
                         uint32_t recvBufferSize, uint32_t* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = LastError();
        return nullptr;
    }
    *error = SetBuffers(fd, sendBufferSize, recvBufferSize);
    if (*error) {
        close(fd);
        return nullptr;
    }
    return Wrap(fd, done, context, true);
}

uint32_t LxSocketBind(LxSocket* sock, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    std::lock_guard<std::mutex> held(sock->lock);
    return bind(sock->fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : LastError();
}

void LxSocketConnect(LxSocket* sock, uint32_t address, uint16_t port, const void* data,
                     uint32_t bytes, void* request) {
    Pending& p = sock->connect;
    Start(sock, &p, [&](uint32_t* error) {
        p = Pending{request, static_cast<uint8_t*>(const_cast<void*>(data)), bytes, 0, true};
        sockaddr_in sa = MakeAddress(address, port);
        if (::connect(sock->fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
            if (errno != EINPROGRESS) {
                *error = LastError();
                return true;
            }
            sock->connecting = true;
        }
        return TryConnect(sock, error);
    });
}

bool LxSocketRecv(LxSocket* sock, void* buffer, uint32_t bytes, void* request,
                  uint32_t* atOnce) {
    Pending& p = sock->recv;
    return Start(sock, &p, [&](uint32_t* error) {
        p = Pending{request, static_cast<uint8_t*>(buffer), bytes, 0, true};
        return TryRecv(sock, &p, error);
    }, atOnce);
}

void LxSocketSend(LxSocket* sock, const void* data, uint32_t bytes, void* request) {
    Pending& p = sock->send;
    Start(sock, &p, [&](uint32_t* error) {
        p = Pending{request, static_cast<uint8_t*>(const_cast<void*>(data)), bytes, 0, true};
        return TrySend(sock, &p, error);
    });
}

uint32_t LxSocketStaged(LxSocket* sock) {
    std::lock_guard<std::mutex> held(sock->lock);
    return sock->closed ? 0 : sock->stageEnd - sock->stageStart;
}

uint32_t LxSocketSendNow(LxSocket* sock, const void* data, uint32_t bytes, uint32_t* sent) {
    std::lock_guard<std::mutex> held(sock->lock);
    *sent = 0;
    if (sock->closed)
        return OS_ERROR_WSAENOTCONN;
    for (;;) {
        ssize_t n = ::send(sock->fd, data, bytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        *sent = uint32_t(n);
        return 0;
    }
}

uint32_t LxSocketSetNoDelay(LxSocket* sock, bool noDelay) {
    int on = noDelay ? 1 : 0;
    std::lock_guard<std::mutex> held(sock->lock);
    return setsockopt(sock->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0 ? 0 : LastError();
}

uint32_t LxSocketSetBuffers(LxSocket* sock, uint32_t sendBufferSize, uint32_t recvBufferSize) {
    std::lock_guard<std::mutex> held(sock->lock);
    return SetBuffers(sock->fd, sendBufferSize, recvBufferSize);
}

void LxSocketClose(LxSocket* sock) {
    Finished finished;
    {
        std::lock_guard<std::mutex> held(sock->lock);
        if (sock->closed)
            return;
        sock->closed = true;
        for (Pending* p : {&sock->connect, &sock->send, &sock->recv})
            if (p->active)
                finished.Add(p, OS_ERROR_OPERATION_ABORTED);
        // Closing makes no epoll event, and the number may be reused at once.
        if (sock->watched)
            epoll_ctl(ThePoller().epoll, EPOLL_CTL_DEL, sock->fd, nullptr);
        linger abortive = {1, 0};
        setsockopt(sock->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        close(sock->fd);
        sock->fd = -1;
    }
    Report(sock->done, sock->context, finished);
    if (!sock->watched) {
        delete sock;
        return;
    }
    Poller& poller = ThePoller();
    {
        std::lock_guard<std::mutex> held(poller.lock);
        sock->graveNext = poller.graveyard;
        poller.graveyard = sock;
    }
    Kick(poller);
}

void LxSocketSetDriven(bool driven) {
    Poller& poller = ThePoller();
    {
        std::lock_guard<std::mutex> held(poller.driveLock);
        poller.driven = driven;
    }
    poller.driveChanged.notify_all();
    // The sockets' own thread leaves its wait and sees the change.
    Kick(poller);
}

bool LxSocketPoll(uint32_t timeoutMs) {
    Poller& poller = ThePoller();
    std::unique_lock<std::mutex> polling(poller.pollLock, std::try_to_lock);
    if (!polling.owns_lock())
        return false;
    PollOnce(&poller, timeoutMs == LX_SOCKET_POLL_INFINITE ? -1 : int(timeoutMs));
    return true;
}

void LxSocketInterruptPoll() {
    Kick(ThePoller());
}

LxSocket* LxSocketListen(uint32_t address, uint16_t port, uint32_t backlog,
                         uint32_t sendBufferSize, uint32_t recvBufferSize, uint16_t* boundPort,
                         uint32_t* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *error = LastError();
        return nullptr;
    }
    sockaddr_in sa = MakeAddress(address, port);
    socklen_t length = sizeof(sa);
    *error = SetBuffers(fd, sendBufferSize, recvBufferSize);
    // A port whose last listener's connections are still in TIME_WAIT (a
    // server started again at once) is taken all the same; one that another
    // socket listens on is still refused.
    const int reuse = 1;
    if (!*error && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0)
        *error = LastError();
    if (!*error && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        *error = LastError();
    if (!*error && getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        *error = LastError();
    if (!*error && listen(fd, int(backlog)) != 0)
        *error = LastError();
    if (*error) {
        close(fd);
        return nullptr;
    }
    *boundPort = sa.sin_port;
    return Wrap(fd, nullptr, nullptr, false);
}

LxSocket* LxSocketAccept(LxSocket* listener, LxSocketDoneProc done, void* context,
                         uint32_t* peerAddress, uint16_t* peerPort) {
    sockaddr_in sa;
    socklen_t length = sizeof(sa);
    int fd;
    do
        fd = accept4(listener->fd, reinterpret_cast<sockaddr*>(&sa), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    *peerAddress = sa.sin_addr.s_addr;
    *peerPort = sa.sin_port;
    return Wrap(fd, done, context, true);
}

bool LxSocketWaitAcceptable(LxSocket* const listeners[], uint32_t count, uint32_t timeoutMs,
                            bool readable[]) {
    pollfd fds[64];
    if (count > 64)
        count = 64;
    for (uint32_t i = 0; i < count; ++i)
        fds[i] = pollfd{listeners[i]->fd, POLLIN, 0};
    int n = poll(fds, count, int(timeoutMs));
    for (uint32_t i = 0; i < count; ++i)
        readable[i] = n > 0 && (fds[i].revents & POLLIN);
    return n > 0;
}
