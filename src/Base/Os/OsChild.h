// Console programs run as children whose standard streams are pipes of ours,
// so that their output can be captured.
#pragma once
#include <cstdint>

struct OsChild {
    int32_t id;
    int32_t input;   // our end of the child's standard input
    int32_t output;  // our ends of its standard output and error
    int32_t error;
};

// Starts argv[0], looked up on the search path, with the arguments (a
// null-terminated list) and no shell. 0 on success; else the error code
// (OsError.h) and in *failedCall the step that failed.
uint32_t OsChildStart(const char* const argv[], OsChild* child, const char** failedCall);
// True when a program of that name is on the search path and may be run.
bool     OsChildOnPath(const char name[]);
// Reads what the child wrote to a stream, waiting for it: the bytes read, 0 at
// the end of the stream, -1 on an error.
int32_t  OsChildRead(int32_t stream, void* buffer, uint32_t bytes);
void     OsChildCloseStream(int32_t* stream);
// True once the child ended; *exitCode is its exit code, or 128 + the signal
// that ended it.
bool     OsChildPoll(OsChild* child, int32_t* exitCode);
// Ends the child at once.
void     OsChildKill(OsChild* child);
