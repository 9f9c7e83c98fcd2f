// Sockets and a file under load at once: 64 loopback connection pairs trading
// CRC-checked sequenced messages from four posting threads, with random
// abortive closes, beside one file under random reads and writes with markers,
// flushes and injected faults.
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeFile.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/OsError.h"
#include "support/FileFaults.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t PAIRS = 64;
constexpr uint32_t POSTERS = 4;
constexpr uint32_t MESSAGES = 600;  // per endpoint
// With 12 bytes of framing a message is at most 612 bytes. It has to fit whole in the socket's
// receive buffer, as Parse consumes nothing of a partial message.
constexpr uint32_t MAX_PAYLOAD = 600;

// One end of a connection. Lives for the whole test, so a late notification
// would be seen, not crash.
struct End {
    // Guards sock, open and sendSeq, and is held across sends and disconnects so that the closed
    // handler cannot delete the socket in the middle of one.
    std::mutex            lock;
    NtSocket*             sock = nullptr;
    bool                  open = false;
    uint32_t              sendSeq = 0;
    // Parse changes this without the lock, so it relies on read notifications for one socket not
    // overlapping.
    uint32_t              recvSeq = 0;
    std::atomic<uint32_t> closes{0};
    std::atomic<uint32_t> afterDelete{0};
    std::atomic<bool>     deleted{false};
};

End s_connectors[PAIRS];
End s_acceptors[PAIRS];
std::atomic<uint32_t> s_acceptedCount{0};
std::atomic<uint32_t> s_connected{0}, s_failed{0}, s_badMessages{0}, s_goodMessages{0};

// Layout: sequence number, payload length, payload, then a CRC over all before it. A 20-byte
// payload gives 32 bytes, with the CRC at offset 28.
std::string Message(uint32_t seq, std::mt19937& random) {
    uint32_t length = random() % (MAX_PAYLOAD + 1);
    std::string m(12 + length, '\0');
    std::memcpy(&m[0], &seq, 4);
    std::memcpy(&m[4], &length, 4);
    for (uint32_t i = 0; i < length; ++i)
        m[8 + i] = char(random());
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data()), 8 + length));
    std::memcpy(&m[8 + length], &crc, 4);
    return m;
}

// Takes every whole message from the front; what is left waits for more.
uint32_t Parse(End* end, IoSocketReadNotify* rec) {
    uint32_t at = 0;
    while (rec->bytes - at >= 12) {
        uint32_t seq, length, crc;
        std::memcpy(&seq, rec->buffer + at, 4);
        std::memcpy(&length, rec->buffer + at + 4, 4);
        // Must come before the sum below: a corrupt length such as 0xFFFFFFF8 would wrap 12 +
        // length to 4 and pass as a whole message.
        if (length > MAX_PAYLOAD) {
            s_badMessages++;
            return 0;
        }
        if (rec->bytes - at < 12 + length)
            break;
        std::memcpy(&crc, rec->buffer + at + 8 + length, 4);
        // The sequence test catches what a valid CRC cannot: a message lost, repeated or out of
        // order.
        if (crc != uint32_t(crc32(0, rec->buffer + at, 8 + length)) || seq != end->recvSeq) {
            s_badMessages++;
            return 0;
        }
        end->recvSeq++;
        s_goodMessages++;
        at += 12 + length;
    }
    // With 100 bytes holding a 32-byte message and the start of a 92-byte one, this is 32; the
    // other 68 come back at the front of the next notification.
    rec->consumed = at;
    return 1;
}

uint32_t OnSocket(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    // Handled before anything touches param, which is null for a failed connect.
    if (code == NOTIFY_SOCKET_CONNECT_FAILED) {
        s_failed++;
        return 0;
    }
    if (code == NOTIFY_SOCKET_CONNECTED)
        *param = static_cast<IoSocketConnectNotify*>(data)->param;
    if (code == NOTIFY_SOCKET_ACCEPTED) {
        // Slots go out in order of acceptance, so s_acceptors[i] need not be the peer of
        // s_connectors[i].
        uint32_t index = s_acceptedCount++;
        if (index >= PAIRS)
            return 0;
        *param = reinterpret_cast<uintptr_t>(&s_acceptors[index]);
    }
    End* end = reinterpret_cast<End*>(*param);
    if (!end)
        return 0;
    // The End outlives its socket, so a notification that comes after the delete is counted here
    // instead of touching freed memory.
    if (end->deleted)
        end->afterDelete++;
    switch (code) {
        case NOTIFY_SOCKET_CONNECTED:
        case NOTIFY_SOCKET_ACCEPTED: {
            std::lock_guard<std::mutex> held(end->lock);
            end->sock = sock;
            end->open = true;
            if (code == NOTIFY_SOCKET_CONNECTED) {
                end->sendSeq = 1;  // message 0 went with the connect
                s_connected++;
            }
            return 1;
        }
        case NOTIFY_SOCKET_READ:
            return Parse(end, static_cast<IoSocketReadNotify*>(data));
        case NOTIFY_SOCKET_CLOSED: {
            end->closes++;
            // Waits for a poster still using the socket. The mutex is not recursive, so this
            // notification must not be delivered from inside a send or disconnect made under the
            // lock.
            std::lock_guard<std::mutex> held(end->lock);
            end->open = false;
            end->sock = nullptr;
            end->deleted = true;
            IoSocketDelete(sock);
            return 0;
        }
        default:
            return 1;
    }
}

// Each thread takes every fourth end: thread 1 has 1, 5, ... 125, where 65 means s_acceptors[1].
// One poster per end keeps sequence numbers and sends in the same order.
void Post(uint32_t thread) {
    std::mt19937 random(thread + 1);
    for (uint32_t round = 0; round < MESSAGES; ++round) {
        for (uint32_t i = thread; i < 2 * PAIRS; i += POSTERS) {
            End* end = i < PAIRS ? &s_connectors[i] : &s_acceptors[i - PAIRS];
            std::lock_guard<std::mutex> held(end->lock);
            // Also skips an acceptor that is counted already but whose handler has not yet marked
            // it open.
            if (!end->open)
                continue;
            // At most 76,800 draws (128 ends, 600 rounds) give some 25 disconnects.
            if (random() % 3000 == 0) {
                IoSocketDisconnect(end->sock);  // abortive: the peer sees a reset
                end->open = false;
                continue;
            }
            std::string m = Message(end->sendSeq++, random);
            IoSocketSend(end->sock, m.data(), uint32_t(m.size()));
        }
        if (round % 50 == 0)
            std::this_thread::yield();
    }
}

// 1000 operations on one file: rounds of writes to distinct blocks, a flush
// and a marker, then synchronous reads checked against a model.
std::atomic<uint32_t> s_fileNotes{0}, s_flushErrors{0};

// Frees each write's buffer, which has to stay valid until the write is done.
void OnFile(NtFile*, uint32_t code, void* data, uintptr_t*) {
    if (code == NOTIFY_FILE_WRITE)
        delete[] static_cast<uint8_t*>(static_cast<IoFileRwNotify*>(data)->userData);
    if (code == NOTIFY_FILE_FLUSH && static_cast<IoFileFlushNotify*>(data)->error)
        s_flushErrors++;
    s_fileNotes++;
}

void FileLoad(const TempFolder& dir, uint32_t* mismatches, uint32_t* expectedNotes) {
    constexpr uint32_t BLOCK = 4096, BLOCKS = 256;
    std::vector<uint8_t> model(BLOCK * BLOCKS, 0);
    uint32_t error = 0;
    NtFile* file = IoFileOpen(dir.PathW("soak.dat").c_str(), OnFile, &error, IO_FILE_OPEN_WRITE,
                              0, nullptr, nullptr);
    ASSERT_TRUE(file);
    IoFileFlush(file, model.size(), 0, nullptr);  // the file's size
    FileFaults faults;
    std::mt19937 random(99);
    uint32_t ops = 0, round = 0;
    *expectedNotes = 0;
    uint32_t first = IoFileMarker(file, 0, nullptr);
    // Lets the flush that sets the size finish before the first faults are armed.
    ASSERT_EQ(IoFileWait(file, first, 30000), 1u);
    while (ops < 1000) {
        // A round counts 17 operations (10 writes, flush, marker, 5 reads), so 59 rounds run and
        // the faults are armed in 10 of them. Failed writes and short reads must stay invisible to
        // the model; the failed sync must surface as a flush error.
        if (round++ % 6 == 0) {
            faults.Fail(FAULT_WRITE, OS_ERROR_NO_SYSTEM_RESOURCES, 3);
            faults.Shorten(FAULT_READ, 1000, 5);
            faults.Fail(FAULT_SYNC, OS_ERROR_IO_DEVICE, 1);
        }
        bool used[BLOCKS] = {};
        for (int w = 0; w < 10; ++w, ++ops) {
            uint32_t block = random() % BLOCKS;
            // Two writes to one block in a round could finish in either order and leave the model
            // wrong. A skipped duplicate still counts as an operation.
            if (used[block])
                continue;
            used[block] = true;
            auto* data = new uint8_t[BLOCK];
            for (uint32_t i = 0; i < BLOCK; ++i)
                data[i] = uint8_t(random());
            // Copied before the write is issued, since OnFile may free data at any moment after
            // that.
            std::memcpy(&model[block * BLOCK], data, BLOCK);
            IoFileWrite(file, uint64_t(block) * BLOCK, data, BLOCK, IO_FILE_RW_NOTIFY, data);
            ++*expectedNotes;
        }
        IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, nullptr);
        uint32_t marker = IoFileMarker(file, 1, nullptr);
        *expectedNotes += 2;
        ops += 2;
        // The reads below are compared with the model, so the round's writes must be complete
        // first.
        ASSERT_EQ(IoFileWait(file, marker, 30000), 1u);
        for (int r = 0; r < 5; ++r, ++ops) {
            // Unaligned on purpose of range: the offset stays below 1,036,288, so 12,288 bytes fit
            // in the 1 MiB file and can touch four blocks.
            uint32_t offset = random() % (model.size() - 3 * BLOCK);
            uint8_t buffer[3 * BLOCK];
            IoFileRead(file, offset, buffer, sizeof(buffer), IO_FILE_RW_SYNC, nullptr);
            if (std::memcmp(buffer, &model[offset], sizeof(buffer)))
                ++*mismatches;
        }
    }
    uint32_t last = IoFileMarker(file, 0, nullptr);
    ASSERT_EQ(IoFileWait(file, last, 30000), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST(NtSoak, SocketsAndAFileUnderLoad) {
    TempFolder dir;
    uint32_t mismatches = 0, expectedNotes = 0;
    std::thread fileThread([&] { FileLoad(dir, &mismatches, &expectedNotes); });

    NtListenPort* port = IoListenCreate(0, OnSocket, 0, 0, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(port);
    NetAddress addr = {};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.port = htons(uint16_t(IoListenGetPort(port)));
    addr.address = htonl(INADDR_LOOPBACK);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < PAIRS; ++i) {
        std::string first = Message(0, random);
        uint32_t id;
        IoSocketConnect(&id, &addr, OnSocket, reinterpret_cast<uintptr_t>(&s_connectors[i]),
                        first.data(), uint32_t(first.size()), 0, 0, 0, 0, 0);
    }
    // Counting failures too ends the wait early when a connect fails; the check below then reports
    // it.
    ASSERT_TRUE(WaitUntil([] { return s_connected + s_failed == PAIRS; }, 30000));
    ASSERT_TRUE(WaitUntil([] { return s_acceptedCount.load() == PAIRS; }, 30000));
    ASSERT_EQ(s_failed.load(), 0u);

    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < POSTERS; ++t)
        posters.emplace_back(Post, t);
    for (std::thread& poster : posters)
        poster.join();
    fileThread.join();
    // Give the traffic time to arrive, then close what is left.
    WaitUntil([] { return !IoGetPerfCounter(IOPERF_SOCKET_SENDING_BYTES) &&
                          !IoGetPerfCounter(IOPERF_SOCKET_QUEUED_BYTES); }, 30000);
    for (End* ends : {s_connectors, s_acceptors}) {
        for (uint32_t i = 0; i < PAIRS; ++i) {
            // Keeps the closed handler from clearing and deleting sock between the test of open
            // and the disconnect.
            std::lock_guard<std::mutex> held(ends[i].lock);
            if (ends[i].open)
                IoSocketDisconnect(ends[i].sock);
        }
    }
    IoListenClose(port);
    ASSERT_TRUE(WaitUntil([] {
        for (uint32_t i = 0; i < PAIRS; ++i)
            if (!s_connectors[i].closes || !s_acceptors[i].closes)
                return false;
        return true;
    }, 30000));

    EXPECT_EQ(s_badMessages.load(), 0u);
    // 38,400 is half of what the posters could send; the rest is allowance for messages lost to
    // abortive closes.
    EXPECT_GT(s_goodMessages.load(), PAIRS * MESSAGES);
    for (End* ends : {s_connectors, s_acceptors}) {
        for (uint32_t i = 0; i < PAIRS; ++i) {
            EXPECT_EQ(ends[i].closes.load(), 1u) << i;
            EXPECT_EQ(ends[i].afterDelete.load(), 0u) << i;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Notifications may trail the file thread's end. OnFile counts a flush error before the note
    // itself, so once the notes match, the error count below is final.
    EXPECT_TRUE(WaitUntil([&] { return s_fileNotes.load() == expectedNotes; }));
    EXPECT_GT(s_flushErrors.load(), 0u);
    // Polled, because closes is raised before IoSocketDelete runs and a socket may still be open
    // for a moment.
    for (uint32_t id : {IOPERF_SOCKETS_OPEN, IOPERF_CONNECTS_PENDING, IOPERF_SOCKET_QUEUED_BYTES,
                        IOPERF_SOCKET_SENDING_BYTES, IOPERF_FILES_OPEN,
                        IOPERF_FILE_READING_BYTES, IOPERF_FILE_WRITING_BYTES})
        EXPECT_TRUE(WaitUntil([id] { return IoGetPerfCounter(id) == 0; })) << id;
}

}  // namespace
