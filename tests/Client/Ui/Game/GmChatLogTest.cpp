// The chat log on the control rig with the content set's strings: lines from
// the chat messages and from the chat client's store, reuse of the oldest
// frame, channel filters, time stamps, template links, sender clicks and the
// fade, read back from the frames and the texts their controls decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/OsCalendar.h"
#include "Client/Account/AcctTemplate.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/GmChatLog.h"
#include "Engine/Controls/Ctl.h"
#include "content/ContentTemplateCode.h"
#include "support/AvCallLog.h"
#include "support/CtlRig.h"
#include "../UiGameArtRig.h"

namespace {

// Drives a chat log frame with the messages and stored lines the game would give it and reads the
// outcome back from its child frames. A host frame owns the log and records in g_seen what the log
// reports upward. Lines arrive by two paths: ChatLogAdd before the log is made, or a broadcast
// record afterwards. Decoding and layout take several frames, so tests call Settle before they
// read decoded text, while line counts, coded texts and visibility are in places read straight
// after the call. The last test uses an art rig of its own and compares pixel colours.
constexpr uint32_t PREF_TIME_STAMPS = 86;
// Equal to the preference flag above but unrelated to it: this is a message id sent to a line's
// frame, which answers through the pointer in lparam.
constexpr uint32_t LINE_GET_FADED   = 86;

// The codes and names are copied into strings while the message is being handled, so the checks do
// not depend on how long the sender keeps its text. Entry i of linkCodes and linkNames belongs to
// entry i of links.
struct Seen {
    std::vector<std::u16string> senders;  // notification 7 from the log
    std::vector<GmChatTemplateLinkMsg> links;
    std::vector<std::u16string>        linkCodes, linkNames;
};
// Global because HostProc is a plain function with no fixture to reach; SetUp empties it so that
// no test sees the records of an earlier one.
Seen g_seen;

// Stands in for the chat window. Child notifications end here, with number 7 recorded as a
// sender's name and the others swallowed; a link broadcast is recorded, and the remaining messages
// go to the default procedure.
int32_t HostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n.notifyId == 7)
            g_seen.senders.emplace_back(reinterpret_cast<const char16_t*>(n.wparam));
        return 0;
    }
    if (hdr->msgId == GM_CHAT_UI_TEMPLATE_LINK) {
        const auto& m = *reinterpret_cast<const GmChatTemplateLinkMsg*>(wparam);
        g_seen.links.push_back(m);
        g_seen.linkCodes.emplace_back(m.code);
        g_seen.linkNames.emplace_back(m.name);
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// A message as a coded literal text.
std::u16string Literal(const std::u16string& text) {
    // The trailing 0u ends the parameter list. The result is returned as a string of its own, so
    // it outlives the local buffer.
    TextBuffer b;
    return TextBufferEncodeStringParams(&b, 8, TEXT_PARAM_STR1, text.c_str(), 0u);
}

// Widens byte by byte, which is right for ASCII only; the callers pass digits and plain English.
std::u16string Utf16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The rig comes first: the preferences and the chat client live in its context.
class GmChatLog : public PrefFixture {
protected:
    // The rig is checked before anything else is touched, and the base SetUp must run before the
    // first PrefSetFlag. The chat client starts once flags and filter are in a known state, and
    // the host comes last.
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        g_seen = Seen{};
        PrefFixture::SetUp();
        PrefSetFlag(3, 1);  // no built-in word filter
        // Flags 4 to 10 are the channel filters. Cleared, they leave each channel visible unless a
        // test sets one.
        for (uint32_t flag = 4; flag <= 10; ++flag)
            PrefSetFlag(flag, 0);
        PrefSetFlag(PREF_TIME_STAMPS, 0);
        ChatFilterResetForTest();
        // Points the user's filter list into the rig's own folder, so a list on the machine
        // running the test cannot change the lines.
        ChatFilterSetUserFileForTest(rig.folder.PathW("NoChatFilter.ini").c_str());
        ChatInit();
        host = FrameCreate(0, 0, 77, HostProc, 0, nullptr);
        FrameSetRect(host, {0, 0}, {600, 300});
        // The link message is broadcast rather than sent to the parent, so the host has to
        // register for it or HostProc would not see a link click.
        FrameRegisterMsg(host, GM_CHAT_UI_TEMPLATE_LINK);
    }
    // Runs backwards through SetUp. The host goes first and takes the log with it, and a step lets
    // the rig work that off before the chat client is shut down. The check on host covers a SetUp
    // that stopped before creating it.
    void TearDown() override {
        if (host)
            FrameDestroy(host);
        rig.Step();
        ChatShutdown();
        ChatFilterSetUserFileForTest(nullptr);
        ChatFilterResetForTest();
        PrefFixture::TearDown();
    }

    // Child 0 of the log is its scrolling view, and the lines are children of that view's page.
    // Both ids are stored anew on each call, so a test may destroy the log and make another.
    FrameId MakeLog() {
        log  = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 4, GmChatLogProc, 0, nullptr);
        page = CtlViewGetPageFrame(FrameGetChild(log, 0));
        return log;
    }
    // Every text decoded and laid out.
    void Settle() {
        // The first step starts the work, the wait runs until the texts are read, and the last two
        // steps let the layout follow the sizes of the decoded texts.
        rig.Step();
        EXPECT_TRUE(rig.StepUntilTextsRead());
        rig.Step();
        rig.Step();
    }
    // Walks the page's children from first to last, so comparing two results checks the order of
    // the frames as well as their identity.
    std::vector<FrameId> Items() const {
        std::vector<FrameId> items;
        for (FrameId c = FrameGetRelative(page, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(page, FRAME_REL_NEXT_CHILD, c))
            items.push_back(c);
        return items;
    }
    // The code belongs to the frame and not to its place in the list: once the oldest frame is
    // reused, code 0 names the last line.
    FrameId Line(uint32_t code) const { return CtlFrameListGetItemFrameId(page, code); }
    std::u16string Decoded(uint32_t code) const {
        std::u16string text;
        CtlTextMlGetDecodedText(FrameGetChild(Line(code), 0), &text);
        return text;
    }
    std::u16string Coded(uint32_t code) const {
        std::u16string text;
        CtlTextMlGetCodedText(FrameGetChild(Line(code), 0), &text);
        return text;
    }
    uint32_t Faded(uint32_t code) const {
        // 99 is neither of the two real answers, so a line that does not answer the message fails
        // the comparison.
        uint32_t faded = 99;
        FrameSendMsg(Line(code), LINE_GET_FADED, 0, reinterpret_cast<uintptr_t>(&faded));
        return faded;
    }
    // The record carries the text's address as an integer, so the string has to live until the
    // broadcast returns. A temporary argument does, as it lasts to the end of the calling
    // statement.
    void Say(uint32_t commType, const std::u16string& coded) {
        CharUiChatPlayer rec{commType, reinterpret_cast<uintptr_t>(coded.c_str())};
        FrameBroadcastMsg(CHAR_UI_CHAT_PLAYER, reinterpret_cast<uintptr_t>(&rec), 0);
    }
    void SaySender(uint32_t commType, const std::u16string& message, const std::u16string& name,
                   const std::u16string& suffix = u"") {
        // Kept in a named local because the record below stores only its address.
        const std::u16string coded = Literal(message);
        CharUiChatSender rec{commType, reinterpret_cast<uintptr_t>(coded.c_str()),
                             reinterpret_cast<uintptr_t>(name.c_str()), reinterpret_cast<uintptr_t>(suffix.c_str())};
        FrameBroadcastMsg(CHAR_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&rec), 0);
    }
    // The text control of a line reports a click on one of its anchors.
    void Click(uint32_t code, int32_t anchorId, uintptr_t extra) {
        // Sends what the text control would send: notification 8 with the anchor's id. Anchor 1 is
        // the sender's name and links count from 2; for the sender, extra 0 whispers and 1 selects
        // the agent.
        FrameNotifyParent(FrameGetChild(Line(code), 0), 8, uintptr_t(anchorId), extra);
    }

    CtlRig  rig;
    FrameId host = 0, log = 0, page = 0;
};

// The store is filled to capacity before the log exists, so the log has to build its lines from
// the store. They start out faded, and one more line must then recycle a frame instead of adding a
// 513th.
TEST_F(GmChatLog, AStoreOf512FillsTheLogUnseenAndTheNextLineReusesTheOldestFrame) {
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        ChatLogAdd(Literal(Utf16("stored " + std::to_string(i))).c_str(), 0);
    MakeLog();
    Settle();
    std::vector<FrameId> items = Items();
    ASSERT_EQ(items.size(), CHAT_LOG_SIZE);
    // Samples the first two lines, one in the middle and the last.
    for (uint32_t code : {0u, 1u, 255u, 511u}) {
        EXPECT_EQ(FrameGetOpacity(Line(code)), 0.0f) << code;
        EXPECT_EQ(Faded(code), 1u) << code;
        EXPECT_EQ(Decoded(code), Utf16("stored " + std::to_string(code)));
    }

    FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, 1, 0);
    Settle();
    for (FrameId item : items) {
        EXPECT_TRUE(FrameIsShown(item));
        EXPECT_EQ(FrameGetOpacity(item), 1.0f);
    }

    // Scrolled up into the middle: the line at the top of the view stays
    // where it is on screen while the oldest line goes to the end.
    const FrameId view = FrameGetChild(log, 0);
    CtlViewScrollData d{};
    CtlViewGetVerticalScrollData(view, &d);
    // Without this much room to scroll, the middle position below would not test whether the view
    // holds its place.
    ASSERT_GT(d.rangeMax - d.pageSize, 1000) << "512 lines are far taller than the view";
    CtlViewSetVerticalScrollPos(view, d.rangeMax / 2);
    Settle();
    FrameRect before{};
    CtlFrameListGetItemRect(page, 256, &before);

    Say(0, Literal(u"the newest"));
    Settle();
    items = Items();
    EXPECT_EQ(items.size(), CHAT_LOG_SIZE) << "no frame made";
    EXPECT_EQ(items.back(), Line(0)) << "the first line's frame shows the newest line, last";
    EXPECT_EQ(items.front(), Line(1));
    EXPECT_EQ(Decoded(0), u"the newest");
    FrameRect after{};
    CtlFrameListGetItemRect(page, 256, &after);
    EXPECT_NEAR(after.top, before.top, 0.5f);
    EXPECT_NEAR(after.bottom, before.bottom, 0.5f);
}

// Type 7 must not create a line at all, whereas a filtered line is created and merely hidden, so
// clearing the flag can bring it back.
TEST_F(GmChatLog, CommType7IsDroppedAndAFilteredChannelIsHiddenUntilItsFlagClears) {
    MakeLog();
    Say(7, Literal(u"for other receivers"));
    EXPECT_TRUE(Items().empty());

    struct Row {
        uint32_t commType, flag;
    };
    // Pairs of channel and filter flag. Channels 1 and 11 share flag 9.
    const Row rows[] = {{0, 4}, {1, 9}, {3, 8}, {6, 6}, {9, 7}, {11, 9}, {12, 10}};
    // Starts at 0 because the dropped type 7 line used up no code.
    uint32_t  code   = 0;
    for (const Row& row : rows) {
        PrefSetFlag(row.flag, 1);
        Say(row.commType, Literal(u"filtered"));
        Settle();
        EXPECT_FALSE(FrameIsShown(Line(code))) << row.commType;
        PrefSetFlag(row.flag, 0);
        // Read without a step in between: changing the flag must update the lines at once.
        EXPECT_TRUE(FrameIsShown(Line(code))) << row.commType;
        ++code;
    }
    // A channel without a flag is never hidden.
    for (uint32_t flag = 4; flag <= 10; ++flag)
        PrefSetFlag(flag, 1);
    Say(2, Literal(u"unfiltered"));
    Settle();
    EXPECT_TRUE(FrameIsShown(Line(code)));
}

// The character client lets through a message nested as deep as a coded
// text may be; the log's sender formats nest it once more, which the encoder
// may not write: such a line is dropped, and the next one still shows.
TEST_F(GmChatLog, AMessageTooDeepForTheSenderFormatsIsDropped) {
    // Wraps a literal in coded parameters up to the permitted depth. The ASSERT below proves the
    // result is still valid, so a dropped line is due to the one level the log adds and not to a
    // bad input.
    std::u16string deep = Literal(u"deep");
    for (uint32_t level = 0; level < TEXT_MAX_NESTING; ++level) {
        TextBuffer b;
        deep = TextBufferEncodeStringParams(&b, 8, TEXT_PARAM_CODED1, deep.c_str(), 0u);
    }
    ASSERT_TRUE(TextValidateCoded(deep.c_str()));
    const std::u16string plain = Literal(u"plain"), speaker = Literal(u"Speaker");
    struct Form {
        const char* name;
        void (*say)(const std::u16string& text, const std::u16string& speaker);
    };
    // One entry for each sender format. The second swaps text and speaker, so the deep text
    // arrives as the agent's name; the last three have no coded speaker and ignore that argument.
    const Form forms[] = {
        {"agent's text", [](const std::u16string& text, const std::u16string& who) {
             CharUiChatAgent rec{0, reinterpret_cast<uintptr_t>(text.c_str()),
                                 reinterpret_cast<uintptr_t>(who.c_str()), 0, 0};
             FrameBroadcastMsg(CHAR_UI_CHAT_AGENT, reinterpret_cast<uintptr_t>(&rec), 0);
         }},
        {"agent's name", [](const std::u16string& text, const std::u16string& who) {
             CharUiChatAgent rec{0, reinterpret_cast<uintptr_t>(who.c_str()),
                                 reinterpret_cast<uintptr_t>(text.c_str()), 0, 0};
             FrameBroadcastMsg(CHAR_UI_CHAT_AGENT, reinterpret_cast<uintptr_t>(&rec), 0);
         }},
        {"named sender", [](const std::u16string& text, const std::u16string&) {
             CharUiChatSender rec{0, reinterpret_cast<uintptr_t>(text.c_str()), reinterpret_cast<uintptr_t>(u"Dessa"),
                                  reinterpret_cast<uintptr_t>(u"")};
             FrameBroadcastMsg(CHAR_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&rec), 0);
         }},
        {"named sender with a tag", [](const std::u16string& text, const std::u16string&) {
             CharUiChatSender rec{0, reinterpret_cast<uintptr_t>(text.c_str()), reinterpret_cast<uintptr_t>(u"Dessa"),
                                  reinterpret_cast<uintptr_t>(u"TAG")};
             FrameBroadcastMsg(CHAR_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&rec), 0);
         }},
        {"player", [](const std::u16string& text, const std::u16string&) {
             CharUiChatPlayerId rec{0, reinterpret_cast<uintptr_t>(text.c_str()), 0};
             FrameBroadcastMsg(CHAR_UI_CHAT_PLAYER_ID, reinterpret_cast<uintptr_t>(&rec), 0);
         }},
    };
    MakeLog();
    size_t lines = 0;
    // Each form adds nothing for the deep text and one line for the plain one, so the count is 5
    // after the loop and 6 after the unnested line.
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        form.say(deep, speaker);
        EXPECT_EQ(Items().size(), lines);
        form.say(plain, speaker);
        EXPECT_EQ(Items().size(), ++lines);
    }
    // A line the log shows as it came is not nested: it stays.
    Say(0, deep);
    EXPECT_EQ(Items().size(), ++lines);
}

// Turning stamps on or off must rewrite the text inside the existing frames. The expected texts
// are encoded here from the store's own times, so the test does not depend on the clock.
TEST_F(GmChatLog, TheTimeStampFlagSetsEveryLineAgainFromTheStoreInOrder) {
    const std::u16string texts[] = {Literal(u"first"), Literal(u"second"), Literal(u"third")};
    for (const std::u16string& t : texts)
        ChatLogAdd(t.c_str(), 2);
    MakeLog();
    Settle();
    const std::vector<FrameId> items = Items();
    ASSERT_EQ(items.size(), 3u);

    PrefSetFlag(PREF_TIME_STAMPS, 1);
    // Compares frame ids in order, so a frame that was rebuilt or moved would fail even if its
    // text were right.
    EXPECT_EQ(Items(), items) << "no frame made or moved";
    unsigned index = 0, commType = 0;
    uint64_t time  = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        // The index starts at 0 and is advanced by the call, so three calls return the three
        // stored lines in the order they were added, each with its time.
        const std::u16string stored = ChatLogGetNext(&index, &commType, &time);
        TextBuffer           want;
        TextBufferEncodeStringParams(&want, 100270, TEXT_PARAM_STR1, u"3372220415", TEXT_PARAM_CODED1 + 1,
                                     ConstTimeFormatClock(time, OsGetTimeFormatFlags()), 0u);
        TextBufferAppendStringParams(&want, 8, TEXT_PARAM_STR1, u" ", 0u);
        EXPECT_EQ(Coded(k), std::u16string(TextBufferAppendCoded(&want, stored.c_str()))) << k;
    }
    PrefSetFlag(PREF_TIME_STAMPS, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        TextBuffer want;
        // Without a stamp the line is string 1 followed by the stored text, and switching the flag
        // off has to restore exactly that.
        TextBufferEncodeString(&want, 1);
        EXPECT_EQ(Coded(k), std::u16string(TextBufferAppendCoded(&want, texts[k].c_str()))) << k;
    }
}

// The sender's text must not be read as markup, so each plain stretch follows a quote tag giving
// its length, and only the log's own tags stay live.
TEST_F(GmChatLog, TemplateCodesInBracketsBecomeLinksAfterTheQuote) {
    AccountTemplateDataSkill skill{};
    skill.profPrimary          = 1;
    const std::u16string code  = ContentTemplateSkillCode(skill);
    ASSERT_EQ(AccountCliTemplateGetCodeType(code.c_str()), ACCOUNT_TEMPLATE_CODE_SKILL);
    const std::u16string link  = u"[Fire;" + code + u"]";
    const std::u16string white = u"4292927712";  // comm type 0's line colour 0xFFE0E0E0
    const std::u16string pale  = u"4294967295";  // comm type 6's 0xFFFFFFFF

    struct Row {
        uint32_t       commType;
        std::u16string message, shown;
    };
    // The first bracket holds no valid code. Although a valid link follows, the whole message has
    // to stay one quoted run.
    const std::u16string bad = u"a [x;nope] b " + link;
    // In the first row "see " gives quote=4, the name "Fire" quote=4 and " ok" quote=3. In the
    // second nothing stands before either link, hence quote=0 twice, and the links take anchors 2
    // and 3.
    const Row rows[] = {
        {0, u"see " + link + u" ok",
         u"<a=1>Ann</a>: <quote=4>see <a=2 color=@Quest>[Skills: </a><a=2 color=" + white +
             u"><quote=4>Fire</a><a=2 color=@Quest>]</a><quote=3> ok"},
        {6, link + link,
         u"<a=1>Ann</a>: <quote=0><a=2 color=@Quest>[Skills: </a><a=2 color=" + pale +
             u"><quote=4>Fire</a><a=2 color=@Quest>]</a><quote=0><a=3 color=@Quest>[Skills: </a><a=3 color=" +
             pale + u"><quote=4>Fire</a><a=3 color=@Quest>]</a>"},
        // A code that is no template ends the links: the rest stays plain.
        {0, bad, u"<a=1>Ann</a>: <quote=" + Utf16(std::to_string(bad.size())) + u">" + bad},
        // Channels 3 and 12 never get links.
        {3, u"see " + link, u"<a=1>Ann</a>: <quote>see " + link},
        {12, u"see " + link, u"<a=1>Ann</a>: <quote>see " + link},
        // Channel 11 joins the parts around "<p>", each still quoted.
        {11, u"one<p>two", u"<a=1>Ann</a>: <quote=3>one<quote=3>two"},
    };
    MakeLog();
    for (const Row& row : rows)
        SaySender(row.commType, row.message, u"Ann");
    Settle();
    for (uint32_t k = 0; k < std::size(rows); ++k)
        EXPECT_EQ(Decoded(k), rows[k].shown) << "row " << k;

    Click(0, 2, 0);
    ASSERT_EQ(g_seen.links.size(), 1u);
    EXPECT_EQ(g_seen.links[0].zero, 0u);
    EXPECT_EQ(g_seen.links[0].templateType, ACCOUNT_TEMPLATE_CODE_SKILL);
    EXPECT_EQ(g_seen.linkCodes[0], code);
    EXPECT_EQ(g_seen.linkNames[0], u"Fire");
    Click(3, 2, 0);
    EXPECT_EQ(g_seen.links.size(), 1u) << "a line without links broadcasts nothing";
}

// Only agent 55 counts as having a view, which separates the two players below.
bool AgentHasView(uint32_t agent, Vec3*, float*) {
    return agent == 55;
}

TEST_F(GmChatLog, ASenderClickWhispersOrSelectsThePlayersAgent) {
    MakeLog();
    SaySender(0, u"hello", u"Ann Bee", u"Guild");
    SaySender(0, u"hello", u"Cid Dee");
    // The players get their names and agents after their lines were said, so the log cannot have
    // settled the agent when it added the lines.
    CharCliPlayerSetNames(5, Literal(u"Ann Bee").c_str(), u"Ann Bee");
    CharCliPlayerSetAgentId(5, 55);
    CharCliPlayerSetNames(6, Literal(u"Cid Dee").c_str(), u"Cid Dee");
    CharCliPlayerSetAgentId(6, 66);
    Settle();

    Click(0, 1, 0);
    // The suffix given with the message comes back in brackets behind the name.
    EXPECT_EQ(g_seen.senders, std::vector<std::u16string>{u"Ann Bee [Guild]"}) << "the window whispers the name";

    // Has to exist before the clicks, since the selections are read from its record.
    AvCallLog calls;
    AvStandInSetViewForTest(AgentHasView);
    Click(0, 1, 1);
    Click(1, 1, 1);
    // The view test is shared state, so it is taken back before the results are checked.
    AvStandInSetViewForTest(nullptr);
    std::vector<AvCall> selected;
    for (const AvCall& c : calls.calls())
        if (c.call == "AvSelectSetTarget")
            selected.push_back(c);
    EXPECT_EQ(selected, (std::vector<AvCall>{{"AvSelectSetTarget", {55}}})) << "66 has no view";
    EXPECT_EQ(g_seen.senders.size(), 1u) << "a selecting click tells the window nothing";
}

// Runs the same timeline twice. The line counts as faded in both runs, but only the inactive log
// lets its opacity drop.
TEST_F(GmChatLog, ALineFadesAfter18Point5SecondsUnlessTheLogIsActive) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        MakeLog();
        FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, active, 0);
        Say(2, Literal(u"hello"));
        uint32_t ms = 0;
        // Steps on to a time counted from the moment the line was said, in frames of 100 ms, so
        // the checks at 18400 and 18600 lie one frame either side of the limit.
        auto     until = [&](uint32_t at) {
            for (; ms < at; ms += 100)
                rig.Step(100);
        };
        until(18400);
        EXPECT_EQ(Faded(0), 0u);
        EXPECT_EQ(FrameGetOpacity(Line(0)), 1.0f);
        until(18600);
        EXPECT_EQ(Faded(0), 1u);
        until(18500 + 1200);
        if (!active) {
            // 1.2 seconds into the fade the line is about half transparent. The later checks,
            // above 0 at 20600 and exactly 0 at 21200, place the end of the fade between 2.1 and
            // 2.7 seconds after its start.
            EXPECT_NEAR(FrameGetOpacity(Line(0)), 0.5f, 0.1f);
        }
        until(18600 + 2000);
        EXPECT_GT(FrameGetOpacity(Line(0)), active ? 0.99f : 0.0f);
        until(18600 + 2600);
        EXPECT_EQ(FrameGetOpacity(Line(0)), active ? 1.0f : 0.0f);
        // Opacity and visibility are separate: a line at opacity 0 is still shown and keeps its
        // place.
        EXPECT_TRUE(FrameIsShown(Line(0)));
        // Made inactive, the log hides its faded lines at once.
        FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, 0, 0);
        EXPECT_FALSE(FrameIsShown(Line(0)));
        // The second pass needs a fresh log under the same host, where the line gets code 0 again.
        FrameDestroy(log);
        rig.Step();
    }
}

TEST(GmChatLook, TheStateButtonShowsItsStatesImageAndTheTabsTheirBackground) {
    // At 1280 x 720 a unit is a pixel.
    UiGameArtRig art(1280, 720);
    ASSERT_TRUE(art.Ready());
    CtlRig&       rig    = *art.rig;
    const FrameId parent = art.Parent();
    const FrameId button = FrameCreate(parent, 0, 1, GmChatBtnProc, 0, nullptr);
    FrameSetRect(button, {100, 100}, {40, 32});
    const uint32_t image0 = ContentGameUiArtColour(GM_CHAT_ART_BTN, 0);
    const uint32_t image1 = ContentGameUiArtColour(GM_CHAT_ART_BTN, 1);
    ASSERT_NE(image0, 0u) << "the content set holds the art";
    struct Row {
        uint32_t state;
        int32_t  image;  // -1: none
    };
    // States 1 and 2 share image 1. State 3 comes first and last, so the final row proves that an
    // image already drawn is removed again.
    for (const Row row : {Row{3, -1}, Row{0, 0}, Row{1, 1}, Row{2, 1}, Row{3, -1}}) {
        FrameSendMsg(button, GM_CHAT_BTN_MSG_SET_STATE, row.state, 0);
        const std::vector<uint32_t> frame = rig.SettledFrame();
        ASSERT_FALSE(frame.empty());
        // The middle of the button: 100 + 40 / 2 and 100 + 32 / 2.
        const uint32_t got = rig.At(frame, 120, 116);
        EXPECT_EQ(UiGameArtNear(got, image0), row.image == 0) << "state " << row.state << std::hex << " " << got;
        EXPECT_EQ(UiGameArtNear(got, image1), row.image == 1) << "state " << row.state << std::hex << " " << got;
    }

    const FrameId strip = FrameCreate(parent, 0, 2, GmChatPageProc, 0, nullptr);
    FrameSetRect(strip, {300, 300}, {400, 200});
    const std::u16string caption = Literal(u"All channels");
    const CtlPageItem    item{uintptr_t(caption.c_str()), 0, 0, FrameDefProc, 0};
    CtlPageAddPage(strip, &item);
    EXPECT_EQ(FrameGetMouseFlags(strip), 0u) << "the strip takes no mouse input of its own";
    const std::vector<uint32_t> frame = rig.SettledFrame();
    ASSERT_FALSE(frame.empty());
    const FrameId tab = FrameGetChild(strip, ~0u);
    ASSERT_TRUE(tab);
    const FrameRect insets = FrameGetInsets(tab);
    EXPECT_EQ(insets.left + insets.bottom + insets.right + insets.top, 0.0f);
    // Its top corners, clear of the caption: the corner slices of the art.
    const FrameRect r = FrameGetOuterRect(tab);
    // Top is the larger y here, so subtracting goes down into the tab. On both sides the sample is
    // the third pixel from the edge: a tab from 300 to 380 would be read at 302 and 377.
    const uint32_t  left = rig.At(frame, uint32_t(r.left) + 2, uint32_t(r.top) - 3);
    const uint32_t  right = rig.At(frame, uint32_t(r.right) - 3, uint32_t(r.top) - 3);
    EXPECT_TRUE(UiGameArtNear(left, ContentGameUiArtColour(GM_CHAT_ART_TAB, 0))) << std::hex << left;
    EXPECT_TRUE(UiGameArtNear(right, ContentGameUiArtColour(GM_CHAT_ART_TAB, 2))) << std::hex << right;
    FrameDestroy(parent);
    rig.Step();
}

}  // namespace
