// The small records the game-server client keeps between runs: in archive
// file 2 the machine id (stream 1) and the cached auth address (stream 2), and
// the server data file (file 10). They live in the data archive once one is
// given, and in memory for the run until then.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"

constexpr uint32_t GC_FILE_CLIENT       = 2;
constexpr uint32_t GC_STREAM_MACHINE_ID = 1;
constexpr uint32_t GC_STREAM_AUTH_ADDR  = 2;
constexpr uint32_t GC_FILE_SERVER_DATA  = 10;
constexpr uint32_t GC_STORE_MAX_BYTES   = 0x8000;

struct GcStoreOps {
    // Bytes read (at most capacity), or 0xFFFFFFFF when absent.
    uint32_t (*read)(uint32_t fileId, uint32_t stream, void* buffer, uint32_t capacity);
    bool     (*write)(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes);
    void     (*remove)(uint32_t fileId, uint32_t stream);
};

constexpr uint32_t GC_STORE_ABSENT = 0xFFFFFFFF;

// Null puts the in-memory store back.
void     GcStoreSetOps(const GcStoreOps* ops);
// Keeps the records in the archive from now on (the caller keeps it open);
// null puts the in-memory store back. Removing drops the whole file id.
void     GcStoreUseArchive(HArchive archive);
uint32_t GcStoreRead(uint32_t fileId, uint32_t stream, void* buffer, uint32_t capacity);
bool     GcStoreWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes);
void     GcStoreRemove(uint32_t fileId, uint32_t stream);
// Empties the in-memory store (tests: a fresh machine).
void     GcStoreReset();
