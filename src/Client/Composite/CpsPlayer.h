// Player composites: a skeleton model whose geometry is put together from
// eight body components (face, the headgear slot, hair, four body parts and
// the emblem). Each has a base part chosen by the appearance and may have an
// item part from equipped armour, which replaces the base geometry unless it
// is an overlay; the components' textures are painted into the model's three
// composite textures. Held items hang on the base class's link models.
//
// Other parts of the program know these by other names:
//   CompositePlayerCreate (kind k) = CompositeCreatePlayer (creation flags k)
//   CompositeEquipItem = CompositeSetItem, CompositeSetSlot = CompositeSetSlotItem
//   CompositeSetPartMask = CompositeSetComponentMasks
//   CompositeGetFace, CompositeGetHair = CICompositePlayer::SetFace, SetHair
//     (the hair style decoded by ConstCharDecodeHair, ConstCharResolveHairStyle)
//   MapGetEnvironmentCube = MapGetGlobalCubeMapTexture (the models' cube)
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"
#include "Client/Composite/CpsComponent.h"
#include "Client/Composite/CpsTex.h"

// Creation flags.
constexpr uint32_t COMPOSITE_CREATE_ALT_SKELETON = 0x1;
constexpr uint32_t COMPOSITE_CREATE_MODEL_FLAG10 = 0x2;
constexpr uint32_t COMPOSITE_CREATE_LOADED_LINKS = 0x4;

constexpr uint32_t COMPOSITE_PLAYER_COMPONENTS = 8;
// A class with no body component.
constexpr uint32_t COMPOSITE_COMPONENT_NONE = 8;
constexpr uint8_t  COMPOSITE_CLASS_INDEX_NONE = 255;
constexpr uint32_t COMPOSITE_GEOMETRIES = 16;
// The costume body that hides face, headgear and hair, and the hats that hide the face.
constexpr uint32_t COMPOSITE_COSTUME_FULL_BODY = 2801;
constexpr uint32_t COMPOSITE_HIDING_HATS[]     = {2784, 2795, 2804, 3548, 3668};
// The built-in environment cube of player models on a map without one.
constexpr uint32_t COMPOSITE_DEFAULT_CUBE_FILE = 296939;

enum CompositePlayerComponent : uint32_t {
    COMPOSITE_COMPONENT_FACE = 0,
    COMPOSITE_COMPONENT_HEADGEAR,
    COMPOSITE_COMPONENT_HAIR,
    COMPOSITE_COMPONENT_CHEST,
    COMPOSITE_COMPONENT_ARMS,
    COMPOSITE_COMPONENT_LEGS,
    COMPOSITE_COMPONENT_FEET,
    COMPOSITE_COMPONENT_EMBLEM,
};

class CICompositePlayer : public CICompositeBase {
public:
    CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, uint32_t race, uint32_t sex,
                      uint32_t profession);
    ~CICompositePlayer() override;

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void     InsertItem(uint32_t slot) override;
    void     RefreshItem(uint32_t slot) override;
    void     RemoveItem(uint32_t slot) override;
    bool     Update() override;
    bool     AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override { return m_profession; }
    uint32_t GetSex() override { return m_sex; }

    // Makes the model and the base parts; false (logged) when the model cannot be made.
    bool     Build(const Vec3& parent);
    void     SetItem(uint32_t id, uint32_t colour, uint32_t flags, uint32_t dye);
    void     ClearItems();
    void     SetComponentMasks(uint32_t baseShow, uint32_t baseHide, uint32_t itemShow, uint32_t itemHide);
    // False when profession, race or sex changed: the caller rebuilds.
    bool     SetAppearance(uint32_t appearance, float* scale);
    void     SetEmblem(uint32_t teamColorId, const CompositeTabard* tabard);
    void     ClearEmblem();

    uint32_t            m_appearance;
    CCompositeComponent m_componentBase[COMPOSITE_PLAYER_COMPONENTS];
    uint32_t            m_classFlags[COMPOSITE_GEOMETRIES]{};
    // Entries of the last geometry list.
    uint32_t            m_geometryCount = 0;
    uint8_t             m_componentClassIndex[COMPOSITE_PLAYER_COMPONENTS]{};
    CCompositeComponent m_componentItem[COMPOSITE_PLAYER_COMPONENTS];
    uint16_t            m_geometryDirty = 0xFFFF;
    uint16_t            m_textureDirty  = 0xFFFF;
    uint32_t            m_pending       = 0;
    uint16_t            m_baseMask      = 0xFFFF;
    uint16_t            m_itemMask      = 0xFFFF;
    uint32_t            m_flags;
    uint32_t            m_profession;
    uint32_t            m_resolution;
    uint32_t            m_race;
    uint32_t            m_sex;

private:
    void InitBaseComponents();
    void SetFace(uint32_t appearance, bool track);
    void SetHair(uint32_t appearance, bool track);
    // ids[index mod count] of the type list's row on the base part; an empty list keeps the part.
    void SetChoice(uint32_t component, uint32_t type, uint32_t row, uint32_t index, const char what[], bool track);
    void ItemSlotSetItem(uint32_t slot);
};

// The body component of an item class; COMPOSITE_COMPONENT_NONE for classes
// 0..2 and for any class past the table.
uint32_t CompositeComponentOfClass(uint32_t classId);
// The model scale of an appearance: the profession's base, lowered for sex 1,
// spread over the sixteen heights.
float    CompositeGetPlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession);
// Whether (race, sex, profession) has every part a composite needs; the first
// missing one is logged at Perf when log is set.
bool     CompositeCheckAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log);
// A skeleton model with blank composite textures (blit 1 only with model flag
// 0x1) and the environment cube; null (logged) when the skeleton cannot be loaded.
HModel   CompositeCreatePlayerModel(uint32_t skeletonFileId, uint32_t resolution, const Vec3& parent,
                                    uint32_t modelFlags);

// ---- On a handle (null: the active player composite where stated) ----
// A null handle with one Error line when no race, sex and profession has parts.
HComposite CompositeCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const Vec3& parent,
                                 HModel* model, float* scale);
// Null: the active player; nothing without one.
void       CompositeSetItem(HComposite composite, uint32_t compositeId, uint32_t colour, uint32_t dye);
void       CompositeClearItems(HComposite composite);
// 1 applied, 0 the caller must rebuild the composite.
bool       CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale);
void       CompositeSetComponentMasks(HComposite composite, uint32_t baseShow, uint32_t baseHide, uint32_t itemShow,
                                      uint32_t itemHide);
void       CompositeSetTeamColor(HComposite composite, uint32_t teamColorId);
void       CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColorId);
void       CompositeClearEmblem(HComposite composite);
// The model of an armour item on the ground or in the interface; an empty
// model (logged) when the item has no geometry or skeleton.
HModel     CompositeCreateItemModel(ItemId itemId, const Vec3& parent);
