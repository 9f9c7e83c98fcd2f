/*
 * Turns texture ids of the graphics core into Direct3D 9 textures and keeps them bound, current
 * and within a memory budget. Draws and use commands reach a record through IDxTexGet, which
 * builds it on first need: the masks from IDxTexProbeFormats settle the format, so the probe has
 * to run before textures are built. Records sit in an array by id and in a list ordered by use.
 * Around a device reset, IDxTexReleaseAll runs first and IDxTexRecreateAll after.
 * IDxTexBalanceMemory works from the byte count that binding and touching add up during the frame.
 */
#include "Engine/Gr/Dx9/Dx9Tex.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"

namespace {

// Indexed by the core's format number, and the same index is the bit number in both support masks,
// so the order is fixed and all 27 entries fit a 32-bit mask. A 0 entry is skipped by the probe
// and so never gets a bit.
constexpr uint32_t kFormats[DX_TEX_NO_FORMAT] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8,
    D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_A4L4,
    0,               D3DFMT_L8,       D3DFMT_A8,       0,               D3DFMT_V8U8,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
    0,               D3DFMT_DXT5,     D3DFMT_DXT5,     D3DFMT_INTZ,     0,
    0,               0,
};
// Formats with alpha, for render-target capabilities.
constexpr uint32_t kAlphaFormats = 1u << 0 | 1u << 2 | 1u << 3 | 1u << 8 | 1u << 9 | 1u << 12 |
                                   0x1Fu << 15 | 1u << 20 | 1u << 24;
// The index of D3DFMT_INTZ in kFormats; it has to follow that entry if the table changes.
constexpr uint32_t kIntz = 23;
// Texture ids bound to a stage whose record went: the next bind sets it again.
constexpr uint32_t kStageStale = 0xFFFFFFFE;

const DdiCallbacks& Core(const Dx9Context* context) {
    return *context->callbacks;
}

// The context's list does not know where a record keeps its link, so the offset is filled in on
// first use. Go through this function for each access; a walk or insert before the offset is set
// would not find the links.
TList<DxTexture>& List(Dx9Context* c) {
    if (c->texList.LinkOffset() == LINK_OFFSET_UNINIT)
        c->texList.SetLinkOffset(offsetof(DxTexture, link));
    return static_cast<TList<DxTexture>&>(c->texList);
}

// Size of a mip level, never below 1: a 16-pixel side at level 6 gives 1. The test on 32 avoids a
// shift as wide as the type, which C++ leaves undefined.
uint32_t Dim(uint32_t size, uint32_t level) {
    uint32_t d = level < 32 ? size >> level : 0;
    return d ? d : 1;
}

// Estimates the bytes in use from the first level used, not from level 0, and adds a third for the
// smaller levels below it. A 1024 x 1024 texture of 32 bits with mips counts 5592405 bytes at lod
// 0 and 1398101 at lod 1. The sum is done in 64 bits and capped, so a huge texture cannot wrap to
// a small figure.
void Estimate(DxTexture* t) {
    uint32_t d     = t->levels <= 1 ? 0 : (t->lod & 31);
    uint64_t bytes = uint64_t(Dim(t->width, d)) * Dim(t->height, d) * t->bitsPerPixel / 8;
    if (t->levels >= 2)
        bytes = bytes * 4 / 3;
    t->memory = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

// Asks the core for the texture's formats one by one and takes the first whose bit is set in the
// mask. When none fits, m_format keeps the DX_TEX_NO_FORMAT of a new record, which sends Build to
// the placeholder.
void ChooseFormat(Dx9Context* c, DxTexture* t) {
    bool target = t->flags & DDI_TEXTURE_RENDER_TARGET;
    uint32_t bb = IDxDeviceGetFormat(c);
    bool sixteenBitBackBuffer = bb == D3DFMT_R5G6B5 || bb == D3DFMT_X1R5G5B5 ||
                                bb == D3DFMT_A1R5G5B5 || bb == D3DFMT_A4R4G4B4 ||
                                bb == D3DFMT_X4R4G4B4;
    uint32_t mask = target ? c->texSupportedRenderTargets : c->texSupportedFormats;
    uint32_t format = 0, bits = 0;
    for (uint32_t i = 0; Core(c).DdiTextureGetFormat(t->m_textureId, i, &format, &bits); ++i) {
        // Also keeps the shift by format below within 32 bits.
        if (format >= DX_TEX_NO_FORMAT)
            continue;
        // Index 15 is DXT1 in kFormats. Passing over it lets a later format in the core's list be
        // chosen for textures that carry the alpha flag.
        if (format == 15 && (t->flags & DX_TEX_DXT1_ALPHA) && (c->adapter.compatFlags & COMPAT_NO_DXT1_FLAG_80))
            continue;
        if (target && bits == 16 && (c->adapter.compatFlags & COMPAT_16BIT_TARGETS_ON_16BIT) && !sixteenBitBackBuffer)
            continue;
        if (mask & (1u << format)) {
            t->m_format     = format;
            t->bitsPerPixel = bits;
            return;
        }
    }
}

Dx9Result CreateDeviceTexture(Dx9Context* c, DxTexture* t, uint32_t usage, uint32_t format,
                              uint32_t pool, Dx9Texture** out) {
    // Volume textures have no path here; the type must be 2D or cube. A cube takes its edge from
    // the width alone.
    ASSERTMSG(t->m_type != DDI_TEXTURE_VOLUME, "m_type != DDI_TEXTURE_VOLUME");
    if (t->m_type == DDI_TEXTURE_CUBE)
        return c->device->CreateCubeTexture(t->width, t->levels, usage, format, pool, out);
    return c->device->CreateTexture(t->width, t->height, t->levels, usage, format, pool, out);
}

void Upload(Dx9Context* c, DxTexture* t) {
    Dx9Texture* dst = t->texture;
    if (t->pool == D3DPOOL_DEFAULT) {
        DX9_CHECK(CreateDeviceTexture(c, t, 0, kFormats[t->m_format], D3DPOOL_SYSTEMMEM,
                                      &t->m_bufferStaging));
        dst = t->m_bufferStaging;
    }
    uint32_t faces = t->m_type == DDI_TEXTURE_CUBE ? 6 : 1;
    for (uint32_t level = 0; level < t->levels; ++level) {
        for (uint32_t face = 0; face < faces; ++face) {
            Dx9LockedRect locked{};
            // A level that cannot be locked is passed over, and the remaining levels and faces
            // still get their pixels.
            if (Dx9Failed(dst->LockFaceRect(face, level, &locked, nullptr, 0)))
                continue;
            if (t->m_type == DDI_TEXTURE_CUBE)
                Core(c).DdiTextureCubeBlt(t->m_textureId, face, locked.bits, t->m_format,
                                          uint32_t(locked.pitch), level);
            else
                Core(c).DdiTextureBlt(t->m_textureId, locked.bits, t->m_format,
                                      uint32_t(locked.pitch), level);
            // The pointer and pitch are valid only between lock and unlock, so the core must have
            // finished writing by now.
            dst->UnlockFaceRect(face, level);
        }
    }
    if (t->m_bufferStaging) {
        DX9_CHECK(c->device->UpdateTexture(t->m_bufferStaging, t->texture));
        t->m_bufferStaging->Release();
        t->m_bufferStaging = nullptr;
    }
    // Comes last because the core's pixels have been read for all levels by this point.
    if (t->flags & DDI_TEXTURE_TRANSFER_DEVICE)
        Core(c).DdiTextureUploaded(t->m_textureId);
}

// Fills the record and makes its device texture; the record is not yet listed.
void Build(Dx9Context* c, DxTexture* t, uint32_t textureId) {
    t->context       = c;
    t->m_textureId   = textureId;
    t->priority      = std::numeric_limits<float>::infinity();
    t->pool          = D3DPOOL_MANAGED;
    // The record starts out stamped with the current frame, so Use does not add its bytes to this
    // frame's total; they count from the next frame in which it is used.
    t->lastUsedFrame = c->frameCounter;
    t->m_type        = Core(c).DdiTextureGetType(textureId);
    uint32_t dims[2] = {0, 0};
    Core(c).DdiTextureGetInfo(textureId, dims, &t->levels, &t->flags);
    t->width  = dims[0];
    t->height = dims[1];
    // On a device without cube mipmaps only the top level is made, and Upload then fills only that
    // one.
    if (t->m_type == DDI_TEXTURE_CUBE && !(c->adapter.devCaps & DEVCAPS_CUBE_MIPMAP))
        t->levels = 1;
    // Needs the flags read above, since they decide which of the two masks applies.
    ChooseFormat(c, t);
    bool target = t->flags & DDI_TEXTURE_RENDER_TARGET;
    if (target && t->m_format != DX_TEX_NO_FORMAT &&
        !(c->texSupportedRenderTargets & (1u << t->m_format))) {
        LogMsg(LOG_ERROR, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
               t->m_format, IDxDeviceGetFormat(c), c->texSupportedFormats, c->texSupportedRenderTargets,
               c->adapter.devCaps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }
    uint32_t format = t->m_format < DX_TEX_NO_FORMAT ? kFormats[t->m_format] : 0;
    if (format) {
        uint32_t usage = 0;
        // Direct3D 9 refuses the managed pool for render-target and depth-stencil usage, hence the
        // default pool. INTZ is a depth format, so it is created for use as a depth buffer and not
        // as a colour target.
        if (target) {
            t->pool = D3DPOOL_DEFAULT;
            usage   = t->m_format == kIntz ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        }
        // A render target gets a second attempt after managed textures have been evicted from
        // video memory. The buffer allocator is also given up, but not in the middle of a batch
        // that is still drawing from it. Other textures are tried once.
        for (uint32_t attempt = 0; attempt < (target ? 2u : 1u); ++attempt) {
            if (attempt) {
                c->device->EvictManagedResources();
                if (!c->drawInBatch)
                    IDxBufferDestroyAllocator(c);
            }
            if (!Dx9Failed(CreateDeviceTexture(c, t, usage, format, t->pool, &t->texture)))
                break;
            t->texture = nullptr;
        }
        if (t->texture && (t->flags & DX_TEX_PRELOAD)) {
            t->texture->SetPriority(1);
            t->texture->PreLoad();
        }
        // The same conditions as in IDxTexSetLod, applied while the record is new. With a detail
        // level of 2, a texture flagged DX_TEX_DETAIL_LESS starts at lod 1, others at lod 2, and a
        // texture with two levels stops at lod 1.
        if (t->texture && c->texDetailLevel > 0 && t->pool == D3DPOOL_MANAGED &&
            !(t->flags & DX_TEX_KEEP_DETAIL) && (t->width > 4 || t->height > 4)) {
            uint32_t lod = c->texDetailLevel;
            if ((t->flags & DX_TEX_DETAIL_LESS) && lod)
                --lod;
            lod = std::min(lod, t->levels ? t->levels - 1 : 0);
            t->texture->SetLOD(lod);
            t->lod = lod;
            // texLodCount is the number of records whose lod is not 0; Free and IDxTexSetLod keep
            // it in step.
            if (lod)
                ++c->texLodCount;
        }
        if (t->texture && !target)
            Upload(c, t);
    } else {
        // A placeholder the device takes; its contents are never filled.
        t->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        // The record takes on the placeholder's size, so Estimate gives 4 * 4 * 16 / 8 = 32 bytes
        // and size queries answer 4 x 4. With the target flag gone and m_format still
        // DX_TEX_NO_FORMAT, later calls neither read it back as a target nor write regions into
        // it.
        t->levels = 1;
        t->width = t->height = 4;
        t->bitsPerPixel      = 16;
        Dx9Result result = t->m_type == DDI_TEXTURE_CUBE
                               ? c->device->CreateCubeTexture(4, 1, 0, D3DFMT_A4R4G4B4,
                                                              D3DPOOL_MANAGED, &t->texture)
                               : c->device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4,
                                                          D3DPOOL_MANAGED, &t->texture);
        if (Dx9Failed(result))
            t->texture = nullptr;
    }
    Estimate(t);
}

// Drops only the device objects. The record stays in the array and the list with a null texture,
// which is how IDxTexRecreateAll finds it after a reset.
void ReleaseDevice(DxTexture* t) {
    if (t->texture)
        t->texture->Release();
    if (t->m_bufferStaging)
        t->m_bufferStaging->Release();
    t->texture = t->m_bufferStaging = nullptr;
}

// The single place where a record ends. It does not take the record off the list itself, so the
// loop in IDxTexReleaseAll depends on the delete doing that.
void Free(Dx9Context* c, DxTexture* t) {
    if (t->lod)
        --c->texLodCount;
    ReleaseDevice(t);
    // Stages are marked stale and not empty: IDxTexBind skips stages it believes empty, and the
    // device would then keep the old texture set there.
    for (uint32_t stage = 0; stage < c->boundTextureCount; ++stage)
        if (c->boundTextures[stage] == t->m_textureId)
            c->boundTextures[stage] = kStageStale;
    c->texArray[t->m_textureId] = nullptr;
    delete t;
}

// Counts the record's memory once per frame and makes it the most recent.
void Use(Dx9Context* c, DxTexture* t, float key, bool keyed) {
    // After several keyed uses in a frame the priority is the smallest key: 5, 3 and 8 leave 3.
    // The first keyed use of a new frame replaces last frame's value, while an unkeyed use leaves
    // the priority alone.
    if (t->lastUsedFrame != c->frameCounter) {
        t->lastUsedFrame = c->frameCounter;
        c->textureBytesThisFrame += t->memory;
        if (keyed)
            t->priority = key;
    } else if (keyed && key < t->priority) {
        t->priority = key;
    }
    List(c).InsertTail(t);
}

}  // namespace

uint32_t IDxTexD3dFormat(uint32_t grFormat) {
    return grFormat < DX_TEX_NO_FORMAT ? kFormats[grFormat] : 0;
}

uint32_t IDxTexFormatBits(uint32_t f) {
    switch (f) {
    case D3DFMT_R8G8B8: return 24;
    case 21: case 22: case 34: case 64: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: return 16;
    case 27: case 28: return 8;
    // DXT formats store blocks of 4 x 4 pixels: 8 bytes per block for DXT1 make 4 bits per pixel,
    // 16 bytes for the others make 8.
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return 8;
    default: return 0;
    }
}

uint32_t IDxTexSurfaceBytes(const Dx9SurfaceDesc& desc) {
    // Multiplied in 64 bits because the bit count can pass 32 bits before the division: 16384 x
    // 16384 at 32 bits is 2^33 bits but only 2^30 bytes. A format without a known bit count gives
    // 0.
    return uint32_t(uint64_t(desc.width) * desc.height * IDxTexFormatBits(desc.format) / 8);
}

DxTexture* IDxTexFind(const Dx9Context* c, uint32_t textureId) {
    return textureId < c->texArray.Count() ? c->texArray[textureId] : nullptr;
}

// The id must not have a record yet; a second one would overwrite the array slot and leave the
// first reachable only through the list. The record enters the array and the list after Build, so
// no lookup meets a half-filled one.
DxTexture* IDxTexCreate(Dx9Context* c, uint32_t textureId) {
    ASSERTMSG(!IDxTexFind(c, textureId), "!context->texArray[textureId]");
    auto* t = new DxTexture;
    Build(c, t, textureId);
    // Fills the gap with null slots: with a count of 3 and id 5, three are added and slot 5
    // exists.
    while (c->texArray.Count() <= textureId)
        c->texArray.Add(nullptr);
    c->texArray[textureId] = t;
    List(c).InsertTail(t);
    Core(c).GrIdMarkCreated(c->deviceIndex, DDI_ID_TEXTURE, textureId);
    return t;
}

DxTexture* IDxTexGet(Dx9Context* c, uint32_t textureId) {
    if (DxTexture* t = IDxTexFind(c, textureId))
        return t;
    // Only an id without a record is checked with the core; an existing record is returned without
    // asking.
    if (textureId == DDI_INVALID_ID || !Core(c).DdiTextureIsValid(textureId))
        return nullptr;
    return IDxTexCreate(c, textureId);
}

void IDxTexDestroy(Dx9Context* c, uint32_t textureId) {
    DxTexture* t = IDxTexFind(c, textureId);
    if (!t)
        return;
    if (textureId == c->devRenderTarget) {
        // Drawing goes back to the back buffer first, so the device lets go
        // of the texture and nothing draws into one that is gone.
        DdiCmdRenderTarget back{};
        back.hdr     = {sizeof(back), DDI_CMD_RENDER_TARGET};
        back.colorId = DDI_INVALID_ID;
        back.depthId = DDI_INVALID_ID;
        // On a lost device no command is sent, but the id is still cleared below, so the context
        // never names a deleted texture as its target.
        if (c->device && !c->devLost)
            IDxDeviceSetRenderTarget(c, &back.hdr);
        c->devRenderTarget = DDI_INVALID_ID;
    }
    Free(c, t);
    ASSERTMSG(!IDxTexFind(c, textureId), "!context->texArray[textureId]");
}

// Makes missing records ahead of the draws and counts their memory for the frame. No key is known
// here, so the budget order is not affected.
void IDxTexTouch(Dx9Context* c, const DdiCmdUseTextures* cmd) {
    DdiUseTexturesForEach(cmd, Core(c), [c](uint32_t id) {
        if (DxTexture* t = IDxTexGet(c, id))
            Use(c, t, 0, false);
    });
}

void IDxTexBind(Dx9Context* c, uint32_t count, const uint32_t* ids, float key) {
    ASSERTMSG(count <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    // Stages beyond the old count may hold leftover ids, so they are marked empty before being
    // compared. Going from 2 stages to 4 resets stages 2 and 3.
    for (uint32_t stage = c->boundTextureCount; stage < count; ++stage)
        c->boundTextures[stage] = DDI_INVALID_ID;
    if (c->boundTextureCount < count)
        c->boundTextureCount = count;
    // The first pass clears stages that no longer have a texture, over the larger of the old and
    // new counts. The test on count comes first, so ids is not read past its end.
    for (uint32_t stage = c->boundTextureCount; stage-- > 0;) {
        bool drop = stage >= count || ids[stage] == DDI_INVALID_ID;
        if (drop && c->boundTextures[stage] != DDI_INVALID_ID) {
            DX9_CHECK(c->device->SetTexture(stage, nullptr));
            c->boundTextures[stage] = DDI_INVALID_ID;
        }
    }
    c->boundTextureCount = count;
    for (uint32_t stage = count; stage-- > 0;) {
        uint32_t id = ids[stage];
        // A stage that already holds the id is left alone, without a device call and without
        // another Use. A stale mark matches no id passed in and falls through to a fresh
        // SetTexture.
        if (id == c->boundTextures[stage] || id == DDI_INVALID_ID)
            continue;
        DxTexture* t = IDxTexGet(c, id);
        if (t)
            Use(c, t, key, true);
        DX9_CHECK(c->device->SetTexture(stage, t ? t->texture : nullptr));
        c->boundTextures[stage] = id;
    }
}

// Setting null makes the device give up its reference to each texture. With the count at 0, the
// next IDxTexBind treats all stages as empty and sets what it needs again.
void IDxTexUnbindAll(Dx9Context* c) {
    for (uint32_t stage = c->boundTextureCount; stage-- > 0;)
        DX9_CHECK(c->device->SetTexture(stage, nullptr));
    c->boundTextureCount = 0;
}

void IDxTexUpdateRegion(Dx9Context* c, const DdiCmdTextureUpdate* cmd) {
    // Uses Find and not Get: an id without a record needs no update, as its first use pulls the
    // complete pixels.
    DxTexture* t = IDxTexFind(c, cmd->textureId);
    if (!t || !t->texture || t->m_format == DX_TEX_NO_FORMAT)
        return;
    ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    uint32_t x0 = cmd->region[0], y0 = cmd->region[1];
    // The region holds left, top, right and bottom, the last two exclusive, and is cut to the
    // texture. On a width of 256, columns 200 to 300 become 200 to 256, and a region starting at
    // 256 is empty and ignored.
    uint32_t x1 = std::min(cmd->region[2], t->width), y1 = std::min(cmd->region[3], t->height);
    if (x1 <= x0 || y1 <= y0)
        return;
    Dx9Texture*       target = t->m_bufferStaging ? t->m_bufferStaging : t->texture;
    std::vector<void*>    levels(t->levels);
    std::vector<uint32_t> pitches(t->levels);
    // The core writes all levels in one call, so they are locked together first.
    // D3DLOCK_NO_DIRTY_UPDATE keeps the locks from marking whole levels as changed; without
    // AddDirtyRect afterwards the device would not see the new pixels.
    for (uint32_t i = 0; i < t->levels; ++i) {
        Dx9LockedRect locked{};
        DX9_CHECK(target->LockRect(i, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERTMSG(locked.bits, "lock.pBits");
        levels[i]  = locked.bits;
        pitches[i] = uint32_t(locked.pitch);
    }
    uint32_t position[2] = {x0, y0}, dims[2] = {t->width, t->height};
    uint32_t rect[4]     = {x0, y0, x1, y1};
    Core(c).DdiTextureBltRect(t->m_textureId, levels.data(), t->m_format, position, dims,
                              pitches.data(), rect, t->levels);
    for (uint32_t i = 0; i < t->levels; ++i)
        DX9_CHECK(target->UnlockRect(i));
    Dx9Rect dirty = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    DX9_CHECK(target->AddDirtyRect(&dirty));
    if (t->m_bufferStaging)
        DX9_CHECK(c->device->UpdateTexture(t->m_bufferStaging, t->texture));
}

uint32_t IDxTexGetRenderSurface(Dx9Context* c, uint32_t textureId, bool forReading,
                                uint32_t* format, uint32_t size[2], Dx9Surface** surface) {
    *surface   = nullptr;
    // Format and size are filled in from the record even when the call then fails; without a
    // record they are DX_TEX_NO_FORMAT and 0 x 0.
    DxTexture* t = IDxTexGet(c, textureId);
    *format    = t ? t->m_format : DX_TEX_NO_FORMAT;
    size[0]    = t ? t->width : 0;
    size[1]    = t ? t->height : 0;
    if (!t || t->m_type != DDI_TEXTURE_2D)
        return DDI_UNAVAILABLE;
    bool target = t->flags & DDI_TEXTURE_RENDER_TARGET;
    if (forReading && !target)
        return DDI_UNAVAILABLE;
    if (!t->texture)
        return DDI_OUT_OF_VIDEO_MEMORY;
    Dx9Surface* level = nullptr;
    // GetSurfaceLevel adds a reference. It passes to the caller on the direct path and must be
    // released on every other way out.
    DX9_CHECK(t->texture->GetSurfaceLevel(0, &level));
    ASSERTMSG(level, "textureSurface");
    if (!target || !forReading) {
        *surface = level;
        return DDI_OK;
    }
    // The staging texture is made on the first read and kept for later ones until ReleaseDevice.
    // GetRenderTargetData demands a system-memory surface of the same size and format, so it
    // copies both from the record.
    if (!t->m_bufferStaging &&
        Dx9Failed(c->device->CreateTexture(t->width, t->height, 1, 0, kFormats[t->m_format],
                                           D3DPOOL_SYSTEMMEM, &t->m_bufferStaging))) {
        t->m_bufferStaging = nullptr;
        level->Release();
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    ASSERTMSG(t->m_bufferStaging, "m_bufferStaging");
    Dx9Surface* staging = nullptr;
    DX9_CHECK(t->m_bufferStaging->GetSurfaceLevel(0, &staging));
    ASSERTMSG(staging, "stagingSurface");
    Dx9Result result = c->device->GetRenderTargetData(level, staging);
    // Released before the result is looked at, which leaves the failure paths with only the
    // staging surface to give back.
    level->Release();
    if (!Dx9Failed(result)) {
        *surface = staging;
        return DDI_OK;
    }
    staging->Release();
    // A driver error asks for a device reset and reports not ready, so the caller can try again
    // later, unlike the lost and unavailable cases below.
    if (result == D3DERR_DRIVERINTERNALERROR) {
        IDxDeviceRequestReset(c);
        return DDI_NOT_READY;
    }
    if (result == D3DERR_DEVICELOST)
        return DDI_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_UNAVAILABLE;
    IDxCheckFailed(result, __FILE__, __LINE__);
}

bool IDxTexGetSize(Dx9Context* c, uint32_t textureId, uint32_t* width, uint32_t* height) {
    // Does not create a record, so an id not used yet gives false and a size of 0 x 0.
    DxTexture* t = IDxTexFind(c, textureId);
    *width       = t ? t->width : 0;
    *height      = t ? t->height : 0;
    return t != nullptr;
}

// Returns true only when the level really changed. The request is limited to the last mip level,
// and pools other than the managed one are refused because SetLOD has no effect there.
bool IDxTexSetLod(DxTexture* t, uint32_t lod) {
    if (!t->texture || (t->flags & DX_TEX_KEEP_DETAIL) || t->pool != D3DPOOL_MANAGED ||
        (t->width <= 4 && t->height <= 4))
        return false;
    lod = std::min(lod, t->levels ? t->levels - 1 : 0);
    if (lod == t->lod)
        return false;
    t->texture->SetLOD(lod);
    // Only a move from or to 0 changes the count: 0 to 2 adds one, 2 to 0 takes one away, 1 to 2
    // leaves it. It must run before t->lod is overwritten.
    if (!t->lod)
        ++t->context->texLodCount;
    else if (!lod)
        --t->context->texLodCount;
    t->lod = lod;
    Estimate(t);
    return true;
}

void IDxTexSetDetail(Dx9Context* c, uint32_t level) {
    c->texDetailLevel = level;
    // Every adjustable texture goes back to the level of the setting, undoing reductions made for
    // the budget, so there is nothing to raise until the next reduction. On a lost device only the
    // setting is stored.
    c->texAllowRaise  = 0;
    if (c->devLost)
        return;
    for (DxTexture* t = List(c).Head(); t; t = List(c).Next(t))
        IDxTexSetLod(t, level > 0 && (t->flags & DX_TEX_DETAIL_LESS) ? level - 1 : level);
}

void IDxTexBalanceMemory(Dx9Context* c, uint32_t wanted) {
    uint64_t budget = std::min<uint64_t>(c->videoMemoryTotal, 0xDFFFFFFFu);
    // Does nothing when the size of video memory is unknown or the other uses take seven eighths
    // of it: with 512 MB, from 448 MB on.
    if (!budget || uint64_t(wanted) >= budget * 7 / 8)
        return;
    uint64_t used = uint64_t(c->textureBytesThisFrame) + wanted;
    std::vector<DxTexture*> candidates;
    // Only textures used this frame qualify, since lowering others would not reduce the frame's
    // total.
    auto eligible = [c](const DxTexture* t) {
        return t->texture && t->pool == D3DPOOL_MANAGED && t->lastUsedFrame == c->frameCounter &&
               !(t->flags & (DX_TEX_KEEP_DETAIL | DX_TEX_NO_BUDGET));
    };
    if (used > budget) {
        for (DxTexture* t = List(c).Head(); t; t = List(c).Next(t))
            if (eligible(t) && t->levels && t->lod + 1 < t->levels)
                candidates.push_back(t);
        // The least reduced textures come first, and among equals the one with the smallest key,
        // so the loss is spread out before any texture is lowered twice.
        std::stable_sort(candidates.begin(), candidates.end(), [](const DxTexture* a, const DxTexture* b) {
            return a->lod != b->lod ? a->lod < b->lod : a->priority < b->priority;
        });
        c->texLastReduceFrame = c->frameCounter;
        c->texAllowRaise      = 1;
        uint32_t steps        = 0;
        for (DxTexture* t : candidates) {
            // At most four textures change per call, which spreads a large overrun over several
            // frames. A refused change does not count as a step.
            if (steps == 4 || used <= budget)
                break;
            uint32_t before = t->memory;
            if (IDxTexSetLod(t, t->lod + 1)) {
                ++steps;
                used -= std::min<uint64_t>(used, before - t->memory);
            }
        }
        return;
    }
    // Raising needs an earlier reduction, 600 frames since the last one, and more than a megabyte
    // to spare; the gap keeps detail from swinging back and forth at the limit.
    if (!c->texAllowRaise || c->frameCounter - c->texLastReduceFrame < 600 ||
        used + 0x100000 >= budget)
        return;
    for (DxTexture* t = List(c).Head(); t; t = List(c).Next(t))
        if (eligible(t) && t->lod > c->texDetailLevel)
            candidates.push_back(t);
    if (candidates.empty())
        return;
    // The reverse of the reduction order: the most reduced texture wins, then the one with the
    // largest key. One texture is raised per call, and not past the detail setting.
    DxTexture* best = *std::min_element(candidates.begin(), candidates.end(),
                                        [](const DxTexture* a, const DxTexture* b) {
                                            return a->lod != b->lod ? a->lod > b->lod
                                                                    : a->priority > b->priority;
                                        });
    uint32_t before = best->memory, lod = best->lod;
    // Grown by one level, the whole texture must still leave a megabyte free.
    uint64_t grown = uint64_t(before) * 4;
    if (used - before + grown + 0x100000 < budget)
        IDxTexSetLod(best, lod - 1);
}

void IDxTexProbeFormats(Dx9Context* c) {
    c->adapter.devCaps &= ~(DEVCAPS_RT_TEXTURE | DEVCAPS_RT_TEXTURE_ALPHA);
    c->texSupportedFormats = c->texSupportedRenderTargets = 0;
    Dx9Direct3D* d3d = IDxBindGetD3d();
    // Without a device both masks stay 0, and ChooseFormat then finds no format for any texture.
    if (!d3d || !c->device)
        return;
    Dx9Surface* depth = nullptr;
    DX9_CHECK(c->device->GetDepthStencilSurface(&depth));
    ASSERTMSG(depth, "depthBuffer");
    Dx9SurfaceDesc desc{};
    depth->GetDesc(&desc);
    depth->Release();
    uint32_t adapter = c->adapter.adapter, type = c->adapter.deviceType;
    uint32_t display = IDxDeviceGetFormat(c);
    // D3DERR_NOTAVAILABLE is a normal "no" from the probe; any other failure means the question
    // itself was wrong and asserts.
    auto check = [](Dx9Result result) {
        ASSERTMSG(result == DX9_OK || result == D3DERR_NOTAVAILABLE,
                  "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        return result == DX9_OK;
    };
    for (uint32_t f = 0; f < DX_TEX_NO_FORMAT; ++f) {
        uint32_t format = kFormats[f];
        if (!format || ((c->adapter.compatFlags & COMPAT_SKIP_FORMATS_0_1_4) && (f == 0 || f == 1 || f == 4)))
            continue;
        if (check(d3d->CheckDeviceFormat(adapter, type, display, 0, D3DRTYPE_TEXTURE, format)))
            c->texSupportedFormats |= 1u << f;
        // Leaves the render-target mask at 0, and the INTZ test below is skipped as well.
        if (c->adapter.compatFlags & COMPAT_NO_TARGET_PROBES)
            continue;
        // A target has to work together with the depth buffer now set on the device, so its format
        // is part of the question.
        if (check(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_RENDERTARGET,
                                         D3DRTYPE_TEXTURE, format)) &&
            check(d3d->CheckDepthStencilMatch(adapter, type, display, format, desc.format))) {
            c->texSupportedRenderTargets |= 1u << f;
            c->adapter.devCaps |= (kAlphaFormats >> f & 1) ? DEVCAPS_RT_TEXTURE | DEVCAPS_RT_TEXTURE_ALPHA
                                                           : DEVCAPS_RT_TEXTURE;
        }
        // INTZ enters the render-target mask although it is bound as depth, because ChooseFormat
        // looks in that mask for any texture with the target flag.
        if (f == kIntz && check(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL,
                                                       D3DRTYPE_TEXTURE, format))) {
            c->adapter.devCaps |= DEVCAPS_DEPTH_TEXTURE;
            c->texSupportedRenderTargets |= 1u << kIntz;
        }
    }
}

void IDxTexReleaseAll(Dx9Context* c, bool destroy) {
    if (!destroy) {
        for (DxTexture* t = List(c).Head(); t; t = List(c).Next(t))
            if (t->pool == D3DPOOL_DEFAULT)
                ReleaseDevice(t);
        return;
    }
    // Takes the head anew each time because Free deletes the record a Next would start from. The
    // array is emptied only afterwards, since Free still writes to its slot.
    while (DxTexture* t = List(c).Head())
        Free(c, t);
    c->texArray.SetCount(0);
    c->boundTextureCount = 0;
}

void IDxTexRecreateAll(Dx9Context* c) {
    IDxTexProbeFormats(c);
    std::vector<uint32_t> ids;
    std::vector<DxTexture*> missing;
    for (DxTexture* t = List(c).Head(); t; t = List(c).Next(t))
        if (!t->texture)
            missing.push_back(t);
    // Sorting reads the old records, so it has to finish before the first of them is freed.
    std::stable_sort(missing.begin(), missing.end(), [](const DxTexture* a, const DxTexture* b) {
        bool ta = a->flags & DDI_TEXTURE_RENDER_TARGET, tb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ta != tb)
            return ta;
        bool pa = a->flags & DX_TEX_PRELOAD, pb = b->flags & DX_TEX_PRELOAD;
        if (pa != pb)
            return pa;
        return a->memory > b->memory;
    });
    for (DxTexture* t : missing)
        ids.push_back(t->m_textureId);
    // Works from copied ids because each step deletes a record and appends a new one to the list;
    // walking the list here would meet the new ones. Free must come first, as IDxTexCreate asserts
    // that the slot is empty.
    for (uint32_t id : ids) {
        Free(c, IDxTexFind(c, id));
        IDxTexCreate(c, id);
    }
}
