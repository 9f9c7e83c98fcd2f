// The item icon loader over a plain 64 x 64 slot at (100, 100), stepped in
// 50 ms frames until it goes: what the loader tests read of its fade however
// the icon file comes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Client/Ui/Game/Controls/GmCtlItemImage.h"
#include "content/ContentSkillImageArt.h"
#include "support/FrameRig.h"

struct GmCtlLoaderRun {
    int64_t noted   = -1;  // frame time of the slot's notification
    int64_t gone    = -1;  // frame time the loader was gone
    bool    halfway = false;
    int     halfwayOff = 0;  // worst channel off the placeholder scaled by its opacity
    float   halfwayOpacity = 0;
};

inline uint32_t& GmCtlLoaderNotes() {
    static uint32_t notes = 0;
    return notes;
}

// The slot: counts its loader's notifications.
inline int32_t GmCtlLoaderSlotProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY &&
        reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == GM_CTL_ITEM_NOTIFY_ICON) {
        ++GmCtlLoaderNotes();
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The largest difference of a channel from the colour scaled by s.
inline int GmCtlLoaderOff(uint32_t got, uint32_t colour, double s) {
    double most = 0;
    for (uint32_t shift : {16u, 8u, 0u})
        most = std::max(most, std::abs(double(got >> shift & 0xFF) - s * double(colour >> shift & 0xFF)));
    return int(std::lround(most));
}

inline uint32_t GmCtlLoaderPlaceholder() {
    return ContentSkillImageArtColour(GM_CTL_ITEM_LOADER_ART, 0);
}

// The slot with its loader for the file, the placeholder checked on screen
// and kept through 20 frames of 50 ms (the loop's length: the frame clock
// smooths its steps). The slot is the caller's to destroy.
inline FrameId GmCtlLoaderSlot(FrameRig& rig, FileId icon, FrameId* loader) {
    GmCtlLoaderNotes() = 0;
    const FrameId slot = FrameCreate(0, 0, 0, GmCtlLoaderSlotProc, 0, nullptr);
    FrameSetRect(slot, {100, 100}, {64, 64});
    *loader = GmCtlItemIconLoaderCreate(slot, icon);
    FrameSetRect(*loader, {0, 0}, {64, 64});
    FrameShow(slot, 1);
    FrameShow(*loader, 1);
    EXPECT_LE(GmCtlLoaderOff(rig.At(rig.SettledFrame(), 132, 132), GmCtlLoaderPlaceholder(), 1), 4)
        << "the placeholder";
    for (int i = 0; i < 20; ++i)
        rig.Step(50);
    EXPECT_TRUE(FrameIsValid(*loader)) << "kept while the file is missing";
    EXPECT_FLOAT_EQ(FrameGetOpacity(*loader), 1);
    EXPECT_EQ(GmCtlLoaderNotes(), 0u);
    return slot;
}

// Frames of 50 ms until the loader goes; `before` runs ahead of each frame
// (at its frame time) and returns false to give up.
inline GmCtlLoaderRun GmCtlLoaderFade(FrameRig& rig, FrameId loader, const std::function<bool(int64_t)>& before) {
    GmCtlLoaderRun run;
    for (int64_t now = 0; before(now); ) {
        const std::vector<uint32_t> frame = rig.Frame(50);
        now += 50;
        if (run.noted < 0 && GmCtlLoaderNotes())
            run.noted = now;
        if (!FrameIsValid(loader)) {
            run.gone = now;
            break;
        }
        const float opacity = FrameGetOpacity(loader);
        if (opacity > 0.3f && opacity < 0.7f) {
            run.halfway    = true;
            const int off  = GmCtlLoaderOff(rig.At(frame, 132, 132), GmCtlLoaderPlaceholder(), opacity);
            if (off >= run.halfwayOff)
                run.halfwayOff = off, run.halfwayOpacity = opacity;
        }
    }
    return run;
}

// What every loader shows once the icon is here: one notification within a
// poll or two of `arrived`, a 0.75 s fade (not a vanishing) of the
// placeholder over the black under it, then nothing.
inline void GmCtlLoaderExpectFade(FrameRig& rig, const GmCtlLoaderRun& run, int64_t arrived) {
    EXPECT_EQ(GmCtlLoaderNotes(), 1u);
    ASSERT_GE(run.noted, 0) << "the slot never heard of the icon";
    EXPECT_LE(run.noted - arrived, 200) << "a poll every tenth of a second";
    ASSERT_GE(run.gone, 0) << "the placeholder never went";
    EXPECT_TRUE(run.halfway) << "it faded rather than vanished";
    EXPECT_LE(run.halfwayOff, 4) << "the placeholder at opacity " << run.halfwayOpacity
                                 << " over the black under it";
    EXPECT_GE(run.gone - run.noted, 700) << "the fade takes 0.75 s";
    EXPECT_LE(run.gone - run.noted, 750 + 150);
    EXPECT_EQ(rig.At(rig.SettledFrame(), 132, 132) | 0xFF000000, 0xFF000000u);
}
