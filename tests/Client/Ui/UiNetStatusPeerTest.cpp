// The network indicator's download icon during a real download: the file
// peer as a process of its own (kv_peer --role file --generate), letting data
// out only as far as the test says, the download controller and tracker of
// this process fetching the later manifest, the indicator on llvmpipe on the
// rig's clock (100 ms a frame).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Client/Download/DnApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiNetStatus.h"
#include "Net/FileCli/FcApi.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kPeerStepMs = 100;
uint32_t           s_peerEnds;

class UiNetStatusPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        // The download is the real one (the controller's and the tracker's
        // calls, the tracking's ends counted); the ping and the address are
        // not asked of a game server.
        s_peerEnds = 0;
        const UiNetStatusSources sources = {
            [](uint32_t* last, uint32_t* average) { *last = *average = 0; },
            [] { return 60u; },
            [](uint8_t out[24]) { std::fill(out, out + 24, uint8_t(0)); },
            [] { return DnIsDownloading(); },
            [] {
                DnTrackStatus status{};
                DnProgressEx(&status);
                return status.bytes;
            },
            [] { DnTrackStart(0, 0); },
            [] {
                ++s_peerEnds;
                DnTrackStop();
            },
        };
        UiNetStatusSetSources(&sources);
    }
    void TearDown() override {
        UiNetStatusSetDownloadsShown(false);
        if (m_rig && FrameIsValid(m_status))
            FrameDestroy(m_status);
        m_rig.reset();
        m_download.Stop();
        if (m_peer.pid >= 0) {
            EXPECT_TRUE(PeerProcessStop(&m_peer));
        }
        UiNetStatusSetSources(nullptr);
        PrefShutdownForTest();
    }
    bool Release(uint64_t bytes) {
        const std::string line = "release " + std::to_string(bytes) + "\n";
        return write(m_peer.input, line.data(), line.size()) == ssize_t(line.size());
    }
    uint64_t Received() {
        FcProgress progress{};
        FcGetProgress(&progress);
        return progress.totalBytes;
    }
    // One frame: the download's poll, then the rig's step.
    void Frame() {
        m_download.PumpOwn(false);
        m_rig->Step(kPeerStepMs);
        m_clock += kPeerStepMs;
    }
    bool IconShown() { return FrameIsShown(FrameGetChild(m_status, 0)); }

    PeerProcess             m_peer;
    TempFolder              m_content;
    DnLoopback              m_download;
    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_status = 0;
    uint64_t                m_clock  = 0;  // the rig's clock, ms
};

TEST_F(UiNetStatusPeerTest, TheIconShowsWhileFilesArriveAndGoesThreeSecondsAfterTheLastByte) {
    ASSERT_TRUE(PeerProcessStart(&m_peer, "--role file --content " + m_content.Path() +
                                              " --generate 8 --max-kib 24 --gated 1"));
    ASSERT_TRUE(m_download.StartAt(m_peer.port));
    // The loopback's own tracking is not the indicator's.
    DnTrackStop();
    PropContextSet(nullptr);
    m_rig = std::make_unique<CtlRig>();
    ASSERT_TRUE(m_rig->Ready());
    UiNetStatusSetDownloadsShown(true);
    m_status = FrameCreate(0, 0, 1, UiNetStatusProc, 0, nullptr);
    FrameSetRect(m_status, {100, 100}, {16, 16});
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_FALSE(IconShown()) << "nothing to download";
    EXPECT_FALSE(UiNetStatusIsTracking());

    // Some data of the later manifest, then held: the icon is up and tracks.
    DnRequestManifest1();
    ASSERT_TRUE(Release(4096));
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        return Received() >= 4096 && IconShown();
    }, 60000)) << "received " << Received();
    EXPECT_TRUE(UiNetStatusIsTracking());
    EXPECT_TRUE(DnIsDownloading());
    // Held for 5 s of the rig's clock with the files not all in: it stays up.
    uint32_t hidden = 0;
    for (int i = 0; i < 50; ++i) {
        Frame();
        hidden += !IconShown();
    }
    EXPECT_EQ(hidden, 0u) << "frames without the icon while the controller still has files to come";
    EXPECT_EQ(s_peerEnds, 0u);

    // The rest: the icon stays until 3 s after the last byte, then goes and the tracking ends.
    ASSERT_TRUE(Release(UINT64_MAX / 2));
    uint64_t bytes = Received(), lastByteAt = m_clock, idleAt = 0, hiddenAt = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Frame();
        if (Received() != bytes) {
            bytes      = Received();
            lastByteAt = m_clock;
        }
        if (!DnIsDownloading() && !idleAt)
            idleAt = m_clock;
        if (!IconShown() && !hiddenAt)
            hiddenAt = m_clock;
        return hiddenAt != 0;
    }, 120000)) << "received " << Received();
    EXPECT_FALSE(DnIsDownloading());
    EXPECT_GT(bytes, 4096u);
    // The indicator reads the bytes in its own frame: a frame either way. It
    // also stays while the controller has files to bloat after the last byte.
    EXPECT_GE(hiddenAt - lastByteAt, 3000u - kPeerStepMs) << "hidden too soon after the last byte";
    EXPECT_LE(hiddenAt, std::max(lastByteAt + 3000, idleAt) + 2 * kPeerStepMs)
        << "left up: last byte at " << lastByteAt << ", idle at " << idleAt << ", hidden at " << hiddenAt;
    EXPECT_FALSE(UiNetStatusIsTracking()) << "the tracking ends with the icon";
    EXPECT_EQ(s_peerEnds, 1u);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_FALSE(IconShown());
}

}  // namespace
