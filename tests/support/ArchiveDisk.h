// An archive file in memory behind the block archive engine's I/O table, in the
// manner of a crash-testing file system: every write, flush, marker and
// truncation is logged in issue order, reads see every write at once, and
// completions wait until Pump delivers them. A crash is any prefix of the log
// replayed over the bytes the session started from, its last write torn or not.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "Base/Rtl/Exe/ExeArchive.h"

enum ArchiveDiskOpKind : uint32_t { DISK_WRITE, DISK_FLUSH, DISK_MARKER, DISK_TRUNCATE };

struct ArchiveDiskOp {
    ArchiveDiskOpKind    kind;
    uint64_t             offset;  // the size for a truncation
    std::vector<uint8_t> bytes;
    uint32_t             writeState = STATE_READY;  // the engine's, when issued
    uint32_t             tag = 0;                   // the disk's m_tag when issued
};

class ArchiveDisk {
public:
    explicit ArchiveDisk(std::vector<uint8_t> bytes = {}) : m_bytes(std::move(bytes)), m_start(m_bytes) {}

    // ExeArchiveCreate over the current bytes.
    ExeArchive* Open(bool writable, ExeArchiveProgressProc progress = nullptr);
    // Delivers held completions (and those they cause) until none is left.
    void Pump();
    // Pump, destroy and cut the file to the archive's end, as a clean close does.
    void Close(ExeArchive* archive);

    std::vector<uint8_t>&             Bytes() { return m_bytes; }
    const std::vector<ArchiveDiskOp>& Log() const { return m_log; }
    // The bytes after the first `count` logged operations; with torn, the next
    // write lands only in part; writes whose index is in `lost` never land.
    std::vector<uint8_t> Replay(size_t count, bool torn, const std::vector<size_t>& lost = {}) const;
    // Forget the log: the current bytes become the start of the next session.
    void Restart();

    ExeArchive*           m_archive = nullptr;
    uint32_t              m_tag = 0;  // the caller's mark for the operations issued next
    uint32_t              m_flushes = 0;
    std::deque<uint32_t>  m_pending;

private:
    static void Apply(std::vector<uint8_t>* bytes, const ArchiveDiskOp& op, size_t limit);
    static ExeArchiveIo Io();

    std::vector<uint8_t>       m_bytes;
    std::vector<uint8_t>       m_start;
    std::vector<ArchiveDiskOp> m_log;
};
