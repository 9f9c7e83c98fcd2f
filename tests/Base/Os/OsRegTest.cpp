/*
 * Tests the registry calls on Linux, where keys and values are kept in files below one root folder
 * for the machine and one for the user. The fixture points both roots into a new temporary folder,
 * so each test begins with an empty store and leaves the real settings alone. Persistence and
 * locking are checked with forked children, which share only those files with the parent. Tests
 * open or create a key, use it and close it, and reads go mostly through ReadString.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Os/Linux/LxReg.h"
#include "Base/Os/OsReg.h"

namespace {

class OsRegTest : public testing::Test {
protected:
    // The roots are redirected before a test touches a key. If the folder cannot be made, the
    // assertion ends SetUp and the test body does not run.
    void SetUp() override {
        // A writable array is needed because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kv-reg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, (m_dir + "/machine").c_str());
        LxRegSetRootFolder(LX_REG_ROOT_USER, (m_dir + "/user").c_str());
    }
    void TearDown() override {
        // Both redirections are dropped before the folder they point into is deleted.
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, nullptr);
        LxRegSetRootFolder(LX_REG_ROOT_USER, nullptr);
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

// The buffer is not initialised, so this relies on OsRegReadString terminating it even for a
// missing value or a null key. The capacity passed in must not exceed the 256 units of the buffer.
std::u16string ReadString(OsRegKey key, const char16_t name[], uint32_t chars = 64) {
    char16_t buf[256];
    OsRegReadString(key, name, chars, buf);
    return buf;
}

// Runs `body` in a child process and waits for it; a child is a fresh process
// that shares nothing with this one but the files.
template <class Body>
void InChild(Body body) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        // _exit skips the exit handlers and stream flushing inherited from the parent, and keeps
        // the child from returning into the test runner.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A crash in the body fails here too, as WIFEXITED is false after a signal. Failed
    // expectations inside the child would not be seen, so bodies should leave the checking to the
    // parent.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

TEST_F(OsRegTest, ValuesSurviveARestart) {
    InChild([] {
        OsRegKey key = OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\Kestrovane", OS_KEY_WRITE);
        OsRegWriteString(key, u"Path", u"/opt/k\u00e9strovane");
        OsRegWriteDword(key, u"Build", 38127);
        OsRegClose(key);
    });
    // The child wrote under other letter case, for the key and for the value name Path, so this
    // also proves that lookups ignore case.
    OsRegKey key = OsRegOpen(OS_HKEY_CURRENT_USER, u"SOFTWARE\\kestrovane", OS_KEY_READ);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadString(key, u"path"), u"/opt/k\u00e9strovane");
    uint32_t build = 0;
    EXPECT_EQ(OsRegReadDword(key, u"Build", &build), 1);
    EXPECT_EQ(build, 38127u);
    OsRegClose(key);
}

TEST_F(OsRegTest, TypedReads) {
    OsRegKey key = OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\Types", OS_KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    OsRegWriteString(key, u"Text", u"0123456789");
    OsRegWriteDword(key, u"Number", 7);
    // Any value but 0 serves here: the failed read below must overwrite it with 0, not leave it as
    // it was.
    uint32_t n = 99;
    // A number stored as a string is absent to the number reader, and the other way round.
    EXPECT_EQ(OsRegReadDword(key, u"Text", &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ReadString(key, u"Number"), u"");
    EXPECT_EQ(ReadString(key, u"Missing"), u"");
    // The result is cut to the capacity and always terminated.
    EXPECT_EQ(ReadString(key, u"Text", 5), u"0123");
    EXPECT_EQ(ReadString(key, u"Text", 1), u"");
    OsRegDeleteValue(key, u"Text");
    EXPECT_EQ(ReadString(key, u"Text"), u"");
    OsRegClose(key);

    // A null key reads absent and ignores writes.
    EXPECT_EQ(ReadString(nullptr, u"Text"), u"");
    EXPECT_EQ(OsRegReadDword(nullptr, u"Number", &n), 0);
    OsRegWriteDword(nullptr, u"Number", 1);
    OsRegClose(nullptr);
    EXPECT_EQ(OsRegOpen(OS_HKEY_CURRENT_USER, u"Software\\Absent", OS_KEY_READ), nullptr);
}

TEST_F(OsRegTest, KeysAndAccess) {
    OsRegKey app = OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\App\\Sub", OS_KEY_WRITE);
    ASSERT_NE(app, nullptr);
    OsRegClose(app);
    OsRegKey software = OsRegOpen(OS_HKEY_CURRENT_USER, u"Software", OS_KEY_WRITE);
    ASSERT_NE(software, nullptr);
    // A key with sub-keys stays; once they are gone it can be deleted.
    OsRegDeleteKey(software, u"App");
    EXPECT_TRUE(LxRegKeyExists(LX_REG_ROOT_USER, u"Software\\App"));
    OsRegDeleteKey(software, u"App\\Sub");
    OsRegDeleteKey(software, u"App");
    EXPECT_FALSE(LxRegKeyExists(LX_REG_ROOT_USER, u"Software\\App"));
    OsRegClose(software);

    // A key opened for reading refuses writes.
    OsRegKey ro = OsRegOpen(OS_HKEY_CURRENT_USER, u"Software", OS_KEY_READ);
    OsRegWriteDword(ro, u"Number", 3);
    uint32_t n;
    // Only the return value counts: 0 shows that the write through the read-only key stored
    // nothing.
    EXPECT_EQ(OsRegReadDword(ro, u"Number", &n), 0);
    OsRegClose(ro);

    // Malformed names open nothing.
    EXPECT_EQ(OsRegCreate(OS_HKEY_CURRENT_USER, u"\\Lead", OS_KEY_WRITE), nullptr);
    EXPECT_EQ(OsRegCreate(OS_HKEY_CURRENT_USER, u"A\\\\B", OS_KEY_WRITE), nullptr);
}

TEST_F(OsRegTest, MachineRootThatCannotBeWritten) {
    // A folder below a plain file can never be made, whoever runs the test.
    std::ofstream(m_dir + "/plain") << "x";
    LxRegSetRootFolder(LX_REG_ROOT_MACHINE, (m_dir + "/plain/machine").c_str());
    EXPECT_FALSE(LxRegCanWrite(LX_REG_ROOT_MACHINE));
    EXPECT_EQ(OsRegCreate(OS_HKEY_LOCAL_MACHINE, u"Software\\Kv", OS_KEY_WRITE), nullptr);
    // An empty path names the root itself. Opening it for writing fails when its folder cannot be
    // made, while opening it for reading still gives a key.
    EXPECT_EQ(OsRegOpen(OS_HKEY_LOCAL_MACHINE, u"", OS_KEY_WRITE), nullptr);
    OsRegKey root = OsRegOpen(OS_HKEY_LOCAL_MACHINE, u"", OS_KEY_READ);
    ASSERT_NE(root, nullptr);
    OsRegClose(root);
}

TEST_F(OsRegTest, ProgramStringPrefersTheMachineRoot) {
    // With the value under the user root alone, the lookup falls back to it; once the machine root
    // has the same value, that one wins. A program found in neither gives an empty string.
    OsRegKey user = OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\DirectSong", OS_KEY_WRITE);
    OsRegWriteString(user, u"MusicPath", u"/home/music");
    OsRegClose(user);
    char16_t dest[512];
    OsRegReadProgramString(u"DirectSong", u"MusicPath", dest, 512);
    EXPECT_EQ(std::u16string(dest), u"/home/music");

    OsRegKey machine = OsRegCreate(OS_HKEY_LOCAL_MACHINE, u"Software\\DirectSong", OS_KEY_WRITE);
    OsRegWriteString(machine, u"MusicPath", u"/srv/music");
    OsRegClose(machine);
    OsRegReadProgramString(u"DirectSong", u"MusicPath", dest, 512);
    EXPECT_EQ(std::u16string(dest), u"/srv/music");

    OsRegReadProgramString(u"Unknown", u"MusicPath", dest, 512);
    EXPECT_EQ(std::u16string(dest), u"");
}

TEST_F(OsRegTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4, kValues = 60;
    // The key is made before the forks because the children only open it; all four then write to
    // the same key at once.
    OsRegClose(OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\Race", OS_KEY_WRITE));
    pid_t pids[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            OsRegKey key = OsRegOpen(OS_HKEY_CURRENT_USER, u"Software\\Race", OS_KEY_WRITE);
            for (int i = 0; i < kValues; ++i) {
                // Writer 2 at i = 37 stores 2037 under v2_37. One digit for the writer and two for
                // the index keep names distinct up to 10 writers and 100 values.
                char16_t name[16] = {u'v', char16_t(u'0' + w), u'_', char16_t(u'0' + i / 10),
                                     char16_t(u'0' + i % 10), 0};
                OsRegWriteDword(key, name, uint32_t(w * 1000 + i));
            }
            OsRegClose(key);
            _exit(0);
        }
    }
    // All writers must have ended before the reading starts, or a value not yet written would look
    // lost.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    OsRegKey key = OsRegOpen(OS_HKEY_CURRENT_USER, u"Software\\Race", OS_KEY_READ);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValues; ++i) {
            char16_t name[16] = {u'v', char16_t(u'0' + w), u'_', char16_t(u'0' + i / 10),
                                 char16_t(u'0' + i % 10), 0};
            uint32_t v = 0;
            // A writer that saved the key from an outdated copy would erase another's values, and
            // the missing name would show up here.
            ASSERT_EQ(OsRegReadDword(key, name, &v), 1) << w << " " << i;
            EXPECT_EQ(v, uint32_t(w * 1000 + i));
        }
    }
    OsRegClose(key);
}
