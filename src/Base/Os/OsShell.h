// Handing web addresses and files to the user's own programs.
#pragma once

// An http or https address in the user's browser. False when the address has
// another scheme or holds control characters, or no browser can be started.
bool OsShellOpenUrl(const char url[]);
// A file (an absolute path) in the user's program for its kind.
bool OsShellOpenFile(const char path[]);
