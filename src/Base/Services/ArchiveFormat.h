// The stored records of the data archive (Kv.dat and its .snapshot): the header
// at offset 0, the MFT that places every stored item, the directory that maps
// file ids to MFT entries, and the trailer behind a stream's payload.
//
// The structs below are the in-memory form; the file holds them little-endian,
// converted field by field by the Read/Write functions, so a struct's padding
// or the host's byte order never reaches the disk.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t ARCHIVE_PROGRAM_ID        = 1;
constexpr uint32_t ARCHIVE_SIGNATURE         = 0x1A585632 + ARCHIVE_PROGRAM_ID;
constexpr uint32_t ARCHIVE_HEADER_BYTES      = 32;
constexpr uint32_t ARCHIVE_BLOCK_SIZE_NEW    = 512;
constexpr uint32_t ARCHIVE_BLOCK_SIZE_MAX    = 65536;
constexpr uint32_t ARCHIVE_FLAG_MODIFICATION = 1;  // modification in progress
constexpr uint32_t ARCHIVE_FLAG_REPAIR       = 2;  // repair requested
// After creation only the MFT offset, MFT bytes and flags change; every later
// header write rewrites exactly these bytes.
constexpr uint32_t ARCHIVE_HEADER_MUTABLE_OFFSET = 16;
constexpr uint32_t ARCHIVE_HEADER_MUTABLE_BYTES  = 16;

struct ArchiveHeader {
    uint32_t signature;
    uint32_t headerBytes;
    uint32_t blockSize;
    uint32_t headerCrc;  // CRC-32 of bytes 0 to 11
    uint64_t mftOffset;
    uint32_t mftBytes;  // 0 while no MFT has been written
    uint32_t flags;
};
static_assert(sizeof(ArchiveHeader) == 32);

constexpr uint8_t FLAG_ENTRY_USED   = 1;
constexpr uint8_t FLAG_FIRST_STREAM = 2;

struct MftEntry {
    uint64_t offset;  // a multiple of the block size; 0 when size is 0
    uint32_t size;    // stored bytes, trailer included
    uint16_t extraBytes;
    uint8_t  flags;
    uint8_t  stream;
    uint32_t nextStream;  // 0 ends the chain
    uint32_t crc;
};
static_assert(sizeof(MftEntry) == 24);
constexpr uint32_t MFT_ENTRY_BYTES = 24;

// Entry 0 read as a record of its own.
struct MftDescriptor {
    uint32_t signature;
    uint32_t generation;
    uint32_t reserved;
    uint32_t entryCount;
    uint8_t  reserved2[8];
};
static_assert(sizeof(MftDescriptor) == 24);

constexpr uint32_t SIGNATURE        = 0x1A74664D;  // "Mft" 0x1A
constexpr uint32_t INDEX_DESCRIPTOR = 0;
constexpr uint32_t INDEX_HEADER     = 1;
constexpr uint32_t INDEX_DIRECTORY  = 2;
constexpr uint32_t INDEX_MFT        = 3;
constexpr uint32_t INDEX_FIRST_FILE = 16;
constexpr uint32_t MFT_MIN_BYTES    = INDEX_FIRST_FILE * MFT_ENTRY_BYTES;
constexpr uint8_t  MFT_RESERVED_FLAGS = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;

constexpr uint32_t FILE_ID_UNUSED = 0;

struct ArchiveDirRecord {
    uint32_t fileId;
    uint32_t mftIndex;  // first entry of the file's chain; at least INDEX_FIRST_FILE
};
static_assert(sizeof(ArchiveDirRecord) == 8);
constexpr uint32_t ARCHIVE_DIR_RECORD_BYTES = 8;

// The trailer record writers produce: the payload is compressed data and the
// u32 behind the head is its uncompressed size.
constexpr uint16_t ARCHIVE_TRAILER_TAG_COMPRESSED   = 0x8001;
constexpr uint16_t ARCHIVE_TRAILER_TAG_REQUIRED     = 0x8000;
constexpr uint32_t ARCHIVE_TRAILER_HEAD_BYTES       = 4;
constexpr uint32_t ARCHIVE_TRAILER_COMPRESSED_BYTES = 8;

// A new archive keeps its MFT in the block after the header.
constexpr uint64_t ARCHIVE_NEW_MFT_OFFSET = ARCHIVE_BLOCK_SIZE_NEW;

void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header);
void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]);
uint32_t ArchiveHeaderComputeCrc(const ArchiveHeader& header);
// A header fit to open: signature, header bytes, block size and header CRC.
bool ArchiveHeaderIsValid(const ArchiveHeader& header);
// A header for a new archive: block size 512, no MFT yet, the given flags.
ArchiveHeader ArchiveHeaderInit(uint32_t flags);

bool ArchiveBlockSizeIsValid(uint32_t blockSize);
uint64_t ArchiveRoundUp(uint64_t bytes, uint32_t blockSize);

void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry);
void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]);
void MftDescriptorRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftDescriptor* descriptor);
void MftDescriptorWrite(const MftDescriptor& descriptor, uint8_t bytes[MFT_ENTRY_BYTES]);
// Entries 1 to 3: no trailer, both flag bits (others ignored), stream 0, no chain.
bool MftEntryHasReservedShape(const MftEntry& entry);

void ArchiveDirRecordRead(const uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES], ArchiveDirRecord* record);
void ArchiveDirRecordWrite(const ArchiveDirRecord& record, uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES]);

// CRC-32 of an MFT image of `bytes` (at least MFT_MIN_BYTES) leaving out entry 3,
// which stores it.
uint32_t ArchiveMftComputeCrc(const uint8_t* image, uint32_t bytes);

// Why an MFT image was refused; the repair scan tries candidates until one loads.
enum ArchiveMftError : uint32_t {
    ARCHIVE_MFT_OK,
    ARCHIVE_MFT_BAD_SIZE,        // not a multiple of 24, below 384, or beyond the file
    ARCHIVE_MFT_BAD_DESCRIPTOR,  // signature, reserved word or entry count
    ARCHIVE_MFT_BAD_RESERVED,    // entries 1 to 3 out of shape or misplaced
    ARCHIVE_MFT_BAD_CRC,
    ARCHIVE_MFT_BAD_PLACEMENT,   // off a block boundary, beyond the file, or overlapping
    ARCHIVE_MFT_BAD_CHAIN,       // a next index out of range, to itself, or a loop
};

// Checks the descriptor and entries 1 to 3 of the first MFT_MIN_BYTES of an image
// found at `offset` with `bytes` in all, before the rest is read or allocated.
ArchiveMftError ArchiveMftCheckHead(const uint8_t* head, uint32_t bytes, uint64_t offset,
                                    uint64_t fileSize, uint32_t* generation);

// Checks a whole MFT image read from `offset` of an archive file of `fileSize`
// bytes; on success fills `entries` (bytes / 24 of them) and the generation.
ArchiveMftError ArchiveMftLoad(const uint8_t* image, uint32_t bytes, uint64_t offset,
                               uint64_t fileSize, uint32_t blockSize, MftEntry* entries,
                               uint32_t* generation);

// Checks the stream chains of a loaded MFT; linear in the entry count, so a
// hostile file with one long chain costs no more than many short ones.
bool ArchiveMftChainsAreValid(const MftEntry* entries, uint32_t count);

// Checks that stored items start on block boundaries, end within the file and
// do not share a block.
bool ArchiveMftPlacementIsValid(const MftEntry* entries, uint32_t count, uint32_t blockSize,
                                uint64_t fileSize);

// What a stream's trailer says about its payload.
struct ArchiveTrailer {
    bool     compressed;
    uint32_t uncompressedSize;
};

// False when the trailer is corrupt: it ends inside a record, a record is shorter
// than its own head, or a required tag is unknown.
bool ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes, ArchiveTrailer* out);
void ArchiveTrailerWriteCompressed(uint32_t uncompressedSize,
                                   uint8_t bytes[ARCHIVE_TRAILER_COMPRESSED_BYTES]);
