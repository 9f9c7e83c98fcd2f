// Handles over the file manager's disk files and archives, and the archive
// search order. Everything below the handles is the file manager's
// (Base/Rtl/Exe/ExeFile.h), which holds its own lock around every call.
#include "Base/Rtl/File.h"

#include <atomic>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

// Both kinds of handle are created and looked up under this one key, so passing the key check
// doesn't tell an archive handle from a file handle. GetArchive tests the record's fields for
// that.
constexpr uint32_t FILE_ACCESS_KEY = HandleKey("file");
// Room for a full path; a longer one fails as a path that cannot be made full.
constexpr unsigned FULL_PATH_CHARS = 1024;

// One record serves three kinds of handle. A disk file sets m_standalone alone, an archive sets
// m_archive and leaves m_fileId at FILE_ID_UNUSED, and a file within an archive sets both
// m_archive and m_fileId. The record owns a reference on whatever it points to, given back in the
// destructor.
struct FileRec : HandleObject {
    ExeFileArchive*       m_archive    = nullptr;
    ExeFile*              m_standalone = nullptr;
    FileId                m_fileId     = FILE_ID_UNUSED;
    uint8_t               stream       = 0;
    uint32_t              m_flags      = 0;
    // Stays null while the handle has taken no stream, as when the file was absent at a read and
    // write open. FileWrite passes its address down, so the first write fills it in.
    ExeFileStream*        opened       = nullptr;
    // Counts the locks taken through this handle, including those on the static placeholders
    // below. It must be back at zero before the handle closes.
    std::atomic<uint32_t> m_lockCount{0};

    ~FileRec() override;
};

// Changed only in the default context (start-up and shutdown); neither holds a
// reference, so closing the handle takes the archive out of both.
FileRec*          s_defaultArchive;
// The order matters: opening and existence tests run from the last archive added to the first, so
// a later archive hides the same id in an earlier one.
TArray<FileRec*>  s_searchList;

void SetError(uint32_t* error, uint32_t value) {
    if (error)
        *error = value;
}

FileRec* GetRec(HandleRec* handle) {
    ASSERTMSG(handle, "handle");
    return static_cast<FileRec*>(HandleGetObject(handle, FILE_ACCESS_KEY));
}

FileRec* GetFile(HFile file) {
    return GetRec(HandleRecOf(file));
}

// Null stands for the default archive, which must then be set. The m_fileId test turns away a
// handle on a file within an archive, whose m_archive is set too.
FileRec* GetArchive(HArchive archive) {
    FileRec* rec = archive ? GetRec(HandleRecOf(archive)) : s_defaultArchive;
    ASSERTMSG(rec, "archivePtr");
    ASSERTMSG(rec->m_archive && !rec->m_fileId, "m_archive");
    return rec;
}

FileRec* GetReadable(HFile file) {
    FileRec* rec = GetFile(file);
    ASSERTMSG(rec->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    return rec;
}

// Takes the record out of the default and the search list before giving up its references, since
// both hold bare pointers to it.
FileRec::~FileRec() {
    ASSERTMSG(!m_lockCount, "!m_lockCount");
    if (s_defaultArchive == this) {
        ASSERTMSG(PropIsDefault(), "PropIsDefault()");
        s_defaultArchive = nullptr;
    }
    for (uint32_t i = 0; i < s_searchList.Count(); ++i) {
        if (s_searchList[i] != this)
            continue;
        // Asserted only once the record is found in the list, so handles that are in neither place
        // can close in any context.
        ASSERTMSG(PropIsDefault(), "PropIsDefault()");
        s_searchList.DeleteOrdered(i);
        break;
    }
    if (m_standalone) {
        ExeFileRelease(m_standalone);
        return;
    }
    // The stream goes back while this record still holds its archive reference, so the archive
    // can't go away first.
    ExeFileCloseInArchive(&opened);
    ExeFileArchiveRelease(m_archive);
}

// Both kinds of handle share the key; the type name tells them apart in reports.
HandleRec* Wrap(FileRec* rec, const char typeName[]) {
    ASSERTMSG((rec->m_archive != nullptr) != (rec->m_standalone != nullptr),
              "(m_archive != NULL) != (m_standalone != NULL)");
    return HandleCreate(rec, typeName, FILE_ACCESS_KEY, nullptr, nullptr);
}

// Fails for a path that can't be made full, an empty result, or one ending in a slash, such as
// "data/". The full[0] test must come before the last character is read, because a length of 0
// would index before the array.
bool MakeFullPath(char16_t full[FULL_PATH_CHARS], const char16_t path[], uint32_t* error) {
    // A name that ends in a folder (from a file's data, say) names no file.
    if (PathGetFull(full, path, FULL_PATH_CHARS) && full[0] && full[StrLen(full) - 1] != u'/')
        return true;
    SetError(error, FILE_ERROR_PATH);
    return false;
}

HFile OpenInArchive(FileRec* source, FileId fileId, uint8_t stream, uint32_t flags) {
    // The handle may not ask for access the archive was opened without. With flags 3 (read and
    // write) on an archive opened with 1, 3 & 3 & ~1 leaves 2 and the assertion fires; with flags
    // 0, a mere existence test, nothing is left.
    ASSERTMSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
              "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    ExeFileStream* opened = nullptr;
    if (!ExeFileOpenInArchive(source->m_archive, fileId, stream, flags, &opened))
        return nullptr;
    auto* rec     = new FileRec;
    rec->m_archive = source->m_archive;
    // The file handle takes its own archive reference, so it stays usable after the archive's
    // handle is closed.
    ExeFileArchiveAddRef(rec->m_archive);
    rec->m_fileId = fileId;
    rec->stream   = stream;
    rec->m_flags  = flags;
    rec->opened   = opened;
    return reinterpret_cast<HFile>(Wrap(rec, "HFile"));
}

// What a file in an archive gives before it has contents: opened for reading
// and writing while absent, it exists only from its first write on, and the
// file manager keeps no record for it until then.
const char16_t s_noContents[] = {0};
// Both placeholders are recognised by address, not by content, so they must stay separate static
// objects.
const char16_t s_noText[]     = {0xFEFF, 0};

bool HasNoContents(const FileRec* rec) {
    return rec->m_archive && !rec->opened;
}

// The contents of a readable handle, locked once more.
const void* LockContents(FileRec* rec, uint32_t* bytes) {
    const void* data;
    if (rec->m_standalone) {
        data = ExeFileLock(rec->m_standalone, bytes);
    } else if (HasNoContents(rec)) {
        data   = s_noContents;
        *bytes = 0;
    } else {
        data = ExeFileLockInArchive(rec->opened, bytes);
    }
    // Placeholder locks count too, so every lock through the handle is matched by one FileUnlock.
    ++rec->m_lockCount;
    return data;
}

}  // namespace

HFile FileOpen(const char16_t name[], uint32_t flags, uint32_t* error) {
    if (!name) {
        SetError(error, FILE_ERROR_BAD_ARGUMENT);
        return nullptr;
    }
    uint8_t stream;
    // A name that yields an archive id never reaches the disk: it opens in the default archive,
    // with the search list behind it.
    if (FileId fileId = ExtractArchiveFileId(name, &stream))
        return FileOpenIdInArchive(nullptr, fileId, stream, flags, error);

    char16_t full[FULL_PATH_CHARS];
    if (!MakeFullPath(full, name, error))
        return nullptr;
    uint32_t localError = FILE_SUCCESS;
    ExeFile* disk       = ExeFileOpen(full, flags, &localError);
    SetError(error, localError);
    if (!disk)
        return nullptr;
    auto* rec         = new FileRec;
    rec->m_standalone = disk;
    rec->m_flags      = flags;
    return reinterpret_cast<HFile>(Wrap(rec, "HFile"));
}

HFile FileOpenId(FileId fileId, uint32_t flags, uint32_t* error) {
    return FileOpenIdInArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpenIdInArchive(HArchive archive, FileId fileId, uint8_t stream, uint32_t flags,
                          uint32_t* error) {
    FileRec* source    = GetArchive(archive);
    // A write goes where it was asked, never into an archive found by searching.
    bool     searching = !archive && !(flags & FILE_OPEN_WRITE);
    if (fileId == FILE_ID_UNUSED) {
        SetError(error, FILE_ERROR_BAD_ARGUMENT);
        return nullptr;
    }
    HFile file = OpenInArchive(source, fileId, stream, flags);
    // Runs only while nothing has been found, from the last entry down. With two archives i is 1,
    // then 0, and then i-- yields 0 and ends the loop.
    for (uint32_t i = s_searchList.Count(); !file && searching && i--;)
        file = OpenInArchive(s_searchList[i], fileId, stream, flags);
    SetError(error, file ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND);
    return file;
}

HArchive FileArchiveOpen(const char16_t path[], uint32_t flags, uint32_t* error,
                         ExeArchiveProgressProc progress) {
    ASSERTMSG(path, "path");
    ASSERTMSG(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, nullptr)");
    char16_t full[FULL_PATH_CHARS];
    if (!MakeFullPath(full, path, error))
        return nullptr;
    uint32_t        localError = FILE_SUCCESS;
    ExeFileArchive* exe        = ExeFileArchiveOpen(full, flags, &localError, progress);
    SetError(error, localError);
    if (!exe)
        return nullptr;
    auto* rec      = new FileRec;
    rec->m_archive = exe;
    rec->m_flags   = flags;
    return reinterpret_cast<HArchive>(Wrap(rec, "HArchive"));
}

void FileArchiveSetDefault(HArchive archive) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    s_defaultArchive = archive ? GetArchive(archive) : nullptr;
}

// Lets a caller check before passing a null archive, which GetArchive asserts on when no default
// is set.
bool FileArchiveHasDefault() {
    return s_defaultArchive != nullptr;
}

void FileArchiveAddSearch(HArchive archive) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    ASSERTMSG(archive, "archive");
    s_searchList.Add(GetArchive(archive));
}

// No reference is added for the caller; the pointer is covered by the one the handle holds.
ExeFileArchive* FileGetExeFile(HArchive archive) {
    return GetArchive(archive)->m_archive;
}

ExeFile* FileGetExeFile(HFile file) {
    FileRec* rec = GetFile(file);
    ASSERTMSG(rec->m_standalone, "m_standalone");
    return rec->m_standalone;
}

bool FileIdExists(HArchive archive, FileId fileId, uint8_t stream) {
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId");
    if (ExeFileArchiveHasFile(GetArchive(archive)->m_archive, fileId, stream))
        return true;
    for (uint32_t i = s_searchList.Count(); !archive && i--;)
        if (ExeFileArchiveHasFile(s_searchList[i]->m_archive, fileId, stream))
            return true;
    return false;
}

// The name must carry an archive id; a plain disk path trips the assertion instead of returning
// false.
bool FileNameExists(HArchive archive, const char16_t name[]) {
    ASSERTMSG(name, "name");
    uint8_t stream;
    FileId  fileId = ExtractArchiveFileId(name, &stream);
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId");
    return FileIdExists(archive, fileId, stream);
}

bool FileGetIdRange(HArchive archive, FileId fileId, FileId* lowest, FileId* highest) {
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId");
    ASSERTMSG(lowest && highest, "lowest && highest");
    if (ExeFileArchiveGetIdRange(GetArchive(archive)->m_archive, fileId, lowest, highest))
        return true;
    // The first archive that gives a range settles the answer; ranges of several archives are not
    // merged.
    for (uint32_t i = 0; !archive && i < s_searchList.Count(); ++i)
        if (ExeFileArchiveGetIdRange(s_searchList[i]->m_archive, fileId, lowest, highest))
            return true;
    return false;
}

bool FileArchiveDelete(HArchive archive, FileId fileId) {
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId");
    return ExeFileArchiveDelete(GetArchive(archive)->m_archive, fileId);
}

bool FileDelete(const char16_t name[], uint32_t* error) {
    if (!name) {
        SetError(error, FILE_ERROR_BAD_ARGUMENT);
        return false;
    }
    // An id is deleted from the default archive only; the search list is not consulted.
    if (FileId fileId = FileNameToId(name)) {
        bool deleted = FileArchiveDelete(nullptr, fileId);
        SetError(error, deleted ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND);
        return deleted;
    }
    char16_t full[FULL_PATH_CHARS];
    if (!MakeFullPath(full, name, error))
        return false;
    uint32_t localError = FILE_SUCCESS;
    bool     deleted    = ExeFileDeleteDisk(full, &localError);
    SetError(error, deleted ? FILE_SUCCESS : localError);
    return deleted;
}

void FileArchiveSetAutoFlush(HArchive archive, bool on) {
    ExeFileArchiveSetAutoFlush(GetArchive(archive)->m_archive, on);
}

// A file within an archive has no time of its own here: it reports that of the whole archive.
uint64_t FileGetWriteTime(HFile file) {
    FileRec* rec = GetFile(file);
    return rec->m_standalone ? ExeFileGetWriteTime(rec->m_standalone)
                             : ExeFileArchiveGetWriteTime(rec->m_archive);
}

uint64_t FileGetWriteTime(HArchive archive) {
    ASSERTMSG(archive, "archive");
    return ExeFileArchiveGetWriteTime(GetArchive(archive)->m_archive);
}

bool FileIsReady(HFile file) {
    FileRec* rec = GetReadable(file);
    if (rec->m_standalone)
        return ExeFileIsReady(rec->m_standalone);
    // The test for no contents must come first, as there is no stream to ask about; such a file is
    // ready at once.
    return HasNoContents(rec) || ExeFileIsReadyInArchive(rec->opened);
}

const void* FileLock(HFile file, uint32_t* bytes) {
    ASSERTMSG(bytes, "bytes");
    return LockContents(GetReadable(file), bytes);
}

const char16_t* FileLockText(HFile file, uint32_t* bytes) {
    uint32_t    stored;
    const void* data = LockContents(GetReadable(file), &stored);
    // Absent contents are answered here and not passed on, as ExeFileLockText may unlock what it
    // is given and the placeholder is no file manager buffer. The size reported is 2, the mark
    // without its terminator.
    if (data == s_noContents) {
        // The text of no bytes: the mark alone.
        if (bytes)
            *bytes = sizeof(char16_t);
        return s_noText;
    }
    // Takes over the lock: a converted text is a buffer of its own, with the
    // stored contents unlocked.
    return ExeFileLockText(data, stored, bytes);
}

void FileUnlock(HFile file, const void* data) {
    FileRec* rec = GetFile(file);
    ASSERTMSG(data, "data");
    ASSERTMSG(rec->m_lockCount, "m_lockCount");
    --rec->m_lockCount;
    // The address decides, not the handle's present state: a placeholder locked before the first
    // write is still recognised after FileWrite has given the handle a stream.
    if (data != s_noContents && data != s_noText)
        ExeFileUnlock(data);
}

void FileWrite(HFile file, const void* data, uint32_t bytes) {
    FileRec* rec = GetFile(file);
    ASSERTMSG(data, "data");
    ASSERTMSG(rec->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (rec->m_standalone) {
        ExeFileWrite(rec->m_standalone, data, bytes, rec->m_flags & FILE_OPEN_ORDERED_REWRITE);
        return;
    }
    // Flags of 0 let the file manager compress the data. The stream reference is updated in place,
    // so later reads through this handle see what was written.
    ExeFileWriteInArchive(rec->m_archive, rec->m_fileId, rec->stream, data, bytes, 0,
                          &rec->opened);
}

// Turns off the memory leak report alone; the assertions in the FileRec destructor still apply.
void FileSkipShutdownChecks() {
    MemDisableLeakReport();
}
