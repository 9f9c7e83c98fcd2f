// Host names of one domain answered from the map, through the same look-up
// helpers the connections use; every other name still reaches the system.
#include <gtest/gtest.h>

#include "Base/Os/OsHostMap.h"
#include "support/HostLookup.h"

namespace {

constexpr uint32_t MAPPED   = 0x0302010A;  // 10.1.2.3
constexpr uint32_t LOOPBACK = 0x0100007F;  // 127.0.0.1

class OsHostMapTest : public ::testing::Test {
protected:
    void TearDown() override { OsHostMapSet(nullptr, 0); }
};

TEST_F(OsHostMapTest, NamesOfTheDomainResolveToTheAddressAndOthersToTheSystem) {
    OsHostMapSet("kestrovane.net", MAPPED);
    struct Case {
        const char* name;
        uint32_t    address;
    };
    const Case cases[] = {
        {"File1.kestrovane.net", MAPPED},
        {"FILE12.KESTROVANE.NET.", MAPPED},
        {"Auth1.2.kestrovane.net", MAPPED},
        {"kestrovane.net", MAPPED},
        {"localhost", LOOPBACK},
        {"127.0.0.1", LOOPBACK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostLookupFirst(c.name), c.address) << c.name;
}

TEST_F(OsHostMapTest, ASuffixInsideALabelIsAnotherDomain) {
    // Numeric names resolve without a network: "127.0.0.2" ends in "27.0.0.2"
    // but not at a dot, so the system answers it.
    OsHostMapSet("27.0.0.2", MAPPED);
    EXPECT_EQ(HostLookupFirst("127.0.0.2"), 0x0200007Fu);
    EXPECT_EQ(HostLookupFirst("27.0.0.2"), MAPPED);
}

TEST_F(OsHostMapTest, RemovingTheMapGivesEveryNameBackToTheSystem) {
    OsHostMapSet("localhost", MAPPED);
    EXPECT_EQ(HostLookupFirst("localhost"), MAPPED);
    OsHostMapSet("", 0);
    EXPECT_EQ(HostLookupFirst("localhost"), LOOPBACK);
}

}  // namespace
