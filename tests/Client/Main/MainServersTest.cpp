// The environment's server overrides: a usable address maps the game's domain,
// anything else is logged and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "Base/Os/OsHostMap.h"
#include "Client/Main/MainServers.h"
#include "Net/FileCli/FcSrv.h"
#include "support/HostLookup.h"
#include "support/LogCapture.h"

namespace {

// Runs the server overrides read from the environment through a table of good and bad values. Each
// row sets or clears the three variables, calls MainServersFromEnvironment, then checks the
// resolved host, the game port and the log. Variables, host map and file server ports are
// process-wide state, so the teardown puts them back for whichever test runs next in the same
// process.
class MainServersTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv(MAIN_ENV_SERVER_ADDRESS);
        unsetenv(MAIN_ENV_FILE_PORT);
        unsetenv(MAIN_ENV_GAME_PORT);
        OsHostMapSet(nullptr, 0);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
    }
};

TEST_F(MainServersTest, AddressesAndPortsFromTheEnvironment) {
    struct Case {
        const char*     address;
        const char*     filePort;
        const char*     gamePort;
        uint32_t        mapped;    // 0: the map stays off
        uint32_t        game;      // the game client's port when the file client's is 6112
        // Text the log must hold; null requires that nothing at all was logged, as for a variable
        // set to the empty string.
        const char16_t* logged;
    };
    const Case cases[] = {
        {"127.0.0.1", "7001", "7002", 0x0100007F, 7002, u"Game servers on port 7002"},
        {" 10.1.2.3", "65535", nullptr, 0x0302010A, 6112, u"File servers on port 65535"},
        {"127.0.0.1:6112", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {"localhost", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {"300.1.1.1", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        // Forms the parser would read as some other address.
        {"10", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {"1.2.3", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {"010.0.0.1", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {"127.0.0.1 junk", nullptr, nullptr, 0, 6112, u"KV_SERVER_ADDRESS is not an IPv4 address"},
        {nullptr, "0", nullptr, 0, 6112, u"KV_FILE_PORT is not a port"},
        {nullptr, "65536", nullptr, 0, 6112, u"KV_FILE_PORT is not a port"},
        {nullptr, "4294967297", nullptr, 0, 6112, u"KV_FILE_PORT is not a port"},
        {nullptr, nullptr, "80x", 0, 6112, u"KV_GAME_PORT is not a port"},
        {nullptr, nullptr, "", 0, 6112, nullptr},
    };
    for (const Case& c : cases) {
        // Drops the previous row's mapping, so that a lookup can only succeed through this row's
        // address.
        OsHostMapSet(nullptr, 0);
        const std::pair<const char*, const char*> vars[] = {
            {MAIN_ENV_SERVER_ADDRESS, c.address}, {MAIN_ENV_FILE_PORT, c.filePort},
            {MAIN_ENV_GAME_PORT, c.gamePort}};
        for (const auto& [name, value] : vars) {
            // Null removes the variable while "" sets it empty, two different inputs; the
            // overwrite flag of 1 replaces what an earlier row left.
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // Created inside the loop just before the call, so a message from an earlier row cannot
        // satisfy this row's check.
        LogCapture log;
        MainServersFromEnvironment();
        SCOPED_TRACE(testing::Message() << (c.address ? c.address : "") << " " << (c.filePort ? c.filePort : "")
                                        << " " << (c.gamePort ? c.gamePort : ""));
        if (c.mapped) {
            EXPECT_EQ(HostLookupFirst("File1.kestrovane.net"), c.mapped);
        }
        EXPECT_EQ(MainServersGamePort(6112), c.game);
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged));
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

}  // namespace
