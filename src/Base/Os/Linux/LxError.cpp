// errno into the program's system error numbering, and the texts of both.
#include <cerrno>
#include <cstring>

#include "Base/Os/OsError.h"
#include "Base/Rtl/Assert.h"

namespace {

// One value per thread, so a failure on one thread does not overwrite another's. It changes only
// through OsSetLastError: translating an errno returns the code but does not store it.
thread_local uint32_t t_lastError = 0;

struct ErrnoRow { int error; uint32_t code; };
// Several errno values share a code (EACCES, EPERM and EISDIR all become access denied), so the
// mapping cannot be turned back. The first matching row wins. On Linux EAGAIN equals EWOULDBLOCK
// and ENOTSUP equals EOPNOTSUPP, so those two are covered here, and a later row for either would
// never be reached.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, OS_ERROR_FILE_NOT_FOUND},      {ENOTDIR, OS_ERROR_PATH_NOT_FOUND},
    {EMFILE, OS_ERROR_TOO_MANY_OPEN_FILES}, {ENFILE, OS_ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, OS_ERROR_ACCESS_DENIED},       {EPERM, OS_ERROR_ACCESS_DENIED},
    {EISDIR, OS_ERROR_ACCESS_DENIED},       {EBADF, OS_ERROR_INVALID_HANDLE},
    {ENOMEM, OS_ERROR_NOT_ENOUGH_MEMORY},   {EROFS, OS_ERROR_WRITE_PROTECT},
    {EWOULDBLOCK, OS_ERROR_SHARING_VIOLATION},
    {ENOSYS, OS_ERROR_NOT_SUPPORTED},       {EOPNOTSUPP, OS_ERROR_NOT_SUPPORTED},
    {EEXIST, OS_ERROR_ALREADY_EXISTS},      {EINVAL, OS_ERROR_INVALID_PARAMETER},
    {EPIPE, OS_ERROR_BROKEN_PIPE},          {ENOSPC, OS_ERROR_DISK_FULL},
    {EDQUOT, OS_ERROR_DISK_FULL},           {ERANGE, OS_ERROR_INSUFFICIENT_BUFFER},
    {ENAMETOOLONG, OS_ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, OS_ERROR_DIR_NOT_EMPTY},    {EBUSY, OS_ERROR_BUSY},
    {ECANCELED, OS_ERROR_OPERATION_ABORTED},{EFAULT, OS_ERROR_NOACCESS},
    {EIO, OS_ERROR_IO_DEVICE},              {ETIMEDOUT, OS_ERROR_WSAETIMEDOUT},
    {EINTR, OS_ERROR_WSAEINTR},             {EINPROGRESS, OS_ERROR_WSAEINPROGRESS},
    {EMSGSIZE, OS_ERROR_WSAEMSGSIZE},       {EADDRINUSE, OS_ERROR_WSAEADDRINUSE},
    {EADDRNOTAVAIL, OS_ERROR_WSAEADDRNOTAVAIL}, {ENETDOWN, OS_ERROR_WSAENETDOWN},
    {ENETUNREACH, OS_ERROR_WSAENETUNREACH}, {ECONNABORTED, OS_ERROR_WSAECONNABORTED},
    {ECONNRESET, OS_ERROR_WSAECONNRESET},   {ENOBUFS, OS_ERROR_WSAENOBUFS},
    {ENOTCONN, OS_ERROR_WSAENOTCONN},       {ESHUTDOWN, OS_ERROR_WSAESHUTDOWN},
    {ECONNREFUSED, OS_ERROR_WSAECONNREFUSED}, {EHOSTUNREACH, OS_ERROR_WSAEHOSTUNREACH},
};

struct TextRow { uint32_t code; const char* text; };
// Texts must stay ASCII and below 256 characters, because OsFormatError passes them through a
// narrow buffer of that size and widens them byte by byte. A code may be produced above and still
// have no row here, as with OS_ERROR_WSAEMSGSIZE.
constexpr TextRow kTextRows[] = {
    {OS_ERROR_SUCCESS, "The operation completed successfully."},
    {OS_ERROR_INVALID_FUNCTION, "Incorrect function."},
    {OS_ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {OS_ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {OS_ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {OS_ERROR_ACCESS_DENIED, "Access is denied."},
    {OS_ERROR_INVALID_HANDLE, "The handle is invalid."},
    {OS_ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {OS_ERROR_NO_MORE_FILES, "There are no more files."},
    {OS_ERROR_WRITE_PROTECT, "The media is write protected."},
    {OS_ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {OS_ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {OS_ERROR_HANDLE_EOF, "Reached the end of the file."},
    {OS_ERROR_NOT_SUPPORTED, "The request is not supported."},
    {OS_ERROR_NETNAME_DELETED, "The specified network name is no longer available."},
    {OS_ERROR_FILE_EXISTS, "The file exists."},
    {OS_ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {OS_ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {OS_ERROR_DISK_FULL, "There is not enough space on the disk."},
    {OS_ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {OS_ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {OS_ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {OS_ERROR_BUSY, "The requested resource is in use."},
    {OS_ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {OS_ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {OS_ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {OS_ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {OS_ERROR_NOACCESS, "Invalid access to memory location."},
    {OS_ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {OS_ERROR_CONNECTION_REFUSED, "The remote computer refused the network connection."},
    {OS_ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {OS_ERROR_WSAECONNRESET, "An existing connection was forcibly closed by the remote host."},
    {OS_ERROR_WSAECONNREFUSED,
     "No connection could be made because the target machine actively refused it."},
    {OS_ERROR_WSAETIMEDOUT, "A connection attempt failed because the connected party did not "
                            "properly respond after a period of time."},
    {OS_ERROR_WSAHOST_NOT_FOUND, "No such host is known."},
};

}  // namespace

uint32_t OsGetLastError() {
    return t_lastError;
}

void OsSetLastError(uint32_t code) {
    t_lastError = code;
}

uint32_t OsErrorFromErrno(int error) {
    if (!error)
        return OS_ERROR_SUCCESS;
    for (const ErrnoRow& row : kErrnoRows)
        if (row.error == error)
            return row.code;
    // An errno without a row keeps its number under the base bits, so its text can still be found:
    // ELOOP (40) becomes OS_ERROR_ERRNO_BASE | 40, and OsFormatErrorA masks the base off again to
    // ask strerror_r about 40.
    return OS_ERROR_ERRNO_BASE | uint32_t(error);
}

// Writes at most chars - 1 characters and then a null, and returns the length without the null. A
// longer text is cut without notice: "Access is denied." with chars 8 gives "Access " and returns
// 7.
unsigned OsFormatErrorA(uint32_t code, char dest[], unsigned chars) {
    // The terminator is written whatever the text, so dest needs room for at least one character.
    ASSERT(chars);
    const char* text = nullptr;
    char buffer[256];
    // The search runs on after a match, so if two rows held the same code the later one would be
    // used.
    for (const TextRow& row : kTextRows)
        if (row.code == code)
            text = row.text;
    // The table goes first, and only a code with no row there is tried as a wrapped errno. This is
    // the GNU strerror_r, which returns the text's address: that may be in buffer or in a string
    // of the library's own, so the result has to be used and not buffer.
    if (!text && (code & OS_ERROR_ERRNO_BASE))
        text = strerror_r(int(code & ~OS_ERROR_ERRNO_BASE), buffer, sizeof(buffer));
    if (!text)
        text = "Unknown error.";
    unsigned n = 0;
    // Line breaks become spaces, so the message stays on one line in a log or a dialog.
    for (; text[n] && n + 1 < chars; ++n)
        dest[n] = (text[n] == '\r' || text[n] == '\n') ? ' ' : text[n];
    dest[n] = 0;
    return n;
}

unsigned OsFormatError(uint32_t code, char16_t dest[], unsigned chars) {
    ASSERT(chars);
    // Every message text is ASCII.
    char narrow[256];
    // The limit is the smaller of the two buffers, so n is below both chars and 256, and the copy
    // below can't run past either. A dest of 1000 characters still receives at most 255 and the
    // null.
    unsigned n = OsFormatErrorA(code, narrow, chars < sizeof(narrow) ? chars : sizeof(narrow));
    // Running to n inclusive copies the null as well. The cast to unsigned char keeps a byte above
    // 0x7F from being sign-extended: 0xE9 widens to 0x00E9, not 0xFFE9.
    for (unsigned i = 0; i <= n; ++i)
        dest[i] = char16_t(static_cast<unsigned char>(narrow[i]));
    return n;
}
