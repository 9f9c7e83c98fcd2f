// Starting other programs without a shell.
#pragma once
#include <cstdint>

// Starts argv[0] with the arguments given (null-terminated list) and the
// process's environment; the new process inherits no open files beyond the
// standard three, no blocked signals and no caught ones. It is not waited for.
// 0 on success, else the error code (OsError.h).
uint32_t LxSpawn(const char* const argv[]);
