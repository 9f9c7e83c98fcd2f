// The game client's server connections: the auth server (found by name, by a
// given address or by the cached one) and the game server of play. Socket and
// look-up callbacks become records posted to the interactive context, where
// GcSrv routes them to the protocol's handler.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct NtSocket;
struct GcConn;

constexpr uint32_t GC_PROTOCOL_GAME = 0;
constexpr uint32_t GC_PROTOCOL_AUTH = 3;

constexpr uint32_t GC_OPENING_AUTH = 0x000C0400;
constexpr uint32_t GC_OPENING_GAME = 0x000C0500;
constexpr uint32_t GC_OPENING_AUTH_BYTES = 16;
constexpr uint32_t GC_OPENING_GAME_BYTES = 64;

constexpr uint32_t GC_DEFAULT_PORT = 6112;
constexpr uint32_t GC_DNS_AUTH     = 0;  // the auth server's name
constexpr uint32_t GC_DNS_NONE     = 1;  // no index yet; as an argument, keep the current one
// Seconds after which the cached auth address is not trusted.
constexpr uint32_t GC_ADDRESS_CACHE_MAX_AGE = 43199;

// Status values that transactions receive.
constexpr uint32_t GC_STATUS_WAIT        = 0xFFFFFFFF;
constexpr uint32_t GC_STATUS_OK          = 0;
constexpr uint32_t GC_STATUS_CLOSED      = 1;   // closed by the client
constexpr uint32_t GC_STATUS_CONNECT     = 5;   // the game server could not be connected
constexpr uint32_t GC_STATUS_LOST        = 7;
constexpr uint32_t GC_STATUS_NO_ADDRESS  = 26;
constexpr uint32_t GC_STATUS_NO_AUTH     = 58;

// Types of the records posted on event 36.
enum GcPostType : uint32_t {
    GC_POST_CONNECT_FAILED = 4,  // {protocol}
    GC_POST_CONNECTED      = 5,  // GcConnectedRecord
    GC_POST_CLOSED         = 6,  // source: the connection id
    GC_POST_DESTROY        = 7,  // source: the connection id
    GC_POST_DATA           = 8,  // source: the connection id; the bytes
    GC_POST_LOOKUP         = 9,
};

constexpr uint32_t GC_KEY_SEED_BYTES = 20;

struct GcConnectedRecord {
    NtSocket*  socket;
    GcConn*    conn;  // holds a reference until the entry is destroyed
    NetAddress address;
    uint32_t   protocol;
    uint32_t   connId;
    uint8_t    seed[GC_KEY_SEED_BYTES];  // for the key agreement
};

// Codes of a protocol handler.
enum GcHandlerCode : uint32_t {
    GC_HANDLER_CONNECT_FAILED = 0,
    GC_HANDLER_CONNECTED      = 1,  // data: GcConnectedRecord; 0 refuses the connection
    GC_HANDLER_CLOSED         = 2,
    GC_HANDLER_DESTROYED      = 3,
    GC_HANDLER_DATA           = 4,  // 0 drops the connection
};

// (code, socket, bytes, data, the handler's per-connection value).
using GcProtocolHandler = uint32_t (*)(uint32_t code, NtSocket* socket, uint32_t bytes,
                                       const void* data, void** user);

// ---- GcConn ----
void     GcConnInit(uint32_t port);
// A given address: the auth server's only one, never looked up nor cleared
// (null forgets it).
void     GcConnSetGivenAddress(const NetAddress* address);
// True when it switched to a new DNS index.
bool     GcConnStart(uint32_t dnsIndex, const NetAddress* cached);
void     GcConnOpen(uint32_t protocol, const NetAddress* address, const void* block, uint32_t bytes);
void     GcConnClose(uint32_t protocol);
uint32_t GcConnAuthStatus();
void     GcConnShutdown();
void     GcConnWait();
// The context takes the connected record of that connection; false when the
// connection let it go meanwhile (a stop came first).
bool     GcConnTakeConnected(uint32_t connId);
void     GcConnRelease(GcConn* conn);
uint32_t GcConnGetServerPort();
// The opening block of an auth connection.
void     GcConnAuthOpening(uint8_t block[GC_OPENING_AUTH_BYTES]);

// ---- GcSrv ----
void GcSrvRegister();
void GcSrvUnregister();
void GcSrvSetHandler(uint32_t protocol, GcProtocolHandler handler);
void GcSrvCloseAll();
void GcSrvDestroyAll();
// Disconnects the entry's socket; its close arrives later as usual.
void GcSrvDisconnect(uint32_t connId);
