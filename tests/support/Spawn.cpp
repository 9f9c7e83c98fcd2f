#include "Spawn.h"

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
                 const std::vector<std::string>& unset) {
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
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) ? -1 : pid;
}
