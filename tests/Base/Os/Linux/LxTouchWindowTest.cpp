// Touch contacts through the SDL pump into slots: a contact keeps its slot
// from down to up, freed slots are reused, and contacts beyond the 32 slots
// the event system can mark are ignored.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsInput.h"
#include "support/XServer.h"

namespace {

// WM_DESTROY is answered here with 1 and does not reach the input code. Other messages go to
// OsInputPostWindowMsg, which feeds the queue that Drain reads.
int QueueProc(OsWindow window, uint32_t message, uint32_t wParam, uint32_t lParam, void*) {
    return message == WM_DESTROY ? 1 : OsInputPostWindowMsg(window, message, wParam, lParam);
}

// SDL gives touch positions as fractions of the window, so x 0.25 and y 0.5 on the 400 by 200
// window become 100, 100. SDL_PushEvent copies the event, so the local may go at return.
void Finger(uint32_t type, OsWindow window, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type             = type;
    e.tfinger.touchId  = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x        = x;
    e.tfinger.y        = y;
    e.tfinger.windowID = window;
    SDL_PushEvent(&e);
}

// Pumps until nothing is left before reading the queue. The type test is a range, so it relies on
// the move type lying between down and up.
std::vector<OsMsg> Drain() {
    bool quit = false;
    while (OsInputPumpMsg(&quit)) {
    }
    std::vector<OsMsg> out;
    OsMsg              m;
    while (OsInputGetMsg(&m)) {
        if (m.type >= OS_MSG_TOUCH_DOWN && m.type <= OS_MSG_TOUCH_UP)
            out.push_back(m);
    }
    return out;
}

}  // namespace

TEST(LxTouchWindow, ContactsKeepAndReuseSlots) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    LxWindowDesc desc{"KvTouch", 0, 0, 400, 200, 0, QueueProc, nullptr};
    OsWindow     window = LxWindowCreate(desc);
    ASSERT_NE(window, 0u);
    // Throws away what creating the window queued, so the next Drain holds just the contacts
    // below.
    Drain();

    Finger(SDL_FINGERDOWN, window, 10, 0.25f, 0.5f);
    Finger(SDL_FINGERDOWN, window, 11, 0.5f, 0.5f);
    Finger(SDL_FINGERUP, window, 10, 0.25f, 0.5f);
    // Contact 10 has freed slot 0, so contact 12 takes it while 11 stays in slot 1.
    Finger(SDL_FINGERDOWN, window, 12, 1.0f, 1.0f);
    Finger(SDL_FINGERMOTION, window, 11, 0.75f, 0.25f);
    Finger(SDL_FINGERUP, window, 99, 0, 0);  // never down: skipped
    std::vector<OsMsg> got = Drain();
    struct Expect {
        uint32_t type, slot;
        int32_t  x, y;
    } expect[] = {
        {OS_MSG_TOUCH_DOWN, 0, 100, 100}, {OS_MSG_TOUCH_DOWN, 1, 200, 100},
        {OS_MSG_TOUCH_UP, 0, 100, 100},   {OS_MSG_TOUCH_DOWN, 0, 400, 200},
        {OS_MSG_TOUCH_MOVE, 1, 300, 50},
    };
    ASSERT_EQ(got.size(), std::size(expect));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, expect[i].type) << i;
        EXPECT_EQ(got[i].value, expect[i].slot) << i;
        EXPECT_EQ(got[i].x, expect[i].x) << i;
        EXPECT_EQ(got[i].y, expect[i].y) << i;
    }

    // 32 contacts fill the slots; the 33rd is ignored, and so is its release.
    for (SDL_FingerID id = 100; id < 131; ++id)
        Finger(SDL_FINGERDOWN, window, id, 0.1f, 0.1f);
    Finger(SDL_FINGERDOWN, window, 200, 0.1f, 0.1f);
    Finger(SDL_FINGERUP, window, 200, 0.1f, 0.1f);
    got = Drain();
    // Contacts 12 and 11 still hold slots 0 and 1. Of the 31 new ones, 30 fit; contact 130 finds
    // no slot, and neither does 200.
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.back().value, OS_INPUT_MAX_TOUCH_SLOTS - 1);
    LxWindowDestroy(window);
    OsInputReset();
}
