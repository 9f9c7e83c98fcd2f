// The pop-up queue on the frame rig: which item each queue group shows, in
// which order, what the items are told and what the in-game windows hear
// (UI message 0x1000009C); and where the placement container puts a child.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Client/Ui/UiFrameQueue.h"
#include "support/FrameRig.h"
#include "support/UiMsgLog.h"

namespace {

// mayHide is the answer the items give when the queue asks whether a removed item may be hidden.
struct QueueItemLog {
    std::vector<std::pair<FrameId, uint32_t>> messages;  // control messages 85 to 87
    uint32_t mayHide = 1;
};
// Shared by every item of a test, since QueueItemProc is a plain function. The fixture resets it
// before and after each test.
QueueItemLog g_queueItems;

// An item that records what the queue tells it; create parameter 1 keeps it
// out of the queue.
int32_t QueueItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // For the create message wparam points to the create parameter and may be null, so it
            // is tested before it is read.
            if (wparam && *reinterpret_cast<const uintptr_t*>(wparam) == 1)
                FrameSetUserValue(hdr->frameId, UI_QUEUE_NOT_QUEUED);
            return 0;
        case FRAME_MSG_MEASURE: {
            // The fixed size of 100 x 40 is what the placement test bases its expected positions
            // on.
            const auto* m = reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m->result    = {100, 40};
            return 0;
        }
        case UI_QUEUE_ITEM_MSG_ACTIVATED:
        case UI_QUEUE_ITEM_MSG_WAITING: g_queueItems.messages.push_back({hdr->frameId, hdr->msgId}); return 0;
        case UI_QUEUE_ITEM_MSG_MAY_HIDE:
            // The question carries a pointer for the answer in lparam, and the queue acts on the
            // value written there.
            g_queueItems.messages.push_back({hdr->frameId, hdr->msgId});
            *reinterpret_cast<uint32_t*>(lparam) = g_queueItems.mayHide;
            return 0;
        default: return FrameDefProc(hdr, wparam, lparam);
    }
}

class UiFrameQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_queueItems = {};
        ASSERT_TRUE(m_rig.Ready());
    }
    void TearDown() override { g_queueItems = {}; }

    // The create record is a local, so the queue has to read it while FrameCreate runs; the
    // pointer is dead once this returns.
    static FrameId Queue(uint32_t code, uint32_t priority, uint32_t privateQueue = 0, uint32_t style = 0) {
        UiFrameQueueCreate create{priority, privateQueue};
        return FrameCreate(0, style, code, UiFrameQueueProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    }
    // The code is the item's child code within its queue, which UI_FRAME_QUEUE_MSG_REMOVE later
    // uses to find it. Two queues may therefore use the same codes.
    static FrameId Item(FrameId queue, uint32_t code, uintptr_t param = 0) {
        return UiFrameQueueAddItem(queue, 0, code, QueueItemProc, param);
    }
    // The answer starts at 7, so a question that nobody answers matches neither 0 nor 1.
    static uint32_t Ask(FrameId item, uint32_t question) {
        uint32_t answer = 7;
        FrameNotifyParent(item, question, 0, reinterpret_cast<uintptr_t>(&answer));
        return answer;
    }
    // Validity is checked first, so destroyed items may be passed in. The result follows the order
    // of the arguments and says nothing about the order in which items were shown.
    static std::vector<FrameId> Shown(std::initializer_list<FrameId> items) {
        std::vector<FrameId> shown;
        for (FrameId f : items)
            if (FrameIsValid(f) && FrameIsShown(f))
                shown.push_back(f);
        return shown;
    }
    // The first word of each broadcast is 1 when an item is shown and 0 when it is hidden, so the
    // list reads as a history of the group.
    std::vector<uintptr_t> Broadcasts() const {
        std::vector<uintptr_t> words;
        for (const UiMsgEntry& e : m_log.entries)
            words.push_back(e.words.at(0));
        return words;
    }

    // Members are built in order and destroyed in reverse, so the log starts after the rig and
    // ends before it.
    FrameRig m_rig;
    UiMsgLog m_log{{UI_MSG_QUEUE_ITEM_SHOWN, 0, 0}};
};

// A blocker from a third queue is shown first, so both rivals are waiting when the choice is made.
// Without it, the first to arrive would be shown at once and priority would not matter.
TEST_F(UiFrameQueueTest, TheHigherPriorityIsShownFirstWhateverTheArrival) {
    for (bool highFirst : {false, true}) {
        SCOPED_TRACE(highFirst);
        const FrameId busy = Queue(9, 100);  // holds the group so that both wait
        const FrameId q5 = Queue(1, 5), q3 = Queue(2, 3);
        const FrameId blocker = Item(busy, 1);
        const FrameId a = highFirst ? Item(q5, 1) : Item(q3, 1);
        const FrameId b = highFirst ? Item(q3, 1) : Item(q5, 1);
        // Whichever order they came in, high is the item of q5 and low the item of q3.
        const FrameId high = highFirst ? a : b, low = highFirst ? b : a;
        EXPECT_EQ(Shown({blocker, a, b}), std::vector<FrameId>{blocker});
        FrameNotifyParent(blocker, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
        EXPECT_EQ(Shown({blocker, a, b}), std::vector<FrameId>{high});
        FrameNotifyParent(high, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
        EXPECT_EQ(Shown({blocker, a, b}), std::vector<FrameId>{low});
        // The queues go after each round, so the second round starts with an empty group and can
        // use the same frame codes again.
        for (FrameId q : {busy, q5, q3})
            FrameDestroy(q);
    }
}

// Arrival order counts across queues: the items come from qa, qb and qa and are shown in that
// order, so qa's second item does not overtake qb's.
TEST_F(UiFrameQueueTest, EqualPrioritiesAreFirstComeFirstServed) {
    const FrameId qa = Queue(1, 4), qb = Queue(2, 4);
    const FrameId first = Item(qa, 1), second = Item(qb, 1), third = Item(qa, 2);
    EXPECT_EQ(Ask(first, UI_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    // The first item's own queue got another: it is told one waits.
    EXPECT_EQ(g_queueItems.messages, (std::vector<std::pair<FrameId, uint32_t>>{
                                        {first, UI_QUEUE_ITEM_MSG_ACTIVATED}, {first, UI_QUEUE_ITEM_MSG_WAITING}}));
    // Just the third item, in the same queue, counts as a waiting sibling. The item in qb does
    // not, which is why one waiting message was recorded and not two.
    EXPECT_EQ(Ask(first, UI_QUEUE_NOTIFY_SIBLING_WAITS), 1u);
    FrameNotifyParent(first, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
    EXPECT_EQ(Shown({first, second, third}), std::vector<FrameId>{second});
    // A finished item is hidden, but its frame lives on and can still ask its queue.
    EXPECT_EQ(Ask(first, UI_QUEUE_NOTIFY_IS_ACTIVE), 0u);
    FrameNotifyParent(second, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
    EXPECT_EQ(Shown({first, second, third}), std::vector<FrameId>{third});
    EXPECT_EQ(Ask(third, UI_QUEUE_NOTIFY_SIBLING_WAITS), 0u);
    // Shown and hidden alternate: first on and off, second on and off, third on.
    EXPECT_EQ(Broadcasts(), (std::vector<uintptr_t>{1, 0, 1, 0, 1}));
    FrameDestroy(qa);
    FrameDestroy(qb);
}

TEST_F(UiFrameQueueTest, RemovingAWaitingItemDestroysItSilently) {
    const FrameId q = Queue(1, 2);
    const FrameId shown = Item(q, 1), waiting = Item(q, 2);
    // Drops the broadcast made when the first item was shown, so that any entry below comes from
    // the removal.
    m_log.Clear();
    FrameSendMsg(q, UI_FRAME_QUEUE_MSG_REMOVE, 2, 0);
    EXPECT_FALSE(FrameIsValid(waiting));
    EXPECT_TRUE(m_log.entries.empty());
    EXPECT_TRUE(FrameIsShown(shown));
    FrameDestroy(q);
}

// A shown item is not destroyed on removal, unlike a waiting one. It is asked whether it may hide,
// is marked as not queued, and the next item is shown whatever the answer.
TEST_F(UiFrameQueueTest, RemovingTheShownItemAsksItAndShowsTheNext) {
    for (uint32_t answer : {1u, 0u}) {
        SCOPED_TRACE(answer);
        g_queueItems.mayHide = answer;
        const FrameId q = Queue(1, 2);
        const FrameId shown = Item(q, 1), next = Item(q, 2);
        m_log.Clear();
        FrameSendMsg(q, UI_FRAME_QUEUE_MSG_REMOVE, 1, 0);
        EXPECT_TRUE(FrameIsValid(shown));
        EXPECT_EQ(FrameIsShown(shown), answer == 0);
        EXPECT_EQ(FrameGetUserValue(shown), UI_QUEUE_NOT_QUEUED);
        EXPECT_TRUE(FrameIsShown(next));
        // Agreeing to hide gives 0 and then 1 for the next item. Refusing leaves the old item
        // visible beside the new one, so there is just the 1.
        EXPECT_EQ(Broadcasts(), (answer ? std::vector<uintptr_t>{0, 1} : std::vector<uintptr_t>{1}));
        FrameDestroy(q);
    }
}

// Hiding does not free the place: the next item waits until the hidden one reports that it has
// finished. That report sends no second 0, so the history is 1, 0, 1.
TEST_F(UiFrameQueueTest, HidingKeepsTheItemActiveUntilItFinishes) {
    const FrameId q = Queue(1, 2);
    const FrameId a = Item(q, 1), b = Item(q, 2);
    FrameNotifyParent(a, UI_QUEUE_NOTIFY_HIDE, 0, 0);
    EXPECT_TRUE(Shown({a, b}).empty());
    EXPECT_EQ(Ask(a, UI_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    FrameNotifyParent(a, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
    EXPECT_EQ(Shown({a, b}), std::vector<FrameId>{b});
    EXPECT_EQ(Broadcasts(), (std::vector<uintptr_t>{1, 0, 1}));
    FrameDestroy(q);
}

TEST_F(UiFrameQueueTest, LeavingAndQueueingAgain) {
    const FrameId q = Queue(1, 2);
    const FrameId a = Item(q, 1), b = Item(q, 2);
    FrameNotifyParent(a, UI_QUEUE_NOTIFY_LEAVE, 0, 0);  // stays visible beside the next
    EXPECT_EQ(Shown({a, b}), (std::vector<FrameId>{a, b}));
    // The item goes to the back, behind b, although it is still visible. It becomes active again
    // once b has finished.
    FrameNotifyParent(a, UI_QUEUE_NOTIFY_QUEUE_AGAIN, 0, 0);
    EXPECT_EQ(Ask(a, UI_QUEUE_NOTIFY_IS_ACTIVE), 0u);
    FrameNotifyParent(b, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
    EXPECT_EQ(Ask(a, UI_QUEUE_NOTIFY_IS_ACTIVE), 1u);
    // An item that keeps out of the queue is never shown by it.
    const FrameId outside = Item(q, 3, 1);
    FrameNotifyParent(a, UI_QUEUE_NOTIFY_FINISHED, 0, 0);
    EXPECT_EQ(Shown({outside}), std::vector<FrameId>{});
    FrameDestroy(q);
}

// The third argument makes the second queue private. Its item is shown at once despite priority 1
// against 9, because it does not compete with the shared group.
TEST_F(UiFrameQueueTest, PrivateQueuesShowBesideTheSharedOne) {
    const FrameId shared = Queue(1, 9), own = Queue(2, 1, 1);
    const FrameId a = Item(shared, 1), b = Item(own, 1);
    EXPECT_EQ(Shown({a, b}), (std::vector<FrameId>{a, b}));
    FrameDestroy(own);
    FrameDestroy(shared);
}

// Destroying a shown item moves the group on just as finishing does. The items arrived as a, b, k
// with equal priorities, so b comes next. Clearing the queue without the style destroys its item
// but leaves the queue itself.
TEST_F(UiFrameQueueTest, AQueueWithStyle1000GoesWithItsLastItem) {
    const FrameId keep = Queue(1, 2), go = Queue(2, 2, 0, UI_FRAME_QUEUE_STYLE_SELF_DESTROY);
    const FrameId a = Item(go, 1), b = Item(go, 2), k = Item(keep, 1);
    FrameDestroy(a);
    EXPECT_TRUE(FrameIsValid(go));
    EXPECT_EQ(Shown({b, k}), std::vector<FrameId>{b});
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(go));
    EXPECT_EQ(Shown({k}), std::vector<FrameId>{k});  // the group goes on with the other queue
    FrameSendMsg(keep, UI_FRAME_QUEUE_MSG_CLEAR, 0, 0);
    EXPECT_FALSE(FrameIsValid(k));
    EXPECT_TRUE(FrameIsValid(keep));
    FrameDestroy(keep);
}

// The child is aligned within its container as the container is within the root. At {980, 0} the
// 300 x 200 container touches the right edge, 980 + 300 = 1280, and the bottom, so the 100 x 40
// child sits at 300 - 100 = 200 and 200 - 40 = 160. At {490, 260} it is centred, which gives (300
// - 100) / 2 = 100 and (200 - 40) / 2 = 80.
TEST_F(UiFrameQueueTest, TheContainerPlacesChildrenWhereItIsAnchored) {
    struct Case {
        FramePoint at;       // the container's bottom-left corner in the 1280 x 720 root
        float      left, top;  // the child's top-left corner, from the container's top-left
    };
    const Case cases[] = {
        {{980, 0}, 200, 160},   // bottom right
        {{0, 520}, 0, 0},       // top left
        {{490, 260}, 100, 80},  // centred
        {{0, 260}, 0, 80},      // left, centred vertically
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x + c.at.y);
        const FrameId box = FrameCreate(0, 0, 1, UiPlacementContainerProc, 0, nullptr);
        FrameSetRect(box, c.at, {300, 200});
        const FrameId child = UiPlacementContainerAddItem(box, 0, 4, QueueItemProc, 0);
        EXPECT_EQ(UiPlacementContainerGetItem(box, 4), child);
        m_rig.Step();
        const FrameRect outer = FrameGetOuterRect(box), r = FrameGetOuterRect(child);
        EXPECT_FLOAT_EQ(r.left - outer.left, c.left);
        // Frame coordinates grow upwards, so the distance down from the container's top is the
        // outer top minus the child's.
        EXPECT_FLOAT_EQ(outer.top - r.top, c.top);
        EXPECT_FLOAT_EQ(r.right - r.left, 100);
        EXPECT_FLOAT_EQ(r.top - r.bottom, 40);
        FrameSendMsg(box, UI_PLACEMENT_MSG_REMOVE, 4, 0);
        EXPECT_FALSE(FrameIsValid(child));
        FrameDestroy(box);
    }
}

// Named for death tests: GoogleTest runs them first, their children forked.
using UiFrameQueueDeathTest = UiFrameQueueTest;

// The patterns are matched against what the dying process prints: removing a child that was never
// added fails on itemFrame, and a queue created without its record fails on msg.createParam. The
// statements run in a child process, so the box still exists here and has to be destroyed.
TEST_F(UiFrameQueueDeathTest, MisuseIsFatal) {
    const FrameId box = FrameCreate(0, 0, 1, UiPlacementContainerProc, 0, nullptr);
    EXPECT_DEATH(FrameSendMsg(box, UI_PLACEMENT_MSG_REMOVE, 4, 0), "itemFrame");
    EXPECT_DEATH(FrameCreate(0, 0, 2, UiFrameQueueProc, 0, nullptr), "msg.createParam");
    FrameDestroy(box);
}

}  // namespace
