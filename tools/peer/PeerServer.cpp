/*
 * Accepts loopback connections from the listen port and runs a PeerConn on each, created at once
 * when the server has a role, or after the first bytes have named one. Notify receives the socket
 * events: an accept makes a Link, bytes go through Feed (and through Open while no role is known),
 * and a close destroys the connection. Notify finds its server through one static pointer, so a
 * process runs one server at a time. Links outlive their connections and are freed in
 * PeerServerStop, which waits for the closed count to catch up with the accepted one.
 */
#include "peer/PeerServer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeSocket.h"
#include "peer/PeerRoles.h"

namespace {

// conn is null until a role is known, and again after the close; the link itself stays in the
// server's list until PeerServerStop.
struct Link {
    NtSocket* socket;
    PeerConn* conn;
    bool      closed;
};

} // namespace

// A null role means that each connection's opening block picks one. The counters are atomic so
// that the getters and the wait in PeerServerStop can read them without the lock.
struct PeerServer {
    uint32_t              protocol;
    const PeerRole*       role;
    bool                  fixedSeed;
    // Filled only when fixedSeed is set; PeerConnCreate gets null otherwise.
    uint8_t               seed[MSGCONN_KEY_BYTES];
    NtListenPort*         port;
    std::mutex            lock;
    std::vector<Link*>    links;
    std::atomic<uint32_t> accepted{0};
    std::atomic<uint32_t> closed{0};
};

namespace {

// One server per process: the listen port's notify procedure finds it here.
PeerServer* s_server;

// Without a fixed role, the connection's opening block names it: the bytes
// stay in the socket's buffer until the whole block is in.
uint32_t Open(PeerServer* server, Link* link, const uint8_t* bytes, uint32_t count,
              uint32_t* consumed) {
    *consumed = 0;
    // The lookup needs a whole 32-bit word. Returning 1 with nothing consumed leaves the bytes
    // where they are until more arrive.
    if (count < 4)
        return 1;
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    const PeerRoleDef* def = PeerRoleFindByOpening(word);
    if (!def)
        return 0;
    const PeerRole* role = def->role;
    // Still nothing consumed, so the next call sees the same bytes from the start and repeats the
    // lookup.
    if (count < role->openingBytes)
        return 1;
    PeerConn* conn = PeerConnCreate(link->socket, role->protocol, role,
                                    server->fixedSeed ? server->seed : nullptr);
    if (!conn)
        return 0;
    PeerConnSetOpening(conn, bytes, role->openingBytes);
    {
        // The close notification destroys and clears conn under this same lock.
        std::lock_guard<std::mutex> held(server->lock);
        link->conn = conn;
    }
    *consumed = count;
    // A read can carry more than the opening block; the rest goes to the new connection as its
    // first input.
    if (count == role->openingBytes)
        return 1;
    return PeerConnReceive(conn, bytes + role->openingBytes, count - role->openingBytes);
}

uint32_t Feed(Link* link, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    if (!link->conn && !s_server->role)
        return Open(s_server, link, bytes, count, consumed);
    *consumed = count;
    // With a fixed role the connection was made at accept, so null here means that this failed or
    // that the link has closed.
    if (!link->conn)
        return 0;
    return PeerConnReceive(link->conn, bytes, count);
}

uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    PeerServer* server = s_server;
    switch (code) {
    case NOTIFY_SOCKET_ACCEPTED: {
        auto* rec = static_cast<IoSocketAcceptNotify*>(data);
        // The link is listed even if no connection can be created for it, so PeerServerStop still
        // finds its socket.
        Link* link = new Link{sock, nullptr, false};
        if (server->role)
            link->conn = PeerConnCreate(sock, server->protocol, server->role,
                                        server->fixedSeed ? server->seed : nullptr);
        {
            std::lock_guard<std::mutex> held(server->lock);
            server->links.push_back(link);
        }
        *param = reinterpret_cast<uintptr_t>(link);
        server->accepted++;
        // Without first bytes, a missing connection is a failure only when the role is fixed;
        // otherwise Open makes it later.
        if (!rec->bytes)
            return link->conn || !server->role ? 1 : 0;
        return Feed(link, rec->data, rec->bytes, &rec->consumed);
    }
    case NOTIFY_SOCKET_READ: {
        auto* rec = static_cast<IoSocketReadNotify*>(data);
        return Feed(reinterpret_cast<Link*>(*param), rec->buffer, rec->bytes, &rec->consumed);
    }
    case NOTIFY_SOCKET_CLOSED: {
        Link* link = reinterpret_cast<Link*>(*param);
        std::lock_guard<std::mutex> held(server->lock);
        if (link->conn)
            PeerConnDestroy(link->conn);
        link->conn   = nullptr;
        link->closed = true;
        // Raised after conn is destroyed, because PeerServerStop goes on to free the links once
        // this count reaches accepted.
        server->closed++;
        return 0;
    }
    default:
        return 1;
    }
}

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

} // namespace

PeerServer* PeerServerStart(uint32_t protocol, const PeerRole* role, const uint8_t serverSeed[],
                            uint32_t port) {
    PeerServer* server = new PeerServer;
    server->protocol   = protocol;
    server->role       = role;
    server->fixedSeed  = serverSeed != nullptr;
    if (serverSeed)
        std::memcpy(server->seed, serverSeed, MSGCONN_KEY_BYTES);
    // Set before the port opens, since Notify reads it from the first accepted connection on.
    s_server     = server;
    server->port = IoListenCreate(port, Notify, 0, 0, kLoopback);
    if (!server->port) {
        s_server = nullptr;
        delete server;
        return nullptr;
    }
    return server;
}

uint32_t PeerServerGetPort(const PeerServer* server) {
    return IoListenGetPort(server->port);
}

uint32_t PeerServerGetAccepted(const PeerServer* server) {
    return server->accepted;
}

uint32_t PeerServerGetClosed(const PeerServer* server) {
    return server->closed;
}

void PeerServerStop(PeerServer* server) {
    IoListenClose(server->port);
    {
        // Held only while disconnecting: the close notification needs the lock to raise the count
        // awaited below.
        std::lock_guard<std::mutex> held(server->lock);
        for (Link* link : server->links) {
            if (!link->closed)
                IoSocketDisconnect(link->socket);
        }
    }
    // The executive reports each close once; sockets are deleted after it.
    for (int tries = 0; tries < 1000 && server->closed < server->accepted; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait is bounded at 1000 sleeps of 10 ms, about ten seconds; only sockets whose close was
    // reported are deleted.
    for (Link* link : server->links) {
        if (link->closed)
            IoSocketDelete(link->socket);
        delete link;
    }
    s_server = nullptr;
    delete server;
}
