// Arbitrary bytes as a map file: bloated to the Bloated stage and, when that
// succeeds, loaded; and loaded as they are. Either pass succeeds or fails
// with its log line, never reaching an assertion; a loaded map is destroyed
// whole.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"

namespace {

// Tile names in the data may be archive ids: an archive of its own, removed
// at exit, stands in for the program's.
struct FuzzArchive {
    FuzzArchive() {
        path = std::filesystem::temp_directory_path() / ("kv-mapfile-" + std::to_string(std::random_device{}()) + ".dat");
        const std::u16string wide(path.native().begin(), path.native().end());
        uint32_t             error = 0;
        archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        FileArchiveSetDefault(archive);
        TrnTableInit();
    }
    ~FuzzArchive() {
        FileArchiveSetDefault(nullptr);
        if (archive)
            HandleClose(HandleRecOf(archive));
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::filesystem::path path;
    HArchive              archive = nullptr;
};

void Load(const uint8_t* data, uint32_t size) {
    MsProgress progress;
    CMap*      map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", size, data, &progress);
    if (map && map->params.rect.x1 <= map->params.rect.x0)
        abort();
    MapDataDestroy(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzArchive s_archive;
    if (!size || size > (1u << 21))
        return 0;
    MsProgress      progress;
    TArray<uint8_t> bloated;
    if (MapDataBloat(u"fuzz.map", uint32_t(size), data, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &bloated,
                     nullptr, nullptr))
        Load(bloated.Ptr(), bloated.Count());
    Load(data, uint32_t(size));
    return 0;
}
