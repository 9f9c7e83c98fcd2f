// The chat input's edit state: the history and its cursor, the recent
// whisper partners, the fragments, and the name set built from the party,
// friend and guild clients as their messages left them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Event/Evt.h"
#include "support/GameMsgTest.h"
#include "support/UiMsgLog.h"

namespace {

constexpr uint32_t kChatEditProtocol = 0x3D;

std::u16string ChatEditNameCoded(const char16_t name[]) {
    TArray<char16_t> buffer;
    return TextBufferEncodeStringParams(&buffer, CHAT_STR_NAME, 7u, name, 0u);
}

// The packed set of names as the module should build it.
std::u16string ChatEditSetOf(const std::vector<const char16_t*>& names) {
    std::u16string set;
    for (const char16_t* n : names) {
        set += ChatEditNameCoded(n);
        set += char16_t(0);
    }
    return set;
}

class ChatEditTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kChatEditProtocol, {PartyCliRegisterMessages, GuildCliRegisterMessages});
        FriendClear();
        ChatInit();
    }
    void TearDown() override {
        ChatEditDisable();
        ChatShutdown();
        FriendClear();
        CloseProtocol();
    }

    std::u16string NameSet() const {
        TArray<char16_t> set;
        ChatEditGetNameSet(&set);
        return std::u16string(set.Ptr(), set.Count());
    }

    std::vector<std::u16string> WalkBack(uint32_t steps) {
        std::vector<std::u16string> seen;
        for (uint32_t i = 0; i < steps; ++i) {
            const char16_t* text = ChatHistoryPrev();
            seen.push_back(text ? text : u"<none>");
        }
        return seen;
    }
};

TEST_F(ChatEditTest, HistoryRecallsNewestFirstAndStopsAtTheEnds) {
    EXPECT_EQ(ChatHistoryPrev(), nullptr);
    EXPECT_EQ(ChatHistoryNext(), nullptr);
    ChatHistoryResetCursor();
    for (const char16_t* t : {u"a", u"b", u"c"})
        ChatHistoryAdd(t);
    EXPECT_EQ(WalkBack(4), (std::vector<std::u16string>{u"c", u"b", u"a", u"a"}));
    EXPECT_EQ(std::u16string(ChatHistoryNext()), u"b");
    EXPECT_EQ(std::u16string(ChatHistoryNext()), u"c");
    EXPECT_EQ(ChatHistoryNext(), nullptr);

    // Sending the entry just recalled adds no copy; the recall starts there again.
    ChatHistoryResetCursor();
    EXPECT_EQ(WalkBack(2), (std::vector<std::u16string>{u"c", u"b"}));
    ChatHistoryAdd(u"b");
    ChatHistoryResetCursor();
    EXPECT_EQ(WalkBack(3), (std::vector<std::u16string>{u"b", u"a", u"a"}));
    EXPECT_EQ(std::u16string(ChatHistoryNext()), u"b");
    EXPECT_EQ(std::u16string(ChatHistoryNext()), u"c");
    EXPECT_EQ(ChatHistoryNext(), nullptr);

    // A new text goes to the end, and the recall starts from it.
    ChatHistoryAdd(u"d");
    ChatHistoryResetCursor();
    EXPECT_EQ(WalkBack(5), (std::vector<std::u16string>{u"d", u"c", u"b", u"a", u"a"}));
}

TEST_F(ChatEditTest, FiftyOneSendsKeepTheLastFifty) {
    for (int i = 1; i <= 51; ++i) {
        std::string t = "send " + std::to_string(i);
        ChatHistoryAdd(std::u16string(t.begin(), t.end()).c_str());
    }
    ChatHistoryResetCursor();
    std::vector<std::u16string> seen = WalkBack(52);
    EXPECT_EQ(seen[0], u"send 51");
    EXPECT_EQ(seen[49], u"send 2");
    EXPECT_EQ(seen[50], u"send 2");  // the oldest kept, again
    // The cursor just after the oldest entry keeps its place when that entry goes.
    ChatHistoryAdd(u"send 52");
    EXPECT_EQ(std::u16string(ChatHistoryNext()), u"send 3");
    ChatHistoryResetCursor();
    EXPECT_EQ(std::u16string(ChatHistoryPrev()), u"send 52");
}

TEST_F(ChatEditTest, TheNinthPartnerReplacesTheLeastRecent) {
    ChatWhisperNameAdd(u"Before View");
    EXPECT_EQ(ChatGetLastWhisperName(), nullptr);  // not recorded without the game view
    ChatEditEnable();
    const char16_t* names[] = {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8", u"P9"};
    for (const char16_t* n : names)
        ChatWhisperNameAdd(n);
    EXPECT_EQ(std::u16string(ChatGetLastWhisperName()), u"P9");
    ChatEditRefreshNames();
    EXPECT_EQ(NameSet(), ChatEditSetOf({u"P9", u"P8", u"P7", u"P6", u"P5", u"P4", u"P3", u"P2"}));

    // A known name moves to the front; names match over their first 20 characters.
    ChatWhisperNameAdd(u"P4");
    ChatWhisperNameAdd(u"Twenty Characters Ab");
    ChatWhisperNameAdd(u"Twenty Characters AbXYZ");
    EXPECT_EQ(std::u16string(ChatGetLastWhisperName()), u"Twenty Characters Ab");
    ChatEditRefreshNames();
    EXPECT_EQ(NameSet(), ChatEditSetOf({u"Twenty Characters Ab", u"P4", u"P9", u"P8", u"P7", u"P6", u"P5", u"P3"}));

    ChatEditDisable();
    ChatWhisperNameAdd(u"After View");
    EXPECT_EQ(std::u16string(ChatGetLastWhisperName()), u"Twenty Characters Ab");
}

TEST_F(ChatEditTest, TheNameSetGathersPartnersPartyFriendsAndGuildAndIsSentOnlyWhenItChanges) {
    UiMsgLog ui({{CHAT_UI_NAME_SET, 0, 0}});
    // Own party: the local player 100, 101 shown (flag bit 0), 102 not.
    MissionCliContext()->m_playerId = 100;
    Recv({466, 7});
    Recv({459, 7, 100, 1});
    Recv({459, 7, 101, 1});
    Recv({459, 7, 102, 2});
    Recv({467, 7});
    Recv({434, 7, 1});
    CharCliPlayerSetNames(100, ChatEditNameCoded(u"Own Self").c_str(), u"Own Self");
    CharCliPlayerSetNames(101, ChatEditNameCoded(u"Pal Member").c_str(), u"Pal Member (Party Two)");
    CharCliPlayerSetNames(102, ChatEditNameCoded(u"Quiet One").c_str(), u"Quiet One");
    // Friends: one online, one offline.
    FriendAdd(u"Friend Online", u"Fon", 3);   // local entries start online
    FriendRecord* offline = FriendAdd(u"Friend Offline", u"Foff", 4);
    ASSERT_TRUE(offline);
    // Guild: the own name comes from the mission client; members online by value C.
    MissionCliSetCharacterName(u"Own Self");
    GuildKey key{};
    for (uint8_t i = 0; i < 16; ++i)
        key.bytes[i] = uint8_t(0x21 + i);
    Recv({288, 1, reinterpret_cast<MsgSlot>(key.bytes), Text(u"Guild"), Text(u"GD"), 20, 1, 2, 3, 4, 5, 0x1234, 6, 1, 0, 0});
    Recv({280, 1, reinterpret_cast<MsgSlot>(key.bytes), 5});
    ASSERT_TRUE(GuildCliGetOwnName());
    Recv({295, Text(u"Guild Online"), Text(u""), Text(u"t2"), Text(u"t3"), 0, 10, 20, 1, 1});
    Recv({295, Text(u"Guild Offline"), Text(u""), Text(u"t2"), Text(u"t3"), 0, 10, 20, 0, 1});
    Recv({295, Text(u"Own Self"), Text(u""), Text(u"t2"), Text(u"t3"), 0, 10, 20, 1, 1});

    EXPECT_TRUE(ui.Of(CHAT_UI_NAME_SET).empty());  // nothing without the game view
    ChatEditEnable();
    ChatWhisperNameAdd(u"Own Self");
    ChatWhisperNameAdd(u"Whisper Mate");
    ChatEditRefreshNames();
    // Friends come in the friend table's id order, which an earlier test in
    // the process may have shuffled; local entries count as online.
    const std::u16string inOrder = ChatEditSetOf({u"Whisper Mate", u"Pal Member", u"Fon", u"Foff", u"Guild Online"});
    const std::u16string swapped = ChatEditSetOf({u"Whisper Mate", u"Pal Member", u"Foff", u"Fon", u"Guild Online"});
    const std::u16string set     = NameSet();
    EXPECT_TRUE(set == inOrder || set == swapped) << std::string(set.begin(), set.end());
    const size_t sent = ui.Of(CHAT_UI_NAME_SET).size();
    EXPECT_GE(sent, 1u);

    // The same set again is not sent; a friend record changes it.
    ChatEditRefreshNames();
    EXPECT_EQ(ui.Of(CHAT_UI_NAME_SET).size(), sent);
    FriendRemove(offline->id);
    EvtPostedHdr hdr{GC_RECORD_FRIEND_UPDATE, 0, 0};
    EvtMsg       msg{};
    msg.id    = EVENT_POSTED;
    msg.bytes = sizeof(hdr);
    ChatEditOnNetEvent(msg, &hdr);
    EXPECT_EQ(ui.Of(CHAT_UI_NAME_SET).size(), sent + 1);
    EXPECT_EQ(NameSet(), ChatEditSetOf({u"Whisper Mate", u"Pal Member", u"Fon", u"Guild Online"}));
    hdr.code = GC_RECORD_SERVER_TEXT;  // other kinds leave the set alone
    ChatEditOnNetEvent(msg, &hdr);
    EXPECT_EQ(ui.Of(CHAT_UI_NAME_SET).size(), sent + 1);
}

TEST_F(ChatEditTest, FragmentsKeepTheirTextWithTheEndAndTheFocusFlag) {
    TArray<char16_t> text;
    uint32_t         hadFocus = 7;
    EXPECT_EQ(ChatEditGetMessageFragment(&text, &hadFocus), 0u);
    EXPECT_EQ(text.Count(), 1u);  // the empty text after ChatInit
    ChatEditSetMessageFragment(u"half a sen", 1);
    ChatEditSetWhisperNameFragment(u"Wh", 0);
    EXPECT_EQ(ChatEditGetMessageFragment(&text, &hadFocus), 1u);
    EXPECT_EQ(hadFocus, 1u);
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), std::u16string(u"half a sen", 11));
    EXPECT_EQ(ChatEditGetWhisperNameFragment(&text, &hadFocus), 0u);
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), std::u16string(u"Wh", 3));
}

TEST(ChatCopyNameBaseTest, WordsUpToABracketedOneWithinTheCapacity) {
    struct Row {
        const char16_t* source;
        uint32_t        capacity;
        const char16_t* expected;
    };
    const Row rows[] = {
        {u"Two Words (Suffix)", 20, u"Two Words"},
        {u"Name [Tag] After", 20, u"Name"},
        {u"In(side) word", 20, u"In(side) word"},
        {u"  Lead", 20, u"  Lead"},
        {u"Trail  ", 20, u"Trail"},
        {u"Tab\tSeparated\r\n", 20, u"Tab\tSeparated"},
        {u"(All bracketed)", 20, u""},
        {u"", 20, u""},
        {u"Longer than six", 6, u"Longe"},
        {u"Ab Cd", 4, u"Ab "},
        {u"Any", 1, u""},
    };
    for (const Row& row : rows) {
        char16_t dest[32];
        std::memset(dest, 0x55, sizeof(dest));
        ChatCopyNameBase(dest, row.source, row.capacity);
        EXPECT_EQ(std::u16string(dest), std::u16string(row.expected))
            << std::string(row.source, row.source + StrLen(row.source)) << " cap " << row.capacity;
        EXPECT_EQ(dest[row.capacity], char16_t(0x5555));  // nothing past the capacity
    }
}

}  // namespace
