/*
 * Opens sockets to the auth and game servers and turns their callbacks into records posted to one
 * event context. A connect begins in ConnConnect and comes back through Notify, which routes it to
 * the connected, failed, closed or read path. The address list, connection list and current
 * attempt sit in one shared state behind one lock; each connection is reference counted, and its
 * last release frees it. GcConnInit must come before anything is posted, and GcConnShutdown before
 * GcConnWait, which asserts that the context is gone.
 */
#include "Client/Net/Cli/GcConn.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeLookup.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/DnsName.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Client/Param/Param.h"
#include "Engine/Event/Evt.h"
#include "Net/GameLib/GmAccount.h"

struct GcConn {
    // Atomic because GcConnRelease decrements it before taking the lock.
    std::atomic<int32_t> refCount;
    uint32_t   id;
    uint32_t   protocol;
    uint32_t   dnsIndex;
    uint32_t   cancelId;     // the pending connect
    NtSocket*  socket;       // once connected
    bool       socketClosed; // the executive reported the close: the socket may go
    bool       postedConnected;  // its connected record waits for the context
    uint32_t   retries;
    NetAddress address;
    // Kept for the connection's whole life, since a retry sends the same opening bytes again.
    uint8_t    block[GC_OPENING_GAME_BYTES];
    uint32_t   blockBytes;
    TLink      link;
};

namespace {

struct ConnState {
    Lock                  lock;
    EvtContext*           context = nullptr;
    uint32_t              port    = GC_DEFAULT_PORT;
    uint32_t              dnsIndex = GC_DNS_NONE;
    uint32_t              lookupsInFlight = 0;  // bit per DNS index
    TArray<NetAddress>    addresses;
    // The list holds the caller's own address, so switching the DNS index or stopping must not
    // clear it.
    bool                  given = false;
    GcConn*               attempt = nullptr;    // the auth connect in progress
    // Preferred by ConnectAuth, but only while the address list contains it. Zeroed once a connect
    // has used up its retries, so the next pick is random.
    NetAddress            lastGood{};
    // Connects and look-ups whose final callback has not finished; GcConnWait polls this down to
    // zero.
    std::atomic<int32_t>  outstanding{0};
    RandomLcg             random{};
    uint32_t              nextId = 1;
    TList<GcConn>         conns{offsetof(GcConn, link)};
    ConnState() {
        LockInit(&lock);
        RandomLcgInit(&random, 1);
    }
};

ConnState& State() {
    static ConnState s_state;
    return s_state;
}

// Declared early because ConnConnect and CloseProtocol pass it on, while its body needs the
// handlers defined further down.
uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param);

bool IdInUse(ConnState& s, uint32_t id) {
    for (GcConn* c = s.conns.Head(); c; c = s.conns.Next(c)) {
        if (c->id == id)
            return true;
    }
    return false;
}

// Under the lock.
GcConn* ConnCreate(ConnState& s, uint32_t protocol, uint32_t dnsIndex, uint32_t retries,
                   const NetAddress& address, const void* block, uint32_t bytes) {
    // The copy below relies on this bound; the block field has no room for more.
    ASSERT(bytes <= GC_OPENING_GAME_BYTES);
    GcConn* conn = new (MEMALLOC(sizeof(GcConn), 0)) GcConn{};
    conn->refCount = 1;  // the connection's own, released at its close or failure
    do {
        // Ids skip 0, which Post uses as the source of records tied to no connection. After
        // 0xFFFFFFFF the counter wraps to 0 and is set to 1; an id still held by a long-lived
        // connection is passed over.
        conn->id = s.nextId++;
        if (!s.nextId)
            s.nextId = 1;
    } while (!conn->id || IdInUse(s, conn->id));
    conn->protocol   = protocol;
    conn->dnsIndex   = dnsIndex;
    conn->retries    = retries;
    conn->address    = address;
    conn->blockBytes = bytes;
    std::memcpy(conn->block, block, bytes);
    s.conns.InsertTail(conn);
    return conn;
}

// Each call adds one to the outstanding count, taken back when that connect fails or its
// connection closes. The connection travels as the callback parameter, so its own reference must
// last until then.
void ConnConnect(ConnState& s, GcConn* conn) {
    s.outstanding++;
    IoSocketConnect(&conn->cancelId, &conn->address, Notify, reinterpret_cast<uintptr_t>(conn),
                    conn->block, conn->blockBytes, SOCKET_CONNECT_TIMEOUT_MS, 0, 0, 0, 0);
}

void Post(ConnState& s, uint32_t source, uint32_t type, const void* data, uint32_t bytes) {
    if (s.context)
        EvtPost(s.context, source, type, data, bytes);
}

bool HasAddress(const ConnState& s, const NetAddress& address) {
    for (uint32_t i = 0; i < s.addresses.Count(); ++i) {
        if (!AddrCompare(&s.addresses[i], &address))
            return true;
    }
    return false;
}

// Under the lock.
void ConnectAuth(ConnState& s) {
    // One auth connection at a time: the attempt stays set after a successful connect and is
    // cleared by its close, its final failure, a DNS switch or a shutdown.
    if (s.attempt || !s.addresses.Count())
        return;
    uint8_t block[GC_OPENING_AUTH_BYTES];
    GcConnAuthOpening(block);
    // The unsigned cast keeps the index in range: with 3 addresses the remainder is 0, 1 or 2. The
    // early return above rules out a division by zero.
    NetAddress address = HasAddress(s, s.lastGood)
        ? s.lastGood
        : s.addresses[uint32_t(RandomLcgNext(&s.random)) % s.addresses.Count()];
    s.attempt = ConnCreate(s, GC_PROTOCOL_AUTH, s.dnsIndex, 1, address, block, sizeof(block));
    ConnConnect(s, s.attempt);
}

// Call under the lock. This only asks for the end: a connection stays listed until its callback
// arrives and the last reference is released.
void CloseProtocol(ConnState& s, uint32_t protocol) {
    for (GcConn* c = s.conns.Head(); c; c = s.conns.Next(c)) {
        if (c->protocol != protocol)
            continue;
        if (c->socket)
            IoSocketDisconnect(c->socket);
        else if (c->cancelId)
            IoSocketCancelConnect(Notify, c->cancelId);
    }
}

void OnLookup(void* param, const char16_t[], uint32_t count, const NetAddress addrs[]) {
    ConnState& s = State();
    uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(param));
    {
        LockScope held(&s.lock);
        // Cleared even for an outdated index, or a later look-up of that index would never start.
        s.lookupsInFlight &= ~(1u << index);
        // An answer for an index that has since been switched away from, or one arriving after
        // shutdown, is dropped.
        if (index == s.dnsIndex && s.context) {
            s.addresses.SetCount(0);
            for (uint32_t i = 0; i < count; ++i)
                s.addresses.Add(addrs[i]);
            ConnectAuth(s);
            Post(s, 0, GC_POST_LOOKUP, nullptr, 0);
        }
    }
    // Last, after the shared state has been used, because GcConnWait may go on as soon as the
    // count is zero.
    s.outstanding--;
}

void StartLookup(ConnState& s) {
    uint32_t index = s.dnsIndex;
    // The answer already under way will serve this request too.
    if (s.lookupsInFlight & (1u << index))
        return;
    char16_t name[EXE_LOOKUP_NAME_CHARS];
    switch (index) {
    case GC_DNS_AUTH:
        DnsNameFormat(DNS_BASE_GAME, u"Auth", 1, int32_t(PropGetProgramId()), EXE_LOOKUP_NAME_CHARS,
                      name, ParamGetFlag(PARAM_FQDN) ? DNS_NAME_FLAG_TRAILING_DOT : 0);
        break;
    default:
        NO_VALID_CASE("dns");
    }
    // Marked and counted before the start, so an answer that comes at once finds both in place.
    s.lookupsInFlight |= 1u << index;
    s.outstanding++;
    uint32_t cancelId;
    ExeLookupStart(&cancelId, OnLookup, name, s.port, reinterpret_cast<void*>(uintptr_t(index)));
}

const char* ProtocolName(uint32_t protocol) {
    return protocol == GC_PROTOCOL_AUTH ? "auth" : "game";
}

// Runs once per failed try. An auth connection has 1 retry, so 2 tries in all; a game connection
// has 2, so 3. Only the last failure is posted and gives up the connection's reference.
void OnConnectFailed(GcConn* conn) {
    ConnState& s = State();
    {
        LockScope held(&s.lock);
        conn->cancelId = 0;
        if (s.context && conn->retries) {
            conn->retries--;
            LogMsg(LOG_ERROR, "Retrying %s server connection", ProtocolName(conn->protocol));
            // Counts the new try before the old one is taken off, so the total never touches zero
            // between them and GcConnWait cannot finish early. The reference carries over to the
            // new try.
            ConnConnect(s, conn);
            s.outstanding--;
            return;
        }
        // A DNS switch may have put a newer attempt here, which the failure of an older connection
        // must not clear.
        if (s.attempt == conn)
            s.attempt = nullptr;
        uint32_t protocol = conn->protocol;
        Post(s, 0, GC_POST_CONNECT_FAILED, &protocol, sizeof(protocol));
        std::memset(&s.lastGood, 0, sizeof(s.lastGood));
    }
    // Outside the lock scope, since the release takes the lock itself.
    GcConnRelease(conn);
    s.outstanding--;
}

// On success the connection has two references: its own, ended by the close, and one that travels
// with the posted record.
uint32_t OnConnected(NtSocket* sock, GcConn* conn) {
    ConnState& s = State();
    LockScope held(&s.lock);
    conn->cancelId = 0;
    conn->socket   = sock;
    if (!s.context) {
        IoSocketDisconnect(sock);
        return 1;  // its close still comes and releases the record
    }
    GcConnectedRecord rec{};
    rec.socket   = sock;
    rec.conn     = conn;
    rec.address  = conn->address;
    rec.protocol = conn->protocol;
    rec.connId   = conn->id;
    GmRandomBytes(sizeof(rec.seed), rec.seed);
    conn->refCount++;  // the posted record's
    conn->postedConnected = EvtPost(s.context, 0, GC_POST_CONNECTED, &rec, sizeof(rec));
    // The post failed, so no one will take the record. A plain decrement is enough: the
    // connection's own reference remains, so the count goes from 2 to 1.
    if (!conn->postedConnected)
        conn->refCount--;
    return 1;
}

void OnClosed(GcConn* conn) {
    ConnState& s = State();
    {
        LockScope held(&s.lock);
        if (s.attempt == conn)
            s.attempt = nullptr;
        // Set before the release below, which deletes the socket only when this flag is set.
        conn->socketClosed = true;
        Post(s, conn->id, GC_POST_CLOSED, nullptr, 0);
    }
    GcConnRelease(conn);
    // After the release, so that once GcConnWait sees zero, the remaining references can only be
    // those of posted records.
    s.outstanding--;
}

// Connect results carry the connection in their data. On success it is stored in the socket's own
// parameter, where the later read and close codes find it.
uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    switch (code) {
    case NOTIFY_SOCKET_CONNECT_FAILED:
        OnConnectFailed(reinterpret_cast<GcConn*>(static_cast<IoSocketConnectNotify*>(data)->param));
        return 0;
    case NOTIFY_SOCKET_CONNECTED: {
        GcConn* conn = reinterpret_cast<GcConn*>(static_cast<IoSocketConnectNotify*>(data)->param);
        *param = reinterpret_cast<uintptr_t>(conn);
        return OnConnected(sock, conn);
    }
    case NOTIFY_SOCKET_CLOSED:
        OnClosed(reinterpret_cast<GcConn*>(*param));
        return 0;
    case NOTIFY_SOCKET_READ: {
        auto* rec = static_cast<IoSocketReadNotify*>(data);
        GcConn* conn = reinterpret_cast<GcConn*>(*param);
        ConnState& s = State();
        LockScope held(&s.lock);
        Post(s, conn->id, GC_POST_DATA, rec->buffer, rec->bytes);
        rec->consumed = rec->bytes;
        return s.context ? 1 : 0;
    }
    default:
        return 1;
    }
}

} // namespace

// Four 32-bit words fill the 16 bytes exactly; copying them as bytes puts no alignment demand on
// the caller's buffer.
void GcConnAuthOpening(uint8_t block[GC_OPENING_AUTH_BYTES]) {
    const uint32_t words[4] = {GC_OPENING_AUTH, PropGetBuildId(), PropGetProgramId(), 4};
    std::memcpy(block, words, sizeof(words));
}

void GcConnInit(uint32_t port) {
    ConnState& s = State();
    uint32_t seed;
    GmRandomBytes(sizeof(seed), &seed);
    LockScope held(&s.lock);
    // Records go to the context current at this call, so call it from the one that is to receive
    // them.
    s.context  = EvtGetCurrentContext();
    s.port     = port ? port : GC_DEFAULT_PORT;
    RandomLcgInit(&s.random, int32_t(seed));
    s.dnsIndex = GC_DNS_NONE;
}

void GcConnSetGivenAddress(const NetAddress* address) {
    ConnState& s = State();
    LockScope held(&s.lock);
    s.addresses.SetCount(0);
    if (address)
        s.addresses.Add(*address);
    s.given = address != nullptr;
}

bool GcConnStart(uint32_t dnsIndex, const NetAddress* cached) {
    ConnState& s = State();
    LockScope held(&s.lock);
    bool switched = false;
    // GC_DNS_NONE keeps the current index, and repeating the current index is no switch.
    if (dnsIndex != GC_DNS_NONE && dnsIndex != s.dnsIndex) {
        s.dnsIndex = dnsIndex;
        // Cleared first, so ConnectAuth below can start anew while the old connection is still
        // closing.
        s.attempt  = nullptr;
        CloseProtocol(s, GC_PROTOCOL_AUTH);
        if (!s.given)
            s.addresses.SetCount(0);
        switched = true;
    }
    // A cached address is only a preference: with an empty list the look-up still runs, and the
    // cached one is used if the answer contains it.
    if (!s.given && cached)
        s.lastGood = *cached;
    if (s.addresses.Count())
        ConnectAuth(s);
    else if (s.dnsIndex != GC_DNS_NONE)
        StartLookup(s);
    return switched;
}

// The caller's port is replaced by the configured one, and the block may be at most
// GC_OPENING_GAME_BYTES long.
void GcConnOpen(uint32_t protocol, const NetAddress* address, const void* block, uint32_t bytes) {
    if (EvtIsPlayback())
        return;
    ConnState& s = State();
    LockScope held(&s.lock);
    NetAddress at = *address;
    AddrSetPort(&at, s.port);
    ConnConnect(s, ConnCreate(s, protocol, 1, 2, at, block, bytes));
}

void GcConnClose(uint32_t protocol) {
    ConnState& s = State();
    LockScope held(&s.lock);
    CloseProtocol(s, protocol);
}

uint32_t GcConnAuthStatus() {
    ConnState& s = State();
    LockScope held(&s.lock);
    // With GC_DNS_NONE this tests bit 1, which stays clear because no look-up is started for that
    // index.
    if (s.attempt || (s.lookupsInFlight & (1u << s.dnsIndex)))
        return GC_STATUS_WAIT;
    // Addresses without an attempt mean the auth server was not reached; an empty list means there
    // was nothing to try.
    return s.addresses.Count() ? GC_STATUS_NO_AUTH : GC_STATUS_NO_ADDRESS;
}

void GcConnShutdown() {
    ConnState& s = State();
    IoSocketCancelConnect(Notify, 0);
    ExeLookupCancel(OnLookup, 0);
    LockScope held(&s.lock);
    // Cleared before the closes, so callbacks that arrive from here on post nothing and failed
    // connects are not retried.
    s.context = nullptr;
    s.attempt = nullptr;
    CloseProtocol(s, GC_PROTOCOL_AUTH);
    CloseProtocol(s, GC_PROTOCOL_GAME);
}

// Clearing the flag under the lock hands the record's reference to exactly one side, the context
// or GcConnWait. After true the caller owes a GcConnRelease; after false it must not use the
// record's connection pointer.
bool GcConnTakeConnected(uint32_t connId) {
    ConnState& s = State();
    LockScope held(&s.lock);
    for (GcConn* c = s.conns.Head(); c; c = s.conns.Next(c)) {
        if (c->id == connId && c->postedConnected) {
            c->postedConnected = false;
            return true;
        }
    }
    return false;
}

void GcConnWait() {
    ConnState& s = State();
    ASSERT(!s.context);
    // Polled without the lock, which the callbacks need in order to finish.
    while (s.outstanding.load())
        IoSleep(10);
    // A connected record the context never took (it was stopping) holds its
    // connection: let it go, or the record and its socket would outlive us.
    for (;;) {
        // One connection per pass: the release takes the lock and may unlink the entry, so the
        // walk starts again from the head.
        GcConn* orphan = nullptr;
        {
            LockScope held(&s.lock);
            for (GcConn* c = s.conns.Head(); c && !orphan; c = s.conns.Next(c)) {
                if (c->postedConnected) {
                    c->postedConnected = false;
                    orphan = c;
                }
            }
        }
        if (!orphan)
            break;
        GcConnRelease(orphan);
    }
    // The next start begins afresh, as a new process would.
    LockScope held(&s.lock);
    if (!s.given)
        s.addresses.SetCount(0);
    s.dnsIndex        = GC_DNS_NONE;
    // A bit left over would make the next start wait for an answer that is not coming.
    s.lookupsInFlight = 0;
    std::memset(&s.lastGood, 0, sizeof(s.lastGood));
}

// Call without holding the lock. Whoever brings the count to zero unlinks and frees the
// connection, so the pointer is dead to the caller afterwards.
void GcConnRelease(GcConn* conn) {
    if (--conn->refCount)
        return;
    ConnState& s = State();
    {
        LockScope held(&s.lock);
        conn->link.Unlink();
    }
    ASSERT(!conn->refCount);
    if (conn->socket && conn->socketClosed)
        IoSocketDelete(conn->socket);
    // Built with placement new on MEMALLOC memory, so it is destroyed by hand and freed with
    // MemFree rather than delete.
    conn->~GcConn();
    MemFree(conn);
}

uint32_t GcConnGetServerPort() {
    ConnState& s = State();
    LockScope held(&s.lock);
    return s.port;
}
