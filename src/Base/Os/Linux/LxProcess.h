// The process's host and user names, and the x87 control word.
#pragma once
#include <cstdint>

// The host name; false (and empty) when it cannot be read.
bool LxGetHostName(char out[], uint32_t capacity);
// The login name of the effective user; false (and empty) when unknown.
bool LxGetUserName(char out[], uint32_t capacity);
// An environment variable; false (and empty) when unset, empty or too long.
bool LxGetEnv(const char name[], char out[], uint32_t capacity);
// True when the variable is set to something (LxGetEnv may still refuse it
// for length).
bool LxEnvIsSet(const char name[]);

uint16_t LxFpuGetControlWord();
void     LxFpuSetControlWord(uint16_t word);
