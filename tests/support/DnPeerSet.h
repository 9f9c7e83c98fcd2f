// The content set written to a temporary folder and served by the file peer
// as a process of its own, with this process's download controller against
// it (its archive empty at the start).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "content/Content.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

struct DnPeerSet {
    // gated: the peer holds file data back until Release lets it out.
    bool Start(bool begin = true, bool gated = false) {
        std::filesystem::create_directories(content / "set");
        return ContentWriteSet((content / "set").c_str(), CONTENT_DEFAULT_SEED) &&
               PeerProcessStart(&peer, "--role file --content " + (content / "set") + (gated ? " --gated 1" : "")) &&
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

    TempFolder  content;
    PeerProcess peer;
    DnLoopback  download;
};
