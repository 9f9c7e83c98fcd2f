#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenLoopback(uint16_t* port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family      = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len     = sizeof(a);
    // The port in the address stays 0, so bind lets the system choose one and getsockname reads it
    // back.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

uint16_t ClosedLoopbackPort() {
    uint16_t port = 0;
    int fd = ListenLoopback(&port);
    if (fd >= 0)
        close(fd);
    return port;
}

LoopbackServer::LoopbackServer(std::string reply) : m_reply(std::move(reply)) {
    m_fd = ListenLoopback(&m_port);
    m_thread = std::thread([this] {
        // The loop's step closes the connection, also after the continue for an empty reply.
        for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0; close(c)) {
            ++m_accepted;
            if (m_reply.empty())
                continue;
            char request[512];
            (void)!read(c, request, sizeof(request));
            // The client may be gone already: no SIGPIPE for the test.
            (void)!send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        }
    });
}

LoopbackServer::~LoopbackServer() {
    // Shutting down wakes the thread blocked in accept, whose failure ends the loop; only then can
    // join return.
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
}
