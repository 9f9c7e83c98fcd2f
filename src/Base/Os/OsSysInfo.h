// The machine as crash reports and the sign-in describe it, and the classes of
// the user's locale.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t  OS_SYSTEM_INFO_VERSION = 3;
constexpr uint16_t OS_SYSTEM_INFO_SIZE    = 180;

struct OsSystemInfo {
    uint8_t  version;
    uint8_t  reserved0;
    uint16_t size;
    uint16_t processorCount;
    uint16_t processorFeatures;
    uint16_t processorMhz;        // 0 without a time-stamp counter
    uint16_t processorSignature;  // CPUID leaf 1 EAX & 0xFFF
    char     processorVendor[12];  // not terminated
    uint8_t  osMajor;
    uint8_t  osMinor;
    uint16_t reserved1;
    uint32_t osBuild;
    uint32_t physicalMemoryMb;
    uint16_t directXLevel;
    uint16_t reserved2;
    uint32_t adapterWord2;
    uint32_t adapterWord1;
    uint32_t videoMemoryMb;
    char     adapterDescription[64];
    char     adapterDriver[20];
    char     soundDeviceName[24];
    char     soundDriverText[16];
    uint32_t soundNumbers;
};
static_assert(sizeof(OsSystemInfo) == OS_SYSTEM_INFO_SIZE, "the record is 180 bytes");
static_assert(offsetof(OsSystemInfo, processorVendor) == 12, "vendor at 12");
static_assert(offsetof(OsSystemInfo, osBuild) == 28, "build at 28");
static_assert(offsetof(OsSystemInfo, adapterWord2) == 40, "adapter at 40");
static_assert(offsetof(OsSystemInfo, adapterDescription) == 52, "description at 52");
static_assert(offsetof(OsSystemInfo, soundDeviceName) == 136, "sound at 136");
static_assert(offsetof(OsSystemInfo, soundNumbers) == 176, "numbers at 176");

// What the graphics back end reports of its adapter.
struct OsAdapterInfo {
    uint32_t word1;
    uint32_t word2;
    uint32_t videoMemoryMb;
    char     description[64];
    char     driver[16];
};
static_assert(sizeof(OsAdapterInfo) == 92, "the adapter record is 92 bytes");

// Processor feature flags.
enum OsCpuFeature : uint16_t {
    OS_CPU_AMD_3DNOW = 0x0001,
    OS_CPU_CMOV      = 0x0002,
    OS_CPU_EST       = 0x0004,
    OS_CPU_HTT       = 0x0008,
    OS_CPU_MMX       = 0x0010,
    OS_CPU_PSN       = 0x0020,
    OS_CPU_SSE       = 0x0040,
    OS_CPU_SSE2      = 0x0080,
    OS_CPU_SSE3      = 0x0100,
    OS_CPU_TSC       = 0x0200,
};

// Takes about 100 ms when it measures the processor clock.
void OsGetSystemInfo(OsSystemInfo* info);
void OsSetAdapterInfo(const OsAdapterInfo* adapter);
void OsSetSoundInfo(const char deviceName[], const char driverText[], uint32_t a, uint32_t b,
                    uint32_t c);

// The feature flags from CPUID leaves 0, 1 and 0x80000001 (EAX, EBX, ECX, EDX each).
uint16_t OsCpuFeaturesFrom(const char vendor[12], const uint32_t leaf1[4], bool hasLeaf1,
                           const uint32_t ext1[4], bool hasExt1);

// A file version: most significant word major << 16 | minor, least significant
// build << 16 | revision.
struct OsFileVersion {
    uint32_t ms;
    uint32_t ls;
};
// The file's version resource; 0 and 0 when it has none (no file here carries one).
void     OsGetFileVersion(const char path[], OsFileVersion* version);
uint32_t OsFileVersionAtLeast(OsFileVersion version, uint32_t major, uint32_t minor,
                              uint32_t build, uint32_t revision);
// The DirectX level code from the versions of the three system libraries.
uint16_t OsDirectXLevelFrom(OsFileVersion d3d9, OsFileVersion d3d8, OsFileVersion ddraw);

// The system's release as numbers; false when unknown.
bool     OsGetKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch);
// The system's name, release and version on one line; empty when unknown.
void     OsGetKernelText(char out[], uint32_t capacity);

// Locale classes; the ...For forms take a locale name such as "zh_HK.UTF-8".
int32_t  OsGetCodePageClass();
int32_t  OsGetUserLanguage();
int32_t  OsGetUserCountry();
int32_t  OsCodePageClassFor(const char locale[]);
int32_t  OsUserLanguageFor(const char locale[]);
int32_t  OsUserCountryFor(const char locale[]);
