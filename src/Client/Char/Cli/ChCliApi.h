// The character client: what the game server tells the client about the
// players of the current game and their characters. All operations act on
// the calling thread's context (module slot 11); the interactive thread is
// the only one that uses it.
//
// Names other pieces use for these operations:
//   CharCliResetNameData = CharCliReset
//   AgTimerParticipant = CAgentTimer (Engine/Agent/AgentTimer.h)
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/PropSlot.h"
#include "Client/Char/CharPool.h"
#include "Client/Const/ConstHero.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Agent/Agent.h"

// Class ids of character agents: a base in the top four bits.
constexpr uint32_t CHAR_CLASS_BASE_MASK    = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE  = 0x30000000;

// The agent definition of characters, whose records the character client
// makes.
constexpr uint32_t KV_AGENTDEF_CHAR = 1;

constexpr uint32_t CHAR_PLAYER_DATA_WORDS = 8;
// The dead bit of a character's status, here and in the agent views' records.
constexpr uint32_t CHAR_STATUS_DEAD       = 0x10;
constexpr uint32_t CHAR_ACCT_VALUES       = 6;

// A player's group: its owner, a value and the member player ids.
struct CharCliGroup {
    PlayerId           owner = 0;
    uint32_t           value = 0;
    TArray<PlayerId>   members{64};
};

constexpr uint32_t CHAR_ACCT_NAME_CHARS = 32;  // string(31) with its terminator

// The account name data of message 48; `name` points at `storage`, which the
// record holds (one block).
struct CharCliAcctNameData {
    const char16_t* name;
    uint32_t        values[CHAR_ACCT_VALUES];
    uint32_t        reserved;
    char16_t        storage[CHAR_ACCT_NAME_CHARS];
};

struct CharCliContext;
struct CharCliAgent;
class CAgentTimer;

// The pools of one agent: bit 0x10 of the state marks an agent whose pools
// are empty.
struct CharCliAgentPools {
    CharPool pool[3];
    uint32_t state;
};

// Slot 11's record; the slot's create and destroy procedures call these.
CharCliContext* CharCliContextCreate();
void            CharCliContextFree(CharCliContext* context);
// The calling thread's context; made by the first use on a context created
// before this module registered (the default one).
CharCliContext* CharCliGetContextFirstUse();
inline CharCliContext* CharCliGetContext() {
    // Every handler and query asks: read the slot without a call.
    if (void* context = PropContextGetSlotInline(PROP_SLOT_CHAR)) [[likely]]
        return static_cast<CharCliContext*>(context);
    return CharCliGetContextFirstUse();
}
// Empties what belongs to the game the player leaves; the account's state
// (explored map, progress, completed quests, scores, titles) stays.
void CharCliReset();

// Players and the controlled character. Player ids carry no class bits.
AgentId         CharCliAgentGetControlled();
AgentId         CharCliPlayerGetAgentId(PlayerId playerId);
uint32_t*       CharCliPlayerGetRecord(PlayerId playerId);
const char16_t* CharCliPlayerGetName(PlayerId playerId);
const char16_t* CharCliPlayerGetAcctName(PlayerId playerId);
const char16_t* CharCliPlayerGetAcctNameAlt(PlayerId playerId);
uint32_t        CharCliPlayerGetBadge(PlayerId playerId);
bool            CharCliPlayerTestBadge(PlayerId playerId, uint32_t badge);
uint32_t        CharCliPlayerGetDisplayTitle(PlayerId playerId);
CharCliGroup*   CharCliPlayerGetGroup(PlayerId playerId);
uint32_t        CharCliIsPvpCharacter();
const CharCliAcctNameData* CharCliGetAcctNameData();
// Count of the player records (ids below it have one).
uint32_t        CharCliPlayerGetCount();

// Setters of the player records for the server handlers of the players'
// messages (and tests): texts are copied, null clears.
void CharCliPlayerSetAgentId(PlayerId playerId, AgentId agentId);
void CharCliPlayerSetNames(PlayerId playerId, const char16_t coded[], const char16_t plain[]);
void CharCliSetControlledPlayer(PlayerId playerId);
void CharCliSetControlledName(const char16_t name[]);

// Groups: members are appended; removal moves the last member into the gap;
// setting the owner tells the interface once per member (0x10000048).
void CharCliGroupAddMember(CharCliGroup* group, PlayerId playerId);
void CharCliGroupRemoveMember(CharCliGroup* group, PlayerId playerId);
void CharCliGroupSet(CharCliGroup* group, PlayerId owner, uint32_t value);

// Values the server sets and the interface reads.
uint32_t        CharCliGetPartyValue();
uint32_t        CharCliGetSummaryValue();
const char16_t* CharCliGetControlledName();
AgentId         CharCliGetEventAgent();
uint32_t        CharCliGetStatusValue();
uint32_t        CharCliGetStatusFlag();

// Broadcasts a notice to the interface (0x100000a3 {kind, text, a, b});
// the gadget client's notices come here too.
void CharCliBroadcastNotice(uint32_t kind, const char16_t text[], uint32_t a, uint32_t b);

// Server messages the character client could not apply (each dropped with
// one log line).
uint32_t CharCliGetDroppedCount();

// ---- Character agent records ----

// The factory of agent definition KV_AGENTDEF_CHAR's client objects; the
// context registers it when it is made.
void CharCliAgentCreate(AgentId agent, uint32_t classId, uint32_t serverData, AgentNotifyFunc* func,
                        void** object, float visibilityRadius[3], uint32_t defMask[2]);
void CharCliAgentNotify(const AgentNotification* notification);
// The record of the agent when it has one.
CharCliAgent* CharCliAgentFind(AgentId agent);
CharCliAgent* CharCliGetControlledChar();

// Monster class flags (0x10, 0x20 and 0x1000 shape the records); false and 0
// for a class id that names no monster class.
bool CharCliMonsterClassGetFlags(uint32_t classId, uint32_t* flags);
// Grows the classes to cover the index and sets the class's flags word (d4).
void CharCliMonsterClassSetFlags(uint32_t index, uint32_t flags);

// Steering of the controlled character (each asserts that the record is the
// controlled one). type is the facing code of the input: 1 forward or none,
// 2 and 3 forward with a side, 4 backward, 5 and 6 backward with a side, 7
// and 8 sideways; 0 keeps the facing and the speed. Returns 0: no usable
// path point, nothing changed. `end`, when given, takes the way's last point
// (the path map's points are fixed-point); a way that reaches `onto`, when
// given, ends exactly on it.
uint32_t CharCliAgentMoveDirection(CharCliAgent* record, const PathPoint& from, const Vec2& direction,
                                   const Vec2& offset, uint32_t type, PathPoint* end = nullptr,
                                   const Vec2* onto = nullptr);
uint32_t CharCliAgentMoveToPoint(CharCliAgent* record, const PathPoint& point);
// x in [-1, 1]: a continuous turn at that share of the full rate, 0 stops.
void     CharCliAgentTurn(CharCliAgent* record, float x);
// Ends a turn at an angle (radians): the agent turns on to it, or back, and
// the server is told the end there.
void     CharCliAgentTurnEnd(CharCliAgent* record, float angle);
void     CharCliAgentStop(CharCliAgent* record);
void     CharCliAgentSetFacing(CharCliAgent* record, const Vec2& facing);
void     CharCliSetAutoFace(CharCliAgent* record, bool on);
void     CharCliAgentFaceAgent(CharCliAgent* record, AgentId other);
void     CharCliAgentNoteInput(CharCliAgent* record);
void     CharCliAgentHalt(CharCliAgent* record);

// Updates from the server's agent messages.
// Slot 0 is the item in the hands: its type byte (46 for none) decides
// whether the character carries a bundle.
void CharCliAgentSetEquip(CharCliAgent* record, uint32_t slot, ItemId item);
// The bundle in the agent's hands; 0 when it holds none or has no record.
ItemId CharCliAgentGetBundle(AgentId agent);
void CharCliAgentSetStatus(CharCliAgent* record, uint32_t status);
void CharCliAgentOnEvent(CharCliAgent* record, uint32_t event, AgentId source, uint32_t value);
void CharCliAgentOnEventValue(CharCliAgent* record, uint32_t event, float value);

// Queries of the controlled character; neutral without one.
Vec2 CharCliGetControlledFacing();
bool CharCliControlledTrackRecent();
bool CharCliControlledIsLocked();

// Keeps one timer entry at the earliest due time (wrap-safe) of the timers
// whose bits are set in mask; mask 0 takes the entry out of its queue.
void CharCliAgentSchedule(CAgentTimer* timer, uint32_t mask, uint32_t count, const uint32_t due[]);

// ---- Morale and agent pools ----

// Morale: 0 for an agent the server never reported.
void     CharCliMoraleSet(AgentId agent, uint32_t value);
uint32_t CharCliMoraleGet(AgentId agent);
void     CharCliMoraleClear();

// Pools by agent id (grown on demand; ids at or above AGENT_ID_LIMIT are
// refused). The server's fractions are clamped to [0, 1] and values that are
// not finite count as 0; a maximum of 0 leaves the pool's maximum.
void CharCliAgentPoolsInit(CharCliAgentPools* record);
const CharCliAgentPools* CharCliAgentPoolsFind(AgentId agent);
void CharCliAgentPoolsSetRates(AgentId agent, float fraction, float rateFraction);
void CharCliAgentPoolsApplyValue(AgentId agent, uint32_t kind, uint32_t number);
void CharCliAgentPoolsApplyModifier(AgentId agent, uint32_t kind, float fraction);
void CharCliAgentPoolsSetState(AgentId agent, uint32_t state);

// ---- Professions ----
// Names other pieces use: CharCliAgentGetProfessionsUnlocked = CharCliAgentGetSecondaryBits.

// Professions 1..10; an agent without a record answers CHAR_PROFESSIONS
// (Const/ConstTypes.h) for both.
// A profession past the tables (the server's byte) is kept as none, 11,
// with a line.
void     CharCliProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t value);
void     OnProfessionSecondaryBits(AgentId agent, uint32_t bits);
void     CharCliProfessionRemove(AgentId agent);
uint32_t CharCliAgentGetPrimaryProfession(AgentId agent);
uint32_t CharCliAgentGetSecondaryProfession(AgentId agent);
uint32_t CharCliAgentGetSecondaryBits(AgentId agent);
uint32_t CharCliAgentGetProfessionValue(AgentId agent);
bool     CharCliAgentHasProfession(AgentId agent, uint32_t profession);
// The next skill after *iterator (the table's order) that a player may have,
// of the chapter and profession: written to *iterator and *skill; false at
// the table's end.
bool     CharCliSkillEnumByChapter(uint32_t chapter, uint32_t profession, uint32_t* iterator, SkillId* skill);

// ---- Operations handed on to the sub-modules ----
// Names other pieces use: CharCliGetMorale = CharCliAgentGetMorale.

// A synthetic client (no player) may ask the skill bars of agent 0.
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 2;

struct CharCliAttribEntry;
void     CharCliAttribRankDown(AgentId agent, uint32_t attribute);
void     CharCliAttribRankUp(AgentId agent, uint32_t attribute);
void     CharCliAttribSetRanks(AgentId agent, uint32_t count, const uint32_t attributes[], const uint32_t ranks[]);
const CharCliAttribEntry* CharCliAttribEnumEntries(AgentId agent, uint32_t* iterator);
const CharCliAttribEntry* CharCliAttribGet(AgentId agent, uint32_t attribute);
int32_t  CharCliAttribGetPointsAvail(AgentId agent);
uint32_t CharCliAttribGetPointTotal(AgentId agent);
uint32_t CharCliAgentGetMorale(AgentId agent);
uint32_t CharCliSkillbarUse(AgentId agent, uint32_t hotKey, AgentId target);
uint32_t CharCliSkillbarCancel(AgentId agent, uint32_t hotKey);
void     CharCliSkillbarPlace(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy);
void     CharCliSkillbarPlaceAll(AgentId agent, uint32_t count, const SkillId skills[]);
void     CharCliSkillbarSwap(AgentId agent, uint32_t hotKey1, uint32_t hotKey2);
bool     CharCliSkillInvEnum(uint32_t* iterator, SkillId* skill, uint32_t* copies);
uint32_t CharCliSkillInvCopies(SkillId skill);
void     CharCliSkillbarGetSlot(AgentId agent, uint32_t hotKey, SkillId* skill, uint32_t* copy);
uint32_t CharCliSkillbarSlotAdrenaline(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarSlotDisabled(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarSlotPending(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarSlotActive(AgentId agent, uint32_t hotKey);
uint32_t CharCliSkillbarSlotRecharge(AgentId agent, uint32_t hotKey);

// ---- Names, classes and display records ----
// Names other pieces use for these operations:
//   CharCliGetAgentClassData = CharCliAgentGetClassInfo
//   CharCliGetAgentVisual = CharCliAgentGetAppearance
//   CharCliGetEquippedItem = CharCliAgentGetEquip (view slots 0 and 1)
//   CharCliGetCostume, CharCliGetCostumeItem, CharCliGetCostumeDye =
//     CharCliAgentGetInfoValue, CharCliAgentGetInfoSlotA, CharCliAgentGetInfoSlotB
//   CharCliPlayerGetTitle = CharCliPlayerGetDisplayTitle
//   CharCliTitleText = CharCliDisplayTitleGetText
//   CharCliPlayerGetInfo, CharCliPlayerGetPartyInfo = CharCliPlayerGetGroup
//     (the group's second word is the value of message 176)

// A monster class as the server describes it: d2 the default appearance
// word, d4 the class flags, d7 the level.
constexpr uint32_t CHAR_CLASS_DATA_WORDS   = 8;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
struct CharCliMonsterClass {
    uint32_t         classData[CHAR_CLASS_DATA_WORDS]{};
    TArray<char16_t> className{8};  // coded, zero-ended; count 0: none
    TArray<uint32_t> compositeIds{1};
};
template <>
struct TArrayRelocatable<CharCliMonsterClass> : std::true_type {};

// The views' equipment slot of each equipment prop (the server's and the
// character record's slot numbers); the inverse maps view slots back.
constexpr uint32_t CHAR_EQUIP_PROPS = 9;
uint32_t CharCliEquipPropToViewSlot(uint32_t prop);
uint32_t CharCliEquipViewSlotToProp(uint32_t viewSlot);

// A class id whose base is neither monster nor player, or whose index is
// past its table, is "no class": null class info, the name text 3, level and
// appearance 0, no composites, class flags 0.
const uint32_t*            CharCliClassGetInfo(uint32_t classId);
const CharCliMonsterClass* CharCliMonsterClassGet(uint32_t classId);
// The agent's shown class (its server-given monster class, else its own) and
// its own class. Null, like every query below answering 0, for an agent that
// is no character.
const uint32_t* CharCliAgentGetClassInfo(AgentId agent);
const uint32_t* CharCliAgentGetBaseClassInfo(AgentId agent);
// The controlled player's server rename, the agent's server name, a hero's
// fixed name, then its own class's name; text 3 for no agent.
const char16_t* CharCliAgentGetName(AgentId agent);
uint32_t        CharCliAgentGetAppearance(AgentId agent);
uint32_t        CharCliAgentGetLevel(AgentId agent);
// From *iterator: the next composite id of the shown monster class that the
// agent does not hide; false at the end.
bool            CharCliCharacterEnumCompositeData(AgentId agent, uint32_t* iterator, uint32_t* id);
// The agent info words; an agent the server never described answers 0.
uint32_t        CharCliAgentGetInfoValue(AgentId agent);
uint32_t        CharCliAgentGetInfoSlotA(AgentId agent, uint32_t index);
uint32_t        CharCliAgentGetInfoSlotB(AgentId agent, uint32_t index);
// The item of a view slot 0..8.
ItemId          CharCliAgentGetEquip(AgentId agent, uint32_t viewSlot);
ItemId          CharCliGetControlledBundle();
// Player ids from 1 up; 0 when none has the name.
PlayerId        CharCliPlayerFindByName(const char16_t name[]);
bool            CharCliDisplayContains(AgentId agent);
const CharCliMonsterClass* CharCliDisplayGetClassInfo(AgentId agent);
struct CharCliBundleEntry {
    const char16_t* text;
    uint32_t        value;
};
bool            CharCliBundleEnum(uint32_t* iterator, CharCliBundleEntry* entry);
uint32_t        CharCliAgentGetValue(AgentId agent);
AgentId         CharCliTrackedAgentEnum(uint32_t* iterator);
uint32_t        CharCliAppearancePack(uint32_t slot, uint32_t value);
uint32_t        CharCliAppearanceUnpack(uint32_t slot, uint32_t packed);
// The visibility flag that keeps the guild tag off the own character's name.
constexpr uint32_t CHAR_VIS_HIDE_OWN_TAG = 0x80;
uint32_t        CharCliHideOwnTag();
// Whether the agent has a display record: a party ally the server listed.
bool            CharCliIsAlly(AgentId agent);

// ---- Allegiance and skill targets ----
// The allegiance codes: 1 allied, 2 animal, 3 hostile, 4 same-team monster,
// 5 and 6 same-team monsters of class flags 0x100 and 0x200 (6 also the
// neutral teams).
constexpr uint32_t CHAR_TEAM_ANIMAL     = 0x616E696D;  // "anim"
constexpr uint32_t CHAR_TEAM_NEUTRAL_C  = 0x6E6F6E63;  // "nonc"
constexpr uint32_t CHAR_TEAM_NEUTRAL_N  = 0x6E6F6E6E;  // "nonn"
uint32_t CharCliAgentGetAllegiance(AgentId agent);
bool     CharCliAllegianceIsFriendly(uint32_t allegiance);
// Whether the agent is a valid target of a skill of the target kind for the
// controlled character; kinds 17 and above 19 are no kinds (asserted).
bool     CharCliTargetIsValid(uint32_t targetKind, AgentId target);

// ---- Request operations ----
// The interface's requests for the player's character: each applies its
// guard, and the character actions stop the local movement first (0x1000004f
// broadcast, the agent's move ended). A guard that fails sends nothing.
//
// Names other pieces use for these operations:
//   CharCliPlayerMoveDir = CharCliMoveDirection
//   CharCliPlayerMoveToPoint = CharCliMoveToPoint
//   CharCliPlayerGoStraight = CharCliWalkToPoint
//   CharCliPlayerStop = CharCliReportPosition
//   CharCliPlayerMovedRecently = CharCliControlledTrackRecent
//   CharCliPlayerIsTurnLocked = CharCliControlledIsLocked
//   CharCliSendCreateProfession (chapter, profession) = CharCliSendCharCreateChoice
//   CharCliSendPrefs = CharCliSendPrefData (Char/Cli/ChCliPrefs.h)
//   AgentResetTracks = AgentResyncAll, MapIsOnPathMap = MapIsPointWalkable

// Refusals of the operations with results. A dead character answers
// CharCliRefusalOfStatus of its status; one without a controlled character
// CHAR_REFUSED_NO_CHARACTER. Neither is ever 0, the answer of success.
constexpr uint32_t CHAR_REFUSED_NO_CHARACTER = 0xFFFFFFFF;
// The bit-inverted status shifted right by 4; a status whose inversion
// leaves nothing there answers CHAR_REFUSED_DEAD instead, never 0.
constexpr uint32_t CHAR_REFUSED_DEAD = 0x10000000;
constexpr uint32_t CharCliRefusalOfStatus(uint32_t status) {
    return (~status >> 4) ? (~status >> 4) : CHAR_REFUSED_DEAD;
}

constexpr uint32_t CHAR_VOTES                   = 6;
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
constexpr uint32_t CHAR_GUILD_SERVICE_ITEMS     = 4;
constexpr uint32_t CHAR_COMPASS_KNOTS           = 16;
constexpr uint32_t HEROES                       = CONST_HEROES;

// Movement and facing of the controlled character.
// Facing code from the input axes: forward a, side b (a = b = 0 is 1).
uint32_t CharCliMoveFacingCode(float a, float b);
// A step along direction × length (61 only with send); a step the path
// refuses stops the character, and one standing off the path map resyncs
// every agent.
void     CharCliMoveDirection(const Vec2& direction, float length, float a, float b, bool send);
// The point must lie in the map's rectangle; 62 carries it.
void     CharCliMoveToPoint(const PathPoint& point);
// rotation in [-1, 1] (asserted); 64 comes from the record.
void     CharCliTurn(float rotation);
// 71 with the character's point unless it is within 1 of the last one
// reported on the same plane; 0 or a refusal.
uint32_t CharCliReportPosition();
// The stop of a walk placed by the input's own time: the character walks on
// to the point, or steps back to it, facing as it walked, and the stop
// request reports where that way ends (the path map's point nearest it). A
// point under a unit away, or off the map, is the plain stop.
uint32_t CharCliReportPositionAt(const Vec2& point);
// A turn ended at a facing.
void     CharCliTurnEndAt(const Vec2& facing);
// One log line with where the controlled character stands in the client's
// world and in the server's (its sync copy), the floats' bits with them;
// nothing without a controlled character.
void     CharCliLogControlledPlace();
void     CharCliWalkToPoint(const Vec2& point, uint32_t value);
uint32_t CharCliSetFacing(const Vec2& facing);
void     CharCliSetCameraSteering(bool on);

// Character actions.
void     CharCliSendCoreAction38(AgentId agent, uint32_t value);
void     CharCliSendCoreAction51(AgentId agent);
void     CharCliSendCoreAction57(AgentId agent, uint32_t value);
void     CharCliSendCoreAction63(AgentId agent, uint32_t value);
void     CharCliSendCoreAction81(AgentId agent, uint32_t value);
void     CharCliSendCoreAction82(AgentId agent, uint32_t value);
void     CharCliSendViewAction73(AgentId agent);
void     CharCliSendViewAction40();
// The map kind: sent {value, 1} only when it is MISSION_MAP_GAME.
uint32_t CharCliSendViewAction44(uint32_t value);
void     CharCliSendViewAction44Value(uint32_t value, uint32_t second);
void     CharCliSendViewAction47(uint32_t value);
void     CharCliSendViewAction66(AgentId agent);
void     CharCliSendViewAction68(uint32_t value);
void     CharCliSendPing(uint32_t kind, uint32_t id);
void     CharCliSendEffectAction33(AgentId agent, uint32_t value);
void     CharCliSendEffectAction34(AgentId agent, uint32_t value);
void     CharCliSendEffectAction41(uint32_t value);
void     CharCliSendSkillMonitorAction(AgentId agent, uint32_t value);
void     CharCliDropBundle();
void     CharCliSendDialogAnswer(uint32_t answer);
void     CharCliSendDialogValue(uint32_t value);
void     CharCliSendObserveSelect(uint32_t value);
void     CharCliSendMapAction67(uint32_t value);
void     CharCliSendAttribTipAction(uint32_t a, uint32_t b);
void     CharCliSendTitleSelect(uint32_t value);
void     CharCliSendTitleClear();
// vote < CHAR_VOTES (asserted); the name is cut to 31 characters.
void     CharCliSendVote(const char16_t name[], uint32_t vote);
void     CharCliSendSelection(AgentId agent, AgentId other);
void     CharCliSendCharCreateChoice(uint32_t chapter, uint32_t profession);
void     CharCliSendHairStyle(uint32_t value);

// Agents under command. mode < CHAR_AI_MODES, hotKey < CHAR_SKILL_HOTKEYS
// and the hero ranges are asserted.
void     CharCliSetAiMode(AgentId agent, uint32_t mode);
void     CharCliCommandTarget(AgentId agent, AgentId target);
void     CharCliCommandClear(AgentId agent);
void     CharCliCommandHotKey(AgentId agent, uint32_t hotKey);
// The map kind: sent only when it is MISSION_MAP_OUTPOST.
uint32_t CharCliHeroAdd(uint32_t hero);
uint32_t CharCliHeroKick(uint32_t hero);
// Both take the hero's appearance, send 31 in an outpost, then 86.
void     CharCliMercenaryRelease(uint32_t hero);
void     CharCliMercenaryChoose(uint32_t hero, uint32_t choice);

// Compass and map (the point's plane goes with it).
void     CharCliCompassPingAgent(AgentId agent, const PathPoint& point);
void     CharCliCompassPingPoint(const PathPoint& point);
struct CharMsgKnot;
// knotCount <= CHAR_COMPASS_KNOTS (asserted).
void     CharCliCompassDraw(uint32_t value, uint32_t knotCount, const CharMsgKnot knots[]);

// Items, weapons and skills.
void     CharCliSendWeaponAction(AgentId agent, uint32_t a, uint32_t b);
void     CharCliSelectWeaponSet(uint32_t slot);
void     CharCliSendItemAction48(uint32_t value);
void     CharCliSendItemAction49(AgentId agent, uint32_t value);
void     CharCliSendItemAction79(uint32_t a, uint32_t b, uint32_t c);
void     CharCliSendItemAction80(AgentId agent, uint32_t a, uint32_t b, uint32_t c);
void     CharCliSkillPlace(SkillId skill);
void     CharCliSkillCaptureCancel();
void     CharCliSkillCaptureChoose(SkillId skill);
void     CharCliLoadSkillTemplate(AgentId agent, uint32_t value);
// The skill-learning price of the character data tables for the count
// (index), from the reduced table when flag is not 0; sends nothing.
int32_t  CharCliGetCharDataRow(uint32_t index, uint32_t flag);

// Merchants. Item counts <= CHAR_MAX_TRANSACT_ITEM_COUNT (asserted).
// 74, or 77 with quantities; give quantities that all equal the items'
// own are dropped. 0 when sent, else a refusal.
uint32_t CharCliTransact(uint32_t kind, uint32_t giveValue, uint32_t giveCount, const ItemId giveItems[],
                         const uint8_t giveQuantities[], uint32_t recvValue, uint32_t recvCount,
                         const ItemId recvItems[], const uint8_t recvQuantities[]);
void     CharCliTraderQuote(uint32_t kind);
void     CharCliTraderTransact(uint32_t kind, bool flag, uint32_t giveValue, uint32_t giveCount,
                               const ItemId giveItems[], uint32_t recvValue, uint32_t recvCount,
                               const ItemId recvItems[]);
// The name is cut to 121 characters.
void     CharCliSetAccountName(uint32_t value, const char16_t name[]);
// itemCount <= CHAR_GUILD_SERVICE_ITEMS (asserted).
void     CharCliGuildAddService(uint32_t service, uint32_t selection, uint32_t itemCount, const ItemId items[]);
void     CharCliGuildAdjustFaction(uint32_t a, uint32_t b, uint32_t c);
// The name is cut to 31 characters, the tag to 5.
void     CharCliGuildRegister(uint32_t value, const char16_t name[], const char16_t tag[]);
// A guild emblem: five byte values, a 16-bit one and a last byte.
struct CharCliTabard {
    uint8_t  bytes[5];
    uint16_t word;
    uint8_t  last;
};
void     CharCliGuildSetTabard(uint32_t value, const CharCliTabard& design);
