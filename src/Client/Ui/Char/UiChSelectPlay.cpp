// Play from the character selection.
#include "Client/Ui/Char/UiChSelectPlay.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Char/UiChSummary.h"

// Decides what Play does for a selected record, and packs the record that is handed on for
// entering the game. The checks run in order: no record, a status that demands a rename, any other
// status that is not playable. Only a playable character has its name compared with the current
// one, which settles between entering at once and selecting first; a null current name counts as
// different.
UiChPlayAction UiChSelectPlayAction(const GcCharacterSummary* selected, const char16_t currentName[]) {
    if (!selected)
        return UI_CH_PLAY_NOT_LISTED;
    if (selected->serverValue == UI_CH_STATUS_MUST_RENAME)
        return UI_CH_PLAY_RENAME_REQUIRED;
    if (selected->serverValue != UI_CH_STATUS_PLAYABLE)
        return UI_CH_PLAY_STATUS_ERROR;
    char16_t name[GC_CHARACTER_NAME_CHARS];
    UiChSummaryRecordName(*selected, name);
    const bool current = currentName && StrCmp(name, currentName, GC_CHARACTER_NAME_CHARS) == 0;
    return current ? UI_CH_PLAY_ENTER : UI_CH_PLAY_SELECT;
}

void UiChSelectMakePlayRecord(const GcCharacterSummary& summary, uint32_t statusOverride, UiChPlayRecord* out) {
    ASSERTMSG(statusOverride < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    // Clearing the whole record first keeps the rest of the summary block zero when fewer than
    // GC_APPEARANCE_BYTES are copied below.
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->id, summary.characterId, sizeof(out->id));
    UiChSummaryRecordName(summary, out->name);
    // The server's byte count is not trusted past the block.
    out->summaryBytes = summary.bytes < GC_APPEARANCE_BYTES ? summary.bytes : GC_APPEARANCE_BYTES;
    std::memcpy(out->summary, summary.appearance, out->summaryBytes);
    out->statusOverride = statusOverride;
}

bool UiChSelectDeleteApplies(uint32_t charCount) {
    if (charCount)
        return true;
    LogMsg(LOG_ERROR, "Character selection: a delete result arrived with no characters listed; ignored");
    return false;
}
