/*
 * Builds player models from a skeleton and a set of components, each with a base part chosen by
 * the appearance and an item part that may cover it. Creation looks for a race, sex and profession
 * that have assets; Build then makes the model and fills the base parts. The setters for items,
 * masks, emblem and appearance change components and set dirty bits, and Update turns these into
 * painted textures and a new geometry list. Masks, dirty bits and pending bits share one
 * numbering, 1 << component. The free functions at the end find the player behind a handle and
 * call these methods.
 */
#include "Client/Composite/CpsPlayer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstColorHair.h"
#include "Client/Const/ConstColorSkin.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Map/Map.h"

// The part arrays are walked with the first count but indexed with the component numbers that
// belong to the second, so the two must agree.
static_assert(COMPOSITE_PLAYER_COMPONENTS == COMPOSITE_COMPONENTS);

namespace {

// Indexed by item class, giving the component: class 14 goes to component 6, class 19 to component
// 1. For classes 3 to 6 this is the reverse of s_bodyTypes, where type 5 fills component 4.
constexpr uint32_t s_components[COMPOSITE_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
// The middle of the scale range for sex 0, by profession; CompositeGetPlayerScale spreads the
// height around it.
constexpr float    s_scaleBase[CHAR_PROFESSIONS]  = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f,
                                                     1.0f, 1.0f};
// Base parts 3, 4, 5, 6 come from these type lists.
constexpr uint32_t s_bodyTypes[]    = {3, 5, 6, 4};
constexpr uint32_t s_checkTypes[]   = {3, 4, 5, 6};
constexpr uint32_t TYPE_SKELETON    = 1;
constexpr uint32_t TYPE_SKELETON_ALT = 2;
constexpr uint32_t TYPE_EMBLEM      = 9;
constexpr uint32_t TYPE_FACE_SEX1   = 10;
constexpr uint32_t TYPE_FACE_SEX0   = 11;
constexpr uint32_t TYPE_HAIR_SEX1   = 12;
constexpr uint32_t TYPE_HAIR_SEX0   = 13;
constexpr uint32_t SEX1_GEOMETRY    = 5;
// Bytes in one colour entry of the hair and skin lists, the size that SetArmorAdjust and
// SetSkinAdjust read.
constexpr uint32_t COLOR_ENTRY      = 5;
constexpr uint32_t ALL_MASK         = 0xFFFF;
constexpr uint32_t HEAD_MASK        = 0x7;  // face, headgear, hair
constexpr uint32_t FACE_MASK        = 0x1;
constexpr uint32_t BLIT_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t MODEL_FLAG_BLIT1_ONLY = 0x1;
constexpr uint32_t MODEL_FLAG_COMPOSITE  = 0x100;
constexpr uint32_t MODEL_FLAG_10         = 0x10;
constexpr uint32_t MODEL_PARAM_TEAM      = 3;
constexpr uint32_t COSTUME_SET_FULL_BODY = 15;
constexpr uint32_t s_faceHidingHatSets[] = {10, 12, 13, 16, 17};
constexpr uint32_t PROFESSION_LAST       = 10;

uint32_t Field(uint32_t appearance, uint32_t field) {
    return CharCliAppearanceUnpack(field, appearance);
}

// Professions and races come from the server: past the tables is none.
uint32_t ValidProfession(uint32_t profession) {
    return profession < CHAR_PROFESSIONS ? profession : 0;
}

// CompositeDataGetTypeIds asserts on a profession past its table, so the number is brought into
// range here first.
const uint16_t* TypeIds(uint32_t type, uint32_t row, uint32_t profession, uint32_t* count) {
    return CompositeDataGetTypeIds(type, row, ValidProfession(profession), count);
}

uint32_t SexGeometry(const CompositeItem& item, uint32_t sex) {
    return item.file[sex == 1 ? SEX1_GEOMETRY : 0];
}

bool IsHidingHat(uint32_t fileId) {
    return std::find(std::begin(COMPOSITE_HIDING_HATS), std::end(COMPOSITE_HIDING_HATS), fileId) !=
           std::end(COMPOSITE_HIDING_HATS);
}

void LogAsset(bool log, const char what[], uint32_t race, uint32_t sex, uint32_t profession) {
    if (!log)
        return;
    char text[256];
    std::snprintf(text, sizeof(text), "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
    LogMsg(LOG_PERF, "%s", text);
}

uint32_t SkeletonType(uint32_t flags) {
    return (flags & COMPOSITE_CREATE_ALT_SKELETON) ? TYPE_SKELETON_ALT : TYPE_SKELETON;
}

// The first geometry of a type list's first item for the sex, or 0.
uint32_t FirstGeometry(uint32_t type, uint32_t race, uint32_t sex, uint32_t profession) {
    // Only the first id counts, as in Build, which takes the skeleton from the first item too. A
    // skeleton found here is therefore the one Build will use.
    uint32_t        count = 0;
    const uint16_t* ids   = TypeIds(type, race, profession, &count);
    return count ? SexGeometry(CompositeDataGetItem(ids[0]), sex) : 0;
}

// Wraps the index over the list: with 8 entries, index 11 gives entry 3, at byte 15. An empty list
// gives null, which also keeps the modulo from dividing by zero; callers take null as no colour to
// set.
const uint8_t* ColorEntry(const uint8_t* list, uint32_t count, uint32_t index) {
    return count ? list + (index % count) * COLOR_ENTRY : nullptr;
}

// A null handle means the active player. The result is null without a word when there is no object
// at all, and with a log line when the object is of another kind, so callers must test it.
CICompositePlayer* PlayerOf(HComposite composite, const char what[]) {
    CICompositeBase* object = composite ? CompositeFromHandle(composite) : CompositeGetActivePlayer();
    auto*            player = dynamic_cast<CICompositePlayer*>(object);
    if (object && !player)
        LogMsg(LOG_ERROR, "%s: the composite is not a player composite", what);
    return player;
}

HModel EmptyModel(const Vec3& parent) {
    return ModelCreateSimple(u"", parent);
}

void NameOf(uint32_t fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
}

} // namespace

// A class past the table gives COMPOSITE_COMPONENT_NONE. Callers have to test for it before they
// use the result as an array index or a shift.
uint32_t CompositeComponentOfClass(uint32_t classId) {
    return classId < std::size(s_components) ? s_components[classId] : COMPOSITE_COMPONENT_NONE;
}

// The height field is a signed four-bit number, moved up by 8 to run from 0 to 15 across a range
// of 0.16; sex 1 sits 0.06 lower. For base 1.0 and sex 0 the raw value 8 (that is -8) gives 0.92,
// raw 0 gives about 1.005 and raw 7 gives 1.08.
float CompositeGetPlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    float b    = s_scaleBase[ValidProfession(profession)];
    float drop = sex == 1 ? 0.06f : 0.0f;
    float low = b - 0.08f - drop, high = b + 0.08f - drop;
    uint32_t raw    = Field(appearance, CHAR_APPEARANCE_HEIGHT);
    int32_t  signed4 = raw >= 8 ? int32_t(raw) - 16 : int32_t(raw);
    float    h      = float(signed4 + 8);
    return low + h * (high - low) / 15.0f;
}

// Looks for what Build and InitBaseComponents will need and stops at the first gap: skeleton,
// face, hair, the two colour lists, then the body parts. The arguments must be within their
// tables. With log false a miss stays quiet, which CompositeCreatePlayer uses once its first try
// has failed.
bool CompositeCheckAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log) {
    ASSERTMSG(race < CHAR_APPEARANCE_RACES, "race < CHAR_APPEARANCE_RACES");
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "prof < CHAR_PROFESSIONS");
    if (!FirstGeometry(SkeletonType(flags), race, sex, profession)) {
        LogAsset(log, "Missing skeleton", race, sex, profession);
        return false;
    }
    uint32_t count = 0;
    TypeIds(sex == 1 ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, race, profession, &count);
    if (!count) {
        LogAsset(log, "Missing face", race, sex, profession);
        return false;
    }
    TypeIds(sex == 1 ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, race, profession, &count);
    if (!count) {
        LogAsset(log, "Missing hair", race, sex, profession);
        return false;
    }
    ConstColorSkinGet(race, sex, profession, &count);
    if (!count) {
        LogAsset(log, "Missing skin color", race, sex, profession);
        return false;
    }
    ConstColorHairGet(race, sex, profession, &count);
    if (!count) {
        LogAsset(log, "Missing hair color", race, sex, profession);
        return false;
    }
    for (uint32_t type : s_checkTypes) {
        TypeIds(type, race, profession, &count);
        if (!count) {
            LogAsset(log, "Missing base composite", race, sex, profession);
            return false;
        }
        // For the body a list alone is not enough: its first item must also have geometry for this
        // sex. Face and hair are only checked for a list that is not empty.
        if (!FirstGeometry(type, race, sex, profession)) {
            LogAsset(log, "Missing base geometry", race, sex, profession);
            return false;
        }
    }
    return true;
}

// The texture array is indexed by blit id. Ids 0 and 1 are painted by the components' skin and
// armour passes, id 2 takes the emblem, id 4 is a cube map and id 3 stays null. With
// MODEL_FLAG_BLIT1_ONLY the textures for 0 and 2 are not made.
HModel CompositeCreatePlayerModel(uint32_t skeletonFileId, uint32_t resolution, const Vec3& parent,
                                  uint32_t modelFlags) {
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS]{};
    textures[1] = CompositeCreateBlitTexture(1, resolution, BLIT_TEXTURE_FLAGS);
    if (!(modelFlags & MODEL_FLAG_BLIT1_ONLY)) {
        textures[2] = CompositeCreateBlitTexture(2, resolution, BLIT_TEXTURE_FLAGS);
        textures[0] = CompositeCreateBlitTexture(0, resolution, BLIT_TEXTURE_FLAGS);
    }
    // The map's cube map comes first; the default file is loaded only when the map gives none.
    textures[4] = MapGetGlobalCubeMapTexture(1);
    if (!textures[4]) {
        char16_t cube[FILE_ID_MAX_PATH];
        NameOf(COMPOSITE_DEFAULT_CUBE_FILE, cube);
        textures[4] = GrTextureCubeCreateFromFile(cube, 0);
    }
    char16_t name[FILE_ID_MAX_PATH];
    NameOf(skeletonFileId, name);
    HModel model = ModelCreateFromSkeleton(name, parent, modelFlags, textures);
    // Our own handles are closed whether or not a model was made; slots that were never filled are
    // null and pass through.
    for (HGrTexture texture : textures)
        HandleCloseOpt(HandleRecOf(texture));
    // The skeleton comes from a download: one that cannot be loaded is no model.
    if (!model)
        LogMsg(LOG_ERROR, "Composite: the skeleton file %#x gives no model", skeletonFileId);
    return model;
}

// ---- CICompositePlayer ----

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, uint32_t race,
                                     uint32_t sex, uint32_t profession)
    : m_appearance(appearance),
      m_flags(flags),
      m_profession(profession),
      m_resolution(resolution),
      m_race(race),
      m_sex(sex) {
    // Place 0 is a real position in the geometry list, so "no geometry" needs a value of its own.
    std::fill(std::begin(m_componentClassIndex), std::end(m_componentClassIndex), COMPOSITE_CLASS_INDEX_NONE);
}

CICompositePlayer::~CICompositePlayer() {
    for (uint32_t c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) {
        m_componentBase[c].Clear();
        m_componentItem[c].Clear();
    }
}

// Runs after the constructor and before any method that touches m_model. The assertion holds
// because CompositeCheckAssets has passed for the same flags, race, sex and profession. On false
// there is no model, and the caller closes the composite.
bool CICompositePlayer::Build(const Vec3& parent) {
    uint32_t        count = 0;
    const uint16_t* ids   = TypeIds(SkeletonType(m_flags), m_race, m_profession, &count);
    ASSERTMSG(count, "skeleton");
    uint32_t skeleton = SexGeometry(CompositeDataGetItem(ids[0]), m_sex);
    uint32_t modelFlags = MODEL_FLAG_COMPOSITE | ((m_flags & COMPOSITE_CREATE_MODEL_FLAG10) ? MODEL_FLAG_10 : 0);
    m_model             = CompositeCreatePlayerModel(skeleton, m_resolution, parent, modelFlags);
    if (!m_model)
        return false;
    ModelSetScale(m_model, CompositeGetPlayerScale(m_appearance, m_sex, m_profession));
    InitBaseComponents();
    MarkDirty();
    return true;
}

// Face numbers run on from one chapter to the next, so the number is split into a row and a place
// within it. With counts of 20, 10 and 5, face 24 becomes row 1, place 4, and face 31 becomes row
// 2, place 1. A number past all three keeps the composite's own row, and SetChoice wraps it. With
// track set, a part still waiting for files is noted in m_pending.
void CICompositePlayer::SetFace(uint32_t appearance, bool track) {
    uint32_t f = Field(appearance, CHAR_APPEARANCE_FACE);
    uint32_t c[CHAR_APPEARANCE_RACES];
    for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_RACES; ++chapter)
        c[chapter] = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, chapter, m_profession, m_sex);
    uint32_t row = m_race;
    if (f < c[0]) {
        row = 0;
    } else if (f < c[0] + c[1]) {
        row = 1;
        f -= c[0];
    } else if (f < c[0] + c[1] + c[2]) {
        row = 2;
        f -= c[0] + c[1];
    }
    SetChoice(COMPOSITE_COMPONENT_FACE, m_sex == 1 ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, row, f, "faces", track);
}

void CICompositePlayer::SetChoice(uint32_t component, uint32_t type, uint32_t row, uint32_t index, const char what[],
                                  bool track) {
    uint32_t        count = 0;
    const uint16_t* ids   = TypeIds(type, row, m_profession, &count);
    // The asset search looked at the composite's own row only.
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no %s in row %u for profession %u, sex %u; the part stays", what, row,
               m_profession, m_sex);
        return;
    }
    // Set has to stay to the left of the &&, or nothing would be set when track is false. The
    // index wraps, so a number too high still names an item: index 7 in a list of 5 takes entry 2.
    if (m_componentBase[component].Set(ids[index % count], m_sex, m_resolution) && track)
        m_pending |= 1u << component;
}

void CICompositePlayer::SetHair(uint32_t appearance, bool track) {
    // Both start with usable values, the first style of the composite's own race, before the
    // decoder is asked for the real ones.
    uint32_t index = 0, row = m_race;
    ConstCharDecodeHair(Field(appearance, CHAR_APPEARANCE_HAIR), m_profession, m_sex, &index, &row);
    SetChoice(COMPOSITE_COMPONENT_HAIR, m_sex == 1 ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, row, index, "hair styles",
              track);
}

namespace {

// Returns a pointer to a five-byte entry in the hair colour list of the decoded row, or null when
// that row has none; callers then leave the adjustment as it is.
const uint8_t* HairColor(uint32_t appearance, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t index = 0, row = race, count = 0;
    ConstCharDecodeHairColor(Field(appearance, CHAR_APPEARANCE_HAIR_COLOR), profession, &index, &row);
    const uint8_t* list = ConstColorHairGet(row, sex, profession, &count);
    return ColorEntry(list, count, index);
}

const uint8_t* SkinColor(uint32_t appearance, uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t index = 0, row = race, count = 0;
    ConstCharDecodeSkinColor(Field(appearance, CHAR_APPEARANCE_SKIN_COLOR), profession, &index, &row);
    const uint8_t* list = ConstColorSkinGet(row, sex, profession, &count);
    return ColorEntry(list, count, index);
}

} // namespace

// Fills face, hair and the four body parts from the appearance. The face takes both colours, hair
// colour on its blit-1 texture and skin colour on its blit-0 one; the hair takes only the hair
// colour and the body parts only the skin colour.
void CICompositePlayer::InitBaseComponents() {
    const uint8_t* hairColor = HairColor(m_appearance, m_race, m_sex, m_profession);
    const uint8_t* skinColor = SkinColor(m_appearance, m_race, m_sex, m_profession);
    SetFace(m_appearance, true);
    CCompositeComponent& face = m_componentBase[COMPOSITE_COMPONENT_FACE];
    // The id is still 0 when SetFace found no list, and then there is no part to tint.
    if (face.m_id && hairColor)
        face.SetArmorAdjust(hairColor);
    if (face.m_id && skinColor)
        face.SetSkinAdjust(skinColor);
    SetHair(m_appearance, true);
    CCompositeComponent& hair = m_componentBase[COMPOSITE_COMPONENT_HAIR];
    if (hair.m_id && hairColor)
        hair.SetArmorAdjust(hairColor);
    for (uint32_t i = 0; i < std::size(s_bodyTypes); ++i) {
        // Follows the order of s_bodyTypes: types 3, 5, 6 and 4 fill components 3, 4, 5 and 6.
        uint32_t        component = COMPOSITE_COMPONENT_CHEST + i;
        uint32_t        count     = 0;
        const uint16_t* ids       = TypeIds(s_bodyTypes[i], m_race, m_profession, &count);
        if (!count)
            continue;
        CCompositeComponent& part = m_componentBase[component];
        // A part with a placeholder is remembered here, and Update rebuilds the component when its
        // files have come.
        if (part.Set(ids[0], m_sex, m_resolution))
            m_pending |= 1u << component;
        if (skinColor)
            part.SetSkinAdjust(skinColor);
    }
}

// Goes from the slot's item to its class, then to the component, then to the place its geometry
// had in the last list Update built, and returns the class flags kept for that place. The answer
// is 0 for an empty slot, for a class without a component, and while the item has no geometry in
// that list. Items that are not composites are left to the base class.
uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    if (!m_slotItemId[slot] && !m_costume[slot])
        return 0;
    const ItemData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE))
        return CICompositeBase::GetItemClassFlags(slot);
    uint32_t component = CompositeComponentOfClass(CompositeGetClass(data.fileId));
    if (component == COMPOSITE_COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               data.fileId);
        return 0;
    }
    uint8_t index = m_componentClassIndex[component];
    return index == COMPOSITE_CLASS_INDEX_NONE ? 0 : m_classFlags[index];
}

// Hiding is applied before showing, so a bit given in both ends up shown. Only components whose
// bit really changes become dirty: with a base mask of 0x1FF, hiding 0x7 gives 0x1F8 and marks
// components 0, 1 and 2.
void CICompositePlayer::SetComponentMasks(uint32_t baseShow, uint32_t baseHide, uint32_t itemShow,
                                          uint32_t itemHide) {
    uint16_t base = uint16_t((m_baseMask & ~baseHide) | baseShow);
    uint16_t item = uint16_t((m_itemMask & ~itemHide) | itemShow);
    uint16_t changed = uint16_t((base ^ m_baseMask) | (item ^ m_itemMask));
    m_baseMask       = base;
    m_itemMask       = item;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    MarkDirty();
}

// Places an equippable item in the component of its class. The id must name a record, fit the
// profession, not be marked as development and have a component; the first test that fails logs a
// line and leaves the parts unchanged.
void CICompositePlayer::SetItem(uint32_t id, uint32_t colour, uint32_t flags, uint32_t dye) {
    // Ids come from item data and summaries.
    if (!CompositeDataIsValidId(id)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::SetItem(): composite id %u names no composite item", id);
        return;
    }
    const CompositeItem& item = CompositeDataGetItem(id);
    if (CompositeItemProfession(item) != m_profession) {
        LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u", id, m_profession);
        return;
    }
    if (item.header & COMPOSITE_ITEM_DEVELOPMENT) {
        LogMsg(LOG_ERROR, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
               id);
        return;
    }
    uint32_t c = CompositeComponentOfClass(CompositeItemClass(item));
    if (c == COMPOSITE_COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return;
    }
    CCompositeComponent& part = m_componentItem[c];
    // The same id keeps its textures and geometry and is only painted again. Another id loads new
    // files and makes the geometry dirty.
    if (part.m_id != id) {
        if (part.Set(id, m_sex, m_resolution))
            m_pending |= 1u << c;
        m_geometryDirty |= uint16_t(1u << c);
    }
    if (!ConstItemColorIsIdentity(colour, flags))
        part.SetDyeAdjust(ConstItemColorUnpack(colour, flags, dye));
    // The costume tables are asked with the profession less 1, so profession 10 uses 9. Profession
    // 0 has no place there and would wrap around.
    if (m_profession >= 1 && m_profession <= PROFESSION_LAST) {
        // A full-body set takes away face, headgear and hair, base parts and items alike.
        if (ConstCostumeFindBody(id, m_profession - 1) == COSTUME_SET_FULL_BODY)
            SetComponentMasks(0, HEAD_MASK, 0, HEAD_MASK);
        uint32_t hat = ConstCostumeFindHat(id, m_profession - 1);
        if (std::find(std::begin(s_faceHidingHatSets), std::end(s_faceHidingHatSets), hat) !=
            std::end(s_faceHidingHatSets))
            SetComponentMasks(0, FACE_MASK, 0, FACE_MASK);
    }
    // Marked even when the id is the same, since the dye may be a new one.
    m_textureDirty |= uint16_t(1u << c);
    MarkDirty();
}

// Every component is marked, so that base geometry replaced by an item returns with the next
// Update.
void CICompositePlayer::ClearItems() {
    for (CCompositeComponent& part : m_componentItem)
        part.Clear();
    m_geometryDirty = m_textureDirty = ALL_MASK;
    MarkDirty();
}

// For these items fileId holds a composite id, not an archive file, so the slot's data must carry
// ITEM_FLAG_COMPOSITE.
void CICompositePlayer::ItemSlotSetItem(uint32_t slot) {
    const ItemData& data = m_slotItemData[slot];
    SetItem(data.fileId, data.param16, data.flags, data.param8);
}

// The slot's data must be stored before the call, because the costume and hat are read from it.
// The two costume slots only adjust masks here, after the head slot has dropped its old headgear
// and hair items; the other slots go on to SetItem or to the base class.
void CICompositePlayer::InsertItem(uint32_t slot) {
    const uint32_t body = m_slotItemData[COMPOSITE_SLOT_COSTUME_BODY].fileId;
    const uint32_t head = m_slotItemData[COMPOSITE_SLOT_COSTUME_HEAD].fileId;
    if (slot == COMPOSITE_SLOT_COSTUME_HEAD) {
        m_componentItem[COMPOSITE_COMPONENT_HEADGEAR].Clear();
        m_componentItem[COMPOSITE_COMPONENT_HAIR].Clear();
        // Bits 1 and 2, the headgear and hair components just cleared.
        m_geometryDirty |= 0x6;
        m_textureDirty |= 0x6;
        // A full-body costume wins over whatever hat is put on: the whole head stays hidden.
        if (body == COMPOSITE_COSTUME_FULL_BODY) {
            SetComponentMasks(0, HEAD_MASK, 0, HEAD_MASK);
            return;
        }
        SetComponentMasks(HEAD_MASK, 0, HEAD_MASK, 0);
    } else if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
        if (body == COMPOSITE_COSTUME_FULL_BODY) {
            SetComponentMasks(0, HEAD_MASK, 0, HEAD_MASK);
            return;
        }
        SetComponentMasks(HEAD_MASK, 0, HEAD_MASK, 0);
    } else {
        // Item data from the server: without a file there is nothing to show.
        if (!m_slotItemData[slot].fileId) {
            LogMsg(LOG_ERROR, "CICompositePlayer::InsertItem(): the item of slot %u has no file", slot);
            return;
        }
        if (m_slotItemData[slot].flags & ITEM_FLAG_COMPOSITE)
            ItemSlotSetItem(slot);
        else
            CICompositeBase::InsertItem(slot);
        return;
    }
    // Both costume slots come here after the whole head has been shown again. A hat that hides the
    // face must be applied after that, or the face would be back.
    if (IsHidingHat(head))
        SetComponentMasks(0, FACE_MASK, 0, FACE_MASK);
}

// For a composite item, setting it again is the refresh: an unchanged id is repainted with the
// slot's present colour.
void CICompositePlayer::RefreshItem(uint32_t slot) {
    if (m_slotItemData[slot].flags & ITEM_FLAG_COMPOSITE)
        ItemSlotSetItem(slot);
    else
        CICompositeBase::RefreshItem(slot);
}

// The slot's data must still be in place during the call, since what has to be undone depends on
// the item that is leaving.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    const uint32_t body = m_slotItemData[COMPOSITE_SLOT_COSTUME_BODY].fileId;
    const uint32_t head = m_slotItemData[COMPOSITE_SLOT_COSTUME_HEAD].fileId;
    if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
        if (body == COMPOSITE_COSTUME_FULL_BODY)
            SetComponentMasks(HEAD_MASK, 0, HEAD_MASK, 0);
        // Showing the head also brought back the face, so a worn hat that hides it is applied
        // again.
        if (IsHidingHat(head))
            SetComponentMasks(0, FACE_MASK, 0, FACE_MASK);
        return;
    }
    if (slot == COMPOSITE_SLOT_COSTUME_HEAD) {
        if (IsHidingHat(head))
            SetComponentMasks(FACE_MASK, 0, FACE_MASK, 0);
        // The hat's face mask was undone first; a full-body costume still worn then hides the
        // whole head. The other way round the face would show above the costume.
        if (body == COMPOSITE_COSTUME_FULL_BODY)
            SetComponentMasks(0, HEAD_MASK, 0, HEAD_MASK);
        return;
    }
    const ItemData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CICompositeBase::RemoveItem(slot);
        return;
    }
    uint32_t c = CompositeComponentOfClass(CompositeGetClass(data.fileId));
    if (c == COMPOSITE_COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", data.fileId);
        return;
    }
    // Starts with the item's own component; for headgear or hair it grows to 0x6, so that both are
    // rebuilt.
    uint16_t bits = uint16_t(1u << c);
    m_componentItem[c].Clear();
    // Headgear and hair items stand for each other.
    if (c == COMPOSITE_COMPONENT_HAIR || c == COMPOSITE_COMPONENT_HEADGEAR) {
        m_componentItem[COMPOSITE_COMPONENT_HEADGEAR].Clear();
        m_componentItem[COMPOSITE_COMPONENT_HAIR].Clear();
        bits |= 0x6;
    }
    m_geometryDirty |= bits;
    m_textureDirty |= bits;
    MarkDirty();
}

// With COMPOSITE_CREATE_LOADED_LINKS a link model is refused until it has loaded; without that
// flag it is accepted at once.
bool CICompositePlayer::AcceptLinkModel(HModel model) {
    return !(m_flags & COMPOSITE_CREATE_LOADED_LINKS) || ModelIsLoaded(model);
}

// Applies a new appearance to the existing model. False means that profession, chapter or sex
// differ: these choose the skeleton and the part lists, so nothing is changed and the caller needs
// a new composite. The present scale is written out before any test, so *scale is also set on that
// path and when nothing differs.
bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    ASSERTMSG(m_model, "m_model");
    if (scale)
        *scale = ModelGetScale(m_model);
    uint32_t changed = 0;
    // Bit n of changed stands for appearance field n, which lets the tests below ask about several
    // fields at once.
    for (uint32_t field = 0; field <= CHAR_APPEARANCE_SKIN_COLOR; ++field)
        if (Field(appearance, field) != Field(m_appearance, field))
            changed |= 1u << field;
    if (!changed)
        return true;
    constexpr uint32_t REBUILD = (1u << CHAR_APPEARANCE_PROFESSION) | (1u << CHAR_APPEARANCE_CHAPTER) |
                                 (1u << CHAR_APPEARANCE_SEX);
    if (changed & REBUILD)
        return false;
    float newScale = CompositeGetPlayerScale(appearance, m_sex, m_profession);
    if (changed & (1u << CHAR_APPEARANCE_HEIGHT))
        ModelSetScale(m_model, newScale);
    if (scale)
        *scale = newScale;
    const uint8_t* hairColor = HairColor(appearance, m_race, m_sex, m_profession);
    const uint8_t* skinColor = SkinColor(appearance, m_race, m_sex, m_profession);
    if ((changed & (1u << CHAR_APPEARANCE_SKIN_COLOR)) && skinColor) {
        // The face and the body parts, the same ones that InitBaseComponents gives a skin colour.
        for (uint32_t c : {0u, 3u, 4u, 5u, 6u})
            if (m_componentBase[c].m_id)
                m_componentBase[c].SetSkinAdjust(skinColor);
        m_textureDirty = ALL_MASK;
    }
    constexpr uint32_t FACE_FIELDS = (1u << CHAR_APPEARANCE_FACE) | (1u << CHAR_APPEARANCE_HAIR_COLOR) |
                                     (1u << CHAR_APPEARANCE_SKIN_COLOR);
    if (changed & FACE_FIELDS) {
        // The face is set again for a colour change too, and both its colours are then applied
        // anew.
        SetFace(appearance, false);
        CCompositeComponent& face = m_componentBase[COMPOSITE_COMPONENT_FACE];
        if (face.m_id && hairColor)
            face.SetArmorAdjust(hairColor);
        if (face.m_id && skinColor)
            face.SetSkinAdjust(skinColor);
        m_textureDirty |= 1u << COMPOSITE_COMPONENT_FACE;
        // A new colour only needs painting; the geometry list changes only with the face itself.
        if (changed & (1u << CHAR_APPEARANCE_FACE))
            m_geometryDirty |= 1u << COMPOSITE_COMPONENT_FACE;
    }
    if (changed & ((1u << CHAR_APPEARANCE_HAIR_COLOR) | (1u << CHAR_APPEARANCE_HAIR))) {
        SetHair(appearance, false);
        CCompositeComponent& hair = m_componentBase[COMPOSITE_COMPONENT_HAIR];
        if (hair.m_id && hairColor)
            hair.SetArmorAdjust(hairColor);
        m_textureDirty |= 1u << COMPOSITE_COMPONENT_HAIR;
        // As with the face, only another hair style touches the geometry.
        if (changed & (1u << CHAR_APPEARANCE_HAIR))
            m_geometryDirty |= 1u << COMPOSITE_COMPONENT_HAIR;
    }
    // The branches above that mark geometry mark textures as well, so this one test covers both.
    if (m_textureDirty)
        MarkDirty();
    // Stored last, because the comparisons above need the old value.
    m_appearance = appearance;
    return true;
}

// Draws the emblem into the model's blit-2 texture at once, sets the team colour parameter and
// then puts the emblem component in place for the next Update. The tabard may be null, as
// CompositeSetTeamColor passes it. If the item list or the texture is missing, a line is logged
// and nothing changes.
void CICompositePlayer::SetEmblem(uint32_t teamColorId, const CompositeTabard* tabard) {
    uint32_t        count = 0;
    const uint16_t* ids   = TypeIds(TYPE_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = ModelGetBlitTexture(m_model, 2);
    if (!texture) {
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CompositeTexBuildEmblem(texture, m_resolution, teamColorId, tabard);
    // ModelGetBlitTexture handed out a handle of its own, which is closed once the drawing is
    // done.
    HandleClose(HandleRecOf(texture));
    if (teamColorId) {
        // The colour bytes become fractions of 1: 0xFFFF8000 gives 1.0, about 0.502 and 0.0. The
        // alpha byte is dropped and the fourth value is 0. A team colour of 0 skips this and
        // leaves the parameter as it was.
        uint32_t argb      = ConstColorGetPrimary(teamColorId);
        float    value[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                             float(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetParam(m_model, MODEL_PARAM_TEAM, value);
    }
    CCompositeComponent& emblem = m_componentBase[COMPOSITE_COMPONENT_EMBLEM];
    // Read before Set overwrites it: the geometry is rebuilt only when the emblem item is another
    // one.
    uint32_t             old    = emblem.m_id;
    emblem.Set(ids[0], m_sex, m_resolution);
    m_textureDirty |= 1u << COMPOSITE_COMPONENT_EMBLEM;
    if (old != ids[0])
        m_geometryDirty |= 1u << COMPOSITE_COMPONENT_EMBLEM;
    MarkDirty();
}

// Takes the emblem's component away; the picture already drawn in the blit-2 texture is not
// touched here.
void CICompositePlayer::ClearEmblem() {
    m_componentBase[COMPOSITE_COMPONENT_EMBLEM].Clear();
    m_geometryDirty |= 1u << COMPOSITE_COMPONENT_EMBLEM;
    m_textureDirty |= 1u << COMPOSITE_COMPONENT_EMBLEM;
    MarkDirty();
}

// Brings the model in line with the components: swaps placeholders whose files have come, gathers
// geometry and paints from component 0 upwards, then recombines the model and clears the dirty
// bits. True means that no component waits for a file; on false a later call is needed to finish.
bool CICompositePlayer::Update() {
    // Face, headgear and hair are painted as a group: one of them dirty, say 0x2, makes it 0x7.
    if (m_textureDirty & HEAD_MASK)
        m_textureDirty |= HEAD_MASK;
    CICompositeBase::Update();
    for (uint32_t c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) {
        uint32_t bit = 1u << c;
        if (!(m_pending & bit))
            continue;
        // Two separate calls on purpose: joined by && or ||, one of them could be skipped and its
        // arrived files would not be swapped in. The component becomes dirty only when neither
        // part waits any longer.
        bool baseWaits = m_componentBase[c].ReloadPending();
        bool itemWaits = m_componentItem[c].ReloadPending();
        if (!baseWaits && !itemWaits) {
            m_pending &= ~bit;
            m_geometryDirty |= uint16_t(bit);
            m_textureDirty |= uint16_t(bit);
        }
    }
    // The geometry list is unchanged, so the places kept in m_componentClassIndex still hold.
    if (!m_geometryDirty && !m_textureDirty)
        return m_pending == 0;

    // The list is gathered afresh, so the places of the last one no longer count. That is also why
    // the loop below runs in full when only textures are dirty.
    std::fill(std::begin(m_componentClassIndex), std::end(m_componentClassIndex), COMPOSITE_CLASS_INDEX_NONE);
    // A component adds at most two entries: its base part and an overlay item.
    uint32_t list[COMPOSITE_GEOMETRIES];
    uint32_t count = 0;
    for (uint32_t c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) {
        uint32_t                   bit       = 1u << c;
        const CCompositeComponent& base      = m_componentBase[c];
        const CCompositeComponent& item      = m_componentItem[c];
        bool                       baseShows = (m_baseMask & bit) && base.m_id;
        bool                       itemShows = (m_itemMask & bit) && item.m_id;
        bool                       overlay   = false;
        uint32_t                   g         = itemShows ? item.GetGeometry(&overlay) : 0;
        if (baseShows) {
            // An item with geometry takes the place of the base part's, unless it is an overlay,
            // which is added to it. An item without geometry leaves the base geometry in the list
            // and only adds its paint.
            if (!(itemShows && g && !overlay) && base.m_geometry)
                list[count++] = base.m_geometry;
            // The base is painted before the item, even where the item replaces its geometry, so
            // the item's paint comes second.
            if (m_textureDirty & bit)
                base.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
        if (itemShows) {
            if (g) {
                // The place is taken before count moves on. If two geometries are already listed,
                // the item gets place 2, and GetItemClassFlags reads m_classFlags[2] for it.
                m_componentClassIndex[c] = uint8_t(count);
                list[count++]            = g;
            }
            if (m_textureDirty & bit)
                item.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
    }
    // An empty list is not passed on: the model then keeps the geometry it had.
    if (count && m_geometryDirty) {
        ModelRecombineIds(m_model, count, list, m_classFlags);
        m_geometryCount = count;
    }
    m_geometryDirty = m_textureDirty = 0;
    return m_pending == 0;
}

// ---- API ----

HComposite CompositeCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const Vec3& parent,
                                 HModel* model, float* scale) {
    // Defaults first, so that a failure leaves a null model and a scale of 1.
    if (model)
        *model = nullptr;
    if (scale)
        *scale = 1.0f;
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    // The appearance comes from the server: a race or profession past the
    // tables starts the search at none.
    uint32_t race       = Field(appearance, CHAR_APPEARANCE_CHAPTER);
    uint32_t sex        = Field(appearance, CHAR_APPEARANCE_SEX);
    uint32_t profession = Field(appearance, CHAR_APPEARANCE_PROFESSION);
    if (race >= CHAR_APPEARANCE_RACES)
        race = 0;
    profession = ValidProfession(profession);
    // The starting values are kept to tell when each number has come full circle.
    const uint32_t startRace = race, startSex = sex, startProfession = profession;
    // Counts like an odometer: race turns fastest, then sex, then profession. With three races and
    // a start at race 1, it tries 1, 2, 0 for one sex, the same for the other, then goes on to the
    // next profession. No combination is tried twice, and only the first miss is logged.
    for (bool first = true;; first = false) {
        if (CompositeCheckAssets(flags, race, sex, profession, first)) {
            if (!first)
                LogAsset(true, "Substituting", race, sex, profession);
            break;
        }
        race = (race + 1) % CHAR_APPEARANCE_RACES;
        if (race != startRace)
            continue;
        // Works as a switch because sex is 0 or 1; any other value would leave the range.
        sex = 1 - sex;
        if (sex != startSex)
            continue;
        profession = (profession + 1) % CHAR_PROFESSIONS;
        if (profession == startProfession) {
            // No composite data (a damaged or missing file): no model.
            LogMsg(LOG_ERROR, "Failed to find any composite assets");
            return nullptr;
        }
    }
    // The composite gets the race, sex and profession that were found, but the appearance as it
    // came. SetAppearance compares against that word, so a substitution does not look like a
    // change.
    auto* composite = new CICompositePlayer(flags, resolution, appearance, race, sex, profession);
    // The handle is made before Build, so that a failed build can be undone by closing it.
    HComposite handle = CompositeHandleCreate(composite, "HCompositePlayer");
    if (!composite->Build(parent)) {
        CompositeClose(handle);
        return nullptr;
    }
    // A second handle for the caller to close; the composite holds on to its own.
    if (model)
        *model = HModel(HandleDuplicate(HandleRecOf(composite->m_model)));
    // Read back from the model, which Build has already scaled by the height.
    if (scale)
        *scale = ModelGetScale(composite->m_model);
    return handle;
}

void CompositeSetItem(HComposite composite, uint32_t compositeId, uint32_t colour, uint32_t dye) {
    // The dyed flag follows from the dye: with a dye of 0 the item gets no flags.
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeSetItem"))
        player->SetItem(compositeId, colour, dye ? COMPOSITE_DYED_FLAG : 0, dye);
}

void CompositeClearItems(HComposite composite) {
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeClearItems"))
        player->ClearItems();
}

// False asks the caller to create a new composite. It is also the answer when the handle does not
// lead to a player composite.
bool CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale) {
    ASSERTMSG(composite || CompositeGetActivePlayer(), "composite || s_controlledPlayer");
    CICompositePlayer* player = PlayerOf(composite, "CompositeSetAppearance");
    return player ? player->SetAppearance(appearance, scale) : false;
}

void CompositeSetComponentMasks(HComposite composite, uint32_t baseShow, uint32_t baseHide, uint32_t itemShow,
                                uint32_t itemHide) {
    ASSERTMSG(composite, "composite");
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeSetComponentMasks"))
        player->SetComponentMasks(baseShow, baseHide, itemShow, itemHide);
}

void CompositeSetTeamColor(HComposite composite, uint32_t teamColorId) {
    ASSERTMSG(teamColorId, "teamColorId");
    // Without a tabard the emblem shows the team colour alone.
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeSetTeamColor"))
        player->SetEmblem(teamColorId, nullptr);
}

void CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColorId) {
    ASSERTMSG(composite, "composite");
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeSetTabard"))
        player->SetEmblem(teamColorId, tabard);
}

void CompositeClearEmblem(HComposite composite) {
    ASSERTMSG(composite, "composite");
    if (CICompositePlayer* player = PlayerOf(composite, "CompositeClearEmblem"))
        player->ClearEmblem();
}

// Makes a model of one item by itself. A standalone file is used if the record has one; otherwise
// the item's geometry goes on a skeleton of its profession and is painted and dyed. An item that
// cannot be shown gives the empty model.
HModel CompositeCreateItemModel(ItemId itemId, const Vec3& parent) {
    ASSERTMSG(itemId, "itemId");
    const ItemData* data = ItemCliGetData(itemId);
    // Item data comes from the server.
    if (!(data->flags & ITEM_FLAG_COMPOSITE) || !CompositeDataIsValidId(data->fileId)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): item %u names no composite item", itemId);
        return EmptyModel(parent);
    }
    const uint32_t       id   = data->fileId;
    const CompositeItem& item = CompositeDataGetItem(id);
    if (CompositeItemClass(item) < COMPOSITE_CLASS_FIRST_ITEM) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return EmptyModel(parent);
    }
    char16_t name[FILE_ID_MAX_PATH];
    // This file is a model of its own and is returned as loaded, with no skeleton, painting or
    // dye.
    if (uint32_t standalone = item.file[COMPOSITE_FILE_STANDALONE]) {
        NameOf(standalone, name);
        return ModelCreateSimple(name, parent);
    }
    CICompositeBase* receiver = CompositeGetActivePlayer();
    // The active player's sex decides which half of the record is shown; without a player it is
    // sex 0.
    uint32_t         sex      = receiver ? receiver->GetSex() : 0;
    uint32_t         geometry = SexGeometry(item, sex);
    if (!geometry) {
        // An item made for one sex only is shown with the other half. The sex itself is switched,
        // so that skeleton and textures below match the geometry.
        sex      = 1 - sex;
        geometry = SexGeometry(item, sex);
    }
    if (!geometry) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return EmptyModel(parent);
    }
    uint32_t p        = CompositeItemProfession(item);
    uint32_t skeleton = 0;
    // The header field has four bits and can hold up to 15, past the profession tables, so it is
    // tested before the lookups.
    if (p < CHAR_PROFESSIONS) {
        uint32_t chapter = ConstCharGetProfessionChapter(p);
        skeleton         = FirstGeometry(TYPE_SKELETON, chapter ? chapter - 1 : 0, sex, p);
    }
    if (!skeleton) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return EmptyModel(parent);
    }
    // Resolution 1 makes the component take the half-resolution textures, and the Set and Blit
    // calls below must use the same value. Only the blit-1 texture is made for this model.
    HModel model = CompositeCreatePlayerModel(skeleton, 1, parent, MODEL_FLAG_BLIT1_ONLY);
    if (!model)
        return EmptyModel(parent);
    ModelRecombineIds(model, 1, &geometry, nullptr);
    uint32_t c = CompositeComponentOfClass(CompositeItemClass(item));
    // The geometry is already on the model, so it is returned unpainted.
    if (c == COMPOSITE_COMPONENT_NONE) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Undefined component for composite item %u.", id);
        return model;
    }
    // Lives only for this call: its textures are painted into the model once and then released.
    CCompositeComponent part;
    part.Set(id, sex, 1);
    if (!ConstItemColorIsIdentity(data->param16, data->flags))
        part.SetDyeAdjust(ConstItemColorUnpack(data->param16, data->flags, data->param8));
    part.Blit(model, p, sex, c, 1);
    part.Clear();
    return model;
}
