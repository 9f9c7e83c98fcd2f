// The character records of agent definition 1: made and told by the agent
// world, the controlled character found and taken, and its steering on
// generated path maps (moves, speeds, waypoints, turns and the two timers on
// the agent clock), with the turn requests it sends.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/ArchiveFiles.h"
#include "support/MapPathLoan.h"
#include "support/MapSetMap.h"
#include "support/PathFixture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kProtocol = 0x3E;
constexpr uint32_t kToken    = 0x77;
constexpr PlayerId kPlayer   = 7;
constexpr uint32_t kPlayerClass = CHAR_CLASS_PLAYER_BASE | kPlayer;
constexpr float    kTurnRate = 2.0943952f;

// A path map and the agent world over it.
struct World {
    explicit World(const std::vector<PathFixtureTrap>& traps, float x1, float y1)
        : import(PathFixtureMap({PathFixturePlane(traps)}, 0, 0, x1, y1)) {
        loan = std::make_unique<MapPathLoan>(import.path, Rect{0, 0, x1, y1}, 3);
        AgentSetWorldRect({0, 0, x1, y1});
    }
    PathFixtureImport            import;
    std::unique_ptr<MapPathLoan> loan;
};

std::vector<PathFixtureTrap> OpenFloor() {
    return {{0, 4000, 0, 4000, 0, 4000}};
}

// Six corridors along x, joined at alternate ends: a walk from the bottom
// one to the top one turns twice at every join.
std::vector<PathFixtureTrap> Serpentine() {
    std::vector<PathFixtureTrap> traps;
    for (uint32_t i = 0; i < 6; ++i) {
        float y = 200.0f * float(i);
        traps.push_back({y, y + 100, 0, 1000, 0, 1000});
        float x = i % 2 ? 0.0f : 900.0f;
        if (i < 5)
            traps.push_back({y + 100, y + 200, x, x + 100, x, x + 100});
    }
    return traps;
}

class ChCliAgent : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kProtocol, {AgentRegisterMessages});
        CharCliSetControlledPlayer(kPlayer);
        CharCliGetContext()->playerTeamToken = kToken;
    }
    void TearDown() override {
        AgentClearAll(1);
        m_world.reset();
        m_setMap.reset();
        CloseProtocol();
    }

    void Floor() { m_world = std::make_unique<World>(OpenFloor(), 4000, 4000); }
    // The content set's map as the client bloats and loads it (its barrel
    // model in the archive), the context's map; null when it did not load.
    CMap* SetMap() {
        m_setMap = std::make_unique<SetMapHeld>();
        ContentBytes barrel;
        ContentWriteFile(*ContentFind(CONTENT_SCENE_PROP_BASE), CONTENT_DEFAULT_SEED, &barrel);
        ArchiveStoreId(ContentFileIdOf(CONTENT_SCENE_PROP_BASE), std::vector<uint8_t>(barrel.begin(), barrel.end()));
        CMap* map = MapSetMapLoad();
        if (!map)
            return nullptr;
        MapTestSetMap(map);
        m_setMap->loaded = true;
        AgentSetWorldRect({map->params.rect.x0, map->params.rect.y0, map->params.rect.x1, map->params.rect.y1});
        return map;
    }

    static bool Create(AgentId id, uint32_t classId, Vec2 at, uint32_t token = kToken, Vec2 facing = {1, 0}) {
        AgentCreateParams p{};
        p.id         = id;
        p.classData  = classId;
        p.agentDef   = KV_AGENTDEF_CHAR;
        p.point      = {at, 0, nullptr};
        p.facing     = facing;
        p.facingMode = 1;
        p.maxSpeed   = 100;
        p.moveSpeed  = 1;
        p.teamToken  = token;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return AgentMsgCreate(p);
    }
    // The player's character at `at`, controlled from its creation.
    CharCliAgent* Player(Vec2 at = {1000, 1000}) {
        EXPECT_TRUE(Create(1, kPlayerClass, at));
        return CharCliGetControlledChar();
    }
    // Both clocks, as the server's time messages and the frame ticks move them.
    static void Step(uint32_t ms) {
        ASSERT_TRUE(AgentMsgTime(ms));
        AgentTick(ms);
    }
    static CAgent* Client(AgentId id) { return AgentFind(AgentContextGet(), WORLD_CLIENT, id); }
    static PathPoint At(Vec2 p) { return {p, 0, nullptr}; }

    // The turn requests (64 {angle, factor}) sent so far.
    static std::vector<std::pair<float, float>> Turns() {
        std::vector<std::pair<float, float>> turns;
        for (const std::vector<uint8_t>& m : Sent()) {
            uint32_t id, a, f;
            std::memcpy(&id, m.data(), 4);
            if (id != 64)
                continue;
            std::memcpy(&a, m.data() + 4, 4);
            std::memcpy(&f, m.data() + 8, 4);
            turns.push_back({std::bit_cast<float>(a), std::bit_cast<float>(f)});
        }
        return turns;
    }

    // The archive is the default one while the map lives.
    struct SetMapHeld {
        SetMapHeld() : archive(ArchiveOpenDefault(folder.PathW("Kv.dat"), PropContextGet())) {}
        ~SetMapHeld() {
            if (loaded)
                MapTestSetMap(nullptr);
            ArchiveCloseDefault(archive, PropContextGet());
        }
        TempFolder folder;
        HArchive   archive;
        bool       loaded = false;
    };

    std::unique_ptr<World> m_world;
    std::unique_ptr<SetMapHeld> m_setMap;
};

TEST_F(ChCliAgent, OneRecordPerAgentInCreationOrderAndTheControlledPlayerIsFound) {
    Floor();
    CharCliMonsterClassSetFlags(2, 0x10 | 0x20 | 0x1000);
    CharCliMonsterClassSetFlags(3, 0);
    CharCliAgentPoolsSetState(9, 0x10);
    CharCliGetContext()->displayArray.Add({9, 0, 0});
    LogCapture log;
    ASSERT_TRUE(Create(9, CHAR_CLASS_MONSTER_BASE | 2, {500, 500}));
    ASSERT_TRUE(Create(4, CHAR_CLASS_PLAYER_BASE | 3, {600, 500}));
    ASSERT_TRUE(Create(5, kPlayerClass, {700, 500}, kToken, {0, 1}));
    ASSERT_TRUE(Create(6, CHAR_CLASS_MONSTER_BASE | 3, {800, 500}));
    ASSERT_TRUE(Create(7, CHAR_CLASS_MONSTER_BASE | 40, {900, 500}));  // beyond the class table
    ASSERT_TRUE(Create(8, 0x50000001, {900, 600}));                    // neither base

    const TArray<CharCliAgent*>& list = CharCliGetContext()->agentList;
    ASSERT_EQ(list.Count(), 6u);
    const AgentId order[] = {9, 4, 5, 6, 7, 8};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(list[i]->m_agent, order[i]);
    CharCliAgent* player = CharCliGetControlledChar();
    ASSERT_EQ(player, list[2]);
    EXPECT_EQ(player->m_flags, CHAR_AGENT_CONTROLLED);
    EXPECT_EQ(player->m_facing.x, 0);
    EXPECT_EQ(player->m_facing.y, 1);
    EXPECT_EQ(list[1]->m_flags, 0u);
    // Class flags 0x10, 0x20 and 0x1000; the map is no game map, so not displayed.
    EXPECT_EQ(list[0]->m_flags, CHAR_AGENT_TEAM_A | CHAR_AGENT_TEAM_B | CHAR_AGENT_NEVER_TURNS);
    EXPECT_EQ(list[0]->m_status, 0x10u);
    EXPECT_EQ(list[3]->m_flags, 0u);
    EXPECT_EQ(list[4]->m_flags, 0u);
    EXPECT_EQ(list[5]->m_flags, 0u);
    EXPECT_EQ(log.Count(u"names no class"), 2u);
    uint32_t flags;
    EXPECT_FALSE(CharCliMonsterClassGetFlags(0x50000001, &flags));
    EXPECT_FALSE(CharCliMonsterClassGetFlags(CHAR_CLASS_MONSTER_BASE | 40, &flags));
    // Created state.
    EXPECT_EQ(list[1]->m_heldType, 46u);
    EXPECT_EQ(list[1]->m_moveType, 1u);
    EXPECT_EQ(list[1]->m_movePoint, 1u);
    EXPECT_EQ(list[1]->m_speedFactor, 1.0f);
    for (const PathPoint& p : list[1]->m_path)
        EXPECT_TRUE(std::isinf(p.position.x) && std::isinf(p.position.y));
}

TEST_F(ChCliAgent, TheServersTokenMismatchIsLoggedAndTheTokenKept) {
    Floor();
    LogCapture log;
    ASSERT_TRUE(Create(1, kPlayerClass, {100, 100}, 0x99));
    EXPECT_EQ(log.Count(u"team token 0x99 is not the player's 0x77"), 1u);
    EXPECT_EQ(log.Count(u", agent 1"), 1u) << "the controlled player's character, on its creation";
    EXPECT_EQ(CharCliGetContext()->playerTeamToken, kToken);
    EXPECT_TRUE(CharCliGetControlledChar());
}

TEST_F(ChCliAgent, TakeControlValueAndDestroyThroughTheAgentMessages) {
    Floor();
    UiMsgLog ui({{CHAR_UI_CONTROLLED, 0, 0}, {CHAR_UI_QUESTS_RESET, 0, 0}});
    CharCliSetControlledPlayer(0);
    ASSERT_TRUE(Create(4, CHAR_CLASS_PLAYER_BASE | 0, {100, 200}));  // player id 0 is none
    ASSERT_TRUE(Create(2, CHAR_CLASS_PLAYER_BASE | 11, {100, 100}));
    ASSERT_TRUE(Create(3, CHAR_CLASS_MONSTER_BASE | 1, {200, 100}));
    EXPECT_FALSE(CharCliGetControlledChar());
    CharCliGetContext()->questGroupArray.SetCount(1);
    CharCliGetContext()->moveTarget = {1, 2, 3, 4};

    LogCapture log;
    Recv({0x22, 3, 1});  // control of a monster: ignored
    EXPECT_EQ(log.Count(u"not a player, ignored"), 1u);
    EXPECT_FALSE(CharCliGetControlledChar());
    Recv({0x22, 2, 1});
    CharCliAgent* r = CharCliGetControlledChar();
    ASSERT_TRUE(r);
    EXPECT_EQ(log.Count(u"Controlling "), 1u);
    EXPECT_EQ(log.Count(u"Controlling , agent 2"), 1u);  // no record names player 11
    EXPECT_EQ(r->m_agent, 2u);
    EXPECT_EQ(CharCliGetContext()->controlledPlayerId, 11u);
    ASSERT_EQ(ui.Of(CHAR_UI_CONTROLLED).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_CONTROLLED)[0].words, std::vector<uintptr_t>{11});
    EXPECT_TRUE(ui.Of(CHAR_UI_QUESTS_RESET).empty());
    EXPECT_EQ(CharCliGetContext()->questGroupArray.Count(), 1u);

    Recv({0x22, 2, 2});
    EXPECT_EQ(log.Count(u"Controlling "), 1u) << "once a controlled character";
    EXPECT_EQ(ui.Of(CHAR_UI_QUESTS_RESET).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_CONTROLLED).size(), 1u);
    EXPECT_EQ(CharCliGetContext()->questGroupArray.Count(), 0u);
    EXPECT_TRUE(std::isinf(std::bit_cast<float>(CharCliGetContext()->moveTarget.x)));

    CharCliGetContext()->moveTarget = {1, 2, 3, 4};
    Recv({0x21, 2});
    EXPECT_FALSE(CharCliGetControlledChar());
    EXPECT_TRUE(std::isinf(std::bit_cast<float>(CharCliGetContext()->moveTarget.x)));
    ASSERT_EQ(CharCliGetContext()->agentList.Count(), 2u);
    Recv({0x22, 0, 0});  // clear-all: every record goes (AddressSanitizer finds any left)
    EXPECT_EQ(CharCliGetContext()->agentList.Count(), 0u);
}

TEST_F(ChCliAgent, ADirectionalMoveRepeatedWithAlmostTheSameDirectionKeepsTheFacingButMovesAgain) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    const Vec2 d1 = {1, 0};
    PathPoint  from;
    AgentGetPoint(&from, 1);
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, d1, {100, 0}, 1), 1u);
    EXPECT_EQ(r->m_moveSeq, 1u);
    EXPECT_EQ(r->m_movePoint, 0u);
    EXPECT_EQ(Client(1)->m_facing.x, 1.0f);
    EXPECT_TRUE(Client(1)->IsMoving());

    // A change of 0.0002 squared: neither stored nor handed on.
    const Vec2 d2 = {std::sqrt(1 - 0.0002f), std::sqrt(0.0002f)};
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, d2, {100 * d2.x, 100 * d2.y}, 1), 1u);
    EXPECT_EQ(r->m_moveSeq, 2u);
    EXPECT_EQ(r->m_moveDir.x, d1.x);
    EXPECT_EQ(r->m_moveDir.y, d1.y);
    EXPECT_EQ(Client(1)->m_facing.y, 0.0f);

    // 0.0004: handed on.
    const Vec2 d3 = {std::sqrt(1 - 0.0004f), 0.02f};
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, d3, {100 * d3.x, 100 * d3.y}, 1), 1u);
    EXPECT_EQ(r->m_moveSeq, 3u);
    EXPECT_EQ(r->m_moveDir.y, 0.02f);
    EXPECT_EQ(Client(1)->m_facing.y, 0.02f);
    // The same direction with another facing code is handed on too.
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, d3, {100 * d3.x, 100 * d3.y}, 4), 1u);
    EXPECT_EQ(r->m_moveType, 4u);
    EXPECT_EQ(Client(1)->m_facing.x, -d3.x);
}

TEST_F(ChCliAgent, SpeedsByInputKindAndTheDirectionWeight) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    struct Case {
        uint32_t type;
        Vec2     offset;  // the direction is always +x
        float    speed;
    } cases[] = {
        {1, {100, 0}, 1.0f},   {2, {100, 0}, 1.0f},   {3, {100, 0}, 1.0f},  {4, {100, 0}, 0.66f},
        {5, {100, 0}, 0.66f},  {6, {100, 0}, 0.66f},  {7, {100, 0}, 0.75f}, {8, {100, 0}, 0.75f},
        {1, {0, 100}, 0.33f},  // across the direction: the weight's floor
        {4, {0, -100}, 0.66f * 0.33f},
        {1, {60, 80}, 0.61f},  // cos = 0.6, plus 0.01
        {7, {100, 0}, 0.75f},
        {9, {100, 0}, 0.75f},  // an unknown code keeps the factor
    };
    for (const Case& c : cases) {
        PathPoint from;
        AgentGetPoint(&from, 1);
        ASSERT_EQ(CharCliAgentMoveDirection(r, from, {1, 0}, c.offset, c.type), 1u);
        EXPECT_NEAR(Client(1)->m_moveSpeed, c.speed, 2e-3f) << c.type << " " << c.offset.x << "," << c.offset.y;
        EXPECT_GE(Client(1)->m_moveSpeed, 0.33f * r->m_speedFactor - 1e-6f);
    }
}

TEST_F(ChCliAgent, AtMostEightWaypointsAreKeptAndEachArrivalWalksOn) {
    m_world = std::make_unique<World>(Serpentine(), 1000, 1100);
    CharCliAgent* r = Player({50, 50});
    ASSERT_TRUE(r);
    const PathPoint to = At({50, 1050});
    PathPoint       corners[9];
    uint32_t        count = 0;
    PathPoint       from;
    AgentGetPoint(&from, 1);
    MapFindPathTo(from, to, 10000, 9, &count, corners);
    ASSERT_EQ(count, 9u) << "the corridors turn at every join";

    ASSERT_EQ(CharCliAgentMoveToPoint(r, to), 1u);
    EXPECT_EQ(r->m_moveSeq, 1u);
    EXPECT_EQ(r->m_movePoint, 1u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r->m_path[i].position.x, corners[i + 1].position.x) << i;
        EXPECT_EQ(r->m_path[i].position.y, corners[i + 1].position.y) << i;
    }
    EXPECT_EQ(Client(1)->m_targetPoint.position.x, corners[0].position.x);

    // Arrival at the first corner moves on to the second, the path shifting down.
    for (uint32_t t = 0; t < 200 && r->m_moveSeq == 1; ++t)
        Step(100);
    ASSERT_EQ(r->m_moveSeq, 2u);
    EXPECT_EQ(Client(1)->m_targetPoint.position.x, corners[1].position.x);
    EXPECT_EQ(r->m_path[0].position.x, corners[2].position.x);
    EXPECT_TRUE(std::isinf(r->m_path[7].position.x));

    // An arrival of an older move clears the path instead.
    AgentNotification n = {AGENT_NOTIFY_ARRIVE, 1, KV_AGENTDEF_CHAR, r, 0, 0, nullptr, 1};
    CharCliAgentNotify(&n);
    EXPECT_EQ(r->m_moveSeq, 2u);
    for (const PathPoint& p : r->m_path)
        EXPECT_TRUE(std::isinf(p.position.x));
}

TEST_F(ChCliAgent, AMoveWithinOneUnitOnlyResetsTheMoveTarget) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    CharCliGetContext()->moveTarget = {1, 2, 3, 4};
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000.6f, 1000.6f})), 1u);
    EXPECT_TRUE(std::isinf(std::bit_cast<float>(CharCliGetContext()->moveTarget.x)));
    EXPECT_EQ(r->m_moveSeq, 0u);
    EXPECT_FALSE(Client(1)->IsMoving());
    // Farther than 1.0: a move.
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1002, 1000})), 1u);
    EXPECT_EQ(r->m_moveSeq, 1u);
    EXPECT_TRUE(Client(1)->IsMoving());
}

TEST_F(ChCliAgent, TurnsBelowATenthSendNothingLargerOnesSendTheirAngleAndFactor) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    CharCliSetAutoFace(r, true);
    struct Case {
        float angle;  // from the current facing, +x
        bool  sends;
    } cases[] = {{0.1f, false}, {-0.1f, false}, {1.0f, true}, {-2.5f, true}};
    for (const Case& c : cases) {
        Sent().clear();
        CharCliAgentSetFacing(r, {std::cos(c.angle), std::sin(c.angle)});
        Step(250);  // the facing timer fires
        std::vector<std::pair<float, float>> turns = Turns();
        if (!c.sends) {
            EXPECT_TRUE(turns.empty()) << c.angle;
            continue;
        }
        ASSERT_EQ(turns.size(), 1u) << c.angle;
        float t = std::fabs(c.angle) / kTurnRate;
        float f = t < 0.5f ? 2 * t : 1.0f;
        EXPECT_NEAR(turns[0].first, c.angle, 1e-6f);
        EXPECT_NEAR(turns[0].second, f, 1e-5f);
        EXPECT_TRUE(Client(1)->IsTurning());
        // Let the turn end where it was sent, facing +x again for the next case.
        for (uint32_t i = 0; i < 20; ++i)
            Step(100);
        AgentTurn(1, 0, 62, 0);
        for (uint32_t i = 0; i < 5; ++i)
            Step(100);
    }
}

TEST_F(ChCliAgent, TurnInputTurnsContinuouslyAndSendsOnlyChanges) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    CharCliAgentTurn(r, 0.5f);
    CharCliAgentTurn(r, 0.5f);
    EXPECT_TRUE(Client(1)->IsTurning());
    std::vector<std::pair<float, float>> turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_TRUE(std::isinf(turns[0].first) && turns[0].first > 0);
    EXPECT_EQ(turns[0].second, 0.5f);
    Step(100);
    CharCliAgentTurn(r, 0);
    EXPECT_FALSE(Client(1)->IsTurning());
    ASSERT_EQ(Turns().size(), 2u);
    EXPECT_EQ(Turns()[1].second, 1.0f);
}

TEST_F(ChCliAgent, FacingAndVelocityTimersRunOnTheAgentClockAndStopTwoSecondsAfterTheLastInput) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    ASSERT_TRUE(AgentMsgClockSet(0xFFFFFC00));  // the timers cross the clock's wrap
    uint32_t start = AgentGetSyncTime();
    CharCliAgentNoteInput(r);
    EXPECT_EQ(r->m_timerBits, 2u);
    EXPECT_EQ(r->GetTargetMs(), start + 100);
    CharCliAgentSetFacing(r, {0, 1});
    EXPECT_EQ(r->m_timerBits, 3u);
    EXPECT_EQ(r->GetTargetMs(), start + 100);  // the earlier of the two

    uint32_t lastLinked = 0;
    for (uint32_t t = 50; t <= 3000; t += 50) {
        Step(50);
        if (r->IsLinked())
            lastLinked = t;
        if (t == 300) {
            EXPECT_FALSE(r->m_timerBits & 1) << "the facing timer fired at 250";
        }
    }
    // The last velocity sample at 2000 is not re-armed.
    EXPECT_EQ(lastLinked, 1950u);
    EXPECT_FALSE(r->IsLinked());
    EXPECT_EQ(r->m_timerBits, 0u);

    // While the agent walks to a point, each sample takes its velocity as the
    // facing and counts as input.
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000, 1400})), 1u);
    Step(100);
    EXPECT_EQ(r->m_facing.x, 0.0f);
    EXPECT_GT(r->m_facing.y, 0.0f);
    for (uint32_t t = 0; t < 30; ++t)
        Step(100);  // still walking at 100 units a second
    EXPECT_TRUE(r->IsLinked());
    EXPECT_EQ(AgentCheckWorld(AgentContextGet(), WORLD_SYNC), nullptr);
    // Destroyed while queued, it leaves the queue first (AddressSanitizer
    // finds a freed record the queue still fired).
    const uint32_t queued = AgentContextGet()->world[WORLD_SYNC].timerQueue.Count();
    Recv({0x21, 1});
    EXPECT_FALSE(CharCliGetControlledChar());
    EXPECT_LT(AgentContextGet()->world[WORLD_SYNC].timerQueue.Count(), queued);
    for (uint32_t t = 0; t < 10; ++t)
        Step(100);
    EXPECT_EQ(AgentCheckWorld(AgentContextGet(), WORLD_SYNC), nullptr);
}

// A clock set moves the queue's times, not the record's: the record's timers
// move with it instead of running again and again at one instant (which the
// queue's repetition guard stops as a fault).
TEST_F(ChCliAgent, TimersArmedAcrossAClockSetKeepTheirDelays) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    Step(1000);
    CharCliAgentNoteInput(r);                // velocity due at 1100
    CharCliAgentSetFacing(r, {0, 1});        // facing due at 1250
    ASSERT_TRUE(AgentMsgClockSet(0x40000000));
    EXPECT_EQ(r->GetTargetMs(), 0x40000000u + 100);
    Step(100);
    EXPECT_EQ(r->m_timerBits, 3u) << "the velocity sample re-armed, the facing still armed";
    EXPECT_EQ(r->m_timerDue[1], 0x40000000u + 200);
    EXPECT_EQ(r->m_timerDue[0], 0x40000000u + 250);
    Step(200);
    EXPECT_FALSE(r->m_timerBits & 1) << "the facing timer ran 250 ms after it was armed";
    // Backwards too.
    ASSERT_TRUE(AgentMsgClockSet(5000));
    for (uint32_t t = 0; t < 25; ++t)
        Step(100);
    EXPECT_FALSE(r->IsLinked());
    EXPECT_EQ(AgentCheckWorld(AgentContextGet(), WORLD_SYNC), nullptr);
}

TEST_F(ChCliAgent, AMonsterClassWithFlag0x1000NeverTurns) {
    Floor();
    CharCliMonsterClassSetFlags(1, 0x1000);
    CharCliMonsterClassSetFlags(2, 0);
    ASSERT_TRUE(Create(3, CHAR_CLASS_MONSTER_BASE | 1, {500, 500}));
    ASSERT_TRUE(Create(4, CHAR_CLASS_MONSTER_BASE | 2, {500, 600}));
    ASSERT_TRUE(Create(5, kPlayerClass, {800, 800}));
    CharCliAgent* still = CharCliAgentFind(3);
    CharCliAgent* turns = CharCliAgentFind(4);
    ASSERT_TRUE(still && turns);
    CharCliAgentFaceAgent(still, 5);
    CharCliAgentFaceAgent(turns, 5);
    EXPECT_FALSE(Client(3)->IsTurning());
    EXPECT_TRUE(Client(4)->IsTurning());
    // Even as the controlled character it neither turns nor asks to.
    still->m_flags |= CHAR_AGENT_CONTROLLED;
    CharCliAgentTurn(still, 1.0f);
    CharCliSetAutoFace(still, true);
    CharCliAgentSetFacing(still, {0, 1});
    Step(300);
    EXPECT_FALSE(Client(3)->IsTurning());
    EXPECT_TRUE(Turns().empty());
    AgentTimerRemove(still);
}

TEST_F(ChCliAgent, StatusEventsAndTheControlledQueries) {
    Floor();
    UiMsgLog      ui({{CHAR_UI_STOPPED, 0, 0}});
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    ASSERT_TRUE(Create(2, CHAR_CLASS_PLAYER_BASE | 2, {1500, 1000}));
    EXPECT_FALSE(CharCliControlledTrackRecent());
    EXPECT_EQ(CharCliGetControlledFacing().x, 1.0f);

    // Death ends the move and the turn input; the dead neither arm nor steer.
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000, 1500})), 1u);
    CharCliAgentTurn(r, 0.5f);
    CharCliAgentSetStatus(r, CHAR_STATUS_DEAD);
    EXPECT_FALSE(Client(1)->IsMoving());
    EXPECT_EQ(r->m_turnInput, 0.0f);
    AgentTimerRemove(r);
    r->m_timerBits = 0;
    CharCliAgentSetFacing(r, {0, 1});
    EXPECT_FALSE(r->IsLinked());
    // Revival arms the facing timer again.
    CharCliAgentSetStatus(r, 0);
    EXPECT_EQ(r->m_timerBits, 1u);
    // Movement locked (0x100): the move ends, and moves drop the track only.
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000, 1500})), 1u);
    CharCliAgentSetStatus(r, CHAR_STATUS_LOCKED);
    EXPECT_FALSE(Client(1)->IsMoving());
    uint32_t seq = r->m_moveSeq;
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000, 1500})), 1u);
    EXPECT_EQ(r->m_moveSeq, seq);
    EXPECT_FALSE(Client(1)->IsMoving());
    CharCliAgentSetStatus(r, 0);

    // Event 8 locks and unlocks; 13 hides composites; 4 and 50 track the source.
    CharCliAgentOnEvent(r, 8, 0, 1);
    EXPECT_TRUE(CharCliControlledIsLocked());
    CharCliAgentTurn(r, 1.0f);
    EXPECT_FALSE(Client(1)->IsTurning());
    CharCliAgentOnEvent(r, 8, 0, 0);
    EXPECT_FALSE(CharCliControlledIsLocked());
    CharCliAgentOnEvent(r, 13, 0, 0x5);
    EXPECT_EQ(r->m_compositeHide, 5u);
    CharCliAgentOnEventValue(r, 51, 2.5f);
    CharCliAgentOnEventValue(r, 52, 9.0f);
    EXPECT_EQ(r->m_eventValue, 2.5f);
    CharCliAgentOnEvent(r, 4, 99, 0);  // no such agent: no track, the value still goes
    EXPECT_EQ(r->m_trackTime, 0u);
    EXPECT_EQ(r->m_eventValue, 0.0f);
    Step(100);
    CharCliAgentOnEvent(r, 50, 2, 0);
    EXPECT_EQ(r->m_trackPoint.position.x, 1500.0f);
    EXPECT_TRUE(CharCliControlledTrackRecent());
    for (uint32_t i = 0; i < 25; ++i)
        Step(100);
    EXPECT_FALSE(CharCliControlledTrackRecent());

    // A stop drops the path and tells the interface.
    ASSERT_EQ(CharCliAgentMoveToPoint(r, At({1000, 1500})), 1u);
    CharCliAgentStop(r);
    EXPECT_EQ(ui.Of(CHAR_UI_STOPPED).size(), 1u);
    CharCliAgentStop(CharCliAgentFind(2));
    EXPECT_EQ(ui.Of(CHAR_UI_STOPPED).size(), 1u);
}

TEST_F(ChCliAgent, SchedulingPicksTheEarliestArmedDueTimeWrapSafe) {
    CAgentTimer timer(1, [](CAgentTimer*) {});
    const uint32_t due[] = {1000, 500, 900};
    CharCliAgentSchedule(&timer, 0, 3, due);  // mask 0 on an unqueued timer
    EXPECT_FALSE(timer.IsLinked());
    CharCliAgentSchedule(&timer, 0b101, 3, due);
    EXPECT_TRUE(timer.IsLinked());
    EXPECT_EQ(timer.GetTargetMs(), 900u);
    CharCliAgentSchedule(&timer, 0b111, 3, due);
    EXPECT_EQ(timer.GetTargetMs(), 500u);

    ASSERT_TRUE(AgentMsgClockSet(0xFFFFFF00));
    const uint32_t wrapped[] = {0x00000010, 0xFFFFFFF0, 0x00000020};
    CharCliAgentSchedule(&timer, 0b111, 3, wrapped);
    EXPECT_EQ(timer.GetTargetMs(), 0xFFFFFFF0u);
    CharCliAgentSchedule(&timer, 0b101, 3, wrapped);
    EXPECT_EQ(timer.GetTargetMs(), 0x00000010u);
    CharCliAgentSchedule(&timer, 0, 3, wrapped);
    EXPECT_FALSE(timer.IsLinked());
}

TEST_F(ChCliAgent, ADirectionalMoveTowardsThePointItStandsOnHasFullWeight) {
    Floor();
    CharCliAgent* r = Player();
    ASSERT_TRUE(r);
    // The way along the offset ends where the agent stands after the drop of
    // near points; the weight of a point at its own place is 1.0, not NaN.
    PathPoint from;
    AgentGetPoint(&from, 1);
    r->m_moveDir = {1, 0};
    r->m_path[0] = from;
    r->m_moveSeq = 4;
    AgentNotification n = {AGENT_NOTIFY_ARRIVE, 1, KV_AGENTDEF_CHAR, r, 0, 0, nullptr, 4};
    CharCliAgentNotify(&n);
    EXPECT_EQ(r->m_moveSeq, 5u);
    EXPECT_EQ(Client(1)->m_moveSpeed, 1.0f);
}

// The item in the hands decides the held type from the item client's record:
// a bundle is answered as the agent's bundle, empty hands are 46.
TEST_F(ChCliAgent, TheHeldItemsTypeComesFromTheItemClient) {
    Floor();
    ASSERT_TRUE(Create(3, CHAR_CLASS_PLAYER_BASE | 2, {100, 100}));
    CharCliAgent* r = CharCliAgentFind(3);
    ASSERT_TRUE(r);
    for (auto [id, type] : {std::pair<ItemId, uint32_t>{40, ITEM_TYPE_BUNDLE}, {41, 27}, {42, 0}})
        ASSERT_TRUE(ItemCliItemDescribe({id, 0, type, 0, 0, 0, 0, 0, 0}, nullptr));

    LogCapture log;
    struct Case {
        uint32_t slot;
        ItemId   item;
        uint32_t held;
        ItemId   bundle;
    } cases[] = {
        {0, 40, ITEM_TYPE_BUNDLE, 40},
        {1, 41, ITEM_TYPE_BUNDLE, 40},  // another slot leaves the hands alone
        {0, 41, 27, 0},
        {0, 42, 0, 0},                  // type 0 is a type, not empty hands
        {0, 0, 46, 0},
        {0, 40, ITEM_TYPE_BUNDLE, 40},
        {0, 99, 46, 0},                 // never described: logged, nothing known held
        {8, 42, 46, 0},
    };
    for (const Case& c : cases) {
        CharCliAgentSetEquip(r, c.slot, c.item);
        EXPECT_EQ(r->m_equip[c.slot], c.item) << c.slot << " " << c.item;
        EXPECT_EQ(r->m_heldType, c.held) << c.slot << " " << c.item;
        EXPECT_EQ(CharCliAgentGetBundle(3), c.bundle) << c.slot << " " << c.item;
    }
    EXPECT_EQ(log.Count(u"holds item 99, which the client does not know"), 1u);
    EXPECT_EQ(r->m_equip[1], 41u);

    CharCliAgentSetEquip(r, 9, 40);  // past the slots: dropped
    EXPECT_EQ(log.Count(u"equipment slot 9 is no slot"), 1u);
    EXPECT_EQ(r->m_equip[0], 99u);
    EXPECT_EQ(CharCliAgentGetBundle(77), 0u);  // no record
}

// A destroyed agent's info goes with it, but a team monster's survives in an
// outpost, a displayed agent's and a player's always (AddressSanitizer sees
// a name that is dropped without being freed at the reset).
TEST_F(ChCliAgent, ADestroyedAgentsInfoIsFreedUnlessItIsKeptForItsReturn) {
    Floor();
    CharCliMonsterClassSetFlags(1, 0);
    CharCliMonsterClassSetFlags(2, 0x10);
    struct Case {
        AgentId  agent;
        uint32_t classId;
        uint32_t map;
        bool     displayed;
        bool     kept;
    } cases[] = {
        {2, CHAR_CLASS_MONSTER_BASE | 1, 0, false, false},
        {3, CHAR_CLASS_MONSTER_BASE | 2, 0, false, true},   // team monster in an outpost
        {4, CHAR_CLASS_MONSTER_BASE | 2, 1, false, false},  // on a game map it goes
        {5, CHAR_CLASS_MONSTER_BASE | 1, 1, true, true},
        {6, CHAR_CLASS_PLAYER_BASE | 3, 1, false, true},
        {7, CHAR_CLASS_MONSTER_BASE | 40, 1, false, false},  // no class
    };
    for (const Case& c : cases) {
        MissionCliContext()->m_map = c.map;
        TArray<CharCliDisplay>& shown = CharCliGetContext()->displayArray;
        shown.SetCount(0);
        if (c.displayed)
            shown.Add({c.agent, 0, 0});
        ASSERT_TRUE(Create(c.agent, c.classId, {100.0f * float(c.agent), 100}));
        CharCliAgentInfo* info = CharCliAgentInfoGrow(c.agent);
        ASSERT_TRUE(info);
        info->words[0]  = 0x55;
        info->words[12] = 0x64000000;
        info->name.Add(u"Name", 5);
        Recv({0x21, c.agent});
        ASSERT_FALSE(CharCliAgentFind(c.agent)) << c.agent;
        const CharCliAgentInfo& after = CharCliGetContext()->agentInfoArray[c.agent];
        EXPECT_EQ(after.words[0], c.kept ? 0x55u : 0u) << c.agent;
        EXPECT_EQ(after.words[12], c.kept ? 0x64000000u : 0u) << c.agent;
        EXPECT_EQ(after.name.Count(), c.kept ? 5u : 0u) << c.agent;
    }
    // An agent beyond the array's count leaves it as it is.
    ASSERT_TRUE(Create(30, CHAR_CLASS_MONSTER_BASE | 1, {900, 900}));
    Recv({0x21, 30});
    EXPECT_EQ(CharCliGetContext()->agentInfoArray.Count(), 8u);

    LogCapture log;
    EXPECT_FALSE(CharCliAgentInfoGrow(AGENT_ID_LIMIT));
    EXPECT_EQ(log.Count(u"beyond the agent ids"), 1u);
    EXPECT_EQ(CharCliGetContext()->agentInfoArray.Count(), 8u);
}

} // namespace

// The set's map brings its Path chunk: the path maps built from its terrain
// and barrels let the controlled character walk on its own ground, not only
// by the server's orders, and a walk toward a barrel stops at its foot.
TEST_F(ChCliAgent, TheCharacterWalksOnTheSetsMapOfItsOwn) {
    CMap* map = SetMap();
    ASSERT_TRUE(map);
    ASSERT_GT(map->path->staticData->map.Count(), 1u);
    // South of the first barrel, where the ground's flood starts.
    const IProps::Prop& barrel = *map->props->propArray[0];
    const Vec2          at     = {std::round(barrel.position.x), std::round(barrel.position.y - 150)};
    CharCliAgent*       r      = Player(at);
    ASSERT_TRUE(r);
    PathPoint from;
    AgentGetPoint(&from, 1);
    EXPECT_EQ(from.plane, 0u);
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, {1, 0}, {100, 0}, 1), 1u);
    EXPECT_TRUE(Client(1)->IsMoving());
    // Straight north at the barrel: the walk ends before its foot.
    ASSERT_EQ(CharCliAgentMoveDirection(r, from, {0, 1}, {0, 400}, 1), 1u);
    for (uint32_t ms = 100; ms <= 6000; ms += 100)
        Step(ms);
    PathPoint end;
    AgentGetPoint(&end, 1);
    EXPECT_GT(end.position.y, at.y + 50);
    EXPECT_LT(end.position.y, barrel.position.y - 40) << "the walk passed into the barrel";
}
