/*
 * Exercises writing, reading and deleting the one saved login, first with no session bus and then
 * against a real secret store. For the second case the test starts its own executable again under
 * dbus-run-session, with a filter that picks the disabled child test, and judges it by its printed
 * result. Both cases use temporary home and runtime folders, so an existing keyring is not
 * touched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base/Os/Linux/LxSecret.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsPath.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

struct Seen {
    int            calls = 0;
    bool           found = false;
    std::u16string user, secret;
};

// A null record means that no login was found. The strings are copied, so Seen does not depend on
// the record once the callback has returned.
void Collect(const OsCredRecord* cred, void* param) {
    Seen* seen = static_cast<Seen*>(param);
    ++seen->calls;
    seen->found = cred != nullptr;
    if (cred) {
        seen->user   = cred->userName;
        seen->secret = cred->secret;
    }
}

// Relies on the callback running before OsCredRead returns, since it writes to a local. The
// callback must come exactly once, whether or not a login exists.
Seen Read() {
    Seen seen;
    OsCredRead(Collect, &seen);
    EXPECT_EQ(seen.calls, 1);
    return seen;
}

void Flag(uint32_t success, void* param) {
    *static_cast<uint32_t*>(param) = success;
}

}  // namespace

TEST(OsCredTest, WithoutASessionBusNothingIsSavedAnywhere) {
    TempFolder  home, runtime;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The values are copied because changing the environment may invalidate what getenv returned.
    // Later on, bus and rt only tell whether the variable was set, so that an unset one is not
    // restored as empty.
    std::string oldBus = bus ? bus : "", oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* rt     = std::getenv("XDG_RUNTIME_DIR");
    std::string oldRuntime = rt ? rt : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);

    // Starts at 7, neither success nor failure, so a callback that never ran would show.
    uint32_t result = 7;
    EXPECT_EQ(OsCredWrite(u"alice", u"secret", nullptr, nullptr), 0u);
    OsCredWrite(u"alice", u"secret", Flag, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(Read().found);
    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 1u) << "nothing saved, nothing left behind";
    EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "no plaintext in place of the store";
    EXPECT_TRUE(std::filesystem::is_empty(runtime.Path())) << "no bus was started";

    setenv("HOME", oldHome.c_str(), 1);
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", oldBus.c_str(), 1);
    if (rt)
        setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Runs inside a private session bus with an unlocked keyring (below).
TEST(OsCredChild, DISABLED_RealStore) {
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_FALSE(Read().found);
    EXPECT_EQ(OsCredWrite(u"alice", u"s3cr\u00E9t \u65E5", nullptr, nullptr), 1u);
    Seen seen = Read();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.user, u"alice");
    EXPECT_EQ(seen.secret, u"s3cr\u00E9t \u65E5");

    uint32_t result = 0;
    OsCredWrite(u"bob", u"x", Flag, &result);
    EXPECT_EQ(result, 1u);
    seen = Read();
    EXPECT_EQ(seen.user, u"bob") << "one saved login per product";
    EXPECT_EQ(seen.secret, u"x");

    // A blob that is not whole UTF-16 units reads as no login.
    ASSERT_EQ(LxSecretStore("Kestrovane", "carol", "abc", 3), LX_SECRET_OK);
    EXPECT_FALSE(Read().found);

    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 1u);
    EXPECT_FALSE(Read().found);
    OsCredDelete(Flag, &result);
    EXPECT_EQ(result, 0u) << "nothing left to delete";
}

TEST(OsCredTest, SecretServiceOnAPrivateBus) {
    TempFolder home, runtime;
    char16_t   exe[1024];
    char       path[OS_SYSTEM_PATH_BYTES];
    ASSERT_TRUE(PathGetExeFile(exe, 1024));
    ASSERT_TRUE(OsPathToSystem(path, exe));
    // The path after the script becomes $0 of the inner shell, which execs it once the keyring is
    // unlocked with the piped password.
    std::string out = ShellOutput(
        // GLib has no frame pointers: only the slow unwinder sees that its
        // leaks come from inside libsecret (tools/lsan.supp).
        "cd '" + home.Path() + "' && ASAN_OPTIONS=\"$ASAN_OPTIONS:fast_unwind_on_malloc=0\" HOME='" + home.Path() +
        "' XDG_RUNTIME_DIR='" + runtime.Path() +
        "' dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
        "exec \"$0\" --gtest_filter=OsCredChild.DISABLED_RealStore --gtest_also_run_disabled_tests' '" +
        path + "' 2>/dev/null");
    // The count matters: a filter that matched nothing would report 0 tests passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
