/*
 * Checks process-level services against the same facts read straight from Linux: the x87 control
 * word, /proc/self/exe, stat, gethostname and the password database. UTF-16 results pass through
 * Narrow so that they can be compared with the system's byte strings. Some state outlives a test:
 * the crash folder is fixed by its first use, so the case that sets its own runs in a child
 * process, and the FPU test puts the precision back.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/OsProcess.h"
#include "support/TempFolder.h"

namespace {

// Keeps the low byte of each unit, so the comparison is exact for ASCII text only; the input must
// be terminated.
std::string Narrow(const char16_t* s) {
    std::string out;
    while (*s)
        out += char(*s++);
    return out;
}

uint16_t ControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(OsProcess, FpuPrecisionChangesOnlyItsBits) {
    uint32_t original = OsFpuGetPrecision();
    // The mask 0x300 covers bits 8 and 9, the precision field; the other bits are kept here for
    // later comparison.
    uint16_t others = ControlWord() & ~0x300;
    EXPECT_EQ(OsFpuSetPrecision(0x200), original);
    EXPECT_EQ(OsFpuGetPrecision(), 0x200u);
    EXPECT_EQ(ControlWord() & ~0x300, others);
    // The current bits again: returned, nothing touched.
    EXPECT_EQ(OsFpuSetPrecision(0x200), 0x200u);
    EXPECT_EQ(OsFpuSetPrecision(0x000), 0x200u);
    EXPECT_EQ(OsFpuGetPrecision(), 0x000u);
    // A lowered precision would affect x87 arithmetic in whatever runs next on this thread.
    OsFpuSetPrecision(original);
    EXPECT_EQ(ControlWord() & ~0x300, others);
}

TEST(OsProcess, CrashFolderDefaultsToTheExecutableFolder) {
    char exe[4096];
    // readlink adds no terminator, so one byte is held back for the zero stored at exe[n].
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string folder(exe);
    folder.resize(folder.rfind('/'));
    char16_t out[OS_CRASH_FOLDER_CHARS];
    OsCrashFolderGet(out, OS_CRASH_FOLDER_CHARS);
    std::string got = Narrow(out);
    if (got.size() > 1 && got.back() == '/')
        got.pop_back();
    EXPECT_EQ(got, folder);
    OsCrashFolderSet(u"/tmp/elsewhere");  // already set by the first get
    OsCrashFolderGet(out, OS_CRASH_FOLDER_CHARS);
    EXPECT_EQ(Narrow(out).rfind(folder, 0), 0u);
}

TEST(OsProcess, CrashFolderIsSetOnceAndCreated) {
    TempFolder temp;
    std::string wanted = temp / "a/b/crash";
    // In a fresh process of its own: the folder is process-wide and set once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The checks fold into the exit code, which is what the parent can see. The 8-unit read must
    // give the first 7 characters and a terminator.
    EXPECT_EXIT(
        {
            std::u16string w(wanted.begin(), wanted.end());
            OsCrashFolderSet(w.c_str());
            OsCrashFolderSet(u"/tmp/second");
            char16_t out[OS_CRASH_FOLDER_CHARS];
            OsCrashFolderGet(out, OS_CRASH_FOLDER_CHARS);
            struct stat st {};
            bool made = stat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            char16_t cut[8];
            OsCrashFolderGet(cut, 8);
            std::_Exit(Narrow(out) == wanted && made && Narrow(cut) == wanted.substr(0, 7) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(OsProcess, AppNameIsCutTo255Bytes) {
    // Expects the default name, so this has to come before the first OsSetAppName in the process.
    EXPECT_STREQ(OsGetAppName(), "The application");
    std::string longName(300, 'n');
    OsSetAppName(longName.c_str());
    EXPECT_EQ(std::string(OsGetAppName()), longName.substr(0, 255));
    OsSetAppName("Kestrovane");
    EXPECT_STREQ(OsGetAppName(), "Kestrovane");
}

TEST(OsProcess, ComputerAndUserNames) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    char16_t out[64];
    OsGetComputerName(out, 64);
    EXPECT_EQ(Narrow(out), std::string(host).substr(0, 15));

    passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    OsGetUserName(out, 64);
    EXPECT_EQ(Narrow(out), std::string(pw->pw_name).substr(0, 63));
    OsGetUserName(out, 3);  // cut, terminated
    EXPECT_EQ(Narrow(out), std::string(pw->pw_name).substr(0, 2));
}

TEST(OsProcess, AllowEveryoneLeavesThePermissionsAlone) {
    TempFolder temp;
    std::string path = temp / "archive.dat";
    WriteFileText(path, "x");
    chmod(path.c_str(), 0600);
    std::u16string w(path.begin(), path.end());
    OsFileAllowEveryone(w.c_str());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OsProcess, MemZero) {
    uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    // Starts one byte in and stops one short, so the 1 and the 7 at the ends reveal a write
    // outside the range.
    OsMemZero(bytes + 1, 5);
    const uint8_t expected[7] = {1, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);
}

}  // namespace

TEST(OsProcess, EnvironmentSettingsComeAsWideTextOrNotAtAll) {
    const struct {
        const char*     value;  // null: unset
        uint32_t        capacity;
        bool            found;
        std::u16string  text;
    } cases[] = {
        {nullptr, 16, false, u""},
        {"", 16, false, u""},
        {"events.rec", 16, true, u"events.rec"},
        {"/tmp/\xc3\xa9v\xc3\xa9nements", 16, true, u"/tmp/\u00e9v\u00e9nements"},
        {"0123456789", 11, true, u"0123456789"},
        {"0123456789", 10, false, u""},  // cut short it would name another file
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("KV_TEST_SETTING", c.value, 1);
        else
            unsetenv("KV_TEST_SETTING");
        const char* name = c.value ? c.value : "(unset)";
        // Starts non-empty, so a failed lookup must itself empty the buffer. Ten characters need a
        // capacity of 11 with the terminator; at 10 the lookup reports not found and gives no
        // text.
        char16_t out[16] = u"x";
        EXPECT_EQ(OsGetEnv("KV_TEST_SETTING", out, c.capacity), c.found) << name;
        EXPECT_EQ(std::u16string(out), c.text) << name;
    }
    unsetenv("KV_TEST_SETTING");
}
