// Inside the 2D texture module: the data object behind 2D texture owners,
// the file entries that fill it, and the modification records queued on it.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTex2d.h"

class CIGrTexture2dData;

// One distinct file request: a name (disk path or archive id) and whether it
// wants a mip chain.
class CIGrTextureFile {
public:
    virtual ~CIGrTextureFile();
    uint32_t Load(bool wait, uint32_t* bytes);
    void     QueueAtTail();
    void     Unqueue();
    void     LeaveNames();

    std::u16string                        m_name;
    uint32_t                              m_key      = 1;
    uint32_t                              m_lastPoll = 0;
    CIGrTexture2dData*                    m_data     = nullptr;
    HFile                                 m_file     = nullptr;
    uint32_t                              m_hash     = 0;
    bool                                  m_named    = false;
    bool                                  m_queued   = false;
    std::list<CIGrTextureFile*>::iterator m_queueIt;
};

struct CIGrTextureMod;

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    void             RemoveOwner(CIGrTexture* owner) override;
    void             Uploaded() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void             ApplyModifications() override;
    void             GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t         GetFlags() const override { return m_flags; }
    EGrFormat        GetFormat() const override;
    uint32_t         GetType() const override { return DDI_TEXTURE_2D; }
    bool             IsReady() const override;
    bool             MakeExclusive() override;
    int              Save(const char16_t fileName[]) override;

    // Installs an image; every creation path ends here or in SetBlank.
    void    SetBits(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t provided, uint32_t requested,
                    bool transfer, bool* rejected);
    void    SetBlank(EGrFormat format, Coord2u dims, uint32_t requested);
    void    MarkChanged();
    void    AddDirtyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void    AddWholeDirty();
    void    JoinPending();
    void    LeavePending();
    bool    Released() const;
    void    Reload(bool wait);
    void    ReloadIfReleased();
    // A read whose file is open is finished at once.
    void    FinishLoad();
    ImgBits GetLevel(uint32_t level, EGrFormat* format, Coord2u* dims);
    void    CopyFrom(CIGrTexture2dData* source);
    bool    RunReadyChecks(bool setReady);
    bool    IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    static ImgBits PlaceholderBits();

    ImgBits          m_bits = nullptr;
    Coord2u          m_dims = {0, 0};
    uint32_t         m_dirtyRect[4] = {};
    CIGrTextureFile* m_file   = nullptr;
    uint32_t         m_flags  = 0;
    EGrFormat        m_format = GR_FORMATS;
    uint32_t         m_levels = 0;
    uint32_t         m_ready     = 0;
    uint32_t         m_changed   = 0;
    uint32_t         m_dataValid = 1;
    CIGrTextureMod*  m_modHead = nullptr;
    CIGrTextureMod*  m_modTail = nullptr;
    bool             m_inPending = false;
    bool             m_inDirty   = false;
    std::list<CIGrTexture2dData*>::iterator m_pendingIt;
    std::list<CIGrTexture2dData*>::iterator m_dirtyIt;
};

// ---- Modification records (GrTexMod.cpp) ----------------------------------------------------

uint32_t&       IGrTextureWorkCount();
uint32_t        IGrTextureWorkBudget();
CIGrTextureMod* IGrTextureModNext(CIGrTextureMod* mod, const CIGrTexture2dData* queueOf);
CIGrTextureMod* IGrTextureModPrev(CIGrTextureMod* mod, const CIGrTexture2dData* queueOf);
// Whether the last owner of `leaving` may drop the record.
bool            IGrTextureModDiscardable(CIGrTextureMod* mod, const CIGrTexture2dData* leaving);
// Unlinks the record from both its queues and frees it.
void            IGrTextureModDiscard(CIGrTextureMod* mod);
// A copy of `source` into the fresh clone `target`, once the source is ready.
void            IGrTextureModQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// The head of the list of textures with queued records, or null.
CIGrTexture2dData* IGrTexturePendingHead();
void               IGrTexturePendingPushFront(CIGrTexture2dData* data);
// The modification phase of the end of a frame.
void            IGrTextureModEndFrame();
// The queued records of every texture, within the frame's budget or, forced,
// all that nothing still to be read or to arrive holds back.
void            IGrTextureModRunPending(bool forced);
