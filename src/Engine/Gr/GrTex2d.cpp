/*
 * Holds 2D textures from creation or file request to the moment a back end copies their texels.
 * File requests are shared by name and wait in a load queue that IGrTextureEndFrame polls, and a
 * finished read enters the texture through SetBits. A change either releases the texture's id as a
 * whole or grows a dirty rectangle that is sent at the next flush. Modifications queued on a
 * texture run once its bits are in, or at once when a back end asks for its info. Textures flagged
 * for device transfer drop their bits after the upload and read them again from the file when
 * needed. The queues and counters live in one module object shared by all textures.
 */
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexLoads.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex2dData.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMip.h"

namespace {

constexpr uint32_t WORK_BUDGET       = 60;
constexpr uint32_t WORK_UNLIMITED    = 0xFFFFFFFF;
constexpr uint32_t POLL_FRAMES       = 10;
// Checked before each read, not during it: after 60000 bytes another file is still read, so a
// frame can go over by the size of its last file.
constexpr uint32_t FRAME_READ_BYTES  = 65536;
constexpr uint32_t CURSOR_SIDE       = 32;

// The lists and the map hold plain pointers and own nothing. Each entry or texture keeps its own
// iterator or hash and takes itself out when it is destroyed, so a new list needs the same care in
// the destructors.
struct Texture2dModule {
    std::unordered_multimap<uint32_t, CIGrTextureFile*> names;
    std::list<CIGrTextureFile*>                         loadQueue;
    std::list<CIGrTexture2dData*>                       pending;
    std::list<CIGrTexture2dData*>                       dirty;
    uint32_t frameCounter = 0;
    uint32_t textureCount = 0;
    uint32_t workCount    = 0;
    uint32_t workBudget   = WORK_BUDGET;
    bool     readsHeld    = false;  // a test's hold on the files' reads
    bool     hooksSet     = false;
};

Texture2dModule& Module() {
    static Texture2dModule s_module;
    return s_module;
}

// The key is 0 or 1 and flips the lowest bit of the hash, so the single-level and the mip-mapped
// request for one file usually fall under different hashes. Hashes can still collide, so the
// lookup compares key and name as well.
uint32_t NameHash(const std::u16string& name, uint32_t key) {
    // Folded like the comparison, so that names differing only in case meet.
    return StrHashI(name.c_str()) ^ key;
}


// Called from the constructor of every 2D texture, but the steps are registered just once. No
// per-frame work is hooked up before the first texture exists.
void SetHooks() {
    Texture2dModule& m = Module();
    if (m.hooksSet)
        return;
    m.hooksSet = true;
    GrDeviceSetFrameStep(GR_FRAME_STEP_TEXTURE_COUNT, IGrTextureResetWork);
    GrDeviceSetFrameStep(GR_FRAME_STEP_TEXTURE_WORK, IGrTextureEndFrame);
    GrDeviceSetFlushHook([](uint32_t) { IGrTextureFlushDirty(); });
}

void StrToWideAscii(char16_t out[128], const char* text) {
    uint32_t i = 0;
    // Stops at 127 characters to leave room for the terminator. The cast through uint8_t keeps a
    // byte such as 0xE9 from being sign-extended to 0xFFE9 where char is signed.
    for (; text[i] && i < 127; ++i)
        out[i] = char16_t(uint8_t(text[i]));
    out[i] = 0;
}

// The message is a format with one %s for the file name. Clearing m_dataValid makes Released()
// false, so a failed file is not read again on each use. The old bits must be freed and nulled
// first because SetBits asserts that there are none, and the placeholder is freed here because
// SetBits was told to copy it.
void ReportError(CIGrTexture2dData* data, const char* message, const std::u16string& name) {
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(name.c_str(), display);
    char16_t format[128];
    StrToWideAscii(format, message);
    LogMsgW(LOG_ERROR, format, display);
    data->m_dataValid = 0;
    MemFree(data->m_bits);
    data->m_bits        = nullptr;
    ImgBits placeholder = data->PlaceholderBits();
    bool    rejected    = false;
    data->SetBits(placeholder, GR_FORMAT_DXT1, {4, 4}, 1, 0, false, &rejected);
    MemFree(placeholder);
}

}  // namespace

// ---- Module queries --------------------------------------------------------------------

uint32_t& IGrTextureWorkCount() {
    return Module().workCount;
}

uint32_t IGrTextureWorkBudget() {
    return Module().workBudget;
}

CIGrTexture2dData* IGrTexturePendingHead() {
    return Module().pending.empty() ? nullptr : Module().pending.front();
}

// Moves the texture to the front if it is already listed, so it never appears twice. JoinPending
// does the same for the tail.
void IGrTexturePendingPushFront(CIGrTexture2dData* data) {
    Texture2dModule& m = Module();
    if (data->m_inPending)
        m.pending.erase(data->m_pendingIt);
    data->m_pendingIt = m.pending.insert(m.pending.begin(), data);
    data->m_inPending = true;
}

// ---- File entries ------------------------------------------------------------------------

CIGrTextureFile::~CIGrTextureFile() {
    // Only the entry's own links are undone here. The texture's m_file pointer is not cleared, so
    // whoever deletes an entry must do that itself if the texture lives on, as MakeExclusive does.
    Texture2dModule& m = Module();
    if (m_file)
        HandleClose(HandleRecOf(m_file));
    LeaveNames();
    if (m_queued)
        m.loadQueue.erase(m_queueIt);
}

void CIGrTextureFile::LeaveNames() {
    if (!m_named)
        return;
    // Several entries can share a hash, so the one to remove is found by its address. The loop
    // must stop after the erase, which invalidates the iterator.
    auto range = Module().names.equal_range(m_hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == this) {
            Module().names.erase(it);
            break;
        }
    m_named = false;
}

// An entry already queued is moved, not added again. This gives the polling its rotation: a file
// that is not ready goes behind the others instead of blocking them.
void CIGrTextureFile::QueueAtTail() {
    Texture2dModule& m = Module();
    if (m_queued)
        m.loadQueue.erase(m_queueIt);
    m_queueIt = m.loadQueue.insert(m.loadQueue.end(), this);
    m_queued  = true;
}

void CIGrTextureFile::Unqueue() {
    if (m_queued)
        Module().loadQueue.erase(m_queueIt);
    m_queued = false;
}

// 0 only for a disk file that cannot be opened.
uint32_t CIGrTextureFile::Load(bool wait, uint32_t* bytes) {
    // An entry outside the queue has nothing left to read. The result 1 therefore means only that
    // the file did not fail to open; it does not say that the texture has its bits.
    if (!m_queued)
        return 1;
    if (!m_file) {
        const bool archived = FileNameToId(m_name.c_str()) != 0;
        // Without an archive yet, an archive name waits like a file still on its way.
        if (archived && !FileArchiveHasDefault())
            return 1;
        m_file = FileOpen(m_name.c_str(), FILE_OPEN_READ, nullptr);
        if (!m_file) {
            // An archive file may still be on its way: it stays queued.
            return archived ? 1 : 0;
        }
        QueueAtTail();
    }
    // With wait set, both the readiness test and the test hold are passed over and the read goes
    // straight to FileLock. Otherwise the entry stays queued with its file open and a later poll
    // tries again.
    if (!wait && (Module().readsHeld || !FileIsReady(m_file)))
        return 1;
    uint32_t    size   = 0;
    const void* locked = FileLock(m_file, &size);
    if (bytes)
        *bytes += size;
    ImgBits   bits   = nullptr;
    EGrFormat format = GR_FORMATS;
    Coord2u   dims   = {0, 0};
    uint32_t  levels = 0;
    int       result = GrImageLoadFromMemory(size, locked, &bits, nullptr, &format, &dims, &levels);
    ASSERTMSG(result == (bits != nullptr), "result == (bits != NULL)");
    FileUnlock(m_file, locked);
    // The decoded bits stand on their own, so the file is closed and the entry leaves the queue
    // before the result is judged. From here on, success and decoding errors alike count as
    // handled, and a further Load returns at once.
    HandleClose(HandleRecOf(m_file));
    m_file = nullptr;
    Unqueue();
    CIGrTexture2dData* data = m_data;
    if (!bits) {
        ReportError(data, "Texture '%s' format unrecognized", m_name);
        return 1;
    }
    // The decoded block belongs to this method until SetBits takes it, so each refusal has to free
    // it. Returning 1 keeps the callers from reporting the file as missing on top of the error
    // logged here.
    switch (IGrTextureCheckDims(dims)) {
    case GR_TEXTURE_DIMS_TOO_SMALL:
        MemFree(bits);
        ReportError(data, "Texture '%s' dimensions too small", m_name);
        return 1;
    case GR_TEXTURE_DIMS_NOT_POWER_OF_TWO:
        MemFree(bits);
        ReportError(data, "Texture '%s' dimensions not a power of two", m_name);
        return 1;
    default:
        break;
    }
    bool rejected = false;
    data->SetBits(bits, format, dims, levels, levels, true, &rejected);
    // The decoder's block has room for the full chain; one that cannot be
    // adopted was copied, and the copy is the texture's.
    return 1;
}

// ---- CIGrTexture2dData ---------------------------------------------------------------------

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) {
    m_flags = IGrTextureAdjustFlags(flags);
    ++Module().textureCount;
    SetHooks();
}

CIGrTexture2dData::~CIGrTexture2dData() {
    Texture2dModule& m = Module();
    // Each discard unlinks the head, which ends the loop. The queued modifications go first, while
    // the texture's bits and list links are still intact.
    while (m_modHead)
        IGrTextureModDiscard(m_modHead);
    MemFree(m_bits);
    delete m_file;
    ASSERTMSG(m.textureCount, "s_textureCount");
    --m.textureCount;
    if (m_inDirty)
        m.dirty.erase(m_dirtyIt);
    if (m_inPending)
        m.pending.erase(m_pendingIt);
}

ImgBits CIGrTexture2dData::PlaceholderBits() {
    // The level table and the texels are freed together by one MemFree, which is the caller's
    // duty. A 4x4 DXT1 level is a single block of 8 bytes.
    ImgBits bits = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    std::memcpy(bits[0], GR_TEXTURE_PLACEHOLDER, 8);
    return bits;
}

bool CIGrTexture2dData::RunReadyChecks(bool setReady) {
    // The texture has to be ready, and its id released as changed, before the modifications that
    // waited for its bits are run.
    if (setReady)
        m_ready = 1;
    MarkChanged();
    if (m_modHead)
        IGrTextureRunModifications(this, false);
    return true;
}

void CIGrTexture2dData::SetBits(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t provided,
                                uint32_t requested, bool transfer, bool* rejected) {
    // provided is the number of levels in bits, and requested counts only with
    // GR_TEXTURE_FORCE_MIP_LEVELS. With transfer set the block is no longer the caller's: it is
    // adopted, or freed here after any copy. A caller must free or null the old bits before
    // calling.
    ASSERTMSG(!m_bits, "!m_bits");
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != CURSOR_SIDE || dims.y != CURSOR_SIDE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        if (transfer)
            MemFree(bits);
        return;
    }
    // A block is adopted only if it validates for the full chain of its dimensions, even when
    // fewer levels will be used. The missing levels can then be generated inside it without a new
    // allocation.
    const bool adoptable = bits && transfer && ImgMemValidate(bits, format, dims, ImgCalcLevelCount(dims), false);
    *rejected            = transfer && !adoptable;
    uint32_t levels;
    if (requested && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        levels = requested;
    else if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
        levels = 1;
    else
        levels = ImgCalcLevelCount(dims);
    m_format = format;
    m_dims   = dims;
    m_levels = levels;
    if (adoptable) {
        m_bits = bits;
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        m_bits          = ImgMemAlloc(format, dims, levels, nullptr);
        uint32_t copied = provided < levels ? provided : levels;
        ImgBltConvert(m_bits, nullptr, format, nullptr, bits, nullptr, format, nullptr, dims, copied, 0, nullptr);
        if (*rejected)
            MemFree(bits);
    } else if (bits && *rejected) {
        MemFree(bits);
    }
    // Fills the levels the source did not bring: with 3 provided out of 7, levels 0 to 2 are
    // copied and 3 to 6 are generated. If the source has more levels than needed, nothing is
    // generated.
    if (m_bits && provided < levels)
        ImgMipGenerate(m_bits, format, dims, nullptr, provided, levels);
    RunReadyChecks(true);
}

void CIGrTexture2dData::SetBlank(EGrFormat format, Coord2u dims, uint32_t requested) {
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != CURSOR_SIDE || dims.y != CURSOR_SIDE)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        return;
    }
    m_format = format;
    m_dims   = dims;
    // The render target test comes first, so a render target has one level whatever was requested.
    // No bits are allocated here: until something fills it, any other blank texture is reported to
    // the back ends as the 4x4 placeholder.
    if (m_flags & DDI_TEXTURE_RENDER_TARGET)
        m_levels = 1;
    else if (requested && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        m_levels = requested;
    else if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
        m_levels = 1;
    else
        m_levels = ImgCalcLevelCount(dims);
    RunReadyChecks(true);
}

void CIGrTexture2dData::MarkChanged() {
    // m_changed stays set until a back end asks through GetInfo. Until then the id was already
    // released once, and further changes have nothing to add.
    if (m_changed)
        return;
    m_changed = 1;
    // A whole change covers any rectangle, so the pending partial update is dropped.
    if (m_inDirty) {
        Module().dirty.erase(m_dirtyIt);
        m_inDirty = false;
    }
    if (m_id != DDI_INVALID_ID)
        GrIdRelease(DDI_ID_TEXTURE, m_id);
}

void CIGrTexture2dData::AddDirtyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // A back end that has yet to fetch the whole texture needs no rectangle.
    if (m_changed)
        return;
    if (!m_inDirty) {
        m_dirtyRect[0] = x0;
        m_dirtyRect[1] = y0;
        m_dirtyRect[2] = x1;
        m_dirtyRect[3] = y1;
        m_dirtyIt      = Module().dirty.insert(Module().dirty.end(), this);
        m_inDirty      = true;
        return;
    }
    // One box covers all changes until the flush, including texels between them: (0,0,8,8) joined
    // with (16,4,24,12) gives (0,0,24,12).
    m_dirtyRect[0] = x0 < m_dirtyRect[0] ? x0 : m_dirtyRect[0];
    m_dirtyRect[1] = y0 < m_dirtyRect[1] ? y0 : m_dirtyRect[1];
    m_dirtyRect[2] = x1 > m_dirtyRect[2] ? x1 : m_dirtyRect[2];
    m_dirtyRect[3] = y1 > m_dirtyRect[3] ? y1 : m_dirtyRect[3];
}

void CIGrTexture2dData::AddWholeDirty() {
    AddDirtyRect(0, 0, m_dims.x, m_dims.y);
}

void CIGrTexture2dData::JoinPending() {
    Texture2dModule& m = Module();
    if (m_inPending)
        m.pending.erase(m_pendingIt);
    m_pendingIt = m.pending.insert(m.pending.end(), this);
    m_inPending = true;
}

void CIGrTexture2dData::LeavePending() {
    if (m_inPending)
        Module().pending.erase(m_pendingIt);
    m_inPending = false;
}

bool CIGrTexture2dData::Released() const {
    // The bits are gone but can be read again from the file. A texture whose file failed has
    // m_dataValid at 0 and is left on the placeholder.
    return !m_bits && m_dataValid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file;
}

void CIGrTexture2dData::Reload(bool wait) {
    ASSERTMSG(m_file, "m_file");
    m_ready = 0;
    // Load ignores an entry that is not queued, so queueing has to come before the waiting read.
    // Without wait, the per-frame polling picks the entry up.
    m_file->QueueAtTail();
    if (wait) {
        if (!m_file->Load(true, nullptr)) {
            // The file has gone since it was read: the placeholder, once.
            m_file->Unqueue();
            ReportError(this, "Texture '%s' file not found", m_file->m_name);
        }
    }
}

void CIGrTexture2dData::ReloadIfReleased() {
    if (Released())
        Reload(true);
}

void CIGrTexture2dData::FinishLoad() {
    // Waits only for a file that is already open. An archive file that could not be opened yet is
    // not waited for, and the texture goes on as the placeholder.
    if (m_file && m_file->m_queued && m_file->m_file && !m_ready)
        m_file->Load(true, nullptr);
}

void CIGrTexture2dData::RemoveOwner(CIGrTexture* owner) {
    if (m_ownerCount == 1) {
        // The last owner: queued work that only it would see is dropped.
        CIGrTextureMod* mod = m_modTail;
        // Walks from the newest modification to the oldest and stops at the first that has to be
        // kept, since the work before it may still matter to it. The previous link is read before
        // the discard, which ends the modification.
        while (mod) {
            CIGrTextureMod* prev = IGrTextureModPrev(mod, this);
            if (!IGrTextureModDiscardable(mod, this))
                break;
            IGrTextureModDiscard(mod);
            mod = prev;
        }
    }
    // Comes last because it may delete this object.
    CIGrTextureData::RemoveOwner(owner);
}

void CIGrTexture2dData::Uploaded() {
    if (!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE))
        return;
    // The checks state what makes dropping the bits possible: no modification or blit will read
    // them from memory, and there is a file to bring them back.
    ASSERTMSG(!m_modHead, "!m_modHead");
    ASSERTMSG(!(m_flags & GR_TEXTURE_BLIT_SOURCE), "!(m_flags & GR_TEXTURE_BLIT_SOURCE)");
    ASSERTMSG(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION), "!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    ASSERTMSG(m_file, "m_file");
    MemFree(m_bits);
    m_bits = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERTMSG(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE), "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    auto* copy        = new CIGrTexture2dData(flags);
    copy->m_dataValid = m_dataValid;
    // The bits can be copied at once only if they are final. Otherwise the copy is queued as a
    // modification of its own, so the clone receives the source's contents once they are there.
    if (!m_modHead && m_ready)
        copy->CopyFrom(this);
    else
        IGrTextureModQueueCopy(copy, this);
    copy->MarkChanged();
    return copy;
}

void CIGrTexture2dData::ApplyModifications() {
    // The load is finished first, since the modifications work on the bits it brings.
    FinishLoad();
    if (m_modHead)
        IGrTextureRunModifications(this, true);
}

void CIGrTexture2dData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (m_modHead || !m_ready) {
        FinishLoad();
        if (m_modHead)
            IGrTextureRunModifications(this, true);
    }
    // The back end is about to take the current contents, so from here MarkChanged and
    // AddDirtyRect record changes again.
    m_changed = 0;
    ReloadIfReleased();
    // Without bits the answer describes the placeholder: 4x4, one level. GetFormat and
    // DdiTextureBlt must give the same picture, or a back end would size its copy wrongly. Render
    // targets have no bits either but report their real dimensions.
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims   = m_dims;
        *levels = m_levels;
    } else {
        *dims   = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

EGrFormat CIGrTexture2dData::GetFormat() const {
    // The const is cast away because asking for the format may read the file again, which replaces
    // the bits and the format.
    const_cast<CIGrTexture2dData*>(this)->ReloadIfReleased();
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
}

bool CIGrTexture2dData::IsReady() const {
    return m_ready && !m_modHead;
}

bool CIGrTexture2dData::MakeExclusive() {
    // The false result makes IGrTextureMakeUnique clone the data for the owner that wants to
    // write.
    if (m_ownerCount > 1)
        return false;
    if (!m_file)
        return true;
    // Later requests of the file must not share this data any more.
    if (!m_file->m_queued) {
        // Once written to, the texture no longer matches its file, so the entry goes and takes its
        // name out of the map. An entry still waiting for its read has to stay to deliver the
        // bits, and loses only its name.
        delete m_file;
        m_file = nullptr;
    } else {
        m_file->LeaveNames();
    }
    return true;
}

int CIGrTexture2dData::Save(const char16_t fileName[]) {
    ASSERTMSG(m_bits, "m_bits");
    return GrImageSaveFile(fileName, m_bits, nullptr, m_format, &m_dims, m_levels);
}

ImgBits CIGrTexture2dData::GetLevel(uint32_t level, EGrFormat* format, Coord2u* dims) {
    ASSERTMSG(!(m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ReloadIfReleased();
    if (!m_bits) {
        *format     = GR_FORMATS;
        // Sides of the placeholder's levels: 4, 2, 1, and 1 from then on. Capping the shift at 3
        // keeps it in range for any level.
        uint32_t s  = (4u >> (level < 3 ? level : 3));
        *dims       = {s ? s : 1, s ? s : 1};
        return nullptr;
    }
    ASSERTMSG(level < m_levels, "level < m_levels");
    *format = m_format;
    *dims   = {ImgLevelSide(m_dims.x, level), ImgLevelSide(m_dims.y, level)};
    // Points into the level table, so element 0 of the result is the requested level. The pointer
    // lasts only as long as the texture's current bits.
    return m_bits + level;
}

void CIGrTexture2dData::CopyFrom(CIGrTexture2dData* source) {
    MemFree(m_bits);
    m_bits      = nullptr;
    m_format    = source->m_format;
    m_dims      = source->m_dims;
    // The level count follows this texture's own flags, not the source's. A source with one level
    // copied into a chain of three gives level 0 by copy and levels 1 and 2 by generation.
    m_levels    = (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(m_dims);
    m_dataValid = source->m_dataValid;
    if (source->m_bits) {
        m_bits          = ImgMemAlloc(m_format, m_dims, m_levels, nullptr);
        uint32_t copied = source->m_levels < m_levels ? source->m_levels : m_levels;
        ImgBltConvert(m_bits, nullptr, m_format, nullptr, source->m_bits, nullptr, m_format, nullptr, m_dims, copied,
                      0, nullptr);
        if (copied < m_levels)
            ImgMipGenerate(m_bits, m_format, m_dims, nullptr, copied, m_levels);
    }
    m_ready = 1;
    MarkChanged();
}

// ---- Creation -------------------------------------------------------------------------------

namespace {

void CheckCreate(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels) {
    ASSERT(bits);
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERTMSG(IGrTextureCheckDims(dims) == GR_TEXTURE_DIMS_OK, "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERT(levels);
}

CIGrTexture* CreateFromBits(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags) {
    CheckCreate(bits, format, dims, levels);
    auto* data     = new CIGrTexture2dData(flags);
    bool  rejected = false;
    // The transfer bit is read from the caller's flags, because the flags stored in the data have
    // lost it.
    data->SetBits(bits, format, dims, levels, levels, (flags & GR_TEXTURE_TRANSFER_OWNERSHIP) != 0, &rejected);
    return IGrTextureCreateOwner(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture CreateBlank(EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags) {
    auto* data = new CIGrTexture2dData(flags);
    data->SetBlank(format, dims, levels);
    return IGrTextureCreateHandle(IGrTextureCreateOwner(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

}  // namespace

HGrTexture GrTextureCreate(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return IGrTextureCreateHandle(CreateFromBits(bits, format, dims, levels, flags));
}

CIGrTexture* IGrTextureCreate(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags) {
    CIGrTexture* owner = CreateFromBits(bits, format, dims, levels, flags);
    // A new owner starts with no references. This one belongs to the caller, who gets no handle
    // and must release it.
    HandleObjectAddRef(owner);
    return owner;
}

HGrTexture GrTextureCreateBlank(EGrFormat format, Coord2u dims, uint32_t levels, uint32_t flags) {
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    ASSERTMSG(IGrTextureCheckDims(dims) == GR_TEXTURE_DIMS_OK, "!CIGrTexture2dData::CheckDimsError(dims)");
    // An explicit level count takes effect in SetBlank only together with the force flag.
    ASSERTMSG(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS), "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)");
    return CreateBlank(format, dims, levels, flags | GR_TEXTURE_ENABLE_MODIFICATION);
}

HGrTexture GrTextureCreateRenderTargetFormat(Coord2u dims, EGrFormat format, bool extra) {
    uint32_t flags = DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_SINGLE_LEVEL_SAMPLING;
    if (extra)
        flags |= GR_TEXTURE_RENDER_TARGET_EXTRA;
    return CreateBlank(format, dims, 1, flags);
}

HGrTexture GrTextureCreateRenderTarget(Coord2u dims, bool withAlpha) {
    return GrTextureCreateRenderTargetFormat(dims, withAlpha ? GR_FORMAT_ARGB_8888 : GR_FORMAT_XRGB_8888, false);
}

namespace {

CIGrTexture2dData* Data2d(HGrTexture texture) {
    CIGrTexture* owner = IGrTextureFromHandle(texture);
    ASSERTMSG(owner, "texturePtr");
    // An HGrTexture can also stand for a cube texture, so the type is checked before the cast.
    ASSERTMSG(IGrTextureGetType(owner) == DDI_TEXTURE_2D, "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(owner->m_data);
}

}  // namespace

void GrTextureSetRenderTargetDims(HGrTexture texture, Coord2u dims, EGrFormat format) {
    CIGrTexture2dData* data = Data2d(texture);
    ASSERTMSG(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET, "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
    data->m_dims   = dims;
    data->m_format = format;
    // There are no bits to resize, so releasing the id is enough. It is done directly because
    // MarkChanged would return early while m_changed is still set.
    if (data->m_id != DDI_INVALID_ID)
        GrIdRelease(DDI_ID_TEXTURE, data->m_id);
}

HGrTexture GrTextureCreateFromFile(const char16_t fileName[], uint32_t flags) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
    Texture2dModule&  m    = Module();
    // Single-level and mip-mapped requests for the same file get separate textures, since their
    // level counts differ.
    const uint32_t    key  = (flags & GR_TEXTURE_SINGLE_LEVEL) ? 0 : 1;
    std::u16string    name = fileName;
    const uint32_t    hash = NameHash(name, key);
    CIGrTextureFile*  hit  = nullptr;
    auto              range = m.names.equal_range(hash);
    for (auto it = range.first; it != range.second && !hit; ++it)
        if (it->second->m_key == key && !StrCmpI(it->second->m_name.c_str(), fileName))
            hit = it->second;
    CIGrTexture2dData* data;
    const bool         miss = !hit;
    if (hit) {
        data = hit->m_data;
        // The shared texture was meant to live on the device only, but this request needs its bits
        // in memory. If they are already gone the file is queued again without waiting, and
        // clearing the flag makes Uploaded keep them from now on.
        if ((data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
            (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))) {
            if (data->m_dataValid && !data->m_bits && data->m_file)
                data->Reload(false);
            data->m_flags &= ~DDI_TEXTURE_TRANSFER_DEVICE;
        }
        // The flags of all requests add up on the shared data. This must precede the creation of
        // the owner, since AddOwner accepts a second owner only when the modification flag is set.
        data->m_flags |= IGrTextureAdjustFlags(flags);
    } else {
        data            = new CIGrTexture2dData(flags);
        hit             = new CIGrTextureFile;
        hit->m_name     = name;
        hit->m_key      = key;
        hit->m_lastPoll = m.frameCounter;
        hit->m_data     = data;
        hit->m_hash     = hash;
        hit->m_named    = true;
        m.names.emplace(hash, hit);
        // The entry has to be queued before the first Load below, which would otherwise do
        // nothing.
        hit->QueueAtTail();
    }
    CIGrTexture* owner;
    // Each modifiable request gets an owner of its own, while read-only requests share one.
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        owner = IGrTextureCreateOwner(data, false);
    else if (data->m_readOnlyTexture)
        owner = data->m_readOnlyTexture;
    else
        owner = IGrTextureCreateOwner(data, true);
    HGrTexture handle = IGrTextureCreateHandle(owner);
    if (miss) {
        // The first read starts at once.
        if (!hit->Load(false, nullptr)) {
            ReportError(data, "Texture '%s' file not found", name);
            // Nothing keeps the entry: a later request tries again.
            delete hit;
        } else {
            ASSERTMSG(!data->m_file, "!m_file");
            // The entry is kept even if the read is already complete: it lets later requests find
            // the texture by name and lets released bits be read again.
            data->m_file = hit;
        }
    }
    return handle;
}

// ---- Per frame ------------------------------------------------------------------------------

void IGrTextureResetWork() {
    Module().workCount = 0;
}

void IGrTextureEndFrame() {
    Texture2dModule& m = Module();
    ++m.frameCounter;
    uint32_t bytes = 0;
    // Ends after one round at the latest, because an entry just polled is no longer due. An entry
    // polled in frame 100 is due again in frame 110, and the unsigned difference stays right when
    // the counter wraps.
    while (!m.loadQueue.empty() && bytes < FRAME_READ_BYTES) {
        CIGrTextureFile* entry = m.loadQueue.front();
        if (m.frameCounter - entry->m_lastPoll < POLL_FRAMES)
            break;
        entry->m_lastPoll = m.frameCounter;
        // Moved before the read, so a file that is not ready waits behind the rest.
        entry->QueueAtTail();
        if (!entry->Load(false, &bytes)) {
            // Opened once already: the file has gone since.
            ReportError(entry->m_data, "Texture '%s' file not found", entry->m_name);
            entry->Unqueue();
        }
    }
    // Runs after the reads, so modifications can use bits that came in during this frame.
    IGrTextureModEndFrame();
}

void IGrTextureFlushDirty() {
    Texture2dModule& m = Module();
    while (!m.dirty.empty()) {
        CIGrTexture2dData* data = m.dirty.front();
        // Unlinked and unmarked before the update is sent, so m_dirtyIt is never used stale and
        // the texture can collect a new rectangle straight away.
        m.dirty.pop_front();
        data->m_inDirty = false;
        if (data->m_id != DDI_INVALID_ID)
            GrIdSendTextureUpdate(data->m_id, data->m_dirtyRect);
    }
}

void GrTextureLimitUpdates(bool on) {
    Module().workBudget = on ? WORK_BUDGET : WORK_UNLIMITED;
}

// ---- Queries --------------------------------------------------------------------------------

uint32_t GrTextureSampleAlpha(HGrTexture texture, const float uv[2], uint32_t level) {
    CIGrTexture2dData* data = Data2d(texture);
    data->ReloadIfReleased();
    // Sampling needs final bits, so an open read is finished and queued modifications are run
    // here, whatever they cost.
    if (data->m_modHead || !data->m_ready)
        data->ApplyModifications();
    // A level past the end is read as the smallest one. Any format but DXT5, and a texture without
    // bits, samples as 0.
    if (data->m_levels && level >= data->m_levels)
        level = data->m_levels - 1;
    EGrFormat format;
    Coord2u   dims;
    ImgBits   bits = data->GetLevel(level, &format, &dims);
    if (!bits || format != GR_FORMAT_DXT5)
        return 0;
    return ImgSampleAlpha(bits[0], format, dims, uv[0], uv[1]);
}

void GrTextureSolidColorBlock(uint32_t color, EGrFormat* format, uint8_t block[16]) {
    // The top byte is alpha. For 0x80FF0000 it is 128, neither end of the range, so the result is
    // a DXT5 block: 8 bytes of alpha, then 8 of colour 0xFF0000. For DXT1 only the first 8 bytes
    // of block are written.
    const uint32_t alpha = color >> 24;
    if (alpha == 0) {
        *format = GR_FORMAT_DXT1;
        std::memcpy(block, GR_TEXTURE_PLACEHOLDER, 8);
    } else if (alpha == 255) {
        *format = GR_FORMAT_DXT1;
        DxtSolidColorBlock(block, color & 0xFFFFFF, false);
    } else {
        *format = GR_FORMAT_DXT5;
        DxtSolidAlphaBlock(block, alpha);
        DxtSolidColorBlock(block + 8, color & 0xFFFFFF, false);
    }
}

HGrTexture GrBuildColorTexture(uint32_t color) {
    EGrFormat format;
    uint8_t   block[16];
    GrTextureSolidColorBlock(color, &format, block);
    ImgBits bits = ImgMemAlloc(format, {4, 4}, 1, nullptr);
    std::memcpy(bits[0], block, format == GR_FORMAT_DXT1 ? 8 : 16);
    // With the transfer flag SetBits either keeps the block or frees it after copying, so it is
    // not freed here.
    return GrTextureCreate(bits, format, {4, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// ---- Back-end callbacks -----------------------------------------------------------------------

namespace {

CIGrTexture2dData* DerefData(uint32_t textureId) {
    auto* data = static_cast<CIGrTextureData*>(GrIdDeref(DDI_ID_TEXTURE, textureId));
    ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(data);
}

}  // namespace

void DdiTextureBlt(uint32_t textureId, void* dst, uint32_t dstFormat, uint32_t dstPitch, uint32_t level) {
    CIGrTexture2dData* data = DerefData(textureId);
    EGrFormat          format;
    Coord2u            dims;
    ImgBits            bits = data->GetLevel(level, &format, &dims);
    uint8_t            placeholder[8];
    uint8_t*           placeholderTable[1] = {placeholder};
    // Without bits the placeholder block is converted instead, through a table of one level
    // because the converter expects level tables. The dimensions from GetLevel are already those
    // of the placeholder's level.
    if (!bits) {
        std::memcpy(placeholder, GR_TEXTURE_PLACEHOLDER, 8);
        bits   = placeholderTable;
        format = GR_FORMAT_DXT1;
        dims   = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
    }
    uint8_t*      destTable[1]   = {static_cast<uint8_t*>(dst)};
    const int32_t destPitches[1] = {int32_t(dstPitch)};
    uint32_t      passes         = 1;
    ImgBltConvert(destTable, nullptr, EGrFormat(dstFormat), destPitches, bits, nullptr, format, nullptr, dims, 1, 0,
                  &passes);
    // A conversion that took two passes had no direct path between the formats and is reported as
    // a performance warning.
    if (passes == 2)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "DdiTextureBlt()", EGrFormat(dstFormat), format, 0);
}

void DdiTextureBltRect(uint32_t textureId, void* const* dstLevels, uint32_t dstFormat, const uint32_t position[2],
                       const uint32_t dimensions[2], const uint32_t* pitches, const uint32_t rect[4],
                       uint32_t levelCount) {
    // An id that is no longer valid is ignored here, whereas DdiTextureBlt expects a live one.
    if (!GrIdIsValid(DDI_ID_TEXTURE, textureId))
        return;
    CIGrTexture2dData* data = DerefData(textureId);
    ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    data->ReloadIfReleased();
    if (!data->m_bits)
        return;
    int32_t destPitches[MAX_LEVEL_COUNT] = {};
    // Stops at MAX_LEVEL_COUNT, the size of the local array. If the caller gives no pitches, null
    // is passed on instead of the zeros.
    for (uint32_t i = 0; i < levelCount && i < MAX_LEVEL_COUNT; ++i)
        destPitches[i] = pitches ? int32_t(pitches[i]) : 0;
    uint32_t passes = 1;
    ImgBltRect(const_cast<ImgBits>(reinterpret_cast<uint8_t* const*>(dstLevels)), nullptr, EGrFormat(dstFormat),
               {position[0], position[1]}, {dimensions[0], dimensions[1]}, pitches ? destPitches : nullptr,
               data->m_bits, nullptr, data->m_format, {rect[0], rect[1], rect[2], rect[3]}, data->m_dims, nullptr,
               levelCount, 0, &passes);
    if (passes == 2)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "DdiTextureBltRect()", EGrFormat(dstFormat), data->m_format, 0);
}

// ---- Tests and reports ----------------------------------------------------------------------

GrTexture2dState GrTexture2dGetState() {
    Texture2dModule& m = Module();
    return {m.textureCount, m.workCount, m.workBudget, m.frameCounter, uint32_t(m.loadQueue.size()),
            uint32_t(m.pending.size())};
}

void GrTexture2dHoldReadsForTest(bool held) {
    Module().readsHeld = held;
}

uint32_t GrTexture2dReadingFiles() {
    uint32_t reading = 0;
    // Counts files that are open but still being read; entries whose file could not be opened yet
    // are left out.
    for (const CIGrTextureFile* entry : Module().loadQueue)
        reading += entry->m_file && !FileIsReady(entry->m_file);
    return reading;
}

void GrTexture2dTakeInReadFiles() {
    std::list<CIGrTextureFile*>& queue = Module().loadQueue;
    // Each load takes its entry out of the queue, and the work it runs may
    // end other textures and their entries: the queue is searched again.
    // Held reads stay queued (a load would leave its entry where it is).
    while (!Module().readsHeld) {
        auto ready = std::find_if(queue.begin(), queue.end(), [](const CIGrTextureFile* entry) {
            return entry->m_file && FileIsReady(entry->m_file);
        });
        if (ready == queue.end())
            break;
        (*ready)->Load(false, nullptr);
    }
    IGrTextureModRunPending(true);
}

GrTexture2dView GrTexture2dGetView(HGrTexture texture) {
    CIGrTexture2dData* d = Data2d(texture);
    uint32_t           queued = 0;
    // Next takes the texture as well as the modification, because a queued copy involves two
    // textures.
    for (CIGrTextureMod* mod = d->m_modHead; mod; mod = IGrTextureModNext(mod, d))
        ++queued;
    // The view borrows the bits pointer, which goes stale as soon as the texture's bits are
    // replaced or freed.
    return {d->m_ready != 0, d->m_dataValid != 0, d->m_changed != 0, d->m_bits != nullptr, d->m_dims, d->m_levels,
            d->m_format, d->m_flags, queued, d->m_bits};
}
