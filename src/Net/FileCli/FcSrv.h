// The file-server connection: finds the file servers by name, connects to
// several at once, keeps the fastest as the current server, and speaks the
// file-server framing with it. File contents are never interpreted here.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

struct PropContext;

// Every packet starts {u8 sequence, u8 type, u16 size (header included)}.
constexpr uint32_t FCMSG_HEADER_BYTES   = 4;
constexpr uint32_t FCMSG_MAX_BYTES      = 4 + 32768;
// Larger packets are gathered; these are parsed in the receive buffer.
constexpr uint32_t FCMSG_INPLACE_BYTES  = 1460;
constexpr uint32_t FCMSG_MAX_FILE_BYTES = 0x3F00000;
constexpr uint32_t FCMSG_MAX_REQUESTS   = 16;

enum FcMsgType : uint8_t {
    FCMSG_HELLO         = 0,
    FCMSG_SERVER_INFO   = 2,
    FCMSG_REQUEST_FILES = 3,
    FCMSG_FILE_HEADER   = 5,
    FCMSG_FILE_DATA     = 6,
    FCMSG_ACK           = 7,
    FCMSG_KEEPALIVE     = 8,
    FCMSG_CANCEL        = 15,
    FCMSG_SET_OPTION    = 16,
};

constexpr uint8_t  FCMSG_FIRST_SEQUENCE = 0xF1;
constexpr uint32_t FCMSG_OPTION_WINDOW  = 4;
constexpr uint32_t FCSRV_OPENING_BYTES  = 21;
constexpr uint32_t FCSRV_HOST_COUNT     = 12;
constexpr uint32_t FCSRV_DATA_CENTERS   = 3;
constexpr uint32_t FCSRV_PORT           = 6112;
constexpr uint32_t FCSRV_PORT_ALT       = 80;
constexpr uint32_t FCSRV_TICK_MS        = 300;

// File client states; 0, 1, 2 and 4 come from FcSrvGetState.
enum FileCliState : uint32_t {
    FILECLI_STATE_LOOKUP          = 0,
    FILECLI_STATE_CONNECTING      = 1,
    FILECLI_STATE_CONNECTED       = 2,
    FILECLI_STATE_COMPLETE        = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

// Eight u32 fields, filled by FcGetProgress (the connection fills 1, 2 and 7).
struct FcProgress {
    uint32_t curBytes;
    uint32_t curSize;
    uint32_t downloadIndex;
    uint32_t skippedIndex;
    uint32_t bloatIndex;
    uint32_t totalFileCount;
    uint32_t totalBytes;
    uint32_t unresolved;
};
static_assert(sizeof(FcProgress) == 32);

struct FcRequestEntry {
    uint32_t fileId;
    uint32_t haveId;
};

// The file client's side, always called without this module's lock.
struct FcSrvCallbacks {
    // (program file id, depend-table file id) when a server becomes current; (0, 0) when lost.
    void (*serverChosen)(uint32_t programFileId, uint32_t dependFileId);
    // The data (MEMALLOC) passes to the callee; 0 is a protocol error of the server.
    uint32_t (*fileArrived)(uint32_t fileId, uint32_t check, uint32_t outputBytes,
                            uint32_t compressedBytes, uint8_t* data);
    // 0 when no cancel was sent: a protocol error of the server.
    uint32_t (*cancelReply)(uint32_t fileId);
};

void     FcSrvSetCallbacks(const FcSrvCallbacks* callbacks);
void     FcSrvStart(uint32_t lookupFlags, PropContext* context);
void     FcSrvStop();
uint32_t FcSrvGetState();
void     FcSrvGetProgress(FcProgress* progress);
void     FcSrvSetRequestsOutstanding(bool outstanding);
// How many requests are outstanding now (the file client's count).
void     FcSrvSetOutstandingCount(uint32_t count);
void     FcSrvSendRequests(uint32_t count, const FcRequestEntry entries[]);
void     FcSrvSendCancel();
void     FcSrvSetClass(uint32_t transferClass);
void     FcSrvDropCurrent();
uint32_t FcSrvGetClientPort();

// The port a first connect uses and the one a failed connect flips to
// (6112 and 80); tests take ports of their own.
void FcSrvSetPorts(uint32_t port, uint32_t altPort);
// The clock of every time rule here (ExeTimeGetMs when null).
void FcSrvSetClock(uint32_t (*clock)());
