#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Client/Const/ConstManifest.h"
#include "Net/FileCli/FcDep.h"
#include "content/Content.h"
#include "content/ContentPlain.h"

namespace {

constexpr uint32_t MANIFESTS          = 3;
constexpr uint32_t STAND_IN_MIN_BYTES = 4096;
constexpr uint32_t STAND_IN_MAX_BYTES = 16384;
constexpr uint32_t PROGRAM_BYTES      = 4096;

// The seed fills the upper 32 bits and the base id the lower, so files of one set get different
// generator seeds: seed 1 and id 0x20 give 0x0000000100000020.
ContentRng FileRng(uint32_t seed, uint32_t baseId) {
    return ContentRng(uint64_t(seed) << 32 | baseId);
}

// An id listed by several manifests comes out once. unique drops only equal neighbours, so the
// sort has to come first; ContentBuildSet also relies on the ascending order.
std::vector<uint32_t> ManifestBaseIds() {
    std::vector<uint32_t> ids;
    for (uint32_t m = 0; m < MANIFESTS; ++m) {
        uint32_t        count = 0;
        const uint32_t* list  = ConstManifestGet(m, &count);
        ids.insert(ids.end(), list, list + count);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A stand-in for an asset that has no writer yet: a plain file depending on
// up to three assets of lower base id, so that the depend table has work.
ContentEntry StandIn(uint32_t seed, uint32_t baseId, const std::vector<uint32_t>& lower) {
    ContentRng   rng = FileRng(seed, baseId);
    ContentEntry e;
    char         name[32];
    std::snprintf(name, sizeof(name), "plain-%05x.bin", baseId);
    e.name   = name;
    e.baseId = baseId;
    e.fileId = ContentFileIdOf(baseId);
    // Below leaves out its bound, so the + 1 makes 16384 a possible size. The data is drawn before
    // the dependencies; swapping the two would change the result for a given seed.
    ContentWritePlain(rng, STAND_IN_MIN_BYTES + rng.Below(STAND_IN_MAX_BYTES - STAND_IN_MIN_BYTES + 1),
                      &e.data);
    // A repeated draw is dropped, not redrawn, so the list can be shorter than the number drawn.
    for (uint32_t d = lower.empty() ? 0 : rng.Below(4); d > 0; --d) {
        uint32_t dep = lower[rng.Below(uint32_t(lower.size()))];
        if (std::find(e.depends.begin(), e.depends.end(), dep) == e.depends.end())
            e.depends.push_back(dep);
    }
    return e;
}

}  // namespace

const ContentFile* ContentFind(uint32_t baseId) {
    uint32_t           count = 0;
    const ContentFile* files = ContentGetTable(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (files[i].baseId == baseId)
            return &files[i];
    }
    return nullptr;
}

uint32_t ContentFileIdOf(uint32_t baseId) {
    return baseId + CONTENT_FILE_ID_STEP;
}

void ContentWriteFile(const ContentFile& file, uint32_t seed, ContentBytes* out) {
    ContentRng rng = FileRng(seed, file.baseId);
    out->clear();
    file.write(rng, file.arg, out);
}

void ContentBuildSet(uint32_t seed, std::vector<ContentEntry>* set) {
    set->clear();
    uint32_t           count = 0;
    const ContentFile* files = ContentGetTable(&count);
    for (uint32_t i = 0; i < count; ++i) {
        ContentEntry e;
        e.name   = files[i].name;
        e.baseId = files[i].baseId;
        e.fileId = ContentFileIdOf(files[i].baseId);
        // Zero marks an unused slot, not an asset.
        for (uint32_t dep : files[i].depends) {
            if (dep)
                e.depends.push_back(dep);
        }
        ContentWriteFile(files[i], seed, &e.data);
        set->push_back(std::move(e));
    }
    std::vector<uint32_t> lower;
    for (uint32_t baseId : ManifestBaseIds()) {
        if (!ContentFind(baseId))
            set->push_back(StandIn(seed, baseId, lower));
        lower.push_back(baseId);
    }
    // The client's own executable: a client of this build finds nothing to update.
    ContentEntry program;
    program.name   = "program.bin";
    program.baseId = FC_BASE_ID_PROGRAM;
    program.fileId = ConstGetExeFileId();
    ContentRng rng = FileRng(seed, FC_BASE_ID_PROGRAM);
    ContentWritePlain(rng, PROGRAM_BYTES, &program.data);
    set->push_back(std::move(program));
}

// One line per entry: file id 120, base id 20, name a.bin and dependencies 5 and 7 give "file 120
// 20 a.bin 5 7". The name bypasses the fixed buffer, so its length is not limited by it.
std::string ContentListText(const std::vector<ContentEntry>& set) {
    std::string list;
    char        words[64];
    for (const ContentEntry& e : set) {
        std::snprintf(words, sizeof(words), "file %u %u ", e.fileId, e.baseId);
        list += words + e.name;
        for (uint32_t dep : e.depends) {
            std::snprintf(words, sizeof(words), " %u", dep);
            list += words;
        }
        list += '\n';
    }
    return list;
}

bool ContentWriteSet(const char dir[], uint32_t seed) {
    std::vector<ContentEntry> set;
    ContentBuildSet(seed, &set);
    return ContentWriteEntries(dir, set);
}

// Stops at the first file that cannot be saved; files.txt is then left as it was.
bool ContentWriteEntries(const char dir[], const std::vector<ContentEntry>& set) {
    std::filesystem::path folder(dir);
    for (const ContentEntry& e : set) {
        if (!ContentSaveFile(folder / e.name, e.data.data(), e.data.size()))
            return false;
    }
    // The list last, and whole: a folder with a files.txt holds a whole set.
    std::string list = ContentListText(set);
    std::error_code error;
    if (!ContentSaveFile(folder / "files.txt.new", list.data(), list.size()))
        return false;
    std::filesystem::rename(folder / "files.txt.new", folder / "files.txt", error);
    if (error)
        std::fprintf(stderr, "kv_content: cannot write %s: %s\n", (folder / "files.txt").c_str(),
                     error.message().c_str());
    return !error;
}
