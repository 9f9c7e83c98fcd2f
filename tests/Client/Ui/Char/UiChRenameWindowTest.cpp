// The rename dialogs in a real window on a private X server, driven through
// XTEST with xdotool: the name type's drop list inside each dialog opens on
// a pointer click, a click on its second row makes English the name type in
// territory 5 (whose first is simplified characters), and a Latin name typed
// then is held and valid.
#include <gtest/gtest.h>

#include <string>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/UiNameCreatorCases.h"
#include "support/CtlWindowFixture.h"

namespace {

// Sends real clicks and keystrokes to both rename dialogs and reads the outcome back from their
// frames. Open builds a dialog under the host window, ClickMiddle turns a frame's rectangle into a
// click, and the test polls with Pump because input reaches the frames some steps after it is
// sent. Each pass needs its order: territory, dialog, list choice, focus, typing. The session
// outlives a test, so TearDown resets its fields before the window goes.
class UiChRenameWindowTest : public CtlWindowFixture {
protected:
    UiChRenameWindowTest() : CtlWindowFixture(u"KvRename", NameOwnerProc) {}
    void TearDown() override {
        GcSessionGet().homeTerritory = 0;
        GcSessionGet().items.SetCount(0);
        GcSessionGet().serverCounter = 0;
        CtlWindowFixture::TearDown();
    }
    FrameId Open(FrameProc proc) {
        const FrameId dialog = FrameCreate(m_host, 48, 20, proc, reinterpret_cast<uintptr_t>(u"Dessa Marr"), nullptr);
        FrameShow(dialog, 1);
        for (int i = 0; i < 3; ++i)
            Step();
        return dialog;
    }
    void ClickMiddle(const FrameRect& r) {
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
    }
};

TEST_F(UiChRenameWindowTest, TheNameTypeIsChosenFromTheDialogsListWithThePointer) {
    const struct {
        const char* name;
        FrameProc   proc;
        uint32_t    creatorCode;
    } dialogs[] = {{"required rename", UiChRenameProc, UI_CH_RENAME_NAME},
                   {"paid rename", UiChPaidRenameProc, UI_CH_PAID_RENAME_NAME}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        // Set before Open, so that the dialog is built under territory 5 and its list takes that
        // order.
        GcSessionGet().homeTerritory = 5;
        const FrameId dialog  = Open(d.proc);
        const FrameId creator = FrameGetChild(dialog, d.creatorCode);
        ASSERT_TRUE(creator);
        const FrameId drop = FrameGetChild(creator, NAME_CREATOR_CHILD_MODES);
        ASSERT_TRUE(drop && FrameIsShown(drop));
        ASSERT_EQ(CtlDropListGetItemCount(drop), 2u);
        // Item data is the name type's value and the selection is a row index: row 1 carries value
        // 2.
        ASSERT_EQ(CtlDropListGetItemData(drop, 1), 2u) << "English second in territory 5";
        ASSERT_EQ(CtlDropListGetSelection(drop), 0);

        ClickMiddle(FrameGetOuterRect(drop));
        ASSERT_TRUE(Pump([&] { return CtlDropListIsOpen(drop); })) << "the click opened nothing";
        // Pump stops once the list is open, so these extra steps expose a list that the same click
        // shuts again.
        for (int i = 0; i < 5; ++i)
            Step();
        ASSERT_TRUE(CtlDropListIsOpen(drop)) << "the list closed again at once";
        const FrameId list = FrameGetChild(drop, CTL_LIST);
        ASSERT_TRUE(list);
        FramePoint row{};
        ASSERT_TRUE(Pump([&] { return ListRowMiddle(list, 1, &row); })) << "the open list's second row";
        MoveTo(row);
        X({"click", "1"});
        ASSERT_TRUE(Pump([&] { return !CtlDropListIsOpen(drop); })) << "choosing closes the list";
        EXPECT_EQ(CtlDropListGetSelection(drop), 1);

        const FrameId edit = FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT);
        ClickMiddle(FrameGetOuterRect(edit));
        // Keys go to the focused frame, so typing must wait for the edit to hold focus.
        ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == edit; }));
        X({"type", "--delay", "20", "Corin Vale"});
        // The letters arrive one by one, so validity is read only once the whole name is held.
        ASSERT_TRUE(Pump([&] { return NameHeld(creator) == u"Corin Vale"; }));
        EXPECT_EQ(NameValid(creator), 1u) << "English takes a Latin name";
        FrameDestroy(dialog);
        Step();
    }
}

}  // namespace
