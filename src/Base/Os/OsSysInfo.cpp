/*
 * Describes the machine in one record and turns locale names into the program's language, code
 * page and country numbers. OsGetSystemInfo gathers processor, kernel, memory and DirectX figures,
 * then copies the graphics and sound details kept in two file-level records. Those are not locked,
 * so their setters must run first; until then the fields are zero. The decisions are separate
 * functions over plain inputs (CPUID registers, file versions, locale names), so they give the
 * same answer on any machine.
 */
#include "Base/Os/OsSysInfo.h"

#include <atomic>
#include <cstring>

#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxHeap.h"
#include "Base/Os/Linux/LxSysInfo.h"
#include "Base/Os/Lock.h"

namespace {

// Written once by the graphics back end and the sound system, before the
// first record that uses them.
OsAdapterInfo s_adapter;
// The text sizes match the 24 and 16 bytes that OsGetSystemInfo copies out.
struct SoundInfo {
    char     deviceName[24];
    char     driverText[16];
    uint32_t numbers;
} s_sound;

// Null counts as empty, and destBytes must be at least 1. The whole field is zeroed first, so no
// bytes of an earlier, longer text remain; a 30-character name in a 24-byte field keeps 23.
void CopyText(char dest[], size_t destBytes, const char src[]) {
    size_t n = src ? std::strlen(src) : 0;
    if (n >= destBytes)
        n = destBytes - 1;
    std::memset(dest, 0, destBytes);
    if (n)
        std::memcpy(dest, src, n);
}

// Counts time-stamp cycles over at least 100 ms in a busy loop, so the calling thread is held that
// long.
uint16_t MeasureMhz() {
    // Start on a tick edge of the millisecond clock.
    uint32_t start = ExeTimeGetMs();
    while (ExeTimeGetMs() == start) {
    }
    uint64_t tsc0 = LxReadTimeStamp();
    uint32_t edge = ExeTimeGetMs();
    uint32_t ms;
    do {
        // Unsigned subtraction stays right when the millisecond clock wraps.
        ms = ExeTimeGetMs() - edge;
    } while (ms < 100);
    uint64_t cycles = LxReadTimeStamp() - tsc0;
    // Cycles per millisecond over 1000 is MHz, using the time that really passed. The added 100 *
    // ms lifts a fraction of 0.9 or more: 299,990,000 cycles in 100 ms is 2999.9 and gives 3000,
    // while 2999.5 gives 2999.
    return uint16_t((cycles + 100ull * ms) / (1000ull * ms));
}

// The language and territory of a locale name "ll_TT.codeset@modifier".
struct LocaleParts {
    char language[8];
    char territory[8];
};

// "zh_TW.UTF-8" gives "zh" and "TW"; "C" gives "C" and an empty territory. Parts are cut at 7
// characters, and the zeroed struct supplies the terminators.
LocaleParts SplitLocale(const char locale[]) {
    LocaleParts parts{};
    const char* p = locale;
    size_t n = 0;
    while (*p && *p != '_' && *p != '.' && *p != '@' && n + 1 < sizeof(parts.language))
        parts.language[n++] = *p++;
    // Skips the rest of an overlong language, so the territory after it is still found.
    while (*p && *p != '_' && *p != '.' && *p != '@')
        ++p;
    if (*p == '_') {
        ++p;
        n = 0;
        while (*p && *p != '.' && *p != '@' && n + 1 < sizeof(parts.territory))
            parts.territory[n++] = *p++;
    }
    return parts;
}

bool IsOneOf(const char value[], std::initializer_list<const char*> list) {
    for (const char* item : list)
        if (!std::strcmp(value, item))
            return true;
    return false;
}

bool IsSimplifiedChinese(const char territory[]) {
    return IsOneOf(territory, {"CN", "SG"});
}

bool IsTraditionalChinese(const char territory[]) {
    return IsOneOf(territory, {"TW", "HK", "MO"});
}

}  // namespace

uint16_t OsCpuFeaturesFrom(const char vendor[12], const uint32_t leaf1[4], bool hasLeaf1,
                           const uint32_t ext1[4], bool hasExt1) {
    uint16_t flags = 0;
    // The 3DNow! bit, EDX bit 31 of the extended leaf, counts only with AMD's vendor text. The
    // vendor has no terminator, hence memcmp over 12 bytes.
    if (hasExt1 && !std::memcmp(vendor, "AuthenticAMD", 12) && (ext1[3] & (1u << 31)))
        flags |= OS_CPU_AMD_3DNOW;
    if (!hasLeaf1)
        return flags;
    uint32_t ecx = leaf1[2], edx = leaf1[3];
    struct Bit {
        uint32_t reg;  // 2 ECX, 3 EDX
        uint32_t bit;
        uint16_t flag;
    };
    static const Bit s_bits[] = {
        {3, 15, OS_CPU_CMOV}, {2, 7, OS_CPU_EST},  {3, 28, OS_CPU_HTT},
        {3, 23, OS_CPU_MMX},  {3, 18, OS_CPU_PSN}, {3, 25, OS_CPU_SSE},
        {3, 26, OS_CPU_SSE2}, {2, 0, OS_CPU_SSE3}, {3, 4, OS_CPU_TSC},
    };
    // Picks the register, then shifts the wanted bit down to bit 0: the SSE row tests EDX bit 25.
    for (const Bit& b : s_bits)
        if (((b.reg == 2 ? ecx : edx) >> b.bit) & 1)
            flags |= b.flag;
    return flags;
}

void OsGetSystemInfo(OsSystemInfo* info) {
    // Whatever cannot be found out below stays 0.
    std::memset(info, 0, sizeof(*info));
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = OS_SYSTEM_INFO_SIZE;
    info->processorCount = uint16_t(LxProcessorCount());

    uint32_t leaf0[4], leaf1[4] = {}, ext0[4] = {}, ext1[4] = {};
    if (LxCpuid(0, leaf0)) {
        char vendor[12];
        // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, so the indices
        // run 1, 3, 2: "Genu", "ineI", "ntel".
        std::memcpy(vendor, &leaf0[1], 4);
        std::memcpy(vendor + 4, &leaf0[3], 4);
        std::memcpy(vendor + 8, &leaf0[2], 4);
        std::memcpy(info->processorVendor, vendor, 12);
        // Leaf 0 reports the highest basic leaf in EAX, and the extended range reports its own in
        // the same way. A leaf is read only when it lies within its range.
        bool hasLeaf1 = leaf0[0] >= 1 && LxCpuid(1, leaf1);
        bool hasExt1 = LxCpuid(0x80000000u, ext0) && ext0[0] >= 0x80000001u &&
                       LxCpuid(0x80000001u, ext1);
        info->processorFeatures = OsCpuFeaturesFrom(vendor, leaf1, hasLeaf1, ext1, hasExt1);
        if (hasLeaf1)
            info->processorSignature = uint16_t(leaf1[0] & 0xFFF);
    }
    // The measurement reads the time-stamp counter, so it needs the feature bit found above.
    if (info->processorFeatures & OS_CPU_TSC)
        info->processorMhz = MeasureMhz();

    uint32_t major, minor, patch;
    if (LxKernelVersion(&major, &minor, &patch)) {
        info->osMajor = uint8_t(major);
        info->osMinor = uint8_t(minor);
        info->osBuild = patch;
    }
    LxMemoryFigures memory;
    LxGetMemoryFigures(&memory);
    // Bytes to megabytes: 8 GiB gives 8192.
    info->physicalMemoryMb = uint32_t(memory.totalPhys >> 20);

    OsFileVersion d3d9, d3d8, ddraw;
    OsGetFileVersion("d3d9.dll", &d3d9);
    OsGetFileVersion("d3d8.dll", &d3d8);
    OsGetFileVersion("ddraw.dll", &ddraw);
    // OsGetFileVersion answers zero for all three, so the level comes out as 0 here.
    info->directXLevel = OsDirectXLevelFrom(d3d9, d3d8, ddraw);

    info->adapterWord2 = s_adapter.word2;
    info->adapterWord1 = s_adapter.word1;
    info->videoMemoryMb = s_adapter.videoMemoryMb;
    std::memcpy(info->adapterDescription, s_adapter.description, 64);
    std::memcpy(info->adapterDriver, s_adapter.driver, 16);
    std::memcpy(info->soundDeviceName, s_sound.deviceName, 24);
    std::memcpy(info->soundDriverText, s_sound.driverText, 16);
    info->soundNumbers = s_sound.numbers;
}

void OsSetAdapterInfo(const OsAdapterInfo* adapter) {
    s_adapter = *adapter;
}

void OsSetSoundInfo(const char deviceName[], const char driverText[], uint32_t a, uint32_t b,
                    uint32_t c) {
    CopyText(s_sound.deviceName, sizeof(s_sound.deviceName), deviceName);
    CopyText(s_sound.driverText, sizeof(s_sound.driverText), driverText);
    // Packs c from bit 0, a from bit 4 and b from bit 16: a = 5, b = 2, c = 1 gives 0x20051.
    // Nothing is masked, so the fields stay apart only while c is below 16 and a below 4096.
    s_sound.numbers = c | ((a | (b << 12)) << 4);
}

void OsGetFileVersion(const char[], OsFileVersion* version) {
    // Version resources belong to the other system's executables; nothing on
    // this one carries them, so every file answers "none".
    version->ms = version->ls = 0;
}

uint32_t OsFileVersionAtLeast(OsFileVersion version, uint32_t major, uint32_t minor,
                              uint32_t build, uint32_t revision) {
    // The major number must be equal, not just higher: 5.1 is not "at least" 4.8. That is why
    // OsDirectXLevelFrom asks about the 4.x and 5.x lines separately.
    if ((version.ms >> 16) != major)
        return 0;
    uint64_t have = (uint64_t(version.ms) << 32) | version.ls;
    uint64_t want = (uint64_t((major << 16) | (minor & 0xFFFF)) << 32) |
                    ((build & 0xFFFF) << 16) | (revision & 0xFFFF);
    return have >= want;
}

uint16_t OsDirectXLevelFrom(OsFileVersion d3d9, OsFileVersion d3d8, OsFileVersion ddraw) {
    if (d3d9.ms || d3d9.ls)
        return 0x9020;
    // "Above" a version is at least the next revision.
    if (OsFileVersionAtLeast(d3d8, 4, 8, 1, 901) || OsFileVersionAtLeast(d3d8, 5, 1, 2600, 901))
        return 0x8161;
    if (OsFileVersionAtLeast(d3d8, 4, 8, 1, 881) || OsFileVersionAtLeast(d3d8, 5, 1, 2600, 881))
        return 0x8120;
    if (OsFileVersionAtLeast(ddraw, 4, 8, 0, 400) || OsFileVersionAtLeast(ddraw, 5, 1, 2258, 400))
        return 0x8020;
    return 0;
}

int32_t OsCodePageClassFor(const char locale[]) {
    LocaleParts p = SplitLocale(locale);
    if (IsOneOf(p.language, {"C", "POSIX", "en", "de", "fr", "es", "it", "pt", "nl", "da", "sv",
                             "nb", "nn", "no", "fi", "is", "ca", "eu", "gl", "ga", "af", "id",
                             "ms", "sw", "fo"}))
        return 1;  // 1252
    if (!std::strcmp(p.language, "ko"))
        return 2;  // 949
    // Chinese needs the territory: "zh_SG" gives 4, "zh_HK" gives 3 and a bare "zh" gives 0, the
    // answer for no match.
    if (!std::strcmp(p.language, "zh"))
        return IsSimplifiedChinese(p.territory) ? 4 : IsTraditionalChinese(p.territory) ? 3 : 0;
    if (!std::strcmp(p.language, "ja"))
        return 5;  // 932
    if (IsOneOf(p.language, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "bs"}))
        return 6;  // 1250
    if (IsOneOf(p.language, {"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "tt", "mn"}))
        return 7;  // 1251
    return 0;
}

// A language without a row, English among them, gives 0.
int32_t OsUserLanguageFor(const char locale[]) {
    LocaleParts p = SplitLocale(locale);
    struct Row {
        const char* language;
        int32_t     number;
    };
    static const Row s_rows[] = {
        {"ca", 5}, {"es", 5}, {"eu", 5}, {"gl", 5}, {"de", 3},  {"fr", 2},
        {"it", 4}, {"ja", 8}, {"ko", 1}, {"pl", 9}, {"ru", 10},
    };
    for (const Row& r : s_rows)
        if (!std::strcmp(p.language, r.language))
            return r.number;
    // "zh_CN" gives 7 and "zh_TW" gives 6.
    if (!std::strcmp(p.language, "zh"))
        return IsSimplifiedChinese(p.territory) ? 7 : IsTraditionalChinese(p.territory) ? 6 : 0;
    return 0;
}

// Looks at the territory alone. Unlike in the two functions above, 0 is a match here and -1 means
// none: "en_US" gives 0, "ko_KR" gives 1, "de_DE" or a bare "ko" gives -1.
int32_t OsUserCountryFor(const char locale[]) {
    LocaleParts p = SplitLocale(locale);
    // Dialling code 1: the North American numbering plan.
    if (IsOneOf(p.territory, {"US", "CA", "PR", "VI", "GU", "AS", "MP", "AG", "AI", "BB", "BM",
                              "BS", "DM", "DO", "GD", "JM", "KN", "KY", "LC", "MS", "SX", "TC",
                              "TT", "VC", "VG"}))
        return 0;
    if (!std::strcmp(p.territory, "KR"))  // dialling code 82
        return 1;
    return -1;
}

int32_t OsGetCodePageClass() {
    char name[64];
    LxLocaleName(LX_LOCALE_CTYPE, name, sizeof(name));
    return OsCodePageClassFor(name);
}

int32_t OsGetUserLanguage() {
    char name[64];
    // The language follows the messages category, while code page and country follow the
    // character-type one. With ko_KR for character types and en_US for messages, the class is 2,
    // the language 0 and the country 1.
    LxLocaleName(LX_LOCALE_MESSAGES, name, sizeof(name));
    return OsUserLanguageFor(name);
}

int32_t OsGetUserCountry() {
    char name[64];
    LxLocaleName(LX_LOCALE_CTYPE, name, sizeof(name));
    return OsUserCountryFor(name);
}

bool OsGetKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
    return LxKernelVersion(major, minor, patch);
}

void OsGetKernelText(char out[], uint32_t capacity) {
    LxKernelText(out, capacity);
}
