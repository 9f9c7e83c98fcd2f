// Runs a libFuzzer target over its seed files (and a few fixed pseudo-random
// inputs) so that a g++ build keeps every target compiling and its seeds passing.
// Every target is linked in; the first argument names the one to run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

struct KvFuzzTarget {
    std::string_view name;
    int (*one)(const uint8_t* data, size_t size);
};

}  // namespace

#include "ReplayTargets.inc"

int main(int argc, char** argv) {
    const KvFuzzTarget* target = nullptr;
    for (auto& t : kFuzzTargets)
        if (argc > 1 && t.name == argv[1])
            target = &t;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <seed file or folder>...\n");
        return 2;
    }
    auto LLVMFuzzerTestOneInput = target->one;
    size_t runs = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        if (!std::filesystem::exists(root))
            continue;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(root)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(root))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else {
            files.push_back(root);
        }
        // A target may keep state from one input to the next: the same order
        // on every file system.
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    uint32_t state = 0x2545F491u;
    for (int n = 0; n < 256; ++n) {
        std::vector<uint8_t> bytes(n * 7 % 1024);
        for (auto& b : bytes) {
            state ^= state << 13; state ^= state >> 17; state ^= state << 5;
            b = uint8_t(state);
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
