// The user agreement dialog: the agreement file of the home territory in the
// text language, line by line in a scrolling view, with accept and decline.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : uint32_t {
    ACT_DLG_EULA_TITLE   = 0,
    ACT_DLG_EULA_TEXT    = 1,
    ACT_DLG_EULA_ACCEPT  = 2,
    ACT_DLG_EULA_DECLINE = 3,
};
enum : uint32_t {
    ACT_DLG_EULA_NOTIFY_ACCEPTED = 7,  // P1: the agreement's version
    ACT_DLG_EULA_NOTIFY_DECLINED = 8,
};

// The agreement file of a territory (0..6) in a language; false for a
// territory outside the table.
bool ActDlgEulaFile(uint32_t territory, uint32_t language, uint32_t* fileId, uint32_t* version);

// The text the dialog shows and its length (past the byte-order mark); null
// without a text.
const char16_t* ActDlgEulaGetText(FrameId dlg, uint32_t* chars);

// Create parameter: the home territory.
int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActDlgEulaLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
