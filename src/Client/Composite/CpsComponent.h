// One body component of a player composite: a composite item (a base part
// chosen by the appearance, or an equipped armour item) with its geometry
// file, its four textures from the component texture cache and the colour
// adjustments its blit-1 and blit-0 textures take when painted.
#pragma once
#include <cstdint>
#include <optional>

#include "Client/Const/Programmer/ConstColor.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlApi.h"

// Component flags.
constexpr uint32_t COMPONENT_ADJUST_BLIT1   = 0x1;
constexpr uint32_t COMPONENT_ADJUST_BLIT0   = 0x2;
constexpr uint32_t COMPONENT_LOW_RES        = 0x8;
constexpr uint32_t COMPONENT_OVERLAY        = 0x10;
// 0x20 << i: texture i is a placeholder waiting for its file.
constexpr uint32_t COMPONENT_PLACEHOLDER    = 0x20;
constexpr uint32_t COMPONENT_TEXTURES       = 4;

// Texture indices: the item's files base + 1 .. base + 4.
enum CompositeComponentTexture : uint32_t {
    COMPONENT_TEX_BLIT1 = 0,
    COMPONENT_TEX_BLIT1_MASK,
    COMPONENT_TEX_BLIT0,
    COMPONENT_TEX_BLIT0_MASK,
};

class CCompositeComponent {
public:
    CCompositeComponent() = default;
    ~CCompositeComponent() { Clear(); }
    CCompositeComponent(const CCompositeComponent&)            = delete;
    CCompositeComponent& operator=(const CCompositeComponent&) = delete;

    // id must name a record (CompositeDataIsValidId). True when a texture
    // is a placeholder still waiting for its file.
    bool     Set(uint32_t id, uint32_t sex, uint32_t resolution);
    void     Clear();
    uint32_t GetGeometry(bool* overlay) const;
    // Swaps placeholders whose files have arrived; true while any still waits.
    bool     ReloadPending();
    void     Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component, uint32_t resolution) const;
    void     SetArmorAdjust(const uint8_t entry[5]);
    void     SetSkinAdjust(const uint8_t entry[5]);
    void     SetDyeAdjust(const ConstColorTransform& values);

    uint32_t   m_flags    = 0;
    uint32_t   m_fileBase = 0;
    uint32_t   m_id       = 0;
    uint32_t   m_geometry = 0;
    HGrTexture m_texture[COMPONENT_TEXTURES]{};
    std::optional<ConstColorTransform> m_blit1Adjust;
    std::optional<ConstColorTransform> m_blit0Adjust;
};
