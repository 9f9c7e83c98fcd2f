// Confirmation rules of the delete and rename dialogs.
#include "Client/Ui/Char/UiChRenameRules.h"

#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmName.h"

namespace {

// Typed text longer than this cannot be a character name.
constexpr uint32_t TYPED_CHARS = 64;

}  // namespace

bool UiChTypedNameMatches(const char16_t typed[], const char16_t name[]) {
    // An empty stored name matches nothing, so an empty entry cannot confirm it.
    if (!typed || !name || !name[0])
        return false;
    char16_t normalised[TYPED_CHARS];
    // Works on a copy because the capitalising is done in place. Typing "john smith" thus confirms
    // "John Smith".
    StrCopy(normalised, typed, TYPED_CHARS);
    GmNameCapitalize(normalised);
    return StrCmp(normalised, name) == 0;
}

int64_t UiChRenamesAvailable(uint32_t renameCount, uint32_t renamesUsed) {
    // Widened before subtracting: 2 minus 3 gives -1, where 32 bits unsigned would give
    // 4294967295.
    return int64_t(renameCount) - int64_t(renamesUsed);
}

uint32_t UiChRenamesShown(uint32_t renameCount, uint32_t renamesUsed) {
    const int64_t available = UiChRenamesAvailable(renameCount, renamesUsed);
    return available > 0 ? uint32_t(available) : 0;
}

bool UiChRenameCanAccept(bool enabled, const char16_t newName[], const char16_t oldName[]) {
    // The null and empty tests come first, so StrCmp sees a real name.
    return enabled && newName && newName[0] && StrCmp(newName, oldName) != 0;
}

bool UiChPaidRenameCanAccept(bool enabled, const char16_t newName[], const char16_t oldName[], bool typedMatches,
                             int64_t renamesAvailable) {
    // Zero renames left refuses, just as a negative count does.
    return UiChRenameCanAccept(enabled, newName, oldName) && typedMatches && renamesAvailable > 0;
}
