// The block archive engine: opens, checks and repairs an archive file of the
// stored format (ArchiveFormat.h), keeps its MFT and directory in memory,
// allocates blocks and writes streams crash-safely. It never touches the disk:
// its owner (the file and stream manager) hands it a table of I/O callbacks and
// forwards the completions of queued operations to ExeArchiveNotify.
//
// Crash safety: stored bytes are never overwritten in place; freed blocks are
// reused only once an MFT that no longer names them is durable; the header is
// rewritten last, after a flush; a change after a clean state first sets the
// header's modification flag. A damaged header, MFT or directory leads to the
// repair scan, which keeps the newest intact MFT and drops files whose stored
// bytes fail their CRC.
//
// No lock of its own: the owner's lock is held around every call.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Services/ArchiveFormat.h"

struct ExeArchive;

// The owner's I/O; every callback receives the context given at creation.
// Read-only archives get null write, writeSync, flush, marker and truncate.
struct ExeArchiveIo {
    // Reads and waits; false when fewer than `bytes` could be read.
    bool (*readSync)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    // Queues the read of a stream's stored bytes into the owner's buffer.
    void (*readStream)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    // Writes and waits (the header of a new or rebuilt archive).
    void (*writeSync)(void* context, uint64_t offset, const void* buffer, uint32_t bytes);
    // Queues a write; the owner keeps the bytes until it completes.
    void (*write)(void* context, uint64_t offset, const void* buffer, uint32_t bytes);
    // Queues a flush behind the queued writes; completes with NOTIFY_FILE_FLUSH.
    void (*flush)(void* context);
    // Completes with NOTIFY_FILE_MARKER after everything queued before it.
    void (*marker)(void* context);
    // Sets the file's size and waits (a recreated archive drops the old bytes).
    void (*truncate)(void* context, uint64_t size);
};

// Progress of a repair: numerator out of denominator.
using ExeArchiveProgressProc = void (*)(uint32_t numerator, uint32_t denominator);

// One stream of a listing (ExeArchiveListFiles).
struct ExeArchiveListing {
    uint64_t offset;
    uint32_t size;  // stored bytes plus extraBytes
    uint8_t  stream;
    uint8_t  copyFlags;  // 0 here; the archive copy marks records in it
    uint32_t lowestFileId;
    uint32_t highestFileId;
};

enum ExeArchiveWriteState : uint32_t {
    STATE_READY = 0,    // no flush running
    STATE_FLUSHING = 1, // the directory and MFT are written, a flush runs
    STATE_HEADER = 2,   // the header is written, a flush and a marker run
};

// The archive found in the file, repaired if need be; with writable, a new one
// when none can be found (the file is truncated first). Null when the file holds
// no usable archive and writable is clear.
ExeArchive* ExeArchiveCreate(uint64_t fileSize, bool writable, const ExeArchiveIo& io,
                             void* context, ExeArchiveProgressProc progress);
// Frees the archive; returns its file end, to which a changed archive's file is cut.
uint64_t ExeArchiveDestroy(ExeArchive* archive);
// A completion of a queued flush or marker (other codes are ignored).
void ExeArchiveNotify(ExeArchive* archive, uint32_t code);

// The MFT index of the stream's entry, or 0.
uint32_t ExeArchiveFindStream(ExeArchive* archive, uint32_t fileId, uint8_t stream);
// Whether the MFT entry still holds a stream: a dropped file's entries are
// free, and a new stream may take them.
bool ExeArchiveEntryInUse(ExeArchive* archive, uint32_t mftIndex);
bool ExeArchiveGetStreamInfo(ExeArchive* archive, uint32_t fileId, uint8_t stream,
                             uint32_t* mftIndex, uint32_t* size, uint32_t* extraBytes);
// Queues the read of a stream's stored bytes (a nonzero size) and gives the CRC
// they must have.
void ExeArchiveReadStream(ExeArchive* archive, uint32_t mftIndex, void* buffer, uint32_t* crc);
// Stores the bytes as that stream (creating the file and stream as needed) and
// returns the stream's MFT index.
uint32_t ExeArchiveWriteStream(ExeArchive* archive, uint32_t fileId, uint8_t stream,
                               const void* data, uint32_t size, uint32_t extraBytes);
// Makes linkFileId an alias of existingFileId's content; false when that is absent.
bool ExeArchiveLink(ExeArchive* archive, uint32_t linkFileId, uint32_t existingFileId);
bool ExeArchiveDelete(ExeArchive* archive, uint32_t fileId);
// The lowest and highest file id sharing this id's content; false (0, 0) when absent.
bool ExeArchiveGetIdRange(ExeArchive* archive, uint32_t fileId, uint32_t* lowest,
                          uint32_t* highest);
// Every id sharing this id's content (none when absent), in no set order.
void ExeArchiveGetIds(ExeArchive* archive, uint32_t fileId, TArray<uint32_t>* ids);
// Either way, flushes at once when a change is pending and no flush runs.
void ExeArchiveSetAutoFlush(ExeArchive* archive, bool on);
// Sets the header's repair flag; the next open repairs.
void ExeArchiveRequestRepair(ExeArchive* archive);
// Appends one record per stream of every content.
void ExeArchiveListFiles(ExeArchive* archive, TArray<ExeArchiveListing>* files);

// For tests and the file manager's checks.
bool     ExeArchiveIsWritable(const ExeArchive* archive);
bool     ExeArchiveIsDirty(const ExeArchive* archive);
uint32_t ExeArchiveGetWriteState(const ExeArchive* archive);
uint64_t ExeArchiveGetFileEnd(const ExeArchive* archive);
uint32_t ExeArchiveGetEntryCount(const ExeArchive* archive);
// Whether the open found the header, MFT or directory damaged and repaired.
bool     ExeArchiveWasRepaired(const ExeArchive* archive);
