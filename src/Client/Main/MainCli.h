// The program's entry, start-up and shutdown, and its own event handlers on
// the interactive context.
#pragma once
#include <cstdint>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsTimer.h"
#include "Base/Rtl/Log.h"
#include "Client/Main/MainStartRecord.h"
#include "Engine/Event/Evt.h"

// The executable's entry: start-up, the executive until the event system
// stops it, shutdown. Returns 0.
int MainRun();

void MainStartup();
void MainShutdown();

// The timer period to ask for: the device minimum, at least 1, at most the maximum.
uint32_t MainTimerPeriod(const OsTimerCaps& caps);

void MainCliOnCreate(const EvtMsg& msg, const void* data);
void MainCliStartGame();
void MainCliPollDownload(const EvtMsg& msg, const void* data);
// The text module's string count, its string files and how they are fetched.
void MainCliStartText();
void MainCliRequestStringFile(uint32_t fileId);
// The download's expansions of the engine's kinds (models) that the
// start-up installs.
void MainCliInstallExpansions();
void MainCliOnQuit(const EvtMsg& msg, const void* data);
void MainCliOnActivateApp(const EvtMsg& msg, const void* data);
void MainCliOnFocusGained(const EvtMsg& msg, const void* data);
void MainCliOnFocusLost(const EvtMsg& msg, const void* data);
void MainCliOnTick(const EvtMsg& msg, const void* data);
// The sound device setting and parameters from the command-line options: the
// first of "nosound", "mute", "dsound", "sndasio", "sndwinmm", "sndfastbuf",
// "fmod" that is present.
void MainCliChooseSound();
// The game start's sound step: the device chosen by the options, the category
// and environment init files loaded from the archive, and the engine started.
void MainCliStartSound();
void MainCliSetForeground(uint32_t active);
void MainCliGetStartRecord(MainStartRecord* record);

void     MainInstSetupInstaller();
uint32_t MainInstCheck();  // 0: quit, 1: go on
uint32_t MainInstIsReady();

// What start-up, shutdown and the instance check do outside this module, one
// entry per call, so that tests can follow them in order.
struct MainNeighbours {
    void (*setCurrentDirToExe)();
    void (*setUrlLanguage)();
    void (*setCrashText)(unsigned index, const char text[]);
    void (*setWatchFlags)(uint32_t set, uint32_t clear);
    void (*parseParams)();
    LogQueue* (*createLogQueue)();
    void (*destroyLogQueue)(LogQueue* queue);
    uint32_t (*openLogFile)(const char16_t path[]);  // 0 when it cannot be opened
    void (*closeLogFile)(uint32_t file);
    void (*quit)();
    void (*installInit)(const char* const texts[INSTALL_TEXTS], const InstallGuid& guid);
    void (*getUserDataPath)(char16_t out[], unsigned chars);
    void (*setCrashFolder)(const char16_t path[]);
    int (*runDiag)(const char16_t logPath[]);
    bool (*getInstallPath)(unsigned chars, char16_t out[]);
    bool (*isFile)(const char16_t path[]);
    void (*getExeFile)(char16_t out[], unsigned chars);
    bool (*checkElevation)();
    uint32_t (*installerDialog)(const char16_t installPath[], uint32_t uninstall);
    uint32_t (*applyPatch)(const char16_t target[]);
    void (*uninstall)();
    void (*setAuthServer)(const char16_t text[]);
    void (*enableDownload)(uint32_t flag);
    uint32_t (*initDownload)();
    void (*stopDownload)();
    void (*createContext)();
    void (*relaunchElevated)();
    // The game start, and the quit handler undoing it.
    void (*startComposite)();
    bool (*startGameClient)();
    void (*prefInit)();
    bool (*prefIsInitialized)();
    void (*prefSaveLocalNow)();
    // The sound device opening beside the interface's start-up, and one
    // dropped when the start stopped before sound.
    void (*openSoundAhead)();
    void (*dropSoundAhead)();
    bool (*startUi)(LogQueue* queue, const MainStartRecord& record);
    void (*startSound)();
    void (*finishGameStart)();  // root window, detail options, splash closed
    void (*shutdownUi)();
    void (*clearAgents)();
    void (*stopGameClient)();
    void (*shutdownComposite)();
    void (*shutdownModels)();
    void (*shutdownSound)();
};
// Null puts the program's own neighbours back.
void MainSetNeighbours(const MainNeighbours* neighbours);

// Clears the module's state (tests).
void MainReset();
