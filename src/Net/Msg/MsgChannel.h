// Message schemas and the per-protocol channels that gather them.
//
// A format is an array of 32-bit words: word 0 the message id, then one field
// code per field in wire order. A channel holds, per protocol, what may be sent
// and what is accepted (each with its handler), indexed by message id.
#pragma once
#include <cstdint>

using MsgFieldCode = uint32_t;

#define MSG_FIELD_TYPE_GET(code)  ((code) & 0xF)
#define MSG_FIELD_INDEX_GET(code) (((code) >> 4) & 0xF)
#define MSG_FIELD_COUNT_GET(code) ((code) >> 8)

enum MsgFieldType : uint32_t {
    MSG_FIELD_DWORD       = 0,
    MSG_FIELD_FLOAT       = 1,
    MSG_FIELD_POINT2      = 2,
    MSG_FIELD_POINT3      = 3,
    MSG_FIELD_UINT        = 4,
    MSG_FIELD_BYTES       = 5,
    MSG_FIELD_DATA        = 6,
    MSG_FIELD_STRING      = 7,
    MSG_FIELD_UINT_ALT    = 8,
    MSG_FIELD_BYTES_ALT   = 9,
    MSG_FIELD_DATA_ALT    = 10,
    MSG_FIELD_DATA_COUNT  = 11,
    MSG_FIELD_STRUCT      = 12,
};

constexpr uint32_t MSG_PROTOCOL_GAME = 0;
constexpr uint32_t MSG_PROTOCOL_AUTH = 3;
constexpr uint32_t MSG_PROTOCOL_WIDE_FIELDS = 0x80;

constexpr uint32_t MSG_MAX_BUFFER_SIZE        = 8192;
constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;
constexpr uint32_t MSG_FIELD_MAX_BYTES_SEND   = 512;
constexpr uint32_t MSG_FIELD_MAX_BYTES_RECV   = 4096;

// Called with the decoded message record and the connection's user value;
// returns non-zero to go on receiving, zero to end it.
using MsgDispatchProc = uint32_t (*)(const void* msg, void* param);

struct MsgSendRow {
    const uint32_t* format;
    uint32_t        count;
};

struct MsgRecvRow {
    const uint32_t* format;
    uint32_t        count;
    MsgDispatchProc dispatch;
};

struct MsgChannel;

void MsgChannelRegister(uint32_t protocol, const void* owner,
                        const MsgSendRow sendRows[], uint32_t sendCount,
                        const MsgRecvRow recvRows[], uint32_t recvCount);
void MsgChannelUnregister(uint32_t protocol, const void* owner);

// Adds a reference; null when nothing is registered for the protocol.
MsgChannel* MsgChannelAcquire(uint32_t protocol, const void* owner, uint32_t* maxRecvBytes);
void        MsgChannelRelease(MsgChannel* channel);

const MsgSendRow* MsgChannelGetSendFormat(const MsgChannel* channel, uint32_t messageId);
// Null for an id the channel does not accept.
const MsgRecvRow* MsgChannelGetRecvFormat(const MsgChannel* channel, uint32_t messageId);

uint32_t MsgChannelGetMaxFieldBytes(uint32_t protocol, const void* owner, bool send);

// The largest record of a format; asserts on a format that breaks the rules.
uint32_t MsgFormatMaxBytes(const uint32_t format[], uint32_t count, uint32_t maxFieldBytes);
