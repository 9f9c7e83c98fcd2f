/*
 * Answers a client's requests to add, update, remove and rename friends, and sends timed notices
 * about one of them. Entries and pending notices sit in one state shared by all connections under
 * PeerAuthLock; the handlers take no lock themselves and rely on the caller holding it. Each
 * started connection has a timer thread that sleeps on the shared condition variable and sends
 * that connection's notices when due. PeerFriendClosed takes the lock and joins the thread, so it
 * must be called without the lock.
 */
#include "peer/PeerFriend.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Client/Net/Cli/GcPack.h"
#include "peer/PeerAuth.h"
#include "peer/PeerConn.h"

namespace {

struct Entry {
    uint8_t        guid[16];
    std::u16string friendName;
    std::u16string characterName;
    uint32_t       state;
};

// A notice the timer sends when its time comes.
struct Notice {
    std::chrono::steady_clock::time_point due;
    PeerConn*                             conn;
    std::vector<uint8_t>                  record;
};

struct Timer {
    std::thread thread;
    bool        stop = false;
};

// Guarded by the auth role's lock.
struct Friends {
    std::vector<Entry>      entries;
    std::vector<Notice>     notices;
    std::condition_variable changed;
};

Friends& State() {
    static Friends s_friends;
    return s_friends;
}

// The same seed gives the same id, so Find can match it later. Seed 0x77 starts with 6A, 71: 119 *
// 31 + 1 is 3690, low byte 6A, and each next byte adds 7.
void Guid(uint32_t seed, uint8_t guid[16]) {
    for (uint32_t i = 0; i < 16; ++i)
        guid[i] = uint8_t(seed * 31 + i * 7 + 1);
}

std::u16string TextAt(GcPackReader& r) {
    char16_t buf[21];
    r.Text(20, buf, 21);
    return buf;
}

// The pointer is into the vector, so it is good only until an entry is added or erased.
Entry* Find(const uint8_t guid[16]) {
    for (Entry& e : State().entries) {
        if (!std::memcmp(e.guid, guid, 16))
            return &e;
    }
    return nullptr;
}

struct Out {
    uint8_t      buf[8 + 4096];
    GcPackWriter w{buf, sizeof(buf)};
    void         Send(PeerConn* conn) { PeerConnSend(conn, buf, w.at); }
};

// The result record comes last and closes the request. Without an entry it is the only record
// sent.
void SendAnswer(PeerConn* conn, uint32_t trans, const Entry* entry, bool withEntry, uint32_t error) {
    if (entry) {
        Out name;
        name.w.Word(4).Word(trans).Text(entry->friendName.c_str(), 2048);
        name.Send(conn);
        if (withEntry) {
            Out o;
            o.w.Word(10).Word(trans).Word(entry->state).Bytes(entry->guid, 16).Text(entry->friendName.c_str(), 20);
            o.Send(conn);
        }
    }
    Out result;
    result.w.Word(3).Word(trans).Word(error);
    result.Send(conn);
}

void Queue(PeerConn* conn, uint32_t step, const Out& o) {
    // The bytes are copied out of o, because the caller's record is gone long before the notice is
    // due.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_FRIEND_NOTICE_MS * step);
    State().notices.push_back({due, conn, std::vector<uint8_t>(o.buf, o.buf + o.w.at)});
}

// Online (the character and its status), the map it is on, offline.
void QueueRoverNotices(PeerConn* conn, const Entry& e) {
    Out online, location, offline;
    online.w.Word(11).Word(PEER_FRIEND_ROVER_STATUS).Bytes(e.guid, 16).Text(e.friendName.c_str(), 20)
        .Text(e.characterName.c_str(), 20);
    location.w.Word(32).Word(PEER_FRIEND_ROVER_MAP).Word(0).Word(0).Word(0).Text(e.friendName.c_str(), 20);
    offline.w.Word(11).Word(0).Bytes(e.guid, 16).Text(e.friendName.c_str(), 20).Text(e.characterName.c_str(), 20);
    Queue(conn, 1, online);
    Queue(conn, 2, location);
    Queue(conn, 3, offline);
    // The timer may be asleep without a deadline and would otherwise miss the new notices.
    State().changed.notify_all();
}

void Add(PeerConn* conn, GcPackReader& r) {
    uint32_t       trans = r.Word(), state = r.Word();
    std::u16string character = TextAt(r);
    TextAt(r);  // the name the player gave; the server knows its own
    if (character == PEER_FRIEND_UNKNOWN_CHARACTER) {
        SendAnswer(conn, trans, nullptr, false, PEER_AUTH_ERROR_UNKNOWN);
        return;
    }
    const bool rover = character == PEER_FRIEND_ROVER_CHARACTER;
    Entry      e{};
    Guid(rover ? 0x78 : 0x77, e.guid);
    e.friendName    = rover ? PEER_FRIEND_ROVER_NAME : PEER_AUTH_FRIEND_NAME;
    e.characterName = character;
    e.state         = state;
    // The id depends only on whether the character is the rover, so adding a second ordinary
    // character overwrites the first, including any new name. The list never holds more than two
    // entries.
    Entry* entry    = Find(e.guid);
    if (entry)
        *entry = e;
    else
        entry = &State().entries.emplace_back(e);
    SendAnswer(conn, trans, entry, true, 0);
    if (rover && state == 1)
        QueueRoverNotices(conn, *entry);
}

void SetById(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word(), state = r.Word();
    uint8_t  guid[16];
    std::memcpy(guid, r.Bytes(16), 16);
    Entry* entry = Find(guid);
    if (!entry) {
        SendAnswer(conn, trans, nullptr, false, PEER_AUTH_ERROR_UNKNOWN);
        return;
    }
    entry->state = state;
    // Copied first, because after the erase entry no longer points at this friend. State 0 means
    // removal, and the answer still carries the removed friend's names.
    Entry answer = *entry;
    if (!state)
        State().entries.erase(State().entries.begin() + (entry - State().entries.data()));
    SendAnswer(conn, trans, &answer, true, 0);
}

void Rename(PeerConn* conn, GcPackReader& r) {
    uint32_t trans = r.Word();
    uint8_t  guid[16];
    std::memcpy(guid, r.Bytes(16), 16);
    std::u16string name  = TextAt(r);
    Entry*         entry = Find(guid);
    if (!entry || name == PEER_FRIEND_TAKEN_NAME) {
        // An unknown id is reported as such even when the name is also taken.
        SendAnswer(conn, trans, nullptr, false, entry ? PEER_AUTH_ERROR_EXISTS : PEER_AUTH_ERROR_UNKNOWN);
        return;
    }
    entry->friendName = name;
    SendAnswer(conn, trans, entry, false, 0);
}

}  // namespace

void PeerFriendReset() {
    State().entries.clear();
    State().notices.clear();
}

void PeerFriendMessage(PeerConn* conn, uint32_t id, const void* msg) {
    GcPackReader r(msg);
    if (id == 26)
        Add(conn, r);
    else if (id == 12)
        SetById(conn, r);
    else if (id == 27)
        Rename(conn, r);
}

void PeerFriendStarted(PeerConn* conn) {
    auto* timer          = new Timer;
    PeerConnUser(conn)   = timer;
    timer->thread        = std::thread([conn, timer] {
        // The lock is held except while waiting, so the scan and the sends cannot overlap a
        // request handler or PeerFriendClosed.
        std::unique_lock<std::mutex> held(PeerAuthLock());
        Friends&                     f = State();
        while (!timer->stop) {
            auto next = std::chrono::steady_clock::time_point::max();
            for (size_t i = 0; i < f.notices.size();) {
                Notice& n = f.notices[i];
                // Notices of other connections are left to their own timers.
                if (n.conn != conn) {
                    ++i;
                } else if (n.due <= std::chrono::steady_clock::now()) {
                    PeerConnSend(conn, n.record.data(), uint32_t(n.record.size()));
                    // The next notice moves into this index, so i stays where it is.
                    f.notices.erase(f.notices.begin() + long(i));
                } else {
                    next = std::min(next, n.due);
                    ++i;
                }
            }
            // No notice of this connection is pending, so there is no deadline and the thread
            // sleeps until notified. A needless wake-up just scans again.
            if (next == std::chrono::steady_clock::time_point::max())
                f.changed.wait(held);
            else
                f.changed.wait_until(held, next);
        }
    });
}

void PeerFriendClosed(PeerConn* conn) {
    auto* timer = static_cast<Timer*>(PeerConnUser(conn));
    if (!timer)
        return;
    {
        // The block releases the lock before the join, since the thread needs it to wake and see
        // stop. The connection's notices go as well, so none keeps a pointer to it.
        std::lock_guard<std::mutex> held(PeerAuthLock());
        timer->stop = true;
        auto& notices = State().notices;
        for (size_t i = 0; i < notices.size();)
            notices[i].conn == conn ? void(notices.erase(notices.begin() + long(i))) : void(++i);
    }
    // All timers share this condition, so waking just one could pick another connection's thread
    // and leave the join waiting.
    State().changed.notify_all();
    timer->thread.join();
    delete timer;
    PeerConnUser(conn) = nullptr;
}
