/*
 * Classifies a display adapter by its PCI-style ids, driver version and windows class, and derives
 * workaround flags and two ratings from constant tables. IDxCompatEvaluate reads the adapter
 * identifier from Direct3D and passes it to IDxCompatLookup, then stores the result and the
 * display strings in the DxEnumDevice. The lookup runs in a fixed order: kDevices turns ids into
 * classes, kRules turns classes and driver version into flags, and kRatings turns the device class
 * into ratings. Nothing here keeps mutable state, so a result depends only on the inputs and the
 * tables.
 */
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <cstdio>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"

namespace {

// Both ends of the range are inclusive, so a single device has lowest equal to highest. Rows with
// the same vendorId must carry the same vendorClass, because the lookup takes it from each row of
// the vendor, even where the device is out of range. Device classes are not shared between
// vendors, which lets kRatings go by device class alone.
struct DeviceRow {
    uint32_t vendorId, lowest, highest, vendorClass, deviceClass;
};

// Scanned in order: the first row whose vendor matches and whose range holds
// the device gives the device class, so later overlapping rows are shadowed.
const DeviceRow kDevices[] = {
    {0x121A, 0x0003, 0x0004, 1, 1},
    {0x121A, 0x0005, 0x0005, 1, 2},
    {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},
    {0x3D3D, 0x0004, 0x0005, 2, 5},
    {0x3D3D, 0x1004, 0x1004, 2, 5},
    {0x3D3D, 0x0007, 0x0007, 2, 6},
    {0x3D3D, 0x0009, 0x0009, 2, 6},
    {0x3D3D, 0x0100, 0x0100, 2, 6},
    {0x3D3D, 0x0301, 0x0301, 2, 6},
    {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0x000A, 0x000A, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8},
    {0x1002, 0x4C47, 0x4C54, 3, 8},
    {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9},
    {0x1002, 0x4C46, 0x4C46, 3, 9},
    {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11},
    {0x1002, 0x4C59, 0x4C5A, 3, 11},
    {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13},
    {0x1002, 0x4437, 0x4437, 3, 13},
    {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13},
    {0x1002, 0x5144, 0x5144, 3, 14},
    {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16},
    {0x1002, 0x5148, 0x5155, 3, 16},
    {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17},
    {0x1002, 0x4C66, 0x4C66, 3, 17},
    {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18},
    {0x1002, 0x5833, 0x5838, 3, 18},
    {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19},
    {0x1002, 0x5940, 0x5942, 3, 19},
    {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19},
    {0x1002, 0x5C43, 0x5C43, 3, 19},
    {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20},
    {0x1002, 0x4E44, 0x4E45, 3, 21},
    {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21},
    {0x1002, 0x4148, 0x4148, 3, 22},
    {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22},
    {0x1002, 0x4E4A, 0x4E4B, 3, 22},
    {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23},
    {0x1002, 0x5B70, 0x5B70, 3, 23},
    {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23},
    {0x1002, 0x3E50, 0x3E50, 3, 24},
    {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24},
    {0x1002, 0x3E74, 0x3E74, 3, 24},
    {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25},
    {0x1002, 0x5548, 0x5554, 3, 25},
    {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26},
    {0x8086, 0x7120, 0x712A, 4, 27},
    {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29},
    {0x8086, 0x2582, 0x2582, 4, 30},
    {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30},
    {0x8086, 0x2792, 0x2792, 4, 30},
    {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31},
    {0x8086, 0x27A2, 0x27A2, 4, 31},
    {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31},
    {0x8086, 0x29A2, 0x29A3, 4, 32},
    {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33},
    {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36},
    {0x102B, 0x1527, 0x1527, 5, 37},
    {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39},
    {0x10DE, 0x0028, 0x002D, 6, 40},
    {0x10DE, 0x00A0, 0x00A0, 6, 40},
    {0x10DE, 0x002E, 0x002F, 6, 40},
    {0x10DE, 0x0100, 0x010F, 6, 41},
    {0x10DE, 0x0110, 0x011F, 6, 42},
    {0x10DE, 0x0150, 0x015F, 6, 42},
    {0x10DE, 0x0170, 0x0173, 6, 42},
    {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0180, 0x018F, 6, 42},
    {0x10DE, 0x0200, 0x020F, 6, 43},
    {0x10DE, 0x0250, 0x025F, 6, 44},
    {0x10DE, 0x0280, 0x028F, 6, 44},
    {0x10DE, 0x0300, 0x030F, 6, 46},
    {0x10DE, 0x0310, 0x031F, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47},
    {0x10DE, 0x0330, 0x0338, 6, 46},
    {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x031A, 0x031B, 6, 48},
    {0x10DE, 0x0324, 0x032C, 6, 48},
    {0x10DE, 0x014F, 0x014F, 6, 49},
    {0x10DE, 0x0221, 0x0221, 6, 49},
    {0x10DE, 0x00F3, 0x00F3, 6, 49},
    {0x10DE, 0x0161, 0x0162, 6, 49},
    {0x10DE, 0x0167, 0x0167, 6, 49},
    {0x10DE, 0x0164, 0x0164, 6, 49},
    {0x10DE, 0x00F1, 0x00F2, 6, 50},
    {0x10DE, 0x0140, 0x0148, 6, 50},
    {0x10DE, 0x0040, 0x004E, 6, 51},
    {0x10DE, 0x00F0, 0x00F0, 6, 51},
    {0x10DE, 0x00F9, 0x00F9, 6, 51},
    {0x10DE, 0x00C0, 0x00C1, 6, 51},
    {0x10DE, 0x00C2, 0x00C2, 6, 51},
    {0x10DE, 0x00C8, 0x00C8, 6, 51},
    {0x10DE, 0x00C9, 0x00C9, 6, 51},
    {0x10DE, 0x0091, 0x0092, 6, 52},
    {0x10DE, 0x0099, 0x0099, 6, 52},
    {0x4D4F4351, 0x41333830, 0x41333830, 7, 53},
    {0x4D4F4351, 0x36334130, 0x36334130, 7, 54},
    {0x4D4F4351, 0x41333430, 0x41333430, 7, 55},
    {0x4D4F4351, 0x36333630, 0x36333630, 7, 56},
    {0x4D4F4351, 0x37314430, 0x37314430, 7, 57},
    {0x4D4F4351, 0x36334330, 0x36334330, 7, 58},
    {0x5333, 0x8A20, 0x8A21, 8, 59},
    {0x5333, 0x8A22, 0x8A23, 8, 60},
    {0x5333, 0x8C10, 0x8C12, 8, 60},
    {0x5333, 0x9102, 0x9102, 8, 61},
    {0x1039, 0x6300, 0x6300, 9, 62},
    {0x1023, 0x9880, 0x9800, 10, 63},
};
// The array takes its length from its rows, so this count has to change with each row added or
// removed; a row lost or doubled by accident stops the build.
static_assert(sizeof(kDevices) / sizeof(kDevices[0]) == 135);

// Packs four parts of 16 bits with the first one highest, so comparing two packed numbers compares
// the versions part by part from the left. Version(4, 13, 1, 1240) is 0x0004000D000104D8. The
// parameters are 64 bits wide because shifting a 32-bit value by 48 would be undefined, and a part
// above 65535 would spill into its neighbour.
constexpr uint64_t Version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}
// These two leave a side of a rule's version range open: kAnyLow with a limit of Version(6, 0, 0,
// 0) takes each driver below 6.0.0.0.
constexpr uint64_t kAnyLow  = 0;
constexpr uint64_t kAnyHigh = Version(65535, 65535, 65535, 65535);

// A rule applies when its three classes and its version range all match. As the limit is
// exclusive, a range from 4.13.1.1240 to 4.13.1.1241 picks exactly one driver. Flags of all
// matching rules are combined with OR, so the order of the rows has no effect and a rule can add
// bits but not take them away.
struct Rule {
    uint32_t vendorClass, deviceClass, windowsClass;
    uint64_t lowest, limit;  // lowest <= version < limit
    uint32_t flags;
};

// A class of 0 matches anything.
const Rule kRules[] = {
    {3, 8, 0, kAnyLow, kAnyHigh, 0x8000},
    {3, 9, 0, kAnyLow, kAnyHigh, 0x8000},
    {6, 38, 0, kAnyLow, kAnyHigh, 0x20},
    {6, 0, 0, kAnyLow, Version(6, 0, 0, 0), 0x4000},
    {6, 0, 0, Version(4, 13, 1, 1240), Version(4, 13, 1, 1241), 0x100},
    {6, 0, 0, Version(5, 13, 1, 1240), Version(5, 13, 1, 1241), 0x100},
    {6, 0, 0, kAnyLow, Version(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, kAnyLow, kAnyHigh, 0x200000},
    {6, 42, 0, kAnyLow, kAnyHigh, 0x200000},
    {6, 43, 0, kAnyLow, kAnyHigh, 0x200000},
    {6, 43, 0, kAnyLow, kAnyHigh, 0x400},
    {6, 41, 0, kAnyLow, kAnyHigh, 0x1},
    {6, 42, 0, kAnyLow, kAnyHigh, 0x1},
    {6, 43, 0, kAnyLow, kAnyHigh, 0x1},
    {6, 44, 0, kAnyLow, kAnyHigh, 0x1},
    {6, 0, 0, kAnyLow, kAnyHigh, 0x1000000},
    {3, 13, 0, kAnyLow, kAnyHigh, 0x10},
    {3, 14, 0, kAnyLow, kAnyHigh, 0x10},
    {3, 15, 0, kAnyLow, kAnyHigh, 0x10},
    {6, 46, 0, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), 0x8},
    {6, 46, 0, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), 0x8},
    {6, 47, 0, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), 0x8},
    {6, 47, 0, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), 0x8},
    {6, 48, 0, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), 0x8},
    {6, 48, 0, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), 0x8},
    {4, 0, 0, kAnyLow, kAnyHigh, 0x80},
    {6, 0, 2, kAnyLow, kAnyHigh, 0x2},
    {6, 0, 3, kAnyLow, kAnyHigh, 0x2},
    {3, 13, 0, Version(4, 14, 10, 6094), Version(4, 14, 10, 6497), 0x40},
    {3, 13, 0, Version(6, 14, 10, 6094), Version(6, 14, 10, 6497), 0x40},
    {3, 10, 0, Version(4, 14, 10, 6094), Version(4, 14, 10, 6497), 0x40},
    {3, 10, 0, Version(6, 14, 10, 6094), Version(6, 14, 10, 6497), 0x40},
    {4, 27, 0, kAnyLow, kAnyHigh, 0x1000},
    {6, 39, 0, kAnyLow, kAnyHigh, 0x1000},
    {6, 40, 0, kAnyLow, kAnyHigh, 0x1000},
    {6, 0, 0, Version(4, 14, 10, 5664), Version(4, 14, 10, 5673), 0x200},
    {6, 0, 0, Version(6, 14, 10, 5664), Version(6, 14, 10, 5673), 0x200},
    {3, 16, 0, kAnyLow, kAnyHigh, 0x20000},
    {3, 17, 0, kAnyLow, kAnyHigh, 0x20000},
    {3, 18, 0, kAnyLow, kAnyHigh, 0x20000},
    {3, 19, 0, kAnyLow, kAnyHigh, 0x20000},
    {4, 30, 0, kAnyLow, kAnyHigh, 0x4000040},
    {4, 31, 0, kAnyLow, kAnyHigh, 0x4000040},
    {4, 32, 0, kAnyLow, kAnyHigh, 0x4000040},
    {4, 26, 0, kAnyLow, kAnyHigh, 0x8000000},
    {4, 27, 0, kAnyLow, kAnyHigh, 0x8000000},
    {4, 28, 0, kAnyLow, kAnyHigh, 0x8000000},
    {4, 29, 0, kAnyLow, kAnyHigh, 0x8000000},
    {4, 30, 0, kAnyLow, kAnyHigh, 0x10000000},
    {4, 31, 0, kAnyLow, kAnyHigh, 0x10000000},
    {4, 32, 0, kAnyLow, kAnyHigh, 0x10000000},
    {3, 0, 1, Version(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 2, Version(4, 14, 1, 512), kAnyHigh, 0x10800},
    {3, 0, 3, Version(4, 14, 1, 512), kAnyHigh, 0x10800},
    {0, 0, 1, kAnyLow, kAnyHigh, 0x10800},
    {0, 0, 2, kAnyLow, kAnyHigh, 0x10800},
    {0, 0, 3, kAnyLow, kAnyHigh, 0x10800},
    {6, 0, 6, kAnyLow, kAnyHigh, 0x2000},
    {3, 0, 0, Version(4, 14, 10, 0), Version(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, Version(6, 14, 10, 0), Version(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, Version(4, 14, 10, 0), Version(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, Version(6, 14, 10, 0), Version(6, 14, 10, 6177), 0x400000},
    {7, 0, 0, kAnyLow, kAnyHigh, 0x20000},
};
static_assert(sizeof(kRules) / sizeof(kRules[0]) == 63);

// Ratings for one device class. A class without a row, such as 18, keeps the defaults of
// IDxCompatLookup.
struct RatingRow {
    uint32_t deviceClass, first, second;
};

// Keep one row per device class: the lookup reads the whole table, so the last of several rows
// would win, the opposite of kDevices.
const RatingRow kRatings[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0},
    {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1}, {23, 1, 1}, {24, 1, 1},
    {25, 2, 2},
    {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0},
    {30, 1, 1}, {31, 1, 1}, {32, 1, 1},
    {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0},
    {43, 1, 1}, {44, 1, 1},
    {45, 0, 1},
    {46, 1, 1},
    {47, 0, 1}, {48, 0, 1},
    {49, 1, 1},
    {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};

// Indexed by the vendorClass of kDevices, so the order is fixed: vendor 0x10DE has class 6, which
// selects "NVIDIA". A new vendor class needs its entry at the matching position.
const char* const kVendorNames[] = {"", "", "3dlabs", "AMD", "Intel", "matrox",
                                    "NVIDIA", "Qualcomm", "s3", "sis", ""};

// The wildcard works on the rule's side only. An actual class of 0, as for an unlisted device,
// meets just those rules that leave that class open.
bool Matches(uint32_t ruleClass, uint32_t actual) {
    return !ruleClass || ruleClass == actual;
}

// Copies bytes one to one, without code page conversion, and cuts the text to capacity - 1
// characters. The capacity must be at least 1, since the terminator is written in any case.
// Characters behind the terminator keep their old contents.
void Widen(char16_t* out, uint32_t capacity, const char* text) {
    uint32_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = char16_t(uint8_t(text[i]));
    out[i] = 0;
}

}  // namespace

// Expects the major version in the low byte and the minor in the high byte, the layout of the low
// word of the Win32 GetVersion. 0x0A04 splits into 4 and 10 and gives class 2; 0x0105 is 5.1 and
// gives class 5.
uint32_t IDxCompatWindowsClass(uint16_t versionWord) {
    uint32_t major = versionWord & 0xFF, minor = versionWord >> 8;
    static const struct {
        uint32_t major, minor, windowsClass;
    } kVersions[] = {{4, 0, 1}, {4, 10, 2}, {4, 90, 3}, {5, 0, 4}, {5, 1, 5}, {6, 0, 6}};
    // Only exact pairs count; there is no rounding to the nearest version, so 6.1 ends in the 0
    // below, which matches no rule that names a windows class.
    for (const auto& v : kVersions)
        if (v.major == major && v.minor == minor)
            return v.windowsClass;
    return 0;
}

uint32_t IDxCompatSystemWindowsClass() {
    return 0;
}

DxCompatResult IDxCompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion,
                               uint32_t windowsClass) {
    DxCompatResult r{0, 0, 0, 2, 2};
    bool           found = false;
    for (const DeviceRow& row : kDevices) {
        if (row.vendorId != vendorId)
            continue;
        // Set before the range test, so an unlisted device of a known vendor still gets the vendor
        // class and with it the vendor-wide rules, while its device class stays 0.
        r.vendorClass = row.vendorClass;
        // The found flag makes the first fitting row final although the scan goes on. Device
        // 0x0324 of vendor 0x10DE fits a row of class 47 and a later one of class 48, and gets 47.
        if (!found && row.lowest <= deviceId && deviceId <= row.highest) {
            r.deviceClass = row.deviceClass;
            found         = true;
        }
    }
    // Needs both classes from the scan above, so it cannot move ahead of it.
    for (const Rule& rule : kRules)
        if (Matches(rule.vendorClass, r.vendorClass) && Matches(rule.deviceClass, r.deviceClass) &&
            Matches(rule.windowsClass, windowsClass) && rule.lowest <= driverVersion &&
            driverVersion < rule.limit)
            r.flags |= rule.flags;
    // Added to each result whatever the tables say, unknown vendors included.
    r.flags |= COMPAT_NO_USER_CLIP_PLANES;
    for (const RatingRow& row : kRatings)
        if (row.deviceClass == r.deviceClass) {
            r.firstRating  = row.first;
            r.secondRating = row.second;
        }
    return r;
}

// The bound comes from the table itself, so an out-of-range class never reads past it. The text is
// static: callers must not free it.
const char* IDxCompatVendorName(uint32_t vendorClass) {
    return vendorClass < sizeof(kVendorNames) / sizeof(kVendorNames[0]) ? kVendorNames[vendorClass]
                                                                         : "";
}

// Fills the compatibility fields of a device whose adapter and deviceType are already set, as both
// are read here.
void IDxCompatEvaluate(DxEnumDevice* device) {
    // Defaults come before the type test, so a device that is not a HAL device leaves with defined
    // flags and ratings. Its ids and strings are not touched.
    device->compatFlags  = 0;
    device->firstRating  = 2;
    device->secondRating = 2;
    if (device->deviceType != D3DDEVTYPE_HAL)
        return;
    Dx9Direct3D* d3d = IDxBindGetD3d();
    ASSERTMSG(d3d, "d3d");
    // Zeroed so that a field the query does not write reads as 0 instead of stack contents.
    Dx9AdapterIdentifier id{};
    DX9_CHECK(d3d->GetAdapterIdentifier(device->adapter, 0, &id));
    device->vendorId = id.vendorId;
    device->deviceId = id.deviceId;
    // Widen reads until it meets a zero, so the last byte is forced to one to end the read inside
    // the array.
    id.description[sizeof(id.description) - 1] = 0;
    Widen(device->description, 128, id.description);
    char version[32];
    // Unpacks the same layout that Version builds: 0x0006000E000A1620 prints as 6.14.10.5664. The
    // casts give each %u the 32-bit argument it expects. The longest text, four parts of five
    // digits with three dots, has 23 characters and fits the buffer.
    std::snprintf(version, sizeof(version), "%u.%u.%u.%u", uint32_t(id.driverVersion >> 48),
                  uint32_t(id.driverVersion >> 32 & 0xFFFF), uint32_t(id.driverVersion >> 16 & 0xFFFF),
                  uint32_t(id.driverVersion & 0xFFFF));
    Widen(device->driverVersion, 20, version);
    // The lookup gets the packed number, not the text, since rules compare versions numerically.
    DxCompatResult r = IDxCompatLookup(id.vendorId, id.deviceId, id.driverVersion,
                                       IDxCompatSystemWindowsClass());
    device->compatFlags  = r.flags;
    device->firstRating  = r.firstRating;
    device->secondRating = r.secondRating;
    // Widen stops at the terminator, so clearing the array first leaves zeros in the rest of it.
    std::memset(device->vendorName, 0, sizeof(device->vendorName));
    Widen(device->vendorName, 32, IDxCompatVendorName(r.vendorClass));
}
