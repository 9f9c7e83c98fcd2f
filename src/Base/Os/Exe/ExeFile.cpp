/*
 * Checks the arguments of disk-file requests and passes them to the executive's operation table,
 * which does the work. A file's life begins with an open or create, which also starts the
 * executive; the later requests take the NtFile it returned and so count on the executive running.
 * Two calls bypass the table: the synchronous read and the delete by path.
 */
#include "Base/Os/Exe/ExeFile.h"

#include "Base/Os/Exe/NtInt.h"
#include "Base/Os/OsFile.h"
#include "Base/Rtl/Assert.h"

namespace {

// An absolute path in its one normal form, as the file layer hands over.
bool IsFullPath(const char16_t path[]) {
    if (path[0] != u'/')
        return false;
    // Walks the path part by part. "/" alone passes, since its one empty part sits right after the
    // first slash, while "//a" and "/a/" fail on an empty part.
    for (const char16_t* part = path + 1;; ) {
        const char16_t* end = part;
        while (*end && *end != u'/')
            ++end;
        size_t length = size_t(end - part);
        // Only the exact names "." and ".." are refused; ".x" and "..." are ordinary names.
        bool dots = (length == 1 && part[0] == u'.') ||
                    (length == 2 && part[0] == u'.' && part[1] == u'.');
        if (dots || (!length && (*end || part != path + 1)))
            return false;
        if (!*end)
            return true;
        part = end + 1;
    }
}

}  // namespace

NtFile* IoFileOpen(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                   uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWrite) {
    ASSERTMSG(fullPath, "fullPath");
    ASSERTMSG(notifyProc, "notifyProc");
    ASSERTMSG(error, "error");
    ASSERTMSG(IsFullPath(fullPath), "!StrCmpI(fullPath, temp)");
    // An open can be the program's first use of the executive, so it must be started before the
    // table's fileOpen is called.
    ExeIoInitialize();
    return ExeIoGetApi().fileOpen(fullPath, notifyProc, error, flags, param, size, lastWrite);
}

NtFile* IoFileCreate(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                     uint32_t access, uint32_t disposition, uint32_t shareMode, uint32_t osFlags,
                     uintptr_t param, uint64_t* size, uint64_t* lastWrite) {
    ASSERTMSG(fullPath, "fullPath");
    ASSERTMSG(notifyProc, "notifyProc");
    ASSERTMSG(error, "error");
    ASSERTMSG(IsFullPath(fullPath), "!StrCmpI(fullPath, temp)");
    ExeIoInitialize();
    return ExeIoGetApi().fileCreate(fullPath, notifyProc, error, access, disposition, shareMode,
                                    osFlags, param, size, lastWrite);
}

// truncateSize is passed on as given; IO_FILE_DONT_TRUNCATE is the value for leaving the length
// alone.
void IoFileClose(NtFile* file, uint64_t truncateSize) {
    ASSERTMSG(file, "file");
    ExeIoGetApi().fileClose(file, truncateSize);
}

uint32_t IoFileRead(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    void* userData) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    return ExeIoGetApi().fileRead(file, offset, buffer, bytes, flags, userData);
}

uint32_t IoFileReadSync(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    // Not a table entry: the table keeps the interface's own 30 operations.
    return NtFileReadSync(file, offset, buffer, bytes);
}

uint32_t IoFileWrite(NtFile* file, uint64_t offset, const void* buffer, uint32_t bytes,
                     uint32_t flags, void* userData) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    return ExeIoGetApi().fileWrite(file, offset, buffer, bytes, flags, userData);
}

uint32_t IoFileFlush(NtFile* file, uint64_t truncateSize, uint32_t notify, void* userData) {
    return ExeIoGetApi().fileFlush(file, truncateSize, notify, userData);
}

uint32_t IoFileMarker(NtFile* file, uint32_t notify, void* userData) {
    return ExeIoGetApi().fileMarker(file, notify, userData);
}

// Waits for one request, named by the io id it was given when issued.
uint32_t IoFileWait(NtFile* file, uint32_t ioId, uint32_t timeoutMs) {
    return ExeIoGetApi().fileWait(file, ioId, timeoutMs);
}

uint32_t IoFileGetSectorSize(NtFile* file) {
    return ExeIoGetApi().fileGetSectorSize(file);
}

void IoFileSetTime(NtFile* file, uint64_t lastWrite) {
    ExeIoGetApi().fileSetTime(file, lastWrite);
}

// Works on a path, so it needs no open file and does not start the executive; unlike an open, it
// does not check the path's form.
bool IoFileDelete(const char16_t path[]) {
    ASSERT(path);
    return OsDeleteFile(path);
}
