// The file layer: the one way the program opens, reads and writes its data
// files. A wide file name is either a disk path or an archive file id encoded
// in characters at or above 256, and the same calls serve both. Files are
// whole-file objects: an open for reading starts reading everything, FileLock
// hands out the bytes, FileWrite replaces them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Services/ArchiveFormat.h"

using FileId = uint32_t;
// The longest encoded name with its terminator: id, id, stream, 0.
constexpr unsigned FILE_ID_MAX_PATH = 4;
// Ids up to this are representable as names.
constexpr uint64_t FILE_ID_NAME_MAX = 65280ull * 65280ull;

DECLARE_HANDLE(HFile);
DECLARE_HANDLE(HArchive);

// ---- Names ------------------------------------------------------------------

// The three-character name of stream 0 of id (not 0).
void   FileIdToName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]);
// With the stream character when the stream is not 0.
void   FileIdToNameStream(FileId fileId, uint8_t stream, char16_t name[FILE_ID_MAX_PATH]);
// The id of an encoded name, 0 for a disk path; *stream (may be null) gets its stream.
FileId ExtractArchiveFileId(const char16_t name[], uint8_t* stream);
FileId FileNameToId(const char16_t name[]);
// The form of a name for messages: "%#08x" of the file id for an archive
// name, else the path as it stands.
constexpr unsigned FILE_DISPLAY_CHARS = 260;
void FileNameForDisplay(const char16_t name[], char16_t out[FILE_DISPLAY_CHARS]);

// ---- Handles ----------------------------------------------------------------

HFile    FileOpen(const char16_t name[], uint32_t flags, uint32_t* error);
HFile    FileOpenId(FileId fileId, uint32_t flags, uint32_t* error);
HFile    FileOpenIdInArchive(HArchive archive, FileId fileId, uint8_t stream, uint32_t flags,
                             uint32_t* error);
HArchive FileArchiveOpen(const char16_t path[], uint32_t flags, uint32_t* error,
                         ExeArchiveProgressProc progress);
void     FileArchiveSetDefault(HArchive archive);
// Whether FileOpenId has an archive to look in.
bool     FileArchiveHasDefault();
void     FileArchiveAddSearch(HArchive archive);
// The file manager's object behind a handle, for callers of its archive
// operations (listing, copy); a file handle must be a standalone file.
ExeFileArchive* FileGetExeFile(HArchive archive);
ExeFile*        FileGetExeFile(HFile file);
bool     FileIdExists(HArchive archive, FileId fileId, uint8_t stream);
bool     FileNameExists(HArchive archive, const char16_t name[]);
bool     FileGetIdRange(HArchive archive, FileId fileId, FileId* lowest, FileId* highest);
bool     FileArchiveDelete(HArchive archive, FileId fileId);
bool     FileDelete(const char16_t name[], uint32_t* error);
void     FileArchiveSetAutoFlush(HArchive archive, bool on);
// The file time (100 ns since 1601) the disk file had when it was opened.
// For a file in an archive, that of the archive's disk file.
uint64_t FileGetWriteTime(HFile file);
uint64_t FileGetWriteTime(HArchive archive);
bool     FileIsReady(HFile file);
const void*     FileLock(HFile file, uint32_t* bytes);
// Zero-terminated UTF-16 with the mark 0xFEFF, from UTF-16 of either byte order
// or 8-bit text; *bytes (may be null) gets its size without the terminator.
const char16_t* FileLockText(HFile file, uint32_t* bytes);
// Returns what FileLock or FileLockText gave.
void     FileUnlock(HFile file, const void* data);
void     FileWrite(HFile file, const void* data, uint32_t bytes);
// On the crash paths and before a self-test ends the process.
void     FileSkipShutdownChecks();
