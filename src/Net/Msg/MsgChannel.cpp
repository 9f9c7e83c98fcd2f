/*
 * Keeps one table of message schemas for each pair of protocol and owner, in a linked list guarded
 * by one lock. Registration finds or creates the channel, measures each row's largest record to
 * check its format, and copies the row to the index given by its message id. Users acquire a
 * reference, look rows up by id without the lock, and release the channel when done. Because
 * lookups are unlocked, rows may change only while the list holds the sole reference, so
 * registering has to come before acquiring.
 */
#include "Net/Msg/MsgChannel.h"

#include <atomic>
#include <cstring>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

// The list owns one reference and each MsgChannelAcquire adds another, so an unregistered channel
// lives on until its last holder releases it. Protocol and owner together form the key; the owner
// pointer is compared but not followed.
struct MsgChannel {
    std::atomic<uint32_t> refCount;
    MsgChannel*           next;
    uint32_t              protocol;
    const void*           owner;
    // Largest MsgFormatMaxBytes result among the receive rows. MsgDecode does not check the size
    // of its record buffer, so that buffer must hold at least this much.
    uint32_t              maxRecvBytes;
    TArray<MsgSendRow>    m_sendMsgs{32};
    TArray<MsgRecvRow>    m_recvMsgs{21};

    uint32_t GetRefCount() const { return refCount.load(); }
};

namespace {

struct Registry {
    Lock        lock;
    bool        lockReady = false;
    MsgChannel* first     = nullptr;

    Registry() {
        LockInit(&lock);
        lockReady = true;
    }
    ~Registry();
};

Registry s_registry;

// Registration may run from static initialisers that come before ours, on the
// single start-up thread; they go without the lock.
class RegistryScope {
public:
    // The choice is stored so that leaving matches entering even if lockReady changes in between.
    RegistryScope() : m_locked(s_registry.lockReady) {
        if (m_locked)
            LockEnter(&s_registry.lock);
    }
    ~RegistryScope() {
        if (m_locked)
            LockLeave(&s_registry.lock);
    }

private:
    bool m_locked;
};

// The channel was built by placement new in MEMALLOC memory, so the destructor is called by hand
// before MemFree.
void ChannelDestroy(MsgChannel* channel) {
    channel->~MsgChannel();
    MemFree(channel);
}

void ChannelRelease(MsgChannel* channel) {
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    if (channel->refCount.fetch_sub(1) == 1)
        ChannelDestroy(channel);
}

Registry::~Registry() {
    {
        // The inner block makes the scope leave the lock before LockDestroy runs below.
        RegistryScope scope;
        while (MsgChannel* channel = first) {
            // The next pointer is read first, because the release may free the channel.
            first = channel->next;
            ChannelRelease(channel);
        }
    }
    lockReady = false;
    LockDestroy(&lock);
}

// Needs the registry lock held. On a match, link receives the address of the pointer that leads to
// the channel, which lets the caller unlink it; on a miss it is the null pointer at the list's
// tail, where a new channel can be hooked in.
MsgChannel* ChannelFind(uint32_t protocol, const void* owner, MsgChannel*** link = nullptr) {
    MsgChannel** at = &s_registry.first;
    for (; *at; at = &(*at)->next) {
        if ((*at)->protocol == protocol && (*at)->owner == owner)
            break;
    }
    if (link)
        *link = at;
    return *at;
}

MsgChannel* ChannelFindOrCreate(uint32_t protocol, const void* owner) {
    MsgChannel** link;
    if (MsgChannel* channel = ChannelFind(protocol, owner, &link))
        return channel;
    // The empty braces zero the fields without an initialiser, so next ends the list and
    // maxRecvBytes starts at 0.
    MsgChannel* channel = new (MEMALLOC(sizeof(MsgChannel), 0)) MsgChannel{};
    channel->refCount     = 1;
    channel->protocol     = protocol;
    channel->owner        = owner;
    *link = channel;
    return channel;
}

// Makes the table long enough for the highest id in src. Ids 3 and 40 on an empty table give 41
// rows; the new rows are zeroed, and a count of 0 then marks an id as unregistered.
template <class Row>
void GrowRows(TArray<Row>* rows, const Row src[], uint32_t count) {
    uint32_t needed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(src[i].count, "msgs[i].count");
        if (src[i].format[0] + 1 > needed)
            needed = src[i].format[0] + 1;
    }
    uint32_t had = rows->Count();
    if (needed > had) {
        rows->SetCount(needed);
        rows->Zero(had, needed - had);
    }
}

// Copies the row but not the format array it points to, which therefore has to outlive the
// channel. GrowRows must have run first, and an id that is already taken asserts.
template <class Row>
Row* ClaimRow(TArray<Row>* rows, const Row& src) {
    uint32_t index   = src.format[0];
    uint32_t m_count = rows->Count();
    ASSERTMSG(index < m_count, "index < m_count");
    Row* dst = &(*rows)[index];
    ASSERTMSG(!dst->count, "!dst->count");
    *dst = src;
    return dst;
}

} // namespace

// Without an owner, sending is limited to 512 bytes a field and receiving to 4096; with an owner
// the two swap. The wide-fields bit gives 4096 both ways.
uint32_t MsgChannelGetMaxFieldBytes(uint32_t protocol, const void* owner, bool send) {
    if (protocol & MSG_PROTOCOL_WIDE_FIELDS)
        return MSG_FIELD_MAX_BYTES_RECV;
    // A channel owned by a server-side key has the directions the other way round.
    bool narrow = owner ? !send : send;
    return narrow ? MSG_FIELD_MAX_BYTES_SEND : MSG_FIELD_MAX_BYTES_RECV;
}

void MsgChannelRegister(uint32_t protocol, const void* owner,
                        const MsgSendRow sendRows[], uint32_t sendCount,
                        const MsgRecvRow recvRows[], uint32_t recvCount) {
    RegistryScope scope;
    MsgChannel* channel = ChannelFindOrCreate(protocol, owner);
    // Growing a table may move its rows, and holders read them without the lock, so nobody else
    // may hold the channel here. Repeated calls for the same key add to the same channel.
    ASSERTMSG(channel->GetRefCount() == 1, "channel->GetRefCount() == 1");

    if (sendCount) {
        GrowRows(&channel->m_sendMsgs, sendRows, sendCount);
        uint32_t maxFieldBytes = MsgChannelGetMaxFieldBytes(protocol, owner, true);
        for (uint32_t i = 0; i < sendCount; ++i) {
            const MsgSendRow* dst = ClaimRow(&channel->m_sendMsgs, sendRows[i]);
            uint32_t bytes = MsgFormatMaxBytes(dst->format, dst->count, maxFieldBytes);
            ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        }
    }
    if (recvCount) {
        GrowRows(&channel->m_recvMsgs, recvRows, recvCount);
        uint32_t maxFieldBytes = MsgChannelGetMaxFieldBytes(protocol, owner, false);
        for (uint32_t i = 0; i < recvCount; ++i) {
            const MsgRecvRow* src = &recvRows[i];
            // MsgDecode calls the handler without testing it for null.
            ASSERTMSG(src->dispatch, "src->dispatch");
            const MsgRecvRow* dst = ClaimRow(&channel->m_recvMsgs, *src);
            uint32_t bytes = MsgFormatMaxBytes(dst->format, dst->count, maxFieldBytes);
            if (bytes > channel->maxRecvBytes)
                channel->maxRecvBytes = bytes;
            ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        }
    }
}

// Unlinks the channel and drops the list's reference. Existing holders keep using it, while a
// later registration of the same key starts a new channel.
void MsgChannelUnregister(uint32_t protocol, const void* owner) {
    RegistryScope scope;
    MsgChannel** link;
    if (MsgChannel* channel = ChannelFind(protocol, owner, &link)) {
        *link = channel->next;
        ChannelRelease(channel);
    }
}

MsgChannel* MsgChannelAcquire(uint32_t protocol, const void* owner, uint32_t* maxRecvBytes) {
    // Takes the lock without looking at lockReady, so the registry must already be constructed.
    LockScope scope(&s_registry.lock);
    MsgChannel* channel = ChannelFind(protocol, owner);
    if (!channel)
        return nullptr;
    // Counted under the lock, so MsgChannelUnregister cannot free the channel between the lookup
    // and this line.
    channel->refCount.fetch_add(1);
    if (maxRecvBytes)
        *maxRecvBytes = channel->maxRecvBytes;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    LockScope scope(&s_registry.lock);
    ChannelRelease(channel);
}

// An unknown id asserts here, since the sender chooses it; MsgChannelGetRecvFormat returns null
// instead, because its id comes from the input stream.
const MsgSendRow* MsgChannelGetSendFormat(const MsgChannel* channel, uint32_t messageId) {
    ASSERTMSG(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendRow* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERTMSG(sendMsg->count, "sendMsg->count");
    return sendMsg;
}

const MsgRecvRow* MsgChannelGetRecvFormat(const MsgChannel* channel, uint32_t messageId) {
    if (messageId >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvRow* row = &channel->m_recvMsgs[messageId];
    return row->count ? row : nullptr;
}

uint32_t MsgFormatMaxBytes(const uint32_t cmds[], uint32_t count, uint32_t maxFieldBytes) {
    ASSERTMSG(count, "count");
    ASSERTMSG(cmds, "cmds");
    // Starts at 4 for the message id, which takes a whole word in the record.
    uint32_t bytes                = sizeof(uint32_t);
    uint32_t lastFieldMaxVarBytes = 0;
    uint32_t structCmdStartBytes  = 0;
    uint32_t structMaxCount       = 0;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t type = MSG_FIELD_TYPE_GET(cmds[i]);
        uint32_t n    = MSG_FIELD_COUNT_GET(cmds[i]);
        switch (type) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:  bytes += 4; break;
        case MSG_FIELD_POINT2: bytes += 8; break;
        case MSG_FIELD_POINT3: bytes += 12; break;
        case MSG_FIELD_UINT:
        case MSG_FIELD_UINT_ALT: {
            uint32_t cmdBytes = n;
            ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes), "cmdBytes && (cmdBytes <= maxFieldBytes)");
            ASSERTMSG(cmdBytes <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
            bytes += 4;
            break;
        }
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT: {
            uint32_t cmdBytes = n;
            ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes), "cmdBytes && (cmdBytes <= maxFieldBytes)");
            bytes += cmdBytes;
            break;
        }
        case MSG_FIELD_DATA_COUNT: {
            ASSERTMSG(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
            // Computed in 64 bits so that a large shift cannot wrap past the check: 0x20000
            // shifted by 15 would be 0 in 32 bits. A count of 100 with index 1 reserves 200 bytes.
            uint64_t currFieldMaxVarBytes = uint64_t(n) << MSG_FIELD_INDEX_GET(cmds[i]);
            ASSERTMSG(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes),
                      "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
            lastFieldMaxVarBytes = uint32_t(currFieldMaxVarBytes);
            bytes += 4;
            break;
        }
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_ALT:
            ASSERTMSG(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes),
                      "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            break;
        case MSG_FIELD_STRING: {
            uint32_t strChars = n;
            ASSERTMSG(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)),
                      "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
            // The character count must be even, which keeps the text area a multiple of 4 bytes:
            // 20 characters take 40 bytes, while 21 assert.
            ASSERTMSG(!(strChars & (sizeof(uint32_t) / sizeof(char16_t) - 1)),
                      "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
            ASSERTMSG(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t),
                      "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
            bytes += 2 * strChars;
            break;
        }
        case MSG_FIELD_STRUCT:
            ASSERTMSG(!structCmdStartBytes, "!structCmdStartBytes");
            structMaxCount = n;
            ASSERTMSG(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT),
                      "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
            bytes += 4;
            structCmdStartBytes = bytes;
            break;
        default:
            NO_VALID_CASE(cmds[i]);
        }
        // A count must be followed directly by its data field, which resets the pending size;
        // another field in between asserts here. EncodeFields relies on this when it looks one
        // code back.
        if (type != MSG_FIELD_DATA_COUNT)
            ASSERTMSG(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
    }
    ASSERTMSG(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
    if (structCmdStartBytes) {
        // A group runs to the end of the format, so the bytes added since its count make up one
        // item.
        uint32_t structItemBytes = bytes - structCmdStartBytes;
        ASSERTMSG(structItemBytes, "structItemBytes");
        bytes += structItemBytes * structMaxCount;
    }
    return bytes;
}
