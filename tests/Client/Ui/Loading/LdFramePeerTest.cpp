// The loading screen against the file peer as a process of its own, serving a
// load-test set it generates (kv_peer --role file --generate): the screen's own
// request for the later manifest is what downloads, through the real download
// controller and tracker, while the frames are drawn on llvmpipe. The peer
// lets the data out as far as the test says (--gated), so the amounts, the
// rates and the count are the test's own; the screen's clock and the
// tracker's are the test's, moved 40 ms a frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "Client/Download/DnApi.h"
#include "Net/FileCli/FcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Loading/LdFrame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDevice.h"
#include "support/CtlRig.h"
#include "support/DnLoopback.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kStepMs = 40;
uint32_t           s_now;
uint32_t           Clock() {
    return s_now;
}

std::string Utf8(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The tracker's change value the screen read in its latest frame (the real
// tracker's, passed on untouched), and each time the screen set a status
// line, with the frame it was set in.
DnTrackStatus s_seen;
uint32_t      s_frames;
struct Set {
    uint32_t frame, at, value;
};
std::vector<Set> s_sets;

void SeenProgress(DnTrackStatus* status) {
    DnProgressEx(status);
    s_seen = *status;
    ++s_frames;
}

// On both status lines: records every text the screen sets, changed or not.
int32_t StatusLineSpy(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == 91)
        s_sets.push_back({s_frames, s_now, s_seen.value});
    return FrameDefProc(hdr, wparam, lparam);
}

// One change of what the screen shows, at the screen's clock.
struct Shown {
    uint32_t    at;
    std::string line1, line2;
    uint32_t    bar;
};

class LdFramePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        s_now    = 1000;
        s_seen   = {};
        s_frames = 0;
        s_sets.clear();
        DnTrackSetClock(Clock);
        const LdFrameSources seen = {SeenProgress, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Clock};
        LdFrameSetSources(&seen);
    }
    void TearDown() override {
        if (LdFrameGet())
            FrameDestroy(LdFrameGet());
        m_rig.reset();
        m_download.Stop();
        if (m_peer.pid >= 0) {
            EXPECT_TRUE(PeerProcessStop(&m_peer));
        }
        LdFrameSetSources(nullptr);
        DnTrackSetClock(nullptr);
        PrefShutdownForTest();
    }
    // The download against port, then the rig on its own context.
    bool Start(uint32_t port, LxResolveProc resolver = ResolveToLoopback) {
        if (!m_download.StartAt(port, resolver))
            return false;
        PropContextSet(nullptr);
        m_rig = std::make_unique<CtlRig>();
        return m_rig->Ready();
    }
    // The screen fills its parent, which stands for the screen: a narrower
    // parent is a narrower screen.
    FrameId Open() {
        LdFrameCreateParam param{5, 0, 0};
        m_screen = FrameCreate(0, 0, 77, [](const FrameMsgHdr* hdr, uintptr_t a, uintptr_t b) { return FrameDefProc(hdr, a, b); },
                               0, nullptr);
        FrameSetRect(m_screen, {0, 0}, {1280, 720});
        const FrameId f = FrameCreate(m_screen, 0x80, 0, LdFrameProc, uintptr_t(&param), nullptr);
        FrameSetRect(f, {0, 0}, {1280, 720});
        for (uint32_t line : {LD_FRAME_CHILD_STATUS1, LD_FRAME_CHILD_STATUS2})
            FrameSubclass(FrameGetChild(f, line), StatusLineSpy, 0);
        FrameLayoutPass();
        return f;
    }
    std::string Text(FrameId f, uint32_t child) {
        std::u16string text;
        CtlTextGetDecodedText(FrameGetChild(f, child), &text);
        return Utf8(text);
    }
    // Frames until done() holds (false after 60 s of wall time), each change
    // of the lines or the bar kept.
    template <typename Done>
    bool Follow(FrameId f, std::vector<Shown>* shown, Done done, uint32_t steps = UINT32_MAX) {
        bool held = false;
        WaitUntil([&] {
            if (!steps--)
                return true;
            m_download.PumpOwn(false);
            s_now += kStepMs;
            m_rig->Step(kStepMs);
            const Shown now{s_now, Text(f, LD_FRAME_CHILD_STATUS1), Text(f, LD_FRAME_CHILD_STATUS2),
                            CtlProgressGetCurr(FrameGetChild(f, LD_FRAME_CHILD_BAR))};
            if (shown->empty() || now.line1 != shown->back().line1 || now.line2 != shown->back().line2 ||
                now.bar != shown->back().bar)
                shown->push_back(now);
            return held = done(now);
        }, 60000);
        return held;
    }

    // Lets the peer send file data up to bytes in all.
    bool Release(uint64_t bytes) {
        const std::string line = "release " + std::to_string(bytes) + "\n";
        return write(m_peer.input, line.data(), line.size()) == ssize_t(line.size());
    }

    // Waits until the file client has all of bytes (file data in all).
    bool Received(uint64_t bytes) {
        return WaitUntil([&] {
            m_download.PumpOwn(false);
            FcProgress progress{};
            FcGetProgress(&progress);
            return progress.totalBytes == bytes;
        });
    }

    PeerProcess             m_peer;
    TempFolder              m_content;
    DnLoopback              m_download;
    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_screen = 0;
};

// The files the later manifest brings: its base ids and, through the
// dependencies the peer's list names, every file they need.
uint32_t FilesOfTheLaterManifest(const std::string& list) {
    std::map<uint32_t, std::vector<uint32_t>> depends;
    std::istringstream                         lines(list);
    std::string                                line, kind, file, name;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        uint32_t           base = 0, d = 0;
        if (words >> kind >> file >> base >> name && kind == "file")
            while (words >> d)
                depends[base].push_back(d);
    }
    uint32_t        count = 0;
    const uint32_t* ids   = ConstManifestGet(DN_MANIFEST_EXTRA, &count);
    std::vector<uint32_t> open(ids, ids + count);
    std::set<uint32_t>    all;
    while (!open.empty()) {
        const uint32_t base = open.back();
        open.pop_back();
        if (all.insert(base).second)
            open.insert(open.end(), depends[base].begin(), depends[base].end());
    }
    return uint32_t(all.size());
}

TEST_F(LdFramePeerTest, TheBarAndBothLinesFollowTheDownload) {
    ASSERT_TRUE(PeerProcessStart(&m_peer, "--role file --content " + m_content.Path() +
                                              " --generate 8 --max-kib 24 --gated 1"));
    ASSERT_TRUE(Start(m_peer.port));
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP, 144);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP, 144);
    const FrameId f = Open();
    EXPECT_TRUE(DnTrackIsLoading());
    std::vector<Shown> shown;
    m_rig->Step(0);
    EXPECT_EQ(Text(f, LD_FRAME_CHILD_STATUS1), "Connecting...");

    // A little data at a time until the list of dependencies is in: the
    // count line then names every file the manifest brings.
    const std::string files = "Files to come: " + std::to_string(FilesOfTheLaterManifest(ReadFileText(m_content / "files.txt")));
    uint64_t released = 0;
    auto     counted  = [](const Shown& s) { return s.line2.rfind("Files to come: ", 0) == 0; };
    while (shown.empty() || !counted(shown.back())) {
        ASSERT_LT(released, 65536u) << "no count after " << released << " bytes";
        ASSERT_TRUE(Release(released += 1024));
        Follow(f, &shown, counted, 8);
    }
    EXPECT_EQ(shown.front().line2, "") << "no count before the list: string 1";
    // The list itself may still count until it is read; no further file can
    // be in with no more data let out.
    EXPECT_TRUE(Follow(f, &shown, [&](const Shown& s) { return s.line2 == files; }, 25)) << shown.back().line2;

    // On a narrow screen the count would run into the first line: it hides,
    // and shows again when there is room.
    for (auto [width, room] : {std::pair{240.0f, false}, std::pair{1280.0f, true}}) {
        SCOPED_TRACE(width);
        FrameSetRect(m_screen, {0, 0}, {width, 720});
        FrameSetRect(f, {0, 0}, {width, 720});
        FrameLayoutPass();
        m_rig->Step(0);
        const FrameRect a = FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_STATUS1));
        const FrameRect b = FrameGetOuterRect(FrameGetChild(f, LD_FRAME_CHILD_STATUS2));
        EXPECT_EQ(b.left >= a.right, room) << b.left << " against " << a.right;
        EXPECT_EQ(bool(FrameIsShown(FrameGetChild(f, LD_FRAME_CHILD_STATUS2))), room);
    }

    // The rate: the peer lets out 511 bytes for each second of the screen's
    // clock, then 512; once the tracker's samples hold the one pace alone
    // the line rounds it to 0 and to 1 KB/s.
    for (auto [pace, rate] : {std::pair{511u, " (0 KB/s)"}, std::pair{512u, " (1 KB/s)"}}) {
        SCOPED_TRACE(pace);
        for (int i = 0; i < 9; ++i) {
            ASSERT_TRUE(Received(released)) << "the client never got the " << released << " bytes let out";
            ASSERT_TRUE(Release(released += pace));
            s_now += 1000 - kStepMs;
            ASSERT_TRUE(Received(released));
            Follow(f, &shown, [](const Shown&) { return true; }, 1);
        }
        const std::string& line = shown.back().line1;
        EXPECT_EQ(line.substr(line.size() - std::strlen(rate)), rate) << line;
    }

    // The peer holds the data back at amounts either side of the units'
    // change: 999 KB, then 1023 KB, which reads as 1.0 MB.
    const struct {
        uint64_t    bytes;
        std::string amount;
    } holds[] = {{1023999, "Downloading 999 KB"}, {1048575, "Downloading 1.0 MB"}};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.amount);
        ASSERT_TRUE(Release(hold.bytes));
        EXPECT_TRUE(Follow(f, &shown, [&](const Shown& s) { return s.line1.rfind(hold.amount + " (", 0) == 0; }))
            << shown.back().line1;
        EXPECT_TRUE(std::regex_match(shown.back().line1, std::regex(".* \\([0-9,]+ KB/s\\)"))) << shown.back().line1;
        EXPECT_GT(shown.back().bar, 0u);
        EXPECT_LT(shown.back().bar, 100u);
    }
    // The rest let out with the download in the background mode, where the
    // archive keeps what arrives for normal work and expands none of it:
    // every file is in, none expanded, and the line says so for as long as
    // that lasts; at once again, the files are expanded and loading follows.
    DnSetMode(1);
    ASSERT_TRUE(Release(UINT64_MAX / 2));
    EXPECT_TRUE(Follow(f, &shown, [](const Shown& s) { return s.line1 == "Decompressing..."; }))
        << shown.back().line1;
    Follow(f, &shown, [](const Shown& s) { return s.line1 != "Decompressing..."; }, 25);
    EXPECT_EQ(shown.back().line1, "Decompressing...");
    EXPECT_LT(shown.back().bar, 100u);
    EXPECT_NE(shown.back().line2, "Files to come: 0");
    DnSetMode(0);
    ASSERT_TRUE(Follow(f, &shown, [](const Shown& s) { return s.line1 == "Loading..." && s.bar == 100; }))
        << shown.back().line1;

    // The bar never runs back, the texts change at most once every 100 ms of
    // the screen's clock, and the count ends at none.
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i].bar, shown[i - 1].bar);
        EXPECT_GE(shown[i].at - shown[i - 1].at, 100u) << shown[i].line1;
    }
    EXPECT_EQ(shown.back().line2, "Files to come: 0");
    // Every setting of the lines, with the same texts or not: in a frame
    // 100 ms or more after the frame of the one before, and only when the
    // tracker's change value the screen read differs from the one it read
    // then.
    ASSERT_GT(s_sets.size(), 20u);
    for (size_t i = 1; i < s_sets.size(); ++i) {
        const Set &a = s_sets[i - 1], &b = s_sets[i];
        if (b.frame == a.frame)
            continue;
        EXPECT_GE(b.at - a.at, 100u) << "frame " << b.frame;
        EXPECT_NE(b.value, a.value) << "frame " << b.frame << " at " << b.at;
    }

    FrameDestroy(f);
    EXPECT_FALSE(DnTrackIsLoading()) << "the tracking ends with the screen";
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP), 144);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP), 144);
}

// No file server's name resolves: after the connecting line, the failure. (A
// server that refuses the connection is tried again: "connecting" stays.)
TEST_F(LdFramePeerTest, TheFailureWhenNoFileServerIsFound) {
    ASSERT_TRUE(Start(FCSRV_PORT, [](const char[], uint32_t[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
        *count = 0;
        return LX_LOOKUP_FAILED;
    }));
    const FrameId f = Open();
    m_rig->Step(0);
    EXPECT_EQ(Text(f, LD_FRAME_CHILD_STATUS1), "Connecting...");
    std::vector<Shown> shown;
    EXPECT_TRUE(Follow(f, &shown, [](const Shown& s) { return s.line1 == "The download failed."; }))
        << shown.back().line1;
}

}  // namespace
