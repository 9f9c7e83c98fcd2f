#include "Client/Main/MainCli.h"

#include "Base/Os/ErrDialog.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Client/Composite/Composite.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstText.h"
#include "Client/Const/ConstTxtEmb.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnBloat.h"
#include "Client/Download/DnBloatTexture.h"
#include "Client/Download/DnSplash.h"
#include "Client/Main/MainServers.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Ui.h"
#include "Client/Ui/UiLanguage.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Net/DiagLib/Diag.h"
#include "Net/FileCli/FcApi.h"

namespace {

// The download's model expansion: it writes the expanded streams itself.
bool ModelDnBloat(uint32_t fileId, uint32_t bytes, const void* data, std::vector<uint8_t>*, void** state) {
    return ModelFileExpand(fileId, data, bytes, state) != 0;
}

// The download's map expansion: it writes the bloated copy (stream 1) itself.
bool MapDnBloat(uint32_t fileId, uint32_t bytes, const void* data, std::vector<uint8_t>*, void**) {
    return MapRebloatFile(fileId, bytes, static_cast<const uint8_t*>(data));
}

// As long as the rest of the program takes: deep folders work the same everywhere.
constexpr unsigned PATH_CHARS = 1024;
constexpr unsigned CRASH_TEXTS = 10;
constexpr uint32_t CRASH_TEXT_FIRST = 42;
constexpr uint32_t INSTALL_TEXT_FIRST = 27;
constexpr uint32_t STRING_COUNT = 100298;
constexpr uint32_t GAME_FRAME_RATE = 60;
constexpr uint32_t BACKGROUND_FRAME_RATE = 60;
constexpr float    POLL_SECONDS = 0.01f;

// The program's Game Explorer instance.
constexpr InstallGuid GAME_INSTANCE_GUID = {0x5B4D3E1A, 0x7C29, 0x4F6E, {0x9A, 0x13, 0x2D, 0x84, 0xE1, 0x57, 0xC0, 0x6B}};

// Module state; every field starts zero.
struct MainState {
    LogQueue* logQueue;
    uint32_t  logFile;
    uint32_t  downloadStarted;
    uint32_t  instanceReady;
    uint32_t  gameStarted;
    uint32_t  foreground;
    uint32_t  lastProgress;
    // What the game start got as far as, so that a quit tears down only what
    // was started, once.
    uint32_t  compositeStarted;
    uint32_t  gcStarted;
    uint32_t  uiStarted;
    uint32_t  soundStarted;
    uint32_t  soundAhead;
};
MainState s_main;
// Read while the program loads, before main: the start the road is timed from.
const uint64_t s_mainStartUs = ExeTimeMonotonicUs();

// ---- the program's own neighbours ----

void SetCurrentDirToExe() { OsSetCurrentDirToExe(); }
void SetUrlLanguage() { UrlSetLanguage(OsGetUserLanguage()); }
void SetCrashText(unsigned index, const char text[]) { ErrSetText(index, text); }
LogQueue* CreateLogQueue() { return LogQueueCreate(0); }
void DestroyLogQueue(LogQueue* queue) { LogQueueDestroy(queue); }
uint32_t OpenLogFile(const char16_t path[]) { return LogFileOpen(path); }
void CloseLogFile(uint32_t file) { LogFileClose(file); }
void SetCrashFolder(const char16_t path[]) {
    OsCrashFolderSet(path);
    ErrSetDumpFolder(path);
    // From here on a crash shows the error dialog, which can mail the report.
    ErrDialogInstall();
}
bool IsFile(const char16_t path[]) { return PathIsFile(path); }
void GetExeFile(char16_t out[], unsigned chars) { PathGetExeFile(out, chars); }
uint32_t ApplyPatch(const char16_t target[]) { return OsPatchApply(nullptr, 0, target, 0); }
// The option table has no room for them, so recording and playback of the
// event stream are asked for through the environment.
constexpr char ENV_RECORD_EVENTS[] = "KESTROVANE_RECORD_EVENTS";
constexpr char ENV_PLAY_EVENTS[]   = "KESTROVANE_PLAY_EVENTS";

void CreateContext() {
    char16_t path[EVT_PATH_CHARS];
    if (OsGetEnv(ENV_PLAY_EVENTS, path, EVT_PATH_CHARS)) {
        EvtCreatePlayback(MainCliOnCreate, path);
        return;
    }
    OsGetEnv(ENV_RECORD_EVENTS, path, EVT_PATH_CHARS);
    EvtCreate(MainCliOnCreate, 0, nullptr, path);
}
// The game servers listen where the file servers answered.
bool StartGameClient() {
    GcPlatformSetLibraryProbes(GlProbe, OpenALProbe);
    return GcApiStart(MainServersGamePort(FcGetClientPort())) != 0;
}
void FinishGameStart();
void OpenSoundAhead();
void ClearAgents() { AgentClearAll(1); }

const MainNeighbours s_programNeighbours = {
    SetCurrentDirToExe,
    SetUrlLanguage,
    SetCrashText,
    ExeThreadSetWatchFlags,
    ParamParse,
    CreateLogQueue,
    DestroyLogQueue,
    OpenLogFile,
    CloseLogFile,
    EvtQuit,
    InstallInit,
    InstallGetUserDataPath,
    SetCrashFolder,
    DiagRun,
    InstallGetPath,
    IsFile,
    GetExeFile,
    InstallCheckElevation,
    DnInstallerDialogRun,
    ApplyPatch,
    InstallUninstall,
    GcApiSetAuthServer,
    DnEnable,
    DnInit,
    DnStop,
    CreateContext,
    InstallRelaunchElevated,
    CompositeInitialize,
    StartGameClient,
    PrefInit,
    PrefIsInitialized,
    PrefSaveLocalNow,
    OpenSoundAhead,
    SoundDropAhead,
    UiInit,
    MainCliStartSound,
    FinishGameStart,
    UiShutdown,
    ClearAgents,
    GcApiStop,
    CompositeShutdown,
    ModelShutdown,
    SoundShutdown,
};
const MainNeighbours* s_n = &s_programNeighbours;

// Executable folder + product code + extension ("Kv.log", "Kv.dat").
void InstanceFile(char16_t out[], const char16_t extension[]) {
    if (!PathGetInstanceFile(out, PATH_CHARS, extension)) {
        LogMsg(LOG_ERROR, "The program's folder is too deep for its instance files");
        out[0] = 0;
    }
}

// A failure a script must tell from a good run: said on the error stream
// (the log may not exist) and in the log, and the exit code is non-zero.
void Fail(const char text[]) {
    LogMsg(LOG_ERROR, "%s", text);
    OsStderrLine(text);
    OsExitCodeSet(1);
}

void SetFrameRateLimitFor(uint32_t foreground) {
    UiSetFrameRateLimit(foreground ? 0 : BACKGROUND_FRAME_RATE);
}

}  // namespace

void MainCliChooseSound() {
    if (ParamGetFlag(PARAM_NOSOUND)) {
        SoundSetDeviceSetting(SND_DEVICE_NULL);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        SoundSetDeviceSetting(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        SoundSetDeviceSetting(SND_DEVICE_DSOUND);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        SoundSetParam(SND_PARAM_ASIO, 1);
        SoundSetDeviceSetting(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SoundSetParam(SND_PARAM_WINMM, 1);
        SoundSetDeviceSetting(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        SoundSetParam(SND_PARAM_FASTBUF, 1);
    } else if (ParamGetFlag(PARAM_FMOD)) {
        SoundSetDeviceSetting(SND_DEVICE_FMOD);
    }
}

namespace {

// An archive file named by its encoded id (stream 0).
void EncodedFileName(char16_t out[4], uint32_t fileId) {
    out[0] = char16_t((fileId - 1) % 65280 + 256);
    out[1] = char16_t((fileId - 1) / 65280 + 256);
    out[2] = 0;
    out[3] = 0;
}

// The sound device as the command line chooses it, opened ahead.
void OpenSoundAhead() {
    MainCliChooseSound();
    SoundOpenAhead();
}

void FinishGameStart() {
    UiCreateRootFrame();
    if (ParamGetFlag(PARAM_LODFULL)) {
        ModelForceFullLod(1);
        ModelForceNoImpostors(1);
    }
    DnSplashClose();
}

}  // namespace

void MainCliStartSound() {
    MainCliChooseSound();
    // Sounds played by file id (hits, steps, scripts) are fetched when first
    // played: none of the game's downloads is sure to have brought them.
    SoundSetFileSource(
        [](uint32_t fileId) { return DnFileOnDemand(fileId) ? SOUND_FILE_COMING : SOUND_FILE_NOT_SERVED; });
    char16_t name[4];
    EncodedFileName(name, SOUND_CATEGORY_FILE);
    SoundLoadCategories(name);
    EncodedFileName(name, SOUND_ENVIRONMENT_FILE);
    SoundLoadEnvironments(name);
    SoundInit(0);
}

void MainSetNeighbours(const MainNeighbours* neighbours) {
    s_n = neighbours ? neighbours : &s_programNeighbours;
}

void MainReset() {
    s_main = MainState{};
}

uint32_t MainTimerPeriod(const OsTimerCaps& caps) {
    uint32_t period = caps.periodMin ? caps.periodMin : 1;
    return period > caps.periodMax ? caps.periodMax : period;
}

int MainRun() {
    OsTimerCaps caps;
    bool capsOk = OsTimerGetCaps(&caps);
    uint32_t period = capsOk ? MainTimerPeriod(caps) : 0;
    bool periodSet = capsOk && OsTimerBeginPeriod(period);

    MainStartup();
    IoRun();
    MainShutdown();

    if (periodSet)
        OsTimerEndPeriod(period);
    return OsExitCodeGet();
}

void MainStartup() {
    s_n->setCurrentDirToExe();
    s_n->setUrlLanguage();
    // English: the crash report's and installer's windows read UTF-8, and the
    // translated variants are bytes of their own code pages.
    for (unsigned i = 0; i < CRASH_TEXTS; ++i)
        s_n->setCrashText(i, ConstTxtEmbGetVariant(CRASH_TEXT_FIRST + i, 0));
    s_n->setWatchFlags(1, 0);
    s_n->parseParams();

    // The folder's name must convert to text and back, and the longest
    // instance name must fit, or neither log nor archive is found.
    if (!PathExeIsUtf8()) {
        Fail("The program's folder name is not valid UTF-8: rename it, or move the program to a folder whose name is");
        s_n->quit();
        return;
    }
    char16_t probe[PATH_CHARS];
    if (!PathGetInstanceFile(probe, PATH_CHARS, u".snapshot")) {
        Fail("The program's folder is too deep for its files (Kv.log, Kv.dat): move it to a shorter path");
        s_n->quit();
        return;
    }

    s_main.logQueue = s_n->createLogQueue();
    if (ParamGetFlag(PARAM_LOG)) {
        char16_t path[PATH_CHARS];
        InstanceFile(path, u".log");
        s_main.logFile = s_n->openLogFile(path);
        if (!s_main.logFile) {
            // Nowhere else to say it: the run goes on without its log.
            char text[PATH_CHARS * 3 + 64];
            StrPrintfA(text, sizeof(text), "Cannot open the log file %S; running without it", path);
            OsStderrLine(text);
        }
    }
    LogMilestoneAt("process start", s_mainStartUs);
    ParamReportRefused();
    if (ParamGetFlag(PARAM_EXIT)) {
        s_n->quit();
        return;
    }

    MainInstSetupInstaller();
    char16_t userData[PATH_CHARS];
    s_n->getUserDataPath(userData, PATH_CHARS);
    s_n->setCrashFolder(userData);

    if (ParamGetFlag(PARAM_DIAG)) {
        char16_t logPath[PATH_CHARS];
        PathCombine(logPath, userData, DiagGetLogName(), PATH_CHARS);
        s_n->runDiag(logPath);
        s_n->quit();
        return;
    }
    if (!MainInstCheck()) {
        s_n->quit();
        return;
    }
    if (ParamGetString(PARAM_AUTHSRV)[0])
        s_n->setAuthServer(ParamGetString(PARAM_AUTHSRV));
    MainServersFromEnvironment();

    // Before the download starts, so that no texture is stored unexpanded.
    DnBloatInstallTextures();
    s_main.downloadStarted = 1;
    s_n->enableDownload(1);
    if (!s_n->initDownload()) {
        // The step that failed has said why; a second copy brought forward
        // or a finished self-update ends with 0.
        s_n->quit();
        return;
    }
    s_n->createContext();
}

void MainShutdown() {
    if (s_main.downloadStarted) {
        s_main.downloadStarted = 0;
        s_n->stopDownload();
    }
    if (s_main.logQueue) {
        s_n->destroyLogQueue(s_main.logQueue);
        s_main.logQueue = nullptr;
    }
    if (s_main.logFile) {
        s_n->closeLogFile(s_main.logFile);
        s_main.logFile = 0;
    }
    // "mce" hands over to a media-centre shell, which no Linux system has.
    if (InstallRelaunchRequested())
        s_n->relaunchElevated();
}

void MainInstSetupInstaller() {
    const char* texts[INSTALL_TEXTS];
    for (unsigned i = 0; i < INSTALL_TEXTS; ++i)
        texts[i] = ConstTxtEmbGetVariant(INSTALL_TEXT_FIRST + i, 0);
    s_n->installInit(texts, GAME_INSTANCE_GUID);
}

// The archives live in the install folder, which is the program's own unless
// the game's data was installed elsewhere (the program comes from its package).
void ArchiveFile(char16_t out[], const char16_t extension[]) {
    if (!DnArchiveGetPath(out, PATH_CHARS, extension))
        out[0] = 0;
}

uint32_t MainInstCheck() {
    char16_t installPath[PATH_CHARS];
    if (!s_n->getInstallPath(PATH_CHARS, installPath) || !installPath[0])
        return 1;

    char16_t folder[PATH_CHARS];
    if (PathGetDirectory(folder, installPath, PATH_CHARS))
        DnArchiveSetFolder(folder);
    char16_t path[PATH_CHARS];
    ArchiveFile(path, u".snapshot");
    if (s_n->isFile(path)) {
        s_main.instanceReady = 1;
        return 1;
    }

    uint32_t uninstall = ParamGetFlag(PARAM_UNINSTALL);
    char16_t exeFile[PATH_CHARS];
    s_n->getExeFile(exeFile, PATH_CHARS);
    // Only the program itself offers to install: an ".exe", or here, where
    // programs carry no extension, a name without one.
    const char16_t* extension = PathFindExtension(exeFile);
    if (extension[0] && StrCmpI(extension, u".exe") != 0)
        return 1;
    if (!uninstall) {
        ArchiveFile(path, u".dat");
        if (!StrCmpI(exeFile, installPath) || s_n->isFile(path)) {
            s_main.instanceReady = 1;
            return 1;
        }
    }
    if (!s_n->checkElevation())
        return 0;

    uint32_t inst = s_n->installerDialog(installPath, uninstall);
    switch (inst) {
        case DN_INSTALLER_RUN_INSTALLED:
            if (s_n->isFile(installPath)) {
                s_n->applyPatch(installPath);
                return 0;
            }
            return 1;
        case DN_INSTALLER_REINSTALL:
            s_main.instanceReady = 0;
            return 1;
        case DN_INSTALLER_UNINSTALL:
            s_n->uninstall();
            return 0;
        case DN_INSTALLER_CLOSED:
            return 0;
        default:
            NO_VALID_CASE(inst);
    }
}

uint32_t MainInstIsReady() {
    return s_main.instanceReady;
}

void MainCliOnCreate(const EvtMsg&, const void*) {
    EvtHandlerRegister(EVENT_QUIT, MainCliOnQuit, 0);
    EvtHandlerRegister(EVENT_ACTIVATE_APP, MainCliOnActivateApp, 0);
    EvtHandlerRegister(EVENT_FOCUS_GAINED, MainCliOnFocusGained, 0);
    EvtHandlerRegister(EVENT_FOCUS_LOST, MainCliOnFocusLost, 0);
    EvtHandlerRegister(EVENT_TICK, MainCliOnTick, 1);
    EvtSetFrameRate(GAME_FRAME_RATE);

    uint64_t t = TimeGetFileTime();
    uint32_t lo = uint32_t(t), hi = uint32_t(t >> 32);
    uint32_t a = uint32_t(t >> 10) ^ ~lo;
    uint32_t b = ~hi ^ lo;
    uint32_t seedW = HashComputeBytes(&a, sizeof(a));
    uint32_t seedZ = HashComputeBytes(&b, sizeof(b));
    RandomSeed(seedW, seedZ);

    MainCliStartText();
    ModelSetKeepRecords(1);
    MainCliInstallExpansions();
    if (EvtIsPlayback())
        ModelForceNoImpostors(1);

    // The sound device's open waits on the system; begun now, it passes
    // while the download decides, and sound finds it open.
    s_n->openSoundAhead();
    s_main.soundAhead = 1;
    // Without a display the splash would wait unseen: download as -nopatchui does.
    if (ParamGetFlag(PARAM_NOPATCHUI) || WndHeadless()) {
        DnStart(ParamGetFlag(PARAM_IMAGE), ParamGetFlag(PARAM_FQDN));
        DnTrackStart(0, 0);
        LogMsg(LOG_DEBUG, "Download progress: connecting");
        MainCliPollDownload(EvtMsg{}, nullptr);
        return;
    }
    uint32_t update = ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR);
    if (!DnStartWithSplash(!s_main.instanceReady, ParamGetFlag(PARAM_IMAGE), update, ParamGetFlag(PARAM_FQDN)))
        EvtQuit();
    else
        MainCliStartGame();
}

void MainCliInstallExpansions() {
    DnBloatSetExpansion(DN_BLOAT_MODEL, ModelDnBloat);
    DnBloatSetExpansion(DN_BLOAT_MODEL5, ModelDnBloat);
    DnBloatSetExpansion(DN_BLOAT_MAP, MapDnBloat);
}

void MainCliRequestStringFile(uint32_t fileId) {
    UiLanguageDownloadHook(fileId);
}

void MainCliStartText() {
    TextSetStringInfo(STRING_COUNT, ConstTextGetStringFlags());
    UiLanguageApply();
}

void MainCliPollDownload(const EvtMsg&, const void*) {
    uint32_t state = DnUpdate();
    switch (state) {
        case DN_UPDATE_FAILED:
            Fail("Download failed, shutting down.");
            EvtQuit();
            return;
        case DN_UPDATE_PATCHED:
            LogMsg(LOG_ERROR, "Executable patched, shutting down.");
            EvtQuit();
            return;
        case DN_UPDATE_DONE:
            MainCliStartGame();
            return;
        case DN_UPDATE_DECIDING:
            break;
        default: {
            DnTrackStatus progress;
            DnProgressEx(&progress);
            if (progress.value != s_main.lastProgress || progress.percent == 100) {
                s_main.lastProgress = progress.value;
                if (state == DN_UPDATE_EXECUTABLE)
                    LogMsg(LOG_DEBUG, "Download executable progress: %u%%", progress.percent);
                else if (progress.remaining == DNTRACK_REMAINING_UNKNOWN)
                    LogMsg(LOG_DEBUG, "Download manifest progress: %u%%", progress.percent);
                else
                    LogMsg(LOG_DEBUG, "Download manifest progress: %u files remaining (%u%%)", progress.remaining,
                           progress.percent);
            }
            break;
        }
    }
    EvtTimerAdd(POLL_SECONDS, MainCliPollDownload, 0);
}

void MainCliStartGame() {
    s_main.gameStarted = 1;
    s_n->startComposite();
    s_main.compositeStarted = 1;
    // The file client's port comes with the file client.
    if (!s_n->startGameClient()) {
        s_n->quit();
        return;
    }
    s_main.gcStarted = 1;

    s_n->prefInit();
    MainStartRecord record;
    MainCliGetStartRecord(&record);
    // The interface's start-up is said in one line on the milestones' clock,
    // so that the road from it to the first screen can be timed; it is no
    // milestone of the road itself.
    const uint64_t uiStartUs = ExeTimeMonotonicUs();
    if (!s_n->startUi(s_main.logQueue, record))
        return;
    const uint64_t uiEndUs = ExeTimeMonotonicUs();
    LogMsg(LOG_DEBUG, "Interface start-up: from %llu.%03u ms to %llu.%03u ms",
           static_cast<unsigned long long>(uiStartUs / 1000u), static_cast<unsigned>(uiStartUs % 1000u),
           static_cast<unsigned long long>(uiEndUs / 1000u), static_cast<unsigned>(uiEndUs % 1000u));
    s_main.uiStarted = 1;
    s_n->startSound();
    s_main.soundStarted = 1;
    const uint64_t soundEndUs = ExeTimeMonotonicUs();
    s_n->finishGameStart();
    // What follows the interface's start-up up to the first frame, in parts.
    const uint64_t rootEndUs = ExeTimeMonotonicUs();
    LogMsg(LOG_DEBUG, "Game start after the interface: sound %llu us, root frame %llu us",
           static_cast<unsigned long long>(soundEndUs - uiEndUs),
           static_cast<unsigned long long>(rootEndUs - soundEndUs));
}

void MainCliGetStartRecord(MainStartRecord* record) {
    *record = MainStartRecord{};
    record->flags = 0;
    record->prefFlag54 = PrefGetFlag(54);
    record->prefFlag78 = PrefGetFlag(78);
    const char16_t* email = ParamGetString(PARAM_EMAIL);
    if (!email[0])
        email = PrefGetString(0);
    ASSERT(email);
    StrCopy(record->email, email, MAIN_EMAIL_CHARS);
    record->modifiersHeld = OsInputIsKeyDownAsync(0) && OsInputIsKeyDownAsync(1) && OsInputIsKeyDownAsync(2);
    record->prefFlag44 = PrefGetFlag(44);
    record->prefFlag55 = PrefGetFlag(55);
    record->prefFlag56 = PrefGetFlag(56);
    record->prefFlag106 = ParamGetFlag(PARAM_FMOD) ? 0 : PrefGetFlag(106);
    StrCopy(record->password, ParamGetString(PARAM_PASSWORD), MAIN_PASSWORD_CHARS);
    const char16_t* securityCharacterName = ParamGetString(PARAM_CHARACTER);
    if (!securityCharacterName[0])
        securityCharacterName = PrefGetString(2);
    ASSERT(securityCharacterName);
    StrCopy(record->character, securityCharacterName, MAIN_CHARACTER_CHARS);
    record->prefEnum2 = PrefGetEnum(2);
    record->prefEnum4 = PrefGetEnum(4);
    record->prefEnum5 = PrefGetEnum(5);
    record->prefValue21 = PrefGetValue(21);
    record->prefFlag84 = PrefGetFlag(84);
    record->prefValue38 = PrefGetValue(38);
    record->prefValue26 = PrefGetValue(26);
    record->prefValue23 = PrefGetValue(23);
    record->prefValue24 = PrefGetValue(24);
    record->prefValue25 = PrefGetValue(25);
    record->prefValue27 = PrefGetValue(27);
    record->prefValue19 = PrefGetValue(19);
}

void MainCliOnQuit(const EvtMsg&, const void*) {
    // A quit during the splash finds nothing of the game started: preferences
    // that were never loaded are not saved over the stored ones, and only what
    // was started is shut down, once.
    if (s_n->prefIsInitialized())
        s_n->prefSaveLocalNow();
    if (s_main.uiStarted) {
        s_main.uiStarted = 0;
        s_n->shutdownUi();
    }
    if (s_main.gameStarted)
        s_n->clearAgents();
    if (s_main.gcStarted) {
        s_main.gcStarted = 0;
        s_n->stopGameClient();
    }
    if (s_main.compositeStarted) {
        s_main.compositeStarted = 0;
        s_n->shutdownComposite();
    }
    if (s_main.gameStarted) {
        s_main.gameStarted = 0;
        s_n->shutdownModels();
    }
    if (s_main.soundStarted) {
        s_main.soundStarted = 0;
        s_n->shutdownSound();
    } else if (s_main.soundAhead) {
        s_n->dropSoundAhead();
    }
    s_main.soundAhead = 0;
    // A splash still open (the game start stopped part way) goes with the
    // thread that owns its window, not with the shutdown on the main thread.
    DnSplashClose();
}

void MainCliOnActivateApp(const EvtMsg&, const void* data) {
    uint32_t active = 0;
    if (data)
        MemCopy(&active, data, sizeof(active));
    if (GrDeviceGetMode(nullptr) == 0)
        MainCliSetForeground(active);
}

void MainCliOnFocusGained(const EvtMsg&, const void*) {
    if (s_main.foreground == 1)
        return;
    s_main.foreground = 1;
    SoundSetAppActive(true);
    UiSetFrameRateLimit(0);
}

void MainCliOnFocusLost(const EvtMsg&, const void*) {
    if (s_main.foreground == 0)
        return;
    s_main.foreground = 0;
    SoundSetAppActive(false);
    UiSetFrameRateLimit(BACKGROUND_FRAME_RATE);
}

void MainCliSetForeground(uint32_t active) {
    if (s_main.foreground == (active != 0))
        return;
    if (active)
        MainCliOnFocusGained(EvtMsg{}, nullptr);
    else
        MainCliOnFocusLost(EvtMsg{}, nullptr);
}


void MainCliOnTick(const EvtMsg&, const void* data) {
    if (!s_main.gameStarted)
        return;
    SetFrameRateLimitFor(s_main.foreground);
    uint32_t elapsed = 0;
    if (data)
        MemCopy(&elapsed, data, sizeof(elapsed));
    // The text module ticks in the interface root's render tick.
    AgentTick(elapsed);
}
