// Encoding of message records into the wire form of their formats, and the
// resumable decoder of a wire stream into records.
//
// Packed records: a 4-byte slot with the id, then the fields in format order
// (4-byte slots for numbers and counts, byte arrays, strings and data in place
// at their maximum size). Slot records, the other send form: one pointer-sized
// slot per number or count, and a pointer in the slot for byte arrays, data and
// strings.
#pragma once
#include <cstdint>

#include "Net/Msg/MsgChannel.h"

using MsgSlot = uintptr_t;

// Receives the encoded bytes in order.
using MsgWriteProc = void (*)(void* param, const void* bytes, uint32_t count);

struct MsgWriter {
    MsgWriteProc write;
    void*        param;
};

// Both assert on a record that does not match its format: sending a malformed
// record is a programming error of the sender.
void MsgEncode(const MsgSendRow& row, const void* msg, uint32_t bytes, bool marker,
               const MsgWriter& writer);
void MsgEncodeSlots(const MsgSendRow& row, const MsgSlot slots[], uint32_t count, bool marker,
                    const MsgWriter& writer);

enum MsgError : uint32_t {
    MSG_ERROR_NONE          = 0,
    MSG_ERROR_DISPATCH      = 1,  // a handler refused a message
    MSG_ERROR_COUNT         = 2,  // a count or string exceeded its maximum
    MSG_ERROR_UNDECLARED_ID = 3,
};

// Decoding state kept between pieces of input, so a stream may be split at any byte.
struct MsgDecoder {
    const MsgChannel* channel;
    uint8_t*          record;          // the record area: the channel's maxRecvBytes
    const MsgRecvRow* recvRow;         // null between messages
    const uint32_t*   cmd;
    const uint32_t*   structCmd;
    uint32_t          recvStructCount;
    uint32_t          recvFieldOffset;
    uint32_t          recvFieldBytes;
    uint32_t          recvFieldMaxBytes;
    uint8_t*          recordCur;
    const uint8_t*    readCur;
    const uint8_t*    readEnd;
    uint32_t          readAccum;
    uint32_t          readBits;
    uint32_t          lastError;
    uint32_t          msgId;
    uint32_t          idMask;          // the server's end drops the client's marker bit
};

// The record area must hold the channel's maxRecvBytes.
void MsgDecoderInit(MsgDecoder* decoder, const MsgChannel* channel, uint8_t* record);

// Decodes the bytes, calling each complete message's handler with `param`.
// False on an undeclared id, an over-long count or a refusal, with lastError set.
bool MsgDecode(MsgDecoder* decoder, const uint8_t bytes[], uint32_t count, void* param);
