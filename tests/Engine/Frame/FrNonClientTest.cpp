// Window frames: a frame whose hit test names a title bar, a close element and
// resize edges and corners, driven by mouse events as the event system
// delivers them; and titles and hotkeys decoded from the content writer's
// string files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Text/TextFixture.h"
#include "FrameMouseRig.h"
#include "FrameRig.h"

using namespace frame_rig;

namespace {

std::vector<std::string> g_ncLog;

// 400 x 300 window: 5-unit edges, a 20-unit title bar below the top edge
// with the close element at its right end, the client area below.
uint32_t NcElement(float x, float y, float w, float h) {
    bool left = x < 5, right = x >= w - 5, bottom = y < 5, top = y >= h - 5;
    if (top && left)
        return 4;
    if (top && right)
        return 5;
    if (bottom && right)
        return 6;
    if (bottom && left)
        return 7;
    if (top)
        return 8;
    if (right)
        return 9;
    if (bottom)
        return 10;
    if (left)
        return 11;
    if (y >= h - 25)
        return x >= w - 25 ? 2 : 12;
    return 1;
}

int32_t NcProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_HIT_TEST_CHILD: {
            auto* t = reinterpret_cast<const FrameMsgHitTest*>(w);
            if (*t->result == 1)
                *t->result = NcElement(t->x, t->y, t->width, t->height);
            return 0;
        }
        case FRAME_MSG_MOVE_BEGIN: g_ncLog.push_back("move-begin"); break;
        case FRAME_MSG_MOVE_END: g_ncLog.push_back("move-end"); break;
        case FRAME_MSG_RESIZE_BEGIN: g_ncLog.push_back("resize-begin"); break;
        case FRAME_MSG_RESIZE_END: g_ncLog.push_back("resize-end"); break;
        case FRAME_MSG_CLOSE_QUERY: g_ncLog.push_back("close"); break;
        case FRAME_MSG_NONCLIENT_STATE: {
            auto* rec = reinterpret_cast<const uint32_t*>(w);
            g_ncLog.push_back("elements " + std::to_string(rec[2]) + " " + std::to_string(rec[3]));
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, w, l);
}

std::vector<std::string> NcTake() {
    std::vector<std::string> out = std::move(g_ncLog);
    g_ncLog.clear();
    return out;
}

class FrNonClientTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        g_ncLog.clear();
    }
    FrameId Window() {
        FrameId id = FrameCreate(m_root, 0, 0, NcProc, 0, nullptr);
        FrameSetRect(id, {500, 300}, {400, 300});
        FrameLayoutPass();
        return id;
    }
    // Press at a point, move by a delta, release there; the layout in between.
    static void Drag(FramePoint from, FramePoint by) {
        MoveTo(from.x, from.y);
        Press(0, from.x, from.y);
        MoveTo(from.x + by.x, from.y + by.y);
        FrameLayoutPass();
        Release(0, from.x + by.x, from.y + by.y);
        FrameLayoutPass();
    }
};

#define EXPECT_OUTER(id, l, b, r, t)                  \
    do {                                              \
        FrameRect o_ = FrameGetOuterRect(id);         \
        EXPECT_NEAR(o_.left, (l), 1e-3f);             \
        EXPECT_NEAR(o_.bottom, (b), 1e-3f);           \
        EXPECT_NEAR(o_.right, (r), 1e-3f);            \
        EXPECT_NEAR(o_.top, (t), 1e-3f);              \
    } while (0)

// Up to 4 units the title bar moves nothing; beyond, the frame follows the
// pointer (message 64, state 0x8000) until the release (65).
TEST_F(FrNonClientTest, TitleBarMovesBeyondTheThreshold) {
    FrameId w = Window();
    MoveTo(600, 590);
    Press(0, 600, 590);
    MoveTo(602, 593);  // 2, 3: within 4 units
    FrameLayoutPass();
    EXPECT_OUTER(w, 500, 300, 900, 600);
    EXPECT_EQ(NcTake(), (std::vector<std::string>{"elements 0 12", "elements 12 12"}));
    MoveTo(650, 560);
    FrameLayoutPass();
    EXPECT_TRUE(FrameLookup(w)->state & FRAME_STATE_NC_MOVING);
    EXPECT_OUTER(w, 550, 270, 950, 570);
    MoveTo(601, 591);  // once moving, small steps move too
    FrameLayoutPass();
    EXPECT_OUTER(w, 501, 301, 901, 601);
    Release(0, 601, 591);
    EXPECT_FALSE(FrameLookup(w)->state & FRAME_STATE_NC_MOVING);
    EXPECT_EQ(NcTake(), (std::vector<std::string>{"move-begin", "move-end", "elements 0 12"}));
    // The right button, or a second button, presses no element.
    Press(2, 601, 591);
    MoveTo(700, 500);
    Release(2, 700, 500);
    FrameLayoutPass();
    EXPECT_OUTER(w, 501, 301, 901, 601);
}

struct NcResizeRow {
    uint32_t    element;
    FramePoint  from, by;
    FrameRect   expected;
};

// Each edge and corner keeps the opposite edges; sizes stay at least 10
// units and the default size and at most the maximum, the maximum last.
TEST_F(FrNonClientTest, ResizeFromEveryEdgeAndCorner) {
    const NcResizeRow rows[] = {
        {11, {502, 450}, {-50, 20}, {450, 300, 900, 600}},  {9, {897, 450}, {30, 0}, {500, 300, 930, 600}},
        {8, {700, 597}, {0, 40}, {500, 300, 900, 640}},     {10, {700, 302}, {0, -40}, {500, 260, 900, 600}},
        {4, {502, 597}, {-20, 10}, {480, 300, 900, 610}},   {5, {897, 597}, {20, 10}, {500, 300, 920, 610}},
        {6, {897, 302}, {20, -10}, {500, 290, 920, 600}},   {7, {502, 302}, {-20, -10}, {480, 290, 900, 600}},
        {11, {502, 450}, {500, 0}, {890, 300, 900, 600}},   {10, {700, 302}, {0, 400}, {500, 590, 900, 600}},
    };
    for (const NcResizeRow& row : rows) {
        SCOPED_TRACE(row.element);
        FrameId w = Window();
        Drag(row.from, row.by);
        EXPECT_OUTER(w, row.expected.left, row.expected.bottom, row.expected.right, row.expected.top);
        const std::string hover = "elements 0 " + std::to_string(row.element);
        std::vector<std::string> log = NcTake();
        log.resize(4);
        EXPECT_EQ(log, (std::vector<std::string>{hover, "elements " + std::to_string(row.element) + " " +
                                                            std::to_string(row.element),
                                                 "resize-begin", "resize-end"}));
        FrameDestroy(w);
    }
    // Default and maximum sizes.
    FrameId w = Window();
    FrameSetDefSize(w, {100, 0});
    Drag({502, 450}, {500, 0});
    EXPECT_OUTER(w, 800, 300, 900, 600);
    FrameSetDefSize(w, {150, 0});
    FrameSetMaxSize(w, {200, 0});
    Drag({802, 450}, {-300, 0});
    EXPECT_OUTER(w, 700, 300, 900, 600);
    std::vector<std::string> log = NcTake();
    EXPECT_EQ(std::count(log.begin(), log.end(), "resize-begin"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "resize-end"), 2);
}

// The close element closes only when released over it; the cursor shape
// follows the edges under the pointer.
TEST_F(FrNonClientTest, CloseElementAndCursorShapes) {
    FrameId w = Window();
    const std::pair<FramePoint, uint32_t> shapes[] = {
        {{897, 450}, 2}, {{502, 450}, 2}, {{700, 597}, 3}, {{700, 302}, 3}, {{897, 597}, 4},
        {{502, 302}, 4}, {{502, 597}, 5}, {{897, 302}, 5}, {{700, 450}, 0},
    };
    for (const auto& s : shapes) {
        MoveTo(s.first.x, s.first.y);
        EXPECT_EQ(FrameCursorGetDefault(), s.second) << s.first.x << "," << s.first.y;
    }
    NcTake();
    MoveTo(890, 590);
    Press(0, 890, 590);
    MoveTo(700, 450);
    Release(0, 700, 450);
    EXPECT_TRUE(FrameIsValid(w));
    EXPECT_EQ(NcTake(), (std::vector<std::string>{"elements 0 2", "elements 2 2", "elements 2 1", "elements 0 1"}));
    MoveTo(890, 590);
    Press(0, 890, 590);
    Release(0, 890, 590);
    EXPECT_FALSE(FrameIsValid(w));
}

class FrNonClientTitleTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        RegisterWriterFiles();
        ASSERT_EQ(FrameLiveCount(), 0u);
        m_root = FrameCreateInternal(nullptr, 0, 0, NcProc, 0, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_root))
            FrameDestroyInternal(FrameLookup(m_root));
        FrameMsgReset();
        TextTest::TearDown();
    }
    static void Settle() {
        for (int i = 0; i < 40; ++i)
            TextUpdate(16);
    }
    FrameId m_root = 0;
};

// A title set again before the first one decoded shows the second, in English
// and after a language change in German; the hotkey is not decoded again; a
// frame with a hotkey and no title answers an empty title.
TEST_F(FrNonClientTitleTest, ReplacedTitleAndLanguageChange) {
    TextSetLanguage(0);
    // The English file of these ids turns up only after both titles were set.
    const auto  file = m_folder / "strings-0-71.bin";
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(bytes.empty());
    std::filesystem::remove(file);
    FrameId f = FrameCreate(0, 0, 1, NcProc, 0, nullptr);
    FrameSetTitle(f, TextEncodeString(73500));  // "Semifinal"
    FrameSetTitle(f, TextEncodeString(73501));  // "Final"
    FrameSetHotkey(f, TextEncodeString(73504));
    Settle();
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"");
    WriteFileText(file, bytes);
    Settle();
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Final");
    const std::u16string hotkey = FrameGetHotkey(f);
    EXPECT_EQ(hotkey, Decode(TextEncodeString(73504)));
    TextSetLanguage(3);
    FrameRefreshScreenMetrics(0, 1);
    Settle();
    EXPECT_EQ(std::u16string(FrameGetTitle(f)), u"Finale");
    EXPECT_EQ(std::u16string(FrameGetHotkey(f)), hotkey);

    FrameId g = FrameCreate(0, 0, 2, NcProc, 0, nullptr);
    EXPECT_EQ(std::u16string(FrameGetTitle(g)), u"");
    FrameSetHotkey(g, TextEncodeString(73501));
    Settle();
    EXPECT_EQ(std::u16string(FrameGetTitle(g)), u"");
    EXPECT_EQ(std::u16string(FrameGetHotkey(g)), u"Finale");
    FrameDestroy(g);
}

}  // namespace
