// The file and stream manager: owns every open disk file of the process (one
// shared object per full path), keeps contents in reference-counted buffers
// read whole with one overlapped read and checked by CRC, compresses archive
// contents when written and decompresses them on the first lock, and drives the
// block archive engine (ExeArchive.h) with the executive's overlapped files.
//
// One process-wide lock, the file lock, serialises every operation and every
// completion; it is left only to wait for a read, while throttled, and around
// a caller's progress callback.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ExeArchive.h"

// Open flags of the file layer.
constexpr uint32_t FILE_OPEN_READ            = 1;  // read the whole file at open
constexpr uint32_t FILE_OPEN_WRITE           = 2;  // writes allowed; an archive may be repaired and created
constexpr uint32_t FILE_OPEN_ORDERED_REWRITE = 4;  // standalone: grow tail first, shrink after writing
constexpr uint32_t FILE_OPEN_SHARED_READ     = 8;  // open the disk file for shared reading only

// Temporary ids of the archive copy; never handed to callers.
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000;

// Open and delete errors; other values come unchanged from the disk open.
enum FileError : uint32_t {
    FILE_SUCCESS            = 0,
    FILE_ERROR_BAD_ARGUMENT = 1,
    FILE_ERROR_NOT_FOUND    = 2,
    FILE_ERROR_PATH         = 3,
    FILE_ERROR_ACCESS       = 4,  // access denied or exists; a failed disk delete
    FILE_ERROR_SHARING      = 5,  // open with another kind, or open at all when deleting
    FILE_ERROR_NO_ARCHIVE   = 6,  // no usable archive, and none could be created
    FILE_ERROR_TOO_LARGE    = 7,  // opened for reading, but larger than one buffer holds (2 GiB)
};

// WriteInArchive flags.
constexpr uint32_t EXE_FILE_WRITE_RAW = 1;  // store as given, never compressed

// The copy's listing marks (ExeArchiveListing::copyFlags).
constexpr uint8_t EXE_FILE_COPY_MARKED = 1;
constexpr uint8_t EXE_FILE_COPY_LAST   = 2;
constexpr uint8_t EXE_FILE_COPY_IN_PLACE = 4;  // a stream the destination's own content lacks

// The throttle limit while an archive copy runs.
constexpr uint32_t EXE_FILE_COPY_THROTTLE = 0x4000000;

struct ExeFile;         // a standalone disk file
struct ExeFileArchive;  // a disk file holding an archive

// ---- Standalone disk files ----------------------------------------------------

// fullPath: absolute and normal. With FILE_OPEN_READ the whole file starts
// reading into the buffer at once. Null with *error on failure.
ExeFile* ExeFileOpen(const char16_t fullPath[], uint32_t flags, uint32_t* error);
void     ExeFileAddRef(ExeFile* file);
void     ExeFileRelease(ExeFile* file);
uint64_t ExeFileGetWriteTime(const ExeFile* file);
bool     ExeFileIsReady(ExeFile* file);
// Waits for the read; the contents are followed by two zero bytes.
const void* ExeFileLock(ExeFile* file, uint32_t* bytes);
// Unlocks any contents given by ExeFileLock, ExeFileLockInArchive or ExeFileLockText.
void     ExeFileUnlock(const void* contents);
// Replaces the whole contents; ordered: FILE_OPEN_ORDERED_REWRITE's write order.
void     ExeFileWrite(ExeFile* file, const void* data, uint32_t bytes, bool ordered);
// FILE_ERROR_SHARING when the manager has the path open, FILE_ERROR_ACCESS when
// the disk delete fails.
// Waits until every queued write and flush of the file has completed.
void     ExeFileWaitIdle(ExeFile* file);
bool     ExeFileDeleteDisk(const char16_t fullPath[], uint32_t* error);
// Locked contents as zero-terminated UTF-16 beginning with 0xFEFF: as they are
// when little-endian with the mark, swapped when big-endian, else converted from
// 8-bit text (and the stored contents unlocked). *sizeOut may be null.
const char16_t* ExeFileLockText(const void* contents, uint32_t bytes, uint32_t* sizeOut);

// ---- Archives --------------------------------------------------------------------

// Finds or opens the disk file as an archive; FILE_ERROR_NO_ARCHIVE when the file
// holds none and none may be created. progress hears a repair's progress.
ExeFileArchive* ExeFileArchiveOpen(const char16_t fullPath[], uint32_t flags, uint32_t* error,
                                   ExeArchiveProgressProc progress);
void     ExeFileArchiveAddRef(ExeFileArchive* archive);
void     ExeFileArchiveRelease(ExeFileArchive* archive);
uint64_t ExeFileArchiveGetWriteTime(const ExeFileArchive* archive);
uint32_t ExeFileArchiveGetFlags(const ExeFileArchive* archive);
bool     ExeFileArchiveHasFile(ExeFileArchive* archive, uint32_t fileId, uint8_t stream);

// A reference on one open archive stream, held by the handle that opened or
// wrote it. It keeps what it opened when the stream's file is deleted or
// linked over, until the handle writes the file anew or closes.
struct ExeFileStream;

// With neither FILE_OPEN_READ nor FILE_OPEN_WRITE: whether the stream exists.
// With FILE_OPEN_READ: starts (or shares) the read of the stream; fails when it
// is absent unless FILE_OPEN_WRITE is also given. With FILE_OPEN_WRITE alone:
// succeeds. *opened (null on entry) is the reference taken on the stream, if
// any; ExeFileCloseInArchive gives it back.
bool ExeFileOpenInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                          uint32_t flags, ExeFileStream** opened);
// Gives back *opened, if any, and clears it.
void ExeFileCloseInArchive(ExeFileStream** opened);
bool ExeFileIsReadyInArchive(ExeFileStream* opened);
// Waits for the read and decompresses on the first lock. A stream that failed
// its CRC, its trailer or its decompression locks as 0 bytes, logs
// "File 0x%x stream 0x%x is corrupt", asks a writable archive for a repair and
// sets *corrupt (optional), which an empty stream leaves false.
const void* ExeFileLockInArchive(ExeFileStream* opened, uint32_t* bytes, bool* corrupt = nullptr);
// Replaces the stream's contents, compressed when that saves 8 bytes or more
// (flags EXE_FILE_WRITE_RAW: as given). *opened becomes the reference on the
// stream as written: a reference on contents the file no longer names is
// given back for it.
void ExeFileWriteInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                           const void* data, uint32_t bytes, uint32_t flags, ExeFileStream** opened);
// Stored bytes as given, their last extraBytes a trailer (the archive copy).
void ExeFileWriteRawInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                              const void* data, uint32_t bytes, uint32_t extraBytes,
                              ExeFileStream** opened);
bool ExeFileArchiveLink(ExeFileArchive* archive, uint32_t linkFileId, uint32_t existingFileId);
bool ExeFileArchiveDelete(ExeFileArchive* archive, uint32_t fileId);
bool ExeFileArchiveGetIdRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* lowest,
                              uint32_t* highest);
void ExeFileArchiveGetIds(ExeFileArchive* archive, uint32_t fileId, TArray<uint32_t>* ids);
void ExeFileArchiveSetAutoFlush(ExeFileArchive* archive, bool on);
void ExeFileArchiveListFiles(ExeFileArchive* archive, TArray<ExeArchiveListing>* files);

// Progress of a copy: (context, bytes done, total); 0 cancels.
using ExeFileCopyProgressProc = uint32_t (*)(void* context, uint64_t done, uint64_t total);
// Copies the source files that the destination lacks, keeping shared contents
// shared; *canceled tells whether the callback stopped it.
void ExeFileArchiveCopy(ExeFileArchive* source, ExeFileArchive* destination,
                        TArray<ExeArchiveListing>* sourceListing, ExeFileCopyProgressProc progress,
                        void* context, bool* canceled);

// Waits until every queued write, flush and marker of the archive has completed
// (tests, and shutdown before the archive's last release).
void ExeFileArchiveWaitIdle(ExeFileArchive* archive);
