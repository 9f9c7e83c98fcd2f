// The driver compatibility tables as cases: vendor, device, driver version
// and Windows class to the flags word and the two ratings, with the rows that
// earlier rows shadow, the ends of device ranges and of driver-version ranges.
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

}  // namespace

TEST(Dx9Compat, DriverTableCases) {
    struct Case {
        const char* name;
        uint32_t    vendor, device;
        uint64_t    driver;
        uint32_t    windowsClass;
        uint32_t    deviceClass, flags, first, second;
    };
    const Case cases[] = {
        // 4337 is in the rows of classes 10 and 11: the first wins, and only
        // class 10 takes rules 30 and 31.
        {"shadowed AMD 4337", 0x1002, 0x4337, V(6, 14, 10, 6100), 0, 10, 0x400041, 2, 2},
        {"AMD 4336", 0x1002, 0x4336, V(6, 14, 10, 6100), 0, 10, 0x400041, 2, 2},
        {"AMD 4C59 class 11", 0x1002, 0x4C59, V(6, 14, 10, 6100), 0, 11, 0x400001, 2, 2},
        // 0324 is in the rows of classes 47 and 48; 031A in 46 and 48.
        {"shadowed NVIDIA 0324", 0x10DE, 0x0324, V(6, 14, 10, 5670), 0, 47, 0x1400209, 0, 1},
        {"shadowed NVIDIA 031A", 0x10DE, 0x031A, V(6, 14, 10, 5670), 0, 46, 0x1400209, 1, 1},
        {"NVIDIA 0325", 0x10DE, 0x0325, V(6, 14, 10, 5670), 0, 48, 0x1400209, 0, 1},
        {"haze range end excluded", 0x10DE, 0x0325, V(6, 14, 10, 5673), 0, 48, 0x1400001, 0, 1},
        {"AMD range start", 0x1002, 0x4742, V(6, 14, 10, 6500), 0, 8, 0x8001, 2, 2},
        {"AMD range end", 0x1002, 0x4750, V(6, 14, 10, 6500), 0, 8, 0x8001, 2, 2},
        {"AMD past the range", 0x1002, 0x4751, V(6, 14, 10, 6500), 0, 0, 0x1, 2, 2},
        {"Intel range end", 0x8086, 0x712A, V(6, 14, 10, 4000), 0, 27, 0x8001081, 0, 0},
        {"Intel past the range", 0x8086, 0x712B, V(6, 14, 10, 4000), 0, 0, 0x81, 2, 2},
        {"Intel class 30", 0x8086, 0x2582, V(6, 14, 10, 4000), 0, 30, 0x140000C1, 1, 1},
        {"empty range only names the vendor", 0x1023, 0x9800, V(6, 0, 0, 0), 0, 0, 0x1, 2, 2},
        {"Qualcomm single id", 0x4D4F4351, 0x41333830, V(1, 0, 0, 0), 0, 53, 0x20001, 2, 2},
        {"AMD class 14", 0x1002, 0x5144, V(6, 14, 10, 6100), 0, 14, 0x400011, 1, 0},
        {"second NVIDIA vendor id", 0x12D2, 0x0019, V(6, 14, 10, 7000), 0, 38, 0x1000021, 0, 0},
        // Driver-version range ends: a limit never matches.
        {"below the limit", 0x10DE, 0x0040, V(6, 14, 10, 6176), 0, 51, 0x1400001, 2, 2},
        {"at the limit", 0x10DE, 0x0040, V(6, 14, 10, 6177), 0, 51, 0x1000001, 2, 2},
        {"one version only", 0x10DE, 0x0040, V(4, 13, 1, 1240), 0, 51, 0x1804101, 2, 2},
        {"the next build", 0x10DE, 0x0040, V(4, 13, 1, 1241), 0, 51, 0x1804001, 2, 2},
        // Windows classes.
        {"Windows class 6", 0x10DE, 0x0040, V(6, 14, 10, 7000), 6, 51, 0x1002001, 2, 2},
        {"Windows class 2", 0x10DE, 0x0040, V(6, 14, 10, 7000), 2, 51, 0x1010803, 2, 2},
        {"unknown vendor, class 1", 0x1234, 0x0001, V(1, 0, 0, 0), 1, 0, 0x10801, 2, 2},
        {"unknown vendor", 0x1234, 0x0001, V(1, 0, 0, 0), 0, 0, 0x1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxCompatResult r = IDxCompatLookup(c.vendor, c.device, c.driver, c.windowsClass);
        EXPECT_EQ(r.deviceClass, c.deviceClass);
        EXPECT_EQ(r.flags, c.flags) << std::hex << r.flags;
        EXPECT_EQ(r.firstRating, c.first);
        EXPECT_EQ(r.secondRating, c.second);
    }
}

TEST(Dx9Compat, WindowsClassesAndVendorNames) {
    const struct {
        uint16_t word;
        uint32_t windowsClass;
    } versions[] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4},
                    {0x0105, 5}, {0x0006, 6}, {0x0106, 0}, {0x000A, 0}};
    for (const auto& v : versions)
        EXPECT_EQ(IDxCompatWindowsClass(v.word), v.windowsClass) << std::hex << v.word;
    // There is no Windows here, so no rule keyed by a Windows version applies.
    EXPECT_EQ(IDxCompatSystemWindowsClass(), 0u);
    EXPECT_STREQ(IDxCompatVendorName(IDxCompatLookup(0x10DE, 0, 0, 0).vendorClass), "NVIDIA");
    EXPECT_STREQ(IDxCompatVendorName(IDxCompatLookup(0x12D2, 0, 0, 0).vendorClass), "NVIDIA");
    EXPECT_STREQ(IDxCompatVendorName(IDxCompatLookup(0x3D3D, 0, 0, 0).vendorClass), "3dlabs");
    EXPECT_STREQ(IDxCompatVendorName(IDxCompatLookup(0x121A, 0, 0, 0).vendorClass), "");
    EXPECT_STREQ(IDxCompatVendorName(IDxCompatLookup(0x1023, 0, 0, 0).vendorClass), "");
    EXPECT_STREQ(IDxCompatVendorName(0), "");
}
