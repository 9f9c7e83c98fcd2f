// The loopback peer (kv_peer) as a process of its own, for tests that talk to
// it the way the client talks to its servers.
#pragma once
#include <cstdint>
#include <string>

struct PeerProcess {
    int      pid   = -1;
    int      input = -1;  // its standard input; closing it ends the peer
    uint32_t port  = 0;
};

// Starts "kv_peer <args>" from the build folder and waits for its "port N"
// line; false when it does not come.
bool PeerProcessStart(PeerProcess* peer, const std::string& args, std::string* why = nullptr);
// The same for any shell command that prints "port N" and runs until its
// standard input ends. A loaded machine only makes the wait longer: the bound
// is a quiet machine's times the measured slowdown. A peer that cannot start
// fails at once: its exit (code and what it printed), a line other than its
// port, or the bound passing are printed and, when given, put in why.
bool PeerProcessStartCommand(PeerProcess* peer, const std::string& command, std::string* why = nullptr);
// Ends it and waits for it, at most `seconds` (then it is killed); true when
// it exited with 0.
bool PeerProcessStop(PeerProcess* peer, int seconds = 120);
