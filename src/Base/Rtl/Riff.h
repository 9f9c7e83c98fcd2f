// The chunked container of map and model data: "ffxv", a type byte, then
// chunks {u32 id, u32 byte count, data} back to back with no padding. The
// container keeps no file: its users load and store the bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HRiff);

constexpr uint32_t RIFF_SIGNATURE     = 0x76786666;  // "ffxv" read little-endian
constexpr uint8_t  RIFF_TYPE_INVALID  = 0;
constexpr uint8_t  RIFF_TYPES         = 9;
constexpr uint32_t RIFF_HEADER_BYTES  = 5;
constexpr uint32_t RIFF_CHUNK_HEADER_BYTES = 8;

constexpr uint32_t RIFF_CREATE_NO_COPY = 1;  // use the caller's bytes, never free them
constexpr uint32_t RIFF_CREATE_WRITE   = 2;  // chunks may be added and replaced
constexpr uint32_t RIFF_CREATE_APPEND  = 4;  // chunks may be added, not replaced

// A malformed header is a fatal error: for bytes the program made itself.
HRiff   RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data);
// For bytes from outside (the archive): a malformed header logs one line and
// gives null.
HRiff   RiffTryOpen(uint32_t flags, uint32_t dataBytes, const void* data);
HRiff   RiffCreate(uint8_t type);
void    RiffClose(HRiff riff);
uint8_t RiffGetType(uint32_t dataBytes, const void* data);
uint8_t RiffGetType(HRiff riff);

// Null (and *bytes 0) when the chunk is absent or empty.
const uint8_t* RiffChunkLockRead(HRiff riff, uint32_t id, uint32_t* bytes);
void           RiffChunkUnlockRead(HRiff riff, uint32_t id);
// The chunk's new contents go into the returned buffer until the unlock.
TArray<uint8_t>* RiffChunkLockWrite(HRiff riff, uint32_t id);
void             RiffChunkUnlockWrite(HRiff riff, uint32_t id);
// Appends the serialised container.
void             RiffSave(HRiff riff, TArray<uint8_t>* buffer);

// The zero-terminated string at the cursor, moving the cursor past its
// terminator; null when no terminator lies before the end.
const char*     StrReadCursorA(const char** cursor, const char* end);
const char16_t* StrReadCursor(const char16_t** cursor, const void* end);
