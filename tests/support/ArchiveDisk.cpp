/*
 * Serves the engine's I/O table from a byte vector and keeps a log of what the engine did to it.
 * Each callback that changes the bytes builds an op, applies it to m_bytes and then logs it. Flush
 * and marker log an op too, but also queue a notification code that Pump later hands to the
 * engine. Open sets the archive that Op and Pump refer to, and Close drains the queue before
 * destroying it. Replay rebuilds a past state from m_start and the log alone, so m_bytes is left
 * untouched.
 */
#include "ArchiveDisk.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Exe/ExeFile.h"

namespace {

ArchiveDisk* Disk(void* context) {
    return static_cast<ArchiveDisk*>(context);
}

ArchiveDiskOp Op(void* context, ArchiveDiskOpKind kind, uint64_t offset,
                 std::vector<uint8_t> bytes = {}) {
    ArchiveDisk* disk = Disk(context);
    // m_archive is null while ExeArchiveCreate is still running and after Close has destroyed the
    // engine. Operations issued then are stamped STATE_READY, since there is no engine to ask.
    uint32_t state = disk->m_archive ? ExeArchiveGetWriteState(disk->m_archive) : STATE_READY;
    return ArchiveDiskOp{kind, offset, std::move(bytes), state, disk->m_tag};
}

}  // namespace

// Limit caps how much of a write lands and is ignored for a truncation; flushes and markers change
// nothing. A 4-byte write at offset 10 of an 8-byte disk grows it to 14, with bytes 8 and 9 zero.
void ArchiveDisk::Apply(std::vector<uint8_t>* bytes, const ArchiveDiskOp& op, size_t limit) {
    if (op.kind == DISK_TRUNCATE) {
        bytes->resize(op.offset);
    } else if (op.kind == DISK_WRITE) {
        size_t n = std::min(limit, op.bytes.size());
        if (bytes->size() < op.offset + n)
            bytes->resize(op.offset + n);
        memcpy(bytes->data() + op.offset, op.bytes.data(), n);
    }
}

ExeArchiveIo ArchiveDisk::Io() {
    ExeArchiveIo io;
    io.readSync = [](void* c, uint64_t offset, void* buffer, uint32_t bytes) {
        const std::vector<uint8_t>& disk = Disk(c)->m_bytes;
        // Compared by subtraction so that a huge offset cannot wrap: with 100 bytes on disk, 20
        // bytes at offset 90 fail because 20 > 10.
        if (offset > disk.size() || bytes > disk.size() - offset)
            return false;
        memcpy(buffer, disk.data() + offset, bytes);
        return true;
    };
    io.readStream = [](void* c, uint64_t offset, void* buffer, uint32_t bytes) {
        const std::vector<uint8_t>& disk = Disk(c)->m_bytes;
        // A stream read has no result to fail with, so whatever lies past the end reads as zeros.
        memset(buffer, 0, bytes);
        if (offset < disk.size())
            memcpy(buffer, disk.data() + offset, std::min<uint64_t>(bytes, disk.size() - offset));
    };
    auto write = [](void* c, uint64_t offset, const void* buffer, uint32_t bytes) {
        ArchiveDiskOp op = Op(c, DISK_WRITE, offset,
                              std::vector<uint8_t>(static_cast<const uint8_t*>(buffer),
                                                   static_cast<const uint8_t*>(buffer) + bytes));
        // Applied before the move below, which takes the op's bytes away.
        Apply(&Disk(c)->m_bytes, op, op.bytes.size());
        Disk(c)->m_log.push_back(std::move(op));
    };
    io.write     = write;
    io.writeSync = write;
    io.flush = [](void* c) {
        Disk(c)->m_log.push_back(Op(c, DISK_FLUSH, 0));
        // Queued instead of notified here, so the engine is not called back from inside its own
        // flush.
        Disk(c)->m_pending.push_back(NOTIFY_FILE_FLUSH);
        ++Disk(c)->m_flushes;
    };
    io.marker = [](void* c) {
        Disk(c)->m_log.push_back(Op(c, DISK_MARKER, 0));
        Disk(c)->m_pending.push_back(NOTIFY_FILE_MARKER);
    };
    io.truncate = [](void* c, uint64_t size) {
        ArchiveDiskOp op = Op(c, DISK_TRUNCATE, size);
        Apply(&Disk(c)->m_bytes, op, 0);
        Disk(c)->m_log.push_back(std::move(op));
    };
    return io;
}

ExeArchive* ArchiveDisk::Open(bool writable, ExeArchiveProgressProc progress) {
    ExeArchiveIo io = Io();
    if (!writable)
        io.write = io.writeSync = nullptr, io.flush = io.marker = nullptr, io.truncate = nullptr;
    // Codes left over from an earlier archive must not reach the new one.
    m_pending.clear();
    m_archive = nullptr;
    m_archive = ExeArchiveCreate(m_bytes.size(), writable, io, this, progress);
    return m_archive;
}

void ArchiveDisk::Pump() {
    while (!m_pending.empty()) {
        uint32_t code = m_pending.front();
        // Popped before the notification, which may queue further codes; the loop then delivers
        // those too.
        m_pending.pop_front();
        if (m_archive)
            ExeArchiveNotify(m_archive, code);
    }
}

void ArchiveDisk::Close(ExeArchive* archive) {
    Pump();
    // Asked before the destroy, after which the archive can no longer be queried.
    bool writable = ExeArchiveIsWritable(archive);
    uint64_t end  = ExeArchiveDestroy(archive);
    // Cleared before the truncation, because Op would otherwise read the state of a destroyed
    // archive.
    m_archive     = nullptr;
    if (writable && end < m_bytes.size()) {
        ArchiveDiskOp op = Op(this, DISK_TRUNCATE, end);
        Apply(&m_bytes, op, 0);
        m_log.push_back(std::move(op));
    }
}

// With count 3 and torn, operations 0 to 2 are applied, then half of operation 3 if it is a write:
// 4 bytes of 9. The torn write is not looked up in lost, and a count past the log's end replays
// the whole log.
std::vector<uint8_t> ArchiveDisk::Replay(size_t count, bool torn,
                                         const std::vector<size_t>& lost) const {
    std::vector<uint8_t> bytes = m_start;
    for (size_t i = 0; i < count && i < m_log.size(); ++i)
        if (std::find(lost.begin(), lost.end(), i) == lost.end())
            Apply(&bytes, m_log[i], m_log[i].bytes.size());
    if (torn && count < m_log.size() && m_log[count].kind == DISK_WRITE)
        Apply(&bytes, m_log[count], m_log[count].bytes.size() / 2);
    return bytes;
}

void ArchiveDisk::Restart() {
    m_log.clear();
    m_start = m_bytes;
}
