// The message of the day: the announcement panel of the login screen. Its
// entries are the sections of the server data file (a profile) whose flag
// tokens match the player's territory and language, then the yearly events
// whose window holds the current time, then this week's bonuses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Frame/Frame.h"

struct ActMotdEntry {
    std::u16string header, text;  // literal texts of a file entry
    uint32_t       headerId, bodyId;  // string ids; ACT_MOTD_NO_STRING for the literal texts
};
constexpr uint32_t ACT_MOTD_NO_STRING = 100298;

// The reader's mask: (0x10000 << territory) | (1 << language).
uint32_t ActMotdMask(uint32_t territory, uint32_t language);
// The entries of a profile's bytes (UTF-16 with its byte-order mark, as the
// file layer gives it) for the mask, appended in section order.
void ActMotdReadFile(const void* data, size_t bytes, uint32_t mask, std::vector<ActMotdEntry>* out);
// The yearly event entries at a file time (UTC).
void ActMotdAddEvents(uint64_t fileTime, std::vector<ActMotdEntry>* out);
// The weekly bonus entries of the two rotations' current bonuses.
void ActMotdAddWeekly(uint32_t bonusA, uint32_t bonusB, std::vector<ActMotdEntry>* out);
// Every entry at a file time: the stored file's, the events', the week's.
void ActMotdBuild(uint32_t territory, uint32_t language, uint64_t fileTime, std::vector<ActMotdEntry>* out);

// "YYYY-MM-DD HH:MM" (UTC, 2001 or later, a date of the calendar) as a file
// time; false for anything else. The environment's KV_MOTD_TIME in this form
// stands in for the system's clock.
bool ActMotdParseTime(const char text[], uint64_t* fileTime);

// The clock the panel reads; null restores the system's (or KV_MOTD_TIME's).
using ActMotdClock = uint64_t (*)();
void ActMotdSetClock(ActMotdClock clock);

int32_t ActMotdProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActMotdEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
