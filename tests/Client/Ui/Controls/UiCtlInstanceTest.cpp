// The game control base: which operation each frame message reaches, with
// which parameters, and that FrameDefProc (seen as the base class 'B' of the
// frame rig, which FrameDefProc forwards to) runs exactly once for each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Engine/Frame/FrameRig.h"

namespace {

using namespace frame_rig;

// The log of operations that UiInstNote appends to and the take helpers drain. It is shared by the
// whole program, so entries left by one step show up in the next check unless they are taken or
// cleared first.
std::vector<std::string>& UiInstOps() {
    static std::vector<std::string> s;
    return s;
}
// Recorders alive now, counted by their constructor and destructor, so that a leaked or doubled
// object shows.
int g_uiInstLive = 0;

// Writes the name and both parameters in hex without a prefix, an operand the operation lacks
// staying 0: KeyDown with 0x1020 gives "KeyDown 1020 0". Expected strings have to follow the same
// format.
void UiInstNote(const char* name, uintptr_t p1 = 0, uintptr_t p2 = 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s %zx %zx", name, size_t(p1), size_t(p2));
    UiInstOps().push_back(text);
}
template <class T>
uintptr_t UiInstU(T* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Records every named operation with what it received.
class UiInstRecorder final : public UiCtlInstance {
public:
    UiInstRecorder() { ++g_uiInstLive; }
    ~UiInstRecorder() { --g_uiInstLive; }
    void OnFrameRenderTick(uintptr_t a) override { UiInstNote("RenderTick", a); }
    void OnFrameUpdate(const float* a) override { UiInstNote("Update", UiInstU(a)); }
    void OnFrameFill(uintptr_t a) override { UiInstNote("Fill", a); }
    void OnFrameChar(uintptr_t a) override { UiInstNote("Char", a); }
    // The pointer goes in the second place and the first stays 0, so the entry shows that P2 was
    // handed over and not P1.
    void OnFrameClose(uint32_t* b) override { UiInstNote("Close", 0, UiInstU(b)); }
    void OnFrameDraw(uintptr_t a) override { UiInstNote("Draw", a); }
    // The first parameter is reduced to zero or non-zero, which lets the test compare against a
    // fixed string; the class flags are kept whole.
    void OnFrameCreated(uintptr_t a, uint32_t f) override { UiInstNote("Created", a ? 1 : 0, f); }
    // Noting m_frameId here proves that the object already knows its frame when this operation
    // runs.
    void OnFrameCreate(uintptr_t a) override {
        UiInstNote("Create", a ? 1 : 0, m_frameId);
    }
    void OnFrameDestroy() override { UiInstNote("Destroy", 0, m_frameId); }
    void OnFrameEnable(uintptr_t a) override { UiInstNote("Enable", a); }
    void OnFrameGamepad(uintptr_t a, uint32_t* b) override { UiInstNote("Gamepad", a, UiInstU(b)); }
    void OnFrameGamepadPoint(uintptr_t a, uintptr_t b) override { UiInstNote("GamepadPoint", a, b); }
    void OnFrameInsets(FrameRect* b) override { UiInstNote("Insets", 0, UiInstU(b)); }
    void OnFrameKeyDown(uintptr_t a) override { UiInstNote("KeyDown", a); }
    void OnFrameKeyMap() override { UiInstNote("KeyMap"); }
    void OnFrameLanguage(uintptr_t a) override { UiInstNote("Language", a); }
    void OnFrameMouseDown(uintptr_t a) override { UiInstNote("MouseDown", a); }
    void OnFrameMouseHover(uintptr_t a) override { UiInstNote("MouseHover", a); }
    void OnFrameMouseMove(uintptr_t a) override { UiInstNote("MouseMove", a); }
    void OnFrameMouseUp(uintptr_t a) override { UiInstNote("MouseUp", a); }
    void OnFrameWheelSecond(uintptr_t a) override { UiInstNote("WheelSecond", a); }
    void OnFrameWheel(uintptr_t a) override { UiInstNote("Wheel", a); }
    void OnFrameNet(uintptr_t a) override { UiInstNote("Net", a); }
    void OnFrameChildNotify(const FrameNotifyRecord* a) override { UiInstNote("ChildNotify", UiInstU(a)); }
    void OnFrameNotify(const FrameNotifyRecord* a, uint32_t* b) override { UiInstNote("Notify", UiInstU(a), UiInstU(b)); }
    void OnFrameRect(uintptr_t a) override { UiInstNote("Rect", a); }
    void OnFramePrepare(uintptr_t a) override { UiInstNote("Prepare", a); }
    void OnFrameRender3d(uintptr_t a) override { UiInstNote("Render3d", a); }
    void OnFrameShow(uintptr_t a) override { UiInstNote("Show", a); }
    void OnFrameArrange(uintptr_t a) override { UiInstNote("Arrange", a); }
    void OnFrameMeasure(uintptr_t a) override { UiInstNote("Measure", a); }
    void OnFrameDecodedText(const FrameMsgDecodedText* a) override { UiInstNote("DecodedText", UiInstU(a)); }
    void OnFrameTimer(const FrameMsgTimer* a) override { UiInstNote("Timer", UiInstU(a)); }

    // Mixes the parameter with the object's own frame id, so a right answer shows that the message
    // found the right object.
    uint32_t Answer(uintptr_t p1) { return uint32_t(p1) + m_frameId; }
};

constexpr uint32_t kUiInstCtlMsg = FRAME_MSG_EX + 3;

// The class procedure of the recorder: its base is the rig's B; it answers
// one control message of its own.
int32_t UiInstRecProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Answered before any object is needed: only the base is filled in, and the message goes no
    // further.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(p1)->baseProc = B;
        return 0;
    }
    // Intercepted ahead of UiCtlInstanceProc, so neither an operation nor the base sees it. P2
    // must point to a uint32_t for the answer, and the object must exist, since it is used without
    // a check.
    if (hdr->msgId == kUiInstCtlMsg) {
        *reinterpret_cast<uint32_t*>(p2) = UiCtlInstanceGet<UiInstRecorder>(hdr)->Answer(p1);
        return 0;
    }
    return UiCtlInstanceProc<UiInstRecorder>(hdr, p1, p2);
}

// Returns the message ids the base class B logged, in order and as decimal text. It then clears
// the whole log, entries of other classes included, so a second call in a row returns nothing.
std::vector<std::string> UiInstBaseCalls() {
    std::vector<std::string> out;
    for (const Call& c : Log())
        if (c.cls == 'B')
            out.push_back(std::to_string(c.msgId));
    Log().clear();
    return out;
}
std::vector<std::string> UiInstTakeOps() {
    std::vector<std::string> out = UiInstOps();
    UiInstOps().clear();
    return out;
}

// The same without the frame system's own created and destroyed notifications.
std::vector<std::string> UiInstTakeLifeOps() {
    std::vector<std::string> out;
    // Tests for the prefix with its trailing space, so "ChildNotify" entries are kept and only
    // "Notify" ones are dropped.
    for (const std::string& op : UiInstTakeOps())
        if (op.rfind("Notify ", 0) != 0)
            out.push_back(op);
    return out;
}

class UiCtlInstanceTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        UiInstOps().clear();
        g_uiInstLive = 0;
    }
    void TearDown() override {
        // The base teardown goes first, so the count below also covers whatever it releases.
        FrameTest::TearDown();
        EXPECT_EQ(g_uiInstLive, 0);
        UiInstOps().clear();
    }
    // The recorder under the rig's A, which asks class flags 0x5 for it.
    FrameId MakeRecorder() {
        // Has to be set before FrameCreate, which builds the class chain from it: A, then the
        // recorder, then B.
        Cfg()['A'] = Based(UiInstRecProc, 0x5);
        return FrameCreate(0, 0, 3, A, 0x77, nullptr);
    }
};

TEST_F(UiCtlInstanceTest, EveryFrameMessageReachesItsOperationAndFrameDefProcOnce) {
    FrameId f = MakeRecorder();
    ASSERT_NE(f, 0u);
    // Creating the frame has already logged operations and base calls; both logs are emptied so
    // the first pass of the loop sees only its own message.
    UiInstTakeOps();
    Log().clear();

    // id -> the operation, and which parameters it is handed (1: P1, 2: P2).
    struct Route {
        uint32_t    id;
        const char* op;
        int         params;
    };
    // In the last column 12 means both parameters and 0 means none: {7, "Close", 2} expects "Close
    // 0 2007". An id without a row expects no operation, yet still one call of the base.
    const Route routes[] = {
        {1, "Fill", 1},         {3, "Char", 1},         {7, "Close", 2},       {8, "Draw", 1},
        {12, "Enable", 1},      {15, "Gamepad", 12},    {19, "GamepadPoint", 12}, {21, "Insets", 2},
        {32, "KeyDown", 1},     {36, "MouseDown", 1},   {37, "MouseHover", 1}, {44, "MouseMove", 1},
        {46, "MouseUp", 1},     {47, "WheelSecond", 1}, {48, "Wheel", 1},      {49, "ChildNotify", 1},
        {50, "Notify", 12},     {52, "Rect", 1},        {53, "Render3d", 1},   {54, "Show", 1},
        {55, "Arrange", 1},     {56, "Measure", 1},     {58, "DecodedText", 1}, {59, "Timer", 1},
        {68, "RenderTick", 1},  {69, "Update", 1},      {75, "KeyMap", 0},     {76, "Language", 1},
        {79, "Net", 1},         {81, "Prepare", 1},
    };
    // Records the base's log formats from what P1 points to; P2 is distinct
    // per message.
    FrameNotifyRecord record{f, 3, 9, 0, 0};
    for (uint32_t id = 1; id <= 84; ++id) {
        // The class registry's messages and the two the frame system sends
        // itself are covered elsewhere.
        if (id == FRAME_MSG_CLASS_CREATE || id == FRAME_MSG_CREATE || id == FRAME_MSG_DESTROY)
            continue;
        SCOPED_TRACE(id);
        // For the plain ids P1 runs from 0x1001 to 0x1054 and P2 from 0x2001 to 0x2054, so a
        // swapped or stale parameter cannot match by chance.
        const uintptr_t p1 = (id == 49 || id == 50) ? UiInstU(&record) : 0x1000 + id;
        const uintptr_t p2 = 0x2000 + id;
        FrameMsgSend(FrameLookup(f), id, p1, p2);
        std::vector<std::string> expectOps;
        for (const Route& r : routes)
            if (r.id == id) {
                char text[96];
                std::snprintf(text, sizeof(text), "%s %zx %zx", r.op, size_t(r.params == 1 || r.params == 12 ? p1 : 0),
                              size_t(r.params == 2 || r.params == 12 ? p2 : 0));
                expectOps.push_back(text);
            }
        EXPECT_EQ(UiInstTakeOps(), expectOps);
        // Comparing with a list of one id fails both when the base is skipped and when it runs
        // twice.
        EXPECT_EQ(UiInstBaseCalls(), std::vector<std::string>{std::to_string(id)});
    }
    FrameDestroy(f);
}

TEST_F(UiCtlInstanceTest, CreateRunsBeforeCreatedWithTheClassFlagsAndDestroyRunsOnALiveObject) {
    FrameId f = MakeRecorder();
    ASSERT_NE(f, 0u);
    char created[64], create[64];
    std::snprintf(create, sizeof(create), "Create 1 %x", f);
    // The 5 is the 0x5 that MakeRecorder has A ask for.
    std::snprintf(created, sizeof(created), "Created 1 5");
    // The vectors are compared in order, so this also checks that Create comes first.
    EXPECT_EQ(UiInstTakeLifeOps(), (std::vector<std::string>{create, created}));
    EXPECT_EQ(g_uiInstLive, 1);

    // A control message is the class's own: no operation, no base.
    Log().clear();
    uint32_t answer = 0;
    FrameSendMsg(f, kUiInstCtlMsg, 40, UiInstU(&answer));
    // The f part can only come from the object's m_frameId, as the message itself carries just 40.
    EXPECT_EQ(answer, 40 + f);
    EXPECT_EQ(UiInstTakeOps(), std::vector<std::string>{});
    EXPECT_EQ(UiInstBaseCalls(), std::vector<std::string>{});

    FrameDestroy(f);
    char destroy[64];
    std::snprintf(destroy, sizeof(destroy), "Destroy 0 %x", f);
    // The entry contains m_frameId read inside the operation, so the object has to outlive it; the
    // count below shows it is gone once FrameDestroy returns.
    EXPECT_EQ(UiInstTakeLifeOps(), std::vector<std::string>{destroy});
    EXPECT_EQ(g_uiInstLive, 0);
}

TEST_F(UiCtlInstanceTest, AMessageWithoutAnObjectReachesNothing) {
    // This frame lends its id to the headers below. Its own recorder sits in the frame's slot,
    // apart from the local one.
    FrameId f = MakeRecorder();
    UiInstTakeOps();
    Log().clear();
    // The recorder's own entry of the chain, with an empty slot: before its
    // create or after its destroy.
    uintptr_t   slot = 0;
    // Calling the procedure directly with a handmade header bypasses the frame system, which
    // leaves the test in control of the slot.
    FrameMsgHdr before{f, FRAME_MSG_MOUSE_DOWN, &slot, 0, 0x5, 1};
    EXPECT_EQ(UiInstRecProc(&before, 1, 2), 0);
    // A null slot pointer is a separate case from a slot that holds zero, and both must be let
    // through without an operation.
    FrameMsgHdr noSlot{f, FRAME_MSG_KEY_DOWN, nullptr, 0, 0x5, 1};
    EXPECT_EQ(UiInstRecProc(&noSlot, 1, 2), 0);
    EXPECT_EQ(UiInstTakeOps(), std::vector<std::string>{});
    EXPECT_EQ(UiInstBaseCalls(), std::vector<std::string>{});

    // Made and destroyed through that slot: afterwards it is empty again and
    // the next message passes by.
    FrameMsgHdr mk{f, FRAME_MSG_CREATE, &slot, 0, 0x5, 1};
    uintptr_t   createParam = 0;
    UiInstRecProc(&mk, UiInstU(&createParam), 0);
    EXPECT_NE(slot, 0u);
    FrameMsgHdr rm{f, FRAME_MSG_DESTROY, &slot, 0, 0x5, 1};
    UiInstRecProc(&rm, 0, 0);
    // The slot must be zeroed on destroy, or the next message would reach a deleted object.
    EXPECT_EQ(slot, 0u);
    UiInstTakeOps();
    Log().clear();
    // The header from the start is reused because it still points at the same slot, now emptied by
    // the destroy.
    UiInstRecProc(&before, 1, 2);
    EXPECT_EQ(UiInstTakeOps(), std::vector<std::string>{});
    EXPECT_EQ(UiInstBaseCalls(), std::vector<std::string>{});
    // Releases the frame's own recorder, which the count in TearDown would otherwise depend on the
    // base teardown to remove.
    FrameDestroy(f);
}

}  // namespace
