#include "PeerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

bool PeerProcessStart(PeerProcess* peer, const std::string& args) {
    // The tests run in the build folder.
    return PeerProcessStartCommand(peer, "exec tools/peer/kv_peer " + args);
}

bool PeerProcessStartCommand(PeerProcess* peer, const std::string& command) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    int   rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    peer->pid   = pid;
    peer->input = in[1];
    FILE* lines = fdopen(out[0], "r");
    char  line[64] = {};
    bool  ok = lines && std::fgets(line, sizeof(line), lines) &&
              std::sscanf(line, "port %u", &peer->port) == 1;
    if (lines)
        std::fclose(lines);
    if (!ok)
        PeerProcessStop(peer);
    return ok;
}

bool PeerProcessStop(PeerProcess* peer) {
    if (peer->pid < 0)
        return false;
    close(peer->input);
    int status = 0;
    waitpid(peer->pid, &status, 0);
    peer->pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
