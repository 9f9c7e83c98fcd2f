/*
 * Serves a content folder's files over a socket and can generate such a folder. Loading reads
 * files.txt and compresses each listed file into memory, then builds the depend table from the
 * rows. The socket callback reaches the running server through s_server, so one server runs at a
 * time. Received bytes pass from Notify to Receive, which cuts them into packets; Handle updates
 * the connection and writes short replies, then Pump adds file data as far as the client's window
 * and the gate allow. Where both locks are held, a connection's is taken before the server's.
 * PeerFileStop waits for the closes to be counted before it frees connections.
 */
#include "peer/PeerFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Client/Const/ConstManifest.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"
#include "content/Content.h"
#include "content/ContentDepend.h"
#include "content/ContentPlain.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// outputBytes and check describe the unpacked data, while compressed is what goes out. A delta
// carries the same two values as the whole file, since both unpack to the same bytes.
struct ServedFile {
    uint32_t fileId;
    uint32_t outputBytes;
    uint32_t check;
    Bytes    compressed;
    Bytes    data;  // kept only when older versions are listed: deltas are made from it
};

struct Wanted {
    uint32_t fileId;
    uint32_t haveId;
};

// The parsing and sending state changes under this connection's lock. closed is the exception: it
// belongs to the server's lock, because PumpAll and PeerFileStop read it while walking conns.
struct Conn {
    NtSocket*            sock;
    std::mutex           lock;
    Bytes                in;
    uint32_t             openingLeft = 5;  // the connect block's bytes before the hello
    // Overwritten by each client packet, so whatever the server sends carries the latest sequence
    // received.
    uint8_t              seq         = FCMSG_FIRST_SEQUENCE;
    uint32_t             window      = 0x4000;
    // File data bytes sent and not yet acknowledged; packet headers are not counted.
    uint32_t             unacked     = 0;
    std::deque<Wanted>   queue;
    // Points into the server's files or deltas. Neither map erases entries while serving, and an
    // unordered_map does not move its elements when it grows, so the pointer survives new deltas.
    const ServedFile*    cur    = nullptr;
    uint32_t             offset = 0;
    bool                 closed = false;
};

} // namespace

// files and olds are filled before the port opens and only read afterwards, so lookups in them
// take no lock. The counters are atomic so that the getters can read them while connections are
// being served.
struct PeerFileServer {
    PeerFileOptions                          options;
    std::unordered_map<uint32_t, ServedFile> files;
    std::unordered_map<uint32_t, Bytes>      olds;    // older versions by file id
    std::unordered_map<uint64_t, ServedFile> deltas;  // {file id, have id}; under lock
    uint32_t                                 dependFileId  = 0;
    uint32_t                                 programFileId = 0;
    NtListenPort*                            port          = nullptr;
    mutable std::mutex                       lock;
    std::vector<Conn*>                       conns;
    std::atomic<uint32_t>                    accepted{0}, closed{0}, filesSent{0}, deltaRequests{0},
        cancels{0};
    std::atomic<uint64_t>                    bytesSent{0};
    std::atomic<uint64_t>                    released{0};  // a gated server's allowance
    std::unordered_map<uint32_t, uint32_t>   sentCount;  // under lock
    std::FILE*                               captureIn  = nullptr;  // under lock
    std::FILE*                               captureOut = nullptr;
};

namespace {

PeerFileServer* s_server;
// An accept the executive queued before the listen port closed may still
// come once the server stops: it gets no record, and its first read ends it.
std::mutex s_acceptLock;
bool       s_accepting;

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// size includes the four header bytes and goes low byte first: a file header is 4 + 4 words of 4
// bytes = 20, sent as 14 00.
void PutHeader(Bytes& b, uint8_t seq, uint8_t type, uint32_t size) {
    b.push_back(seq);
    b.push_back(type);
    b.push_back(uint8_t(size));
    b.push_back(uint8_t(size >> 8));
}

void AddFile(PeerFileServer* server, uint32_t fileId, const Bytes& data) {
    ServedFile f;
    f.fileId      = fileId;
    f.outputBytes = uint32_t(data.size());
    f.check       = FcArchiveCheckValue(fileId, data.data(), f.outputBytes);
    // Flipping one bit makes the value differ from the right one whatever that is; the data itself
    // stays intact.
    if (fileId == server->options.corruptFileId)
        f.check ^= 1;
    f.compressed.resize(data.size());
    uint32_t bytes = 0;
    CmpCompress(f.compressed.data(), &bytes, data.data(), f.outputBytes, nullptr, 0, 0);
    f.compressed.resize(bytes);
    server->files[fileId] = std::move(f);
}

// The file compressed against an older version the client has, made once.
const ServedFile* Delta(PeerFileServer* server, const ServedFile& f, uint32_t haveId) {
    // Without a known older version, or without the plain data kept, the whole file is the answer.
    // A have id of 0 normally ends here too, and so does the depend table, whose data is never
    // kept.
    auto old = server->olds.find(haveId);
    if (old == server->olds.end() || f.data.empty())
        return &f;
    std::lock_guard<std::mutex> held(server->lock);
    // The file id fills the high half of the key: file 0x10001 against 0x10000 gives
    // 0x0001000100010000. Looking up a new pair creates an empty entry, which the next test takes
    // as not made yet.
    ServedFile& d = server->deltas[uint64_t(f.fileId) << 32 | haveId];
    if (d.compressed.empty()) {
        d = {f.fileId, f.outputBytes, f.check, Bytes(f.data.size() + 64), {}};
        uint32_t bytes = uint32_t(d.compressed.size());
        CmpCompress(d.compressed.data(), &bytes, f.data.data(), f.outputBytes, old->second.data(),
                    uint32_t(old->second.size()), 0);
        d.compressed.resize(bytes);
    }
    // The pointer is used after the lock is released. That holds because a finished delta is
    // neither changed nor erased until the server is deleted.
    return &d;
}

bool ReadFile(const std::string& path, Bytes* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Lines that start with neither "file" nor "old" are skipped. A line with too few words, or one
// whose file is missing or empty, fails the whole load, as does a list without a program file.
bool LoadContent(PeerFileServer* server, const std::string& dir) {
    std::ifstream list(dir + "/files.txt");
    if (!list)
        return false;
    std::vector<ContentEntry> rows;
    uint32_t                  highest = 0;
    std::string               line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string        kind, name, id;
        if (!(words >> kind) || (kind != "file" && kind != "old"))
            continue;
        std::string fileText, baseText;
        if (!(words >> fileText >> baseText >> name))
            return false;
        // Base 0 takes decimal and 0x-hex, but also reads a leading zero as octal: "010" is 8.
        // Text that is no number gives 0.
        uint32_t fileId = uint32_t(std::strtoul(fileText.c_str(), nullptr, 0));
        uint32_t baseId = uint32_t(std::strtoul(baseText.c_str(), nullptr, 0));
        Bytes    data;
        if (!ReadFile(dir + "/" + name, &data) || data.empty())
            return false;
        if (kind == "old") {
            server->olds[fileId] = std::move(data);
            continue;
        }
        // AddFile has to run before the move: it compresses from data and creates the entry that
        // then takes the plain bytes over.
        AddFile(server, fileId, data);
        server->files[fileId].data = std::move(data);
        ContentEntry row = {name, fileId, baseId, {}, {}};
        // Whatever is left on the line is dependencies: "file 0x10001 0x2001 f10001.bin 0x2000"
        // gives file 65537, base 8193 and one dependency, 8192.
        while (words >> id)
            row.depends.push_back(uint32_t(std::strtoul(id.c_str(), nullptr, 0)));
        rows.push_back(std::move(row));
        highest = std::max(highest, fileId);
        if (baseId == FC_BASE_ID_PROGRAM)
            server->programFileId = fileId;
    }
    Bytes table;
    ContentWriteDependTable(rows, &table);
    // With no id given, a highest listed file id of 0x10004 puts the table at 0x10005. Ids of old
    // lines do not count towards the highest.
    server->dependFileId = server->options.dependFileId ? server->options.dependFileId : highest + 1;
    AddFile(server, server->dependFileId, table);
    // Only what deltas can be made of stays in memory.
    if (server->olds.empty()) {
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity.
        for (auto& [fileId, f] : server->files)
            Bytes().swap(f.data);
    }
    return server->programFileId != 0;
}

// Sends ahead while the client's window allows.
void Pump(Conn* c, Bytes* out) {
    PeerFileServer* server = s_server;
    const bool      gated  = server->options.gated;
    // The window is tested before a packet, not against its size, so the last packet may
    // overshoot. With a window of 16384 and nothing outstanding, a 32768-byte packet still goes
    // out; the loop then stops until acknowledgements bring unacked below 16384.
    while (c->unacked < c->window) {
        const uint64_t released = server->released, sent = server->bytesSent;
        // The allowance is a total over all connections: 1000 released and 400 sent leaves 600.
        // Comparing first keeps the unsigned subtraction from wrapping when the allowance is
        // already used up.
        const uint64_t allowed  = !gated ? UINT64_MAX : released > sent ? released - sent : 0;
        // This comes before a file is taken from the queue, so a closed gate holds back the file
        // header as well as the data.
        if (!allowed)
            return;
        if (!c->cur) {
            if (c->queue.empty())
                return;
            Wanted wanted = c->queue.front();
            c->queue.pop_front();
            uint32_t fileId = wanted.fileId;
            auto     it     = server->files.find(fileId);
            // An id the server does not have is dropped without a reply, and the next request is
            // tried.
            if (it == server->files.end())
                continue;
            const ServedFile& f = *Delta(server, it->second, wanted.haveId);
            PutHeader(*out, c->seq, FCMSG_FILE_HEADER, 20);
            Put32(*out, f.fileId);
            Put32(*out, f.outputBytes);
            Put32(*out, uint32_t(f.compressed.size()));
            Put32(*out, f.check);
            c->cur    = &f;
            c->offset = 0;
            // A file counts as sent once its header is queued, not when its last byte leaves.
            server->filesSent++;
            // Delta has already let go of this lock, which is not recursive, and the guard ends
            // with the block, before any data is copied.
            std::lock_guard<std::mutex> held(server->lock);
            server->sentCount[fileId]++;
        }
        // The smallest of what is left, 32768 and the allowance. 40000 compressed bytes go as
        // 32768 and then 7232. The cap also keeps the packet size, n + 4, within the header's 16
        // bits.
        uint32_t n = uint32_t(std::min<uint64_t>({c->cur->compressed.size() - c->offset, 32768, allowed}));
        PutHeader(*out, c->seq, FCMSG_FILE_DATA, n + 4);
        out->insert(out->end(), c->cur->compressed.begin() + c->offset,
                    c->cur->compressed.begin() + c->offset + n);
        c->offset += n;
        c->unacked += n;
        server->bytesSent += n;
        if (c->offset == c->cur->compressed.size())
            c->cur = nullptr;
    }
}

// One client packet; false ends the connection.
bool Handle(Conn* c, const uint8_t* p, uint32_t size, Bytes* out) {
    PeerFileServer* server = s_server;
    // Receive calls this only with a complete packet of at least four bytes, so the header can be
    // read; longer fields depend on the type.
    c->seq = p[0];
    switch (p[1]) {
    case FCMSG_HELLO:
        PutHeader(*out, c->seq, FCMSG_SERVER_INFO, 32);
        Put32(*out, 0);
        Put32(*out, server->dependFileId);
        Put32(*out, server->programFileId);
        Put32(*out, 0);
        Put32(*out, 0);
        Put32(*out, 0);
        Put32(*out, server->programFileId);
        return true;
    case FCMSG_REQUEST_FILES:
        // Entries of eight bytes follow the header: a size of 20 holds two, at 4 and 12. A shorter
        // remainder is ignored.
        for (uint32_t at = 4; at + 8 <= size; at += 8) {
            Wanted wanted = {LoadLe32(p + at), LoadLe32(p + at + 4)};
            c->queue.push_back(wanted);
            if (wanted.fileId == server->options.duplicateFileId)
                c->queue.push_back(wanted);
            server->deltaRequests += LoadLe32(p + at + 4) != 0;
        }
        return true;
    case FCMSG_ACK:
        // Clamping stops an acknowledgement larger than what is outstanding from wrapping unacked
        // to a huge value, which would stall the connection. The Pump that follows in Receive uses
        // the room gained.
        c->unacked -= std::min(c->unacked, LoadLe32(p + 4));
        return size == 8;
    case FCMSG_KEEPALIVE:
        return true;
    case FCMSG_CANCEL:
        server->cancels++;
        // Only waiting requests are dropped. The file under way stays in cur and is sent to its
        // end after this reply, which names it, or 0 when there is none.
        c->queue.clear();
        PutHeader(*out, c->seq, FCMSG_CANCEL, 8);
        Put32(*out, c->cur ? c->cur->fileId : 0);
        return true;
    case FCMSG_SET_OPTION:
        if (size != 12)
            return false;
        // Other options are accepted and have no effect.
        if (LoadLe32(p + 4) == FCMSG_OPTION_WINDOW)
            c->window = LoadLe32(p + 8);
        return true;
    default:
        return false;
    }
}

// Takes the server's lock, so it must not be called with that lock held. All connections write to
// the same pair of files, so the bytes of several clients mix in the order they are handled.
void Capture(std::FILE* file, const uint8_t* bytes, size_t count) {
    if (!file || !count)
        return;
    std::lock_guard<std::mutex> held(s_server->lock);
    std::fwrite(bytes, 1, count, file);
}

// Returning 0 ends the connection, and replies gathered during that read are then not sent. Bytes
// of an unfinished packet stay in c->in for the next read.
uint32_t Receive(Conn* c, const uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> held(c->lock);
    Capture(s_server->captureIn, bytes, count);
    // The opening may arrive in pieces: reads of 3 and then 10 bytes skip 3 and 2, leaving 8 for
    // the packet parser.
    uint32_t skip = std::min(count, c->openingLeft);
    c->openingLeft -= skip;
    c->in.insert(c->in.end(), bytes + skip, bytes + count);
    Bytes    out;
    uint32_t pos = 0;
    while (c->in.size() - pos >= 4) {
        uint32_t size = c->in[pos + 2] | (c->in[pos + 3] << 8);
        // The size counts its own header, so a smaller one is malformed; a size of 0 would also
        // keep pos from ever advancing.
        if (size < 4)
            return 0;
        if (c->in.size() - pos < size)
            break;
        if (!Handle(c, c->in.data() + pos, size, &out))
            return 0;
        pos += size;
    }
    // Erased once after the loop, because Handle is given pointers into this buffer.
    c->in.erase(c->in.begin(), c->in.begin() + pos);
    // Pumping after every packet of the read puts the replies ahead of new file data and lets a
    // cancel empty the queue before more files start.
    Pump(c, &out);
    Capture(s_server->captureOut, out.data(), out.size());
    // Sent while c->lock is held, so a PumpAll on another thread cannot slip its data between
    // these bytes.
    if (!out.empty())
        IoSocketSend(c->sock, out.data(), uint32_t(out.size()));
    return 1;
}

// Sends what a new allowance lets out on every open connection.
void PumpAll(PeerFileServer* server) {
    // The list is copied so that the server's lock is free during the sends: Pump and Capture take
    // it themselves, and holding it while waiting for a connection's lock would reverse the order
    // Receive uses.
    std::vector<Conn*> open;
    {
        std::lock_guard<std::mutex> held(server->lock);
        for (Conn* c : server->conns)
            if (!c->closed)
                open.push_back(c);
    }
    // Connections are freed only when the server stops, so each stays valid.
    for (Conn* c : open) {
        std::lock_guard<std::mutex> held(c->lock);
        Bytes out;
        Pump(c, &out);
        Capture(s_server->captureOut, out.data(), out.size());
        if (!out.empty())
            IoSocketSend(c->sock, out.data(), uint32_t(out.size()));
    }
}

uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    PeerFileServer* server = s_server;
    switch (code) {
    case NOTIFY_SOCKET_ACCEPTED: {
        auto* rec = static_cast<IoSocketAcceptNotify*>(data);
        // Held for the whole accept, so PeerFileStop cannot clear s_accepting until a running
        // accept has listed and counted its connection.
        std::lock_guard<std::mutex> accepting(s_acceptLock);
        if (!s_accepting)
            return 1;
        Conn* c   = new Conn;
        c->sock   = sock;
        {
            std::lock_guard<std::mutex> held(server->lock);
            // The inner block ends the server's lock here because Receive below may take it again
            // through Capture or Pump.
            server->conns.push_back(c);
        }
        *param = reinterpret_cast<uintptr_t>(c);
        server->accepted++;
        IoSocketSetNoDelay(sock, 0);
        // Everything is reported as consumed, since Receive keeps partial packets itself.
        rec->consumed = rec->bytes;
        return rec->bytes ? Receive(c, rec->data, rec->bytes) : 1;
    }
    case NOTIFY_SOCKET_READ: {
        auto* rec     = static_cast<IoSocketReadNotify*>(data);
        rec->consumed = rec->bytes;
        if (!*param)
            return 0;
        return Receive(reinterpret_cast<Conn*>(*param), rec->buffer, rec->bytes);
    }
    case NOTIFY_SOCKET_CLOSED: {
        Conn* c = reinterpret_cast<Conn*>(*param);
        // Without a record the connection is not in conns, so PeerFileStop would not delete its
        // socket; it is done here, and it counts as neither accepted nor closed.
        if (!c) {
            IoSocketDelete(sock);
            return 0;
        }
        std::lock_guard<std::mutex> held(server->lock);
        // The record is only marked, not freed, as PumpAll may still hold a pointer to it.
        c->closed = true;
        server->closed++;
        return 0;
    }
    default:
        return 1;
    }
}

constexpr uint32_t kLoopback    = 0x0100007F;
constexpr uint32_t kFirstBaseId = 0x2000;
constexpr uint32_t kFirstFileId = 0x10000;

// Half text that compresses, half noise that does not, like real assets.
Bytes Content(ContentRng& rng, uint32_t size) {
    Bytes out;
    ContentWritePlain(rng, size, &out);
    return out;
}

bool WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// One plain file per base id (ascending), each depending on up to three
// earlier ones, and the program file.
bool WriteFiles(const char contentDir[], const std::vector<uint32_t>& baseIds, uint32_t minBytes,
                uint32_t maxBytes, uint32_t seed) {
    // Sizes, contents and dependencies all draw from this one generator, so adding or reordering a
    // draw changes everything generated after it.
    ContentRng  rng(seed);
    std::string dir = contentDir, list;
    char         name[32], words[64];
    for (uint32_t i = 0; i < baseIds.size(); ++i) {
        // The + 1 lets maxBytes itself come up: 4096 to 65536 draws below 61441. minBytes must not
        // exceed maxBytes, or the unsigned difference wraps.
        uint32_t size = minBytes + rng.Below(maxBytes - minBytes + 1);
        // A file id is never below its base id (the depend table refuses that).
        // A base id under the first (the peer's item model, 0x1000) takes the
        // content set's step: shifted as the others it would meet the program's.
        uint32_t fileId = baseIds[i] >= kFirstBaseId ? baseIds[i] - kFirstBaseId + kFirstFileId
                                                     : ContentFileIdOf(baseIds[i]);
        std::snprintf(name, sizeof(name), "f%05x.bin", fileId);
        if (!WriteFile(dir + "/" + name, Content(rng, size)))
            return false;
        std::snprintf(words, sizeof(words), "file %u %u %s", fileId, baseIds[i], name);
        list += words;
        // The first file has nothing earlier to depend on. Later ones draw up to three indices
        // below their own, so no cycle can form, though the same id may be drawn twice.
        for (uint32_t d = i ? rng.Below(4) : 0; d > 0; --d) {
            std::snprintf(words, sizeof(words), " %u", baseIds[rng.Below(i)]);
            list += words;
        }
        list += '\n';
    }
    if (!WriteFile(dir + "/program.bin", Content(rng, 4096)))
        return false;
    // The client's own executable: a client of this build finds nothing to update.
    std::snprintf(words, sizeof(words), "file %u %u program.bin\n", ConstGetExeFileId(), FC_BASE_ID_PROGRAM);
    list += words;
    return WriteFile(dir + "/files.txt", Bytes(list.begin(), list.end()));
}

std::vector<uint32_t> Consecutive(uint32_t count) {
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = kFirstBaseId + i;
    return ids;
}

} // namespace

bool PeerFileWriteContent(const char contentDir[], uint32_t count, uint32_t minBytes,
                          uint32_t maxBytes, uint32_t seed) {
    return WriteFiles(contentDir, Consecutive(count), minBytes, maxBytes, seed);
}

bool PeerFileWriteGameContent(const char contentDir[], uint32_t count, uint32_t minBytes,
                              uint32_t maxBytes, uint32_t seed) {
    std::vector<uint32_t> ids = Consecutive(count);
    for (uint32_t manifest = 0; manifest < 3; ++manifest) {
        uint32_t        n;
        const uint32_t* list = ConstManifestGet(manifest, &n);
        ids.insert(ids.end(), list, list + n);
    }
    // Manifest ids may repeat or fall among the consecutive ones. unique removes only neighbouring
    // duplicates, so the sort must come first; it also gives WriteFiles the ascending order it
    // expects.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return WriteFiles(contentDir, ids, minBytes, maxBytes, seed);
}

PeerFileServer* PeerFileStart(const char contentDir[], const PeerFileOptions* options) {
    auto* server    = new PeerFileServer;
    server->options = options ? *options : PeerFileOptions{};
    if (!LoadContent(server, contentDir)) {
        std::fprintf(stderr, "kv_peer: cannot read the content in %s\n", contentDir);
        delete server;
        return nullptr;
    }
    if (server->options.capturePath) {
        std::string path = server->options.capturePath;
        server->captureIn  = std::fopen((path + ".in").c_str(), "wb");
        server->captureOut = std::fopen((path + ".out").c_str(), "wb");
    }
    // Both are set before the port opens, because Notify may run as soon as a client connects.
    s_server     = server;
    s_accepting  = true;
    uint32_t local = server->options.localAddr ? server->options.localAddr : kLoopback;
    server->port = IoListenCreate(server->options.port, Notify, 0, 0, local);
    if (!server->port) {
        s_server = nullptr;
        delete server;
        return nullptr;
    }
    return server;
}

// The order matters: refuse new records, close the port, disconnect the clients, wait for their
// close notifications, then free everything.
void PeerFileStop(PeerFileServer* server) {
    {
        std::lock_guard<std::mutex> accepting(s_acceptLock);
        s_accepting = false;
    }
    IoListenClose(server->port);
    {
        std::lock_guard<std::mutex> held(server->lock);
        for (Conn* c : server->conns) {
            if (!c->closed)
                IoSocketDisconnect(c->sock);
        }
    }
    // Waits up to 1000 times 10 ms, about ten seconds, for each accepted connection to report its
    // close.
    for (int tries = 0; tries < 1000 && server->closed < server->accepted; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        // The last close notification counts under the lock: once we hold it, it is done.
        std::lock_guard<std::mutex> held(server->lock);
        for (Conn* c : server->conns) {
            if (c->closed)
                IoSocketDelete(c->sock);
            delete c;
        }
        server->conns.clear();
        for (std::FILE* file : {server->captureIn, server->captureOut})
            if (file)
                std::fclose(file);
    }
    // The paths Notify takes for a connection without a record do not touch the server, so they
    // may still run after this.
    s_server = nullptr;
    delete server;
}

uint32_t PeerFileGetPort(const PeerFileServer* server) {
    return IoListenGetPort(server->port);
}

uint32_t PeerFileGetDependFileId(const PeerFileServer* server) {
    return server->dependFileId;
}

uint32_t PeerFileGetProgramFileId(const PeerFileServer* server) {
    return server->programFileId;
}

uint32_t PeerFileGetAccepted(const PeerFileServer* server) {
    return server->accepted;
}

uint32_t PeerFileGetClosed(const PeerFileServer* server) {
    return server->closed;
}

uint32_t PeerFileGetFilesSent(const PeerFileServer* server) {
    return server->filesSent;
}

uint32_t PeerFileGetDeltaRequests(const PeerFileServer* server) {
    return server->deltaRequests;
}

uint32_t PeerFileGetCancels(const PeerFileServer* server) {
    return server->cancels;
}

uint64_t PeerFileGetBytesSent(const PeerFileServer* server) {
    return server->bytesSent;
}

// Returns 2 for bad arguments, 1 when generating or starting fails and 0 after a normal stop.
int PeerFileMain(int argc, char** argv) {
    const char*     dir      = nullptr;
    uint32_t        generate = 0, maxKib = 64;
    PeerFileOptions options  = {};
    // Arguments are read as name and value pairs. An unknown name clears dir and ends the loop,
    // which leads to the usage text; a lone last argument is ignored.
    for (int i = 0; i + 1 < argc; i += 2) {
        uint32_t value = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
        if (!std::strcmp(argv[i], "--content"))
            dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--port"))
            options.port = value;
        else if (!std::strcmp(argv[i], "--generate"))
            generate = value;
        else if (!std::strcmp(argv[i], "--max-kib"))
            maxKib = value;
        else if (!std::strcmp(argv[i], "--capture"))
            options.capturePath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--gated"))
            options.gated = value != 0;
        else
            dir = nullptr, i = argc;
    }
    if (!dir) {
        std::fprintf(stderr, "usage: kv_peer --role file --content DIR [--port N] "
                             "[--generate COUNT [--max-kib N]] [--capture PATH] [--gated 1]\n");
        return 2;
    }
    // The maximum is raised to at least 4 KiB to match the 4096-byte minimum: --max-kib 1 makes
    // every generated asset exactly 4096 bytes.
    if (generate && !PeerFileWriteGameContent(dir, generate, 4096, std::max(maxKib, 4u) * 1024, 1))
        return 1;
    PeerFileServer* server = PeerFileStart(dir, &options);
    if (!server)
        return 1;
    std::printf("port %u\n", PeerFileGetPort(server));
    // Output to a pipe is buffered, so without the flush a program waiting for the port would not
    // see it.
    std::fflush(stdout);
    char line[256];
    // The server runs until standard input ends; closing it is how a caller stops this role.
    while (std::fgets(line, sizeof(line), stdin)) {
        unsigned long long bytes = 0;
        if (std::sscanf(line, "release %llu", &bytes) == 1)
            PeerFileRelease(server, bytes);
        else if (!std::strcmp(line, "stats\n")) {
            std::printf("sent %llu %u\n", (unsigned long long)PeerFileGetBytesSent(server),
                        PeerFileGetFilesSent(server));
            std::fflush(stdout);
        }
    }
    PeerFileStop(server);
    return 0;
}

void PeerFileRelease(PeerFileServer* server, uint64_t bytes) {
    // The value replaces the old total: release 1000 and then 1500 lets out 500 more bytes, not
    // 1500.
    server->released = bytes;
    // Needed because a connection stopped at the gate may have nothing left to acknowledge, so no
    // client packet would set it going again.
    PumpAll(server);
}

uint32_t PeerFileGetSentCount(const PeerFileServer* server, uint32_t fileId) {
    std::lock_guard<std::mutex> held(server->lock);
    auto it = server->sentCount.find(fileId);
    return it == server->sentCount.end() ? 0 : it->second;
}
