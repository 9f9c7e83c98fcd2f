/*
 * Builds, animates and draws the view of a character. The setters write the latest record, m_data,
 * and Update copies it into the shown one, m_dataVisible, all but the status. Update also runs
 * effects and actions and picks the movement animation; Render applies the chosen sequence, adds
 * triggers for its end and footfalls, and draws. Those triggers come back through OnEvent, which
 * starts what follows. A transformation keeps its own composite, class id and animation data
 * beside the character's, so that the character's look can return.
 */
#include <cmath>
#include <iterator>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvCharEquip.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharProfessions.h"
#include "Client/AgentView/AvCharRelation.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/ConstGlow.h"
#include "Client/Const/ConstNpcBang.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Model/MdlAnimModel.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// The class record's packed appearance: a monster class holds it in word 2;
// a player record's word 2 is its model scale and variants, and the packed
// appearance (face, hair, profession, sex) follows in word 3.
constexpr uint32_t CLASS_WORD_APPEARANCE  = 2;
constexpr uint32_t PLAYER_WORD_APPEARANCE = 3;
constexpr uint32_t CLASS_WORD_FLAGS      = 4;
constexpr uint32_t CLASS_WORD_LEVEL      = 7;
constexpr uint32_t CLASS_FLAG_HERO       = 0x10;
constexpr uint32_t CLASS_FLAG_HENCHMAN   = 0x20;
constexpr uint32_t CLASS_FLAG_FIDGETS    = 0x200;
constexpr uint32_t CLASS_FLAG_COMBAT_IDLE = 0x8000;
constexpr uint32_t PREF_FLAG_LOW_DETAIL  = 82;
constexpr uint32_t STATUS_LINK_FILE      = 195371;
constexpr uint32_t STATUS_LINKED         = 0x200;
constexpr uint32_t STATUS_SWIMMING       = 0x8;
constexpr uint32_t MAP_PROP_FILE         = 14930;
constexpr uint32_t KIND_REBUILT          = 6;
constexpr uint32_t KIND_TRANSFORMED      = 15;
constexpr uint32_t KIND_SEATED           = 16;
constexpr uint32_t KIND_IDLE             = 2;
constexpr uint32_t KIND_DEAD             = 61;
constexpr float    STANCE_SECONDS        = 4;
// Footfalls: the mission whose water takes dry steps, the feet's attachment
// points, and the class appearance bit of characters with prints of their own.
constexpr uint32_t CHAR_STEP_DRY_MISSION = 677;
constexpr uint32_t CHAR_FOOT_LEFT        = 0x932a411;
constexpr uint32_t CHAR_FOOT_RIGHT       = 0x5f19f6f2;
constexpr uint32_t CLASS_APPEARANCE_OWN_PRINTS = 0x200;
// Models whose file flags have this cast no shadow; seated characters neither.
constexpr uint32_t CHAR_MODEL_NO_SHADOW  = 0x20;

// One composite-detail check per clock millisecond for all characters.
uint32_t s_lastDetailMs = ~0u;
// Names each link to the trigger that unlinks it once faded.
uint32_t s_linkSerial = 0;
constexpr uint32_t CLASS_FLAG_MARKER_B = 0x40;
constexpr uint32_t CLASS_FLAG_MARKER_C = 0x80;

// The splash on entering water and the wake that follows, by water kind.
constexpr uint32_t s_charSplashFiles[4] = {0, 43043, 74047, 0};
// A 0 in either table shows nothing: kind 3 has a wake but no splash, and kind 0 has neither.
constexpr uint32_t s_charWakeFiles[4]   = {0, 42631, 74046, 143790};
// Deeper than this under the surface counts as swimming deep.
constexpr float    CHAR_DEEP_WATER      = 24;
constexpr uint32_t CHAR_GHOST_MODEL_FLAGS_CONTROLLED = 8;
constexpr uint32_t CHAR_WAKE_MODEL_FLAGS = 10;

bool OnMapKind(uint32_t kind) {
    return MissionCliGetMapKind() == kind;
}

// The composite detail a character wants: full for the own character, on a
// map of kind 1 or with the low-detail preference (the preferences may not
// be loaded yet while a map is entered).
uint32_t WantedDetail(bool own) {
    // The preference is read only once the preferences are loaded. The three conditions are joined
    // before the choice, so any of them gives 0, and otherwise the result is 1.
    const bool lowDetail = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_LOW_DETAIL);
    return own || lowDetail || OnMapKind(1) ? 0 : 1;
}

// The equipment rules' table of operations over the view's composite and links.
bool OpsItemKnown(void*, uint32_t item) {
    return ItemCliValidate(item);
}
uint32_t OpsItemType(void*, uint32_t item) {
    // An item without data reads as no type, so the equipment rules need no check of their own.
    const ItemData* d = ItemCliGetData(item);
    return d ? d->type : ITEM_TYPE_NONE;
}
// The item client keeps no modifiers yet: none reads as 0.
uint32_t OpsItemModifier(void*, uint32_t, uint32_t) {
    return 0;
}
void OpsSetSlot(void* ctx, uint32_t slot, uint32_t item) {
    auto* v = static_cast<CAvChar*>(ctx);
    // The character's own composite is written even during a transformation, so a change of
    // equipment is still there when Untransform goes back to it.
    if (v->m_composite)
        CompositeSetSlotItem(v->m_composite, slot, item, 0);
    // The hands show on the transformation's composite too.
    if (v->m_altComposite && slot < 2)
        CompositeSetSlotItem(v->m_altComposite, slot, item, 0);
}
void OpsLink(void* ctx, uint32_t linkType, uint32_t fileId) {
    static_cast<CAvChar*>(ctx)->AttachFile(linkType, fileId);
}
void OpsRemoveLinks(void* ctx, uint32_t firstType, uint32_t lastType) {
    static_cast<CAvChar*>(ctx)->RemoveLinks(firstType, lastType);
}
void OpsReplayIdle(void* ctx) {
    static_cast<CAvChar*>(ctx)->PlayMoveOrIdle();
}

} // namespace

CAvChar* AvCharFind(uint32_t agent) {
    // The cast relies on AvFindChar giving nothing but character views.
    return static_cast<CAvChar*>(AvFindChar(agent));
}

void AvCharSetSpeech(uint32_t agent, const char16_t fileName[], uint32_t flags) {
    // Without a view or a file name the request is dropped; it is not kept for a view made later.
    if (CAvChar* v = AvCharFind(agent); v && fileName)
        CharSpeechPlay(&v->m_speech, v->m_model, fileName, flags, v->IsPlayer(), v->m_position);
}

void AvCharStopLipSync(uint32_t agent) {
    if (CAvChar* v = AvCharFind(agent))
        CharLipSyncStop(&v->m_speech, v->m_model);
}

CAvAgent* AvCharMakeView(uint32_t agent, uint32_t classId, uint32_t playerId) {
    uint32_t allegiance = CharCliAgentGetAllegiance(agent);
    // An allegiance outside 1 to 6 becomes 1, so 0 and 7 both do, and the narrowing to a byte
    // below loses nothing.
    if (allegiance < 1 || allegiance > 6)
        allegiance = 1;
    return new CAvChar(agent, classId, uint8_t(allegiance), playerId);
}

CAvChar::CAvChar(AgentId agentId, uint32_t classId, uint8_t allegiance, uint32_t playerId)
    : CAvAgent(agentId, AV_TYPE_CHAR), m_classId(classId), m_playerId(playerId), m_allegiance(allegiance) {
    m_equip.agent = agentId;
    // Agent 0 gets a bare view without model or record. Update and the destructor test for it too.
    if (!agentId)
        return;
    // Must come before BuildModel, which reads the flag for the detail, the creation flag and the
    // active player. The test for 0 keeps a character without a player id from matching a mission
    // player id of 0.
    if (m_playerId && m_playerId == MissionCliGetPlayerId())
        m_charFlags |= CHAR_VIEW_OWN;
    BuildModel();
    if (const uint32_t* info = ClassInfo())
        if (CharCliAppearanceUnpack(6, info[CLASS_WORD_APPEARANCE]) == 1)
            m_charFlags |= CHAR_VIEW_ALT_EFFECTS;
    const uint32_t* info = ClassInfo();
    // From here on the view shares the store's record; a class without info counts as level 0.
    m_data               = AvCharDataOnViewCreated(agentId, uint8_t(info ? info[CLASS_WORD_LEVEL] : 0));
    // The first copy takes the status as well. Later copies in Update keep the shown status.
    m_dataVisible        = *m_data;
    CharChooseAnimSetItems(&m_equip, EquipOps(), 0, 0);
    ScheduleIdleFidget();
    RecolourBars();
    if (m_model && (m_dataVisible.status & CHAR_STATUS_EFFECT3))
        ModelAddEffect(m_model, CHAR_MODEL_EFFECT_STATUS);
    if (m_dataVisible.status & CHAR_STATUS_DEAD) {
        // Set before the first animation is chosen, since PlayMoveOrIdle plays the dead kind for
        // it.
        m_charFlags |= CHAR_VIEW_DEAD;
        SetGroundAlign(true);
        AvItemSpawnDropsOf(agentId);
    }
    if (m_dataVisible.status & CHAR_STATUS_SEATED) {
        m_charFlags |= CHAR_VIEW_SEATED_LOOP;
        // Only poses from 1 to CHAR_SEAT_POSES - 1 are looked up, and only with a model; otherwise
        // the index is -1.
        const uint32_t pose = m_dataVisible.pose;
        const int32_t  index =
            pose && pose < CHAR_SEAT_POSES && m_model ? AvModelFindSequence(m_model, s_seatPoseSeq[pose], 0) : -1;
        if (index != SEQ_INDEX_UNDEFINED) {
            // The kind is set by hand because CharRequestSequence takes a sequence and no kind,
            // and later choices compare against animKind.
            m_anim.animKind = KIND_SEATED;
            CharRequestSequence(&m_anim, m_model, s_seatPoseSeq[pose], index, INFINITY, CharAnimName::OfAgent(agentId));
        } else {
            PlayAnimKind(KIND_SEATED);
        }
    } else {
        PlayMoveOrIdle();
    }
    if (m_dataVisible.status & STATUS_LINKED)
        AttachFile(CHAR_LINK_STATUS, STATUS_LINK_FILE);
    RefreshParty();
}

CAvChar::~CAvChar() {
    // Shown dead, its drops appear now; a living view leaves them for the next.
    if (m_charFlags & CHAR_VIEW_DEAD)
        AvItemSpawnDropsOf(m_agentId);
    CharSpeechRelease(&m_speech, m_model);
    CharStatusBarRelease(&m_statusBar);
    if (m_agentId)
        AvCharDataOnViewDestroyed(m_agentId, IsPartyMember());
    // A party member in combat stance holds one alert reference, which must be given back here or
    // the alert count would stay up.
    if (m_charFlags & CHAR_VIEW_COMBAT_STANCE) {
        m_charFlags &= ~CHAR_VIEW_COMBAT_STANCE;
        if (IsPartyMember())
            AvAlertRelease();
    }
    AvCharDropGhosts(m_agentId);
    // An endless wake would otherwise stay where the view left it.
    if (m_charFlags & CHAR_VIEW_UNDER_WATER)
        if (AvGhost* wake = AvGhostFindByAgent(m_agentId))
            AvGhostEnd(wake, 0);
    DropShadow();
    AvCharAnimRelease(m_animData);
    m_animData = nullptr;
    RemoveAllLinks();
    DropTransformation();
    if (m_composite) {
        // Another view may have become the active player since, so it is cleared only if it is
        // still this composite, and before the composite is closed.
        if (m_charFlags & CHAR_VIEW_OWN && CompositeGetActivePlayer() == CompositeFromHandle(m_composite))
            CompositeSetActivePlayer(nullptr);
        CompositeClose(m_composite);
    }
    DropActionsAndTriggers();
    // Takes the head each time and relies on FreeEffect to take it off the queue.
    while (IAgentView::EffectChar* e = m_effectQueue.Head())
        FreeEffect(e);
}

const uint32_t* CAvChar::ClassInfo() const {
    return CharCliClassGetInfo(m_classId);
}

// Reads the character's own class, also while it is transformed. A class without info has no
// flags.
uint32_t CAvChar::ClassFlags() const {
    const uint32_t* info = ClassInfo();
    return info ? info[CLASS_WORD_FLAGS] : 0;
}

// ---- Model and equipment ----

void CAvChar::BuildModel() {
    // UnlinkAt needs the model and animation data that the links were made with, so the links go
    // before either is replaced.
    RemoveAllLinks();
    // A detail of 2 means none has been chosen yet. After that Update changes it and rebuilds.
    if (m_compositeDetail == 2)
        m_compositeDetail = WantedDetail(m_charFlags & CHAR_VIEW_OWN);
    AvCharAnimRelease(m_animData);
    m_animData = nullptr;
    if (m_composite) {
        CompositeClose(m_composite);
        m_composite = nullptr;
    }
    HModel         model   = nullptr;
    float          scale   = 1;
    const uint32_t costume = CharCliAgentGetInfoValue(m_agentId);
    const bool     own     = m_charFlags & CHAR_VIEW_OWN;
    // A nonzero costume gives any character, a monster too, a player composite with that
    // appearance.
    if (!costume && !IsPlayer()) {
        m_composite = CompositeCreateMonster(m_agentId, m_classId, m_position, &model, &scale);
    } else {
        const uint32_t* info       = ClassInfo();
        // The class id tells which kind of record this is, and so in which word the appearance
        // lies.
        const uint32_t  word       = (m_classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE
                                         ? PLAYER_WORD_APPEARANCE
                                         : CLASS_WORD_APPEARANCE;
        const uint32_t  appearance = costume ? costume : info ? info[word] : 0;
        m_composite = CompositeCreatePlayer(own ? COMPOSITE_CREATE_MODEL_FLAG10 : 0, m_compositeDetail, appearance,
                                            m_position, &model, &scale);
        // Only a costume brings its own items here; other players are dressed through Equip or
        // RebuildComposite.
        for (uint32_t slot = 0; costume && m_composite && slot < 5; ++slot) {
            const uint32_t word = CharCliAgentGetInfoSlotA(m_agentId, slot);
            const uint32_t dye  = CharCliAgentGetInfoSlotB(m_agentId, slot);
            // A word without a composite id names nothing to wear.
            if (!(word & 0xFFFF))
                continue;
            // The low half is the composite id and the high half the flags: 0x00050123 wears 0x123
            // with flags 5, while 0x00000123 gets the flags 43.
            const uint32_t flags = word >> 16 ? word >> 16 : 43;
            CompositeSetItem(m_composite, word & 0xFFFF, dye, flags);
        }
    }
    // A transformed character keeps showing its creature.
    if (!m_altComposite)
        SetModel(model);
    // The creation call handed over a reference to the model, which is closed once the view and
    // the animation data have been set from it.
    if (model) {
        m_animData = AvCharAnimGet(model, ClassFlags() & CLASS_FLAG_FIDGETS);
        ModelClose(model);
    }
    // RemoveAllLinks above took the prop off, so each rebuild on these map kinds links it again.
    if (IsPlayer() && (MissionCliGetMapKind() == 3 || MissionCliGetMapKind() == 19))
        AttachFile(CHAR_LINK_MAP_PROP, MAP_PROP_FILE);
    // The old composite has been closed, so the new one must be named as the active player's.
    if (own && m_composite)
        CompositeSetActivePlayer(m_composite);
    // Kept even while a transformation hides this model, because Untransform sets the scale from
    // it.
    m_baseScale = CharModelScale(scale, m_agentId);
    if (!m_altComposite)
        SetScale(m_baseScale, false);
}

// Leaves m_altClassId as it is; Untransform clears that itself.
void CAvChar::DropTransformation() {
    AvCharAnimRelease(m_animDataAlt);
    m_animDataAlt = nullptr;
    if (m_altComposite) {
        CompositeClose(m_altComposite);
        m_altComposite = nullptr;
    }
}

void CAvChar::Transform(uint32_t classId) {
    // Checked before anything is dropped, so an unknown class leaves the present look untouched.
    if (!CharCliMonsterClassGet(classId)) {
        LogMsg(LOG_ERROR, "(AgentId=%u) transformation into class %#x, which no monster class has", m_agentId,
               classId);
        return;
    }
    // The links hang on the model that is about to be replaced, so they go while it is still
    // there.
    RemoveAllLinks();
    DropTransformation();
    HModel model = nullptr;
    float  scale = 1;
    m_altComposite = CompositeCreateMonster(m_agentId, classId, m_position, &model, &scale);
    // A composite without a model is of no use here: whatever was created is let go again, and
    // m_altClassId is not changed.
    if (!m_altComposite || !model) {
        if (model)
            ModelClose(model);
        DropTransformation();
        return;
    }
    m_altClassId = classId;
    SetModel(model);
    m_animDataAlt = AvCharAnimGet(model, ClassFlags() & CLASS_FLAG_FIDGETS);
    // SetModel and AvCharAnimGet have had the model by now, so the creation call's reference can
    // go.
    ModelClose(model);
    SetScale(CharModelScale(scale, m_agentId), false);
    // The new composite starts without the character's hand items, and OpsSetSlot writes only when
    // equipment changes, so both hands are filled here.
    CompositeSetSlotItem(m_altComposite, 0, m_equip.weaponItem, 0);
    CompositeSetSlotItem(m_altComposite, 1, m_equip.offhandItem, 0);
    uint32_t seqId;
    int32_t  seqIndex;
    // The lookup only asks whether the creature has the sequence; its two results are not used.
    PlayAnimKind(m_animDataAlt && LookupAnim(m_animDataAlt, m_equip.animSet, KIND_TRANSFORMED, &seqId, &seqIndex)
                     ? KIND_TRANSFORMED
                     : ChooseIdleKind());
    // Refreshed after the animation was chosen, so that the equipment rules see the new kind. They
    // run again because the links they had made were removed above.
    m_equip.status   = m_data ? m_data->status : 0;
    m_equip.animKind = m_anim.animKind;
    CharApplyConjured(&m_equip, EquipOps());
    CharApplyMainHandOverride(&m_equip, EquipOps());
}

void CAvChar::Untransform() {
    // Either one is enough to go on: a class id can be left without a composite.
    if (!m_altComposite && !m_altClassId)
        return;
    RemoveAllLinks();
    DropTransformation();
    m_altClassId = 0;
    if (m_composite) {
        // CompositeGetModel hands out a reference, which is closed after SetModel.
        HModel model = CompositeGetModel(m_composite);
        SetModel(model);
        ModelClose(model);
    }
    if (IsPlayer() && (MissionCliGetMapKind() == 3 || MissionCliGetMapKind() == 19))
        AttachFile(CHAR_LINK_MAP_PROP, MAP_PROP_FILE);
    // BuildModel kept this up to date during the transformation, so it fits the present composite.
    SetScale(m_baseScale, false);
    PlayAnimKind(ChooseIdleKind());
    m_equip.status   = m_data ? m_data->status : 0;
    m_equip.animKind = m_anim.animKind;
    CharApplyConjured(&m_equip, EquipOps());
    CharApplyMainHandOverride(&m_equip, EquipOps());
}

void CAvChar::RebuildComposite() {
    ItemId items[ITEM_EQUIP_SLOTS] = {};
    // Read out before BuildModel closes this composite. The loops test the composite because
    // either one may be missing.
    for (uint32_t slot = 0; m_composite && slot < ITEM_EQUIP_SLOTS; ++slot)
        items[slot] = CompositeGetSlotItem(m_composite, slot);
    BuildModel();
    for (uint32_t slot = 0; m_composite && slot < ITEM_EQUIP_SLOTS; ++slot)
        if (items[slot])
            CompositeSetSlotItem(m_composite, slot, items[slot], 0);
    // The tint was set on the old composite or model and has to be put on the new one.
    ApplyTint();
    PlayAnimKind(KIND_REBUILT);
}

CharEquipOps CAvChar::EquipOps() {
    // The entries follow the order of the members in CharEquipOps. Three of them share one
    // signature, so the compiler would not notice if those were swapped.
    return {this, OpsItemKnown, OpsItemType, OpsItemModifier, OpsSetSlot, OpsLink, OpsRemoveLinks, OpsReplayIdle};
}

void CAvChar::Equip(uint32_t slot, uint32_t item) {
    // The equipment rules work on m_equip alone, so it gets the latest status, not the shown one,
    // and the present animation first.
    m_equip.status   = m_data ? m_data->status : 0;
    m_equip.animKind = m_anim.animKind;
    CharEquip(&m_equip, EquipOps(), slot, item);
}

void CAvChar::Unequip(uint32_t slot) {
    m_equip.status   = m_data ? m_data->status : 0;
    m_equip.animKind = m_anim.animKind;
    CharUnequip(&m_equip, EquipOps(), slot);
}

void CAvChar::AttachModel(uint32_t type, uint32_t key, const char16_t fileName[], float scale, uint32_t flags) {
    if ((m_charFlags & CHAR_VIEW_DEAD) || !m_model)
        return;
    // Without flag 2 the model must have been preloaded, or nothing is attached; with it the
    // attachment goes ahead regardless.
    if (!(flags & 0x2) && !ModelPreload(fileName))
        return;
    // Flag 1 allows one link for a type and key. A link that is fading out does not count, so the
    // same model can come back while the old one lingers.
    if (flags & 0x1)
        for (const CharLinkObject& l : m_linkList)
            if (l.type == type && l.key == key && !l.fading)
                return;
    CharLinkObject link{type, key, {nullptr, nullptr}};
    // Counts up before use, so the first link gets 1. DetachModels puts the serial into its
    // trigger, because places in the list shift.
    link.serial = ++s_linkSerial;
    // The pair types link the same file at two attachment points; all others use one.
    const uint32_t count = type == CHAR_LINK_ITEM_PAIR || type == CHAR_LINK_EMOTE_PAIR ||
                                   type == CHAR_LINK_CONJURED_PAIR
                               ? 2
                               : 1;
    for (uint32_t i = 0; i < count; ++i) {
        HModel m = ModelCreate(fileName, m_position, 0, nullptr);
        // A model that can't be created leaves its place null and the record is still added, so
        // users of link.model test each entry.
        if (!m)
            continue;
        // A scale of 0 is taken as none given, the same as 1.
        if (scale != 1 && scale != 0)
            ModelSetScale(m, scale);
        ModelSetCategory(m, 2);
        ModelLink(m_model, CharAttachKey(type, i, ModelGetLinkKey(m), AnimData()), m, MODEL_LINK_OWN_OPACITY);
        link.model[i] = m;
    }
    m_linkList.push_back(link);
}

uint32_t CAvChar::SlotMaterial(uint32_t slot) const {
    if (IsPlayer() && m_composite)
        return CharSlotMaterial(CompositeGetSlotClassFlags(m_composite, slot));
    return CharSlotMaterial(m_model ? ModelGetFileFlags(m_model) : 0);
}

void CAvChar::AttachFile(uint32_t type, uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    // With key 0 and flags 3 the file is linked once for a type, and no preload is asked for.
    FileIdToName(fileId, name);
    AttachModel(type, 0, name, 1, 3);
}

// Builds the same attachment key as AttachModel did, so it relies on the same animation data. The
// erase shifts later entries down by one.
void CAvChar::UnlinkAt(size_t index) {
    CharLinkObject& l = m_linkList[index];
    for (uint32_t k = 0; k < 2; ++k) {
        if (!l.model[k])
            continue;
        if (m_model)
            ModelUnlink(m_model, CharAttachKey(l.type, k, ModelGetLinkKey(l.model[k]), AnimData()), l.model[k]);
        ModelClose(l.model[k]);
    }
    m_linkList.erase(m_linkList.begin() + ptrdiff_t(index));
}

void CAvChar::RemoveLinks(uint32_t firstType, uint32_t lastType) {
    // Walks from the back: UnlinkAt erases entry i, and the ones still to be visited keep their
    // places. An empty list ends at once.
    for (size_t i = m_linkList.size(); i-- > 0;)
        if (m_linkList[i].type >= firstType && m_linkList[i].type <= lastType)
            UnlinkAt(i);
}

void CAvChar::DetachModels(uint32_t type, uint32_t key) {
    for (size_t i = m_linkList.size(); i-- > 0;) {
        CharLinkObject& l = m_linkList[i];
        if (l.type != type || l.key != key || l.fading)
            continue;
        // The longest emitter life decides. With 0.5 and 1.2 seconds both models stay for 1.2 and
        // then go by trigger; with 0 they go at once.
        float linger = 0;
        for (HModel m : l.model)
            if (m)
                linger = std::fmax(linger, ModelGetEmitterLife(m, 1));
        if (linger > 0) {
            l.fading = true;
            AddTrigger(CHAR_TRIGGER_UNLINK, linger, l.serial);
        } else {
            UnlinkAt(i);
        }
    }
}

void CAvChar::RemoveAllLinks() {
    RemoveLinks(0, ~0u);
}

void CAvChar::ApplyTint() {
    // Does nothing until the view has been drawn; Render calls it again when it first sets that
    // flag.
    if (!(m_flags & AV_FLAG_DRAWN) || !m_data)
        return;
    const bool teamMission = MissionCliGetMapFlags() & MISSION_MAP_FLAG_PVP;
    // On a PvP map a team colour beats the hold. With the hold set and colour 3 the result is 3
    // there and 0 elsewhere.
    const bool on          = (teamMission && m_data->teamColor) || !(m_charFlags & CHAR_VIEW_TINT_HELD);
    const uint32_t colour  = on ? m_data->teamColor : 0;
    if (IsPlayer()) {
        if (!m_composite)
            return;
        // Cleared first, so colour 0 leaves no team colour from before.
        CompositeClearEmblem(m_composite);
        if (colour)
            CompositeSetTeamColor(m_composite, colour);
    } else if (m_model && teamMission && m_data->teamColor) {
        SetTintEffect(ConstColorGetPrimary(m_data->teamColor));
    } else if (m_model && (m_charFlags & CHAR_VIEW_TINT) && !(m_charFlags & CHAR_VIEW_TINT_KEPT)) {
        // Reached only when no team tint applies. A tint from AvCharAddTintEffect carries
        // CHAR_VIEW_TINT_KEPT and stays.
        ModelRemoveEffect(m_model, CHAR_MODEL_EFFECT_TINT);
        m_charFlags &= ~CHAR_VIEW_TINT;
    }
}

void CAvChar::SetTintEffect(uint32_t argb) {
    if (!m_model)
        return;
    // The flag records that the effect is on the model, so a second colour changes only the
    // parameter and adds no second effect.
    if (!(m_charFlags & CHAR_VIEW_TINT)) {
        ModelAddEffect(m_model, CHAR_MODEL_EFFECT_TINT);
        m_charFlags |= CHAR_VIEW_TINT;
    }
    // Reorders ARGB bytes to red, green, blue, alpha from 0 to 1: 0xFF804000 gives about 0.502,
    // 0.251, 0 and 1.
    const float colour[4] = {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255,
                             float(argb & 0xFF) / 255, float(argb >> 24) / 255};
    ModelSetParam(m_model, 0, colour);
}

namespace {

// Detaches the markers linked over the character but the one of keptRow.
void DetachMarkers(CAvChar* v, uint32_t keptRow) {
    for (size_t i = v->m_linkList.size(); i-- > 0;) {
        // DetachModels may take records out of the list.
        if (i >= v->m_linkList.size())
            continue;
        const CharLinkObject& l = v->m_linkList[i];
        if (l.type == CHAR_LINK_MARKER && l.key != keptRow && !l.fading)
            v->DetachModels(CHAR_LINK_MARKER, l.key);
    }
}

} // namespace

void AvCharLinkModel(uint32_t agent, uint32_t row) {
    if (row >= CONST_NPC_BANGS) {
        LogMsg(LOG_ERROR, "(AgentId=%u) marker row %u beyond the %u markers", agent, row, CONST_NPC_BANGS);
        return;
    }
    CAvChar* v = AvCharFind(agent);
    if (!v)
        return;
    const ConstNpcBangRow* bang  = ConstNpcBangGet(row);
    const uint32_t         flags = v->ClassFlags();
    // If a class carries both flags, CLASS_FLAG_MARKER_B wins; with neither, the first file is
    // used.
    const uint32_t file = bang->file[flags & CLASS_FLAG_MARKER_B ? 1 : flags & CLASS_FLAG_MARKER_C ? 2 : 0];
    // A marker of this same row stays, and the attach below then adds no second one.
    DetachMarkers(v, row);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    v->AttachModel(CHAR_LINK_MARKER, row, name, 1, 3);
    v->m_charFlags |= CHAR_VIEW_MARKER_LINKED;
    AvViewApplyHighlights(v);
}

void AvCharUnlinkModels(uint32_t agent) {
    CAvChar* v = AvCharFind(agent);
    if (!v)
        return;
    // No row can be ~0u, since AvCharLinkModel refuses rows beyond the table, so no marker is
    // spared.
    DetachMarkers(v, ~0u);
    v->m_charFlags &= ~CHAR_VIEW_MARKER_LINKED;
    AvViewApplyHighlights(v);
}

void AvCharAddTintEffect(uint32_t agent, uint32_t row) {
    if (row >= CONST_GLOWS) {
        LogMsg(LOG_ERROR, "(AgentId=%u) glow row %u beyond the %u glows", agent, row, CONST_GLOWS);
        return;
    }
    CAvChar* v = AvCharFind(agent);
    if (!v)
        return;
    const ConstGlowRow* glow = ConstGlowGet(row);
    // Keeps ApplyTint from taking this glow off when there is no team colour.
    v->m_charFlags |= CHAR_VIEW_TINT_KEPT;
    v->SetTintEffect(0xFF000000u | uint32_t(glow->red) << 16 | uint32_t(glow->green) << 8 | glow->blue);
}

namespace {

// The record a setter writes: the view's, or the store's without a view.
CCharData* SetterRecord(uint32_t agent, CAvChar** view) {
    *view = AvCharFind(agent);
    // The setters write through the result without a test, so there must be a record for the
    // agent, with or without a view.
    return *view && (*view)->m_data ? (*view)->m_data : AvCharDataGet(agent);
}

void SetGuild(uint32_t agent, uint32_t guildId, bool forced) {
    CAvChar*   v;
    CCharData* d       = SetterRecord(agent, &v);
    // Compared after narrowing to the 16 bits that are stored: 0x10005 counts as 5 and does not
    // look like a change each time.
    const bool changed = d->guildId != uint16_t(guildId);
    d->guildId         = uint16_t(guildId);
    if (v && (changed || forced))
        v->ApplyTint();
}

} // namespace

void AvCharSetGuild(uint32_t agent, uint32_t guildId) {
    SetGuild(agent, guildId, false);
}

void AvCharSetGuildForced(uint32_t agent, uint32_t guildId) {
    SetGuild(agent, guildId, true);
}

void AvCharSetTeamColor(uint32_t agent, uint32_t colour) {
    CAvChar*   v;
    CCharData* d       = SetterRecord(agent, &v);
    // The colour is stored in 8 bits and is compared that way too, so setting the same colour
    // again costs no new tint.
    const bool changed = d->teamColor != uint8_t(colour);
    d->teamColor       = uint8_t(colour);
    if (v && changed)
        v->ApplyTint();
}

void AvCharSetPose(uint32_t agent, uint32_t pose) {
    CAvChar* v;
    // SetterRecord also fills v, which is why v can be read only after this statement.
    SetterRecord(agent, &v)->pose = uint8_t(pose);
    if (v)
        v->m_dataVisible.pose = uint8_t(pose);
}

void AvCharSetStatValue(uint32_t agent, uint32_t stat, float value) {
    if (stat >= AV_CHAR_STATS) {
        LogMsg(LOG_ERROR, "(AgentId=%u) stat %u beyond the %u stats", agent, stat, AV_CHAR_STATS);
        return;
    }
    CAvChar* v;
    // The shown copy below gets the value at once too and does not wait for the next Update.
    SetterRecord(agent, &v)->stat[stat].value = value;
    if (v)
        v->m_dataVisible.stat[stat].value = value;
}

void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
    CAvChar*   v;
    CCharData* d           = SetterRecord(agent, &v);
    d->primaryProfession   = uint8_t(primary);
    d->secondaryProfession = uint8_t(secondary);
    if (v) {
        v->m_dataVisible.primaryProfession   = uint8_t(primary);
        v->m_dataVisible.secondaryProfession = uint8_t(secondary);
    }
    // The message carries the address of this local array, which is good only until the broadcast
    // call returns. It goes out whether or not there is a view.
    const uint32_t msg[3] = {agent, primary, secondary};
    FrameBroadcastMsg(AV_UI_CHAR_PROFESSIONS, uintptr_t(msg), 0);
}

// ---- Animation ----

void CAvChar::PlayAnimKind(uint32_t kind) {
    CharPlayAnimKind(&m_anim, m_model, AnimData(), m_equip.animSet, kind, CharAnimName::OfAgent(m_agentId));
}

uint32_t CAvChar::ChooseMoveKind() const {
    const float     len = std::sqrt(m_facing.x * m_facing.x + m_facing.y * m_facing.y);
    CharMoveState   s;
    s.velocity     = {m_velocity.x, m_velocity.y};
    // The facing is brought to length 1, so (3, 4) becomes (0.6, 0.8). A facing without length
    // falls back to (1, 0), which avoids a division by zero.
    s.facing       = len > 0 ? Vec2{m_facing.x / len, m_facing.y / len} : Vec2{1, 0};
    s.baseFlags    = m_flags;
    s.swimming     = m_dataVisible.status & STATUS_SWIMMING;
    s.player       = IsPlayer();
    s.combatStance = m_charFlags & CHAR_VIEW_COMBAT_STANCE;
    return ChooseMoveAnim(s);
}

uint32_t CAvChar::ChooseIdleKind() const {
    CharIdleState s;
    s.dead           = m_charFlags & CHAR_VIEW_DEAD;
    s.status         = m_dataVisible.status;
    s.combatStance   = m_charFlags & CHAR_VIEW_COMBAT_STANCE;
    s.classFlag8000  = ClassFlags() & CLASS_FLAG_COMBAT_IDLE;
    return ChooseIdleAnim(s);
}

void CAvChar::PlayMoveOrIdle() {
    // Tested first, so a dead character that still has a velocity does not walk.
    if (m_charFlags & CHAR_VIEW_DEAD) {
        PlayAnimKind(KIND_DEAD);
        return;
    }
    uint32_t kind = ChooseMoveKind();
    // CHAR_ANIM_NONE from the movement choice means that the character is not moving.
    if (kind == CHAR_ANIM_NONE)
        kind = ChooseIdleKind();
    PlayAnimKind(kind);
}

void CAvChar::OnAnimEnd(uint32_t kind) {
    // Kinds from the table's size up have no row to read.
    if (kind >= CHAR_ANIMATIONS)
        return;
    const CharAnimInfo& info = s_charAnimInfo[kind];
    switch (info.onEnd) {
        case CHAR_END_SAME_KIND:
            PlayAnimKind(kind);
            break;
        case CHAR_END_KIND:
            PlayAnimKind(info.nextKind);
            break;
        case CHAR_END_COMBAT_IDLE:
            // In combat stance the low three bits decide: 0 to 4 play kind 7 and 5 to 7 play kind
            // 3, so five in eight against three.
            if (m_charFlags & CHAR_VIEW_COMBAT_STANCE)
                PlayAnimKind((RandomU32() & 7) < 5 ? 7 : 3);
            else
                PlayAnimKind(ChooseIdleKind());
            break;
        case CHAR_END_MOVE_OR_IDLE:
        case CHAR_END_STANCE_THEN_MOVE:
            PlayMoveOrIdle();
            break;
        case CHAR_END_IDLE:
            PlayAnimKind(ChooseIdleKind());
            break;
        case CHAR_END_SAME_SEQUENCE:
            // Kinds 13 and 60 start again through the full play call; the others only ask for
            // their present sequence once more.
            if (kind == 13 || kind == 60)
                CharPlayAnim(&m_anim, m_model, kind, m_anim.seqId, m_anim.seqIndex, INFINITY,
                             CharAnimName::OfAgent(m_agentId));
            else
                CharRequestSequence(&m_anim, m_model, m_anim.seqId, m_anim.seqIndex, INFINITY,
                                    CharAnimName::OfAgent(m_agentId));
            break;
        case CHAR_END_CURRENT_KIND:
            // May differ from the kind that ended, if another animation has started since its
            // trigger was added.
            PlayAnimKind(m_anim.animKind);
            break;
        case CHAR_END_LIE_DOWN:
            // A kind outside the table is judged by row 0. An animation with a priority over 0x200
            // is not interrupted for lying down.
            if (s_charAnimInfo[m_anim.animKind < CHAR_ANIMATIONS ? m_anim.animKind : 0].priority <= 0x200)
                PlayAnimKind(57);
            break;
        case CHAR_END_NOTHING:
        case CHAR_END_DEATH:
            break;
    }
}

void CAvChar::ScheduleIdleFidget() {
    // Comes before the cinematic test, so a fidget that was already waiting goes as well.
    CancelTriggers(CHAR_TRIGGER_FIDGET);
    if (CinematicCliIsRunning())
        return;
    // With r at 0.5 a player waits 12.5 seconds, a class with the fidget flag 230 and any other
    // character 10.
    const float r     = RandomFloat01();
    const float delay = IsPlayer()                            ? 5 + 15 * r
                        : (ClassFlags() & CLASS_FLAG_FIDGETS) ? 60 + 340 * r
                                                              : 5 + 10 * r;
    AddTrigger(CHAR_TRIGGER_FIDGET, delay, 0);
}

void CAvChar::SetFade(float opacity, uint32_t ms) {
    m_alphaTarget = opacity;
    if (ms) {
        // The rate is in opacity per second: from 1 to 0 in 500 ms gives -2. Update applies it and
        // stops at the target.
        m_alphaRate = (opacity - m_alpha) / (float(ms) / 1000.0f);
    } else {
        m_alpha     = opacity;
        m_alphaRate = 0;
    }
    ApplyAlpha();
}

void CAvChar::ApplyAlpha() {
    // Clamped before rounding so that the byte can't wrap; 0.5 becomes 128. The fading flag is set
    // for any opacity below 255, even when no fade is running.
    const uint8_t byte = uint8_t(std::lround(std::fmin(std::fmax(m_alpha, 0.0f), 1.0f) * 255));
    m_baseOpacity      = byte;
    AvViewSetFlag(AV_FLAG_FADING, byte != 255);
}

void CAvChar::RefreshParty() {
    bool member;
    // Only on a map of kind 1 is the party itself asked. Elsewhere players and heroes count as
    // members.
    if (OnMapKind(1)) {
        const uint32_t party = PartyCliGetPlayerPartyId();
        uint32_t       index;
        PartyPlayerId  owner;
        if (IsPlayer())
            member = PartyCliFindPlayer(party, m_playerId, &index);
        else if (ClassFlags() & CLASS_FLAG_HERO)
            member = PartyCliFindHero(party, m_agentId, &owner);
        else if (ClassFlags() & CLASS_FLAG_HENCHMAN)
            member = PartyCliFindHenchman(party, m_agentId, &index);
        else
            member = CharCliIsAlly(m_agentId);
    } else {
        member = IsPlayer() || (ClassFlags() & CLASS_FLAG_HERO);
    }
    const bool was = IsPartyMember();
    m_charFlags    = member ? m_charFlags | CHAR_VIEW_PARTY : m_charFlags & ~CHAR_VIEW_PARTY;
    // A member in combat stance holds an alert reference. When membership changes during the
    // stance the reference is taken or given back, so that leaving the stance or destroying the
    // view balances.
    if (member != was && (m_charFlags & CHAR_VIEW_COMBAT_STANCE)) {
        if (member)
            AvAlertAddRef();
        else
            AvAlertRelease();
    }
}

// ---- Triggers ----

bool CAvChar::HasOtherTrigger(uint32_t type, const CTrigger* except) const {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == type && t != except)
            return true;
    return false;
}

void CAvChar::OnEvent(CTrigger* trigger) {
    // The bit goes before the handler runs, so a handler that adds a trigger of the same type sets
    // it again and it stays set.
    if (const uint32_t mask = CharTriggerMask(trigger->m_type); mask && !HasOtherTrigger(trigger->m_type, trigger))
        m_anim.animFlags &= ~mask;
    switch (trigger->m_type) {
        case CHAR_TRIGGER_ANIM_END:
            m_anim.animFlags &= ~CHAR_ANIM_END_PENDING;
            // Render stored the animation kind in the trigger's value when it scheduled the end.
            OnAnimEnd(trigger->m_value);
            break;
        case CHAR_TRIGGER_STANCE_END:
            LeaveCombatStance(true);
            break;
        case CHAR_TRIGGER_FIDGET:
            // Kinds 0, 1 and 2 play 4, 5 and 6. During any other animation the fidget is skipped,
            // but the next one is scheduled all the same.
            if (!CinematicCliIsRunning() && m_anim.animKind <= 2)
                PlayAnimKind(4 + m_anim.animKind);
            ScheduleIdleFidget();
            break;
        case CHAR_TRIGGER_UNLINK:
            // The link may have been removed before its time; then no serial matches and nothing
            // happens.
            for (size_t i = 0; i < m_linkList.size(); ++i) {
                if (m_linkList[i].serial == trigger->m_value && m_linkList[i].fading) {
                    UnlinkAt(i);
                    break;
                }
            }
            break;
        case CHAR_TRIGGER_FOOTSTEP:
            // The trigger being delivered is still on the list.
            if (!HasOtherTrigger(CHAR_TRIGGER_FOOTSTEP, trigger))
                m_anim.animFlags &= ~CHAR_ANIM_STEP_PENDING;
            OnFootstep(trigger->m_value);
            break;
        default:
            OnActionTrigger(trigger);
            break;
    }
}

void CAvChar::OnFootstep(uint32_t foot) {
    if (!MapIsCreated())
        return;
    const PathPoint ground{{m_position.x, m_position.y}, m_plane, nullptr};
    uint32_t        surface;
    // Water gives 32, or 36 when deep. Otherwise the map's surface is used, or, where it has none,
    // 12 on a plane other than 0 and 4 on plane 0. The sound gets a quarter of it, so 36 becomes
    // 9.
    if ((m_charFlags & CHAR_VIEW_UNDER_WATER) && MissionCliGetMissionId() != CHAR_STEP_DRY_MISSION)
        surface = (m_charFlags & CHAR_VIEW_DEEP_WATER) ? 36 : 32;
    else if (!(surface = MapGetSurfaceType(ground)))
        surface = m_plane ? 12 : 4;
    const bool controlled = m_charFlags & CHAR_VIEW_CONTROLLED;
    AvSoundPlayFootstep(m_model, foot, m_dataVisible.primaryProfession, surface / 4, m_position, controlled);
    AvSoundPlayArmorStep(0, SlotMaterial(3) | SlotMaterial(2), m_position, controlled);
    Vec3 point = m_position;
    // Until the view has been drawn, or without the attachment point, the print goes to the
    // character's position. It is set again because the failed lookup may have written to point.
    if (!(m_flags & AV_FLAG_DRAWN) || !AvModelGetAttachPoint(m_model, foot ? CHAR_FOOT_RIGHT : CHAR_FOOT_LEFT, &point))
        point = m_position;
    const uint32_t* info = ClassInfo();
    // Prints of its own use kinds 0 and 1 for the two feet; the other characters use 2 and 3.
    const uint32_t  kind = info && (info[CLASS_WORD_APPEARANCE] & CLASS_APPEARANCE_OWN_PRINTS) ? foot : foot + 2;
    AvFootprintAdd(ground, point, m_facing, m_scale, kind);
}

void CAvChar::DropShadow() {
    if (m_shadow)
        HandleClose(HandleRecOf(m_shadow));
    // Cleared so that repeated calls, as for an unseen character each frame, close the handle only
    // once.
    m_shadow = nullptr;
}

// The result tells Render whether the shadow has already moved the model on in this frame.
bool CAvChar::UpdateShadow(float seconds, float step) {
    const float distance = AvDistanceToCamera(m_position);
    if ((ModelGetFileFlags(m_model) & CHAR_MODEL_NO_SHADOW) || distance > AvShadowDistanceMax() ||
        (m_dataVisible.status & CHAR_STATUS_SEATED) || !MapIsCreated()) {
        // The shadow is released, not hidden; it is created anew once the conditions hold again.
        DropShadow();
        return false;
    }
    if (!m_shadow)
        m_shadow = AvShadowCreate(m_model, m_position, m_charFlags & CHAR_VIEW_CONTROLLED);
    bool drawn = false;
    // The shadow steps the model by the view's own (guarded) step.
    const float scale = seconds > 0 ? step / seconds : 1.0f;
    AvShadowUpdate(m_shadow, m_model, m_position, m_plane, seconds, scale, distance, &drawn);
    return drawn;
}

// ---- Water ----

void CAvChar::ShowEffectGhost(uint32_t fileId, AgentId target) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    PendingGhost* r = AvCharMakeGhost(m_agentId, name, 0, 0, CHAR_GHOST_LINK);
    if (m_charFlags & CHAR_VIEW_CONTROLLED)
        r->modelFlags = CHAR_GHOST_MODEL_FLAGS_CONTROLLED;
    r->target = target;
    AvCharSubmitGhost(r);
}

void CAvChar::UpdateWater() {
    const float surface = MapGetWaterHeight();
    const float z       = m_position.z;  // the world's z points down
    // With the surface at 0, a z of 10 is under water and a z of 30 is deep as well, while 0
    // itself is out of it.
    if (z > surface + CHAR_DEEP_WATER)
        m_charFlags |= CHAR_VIEW_DEEP_WATER;
    else
        m_charFlags &= ~CHAR_VIEW_DEEP_WATER;
    if (z <= surface) {
        if (m_charFlags & CHAR_VIEW_UNDER_WATER) {
            m_charFlags &= ~CHAR_VIEW_UNDER_WATER;
            m_wakeSeq = 0;
            if (AvGhost* wake = AvGhostFindByAgent(m_agentId))
                AvGhostEnd(wake, 0);
            // A wake whose file is still arriving would start out of the water.
            AvCharDropWaterGhosts(m_agentId);
        }
        return;
    }
    // The rest runs once for each time the water is entered.
    if (m_charFlags & CHAR_VIEW_UNDER_WATER)
        return;
    // Set before the test for control, so a character that comes under control while already in
    // the water gets no splash or wake until it enters again.
    m_charFlags |= CHAR_VIEW_UNDER_WATER;
    if (!(m_charFlags & CHAR_VIEW_CONTROLLED))
        return;
    const uint32_t kind = MapGetWaterKind();
    // Keeps both tables, which have four entries each, from being read beyond their end.
    if (kind >= std::size(s_charWakeFiles)) {
        LogMsg(LOG_ERROR, "AgentView: water kind %u has no splash or wake", kind);
        return;
    }
    if (s_charSplashFiles[kind])
        ShowEffectGhost(s_charSplashFiles[kind], 0);
    if (!s_charWakeFiles[kind])
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(s_charWakeFiles[kind], name);
    // Remembered so that SetWakeSequence passes on only real changes.
    m_wakeSeq = m_anim.animFlags & CHAR_ANIM_MOVING ? CHAR_WAKE_MOVING : CHAR_WAKE_STILL;
    // The infinite duration means the wake must be ended by hand, as UpdateWater does on leaving
    // the water and the destructor does for a view still in it.
    PendingGhost* r = AvCharMakeGhost(m_agentId, name, m_wakeSeq, INFINITY, 0);
    r->ghostFlags = GHOST_FLAG_WATER_EFFECT;
    r->modelFlags = CHAR_WAKE_MODEL_FLAGS;
    r->target     = m_agentId;
    AvCharSubmitGhost(r);
}

void CAvChar::SetWakeSequence(uint32_t seqId) {
    if (!(m_charFlags & CHAR_VIEW_UNDER_WATER) || seqId == m_wakeSeq)
        return;
    m_wakeSeq = seqId;
    if (AvGhost* wake = AvGhostFindByAgent(m_agentId))
        AvGhostSetSequence(wake, seqId);
}

// ---- Weapon trails ----

namespace {
// While no function has been set, StartWeaponTrail does nothing.
AvCharTrailFn s_charTrailStart = nullptr;
constexpr uint32_t ITEM_TYPE_TWO_SIDED = 32;
}  // namespace

void AvCharSetWeaponTrailStart(AvCharTrailFn start) {
    s_charTrailStart = start;
}

HModel CAvChar::MainHandModel() const {
    // The caller must close what this returns. It is null without a weapon or without the
    // composite now shown.
    const HComposite composite = Transformed() ? m_altComposite : m_composite;
    // The composite hands out references of their own.
    return m_equip.weaponItem && composite ? CompositeGetLinkModel(composite, 0, false) : nullptr;
}

void CAvChar::StartWeaponTrail(uint32_t trailClass, float seconds) {
    // Written as a negated comparison so that a NaN duration is refused along with 0 and negative
    // ones.
    if (!(seconds > 0) || !(m_flags & AV_FLAG_DRAWN) || !s_charTrailStart)
        return;
    const HComposite composite = Transformed() ? m_altComposite : m_composite;
    HModel           main      = MainHandModel();
    // Unarmed, the trail follows the character's own model.
    if (main || m_model)
        s_charTrailStart(trailClass, main ? main : m_model, seconds);
    if (main)
        ModelClose(main);
    // A two-sided weapon's other end is the slot's second link.
    if (m_equip.weaponType == ITEM_TYPE_TWO_SIDED && composite)
        if (HModel other = CompositeGetLinkModel(composite, 0, true)) {
            s_charTrailStart(trailClass, other, seconds);
            ModelClose(other);
        }
}

// ---- Frame and render ----

void CAvChar::Update(float seconds) {
    if (!m_agentId) {
        CAvAgent::Update(seconds);
        return;
    }
    const uint32_t now = TimeGetMs();
    // The time is stamped only when a rebuild happens. If several players need a new detail at
    // once, one is rebuilt for each clock millisecond and the others follow in later updates.
    if (IsPlayer() && m_composite && now != s_lastDetailMs) {
        const uint32_t wanted = WantedDetail(m_charFlags & CHAR_VIEW_OWN);
        if (wanted != m_compositeDetail) {
            s_lastDetailMs    = now;
            m_compositeDetail = wanted;
            RebuildComposite();
        }
    }
    CAvAgent::Update(seconds);
    const bool controlled = AvGetControlledAgent() == m_agentId;
    // Set ahead of UpdateWater, which reads it to decide on the splash and wake.
    m_charFlags = controlled ? m_charFlags | CHAR_VIEW_CONTROLLED : m_charFlags & ~CHAR_VIEW_CONTROLLED;
    if (controlled)
        AvSetFocusPoint(m_position);
    // With this fault on, the controlled character disappears at once. The test of both values
    // keeps SetFade from running again each frame.
    if (controlled && OsFault(OS_FAULT_FADE) && (m_alpha != 0 || m_alphaTarget != 0))
        SetFade(0, 0);
    UpdateWater();

    // The shown record catches up with the latest but for the status, which
    // changes as its effects apply.
    if (m_data) {
        const uint32_t status = m_dataVisible.status;
        m_dataVisible         = *m_data;
        m_dataVisible.status  = status;
    }
    // Effects and actions run before the movement is chosen, so what they change in the shown
    // status counts in the same frame.
    ApplyFreeEffects();
    PumpActions();

    const uint32_t kind = ChooseMoveKind();
    if (kind == CHAR_ANIM_NONE) {
        // The moving flag says that a movement animation is still playing, so idling starts when
        // the character stops and not in each frame it stands.
        if (m_anim.animFlags & CHAR_ANIM_MOVING) {
            if (IsPlayer())
                ScheduleIdleFidget();
            PlayAnimKind(m_charFlags & CHAR_VIEW_DEAD ? KIND_DEAD : ChooseIdleKind());
        }
    } else {
        // Movement replaces only an animation of equal or lower priority. A current kind outside
        // the table is accepted before its row would be read.
        if (!(m_charFlags & CHAR_VIEW_DEAD) && kind != m_anim.animKind &&
            (m_anim.animKind >= CHAR_ANIMATIONS ||
             s_charAnimInfo[kind].priority >= s_charAnimInfo[m_anim.animKind].priority)) {
            PlayAnimKind(kind);
        }
        // The trail is fed every frame while the own character moves.
        if ((m_charFlags & CHAR_VIEW_OWN) && !AvIsObserving())
            AvFootprintVisit(m_position.x, m_position.y);
    }
    // By the movement itself: a walk that starts where an animation ends
    // never passes through the kind change above.
    SetWakeSequence(kind == CHAR_ANIM_NONE ? CHAR_WAKE_STILL : CHAR_WAKE_MOVING);

    CharSpeechStep(&m_speech, m_model, m_position);

    if (m_alpha != m_alphaTarget) {
        // At 0.05 with a rate of -2, a frame of 0.1 seconds would reach -0.15. The test of
        // direction below sets it to exactly the target, which also ends the fade.
        m_alpha += m_alphaRate * seconds;
        if ((m_alphaRate >= 0 && m_alpha > m_alphaTarget) || (m_alphaRate < 0 && m_alpha < m_alphaTarget))
            m_alpha = m_alphaTarget;
        ApplyAlpha();
    }

    // A dead character's bar keeps its last fill.
    if (!(m_charFlags & CHAR_VIEW_DEAD)) {
        const float f = CharStatFraction(m_dataVisible.stat[AV_CHAR_STAT_HEALTH]);
        // A bar never shown gets its vertices when first drawn.
        if (CharBarUpdateFill(&m_barFill, f, m_flags) && m_statusBar.vertices)
            CharStatusBarBuild(&m_statusBar, m_barFill, m_flags & AV_BAR_HIGHLIGHT_FLAGS);
    }
}

bool CAvChar::Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) {
    // Comes first because m_opacity is tested below to decide whether to draw at all.
    UpdateOpacity();
    if (!m_model)
        return false;
    // The animation's rate changes how far the model moves on; the frame time itself stays as it
    // is for the shadow.
    const float step = CharModelStep(seconds, m_anim.animRate);
    CharAnimSchedule schedule;
    // On a map of kind 1 footfalls are scheduled for party members, elsewhere for the own
    // character alone.
    const bool       footsteps = (IsPartyMember() && OnMapKind(1)) || (!OnMapKind(1) && (m_charFlags & CHAR_VIEW_OWN));
    if (CharApplySequence(&m_anim, m_model, m_flags & AV_FLAG_DRAWN, footsteps, &schedule)) {
        // Old triggers are cancelled before new ones are added, or the cancelling would take the
        // new ones too.
        if (schedule.cancelEnd)
            CancelTriggers(CHAR_TRIGGER_ANIM_END);
        if (schedule.cancelSteps)
            CancelTriggers(CHAR_TRIGGER_FOOTSTEP);
        for (uint32_t foot = 0; foot < 2; ++foot)
            if (std::isfinite(schedule.stepDelay[foot]))
                AddTrigger(CHAR_TRIGGER_FOOTSTEP, schedule.stepDelay[foot], foot);
        // A delay that is not finite means the sequence has no end to wait for, so no trigger is
        // added.
        if (std::isfinite(schedule.endDelay))
            AddTrigger(CHAR_TRIGGER_ANIM_END, schedule.endDelay, m_anim.animKind);
    }
    if (offscreen || !m_opacity) {
        DropShadow();
        // An unseen model still moves on, so its animation is at the right place when it is shown
        // again.
        ModelUpdate(m_model, step, nullptr, MODEL_UPDATE_NO_DRAW);
        return false;
    }
    // A rendered shadow has already moved the model on this frame.
    const bool shadowDrawn = UpdateShadow(seconds, step);
    AvModelUpdateInto(m_model, shadowDrawn ? 0 : step, renderList);
    CharBarQuery bar;
    bar.own              = m_charFlags & CHAR_VIEW_OWN;
    bar.dead             = m_charFlags & CHAR_VIEW_DEAD;
    bar.mapKind          = MissionCliGetMapKind();
    // The distance is measured only where it can matter: for the own character, the dead and map
    // kind 0 it is given as 0.
    bar.distance         = bar.own || bar.dead || !bar.mapKind ? 0 : AvDistanceToCamera(m_position);
    bar.baseFlags        = m_flags;
    bar.health           = CharStatFraction(m_dataVisible.stat[AV_CHAR_STAT_HEALTH]);
    bar.selectionEnabled = AvSelectionEnabled();
    // The world's z points down, so taking the body height off z puts the bar above the character.
    if (CharBarShown(bar))
        CharStatusBarRender(&m_statusBar, m_barFill, {m_position.x, m_position.y, m_position.z - BodyHeight()},
                            m_flags, renderList);
    // First time on screen: ApplyTint refuses to work before this flag is set, so a tint asked for
    // earlier is applied now.
    if (!(m_flags & AV_FLAG_DRAWN)) {
        m_flags |= AV_FLAG_DRAWN;
        ApplyTint();
    }
    return true;
}

// ---- Answers ----

uint32_t CAvChar::TestFlags(uint32_t mask, uint32_t* extra) {
    CharFlagFacts f;
    f.classFlags  = ClassFlags();
    f.allegiance  = m_allegiance;
    f.player      = IsPlayer();
    f.linkedType3 = m_charFlags & CHAR_VIEW_MARKER_LINKED;
    f.viewType    = m_type;
    f.dead        = m_charFlags & CHAR_VIEW_DEAD;
    f.status      = m_dataVisible.status;
    f.controlled  = m_charFlags & CHAR_VIEW_CONTROLLED;
    float    e    = 0;
    uint32_t r    = CharTestFlags(f, mask, &e);
    // The caller may pass null when it needs only the flags. The float result is cut to a whole
    // number.
    if (extra)
        *extra = uint32_t(e);
    return r;
}

namespace {
uint32_t NameColour(const CAvChar* v, bool secondary) {
    CharColourFacts f;
    f.dead            = v->m_charFlags & CHAR_VIEW_DEAD;
    f.allegiance      = v->m_allegiance;
    f.player          = v->IsPlayer();
    f.own             = v->m_charFlags & CHAR_VIEW_OWN;
    f.mapKind         = MissionCliGetMapKind();
    f.playerInfoWord2 = 0;
    // The view's player id comes with the agent: the character client may
    // not hold that player's record yet.
    const bool known = v->IsPlayer() && v->m_playerId < CharCliPlayerGetCount();
    // A player without a group, or one not known yet, keeps the 0 set above.
    if (const CharCliGroup* g = known ? CharCliPlayerGetGroup(v->m_playerId) : nullptr)
        f.playerInfoWord2 = g->value;
    f.missionFlags = MissionCliGetMapFlags();
    f.teamColor    = v->m_dataVisible.teamColor;
    f.teamCount    = MissionCliGetTeamCount();
    return CharNameColour(f, secondary);
}
} // namespace

void CAvChar::RecolourBars() {
    // Stores the colour for the bars; call it again when something that NameColour reads has
    // changed.
    CharStatusBarSetColour(&m_statusBar, NameColour(this, false));
}

void CAvChar::GetSelectionStyle(bool selected, AvSelectionStyle* style) {
    // Only the colour's low 24 bits are kept and the alpha is set here: 0xFF20C040 becomes
    // 0x6020C040 when not selected and 0xC020C040 when selected.
    style->colour = (NameColour(this, false) & 0x00FFFFFF) | (selected ? 192u : 96u) << 24;
    // Art 0 is for hostile characters on a PvP map; any other case gets 1.
    style->art    = m_allegiance == AV_ALLEGIANCE_HOSTILE && (MissionCliGetMapFlags() & MISSION_MAP_FLAG_PVP) ? 0 : 1;
}

bool CAvChar::GetNameColors(AvNameRecord* name, AvNameRecord* extra) {
    // Uses the secondary colour, where the bars and the selection use the first. The record gets
    // it twice, the second time with the alpha fixed at 0xC0.
    const uint32_t colour = NameColour(this, true);
    *name = {{uintptr_t(CharCliAgentGetName(m_agentId)), 0, colour, (colour & 0x00FFFFFF) | 0xC0000000u, 0}};
    // There is no second name, so the record is emptied and the caller does not read old values
    // from it.
    if (extra)
        *extra = {{0, 0, 0, 0, 0}};
    return true;
}
