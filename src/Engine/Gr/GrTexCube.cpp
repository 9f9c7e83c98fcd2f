/*
 * Builds cube textures from a caller's block of bits or from image files, and hands the back end
 * single face levels converted to the format it asks for. File requests are shared through a table
 * keyed by name and mip flag, and unfinished ones wait on a pending list that a per-frame pass
 * polls within a byte budget. A decoded file goes through SetFromFile into SetData, while a
 * missing or bad one ends in SetPlaceholder; both finish in ReleaseCopies, which marks the data
 * loaded and releases what is held under its texture id. The data owns its file entry, and the
 * entry points back at it.
 */
#include "Engine/Gr/GrTexCube.h"

#include <cstddef>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMip.h"

// Decoding budget of the per-frame pass, and the frames between two polls of one file.
constexpr uint32_t CUBE_BYTES_PER_FRAME = 65536;
constexpr uint32_t CUBE_POLL_FRAMES     = 10;

// An entry of the cube-file table: one texture per (file name, mip flag).
struct CIGrTextureCubeFile {
    THashLink            m_hashLink;
    TLink                m_pendingLink;  // on the pending list until decoded or given up
    // The entry's own copy, freed in DestroyEntry; the table key built in
    // GrTextureCubeCreateFromFile points at it, not at the caller's string.
    char16_t*            m_name = nullptr;
    uint32_t             m_mip  = 0;
    // Value of CubeFiles::frame at creation or at the last poll by GrTextureCubeLoadPending.
    uint32_t             m_lastAttempt = 0;
    CIGrTextureCubeData* m_texture     = nullptr;
    // Set only between a successful open and the decode in Load, so a non-null handle means a read
    // is in progress.
    HFile                m_handle      = nullptr;
};

namespace {

// Borrows the name, so the string must live as long as the key is in use. Adding the mip flag to
// the hash keeps the two variants of one name apart.
struct CubeFileKey {
    const char16_t* name;
    uint32_t        mip;
    uint32_t        GetHash() const { return StrHash(name) + mip; }
};

}  // namespace

static bool operator==(const CIGrTextureCubeFile& entry, const CubeFileKey& key) {
    return entry.m_mip == key.mip && !StrCmp(entry.m_name, key.name);
}

namespace {

// Interactive thread only.
struct CubeFiles {
    THash<CIGrTextureCubeFile, CubeFileKey> table{offsetof(CIGrTextureCubeFile, m_hashLink),
                                                  1u << 16, 8};
    // Ordered by last attempt, oldest at the head: entries join or move to the tail just after
    // their attempt frame is set. The per-frame pass relies on this to stop at the first entry
    // that is too recent.
    TList<CIGrTextureCubeFile> pending{offsetof(CIGrTextureCubeFile, m_pendingLink)};
    uint32_t                   frame = 0;
};

// A function-local static is built on first use, so the table exists even if a caller runs during
// static initialisation.
CubeFiles& Files() {
    static CubeFiles s_files;
    return s_files;
}

uint32_t s_textureCubeCount;

// Files not finished at creation depend on this step, since GetInfo completes only those that are
// already open.
void StartCubeTextures() {
    GrDeviceSetFrameStep(GR_FRAME_STEP_CUBE_TEXTURES, GrTextureCubeLoadPending);
}
const GrStartupStep s_startup{GR_STARTUP_TEXTURE, StartCubeTextures, nullptr};

// Does not clear the texture's m_file, so the caller must do that, never have set it, or be the
// data's destructor. The entry leaves the table before its name is freed, because the table's key
// comparison reads that name.
void DestroyEntry(CIGrTextureCubeFile* entry) {
    CubeFiles& files = Files();
    files.table.HashRemove(entry);
    if (entry->m_pendingLink.IsLinked())
        files.pending.Unlink(entry);
    if (entry->m_handle)
        HandleClose(HandleRecOf(entry->m_handle));
    MemFree(entry->m_name);
    delete entry;
}

// One level of `dims` from one format into another; the number of passes the
// conversion took.
uint32_t ConvertLevel(uint8_t* dst, EGrFormat dstFormat, int32_t dstPitch, const uint8_t* src,
                      EGrFormat srcFormat, Coord2u dims) {
    uint8_t* dstTable[1] = {dst};
    uint8_t* srcTable[1] = {const_cast<uint8_t*>(src)};
    int32_t  pitch[1]    = {dstPitch};
    uint32_t passes      = 1;
    // A pitch of 0 passes no pitch table at all, as SetData does for levels inside its own block;
    // the back end gives a real pitch.
    ImgBltConvert(dstTable, nullptr, dstFormat, dstPitch ? pitch : nullptr, srcTable, nullptr,
                  srcFormat, nullptr, dims, 1, 0, &passes);
    return passes;
}

// Logs the problem with the file's name (an archive id as a number) and
// gives the texture the placeholder.
void Report(CIGrTextureCubeFile* entry, const char16_t message[]) {
    // The longest result is 0x and eight digits, 10 characters and a terminator, so 16 is enough.
    char16_t shown[16];
    FileId   id   = ExtractArchiveFileId(entry->m_name, nullptr);
    const char16_t* name = entry->m_name;
    if (id) {
        StrPrintf(shown, 16, u"%#08x", id);
        name = shown;
    }
    LogMsgW(LOG_ERROR, message, name);
    entry->m_texture->SetPlaceholder();
}

// Opens, polls and decodes the entry's file. False only when the file is
// definitely missing (reported, the placeholder set).
bool Load(CIGrTextureCubeFile* entry, bool force, uint32_t* bytesRead) {
    CubeFiles& files = Files();
    // Entries off the pending list are already decoded or given up, so a repeated call does
    // nothing.
    if (!entry->m_pendingLink.IsLinked())
        return true;
    if (!entry->m_handle) {
        uint32_t error  = 0;
        entry->m_handle = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_handle) {
            // An archive file may still arrive.
            if (ExtractArchiveFileId(entry->m_name, nullptr))
                return true;
            // The entry is only taken off the list here; on false the caller still has to destroy
            // it.
            files.pending.Unlink(entry);
            Report(entry, u"Cube texture '%s' file not found");
            return false;
        }
        files.pending.InsertTail(entry);
    }
    // A read still in progress leaves the handle open and the entry pending for a later poll. With
    // force the test is skipped and the lock is taken at once.
    if (!force && !FileIsReady(entry->m_handle))
        return true;

    uint32_t    bytes = 0;
    const void* data  = FileLock(entry->m_handle, &bytes);
    if (bytesRead)
        *bytesRead += bytes;
    // A failed lock is passed on as 0 bytes and reported as an unrecognized format. The returned
    // message is a string literal, so it stays valid after the file is unlocked and closed.
    const char16_t* problem = entry->m_texture->SetFromFile(data, data ? bytes : 0);
    FileUnlock(entry->m_handle, data);
    HandleClose(HandleRecOf(entry->m_handle));
    entry->m_handle = nullptr;
    files.pending.Unlink(entry);
    // A bad file still counts as finished and returns true: its entry stays in the table, so later
    // requests for the name share the placeholder instead of reading the file again.
    if (problem)
        Report(entry, problem);
    return true;
}

CIGrTextureCubeData* CubeOf(uint32_t textureId) {
    auto* data = static_cast<CIGrTextureData*>(GrIdDeref(DDI_ID_TEXTURE, textureId));
    ASSERTMSG(data->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    return static_cast<CIGrTextureCubeData*>(data);
}

}  // namespace

// ---- The data ---------------------------------------------------------------------------

CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags) : m_flags(IGrTextureAdjustFlags(flags)) {
    ++s_textureCubeCount;
}

// Destroying the entry also takes it off the pending list and closes an open read, so the
// per-frame pass cannot reach an entry whose texture is gone.
CIGrTextureCubeData::~CIGrTextureCubeData() {
    GrImageFree(m_bits);
    if (m_file)
        DestroyEntry(m_file);
    ASSERTMSG(s_textureCubeCount, "s_textureCubeCount");
    --s_textureCubeCount;
}

CIGrTextureData* CIGrTextureCubeData::Clone(uint32_t) {
    FATAL("0");
}

void CIGrTextureCubeData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (!m_loaded && m_file && m_file->m_handle)
        Load(m_file, true, nullptr);
    // Must come after the load, which sets this flag through ReleaseCopies. If it were cleared
    // first, it would stay set and the next change of the data would skip GrIdRelease.
    m_releasePending = 0;
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims   = m_dims;
        *levels = m_levels;
    } else {
        *dims   = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

// Uses the same condition as GetInfo, so that the format always belongs to the size reported
// there.
EGrFormat CIGrTextureCubeData::GetFormat() const {
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
}

// Releases the id once per GetInfo call: further changes before the next GetInfo find the flag set
// and return early.
void CIGrTextureCubeData::ReleaseCopies() {
    m_loaded = 1;
    if (m_releasePending)
        return;
    m_releasePending = 1;
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

bool CIGrTextureCubeData::SetData(ImgCubeBlock* bits, EGrFormat format, Coord2u dims,
                                  uint32_t providedLevels, uint32_t wantedLevels, bool transfer) {
    ASSERTMSG(!m_bits, "!m_bits");
    uint32_t chain  = ImgCalcLevelCount(dims);
    // The wanted count matters only with GR_TEXTURE_FORCE_MIP_LEVELS, and then wins over the
    // single-level flag. With a chain of 9, a forced request for 4 gives 4 and one for 12 gives 9;
    // without the force flag the result is 1 or 9.
    uint32_t levels = wantedLevels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS)
                          ? (wantedLevels < chain ? wantedLevels : chain)
                      : (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1
                                                            : chain;
    // The block is checked against the texture's own level count, not the provided one, so a sound
    // block of another length is not adopted.
    bool adoptable = bits && transfer && ImgMemValidateCube(bits, format, dims, levels) == 1;
    m_format       = format;
    m_dims         = dims;
    m_levels       = levels;
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits          = ImgMemAllocCube(format, dims, levels);
        // With 3 levels provided and 9 needed, 3 are copied per face and the mip generation below
        // starts at level 3; with 9 provided and 1 needed, only the first is copied.
        uint32_t copied = providedLevels < levels ? providedLevels : levels;
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            for (uint32_t level = 0; level < copied; ++level)
                ConvertLevel(m_bits->faces[face][level], format, 0, bits->faces[face][level],
                             format, {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)});
        // Ownership was given, so once copied the caller's block is freed here and must not be
        // used afterwards.
        if (transfer)
            GrImageFree(bits);
    }
    if (m_bits && providedLevels < levels)
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
            ImgMipGenerate(m_bits->faces[face], format, dims, nullptr, providedLevels, levels);
    ReleaseCopies();
    // True tells the caller that a transfer was asked for but the block was not adopted; the
    // texture is set up all the same.
    return transfer && bits && !adoptable;
}

// Returns null on success, otherwise a message with one %s for the file name, which Report fills
// in. The decoded block is either handed to SetData or freed here.
const char16_t* CIGrTextureCubeData::SetFromFile(const void* data, uint32_t bytes) {
    ImgCubeBlock* cube   = nullptr;
    EGrFormat     format = GR_FORMATS;
    Coord2u       dims{};
    uint32_t      levels = 0;
    int result = bytes ? GrImageLoadCubeFromMemory(bytes, data, &cube, &format, &dims, &levels) : 0;
    ASSERTMSG(result == (cube != nullptr), "result == (bits != NULL)");
    const char16_t* problem = nullptr;
    if (!cube)
        problem = u"Cube texture '%s' format unrecognized";
    else if (IGrTextureCheckDims(dims) == GR_TEXTURE_DIMS_TOO_SMALL)
        problem = u"Cube texture '%s' dimensions too small";
    else if (IGrTextureCheckDims(dims) == GR_TEXTURE_DIMS_NOT_POWER_OF_TWO)
        problem = u"Cube texture '%s' dimensions not a power of two";
    else if (dims.x != dims.y)
        problem = u"Cube texture '%s' dimensions not square";
    if (problem) {
        GrImageFree(cube);
        return problem;
    }
    // A block the texture cannot adopt (fewer levels than its chain, or more
    // than a single-level texture keeps) is copied and completed instead.
    SetData(cube, format, dims, levels, levels, true);
    return nullptr;
}

void CIGrTextureCubeData::SetPlaceholder() {
    GrImageFree(m_bits);
    m_bits   = nullptr;
    m_format = GR_FORMAT_DXT1;
    m_dims   = {4, 4};
    m_levels = (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(m_dims);
    // A render target gets the placeholder's size and format but no system memory bits.
    if (!(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits = ImgMemAllocCube(GR_FORMAT_DXT1, m_dims, m_levels);
        for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face) {
            // A 4x4 DXT1 level is a single block, so this fills level 0 of the face and the
            // smaller levels are generated from it.
            std::memcpy(m_bits->faces[face][0], GR_TEXTURE_PLACEHOLDER, sizeof(GR_TEXTURE_PLACEHOLDER));
            ImgMipGenerate(m_bits->faces[face], GR_FORMAT_DXT1, m_dims, nullptr, 1, m_levels);
        }
    }
    ReleaseCopies();
}

// ---- Creation -----------------------------------------------------------------------------

HGrTextureCube GrTextureCubeCreate(ImgCubeBlock* bits, EGrFormat format, const Coord2u* dims,
                                   uint32_t levels, uint32_t flags) {
    ASSERTMSG(bits, "bits");
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
              "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERTMSG(IGrTextureCheckDims(*dims) == GR_TEXTURE_DIMS_OK,
              "!CIGrTextureCubeData::CheckDimsError(dims)");
    ASSERTMSG(levels, "levels");
    ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    auto* data = new CIGrTextureCubeData(flags);
    if (data->SetData(bits, format, *dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP)) {
        char text[128];
        StrPrintfA(text, sizeof(text),
                   "GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)",
                   dims->x, dims->y, levels);
        GrPerfTrace(text);
    }
    return IGrTextureCreateHandle(IGrTextureCreateOwner(data, true));
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t fileName[], uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
    ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    CubeFiles&  files = Files();
    // The mip flag comes from the adjusted flags, so requests that differ only before adjustment
    // still share one entry.
    CubeFileKey key{fileName, (IGrTextureAdjustFlags(flags) & GR_TEXTURE_SINGLE_LEVEL) ? 0u : 1u};
    if (CIGrTextureCubeFile* entry = files.table.HashFind(key)) {
        CIGrTextureCubeData* data = entry->m_texture;
        // Single-level use is part of the key and already agrees; other flags of the new request
        // are merged into the shared data.
        data->m_flags |= IGrTextureAdjustFlags(flags);
        CIGrTexture* owner = data->m_readOnlyTexture;
        return IGrTextureCreateHandle(owner ? owner : IGrTextureCreateOwner(data, true));
    }
    auto* data            = new CIGrTextureCubeData(flags);
    auto* entry           = new CIGrTextureCubeFile;
    entry->m_name         = StrDup(fileName);
    entry->m_mip          = key.mip;
    entry->m_lastAttempt  = files.frame;
    entry->m_texture      = data;
    files.table.HashAdd(entry, CubeFileKey{entry->m_name, entry->m_mip});
    files.pending.InsertTail(entry);
    HGrTextureCube handle = IGrTextureCreateHandle(IGrTextureCreateOwner(data, true));
    // The first attempt is made at once and decodes only if the file is ready. m_file is set after
    // success, so on failure the data never owns the entry destroyed below, and a later request
    // for the name tries the file afresh.
    if (Load(entry, false, nullptr)) {
        ASSERTMSG(!data->m_file, "!m_file");
        data->m_file = entry;
    } else {
        DestroyEntry(entry);
    }
    return handle;
}

void GrTextureCubeLoadPending() {
    CubeFiles& files = Files();
    ++files.frame;
    uint32_t bytes = 0;
    // The budget is tested between files, not within one: after 60000 bytes another file of 50000
    // is still decoded, and the pass then stops at 110000.
    while (bytes < CUBE_BYTES_PER_FRAME) {
        CIGrTextureCubeFile* entry = files.pending.Head();
        // An entry polled at frame 20 is due again at frame 30. Entries polled in this pass have a
        // difference of 0, which ends the loop once it comes round to them, and the unsigned
        // subtraction holds when the counter wraps.
        if (!entry || files.frame - entry->m_lastAttempt < CUBE_POLL_FRAMES)
            break;
        entry->m_lastAttempt = files.frame;
        files.pending.InsertTail(entry);
        // A file gone since its texture was made has been reported and shows
        // the placeholder; only its entry is left to go.
        if (!Load(entry, false, &bytes)) {
            // Cleared first, or the data's destructor would destroy the entry a second time.
            entry->m_texture->m_file = nullptr;
            DestroyEntry(entry);
        }
    }
}

uint32_t GrTextureCubeGetCount() {
    return s_textureCubeCount;
}

// ---- Back-end callback --------------------------------------------------------------------

void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dst, uint32_t dstFormat,
                       uint32_t dstPitch, uint32_t level) {
    CIGrTextureCubeData* cube = CubeOf(textureId);
    ASSERTMSG(!(cube->m_flags & DDI_TEXTURE_RENDER_TARGET),
              "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERTMSG(face < IMG_CUBE_FACES, "face < 6");
    ASSERTMSG(dstFormat < GR_FORMATS, "dstFormat < GR_FORMATS");
    // Without bits the source is the 4x4 placeholder, matching the size and format that GetInfo
    // and GetFormat report in that case.
    const uint8_t* source = GR_TEXTURE_PLACEHOLDER;
    EGrFormat      format = GR_FORMAT_DXT1;
    uint32_t       side   = ImgLevelSide(4, level);
    Coord2u        dims{side, side};
    if (cube->m_bits) {
        ASSERTMSG(level < cube->m_levels, "level < m_levels");
        dims = {ImgLevelSide(cube->m_dims.x, level), ImgLevelSide(cube->m_dims.y, level)};
        if (cube->m_bits->faces[face][level]) {
            source = cube->m_bits->faces[face][level];
            format = cube->m_format;
        } else {
            // The placeholder is one 4x4 block, so a larger level, say 64x64, has only 4x4 texels
            // converted to avoid reading past it.
            dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
        }
    }
    // More than one pass means there was no direct conversion between the two formats, which is
    // reported as a performance warning.
    if (ConvertLevel(static_cast<uint8_t*>(dst), EGrFormat(dstFormat), int32_t(dstPitch), source,
                     format, dims) > 1)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "DdiTextureCubeBlt()", EGrFormat(dstFormat),
                            format, 0);
}
