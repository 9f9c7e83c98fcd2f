// Texture handles. A handle holds an owner (CIGrTexture), and the owner points
// at the shared texture data (2D or cube). Several owners may share one data
// object; an owner about to modify it first takes a private copy (copy on
// write). The back ends reach the data by its id through five callbacks.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Img/ImgFmt.h"

DECLARE_HANDLE(HGrTexture);
constexpr uint32_t GR_TEXTURE_KEY = HandleKey("grtx");

// Creation flags, stored in the data after IGrTextureAdjustFlags.
constexpr uint32_t GR_TEXTURE_TRANSFER_OWNERSHIP    = 0x1;  // creation only, never stored
constexpr uint32_t GR_TEXTURE_BLIT_SOURCE           = 0x2;
constexpr uint32_t GR_TEXTURE_CURSOR                = 0x4;
constexpr uint32_t GR_TEXTURE_SINGLE_LEVEL_SAMPLING = 0x10;
constexpr uint32_t GR_TEXTURE_SINGLE_LEVEL          = 0x20;
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION   = 0x40;
constexpr uint32_t GR_TEXTURE_FORCE_MIP_LEVELS      = 0x100;
constexpr uint32_t GR_TEXTURE_RENDER_TARGET_EXTRA   = 0x200;

class CIGrTexture;

// The texture data interface. The slot order is fixed: slot 0 is the
// destructor, then AddOwner (1) to Save (12).
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(DDI_ID_TEXTURE) {}

    // A second owner only with GR_TEXTURE_ENABLE_MODIFICATION; a read-only
    // owner is remembered as the one every read-only user shares.
    virtual void AddOwner(CIGrTexture* owner, bool readOnly);
    // Releases the owner's reference: the data may be gone on return.
    virtual void RemoveOwner(CIGrTexture* owner);
    // A back end made its own copy.
    virtual void Uploaded() = 0;
    virtual CIGrTextureData* Clone(uint32_t flags) = 0;
    virtual void ApplyModifications() = 0;
    virtual void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) = 0;
    virtual uint32_t  GetFlags() const = 0;
    virtual EGrFormat GetFormat() const = 0;
    virtual uint32_t  GetType() const = 0;  // DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    // Loaded and nothing queued.
    virtual bool IsReady() const = 0;
    // True when the single owner may modify the data in place.
    virtual bool MakeExclusive() = 0;
    virtual int  Save(const char16_t fileName[]) = 0;

    uint32_t     m_ownerCount      = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;  // not counted as a reference
};

// The owner behind an HGrTexture (and an HGrTextureCube).
using GrTextureReleaseProc = void (*)(CIGrTexture* owner, uintptr_t userData);

class CIGrTexture : public HandleObject {
public:
    ~CIGrTexture() override;

    CIGrTextureData*     m_data        = nullptr;
    GrTextureReleaseProc m_release     = nullptr;
    uintptr_t            m_releaseData = 0;
};

// The owner of a texture handle, null for a null handle; another kind of handle is fatal.
inline CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrTexture*>(HandleGetObject(HandleRecOf(texture), GR_TEXTURE_KEY));
}

// A second handle: a new owner for modifiable data, else the same owner.
HGrTexture GrTextureDuplicate(HGrTexture texture);
// Whether the texture's bits are in (a file's texture once its file was
// read), with no modification pending; false for a null handle. Until then
// it draws as the placeholder.
bool GrTextureIsReady(HGrTexture texture);

// Wraps new data in a new owner (reference count 0) and makes it an owner of the data.
CIGrTexture* IGrTextureCreateOwner(CIGrTextureData* data, bool readOnly);
// The handle over an owner; the handle holds a reference. Interactive context only.
HGrTexture   IGrTextureCreateHandle(CIGrTexture* owner);
void         IGrTextureSetReleaseCallback(CIGrTexture* owner, GrTextureReleaseProc callback,
                                          uintptr_t userData);
// Copy on write: unless the data lets this owner modify it in place, the
// owner moves to a clone and the copy count grows by one.
void         IGrTextureMakeUnique(CIGrTexture* owner);
// Grows whenever copy on write gives an owner new data (and so a new id).
uint32_t     IGrTextureGetCopyCount();
uint32_t     IGrTextureGetId(const CIGrTexture* owner);
void         IGrTextureApplyModifications(CIGrTexture* owner);
uint32_t     IGrTextureGetType(const CIGrTexture* owner);
bool         IGrTextureIsReady(const CIGrTexture* owner);

// The flags a texture keeps of its creation flags: the ownership transfer is
// dropped, cursors and render targets take a single level, a single level
// samples one level, and modifiable textures stay blit sources.
uint32_t IGrTextureAdjustFlags(uint32_t flags);
// Why dimensions cannot make a texture: both sides at least 4 and powers of two.
enum EGrTextureDimsError : uint32_t {
    GR_TEXTURE_DIMS_OK,
    GR_TEXTURE_DIMS_TOO_SMALL,
    GR_TEXTURE_DIMS_NOT_POWER_OF_TWO,
};
EGrTextureDimsError IGrTextureCheckDims(Coord2u dims);

// The placeholder texel block of textures without data: one DXT1 block that
// decodes as transparent black.
extern const uint8_t GR_TEXTURE_PLACEHOLDER[8];

// The k-th format a back end may upload a texture of this format as: 0 the
// format itself, then its fallbacks; GR_FORMATS after the last.
EGrFormat ImgFormatCandidate(EGrFormat format, uint32_t index);

// ---- Back-end callbacks (slots 30 and 34 to 37) ------------------------------------

void     DdiTextureUploaded(uint32_t textureId);
void     DdiTextureGetInfo(uint32_t textureId, uint32_t dimensions[2], uint32_t* levelCount,
                           uint32_t* flags);
bool     DdiTextureGetFormat(uint32_t textureId, uint32_t candidate, uint32_t* format,
                             uint32_t* bitsPerPixel);
uint32_t DdiTextureGetType(uint32_t textureId);
// Slot 33, served by the cube textures: one level of one face, converted into
// the caller's format and pitch.
void     DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dst, uint32_t dstFormat,
                           uint32_t dstPitch, uint32_t level);
bool     DdiTextureIsValid(uint32_t textureId);
