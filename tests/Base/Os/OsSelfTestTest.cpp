#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/OsSelfTest.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

// The mixing of one chunk for a whole cycle, in Python's own doubles and
// integers: the states it prints are what every lap must reach.
const char kReference[] = R"PY(
import math, struct, sys
addend = int(sys.argv[1])
pack = struct.Struct("<d").pack
def high(x):
    return int.from_bytes(pack(x)[4:], "little")
buf = [float(k + 1) for k in range(65536)]
s = 0
out = []
for lap in range(1024):
    for _ in range(1024):
        s = (s + addend) & 0xFFFFFFFF
        i = s & 0xFFFF
        s = (s * high(buf[i])) & 0xFFFFFFFF
        j = s & 0xFFFF
        s ^= high(buf[j])
        m = s & 0xFFFF
        s = (s - high(buf[m])) & 0xFFFFFFFF
        n = s & 0xFFFF
        buf[i] = buf[j] + buf[i]
        buf[j] = buf[m] + buf[j]
        buf[m] = buf[m] * 2
        buf[n] = buf[n] + buf[i]
        r = buf[i] * buf[j] / (buf[n] + buf[i] + buf[j] + buf[m])
        while r > 4294967295.0 and r < math.inf:
            r = r * 2.0 ** -16
        buf[n] = r
    out.append(s)
print(" ".join(str(v) for v in out))
)PY";

TEST(OsSelfTest, ExpectedStatesMatchAnIndependentComputation) {
    TempFolder temp;
    WriteFileText(temp / "reference.py", kReference);
    std::istringstream states(ShellOutput("python3 " + (temp / "reference.py") + " " +
                                          std::to_string(OS_SELFTEST_ADDEND)));
    uint32_t lap = 0;
    for (uint32_t state; states >> state; ++lap)
        EXPECT_EQ(state, OsSelfTestExpected(lap)) << "lap " << lap;
    EXPECT_EQ(lap, OS_SELFTEST_LAPS);
}

class OsSelfTestCycle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OsSelfTestInit(&m_test)); }
    void TearDown() override { OsSelfTestFree(&m_test); }
    OsSelfTest m_test;
};

constexpr uint32_t kCycle = OS_SELFTEST_CHUNKS + OS_SELFTEST_CHUNKS * OS_SELFTEST_LAPS;

TEST_F(OsSelfTestCycle, PassesAFullCycleAndStartsAgain) {
    // Ten steps: all eight chunks filled, then the first two mixed.
    EXPECT_EQ(OsSelfTestRun(&m_test, 10), 10u);
    EXPECT_EQ(m_test.lap, 0u);
    EXPECT_EQ(m_test.chunk, 2u);
    EXPECT_EQ(m_test.state[1], OsSelfTestExpected(0));
    EXPECT_EQ(OsSelfTestRun(&m_test, kCycle - 10), kCycle - 10);
    EXPECT_EQ(m_test.failed, 0u);
    EXPECT_GE(m_test.lap, OS_SELFTEST_LAPS);  // filling again
    for (uint32_t c = 0; c < OS_SELFTEST_CHUNKS; ++c)
        EXPECT_EQ(m_test.state[c], OsSelfTestExpected(OS_SELFTEST_LAPS - 1));
    EXPECT_EQ(OsSelfTestRun(&m_test, 8 + 16), 24u);
    EXPECT_EQ(m_test.failed, 0u);
    EXPECT_EQ(m_test.lap, 2u);
}

// One bit of memory flipped at the start of a lap is caught a few laps later.
// A value pushed up by 2^512 leads to an infinite quotient, which the
// rescaling must leave alone rather than loop on.
TEST_F(OsSelfTestCycle, FlippedBitFails) {
    struct Case {
        uint32_t lap, index, bit, caughtLap;
    };
    static const Case cases[] = {
        {5, 100, 61, 7},
        {5, 100, 62, 7},
        {3, 40000, 61, 7},
    };
    for (const Case& c : cases) {
        OsSelfTestFree(&m_test);
        ASSERT_TRUE(OsSelfTestInit(&m_test));
        OsSelfTestRun(&m_test, OS_SELFTEST_CHUNKS * (1 + c.lap));
        ASSERT_EQ(m_test.lap, c.lap);
        ASSERT_EQ(m_test.chunk, 0u);
        uint64_t bits;
        std::memcpy(&bits, &m_test.buffer[c.index], 8);
        bits ^= uint64_t(1) << c.bit;
        std::memcpy(&m_test.buffer[c.index], &bits, 8);
        OsSelfTestRun(&m_test, kCycle);
        EXPECT_EQ(m_test.failed, 1u);
        EXPECT_EQ(m_test.lap, c.caughtLap) << c.index << " bit " << c.bit;
        EXPECT_EQ(m_test.chunk, 0u);
        // After the failure nothing runs and the buffer stays as it was.
        std::vector<double> before(m_test.buffer, m_test.buffer + OS_SELFTEST_CHUNK_VALUES);
        EXPECT_EQ(OsSelfTestRun(&m_test, 100), 0u);
        EXPECT_EQ(std::memcmp(before.data(), m_test.buffer, before.size() * 8), 0);
    }
}

TEST(OsHardwareSelfTest, ExitsWithOneAfterAFlippedBit) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            // The box has no display to go to: its text goes to the error stream.
            setenv("DISPLAY", "", 1);
            unsetenv("WAYLAND_DISPLAY");
            OsHardwareSelfTest(0);
            OsSelfTest* test = OsHardwareSelfTestState();
            while (test->lap >= OS_SELFTEST_LAPS || test->chunk != 0)
                OsHardwareSelfTest(0);
            uint64_t bits;
            std::memcpy(&bits, &test->buffer[100], 8);
            bits ^= uint64_t(1) << 61;
            std::memcpy(&test->buffer[100], &bits, 8);
            while (OsHardwareSelfTest(5))
                ;
            OsHardwareFailure();
        },
        ::testing::ExitedWithCode(1),
        "The application detected a possible hardware malfunction. This may be due to a faulty "
        "or overheating processor or memory chip. The application will now terminate.");
}

// Each test runs in a process of its own: this is the process's first call.
TEST(OsHardwareSelfTest, BudgetOfZeroStillRunsTenSteps) {
    OsSelfTest* test = OsHardwareSelfTestState();
    EXPECT_EQ(OsHardwareSelfTest(0), 1u);
    EXPECT_EQ(test->totalSteps, 10u);
    EXPECT_EQ(test->chunk, 2u);
    EXPECT_EQ(OsHardwareSelfTest(0), 1u);
    EXPECT_EQ(test->totalSteps, 20u);
}

}  // namespace
