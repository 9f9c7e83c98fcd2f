// Map travel and connection: the game-server client's results handed to the
// mission client as event 36 carries them, its requests taken by a recorder;
// the server's messages through the real formats (GameMsgTest). The resume
// record against its writer (content/ContentMission) and zlib's CRC-32.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Comm/CommCliCmd.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Engine/Event/Evt.h"
#include "content/ContentMission.h"
#include "support/ArchiveFiles.h"
#include "support/FileFaults.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"

namespace {

// Drives the mission client without a network by standing on both of its sides. A table of
// recording callbacks replaces the game-server client, so each request becomes an entry in
// g_calls, while the fixture's helpers build result events as bytes and hand them back as answers.
// A test therefore alternates client calls, faked results and received messages, then checks the
// order and arguments of the requests, the interface messages and the log. The resume tests add a
// real archive in a temporary folder, which must be open as the default one before the client
// writes or reads its record.
constexpr uint32_t kTravelProtocol = 0x3D;

// One recorded request: the callback's name and its arguments as plain words. Pointer arguments
// are dropped or cut down, and the timer's delay is not kept, so a test cannot check those through
// a Call.
struct Call {
    std::string           op;
    std::vector<uint32_t> v;
};
// Global because the callbacks are lambdas that capture nothing and so cannot reach the fixture.
// SetUp empties it; a test clears it again where an earlier request could satisfy a later check.
std::vector<Call> g_calls;
bool              g_mapCreated;
// Neither timerCancel nor SetUp resets this, so a test that wants to prove a timer was added must
// set it to null first.
void (*g_timer)(const EvtMsg&, const void*);  // the last timer added

// Reads word i of a 24-byte location, with i from 0 to 5. The copy avoids an unaligned or wrongly
// typed read of the byte array.
uint32_t LocWord(const uint8_t location[24], uint32_t i) {
    uint32_t w;
    std::memcpy(&w, location + 4 * i, 4);
    return w;
}

// The entries are matched to the members of MissionCliGcOps by position, so a new or moved member
// there needs the same change here. The order of words pushed into v is what the tests compare
// against; for a connection, the location shrinks to its first word.
const MissionCliGcOps kRecorder = {
    [](uint32_t gameType, uint32_t missionId, uint32_t district, uint32_t territory, const char16_t*, const uint8_t*,
       const uint8_t*, uint32_t language) {
        g_calls.push_back({"travel", {gameType, missionId, district, territory, language}});
    },
    [] { g_calls.push_back({"travelDefault", {}}); },
    [](uint32_t gameType, uint32_t missionId, const uint8_t location[24], uint32_t value, uint32_t guildValue,
       uint32_t secondValue) {
        g_calls.push_back({"connect", {gameType, missionId, LocWord(location, 0), value, guildValue, secondValue}});
    },
    [](uint32_t kind) { g_calls.push_back({"cancel", {kind}}); },
    [](uint32_t how) { g_calls.push_back({"close", {how}}); },
    [](float, void (*handler)(const EvtMsg&, const void*), uint32_t key) {
        g_calls.push_back({"timerAdd", {key}});
        g_timer = handler;
    },
    [](void (*)(const EvtMsg&, const void*), uint32_t key) { g_calls.push_back({"timerCancel", {key}}); },
    [] { return g_mapCreated; },
    [](uint32_t missionId) { g_calls.push_back({"mapId", {missionId}}); },
};

// The location blocks the results carry: word 0 tells them apart.
NetAddress Location(uint32_t tag) {
    // The rest of the address stays zero, which is why the tests can expect exact zeros after the
    // tag when a whole location is passed on.
    NetAddress a{};
    std::memcpy(&a, &tag, 4);
    return a;
}

// Lays out a result event as three header words (kind, 0, size of the record) followed by the
// record's bytes. A lost connection with reason 3 is thus 16 bytes: the kind, 0, 4 and 3. The
// record is copied bytewise, so T must be trivially copyable.
template <class T>
std::vector<uint8_t> Event(uint32_t kind, const T& record) {
    std::vector<uint8_t> e(12 + sizeof(T));
    const uint32_t hdr[3] = {kind, 0, sizeof(T)};
    std::memcpy(e.data(), hdr, 12);
    std::memcpy(e.data() + 12, &record, sizeof(T));
    return e;
}

class MsCliTravelTest : public GameMsgTest {
protected:
    // The recorder goes in before a test can make a request, and the calls and the map flag of the
    // previous test are wiped because they are globals.
    void SetUp() override {
        PrefInit();
        OpenProtocol(kTravelProtocol, {MissionCliRegisterMessages});
        MissionCliSetGcOpsForTest(&kRecorder);
        g_calls.clear();
        g_mapCreated = false;
    }
    // Takes the recorder out so that later code does not call into this test's table, and closes
    // an archive the test left open while its folder still exists.
    void TearDown() override {
        MissionCliSetGcOpsForTest(nullptr);
        if (m_archive)
            UseArchive(false);
        CloseProtocol();
    }

    void Result(const std::vector<uint8_t>& e) { MissionCliOnGameResult(uint32_t(e.size()), e.data()); }
    // Answers a travel request. The value is fixed at 0x77, so that number in a later connect call
    // or in a stored resume record shows that it came from this answer.
    void Travelled(uint32_t code, uint32_t gameType, uint32_t mission, uint32_t tag, uint32_t extra = 0) {
        GcGameRequestRecord r{};
        r.error    = code;
        r.gameType = gameType;
        r.p1       = mission;
        r.p2       = extra;
        r.address  = Location(tag);
        r.value    = 0x77;
        Result(Event(GC_RECORD_GAME_REQUEST, r));
    }
    // Answers a connection request; the tag becomes word 0 of the location, which lets a test tell
    // which of two connections was answered.
    void Connected(uint32_t code, uint32_t tag) {
        GcGamePlayRecord r{};
        r.error      = code;
        r.gameField1 = 11;
        r.address    = Location(tag);
        Result(Event(GC_RECORD_GAME_PLAY, r));
    }
    void Closed(uint32_t reason) { Result(Event(GC_RECORD_GAME_LOST, reason)); }

    std::vector<std::string> Ops() {
        std::vector<std::string> ops;
        for (const Call& c : g_calls)
            ops.push_back(c.op);
        return ops;
    }
    // Finds the newest call of that name, or null. The loop tests i before lowering it, so the
    // unsigned index reaches 0 and an empty list ends at once. The pointer leads into g_calls and
    // is dead after the next clear or recorded call.
    const Call* Last(const std::string& op) {
        for (size_t i = g_calls.size(); i-- > 0;)
            if (g_calls[i].op == op)
                return &g_calls[i];
        return nullptr;
    }

    // The archive the resume record lives in, as the default context's.
    void UseArchive(bool on) {
        // Closing also sets m_archive to null, which keeps TearDown from closing the same archive
        // a second time.
        if (on)
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        else
            ArchiveCloseDefault(m_archive, m_context), m_archive = nullptr;
    }
    void StoreResume(const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenId(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    // Returns an empty vector when the file does not exist, which the tests read as no record. The
    // bytes are copied out before the unlock, since the locked data must not be used afterwards.
    std::vector<uint8_t> StoredResume() {
        HFile file = FileOpenId(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t       bytes = 0;
        const uint8_t* data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
        std::vector<uint8_t> out(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(HandleRecOf(file));
        return out;
    }

    TempFolder m_folder;
    HArchive   m_archive = nullptr;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so that an archive which grew in an earlier round leaves no tail behind the
// restored bytes.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The build and the minute are taken at the time of the call because decoding checks both. The
// location and character bytes differ from one another, so a shifted or swapped field would show
// up in a comparison.
ContentResume FreshResume() {
    ContentResume r{};
    r.build        = PropGetBuildId();
    r.gameType     = 4;
    r.missionId    = 10;
    r.instanceFlag = 1;
    for (uint32_t i = 0; i < 24; ++i)
        r.location[i] = uint8_t(0x40 + i);
    r.value       = 0x1234;
    r.secondValue = 9;
    for (uint32_t i = 0; i < 16; ++i)
        r.characterId[i] = uint8_t(i * 3);
    r.minutes = TimeGetMinutes();
    return r;
}

// ---- Travel and connection ----

TEST_F(MsCliTravelTest, EnteringTheWorldTravelsThenConnectsToTheAnsweredMap) {
    UiMsgLog log({{MISSION_UI_CONNECTING, 3, 0}, {MISSION_UI_RESULT, 8, 0}});
    MissionCliEnterWorld(5);
    EXPECT_TRUE(MissionCliIsTransferPending());
    EXPECT_EQ(Ops(), (std::vector<std::string>{"travelDefault"}));
    Travelled(0, 4, 10, 0xAB);
    ASSERT_TRUE(Last("connect"));
    // Game type, mission, location, value, guild value, the travel's flag.
    EXPECT_EQ(Last("connect")->v, (std::vector<uint32_t>{4, 10, 0xAB, 0x77, 0, 1}));
    // The event context names the mission in a crash report from here on.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"travelDefault", "mapId", "connect"}));
    EXPECT_EQ(Last("mapId")->v, (std::vector<uint32_t>{10}));
    ASSERT_EQ(log.Of(MISSION_UI_CONNECTING).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_CONNECTING)[0].words, (std::vector<uintptr_t>{10, 0, 1}));
    EXPECT_TRUE(MissionCliIsTransferPending()) << "connecting";
    Connected(0, 0xAB);
    EXPECT_EQ(MissionCliIsConnected(), 1u);
    EXPECT_FALSE(MissionCliIsTransferPending());
    ASSERT_EQ(log.Of(MISSION_UI_RESULT).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_RESULT)[0].words[1], 0xABu);
    uint8_t location[24];
    MissionCliGetConnectLocation(location);
    EXPECT_EQ(LocWord(location, 0), 0xABu);
}

// Code 20 retries only a join or a travel that named a mission; after
// entering the world it reaches the interface.
TEST_F(MsCliTravelTest, CodeTwentyRetriesOnlyAJoinOrAMissionTravel) {
    UiMsgLog log({{MISSION_UI_RESULT, 8, 0}});
    MissionCliEnterWorld(0);
    Travelled(20, 0, 0, 0x51, 0x99);
    EXPECT_EQ(Last("travel"), nullptr);
    ASSERT_EQ(log.Of(MISSION_UI_RESULT).size(), 1u);
    // Eight words: the code, the six words of the location (the tag 0x51 and five zeros), and the
    // answer's extra value 0x99.
    EXPECT_EQ(log.Of(MISSION_UI_RESULT)[0].words, (std::vector<uintptr_t>{20, 0x51, 0, 0, 0, 0, 0, 0x99}));

    MissionCliRedirect(4, 33, 2, 1, 3);
    Travelled(20, 0, 0, 0);
    ASSERT_TRUE(Last("travel"));
    // The retry does not repeat the redirect's 4, 33, 2, 1, 3. It asks for game type 1 with
    // mission 0 and district 0, territory -3 and language -1, the last two seen here as unsigned
    // words.
    EXPECT_EQ(Last("travel")->v, (std::vector<uint32_t>{1, 0, 0, 0xFFFFFFFD, 0xFFFFFFFF}));
    uint8_t key[16] = {1};
    MissionCliRequestJoin(6, key);
    // Without this the redirect's travel, still in the list, would satisfy the check below even if
    // the join were not retried.
    g_calls.clear();
    Travelled(20, 0, 0, 0);
    EXPECT_TRUE(Last("travel"));
    // A cancelled travel is no failure to report.
    log.Clear();
    Travelled(GC_ERROR_CANCELLED, 0, 0, 0);
    EXPECT_TRUE(log.Of(MISSION_UI_RESULT).empty());
}

TEST_F(MsCliTravelTest, ARetryRepeatsTheStoredRequest) {
    MissionCliRedirect(0x24, 12, 5, 2, 7);  // the bits above the game type travel unchanged
    g_calls.clear();
    MissionCliRetryTravel();
    ASSERT_TRUE(Last("travel"));
    // The redirect takes its third and fourth arguments in the other order from the travel
    // request: 5, 2 goes in and district 2, territory 5 comes out.
    EXPECT_EQ(Last("travel")->v, (std::vector<uint32_t>{0x24, 12, 2, 5, 7}));
    LogCapture lines;
    g_calls.clear();
    MissionCliRedirect(17, 12, 0, 0, 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(lines.Has(u"RedirectMission: 12 00000011"));
}

// A connection the server pushes while one is in progress waits for its
// result, and is made right after it, even when that result is an error.
TEST_F(MsCliTravelTest, APushedConnectionIsMadeRightAfterTheCurrentOneAnswers) {
    for (uint32_t code : {0u, 9u}) {
        SCOPED_TRACE(code);
        MissionCliResetGame();
        g_calls.clear();
        MissionCliEnterWorld(0);
        Travelled(0, 4, 10, 0x01);
        uint8_t block[24] = {0x21};
        // The message names game type 3, mission 12 and value 0x55 along with its own location
        // block, so the connection can be made later without another travel. It comes out as 3,
        // 12, 0x21, 0x55 with both remaining values 0.
        Recv({421, reinterpret_cast<MsgSlot>(block), 3, 0xFE, 12, 1, 0x55});
        EXPECT_EQ(Ops(), (std::vector<std::string>{"travelDefault", "mapId", "connect"})) << "kept";
        Connected(code, 0x01);
        ASSERT_TRUE(Last("connect"));
        EXPECT_EQ(Last("connect")->v, (std::vector<uint32_t>{3, 12, 0x21, 0x55, 0, 0}));
        EXPECT_TRUE(MissionCliIsTransferPending());
        Connected(0, 0x21);
        EXPECT_FALSE(MissionCliIsTransferPending());
        EXPECT_EQ(MissionCliIsConnected(), 1u);
        MissionCliSetPlayerFlags(0, PLAYER_FLAG_CONNECTED);
    }
    // Pushed while nothing is in progress: made at once.
    g_calls.clear();
    MissionCliSetGameFlags(0, 0xFFFF);
    uint8_t block[24] = {0x31};
    Recv({421, reinterpret_cast<MsgSlot>(block), 2, 0xFD, 14, 0, 1});
    // There is no travel in this list because the pushed message already carries the location to
    // connect to.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"mapId", "connect"}));
}

// The stay flag: only a second connection to the outpost that is loaded,
// with the instance flag 1.
TEST_F(MsCliTravelTest, TheStayFlagMarksOnlyASecondConnectionToTheLoadedOutpost) {
    UiMsgLog log({{MISSION_UI_CONNECTING, 3, 0}});
    uint8_t  location[24] = {};
    Recv({409, 1, 10, MISSION_MAP_OUTPOST, 1, 0, 0});
    struct Case {
        bool      created;
        MissionId mission;
        uint32_t  flag;
        uint32_t  stay;
    };
    // The first row meets all the conditions and each other row breaks just one: no map created,
    // another mission, flag 0, flag 2. The last shows that the flag must equal 1 and not merely be
    // nonzero.
    const Case cases[] = {{true, 10, 1, 1}, {false, 10, 1, 0}, {true, 11, 1, 0}, {true, 10, 0, 0}, {true, 10, 2, 0}};
    for (const Case& c : cases) {
        g_mapCreated = c.created;
        MissionCliConnectMap(1, c.mission, c.flag, location, 0, 0, 0);
        EXPECT_EQ(log.Of(MISSION_UI_CONNECTING).back().words[1], c.stay) << c.mission << " " << c.flag;
    }
    Recv({409, 1, 10, MISSION_MAP_GAME, 1, 0, 0});
    g_mapCreated = true;
    MissionCliConnectMap(1, 10, 1, location, 0, 0, 0);
    EXPECT_EQ(log.Of(MISSION_UI_CONNECTING).back().words[1], 0u) << "a game map";
}

TEST_F(MsCliTravelTest, ASecondSuccessfulConnectionKeepsTheFirst) {
    LogCapture lines;
    Connected(0, 1);
    EXPECT_EQ(MissionCliIsConnected(), 1u);
    Connected(0, 2);
    EXPECT_EQ(MissionCliIsConnected(), 1u);
    EXPECT_TRUE(lines.Has(u"a map connection answered while one is up"));
}

TEST_F(MsCliTravelTest, EachTransactionKindIsCancelledOnce) {
    MissionCliEnterWorld(0);
    MissionCliCancelTransfer();
    MissionCliCancelTransfer();
    EXPECT_EQ(Ops(), (std::vector<std::string>{"travelDefault", "cancel"}));
    EXPECT_EQ(g_calls[1].v[0], 15u);
    Travelled(GC_ERROR_CANCELLED, 0, 0, 0);
    uint8_t location[24] = {};
    MissionCliConnectMap(1, 2, 0, location, 0, 0, 0);
    g_calls.clear();
    // The first call sends the cancel and a close. The second finds the connection already marked
    // as cancelled and sends just the close, and the transfer cancel after it sends nothing, which
    // gives cancel, close, close.
    MissionCliCancelConnect();
    MissionCliCancelConnect();
    MissionCliCancelTransfer();
    EXPECT_EQ(Ops(), (std::vector<std::string>{"cancel", "close", "close"}));
    EXPECT_EQ(g_calls[0].v[0], 16u);
    // The result clears the mark: the next connection can be cancelled again.
    Connected(GC_ERROR_CANCELLED, 0);
    MissionCliConnectMap(1, 2, 0, location, 0, 0, 0);
    g_calls.clear();
    MissionCliCancelTransfer();
    EXPECT_EQ(Ops(), (std::vector<std::string>{"cancel"}));
}

// A mission whose category has no game type for its flag logs and travels
// nowhere.
TEST_F(MsCliTravelTest, AnErrorRedirectWithoutAGameTypeTravelsNowhere) {
    // CONST_MISSIONS stands for not found yet. The loop stops once it has a mission of each kind,
    // one whose category and flag give a game type and one whose do not; the flag is set for
    // categories 2, 14 and 18.
    MissionId none = CONST_MISSIONS, some = CONST_MISSIONS;
    for (MissionId m = 0; m < CONST_MISSIONS && (none == CONST_MISSIONS || some == CONST_MISSIONS); ++m) {
        uint32_t category = ConstMissionGetClientData(m)->word[3];
        uint32_t flag     = category == 2 || category == 14 || category == 18;
        (MissionCliGetGameType(m, flag) == GAME_TYPES ? none : some) = m;
    }
    ASSERT_LT(none, CONST_MISSIONS);
    ASSERT_LT(some, CONST_MISSIONS);
    LogCapture lines;
    Recv({401, none});
    EXPECT_TRUE(g_calls.empty());
    const std::string number = std::to_string(none);
    EXPECT_TRUE(lines.Has((u"OnErrorRedirect: ms" + std::u16string(number.begin(), number.end())).c_str()));
    Recv({401, some});
    ASSERT_TRUE(Last("travel"));
    EXPECT_EQ(Last("travel")->v[1], some);
}

TEST_F(MsCliTravelTest, GameTypesFollowTheCategoryTable) {
    // Gives the first mission of a category, or CONST_MISSIONS if the table has none, in which
    // case the row is skipped.
    auto missionOf = [](uint32_t category) {
        for (MissionId m = 0; m < CONST_MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->word[3] == category)
                return m;
        return CONST_MISSIONS;
    };
    // (category, flag, game type) from the table's first matching row.
    const uint32_t cases[][3] = {{1, 0, 5}, {1, 1, 6}, {13, 0, 0}, {12, 0, 7}, {12, 1, 8}, {2, 1, 1}, {4, 0, 2}};
    for (const auto& c : cases) {
        MissionId m = missionOf(c[0]);
        if (m == CONST_MISSIONS)
            continue;
        EXPECT_EQ(MissionCliGetGameType(m, c[1]), c[2]) << "category " << c[0];
    }
    // The id just past the last mission gives the same result as a mission without a game type, so
    // callers need one check for both.
    EXPECT_EQ(MissionCliGetGameType(CONST_MISSIONS, 0), GAME_TYPES);
}

// ---- The end of a connection ----

TEST_F(MsCliTravelTest, LeavingTheGameResetsTheClientsInTheirOrder) {
    std::vector<std::string> steps;
    for (uint32_t i = 0; i < MissionCliGetLeaveStepCount(); ++i)
        steps.push_back(MissionCliGetLeaveStepName(i));
    // The order of account, cinematic, commands, party, character, item,
    // guild, trade, of the clients built so far, after the mission's own.
    EXPECT_EQ(steps, (std::vector<std::string>{"manifests", "mission", "account", "cinematic", "commands", "party",
                                               "character", "item", "guild", "trade"}));

    UiMsgLog log({{MISSION_UI_CLOSED, 0, 0}});
    // The kept command, the loaded mission and the trade offer give several clients something to
    // lose, so that the checks after the close can see their resets happen.
    CommCliKeepCommand(u"/age");
    Recv({409, 1, 10, MISSION_MAP_GAME, 1, 0, 0});
    Connected(0, 1);
    ASSERT_TRUE(TradeCliSubmitOffer(500));
    LogCapture lines;
    Closed(3);
    EXPECT_EQ(lines.Count(u"Mission: left the game"), 1u);
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_EQ(MissionCliGetMissionId(), MISSION_ID_NONE);
    EXPECT_EQ(CommCliGetCommandTable()->slot[0], nullptr);
    ASSERT_EQ(log.Of(MISSION_UI_CLOSED).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_CLOSED)[0].words[0], 3u);
}

// The player's leave closes the map connection in the orderly way, which
// reports nothing back; the leave's own timer then ends the game as the
// client's close (reason 1). Without a game it asks nothing.
TEST_F(MsCliTravelTest, ALeaveClosesInOrderAndEndsTheGameAsTheClientsClose) {
    UiMsgLog log({{MISSION_UI_CLOSED, 0, 0}});
    Recv({409, 1, 10, MISSION_MAP_GAME, 1, 0, 0});
    Connected(0, 1);
    ASSERT_EQ(MissionCliIsConnected(), 1u);
    g_calls.clear();
    // Cleared so that a timer found below must come from this leave.
    g_timer = nullptr;
    MissionCliLeaveMap();
    ASSERT_TRUE(Last("close"));
    EXPECT_EQ(Last("close")->v, std::vector<uint32_t>{0}) << "orderly";
    ASSERT_TRUE(g_timer);
    EXPECT_EQ(MissionCliIsConnected(), 1u) << "ended only once the leave's turn is over";
    EXPECT_TRUE(log.Of(MISSION_UI_CLOSED).empty());
    // The recorder stores the handler and does not run it, so the test decides when the leave's
    // turn ends and can look at the state before and after.
    g_timer(EvtMsg{}, nullptr);
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    ASSERT_EQ(log.Of(MISSION_UI_CLOSED).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_CLOSED)[0].words[0], MISSION_CLOSE_REASON_OWN);

    g_calls.clear();
    MissionCliLeaveMap();
    EXPECT_TRUE(g_calls.empty()) << "no game to leave";
}

TEST_F(MsCliTravelTest, AKeptCommandIsResentOnlyFromAFilledSlot) {
    CommCliFreeCommands();
    // Sixteen lines bring the position back to 0; the seventeenth takes the first slot again and
    // leaves the position at 1.
    for (int i = 0; i < 17; ++i)
        CommCliKeepCommand(u"/line");
    EXPECT_EQ(CommCliGetCommandTable()->position, 1u) << "a ring of 16";
    CommCliResendCommand(16);  // beyond the table: nothing
    CommCliFreeCommands();
    EXPECT_EQ(CommCliGetCommandTable()->position, 0u) << "freed: the next line goes to the first slot";
    for (char16_t* line : CommCliGetCommandTable()->slot)
        EXPECT_EQ(line, nullptr);
    CommCliResendCommand(0);  // empty: nothing
}

// ---- The resume record ----

TEST_F(MsCliTravelTest, TheResumeRecordIsKeptOnlyForACloseOfReasonSevenAfter398) {
    UseArchive(true);
    uint8_t character[16] = {7, 7};
    MissionCliSetCharacter(character);
    // Both passes write the record and differ in the reason alone: after 7 it is still there for
    // this character, after 3 it is gone. Ending on 3 is what makes the reconnection below fail.
    for (uint32_t reason : {7u, 3u}) {
        SCOPED_TRACE(reason);
        MissionCliEnterWorld(0);
        Travelled(0, 4, 10, 0xC3);  // mission 10: an instance that is kept
        Connected(0, 0xC3);
        Recv({409, 1, 10, MISSION_MAP_GAME, 1, 0, 0});
        Recv({398});
        EXPECT_EQ(StoredResume().size(), MISSION_RESUME_BYTES);
        EXPECT_TRUE(Last("timerAdd"));
        g_calls.clear();
        Closed(reason);
        EXPECT_TRUE(Last("timerCancel"));
        EXPECT_EQ(MissionCliHasResumeFor(character), reason == 7);
    }
    // Read back: the reconnection goes to the record's map.
    ASSERT_FALSE(MissionCliReconnect());
    MissionCliEnterWorld(0);
    Travelled(0, 4, 10, 0xC3);
    Connected(0, 0xC3);
    Recv({398});
    Closed(7);
    g_calls.clear();
    ASSERT_TRUE(MissionCliReconnect());
    ASSERT_TRUE(Last("connect"));
    // Type, mission, location and value come from the stored record, as no travel was made after
    // the calls were cleared. The last word is 0, where the connection that follows a travel to
    // the same map has 1.
    EXPECT_EQ(Last("connect")->v, (std::vector<uint32_t>{4, 10, 0xC3, 0x77, 0, 0}));
    uint8_t location[24];
    MissionCliGetResumeLocation(location);
    EXPECT_EQ(LocWord(location, 0), 0xC3u);
    EXPECT_TRUE(MissionCliReconnectRecordMatches(location));
    MissionCliShutdown();
    EXPECT_FALSE(MissionCliReconnect()) << "shutdown deletes it";
}

// Against its writer and zlib: every damage reads as absent.
TEST_F(MsCliTravelTest, ADamagedResumeRecordReadsAsAbsent) {
    ContentResume        fresh = FreshResume();
    std::vector<uint8_t> good  = ContentResumeRecord(fresh);
    ASSERT_EQ(good.size(), MISSION_RESUME_BYTES);
    uint32_t crc;
    // The record is 73 bytes: 69 of content, then their CRC-32 in the last four.
    std::memcpy(&crc, good.data() + 69, 4);
    EXPECT_EQ(crc, crc32(0, good.data(), 69));
    MissionCliResumeRecord rec;
    const uint32_t         build = PropGetBuildId(), now = fresh.minutes;
    ASSERT_TRUE(MissionCliResumeDecode(73, good.data(), build, now, &rec));
    EXPECT_EQ(rec.missionId, 10u);
    EXPECT_EQ(rec.value, 0x1234u);
    EXPECT_EQ(0, std::memcmp(rec.location, fresh.location, 24));
    // Our own encoder writes what the writer does.
    uint8_t ours[MISSION_RESUME_BYTES];
    MissionCliResumeEncode(rec, ours);
    EXPECT_EQ(std::vector<uint8_t>(ours, ours + 73), good);

    for (uint32_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> bad = good;
        // Flips one bit in each byte in turn, those of the checksum included. A CRC-32 detects any
        // single-bit change, so no position may pass.
        bad[at] ^= 0x20;
        EXPECT_FALSE(MissionCliResumeDecode(73, bad.data(), build, now, &rec)) << "byte " << at;
        // A refused decode must also clear the output: rec still held mission 10 from the good
        // record before the first pass.
        EXPECT_EQ(rec.missionId, 0u);
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(MissionCliResumeDecode(74, longer.data(), build, now, &rec));
    EXPECT_FALSE(MissionCliResumeDecode(72, good.data(), build, now, &rec));
    EXPECT_FALSE(MissionCliResumeDecode(73, good.data(), build + 1, now, &rec)) << "another build";
    struct Age {
        int32_t minutes;
        bool    valid;
    };
    // The valid window is 0 to 10 minutes, both ends included. A negative age puts the record in
    // the future: -1 stores now + 1, which is refused just like the 11 minutes of now - 11.
    for (Age age : {Age{0, true}, Age{10, true}, Age{11, false}, Age{-1, false}, Age{-5000, false}}) {
        ContentResume r = fresh;
        r.minutes       = uint32_t(int32_t(now) - age.minutes);
        std::vector<uint8_t> bytes = ContentResumeRecord(r);
        EXPECT_EQ(MissionCliResumeDecode(73, bytes.data(), build, now, &rec), age.valid) << age.minutes;
    }
    ContentResume v2 = fresh;
    v2.version       = 2;
    EXPECT_FALSE(MissionCliResumeDecode(73, ContentResumeRecord(v2).data(), build, now, &rec));
}

// The record goes through the archive's own commit order: a write cut at
// any of its steps leaves the old record or none, never a torn one.
TEST_F(MsCliTravelTest, AnInterruptedResumeWriteLeavesTheOldRecordOrNone) {
    UseArchive(true);
    ContentResume old = FreshResume();
    old.value         = 0x0DD;
    StoreResume(ContentResumeRecord(old));
    // The snapshot below reads the file from disk while the archive is still open, so pending
    // writes have to be finished first or every round would start from a partial image.
    ExeFileArchiveWaitIdle(FileGetExeFile(m_archive));
    std::vector<uint8_t> original = ReadFileBytes(m_folder / "Kv.dat");

    // Entering the world and the travel's answer give the client the data, and message 398 makes
    // it write. Closing the archive in here keeps the remaining writes inside the caller's
    // FileFaults scope, where they are counted or cut.
    auto writeNew = [this] {
        MissionCliEnterWorld(0);
        Travelled(0, 4, 10, 0xE1);
        Recv({398});  // writes the record
        UseArchive(false);
    };
    size_t steps;
    {
        // A run without a cut, to learn how many file calls a complete write makes.
        FileFaults faults;
        writeNew();
        steps = faults.Calls().size();
    }
    ASSERT_GT(steps, 0u);
    uint32_t olds = 0, news = 0;
    // Runs from no call let through up to the full count, so the last round is a complete write
    // and must yield the new record.
    for (size_t cut = 0; cut <= steps; ++cut) {
        SCOPED_TRACE(cut);
        WriteFileBytes(m_folder / "Kv.dat", original);
        // Opened before the faults are set up, as in the counting run, so that the calls made by
        // opening are neither counted nor cut.
        UseArchive(true);
        {
            FileFaults faults;
            faults.CutAfter(uint32_t(cut));
            writeNew();
        }
        // The faults are gone by now, so this opens whatever the cut left on disk, as a restarted
        // program would.
        UseArchive(true);
        std::vector<uint8_t>   bytes = StoredResume();
        MissionCliResumeRecord rec;
        if (!bytes.empty()) {
            // An empty result is allowed, but bytes that are present must decode. The value then
            // tells the records apart: 0x0DD is the old one, 0x77 the one from the travel's
            // answer.
            ASSERT_TRUE(MissionCliResumeDecode(uint32_t(bytes.size()), bytes.data(), PropGetBuildId(),
                                               TimeGetMinutes(), &rec))
                << "a torn record";
            EXPECT_TRUE(rec.value == 0x0DD || rec.value == 0x77) << std::hex << rec.value;
            (rec.value == 0x0DD ? olds : news)++;
        }
        UseArchive(false);
    }
    // Early cuts keep the old record, the last ones hold the new.
    EXPECT_GT(olds, 0u);
    EXPECT_GT(news, 0u);
    UseArchive(true);
}

}  // namespace
