// Many files through the file layer into one archive and back, shared by the
// file layer's test and its soak test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"

// FileArchiveOpen that expects to succeed.
HArchive ArchiveOpen(const std::u16string& path, uint32_t flags);

// A writable archive made the default one (which the default context sets),
// for code that opens archive files by id; the calling thread's context is
// `current` again after. The close waits for its writes, then closes it.
struct PropContext;
HArchive ArchiveOpenDefault(const std::u16string& path, PropContext* current);
void     ArchiveCloseDefault(HArchive archive, PropContext* current);
// Bytes stored in the default archive under a file id, as a download would.
void     ArchiveStoreId(FileId fileId, const std::vector<uint8_t>& bytes);

// Contents of a test file: a mix of repeated text, which compresses, and
// noise, which does not, so both storage forms of the archive are used.
std::string ArchiveFileContents(uint32_t seed, uint32_t bytes);

// Writes `count` files into a new Kv.dat, reopens it read-only and reads them
// back; then flips one stored byte, expects a 0-byte lock with its log line
// from a writable open, and a repair at the open after that which drops only
// that file. Reports through gtest.
void ArchiveRoundTrip(uint32_t count);
