// Opening web addresses in the user's browser.
#pragma once

// Starts xdg-open on an http or https address without a shell. False when the
// address has another scheme or holds control characters, or the opener cannot
// be started.
bool LxShellOpenUrl(const char url[]);
// Opens a file (an absolute path) with the user's program for its kind.
bool LxShellOpenFile(const char path[]);
