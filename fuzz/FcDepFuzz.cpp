// The depend-table loader and resolver on arbitrary tables: a load either
// refuses the file or takes it whole; resolving any base ids ends, names each
// base id once, and names only base ids of the table.
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Net/FileCli/FcDep.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    if (FcDepLoad(data + 1, uint32_t(size - 1)) != FCDEP_LOADED) {
        FcDepClear();
        return 0;
    }
    std::vector<FcFileBase> all, out;
    FcDepGetAll(&all);
    Check(all.size() == FcDepCount());
    // Ask for every base id the file mentions, known or not.
    std::vector<FcFileBase> input;
    for (size_t pos = 5; pos + 4 <= size; pos += 4) {
        uint32_t id;
        std::memcpy(&id, data + pos, 4);
        input.push_back({0, id});
    }
    FcDepResolve(input.data(), uint32_t(input.size()), data[0] & 1, &out);
    std::unordered_set<uint32_t> seen;
    for (const FcFileBase& fb : out) {
        Check(seen.insert(fb.baseId).second);
        Check(fb.fileId && fb.fileId == FcDepGetFileId(fb.baseId));
    }
    FcDepClear();
    return 0;
}
