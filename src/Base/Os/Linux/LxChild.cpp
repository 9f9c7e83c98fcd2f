/*
 * Runs a program with its standard streams on pipes and follows it to its end. LxChildStart hands
 * back the pid and the parent's three pipe ends, which the caller reads with LxChildRead and gives
 * up with LxChildCloseFd. LxChildPoll or LxChildKill must then collect the process; a pid of 0
 * marks that nothing is left to wait for.
 */
#include "Base/Os/Linux/LxChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Base/Os/Linux/LxSpawnAttr.h"
#include "Base/Os/OsError.h"

extern char** environ;

namespace {

bool MakePipe(int ends[2]) {
    return pipe2(ends, O_CLOEXEC) == 0;
}

void CloseBoth(int ends[2]) {
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0)
            close(ends[i]);
}

// A normal exit yields its own status, death by a signal 128 plus its number: SIGKILL (9) gives
// 137.
bool Reaped(LxChild* child, int status, int32_t* exitCode) {
    child->pid = 0;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace

uint32_t LxChildStart(const char* const argv[], LxChild* child, const char** failedCall) {
    *child = LxChild{0, -1, -1, -1};
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!MakePipe(in) || !MakePipe(out) || !MakePipe(err)) {
        // Taken before the closes, which may overwrite errno.
        uint32_t error = OsErrorFromErrno(errno);
        CloseBoth(in), CloseBoth(out), CloseBoth(err);
        *failedCall = "CreatePipe";
        return error;
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t          attr;
    LxSpawnPrepare(&attr, &files);
    // dup2 leaves the child's copies without close-on-exec.
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_adddup2(&files, err[1], 2);
    LxSpawnCloseRest(&files);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &files, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    // While the parent kept out[1] or err[1] open, its reads would never see end of file.
    close(in[0]), close(out[1]), close(err[1]);
    // posix_spawnp returns the error number rather than setting errno.
    if (error) {
        close(in[1]), close(out[0]), close(err[0]);
        *failedCall = "Exec";
        return OsErrorFromErrno(error);
    }
    *child = LxChild{int(pid), in[1], out[0], err[0]};
    return 0;
}

int32_t LxChildRead(int fd, void* buffer, uint32_t bytes) {
    for (;;) {
        ssize_t got = read(fd, buffer, bytes);
        if (got >= 0)
            return int32_t(got);
        if (errno != EINTR)
            return -1;
    }
}

void LxChildCloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

bool LxChildPoll(LxChild* child, int32_t* exitCode) {
    // exitCode stays unwritten here, so the caller keeps the value from the poll that saw the end.
    if (!child->pid)
        return true;
    int status = 0;
    pid_t r = waitpid(child->pid, &status, WNOHANG);
    if (r == child->pid)
        return Reaped(child, status, exitCode);
    // The status was already collected elsewhere and is lost, hence -1.
    if (r < 0 && errno == ECHILD) {
        child->pid = 0;
        *exitCode = -1;
        return true;
    }
    return false;
}

void LxChildKill(LxChild* child) {
    if (!child->pid)
        return;
    kill(child->pid, SIGKILL);
    int status = 0;
    // Waiting after the kill leaves no zombie; the status is dropped.
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child->pid = 0;
}

bool LxChildOnPath(const char name[]) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    for (const char* dir = path;; ++dir) {
        const char* end = dir;
        while (*end && *end != ':')
            ++end;
        std::string file(dir, size_t(end - dir));
        file += "/";
        file += name;
        // Empty entries are skipped: "/bin::/usr/bin" tests two folders.
        if (end != dir && access(file.c_str(), X_OK) == 0)
            return true;
        if (!*end)
            return false;
        // Stops on the colon; the loop's ++dir steps past it.
        dir = end;
    }
}
