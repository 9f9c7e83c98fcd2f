#include "peer/PeerAgentWorld.h"

#include <cstring>

#include "content/ContentPlayerParts.h"
#include "peer/PeerGameView.h"
#include "peer/PeerWholeGame.h"

namespace {

constexpr uint32_t AW_TIME = 0x1E, AW_CLOCK_SET = 0x1F, AW_CREATE = 0x20, AW_DESTROY = 0x21, AW_VALUE = 0x22,
                   AW_MOVE_TO = 0x29, AW_MOVE_SPEED = 0x2B;
// The agent definitions of characters and of items on the ground.
constexpr uint32_t AW_DEF_CHAR = 1, AW_DEF_ITEM = 4;
constexpr uint32_t AW_MONSTER = 0x20000000, AW_PLAYER = 0x30000000;
// A model the content set serves for the items.
constexpr uint32_t AW_ITEM_FILE = 0x1000;
constexpr uint32_t AW_EQUIP_ALL = 110, AW_EQUIP_PROPS = 9;
constexpr uint32_t AW_UNDYED = 0xE038, AW_ITEM_COMPOSITE = 0x4;

PeerArg AwN(uint32_t v) { return PeerArg::N(v); }
PeerArg AwF(float v) { return PeerArg::F(v); }

// A standing agent facing +y: id, class data, definition, flags, position
// and plane, facing, facing mode, speeds (200 units a second), radius, team
// token and radius, then no movement.
PeerStep AwCreate(uint32_t id, uint32_t classData, uint32_t def, float x, float y, uint32_t team) {
    return PeerSend(AW_CREATE, {AwN(id), AwN(classData), AwN(def), AwN(0), AwF(x), AwF(y), AwN(0), AwF(0), AwF(1),
                                AwN(1), AwF(200), AwF(1), AwF(20), AwN(team), AwF(10), AwN(0), AwN(0), AwN(0), AwN(0),
                                AwF(0), AwF(0), AwF(0), AwF(0), AwN(0), AwN(0), AwF(0), AwF(0), AwN(0)});
}
// An item's description (350): its model file and type, no formula.
// Its colour (param16) is the field form's identity, 0xE038: not dyed.
PeerStep AwItem(uint32_t item, uint32_t file = AW_ITEM_FILE, uint32_t type = 0) {
    return PeerSend(350, {AwN(item), AwN(file), AwN(type), AwN(0), AwN(AW_UNDYED), AwN(0), AwN(0), AwN(0), AwN(0)});
}
// A held item of the content set's (its type and its model as a download
// stores it).
PeerStep AwHeldItem(uint32_t item, ContentLinkItem link) {
    return AwItem(item, ContentLinkModelFile(link), ContentLinkItemType(link));
}
PeerStep AwEvent(uint32_t type, uint32_t agent, uint32_t value) {
    return PeerSend(159, {AwN(type), AwN(agent), AwN(value)});
}
PeerStep AwEventFrom(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
    return PeerSend(160, {AwN(type), AwN(agent), AwN(source), AwN(value)});
}
PeerStep AwDamage(uint32_t agent, uint32_t source, float fraction) {
    return PeerSend(163, {AwN(16), AwN(agent), AwN(source), AwF(fraction)});
}
// A player's description (89) with its agent: its appearance word holds
// only the profession (4 bits from bit 20; sex, face and the rest 0).
PeerStep AwPlayer(uint32_t player, uint32_t agent, uint32_t profession, const char16_t* name) {
    return PeerSend(89, {AwN(player), AwN(agent), AwN(profession << 20), AwN(0), AwN(0), AwN(0), PeerArg::T(name)});
}
// The creature's class (86) and its composite parts (87): the content set's
// monster, its model, skin and parts.
void AwCreatureClass(std::vector<PeerStep>* steps) {
    const ContentMonsterClass monster = ContentMonsterClassGet();
    std::vector<uint8_t>      parts(sizeof(monster.compositeIds));
    std::memcpy(parts.data(), monster.compositeIds, parts.size());
    steps->push_back(PeerSend(86, {AwN(PEER_AW_CREATURE_CLASS), AwN(monster.modelFile), AwN(monster.skinFile),
                                   AwN(0x64000000), AwN(0), AwN(4), AwN(0), AwN(9), PeerArg::T(u"Lurker")}));
    steps->push_back(PeerSend(87, {AwN(PEER_AW_CREATURE_CLASS), PeerArg::B(parts)}));
}
// The own player's armour: each piece described (a composite item, its
// composite id of the player's profession, the chest dyed, the rest
// undyed), then all props put on at once, its hands left to the held items.
void AwArmour(std::vector<PeerStep>* steps) {
    std::vector<PeerArg> props(1 + AW_EQUIP_PROPS, AwN(0));
    props[0]      = AwN(PEER_AW_OWN);
    uint32_t item = PEER_AW_ARMOUR_FIRST;
    for (const PeerWorldRoadPiece& p : PeerWorldRoadArmour()) {
        const uint32_t colour = p.piece == CONTENT_PLAYER_DYED_PIECE ? PEER_AW_CHEST_COLOUR : AW_UNDYED;
        steps->push_back(PeerSend(350, {AwN(item), AwN(ContentPlayerPartId(p.piece, PEER_AW_OWN_PROFESSION)), AwN(0),
                                        AwN(0), AwN(colour), AwN(0), AwN(0), AwN(AW_ITEM_COMPOSITE), AwN(0)}));
        props[1 + p.prop] = AwN(item++);
    }
    steps->push_back(PeerSend(AW_EQUIP_ALL, std::move(props)));
}
PeerStep AwTime(uint32_t ms) {
    return PeerSend(AW_TIME, {AwN(ms)});
}

// A move at a share of the mover's speed (facing its way, mode 1), then
// the agent time that lets pass.
void AwMove(uint32_t agent, float share, float x, float y, std::vector<PeerStep>* part) {
    part->push_back(PeerSend(AW_MOVE_SPEED, {AwN(agent), AwF(share), AwN(1)}));
    part->push_back(PeerSend(AW_MOVE_TO, {AwN(agent), AwF(x), AwF(y), AwN(0), AwN(0)}));
}
void AwMoveTime(std::vector<PeerStep>* part) {
    for (uint32_t i = 0; i < PEER_AW_MOVE_STEPS; ++i)
        part->push_back(AwTime(PEER_AW_MOVE_STEP_MS));
}

void AwPart(std::vector<PeerStep> part, std::vector<PeerStep>* steps) {
    PeerGatherOnRequest(PEER_VIEW_REQUEST_READY, std::move(part), steps);
}

} // namespace

std::vector<PeerStep> PeerAgentWorldSteps() {
    const uint32_t A = PEER_AW_OWN, B = PEER_AW_BOW, M = PEER_AW_CREATURE;
    std::vector<PeerStep> steps;
    // 1. The party standing.
    // The player's team first: the own character's agent comes with it.
    // The map first (409): the own player's id, the mission, a game map,
    // district 1, no observer.
    std::vector<PeerStep> party = {PeerSend(409, {AwN(PEER_AW_OWN_PLAYER), AwN(PEER_AW_MISSION), AwN(1), AwN(1), AwN(0),
                                                  AwN(0)}),
                                   PeerSend(AW_CLOCK_SET, {AwN(PEER_AW_CLOCK)}),
                                   PeerSend(242, {AwN(PEER_AW_PARTY_TEAM)})};
    AwCreatureClass(&party);
    party.insert(party.end(), {
            AwItem(PEER_AW_GROUND_ITEM),
            AwHeldItem(PEER_AW_SWORD, CONTENT_LINK_SWORD),
            AwHeldItem(PEER_AW_BOW_ITEM, CONTENT_LINK_BOW),
            AwHeldItem(PEER_AW_SHIELD, CONTENT_LINK_SHIELD),
            // Described before its agent comes too, so that its composite
            // is of its profession from the start and takes its armour.
            AwPlayer(PEER_AW_OWN_PLAYER, A, PEER_AW_OWN_PROFESSION, u"Ayla Stormwind"),
            AwCreate(A, AW_PLAYER | PEER_AW_OWN_PLAYER, AW_DEF_CHAR, PEER_AW_OWN_X, PEER_AW_OWN_Y, PEER_AW_PARTY_TEAM),
            AwPlayer(PEER_AW_OWN_PLAYER, A, PEER_AW_OWN_PROFESSION, u"Ayla Stormwind"),
            AwCreate(B, AW_PLAYER | PEER_AW_BOW_PLAYER, AW_DEF_CHAR, PEER_AW_BOW_X, PEER_AW_BOW_Y, PEER_AW_PARTY_TEAM),
            AwPlayer(PEER_AW_BOW_PLAYER, B, PEER_AW_BOW_PROFESSION, u"Bryn Ashfield"),
            AwCreate(M, AW_MONSTER | PEER_AW_CREATURE_CLASS, AW_DEF_CHAR, PEER_AW_CREATURE_X, PEER_AW_CREATURE_Y,
                     PEER_AW_FOE_TEAM),
            AwCreate(PEER_AW_GROUND, PEER_AW_GROUND_ITEM, AW_DEF_ITEM, PEER_AW_GROUND_X, PEER_AW_GROUND_Y, 0),
        });
    AwArmour(&party);
    party.insert(party.end(), {
            // Held items (109: props 0 and 1): the own player's sword, the
            // other's bow and shield.
            PeerSend(109, {AwN(A), AwN(PEER_AW_SWORD), AwN(0)}),
            PeerSend(109, {AwN(B), AwN(PEER_AW_BOW_ITEM), AwN(PEER_AW_SHIELD)}),
            // The own player under control (bit 0 of the value message).
            PeerSend(AW_VALUE, {AwN(A), AwN(1)}),
            AwEvent(41, A, 600),
            AwEvent(41, B, 500),
            AwEvent(41, M, 400),
            // Their health's maximums.
            AwEvent(42, A, PEER_AW_OWN_HEALTH),
            AwEvent(42, B, 400),
            AwEvent(42, M, 320),
            AwEvent(36, A, PEER_AW_OWN_LEVEL),
            // The bow player a graze short of full health: its bar shows.
            AwDamage(B, M, -0.01f),
            // The attack timing of everyone who fights (interval, modifier).
            PeerSend(53, {AwN(A), AwF(PEER_AW_OWN_ATTACK), AwF(1)}),
            PeerSend(53, {AwN(B), AwF(2), AwF(1)}),
            PeerSend(53, {AwN(M), AwF(1.75f), AwF(1)}),
            AwTime(PEER_AW_PART_MS)});
    AwPart(std::move(party), &steps);
    // 2. The fight.
    // The bow player lowers its shield to draw (its held items the bow
    // alone: the bow's set, in which a shot is heard in flight).
    AwPart({PeerSend(109, {AwN(B), AwN(PEER_AW_BOW_ITEM), AwN(0)}),
            AwEvent(23, B, 7),
            AwEvent(24, B, 9),
            AwEventFrom(22, B, M, 3),
            // The bow player's attack on the creature (4), and the shot it
            // looses at the swing's end: at the creature's point, its words
            // the target, the flight time and the effect row.
            AwEventFrom(4, B, M, 0),
            PeerSend(164, {AwN(B), AwF(PEER_AW_CREATURE_X), AwF(PEER_AW_CREATURE_Y), AwN(0), AwN(M),
                           AwF(PEER_AW_ARROW_FLIGHT), AwN(PEER_AW_ARROW_EFFECT), AwN(0)}),
            // The own character's sword blow (4) and the hit (1) its
            // damage is bound to: the creature takes it, and what follows
            // it, as the blow lands; its skill (50) and the skill's end (58)
            // after it.
            AwEventFrom(4, A, M, 0),
            AwEvent(1, A, 0),
            AwDamage(M, A, -0.4f),
            AwEventFrom(50, A, M, 0),
            AwEvent(58, A, 0),
            // The creature's blow back (its attack binds nothing to the
            // own character's skill end), its damage taken at once.
            AwEventFrom(4, M, A, 0),
            AwDamage(A, M, -PEER_AW_CREATURE_BLOW),
            AwTime(PEER_AW_PART_MS)},
           &steps);
    // 3. The creature dead, the item it dropped on the ground.
    AwPart({AwDamage(M, B, -0.6f),
            PeerSend(240, {AwN(M), AwN(0x10)}),
            AwItem(PEER_AW_DROP_ITEM),
            AwCreate(PEER_AW_DROP, PEER_AW_DROP_ITEM, AW_DEF_ITEM, PEER_AW_DROP_X, PEER_AW_DROP_Y, 0),
            AwTime(PEER_AW_PART_MS)},
           &steps);
    // 4. The walk to the item: the client walks its own character as the
    // person asks; the server's copy walks the same way.
    // The bow player takes its shield up again.
    std::vector<PeerStep> walk = {
        PeerSend(109, {AwN(B), AwN(PEER_AW_BOW_ITEM), AwN(PEER_AW_SHIELD)}),
        PeerSend(AW_MOVE_TO, {AwN(A), AwF(PEER_AW_WALK_X), AwF(PEER_AW_WALK_Y), AwN(0), AwN(0)})};
    for (uint32_t i = 0; i < PEER_AW_WALK_STEPS; ++i)
        walk.push_back(AwTime(PEER_AW_WALK_STEP_MS));
    AwPart(std::move(walk), &steps);
    // 5. The own character bending down for the item (event 39: the pick-up).
    AwPart({AwEvent(39, A, 0), AwTime(PEER_AW_PART_MS)}, &steps);
    // 6. The item taken; a rest, in which the client's clock (run on ahead
    // of the server's while no time came) jumps to the server's, so that
    // the moves after it reach the client's copies on its clock; then the
    // bow player strolling ahead and a second creature coming out at the
    // same pace.
    std::vector<PeerStep> stroll = {PeerSend(AW_DESTROY, {AwN(PEER_AW_DROP)}), AwTime(PEER_AW_REST_MS),
                                    AwCreate(PEER_AW_ROAMER, AW_MONSTER | PEER_AW_CREATURE_CLASS, AW_DEF_CHAR,
                                             PEER_AW_ROAMER_X, PEER_AW_ROAMER_Y, PEER_AW_FOE_TEAM)};
    AwMove(B, PEER_AW_SLOW, PEER_AW_STROLL_X, PEER_AW_STROLL_Y, &stroll);
    AwMove(PEER_AW_ROAMER, PEER_AW_SLOW, PEER_AW_ROAMER_WALK_X, PEER_AW_ROAMER_Y, &stroll);
    AwMoveTime(&stroll);
    AwPart(std::move(stroll), &steps);
    // 7. The roamer breaking into a run.
    std::vector<PeerStep> run;
    AwMove(PEER_AW_ROAMER, 1, PEER_AW_ROAMER_RUN_X, PEER_AW_ROAMER_Y, &run);
    AwMoveTime(&run);
    AwPart(std::move(run), &steps);
    // 8. Everyone gone.
    AwPart({AwTime(PEER_AW_PART_MS), PeerSend(AW_VALUE, {AwN(0), AwN(0)})}, &steps);
    return steps;
}
