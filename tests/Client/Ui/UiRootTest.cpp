// The root and game frames on the frame rig: the states from the pre-game
// through loading, the game view, leaving and a disconnect, with the
// children each state keeps; the escape and options keys by state; the net
// graph key; URL launching with its warning; the map file's receiver; and
// the rules of the interface scale and the play-time notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnArchive.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"
#include "content/ContentForms.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"
#include "support/TempFolder.h"

namespace {

std::vector<std::string> g_opened;

bool RecordOpen(const char url[]) {
    g_opened.emplace_back(url);
    return true;
}

TEST(UiRootRules, UiScaleBySize) {
    struct Row {
        uint32_t w, h;
        bool     deck;
        int32_t  want;
    } rows[] = {
        {1024, 600, false, -1}, {800, 1024, false, -1}, {801, 601, false, 3},
        {1280, 800, true, 7},   {1280, 600, true, -1},  {1920, 1080, false, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        EXPECT_EQ(UiRootComputeUiScale(r.w, r.h, r.deck, 7, 3), r.want);
    }
}

// Checked every 5 minutes from the start: the first check already an hour
// past the last notice shows one, at most once an hour, the long text once
// more than 120 minutes were played.
TEST(UiRootRules, PlayTimeNoticeOncePerHourThenTheLongText) {
    const uint32_t start = 100000;
    uint32_t       last  = start;
    std::vector<std::pair<uint32_t, uint32_t>> shown;
    for (uint32_t minute = start; minute <= start + 200; minute += 5)
        if (uint32_t id = UiRootPlayTimeNotice(minute, start, &last))
            shown.emplace_back(minute - start, id);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{60, 31476}, {120, 31476}, {180, 31477}};
    EXPECT_EQ(shown, want);
}

TEST(UiRootRules, AMissionOfType21OrPastTheTablePlaysMissionZero) {
    uint32_t type21 = CONST_MISSIONS;
    for (uint32_t m = 0; m < CONST_MISSIONS && type21 == CONST_MISSIONS; ++m)
        if (const ConstMissionClientData* row = ConstMissionGetClientData(m); row && row->word[3] == 21)
            type21 = m;
    ASSERT_LT(type21, CONST_MISSIONS) << "the table has a mission of type 21";
    EXPECT_EQ(UiGamePlayableMission(type21), 0u);
    EXPECT_EQ(UiGamePlayableMission(CONST_MISSIONS), 0u);
    EXPECT_EQ(UiGamePlayableMission(0xFFFFFFFF), 0u);
    uint32_t playable = 1;
    while (ConstMissionGetClientData(playable)->word[3] == 21)
        ++playable;
    EXPECT_EQ(UiGamePlayableMission(playable), playable);
}

class UiRootFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        // Started as the program starts it before a game, for the game
        // view's chat window.
        ChatInit();
        g_opened.clear();
        UiRootSetUrlOpener(RecordOpen);
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_NONE)) << "no game frame yet";
        UiContextCreate();
        root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, 0, u"Root");
        FrameSubclass(root, UiRootOptionsProc, 0);
        game = FrameGetChild(root, UI_ROOT_CHILD_GAME);
        rig->Step();
    }
    void TearDown() override {
        if (root && FrameIsValid(root))
            FrameDestroy(root);
        UiContextDestroy();
        FrameFormsReset();
        rig.reset();
        UiRootSetUrlOpener(nullptr);
        ChatShutdown();
        PrefFixture::TearDown();
    }
    // A press and release through the frame system's input routing (the
    // rig's key map leaves codes as they are).
    void Key(uint32_t action, uint32_t modifiers = 0) {
        for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
            EvtOsKeyData key{action, 0, modifiers};
            uint32_t     consumed = 0;
            FrameRouteInput(EvtMsg{0, id, sizeof(key), &consumed, nullptr}, &key);
        }
        rig->Step();
    }
    void Broadcast(uint32_t msg, std::vector<uintptr_t> words = {}) {
        // A game's play request starts the chat before its loading, as the
        // program's does: the game view's chat window restores its input from it.
        if (msg == UI_MSG_LOADING) {
            const uintptr_t play[2] = {1, 1};
            FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(play), 0);
        }
        words.resize(8);
        // The mission client sends a close's reason as the value itself.
        FrameBroadcastMsg(msg, msg == UI_MSG_DISCONNECTED ? words[0] : reinterpret_cast<uintptr_t>(words.data()), 0);
        rig->Step();
    }
    // The content set's forms, as the program loads them, applied to the root.
    void LoadForms() {
        ASSERT_TRUE(CtlRigLoadForms(formsFolder));
        FrameApplyForm(root, u"UiRoot");
        rig->Step();
    }
    // The shell took the login: the pre-game screen shows the selection (an
    // account with a character, which does not go on to creation by itself).
    void ShowSelection() {
        GcSessionGet().characters.SetCount(0);
        GcSessionFindOrAddCharacter(u"Ayla Stormborn");
        FrameSendMsg(FrameGetChild(game, UI_GAME_CHILD_PREGAME), UI_PREGAME_MSG_ACCOUNT, 0, 0);
        rig->Step();
        GcSessionGet().characters.SetCount(0);
        ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    }
    // The live children of the game frame, by code.
    std::vector<uint32_t> GameChildren() {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code <= 17; ++code)
            if (FrameId c = FrameGetChild(game, code); c && !FrameIsDestroying(c))
                codes.push_back(code);
        return codes;
    }

    TempFolder              formsFolder;
    std::unique_ptr<CtlRig> rig;
    FrameId                 root = 0, game = 0;
};

TEST_F(UiRootFrames, TheRootHasItsChildrenAndTheGameFrameShowsThePregame) {
    for (uint32_t code : {UI_ROOT_CHILD_GAME, UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        EXPECT_NE(FrameGetChild(root, code), 0u) << code;
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_MOCK_DEVICE), 0u) << "only with a mock device";
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN)) << "the pre-game screen opens at its login";
    EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME});
    // Every screen of the game is drawn inside the game frame: it fills the
    // root, and the pre-game screen fills it.
    ASSERT_NO_FATAL_FAILURE(LoadForms());
    const FrameRect screen = FrameGetContentRect(root);
    ASSERT_GT(screen.right - screen.left, 0.0f);
    for (FrameId f : {game, FrameGetChild(game, UI_GAME_CHILD_PREGAME)}) {
        const FrameRect r = FrameGetOuterRect(f);
        EXPECT_EQ(r.right - r.left, screen.right - screen.left) << f;
        EXPECT_EQ(r.top - r.bottom, screen.top - screen.bottom) << f;
    }
}

// Each message leaves the children the state names alive and the rest gone.
TEST_F(UiRootFrames, UiMessagesDriveTheStates) {
    struct Step {
        uint32_t              msg;
        std::vector<uintptr_t> words;
        uint32_t              state;
        std::vector<uint32_t> children;
    } steps[] = {
        {UI_MSG_LOADING, {1, 0, 0}, UI_STATE_LOADING, {UI_GAME_CHILD_LOADING}},
        // The game view is tested before the loading frame.
        {UI_MSG_AGENT_INIT_REPORTING, {}, UI_STATE_IN_GAME, {UI_GAME_CHILD_LOADING, CONTROL_GAME_VIEW}},
        // A repeated report is ignored, not fatal.
        {UI_MSG_AGENT_INIT_REPORTING, {}, UI_STATE_IN_GAME, {UI_GAME_CHILD_LOADING, CONTROL_GAME_VIEW}},
        // The server ending the game (reason 5, shown) leaves the account
        // signed in: its selection.
        {UI_MSG_DISCONNECTED, {5}, UI_STATE_CHAR_SELECT, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR}},
        // Leaving to log out: the login once the game closed.
        {UI_MSG_LOADING, {1, 0, 0}, UI_STATE_LOADING, {UI_GAME_CHILD_LOADING}},
        {UI_MSG_AGENT_INIT_REPORTING, {}, UI_STATE_IN_GAME, {UI_GAME_CHILD_LOADING, CONTROL_GAME_VIEW}},
        {UI_MSG_GAME_LEAVE, {1, 0}, UI_STATE_LEAVING, {UI_GAME_CHILD_LOADING, CONTROL_GAME_VIEW}},
        {UI_MSG_DISCONNECTED, {0}, UI_STATE_LOGIN, {UI_GAME_CHILD_PREGAME}},
    };
    // An account with a character: its selection does not go on to creation.
    ASSERT_NO_FATAL_FAILURE(LoadForms());
    GcSessionFindOrAddCharacter(u"Ayla Stormborn");
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.msg);
        Broadcast(s.msg, s.words);
        EXPECT_EQ(UiGetState(), s.state);
        EXPECT_EQ(GameChildren(), s.children);
        // The root or the game view runs the tick's duties, never both.
        const uint32_t before = UiRootRenderTickCount();
        rig->Step();
        EXPECT_EQ(UiRootRenderTickCount() - before, 1u);
    }
    GcSessionGet().characters.SetCount(0);
}

TEST_F(UiRootFrames, AGameViewWithoutALoadingScreenIsLoggedAndMade) {
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));
}

TEST_F(UiRootFrames, EscapeOpensTheMenuOnlyOutsideLoginLoadingAndLeaving) {
    Key(UI_KEY_ESCAPE);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 1";
    ASSERT_NO_FATAL_FAILURE(ShowSelection());
    Key(UI_KEY_ESCAPE);
    ASSERT_NE(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 2";
    FrameNotifyParent(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 7, 0, 0);
    rig->Step();
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "notification 7 closes it";
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    Key(UI_KEY_ESCAPE);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 7";
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    Broadcast(UI_MSG_GAME_LEAVE, {1, 0});
    Key(UI_KEY_ESCAPE);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 9";
}

// The menu Escape opens offers what the state allows (the character
// selection only from inside the game), and its buttons are the way out:
// Return closes it; Character selection and Log out close it and leave the
// game, log out also forgetting how the account signed in. Once the game has
// closed, the one shows the selection again, the other the login.
TEST_F(UiRootFrames, TheEscapeMenusButtonsLeaveTheGameOrLogOut) {
    auto openMenu = [&] {
        Key(UI_KEY_ESCAPE);
        return FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU);
    };
    auto buttons = [&](FrameId menu) {
        std::vector<uint32_t> codes;
        for (uint32_t code = UI_ESCAPE_BTN_RESUME; code <= UI_ESCAPE_BTN_QUIT; ++code)
            if (FrameGetChild(menu, code))
                codes.push_back(code);
        return codes;
    };
    auto inGame = [&] {
        Broadcast(UI_MSG_LOADING, {1, 0, 0});
        Broadcast(UI_MSG_AGENT_INIT_REPORTING);
        ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));
    };
    ASSERT_NO_FATAL_FAILURE(LoadForms());
    ASSERT_NO_FATAL_FAILURE(inGame());
    FrameId menu = openMenu();
    ASSERT_NE(menu, 0u);
    EXPECT_NE(FrameGetChild(menu, UI_ESCAPE_TEXT), 0u);
    EXPECT_EQ(buttons(menu), (std::vector<uint32_t>{UI_ESCAPE_BTN_RESUME, UI_ESCAPE_BTN_CHAR_SELECT,
                                                    UI_ESCAPE_BTN_LOG_OUT, UI_ESCAPE_BTN_QUIT}));
    // Laid out: the text above the buttons, every button 150 wide.
    const FrameRect text = FrameGetOuterRect(FrameGetChild(menu, UI_ESCAPE_TEXT));
    for (uint32_t code : buttons(menu)) {
        const FrameRect r = FrameGetOuterRect(FrameGetChild(menu, code));
        EXPECT_FLOAT_EQ(r.right - r.left, 150.0f) << code;
        EXPECT_LE(r.top, text.bottom) << code;
    }

    CtlBtnClick(FrameGetChild(menu, UI_ESCAPE_BTN_RESUME));
    rig->Step();
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "Return closes it";
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));

    // Once the game has closed: the selection of the account still signed
    // in (its characters kept), or the login with the account forgotten.
    struct Way {
        uint32_t button;
        int32_t  loginMethod;  // value 42 after the click
        uint32_t stateAfter;
        uint32_t characters;
    } ways[] = {
        {UI_ESCAPE_BTN_CHAR_SELECT, 2, UI_STATE_CHAR_SELECT, 1},
        {UI_ESCAPE_BTN_LOG_OUT, 0, UI_STATE_LOGIN, 0},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.button);
        PrefSetValue(42, 2);
        GcSessionGet().characters.SetCount(0);
        GcSessionFindOrAddCharacter(u"Ayla Stormborn");
        ASSERT_NO_FATAL_FAILURE(inGame());
        Key(UI_KEY_OPTIONS);
        ASSERT_NE(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS), 0u);
        menu = openMenu();
        ASSERT_NE(menu, 0u);
        CtlBtnClick(FrameGetChild(menu, w.button));
        rig->Step();
        EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u);
        EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS), 0u) << "the options go with the game";
        EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LEAVING));
        EXPECT_EQ(PrefGetValue(42), w.loginMethod);
        Broadcast(UI_MSG_DISCONNECTED, {1});
        EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME}) << "a close of our own shows no error";
        EXPECT_EQ(UiGetState(), w.stateAfter);
        EXPECT_EQ(GcSessionGet().characters.Count(), w.characters);
    }
    GcSessionGet().characters.SetCount(0);

    // Outside the game the menu has no way to the selection.
    ASSERT_NO_FATAL_FAILURE(ShowSelection());
    menu = openMenu();
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(buttons(menu), (std::vector<uint32_t>{UI_ESCAPE_BTN_RESUME, UI_ESCAPE_BTN_LOG_OUT, UI_ESCAPE_BTN_QUIT}));
    CtlBtnClick(FrameGetChild(menu, UI_ESCAPE_BTN_LOG_OUT));
    rig->Step();
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN)) << "log out from the selection";
}

TEST_F(UiRootFrames, TheOptionsKeyTwiceClosesWhatItOpened) {
    Key(UI_KEY_OPTIONS);
    const FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS);
    ASSERT_NE(options, 0u);
    EXPECT_TRUE(FrameTestStyles(options, 0x1000)) << "outside the game";
    Key(UI_KEY_OPTIONS);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS), 0u);
    Key(UI_KEY_WINDOW_LAYOUT);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS), 0u) << "the layout key is for the game only";
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    Key(UI_KEY_OPTIONS);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_OPTIONS), 0u) << "not while loading";
}

TEST_F(UiRootFrames, TheNetGraphTogglesOnShiftKeyDownOnly) {
    for (uint32_t modifiers : {0u, 1u, 2u, 6u})
        Key(UI_KEY_NET_GRAPH, modifiers);
    EXPECT_FALSE(UiRootNetGraphShown());
    Key(UI_KEY_NET_GRAPH, 4);
    EXPECT_TRUE(UiRootNetGraphShown());
    EXPECT_EQ(UiRootNetGraphSamples(), 1u) << "a sample at once";
    for (int i = 0; i < 12; ++i)
        rig->Step(250);
    EXPECT_EQ(UiRootNetGraphSamples(), 4u) << "then one a second";
    Key(UI_KEY_NET_GRAPH, 4);
    EXPECT_FALSE(UiRootNetGraphShown());
}

TEST_F(UiRootFrames, AWikiUrlWithItsFlagClearOpensAtOnce) {
    PrefSetFlag(UI_PREF_WARN_URL_WIKI, 0);
    PrefSetFlag(UI_PREF_WARN_URL_GENERIC, 1);
    UiRootLaunchUrl("https://wiki.kestrovane.net/Skills");
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://wiki.kestrovane.net/Skills"});
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_URL_WARNING), 0u);
}

TEST_F(UiRootFrames, TheWarningsTickedBoxClearsOnlyItsKindsFlag) {
    PrefSetFlag(UI_PREF_WARN_URL_WIKI, 1);
    PrefSetFlag(UI_PREF_WARN_URL_GENERIC, 1);
    const uintptr_t url = reinterpret_cast<uintptr_t>("https://www.kestrovane.net/news");
    FrameBroadcastMsg(UI_MSG_URL_LAUNCH, url, 0);
    const FrameId dlg = FrameGetChild(root, UI_ROOT_CHILD_URL_WARNING);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(g_opened.empty()) << "the warning asks first";
    rig->Step();
    DlgMsgSetChecked(dlg, true);
    FrameNotifyParent(dlg, 11, 0, 0);
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://www.kestrovane.net/news"});
    EXPECT_EQ(PrefGetFlag(UI_PREF_WARN_URL_GENERIC), 0u);
    EXPECT_EQ(PrefGetFlag(UI_PREF_WARN_URL_WIKI), 1u);
}

TEST_F(UiRootFrames, TheGameFrameLoadsTheMapFileAndAcceptsIt) {
    uint32_t accepted = 7;
    Broadcast(UI_MSG_MAP_LOAD, {reinterpret_cast<uintptr_t>(u"(null)"), 0, 0, 0, 0, 0, 0,
                                reinterpret_cast<uintptr_t>(&accepted)});
    EXPECT_EQ(accepted, 1u);
    EXPECT_TRUE(MapIsCreated());
    EXPECT_TRUE(AvIsInitialized()) << "the map's agents get views";
    // Agents are held inside the world rectangle: it covers the map, set
    // before the server can create any (an empty one put them all at 0, 0).
    MapRect rect;
    MapGetRect(&rect);
    ASSERT_GT(rect.x1, rect.x0);
    const AgentWorldRect& world = AgentContextGet()->worldDims;
    EXPECT_LE(world.x0, rect.x0);
    EXPECT_LE(world.y0, rect.y0);
    EXPECT_GE(world.x1, rect.x1);
    EXPECT_GE(world.y1, rect.y1);
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_CREATE_SCENE));
    accepted = 7;
    Broadcast(UI_MSG_MAP_LOAD, {reinterpret_cast<uintptr_t>(u""), 0, 0, 0, 0, 0, 0,
                                reinterpret_cast<uintptr_t>(&accepted)});
    EXPECT_EQ(accepted, 0u) << "no name, no map";
    FrameDestroy(root);
    root = 0;
    EXPECT_FALSE(MapIsCreated()) << "leaving destroys the map";
    EXPECT_FALSE(AvIsInitialized()) << "and the views with it";
}

// A file client whose requests are all in at once: what completes a
// download is then only that somebody reads its progress.
const DnFileClient kFilesInClient = {
    [](HArchive, HArchive, uint32_t) {},
    [] {},
    [] {},
    [](const uint32_t[], uint32_t, uint32_t) { return 1u; },
    [] { return 1u; },
    [](uint32_t) {},
    [](uint32_t* programFileId) {
        *programFileId = ConstGetExeFileId();
        return uint32_t(FILECLI_STATE_COMPLETE);
    },
    [](uint32_t) { return uint32_t(FILECLI_STATE_COMPLETE); },
    [](FcProgress* progress) {
        *progress = {};
        return uint32_t(FILECLI_STATE_COMPLETE);
    },
    [](uint32_t) {},
};
bool g_mapFilesIn = false;

// The mission waits for a map's files on the download's completion, which a
// progress reading runs: on the windowed road the loading state is the only
// reader, and the game waited on it for ever.
TEST_F(UiRootFrames, TheLoadingStateReadsTheProgressThatCompletesTheMapsFiles) {
    DnArchiveOpen(0);
    DnEnable(1);
    DnSetFileClient(&kFilesInClient);
    DnStart(0, 0);
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    const uint32_t id = 0x2001;
    DnRequestFiles(1, &id, 0);
    g_mapFilesIn = false;
    DnWhenDone([] { g_mapFilesIn = true; }, 1);
    EXPECT_FALSE(g_mapFilesIn);
    rig->Step();
    EXPECT_TRUE(g_mapFilesIn);
    // The download stops on the program's default context, as at exit.
    PropContext* interactive = PropContextGet();
    PropContextSet(nullptr);
    DnStop();
    PropContextSet(interactive);
    DnSetFileClient(nullptr);
    DnEnable(0);
}

// The resume record, in a default archive of the test's own, names the
// game being connected to (the mission client's connect location, empty
// here). A refused connection (5) there or a resumable close (7) asks
// whether to reconnect; no forgets the record and returns to the pre-game;
// yes without a record to resume from says so over the pre-game; without a
// record a refusal is the play request's error.
// A default archive of the test's own, which holds the resume record.
struct ResumeArchive {
    TempFolder   folder;
    PropContext* context = PropContextGet();
    HArchive     archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), context);
    ~ResumeArchive() { ArchiveCloseDefault(archive, context); }
};

// A fresh resume record naming the location (none: all zeros).
void StoreResume(const uint8_t location[MISSION_LOCATION_BYTES] = nullptr) {
    MissionCliResumeRecord r{};
    r.version      = MISSION_RESUME_VERSION;
    r.build        = PropGetBuildId();
    r.instanceFlag = 1;
    r.minutes      = TimeGetMinutes();
    if (location)
        std::memcpy(r.location, location, MISSION_LOCATION_BYTES);
    uint8_t bytes[MISSION_RESUME_BYTES];
    MissionCliResumeEncode(r, bytes);
    ArchiveStoreId(MISSION_RESUME_FILE_ID, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
}

TEST_F(UiRootFrames, AResumableGameAsksWhetherToReconnect) {
    ResumeArchive kept;
    auto store = [] { StoreResume(); };
    uint8_t here[MISSION_LOCATION_BYTES];
    MissionCliGetConnectLocation(here);
    auto answer = [&](uint32_t button) {
        const FrameId dlg = FrameGetChild(game, UI_GAME_CHILD_RECONNECT);
        ASSERT_TRUE(dlg);
        FrameNotifyParent(FrameGetChild(dlg, button), CTL_BTN_NOTIFY_CLICK, 0, 0);
        rig->Step();
    };

    store();
    ASSERT_TRUE(MissionCliReconnectRecordMatches(here));
    Broadcast(UI_MSG_CONNECT_RESULT, {5});
    EXPECT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_RECONNECT}));
    EXPECT_TRUE(MissionCliReconnectRecordMatches(here)) << "kept while the question is open";
    ASSERT_NO_FATAL_FAILURE(answer(DLG_RECONNECT_BTN_NO));
    EXPECT_FALSE(MissionCliReconnectRecordMatches(here)) << "no forgets it";
    EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME});
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN));

    store();
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    Broadcast(UI_MSG_DISCONNECTED, {MISSION_CLOSE_REASON_RESUME});
    // The game view is gone; the loading screen left under it stays behind
    // the question and the lost game's message, no pre-game yet.
    EXPECT_EQ(GameChildren(),
              (std::vector<uint32_t>{UI_GAME_CHILD_LOADING, UI_GAME_CHILD_RECONNECT, UI_GAME_CHILD_ERROR}));
    MissionCliForgetResume();
    ASSERT_NO_FATAL_FAILURE(answer(DLG_RECONNECT_BTN_YES));
    EXPECT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR}));
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN));

    Broadcast(UI_MSG_CONNECT_RESULT, {5});
    EXPECT_EQ(GameChildren(),
              (std::vector<uint32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_PLAY_ERROR, UI_GAME_CHILD_ERROR}));
}

// A login on the server a lost game's record names (the login record's
// address is its location) asks at once whether to go back, with yes held
// for the countdown; a login elsewhere asks nothing. No forgets the record
// and leaves the player signed in on the pre-game; yes that cannot start
// says so over the pre-game.
TEST_F(UiRootFrames, ALoginWhereAGameWasLostAsksWhetherToGoBack) {
    ResumeArchive kept;
    // The account's preference blob has come, as after a real login.
    struct AuthDataIn {
        int32_t was = GcSessionGet().authDataError;
        AuthDataIn() { GcSessionGet().authDataError = 0; }
        ~AuthDataIn() { GcSessionGet().authDataError = was; }
    } in;
    GcLoginRecord login{};
    login.address.family  = NET_ADDRESS_FAMILY_IPV4;
    login.address.port    = 6112;
    login.address.address = 0x0100007F;
    uint8_t where[MISSION_LOCATION_BYTES];
    std::memcpy(where, &login.address, sizeof(where));
    GcLoginRecord elsewhere   = login;
    elsewhere.address.port    = 6113;
    const FrameId pregame     = FrameGetChild(game, UI_GAME_CHILD_PREGAME);
    auto signIn = [&](const GcLoginRecord& rec) {
        FrameNotifyParent(pregame, UI_PREGAME_NOTIFY_ACCOUNT, reinterpret_cast<uintptr_t>(&rec), 0);
        rig->Step();
    };
    auto answer = [&](uint32_t button) {
        const FrameId dlg = FrameGetChild(game, UI_GAME_CHILD_RECONNECT_ASK);
        ASSERT_TRUE(dlg);
        FrameNotifyParent(FrameGetChild(dlg, button), CTL_BTN_NOTIFY_CLICK, 0, 0);
        rig->Step();
    };

    StoreResume(where);
    signIn(elsewhere);
    EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME}) << "another server's login";
    signIn(login);
    ASSERT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_RECONNECT_ASK}));
    const FrameId ask = FrameGetChild(game, UI_GAME_CHILD_RECONNECT_ASK);
    EXPECT_TRUE(FrameGetChild(ask, DLG_RECONNECT_TXT_TIMER)) << "the countdown";
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(ask, DLG_RECONNECT_BTN_YES)));
    ASSERT_NO_FATAL_FAILURE(answer(DLG_RECONNECT_BTN_NO));
    EXPECT_FALSE(MissionCliReconnectRecordMatches(where)) << "no forgets the record";
    EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME});
    EXPECT_EQ(FrameGetChild(game, UI_GAME_CHILD_PREGAME), pregame) << "the signed-in pre-game kept";

    StoreResume(where);
    signIn(login);
    ASSERT_TRUE(FrameGetChild(game, UI_GAME_CHILD_RECONNECT_ASK));
    MissionCliForgetResume();
    ASSERT_NO_FATAL_FAILURE(answer(DLG_RECONNECT_BTN_YES));
    EXPECT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR}));
    EXPECT_EQ(FrameGetChild(game, UI_GAME_CHILD_PREGAME), pregame);
}

// The login's "create account" (pre-game notification 7) and the account
// problems of a refused connection (106, 116) put an account frame over the
// hidden pre-game: state 0, in which Escape opens nothing. Each wizard's
// cancel closes it and gives the login back.
TEST_F(UiRootFrames, AccountFramesHideThePregameUntilTheyAreDone) {
    auto backToLogin = [&] {
        for (uint32_t code : {UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_CHILD_ACCOUNT_EDIT})
            if (const FrameId wizard = FrameGetChild(game, code))
                CtlBtnClick(FrameGetChild(wizard, code == UI_GAME_CHILD_ACCOUNT_CREATE ? ACT_CREATE_BTN_CANCEL
                                                                                       : ACT_EDIT_BTN_CANCEL));
        for (int i = 0; i < 30 && GameChildren().size() > 1; ++i)
            rig->Step();
        EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME});
        EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN));
    };
    FrameNotifyParent(FrameGetChild(game, UI_GAME_CHILD_PREGAME), UI_PREGAME_NOTIFY_ACCOUNT_NEW, 0, 0);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_ACCOUNT_CREATE));
    EXPECT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_CHILD_PREGAME}));
    Key(UI_KEY_ESCAPE);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 0";
    backToLogin();

    for (uint32_t code : {106u, 116u}) {
        SCOPED_TRACE(code);
        const uintptr_t words[8] = {code};
        FrameBroadcastMsg(UI_MSG_CONNECT_RESULT, reinterpret_cast<uintptr_t>(words), 0);
        EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_ACCOUNT_CREATE));
        EXPECT_EQ(GameChildren(), (std::vector<uint32_t>{UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_PREGAME,
                                                         UI_GAME_CHILD_ERROR_MESSAGE}));
        FrameDestroy(FrameGetChild(game, UI_GAME_CHILD_ERROR_MESSAGE));
        backToLogin();
    }
}

TEST_F(UiRootFrames, DownloadModesFollowTheScreens) {
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_LOADING));
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    Broadcast(UI_MSG_DISCONNECTED, {0});
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));
}

// The chat lines the root writes into the chat log once a game started:
// string 1643 with the speaker's coded name nested (type 10) or a sender's
// plain name as a literal (type 7), or with a guild tag both inside string
// 2067; the line's coded text nested after (type 11). Expected words written
// out by hand: ids are id + 0x100, each parameter closes with 1.
TEST_F(UiRootFrames, ChatLinesNestTheSpeakerAsTheServerNamedIt) {
    Broadcast(UI_MSG_PLAY_SESSION, {1, 1});
    CharCliPlayerSetNames(5, u"\u0ba9\u0107Ann\u0001", u"Ann");
    const std::u16string text    = u"\u0ba9\u0002\u010a";        // strings 2729 and 10 joined
    const std::u16string speaker = u"\u0ba9\u0107Ann\u0001";     // 2729 with the literal "Ann"
    const std::u16string sender  = u"Bo";
    const std::u16string none, tag = u"TG";
    auto ptr = [](const std::u16string& s) { return reinterpret_cast<uintptr_t>(s.c_str()); };
    struct Row {
        uint32_t               msg;
        std::vector<uintptr_t> words;
        std::u16string         line;
    } rows[] = {
        {UI_MSG_CHAT_LOG_EMOTE, {3, ptr(text), ptr(speaker)},
         u"\u076b\u010a" + speaker + u"\u0001\u010b" + text + u"\u0001"},
        {UI_MSG_CHAT_LOG_GUILD, {4, ptr(text), ptr(sender), ptr(none)},
         u"\u076b\u0107Bo\u0001\u010b" + text + u"\u0001"},
        {UI_MSG_CHAT_LOG_GUILD, {5, ptr(text), ptr(sender), ptr(tag)},
         u"\u076b\u010a\u0913\u0107Bo\u0001\u0108TG\u0001\u0001\u010b" + text + u"\u0001"},
        // A player's name is coded: nested as the speaker's is.
        {UI_MSG_CHAT_LOG_PLAYER, {3, ptr(text), 5},
         u"\u076b\u010a" + speaker + u"\u0001\u010b" + text + u"\u0001"},
    };
    for (const Row& r : rows)
        Broadcast(r.msg, r.words);
    unsigned index = 0, channel = 0;
    uint64_t time = 0;
    for (const Row& r : rows) {
        const char16_t* line = ChatLogGetNext(&index, &channel, &time);
        ASSERT_TRUE(line) << std::hex << r.msg;
        EXPECT_EQ(std::u16string(line), r.line) << std::hex << r.msg;
        EXPECT_EQ(channel, r.words[0]);
    }
    EXPECT_EQ(ChatLogGetNext(&index, &channel, &time), nullptr);
    Broadcast(UI_MSG_PLAY_SESSION, {0, 0});
}

// A server's text already at the deepest nesting the character client lets
// through cannot be framed a level deeper: each framing line is not stored
// (no stop on the encoder's nesting check), and a plain line after it is.
TEST_F(UiRootFrames, AChatTextTooDeepToFrameIsNotStored) {
    Broadcast(UI_MSG_PLAY_SESSION, {1, 1});
    std::u16string deep = u"\u0ba9\u0002\u010a";
    for (uint32_t level = 0; level < TEXT_MAX_NESTING; ++level) {
        TextBuffer b;
        deep = TextBufferEncodeStringParams(&b, 8, TEXT_PARAM_CODED1, deep.c_str(), 0u);
    }
    ASSERT_TRUE(TextValidateCoded(deep.c_str()));
    const std::u16string plain = u"\u0ba9\u0002\u010a", speaker = u"\u0ba9\u0107Ann\u0001", name = u"Bo";
    auto ptr = [](const std::u16string& s) { return reinterpret_cast<uintptr_t>(s.c_str()); };
    struct Row {
        uint32_t               msg;
        std::vector<uintptr_t> words;
    } framed[] = {
        {UI_MSG_CHAT_LOG_EMOTE, {3, ptr(deep), ptr(speaker)}},   // the text too deep
        {UI_MSG_CHAT_LOG_EMOTE, {3, ptr(plain), ptr(deep)}},     // the speaker too deep
        {UI_MSG_CHAT_LOG_GUILD, {4, ptr(deep), ptr(name), ptr(name)}},
        {UI_MSG_CHAT_LOG_PLAYER, {3, ptr(deep), 0}},
    };
    for (const Row& r : framed)
        Broadcast(r.msg, r.words);
    Broadcast(UI_MSG_CHAT_LOG_TEXT, {6, ptr(plain)});
    unsigned index = 0, channel = 0;
    uint64_t time = 0;
    const char16_t* line = ChatLogGetNext(&index, &channel, &time);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::u16string(line), plain);
    EXPECT_EQ(channel, 6u);
    EXPECT_EQ(ChatLogGetNext(&index, &channel, &time), nullptr);
    Broadcast(UI_MSG_PLAY_SESSION, {0, 0});
}

}  // namespace
