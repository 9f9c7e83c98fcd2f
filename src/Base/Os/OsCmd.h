// The process command line as one UTF-16 string, as the program's parsers
// expect it: the arguments joined with blanks, quoted where they need it.
#pragma once
#include <cstdint>

const char16_t* OsGetCommandLine();

// Joins arguments the way the command line is written: an empty argument or
// one with a blank or a tab is put in double quotes; a double quote gets a
// backslash, and the backslashes before it (or before a closing quote) are
// doubled. Returns a block from MemAlloc.
char16_t* OsJoinCommandLine(const char* const argv[], unsigned argc);
