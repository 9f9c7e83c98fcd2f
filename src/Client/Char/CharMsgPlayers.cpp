// The server's players, agents and monster classes: who plays, what they are
// called and shown as, which agents are displayed or tracked, what each
// character carries, and what the agent view must show of it.
#include <cstring>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharProfessions.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstAura.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t NAME_CHARS        = 32;  // string(31) with its terminator
constexpr uint32_t CLASS_NAME_CHARS  = 8;   // string(7)
constexpr TextStringId PLAYER_NAME_TEXT = 2729;
constexpr uint32_t CODED_NAME_EXTRA = 8;  // the id, the parameter's words, the ends
// The other player messages carry 16-bit ids; the 32-bit ones are held to
// them, and so are the monster class indexes.
constexpr uint32_t PLAYER_ID_LIMIT   = 65536;
// First index refused by ClassOf: 65535 still gets a record, 65536 is dropped. The bound also
// limits how far one message can grow the class array.
constexpr uint32_t CLASS_INDEX_LIMIT = 65536;
// Set in word 4 of a player's data by OnPlayerDescribe, on top of what the server sends;
// OnPlayerName clears it together with the rest of the data.
constexpr uint32_t PLAYER_FLAG_DESCRIBED = 8;
// The equipment prop that Equip watches for bundles being taken up or put down.
constexpr uint32_t HELD_PROP         = 0;
constexpr uint32_t VIEW_COSTUME_BODY = 7;
// The view slot of chest armour, which the deliberate fault "armour" leaves off.
constexpr uint32_t VIEW_CHEST = 2;
constexpr uint32_t VIEW_COSTUME_HAT  = 8;
// ForEachTeamParty visits no party on a map of another kind.
constexpr uint32_t MAP_GAME          = 1;

// The payload travels as an address inside an integer. Callers pass temporaries, so the address is
// good only until the broadcast returns; a receiver that needs the values later must copy them.
template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// Replaces the text, terminator included: "abc" gives a count of 4 and an empty string a count of
// 1. A count of 0 therefore means that no text was ever set, which the name comparisons below rely
// on.
void SetText(TArray<char16_t>* text, const char16_t source[]) {
    text->SetCount(0);
    text->Add(source, StrLen(source) + 1);
}

// Finds or creates the record for a player id, or drops the message and returns null. The result
// points into playerArray, so a later call that grows the array can leave it dangling; take it
// again after anything that may add players.
CharCliPlayer* PlayerOf(uint32_t msgId, uint32_t playerId) {
    if (playerId >= PLAYER_ID_LIMIT) {
        CharCliDrop(msgId, "player id %u is beyond the player ids", playerId);
        return nullptr;
    }
    CharCliPlayerGetRecord(playerId);  // grows the records to cover it
    return &CharCliGetContext()->playerArray[playerId];
}

void SetPlayerNames(CharCliPlayer* player, const char16_t name[]) {
    // Players are described again and again under the same name: the coded
    // name, made from the name alone, is kept.
    if (player->name.Count() && StrCmp(player->name.Ptr(), name) == 0)
        return;
    SetText(&player->name, name);
    // Coded straight into the record, not into a pool buffer copied over:
    // room for the name and the few words the coding puts around it.
    player->codedName.SetCount(0);
    // The count includes the terminator, so a name of 4 letters asks for 5 + 8 = 13 characters.
    player->codedName.Reserve(player->name.Count() + CODED_NAME_EXTRA);
    TextBufferEncodeStringParams(&player->codedName, PLAYER_NAME_TEXT, TEXT_PARAM_STR1, name, 0u);
}

// ---- Players ----

void OnPlayerName(const MsgFields& m) {
    // The record is reused if the id was known before. Agent and data words are cleared, the
    // described flag with them, while badges, group and title stay as they are.
    CharCliPlayer* player = PlayerOf(88, m.U(1));
    if (!player)
        return;
    char16_t        buffer[NAME_CHARS];
    const char16_t* name = m.TextAt(2, buffer, NAME_CHARS);
    player->agentId = 0;
    std::memset(player->data, 0, sizeof(player->data));
    SetPlayerNames(player, name);
}

// Fills in the agent, the data words and the names. Unlike OnPlayerName it marks the player as
// described, and it passes the professions on to the agent view when there is an agent.
void OnPlayerDescribe(const MsgFields& m) {
    CharCliPlayer* player = PlayerOf(89, m.U(1));
    if (!player)
        return;
    AgentId  agent      = m.U(2);
    uint32_t appearance = m.U(3);
    // The primary profession has no field of its own: it is unpacked from the appearance word. The
    // secondary one comes separately in field 4.
    uint32_t primary    = CharDataAppearanceUnpack(3, appearance);
    uint32_t secondary  = m.U(4);
    char16_t        buffer[NAME_CHARS];
    const char16_t* name = m.TextAt(7, buffer, NAME_CHARS);
    player->agentId = agent;
    // The order of the words is the layout of the record's data. The described flag is added to
    // field 5 by OR: a value of 3 is stored as 11, and one that already has the bit is unchanged.
    const uint32_t data[CHAR_PLAYER_DATA_WORDS] = {0, 0, 0, appearance, m.U(5) | PLAYER_FLAG_DESCRIBED,
                                                   primary, secondary, 0};
    std::memcpy(player->data, data, sizeof(data));
    SetPlayerNames(player, name);
    // Agent 0 stands for a player without an agent, so there is nothing in the view to set.
    if (agent)
        AvCharSetProfessions(agent, primary, secondary);
}

// Declared ahead because OnPlayerLeave takes the player's agent down in the same way as message 62
// does.
void RemoveAgent(AgentId agent);

void OnPlayerLeave(const MsgFields& m) {
    PlayerId       id     = m.U(1);
    CharCliPlayer* player = PlayerOf(90, id);
    if (!player)
        return;
    if (player->agentId) {
        RemoveAgent(player->agentId);
        player = &CharCliGetContext()->playerArray[id];  // a receiver of its broadcast may grow the records
    }
    // The names stay for the chat lines that still name the player.
    CharCliPlayer left;
    // Only the two names move into the fresh record, which then replaces the old one whole. A
    // field added to CharCliPlayer is thus reset when the player leaves, unless it is moved over
    // here too.
    left.codedName = std::move(player->codedName);
    left.name      = std::move(player->name);
    *player        = std::move(left);
}

void OnBadges(const MsgFields& m) {
    PlayerId       id     = m.U(1);
    CharCliPlayer* player = PlayerOf(60, id);
    if (!player)
        return;
    uint32_t       mask   = m.U(3);
    // Only the bits in the mask are cleared before the new ones go in. With badges 0110, mask 0011
    // and value 0001 the result is 0101. The broadcast carries the mask as well, so a receiver can
    // tell which bits were addressed.
    player->badges        = (player->badges & ~mask) | m.U(2);
    Broadcast(CHAR_UI_BADGES, CharUiBadges{id, mask, player->badges});
}

void OnGroupSet(const MsgFields& m) {
    PlayerId id = m.U(1);
    if (CharCliPlayer* player = PlayerOf(176, id))
        CharCliGroupSet(&player->group, id, m.U(2));
}

// Moves a player from one owner's group to another's. The owner's record is ensured before the
// player's own, because either call may grow the array: the pointer that is kept comes from the
// last call and both indexes are then covered.
void OnGroupOwner(const MsgFields& m) {
    PlayerId id    = m.U(1);
    PlayerId owner = m.U(2);
    // An owner the server has not described yet gets its record, as every
    // other player field does.
    CharCliPlayer* player = PlayerOf(177, owner) ? PlayerOf(177, id) : nullptr;
    // A repeated owner ends here, so the member is not added twice and no broadcast is sent.
    if (!player || owner == player->groupOwner)
        return;
    TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    // An owner of 0 means that the player was in no group yet. For player 5 going from owner 2 to
    // owner 9, the 5 leaves the group of record 2 first, then groupOwner becomes 9 and the 5 joins
    // the group of record 9.
    if (player->groupOwner)
        CharCliGroupRemoveMember(&players[player->groupOwner].group, id);
    player->groupOwner = owner;
    CharCliGroupAddMember(&players[owner].group, id);
    FrameBroadcastMsg(CHAR_UI_GROUP_MEMBER, id, 0);
}

void OnDisplayTitle(const MsgFields& m) {
    PlayerId       id     = m.U(1);
    CharCliPlayer* player = PlayerOf(244, id);
    if (!player)
        return;
    player->displayTitle = m.U(2);
    Broadcast(CHAR_UI_DISPLAY_TITLE, CharUiAgentValue{id, m.U(2)});
}

void OnControlledName(const MsgFields& m) {
    char16_t name[NAME_CHARS];
    // The message has no player id, since the name is that of the controlled character and is kept
    // in the context itself. The local buffer only has to last until SetText has copied the text.
    SetText(&CharCliGetContext()->controlledName, m.TextAt(1, name, NAME_CHARS));
}

// ---- Agents ----

// The parties of a team on a game map, each in turn.
template <class Fn>
void ForEachTeamParty(uint32_t teamKey, Fn fn) {
    if (MissionCliGetMap() != MAP_GAME)
        return;
    // The lookup is asked for index 0, 1, 2 and so on until it answers 0. Party 0 is therefore the
    // end mark and is not passed to fn.
    for (uint32_t i = 0;; ++i) {
        uint32_t party = MissionCliTeamLookup(teamKey, i);
        if (!party)
            return;
        fn(party);
    }
}

// Shows an agent and enters it as a minion in the parties of its team. An agent already in the
// list is left alone, even if the message has another team key; it must be removed before it can
// be added with new values.
void OnDisplayAdd(const MsgFields& m) {
    AgentId                 agent   = m.U(1);
    TArray<CharCliDisplay>& display = CharCliGetContext()->displayArray;
    uint32_t                at      = CharCliSortedLowerBound(display, agent);
    if (at < display.Count() && display[at].agent == agent)
        return;
    uint32_t teamKey = m.U(2);
    // Inserting at the lower bound keeps the array sorted by agent, which the searches depend on:
    // 5 put into 3, 7, 9 goes to index 1.
    display.Insert(at, {agent, teamKey, m.U(3)});
    ForEachTeamParty(teamKey, [agent](uint32_t party) { PartyCliAddMinion(party, agent); });
}

// Undoes OnDisplayAdd and OnTrack and clears the view record and the agent info. The last two are
// done for an agent that was not displayed as well, so calling this for an unknown agent is no
// special case.
void RemoveAgent(AgentId agent) {
    CharCliContext* c = CharCliGetContext();
    if (const CharCliDisplay* display = CharCliSortedFind(c->displayArray, agent)) {
        // The parties are visited before the entry is removed, because display points into the
        // array and the team key is read through it.
        ForEachTeamParty(display->teamKey, [agent](uint32_t party) { PartyCliRemoveMinion(party, agent); });
        CharCliSortedRemove(c->displayArray, agent);
    }
    AvCharResetRecord(agent);
    CharCliAgentInfoClear(agent);
    TArray<AgentId>& tracked = c->trackedAgentSet;
    uint32_t         at      = uint32_t(std::lower_bound(tracked.begin(), tracked.end(), agent) - tracked.begin());
    if (at < tracked.Count() && tracked[at] == agent) {
        // The ordered delete keeps the set sorted; an unordered one would break the binary search
        // here and in OnTrack.
        tracked.DeleteOrdered(at);
        Broadcast(CHAR_UI_TRACKED_REMOVED, CharUiAgent{agent});
    }
}

// Drops what the sub-modules hold for the agent: attributes, buffs, hero, pet, profession and
// skill bar. Display, tracking and agent info are not touched here; those belong to RemoveAgent.
void OnAgentForget(AgentId agent) {
    CharCliAttribRemove(agent);
    BuffRemoveAgent(agent);
    CharCliHeroRemoveAgent(agent);
    CharCliPetDropAgent(agent);
    CharCliProfessionRemove(agent);
    CharCliSkillbarRemove(agent);
    TArray<CharCliAgentValue>& values = CharCliGetContext()->agentValueList;
    for (uint32_t i = 0; i < values.Count(); ++i)
        if (values[i].agent == agent) {
            // This list is searched from the front and needs no order, so the cheaper delete will
            // do. Only the first entry of the agent is removed, and the loop stops because the
            // delete has changed the list under the index.
            values.DeleteUnordered(i);
            break;
        }
}

void OnTrack(AgentId agent) {
    TArray<AgentId>& tracked = CharCliGetContext()->trackedAgentSet;
    uint32_t         at      = uint32_t(std::lower_bound(tracked.begin(), tracked.end(), agent) - tracked.begin());
    // Tracking an agent twice changes nothing and sends no second broadcast.
    if (at < tracked.Count() && tracked[at] == agent)
        return;
    tracked.Insert(at, agent);
    Broadcast(CHAR_UI_TRACKED_ADDED, CharUiAgent{agent});
}

void OnAppearance(const MsgFields& m) {
    // Without an info record for the agent the message is passed over in silence.
    if (CharCliAgentInfo* info = CharCliAgentInfoGrow(m.U(1)))
        info->words[12] = m.U(2);
}

void OnAgentName(const MsgFields& m) {
    AgentId  agent = m.U(1);
    char16_t        buffer[NAME_CHARS];
    const char16_t* name = m.TextAt(2, buffer, NAME_CHARS);
    CharCliAgentInfo* info = CharCliAgentInfoGrow(agent);
    if (!info)
        return;
    // Compared before SetText, since afterwards the two names are equal. An agent without a name
    // so far counts as changed.
    bool changed = !info->name.Count() || StrCmp(info->name.Ptr(), name) != 0;
    SetText(&info->name, name);
    // The name is stored for an agent that is not displayed too; only the broadcast is held back.
    // The payload carries a pointer to the stored text, not a copy of it.
    if (changed && CharCliDisplayContains(agent))
        Broadcast(CHAR_UI_AGENT_NAME, CharUiAgentValue{agent, reinterpret_cast<uintptr_t>(info->name.Ptr())});
}

void OnShownClass(const MsgFields& m) {
    AgentId       agent = m.U(1);
    uint32_t      index = m.U(2);
    CharCliAgent* r     = CharCliAgentLookUp(agent);
    if (!r) {
        CharCliDrop(174, "agent %u is no character", agent);
        return;
    }
    // The index is added to the monster base below, so bits in the class part would turn the sum
    // into a class of another kind.
    if (index & CHAR_CLASS_BASE_MASK) {
        CharCliDrop(174, "monster class index 0x%X carries class bits", index);
        return;
    }
    // Index 0 takes the shown class away, in the agent's record and in the view alike, so that the
    // two stay in step.
    if (!index) {
        r->m_classShown = 0;
        AvCharClearMonsterClass(agent);
        return;
    }
    r->m_classShown = CHAR_CLASS_MONSTER_BASE + index;
    AvCharSetMonsterClass(agent, r->m_classShown);
}

void OnRebuild(const MsgFields& m) {
    AgentId agent = m.U(1);
    if (!agent)
        return;
    // Any agent but 0 has its model rebuilt, but only a rebuild of the controlled one is
    // announced.
    AvCharRebuildModel(agent, 0);
    if (agent == CharCliAgentGetControlled())
        FrameBroadcastMsg(CHAR_UI_MODEL_REBUILT, agent, 0);
}

void OnLink(const MsgFields& m) {
    AgentId agent = m.U(1);
    // The test for 0 keeps a message without an agent from matching when the controlled agent is 0
    // as well.
    if (agent && agent == CharCliAgentGetControlled())
        AvCharSetLink(m.U(2), m.U(3));
}

// ---- Monster classes ----

CharCliMonsterClass* ClassOf(uint32_t msgId, uint32_t index) {
    if (index >= CLASS_INDEX_LIMIT) {
        CharCliDrop(msgId, "monster class index %u is beyond the classes", index);
        return nullptr;
    }
    TArray<CharCliMonsterClass>& classes = CharCliGetContext()->monsterClassArray;
    if (classes.Count() <= index) {
        CharCliReserveFirst(&classes, index + 1);
        classes.SetCount(index + 1);
    }
    return &classes[index];
}

// Describes a class anew and empties its composite ids, so message 87 has to follow message 86; in
// the other order the ids would be lost.
void OnClassDescribe(const MsgFields& m) {
    CharCliMonsterClass* monster = ClassOf(86, m.U(1));
    if (!monster)
        return;
    // Word 6 has no field in the message and is set to 0, which is why field 8 lands in word 7.
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {m.U(2), m.U(3), m.U(4), m.U(5), m.U(6), m.U(7), 0, m.U(8)};
    std::memcpy(monster->classData, data, sizeof(data));
    char16_t name[CLASS_NAME_CHARS];
    SetText(&monster->className, m.TextAt(9, name, CLASS_NAME_CHARS));
    monster->compositeIds.SetCount(0);
}

void OnClassComposites(const MsgFields& m) {
    uint32_t       count = 0;
    const uint8_t* ids   = m.Array(2, &count);
    // The decoder holds the count to the field's capacity, the class's most.
    if (count > MONSTER_COMPOSITE_MAX_DWORDS) {
        CharCliDrop(87, "%u composite ids are more than a class has", count);
        return;
    }
    CharCliMonsterClass* monster = ClassOf(87, m.U(1));
    if (!monster)
        return;
    // The old ids are let go before the capacity is set to just what this list needs; the second
    // SetCount then opens the room that the memcpy fills.
    monster->compositeIds.SetCount(0);
    monster->compositeIds.SetCapacity(count);
    monster->compositeIds.SetCount(count);
    if (count)  // an empty class has no block to copy into
        std::memcpy(monster->compositeIds.Ptr(), ids, count * sizeof(uint32_t));
}

// ---- Equipment ----

// The aura an item gives in a costume slot; CONST_AURAS for none. An item the
// item client does not know gives none.
uint32_t AuraOf(uint32_t viewSlot, ItemId item) {
    // Item 0 is an empty slot and is not looked up.
    const ItemClient::CItem* record = item ? ItemCliItemFind(item) : nullptr;
    if (!record)
        return CONST_AURAS;
    uint32_t key = record->m_data.fileId;
    uint32_t set = viewSlot == VIEW_COSTUME_BODY ? ConstCostumeFindBody(key, 0) : ConstCostumeFindHat(key, 0);
    if (!set)
        return CONST_AURAS;
    uint32_t aura = viewSlot == VIEW_COSTUME_BODY ? ConstCostumeGetBodyValue(set) : ConstCostumeGetHatValue(set);
    // A table value out of range is turned into the same answer as no aura, so one comparison with
    // CONST_AURAS is enough before Equip calls ConstAuraGet.
    return aura < CONST_AURAS ? aura : CONST_AURAS;
}

uint32_t KindOf(ItemId item) {
    const ItemClient::CItem* record = item ? ItemCliItemFind(item) : nullptr;
    return record ? record->m_data.type : 0;
}

// Puts an item into one prop, or empties it with item 0: first the agent's record, then the bundle
// broadcasts, then the costume auras and at last the view.
void Equip(CharCliAgent* r, uint32_t prop, ItemId item) {
    AgentId agent = r->m_agent;
    // Both old items are read before CharCliAgentSetEquip overwrites the record; the bundle and
    // aura steps below compare with them.
    ItemId  held  = r->m_equip[HELD_PROP];
    ItemId  old   = r->m_equip[prop];
    CharCliAgentSetEquip(r, prop, item);
    // Sending the held item again announces nothing. A bundle swapped for another gives only the
    // taken message; a bundle replaced by an ordinary item or by nothing gives the dropped one.
    if (prop == HELD_PROP && item != held) {
        if (item && KindOf(item) == ITEM_TYPE_BUNDLE)
            Broadcast(CHAR_UI_BUNDLE_TAKEN, CharUiAgentValue{agent, item});
        else if (held && KindOf(held) == ITEM_TYPE_BUNDLE)
            Broadcast(CHAR_UI_BUNDLE_DROPPED, CharUiAgent{agent});
    }
    uint32_t slot = CharCliEquipPropToViewSlot(prop);
    if (slot == VIEW_COSTUME_BODY || slot == VIEW_COSTUME_HAT) {
        // The old aura goes off before the new one comes on. If both items give the same aura it
        // ends up on; in the reverse order it would end up off.
        if (uint32_t aura = AuraOf(slot, old); aura != CONST_AURAS)
            AvCharSetEffect(agent, aura, 0);
        if (uint32_t aura = AuraOf(slot, item); aura != CONST_AURAS) {
            char16_t file[FILE_ID_MAX_PATH];
            FileIdToName(ConstAuraGet(aura)->file, file);
            // The model is requested before the effect that shows it is switched on.
            ModelPreload(file);
            AvCharSetEffect(agent, aura, 1);
        }
    }
    if (item && slot == VIEW_CHEST && OsFault(OS_FAULT_ARMOUR))
        return;
    // Item 0 has no look to show, so the view slot is cleared instead.
    if (item)
        AvCharEquip(agent, slot, item);
    else
        AvCharUnequip(agent, slot);
}

// Three layouts end in the same Equip: 109 sets props 0 and 1, 110 sets the whole row, and 111
// names a single prop. An agent that is no character is passed over without a drop.
void OnEquip(uint32_t msgId, const MsgFields& m) {
    CharCliAgent* r = CharCliAgentLookUp(m.U(1));
    if (!r)
        return;
    switch (msgId) {
    case 109:
        Equip(r, 0, m.U(2));
        Equip(r, 1, m.U(3));
        break;
    case 110:
        // One field for each prop, beginning at field 2: prop 0 is field 2, prop 3 is field 5. An
        // item of 0 among them empties its prop.
        for (uint32_t prop = 0; prop < CHAR_EQUIP_PROPS; ++prop)
            Equip(r, prop, m.U(2 + prop));
        break;
    default:
        // The prop comes from the message and indexes the equipment array, so it is checked here;
        // the other two layouts use fixed props.
        if (m.U(2) >= CHAR_EQUIP_PROPS) {
            CharCliDrop(msgId, "prop %u is no equipment prop", m.U(2));
            return;
        }
        Equip(r, m.U(2), m.U(3));
        break;
    }
}

// True means that the id belongs here, even if the handler dropped the message or found nothing to
// change. Messages with nothing but an agent id are unpacked in the switch itself.
[[gnu::always_inline]] inline bool HandPlayers(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 88: OnPlayerName(m); return true;
    case 89: OnPlayerDescribe(m); return true;
    case 90: OnPlayerLeave(m); return true;
    case 60: OnBadges(m); return true;
    case 176: OnGroupSet(m); return true;
    case 177: OnGroupOwner(m); return true;
    case 244: OnDisplayTitle(m); return true;
    case 175: OnControlledName(m); return true;
    case 170: OnDisplayAdd(m); return true;
    case 62: RemoveAgent(m.U(1)); return true;
    case 248: OnAgentForget(m.U(1)); return true;
    case 113: OnTrack(m.U(1)); return true;
    case 154: OnAppearance(m); return true;
    case 155: OnAgentName(m); return true;
    case 174: OnShownClass(m); return true;
    case 190: OnRebuild(m); return true;
    case 92: OnLink(m); return true;
    case 86: OnClassDescribe(m); return true;
    case 87: OnClassComposites(m); return true;
    case 109:
    case 110:
    case 111: OnEquip(msgId, m); return true;
    default: return false;
    }
}

} // namespace

bool CharMsgHandPlayers(uint32_t msgId, const MsgFields& m) {
    return HandPlayers(msgId, m);
}

// Shares HandPlayers with CharMsgHandPlayers, so the table and the direct call cannot differ in
// the ids they take.
const CharMsgHandler* CharMsgPlayersById() {
    return CharMsgByIdTable<HandPlayers>(std::make_index_sequence<CHAR_MSG_IDS>());
}
