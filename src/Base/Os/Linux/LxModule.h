// Libraries the program loads at run time by name. Outside code is never
// loaded on this system: every name answers "not found".
#pragma once
#include <cstdint>

// Null, with the error code of a module that was not found.
void* LxLoadLibrary(const char name[], uint32_t* error);
