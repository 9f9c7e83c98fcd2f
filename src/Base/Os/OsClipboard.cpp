#include "Base/Os/OsClipboard.h"

#include "Base/Os/Linux/LxClipboard.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

void OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text) {
    ASSERT(text);
    ASSERT(!text->Count());
    ASSERT(maxChars);
    text->SetCount(maxChars);
    uint32_t count = 0;
    if (char* utf8 = LxClipboardGetUtf8()) {
        // Whole code points only: a pair that would be cut is left out, and
        // zeroed, so the length is read back rather than taken from the result.
        StrToWide(text->Ptr(), utf8, maxChars);
        LxClipboardFree(utf8);
        count = StrLen(text->Ptr());
    }
    text->SetCount(count);
    text->Add(u'\0');
}

void OsClipboardSetText(const char16_t text[]) {
    ASSERT(text);
    // Three bytes a unit covers every character, a pair taking four for two units.
    uint32_t bytes = StrLen(text) * 3 + 1;
    TArray<char> utf8;
    utf8.SetCount(bytes);
    StrToNarrow(utf8.Ptr(), text, bytes);
    LxClipboardSetUtf8(utf8.Ptr());
}
