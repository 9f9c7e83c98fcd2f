/*
 * Runs the client's requests to the auth and game servers as a queue of transactions, and keeps
 * the session those requests fill. A transaction enters at the tail, waits for its connection,
 * sends, and waits for its reply. At its end its own event handler runs and its memory is wiped
 * and freed. Only the head of the queue is stepped, either by a caller of GcApiRunTransactions or
 * by a repeating timer that notices expired waits. Records go to the event context captured at the
 * start, so nothing is posted before GcApiStart or after GcApiStop.
 */
#include "Client/Net/Cli/GcApi.h"

#include <cstring>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Net/Cli/GcPortalWeb.h"
#include "Client/Param/Param.h"
#include "Engine/Event/Evt.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Whether the start made the portal client (and the stop ends it).
bool s_ownPortal;

struct Engine {
    TList<GcTransaction> live{offsetof(GcTransaction, link)};
    // Zero is skipped when the counter wraps, so no transaction carries id 0.
    uint32_t             nextId    = 1;
    uint32_t             timeoutMs = GC_TRANS_TIMEOUT_MS;
    // True while one timer is pending; it keeps ArmTimer from adding a second.
    bool                 timerArmed = false;
    // Set while the queue is being stepped, to turn nested runs away.
    bool                 running    = false;
    // The address from GcApiSetAuthServer, kept here because it may be given before the start. It
    // counts only while haveGiven is true.
    NetAddress           given{};
    bool                 haveGiven = false;
};

// Built at first use, so a call made before GcApiStart already finds valid defaults.
Engine& Eng() {
    static Engine s_engine;
    return s_engine;
}

constexpr uint32_t kQueueFlushMs  = 16;
// Adding and cancelling the timer must use the same handler and key, or GcApiStop would leave it
// pending.
constexpr uint32_t kTimerKey      = 0x47435452;
// The longest a run-out wait goes unnoticed when no other event steps the queue, give or take the
// timer's own delay.
constexpr float    kTimerSeconds  = 0.25f;

void OnTimer(const EvtMsg&, const void*);

// The timer is added again after each run for as long as a transaction is live, so an idle client
// has none. OnTimer clears timerArmed before it runs the queue, which is what lets this function
// arm the next one.
void ArmTimer() {
    Engine& e = Eng();
    if (e.timerArmed || !e.live.Head() || !GcSessionGet().started)
        return;
    e.timerArmed = true;
    EvtTimerAdd(kTimerSeconds, OnTimer, kTimerKey);
}

// A wait that the server never ends: a silent server, at the connection, the
// hello or the reply.
void OnTimer(const EvtMsg&, const void*) {
    Eng().timerArmed = false;
    GcApiRunTransactions();
}

// The status of the connection this transaction depends on. Game connections report id 0, which
// also becomes m_connId at the send, so the id comparison in Step can only fail for the auth
// protocol.
uint32_t Status(const GcTransaction* t, uint32_t* connId) {
    switch (t->m_protocol) {
    case GC_PROTOCOL_AUTH:
        return GcAuthCmdStatus(connId);
    case GC_PROTOCOL_GAME:
        *connId = 0;
        return GcGameCmdStatus();
    default:
        NO_VALID_CASE("protocol");
    }
}

// Not a pure test: when the wait has run out, the connection is dropped or closed as well, and the
// caller only has to set the error. A wait of exactly timeoutMs counts as run out.
bool TimedOut(GcTransaction* t) {
    if (ExeTimeGetMs() - t->m_waitSince < Eng().timeoutMs)
        return false;
    LogMsg(LOG_ERROR, "Transaction %u (kind %u) timed out in state %u", t->m_transId,
           t->m_code & GC_TRANS_CODE_KIND_MASK, t->m_state);
    if (t->m_protocol == GC_PROTOCOL_AUTH)
        GcAuthCmdDropAll();
    else
        GcGameCmdClose(GC_ERROR_LOST);
    return true;
}

// Unlinking comes first because the link lies inside the memory that is zeroed. m_kindBytes covers
// the fields of the concrete kind too, not just the common head. No destructor runs, so a kind
// must not rely on one to release what it holds.
void Destroy(GcTransaction* t) {
    t->link.Unlink();
    std::memset(static_cast<void*>(t), 0, t->m_kindBytes);  // requests may hold secrets
    MemFree(t);
}

// The one way a transaction ends with an event. The state is set here because a transaction that
// failed arrives in whatever state it had reached. After this call the pointer is dead.
void Finish(GcTransaction* t) {
    t->m_state = GC_TRANS_DONE;
    t->ops->onPostEvent(t);
    // Follows the transaction's own event, and m_error is read only after onPostEvent has run, so
    // an error set there counts.
    if (t->m_error == GC_ERROR_SESSION || (t->m_code & GC_TRANS_CODE_SESSION)) {
        uint32_t state = GcApiSessionState();
        GcApiPost(GC_RECORD_SESSION, &state, sizeof(state));
    }
    Destroy(t);
}

// Steps one transaction as far as it can go now.
void Step(GcTransaction* t) {
    // Each pass returns, or sets an error or a new state; the assertion at the bottom catches a
    // pass that would otherwise spin forever.
    for (;;) {
        if (t->m_error || t->m_state == GC_TRANS_DONE) {
            Finish(t);
            return;
        }
        uint32_t oldState = t->m_state;
        uint32_t connId   = 0;
        switch (t->m_state) {
        case GC_TRANS_NEW:
            // A start that returns false leaves the transaction new, and it is tried again at the
            // next run. The wait clock begins only once the start has succeeded.
            if (!t->ops->start(t))
                return;
            t->m_state     = GC_TRANS_CONNECTING;
            t->m_waitSince = ExeTimeGetMs();
            break;
        case GC_TRANS_CONNECTING: {
            uint32_t status = Status(t, &connId);
            if (status == GC_STATUS_OK) {
                t->m_connId = connId;
                t->ops->send(t);
                // The send may already have completed the transaction or moved it to a state of
                // its own, and that must not be overwritten with waiting.
                if (t->m_state == GC_TRANS_CONNECTING)
                    t->m_state = GC_TRANS_WAITING;
                // The reply gets a full timeout of its own: with 60000 ms, 50 s spent connecting
                // still leaves 60 s for the answer.
                t->m_waitSince = ExeTimeGetMs();
            } else if (status == GC_STATUS_WAIT) {
                if (!TimedOut(t))
                    return;
                t->m_error = GC_ERROR_LOST;
            } else {
                t->m_error = status;
            }
            break;
        }
        default: {
            uint32_t status = Status(t, &connId);
            // A good status is not enough: after a reconnect it belongs to a connection with
            // another id, which never saw the request.
            if (status == GC_STATUS_OK && connId == t->m_connId) {
                if (!TimedOut(t))
                    return;
                t->m_error = GC_ERROR_LOST;
            } else if (status == GC_STATUS_OK || status == GC_STATUS_WAIT ||
                       t->m_protocol == GC_PROTOCOL_AUTH) {
                // The auth connection that carried the request is gone: its answer
                // can never come, whatever the state of the next connection.
                t->m_error = GC_ERROR_LOST;
            } else {
                // A game connection that failed passes its own status on as the transaction's
                // error.
                t->m_error = status;
            }
            break;
        }
        }
        ASSERTMSG(t->m_error || t->m_state != oldState, "m_error || (m_state != oldState)");
    }
}

} // namespace

// ---- The transaction engine ----

GcTransaction* GcTransCreate(const GcTransOps* ops, uint32_t bytes, uint32_t code, uint32_t protocol) {
    // bytes is the size of the concrete kind, which must begin with a GcTransaction. The whole
    // block is zeroed, so the kind's own fields start at zero although only the common head is
    // constructed.
    ASSERT(bytes >= sizeof(GcTransaction));
    Engine& e = Eng();
    void* mem = MEMALLOC(bytes, 0);
    std::memset(mem, 0, bytes);
    GcTransaction* t = new (mem) GcTransaction{};
    t->ops         = ops;
    t->m_code      = code | GC_TRANS_CODE_ALWAYS;
    t->m_protocol  = protocol;
    t->m_kindBytes = bytes;
    t->m_transId   = e.nextId++;
    if (!e.nextId)
        e.nextId = 1;
    // Joining at the tail keeps requests in the order they were made. Nothing is started here; the
    // caller has to run the queue.
    e.live.InsertTail(t);
    return t;
}

GcTransaction* GcTransFind(uint32_t transId) {
    Engine& e = Eng();
    for (GcTransaction* t = e.live.Head(); t; t = e.live.Next(t)) {
        if (t->m_transId == transId)
            return t;
    }
    return nullptr;
}

// Only marks the transaction, so the pointer stays valid for the caller. The event and the freeing
// follow when the queue next steps it.
void GcTransComplete(GcTransaction* t, uint32_t error) {
    t->m_state = GC_TRANS_DONE;
    t->m_error = error;
}

// Steps the head until it has to wait, and those behind it wait with it. With A and B queued, a
// finished A makes B the head; if B must then wait for its connection, the head is unchanged after
// the step and the loop ends.
void GcApiRunTransactions() {
    Engine& e = Eng();
    if (e.running)
        return;  // a step's own sends may come back here
    e.running = true;
    while (GcTransaction* head = e.live.Head()) {
        Step(head);
        if (e.live.Head() == head)
            break;
    }
    e.running = false;
    // Comes after the loop, when it is known whether a transaction is left to watch.
    ArmTimer();
}

// A transaction matches by sharing a bit of the upper half of the mask or by being of the same
// kind; either is enough. Matches are only given an error, and end with their event once they
// reach the head of the queue. Those already done or failed keep their result.
void GcTransCancel(uint32_t mask) {
    Engine& e = Eng();
    for (GcTransaction* t = e.live.Head(); t; t = e.live.Next(t)) {
        bool byBits = (t->m_code & mask & 0xFFFF0000) != 0;
        bool byKind = (t->m_code & GC_TRANS_CODE_KIND_MASK) == (mask & GC_TRANS_CODE_KIND_MASK);
        if ((byBits || byKind) && !t->m_error && t->m_state != GC_TRANS_DONE)
            t->m_error = GC_ERROR_CANCELLED;
    }
    if (mask & GC_TRANS_CODE_CLOSE_GAME)
        GcGameCmdClose(0);
}

// For the stop: no event handler runs and no record is posted for what is dropped here.
void GcTransDestroyAll() {
    Engine& e = Eng();
    while (GcTransaction* t = e.live.Head())
        Destroy(t);
}

void GcApiPost(uint32_t code, const void* data, uint32_t bytes) {
    GcSession& s = GcSessionGet();
    if (s.context)
        EvtPost(s.context, 0, code, data, bytes);
}

// Read afresh at each check, so it applies to waits already under way.
void GcApiSetTransactionTimeout(uint32_t ms) {
    Eng().timeoutMs = ms;
}

// ---- Start and stop ----

void GcApiSetAuthServer(const char16_t text[]) {
    if (!text) {
        Eng().haveGiven = false;
        GcConnSetGivenAddress(nullptr);
        return;
    }
    // Room for 127 bytes of UTF-8 and the terminator.
    char utf8[128];
    size_t n = 0;
    const char16_t* rest = text;
    StrTranscode<char>(text, sizeof(utf8) - 1, [&](const char* units, unsigned count) {
        std::memcpy(utf8 + n, units, count);
        n += count;
    }, &rest);
    utf8[n] = 0;
    // A value that is not used is said: the run would otherwise go to the
    // default servers without a word.
    NetAddress address;
    // rest points at the first unit that was not converted, so anything but the terminator there
    // means the text was too long. A cut address is refused rather than used, and one given
    // earlier stays in force.
    if (*rest || !AddrParse(&address, utf8, GC_DEFAULT_PORT)) {
        LogMsg(LOG_ERROR, "-authsrv is not an address[:port]: \"%s%s\"; left out", utf8, *rest ? "..." : "");
        return;
    }
    LogMsgW(LOG_DEBUG, u"AuthSrv (%S)", utf8);
    Eng().given     = address;
    Eng().haveGiven = true;
    GcConnSetGivenAddress(&address);
}

// Must not be called twice without a stop between. A library that fails to load undoes the queue
// and the started flag and returns 0, before any portal, handler or connection is set up.
uint32_t GcApiStart(uint32_t port) {
    GcSession& s = GcSessionGet();
    ASSERT(!s.started);
    // The caller's context becomes the target of all records posted through GcApiPost.
    s.context = EvtGetCurrentContext();
    s.queue   = MsgQueueCreate(kQueueFlushMs);
    s.started = true;
    // Nonzero means the transfer is not handled yet, which is what GcApiGetChatFilterSkip reports.
    s.dataFileState = -1;
    GcExtractLicenceText();
    // Steam and the engine's libraries: only a failure that reports an error stops the start.
    uint32_t error = 0;
    GcPlatformSteamStart(&error, GcApiSteamOnTicket, nullptr);
    if (!error && ParamGetFlag(ParamId(11)))
        GcLoadGles(&error);
    if (!error && !ParamGetFlag(PARAM_FMOD))
        GcLoadOpenAl(&error);
    if (error) {
        LogMsg(LOG_ERROR, "GcApiStart: a library could not be put in place (error %u)", error);
        MsgQueueDestroy(s.queue);
        s.queue   = nullptr;
        s.started = false;
        return 0;
    }
    // The portal's web client, unless a portal was given before the start.
    s_ownPortal = !GcApiGetPortal();
    // Decided before GcApiSetPortal, because afterwards a portal is always present. The stop takes
    // down only a client made here.
    if (s_ownPortal) {
        GcPortalWebStart(ParamGetString(PARAM_PORTAL));
        GcApiSetPortal(GcPortalWebGetOps());
    }
    // Server names are absolute (a trailing dot: no search domain is tried)
    // unless "nofqdn" asks otherwise.
    ParamSetFlag(PARAM_FQDN, ParamGetFlag(PARAM_NOFQDN) ? 0 : 1);
    GcAuthCmdRegister();
    GcGameCmdRegister();
    GcConnInit(port);
    if (Eng().haveGiven)
        GcConnSetGivenAddress(&Eng().given);
    GcSrvRegister();
    // The auth server's own name: "none" would reach a look-up with no name to make.
    GcAuthCmdReconnect(GC_DNS_AUTH);
    return 1;
}

// Does nothing unless started. Transactions go first, so none is stepped while its connection is
// being closed; the queue is destroyed last, after the connections have been shut down and waited
// for.
void GcApiStop() {
    GcSession& s = GcSessionGet();
    if (!s.started)
        return;
    GcTransDestroyAll();
    GcPlatformSteamStop();
    // A timer left pending would call into an engine that has stopped.
    if (Eng().timerArmed)
        EvtTimerCancel(OnTimer, kTimerKey);
    Eng().timerArmed = false;
    MsgQueueFlush(s.queue);
    GcSrvCloseAll();
    GcConnShutdown();
    GcSrvDestroyAll();
    GcConnWait();
    GcSrvUnregister();
    GcAuthCmdUnregister();
    GcGameCmdUnregister();
    if (s_ownPortal) {
        GcApiSetPortal(nullptr);
        GcPortalWebStop();
        s_ownPortal = false;
    }
    MsgQueueDestroy(s.queue);
    // Destroying and rebuilding in place releases what the session holds and resets each field, so
    // a later GcApiStart begins from a fresh one.
    s.~GcSession();
    new (&s) GcSession();
}

void GcApiSetQueueFlushMs(uint32_t ms) {
    GcSession& s = GcSessionGet();
    if (!s.queue)
        return;
    MsgQueueSetDelay(s.queue, ms);
    // A shorter delay can make messages already queued overdue; they are sent now.
    if (MsgQueueGetTimeToFlush(s.queue) <= 0.0f)
        MsgQueueFlush(s.queue);
}

uint32_t GcApiGetAuthStatus() {
    uint32_t id;
    return GcAuthCmdStatus(&id);
}

int32_t GcApiGetDataFileState() {
    return GcSessionGet().dataFileState;
}

uint32_t GcApiGetChatFilterSkip() {
    return GcSessionGet().dataFileState != 0;
}

void GcApiPump() {}

MsgQueue* GcApiGetQueue() {
    return GcSessionGet().queue;
}

// ---- Session ----

GcSession& GcSessionGet() {
    static GcSession s_session;
    return s_session;
}

void GcSessionWipePassword() {
    GcSession& s = GcSessionGet();
    // volatile so the wipe of a secret is not dropped as a dead store
    volatile char16_t* p = s.loginPassword;
    for (uint32_t i = 0; i < GC_PASSWORD_CHARS; ++i)
        p[i] = 0;
}

// Looks at the first character only, so an empty password counts as none held.
bool GcApiHoldsPassword() {
    return GcSessionGet().loginPassword[0] != 0;
}

// With the name empty, GcApiSessionState reports 0 even while the auth server still has the
// account logged in.
void GcSessionClearCharacter() {
    GcSession& s = GcSessionGet();
    s.characterName[0] = 0;
    std::memset(s.characterId, 0, sizeof(s.characterId));
}

// Returns the entry itself, not a copy, so changes through the pointer change the list; null when
// the name is not listed.
GcCharacterSummary* GcSessionFindCharacter(const char16_t name[]) {
    GcSession& s = GcSessionGet();
    for (uint32_t i = 0; i < s.characters.Count(); ++i) {
        if (!StrCmp(s.characters[i].name, name, GC_CHARACTER_NAME_CHARS))
            return &s.characters[i];
    }
    return nullptr;
}

// A character already listed under this name is overwritten, not added twice. A null or empty
// name, or a full list, leaves everything as it was.
void GcApiCharacterAdded(const char16_t name[], const uint8_t id[16], uint32_t bytes, const void* summary) {
    GcCharacterSummary* c = name && name[0] ? GcSessionFindOrAddCharacter(name) : nullptr;
    if (!c)
        return;
    if (bytes > GC_APPEARANCE_BYTES) {
        LogMsg(LOG_ERROR, "A listed character's summary of %u bytes is cut to %u", bytes, GC_APPEARANCE_BYTES);
        bytes = GC_APPEARANCE_BYTES;
    }
    c->status = 0;
    c->bytes  = summary ? bytes : 0;
    std::memcpy(c->characterId, id, 16);
    // Cleared in full first, so a shorter summary leaves no bytes of the previous one behind it.
    std::memset(c->appearance, 0, sizeof(c->appearance));
    if (summary)
        std::memcpy(c->appearance, summary, c->bytes);
    c->serverValue = 0;
}

// Callers must check for null, which means that the name is new and the list is full. A new entry
// is zero except for its name.
GcCharacterSummary* GcSessionFindOrAddCharacter(const char16_t name[]) {
    if (GcCharacterSummary* c = GcSessionFindCharacter(name))
        return c;
    GcSession& s = GcSessionGet();
    if (s.characters.Count() >= GC_MAX_CHARACTERS) {
        LogMsg(LOG_ERROR, "Character list full (%u): character dropped", GC_MAX_CHARACTERS);
        return nullptr;
    }
    GcCharacterSummary* c = s.characters.New();
    std::memset(c, 0, sizeof(*c));
    StrCopy(c->name, name, GC_CHARACTER_NAME_CHARS);
    return c;
}

// Replaces the whole list; entries past GC_MAX_ITEM_COUNTS are dropped. The result must be in
// ascending id order, because GcApiGetAccountCount searches it by halves.
void GcSessionSetItemCounts(const GcItemCount entries[], uint32_t count) {
    GcSession& s = GcSessionGet();
    s.items.SetCount(0);
    for (uint32_t i = 0; i < count && i < GC_MAX_ITEM_COUNTS; ++i)
        s.items.Add(entries[i]);
    GcItemCount* a = s.items.Count() ? &s.items[0] : nullptr;
    for (uint32_t i = 1; i < s.items.Count(); ++i) {  // at most 50: insertion sort
        GcItemCount v = a[i];
        uint32_t j = i;
        // Larger ids move up one place until v fits: 7, 3, 5 becomes 3, 7, 5 and then 3, 5, 7.
        for (; j && a[j - 1].id > v.id; --j)
            a[j] = a[j - 1];
        a[j] = v;
    }
}

void GcApiSetServerValue(uint32_t value) {
    GcSessionGet().serverValue = value;
}

void GcApiSetDataFileState(int32_t state) {
    GcSessionGet().dataFileState = state;
}

// 1 needs both a selected character and a logged-in auth connection; either one missing gives 0.
uint32_t GcApiSessionState() {
    return GcSessionGet().characterName[0] && GcAuthCmdIsLoggedIn() ? 1 : 0;
}

uint32_t GcApiGetLanguage() {
    return GcSessionGet().languageSet ? GcSessionGet().language : 0;
}

void GcApiPushPing(uint32_t ms) {
    GcSession& s = GcSessionGet();
    // A reading above 5000 ms is left out of the history, but the record below is still posted.
    // The newest reading sits at index 0 and the oldest falls off the end.
    if (ms <= 5000) {
        std::memmove(s.pings + 1, s.pings, sizeof(s.pings) - sizeof(s.pings[0]));
        s.pings[0] = ms;
    }
    GcApiPost(GC_RECORD_PING, nullptr, 0);
}

uint32_t GcApiIsLoggedIn() {
    return GcApiSessionState();
}

void GcApiGetAccountName(char16_t buffer[], uint32_t chars) {
    ASSERTMSG(buffer, "buffer");
    StrCopy(buffer, GcSessionGet().accountName, chars);
}

uint32_t GcApiGetLoginProviderKind() { return GcSessionGet().providerKind; }
uint32_t GcApiGetAccountType() { return GcSessionGet().accountType; }
uint32_t GcApiGetTerritory() { return GcSessionGet().territory; }
uint32_t GcApiGetHomeTerritory() { return GcSessionGet().homeTerritory; }
int32_t  GcApiGetServerTerritory() { return GcSessionGet().serverTerritory; }
uint32_t GcApiGetServerCounter() { return GcSessionGet().serverCounter; }
void     GcApiIncServerCounter() { GcSessionGet().serverCounter++; }

void GcApiSetNetStats(float f, uint32_t n) {
    GcSessionGet().netStatF = f;
    GcSessionGet().netStatN = n;
}

void GcApiGetNetStats(float* f, uint32_t* n) {
    *f = GcSessionGet().netStatF;
    *n = GcSessionGet().netStatN;
}

void GcApiSetTerritory(uint32_t territory) {
    // GC_TERRITORY_CURRENT asks to keep the present territory, so it is not stored as a value.
    if (territory != GC_TERRITORY_CURRENT)
        GcSessionGet().territory = territory;
}

uint32_t GcApiGetAccountCount(uint16_t id) {
    const TArray<GcItemCount>& items = GcSessionGet().items;
    // The id, if listed, lies in lo up to but not including hi. With ids 3, 5, 7 a search for 6
    // looks at 5, then at 7, and ends empty with 0, so an unlisted id reads like a count of zero.
    uint32_t lo = 0, hi = items.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (items[mid].id == id)
            return items[mid].count;
        if (items[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

// While the auth connection is not up, out receives all ones instead of a stale value, and the
// return tells why.
uint32_t GcApiGetServerStatus(uint32_t* out) {
    uint32_t id;
    uint32_t status = GcAuthCmdStatus(&id);
    *out = status ? 0xFFFFFFFF : GcSessionGet().serverValue;
    return status;
}

void GcApiGetPing(uint32_t* last, uint32_t* average) {
    const uint32_t* p = GcSessionGet().pings;
    *last = p[0];
    uint32_t sum = 0, n = 0;
    // A zero slot ends the history, so readings of 40 and 60 average 50 however long the ring is.
    // With none, the average is 0 and nothing is divided.
    for (; n < GC_PING_RING && p[n]; ++n)
        sum += p[n];
    *average = n ? sum / n : 0;
}

void GcApiGetMachineId(uint8_t guid[16]) {
    ASSERTMSG(guid, "guid");
    GcAuthCmdGetMachineId(guid);
}

uint32_t GcApiGetCharacterCount() {
    return GcSessionGet().characters.Count();
}

uint32_t GcApiGetCharacterByIndex(uint32_t index, GcCharacterSummary* out) {
    const GcSession& s = GcSessionGet();
    // Cleared before the range check, so the caller never reads old data when 0 is returned.
    std::memset(out, 0, sizeof(*out));
    if (index >= s.characters.Count())
        return 0;
    *out = s.characters[index];
    return 1;
}

// A null name stands for the session's current character. An unknown name is not reported other
// than by a zeroed result.
void GcApiGetCharacterInfo(const char16_t name[], GcCharacterSummary* out) {
    std::memset(out, 0, sizeof(*out));
    if (const GcCharacterSummary* c = GcSessionFindCharacter(name ? name : GcSessionGet().characterName))
        *out = *c;
}

void GcApiGetCurrentCharacterId(uint8_t id[16]) {
    std::memcpy(id, GcSessionGet().characterId, 16);
}

uint32_t GcApiGetStoredMessageCount() {
    return GcSessionGet().stored.Count();
}

bool GcApiGetStoredMessage(const uint8_t key[16], GcStoredMessage* info) {
    ASSERTMSG(info, "info");
    const TArray<GcStoredMessage>& stored = GcSessionGet().stored;
    for (uint32_t i = 0; i < stored.Count(); ++i) {
        if (!std::memcmp(stored[i].id, key, 16)) {
            *info = stored[i];
            return true;
        }
    }
    std::memset(info, 0, sizeof(*info));
    return false;
}

void GcApiCancelTransactions(uint32_t kind) {
    // Only the kind is let through, so other bits a caller passes cannot select more transactions.
    GcTransCancel(kind & GC_TRANS_CODE_KIND_MASK);
    // Steps the queue now, so a cancelled transaction at its head ends without waiting for the
    // timer.
    GcApiRunTransactions();
    // A sign-in still at the portal has no transaction yet: its web operation
    // is cancelled instead, and the portal's answer (code 1) ends the sign-in
    // at once rather than when the request times out.
    if ((kind & GC_TRANS_CODE_KIND_MASK) == GC_TRANS_LOGIN) {
        if (const GcPortalOps* portal = GcApiGetPortal(); portal && portal->cancel)
            portal->cancel();
    }
}

void GcApiCloseMapConnection(uint32_t how) {
    GcGameCmdClose(how);
}

void GcApiOnMapLeft() {
    GcGameCmdLeft();
}

void GcApiOnMapConnected() {}

uint32_t GcApiQueryAuthError() {
    uint32_t connId;
    return GcAuthCmdStatus(&connId);
}

// ---- One-way commands ----

namespace {

// The auth connection's status, and its message connection when it is up.
uint32_t AuthReady(MsgConn** conn) {
    uint32_t id;
    uint32_t status = GcAuthCmdStatus(&id);
    *conn = status ? nullptr : GcAuthCmdGetConn();
    return status;
}

// Sends a message of two 32-bit words, the message id and its value. When the auth connection is
// not up, nothing is sent or kept for later, and its status is returned.
uint32_t SendWords(uint32_t id, uint32_t value) {
    MsgConn* conn;
    if (uint32_t status = AuthReady(&conn))
        return status;
    const uint32_t msg[2] = {id, value};
    MsgConnSend(conn, msg, sizeof(msg));
    return 0;
}

} // namespace

uint32_t GcApiSetOnlineStatus(uint32_t status) {
    return SendWords(14, status);
}

uint32_t GcApiSetLanguage(uint32_t language) {
    GcSession& s = GcSessionGet();
    // An unknown language or the one already set also returns 0, so 0 does not prove that a
    // message went out.
    if (language > 10 || (s.languageSet && s.language == language))
        return 0;
    s.language    = language;
    s.languageSet = true;
    return SendWords(22, language);
}

uint32_t GcApiSendText(const char16_t text[]) {
    MsgConn* conn;
    if (uint32_t status = AuthReady(&conn))
        return status;
    // The size is fixed at 516 bytes whatever the text: the id, then 256 UTF-16 units. At most 255
    // are copied, so the last stays zero as terminator; a longer text is cut, and a short one is
    // followed by zeros.
    uint8_t msg[4 + 512] = {};
    const uint32_t id = 17;
    std::memcpy(msg, &id, 4);
    for (uint32_t i = 0; i + 1 < 256 && text[i]; ++i)
        std::memcpy(msg + 4 + 2 * i, &text[i], 2);
    MsgConnSend(conn, msg, sizeof(msg));
    return 0;
}

uint32_t GcApiSendFlag(uint8_t flag) {
    return SendWords(38, flag);
}

uint32_t GcApiResendCommand(const char16_t line[]) {
    return GcApiSendText(line);
}
