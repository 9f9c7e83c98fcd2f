// System error codes. The program's logic compares and logs the classic
// numbering (2 file not found, 5 access denied, 183 already exists, ...); the
// Linux layer maps errno into it. An errno with no counterpart is carried as
// OS_ERROR_ERRNO_BASE | errno so that its text can still be given.
#pragma once
#include <cstdint>

enum OsError : uint32_t {
    OS_ERROR_SUCCESS              = 0,
    OS_ERROR_INVALID_FUNCTION     = 1,
    OS_ERROR_FILE_NOT_FOUND       = 2,
    OS_ERROR_PATH_NOT_FOUND       = 3,
    OS_ERROR_TOO_MANY_OPEN_FILES  = 4,
    OS_ERROR_ACCESS_DENIED        = 5,
    OS_ERROR_INVALID_HANDLE       = 6,
    OS_ERROR_NOT_ENOUGH_MEMORY    = 8,
    OS_ERROR_NO_MORE_FILES        = 18,
    OS_ERROR_WRITE_PROTECT        = 19,
    OS_ERROR_SHARING_VIOLATION    = 32,
    OS_ERROR_LOCK_VIOLATION       = 33,
    OS_ERROR_HANDLE_EOF           = 38,
    OS_ERROR_NOT_SUPPORTED        = 50,
    OS_ERROR_NETNAME_DELETED      = 64,
    OS_ERROR_FILE_EXISTS          = 80,
    OS_ERROR_INVALID_PARAMETER    = 87,
    OS_ERROR_BROKEN_PIPE          = 109,
    OS_ERROR_DISK_FULL            = 112,
    OS_ERROR_INSUFFICIENT_BUFFER  = 122,
    OS_ERROR_INVALID_NAME         = 123,
    OS_ERROR_DIR_NOT_EMPTY        = 145,
    OS_ERROR_BUSY                 = 170,
    OS_ERROR_ALREADY_EXISTS       = 183,
    OS_ERROR_FILENAME_EXCED_RANGE = 206,
    OS_ERROR_OPERATION_ABORTED    = 995,
    OS_ERROR_IO_PENDING           = 997,
    OS_ERROR_NOACCESS             = 998,
    OS_ERROR_IO_DEVICE            = 1117,
    OS_ERROR_CONNECTION_REFUSED   = 1225,
    // Transient refusals for lack of system memory or quota.
    OS_ERROR_NO_SYSTEM_RESOURCES  = 1450,
    OS_ERROR_COMMITMENT_LIMIT     = 1455,
    OS_ERROR_TIMEOUT              = 1460,
    // Sockets.
    OS_ERROR_WSAEINTR             = 10004,
    OS_ERROR_WSAEWOULDBLOCK       = 10035,
    OS_ERROR_WSAEINPROGRESS       = 10036,
    OS_ERROR_WSAEMSGSIZE          = 10040,
    OS_ERROR_WSAEADDRINUSE        = 10048,
    OS_ERROR_WSAEADDRNOTAVAIL     = 10049,
    OS_ERROR_WSAENETDOWN          = 10050,
    OS_ERROR_WSAENETUNREACH       = 10051,
    OS_ERROR_WSAECONNABORTED      = 10053,
    OS_ERROR_WSAECONNRESET        = 10054,
    OS_ERROR_WSAENOBUFS           = 10055,
    OS_ERROR_WSAENOTCONN          = 10057,
    OS_ERROR_WSAESHUTDOWN         = 10058,
    OS_ERROR_WSAETIMEDOUT         = 10060,
    OS_ERROR_WSAECONNREFUSED      = 10061,
    OS_ERROR_WSAEHOSTUNREACH      = 10065,
    OS_ERROR_WSAHOST_NOT_FOUND    = 11001,
    OS_ERROR_WSATRY_AGAIN         = 11002,
    OS_ERROR_WSANO_DATA           = 11004,
    OS_ERROR_ERRNO_BASE           = 0x20000000,
};

// The calling thread's last system error.
uint32_t OsGetLastError();
void     OsSetLastError(uint32_t code);

// The system error for an errno value (0 gives 0).
uint32_t OsErrorFromErrno(int error);

// The message text of a system error, CR and LF turned into blanks; returns
// the characters written ("chars" must not be 0).
unsigned OsFormatError(uint32_t code, char16_t dest[], unsigned chars);
unsigned OsFormatErrorA(uint32_t code, char dest[], unsigned chars);
