// The game-server client end to end over loopback, against the loopback
// peer's auth and game servers sharing one port.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/Linux/LxTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Comm/CommCli.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Friend/FriendInt.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Char/Cli/ChCliStat.h"
#include "Client/Char/Cli/ChCliTitle.h"
#include "Client/Composite/CpsSummary.h"
#include "Client/Const/ConstCostume.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Engine/Map/MapPropCmd.h"
#include "content/ContentCineScript.h"
#include "content/ContentPrefBlob.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Ui/Controls/UiCtlDistrictRules.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiGame.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Net/Msg/MsgConn.h"
#include "Client/Ui/UiDistrictCountsContext.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/Game/GmWalk.h"
#include "content/ContentCharSummary.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrConst.h"
#include "Client/Pref/PrData.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Map/Map.h"
#include "support/EvtActions.h"
#include "support/MapPathLoan.h"
#include "Client/Char/Cli/ChCliPrefs.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "content/Content.h"
#include "content/ContentPath.h"
#include "peer/PeerRequests.h"
#include "support/CharRequests.h"
#include "support/LogCapture.h"
#include "support/StepUntil.h"
#include "support/PartyUiLog.h"
#include "support/PathFixture.h"
#include "support/PortalFake.h"
#include "support/SetGroundPath.h"
#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/UiMsgLog.h"
#include "support/WaitUntil.h"
#include "peer/PeerAgents.h"
#include "peer/PeerMove.h"
#include "peer/PeerChat.h"
#include "peer/PeerAuth.h"
#include "peer/PeerChar.h"
#include "peer/PeerCharScript.h"
#include "peer/PeerCreate.h"
#include "peer/PeerComm.h"
#include "Client/Comm/CommCli.h"
#include "Client/Comm/CommCliCmd.h"
#include "peer/PeerFriend.h"
#include "peer/PeerCinematic.h"
#include "peer/PeerGame.h"
#include "peer/PeerParty.h"
#include "peer/PeerItems.h"
#include "peer/PeerPortal.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerServer.h"
#include "peer/PeerSkill.h"
#include "peer/PeerTrade.h"
#include "peer/PeerTravel.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "support/GuildUiLog.h"
#include "peer/PeerGuild.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "support/AccountUiLog.h"
#include "peer/PeerAccount.h"
#include "peer/PeerEnterMap.h"
#include "peer/PeerMissionDisplay.h"
#include "peer/PeerPlayers.h"
#include "peer/PeerQuest.h"
#include "support/PeerQuestExpect.h"
#include "support/SourceTree.h"
#include "Client/AgentView/AvCharStandIn.h"

namespace {

struct Record {
    uint32_t             code;
    std::vector<uint8_t> data;
    template <class T>
    T As() const {
        T t{};
        EXPECT_EQ(data.size(), sizeof(T)) << "record " << code;
        std::memcpy(&t, data.data(), data.size() < sizeof(T) ? data.size() : sizeof(T));
        return t;
    }
    uint32_t Word() const {
        uint32_t v = 0xFFFFFFFF;
        if (data.size() >= 4)
            std::memcpy(&v, data.data(), 4);
        return v;
    }
};

// The interactive context, driven by the test's own thread.
std::vector<Record>                g_records;
EvtActionQueue g_actions;

void OnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    g_records.push_back({hdr.code, std::vector<uint8_t>(body, body + hdr.bytes)});
}

// The agents' tick, as the elapsed-time event runs it, once a test asks.
bool     g_agentTicks = false;
uint32_t g_agentTickAt = 0;
// Runs after each of those ticks with its milliseconds, once a test sets it.
std::function<void(uint32_t)> g_afterAgentTick;

void OnTick(const EvtMsg&, const void*) {
    GcApiSetQueueFlushMs(16);  // as the interface does on every frame
    if (g_agentTicks) {
        uint32_t now = ExeTimeGetMs();
        AgentTick(now - g_agentTickAt);
        if (g_afterAgentTick)
            g_afterAgentTick(now - g_agentTickAt);
        g_agentTickAt = now;
    }
    EvtRunActions(&g_actions);
}

void OnCreate(const EvtMsg&, const void*) {
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
    EvtHandlerRegister(EVENT_POSTED, OnPosted, 0);
}

uint32_t (*g_idle)(uint32_t, uint32_t);
const EvtHost kHost = {
    [](uint32_t (*proc)(uint32_t, uint32_t)) { g_idle = proc; },
    [](uint32_t (*)(uint32_t, uint32_t)) { g_idle = nullptr; },
    [] {},
    [](uint32_t) {},
    [] { return ExeTimeGetMs(); },
};


// A server that accepts and then never says a word.
uint32_t SilentNotify(NtSocket* sock, uint32_t code, void* data, uintptr_t*) {
    if (code == NOTIFY_SOCKET_READ)
        static_cast<IoSocketReadNotify*>(data)->consumed = static_cast<IoSocketReadNotify*>(data)->bytes;
    if (code == NOTIFY_SOCKET_CLOSED) {
        IoSocketDelete(sock);
        return 0;
    }
    return 1;
}

std::u16string AuthText(uint32_t port) {
    std::string s = "127.0.0.1:" + std::to_string(port);
    return std::u16string(s.begin(), s.end());
}

class GcApiLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool s_registered = [] {
            PeerRolesRegisterOpened();
            return true;
        }();
        (void)s_registered;
    }
    void SetUp() override {
        g_records.clear();
        g_actions.clear();
        GcStoreReset();
        EvtSetHost(&kHost);
        EvtSystemReset();
        EvtCreate(OnCreate, 0, nullptr, nullptr);
        Pump();
        server = PeerServerStart(0, nullptr, nullptr, 0);
        ASSERT_TRUE(server);
        PeerGameForgetCharacterBlobs();  // a fresh server keeps none
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_actions.push_back(std::move(a)); }));
        GcApiSetTransactionTimeout(GC_TRANS_TIMEOUT_MS);
    }
    void TearDown() override {
        g_agentTicks = false;
        g_afterAgentTick = nullptr;
        Do([] { GcApiStop(); });
        EvtQuit();
        for (int i = 0; i < 50 && EvtContextCount(); ++i)
            Pump();
        EvtSetHost(nullptr);
        EvtSystemReset();
        if (server)
            PeerServerStop(server);
        if (silent)
            IoListenClose(silent);
        GcApiSetPortal(nullptr);
    }

    void Pump() {
        if (g_idle)
            g_idle(ExeTimeGetMs(), 1);
        LxTimeSleep(1);
    }
    // Runs the action on the interactive context's next pass.
    void Do(std::function<void()> action) {
        g_actions.push_back(std::move(action));
        EXPECT_TRUE(StepUntil([this] { Pump(); }, [] { return g_actions.empty(); }, "the interactive context's pass"));
    }
    // The first record of the code from `from` on, waiting for it (a bound
    // that a loaded machine makes longer, as StepUntil does).
    const Record* WaitRecord(uint32_t code, size_t from = 0, uint32_t timeoutMs = 10000) {
        const Record* found = nullptr;
        auto          seen  = [&] {
            for (size_t i = from; i < g_records.size() && !found; ++i)
                if (g_records[i].code == code)
                    found = &g_records[i];
            return found != nullptr;
        };
        (void)StepUntil([this] { Pump(); }, seen, "the record", timeoutMs / 1000.0);
        return found;
    }
    // Until the game connection is destroyed.
    ::testing::AssertionResult WaitGameConnectionGone() {
        bool gone = false;
        return StepUntil(
            [&] {
                Pump();
                Do([&] { gone = !GcGameCmdIsPending(); });
            },
            [&] { return gone; }, "the game connection destroyed");
    }
    // Pumps until done() holds or the time passes (pumpMs by default); whether it holds.
    bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 0) {
        ms = ms ? ms : pumpMs;
        for (uint32_t start = ExeTimeGetMs(); !done() && ExeTimeGetMs() - start < ms;)
            Pump();
        return done();
    }
    // The first `count` records of the code from `from` on, waiting for them.
    bool WaitRecords(uint32_t code, size_t from, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const Record* r = WaitRecord(code, from);
            if (!r)
                return false;
            from = size_t(r - g_records.data()) + 1;
        }
        return true;
    }
    void StartOn(uint32_t port) {
        std::u16string text = AuthText(port);
        Do([text, port] {
            GcApiSetAuthServer(text.c_str());
            ASSERT_EQ(GcApiStart(port), 1u);
        });
    }
    void Start() { StartOn(PeerServerGetPort(server)); }
    // Signs in and asks for the default game; the game server's address.
    void SignInAndRequestGame(NetAddress* game, size_t* mark) {
        Start();
        SignIn();
        *mark = g_records.size();
        Do([] { GcApiGameRequestDefault(); });
        const Record* request = WaitRecord(GC_RECORD_GAME_REQUEST, *mark);
        ASSERT_TRUE(request);
        *game = request->As<GcGameRequestRecord>().address;
    }
    void SignIn() {
        ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
        Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
        const Record* login = WaitRecord(GC_RECORD_LOGIN);
        ASSERT_TRUE(login);
        ASSERT_EQ(login->Word(), 0u);
    }

    // Signed in with a file archive of `folder` as the default and the auth
    // peer's characters as they start, for the creation game.
    void BeginCreation(TempFolder& folder) {
        PrefInit();
        archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        FileArchiveSetDefault(archive);
        PeerAuthResetCharacters();
        Start();
        SignIn();
    }
    void EndCreation() {
        Do([] { MissionCliShutdown(); });
        PeerAuthResetCharacters();
        FileArchiveSetDefault(nullptr);
        ExeFileArchiveWaitIdle(FileGetExeFile(archive));
        HandleClose(HandleRecOf(archive));
    }

    PeerServer*   server = nullptr;
    NtListenPort* silent = nullptr;
    uint32_t      pumpMs = 10000;
    HArchive      archive{};
};

TEST_F(GcApiLoopback, SignInSelectRequestPlayAndCloseInOrder) {
    EXPECT_EQ(GcApiGetServerTerritory(), -1) << "no hello yet";
    Start();
    const Record* hello = WaitRecord(GC_RECORD_HELLO);
    ASSERT_TRUE(hello);
    EXPECT_EQ(GcApiGetServerTerritory(), int32_t(hello->Word()));
    // The server data file comes with the first hello and is kept.
    ASSERT_TRUE(WaitRecord(GC_RECORD_DATA_FILE));
    EXPECT_EQ(GcApiGetDataFileState(), 0);
    static uint8_t s_file[GC_STORE_MAX_BYTES];
    uint32_t n = GcStoreRead(GC_FILE_SERVER_DATA, 0, s_file, sizeof(s_file));
    ASSERT_NE(n, GC_STORE_ABSENT);
    EXPECT_EQ(CrcCompute(0, s_file, n), PeerAuthDataFileCrc());

    bool heldDuringSignIn = false;
    Do([&] {
        GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr);
        heldDuringSignIn = GcApiHoldsPassword();
    });
    const Record* login = WaitRecord(GC_RECORD_LOGIN);
    ASSERT_TRUE(login);
    GcLoginRecord rec = login->As<GcLoginRecord>();
    EXPECT_EQ(rec.error, 0u);
    EXPECT_EQ(std::u16string(rec.accountName), u"tester");
    EXPECT_EQ(std::u16string(rec.providerName), u"Portal");
    EXPECT_EQ(rec.territory, PEER_AUTH_TERRITORY);
    EXPECT_EQ(rec.serverCounter, 0u);  // no paid rename used yet
    EXPECT_EQ(rec.loginByte, PEER_AUTH_EULA_VERSION) << "the agreement this account accepted";
    EXPECT_TRUE(heldDuringSignIn);
    EXPECT_FALSE(GcApiHoldsPassword());
    const Record* mail = WaitRecord(GC_RECORD_ACCOUNT_KIND);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->Word(), 0u) << "a validated e-mail: no validation dialog at sign-in";
    const Record* session = WaitRecord(GC_RECORD_SESSION);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Word(), 1u);  // the first character became current
    EXPECT_EQ(GcApiGetCharacterCount(), PeerAuthCharacterCount());
    EXPECT_EQ(GcApiGetAccountCount(3), 9u);
    EXPECT_EQ(GcApiGetAccountCount(7), 2u);
    EXPECT_EQ(GcApiGetAccountCount(PEER_AUTH_RENAME_ITEM), 1u);
    EXPECT_EQ(GcApiGetLoginProviderKind(), 1u);

    size_t mark = g_records.size();
    Do([] { GcApiCharacterSelect(PeerAuthCharacterName(1)); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(selected);
    GcCharacterSelectRecord sel = selected->As<GcCharacterSelectRecord>();
    EXPECT_EQ(sel.error, 0u);
    uint8_t id[16];
    PeerAuthCharacterId(1, id);
    EXPECT_EQ(0, std::memcmp(sel.characterId, id, 16));
    EXPECT_EQ(sel.address.address, 0x0100007Fu);
    EXPECT_EQ(GcApiIsLoggedIn(), 1u);

    mark = g_records.size();
    Do([] { GcApiGameRequestDefault(); });
    const Record* request = WaitRecord(GC_RECORD_GAME_REQUEST, mark);
    ASSERT_TRUE(request);
    GcGameRequestRecord req = request->As<GcGameRequestRecord>();
    EXPECT_EQ(req.error, 0u);
    EXPECT_EQ(req.gameType, 11u);
    EXPECT_EQ(req.value, PEER_AUTH_SERVER_VALUE);

    mark = g_records.size();
    NetAddress game = req.address;
    // Two gamepads were connected (slots 1 and 3) as the events said.
    Do([] {
        for (uint32_t pad : {1u, 3u})
            EvtOsNote(EVENT_PAD_CONNECTED, &pad, sizeof(pad));
    });
    Do([game] { GcApiGamePlay(0x11, 0x22, game, 0x33, 0x44, 0x55); });
    const Record* play = WaitRecord(GC_RECORD_GAME_PLAY, mark);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->As<GcGamePlayRecord>().error, 0u);
    ASSERT_TRUE(WaitRecord(GC_RECORD_PING, mark));
    const Record* text = WaitRecord(GC_RECORD_SERVER_MESSAGE, mark);
    ASSERT_TRUE(text);
    GcServerMessageRecord msg = text->As<GcServerMessageRecord>();
    EXPECT_EQ(std::u16string(msg.text1), PEER_GAME_TEXT1);
    EXPECT_EQ(std::u16string(msg.text2), PEER_GAME_TEXT2);
    uint32_t last, average;
    GcApiGetPing(&last, &average);
    EXPECT_EQ(last, PEER_GAME_PING);

    // The game server saw the opening block the play was asked for.
    uint8_t block[64];
    PeerGameLastOpening(block);
    uint32_t words[6];
    std::memcpy(words, block, sizeof(words));
    EXPECT_EQ(words[0], 0x000C0500u);
    EXPECT_EQ(words[1], PropGetBuildId());
    EXPECT_EQ(words[3], 0x11u);
    EXPECT_EQ(words[5], 0x33u);
    EXPECT_EQ(0, std::memcmp(block + 40, id, 16));
    PeerGameCounts counts = PeerGameGetCounts();
    EXPECT_EQ(counts.sessions, 1u);
    EXPECT_EQ(counts.platforms, 1u);
    EXPECT_EQ(counts.gamepads, 2u) << "the pads connected when the game began";
    EXPECT_EQ(std::u16string(counts.platform), u"Linux");
    // The agents send their clock messages on the game connection.
    MsgConn* agentConn = nullptr;
    MsgConn* gameConn  = nullptr;
    Do([&] {
        agentConn = AgentContextGet()->connection;
        gameConn  = GcConnGetGame();
    });
    EXPECT_TRUE(gameConn);
    EXPECT_EQ(agentConn, gameConn);
    // 1.3 s without a time message: the server hears of the lag once, and of
    // the resume once a time message has come.
    Do([] {
        AgentTick(1300);
        AgentTick(100);
        AgentMsgTime(0);
        AgentTick(16);
        MsgConnFlush(GcConnGetGame());
    });
    EXPECT_TRUE(StepUntil([this] { Pump(); }, [] { return PeerGameGetCounts().clockResumes >= 1; },
                          "the server's resume"));
    counts = PeerGameGetCounts();
    EXPECT_EQ(counts.clockLags, 1u);
    EXPECT_EQ(counts.clockResumes, 1u);

    // Every record that arrived has its table size.
    for (const Record& r : g_records) {
        uint32_t size = GcRecordGetSize(r.code);
        ASSERT_NE(size, 0xFFFFFFFFu) << r.code;
        EXPECT_EQ(r.data.size(), size) << "record " << r.code;
    }

    // An orderly close sends 8 and lets the server close first.
    uint32_t closedBefore = PeerServerGetClosed(server);
    uint32_t closeStart   = ExeTimeGetMs();
    Do([] { GcApiLogout(); });
    EXPECT_TRUE(StepUntil([this] { Pump(); }, [&] { return PeerServerGetClosed(server) != closedBefore; },
                          "the server's close"));
    EXPECT_EQ(PeerGameGetCounts().disconnects, 1u);
    EXPECT_GT(PeerServerGetClosed(server), closedBefore);
    EXPECT_LT(ExeTimeGetMs() - closeStart, 3000u);  // not the client's 4-second fallback
    EXPECT_EQ(GcConnGetGame(), nullptr);
    Do([&] { agentConn = AgentContextGet()->connection; });
    EXPECT_EQ(agentConn, nullptr);
    // The closed connection's pings went with it: nothing is left to rate.
    ASSERT_TRUE(WaitGameConnectionGone());
    Do([&] { GcApiGetPing(&last, &average); });
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(average, 0u);
}

// A stop while the auth connection's connected record still waits in the
// queue (the context never took it): the connection and its socket go with
// the stop, and the record that comes later is ignored.
TEST_F(GcApiLoopback, AConnectionTheContextNeverTookGoesWithTheStop) {
    int32_t        socketsBefore = IoGetPerfCounter(IOPERF_SOCKETS_OPEN);
    uint32_t       port          = PeerServerGetPort(server);
    std::u16string text          = AuthText(port);
    Do([&] {
        GcApiSetAuthServer(text.c_str());
        ASSERT_EQ(GcApiStart(port), 1u);
        // The connect ends while this pass runs, so its record is only queued.
        ASSERT_TRUE(WaitUntil([] { return IoGetPerfCounter(IOPERF_CONNECTS_PENDING) == 0; }, 60000));
        GcApiStop();
    });
    for (int i = 0; i < 20; ++i)
        Pump();
    ASSERT_TRUE(WaitUntil([&] {
        return PeerServerGetAccepted(server) == 1 && PeerServerGetClosed(server) == 1;
    }, 60000));
    // Only the server's own socket is left, until it stops.
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCKETS_OPEN), socketsBefore + 1);
    EXPECT_EQ(GcApiIsLoggedIn(), 0u);
}

TEST_F(GcApiLoopback, DroppedAuthConnectionEndsTheWaitingRequestWithSeven) {
    Start();
    SignIn();
    size_t mark = g_records.size();
    Do([] { GcApiCharacterSelect(PEER_AUTH_DROP_NAME); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Word(), GC_ERROR_LOST);
    EXPECT_EQ(GcApiIsLoggedIn(), 0u);
}

TEST_F(GcApiLoopback, CancelledRequestAnswersOneAndLaterOnesStillRun) {
    Start();
    SignIn();
    size_t mark = g_records.size();
    Do([] {
        GcApiCharacterSelect(PeerAuthCharacterName(0));
        const uint8_t id[16] = {9};
        GcApiCharacterCreate(u"Cora Vell", id, 0, nullptr);
        GcApiCharacterDelete(PeerAuthCharacterName(1));
        GcApiCancelTransactions(GC_TRANS_CHARACTER_CREATE);
    });
    const Record* del = WaitRecord(GC_RECORD_CHARACTER_DELETE, mark);
    ASSERT_TRUE(del);
    EXPECT_EQ(del->Word(), 0u);
    std::vector<uint32_t> order;
    for (size_t i = mark; i < g_records.size(); ++i) {
        uint32_t c = g_records[i].code;
        if (c == GC_RECORD_CHARACTER_SELECT || c == GC_RECORD_CHARACTER_CREATE ||
            c == GC_RECORD_CHARACTER_DELETE)
            order.push_back(c * 100 + g_records[i].Word());
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{3500, 3601, 3300}));
    GcCharacterSummary sum;
    GcApiGetCharacterInfo(PeerAuthCharacterName(1), &sum);
    EXPECT_EQ(sum.status, GC_CHARACTER_DELETED);
}

TEST_F(GcApiLoopback, SilentServerTimesOutAtTheHandshake) {
    silent = IoListenCreate(0, SilentNotify, 0, 0, 0x0100007F);
    ASSERT_TRUE(silent);
    GcApiSetTransactionTimeout(300);
    StartOn(IoListenGetPort(silent));
    Do([] { GcApiCharacterSelect(PeerAuthCharacterName(0)); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Word(), GC_ERROR_LOST);
}

TEST_F(GcApiLoopback, SilentReplyTimesOut) {
    Start();
    SignIn();
    Do([] { GcApiSetTransactionTimeout(300); });
    size_t mark = g_records.size();
    Do([] { GcApiCharacterSelect(PEER_AUTH_SILENT_NAME); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Word(), GC_ERROR_LOST);
}

TEST_F(GcApiLoopback, ServerSideGameDropPostsLostWithSeven) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    // The last input came from a gamepad: the frame-interval answer says so.
    Do([] {
        const uint32_t pad = 0;
        const EvtOsPadButtonData press{pad, 1};
        EvtOsNote(EVENT_PAD_CONNECTED, &pad, sizeof(pad));
        EvtOsNote(EVENT_PAD_BUTTON_DOWN, &press, sizeof(press));
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_GAME_DROP, 0, 0); });
    const Record* play = WaitRecord(GC_RECORD_GAME_PLAY, mark);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->Word(), 0u);
    const Record* lost = WaitRecord(GC_RECORD_GAME_LOST, mark);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->Word(), uint32_t(GC_ERROR_LOST));
    EXPECT_EQ(PeerGameGetCounts().gamepadActive, 1u);
    // The agents no longer send on the lost connection.
    MsgConn* agentConn = reinterpret_cast<MsgConn*>(1);
    Do([&] { agentConn = AgentContextGet()->connection; });
    EXPECT_EQ(agentConn, nullptr);
}

// A busy server still sends while the client's orderly close (8) is on its
// way. What comes after the close and the leave belongs to the game left,
// whose agents went with it, and is not handled: a stop order for an agent
// the game never had, which the same order during the game shows would be
// refused with a line.
TEST_F(GcApiLoopback, WhatTheServerSendsAfterTheClientsCloseIsNotHandled) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    LogCapture lines;
    // Each refusal gets its own line, however close together they come.
    Do([] {
        AgentContextGet()->refuseClock = [] {
            static uint32_t s_now;
            return s_now += AGENT_REFUSE_LOG_MS;
        };
    });
    static_assert(PEER_GAME_LATE_AGENT == 119);
    const char16_t stray[] = u"Agent 119: message 0x28 dropped (no such agent)";
    Do([game] { GcApiGamePlay(1, 2, game, PEER_GAME_LATE, 0, 0); });
    const Record* play = WaitRecord(GC_RECORD_GAME_PLAY, mark);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->Word(), 0u);
    ASSERT_TRUE(StepUntil([this] { Pump(); }, [&] { return lines.Has(stray); }, "the order during the game"));

    const uint32_t byesBefore = PeerGameGetCounts().disconnects;
    // The close and the leave, as the mission client leaves a game.
    Do([] {
        GcApiCloseMapConnection(0);
        GcApiOnMapLeft();
    });
    EXPECT_TRUE(StepUntil([this] { Pump(); }, [&] { return PeerGameGetCounts().disconnects > byesBefore; },
                          "the server's copy of the close"));
    // The peer leaves the close to the client, whose bytes came before it.
    ASSERT_TRUE(WaitGameConnectionGone());
    EXPECT_EQ(lines.Count(stray), 1u) << "the order after the close";
    Do([] { AgentContextGet()->refuseClock = nullptr; });
}

// The mission client against the peer's map-entry scenario: every server
// message through the real game connection and decoder; the client's
// requests checked by the peer's own decode.
int32_t AcceptFirstMapLoad(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    static uint32_t s_loads;
    if (hdr->msgId == MISSION_UI_LOAD_MAP && s_loads++ == 0) {
        uint32_t* accepted = reinterpret_cast<uint32_t*>(reinterpret_cast<const uintptr_t*>(wparam)[7]);
        *accepted = 1;
    }
    return 0;
}

TEST_F(GcApiLoopback, MissionClientEntersTheMapOfThePeersScenario) {
    PrefInit();
    // Language 7 is no choice of the player's and is clamped; text language 3 stands.
    PrefStoreValueUncheckedForTest(PREF_LANGUAGE, 7);
    PrefStoreValueUncheckedForTest(PREF_TEXT_LANGUAGE, 3);
    // The scenario's map file and its neighbour in the archive: the refused
    // second load deletes the one it names.
    TempFolder folder;
    HArchive   archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    for (FileId id : {PEER_MAP_ENTRY_FILE, PEER_MAP_ENTRY_FILE + 1}) {
        HFile file = FileOpenIdInArchive(archive, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, "map", 3);
        HandleClose(HandleRecOf(file));
    }
    FileArchiveSetDefault(archive);
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog log({{MISSION_UI_NOTICE, MISSION_NOTICE_WORDS, 1},
                  {MISSION_UI_LOAD_MAP, 8, 1},
                  {MISSION_UI_FLAGS, 0, 0},
                  {MISSION_UI_DISTRICT, 0, 0},
                  {MISSION_UI_RELAY_392, 8, 1u << 4},
                  {MISSION_UI_RELAY_395, 1, 0},
                  {MISSION_UI_RELAY_404, 2, 0},
                  {MISSION_UI_RELAY_412, 1, 1},
                  {MISSION_UI_RELAY_433, 3, 0}});
    FrameId receiver = FrameCreate(0, 0, 0, AcceptFirstMapLoad, 0, nullptr);
    FrameRegisterMsg(receiver, MISSION_UI_LOAD_MAP);
    uint8_t key[16];
    for (uint32_t i = 0; i < 16; ++i)
        key[i] = uint8_t(0xA0 + i);
    GcApiSetSessionKey(key);

    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_MAP_ENTRY, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    // The last message of the scenario is a setting.
    uint32_t flushMs = 0;
    for (uint32_t start = ExeTimeGetMs(); flushMs != 15 && ExeTimeGetMs() - start < 20000;)
        Do([&] { flushMs = MissionCliGetConfigValue("MsgQueueFlushMs", 40); });
    ASSERT_EQ(flushMs, 15u);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EXPECT_FALSE(PeerScenarioGetProgress().done) << "ready before the map connection answered";

    // The map connection answers (the travel's part, set here): ready.
    Do([] {
        MissionCliSetGameFlags(MISSION_GAME_FLAG_CONNECTED, 0);
        MissionCliCheckReady();
    });
    for (uint32_t start = ExeTimeGetMs(); !PeerScenarioGetProgress().done && ExeTimeGetMs() - start < 10000;)
        Pump();
    PeerScenarioProgress progress = PeerScenarioGetProgress();
    ASSERT_TRUE(progress.done);
    std::vector<uint32_t> ids;
    for (const PeerScenarioRequest& r : progress.requests)
        if (r.id >= 137 && r.id <= 149)
            ids.push_back(r.id);
    ASSERT_EQ(ids, (std::vector<uint32_t>{144, 140, 145}));
    for (const PeerScenarioRequest& r : progress.requests) {
        if (r.id == 144) {
            ASSERT_GE(r.record.size(), 20u);
            EXPECT_EQ(0, std::memcmp(r.record.data() + 4, key, 16));
        }
        if (r.id == 145) {
            ASSERT_GE(r.record.size(), 12u);
            uint32_t words[3];
            std::memcpy(words, r.record.data(), 12);
            EXPECT_EQ(words[1], 0u);
            EXPECT_EQ(words[2], 3u);
        }
    }
    Do([] {
        EXPECT_FALSE(FileIdExists(nullptr, PEER_MAP_ENTRY_FILE, 0)) << "the refused map file left the archive";
        EXPECT_TRUE(FileIdExists(nullptr, PEER_MAP_ENTRY_FILE + 1, 0));
    });

    Do([] {
        EXPECT_EQ(MissionCliGetPlayerId(), PEER_MAP_ENTRY_PLAYER);
        EXPECT_EQ(MissionCliGetMissionId(), PEER_MAP_ENTRY_MISSION);
        EXPECT_EQ(MissionCliGetPlayerMissionId(), PEER_MAP_ENTRY_MISSION);
        EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_GAME));
        EXPECT_EQ(MissionCliGetDistrict(), int32_t(PEER_MAP_ENTRY_DISTRICT_LATER));
        EXPECT_EQ(MissionCliGetLanguage(), PEER_MAP_ENTRY_LANGUAGE);
        EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), PEER_MAP_ENTRY_NAME);
        EXPECT_EQ(MissionCliGetSummaryValue(), PEER_MAP_ENTRY_SUMMARY);
        EXPECT_EQ(MissionCliTestPlayerFlag2() + MissionCliIsGameMaster(), 1u);  // flags 1 and 2 of 3
        EXPECT_EQ(MissionCliGetDroppedCount(), 0u);
        EXPECT_EQ(MissionCliTeamCount(), 2u);
        EXPECT_EQ(MissionCliTeamGetInfoValue2(3), 222u);
        EXPECT_EQ(MissionCliTeamGetInfoValue1(9), 333u);
        EXPECT_EQ(MissionCliTeamGetGroup(9), 4u);
        ASSERT_TRUE(MissionCliTeamGetGuildValues(9));
        EXPECT_EQ(MissionCliTeamGetGuildValues(9)[5], 600u);
        EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 0u);
        float    load;
        uint32_t loadValue;
        GcApiGetServerLoad(&load, &loadValue);
        EXPECT_EQ(load, 0.75f);
        EXPECT_EQ(loadValue, 12u);
    });

    auto loads = log.Of(MISSION_UI_LOAD_MAP);
    ASSERT_EQ(loads.size(), 2u);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(PEER_MAP_ENTRY_FILE, name);
    EXPECT_EQ(loads[0].texts[0], std::u16string(name));
    EXPECT_EQ(loads[0].words[1], PEER_MAP_ENTRY_MISSION);
    EXPECT_EQ(loads[0].words[3], std::bit_cast<uint32_t>(100.5f));
    EXPECT_EQ(loads[0].words[4], std::bit_cast<uint32_t>(-20.25f));
    EXPECT_EQ(loads[0].words[5], std::bit_cast<uint32_t>(2.0f * 64.0f * 3.1415927f / 255.0f));
    EXPECT_EQ(loads[0].words[6], 9u);
    EXPECT_EQ(log.Of(MISSION_UI_FLAGS).size(), 1u);
    ASSERT_EQ(log.Of(MISSION_UI_DISTRICT).size(), 1u);
    EXPECT_EQ(log.Of(MISSION_UI_DISTRICT)[0].words[0], PEER_MAP_ENTRY_DISTRICT_LATER);
    auto notices = log.Of(MISSION_UI_NOTICE);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].texts[0], u"Capture the flag");
    EXPECT_EQ(notices[1].words[4], 0xFF00FF00u);
    EXPECT_EQ(notices[0].words[4], 0xFFFF0000u);  // team 0xAA is not the player's
    auto relay = log.Of(MISSION_UI_RELAY_392);
    ASSERT_EQ(relay.size(), 1u);
    EXPECT_EQ(relay[0].words[0], 0x13121110u);
    EXPECT_EQ(relay[0].texts[4], u"Creator");
    EXPECT_EQ(relay[0].words[6], 1024u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(relay[0].words[7]);
    (void)bytes;  // valid only during the broadcast
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_395)[0].words[0], 0xDEADBEEFu);
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_404)[0].words[1], 1u);
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_412)[0].texts[0], u"Server says hello");
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_433)[0].words, (std::vector<uintptr_t>{0x1234, 0x56, 0x789ABCDE}));
    FrameDestroy(receiver);
    uint8_t zero[16] = {};
    GcApiSetSessionKey(zero);
    PrefStoreValueUncheckedForTest(PREF_LANGUAGE, 0);
    PrefStoreValueUncheckedForTest(PREF_TEXT_LANGUAGE, 0);
    FileArchiveSetDefault(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// The mission client's travel against the peer's travel scenario: it travels
// to the peer's outpost, connects on the travel's answer, takes the map's manifest (no
// download controller runs here: the files count as in at once), fetches one
// manifest per mismatching version of 415 and then sends the mask; the
// server's close of reason 7 after 398 leaves a resume record that the
// reconnection reads.
TEST_F(GcApiLoopback, MissionClientTravelsAndKeepsAResumeRecordOnTheServersClose) {
    PrefInit();
    TempFolder folder;
    HArchive   archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    Start();
    SignIn();
    size_t mark = g_records.size();
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliRedirect(4, PEER_TRAVEL_MISSION, 0xFFFFFFFD, PEER_TRAVEL_RESUME_DISTRICT, 0xFFFFFFFF);
    });
    (void)StepUntil([this] { Pump(); }, [] { return PeerTravelGetCounts().masks >= 2; }, "the travel's masks", 20);
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_LOST, mark));
    PeerTravelCounts counts = PeerTravelGetCounts();
    EXPECT_EQ(counts.ready, 1u);
    EXPECT_EQ(counts.filesDone, 1u);
    EXPECT_EQ(counts.fetched, (std::vector<uint32_t>{PEER_TRAVEL_FETCH_A, PEER_TRAVEL_FETCH_B}));
    EXPECT_EQ(counts.masks, 2u);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    Do([] {
        EXPECT_EQ(MissionCliIsConnected(), 0u) << "the game was left";
        MissionCliResumeRecord record;
        ASSERT_TRUE(MissionCliReadResume(&record));
        EXPECT_EQ(record.missionId, PEER_TRAVEL_MISSION);
        EXPECT_EQ(record.instanceFlag, 1u);
        EXPECT_EQ(record.value, PEER_SCENARIO_TRAVEL_RESUME);
        NetAddress address;
        std::memcpy(&address, record.location, sizeof(address));
        EXPECT_EQ(address.address, 0x0100007Fu);
        EXPECT_TRUE(MissionCliReconnectRecordMatches(record.location));
        EXPECT_TRUE(MissionCliReconnect());
        MissionCliShutdown();
        EXPECT_FALSE(MissionCliReadResume(&record)) << "deleted on shutdown";
    });
    FileArchiveSetDefault(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// The shell's creation game against the peers: the request's game type
// opens the creation game, whose start (394) the mission client answers with
// 138 and hands on as UI message 0x10000095; a create request (139) for a
// name the account has is refused with 25, another one made (392), after
// which the auth peer lists the character and its select succeeds.
TEST_F(GcApiLoopback, TheCreationGameMakesACharacterThatTheAccountThenSelects) {
    TempFolder folder;
    BeginCreation(folder);
    UiMsgLog log({{MISSION_UI_READY_ASK, 0, 0}, {MISSION_UI_RELAY_392, 8, 1u << 4}, {MISSION_UI_RELAY_395, 1, 0}});
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliRedirect(PEER_CREATE_GAME_TYPE, 0, 0xFFFFFFFD, 0, 0xFFFFFFFF);
    });
    auto requests = [](uint32_t id) {
        std::vector<std::vector<uint8_t>> found;
        for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
            if (r.id == id)
                found.push_back(r.record);
        return found;
    };
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_READY_ASK).empty() && !requests(138).empty(); }));
    // The new character is the player's agent, of the first profession; a
    // profession choice changes it.
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t primary = 0;
        Do([&] { primary = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()); });
        return primary == 1;
    }));
    Do([] {
        EXPECT_EQ(CharCliAgentGetControlled(), PEER_CREATE_AGENT);
        CharCliSendCharCreateChoice(2, 7);
    });
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t primary = 0;
        Do([&] { primary = CharCliAgentGetPrimaryProfession(PEER_CREATE_AGENT); });
        return primary == 7;
    }));

    const uint8_t block[8] = {0x44, 0x33, 0x22, 0x11};
    Do([&] { MissionCliCreateCharacter(PEER_CREATE_TAKEN_NAME, block, 4); });
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_RELAY_395).empty(); })) << "not refused";
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_395)[0].words[0], uintptr_t(PEER_CREATE_NAME_TAKEN)) << "the peer's taken name";
    Do([&] { MissionCliCreateCharacter(u"Ayla Stormborn", block, 4); });
    ASSERT_TRUE(PumpUntil([&] { return log.Of(MISSION_UI_RELAY_395).size() == 2; }));
    EXPECT_EQ(log.Of(MISSION_UI_RELAY_395)[1].words[0], uintptr_t(PEER_CREATE_NAME_TAKEN)) << "the account's own";

    Do([&] { MissionCliCreateCharacter(u"Mira Oakheart", block, 4); });
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_RELAY_392).empty(); }));
    const UiMsgEntry created = log.Of(MISSION_UI_RELAY_392)[0];
    EXPECT_EQ(created.texts[4], u"Mira Oakheart");
    EXPECT_EQ(created.words[5], PEER_CREATE_VALUE);
    EXPECT_EQ(created.words[6], PeerCreateSummary().size());
    const std::vector<uint8_t> id = PeerCreateCharacterId();
    uint32_t firstWord;
    std::memcpy(&firstWord, id.data(), 4);
    EXPECT_EQ(created.words[0], firstWord);

    // The peer took the request field by field: name, appearance word, zero word, flags.
    const std::vector<std::vector<uint8_t>> creates = requests(139);
    ASSERT_EQ(creates.size(), 3u);
    ASSERT_EQ(requests(96).size(), 1u);
    EXPECT_EQ(requests(96)[0].size(), 12u) << "{96, chapter, profession}";
    const std::vector<uint8_t>& made = creates[2];
    ASSERT_GE(made.size(), 56u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(made.data() + 4)), u"Mira Oakheart");
    uint32_t word, zero, flags;
    std::memcpy(&word, made.data() + 44, 4);
    std::memcpy(&zero, made.data() + 48, 4);
    std::memcpy(&flags, made.data() + 52, 4);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(flags, 4u);

    size_t mark = g_records.size();
    Do([] { GcApiCharacterSelect(u"Mira Oakheart"); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Word(), 0u) << "the auth peer lists the new character";
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EndCreation();
}

// The new character's outfit over loopback: the creation game puts chapter
// 1's starter outfit on the character in its equipment bag; a profession
// choice (96) takes every piece off (0x100000f9) and puts the profession's on
// (0x100000f8) in the slots the peer chose; a colour choice (132) recolours
// the piece in that slot in place (0x100000f7, the same item) and leaves the
// others alone; a colour for an empty slot is not answered.
TEST_F(GcApiLoopback, TheCreationGamesOutfitFollowsProfessionAndColourChoices) {
    TempFolder folder;
    BeginCreation(folder);
    UiMsgLog log({{0x100000f7, 1, 0}, {0x100000f8, 1, 0}, {0x100000f9, 1, 0}});
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliRedirect(PEER_CREATE_GAME_TYPE, 0, 0xFFFFFFFD, 0, 0xFFFFFFFF);
    });
    struct Piece {
        ItemId   item   = 0;
        uint32_t file   = 0;
        uint32_t colour = 0;
    };
    // What the client holds in each equipment slot of the player's inventory.
    auto outfit = [&] {
        std::vector<Piece> worn(PEER_CREATE_EQUIP_SLOTS);
        Do([&] {
            if (!ItemCliHasInventory())
                return;
            for (uint32_t slot = 0; slot < PEER_CREATE_EQUIP_SLOTS; ++slot) {
                uint32_t     active = 0;
                const ItemId item   = ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), slot, &active);
                if (const ItemData* data = item ? ItemCliGetData(item) : nullptr)
                    worn[slot] = {item, data->fileId, data->param16};
            }
        });
        return worn;
    };
    // The peer's outfit of a chapter and profession, slot by slot.
    auto expected = [](uint32_t chapter, uint32_t profession) {
        std::vector<uint32_t> files(PEER_CREATE_EQUIP_SLOTS);
        for (const PeerCreateStarter& s : PeerCreateStarters(chapter, profession))
            files[s.equipSlot] = s.file;
        return files;
    };
    auto files = [](const std::vector<Piece>& worn) {
        std::vector<uint32_t> f;
        for (const Piece& p : worn)
            f.push_back(p.file);
        return f;
    };
    const std::vector<uint32_t> first = expected(1, 1), seventh = expected(2, 7);
    const size_t firstCount = size_t(std::count_if(first.begin(), first.end(), [](uint32_t f) { return f; }));
    const size_t newCount = size_t(std::count_if(seventh.begin(), seventh.end(), [](uint32_t f) { return f; }));
    ASSERT_GE(firstCount, 2u) << "the peer's outfit of chapter 1's first profession";
    ASSERT_NE(first, seventh) << "the two outfits must differ for the change to show";

    ASSERT_TRUE(PumpUntil([&] { return files(outfit()) == first; })) << "chapter 1's starter outfit worn";
    EXPECT_TRUE(log.Of(0x100000f9).empty());
    const std::vector<Piece> before = outfit();

    log.Clear();
    Do([] { CharCliSendCharCreateChoice(2, 7); });
    ASSERT_TRUE(PumpUntil([&] { return files(outfit()) == seventh; })) << "profession 7's outfit of chapter 2";
    ASSERT_TRUE(PumpUntil([&] { return log.Of(0x100000f8).size() == newCount; }));
    ASSERT_EQ(log.Of(0x100000f9).size(), firstCount) << "each old piece taken off";
    for (const UiMsgEntry& off : log.Of(0x100000f9))
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const Piece& p) { return p.item == off.words[0]; }));
    const std::vector<Piece> after = outfit();
    for (const UiMsgEntry& on : log.Of(0x100000f8))
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const Piece& p) { return p.item == on.words[0]; }));

    // A colour for a worn piece: that piece, in place, the others untouched.
    uint32_t slot = 0;
    while (slot < PEER_CREATE_EQUIP_SLOTS && !seventh[slot])
        ++slot;
    ASSERT_LT(slot, PEER_CREATE_EQUIP_SLOTS);
    constexpr uint32_t kColour = 6;
    log.Clear();
    Do([&] { ItemCliChooseEquipColor(slot, kColour); });
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(0x100000f7).empty(); })) << "no change in place";
    const std::vector<Piece> recoloured = outfit();
    EXPECT_EQ(log.Of(0x100000f7)[0].words[0], uintptr_t(after[slot].item));
    EXPECT_EQ(recoloured[slot].item, after[slot].item) << "the same item";
    EXPECT_EQ(recoloured[slot].colour, kColour);
    for (uint32_t other = 0; other < PEER_CREATE_EQUIP_SLOTS; ++other)
        if (other != slot) {
            EXPECT_EQ(recoloured[other].item, after[other].item) << other;
            EXPECT_EQ(recoloured[other].colour, after[other].colour) << other;
        }
    EXPECT_TRUE(log.Of(0x100000f8).empty() && log.Of(0x100000f9).empty()) << "nothing taken off or put on";

    // An empty slot's colour changes nothing; a create request still comes
    // after it in order, so its answer shows the colour went unanswered.
    uint32_t empty = 0;
    while (empty < PEER_CREATE_EQUIP_SLOTS && seventh[empty])
        ++empty;
    ASSERT_LT(empty, PEER_CREATE_EQUIP_SLOTS);
    UiMsgLog created({{MISSION_UI_RELAY_392, 8, 1u << 4}});
    log.Clear();
    const uint8_t block[8] = {0x44, 0x33, 0x22, 0x11};
    Do([&] {
        ItemCliChooseEquipColor(empty, kColour);
        MissionCliCreateCharacter(u"Mira Oakheart", block, 4);
    });
    ASSERT_TRUE(PumpUntil([&] { return !created.Of(MISSION_UI_RELAY_392).empty(); }));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EndCreation();
}

// A person takes longer over the creation screens than the peer gives a
// program to answer: a create request that comes after a quiet spell longer
// than the peer's wait limit is still answered, the taken name refused and a
// free one made, and the run does not fail.
TEST_F(GcApiLoopback, TheCreationGameAnswersACreateRequestAfterAPersonsLongPause) {
    TempFolder folder;
    BeginCreation(folder);
    UiMsgLog log({{MISSION_UI_RELAY_392, 8, 1u << 4}, {MISSION_UI_RELAY_395, 1, 0}});
    // Long enough for the program's own answer to the start, shorter than the pause.
    constexpr uint32_t kLimitMs = 2000;
    PeerScenarioSetWaitLimitMs(kLimitMs);
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliRedirect(PEER_CREATE_GAME_TYPE, 0, 0xFFFFFFFD, 0, 0xFFFFFFFF);
    });
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t primary = 0;
        Do([&] { primary = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()); });
        return primary == 1;
    }));
    PumpUntil([] { return false; }, kLimitMs + 1000);  // the pause
    const uint8_t block[8] = {0x44, 0x33, 0x22, 0x11};
    Do([&] { MissionCliCreateCharacter(PEER_CREATE_TAKEN_NAME, block, 4); });
    EXPECT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_RELAY_395).empty(); })) << "the taken name not refused";
    PumpUntil([] { return false; }, kLimitMs + 1000);  // the pause
    Do([&] { MissionCliCreateCharacter(u"Mira Oakheart", block, 4); });
    EXPECT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_RELAY_392).empty(); })) << "the free name not made";
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    PeerScenarioSetWaitLimitMs(20000);
    EndCreation();
}

// The travel's edges against the peer. The auth peer refuses a travel with
// code 20: after entering the world that reaches the interface
// (0x10000112), while a travel that named a mission goes again and the peer's
// next answer takes the client in.
TEST_F(GcApiLoopback, MissionClientReportsCodeTwentyOfTheWorldsTravelAndRetriesANamedOne) {
    PrefInit();
    Start();
    SignIn();
    UiMsgLog log({{MISSION_UI_RESULT, 8, 0}});
    const uint32_t travels = PeerAuthGetTravelCount();
    const uint32_t openings = PeerGameGetCounts().openings;
    PeerAuthRefuseTravels(20, 1);
    size_t mark = g_records.size();
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliEnterWorld(0);
    });
    const Record* refused = WaitRecord(GC_RECORD_GAME_REQUEST, mark);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Word(), 20u);
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(MISSION_UI_RESULT).empty(); }));
    EXPECT_EQ(log.Of(MISSION_UI_RESULT)[0].words[0], 20u);
    EXPECT_EQ(PeerAuthGetTravelCount() - travels, 1u) << "not retried";

    PeerAuthRefuseTravels(20, 1);
    mark = g_records.size();
    Do([] { MissionCliRedirect(4, PEER_TRAVEL_MISSION, 0xFFFFFFFD, 0, 0xFFFFFFFF); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_GAME_REQUEST, mark, 2));
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    EXPECT_EQ(PeerAuthGetTravelCount() - travels, 3u);
    ASSERT_TRUE(PumpUntil([&] { return log.Of(MISSION_UI_RESULT).size() == 2; }));
    EXPECT_EQ(log.Of(MISSION_UI_RESULT)[1].words[0], 0u) << "the retry's connection, not the refusal";
    EXPECT_EQ(PeerGameGetCounts().openings - openings, 1u);
    Do([] {
        EXPECT_EQ(MissionCliIsConnected(), 1u);
        MissionCliShutdown();
    });
}

// The download controller held: each manifest's request is kept, and its
// completion waits for the test.
struct HeldDownloads {
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> requests;  // ids, flags
    void (*pending)() = nullptr;
    uint32_t cancels = 0, removes = 0;
};
HeldDownloads g_held;
const MissionCliDnOps kHeldDownloads = {
    [](uint32_t count, const uint32_t ids[], uint32_t flags) {
        g_held.requests.push_back({std::vector<uint32_t>(ids, ids + count), flags});
    },
    [](void (*callback)(), uint32_t) { g_held.pending = callback; },
    [](void (*)()) {
        g_held.removes++;
        g_held.pending = nullptr;
    },
    [] { g_held.cancels++; },
    [] { return false; },
};

// The game-server client as the mission client uses it, the map counted as
// loaded once the test says so; each connection notes how many results
// (0x10000112) the interface had by then.
bool                  g_mapLoaded;
std::vector<uint32_t> g_connects;  // {mission, results before}
const UiMsgLog*       g_resultLog;
const MissionCliGcOps kLoadedMapGc = {
    [](uint32_t gameType, uint32_t missionId, uint32_t district, uint32_t territory, const char16_t* name,
       const uint8_t* characterId, const uint8_t* key, uint32_t language) {
        GcApiGameRequest(gameType, missionId, district, territory, name, characterId, key, language);
    },
    GcApiGameRequestDefault,
    [](uint32_t gameType, uint32_t missionId, const uint8_t location[MISSION_LOCATION_BYTES], uint32_t value,
       uint32_t guildValue, uint32_t secondValue) {
        g_connects.push_back(missionId);
        g_connects.push_back(uint32_t(g_resultLog->Of(MISSION_UI_RESULT).size()));
        NetAddress address;
        std::memcpy(&address, location, sizeof(address));
        GcApiGamePlay(gameType, missionId, address, value, guildValue, secondValue);
    },
    GcApiCancelTransactions,
    GcApiCloseMapConnection,
    EvtTimerAdd,
    EvtTimerCancel,
    [] { return g_mapLoaded; },
    EvtSetMapId,
};

bool HasRequestOf(uint32_t file, uint32_t at) {
    if (g_held.requests.size() <= at)
        return false;
    const std::vector<uint32_t>& ids = g_held.requests[at].first;
    return std::find(ids.begin(), ids.end(), file) != ids.end();
}

// The peer's travel edges (PEER_SCENARIO_TRAVEL_EDGES) in the outpost: a
// type-3 manifest during the type-0 download is dropped; a type-0 one
// cancels the running type-3 download. Then two connections pushed back to
// back (421): the first, to the loaded outpost with the instance flag 1,
// carries the stay flag and is made at once; the second, pushed while that
// one connects, is kept and made right after its result (30).
TEST_F(GcApiLoopback, MissionClientMeetsTheTravelEdgesOfThePeer) {
    PrefInit();
    TempFolder folder;
    HArchive   archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    g_held      = {};
    g_mapLoaded = false;
    g_connects.clear();
    UiMsgLog log({{MISSION_UI_CONNECTING, 3, 0}, {MISSION_UI_RESULT, 8, 0}});
    g_resultLog = &log;
    const uint32_t openings = PeerGameGetCounts().openings;
    MissionCliSetDnOpsForTest(&kHeldDownloads);
    MissionCliSetGcOpsForTest(&kLoadedMapGc);
    PeerAuthSetTravelValue(PEER_SCENARIO_TRAVEL_EDGES);
    LogCapture lines;
    Start();
    SignIn();
    Do([] {
        MissionCliRegisterGameEvents();
        MissionCliEnterWorld(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return lines.Has(u"manifest of type 3 dropped during a download of type 0"); }));
    ASSERT_EQ(g_held.requests.size(), 1u);
    EXPECT_TRUE(HasRequestOf(PEER_TRAVEL_EDGE_FILE, 0));
    ASSERT_TRUE(g_held.pending);
    Do([] { std::exchange(g_held.pending, nullptr)(); });  // 136: the peer goes on

    ASSERT_TRUE(PumpUntil([&] { return g_held.requests.size() == 3; }));
    EXPECT_TRUE(HasRequestOf(PEER_TRAVEL_EDGE_FILE3, 1));
    EXPECT_EQ(g_held.requests[1].second, 0x09u);
    EXPECT_TRUE(HasRequestOf(PEER_TRAVEL_EDGE_FILE, 2));
    EXPECT_EQ(g_held.cancels, 1u) << "the type-3 download cancelled";
    EXPECT_EQ(g_held.removes, 1u);
    Do([] {
        EXPECT_EQ(MissionCliManGetDownloadType(), 0u);
        EXPECT_FALSE(MissionCliManIsMissionDone(PEER_TRAVEL_FETCH_A));
    });
    ASSERT_TRUE(g_held.pending);
    g_mapLoaded = true;
    Do([] { std::exchange(g_held.pending, nullptr)(); });

    // The travel's connection, then the two pushed ones.
    ASSERT_TRUE(PumpUntil([&] { return log.Of(MISSION_UI_RESULT).size() == 3; }));
    EXPECT_EQ(g_connects, (std::vector<uint32_t>{PEER_TRAVEL_MISSION, 0, PEER_TRAVEL_MISSION, 1,
                                                 PEER_TRAVEL_PUSHED_MISSION, 2}));
    auto connecting = log.Of(MISSION_UI_CONNECTING);
    ASSERT_EQ(connecting.size(), 3u);
    const std::vector<uintptr_t> expect[] = {
        {PEER_TRAVEL_MISSION, 0, 1}, {PEER_TRAVEL_MISSION, 1, 1}, {PEER_TRAVEL_PUSHED_MISSION, 0, 1}};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(connecting[i].words, expect[i]) << i;
    // Each a connection made: the old one closed before the new one opened.
    for (const auto& result : log.Of(MISSION_UI_RESULT))
        EXPECT_EQ(result.words[0], 0u);
    EXPECT_EQ(PeerGameGetCounts().openings - openings, 3u);
    // Each pushed connection answered while the travel's stayed up: kept, not fatal.
    EXPECT_EQ(lines.Count(u"a map connection answered while one is up"), 2u);
    uint8_t opening[64];
    PeerGameLastOpening(opening);
    uint32_t openedMission;
    std::memcpy(&openedMission, opening + 16, 4);
    EXPECT_EQ(openedMission, PEER_TRAVEL_PUSHED_MISSION) << "the peer's last opening";
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    PeerAuthSetTravelValue(PEER_AUTH_SERVER_VALUE);
    Do([] { MissionCliShutdown(); });
    MissionCliSetGcOpsForTest(nullptr);
    MissionCliSetDnOpsForTest(nullptr);
    FileArchiveSetDefault(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// Signing out while a game connection is still being opened (a travel cut
// short, a reconnect at shutdown) must not hold off the games of the next
// sign-in.
TEST_F(GcApiLoopback, AGameStillConnectingWhenTheClientStopsHoldsOffNoLaterGame) {
    silent = IoListenCreate(0, SilentNotify, 0, 0, 0x0100007F);
    ASSERT_TRUE(silent);
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    NetAddress quiet = game;
    AddrSetPort(&quiet, uint16_t(IoListenGetPort(silent)));
    Do([quiet] {
        GcApiGamePlay(1, 2, quiet, 0, 0, 0);
        GcApiStop();
    });
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    Do([game] { GcApiGamePlay(1, 2, game, 0, 0, 0); });
    const Record* play = WaitRecord(GC_RECORD_GAME_PLAY, mark);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->Word(), 0u);
}

// The character client's notices and chat over the real game connection: the
// peer builds each message from its generated format, the client's decoder
// hands it to the character handlers; then requests from every kind of send
// function reach the peer, which decodes them with the same schemas.
TEST_F(GcApiLoopback, CharacterClientTakesThePeersNoticesAndChat) {
    PrefInit();
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog   log({{CHAR_UI_ACCT_NAME_NEW, 1, 1},  {CHAR_UI_NOTICE, 5, 3},       {CHAR_UI_TENTHS, 2, 0},
                    {CHAR_UI_HINT, 9, 0xE},         {CHAR_UI_DIALOG_TEXT, 3, 4},  {CHAR_UI_NAME_KIND, 2, 2},
                    {CHAR_UI_CHAT_PLAYER, 2, 2},    {CHAR_UI_CHAT_AGENT, 5, 6},   {CHAR_UI_CHAT_SENDER, 4, 14},
                    {CHAR_UI_CHAT_PLAYER_ID, 3, 2}, {CHAR_UI_SERVER_NOTICE, 4, 2}});
    LogCapture lines;
    Do([] {
        uint8_t noGuid[16] = {};
        FriendTableAdd(2, 0, noGuid, PEER_CHAR_IGNORED, PEER_CHAR_IGNORED);  // ignored
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_CHAT, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    for (uint32_t start = ExeTimeGetMs(); log.Of(CHAR_UI_NAME_KIND).empty() && ExeTimeGetMs() - start < 20000;)
        Pump();
    ASSERT_TRUE(PeerScenarioGetProgress().done);
    ASSERT_EQ(log.Of(CHAR_UI_NAME_KIND).size(), 1u);

    // One valid line per closing message, none from the ignored speaker.
    for (uint32_t code : {CHAR_UI_CHAT_PLAYER, CHAR_UI_CHAT_AGENT, CHAR_UI_CHAT_SENDER, CHAR_UI_CHAT_PLAYER_ID})
        EXPECT_EQ(log.Of(code).size(), 1u) << std::hex << code;
    EXPECT_EQ(log.Of(CHAR_UI_CHAT_SENDER)[0].texts[2], u"Friend");
    EXPECT_EQ(log.Of(CHAR_UI_CHAT_AGENT)[0].words[3], 0x1234u);
    EXPECT_EQ(log.Of(CHAR_UI_CHAT_PLAYER_ID)[0].words[2], 3u);
    EXPECT_EQ(lines.Count(u"Invalid coded string received from server"), 8u);
    auto notice = log.Of(CHAR_UI_NOTICE);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].words[0] | notice[0].words[1], 0u);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(log.Of(CHAR_UI_TENTHS)[0].words[1])), 2.0f);
    EXPECT_EQ(log.Of(CHAR_UI_HINT)[0].words[7], 500u);
    auto dialog = log.Of(CHAR_UI_DIALOG_TEXT);
    ASSERT_EQ(dialog.size(), 2u);
    EXPECT_EQ(dialog[0].texts[2].size(), 242u);
    EXPECT_EQ(dialog[1].words[2], 0u);
    EXPECT_EQ(log.Of(CHAR_UI_SERVER_NOTICE)[0].texts[1], u"notice");
    Do([] {
        ASSERT_TRUE(CharCliGetAcctNameData());
        EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Renamed");
        EXPECT_EQ(CharCliGetAcctNameData()->values[5], 16u);
        EXPECT_EQ(CharCliGetDroppedCount(), 0u);
    });

    // Requests, read back from the peer's decode.
    Do([] {
        uint32_t values[20];
        for (uint32_t i = 0; i < 20; ++i)
            values[i] = 100 + i;
        CharMsgSend16(7, values, 20, values, 20);
        const CharMsgKnot knots[] = {{1, 2}, {0xFFFF, 0x8000}};
        CharMsgSend43(9, knots, 2);
        const uint8_t quantities[] = {5, 6};
        CharMsgSendTransact(1, 2, values, 3, nullptr, 3, values, 2, quantities);
        CharMsgSend93(8, values, 10);
        CharMsgSend54(1, std::u16string(40, u'n').c_str(), u"TAGTAGTAG");
    });
    auto find = [](uint32_t id) {
        for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
            if (r.id == id)
                return r.record;
        return std::vector<uint8_t>{};
    };
    for (uint32_t start = ExeTimeGetMs(); find(54).empty() && ExeTimeGetMs() - start < 10000;)
        Pump();
    auto word = [](const std::vector<uint8_t>& r, uint32_t slot) {
        uint32_t v = 0;
        if (r.size() >= 4 * slot + 4)
            std::memcpy(&v, r.data() + 4 * slot, 4);
        return v;
    };
    auto r16 = find(16), r43 = find(43), r77 = find(77), r93 = find(93), r54 = find(54);
    EXPECT_EQ(word(r16, 1), 7u);
    EXPECT_EQ(word(r16, 2), 16u);
    EXPECT_EQ(word(r16, 18), 115u);
    EXPECT_EQ(word(r16, 19), 16u);
    EXPECT_EQ(word(r43, 2), 2u);
    EXPECT_EQ(word(r43, 3), 0x00020001u);
    EXPECT_EQ(word(r43, 4), 0x8000FFFFu);
    EXPECT_EQ(word(r77, 3), 3u);
    // id, kind, value, count, 16 items, count, then the give quantities.
    ASSERT_GE(r77.size(), 4u * 21 + 3);
    EXPECT_EQ(word(r77, 20), 3u);
    EXPECT_EQ(r77[4 * 21 + 2], 1);  // no give quantities: 1 per item
    EXPECT_EQ(word(r93, 2), 8u);
    std::u16string name;
    for (uint32_t at = 8; r54.size() >= at + 2; at += 2) {
        char16_t c;
        std::memcpy(&c, r54.data() + at, 2);
        if (!c)
            break;
        name += c;
    }
    EXPECT_EQ(name, std::u16string(31, u'n'));
    Do([] { FriendClear(); });
}

// What the account, hint and text mends leave (the peer's mends scenario and
// the script file send the same values): only the two account data reached
// the interface, no long line, the long dialogue text passed none, and the
// sound line (97) after them came through.
void CharTextMendsExpect(const UiMsgLog& log) {
    EXPECT_EQ(log.Of(CHAR_UI_ACCT_NAME_NEW).size(), 2u);
    EXPECT_TRUE(log.Of(CHAR_UI_ACCT_NAME).empty());
    EXPECT_TRUE(log.Of(CHAR_UI_ACCT_VALUES).empty());
    EXPECT_TRUE(log.Of(CHAR_UI_HINT).empty());
    EXPECT_TRUE(log.Of(CHAR_UI_CHAT_PLAYER).empty());
    ASSERT_EQ(log.Of(CHAR_UI_DIALOG_TEXT).size(), 1u);
    EXPECT_EQ(log.Of(CHAR_UI_DIALOG_TEXT)[0].words[1], 0x79u);
    EXPECT_EQ(log.Of(CHAR_UI_DIALOG_TEXT)[0].words[2], 0u) << "the long text passes none";
    ASSERT_EQ(log.Of(CHAR_UI_CHAT_PLAYER_ID).size(), 1u);
    EXPECT_EQ(log.Of(CHAR_UI_CHAT_PLAYER_ID)[0].words[0], 4u);
}

// On the interactive context: the second account data kept, no text being
// collected.
void CharTextMendsExpectState() {
    const CharCliAcctNameData* data = CharCliGetAcctNameData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::u16string(data->name), u"Second");
    EXPECT_EQ(data->values[0], 21u);
    EXPECT_EQ(data->values[5], 26u);
    EXPECT_EQ(CharCliGetContext()->textAccum[0].Count() + CharCliGetContext()->textAccum[1].Count(), 0u);
}

// What the character client drops, sent over loopback by the peer: each
// value logs its one line, changes nothing it should not, and the client
// goes on to take the valid line after them.
TEST_F(GcApiLoopback, CharacterMendsFromThePeerAreDroppedWithALineEach) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog   log({{CHAR_UI_ACCT_NAME_NEW, 1, 1}, {CHAR_UI_ACCT_NAME, 1, 1},        {CHAR_UI_ACCT_VALUES, 1, 1},
                    {CHAR_UI_HINT, 9, 0xE},        {CHAR_UI_CHAT_PLAYER, 2, 2},      {CHAR_UI_CHAT_PLAYER_ID, 3, 2},
                    {CHAR_UI_DIALOG_TEXT, 3, 4},   {CHAR_UI_NAME_KIND, 2, 2},        {CHAR_UI_STAT_CHANGED, 0, 0},
                    {CHAR_UI_DIALOG_ITEM, 4, 0},   {CHAR_UI_LIST_PAIR, 4, 0}});
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_MENDS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    for (uint32_t start = ExeTimeGetMs(); log.Of(CHAR_UI_NAME_KIND).empty() && ExeTimeGetMs() - start < 30000;)
        Pump();
    ASSERT_EQ(log.Of(CHAR_UI_NAME_KIND).size(), 1u);
    EXPECT_EQ(log.Of(CHAR_UI_NAME_KIND)[0].words[0], PEER_CHAR_MENDS_END);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);

    for (const char16_t* line : {u"Char: message 49: no account name data yet",
                                 u"Char: message 50: no account name data yet",
                                 u"Char: message 48: account name data already exists",
                                 u"Char: message 122: hint id 0x10000055 carries the client's bit",
                                 u"Char: message 93: text longer than 65536 units",
                                 u"Char: message 128: text longer than 65536 units",
                                 u"Invalid coded string received from server",
                                 u"message 238: stat 15 is past",
                                 u"message 197: a dialogue text with no collected values",
                                 u"message 246: title index 65536",
                                 u"message 243: title index 65536",
                                 u"message 134: lists of 2 and 1 values"})
        EXPECT_EQ(lines.Count(line), 1u) << std::u16string(line).size();
    // The second 48 replaced the first; 49, 50 and the hint reached nobody.
    CharTextMendsExpect(log);
    Do([] {
        CharTextMendsExpectState();
        // Nothing of the state messages' mends was kept.
        EXPECT_EQ(CharCliGetContext()->titleArray.Count(), 0u);
        EXPECT_EQ(CharCliGetContext()->displayTitleArray.Count(), 0u);
        EXPECT_EQ(CharCliGetContext()->accumIntList[0].Count() + CharCliGetContext()->accumIntList[1].Count(), 0u);
    });
    EXPECT_TRUE(log.Of(CHAR_UI_STAT_CHANGED).empty());
    EXPECT_TRUE(log.Of(CHAR_UI_DIALOG_ITEM).empty());
    EXPECT_TRUE(log.Of(CHAR_UI_LIST_PAIR).empty());
}

// ---- The peer's script player (peer/PeerCharScript.h) ----

// A script of tests/data/Client/Char.
std::string CharScriptData(const char name[]) {
    return (SourceTreePath("tests/Client/Net/Cli") / "../../../data/Client/Char" / name).string();
}

// The words of a packed record, written out by hand.
std::vector<uint8_t> CharScriptWords(std::initializer_list<uint32_t> words, size_t bytes = 0) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    out.resize(std::max(out.size(), bytes));
    return out;
}

// Each kind of line and value, packed by the message's format as the
// scenarios' send step packs it: the records against bytes written by hand.
TEST(PeerCharScript, EachKindOfLineAndValueBecomesItsStep) {
    const std::string text = "# a comment, then an empty line\n"
                             "\n"
                             "94 0x1234 -1\r\n"
                             "69 1.5 -2.0\n"
                             "  wait 42 64\n"
                             "sleep 25\n"
                             "repeat 2 93 \"a\\\"\\u00e9 \"*2\n"
                             "132 w:1,0xFFFFFFFF\n"
                             "132 x:0100000002000000\n"
                             "156 98 -inf   \n"
                             "216 w:\n";
    std::vector<PeerStep> steps;
    std::string           error;
    ASSERT_TRUE(PeerCharScriptParse(text, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 10u);
    auto record = [&](size_t i) {
        EXPECT_EQ(steps[i].kind, PeerStep::SEND) << i;
        return PeerScenarioBuild(steps[i].id, steps[i].args);
    };
    EXPECT_EQ(record(0), CharScriptWords({94, 0x1234, 0xFFFFFFFF}));
    EXPECT_EQ(record(1), CharScriptWords({69, 0x3FC00000, 0xC0000000}));
    EXPECT_EQ(steps[2].kind, PeerStep::WAIT_ID);
    EXPECT_EQ(steps[2].waitIds, (std::vector<uint32_t>{42, 64}));
    EXPECT_EQ(steps[3].kind, PeerStep::WAIT_MS);
    EXPECT_EQ(steps[3].id, 25u);
    // A string of 122 units, the text and its terminator first.
    std::vector<uint8_t> chunk = CharScriptWords({93}, 4 + 2 * 122);
    const char16_t       units[] = u"a\"\u00e9 a\"\u00e9 ";
    std::memcpy(chunk.data() + 4, units, 2 * 8);
    EXPECT_EQ(record(4), chunk);
    EXPECT_EQ(record(5), chunk);
    // An array of at most 16 words: its count, then the whole area.
    EXPECT_EQ(record(6), CharScriptWords({132, 2, 1, 0xFFFFFFFF}, 4 + 4 + 64));
    EXPECT_EQ(record(7), CharScriptWords({132, 2, 1, 2}, 4 + 4 + 64));
    EXPECT_EQ(record(8), CharScriptWords({156, 98, 0xFF800000}));
    EXPECT_EQ(record(9), CharScriptWords({216, 0}, 4 + 4 + 16));
}

// A line the player cannot read is refused with its number and the reason,
// and nothing of the script is taken.
TEST(PeerCharScript, ALineThePlayerCannotReadIsRefusedWithItsNumber) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"94 1", "the values do not fit message 94, which takes: number, number"},
        {"94 1 2 3", "the values do not fit message 94,"},
        {"93 \"a\"*200", "the values do not fit message 93, which takes: text of at most 121 units"},
        {"132 w:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
         "message 132, which takes: at most 16 elements of 4 bytes"},
        {"120 1 2 1 2 3 4 5", "message 120, which takes: number, a count of at most 32 then 5 fields per entry"},
        {"32 1 2", "message 32, which takes: number, number, number, number, float float, number"},
        {"999 1", "no server message has the id 999"},
        {"94 1 zz", "cannot read the value \"zz\""},
        {"94 0x100000000 1", "cannot read the value \"0x100000000\""},
        {"94 4294967296 1", "cannot read the value \"4294967296\""},
        {"94 -2147483649 1", "cannot read the value \"-2147483649\""},
        {"69 1.5.2 0", "cannot read the value \"1.5.2\""},
        {"93 \"abc", "a text without its closing quote"},
        {"93 \"a\\qb\"", "an unknown escape \\q in a text"},
        {"93 \"a\\u12\"", "an unknown escape \\u in a text"},
        {"93 \"\xC3\xA9\"", "a character past ASCII in a text"},
        {"93 \"a\"x3", "a text followed by \"x3\""},
        {"93 \"ab\"*40000", "a repeated text past 65536 units"},
        {"repeat 100000 219 w:1", "the script passes 200000 messages or 32 MiB"},
        {"132 w:1,x", "word \"x\" of \"w:1,x\" is no 32-bit number"},
        {"132 x:123", "bytes \"x:123\" are not pairs of hex digits"},
        {"132 x:zz", "bytes \"x:zz\" are not pairs of hex digits"},
        {"wait", "wait names no request"},
        {"wait 42 x", "wait takes numbers, not \"x\""},
        {"sleep", "sleep takes one time of at most 60000 ms"},
        {"sleep 60001", "sleep takes one time"},
        {"repeat 0 94 1 2", "repeat takes a count from 1 to 100000 and a message"},
        {"repeat 3", "repeat takes a count"},
        {"send 94 1 2", "a line starts with a message id, repeat, wait or sleep, not \"send\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<PeerStep> steps = {PeerWait({1})};
        std::string           error;
        EXPECT_FALSE(PeerCharScriptParse(std::string("# first\n94 1 2\n") + c.line + "\n94 3 4\n", &steps, &error));
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(steps.size(), 1u) << "the caller's steps are left alone";
    }
}

// kv_peer --char-script FILE refuses a file it cannot read whole, naming the
// file and the line, and does not start.
TEST(PeerCharScript, ThePeerProgramRefusesAScriptWithItsFileAndLine) {
    TempFolder folder;
    WriteFileText(folder / "bad.txt", "# a script\n94 1 2\n94 1\n");
    const std::string err = folder / "err.txt";
    for (const std::string& script : {folder / "bad.txt", folder / "missing.txt"}) {
        const int status =
            std::system(("exec tools/peer/kv_peer --role any --char-script " + script + " 2> " + err).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream     file(err);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (script == folder / "bad.txt")
            EXPECT_EQ(said, "kv_peer: " + script +
                                ":3: the values do not fit message 94, which takes: number, number\n");
        else
            EXPECT_EQ(said, "kv_peer: cannot read the script " + script + "\n");
    }
}

// The error lines of the character client (and its modules), in order.
std::vector<std::u16string> CharErrorLines(const LogCapture& lines, size_t from = 0) {
    std::vector<std::u16string> out;
    for (size_t i = from; i < lines.lines.size(); ++i)
        if (lines.severities[i] == LOG_ERROR)
            out.push_back(lines.lines[i]);
    return out;
}

// The account, hint and text values a script file sends to kv_peer
// --char-script FILE: each dropped with its one line, nothing reaching the
// interface but the second account data, and the sound line and the end
// after them still taken.
TEST_F(GcApiLoopback, AScriptFilesAccountAndTextMendsAreDroppedWithALineEach) {
    PeerProcess peer;
    ASSERT_TRUE(PeerProcessStart(&peer, "--role any --char-script " + CharScriptData("ScriptMendsText.txt")));
    StartOn(peer.port);
    ASSERT_NO_FATAL_FAILURE(SignIn());
    const size_t mark = g_records.size();
    Do([] { GcApiGameRequestDefault(); });
    const Record* request = WaitRecord(GC_RECORD_GAME_REQUEST, mark);
    ASSERT_TRUE(request);
    const NetAddress game = request->As<GcGameRequestRecord>().address;
    UiMsgLog   log({{CHAR_UI_ACCT_NAME_NEW, 1, 1}, {CHAR_UI_ACCT_NAME, 1, 1},   {CHAR_UI_ACCT_VALUES, 1, 1},
                    {CHAR_UI_HINT, 9, 0xE},        {CHAR_UI_CHAT_PLAYER, 2, 2}, {CHAR_UI_CHAT_PLAYER_ID, 3, 2},
                    {CHAR_UI_DIALOG_TEXT, 3, 4},   {CHAR_UI_NAME_KIND, 2, 2}});
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_SCRIPT, 0, 0); });
    ASSERT_TRUE(PumpUntil([&] { return !log.Of(CHAR_UI_NAME_KIND).empty(); }, 30000));
    EXPECT_EQ(log.Of(CHAR_UI_NAME_KIND)[0].words[0], PEER_SCENARIO_CHAR_SCRIPT);

    EXPECT_EQ(CharErrorLines(lines),
              (std::vector<std::u16string>{u"Char: message 49: no account name data yet",
                                           u"Char: message 50: no account name data yet",
                                           u"Char: message 48: account name data already exists: the new one "
                                           u"replaces it",
                                           u"Char: message 122: hint id 0x10000055 carries the client's bit",
                                           u"Char: message 93: text longer than 65536 units: the line is dropped",
                                           u"Invalid coded string received from server",
                                           u"Char: message 128: text longer than 65536 units: the line is "
                                           u"dropped"}));
    CharTextMendsExpect(log);
    ASSERT_EQ(log.Of(CHAR_UI_ACCT_NAME_NEW).size(), 2u);
    EXPECT_EQ(log.Of(CHAR_UI_ACCT_NAME_NEW)[1].texts[0], u"Second");
    Do(CharTextMendsExpectState);
    EXPECT_TRUE(PeerProcessStop(&peer));
}

// The modules' state the script's mends must leave alone, as text.
std::vector<std::string> CharScriptModulesState() {
    std::vector<std::string> state;
    auto add = [&](std::string name, std::initializer_list<uint64_t> values) {
        for (uint64_t v : values)
            name += " " + std::to_string(v);
        state.push_back(std::move(name));
    };
    for (AgentId agent : {41u, 42u, 44u})
        add("professions", {agent, CharCliAgentGetPrimaryProfession(agent), CharCliAgentGetSecondaryProfession(agent),
                            CharCliAgentGetProfessionValue(agent), CharCliAgentGetSecondaryBits(agent)});
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        SkillId  skill;
        uint32_t copy;
        CharCliSkillbarGetSlot(41, k, &skill, &copy);
        add("slot", {k, skill, copy, CharCliSkillbarSlotAdrenaline(41, k), CharCliSkillbarSlotRecharge(41, k) == 0,
                     CharCliSkillbarSlotActive(41, k), CharCliSkillbarSlotDisabled(41, k),
                     CharCliSkillbarSlotPending(41, k)});
    }
    uint32_t position = 0, copies;
    SkillId  skill;
    while (CharCliSkillInvEnum(&position, &skill, &copies))
        add("inventory", {skill, copies});
    for (SkillId s = 0; s < 64; ++s)
        if (BitArrayTest(CharCliGetContext()->skillInventory.owned, s))
            add("owned", {s});
    add("heroes", {CharCliHeroCount(), CharCliHeroPoolCount()});
    if (const CharCliHero* hero = CharCliHeroFind(42))
        add("hero", {hero->hero, hero->inventoryId, hero->aiMode});
    for (uint32_t id : {2u, 6u, 9u})
        if (const CharHeroData* data = CharCliHeroLookup(id))
            add("pooled", {id, data->agent, data->level});
    for (AgentId agent : {41u, 44u}) {
        uint32_t i = 0;
        while (const BuffTarget* t = CharCliBuffEnumTargets(agent, &i))
            add("target", {agent, t->buffId, t->skill, t->sourceAgent, std::bit_cast<uint32_t>(t->duration)});
        i = 0;
        while (const BuffSource* s = CharCliBuffEnumSources(agent, &i))
            add("source", {agent, s->buffId, s->targetAgent});
    }
    uint32_t it = 0;
    while (const CharCliAttribEntry* e = CharCliAttribEnumEntries(41, &it))
        add("attribute", {e->kind, uint32_t(e->baseValue), uint32_t(e->value)});
    add("points", {uint32_t(CharCliAttribGetPointsAvail(41)), CharCliAttribGetPointTotal(41)});
    return state;
}

// The effect, hero, profession, skill and attribute modules' mends sent by
// the script player after a state of its own: each logs its one line, the
// state is as before them, and the end after them still comes.
TEST_F(GcApiLoopback, TheModulesMendsFromTheScriptPlayerChangeNothing) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    std::string error;
    ASSERT_TRUE(PeerCharScriptLoad(CharScriptData("ScriptMendsModules.txt"), &error)) << error;
    LogCapture lines;
    Do([] {
        AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(7);
        MissionCliContext()->m_playerId = 7;
        CharCliPlayerSetAgentId(7, 41);
        CharCliGetContext()->playerTeamToken = 0x55;
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_SCRIPT, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto moraleIs = [this](AgentId agent, uint32_t value) {
        return [this, agent, value] {
            bool is = false;
            Do([&] { is = CharCliAgentGetMorale(agent) == value; });
            return is;
        };
    };
    ASSERT_TRUE(PumpUntil(moraleIs(98, 1), 20000));
    EXPECT_TRUE(CharErrorLines(lines).empty()) << testing::PrintToString(CharErrorLines(lines));
    std::vector<std::string> before;
    Do([&] {
        before = CharScriptModulesState();
        // The 31-character name of the pool's second hero kept to 19.
        ASSERT_TRUE(CharCliHeroLookup(6));
        EXPECT_EQ(std::u16string(CharCliHeroLookup(6)->name), u"Abcdefghijklmnopqrs");
    });
    const size_t from = lines.lines.size();
    Do([] { CharMsgSend42(1); });
    ASSERT_TRUE(PumpUntil(moraleIs(99, 0x7777), 20000));
    std::vector<std::string> after;
    Do([&] { after = CharScriptModulesState(); });
    EXPECT_EQ(after, before);
    ASSERT_GT(before.size(), 20u) << testing::PrintToString(before);

    const std::vector<std::u16string> want = {
        u"BuffTargetExtendTimed (agent 41, buffId 102): buff maintained by agent 44 is not extended",
        u"HeroActivate (hero 9, agent 47, inventoryId 1, aiMode 1): Hero not in hero pool",
        u"Char: agent 44: primary profession 200 past the tables kept as none",
        u"Char: agent 41: slot load of hot key 9 refused",
        u"Char: agent 41: disabling of hot key 9 refused",
        u"Char: agent 41: slot load of skill 5000 past the skill table refused",
        u"Char: skill inventory: addition of skill 5000 refused",
        u"Char: agent 41: activation of skill 5000 past the skill table refused",
        u"Char: agent 41: recharge of skill 5000 past the skill table refused",
        u"Char: agent 44: pending use of skill 5000 past the skill table refused",
        u"Char: agent 44: pending answer of skill 10 copy 70000 refused",
        u"Char: agent 41: adrenaline of skill 0 refused",
        u"Char: skill inventory: addition of 0 copies of skill 18 refused",
        u"Char: skill inventory: owned bits naming no skill ignored",
        u"Char: skill inventory: replacement of skill 17 by itself refused",
        u"Char: skill inventory: replacement of skill 16 copy 5 of 3 refused",
        u"Char: agent 41: recharge of skill 10: remaining time nan taken as 0",
        u"Char: agent 41: attribute value of attribute 60 skipped",
        u"Char: agent 41: acknowledgement 77 is not of the oldest change; ignored",
    };
    EXPECT_EQ(CharErrorLines(lines, from), want);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
}

// The stats', titles', dialogue's and lists' mends sent by the script
// player: each logs its one line, the stats and tables are as before, the
// dialogue's flag waits for the next item, the entries come zero-filled and
// a list past 65,536 values closes with those.
TEST_F(GcApiLoopback, TheStateMendsFromTheScriptPlayerChangeNothing) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    std::string error;
    ASSERT_TRUE(PeerCharScriptLoad(CharScriptData("ScriptMendsState.txt"), &error)) << error;
    LogCapture lines;
    UiMsgLog   ui({{CHAR_UI_NAME_KIND, 2, 2}, {CHAR_UI_STAT_CHANGED, 0, 0}, {CHAR_UI_TITLE, 0, 0},
                   {CHAR_UI_DIALOG_ITEM, 9, 0b10000000}, {CHAR_UI_LIST_PAIR, 4, 0},
                   {CHAR_UI_ENTRIES, 3, 0, 0b100, 39}, {CHAR_UI_LIST, 3, 0, 0b100}});
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_SCRIPT, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    ASSERT_TRUE(PumpUntil([&] { return ui.Of(CHAR_UI_NAME_KIND).size() == 1; }, 20000));
    auto state = [] {
        CharCliContext*       c = CharCliGetContext();
        std::vector<uint32_t> s;
        for (uint32_t i = 0; i < CHAR_STATS; ++i)
            s.push_back(CharCliGetStat(i));
        s.insert(s.end(), {c->titleArray.Count(), c->displayTitleArray.Count(), CharCliTitleGetValue(3),
                           c->accumIntList[0].Count(), c->accumIntList[1].Count(), c->accumWordList.Count()});
        return s;
    };
    std::vector<uint32_t> before;
    Do([&] { before = state(); });
    EXPECT_EQ(before[14], 15u) << "the set stats";
    EXPECT_EQ(before[CHAR_STATS + 2], 1u) << "the title's value";
    const size_t from = lines.lines.size(), titles = ui.Of(CHAR_UI_TITLE).size();
    Do([] { CharMsgSend42(1); });
    ASSERT_TRUE(PumpUntil([&] { return ui.Of(CHAR_UI_NAME_KIND).size() == 2; }, 60000));
    EXPECT_EQ(ui.Of(CHAR_UI_NAME_KIND)[1].words[0], PEER_SCENARIO_CHAR_SCRIPT);
    std::vector<uint32_t> after;
    Do([&] { after = state(); });
    EXPECT_EQ(after, before);

    EXPECT_EQ(CharErrorLines(lines, from),
              (std::vector<std::u16string>{u"Char: message 238: stat 15 is past the 15 stats",
                                           u"Char: message 197: a dialogue text with no collected values",
                                           u"Char: message 246: title index 65536 is past the table's limit",
                                           u"Char: message 243: title index 65536 is past the table's limit",
                                           u"Char: message 134: lists of 2 and 1 values",
                                           u"Char: message 132: more than 65536 values before the list closes"}));
    EXPECT_TRUE(ui.Of(CHAR_UI_STAT_CHANGED).empty());
    EXPECT_EQ(ui.Of(CHAR_UI_TITLE).size(), titles);
    EXPECT_TRUE(ui.Of(CHAR_UI_LIST_PAIR).empty());
    // The dropped choices left the opening's flag to the next item: kind 2
    // of agent 77, 7 apart and two choices.
    const std::vector<UiMsgEntry> items = ui.Of(CHAR_UI_DIALOG_ITEM);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].words[0], 2u);
    EXPECT_EQ(items[0].words[1], 77u);
    EXPECT_EQ(items[0].words[3], 1u);
    EXPECT_EQ(items[0].words[5], 2u);
    EXPECT_EQ(items[0].words[8], 7u);
    EXPECT_EQ(items[0].texts[7], u"y");
    // Entries: the server's 8 words of 39, the others 0.
    const std::vector<UiMsgEntry> entries = ui.Of(CHAR_UI_ENTRIES);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].words[0], 5u);
    EXPECT_EQ(entries[0].words[1], 2u);
    std::vector<uint32_t> want(2 * 39, 0);
    for (uint32_t i : {0u, 1u}) {
        uint32_t* e = &want[39 * i];
        e[0]        = i ? 11 : 1;
        e[2]        = 20;
        e[3]        = i ? 12 : 2;
        e[5]        = i ? 13 : 3;
        e[6]        = i ? 14 : 4;
        e[17]       = i ? 0 : 2;
    }
    EXPECT_EQ(entries[0].lists[2], want);
    // List 0 closed at 65,536 values, then open again.
    const std::vector<UiMsgEntry> closed = ui.Of(CHAR_UI_LIST);
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].words[0], 6u);
    ASSERT_EQ(closed[0].words[1], 65536u);
    ASSERT_EQ(closed[0].lists[2].size(), 65536u);
    EXPECT_EQ(closed[0].lists[2][0], 1u);
    EXPECT_EQ(closed[0].lists[2][65535], 16u);
    EXPECT_EQ(closed[1].words, (std::vector<uintptr_t>{7, 1, closed[1].words[2]}));
    EXPECT_EQ(closed[1].lists[2], (std::vector<uint32_t>{5}));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
}

// The server's cinematic and gadget messages over loopback: the scene script
// arrives whole in chunks and plays with its tokens bound, the player's skip
// reaches the server, and the gadgets' definitions, agents, texts and prop
// commands reach the view and the map.
std::vector<std::string>& CineGadgetCalls() {
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(GcApiLoopback, CinematicAndGadgetsFollowThePeer) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog ui({{GADGET_UI_DIALOG, 2, 2}, {0x10000075, 2, 0}});
    auto tap = [](const char call[], std::initializer_list<double> args) {
        std::string text = call;
        for (double a : args)
            text += " " + std::to_string(uint64_t(a));
        CineGadgetCalls().push_back(text);
    };
    Do([tap] {
        CineGadgetCalls().clear();
        AvStandInSetTapForTest(tap);
        MapStandInSetTapForTest(tap);
        GadgetCliGetDefCount();
        AgentSetWorldRect({0, 0, 4096, 4096});
        g_agentTickAt = ExeTimeGetMs();
        g_agentTicks  = true;
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CINEMATIC, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto pairs = [&] {
        size_t n = 0;
        Do([&] { n = ui.Of(0x10000075).size(); });
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return pairs() == 1; }));
    size_t events = 0, tokens = 0, expected = 0;
    for (const ContentCineStatement& st : ContentCineSampleStatements(1))
        expected += st.id != 8 && st.id != 9;
    Do([&] {
        const CineCliScript* s = CineCliContext()->m_script;
        ASSERT_TRUE(s);
        events = s->m_events.size();
        tokens = s->m_charTokens.size();
        EXPECT_EQ(s->m_charTokens.at(2).agent, PEER_CINE_AGENT_B);
        EXPECT_TRUE(s->m_flags & CINE_FLAG_PLAYING);
        CineCliSkip();
    });
    EXPECT_EQ(events, expected);
    EXPECT_EQ(tokens, 2u);
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; })) << PeerScenarioGetProgress().steps;
    EXPECT_EQ(PeerScenarioGetProgress().failed, 0u);
    ASSERT_FALSE(PeerScenarioGetProgress().requests.empty());
    EXPECT_EQ(PeerScenarioGetProgress().requests[0].id, 99u);

    auto calls = [&] {
        std::vector<std::string> c;
        Do([&] { c = CineGadgetCalls(); });
        return c;
    };
    auto has = [](const std::vector<std::string>& c, const std::string& call) {
        return std::find(c.begin(), c.end(), call) != c.end();
    };
    ASSERT_TRUE(PumpUntil([&] { return has(calls(), "AvGadgetDestroy 40"); }));
    const std::vector<std::string> c = calls();
    EXPECT_TRUE(has(c, "AvBeginCinematic"));
    EXPECT_TRUE(has(c, "AvGadgetCreate 40 2"));
    EXPECT_FALSE(has(c, "AvGadgetCreate 41 3")) << "definition 3 has no view";
    EXPECT_TRUE(has(c, "AvGadgetActivate 40 33"));
    EXPECT_TRUE(has(c, "AvGadgetSetValue 40 9"));
    EXPECT_TRUE(has(c, "AvGadgetReset 40"));
    EXPECT_TRUE(has(c, "MapPropPlayAnim 1 835972552 7"));
    EXPECT_TRUE(has(c, "MapPropSetTint 1 4"));
    EXPECT_TRUE(has(c, "MapSetSightPlacementState 1 1"));
    Do([&] {
        ASSERT_EQ(ui.Of(GADGET_UI_DIALOG).size(), 1u);
        EXPECT_EQ(ui.Of(GADGET_UI_DIALOG)[0].texts[1], PEER_GADGET_TEXT);
        ASSERT_TRUE(GadgetCliGetDef(PEER_GADGET_DEF));
        EXPECT_EQ(std::u16string(GadgetCliGetDef(PEER_GADGET_DEF)->m_name), PEER_GADGET_NAME);
        AvStandInSetTapForTest(nullptr);
        MapStandInSetTapForTest(nullptr);
        CineCliStopScript();
    });
}

// The server's character agents over loopback: one record per agent in
// creation order, the player with the controlled player id controlled from
// its creation, the take-control value and the destroy, with the client's
// turn requests as the peer decodes them.
TEST_F(GcApiLoopback, CharacterRecordsFollowThePeersCharacterAgents) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog ui({{CHAR_UI_CONTROLLED, 0, 0}, {CHAR_UI_QUESTS_RESET, 0, 0}});
    Do([] {
        AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
        AgentSetWorldRect({0, 0, 4096, 4096});
        // What the player and monster-class messages tell the client first.
        CharCliSetControlledPlayer(PEER_CHAR_AGENTS_PLAYER_ID);
        CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
        CharCliMonsterClassSetFlags(1, 0x1000);
        CharCliMonsterClassSetFlags(2, 0x10);
        CharCliQuestGroup group{};
        group.id = 1;
        CharCliGetContext()->questGroupArray.Add(std::move(group));
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_AGENTS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto records = [this] {
        std::vector<AgentId> ids;
        Do([&ids] {
            for (CharCliAgent* r : CharCliGetContext()->agentList)
                ids.push_back(r->m_agent);
        });
        Pump();
        return ids;
    };
    auto controlled = [this] {
        AgentId id = 0xFFFFFFFF;
        Do([&id] { id = CharCliGetControlledChar() ? CharCliGetControlledChar()->m_agent : 0; });
        Pump();
        return id;
    };
    const std::vector<AgentId> all = {PEER_CHAR_AGENTS_MONSTER_A, PEER_CHAR_AGENTS_PLAYER_A,
                                      PEER_CHAR_AGENTS_PLAYER_B, PEER_CHAR_AGENTS_MONSTER_B};
    ASSERT_TRUE(PumpUntil([&] { return records().size() == 4; }));
    EXPECT_EQ(records(), all);
    EXPECT_EQ(controlled(), PEER_CHAR_AGENTS_PLAYER_A);
    Do([] {
        EXPECT_EQ(CharCliAgentFind(PEER_CHAR_AGENTS_MONSTER_A)->m_flags, uint32_t(CHAR_AGENT_NEVER_TURNS));
        EXPECT_EQ(CharCliAgentFind(PEER_CHAR_AGENTS_MONSTER_B)->m_flags, uint32_t(CHAR_AGENT_TEAM_A));
        CharCliAgentTurn(CharCliGetControlledChar(), -0.5f);
    });

    // The take-control value and the quest groups' reset.
    ASSERT_TRUE(PumpUntil([&] { return !ui.Of(CHAR_UI_QUESTS_RESET).empty(); }));
    EXPECT_EQ(controlled(), PEER_CHAR_AGENTS_PLAYER_B);
    ASSERT_EQ(ui.Of(CHAR_UI_CONTROLLED).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_CONTROLLED)[0].words, std::vector<uintptr_t>{PEER_CHAR_AGENTS_PLAYER_ID_B});
    Do([] {
        EXPECT_EQ(CharCliGetContext()->controlledPlayerId, PEER_CHAR_AGENTS_PLAYER_ID_B);
        EXPECT_EQ(CharCliGetContext()->questGroupArray.Count(), 0u);
        CharCliAgentTurn(CharCliGetControlledChar(), 1.0f);
    });

    // Its destroy clears the controlled record; the clear-all frees the rest.
    ASSERT_TRUE(PumpUntil([&] { return records().size() == 3; }));
    EXPECT_EQ(controlled(), 0u);
    Do([] { CharMsgSend64(0, 0); });
    ASSERT_TRUE(PumpUntil([&] { return records().empty(); }));
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);

    // The turn requests, field by field as the peer decoded them.
    std::vector<std::pair<float, float>> turns;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests) {
        uint32_t id, a, f;
        if (r.record.size() < 12)
            continue;
        std::memcpy(&id, r.record.data(), 4);
        std::memcpy(&a, r.record.data() + 4, 4);
        std::memcpy(&f, r.record.data() + 8, 4);
        if (id == 64)
            turns.push_back({std::bit_cast<float>(a), std::bit_cast<float>(f)});
    }
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].first, -HUGE_VALF);
    EXPECT_EQ(turns[0].second, 0.5f);
    EXPECT_EQ(turns[1].first, HUGE_VALF);
    EXPECT_EQ(turns[1].second, 1.0f);
}

// The quests-and-the-map scenario over loopback: what the client's queries
// and payloads hold once the peer has played it, then the quest requests
// (17-20) as the peer decodes them.
TEST_F(GcApiLoopback, QuestsAndTheMapArriveFromThePeer) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    Do(PeerQuestClearClientState);
    UiMsgLog ui(PeerQuestUiCodes());
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_QUESTS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    // The last step is 78's list: its payload closes the stream.
    ASSERT_TRUE(PumpUntil([&] { return !ui.Of(CHAR_UI_QUEST_LIST_A).empty(); }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    Do([&ui] { PeerQuestExpectClientState(ui); });

    const size_t from = PeerScenarioGetProgress().requests.size();
    Do([] {
        CharCliQuestSetActive(PEER_QU_MILL);
        CharCliQuestClearActive();
        CharCliQuestSendCommand(PEER_QU_MILL);
        CharCliQuestRequestDetail(PEER_QU_MILL);
    });
    std::vector<PeerScenarioRequest> sent;
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<PeerScenarioRequest> all = PeerScenarioGetProgress().requests;
        sent.clear();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].id >= 17 && all[i].id <= 20)
                sent.push_back(all[i]);
        return sent.size() == 4;
    }));
    auto words = [](const PeerScenarioRequest& r, uint32_t count) {
        std::vector<uint32_t> w(count + 1, 0xDEADu);
        if (r.record.size() >= 4 * w.size())
            std::memcpy(w.data(), r.record.data(), 4 * w.size());
        return w;
    };
    // The mill has its marker from the second 73: 20 carries 0.
    EXPECT_EQ(words(sent[0], 2), (std::vector<uint32_t>{20, PEER_QU_MILL, 0}));
    EXPECT_EQ(words(sent[1], 0), (std::vector<uint32_t>{19}));
    EXPECT_EQ(words(sent[2], 1), (std::vector<uint32_t>{17, PEER_QU_MILL}));
    EXPECT_EQ(words(sent[3], 1), (std::vector<uint32_t>{18, PEER_QU_MILL}));
    Do(PeerQuestClearClientState);
}

// The skill bars' and attributes' requests as the peer decodes them: the
// bar set, swapped and moved in an outpost; on a game map, uses refused by a
// recharge, an empty slot and an unusable skill type send nothing, an attack
// skill goes as 39 and the others as 70; then an attribute raised and
// lowered.
TEST_F(GcApiLoopback, SkillBarAndAttributeRequestsReachThePeerFieldByField) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    Do([] {
        AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_SKILL_PLAYER_ID);
        CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_SKILLS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    bool controlled = false;
    ASSERT_TRUE(PumpUntil([&] {
        Do([&controlled] { controlled = CharCliGetControlledChar() != nullptr; });
        return controlled;
    }));
    auto ofType = [](uint32_t type, bool noStop) {
        for (SkillId s = 1; s < CONST_SKILLS; ++s)
            if (ConstSkillGet(s)->type == type && bool(ConstSkillGet(s)->flags & SKILLFLAG_NO_STOP) == noStop)
                return s;
        return SkillId(0);
    };
    const SkillId ordinary = ofType(1, false), attack = ofType(14, false), unusable = ofType(17, false),
                  noStop = ofType(3, false);
    ASSERT_TRUE(ordinary && attack && unusable && noStop);
    Do([=] {
        const AgentId a = PEER_SKILL_AGENT;
        MissionCliContext()->m_map = MISSION_MAP_OUTPOST;
        CharCliSkillbarLoad(a, 0, nullptr, nullptr, 1);
        const SkillId bar[] = {5, 7, 5};
        CharCliSkillbarSetAll(a, 3, bar);
        CharCliSkillbarMoveSlot(a, 2, 6);
        CharCliSkillbarMoveSlot(a, 0, 1);

        MissionCliContext()->m_map = MISSION_MAP_GAME;
        const SkillId  skills[] = {ordinary, attack, unusable, noStop};
        const uint32_t copies[] = {0, 0, 0, 0};
        CharCliSkillbarLoad(a, 4, skills, copies, 1);
        CharCliSkillbarStartRecharge(a, ordinary, 0, 30);
        CharCliSkillUse(a, 0, 0x42, 3);  // recharging
        CharCliSkillUse(a, 5, 0x42, 3);  // empty
        CharCliSkillUse(a, 2, 0x42, 3);  // type 17
        CharCliSkillbarEndRecharge(a, ordinary, 0);
        CharCliSkillUse(a, 0, 0x42, 3);
        CharCliSkillUse(a, 1, 0x43, 4);
        CharCliSkillUse(a, 3, 0x44, 5);

        CharCliProfessionSet(a, 1, 2, 0);
        CharCliAttribSetPoints(a, 30, 30);
        const uint32_t kind = 1, rank = 3;
        CharCliAttribLoad(a, 1, &kind, &rank, &rank);
        CharCliAttribRaise(a, 1);
        CharCliAttribLower(a, 1);
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);

    const uint32_t ids[] = {93, 94, 95, 39, 70, 14, 15, 28, 29, 92};
    std::vector<std::vector<uint32_t>> got;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests) {
        if (std::find(std::begin(ids), std::end(ids), r.id) == std::end(ids))
            continue;
        std::vector<uint32_t> words(r.record.size() / 4);
        std::memcpy(words.data(), r.record.data(), words.size() * 4);
        if (r.id == 93 && words.size() >= 3)  // the array's slots past its count are not the message's
            words.resize(std::min<size_t>(words.size(), 3 + words[2]));
        got.push_back(words);
    }
    const uint32_t a = PEER_SKILL_AGENT;
    const std::vector<std::vector<uint32_t>> want = {
        {93, a, 3, 5, 7, 5},
        {95, a, 5, 1, 6},
        {94, a, 5, 0, 7, 0},
        {70, ordinary, 0, 0x42, 3},
        {39, attack, 0, 0x43, 4},
        {70, noStop, 0, 0x44, 5},
        {15, a, 0, 1},
        {14, a, 1, 1},
    };
    EXPECT_EQ(got, want);
    bool gone = false;
    ASSERT_TRUE(PumpUntil([&] {
        Do([&gone] { gone = CharCliGetContext()->agentList.Count() == 0; });
        return gone;
    }));
}

// The character's preference blob through the game role: each character's
// upload (69) is kept under the opening's character id and comes back as 181
// at that character's next entry, byte for byte, and never to another.
TEST_F(GcApiLoopback, EachCharactersPreferenceBlobComesBackAtItsNextEntry) {
    PrefInit();
    const PeerGameCounts before = PeerGameGetCounts();
    uint8_t a[16], b[16];
    bool    first = true;
    // A fresh sign-in, then a game as the character; the store starts from
    // its resets each time, as a client that never saw the blob would.
    auto enter = [&](const uint8_t* id, uint32_t scenario) {
        if (!first)
            Do([] { GcApiStop(); });
        first = false;
        g_records.clear();
        Do([] { PrefResetServerLocations(); });
        Start();
        ASSERT_NO_FATAL_FAILURE(SignIn());
        Do([&] {
            if (!id) {
                GcApiGetCurrentCharacterId(a);
                std::memcpy(b, a, 16);
                b[0] ^= 0xFF;
                id = a;
            }
            GcApiGameRequest(11, 0, 0, GC_TERRITORY_CURRENT, nullptr, id, nullptr, 0);
        });
        const Record* request = WaitRecord(GC_RECORD_GAME_REQUEST);
        ASSERT_TRUE(request);
        const NetAddress game = request->As<GcGameRequestRecord>().address;
        Do([] {
            AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
            AgentSetWorldRect({0, 0, 4096, 4096});
            CharCliSetControlledPlayer(PEER_SKILL_PLAYER_ID);
            CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
        });
        Do([game, scenario] { GcApiGamePlay(1, 2, game, scenario, 0, 0); });
        ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY));
    };
    auto built = [this] {
        std::vector<uint8_t> bytes;
        Do([&bytes] {
            TArray<uint8_t> blob(256);
            PrefBuildBlob(PREF_LOCATION_CHAR, &blob);
            bytes.assign(blob.Ptr(), blob.Ptr() + blob.Count());
        });
        return bytes;
    };
    auto kept = [](const uint8_t* id) {
        bool found = false;
        return PeerGameCharacterBlob(id, &found);
    };
    // A change of a character flag for the controlled character; the store's
    // flush 3 s later sends the blob it builds, and the peer keeps that.
    auto upload = [&](const uint8_t* id, uint32_t pref) {
        bool controlled = false;
        ASSERT_TRUE(PumpUntil([&] {
            Do([&controlled] { controlled = CharCliGetControlledChar() != nullptr; });
            return controlled;
        }));
        Do([pref] { PrefSetFlag(pref, !PrefGetFlag(pref)); });
        const std::vector<uint8_t> want = built();
        ASSERT_TRUE(PumpUntil([&] { return kept(id) == want; }));
        EXPECT_TRUE(PumpUntil([] { return !PrefIsDirtyForTest(PREF_LOCATION_CHAR); }));
    };

    uint32_t     flagA = 0;
    PrefFlagInfo info;
    ASSERT_TRUE(PrefConstNextFlag(PREF_LOCATION_CHAR, &flagA, &info));
    uint32_t flagB = flagA + 1;
    ASSERT_TRUE(PrefConstNextFlag(PREF_LOCATION_CHAR, &flagB, &info));

    ASSERT_NO_FATAL_FAILURE(enter(nullptr, PEER_SCENARIO_CHAR_SKILLS));
    const uint32_t resetA = PrefGetFlag(flagA), resetB = PrefGetFlag(flagB);
    ASSERT_NO_FATAL_FAILURE(upload(a, flagA));
    const std::vector<uint8_t> blobA = kept(a);

    ASSERT_NO_FATAL_FAILURE(enter(b, PEER_SCENARIO_CHAR_SKILLS));
    ASSERT_NO_FATAL_FAILURE(upload(b, flagB));
    const std::vector<uint8_t> blobB = kept(b);
    ASSERT_NE(blobA, blobB);
    EXPECT_EQ(PeerGameGetCounts().charBlobsSent, before.charBlobsSent) << "neither had a blob at its first entry";
    EXPECT_EQ(PrefGetFlag(flagA), resetA) << "the second character never got the first one's blob";

    for (const uint8_t* id : {a, b}) {
        const std::vector<uint8_t>& want = id == a ? blobA : blobB;
        ASSERT_NO_FATAL_FAILURE(enter(id, 0));
        EXPECT_TRUE(PumpUntil([&] { return built() == want; }))
            << "the store holds what " << (id == a ? "the first" : "the second") << " character sent";
    }
    EXPECT_EQ(PrefGetFlag(flagA), resetA);
    EXPECT_NE(PrefGetFlag(flagB), resetB);
    EXPECT_EQ(PeerGameGetCounts().charBlobsSent, before.charBlobsSent + 2);
    EXPECT_EQ(kept(a), blobA);
    EXPECT_EQ(kept(b), blobB);
    Do([] { PrefResetServerLocations(); });
}

// The peer's scripted refusals (kv_peer --refuse CODE[,MINUTES,KIND]): a
// suspension's minutes and kind arrive in the login record beside the code
// (message 27), a bare code as the plain result; nothing is listed, and a
// sign-in after the refusal is lifted works on the same connection.
TEST_F(GcApiLoopback, ScriptedRefusalsReachTheLoginRecordWithTheirValues) {
    struct Case {
        const char* option;
        uint32_t    code, minutes, kind;
    };
    const Case cases[] = {
        {"45,59,7", 45, 59, 7},
        {"45,4294967295,25", 45, 0xFFFFFFFFu, 25},
        {"45,0,3", 45, 0, 3},
        {"21", 21, 0, 0},
    };
    // Lifted however the test ends: the peer's state outlives it.
    struct Lift {
        ~Lift() { PeerAuthRefuseSignIns({}); }
    } lift;
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    const uint32_t signIns = PeerAuthGetCounts().signIns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        PeerAuthRefusal refusal;
        ASSERT_TRUE(PeerAuthParseRefusal(c.option, &refusal));
        PeerAuthRefuseSignIns(refusal);
        const size_t mark = g_records.size();
        Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
        const Record* login = WaitRecord(GC_RECORD_LOGIN, mark);
        ASSERT_TRUE(login);
        const GcLoginRecord rec = login->As<GcLoginRecord>();
        EXPECT_EQ(rec.error, c.code);
        EXPECT_EQ(rec.values[0], c.minutes);
        EXPECT_EQ(rec.values[1], c.kind);
        EXPECT_EQ(GcApiGetCharacterCount(), 0u);
    }
    EXPECT_EQ(PeerAuthGetCounts().signIns, signIns) << "no refused sign-in was served";
    PeerAuthRefuseSignIns({});
    const size_t mark = g_records.size();
    Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
    const Record* login = WaitRecord(GC_RECORD_LOGIN, mark);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Word(), 0u);
    // Earlier tests on this peer may have renamed, deleted or created some.
    EXPECT_GT(GcApiGetCharacterCount(), 0u);

    for (const char* bad : {"", "0", "0,5,7", "45,59", "45,59,7,1", "x", "45,", ",45", "-1", "+45", " 45",
                            "45,4294967296,7", "4294967296", "45;59;7"}) {
        PeerAuthRefusal parsed{9, 9, 9, true};
        EXPECT_FALSE(PeerAuthParseRefusal(bad, &parsed)) << bad;
        EXPECT_EQ(parsed.code, 9u) << bad;
    }
}

TEST_F(GcApiLoopback, WrongTokenFailsTheSignInAndClearsTheList) {
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    Do([] {
        GcPortalToken token{};
        PeerAuthUserId(token.userId);
        GcApiPortalNotify(GC_PORTAL_GAME_TOKEN, 0, &token);
    });
    const Record* login = WaitRecord(GC_RECORD_LOGIN);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Word(), PEER_AUTH_ERROR_TOKEN);
    EXPECT_EQ(GcApiGetCharacterCount(), 0u);
}

} // namespace

namespace {

TEST_F(GcApiLoopback, PasswordChangesProveTheDigestUnderTheHelloSeed) {
    Start();
    SignIn();
    struct Case {
        const char16_t* oldPassword;
        const char16_t* newPassword;
        uint32_t        error;
    };
    const Case cases[] = {
        {u"wrong", u"next", PEER_AUTH_ERROR_PASSWORD},
        {PEER_AUTH_PASSWORD, u"next", 0},
        {PEER_AUTH_PASSWORD, u"again", PEER_AUTH_ERROR_PASSWORD},  // no longer the password
        {u"next", u"again", 0},
    };
    for (const Case& c : cases) {
        size_t mark = g_records.size();
        Do([&c] { GcApiAccountChangePass(c.oldPassword, c.newPassword); });
        const Record* rec = WaitRecord(GC_RECORD_CHANGE_PASS, mark);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Word(), c.error);
        EXPECT_EQ(rec->data.size(), 132u);
    }
    size_t mark = g_records.size();
    Do([] {
        GcApiAccountResetPass(u"Tester@Example.COM");
        GcApiAccountResendEmail();
    });
    const Record* reset = WaitRecord(GC_RECORD_RESET_PASS, mark);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->Word(), 0u);
    char16_t email[64];
    std::memcpy(email, reset->data.data() + 4, sizeof(email));
    EXPECT_EQ(std::u16string(email), u"tester@example.com");
    const Record* resend = WaitRecord(GC_RECORD_RESEND_EMAIL, mark);
    ASSERT_TRUE(resend);
    EXPECT_EQ(resend->Word(), 0u);
}

// An account whose e-mail the server refused (status 2): the sign-in says so
// before its login record, the validation mail goes out again (message 23),
// and an address change proves the password (message 5: 12 for a wrong one).
TEST_F(GcApiLoopback, AnUnvalidatedAccountCanResendItsMailAndChangeItsAddress) {
    PeerAuthSetMailStatus(2);
    PeerAuthResetPassword();
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    size_t mark = g_records.size();
    Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
    const Record* kind = WaitRecord(GC_RECORD_ACCOUNT_KIND, mark);
    const Record* login = WaitRecord(GC_RECORD_LOGIN, mark);
    PeerAuthSetMailStatus(0);
    ASSERT_TRUE(kind);
    ASSERT_TRUE(login);
    EXPECT_EQ(kind->Word(), 2u);
    EXPECT_EQ(login->Word(), 0u);

    const PeerAuthCounts before = PeerAuthGetCounts();
    mark = g_records.size();
    Do([] { GcApiAccountResendEmail(); });
    const Record* resend = WaitRecord(GC_RECORD_RESEND_EMAIL, mark);
    ASSERT_TRUE(resend);
    EXPECT_EQ(resend->Word(), 0u);
    EXPECT_EQ(PeerAuthGetCounts().mailResends, before.mailResends + 1);

    const struct {
        const char16_t* password;
        uint32_t        error;
    } changes[] = {{u"wrong", PEER_AUTH_ERROR_PASSWORD}, {PEER_AUTH_PASSWORD, 0}};
    for (const auto& c : changes) {
        mark = g_records.size();
        Do([&c] { GcApiAccountChangeName(u"bea@example.com", c.password); });
        const Record* changed = WaitRecord(GC_RECORD_ACCOUNT_NAME, mark);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->Word(), c.error);
        ASSERT_EQ(changed->data.size(), 260u);
        char16_t newName[64];
        std::memcpy(newName, changed->data.data() + 4 + 128, sizeof(newName));
        EXPECT_EQ(std::u16string(newName), u"bea@example.com");
    }
    EXPECT_EQ(PeerAuthGetCounts().nameChanges, before.nameChanges + 2);
}

TEST_F(GcApiLoopback, PreferenceBlobDistrictCountsAndFriends) {
    Start();
    SignIn();
    std::vector<uint8_t> blob(1500);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 7);
    uint32_t accepted = 0;
    size_t mark = g_records.size();
    Do([&] { accepted = GcApiSetAuthData(uint32_t(blob.size()), blob.data()); });
    EXPECT_EQ(accepted, 1u);
    const Record* stored = WaitRecord(GC_RECORD_AUTH_DATA, mark);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Word(), 0u);
    EXPECT_EQ(PeerAuthLastBlob(), blob);
    // The same bytes again: nothing to send.
    uint32_t storedBefore = PeerAuthGetCounts().blobsStored;
    Do([&] { accepted = GcApiSetAuthData(uint32_t(blob.size()), blob.data()); });
    EXPECT_EQ(accepted, 1u);
    TArray<uint8_t> back;
    Do([&] { GcApiGetAuthData(&back); });
    ASSERT_EQ(back.Count(), blob.size());
    EXPECT_EQ(0, std::memcmp(&back[0], blob.data(), blob.size()));

    // The agreement's acceptance (message 38) goes one way; the district
    // counts' reply after it shows the peer has read it.
    const PeerAuthCounts before = PeerAuthGetCounts();
    Do([] { GcApiSendFlag(25); });
    mark = g_records.size();
    Do([] { GcApiDistrictCounts(1, 2, 3); });
    const Record* districts = WaitRecord(GC_RECORD_DISTRICT_COUNTS, mark);
    ASSERT_TRUE(districts);
    ASSERT_EQ(districts->data.size(), 64u);
    uint32_t words[16];
    std::memcpy(words, districts->data.data(), sizeof(words));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 2u);
    EXPECT_EQ(words[3], 3u);
    EXPECT_EQ(words[4], 35u);       // total, the pair past the districts included
    EXPECT_EQ(words[5 + 0], 10u);
    EXPECT_EQ(words[5 + 4], 20u);
    EXPECT_EQ(PeerAuthGetCounts().blobsStored, storedBefore);
    EXPECT_EQ(PeerAuthGetCounts().eulaAccepts, before.eulaAccepts + 1);
    EXPECT_EQ(PeerAuthGetCounts().eulaVersion, 25u);

    mark = g_records.size();
    Do([] { GcApiFriendUpdate(PeerAuthCharacterName(0), u"dorin", 2); });
    const Record* first = WaitRecord(GC_RECORD_FRIEND_UPDATE, mark);
    ASSERT_TRUE(first);
    size_t next = size_t(first - g_records.data()) + 1;
    const Record* final = WaitRecord(GC_RECORD_FRIEND_UPDATE, next);
    ASSERT_TRUE(final);
    for (const Record* r : {first, final}) {
        ASSERT_EQ(r->data.size(), 104u);
        char16_t name[20];
        std::memcpy(name, r->data.data() + 64, sizeof(name));
        EXPECT_EQ(std::u16string(name), PEER_AUTH_FRIEND_NAME);
        EXPECT_EQ(r->Word(), 0u);
    }
}

// The friend table follows the auth server's answers: the name the server
// knows the friend by, its guid, the character the request named; ignoring
// goes by that character's name; a removal empties the table.
TEST_F(GcApiLoopback, FriendTableFollowsTheAuthServer) {
    Start();
    SignIn();
    size_t   mark  = g_records.size();
    uint32_t local = 0;
    Do([&] {
        FriendInit();
        EXPECT_EQ(FriendAdd(PeerAuthCharacterName(0), u"dorin", 1), nullptr);  // the server decides
        FriendRecord* r = FriendAdd(u"Local Only", u"local", 3);
        ASSERT_TRUE(r);
        local = r->id;
    });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 2));
    uint32_t id = 0;
    Do([&] {
        const FriendRecord* r = FriendFindByName(PEER_AUTH_FRIEND_NAME);
        ASSERT_TRUE(r);
        id = r->id;
        // Ids are reused last freed first, so an earlier table's leave the numbers open.
        EXPECT_NE(r->id, local);
        EXPECT_EQ(r->category, 1u);
        EXPECT_EQ(r->status, FRIEND_STATUS_UNKNOWN);
        EXPECT_EQ(std::u16string(r->characterName), PeerAuthCharacterName(0));
        EXPECT_EQ(FriendFindByGuid(r->guid), r);
        EXPECT_EQ(FriendGetCategoryCount(1), 1u);
        EXPECT_EQ(FriendGetCategoryCount(3), 1u);
        EXPECT_FALSE(FriendIsIgnored(PeerAuthCharacterName(0)));
    });
    mark = g_records.size();
    Do([&] { FriendSetCategory(id, 2); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 2));
    Do([&] {
        EXPECT_EQ(FriendGet(id)->category, 2u);
        EXPECT_TRUE(FriendIsIgnored(PeerAuthCharacterName(0)));
        EXPECT_FALSE(FriendIsIgnored(PEER_AUTH_FRIEND_NAME));
    });
    mark = g_records.size();
    Do([&] { FriendRemove(id); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 2));
    Do([] {
        EXPECT_EQ(FriendFindByName(PEER_AUTH_FRIEND_NAME), nullptr);
        EXPECT_EQ(FriendGetCategoryCount(2), 0u);
        FriendShutdown();
        EXPECT_EQ(FriendGetCategoryCount(3), 0u);
    });
}

// The auth server's friend list drives the table: a friend it knows by
// another name goes on- and offline on its timer and shows its map; an
// ignored player; a client-only entry; a refused add; a rename accepted and
// refused; a removal whose id the next entry takes again (ids are reused last
// freed first, so only their relations are checked). The UI messages
// carry the category and status before each change.
TEST_F(GcApiLoopback, FriendListFollowsThePeersAnswersAndNotices) {
    Start();
    SignIn();
    UiMsgLog log({{FRIEND_UI_ADDED, 1, 0},
                  {FRIEND_UI_REFUSED, 0, 0},
                  {FRIEND_UI_REMOVED, 1, 0},
                  {FRIEND_UI_RENAMED, 2, 1},
                  {FRIEND_UI_CHANGED, 3, 0}});

    size_t   mark  = g_records.size();
    uint32_t local = 0;
    Do([&] {
        FriendInit();
        FriendRecord* r = FriendAdd(u"Local Only", u"local", 3);
        ASSERT_TRUE(r);
        local = r->id;
        EXPECT_EQ(FriendAdd(PEER_FRIEND_ROVER_CHARACTER, u"rover", 1), nullptr);
    });
    // The add's two answers, then online, the map and offline.
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 2));
    ASSERT_TRUE(WaitRecords(GC_RECORD_NOTICE, mark, 2));
    ASSERT_TRUE(WaitRecord(GC_RECORD_NOTICE_32, mark));
    Pump();
    uint32_t rover = 0;
    Do([&] {
        const FriendRecord* r = FriendFindByName(PEER_FRIEND_ROVER_NAME);
        ASSERT_TRUE(r);
        rover = r->id;
        EXPECT_NE(r->id, local);
        EXPECT_EQ(r->category, 1u);
        EXPECT_EQ(r->status, 0u);  // offline again
        EXPECT_EQ(r->mapId, PEER_FRIEND_ROVER_MAP);
        EXPECT_EQ(std::u16string(r->characterName), PEER_FRIEND_ROVER_CHARACTER);
        EXPECT_EQ(FriendFindByCharacterName(PEER_FRIEND_ROVER_CHARACTER), r);
        EXPECT_EQ(FriendGetCategoryCount(1), 1u);
        EXPECT_EQ(FriendGetCategoryCount(3), 1u);
    });
    ASSERT_EQ(log.Of(FRIEND_UI_ADDED).size(), 2u);
    // Changed, with the status before: online (from unknown), the map and
    // offline (both from online); the add's closing answer, which changes no
    // status, is posted when the transaction ends, before or between them.
    auto changed = log.Of(FRIEND_UI_CHANGED);
    ASSERT_EQ(changed.size(), 4u);
    std::vector<uintptr_t> statuses;
    for (const UiMsgEntry& e : changed) {
        EXPECT_EQ(e.words[1], 1u);
        statuses.push_back(e.words[2]);
    }
    const uintptr_t unknown = FRIEND_STATUS_UNKNOWN, online = PEER_FRIEND_ROVER_STATUS;
    const std::vector<std::vector<uintptr_t>> orders = {
        {unknown, unknown, online, online}, {unknown, online, online, online}, {unknown, online, online, 0}};
    EXPECT_NE(std::find(orders.begin(), orders.end(), statuses), orders.end()) << testing::PrintToString(statuses);

    // An ignored player, by its character's name; a refused add.
    log.Clear();
    mark = g_records.size();
    Do([] {
        FriendAdd(PeerAuthCharacterName(0), u"dorin", 2);
        FriendAdd(PEER_FRIEND_UNKNOWN_CHARACTER, u"nobody", 1);
    });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 3));
    Pump();
    Do([&] {
        const FriendRecord* r = FriendFindByName(PEER_AUTH_FRIEND_NAME);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->id != local && r->id != rover);
        EXPECT_EQ(r->category, 2u);
        EXPECT_TRUE(FriendIsIgnored(PeerAuthCharacterName(0)));
        EXPECT_FALSE(FriendIsIgnored(PEER_AUTH_FRIEND_NAME));
        EXPECT_FALSE(FriendIsIgnored(PEER_FRIEND_ROVER_CHARACTER));
        EXPECT_EQ(FriendGetCategoryCount(2), 1u);
    });
    EXPECT_EQ(log.Of(FRIEND_UI_ADDED).size(), 1u);
    EXPECT_EQ(log.Of(FRIEND_UI_REFUSED).size(), 1u);

    // Renames: accepted, then refused (the name stays).
    log.Clear();
    mark = g_records.size();
    Do([&] { FriendRename(rover, u"Rook Renamed"); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_RENAME, mark, 1));
    mark = g_records.size();
    Do([&] { FriendRename(rover, PEER_FRIEND_TAKEN_NAME); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_RENAME, mark, 1));
    Pump();
    Do([&] { EXPECT_EQ(std::u16string(FriendGet(rover)->friendName), u"Rook Renamed"); });
    auto renamed = log.Of(FRIEND_UI_RENAMED);
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].texts[0], u"Rook Renamed");
    EXPECT_EQ(renamed[0].words[1], 0u);
    EXPECT_EQ(renamed[1].texts[0], PEER_FRIEND_TAKEN_NAME);
    EXPECT_EQ(renamed[1].words[1], PEER_AUTH_ERROR_EXISTS);
    EXPECT_EQ(log.Of(FRIEND_UI_CHANGED).size(), 1u);

    // Removal, and the freed id taken by the next entry.
    log.Clear();
    mark = g_records.size();
    Do([&] { FriendRemove(rover); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_FRIEND_UPDATE, mark, 2));
    Pump();
    ASSERT_EQ(log.Of(FRIEND_UI_REMOVED).size(), 1u);
    EXPECT_EQ(log.Of(FRIEND_UI_REMOVED)[0].words[0], rover);
    Do([&] {
        EXPECT_EQ(FriendFindByName(u"Rook Renamed"), nullptr);
        EXPECT_EQ(FriendGetCategoryCount(1), 0u);
        FriendRecord* again = FriendAdd(u"Local Again", u"again", 4);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->id, rover);
        FriendShutdown();
        EXPECT_EQ(FriendGetCategoryCount(2), 0u);
    });
}

// The auth server's name is absolute (a trailing dot) unless "nofqdn" is
// given; either way it is looked up and reached.
std::vector<std::string> s_lookedUp;
uint32_t ResolveToLoopback(const char name[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    s_lookedUp.push_back(name);
    addrs[0] = 0x0100007F;
    *count   = 1;
    return 0;
}

TEST_F(GcApiLoopback, AuthServerNameIsAbsoluteUnlessNoFqdn) {
    LxLookupSetResolver(ResolveToLoopback);
    for (bool noFqdn : {false, true}) {
        SCOPED_TRACE(noFqdn);
        if (noFqdn) {
            Do([] { GcApiStop(); });
            g_records.clear();
        }
        s_lookedUp.clear();
        ParamReset();
        ParamSetFlag(PARAM_NOFQDN, noFqdn);
        uint32_t port = PeerServerGetPort(server);
        Do([port] {
            GcApiSetAuthServer(nullptr);
            ASSERT_EQ(GcApiStart(port), 1u);
        });
        EXPECT_EQ(ParamGetFlag(PARAM_FQDN), noFqdn ? 0u : 1u);
        ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO)) << "the server was reached by its name";
        ASSERT_EQ(s_lookedUp.size(), 1u);
        const std::string& name = s_lookedUp[0];
        EXPECT_EQ(name.rfind("Auth1", 0), 0u) << name;
        EXPECT_EQ(name.back() == '.', !noFqdn) << name;
    }
    LxLookupSetResolver(nullptr);
    ParamReset();
}

// The peer's portal, a process of its own, as the client's own web portal.
static bool UsePortalPeer(PeerProcess* portal) {
    if (!PeerProcessStart(portal, "--role portal"))
        return false;
    std::u16string host = u"127.0.0.1:";
    for (char c : std::to_string(portal->port))
        host += char16_t(c);
    ParamSetString(PARAM_PORTAL, host.c_str());
    GcApiSetPortal(nullptr);
    return true;
}

// A portal account with two game accounts (the peer's portal, a process of its
// own): the sign-in stops with 245, the player picks one of the aliases by
// name, and the sign-in goes on with that account's game token.
TEST_F(GcApiLoopback, SeveralGameAccountsLetThePlayerChooseOne) {
    PeerProcess portal;
    ASSERT_TRUE(UsePortalPeer(&portal));
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    std::u16string pair(PEER_PORTAL_PAIR, PEER_PORTAL_PAIR + std::strlen(PEER_PORTAL_PAIR));
    Do([pair] { GcApiLogin(pair.c_str(), u"hunter2", nullptr); });
    const Record* refused = WaitRecord(GC_RECORD_LOGIN);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Word(), uint32_t(GC_ERROR_ACCOUNTS));
    size_t seen = g_records.size();

    std::vector<std::u16string> aliases;
    Do([&aliases] {
        GcPortalAliases list{};
        GcApiGetPortalAccounts(&list);
        for (uint32_t i = 0; i < list.count; ++i)
            aliases.push_back(list.list[i]);
    });
    ASSERT_EQ(aliases.size(), 2u);
    // The portal's own order: sorting is the choice list's.
    EXPECT_EQ(aliases[0], PEER_AUTH_ACCOUNT);
    EXPECT_EQ(aliases[1], u"kvspare");
    Do([] { GcApiPortalChooseAccount(PEER_AUTH_ACCOUNT); });
    const Record* login = WaitRecord(GC_RECORD_LOGIN, seen);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Word(), 0u) << "signed in as the account chosen";
    Do([] { GcApiStop(); });
    EXPECT_TRUE(PeerProcessStop(&portal));
    ParamReset();
}

// The agreement account (the peer's portal, a process of its own) signs in
// with the older agreement accepted; accepting the current one is message 38
// with its version, and the next sign-in reports it.
TEST_F(GcApiLoopback, TheAgreementAccountReportsItsAcceptedVersion) {
    PeerProcess portal;
    ASSERT_TRUE(UsePortalPeer(&portal));
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    const std::u16string eula(PEER_PORTAL_EULA, PEER_PORTAL_EULA + std::strlen(PEER_PORTAL_EULA));
    Do([eula] { GcApiLogin(eula.c_str(), PEER_AUTH_PASSWORD, nullptr); });
    const Record* login = WaitRecord(GC_RECORD_LOGIN);
    ASSERT_TRUE(login);
    GcLoginRecord rec = login->As<GcLoginRecord>();
    ASSERT_EQ(rec.error, 0u);
    EXPECT_EQ(std::u16string(rec.accountName), eula) << "the portal's login name";
    EXPECT_EQ(rec.loginByte, PEER_AUTH_EULA_OLD_VERSION);

    const PeerAuthCounts before = PeerAuthGetCounts();
    Do([] { GcApiSendFlag(uint8_t(PEER_AUTH_EULA_VERSION)); });
    // Message 38 has no answer: the district counts' reply after it shows it was read.
    size_t mark = g_records.size();
    Do([] { GcApiDistrictCounts(1, 2, 3); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_DISTRICT_COUNTS, mark));
    EXPECT_EQ(PeerAuthGetCounts().eulaAccepts, before.eulaAccepts + 1);
    EXPECT_EQ(PeerAuthGetCounts().eulaVersion, PEER_AUTH_EULA_VERSION);

    mark = g_records.size();
    Do([] { GcApiLogout(); });
    Do([eula] { GcApiLogin(eula.c_str(), PEER_AUTH_PASSWORD, nullptr); });
    const Record* again = WaitRecord(GC_RECORD_LOGIN, mark);
    ASSERT_TRUE(again);
    rec = again->As<GcLoginRecord>();
    ASSERT_EQ(rec.error, 0u);
    EXPECT_EQ(rec.loginByte, PEER_AUTH_EULA_VERSION) << "the accepted version is kept for the account";
    Do([] { GcApiStop(); });
    EXPECT_TRUE(PeerProcessStop(&portal));
    PeerAuthResetEula();
    ParamReset();
}

// Steam does not run here: its sign-in, account link and ticket answer with
// their records at once, saying there is no Steam.
TEST_F(GcApiLoopback, SteamRequestsAnswerTheirRecordsWithoutSteam) {
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    Do([] {
        GcApiLoginSteam(1, u"76561197960287930");
        GcApiSteamLinkRequest();
        GcPlatformRequestTicket();  // answered through the callback GcApiStart installed
    });
    struct Want {
        uint32_t code, bytes;
    } wants[] = {{GC_RECORD_LOGIN, sizeof(GcLoginRecord)}, {GC_RECORD_STEAM_LINK, 28}, {GC_RECORD_STEAM_TICKET, 4}};
    for (const Want& want : wants) {
        const Record* r = WaitRecord(want.code);
        ASSERT_TRUE(r) << want.code;
        EXPECT_EQ(r->Word(), uint32_t(GC_ERROR_NO_STEAM)) << want.code;
        EXPECT_EQ(r->data.size(), want.bytes) << want.code;
    }
}

// The sign-in protocol has no account creation: the request answers its
// record at once with the client's own refusal, and never a created account.
TEST_F(GcApiLoopback, AccountCreationIsRefusedAtOnce) {
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    Do([] { GcApiCreateAccount(u"ann@example.com", u"seven77"); });
    const Record* r = WaitRecord(GC_RECORD_CREATE_ACCOUNT);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Word(), 257u);
}

// Checkout goes to the auth server (message 44) with the Steam id and the
// items, and its record carries the server's answer; without a Steam id it
// is refused at once and nothing is sent.
TEST_F(GcApiLoopback, CheckoutThroughTheAuthServer) {
    Start();
    SignIn();
    const uint32_t ids[2] = {1000, 1002}, quantities[2] = {1, 3};
    struct Case {
        const char* steamId;
        uint32_t    count;
        uint32_t    error;
    } cases[] = {
        {"", 2, GC_ERROR_NO_STEAM},
        {"76561197960287930", 2, 0},
        {"76561197960287930", 0, PEER_AUTH_ERROR_CHECKOUT},
        {"not a number", 2, GC_ERROR_NO_STEAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steamId);
        GcPlatformSetSteamIdText(c.steamId);
        size_t   mark  = g_records.size();
        uint32_t count = c.count;
        Do([&] { GcApiShopCheckout(count, ids, quantities, 250); });
        const Record* r = WaitRecord(GC_RECORD_SHOP_CHECKOUT, mark);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Word(), c.error);
        EXPECT_EQ(r->data.size(), 36u);
    }
    GcPlatformSetSteamIdText(nullptr);
}

TEST_F(GcApiLoopback, StartWithoutAGivenAddressLooksUpTheAuthServer) {
    GcApiSetTransactionTimeout(2000);
    Do([] {
        GcApiSetAuthServer(nullptr);
        ASSERT_EQ(GcApiStart(0), 1u);
    });
    Do([] { GcApiCharacterSelect(PeerAuthCharacterName(0)); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, 0, 30000);
    ASSERT_TRUE(selected);
    // No name service here: no address, no connection, or a wait that timed out.
    uint32_t error = selected->Word();
    EXPECT_TRUE(error == GC_ERROR_NO_ADDRESS || error == GC_ERROR_NO_AUTH || error == GC_ERROR_LOST)
        << error;
}

} // namespace

namespace {

struct CachedAddress {
    NetAddress address;
    uint32_t   seconds;
};

TEST_F(GcApiLoopback, ConnectedAddressIsCachedAndAFailedConnectZeroesIt) {
    Start();
    ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO));
    CachedAddress cached{};
    ASSERT_EQ(GcStoreRead(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, &cached, sizeof(cached)), sizeof(cached));
    EXPECT_EQ(cached.address.address, 0x0100007Fu);
    EXPECT_EQ(AddrGetPort(&cached.address), PeerServerGetPort(server));
    EXPECT_LE(TimeGetSeconds() - cached.seconds, 5u);
    // Before the sign-in delivered the blob there is nothing to change.
    uint32_t accepted = 1;
    Do([&] {
        accepted = GcApiSetAuthData(4, "abcd");
        GcApiSetTerritory(GC_TERRITORY_CURRENT);
    });
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(GcApiGetTerritory(), 0u);
    Do([] { GcApiStop(); });

    // A privileged port nobody listens on: the connect and its one retry fail.
    size_t mark = g_records.size();
    StartOn(1);
    Do([] { GcApiCharacterSelect(PeerAuthCharacterName(0)); });
    const Record* selected = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Word(), GC_ERROR_NO_AUTH);
    // The failure reaches the auth protocol as a posted record of its own.
    const NetAddress zero{};
    EXPECT_TRUE(StepUntil(
        [this] { Pump(); },
        [&] {
            return GcStoreRead(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, &cached, sizeof(cached)) == sizeof(cached) &&
                   !std::memcmp(&cached.address, &zero, sizeof(zero));
        },
        "the stored auth address zeroed"));
}

TEST_F(GcApiLoopback, RenamesAnswerWithTheirOwnRecords) {
    PeerAuthResetCharacters();
    Start();
    SignIn();
    size_t mark = g_records.size();
    Do([] {
        GcApiCharacterRename(PeerAuthCharacterName(0), u"Ayla Brightwater");
        GcApiCharacterPaidRename(u"Ayla Brightwater", u"Ayla Dawn");
    });
    const Record* paid = WaitRecord(GC_RECORD_CHARACTER_PAID_RENAME, mark);
    ASSERT_TRUE(paid);
    const Record* plain = WaitRecord(GC_RECORD_CHARACTER_RENAME, mark);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Word(), 0u);
    EXPECT_EQ(paid->Word(), 0u);
    EXPECT_LT(plain, paid);
    GcCharacterSummary sum;
    GcApiGetCharacterInfo(u"Ayla Dawn", &sum);
    EXPECT_EQ(std::u16string(sum.name), u"Ayla Dawn");
    EXPECT_EQ(sum.serverValue, 0u);

    // A name another character holds is refused by either rename with the
    // code the rename's refusal texts word as that name being taken (25,
    // string 1273), and the old name stays.
    constexpr uint32_t kNameTaken = 25;
    for (const uint32_t kind : {GC_RECORD_CHARACTER_RENAME, GC_RECORD_CHARACTER_PAID_RENAME}) {
        mark = g_records.size();
        Do([kind] {
            if (kind == GC_RECORD_CHARACTER_PAID_RENAME)
                GcApiCharacterPaidRename(PeerAuthCharacterName(1), PeerAuthCharacterName(2));
            else
                GcApiCharacterRename(PeerAuthCharacterName(1), PeerAuthCharacterName(2));
        });
        const Record* taken = WaitRecord(kind, mark);
        ASSERT_TRUE(taken) << kind;
        EXPECT_EQ(taken->Word(), kNameTaken) << kind;
        GcApiGetCharacterInfo(PeerAuthCharacterName(1), &sum);
        EXPECT_EQ(std::u16string(sum.name), PeerAuthCharacterName(1)) << kind;
    }
}

// The selection's requests as the auth peer answers them: the account holds
// one paid rename (item 89) and has used none; delete and select of a name it
// does not hold answer its error; the character it wants renamed (107) takes
// a new name and leaves the 107 behind; a paid rename counts one more used.
TEST_F(GcApiLoopback, SelectionRequestsOfUnknownNamesFailAndTheRequiredRenameClearsItsValue) {
    PeerAuthResetCharacters();
    Start();
    SignIn();
    EXPECT_EQ(GcApiGetAccountCount(89), 1u);
    EXPECT_EQ(GcApiGetServerCounter(), 0u);

    size_t mark = g_records.size();
    Do([] {
        GcApiCharacterDelete(u"Nobody Here");
        GcApiCharacterSelect(u"Nobody Here");
    });
    const Record* del = WaitRecord(GC_RECORD_CHARACTER_DELETE, mark);
    const Record* sel = WaitRecord(GC_RECORD_CHARACTER_SELECT, mark);
    ASSERT_TRUE(del);
    ASSERT_TRUE(sel);
    EXPECT_EQ(del->Word(), PEER_AUTH_ERROR_UNKNOWN);
    EXPECT_EQ(sel->Word(), PEER_AUTH_ERROR_UNKNOWN);
    EXPECT_EQ(GcApiGetCharacterCount(), PEER_AUTH_CHARACTERS) << "nothing removed";

    const char16_t* mustRename = PeerAuthCharacterName(3);
    GcCharacterSummary sum{};
    GcApiGetCharacterInfo(mustRename, &sum);
    ASSERT_EQ(sum.serverValue, PEER_AUTH_MUST_RENAME);
    mark = g_records.size();
    Do([mustRename] { GcApiCharacterRename(mustRename, u"Dessa Bright"); });
    const Record* renamed = WaitRecord(GC_RECORD_CHARACTER_RENAME, mark);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->Word(), 0u);
    GcApiGetCharacterInfo(u"Dessa Bright", &sum);
    EXPECT_EQ(std::u16string(sum.name), u"Dessa Bright");
    EXPECT_EQ(sum.serverValue, 0u);
    EXPECT_EQ(PeerAuthServerValue(u"Dessa Bright"), 0u) << "the server keeps no 107 either";
    EXPECT_EQ(PeerAuthServerValue(mustRename), PEER_AUTH_NOT_LISTED);

    // The paid rename counts in the server's counter; the plain one did not.
    EXPECT_EQ(PeerAuthRenamesUsed(), 0u);
    mark = g_records.size();
    Do([] { GcApiCharacterPaidRename(u"Dessa Bright", u"Dessa Dawn"); });
    const Record* paid = WaitRecord(GC_RECORD_CHARACTER_PAID_RENAME, mark);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->Word(), 0u);
    EXPECT_EQ(PeerAuthRenamesUsed(), 1u);
}

// The character list's summaries, as the peer wrote them from its own
// fields, decode to those fields; each kind the selection handles is there.
TEST_F(GcApiLoopback, TheCharacterListCarriesEachKindOfSummary) {
    PeerAuthResetCharacters();
    Start();
    SignIn();
    ASSERT_EQ(GcApiGetCharacterCount(), PEER_AUTH_CHARACTERS);
    uint32_t decoded = 0, kinds = 0;
    for (uint32_t i = 0; i < PEER_AUTH_CHARACTERS; ++i) {
        SCOPED_TRACE(i);
        const PeerAuthSummary& want = PeerAuthCharacterSummary(i);
        const uint32_t*        w    = want.words;
        GcCharacterSummary     sum;
        GcApiGetCharacterInfo(PeerAuthCharacterName(i), &sum);
        EXPECT_EQ(sum.serverValue, want.serverValue);
        EXPECT_EQ(sum.status, 0u);
        UiChSummary s;
        bool        outdated = true;
        bool        ok       = UiChSummaryDecodeRecord(&s, sum, &outdated);
        EXPECT_FALSE(outdated);
        EXPECT_EQ(ok, want.variant != CONTENT_CHAR_SUMMARY_COUNT_6);
        if (!ok)
            continue;
        decoded++;
        EXPECT_EQ(s.appearance, w[0]);
        if (want.variant == CONTENT_CHAR_SUMMARY_APPEARANCE) {
            EXPECT_EQ(sum.bytes, 8u);
            EXPECT_EQ(s.items.Count(), 0u);
            EXPECT_EQ(s.map, 0u);
            kinds |= 1;
            continue;
        }
        EXPECT_EQ(sum.bytes, 37u + 5u * w[6]);
        ASSERT_EQ(s.items.Count(), w[6]);
        for (uint32_t k = 0; k < w[6]; ++k)
            EXPECT_EQ(s.items[k].compositeId, w[7 + k]);
        EXPECT_EQ(s.chapter, w[1]);
        EXPECT_EQ(s.map, w[23]);
        EXPECT_EQ(s.mapValue, w[24]);
        EXPECT_EQ(s.isPvp, w[25]);
        EXPECT_EQ(s.profSecondary, w[26]);
        kinds |= s.items.Count() ? 2 : 0;
        kinds |= s.isPvp ? 4 : 0;
        kinds |= sum.serverValue == 107 ? 8 : 0;
    }
    EXPECT_EQ(decoded, PEER_AUTH_CHARACTERS);
    EXPECT_EQ(kinds, 15u);
}

} // namespace

namespace {

TEST_F(GcApiLoopback, StoreOpensListsItsCatalogueAndCloses) {
    Start();
    SignIn();
    size_t mark = g_records.size();
    Do([] {
        GcApiShopInit();
        GcApiShopCatalogGen();
        GcApiShopCatalogGen();
        GcApiShopEnd();
    });
    const Record* end = WaitRecord(GC_RECORD_SHOP_END, mark);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->Word(), 0u);
    const Record* init = WaitRecord(GC_RECORD_SHOP_INIT, mark);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->Word(), 0u);
    const Record* first = WaitRecord(GC_RECORD_SHOP_CATALOG, mark);
    ASSERT_TRUE(first);
    const Record* second = WaitRecord(GC_RECORD_SHOP_CATALOG, size_t(first - g_records.data()) + 1);
    ASSERT_TRUE(second);
    struct Head {
        uint32_t error, status, count, ids[128];
        float    values[4][128];
    };
    Head a = first->As<Head>(), b = second->As<Head>();
    EXPECT_EQ(a.error, 0u);
    EXPECT_EQ(a.status, 1u);
    EXPECT_EQ(a.count, PEER_AUTH_CATALOG_ENTRIES);
    EXPECT_EQ(a.ids[2], 1002u);
    EXPECT_EQ(a.values[3][2], 0.5f);
    // The 129th entry ends the catalogue with error 10 and the 128 kept.
    EXPECT_EQ(b.error, uint32_t(GC_ERROR_CATALOG_FULL));
    EXPECT_EQ(b.count, 128u);
    EXPECT_EQ(b.ids[127], 1127u);
}

} // namespace

namespace {

TEST_F(GcApiLoopback, ServerNoticesBecomeTheirRecords) {
    Start();
    SignIn();
    size_t mark = g_records.size();
    uint32_t status = 1;
    Do([&] { status = GcApiSendText(u"hi there"); });
    EXPECT_EQ(status, 0u);
    const Record* text = WaitRecord(GC_RECORD_SERVER_TEXT, mark);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->data.size(), 46u + 2 * 8);  // the text's own bytes beyond the fixed part
    std::u16string said(reinterpret_cast<const char16_t*>(text->data.data() + 44), 8);
    EXPECT_EQ(said, u"hi there");
    const Record* named = WaitRecord(GC_RECORD_NOTICE, mark);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->data.size(), 100u);
    const Record* n32 = WaitRecord(GC_RECORD_NOTICE_32, mark);
    const Record* n33 = WaitRecord(GC_RECORD_NOTICE_33, mark);
    ASSERT_TRUE(n32 && n33);
    uint32_t words[4];
    std::memcpy(words, n33->data.data() + 40, sizeof(words));
    EXPECT_EQ(words[0], 330u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 6u);
    EXPECT_EQ(words[3], 0x1234u);
}

} // namespace

namespace {

std::atomic<uint32_t> g_outOfSync{0};

void CountOutOfSync(LogSeverity, const char16_t text[]) {
    std::u16string line(text);
    if (line.find(u"position out of sync") != std::u16string::npos)
        g_outOfSync++;
}

void NoNotifications(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = [](const AgentNotification*) {};
    *object = nullptr;
}

// The views of the agents the script moves, made when an agent appears and
// removed when it goes, as their clients do, and updated after each tick:
// each must stand where its agent is. Each tick's end on the steady clock
// (ms) and its length are kept.
struct AgentScriptViews {
    uint32_t                                  made = 0, removed = 0, checked = 0, astray = 0;
    std::vector<std::pair<int64_t, uint32_t>> ticks;
    void                                      Tick(uint32_t ms) {
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
            const bool valid = AgentIsValid(id) != 0, shown = ManagerFindAgent(id) != nullptr;
            if (valid && !shown) {
                AvGadgetCreate(id, 1);
                made += ManagerFindAgent(id) != nullptr;
            } else if (!valid && shown) {
                AvGadgetDestroy(id);
                ++removed;
            }
        }
        if (!ms)
            return;
        ticks.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count(),
                         ms});
        AvUpdate(float(ms) / 1000);
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
            if (CAvAgent* v = ManagerFindAgent(id)) {
                PathPoint p;
                AgentGetPoint(&p, id);
                ++checked;
                astray += v->m_position.x != p.position.x || v->m_position.y != p.position.y;
            }
        }
    }
};

// The game server's scripted agent traffic over loopback: its position
// checks come from its own run of the movement code, so the client's sync
// world must agree with it bit for bit, and the history must keep the
// client copies on the sync copies' tracks. The agents' views follow them.
TEST_F(GcApiLoopback, TheServersAgentScriptKeepsBothWorldsInStep) {
    // Both ends walk on one open floor, so the history can snap by walking distance.
    const float    side = PEER_AGENTS_SIDE;
    ContentPathMap map  = PathFixtureMap({PathFixturePlane({{0, side, 0, side, 0, side}})}, 0, 0, side, side);
    PathFixtureImport floor(map);
    // The client's context and the server's agent thread each get a map
    // on the floor.
    static PathState*   s_floor = nullptr;
    static MapPathLoan* s_map = nullptr;
    static MapPathLoan* s_peerMap = nullptr;
    s_floor = floor.path;
    Do([] { s_map = new MapPathLoan(s_floor, {0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE}, 1); });
    PeerAgentsSetWorld([] { s_peerMap = new MapPathLoan(s_floor, {0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE}, 1); },
                       [] {
                           delete s_peerMap;
                           s_peerMap = nullptr;
                       });
    struct MapReset {
        std::function<void(std::function<void()>)> run;
        ~MapReset() {
            PeerAgentsSetWorld(nullptr, nullptr);
            run([] {
                g_afterAgentTick = nullptr;
                AvClear();
                delete s_map;
                s_map = nullptr;
            });
        }
    } mapReset{[this](std::function<void()> action) { Do(action); }};
    g_outOfSync = 0;
    LogAddSink(CountOutOfSync);
    PeerGameCounts before = PeerGameGetCounts();

    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    Do([] {
        AgentDefRegister(PEER_AGENTS_DEF_A, NoNotifications);
        AgentDefRegister(PEER_AGENTS_DEF_B, NoNotifications);
        AgentSetWorldRect({0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE});
        g_agentTickAt = ExeTimeGetMs();
        g_agentTicks  = true;
    });
    static AgentScriptViews s_views;
    s_views = {};
    Do([] {
        AvInit();
        g_afterAgentTick = [](uint32_t ms) { s_views.Tick(ms); };
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_GAME_AGENTS, 0, 0); });
    const Record* play = WaitRecord(GC_RECORD_GAME_PLAY, mark);
    ASSERT_TRUE(play);
    ASSERT_EQ(play->Word(), 0u);

    // In the quiet last stretch the history has had time to steer.
    ASSERT_TRUE(StepUntil([this] { Pump(); }, [] { return PeerAgentsGetProgress().quiet == 1; },
                          "the script's quiet stretch", 20))
        << PeerAgentsGetProgress().messages << " agent messages sent";
    uint32_t quietAt = ExeTimeGetMs();
    while (ExeTimeGetMs() - quietAt < 1000)
        Pump();
    uint32_t compared = 0, far = 0;
    PathPoint walker{}, walkerTarget{};
    uint32_t  walkerTime = 0;
    Do([&] {
        AgentContext* context = AgentContextGet();
        uint32_t      t       = AgentGetClientTime();
        if (CAgent* w = AgentFind(context, WORLD_SYNC, PEER_AGENTS_WALKER)) {
            walkerTime   = AgentGetSyncTime();
            walker       = w->GetPointAt(walkerTime);
            walker.plane = w->m_point.plane;
            walkerTarget = w->m_targetPoint;
        }
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
            CAgent* sync   = AgentFind(context, WORLD_SYNC, id);
            CAgent* client = AgentFind(context, WORLD_CLIENT, id);
            if (!sync || !client || !sync->IsInWorld())
                continue;
            PathPoint s = sync->GetPointAt(t), c = client->GetPointAt(t);
            float     dx = s.position.x - c.position.x, dy = s.position.y - c.position.y;
            compared++;
            // The history lets a copy trail its record by up to 250 ms, and
            // one that fell further behind (stopped by a client-world contact)
            // is steered along the same track: measure to the track.
            float best = dx * dx + dy * dy;
            for (uint32_t back = 10; back <= 2000 && sync->IsMoving(); back += 10) {
                PathPoint e = sync->GetPointAt(t - back);
                float ex = e.position.x - c.position.x, ey = e.position.y - c.position.y;
                best = std::min(best, ex * ex + ey * ey);
            }
            far += best > 25 * 25;
        }
    });
    EXPECT_EQ(compared, PEER_AGENTS_COUNT - 5);
    EXPECT_EQ(far, 0u);
    // The walker's straight walk in closed form: it set out from the walk's
    // start at the sync time of the time message at WALK_AT, still on the
    // ground, for the prop layer.
    uint32_t walked = walkerTime - (PEER_AGENTS_CLOCK_VALUE + PEER_AGENTS_WALK_AT - PEER_AGENTS_CLOCK_SET);
    ASSERT_LT(walked, 60000u) << "the sync clock runs on from the clock set";
    EXPECT_NEAR(walker.position.x, PEER_AGENTS_WALK_X + PEER_AGENTS_WALK_SPEED * float(walked) / 1000, 0.5f);
    EXPECT_EQ(walker.position.y, PEER_AGENTS_WALK_Y);
    EXPECT_EQ(walker.plane, 0u);
    EXPECT_EQ(walkerTarget.plane, 1u);
    EXPECT_EQ(walkerTarget.position.x, PEER_AGENTS_WALK_X + PEER_AGENTS_WALK_LENGTH);
    ASSERT_TRUE(StepUntil([this] { Pump(); }, [] { return PeerAgentsGetProgress().done == 1; }, "the script's end",
                          10));
    quietAt = ExeTimeGetMs();
    while (ExeTimeGetMs() - quietAt < 300)
        Pump();

    PeerAgentsProgress progress = PeerAgentsGetProgress();
    EXPECT_GT(progress.checks, 300u);
    EXPECT_EQ(g_outOfSync.load(), 0u);
    PeerGameCounts counts = PeerGameGetCounts();
    EXPECT_GE(counts.clockLags - before.clockLags, 1u) << "the 2-s lag";
    EXPECT_GE(counts.clockResumes - before.clockResumes, 1u);
    // The lag message comes once 1250 ms of ticks have gone without a time
    // message, the resumed one with the first tick after the lag's end; both
    // against the times the peer sent the lag's ends at, which a loaded
    // machine makes later than the script's. The 1250 ms count from the
    // tick before the time message was handled: the lag may come that
    // tick's length early.
    EXPECT_GE(progress.gapFrom, PEER_AGENTS_LAG_FROM);
    uint32_t spanning = 0;
    for (const auto& [end, ms] : s_views.ticks)
        if (end > progress.startMs + progress.gapFrom && end - ms < progress.startMs + progress.lagAt)
            spanning = std::max(spanning, ms);
    EXPECT_GE(progress.lagAt + spanning, progress.gapFrom + 1250) << "the lag said, ticks of up to " << spanning << " ms";
    EXPECT_GE(progress.resumedAt, progress.gapTo) << "the resume said";
    AgentId left = 0;
    Do([&] {
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id)
            left += AgentIsValid(id);
    });
    EXPECT_EQ(left, 0u) << "the clear-all";
    uint32_t views = 0;
    Do([&] {
        g_afterAgentTick = nullptr;
        views            = AvManagerTableSize();
        AvClear();
    });
    EXPECT_EQ(s_views.made, PEER_AGENTS_COUNT);
    EXPECT_EQ(s_views.removed, PEER_AGENTS_COUNT);
    EXPECT_EQ(views, 0u);
    EXPECT_GT(s_views.checked, 2000u);
    EXPECT_EQ(s_views.astray, 0u);
    LogRemoveSink(CountOutOfSync);
}

// The party client against the peer's party scenario (peer/PeerParty.h): after
// each phase the accessors, the roster, the invitation lists, the flags and
// the recorded UI payloads; each answer the client gives ends a phase, and
// the peer decodes it field by field.
TEST_F(GcApiLoopback, PartyClientFollowsAPartyFormedAndLeft) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    std::unique_ptr<UiMsgLog> log(PartyUiLogNew());
    const UiMsgLog&           ui = *log;
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_PARTY, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto count = [&ui](uint32_t code) { return ui.Of(code).size(); };
    auto words = [&ui](uint32_t code, size_t n) { return ui.Of(code).at(n).words; };
    using W = std::vector<uintptr_t>;

    // 1. Three parties built without a word to the interface; 7 named own, led.
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_INVITE_OUT) == 1; }));
    for (uint32_t code : {PARTY_UI_PLAYER_ADDED, PARTY_UI_HERO_ADDED, PARTY_UI_HENCHMAN_ADDED})
        EXPECT_EQ(count(code), 0u) << std::hex << code;
    EXPECT_EQ(words(PARTY_UI_OWN_PARTY, 0), (W{PEER_PARTY_OWN, 1}));
    EXPECT_EQ(count(PARTY_UI_LEADER), 1u);
    EXPECT_EQ(words(PARTY_UI_INVITE_IN, 0), W{PEER_PARTY_INVITING});
    EXPECT_EQ(words(PARTY_UI_INVITE_OUT, 0), W{PEER_PARTY_INVITED});
    Do([] {
        EXPECT_EQ(PartyCliGetPlayerPartyId(), PEER_PARTY_OWN);
        EXPECT_EQ(PartyCliGetPlayerCount(0), 3u);
        EXPECT_EQ(PartyCliGetPlayer(0, 1)->flags, 3u);
        EXPECT_EQ(PartyCliGetHeroCount(0), 3u);
        EXPECT_EQ(PartyCliGetHenchmanCount(0), 2u);
        EXPECT_EQ(std::u16string(PartyCliGetHenchman(0, 0)->name), u"Ardo");
        EXPECT_EQ(PartyCliGetPlayerCount(PEER_PARTY_INVITING), 1u);
        EXPECT_EQ(PartyCliTestFlag7(), 1u);
        const uint32_t roster[][2] = {{0, 100}, {1, 500}, {0, 101}, {0, 102}, {1, 501}, {1, 600}, {1, 601}};
        ASSERT_EQ(PartyCliGetRosterCount(0), 7u);
        for (uint32_t i = 0; i < 7; ++i) {
            const PartyRosterEntry* e = PartyCliGetRosterEntry(0, i);
            EXPECT_EQ(e->kind, roster[i][0]) << i;
            EXPECT_EQ(e->id, roster[i][1]) << i;
        }
        EXPECT_EQ(PartyCliFindRosterAgent(0, 502), nullptr) << "its owner is not in the party";
        EXPECT_EQ(PartyCliFindRosterPlayer(0, 102)->position, 3u);
        std::vector<uint32_t> in, out;
        PartyCliGetInvitesIn(&in);
        PartyCliGetInvitesOut(&out);
        EXPECT_EQ(in, std::vector<uint32_t>{PEER_PARTY_INVITING});
        EXPECT_EQ(out, std::vector<uint32_t>{PEER_PARTY_INVITED});
        PartyCliAcceptInvite(PEER_PARTY_INVITING);
    });

    // 2-3. The invitations leave their lists with their reasons.
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_INVITE_LEFT) == 1; }));
    EXPECT_EQ(words(PARTY_UI_INVITE_LEFT, 0), (W{PEER_PARTY_INVITING, 0}));
    Do([] { PartyCliWithdrawInvite(PEER_PARTY_INVITED); });
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_INVITE_IN) == 2; }));
    EXPECT_EQ(words(PARTY_UI_INVITE_LEFT, 1), (W{PEER_PARTY_INVITED, 3}));
    EXPECT_EQ(words(PARTY_UI_INVITE_IN, 1), W{PEER_PARTY_INVITED});
    Do([] { PartyCliDeclineInvite(PEER_PARTY_INVITED); });

    // 4. The battle guide: open, locked, one change for the batch, none for kind 6.
    auto guideHas = [this](uint32_t slot) {
        bool has = false;
        Do([&has, slot] { has = PartyCliGuideGetEntry(slot) != nullptr; });
        return has;
    };
    ASSERT_TRUE(PumpUntil([&] { return guideHas(3); }));
    EXPECT_EQ(words(PARTY_UI_INVITE_LEFT, 2), (W{PEER_PARTY_INVITED, 2}));
    EXPECT_EQ(words(PARTY_UI_GUIDE_OPEN, 0), W{1});
    EXPECT_EQ(words(PARTY_UI_LOCK, 0), W{1});
    // The mission client tells of the registration with the same code; the
    // batch adds one, its kind-6 entry none.
    EXPECT_EQ(count(PARTY_UI_GUIDE_CHANGED), 2u);
    Do([] {
        std::vector<uint32_t> in;
        PartyCliGetInvitesIn(&in);
        EXPECT_TRUE(in.empty());
        EXPECT_TRUE(PartyCliIsMembershipLocked());
        EXPECT_EQ(PartyCliTestFlag6(), 1u);
        EXPECT_EQ(std::u16string(PartyCliGuideGetEntry(1)->name), u"Arena");
        EXPECT_EQ(PartyCliGuideGetEntry(2)->tournamentId, PEER_PARTY_TOURNAMENT);
        EXPECT_EQ(PartyCliGuideGetEntry(3)->kind, 6u);
        // The listing shows the tournament's entries for a registered player
        // (not its joining one) and no kind 6 without a tournament.
        std::vector<uint32_t> shown;
        uint32_t              cursor = 0;
        while (const PartyGuideEntry* e = PartyCliGuideNextEntry(&cursor))
            shown.push_back(e->slot);
        EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 4}));
        PartyCliGuideChooseTourn(PEER_PARTY_TOURNAMENT);
    });

    // 5-6. Refused with the server's text, then a result code; the guide
    // closes, and the entry takes the lock once and gives it back.
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_RESULT) == 1; }));
    EXPECT_EQ(words(PARTY_UI_RESULT, 0)[0], PARTY_TEXTS);
    EXPECT_EQ(words(PARTY_UI_RESULT, 0)[1], PARTY_TEXT_STRINGS);
    EXPECT_EQ(ui.Of(PARTY_UI_RESULT)[0].texts[2], PEER_PARTY_REFUSAL);
    Do([] {
        EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_START_PENDING, 0u);
        PartyCliGuideChoose(1, u"Go");
    });
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_ENTERING) == 2; }));
    EXPECT_EQ(words(PARTY_UI_RESULT, 1)[0], PEER_PARTY_RESULT_CODE);
    EXPECT_EQ(words(PARTY_UI_GUIDE_OPEN, 1), W{0});
    EXPECT_EQ(words(PARTY_UI_ENTERING, 0), W{1});
    EXPECT_EQ(words(PARTY_UI_ENTERING, 1), W{0});
    ASSERT_EQ(count(PARTY_UI_NOTICE), 1u);
    EXPECT_EQ(ui.Of(PARTY_UI_NOTICE)[0].texts[0], u"Going in");
    EXPECT_EQ(words(PARTY_UI_NOTICE, 0)[1], 1u);
    // Taken by the guide and given back when it closes; taken by the entry
    // once (the repeated state takes nothing) and given back at state 0.
    ASSERT_EQ(count(PARTY_UI_LOCK), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(words(PARTY_UI_LOCK, i), W{i % 2 ? 0u : 1u}) << i;
    Do([] {
        EXPECT_FALSE(PartyCliIsMembershipLocked());
        EXPECT_EQ(PartyCliGetEntryState(), 0u);
        EXPECT_EQ(PartyCliGuideGetEntry(1), nullptr) << "the guide was cleared";
        PartyCliRequestSummary();
    });

    // 7. The summary.
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_SUMMARY) == 1; }));
    Do([] {
        EXPECT_EQ(PartyCliGetSummaryValues(), (std::vector<uint32_t>{11, 12}));
        EXPECT_EQ(PartyCliGetSummaryTriples(), (std::vector<uint32_t>{1, 2, 3}));
        PartyCliSearchPost(2, u"Farming", 0);
    });

    // 8. Listings and their requests; a member leaves; another party is own.
    ASSERT_TRUE(PumpUntil([&] { return count(PARTY_UI_OWN_PARTY) == 2; }));
    EXPECT_EQ(count(PARTY_UI_LISTING_NEW), 3u);
    EXPECT_EQ(words(PARTY_UI_OWN_LISTING, 0), W{4});
    EXPECT_EQ(words(PARTY_UI_REQUEST_TO, 0), W{6});
    EXPECT_EQ(words(PARTY_UI_REQUEST_FROM, 0), W{9});
    EXPECT_EQ(words(PARTY_UI_REQUEST_CLOSED, 0), W{6});
    EXPECT_EQ(words(PARTY_UI_REQUEST_CLOSED, 1), W{9}) << "withdrawn with its request";
    EXPECT_EQ(words(PARTY_UI_LISTING_CHANGED, 1)[1], 1u);
    EXPECT_EQ(words(PARTY_UI_LISTING_REMOVED, 0), W{9});
    EXPECT_EQ(words(PARTY_UI_PLAYER_REMOVED, 0), (W{0, 101})) << "the own party is number 0";
    EXPECT_EQ(words(PARTY_UI_OWN_PARTY, 1), (W{PEER_PARTY_INVITING, 0}));
    Do([] {
        EXPECT_EQ(PartyCliSearchGetOwnListing(), 4u);
        EXPECT_FALSE(PartyCliSearchHasRequestTo(6));
        EXPECT_FALSE(PartyCliSearchHasRequestFrom(9));
        EXPECT_EQ(PartyCliGetListing(6)->valueE, 7u);
        EXPECT_EQ(PartyCliGetListing(6)->type, 5u);
        EXPECT_EQ(PartyCliGetListing(9), nullptr);
        EXPECT_EQ(PartyCliGetPlayerPartyId(), PEER_PARTY_INVITING);
        EXPECT_EQ(PartyCliTestFlag7(), 0u);
        EXPECT_EQ(PartyCliGetPlayerCount(PEER_PARTY_OWN), 2u);
        EXPECT_EQ(PartyCliGetDroppedCount(), 0u);
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EXPECT_EQ(lines.Count(u"Party:"), 0u);

    // The answers as the peer decoded them: {id, first word}.
    std::vector<std::pair<uint32_t, uint32_t>> answers;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests) {
        uint32_t id, word = 0;
        std::memcpy(&id, r.record.data(), 4);
        if (id < 152 || id > 178)
            continue;
        if (r.record.size() >= 8)
            std::memcpy(&word, r.record.data() + 4, 4);
        answers.push_back({id, word});
    }
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {156, PEER_PARTY_INVITING}, {157, PEER_PARTY_INVITED}, {158, PEER_PARTY_INVITED},
        {164, 2}, {164, 1}, {154, 0}, {170, 2}};
    EXPECT_EQ(answers, want);
}

// Items into bags over loopback: the peer plays the item scenario from its
// own values (peer/PeerItems.h); afterwards every bag, slot, flag, count,
// gold and weapon-set mask equals the scenario's model, the broadcasts come
// in their orders, and the client's requests arrive as the peer decodes them.
TEST_F(GcApiLoopback, ItemClientHoldsWhatThePeersItemScenarioBuilt) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog ui({{0x100000e3, 3, 0}, {0x100000e6, 2, 0}, {0x100000eb, 2, 0}, {0x100000ee, 4, 0},
                 {0x100000f1, 4, 0}, {0x100000f3, 1, 0}});
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_ITEMS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    pumpMs = 20000;
    auto waitFor = [](uint32_t id) {
        return [id] {
            for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
                if (r.id == id)
                    return true;
            return false;
        };
    };
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        Do([&ready] { ready = ItemCliHasInventory() && ItemCliValidate(109) && ItemCliValidate(108); });
        return ready;
    }));
    Do([] { ItemCliRequestEquipSpec(PEER_ITEMS_PLAYER); });
    ASSERT_TRUE(PumpUntil([&] {
        Do([&ready] { ready = ItemCliIsEquipSpecReady(PEER_ITEMS_PLAYER); });
        return ready;
    }));
    uint32_t sent = 0;
    Do([&sent] { sent = ItemCliMoveItem(PEER_ITEMS_MOVED, 3, 3); });
    EXPECT_EQ(sent, 1u);
    ASSERT_TRUE(PumpUntil(waitFor(114)));
    Do([] { ItemCliDestroyItem(PEER_ITEMS_DESTROYED); });
    ASSERT_TRUE(PumpUntil(waitFor(105)));
    Do([] {
        const uint32_t unlocks[3] = {5, 6, 389};
        ItemCliCreatePvpItem(PEER_ITEMS_PLAYER, 300, 3, unlocks, 7, 9, 8);
    });
    ASSERT_TRUE(PumpUntil([&] { return !ui.Of(0x100000f3).empty(); }));
    EXPECT_EQ(ui.Of(0x100000f3)[0].words, std::vector<uintptr_t>{PEER_ITEMS_END_MARKER});
    EXPECT_TRUE(PeerScenarioGetProgress().done);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);

    // The client's state against the scenario's model.
    Do([] {
        EXPECT_EQ(ItemCliGetDroppedCount(), 0u);
        EXPECT_EQ(ItemCliGetGold(), PEER_ITEMS_GOLD);
        EXPECT_EQ(ItemCliGetStorageGold(), PEER_ITEMS_STORAGE);
        EXPECT_EQ(ItemCliGetStorageBagCount(), 0u);
        EXPECT_EQ(ItemCliGetCurrentEquipSet(), PEER_ITEMS_CURRENT_SET);
        const ItemClient::CInventory* player = ItemCliInventoryFind(PEER_ITEMS_PLAYER);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->m_bundle ? player->m_bundle->m_itemId : 0, PEER_ITEMS_BUNDLE);
        for (const PeerItemsBag& want : PeerItemsBags()) {
            SCOPED_TRACE(want.bagId);
            const ItemClient::CBag* bag = ItemCliBagFind(want.bagId);
            ASSERT_TRUE(bag);
            std::vector<uint32_t> items;
            uint32_t              count = 0;
            for (const ItemClient::CItem* item : bag->m_items) {
                items.push_back(item ? item->m_itemId : 0);
                count += item ? 1 : 0;
                if (item) {
                    EXPECT_EQ(item->m_parentBag, bag);
                }
            }
            EXPECT_EQ(items, want.items);
            EXPECT_EQ(bag->m_itemCount, count);
            EXPECT_EQ(bag->m_inventory != nullptr, want.attached);
            if (want.bagSlot == 22) {
                EXPECT_EQ(player->m_bagEquip, bag);
            } else if (want.attached && want.bagId != 70) {
                EXPECT_EQ(ItemCliGetBagId(int32_t(want.bagSlot)), want.bagId);
            } else if (want.bagSlot < 21) {
                EXPECT_NE(ItemCliGetBagId(int32_t(want.bagSlot)), want.bagId);
            }
        }
        for (const PeerItemsItem& want : PeerItemsItems()) {
            SCOPED_TRACE(want.itemId);
            ASSERT_TRUE(ItemCliValidate(want.itemId));
            const ItemClient::CItem* item = ItemCliItemFind(want.itemId);
            EXPECT_EQ(item->IsInInventory(), want.placed);
            EXPECT_EQ(item->m_equipSetMask, want.setMask);
            EXPECT_EQ(item->IsAssigned(), want.assigned);
            EXPECT_EQ(item->m_quantity, want.quantity);
        }
        for (uint32_t gone : PeerItemsGone())
            EXPECT_FALSE(ItemCliValidate(gone)) << gone;
    });

    // A bag is announced before its items, its removal lists them first,
    // and a weapon set is announced also when nothing changed.
    auto find = [&ui](uint32_t code, std::vector<uintptr_t> words) {
        for (size_t i = 0; i < ui.entries.size(); ++i)
            if (ui.entries[i].code == code && ui.entries[i].words == words)
                return i;
        return ui.entries.size();
    };
    const size_t n = ui.entries.size();
    EXPECT_LT(find(0x100000e3, {1, 0, 90}), find(0x100000ee, {1, 102, 0, 0}));
    EXPECT_LT(find(0x100000f1, {1, 92, 3, 1}), find(0x100000e3, {1, 2, 92}));
    EXPECT_LT(find(0x100000e3, {1, 2, 92}), find(0x100000e6, {1, 2}));
    EXPECT_LT(find(0x100000e6, {1, 2}), find(0x100000ee, {1, 92, 3, 5}));
    EXPECT_LT(find(0x100000eb, {1, 2}), n);
    EXPECT_EQ(find(0x100000e3, {1, 21, 0}), n);  // the kind-6 bag is not announced

    // The requests as the peer decoded them.
    auto record = [](uint32_t id) {
        for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
            if (r.id == id)
                return r.record;
        return std::vector<uint8_t>{};
    };
    auto word = [](const std::vector<uint8_t>& r, size_t at) {
        uint32_t v = 0;
        if (r.size() >= at + 4)
            std::memcpy(&v, r.data() + at, 4);
        return v;
    };
    std::vector<uint8_t> r114 = record(114), r134 = record(134);
    EXPECT_EQ(word(r114, 4), PEER_ITEMS_MOVED);
    EXPECT_EQ(word(r114, 8), 10u);  // the bag's id
    EXPECT_EQ(word(r114, 12), 3u);
    EXPECT_EQ(word(r134, 4), PEER_ITEMS_PLAYER);
    EXPECT_EQ(word(r134, 8), 300u);
    EXPECT_EQ(word(r134, 12), 3u);  // three 16-bit unlock ids
    ASSERT_GE(r134.size(), 36u);
    uint16_t unlocks[4];
    std::memcpy(unlocks, r134.data() + 16, 8);
    EXPECT_EQ(std::vector<uint16_t>(unlocks, unlocks + 3), (std::vector<uint16_t>{5, 6, 389}));
    EXPECT_EQ(word(r134, 24), 7u);
    EXPECT_EQ(word(r134, 28), 9u);
    EXPECT_EQ(word(r134, 32), 8u);
}

// Two trades with the peer playing the other player (peer/PeerTrade.h): one
// closed mid-way, one to its end. The client's offers, flags and pending
// request after each step, the trade window's messages in their order, the
// requests as the peer decoded them, and the inventory afterwards as the
// peer's model says.
TEST_F(GcApiLoopback, TradeClientFollowsATradeClosedAndOneCompleted) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog ui({{TRADE_UI_ITEM_ADDED, 1, 0}, {TRADE_UI_ITEM_REMOVED, 1, 0}, {TRADE_UI_CANCELLED, 0, 0},
                 {TRADE_UI_PARTNER_OFFERED, 0, 0}, {TRADE_UI_COMPLETED, 0, 0}, {TRADE_UI_OPENED, 2, 0},
                 {TRADE_UI_PARTNER_NOTICE, 0, 0}, {TRADE_UI_PARTNER_WITHDRAWN, 0, 0}, {TRADE_UI_EXECUTING, 0, 0},
                 {TRADE_UI_OFFER_COUNT, 1, 0}, {TRADE_UI_FAILED, 0, 0}, {TRADE_UI_SUCCEEDED, 0, 0},
                 {0x100000f3, 1, 0}});
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_TRADE, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto count = [&ui](uint32_t code) { return ui.Of(code).size(); };
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Snapshot {
        uint32_t flags, pending, gold, partnerGold;
        Pairs    own, partner;
    };
    auto snapshot = [this] {
        Snapshot s{};
        Do([&s] {
            auto pairs = [](void (*get)(uint32_t*, uint32_t*, const TradeItem**), uint32_t* gold) {
                uint32_t         n     = 0;
                const TradeItem* items = nullptr;
                get(gold, &n, &items);
                Pairs out;
                for (uint32_t i = 0; i < n; ++i)
                    out.push_back({items[i].itemId, items[i].quantity});
                return out;
            };
            s.flags   = TradeCliGetFlags();
            s.pending = TradeCliGetPending();
            s.own     = pairs(TradeCliGetOwnOffer, &s.gold);
            s.partner = pairs(TradeCliGetPartnerOffer, &s.partnerGold);
        });
        return s;
    };
    // A request made on the interactive context: its return, the pending
    // request and the flags right after it, before any answer.
    using R      = std::tuple<bool, uint32_t, uint32_t>;
    auto request = [this](std::function<bool()> call) {
        R r;
        Do([&r, call] { r = {call(), TradeCliGetPending(), TradeCliGetFlags()}; });
        return r;
    };
    const uint32_t OPEN = TRADE_FLAG_OPEN, SUBMITTED = TRADE_FLAG_SUBMITTED, ACCEPTED = TRADE_FLAG_ACCEPTED;
    const uint32_t A = PEER_TRADE_ITEM_A, C = PEER_TRADE_ITEM_C;
    const uint32_t P = PEER_TRADE_ITEM_P, Q = PEER_TRADE_ITEM_Q;
    const Pairs    partnerPQ = {{P, 1}, {Q, PEER_TRADE_ITEM_Q_COUNT}};

    // 1. Opened by the partner, who offers P; A is added, B refused, and the
    // submit is answered with the trade closed.
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_OFFER_COUNT) == 1; }));
    EXPECT_EQ(ui.Of(TRADE_UI_OPENED)[0].words, (std::vector<uintptr_t>{1, PEER_TRADE_OPENING_1}));
    Snapshot s = snapshot();
    EXPECT_EQ(s.flags, OPEN);
    EXPECT_EQ(s.partner, (Pairs{{P, 1}}));
    EXPECT_EQ(request([] { return TradeCliAddItem(PEER_TRADE_ITEM_A, 1); }), (R{true, TRADE_PENDING_ADD_ITEM, OPEN}));
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_SUCCEEDED) == 1; }));
    s = snapshot();
    EXPECT_EQ(s.own, (Pairs{{A, 1}}));
    EXPECT_EQ(s.pending, TRADE_PENDING_NONE);
    EXPECT_EQ(request([] { return TradeCliAddItem(PEER_TRADE_ITEM_B, PEER_TRADE_ITEM_B_COUNT); }),
              (R{true, TRADE_PENDING_ADD_ITEM, OPEN}));
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_FAILED) == 1; }));
    EXPECT_EQ(snapshot().own, (Pairs{{A, 1}}));
    EXPECT_EQ(request([] { return TradeCliSubmitOffer(PEER_TRADE_SUBMIT_1); }),
              (R{true, TRADE_PENDING_SUBMIT_OFFER, OPEN | SUBMITTED}));
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_CANCELLED) == 1; }));
    s = snapshot();
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.pending, TRADE_PENDING_NONE);
    EXPECT_EQ(s.gold, 0u);
    EXPECT_TRUE(s.own.empty());
    EXPECT_TRUE(s.partner.empty());
    // The peer opens the next trade once the player has looked at the equipment.
    Do([] { ItemCliRequestEquipSpec(PEER_TRADE_PLAYER); });

    // 2. Opened again with P and Q; A and C added, C removed, the offer submitted.
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_PARTNER_NOTICE) == 1; }));
    EXPECT_EQ(ui.Of(TRADE_UI_OPENED)[1].words, (std::vector<uintptr_t>{1, PEER_TRADE_OPENING_2}));
    EXPECT_EQ(snapshot().partner, partnerPQ);
    size_t done = 1;
    for (auto call : std::vector<std::function<bool()>>{
             [] { return TradeCliAddItem(PEER_TRADE_ITEM_A, 1); }, [] { return TradeCliAddItem(PEER_TRADE_ITEM_C, 1); },
             [] { return TradeCliRemoveItem(PEER_TRADE_ITEM_C); },
             [] { return TradeCliSubmitOffer(PEER_TRADE_SUBMIT_2); }}) {
        ASSERT_TRUE(std::get<0>(request(call)));
        ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_SUCCEEDED) == done + 1; }));
        ++done;
    }
    s = snapshot();
    EXPECT_EQ(s.own, (Pairs{{A, 1}}));
    EXPECT_EQ(s.gold, PEER_TRADE_SUBMIT_2);
    EXPECT_EQ(s.flags, OPEN | SUBMITTED);

    // The partner withdraws and offers again; the first acceptance is being
    // executed when the partner withdraws, and is refused.
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_PARTNER_OFFERED) == 1; }));
    EXPECT_EQ(snapshot().partner, partnerPQ);
    EXPECT_EQ(request([] { return TradeCliAccept(); }), (R{true, TRADE_PENDING_ACCEPT, OPEN | SUBMITTED | ACCEPTED}));
    ASSERT_TRUE(PumpUntil([&] { return count(TRADE_UI_PARTNER_OFFERED) == 2; }));
    s = snapshot();
    EXPECT_EQ(s.flags, OPEN | SUBMITTED);
    EXPECT_EQ(s.pending, TRADE_PENDING_NONE);
    EXPECT_EQ(s.partner, partnerPQ);
    EXPECT_EQ(s.partnerGold, 0u);

    // Accepted and completed; then the items and gold change hands.
    EXPECT_EQ(request([] { return TradeCliAccept(); }), (R{true, TRADE_PENDING_ACCEPT, OPEN | SUBMITTED | ACCEPTED}));
    ASSERT_TRUE(PumpUntil([&] { return count(0x100000f3) == 1; }));
    EXPECT_EQ(ui.Of(0x100000f3)[0].words, std::vector<uintptr_t>{PEER_TRADE_END_MARKER});
    s = snapshot();
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.pending, TRADE_PENDING_NONE);
    EXPECT_TRUE(s.own.empty());
    EXPECT_TRUE(s.partner.empty());

    Pairs trade;
    for (const UiMsgEntry& e : ui.entries)
        if (e.code != 0x100000f3)
            trade.push_back({e.code, uint32_t(e.words.empty() ? 0 : e.words[0])});
    const Pairs want = {
        {TRADE_UI_OPENED, 1}, {TRADE_UI_OFFER_COUNT, PEER_TRADE_COUNT_1},
        {TRADE_UI_ITEM_ADDED, A}, {TRADE_UI_SUCCEEDED, 0},
        {TRADE_UI_FAILED, 0},
        {TRADE_UI_ITEM_REMOVED, A}, {TRADE_UI_CANCELLED, 0},
        {TRADE_UI_OPENED, 1}, {TRADE_UI_OFFER_COUNT, PEER_TRADE_COUNT_2}, {TRADE_UI_PARTNER_NOTICE, 0},
        {TRADE_UI_ITEM_ADDED, A}, {TRADE_UI_SUCCEEDED, 0},
        {TRADE_UI_ITEM_ADDED, C}, {TRADE_UI_SUCCEEDED, 0},
        {TRADE_UI_ITEM_REMOVED, C}, {TRADE_UI_SUCCEEDED, 0},
        {TRADE_UI_SUCCEEDED, 0},
        {TRADE_UI_PARTNER_WITHDRAWN, 0}, {TRADE_UI_PARTNER_OFFERED, 0},
        {TRADE_UI_EXECUTING, 0}, {TRADE_UI_PARTNER_WITHDRAWN, 0}, {TRADE_UI_FAILED, 0},
        {TRADE_UI_PARTNER_OFFERED, 0},
        {TRADE_UI_SUCCEEDED, 0}, {TRADE_UI_PARTNER_OFFERED, 0},
        {TRADE_UI_ITEM_REMOVED, A}, {TRADE_UI_COMPLETED, 0},
    };
    EXPECT_EQ(trade, want);

    // The inventory as the peer's model says.
    Do([] {
        EXPECT_EQ(ItemCliGetGold(), PeerTradeGoldAfter());
        const ItemClient::CBag* bag = ItemCliBagFind(PEER_TRADE_BAG);
        ASSERT_TRUE(bag);
        std::vector<uint32_t> items;
        for (const ItemClient::CItem* item : bag->m_items)
            items.push_back(item ? item->m_itemId : 0);
        EXPECT_EQ(items, PeerTradeBagAfter());
        for (uint32_t gone : PeerTradeGone())
            EXPECT_FALSE(ItemCliValidate(gone)) << gone;
        EXPECT_EQ(ItemCliGetDroppedCount(), 0u);
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EXPECT_EQ(lines.Count(u"Trade:"), 0u);

    // The client's trade requests, as the peer decoded them.
    std::vector<std::vector<uint32_t>> sent;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests) {
        if (r.id > 7)
            continue;
        std::vector<uint32_t> words(r.record.size() / 4);
        std::memcpy(words.data(), r.record.data(), words.size() * 4);
        sent.push_back(words);
    }
    EXPECT_EQ(sent, PeerTradeRequests());
}

// The guild client against the peer's guild scenario (peer/PeerGuild.h): the
// state and the guild UI payloads after each phase, the requests' rank rules
// on what the peer receives, and the peer's answer.
TEST_F(GcApiLoopback, GuildClientFollowsThePeersGuildRoster) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    std::unique_ptr<UiMsgLog> log(GuildUiLogNew());
    const UiMsgLog&           ui = *log;
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_GUILD, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto count = [&ui](uint32_t code) { return ui.Of(code).size(); };
    auto words = [&ui](uint32_t code, size_t n) { return ui.Of(code).at(n).words; };
    using W = std::vector<uintptr_t>;
    auto alliance = [] {
        std::vector<uint32_t> guilds;
        for (const GuildAllianceEntry* e = GuildCliNextAllianceEntry(nullptr); e; e = GuildCliNextAllianceEntry(e))
            guilds.push_back(e->guild);
        return guilds;
    };
    auto members = [] {
        std::vector<std::pair<uint32_t, std::u16string>> slots;
        uint32_t cursor = 0;
        while (const GuildMember* m = GuildCliNextMember(&cursor))
            slots.push_back({m->slot, m->name});
        return slots;
    };
    using Slots = std::vector<std::pair<uint32_t, std::u16string>>;
    const uint32_t own = PEER_GUILD_OWN;

    // 1. Records, the join, invitations, members, hall, announcement, history.
    ASSERT_TRUE(PumpUntil([&] { return count(GUILD_UI_EVENT) == 2; }));
    EXPECT_EQ(count(GUILD_UI_RECORD), 3u);
    EXPECT_EQ(words(GUILD_UI_RECORD_FULL, 0)[0], 2u);
    ASSERT_EQ(count(GUILD_UI_JOINED), 1u);
    EXPECT_EQ(ui.Of(GUILD_UI_JOINED)[0].texts[0], PEER_GUILD_NAME);
    EXPECT_EQ(ui.Of(GUILD_UI_JOINED)[0].texts[1], u"RAVE") << "tags keep four characters";
    EXPECT_EQ(words(GUILD_UI_JOINED, 0)[7], 0x1234u);
    EXPECT_EQ(count(GUILD_UI_INVITE_REMOVED), 0u) << "the join takes kind 2 silently";
    EXPECT_EQ(count(GUILD_UI_INVITE_ADDED), 3u);
    EXPECT_EQ(count(GUILD_UI_MEMBER_ADDED), 4u);
    EXPECT_EQ(ui.Of(GUILD_UI_MEMBER_ADDED)[3].texts[0], u"Di");
    EXPECT_EQ(words(GUILD_UI_HALL, 0), W{PEER_GUILD_HALL});
    EXPECT_EQ(ui.Of(GUILD_UI_MOTD)[0].texts[0], PEER_GUILD_MOTD);
    EXPECT_EQ(ui.Of(GUILD_UI_MOTD)[0].texts[1], u"Ada");
    Do([&] {
        EXPECT_EQ(GuildCliGetPlayerGuildId(), own);
        EXPECT_EQ(GuildCliGetPlayerRank(), 4u);
        EXPECT_EQ(std::u16string(GuildCliGetTag(own)), u"RAVE");
        EXPECT_NE(GuildCliGetTabard(own), nullptr);
        EXPECT_EQ(GuildCliGetTabard(3), nullptr) << "status 19";
        EXPECT_EQ(GuildCliGetGuildValue172(2), 9u);
        EXPECT_EQ(GuildCliGetHallMap(), GUILD_MISSIONS) << "status 39";
        EXPECT_EQ(GuildCliGetHallValue(), 0u);
        EXPECT_EQ(alliance(), std::vector<uint32_t>{own}) << "the own entry alone";
        uint32_t faction = 0, points = 0;
        GuildCliGetAllianceFaction(&faction, &points);
        EXPECT_EQ(faction, 2u);
        EXPECT_EQ(points, 100u);
        EXPECT_EQ(GuildCliGetInviteCount(0), 1u);
        EXPECT_EQ(GuildCliGetInviteCount(1), 1u);
        EXPECT_EQ(GuildCliGetInviteCount(2), 0u);
        EXPECT_EQ(std::u16string(GuildCliGetInvite(1)->guildName), u"Callers") << "the freed slot 1 taken again";
        EXPECT_EQ(members(), (Slots{{1, u"Ada"}, {2, u"Bo"}, {3, u"Cy"}, {4, u"Di"}}));
        EXPECT_EQ(GuildCliCountOfficers(), 3u);
        EXPECT_EQ(GuildCliGetEventCount(), 2u);
        EXPECT_EQ(std::u16string(GuildCliGetEvent(1)->text), u"Bo left");
        // Rank 4: 180 refused, slot 0 has no invitation; 184 and the answer
        // to the kind-1 invitation (slot 2) go out, and 187 always.
        GuildCliRequest180(u"Bo", 0x101);
        GuildCliAnswerInvite182(0, 0x102);
        GuildCliRequest184(u"Bo", PEER_GUILD_ANSWERED);
        GuildCliAnswerInvite183(2, 0x104);
        GuildCliRequest187(0x105);
    });
    EXPECT_EQ(words(GUILD_UI_RESULT, 0), (W{0x101, GUILD_RESULT_RANK}));
    EXPECT_EQ(words(GUILD_UI_RESULT, 1), (W{0x102, GUILD_RESULT_NO_INVITE}));

    // 2. The answer, the alliance with its leader first, the member updates.
    ASSERT_TRUE(PumpUntil([&] { return count(GUILD_UI_INVITE_REMOVED) == 1; }));
    EXPECT_EQ(words(GUILD_UI_RESULT, 2), (W{PEER_GUILD_ANSWERED, PEER_GUILD_RESULT}));
    EXPECT_EQ(count(GUILD_UI_ALLIANCE_ADDED), 4u);
    EXPECT_EQ(words(GUILD_UI_ALLIANCE_REMOVED, 0), W{own}) << "the own entry hides for the list";
    EXPECT_EQ(words(GUILD_UI_INVITE_REMOVED, 0), W{1});
    EXPECT_EQ(words(GUILD_UI_MEMBER_REMOVED, 0), W{2});
    EXPECT_EQ(words(GUILD_UI_MEMBER_REMOVED, 1), W{4});
    ASSERT_EQ(count(GUILD_UI_MEMBER_UPDATED), 1u) << "nothing for Ghost, once for Ada";
    EXPECT_EQ(ui.Of(GUILD_UI_MEMBER_UPDATED)[0].texts[0], u"Ada");
    EXPECT_EQ(words(GUILD_UI_MEMBER_UPDATED, 0)[2], 30u) << "value C before the update";
    EXPECT_EQ(words(GUILD_UI_STATUS, 0), (W{own, 40}));
    Do([&] {
        EXPECT_EQ(alliance(), (std::vector<uint32_t>{own, 2, 4, 3}));
        EXPECT_EQ(GuildCliGetAllianceLeader(), own);
        EXPECT_FALSE(GuildCliIsAllianceLeader()) << "the player leads it only at rank 5";
        // The leader's faction 2: kinds 2 and 3 of it count, kind 1 and faction 1 do not.
        uint32_t faction = 0, points = 0;
        GuildCliGetAllianceFaction(&faction, &points);
        EXPECT_EQ(faction, 2u);
        EXPECT_EQ(points, 130u);
        EXPECT_EQ(members(), (Slots{{1, u"Ada"}, {2, u"Fa"}, {3, u"Cy"}, {4, u"Ed"}})) << "freed slots, latest first";
        const GuildMember* ada = GuildCliGetMember(1);
        EXPECT_EQ(std::u16string(ada->displayName), u"Lady Ada");
        EXPECT_EQ(std::u16string(ada->text3), u"away");
        EXPECT_EQ(ada->valueA, 7u);
        EXPECT_EQ(ada->valueC, 8u);
        EXPECT_EQ(ada->rank, 2u);
        EXPECT_EQ(GuildCliCountOfficers(), 0u);
        EXPECT_EQ(GuildCliGetHallMap(), PEER_GUILD_HALL) << "status 40";
        EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
        GuildCliRequest188(0x106);  // the own guild leads: not sent
        GuildCliRequest186(u"Cy", 0x107);
    });

    // 3. An entry leaves the alliance; the ranking; rank 5.
    ASSERT_TRUE(PumpUntil([&] { return count(GUILD_UI_RANK) == 1; }));
    EXPECT_EQ(count(GUILD_UI_RANKING), 1u);
    EXPECT_EQ(words(GUILD_UI_ALLIANCE_REMOVED, 1), W{4});
    EXPECT_EQ(words(GUILD_UI_RANK, 0), W{5});
    Do([&] {
        EXPECT_EQ(alliance(), (std::vector<uint32_t>{own, 2, 3}));
        EXPECT_TRUE(GuildCliIsAllianceLeader());
        ASSERT_EQ(GuildCliGetRankingCount(), 5u);
        const int32_t sorted[] = {-2, 0, 3, 5, 40};
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(GuildCliGetRankEntry(i)->position, sorted[i]) << i;
        EXPECT_EQ(std::u16string(GuildCliFindRankEntry(-2)->name), u"Minus two");
        EXPECT_EQ(std::u16string(GuildCliFindRankEntry(40)->name), u"Forty");
        EXPECT_EQ(GuildCliFindRankEntry(4), nullptr);
        EXPECT_EQ(std::u16string(GuildCliGetRankEntry(0)->tag), u"TAGX");
        EXPECT_EQ(GuildCliGetRankingTotal(), PEER_GUILD_RANK_TOTAL);
        EXPECT_EQ(GuildCliGetRankingKind(), 2u);
        GuildCliRequest180(u"Bo", 0x108);  // rank 5 now
    });

    // 4. The own guild leaves the alliance, the player the guild; reset.
    ASSERT_TRUE(PumpUntil([&] { return count(GUILD_UI_RESET) == 2; }));
    EXPECT_EQ(count(GUILD_UI_ALLIANCE_CLEARED), 3u) << "279 of the own guild, 281 and 305";
    EXPECT_EQ(count(GUILD_UI_ALLIANCE_ADDED), 5u) << "the own entry shown again after the 279";
    Do([&] {
        EXPECT_EQ(GuildCliGetPlayerGuildId(), 0u);
        EXPECT_TRUE(alliance().empty());
        EXPECT_EQ(GuildCliGetEventCount(), 0u);
        EXPECT_EQ(std::u16string(GuildCliGetMotd()), u"");
        EXPECT_EQ(GuildCliGetInviteCount(1), 0u);
        EXPECT_NE(GuildCliGetName(2), nullptr) << "records stay";
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EXPECT_EQ(lines.Count(u"Guild:"), 0u);

    // The requests as the peer decoded them.
    std::vector<PeerScenarioRequest> sent;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
        if (r.id >= 179 && r.id <= 191)
            sent.push_back(r);
    auto word = [](const std::vector<uint8_t>& r, size_t at) {
        uint32_t v = 0;
        if (r.size() >= at + 4)
            std::memcpy(&v, r.data() + at, 4);
        return v;
    };
    auto name = [](const std::vector<uint8_t>& r, size_t at) {
        std::u16string text;
        for (size_t i = at; i + 1 < r.size(); i += 2) {
            char16_t c;
            std::memcpy(&c, r.data() + i, 2);
            if (!c)
                break;
            text += c;
        }
        return text;
    };
    std::vector<std::pair<uint32_t, uint32_t>> heads;
    for (const PeerScenarioRequest& r : sent)
        heads.push_back({r.id, word(r.record, 4)});
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {184, PEER_GUILD_ANSWERED}, {183, 0x104}, {187, 0x105}, {186, 0x107}, {180, 0x108}};
    ASSERT_EQ(heads, want);
    EXPECT_EQ(name(sent[0].record, 8), u"Bo");
    const std::vector<uint8_t> key7 = PeerGuildKey(7);
    ASSERT_GE(sent[1].record.size(), 28u);
    EXPECT_TRUE(std::equal(key7.begin(), key7.end(), sent[1].record.begin() + 8));
    EXPECT_EQ(word(sent[1].record, 24), 1u) << "the invitation's kind";
    EXPECT_EQ(name(sent[3].record, 8), u"Cy");
    EXPECT_EQ(name(sent[4].record, 8), u"Bo");
}

// The account client against the peer's account scenario (peer/PeerAccount.h):
// features, the promotion warnings, hero and skill unlocks, and PvP unlock
// batches replacing the live set, with the malformed unlocks dropped.
TEST_F(GcApiLoopback, AccountClientFollowsThePeersAccountScenario) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    std::unique_ptr<UiMsgLog> log(AccountUiLogNew());
    const UiMsgLog&           ui = *log;
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_ACCOUNT, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto all = [&ui](uint32_t code) {
        std::vector<std::vector<uintptr_t>> out;
        for (const UiMsgEntry& e : ui.Of(code))
            out.push_back(e.words);
        return out;
    };
    auto bits = [](const BitArray& b) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 32 * b.Count(); ++i)
            if (BitArrayTest(b, i))
                out.push_back(i);
        return out;
    };
    using Words = std::vector<std::vector<uintptr_t>>;
    (void)StepUntil([this] { Pump(); }, [&] { return ui.Of(ACCOUNT_UI_TEXT).size() >= 2; }, "the account texts", 10);
    ASSERT_EQ(ui.Of(ACCOUNT_UI_TEXT).size(), 2u);
    EXPECT_EQ(ui.Of(ACCOUNT_UI_TEXT)[0].texts[0], PEER_ACCOUNT_TEXT);
    EXPECT_EQ(ui.Of(ACCOUNT_UI_TEXT)[1].texts[0], PEER_ACCOUNT_LAST_TEXT);
    EXPECT_TRUE(PeerScenarioGetProgress().done);
    EXPECT_FALSE(PeerScenarioGetProgress().failed);

    EXPECT_EQ(all(ACCOUNT_UI_FEATURE), (Words{{40, 5, 2}, {7, 3, 9}, {90, 1, 0}, {40, 6, 1}}));
    // 2000 then 1700 passes 1800 alone; the second promotion's 2000 then 20
    // passes 1800, 600, 300, 60 and 30, each warned of once.
    EXPECT_EQ(all(ACCOUNT_UI_PROMOTION_WARNING),
              (Words{{1, 1700, 0}, {2, 20, 0}, {2, 20, 0}, {2, 20, 0}, {2, 20, 0}, {2, 20, 0}}));
    EXPECT_EQ(all(ACCOUNT_UI_PROMOTION_ENDED), Words{{1}});
    ASSERT_EQ(all(ACCOUNT_UI_PROMOTION_CURRENT).size(), 2u);
    EXPECT_EQ(all(ACCOUNT_UI_PROMOTION_CURRENT)[0][0], 1u);
    EXPECT_EQ(all(ACCOUNT_UI_PROMOTION_CURRENT)[1][0], 2u);
    EXPECT_EQ(all(ACCOUNT_UI_PROMOTION_CURRENT)[1][1], 20u) << "the next one's countdown";
    EXPECT_EQ(all(ACCOUNT_UI_HERO_UNLOCKED), (Words{{5, 9, 0x11, 0x22}})) << "70 was silent";
    EXPECT_EQ(all(ACCOUNT_UI_HERO_REMOVED), Words{{70}});
    EXPECT_EQ(all(ACCOUNT_UI_SKILL_UNLOCKED), Words{{3000}}) << "12 was silent";
    EXPECT_EQ(all(ACCOUNT_UI_SKILL_REMOVED), Words{{3000}});
    EXPECT_EQ(all(ACCOUNT_UI_HEROES_REPLACED).size(), 1u);
    EXPECT_EQ(all(ACCOUNT_UI_SKILLS_REPLACED).size(), 1u);
    // One unlock announced (10 was silent, 390 dropped), before either commit.
    ASSERT_EQ(all(ACCOUNT_UI_PVP_UNLOCKED).size(), 1u);
    EXPECT_EQ(all(ACCOUNT_UI_PVP_UNLOCKED)[0][0], 30u);
    EXPECT_EQ(all(ACCOUNT_UI_PVP_COMMITTED).size(), 2u);
    // Each unlock of the out-of-order batch was found again for its removal.
    EXPECT_EQ(all(ACCOUNT_UI_PVP_UNLOCK_REMOVED), (Words{{200}, {50}, {120}}));
    EXPECT_EQ(lines.Count(u"past the table"), 2u);
    EXPECT_EQ(lines.Count(u"without its values"), 0u);
    Do([&] {
        EXPECT_EQ(AccountCliGetFeatureRemaining(40), 5u);
        EXPECT_EQ(AccountCliGetFeatureTotal(40), 6u);
        EXPECT_EQ(AccountCliGetFeatureRemaining(7), 0u);
        EXPECT_EQ(AccountCliGetFeatureRemaining(90), 1u);
        EXPECT_EQ(AccountCliGetPromotion(), 2u);
        EXPECT_EQ(bits(AccountCliGetHeroUnlocks()), (std::vector<uint32_t>{0, 1, 63}));
        EXPECT_EQ(bits(AccountCliGetSkillUnlocks()), std::vector<uint32_t>{4});
        // The last batch replaced the live set: 10 and 30 are gone with the rest.
        EXPECT_EQ(bits(AccountCliGetPvpUnlocks()), std::vector<uint32_t>{PEER_ACCOUNT_LAST_UNLOCK});
        EXPECT_TRUE(AccountCliUnlocksReceived());
    });
}

} // namespace

// ---- Preferences between two clients of one account ----

namespace {

// What the first client changes and the second must find.
constexpr uint32_t kPrefLoopFlag = 21, kPrefLoopValue = 17;
constexpr uint32_t kPrefLoopKeys[][2] = {{1, 131}, {2, 200}};

// The store on the context, with the account's blob as the sign-in delivered it.
void PrefLoopStart() {
    PrefShutdownForTest();
    PrefInit();
    TArray<uint8_t> blob;
    GcApiGetAuthData(&blob);
    PrefReceiveAccountData(blob.Count(), blob.Count() ? blob.Ptr() : nullptr);
}

class GcApiPrefLoopback : public GcApiLoopback {
protected:
    void TearDown() override {
        Do([] { PrefShutdownForTest(); });
        GcApiLoopback::TearDown();
    }
};

}  // namespace

// A client signs in, changes a flag, a value and two key bindings; the flush
// 3 s later sends the account's blob, which the peer keeps; a second client
// process signing in to the same account finds them all.
TEST_F(GcApiPrefLoopback, ChangesReachASecondClientOfTheAccount) {
    Start();
    SignIn();
    Do(PrefLoopStart);
    uint32_t stored = PeerAuthGetCounts().blobsStored;
    size_t   mark   = g_records.size();
    Do([] {
        PrefSetFlag(kPrefLoopFlag, 0);
        PrefSetValue(kPrefLoopValue, 3);
        uint32_t map[KEYS];
        std::memcpy(map, PrefGetKeyMap(), sizeof(map));
        for (const auto& k : kPrefLoopKeys)
            map[k[0]] = k[1];
        PrefSetKeyMap(KEYS, map);
    });
    EXPECT_EQ(PeerAuthGetCounts().blobsStored, stored) << "nothing before the flush";
    const Record* sent = WaitRecord(GC_RECORD_AUTH_DATA, mark, 15000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Word(), 0u);
    EXPECT_EQ(PeerAuthGetCounts().blobsStored, stored + 1);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string out = ShellOutput("KV_PREF_PEER_PORT=" + std::to_string(PeerServerGetPort(server)) + " " + self +
                                  " --gtest_filter=GcApiPrefLoopback.SecondClient 2>&1");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The second client, run by the test above in a process of its own.
TEST_F(GcApiPrefLoopback, SecondClient) {
    const char* port = std::getenv("KV_PREF_PEER_PORT");
    if (!port)
        GTEST_SKIP() << "run by ChangesReachASecondClientOfTheAccount";
    StartOn(uint32_t(std::atoi(port)));
    SignIn();
    Do(PrefLoopStart);
    uint32_t flag = 1, keys[2] = {};
    int32_t  value = 0;
    Do([&] {
        flag  = PrefGetFlag(kPrefLoopFlag);
        value = PrefGetValue(kPrefLoopValue);
        for (uint32_t i = 0; i < 2; ++i)
            keys[i] = PrefGetKeyMap()[kPrefLoopKeys[i][0]];
    });
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(keys[0], kPrefLoopKeys[0][1]);
    EXPECT_EQ(keys[1], kPrefLoopKeys[1][1]);
}

// kv_peer --prefs FILE: an account that never stored a blob gets that one.
TEST_F(GcApiPrefLoopback, APeerStartedWithABlobHandsItToTheFirstSignIn) {
    TempFolder   folder;
    ContentBytes blob;
    ContentPrefBlobAccount(8, ContentPrefBlobAccountSample(), &blob);
    WriteFileText(folder / "prefs.bin", std::string(blob.begin(), blob.end()));
    PeerProcess peer;
    ASSERT_TRUE(PeerProcessStart(&peer, "--role any --prefs " + (folder / "prefs.bin")));
    StartOn(peer.port);
    SignIn();
    Do(PrefLoopStart);
    std::u16string slots;
    uint32_t       flag = 0;
    Do([&] {
        slots = PrefGetString(1);
        flag  = PrefGetFlag(22);  // key 5
    });
    EXPECT_EQ(slots, u"Ayla,Brenn");
    EXPECT_EQ(flag, 1u);
    EXPECT_TRUE(PeerProcessStop(&peer));
}
// Entering a map over loopback (peer/PeerEnterMap.h): after the scenario
// every query of the character client equals what the peer sent, the
// buff, hero, pet, profession and morale broadcasts come in the order of
// the messages, and each value the client must refuse logs its line and
// changes nothing.
TEST_F(GcApiLoopback, CharacterClientHoldsWhatThePeerSentOnEnteringAMap) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    const uint32_t self = PEER_ENTER_SELF, other = PEER_ENTER_OTHER;
    UiMsgLog ui({{CHAR_UI_PROFESSION, 3, 0},        {CHAR_UI_SECONDARY_BITS, 2, 0},   {CHAR_UI_HERO_DATA_ADDED, 1, 0},
                 {CHAR_UI_HERO_ACTIVATED, 1, 0},    {CHAR_UI_BUFF_SOURCE_ADDED, 2, 0}, {CHAR_UI_BUFF_TARGET_ADDED, 2, 0},
                 {CHAR_UI_BUFF_EXTENDED, 3, 0},     {CHAR_UI_MORALE, 2, 0},            {CHAR_UI_PET_ADDED, 2, 0},
                 {CHAR_UI_HERO_AI_MODE, 1, 0},      {CHAR_UI_HERO_FLAG_VALUE, 1, 0},   {CHAR_UI_HERO_POINT, 5, 0},
                 {CHAR_UI_HERO_DEACTIVATED, 9, 0},  {CHAR_UI_HERO_DISABLED, 1, 0},     {CHAR_UI_HERO_ENABLED, 1, 0},
                 {CHAR_UI_HERO_VALUE, 1, 0},        {CHAR_UI_BUFF_SOURCE_REMOVED, 2, 0}, {CHAR_UI_BUFF_TARGET_REMOVED, 0, 0},
                 {CHAR_UI_PET_RENAMED, 0, 0},       {CHAR_UI_PET_REMOVED, 0, 0},       {CHAR_UI_SKILL_REPLACED, 0, 0}});
    LogCapture lines;
    Do([] {
        AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_ENTER_PLAYER_ID);
        MissionCliContext()->m_playerId = PEER_ENTER_PLAYER_ID;
        CharCliPlayerSetAgentId(PEER_ENTER_PLAYER_ID, PEER_ENTER_SELF);
        CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_ENTER_MAP, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    pumpMs = 20000;
    auto moraleIs = [this](AgentId agent, uint32_t value) {
        return [this, agent, value] {
            bool is = false;
            Do([&] { is = CharCliAgentGetMorale(agent) == value; });
            return is;
        };
    };
    // Between the phases the player raises an attribute, which phase 2 acknowledges.
    ASSERT_TRUE(PumpUntil(moraleIs(PEER_ENTER_PHASE_AGENT, 1)));
    Do([] { CharCliAttribRankUp(PEER_ENTER_SELF, PEER_ENTER_RAISED); });
    ASSERT_TRUE(PumpUntil(moraleIs(PEER_ENTER_END_AGENT, PEER_ENTER_END_MARKER)));

    // Each refused value's line, once.
    for (const char16_t* line :
         {u"BuffTargetExtendTimed (agent 41, buffId 102): buff maintained by agent 44 is not extended",
          u"HeroActivate (hero 9, agent 47, inventoryId 1, aiMode 1): Hero not in hero pool",
          u"primary profession 200 past the tables kept as none", u"of hot key 9 refused",
          u"addition of skill 5000 refused", u"addition of 0 copies of skill 18 refused",
          u"of attribute 60 skipped", u"acknowledgement 77 is not of the oldest change",
          u"replacement of skill 17 by itself refused",
          u"BuffTargetRemove (agent 42, buffId 100): BuffId is not on agent"})
        EXPECT_EQ(lines.Count(line), 1u) << std::u16string(line).size();
    EXPECT_EQ(lines.Count(u"acknowledgement 0 "), 0u) << "the raise was the oldest change";

    // The broadcasts in the order of the messages; payloads that point at
    // records are not compared (0 here).
    const uintptr_t inf = std::bit_cast<uint32_t>(HUGE_VALF);
    using W = std::vector<uintptr_t>;
    const std::vector<std::pair<uint32_t, W>> want = {
        {CHAR_UI_PROFESSION, {self, 3, 5}},
        {CHAR_UI_SECONDARY_BITS, {self, PEER_ENTER_BITS}},
        {CHAR_UI_PROFESSION, {other, 4, 0}},
        {CHAR_UI_HERO_DATA_ADDED, {0}},
        {CHAR_UI_HERO_DATA_ADDED, {0}},
        {CHAR_UI_HERO_DATA_ADDED, {0}},
        {CHAR_UI_HERO_ACTIVATED, {0}},
        {CHAR_UI_BUFF_SOURCE_ADDED, {self, 0}},
        {CHAR_UI_BUFF_TARGET_ADDED, {PEER_ENTER_HERO, 0}},
        {CHAR_UI_BUFF_TARGET_ADDED, {self, 0}},
        {CHAR_UI_BUFF_EXTENDED, {101, 0, std::bit_cast<uint32_t>(40.0f)}},
        {CHAR_UI_BUFF_TARGET_ADDED, {self, 0}},
        {CHAR_UI_BUFF_SOURCE_ADDED, {other, 0}},
        {CHAR_UI_MORALE, {self, uint32_t(PEER_ENTER_MORALE)}},
        {CHAR_UI_PET_ADDED, {PEER_ENTER_PET, 0}},
        {CHAR_UI_PET_ADDED, {PEER_ENTER_OTHER_PET, 1}},
        {CHAR_UI_MORALE, {PEER_ENTER_PHASE_AGENT, 1}},
        {CHAR_UI_HERO_AI_MODE, {0}},
        {CHAR_UI_HERO_FLAG_VALUE, {0}},
        {CHAR_UI_HERO_POINT,
         {PEER_ENTER_HERO, std::bit_cast<uint32_t>(100.5f), std::bit_cast<uint32_t>(-20.25f), 1, 0}},
        {CHAR_UI_HERO_ACTIVATED, {0}},
        {CHAR_UI_HERO_DEACTIVATED, {PEER_ENTER_HERO_ID_NAMED, PEER_ENTER_HERO_LATE, 0x301, 0, inf, inf, 0, 0, 0}},
        {CHAR_UI_HERO_DISABLED, {0}},
        {CHAR_UI_HERO_ENABLED, {0}},
        {CHAR_UI_HERO_DISABLED, {0}},
        {CHAR_UI_HERO_VALUE, {0}},
        {CHAR_UI_BUFF_SOURCE_REMOVED, {self, 100}},
        {CHAR_UI_BUFF_TARGET_REMOVED, {100}},
        {CHAR_UI_PET_RENAMED, {PEER_ENTER_OTHER_PET}},
        {CHAR_UI_PET_REMOVED, {PEER_ENTER_PET}},
        {CHAR_UI_SKILL_REPLACED, {17}},
        {CHAR_UI_PROFESSION, {other, CHAR_PROFESSIONS, 3}},
        {CHAR_UI_MORALE, {PEER_ENTER_END_AGENT, PEER_ENTER_END_MARKER}},
    };
    std::vector<std::pair<uint32_t, W>> got;
    for (const UiMsgEntry& e : ui.entries) {
        W words = e.words;
        for (size_t i = 0; i < words.size(); ++i) {
            const bool pointer = (e.code == CHAR_UI_BUFF_SOURCE_ADDED || e.code == CHAR_UI_BUFF_TARGET_ADDED)
                                     ? i == 1
                                     : words.size() == 1 && e.code != CHAR_UI_BUFF_TARGET_REMOVED &&
                                           e.code != CHAR_UI_PET_RENAMED && e.code != CHAR_UI_PET_REMOVED &&
                                           e.code != CHAR_UI_SKILL_REPLACED;
            if (pointer)
                words[i] = 0;
        }
        got.push_back({e.code, words});
    }
    EXPECT_EQ(got, want);

    // Every query against the values the scenario sent.
    Do([] {
        const AgentId self = PEER_ENTER_SELF, other = PEER_ENTER_OTHER;
        std::vector<PeerEnterAttrib> attribs;
        uint32_t                     it = 0;
        while (const CharCliAttribEntry* e = CharCliAttribEnumEntries(self, &it))
            attribs.push_back({e->kind, uint32_t(e->baseValue), uint32_t(e->value)});
        // The attributes sent, and the professions' others shown at rank 0:
        // profession 3's 12, and profession 5's that are not primary-only.
        std::vector<PeerEnterAttrib> shown = PeerEnterAttribs();
        for (uint32_t kind : {12, 18, 19, 20})
            shown.push_back({kind, 0, 0});
        ASSERT_EQ(attribs.size(), shown.size());
        for (size_t i = 0; i < attribs.size(); ++i) {
            EXPECT_EQ(attribs[i].kind, shown[i].kind);
            EXPECT_EQ(attribs[i].base, shown[i].base) << attribs[i].kind;
            EXPECT_EQ(attribs[i].rank, shown[i].rank) << attribs[i].kind;
        }
        EXPECT_EQ(CharCliAttribGetPointsAvail(self), int32_t(PEER_ENTER_POINTS_AVAIL));
        EXPECT_EQ(CharCliAttribGetPointTotal(self), PEER_ENTER_POINTS_TOTAL);

        EXPECT_EQ(CharCliAgentGetPrimaryProfession(self), PEER_ENTER_PRIMARY);
        EXPECT_EQ(CharCliAgentGetSecondaryProfession(self), PEER_ENTER_SECONDARY);
        EXPECT_EQ(CharCliAgentGetSecondaryBits(self), PEER_ENTER_BITS);
        EXPECT_EQ(CharCliAgentGetProfessionValue(self), 1u);
        EXPECT_EQ(CharCliAgentGetPrimaryProfession(other), CHAR_PROFESSIONS);
        EXPECT_EQ(CharCliAgentGetSecondaryProfession(other), 3u);

        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            SCOPED_TRACE(k);
            SkillId  skill;
            uint32_t copy;
            CharCliSkillbarGetSlot(self, k, &skill, &copy);
            EXPECT_EQ(skill, PEER_ENTER_BAR[k]);
            EXPECT_EQ(copy, 0u);
            EXPECT_EQ(CharCliSkillbarSlotAdrenaline(self, k), k == 2 ? 50u : 0u);
            EXPECT_EQ(CharCliSkillbarSlotActive(self, k), k == 2);
            EXPECT_EQ(CharCliSkillbarSlotDisabled(self, k), k == 6);
            EXPECT_FALSE(CharCliSkillbarSlotPending(self, k));
            const uint32_t recharge = CharCliSkillbarSlotRecharge(self, k);
            if (k == 1) {
                EXPECT_GT(recharge, 0u);
                EXPECT_LE(recharge, 600000u);
            } else if (k == 5) {
                EXPECT_GT(recharge, 0u);
                EXPECT_LE(recharge, 5000u);
            } else {
                EXPECT_EQ(recharge, k == 3 ? 0x7FFFFFFFu : 0u);
            }
            CharCliSkillbarGetSlot(other, k, &skill, &copy);
            EXPECT_EQ(skill, k < 2 ? PEER_ENTER_OTHER_BAR[k] : 0u);
            EXPECT_EQ(CharCliSkillbarSlotPending(other, k), k == 0);
            EXPECT_EQ(CharCliSkillbarSlotDisabled(other, k), k < 2);
        }

        std::vector<std::pair<uint32_t, uint32_t>> inventory;
        uint32_t                                   position = 0, copies;
        SkillId                                    skill;
        while (CharCliSkillInvEnum(&position, &skill, &copies))
            inventory.push_back({skill, copies});
        EXPECT_EQ(inventory, PeerEnterInventory());
        EXPECT_EQ(CharCliSkillInvCopies(14), 0u);
        for (SkillId s = 0; s < 32; ++s)
            EXPECT_EQ(BitArrayTest(CharCliSkillInvGetAvailable(), s), bool(PEER_ENTER_AVAILABLE_WORD >> s & 1)) << s;

        ASSERT_EQ(CharCliHeroCount(), 1u);
        const CharCliHero* hero = CharCliHeroFind(PEER_ENTER_HERO);
        ASSERT_TRUE(hero);
        EXPECT_EQ(hero->hero, PEER_ENTER_HERO_ID);
        EXPECT_EQ(hero->inventoryId, PEER_ENTER_HERO_INVENTORY);
        EXPECT_EQ(hero->aiMode, 2u);
        EXPECT_EQ(hero->pointX, 100.5f);
        EXPECT_EQ(hero->pointY, -20.25f);
        EXPECT_EQ(hero->pointPlane, 1u);
        EXPECT_EQ(hero->lastValue, other);
        ASSERT_EQ(CharCliHeroPoolCount(), 3u);
        const CharHeroData* pooled = CharCliHeroLookup(PEER_ENTER_HERO_ID);
        EXPECT_EQ(pooled->agent, PEER_ENTER_HERO);
        EXPECT_EQ(pooled->level, 10u);
        EXPECT_EQ(pooled->value4, 0x99u);
        EXPECT_EQ(std::vector<uint32_t>(pooled->list, pooled->list + pooled->listCount),
                  (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_TRUE(CharCliHeroIsDisabled(PEER_ENTER_HERO_ID));
        const CharHeroData* named = CharCliHeroLookup(PEER_ENTER_HERO_ID_NAMED);
        EXPECT_EQ(named->agent, 0u);
        EXPECT_FALSE(CharCliHeroIsDisabled(PEER_ENTER_HERO_ID_NAMED));
        EXPECT_EQ(std::u16string(named->name), PEER_ENTER_HERO_NAME);
        EXPECT_EQ(named->equip[0], 0x100u);
        EXPECT_EQ(named->equipColor[4], 0x109u);
        EXPECT_EQ(std::u16string(CharCliHeroLookup(PEER_ENTER_HERO_ID_LONG)->name),
                  std::u16string(PEER_ENTER_HERO_LONG_NAME).substr(0, 19));

        uint32_t i = 0;
        EXPECT_EQ(CharCliBuffEnumSources(self, &i), nullptr);
        std::vector<std::vector<uint32_t>> targets;
        i = 0;
        while (const BuffTarget* t = CharCliBuffEnumTargets(self, &i))
            targets.push_back({t->buffId, t->skill, t->sourceAgent, std::bit_cast<uint32_t>(t->duration)});
        EXPECT_EQ(targets, (std::vector<std::vector<uint32_t>>{{101, 11, 0, std::bit_cast<uint32_t>(40.0f)},
                                                               {102, 12, other, 0}}));
        EXPECT_EQ(CharCliBuffEnumTargets(PEER_ENTER_HERO, &(i = 0)), nullptr);
        const BuffSource* source = CharCliBuffEnumSources(other, &(i = 0));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->buffId, 102u);
        EXPECT_EQ(source->targetAgent, self);
        EXPECT_EQ(CharCliBuffEnumSources(other, &i), nullptr);

        EXPECT_EQ(CharCliAgentGetMorale(self), uint32_t(PEER_ENTER_MORALE));

        i = 0;
        EXPECT_EQ(CharCliPetEnum(&i), PEER_ENTER_OTHER_PET);
        EXPECT_EQ(CharCliPetEnum(&i), 0u);
        CharCliPetInfo pet{};
        ASSERT_TRUE(CharCliPetGet(PEER_ENTER_OTHER_PET, &pet));
        EXPECT_EQ(pet.owner, other);
        EXPECT_EQ(std::u16string(pet.name), u"Tom");
        EXPECT_EQ(pet.value3, 3u);
        EXPECT_EQ(pet.value4, 4u);
        EXPECT_EQ(pet.aiMode, 1u);

        // A hero dressed from the player's items as the peer placed them:
        // the costume's and headgear's parts of the primary profession's
        // sets where the visibility shows them.
        EXPECT_EQ(CharCliGetContext()->visibilityFlags, PEER_ENTER_VISIBILITY);
        ItemCliGetContext()->playerInventoryAgent = PEER_ENTER_INVENTORY;  // no message names it yet
        const uint32_t profession = PEER_ENTER_PRIMARY - 1, hi = PEER_ENTER_ITEM_BYTE << 16;
        ASSERT_EQ(ConstCostumeFindBody(PEER_ENTER_COSTUME_FILE, profession), PEER_ENTER_COSTUME_SET);
        ASSERT_EQ(ConstCostumeFindHat(PEER_ENTER_HAT_FILE, profession), PEER_ENTER_HAT_SET);
        auto body = [&](uint32_t part) { return ConstCostumeGetBodyPart(PEER_ENTER_COSTUME_SET, part, profession) | hi; };
        for (uint32_t visibility : {0x00u, 0x10u, 0x40u, PEER_ENTER_VISIBILITY}) {
            CharCliGetContext()->visibilityFlags = visibility;
            CharHeroDataSetAppearance(PEER_ENTER_HERO_ID_LONG, 1);
            const CharHeroData* d = CharCliHeroLookup(PEER_ENTER_HERO_ID_LONG);
            uint32_t want[5] = {hi | PEER_ENTER_WEAPON_FILE, 0, 0, 0, 0};  // slot 2 is word 0
            if (visibility & 0x10) {
                want[0] = body(3);
                want[1] = body(1);
                want[3] = body(0);
                want[4] = body(2);
            }
            if (visibility & 0x40)
                want[2] = ConstCostumeGetHatPart(PEER_ENTER_HAT_SET, profession) | hi;
            for (uint32_t i = 0; i < 5; ++i) {
                EXPECT_EQ(d->equip[i], want[i]) << "visibility " << visibility << " word " << i;
                EXPECT_EQ(d->equipColor[i], want[i] ? PEER_ENTER_ITEM_COLOUR : 0) << visibility << " " << i;
            }
        }
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    bool gone = false;
    ASSERT_TRUE(PumpUntil([&] {
        Do([&gone] { gone = CharCliGetContext()->agentList.Count() == 0; });
        return gone;
    }));
}

// The peer's mission-display scenario (peer/PeerMissionDisplay.h) over a real
// connection: what the displays hold once its end marker arrives, and the
// client's requests (141, 143, 150) as the peer decoded them. The readings
// against the clock are checked on a fake clock in MsCliDisplayTest.
TEST_F(GcApiLoopback, MissionDisplaysFollowThePeersScenario) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog ui({{MISSION_UI_FEAT_BOARD, 2, 0}, {MISSION_UI_OBSERVE_LIST, 0, 0}, {MISSION_UI_TOURN_BRACKET, 2, 0},
                 {MISSION_UI_TOURN_SCHEDULE, 0, 0}, {MISSION_UI_DISTRICT, 0, 0}});
    LogCapture lines;
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_MISSION_DISPLAY, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    auto count = [&ui](uint32_t code) { return ui.Of(code).size(); };

    // A complete board is answered from the cache; the other is asked for.
    ASSERT_TRUE(PumpUntil([&] { return count(MISSION_UI_FEAT_BOARD) == 1; }))
        << PeerScenarioGetProgress().steps << " " << PeerScenarioGetProgress().failed;
    Do([] { MissionCliFeatRequest(PEER_MD_BOARD, PEER_MD_PART); });
    EXPECT_EQ(count(MISSION_UI_FEAT_BOARD), 2u);
    Do([] { MissionCliFeatRequest(PEER_MD_BOARD_ASKED, PEER_MD_PART); });
    ASSERT_TRUE(PumpUntil([&] { return count(MISSION_UI_FEAT_BOARD) == 3; }));
    Do([] { MissionCliObserveRequestList(); });
    ASSERT_TRUE(PumpUntil([&] { return count(MISSION_UI_TOURN_BRACKET) == 1; }));
    EXPECT_EQ(count(MISSION_UI_OBSERVE_LIST), 1u);
    // The batch reached the interface once, at its end, then 372, 370, 371.
    EXPECT_EQ(count(MISSION_UI_TOURN_SCHEDULE), 4u);
    Do([] { EXPECT_EQ(MissionCliTournRequestBracket(PEER_MD_TOURN, PEER_MD_BRACKET_ASKED), 0u); });
    ASSERT_TRUE(PumpUntil([&] { return count(MISSION_UI_DISTRICT) == 1; }));
    EXPECT_EQ(ui.Of(MISSION_UI_DISTRICT)[0].words, std::vector<uintptr_t>{PEER_MD_END_MARKER});

    Do([] {
        uint32_t t = 0;
        EXPECT_TRUE(MissionCliGetClockTime(&t));
        EXPECT_NE(MissionCliGetScoreTime(0), 0u);
        EXPECT_EQ(MissionCliGetScoreTime(1), 0u);
        MissionProgressInfo bar;
        ASSERT_TRUE(MissionCliProgressGet(PEER_MD_BAR, &bar));
        EXPECT_EQ(std::u16string(bar.text), u"Bar");
        EXPECT_EQ(bar.kind, -1);
        EXPECT_FALSE(MissionCliProgressGet(PEER_MD_BAR_GONE, &bar));
        MissionCliUpdate(0.5f);
        MissionCliProgressGet(PEER_MD_BAR, &bar);
        EXPECT_EQ(bar.fill, 0.0f);

        const MissionFeatEntry* e = MissionCliFeatGet(PEER_MD_BOARD, PEER_MD_PART, 1);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->m_stringCount, 2u);
        EXPECT_EQ(std::u16string(e->m_strings[1]), u"s1");
        ASSERT_TRUE(MissionCliFeatGet(PEER_MD_BOARD_ASKED, PEER_MD_PART, 0));

        ASSERT_EQ(MissionCliObserveCount(), 2u);
        const MissionObservedInfo* g = MissionCliObserveFind(PEER_MD_GAME_A);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->m_teamCount, 2u);
        EXPECT_EQ(std::u16string(g->m_teams[1].m_name), u"Blue");
        EXPECT_EQ(g->m_teams[1].m_value16, 0x1235u);
        EXPECT_EQ(MissionCliObserveFind(PEER_MD_GAME_B)->m_teamCount, 1u);

        EXPECT_EQ(MissionCliTournCount(), 2u);
        EXPECT_EQ(MissionCliTournGetEntry(PEER_MD_TOURN_GONE), nullptr);
        ASSERT_TRUE(MissionCliTournGetEntry(PEER_MD_TOURN_REPLACED));
        EXPECT_EQ(MissionCliTournGetEntry(PEER_MD_TOURN_REPLACED)->m_kind, 3u);
        EXPECT_EQ(MissionCliTournGetRegistrationValue(PEER_MD_TOURN), PEER_MD_REGISTRATION);
        EXPECT_EQ(MissionCliTournGetParticipantCount(PEER_MD_TOURN, PEER_MD_BRACKET), 3u);
        EXPECT_EQ(MissionCliTournGetParticipant(PEER_MD_TOURN, PEER_MD_BRACKET, 1)->m_rank, -1);
        EXPECT_EQ(MissionCliTournGetParticipantCount(PEER_MD_TOURN, PEER_MD_BRACKET_ASKED), 1u);
        EXPECT_EQ(MissionCliGetDroppedCount(), 0u);
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    EXPECT_EQ(lines.Count(u"Mission:"), 0u);

    std::vector<std::vector<uint32_t>> sent;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests) {
        if (r.id != 141 && r.id != 143 && r.id != 150)
            continue;
        std::vector<uint32_t> words(r.record.size() / 4);
        std::memcpy(words.data(), r.record.data(), words.size() * 4);
        sent.push_back(words);
    }
    const std::vector<std::vector<uint32_t>> want = {
        {141, PEER_MD_BOARD_ASKED, PEER_MD_PART}, {143}, {150, PEER_MD_TOURN, PEER_MD_BRACKET_ASKED, 0}};
    EXPECT_EQ(sent, want);
}


namespace {

struct ChatLoopLine {
    uint32_t       commType;
    std::u16string coded;
};
std::vector<ChatLoopLine>   g_chatLoopPrinted;
uint32_t                    g_chatLoopSounds = 0;
uint32_t                    g_chatLoopLogins = 0;

// The channel printer and the UI root, as far as the chat needs them: each
// printed line comes back to the log.
const ChatOps kChatLoopOps = {
    [](uint32_t commType, const char16_t coded[]) {
        g_chatLoopPrinted.push_back({commType, coded});
        ChatLogAdd(coded, commType);
    },
    [](const char16_t[], uint32_t flags) {
        EXPECT_EQ(flags, CHAT_WHISPER_SOUND_FLAGS);
        ++g_chatLoopSounds;
    },
    [] { ++g_chatLoopLogins; },
    GcApiGetStoredMessage,
    [] { return ExeTimeGetMs(); },
};

// The game server's greeting (a result record) comes when the client first
// tells it its platform, which a process does once: it may reach the log at
// any point, or never.
bool ChatLoopIsGreeting(const std::u16string& coded) {
    return coded.find(PEER_GAME_TEXT1) != std::u16string::npos;
}

std::u16string ChatLoopCoded(uint32_t stringId, const char16_t* name, const char16_t* text) {
    TArray<char16_t> b;
    return text ? TextBufferEncodeStringParams(&b, stringId, 7u, name, 8u, text, 0u)
                : TextBufferEncodeStringParams(&b, stringId, 7u, name, 0u);
}

// The chat against the loopback servers: the character client's chat lines
// of the game scenario and the auth server's whispers reach the ring in
// order; whispers wait for the game view, each sender's sound plays once,
// and preference 85 keeps only the friend's; the results, the stored message
// and the stored counts are printed as notices.
TEST_F(GcApiLoopback, ChatTakesTheServersLinesWhispersAndResults) {
    PrefInit();
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    g_chatLoopPrinted.clear();
    g_chatLoopSounds = 0;
    g_chatLoopLogins = 0;
    UiMsgLog lines({{CHAR_UI_CHAT_PLAYER, 2, 2}, {CHAR_UI_CHAT_AGENT, 5, 2}, {CHAR_UI_CHAT_SENDER, 4, 2},
                    {CHAR_UI_CHAT_PLAYER_ID, 3, 2}, {CHAT_UI_PROMOTION, 3, 0}});
    // The game scenario's chat lines (but the ignored speaker's), added as the UI root adds them.
    Do([game] {
        uint8_t noGuid[16] = {};
        FriendTableAdd(2, 0, noGuid, PEER_CHAR_IGNORED, PEER_CHAR_IGNORED);
        GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_CHAT, 0, 0);
    });
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return lines.entries.size() >= 4; }));
    Do([] {
        ChatFilterSetUserFileForTest(u"/nonexistent/ChatFilter.ini");
        ChatSetOpsForTest(&kChatLoopOps);
        ChatInit();
        ChatEditEnable();
        PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, 0);
        uint8_t noGuid[16] = {};
        FriendTableAdd(2, 0, noGuid, PEER_CHAT_IGNORED, PEER_CHAT_IGNORED);
        FriendTableAdd(3, 1, noGuid, u"Wren", PEER_CHAT_FRIEND);
    });

    std::vector<ChatLoopLine> expected;
    Do([&] {
        for (const UiMsgEntry& e : lines.entries) {
            ChatLogAdd(e.texts[1].c_str(), uint32_t(e.words[0]));
            expected.push_back({uint32_t(e.words[0]), e.texts[1]});
        }
    });
    ASSERT_EQ(expected.size(), 4u);

    // Whispers before the game view wait, then come in order, a sound per sender.
    mark = g_records.size();
    Do([] { EXPECT_EQ(GcApiSendText(PEER_CHAT_WHISPERS_TEXT), 0u); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_SERVER_TEXT, mark, 4));
    Pump();
    for (const ChatLoopLine& l : g_chatLoopPrinted)
        EXPECT_TRUE(ChatLoopIsGreeting(l.coded)) << "printed before the game view on " << l.commType;
    Do([&] {
        ChatLogResume();
        const char16_t* const senders[] = {PEER_CHAT_FRIEND, PEER_CHAT_STRANGER, PEER_CHAT_IGNORED, PEER_CHAT_PARTY};
        for (const char16_t* s : senders) {
            char16_t text[64];
            PeerChatWhisperText(s, text);
            expected.push_back({CHAT_COMM_WHISPER, ChatLoopCoded(CHAT_STR_WHISPER, s, text)});
        }
    });
    EXPECT_EQ(g_chatLoopSounds, 4u);

    // After the game view, with preference 85: only the friend's (no party here).
    mark = g_records.size();
    Do([] {
        PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, 1);
        GcApiSendText(PEER_CHAT_WHISPERS_TEXT);
    });
    ASSERT_TRUE(WaitRecords(GC_RECORD_SERVER_TEXT, mark, 4));
    Pump();
    Do([&] {
        char16_t friendText[64];
        PeerChatWhisperText(PEER_CHAT_FRIEND, friendText);
        expected.push_back({CHAT_COMM_WHISPER, ChatLoopCoded(CHAT_STR_WHISPER, PEER_CHAT_FRIEND, friendText)});
    });
    EXPECT_EQ(g_chatLoopSounds, 4u);  // the friend's sound played within 3 minutes

    // Results, the stored message and its counts.
    mark = g_records.size();
    Do([] { GcApiSendText(PEER_CHAT_RESULTS_TEXT); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_STORED_COUNT, mark, 2));
    Pump();
    Do([&] {
        for (uint32_t code : PEER_CHAT_RESULT_CODES) {
            if (code == 123)
                continue;  // signs in again instead
            if (code == 118)
                expected.push_back({CHAT_COMM_NOTICE, ChatLoopCoded(1917, PEER_CHAT_RESULT_NAME, nullptr)});
            TArray<char16_t> b;
            expected.push_back({CHAT_COMM_NOTICE, TextBufferEncodeStringParams(&b, CommCliErrorStringId(code), 1u,
                                                                              PEER_CHAT_RESULT_NUMBER, 7u,
                                                                              PEER_CHAT_RESULT_NAME, 8u,
                                                                              PEER_CHAT_RESULT_TEXT, 0u)});
        }
        expected.push_back({CHAT_COMM_NOTICE, ChatLoopCoded(CHAT_STR_STORED_ADDED, PEER_CHAT_STORED_TEXT, nullptr)});
        for (uint32_t count : {PEER_CHAT_STORED_FIRST, PEER_CHAT_STORED_SECOND}) {
            TArray<char16_t> b;
            expected.push_back({CHAT_COMM_NOTICE, TextBufferEncodeStringParams(&b, CHAT_STR_STORED_COUNT, 1u, count, 0u)});
        }
        TArray<char16_t> full;
        expected.push_back({CHAT_COMM_NOTICE, TextBufferEncodeString(&full, CHAT_STR_STORED_FULL)});
    });
    EXPECT_EQ(g_chatLoopLogins, 1u);
    ASSERT_EQ(lines.Of(CHAT_UI_PROMOTION).size(), 1u);
    EXPECT_EQ(lines.Of(CHAT_UI_PROMOTION)[0].words, (std::vector<uintptr_t>{0, 0, 1}));
    EXPECT_EQ(std::u16string(ChatGetLastWhisperName()), PEER_CHAT_RESULT_NAME);

    // The ring holds every line in the order it came.
    Do([&] {
        std::vector<std::pair<uint32_t, std::u16string>> ring, want;
        unsigned index = 0, commType;
        while (const char16_t* text = ChatLogGetNext(&index, &commType, nullptr)) {
            if (!ChatLoopIsGreeting(text))
                ring.emplace_back(commType, text);
        }
        for (const ChatLoopLine& l : expected)
            want.emplace_back(l.commType, l.coded);
        EXPECT_EQ(ring, want);
        ChatEditDisable();
        ChatShutdown();
        ChatSetOpsForTest(nullptr);
        ChatFilterSetUserFileForTest(nullptr);
        PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, 0);
        FriendClear();
    });
}

}  // namespace
// Command lines over loopback: the peer reads each line from message 100 as
// the wire carries it, asks for kept lines by their slot, and the client
// answers only for a slot of the table, with the whole kept line as message
// 17 on the auth connection (which the auth role echoes). Empty slots are the
// unit test's: here the lines would race the peer's request.
TEST_F(GcApiLoopback, CommandLinesReachThePeerAndAKeptOneIsSentAgain) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    // The ring is never reset: bring it round to slot 0 with lines not sent.
    Do([] {
        while (CommCliGetCommandTable()->position)
            CommCliKeepCommand(u"unsent");
        CommCliShutdown();
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_COMM, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    const size_t before = g_records.size();
    auto line = [](uint32_t i) { return std::u16string(200, char16_t(u'a' + i)); };
    for (uint32_t i = 0; i < PEER_COMM_LINES; ++i) {
        std::u16string text = line(i);
        Do([text, i] { CommCliSendCommand(text.c_str(), 0x100 + i); });
    }
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
    const Record* echo = WaitRecord(GC_RECORD_SERVER_TEXT, before);
    ASSERT_TRUE(echo);
    // The slot the peer named holds the line sent into it, whole.
    std::u16string said(reinterpret_cast<const char16_t*>(echo->data.data() + 44), (echo->data.size() - 46) / 2);
    EXPECT_EQ(said, line(PEER_COMM_RESEND_SLOT));
    PumpUntil([] { return false; }, 200);
    size_t echoes = 0;
    for (size_t i = before; i < g_records.size(); ++i)
        echoes += g_records[i].code == GC_RECORD_SERVER_TEXT;
    EXPECT_EQ(echoes, 1u) << "nothing for slot 16";

    // What the peer decoded of each line: the value, then the text cut to 137.
    std::vector<PeerScenarioRequest> lines;
    for (const PeerScenarioRequest& r : PeerScenarioGetProgress().requests)
        if (r.id == 100)
            lines.push_back(r);
    ASSERT_EQ(lines.size(), size_t(PEER_COMM_LINES));
    for (uint32_t i = 0; i < PEER_COMM_LINES; ++i) {
        uint32_t value;
        std::memcpy(&value, lines[i].record.data() + 4, 4);
        EXPECT_EQ(value, 0x100 + i);
        std::u16string text;
        for (size_t at = 8; at + 2 <= lines[i].record.size(); at += 2) {
            char16_t c;
            std::memcpy(&c, lines[i].record.data() + at, 2);
            if (!c)
                break;
            text += c;
        }
        EXPECT_EQ(text, line(i).substr(0, 137)) << i;
    }
    Do([] { CommCliShutdown(); });
}

// What the agent view was told of the players-and-monsters scenario's
// agents, as "call arg arg ...".
std::vector<std::string>& PlayersViewCalls() {
    static std::vector<std::string> s_calls;
    return s_calls;
}

// The peer's players-and-monsters scenario (peer/PeerPlayers.h) over a real
// connection: once its end marker arrives, the character client's answers
// about each player and agent are the values the scenario sent, the views
// were told each costume aura off before the next one on, and every mend was
// logged and dropped with the client still taking messages. Each message's
// own cases are checked step by step in ChCliPlayersTest.
TEST_F(GcApiLoopback, PlayersAndMonstersFollowThePeersScenario) {
    NetAddress game;
    size_t     mark;
    ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
    UiMsgLog   ui({{CHAR_UI_DISPLAY_TITLE, 2, 0}, {CHAR_UI_BUNDLE_TAKEN, 2, 0}, {CHAR_UI_BUNDLE_DROPPED, 1, 0},
                   {CHAR_UI_TRACKED_ADDED, 1, 0}, {CHAR_UI_AGENT_NAME, 2, 2}});
    LogCapture lines;
    Do([] {
        AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_PL_WREN);
        CharCliGetContext()->playerTeamToken = PEER_PL_TOKEN;
        MissionCliContext()->m_playerId      = PEER_PL_WREN;
        PlayersViewCalls().clear();
        AvCharStandInSetTapForTest([](const char call[], uint32_t count, const uint32_t args[]) {
            std::string text = call;
            for (uint32_t i = 0; i < count; ++i)
                text += " " + std::to_string(args[i]);
            PlayersViewCalls().push_back(text);
        });
    });
    Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_PLAYERS, 0, 0); });
    ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
    ASSERT_TRUE(PumpUntil([&ui] {
        for (const UiMsgEntry& e : ui.Of(CHAR_UI_DISPLAY_TITLE))
            if (e.words[1] == PEER_PL_END_MARKER)
                return true;
        return false;
    })) << PeerScenarioGetProgress().steps << " " << PeerScenarioGetProgress().failed;

    Do([] {
        EXPECT_EQ(std::u16string(CharCliPlayerGetAcctName(PEER_PL_FINCH)), PEER_PL_FINCH_NAME);
        EXPECT_EQ(CharCliPlayerGetAgentId(PEER_PL_FINCH), 0u);
        EXPECT_EQ(CharCliPlayerGetRecord(PEER_PL_WREN)[5], PEER_PL_WREN_PRIMARY);
        EXPECT_EQ(CharCliPlayerGetBadge(PEER_PL_WREN), PEER_PL_WREN_BADGES);
        EXPECT_EQ(CharCliPlayerGetGroup(PEER_PL_FINCH)->members.Count(), 1u);
        EXPECT_EQ(CharCliPlayerGetGroup(PEER_PL_WREN)->value, PEER_PL_GROUP_VALUE);
        EXPECT_EQ(CharCliPlayerFindByName(PEER_PL_ROOK_NAME), PEER_PL_ROOK);

        // agent, name, level, appearance, composite count, allegiance, held item
        struct Row {
            AgentId         agent;
            const char16_t* name;
            uint32_t        level, appearance, parts, allegiance;
            ItemId          held;
        } const rows[] = {
            {PEER_PL_AGENT_WOLF, PEER_PL_WOLF_AGENT_NAME, 8, 0x64102000, 3, 4, PEER_PL_ITEM_PLAIN},
            {PEER_PL_AGENT_WREN, PEER_PL_RENAME, 0, 0, 0, 1, 0},
            {PEER_PL_AGENT_SPIRIT, PEER_PL_SPIRIT_AGENT_NAME, 15, 0x46112233, 2, 2, 0},
            {PEER_PL_AGENT_FOE, PEER_PL_WOLF_NAME, 8, 0x64102000, 3, 3, 0},
            {PEER_PL_AGENT_GUARD, PEER_PL_GUARD_NAME, 15, 0x50304000, 2, 1, PEER_PL_ITEM_UNKNOWN},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.agent);
            EXPECT_EQ(std::u16string(CharCliAgentGetName(row.agent)), row.name);
            EXPECT_EQ(CharCliAgentGetLevel(row.agent), row.level);
            EXPECT_EQ(CharCliAgentGetAppearance(row.agent), row.appearance);
            uint32_t it = 0, id = 0, parts = 0;
            while (CharCliCharacterEnumCompositeData(row.agent, &it, &id))
                ++parts;
            EXPECT_EQ(parts, row.parts);
            EXPECT_EQ(CharCliAgentGetAllegiance(row.agent), row.allegiance);
            EXPECT_EQ(CharCliAgentGetEquip(row.agent, 0), row.held);
        }
        EXPECT_EQ(CharCliAgentGetEquip(PEER_PL_AGENT_WREN, 8), PEER_PL_ITEM_HAT);
        EXPECT_EQ(CharCliAgentGetEquip(PEER_PL_AGENT_WREN, 7), 0u);
        EXPECT_TRUE(CharCliDisplayContains(PEER_PL_AGENT_WOLF));
        EXPECT_FALSE(CharCliDisplayContains(PEER_PL_AGENT_FOE));
        EXPECT_EQ(CharCliGetDroppedCount(), 7u);
        EXPECT_EQ(CharCliPlayerGetCount(), PEER_PL_FAR_OWNER + 1);

        // The costume body: on, replaced (old aura off first), removed.
        std::vector<std::string> body;
        for (const std::string& c : PlayersViewCalls())
            if (c.rfind("AvCharSetEffect 42 0 ", 0) == 0 || c.rfind("AvCharEquip 42 7", 0) == 0 ||
                c == "AvCharUnequip 42 7")
                body.push_back(c);
        const std::vector<std::string> want = {"AvCharSetEffect 42 0 1", "AvCharEquip 42 7 602",
                                               "AvCharSetEffect 42 0 0", "AvCharSetEffect 42 0 1",
                                               "AvCharEquip 42 7 603", "AvCharSetEffect 42 0 0",
                                               "AvCharUnequip 42 7"};
        EXPECT_EQ(body, want);
        AvCharStandInSetTapForTest(nullptr);
    });
    EXPECT_EQ(ui.Of(CHAR_UI_BUNDLE_TAKEN).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_BUNDLE_DROPPED).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_TRACKED_ADDED).size(), 2u);
    EXPECT_EQ(ui.Of(CHAR_UI_AGENT_NAME).size(), 1u);
    EXPECT_EQ(lines.Count(u"beyond the player ids"), 3u);
    EXPECT_EQ(lines.Count(u"no equipment prop"), 1u);
    ASSERT_TRUE(PumpUntil([] { return PeerScenarioGetProgress().done == 1; }));
    EXPECT_FALSE(PeerScenarioGetProgress().failed);
}

// The interface's district counts cache on the loopback peer's answer
// (10 districts of language 0, 20 of language 4): one request per
// (mission, territory) while one is out or its reply is fresh, on the
// context's clock moved by hand past the 31,000 ms and 301,000 ms marks.
TEST_F(GcApiLoopback, DistrictCountsCacheAsksOnceWhileFreshAndPrunesOldReplies) {
    Start();
    SignIn();
    UiMsgLog log({{UI_MSG_DISTRICT_COUNTS, 2, 0}});
    uint32_t query = 99;
    auto     Query = [&](uint32_t advanceMs) {
        Do([&, advanceMs] {
            TimeContextAdvance(advanceMs);
            query = DistrictCountsGetQueryState(5, 2);
        });
        return query;
    };
    auto DistrictRecords = [] {
        return std::count_if(g_records.begin(), g_records.end(),
                             [](const Record& r) { return r.code == GC_RECORD_DISTRICT_COUNTS; });
    };
    TimeUseContextClock();
    Do([&] {
        DistrictCountsCreate();
        DistrictCountsRequest(5, 2);
        DistrictCountsRequest(5, 2);  // pending: nothing more
        query = DistrictCountsGetQueryState(5, 2);
    });
    EXPECT_EQ(query, uint32_t(DISTRICT_QUERY_FRESH));
    EXPECT_EQ(Query(0), uint32_t(DISTRICT_QUERY_FRESH));
    ASSERT_TRUE(WaitRecord(GC_RECORD_DISTRICT_COUNTS));
    ASSERT_TRUE(PumpUntil([&] { return log.entries.size() == 1; }));
    EXPECT_EQ(log.entries[0].words, (std::vector<uintptr_t>{5, 2}));
    uint32_t counts[3] = {};
    Do([&] {
        counts[0] = DistrictCountsGetCount(5, 2, 0);
        counts[1] = DistrictCountsGetCount(5, 2, 4);
        counts[2] = DistrictCountsGetCount(5, 2, 10);
        DistrictCountsRequest(5, 2);  // fresh: nothing sent
    });
    EXPECT_EQ(counts[0], 10u);
    EXPECT_EQ(counts[1], 20u);
    EXPECT_EQ(counts[2], 0u);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(DistrictRecords(), 1);

    // A result with an error code, or of another kind, changes nothing.
    uint32_t bad[16] = {7, 0, 5, 2, 99};
    for (uint32_t& c : std::span(bad).subspan(5))
        c = 99;
    Do([&] {
        GcApiPost(GC_RECORD_DISTRICT_COUNTS, bad, sizeof(bad));
        bad[0] = 0;
        GcApiPost(GC_RECORD_FRIEND_UPDATE, bad, sizeof(bad));
    });
    PumpUntil([] { return false; }, 100);
    Do([&] { counts[0] = DistrictCountsGetCount(5, 2, 0); });
    EXPECT_EQ(counts[0], 10u);
    EXPECT_EQ(log.entries.size(), 1u);

    // Fresh until 31,000 ms after the reply (the test's own steps took a few ms of them).
    EXPECT_EQ(Query(29000), uint32_t(DISTRICT_QUERY_FRESH));
    EXPECT_EQ(Query(2001), uint32_t(DISTRICT_QUERY_STALE));
    Do([] { DistrictCountsRequest(5, 2); });
    ASSERT_TRUE(WaitRecords(GC_RECORD_DISTRICT_COUNTS, 0, 2));
    ASSERT_TRUE(PumpUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(Query(0), uint32_t(DISTRICT_QUERY_FRESH));

    // Pruned once the reply is 301,000 ms old, kept before.
    Do([] {
        TimeContextAdvance(299000);
        DistrictCountsPrune();
    });
    EXPECT_EQ(Query(0), uint32_t(DISTRICT_QUERY_STALE));
    Do([] {
        TimeContextAdvance(2001);
        DistrictCountsPrune();
    });
    EXPECT_EQ(Query(0), uint32_t(DISTRICT_QUERY_NONE));
    Do([] { DistrictCountsDestroy(); });
    TimeUseSystemClock();
}

// The district picker's rules on counts the peer was told to answer
// (--district-counts 3,0,255,5000): languages 0 to 3 of a territory-2 area.
// A count travels in one byte, so 5000 arrives as 136 and the largest the
// list can get from the wire is 255 (the list's cap at 4095 guards the
// cache's 32-bit words all the same).
TEST_F(GcApiLoopback, DistrictPickerListsThePeersCounts) {
    PeerAuthSetDistrictCounts({3, 0, 255, 5000});
    Start();
    SignIn();
    UiMsgLog log({{UI_MSG_DISTRICT_COUNTS, 2, 0}});
    Do([] {
        DistrictCountsCreate();
        DistrictCountsRequest(5, 2);
    });
    ASSERT_TRUE(PumpUntil([&] { return log.entries.size() == 1; }));
    LogCapture                lines;
    UiDistrictSituationCounts s;
    s.homeTerritory = 2;
    s.countsKnown   = true;
    s.count         = [](void*, int32_t territory, uint32_t language) {
        return DistrictCountsGetCount(5, uint32_t(territory), language);
    };
    std::vector<uint32_t> english, french, german;
    UiDistrict            chosen;
    Do([&] {
        english = UiCtlDistrictListEntries({5, 2, 0, 1}, {5, 2, 0, 1}, s);
        french  = UiCtlDistrictListEntries({5, 2, 2, 1}, {5, 2, 2, 1}, s);
        chosen  = UiCtlDistrictReported({5, 2, 1, 4}, s);
        german  = UiCtlDistrictListEntries({5, 2, 3, 1}, {5, 2, 3, 1}, s);
    });
    // Kind 0 and 1 .. 3 of English, then international and "more".
    EXPECT_EQ(english.size(), 1u + 3u + 2u);
    EXPECT_EQ(UiCtlDistrictDataNumber(english[3]), 3u);
    EXPECT_EQ(french.size(), 1u + 255u + 1u + 2u);  // English beside French
    EXPECT_EQ(german.size(), 1u + 136u + 1u + 2u);
    EXPECT_EQ(lines.Count(u"capped"), 0u);
    EXPECT_EQ(chosen.number, 0);  // language 1 has no district
    Do([] { DistrictCountsDestroy(); });
    PeerAuthSetDistrictCounts({});
    std::vector<uint32_t> parsed;
    EXPECT_TRUE(PeerAuthParseDistrictCounts("3,0,4000000000", &parsed));
    EXPECT_EQ(parsed, (std::vector<uint32_t>{3, 0, 4000000000u}));
    for (const char* bad : {"", "3,", "3;4", "1,2,3,4,5,6,7,8,9,10,11,12", "x"})
        EXPECT_FALSE(PeerAuthParseDistrictCounts(bad, &parsed)) << bad;
}

namespace {

// The request operations of the controlled character against the peer's game
// role: the character stands on the ground of the content set's generated
// path map (prop planes closed, as the game's own map would keep a walk on
// the ground), and the peer logs every request it decodes.
class GcApiRequests : public GcApiLoopback {
protected:
    void SetUp() override {
        GcApiLoopback::SetUp();
        ASSERT_TRUE(m_path);
    }
    void TearDown() override {
        GcGameSendSetTapForTest(nullptr);
        s_leavingUi = nullptr;
        if (m_entered) {
            Do([] { CharMsgSend97(u""); });  // the scenario's end: every agent goes
            bool gone = false;
            EXPECT_TRUE(PumpUntil([&] {
                Do([&gone] { gone = CharCliGetContext()->agentList.Count() == 0; });
                return gone;
            }));
            EXPECT_FALSE(PeerScenarioGetProgress().failed);
        }
        Do([this] {
            MissionCliContext()->m_map = MISSION_MAPS;
            delete m_loan;
            m_loan = nullptr;
        });
        GcApiLoopback::TearDown();
    }

    void Enter() {
        NetAddress game;
        size_t     mark;
        ASSERT_NO_FATAL_FAILURE(SignInAndRequestGame(&game, &mark));
        Do([this] {
            m_loan = new MapPathLoan(m_path, m_rect, 60);
            AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
            AgentSetWorldRect({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1});
            CharCliSetControlledPlayer(PEER_REQUESTS_PLAYER_ID);
            CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
            MissionCliContext()->m_map = MISSION_MAP_GAME;
        });
        Do([game] { GcApiGamePlay(1, 2, game, PEER_SCENARIO_CHAR_REQUESTS, 0, 0); });
        ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
        m_entered = true;
        bool controlled = false;
        ASSERT_TRUE(PumpUntil([&] {
            Do([&controlled] { controlled = CharCliGetControlledChar() != nullptr; });
            return controlled;
        }));
    }

    // The requests the peer logged for the action: the action runs, a marker
    // request follows it, and the lines the peer logged before the marker
    // are the action's.
    std::vector<std::string> Sent(const std::function<void()>& action) {
        const std::string marker = "42: " + std::to_string(++m_marks);
        const size_t      from   = PeerRequestsLogged().size();
        const uint32_t    mark   = m_marks;
        Do([&] {
            action();
            CharMsgSend42(mark);
        });
        std::vector<std::string> got;
        bool seen = PumpUntil([&] {
            std::vector<std::string> lines = PeerRequestsLogged();
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i] == marker) {
                    got.assign(lines.begin() + ptrdiff_t(from), lines.begin() + ptrdiff_t(i));
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(seen) << "the peer never logged " << marker;
        return got;
    }

    static std::string Real(float v) {
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), v).ptr);
    }
    static std::string Point(const Vec2& p) { return "(" + Real(p.x) + "," + Real(p.y) + ")"; }
    // The character's point as the agent world has it: "(x,y) plane".
    static std::string Here() {
        PathPoint at;
        AgentGetPoint(&at, PEER_REQUESTS_AGENT);
        return Point(at.position) + " " + std::to_string(at.plane);
    }
    static CharCliAgent* Character() { return CharCliGetControlledChar(); }

    // What stood when each request left for the peer: whether the agent was
    // moving and how many stops the interface had heard of (from s_leavingUi).
    struct Leaving {
        uint32_t id;
        bool     moving;
        size_t   stops;
    };
    static inline std::vector<Leaving> s_leaving;
    static inline const UiMsgLog*      s_leavingUi = nullptr;
    static void TapLeaving(const void* msg, uint32_t bytes) {
        uint32_t id;
        std::memcpy(&id, msg, sizeof(id));
        Vec2 v;
        AgentGetVelocity(&v, PEER_REQUESTS_AGENT);
        s_leaving.push_back({id, v.x != 0 || v.y != 0, s_leavingUi ? s_leavingUi->Of(CHAR_UI_STOPPED).size() : 0});
        MsgConnSend(GcConnGetGame(), msg, bytes);
    }

    SetGroundPath           m_ground;
    const MapRect&          m_rect    = m_ground.rect;
    PathState*              m_path    = m_ground.path;
    MapPathLoan*            m_loan    = nullptr;
    bool                    m_entered = false;
    uint32_t                m_marks   = 0;
};

// Each operation with its guards met sends exactly its request with its
// arguments' fields; with each of its guards failed in turn it sends nothing
// and answers the refusal; a stops-first action ends the local move and
// tells the interface before its request leaves.
TEST_F(GcApiRequests, EveryOperationSendsItsRequestOnlyWithItsGuardsMet) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    UiMsgLog ui({{CHAR_UI_STOPPED, 0, 0}});
    enum : uint32_t { RECORD = 1, ALIVE = 2, GAME = 4, OUTPOST = 8, INSIDE = 16, BUNDLE = 32, STOPS = 64 };
    constexpr uint32_t NONE = 0, NO_CHARACTER = 0xFFFFFFFF, DEAD = 0x0FFFFFFE;  // ~0x10 >> 4
    // A bundle for the hands and a point beside the character; outside is
    // the map rectangle's right edge itself (x < x1 holds inside).
    constexpr ItemId bundle = 301;
    float x0 = 0, y0 = 0;
    PeerRequestsStart(&x0, &y0);
    const PathPoint inside = {{x0 + 40, y0}, 0, nullptr}, outside = {{m_rect.x1, y0}, 0, nullptr};
    Do([] {
        ItemDescribeArgs a{};
        a.itemId = bundle;
        a.type   = ITEM_TYPE_BUNDLE;
        ASSERT_TRUE(ItemCliItemDescribe(a, nullptr));
    });
    const ItemId   give[] = {11, 12}, take[] = {13}, services[] = {21, 22, 23, 24};
    const uint8_t  prefs[] = {1, 2, 3, 4};
    const CharMsgKnot knots[] = {{1, 2}, {3, 4}};
    const std::u16string longName(40, u'n');
    struct Op {
        const char* name;
        uint32_t    guards;
        std::function<uint32_t(const PathPoint& point)> call;
        std::string want;  // "@" stands for the character's point and plane at the call
        bool        result    = false;
        uint32_t    met       = 0;
        uint32_t    noRecord  = NO_CHARACTER;
    };
    const std::vector<Op> ops = {
        {"MoveDirection", ALIVE, [](auto&) { CharCliMoveDirection({1, 0}, 200, 1, 0, true); return 0u; },
         "61: @ (200,0) 1"},
        {"MoveToPoint", ALIVE | INSIDE, [](auto& p) { CharCliMoveToPoint(p); return 0u; },
         "62: " + Point(inside.position) + " 0"},
        {"WalkToPoint", ALIVE | INSIDE, [](auto& p) { CharCliWalkToPoint(p.position, 9); return 0u; },
         "72: " + Point(inside.position) + " 9"},
        {"ReportPosition", ALIVE, [](auto&) { return CharCliReportPosition(); }, "71: @", true, 0},
        {"SetFacing", ALIVE, [](auto&) { return CharCliSetFacing({0, 1}); }, "", true, 0},
        {"CoreAction38", GAME | RECORD | STOPS, [](auto&) { CharCliSendCoreAction38(5, 6); return 0u; }, "38: 5 6"},
        {"CoreAction51", ALIVE | STOPS, [](auto&) { CharCliSendCoreAction51(5); return 0u; }, "51: 5"},
        {"CoreAction57", ALIVE | STOPS, [](auto&) { CharCliSendCoreAction57(5, 6); return 0u; }, "57: 5 6"},
        {"CoreAction63", ALIVE | STOPS, [](auto&) { CharCliSendCoreAction63(5, 6); return 0u; }, "63: 5 6"},
        {"CoreAction81", ALIVE | STOPS, [](auto&) { CharCliSendCoreAction81(5, 6); return 0u; }, "81: 5 6"},
        {"CoreAction82", ALIVE | STOPS, [](auto&) { CharCliSendCoreAction82(5, 6); return 0u; }, "82: 5 6"},
        {"ViewAction73", ALIVE | STOPS, [](auto&) { CharCliSendViewAction73(5); return 0u; }, "73: 5"},
        {"ViewAction40", ALIVE, [](auto&) { CharCliSendViewAction40(); return 0u; }, "40:"},
        {"ViewAction44", GAME, [](auto&) { return CharCliSendViewAction44(7); }, "44: 7 1", true, 1},
        {"ViewAction44Value", GAME, [](auto&) { CharCliSendViewAction44Value(7, 3); return 0u; }, "44: 7 3"},
        {"ViewAction47", NONE, [](auto&) { CharCliSendViewAction47(7); return 0u; }, "47: 7"},
        {"ViewAction66", NONE, [](auto&) { CharCliSendViewAction66(5); return 0u; }, "66: 5"},
        {"ViewAction68", NONE, [](auto&) { CharCliSendViewAction68(7); return 0u; }, "68: 7"},
        {"Ping", NONE, [](auto&) { CharCliSendPing(2, 5); return 0u; }, "35: 2 5"},
        {"EffectAction33", NONE, [](auto&) { CharCliSendEffectAction33(5, 6); return 0u; }, "33: 5 6"},
        {"EffectAction34", NONE, [](auto&) { CharCliSendEffectAction34(5, 6); return 0u; }, "34: 5 6"},
        {"EffectAction41", RECORD, [](auto&) { CharCliSendEffectAction41(7); return 0u; }, "41: 7"},
        {"SkillMonitorAction", NONE, [](auto&) { CharCliSendSkillMonitorAction(5, 6); return 0u; }, "36: 5 6"},
        {"DropBundle", RECORD | BUNDLE, [](auto&) { CharCliDropBundle(); return 0u; }, "46:"},
        {"DialogAnswer", ALIVE, [](auto&) { CharCliSendDialogAnswer(7); return 0u; }, "59: 7"},
        {"DialogValue", ALIVE, [](auto&) { CharCliSendDialogValue(7); return 0u; }, "83: 7"},
        {"ObserveSelect", NONE, [](auto&) { CharCliSendObserveSelect(3); return 0u; }, "32: 3"},
        {"MapAction67", NONE, [](auto&) { CharCliSendMapAction67(3); return 0u; }, "67: 3"},
        {"AttribTipAction", NONE, [](auto&) { CharCliSendAttribTipAction(1, 2); return 0u; }, "87: 1 2"},
        {"TitleSelect", NONE, [](auto&) { CharCliSendTitleSelect(4); return 0u; }, "88: 4"},
        {"TitleClear", NONE, [](auto&) { CharCliSendTitleClear(); return 0u; }, "89:"},
        {"Vote", NONE, [&](auto&) { CharCliSendVote(longName.c_str(), 5); return 0u; },
         "192: \"" + std::string(31, 'n') + "\" 5"},
        {"Selection", NONE, [](auto&) { CharCliSendSelection(5, 6); return 0u; }, "193: 5 6"},
        {"CharCreateChoice", NONE, [](auto&) { CharCliSendCharCreateChoice(2, 3); return 0u; }, "96: 2 3"},
        {"HairStyle", NONE, [](auto&) { CharCliSendHairStyle(4); return 0u; }, "85: 4"},
        {"PrefData", RECORD, [&](auto&) { return CharCliSendPrefData(4, prefs); }, "69: [1,2,3,4]", true, 1, 0},
        {"SetAiMode", NONE, [](auto&) { CharCliSetAiMode(5, 2); return 0u; }, "21: 5 2"},
        {"CommandTarget", NONE, [](auto&) { CharCliCommandTarget(5, 6); return 0u; }, "22: 5 6"},
        {"CommandClear", NONE, [](auto&) { CharCliCommandClear(5); return 0u; }, "23: 5"},
        {"CommandHotKey", NONE, [](auto&) { CharCliCommandHotKey(5, 7); return 0u; }, "25: 5 7"},
        {"HeroAdd", OUTPOST, [](auto&) { return CharCliHeroAdd(37); }, "30: 37", true, 0},
        {"HeroKick", OUTPOST, [](auto&) { return CharCliHeroKick(38); }, "31: 38", true, 0},
        {"MercenaryChoose", NONE, [](auto&) { CharCliMercenaryChoose(4, 2); return 0u; }, "86: 4 3"},
        {"CompassPingAgent", GAME, [](auto& p) { CharCliCompassPingAgent(5, p); return 0u; },
         "26: 5 " + Point(inside.position) + " 0"},
        {"CompassPingPoint", GAME, [](auto& p) { CharCliCompassPingPoint(p); return 0u; },
         "27: " + Point(inside.position) + " 0"},
        {"CompassDraw", NONE, [&](auto&) { CharCliCompassDraw(7, 2, knots); return 0u; },
         "43: 7 [" + std::to_string((2u << 16) | 1) + "," + std::to_string((4u << 16) | 3) + "]"},
        {"WeaponAction", NONE, [](auto&) { CharCliSendWeaponAction(5, 1, 2); return 0u; }, "37: 5 1 2"},
        {"SelectWeaponSet", NONE, [](auto&) { CharCliSelectWeaponSet(2); return 0u; }, "50: 2"},
        {"ItemAction48", NONE, [](auto&) { CharCliSendItemAction48(7); return 0u; }, "48: 7"},
        {"ItemAction49", NONE, [](auto&) { CharCliSendItemAction49(5, 7); return 0u; }, "49: 5 7"},
        {"ItemAction79", NONE, [](auto&) { CharCliSendItemAction79(1, 2, 3); return 0u; }, "79: 1 2 3"},
        {"ItemAction80", NONE, [](auto&) { CharCliSendItemAction80(5, 1, 2, 3); return 0u; }, "80: 5 1 2 3"},
        {"SkillPlace", ALIVE, [](auto&) { CharCliSkillPlace(12); return 0u; }, "60: 12"},
        {"SkillCaptureCancel", NONE, [](auto&) { CharCliSkillCaptureCancel(); return 0u; }, "90:"},
        {"SkillCaptureChoose", NONE, [](auto&) { CharCliSkillCaptureChoose(12); return 0u; }, "91: 12"},
        {"LoadSkillTemplate", NONE, [](auto&) { CharCliLoadSkillTemplate(5, 2); return 0u; }, "65: 5 2"},
        {"Transact", ALIVE,
         [&](auto&) { return CharCliTransact(1, 10, 2, give, nullptr, 20, 1, take, nullptr); },
         "74: 1 10 [11,12] 20 [13]", true, 0},
        {"TraderQuote", ALIVE, [](auto&) { CharCliTraderQuote(3); return 0u; }, "75: 3"},
        {"TraderTransact", ALIVE,
         [&](auto&) { CharCliTraderTransact(1, true, 10, 2, give, 20, 0, nullptr); return 0u; },
         "76: 1 1 10 [11,12] 20 []"},
        {"SetAccountName", ALIVE, [](auto&) { CharCliSetAccountName(2, u"Ayla"); return 0u; }, "78: 2 \"Ayla\""},
        {"GuildAddService", ALIVE, [&](auto&) { CharCliGuildAddService(1, 2, 4, services); return 0u; },
         "52: 1 2 [21,22,23,24]"},
        {"GuildAdjustFaction", ALIVE, [](auto&) { CharCliGuildAdjustFaction(1, 2, 3); return 0u; }, "53: 1 2 3"},
        {"GuildRegister", ALIVE, [&](auto&) { CharCliGuildRegister(1, longName.c_str(), u"ABCDEFG"); return 0u; },
         "54: 1 \"" + std::string(31, 'n') + "\" \"ABCDE\""},
        {"GuildSetTabard", ALIVE, [](auto&) { CharCliGuildSetTabard(1, {{1, 2, 3, 4, 5}, 600, 7}); return 0u; },
         "56: 1 1 2 3 4 5 600 7"},
    };

    // Runs the operation in the state that fails `failed` (0: every guard met);
    // the lines the peer logged, with the result and the stop's effects.
    struct Run {
        std::vector<std::string> lines;
        uint32_t                 result = 0;
        std::string              want;
        bool                     movingBefore = false, movingAfter = false;
        size_t                   stops = 0;
        std::vector<Leaving>     leaving;  // the operation's own requests
    };
    auto run = [&](const Op& op, uint32_t failed) {
        Run r;
        ui.Clear();
        r.lines = Sent([&] {
            CharCliAgent*   c       = Character();
            CharCliContext* context = CharCliGetContext();
            context->moveTarget.x   = std::bit_cast<uint32_t>(HUGE_VALF);
            MissionCliContext()->m_map =
                (op.guards & OUTPOST) ? (failed & OUTPOST ? MISSION_MAP_GAME : MISSION_MAP_OUTPOST)
                                      : (failed & GAME ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME);
            CharCliAgentSetEquip(c, 0, (op.guards & BUNDLE) && !(failed & BUNDLE) ? bundle : 0);
            if (failed & ALIVE)
                CharCliAgentSetStatus(c, CHAR_STATUS_DEAD);
            // A walk under way, for the actions that stop it.
            PathPoint from;
            AgentGetPoint(&from, PEER_REQUESTS_AGENT);
            CharCliAgentMoveDirection(c, from, {0, 1}, {0, 150}, 1);
            Vec2 v;
            AgentGetVelocity(&v, PEER_REQUESTS_AGENT);
            r.movingBefore = v.x != 0 || v.y != 0;
            ui.Clear();
            r.want = op.want;
            if (size_t at = r.want.find('@'); at != std::string::npos)
                r.want.replace(at, 1, Here());
            if (failed & RECORD)
                context->playerControlledChar = nullptr;
            s_leaving.clear();
            s_leavingUi = &ui;
            GcGameSendSetTapForTest(TapLeaving);
            r.result = op.call(failed & INSIDE ? outside : inside);
            GcGameSendSetTapForTest(nullptr);
            s_leavingUi = nullptr;
            r.leaving = s_leaving;
            context->playerControlledChar = c;
            r.stops = ui.Of(CHAR_UI_STOPPED).size();
            AgentGetVelocity(&v, PEER_REQUESTS_AGENT);
            r.movingAfter = v.x != 0 || v.y != 0;
            CharCliAgentSetStatus(c, 0);
            CharCliAgentStop(c);
            CharCliAgentHalt(c);
        });
        return r;
    };

    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        const Run met = run(op, 0);
        if (op.want.empty())
            EXPECT_TRUE(met.lines.empty());
        else
            EXPECT_EQ(met.lines, std::vector<std::string>{met.want});
        if (op.result) {
            EXPECT_EQ(met.result, op.met);
        }
        EXPECT_EQ(met.leaving.size(), met.lines.size()) << "every request the peer logged left through the tap";
        if (op.guards & STOPS) {
            EXPECT_TRUE(met.movingBefore);
            EXPECT_FALSE(met.movingAfter) << "the action ends the local move";
            EXPECT_EQ(met.stops, 1u) << "the interface hears of the stop";
            // Both before the request leaves, not only by the call's end.
            ASSERT_EQ(met.leaving.size(), 1u);
            EXPECT_FALSE(met.leaving[0].moving) << "moving as request " << met.leaving[0].id << " left";
            EXPECT_EQ(met.leaving[0].stops, 1u) << "the stop was not yet told as the request left";
        }
        // ALIVE holds only with a record: both fail it.
        for (uint32_t guard : {RECORD, ALIVE, GAME, OUTPOST, INSIDE, BUNDLE}) {
            const bool applies = (op.guards & guard) || (guard == RECORD && (op.guards & ALIVE));
            if (!applies)
                continue;
            SCOPED_TRACE("guard " + std::to_string(guard) + " failed");
            const Run refused = run(op, guard);
            EXPECT_TRUE(refused.lines.empty()) << refused.lines.front();
            EXPECT_EQ(refused.stops, 0u);
            if (!op.result)
                continue;
            const uint32_t want = guard == RECORD ? op.noRecord
                                : guard == ALIVE  ? DEAD
                                : guard == GAME   ? uint32_t(MISSION_MAP_OUTPOST)
                                : guard == OUTPOST ? uint32_t(MISSION_MAP_GAME)
                                                   : 0;
            EXPECT_EQ(refused.result, want);
        }
    }
}

// The edge cases: a second report without movement sends nothing (nor one
// from under 1 away on the same plane), the facing code of every sign pair of
// the input axes (none at all is 1, as forward), empty hands drop nothing,
// the mercenary roster's 31 only in an outpost (a released hero disabled and
// undressed), and full-rate turns both ways.
TEST_F(GcApiRequests, ReportsOnceFacingCodesEmptyHandsMercenariesAndFullTurns) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    std::string here;
    std::vector<std::string> got = Sent([&] {
        here = Here();
        EXPECT_EQ(CharCliReportPosition(), 0u);
        EXPECT_EQ(CharCliReportPosition(), 0u);
    });
    EXPECT_EQ(got, std::vector<std::string>{"71: " + here});
    // The last report set back from where the character stands: under 1 in
    // both axes on the same plane is no change, 1 or more in either axis or
    // another plane is. (dx, dy, plane offset, sends)
    struct Shift {
        float    dx, dy;
        uint32_t plane;
        bool     sends;
    } shifts[] = {{0.75f, 0, 0, false}, {0, -0.75f, 0, false}, {-0.75f, 0.75f, 0, false}, {1.5f, 0, 0, true},
                  {0, -1.5f, 0, true},  {-2, 0.5f, 0, true},   {0, 0, 1, true}};
    for (const Shift& c : shifts) {
        got = Sent([&] {
            PathPoint at;
            AgentGetPoint(&at, PEER_REQUESTS_AGENT);
            here = Here();
            CharCliGetContext()->moveTarget = {std::bit_cast<uint32_t>(at.position.x + c.dx),
                                               std::bit_cast<uint32_t>(at.position.y + c.dy), at.plane + c.plane, 0};
            EXPECT_EQ(CharCliReportPosition(), 0u);
        });
        EXPECT_EQ(got, c.sends ? std::vector<std::string>{"71: " + here} : std::vector<std::string>{})
            << c.dx << " " << c.dy << " " << c.plane;
    }

    struct Axes {
        float    a, b;
        uint32_t code;
    } axes[] = {{1, 0, 1},  {1, -1, 2},  {1, 1, 3},  {-1, 0, 4}, {-1, -1, 5},
                {-1, 1, 6}, {0, 0, 1},   {0, -1, 7}, {0, 1, 8},  {0.25f, -3, 2}};
    for (const Axes& c : axes) {
        got = Sent([&] {
            here = Here();
            CharCliMoveDirection({1, 0}, 100, c.a, c.b, true);
            CharCliAgentStop(Character());
            CharCliAgentHalt(Character());
        });
        EXPECT_EQ(got, std::vector<std::string>{"61: " + here + " (100,0) " + std::to_string(c.code)})
            << c.a << " " << c.b;
    }
    // Without the send flag the step is only local.
    EXPECT_TRUE(Sent([] {
                    CharCliMoveDirection({1, 0}, 100, 1, 0, false);
                    CharCliAgentStop(Character());
                    CharCliAgentHalt(Character());
                }).empty());

    EXPECT_TRUE(Sent([] {
                    CharCliAgentSetEquip(Character(), 0, 0);
                    CharCliDropBundle();
                }).empty());

    using Lines = std::vector<std::string>;
    // Heroes 4 and 5 in the pool, enabled and dressed.
    const uint32_t look[2 * CHAR_HERO_EQUIP] = {11, 12, 13, 14, 15, 21, 22, 23, 24, 25};
    Do([&look] {
        for (uint32_t hero : {4u, 5u}) {
            CharHeroDataArgs a{};
            a.hero       = hero;
            a.level      = 3;
            a.hasName    = 1;
            a.appearance = look;
            HeroDataAdd(a);
        }
    });
    EXPECT_EQ(Sent([] {
                  MissionCliContext()->m_map = MISSION_MAP_GAME;
                  CharCliMercenaryRelease(4);
              }),
              Lines{"86: 4 0"});
    // Released: the hero is disabled and wears nothing of the player's.
    Do([] {
        const CharHeroData* d = CharCliHeroLookup(4);
        ASSERT_TRUE(d);
        EXPECT_TRUE(CharCliHeroIsDisabled(4));
        EXPECT_EQ(d->hasName, 0u);
        for (uint32_t i = 0; i < CHAR_HERO_EQUIP; ++i)
            EXPECT_EQ(d->equip[i] | d->equipColor[i], 0u) << i;
        EXPECT_FALSE(CharCliHeroIsDisabled(5));
        EXPECT_EQ(CharCliHeroLookup(5)->equip[0], 11u);
    });
    EXPECT_EQ(Sent([] {
                  MissionCliContext()->m_map = MISSION_MAP_OUTPOST;
                  CharCliMercenaryRelease(4);
                  CharCliMercenaryChoose(5, 0);
              }),
              (Lines{"31: 4", "86: 4 0", "31: 5", "86: 5 1"}));
    // Chosen: the hero stays enabled and takes the player's composite's
    // appearance word.
    Do([] {
        CompositeSummary summary;
        CompositeGetSummary(nullptr, &summary);
        EXPECT_FALSE(CharCliHeroIsDisabled(5));
        EXPECT_EQ(CharCliHeroLookup(5)->hasName, summary.appearance);
    });

    // The turn request carries the angle's and the rate's bits: a full turn
    // either way aims at an infinite angle at the full rate.
    const std::string full = std::to_string(std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(Sent([] { CharCliTurn(1.0f); }),
              Lines{"64: " + std::to_string(std::bit_cast<uint32_t>(HUGE_VALF)) + " " + full});
    EXPECT_EQ(Sent([] { CharCliTurn(-1.0f); }),
              Lines{"64: " + std::to_string(std::bit_cast<uint32_t>(-HUGE_VALF)) + " " + full});

    // A dead character's refusal is never 0, the answer of success, even
    // when inverting its status leaves nothing above the dead bit.
    uint32_t refusals[2] = {};
    EXPECT_TRUE(Sent([&] {
                    CharCliAgentSetStatus(Character(), CHAR_STATUS_DEAD | CHAR_STATUS_LOCKED);
                    refusals[0] = CharCliReportPosition();
                    CharCliAgentSetStatus(Character(), 0xFFFFFFF0);
                    refusals[1] = CharCliSetFacing({0, 1});
                    CharCliAgentSetStatus(Character(), 0);
                }).empty());
    EXPECT_EQ(refusals[0], ~0x110u >> 4);
    EXPECT_EQ(refusals[1], CHAR_REFUSED_DEAD);
    EXPECT_NE(refusals[1], 0u);
}

// Merchant quantities: give quantities that all equal the items' own go as
// 74 without them; one that differs sends 77 with both sides' quantities
// (1 a receive item without any).
TEST_F(GcApiRequests, WholeStacksDropTheirQuantities) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    const ItemId  give[] = {201, 202}, take[] = {203};
    const uint8_t whole[] = {1, 1}, part[] = {1, 0};
    Do([&] {
        for (ItemId id : give) {
            ItemDescribeArgs a{};
            a.itemId = id;
            a.type   = 2;
            ASSERT_TRUE(ItemCliItemDescribe(a, nullptr));
            ASSERT_EQ(ItemCliGetQuantity(id), 1u);
        }
    });
    uint32_t results[2] = {9, 9};
    EXPECT_EQ(Sent([&] { results[0] = CharCliTransact(3, 10, 2, give, whole, 20, 1, take, nullptr); }),
              std::vector<std::string>{"74: 3 10 [201,202] 20 [203]"});
    EXPECT_EQ(Sent([&] { results[1] = CharCliTransact(3, 10, 2, give, part, 20, 1, take, nullptr); }),
              std::vector<std::string>{"77: 3 10 [201,202] [1,0] 20 [203] [1]"});
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
}

// Moves over the peer on the generated path map: a walk by directional input
// and a move to a point reach the agent world as moves whose ends lie on the
// path map, and 61, 62 and 71 carry the character's point and plane as the
// agent world has them when each leaves.
TEST_F(GcApiRequests, WalksAndMovesEndOnThePathMapAndReportTheAgentWorldsPoint) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    using Lines = std::vector<std::string>;
    const AgentId me = PEER_REQUESTS_AGENT;
    // Where the move under way ends: the agent's target, then the record's
    // further waypoints.
    auto ends = [me] {
        std::vector<PathPoint> points;
        CAgent* agent = AgentFind(AgentContextGet(), WORLD_CLIENT, me);
        if (agent && agent->IsMoving())
            points.push_back({agent->m_targetPoint.position, agent->m_targetPoint.plane, nullptr});
        for (const PathPoint& p : Character()->m_path)
            if (std::isfinite(p.position.x))
                points.push_back({p.position, p.plane, nullptr});
        return points;
    };
    auto onPathMap = [&](const char* what) {
        const std::vector<PathPoint> points = ends();
        EXPECT_FALSE(points.empty()) << what << ": no move";
        for (const PathPoint& p : points)
            EXPECT_TRUE(MapIsPointWalkable(p)) << what << " ends at " << Point(p.position) << " " << p.plane;
        return points;
    };
    auto walk = [&](uint32_t ticks) {
        Do([ticks] {
            for (uint32_t t = 0; t < ticks; ++t)
                AgentTick(100);
        });
    };
    Do([me] {
        PathPoint at;
        AgentGetPoint(&at, me);
        EXPECT_TRUE(MapIsPointWalkable(at)) << "the peer stands the character on the ground";
    });

    const Vec2  dir = {0.6f, 0.8f};
    const float length = 300;
    const std::string step = Point({dir.x * length, dir.y * length});
    std::string first, second, report;
    Lines got = Sent([&] {
        first = Here();
        CharCliMoveDirection(dir, length, 1, 0, true);
        onPathMap("the walk");
    });
    EXPECT_EQ(got, Lines{"61: " + first + " " + step + " 1"});
    walk(5);
    got = Sent([&] {
        second = Here();
        CharCliMoveDirection(dir, length, 1, 0, true);
        onPathMap("the walk on");
    });
    EXPECT_EQ(got, Lines{"61: " + second + " " + step + " 1"});
    EXPECT_NE(second, first) << "the walk moved the character";
    walk(3);
    got = Sent([&] {
        report = Here();
        CharCliReportPosition();
        CharCliReportPosition();
    });
    EXPECT_EQ(got, Lines{"71: " + report});
    EXPECT_NE(report, second);

    // A point on another trapezoid of the ground with a way there.
    PathPoint target{};
    bool      found = false;
    Do([&] {
        PathPoint at;
        AgentGetPoint(&at, me);
        for (const ContentPathTrapezoid& t : m_ground.map.planes[0].trapezoids) {
            PathPoint c = {{(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4, (t.yTop + t.yBottom) / 2},
                           0, nullptr};
            const float dx = c.position.x - at.position.x, dy = c.position.y - at.position.y;
            if (dx * dx + dy * dy < 500.0f * 500.0f || !MapIsPointWalkable(c))
                continue;
            PathPoint corners[9];
            uint32_t  count = 0;
            MapFindPathTo(at, c, 10000, 9, &count, corners);
            if (count && count < 9 && corners[count - 1].position.x == c.position.x &&
                corners[count - 1].position.y == c.position.y) {
                target = c;
                found  = true;
                return;
            }
        }
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(Sent([&] {
                  CharCliMoveToPoint(target);
                  const std::vector<PathPoint> points = onPathMap("the move to a point");
                  ASSERT_FALSE(points.empty());
                  EXPECT_EQ(points.back().position.x, target.position.x);
                  EXPECT_EQ(points.back().position.y, target.position.y);
              }),
              Lines{"62: " + Point(target.position) + " 0"});
    walk(5);
    got = Sent([&] {
        report = Here();
        CharCliReportPosition();
    });
    EXPECT_EQ(got, Lines{"71: " + report});
    EXPECT_NE(report, first);

    // Off the path map a refused step takes the server's state again: the
    // walk the client made on its own goes back to where the peer stands the
    // character, and 61 leaves from there. The map's path is swapped for one
    // whose only trapezoid lies in a far corner.
    PathFixtureImport corner(
        PathFixtureMap({PathFixturePlane({{0, 100, 0, 100, 0, 100}})}, m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1));
    ASSERT_TRUE(corner.path);
    std::string back, serverPoint;
    bool        offPath = false;
    got = Sent([&] {
        // Where the server has the character now: the peer walks it too.
        AgentContext*   context = AgentContextGet();
        const PathPoint sync    = AgentFind(context, WORLD_SYNC, me)
                                   ->GetPointAt(context->world[WORLD_CLIENT].timerQueue.GetTime());
        serverPoint             = Point(sync.position) + " " + std::to_string(sync.plane);
        PathState* own = MapTestLendPath(corner.path);
        PathPoint  at;
        AgentGetPoint(&at, me);
        offPath = !MapIsPointWalkable(at);
        CharCliMoveDirection(dir, length, 1, 0, true);
        back = Here();
        MapTestLendPath(own);
    });
    EXPECT_TRUE(offPath);
    EXPECT_EQ(back, serverPoint);
    EXPECT_EQ(got, Lines{"61: " + back + " " + step + " 1"});
}

// Every character send function, called with values of its own, reaches the
// peer, which decodes it by the same format: each field as given, arrays and
// names cut to their fields, knots packed, 74 or 77 by the quantities.
TEST_F(GcApiRequests, EveryCharacterRequestReachesThePeerFieldByField) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    std::vector<std::string> want;
    for (const CharRequestCase& c : CharRequestCases())
        want.push_back(c.line);
    const std::vector<std::string> got = Sent([] {
        for (const CharRequestCase& c : CharRequestCases())
            c.send();
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << CharRequestCases()[i].id;
}

// The walking input's own world orders the character through the request
// operations: each of its orders reaches the peer as the request the
// character client sends for it, from the agent world's point.
TEST_F(GcApiRequests, TheWalkingInputsOrdersAreTheCharactersRequests) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    using Lines = std::vector<std::string>;
    GmWalkSetWorld(nullptr);
    const GmWalkWorldOps* walk = GmWalkWorld();
    float x0 = 0, y0 = 0;
    PeerRequestsStart(&x0, &y0);
    const Vec2  dir = {0.6f, 0.8f};
    std::string from;
    Lines       got = Sent([&] {
        from = Here();
        walk->moveDir(dir, 300, 1, -1, true);
    });
    EXPECT_EQ(got, Lines{"61: " + from + " " + Point({dir.x * 300, dir.y * 300}) + " 2"});  // forward and left
    // Stopped, a full turn to the right (clamped to 1) goes on without end.
    std::string stopped;
    const std::string turn = "64: " + std::to_string(std::bit_cast<uint32_t>(HUGE_VALF)) + " " +
                             std::to_string(std::bit_cast<uint32_t>(1.0f));
    got = Sent([&] {
        AgentTick(100);
        stopped = Here();
        walk->stop();
        walk->setTurn(2.0f);
    });
    EXPECT_EQ(got, (Lines{"71: " + stopped, turn}));
    const Vec2 point = {x0 + 40, y0};
    EXPECT_EQ(Sent([&] { walk->moveToPoint({point.x, point.y, 0, 0}); }), Lines{"62: " + Point(point) + " 0"});
    EXPECT_EQ(Sent([&] { walk->goStraight(point); }), Lines{"72: " + Point(point) + " 0"});

    // A stop placed by a key's real hold, 30 units on from where the
    // character is, and then 30 units back (where a frame that read the
    // release late finds it past the point): it walks there (no request),
    // and the stop request reports where it then stands, the point given
    // exactly from either side, though the path walk runs half a unit past
    // its way. A turn's end placed so is a turn to its facing at full rate.
    for (const float step : {30.0f, -30.0f}) {
        SCOPED_TRACE(step);
        PathPoint here{};
        Do([&] { AgentGetPoint(&here, PEER_REQUESTS_AGENT); });
        const Vec2  on   = {here.position.x + step, here.position.y + step / 2};
        const Lines stop = Sent([&] { walk->stopAt(on); });
        for (uint32_t t = 0; t < 10; ++t)
            Do([] { AgentTick(100); });
        std::string reached;
        PathPoint   at{};
        Do([&] {
            reached = Here();
            AgentGetPoint(&at, PEER_REQUESTS_AGENT);
        });
        EXPECT_EQ(stop, Lines{"71: " + reached});
        EXPECT_EQ(std::bit_cast<uint32_t>(at.position.x), std::bit_cast<uint32_t>(on.x)) << at.position.x << " " << on.x;
        EXPECT_EQ(std::bit_cast<uint32_t>(at.position.y), std::bit_cast<uint32_t>(on.y)) << at.position.y << " " << on.y;
    }
    const float       down = float(-std::numbers::pi / 2);
    const std::string end  = "64: " + std::to_string(std::bit_cast<uint32_t>(down)) + " " +
                            std::to_string(std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(Sent([&] { walk->turnEndAt({0, -1}); }), Lines{end});
}

// The peer walks the character in its own world as the requests ask and
// answers with orders, time and position checks: once both stand, the
// client's sync copy is the peer's agent bit for bit, a stop request leaves
// the peer's agent on the point reported, and a point off the path map is
// refused with a teleport back that both copies take.
TEST_F(GcApiRequests, ThePeersWalkAnswersTheRequestsAndItsChecksAgree) {
    ASSERT_NO_FATAL_FAILURE(Enter());
    LogCapture     lines;
    const AgentId  me = PEER_REQUESTS_AGENT;
    // Both stand after `requests` requests and agree: the sync copy's point,
    // plane and velocity as the peer's agent has them.
    auto agree = [this, me](uint32_t requests) {
        bool same = false;
        return PumpUntil([&] {
            const PeerMoveStats peer = PeerMoveGetStats();
            Do([&] {
                const CAgent* sync = AgentFind(AgentContextGet(), WORLD_SYNC, me);
                same = sync && peer.requests == requests && !peer.moving && !sync->IsMoving() &&
                       std::bit_cast<uint32_t>(sync->m_point.position.x) == std::bit_cast<uint32_t>(peer.x) &&
                       std::bit_cast<uint32_t>(sync->m_point.position.y) == std::bit_cast<uint32_t>(peer.y) &&
                       sync->m_point.plane == peer.plane && sync->m_velocity.x == 0 && sync->m_velocity.y == 0;
            });
            return same;
        });
    };
    float x0 = 0, y0 = 0;
    PeerRequestsStart(&x0, &y0);

    Do([] { CharCliMoveDirection({0.6f, 0.8f}, 300, 1, 0, true); });
    ASSERT_TRUE(agree(1)) << "the walk's end";
    PeerMoveStats walked = PeerMoveGetStats();
    EXPECT_GT(std::hypot(walked.x - x0, walked.y - y0), 250.0f) << "the peer walked the step";
    EXPECT_GE(walked.checks, 10u);

    // The client's own walk, then its report: the peer stops the agent there.
    PathPoint reported{};
    Do([&] {
        for (uint32_t t = 0; t < 4; ++t)
            AgentTick(100);
        CharCliReportPosition();
        AgentGetPoint(&reported, me);
    });
    ASSERT_TRUE(agree(2)) << "the stop";
    walked = PeerMoveGetStats();
    EXPECT_EQ(walked.x, reported.position.x);
    EXPECT_EQ(walked.y, reported.position.y);

    Do([] { CharCliTurn(0.5f); });
    ASSERT_TRUE(agree(3)) << "the turn";

    // A point inside the map's rectangle that no trapezoid covers.
    PathPoint off{};
    bool      found = false;
    Do([&] {
        for (float y = m_rect.y0 + 50; y < m_rect.y1 && !found; y += 97)
            for (float x = m_rect.x0 + 50; x < m_rect.x1 && !found; x += 97) {
                off   = {{x, y}, 0, nullptr};
                found = !MapIsPointWalkable(off);
            }
    });
    ASSERT_TRUE(found);
    Do([&] { CharCliMoveToPoint(off); });
    ASSERT_TRUE(agree(4)) << "the refusal";
    const std::vector<PeerMoveRecord> records = PeerMoveRecords();
    ASSERT_EQ(records.size(), 4u);
    const uint32_t ids[] = {61, 71, 64, 62};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].request, ids[i]);
        EXPECT_EQ(records[i].refused, i == 3) << ids[i];
    }
    EXPECT_EQ(PeerMoveGetStats().refused, 1u);
    walked = PeerMoveGetStats();
    PathPoint here{};
    Do([&] { AgentGetPoint(&here, me); });
    EXPECT_EQ(here.position.x, walked.x) << "the client's copy went back with the teleport";
    EXPECT_EQ(here.position.y, walked.y);
    EXPECT_EQ(lines.Count(u"out of sync"), 0u);
    EXPECT_EQ(lines.Count(u"no such agent"), 0u);
}

} // namespace
