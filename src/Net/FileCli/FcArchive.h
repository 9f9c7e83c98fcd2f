// The local archive layer as the file client sees it: which files are present,
// and where arriving files go to be decompressed, checked and linked to their
// base ids. Until the data archive's file layer is built the files are kept in
// memory for the run; arrived files are decompressed and checked on the timer
// thread, off the connection's threads.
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
// The stored bytes of a file id, or of the file a base id is linked to.
bool FcArchiveRead(uint32_t id, std::vector<uint8_t>* data);
// Stores a file as a finished download would (tests, older versions).
void FcArchiveStore(uint32_t fileId, uint32_t baseId, const void* data, uint32_t bytes);

// Forgets every stored file (a fresh archive).
void FcArchiveClear();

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

// ---- Raw downloads in the data archive ----------------------------------------

constexpr uint8_t FC_RAW_STREAM = 0xFF;

// Keeps an arrived download in stream 0xFF of its file id, stored as given, so
// that it outlives the process until it is processed.
void FcArchiveStoreRaw(HArchive archive, uint32_t fileId, const FcRawTrailer& trailer,
                       const void* data);
// Whether the file id has a raw download waiting (a previous run's, at start).
bool FcArchiveHasRaw(HArchive archive, uint32_t fileId);
// Processes a waiting raw download: decompressed, checked against its check
// value, stored in stream 0 and the base id linked to the file id. A corrupt
// one deletes the file id (the file is then fetched whole); false.
bool FcArchiveFinishRaw(HArchive archive, uint32_t fileId, uint32_t baseId);
