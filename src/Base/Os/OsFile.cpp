/*
 * Carries the program's UTF-16 file calls over to the Linux layer. Most calls first narrow the
 * path into a stack buffer with OsPathToSystem, then run the matching Linux call and turn its
 * error code into a bool or an invalid value. Open, write and close go through one table of file
 * methods. A search is gathered in full by OsFindFirstFile and handed out entry by entry from a
 * handle that the caller gives back with OsFindClose.
 */
#include "Base/Os/OsFile.h"

#include "Base/Os/Linux/LxFile.h"
#include "Base/Os/Linux/LxFileRead.h"
#include "Base/Os/Linux/LxFileWrite.h"
#include "Base/Os/Linux/LxPath.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned SYS_PATH_BYTES = OS_SYSTEM_PATH_BYTES;

// Runs op on the narrowed path; when the conversion fails, op is not called.
template <typename Op>
bool OnPath(const char16_t path[], Op op) {
    char narrow[SYS_PATH_BYTES];
    return OsPathToSystem(narrow, path) && op(narrow) == OS_ERROR_SUCCESS;
}

}  // namespace

bool OsCreateDirectory(const char16_t path[]) {
    return OnPath(path, LxPathCreateDir);
}

bool OsRemoveDirectory(const char16_t path[]) {
    return OnPath(path, LxPathRemoveDir);
}

bool OsDeleteFile(const char16_t path[]) {
    return OnPath(path, LxPathDeleteFile);
}

bool OsMoveFile(const char16_t from[], const char16_t to[]) {
    char a[SYS_PATH_BYTES], b[SYS_PATH_BYTES];
    // Both paths are converted before the move, so a destination that cannot be converted leaves
    // the source where it was.
    return OsPathToSystem(a, from) && OsPathToSystem(b, to) && LxPathMove(a, b) == OS_ERROR_SUCCESS;
}

// Builds the attribute bits from one stat and from the name. A read-only folder gives 0x10 | 0x01
// = 0x11; NORMAL is given only when no other bit applies.
uint32_t OsGetFileAttributes(const char16_t path[]) {
    char narrow[SYS_PATH_BYTES];
    LxPathInfo info{};
    if (!OsPathToSystem(narrow, path) || LxPathStat(narrow, &info) != OS_ERROR_SUCCESS)
        return OS_INVALID_FILE_ATTRIBUTES;
    // A missing path is a successful stat with a kind of its own, so the last error has to be set
    // here.
    if (info.kind == LX_PATH_MISSING) {
        OsSetLastError(OS_ERROR_FILE_NOT_FOUND);
        return OS_INVALID_FILE_ATTRIBUTES;
    }
    uint32_t attributes = info.kind == LX_PATH_DIR ? OS_FILE_ATTRIBUTE_DIRECTORY : 0;
    if (info.isLink)
        attributes |= OS_FILE_ATTRIBUTE_REPARSE_POINT;
    if (info.readOnly)
        attributes |= OS_FILE_ATTRIBUTE_READONLY;
    // A dot file is what a file manager here hides.
    const char* name = narrow;
    // Finds the last part of the path. A slash at the very end starts no new part: "/a/.b/" leaves
    // name at ".b/".
    for (const char* c = narrow; *c; ++c)
        if (*c == '/' && c[1])
            name = c + 1;
    // The names "." and ".." begin with a dot too but do not count as hidden.
    if (name[0] == '.' && name[1] && !(name[1] == '.' && !name[2]))
        attributes |= OS_FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : OS_FILE_ATTRIBUTE_NORMAL;
}

uint64_t OsGetDiskFree(const char16_t path[]) {
    char narrow[SYS_PATH_BYTES];
    uint64_t bytes = 0;
    if (!OsPathToSystem(narrow, path) || LxPathDiskFree(narrow, &bytes) != OS_ERROR_SUCCESS)
        return 0;
    return bytes;
}

bool OsFileReadAll(const char16_t path[], uint8_t** data, size_t* bytes) {
    return LxFileReadAll(path, data, bytes);
}

bool OsFileWriteAll(const char16_t path[], const void* data, size_t bytes) {
    return LxFileWriteAll(path, data, bytes);
}

OsFileHandle OsCreateFile(const char16_t path[], uint32_t access, uint32_t share,
                          uint32_t disposition, uint32_t flags) {
    (void)flags;  // the system's caching hints have no counterpart here
    char narrow[SYS_PATH_BYTES];
    if (!OsPathToSystem(narrow, path))
        return OS_INVALID_HANDLE_VALUE;
    // The disposition goes down to the open call unchanged, so values outside 1 to 5 are stopped
    // here.
    if (disposition < OS_CREATE_NEW || disposition > OS_TRUNCATE_EXISTING) {
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return OS_INVALID_HANDLE_VALUE;
    }
    // Only the generic read and write bits are carried over; other access bits are dropped without
    // an error.
    uint32_t lxAccess = ((access & OS_GENERIC_READ) ? LX_FILE_READ : 0) |
                        ((access & OS_GENERIC_WRITE) ? LX_FILE_WRITE : 0);
    uint32_t lxShare = ((share & OS_FILE_SHARE_READ) ? LX_FILE_SHARE_READ : 0) |
                       ((share & OS_FILE_SHARE_WRITE) ? LX_FILE_SHARE_WRITE : 0);
    int      fd = -1;
    uint32_t sectorSize = 0;
    uint32_t error = LxFileGetMethods()->open(narrow, lxAccess, lxShare, disposition, 0, &fd,
                                              &sectorSize);
    if (error) {
        // A new file that exists is "file exists" here, as callers test for it.
        OsSetLastError(error == OS_ERROR_ALREADY_EXISTS ? OS_ERROR_FILE_EXISTS : error);
        return OS_INVALID_HANDLE_VALUE;
    }
    return fd;
}

void OsCloseFile(OsFileHandle file) {
    if (file != OS_INVALID_HANDLE_VALUE)
        LxFileGetMethods()->close(file);
}

// Repeats until the whole range is written, since one call may take only part of it. With 0 bytes
// it succeeds without touching the file.
bool OsWriteFile(OsFileHandle file, uint64_t offset, const void* data, uint32_t bytes) {
    auto* from = static_cast<const uint8_t*>(data);
    while (bytes) {
        uint32_t done  = 0;
        uint32_t error = LxFileGetMethods()->write(file, offset, from, bytes, &done);
        // A write that takes nothing yet reports no error counts as a full disk; otherwise the
        // loop would never end.
        if (error || !done) {
            OsSetLastError(error ? error : OS_ERROR_DISK_FULL);
            return false;
        }
        from += done;
        offset += done;
        bytes -= done;
    }
    return true;
}

bool OsSetFileAttributes(const char16_t path[], uint32_t attributes) {
    char narrow[SYS_PATH_BYTES];
    // A word without the read-only bit asks for the file to be writable again.
    return OsPathToSystem(narrow, path) &&
           LxPathSetReadOnly(narrow, attributes & OS_FILE_ATTRIBUTE_READONLY) == OS_ERROR_SUCCESS;
}

// The complete result of one search; next is the index of the entry to hand out.
struct OsFindHandle {
    TArray<PathFoundFile> found;
    uint32_t              next = 0;
};

namespace {

// Hands out one entry and moves on. Size and time are those noted by the search, while the
// attributes are read afresh.
bool FindTake(OsFindHandle* find, OsFindData* data) {
    if (find->next >= find->found.Count()) {
        OsSetLastError(OS_ERROR_NO_MORE_FILES);
        return false;
    }
    const PathFoundFile& f = find->found[find->next++];
    *data = OsFindData{};
    data->attributes = OsGetFileAttributes(f.path);
    if (data->attributes == OS_INVALID_FILE_ATTRIBUTES)  // gone since the search
        data->attributes = (f.kind & PATH_FIND_FOLDERS) ? OS_FILE_ATTRIBUTE_DIRECTORY
                                                        : OS_FILE_ATTRIBUTE_NORMAL;
    data->creationTime = data->accessTime = data->writeTime = f.writeTime;
    data->size = f.size;
    StrCopy(data->name, PathFindFileName(f.path), 260);
    return true;
}

}  // namespace

OsFindHandle* OsFindFirstFile(const char16_t pattern[], OsFindData* data) {
    auto* find = new OsFindHandle;
    // Cleared so that an error left by an earlier call is not taken for one of this search.
    OsSetLastError(OS_ERROR_SUCCESS);
    PathFindFiles(&find->found, pattern, PATH_FIND_FILES | PATH_FIND_FOLDERS | PATH_FIND_HIDDEN);
    // Saved now, because FindTake overwrites the last error when the list is empty.
    uint32_t error = OsGetLastError();  // a folder that is not there
    if (FindTake(find, data))
        return find;
    delete find;
    OsSetLastError(error ? error : OS_ERROR_FILE_NOT_FOUND);
    return nullptr;
}

bool OsFindNextFile(OsFindHandle* find, OsFindData* data) {
    return FindTake(find, data);
}

void OsFindClose(OsFindHandle* find) {
    delete find;
}

std::FILE* OsFileOpenStream(const char path[], bool write) {
    return LxFileOpenStream(path, write);
}
