// Cube textures: six square faces with a mip chain each, made from pixel data
// or read from a DDS cube-map file (by disk path or archive file id). A file is
// read asynchronously and decoded on a frame budget; until its data arrives,
// and when the file is missing or unusable, the texture shows a 4 x 4
// transparent placeholder. Back ends pull the faces through DdiTextureCubeBlt,
// in the DDS face order +X, -X, +Y, -Y, +Z, -Z.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgMem.h"

// The same handle kind as 2D textures: materials bind either.
using HGrTextureCube = HGrTexture;

struct CIGrTextureCubeFile;

class CIGrTextureCubeData final : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(uint32_t flags);
    ~CIGrTextureCubeData() override;

    void             Uploaded() override {}
    CIGrTextureData* Clone(uint32_t flags) override;
    void             ApplyModifications() override {}
    void             GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t         GetFlags() const override { return m_flags; }
    EGrFormat        GetFormat() const override;
    uint32_t         GetType() const override { return DDI_TEXTURE_CUBE; }
    bool             IsReady() const override { return m_loaded; }
    bool             MakeExclusive() override { return false; }
    int              Save(const char16_t[]) override { return 0; }

    // Takes the six faces (of `providedLevels` levels) as the texture's data;
    // true when a transfer was asked and the block could not be adopted (it
    // was copied, and freed).
    bool SetData(ImgCubeBlock* bits, EGrFormat format, Coord2u dims, uint32_t providedLevels,
                 uint32_t wantedLevels, bool transfer);
    // Decodes a cube-map file's bytes as the data; the problem (a message
    // with one %s for the file's name) when they make no cube, nothing set.
    const char16_t* SetFromFile(const void* data, uint32_t bytes);
    // The placeholder as data, for a file that gave none.
    void SetPlaceholder();

    ImgCubeBlock*        m_bits = nullptr;
    Coord2u              m_dims{4, 4};
    CIGrTextureCubeFile* m_file   = nullptr;
    uint32_t             m_flags  = 0;
    EGrFormat            m_format = GR_FORMATS;
    uint32_t             m_levels = 0;
    uint32_t             m_loaded = 0;
    // Set once the back ends were told to drop their copies, until one of
    // them reads the description again.
    uint32_t             m_releasePending = 0;

private:
    void ReleaseCopies();
};

// bits: six faces of `levels` levels each (largest first).
HGrTextureCube GrTextureCubeCreate(ImgCubeBlock* bits, EGrFormat format, const Coord2u* dims,
                                   uint32_t levels, uint32_t flags);
// The same (file, mip flag) gives handles to one texture.
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t fileName[], uint32_t flags);
// Once per frame: decodes pending files, about 64 KiB of file data per frame,
// each file polled at most every 10 frames.
void           GrTextureCubeLoadPending();
// Live cube textures.
uint32_t       GrTextureCubeGetCount();
