#include "KvContentSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "support/Shell.h"
#include "support/Spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr char WRITER[] = "tools/content/kv_content";
constexpr char PREFIX[] = "kv-content-";

// Sets of earlier builds are left to go after a day unused: a test of
// another build tree may still be serving one.
void RemoveStaleSets(const fs::path& temp, const std::string& keep) {
    std::error_code error;
    const auto      dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(PREFIX, 0) == 0 && name != keep && it->last_write_time(error) < dayAgo)
            fs::remove_all(it->path(), error);
    }
}

std::string WriteContentSet() {
    struct stat writer{};
    if (stat(WRITER, &writer) != 0)
        return "";
    // A rebuilt writer may write another set: its build is the key.
    char key[96];
    std::snprintf(key, sizeof(key), "%s%llx-%llx-%llx-%lx", PREFIX, (unsigned long long)writer.st_size,
                  (unsigned long long)writer.st_ino, (unsigned long long)writer.st_mtim.tv_sec,
                  (long)writer.st_mtim.tv_nsec);
    const fs::path temp = fs::absolute(::testing::TempDir());
    const fs::path set  = temp / key;
    std::error_code error;
    // The set's folder only ever comes whole, by a rename. Its time is its
    // last use, so that another build's tests, which remove sets a day
    // unused, do not remove it from under a peer serving it.
    if (fs::is_directory(set, error)) {
        fs::last_write_time(set, fs::file_time_type::clock::now(), error);
        return set.string();
    }
    RemoveStaleSets(temp, key);
    const fs::path part = temp / (std::string(key) + ".part-" + std::to_string(getpid()));
    fs::remove_all(part, error);
    const int pid = SpawnProgram({WRITER, "--out", part.string()}, {});
    if (pid <= 0 || WaitForExit(pid, 300) != 0) {
        fs::remove_all(part, error);
        return "";
    }
    // Another test process may have put its own there first: the same set.
    fs::rename(part, set, error);
    if (error)
        fs::remove_all(part, error);
    return fs::is_directory(set, error) ? set.string() : "";
}

}  // namespace

std::string KvContentSet() {
    static const std::string set = WriteContentSet();
    return set;
}
