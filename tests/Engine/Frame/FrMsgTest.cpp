/*
 * Tests the frame message layer from outside: which class proc hears which message, in what order,
 * and what happens when handlers destroy, close or resubscribe frames halfway through a sequence.
 * Class procs named by letters are set up through Cfg(), and their calls land as text lines in
 * Log(), which Take() hands over and empties. A test makes frames, clears the log, acts, then
 * compares the lines or the ids still valid. The expected lines contain literal frame ids, so they
 * hold only while the fixture starts with a root of id 1 and frames are made in the written order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FrameRig.h"

namespace {

using namespace frame_rig;
using Seq = std::vector<std::string>;

// The chain A (most derived) -> B -> C (base): A asks flags 1 for B, B asks
// flags 2 for C and adds style 0x1000.
void ChainABC() {
    Cfg()['A'] = Based(B, 0x1);
    Cfg()['B'] = Based(C, 0x2);
    // Combined with the 0x800 that MakeChain passes, this gives the s1800 seen in the rows: 0x800
    // | 0x1000 = 0x1800.
    Cfg()['B'].styleOr = 0x1000;
}

// Parent 0 puts the frame under the root, which is why R hears its notifications. In a fresh
// fixture the new frame gets id 2, and the rows spell that id out. The 0x55 comes back as p55.
FrameId MakeChain() {
    return FrameCreate(0, 0x800, 7, A, 0x55, nullptr);
}

// Messages 5 and 4 run from A down to C with frame 0 and style 0, because the classes are still
// being gathered. Create (9) then runs the other way, base first, with index 0 and without the
// 80000000 flag. From the notification (50) on, the lines carry the real indices 2, 1, 0 and that
// flag. The parent hears 49 before the frame gets 10.
const Seq kChainCreated = {
    "A5@0 r0 f0 s0",      "A4@0 r0 f0 s0 p55",  "B5@0 r0 f0 s0",      "B4@0 r0 f0 s0 p55",
    "C5@0 r0 f0 s0",      "C4@0 r0 f0 s0 p55",
    "C9@2 r0 f2 s1800 p55", "B9@2 r0 f1 s1800 p55", "A9@2 r0 f0 s1800 p55",
    "A50@2 r2 f80000000 s1800 n2", "B50@2 r1 f80000001 s1800 n2", "C50@2 r0 f80000002 s1800 n2",
    "R49@1 r0 f80000000 s0 n2",
    "A10@2 r2 f80000000 s1800", "B10@2 r1 f80000001 s1800", "C10@2 r0 f80000002 s1800",
};
// The notification goes through the whole chain and to the parent while all classes still answer.
// Destroy (11) then runs from the most derived class to the base, the reverse of create.
const Seq kChainDestroyed = {
    "A50@2 r2 f80000000 s1800 n3", "B50@2 r1 f80000001 s1800 n3", "C50@2 r0 f80000002 s1800 n3",
    "R49@1 r0 f80000000 s0 n3",
    "A11@2 r0 f80000000 s1800", "B11@2 r0 f80000001 s1800", "C11@2 r0 f80000002 s1800",
};

Seq Cat(std::initializer_list<Seq> parts) {
    Seq out;
    for (const Seq& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class FrMsgTest : public FrameTest {
protected:
    // Rows expect frame id 2 again, so ids, class records and the log must start afresh. SetUp has
    // already run before the first row, hence TearDown first; ending on SetUp leaves the fixture
    // ready for the closing TearDown that gtest calls.
    void Reset() {
        TearDown();
        SetUp();
    }
};

// Every call of the class procs, in order, for each case of creation,
// subclassing and destruction. The rows pin whole sequences: who gets which
// message with which index, flags, style and parameter.
TEST_F(FrMsgTest, MessageOrderOfChainsAndSubclasses) {
    // 85 is the lowest id FrameSendMsg accepts here, since 84 fails its check in the death test.
    // The 7 shows up as w7 in the log.
    auto send = [](FrameId f, uint32_t msg) { FrameSendMsg(f, msg, 7, 0); };
    // An act may leave its calls in the log to be compared with expected, or take and check them
    // itself. In the second case the log is empty at the end, so expected is {}.
    struct Row {
        const char*                name;
        std::function<void()>      setup;
        std::function<void()>      act;
        Seq                        expected;
    };
    const Row rows[] = {
        {"three classes created and destroyed", ChainABC,
         [] { FrameDestroy(MakeChain()); }, Cat({kChainCreated, kChainDestroyed})},
        {"a base param given by the derived class reaches the bases",
         [] {
             ChainABC();
             Cfg()['A'].setParam  = true;
             Cfg()['A'].baseParam = 0x66;
         },
         [] {
             MakeChain();
             Seq created = Take();
             // A keeps the 0x55 given to FrameCreate, while B and C see 0x66, both in message 4
             // and later in create.
             Seq want    = {"A4@0 r0 f0 s0 p55", "B4@0 r0 f0 s0 p66", "C4@0 r0 f0 s0 p66",
                            "C9@2 r0 f2 s1800 p66", "B9@2 r0 f1 s1800 p66", "A9@2 r0 f0 s1800 p55"};
             // Keeps messages 4 and 9. The '@' in the pattern matters: without it "R49@1" would
             // also match on its 4.
             Seq got;
             for (const std::string& s : created)
                 if (s.compare(1, 2, "4@") == 0 || s.compare(1, 2, "9@") == 0)
                     got.push_back(s);
             EXPECT_EQ(got, want);
         },
         {}},
        {"replacing a class destroys the old one and creates the new one at its index", ChainABC,
         [&] {
             FrameId f = MakeChain();
             Log().clear();
             // Index 1 is B's place. D is new, so it gets its class-init (5) before create, and
             // create arrives with parameter 0 at index 1. The flags become 0x80000000 | 0x4, and
             // D inherits nothing of B's 0x1.
             FrameReplaceSubclass(f, 1, D, 0x4);
             send(f, 85);
         },
         {"B11@2 r1 f80000001 s1800", "D5@0 r0 f0 s0", "D9@2 r1 f80000004 s1800 p0",
          "A85@2 r2 f80000000 s1800 w7", "D85@2 r1 f80000004 s1800 w7", "C85@2 r0 f80000002 s1800 w7"}},
        {"a subclass becomes the most derived class; unsubclassing removes it silently", ChainABC,
         [&] {
             FrameId f = MakeChain();
             Log().clear();
             // The chain fills indices 0 to 2, so the new class lands on 3, and the index is what
             // the call returns.
             EXPECT_EQ(FrameSubclass(f, E, 0x8), 3u);
             send(f, 85);
             // Only the last index may be removed this way; the death test shows the check. No E11
             // line follows, so a class that frees things in its destroy handler gets no chance to
             // do so here.
             FrameUnsubclass(f, 3);
             send(f, 86);
             EXPECT_TRUE(FrameHasClass(f, B));
             EXPECT_FALSE(FrameHasClass(f, E));
         },
         {"E5@0 r0 f0 s0", "E9@2 r3 f80000008 s1800 p0",
          "E85@2 r3 f80000008 s1800 w7", "A85@2 r2 f80000000 s1800 w7", "B85@2 r1 f80000001 s1800 w7",
          "C85@2 r0 f80000002 s1800 w7",
          "A86@2 r2 f80000000 s1800 w7", "B86@2 r1 f80000001 s1800 w7", "C86@2 r0 f80000002 s1800 w7"}},
        {"the most derived class replaced by none, then by another: sends reach the class below, then the new one",
         ChainABC,
         [&] {
             FrameId f = MakeChain();
             Log().clear();
             // The entry stays in place though it has no proc. That is why index 2 can be given to
             // D afterwards, and why B and C keep indices 1 and 0.
             FrameReplaceSubclass(f, 2, nullptr, 0);
             send(f, 85);
             FrameReplaceSubclass(f, 2, D, 0x4);
             send(f, 86);
         },
         {"A11@2 r2 f80000000 s1800", "B85@2 r1 f80000001 s1800 w7", "C85@2 r0 f80000002 s1800 w7",
          "D5@0 r0 f0 s0", "D9@2 r2 f80000004 s1800 p0",
          "D86@2 r2 f80000004 s1800 w7", "B86@2 r1 f80000001 s1800 w7", "C86@2 r0 f80000002 s1800 w7"}},
        {"a class in the middle replaced by none: the pass-on skips its entry", ChainABC,
         [&] {
             FrameId f = MakeChain();
             Log().clear();
             // A at index 2 passes the message on, index 1 has no proc, and C at index 0 gets it
             // next.
             FrameReplaceSubclass(f, 1, nullptr, 0);
             send(f, 85);
         },
         {"B11@2 r1 f80000001 s1800", "A85@2 r2 f80000000 s1800 w7", "C85@2 r0 f80000002 s1800 w7"}},
        {"subclass flags change without touching the dispatchable bit", ChainABC,
         [&] {
             FrameId f = MakeChain();
             Log().clear();
             // The third argument is set and the fourth cleared: 0x80000001 with 0x30 added and
             // 0x1 removed is 0x80000030.
             FrameSetSubclassFlags(f, B, 0x30, 0x1);
             send(f, 85);
         },
         {"A85@2 r2 f80000000 s1800 w7", "B85@2 r1 f80000030 s1800 w7", "C85@2 r0 f80000002 s1800 w7"}},
        {"a message sent from a base's create handler reaches only the classes created",
         [] {
             ChainABC();
             // B's create runs after C's and before A's, so message 90 enters the chain at B with
             // index 1 and goes on to C.
             Cfg()['B'].on = On(FRAME_MSG_CREATE, [](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
                 FrameSendMsg(h->frameId, 90, 0, 0);
             });
         },
         [] {
             MakeChain();
             Seq all = Take();
             // Skips the six lines of messages 5 and 4, then takes five: C9, B9, the two lines of
             // message 90, and A9. B9 stands before B90 because the rig logs a call before it runs
             // the handler.
             Seq got(all.begin() + 6, all.begin() + 11);
             EXPECT_EQ(got, (Seq{"C9@2 r0 f2 s1800 p55", "B9@2 r0 f1 s1800 p55",
                                 "B90@2 r1 f80000001 s1800 w0", "C90@2 r0 f80000002 s1800 w0",
                                 "A9@2 r0 f0 s1800 p55"}));
         },
         {}},
        {"a message sent during a class's destroy reaches the class below it",
         [] {
             ChainABC();
             for (char c : {'A', 'B'})
                 Cfg()[c].on = On(FRAME_MSG_DESTROY, [c](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
                     // A sends 90 and B sends 91, so the log tells which destroy handler a line
                     // came from. A is already out of the chain in its own destroy, so 90 starts
                     // at B, and 91 starts at C.
                     FrameSendMsg(h->frameId, 90 + (c - 'A'), 0, 0);
                 });
         },
         [] {
             FrameId f = MakeChain();
             Log().clear();
             FrameDestroy(f);
             Seq all = Take();
             // The first four lines are the destroying notification: A50, B50, C50 and R49.
             EXPECT_EQ(Seq(all.begin() + 4, all.end()),
                       (Seq{"A11@2 r0 f80000000 s1800", "B90@2 r1 f80000001 s1800 w0",
                            "C90@2 r0 f80000002 s1800 w0", "B11@2 r0 f80000001 s1800",
                            "C91@2 r0 f80000002 s1800 w0", "C11@2 r0 f80000002 s1800"}));
         },
         {}},
        {"class-term to every proc when the last frame goes, class-init again after", ChainABC,
         [this] {
             FrameDestroy(MakeChain());
             Log().clear();
             FrameDestroy(m_root);
             Seq term = Take();
             EXPECT_EQ(term.front(), "R11@1 r0 f80000000 s0");
             // The root's own destroy must come first, but the order of the class-term calls is
             // left open, so the lines after the front are sorted before comparing.
             std::sort(term.begin() + 1, term.end());
             EXPECT_EQ(term, (Seq{"R11@1 r0 f80000000 s0", "A6@0 r0 f0 s0", "B6@0 r0 f0 s0",
                                  "C6@0 r0 f0 s0", "R6@0 r0 f0 s0"}));
             // A root has no parent to tell, and its creation logs no notification: message 10
             // follows create directly.
             m_root = FrameCreateInternal(nullptr, 0, 0, R, 0, nullptr);
             // Ids 1 and 2 wait for the tick: the new root is 3.
             EXPECT_EQ(Take(), (Seq{"R5@0 r0 f0 s0", "R4@0 r0 f0 s0 p0", "R9@3 r0 f0 s0 p0",
                                    "R10@3 r0 f80000000 s0"}));
             MakeChain();
             Seq again = Take();
             // Finds "5@0" at position 1, which is a class-init line. A, B and C were terminated
             // with the last frame, so the new chain must initialise all three again.
             EXPECT_EQ(std::count_if(again.begin(), again.end(),
                                     [](const std::string& s) { return s.find("5@0") == 1; }),
                       3);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        row.setup();
        row.act();
        EXPECT_EQ(Take(), row.expected);
    }
}

TEST_F(FrMsgTest, DefProcStopsAtTheBaseAndNeverPassesCreateOrDestroy) {
    ChainABC();
    FrameId f = MakeChain();
    Log().clear();
    uintptr_t slot = 0;
    for (uint32_t msg : {uint32_t(FRAME_MSG_CREATE), uint32_t(FRAME_MSG_DESTROY)}) {
        // Headers are built by hand as if the class at index 2, the top of the chain, were passing
        // the message on. B and C would log the call if it reached them.
        FrameMsgHdr hdr{f, msg, &slot, 0, 0, 2};
        EXPECT_EQ(FrameDefProc(&hdr, 0, 0), 0);
    }
    // Index 0 is the base, so nothing is left below it and the answer is 0.
    FrameMsgHdr base{f, 85, &slot, 0, 0, 0};
    EXPECT_EQ(FrameDefProc(&base, 0, 0), 0);
    // Id 99 names no frame; DefProc answers 0 where FrameSendMsg would fail its check.
    FrameMsgHdr stale{99, 85, &slot, 0, 0, 2};
    EXPECT_EQ(FrameDefProc(&stale, 0, 0), 0);
    EXPECT_TRUE(Take().empty());

    // The result travels back up the chain; DefProc ignores the dispatchable bit.
    Cfg()['C'].on = [](const FrameMsgHdr*, uintptr_t, uintptr_t, int32_t* r) { return *r = 42, true; };
    EXPECT_EQ(FrameSendMsg(f, 85, 0, 0), 42);
    // The header's flags are 0, yet the message still gets down to C.
    FrameMsgHdr fromA{f, 85, &slot, 0, 0, 2};
    EXPECT_EQ(FrameDefProc(&fromA, 0, 0), 42);
}

TEST_F(FrMsgTest, NotificationsReachTheFrameThenItsParent) {
    FrameId parent = Make(P);
    FrameId child  = Make(A, parent, 0, 9);
    Log().clear();
    EXPECT_EQ(FrameNotifyParent(child, 20, 1, 2), 0);
    EXPECT_EQ(Take(), (Seq{"A50@3 r0 f80000000 s0 n20", "P49@2 r0 f80000000 s0 n20"}));
    const FrameNotifyRecord* seen = nullptr;
    // The handler copies the record, so the checks after the call do not depend on how long the
    // record lives.
    FrameNotifyRecord        copy{};
    Cfg()['P'].on = On(FRAME_MSG_CHILD_NOTIFY, [&](const FrameMsgHdr*, uintptr_t w, uintptr_t l) {
        seen = reinterpret_cast<const FrameNotifyRecord*>(w);
        copy = *seen;
        // The child notification passes 0 here, unlike FRAME_MSG_NOTIFY, whose l points to the
        // handled word.
        EXPECT_EQ(l, 0u);
    });
    FrameNotifyParent(child, 21, 0xAB, ~uintptr_t(0));
    EXPECT_EQ(copy.childId, child);
    EXPECT_EQ(copy.childCode, 9u);
    EXPECT_EQ(copy.notifyId, 21u);
    EXPECT_EQ(copy.wparam, 0xABu);
    EXPECT_EQ(copy.lparam, ~uintptr_t(0));  // pointer-sized values arrive whole

    // A frame that sets the handled word keeps its parent from hearing.
    Cfg()['A'].on = On(FRAME_MSG_NOTIFY, [](const FrameMsgHdr*, uintptr_t, uintptr_t l) {
        *reinterpret_cast<uint32_t*>(l) = 1;
    });
    Log().clear();
    FrameNotifyParent(child, 22, 0, 0);
    EXPECT_EQ(Take(), (Seq{"A50@3 r0 f80000000 s0 n22"}));
    // The root's notification goes nowhere.
    FrameNotifyParent(m_root, 23, 0, 0);
    // Not even the root's own proc is called, whereas a child's notification starts with message
    // 50 to the child itself.
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrMsgTest, IdsWaitOneTickBeforeReuse) {
    FrameId ids[6];
    for (int i = 0; i < 5; ++i)
        ids[i] = Make(A);
    // The root holds id 1, so the five frames get 2 to 6.
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[4], 6u);
    FrameDestroy(5);
    FrameDestroy(6);
    // A stale id names nothing in the tick of its death.
    EXPECT_FALSE(FrameIsValid(5));
    EXPECT_FALSE(FrameIsValid(6));
    FrameDestroy(5);  // quietly ignored
    // 5 and 6 are free but still waiting, so numbering goes on with 7 and 8.
    EXPECT_EQ(Make(A), 7u);
    EXPECT_EQ(Make(A), 8u);
    EXPECT_FALSE(FrameIsValid(5));
    // Stands for the end of the tick: it makes 5 and 6 available again.
    FrameReleaseFreedIds();
    // The id freed last is given out first: 6, then 5. With both used up, the next one is the
    // fresh id 9.
    EXPECT_EQ(Make(A), 6u);
    EXPECT_EQ(Make(A), 5u);
    EXPECT_EQ(Make(A), 9u);
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_FALSE(FrameIsValid(1000));
}

// Handlers that destroy frames in the middle of the sequences that called
// them; AddressSanitizer reports any record touched after it was freed.
TEST_F(FrMsgTest, DestructionFromHandlersIsSafe) {
    FrameId parent = Make(P);
    // From the frame's own notify handler: the parent is not told.
    FrameId a     = Make(A, parent);
    // Installed after the frame was made, since the creation notification would otherwise trigger
    // it. The destroying notification triggers it too, so FrameDestroy is also called on a frame
    // already going away.
    Cfg()['A'].on = On(FRAME_MSG_NOTIFY, [](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        FrameDestroy(h->frameId);
    });
    Log().clear();
    FrameNotifyParent(a, 30, 0, 0);
    EXPECT_FALSE(FrameIsValid(a));
    Seq got = Take();
    EXPECT_EQ(got.front(), "A50@3 r0 f80000000 s0 n30");
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.find("n30") != std::string::npos && s[0] == 'P'; }), 0);

    // From the parent's child-notify handler.
    Cfg()['A'] = {};
    // A's configuration is emptied before this, or the earlier handler would destroy b during its
    // own creation.
    FrameId b     = Make(A, parent);
    Cfg()['P'].on = On(FRAME_MSG_CHILD_NOTIFY, [](const FrameMsgHdr*, uintptr_t w, uintptr_t) {
        auto* rec = reinterpret_cast<const FrameNotifyRecord*>(w);
        // The parent also hears the creation and destroying notifications of its children, so the
        // handler must pick out 31.
        if (rec->notifyId == 31)
            FrameDestroy(rec->childId);
    });
    FrameNotifyParent(b, 31, 0, 0);
    EXPECT_FALSE(FrameIsValid(b));
    Cfg()['P'] = {};

    // From the frame's own destroy handler, and from its destroying notification.
    Cfg()['B'].on = On(FRAME_MSG_DESTROY, [](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        // Both calls name a frame whose teardown is already running and must leave that teardown
        // to finish.
        FrameDestroy(h->frameId);
        FrameClose(h->frameId);
    });
    FrameId c = Make(B, parent);
    FrameDestroy(c);
    EXPECT_FALSE(FrameIsValid(c));
    Cfg()['B'].on = On(FRAME_MSG_NOTIFY, [](const FrameMsgHdr* h, uintptr_t w, uintptr_t) {
        if (reinterpret_cast<const FrameNotifyRecord*>(w)->notifyId == FRAME_NOTIFY_DESTROYING)
            FrameDestroy(h->frameId);
    });
    FrameId d = Make(B, parent);
    Log().clear();
    FrameDestroy(d);
    EXPECT_FALSE(FrameIsValid(d));
    got = Take();
    // The inner destruction runs every step; the outer stops after the notification.
    EXPECT_EQ(std::count(got.begin(), got.end(), "B11@6 r0 f80000000 s0"), 1);
    // The inner FrameDestroy does not send the notification again; if it did, the handler would
    // call itself without end.
    EXPECT_EQ(std::count(got.begin(), got.end(), "B50@6 r0 f80000000 s0 n3"), 1);

    // A child's destroy handler that destroys its parent: the parent goes once
    // the child's teardown is over.
    Cfg()['B'].on = On(FRAME_MSG_DESTROY, [parent](const FrameMsgHdr*, uintptr_t, uintptr_t) {
        FrameDestroy(parent);
    });
    FrameId e = Make(B, parent);
    // A sibling that no handler touches. It can become invalid only through the parent's
    // destruction, so it proves that the parent took its children along.
    FrameId f = Make(C, parent);
    FrameDestroy(e);
    EXPECT_FALSE(FrameIsValid(e));
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsValid(parent));
}

// The creation sequence keeps the new id in a local: a frame destroyed by a
// handler of its creation notification or of FRAME_MSG_CREATED is never read
// again, and the returned id is no longer valid.
TEST_F(FrMsgTest, FrameDestroyedWhileBeingCreatedReturnsAStaleId) {
    // cls is the class whose handler destroys the new frame, msgId the message it waits for, and
    // createdSent whether FRAME_MSG_CREATED still goes out before the frame is gone.
    struct Case {
        const char* name;
        char        cls;
        uint32_t    msgId;
        bool        createdSent;
    } cases[] = {
        {"own created notification", 'A', FRAME_MSG_NOTIFY, false},
        {"parent's child notification", 'P', FRAME_MSG_CHILD_NOTIFY, false},
        {"FRAME_MSG_CREATED", 'A', FRAME_MSG_CREATED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cfg().clear();
        // The parent is made before the handler is installed, so its own creation cannot set it
        // off.
        FrameId parent = Make(P);
        Cfg()[c.cls].on = On(c.msgId, [](const FrameMsgHdr* h, uintptr_t w, uintptr_t) {
            // FRAME_MSG_CREATED names the frame in its header, while both notifications carry it
            // as childId in the record. For the parent's message the header names the parent,
            // which must not be the target.
            FrameId target = h->msgId == FRAME_MSG_CREATED ? h->frameId
                                                           : reinterpret_cast<const FrameNotifyRecord*>(w)->childId;
            FrameDestroy(target);
        });
        Log().clear();
        FrameId id = Make(A, parent);
        // A frame lost during creation is not reported as 0, so a caller has to ask FrameIsValid
        // before using the id.
        EXPECT_NE(id, 0u);
        EXPECT_FALSE(FrameIsValid(id));
        Seq got = Take();
        bool created = std::find_if(got.begin(), got.end(), [](const std::string& s) {
                           return s.rfind("A10@", 0) == 0;
                       }) != got.end();
        EXPECT_EQ(created, c.createdSent);
        // Destroy reaches the class exactly once, even though the creation was cut short.
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& s) { return s.rfind("A11@", 0) == 0; }), 1);
        Cfg().clear();
        FrameDestroy(parent);
    }
}

TEST_F(FrMsgTest, CloseCanBeVetoedAtEitherStep) {
    FrameId parent = Make(P);
    auto    vetoQuery = On(FRAME_MSG_CLOSE_QUERY, [](const FrameMsgHdr*, uintptr_t, uintptr_t l) {
        *reinterpret_cast<uint32_t*>(l) = 1;
    });
    // For the close notification the record's lparam is the address of the veto word. Other
    // notifications may carry plain numbers there, so the id is tested before the pointer is
    // followed.
    auto vetoNotify = On(FRAME_MSG_CHILD_NOTIFY, [](const FrameMsgHdr*, uintptr_t w, uintptr_t) {
        auto* rec = reinterpret_cast<const FrameNotifyRecord*>(w);
        if (rec->notifyId == FRAME_NOTIFY_CLOSE)
            *reinterpret_cast<uint32_t*>(rec->lparam) = 1;
    });

    FrameId a     = Make(A, parent, 0, 5);
    Cfg()['A'].on = vetoQuery;
    Log().clear();
    FrameClose(a);
    EXPECT_TRUE(FrameIsValid(a));
    EXPECT_EQ(Take(), (Seq{"A7@3 r0 f80000000 s0"}));  // no close notification

    Cfg()['A']    = {};
    Cfg()['P'].on = vetoNotify;
    FrameClose(a);
    EXPECT_TRUE(FrameIsValid(a));
    // The query goes to the frame first. Only when it passes do the frame and then its parent get
    // the close notification, where the second veto falls.
    EXPECT_EQ(Take(), (Seq{"A7@3 r0 f80000000 s0", "A50@3 r0 f80000000 s0 n1", "P49@2 r0 f80000000 s0 n1"}));
    // The internal form reports the veto as false, while FrameClose gives these tests nothing to
    // check but the frame's validity.
    EXPECT_FALSE(FrameCloseInternal(FrameLookup(a)));

    Cfg()['P'] = {};
    EXPECT_TRUE(FrameCloseInternal(FrameLookup(a)));
    EXPECT_FALSE(FrameIsValid(a));

    // A close-query handler that destroys its frame: closed, nothing more sent.
    FrameId b     = Make(B, parent);
    Cfg()['B'].on = On(FRAME_MSG_CLOSE_QUERY, [](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        FrameDestroy(h->frameId);
    });
    // True means the frame is gone, even if its own handler destroyed it and not the close.
    EXPECT_TRUE(FrameCloseInternal(FrameLookup(b)));
    EXPECT_FALSE(FrameIsValid(b));
}

TEST_F(FrMsgTest, ChildrenGoNewestFirstBeforeTheirParent) {
    FrameId parent = Make(P);
    FrameId kids[3];
    for (FrameId& k : kids)
        k = Make(A, parent);
    FrameId grandchild = Make(B, kids[0]);
    Log().clear();
    FrameDestroy(parent);
    Seq order;
    for (const std::string& s : Take())
        if (s.find("11@") == 1)
            order.push_back(s.substr(0, s.find(' ')));
    // The parent is 2, its children 3, 4 and 5, and the grandchild 6 sits under 3. So 5 and 4 go
    // first, then 6 ahead of its parent 3, and 2 last.
    EXPECT_EQ(order, (Seq{"A11@5", "A11@4", "B11@6", "A11@3", "P11@2"}));
    EXPECT_FALSE(FrameIsValid(grandchild));

    FrameId holder = Make(P);
    Make(A, holder);
    Make(A, holder);
    FrameDestroyChildren(holder);
    EXPECT_TRUE(FrameIsValid(holder));
    // 0 is the answer for a frame without children.
    EXPECT_EQ(FrameGetRelative(holder, FRAME_REL_FIRST_CHILD, 0), 0u);
}

// ---- Broadcasts ---------------------------------------------------------------------

class BroadcastTest : public FrMsgTest {
protected:
    // Subscribers that log who was called; each may act once through m_act.
    FrameId Sub(uint32_t msgId) {
        FrameId f = Make(D);
        FrameRegisterMsg(f, msgId);
        return f;
    }
    // Keeps calls of D with ids from FRAME_MSG_EX up, which leaves out the system messages that
    // making and destroying frames also logs. The log is emptied, so the next call sees just the
    // next broadcast.
    std::vector<FrameId> Called() {
        std::vector<FrameId> out;
        for (const Call& c : Log())
            if (c.cls == 'D' && c.msgId >= FRAME_MSG_EX)
                out.push_back(c.frame);
        Log().clear();
        return out;
    }
};

TEST_F(BroadcastTest, SubscribersAreCalledInOrderAndChangesDuringABroadcastAreSafe) {
    FrameBroadcastMsg(200, 0, 0);  // nobody subscribed
    FrameId s1 = Sub(100), s2 = Sub(100), s3 = Sub(100);
    FrameRegisterMsg(s2, 100);  // twice: still one call
    Log().clear();
    FrameBroadcastMsg(100, 5, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s2, s3}));

    // s1 subscribes a new frame and unsubscribes s3: neither is called now.
    FrameId s4    = Make(D);
    // s4 goes in directly behind s1, the frame being called, but the running broadcast continues
    // from the entry it had next. s3 is removed before its turn comes.
    Cfg()['D'].on = On(100, [&](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        if (h->frameId == s1) {
            FrameRegisterMsg(s4, 100);
            FrameUnregisterMsg(s3, 100);
        }
    });
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s2}));
    Cfg()['D'] = {};
    FrameBroadcastMsg(100, 0, 0);  // the new one landed after s1, before s2
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s4, s2}));

    // s4 destroys s2 (later) and s1 (earlier); s2 destroys itself another time.
    FrameRegisterMsg(s3, 100);
    // The list is s1, s4, s2, s3, because s3 was registered again at the end. Losing s1 must not
    // shift the position, and losing s2 must make s3 the next one.
    Cfg()['D'].on = On(100, [&](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        if (h->frameId == s4) {
            FrameDestroy(s2);
            FrameDestroy(s1);
        }
    });
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s4, s3}));
    Cfg()['D'].on = On(100, [&](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        FrameDestroy(h->frameId);
    });
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s4, s3}));
    EXPECT_FALSE(FrameIsValid(s4));
    EXPECT_FALSE(FrameIsValid(s3));
    // Destroying a frame also drops its subscriptions, so the list is empty now.
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_TRUE(Called().empty());
}

TEST_F(BroadcastTest, ANestedBroadcastOfOneIdReachesOnlyThoseAlreadyCalled) {
    FrameId s1 = Sub(100), s2 = Sub(100), s3 = Sub(100);
    FrameId late  = Make(D);
    int     depth = 0;
    Cfg()['D'].on = On(100, [&](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        // The nested broadcast calls s2 again; without the depth test it would start another one
        // each time.
        if (h->frameId == s2 && depth == 0) {
            ++depth;
            FrameRegisterMsg(late, 100);
            FrameBroadcastMsg(100, 0, 0);
            --depth;
        }
    });
    Log().clear();
    FrameBroadcastMsg(100, 0, 0);
    // s1 and s2 come from the outer broadcast, then s1, s2 and late from the nested one, which
    // stops where the outer one will resume. The outer one goes on with s3 and does not call late.
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s2, s1, s2, late, s3}));
    Cfg()['D'] = {};
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s1, s2, late, s3}));
}

// Broadcasts are answered by the id's low 12 bits first: ids that share them
// stay apart, and an id first subscribed to late is heard from then on.
TEST_F(BroadcastTest, IdsSharingTheirLowBitsReachOnlyTheirOwnSubscribers) {
    // 4096 is 0x1000, so twin is 0x10001054 and both ids end in 0x054.
    const uint32_t game = 0x10000054, twin = game + 4096;
    FrameBroadcastMsg(game, 0, 0);
    FrameId a = Sub(game);
    Log().clear();
    FrameBroadcastMsg(twin, 0, 0);
    EXPECT_TRUE(Called().empty());
    FrameBroadcastMsg(game, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{a}));
    FrameId b = Sub(twin);
    Log().clear();
    FrameBroadcastMsg(twin, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{b}));
    FrameUnregisterMsg(a, game);
    // b is still subscribed to twin, so the shared low bits are in use, yet a broadcast of game
    // must reach neither frame.
    FrameBroadcastMsg(game, 0, 0);
    EXPECT_TRUE(Called().empty());
    FrameRegisterMsg(a, game);
    FrameBroadcastMsg(game, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{a}));
}

TEST_F(BroadcastTest, FramesWithoutDispatchableClassesAreSkipped) {
    // A frame without a proc is allowed. It subscribes before s, so the broadcast has to step over
    // it and carry on.
    FrameId none = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRegisterMsg(none, 100);
    FrameId s    = Sub(100);
    Log().clear();
    FrameBroadcastMsg(100, 0, 0);
    EXPECT_EQ(Called(), (std::vector<FrameId>{s}));
    EXPECT_EQ(FrameSendMsg(none, 100, 0, 0), 0);
}

TEST(FrMsgDeathTest, ContractChecks) {
    // This test runs without the fixture, so it makes its own root and must clean up at the end.
    // gtest runs the statement of EXPECT_DEATH in a child process, so root and f stay intact from
    // one check to the next.
    FrameId root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    FrameId f    = FrameCreate(0, 0, 0, B, 0, nullptr);
    EXPECT_DEATH(FrameSendMsg(0, 100, 0, 0), "frameId");
    EXPECT_DEATH(FrameSendMsg(f, 84, 0, 0), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameSendMsg(77, 100, 0, 0), "Validate\\(id\\)");
    EXPECT_DEATH(FrameBroadcastMsg(FRAME_MSG_UPDATE, 0, 0), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameNotifyParent(f, FRAME_NOTIFY_CLOSE, 0, 0), "notifyId >= FRAME_NOTIFY_EX");
    EXPECT_DEATH(FrameNotifyParent(0, 9, 0, 0), "childId");
    // f has a single class, so its last index is 0 and 5 cannot match.
    EXPECT_DEATH(FrameUnsubclass(f, 5), "index == m_classes.Count\\(\\) - 1");
    EXPECT_DEATH(FrameSetSubclassFlags(f, B, CLASS_FLAG_DISPATCHABLE, 0), "!\\(set & CLASS_FLAG_DISPATCHABLE\\)");
    EXPECT_DEATH(FrameSetSubclassFlags(f, nullptr, 0, 0), "subclassFrameProc");
    EXPECT_DEATH(FrameSendTextMsg(f, 94, nullptr, 0, nullptr, 0, 0, 0, 0, 0), "text");
    EXPECT_DEATH(FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr), "m_keyCode.m_parent \\|\\| !s_codeTable.Head\\(\\)");
    // Changes to Cfg() made outside EXPECT_DEATH last in this process. Each one is replaced or
    // reset before a later check that needs another setup.
    frame_rig::Cfg()['C'].base = C;
    EXPECT_DEATH(FrameCreate(0, 0, 0, C, 0, nullptr), "baseProc != proc");
    frame_rig::Cfg()['C'] = frame_rig::Based(D, CLASS_FLAG_DISPATCHABLE);
    EXPECT_DEATH(FrameCreate(0, 0, 0, C, 0, nullptr), "!\\(baseFlags & CLASS_FLAG_DISPATCHABLE\\)");
    frame_rig::Cfg()['C'] = {};
    frame_rig::Cfg()['C'].on = frame_rig::On(FRAME_MSG_CREATE, [](const FrameMsgHdr* h, uintptr_t, uintptr_t) {
        // A frame may be destroyed from FRAME_MSG_CREATED, as tested above, but not from
        // FRAME_MSG_CREATE, where its classes are still being set up.
        FrameDestroy(h->frameId);
    });
    EXPECT_DEATH(FrameCreate(0, 0, 0, C, 0, nullptr), "frame->state.Test\\(FRAME_STATE_CREATED\\)");
    // Handlers go first, so that none of them runs while the root is destroyed. The resets keep
    // frames, classes and log lines from leaking into the next test.
    frame_rig::Cfg().clear();
    FrameDestroy(root);
    FrameMsgReset();
    frame_rig::Log().clear();
}

TEST_F(FrMsgTest, TextMessagesCarryTheirRecord) {
    FrameTextMsgRecord seen{};
    Cfg()['A'].on = On(94, [&](const FrameMsgHdr*, uintptr_t w, uintptr_t) {
        seen = *reinterpret_cast<const FrameTextMsgRecord*>(w);
    });
    FrameId     f       = Make(A);
    const float rect[4] = {1, 2, 3, 4};
    FrameSendTextMsg(f, 94, u"Go", -1, rect, 5, 6, 7, 8, 9);
    EXPECT_EQ(std::u16string(seen.text), u"Go");
    // The -1 reaches the handler as given and is not replaced by the counted length 2.
    EXPECT_EQ(seen.length, -1);
    EXPECT_EQ(seen.rect[3], 4.0f);
    // 5 + 6 + 7 + 8 + 9 = 35.
    EXPECT_EQ(seen.layoutFlags + seen.styleFlags + seen.extra + seen.data + seen.outModels, 35u);
}

}  // namespace
