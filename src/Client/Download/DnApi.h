// The download controller: the game's face of the file client. It claims the
// single instance and opens the data archives, starts and stops the file
// client, decides whether the executable must be updated and when the game
// may start, takes download requests from the rest of the game and keeps the
// cancelable ones, and reports progress and completion.
#pragma once
#include <cstdint>

#include "Client/Download/DnArchive.h"
#include "Client/Download/DnTrack.h"
#include "Net/FileCli/FcSrv.h"

// Request flags (DnRequestFiles).
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE       = 0x1;      // kept in list A
constexpr uint32_t DOWNLOAD_FLAG_TRACK_RELEASE    = 0x2;      // releases the tracker's hold afterwards
constexpr uint32_t DOWNLOAD_FLAG_NO_DEPENDS       = 0x4;
constexpr uint32_t DOWNLOAD_FLAG_LOW_PRIORITY     = 0x8;      // only with a cancelable flag
constexpr uint32_t DOWNLOAD_FLAG_URGENT           = 0x10;
constexpr uint32_t DOWNLOAD_FLAG_ALL_FILES        = 0x20;     // every file of the depend table
constexpr uint32_t DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000;  // kept in list B

// The task number of a kept request that could not be started (paused).
constexpr uint32_t DN_TASK_NOT_STARTED = 0xFFFFFFFF;

enum DnUpdateState : uint32_t {
    DN_UPDATE_DECIDING    = 0,
    DN_UPDATE_EXECUTABLE  = 1,
    DN_UPDATE_MANIFEST    = 2,
    DN_UPDATE_PATCHED     = 3,  // the executable was replaced: the program must end
    DN_UPDATE_DONE        = 4,  // the game may start
    DN_UPDATE_FAILED      = 5,
};

enum DnManifest : uint32_t {
    DN_MANIFEST_START  = 0,
    DN_MANIFEST_EXTRA  = 1,
    DN_MANIFEST_EXTRA2 = 2,
};

using DnDoneProc = void (*)();

// ---- Start-up and shutdown ----
void     DnEnable(uint32_t flag);
bool     DownloadIsEnabled();
// On the default context; 1 when the game may go on.
uint32_t DnInit();
// On the interactive context: the headless download, driven by DnUpdate.
void     DnStart(uint32_t image, uint32_t lookupFlags);
// On the interactive context: the download under the splash window; 1 when
// the game may start now.
uint32_t DnStartWithSplash(uint32_t install, uint32_t image, uint32_t updateOrRepair,
                           uint32_t lookupFlags);
// On the default context.
void     DnStop();
uint32_t DnUpdate();
// Self-update from a downloaded program file; false when it did not happen.
bool     DnInstallProgramFile(uint32_t image);
// The server's program is not this client: the player is told (a message
// dialog and the log) that a newer client comes through the package.
void     DnNewerClientNeeded(uint32_t programFileId);
// Installs the game's data in the folder (recorded as the install path) and
// moves the archive there, the file client following it; 0 on failure.
uint32_t DnInstallData(const char16_t folder[]);

// ---- Requests and progress (interactive context) ----
void     DnRequestFiles(uint32_t count, const uint32_t baseIds[], uint32_t flags);
void     DnCancelAll();
void     DnRequestExtras();
void     DnRequestManifest1();
// 0..4, the interface's state; in every mode but 0 requests are batched.
void     DnSetMode(uint32_t mode);
void     DnSetPaused(uint32_t flag);
// 1 while a cinematic plays: transfers are held back as when paused; at 0
// the held-back ones are requested again (unless paused).
void     DnSetCinematic(uint32_t flag);
// The callback runs once the files asked for so far are downloaded, or with
// complete set once the file client has nothing left to do.
void     DnWhenDone(DnDoneProc callback, uint32_t complete);
void     DnRemoveCallback(DnDoneProc callback);
// The tracker's second flag: a loading screen follows the download.
bool     DnTestTrackFlag();
bool     DnIsDownloading();
void     DnPump();
void     DnProgress(uint32_t* value);
void     DnProgressEx(DnTrackStatus* status);

// A file (base id) that a user wants by its id and the archive lacks, such
// as a sound played by id: asked for once; true while it may still come. The
// file client having nothing left to do with the file still missing means no
// file server has it: false from then on.
bool     DnFileOnDemand(uint32_t baseId);

// ---- The file client as the controller uses it ----
// The file client itself unless a test puts its own in place.
struct DnFileClient {
    void     (*start)(HArchive primary, HArchive staticArchive, uint32_t lookupFlags);
    void     (*stop)();
    void     (*pump)();
    uint32_t (*request)(const uint32_t baseIds[], uint32_t count, uint32_t flags);
    uint32_t (*requestProgramFile)();
    void     (*cancelTask)(uint32_t task);
    uint32_t (*getState)(uint32_t* programFileId);
    uint32_t (*getTaskState)(uint32_t task);
    uint32_t (*getProgress)(FcProgress* progress);
    void     (*setMode)(uint32_t mode);
};
void DnSetFileClient(const DnFileClient* client);  // null: the file client
// The message dialog that tells the player why the program ends (null: DnError).
void DnSetMessageDialog(void (*show)(const char16_t text[]));
