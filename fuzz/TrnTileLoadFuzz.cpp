// A terrain tile file of arbitrary bytes through the loader: the trailer, the
// container, its two chunks and the texture before them, or, for a file
// without a trailer, the bloat and the write-back. Whatever the bytes, the
// tile comes back usable: its own images, or solid white.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Terrain/TrnTexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // A name of its own per input: the write-back of one input may still be
    // under way when the next is written.
    static const uint32_t run    = std::random_device()();
    static uint32_t       serial = 0;
    std::string           path   = (std::filesystem::temp_directory_path() /
                            ("kv-tile-fuzz-" + std::to_string(run) + "-" + std::to_string(serial++) + ".attx"))
                               .string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::u16string name(path.begin(), path.end());
    uint32_t       error = 0;
    HFile          file  = FileOpen(name.c_str(), FILE_OPEN_READ, &error);
    auto           tile  = TerrainTileLoad(name.c_str(), file);
    if (file)
        HandleClose(HandleRecOf(file));
    if (!tile->low || !tile->high)
        std::abort();
    std::filesystem::remove(path);
    return 0;
}
