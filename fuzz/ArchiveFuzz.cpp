// Arbitrary bytes as an archive file: the header, the MFT it names, every MFT
// image a repair scan would find at a block boundary, the directory and the
// trailer of every stored stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Base/Services/ArchiveFormat.h"

namespace {

void ReadContents(const uint8_t* file, const std::vector<MftEntry>& entries) {
    const MftEntry& dir = entries[INDEX_DIRECTORY];
    if (dir.size && !(dir.size % ARCHIVE_DIR_RECORD_BYTES) &&
        CrcCompute(0, file + dir.offset, dir.size) == dir.crc) {
        for (uint32_t at = 0; at < dir.size; at += ARCHIVE_DIR_RECORD_BYTES) {
            ArchiveDirRecord record;
            ArchiveDirRecordRead(file + dir.offset + at, &record);
        }
    }
    for (size_t i = INDEX_FIRST_FILE; i < entries.size(); ++i) {
        const MftEntry& entry = entries[i];
        if (!(entry.flags & FLAG_ENTRY_USED) || entry.extraBytes > entry.size)
            continue;
        ArchiveTrailer trailer;
        (void)ArchiveTrailerParse(file + entry.offset + entry.size - entry.extraBytes,
                                  entry.extraBytes, &trailer);
    }
}

bool LoadAt(const uint8_t* file, size_t fileSize, uint64_t offset, uint32_t bytes,
            uint32_t blockSize) {
    uint32_t generation;
    if (ArchiveMftCheckHead(file + offset, bytes, offset, fileSize, &generation) != ARCHIVE_MFT_OK)
        return false;
    std::vector<MftEntry> entries(bytes / MFT_ENTRY_BYTES);
    if (ArchiveMftLoad(file + offset, bytes, offset, fileSize, blockSize, entries.data(),
                       &generation) != ARCHIVE_MFT_OK)
        return false;
    ReadContents(file, entries);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < ARCHIVE_HEADER_BYTES || size > (1u << 20))
        return 0;
    ArchiveHeader header;
    ArchiveHeaderRead(data, &header);
    if (!ArchiveHeaderIsValid(header))
        return 0;
    if (header.mftBytes)
        (void)LoadAt(data, size, header.mftOffset, header.mftBytes, header.blockSize);

    for (size_t at = 0; at + MFT_MIN_BYTES <= size; at += header.blockSize) {
        MftDescriptor descriptor;
        MftDescriptorRead(data + at, &descriptor);
        if (descriptor.signature == SIGNATURE && descriptor.reserved == 0 &&
            descriptor.entryCount >= INDEX_FIRST_FILE &&
            descriptor.entryCount <= (size - at) / MFT_ENTRY_BYTES)
            (void)LoadAt(data, size, at, descriptor.entryCount * MFT_ENTRY_BYTES, header.blockSize);
    }
    return 0;
}
