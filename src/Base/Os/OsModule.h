// Run-time loading of libraries by name (the sound back ends' platform
// libraries, plug-ins). Nothing outside the program is loaded here.
#pragma once

struct OsModule;

// Null when the library does not load; the last error says why.
OsModule* OsLoadLibrary(const char name[]);
