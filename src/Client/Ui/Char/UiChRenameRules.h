// The confirmation rules of the delete and rename dialogs: a typed name
// confirms when it normalises to the stored one, and a paid rename needs a
// rename left on the account.
#pragma once
#include <cstdint>

// The typed text, normalised (blank runs collapsed, ends trimmed, each word
// capitalised), equals the name code unit by code unit.
bool UiChTypedNameMatches(const char16_t typed[], const char16_t name[]);

// The account's renames minus the ones used, signed: a used count above the
// account's count leaves none rather than wrapping to many.
int64_t  UiChRenamesAvailable(uint32_t renameCount, uint32_t renamesUsed);
// What the paid rename dialog shows: never below 0.
uint32_t UiChRenamesShown(uint32_t renameCount, uint32_t renamesUsed);

// Accept of the required rename: a new name that differs from the old one.
bool UiChRenameCanAccept(bool enabled, const char16_t newName[], const char16_t oldName[]);
// Accept of the paid rename: as above, the current name typed, and a rename left.
bool UiChPaidRenameCanAccept(bool enabled, const char16_t newName[], const char16_t oldName[], bool typedMatches,
                             int64_t renamesAvailable);
