// An in-memory archive for the model expansion: streams by file id, and disk
// files by path, installed as the expansion's stream access while alive.
// Shared by the tests, the fuzz target and the benchmark of the expansion.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Model/ModelFile.h"

class ModelMemoryArchive {
public:
    ModelMemoryArchive() {
        s_current = this;
        ModelFileSetIo(&s_io);
    }
    ~ModelMemoryArchive() {
        ModelFileSetIo(nullptr);
        s_current = nullptr;
    }

    std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> streams;
    std::map<std::u16string, std::vector<uint8_t>>                paths;
    std::vector<uint8_t> refuseWrites;  // streams that cannot be opened for writing
    uint32_t             writes = 0;

    bool Has(uint32_t id, uint8_t stream) const { return streams.count({id, stream}) != 0; }
    const std::vector<uint8_t>& Stream(uint32_t id, uint8_t stream) { return streams[{id, stream}]; }

    // Stores a stripped model as stream 0 and expands it.
    uint32_t Expand(uint32_t id, const std::vector<uint8_t>& file, void** state = nullptr) {
        streams[{id, MODEL_STREAM_STRIPPED}] = file;
        return ModelFileExpand(id, file.data(), uint32_t(file.size()), state);
    }

private:
    static bool Write(uint32_t id, uint8_t stream, const void* data, uint32_t bytes) {
        for (uint8_t s : s_current->refuseWrites)
            if (s == stream)
                return false;
        const uint8_t* b = static_cast<const uint8_t*>(data);
        s_current->streams[{id, stream}].assign(b, b + bytes);
        ++s_current->writes;
        return true;
    }
    static bool Read(uint32_t id, uint8_t stream, std::vector<uint8_t>* out) {
        auto it = s_current->streams.find({id, stream});
        if (it == s_current->streams.end())
            return false;
        *out = it->second;
        return true;
    }
    static bool Exists(uint32_t id, uint8_t stream) { return s_current->Has(id, stream); }
    static bool ReadPath(const char16_t path[], std::vector<uint8_t>* out) {
        auto it = s_current->paths.find(path);
        if (it == s_current->paths.end())
            return false;
        *out = it->second;
        return true;
    }

    static inline ModelMemoryArchive* s_current = nullptr;
    static inline const ModelFileIo   s_io      = {Write, Read, Exists, ReadPath};
};

