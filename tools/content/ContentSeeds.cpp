#include "content/ContentSeeds.h"

#include <filesystem>

#include "content/Content.h"
#include "content/ContentDepend.h"
#include "content/ContentPath.h"
#include "content/ContentPicture.h"
#include "content/ContentPlain.h"

namespace {

constexpr uint32_t BASE_PLAIN_CHUNKS = 0x2001;

void PlainChunks(ContentBytes* out) {
    ContentWriteFile(*ContentFind(BASE_PLAIN_CHUNKS), CONTENT_DEFAULT_SEED, out);
}

template <uint32_t Variant>
void Bmp(ContentBytes* out) {
    ContentPicture picture;
    ContentWriteBmpVariant(Variant, &picture, out);
}

template <ContentBmpFault Fault>
void BmpMalformed(ContentBytes* out) {
    ContentWriteBmpMalformed(Fault, out);
}

template <uint32_t Variant>
void Tga(ContentBytes* out) {
    ContentPicture picture;
    ContentWriteTgaVariant(Variant, &picture, out);
}

template <ContentTgaFault Fault>
void TgaMalformed(ContentBytes* out) {
    ContentWriteTgaMalformed(Fault, out);
}

// The PCX target reads a PCX file after a 0 byte and a DCX file after a 1.
template <uint32_t Variant>
void Pcx(ContentBytes* out) {
    ContentPicture picture;
    ContentBytes   file;
    ContentWritePcxVariant(Variant, &picture, &file);
    out->assign(1, 0);
    out->insert(out->end(), file.begin(), file.end());
}

template <uint32_t Variant>
void Dcx(ContentBytes* out) {
    ContentPicture picture;
    ContentBytes   file;
    ContentWriteDcxVariant(Variant, &picture, &file);
    out->assign(1, 1);
    out->insert(out->end(), file.begin(), file.end());
}

template <ContentDcxFault Fault>
void DcxMalformed(ContentBytes* out) {
    ContentBytes file;
    ContentWriteDcxMalformed(Fault, &file);
    out->assign(1, 1);
    out->insert(out->end(), file.begin(), file.end());
}

template <uint32_t Variant>
void Psd(ContentBytes* out) {
    ContentPicture picture;
    ContentWritePsdVariant(Variant, &picture, out);
}

template <ContentPsdFault Fault>
void PsdMalformed(ContentBytes* out) {
    ContentWritePsdMalformed(Fault, out);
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
    {"ImgBmp", "content-bmp-p8", Bmp<0>},
    {"ImgBmp", "content-bmp-rle8", Bmp<1>},
    {"ImgBmp", "content-bmp-555", Bmp<2>},
    {"ImgBmp", "content-bmp-565", Bmp<3>},
    {"ImgBmp", "content-bmp-24", Bmp<4>},
    {"ImgBmp", "content-bmp-argb", Bmp<5>},
    {"ImgBmp", "content-bmp-32", Bmp<6>},
    {"ImgBmp", "content-bmp-32-565-masks", BmpMalformed<CONTENT_BMP_32_BITS_565_MASKS>},
    {"ImgBmp", "content-bmp-rows-cut", BmpMalformed<CONTENT_BMP_ROWS_CUT>},
    {"ImgBmp", "content-bmp-palette-short", BmpMalformed<CONTENT_BMP_PALETTE_SHORT>},
    {"ImgTga", "content-tga-mapped", Tga<0>},
    {"ImgTga", "content-tga-mapped-rle", Tga<1>},
    {"ImgTga", "content-tga-24", Tga<2>},
    {"ImgTga", "content-tga-32-rle-footer", Tga<3>},
    {"ImgTga", "content-tga-1555", Tga<4>},
    {"ImgTga", "content-tga-grey", Tga<5>},
    {"ImgTga", "content-tga-grey-rle", Tga<6>},
    {"ImgTga", "content-tga-24-with-map", Tga<7>},
    {"ImgTga", "content-tga-extension-in-pixels", TgaMalformed<CONTENT_TGA_EXTENSION_IN_PIXELS>},
    {"ImgTga", "content-tga-map-past-256", TgaMalformed<CONTENT_TGA_MAP_PAST_256>},
    {"ImgPcx", "content-pcx-rgb", Pcx<0>},
    {"ImgPcx", "content-pcx-p8", Pcx<1>},
    {"ImgPcx", "content-pcx-grey", Pcx<2>},
    {"ImgPcx", "content-pcx-window", Pcx<3>},
    {"ImgPcx", "content-dcx-p8", Dcx<0>},
    {"ImgPcx", "content-dcx-rgb", Dcx<1>},
    {"ImgPcx", "content-dcx-past-chain", Dcx<2>},
    {"ImgPcx", "content-dcx-not-halved", DcxMalformed<CONTENT_DCX_PAGE_NOT_HALVED>},
    {"ImgPcx", "content-dcx-last-page-past-end", DcxMalformed<CONTENT_DCX_LAST_PAGE_PAST_END>},
    {"ImgPsd", "content-psd-grey", Psd<0>},
    {"ImgPsd", "content-psd-indexed", Psd<1>},
    {"ImgPsd", "content-psd-rgb", Psd<2>},
    {"ImgPsd", "content-psd-rgba-packbits", Psd<3>},
    {"ImgPsd", "content-psd-five-channels", Psd<4>},
    {"ImgPsd", "content-psd-grey-packbits", Psd<5>},
    {"ImgPsd", "content-psd-row-not-at-count", PsdMalformed<CONTENT_PSD_ROW_NOT_AT_COUNT>},
    {"ImgPsd", "content-psd-layers-past-end", PsdMalformed<CONTENT_PSD_LAYERS_PAST_END>},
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
