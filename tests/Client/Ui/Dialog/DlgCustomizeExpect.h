// The window-layout tests' check that a window's placement is its stored
// window preference.
#pragma once
#include <gtest/gtest.h>

#include "Client/Pref/Pref.h"
#include "Engine/Frame/Frame.h"

inline void DlgExpectPlacementStored(uint32_t pref, FrameId window) {
    PrefWindow stored{};
    PrefGetWindow(pref, &stored);
    PrefPlacement placement{};
    PrefMakePlacementFromWindow(stored, &placement);
    FramePosition pos{};
    FrameGetPosition(window, &pos);
    EXPECT_FLOAT_EQ(placement.x0, pos.x0) << "the placement is stored";
    EXPECT_FLOAT_EQ(placement.y0, pos.y0);
    EXPECT_FLOAT_EQ(placement.x1, pos.x1);
    EXPECT_FLOAT_EQ(placement.y1, pos.y1);
}
