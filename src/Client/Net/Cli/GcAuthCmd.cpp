// The auth protocol on the auth connections: the connection records, the
// handshake, the server's hello, the keep-alive, the server data file and the
// receive handlers that fill transactions and post records.
#include <cstddef>
#include <cstring>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcConn.h"
#include "Client/Net/Cli/GcPack.h"
#include "Client/Net/Cli/GcStore.h"
#include "Engine/Event/Evt.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Set by OnConnected and counted in AuthState::pending; only ClearPending may clear it, or the
// count goes wrong.
constexpr uint32_t kFlagHelloPending = 1u << 0;
// Set when login details arrive for a login transaction. While it is set, Drop reports the loss of
// the connection.
constexpr uint32_t kFlagLoggedIn     = 1u << 2;
constexpr float    kKeepAliveSeconds = 120.0f;

// One per connected socket, created in OnConnected and freed in Destroy. connId doubles as the key
// of the keep-alive timer, and dataFile collects the chunks of a server data file until the empty
// one that ends it.
struct AuthConn {
    uint32_t        connId;
    NtSocket*       socket;
    MsgConn*        msg;
    uint32_t        seed;
    uint32_t        flags;
    bool            dataFileOverflow;
    TArray<uint8_t> dataFile{256};
    TLink           link;
};

// Several connections may be open at once, but only the first to receive its hello becomes
// current, and the GcAuthCmd calls act on that one. dataFileCrc means something only while
// crcKnown is set.
struct AuthState {
    TList<AuthConn> conns{offsetof(AuthConn, link)};
    AuthConn*       current = nullptr;
    uint32_t        pending = 0;   // connections waiting for their hello
    bool            crcKnown = false;
    uint32_t        dataFileCrc = 0;
    bool            machineIdKnown = false;
    uint8_t         machineId[16]{};
    MsgRecvRow      recvRows[32];
};

AuthState& Auth() {
    static AuthState s_auth;
    return s_auth;
}

// ---- The cached auth address: NetAddress, then the time it was stored ----

struct CachedAddress {
    NetAddress address;
    uint32_t   seconds;
};
// The struct goes to and from the store as raw bytes, so its size is the stored layout; a read of
// any other length counts as no cached address.
static_assert(sizeof(CachedAddress) == 28);

bool ReadCachedAddress(NetAddress* out) {
    CachedAddress c{};
    // The subtraction is unsigned, so a stored time ahead of the clock also counts as too old: 100
    // - 105 wraps to 4294967291.
    if (GcStoreRead(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, &c, sizeof(c)) != sizeof(c) ||
        TimeGetSeconds() - c.seconds > GC_ADDRESS_CACHE_MAX_AGE) {
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    *out = c.address;
    return true;
}

// An address equal to the stored one is not written again, so its age runs from when it was first
// stored, not from its last use.
void WriteCachedAddress(const NetAddress& address) {
    CachedAddress old{};
    bool have = GcStoreRead(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, &old, sizeof(old)) == sizeof(old);
    if (have && !std::memcmp(&old.address, &address, sizeof(address)))
        return;
    CachedAddress c{address, TimeGetSeconds()};
    GcStoreWrite(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, &c, sizeof(c));
}

// ---- Connection records ----

void OnKeepAlive(const EvtMsg&, const void* data);

void SendKeepAlive(AuthConn* c) {
    // The low bit is forced on so that the time sent is never 0: 1000 goes out as 1001.
    const uint32_t msg[2] = {0, ExeTimeGetMs() | 1};
    MsgConnSend(c->msg, msg, sizeof(msg));
}

// Each run adds the next timer itself, so returning early ends the chain. That happens when the
// timer's key is not the current connection's id.
void OnKeepAlive(const EvtMsg&, const void* data) {
    EvtTimerData timer;
    std::memcpy(&timer, data, sizeof(timer));
    AuthConn* c = Auth().current;
    if (!c || c->connId != timer.key)
        return;
    SendKeepAlive(c);
    EvtTimerAdd(kKeepAliveSeconds, OnKeepAlive, c->connId);
}

// Does nothing for a connection that is not current, so Drop and Destroy can call it for any of
// them. The timer is cancelled with the key it was added under.
void StopBeingCurrent(AuthConn* c) {
    AuthState& a = Auth();
    if (a.current != c)
        return;
    a.current = nullptr;
    EvtTimerCancel(OnKeepAlive, c->connId);
}

// The flag guards the counter: hello, Drop and Destroy may all come here for one connection, yet
// pending falls just once.
void ClearPending(AuthConn* c) {
    if (c->flags & kFlagHelloPending) {
        c->flags &= ~kFlagHelloPending;
        Auth().pending--;
    }
}

// Ends the connection's role but keeps the object, which stays linked until Destroy. It can run
// twice, because the logged-in flag is cleared before the loss is logged and posted.
void Drop(AuthConn* c) {
    ClearPending(c);
    StopBeingCurrent(c);
    if (c->flags & kFlagLoggedIn) {
        c->flags &= ~kFlagLoggedIn;
        LogMsg(LOG_ERROR, "Login server connection lost");
        // Read after the connection stopped being current, so GcAuthCmdIsLoggedIn already answers
        // 0 here.
        uint32_t state = GcApiSessionState();
        GcApiPost(GC_RECORD_SESSION, &state, sizeof(state));
    }
}

// Unlike Drop, this posts no session record. The object was built by placement new on MEMALLOC
// memory, so it needs the explicit destructor call, which releases dataFile, before MemFree.
void Destroy(AuthConn* c) {
    ClearPending(c);
    StopBeingCurrent(c);
    c->flags &= ~kFlagLoggedIn;
    if (c->msg)
        MsgConnDestroy(c->msg, false, 0);
    c->link.Unlink();
    c->~AuthConn();
    MemFree(c);
}

// ---- Handshake ----

uint32_t OnHandshake(void* param, uint32_t status) {
    // A non-zero status ends the handshake with nothing sent. Otherwise messages 1 and 2 go out
    // first, then the language if one was set, and only after that is the connection tied to the
    // session's queue.
    AuthConn* c = static_cast<AuthConn*>(param);
    if (status)
        return 0;
    char16_t user[256], computer[256];
    OsGetUserName(user, 256);
    OsGetComputerName(computer, 256);
    uint8_t hello[132];
    GcAuthCmdHelloRecord(user, computer, hello);
    MsgConnSend(c->msg, hello, sizeof(hello));

    // Message id, build id and machine id: 4 + 4 + 16 = 24 bytes.
    uint8_t buf[4 + 4 + 16];
    uint8_t machineId[16];
    GcAuthCmdGetMachineId(machineId);
    GcPackWriter w(buf, sizeof(buf));
    w.Word(2).Word(PropGetBuildId()).Bytes(machineId, 16);
    MsgConnSend(c->msg, buf, w.at);
    if (GcSessionGet().languageSet) {
        const uint32_t msg[2] = {22, GcSessionGet().language};
        MsgConnSend(c->msg, msg, sizeof(msg));
    }
    MsgConnFlush(c->msg);
    MsgConnSetDelay(c->msg, 0);
    MsgConnSetQueue(c->msg, GcApiGetQueue());
    return 1;
}

// ---- Receive handlers ----

GcTransaction* Waiting(uint32_t transId) {
    // Replies are matched by transaction id, and one for a transaction that is unknown, finished
    // or not yet waiting yields null. Handlers then skip the reply but still return 1, so a late
    // answer does not count as a bad message.
    GcTransaction* t = GcTransFind(transId);
    return t && t->m_state == GC_TRANS_WAITING ? t : nullptr;
}

uint32_t RecvIgnore(const void*, void*) {
    return 1;
}

// The first connection to get here becomes current, starts the keep-alive chain and tells the
// server which data file the client holds. A hello on any other connection still updates the seed,
// the session values and the posted record.
uint32_t RecvHello(const void* msg, void* param) {
    AuthConn* c = static_cast<AuthConn*>(param);
    AuthState& a = Auth();
    GcPackReader r(msg);
    c->seed        = r.Word();
    uint32_t value = r.Word();
    GcApiSetServerValue(value);
    if (!a.current) {
        a.current = c;
        SendKeepAlive(c);
        EvtTimerAdd(kKeepAliveSeconds, OnKeepAlive, c->connId);
        // The stored file is read and summed just once; after that GcAuthCmdStoreDataFile keeps
        // the CRC up to date. An absent file counts as CRC 0, the same value an emptied file gets
        // there.
        if (!a.crcKnown) {
            static uint8_t s_file[GC_STORE_MAX_BYTES];
            uint32_t n = GcStoreRead(GC_FILE_SERVER_DATA, 0, s_file, sizeof(s_file));
            a.dataFileCrc = n == GC_STORE_ABSENT ? 0 : CrcCompute(0, s_file, n);
            a.crcKnown    = true;
        }
        const uint32_t crcMsg[2] = {35, a.dataFileCrc};
        MsgConnSend(c->msg, crcMsg, sizeof(crcMsg));
        ClearPending(c);
    }
    GcSessionGet().serverTerritory = int32_t(value);
    GcApiPost(GC_RECORD_HELLO, &value, sizeof(value));
    return 1;
}

uint32_t RecvResult(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t id    = r.Word();
    uint32_t error = r.Word();
    if (GcTransaction* t = Waiting(id))
        GcTransComplete(t, error);
    return 1;
}

uint32_t RecvResultValues(const void* msg, void*) {
    GcPackReader r(msg);
    // Declarators in one declaration are initialised left to right, so the words are read in wire
    // order. As arguments of one call their order would not be fixed.
    uint32_t id = r.Word(), v1 = r.Word(), v2 = r.Word(), error = r.Word();
    if (GcTransaction* t = Waiting(id)) {
        // The values go in before GcTransComplete, so they are in place when the transaction
        // finishes.
        if (GcLoginTrans* l = GcApiLoginOf(t))
            GcLoginSetValues(l, v1, v2);
        GcTransComplete(t, error);
    }
    return 1;
}

uint32_t RecvString(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t id = r.Word();
    // Shared by every string message, so the text holds only until the next one; an onRecvString
    // that wants to keep it must copy it.
    static char16_t s_text[2048];
    r.Text(2048, s_text, 2048);
    if (GcTransaction* t = Waiting(id))
        t->ops->onRecvString(t, s_text);
    return 1;
}

uint32_t RecvAddress(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t id    = r.Word();
    uint32_t value = r.Word();
    NetAddress address;
    std::memcpy(&address, r.Bytes(sizeof(address)), sizeof(address));
    uint32_t error = r.Word();
    if (GcTransaction* t = Waiting(id)) {
        // The address is handed over before the transaction completes, even when the error that
        // follows is non-zero.
        t->ops->onRecvAddress(t, address, value);
        GcTransComplete(t, error);
    }
    return 1;
}

// Answers two kinds of transaction. A login takes the whole message and marks this connection
// logged in; for another kind only the character id is picked out.
uint32_t RecvLoginDetails(const void* msg, void* param) {
    AuthConn* c = static_cast<AuthConn*>(param);
    GcPackReader r(msg);
    GcTransaction* t = Waiting(r.Word());
    if (!t)
        return 1;
    if (GcLoginTrans* l = GcApiLoginOf(t)) {
        GcLoginSetDetails(l, msg);
        c->flags |= kFlagLoggedIn;
    } else {
        // Skips the 40 bytes between the transaction id and the character id.
        r.Bytes(4 + 4 + 8 + 8 + 16);
        GcSelectSetCharacterId(t, r.Bytes(16));
    }
    return 1;
}

uint32_t RecvAccountKind(const void* msg, void*) {
    GcPackReader r(msg);
    // Only a login that is still waiting takes the kind; otherwise neither the transaction nor the
    // record is touched.
    GcLoginTrans* l = GcApiLoginOf(Waiting(r.Word()));
    if (!l)
        return 1;
    uint32_t kind = r.Word();
    GcLoginSetAccountKind(l, kind);
    GcApiPost(GC_RECORD_ACCOUNT_KIND, &kind, sizeof(kind));
    return 1;
}

uint32_t RecvAuthData(const void* msg, void*) {
    GcPackReader r(msg);
    if (!GcApiLoginOf(Waiting(r.Word())))
        return 1;
    uint32_t bytes;
    const uint8_t* data = r.Data(GC_AUTH_DATA_MAX_BYTES, &bytes);
    GcSession& s = GcSessionGet();
    // Emptied first so that the new data replaces the old instead of following it.
    s.authData.SetCount(0);
    s.authData.Add(data, bytes);
    // Replaces NET_PENDING, which marks the data as arrived even when its length is 0.
    s.authDataError = 0;
    return 1;
}

uint32_t RecvRights(const void* msg, void*) {
    LogMsg(LOG_DEBUG, "%s", "Gc::RecvAuthSrv_AccountRightsUpdated");
    GcPackReader r(msg);
    r.Word();
    r.Bytes(16);
    uint32_t bytes;
    // At most 200 bytes are asked for, and an item is 4 bytes, so the 50 entries of items are
    // enough.
    const uint8_t* data = r.Data(4 * GC_MAX_ITEM_COUNTS, &bytes);
    GcItemCount items[GC_MAX_ITEM_COUNTS];
    // The division drops an incomplete last item: 10 bytes give 2 items.
    uint32_t count = bytes / sizeof(GcItemCount);
    std::memcpy(items, data, count * sizeof(GcItemCount));
    GcSessionSetItemCounts(items, count);
    GcApiPost(GC_RECORD_ITEM_COUNTS, nullptr, 0);
    return 1;
}

uint32_t RecvCharacter(const void* msg, void*) {
    GcPackReader r(msg);
    if (!GcApiLoginOf(Waiting(r.Word())))
        return 1;
    uint8_t id[16];
    std::memcpy(id, r.Bytes(16), 16);
    uint32_t value = r.Word();
    char16_t name[GC_CHARACTER_NAME_CHARS];
    r.Text(GC_CHARACTER_NAME_CHARS, name, GC_CHARACTER_NAME_CHARS);
    uint32_t bytes;
    const uint8_t* appearance = r.Data(GC_APPEARANCE_BYTES, &bytes);
    // A null result leaves the character out of the list, and the message still counts as handled.
    if (GcCharacterSummary* c = GcSessionFindOrAddCharacter(name)) {
        c->status = 0;
        c->bytes  = bytes;
        std::memcpy(c->characterId, id, 16);
        // Cleared first because the new appearance may be shorter than the one kept for this name;
        // the rest must not show old bytes.
        std::memset(c->appearance, 0, sizeof(c->appearance));
        std::memcpy(c->appearance, appearance, bytes);
        c->serverValue = value;
    }
    return 1;
}

uint32_t RecvGameRequest(const void* msg, void*) {
    GcPackReader r(msg);
    GcTransaction* t = GcTransFind(r.Word());
    uint32_t v1 = r.Word(), v2 = r.Word();
    NetAddress address;
    std::memcpy(&address, r.Bytes(sizeof(address)), sizeof(address));
    uint32_t v3 = r.Word();
    // Looser than Waiting: a transaction that is new or connecting also takes the reply, as long
    // as it is not done and has no error.
    if (t && t->m_state != GC_TRANS_DONE && !t->m_error)
        GcGameRequestSetReply(t, v1, v2, address, v3);
    return 1;
}

uint32_t RecvStoredCount(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t value = r.Word();
    // A non-zero value is posted as a server message with no text. Zero posts the number of stored
    // messages, or nothing when there are none.
    if (value) {
        static GcServerMessageRecord s_rec;
        std::memset(&s_rec, 0, sizeof(s_rec));
        s_rec.value = value;
        GcApiPost(GC_RECORD_SERVER_MESSAGE, &s_rec, sizeof(s_rec));
    } else if (uint32_t count = GcSessionGet().stored.Count()) {
        GcApiPost(GC_RECORD_STORED_COUNT, &count, sizeof(count));
    }
    return 1;
}

// Appends the message to the session's list, so the newest is on top, where RecvStoredAdded reads
// its id.
uint32_t AddStored(const void* msg) {
    GcSession& s = GcSessionGet();
    GcPackReader r(msg);
    GcStoredMessage m{};
    m.type = r.Word();
    uint32_t packed = r.Word();
    std::memcpy(m.id, r.Bytes(16), 16);
    r.Text(20, m.name1, 20);
    r.Text(20, m.name2, 20);
    r.Text(256, m.text, 256);
    // The server's packed time counts minutes; the record keeps a FILETIME.
    m.fileTime = TimeToFileTime(packed * 60u);
    // Checked before adding, so the list never grows past 256 here. The ordered delete keeps the
    // rest in arrival order, which leaves the oldest at index 0 for the next time.
    if (s.stored.Count() >= GC_MAX_STORED_MESSAGES) {
        LogMsg(LOG_ERROR, "Stored messages full (%u): oldest dropped", GC_MAX_STORED_MESSAGES);
        s.stored.DeleteOrdered(0);
    }
    s.stored.Add(m);
    return 1;
}

uint32_t RecvStored(const void* msg, void*) {
    return AddStored(msg);
}

uint32_t RecvStoredAdded(const void* msg, void*) {
    AddStored(msg);
    GcApiPost(GC_RECORD_STORED_ADDED, GcSessionGet().stored.Top().id, 16);
    return 1;
}

// Non-empty chunks pile up in the connection's buffer, and an empty one ends the file.
uint32_t RecvDataFile(const void* msg, void* param) {
    AuthConn* c = static_cast<AuthConn*>(param);
    GcPackReader r(msg);
    uint32_t bytes;
    const uint8_t* data = r.Data(4096, &bytes);
    if (bytes) {
        // The limit is 8 + 32768 = 32776 bytes. Eight chunks of 4096 and one of 8 just fit; with 9
        // in the last one, the flag is set and the whole file is discarded at the end.
        if (c->dataFile.Count() + bytes > GC_DATA_FILE_MAX_BUFFER)
            c->dataFileOverflow = true;
        else
            c->dataFile.Add(data, bytes);
        return 1;
    }
    if (c->dataFileOverflow)
        LogMsg(LOG_ERROR, "Server data file over %u bytes: discarded", GC_DATA_FILE_MAX_BUFFER);
    else
        GcAuthCmdStoreDataFile(c->dataFile.Count() ? &c->dataFile[0] : nullptr, c->dataFile.Count());
    // Empties the buffer and clears the flag, so the next file on this connection starts afresh.
    c->dataFile.SetCapacity(0);
    c->dataFileOverflow = false;
    // State and record follow whether the file was stored or discarded; the record itself does not
    // say which.
    GcApiSetDataFileState(0);
    GcApiPost(GC_RECORD_DATA_FILE, nullptr, 0);
    return 1;
}

uint32_t RecvDistrictCounts(const void* msg, void*) {
    GcPackReader r(msg);
    GcTransaction* t = GcTransFind(r.Word());
    uint32_t pairs = r.Word();
    uint32_t indexes[11], counts[11];
    // Both arrays hold 11 entries, so a larger count from the server is cut: for 14 pairs, 11 are
    // read and 11 passed on.
    for (uint32_t i = 0; i < pairs && i < 11; ++i) {
        indexes[i] = r.Word();
        counts[i]  = r.Word();
    }
    if (t && t->m_state != GC_TRANS_DONE && !t->m_error)
        GcDistrictAddCounts(t, indexes, counts, pairs < 11 ? pairs : 11);
    return 1;
}

uint32_t RecvFriend(const void* msg, void*) {
    GcPackReader r(msg);
    // The lookup may give null, but the remaining fields are read either way and only the update
    // is skipped.
    GcTransaction* t = Waiting(r.Word());
    uint32_t state = r.Word();
    uint8_t id[16];
    std::memcpy(id, r.Bytes(16), 16);
    char16_t name[GC_CHARACTER_NAME_CHARS];
    r.Text(GC_CHARACTER_NAME_CHARS, name, GC_CHARACTER_NAME_CHARS);
    if (t)
        GcFriendPostUpdate(t, state, id, name);
    return 1;
}

uint32_t RecvCatalogStatus(const void* msg, void*) {
    LogMsg(LOG_DEBUG, "%s", "Gc::RecvAuthSrv_ShopCatalogGenResponse");
    GcPackReader r(msg);
    GcTransaction* t = Waiting(r.Word());
    uint32_t status = r.Word();
    if (t)
        GcShopCatalogStatus(t, status);
    return 1;
}

uint32_t RecvCatalogEntry(const void* msg, void*) {
    GcPackReader r(msg);
    GcTransaction* t = Waiting(r.Word());
    uint32_t itemId = r.Word();
    float values[4];
    // Copied rather than cast, as the message bytes need not be aligned for floats.
    std::memcpy(values, r.Bytes(sizeof(values)), sizeof(values));
    if (t)
        GcShopCatalogEntry(t, itemId, values);
    return 1;
}

// Messages 32 and 33: records 40 and 41.
uint32_t RecvNotice(const void* msg, void*) {
    uint32_t id;
    // Two message ids share this handler, so the id is taken from the start of the message to
    // choose the record code.
    std::memcpy(&id, msg, 4);
    GcPackReader r(msg);
    struct {
        char16_t name[GC_CHARACTER_NAME_CHARS];
        uint32_t value, first, second, half;
    } rec{};
    // The record is posted as raw bytes, so its layout is what receivers depend on: 40 bytes of
    // name and four words. The wire order differs, with half coming second.
    static_assert(sizeof(rec) == 56);
    rec.value  = r.Word();
    rec.half   = r.Word();
    rec.first  = r.Word();
    rec.second = r.Word();
    r.Text(GC_CHARACTER_NAME_CHARS, rec.name, GC_CHARACTER_NAME_CHARS);
    GcApiPost(id == 32 ? GC_RECORD_NOTICE_32 : GC_RECORD_NOTICE_33, &rec, sizeof(rec));
    return 1;
}

uint32_t RecvNamedNotice(const void* msg, void*) {
    GcPackReader r(msg);
    struct {
        uint8_t  id[16];
        char16_t name1[GC_CHARACTER_NAME_CHARS];
        char16_t name2[GC_CHARACTER_NAME_CHARS];
        uint32_t value;
    } rec{};
    // 16 + 40 + 40 + 4 bytes. The value comes first on the wire but last in the record.
    static_assert(sizeof(rec) == 100);
    rec.value = r.Word();
    std::memcpy(rec.id, r.Bytes(16), 16);
    r.Text(GC_CHARACTER_NAME_CHARS, rec.name1, GC_CHARACTER_NAME_CHARS);
    r.Text(GC_CHARACTER_NAME_CHARS, rec.name2, GC_CHARACTER_NAME_CHARS);
    GcApiPost(GC_RECORD_NOTICE, &rec, sizeof(rec));
    return 1;
}

// Message 12: record 45, {value, name, the text with its terminator}.
uint32_t RecvServerText(const void* msg, void*) {
    GcPackReader r(msg);
    uint8_t rec[4 + 2 * GC_CHARACTER_NAME_CHARS + 2 * 256] = {};
    uint32_t value = r.Word();
    std::memcpy(rec, &value, 4);
    char16_t name[GC_CHARACTER_NAME_CHARS], text[256];
    r.Text(GC_CHARACTER_NAME_CHARS, name, GC_CHARACTER_NAME_CHARS);
    r.Text(256, text, 256);
    std::memcpy(rec + 4, name, sizeof(name));
    // Only the used part of the text is posted. "Hi" takes 3 units with its terminator, so 6
    // bytes, and the record is 44 + 6 = 50 bytes long.
    uint32_t textBytes = 2 * (StrLen(text) + 1);
    // The text starts at 44, after the 4-byte value and the 40-byte name.
    std::memcpy(rec + 44, text, textBytes);
    GcApiPost(GC_RECORD_SERVER_TEXT, rec, 44 + textBytes);
    return 1;
}

uint32_t RecvLogged(const void* msg, void*) {
    GcPackReader r(msg);
    uint32_t id = r.Word(), value = r.Word();
    LogMsg(LOG_DEBUG, "Gc auth message trans %u value %u", id, value);
    return 1;
}

struct RecvHandler {
    uint32_t        id;
    MsgDispatchProc proc;
};

// Maps message ids to handlers. An id in the schema but not here is given RecvIgnore by
// GcAuthCmdRegister, so it is accepted and dropped.
const RecvHandler kRecvHandlers[] = {
    {0, RecvIgnore},         {1, RecvHello},         {2, RecvLogged},
    {3, RecvResult},         {4, RecvString},        {7, RecvCharacter},
    {8, RecvAddress},        {9, RecvGameRequest},   {10, RecvFriend},
    {11, RecvNamedNotice},        {12, RecvServerText},       {13, GcRecvServerMessage},
    {16, RecvStored},        {17, RecvLoginDetails}, {18, RecvStoredAdded},
    {19, RecvStoredCount},   {20, RecvAccountKind},  {22, RecvAuthData},
    {23, RecvDataFile},      {24, RecvRights},       {26, RecvDistrictCounts},
    {27, RecvResultValues},  {28, RecvLogged},       {29, RecvCatalogStatus},
    {32, RecvNotice},        {33, RecvNotice},       {35, RecvCatalogEntry},
    {38, RecvLogged},
};

MsgDispatchProc HandlerFor(uint32_t id) {
    for (const RecvHandler& h : kRecvHandlers) {
        if (h.id == id)
            return h.proc;
    }
    return nullptr;
}

// ---- The protocol handler ----

uint32_t OnConnected(NtSocket* socket, const GcConnectedRecord& rec, void** user) {
    // Refuses a new connection while one is current. While none is, several may wait side by side
    // for their hello, each counted in pending.
    AuthState& a = Auth();
    if (a.current)
        return 0;
    // MEMALLOC returns raw memory, so placement new runs the constructors of dataFile and link.
    AuthConn* c = new (MEMALLOC(sizeof(AuthConn), 0)) AuthConn{};
    c->connId = rec.connId;
    c->socket = socket;
    c->flags  = kFlagHelloPending;
    a.pending++;
    uint32_t blockBytes;
    const void* block = MsgConnGetKeyBlock(&blockBytes);
    c->msg = MsgConnCreate(socket, GC_PROTOCOL_AUTH, OnHandshake, blockBytes, block,
                           sizeof(rec.seed), rec.seed);
    // Linked and stored in *user before msg is checked, so when MsgConnCreate gave null, a later
    // destroy call with that pointer can still free the object. This is why Destroy and the data
    // case test msg.
    a.conns.InsertTail(c);
    *user = c;
    WriteCachedAddress(rec.address);
    return c->msg ? 1 : 0;
}

// Entry point for what happens on an auth socket; *user holds its AuthConn, or null before
// OnConnected has made one.
uint32_t Handler(uint32_t code, NtSocket* socket, uint32_t bytes, const void* data, void** user) {
    AuthConn* c = static_cast<AuthConn*>(*user);
    switch (code) {
    case GC_HANDLER_CONNECT_FAILED: {
        NetAddress zero{};
        // Overwrites the cached address, so that the one kept so far is not offered to the next
        // reconnect.
        WriteCachedAddress(zero);
        return 0;
    }
    case GC_HANDLER_CONNECTED:
        return OnConnected(socket, *static_cast<const GcConnectedRecord*>(data), user);
    // Closing only ends the connection's role; the object is freed when the destroyed code comes,
    // and *user is cleared then.
    case GC_HANDLER_CLOSED:
        if (c)
            Drop(c);
        return 0;
    case GC_HANDLER_DESTROYED:
        if (c)
            Destroy(c);
        *user = nullptr;
        return 0;
    case GC_HANDLER_DATA:
        // The connection goes along as the param of the receive handlers. Data that MsgConnReceive
        // refuses costs the connection its role at once.
        if (!c || !c->msg || !MsgConnReceive(c->msg, data, bytes, c)) {
            if (c)
                Drop(c);
            return 0;
        }
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Pairs each row of the receive schema with its handler; the first entry of a row's format is the
// message id. The socket handler is set last, when the channel is already registered, and
// GcAuthCmdUnregister undoes the two in reverse.
void GcAuthCmdRegister() {
    AuthState& a = Auth();
    ASSERT(g_msgAuthAuthRecvCount <= sizeof(a.recvRows) / sizeof(a.recvRows[0]));
    for (uint32_t i = 0; i < g_msgAuthAuthRecvCount; ++i) {
        const MsgSendRow& row = g_msgAuthAuthRecv[i];
        MsgDispatchProc proc  = HandlerFor(row.format[0]);
        a.recvRows[i] = {row.format, row.count, proc ? proc : RecvIgnore};
    }
    MsgChannelRegister(GC_PROTOCOL_AUTH, nullptr, g_msgAuthAuthSend, g_msgAuthAuthSendCount,
                       a.recvRows, g_msgAuthAuthRecvCount);
    GcSrvSetHandler(GC_PROTOCOL_AUTH, Handler);
}

void GcAuthCmdUnregister() {
    GcSrvSetHandler(GC_PROTOCOL_AUTH, nullptr);
    MsgChannelUnregister(GC_PROTOCOL_AUTH, nullptr);
    AuthState& a = Auth();
    // Makes the next hello read the stored file again instead of using the remembered CRC.
    a.crcKnown = false;
}

// Returns 0 and the id when there is a current connection, the wait status while one still expects
// its hello, and otherwise what the connection module reports.
uint32_t GcAuthCmdStatus(uint32_t* connId) {
    AuthState& a = Auth();
    if (a.current) {
        *connId = a.current->connId;
        return 0;
    }
    *connId = 0;
    if (a.pending)
        return GC_STATUS_WAIT;
    uint32_t error = GcConnAuthStatus();
    // Without a current or pending connection, 0 would tell the caller that it is connected.
    ASSERTMSG(error, "error");
    if (error != GC_STATUS_WAIT)
        LogMsg(LOG_DEBUG, "%s returned %u", "Gc::GcAuthCmdQueryServerError", error);
    return error;
}

void GcAuthCmdReconnect(uint32_t dnsIndex) {
    NetAddress cached;
    bool have = ReadCachedAddress(&cached);
    // Only a started attempt retires the current connection. It is not closed here, but it must
    // stop being current, since OnConnected turns new connections away while there is one.
    if (GcConnStart(dnsIndex, have ? &cached : nullptr)) {
        if (AuthConn* c = Auth().current)
            StopBeingCurrent(c);
    }
}

uint32_t GcAuthCmdGetServerSeed() {
    AuthConn* c = Auth().current;
    return c ? c->seed : 0;
}

uint32_t GcAuthCmdIsLoggedIn() {
    AuthConn* c = Auth().current;
    return c && (c->flags & kFlagLoggedIn) ? 1 : 0;
}

void GcAuthCmdLogout(uint32_t value) {
    AuthConn* c = Auth().current;
    if (!c) {
        uint32_t id;
        GcAuthCmdStatus(&id);
        return;
    }
    const uint32_t msg[2] = {13, value};
    MsgConnSend(c->msg, msg, sizeof(msg));
    // Cleared so that a later close of this connection is not logged and posted as a lost login.
    c->flags &= ~kFlagLoggedIn;
}

void GcAuthCmdDropAll() {
    AuthState& a = Auth();
    // Drop neither unlinks nor frees, so Next(c) stays valid. The sockets are closed after the
    // loop.
    for (AuthConn* c = a.conns.Head(); c; c = a.conns.Next(c))
        Drop(c);
    GcConnClose(GC_PROTOCOL_AUTH);
}

MsgConn* GcAuthCmdGetConn() {
    AuthConn* c = Auth().current;
    return c ? c->msg : nullptr;
}

// Works the id out once and then answers from AuthState.
void GcAuthCmdGetMachineId(uint8_t id[16]) {
    AuthState& a = Auth();
    if (!a.machineIdKnown) {
        struct Stored {
            uint8_t  id[16];
            uint32_t count;
            uint32_t hash;
        } stored{};
        static_assert(sizeof(Stored) == 24);
        char16_t computer[256];
        OsGetComputerName(computer, 256);
        uint32_t hash = StrHashI(computer);
        bool have = GcStoreRead(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID, &stored, sizeof(stored)) == sizeof(stored);
        // The stored id is kept while the computer name's hash matches, or once three ids have
        // been made. The first id is stored with count 1, and two name changes bring 2 and 3;
        // after that a new name no longer changes it.
        if (have && (stored.hash == hash || stored.count >= 3)) {
            std::memcpy(a.machineId, stored.id, 16);
        } else if (OsGuidCreate(a.machineId)) {
            Stored fresh{};
            std::memcpy(fresh.id, a.machineId, 16);
            fresh.count = (have ? stored.count : 0) + 1;
            fresh.hash  = hash;
            GcStoreWrite(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID, &fresh, sizeof(fresh));
        }
        a.machineIdKnown = true;
    }
    std::memcpy(id, a.machineId, 16);
}

void GcAuthCmdHelloRecord(const char16_t user[], const char16_t computer[], uint8_t record[132]) {
    GcPackWriter w(record, 132);
    // Fills the record exactly: 4 bytes of message id and two names of 32 two-byte characters, 4 +
    // 64 + 64 = 132.
    w.Word(1).Text(user, GC_HELLO_NAME_CHARS).Text(computer, GC_HELLO_NAME_CHARS);
}

// The buffer holds the expanded size, the CRC of the expanded bytes, then the compressed body. The
// store and the remembered CRC change only after all checks pass, so a bad file leaves the
// previous one in use.
uint32_t GcAuthCmdStoreDataFile(const uint8_t* buffer, uint32_t bytes) {
    if (bytes < 8)
        return GC_DATA_FILE_SHORT;
    uint32_t size, crc;
    std::memcpy(&size, buffer, 4);
    std::memcpy(&crc, buffer + 4, 4);
    uint32_t body = bytes - 8;
    // Also keeps the output within s_out, which has room for exactly this many bytes.
    if (size > GC_DATA_FILE_MAX_BYTES) {
        LogMsg(LOG_ERROR, "Server data file of %u bytes ignored", size);
        return GC_DATA_FILE_TOO_BIG;
    }
    // Compressed data is never longer than what it expands to.
    if (body > size) {
        LogMsg(LOG_ERROR, "Server data file body of %u bytes for %u: discarded", body, size);
        return GC_DATA_FILE_BODY_TOO_LONG;
    }
    AuthState& a = Auth();
    // A size of 0 tells the client to delete its file. The check above has already turned away any
    // body sent with it.
    if (!size) {
        GcStoreRemove(GC_FILE_SERVER_DATA, 0);
        a.dataFileCrc = 0;
        a.crcKnown    = true;
        return GC_DATA_FILE_STORED;
    }
    static uint8_t s_out[GC_DATA_FILE_MAX_BYTES];
    if (!CmpDecompress(s_out, size, buffer + 8, body, nullptr, 0))
        return GC_DATA_FILE_CORRUPT;
    // Taken over the expanded bytes, which are what gets stored, so it equals the CRC that
    // RecvHello would compute from the file.
    if (CrcCompute(0, s_out, size) != crc) {
        LogMsg(LOG_ERROR, "Server data file CRC mismatch: discarded");
        return GC_DATA_FILE_CRC;
    }
    GcStoreWrite(GC_FILE_SERVER_DATA, 0, s_out, size);
    a.dataFileCrc = crc;
    a.crcKnown    = true;
    return GC_DATA_FILE_STORED;
}

uint32_t GcRecvServerMessage(const void* msg, void*) {
    GcPackReader r(msg);
    // Static and cleared on each call, since the whole record is posted and must not carry text
    // from the message before.
    static GcServerMessageRecord s_rec;
    std::memset(&s_rec, 0, sizeof(s_rec));
    s_rec.value  = r.Word();
    s_rec.value2 = r.Word();
    r.Text(256, s_rec.text1, 512);
    r.Text(256, s_rec.text2, 512);
    GcApiPost(GC_RECORD_SERVER_MESSAGE, &s_rec, sizeof(s_rec));
    return 1;
}

uint32_t GcAuthCmdReceiveForTest(const uint8_t bytes[], uint32_t count) {
    // Registered for this call only: the client started later in the same
    // process registers the protocol itself.
    GcAuthCmdRegister();
    uint32_t maxRecvBytes;
    MsgChannel* channel = MsgChannelAcquire(GC_PROTOCOL_AUTH, nullptr, &maxRecvBytes);
    ASSERT(channel);
    TArray<uint8_t> record;
    // Sized before MsgDecoderInit, which is given the address of the first byte; resizing it later
    // could leave the decoder with a stale pointer.
    record.SetCount(maxRecvBytes + 3);
    MsgDecoder decoder;
    MsgDecoderInit(&decoder, channel, &record[0]);
    // A connection with no socket that already had its hello: what it sends is dropped.
    AuthConn conn{};
    conn.msg = MsgConnCreate(nullptr, GC_PROTOCOL_AUTH, nullptr, 0, nullptr, 0, nullptr);
    AuthState& a  = Auth();
    AuthConn* was = a.current;
    // With a current connection in place, RecvHello adds no timer and sends nothing. The old one
    // must be put back afterwards, because conn lives on this function's stack.
    a.current     = &conn;
    bool ok       = MsgDecode(&decoder, bytes, count, &conn);
    a.current     = was;
    MsgChannelRelease(channel);
    MsgConnDestroy(conn.msg, false, 0);
    GcAuthCmdUnregister();
    return ok ? 1 : 0;
}
