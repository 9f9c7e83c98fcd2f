// The root and game frames on the frame rig: the states from the pre-game
// through loading, the game view, leaving and a disconnect, with the
// children each state keeps; the escape and options keys by state; the net
// graph key; URL launching with its warning; the map file's receiver; and
// the rules of the interface scale and the play-time notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnArchive.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Map/Map.h"
#include "support/CtlRig.h"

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
        rig.reset();
        UiRootSetUrlOpener(nullptr);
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
        words.resize(8);
        // The mission client sends a close's reason as the value itself.
        FrameBroadcastMsg(msg, msg == UI_MSG_DISCONNECTED ? words[0] : reinterpret_cast<uintptr_t>(words.data()), 0);
        rig->Step();
    }
    // The live children of the game frame, by code.
    std::vector<uint32_t> GameChildren() {
        std::vector<uint32_t> codes;
        for (uint32_t code = 0; code <= 17; ++code)
            if (FrameId c = FrameGetChild(game, code); c && !FrameIsDestroying(c))
                codes.push_back(code);
        return codes;
    }

    std::unique_ptr<CtlRig> rig;
    FrameId                 root = 0, game = 0;
};

TEST_F(UiRootFrames, TheRootHasItsChildrenAndTheGameFrameShowsThePregame) {
    for (uint32_t code : {UI_ROOT_CHILD_GAME, UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        EXPECT_NE(FrameGetChild(root, code), 0u) << code;
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_MOCK_DEVICE), 0u) << "only with a mock device";
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN)) << "the pre-game screen opens at its login";
    EXPECT_EQ(GameChildren(), std::vector<uint32_t>{UI_GAME_CHILD_PREGAME});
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
        {UI_MSG_GAME_LEAVE, {1, 0}, UI_STATE_LEAVING, {UI_GAME_CHILD_LOADING, CONTROL_GAME_VIEW}},
        {UI_MSG_DISCONNECTED, {0}, UI_STATE_LOGIN, {UI_GAME_CHILD_PREGAME}},
        // A reason past 1 (here 5) is shown.
        {UI_MSG_DISCONNECTED, {5}, UI_STATE_LOGIN, {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR}},
    };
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
}

TEST_F(UiRootFrames, AGameViewWithoutALoadingScreenIsLoggedAndMade) {
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_IN_GAME));
}

TEST_F(UiRootFrames, EscapeOpensTheMenuOnlyOutsideLoginLoadingAndLeaving) {
    Key(UI_KEY_ESCAPE);
    EXPECT_EQ(FrameGetChild(root, UI_ROOT_CHILD_ESCAPE_MENU), 0u) << "state 1";
    // The shell took the login: the pre-game screen shows the selection (an
    // account with a character, which does not go on to creation by itself).
    GcSessionGet().characters.SetCount(0);
    GcSessionFindOrAddCharacter(u"Ayla Stormborn");
    FrameSendMsg(FrameGetChild(game, UI_GAME_CHILD_PREGAME), UI_PREGAME_MSG_ACCOUNT, 0, 0);
    rig->Step();
    GcSessionGet().characters.SetCount(0);
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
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
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_CREATE_SCENE));
    accepted = 7;
    Broadcast(UI_MSG_MAP_LOAD, {reinterpret_cast<uintptr_t>(u""), 0, 0, 0, 0, 0, 0,
                                reinterpret_cast<uintptr_t>(&accepted)});
    EXPECT_EQ(accepted, 0u) << "no name, no map";
    FrameDestroy(root);
    root = 0;
    EXPECT_FALSE(MapIsCreated()) << "leaving destroys the map";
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

TEST_F(UiRootFrames, DownloadModesFollowTheScreens) {
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));
    Broadcast(UI_MSG_LOADING, {1, 0, 0});
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_LOADING));
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    Broadcast(UI_MSG_DISCONNECTED, {0});
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));
}

}  // namespace
