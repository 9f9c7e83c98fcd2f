// Faults for the file layer, put in front of its real operations through its
// one table (LxFileSetMethods): failed calls, short transfers, held transfers,
// and a record of every call in the order the file system saw them.
//
// The file layer finishes work after its callers let go (a closed archive's
// last flush, a read of a file closed meanwhile), so a call may still be
// running, or about to start through this table, when the object goes: the
// destructor waits for the calls inside, and later ones pass straight on to
// the table it replaced, unrecorded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Opens can be failed but are not recorded.
enum FileFaultKind : uint32_t { FAULT_READ, FAULT_WRITE, FAULT_SYNC, FAULT_TRUNCATE, FAULT_OPEN };

struct FileCall {
    FileFaultKind kind;
    uint64_t      offset;  // the size for a truncate
    uint32_t      bytes;
    uint32_t      error;   // what the call returned
};

class FileFaults {
public:
    FileFaults();   // installs itself; one at a time
    ~FileFaults();  // restores the table it replaced
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // The next `count` calls of kind (transfers of at least minBytes) fail with
    // error without reaching the file system; count -1 means every call.
    void Fail(FileFaultKind kind, uint32_t error, int32_t count, uint32_t minBytes = 0);
    // The next `count` transfers of kind move at most maxBytes.
    void Shorten(FileFaultKind kind, uint32_t maxBytes, int32_t count);
    // A crash after `passing` writes, syncs and truncates: every later one
    // reports success and never reaches the disk, whose file then holds what
    // a crash at that step leaves.
    void CutAfter(uint32_t passing);
    // Drops the rules of kind that are left.
    void Stop(FileFaultKind kind);
    // Transfers at this offset wait until Release (held ones still get recorded first).
    void Hold(uint64_t offset);
    void Release();
    // Every call so far, in order.
    std::vector<FileCall> Calls() const;
    // Calls of one kind.
    std::vector<FileCall> Calls(FileFaultKind kind) const;
};
