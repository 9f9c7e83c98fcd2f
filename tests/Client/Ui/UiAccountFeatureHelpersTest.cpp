// The account unlock types over the account client fed by its real feature
// message (15 {feature, total, used}).
#include <gtest/gtest.h>

#include "Base/Rtl/Time.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Const/ConstAccount.h"
#include "Client/Ui/UiAccountFeatureHelpers.h"
#include "support/GameMsgTest.h"

namespace {

constexpr uint32_t kUnlockProtocol = 0x3E;

class UiAccountFeatureTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kUnlockProtocol, {AccountCliRegisterMessages});
        TimeUseContextClock();
        TimeContextStart(TimeToFileTime(800000000), 0);
    }
    void TearDown() override {
        TimeUseSystemClock();
        CloseProtocol();
    }
};

// Named for death tests: GoogleTest runs them first, their children forked.
using UiAccountFeatureDeathTest = UiAccountFeatureTest;

TEST_F(UiAccountFeatureDeathTest, CountsSumTheFeaturesOfATypeAndNamesComeFromTheConstants) {
    Recv({15, 2, 5, 3});   // 2 remaining
    Recv({15, 44, 1, 0});  // 1 remaining
    Recv({15, 36, 4, 4});  // all used
    EXPECT_EQ(UiAccountFeatureGetCount(3), 3u);
    EXPECT_EQ(UiAccountFeatureGetCount(1), 0u);
    EXPECT_EQ(UiAccountFeatureGetCount(4), 0u);  // no entry for 3 or 45
    for (uint32_t type = 0; type < ACCOUNT_UNLOCK_TYPES; ++type) {
        static const uint32_t kNaming[] = {5, 36, 4, 2, 3};
        EXPECT_EQ(UiAccountFeatureGetName(type), ConstAccountGetFeatureName(kNaming[type])) << type;
    }
    EXPECT_DEATH(UiAccountFeatureGetCount(5), "No valid case");
    EXPECT_DEATH(UiAccountFeatureGetName(5), "No valid case");
}

TEST(UiAccountFeature, UnlockTypeOfEachFeature) {
    const std::pair<uint32_t, uint32_t> rows[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2},
                                                  {5, 0}, {36, 1}, {0, 5}, {1, 5}, {131, 5}};
    for (auto [feature, type] : rows)
        EXPECT_EQ(UiAccountFeatureGetUnlockType(feature), type) << feature;
}

}  // namespace
