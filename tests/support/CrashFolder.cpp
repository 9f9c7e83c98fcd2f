/*
 * Hands the crash reporter a callback that copies out the stored folder.
 */
#include "CrashFolder.h"

#include "Base/Os/ErrDump.h"

namespace {

std::u16string s_folder;

void Folder(char16_t out[], uint32_t capacity) {
    size_t n = 0;
    // Stops one short of capacity for the terminator, cutting longer paths.
    for (; n + 1 < capacity && n < s_folder.size(); ++n)
        out[n] = s_folder[n];
    out[n] = 0;
}

}  // namespace

void TestCrashFolderSet(const std::u16string& folder) {
    s_folder = folder;
    ErrSetCrashFolderProc(Folder);
}

void TestCrashFolderReset() {
    ErrSetCrashFolderProc(nullptr);
}
