/*
 * Owns the primary archive and the optional snapshot beside it, shared through one reference
 * count, and can copy an install from discs into the primary. DnArchiveOpen counts a reference and
 * opens both files at paths built from s_folder; the last DnArchiveClose lets the writes finish
 * and closes both. DnArchiveMoveTo swaps the archives under the holders of references, so handles
 * fetched earlier must be fetched again. DnArchiveInstallFromDisc needs the primary open and takes
 * the discs in order, checking each one's profile before copying it. The functions in s_os can be
 * replaced as a set.
 */
#include "Client/Download/DnArchive.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnArchiveDlg.h"
#include "Client/Download/DnError.h"
#include "Client/Download/DnText.h"

namespace {

constexpr uint32_t kOpenAttempts     = 10;
constexpr uint32_t kOpenRetryMs      = 500;
constexpr uint32_t kCopyProgressMs   = 500;
constexpr unsigned kPathChars        = 1024;
constexpr unsigned kMessageBytes     = 4096;

void SystemDiscPath(char16_t out[], unsigned chars) {
    InstallGetCd(out, chars);
}

// Filled by position, so the entries must stay in the member order of DnArchiveOs.
const DnArchiveOs kSystemOs = {
    FileArchiveOpen,     IoSleep,          ExeTimeGetMs,    PathGetInstanceFile,
    InstallCheckElevation, SystemDiscPath, InstallSetChapter, DnError,
    DnArchiveInstallBegin, DnArchiveInstallPercent, DnArchiveInsertDisc, DnArchiveInstallEnd,
};

const DnArchiveOs* s_os = &kSystemOs;
HArchive           s_archive;
HArchive           s_snapshot;
// Counts calls, not successes: DnArchiveOpen raises it even when nothing is opened, so each open
// needs one close.
uint32_t           s_archiveRefCount;
char16_t           s_folder[kPathChars];  // empty: the executable's folder
bool               s_createdHere;         // this run made the primary archive

bool FileExists(const char16_t path[]) {
    return PathIsFile(path);
}

void CloseArchive(HArchive* archive) {
    if (*archive)
        HandleClose(HandleRecOf(*archive));
    *archive = nullptr;
}

void ShowOpenFailure(const char16_t path[]) {
    char message[kMessageBytes];
    StrPrintfA(message, kMessageBytes, DnTextGet(DNTEXT_ARCHIVE_FAILED), path);
    char16_t text[kMessageBytes];
    StrUtf8ToUnicode(text, message, kMessageBytes);
    s_os->error(text);
}

// Another program (or a second copy) may hold the file for a moment.
HArchive OpenPrimary(const char16_t path[], bool* mustEnd) {
    // Ten attempts with nine pauses of 500 ms wait 4.5 seconds in all, besides the time the opens
    // take.
    for (uint32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt) {
            // Asked once, after the first failure. On false, mustEnd tells DnArchiveOpen to end
            // without the failure message.
            if (attempt == 1 && !s_os->checkElevation()) {
                *mustEnd = true;
                return nullptr;
            }
            s_os->sleep(kOpenRetryMs);
        }
        uint32_t error   = FILE_SUCCESS;
        HArchive archive = s_os->archiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, DnArchiveRepairProgress);
        DnArchiveRepairEnd();
        if (archive)
            return archive;
        LogMsg(LOG_ERROR, "DnArchive: cannot open %S (error %u), attempt %u", path, error, attempt + 1);
    }
    return nullptr;
}

}  // namespace

void DnArchiveSetOs(const DnArchiveOs* os) {
    s_os = os ? os : &kSystemOs;
}

uint32_t DnArchiveOpen(uint32_t open) {
    ++s_archiveRefCount;
    // With open 0 the call takes a reference only, and so does any call while the archive is
    // already open.
    if (s_archive || !open)
        return 1;

    char16_t path[kPathChars];
    // The snapshot is optional: a missing file is passed over in silence, another error is logged,
    // and the primary is opened either way.
    if (DnArchiveGetPath(path, kPathChars, u".snapshot")) {
        uint32_t error = FILE_SUCCESS;
        s_snapshot     = s_os->archiveOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error, nullptr);
        if (!s_snapshot && error != FILE_ERROR_NOT_FOUND)
            LogMsg(LOG_ERROR, "DnArchive: cannot open %S (error %u); going on without it", path, error);
    }

    if (!DnArchiveGetPath(path, kPathChars, u".dat")) {
        LogMsg(LOG_ERROR, "DnArchive: the archive's folder is unknown");
        OsExitCodeSet(1);
        CloseArchive(&s_snapshot);
        return 0;
    }
    bool mustEnd  = false;
    // Must be read before OpenPrimary, which can create the file; DnArchiveMoveTo deletes the old
    // archive only if this run made it.
    s_createdHere = !FileExists(path);
    s_archive     = OpenPrimary(path, &mustEnd);
    if (!s_archive) {
        CloseArchive(&s_snapshot);
        if (!mustEnd)
            ShowOpenFailure(path);
        OsExitCodeSet(1);
        return 0;
    }
    OsFileAllowEveryone(path);
    FileArchiveSetDefault(s_archive);
    if (s_snapshot)
        FileArchiveAddSearch(s_snapshot);
    return 1;
}

namespace {

void CloseBoth() {
    // Everything written reaches the disk before the last release, so the
    // next open reads the file rather than an object still finishing writes.
    if (s_archive) {
        FileArchiveSetAutoFlush(s_archive, true);
        ExeFileArchiveWaitIdle(FileGetExeFile(s_archive));
    }
    CloseArchive(&s_archive);
    CloseArchive(&s_snapshot);
}

}  // namespace

void DnArchiveClose() {
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    if (--s_archiveRefCount)
        return;
    CloseBoth();
}

// Null or an empty string goes back to the executable's folder. Archives already open stay where
// they are.
void DnArchiveSetFolder(const char16_t folder[]) {
    StrCopy(s_folder, folder ? folder : u"", kPathChars);
}

bool DnArchiveGetPath(char16_t out[], unsigned chars, const char16_t extension[]) {
    if (!s_folder[0])
        return s_os->instanceFile(out, chars, extension);
    return PathCombine(out, s_folder, PropGetProductCode(), chars) &&
           PathSetDefaultExtension(out, out, extension, chars);
}

// Nothing is copied: the archive in the new folder is opened, or made if there is none. Returns 0
// when that fails, with the old folder set again but no archive open.
uint32_t DnArchiveMoveTo(const char16_t folder[]) {
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    char16_t from[kPathChars], to[kPathChars];
    bool     had = s_archive && DnArchiveGetPath(from, kPathChars, u".dat");
    char16_t old[kPathChars];
    StrCopy(old, s_folder, kPathChars);
    DnArchiveSetFolder(folder);
    // The same file needs no reopening, and going on could delete it at the step that removes the
    // old archive.
    if (had && DnArchiveGetPath(to, kPathChars, u".dat") && !StrCmp(from, to))
        return 1;
    bool createdHere = s_createdHere;
    // The default archive is the process's, set and dropped on the default
    // context; nothing else uses it while the install moves it.
    PropContext* context = PropContextGet();
    PropContextSet(nullptr);
    CloseBoth();
    // The archive this run made only to connect goes; one that was there stays.
    if (had && createdHere && !PathDeleteFile(from))
        LogMsg(LOG_ERROR, "DnArchive: cannot remove %S", from);
    s_createdHere = false;
    // CloseBoth ignores the count, which must survive for the holders of references: with 2 of
    // them it goes from 2 to 0, to 1 in DnArchiveOpen, and back to 2.
    uint32_t count    = s_archiveRefCount;
    s_archiveRefCount = 0;
    uint32_t opened   = DnArchiveOpen(1);
    s_archiveRefCount = count;
    PropContextSet(context);
    if (!opened)
        DnArchiveSetFolder(old);
    return opened;
}

// The tracker calls this around every download; a headless run or a window
// test without the instance's archive has nothing to flush.
void DnArchiveSetAutoFlush(uint32_t flag) {
    if (s_archive && s_archiveRefCount)
        FileArchiveSetAutoFlush(s_archive, flag != 0);
}

HArchive DnArchiveGetPrimary() {
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    return s_archive;
}

// Null when there is no snapshot or it could not be opened.
HArchive DnArchiveGetStatic() {
    ASSERTMSG(s_archiveRefCount, "s_archiveRefCount");
    return s_snapshot;
}

// ---- Install from disc ------------------------------------------------------------

namespace {

struct DiscInfo {
    uint32_t bytes;        // this disc's archive
    uint32_t seriesBytes;  // every disc of the chapter
    uint32_t disc;
    uint32_t lastDisc;
    int32_t  chapter;
};

struct DiscInstall {
    char16_t discPath[kPathChars];
    bool     known;  // the series values below were read
    uint64_t seriesBytes;
    uint32_t lastDisc;
    int32_t  chapter;
    uint64_t byteStart;  // bytes of the discs already installed
    uint32_t discBytes;
    uint32_t lastProgress;
    bool     shown;
    bool     alive;
};

// The profile beside the disc's data folder.
bool ReadDiscInfo(const char16_t discPath[], DiscInfo* info) {
    char16_t path[kPathChars];
    if (!PathCombine(path, discPath, u"../CDROM.ini", kPathChars))
        return false;
    HProfile profile = ProfileCreate();
    bool     read    = ProfileAddFile(profile, path);
    if (read) {
        info->bytes       = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 0, 0);
        info->seriesBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 0, 1);
        info->disc        = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 0, 0);
        info->lastDisc    = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 0, 1);
        info->chapter     = ProfileGetInt(profile, u"CDROM", u"Chapter", 0, 0);
    }
    ProfileClose(profile);
    return read;
}

// Whether the disc in the drive is disc N of the chapter being installed.
bool DiscIsRight(DiscInstall* install, const DiscInfo& info, uint32_t disc) {
    // The percent divides by both sizes: a disc that gives 0 cannot be installed.
    if (!info.bytes || !info.seriesBytes) {
        LogMsg(LOG_ERROR, "DnArchive: CDROM.ini of disc %u gives %u bytes of %u in all; the disc is refused",
               info.disc, info.bytes, info.seriesBytes);
        return false;
    }
    // The first disc with usable sizes fixes the series, even if its number is not the one wanted;
    // from then on discs of another chapter are refused.
    if (!install->known) {
        install->known       = true;
        install->seriesBytes = info.seriesBytes;
        install->lastDisc    = info.lastDisc;
        install->chapter     = info.chapter;
    }
    if (info.disc != disc || info.chapter != install->chapter) {
        LogMsg(LOG_ERROR, "DnArchive: disc %u of chapter %d is in the drive; disc %u of chapter %d is wanted",
               info.disc, info.chapter, disc, install->chapter);
        return false;
    }
    install->discBytes = info.bytes;
    return true;
}

void DiscArchivePath(const char16_t discPath[], uint32_t disc, char16_t out[]) {
    char16_t name[64];
    // The first disc's archive is named by the product code alone, the second's by the code and
    // its number, as in CODE2.dat.
    if (disc == 1)
        StrPrintf(name, 64, u"%s.dat", PropGetProductCode());
    else
        StrPrintf(name, 64, u"%s%u.dat", PropGetProductCode(), disc);
    PathCombine(out, discPath, name, kPathChars);
}

uint32_t CopyPercent(const DiscInstall& install, uint64_t done, uint64_t total) {
    // With 600 bytes from earlier discs, a disc of 300 and a series of 1000, half the disc gives
    // 600 + 150 = 750, so 75 percent. The 128-bit product cannot overflow, and a total of 0 counts
    // the disc as done.
    uint64_t disc     = total ? uint64_t((unsigned __int128)done * install.discBytes / total) : install.discBytes;
    uint64_t position = install.byteStart + disc;
    uint64_t percent  = position * 100 / install.seriesBytes;
    return percent > 100 ? 100 : uint32_t(percent);
}

uint32_t CopyProgress(void* context, uint64_t done, uint64_t total) {
    auto*    install = static_cast<DiscInstall*>(context);
    uint32_t now     = s_os->clock();
    // The unsigned difference holds when the clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms,
    // enough for an update. Between updates the last answer is returned again.
    if (!install->shown || now - install->lastProgress >= kCopyProgressMs) {
        install->shown        = true;
        install->lastProgress = now;
        install->alive        = s_os->installPercent(CopyPercent(*install, done, total));
    }
    return install->alive;
}

// Asks for the disc until its profile names it; false when the player gave up.
bool WaitForDisc(DiscInstall* install, uint32_t disc) {
    for (;;) {
        DiscInfo info{};
        // The profile is read before asking, so the right disc already in the drive brings no
        // prompt.
        if (ReadDiscInfo(install->discPath, &info) && DiscIsRight(install, info, disc))
            return true;
        if (!s_os->insertDisc(disc))
            return false;
    }
}

HArchive OpenDiscArchive(DiscInstall* install, uint32_t disc) {
    char16_t path[kPathChars];
    DiscArchivePath(install->discPath, disc, path);
    for (;;) {
        uint32_t error   = FILE_SUCCESS;
        HArchive archive = s_os->archiveOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error, nullptr);
        if (archive)
            return archive;
        LogMsg(LOG_ERROR, "DnArchive: cannot open %S on disc %u (error %u)", path, disc, error);
        if (!s_os->insertDisc(disc))
            return nullptr;
    }
}

// False when the player gave up.
bool CopyDisc(DiscInstall* install, HArchive source) {
    // This is only logged: the copy goes on, and CopyPercent stays at its limit of 100.
    if (install->byteStart >= install->seriesBytes)
        LogMsg(LOG_ERROR, "DnArchive: the discs before this one hold %llu of the chapter's %llu bytes",
               (unsigned long long)install->byteStart, (unsigned long long)install->seriesBytes);
    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(FileGetExeFile(source), &listing);
    if (!listing.Count()) {
        LogMsg(LOG_ERROR, "DnArchive: the disc's archive holds no files");
        return true;
    }
    bool canceled = false;
    // Reset for each disc, so that its first progress call reports at once instead of falling
    // within the pause after the previous disc's last update.
    install->shown = false;
    install->alive = true;
    ExeFileArchiveCopy(FileGetExeFile(source), FileGetExeFile(s_archive), &listing, CopyProgress, install,
                       &canceled);
    return !canceled;
}

}  // namespace

uint32_t DnArchiveInstallFromDisc() {
    ASSERTMSG(s_archive, "s_archive");
    auto* install = new DiscInstall{};
    s_os->discPath(install->discPath, kPathChars);
    // Without a disc path there is nothing to install, which counts as success.
    if (!install->discPath[0]) {
        delete install;
        return 1;
    }
    s_os->installBegin();
    bool gaveUp = false;
    for (uint32_t disc = 1; !gaveUp; ++disc) {
        if (!WaitForDisc(install, disc)) {
            gaveUp = true;
            break;
        }
        HArchive source = OpenDiscArchive(install, disc);
        if (!source) {
            gaveUp = true;
            break;
        }
        gaveUp = !CopyDisc(install, source);
        CloseArchive(&source);
        // lastDisc is known only once WaitForDisc has accepted a disc, so the end is tested here.
        // The chapter is recorded only after the last disc, and only if the player did not give
        // up.
        if (disc >= install->lastDisc) {
            if (!gaveUp)
                s_os->setChapter(install->chapter);
            break;
        }
        // Discs of 600 and 300 bytes start their percent at 0 and at 600 bytes.
        install->byteStart += install->discBytes;
    }
    // Reached on every way out after installBegin, so the two calls stay paired.
    s_os->installEnd();
    delete install;
    return gaveUp ? 0 : 1;
}
