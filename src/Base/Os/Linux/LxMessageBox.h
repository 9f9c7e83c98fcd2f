// A modal message box with one OK button, for the program's last words (the
// hardware failure, the crash report's outcome).
#pragma once

// Blocks until the player closes it. Without a display (or when the box
// cannot be shown) the text goes to the log and the error stream; false then.
bool LxMessageBox(const char title[], const char text[]);

// What a dialog that nobody can see does with its text: one log line and the
// text on the error stream, where a person or a service manager reads it.
void LxDialogUnseen(const char title[], const char text[]);
