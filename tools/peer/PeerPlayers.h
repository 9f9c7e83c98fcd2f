// The players-and-monsters scenario of the peer's game role: what the server
// tells the character client of its players, agents, monster classes and
// equipment, in stages:
//   1. Players: PEER_PL_ROOK named (88); PEER_PL_WREN described with the
//      controlled character PEER_PL_AGENT_WREN (89); PEER_PL_FINCH described,
//      then leaving (90) with its names kept; Wren's badges set with mask
//      0xffffffff (value 5) and touched with mask 0; groups: Wren and Finch
//      join Rook's group (177), Wren again (nothing), Rook's group value set
//      (176, one broadcast per member), Finch moves to Wren's group; Wren's
//      display title (244); the controlled player's rename (175).
//   2. Monster classes: PEER_PL_CLASS_WOLF described (86), given 3 composite
//      ids (87), described again (composites gone) and given them again;
//      PEER_PL_CLASS_SPIRIT described with 2 composite ids, PEER_PL_CLASS_GUARD
//      without.
//   3. Items for the equipment (item messages 350): a bundle, two costume
//      bodies (sets 22 and 23, aura 0), a headgear of aura 41 and a plain item.
//   4. Agents (agent movement 0x20): the wolf PEER_PL_AGENT_WOLF and the
//      guard PEER_PL_AGENT_GUARD of the player's team, the player's character,
//      the spirit PEER_PL_AGENT_SPIRIT of team "anim", the wolf
//      PEER_PL_AGENT_FOE of another team.
//   5. Display records (170, twice for the wolf, once for the foe), tracked
//      agents (113 twice for the wolf, once for the foe), appearance words
//      (154: the wolf's without a scale byte), names (155 twice the same for
//      the wolf), shown classes (the guard shown as the spirit; the foe's
//      set and cleared).
//   6. Equipment: 109 on the wolf; 110 on the player with the bundle in hand
//      and costume body and headgear; 110 replacing the body with the other
//      and dropping the bundle (0x10000032 once); 111 clearing the body.
//   7. The rest: the foe removed (62: its display record, minions, info and
//      tracking) and its sub-records dropped (248);
//      the player's model rebuilt (190); a link (92).
//   8. Each mend: 32-bit player ids and class indexes past 16 bits, an agent
//      info id past the agent ids, a prop past 8, a shown class for no
//      character, a group owner past the records, an item the client does not
//      know in the hands and the costume slot.
//   9. The end marker: Rook's display title PEER_PL_END_MARKER.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_PLAYERS = 0x6F;

constexpr uint32_t PEER_PL_TOKEN        = 0x55;  // the player's team (PEER_CHAR_AGENTS_TOKEN)
constexpr uint32_t PEER_PL_TOKEN_ANIMAL = 0x616E696D;
constexpr uint32_t PEER_PL_TOKEN_FOE    = 0x66;

constexpr uint32_t PEER_PL_ROOK  = 3;
constexpr uint32_t PEER_PL_WREN  = 4;  // the controlled player
constexpr uint32_t PEER_PL_FINCH = 5;
#define PEER_PL_ROOK_NAME u"Rook Ashdown"
#define PEER_PL_WREN_NAME u"Wren Talwyn"
#define PEER_PL_FINCH_NAME u"Finch Morrow"
#define PEER_PL_RENAME u"Wren the Bold"
// The packed appearance: bits 20..23 (slot 3) the primary profession.
constexpr uint32_t PEER_PL_WREN_PRIMARY    = 6;
constexpr uint32_t PEER_PL_WREN_APPEARANCE = (PEER_PL_WREN_PRIMARY << 20) | 0x0C01;
constexpr uint32_t PEER_PL_WREN_SECONDARY  = 2;
constexpr uint32_t PEER_PL_WREN_FLAGS      = 0x800;
constexpr uint32_t PEER_PL_WREN_BADGES     = 5;
constexpr uint32_t PEER_PL_GROUP_VALUE     = 9;
constexpr uint32_t PEER_PL_WREN_TITLE      = 12;
constexpr uint32_t PEER_PL_END_MARKER      = 0x6F6F;

constexpr uint32_t PEER_PL_CLASS_WOLF   = 5;
constexpr uint32_t PEER_PL_CLASS_SPIRIT = 6;
constexpr uint32_t PEER_PL_CLASS_GUARD  = 7;
#define PEER_PL_WOLF_NAME u"Wolf"
#define PEER_PL_SPIRIT_NAME u"Spirit"
#define PEER_PL_GUARD_NAME u"Guard"
// Class words d0..d5 and d7: d2 the appearance, d4 the flags, d7 the level.
constexpr uint32_t PEER_PL_WOLF_DATA[7]   = {1, 2, 0x64102000, 4, 0x1000, 6, 8};
constexpr uint32_t PEER_PL_SPIRIT_DATA[7] = {1, 2, 0x50304000, 4, 0x100 | 0x4000, 6, 15};
constexpr uint32_t PEER_PL_GUARD_DATA[7]  = {1, 2, 0x5A000100, 4, 0x10 | 0x8, 6, 20};
constexpr uint32_t PEER_PL_WOLF_COMPOSITES[3]   = {0x1111, 0x2222, 0x3333};
constexpr uint32_t PEER_PL_SPIRIT_COMPOSITES[2] = {0x4444, 0x5555};

constexpr uint32_t PEER_PL_AGENT_WOLF   = 41;
constexpr uint32_t PEER_PL_AGENT_WREN   = 42;
constexpr uint32_t PEER_PL_AGENT_SPIRIT = 43;
constexpr uint32_t PEER_PL_AGENT_FOE    = 44;
constexpr uint32_t PEER_PL_AGENT_GUARD  = 45;
constexpr uint32_t PEER_PL_DISPLAY_KEY  = 0x7777;
constexpr uint32_t PEER_PL_WOLF_INFO_APPEARANCE  = 0x00ABCDEF;  // scale byte 0: the class's
constexpr uint32_t PEER_PL_SPIRIT_INFO_APPEARANCE = 0x46112233;
#define PEER_PL_WOLF_AGENT_NAME u"Greyfang"
#define PEER_PL_SPIRIT_AGENT_NAME u"Whisper"
constexpr uint32_t PEER_PL_LINK_VALUE = 5;

// Items: a bundle (type 6), two costume bodies, a headgear and a plain item;
// PEER_PL_ITEM_UNKNOWN is never described.
constexpr uint32_t PEER_PL_ITEM_BUNDLE  = 601;
constexpr uint32_t PEER_PL_ITEM_BODY_A  = 602;
constexpr uint32_t PEER_PL_ITEM_BODY_B  = 603;
constexpr uint32_t PEER_PL_ITEM_HAT     = 604;
constexpr uint32_t PEER_PL_ITEM_PLAIN   = 605;
constexpr uint32_t PEER_PL_ITEM_UNKNOWN = 699;
constexpr uint32_t PEER_PL_BODY_A_KEY   = 87916;  // body set 22's first part, profession 0
constexpr uint32_t PEER_PL_BODY_B_KEY   = 73196;  // body set 23's
constexpr uint32_t PEER_PL_HAT_KEY      = 68289;  // headgear set 8's, aura 41
constexpr uint32_t PEER_PL_BODY_AURA    = 0;
constexpr uint32_t PEER_PL_HAT_AURA     = 41;

// The mends' values.
constexpr uint32_t PEER_PL_BIG_PLAYER   = 70000;
constexpr uint32_t PEER_PL_CLASS_BITS_PLAYER = 0x30000001;
constexpr uint32_t PEER_PL_BIG_CLASS    = 70000;
constexpr uint32_t PEER_PL_BIG_AGENT    = 70000;
constexpr uint32_t PEER_PL_NO_AGENT     = 999;
constexpr uint32_t PEER_PL_FAR_OWNER    = 300;
constexpr uint32_t PEER_PL_LATE_MEMBER  = 6;

std::vector<PeerStep> PeerPlayersSteps();
