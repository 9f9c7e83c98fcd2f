// The file layer: the one way the program opens, reads and writes its data
// files. A wide file name is either a disk path or an archive file id encoded
// in characters at or above 256, and the same calls serve both. Files are
// whole-file objects: an open for reading starts reading everything, FileLock
// hands out the bytes, FileWrite replaces them.
#pragma once
#include <cstdint>

#include "Base/Services/ArchiveFormat.h"

using FileId = uint32_t;
// The longest encoded name with its terminator: id, id, stream, 0.
constexpr unsigned FILE_ID_MAX_PATH = 4;
// Ids up to this are representable as names.
constexpr uint64_t FILE_ID_NAME_MAX = 65280ull * 65280ull;

// ---- Names ------------------------------------------------------------------

// The three-character name of stream 0 of id (not 0).
void   FileIdToName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]);
// With the stream character when the stream is not 0.
void   FileIdToNameStream(FileId fileId, uint8_t stream, char16_t name[FILE_ID_MAX_PATH]);
// The id of an encoded name, 0 for a disk path; *stream (may be null) gets its stream.
FileId ExtractArchiveFileId(const char16_t name[], uint8_t* stream);
FileId FileNameToId(const char16_t name[]);
