// Console programs run as children whose standard streams are pipes of ours,
// so that their output can be captured.
#pragma once
#include <cstdint>

struct LxChild {
    int pid;
    int input;   // our end of the child's standard input
    int output;  // our ends of its standard output and error
    int error;
};

// Starts argv[0], looked up on PATH, with the arguments (a null-terminated
// list) and no shell. 0 on success; else the error code (OsError.h) and in
// *failedCall the step that failed: "CreatePipe" or "Exec".
uint32_t LxChildStart(const char* const argv[], LxChild* child, const char** failedCall);
// True when a program of that name is on PATH and may be run.
bool LxChildOnPath(const char name[]);
// Reads what the child wrote, waiting for it: the bytes read, 0 at the end of
// the stream, -1 on an error.
int32_t LxChildRead(int fd, void* buffer, uint32_t bytes);
void    LxChildCloseFd(int* fd);
// True once the child ended (it is then reaped); *exitCode is its exit code,
// or 128 + the signal that ended it.
bool    LxChildPoll(LxChild* child, int32_t* exitCode);
// Ends the child at once and reaps it.
void    LxChildKill(LxChild* child);
