/*
 * Keeps one record per file id in a hash table whose list order doubles as the use order. Acquire
 * loads a file on first demand and counts a reference, Get hands out further handles while a
 * reference is held, and Release only lowers the count. Textures are closed by Trim or the
 * destructor, so a released file can be acquired again without loading. Callers receive duplicated
 * handles, separate from the one the record owns.
 */
#include "Client/Ui/Game/Controls/GmCtlTextureCache.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t TEXCACHE_FLAGS     = 48;
constexpr uint32_t TEXCACHE_MAX_SLOTS = 1u << 12;

}  // namespace

// The record owns its texture handle, which has to be closed before the record is deleted.
struct GmCtlTextureCache::Record {
    FileId     fileId = 0;
    THashLink  link;
    HGrTexture texture        = nullptr;
    // Counts Acquire calls not yet matched by Release; handles given out by Get do not add to it.
    uint32_t   m_referenceCount = 0;

    uint32_t GetReferenceCount() const { return m_referenceCount; }
    bool     operator==(const THashKeyU32& key) const { return fileId == key.m_key; }
};

GmCtlTextureCache::GmCtlTextureCache()
    : m_textureTable(new THash<Record, THashKeyU32>(offsetof(Record, link), TEXCACHE_MAX_SLOTS, 8)) {}

// Every Acquire must have been matched by a Release by now, since a record still referenced
// asserts.
GmCtlTextureCache::~GmCtlTextureCache() {
    ASSERTMSG(m_textureTable, "m_textureTable");
    while (Record* imageRecord = m_textureTable->Head()) {
        ASSERTMSG(!imageRecord->GetReferenceCount(), "!imageRecord->GetReferenceCount()");
        m_textureTable->HashRemove(imageRecord);
        HandleClose(HandleRecOf(imageRecord->texture));
        delete imageRecord;
        --m_textureCount;
    }
    ASSERTMSG(!m_textureCount, "!m_textureCount");
    delete m_resize;
    delete m_textureTable;
}

void GmCtlTextureCache::SetResizeParam(const GmCtlTextureResize* param) {
    if (!param) {
        delete m_resize;
        m_resize = nullptr;
        return;
    }
    // The parameter is copied, so the caller's struct need not outlive the call.
    if (!m_resize)
        m_resize = new GmCtlTextureResize;
    *m_resize = *param;
}

GmCtlTextureCache::Record* GmCtlTextureCache::Find(FileId fileId) const {
    return m_textureTable->HashFind(THashKeyU32{fileId});
}

GmCtlTextureCache::Record* GmCtlTextureCache::FindOrLoad(FileId fileId) {
    // A cached record is returned as it was loaded, even if the resize parameter has changed
    // since.
    if (Record* found = Find(fileId))
        return found;
    auto* record   = new Record;
    record->fileId = fileId;
    ListNodeInit2(&record->link);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToNameStream(fileId, 0, name);
    record->texture = GrTextureCreateFromFile(name, TEXCACHE_FLAGS);
    if (m_resize) {
        HGrTexture blank = GrTextureCreateBlank(m_resize->format, {m_resize->width, m_resize->height}, 0,
                                                TEXCACHE_FLAGS);
        GrTextureBltFull(blank, {0, 0}, record->texture, 0);
        // The full-size source is no longer needed once copied; the record keeps only the resized
        // texture.
        HandleClose(HandleRecOf(record->texture));
        record->texture = blank;
    }
    m_textureTable->HashAdd(record, THashKeyU32{fileId});
    ++m_textureCount;
    return record;
}

void GmCtlTextureCache::Acquire(FileId fileId, HGrTexture* texture) {
    Record* record = FindOrLoad(fileId);
    ++record->m_referenceCount;
    if (texture) {
        *texture = GrTextureDuplicate(record->texture);
        m_textureTable->HashTouch(record);
    }
}

// Needs a reference still held from Acquire: a file that was only preloaded has a count of 0 and
// asserts.
void GmCtlTextureCache::Get(FileId fileId, HGrTexture* texture) {
    Record* textureRecord = Find(fileId);
    ASSERTMSG(textureRecord, "textureRecord");
    ASSERTMSG(textureRecord->GetReferenceCount(), "textureRecord->GetReferenceCount()");
    ASSERTMSG(texture, "texture");
    *texture = GrTextureDuplicate(textureRecord->texture);
    m_textureTable->HashTouch(textureRecord);
}

void GmCtlTextureCache::Release(FileId fileId) {
    Record* textureRecord = Find(fileId);
    ASSERTMSG(textureRecord, "textureRecord");
    ASSERTMSG(textureRecord->m_referenceCount, "m_referenceCount");
    --textureRecord->m_referenceCount;
}

void GmCtlTextureCache::Preload(FileId fileId) {
    FindOrLoad(fileId);
}

void GmCtlTextureCache::Trim(uint32_t limit) {
    if (m_textureCount <= limit)
        return;
    uint32_t n = m_textureCount - limit;
    // Walks from the least recently used end and skips referenced records, so the cache may stay
    // above the limit: with 10 cached, a limit of 6 and only 3 unreferenced, 7 remain.
    for (Record* record = m_textureTable->Head(); record && n;) {
        // Fetched first because the record may be deleted below.
        Record* next = m_textureTable->Next(record);
        if (!record->m_referenceCount) {
            HandleClose(HandleRecOf(record->texture));
            m_textureTable->HashRemove(record);
            delete record;
            --m_textureCount;
            --n;
        }
        record = next;
    }
}

uint32_t GmCtlTextureCache::GetReferenceCount(FileId fileId) const {
    const Record* record = Find(fileId);
    return record ? record->m_referenceCount : 0;
}

bool GmCtlTextureCache::IsCached(FileId fileId) const {
    return Find(fileId) != nullptr;
}

std::vector<FileId> GmCtlTextureCache::UseOrder() const {
    std::vector<FileId> order;
    for (const Record* record = m_textureTable->Head(); record; record = m_textureTable->Next(record))
        order.push_back(record->fileId);
    return order;
}
