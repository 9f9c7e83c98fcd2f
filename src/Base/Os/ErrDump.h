// The one place where the program dies: failed assertions, switches without a
// case, fatal errors and fatal signals end here with a report in the crash log.
#pragma once
#include <cstdint>

[[noreturn]] void ErrAssert(const char message[], const char file[], int line);

// Appends "*--> title <--*" and the text to the notes copied into every report.
void ErrPrintSection(const char title[], const char text[]);

// Replaces dialog text 0..9; other indexes are ignored.
void ErrSetText(unsigned index, const char text[]);

// Sets the dump folder once; relative paths are taken from the executable's folder.
void ErrSetDumpFolder(const char16_t path[]);

void ErrSetReplyAddress(const char16_t address[]);

// Installs the fatal-signal handlers (done at load; callable again after a
// library replaced them).
void ErrInstallSignalHandlers();
