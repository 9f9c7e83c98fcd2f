// The hardware self-test of the "stress" option: a known-answer test of the
// floating-point unit and of memory, run a slice at a time from the frame loop.
#pragma once
#include <cstdint>

constexpr uint32_t OS_SELFTEST_CHUNKS       = 8;
constexpr uint32_t OS_SELFTEST_CHUNK_VALUES = 65536;
constexpr uint32_t OS_SELFTEST_LAPS         = 1024;
// Added to the mixing state at every iteration; belongs with the expected table.
constexpr uint32_t OS_SELFTEST_ADDEND       = 0x9E3779B9;

struct OsSelfTest {
    double*  buffer;  // OS_SELFTEST_CHUNKS chunks of OS_SELFTEST_CHUNK_VALUES doubles
    uint32_t failed;
    uint32_t state[OS_SELFTEST_CHUNKS];
    uint32_t chunk;
    uint32_t lap;  // below OS_SELFTEST_LAPS while mixing, else filling
    uint32_t totalSteps, totalMs;
};

// A test of its own; false when the buffer cannot be had.
bool OsSelfTestInit(OsSelfTest* test);
void OsSelfTestFree(OsSelfTest* test);
// Runs up to steps steps (fewer once it failed); the steps run.
uint32_t OsSelfTestRun(OsSelfTest* test, uint32_t steps);
// The state every chunk reaches at the end of lap on sound hardware.
uint32_t OsSelfTestExpected(uint32_t lap);

// Runs the process's test for about budgetMs: 1 while the machine has passed,
// 0 after a failure.
uint32_t    OsHardwareSelfTest(uint32_t budgetMs);
OsSelfTest* OsHardwareSelfTestState();
// Tells the player the hardware may be faulty and ends the process with code 1.
[[noreturn]] void OsHardwareFailure();
