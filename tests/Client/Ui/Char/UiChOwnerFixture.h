// The frame rig with an owner frame for the selection's screens and dialogs:
// the owner's procedure, the test's own, records what its child notifies.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "Client/Pref/PrefFixture.h"
#include "Engine/Frame/Frame.h"
#include "support/CtlRig.h"

class UiChOwnerFixture : public PrefFixture {
protected:
    // From SetUp, under ASSERT_NO_FATAL_FAILURE.
    void StartOwner(FrameProc proc) {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, proc, 0, nullptr);
        FrameShow(owner, 1);
    }
    // From TearDown, before PrefFixture::TearDown.
    void StopOwner() {
        FrameDestroy(owner);
        rig.reset();
    }
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0;
};
