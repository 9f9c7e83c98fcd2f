// Accepts connections on 127.0.0.1 and runs a role's server end on each.
#pragma once
#include <cstdint>

#include "peer/PeerConn.h"

struct PeerServer;

// port 0 takes a free one. serverSeed: 20 bytes for every connection, or null.
// Without a role, each connection's opening block chooses one (PeerRoleFindByOpening).
PeerServer* PeerServerStart(uint32_t protocol, const PeerRole* role, const uint8_t serverSeed[],
                            uint32_t port);
uint32_t    PeerServerGetPort(const PeerServer* server);
// Connections accepted so far and those that have closed.
uint32_t    PeerServerGetAccepted(const PeerServer* server);
uint32_t    PeerServerGetClosed(const PeerServer* server);
// Ends every connection and waits for them to close.
void        PeerServerStop(PeerServer* server);
