#include "peer/PeerWholeGame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>

#include "content/Content.h"
#include "content/ContentMap.h"
#include "content/ContentGroundModels.h"
#include "content/ContentPath.h"
#include "content/ContentPlayerParts.h"
#include "peer/PeerAuth.h"
#include "peer/PeerChar.h"
#include "peer/PeerCinematic.h"
#include "peer/PeerQuest.h"
#include "peer/PeerState.h"
#include "peer/PeerRequests.h"
#include "peer/PeerTravel.h"

namespace {

constexpr uint32_t MSG_MONSTER_CLASS = 86;
constexpr uint32_t MSG_MONSTER_PARTS = 87;
constexpr uint32_t MSG_TEAM_TOKEN    = 242;
constexpr uint32_t MSG_PLAYER_DESCRIBE = 89;
constexpr uint32_t MSG_VALUE   = 0x22;
constexpr uint32_t MSG_MOVE    = 0x29;
constexpr uint32_t MSG_AGENT_TEAM = 0x2F;
constexpr uint32_t CLASS_PLAYER  = 0x30000000;
constexpr uint32_t CLASS_MONSTER = 0x20000000;
constexpr uint32_t MSG_ITEM_DESCRIBE = 350;
constexpr uint32_t MSG_EQUIP_ALL     = 110;
constexpr uint32_t EQUIP_PROPS       = 9;
// An item description's data flag: its file id is a composite id.
constexpr uint32_t ITEM_DATA_COMPOSITE = 0x4;
// An item's colour field at its own colour (not dyed).
constexpr uint32_t ITEM_UNDYED = 0xE038;
// A gadget definition {definition, model file, flags, extra, name}; flag 0x2
// makes its gadgets targetable.
constexpr uint32_t MSG_GADGET_DEFINE = 263;
constexpr uint32_t GADGET_TARGETABLE = 0x2;
// The world road's chest and item beside the start point (units ahead of
// the character and to its left): clear of its walk and of the middle of
// the picture, where the road counts the character's own colours.
constexpr float WORLD_ROAD_CHEST_AHEAD = 150, WORLD_ROAD_CHEST_LEFT = 200;
constexpr float WORLD_ROAD_ITEM_AHEAD = 130, WORLD_ROAD_ITEM_LEFT = -190;
constexpr uint32_t MSG_AI_MODE       = 98;
constexpr uint32_t MSG_FLAG_VALUE    = 99;
constexpr uint32_t MSG_COMMAND_POINT = 102;
constexpr uint32_t MSG_HERO_ACTIVATE = 114;
constexpr uint32_t MSG_HERO_POOL     = 115;
constexpr uint32_t MSG_HERO_DISABLE  = 118;
constexpr uint32_t MSG_HERO_ENABLE   = 119;
constexpr uint32_t MSG_HERO_VALUE    = 121;
constexpr uint32_t MSG_PET_ADD       = 178;
constexpr uint32_t MSG_PET_RENAME    = 180;
constexpr uint32_t MSG_GAME_ENDED    = 11;  // {reason}: the client drops the connection
constexpr uint32_t MSG_PARTY_OWN     = 434;  // {party, leading}
constexpr uint32_t MSG_PARTY_PLAYER  = 459;  // {party, player, flags}
constexpr uint32_t MSG_PARTY_BUILD   = 466;  // {party}
constexpr uint32_t MSG_PARTY_COMMIT  = 467;  // {party}

PeerStep WaitMs(uint32_t ms) {
    return {PeerStep::WAIT_MS, ms, {}, {}};
}

// The middles of the ground's trapezoids: points every agent can stand on.
std::vector<std::pair<float, float>> GroundPoints() {
    ContentRng     rng(CONTENT_DEFAULT_SEED);
    ContentPathMap map;
    ContentPathSetMap(rng, &map);
    std::vector<std::pair<float, float>> points;
    for (const ContentPathTrapezoid& t : map.planes[0].trapezoids)
        points.push_back({(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4, (t.yTop + t.yBottom) / 2});
    return points;
}

// What every game here begins with: the player's team, the crowd's monster
// classes and the controlled player standing at the start point (*x, *y),
// under control, described with `appearance` (its word as the selection's
// summary has it; 0 for none), which a player's record holds before its
// agent comes.
void PlayerEntered(std::vector<PeerStep>* out, float* x, float* y, uint32_t appearance = 0,
                   std::pair<float, float> facing = {1, 0}) {
    std::vector<PeerStep>& steps = *out;
    PeerRequestsStart(x, y);
    steps.push_back(PeerSend(MSG_TEAM_TOKEN, {PeerArg::N(PEER_CHAR_AGENTS_TOKEN)}));  // the player's team
    // The crowd's two monster classes, described before any of them comes:
    // both wear the content set's monster (its model, skin and parts).
    const ContentMonsterClass monster = ContentMonsterClassGet();
    std::vector<uint8_t>      parts(sizeof(monster.compositeIds));
    std::memcpy(parts.data(), monster.compositeIds, parts.size());
    for (const auto& [index, name] : {std::pair{1u, u"Wolf"}, std::pair{2u, u"Guard"}}) {
        steps.push_back(PeerSend(MSG_MONSTER_CLASS, {PeerArg::N(index), PeerArg::N(monster.modelFile),
                                                     PeerArg::N(monster.skinFile), PeerArg::N(0x64000000),
                                                     PeerArg::N(0), PeerArg::N(4), PeerArg::N(0), PeerArg::N(9),
                                                     PeerArg::T(name)}));
        steps.push_back(PeerSend(MSG_MONSTER_PARTS, {PeerArg::N(index), PeerArg::B(parts)}));
    }
    // The player described with its agent: the walking input finds the
    // character it moves through the player's record.
    const PeerStep describe =
        PeerSend(MSG_PLAYER_DESCRIBE, {PeerArg::N(PEER_TRAVEL_PLAYER), PeerArg::N(PEER_REQUESTS_AGENT),
                                       PeerArg::N(appearance), PeerArg::N(0), PeerArg::N(0), PeerArg::N(0),
                                       PeerArg::T(PeerAuthCharacterName(0))});
    if (appearance)
        steps.push_back(describe);
    steps.push_back(
        PeerCharCreateFacingStep(PEER_REQUESTS_AGENT, CLASS_PLAYER | PEER_TRAVEL_PLAYER, *x, *y, facing.first, facing.second));
    steps.push_back(describe);
    // Control (bit 0) with the first reset of the quest groups (bit 1), which
    // tells the interface that the character is there: the game view comes.
    steps.push_back(PeerSend(MSG_VALUE, {PeerArg::N(PEER_REQUESTS_AGENT), PeerArg::N(3)}));
}

// The player's own party as a server forms it on entering an explorable
// map: built with the player alone (466, 459, 467), then named the own party
// with the player leading (434). On such a map a character's footsteps are
// made only for the party's members.
void OwnParty(std::vector<PeerStep>* out) {
    using A = PeerArg;
    out->push_back(PeerSend(MSG_PARTY_BUILD, {A::N(PEER_WHOLE_GAME_PARTY)}));
    out->push_back(PeerSend(MSG_PARTY_PLAYER, {A::N(PEER_WHOLE_GAME_PARTY), A::N(PEER_TRAVEL_PLAYER), A::N(0)}));
    out->push_back(PeerSend(MSG_PARTY_COMMIT, {A::N(PEER_WHOLE_GAME_PARTY)}));
    out->push_back(PeerSend(MSG_PARTY_OWN, {A::N(PEER_WHOLE_GAME_PARTY), A::N(1)}));
}

// The world both whole-game runs share: the player entered in its party and
// the crowd standing on the ground.
void WholeGameWorld(std::vector<PeerStep>* out, std::mt19937& rng, const std::vector<std::pair<float, float>>& ground) {
    std::vector<PeerStep>& steps = *out;
    float x = 0, y = 0;
    PlayerEntered(&steps, &x, &y);
    OwnParty(&steps);
    for (uint32_t i = 0; i < PEER_WHOLE_GAME_CROWD; ++i) {
        const uint32_t id    = PEER_WHOLE_GAME_FIRST + i;
        const uint32_t klass = i % 3 == 0 ? CLASS_PLAYER | (50 + i) : CLASS_MONSTER | (1 + i % 2);
        const auto [px, py]  = ground[rng() % ground.size()];
        steps.push_back(PeerCharCreateStep(id, klass, px, py));
    }
}

PeerArg Words(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return PeerArg::B(std::move(bytes));
}

// The player's hero (in the pool, then activated with an agent of its own)
// and pets, standing on the ground.
void Companions(std::vector<PeerStep>* out, std::mt19937& rng, const std::vector<std::pair<float, float>>& ground) {
    std::vector<PeerStep>& steps = *out;
    for (const auto& [id, klass] : {std::pair{PEER_WHOLE_GAME_HERO_AGENT, CLASS_MONSTER | 1},
                                    std::pair{PEER_WHOLE_GAME_PET, CLASS_MONSTER | 2},
                                    std::pair{PEER_WHOLE_GAME_CROWD_PET, CLASS_MONSTER | 2}}) {
        const auto [x, y] = ground[rng() % ground.size()];
        steps.push_back(PeerCharCreateStep(id, klass, x, y));
    }
    using A = PeerArg;
    steps.push_back(PeerSend(MSG_HERO_POOL, {A::N(PEER_WHOLE_GAME_HERO), A::N(10), A::N(1), A::N(2), A::N(0x33),
                                             A::N(0x44), Words({1, 2, 3}), A::N(9), A::N(0)}));
    steps.push_back(PeerSend(MSG_HERO_ACTIVATE, {A::N(PEER_WHOLE_GAME_HERO), A::N(PEER_WHOLE_GAME_HERO_AGENT),
                                                 A::N(0x300), A::N(1)}));
    steps.push_back(PeerSend(MSG_PET_ADD, {A::N(PEER_WHOLE_GAME_PET), A::N(PEER_REQUESTS_AGENT), A::T(u"Fido"),
                                           A::N(1), A::N(2), A::N(0)}));
    steps.push_back(PeerSend(MSG_PET_ADD, {A::N(PEER_WHOLE_GAME_CROWD_PET), A::N(PEER_WHOLE_GAME_FIRST),
                                           A::T(u"Tibbles"), A::N(3), A::N(4), A::N(1)}));
}

// One round of the companions' orders, each value drawn from `rng`, with
// the hostile part's two messages among them.
std::vector<PeerStep> CompanionOrders(std::mt19937& rng, const std::vector<std::pair<float, float>>& ground) {
    using A = PeerArg;
    const auto [x, y]        = ground[rng() % ground.size()];
    const auto [nx, ny]      = ground[rng() % ground.size()];
    const uint32_t stranger  = PEER_WHOLE_GAME_FIRST + 1 + rng() % (PEER_WHOLE_GAME_CROWD - 1);
    const std::string digits = std::to_string(rng() % 100000);
    return {
        PeerSend(MSG_AI_MODE, {A::N(PEER_WHOLE_GAME_HERO_AGENT), A::N(rng() % 3)}),
        PeerSend(MSG_AI_MODE, {A::N(PEER_WHOLE_GAME_PET), A::N(rng() % 3)}),
        PeerSend(MSG_FLAG_VALUE, {A::N(PEER_WHOLE_GAME_HERO_AGENT), A::N(uint32_t(rng()))}),
        PeerSend(MSG_COMMAND_POINT, {A::N(stranger), A::F(nx), A::F(ny), A::N(0)}),  // no hero: a line
        PeerSend(MSG_FLAG_VALUE, {A::N(PEER_WHOLE_GAME_PET), A::N(uint32_t(rng()))}),
        PeerSend(MSG_COMMAND_POINT, {A::N(PEER_WHOLE_GAME_HERO_AGENT), A::F(x), A::F(y), A::N(0)}),
        PeerSend(MSG_HERO_VALUE, {A::N(PEER_WHOLE_GAME_HERO), A::N(uint32_t(rng()))}),
        PeerSend(rng() % 2 ? MSG_HERO_DISABLE : MSG_HERO_ENABLE, {A::N(PEER_WHOLE_GAME_HERO)}),
        PeerSend(MSG_PET_RENAME, {A::N(stranger), A::T(u"Stray")}),  // no pet: a line
        PeerSend(MSG_PET_RENAME, {A::N(PEER_WHOLE_GAME_CROWD_PET), A::T(u"Pet " + std::u16string(digits.begin(), digits.end()))}),
    };
}

PeerStep WholeGameMove(uint32_t id, std::pair<float, float> to) {
    return PeerSend(MSG_MOVE, {PeerArg::N(id), PeerArg::F(to.first), PeerArg::F(to.second), PeerArg::N(0), PeerArg::N(0)});
}

std::atomic<uint32_t> g_wholeGameSoakMs{60000};

} // namespace

std::vector<PeerStep> PeerWholeGameSteps() {
    std::vector<PeerStep> steps;
    PeerTravelSteps(PEER_SCENARIO_TRAVEL, &steps);
    const std::vector<std::pair<float, float>> ground = GroundPoints();
    std::mt19937 rng(PEER_WHOLE_GAME_SEED);
    auto         somewhere = [&] { return ground[rng() % ground.size()]; };
    WholeGameWorld(&steps, rng, ground);
    // The character client's scenarios that need no agent of their own, in turn.
    for (const std::vector<PeerStep>& part : {PeerCharNoticesAndChat(false), PeerStateSteps(), PeerQuestSteps()})
        steps.insert(steps.end(), part.begin(), part.end());
    for (uint32_t t = 0; t < PEER_WHOLE_GAME_MS;) {
        const uint32_t gap = 100 + rng() % 401;
        steps.push_back(WaitMs(gap));
        t += gap;
        for (uint32_t n = 1 + rng() % 3; n; --n) {
            const uint32_t id = PEER_WHOLE_GAME_FIRST + rng() % PEER_WHOLE_GAME_CROWD;
            steps.push_back(WholeGameMove(id, somewhere()));
        }
    }
    return steps;
}

void PeerWholeGameSoakSetMs(uint32_t ms) {
    g_wholeGameSoakMs = ms;
}

uint32_t PeerWholeGameSoakMs() {
    return g_wholeGameSoakMs;
}

namespace {

// The rounds both runs in rounds play after the world and its companions
// (PeerWholeGame.h), each with or without the wait for the client's marker.
void Rounds(std::vector<PeerStep>* out, std::mt19937& rng, const std::vector<std::pair<float, float>>& ground,
            uint32_t ms, bool markers, std::vector<uint32_t>* kinds) {
    std::vector<PeerStep>& steps = *out;
    // Where each of the crowd was last sent: a move never repeats it.
    std::vector<std::pair<float, float>> sent(PEER_WHOLE_GAME_CROWD, {NAN, NAN});
    auto crowdMove = [&] {
        const uint32_t i = rng() % PEER_WHOLE_GAME_CROWD;
        std::pair<float, float> to;
        do
            to = ground[rng() % ground.size()];
        while (to == sent[i]);
        sent[i] = to;
        steps.push_back(WholeGameMove(PEER_WHOLE_GAME_FIRST + i, to));
    };
    uint32_t round = 0;
    for (uint32_t t = 0; t < ms; ++round) {
        // Each part in turn first, then at random.
        const uint32_t kind = round < PEER_WHOLE_GAME_PARTS ? round : rng() % PEER_WHOLE_GAME_PARTS;
        if (kinds)
            kinds->push_back(kind);
        const std::vector<PeerStep> part = kind == PEER_WHOLE_GAME_CHAT    ? PeerCharNoticesAndChat()
                                         : kind == PEER_WHOLE_GAME_STATS   ? PeerStateSteps()
                                         : kind == PEER_WHOLE_GAME_QUESTS  ? PeerQuestSteps()
                                                                            : CompanionOrders(rng, ground);
        // The crowd moves between the part's messages at random.
        for (const PeerStep& step : part) {
            steps.push_back(step);
            if (rng() % 4 == 0)
                crowdMove();
        }
        for (uint32_t n = 4 + rng() % 8; n; --n) {
            const uint32_t gap = 100 + rng() % 401;
            steps.push_back(WaitMs(gap));
            t += gap;
            for (uint32_t m = 1 + rng() % 3; m; --m)
                crowdMove();
        }
        // The round's last message: the herald's team token names the round.
        steps.push_back(PeerSend(MSG_AGENT_TEAM, {PeerArg::N(PEER_WHOLE_GAME_HERALD), PeerArg::N(PEER_WHOLE_GAME_ROUND + round)}));
        if (markers)
            steps.push_back(PeerWait({PEER_REQUESTS_MARK}));
    }
}

} // namespace

std::vector<PeerStep> PeerWholeGameSoakSteps(uint32_t ms, std::vector<uint32_t>* kinds) {
    std::vector<PeerStep> steps;
    const std::vector<std::pair<float, float>> ground = GroundPoints();
    std::mt19937 rng(PEER_WHOLE_GAME_SEED + 1);
    WholeGameWorld(&steps, rng, ground);
    Companions(&steps, rng, ground);
    Rounds(&steps, rng, ground, ms, true, kinds);
    // The game closes as when the player leaves: the client's end (which
    // ends the player's walk and its checks), then every agent goes.
    steps.push_back(PeerWait({PEER_REQUESTS_END}));
    steps.push_back(PeerCharAllGoStep());
    return steps;
}

std::vector<PeerStep> PeerWholeGameRoundsSteps(std::vector<uint32_t>* kinds) {
    std::vector<PeerStep> steps;
    PeerTravelSteps(PEER_SCENARIO_TRAVEL, &steps);
    const std::vector<std::pair<float, float>> ground = GroundPoints();
    std::mt19937 rng(PEER_WHOLE_GAME_SEED + 2);
    WholeGameWorld(&steps, rng, ground);
    Companions(&steps, rng, ground);
    Rounds(&steps, rng, ground, PEER_WHOLE_GAME_MS, false, kinds);
    steps.push_back(PeerCharAllGoStep());
    steps.push_back(PeerSend(MSG_GAME_ENDED, {PeerArg::N(PEER_WHOLE_GAME_CLOSE_REASON)}));
    return steps;
}

std::vector<PeerWorldRoadPiece> PeerWorldRoadArmour() {
    // Props: 2 the chest, 3 the feet, 4 the legs, 5 the hands, 6 the head.
    return {{CONTENT_PLAYER_CHEST_ARMOUR, 2}, {CONTENT_PLAYER_BOOTS, 3}, {CONTENT_PLAYER_LEGS_ARMOUR, 4},
            {CONTENT_PLAYER_GLOVES, 5}, {CONTENT_PLAYER_HELM, 6}};
}

void PeerWorldRoadStart(float* x, float* y, float* facingX, float* facingY) {
    PeerRequestsStart(x, y);
    const std::array<float, 2> barrel = ContentMapLargeBarrel();
    const float                toward = std::atan2(barrel[1] - *y, barrel[0] - *x) + 0.2617994f;
    *facingX = std::cos(toward), *facingY = std::sin(toward);
}

std::vector<PeerStep> PeerWorldRoadSteps() {
    std::vector<PeerStep> steps;
    PeerTravelSteps(PEER_SCENARIO_TRAVEL, &steps);
    // The map is loaded; the loading screen stays until the player comes.
    steps.push_back({PeerStep::HOLD, PEER_WORLD_ROAD_LOADING_MS, {}, {}});
    float x = 0, y = 0, facingX = 1, facingY = 0;
    PeerWorldRoadStart(&x, &y, &facingX, &facingY);
    // The character as the selection showed it: the account's first.
    const uint32_t appearance = PeerAuthCharacterSummary(0).words[0];
    PlayerEntered(&steps, &x, &y, appearance, {facingX, facingY});
    // Its armour as the server hands it over: each piece described (its
    // composite id of the character's profession, undyed), then all props
    // put on the agent at once.
    const uint32_t profession = (appearance >> 20) & 0xF;
    uint32_t       props[EQUIP_PROPS] = {};
    uint32_t       item               = PEER_WORLD_ROAD_FIRST_ITEM;
    for (const PeerWorldRoadPiece& p : PeerWorldRoadArmour()) {
        steps.push_back(PeerSend(MSG_ITEM_DESCRIBE,
                                 {PeerArg::N(item), PeerArg::N(ContentPlayerPartId(p.piece, profession)), PeerArg::N(0),
                                  PeerArg::N(0), PeerArg::N(ITEM_UNDYED), PeerArg::N(0), PeerArg::N(0),
                                  PeerArg::N(ITEM_DATA_COMPOSITE), PeerArg::N(0)}));
        props[p.prop] = item++;
    }
    std::vector<PeerArg> equip = {PeerArg::N(PEER_REQUESTS_AGENT)};
    for (uint32_t id : props)
        equip.push_back(PeerArg::N(id));
    steps.push_back(PeerSend(MSG_EQUIP_ALL, std::move(equip)));
    // Two players and two creatures at rest around the start point, each on
    // the middle of one of the ground's trapezoids nearest to it (points the
    // agents can stand on), clear of the controlled character.
    std::vector<std::pair<float, float>> ground = GroundPoints();
    auto distSq = [&](const std::pair<float, float>& p) {
        return (p.first - x) * (p.first - x) + (p.second - y) * (p.second - y);
    };
    std::erase_if(ground, [&](const std::pair<float, float>& p) { return distSq(p) < 150.0f * 150.0f; });
    std::sort(ground.begin(), ground.end(), [&](const auto& a, const auto& b) { return distSq(a) < distSq(b); });
    constexpr uint32_t kAround[] = {CLASS_PLAYER | 51, CLASS_MONSTER | 1, CLASS_PLAYER | 53, CLASS_MONSTER | 2};
    for (uint32_t i = 0; i < std::size(kAround) && i < ground.size(); ++i)
        steps.push_back(PeerCharCreateStep(PEER_WHOLE_GAME_FIRST + i, kAround[i], ground[i].first, ground[i].second));
    // The chest and the item, described first: a little ahead of the
    // character and to either side, off its walk.
    steps.push_back(PeerSend(MSG_GADGET_DEFINE, {PeerArg::N(PEER_WORLD_ROAD_CHEST_DEF),
                                                 PeerArg::N(ContentFileIdOf(CONTENT_CHEST_MODEL_FILE)),
                                                 PeerArg::N(GADGET_TARGETABLE), PeerArg::N(100), PeerArg::T(u"Chest")}));
    steps.push_back(PeerSend(MSG_ITEM_DESCRIBE, {PeerArg::N(PEER_WORLD_ROAD_GROUND_ITEM), PeerArg::N(CONTENT_ITEM_MODEL_FILE),
                                                 PeerArg::N(0), PeerArg::N(0), PeerArg::N(ITEM_UNDYED), PeerArg::N(0),
                                                 PeerArg::N(0), PeerArg::N(0), PeerArg::N(0)}));
    auto beside = [&](float ahead, float left) {
        return std::pair{x + facingX * ahead - facingY * left, y + facingY * ahead + facingX * left};
    };
    const auto [chestX, chestY] = beside(WORLD_ROAD_CHEST_AHEAD, WORLD_ROAD_CHEST_LEFT);
    const auto [itemX, itemY]   = beside(WORLD_ROAD_ITEM_AHEAD, WORLD_ROAD_ITEM_LEFT);
    steps.push_back(PeerGadgetCreateStep(PEER_WORLD_ROAD_CHEST, PEER_WORLD_ROAD_CHEST_DEF, chestX, chestY));
    steps.push_back(PeerGroundItemCreateStep(PEER_WORLD_ROAD_ITEM_AGENT, PEER_WORLD_ROAD_GROUND_ITEM, itemX, itemY));
    return steps;
}
