// The desktop clipboard as UTF-8 text, through SDL. It needs SDL video on the
// calling thread (a window of ours, or LxVideoAcquire); without it the
// clipboard is unavailable.
#pragma once

// The clipboard's text, to be handed back to LxClipboardFree; null when there
// is no text or the clipboard can't be reached.
char* LxClipboardGetUtf8();
void LxClipboardFree(char* text);
// False when the clipboard can't be reached; it is then left as it was.
bool LxClipboardSetUtf8(const char text[]);
