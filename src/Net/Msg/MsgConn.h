// The client end of one message connection: key agreement over the
// executive's socket, one RC4 stream in each direction (started from the same
// state), buffered encoding of sent records and resumable decoding of
// received bytes into records for the protocol's handlers.
#pragma once
#include <cstdint>

#include "Net/Msg/MsgCodec.h"

class BigNum;
struct NtSocket;
struct MsgConn;
struct MsgQueue;

constexpr uint32_t MSGCONN_MODE_HANDSHAKE = 1;
constexpr uint32_t MSGCONN_MODE_ENCRYPTED = 2;

constexpr uint32_t MSGCONN_KEY_BYTES        = 20;
constexpr uint32_t MSGCONN_SEND_BUFFER      = 1460;
constexpr uint32_t MSGCONN_KEY_BLOCK_BYTES  = 136;
constexpr uint32_t MSGCONN_KEY_BLOCK_VERSION = 1;
constexpr uint32_t MSGCONN_DH_BYTES         = 64;

// Handshake records: {8-bit type, 8-bit total size, payload}.
enum MsgHandshakeType : uint8_t {
    MSG_HANDSHAKE_CLIENT_PUBLIC = 0,
    MSG_HANDSHAKE_SERVER_SEED   = 1,
    MSG_HANDSHAKE_REFUSED       = 2,
};

// Called with (user value, 0) once the session is encrypted (its result is
// the receive result), or with the server's refusal code.
using MsgNotifyProc = uint32_t (*)(void* param, uint32_t code);

// Null when nothing is registered for the protocol. Without a seed, 20 bytes
// come from GmRandomBytes. Sends the client's public value when there is a socket.
MsgConn* MsgConnCreate(NtSocket* socket, uint32_t protocol, MsgNotifyProc notify,
                       uint32_t keyBlockBytes, const void* keyBlock,
                       uint32_t seedBytes, const void* seed);
// The built-in parameter block: version 1, generator, 64-byte prime, 64-byte server public value.
const void* MsgConnGetKeyBlock(uint32_t* bytes);
void        MsgConnDestroy(MsgConn* conn, bool deleteSocket, uint32_t playerId);

// The client's side of the key agreement. key: in, the 20-byte secret seed;
// out, the shared secret's first 20 bytes. Leaves both untouched for a block
// of the wrong size or version.
void MsgKeyAgree(uint32_t keyBlockBytes, const void* keyBlock, uint8_t key[MSGCONN_KEY_BYTES],
                 BigNum* clientPublic);

// Feeds received bytes in order; 1 to keep receiving, 0 to stop.
uint32_t MsgConnReceive(MsgConn* conn, const void* bytes, uint32_t count, void* param);
void     MsgConnSend(MsgConn* conn, const void* msg, uint32_t bytes);
void     MsgConnSendSlots(MsgConn* conn, const MsgSlot slots[], uint32_t count);
void     MsgConnFlush(MsgConn* conn);
void     MsgConnSetQueue(MsgConn* conn, MsgQueue* queue);
void     MsgConnSetDelay(MsgConn* conn, uint32_t delay);

uint32_t MsgConnGetMode(const MsgConn* conn);
uint32_t MsgConnGetLastError(const MsgConn* conn);
uint32_t MsgConnGetPendingBytes(const MsgConn* conn);

MsgQueue* MsgQueueCreate(uint32_t delayMs);
void      MsgQueueDestroy(MsgQueue* queue);
void      MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs);
void      MsgQueueFlush(MsgQueue* queue);
float     MsgQueueGetTimeToFlush(MsgQueue* queue);

constexpr uint32_t MSG_PERF_RECV = 0;
constexpr uint32_t MSG_PERF_SEND = 1;
void     MsgPerfAdd(uint32_t counter, uint32_t bytes);
uint32_t MsgPerfGetRate(uint32_t counter);
