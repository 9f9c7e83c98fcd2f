// The download controller's platform hooks for tests: its archive and locks
// in a temporary folder, no waits, no discs, no install dialogs, and file
// server names that resolve to loopback.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/Linux/LxLookup.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnApi.h"

namespace dn_temp_archive {

inline std::string& Folder() {
    static std::string folder;
    return folder;
}
inline bool InstanceFile(char16_t out[], unsigned chars, const char16_t extension[]) {
    std::u16string path(Folder().begin(), Folder().end());
    path += u"/Kv";
    path += extension;
    StrCopy(out, path.c_str(), chars);
    return true;
}
inline void     NoSleep(uint32_t) {}
inline uint32_t Clock() { return 0; }
inline bool     Elevated() { return true; }
inline void     NoDisc(char16_t out[], unsigned) { out[0] = 0; }
inline void     NoChapter(int32_t) {}
inline void     Error(const char16_t[]) { ADD_FAILURE() << "error dialog"; }
inline void     InstallBegin() {}
inline bool     InstallPercent(uint32_t) { return true; }
inline bool     InsertDisc(uint32_t) { return false; }
inline void     InstallEnd() {}

}  // namespace dn_temp_archive

// Points the download controller's archive at folder.
inline void DnTempArchiveUse(const std::string& folder) {
    using namespace dn_temp_archive;
    static const DnArchiveOs os = {FileArchiveOpen, NoSleep,        Clock,      InstanceFile,
                                   Elevated,        NoDisc,         NoChapter,  Error,
                                   InstallBegin,    InstallPercent, InsertDisc, InstallEnd};
    Folder() = folder;
    DnArchiveSetOs(&os);
}

inline uint32_t ResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    addrs[0] = 0x0100007F;
    *count   = 1;
    return 0;
}
