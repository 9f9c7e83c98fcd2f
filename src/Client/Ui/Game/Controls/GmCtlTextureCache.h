// Textures of archive files shared by the controls that show them, kept after
// their last holder let go until a trim drops the least recently used. With a
// resize parameter every texture loaded afterwards is copied into a blank one
// of one format and size. Interactive thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"

struct GmCtlTextureResize {
    EGrFormat format;
    uint32_t  width;
    uint32_t  height;
};

class GmCtlTextureCache {
public:
    GmCtlTextureCache();
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache&)            = delete;
    GmCtlTextureCache& operator=(const GmCtlTextureCache&) = delete;

    // Null drops the parameter; textures already loaded keep their own.
    void SetResizeParam(const GmCtlTextureResize* param);
    // One reference more; with `texture` a handle of the caller's, and the
    // record becomes the most recently used.
    void Acquire(FileId fileId, HGrTexture* texture = nullptr);
    void Get(FileId fileId, HGrTexture* texture);
    void Release(FileId fileId);
    // Loads without a reference and without touching the use order.
    void Preload(FileId fileId);
    // Drops unreferenced records, least recently used first, down to `limit`.
    void Trim(uint32_t limit);

    uint32_t Count() const { return m_textureCount; }
    // Holders of a cached file; 0 also for a file not cached.
    uint32_t GetReferenceCount(FileId fileId) const;
    bool     IsCached(FileId fileId) const;
    // File ids, least recently used first.
    std::vector<FileId> UseOrder() const;

private:
    struct Record;
    Record* Find(FileId fileId) const;
    Record* FindOrLoad(FileId fileId);

    THash<Record, THashKeyU32>* m_textureTable = nullptr;
    uint32_t                    m_textureCount = 0;
    GmCtlTextureResize*         m_resize       = nullptr;
};
