/*
 * Checks the system record that OsGetSystemInfo fills, and the helpers that turn raw CPU, library
 * and locale data into its small codes. One test compares the record with what CPUID reports on
 * the running machine. Another stores adapter and sound data through the setters first and then
 * expects it in the next record. The remaining tests pass fixed inputs to the feature, DirectX and
 * locale functions, so their results do not depend on the host.
 */
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>

#include "Base/Os/OsSysInfo.h"

namespace {

TEST(OsSysInfo, RecordDescribesThisMachine) {
    OsSystemInfo info;
    // The fill pattern makes a field that the call leaves unwritten show up as 0xCC bytes, which
    // the checks for the reserved zeros below would catch.
    std::memset(&info, 0xCC, sizeof(info));
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.size, 180);
    EXPECT_GE(info.processorCount, 1);
    EXPECT_EQ(info.reserved0, 0);
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.reserved2, 0);

    // The vendor and signature as the compiler's own CPUID reads them.
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[12];
    // CPUID leaf 0 returns the twelve vendor letters in EBX, EDX, ECX order, so d is copied before
    // c. The text has no terminator, hence memcmp over 12 bytes.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    EXPECT_EQ(std::memcmp(info.processorVendor, vendor, 12), 0);
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // Just the low twelve bits of leaf 1's EAX are kept: stepping, model and family.
    EXPECT_EQ(info.processorSignature, a & 0xFFF);
    EXPECT_EQ(bool(info.processorFeatures & OS_CPU_TSC), bool(d & (1u << 4)));
    EXPECT_EQ(bool(info.processorFeatures & OS_CPU_SSE2), bool(d & (1u << 26)));
    // The clock speed is checked only when the processor reports a time stamp counter.
    if (info.processorFeatures & OS_CPU_TSC) {
        EXPECT_GT(info.processorMhz, 200);
        EXPECT_LT(info.processorMhz, 10000);
    }
    EXPECT_GE(info.osMajor, 3);
    EXPECT_GT(info.physicalMemoryMb, 64u);
    EXPECT_EQ(info.directXLevel, 0);  // no such libraries here
}

TEST(OsSysInfo, AdapterAndSoundAreCopiedIn) {
    OsAdapterInfo adapter{};
    adapter.word1 = 0x10DE;
    adapter.word2 = 0x1234;
    adapter.videoMemoryMb = 2048;
    std::strcpy(adapter.description, "Test adapter");
    std::memcpy(adapter.driver, "0123456789abcdef", 16);  // full, not terminated
    OsSetAdapterInfo(&adapter);
    OsSetSoundInfo("A sound device with a long name", "driver", 1, 2, 3);

    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.adapterWord1, 0x10DEu);
    EXPECT_EQ(info.adapterWord2, 0x1234u);
    EXPECT_EQ(info.videoMemoryMb, 2048u);
    EXPECT_STREQ(info.adapterDescription, "Test adapter");
    // Sixteen letters, three written zeros and the literal's own terminator make 20 bytes, so the
    // unterminated input must come out zero padded.
    EXPECT_EQ(std::memcmp(info.adapterDriver, "0123456789abcdef\0\0\0", 20), 0);
    EXPECT_STREQ(info.soundDeviceName, "A sound device with a l");  // cut to 23
    EXPECT_STREQ(info.soundDriverText, "driver");
    // The third number sits in the low four bits, the first starts at bit 4 and the second at bit
    // 16: 1, 2, 3 gives 0x20013.
    EXPECT_EQ(info.soundNumbers, 3u | ((1u | (2u << 12)) << 4));
}

TEST(OsSysInfo, FeatureFlagsFromCpuidLeaves) {
    struct Case {
        const char* vendor;
        uint32_t    ecx, edx, extEdx;
        uint16_t    flags;
    };
    // Bit 31 of the extended EDX is set in both the second and the third case, but it yields the
    // 3DNow flag for the AMD vendor alone.
    const Case cases[] = {
        {"GenuineIntel", 0, 1u << 4, 0, OS_CPU_TSC},
        {"GenuineIntel", 1u | (1u << 7), (1u << 15) | (1u << 28), 1u << 31,
         OS_CPU_SSE3 | OS_CPU_EST | OS_CPU_CMOV | OS_CPU_HTT},
        {"AuthenticAMD", 0, (1u << 23) | (1u << 25) | (1u << 26), 1u << 31,
         OS_CPU_AMD_3DNOW | OS_CPU_MMX | OS_CPU_SSE | OS_CPU_SSE2},
        {"AuthenticAMD", 0, 1u << 18, 0, OS_CPU_PSN},
    };
    for (const Case& c : cases) {
        uint32_t leaf1[4] = {0, 0, c.ecx, c.edx};
        uint32_t ext1[4] = {0, 0, 0, c.extEdx};
        EXPECT_EQ(OsCpuFeaturesFrom(c.vendor, leaf1, true, ext1, true), c.flags) << c.vendor;
    }
    uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    // With both leaves marked as absent, their contents must be ignored even though every bit is
    // set.
    EXPECT_EQ(OsCpuFeaturesFrom("AuthenticAMD", all, false, all, false), 0);
}

// Packs four 16-bit parts into two words, the more significant part on top: V(5, 1, 2600, 881)
// gives ms 0x00050001 and ls 0x0A280371.
OsFileVersion V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return OsFileVersion{(a << 16) | b, (c << 16) | d};
}

TEST(OsSysInfo, DirectXLevelFromLibraryVersions) {
    const OsFileVersion none{0, 0};
    struct Case {
        OsFileVersion d3d9, d3d8, ddraw;
        uint16_t      level;
    };
    // The rows sit on both sides of each threshold: d3d8 build 901 gives 0x8161 but 900 gives
    // 0x8120, and ddraw 400 counts while 399 does not. Where d3d8 is too old at 880, the ddraw
    // version decides.
    const Case cases[] = {
        {V(5, 3, 2600, 5512), none, none, 0x9020},
        {none, V(5, 1, 2600, 881), none, 0x8120},
        {none, V(5, 1, 2600, 901), none, 0x8161},
        {none, V(5, 1, 2600, 900), none, 0x8120},
        {none, V(4, 8, 1, 881), none, 0x8120},
        {none, V(4, 8, 1, 880), V(4, 8, 0, 400), 0x8020},
        {none, V(6, 0, 0, 0), none, 0},  // another major never counts
        {none, none, V(5, 1, 2258, 400), 0x8020},
        {none, none, V(5, 1, 2258, 399), 0},
        {none, none, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsDirectXLevelFrom(c.d3d9, c.d3d8, c.ddraw), c.level)
            << std::hex << c.d3d8.ms << "." << c.d3d8.ls;
    // Left uninitialised, so the zeros expected for a file without such a version must be written
    // by the call.
    OsFileVersion v;
    OsGetFileVersion("/bin/sh", &v);
    EXPECT_EQ(v.ms | v.ls, 0u);
}

TEST(OsSysInfo, LocaleClasses) {
    struct Case {
        const char* locale;
        int32_t     codePage, language, country;
    };
    // Encoding and modifier suffixes do not change the result. Chinese needs its region to be
    // classed, so plain "zh" gives 0, while four different languages of Spain share language 5.
    const Case cases[] = {
        {"en_US.UTF-8", 1, 0, 0},   {"en_CA", 1, 0, 0},         {"de_DE.UTF-8", 1, 3, -1},
        {"fr_FR@euro", 1, 2, -1},   {"es_ES", 1, 5, -1},        {"ca_ES", 1, 5, -1},
        {"eu_ES", 1, 5, -1},        {"gl_ES", 1, 5, -1},        {"it_IT", 1, 4, -1},
        {"ja_JP.UTF-8", 5, 8, -1},  {"ko_KR.UTF-8", 2, 1, 1},   {"pl_PL", 6, 9, -1},
        {"ru_RU.KOI8-R", 7, 10, -1}, {"zh_TW", 3, 6, -1},       {"zh_CN.GB18030", 4, 7, -1},
        {"zh_HK", 3, 6, -1},        {"zh_SG", 4, 7, -1},        {"zh_MO", 3, 6, -1},
        {"zh", 0, 0, -1},           {"el_GR", 0, 0, -1},        {"C", 1, 0, -1},
        {"", 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsCodePageClassFor(c.locale), c.codePage) << c.locale;
        EXPECT_EQ(OsUserLanguageFor(c.locale), c.language) << c.locale;
        EXPECT_EQ(OsUserCountryFor(c.locale), c.country) << c.locale;
    }
}

}  // namespace
