/*
 * Answers questions the game's UI asks about preferences, maps, item upgrades, skills and party
 * membership, and passes camera settings on to the camera module. It holds only constant tables;
 * the live answers are read at each call from the character, mission, party and agent view
 * modules. The party tests build on each other: the agent test maps an agent to its player where
 * it can and leaves the decision to the player test, and both rely on the party flag of an agent.
 */
#include "Client/Ui/Game/GmApi.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Ui/Game/AutoTourn/AutoTournContext.h"
#include "Client/Ui/Game/GmCam.h"
#include "Engine/Text/Text.h"

namespace {

const PrefValueMapping s_rarity[]       = {{2, 2}, {0, 0}, {1, 1}};
// The pairs part ways from the fourth row on: 3 goes with 7, and 4 to 7 go with 3 to 6.
const PrefValueMapping s_sortMethod[]   = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
const PrefValueMapping s_viewMode[]     = {{2, 2}, {0, 0}, {1, 1}};
const PrefValueMapping s_pregameScene[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

// N is deduced from the array, so the reported row count follows the table when rows are added.
template <uint32_t N>
const PrefValueMapping* Rows(const PrefValueMapping (&table)[N], uint32_t* rows) {
    *rows = N;
    return table;
}

// Mission table words.
constexpr uint32_t ROW_MAP_KIND = 1;
constexpr uint32_t ROW_CATEGORY = 3;
constexpr uint32_t ROW_FLAGS    = 4;
constexpr uint32_t ROW_UNLOCK   = 14;

constexpr uint32_t MAP_GATE            = 38;
constexpr uint32_t MAP_GATE_KEYS[]     = {116, 117, 118};
constexpr uint32_t MAP_FLAG_LOCKED     = 0x100;
constexpr uint32_t UNLOCK_ALWAYS       = 1453;
constexpr uint32_t CATEGORY_LOCKED     = 10;
constexpr uint32_t CATEGORY_GATE_OPEN  = 5;

constexpr uint32_t AGENT_FLAG_PARTY = 0x10;

// Text ids for one item type: first is used with flag 0x10000, second with 0x100000.
struct UpgradeSlots {
    uint32_t type, first, second;
};
const UpgradeSlots s_twoSlots[] = {
    {2, 8624, 8636},    {5, 8625, 8637},    {15, 8626, 8638},   {26, 8627, 8639},
    {27, 8628, 8640},   {32, 21694, 21697}, {35, 39535, 39539}, {36, 39536, 39540},
};

// A local id of 0 means there is no local player and matches nobody, not even player 0.
bool IsLocalPlayer(uint32_t player, PlayerId local) {
    return local && player == local;
}

// An agent whose view is not made yet (its player is known first) carries no
// flag; the agent view asserts on a query for it.
bool AgentInParty(AgentId agent) {
    return agent && AvGetType(agent) != 0 && AvTestFlags(agent, AGENT_FLAG_PARTY);
}

bool InLocalParty(PlayerId local) {
    return local && AgentInParty(CharCliPlayerGetAgentId(local));
}

}  // namespace

const PrefValueMapping* GmApiGetValueMapping(uint32_t pref, uint32_t* rows) {
    ASSERT(rows);
    *rows = 0;
    // The row count is already 0 here, so an unmapped preference returns null with no rows;
    // preference 0 has its count filled in by the callee.
    switch (pref) {
    case 0:
        return AutoTournGetValueMapping(pref, rows);
    case 16:
        return Rows(s_rarity, rows);
    case 17:
        return Rows(s_sortMethod, rows);
    case 18:
        return Rows(s_viewMode, rows);
    case 43:
        return Rows(s_pregameScene, rows);
    default:
        return nullptr;
    }
}

void GmApiSetCameraFov(float degrees) {
    // The finite test comes first to catch NaN, which would pass both comparisons. A rejected
    // value leaves the current field of view as it is.
    if (!std::isfinite(degrees) || degrees <= 0.0f || degrees >= 180.0f) {
        LogMsg(LOG_ERROR, "Camera field of view %f degrees ignored: not within (0, 180)", double(degrees));
        return;
    }
    GmCamSetFovDegrees(degrees);
}

void GmApiSetCameraRotationSpeed(float speed) {
    // The camera's own rule: a NaN or tiny speed is the least speed.
    GmCamSetRotateSensitivity(speed);
}

void GmApiPlaceStaticView(const Vec2& point, float yaw, Vec3* eye, Vec3* target) {
    GmCamPlaceStaticView(point, yaw, eye, target);
}

// Returns the category from the mission table unless the map is locked for this character. The
// gate map ignores its table row and depends on progress bits alone.
uint32_t GmGetMapCategory(uint32_t mapId) {
    if (mapId >= CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "Map %u has no category: beyond the mission table", mapId);
        return 0;
    }
    if (mapId == MAP_GATE) {
        const BitArray& a = *CharCliGetProgressBitsA();
        const BitArray& c = *CharCliGetProgressBitsC();
        // Each key may be set in either bit array, but all three are needed: 116 and 117 in one
        // and 118 in the other open the gate, while a single key absent from both keeps it locked.
        for (uint32_t key : MAP_GATE_KEYS)
            if (!BitArrayTest(a, key) && !BitArrayTest(c, key))
                return CATEGORY_LOCKED;
        return CATEGORY_GATE_OPEN;
    }
    const uint32_t* row  = ConstMissionGetClientData(mapId)->word;
    const uint32_t  kind = row[ROW_MAP_KIND];
    // Locked only if every condition holds. Any progress on the map, the 1453 unlock value or a
    // set unlock bit is enough to fall through to the table's category.
    if ((kind == 4 || kind == 5) && (row[ROW_FLAGS] & MAP_FLAG_LOCKED) && !CharCliMissionGetProgress(mapId) &&
        row[ROW_UNLOCK] != UNLOCK_ALWAYS && !BitArrayTest(*CharCliGetMapUnlockBits(), row[ROW_UNLOCK]))
        return CATEGORY_LOCKED;
    return row[ROW_CATEGORY];
}

float GmGetTextDisplayTime(const char16_t* coded) {
    ASSERTMSG(coded, "text");
    // One second plus 0.075 for each unit of the coded string, not of the decoded text: 40 units
    // give 4 seconds.
    return 1.0f + float(StrLen(coded)) * 0.075f;
}

uint32_t GmGetUpgradeSlotName(uint32_t itemType, uint32_t flags) {
    // This flag overrides the item type, so it is tested before the switch.
    if (flags & 0x4000000)
        return 39906;
    switch (itemType) {
    case 0: case 4: case 7: case 13: case 16: case 19:
        return flags & 0x10000 ? 53717 : 8629;
    case 12:
        return flags & 0x100000 ? 39659 : GM_TEXT_NONE;
    case 22:
        return flags & 0x100000 ? 39660 : GM_TEXT_NONE;
    case 24:
        return flags & 0x100000 ? 39661 : GM_TEXT_NONE;
    default:
        break;
    }
    // Flag 0x10000 wins when both are set: type 15 gives 8626 with it, 8638 with 0x100000 alone
    // and GM_TEXT_NONE with neither.
    for (const UpgradeSlots& s : s_twoSlots) {
        if (s.type != itemType)
            continue;
        if (flags & 0x10000)
            return s.first;
        return flags & 0x100000 ? s.second : GM_TEXT_NONE;
    }
    return GM_TEXT_NONE;
}

bool GmIsMobileHudFeatureOff() {
    return !FeatureIsEnabled(FEATURE_MOBILE_HUD);
}

bool GmIsPartyPlayer(uint32_t player) {
    if (!player)
        return false;
    // For an observer every nonzero player counts as a party member.
    if (MissionCliIsObserver())
        return true;
    const PlayerId local = MissionCliGetPlayerId();
    if (!local)
        return false;
    if (IsLocalPlayer(player, local))
        return true;
    uint32_t index = 0;
    // The local agent must carry the party flag before the party list is consulted; index is only
    // there to receive the call's output.
    return InLocalParty(local) && PartyCliFindPlayer(0, player, &index);
}

bool GmIsPartyAgent(uint32_t agent) {
    if (!agent)
        return false;
    if (MissionCliIsObserver())
        return true;
    // A player's agent is a party member's when its player is one; any other
    // player's agent is neither a hero nor a henchman, so it tests false below.
    const PlayerId local = MissionCliGetPlayerId();
    // The local player's own agent counts even without the party flag.
    if (local && CharCliPlayerGetAgentId(local) == agent)
        return true;
    for (uint32_t i = 0, n = PartyCliGetPlayerCount(0); i < n; ++i)
        if (const PartyPlayer* p = PartyCliGetPlayer(0, i); p && p->playerId && CharCliPlayerGetAgentId(p->playerId) == agent)
            return GmIsPartyPlayer(p->playerId);
    // Agents of listed players are settled above; what remains is the controlled agent itself,
    // then heroes and henchmen, which count only while the controlled agent carries the party
    // flag.
    const AgentId controlled = CharCliAgentGetControlled();
    if (!controlled)
        return false;
    if (agent == controlled)
        return true;
    if (!AgentInParty(controlled))
        return false;
    PartyPlayerId owner = 0;
    uint32_t      index = 0;
    return PartyCliFindHero(0, agent, &owner) || PartyCliFindHenchman(0, agent, &index);
}

const char16_t* GmApiGetSkillRangeText(uint32_t skill, bool concise) {
    // A skill beyond the table and one whose chosen text id is 0 both take the same fallback, a
    // coded text with an empty string as its parameter.
    const SkillData* row = skill < CONST_SKILLS ? ConstSkillGet(skill) : nullptr;
    const uint32_t   id  = row ? (concise ? row->conciseDescription : row->description) : 0;
    return id ? TextEncodeString(id) : TextEncodeStringParams(8u, 7u, u"", 0u);
}
