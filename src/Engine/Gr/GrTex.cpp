/*
 * Keeps the books of owners and shared texture data, and holds the rules that both texture kinds
 * follow. A handle refers to an owner, and each owner holds one reference on its data, so the data
 * is destroyed when the last reference goes. IGrTextureMakeUnique moves an owner to a clone when
 * the data will not let it write in place. The Ddi callbacks start from an id instead, turn it
 * into the data object and pass the call to its virtual methods. ImgFormatCandidate supplies the
 * ordered fallback list behind DdiTextureGetFormat.
 */
#include "Engine/Gr/GrTex.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"

// Changed on the interactive thread only.
static uint32_t s_textureCopyCount;

const uint8_t GR_TEXTURE_PLACEHOLDER[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// ---- The data's owner bookkeeping ------------------------------------------------------

void CIGrTextureData::AddOwner(CIGrTexture* owner, bool readOnly) {
    // Data that cannot be modified has exactly one owner, which its users share through handles.
    // GrTextureDuplicate relies on this by reusing the owner for such data.
    if (!(GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERTMSG(!m_ownerCount, "!m_ownerCount");
    m_refCount.fetch_add(1);
    ++m_ownerCount;
    if (readOnly) {
        ASSERTMSG(!m_readOnlyTexture, "!m_readOnlyTexture");
        m_readOnlyTexture = owner;
    }
}

void CIGrTextureData::RemoveOwner(CIGrTexture* owner) {
    if (m_readOnlyTexture == owner)
        m_readOnlyTexture = nullptr;
    ASSERTMSG(m_ownerCount, "m_ownerCount");
    --m_ownerCount;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Nothing may touch the object after this call.
    uint32_t prevCount = m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        delete this;
}

// ---- Owners -------------------------------------------------------------------------

CIGrTexture::~CIGrTexture() {
    // The callback runs while m_data is still attached; giving up the ownership below may destroy
    // the data.
    if (m_release)
        m_release(this, m_releaseData);
    m_data->RemoveOwner(this);
}

CIGrTexture* IGrTextureCreateOwner(CIGrTextureData* data, bool readOnly) {
    ASSERTMSG(data, "data");
    auto* owner   = new CIGrTexture;
    owner->m_data = data;
    data->AddOwner(owner, readOnly);
    return owner;
}

HGrTexture IGrTextureCreateHandle(CIGrTexture* owner) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrTexture>(
        HandleCreate(owner, "HGrTexture", GR_TEXTURE_KEY, nullptr, nullptr));
}

HGrTexture GrTextureDuplicate(HGrTexture texture) {
    CIGrTexture* owner = IGrTextureFromHandle(texture);
    ASSERTMSG(owner, "texturePtr");
    // A modifiable texture needs an owner per handle, so that a write through one handle can move
    // that owner to a clone without changing what the other shows. Read-only data has no writes to
    // separate.
    if (owner->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        owner = IGrTextureCreateOwner(owner->m_data, false);
    return IGrTextureCreateHandle(owner);
}

bool GrTextureIsReady(HGrTexture texture) {
    const CIGrTexture* owner = IGrTextureFromHandle(texture);
    return owner && IGrTextureIsReady(owner);
}

void IGrTextureSetReleaseCallback(CIGrTexture* owner, GrTextureReleaseProc callback,
                                  uintptr_t userData) {
    owner->m_release     = callback;
    owner->m_releaseData = userData;
}

void IGrTextureMakeUnique(CIGrTexture* owner) {
    CIGrTextureData* data = owner->m_data;
    if (data->MakeExclusive())
        return;
    // Clone first: giving up the ownership may destroy the data.
    CIGrTextureData* copy = data->Clone(data->GetFlags());
    data->RemoveOwner(owner);
    owner->m_data = copy;
    // The clone's count is 0 here, so the check in AddOwner passes even without the modification
    // flag. It is not registered as the shared read-only owner.
    copy->AddOwner(owner, false);
    ++s_textureCopyCount;
}

uint32_t IGrTextureGetCopyCount() {
    return s_textureCopyCount;
}

uint32_t IGrTextureGetId(const CIGrTexture* owner) {
    return owner->m_data->m_id;
}

void IGrTextureApplyModifications(CIGrTexture* owner) {
    owner->m_data->ApplyModifications();
}

uint32_t IGrTextureGetType(const CIGrTexture* owner) {
    return owner->m_data->GetType();
}

bool IGrTextureIsReady(const CIGrTexture* owner) {
    return owner->m_data->IsReady();
}

// ---- Shared rules of the texture kinds ---------------------------------------------

uint32_t IGrTextureAdjustFlags(uint32_t flags) {
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The order matters, because each step feeds the next: a cursor (0x4) gains the single level
    // (0x20) and through it single level sampling (0x10), giving 0x34.
    if (flags & (GR_TEXTURE_CURSOR | DDI_TEXTURE_RENDER_TARGET))
        flags |= GR_TEXTURE_SINGLE_LEVEL;
    if (flags & GR_TEXTURE_SINGLE_LEVEL)
        flags |= GR_TEXTURE_SINGLE_LEVEL_SAMPLING;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

static bool IsPowerOfTwo(uint32_t side) {
    // Clearing the lowest set bit leaves nothing only for a power of two: 64 & 63 is 0, while 6 &
    // 5 is 4. Zero would pass that test, so it is excluded first.
    return side && !(side & (side - 1));
}

EGrTextureDimsError IGrTextureCheckDims(Coord2u dims) {
    if (dims.x < 4 || dims.y < 4)
        return GR_TEXTURE_DIMS_TOO_SMALL;
    if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y))
        return GR_TEXTURE_DIMS_NOT_POWER_OF_TWO;
    return GR_TEXTURE_DIMS_OK;
}

// ---- Upload format candidates --------------------------------------------------------

EGrFormat ImgFormatCandidate(EGrFormat format, uint32_t index) {
    if (format >= GR_FORMATS)
        return GR_FORMATS;
    if (!index)
        return format;
    // Each offer either is the asked one or uses up one index.
    uint32_t  k      = index - 1;
    EGrFormat result = GR_FORMATS;
    // Counts down the offers still to be skipped and takes the one that finds k at 0. For RGB_565,
    // classed without alpha, index 1 gives RGB_555, index 2 ARGB_1555 and index 3 ARGB_4444.
    // Changing the order of the offers below renumbers the candidates.
    auto      offer  = [&](EGrFormat candidate) {
        if (k) {
            --k;
            return false;
        }
        result = candidate;
        return true;
    };
    uint32_t classBits  = ImgFmtClassify(format);
    bool     hasAlpha   = classBits & IMG_FMT_ALPHA;
    bool     multiAlpha = classBits & IMG_FMT_ALPHA_MULTIBIT;

    if (format == GR_FORMAT_VU_88 && offer(GR_FORMAT_UV_88))
        return result;
    if (classBits & IMG_FMT_UV)
        return GR_FORMATS;
    if ((classBits & IMG_FMT_PACKED_LUMINANCE) && offer(GR_FORMAT_AL_88))
        return result;
    EGrFormat near = format == GR_FORMAT_RGB_888 ? GR_FORMAT_ARGB_8888
                   : format == GR_FORMAT_RGB_555 ? GR_FORMAT_ARGB_1555
                   : format == GR_FORMAT_DXTA    ? GR_FORMAT_DXT5
                   : format == GR_FORMAT_DXT1    ? GR_FORMAT_DXT3
                                                 : GR_FORMATS;
    if (near != GR_FORMATS && offer(near))
        return result;
    if (!hasAlpha) {
        if (format != GR_FORMAT_RGB_565 && offer(GR_FORMAT_RGB_565))
            return result;
        if (format != GR_FORMAT_RGB_555 && offer(GR_FORMAT_RGB_555))
            return result;
    }
    // RGB_555 had ARGB_1555 as its near format already, so it is left out here to keep the list
    // free of a repeat.
    if (!multiAlpha && format != GR_FORMAT_RGB_555 && format != GR_FORMAT_ARGB_1555 &&
        offer(GR_FORMAT_ARGB_1555))
        return result;
    if (format != GR_FORMAT_ARGB_4444 && offer(GR_FORMAT_ARGB_4444))
        return result;
    if (format != GR_FORMAT_RGB_888) {
        if (!hasAlpha) {
            if (offer(GR_FORMAT_RGB_888))
                return result;
            if (format != GR_FORMAT_XRGB_8888 && offer(GR_FORMAT_XRGB_8888))
                return result;
        }
        if (format != GR_FORMAT_ARGB_8888 && offer(GR_FORMAT_ARGB_8888))
            return result;
    }
    if (!hasAlpha && format != GR_FORMAT_DXTN && offer(GR_FORMAT_BGR_888))
        return result;
    if (offer(GR_FORMAT_ABGR_8888))
        return result;
    return GR_FORMATS;
}

// ---- Back-end callbacks ------------------------------------------------------------

static CIGrTextureData* DataOf(uint32_t textureId) {
    return static_cast<CIGrTextureData*>(GrIdDeref(DDI_ID_TEXTURE, textureId));
}

void DdiTextureUploaded(uint32_t textureId) {
    DataOf(textureId)->Uploaded();
}

void DdiTextureGetInfo(uint32_t textureId, uint32_t dimensions[2], uint32_t* levelCount,
                       uint32_t* flags) {
    Coord2u dims{};
    DataOf(textureId)->GetInfo(&dims, levelCount, flags);
    dimensions[0] = dims.x;
    dimensions[1] = dims.y;
}

bool DdiTextureGetFormat(uint32_t textureId, uint32_t candidate, uint32_t* format,
                         uint32_t* bitsPerPixel) {
    EGrFormat f = ImgFormatCandidate(DataOf(textureId)->GetFormat(), candidate);
    *format     = f;
    // The false return ends a back end's walk over the candidates; the format is still written, as
    // GR_FORMATS.
    if (f == GR_FORMATS) {
        *bitsPerPixel = 0;
        return false;
    }
    *bitsPerPixel = ImgFmtGetBitsPerPixel(f);
    return true;
}

uint32_t DdiTextureGetType(uint32_t textureId) {
    return DataOf(textureId)->GetType();
}

bool DdiTextureIsValid(uint32_t textureId) {
    return GrIdIsValid(DDI_ID_TEXTURE, textureId);
}
