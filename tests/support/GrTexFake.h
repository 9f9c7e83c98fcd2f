// A texture data object for tests of code that holds textures (owners,
// devices, materials): a content word stands for the pixels, and each slot of
// the data interface counts its calls. Clones carry the content over.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTex.h"

struct GrTexFakeData : CIGrTextureData {
    explicit GrTexFakeData(uint32_t flags_ = 0, uint32_t content_ = 0)
        : flags(flags_), content(content_) {
        ++s_alive;
    }
    ~GrTexFakeData() override { --s_alive; }

    void AddOwner(CIGrTexture* owner, bool readOnly) override {
        ++adds;
        CIGrTextureData::AddOwner(owner, readOnly);
    }
    void RemoveOwner(CIGrTexture* owner) override {
        ++s_removes;
        CIGrTextureData::RemoveOwner(owner);
    }
    void Uploaded() override { ++uploads; }
    CIGrTextureData* Clone(uint32_t cloneFlags) override {
        auto* copy    = new GrTexFakeData(cloneFlags, content);
        copy->format  = format;
        copy->hasBits = hasBits;
        copy->neverExclusive = neverExclusive;
        ++s_clones;
        return copy;
    }
    void ApplyModifications() override { ++applies; }
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* outFlags) override {
        *dims     = hasBits ? Coord2u{64, 32} : Coord2u{4, 4};
        *levels   = hasBits ? 7 : 1;
        *outFlags = flags;
    }
    uint32_t  GetFlags() const override { return flags; }
    EGrFormat GetFormat() const override { return hasBits ? format : GR_FORMAT_DXT1; }
    uint32_t  GetType() const override { return DDI_TEXTURE_2D; }
    bool      IsReady() const override { return ready; }
    bool      MakeExclusive() override { return !neverExclusive && m_ownerCount <= 1; }
    int       Save(const char16_t[]) override { return 0; }

    uint32_t  flags;
    uint32_t  content;
    EGrFormat format         = GR_FORMAT_ARGB_8888;
    bool      hasBits        = true;
    bool      ready          = true;
    bool      neverExclusive = false;  // copy on write even for a single owner
    uint32_t  adds = 0, uploads = 0, applies = 0;

    static inline int      s_alive   = 0;
    static inline uint32_t s_removes = 0;
    static inline uint32_t s_clones  = 0;
};

// A handle over new fake data: a read-only owner unless the data is modifiable.
inline HGrTexture GrTexFakeCreate(uint32_t flags = 0, uint32_t content = 0,
                                  GrTexFakeData** data = nullptr) {
    auto* d = new GrTexFakeData(flags, content);
    if (data)
        *data = d;
    return IGrTextureCreateHandle(
        IGrTextureCreateOwner(d, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
}

inline GrTexFakeData* GrTexFakeOf(HGrTexture texture) {
    return static_cast<GrTexFakeData*>(IGrTextureFromHandle(texture)->m_data);
}
