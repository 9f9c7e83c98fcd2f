// The driver compatibility tables: an adapter's vendor, device, driver
// version and Windows version become a word of compatibility flags and two
// quality ratings.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

struct DxCompatResult {
    uint32_t vendorClass;
    uint32_t deviceClass;
    uint32_t flags;  // always with COMPAT_NO_USER_CLIP_PLANES
    uint32_t firstRating;
    uint32_t secondRating;
};

// The version word's Windows class (major version in the low byte, minor in
// the high byte); 0 for a version the table does not know.
uint32_t IDxCompatWindowsClass(uint16_t versionWord);
// This system's Windows class: there is no Windows, so 0.
uint32_t IDxCompatSystemWindowsClass();
// driverVersion: product.version << 32 | subversion.build.
DxCompatResult IDxCompatLookup(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion,
                               uint32_t windowsClass);
// The vendor class's name ("" for classes without one).
const char* IDxCompatVendorName(uint32_t vendorClass);
// Fills the compatibility fields of one adapter record (flags, ratings, ids,
// vendor name, description, driver version text) from its identifier.
void IDxCompatEvaluate(DxEnumDevice* device);
