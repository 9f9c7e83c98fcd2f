// The network diagnostic utility.
#pragma once

const char16_t* DiagGetLogName();  // "NetworkDiag.log"
// Shows the utility and returns when it closes.
int DiagRun(const char16_t logPath[]);
