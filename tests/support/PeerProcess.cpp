#include "PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "MachineSlowdown.h"
#include "Shell.h"
#include "Spawn.h"

extern char** environ;

namespace {

// A quiet machine's bound for the port line (a file peer reads its content
// first); a loaded one's is this times its slowdown.
constexpr double PEER_START_MS = 120 * 1000;
// A fork refused for want of processes (EAGAIN) is tried again meanwhile.
constexpr int FORK_TRIES = 100;

// What the child's standard output said until its first line ended, it
// closed the stream, or the bound (growing once by the slowdown) passed.
enum class Said { line, closed, silent };

Said ReadFirstLine(int fd, std::string* text, double* waitedMs) {
    const double start  = KvNowMs();
    double       bound  = PEER_START_MS;
    bool         scaled = false;
    for (;;) {
        const double left = bound - (KvNowMs() - start);
        if (left <= 0) {
            if (scaled) {
                *waitedMs = KvNowMs() - start;
                return Said::silent;
            }
            scaled = true;
            bound *= KvMachineSlowdown();
            continue;
        }
        pollfd said{fd, POLLIN, 0};
        const int ready = poll(&said, 1, int(left < 1000 ? left + 1 : 1000));
        if (ready <= 0)
            continue;  // EINTR or a second gone: the bound decides
        char      buffer[256];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Said::closed;
        text->append(buffer, size_t(n));
        if (text->find('\n') != std::string::npos)
            return Said::line;
    }
}

int SpawnShell(const std::string& command, int inFd, int outFd) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    for (int tries = 0;; ++tries) {
        const int pid = SpawnChild(const_cast<char**>(argv), environ, inFd, outFd, -1);
        if (pid >= 0 || errno != EAGAIN || tries + 1 >= FORK_TRIES)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool Fail(const std::string& command, const std::string& reason, std::string* why) {
    std::fprintf(stderr, "[ peer ] %s: %s\n", command.c_str(), reason.c_str());
    if (why)
        *why = reason;
    return false;
}

}  // namespace

bool PeerProcessStart(PeerProcess* peer, const std::string& args, std::string* why) {
    // The tests run in the build folder.
    return PeerProcessStartCommand(peer, "exec tools/peer/kv_peer " + args, why);
}

bool PeerProcessStartCommand(PeerProcess* peer, const std::string& command, std::string* why) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC))
        return Fail(command, std::string("no pipe: ") + std::strerror(errno), why);
    if (pipe2(out, O_CLOEXEC)) {
        const int error = errno;
        close(in[0]);
        close(in[1]);
        return Fail(command, std::string("no pipe: ") + std::strerror(error), why);
    }
    const int pid   = SpawnShell(command, in[0], out[1]);
    const int error = errno;
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        return Fail(command, std::string("not started: ") + std::strerror(error), why);
    }
    // The port line comes once the peer listens (after it has read or made
    // its content).
    std::string text;
    double      waitedMs = 0;
    const Said  said     = ReadFirstLine(out[0], &text, &waitedMs);
    close(out[0]);
    const std::string line = text.substr(0, text.find('\n'));
    if (said == Said::line && std::sscanf(line.c_str(), "port %u", &peer->port) == 1) {
        peer->pid   = pid;
        peer->input = in[1];
        return true;
    }
    close(in[1]);
    std::string reason;
    if (said == Said::silent) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        char bound[96];
        std::snprintf(bound, sizeof(bound), "said no port in %.0f s (the machine's slowdown counted): killed",
                      waitedMs / 1000);
        reason = bound;
    } else {
        // A peer that closed its output has ended or soon will; one that
        // said something else is ended by its input's end, or killed.
        const int code = WaitForExit(pid, said == Said::closed ? 60 : 5);
        reason = said == Said::closed ? "ended before saying its port" : "said \"" + line + "\" for its port";
        reason += code < 0 ? " (killed)"
                  : code > 128 ? " (signal " + std::to_string(code - 128) + ")"
                               : " (exit code " + std::to_string(code) + ")";
    }
    return Fail(command, reason, why);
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
