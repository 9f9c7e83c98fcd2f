// Loopback TCP servers for tests that need a real peer on this machine.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A listening socket on 127.0.0.1 at a port the system chose; -1 on failure.
int ListenLoopback(uint16_t* port, int backlog = 16);
// A loopback port nothing listens on (taken and given back).
uint16_t ClosedLoopbackPort();

// Answers every connection with `reply` (after reading the request) and
// closes it; an empty reply closes each connection at once.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string reply);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    uint16_t Port() const { return m_port; }
    int Accepted() const { return m_accepted; }

private:
    std::string      m_reply;
    int              m_fd   = -1;
    uint16_t         m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread      m_thread;
};
