// The one-time question whether skill descriptions use the concise or the
// full wording, with one skill shown both ways. Either answer settles it:
// the pending offer is cleared, so the question is not asked again.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_CONCISE_BTN_CONCISE    = 0;
constexpr uint32_t ACT_CONCISE_BTN_FULL       = 1;
constexpr uint32_t ACT_CONCISE_TXT_QUESTION   = 2;
constexpr uint32_t ACT_CONCISE_TXT_CONCISE    = 3;
constexpr uint32_t ACT_CONCISE_TXT_FULL       = 4;
constexpr uint32_t ACT_CONCISE_NOTIFY_CONCISE = 7;
constexpr uint32_t ACT_CONCISE_NOTIFY_FULL    = 8;
constexpr uint32_t ACT_CONCISE_SKILL          = 345;  // the example skill
constexpr uint32_t ACT_CONCISE_PREF_PENDING   = 37;   // flag: the offer is still to be made
constexpr uint32_t ACT_CONCISE_PREF_CONCISE   = 50;   // flag: concise skill descriptions
constexpr float    ACT_CONCISE_MIN_WIDTH      = 400.0f;

int32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
