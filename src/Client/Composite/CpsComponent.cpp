/*
 * Turns a composite item record into a part that can be painted on a model. Set picks the half of
 * the record for the sex, takes texture handles from the shared cache and notes in m_flags which
 * of them are placeholders. ReloadPending later swaps those for the real files, and Blit paints
 * the textures, tinted where an adjustment is set. The component owns its texture handles: one is
 * closed before another takes its place, and Clear closes them all.
 */
#include "Client/Composite/CpsComponent.h"

#include "Base/Rtl/Assert.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsTex.h"

namespace {

// A record holds one geometry and four textures per sex: sex 0 reads slots 0 to 4, sex 1 slots 5
// to 9.
constexpr uint32_t SEX1_FILE_BASE = 5;
constexpr uint32_t BLT_SKIN       = 1;  // skin parts blend over earlier components
constexpr uint32_t BLT_ARMOR      = 0;

// Nulls the handle after closing it, so that releasing the same slot twice does no harm.
void Release(HGrTexture* texture) {
    HandleCloseOpt(HandleRecOf(*texture));
    *texture = nullptr;
}

} // namespace

bool CCompositeComponent::Set(uint32_t id, uint32_t sex, uint32_t resolution) {
    ASSERTMSG(id, "id");
    const CompositeItem& item = CompositeDataGetItem(id);
    m_fileBase                = sex == 1 ? SEX1_FILE_BASE : 0;
    m_flags                   = 0;
    if (item.header & COMPOSITE_ITEM_OVERLAY)
        m_flags |= COMPONENT_OVERLAY;
    if (resolution == 1)
        m_flags |= COMPONENT_LOW_RES;
    const uint32_t* file = item.file + m_fileBase;
    // An equippable item takes a tint only where it has a mask file or, for blit 0, where its
    // header asks for it. Base parts take both.
    if (CompositeItemClass(item) >= COMPOSITE_CLASS_FIRST_ITEM) {
        if (file[1 + COMPONENT_TEX_BLIT1_MASK])
            m_flags |= COMPONENT_ADJUST_BLIT1;
        if (file[1 + COMPONENT_TEX_BLIT0_MASK] || (item.header & COMPOSITE_ITEM_BLIT0_ADJUST))
            m_flags |= COMPONENT_ADJUST_BLIT0;
    } else {
        m_flags |= COMPONENT_ADJUST_BLIT1 | COMPONENT_ADJUST_BLIT0;
    }
    m_id       = id;
    m_geometry = file[0];
    for (uint32_t i = 0; i < COMPONENT_TEXTURES; ++i) {
        Release(&m_texture[i]);
        if (!file[1 + i])
            continue;
        bool placeholder = false;
        uint32_t mode    = resolution == 1 ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_PLACEHOLDER;
        m_texture[i]     = CompositeCacheGetTexture(file[1 + i], mode, &placeholder);
        if (placeholder)
            m_flags |= COMPONENT_PLACEHOLDER << i;
    }
    // The placeholder bits 0x20 to 0x100 are the highest flags, so one comparison tests all four
    // textures.
    return m_flags >= COMPONENT_PLACEHOLDER;
}

void CCompositeComponent::Clear() {
    m_flags = m_fileBase = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture)
        Release(&texture);
    m_blit1Adjust.reset();
    m_blit0Adjust.reset();
}

uint32_t CCompositeComponent::GetGeometry(bool* overlay) const {
    ASSERTMSG(m_id, "m_id");
    if (overlay)
        *overlay = m_flags & COMPONENT_OVERLAY;
    return m_geometry;
}

bool CCompositeComponent::ReloadPending() {
    if (m_flags < COMPONENT_PLACEHOLDER)
        return false;
    const uint32_t* file = CompositeDataGetItem(m_id).file + m_fileBase;
    for (uint32_t i = 0; i < COMPONENT_TEXTURES; ++i) {
        if (!(m_flags & (COMPONENT_PLACEHOLDER << i)))
            continue;
        ASSERTMSG(file[1 + i], "fileId");
        bool       placeholder = false;
        uint32_t   mode        = (m_flags & COMPONENT_LOW_RES) ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_FULL;
        HGrTexture texture     = CompositeCacheGetTexture(file[1 + i], mode, &placeholder);
        // The file is still on its way: the new handle is closed and the old placeholder stays in
        // use.
        if (placeholder) {
            Release(&texture);
            continue;
        }
        ASSERTMSG(m_texture[i], "m_texture[index]");
        Release(&m_texture[i]);
        m_texture[i] = texture;
        m_flags &= ~(COMPONENT_PLACEHOLDER << i);
    }
    return m_flags >= COMPONENT_PLACEHOLDER;
}

void CCompositeComponent::Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                               uint32_t resolution) const {
    ASSERTMSG(model, "model");
    struct Pass {
        uint32_t texture, mask, flag, blitId, bltFlags;
        const std::optional<ConstColorTransform>& adjust;
    };
    const Pass passes[] = {
        {COMPONENT_TEX_BLIT0, COMPONENT_TEX_BLIT0_MASK, COMPONENT_ADJUST_BLIT0, 0, BLT_SKIN, m_blit0Adjust},
        {COMPONENT_TEX_BLIT1, COMPONENT_TEX_BLIT1_MASK, COMPONENT_ADJUST_BLIT1, 1, BLT_ARMOR, m_blit1Adjust},
    };
    for (const Pass& p : passes) {
        HGrTexture source = m_texture[p.texture];
        if (!source)
            continue;
        // A tint needs both the flag from Set and an adjustment given by a setter; without either
        // the texture is painted as it is. The mask may be null, since base parts carry both flags
        // whether or not they have mask files.
        if ((m_flags & p.flag) && p.adjust)
            CompositeTextureBlit(model, source, profession, sex, p.blitId, component, resolution, p.bltFlags, *p.adjust,
                                 m_texture[p.mask]);
        else
            CompositeBlitComponent(model, source, profession, sex, p.blitId, component, resolution, p.bltFlags);
    }
}

void CCompositeComponent::SetArmorAdjust(const uint8_t entry[5]) {
    m_blit1Adjust = ConstColorUnpackBytes(entry);
}

void CCompositeComponent::SetSkinAdjust(const uint8_t entry[5]) {
    m_blit0Adjust = ConstColorUnpackBytes(entry);
}

// A dye goes to both passes, but shows only on those whose flag Set has raised.
void CCompositeComponent::SetDyeAdjust(const ConstColorTransform& values) {
    m_blit1Adjust = values;
    m_blit0Adjust = values;
}
