#include "Base/Os/OsFault.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

constexpr const char* kNames[] = {"", "card-border", "tide", "tid"};

}  // namespace

TEST(OsFault, NamesInForceAreEachKnownNameOfTheList) {
    const struct {
        const char* value;  // null: unset
        uint32_t    kinds;
        size_t      said, refused;
    } cases[] = {
        {nullptr, 0, 0, 0},
        {"", 0, 0, 0},
        {"tide", 1u << 2, 1, 0},
        {"card-border,tide", 1u << 1 | 1u << 2, 1, 0},
        {"tid", 1u << 3, 1, 0},  // a name is matched whole, not as another's start
        {"tidal", 0, 0, 1},
        {"tide,bogus", 1u << 2, 0, 1},  // the known one stays, the unknown one is refused
        {"bogus,", 0, 0, 2},            // an empty name is no name
        {"card-border,card-border", 1u << 1, 1, 0},
        {"0123456789012345678901234567890123456789012345678901234567890123456789", 0, 0, 0},  // too long: refused
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("KV_TEST_HOLD", c.value, 1);
        else
            unsetenv("KV_TEST_HOLD");
        const char* name = c.value ? c.value : "(unset)";
        LogCapture  log;
        EXPECT_EQ(OsNamedInForce("KV_TEST_HOLD", kNames, 4, "Hold", "animation to hold"), c.kinds) << name;
        EXPECT_EQ(log.Count(u"Hold in force: KV_TEST_HOLD="), c.said) << name;
        EXPECT_EQ(log.Count(u"names no animation to hold: ignored"), c.refused) << name;
    }
    unsetenv("KV_TEST_HOLD");
}
