// The character client under a whole game's traffic for minutes, over
// loopback against the peer's game role in this process: the peer plays its
// long whole game (peer/PeerWholeGame.h) while the window's side is played by
// a script of request operations at human rates. Brief in CI; KV_SOAK=long
// plays ten minutes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxTime.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Char/Cli/ChCliPet.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Client/Char/Cli/ChCliSkill.h"
#include "Client/Char/Cli/ChCliStat.h"
#include "Client/Char/Cli/ChCliTitle.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Friend/FriendInt.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiGame.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Map/Path/PathPoint.h"
#include "peer/PeerAuth.h"
#include "peer/PeerChar.h"
#include "peer/PeerGame.h"
#include "peer/PeerQuest.h"
#include "peer/PeerRequests.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerServer.h"
#include "peer/PeerState.h"
#include "peer/PeerTravel.h"
#include "peer/PeerWholeGame.h"
#include "support/EvtActions.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/PeerQuestExpect.h"
#include "support/PortalFake.h"
#include "support/SetGroundPath.h"
#include "support/Soak.h"
#include "support/UiMsgLog.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
#endif

namespace {

// The interactive context, driven by the test's own thread.
EvtActionQueue g_wgActions;
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_wgRecords;
uint32_t (*g_wgIdle)(uint32_t, uint32_t);

void WgOnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    g_wgRecords.push_back({hdr.code, std::vector<uint8_t>(body, body + hdr.bytes)});
}

void WgOnTick(const EvtMsg&, const void*) {
    GcApiSetQueueFlushMs(16);  // as the interface does on every frame
    EvtRunActions(&g_wgActions);
}

void WgOnCreate(const EvtMsg&, const void*) {
    EvtHandlerRegister(EVENT_TICK, WgOnTick, 0);
    EvtHandlerRegister(EVENT_POSTED, WgOnPosted, 0);
}

const EvtHost kWgHost = {
    [](uint32_t (*proc)(uint32_t, uint32_t)) { g_wgIdle = proc; },
    [](uint32_t (*)(uint32_t, uint32_t)) { g_wgIdle = nullptr; },
    [] {},
    [](uint32_t) {},
    [] { return ExeTimeGetMs(); },
};

// Resident bytes, with the sanitizer's quarantine of freed blocks given back
// first: it holds up to a quarter of a gigabyte that the program has freed.
size_t WgResident() {
#if defined(__SANITIZE_ADDRESS__)
    if (__sanitizer_purge_allocator)
        __sanitizer_purge_allocator();
#endif
    size_t size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

std::string WgReal(float v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), v).ptr);
}

constexpr const char16_t* kWgInvalid      = u"Invalid coded string received from server";
constexpr const char16_t* kWgAccountAgain = u"account name data already exists";
constexpr const char16_t* kWgNoHero       = u"): Hero not activated";
constexpr const char16_t* kWgNoPet        = u"): Pet data not reported";

// The companions as the peer's messages so far left them: its own record of
// what it sent.
struct WgCompanions {
    uint32_t       heroMode = 0, heroValue = 0, poolValue = 0, petMode = 0, petValue = 0;
    bool           heroDisabled = false;
    float          pointX = 0, pointY = 0;
    bool           commanded = false;
    std::u16string crowdPetName;

    void Take(const PeerStep& s) {
        if (s.kind != PeerStep::SEND || s.args.empty())
            return;
        const uint32_t first = s.args[0].number;
        switch (s.id) {
        case 98:  // behaviour
        case 99:  // value
            if (first == PEER_WHOLE_GAME_HERO_AGENT)
                (s.id == 98 ? heroMode : heroValue) = s.args[1].number;
            else if (first == PEER_WHOLE_GAME_PET)
                (s.id == 98 ? petMode : petValue) = s.args[1].number;
            break;
        case 102:
            if (first == PEER_WHOLE_GAME_HERO_AGENT)
                pointX = s.args[1].real, pointY = s.args[2].real, commanded = true;
            break;
        case 114: heroMode = s.args[3].number; break;
        case 118: heroDisabled = true; break;
        case 119: heroDisabled = false; break;
        case 115: poolValue = s.args[5].number; break;
        case 121: poolValue = s.args[1].number; break;
        case 178:
        case 180:
            if (first == PEER_WHOLE_GAME_CROWD_PET)
                crowdPetName = s.args[s.id == 178 ? 2 : 1].text;
            else if (first == PEER_WHOLE_GAME_PET && s.id == 178)
                petMode = s.args[5].number;
            break;
        }
    }
};

// The client's hero and pet tables against the peer's record.
void WgExpectCompanions(const WgCompanions& want) {
    const CharCliHero* hero = CharCliHeroFind(PEER_WHOLE_GAME_HERO_AGENT);
    ASSERT_TRUE(hero) << "the hero's agent is no hero";
    EXPECT_EQ(hero->hero, PEER_WHOLE_GAME_HERO);
    EXPECT_EQ(hero->aiMode, want.heroMode);
    EXPECT_EQ(hero->lastValue, want.heroValue);
    if (want.commanded) {
        EXPECT_EQ(std::bit_cast<uint32_t>(hero->pointX), std::bit_cast<uint32_t>(want.pointX));
        EXPECT_EQ(std::bit_cast<uint32_t>(hero->pointY), std::bit_cast<uint32_t>(want.pointY));
    }
    const CharHeroData* pool = CharCliHeroLookup(PEER_WHOLE_GAME_HERO);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->agent, PEER_WHOLE_GAME_HERO_AGENT);
    EXPECT_EQ(pool->value4, want.poolValue);
    EXPECT_EQ(CharCliHeroIsDisabled(PEER_WHOLE_GAME_HERO), want.heroDisabled);
    EXPECT_EQ(CharCliHeroCount(), 1u);
    CharCliPetInfo pet{}, crowdPet{};
    ASSERT_TRUE(CharCliPetGet(PEER_WHOLE_GAME_PET, &pet));
    ASSERT_TRUE(CharCliPetGet(PEER_WHOLE_GAME_CROWD_PET, &crowdPet));
    EXPECT_EQ(pet.owner, PEER_REQUESTS_AGENT);
    EXPECT_EQ(pet.aiMode, want.petMode);
    EXPECT_EQ(pet.value, want.petValue);
    EXPECT_EQ(std::u16string(pet.name), u"Fido");
    EXPECT_EQ(crowdPet.owner, PEER_WHOLE_GAME_FIRST);
    EXPECT_EQ(std::u16string(crowdPet.name), want.crowdPetName);
}

// What the peer's script holds at one of its round's ends: the round's part
// and where it last sent each of the crowd.
struct WgBoundary {
    size_t                                       step;
    uint32_t                                     kind;
    std::map<AgentId, std::pair<float, float>>   targets;
    WgCompanions                                 companions;
};

std::vector<WgBoundary> WgBoundaries(const std::vector<PeerStep>& steps, const std::vector<uint32_t>& kinds) {
    std::vector<WgBoundary>                    out;
    std::map<AgentId, std::pair<float, float>> targets;
    WgCompanions                               companions;
    for (size_t i = 0; i < steps.size(); ++i) {
        const PeerStep& s = steps[i];
        companions.Take(s);
        if (s.kind == PeerStep::SEND && s.id == 0x29 && s.args.size() >= 3)
            targets[s.args[0].number] = {s.args[1].real, s.args[2].real};
        else if (s.kind == PeerStep::WAIT_ID && s.waitIds == std::vector<uint32_t>{PEER_REQUESTS_MARK})
            out.push_back({i, kinds.at(out.size()), targets, companions});
    }
    return out;
}

class GcWholeGameSoak : public ::testing::Test {
protected:
    void SetUp() override {
        PeerRolesRegisterOpened();
        GcStoreReset();
        EvtSetHost(&kWgHost);
        EvtSystemReset();
        EvtCreate(WgOnCreate, 0, nullptr, nullptr);
        Pump();
        m_server = PeerServerStart(0, nullptr, nullptr, 0);
        ASSERT_TRUE(m_server);
        PeerGameForgetCharacterBlobs();
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_wgActions.push_back(std::move(a)); }));
        GcApiSetTransactionTimeout(GC_TRANS_TIMEOUT_MS);
        ASSERT_TRUE(m_ground.path);
    }
    void TearDown() override {
        Do([this] {
            FriendClear();
            MissionCliContext()->m_map = MISSION_MAPS;
            delete m_loan;
            m_loan = nullptr;
            GcApiStop();
        });
        EvtQuit();
        for (int i = 0; i < 50 && EvtContextCount(); ++i)
            Pump();
        EvtSetHost(nullptr);
        EvtSystemReset();
        if (m_server)
            PeerServerStop(m_server);
        GcApiSetPortal(nullptr);
    }

    void Pump() {
        if (g_wgIdle)
            g_wgIdle(ExeTimeGetMs(), 1);
        LxTimeSleep(1);
    }
    void Do(std::function<void()> action) {
        g_wgActions.push_back(std::move(action));
        for (int i = 0; i < 1000 && !g_wgActions.empty(); ++i)
            Pump();
    }
    bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 20000) {
        for (uint32_t start = ExeTimeGetMs(); !done() && ExeTimeGetMs() - start < ms;)
            Pump();
        return done();
    }
    const std::vector<uint8_t>* WaitRecord(uint32_t code, size_t from = 0) {
        const std::vector<uint8_t>* found = nullptr;
        PumpUntil([&] {
            for (size_t i = from; i < g_wgRecords.size() && !found; ++i)
                if (g_wgRecords[i].first == code)
                    found = &g_wgRecords[i].second;
            return found != nullptr;
        });
        return found;
    }

    // Signs in, asks for a game and plays the long whole game on it, the
    // character's world standing on the content set's ground as the map's.
    void Enter() {
        const std::string    auth = "127.0.0.1:" + std::to_string(PeerServerGetPort(m_server));
        const std::u16string text(auth.begin(), auth.end());
        const uint32_t       port = PeerServerGetPort(m_server);
        Do([text, port] {
            GcApiSetAuthServer(text.c_str());
            ASSERT_EQ(GcApiStart(port), 1u);
        });
        ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
        Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
        const std::vector<uint8_t>* login = WaitRecord(GC_RECORD_LOGIN);
        ASSERT_TRUE(login && login->size() >= 4);
        uint32_t result = 1;
        std::memcpy(&result, login->data(), 4);
        ASSERT_EQ(result, 0u);
        const size_t mark = g_wgRecords.size();
        Do([] { GcApiGameRequestDefault(); });
        const std::vector<uint8_t>* request = WaitRecord(GC_RECORD_GAME_REQUEST, mark);
        ASSERT_TRUE(request && request->size() == sizeof(GcGameRequestRecord));
        GcGameRequestRecord record;
        std::memcpy(&record, request->data(), sizeof(record));
        const NetAddress game = record.address;
        Do([this] {
            PrefInit();  // the character blob of the stats part reaches the store
            uint8_t noGuid[16] = {};
            FriendTableAdd(2, 0, noGuid, PEER_CHAR_IGNORED, PEER_CHAR_IGNORED);  // the chat's ignored speaker
            m_loan = new MapPathLoan(m_ground.path, m_ground.rect, 60);
            AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
            AgentSetWorldRect({m_ground.rect.x0, m_ground.rect.y0, m_ground.rect.x1, m_ground.rect.y1});
            CharCliSetControlledPlayer(PEER_TRAVEL_PLAYER);
            CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
            MissionCliContext()->m_map = MISSION_MAP_GAME;
        });
        Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_WHOLE_GAME_SOAK, 0, 0); });
        ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
        bool controlled = false;
        ASSERT_TRUE(PumpUntil([&] {
            Do([&controlled] { controlled = CharCliGetControlledChar() != nullptr; });
            return controlled;
        }));
    }

    SetGroundPath m_ground;
    MapPathLoan*  m_loan   = nullptr;
    PeerServer*   m_server = nullptr;
};

// The window's side: one request operation at a time, half a second to a
// second and a half apart, each with the lines the peer must log for it.
struct WgScript {
    std::mt19937                         rng{0xB4};
    std::vector<std::pair<float, float>> ground;
    SkillId                              skill = 0;
    uint32_t                             attribChanges = 0, turn = 0;
    std::vector<std::string>             want;
    uint32_t                             ops[5] = {};  // moves, skills, attributes, quests, merchants

    // The operations in turn, each with values of its own. `quests`: a
    // quest is known and no quest part is under way (else a move instead).
    void Step(bool quests) {
        const AgentId me   = PEER_REQUESTS_AGENT;
        uint32_t      kind = turn++ % 5;
        if (kind == 3 && !quests)
            kind = 0;
        ++ops[kind];
        switch (kind) {
        case 0: {
            const auto [x, y] = ground[rng() % ground.size()];
            CharCliMoveToPoint({{x, y}, 0, nullptr});
            want.push_back("62: (" + WgReal(x) + "," + WgReal(y) + ") 0");
            break;
        }
        case 1: {
            const AgentId target = PEER_WHOLE_GAME_FIRST + rng() % PEER_WHOLE_GAME_CROWD;
            const uint8_t extra  = uint8_t(rng());
            CharCliSkillUse(me, 0, target, extra);
            want.push_back("70: " + std::to_string(skill) + " 0 " + std::to_string(target) + " " +
                           std::to_string(extra));
            break;
        }
        case 2:
            CharCliAttribRaise(me, 1);
            CharCliAttribLower(me, 1);
            want.push_back("15: " + std::to_string(me) + " " + std::to_string(attribChanges++) + " 1");
            want.push_back("14: " + std::to_string(me) + " " + std::to_string(attribChanges++) + " 1");
            break;
        case 3:
            CharCliQuestSetActive(PEER_QU_MILL);
            CharCliQuestClearActive();
            CharCliQuestRequestDetail(PEER_QU_MILL);
            want.push_back("20: " + std::to_string(PEER_QU_MILL) + " 0");  // the mill's marker is placed
            want.push_back("19:");
            want.push_back("18: " + std::to_string(PEER_QU_MILL));
            break;
        default: {
            const uint32_t value = rng() % 10000;
            const ItemId   give[] = {ItemId(1 + rng() % 500), ItemId(1 + rng() % 500)}, take[] = {ItemId(600)};
            CharCliTraderQuote(value % 7);
            CharCliTraderTransact(1, true, value, 2, give, 0, 0, nullptr);
            CharCliTransact(2, 0, 1, take, nullptr, value, 2, give, nullptr);
            const std::string items = "[" + std::to_string(give[0]) + "," + std::to_string(give[1]) + "]";
            want.push_back("75: " + std::to_string(value % 7));
            want.push_back("76: 1 1 " + std::to_string(value) + " " + items + " 0 []");
            want.push_back("74: 2 0 [600] " + std::to_string(value) + " " + items);
            break;
        }
        }
    }
};

// Whether the herald's sync copy has the round's team token: the round's
// last message, so the client has all of it.
bool WgRoundIn(size_t round) {
    const CAgent* herald = AgentFind(AgentContextGet(), WORLD_SYNC, PEER_WHOLE_GAME_HERALD);
    return herald && herald->m_teamToken == PEER_WHOLE_GAME_ROUND + round;
}

// The crowd's sync copies against where the peer last sent them: a copy
// that goes somewhere goes there (one that met another on the way may have
// ended its order and stands); `*there` counts those going there or
// standing on the point.
bool WgCrowdFollows(const WgBoundary& b, size_t* there, std::string* why) {
    *there = 0;
    for (const auto& [id, to] : b.targets) {
        const CAgent* sync = AgentFind(AgentContextGet(), WORLD_SYNC, id);
        if (!sync) {
            *why = "agent " + std::to_string(id) + " is gone";
            return false;
        }
        auto same = [&](const Vec2& p) {
            return std::bit_cast<uint32_t>(p.x) == std::bit_cast<uint32_t>(to.first) &&
                   std::bit_cast<uint32_t>(p.y) == std::bit_cast<uint32_t>(to.second);
        };
        const bool going = PathPointIsValid(sync->m_targetPoint);
        if (going && !same(sync->m_targetPoint.position)) {
            *why = "agent " + std::to_string(id) + " goes to (" + WgReal(sync->m_targetPoint.position.x) + "," +
                   WgReal(sync->m_targetPoint.position.y) + "), sent to (" + WgReal(to.first) + "," +
                   WgReal(to.second) + ")";
            return false;
        }
        if (!going && sync->IsMoving()) {
            *why = "agent " + std::to_string(id) + " moves without an order";
            return false;
        }
        *there += going || same(sync->m_point.position);
    }
    return true;
}

std::initializer_list<UiMsgCode> WgChatCodes() {
    static const std::initializer_list<UiMsgCode> codes = {{CHAR_UI_CHAT_PLAYER, 2, 2}, {CHAR_UI_CHAT_AGENT, 5, 6},
                                                           {CHAR_UI_CHAT_SENDER, 4, 14},
                                                           {CHAR_UI_CHAT_PLAYER_ID, 3, 2}};
    return codes;
}

// What a round of each part leaves in the client, against the part's own
// values: absolute states, which a repeated part leaves as its first did.
void WgExpectPart(uint32_t kind, const UiMsgLog& ui, bool firstQuests) {
    if (kind == PEER_WHOLE_GAME_CHAT) {
        // One line per closing message, none from the ignored speaker.
        for (uint32_t code : {CHAR_UI_CHAT_PLAYER, CHAR_UI_CHAT_AGENT, CHAR_UI_CHAT_SENDER, CHAR_UI_CHAT_PLAYER_ID})
            EXPECT_EQ(ui.Of(code).size(), 1u) << std::hex << code;
        if (!ui.Of(CHAR_UI_CHAT_SENDER).empty()) {
            EXPECT_EQ(ui.Of(CHAR_UI_CHAT_SENDER)[0].texts[2], u"Friend");
        }
        ASSERT_TRUE(CharCliGetAcctNameData());
        EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Renamed");
    } else if (kind == PEER_WHOLE_GAME_STATS) {
        EXPECT_EQ(CharCliGetStat(2), 12u + 4);
        EXPECT_EQ(CharCliGetStat(0), uint32_t(-3));
        EXPECT_EQ(CharCliGetFaction3(), 103u);
        EXPECT_EQ(CharCliTitleGetValue(PEER_ST_TITLE), 9u);
        EXPECT_EQ(CharCliGetContext()->clientFlags, PEER_ST_FLAGS);
    } else if (kind == PEER_WHOLE_GAME_QUESTS) {
        if (firstQuests)
            PeerQuestExpectClientState(ui);
        else
            PeerQuestExpectHeld();
    }
    // The companions' part is held at every round's end (WgExpectCompanions).
}

// The long whole game with the script playing the window's side: resident
// memory after the first part of the run stays within a tenth until the end;
// every request the script's operations make reaches the peer as the peer
// decodes it, in order; at each round's end the client holds what the peer
// sent: the crowd going where it was last sent, the companions as last
// ordered, and the round's part; and no error line is logged but the hostile
// parts': the companions' 2 a round, the chat's 8 a round, and the
// account named again in each after the first.
TEST_F(GcWholeGameSoak, TheClientHoldsItsMemoryRequestsAndStateThroughAWholeGame) {
    const uint32_t runMs    = SoakRounds(30000, 600000);
    const uint32_t warmupMs = SoakRounds(10000, 60000);
    std::vector<uint32_t>         kinds;
    const std::vector<PeerStep>   steps      = PeerWholeGameSoakSteps(runMs, &kinds);
    const std::vector<WgBoundary> boundaries = WgBoundaries(steps, kinds);
    ASSERT_EQ(boundaries.size(), kinds.size());
    ASSERT_GE(kinds.size(), size_t(PEER_WHOLE_GAME_PARTS) + 1);
    PeerWholeGameSoakSetMs(runMs);
    const size_t logFrom = PeerRequestsLogged().size();
    LogCapture   lines;
    // The first round's part follows the world at once.
    std::unique_ptr<UiMsgLog> ui = std::make_unique<UiMsgLog>(WgChatCodes());
    ASSERT_NO_FATAL_FAILURE(Enter());

    WgScript script;
    for (const ContentPathTrapezoid& t : m_ground.map.planes[0].trapezoids)
        script.ground.push_back({(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4,
                                 (t.yTop + t.yBottom) / 2});
    for (SkillId s = 1; s < CONST_SKILLS && !script.skill; ++s)
        if (ConstSkillGet(s)->type == 1 && !(ConstSkillGet(s)->flags & SKILLFLAG_NO_STOP))
            script.skill = s;
    ASSERT_TRUE(script.skill);
    Do([&script] {
        const AgentId  me       = PEER_REQUESTS_AGENT;
        const SkillId  skills[] = {script.skill};
        const uint32_t copies[] = {0};
        CharCliSkillbarLoad(me, 1, skills, copies, 1);
        CharCliProfessionSet(me, 1, 2, 0);
        CharCliAttribSetPoints(me, 30, 30);
        const uint32_t kind = 1, rank = 3;
        CharCliAttribLoad(me, 1, &kind, &rank, &rank);
    });

    size_t                    next = 0;
    bool                      questKnown = false;
    const uint32_t            start      = ExeTimeGetMs();
    uint32_t                  nextOp = start + 1000, nextPoll = start;
    size_t                    baseline = 0, highest = 0;
    PeerScenarioProgress      progress{};
    size_t                    invalidBefore = 0, againBefore = 0, straysBefore = 0, chatRounds = 0, crowdThere = 0,
                              crowdSent = 0;
    size_t                    partRounds[PEER_WHOLE_GAME_PARTS] = {};
    while (!progress.done) {
        Pump();
        const uint32_t now = ExeTimeGetMs();
        if (now - start > 3 * runMs + 120000) {
            ADD_FAILURE() << "the game did not end; at round " << next << " of " << boundaries.size();
            break;
        }
        // The script plays until the last round's end; then the game closes.
        if (next < kinds.size() && int32_t(now - nextOp) >= 0) {
            const bool quests = questKnown && kinds[next] != PEER_WHOLE_GAME_QUESTS;
            Do([&script, quests] { script.Step(quests); });
            nextOp = now + 500 + script.rng() % 1000;
        }
        if (int32_t(now - nextPoll) < 0)
            continue;
        nextPoll = now + 50;
        progress = PeerScenarioGetProgress();
        ASSERT_FALSE(progress.failed) << "the peer's wait at round " << next << " timed out";
        if (!baseline && now - start >= warmupMs)
            baseline = WgResident();
        if (next >= boundaries.size() || progress.steps != boundaries[next].step)
            continue;
        // The peer waits at the round's end: everything before has been sent.
        const WgBoundary& b = boundaries[next];
        SCOPED_TRACE("round " + std::to_string(next) + " of part " + std::to_string(b.kind));
        bool arrived = false;
        EXPECT_TRUE(PumpUntil([&] {
            Do([&] { arrived = WgRoundIn(next); });
            return arrived;
        })) << "the round's herald token never came";
        std::string why;
        size_t      there = 0;
        Do([&] { EXPECT_TRUE(WgCrowdFollows(b, &there, &why)) << why; });
        crowdThere += there;
        crowdSent += b.targets.size();
        const bool firstQuests = b.kind == PEER_WHOLE_GAME_QUESTS && !questKnown;
        Do([&] { WgExpectPart(b.kind, *ui, firstQuests); });
        Do([&] { WgExpectCompanions(b.companions); });
        // The chat's hostile part: each line that is not coded text dropped
        // with its line; and a chat part after the first names the account
        // again (48), which replaces the first with a line.
        const size_t invalid = lines.Count(kWgInvalid), again = lines.Count(kWgAccountAgain);
        const size_t strays  = lines.Count(kWgNoHero) + lines.Count(kWgNoPet);
        EXPECT_EQ(invalid - invalidBefore, b.kind == PEER_WHOLE_GAME_CHAT ? PEER_WHOLE_GAME_CHAT_LINES : 0u);
        EXPECT_EQ(strays - straysBefore, b.kind == PEER_WHOLE_GAME_COMPANIONS ? PEER_WHOLE_GAME_COMPANIONS_LINES : 0u);
        straysBefore = strays;
        EXPECT_EQ(again - againBefore, b.kind == PEER_WHOLE_GAME_CHAT && chatRounds ? 1u : 0u);
        invalidBefore = invalid;
        againBefore   = again;
        chatRounds += b.kind == PEER_WHOLE_GAME_CHAT;
        ++partRounds[b.kind];
        questKnown = questKnown || b.kind == PEER_WHOLE_GAME_QUESTS;
        if (baseline) {
            highest = std::max(highest, WgResident());
            EXPECT_LE(highest, baseline + baseline / 10) << "resident bytes after the warm-up: " << baseline;
        }
        ++next;
        ui.reset();
        if (next < kinds.size())
            ui = std::make_unique<UiMsgLog>(kinds[next] == PEER_WHOLE_GAME_CHAT     ? WgChatCodes()
                                            : kinds[next] == PEER_WHOLE_GAME_QUESTS ? PeerQuestUiCodes()
                                                                                     : WgChatCodes());
        const uint32_t round = uint32_t(next);
        const bool     last  = next == kinds.size();
        Do([round, last] {
            CharMsgSend42(round);
            if (last)
                CharMsgSend97(u"");  // the end: the peer's walk of the player stops, then every agent goes
        });
    }
    EXPECT_EQ(next, boundaries.size());
    // The game closed: every agent went.
    bool gone = false;
    EXPECT_TRUE(PumpUntil([&] {
        Do([&gone] { gone = CharCliGetContext()->agentList.Count() == 0; });
        return gone;
    }));
    const size_t end = WgResident();
    EXPECT_GT(baseline, 0u);
    EXPECT_LE(end, baseline + baseline / 10) << "resident bytes after the warm-up: " << baseline;
    std::printf("[ soak ] %zu rounds (chat %zu, stats %zu, quests %zu, companions %zu) in %.1f s; resident after the warm-up %.1f MB, highest %.1f MB, at the end "
                "%.1f MB; the crowd going to or standing on its last point at %zu of %zu round ends; script: %u "
                "moves, %u skill uses, %u attribute raises, %u quest choices, %u merchant transactions\n",
                next, partRounds[0], partRounds[1], partRounds[2], partRounds[3], (ExeTimeGetMs() - start) / 1000.0,
                baseline / 1e6, std::max(highest, end) / 1e6, end / 1e6,
                crowdThere, crowdSent, script.ops[0], script.ops[1], script.ops[2], script.ops[3], script.ops[4]);

    // Every request of the script as the peer decoded it, in order: the
    // last marker ends them.
    const std::string last = "42: " + std::to_string(0xB4B4);
    Do([] { CharMsgSend42(0xB4B4); });
    std::vector<std::string> logged;
    EXPECT_TRUE(PumpUntil([&] {
        logged = PeerRequestsLogged();
        return !logged.empty() && logged.back() == last;
    }));
    std::vector<std::string> got;
    for (size_t i = logFrom; i < logged.size(); ++i) {
        const uint32_t id = uint32_t(std::strtoul(logged[i].c_str(), nullptr, 10));
        for (uint32_t want : {62u, 70u, 14u, 15u, 18u, 19u, 20u, 74u, 75u, 76u})
            if (id == want)
                got.push_back(logged[i]);
    }
    EXPECT_EQ(got.size(), script.want.size());
    for (size_t i = 0; i < std::min(got.size(), script.want.size()); ++i)
        if (got[i] != script.want[i]) {
            ADD_FAILURE() << "request " << i << ": the peer decoded " << got[i] << ", the script sent "
                          << script.want[i];
            break;
        }
    for (uint32_t op = 0; op < 5; ++op)
        EXPECT_GT(script.ops[op], 0u) << "operation " << op;
    // No error line but the chat's.
    size_t others = 0;
    for (size_t i = 0; i < lines.lines.size(); ++i)
        if (lines.severities[i] >= LOG_ERROR && lines.lines[i].find(kWgInvalid) == std::u16string::npos &&
            lines.lines[i].find(kWgAccountAgain) == std::u16string::npos &&
            lines.lines[i].find(kWgNoHero) == std::u16string::npos &&
            lines.lines[i].find(kWgNoPet) == std::u16string::npos && others++ < 5)
            ADD_FAILURE() << std::string(lines.lines[i].begin(), lines.lines[i].end());
    EXPECT_EQ(lines.Count(kWgInvalid), PEER_WHOLE_GAME_CHAT_LINES * chatRounds);
    EXPECT_EQ(lines.Count(kWgNoHero) + lines.Count(kWgNoPet),
              PEER_WHOLE_GAME_COMPANIONS_LINES * partRounds[PEER_WHOLE_GAME_COMPANIONS]);
    EXPECT_EQ(lines.Count(kWgAccountAgain), chatRounds - 1);
    EXPECT_EQ(CharCliGetDroppedCount(), 0u);
}

} // namespace
