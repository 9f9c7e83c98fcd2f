#include "content/ContentSeeds.h"

#include <filesystem>

#include "content/Content.h"
#include "content/ContentDepend.h"
#include "content/ContentPath.h"
#include "content/ContentPlain.h"

namespace {

constexpr uint32_t BASE_PLAIN_CHUNKS = 0x2001;

void PlainChunks(ContentBytes* out) {
    ContentWriteFile(*ContentFind(BASE_PLAIN_CHUNKS), CONTENT_DEFAULT_SEED, out);
}

template <ContentRiffFault Fault>
void MalformedContainer(ContentBytes* out) {
    ContentWriteRiffMalformed(CONTENT_RIFF_TYPE_PLAIN, Fault, out);
}

// The depend-table target reads its tables after one byte of its own.
template <int Fault>
void DependTable(ContentBytes* out) {
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    ContentBytes table;
    if (Fault < 0)
        ContentWriteDependTable(set, &table);
    else
        ContentWriteDependTableMalformed(set, ContentDependFault(Fault), &table);
    out->assign(1, 0);
    out->insert(out->end(), table.begin(), table.end());
}

void PathBloated(ContentBytes* out) {
    ContentRng rng(CONTENT_DEFAULT_SEED);
    ContentWritePath(rng, 0, out);
}

void PathSmall(ContentBytes* out) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentPathWriteBloated(map, out);
}

template <ContentPathFault Fault>
void PathMalformed(ContentBytes* out) {
    ContentWritePathMalformed(Fault, out);
}

void PathObstacles(ContentBytes* out) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentPathWriteObstacles(map, out);
}

const ContentSeed s_seeds[] = {
    {"Riff", "content-plain-chunks", PlainChunks},
    {"Riff", "content-cut-chunk", MalformedContainer<CONTENT_RIFF_CUT_CHUNK>},
    {"Riff", "content-size-past-end", MalformedContainer<CONTENT_RIFF_SIZE_PAST_END>},
    {"Riff", "content-empty-chunk", MalformedContainer<CONTENT_RIFF_EMPTY_CHUNK>},
    {"DnBloat", "content-plain-chunks", PlainChunks},
    {"FcDep", "content-depend", DependTable<-1>},
    {"FcDep", "content-depend-truncated", DependTable<CONTENT_DEPEND_TRUNCATED>},
    {"FcDep", "content-depend-version", DependTable<CONTENT_DEPEND_VERSION>},
    {"FcDep", "content-depend-duplicate", DependTable<CONTENT_DEPEND_DUPLICATE>},
    {"FcDep", "content-depend-file-below", DependTable<CONTENT_DEPEND_FILE_BELOW>},
    {"FcDep", "content-depend-no-end", DependTable<CONTENT_DEPEND_NO_END>},
    {"PathImport", "content-path", PathBloated},
    {"PathImport", "content-path-small", PathSmall},
    {"PathImport", "content-path-cut", PathMalformed<CONTENT_PATH_CUT>},
    {"PathImport", "content-path-x-reference", PathMalformed<CONTENT_PATH_X_REFERENCE>},
    {"PathImport", "content-path-pair-taken", PathMalformed<CONTENT_PATH_PAIR_TAKEN>},
    {"PathImport", "content-path-obstacle-cell", PathMalformed<CONTENT_PATH_OBSTACLE_CELL_RANGE>},
    {"PathObstacles", "content-path-obstacles", PathObstacles},
};

}  // namespace

const ContentSeed* ContentGetSeeds(uint32_t* count) {
    *count = uint32_t(sizeof(s_seeds) / sizeof(s_seeds[0]));
    return s_seeds;
}

bool ContentWriteSeeds(const char dir[]) {
    for (const ContentSeed& seed : s_seeds) {
        std::filesystem::path folder = std::filesystem::path(dir) / seed.target;
        std::error_code       error;
        std::filesystem::create_directories(folder, error);
        ContentBytes bytes;
        seed.write(&bytes);
        if (!ContentSaveFile(folder / seed.name, bytes.data(), bytes.size()))
            return false;
    }
    return true;
}
