// The process's names and folders, and the x87 control word.
#pragma once
#include <cstdint>

// The host name; false (and empty) when it cannot be read.
bool LxGetHostName(char out[], uint32_t capacity);
// The login name of the effective user; false (and empty) when unknown.
bool LxGetUserName(char out[], uint32_t capacity);
// The folder of the running executable, without a trailing slash.
bool LxGetExeFolder(char out[], uint32_t capacity);
// Creates the folder and its missing parents; true when it exists afterwards.
bool LxMakeFolders(const char path[]);

uint16_t LxFpuGetControlWord();
void     LxFpuSetControlWord(uint16_t word);
