// Friends and ignored players.
#pragma once

// Whether lines of the player of this (plain) name are to be dropped.
bool FriendIsIgnored(const char16_t name[]);

// Until the ignore list exists, tests name the one ignored player here
// (null: nobody).
void FriendIgnoreSetForTest(const char16_t name[]);
