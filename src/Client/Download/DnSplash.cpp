// The splash loop drives the file client itself (nothing else pumps it while
// the splash runs): first what program file the server announces, then, when
// installing, the game's data folder the player chooses, then the start
// files; the splash window shows each stage and ends the loop when the player
// confirms a failure or closes it. The program itself comes from its package:
// a server that announces another program file is told to the player, and
// no program file is ever downloaded or started.
#include "Client/Download/DnSplash.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnSplashDlg.h"
#include "Net/FileCli/FcApi.h"

namespace {

enum Stage : uint32_t {
    STAGE_PROGRAM_CHECK = 0,
    STAGE_INSTALL = 3,  // waits for the folder, then installs the data there
    STAGE_MANIFEST = 4,
    STAGE_DONE = 5,
    STAGE_FAILED = 6,
};

constexpr uint32_t kRequestFlags      = FC_PRIORITY_URGENT;
constexpr uint32_t kRequestFlagsImage = FC_PRIORITY_URGENT | FC_REQUEST_ALL_FILES;
constexpr uint32_t kLoopSleepMs       = 10;

void Pump() {
    FcPump();
}

const DnSplashClient kFileClient = {Pump, FcGetState, FcGetTaskState, FcGetProgress, FcRequestProgramFile, FcRequest};

const DnSplashClient* s_client = &kFileClient;
uint32_t (*s_installData)(const char16_t folder[]) = DnInstallData;
void (*s_newerClient)(uint32_t programFileId)       = DnNewerClientNeeded;
DnSplash*             s_dlg;
uint32_t              s_installMode;
const uint32_t*       s_startIds;
uint32_t              s_startCount;
uint32_t              s_exeProgramFileId;

struct Loop {
    uint32_t   stage = STAGE_PROGRAM_CHECK;
    uint32_t   task  = 0;
    uint32_t   state = ~0u;
    uint32_t   programFileId = 0;
    FcProgress progress{};
};

// Pumps and reads a task's state; a progress report of completion while the
// task still runs asks once more, so the window never shows a finished
// download as running.
uint32_t TaskState(Loop* loop) {
    s_client->pump();
    uint32_t state = s_client->getTaskState(loop->task);
    if (s_client->getProgress(&loop->progress) >= FILECLI_STATE_COMPLETE && state < FILECLI_STATE_COMPLETE)
        state = s_client->getTaskState(loop->task);
    return state;
}

void TaskStage(Loop* loop, uint32_t next) {
    loop->state = TaskState(loop);
    if (loop->state == FILECLI_STATE_COMPLETE) {
        loop->task  = 0;
        loop->stage = next;
    } else if (loop->state > FILECLI_STATE_COMPLETE) {
        loop->task  = 0;
        loop->stage = STAGE_FAILED;
    }
}

// Stage 0; false when the splash must end with 0.
bool ProgramCheck(Loop* loop, uint32_t updateOrRepair, bool* windowOnly) {
    s_client->pump();
    loop->state = s_client->getState(&loop->programFileId);
    if (s_client->getProgress(&loop->progress) >= FILECLI_STATE_COMPLETE && loop->state < FILECLI_STATE_COMPLETE) {
        s_client->getState(&loop->programFileId);
        *windowOnly = true;
        return true;
    }
    if (loop->state > FILECLI_STATE_COMPLETE)
        loop->stage = STAGE_FAILED;
    if (loop->state != FILECLI_STATE_COMPLETE) {
        *windowOnly = true;
        return true;
    }
    if (loop->programFileId != s_exeProgramFileId) {
        DnSplashClose();
        s_newerClient(loop->programFileId);
        return false;
    }
    if (s_installMode) {
        loop->stage = STAGE_INSTALL;
        return true;
    }
    if (updateOrRepair) {
        DnSplashClose();
        if (!DnArchiveInstallFromDisc())
            return false;
    }
    loop->stage = STAGE_MANIFEST;
    return true;
}

}  // namespace

void DnSplashSetClient(const DnSplashClient* client) {
    s_client = client ? client : &kFileClient;
}

void DnSplashSetInstaller(uint32_t (*installData)(const char16_t folder[]),
                          void (*newerClient)(uint32_t programFileId)) {
    s_installData = installData ? installData : DnInstallData;
    s_newerClient = newerClient ? newerClient : DnNewerClientNeeded;
}

void DnSplashSetStart(const uint32_t baseIds[], uint32_t count, uint32_t exeProgramFileId) {
    s_startIds         = baseIds;
    s_startCount       = count;
    s_exeProgramFileId = exeProgramFileId;
}

uint32_t DnSplashRun(uint32_t install, uint32_t image, uint32_t updateOrRepair) {
    s_installMode = DnArchiveGetStatic() ? 0 : install;
    if (s_installMode && !InstallCheckElevation())
        return 0;
    InFolderGetDefault(DN_FOLDER_CHARS, DnSplashInstallFolder());
    Loop loop;
    for (;;) {
        bool windowOnly = false;
        if (loop.stage == STAGE_PROGRAM_CHECK && !ProgramCheck(&loop, updateOrRepair, &windowOnly))
            return 0;
        if (!windowOnly && loop.stage == STAGE_INSTALL) {
            // The connection is kept up while the player chooses.
            uint32_t programFileId;
            s_client->pump();
            loop.state = s_client->getState(&programFileId);
            s_client->getProgress(&loop.progress);
        } else if (!windowOnly && loop.stage == STAGE_MANIFEST) {
            if (!loop.task)
                loop.task = s_client->request(s_startIds, s_startCount, image ? kRequestFlagsImage : kRequestFlags);
            TaskStage(&loop, STAGE_DONE);
        }
        if (!s_dlg)
            s_dlg = s_installMode ? DnInstallSplashCreate() : DnPatchSplashCreate();
        ASSERTMSG(s_dlg, "s_dlg");
        ASSERTMSG(loop.state != ~0u, "state != (EFileCliState)-1");
        // A quit request (SIGINT, SIGTERM) ends the splash as closing its window
        // does: the context makes no other pass while the splash runs.
        if (OsQuitSignalTake()) {
            LogMsg(LOG_DEBUG, "DnSplash: a quit request ends the download window");
            break;
        }
        if (!s_dlg->Update(loop.state, loop.progress)) {
            LogMsg(LOG_DEBUG, "DnSplash: the download window was closed");
            break;
        }
        if (loop.stage == STAGE_INSTALL && s_dlg->ReadyToLaunch()) {
            if (s_installData(DnSplashInstallFolder())) {
                loop.stage = STAGE_MANIFEST;
            } else {
                DnInstallSplashShowInstallFailure(s_dlg);
                loop.stage = STAGE_FAILED;
            }
        } else if (loop.stage == STAGE_DONE) {
            WndRedraw(s_dlg);
            return image ? 0 : 1;
        }
        IoSleep(kLoopSleepMs);
    }
    DnSplashClose();
    return 0;
}

void DnSplashClose() {
    delete s_dlg;
    s_dlg = nullptr;
}

// The file server's executable is not signed with a key this client knows, so
// it is never started; the client is updated through its package instead.
bool DnSplashLaunchExe(uint32_t programFileId) {
    LogMsg(LOG_ERROR, "DnSplash: program file %#x is not signed; it is not started (update the client package)",
           programFileId);
    return false;
}

uint32_t DnInstallerDialogRun(const char16_t installPath[], uint32_t uninstall) {
    DnInstallerDialog dlg;
    DnInstallerDialogCreate(&dlg, installPath, uninstall);
    while (dlg.m_result == -1) {
        // A quit request closes it as the window's own close does.
        if (!WndPumpMessages(true) || OsQuitSignalTake())
            dlg.m_result = DN_INSTALLER_CLOSED;
    }
    int32_t result = dlg.m_result;
    DnDlgDestroy(&dlg);
    return uint32_t(result);
}
