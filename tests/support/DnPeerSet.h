// The content set (KvContentSet, written once for every test) served by the file peer
// as a process of its own, with this process's download controller against
// it (its archive empty at the start).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/DnLoopback.h"
#include "support/KvContentSet.h"
#include "support/PeerProcess.h"

struct DnPeerSet {
    // gated: the peer holds file data back until Release lets it out.
    bool Start(bool begin = true, bool gated = false) {
        const std::string set = KvContentSet();
        return !set.empty() &&
               PeerProcessStart(&peer, "--role file --content " + set + (gated ? " --gated 1" : "")) &&
               download.StartAt(peer.port, ResolveToLoopback, begin);
    }
    // Lets a gated peer send file data up to bytes in all.
    bool Release(uint64_t bytes) {
        const std::string line = "release " + std::to_string(bytes) + "\n";
        return write(peer.input, line.data(), line.size()) == ssize_t(line.size());
    }
    void Stop() {
        download.Stop();
        if (peer.pid >= 0) {
            EXPECT_TRUE(PeerProcessStop(&peer));
        }
        peer.pid = -1;
    }

    PeerProcess peer;
    DnLoopback  download;
};
