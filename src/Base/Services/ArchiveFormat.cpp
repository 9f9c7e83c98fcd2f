/*
 * Converts the archive's records between little-endian bytes and structs, and decides whether a
 * header, an MFT image or a stream trailer is well formed. ArchiveMftLoad runs the MFT checks in a
 * fixed order: head, checksum, placement, then chains. The earlier checks establish the sizes that
 * the later ones rely on. The functions work on memory passed in by the caller and keep no state
 * between calls, and file access is left to the caller.
 */
#include "Base/Services/ArchiveFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/ByteOrder.h"

// The offsets are the stored layout and must stay in step with ArchiveHeaderWrite. The fields fill
// all 32 bytes without gaps.
void ArchiveHeaderRead(const uint8_t bytes[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    header->signature   = LoadLe32(bytes + 0);
    header->headerBytes = LoadLe32(bytes + 4);
    header->blockSize   = LoadLe32(bytes + 8);
    header->headerCrc   = LoadLe32(bytes + 12);
    header->mftOffset   = LoadLe64(bytes + 16);
    header->mftBytes    = LoadLe32(bytes + 24);
    header->flags       = LoadLe32(bytes + 28);
}

void ArchiveHeaderWrite(const ArchiveHeader& header, uint8_t bytes[ARCHIVE_HEADER_BYTES]) {
    StoreLe32(bytes + 0, header.signature);
    StoreLe32(bytes + 4, header.headerBytes);
    StoreLe32(bytes + 8, header.blockSize);
    StoreLe32(bytes + 12, header.headerCrc);
    StoreLe64(bytes + 16, header.mftOffset);
    StoreLe32(bytes + 24, header.mftBytes);
    StoreLe32(bytes + 28, header.flags);
}

// Serializes first so the CRC covers the stored byte order on any host. It stops at byte 12, just
// before the CRC itself, so the MFT position and flags can change later without a new CRC.
uint32_t ArchiveHeaderComputeCrc(const ArchiveHeader& header) {
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(header, bytes);
    return CrcCompute(0, bytes, 12);
}

// A power of two shares no bits with the number below it: 512 & 511 is 0, but 768 & 767 is 512.
// Zero would pass that test, so it is excluded separately. ArchiveRoundUp depends on this
// property.
bool ArchiveBlockSizeIsValid(uint32_t blockSize) {
    return blockSize != 0 && blockSize <= ARCHIVE_BLOCK_SIZE_MAX && !(blockSize & (blockSize - 1));
}

bool ArchiveHeaderIsValid(const ArchiveHeader& header) {
    // A larger headerBytes is accepted, while a smaller one could not hold the fields read here.
    return header.signature == ARCHIVE_SIGNATURE && header.headerBytes >= ARCHIVE_HEADER_BYTES &&
           ArchiveBlockSizeIsValid(header.blockSize) &&
           header.headerCrc == ArchiveHeaderComputeCrc(header);
}

ArchiveHeader ArchiveHeaderInit(uint32_t flags) {
    ArchiveHeader header = {ARCHIVE_SIGNATURE, ARCHIVE_HEADER_BYTES, ARCHIVE_BLOCK_SIZE_NEW, 0, 0, 0,
                            flags};
    // The CRC must come after the signature, header bytes and block size are set; the flags have
    // no effect on it.
    header.headerCrc     = ArchiveHeaderComputeCrc(header);
    return header;
}

// Needs a power of two as block size. With 512, 513 becomes 1024, while 512 and 0 stay as they
// are. The mask is widened before it is inverted; a 32-bit one would clear the upper half of the
// result.
uint64_t ArchiveRoundUp(uint64_t bytes, uint32_t blockSize) {
    return (bytes + blockSize - 1) & ~uint64_t(blockSize - 1);
}

void MftEntryRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftEntry* entry) {
    entry->offset     = LoadLe64(bytes + 0);
    entry->size       = LoadLe32(bytes + 8);
    entry->extraBytes = LoadLe16(bytes + 12);
    entry->flags      = bytes[14];
    entry->stream     = bytes[15];
    entry->nextStream = LoadLe32(bytes + 16);
    entry->crc        = LoadLe32(bytes + 20);
}

void MftEntryWrite(const MftEntry& entry, uint8_t bytes[MFT_ENTRY_BYTES]) {
    StoreLe64(bytes + 0, entry.offset);
    StoreLe32(bytes + 8, entry.size);
    StoreLe16(bytes + 12, entry.extraBytes);
    bytes[14] = entry.flags;
    bytes[15] = entry.stream;
    StoreLe32(bytes + 16, entry.nextStream);
    StoreLe32(bytes + 20, entry.crc);
}

// The descriptor occupies entry 0 and has the size of an entry, but its fields lie differently, so
// it needs its own reader.
void MftDescriptorRead(const uint8_t bytes[MFT_ENTRY_BYTES], MftDescriptor* descriptor) {
    descriptor->signature  = LoadLe32(bytes + 0);
    descriptor->generation = LoadLe32(bytes + 4);
    descriptor->reserved   = LoadLe32(bytes + 8);
    descriptor->entryCount = LoadLe32(bytes + 12);
    memcpy(descriptor->reserved2, bytes + 16, sizeof(descriptor->reserved2));
}

void MftDescriptorWrite(const MftDescriptor& descriptor, uint8_t bytes[MFT_ENTRY_BYTES]) {
    StoreLe32(bytes + 0, descriptor.signature);
    StoreLe32(bytes + 4, descriptor.generation);
    StoreLe32(bytes + 8, descriptor.reserved);
    StoreLe32(bytes + 12, descriptor.entryCount);
    memcpy(bytes + 16, descriptor.reserved2, sizeof(descriptor.reserved2));
}

bool MftEntryHasReservedShape(const MftEntry& entry) {
    // Masking before the comparison requires both flag bits and tolerates others.
    return entry.extraBytes == 0 && (entry.flags & MFT_RESERVED_FLAGS) == MFT_RESERVED_FLAGS &&
           entry.stream == 0 && entry.nextStream == 0;
}

void ArchiveDirRecordRead(const uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES], ArchiveDirRecord* record) {
    record->fileId   = LoadLe32(bytes + 0);
    record->mftIndex = LoadLe32(bytes + 4);
}

void ArchiveDirRecordWrite(const ArchiveDirRecord& record, uint8_t bytes[ARCHIVE_DIR_RECORD_BYTES]) {
    StoreLe32(bytes + 0, record.fileId);
    StoreLe32(bytes + 4, record.mftIndex);
}

// Entry 3 spans bytes 72 to 95, so a 384-byte image is summed as its first 72 and last 288 bytes
// in one running CRC. An image shorter than 96 bytes would make the subtraction wrap, hence the
// minimum size.
uint32_t ArchiveMftComputeCrc(const uint8_t* image, uint32_t bytes) {
    constexpr uint32_t kSkipStart = INDEX_MFT * MFT_ENTRY_BYTES;
    constexpr uint32_t kSkipEnd   = kSkipStart + MFT_ENTRY_BYTES;
    uint32_t           crc        = CrcCompute(0, image, kSkipStart);
    return CrcCompute(crc, image + kSkipEnd, bytes - kSkipEnd);
}

ArchiveMftError ArchiveMftCheckHead(const uint8_t* head, uint32_t bytes, uint64_t offset,
                                    uint64_t fileSize, uint32_t* generation) {
    // Testing offset against fileSize first keeps the subtraction from wrapping; adding offset and
    // bytes instead could overflow. The minimum size guarantees that the reserved entries exist.
    if (bytes % MFT_ENTRY_BYTES || bytes < MFT_MIN_BYTES || offset > fileSize ||
        bytes > fileSize - offset)
        return ARCHIVE_MFT_BAD_SIZE;

    MftDescriptor descriptor;
    MftDescriptorRead(head, &descriptor);
    if (descriptor.signature != SIGNATURE || descriptor.reserved != 0 ||
        descriptor.entryCount != bytes / MFT_ENTRY_BYTES)
        return ARCHIVE_MFT_BAD_DESCRIPTOR;

    // Sized so that an entry's index is also its place in the array; element 0 stays unread
    // because the descriptor was handled above.
    MftEntry reserved[INDEX_MFT + 1];
    for (uint32_t i = INDEX_HEADER; i <= INDEX_MFT; ++i) {
        MftEntryRead(head + i * MFT_ENTRY_BYTES, &reserved[i]);
        if (!MftEntryHasReservedShape(reserved[i]))
            return ARCHIVE_MFT_BAD_RESERVED;
    }
    // Entry 1 must describe the archive header, and entry 3 the very image being checked. An MFT
    // copied to another offset is therefore refused. Entry 3 is left out of the CRC, so this
    // comparison is what covers its offset and size.
    const MftEntry& header = reserved[INDEX_HEADER];
    const MftEntry& mft    = reserved[INDEX_MFT];
    if (header.offset != 0 || header.size != ARCHIVE_HEADER_BYTES || mft.offset != offset ||
        mft.size != bytes)
        return ARCHIVE_MFT_BAD_RESERVED;

    *generation = descriptor.generation;
    return ARCHIVE_MFT_OK;
}

// Expects a block size that passed ArchiveBlockSizeIsValid, as zero would divide by zero. Entries
// count by their size alone, whether or not they are flagged as used.
bool ArchiveMftPlacementIsValid(const MftEntry* entries, uint32_t count, uint32_t blockSize,
                                uint64_t fileSize) {
    struct Extent {
        uint64_t offset;
        uint32_t size;
    };
    std::vector<Extent> extents;
    extents.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Entry 0 is the descriptor, so its bytes are no offset and size. Empty entries take up no
        // space and cannot overlap.
        if (i == INDEX_DESCRIPTOR || !entries[i].size)
            continue;
        const MftEntry& entry = entries[i];
        if (entry.offset % blockSize || entry.offset > fileSize || entry.size > fileSize - entry.offset)
            return false;
        extents.push_back({entry.offset, entry.size});
    }
    // Once sorted by offset, each item need only be compared with the end of the one before it.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    uint64_t previousEnd = 0;
    for (const Extent& extent : extents) {
        if (extent.offset < previousEnd)
            return false;
        // With 512-byte blocks, 600 bytes at 512 end at 1112, rounded up to 1536. A next item at
        // 1024 is refused and one at 1536 accepted.
        previousEnd = ArchiveRoundUp(extent.offset + extent.size, blockSize);
    }
    return true;
}

bool ArchiveMftChainsAreValid(const MftEntry* entries, uint32_t count) {
    // 0: not reached yet; 1: on the walk in progress; 2: known to end well.
    // Every entry is walked once, where a walk from each used entry could cost
    // the square of a long chain.
    std::vector<uint8_t>  state(count, 0);
    std::vector<uint32_t> path;
    for (uint32_t first = INDEX_FIRST_FILE; first < count; ++first) {
        // An entry already reached from an earlier start is settled: after walking 16, 17, 18, the
        // starts 17 and 18 are skipped.
        if (!(entries[first].flags & FLAG_ENTRY_USED) || state[first])
            continue;
        path.clear();
        uint32_t index = first;
        for (;;) {
            state[index] = 1;
            path.push_back(index);
            uint32_t next = entries[index].nextStream;
            if (!next)
                break;
            // The range tests must precede state[next], which would otherwise be read out of
            // bounds. State 1 means the walk met itself, as in 16 to 17 and back to 16.
            if (next < INDEX_FIRST_FILE || next >= count || next == index || state[next] == 1)
                return false;
            // Joining a chain already known to end is enough; the rest need not be walked again.
            if (state[next] == 2)
                break;
            index = next;
        }
        // Entries are marked only once the whole walk has ended well, so state 2 never covers an
        // unfinished path.
        for (uint32_t done : path)
            state[done] = 2;
    }
    return true;
}

// The caller provides room for bytes / 24 entries. They are filled before the later checks, so
// after a failure they may hold refused data, whereas *generation is written only on success.
ArchiveMftError ArchiveMftLoad(const uint8_t* image, uint32_t bytes, uint64_t offset,
                               uint64_t fileSize, uint32_t blockSize, MftEntry* entries,
                               uint32_t* generation) {
    uint32_t        headGeneration;
    ArchiveMftError error = ArchiveMftCheckHead(image, bytes, offset, fileSize, &headGeneration);
    if (error != ARCHIVE_MFT_OK)
        return error;

    uint32_t count = bytes / MFT_ENTRY_BYTES;
    for (uint32_t i = 0; i < count; ++i)
        MftEntryRead(image + size_t(i) * MFT_ENTRY_BYTES, &entries[i]);
    // The entries must be decoded first because entry 3 holds the expected CRC. Checking it before
    // placement and chains reports damaged bytes as a bad CRC rather than as a structural error.
    if (ArchiveMftComputeCrc(image, bytes) != entries[INDEX_MFT].crc)
        return ARCHIVE_MFT_BAD_CRC;
    if (!ArchiveMftPlacementIsValid(entries, count, blockSize, fileSize))
        return ARCHIVE_MFT_BAD_PLACEMENT;
    if (!ArchiveMftChainsAreValid(entries, count))
        return ARCHIVE_MFT_BAD_CHAIN;

    *generation = headGeneration;
    return ARCHIVE_MFT_OK;
}

// Walks records made of a 16-bit length, which includes the 4-byte head, a 16-bit tag and the
// data. Bytes 08 00 01 80 00 10 00 00 mean compressed, 4096 bytes when expanded. An empty trailer
// is valid and means uncompressed. After a false result *out may be partly filled.
bool ArchiveTrailerParse(const uint8_t* trailer, uint32_t bytes, ArchiveTrailer* out) {
    *out = {false, 0};
    uint32_t at = 0;
    while (at < bytes) {
        if (bytes - at < ARCHIVE_TRAILER_HEAD_BYTES)
            return false;
        uint32_t recordBytes = LoadLe16(trailer + at);
        uint16_t tag         = LoadLe16(trailer + at + 2);
        // A record shorter than its own head would be read again forever.
        if (recordBytes < ARCHIVE_TRAILER_HEAD_BYTES || recordBytes > bytes - at)
            return false;
        // This tag also carries the required bit, so it has to be tested before that bit. Unknown
        // tags without the bit are skipped by their length.
        if (tag == ARCHIVE_TRAILER_TAG_COMPRESSED) {
            if (recordBytes != ARCHIVE_TRAILER_COMPRESSED_BYTES)
                return false;
            out->compressed       = true;
            out->uncompressedSize = LoadLe32(trailer + at + ARCHIVE_TRAILER_HEAD_BYTES);
        } else if (tag & ARCHIVE_TRAILER_TAG_REQUIRED) {
            return false;
        }
        at += recordBytes;
    }
    return true;
}

// Produces one complete record in the form ArchiveTrailerParse accepts; the length field counts
// all 8 bytes, head included.
void ArchiveTrailerWriteCompressed(uint32_t uncompressedSize,
                                   uint8_t bytes[ARCHIVE_TRAILER_COMPRESSED_BYTES]) {
    StoreLe16(bytes + 0, ARCHIVE_TRAILER_COMPRESSED_BYTES);
    StoreLe16(bytes + 2, ARCHIVE_TRAILER_TAG_COMPRESSED);
    StoreLe32(bytes + 4, uncompressedSize);
}
