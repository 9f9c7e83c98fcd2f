// Input and cursors in a real window on a private X server: xdotool moves the
// pointer, clicks, turns the wheel, presses keys and types through XTEST; the
// SDL window, the interactive context and the frame system's routers bring
// the input to frames laid out in the window, which record the messages they
// get. The cursors are read back from the X server itself (XFixes). The
// events the frame system receives become the input fuzz target's seeds
// (KV_WRITE_SEEDS=1 writes them to fuzz/corpus/FrameInput).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/Event/Evt.h"

#include "content/ContentUiArt.h"
#include "support/CtlWindowFixture.h"
#include "support/SourceTree.h"
// Last: its macros (Below, None) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

struct Got {
    char     who;
    uint32_t msg;
    uint32_t a, b, mods;
    float    x, y;
};
std::vector<Got>           g_got;
std::map<FrameId, char>    g_names;
std::map<FrameId, int32_t> g_accept;
FrameId                    g_dragArt;
constexpr FramePoint       kGrab = {10, 5};

int32_t RecProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    auto it = g_names.find(hdr->frameId);
    if (it == g_names.end())
        return FrameDefProc(hdr, w, l);
    Got g{it->second, hdr->msgId, 0, 0, 0, 0, 0};
    const auto* rec = reinterpret_cast<const uint32_t*>(w);
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_MOVE: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
            g.a = m->button, g.b = m->flags, g.mods = m->modifiers, g.x = m->x, g.y = m->y;
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: std::memcpy(&g.x, rec, 4); break;
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: g.a = rec[0], g.b = rec[1], g.mods = rec[2]; break;
        case FRAME_MSG_CHAR: g.a = rec[0]; break;
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_END: {
            auto* d = reinterpret_cast<const FrameDragMsg*>(w);
            g.x = d->x, g.y = d->y, g.a = d->op;
            if (hdr->msgId == FRAME_MSG_DRAG_END)
                g.b = uint32_t(d->result);
            break;
        }
        case FRAME_MSG_DRAG_OVER: {
            auto* d = reinterpret_cast<const FrameDragMsg*>(w);
            if (g_accept.count(hdr->frameId))
                *reinterpret_cast<int32_t*>(d->result) = g_accept[hdr->frameId];
            return FrameDefProc(hdr, w, l);
        }
        default: return FrameDefProc(hdr, w, l);
    }
    g_got.push_back(g);
    // The drag source starts a drag with a drag frame on the press.
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && g.who == 's') {
        FrameDragStart(hdr->frameId, 0, 0, 1, nullptr, 0);
        g_dragArt = FrameDragFrameCreate(0, FrameDefProc, 0, kGrab);
        FrameSetSize(g_dragArt, {20, 20});
    }
    return FrameDefProc(hdr, w, l);
}

// The events in the fuzz target's byte form: its frames' actions (focus,
// drag with drag art, accept drops), then one record an event.
std::vector<uint8_t> g_seed;
void SeedU8(uint32_t v) {
    g_seed.push_back(uint8_t(v));
}
void SeedU16(uint32_t v) {
    SeedU8(v);
    SeedU8(v >> 8);
}
void SeedPos(float p) {
    SeedU16(uint32_t(std::clamp(std::lround(p * 57344.0f) + 4096, 0L, 0xFFFEL)));
}
void SeedEvent(const EvtMsg& msg, const void* data) {
    if (msg.id == EVENT_MOUSE_MOVE || msg.id == EVENT_MOUSE_DOWN || msg.id == EVENT_MOUSE_UP) {
        EvtOsMouseData d;
        std::memcpy(&d, data, sizeof(d));
        SeedU8(msg.id == EVENT_MOUSE_MOVE ? 0 : msg.id == EVENT_MOUSE_DOWN ? 1 : 2);
        SeedU8(d.button), SeedU8(d.flag), SeedPos(d.x), SeedPos(d.y), SeedU8(d.buttons), SeedU8(d.modifiers);
    } else if (msg.id == EVENT_MOUSE_WHEEL) {
        EvtOsWheelData d;
        std::memcpy(&d, data, sizeof(d));
        SeedU8(3), SeedU16(uint32_t(int32_t(d.delta)));
    } else if (msg.id == EVENT_KEY_DOWN || msg.id == EVENT_KEY_UP) {
        EvtOsKeyData d;
        std::memcpy(&d, data, sizeof(d));
        SeedU8(msg.id == EVENT_KEY_DOWN ? 4 : 5), SeedU8(d.key), SeedU8(d.repeat), SeedU8(d.modifiers);
    } else if (msg.id == EVENT_CHAR) {
        EvtOsCharData d;
        std::memcpy(&d, data, sizeof(d));
        SeedU8(6), SeedU16(d.unit), SeedU8(d.repeat ? 1 : 0);
    }
}
constexpr EvtId kSeedEvents[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP, EVENT_MOUSE_WHEEL,
                                 EVENT_KEY_DOWN,   EVENT_KEY_UP,     EVENT_CHAR};

std::vector<Got> Of(uint32_t msg) {
    std::vector<Got> out;
    for (const Got& g : g_got) {
        if (g.msg == msg)
            out.push_back(g);
    }
    return out;
}

class FrInputWindowTest : public CtlWindowFixture {
protected:
    FrInputWindowTest() : CtlWindowFixture(u"KvFrameInput", FrameDefProc) {}
    void SetUp() override {
        g_got.clear();
        g_names.clear();
        g_accept.clear();
        g_dragArt = 0;
        g_seed    = {0x80 | 0x31, 0x80 | 0x10, 0x80, 0x10, 0x03, 0, 0x40, 0x80, 0};
        CtlWindowFixture::SetUp();
        for (EvtId id : kSeedEvents)
            EvtHandlerRegister(id, SeedEvent, 0);
    }
    void TearDown() override {
        if (std::getenv("KV_WRITE_SEEDS") && !HasFailure()) {
            const auto folder = SourceTreePath("tests/Engine/Frame") / "../../../fuzz/corpus/FrameInput";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / (std::string("window-") + testing::UnitTest::GetInstance()->current_test_info()->name()),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(g_seed.data()), std::streamsize(g_seed.size()));
        }
        CtlWindowFixture::TearDown();
        g_names.clear();
    }
    FrameId Make(char name, FrameRect r, uint32_t mouse) {
        FrameId f = FrameCreate(m_host, 0, uint32_t(name), RecProc, 0, nullptr);
        g_names[f] = name;
        FrameSetRect(f, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        FrameSetMouseFlags(f, mouse, 0);
        m_rig->Step();
        return f;
    }
    size_t Count(uint32_t msg) { return Of(msg).size(); }
    // Steps until `n` messages `msg` arrived in all.
    bool PumpFor(uint32_t msg, size_t n) {
        return Pump([&] { return Count(msg) >= n; });
    }
};

constexpr uint32_t kAllButtons = FRAME_MOUSE_LEFT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL;

TEST_F(FrInputWindowTest, ButtonsWheelKeysAndTypedText) {
    const FrameId a = Make('a', {100, 100, 500, 400}, kAllButtons);
    FrameSetKeyFocus(a);
    // The point is the pixel's in UI units (one each here) less the frame's
    // origin, y up: within a pixel of (150, 120).
    MoveTo(250, 220);
    ASSERT_TRUE(PumpFor(FRAME_MSG_MOUSE_MOVE, 1));
    const Got move = Of(FRAME_MSG_MOUSE_MOVE).back();
    EXPECT_NEAR(move.x, 150, 1);
    EXPECT_NEAR(move.y, 120, 1);
    // X buttons 1, 2 and 3: left (0), middle (1) and right (2).
    const struct {
        const char* x;
        uint32_t    button;
    } buttons[] = {{"1", 0}, {"2", 1}, {"3", 2}};
    size_t n = 0;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.x);
        X({"click", b.x});
        ++n;
        ASSERT_TRUE(PumpFor(FRAME_MSG_MOUSE_UP, n));
        const Got down = Of(FRAME_MSG_MOUSE_DOWN).back(), up = Of(FRAME_MSG_MOUSE_UP).back();
        EXPECT_EQ(down.who, 'a');
        EXPECT_EQ(down.a, b.button);
        EXPECT_EQ(up.a, b.button);
        EXPECT_NEAR(down.x, 150, 1);
        EXPECT_NEAR(down.y, 120, 1);
        EXPECT_NEAR(up.x, 150, 1);
    }
    // The side buttons 8 and 9 are the keys 110 and 111, down then up.
    g_got.clear();
    X({"click", "8"});
    X({"click", "9"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_KEY_UP, 2));
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (const Got& g : g_got) {
        if (g.msg == FRAME_MSG_KEY_DOWN || g.msg == FRAME_MSG_KEY_UP)
            keys.push_back({g.msg, g.a});
    }
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {FRAME_MSG_KEY_DOWN, 110}, {FRAME_MSG_KEY_UP, 110}, {FRAME_MSG_KEY_DOWN, 111}, {FRAME_MSG_KEY_UP, 111}}));
    // The wheel: 120 a notch up (button 4), -120 down (button 5).
    g_got.clear();
    X({"click", "--repeat", "2", "--delay", "50", "4"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_MOUSE_WHEEL, 2));
    X({"click", "5"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_MOUSE_WHEEL, 3));
    const std::vector<Got> wheel = Of(FRAME_MSG_MOUSE_WHEEL);
    ASSERT_EQ(wheel.size(), 3u);
    EXPECT_EQ(wheel[0].x, 120.0f);
    EXPECT_EQ(wheel[1].x, 120.0f);
    EXPECT_EQ(wheel[2].x, -120.0f);
    // A key alone: down, the character, up; with Control held: the
    // modifier's own key first and the modifier mask on the letter.
    g_got.clear();
    X({"key", "--delay", "30", "a"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_KEY_UP, 1));
    X({"key", "--delay", "30", "ctrl+b"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_KEY_UP, 3));
    std::vector<std::string> log;
    for (const Got& g : g_got)
        log.push_back(std::to_string(g.msg) + " " + std::to_string(g.a) + " m" + std::to_string(g.mods));
    // Control is key 1 and mask bit 1 (2), set before its own key-down;
    // xdotool lets go of the modifier first. No character for Control+B.
    EXPECT_EQ(log, (std::vector<std::string>{"32 65 m0", "3 97 m0", "34 65 m0", "32 1 m2", "32 66 m2", "34 1 m0",
                                             "34 66 m0"}));
    // Typed text reaches the focus as characters, on a keyboard of its
    // language (keys that xdotool maps for the moment give SDL no text).
    const struct {
        const char*    layout;
        std::u16string text;
        std::string    utf8;
    } typed[] = {{"de", u"Grüße", "Gr\xC3\xBC\xC3\x9F" "e"},
                 {"ru", u"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}};
    for (const auto& [layout, text, utf8] : typed) {
        SCOPED_TRACE(layout);
        g_got.clear();
        ASSERT_EQ(RunProgram(Limited({"setxkbmap", "-layout", layout})), 0);
        for (int i = 0; i < 10; ++i)
            Step();
        X({"type", "--delay", "30", utf8});
        const bool     all = PumpFor(FRAME_MSG_CHAR, text.size());
        std::u16string got;
        for (const Got& g : Of(FRAME_MSG_CHAR))
            got += char16_t(g.a);
        EXPECT_TRUE(all);
        EXPECT_EQ(got, text);
    }
}

// A drag from s to t: the drag frame follows the pointer less its grab
// point, and the release over t ends in 40 at t, then 38 at s.
TEST_F(FrInputWindowTest, DragFromOneFrameToAnother) {
    Make('s', {100, 100, 300, 300}, FRAME_MOUSE_LEFT);
    const FrameId t = Make('t', {700, 100, 900, 300}, FRAME_MOUSE_LEFT | FRAME_MOUSE_DROP);
    g_accept[t]     = 1;
    MoveTo(200, 200);
    X({"mousedown", "1"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_MOUSE_DOWN, 1));
    ASSERT_TRUE(FrameIsDragging());
    ASSERT_NE(g_dragArt, 0u);
    for (float x : {400.0f, 600.0f, 800.0f}) {
        MoveTo(x, 220);
        ASSERT_TRUE(Pump([&] {
            const FrameRect r = FrameGetOuterRect(g_dragArt);
            return std::fabs(r.left - (x - kGrab.x)) <= 1 && std::fabs(r.bottom - (220 - kGrab.y)) <= 1;
        })) << x;
    }
    EXPECT_EQ(FrameGetDragTarget(), t);
    X({"mouseup", "1"});
    ASSERT_TRUE(PumpFor(FRAME_MSG_DRAG_END, 1));
    std::vector<std::string> order;
    for (const Got& g : g_got) {
        if (g.msg == FRAME_MSG_DROP || g.msg == FRAME_MSG_DRAG_END)
            order.push_back(std::string(1, g.who) + std::to_string(g.msg));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"t40", "s38"}));
    const Got drop = Of(FRAME_MSG_DROP).front();
    EXPECT_NEAR(drop.x, 100, 1);
    EXPECT_NEAR(drop.y, 120, 1);
    EXPECT_EQ(Of(FRAME_MSG_DRAG_END).front().b, 1u);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(FrameGetDragFrame(), 0u);
}

// The X server's cursor image: ARGB words, the hot spot, or nothing.
struct XCursor {
    std::vector<uint32_t> pixels;
    int                   w = 0, h = 0, hotX = 0, hotY = 0;
};
XCursor ReadXCursor() {
    XCursor  out;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return out;
    int ev = 0, err = 0;
    if (XFixesQueryExtension(d, &ev, &err)) {
        if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
            out.w = img->width, out.h = img->height, out.hotX = img->xhot, out.hotY = img->yhot;
            for (int i = 0; i < img->width * img->height; ++i)
                out.pixels.push_back(uint32_t(img->pixels[i]));
            XFree(img);
        }
    }
    XCloseDisplay(d);
    return out;
}

TEST_F(FrInputWindowTest, SystemCursorsReachTheXServer) {
    uint32_t                   count = 0;
    const ContentCursorArtRow* rows  = ContentCursorArtRows(&count);
    ASSERT_EQ(count, 6u);
    std::vector<FrameId> frames;
    for (uint32_t c = 0; c < count; ++c) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteUiArt(rng, CONTENT_UI_ART_CURSOR_0 + c, &bytes);
        ASSERT_TRUE(ContentSaveFile(m_rig->folder / rows[c].name, bytes.data(), bytes.size()));
        const std::u16string file = m_rig->folder.PathW(rows[c].name);
        const uint32_t       hot[2] = {rows[c].hotX, rows[c].hotY};
        FrameLoadSystemCursor(c, file.c_str(), hot);
        const float x = 50 + 200 * float(c);
        frames.push_back(Make(char('0' + c), {x, 300, x + 150, 450}, FRAME_MOUSE_LEFT));
        FrameSetCursor(frames.back(), c);
    }
    for (uint32_t c = 0; c < count; ++c) {
        SCOPED_TRACE(c);
        // The picture as its writer drew it; the window keeps texels of half
        // alpha or more, opaque.
        std::vector<uint32_t> want;
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; ++x) {
                const uint32_t t = ContentUiArtTexel(ContentUiArtKind(CONTENT_UI_ART_CURSOR_0 + c), x, y);
                want.push_back(t >> 24 >= 128 ? t | 0xFF000000 : 0);
            }
        }
        MoveTo(125 + 200 * float(c), 375);
        XCursor got;
        ASSERT_TRUE(Pump([&] {
            got = ReadXCursor();
            return got.pixels == want;
        })) << got.w << "x" << got.h;
        EXPECT_EQ(got.hotX, int(rows[c].hotX));
        EXPECT_EQ(got.hotY, int(rows[c].hotY));
    }
    // Hidden twice and shown once: still hidden, an image with nothing drawn.
    const auto blank = [](const XCursor& x) {
        for (uint32_t p : x.pixels) {
            if (p >> 24)
                return false;
        }
        return !x.pixels.empty();
    };
    EXPECT_TRUE(FrameShowCursor(false));
    EXPECT_FALSE(FrameShowCursor(false));
    EXPECT_FALSE(FrameShowCursor(true));
    ASSERT_TRUE(Pump([&] { return blank(ReadXCursor()); }));
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_TRUE(blank(ReadXCursor()));
    EXPECT_FALSE(FrameIsCursorShown());
    EXPECT_FALSE(FrameShowCursor(true));
    ASSERT_TRUE(Pump([&] { return !blank(ReadXCursor()); }));
    EXPECT_TRUE(FrameIsCursorShown());
}

}  // namespace
