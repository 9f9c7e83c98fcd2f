// Input-method text over SDL text input: the composition under way arrives as
// SDL text editing, the finished text as SDL text input, and the rectangle of
// the text being edited tells the input method where to show its own windows.
// SDL 2 reports neither candidate lists nor reading strings.
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

struct LxImeProcs {
    // The composition: text, then the cursor and the length of the selected
    // part, both in UTF-16 units. An empty text ends the composition.
    void (*editing)(OsWindow window, const char16_t text[], uint32_t length, uint32_t cursor,
                    uint32_t selected);
    // Finished text; true when it was taken as the composition's result, so
    // that it does not also arrive as characters.
    bool (*result)(OsWindow window, const char16_t text[], uint32_t length);
};

// Null stops the reports.
void LxImeSetProcs(const LxImeProcs* procs);
// Drops the composition under way.
void LxImeClearComposition();
void LxImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// From the event pump (LxWindow): text is UTF-8; start and length count code points.
void LxImeOnEditing(OsWindow window, const char utf8[], int32_t start, int32_t length);
bool LxImeOnText(OsWindow window, const char utf8[]);
