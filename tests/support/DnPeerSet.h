// The content set written to a temporary folder and served by the file peer
// as a process of its own, with this process's download controller against
// it (its archive empty at the start).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "content/Content.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

struct DnPeerSet {
    bool Start(bool begin = true) {
        std::filesystem::create_directories(content / "set");
        return ContentWriteSet((content / "set").c_str(), CONTENT_DEFAULT_SEED) &&
               PeerProcessStart(&peer, "--role file --content " + (content / "set")) &&
               download.StartAt(peer.port, ResolveToLoopback, begin);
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
