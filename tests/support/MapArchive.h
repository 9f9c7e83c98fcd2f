// An archive file of the test's own as the file layer's default archive while
// the object lives (set outside any module context), with map streams
// written under a file id.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/File.h"
#include "content/ContentBytes.h"
#include "support/ArchiveFiles.h"

struct MapArchive {
    explicit MapArchive(const std::string& path) {
        archive = ArchiveOpen(std::u16string(path.begin(), path.end()), FILE_OPEN_READ | FILE_OPEN_WRITE);
        FileArchiveSetDefault(archive);
    }
    ~MapArchive() {
        FileArchiveSetDefault(nullptr);
        HandleClose(HandleRecOf(archive));
    }
    MapArchive(const MapArchive&)            = delete;
    MapArchive& operator=(const MapArchive&) = delete;
    void Write(uint32_t fileId, uint8_t stream, const ContentBytes& data) {
        HFile file = FileOpenIdInArchive(archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(HandleRecOf(file));
    }
    HArchive archive;
};
