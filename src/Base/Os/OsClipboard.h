// Wide-text copy and paste for edit controls and input methods.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Appends at most maxChars - 1 characters of the clipboard's text and a
// terminator to the empty array; just the terminator when there is no text.
// A surrogate pair is never cut in half.
void OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text);
// Replaces the clipboard's content with the text; silently nothing when the
// clipboard can't be reached.
void OsClipboardSetText(const char16_t text[]);
