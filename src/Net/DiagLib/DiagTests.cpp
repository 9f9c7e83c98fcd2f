/*
 * Runs a fixed list of network tests on a thread of its own and writes their combined log to a
 * file. Look-ups and sockets work asynchronously: a step is started, WaitStep() blocks the
 * runner's thread, and the step's callback fills the shared DiagRunner and sets testEvent.
 * Cancelling sets both a flag, read between and during steps, and an event that stops child
 * programs. The owner must close each runner it started, which also waits for its thread.
 */
#include "Net/DiagLib/DiagTests.h"

#include <atomic>
#include <cstring>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeLookup.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsChild.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSync.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagExec.h"

namespace {

enum Kind : char { kCommand = 0, kAddress = 'A', kConnect = 'T', kRoute = 'R', kDxDiag = 'P' };

struct Test {
    uint32_t           number;
    const char*        label;
    Kind               kind;
    const char* const* command;
};

const char* const kAdapters[]    = {"ip", "addr", nullptr};
const char* const kConnections[] = {"ss", "-tan", nullptr};

// Each number must equal the entry's place: RunnerProc() reports the number, while DiagTestLabel()
// indexes by it.
const Test kTests[DIAG_TESTS] = {
    {0, "Gathering adapter settings", kCommand, kAdapters},
    {1, "Detecting network connections", kCommand, kConnections},
    {2, "Discovering external address", kAddress, nullptr},
    {3, "Checking server connectivity", kConnect, nullptr},
    {4, "Tracing network paths", kRoute, nullptr},
    {5, "Running DirectX diagnostic", kDxDiag, nullptr},
};

constexpr uint32_t kHttpPort       = 80;
constexpr uint32_t kStepWaitMs     = 10000;
constexpr uint32_t kCancelRetryMs  = 1000;
constexpr uint32_t kPollMs         = 20;
constexpr uint32_t kMaxAddresses   = 16;
constexpr uint32_t kReplyGrowth    = 256;
constexpr uint32_t kMaxReplyBytes  = 1024 * 1024;
// A connect step opens one socket per port and address, so KeepSocket() finds a free slot for each
// of them.
constexpr uint32_t kMaxSockets     = DIAG_PORTS * kMaxAddresses;
const char         kSeparator[]    = "=============================================================================="
                                     "\n";

}  // namespace

struct DiagRunner {
    DiagSettings    settings;
    DiagUi          ui;
    char16_t        logPath[260];
    DiagLog         log;
    // Stays set once cancelled, so all traces running at once see it, and so does a program
    // started later.
    OsEvent*        cancelEvent = nullptr;  // manual reset
    // One wait consumes it, so the next step starts with it unset.
    OsEvent*        testEvent   = nullptr;  // automatic reset
    std::atomic<bool> cancelled{false};
    ExeThreadHandle thread = nullptr;

    // The step in progress.
    uint32_t     lookupId = 0;
    NetAddress   addrs[kMaxAddresses];
    uint32_t     addrCount = 0;
    uint32_t     connectId = 0;
    TArray<char> reply{kReplyGrowth};
    bool         replyCut = false;
    Lock         sockLock;
    NtSocket*    sockets[kMaxSockets] = {};
    // Connects of the step that have not ended yet, plus one held by RunConnectTest() while it
    // starts them.
    std::atomic<int32_t> pending{0};
};

namespace {

// ---- Waiting for an asynchronous step -------------------------------------------

void WaitStep(DiagRunner* r, void (*cancelStep)(DiagRunner*)) {
    // The step gets 10000 / 20 = 500 polls, about ten seconds, unless it ends or the run is
    // cancelled first.
    for (uint32_t waited = 0; waited < kStepWaitMs; waited += kPollMs) {
        if (OsEventWait(r->testEvent, kPollMs))
            return;
        if (r->cancelled)
            break;
    }
    // The wait has no final timeout: the step's callback writes into the runner, so returning
    // before it has signalled would let it disturb the next step. The cancel is repeated each
    // second because a connect may turn into an open socket just after a cancel has looked for
    // one.
    do
        cancelStep(r);
    while (!OsEventWait(r->testEvent, kCancelRetryMs));
}

// ---- Look-ups ------------------------------------------------------------------

void OnLookup(void* param, const char16_t[], uint32_t count, const NetAddress addrs[]) {
    auto* r = static_cast<DiagRunner*>(param);
    // Addresses beyond the sixteenth are dropped. A count of 0 stands for a failed look-up, which
    // LookUp() then logs.
    r->addrCount = count < kMaxAddresses ? count : kMaxAddresses;
    if (r->addrCount)
        std::memcpy(r->addrs, addrs, r->addrCount * sizeof(NetAddress));
    OsEventSet(r->testEvent);
}

void CancelLookup(DiagRunner* r) {
    ExeLookupCancel(OnLookup, r->lookupId);
}

bool LookUp(DiagRunner* r, const char host[], uint32_t port) {
    char16_t name[DIAG_HOST_CHARS];
    StrToWide(name, host, DIAG_HOST_CHARS);
    // Cleared first so that a look-up that fails or is cancelled cannot pass off the previous
    // host's addresses as its own.
    r->addrCount = 0;
    ExeLookupStart(&r->lookupId, OnLookup, name, port, r);
    WaitStep(r, CancelLookup);
    if (!r->addrCount)
        r->log.Printf("%s - address lookup failed\n", host);
    return r->addrCount != 0;
}

// ---- Sockets of a step -----------------------------------------------------------

void KeepSocket(DiagRunner* r, NtSocket* sock) {
    // Socket callbacks change the table while DisconnectAll() may be walking it on the runner's
    // thread.
    LockScope held(&r->sockLock);
    for (NtSocket*& slot : r->sockets)
        if (!slot) {
            slot = sock;
            return;
        }
}

// Must be called before the socket is deleted, or DisconnectAll() could still use it.
void ForgetSocket(DiagRunner* r, NtSocket* sock) {
    LockScope held(&r->sockLock);
    for (NtSocket*& slot : r->sockets)
        if (slot == sock)
            slot = nullptr;
}

// This asks each socket to close but leaves the slots alone; the closed notification empties them.
void DisconnectAll(DiagRunner* r) {
    LockScope held(&r->sockLock);
    for (NtSocket* sock : r->sockets)
        if (sock)
            IoSocketDisconnect(sock);
}

// ---- "A": the external address from a web page's body -------------------------------

// The first place of mark within the bytes; null when it is not there.
const char* Find(const char text[], uint32_t bytes, const char mark[]) {
    uint32_t n = StrLenA(mark);
    // The reply has no terminator, so the bound keeps the comparison within its bytes. A mark
    // longer than the text is simply not found.
    for (uint32_t i = 0; i + n <= bytes; ++i)
        if (!std::memcmp(text + i, mark, n))
            return text + i;
    return nullptr;
}

void LogBody(DiagRunner* r) {
    const char* text = r->reply.Ptr();
    uint32_t    size = r->reply.Count();
    const char* open  = Find(text, size, "<body>");
    // The end tag is searched for only after the start tag, within the bytes that remain from
    // there.
    const char* close = open ? Find(open, uint32_t(text + size - open), "</body>") : nullptr;
    if (!close) {
        r->log.Printf("Invalid http response\n");
        return;
    }
    // Steps over the six characters of "<body>". For "<body>abc</body>" the close is at 9, so
    // three characters are printed; the precision is needed because nothing terminates them.
    open += 6;
    r->log.Printf("%.*s\n\n", int(close - open), open);
}

uint32_t OnHttp(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            // No socket context exists after a failed connect, so the runner comes from the
            // notification itself. Once connected it is stored in param for the later calls.
            auto* r = reinterpret_cast<DiagRunner*>(static_cast<IoSocketConnectNotify*>(data)->param);
            r->log.Printf("Connect failed\n");
            OsEventSet(r->testEvent);
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED:
            *param = static_cast<IoSocketConnectNotify*>(data)->param;
            KeepSocket(reinterpret_cast<DiagRunner*>(*param), sock);
            return 1;
        case NOTIFY_SOCKET_READ: {
            auto* r   = reinterpret_cast<DiagRunner*>(*param);
            auto* rec = static_cast<IoSocketReadNotify*>(data);
            // The page is only searched, never kept whole: past the cap the rest is dropped.
            uint32_t room = kMaxReplyBytes - r->reply.Count();
            uint32_t take = rec->bytes < room ? rec->bytes : room;
            r->reply.Add(reinterpret_cast<const char*>(rec->buffer), take);
            // The dropped bytes are reported as consumed too, so that they are not held back for a
            // later read.
            rec->consumed = rec->bytes;
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED: {
            auto* r = reinterpret_cast<DiagRunner*>(*param);
            // The order matters: the socket leaves the table before it is deleted, and the event
            // is set last because the runner may then go on to the next step.
            ForgetSocket(r, sock);
            IoSocketDelete(sock);
            LogBody(r);
            OsEventSet(r->testEvent);
            return 0;
        }
        default:
            return 1;
    }
}

void CancelHttp(DiagRunner* r) {
    // The connection may be still connecting or already open, and one call covers each case.
    IoSocketCancelConnect(OnHttp, r->connectId);
    DisconnectAll(r);
}

void RunAddressCheck(DiagRunner* r, const char host[]) {
    if (!LookUp(r, host, kHttpPort))
        return;
    char request[DIAG_HOST_CHARS + 64];
    // The fixed text takes 36 characters, so the 64 extra bytes hold it and the terminator beside
    // the longest host name.
    int  bytes = StrPrintfA(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", host);
    r->reply.Clear();
    IoSocketConnect(&r->connectId, &r->addrs[0], OnHttp, uintptr_t(r), request, uint32_t(bytes),
                    SOCKET_CONNECT_TIMEOUT_MS, 0, 0, 0, 0);
    // The body is logged only once the connection closes. A server that keeps it open is
    // disconnected when the step's ten seconds are up.
    WaitStep(r, CancelHttp);
}

// ---- "T": connects to the servers' ports ----------------------------------------------

void ConnectEnded(DiagRunner* r) {
    // The atomic decrement lets exactly one caller see 0, so the step is signalled once, by
    // whichever connect ends last.
    if (--r->pending == 0) {
        r->log.Printf("\n");
        OsEventSet(r->testEvent);
    }
}

void LogConnect(DiagRunner* r, const NetAddress& addr, bool succeeded) {
    char16_t text[32];
    AddrToString(&addr, text, 32, ADDR_FORMAT_HOST_PORT);
    r->log.Printf("% 20S - connect %s\n", text, succeeded ? "succeeded" : "failed");
}

uint32_t OnConnect(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            auto* notify = static_cast<IoSocketConnectNotify*>(data);
            auto* r      = reinterpret_cast<DiagRunner*>(notify->param);
            LogConnect(r, notify->remoteAddr, false);
            ConnectEnded(r);
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            auto* notify = static_cast<IoSocketConnectNotify*>(data);
            *param       = notify->param;
            auto* r      = reinterpret_cast<DiagRunner*>(*param);
            LogConnect(r, notify->remoteAddr, true);
            // A successful connect is not counted as ended yet; that happens when its socket
            // closes. A server that stays connected thus holds the step until WaitStep()
            // disconnects it.
            KeepSocket(r, sock);
            return 1;  // receiving is what tells when the peer closes
        }
        case NOTIFY_SOCKET_READ:
            // The content does not matter here, so everything received is discarded.
            static_cast<IoSocketReadNotify*>(data)->consumed =
                static_cast<IoSocketReadNotify*>(data)->bytes;
            return 1;
        case NOTIFY_SOCKET_CLOSED: {
            auto* r = reinterpret_cast<DiagRunner*>(*param);
            // Only after the socket is out of the table and deleted is the connect counted as
            // ended, since that may release the runner's thread.
            ForgetSocket(r, sock);
            IoSocketDelete(sock);
            ConnectEnded(r);
            return 0;
        }
        default:
            return 1;
    }
}

void CancelConnects(DiagRunner* r) {
    IoSocketCancelConnect(OnConnect, 0);
    DisconnectAll(r);
}

void RunConnectTest(DiagRunner* r, const char host[]) {
    // The look-up needs some port, so it gets the first; each connect below sets its own.
    if (!LookUp(r, host, r->settings.ports[0]))
        return;
    r->log.Printf("%s\n", host);
    // The extra count keeps the step open while connects are still being started. Without it a
    // first connect that failed at once would bring the count to 0 and signal too early. With 2
    // ports and 3 addresses the count reaches up to 7, and the ConnectEnded() after the loops
    // gives the extra one back.
    r->pending = 1;
    for (uint16_t port : r->settings.ports) {
        for (uint32_t i = 0; i < r->addrCount; ++i) {
            // A copy, so that the looked-up addresses stay unchanged for the next port.
            NetAddress addr = r->addrs[i];
            AddrSetPort(&addr, port);
            // Counted before the connect starts, because its callback may run before
            // IoSocketConnect returns.
            ++r->pending;
            uint32_t id;
            IoSocketConnect(&id, &addr, OnConnect, uintptr_t(r), nullptr, 0, SOCKET_CONNECT_TIMEOUT_MS,
                            0, 0, 0, 0);
        }
    }
    ConnectEnded(r);
    WaitStep(r, CancelConnects);
}

// ---- "R": the route to each address, traced at once -----------------------------------

struct Trace {
    DiagRunner* runner;
    char        address[32];
    // Each trace has a log of its own, so that output produced at the same time does not mix.
    DiagLog     output;
};

uint32_t TraceProc(ExeThreadRec* rec) {
    auto* t = static_cast<Trace*>(rec->data);
    // tracepath needs no privileges; traceroute where it is missing.
    const char* const tracepath[]  = {"tracepath", "-n", t->address, nullptr};
    const char* const traceroute[] = {"traceroute", "-n", "-w", "1", t->address, nullptr};
    // The cancel event is shared by all traces, so one cancel stops them together.
    DiagExecRun(&t->output, OsChildOnPath("tracepath") ? tracepath : traceroute, t->runner->cancelEvent);
    return 0;
}

void RunRouteTrace(DiagRunner* r, const char host[]) {
    if (!LookUp(r, host, kHttpPort))
        return;
    // Each thread keeps a pointer to its element, so the array must stay in place until all of
    // them are joined.
    Trace*          traces = new Trace[r->addrCount];
    ExeThreadHandle threads[kMaxAddresses] = {};
    for (uint32_t i = 0; i < r->addrCount; ++i) {
        traces[i].runner = r;
        char16_t text[32];
        AddrToString(&r->addrs[i], text, 32, ADDR_FORMAT_HOST);
        StrToNarrow(traces[i].address, text, sizeof(traces[i].address));
        threads[i] = ThreadCreate(TraceProc, &traces[i], u"Exec");
        // A thread that fails to start costs only its own address; the join loop skips it.
        if (!threads[i]) {
            uint32_t error = OsGetLastError();
            char     text[129];
            OsFormatErrorA(error, text, sizeof(text));
            r->log.Printf("%s() failed %u\n%s", "ThreadCreate", error, text);
        }
    }
    // Joining in address order gives the log that order, whichever trace finishes first.
    for (uint32_t i = 0; i < r->addrCount; ++i) {
        if (!threads[i])
            continue;
        ExeThreadWaitClose(threads[i]);
        const TArray<char>& out = traces[i].output.text;
        uint32_t bytes = out.Count();
        // The trace's own terminator is left out, as Append() puts one after the bytes.
        while (bytes && !out[bytes - 1])
            --bytes;
        r->log.Append(out.Ptr(), bytes);
    }
    delete[] traces;
}

// ---- The run -----------------------------------------------------------------

void RunTest(DiagRunner* r, const Test& test) {
    const DiagSettings& s = r->settings;
    switch (test.kind) {
        case kCommand:
            DiagExecRun(&r->log, test.command, r->cancelEvent);
            break;
        case kAddress:
            // With an empty host the test does nothing, and the log shows only its heading and
            // time.
            if (s.addressHost[0])
                RunAddressCheck(r, s.addressHost);
            break;
        case kConnect:
            // The flag is checked before each server, so a cancel during one host does not start
            // the next.
            for (const char* host : s.servers)
                if (host[0] && !r->cancelled)
                    RunConnectTest(r, host);
            break;
        case kRoute:
            if (s.routeHost[0])
                RunRouteTrace(r, s.routeHost);
            break;
        case kDxDiag:
            // No such report exists on this system; the log says so instead.
            r->log.Printf("The DirectX diagnostic does not exist on this system.\n");
            break;
    }
}

void LogHeading(DiagRunner* r, const char label[]) {
    r->log.Printf("\n%s= %s\n%s", kSeparator, label, kSeparator);
}

// Line ends for the player's text editor, and no NUL inside.
void WriteLog(DiagRunner* r) {
    // Read without the lock: by now the tests have waited for their threads and callbacks, so
    // nothing else appends.
    const TArray<char>& in = r->log.text;
    TArray<char>        out;
    out.Reserve(in.Count() + in.Count() / 16);
    for (uint32_t i = 0; i < in.Count(); ++i) {
        char c = in[i];
        // Existing carriage returns are dropped before new ones are added, so program output that
        // already has them does not get two: "a\r\nb\n" becomes "a\r\nb\r\n".
        if (c == '\0' || c == '\r')
            continue;
        if (c == '\n')
            out.Add('\r');
        out.Add(c);
    }
    OsFileWriteAll(r->logPath, out.Ptr(), out.Count());
}

uint32_t RunnerProc(ExeThreadRec* rec) {
    auto* r = static_cast<DiagRunner*>(rec->data);
    r->log.Printf("Velmorax diagnostic utility [%u]\n\n", PropGetBuildId());
    uint32_t major = 0, minor = 0, patch = 0;
    OsGetKernelVersion(&major, &minor, &patch);
    char system[512];
    OsGetKernelText(system, sizeof(system));
    r->log.Printf("System version: %u.%u\nBuild %u\n%s\n\n", major, minor, patch, system);

    for (const Test& test : kTests) {
        // A cancelled run leaves the loop but still gets its result section, its file and the
        // finished callback.
        if (r->cancelled)
            break;
        r->ui.testPhase(r->ui.dialog, test.number, 0);
        LogHeading(r, test.label);
        uint32_t started = ExeTimeGetMs();
        RunTest(r, test);
        r->log.Printf("Completed in %3.2f seconds\n\n", double(ExeTimeGetMs() - started) / 1000.0);
        // Also reported for a test cut short by a cancel, so its row shows as complete until the
        // dialog closes.
        r->ui.testPhase(r->ui.dialog, test.number, 1);
    }
    LogHeading(r, "Result");
    // Read once, so that the log and the callback agree even if a cancel arrives in between.
    bool cancelled = r->cancelled;
    r->log.Printf("Test %s\n<EOF>\n", cancelled ? "canceled" : "complete");
    // The file must be written before the callback, since the dialog may open it as soon as it
    // hears that the run is over.
    WriteLog(r);
    r->ui.finished(r->ui.dialog, cancelled);
    return 0;
}

void CopyHost(char out[DIAG_HOST_CHARS], const char host[]) {
    StrCopyA(out, host, DIAG_HOST_CHARS);
}

}  // namespace

// Call this before DiagSettingsFromEnvironment(), which replaces only the settings whose variables
// are present.
void DiagSettingsDefault(DiagSettings* s) {
    *s = DiagSettings{};
    CopyHost(s->addressHost, "ip.velmorax.net");
    CopyHost(s->servers[0], "diag.velmorax.net");
    CopyHost(s->servers[1], "file1.velmorax.net");
    CopyHost(s->servers[2], "auth1.velmorax.net");
    CopyHost(s->servers[3], "gateway.kestrovane.net");
    CopyHost(s->routeHost, "icmp.velmorax.net");
    s->ports[0] = 6112;
    s->ports[1] = 80;
}

void DiagSettingsFromEnvironment(DiagSettings* s) {
    char value[DIAG_HOST_CHARS * DIAG_SERVERS];
    if (OsGetEnvA("KV_DIAG_ADDRESS", value, sizeof(value)))
        CopyHost(s->addressHost, value);
    if (OsGetEnvA("KV_DIAG_ROUTE", value, sizeof(value)))
        CopyHost(s->routeHost, value);
    if (OsGetEnvA("KV_DIAG_SERVERS", value, sizeof(value))) {
        const char* cursor = value;
        // The list replaces all the servers, not just the first ones. "x,y" fills two entries, and
        // the others become empty and are skipped by the connect test.
        for (char* server : s->servers) {
            const char* comma = StrChrA(cursor, ',');
            uint32_t    n     = comma ? uint32_t(comma - cursor) : StrLenA(cursor);
            // The size counts the terminator, so n + 1 copies just this name; a longer name is cut
            // to fit its entry.
            StrCopyA(server, cursor, n + 1 < DIAG_HOST_CHARS ? n + 1 : DIAG_HOST_CHARS);
            // Without a comma the cursor stops on the terminator instead of passing it, so the
            // remaining rounds read an empty name.
            cursor += comma ? n + 1 : n;
        }
    }
    if (OsGetEnvA("KV_DIAG_PORTS", value, sizeof(value))) {
        unsigned a = 0, b = 0;
        const char* cursor = value;
        a = StrToUnsignedA(cursor, &cursor, 10);
        if (*cursor == ',')
            b = StrToUnsignedA(cursor + 1, nullptr, 10);
        // Both ports are taken or neither: "80" alone leaves b at 0 and keeps the earlier pair.
        // The upper bound makes the 16-bit casts exact.
        if (a && a < 65536 && b && b < 65536) {
            s->ports[0] = uint16_t(a);
            s->ports[1] = uint16_t(b);
        }
    }
}

const char* DiagTestLabel(uint32_t test) {
    ASSERTMSG(test < DIAG_TESTS, "test < arrsize(s_tests)");
    return kTests[test].label;
}

DiagRunner* DiagRunnerStart(const char16_t logPath[], const DiagSettings& settings, const DiagUi& ui) {
    auto* r     = new DiagRunner;
    r->settings = settings;
    r->ui       = ui;
    StrCopy(r->logPath, logPath, 260);
    LockInit(&r->sockLock);
    r->cancelEvent = OsEventCreate(true, false);
    r->testEvent   = OsEventCreate(false, false);
    if (!r->cancelEvent)
        FATAL("s_cancelEvent");
    if (!r->testEvent)
        FATAL("s_testEvent");
    // Started last, because the thread uses the settings, the lock and both events straight away.
    r->thread = ThreadCreate(RunnerProc, r, u"Diag");
    if (!r->thread) {
        // With no thread to wait for, the close only frees what was set up above.
        DiagRunnerClose(r);
        return nullptr;
    }
    return r;
}

void DiagRunnerCancel(DiagRunner* r) {
    // The flag goes first: a program stopped by the event lets RunnerProc() go on, which must then
    // find the flag set and not begin another test.
    r->cancelled = true;
    OsEventSet(r->cancelEvent);
}

void DiagRunnerClose(DiagRunner* r) {
    if (!r)
        return;
    // Closing is also a cancel, harmless once the run is over. The join must come before the
    // events and the lock are destroyed, as the thread uses them to its end, and it makes this
    // call block while a step winds down. A callback on the runner's thread must not call this, as
    // it would wait for itself.
    DiagRunnerCancel(r);
    if (r->thread)
        ExeThreadWaitClose(r->thread);
    OsEventDestroy(r->cancelEvent);
    OsEventDestroy(r->testEvent);
    LockDestroy(&r->sockLock);
    delete r;
}
