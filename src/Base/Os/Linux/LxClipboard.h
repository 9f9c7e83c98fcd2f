// The desktop clipboard as UTF-8 text. It needs SDL video on the calling
// thread (a window of ours, or LxVideoAcquire); without it the clipboard is
// unavailable. On X11 a copy is served by a thread of ours, with every text
// target other programs ask for (UTF8_STRING, STRING, TEXT, text/plain); a
// paste goes through SDL.
#pragma once

// The clipboard's text, to be handed back to LxClipboardFree; null when there
// is no text or the clipboard can't be reached.
char* LxClipboardGetUtf8();
void LxClipboardFree(char* text);
// False when the clipboard can't be reached; it is then left as it was.
bool LxClipboardSetUtf8(const char text[]);
// Gives the selection up and ends the thread that served it; SDL video calls
// it as it ends.
void LxClipboardShutdown();
