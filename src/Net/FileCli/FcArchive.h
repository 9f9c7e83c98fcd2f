// The local archive layer: keeps the primary data archive in step with what
// the file client downloads. Every wanted file that is not yet present has a
// record; a download is kept raw in stream 0xFF until it is decompressed
// against the older version, checked, expanded by the bloat procedures,
// stored in stream 0 and its base id linked to it. Work runs on a background
// timer, and on the client context for files that must bloat there.
//
// Ids: a base id is linked to the current file id of its asset; an id with
// bit 31 set is a saved copy of an older version, the base of delta downloads.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/File.h"

constexpr uint32_t FILECLI_NUM_PRIORITY = 3;
constexpr uint32_t FC_SAVED_ID          = 0x80000000;

// Bloat flags of a file, from the classifier.
constexpr uint32_t FC_BLOAT_UNCLASSIFIED = 0x80000000;
constexpr uint32_t FC_BLOAT_CLIENT       = 1;  // bloats on the client context's thread
constexpr uint32_t FC_BLOAT_HELD         = 2;  // held back while the game runs

// How downloaded files are expanded into the form the game loads; the
// download controller provides them (none: files are stored as they arrive).
struct FcBloatProcs {
    uint32_t (*classify)(uint32_t bytes, const void* data);  // FC_BLOAT_* flags
    // *failed set on failure; *out the expansion (may stay empty: store the
    // data itself). state: null for one go, else the incremental state, left
    // non-null while the expansion is unfinished.
    void (*bloat)(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
                  std::vector<uint8_t>* out, void** state);
};
void FcArchiveSetBloat(const FcBloatProcs* procs);

// On the client context: its quit drains the work that must run there.
void FcArchivePrepare();
void FcArchiveStart(HArchive primary, HArchive staticArchive);
void FcArchiveStop();
void FcArchiveSetMode(uint32_t threshold, uint32_t throttle);
// 1 when exactly this file is present; else 0 with the older version to
// request a delta against (0: the whole file) and whether it is in work here.
uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* haveId,
                        uint32_t* busy);
// The data (MEMALLOC) passes to this layer.
void FcArchiveFileArrived(uint32_t fileId, uint32_t haveId, uint32_t check, uint32_t outputBytes,
                          uint32_t compressedBytes, uint8_t* data);
void FcArchiveDemoteAll();
// One slice of work on the calling thread; whether a file was finished.
uint32_t FcArchivePump();
// After the depend table has loaded: assets whose table entry names another
// file id than the archive holds become saved copies, so that the next query
// asks for the new version as a delta.
void FcArchivePrune();
// The stored bytes of a file id, or of the file a base id is linked to, from
// the primary or else the static archive.
bool FcArchiveRead(uint32_t id, std::vector<uint8_t>* data);
// The same from one archive, whether or not the archive layer runs.
bool FcArchiveReadFrom(HArchive archive, uint32_t id, std::vector<uint8_t>* data);
// Drops a stored file that turned out unusable, so that it is fetched again.
void FcArchiveForget(uint32_t fileId, uint32_t baseId);

// The check value of a file: CRC-32 of its bytes, continued over the file id.
uint32_t FcArchiveCheckValue(uint32_t fileId, const void* data, uint32_t bytes);

// The raw download as kept in stream 0xFF until it is processed: the bytes as
// they arrived (or already decompressed), zero-padded to a multiple of 4, then
// this trailer.
struct FcRawTrailer {
    uint32_t check;
    uint32_t outputBytes;
    uint32_t compressedBytes;  // 0: the data is already decompressed
};
constexpr uint32_t FC_RAW_TRAILER_BYTES = 12;
// The largest file the client accepts; a stream naming more is corrupt.
constexpr uint32_t FC_RAW_MAX_OUTPUT = 0x3F00000;

// Data bytes are compressedBytes when nonzero, else outputBytes.
void FcArchiveRawBuild(const FcRawTrailer& trailer, const void* data, std::vector<uint8_t>* out);
// Whether a stream read back from disk is a sound raw download; *dataBytes is
// the length of the data at its start. Every size is bounded before a caller
// allocates from it.
bool FcArchiveRawParse(const void* stream, uint32_t bytes, FcRawTrailer* trailer,
                       uint32_t* dataBytes);

// The base ids of an old depend table that a new one no longer lists. Both
// tables are checked first: on a refused table (its load result is returned)
// nothing is listed, so nothing is removed from the archive.
uint32_t FcArchiveTableDropped(const void* oldTable, uint32_t oldBytes, const void* newTable,
                               uint32_t newBytes, std::vector<uint32_t>* dropped);

constexpr uint8_t FC_RAW_STREAM = 0xFF;
