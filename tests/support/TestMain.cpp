// The main of every test program.
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// A shard's share of the tests is chosen before the first test runs; a
// program a test starts of itself (a child for a crash, a second client)
// must not inherit the share and run nothing.
class ShardEnvironment : public testing::Environment {
public:
    void SetUp() override {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new ShardEnvironment);
    return RUN_ALL_TESTS();
}
