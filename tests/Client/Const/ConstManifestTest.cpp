#include <gtest/gtest.h>

#include <set>

#include "Client/Const/ConstManifest.h"

namespace {

// The file client expects each manifest ascending and without repeats, and no
// base id may be fetched by two manifests.
TEST(ConstManifest, AscendingAndDisjoint) {
    std::set<uint32_t> seen;
    for (uint32_t manifest = 0; manifest < 3; ++manifest) {
        uint32_t        count = 0;
        const uint32_t* ids   = ConstManifestGet(manifest, &count);
        ASSERT_GT(count, 0u) << manifest;
        for (uint32_t i = 0; i < count; ++i) {
            if (i) {
                EXPECT_GT(ids[i], ids[i - 1]) << manifest << " " << i;
            }
            EXPECT_TRUE(seen.insert(ids[i]).second) << manifest << " " << i;
        }
    }
    EXPECT_NE(ConstGetExeFileId(), 0u);
}

TEST(ConstManifestDeathTest, OtherManifestIsFatal) {
    uint32_t count;
    EXPECT_DEATH(ConstManifestGet(3, &count), "No valid case for switch variable 'manifest'");
}

}  // namespace
