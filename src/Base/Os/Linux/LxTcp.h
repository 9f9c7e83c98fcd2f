// Blocking IPv4 TCP client connections for short dialogues on a thread of
// their own (the crash report's mail). Every wait is bounded and may be cut
// short by a flag that another thread sets.
#pragma once
#include <atomic>
#include <cstdint>

// Connects to address (network byte order) and port (host order); -1 on failure, time-out or stop.
int32_t LxTcpConnect(uint32_t address, uint16_t port, uint32_t timeoutMs,
                     const std::atomic<bool>* stop);
// Sends every byte; false on an error or stop.
bool    LxTcpSendAll(int32_t socket, const void* data, uint32_t bytes,
                     const std::atomic<bool>* stop);
// Receives what is there, waiting at most timeoutMs: the bytes read, 0 when
// the peer closed, -1 on an error, a time-out or stop.
int32_t LxTcpRecv(int32_t socket, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                  const std::atomic<bool>* stop);
void    LxTcpClose(int32_t socket);
