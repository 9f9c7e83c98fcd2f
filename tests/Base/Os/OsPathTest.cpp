/*
 * Checks the path layer against a real Linux file system, mostly inside temporary folders.
 * Expected values come from std::filesystem, stat and /proc/self/exe, so the layer is not measured
 * by itself. Paths cross between UTF-8 strings and the layer's UTF-16 through W and N, and Find
 * wraps the file search. Several tests change the current folder or environment variables, which
 * belong to the whole process, and put them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/OsError.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "support/EnvScope.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using std::u16string;

static u16string W(const std::string& s) {
    return u16string(s.begin(), s.end());  // test paths are ASCII
}

// Narrows each UTF-16 unit to one char, which is right only for ASCII, like W above.
static std::string N(const char16_t* s) {
    return std::string(s, s + std::char_traits<char16_t>::length(s));
}

TEST(OsPath, ExecutableAndFullPaths) {
    char16_t buf[4096];
    ASSERT_TRUE(PathGetExeFile(buf, 4096));
    EXPECT_EQ(N(buf), fs::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(PathGetProgramFile(buf, 4096));
    EXPECT_EQ(N(buf), fs::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(PathGetExeDir(buf, 4096));
    EXPECT_EQ(N(buf), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
    // Four units cannot hold the path, so the call fails and leaves an empty string.
    EXPECT_FALSE(PathGetExeFile(buf, 4));  // refused, not cut
    EXPECT_EQ(buf[0], 0);

    const std::string cwd = fs::current_path().string();
    // Dots are resolved by text alone: no folder "x" has to exist for "x/.." to cancel out.
    ASSERT_TRUE(PathGetFull(buf, u"x/../y/./z.txt", 4096));
    EXPECT_EQ(N(buf), cwd + "/y/z.txt");
    EXPECT_FALSE(PathGetFull(buf, u"", 4096));

    // Taken from a base folder without moving the process's own folder.
    ASSERT_TRUE(PathGetFullFrom(buf, u"../data/Kv.dat", 4096, u"/opt/game/bin"));
    EXPECT_EQ(N(buf), "/opt/game/data/Kv.dat");
    // An absolute path ignores the base folder.
    ASSERT_TRUE(PathGetFullFrom(buf, u"/etc/x", 4096, u"/opt"));
    EXPECT_EQ(N(buf), "/etc/x");
    // A relative base is itself taken from the current folder.
    ASSERT_TRUE(PathGetFullFrom(buf, u"f", 4096, u"rel"));
    EXPECT_EQ(N(buf), cwd + "/rel/f");
    EXPECT_EQ(fs::current_path().string(), cwd);

    ASSERT_TRUE(OsSetCurrentDirToExe());
    EXPECT_EQ(fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path());
    // The current folder is shared by the whole process, so it goes back before other tests run.
    fs::current_path(cwd);
}

TEST(OsPath, CreateAndRemoveFolderChains) {
    TempFolder tmp;
    const u16string chain = W(tmp / "a/b/c");
    struct Row {
        const char* path;
        uint32_t flags, result;
    };
    // The rows run in order in one folder and build on each other: the first two need "x" to be
    // missing, and the later "a/b/c" rows need the third to have created it. With
    // PATH_CREATE_OS_ERRORS the result is a system code: 2 for a missing parent, 183 for a name
    // already taken, 0 for success. An existing folder counts as success unless
    // PATH_CREATE_REPORT_EXIST is given.
    const Row rows[] = {
        {"x/y", 0, PATH_CREATE_FAILED},                        // parent missing
        {"x/y", PATH_CREATE_OS_ERRORS, 2},                     // ... as the system's code
        {"a/b/c", PATH_CREATE_ALL, PATH_CREATE_OK},
        {"a/b/c", PATH_CREATE_ALL, PATH_CREATE_OK},            // exists: fine
        {"a/b/c", PATH_CREATE_ALL | PATH_CREATE_REPORT_EXIST, PATH_CREATE_EXISTS},
        {"a/b/c/", PATH_CREATE_ALL | PATH_CREATE_REPORT_EXIST | PATH_CREATE_OS_ERRORS, 183},
        {"a/b/c", PATH_CREATE_OS_ERRORS, 0},
        {"file", 0, PATH_CREATE_FILE_IN_WAY},
        {"file", PATH_CREATE_OS_ERRORS, 183},
        {"p/q/name.txt", PATH_CREATE_ALL | PATH_CREATE_DIR_PART, PATH_CREATE_OK},
    };
    WriteFileText(tmp / "file", "x");
    for (const Row& r : rows)
        EXPECT_EQ(PathCreateDirectories(W(tmp / r.path).c_str(), r.flags), r.result) << r.path << " " << r.flags;
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(tmp / "p/q"));
    // PATH_CREATE_DIR_PART leaves the last component out, so only p/q is made.
    EXPECT_FALSE(fs::exists(tmp / "p/q/name.txt"));

    // Root is not bound by the permission bits, so the refusal can be seen only as another user.
    if (geteuid() != 0) {
        chmod((tmp / "a").c_str(), 0555);
        EXPECT_EQ(PathCreateDirectories(W(tmp / "a/denied").c_str(), 0), PATH_CREATE_ACCESS_DENIED);
        EXPECT_EQ(PathCreateDirectories(W(tmp / "a/denied").c_str(), PATH_CREATE_OS_ERRORS), 5u);
        // Write permission has to return, or the steps below could not add to or remove from "a".
        chmod((tmp / "a").c_str(), 0755);
    }

    // Upward removal stops at the first folder that is not empty.
    WriteFileText(tmp / "a/keep", "k");
    // Removes c, then b, and stops at "a" because of the file "keep".
    PathRemoveDirectories(chain.c_str(), PATH_REMOVE_UPWARD);
    EXPECT_FALSE(fs::exists(tmp / "a/b"));
    EXPECT_TRUE(fs::exists(tmp / "a/keep"));
    PathCreateDirectories(W(tmp / "m/n").c_str(), PATH_CREATE_ALL);
    // Without PATH_REMOVE_UPWARD only m/n goes and "m" stays, although it is now empty. The named
    // file need not exist.
    PathRemoveDirectories(W(tmp / "m/n/some.file").c_str(), PATH_REMOVE_DIR_PART);
    EXPECT_FALSE(fs::exists(tmp / "m/n"));
    EXPECT_TRUE(fs::exists(tmp / "m"));

    EXPECT_TRUE(PathIsFile(W(tmp / "file").c_str()));
    EXPECT_FALSE(PathIsFile(W(tmp / "m").c_str()));
    EXPECT_TRUE(PathDeleteFile(W(tmp / "file").c_str()));
    EXPECT_FALSE(PathDeleteFile(W(tmp / "file").c_str()));
    EXPECT_FALSE(PathIsFile(W(tmp / "file").c_str()));
}

// Returns the paths in the order PathFindFiles gave them, unsorted here, so the comparisons below
// also check that order.
static std::vector<std::string> Find(const std::string& pattern, uint32_t flags,
                                     std::vector<uint32_t>* kinds = nullptr) {
    TArray<PathFoundFile> found;
    PathFindFiles(&found, W(pattern).c_str(), flags);
    std::vector<std::string> out;
    for (const PathFoundFile& f : found) {
        out.push_back(N(f.path));
        if (kinds)
            kinds->push_back(f.kind);
    }
    return out;
}

TEST(OsPath, FindFiles) {
    TempFolder tmp;
    const std::string t = tmp.Path();
    fs::create_directories(t + "/sub/deeper");
    fs::create_directories(t + "/.hid");
    WriteFileText(t + "/b.txt", "12345");
    WriteFileText(t + "/a.txt", "1");
    WriteFileText(t + "/c.log", "");
    WriteFileText(t + "/.secret.txt", "");
    WriteFileText(t + "/sub/d.txt", "");
    WriteFileText(t + "/sub/deeper/e.txt", "");
    WriteFileText(t + "/.hid/f.txt", "");

    std::vector<uint32_t> kinds;
    // b.txt was written first, yet a.txt must come first: results are ordered by name.
    EXPECT_EQ(Find(t + "/*.txt", PATH_FIND_FILES, &kinds),
              (std::vector<std::string>{t + "/a.txt", t + "/b.txt"}));
    EXPECT_EQ(kinds, (std::vector<uint32_t>{PATH_FIND_FILES, PATH_FIND_FILES}));
    EXPECT_EQ(Find(t + "/*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN),
              (std::vector<std::string>{t + "/.secret.txt", t + "/a.txt", t + "/b.txt"}));
    // The hidden folder .hid is left out, and sub/deeper is not reached without recursion.
    EXPECT_EQ(Find(t + "/*", PATH_FIND_FOLDERS), (std::vector<std::string>{t + "/sub"}));
    // "?" stands for exactly one character, so "sub", which has no dot, does not match.
    EXPECT_EQ(Find(t + "/?.*", PATH_FIND_FILES | PATH_FIND_FOLDERS),
              (std::vector<std::string>{t + "/a.txt", t + "/b.txt", t + "/c.log"}));
    // "**" descends without the recurse flag; hidden folders only with the hidden flag.
    EXPECT_EQ(Find(t + "/**.txt", PATH_FIND_FILES),
              (std::vector<std::string>{t + "/a.txt", t + "/b.txt", t + "/sub/d.txt",
                                        t + "/sub/deeper/e.txt"}));
    // The six are .secret.txt, a.txt, b.txt, .hid/f.txt, sub/d.txt and sub/deeper/e.txt; c.log
    // does not match.
    EXPECT_EQ(Find(t + "/*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE | PATH_FIND_HIDDEN).size(), 6u);

    TArray<PathFoundFile> found;
    PathFindFiles(&found, W(t + "/b.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0].size, 5u);
    struct stat st;
    ASSERT_EQ(stat((t + "/b.txt").c_str(), &st), 0);
    // Write times count 100-nanosecond steps from 1601, and 11644473600 is the number of seconds
    // from then to 1970. A file stamped at the Unix epoch would give 116444736000000000.
    EXPECT_EQ(found[0].writeTime, (uint64_t(st.st_mtim.tv_sec) + 11644473600u) * 10000000u +
                                      uint64_t(st.st_mtim.tv_nsec) / 100);
    EXPECT_TRUE(Find(t + "/none/*", PATH_FIND_FILES).empty());
}

TEST(OsPath, FindFilesLogsUnexpectedFailures) {
    TempFolder tmp;
    // A link to itself cannot be listed, whoever runs the test.
    fs::create_directory_symlink(tmp / "loop", tmp / "loop");
    // Created before the searches so that it receives the line they log.
    LogQueue* q = LogQueueCreate(0);
    EXPECT_TRUE(Find(tmp / "loop/*", PATH_FIND_FILES).empty());
    EXPECT_TRUE(Find(tmp / "missing/*", PATH_FIND_FILES).empty());  // not found: no log line
    int32_t severity;
    const char16_t* text = LogQueueNext(q, &severity);
    ASSERT_NE(text, nullptr);
    char code[32];
    snprintf(code, sizeof(code), "%#x", OsErrorFromErrno(ELOOP));
    EXPECT_EQ(N(text), "PathFindFiles(" + (tmp / "loop/*") + ") failed " + code);
    EXPECT_EQ(severity, LOG_ERROR);
    // Exactly one line was logged, so the missing folder added none.
    EXPECT_EQ(LogQueueNext(q, &severity), nullptr);
    LogQueueDestroy(q);
}

TEST(OsPath, UserFolders) {
    TempFolder tmp;
    char16_t buf[MAX_PATH];
    {
        EnvScope docs("XDG_DOCUMENTS_DIR", (tmp / "Docs").c_str());
        ASSERT_TRUE(PathGetPersonalDir(buf, MAX_PATH));
        EXPECT_EQ(N(buf), tmp / "Docs");
        EXPECT_TRUE(fs::is_directory(tmp / "Docs"));  // created when missing
    }
    {
        // Without the variable, the folder comes from user-dirs.dirs in the config folder, with
        // $HOME filled in; once that file is removed, it is "Documents" under HOME.
        EnvScope docs("XDG_DOCUMENTS_DIR", nullptr);
        EnvScope home("HOME", tmp.Path().c_str());
        EnvScope config("XDG_CONFIG_HOME", (tmp / "cfg").c_str());
        fs::create_directories(tmp / "cfg");
        WriteFileText(tmp / "cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
        ASSERT_TRUE(PathGetPersonalDir(buf, MAX_PATH));
        EXPECT_EQ(N(buf), tmp / "Papiere");
        fs::remove(tmp / "cfg/user-dirs.dirs");
        ASSERT_TRUE(PathGetPersonalDir(buf, MAX_PATH));
        EXPECT_EQ(N(buf), tmp / "Documents");
    }
    {
        EnvScope t("TMPDIR", (tmp / "t//").c_str());
        PathGetTempDir(buf, MAX_PATH);
        // The doubled slash at the end shrinks to a single one.
        EXPECT_EQ(N(buf), tmp / "t/");
        // Eight units are too few for the TMPDIR path, so the result falls back to "/tmp/", which
        // fits with its terminator.
        PathGetTempDir(buf, 8);
        EXPECT_EQ(N(buf), "/tmp/");
    }
}

TEST(OsPathDeathTest, PersonalDirCapacity) {
    char16_t buf[100];
    EXPECT_DEATH(PathGetPersonalDir(buf, 100), "chars>=MAX_PATH");
}

// The system calls' shapes: a count, or the size needed when the buffer is short.
TEST(OsPath, WrappersCountAndRefuseShortBuffers) {
    TempFolder     dir;
    const std::string cwd = fs::current_path().string();
    ASSERT_TRUE(OsSetCurrentDirectory(W(dir.Path()).c_str()));
    char16_t buf[4096];
    // The system reports the current folder with links resolved, so the expected path must be
    // resolved too.
    std::string real = fs::canonical(dir.Path()).string();
    EXPECT_EQ(OsGetCurrentDirectory(4096, buf), real.size());
    EXPECT_EQ(N(buf), real);
    // A short buffer is left empty and the result is the size needed, terminator included; on
    // success the count leaves the terminator out.
    EXPECT_EQ(OsGetCurrentDirectory(3, buf), real.size() + 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(OsSetCurrentDirectory(W(dir / "missing").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);

    char16_t* name = nullptr;
    uint32_t  n    = OsGetFullPathName(u"a/../Kv.dat", 4096, buf, &name);
    EXPECT_EQ(N(buf), real + "/Kv.dat");
    // "/Kv.dat" adds 7 characters to the folder's path.
    EXPECT_EQ(n, real.size() + 7);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(N(name), "Kv.dat");
    // The slash at the end is kept, which makes "/sub/" 5 characters, and there is no file part
    // for name to point at.
    EXPECT_EQ(OsGetFullPathName(u"sub/", 4096, buf, &name), real.size() + 5);
    EXPECT_EQ(name, nullptr);
    // The buffer is short, so the size needed counts the 7 characters of "/Kv.dat" and the
    // terminator.
    EXPECT_EQ(OsGetFullPathName(u"Kv.dat", 4, buf, &name), real.size() + 8);
    EXPECT_EQ(name, nullptr);
    fs::current_path(cwd);

    std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(OsGetModuleFileName(OsGetProgramModule(), buf, 4096), exe.size());
    EXPECT_EQ(N(buf), exe);
    // A null module means the program itself.
    EXPECT_EQ(OsGetModuleFileName(nullptr, buf, 2), exe.size() + 1);

    const char* old = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(OsGetTempPath(4096, buf), dir.Path().size() + 1);
    EXPECT_EQ(N(buf), dir.Path() + "/");
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
}
