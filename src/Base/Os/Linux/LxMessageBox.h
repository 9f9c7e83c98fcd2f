// A modal message box with one OK button, for the program's last words (the
// hardware failure, the crash report's outcome).
#pragma once

// Blocks until the player closes it. Without a display the text goes to the
// standard error stream; false then.
bool LxMessageBox(const char title[], const char text[]);
