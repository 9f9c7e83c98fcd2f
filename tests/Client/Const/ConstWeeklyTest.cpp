// The weekly rotations against python's datetime: 500 instants from 2001 to
// 2040 (both sides of the Monday 15:00 UTC turn among them), each as Unix
// seconds with the rotation week python counts from Monday 2001-06-04 15:00
// UTC.
#include <gtest/gtest.h>

#include <sstream>

#include "Base/Rtl/Time.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "support/Shell.h"

namespace {

// The script must hold no single quote, because the shell gets it inside a pair of them. The fixed
// seed yields the same instants on each run.
constexpr char kScript[] = R"(
import datetime, random
utc = datetime.timezone.utc
start = datetime.datetime(2001, 6, 4, 15, 0, tzinfo=utc)
end = datetime.datetime(2040, 12, 31, tzinfo=utc)
rng = random.Random(76)
instants = [start, start - datetime.timedelta(seconds=1) + datetime.timedelta(weeks=1)]
while len(instants) < 300:
    instants.append(start + datetime.timedelta(seconds=rng.randrange(int((end - start).total_seconds()))))
while len(instants) < 500:
    turn = start + datetime.timedelta(weeks=rng.randrange(2060))
    for s in (-60, 0, 59, 60):
        instants.append(turn + datetime.timedelta(seconds=s))
for t in instants[:500]:
    week = (t - start) // datetime.timedelta(weeks=1)
    minutes = (t - datetime.datetime(2001, 1, 1, tzinfo=utc)) // datetime.timedelta(minutes=1)
    print(int(t.timestamp()), minutes, week, t.weekday(), t.hour)
)";

TEST(ConstWeekly, RotationsAgreeWithPythonsCalendar) {
    // Each list is one full cycle, entered at the week number modulo its length: week 10 gives
    // a[1] = 130 and b[4] = 6.
    const uint32_t     a[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    const uint32_t     b[6] = {28, 9, 14, 92, 6, 30};
    std::istringstream lines(ShellOutput("python3 -c '" + std::string(kScript) + "'"));
    uint32_t           n = 0, turns = 0;
    int64_t            unix;
    uint32_t           minutes, week, weekday, hour;
    // Stops at the first line that doesn't parse, so a failed or short script run shows up in the
    // count of 500 below.
    while (lines >> unix >> minutes >> week >> weekday >> hour) {
        SCOPED_TRACE(unix);
        uint64_t fileTime = uint64_t(unix + 11644473600ll) * 10000000ull;
        ASSERT_EQ(TimeFileTimeToMinutes(fileTime), minutes);
        EXPECT_EQ(ConstCharGetWeeklyAAt(minutes), a[week % 9]);
        EXPECT_EQ(ConstCharGetWeeklyBAt(minutes), b[week % 6]);
        // Python's weekday 0 is Monday. The 50 generated turns each give three instants in this
        // hour (0, 59 and 60 s), about 150 in all, so the bound of 100 proves the turn was really
        // covered.
        turns += weekday == 0 && hour == 15;
        ++n;
    }
    EXPECT_EQ(n, 500u);
    EXPECT_GT(turns, 100u);
}

TEST(ConstWeekly, TheRotationTurnsAtMonday1500Utc) {
    // 222660 minutes: Monday 2001-06-04 15:00 UTC.
    EXPECT_EQ(TimeFileTimeToMinutes(TIME_EPOCH_2001 + 222660ull * 600000000ull), 222660u);
    // A week is 10080 minutes: 10079 later is the last minute of the same week, and one more moves
    // on.
    EXPECT_EQ(ConstCharGetWeeklyAAt(222660), 12u);
    EXPECT_EQ(ConstCharGetWeeklyAAt(222660 + 10079), 12u);
    EXPECT_EQ(ConstCharGetWeeklyAAt(222660 + 10080), 130u);
    // Six weeks bring the six-entry list back to its start.
    EXPECT_EQ(ConstCharGetWeeklyBAt(222660 + 6 * 10080), 28u);
}

}  // namespace
