// The in-game API: the value mappings through the real preference store, the
// upgrade slot names over every type and flag combination, the map category
// from the character's mission bits as the server sends them, the text
// display time, the camera setters' refusals, and the context across logins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmContext.h"
#include "peer/PeerParty.h"
#include "peer/PeerScenario.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"

namespace {

// ---- Value mappings ------------------------------------------------------------------------

struct MappingCase {
    uint32_t                                 pref;
    std::vector<std::pair<int32_t, int32_t>> pairs;  // {client, stored}, the default first
};

// Pref 17 is the row where the two forms drift apart: client 3 is stored as 7, and clients 4 to 7
// are stored one lower, so no client value is stored as 6. Prefs 16 and 18 put 2 first because an
// unknown stored form falls back to the first pair.
const MappingCase kMappings[] = {
    {0, {{1, 0}, {0, 1}}},
    {16, {{2, 2}, {0, 0}, {1, 1}}},
    {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
    {18, {{2, 2}, {0, 0}, {1, 1}}},
    {43, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
};

class GmApiPrefTest : public PrefFixture {};

TEST_F(GmApiPrefTest, ValueMappingsStoreAndReadBackThroughTheStore) {
    for (const MappingCase& c : kMappings) {
        SCOPED_TRACE(c.pref);
        // Starts at a value no table has, so a call that leaves the count unwritten fails the
        // comparison below.
        uint32_t rows = 99;
        ASSERT_TRUE(GmApiGetValueMapping(c.pref, &rows));
        EXPECT_EQ(rows, c.pairs.size());
        for (const auto& [client, stored] : c.pairs) {
            // Each pair is tested in both directions: set as a client value and read in stored
            // form, then written in stored form and read as a client value. A table that is right
            // one way only would fail.
            PrefSetValue(c.pref, client);
            EXPECT_EQ(PrefGetValueStored(c.pref), stored) << client;
            EXPECT_EQ(PrefGetValue(c.pref), client);
            PrefStoreValueStored(c.pref, stored, false);
            EXPECT_EQ(PrefGetValue(c.pref), client) << "stored " << stored;
        }
        // A stored form no pair holds reads as the default pair's value.
        PrefStoreValueStored(c.pref, 55, false);
        // For pref 16 this expects 2, the first pair's client value, and not 0 or the raw 55.
        EXPECT_EQ(PrefGetValue(c.pref), c.pairs[0].first);
    }
    // These ids mostly sit right beside mapped ones, so an off-by-one in the lookup shows up here.
    // An unmapped pref must also set the count to 0, not just return null.
    for (uint32_t pref : {1u, 15u, 19u, 42u, 44u}) {
        uint32_t rows = 99;
        EXPECT_EQ(GmApiGetValueMapping(pref, &rows), nullptr) << pref;
        EXPECT_EQ(rows, 0u) << pref;
    }
    uint32_t rows = 0;
    // Compares the pointers themselves, so two tables with equal contents would not pass.
    EXPECT_EQ(GmGetValueMapping(17, &rows), GmApiGetValueMapping(17, &rows)) << "one table under both names";
}

// ---- Upgrade slot names --------------------------------------------------------------------

TEST(GmApi, UpgradeSlotNameOverEveryTypeAndFlagCombination) {
    constexpr uint32_t NONE = 100298, A = 0x10000, B = 0x100000, ANY = 0x4000000;
    struct Row {
        uint32_t type, none, a, b, ab;  // flags 0, A, B, A|B
    };
    // With both flags set, A's name wins wherever A has one: type 2 gives 8624, not 8636. Types
    // 12, 22 and 24 have no name for A, so there A|B falls back to B's name.
    const Row kNamed[] = {
        {0, 8629, 53717, 8629, 53717},      {4, 8629, 53717, 8629, 53717},      {7, 8629, 53717, 8629, 53717},
        {13, 8629, 53717, 8629, 53717},     {16, 8629, 53717, 8629, 53717},     {19, 8629, 53717, 8629, 53717},
        {12, NONE, NONE, 39659, 39659},     {22, NONE, NONE, 39660, 39660},     {24, NONE, NONE, 39661, 39661},
        {2, NONE, 8624, 8636, 8624},        {5, NONE, 8625, 8637, 8625},        {15, NONE, 8626, 8638, 8626},
        {26, NONE, 8627, 8639, 8627},       {27, NONE, 8628, 8640, 8628},       {32, NONE, 21694, 21697, 21694},
        {35, NONE, 39535, 39539, 39535},    {36, NONE, 39536, 39540, 39536},
    };
    // Runs past the highest named type, 36, and through the gaps between the rows. A type without
    // a row expects NONE for all four combinations.
    for (uint32_t type = 0; type < 64; ++type) {
        const Row* row = nullptr;
        for (const Row& r : kNamed)
            if (r.type == type)
                row = &r;
        const uint32_t want[4] = {row ? row->none : NONE, row ? row->a : NONE, row ? row->b : NONE,
                                  row ? row->ab : NONE};
        // Same order as want above: index i pairs a flag combination with its expected name.
        const uint32_t flags[4] = {0, A, B, A | B};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(GmGetUpgradeSlotName(type, flags[i]), want[i]) << type << " " << std::hex << flags[i];
            // ANY is checked before type, A and B count for anything: even a type without a row
            // gives 39906.
            EXPECT_EQ(GmGetUpgradeSlotName(type, flags[i] | ANY), 39906u) << type;
            EXPECT_EQ(GmGetUpgradeSlotName(type, flags[i] | 0x1 | 0x80000000), want[i]) << "other bits ignored";
        }
    }
    EXPECT_EQ(GmGetUpgradeSlotName(0xFFFFFFFF, 0), NONE);
}

TEST(GmApi, TextDisplayTimeCountsUtf16Units) {
    // The expected times fit one second plus 0.075 for each UTF-16 unit: 20 letters give 1 + 1.5 =
    // 2.5, and the surrogate pair below gives 1 + 0.15 = 1.15.
    EXPECT_FLOAT_EQ(GmGetTextDisplayTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmGetTextDisplayTime(u"abcdefghijklmnopqrst"), 2.5f);
    // A character outside the basic plane counts twice.
    EXPECT_FLOAT_EQ(GmGetTextDisplayTime(u"\U0001F600"), 1.15f);
}

// ---- Camera setters --------------------------------------------------------------------------

TEST(GmApi, CameraSettersRefuseWhatTheCameraCannotTake) {
    GmCamInit();
    GmApiSetCameraFov(60.0f);
    Vec3  eye, target;
    float fov = 0;
    // Initialises the camera again before each reading, so the angle compared is the one a freshly
    // started camera has, not one left over from an earlier query.
    auto  rigFov = [&] {
        GmCamInit();
        GmCamQueryView(&eye, &target, &fov);
        return fov;
    };
    const float sixty = rigFov();
    // The setter takes degrees and the view reports radians: 60 degrees is about 1.0472.
    EXPECT_NEAR(sixty, 60.0f * 3.14159265f / 180.0f, 1e-5f);
    LogCapture log;
    // Both ends of the range, 0 and 180, are refused themselves. NaN needs its own case because
    // every ordered comparison with it is false, so a test for "too small or too large" alone
    // would let it through.
    for (float bad : {0.0f, -5.0f, 180.0f, 500.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        GmApiSetCameraFov(bad);
        // Exact equality is intended: a refused value must leave the earlier angle untouched, not
        // clamp it to a limit.
        EXPECT_EQ(rigFov(), sixty) << bad;
    }
    EXPECT_GE(log.Count(u"Camera field of view"), 6u);
    GmApiSetCameraFov(90.0f);
    EXPECT_NEAR(rigFov(), 3.14159265f / 2.0f, 1e-5f);
}

// ---- Map category ----------------------------------------------------------------------------

constexpr uint32_t kGmProtocol = 0x3F;

class GmApiMapCategory : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kGmProtocol, {CharMsgRegisterMessages}); }
    // The character context is shared by the tests of this program, so progress or unlock bits
    // left set here would open maps in a later test.
    void TearDown() override {
        CharCliContext* c = CharCliGetContext();
        for (BitArray& bits : c->mapProgressBits)
            bits.Clear();
        c->mapUnlockBits.Clear();
        CharCliReset();
        CloseProtocol();
    }
    // Packs the words as raw bytes in the machine's own order. An empty list becomes an empty byte
    // argument, which is how a set with no bits is sent.
    static PeerArg Words(std::vector<uint32_t> w) {
        std::vector<uint8_t> b(4 * w.size());
        std::memcpy(b.data(), w.data(), b.size());
        return PeerArg::B(b);
    }
    // The four progress sets of message 148 (A, B, C, D) and the extra set.
    void SendProgress(std::vector<uint32_t> a, std::vector<uint32_t> c) {
        ASSERT_NO_FATAL_FAILURE(
            RecvPacked(PeerScenarioBuild(148, {Words(a), Words({}), Words(c), Words({}), Words({})})));
    }
    // Bit n goes to word n / 32 at position n % 32: bit 117 is bit 21 of word 3, so the result
    // grows to four words. The bits may come in any order, and no bits give no words.
    static std::vector<uint32_t> WithBits(std::initializer_list<uint32_t> bits) {
        std::vector<uint32_t> w;
        for (uint32_t bit : bits) {
            if (w.size() <= bit / 32)
                w.resize(bit / 32 + 1);
            w[bit / 32] |= 1u << (bit % 32);
        }
        return w;
    }
};

TEST_F(GmApiMapCategory, Map38OpensWhen116To118AreAllMarked) {
    struct Case {
        std::initializer_list<uint32_t> a, c;
        uint32_t                        want;
    };
    // Category 10 means still closed and 5 means open. Each of the three maps may be marked in
    // either set, so the marks can be split between A and C. The last row marks only other bits,
    // including the neighbours 115 and 119.
    const Case kCases[] = {
        {{}, {}, 10},
        {{116, 117}, {}, 10},
        {{116}, {117}, 10},
        {{116, 117, 118}, {}, 5},
        {{116}, {117, 118}, 5},
        {{}, {116, 117, 118}, 5},
        {{116, 118}, {117}, 5},
        {{115, 119}, {1, 2}, 10},
    };
    for (const Case& k : kCases) {
        // Each message must replace the earlier sets, not add to them. Otherwise the last row
        // would still see 116 to 118 from the rows before it and give 5.
        ASSERT_NO_FATAL_FAILURE(SendProgress(WithBits(k.a), WithBits(k.c)));
        EXPECT_EQ(GmGetMapCategory(38), k.want) << k.a.size() << " " << k.c.size();
    }
    // Sets of three words hold no bit from 96 on.
    ASSERT_NO_FATAL_FAILURE(SendProgress({~0u, ~0u, ~0u}, {~0u, ~0u, ~0u}));
    // Bits 116 to 118 would lie in the fourth word, so they have to read as unset even though
    // every bit sent is set.
    EXPECT_EQ(GmGetMapCategory(38), 10u);
}

TEST_F(GmApiMapCategory, LockedMapsUntilProgressOrUnlock) {
    // CONST_MISSIONS is no valid id and stands for "not found yet". The search stops once both
    // maps are found.
    uint32_t locked = CONST_MISSIONS, plain = CONST_MISSIONS;
    for (uint32_t id = 0; id < CONST_MISSIONS && (locked == CONST_MISSIONS || plain == CONST_MISSIONS); ++id) {
        // Map 38 has its own rule, tested above, and would not show the general one.
        if (id == 38)
            continue;
        const uint32_t* w = ConstMissionGetClientData(id)->word;
        const bool lockable = (w[1] == 4 || w[1] == 5) && (w[4] & 0x100);
        // A map whose own category is 10 is passed over for both roles, because 10 is also the
        // answer for a locked map and the test could not tell the two apart.
        if (lockable && w[14] != 1453 && w[3] != 10 && locked == CONST_MISSIONS)
            locked = id;
        if (!lockable && w[3] != 10 && plain == CONST_MISSIONS)
            plain = id;
    }
    ASSERT_LT(locked, CONST_MISSIONS) << "the table holds a lockable map";
    ASSERT_LT(plain, CONST_MISSIONS);
    const uint32_t* row = ConstMissionGetClientData(locked)->word;

    EXPECT_EQ(GmGetMapCategory(locked), 10u);
    EXPECT_EQ(GmGetMapCategory(plain), ConstMissionGetClientData(plain)->word[3]);
    // Progress in either bit of the map opens it.
    ASSERT_NO_FATAL_FAILURE(SendProgress(WithBits({locked}), {}));
    EXPECT_EQ(GmGetMapCategory(locked), row[3]);
    ASSERT_NO_FATAL_FAILURE(SendProgress({}, {}));
    // Empty sets lock the map again, so the unlock bit sent next is the only thing that can open
    // it.
    EXPECT_EQ(GmGetMapCategory(locked), 10u);
    // So does the unlock bit the server sets (message 251).
    ASSERT_NO_FATAL_FAILURE(Recv({251, row[14], 0, 0}));
    EXPECT_EQ(GmGetMapCategory(locked), row[3]);
}

TEST(GmApi, MapCategoryBeyondTheTableIsZero) {
    LogCapture log;
    for (uint32_t id : {880u, 881u, 0xFFFFFFFFu})
        EXPECT_EQ(GmGetMapCategory(id), 0u) << id;
    // Counts exactly one log line for each refused id.
    EXPECT_EQ(log.Count(u"beyond the mission table"), 3u);
}

// ---- Party tests --------------------------------------------------------------------------------

// The peer's party scenario up to its first wait: its own party 7 holds
// players 100, 101 and 102, heroes and henchmen.
class GmApiParty : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(0x3D, {PartyCliRegisterMessages});
        // Replays only the leading SEND steps. The first step of another kind ends the setup,
        // leaving the party as those messages built it.
        for (const PeerStep& step : PeerPartySteps()) {
            if (step.kind != PeerStep::SEND)
                break;
            ASSERT_NO_FATAL_FAILURE(RecvPacked(PeerScenarioBuild(step.id, step.args)));
        }
    }
    void TearDown() override {
        // The second argument names the bits to clear, undoing the test's (OBSERVER, 0). The flags
        // and player id live in shared mission state and would otherwise carry over into later
        // tests.
        MissionCliSetPlayerFlags(0, OBSERVER);
        MissionCliContext()->m_playerId = 0;
        PartyCliReset();
        CloseProtocol();
    }
    static constexpr uint32_t OBSERVER = 0x10;
};

TEST_F(GmApiParty, PlayersAndAgentsOfThePeersPartyByTheLocalPlayerAndObserverMode) {
    uint32_t index = 0;
    // Makes sure the party really holds 101, so the refusals below cannot come from an empty
    // party.
    ASSERT_TRUE(PartyCliFindPlayer(0, 101, &index)) << "the scenario's own party holds player 101";
    EXPECT_FALSE(GmIsPartyPlayer(0));
    EXPECT_FALSE(GmIsPartyAgent(0));
    EXPECT_FALSE(GmIsPartyPlayer(100)) << "no local player yet";

    MissionCliContext()->m_playerId = 100;
    // The local player counts by id alone, while 101 below is refused although the party list
    // holds it.
    EXPECT_TRUE(GmIsPartyPlayer(100));
    // The local player's agent has no view yet (its player record comes
    // first): it carries no party flag, and nothing else is a member.
    EXPECT_FALSE(GmIsPartyPlayer(101));
    EXPECT_FALSE(GmIsPartyPlayer(999));
    EXPECT_FALSE(GmIsPartyAgent(500)) << "no controlled agent";

    // Observer mode: every player and agent counts, no player and no agent not.
    MissionCliSetPlayerFlags(OBSERVER, 0);
    for (uint32_t id : {100u, 101u, 999u, 12345u}) {
        EXPECT_TRUE(GmIsPartyPlayer(id)) << id;
        EXPECT_TRUE(GmIsPartyAgent(id)) << id;
    }
    // The zero check must come before the observer shortcut, which accepts even ids no party
    // holds, such as 12345.
    EXPECT_FALSE(GmIsPartyPlayer(0));
    EXPECT_FALSE(GmIsPartyAgent(0));
}

// ---- Context -----------------------------------------------------------------------------------

TEST(GmContext, ResetEmptiesTheChoicesAndKeepsTheRecord) {
    GmContextCreate();
    GmContext* c = GmContextGet();
    EXPECT_EQ(c->battleType, 11);
    EXPECT_EQ(c->worldMapZoom, 1.0f);
    // An empty name is one terminating zero, not an empty array, so the count is 1.
    ASSERT_EQ(c->partyNameCategory4.Count(), 1u);
    EXPECT_EQ(c->partyNameCategory4[0], u'\0');
    EXPECT_GE(c->heroCommanders.Capacity(), 7u);

    // What the windows chose during the first account's session.
    c->deckBuilderValue[3] = 9;
    // Changes fields of several kinds, arrays, plain numbers and text, so that a reset which
    // misses one of them shows up below.
    c->heroCommanders.Add({0, 2, 77});
    c->heroCommanderSlot[2] = 77;
    c->worldMapZoom = 3.0f;
    c->battleType   = 4;
    c->partyNameCategory15.Clear();
    for (char16_t ch : std::u16string_view(u"Wardens"))
        c->partyNameCategory15.Add(ch);
    c->partySearchTab = 2;

    GmContextReset();  // the second account logs in
    // The reset works in place: a pointer taken before the login change stays valid.
    EXPECT_EQ(GmContextGet(), c);
    EXPECT_EQ(c->deckBuilderValue[3], 0);
    EXPECT_EQ(c->heroCommanders.Count(), 0u);
    EXPECT_EQ(c->heroCommanderSlot[2], 0u);
    EXPECT_EQ(c->worldMapZoom, 1.0f);
    EXPECT_EQ(c->battleType, 11);
    // The text was left as seven letters without a terminator, so the reset has to drop them and
    // put the single zero back.
    ASSERT_EQ(c->partyNameCategory15.Count(), 1u);
    EXPECT_EQ(c->partyNameCategory15[0], u'\0');
    EXPECT_EQ(c->partySearchTab, 0u);

    GmContextDestroy();  // the leak checker sees the arrays freed
    EXPECT_FALSE(GmContextExists());
}

// Needs no context to exist at the start, which holds because the test above destroys its own.
// Each EXPECT_DEATH body runs in a child process, so the context created in the last one never
// reaches this process.
TEST(GmContextDeathTest, MisuseEndsTheProgram) {
    EXPECT_DEATH(GmContextGet(), "s_context");
    EXPECT_DEATH(GmContextReset(), "s_context");
    EXPECT_DEATH(
        {
            GmContextCreate();
            GmContextCreate();
        },
        "!s_context");
}

}  // namespace
