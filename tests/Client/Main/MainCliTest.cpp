/*
 * Checks the order of start-up, shutdown, the instance check, the game start and the quit handler
 * by replacing the functions they call with recorders. A recorder adds a short word to the global
 * record, and its answer, where a test varies it, comes from the same record. A test fills in the
 * record, runs one entry point and compares the joined words with a literal string.
 * MainSetNeighbours must install the table before an entry point runs, and the state of Main and
 * of the parameters is reset around each case. The timer and sound tests stand apart and use no
 * recorders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Client/Download/DnArchive.h"
#include "Client/Main/MainCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Sound/Sound.h"

namespace {

// Every neighbour call of start-up and shutdown, in order, with what it got.
struct Record {
    std::vector<std::string> steps;
    std::u16string line;  // the command line the parameters are parsed from
    bool initDownload = true;
    bool elevation = true;
    std::u16string installPath;
    std::u16string exeFile = u"/opt/kv/kv";
    std::vector<std::u16string> files;  // that exist
    // Answer of the install dialog. The instance check test uses 0 to run the installed copy, 1 to
    // reinstall, 2 to uninstall and 3 for a closed dialog.
    uint32_t dialogResult = 3;
    bool gameClient = true;
    bool ui = true;
    // Set by the recorded load and read by the recorder that asks whether preferences are loaded;
    // the quit handler's save depends on it.
    bool prefsLoaded = false;
};
// Global because the recorders are lambdas without captures, turned into plain function pointers.
Record g_rec;

void Step(const std::string& s) { g_rec.steps.push_back(s); }
// Keeps one char per unit, which is enough for the ASCII paths and options used here.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out;
}
// An address that is only compared, never read through. The recorder that frees the queue writes
// "logQueueFree?" when it is handed another pointer, so a mix-up shows in the step string.
LogQueue* const kQueue = reinterpret_cast<LogQueue*>(0x1234);

// Filled by position: the order of the lambdas has to match the order of the fields in
// MainNeighbours. Two neighbours with the same signature that trade places would still compile and
// record each other's words.
const MainNeighbours kRecording = {
    [] { Step("cwd"); },
    [] { Step("url"); },
    [](unsigned index, const char*) {
        // The other indexes leave no step, so the crash texts appear as one word in the expected
        // strings.
        if (index == 9)
            Step("crashTexts");
    },
    [](uint32_t set, uint32_t clear) { Step("watch" + std::to_string(set) + std::to_string(clear)); },
    [] {
        // The command line is parsed at this point of start-up, so a test that goes through
        // MainStartup only sets line beforehand.
        Step("params");
        ParamParseLine(g_rec.line.c_str());
    },
    [] {
        Step("logQueue");
        return kQueue;
    },
    [](LogQueue* q) { Step(q == kQueue ? "logQueueFree" : "logQueueFree?"); },
    [](const char16_t path[]) {
        Step("logFile:" + Narrow(path));
        return uint32_t(1);
    },
    [](uint32_t) { Step("logFileClose"); },
    [] { Step("quit"); },
    [](const char* const[INSTALL_TEXTS], const InstallGuid&) { Step("installInit"); },
    [](char16_t out[], unsigned) {
        Step("userData");
        std::u16string dir = u"/home/u/kv";
        // std::copy takes the characters without a terminator, so the zero is written separately.
        std::copy(dir.begin(), dir.end(), out);
        out[dir.size()] = 0;
    },
    [](const char16_t path[]) { Step("crashFolder:" + Narrow(path)); },
    [](const char16_t path[]) {
        Step("diag:" + Narrow(path));
        return 0;
    },
    [](unsigned, char16_t out[]) {
        // An empty path stands for a program that is not installed: the text is still terminated,
        // but the answer is false. Like the next two queries, it records no step.
        std::copy(g_rec.installPath.begin(), g_rec.installPath.end(), out);
        out[g_rec.installPath.size()] = 0;
        return !g_rec.installPath.empty();
    },
    [](const char16_t path[]) {
        // Exactly the paths in the list exist; the comparison minds upper and lower case.
        for (const std::u16string& f : g_rec.files)
            if (f == path)
                return true;
        return false;
    },
    [](char16_t out[], unsigned) {
        std::copy(g_rec.exeFile.begin(), g_rec.exeFile.end(), out);
        out[g_rec.exeFile.size()] = 0;
    },
    [] {
        Step("elevation");
        return g_rec.elevation;
    },
    [](const char16_t[], uint32_t uninstall) {
        Step("dialog" + std::to_string(uninstall));
        return g_rec.dialogResult;
    },
    [](const char16_t target[]) {
        Step("patch:" + Narrow(target));
        return uint32_t(1);
    },
    [] { Step("uninstall"); },
    [](const char16_t text[]) { Step("authsrv:" + Narrow(text)); },
    [](uint32_t flag) { Step("dnEnable" + std::to_string(flag)); },
    [] {
        Step("dnInit");
        return uint32_t(g_rec.initDownload);
    },
    [] { Step("dnStop"); },
    [] { Step("createContext"); },
    [] { Step("relaunch"); },
    [] { Step("composite"); },
    [] {
        Step("gameClient");
        return g_rec.gameClient;
    },
    [] {
        Step("prefsLoad");
        PrefInit();  // the start record reads them
        g_rec.prefsLoaded = true;
    },
    [] { return g_rec.prefsLoaded; },
    [] { Step("prefsSave"); },
    [] { Step("soundAhead"); },
    [] { Step("soundAheadDrop"); },
    [](LogQueue*, const MainStartRecord&) {
        Step("ui");
        return g_rec.ui;
    },
    [] { Step("sound"); },
    [] { Step("root"); },
    [] { Step("uiDown"); },
    [] { Step("agentsClear"); },
    [] { Step("gameClientStop"); },
    [] { Step("compositeDown"); },
    [] { Step("modelsDown"); },
    [] { Step("soundDown"); },
};

class MainFixture : public ::testing::Test {
protected:
    // Also called by the tests that loop over rows, to give each row a new record and a clean Main
    // and parameter state. The recorders go in last.
    void SetUp() override {
        g_rec = Record{};
        MainReset();
        ParamReset();
        MainSetNeighbours(&kRecording);
    }
    void TearDown() override {
        // Takes the recorders out before resetting Main, and clears the archive folder so that one
        // set during a test does not carry over to the next.
        MainSetNeighbours(nullptr);
        MainReset();
        ParamReset();
        DnArchiveSetFolder(nullptr);
    }
    // Each step is followed by a space, the last one too, so the expected strings end in a space.
    std::string Steps() const {
        std::string s;
        for (const std::string& step : g_rec.steps)
            s += step + " ";
        return s;
    }
    // A file beside the program.
    static std::string Beside(const char16_t name[]) {
        // Asks PathGetExeDir and not the record's exeFile, so the expected path follows the place
        // the test program runs from.
        char16_t dir[260], path[260];
        PathGetExeDir(dir, 260);
        PathCombine(path, dir, name, 260);
        return Narrow(path);
    }
    static std::u16string BesideW(const char16_t name[]) {
        // The path passes through char on its way, so it comes back unchanged only if it is ASCII.
        std::string narrow = Beside(name);
        return std::u16string(narrow.begin(), narrow.end());
    }
};

}  // namespace

// The period is the device's minimum, raised to at least 1 and then held to the maximum. {0,
// 1000000} gives 1 and {2, 10} gives 2. The maximum has the last word: {5, 3} gives 3 and {0, 0}
// gives 0.
TEST(MainTimer, PeriodChoice) {
    struct Row {
        OsTimerCaps caps;
        uint32_t period;
    } rows[] = {{{0, 1000000}, 1}, {{1, 1000000}, 1}, {{2, 10}, 2}, {{5, 3}, 3}, {{0, 0}, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(MainTimerPeriod(row.caps), row.period) << row.caps.periodMin << "/" << row.caps.periodMax;
}

// The sixteen steps of start-up, in order, and shutdown undoing what was done.
TEST_F(MainFixture, StartupRunsItsStepsInOrder) {
    g_rec.line = u"-authsrv 10.0.0.1:6112";
    MainStartup();
    EXPECT_EQ(Steps(),
              "cwd url crashTexts watch10 params logQueue installInit userData crashFolder:/home/u/kv "
              "authsrv:10.0.0.1:6112 dnEnable1 dnInit createContext ");
    // Cleared so that the next comparison sees the steps of shutdown alone. They run in reverse:
    // downloads stop before the log queue is freed.
    g_rec.steps.clear();
    MainShutdown();
    EXPECT_EQ(Steps(), "dnStop logQueueFree ");
    g_rec.steps.clear();
    MainShutdown();  // every step is done once
    EXPECT_EQ(Steps(), "");
}

// Follows start-up to where each mode leaves it, then checks that shutdown undoes just the steps
// reached. "-exit" quits right after the log queue, so no download is stopped. "-log" adds a log
// file, closed after the queue is freed. A failed download start still gets its dnStop.
TEST_F(MainFixture, ModesEndStartupEarly) {
    struct Row {
        const char16_t* line;
        bool initDownload;
        std::string startup;
        std::string shutdown;
    } rows[] = {
        {u"-exit -log", true, "cwd url crashTexts watch10 params logQueue logFile:" + Beside(u"Kv.log") + " quit ",
         "logQueueFree logFileClose "},
        {u"-exit", true, "cwd url crashTexts watch10 params logQueue quit ", "logQueueFree "},
        {u"-diag", true,
         "cwd url crashTexts watch10 params logQueue installInit userData crashFolder:/home/u/kv "
         "diag:/home/u/kv/NetworkDiag.log quit ",
         "logQueueFree "},
        {u"", false,
         "cwd url crashTexts watch10 params logQueue installInit userData crashFolder:/home/u/kv dnEnable1 dnInit "
         "quit ",
         "dnStop logQueueFree "},
    };
    for (const Row& row : rows) {
        // The fixture sets up once per test, so each row resets by hand; otherwise the state of
        // the row before would still be there.
        SetUp();
        g_rec.line = row.line;
        g_rec.initDownload = row.initDownload;
        MainStartup();
        EXPECT_EQ(Steps(), row.startup) << Narrow(row.line);
        g_rec.steps.clear();
        MainShutdown();
        EXPECT_EQ(Steps(), row.shutdown) << Narrow(row.line);
    }
}

// Named for death tests: GoogleTest runs them first, their children forked.
using MainFixtureDeathTest = MainFixture;

TEST_F(MainFixtureDeathTest, InstanceCheck) {
    // result and ready are separate answers: the check can return 1 while the program is not
    // ready, as for "not an .exe". The file names are compared without regard to case, so kv.EXE
    // matches Kv.exe. A snapshot or archive counts only in the install folder. Running the
    // installed copy needs that file to exist; without it there is no patch step and the result is
    // 1.
    struct Row {
        const char* what;
        std::u16string installPath, exeFile;
        std::vector<std::u16string> files;
        const char16_t* line;
        bool elevation;
        uint32_t dialog;
        uint32_t result, ready;
        std::string steps;
    } rows[] = {
        {"no install path", u"", u"/opt/kv/Kv.exe", {}, u"", true, 3, 1, 0, ""},
        // The archives live in the install folder, wherever the program is.
        {"a snapshot in the install folder", u"/opt/games/Kv.exe", u"/opt/kv/Kv.exe", {u"/opt/games/Kv.snapshot"},
         u"", true, 3, 1, 1, ""},
        {"a snapshot beside the program only", u"/opt/games/Kv.exe", u"/opt/kv/Kv.exe", {BesideW(u"Kv.snapshot")},
         u"", false, 3, 0, 0, "elevation "},
        {"not an .exe", u"C:/Games/Kv.exe", u"/opt/kv/kv.bin", {}, u"", true, 3, 1, 0, ""},
        {"the program without an extension", u"/opt/games/kv", u"/opt/kv/kv", {}, u"", true, 3, 0, 0,
         "elevation dialog0 "},
        {"run from the install path", u"/opt/kv/kv.EXE", u"/opt/kv/Kv.exe", {}, u"", true, 3, 1, 1, ""},
        {"an archive in the install folder", u"/opt/games/Kv", u"/opt/kv/Kv.exe", {u"/opt/games/Kv.dat"}, u"",
         true, 3, 1, 1, ""},
        {"no rights", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {}, u"", false, 3, 0, 0, "elevation "},
        {"dialog closed", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {}, u"", true, 3, 0, 0, "elevation dialog0 "},
        {"reinstall", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {}, u"", true, 1, 1, 0, "elevation dialog0 "},
        {"uninstall", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {BesideW(u"Kv.dat")}, u"-uninstall", true, 2, 0, 0,
         "elevation dialog1 uninstall "},
        {"run the installed copy", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {u"C:/Games/Kv.exe"}, u"", true, 0, 0, 0,
         "elevation dialog0 patch:C:/Games/Kv.exe "},
        {"installed copy missing", u"C:/Games/Kv.exe", u"/opt/kv/Kv.exe", {}, u"", true, 0, 1, 0,
         "elevation dialog0 "},
    };
    for (const Row& row : rows) {
        SetUp();
        g_rec.installPath = row.installPath;
        g_rec.exeFile = row.exeFile;
        g_rec.files = row.files;
        g_rec.elevation = row.elevation;
        g_rec.dialogResult = row.dialog;
        // Parsed directly, because the instance check is called without the start-up step that
        // would parse the line.
        ParamParseLine(row.line);
        EXPECT_EQ(MainInstCheck(), row.result) << row.what;
        EXPECT_EQ(MainInstIsReady(), row.ready) << row.what;
        EXPECT_EQ(Steps(), row.steps) << row.what;
    }
    // The dialog answers 0 to 3 each have a row above. 7 is none of them, so the check must stop
    // the program instead of choosing a branch.
    SetUp();
    g_rec.installPath = u"C:/Games/Kv.exe";
    g_rec.exeFile = u"/opt/kv/Kv.exe";
    g_rec.dialogResult = 7;
    EXPECT_DEATH(MainInstCheck(), "No valid case for switch variable 'inst'");
}

// The quit handler tears down what the game start got as far as, and only once:
// a quit during the splash saves no preferences that were never loaded.
TEST_F(MainFixture, QuitUndoesOnlyWhatTheGameStartDid) {
    // Each start stops at the step that refuses, and quit holds the matching teardown. A refused
    // game client is not stopped, but the compositor made before it is taken down. A refused
    // interface has no uiDown, while the preferences loaded before it are saved.
    struct Row {
        const char* what;
        bool started, gameClient, ui;
        std::string start, quit;
    } rows[] = {
        {"quit during the splash", false, true, true, "", ""},
        {"game client refused", true, false, true, "composite gameClient quit ", "agentsClear compositeDown modelsDown "},
        {"interface refused", true, true, false, "composite gameClient prefsLoad ui ",
         "prefsSave agentsClear gameClientStop compositeDown modelsDown "},
        {"whole game", true, true, true, "composite gameClient prefsLoad ui sound root ",
         "prefsSave uiDown agentsClear gameClientStop compositeDown modelsDown soundDown "},
    };
    for (const Row& row : rows) {
        SetUp();
        g_rec.gameClient = row.gameClient;
        g_rec.ui = row.ui;
        if (row.started)
            MainCliStartGame();
        EXPECT_EQ(Steps(), row.start) << row.what;
        g_rec.steps.clear();
        MainCliOnQuit(EvtMsg{}, nullptr);
        EXPECT_EQ(Steps(), row.quit) << row.what;
        g_rec.steps.clear();
        // The recorded save leaves this flag set. It is cleared by hand so that the second quit
        // cannot record another save on its account.
        g_rec.prefsLoaded = false;
        MainCliOnQuit(EvtMsg{}, nullptr);
        EXPECT_EQ(Steps(), "") << row.what << ": a second quit";
    }
}

// The first sound option present chooses the device setting; the FMOD ones
// also set the output parameter the FMOD back end reads.
TEST(MainCliSound, OptionsChooseTheDevice) {
    struct Case {
        const char16_t* line;
        uint32_t setting;
        int32_t asio, winmm, fastbuf;
    };
    // The order of the checks in the code decides, not the order on the command line: "-fmod
    // -nosound -mute" gives the null device. When "-dsound" wins over "-sndwinmm", the WINMM
    // parameter stays 0 as well. "-sndfastbuf" sets its parameter and leaves the device at the
    // default.
    const Case cases[] = {
        {u"", SND_DEVICE_DEFAULT, 0, 0, 0},          {u"-fmod", SND_DEVICE_FMOD, 0, 0, 0},
        {u"-sndasio", SND_DEVICE_FMOD, 1, 0, 0},     {u"-sndwinmm", SND_DEVICE_FMOD, 0, 1, 0},
        {u"-sndfastbuf", SND_DEVICE_DEFAULT, 0, 0, 1}, {u"-dsound", SND_DEVICE_DSOUND, 0, 0, 0},
        {u"-mute", SND_DEVICE_MUTE, 0, 0, 0},        {u"-nosound", SND_DEVICE_NULL, 0, 0, 0},
        {u"-fmod -nosound -mute", SND_DEVICE_NULL, 0, 0, 0}, {u"-sndwinmm -dsound", SND_DEVICE_DSOUND, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Options, sound parameters and device setting are all global, so each case starts by
        // putting the three back.
        ParamReset();
        ParamParseLine(c.line);
        SoundShutdown();  // clears the parameters
        SoundSetDeviceSetting(SND_DEVICE_DEFAULT);
        MainCliChooseSound();
        EXPECT_EQ(SoundGetDeviceSetting(), c.setting) << Narrow(c.line);
        EXPECT_EQ(SoundGetParam(SND_PARAM_ASIO), c.asio) << Narrow(c.line);
        EXPECT_EQ(SoundGetParam(SND_PARAM_WINMM), c.winmm) << Narrow(c.line);
        EXPECT_EQ(SoundGetParam(SND_PARAM_FASTBUF), c.fastbuf) << Narrow(c.line);
    }
    // This test has no fixture to clean up after it, so the last case's options and device are
    // reset here.
    ParamReset();
    SoundSetDeviceSetting(SND_DEVICE_DEFAULT);
}
