/*
 * Runs a self-update end to end: the test program copies itself into a temporary folder as "kv",
 * starts that copy and lets it replace itself through further processes. The started copies run
 * the disabled child test, learn their file paths from environment variables and answer through a
 * result file. Two smaller tests cover the argument list for a launch and the replacement of a
 * file.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

extern char** environ;

namespace {

// Each image carries its version after the end of the ELF file, where the
// loader never looks.
const std::string kVersionTag = "\nKV-PATCH-VERSION=";

// Whole files in one read: the images are tens of megabytes.
std::string ReadImage(const std::string& path) {
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        fseek(f, 0, SEEK_END);
        bytes.resize(size_t(ftell(f)));
        fseek(f, 0, SEEK_SET);
        // Cuts the string to what was really read; a file that cannot be opened gives an empty
        // string.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
        fclose(f);
    }
    return bytes;
}

void WriteImage(const std::string& path, const std::string& a, const std::string& b) {
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT returns from this helper only, not from the calling test, and needs its void return
    // type.
    ASSERT_TRUE(f);
    fwrite(a.data(), 1, a.size(), f);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

std::string SelfImage() {
    char16_t exe[OS_PATCH_PATH_CHARS];
    PathGetExeFile(exe, OS_PATCH_PATH_CHARS);
    char path[OS_SYSTEM_PATH_BYTES];
    OsPathToSystem(path, exe);
    return ReadImage(path);
}

std::string VersionOf(const std::string& image) {
    // Searches from the end because the program's own data may hold the tag's text as well; the
    // appended one comes last. One character is taken, so versions are single digits.
    size_t at = image.rfind(kVersionTag);
    return at == std::string::npos ? "" : image.substr(at + kVersionTag.size(), 1);
}

std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// One process of the update, started by SelfUpdateOfThreeProcesses from a copy
// of this test program: version 1 applies version 2, the patch image puts
// itself in place, version 2 reports.
TEST(OsPatchChild, DISABLED_Run) {
    const char* result = std::getenv("KV_PATCH_RESULT");
    const char* next   = std::getenv("KV_PATCH_NEXT");
    ASSERT_TRUE(result && next);
    // A false result ends this process's part before any version is read or reported.
    if (!OsPatchFinish())
        return;
    std::string self = SelfImage();
    if (VersionOf(self) == "1") {
        std::string image = ReadImage(next);
        OsPatchApply(image.data(), uint32_t(image.size()), nullptr, 1);
        return;
    }
    // Reached by the updated program. It reports its own path too, so the parent can check that it
    // runs under the original name.
    char16_t exe[OS_PATCH_PATH_CHARS];
    PathGetExeFile(exe, OS_PATCH_PATH_CHARS);
    char path[OS_SYSTEM_PATH_BYTES];
    OsPathToSystem(path, exe);
    WriteFileText(result, "version " + VersionOf(self) + " at " + path);
}

TEST(OsPatchTest, SelfUpdateOfThreeProcesses) {
    // The program folder is compared name by name at the end, so locks and work files live
    // elsewhere.
    TempFolder  program, locks, work;
    std::string base = SelfImage();
    WriteImage(program / "kv", base, kVersionTag + "1\n");
    // A file made by fopen has no execute permission, and posix_spawn needs it.
    chmod((program / "kv").c_str(), 0755);
    WriteImage(work / "next", base, kVersionTag + "2\n");
    // Leftovers of earlier updates, with gaps between the numbers, and the
    // halves of writes that a crash cut before their rename.
    for (const char* name : {"kv.tmp", "kv.002", "kv.005", "kv.017", "kv.999", "kv.new", "kv.tmp.new"})
        WriteFileText(program / name, "old");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + locks.Path());
    env.push_back("KV_PATCH_RESULT=" + work / "result");
    env.push_back("KV_PATCH_NEXT=" + work / "next");
    // Filled only once env is complete: a later push_back could move the strings these pointers
    // refer to.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = program / "kv";
    const char* argv[] = {exe.c_str(), "--gtest_filter=OsPatchChild.DISABLED_Run",
                          "--gtest_also_run_disabled_tests", "-windowed", nullptr};
    pid_t first;
    ASSERT_EQ(posix_spawn(&first, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
    EXPECT_EQ(WaitForExit(first, 120), 0);

    // The first process may exit before its successors are done, so the result file is what marks
    // the end.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileText(work / "result").empty(); }, 15000));
    EXPECT_EQ(ReadFileText(work / "result"), "version 2 at " + exe);
    EXPECT_EQ(VersionOf(ReadImage(exe)), "2");
    // The old numbered copies and the cut-off writes must be gone, and the update may leave
    // nothing of its own.
    EXPECT_EQ(FolderNames(program.Path()), std::set<std::string>{"kv"});
    struct stat st;
    ASSERT_EQ(stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(st.st_mode & 0022, 0u) << "nobody else may replace the program";
}

TEST(OsPatchTest, LaunchArguments) {
    const char* current[] = {"/opt/kv/kv", "-windowed"};
    const char* out[8];
    ASSERT_EQ(OsPatchBuildArgs("/opt/kv/kv.tmp", current, 2, 1, out, 8), 3u);
    EXPECT_STREQ(out[0], "/opt/kv/kv.tmp");
    EXPECT_STREQ(out[1], "-windowed");
    EXPECT_STREQ(out[2], "-image");
    EXPECT_EQ(out[3], nullptr);

    ASSERT_EQ(OsPatchBuildArgs("/opt/kv/kv", current, 2, 0, out, 8), 2u);
    EXPECT_STREQ(out[1], "-windowed");
    EXPECT_EQ(out[2], nullptr);

    // Three arguments and the closing null need four slots; with three the call returns 0 instead
    // of cutting the list.
    EXPECT_EQ(OsPatchBuildArgs("/opt/kv/kv.tmp", current, 2, 1, out, 3), 0u) << "no room for the terminator";
}

TEST(OsPatchTest, WriteFileReplacesWholeOrNotAtAll) {
    TempFolder folder;
    WriteFileText(folder / "kv", "old image");
    chmod((folder / "kv").c_str(), 0600);
    const char image[] = "new image";
    ASSERT_EQ(OsPatchWriteFile(folder.PathW("kv").c_str(), image, sizeof(image) - 1), 1u);
    EXPECT_EQ(ReadFileText(folder / "kv"), "new image");
    struct stat st;
    ASSERT_EQ(stat((folder / "kv").c_str(), &st), 0);
    // The old file had mode 0600, so the execute bit comes from the write and not from the file it
    // replaced.
    EXPECT_EQ(st.st_mode & 0100, 0100u);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_EQ(FolderNames(folder.Path()), std::set<std::string>{"kv"});

    // The parent folder does not exist: the write fails and leaves no partial file behind.
    EXPECT_EQ(OsPatchWriteFile(folder.PathW("missing/kv").c_str(), image, sizeof(image) - 1), 0u);
    EXPECT_EQ(FolderNames(folder.Path()), std::set<std::string>{"kv"});
}
