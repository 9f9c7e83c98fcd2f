#include "Base/Os/OsFile.h"

#include "Base/Os/Linux/LxPath.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsPath.h"

namespace {

constexpr unsigned SYS_PATH_BYTES = OS_SYSTEM_PATH_BYTES;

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
    return OsPathToSystem(a, from) && OsPathToSystem(b, to) && LxPathMove(a, b) == OS_ERROR_SUCCESS;
}

uint32_t OsGetFileAttributes(const char16_t path[]) {
    char narrow[SYS_PATH_BYTES];
    LxPathInfo info{};
    if (!OsPathToSystem(narrow, path) || LxPathStat(narrow, &info) != OS_ERROR_SUCCESS)
        return OS_INVALID_FILE_ATTRIBUTES;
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
    for (const char* c = narrow; *c; ++c)
        if (*c == '/' && c[1])
            name = c + 1;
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
