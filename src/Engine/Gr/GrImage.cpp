/*
 * Loads, converts, scales and saves pictures by passing the work to codec and blit functions, with
 * tables of level pointers (ImgBits) as the common form. Loading picks the first reader whose
 * probe takes the data, checks the decoded size against a budget, and only then allocates and
 * decodes. Saving picks a writer by file extension and fills a byte array. The file variants wrap
 * the memory ones. Mip generation and scaling work in 32-bit ARGB and convert on the way in and
 * out when an image has another format. Loaded blocks belong to the caller, who releases them with
 * GrImageFree.
 */
#include "Engine/Gr/GrImage.h"

#include <algorithm>

#include "Base/Os/OsFile.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgRaw.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgTga.h"

namespace {

// ---- Codec table ----------------------------------------------------------------------

struct GrImageReader {
    // The probe reports format, size and level count from the data; the same values are then
    // handed to decode, which fills a block allocated to match.
    ImgProbeFn  probe;
    ImgDecodeFn decode;
};

// In the order the probes are tried: the texture file first, so data with its
// magic is never taken by a later format.
const GrImageReader s_readers[] = {
    {ImgAtexProbe, ImgAtexDecode},
    {ImgDdsProbe, ImgDdsDecode},
    {ImgBmpProbe, ImgBmpDecode},
    {ImgDcxProbe, ImgDcxDecode},
    {ImgPcxProbe, ImgPcxDecode},
    {ImgPsdProbe, ImgPsdDecode},
    {ImgTgaProbe, ImgTgaDecode},
};

struct GrImageWriter {
    const char16_t* extension;
    ImgWriteFn      write;
};

// In the order the extensions are compared.
const GrImageWriter s_writers[] = {
    {u"atex", ImgAtexWriteAtex},
    {u"attx", ImgAtexWriteAttx},
    {u"bmp", ImgBmpWritePlain},
    {u"dcx", ImgDcxWrite},
    {u"dds", ImgDdsWrite},
    {u"jpg", ImgJpegWrite},
    {u"pcx", ImgPcxWrite},
    {u"psd", ImgPsdWrite},
    {u"raw", ImgRawWrite},
    {u"rle", ImgBmpWriteRle},
    {u"tga", ImgTgaWrite},
};

constexpr uint32_t SAVE_GROWTH = 65536;

bool IsPaletted(EGrFormat format) {
    return ImgFmtClassify(format) & IMG_FMT_PALETTED;
}

bool IsPow2(uint32_t v) {
    // A power of two has a single bit, which v & (v - 1) clears: 8 & 7 = 0, but 6 & 5 = 4. Zero
    // would pass that test too, so it is refused first.
    return v && !(v & (v - 1));
}

// Zero and counts beyond the chain both mean the full chain: with 9 possible levels, 0 and 12 give
// 9, while 3 stays 3.
uint32_t LevelsToUse(const Coord2u& dims, uint32_t levels) {
    uint32_t count = ImgCalcLevelCount(dims);
    return levels && levels < count ? levels : count;
}

const GrImageWriter* FindWriter(const char16_t name[]) {
    // Takes a path, an extension with its dot or a bare extension: "shot.TGA", ".tga" and "tga"
    // find the same writer, since case is ignored.
    const char16_t* extension = PathFindExtension(name);
    if (*extension == u'.')
        ++extension;
    else
        extension = name[0] == u'.' ? name + 1 : name;
    for (const GrImageWriter& w : s_writers)
        if (!StrCmpI(extension, w.extension))
            return &w;
    return nullptr;
}

void ConvertLevels(ImgBits dest, const uint8_t* destPalette, EGrFormat destFormat, ImgBits source,
                   const uint8_t* sourcePalette, EGrFormat sourceFormat, Coord2u dims,
                   uint32_t levels, uint32_t flags, const char caller[]) {
    uint32_t passes = 0;
    ImgBltConvert(dest, destPalette, destFormat, nullptr, source, sourcePalette, sourceFormat,
                  nullptr, dims, levels, flags, &passes);
    if (passes > 1)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, caller, destFormat, sourceFormat, flags);
}

// Run before a load can fail, so that one returning 0 leaves null pointers, zero sizes and
// GR_FORMATS, which is no real format.
void ResetOutputs(ImgBits* bits, uint8_t** palette, EGrFormat* format, Coord2u* dims,
                  uint32_t* levels) {
    if (bits)
        *bits = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = GR_FORMATS;
    if (dims)
        *dims = {0, 0};
    if (levels)
        *levels = 0;
}

}  // namespace

// ---- Memory --------------------------------------------------------------------------

ImgBits GrImageAlloc(EGrFormat format, const Coord2u* dims, uint32_t levels, uint8_t** palette) {
    return ImgMemAlloc(format, *dims, levels, palette);
}

// One call frees a whole loaded image: a palette returned with the bits lies in the same block and
// must not be freed by itself.
void GrImageFree(void* bits) {
    MemFree(bits);
}

uint32_t GrImageCalcLevelCount(const Coord2u* dims) {
    return ImgCalcLevelCount(*dims);
}

// ---- Conversions ---------------------------------------------------------------------

void GrImageBlt(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                ImgBits sourceBits, const uint8_t* sourcePalette, EGrFormat sourceFormat,
                const Coord2u* dims, uint32_t levels, uint32_t flags) {
    ASSERTMSG(destPalette || !IsPaletted(destFormat),
              "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    ASSERTMSG(sourcePalette || !IsPaletted(sourceFormat),
              "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    ConvertLevels(destBits, destPalette, destFormat, sourceBits, sourcePalette, sourceFormat, *dims,
                  LevelsToUse(*dims, levels), flags, "GrImageBlt()");
}

void GrImageBltRect(ImgBits destBits, const uint8_t* destPalette, EGrFormat destFormat,
                    const Coord2u* destPos, const Coord2u* destDims, ImgBits sourceBits,
                    const uint8_t* sourcePalette, EGrFormat sourceFormat, const ImgRect* sourceRect,
                    const Coord2u* sourceDims, uint32_t levels, uint32_t flags) {
    ASSERTMSG(destPalette || !IsPaletted(destFormat),
              "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)");
    ASSERTMSG(sourcePalette || !IsPaletted(sourceFormat),
              "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)");
    // Compressed formats store 4 x 4 blocks, so positions and sizes must be whole blocks. Or-ing
    // the values tests them together: 8 | 4 = 12 passes, as 12 & 3 = 0, while 8 | 6 = 14 leaves 2
    // and fails. The source is held to the destination's block size, whatever its own format.
    Coord2u block = ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED ? Coord2u{4, 4} : Coord2u{1, 1};
    ASSERTMSG(!((destPos->x | destDims->x) & (block.x - 1)),
              "!((destPos.x | destDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((destPos->y | destDims->y) & (block.y - 1)),
              "!((destPos.y | destDims.y) & (destBlock.y - 1))");
    ASSERTMSG(!((sourceRect->x0 | sourceRect->x1 | sourceDims->x) & (block.x - 1)),
              "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
    ASSERTMSG(!((sourceRect->y0 | sourceRect->y1 | sourceDims->y) & (block.y - 1)),
              "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
    ASSERTMSG(IsPow2(destDims->x), "MathIsPow2(destDims.x)");
    ASSERTMSG(IsPow2(destDims->y), "MathIsPow2(destDims.y)");
    ASSERTMSG(IsPow2(sourceDims->x), "MathIsPow2(sourceDims.x)");
    ASSERTMSG(IsPow2(sourceDims->y), "MathIsPow2(sourceDims.y)");
    // The copy stops with the shorter of the two chains. The sizes of the whole images count here,
    // not that of the rectangle.
    uint32_t count  = std::min(ImgCalcLevelCount(*destDims), ImgCalcLevelCount(*sourceDims));
    uint32_t passes = 0;
    ImgBltRect(destBits, destPalette, destFormat, *destPos, *destDims, nullptr, sourceBits,
               sourcePalette, sourceFormat, *sourceRect, *sourceDims, nullptr,
               levels && levels < count ? levels : count, flags, &passes);
    if (passes > 1)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "GrImageBlt()", destFormat, sourceFormat, flags);
}

void GrImageFlip(ImgBits bits, EGrFormat format, const Coord2u* dims, uint32_t levels,
                 uint32_t flags) {
    // Bits 0 and 1 of flags become two separate switches: flags 2 passes 0 and 1, flags 3 passes 1
    // and 1.
    ImgFlipApply(bits, format, dims->x, dims->y, LevelsToUse(*dims, levels), flags & 1,
                 flags >> 1 & 1);
}

// Makes the levels from levelsProvided up to levelCount, each scaled from the one before. The
// table must already have room for them. A levelCount of 0 or beyond the chain means the full
// chain, and the provided levels are not rewritten.
void GrImageGenerateMips(ImgBits bits, const uint8_t* palette, EGrFormat format, Coord2u dims,
                         uint32_t levelsProvided, uint32_t levelCount, float sharpness) {
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(levelsProvided, "levelsProvided");
    uint32_t chain = ImgCalcLevelCount(dims);
    if (!levelCount || levelCount > chain)
        levelCount = chain;
    if (levelsProvided >= levelCount)
        return;
    ImgBits work = bits;
    if (format != GR_FORMAT_ARGB_8888) {
        work = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levelCount, nullptr);
        ImgBltConvert(work, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits, palette, format, nullptr,
                      dims, levelsProvided, 0, nullptr);
    }
    // For 64 x 64 with 2 levels provided and 5 wanted, this makes level 2 (16 x 16) from level 1
    // (32 x 32), then levels 3 and 4. The order must ascend, since each step reads what the last
    // one wrote.
    for (uint32_t n = levelsProvided; n < levelCount; ++n) {
        Coord2u from = {ImgLevelSide(dims.x, n - 1), ImgLevelSide(dims.y, n - 1)};
        Coord2u to   = {ImgLevelSide(dims.x, n), ImgLevelSide(dims.y, n)};
        ImgScale(reinterpret_cast<uint32_t*>(work[n]), to,
                 reinterpret_cast<const uint32_t*>(work[n - 1]), from, sharpness);
    }
    if (work != bits) {
        // Both tables are advanced past the provided levels, so the size passed must be that of
        // the first new level, not of the whole image.
        Coord2u first = {ImgLevelSide(dims.x, levelsProvided), ImgLevelSide(dims.y, levelsProvided)};
        ImgBltConvert(bits + levelsProvided, palette, format, nullptr, work + levelsProvided, nullptr,
                      GR_FORMAT_ARGB_8888, nullptr, first, levelCount - levelsProvided, 0, nullptr);
        MemFree(work);
    }
}

void GrImageScale(uint8_t* destPixels, const uint8_t* destPalette, EGrFormat destFormat,
                  const Coord2u* destDims, const uint8_t* sourcePixels,
                  const uint8_t* sourcePalette, EGrFormat sourceFormat, const Coord2u* sourceDims,
                  float sharpness) {
    ASSERTMSG(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERTMSG(destDims->x, "destDims.x");
    ASSERTMSG(destDims->y, "destDims.y");
    ASSERTMSG(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    ASSERTMSG(sourceDims->x, "sourceDims.x");
    ASSERTMSG(sourceDims->y, "sourceDims.y");
    uint8_t* sourceTable[1] = {const_cast<uint8_t*>(sourcePixels)};
    uint8_t* destTable[1]   = {destPixels};
    ImgBits  source = nullptr, dest = nullptr;
    // Both pointers start at the caller's pixels and move to a temporary only where the format is
    // not ARGB, so ARGB to ARGB allocates nothing here.
    const uint32_t* from = reinterpret_cast<const uint32_t*>(sourcePixels);
    uint32_t*       to   = reinterpret_cast<uint32_t*>(destPixels);
    if (sourceFormat != GR_FORMAT_ARGB_8888) {
        source = ImgMemAlloc(GR_FORMAT_ARGB_8888, *sourceDims, 1, nullptr);
        ImgBltConvert(source, nullptr, GR_FORMAT_ARGB_8888, nullptr, sourceTable, sourcePalette,
                      sourceFormat, nullptr, *sourceDims, 1, 0, nullptr);
        from = reinterpret_cast<const uint32_t*>(source[0]);
    }
    if (destFormat != GR_FORMAT_ARGB_8888) {
        dest = ImgMemAlloc(GR_FORMAT_ARGB_8888, *destDims, 1, nullptr);
        to   = reinterpret_cast<uint32_t*>(dest[0]);
    }
    ImgScale(to, *destDims, from, *sourceDims, sharpness);
    // Not before ImgScale has run, as from may point into this block. The destination's temporary
    // lives on until its pixels are converted.
    MemFree(source);
    if (dest) {
        ImgBltConvert(destTable, destPalette, destFormat, nullptr, dest, nullptr, GR_FORMAT_ARGB_8888,
                      nullptr, *destDims, 1, 0, nullptr);
        MemFree(dest);
    }
}

// ---- Decoded-size budget --------------------------------------------------------------

namespace {

// The full chain of an image in a block of its own.
uint64_t ChainBytes(EGrFormat format, Coord2u dims) {
    // The total is kept in 64 bits: 65536 x 65536 pixels of 4 bytes already make 2^34 bytes.
    const uint32_t levels = ImgCalcLevelCount(dims);
    return ImgMemLayoutTotal(ImgMemCalcLayout(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), dims,
                                              levels, ImgMemLevelSlots(levels), IsPaletted(format)));
}

bool WithinBudget(uint64_t bytes, Coord2u dims, const char what[]) {
    if (bytes <= GR_IMAGE_DECODE_BUDGET)
        return true;
    LogMsg(LOG_ERROR, "%s: a %u x %u image would take %llu bytes, above the budget of %llu", what, dims.x,
           dims.y, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(GR_IMAGE_DECODE_BUDGET));
    return false;
}

}  // namespace

// Takes the larger of two chains, because a paletted or compressed picture may be expanded to ARGB
// afterwards. At 4096 x 4096 an 8-bit top level is 16 MiB, but 64 MiB as ARGB.
bool GrImageWithinDecodeBudget(EGrFormat format, Coord2u dims, const char what[]) {
    return WithinBudget(std::max(ChainBytes(format, dims), ChainBytes(GR_FORMAT_ARGB_8888, dims)), dims, what);
}

// ---- Reading -------------------------------------------------------------------------

int GrImageLoadFromMemory(uint32_t byteCount, const void* data, ImgBits* bits, uint8_t** palette,
                          EGrFormat* format, Coord2u* dims, uint32_t* levels) {
    ASSERTMSG(bits || !palette, "bits || !palette");
    ResetOutputs(bits, palette, format, dims, levels);
    if (!byteCount || !data)
        return 0;
    const GrImageReader* reader = nullptr;
    EGrFormat            f      = GR_FORMATS;
    Coord2u              d      = {0, 0};
    uint32_t             n      = 0;
    for (const GrImageReader& r : s_readers)
        if (r.probe(data, byteCount, &f, &d, &n)) {
            reader = &r;
            break;
        }
    // A file without a level has nothing to load (and no chain to size).
    if (!reader || !n || !d.x || !d.y || !GrImageWithinDecodeBudget(f, d, "GrImageLoadFromMemory"))
        return 0;

    bool paletted = IsPaletted(f);
    // Without bits the probed values are enough and nothing is decoded. The exception is a
    // paletted file whose format is wanted: the format reported depends on whether the palette has
    // alpha, which is known only after decoding.
    if (bits || (format && paletted)) {
        uint8_t* pal   = nullptr;
        ImgBits  block = ImgMemAlloc(f, d, 0, &pal);
        // On failure the outputs still have their reset values, because they are written only
        // after this point.
        if (!reader->decode(data, byteCount, f, d, n, block, reinterpret_cast<ColorArgb*>(pal))) {
            LogMsg(LOG_ERROR, "GrImageLoadFromMemory: the %s file does not decode",
                   reader == &s_readers[0] ? "texture" : "picture");
            MemFree(block);
            return 0;
        }
        // A caller that takes no palette gets direct colour: ARGB_8888 if the palette has alpha,
        // else RGB_888. With bits null only the format is worked out and the pixels are dropped.
        if (paletted && !palette) {
            EGrFormat expanded = ImgPalHasAlpha(pal) ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_888;
            if (bits) {
                ImgBits out = ImgMemAlloc(expanded, d, 0, nullptr);
                ConvertLevels(out, nullptr, expanded, block, pal, f, d, n, 0, "Depalettize()");
                *bits = out;
            }
            // pal lies in this block, so the block must outlive the conversion that reads it.
            MemFree(block);
            f = expanded;
        } else if (bits) {
            *bits = block;
            // For a file without a palette *palette stays null, which tells the caller that the
            // pixels are colours themselves.
            if (palette && paletted)
                *palette = pal;
        } else {
            MemFree(block);
        }
    }
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = n;
    return 1;
}

int GrImageLoadFromFile(const char16_t path[], ImgBits* bits, uint8_t** palette,
                        EGrFormat* format, Coord2u* dims, uint32_t* levels) {
    ASSERTMSG(bits || !palette, "bits || !palette");
    // Reset here as well, because a file that cannot be opened never reaches the memory loader.
    ResetOutputs(bits, palette, format, dims, levels);
    uint32_t error = 0;
    HFile    file  = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "GrImageLoadFromFile: cannot open %S (error %u)", path, error);
        return 0;
    }
    uint32_t    bytes  = 0;
    const void* data   = FileLock(file, &bytes);
    int         result = data ? GrImageLoadFromMemory(bytes, data, bits, palette, format, dims, levels)
                              : 0;
    // The decoded image has a block of its own, so the locked bytes are no longer needed. The lock
    // is given back before the handle closes.
    if (data)
        FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    if (!result)
        LogMsg(LOG_ERROR, "GrImageLoadFromFile: %S is no picture or texture this program reads", path);
    return result;
}

int GrImageLoadCubeFromMemory(uint32_t byteCount, const void* data, ImgCubeBlock** cube,
                              EGrFormat* format, Coord2u* dims, uint32_t* levels) {
    if (cube)
        *cube = nullptr;
    ResetOutputs(nullptr, nullptr, format, dims, levels);
    EGrFormat f;
    Coord2u   d;
    uint32_t  n, kind;
    // The tests run left to right, so kind is read only after the probe has filled it. A DDS file
    // of another kind is refused.
    if (!byteCount || !data || !ImgDdsProbeKind(data, byteCount, &f, &d, &n, &kind) ||
        kind != IMG_DDS_CUBE)
        return 0;
    // Counts every face with its full chain in the file's own format; the ARGB size plays no part,
    // since nothing is expanded here.
    if (!WithinBudget(IMG_CUBE_FACES * ChainBytes(f, d), d, "GrImageLoadCubeFromMemory"))
        return 0;
    // With cube null only the probed values are reported and nothing is decoded.
    if (cube) {
        ImgCubeBlock* block = ImgMemAllocCube(f, d, 0);
        if (!ImgDdsDecodeCube(data, byteCount, f, d, n, block)) {
            MemFree(block);
            return 0;
        }
        *cube = block;
    }
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = n;
    return 1;
}

// ---- Writing -------------------------------------------------------------------------

int GrImageSave(const char16_t nameOrExtension[], ImgBits bits, const uint8_t* palette,
                EGrFormat format, const Coord2u* dims, uint32_t levels, TArray<uint8_t>* fileData) {
    ASSERTMSG(fileData, "fileData");
    ASSERTMSG(palette || !IsPaletted(format),
              "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    uint32_t             count  = LevelsToUse(*dims, levels);
    const GrImageWriter* writer = FindWriter(nameOrExtension);
    // An unknown extension returns before fileData is touched; a writer that fails later may leave
    // it empty or partly filled.
    if (!writer)
        return 0;
    fileData->SetCount(0);
    fileData->SetGrowthStep(SAVE_GROWTH);
    return writer->write(bits, reinterpret_cast<const ColorArgb*>(palette), format, *dims, count,
                         fileData)
               ? 1
               : 0;
}

int GrImageSaveFile(const char16_t path[], ImgBits bits, const uint8_t* palette, EGrFormat format,
                    const Coord2u* dims, uint32_t levels) {
    ASSERTMSG(palette || !IsPaletted(format),
              "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    TArray<uint8_t> encoded(256);
    // The whole file is encoded in memory first, so a failing writer leaves a file already at path
    // untouched. The extension of path selects the writer.
    if (!GrImageSave(path, bits, palette, format, dims, levels, &encoded))
        return 0;
    if (!OsFileWriteAll(path, encoded.Ptr(), encoded.Count())) {
        LogMsg(LOG_ERROR, "GrImageSaveFile: cannot write %S", path);
        return 0;
    }
    return 1;
}
