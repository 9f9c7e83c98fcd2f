// Requests reach the file client one task per call, or, in the interface
// modes 1 to 4, one task per run of requests with the same flags.
// Cancelable requests are kept so that a pause can cancel them and a resume
// start them again.
#include "Client/Download/DnApi.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsMutex.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Download/DnBloat.h"
#include "Client/Download/DnError.h"
#include "Client/Download/DnSplash.h"
#include "Client/Download/DnText.h"
#include "Client/Net/Cli/GcStore.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"

namespace {

constexpr char     INSTANCE_NAME[]     = "Kestrovane Umbrasel";
constexpr uint32_t ERROR_TEXT_CHARS    = 1024;

constexpr uint32_t FC_MODE_AT_ONCE    = 1;
constexpr uint32_t FC_MODE_BACKGROUND = 0x40000002;
constexpr uint32_t FC_MODE_IN_GAME    = 0xC0000002;

constexpr uint32_t LIST_A = 0;
constexpr uint32_t LIST_B = 1;

const FcBloatProcs kBloat = {DnBloatClassify, DnBloat};

void StartFileClient(HArchive primary, HArchive staticArchive, uint32_t lookupFlags) {
    DnBloatStart(primary);
    FcArchiveSetBloat(&kBloat);
    FcStart(primary, staticArchive, lookupFlags);
}

void StopFileClient() {
    FcStop();
    DnBloatStop();
}

const DnFileClient kFileClient = {StartFileClient, StopFileClient, FcPump,         FcRequest,
                                  FcRequestProgramFile, FcCancelTask, FcGetState, FcGetTaskState,
                                  FcGetProgress,   FcSetMode};

// One cancelable request, with its own copy of the ids so that it can be started again after the
// caller's array is gone. The task is DN_TASK_NOT_STARTED while the request is held back.
struct Kept {
    std::vector<uint32_t> baseIds;
    uint32_t              flags;
    uint32_t              task;
};

struct State {
    bool                    enabled;
    bool                    paused;        // held back: asked for by the interface or a cinematic
    bool                    userPaused;
    bool                    cinematic;
    // Set by each started request and cleared only when progress shows the files downloaded, or by
    // DnStop; DnWhenDone decides by it whether to wait.
    bool                    outstanding;
    bool                    started;
    bool                    storeInArchive;
    uint32_t                image;
    uint32_t                batchMode;
    uint32_t                batchFlags;
    std::vector<uint32_t>   batch;
    std::vector<Kept>       kept[2];
    std::vector<DnDoneProc> downloaded;
    std::vector<DnDoneProc> complete;
    std::unordered_set<uint32_t> onDemand;  // asked for by their users, not yet judged
    std::unordered_set<uint32_t> notServed;
    uint32_t                updateState;
    uint32_t                updateTask;
    uint32_t                lookupFlags;
};

State               s;
const DnFileClient* s_fc = &kFileClient;
void (*s_message)(const char16_t text[]) = DnError;

void AssertInteractive() {
    ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
}

bool IsCancelable(uint32_t flags) {
    return flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA);
}

uint32_t FileClientFlags(uint32_t flags) {
    uint32_t fcFlags = (flags & DOWNLOAD_FLAG_URGENT)         ? FC_PRIORITY_URGENT
                       : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? FC_PRIORITY_LOW
                                                              : FC_PRIORITY_NORMAL;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDS)
        fcFlags |= FC_REQUEST_NO_DEPENDS;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        fcFlags |= FC_REQUEST_ALL_FILES;
    return fcFlags;
}

// The loading screen is what starts the tracker with its loading bit.
bool LoadingScreenActive() {
    return DnTrackIsLoading();
}

// Checked where a request is made: a batch flushed, or a kept request resumed,
// while the loading screen shows was made before it.
void CheckRequest(uint32_t flags) {
    if (flags & DOWNLOAD_FLAG_LOW_PRIORITY) {
        ASSERTMSG(IsCancelable(flags), "flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)");
        ASSERTMSG(!LoadingScreenActive(), "!ITrackIsLoadingScreenActive()");
    }
}

// Starts one task. A cancelable request made while held back gets no task and leaves outstanding
// alone; one that is not cancelable goes out even then. For a resume to find the request, the
// caller must also pass it to Keep.
uint32_t StartRequest(const uint32_t baseIds[], uint32_t count, uint32_t flags) {
    ASSERTMSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    if (s.paused && IsCancelable(flags))
        return DN_TASK_NOT_STARTED;
    uint32_t task = s_fc->request(baseIds, count, FileClientFlags(flags));
    s.outstanding = true;
    return task;
}

void Keep(const uint32_t baseIds[], uint32_t count, uint32_t flags, uint32_t task) {
    uint32_t list;
    // With both cancelable flags set the request goes to list B only.
    if (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA)
        list = LIST_B;
    else if (flags & DOWNLOAD_FLAG_CANCELABLE)
        list = LIST_A;
    else
        return;
    s.kept[list].push_back({std::vector<uint32_t>(baseIds, baseIds + count), flags, task});
}

void StartAndKeep(const uint32_t baseIds[], uint32_t count, uint32_t flags) {
    // The request is kept even when StartRequest returned DN_TASK_NOT_STARTED: that entry is what
    // HoldBack starts on resume.
    Keep(baseIds, count, flags, StartRequest(baseIds, count, flags));
    if (flags & DOWNLOAD_FLAG_TRACK_RELEASE)
        DnTrackRelease();
}

void FlushBatch() {
    if (s.batch.empty())
        return;
    std::vector<uint32_t> batch;
    batch.swap(s.batch);
    StartAndKeep(batch.data(), uint32_t(batch.size()), s.batchFlags);
}

// Any state but complete counts, a failed task included, so a pause keeps such a request and the
// resume asks for it again.
bool Unfinished(const Kept& kept) {
    return kept.task != DN_TASK_NOT_STARTED && s_fc->getTaskState(kept.task) != FILECLI_STATE_COMPLETE;
}

void CancelList(uint32_t list) {
    for (const Kept& kept : s.kept[list]) {
        if (Unfinished(kept))
            s_fc->cancelTask(kept.task);
    }
    s.kept[list].clear();
}

void RequestManifest(uint32_t manifest, uint32_t flags) {
    uint32_t        count;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    DnRequestFiles(count, ids, flags);
}

// Each is taken off the list before it runs, so that it may add itself again.
void RunCallbacks(std::vector<DnDoneProc>* list) {
    // The last entry runs first, and DnWhenDone keeps the lists sorted by address, so callbacks
    // cannot rely on the order they were added in.
    while (!list->empty()) {
        DnDoneProc callback = list->back();
        list->pop_back();
        callback();
    }
}

void ProgressCallbacks(uint32_t state, const FcProgress& progress) {
    // Until every task is expanded the total does not yet count their files.
    if (!progress.unresolved && progress.downloadIndex == progress.totalFileCount) {
        s.outstanding = false;
        RunCallbacks(&s.downloaded);
    }
    if (state == FILECLI_STATE_COMPLETE) {
        // While held back, the file client may be complete only because its tasks were cancelled;
        // clearing the lists then would leave the resume nothing to start.
        if (!s.paused) {
            s.kept[LIST_A].clear();
            s.kept[LIST_B].clear();
        }
        RunCallbacks(&s.complete);
    }
}

void ReadProgress(DnTrackStatus* status) {
    // Flushing first makes the open batch count in this reading, and the status is taken before
    // the callbacks, which may start new requests.
    FlushBatch();
    s_fc->pump();
    FcProgress progress{};
    uint32_t   state = s_fc->getProgress(&progress);
    DnTrackGetStatus(state, &progress, status);
    ProgressCallbacks(state, progress);
}

void StartDownload(uint32_t lookupFlags) {
    s.lookupFlags = lookupFlags;
    s_fc->start(DnArchiveGetPrimary(), DnArchiveGetStatic(), lookupFlags);
    s.started = true;
    // Requests batched before the file client ran go out now; batching then ends until DnSetMode
    // turns it on again.
    FlushBatch();
    s.batchMode = 0;
    s_fc->setMode(FC_MODE_AT_ONCE);
}

uint32_t Refuse() {
    // The shutdown's DnStop always drops one archive reference.
    DnArchiveOpen(0);
    return 0;
}

void ShowAlreadyRunning() {
    char16_t text[ERROR_TEXT_CHARS];
    StrUtf8ToUnicode(text, DnTextGet(DNTEXT_ALREADY_RUNNING), ERROR_TEXT_CHARS);
    DnError(text);
    OsExitCodeSet(1);
}

void UpdateDecide() {
    s_fc->pump();
    uint32_t programFileId = 0;
    uint32_t state         = s_fc->getState(&programFileId);
    if (state != FILECLI_STATE_COMPLETE && state != FILECLI_STATE_CONNECT_FAILURE)
        return;
    if (!programFileId) {
        s.updateState = DN_UPDATE_FAILED;
    } else if (state == FILECLI_STATE_COMPLETE && programFileId != ConstGetExeFileId()) {
        DnNewerClientNeeded(programFileId);
        s.updateState = DN_UPDATE_FAILED;
    } else {
        // Also reached after a connect failure when a program file id is known: the start manifest
        // is then tried all the same. The request goes through StartRequest alone and is not kept,
        // so neither a pause nor DnCancelAll touches it.
        uint32_t        count;
        const uint32_t* ids = ConstManifestGet(DN_MANIFEST_START, &count);
        s.updateTask  = StartRequest(ids, count, DOWNLOAD_FLAG_URGENT | (s.image ? DOWNLOAD_FLAG_ALL_FILES : 0));
        s.updateState = DN_UPDATE_MANIFEST;
        s_fc->pump();
    }
}

void UpdateManifest() {
    uint32_t state = s_fc->getTaskState(s.updateTask);
    if (state > FILECLI_STATE_COMPLETE)
        s.updateState = DN_UPDATE_FAILED;
    else if (state == FILECLI_STATE_COMPLETE)
        s.updateState = DN_UPDATE_DONE;
}

}  // namespace

// Swap the client only while it is stopped: calls go straight through the pointer, so a later stop
// would reach the new client and leave the old one running.
void DnSetFileClient(const DnFileClient* client) {
    s_fc = client ? client : &kFileClient;
}

void DnSetMessageDialog(void (*show)(const char16_t text[])) {
    s_message = show ? show : DnError;
}

// ---- Start-up and shutdown ----

void DnEnable(uint32_t flag) {
    s.enabled = flag != 0;
    if (!s.enabled) {
        s.kept[LIST_A].clear();
        s.kept[LIST_B].clear();
    }
}

bool DownloadIsEnabled() {
    return s.enabled;
}

// Takes one archive reference on each path, through Refuse or DnArchiveOpen, to match the one
// close in DnStop. A failed DnArchiveOpen(1) has counted its reference already and so must not go
// through Refuse.
uint32_t DnInit() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    if (!OsPatchFinish())
        return Refuse();
    bool failed = false;
    if (OsSingleInstance(INSTANCE_NAME, &failed)) {
        if (failed)
            ShowAlreadyRunning();
        return Refuse();
    }
    if (!DnArchiveOpen(1))
        return 0;
    GcStoreUseArchive(DnArchiveGetPrimary());
    s.storeInArchive = true;
    return 1;
}

void DnStart(uint32_t image, uint32_t lookupFlags) {
    AssertInteractive();
    if (!s.enabled)
        return;
    StartDownload(lookupFlags);
    s.image       = image;
    s.updateState = DN_UPDATE_DECIDING;
    s.updateTask  = 0;
}

uint32_t DnStartWithSplash(uint32_t install, uint32_t image, uint32_t updateOrRepair, uint32_t lookupFlags) {
    AssertInteractive();
    if (!s.enabled)
        return 1;
    StartDownload(lookupFlags);
    uint32_t        count;
    const uint32_t* ids = ConstManifestGet(DN_MANIFEST_START, &count);
    DnSplashSetStart(ids, count, ConstGetExeFileId());
    return DnSplashRun(install, image, updateOrRepair);
}

// The file client stops and the store lets go of the archive before DnArchiveClose, which may
// close the archive both use. The on-demand sets are emptied, so a file found missing in this run
// can be asked for again in the next.
void DnStop() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    DnSplashClose();
    if (s.started) {
        s.started = false;
        s_fc->stop();
    }
    if (s.storeInArchive) {
        s.storeInArchive = false;
        GcStoreUseArchive(nullptr);
    }
    DnArchiveClose();
    s.kept[LIST_A].clear();
    s.kept[LIST_B].clear();
    s.batch.clear();
    s.outstanding = false;
    s.onDemand.clear();
    s.notServed.clear();
}

uint32_t DnUpdate() {
    AssertInteractive();
    if (!s.enabled)
        return DN_UPDATE_DONE;
    // A batch holds one tick's requests: nothing else is sure to flush it
    // (progress is read only while something is known to be downloading),
    // and a batch left open is never fetched.
    FlushBatch();
    s_fc->pump();
    switch (s.updateState) {
        case DN_UPDATE_DECIDING:
            UpdateDecide();
            break;
        case DN_UPDATE_MANIFEST:
            UpdateManifest();
            break;
        default:
            break;
    }
    return s.updateState;
}

void DnNewerClientNeeded(uint32_t programFileId) {
    LogMsg(LOG_ERROR, "DnApi: the file server announces program file %#x, not this client's %#x: a newer "
                      "client is needed, and it comes through the package",
           programFileId, ConstGetExeFileId());
    char16_t text[ERROR_TEXT_CHARS];
    StrUtf8ToUnicode(text, DnTextGet(DNTEXT_NEWER_CLIENT), ERROR_TEXT_CHARS);
    s_message(text);
}

// The order matters: the file client stops and the store is detached while the old archive is
// still open, and both come back only with the new one. When the move fails they stay off, with
// started and storeInArchive false, so DnStop does not undo them a second time.
uint32_t DnInstallData(const char16_t folder[]) {
    if (!InstallRunData(folder)) {
        LogMsgW(LOG_ERROR, u"DnApi: the game could not be installed in %s", folder);
        return 0;
    }
    // The archive moves to the folder chosen, with the file client that writes it.
    bool started = s.started;
    if (started) {
        s.started = false;
        s_fc->stop();
    }
    if (s.storeInArchive)
        GcStoreUseArchive(nullptr);
    uint32_t moved = DnArchiveMoveTo(folder);
    if (moved && s.storeInArchive)
        GcStoreUseArchive(DnArchiveGetPrimary());
    s.storeInArchive = s.storeInArchive && moved;
    if (!moved) {
        LogMsgW(LOG_ERROR, u"DnApi: the archive could not be made in %s", folder);
        return 0;
    }
    if (started)
        StartDownload(s.lookupFlags);
    LogMsgW(LOG_DEBUG, u"Installed the game's data in %s", folder);
    return 1;
}

// Starting a program file from the file server is only safe when it is signed
// with a key built into the client; this build carries none, so self-update is
// off and the client is updated through its package.
bool DnInstallProgramFile(uint32_t) {
    uint32_t programFileId = 0;
    s_fc->getState(&programFileId);
    LogMsg(LOG_ERROR, "DnApi: program file %#x is not signed with a key of this client; it is not installed "
                      "(update the client package)", programFileId);
    return false;
}

// ---- Requests and progress ----

void DnRequestFiles(uint32_t count, const uint32_t baseIds[], uint32_t flags) {
    if (!count || !s.enabled)
        return;
    CheckRequest(flags);
    // A run ends when the flags change: requests with flags 0x1, 0x1 and 0x10 make one task of the
    // first two, and the third opens a new batch.
    if (!s.batch.empty() && (!s.batchMode || flags != s.batchFlags))
        FlushBatch();
    if (s.batchMode) {
        s.batch.insert(s.batch.end(), baseIds, baseIds + count);
        s.batchFlags = flags;
        return;
    }
    StartAndKeep(baseIds, count, flags);
}

namespace {

// Runs as a complete callback, when the file client has nothing left to do: an id still missing
// then goes to notServed and is refused until DnStop.
void JudgeOnDemand() {
    for (uint32_t id : s.onDemand)
        if (!FileIdExists(nullptr, id, 0))
            s.notServed.insert(id);
    s.onDemand.clear();
}

}  // namespace

bool DnFileOnDemand(uint32_t baseId) {
    if (!s.enabled || s.notServed.contains(baseId))
        return false;
    // Only the first call for an id makes a request, and it must come before DnWhenDone: with
    // nothing outstanding, JudgeOnDemand would run at once and mark the file as not served before
    // it was asked for.
    if (s.onDemand.insert(baseId).second) {
        DnRequestFiles(1, &baseId, DOWNLOAD_FLAG_URGENT);
        DnWhenDone(JudgeOnDemand, 1);
    }
    return true;
}

bool DnTestTrackFlag() {
    return DnTrackIsLoading();
}

void DnCancelAll() {
    // Cancelable requests still in the batch reach the lists only through the flush; without it
    // they would start after the cancel.
    FlushBatch();
    CancelList(LIST_A);
    CancelList(LIST_B);
}

void DnRequestExtras() {
    // Extras already started are cancelled first, so they do not run on beside the new ones. The
    // flags of the two manifests differ, so even in a batch mode they become separate tasks.
    CancelList(LIST_B);
    RequestManifest(DN_MANIFEST_EXTRA, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(DN_MANIFEST_EXTRA2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DnRequestManifest1() {
    CancelList(LIST_B);
    // Flags 0 make this request uncancelable, so a pause no longer holds the manifest back; the
    // second extra manifest is not asked for again.
    RequestManifest(DN_MANIFEST_EXTRA, 0);
}

void DnSetMode(uint32_t mode) {
    uint32_t fcMode;
    switch (mode) {
        case 0:
        case 3:
            fcMode = FC_MODE_AT_ONCE;
            break;
        case 1:
        case 2:
            fcMode = FC_MODE_BACKGROUND;
            break;
        case 4:
            fcMode = FC_MODE_IN_GAME;
            break;
        default:
            NO_VALID_CASE(mode);
    }
    // What was batched in the old mode goes out before the new one applies. Mode 3 shares mode 0's
    // file client setting but still batches.
    FlushBatch();
    s.batchMode = mode;
    s_fc->setMode(fcMode);
}

namespace {
void HoldBack(bool paused);
}

void DnSetPaused(uint32_t flag) {
    s.userPaused = flag != 0;
    HoldBack(s.userPaused || s.cinematic);
}

void DnSetCinematic(uint32_t flag) {
    s.cinematic = flag != 0;
    HoldBack(s.userPaused || s.cinematic);
}

namespace {
// Called with the pause and cinematic flags combined, it acts only when the result changes: a
// cinematic ending during a pause starts nothing. An open batch needs no step here, as
// StartRequest reads s.paused when the batch is flushed.
void HoldBack(bool paused) {
    if (paused == s.paused)
        return;
    s.paused = paused;
    for (std::vector<Kept>& list : s.kept) {
        if (paused) {
            // Finished requests are dropped; unfinished ones wait for the resume.
            std::erase_if(list, [](Kept& kept) {
                // Unfinished is false for a request without a task, so without this test it would
                // be erased as if it were done.
                if (kept.task == DN_TASK_NOT_STARTED)
                    return false;
                bool unfinished = Unfinished(kept);
                if (unfinished)
                    s_fc->cancelTask(kept.task);
                kept.task = DN_TASK_NOT_STARTED;
                return !unfinished;
            });
        } else {
            // StartRequest is used rather than StartAndKeep: the entry is already in its list, and
            // the tracker's hold must not be released a second time.
            for (Kept& kept : list)
                kept.task = StartRequest(kept.baseIds.data(), uint32_t(kept.baseIds.size()), kept.flags);
        }
    }
}
} // namespace

void DnWhenDone(DnDoneProc callback, uint32_t complete) {
    // The flush turns an open batch into outstanding work; otherwise the callback could run before
    // those files were even asked for.
    FlushBatch();
    if (!s.outstanding) {
        callback();
        return;
    }
    std::vector<DnDoneProc>& list = complete ? s.complete : s.downloaded;
    // The list stays sorted and free of duplicates, so a callback added several times runs once.
    // std::less gives function pointers a total order, which a plain < does not promise.
    auto it = std::lower_bound(list.begin(), list.end(), callback, std::less<DnDoneProc>());
    if (it == list.end() || *it != callback)
        list.insert(it, callback);
}

void DnRemoveCallback(DnDoneProc callback) {
    std::erase(s.downloaded, callback);
    std::erase(s.complete, callback);
}

bool DnIsDownloading() {
    return s.outstanding;
}

// Moves transfers on without reading progress, so no DnWhenDone callback runs from here and
// outstanding is not cleared; that takes DnProgress or DnProgressEx.
void DnPump() {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    FlushBatch();
    s_fc->pump();
}

void DnProgress(uint32_t* value) {
    DnTrackStatus status;
    ReadProgress(&status);
    *value = status.value;
}

void DnProgressEx(DnTrackStatus* status) {
    ReadProgress(status);
}
