/*
 * Looks up file servers by name, connects to a few per data centre, and uses the quickest to
 * answer as the current server for file transfers. Timer, lookup and socket callbacks and the
 * public functions work on one shared State under the module lock, which is let go around
 * up-calls. Received bytes are cut into messages, checked for sequence and passed to a handler by
 * type; a refused message drops the server and starts the choice again. Sequence steps time the
 * round trip, which sets how much the server may send before an acknowledgement. Callbacks and
 * ports should be set before the start, and a stop waits until connections and lookups have ended.
 */
#include <atomic>
#include "Net/FileCli/FcSrv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeLookup.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/DnsName.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/FileCli/FcState.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

constexpr uint32_t SRV_FLAG_READY  = 1;
// Set when a connect fails or a connection ends before it was ready. The next attempt then tries
// the other port.
constexpr uint32_t SRV_FLAG_FAILED = 4;
constexpr uint32_t SRV_FLAG_CLOSED_HERE = 8;  // the client closed it, and said why
// While files are wanted and none arrives, the servers' state is logged this often.
constexpr uint32_t STALL_LOG_MS = 30000;

constexpr uint32_t LOOKUP_DONE           = 3;
constexpr uint32_t LOOKUP_INTERVAL_MS    = 30000;
constexpr uint32_t MAX_CONNECT_ATTEMPTS  = 5;
constexpr uint32_t MAX_DC_CONNECTIONS    = 2;
constexpr uint32_t DC_ATTEMPT_SPACING_MS = 5000;
constexpr uint32_t SERVER_REST_MS        = 10000;
// One more than the rest time, so that a server just added may be tried at once and does not hold
// up others of its data centre.
constexpr uint32_t NEW_SERVER_AGE_MS     = 10001;
constexpr uint32_t SLOW_LATENCY_MS       = 200;
constexpr uint32_t SWITCH_MARGIN_MS      = 50;
constexpr uint32_t KEEPALIVE_MS          = 300000;
constexpr uint32_t TIMEOUT_BUSY_MS       = 30000;
constexpr uint32_t TIMEOUT_IDLE_MS       = 360000;
constexpr uint32_t PORT_SAVE_TICKS       = 17;
constexpr uint32_t WINDOW_FIRST          = 0x4000;
constexpr uint32_t WINDOW_MIN            = 512;
constexpr uint32_t WINDOW_MAX            = 32768;
// Both class tables are indexed by State::xferClass, which is 0 or 1.
constexpr uint32_t CLASS_WINDOW[2]       = {16384, 512};
constexpr uint32_t CLASS_RTT_MS[2]       = {10000, 500};
constexpr uint32_t ADAPT_STEPS           = 4;

constexpr std::array<uint8_t, FCSRV_HOST_COUNT> kDns2DcStart = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

} // namespace

// One server address and, while it is connected, the state of its connection. The record outlives
// the connection and is reused for later attempts; OnConnected resets the parts that belong to a
// single connection.
struct FcServer {
    NetAddress addr;
    uint32_t   dc;
    uint32_t   flags;
    // Non-zero while a connect is under way; the record must not be freed then.
    uint32_t   connectId;
    uint32_t   latency;
    // Also set when the server is dropped, so the rest time before a new attempt starts over.
    uint32_t   lastAttempt;
    NtSocket*  sock;
    // File data bytes received since the last acknowledgement, headers not counted.
    uint32_t   unacked;
    uint32_t   lastRecv, lastSend;
    uint32_t   programFileId, dependFileId;
    // Equal when no step is open; seqOut is one ahead while the server has yet to echo it.
    uint8_t    seqOut, seqIn;
    uint32_t   fastCount, slowCount, stepTime;
    // The window the server last heard of, kept so that an unchanged one is not sent again.
    uint32_t   windowSent;
    uint32_t   window[2];
    // Gathers messages too large to handle in place. Allocated on first need and reused until the
    // connection ends.
    uint8_t*   msgAlloc;
    // msgEnd is the full size of the message being gathered, or 0 when there is none.
    uint32_t   msgPos, msgEnd;
    uint32_t   notifying;  // socket notifications running; they may leave the lock
    std::vector<uint8_t>* capture;  // a test server's sends
};

namespace {

// The file being received. A fileId of 0 means no transfer is open; received never passes
// compressedBytes, the size of data.
struct Transfer {
    uint32_t fileId;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    uint32_t check;
    uint32_t received;
    uint8_t* data;
};

struct State {
    Lock                   lock;
    // Data centre of each host, replaced by LOOKUP_DONE once a lookup has returned addresses.
    std::array<uint8_t, FCSRV_HOST_COUNT> dns2dc = kDns2DcStart;
    // One bit for each host whose lookup is still running.
    uint32_t               lookupMask;
    uint32_t               lastLookup;
    std::vector<FcServer*> servers;
    // The same records as in servers, which owns them; the order here is the order of connect
    // attempts.
    std::vector<FcServer*> dcList[FCSRV_DATA_CENTERS];
    // Connections per data centre, counted from the start of the connect until it fails or the
    // connection closes.
    uint32_t               dcCount[FCSRV_DATA_CENTERS];
    // Connects under way over all data centres, lowered as soon as one succeeds or fails.
    uint32_t               attempts;
    FcServer*              curr;
    Transfer               xfer;
    uint32_t               totalBytes;
    uint32_t               xferClass;
    bool                   outstanding;
    std::atomic<uint32_t>  outstandingCount;  // set without the lock
    // Set by a stop; from then on no connect is started and no server chosen.
    bool                   closing;
    uint32_t               clientPort = FCSRV_PORT;
    uint32_t               port    = FCSRV_PORT;
    uint32_t               altPort = FCSRV_PORT_ALT;
    uint32_t               saveCountdown;
    uint32_t               lookupFlags;
    ExeTimerProc*          timer;
    FcSrvCallbacks         cb;
    uint32_t               (*clock)();
    uint32_t               lastMoved;  // a server was taken or file data came
};

State& S() {
    return FcModuleState<State>();
}

// Times are compared by unsigned subtraction, which stays right when the clock wraps: from
// 0xFFFFFF00 to 0x100 gives 512 ms.
uint32_t Now() {
    State& s = S();
    return s.clock ? s.clock() : ExeTimeGetMs();
}

// "a.b.c.d:port" of a server, for the log.
struct ServerName {
    explicit ServerName(const FcServer* srv);
    char16_t text[32];
};

// The size includes these four header bytes.
void PutHeader(uint8_t* p, uint8_t seq, uint8_t type, uint16_t size) {
    p[0] = seq;
    p[1] = type;
    std::memcpy(p + 2, &size, 2);
}

// The module lock is recursive; up-calls must find it released, so every
// entry point takes it exactly once.
class Unlocked {
public:
    // After the scope ends the shared state may have changed, so whatever was read from it before
    // must be read again.
    Unlocked() { LockLeave(&S().lock); }
    ~Unlocked() { LockEnter(&S().lock); }
};

// Without a capture or a socket the bytes are dropped silently, which is the case for a server
// whose connection has closed.
void Send(FcServer* srv, const void* data, uint32_t bytes) {
    if (srv->capture) {
        auto* p = static_cast<const uint8_t*>(data);
        srv->capture->insert(srv->capture->end(), p, p + bytes);
    } else if (srv->sock) {
        IoSocketSend(srv->sock, data, bytes);
    }
}

// Does no harm when no transfer is open. Clearing fileId makes further file data count as an error
// until a new header comes.
void FreeTransfer() {
    State& s = S();
    if (s.xfer.data)
        MemFree(s.xfer.data);
    s.xfer = {};
}

// At most one step is unconfirmed: the server must echo it first.
void StepSequence(FcServer* srv) {
    if (srv->seqOut != srv->seqIn)
        return;
    // The cast wraps 255 to 0, as CheckSequence does. The time is taken here because AdaptWindow
    // measures the echo against it.
    srv->seqOut   = uint8_t(srv->seqOut + 1);
    srv->stepTime = Now();
}

// Clears the count, so the packet built here has to be sent or those bytes are never acknowledged.
uint32_t BuildAck(FcServer* srv, uint8_t* p) {
    PutHeader(p, srv->seqOut, FCMSG_ACK, 8);
    StoreLe32(p + 4, srv->unacked);
    srv->unacked = 0;
    return 8;
}

void SendAck(FcServer* srv) {
    uint8_t packet[8];
    Send(srv, packet, BuildAck(srv, packet));
}

void SendWindow(FcServer* srv) {
    // A new connection assumes 16384, which is also the first window of class 0, so nothing is
    // sent for that class; class 1 starts at 512 and is announced.
    uint32_t window = srv->window[S().xferClass];
    if (window == srv->windowSent)
        return;
    uint8_t packet[12];
    PutHeader(packet, srv->seqOut, FCMSG_SET_OPTION, 12);
    StoreLe32(packet + 4, FCMSG_OPTION_WINDOW);
    StoreLe32(packet + 8, window);
    Send(srv, packet, sizeof(packet));
    srv->windowSent = window;
}

void ResetCounts(FcServer* srv) {
    srv->fastCount = srv->slowCount = 0;
}

// The server has echoed our last step: its round trip tells how far ahead it may send.
void AdaptWindow(FcServer* srv) {
    State&   s   = S();
    // Four quick round trips in a row double the window and four slow ones halve it, within 512 to
    // 32768. For class 1, up to 500 ms is quick, 1000 ms or more is slow, and anything between
    // starts both counts again.
    uint32_t c   = s.xferClass;
    uint32_t rtt = Now() - srv->stepTime;
    uint32_t thr = CLASS_RTT_MS[c];
    if (rtt <= thr) {
        // A quick trip after slow ones only clears the counts; it is not itself counted.
        if (srv->slowCount) {
            ResetCounts(srv);
        } else if (++srv->fastCount == ADAPT_STEPS) {
            srv->window[c] = std::min(srv->window[c] * 2, WINDOW_MAX);
            SendWindow(srv);
            ResetCounts(srv);
        }
    } else if (rtt < 2 * thr) {
        ResetCounts(srv);
    } else if (srv->fastCount) {
        ResetCounts(srv);
    } else if (++srv->slowCount == ADAPT_STEPS) {
        srv->window[c] = std::max(srv->window[c] / 2, WINDOW_MIN);
        SendWindow(srv);
        ResetCounts(srv);
    }
}

void Choose();

ServerName::ServerName(const FcServer* srv) {
    AddrToString(&srv->addr, text, 32, ADDR_FORMAT_HOST_PORT);
}

// Closes the connection from this side; the reason was logged by the caller.
void CloseHere(FcServer* srv) {
    srv->flags |= SRV_FLAG_CLOSED_HERE;
    IoSocketDisconnect(srv->sock);
}

// Takes the server out of use and, if it was the current one, reports ids of 0 upwards. It does
// not close the socket, and callers follow it with Choose to find a successor.
void Drop(FcServer* srv) {
    State& s = S();
    srv->flags &= ~SRV_FLAG_READY;
    srv->lastAttempt = Now();
    if (s.curr != srv)
        return;
    // Cleared before the up-call, so that calls coming back in already see no current server.
    s.curr = nullptr;
    FreeTransfer();
    // The callbacks are read under the lock: a stop may clear them meanwhile.
    if (auto serverChosen = s.cb.serverChosen) {
        Unlocked unlocked;
        serverChosen(0, 0);
    }
}

uint32_t ProtocolError(FcServer* srv, const char why[]) {
    LogMsg(LOG_ERROR, "FcSrv: protocol error from %S (%s); dropped", ServerName(srv).text, why);
    srv->flags |= SRV_FLAG_CLOSED_HERE;  // refusing the packet closes the connection
    Drop(srv);
    Choose();
    return 0;
}

// Handlers: (server, packet, size) -> 0 when the packet is refused.
using Handler = uint32_t (*)(FcServer* srv, const uint8_t* p, uint32_t size);

// Accepted from every connected server, also before one is chosen.
uint32_t OnIgnored(FcServer*, const uint8_t*, uint32_t size) {
    return size >= 8;
}

uint32_t OnIgnoredCurrent(FcServer* srv, const uint8_t*, uint32_t) {
    return srv == S().curr;
}

bool IsFileIdValid(uint32_t id) {
    return id && !(id & 0x80000000);
}

// The answer to the opening. It makes the server ready and so a candidate for Choose.
uint32_t OnServerInfo(FcServer* srv, const uint8_t* p, uint32_t size) {
    if (size < 32)
        return 0;
    uint32_t dependId  = LoadLe32(p + 8);
    // The id at offset 28 wins when it is not zero; otherwise the one at 12 is used. The size
    // check above covers both reads.
    uint32_t programId = LoadLe32(p + 28) ? LoadLe32(p + 28) : LoadLe32(p + 12);
    if (!IsFileIdValid(dependId) || !IsFileIdValid(programId)) {
        LogMsg(LOG_ERROR, "FcSrv: server info with file ids %#x, %#x", dependId, programId);
        return 0;
    }
    srv->dependFileId  = dependId;
    srv->programFileId = programId;
    srv->flags |= SRV_FLAG_READY;
    // On a new connection this spans the connect and the server's answer, and it is what Choose
    // compares.
    srv->latency = Now() - srv->lastAttempt;
    Choose();
    return 1;
}

// Opens a transfer. The data packets that follow carry no file id, so only one can be open at a
// time.
uint32_t OnFileHeader(FcServer* srv, const uint8_t* p, uint32_t size) {
    State& s = S();
    if (srv != s.curr || size < 20)
        return 0;
    // A second header before the first file is complete is an error: the partial file is freed and
    // the packet refused.
    if (s.xfer.fileId) {
        FreeTransfer();
        return 0;
    }
    uint32_t fileId = LoadLe32(p + 4), output = LoadLe32(p + 8), compressed = LoadLe32(p + 12);
    if (!fileId || !output || !compressed || output > FCMSG_MAX_FILE_BYTES || compressed > output) {
        LogMsg(LOG_ERROR, "FcSrv: file header %#x with sizes %u, %u", fileId, output, compressed);
        return 0;
    }
    // The whole size is known now: one allocation instead of growing as data comes.
    s.xfer = {fileId, output, compressed, LoadLe32(p + 16), 0,
              static_cast<uint8_t*>(MEMALLOC(compressed, 0))};
    return 1;
}

uint32_t OnFileData(FcServer* srv, const uint8_t* p, uint32_t size) {
    State& s = S();
    if (srv != s.curr || size <= FCMSG_HEADER_BYTES || !s.xfer.fileId)
        return 0;
    uint32_t n = size - FCMSG_HEADER_BYTES;
    // received is at most compressedBytes, so the difference cannot wrap and the copy stays inside
    // the buffer.
    if (n > s.xfer.compressedBytes - s.xfer.received)
        return 0;
    std::memcpy(s.xfer.data + s.xfer.received, p + FCMSG_HEADER_BYTES, n);
    s.xfer.received += n;
    srv->unacked += n;
    s.totalBytes += n;
    s.lastMoved = Now();
    bool complete = s.xfer.received == s.xfer.compressedBytes;
    // A full window is acknowledged before the file goes up, so that the
    // server sends on while the file client works. Only while another request
    // stays outstanding after this one: then the acknowledgement is the one
    // that would follow the hand-off, or that a request sent from it would
    // carry, and the wire holds the same bytes in the same order.
    bool ackedEarly = complete && s.outstandingCount.load(std::memory_order_acquire) > 1 &&
                      srv->unacked >= srv->window[s.xferClass];
    if (ackedEarly) {
        StepSequence(srv);
        SendAck(srv);
    }
    if (complete) {
        // Taken out of the state before the lock is let go, so that a drop or a new header
        // meanwhile cannot touch this buffer. Once handed to fileArrived it is no longer freed
        // here, even when the file is refused.
        Transfer done = s.xfer;
        s.xfer        = {};
        uint32_t accepted;
        if (auto fileArrived = s.cb.fileArrived) {
            Unlocked unlocked;
            accepted = fileArrived(done.fileId, done.check, done.outputBytes, done.compressedBytes,
                                   done.data);
        } else {
            MemFree(done.data);
            accepted = 1;
        }
        if (!accepted) {
            LogMsg(LOG_ERROR, "FcSrv: file %#x was not requested", done.fileId);
            return 0;
        }
    }
    if (ackedEarly)
        return 1;
    // Read after the up-call, which may have sent new requests. While more is due, an
    // acknowledgement waits for a full window: with a window of 512 and payloads of 300 bytes, the
    // first packet stays silent and the second acknowledges 600. When the last file is complete,
    // the rest is acknowledged at once, without a sequence step.
    if (s.outstanding || !complete) {
        if (srv->unacked < srv->window[s.xferClass])
            return 1;
        StepSequence(srv);
    }
    SendAck(srv);
    return 1;
}

uint32_t OnCancel(FcServer* srv, const uint8_t* p, uint32_t size) {
    State& s = S();
    if (srv != s.curr || size < 8)
        return 0;
    if (auto cancelReply = s.cb.cancelReply) {
        // Read before the lock is let go, as the packet may lie in the server's message buffer.
        uint32_t fileId = LoadLe32(p + 4);
        uint32_t accepted;
        {
            Unlocked unlocked;
            accepted = cancelReply(fileId);
        }
        // Said here: the drop would otherwise be blamed on a later, good packet.
        if (!accepted) {
            LogMsg(LOG_ERROR, "FcSrv: cancel reply (file %#x) when no cancel was sent", fileId);
            return 0;
        }
    }
    return 1;
}

// Indexed by the type byte of the header. A null entry makes Dispatch refuse the message, which
// drops the server.
const Handler kHandlers[16] = {
    nullptr, OnIgnored, OnServerInfo, nullptr, nullptr, OnFileHeader, OnFileData, nullptr,
    nullptr, OnIgnoredCurrent, nullptr, nullptr, nullptr, nullptr, nullptr, OnCancel,
};

uint32_t Dispatch(FcServer* srv, const uint8_t* p, uint32_t size) {
    Handler h = p[1] < 16 ? kHandlers[p[1]] : nullptr;
    return h ? h(srv, p, size) : 0;
}

// Equal to the last value seen, or the one step we made and the server echoes.
bool CheckSequence(FcServer* srv, uint8_t seq) {
    if (seq == srv->seqIn)
        return true;
    // A new number must be both the successor of the last one seen and the one we sent. With seqIn
    // 7 and seqOut 8, only 7 and 8 pass; with both at 7, an 8 is refused.
    if (seq != uint8_t(srv->seqIn + 1) || seq != srv->seqOut)
        return false;
    srv->seqIn = seq;
    AdaptWindow(srv);
    return true;
}

uint32_t Receive(FcServer* srv, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    uint32_t now  = Now();
    // Incoming data also puts off the keepalive.
    srv->lastRecv = srv->lastSend = now;
    uint32_t pos  = 0;
    while (pos < count) {
        // A large message is being gathered: take what is there, and handle it only once it is
        // whole.
        if (srv->msgEnd) {
            uint32_t n = std::min(count - pos, srv->msgEnd - srv->msgPos);
            std::memcpy(srv->msgAlloc + srv->msgPos, bytes + pos, n);
            pos += n;
            srv->msgPos += n;
            if (srv->msgPos < srv->msgEnd)
                break;
            uint32_t size = srv->msgEnd;
            // Cleared before the handler runs, so that the next bytes are read as a new header.
            srv->msgPos = srv->msgEnd = 0;
            if (!Dispatch(srv, srv->msgAlloc, size))
                return ProtocolError(srv, "packet refused");
            continue;
        }
        if (count - pos < FCMSG_HEADER_BYTES)
            break;
        // The header of a message cut short is checked again when the rest arrives. By then its
        // number equals seqIn, so the round trip is not measured twice.
        const uint8_t* p = bytes + pos;
        if (!CheckSequence(srv, p[0]))
            return ProtocolError(srv, "sequence");
        uint32_t size = LoadLe16(p + 2);
        if (size < FCMSG_HEADER_BYTES || size > FCMSG_MAX_BYTES)
            return ProtocolError(srv, "size");
        // pos stays where it is, so the next pass copies the header along with the body and
        // handlers see the same layout either way.
        if (size > FCMSG_INPLACE_BYTES) {
            if (!srv->msgAlloc)
                srv->msgAlloc = static_cast<uint8_t*>(MEMALLOC(FCMSG_MAX_BYTES, 0));
            srv->msgEnd = size;
            continue;
        }
        // The partial message is not reported as consumed; the caller has to present it again with
        // more data behind it.
        if (count - pos < size)
            break;
        if (!Dispatch(srv, p, size))
            return ProtocolError(srv, "packet refused");
        pos += size;
    }
    *consumed = pos;
    return 1;
}

void StartConnects(uint32_t dcArg);
uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param);

// Picks the ready server with the lowest latency and makes it current, or keeps the present one.
// Called after each event that may change the outcome; doing nothing is a normal result.
void Choose() {
    State& s = S();
    if (s.closing)
        return;
    uint32_t  now     = Now();
    bool      decided = true;
    FcServer* best    = nullptr;
    for (uint32_t dc = 0; dc < FCSRV_DATA_CENTERS; ++dc) {
        uint32_t  total = 0, ready = 0, settled = 0;
        FcServer* dcBest = nullptr;
        for (FcServer* srv : s.dcList[dc]) {
            ++total;
            if (srv->flags & SRV_FLAG_READY) {
                ++ready;
                ++settled;
                if (!dcBest || srv->latency < dcBest->latency)
                    dcBest = srv;
            } else {
                uint32_t age = now - srv->lastAttempt;
                // A server tried 3001 to 9999 ms ago without becoming ready counts as having had
                // its chance.
                settled += age >= 3001 && age <= 9999;
            }
        }
        // A data centre is decided when it has a ready server, has no servers, or enough attempts
        // have settled: both of two, but also two of five.
        decided &= ready || !total || settled >= std::min(MAX_DC_CONNECTIONS, total);
        if (dcBest && (!best || dcBest->latency < best->latency))
            best = dcBest;
    }
    if (!best || best == s.curr)
        return;
    // A server of 200 ms or more is taken only when no data centre may still offer a quicker one.
    if (best->latency >= SLOW_LATENCY_MS && !decided)
        return;
    if (s.curr) {
        // The margin stops switching back and forth: at 120 ms the current server stays against
        // one of 80 ms, at 130 ms it is replaced.
        if (s.curr->latency < best->latency + SWITCH_MARGIN_MS)
            return;
        LogMsg(LOG_ERROR, "FcSrv: dropping %S for %S, which answers faster", ServerName(s.curr).text,
               ServerName(best).text);
        Drop(s.curr);
        // Starts over instead of using best, because the drop let go of the lock and the ready
        // servers may have changed.
        Choose();
        return;
    }
    // The other connections are no longer needed. Connects still under way are left alone and come
    // back here once they are ready.
    for (FcServer* srv : s.servers) {
        if (srv != best && srv->sock)
            CloseHere(srv);
    }
    LogMsg(LOG_DEBUG, "FcSrv: file server %S", ServerName(best).text);
    s.lastMoved    = now;
    s.curr         = best;
    best->lastRecv = best->lastSend = now;
    SendWindow(best);
    uint32_t port = AddrGetPort(&best->addr);
    if (port != s.clientPort) {
        s.clientPort = port;
        if (!s.saveCountdown)
            s.saveCountdown = PORT_SAVE_TICKS;
    }
    // Kept last, and the ids are copied first, because the up-call runs without the lock.
    if (auto serverChosen = s.cb.serverChosen) {
        uint32_t programId = best->programFileId, dependId = best->dependFileId;
        Unlocked unlocked;
        serverChosen(programId, dependId);
    }
}

// The hello message starts at offset 5; its header takes four bytes, so the program id lands at 9.
void BuildOpening(uint8_t block[FCSRV_OPENING_BYTES]) {
    std::memset(block, 0, FCSRV_OPENING_BYTES);
    block[0] = 1;
    PutHeader(block + 5, FCMSG_FIRST_SEQUENCE, FCMSG_HELLO, 16);
    StoreLe32(block + 9, PropGetProgramId());
}

// Also true shortly after a drop, as that renews lastAttempt. Servers just added start too old to
// count.
bool RecentlyTried(uint32_t dc, uint32_t now) {
    for (FcServer* srv : S().dcList[dc]) {
        if (now - srv->lastAttempt < DC_ATTEMPT_SPACING_MS)
            return true;
    }
    return false;
}

// Starts at most one connect per data centre in each call. Passing FCSRV_DATA_CENTERS means all of
// them. Nothing happens while a server is in use.
void StartConnects(uint32_t dcArg) {
    State& s = S();
    if (s.curr || s.closing)
        return;
    uint32_t now = Now();
    uint32_t first = dcArg == FCSRV_DATA_CENTERS ? 0 : dcArg;
    uint32_t last  = dcArg == FCSRV_DATA_CENTERS ? FCSRV_DATA_CENTERS - 1 : dcArg;
    for (uint32_t dc = first; dc <= last; ++dc) {
        if (s.attempts >= MAX_CONNECT_ATTEMPTS)
            return;
        if (s.dcCount[dc] >= MAX_DC_CONNECTIONS || RecentlyTried(dc, now))
            continue;
        auto& list = s.dcList[dc];
        auto  it   = std::find_if(list.begin(), list.end(), [&](FcServer* srv) {
            return !srv->connectId && !srv->sock && now - srv->lastAttempt >= SERVER_REST_MS;
        });
        if (it == list.end())
            continue;
        FcServer* srv = *it;
        // Moved to the back, so that the next attempt takes another server first.
        list.erase(it);
        list.push_back(srv);
        srv->lastAttempt = now;
        // The last connection failed, so the other of the two ports is tried.
        if (srv->flags & SRV_FLAG_FAILED) {
            srv->flags &= ~SRV_FLAG_FAILED;
            AddrSetPort(&srv->addr, AddrGetPort(&srv->addr) == s.altPort ? s.port : s.altPort);
        }
        ++s.attempts;
        ++s.dcCount[dc];
        uint8_t opening[FCSRV_OPENING_BYTES];
        BuildOpening(opening);
        // The record travels as the user value and comes back in Notify, so it must live until the
        // connect has ended.
        IoSocketConnect(&srv->connectId, &srv->addr, Notify, reinterpret_cast<uintptr_t>(srv),
                        opening, sizeof(opening), 0, 0, 0, 0, 0);
    }
}

void OnConnectFailed(FcServer* srv) {
    State& s = S();
    LogMsg(LOG_ERROR, "FcSrv: cannot connect to %S", ServerName(srv).text);
    --s.attempts;
    srv->flags |= SRV_FLAG_FAILED;
    srv->connectId = 0;
    --s.dcCount[srv->dc];
    StartConnects(srv->dc);
    Choose();
}

// Resets what belongs to a single connection. The server is not ready yet; that takes its server
// info.
void OnConnected(FcServer* srv, NtSocket* sock) {
    --S().attempts;
    uint32_t now   = Now();
    srv->connectId = 0;
    srv->sock      = sock;
    srv->unacked   = 0;
    ResetCounts(srv);
    srv->lastRecv = srv->lastSend = now;
    srv->seqIn = srv->seqOut = FCMSG_FIRST_SEQUENCE;
    srv->msgPos = srv->msgEnd = 0;
    srv->windowSent = WINDOW_FIRST;
    srv->window[0]  = CLASS_WINDOW[0];
    srv->window[1]  = CLASS_WINDOW[1];
}

// Runs for closes from either side and is where the socket and its buffer are released. The record
// stays for another attempt.
void OnDisconnected(FcServer* srv, NtSocket* sock) {
    State& s = S();
    if (!(srv->flags & SRV_FLAG_CLOSED_HERE) && !s.closing)
        LogMsg(LOG_ERROR, "FcSrv: %S closed the connection%s%s; dropped", ServerName(srv).text,
               srv->flags & SRV_FLAG_READY ? "" : " before it was ready",
               srv->msgEnd > srv->msgPos ? " in the middle of a message" : "");
    // Cleared for the next connection, whose close by the server must be logged again.
    srv->flags &= ~SRV_FLAG_CLOSED_HERE;
    IoSocketDelete(sock);
    srv->sock = nullptr;
    // Has to come before Drop, which clears the ready flag.
    if (!(srv->flags & SRV_FLAG_READY))
        srv->flags |= SRV_FLAG_FAILED;
    MemFree(srv->msgAlloc);
    srv->msgAlloc = nullptr;
    srv->msgPos = srv->msgEnd = 0;
    --s.dcCount[srv->dc];
    Drop(srv);
    StartConnects(srv->dc);
    Choose();
}

// Keeps a record from being freed while its notification runs, also where
// that notification leaves the lock to call up.
class Notifying {
public:
    explicit Notifying(FcServer* srv) : m_srv(srv) { ++m_srv->notifying; }
    ~Notifying() { --m_srv->notifying; }
    Notifying(const Notifying&)            = delete;
    Notifying& operator=(const Notifying&) = delete;

private:
    FcServer* m_srv;
};

uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    State& s = S();
    LockScope held(&s.lock);
    if (code > NOTIFY_SOCKET_READ)
        return 1;
    // A failed connect comes without a socket or its user value.
    bool      connect = code == NOTIFY_SOCKET_CONNECT_FAILED || code == NOTIFY_SOCKET_CONNECTED;
    FcServer* srv     = reinterpret_cast<FcServer*>(
        connect ? static_cast<IoSocketConnectNotify*>(data)->param : *param);
    // Later notifications on this socket find the record through this value.
    if (code == NOTIFY_SOCKET_CONNECTED)
        *param = reinterpret_cast<uintptr_t>(srv);
    // Declared after the lock, so the count goes down while the lock is still held.
    Notifying notifying(srv);
    switch (code) {
    case NOTIFY_SOCKET_CONNECT_FAILED:
        OnConnectFailed(srv);
        return 0;
    case NOTIFY_SOCKET_CONNECTED:
        OnConnected(srv, sock);
        // Acknowledgements are small and the server waits for them.
        IoSocketSetNoDelay(sock, 0);
        return !s.closing;
    case NOTIFY_SOCKET_CLOSED:
        OnDisconnected(srv, sock);
        return 0;
    case NOTIFY_SOCKET_READ: {
        auto* rec = static_cast<IoSocketReadNotify*>(data);
        return Receive(srv, rec->buffer, rec->bytes, &rec->consumed);
    }
    default:
        return 1;
    }
}

// Compares the whole address, port included.
FcServer* FindServer(const NetAddress& addr) {
    for (FcServer* srv : S().servers) {
        if (!std::memcmp(&srv->addr, &addr, sizeof(addr)))
            return srv;
    }
    return nullptr;
}

// dc must be a valid index into dcList. The record belongs to State::servers until FreeServers or
// a test detach deletes it.
FcServer* AddServer(const NetAddress& addr, uint32_t dc) {
    State&    s   = S();
    FcServer* srv = new FcServer{};
    srv->addr        = addr;
    srv->dc          = dc;
    srv->lastAttempt = Now() - NEW_SERVER_AGE_MS;
    s.servers.push_back(srv);
    s.dcList[dc].push_back(srv);
    return srv;
}

void OnLookup(void* param, const char16_t[], uint32_t count, const NetAddress addrs[]) {
    State&   s = S();
    // The value is the host index itself, not a pointer.
    uint32_t i = uint32_t(reinterpret_cast<uintptr_t>(param));
    ASSERTMSG(i < FCSRV_HOST_COUNT, "dnsIndex < arrsize(s_dns2dc)");
    LockScope held(&s.lock);
    uint32_t dc = s.dns2dc[i];
    // Cleared before anything can return, since a stop waits for this mask to become 0.
    s.lookupMask &= ~(1u << i);
    if (dc >= FCSRV_DATA_CENTERS)
        return;
    for (uint32_t a = 0; a < count; ++a) {
        if (!FindServer(addrs[a]))
            AddServer(addrs[a], dc);
    }
    // A host that gave no address keeps its data centre and is asked again in a later pass.
    if (count) {
        s.dns2dc[i] = LOOKUP_DONE;
        StartConnects(dc);
    }
}

// Asks for each host not yet resolved, at most every 30 s unless forced.
void LookupPass(bool force) {
    State&   s   = S();
    uint32_t now = Now();
    if (!force && now - s.lastLookup < LOOKUP_INTERVAL_MS)
        return;
    s.lastLookup = now;
    uint32_t hosts[FCSRV_HOST_COUNT], n = 0;
    for (uint32_t i = 0; i < FCSRV_HOST_COUNT; ++i) {
        if (s.dns2dc[i] != LOOKUP_DONE)
            hosts[n++] = i;
    }
    if (!n)
        return;
    // Spread the load over the hosts of a data centre.
    RandomLcg lcg;
    RandomLcgInit(&lcg, int32_t(now));
    for (uint32_t k = 0; k < 2 * n; ++k) {
        uint32_t a = uint32_t(RandomLcgNext(&lcg)) % n, b = uint32_t(RandomLcgNext(&lcg)) % n;
        if (a != b)
            std::swap(hosts[a], hosts[b]);
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t i = hosts[k];
        if (s.lookupMask & (1u << i))
            continue;
        // Set before the lookup starts, because OnLookup clears it.
        s.lookupMask |= 1u << i;
        char16_t name[EXE_LOOKUP_NAME_CHARS];
        DnsNameFormat(DNS_BASE_GAME, u"File", i + 1, 0, EXE_LOOKUP_NAME_CHARS, name, s.lookupFlags);
        uint32_t cancelId;
        ExeLookupStart(&cancelId, OnLookup, name, s.clientPort, reinterpret_cast<void*>(uintptr_t(i)));
    }
}

// Nobody watching a headless download sees it wait: while no server is in use,
// or files are wanted and none comes, the state is logged every 30 s.
void LogIfStalled() {
    State&   s   = S();
    uint32_t now = Now();
    // With a server in use and no files wanted, the time is renewed at each tick, so a stall is
    // measured only from when files are wanted.
    if ((s.curr && !s.outstanding) || now - s.lastMoved < STALL_LOG_MS) {
        if (s.curr && !s.outstanding)
            s.lastMoved = now;
        return;
    }
    s.lastMoved = now;
    if (s.curr) {
        LogMsg(LOG_ERROR, "FcSrv: no file data for %u s from %S (last packet %u s ago, %u files wanted)",
               STALL_LOG_MS / 1000, ServerName(s.curr).text, (now - s.curr->lastRecv) / 1000,
               s.outstandingCount.load());
        return;
    }
    uint32_t connecting = 0, silent = 0, failed = 0;
    for (FcServer* srv : s.servers) {
        connecting += srv->connectId != 0;
        silent += srv->sock && !(srv->flags & SRV_FLAG_READY);
        failed += (srv->flags & SRV_FLAG_FAILED) != 0;
    }
    LogMsg(LOG_ERROR, "FcSrv: no file server in use after %u s: %u addresses, %u connecting, %u connected "
                      "but not answering, %u failed",
           STALL_LOG_MS / 1000, uint32_t(s.servers.size()), connecting, silent, failed);
}

uint32_t OnTimer(void*) {
    State& s = S();
    LockScope held(&s.lock);
    if (s.closing)
        return EXE_TIMER_UNARMED;
    // The adopted port is kept for this run; it is stored once the local profile exists.
    if (s.saveCountdown)
        --s.saveCountdown;
    LogIfStalled();
    // Without a current server each tick pushes the search on: lookups when due, connects within
    // their limits, then another choice.
    if (!s.curr) {
        LookupPass(false);
        StartConnects(FCSRV_DATA_CENTERS);
        Choose();
        return FCSRV_TICK_MS;
    }
    FcServer* srv = s.curr;
    uint32_t  now = Now();
    // Sent after 300 s of quiet, which leaves an idle server 60 s to answer before the limit of
    // 360 s.
    if (now - srv->lastSend >= KEEPALIVE_MS) {
        uint8_t packet[4];
        PutHeader(packet, srv->seqOut, FCMSG_KEEPALIVE, 4);
        Send(srv, packet, sizeof(packet));
        srv->lastSend = now;
    }
    if (now - srv->lastRecv >= (s.outstanding ? TIMEOUT_BUSY_MS : TIMEOUT_IDLE_MS)) {
        LogMsg(LOG_ERROR, "FcSrv: %S silent for %u ms; dropped", ServerName(srv).text, now - srv->lastRecv);
        if (srv->sock)
            CloseHere(srv);
        Drop(srv);
        Choose();
    }
    return FCSRV_TICK_MS;
}

void FreeServers(bool all) {
    State& s = S();
    auto freeable = [&](FcServer* srv) {
        // A record stays while a connect, a socket or a running notification still refers to it.
        return all || (!srv->connectId && !srv->sock && !srv->notifying);
    };
    // Done before the deletion below, as these lists hold the same pointers and the test reads the
    // records.
    for (auto& list : s.dcList)
        list.erase(std::remove_if(list.begin(), list.end(), freeable), list.end());
    // A partition keeps the pointers to be deleted intact at the end; remove_if would leave
    // unspecified values there.
    auto keep = std::stable_partition(s.servers.begin(), s.servers.end(),
                                      [&](FcServer* srv) { return !freeable(srv); });
    for (auto it = keep; it != s.servers.end(); ++it) {
        MemFree((*it)->msgAlloc);
        delete *it;
    }
    s.servers.erase(keep, s.servers.end());
}

} // namespace

// Null clears the callbacks. An up-call already running is not waited for.
void FcSrvSetCallbacks(const FcSrvCallbacks* callbacks) {
    LockScope held(&S().lock);
    S().cb = callbacks ? *callbacks : FcSrvCallbacks{};
}

void FcSrvStart(uint32_t lookupFlags, PropContext* context) {
    State& s = S();
    LockScope held(&s.lock);
    s.closing     = false;
    s.lookupFlags = lookupFlags;
    // Ports have to be set before this point to be used for the first lookups.
    s.clientPort  = s.port;
    s.lastMoved   = Now();
    // Forced, so that the first lookups do not depend on the 30 s interval.
    LookupPass(true);
    ExeTimerCreate(&s.timer, OnTimer, FCSRV_TICK_MS, nullptr, context);
}

// Ends all activity and returns when no server record or lookup is left. It must not be called
// from an up-call made in a socket notification: that record would stay marked as in use and the
// wait below would never end.
void FcSrvStop() {
    State& s = S();
    ExeTimerProc* timer;
    {
        LockScope held(&s.lock);
        timer   = s.timer;
        s.timer = nullptr;
        // Set in the same locked section that closes the sockets, so no connect can start after
        // it.
        s.closing = true;
        for (FcServer* srv : s.servers) {
            if (srv->sock)
                IoSocketDisconnect(srv->sock);
        }
    }
    // Done without the lock, because OnTimer takes it.
    if (timer)
        ExeTimerDelete(timer, true);
    IoSocketCancelConnect(Notify, 0);
    ExeLookupCancel(OnLookup, 0);
    // The lock is let go between rounds so that the closing notifications and lookup results can
    // run; each round frees the records that are done.
    for (;;) {
        {
            LockScope held(&s.lock);
            FreeServers(false);
            if (s.servers.empty() && !s.lookupMask)
                break;
        }
        IoSleep(10);
    }
    LockScope held(&s.lock);
    s.curr = nullptr;
    FreeTransfer();
    // Hosts are looked up afresh after the next start. Callbacks, ports and the clock are kept.
    s.dns2dc = kDns2DcStart;
    s.attempts = s.lastLookup = s.saveCountdown = s.totalBytes = 0;
    std::memset(s.dcCount, 0, sizeof(s.dcCount));
    s.outstanding = false;
}

uint32_t FcSrvGetState() {
    State& s = S();
    LockScope held(&s.lock);
    // The furthest stage reached wins: a server in use, then known addresses, then running
    // lookups.
    if (s.curr)
        return FILECLI_STATE_CONNECTED;
    if (!s.servers.empty())
        return FILECLI_STATE_CONNECTING;
    return s.lookupMask ? FILECLI_STATE_LOOKUP : FILECLI_STATE_CONNECT_FAILURE;
}

// Sizes are compressed bytes. The current file reads 0 of 0 between transfers, while totalBytes
// runs on until a stop.
void FcSrvGetProgress(FcProgress* progress) {
    State& s = S();
    LockScope held(&s.lock);
    progress->curBytes   = s.xfer.received;
    progress->curSize    = s.xfer.compressedBytes;
    progress->totalBytes = s.totalBytes;
}

void FcSrvSetRequestsOutstanding(bool outstanding) {
    State& s = S();
    LockScope held(&s.lock);
    // Going from idle to busy shortens the limit from 360 s to 30 s; without a fresh start a
    // server quiet for 100 s would be dropped at the next tick.
    if (outstanding && !s.outstanding && s.curr)
        s.curr->lastRecv = s.curr->lastSend = Now();
    s.outstanding = outstanding;
}

// Takes no lock; OnFileData loads the value with the matching acquire order.
void FcSrvSetOutstandingCount(uint32_t count) {
    S().outstandingCount.store(count, std::memory_order_release);
}

// Without a current server the requests are dropped and no error is returned.
void FcSrvSendRequests(uint32_t count, const FcRequestEntry entries[]) {
    ASSERT(count >= 1 && count <= FCMSG_MAX_REQUESTS);
    State& s = S();
    LockScope held(&s.lock);
    FcServer* srv = s.curr;
    if (!srv)
        return;
    // Stepped before the packet is built, so that the acknowledgement and the request carry the
    // same number.
    StepSequence(srv);
    // Room for one acknowledgement of 8 bytes, a header of 4 and 8 for each entry.
    uint8_t  packet[8 + 4 + 8 * FCMSG_MAX_REQUESTS];
    uint32_t bytes = srv->unacked ? BuildAck(srv, packet) : 0;
    PutHeader(packet + bytes, srv->seqOut, FCMSG_REQUEST_FILES, uint16_t(4 + 8 * count));
    bytes += 4;
    for (uint32_t i = 0; i < count; ++i, bytes += 8) {
        StoreLe32(packet + bytes, entries[i].fileId);
        StoreLe32(packet + bytes + 4, entries[i].haveId);
    }
    Send(srv, packet, bytes);
}

// Makes no sequence step. The server's reply reaches the cancelReply callback through OnCancel.
void FcSrvSendCancel() {
    State& s = S();
    LockScope held(&s.lock);
    if (!s.curr)
        return;
    uint8_t packet[4];
    PutHeader(packet, s.curr->seqOut, FCMSG_CANCEL, 4);
    Send(s.curr, packet, sizeof(packet));
}

void FcSrvSetClass(uint32_t transferClass) {
    State& s = S();
    LockScope held(&s.lock);
    // Folded to 0 or 1, as it indexes arrays of two.
    s.xferClass = transferClass ? 1 : 0;
    if (s.curr)
        SendWindow(s.curr);
}

void FcSrvDropCurrent() {
    State& s = S();
    LockScope held(&s.lock);
    FcServer* srv = s.curr;
    if (!srv)
        return;
    LogMsg(LOG_ERROR, "FcSrv: dropping the current server after corrupt files");
    if (srv->sock)
        CloseHere(srv);
    Drop(srv);
    Choose();
}

uint32_t FcSrvGetClientPort() {
    LockScope held(&S().lock);
    return S().clientPort;
}

// A running search uses the new values only when it changes a failed server's port.
void FcSrvSetPorts(uint32_t port, uint32_t altPort) {
    LockScope held(&S().lock);
    S().port    = port;
    S().altPort = altPort;
}

void FcSrvSetClock(uint32_t (*clock)()) {
    LockScope held(&S().lock);
    S().clock = clock;
}

// Adds a connected server without a socket, whose sends go to its capture. Latency and attempt age
// are set directly to try out the choice.
FcServer* FcSrvTestAddServer(uint32_t dc, uint32_t latencyMs, uint32_t attemptAgeMs) {
    State& s = S();
    LockScope held(&s.lock);
    s.closing     = false;  // as after a start
    FcServer* srv = AddServer(NetAddress{}, dc);
    srv->capture  = new std::vector<uint8_t>;
    // Both counts are raised as StartConnects would, because OnConnected lowers attempts and a
    // detach lowers dcCount.
    ++s.attempts;  // as if it had connected
    ++s.dcCount[dc];
    OnConnected(srv, nullptr);
    srv->lastAttempt = Now() - attemptAgeMs;
    if (latencyMs != FCSRV_TEST_NOT_READY) {
        srv->flags |= SRV_FLAG_READY;
        srv->latency = latencyMs;
    }
    return srv;
}

FcServer* FcSrvTestAttach() {
    FcServer* srv = FcSrvTestAddServer(0, 0, 0);
    LockScope held(&S().lock);
    // Set directly, without Choose, so no callback runs and no window is announced.
    S().curr = srv;
    return srv;
}

FcServer* FcSrvTestChoose() {
    LockScope held(&S().lock);
    Choose();
    return S().curr;
}

// Undoes what adding did. The record leaves both kinds of list before it is deleted, so srv is
// invalid afterwards.
void FcSrvTestDetach(FcServer* srv) {
    State& s = S();
    LockScope held(&s.lock);
    if (s.curr == srv) {
        s.curr = nullptr;
        FreeTransfer();
    }
    delete srv->capture;
    srv->capture = nullptr;
    --s.dcCount[srv->dc];
    for (auto& list : s.dcList)
        list.erase(std::remove(list.begin(), list.end(), srv), list.end());
    s.servers.erase(std::remove(s.servers.begin(), s.servers.end(), srv), s.servers.end());
    MemFree(srv->msgAlloc);
    delete srv;
}

uint32_t FcSrvReceive(FcServer* srv, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    LockScope held(&S().lock);
    return Receive(srv, bytes, count, consumed);
}

// Only for servers with a capture. The swap empties it, so each call returns what was sent since
// the last one.
std::vector<uint8_t> FcSrvTestTakeSent(FcServer* srv) {
    LockScope held(&S().lock);
    std::vector<uint8_t> sent;
    sent.swap(*srv->capture);
    return sent;
}

bool FcSrvTestIsCurrent(const FcServer* srv) {
    LockScope held(&S().lock);
    return S().curr == srv;
}

// transferClass must be 0 or 1; it is not folded here.
uint32_t FcSrvTestGetWindow(const FcServer* srv, uint32_t transferClass) {
    LockScope held(&S().lock);
    return srv->window[transferClass];
}
