// The chat window on the frame rig: its tabs for guild-less players and
// observers, the state it starts in and the state button, the inputs'
// limits, the lines it hands the command line client (read from the
// client's send record), the commands it answers itself, the chat-text rule
// check, the history keys and the shifted hot key typed into an empty input.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "Client/Ui/Game/GmChat.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEditInt.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "support/AgentWalk.h"
#include "support/AvPlainView.h"
#include "support/CtlRig.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t OBSERVER = 0x10, GAME_MASTER = 0x8;  // the mission client's player flags
constexpr uint32_t KEY_ENTER = 20, KEY_UP = 31, KEY_DOWN = 28, KEY_2 = 50, KEY_X = 88, SHIFT = 4;
// The tests broadcast these two messages themselves, so no guild or preference code has to run for
// the window to react to them.
constexpr uint32_t GUILD_LEFT = 0x100000CC, PREF_FLAG_CHANGED = 0x10000141;

// One captured line. `value` is the target that goes with it: 0 without one, 7 in the test that
// selects agent 7.
struct SentLine {
    uint32_t       value;
    std::u16string text;
};
// Global because the tap is a plain function with no context argument. SetUp empties it, so each
// test starts with no lines.
std::vector<SentLine> g_sent;

// The command line client's message 100 as it goes to the connection:
// {id, value, text}.
void Tap(const void* msg, uint32_t bytes) {
    // The fields are copied out with memcpy because the packet is raw bytes, with no promise about
    // alignment.
    const auto* p = static_cast<const uint8_t*>(msg);
    uint32_t    id, value;
    std::memcpy(&id, p, 4);
    if (id != 100)
        return;
    std::memcpy(&value, p + 4, 4);
    std::u16string text;
    // The text starts after the two 4-byte fields and ends at its terminator or where the packet
    // ends, whichever comes first. "!hi" fills bytes 8 to 13, and a zero at 14 stops the loop.
    for (uint32_t at = 8; at + 2 <= bytes; at += 2) {
        char16_t c;
        std::memcpy(&c, p + at, 2);
        if (!c)
            break;
        text += c;
    }
    g_sent.push_back({value, text});
}

// The last text each frame drew with the text message of edits and tabs.
std::map<FrameId, std::u16string> g_drawn;
// Subclass procedure that Drawn puts on a frame. It only records and then passes every message on,
// so the frame still draws as before.
int32_t DrawSpy(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_EX + 9) {
        const auto& rec = *reinterpret_cast<const FrameTextMsgRecord*>(wparam);
        // A negative length marks a zero-terminated text. Otherwise exactly `length` characters
        // are taken, as no terminator can be counted on.
        g_drawn[hdr->frameId] =
            rec.length < 0 ? std::u16string(rec.text) : std::u16string(rec.text, size_t(rec.length));
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t PlainParent(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// Fixture for the chat window under a bare parent frame. SetUp prepares the rig, the chat and the
// parent but no window: a test first sets map, flags or preferences and then calls Open, because
// the window picks its state and tab while it is created.
class GmChatFrame : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        ASSERT_TRUE(CtlRigLoadForms(rig->folder));
        ChatInit();
        // The default for these tests. The outpost test overrides it before Open, since there a
        // new player's window starts differently.
        MissionCliContext()->m_map = MISSION_MAP_GAME;
        // The script check depends on the territory: under 0 the character U+4E2D is refused,
        // which one test below relies on.
        GcSessionGet().territory   = 0;
        g_sent.clear();
        g_drawn.clear();
        GcGameSendSetTapForTest(Tap);
        parent = FrameCreate(0, 0, 77, PlainParent, 0, nullptr);
        FrameSetRect(parent, {0, 0}, {1280, 720});
    }
    void TearDown() override {
        // The tap outlives the fixture unless it is taken out, and would go on writing lines into
        // g_sent.
        GcGameSendSetTapForTest(nullptr);
        // The parent is 0 if an assertion ended SetUp early. The chat window is its child and
        // needs no destroy call of its own here.
        if (parent)
            FrameDestroy(parent);
        // The second argument is the mask of bits to change. The flags live in the mission client,
        // not in the fixture, so both are cleared for the next test.
        MissionCliSetPlayerFlags(0, OBSERVER | GAME_MASTER);
        MissionCliContext()->m_map = MISSION_MAPS;
        ChatShutdown();
        rig.reset();
        PrefFixture::TearDown();
    }
    // Stores the state as preference 1 and the tab as preference 2, then creates the window, which
    // reads them. `chat` is overwritten, so a test that opens twice must destroy the first window
    // before the second call.
    void Open(uint32_t state, uint32_t tab) {
        PrefSetValue(1, int32_t(state));
        PrefSetValue(2, int32_t(tab));
        chat = FrameCreate(parent, 0, 13, GmChatProc, 0, u"Chat");
        ASSERT_TRUE(chat);
        FrameSetRect(chat, {8, 32}, {420, 236});
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(chat, code); }
    FrameId Message() const { return Child(GM_CHAT_CHILD_MESSAGE); }
    FrameId Name() const { return Child(GM_CHAT_CHILD_NAME); }
    FrameId Tabs() const { return Child(GM_CHAT_CHILD_TABS); }
    int32_t Tab() const { return CtlPageGetCurrentPage(Tabs()); }
    bool    Closed() const {
        // 99 is neither answer, so if nothing handles the message the window counts as not closed.
        uint32_t closed = 99;
        FrameSendMsg(chat, GM_CHAT_MSG_IS_CLOSED, 0, reinterpret_cast<uintptr_t>(&closed));
        return closed == 1;
    }
    static std::u16string TextOf(FrameId edit) {
        // Room for the longest message, 120 characters, and its terminator.
        char16_t text[200];
        CtlEditGetText(edit, 200, text);
        return text;
    }
    // Sends the key straight to the edit, past input routing and focus. The hot key test needs
    // both and uses FrameRouteInput instead.
    static void Key(FrameId edit, uint32_t key, uint32_t modifiers = 0) {
        uint32_t rec[3] = {key, 0, modifiers};
        FrameMsgSend(FrameLookup(edit), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
    }
    // Typing adds to what the input already holds, so the line is exactly `text` only if the input
    // was empty before.
    void Say(std::u16string_view text) {
        ActType(Message(), text);
        Key(Message(), KEY_ENTER);
    }
    // Sends the chat window the notification it gets from its tabs control, with the page as the
    // first parameter, so the window's own tab handling runs without a click.
    void SwitchTo(uint32_t tab) { FrameNotifyParent(Tabs(), FRAME_NOTIFY_EX, tab, 0); }
    // The edit's own object, for its marks.
    static const CtlEditObj* EditObj(FrameId edit) {
        // A frame can carry several classes, for example after a subclass. The entry with the
        // edit's procedure is the one whose param leads to the edit object; a frame without it
        // gives null.
        for (const FrameClass& c : FrameLookup(edit)->msg.m_classes)
            if (c.proc == CtlEditProc)
                return reinterpret_cast<const CtlEditObj*>(*c.param);
        return nullptr;
    }
    // What a frame draws as its text once its content is built again.
    std::u16string Drawn(FrameId frame) {
        // The spy is added once per frame; a second copy would only record the same text again.
        if (!FrameHasClass(frame, DrawSpy))
            FrameSubclass(frame, DrawSpy, 0);
        // The old text is dropped first, so a frame that draws nothing now yields an empty string
        // and not the text of an earlier call.
        g_drawn.erase(frame);
        FrameContentClear(frame);
        // Texts are read over several steps. The extra step afterwards lets the frame draw with
        // what has arrived.
        EXPECT_TRUE(rig->StepUntilTextsRead());
        rig->Step();
        return g_drawn[frame];
    }
    std::u16string Decoded(uint32_t stringId) { return CtlRigDecoded(*rig, TextEncodeString(stringId)); }

    std::unique_ptr<CtlRig> rig;
    FrameId                 parent = 0, chat = 0;
};

TEST_F(GmChatFrame, TabsForTheGuildlessAndForObservers) {
    struct Case {
        const char* what;
        bool        observer, leaveGuild;
        uint32_t    storedTab;
        bool        enabled[CHAT_TABS];
        int32_t     tab, stored;  // a fallback at creation is not stored
    };
    // The second and fourth rows show the two fallbacks. A player who leaves the guild in an open
    // window goes from tab 2 to 0, and 0 is stored. An observer's window is created with tab 0
    // already disabled, so it shows tab 1 while the stored value stays 0.
    const Case cases[] = {
        {"in a guild", false, false, 2, {true, true, true, true, true, true}, 2, 2},
        {"no guild: tab 2 falls back", false, true, 2, {true, false, false, true, true, true}, 0, 0},
        {"no guild keeps an enabled tab", false, true, 4, {true, false, false, true, true, true}, 4, 4},
        {"observer: tab 0 falls back", true, false, 0, {false, true, true, true, false, true}, 1, 0},
        {"observer keeps tab 3", true, false, 3, {false, true, true, true, false, true}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before Open, because the window decides at creation which tabs an observer may use.
        MissionCliSetPlayerFlags(c.observer ? OBSERVER : 0, OBSERVER);
        Open(CHAT_STATE_OPEN, c.storedTab);
        // Must follow Open: the window starts with the guild tabs 1 and 2 enabled, and this
        // message makes it disable them.
        if (c.leaveGuild)
            FrameBroadcastMsg(GUILD_LEFT, 0, 0);
        for (uint32_t t = 0; t < CHAT_TABS; ++t)
            EXPECT_EQ(CtlPageIsPageEnabled(Tabs(), int32_t(t)), c.enabled[t]) << "tab " << t;
        EXPECT_EQ(Tab(), c.tab);
        EXPECT_EQ(PrefGetValue(2), c.stored);
        FrameDestroy(chat);
    }
}

TEST_F(GmChatFrame, AnObserversPartyTabShowsTheObserverText) {
    MissionCliSetPlayerFlags(OBSERVER, OBSERVER);
    Open(CHAT_STATE_OPEN, 3);
    // The tab's own frame is a child of the tabs control under the complement of its page index,
    // hence ~3u for page 3.
    EXPECT_EQ(Drawn(FrameGetChild(Tabs(), ~3u)), Decoded(724));
    MissionCliSetPlayerFlags(0, OBSERVER);
    FrameDestroy(chat);
    // The text is checked in a newly created window, so this says nothing about a flag that
    // changes while a window stays open.
    Open(CHAT_STATE_OPEN, 3);
    EXPECT_EQ(Drawn(FrameGetChild(Tabs(), ~3u)), Decoded(725));
}

// The whisper tab needs a name to start on. ARecreatedWindowGetsBackTheUnsentInputAndItsFocus
// shows the other case, where a name left in the input brings the tab back.
TEST_F(GmChatFrame, AStoredWhisperTabWithoutANameStartsOnTabZero) {
    Open(CHAT_STATE_OPEN, CHAT_TAB_WHISPER);
    EXPECT_EQ(Tab(), 0);
    EXPECT_FALSE(FrameIsShown(Name()));
}

TEST_F(GmChatFrame, ANewPlayerOnAnOutpostFindsTheInputOpenWithTheHint) {
    MissionCliContext()->m_map = MISSION_MAP_OUTPOST;
    PrefSetFlag(GM_CHAT_PREF_FIRST_HINT, 1);
    // The stored state is closed, yet the window opens for typing and stores that state, unlike a
    // tab fallback at creation, which is not stored.
    Open(CHAT_STATE_CLOSED, 0);
    EXPECT_FALSE(Closed());
    EXPECT_EQ(PrefGetValue(1), int32_t(CHAT_STATE_TYPING));
    EXPECT_TRUE(FrameIsShown(Message()));
    EXPECT_TRUE(FrameIsShown(Tabs()));
    // Hidden filters tell typing from fully open, where they are shown.
    EXPECT_FALSE(FrameIsShown(Child(GM_CHAT_CHILD_FILTERS)));
    // The hint is only drawn. The input itself is empty, so the line typed next is just "hello".
    EXPECT_EQ(Drawn(Message()), Decoded(728));

    // The first line sent ends the hint.
    Say(u"hello");
    EXPECT_EQ(PrefGetFlag(GM_CHAT_PREF_FIRST_HINT), 0u);
    EXPECT_TRUE(Closed()) << "Enter closes what was opened for typing";
}

TEST_F(GmChatFrame, TheStateButtonClosesTypingThenOpens) {
    Open(CHAT_STATE_TYPING, 0);
    const FrameId button = Child(GM_CHAT_CHILD_STATE_BTN);
    FrameNotifyParent(button, FRAME_NOTIFY_EX, 0, 0);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(PrefGetValue(1), int32_t(CHAT_STATE_CLOSED));
    EXPECT_FALSE(FrameIsShown(Message()));
    // The same button now leads from closed to open, not back to typing: the filters appear and
    // the stored state is CHAT_STATE_OPEN.
    FrameNotifyParent(button, FRAME_NOTIFY_EX, 0, 0);
    EXPECT_EQ(PrefGetValue(1), int32_t(CHAT_STATE_OPEN));
    EXPECT_TRUE(FrameIsShown(Child(GM_CHAT_CHILD_FILTERS)));
}

TEST_F(GmChatFrame, RebuildingTheTabsKeepsAnEnabledTab) {
    Open(CHAT_STATE_OPEN, 3);
    // Only the message is sent; the preference itself is not changed. It is enough to make the
    // window build its tabs again.
    PrefUiMsg flag{7, 1};
    FrameBroadcastMsg(PREF_FLAG_CHANGED, reinterpret_cast<uintptr_t>(&flag), 0);
    EXPECT_EQ(Tab(), 3);
    EXPECT_TRUE(FrameIsShown(Tabs()));
    SwitchTo(1);
    FrameBroadcastMsg(GUILD_LEFT, 0, 0);
    EXPECT_EQ(Tab(), 0) << "the guild tab went";
}

TEST_F(GmChatFrame, TheMessageLimitLeavesRoomForTheWhisperName) {
    Open(CHAT_STATE_OPEN, 0);
    // Longer than either limit, so the size that remains is the limit itself.
    const std::u16string many(130, u'a');
    ActType(Message(), many);
    EXPECT_EQ(TextOf(Message()).size(), 120u);
    // Text stays in the input when the tab changes, so it is emptied before the second
    // measurement.
    CtlEditSetText(Message(), u"");
    SwitchTo(CHAT_TAB_WHISPER);
    // The name goes in first because the message limit depends on its length: 120 less 10 for the
    // name and 1 more leaves 109. With its prefix the line is then as long as on tab 0: quote, 10,
    // comma and 109 make 121, as do "!" and 120.
    ActType(Name(), u"Abcdefghij");
    ActType(Message(), many);
    EXPECT_EQ(TextOf(Message()).size(), 109u);
}

TEST_F(GmChatFrame, LinesAsTheServerGetsThem) {
    struct Case {
        uint32_t        tab;
        const char16_t* name;
        const char16_t* typed;
        const char16_t* sent;  // null: nothing
    };
    // Each tab puts its own prefix before the line: "@" on tab 2, "!" on tab 0, a quote, the name
    // and a comma for a whisper. A line typed with a prefix goes out unchanged, and one of blanks
    // is not sent. "/help" is answered by the window in either case of letters, while "/report"
    // outside the whisper tab goes on like other slash lines.
    const Case cases[] = {
        {2, nullptr, u"hello", u"@hello"},
        {2, nullptr, u"!to all", u"!to all"},
        {0, nullptr, u"hi", u"!hi"},
        {5, u"Dessa Marr", u"a word", u"\"Dessa Marr,a word"},
        {0, nullptr, u"   ", nullptr},
        {0, nullptr, u"/report", u"/report"},
        {3, nullptr, u"/help", nullptr},
        {3, nullptr, u"/HeLP", nullptr},
    };
    Open(CHAT_STATE_OPEN, 0);
    UiMsgLog log({{GM_CHAT_UI_HELP, 0, 0}, {GM_CHAT_UI_REPORT, 2, 0x2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        g_sent.clear();
        log.Clear();
        SwitchTo(c.tab);
        if (c.name) {
            // ActType adds to the text, so a name left from before would run into the new one.
            CtlEditSetText(Name(), u"");
            ActType(Name(), c.name);
        }
        Say(c.typed);
        if (c.sent) {
            ASSERT_EQ(g_sent.size(), 1u);
            EXPECT_EQ(g_sent[0].text, c.sent);
            EXPECT_EQ(g_sent[0].value, 0u) << "no target";
        } else {
            EXPECT_TRUE(g_sent.empty());
        }
        // Picks out the two help rows by their first two characters: "/help" and "/HeLP" pass,
        // "/report" fails on the "r", and the others have no slash.
        const bool help = c.typed[0] == u'/' && c.typed[1] != u'r';
        EXPECT_EQ(log.Of(GM_CHAT_UI_HELP).size(), help ? 1u : 0u);
        EXPECT_TRUE(log.Of(GM_CHAT_UI_REPORT).empty()) << "a report needs the whisper tab";
        EXPECT_EQ(TextOf(Message()), u"") << "sent or not, the input is emptied";
    }
    // Only what went on is in the history, newest first.
    for (const char16_t* older : {u"/HeLP", u"/help", u"/report", u"a word", u"hi", u"!to all", u"hello"}) {
        Key(Message(), KEY_UP);
        EXPECT_EQ(TextOf(Message()), older);
    }
}

TEST_F(GmChatFrame, GameMastersExamineTheirTarget) {
    // The selected agent's view lives with the walk's agents, in a context of its own.
    PropContext* const ui   = PropContextGet();
    auto               walk = std::make_unique<AgentWalk>();
    ASSERT_TRUE(walk->Ready());
    PropContext* const agents = PropContextGet();
    AvInit();
    // The agent stands in the middle of the walkable rectangle.
    ASSERT_TRUE(AgentWalk::Stand(7, {(walk->rect.x0 + walk->rect.x1) / 2, (walk->rect.y0 + walk->rect.y1) / 2}));
    auto* view = new AvPlainView(7, AV_TYPE_GADGET);
    AvManagerAddView(view);
    AvSelectSetState(7, 0);
    ASSERT_EQ(AvSelectGetManualTarget(), 7u);
    // The chat window has to be created and used in the frames' context, so it is restored before
    // Open.
    PropContextSet(ui);

    MissionCliSetPlayerFlags(GAME_MASTER, GAME_MASTER);
    Open(CHAT_STATE_OPEN, 0);
    UiMsgLog log({{GM_CHAT_UI_EXAMINE, 0, 0}});
    Say(u"/.examine");
    EXPECT_EQ(log.Of(GM_CHAT_UI_EXAMINE).size(), 1u);
    EXPECT_TRUE(g_sent.empty());
    // Only the bare word is the command. With anything after it the line goes to the server, and
    // the count of examine messages stays at 1.
    Say(u"/.examine more");
    EXPECT_EQ(log.Of(GM_CHAT_UI_EXAMINE).size(), 1u);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].text, u"/.examine more");
    EXPECT_EQ(g_sent[0].value, 7u) << "a slash line goes with the selected target";
    // Not a game master: the word is an ordinary line.
    MissionCliSetPlayerFlags(0, GAME_MASTER);
    Say(u"/.examine");
    EXPECT_EQ(log.Of(GM_CHAT_UI_EXAMINE).size(), 1u);
    // g_sent is not cleared in between, so this is the earlier line plus the new one.
    EXPECT_EQ(g_sent.size(), 2u);

    // The view and the selection belong to the agents' context, so it is made current for the
    // cleanup. The view is removed before AvClear and before the walk goes, and the frames'
    // context is restored last for TearDown.
    PropContextSet(agents);
    AvManagerRemoveView(view);
    AvClear();
    walk.reset();
    PropContextSet(ui);
}

TEST_F(GmChatFrame, ACharacterOfAScriptTheTerritoryRefusesHoldsTheLine) {
    Open(CHAT_STATE_OPEN, 0);
    // Asks the chat window for the input's text colour with the notification the edit sends its
    // parent. The answer is written into `c`, which stays 0 if none comes.
    auto color = [this] {
        uint32_t c = 0;
        FrameNotifyParent(Message(), 13, reinterpret_cast<uintptr_t>(&c), 0);
        return c;
    };
    SwitchTo(2);
    ActType(Message(), u"ok");
    EXPECT_EQ(color(), 0xFF00FF60u) << "the guild tab's colour";
    SwitchTo(0);
    ActType(Message(), u"\u4E2D");
    const FrameId warning = FrameGetChild(Message(), GM_CHAT_INPUT_WARNING);
    ASSERT_TRUE(warning);
    std::u16string coded;
    // Compares the encoded string, so the test need not wait for the text to be read and decoded.
    CtlTextMlGetCodedText(warning, &coded);
    EXPECT_EQ(coded, TextEncodeString(714));
    EXPECT_EQ(color(), 0xFFFFFFFFu);
    const CtlEditObj* edit = EditObj(Message());
    ASSERT_TRUE(edit);
    // One mark per character: "o" and "k" are accepted, the third is refused.
    EXPECT_EQ(edit->marks, (std::vector<CtlEditMark>{0, 0, 1}));
    Key(Message(), KEY_ENTER);
    EXPECT_TRUE(g_sent.empty());
    // A held line stays in the input to be corrected, whereas other lines are emptied out on
    // Enter.
    EXPECT_EQ(TextOf(Message()), u"ok\u4E2D");

    CtlEditSetText(Message(), u"ok");
    // The change notification makes the window check the text again, which removes the warning and
    // the marks and lets Enter send the line.
    FrameNotifyParent(Message(), FRAME_NOTIFY_EX, 0, 0);
    EXPECT_FALSE(FrameGetChild(Message(), GM_CHAT_INPUT_WARNING));
    EXPECT_TRUE(edit->marks.empty());
    Key(Message(), KEY_ENTER);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].text, u"!ok");
}

TEST_F(GmChatFrame, ARecreatedWindowGetsBackTheUnsentInputAndItsFocus) {
    Open(CHAT_STATE_OPEN, 0);
    SwitchTo(CHAT_TAB_WHISPER);
    ActType(Name(), u"Dessa");
    ActType(Message(), u"half a line");
    ASSERT_GE(FrameSetKeyFocus(Message()), 0);
    // Name, message and focus must survive outside the window, since its frames are gone before
    // the next Open.
    FrameDestroy(chat);
    rig->Step();
    Open(CHAT_STATE_OPEN, CHAT_TAB_WHISPER);
    EXPECT_EQ(Tab(), int32_t(CHAT_TAB_WHISPER));
    EXPECT_EQ(TextOf(Name()), u"Dessa");
    EXPECT_EQ(TextOf(Message()), u"half a line");
    EXPECT_TRUE(FrameHasKeyFocus(Message()));
}

TEST_F(GmChatFrame, InsertedTextOpensTheWindowUnlessTheInputWouldOverflow) {
    Open(CHAT_STATE_CLOSED, 0);
    const auto insert = [](const std::u16string& text) {
        // The message carries a pointer to an array whose first entry is the text. Both live on
        // the stack, which lasts for the length of the broadcast.
        const char16_t* rec[] = {text.c_str()};
        FrameBroadcastMsg(GM_CHAT_UI_INSERT, reinterpret_cast<uintptr_t>(rec), 0);
    };
    insert(u"[Fire;abc]");
    EXPECT_FALSE(Closed());
    EXPECT_EQ(TextOf(Message()), u"[Fire;abc]");
    // "[Fire;abc]" has 10 characters, so 110 more reach the limit of 120 exactly. One character
    // beyond that and the whole insert is refused, not cut short.
    const std::u16string filler(110, u'x');
    insert(filler + u"y");
    EXPECT_EQ(TextOf(Message()), u"[Fire;abc]") << "121 characters do not fit";
    insert(filler);
    EXPECT_EQ(TextOf(Message()), u"[Fire;abc]" + filler);
}

TEST_F(GmChatFrame, UpAndDownWalkTheHistory) {
    Open(CHAT_STATE_OPEN, 0);
    for (const char16_t* line : {u"one", u"two", u"three"})
        Say(line);
    // From an empty input, Up gives the newest line and then the one before it. Down returns to
    // the newest, and a further Down stays there without emptying the input.
    for (auto [key, want] : {std::pair{KEY_UP, u"three"}, std::pair{KEY_UP, u"two"}, std::pair{KEY_DOWN, u"three"},
                             std::pair{KEY_DOWN, u"three"}}) {
        Key(Message(), key);
        EXPECT_EQ(TextOf(Message()), want);
    }
}

TEST_F(GmChatFrame, AShiftedHotKeyInAnEmptyInputPicksTheTabAndTypesNothing) {
    Open(CHAT_STATE_OPEN, 0);
    // Routed keys go to the frame with the focus, so the input must hold it before the events
    // below are sent.
    ASSERT_GE(FrameSetKeyFocus(Message()), 0);
    ASSERT_TRUE(FrameHasKeyFocus(Message()));
    uint32_t     consumed = 0;
    EvtOsKeyData down{KEY_2, 0, SHIFT};
    // The events come in the order of a real key press. Key down picks tab 2 and starts a capture,
    // which swallows the "@" that Shift+2 produces; key up then ends it.
    FrameRouteInput(EvtMsg{0, EVENT_KEY_DOWN, sizeof(down), &consumed, nullptr}, &down);
    EvtOsCharData at{u'@', 0, 0, SHIFT};
    FrameRouteInput(EvtMsg{0, EVENT_CHAR, sizeof(at), &consumed, nullptr}, &at);
    FrameRouteInput(EvtMsg{0, EVENT_KEY_UP, sizeof(down), &consumed, nullptr}, &down);
    EXPECT_EQ(Tab(), 2);
    EXPECT_EQ(TextOf(Message()), u"");
    // The capture has ended: the next character is typed.
    EvtOsKeyData  key{KEY_X, 0, 0};
    EvtOsCharData x{u'x', 0, 0, 0};
    FrameRouteInput(EvtMsg{0, EVENT_KEY_DOWN, sizeof(key), &consumed, nullptr}, &key);
    FrameRouteInput(EvtMsg{0, EVENT_CHAR, sizeof(x), &consumed, nullptr}, &x);
    FrameRouteInput(EvtMsg{0, EVENT_KEY_UP, sizeof(key), &consumed, nullptr}, &key);
    EXPECT_EQ(TextOf(Message()), u"x");
}

}  // namespace
