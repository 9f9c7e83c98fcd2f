#include "Spawn.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

namespace {

// "NAME=..." names one of names.
bool Names(const char entry[], const std::vector<std::string>& names) {
    for (const std::string& name : names) {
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
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int   error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : pid;
}
