// The splash loop on a real X server: its stages against a file client that
// plays a script, and against the real file client downloading from the
// loopback peer. What the windows show is read back from the server's frame
// buffer; the player's answers come as real X events from another thread while
// the loop keeps the test's thread, as it keeps the game's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/Linux/LxReg.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnArchiveDlg.h"
#include "Client/Download/DnError.h"
#include "Client/Download/DnSplash.h"
#include "Client/Download/DnSplashDlg.h"
#include "Client/Download/DnTrack.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "peer/PeerFile.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

constexpr char     kTitle[]     = "Kestrovane Umbrasel";
constexpr uint32_t kExeFileId   = 0x4000;
constexpr uint32_t kStartIds[]  = {0x2000, 0x2001, 0x2002};
constexpr uint32_t kBarTint     = 0x1F2433;
constexpr WndRect  kRunBar         = {60, 715, 1225, 740};
constexpr int32_t  kBarFull     = kRunBar.right - kRunBar.left;
constexpr uint32_t kPanelFrame  = 0xC02040;  // the picture splash's failure panel
constexpr uint32_t kFailureEdge = 0x000000;  // the install splash's failure frame

// Where each look's failure screen shows (a pixel of its frame) and its "OK".
struct FailureLook {
    int32_t  edgeX, edgeY;
    uint32_t edge;
    int32_t  okX, okY;
};
constexpr FailureLook kPictureFailure = {60, 400, kPanelFrame, 1150, 584};
constexpr FailureLook kInstallFailure = {32, 200, kFailureEdge, 428, 270};

constexpr int32_t  kBarRow      = (kRunBar.top + kRunBar.bottom) / 2;

// The fill picture's length in the picture splash's bar, on row y of the shot.
int32_t BarLength(const Shot& shot, int32_t y = kBarRow) {
    if (shot.w < kRunBar.right || shot.h <= y)
        return -1;
    for (int32_t x = kRunBar.left; x < kRunBar.right; ++x) {
        if (shot.At(x, y) == kBarTint)
            return x - kRunBar.left;
    }
    return kBarFull;
}

uint32_t s_now;
uint32_t Clock() {
    return s_now;
}

// A file client that plays a script: what the connection reports pass by pass
// until it announces the program file, then tasks whose files finish one per
// pump. It keeps what the loop asked of it and, once the splash shows, the
// length of the bar before each pump.
struct Fake {
    std::vector<uint32_t> states;  // the last one repeats
    uint32_t              programFileId = kExeFileId;
    uint32_t              files         = 12;
    uint32_t              clockStep     = 250;  // ms per pump
    std::string           frameBuffer;

    uint32_t              pass = 0, programRequests = 0, requests = 0, flags = 0;
    std::vector<uint32_t> ids;
    uint32_t              task = 0, done = 0, bytes = 0;
    std::vector<int32_t>  bars;
};
Fake s_fake;

uint32_t ServerState() {
    size_t pass = std::clamp<size_t>(s_fake.pass, 1, s_fake.states.size());
    return s_fake.states[pass - 1];
}

// The bar's length on the screen now, once the picture splash shows.
void SampleBar() {
    int32_t x, y, w, h;
    if (OsWindow window = WndGetCurrent(); window && LxWindowGetClientSize(window, &w, &h) && w >= kRunBar.right) {
        LxWindowGetRect(window, &x, &y, &w, &h);
        s_fake.bars.push_back(BarLength(ScreenshotRect(s_fake.frameBuffer, x, y + kBarRow, kRunBar.right, 1), 0));
    }
}

void FakePump() {
    SampleBar();
    ++s_fake.pass;
    s_now += s_fake.clockStep;
    if (s_fake.task && s_fake.done < s_fake.files) {
        ++s_fake.done;
        s_fake.bytes += 40000;
    }
}

uint32_t FakeGetState(uint32_t* programFileId) {
    uint32_t state = ServerState();
    *programFileId = state == FILECLI_STATE_COMPLETE ? s_fake.programFileId : 0;
    return state;
}

uint32_t FakeGetTaskState(uint32_t task) {
    EXPECT_EQ(task, s_fake.task);
    return s_fake.done == s_fake.files ? FILECLI_STATE_COMPLETE : FILECLI_STATE_CONNECTED;
}

uint32_t FakeGetProgress(FcProgress* progress) {
    *progress = {};
    progress->unresolved = ServerState() != FILECLI_STATE_COMPLETE;
    if (!s_fake.task)
        return ServerState();
    progress->totalFileCount = s_fake.files;
    progress->downloadIndex = progress->bloatIndex = s_fake.done;
    progress->totalBytes                            = s_fake.bytes;
    return FakeGetTaskState(s_fake.task);
}

uint32_t NewTask() {
    s_fake.done = 0;
    return ++s_fake.task;
}

uint32_t FakeRequestProgramFile() {
    ++s_fake.programRequests;
    return NewTask();
}

uint32_t FakeRequest(const uint32_t baseIds[], uint32_t count, uint32_t flags) {
    ++s_fake.requests;
    s_fake.ids.assign(baseIds, baseIds + count);
    s_fake.flags = flags;
    return NewTask();
}

// The file client itself, with the bar looked at before each pump.
void WatchedPump() {
    SampleBar();
    FcPump();
}
const DnSplashClient kWatched = {WatchedPump, FcGetState, FcGetTaskState, FcGetProgress, FcRequestProgramFile,
                                 FcRequest};

const DnSplashClient kFake = {FakePump, FakeGetState, FakeGetTaskState, FakeGetProgress, FakeRequestProgramFile,
                              FakeRequest};

// The player, on a thread of its own: for each step waits until the splash
// shows what the step looks for, keeps that screenshot, then answers (clicks
// or closes the window). A splash that does not end after the last answer is
// closed so that the test ends; `answered` then says the answers went unheard.
class Player {
public:
    using Shown  = std::function<bool(const Shot&)>;
    using Answer = std::function<void(const ScreenWindow&)>;
    struct Step {
        Shown       shown;
        Answer      answer;
        const char* title = nullptr;  // another window than the splash
    };

    Player(std::string frameBuffer, std::vector<Step> steps)
        : m_thread([this, fb = std::move(frameBuffer), steps = std::move(steps)] { Play(fb, steps); }) {}
    Player(std::string frameBuffer, Shown shown, Answer answer)
        : Player(std::move(frameBuffer), std::vector<Step>{{std::move(shown), std::move(answer)}}) {}
    ~Player() { Finish(); }

    // After the loop has returned.
    void Finish() {
        m_loopEnded = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool              found = false, seen = false, answered = false;
    std::vector<Shot> shots;  // one per step seen

private:
    void Play(const std::string& fb, const std::vector<Step>& steps) {
        ScreenWindow splash;
        // Nothing but the player ends the loop: on a loaded machine the splash
        // can take far longer than usual to show, and a player that gave up
        // looking left the test waiting for ever.
        found = FindScreenWindow(kTitle, &splash, 120000);
        if (!found)
            return;
        ScreenWindow window = splash;
        for (const Step& step : steps) {
            Shot last;
            seen   = false;
            window = splash;
            if (step.title && !FindScreenWindow(step.title, &window))
                break;
            seen = WaitUntil(
                [&] {
                    if (!UpdateScreenWindow(&window))
                        return false;
                    Shot now = ScreenshotRect(fb, window.x, window.y, window.w, window.h);
                    // Two equal reads: nothing was being drawn.
                    const bool still = !now.rgb.empty() && now.rgb == last.rgb && step.shown(now);
                    last             = std::move(now);
                    return still;
                },
                10000, 25);
            if (!seen)
                break;
            shots.push_back(std::move(last));
            step.answer(window);
        }
        answered = WaitUntil([this] { return m_loopEnded.load(); }, 5000, 25);
        if (!answered)
            RequestWindowClose(splash.xid);
    }

    std::atomic<bool> m_loopEnded{false};
    std::thread       m_thread;
};

Player::Answer Click(int32_t x, int32_t y) {
    return [x, y](const ScreenWindow& window) { EXPECT_TRUE(ClickScreenWindow(window, x, y)); };
}

void Close(const ScreenWindow& window) {
    EXPECT_TRUE(RequestWindowClose(window.xid));
}

// The panel's edge with its fill beside it: the install look's edge is
// black, as a window is before its first paint, which a loaded machine can
// keep on screen long enough to be read twice.
Player::Shown Failure(const FailureLook& look) {
    return [look](const Shot& shot) {
        return shot.At(look.edgeX, look.edgeY) == look.edge && shot.At(look.edgeX + 2, look.edgeY) != look.edge;
    };
}

const char* const kInstallTexts[INSTALL_TEXTS] = {
    "Kestrovane", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "", "", "", "", "", "", ""};

// The download controller's archives in a folder of the test's own; no disc.
std::string s_dataFolder;

bool TestInstanceFile(char16_t out[], unsigned chars, const char16_t extension[]) {
    std::u16string path = std::u16string(s_dataFolder.begin(), s_dataFolder.end()) + u"/Kv" + extension;
    StrCopy(out, path.c_str(), chars);
    return true;
}

// The disc installer's first question; whether a window showed meanwhile.
uint32_t s_discAsks;
bool     s_windowAtDisc;
void NoDisc(char16_t out[], unsigned) {
    ++s_discAsks;
    s_windowAtDisc = WndGetCurrent() != 0;
    out[0] = 0;
}

const DnArchiveOs kTestOs = {FileArchiveOpen,       IoSleep,         ExeTimeGetMs,       TestInstanceFile,
                             InstallCheckElevation, NoDisc,          InstallSetChapter,  DnError,
                             DnArchiveInstallBegin, DnArchiveInstallPercent, DnArchiveInsertDisc, DnArchiveInstallEnd};

void CloseArchive(HArchive archive) {
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

class DnSplashRunWindow : public WindowShotTest {
protected:
    void SetUp() override {
        static bool installed = (InstallInit(kInstallTexts, InstallGuid{}), true);
        (void)installed;
        WindowShotTest::SetUp();
        // No install recorded for this user: the settings of this test alone.
        setenv("XDG_CONFIG_HOME", (m_data / "config").c_str(), 1);
        DnEnable(1);
        s_dataFolder = m_data.Path();
        DnArchiveSetOs(&kTestOs);
        ASSERT_EQ(DnArchiveOpen(1), 1u);
    }
    void TearDown() override {
        DnSplashClose();
        DnSplashSetClient(nullptr);
        DnSplashSetClock(nullptr);
        DnTrackSetClock(nullptr);
        if (!m_stopped)
            DnArchiveClose();
        DnArchiveSetOs(nullptr);
        WindowShotTest::TearDown();
    }
    // Opens the archives again with a snapshot beside the primary.
    void AddSnapshot() {
        DnArchiveClose();
        CloseArchive(ArchiveOpen(m_data.PathW("Kv.snapshot"), FILE_OPEN_READ | FILE_OPEN_WRITE));
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        ASSERT_TRUE(DnArchiveGetStatic());
    }
    // The splash with the scripted client in place and the clock moved by it.
    void UseFake(std::vector<uint32_t> states, uint32_t programFileId = kExeFileId) {
        s_fake               = Fake{};
        s_discAsks           = 0;
        s_windowAtDisc       = false;
        s_fake.states        = std::move(states);
        s_fake.programFileId = programFileId;
        s_fake.frameBuffer   = m_folder;
        s_now                = 100000;
        DnSplashSetClock(Clock);
        DnTrackSetClock(Clock);
        DnSplashSetClient(&kFake);
        DnSplashSetStart(kStartIds, 3, kExeFileId);
    }
    Shot Window() { return Screenshot(m_folder, WndGetCurrent()); }

    TempFolder m_data;
    bool       m_stopped = false;  // the download controller's DnStop ran
};

const std::vector<uint32_t> kConnects = {FILECLI_STATE_LOOKUP, FILECLI_STATE_CONNECTING, FILECLI_STATE_CONNECTED,
                                         FILECLI_STATE_COMPLETE};
const std::vector<uint32_t> kNoServer = {FILECLI_STATE_LOOKUP, FILECLI_STATE_CONNECTING,
                                         FILECLI_STATE_CONNECT_FAILURE};

// Every file-server name resolves to this machine, or to nothing.
uint32_t ResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    addrs[0] = 0x0100007F;
    *count   = 1;
    return 0;
}

uint32_t ResolveToNothing(const char[], uint32_t[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    *count = 0;
    return LX_LOOKUP_FAILED;
}

struct ContentFile {
    uint32_t    baseId;
    std::string name;
};

// The generated content's files.txt: "file <file id> <base id> <name> ...".
std::vector<ContentFile> ReadContent(const TempFolder& folder) {
    std::ifstream            in(folder / "files.txt");
    std::vector<ContentFile> files;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string        kind;
        uint32_t           fileId;
        ContentFile        f;
        if (words >> kind >> fileId >> f.baseId >> f.name)
            files.push_back(f);
    }
    return files;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real file client with a data archive of its own, downloading from the
// peer's file role or finding no server.
class DnSplashPeerWindow : public DnSplashRunWindow {
protected:
    void UsePeer(LxResolveProc resolver, uint32_t port) {
        LxLookupSetResolver(resolver);
        FcSrvSetPorts(port, port);
    }
    void StartClient(LxResolveProc resolver, uint32_t port) {
        UsePeer(resolver, port);
        FcStart(DnArchiveGetPrimary(), DnArchiveGetStatic(), 0);
    }
    void TearDown() override {
        DnSplashClose();
        if (!m_stopped)
            FcStop();
        if (m_server)
            PeerFileStop(m_server);
        LxLookupSetResolver(nullptr);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
        DnSplashRunWindow::TearDown();
    }

    TempFolder      m_content;
    PeerFileServer* m_server = nullptr;
};

}  // namespace

// The server announces this executable: the start files come down and the
// game may start. The bar only grows, and the window stays up at full length
// until the download controller closes it.
TEST_F(DnSplashRunWindow, StartFilesThenTheGame) {
    UseFake(kConnects);
    EXPECT_EQ(DnSplashRun(0, 0, 0), 1u);
    EXPECT_EQ(s_fake.programRequests, 0u);
    EXPECT_EQ(s_fake.requests, 1u);
    EXPECT_EQ(s_fake.ids, std::vector<uint32_t>(std::begin(kStartIds), std::end(kStartIds)));
    EXPECT_EQ(s_fake.flags, FC_PRIORITY_URGENT);

    ASSERT_GT(s_fake.bars.size(), 8u);
    EXPECT_EQ(s_fake.bars.front(), 0);
    EXPECT_TRUE(std::is_sorted(s_fake.bars.begin(), s_fake.bars.end()));
    EXPECT_TRUE(std::any_of(s_fake.bars.begin(), s_fake.bars.end(),
                            [](int32_t b) { return b > kBarFull / 4 && b < kBarFull * 3 / 4; }));
    Shot end = Window();
    ASSERT_FALSE(end.rgb.empty());
    EXPECT_EQ(BarLength(end), kBarFull);
    ExpectLikeReference(end, "SplashRunDone");
}

// What the arguments change: the image option fetches every file and ends
// the program; update or repair first closes the splash for the disc
// installer and then goes on as usual; with a snapshot archive there is no
// install, whatever the caller says.
struct OptionCase {
    const char* name;
    bool        snapshot;
    uint32_t    install, image, updateOrRepair;
    uint32_t    result, requests, flags;
};
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}
class DnSplashRunOptions : public DnSplashRunWindow, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(DnSplashRunOptions, EndAsAsked) {
    const OptionCase& c = GetParam();
    if (c.snapshot)
        AddSnapshot();
    UseFake(kConnects);
    s_fake.files = 3;
    EXPECT_EQ(DnSplashRun(c.install, c.image, c.updateOrRepair), c.result);
    EXPECT_EQ(s_fake.programRequests, 0u);
    EXPECT_EQ(s_fake.requests, c.requests);
    EXPECT_EQ(s_fake.flags, c.flags);
    // The disc installer runs with the splash closed.
    EXPECT_EQ(s_discAsks, c.updateOrRepair);
    EXPECT_FALSE(s_windowAtDisc);
    // The picture splash at full length, without the failure panel.
    ASSERT_TRUE(WndGetCurrent());
    Shot shown = Window();
    ASSERT_FALSE(shown.rgb.empty());
    EXPECT_EQ(BarLength(shown), kBarFull);
    EXPECT_NE(shown.At(kPictureFailure.edgeX, kPictureFailure.edgeY), kPanelFrame);
    DnSplashClose();
    EXPECT_FALSE(WndGetCurrent());
}

constexpr uint32_t kImageFlags = FC_PRIORITY_URGENT | FC_REQUEST_ALL_FILES;
INSTANTIATE_TEST_SUITE_P(
    Cases, DnSplashRunOptions,
    ::testing::Values(OptionCase{"Image", false, 0, 1, 0, 0, 1, kImageFlags},
                      OptionCase{"Update", false, 0, 0, 1, 1, 1, FC_PRIORITY_URGENT},
                      OptionCase{"SnapshotNoInstall", true, 1, 0, 0, 1, 1, FC_PRIORITY_URGENT}),
    [](const auto& info) { return std::string(info.param.name); });

// No file server: each look shows its failure screen (the picture splash's
// status line saying so under its panel), and the loop ends with 0 once the
// player presses its "OK" or closes the window.
struct NoServerCase {
    const char*        name;
    uint32_t           install;
    const FailureLook* look;
    bool               click;
    const char*        reference;
};
void PrintTo(const NoServerCase& c, std::ostream* os) {
    *os << c.name;
}
class DnSplashRunNoServer : public DnSplashRunWindow, public ::testing::WithParamInterface<NoServerCase> {};

TEST_P(DnSplashRunNoServer, FailureScreenUntilThePlayerAnswers) {
    const NoServerCase& c = GetParam();
    UseFake(kNoServer);
    // The failure comes in the instant of the first status, which holds
    // later ones back for 200 ms: the line shows it all the same.
    s_fake.clockStep = 0;
    Player player(m_folder, Failure(*c.look), c.click ? Click(c.look->okX, c.look->okY) : Player::Answer(Close));
    EXPECT_EQ(DnSplashRun(c.install, 0, 0), 0u);
    player.Finish();
    ASSERT_TRUE(player.found);
    ASSERT_TRUE(player.seen);
    EXPECT_TRUE(player.answered);
    EXPECT_FALSE(WndGetCurrent());
    EXPECT_EQ(s_fake.requests + s_fake.programRequests, 0u);
    if (c.reference)
        ExpectLikeReference(player.shots.back(), c.reference);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DnSplashRunNoServer,
    ::testing::Values(NoServerCase{"PictureOk", 0, &kPictureFailure, true, "SplashRunFailure"},
                      NoServerCase{"PictureClosed", 0, &kPictureFailure, false, nullptr},
                      NoServerCase{"InstallOk", 1, &kInstallFailure, true, "InstallConnectFailure"},
                      NoServerCase{"InstallClosed", 1, &kInstallFailure, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A server with another program file: the client is not the one it needs.
// The player reads why in a message and presses its "OK"; nothing was
// fetched and the program ends, in either look.
TEST_F(DnSplashRunWindow, AnotherProgramFileTellsThePlayerAndEnds) {
    for (uint32_t install : {0u, 1u}) {
        SCOPED_TRACE(install);
        LogCapture log;
        UseFake({FILECLI_STATE_COMPLETE}, kExeFileId + 1);
        Player player(m_folder, Failure(kInstallFailure), Click(kInstallFailure.okX, kInstallFailure.okY));
        EXPECT_EQ(DnSplashRun(install, 0, 0), 0u);
        player.Finish();
        ASSERT_TRUE(player.seen);
        EXPECT_TRUE(player.answered);
        EXPECT_FALSE(WndGetCurrent());
        EXPECT_EQ(s_fake.programRequests + s_fake.requests, 0u);
        EXPECT_TRUE(log.Has(u"a newer client is needed, and it comes through the package"));
    }
}

// Installing: the player asks for another folder, types it into the folder
// entry (no desktop chooser answers here), keeps it with "OK", and the game's
// data goes there: the install path recorded, the archive moved, the start
// files fetched into it and the game may start. No program file is asked for.
TEST_F(DnSplashRunWindow, InstallTakesATypedFolderAndFetchesTheStartFiles) {
    TempFolder  home;
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // A folder under a file can never be made: the machine's store stays as it was.
    LxRegSetRootFolder(LX_REG_ROOT_MACHINE, "/dev/null/machine");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Long enough to reach the right end of the path control.
    std::string folder = home / "Games/Kestrovane game data installed by the splash loop test";
    UseFake(kConnects);
    s_fake.files = 6;
    auto location = [](const Shot& shot) { return shot.At(18, 250) == 0xD4D0C8; };
    // The path control shows the typed folder: its text is darker than the panel.
    auto typedFolder = [](const Shot& shot) {
        uint32_t dark = 0;
        for (int32_t x = 340; x < 400; ++x)
            dark += shot.At(x, 243) < 0x404040;
        return shot.At(18, 250) == 0xD4D0C8 && dark > 0;
    };
    Player::Answer type = [folder](const ScreenWindow& entry) {
        EXPECT_TRUE(ClickScreenWindow(entry, 200, 47));
        EXPECT_EQ(RunProgram({"xdotool", "key", "--repeat", "300", "--delay", "1", "BackSpace"}), 0);
        EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "5", folder}), 0);
        EXPECT_EQ(RunProgram({"xdotool", "key", "Return"}), 0);
    };
    auto shown = [](const Shot& shot) { return !shot.rgb.empty(); };
    Player player(m_folder, {{location, Click(456, 242)},
                             {shown, type, "Select installation folder"},
                             {typedFolder, Click(456, 270)}});
    EXPECT_EQ(DnSplashRun(1, 0, 0), 1u);
    player.Finish();
    ASSERT_TRUE(player.seen);
    EXPECT_EQ(s_fake.programRequests, 0u);
    EXPECT_EQ(s_fake.requests, 1u);
    EXPECT_EQ(s_fake.ids, std::vector<uint32_t>(std::begin(kStartIds), std::end(kStartIds)));

    char16_t path[1024];
    ASSERT_TRUE(InstallGetPath(1024, path));
    EXPECT_EQ(std::u16string(path), std::u16string(folder.begin(), folder.end()) + u"/Kv");
    EXPECT_TRUE(std::filesystem::exists(folder + "/Kv.dat"));
    EXPECT_FALSE(std::filesystem::exists(m_data / "Kv.dat")) << "the archive made to connect went";
    ASSERT_TRUE(DnArchiveGetPrimary());
    DnSplashClose();
    DnArchiveClose();
    m_stopped = true;
    DnArchiveSetFolder(nullptr);
    LxRegSetRootFolder(LX_REG_ROOT_MACHINE, nullptr);
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
}

// The peer announces this executable: every start file comes down into the
// archive, the bar only grows, the game may start, and the splash ends as the
// scripted run does.
TEST_F(DnSplashPeerWindow, StartFilesFromThePeer) {
    ASSERT_TRUE(PeerFileWriteContent(m_content.Path().c_str(), 64, 4096, 256 * 1024, 3));
    m_server = PeerFileStart(m_content.Path().c_str(), nullptr);
    ASSERT_TRUE(m_server);
    StartClient(ResolveToLoopback, PeerFileGetPort(m_server));
    std::vector<ContentFile> files = ReadContent(m_content);
    std::vector<uint32_t>    ids;
    for (const ContentFile& f : files) {
        if (f.baseId != FC_BASE_ID_PROGRAM)
            ids.push_back(f.baseId);
    }
    ASSERT_EQ(ids.size(), 64u);
    uint32_t programFileId = PeerFileGetProgramFileId(m_server);
    DnSplashSetStart(ids.data(), uint32_t(ids.size()), programFileId);
    s_fake             = Fake{};
    s_fake.frameBuffer = m_folder;
    DnSplashSetClient(&kWatched);

    EXPECT_EQ(DnSplashRun(0, 0, 0), 1u);
    EXPECT_TRUE(std::is_sorted(s_fake.bars.begin(), s_fake.bars.end()));
    for (const ContentFile& f : files) {
        std::vector<uint8_t> stored;
        bool                 present = FcArchiveRead(f.baseId, &stored);
        EXPECT_EQ(present, f.baseId != FC_BASE_ID_PROGRAM) << std::hex << f.baseId;
        if (present) {
            EXPECT_EQ(stored, ReadBytes(m_content / f.name)) << std::hex << f.baseId;
        }
    }
    EXPECT_EQ(PeerFileGetSentCount(m_server, programFileId), 0u);
    Shot end = Window();
    ASSERT_FALSE(end.rgb.empty());
    EXPECT_EQ(BarLength(end), kBarFull);
    ExpectLikeReference(end, "SplashRunDone");
}

// No file-server name resolves: the failure screen, and "OK" ends the run.
TEST_F(DnSplashPeerWindow, NoServerFoundShowsTheFailureScreen) {
    StartClient(ResolveToNothing, ClosedLoopbackPort());
    DnSplashSetStart(kStartIds, 3, kExeFileId);
    Player player(m_folder, Failure(kPictureFailure), Click(kPictureFailure.okX, kPictureFailure.okY));
    EXPECT_EQ(DnSplashRun(0, 0, 0), 0u);
    player.Finish();
    ASSERT_TRUE(player.found);
    ASSERT_TRUE(player.seen);
    EXPECT_TRUE(player.answered);
    ExpectLikeReference(player.shots.back(), "SplashRunFailure");
}

// Servers that are found but refuse every connect are tried again after
// resting (each address every 10 s, the other port in turn): that is no
// failure, so the splash keeps connecting until the player closes it.
TEST_F(DnSplashPeerWindow, RefusedConnectsKeepConnectingUntilClosed) {
    StartClient(ResolveToLoopback, ClosedLoopbackPort());
    DnSplashSetStart(kStartIds, 3, kExeFileId);
    // Painted (its bar shows), and long enough for connects to be refused.
    auto   start = std::chrono::steady_clock::now();
    Player player(
        m_folder,
        [start](const Shot& shot) {
            return BarLength(shot) == 0 &&
                   std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500);
        },
        Close);
    EXPECT_EQ(DnSplashRun(0, 0, 0), 0u);
    player.Finish();
    ASSERT_TRUE(player.found);
    ASSERT_TRUE(player.seen);
    EXPECT_TRUE(player.answered);
    EXPECT_EQ(FcGetState(nullptr), FILECLI_STATE_CONNECTING);
    ExpectLikeReference(player.shots.back(), "SplashRunConnecting");
}

// The peer announces a program file that is not this client's: the player
// is told, and neither the program file nor the start files are fetched.
uint32_t s_announced;
TEST_F(DnSplashPeerWindow, AnotherProgramFileIsNeverFetched) {
    ASSERT_TRUE(PeerFileWriteContent(m_content.Path().c_str(), 4, 4096, 8192, 5));
    m_server = PeerFileStart(m_content.Path().c_str(), nullptr);
    ASSERT_TRUE(m_server);
    StartClient(ResolveToLoopback, PeerFileGetPort(m_server));
    uint32_t programFileId = PeerFileGetProgramFileId(m_server);
    DnSplashSetStart(kStartIds, 3, programFileId + 1);
    s_announced = 0;
    DnSplashSetInstaller(nullptr, [](uint32_t id) { s_announced = id; });

    EXPECT_EQ(DnSplashRun(0, 0, 0), 0u);
    DnSplashSetInstaller(nullptr, nullptr);
    EXPECT_EQ(s_announced, programFileId);
    EXPECT_EQ(PeerFileGetSentCount(m_server, programFileId), 0u);
    std::vector<uint8_t> stored;
    EXPECT_FALSE(FcArchiveRead(programFileId, &stored));
    for (uint32_t baseId : kStartIds)
        EXPECT_FALSE(FcArchiveRead(baseId, &stored)) << std::hex << baseId;
}

// The download controller's start under the splash: the build's start
// manifest comes down from the peer and the game may start.
TEST_F(DnSplashPeerWindow, ControllerStartsWithTheSplash) {
    ASSERT_TRUE(PeerFileWriteGameContent(m_content.Path().c_str(), 0, 4096, 8192, 9));
    m_server = PeerFileStart(m_content.Path().c_str(), nullptr);
    ASSERT_TRUE(m_server);
    UsePeer(ResolveToLoopback, PeerFileGetPort(m_server));
    std::map<uint32_t, std::string> names;
    for (const ContentFile& f : ReadContent(m_content))
        names[f.baseId] = f.name;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);

    EXPECT_EQ(DnStartWithSplash(0, 0, 0, 0), 1u);
    uint32_t        count;
    const uint32_t* manifest = ConstManifestGet(DN_MANIFEST_START, &count);
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> stored;
        EXPECT_TRUE(FcArchiveRead(manifest[i], &stored)) << std::hex << manifest[i];
        EXPECT_EQ(stored, ReadBytes(m_content / names[manifest[i]])) << std::hex << manifest[i];
    }
    EXPECT_EQ(PeerFileGetSentCount(m_server, ConstGetExeFileId()), 0u);
    ExpectLikeReference(Window(), "SplashRunDone");

    PropContextSet(nullptr);
    PropContextDestroy(context);
    DnStop();
    m_stopped = true;
    EXPECT_FALSE(WndGetCurrent());
}
