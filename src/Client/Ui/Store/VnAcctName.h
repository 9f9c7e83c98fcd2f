// Account names in frame lists: a sort handler that orders items by the name
// each one answers to message 87.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Message 87 to a list item: wparam const char16_t** that receives its name.
constexpr uint32_t VN_ACCT_MSG_NAME = 87;

// Compared by UTF-16 code unit over the shorter length only: a name and its
// own extension compare equal. <0, 0 or >0.
int32_t VnAcctNameCompareNames(const char16_t a[], const char16_t b[]);
// The frame list's sort handler: non-zero when a belongs after b.
int32_t VnAcctNameCompare(FrameId a, FrameId b);
