/*
 * Builds a child's argument and environment arrays, then forks and executes the program.
 * SpawnProgram prepares its strings and arrays before the fork, which leaves SpawnChild's child
 * nothing but system calls up to execve. A failure after the fork therefore shows as exit code
 * 127, not as a pid of -1.
 */
#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

// "NAME=..." names one of names.
bool Names(const char entry[], const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // Keeping the "=" compares whole names: "PATH" and "PATH=/bin" both give "PATH=", which
        // "PATHX=1" does not start with.
        std::string prefix = name.substr(0, name.find('=')) + "=";
        if (!std::strncmp(entry, prefix.c_str(), prefix.size()))
            return true;
    }
    return false;
}

}  // namespace

int SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset, const std::string& errorFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!Names(*e, set) && !Names(*e, unset))
            env.push_back(*e);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> argv, envp;
    // These pointers borrow the strings of args and env, which must not change until the fork has
    // copied them.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int errorFd = -1;
    if (!errorFile.empty()) {
        errorFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errorFd < 0)
            return -1;
    }
    int pid = SpawnChild(argv.data(), envp.data(), -1, -1, errorFd);
    if (errorFd >= 0)
        close(errorFd);
    return pid;
}

int SpawnChild(char* const argv[], char* const envp[], int inFd, int outFd, int errorFd) {
    // Taken before the fork, so that the child can notice a parent that died before prctl took
    // effect: getppid then gives another pid.
    pid_t parent = getpid();
    pid_t pid    = fork();
    if (pid)
        return pid > 0 ? pid : -1;
    // Only async-signal-safe calls from here: the parent has other threads.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) || getppid() != parent)
        _exit(127);
    if ((inFd >= 0 && dup2(inFd, 0) < 0) || (outFd >= 0 && dup2(outFd, 1) < 0) ||
        (errorFd >= 0 && dup2(errorFd, 2) < 0))
        _exit(127);
    execve(argv[0], argv, envp);
    _exit(127);
}
