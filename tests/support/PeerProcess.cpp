#include "PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Shell.h"
#include "Spawn.h"

extern char** environ;

namespace {

constexpr int PEER_START_SECONDS = 300;

}  // namespace

bool PeerProcessStart(PeerProcess* peer, const std::string& args) {
    // The tests run in the build folder.
    return PeerProcessStartCommand(peer, "exec tools/peer/kv_peer " + args);
}

bool PeerProcessStartCommand(PeerProcess* peer, const std::string& command) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
        return false;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    int         pid    = SpawnChild(const_cast<char**>(argv), environ, in[0], out[1], -1);
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    peer->pid   = pid;
    peer->input = in[1];
    // The port line comes once the peer listens (after it has read or made
    // its content); one that neither says it nor ends within the bound fails.
    pollfd said{out[0], POLLIN, 0};
    int    ready;
    while ((ready = poll(&said, 1, PEER_START_SECONDS * 1000)) < 0 && errno == EINTR) {
    }
    const bool spoke = ready > 0;
    if (!spoke)
        std::fprintf(stderr, "[ peer ] %d said no port within %d s\n", pid, PEER_START_SECONDS);
    FILE* lines = fdopen(out[0], "r");
    char  line[64] = {};
    bool  ok = spoke && lines && std::fgets(line, sizeof(line), lines) &&
              std::sscanf(line, "port %u", &peer->port) == 1;
    if (lines)
        std::fclose(lines);
    if (!ok)
        PeerProcessStop(peer);
    return ok;
}

bool PeerProcessStop(PeerProcess* peer, int seconds) {
    if (peer->pid < 0)
        return false;
    close(peer->input);
    // A peer that does not end on its input's end is killed at the bound,
    // and its test fails rather than waits for it forever.
    const int code = WaitForExit(peer->pid, seconds);
    if (code < 0)
        std::fprintf(stderr, "[ peer ] %d had not ended %d s after its input closed: killed\n", peer->pid, seconds);
    peer->pid = -1;
    return code == 0;
}
