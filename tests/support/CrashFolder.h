// Sends the crash reports of a test to a folder of the test's own, never next
// to the sources or the executable.
#pragma once
#include <string>

// Until TestCrashFolderReset the reporter writes into folder.
void TestCrashFolderSet(const std::u16string& folder);
void TestCrashFolderReset();
