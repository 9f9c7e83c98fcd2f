// The network diagnostic utility: a dialog of six rows over the tests that
// write NetworkDiag.log.
#pragma once

const char16_t* DiagGetLogName();  // "NetworkDiag.log"
// Shows the utility and returns when it closes: 1 when the player chose to see
// the results (the log is then opened), 0 when the run was cancelled or the
// utility could not be shown.
int DiagRun(const char16_t logPath[]);
