// Recordings of the events a context dispatched: the stream format, the
// recorders that write it and the parser that reads it back.
//
// Stream: "rtve", the build id (u32), then events back to back, each a header
// byte (id in bits 0..6, 0x80 when the recording context generated it live),
// a u16 payload size for the ids of variable size, and the payload.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Engine/Event/Evt.h"

struct EvtQueue;

constexpr uint8_t  EVT_REC_SIGNATURE[4]  = {'r', 't', 'v', 'e'};
constexpr uint32_t EVT_REC_BUILD_ID      = 38127;
constexpr uint32_t EVT_REC_HEADER_BYTES  = 8;
constexpr uint8_t  HDR_ID_FLAG_SOURCE    = 0x80;
constexpr uint32_t EVT_REC_NO_LIMIT      = 0xFFFFFFFF;
constexpr uint32_t EVT_REC_BLOCK_BYTES   = 8192;
constexpr uint32_t EVT_REC_BLOCK_ROUND   = 1024;
constexpr uint32_t EVT_REC_HEADER_SENT   = 1;  // EvtRec.flags

// Fixed heads of the variable payloads that replay checks.
constexpr uint32_t EVT_START_HDR_BYTES   = 16;  // {file time, start ms, extra bytes}
constexpr uint32_t EVT_POSTED_HDR_BYTES  = 12;  // EvtPostedHdr

// Delivers a recorded stream to a playback context: read offers it the count
// of bytes still waiting in the context's stream queue and answers non-zero
// while it may deliver more.
struct EvtPlaybackSource;
struct EvtPlaybackSourceOps {
    void (*destroy)(EvtPlaybackSource* source);
    void (*attach)(EvtPlaybackSource* source, EvtContext* context);
    uint32_t (*read)(EvtPlaybackSource* source, uint32_t pendingBytes);
};
struct EvtPlaybackSource {
    const EvtPlaybackSourceOps* ops;
};

// Receives a recorded stream (a creator's choice; none in this program).
struct EvtStreamSink;
struct EvtStreamSinkOps {
    void (*destroy)(EvtStreamSink* sink);
    void (*attach)(EvtStreamSink* sink, EvtContext* context);
    void (*write)(EvtStreamSink* sink, uint32_t bytes, const void* data);
};
struct EvtStreamSink {
    const EvtStreamSinkOps* ops;
};

struct EvtRecBlock {
    TLink    link;
    uint32_t used;
    uint32_t dataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(EvtRecBlock) % 8 == 0);

struct EvtRec {
    uint32_t            flags = 0;
    uint32_t            used  = 0;  // bytes recorded and not yet written
    uint32_t            limit = EVT_REC_NO_LIMIT;
    TList<EvtRecBlock>  blocks;
};

void EvtRecInit(EvtRec* rec, uint32_t limit);
// 1 recorded; 0 when it would take used beyond the limit.
uint32_t EvtRecAppend(EvtRec* rec, EvtId id, uint32_t bytes, const void* data, bool source);
// Frees every block; used = 0.
void EvtRecDiscard(EvtRec* rec);
// Hands everything recorded to the sink (the stream header first, once) and
// keeps one emptied block for reuse.
void EvtRecFlush(EvtRec* rec, EvtStreamSink* stream);
// Writes the header and the events to a new file; false when it cannot.
bool EvtRecWriteFile(const EvtRec* rec, const char16_t filename[]);

// The 8-byte stream header.
void EvtRecMakeHeader(uint8_t header[EVT_REC_HEADER_BYTES]);

enum EvtRecHeaderResult : uint32_t {
    EVT_REC_HEADER_OK        = 0,
    EVT_REC_HEADER_INVALID   = 1,  // short, or not the signature
    EVT_REC_HEADER_OTHER_BUILD = 2,
};
EvtRecHeaderResult EvtRecParseHeader(const uint8_t* data, uint32_t bytes, uint32_t* buildId);

struct EvtRecEvent {
    EvtId          id;
    uint32_t       bytes;
    const uint8_t* data;
    bool           source;
};

enum EvtRecParseResult : uint32_t {
    EVT_REC_PARSE_EVENT      = 0,
    EVT_REC_PARSE_INCOMPLETE = 1,  // more bytes may complete it
    EVT_REC_PARSE_INVALID    = 2,  // logged "Event log file invalid"
};
// Parses one event at data; *used is its size in bytes when it is whole.
EvtRecParseResult EvtRecParseEvent(const uint8_t* data, const uint8_t* end, EvtRecEvent* event,
                                   uint32_t* used);

// Pushes every whole event of data into the queue with its recorded source;
// *bytes becomes the count consumed. 0 when a push failed.
uint32_t EvtRecPushEvents(EvtQueue* queue, const uint8_t* data, uint32_t* bytes);
