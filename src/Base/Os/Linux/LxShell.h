// Opening web addresses in the user's browser.
#pragma once

// Starts xdg-open on an http or https address without a shell. False when the
// address has another scheme or holds control characters, or the opener cannot
// be started.
bool LxShellOpenUrl(const char url[]);
