// The frame rig with an owner frame whose children's own notifications (7 and
// up) are recorded, for tests of a dialog made under it. A test that needs
// more of a notification than its id sets onNote.
//
//   class MyDialogTest : public CtlOwnerFixture {};
//   FrameCreate(owner, 0, 2, MyDialogProc, 0, nullptr);  ... EXPECT_EQ(notes, ...);
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "support/CtlRig.h"

class CtlOwnerFixture : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        notes.clear();
        onNote = nullptr;
        owner  = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Owner, 0, nullptr);
    }
    void TearDown() override {
        FrameDestroy(owner);
        rig.reset();
        onNote = nullptr;
        PrefFixture::TearDown();
    }

    static inline std::vector<uint32_t>                          notes;
    static inline std::function<void(const FrameNotifyRecord&)> onNote;
    std::unique_ptr<CtlRig>                                      rig;
    FrameId                                                      owner = 0;

private:
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->notifyId >= FRAME_NOTIFY_EX) {
                notes.push_back(rec->notifyId);
                if (onNote)
                    onNote(*rec);
            }
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
};
