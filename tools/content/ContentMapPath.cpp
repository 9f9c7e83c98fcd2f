// The set's map carries the checksum its path maps must have, as the path
// build of a client that holds the map's models makes them: the map is
// bloated here through the client's own map bloat, with the set's model files
// served from memory, and the payloads of the bloated Path chunk's maps and
// obstacles records are summed as its bloat sums them.
#include <map>
#include <mutex>
#include <utility>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Model/ModelFile.h"
#include "content/Content.h"
#include "content/ContentMap.h"

namespace {

// The streams of the set's files for one bloat: stream 0 written on demand
// from the set's table under the map's seed, the others as the model
// expansion writes them.
struct MpStreams {
    ContentRng                                               rng{0};
    std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> streams;
};

std::mutex g_mpLock;
MpStreams* g_mp = nullptr;

bool MpFill(uint32_t fileId, uint8_t stream) {
    if (g_mp->streams.count({fileId, stream}))
        return true;
    if (stream != MODEL_STREAM_STRIPPED || fileId < CONTENT_FILE_ID_STEP)
        return false;
    const ContentFile* file = ContentFind(fileId - CONTENT_FILE_ID_STEP);
    if (!file)
        return false;
    ContentBytes bytes;
    ContentRng   rng = g_mp->rng.ForFile(file->baseId);
    file->write(rng, file->arg, &bytes);
    g_mp->streams[{fileId, stream}].assign(bytes.begin(), bytes.end());
    return true;
}

const ModelFileIo kMpIo = {
    [](uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        g_mp->streams[{fileId, stream}].assign(p, p + bytes);
        return true;
    },
    [](uint32_t fileId, uint8_t stream, std::vector<uint8_t>* out) {
        if (!MpFill(fileId, stream))
            return false;
        *out = g_mp->streams[{fileId, stream}];
        return true;
    },
    [](uint32_t fileId, uint8_t stream) { return MpFill(fileId, stream); },
    [](const char16_t[], std::vector<uint8_t>*) { return false; },
};

// The bloated Path chunk's records 8 and 13, each CRC'd, XORed together.
bool MpChecksumOf(const uint8_t* data, size_t bytes, uint32_t* checksum) {
    const uint32_t pathId = MapChunkId(MAP_ELEMENT_PATH, MAP_CHUNK_DATA, MAP_STAGE_BLOAT);
    size_t         at     = 5;  // the container's tag and type
    while (at + 8 <= bytes) {
        uint32_t id, size;
        std::memcpy(&id, data + at, 4);
        std::memcpy(&size, data + at + 4, 4);
        at += 8;
        if (size > bytes - at)
            return false;
        if (id == pathId && size >= PATH_HEADER_BYTES) {
            const uint8_t* p   = data + at + PATH_HEADER_BYTES;
            const uint8_t* end = data + at + size;
            uint32_t       tag, recordBytes, sum = 0, found = 0;
            while (MsChunkReadHeader(MAP_STAGE_BLOAT, &p, end, &tag, &recordBytes)) {
                if (tag == PATH_REC_MAPS || tag == PATH_REC_OBSTACLES) {
                    sum ^= CrcCompute(0, p, recordBytes);
                    ++found;
                }
                p += recordBytes;
            }
            *checksum = sum;
            return found == 2;
        }
        at += size;
    }
    return false;
}

}  // namespace

uint32_t ContentMapPathChecksum(const ContentMap& m, const ContentRng& rng) {
    ContentMap unsummed         = m;
    unsummed.path.expectedChecksum = 0;
    ContentBytes file;
    ContentMapWrite(unsummed, CONTENT_MAP_FAULT_NONE, &file);

    std::lock_guard<std::mutex> lock(g_mpLock);
    MpStreams                   streams;
    streams.rng                   = rng;
    g_mp                          = &streams;
    const ModelFileIo* before     = &ModelFileGetIo();
    ModelFileSetIo(&kMpIo);
    TrnTableInit();
    MsProgress      progress;
    TArray<uint8_t> bloated;
    const bool      ok = MapDataBloat(u"content.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT,
                                      MAP_STAGE_BLOAT, &progress, &bloated, nullptr, nullptr);
    ModelFileSetIo(before);
    g_mp = nullptr;
    uint32_t checksum = 0;
    if (!ok || !MpChecksumOf(bloated.Ptr(), bloated.Count(), &checksum))
        return 0;
    return checksum;
}
