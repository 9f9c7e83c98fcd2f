// Installation as start-up and shutdown reach it.
#pragma once
#include <cstdint>

constexpr unsigned INSTALL_TEXTS = 15;

struct InstallGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t  data4[8];
};
static_assert(sizeof(InstallGuid) == 16);

void InstallInit(const char* const texts[INSTALL_TEXTS], const InstallGuid& guid);
// The registered install path as a full path; false (and empty) when none.
bool InstallGetPath(unsigned chars, char16_t out[]);
void InstallGetUserDataPath(char16_t out[], unsigned chars);
// Whether the process may go on installing; when it may not, it has either
// arranged a relaunch with more rights at shutdown or told the user.
bool InstallCheckElevation();
bool InstallRelaunchRequested();
void InstallRelaunchElevated();
void InstallUninstall();
