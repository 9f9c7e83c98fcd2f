// Fixtures of the model expansion tests: the in-memory archive and the
// chunks of the files it holds.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelFile.h"
#include "ModelMemoryArchive.h"
#include "content/ContentModel.h"

// The chunks of a container, by id (empty when the bytes are no container).
inline std::map<uint32_t, std::vector<uint8_t>> ModelChunks(const std::vector<uint8_t>& file) {
    std::map<uint32_t, std::vector<uint8_t>> chunks;
    for (size_t at = 5; file.size() >= 5 && at + 8 <= file.size();) {
        uint32_t id    = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                      uint32_t(file[at + 3]) << 24;
        uint32_t bytes = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                         uint32_t(file[at + 7]) << 24;
        if (at + 8 + bytes > file.size())
            break;
        chunks[id].assign(file.begin() + long(at) + 8, file.begin() + long(at + 8 + bytes));
        at += 8 + bytes;
    }
    return chunks;
}

inline std::u16string ModelIdName(uint32_t id) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(id, name);
    return name;
}

inline std::vector<uint8_t> ModelBytes(const ContentModelFile& file) {
    ContentBytes out;
    ContentModelWrite(file, &out);
    return out;
}
