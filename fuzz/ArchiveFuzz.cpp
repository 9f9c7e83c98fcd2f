// Arbitrary bytes as an archive file, through the file manager's own open: the
// read-only open validates (and repairs in memory), the writable open repairs
// or recreates the file on disk, and after each every listed stream is read
// back, its CRC, trailer and compressed payload checked on the first lock.
// Besides, every MFT image a repair scan could find is checked on its own.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Services/ArchiveFormat.h"

namespace {

const std::u16string& ArchivePath() {
    static const std::u16string s_path = [] {
        // Memory-backed when the machine has it: every input is flushed several times.
        std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
        std::string name =
            (folder / ("kv-archive-fuzz-" + std::to_string(std::random_device()()) + ".dat"))
                .string();
        return std::u16string(name.begin(), name.end());
    }();
    return s_path;
}

void ReadEveryStream(ExeFileArchive* archive) {
    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(archive, &listing);
    for (uint32_t i = 0; i < listing.Count(); ++i) {
        uint32_t id     = listing[i].highestFileId;
        uint8_t  stream = listing[i].stream;
        ExeFileStream* opened = nullptr;
        if (!ExeFileOpenInArchive(archive, id, stream, FILE_OPEN_READ, &opened))
            continue;
        uint32_t bytes;
        bool     corrupt;
        const void* data = ExeFileLockInArchive(opened, &bytes, &corrupt);
        ExeFileUnlock(data);
        ExeFileCloseInArchive(&opened);
    }
}

void OpenAndRead(uint32_t flags) {
    uint32_t error;
    ExeFileArchive* archive = ExeFileArchiveOpen(ArchivePath().c_str(), flags, &error, nullptr);
    if (!archive)
        return;
    ReadEveryStream(archive);
    ExeFileArchiveWaitIdle(archive);
    ExeFileArchiveRelease(archive);
}

void CheckMftImages(const uint8_t* data, size_t size) {
    for (size_t at = ARCHIVE_BLOCK_SIZE_NEW; at + MFT_MIN_BYTES <= size; at += ARCHIVE_BLOCK_SIZE_NEW) {
        MftDescriptor descriptor;
        MftDescriptorRead(data + at, &descriptor);
        if (descriptor.signature != SIGNATURE || descriptor.entryCount < INDEX_FIRST_FILE ||
            descriptor.entryCount > (size - at) / MFT_ENTRY_BYTES)
            continue;
        uint32_t bytes = descriptor.entryCount * MFT_ENTRY_BYTES;
        std::vector<MftEntry> entries(descriptor.entryCount);
        uint32_t generation;
        (void)ArchiveMftLoad(data + at, bytes, at, size, ARCHIVE_BLOCK_SIZE_NEW, entries.data(),
                             &generation);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    CheckMftImages(data, size);
    std::string path(ArchivePath().begin(), ArchivePath().end());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    OpenAndRead(FILE_OPEN_READ);
    OpenAndRead(FILE_OPEN_READ | FILE_OPEN_WRITE);
    OpenAndRead(FILE_OPEN_READ);  // what the writable open left must open clean
    std::filesystem::remove(path);
    return 0;
}
