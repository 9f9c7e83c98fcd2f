// The posted-record handler of the server connections: one entry per live
// connection, and the routing of its events to the protocol's handler.
#include <cstddef>
#include <cstring>

#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Engine/Event/Evt.h"

namespace {

// Lives from OnConnected to Destroy. The entry holds a reference on conn that Destroy releases;
// user is a slot for the handler, which gets its address on each call.
struct SrvEntry {
    uint32_t  connId;
    GcConn*   conn;
    NtSocket* socket;
    uint32_t  protocol;
    void*     user;
    TLink     link;
};

struct SrvState {
    TList<SrvEntry>   entries{offsetof(SrvEntry, link)};
    GcProtocolHandler handlers[GC_PROTOCOL_AUTH + 1] = {};
};

// Built on first use, so handlers can be set without an earlier setup call.
SrvState& Srv() {
    static SrvState s_srv;
    return s_srv;
}

GcProtocolHandler HandlerOf(uint32_t protocol) {
    switch (protocol) {
    case GC_PROTOCOL_GAME:
    case GC_PROTOCOL_AUTH:
        return Srv().handlers[protocol];
    default:
        NO_VALID_CASE("protocol");
    }
}

SrvEntry* Find(uint32_t connId) {
    SrvState& s = Srv();
    for (SrvEntry* e = s.entries.Head(); e; e = s.entries.Next(e)) {
        if (e->connId == connId)
            return e;
    }
    return nullptr;
}

// Without a handler the result is 0, which OnConnected and the data case take as a request to
// disconnect.
uint32_t Call(SrvEntry* e, uint32_t code, uint32_t bytes, const void* data) {
    GcProtocolHandler handler = HandlerOf(e->protocol);
    return handler ? handler(code, e->socket, bytes, data, &e->user) : 0;
}

void Disconnect(SrvEntry* e) {
    if (e->socket)
        IoSocketDisconnect(e->socket);
}

// The handler is told first, while the connection is still held, so it can release what it keeps
// in user. The destructor is called by hand because the entry was built with placement new.
void Destroy(SrvEntry* e) {
    Call(e, GC_HANDLER_DESTROYED, 0, nullptr);
    if (e->conn)
        GcConnRelease(e->conn);
    e->link.Unlink();
    e->~SrvEntry();
    MemFree(e);
}

void OnConnected(const GcConnectedRecord& rec) {
    SrvEntry* e = new (MEMALLOC(sizeof(SrvEntry), 0)) SrvEntry{};
    e->connId   = rec.connId;
    e->protocol = rec.protocol;
    // In playback conn and socket stay null, so Disconnect does nothing and Destroy has no
    // connection to release.
    if (!EvtIsPlayback()) {
        e->conn   = rec.conn;
        e->socket = rec.socket;
    }
    // Listed before the handler runs, so a GcSrvDisconnect from inside it finds the entry.
    Srv().entries.InsertTail(e);
    if (!Call(e, GC_HANDLER_CONNECTED, sizeof(rec), &rec))
        Disconnect(e);
}

// Headers and records are copied out of data rather than cast, so the body needs no particular
// alignment.
void OnPosted(const EvtMsg& msg, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    switch (hdr.code) {
    case GC_POST_CONNECT_FAILED: {
        uint32_t protocol;
        std::memcpy(&protocol, body, sizeof(protocol));
        if (GcProtocolHandler handler = HandlerOf(protocol)) {
            // No entry exists for a failed connect, so the handler gets a temporary slot that is
            // gone after the call.
            void* user = nullptr;
            handler(GC_HANDLER_CONNECT_FAILED, nullptr, 0, nullptr, &user);
        }
        break;
    }
    case GC_POST_CONNECTED: {
        GcConnectedRecord rec;
        std::memcpy(&rec, body, sizeof(rec));
        // A record from before a stop no longer owns its connection.
        if (GcConnTakeConnected(rec.connId))
            OnConnected(rec);
        break;
    }
    case GC_POST_CLOSED:
        if (SrvEntry* e = Find(hdr.source)) {
            Call(e, GC_HANDLER_CLOSED, 0, nullptr);
            // The entry is not freed here but when the posted record arrives, so it outlives the
            // Closed call. If GcSrvDestroyAll comes first, Find returns null then and nothing
            // happens.
            EvtPost(EvtGetCurrentContext(), hdr.source, GC_POST_DESTROY, nullptr, 0);
        }
        break;
    case GC_POST_DESTROY:
        if (SrvEntry* e = Find(hdr.source))
            Destroy(e);
        break;
    case GC_POST_DATA:
        if (SrvEntry* e = Find(hdr.source)) {
            if (!Call(e, GC_HANDLER_DATA, hdr.bytes, body))
                Disconnect(e);
        }
        break;
    case GC_POST_LOOKUP:
        break;
    default:
        // Leaves consumed untouched and skips the transactions.
        return;  // someone else's record
    }
    *msg.consumed = 1;
    GcApiRunTransactions();
}

} // namespace

void GcSrvRegister() {
    EvtHandlerRegister(EVENT_POSTED, OnPosted, 1);
}

void GcSrvUnregister() {
    EvtHandlerUnregister(EVENT_POSTED, OnPosted);
}

// A null handler is allowed and makes Call return 0.
void GcSrvSetHandler(uint32_t protocol, GcProtocolHandler handler) {
    ASSERT(protocol == GC_PROTOCOL_GAME || protocol == GC_PROTOCOL_AUTH);
    Srv().handlers[protocol] = handler;
}

// Only asks the sockets to disconnect; the entries stay listed until their destroy records are
// handled.
void GcSrvCloseAll() {
    SrvState& s = Srv();
    for (SrvEntry* e = s.entries.Head(); e; e = s.entries.Next(e))
        Disconnect(e);
}

// Frees at once, without waiting for records. Destroy unlinks the entry, so the head is read anew
// each round.
void GcSrvDestroyAll() {
    SrvState& s = Srv();
    while (SrvEntry* e = s.entries.Head())
        Destroy(e);
}

void GcSrvDisconnect(uint32_t connId) {
    if (SrvEntry* e = Find(connId))
        Disconnect(e);
}
