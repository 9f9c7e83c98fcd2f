/*
 * Runs the installer's actions against a temporary home folder and checks what they leave on disk
 * and in the user's registry store. The fixture points HOME and both registry roots at test
 * locations before each test and puts them back afterwards, because these settings belong to the
 * whole process. Most tests install a small fake program image, compare files and recorded values,
 * then uninstall and look for leftovers. Others make a write fail to see what is taken back,
 * launch a generated desktop entry, or check the folder and free-space rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/Linux/LxReg.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// Position in the array is what ties a text to its use, so a new text must go where the
// installer's index expects it. Adjacent literals join: the disk-space message spans several
// source lines but is one element, with two %u places for the required and available megabytes.
const char* const kTexts[INSTALL_TEXTS] = {
    "Kestrovane", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Kestrovane Web Site",
    "Kestrovane Support Web Site", "https://www.kestrovane.example/", "https://support.kestrovane.example/hc/en-us",
    "The location you've chosen to install Kestrovane is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
    "space to proceed with installation.",
    "Uninstall Successful"};

// The fixture and the plain free-space test both call this, so either can run alone or first. The
// local static makes InstallInit run once per process; the comma expression merely gives it a
// value to store.
void InitOnce() {
    static bool done = (InstallInit(kTexts, InstallGuid{}), true);
    (void)done;
}

// Each byte becomes one UTF-16 unit, with no UTF-8 decoding.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // test paths are ASCII
}

// A user without rights for all users, in a home folder of its own.
class InstallTest : public testing::Test {
protected:
    void SetUp() override {
        InitOnce();
        // Without a display the message boxes go to the error stream instead of waiting for a click.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        const char* home = getenv("HOME");
        m_oldHome        = home ? home : "";
        setenv("HOME", m_home.Path().c_str(), 1);
        // A folder under a file can never be made: the machine root is not writable.
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, "/dev/null/machine");
        // No folder is given here, so the user's store follows the new HOME; the test of a failing
        // record finds it in .config/kestrovane below it.
        LxRegSetRootFolder(LX_REG_ROOT_USER, nullptr);
        // Neither Games nor Kestrovane exists yet, so an install has to create both.
        m_exe = m_home / "Games/Kestrovane/kv";
    }
    // Also undoes the writable machine root that the data install test sets for itself. The m_home
    // member is destroyed after this, so HOME no longer names the temporary folder by then.
    void TearDown() override {
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, nullptr);
        LxRegSetRootFolder(LX_REG_ROOT_USER, nullptr);
        setenv("HOME", m_oldHome.c_str(), 1);
    }

    // The read's result is not checked; tests expect an absent value to come back as an empty
    // string.
    std::u16string UserString(const char16_t key[], const char16_t value[]) {
        OsRegKey k = OsRegOpen(OS_HKEY_CURRENT_USER, key, OS_KEY_READ);
        char16_t out[1024];
        OsRegReadString(k, value, 1024, out);
        OsRegClose(k);
        return out;
    }
    // After the close the handle is just compared with null, not used.
    bool UserKey(const char16_t key[]) {
        OsRegKey k = OsRegOpen(OS_HKEY_CURRENT_USER, key, OS_KEY_READ);
        OsRegClose(k);
        return k != nullptr;
    }

    TempFolder  m_home;
    std::string m_oldHome;
    std::string m_exe;
};

constexpr char16_t kProductKey[]   = u"Software\\Velmorax\\Kestrovane";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrovane";
// The literal is split because E is a hexadecimal digit and would otherwise be taken into the \x7F
// escape. It is an array so that sizeof works: 14 characters and the terminating null make 15
// bytes, and all of them are installed and compared.
const char         kImage[]        = "\x7F" "ELF new image";

}  // namespace

TEST_F(InstallTest, InstallThenUninstallInATemporaryHome) {
    ASSERT_TRUE(InstallRunActions(kImage, sizeof(kImage), Wide(m_exe).c_str()));

    EXPECT_EQ(ReadFileText(m_exe), std::string(kImage, sizeof(kImage)));
    struct stat st;
    ASSERT_EQ(stat(m_exe.c_str(), &st), 0);
    // Masking out 0022 leaves the group and other write bits to the next check. A mode of 0775
    // would pass here as 0755 and fail there with 0020.
    EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0755u & ~0022u);
    EXPECT_EQ(st.st_mode & 0022, 0u) << "no one else may replace the program";

    std::string menu = m_home / ".local/share/applications/Kestrovane";
    std::string entry = ReadFileText(menu + "/Kestrovane.desktop");
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Kestrovane\nExec=\"" + m_exe + "\"\nTerminal=false\n");
    EXPECT_EQ(ReadFileText(menu + "/Kestrovane Web Site.desktop"),
              "[Desktop Entry]\nType=Link\nName=Kestrovane Web Site\nURL=https://www.kestrovane.example/\n");
    EXPECT_NE(ReadFileText(menu + "/Kestrovane Support Web Site.desktop").find("/hc/en-us"), std::string::npos);
    EXPECT_EQ(ReadFileText(m_home / "Desktop/Kestrovane.desktop"), entry);

    // Everything went to the user: the machine root could not be written.
    EXPECT_EQ(UserString(kProductKey, u"Path"), Wide(m_exe));
    char16_t self[1024];
    ASSERT_TRUE(PathGetExeFile(self, 1024));
    EXPECT_EQ(UserString(kProductKey, u"Src"), self);
    EXPECT_EQ(UserString(kUninstallKey, u"DisplayName"), u"Kestrovane");
    EXPECT_EQ(UserString(kUninstallKey, u"UninstallString"), u"\"" + Wide(m_exe) + u"\" -uninstall");
    char16_t path[1024];
    ASSERT_TRUE(InstallGetPath(1024, path));
    EXPECT_EQ(std::u16string(path), Wide(m_exe));

    // What the program made while it ran, and a file that is not its own.
    std::string folder = m_home / "Games/Kestrovane";
    // The first five must go with the uninstall, while notes.log must stay, so removing everything
    // that ends in .log would fail the test.
    for (const char* name : {"kv.dat", "kv.tmp", "Kv.log", "Velmorax.log", "NetworkDiag.log", "notes.log"})
        WriteFileText(folder + "/" + name, "x");

    InstallUninstall();
    // A set, because directory iteration has no fixed order. The comparison also proves that the
    // program file itself is gone.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"notes.log"});
    EXPECT_FALSE(fs::exists(menu + "/Kestrovane.desktop"));
    EXPECT_FALSE(fs::exists(menu + "/Kestrovane Web Site.desktop"));
    EXPECT_FALSE(fs::exists(m_home / "Desktop/Kestrovane.desktop"));
    EXPECT_FALSE(UserKey(kProductKey));
    EXPECT_FALSE(UserKey(kUninstallKey));
    EXPECT_FALSE(UserKey(u"Software\\Velmorax")) << "no other key remained below it";
    EXPECT_FALSE(InstallGetPath(1024, path));

    // Without the stranger's file the install folder goes too.
    fs::remove(folder + "/notes.log");
    // The folder still exists from the first round, so this also covers installing into an
    // existing, empty folder.
    ASSERT_TRUE(InstallRunActions(kImage, sizeof(kImage), Wide(m_exe).c_str()));
    InstallUninstall();
    EXPECT_FALSE(fs::exists(folder));
    // Removing emptied parent folders must stop before the home folder.
    EXPECT_TRUE(fs::exists(m_home.Path()));
}

// The program comes from its package: installing makes the data folder and
// records it, writes no program, and its entries start the running program.
TEST_F(InstallTest, DataInstallRecordsTheFolderAndWritesNoProgram) {
    // A machine store that can be written: the data install still leaves it alone.
    LxRegSetRootFolder(LX_REG_ROOT_MACHINE, (m_home / "machine").c_str());
    std::string folder = m_home / "Games/Kestrovane Data";
    ASSERT_TRUE(InstallRunData(Wide(folder).c_str()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder)) << "no program is written";
    // The recorded path ends in a program name although no such file is written. Dropping that
    // last part gives the data folder, which is what InFolderGetDefault returns below.
    EXPECT_EQ(UserString(kProductKey, u"Path"), Wide(folder + "/Kv"));
    EXPECT_FALSE(fs::exists(m_home / "machine")) << "nothing for the machine's users";
    char16_t self[1024];
    ASSERT_TRUE(PathGetExeFile(self, 1024));
    std::string selfNarrow(self, self + std::char_traits<char16_t>::length(self));
    std::string entry = ReadFileText(m_home / ".local/share/applications/Kestrovane/Kestrovane.desktop");
    EXPECT_NE(entry.find("Exec=\"" + selfNarrow + "\"\n"), std::string::npos) << entry;
    EXPECT_EQ(UserString(kUninstallKey, u"UninstallString"), u"\"" + std::u16string(self) + u"\" -uninstall");
    char16_t path[1024];
    ASSERT_TRUE(InstallGetPath(1024, path));
    EXPECT_EQ(std::u16string(path), Wide(folder + "/Kv"));
    InFolderGetDefault(1024, path);
    EXPECT_EQ(std::u16string(path), Wide(folder));

    // Uninstalling takes the archive and the program's logs with it.
    for (const char* name : {"Kv.dat", "Kv.log", "Velmorax.log"})
        WriteFileText(folder + "/" + name, "x");
    InstallUninstall();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(UserKey(kProductKey));
    EXPECT_FALSE(fs::exists(m_home / ".local/share/applications/Kestrovane/Kestrovane.desktop"));
}

TEST_F(InstallTest, RecordsChaptersAndTerritoryWhereThePathIs) {
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallSetTerritory(3);
    EXPECT_EQ(InstallGetTerritory(), -1) << "nothing is recorded before an install";
    ASSERT_TRUE(InstallRunActions(kImage, sizeof(kImage), Wide(m_exe).c_str()));
    InstallSetTerritory(3);
    InstallSetChapter(2);
    EXPECT_EQ(InstallGetTerritory(), 3);
    // A chapter is stored as a value of its own, with the number in the value's name and "1" as
    // its content.
    EXPECT_EQ(UserString(kProductKey, u"Chapter 2"), u"1");
    InstallUninstall();
}

TEST_F(InstallTest, FailedWriteTakesBackOnlyTheFoldersItMade) {
    fs::create_directories(m_home / "Games");
    // 300 characters exceed the 255-byte limit of common Linux file systems, so New and Deep can
    // be made but the file cannot.
    std::string target = m_home / "Games/New/Deep/" + std::string(300, 'k');  // no such name can exist
    EXPECT_FALSE(InstallRunActions(kImage, sizeof(kImage), Wide(target).c_str()));
    EXPECT_FALSE(fs::exists(m_home / "Games/New"));
    EXPECT_TRUE(fs::exists(m_home / "Games"));
    EXPECT_FALSE(UserKey(kProductKey));
}

TEST_F(InstallTest, InstallFailsWhenThePathCannotBeRecorded) {
    // The product key exists already; then every later write of the store fails.
    OsRegClose(OsRegCreate(OS_HKEY_CURRENT_USER, kProductKey, OS_KEY_ALL_ACCESS));
    std::string store = m_home / ".config/kestrovane";
    // A directory cannot be opened for writing as a file, and the folder inside it keeps a plain
    // remove from clearing the name.
    fs::create_directories(store + "/registry.tmp/blocked");

    EXPECT_FALSE(InstallRunActions(kImage, sizeof(kImage), Wide(m_exe).c_str()));
    EXPECT_FALSE(fs::exists(m_exe));
    // Games was not there before this install, so it goes too, unlike in the test above.
    EXPECT_FALSE(fs::exists(m_home / "Games"));
    EXPECT_TRUE(UserKey(kProductKey)) << "the key was there before; it stays";
    EXPECT_TRUE(UserString(kProductKey, u"Path").empty());
}

TEST(InstallDesktopExec, EveryWordReachesTheProgramAsItWas) {
    TempFolder  folder;
    std::string dir = folder / "we ird $HOME \"q\" `b` back\\slash";
    fs::create_directories(dir);
    std::string program = dir + "/p.sh";
    // The script writes its own path and then each argument on a separate line, which shows
    // exactly how the launcher split and unquoted the entry.
    WriteFileText(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$KV_EXEC_OUT\"\n");
    chmod(program.c_str(), 0755);
    char exec[4096];
    // The arguments must arrive as three words. A percent sign starts a field code in an Exec
    // line, and $x must not be expanded.
    ASSERT_TRUE(InDesktopExec(exec, sizeof(exec), Wide(program).c_str(), u"-a 100% $x"));
    WriteFileText(folder / "t.desktop", std::string("[Desktop Entry]\nType=Application\nName=T\nExec=") + exec + "\n");

    // GLib's launcher reads the entry as every desktop does.
    std::string out = folder / "out";
    ShellOutput("KV_EXEC_OUT='" + out + "' DBUS_SESSION_BUS_ADDRESS= gio launch '" + (folder / "t.desktop") + "'");
    // The launcher may return before the script has written its output.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(out).empty(); }, 5000));
    EXPECT_EQ(ReadFileText(out), program + "\n-a\n100%\n$x\n");

    // A line break would end the Exec line early, so the path is refused; the tab in the arguments
    // below is refused as well.
    EXPECT_FALSE(InDesktopExec(exec, sizeof(exec), u"/opt/kv\n/kv", u""));
    EXPECT_FALSE(InDesktopExec(exec, sizeof(exec), u"/opt/kv/kv", u"-a\tb"));
    EXPECT_FALSE(InDesktopExec(exec, 8, u"/opt/kv/kv", u"")) << "too long for the buffer";
}

TEST_F(InstallTest, DefaultFolderIsWhereTheProgramIs) {
    char16_t folder[1024], self[1024];
    ASSERT_TRUE(PathGetExeFile(self, 1024));
    InFolderGetDefault(1024, folder);
    // The slash is kept on both sides: for /a/b/test, rfind gives 4 and the first 5 characters are
    // "/a/b/", equal to the folder "/a/b" plus a slash.
    EXPECT_EQ(std::u16string(folder) + u"/", std::u16string(self).substr(0, std::u16string(self).rfind(u'/') + 1));

    ASSERT_TRUE(InstallRunActions(kImage, sizeof(kImage), Wide(m_exe).c_str()));
    InFolderGetDefault(1024, folder);
    EXPECT_EQ(std::u16string(folder), Wide(m_home / "Games/Kestrovane"));
    InstallUninstall();
}

TEST_F(InstallTest, FolderCheckProbesAndLeavesNothing) {
    // Zero means the folder can be used; other results are error codes, and an empty name gives 3.
    EXPECT_EQ(InFolderProbe(u""), 3u);
    WriteFileText(m_home / "file", "x");
    EXPECT_NE(InFolderProbe(Wide(m_home / "file/below").c_str()), 0u);
    EXPECT_FALSE(InFolderCheck(0, 1024, Wide(m_home / "file/below").c_str()));

    std::string wanted = m_home / "new/folder";
    // The answer depends on the disk the test runs on, so the expectation is worked out from the
    // same 3,600,000,000-byte limit. The clean-up below must hold either way.
    bool        room   = fs::space(m_home.Path()).available >= 3600000000ull;
    EXPECT_EQ(InFolderCheck(0, 1024, Wide(wanted).c_str()), room);
    EXPECT_FALSE(fs::exists(m_home / "new")) << "the probe's folders are removed again";
}

TEST(InstallFolderSpace, NeedsThirtySixHundredMillionBytes) {
    InitOnce();
    struct Case {
        uint64_t    freeBytes;
        bool        message;
        const char* available;
    } cases[] = {
        {3599999999ull, true, "Available: 3599 MB"},
        {3600000000ull, false, ""},
        {0, true, "Available: 0 MB"},
        {uint64_t(1) << 40, false, ""},
    };
    // The limit itself is enough space. Megabytes are decimal and rounded down, so 3599999999
    // bytes show as 3599. The last case, 2 to the power 40, would become 0 if cut to 32 bits and
    // wrongly produce a message.
    for (const Case& c : cases) {
        char text[1024] = "";
        EXPECT_EQ(InFolderSpaceMessage(c.freeBytes, text, sizeof(text)), c.message) << c.freeBytes;
        if (c.message) {
            EXPECT_NE(std::string(text).find("Required:  3600 MB"), std::string::npos) << text;
            EXPECT_NE(std::string(text).find(c.available), std::string::npos) << text;
        }
    }
}
