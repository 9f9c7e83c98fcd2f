// Keyboard routing: key, character and IME events handed to the frame
// system's input handler as the event system delivers them, and the messages
// the frames receive, as rows of posted events and expected messages.
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Event/EvtInput.h"
#include "FrameRig.h"

using namespace frame_rig;

namespace {

std::vector<std::string> g_keyLog;
FrameId                  g_destroyOnUp;  // destroys itself on its first key-up

int32_t KeyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    const uint32_t* rec = reinterpret_cast<const uint32_t*>(w);
    char text[64];
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
            std::snprintf(text, sizeof(text), "%u:down %u r%u m%u", hdr->frameId, rec[0], rec[1], rec[2]);
            break;
        case FRAME_MSG_KEY_UP:
            std::snprintf(text, sizeof(text), "%u:up %u %u m%u", hdr->frameId, rec[0], rec[1], rec[2]);
            break;
        case FRAME_MSG_CHAR:
            std::snprintf(text, sizeof(text), "%u:char %u r%u", hdr->frameId, rec[0], rec[1]);
            break;
        case FRAME_MSG_KEY_FOCUS: std::snprintf(text, sizeof(text), "%u:focus %zu", hdr->frameId, size_t(w)); break;
        case FRAME_MSG_IME_COMPOSITION: {
            auto* c = reinterpret_cast<const FrameImeComposition*>(w);
            std::snprintf(text, sizeof(text), "%u:ime31 %u/%u", hdr->frameId, c->textLength, c->attributeCount);
            break;
        }
        case FRAME_MSG_IME_READING: std::snprintf(text, sizeof(text), "%u:ime29", hdr->frameId); break;
        case FRAME_MSG_IME_CANDIDATE_OPEN: std::snprintf(text, sizeof(text), "%u:ime26", hdr->frameId); break;
        default: return FrameDefProc(hdr, w, l);
    }
    g_keyLog.push_back(text);
    if (hdr->msgId == FRAME_MSG_KEY_UP && hdr->frameId == g_destroyOnUp) {
        FrameDestroy(hdr->frameId);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

void Event(EvtId id, const void* data, uint32_t bytes) {
    uint32_t consumed = 0;
    EvtMsg   msg{0, id, bytes, &consumed, nullptr};
    FrameRouteInput(msg, data);
}
void Down(uint32_t key, uint32_t repeat = 0, uint32_t mods = 0) {
    EvtOsKeyData d{key, repeat, mods};
    Event(EVENT_KEY_DOWN, &d, sizeof(d));
}
void Up(uint32_t key, uint32_t mods = 0) {
    EvtOsKeyData d{key, 0, mods};
    Event(EVENT_KEY_UP, &d, sizeof(d));
}
void Char(uint16_t unit, uint32_t repeat = 0) {
    EvtOsCharData d{unit, 0, repeat, 0};
    Event(EVENT_CHAR, &d, sizeof(d));
}

std::vector<std::string> TakeKeys() {
    std::vector<std::string> out = std::move(g_keyLog);
    g_keyLog.clear();
    return out;
}

using Strings = std::vector<std::string>;

class FrKeyTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_keyLog.clear();
        g_destroyOnUp = 0;
    }
    FrameId K(FrameId parent = 0, uint32_t style = 0) { return FrameCreate(parent ? parent : m_root, style, 0, KeyProc, 0, nullptr); }
    std::string Id(FrameId f) { return std::to_string(f); }
};

TEST_F(FrKeyTest, ComparisonRulesPickTheTarget) {
    FrameId a = K(), b = K(), child = K(a);
    // No focus: the deeper frame wins; among siblings the first registered.
    FrameRegisterKey(a, 65, 0);
    FrameRegisterKey(child, 65, 0);
    FrameRegisterKey(b, 66, 0);
    FrameRegisterKey(a, 66, 0);
    Down(65); Up(65); Down(66); Up(66);
    EXPECT_EQ(TakeKeys(), (Strings{Id(child) + ":down 65 r0 m0", Id(child) + ":up 65 1 m0",
                                   Id(b) + ":down 66 r0 m0", Id(b) + ":up 66 1 m0"}));

    // The focus keeps an ordinary key; an F-key registration and a priority
    // registration take it from the focus.
    FrameId edit = K();
    FrameSetKeyFocus(edit);
    TakeKeys();
    FrameRegisterKey(a, 32, 0);
    FrameRegisterKey(b, 67, FRAME_KEY_PRIORITY);
    Down(65); Up(65); Down(32); Up(32); Down(67); Up(67);
    EXPECT_EQ(TakeKeys(), (Strings{Id(edit) + ":down 65 r0 m0", Id(edit) + ":up 65 1 m0",
                                   Id(a) + ":down 32 r0 m0", Id(a) + ":up 32 1 m0",
                                   Id(b) + ":down 67 r0 m0", Id(b) + ":up 67 1 m0"}));
}

TEST_F(FrKeyTest, KeyMapSendsTheActionCodeUnlessTheFocusKeepsTheKey) {
    FrameId edit = K(), view = K();
    uint32_t map[KEYS];
    FrameGetKeyMap(KEYS, map);
    map[65] = 200;
    FrameSetKeyMap(KEYS, map);
    FrameRegisterKey(view, 200, 0);
    Down(65); Up(65);
    FrameSetKeyFocus(edit);
    Down(65); Up(65);
    FrameRegisterKey(view, 200, FRAME_KEY_PRIORITY);
    Down(65); Up(65);
    EXPECT_EQ(TakeKeys(), (Strings{Id(view) + ":down 200 r0 m0", Id(view) + ":up 200 1 m0", Id(edit) + ":focus 1",
                                   Id(edit) + ":down 65 r0 m0", Id(edit) + ":up 65 1 m0",
                                   Id(view) + ":down 200 r0 m0", Id(view) + ":up 200 1 m0"}));
    uint32_t cursor = 0, key = 0;
    map[70] = 200;
    FrameSetKeyMap(KEYS, map);
    std::vector<uint32_t> bound;
    while (FrameEnumKeyBindings(200, &cursor, &key))
        bound.push_back(key);
    EXPECT_EQ(bound, (std::vector<uint32_t>{65, 70}));
}

TEST_F(FrKeyTest, ModifiersMustMatchUnlessAnyModifiers) {
    FrameId ctrl = K(), any = K();
    FrameRegisterKey(ctrl, 83, FRAME_KEY_CTRL);
    FrameRegisterKey(any, 84, FRAME_KEY_ANY_MODIFIERS);
    Down(83, 0, 0); Up(83);          // no Ctrl: nobody
    Down(83, 0, 2); Up(83, 2);       // Ctrl held
    Down(84, 0, 5); Up(84, 5);       // Alt+Shift: any modifiers
    Down(1, 0, 2); Up(1);            // Ctrl itself needs no Ctrl flag, but no one registered it
    EXPECT_EQ(TakeKeys(), (Strings{Id(ctrl) + ":down 83 r0 m2", Id(ctrl) + ":up 83 1 m2",
                                   Id(any) + ":down 84 r0 m5", Id(any) + ":up 84 1 m5"}));
}

TEST_F(FrKeyTest, HeldKeysRepeatsAndCharacters) {
    FrameId edit = K(), hot = K();
    FrameSetKeyFocus(edit);
    FrameRegisterKey(hot, 32, FRAME_KEY_REPEAT);
    TakeKeys();
    // A held key: a second key-down is ignored; repeats go to the focus.
    Down(65); Down(65); Char(u'a'); Down(65, 1); Char(u'a', 0x4000);
    // The key-up reaches the frame of the key-down even after the focus moved.
    FrameSetKeyFocus(hot);
    Up(65);
    FrameSetKeyFocus(edit);
    // Repeats of F1 reach its REPEAT registration; a character of a key that
    // went to a hotkey is not the focus's.
    Down(32); Down(32, 1); Char(u'x'); Up(32);
    Char(u'y');  // no key held at all
    EXPECT_EQ(TakeKeys(), (Strings{Id(edit) + ":down 65 r0 m0", Id(edit) + ":char 97 r0",
                                   Id(edit) + ":down 65 r1 m0", Id(edit) + ":char 97 r16384",
                                   Id(edit) + ":focus 0", Id(hot) + ":focus 1", Id(edit) + ":up 65 1 m0",
                                   Id(hot) + ":focus 0", Id(edit) + ":focus 1",
                                   Id(hot) + ":down 32 r0 m0", Id(hot) + ":down 32 r1 m0", Id(hot) + ":up 32 1 m0"}));
    // A repeat with neither focus nor REPEAT registration reaches nobody.
    FrameId plain = K();
    FrameRegisterKey(plain, 33, 0);
    Down(33); Down(33, 1); Up(33);
    EXPECT_EQ(TakeKeys(), (Strings{Id(plain) + ":down 33 r0 m0", Id(plain) + ":up 33 1 m0"}));
}

TEST_F(FrKeyTest, ModalFencesAndRestoresTheFocus) {
    FrameId edit = K(), outside = K();
    FrameRegisterCharInput(outside, 0);
    FrameSetKeyFocus(edit);
    FrameId modal = K(0, FRAME_STYLE_MODAL);
    FrameId inner = K(modal);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    FrameRegisterKey(outside, 70, 0);
    FrameRegisterKey(inner, 71, 0);
    Down(70); Up(70); Down(71); Char(u'q'); Up(71);
    FrameDestroy(modal);
    EXPECT_EQ(FrameGetKeyFocus(), edit);
    EXPECT_EQ(TakeKeys(), (Strings{Id(edit) + ":focus 1", Id(edit) + ":focus 0", Id(inner) + ":down 71 r0 m0",
                                   Id(inner) + ":up 71 1 m0", Id(edit) + ":focus 1"}));

    // The saved focus destroyed meanwhile: none afterwards.
    FrameId modal2 = K(0, FRAME_STYLE_MODAL);
    FrameDestroy(edit);
    FrameDestroy(modal2);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

TEST_F(FrKeyTest, DisableAndDestroyCancelHeldKeys) {
    FrameId a = K(), b = K();
    FrameRegisterKey(a, 65, 0);
    FrameRegisterKey(b, 66, 0);
    Down(65);
    Down(66);
    FrameEnable(a, 0);
    Up(65);  // finds no holder any more
    FrameDestroy(b);
    Up(66);
    EXPECT_EQ(TakeKeys(), (Strings{Id(a) + ":down 65 r0 m0", Id(b) + ":down 66 r0 m0", Id(a) + ":up 65 0 m0"}));
    // Hidden frames take no focus; hiding the focus's ancestor clears it.
    FrameId parent = K(), child = K(parent);
    FrameShow(parent, 0);
    FrameSetKeyFocus(child);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    FrameShow(parent, 1);
    FrameSetKeyFocus(child);
    FrameShow(parent, 0);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    EXPECT_FALSE(FrameHasKeyFocus(child));
}

TEST_F(FrKeyTest, CaptureKeysTakesEveryKeyAndCharacterFirst) {
    FrameId edit = K(), list = K();
    FrameSetKeyFocus(edit);
    FrameRegisterCharInput(edit, 0);
    FrameCaptureKeys(list, 0);
    TakeKeys();
    Down(65); Char(u'a'); Up(65); Down(9); Up(9);
    FrameReleaseKeys(list);
    Down(66); Char(u'b'); Up(66);
    EXPECT_EQ(TakeKeys(), (Strings{Id(list) + ":down 65 r0 m0", Id(list) + ":char 97 r0", Id(list) + ":up 65 1 m0",
                                   Id(list) + ":down 9 r0 m0", Id(list) + ":up 9 1 m0",
                                   Id(edit) + ":down 66 r0 m0", Id(edit) + ":char 98 r0", Id(edit) + ":up 66 1 m0"}));
}

TEST_F(FrKeyTest, HandlerDestroyingItselfEndsTheWalk) {
    FrameId a = K(), b = K();
    FrameRegisterKey(a, 65, FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(a, 66, 0);
    FrameRegisterKey(b, 67, 0);
    Down(65);
    Down(66);
    Down(67);
    // The first cancelled key destroys a: its second held key is not sent.
    g_destroyOnUp = a;
    FrameEnable(a, 0);
    Up(65);
    Up(66);
    Up(67);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(TakeKeys(), (Strings{Id(a) + ":down 65 r0 m0", Id(a) + ":down 66 r0 m0", Id(b) + ":down 67 r0 m0",
                                   Id(a) + ":up 65 0 m0", Id(b) + ":up 67 1 m0"}));
    // A destroyed focus gets no message (its chain is gone) and leaves no focus.
    FrameSetKeyFocus(b);
    FrameDestroy(b);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    EXPECT_EQ(TakeKeys(), (Strings{Id(b) + ":focus 1"}));
}

// IME events carry byte counts of their own; one that lies is dropped.
TEST_F(FrKeyTest, ImeCountsAreCheckedAgainstThePayload) {
    FrameId edit = K();
    FrameSetKeyFocus(edit);
    TakeKeys();
    struct Row {
        EvtId                 id;
        std::vector<uint32_t> words;
        bool                  delivered;
    };
    const Row rows[] = {
        {EVENT_IME_COMPOSITION, {1, 2, 3, 4, 5, 1, 4, 0, 0, 0x00620061, 0, 2, 7}, true},
        {EVENT_IME_COMPOSITION, {1, 2, 3, 4, 5, 1, 4, 0, 0, 0x00620061, 7}, false},  // a run is three words
        {EVENT_IME_COMPOSITION, {1, 2, 3, 4, 5, 1, 400, 0, 0, 0x00620061, 0, 2, 7}, false},
        {EVENT_IME_COMPOSITION, {1, 2, 3, 4, 5, 0x40000000, 4, 0, 0, 0x00620061}, false},
        {EVENT_IME_COMPOSITION, {1, 2, 3}, false},
        {EVENT_IME_READING, {0, 1, 0, 4, 0x00620061}, true},
        {EVENT_IME_READING, {0, 1, 0, 0xFFFFFFFF, 0x00620061}, false},
        {EVENT_IME_CANDIDATES_OPENED, {0, 0, 0, 0, 0, 0, 0, 8, 1, 2}, true},
        {EVENT_IME_CANDIDATES_OPENED, {0, 0, 0, 0, 0, 0, 0, 9, 1, 2}, false},
    };
    for (const Row& row : rows) {
        Event(row.id, row.words.data(), uint32_t(row.words.size() * 4));
        EXPECT_EQ(TakeKeys().size(), row.delivered ? 1u : 0u) << row.id << " " << row.words.size();
    }
}

}  // namespace
