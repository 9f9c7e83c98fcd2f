// The chat log and the whisper reception, fed with result records laid out
// as the game-server client posts them; what the module prints, plays and
// broadcasts is recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Comm/CommCli.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/TextCoded.h"
#include "support/FileFaults.h"
#include "support/GameMsgTest.h"
#include "support/Iconv.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"
#include "support/WaitUntil.h"
#include "support/CtlRig.h"

namespace {

// The tests post hand-built records into the chat module and compare what it prints, plays and
// stores with expected coded strings. ChatOps replaces the module's way out with a recorder, which
// also supplies the clock and the stored messages. ChatBody lays out a record, ChatPost wraps it
// in an event, and the fixture joins the module to a fake preference host, a filter file and a
// temporary folder. The dump tests add string files, because there the coded lines must be decoded
// to text, which takes ticks of the text module.
constexpr uint32_t kChatPartyProtocol = 0x3D;

struct ChatPrinted {
    uint32_t       commType;
    std::u16string coded;
};

struct ChatRecorder {
    std::vector<ChatPrinted>     printed;
    std::vector<std::u16string>  sounds;
    std::vector<uint32_t>        soundFlags;
    uint32_t                     logins = 0;
    uint32_t                     nowMs  = 5000;
    std::vector<GcStoredMessage> stored;
};
// Global because the operations below are plain functions without captures. SetUp assigns a fresh
// recorder, so nothing recorded by one test reaches the next.
ChatRecorder g_chatRec;

// The entries go by position: print a line, play a sound, react to the login code, find a stored
// message, read the clock.
const ChatOps kChatRecordingOps = {
    [](uint32_t commType, const char16_t coded[]) { g_chatRec.printed.push_back({commType, coded}); },
    [](const char16_t name[], uint32_t flags) {
        g_chatRec.sounds.push_back(name);
        g_chatRec.soundFlags.push_back(flags);
    },
    [] { ++g_chatRec.logins; },
    [](const uint8_t key[16], GcStoredMessage* info) {
        // Only messages a test has put into stored are found. Another key returns false and leaves
        // info untouched.
        for (const GcStoredMessage& m : g_chatRec.stored) {
            if (!std::memcmp(m.id, key, 16)) {
                *info = m;
                return true;
            }
        }
        return false;
    },
    [] { return g_chatRec.nowMs; },
};

// A record body built field by field, little-endian.
struct ChatBody {
    std::vector<uint8_t> bytes;
    ChatBody& Word(uint32_t v) { return Raw(&v, 4); }
    // A field of fixed width: a shorter text is padded with zeros and a longer one is cut. A text
    // of exactly that many units leaves no end mark in the field, which the tests of malformed
    // records rely on.
    ChatBody& Units(const std::u16string& text, size_t units) {
        std::vector<char16_t> field(units, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), units) * 2);
        return Raw(field.data(), units * 2);
    }
    ChatBody& Text(const std::u16string& text) { return Raw(text.c_str(), (text.size() + 1) * 2); }
    ChatBody& Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
};

// The event as posted: the header and exactly the body's bytes in a block of
// their own, so that a read past its end is caught.
void ChatPost(uint32_t code, const ChatBody& body) {
    std::vector<uint8_t> data(sizeof(EvtPostedHdr) + body.bytes.size());
    EvtPostedHdr hdr{code, 0, uint32_t(body.bytes.size())};
    std::memcpy(data.data(), &hdr, sizeof(hdr));
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!body.bytes.empty())
        std::memcpy(data.data() + sizeof(hdr), body.bytes.data(), body.bytes.size());
    EvtMsg msg{};
    msg.id    = EVENT_POSTED;
    // The event's size counts the header and the body, while the header's own size counts the body
    // alone.
    msg.bytes = uint32_t(data.size());
    ChatOnNetEvent(msg, data.data());
}

void ChatWhisper(const std::u16string& name, const std::u16string& text) {
    ChatPost(GC_RECORD_SERVER_TEXT, ChatBody().Word(9).Units(name, 20).Text(text));
}

void ChatResult(uint32_t code, uint32_t number, const std::u16string& name, const std::u16string& text) {
    ChatPost(GC_RECORD_SERVER_MESSAGE, ChatBody().Word(code).Word(number).Units(name, 512).Units(text, 512));
}

// Copies the coded text out of the buffer it was encoded into, so that one buffer can serve
// several expected strings in a row.
std::u16string ChatCoded(const char16_t* coded) {
    return coded;
}

// The coded line of a string with a name and a text, as the module should print it.
std::u16string ChatNameText(uint32_t stringId, const char16_t* name, const char16_t* text) {
    // The buffer dies with the call, but the return type makes a string of its own from it. In the
    // argument list each parameter follows its number and a 0 ends the list.
    TArray<char16_t> buffer;
    return TextBufferEncodeStringParams(&buffer, stringId, 7u, name, 8u, text, 0u);
}

std::u16string ChatPlain(uint32_t stringId, const char16_t* name) {
    TArray<char16_t> buffer;
    return TextBufferEncodeStringParams(&buffer, stringId, 7u, name, 0u);
}

// Every channel in turn; a server channel (40) in place of 7, which is never stored.
uint32_t ChatRingType(uint32_t i) {
    return i % 15 == 7 ? 40 : i % 15;
}

// Sets up the chat module with its surroundings replaced. The operations, the filter file and the
// data folder are in place before ChatInit, and ChatShutdown runs before they are taken away
// again.
class ChatLogTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kChatPartyProtocol, {PartyCliRegisterMessages});
        g_chatRec = ChatRecorder{};
        g_prefHost = PrefFakeHost{};
        PrefShutdownForTest();
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        PrefSetFlag(3, 1);  // no built-in word filter
        // The one word the user filter suppresses. A whisper containing it is used below to show
        // that the whole message is dropped.
        WriteFileText(m_folder / "ChatFilter.ini", "[ChatFilter]\nhexed=Suppress\n");
        ChatFilterResetForTest();
        ChatFilterSetUserFileForTest(m_folder.PathW("ChatFilter.ini").c_str());
        FriendClear();
        ChatSetOpsForTest(&kChatRecordingOps);
        ChatSetUserDataPathForTest(m_folder.PathW().c_str());
        ChatInit();
    }
    void TearDown() override {
        ChatShutdown();
        ChatEditDisable();
        ChatSetOpsForTest(nullptr);
        ChatSetUserDataPathForTest(nullptr);
        ChatFilterSetUserFileForTest(nullptr);
        ChatFilterResetForTest();
        FriendClear();
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
        CloseProtocol();
    }

    // Own party 7 with the local player 100 and the member 101 "Pal Member".
    void OwnParty() {
        Recv({466, 7});
        Recv({459, 7, 100, 1});
        Recv({459, 7, 101, 1});
        Recv({467, 7});
        Recv({434, 7, 1});
        CharCliPlayerSetNames(101, ChatPlain(CHAT_STR_NAME, u"Pal Member").c_str(), u"Pal Member");
    }

    // Keeps the order of printing, so an index into the result is the nth line on that channel.
    std::vector<ChatPrinted> Printed(uint32_t commType) const {
        std::vector<ChatPrinted> of;
        for (const ChatPrinted& p : g_chatRec.printed)
            if (p.commType == commType)
                of.push_back(p);
        return of;
    }

    // Walks the log from index 0 to its end, and checks there that the last call reports
    // COMM_TYPES and a time of 0. The time starts unset, so the walk has to write it even when it
    // returns no line.
    std::vector<std::u16string> LogLines(std::vector<uint32_t>* types = nullptr) const {
        std::vector<std::u16string> lines;
        unsigned index = 0, commType = 0;
        uint64_t time;
        while (const char16_t* text = ChatLogGetNext(&index, &commType, &time)) {
            lines.push_back(text);
            if (types)
                types->push_back(commType);
        }
        EXPECT_EQ(commType, COMM_TYPES);
        EXPECT_EQ(time, 0u);
        return lines;
    }

    TempFolder m_folder;
};

TEST_F(ChatLogTest, TheRingKeepsTheLast512LinesOldestFirstAndNeverCommType7) {
    // One more than the log holds, so lines of this type would fill it completely if they were
    // stored.
    for (uint32_t i = 1; i <= 513; ++i)
        ChatLogAdd(ChatPlain(CHAT_STR_NAME, u"error line").c_str(), CHAT_COMM_NOT_LOGGED);
    EXPECT_TRUE(LogLines().empty());  // comm type 7 is never stored

    for (uint32_t i = 1; i <= 513; ++i) {
        std::string n = std::to_string(i);
        ChatLogAdd(ChatPlain(CHAT_STR_NAME, std::u16string(n.begin(), n.end()).c_str()).c_str(), ChatRingType(i));
    }
    std::vector<uint32_t>       types;
    std::vector<std::u16string> got = LogLines(&types);
    ASSERT_EQ(got.size(), 512u);
    for (uint32_t i = 2; i <= 513; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(got[i - 2], ChatPlain(CHAT_STR_NAME, std::u16string(n.begin(), n.end()).c_str())) << i;
        EXPECT_EQ(types[i - 2], ChatRingType(i)) << i;
    }
    // A walk goes on from where it stopped and ends the same way again.
    unsigned index = 511, commType = 0;
    // Index 511 is the last of the 512 lines. The call moves the index on, so the second one finds
    // the end. A null time pointer is accepted.
    EXPECT_NE(ChatLogGetNext(&index, &commType, nullptr), nullptr);
    EXPECT_EQ(ChatLogGetNext(&index, &commType, nullptr), nullptr);
    EXPECT_EQ(commType, COMM_TYPES);

    // Without a log, adding is ignored and reading ends at once. TearDown shuts the module down a
    // second time, which must work too.
    ChatShutdown();
    ChatLogAdd(u"ignored without a log", 1);
    index = 0;
    EXPECT_EQ(ChatLogGetNext(&index, &commType, nullptr), nullptr);
}

TEST_F(ChatLogTest, WhispersWaitForTheGameViewAndArePrintedInOrder) {
    // Partner names are recorded only while the edit state is enabled, and the last partner is
    // checked below.
    ChatEditEnable();
    ChatWhisper(u"Ann Early", u"first");
    ChatWhisper(u"Bob Early", u"second");
    ChatWhisper(u"Ann Early", u"third");
    EXPECT_TRUE(g_chatRec.printed.empty());
    EXPECT_TRUE(g_chatRec.sounds.empty());

    // The held whispers go through the same steps as live ones, sound and partner name included.
    // Ann's third message is the last handled, so hers is the last partner name although Bob wrote
    // after her first.
    ChatLogResume();
    const std::vector<ChatPrinted> whispers = Printed(CHAT_COMM_WHISPER);
    ASSERT_EQ(whispers.size(), 3u);
    EXPECT_EQ(whispers[0].coded, ChatNameText(CHAT_STR_WHISPER, u"Ann Early", u"first"));
    EXPECT_EQ(whispers[1].coded, ChatNameText(CHAT_STR_WHISPER, u"Bob Early", u"second"));
    EXPECT_EQ(whispers[2].coded, ChatNameText(CHAT_STR_WHISPER, u"Ann Early", u"third"));
    EXPECT_EQ(g_chatRec.sounds.size(), 2u);  // one per sender
    EXPECT_EQ(std::u16string(ChatGetLastWhisperName()), u"Ann Early");

    // Delivered at once while the view is up; held again after it goes.
    ChatWhisper(u"Cy Live", u"now");
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER).size(), 4u);
    ChatLogSuspend();
    ChatWhisper(u"Cy Live", u"later");
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER).size(), 4u);
    // Only the whisper held since the suspend comes out. The four already printed are not
    // repeated, which makes five.
    ChatLogResume();
    ASSERT_EQ(Printed(CHAT_COMM_WHISPER).size(), 5u);
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER)[4].coded, ChatNameText(CHAT_STR_WHISPER, u"Cy Live", u"later"));

    // A suppressed word drops the whisper; the filter's edits are shown but the name stays.
    ChatWhisper(u"Dee Filtered", u"you are hexed");
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER).size(), 5u);
}

// The three minutes count from the sender's last whisper, not from the last sound.
TEST_F(ChatLogTest, TheWhisperSoundPlaysOncePerSenderWithinThreeMinutes) {
    ChatLogResume();
    char16_t file[4];
    // The sound is requested by the name made from its file id, so the expected name is built the
    // same way.
    FileIdToName(152357, file);
    struct Step {
        uint32_t       advanceMs;
        std::u16string sender;
        size_t         soundsAfter;
    };
    const Step steps[] = {
        {0, u"Ember Ash", 1},
        {1000, u"Ember Ash", 1},          // within 3 minutes
        {179000, u"Ember Ash", 1},        // 179 s after the last one: still known
        {179999, u"Ember Ash", 1},        // 1 ms short of 3 minutes of silence
        {180000, u"Ember Ash", 2},        // 3 minutes of silence: forgotten
        {1, u"Fen Brook", 3},
        {1, u"Ember Ash", 3},
    };
    for (const Step& s : steps) {
        // The clock starts at 5000. The third whisper comes at 185000, a full 180 s after the
        // sound, yet stays silent because the second one at 6000 renewed the time. The fifth comes
        // at 544999, exactly 180000 ms after the fourth, and sounds again.
        g_chatRec.nowMs += s.advanceMs;
        ChatWhisper(s.sender, u"hi");
        EXPECT_EQ(g_chatRec.sounds.size(), s.soundsAfter) << g_chatRec.nowMs;
    }
    for (size_t i = 0; i < g_chatRec.sounds.size(); ++i) {
        EXPECT_EQ(g_chatRec.sounds[i], std::u16string(file));
        EXPECT_EQ(g_chatRec.soundFlags[i], 0x40u);
    }
    // The millisecond clock wraps without forgetting a recent sender.
    g_chatRec.nowMs = 0xFFFFFF00u;
    ChatWhisper(u"Gale Wrap", u"hi");
    g_chatRec.nowMs = 0x100u;
    ChatWhisper(u"Gale Wrap", u"hi");
    EXPECT_EQ(g_chatRec.sounds.size(), 4u);
}

// Senders are matched by character name, which is the first name in FriendAdd and in the list
// records. The short second names are never used as senders here.
TEST_F(ChatLogTest, Preference85LetsThroughOnlyPartyFriendsAndTheTradePartner) {
    OwnParty();
    FriendAdd(u"Local Friend", u"Lf", 3);
    FriendAdd(u"Trade Mate", u"Tm", 4);
    FriendAdd(u"Other Mate", u"Om", 4);
    // A server friend (category 1) and an ignored player (category 2).
    auto listChange = [](const std::u16string& character, const std::u16string& name, uint32_t type) {
        ChatBody b;
        b.Word(0).Word(type);
        // The type is part of each byte, so the two entries get different ids: 17 to 32 for type 1
        // and 33 to 48 for type 2.
        uint8_t guid[16];
        for (int i = 0; i < 16; ++i)
            guid[i] = uint8_t(type * 16 + i + 1);
        b.Raw(guid, 16).Units(character, 20).Units(name, 20);
        // Built here and not through ChatPost, because this record goes to the friend module's
        // handler and ChatPost calls the chat's.
        std::vector<uint8_t> data(sizeof(EvtPostedHdr) + b.bytes.size());
        EvtPostedHdr hdr{GC_RECORD_FRIEND_UPDATE, 0, uint32_t(b.bytes.size())};
        std::memcpy(data.data(), &hdr, sizeof(hdr));
        std::memcpy(data.data() + sizeof(hdr), b.bytes.data(), b.bytes.size());
        EvtMsg msg{};
        msg.id    = EVENT_POSTED;
        msg.bytes = uint32_t(data.size());
        FriendOnNetEvent(msg, data.data());
    };
    listChange(u"Server Friend", u"Sf", 1);
    listChange(u"Ignored One", u"Io", 2);
    TradeCliSetPartnerName(u"Trade Mate");
    ChatLogResume();

    struct Row {
        const char16_t* sender;
        bool            passes;
    };
    const Row rows[] = {
        {u"Pal Member", true},      // own party
        {u"Server Friend", true},   // category 1
        {u"Local Friend", true},    // category 3
        {u"Trade Mate", true},      // category 4 and the trade partner
        {u"Other Mate", false},     // category 4, not the partner
        {u"Ignored One", false},    // category 2
        {u"Stranger Danger", false},
    };
    // With the flag off every sender must pass, the ignored one included. This shows that the
    // refusals in the second round come from the preference and from nothing else in the setup.
    for (uint32_t flag : {0u, 1u}) {
        PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, flag);
        for (const Row& row : rows) {
            g_chatRec.printed.clear();
            ChatWhisper(row.sender, u"psst");
            const bool printed = Printed(CHAT_COMM_WHISPER).size() == 1;
            EXPECT_EQ(printed, !flag || row.passes) << "flag " << flag << " sender "
                                                     << std::string(row.sender, row.sender + 4);
        }
    }
    // The partner gone, category 4 is refused too.
    PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, 1);
    // The friend entry stays as it was, so the refusal can only follow from the partner's name
    // being gone.
    TradeCliSetPartnerName(nullptr);
    g_chatRec.printed.clear();
    ChatWhisper(u"Trade Mate", u"psst");
    EXPECT_TRUE(g_chatRec.printed.empty());
    PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, 0);
}

TEST_F(ChatLogTest, ResultRecordsPrintTheirTextsAndActOnTheirCodes) {
    // Needed for the partner check: without it the names of the results would not be recorded.
    ChatEditEnable();
    UiMsgLog ui({{CHAT_UI_PROMOTION, 3, 0}});
    struct Row {
        uint32_t code;
        bool     away;       // string 1917 first
        bool     partner;    // the name becomes the last partner
        bool     login;
        bool     promotion;
    };
    const Row rows[] = {
        {2, false, true, false, false},
        {118, true, true, false, false},
        {123, false, false, true, false},
        {231, false, false, false, true},
        {44, false, false, false, false},
        {0xDEAD, false, false, false, false},
    };
    for (const Row& row : rows) {
        g_chatRec  = ChatRecorder{};
        ui.Clear();
        ChatHistoryResetCursor();
        // Each row gets a name of its own, such as NameC for 2 and NameO for 118. The last partner
        // set by one row therefore never equals the name of a later row that should not set it.
        std::u16string name = u"Name" + std::u16string(1, char16_t(u'A' + row.code % 26));
        ChatResult(row.code, 77, name, u"the text");
        std::vector<std::u16string> expected;
        if (row.away)
            expected.push_back(ChatPlain(1917, name.c_str()));
        // The login code prints nothing and only calls the login operation. The other codes,
        // unknown ones included, print the string for their code with the number, the name and the
        // text.
        if (!row.login) {
            TArray<char16_t> b;
            expected.push_back(TextBufferEncodeStringParams(&b, CommCliErrorStringId(row.code), 1u, 77u, 7u,
                                                            name.c_str(), 8u, u"the text", 0u));
        }
        std::vector<std::u16string> got;
        for (const ChatPrinted& p : Printed(CHAT_COMM_NOTICE))
            got.push_back(p.coded);
        EXPECT_EQ(got, expected) << row.code;
        EXPECT_EQ(g_chatRec.printed.size(), expected.size()) << row.code;
        EXPECT_EQ(g_chatRec.logins, row.login ? 1u : 0u) << row.code;
        const char16_t* last = ChatGetLastWhisperName();
        // The partner from an earlier row is still held in the later ones, so the check compares
        // names and does not ask whether there is one.
        EXPECT_EQ(last && name == last, row.partner) << row.code;
        ASSERT_EQ(ui.Of(CHAT_UI_PROMOTION).size(), row.promotion ? 1u : 0u) << row.code;
        if (row.promotion) {
            EXPECT_EQ(ui.Of(CHAT_UI_PROMOTION)[0].words, (std::vector<uintptr_t>{0, 0, 1}));
        }
    }
}

TEST_F(ChatLogTest, StoredMessageAndNoticeRecordsPrintOnTheirChannels) {
    GcStoredMessage m{};
    for (int i = 0; i < 16; ++i)
        m.id[i] = uint8_t(0x40 + i);
    // A text that fills its field without an end: printed cut, not read past.
    for (char16_t& c : m.text)
        c = u'z';
    g_chatRec.stored.push_back(m);
    ChatPost(GC_RECORD_STORED_ADDED, ChatBody().Raw(m.id, 16));
    // No stored message has this id, so the record must print nothing.
    uint8_t unknown[16] = {1};
    ChatPost(GC_RECORD_STORED_ADDED, ChatBody().Raw(unknown, 16));
    // Only one of these two records prints a line, the string 1925 on channel 13.
    ChatPost(47, ChatBody().Word(0));
    ChatPost(47, ChatBody().Word(1));
    ChatPost(49, ChatBody().Word(0).Units(u"", 20).Text(u"Stored For"));
    ChatPost(49, ChatBody().Word(55).Units(u"", 20).Text(u"Failed For"));
    ChatPost(GC_RECORD_STORED_COUNT, ChatBody().Word(5));
    // A count of 30 prints the count like 5 does, and then a second line, string 1926.
    ChatPost(GC_RECORD_STORED_COUNT, ChatBody().Word(30));

    // One buffer is enough for all the entries: a braced list is evaluated from left to right, and
    // ChatCoded copies each result before the next one is encoded.
    TArray<char16_t> b;
    const std::u16string zs(255, u'z');
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {
        {10, ChatPlain(1891, zs.c_str())},
        {13, ChatCoded(TextBufferEncodeString(&b, 1925))},
        {10, ChatPlain(1890, u"Stored For")},
        {10, ChatPlain(CommCliErrorStringId(55), u"Failed For")},
        {10, ChatCoded(TextBufferEncodeStringParams(&b, 1892, 1u, 5u, 0u))},
        {10, ChatCoded(TextBufferEncodeStringParams(&b, 1892, 1u, 30u, 0u))},
        {10, ChatCoded(TextBufferEncodeString(&b, 1926))},
    };
    // An assertion that stops the test, since the loop below indexes the printed lines by the
    // expected count.
    ASSERT_EQ(g_chatRec.printed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_chatRec.printed[i].commType, expected[i].first) << i;
        EXPECT_EQ(g_chatRec.printed[i].coded, expected[i].second) << i;
    }
}

TEST_F(ChatLogTest, MalformedRecordsAreReadWithinTheirBytes) {
    ChatLogResume();
    LogCapture errors;
    // Too short to hold the fields: dropped with a line each.
    ChatPost(GC_RECORD_SERVER_TEXT, ChatBody().Word(1).Units(u"Short", 19));
    // The name field has 100 of its 512 units and the text is absent, so even code 2, which
    // otherwise prints, must do nothing.
    ChatPost(GC_RECORD_SERVER_MESSAGE, ChatBody().Word(2).Word(0).Units(u"Cut", 100));
    ChatPost(GC_RECORD_STORED_ADDED, ChatBody().Word(1));
    ChatPost(GC_RECORD_STORED_COUNT, ChatBody());
    EXPECT_TRUE(g_chatRec.printed.empty());

    // A name of 20 units without an end and a text that runs to the record's end.
    ChatPost(GC_RECORD_SERVER_TEXT, ChatBody().Word(1).Units(u"ABCDEFGHIJKLMNOPQRST", 20).Raw(u"open", 8));
    ASSERT_EQ(Printed(CHAT_COMM_WHISPER).size(), 1u);
    // The twentieth unit gives way to the end mark, which leaves 19 letters. The text has no end
    // mark either and stops with the record after four units.
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER)[0].coded, ChatNameText(CHAT_STR_WHISPER, u"ABCDEFGHIJKLMNOPQRS", u"open"));
    // An odd byte at the end is no unit.
    ChatPost(GC_RECORD_SERVER_TEXT, ChatBody().Word(1).Units(u"Odd", 20).Raw("ab\0c", 3));
    ASSERT_EQ(Printed(CHAT_COMM_WHISPER).size(), 2u);
    EXPECT_EQ(Printed(CHAT_COMM_WHISPER)[1].coded, ChatNameText(CHAT_STR_WHISPER, u"Odd", u"\u6261"));

    // Result names and texts of 512 units without an end.
    g_chatRec.printed.clear();
    const std::u16string full(512, u'n');
    ChatResult(44, 1, full, full);
    ASSERT_EQ(g_chatRec.printed.size(), 1u);
    TArray<char16_t> b;
    // As with the whisper's name, a full field loses its last unit to the end mark: 511 of 512
    // remain.
    const std::u16string cut(511, u'n');
    EXPECT_EQ(g_chatRec.printed[0].coded, ChatCoded(TextBufferEncodeStringParams(
                                              &b, CommCliErrorStringId(44), 1u, 1u, 7u, cut.c_str(), 8u, cut.c_str(), 0u)));
    // A stored-message result whose name runs to the end, and one with no name at all.
    g_chatRec.printed.clear();
    ChatPost(49, ChatBody().Word(0).Units(u"", 20).Raw(u"Unended", 14));
    // A missing name prints as an empty one here. Unlike the short records above, this one is not
    // dropped.
    ChatPost(49, ChatBody().Word(0));
    ASSERT_EQ(g_chatRec.printed.size(), 2u);
    EXPECT_EQ(g_chatRec.printed[0].coded, ChatPlain(1890, u"Unended"));
    EXPECT_EQ(g_chatRec.printed[1].coded, ChatPlain(1890, u""));

    // Kinds that are not the chat's own are left alone, as is a bare header.
    g_chatRec.printed.clear();
    for (uint32_t kind : {38u, 44u, 51u, 0xFFFFFFFFu})
        ChatPost(kind, ChatBody().Word(1));
    EvtPostedHdr hdr{GC_RECORD_SERVER_TEXT, 0, 0x10000};
    EvtMsg       msg{};
    msg.id    = EVENT_POSTED;
    msg.bytes = sizeof(hdr);
    ChatOnNetEvent(msg, &hdr);  // claims more bytes than the event holds
    EXPECT_TRUE(g_chatRec.printed.empty());
    // The four short records at the start and the bare header just posted.
    EXPECT_GE(errors.Count(u"too short"), 5u);
}

// ---- Dumps ----

class ChatDumpTest : public ChatLogTest {
protected:
    // The base runs first to bring up the chat module. The string files get a folder of their own,
    // apart from the one that receives ChatDumps.
    void SetUp() override {
        ChatLogTest::SetUp();
        CtlRigStringFiles(m_strings);
    }

    std::filesystem::path Dumps() const { return std::filesystem::path(m_folder.Path()) / "ChatDumps"; }

    std::vector<std::string> DumpNames() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(Dumps())) {
            for (const auto& e : std::filesystem::directory_iterator(Dumps()))
                names.push_back(e.path().filename().string());
        }
        // The order of a directory walk is not specified, so the names are sorted before tests
        // compare them. A folder that does not exist yet gives an empty list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Makes the dump files from and to included, as if earlier dumps had taken those numbers.
    void Touch(uint32_t from, uint32_t to) {
        std::filesystem::create_directories(Dumps());
        for (uint32_t n = from; n <= to; ++n) {
            char name[16];
            std::snprintf(name, sizeof(name), "kv%03u.txt", n);
            WriteFileText((Dumps() / name).string(), "x");
        }
    }

    static void OnDecoded(void* param, const char16_t text[]) { *static_cast<std::u16string*>(param) = text; }

    std::u16string Decode(const std::u16string& coded) {
        // A start value that no expected text equals, so a text that decodes to nothing can still
        // be told from a result that has not come.
        std::u16string text = u"\xFFFF";
        TextDecode(coded.c_str(), OnDecoded, &text);
        WaitUntil([&] {
            TextUpdate(1);
            return text != u"\xFFFF";
        }, 5000);
        return text;
    }

    // Dumps and ticks the text module until the result arrives.
    void DumpAndWait() {
        // The count is taken before the dump starts, so a notice printed at once is noticed as
        // well. The notice comes after the writing, so the file can be read once the wait is over.
        const size_t before = g_chatRec.printed.size();
        ChatLogDump();
        WaitUntil([&] {
            TextUpdate(1);
            return g_chatRec.printed.size() > before;
        }, 5000);
    }

    TempFolder m_strings;
};

TEST_F(ChatDumpTest, TheFileHoldsTheShownLinesAsUtf16WithCrLf) {
    PrefSetFlag(4, 1);  // hides comm type 0
    // Type 0 is stored but hidden by the preference, and type 7 is never stored, so four of the
    // six lines reach the file.
    std::vector<std::pair<uint32_t, std::u16string>> lines = {
        {1, ChatPlain(8, u"one on 1")},   {0, ChatPlain(8, u"hidden on 0")},
        {10, ChatPlain(8, u"notice \u00e9\u4e2d")}, {40, ChatPlain(8, u"server channel 40")},
        {7, ChatPlain(8, u"never logged")}, {14, ChatNameText(3, u"Ann", u"Bob")},
    };
    for (const auto& [type, coded] : lines)
        ChatLogAdd(coded.c_str(), type);
    ChatLogAdd(u"plain words, no coded text", 1);  // left out with a line of its own

    LogCapture errors;
    DumpAndWait();
    EXPECT_EQ(errors.Count(u"no coded text"), 1u);
    ASSERT_EQ(DumpNames(), std::vector<std::string>{"kv001.txt"});
    const std::string file = ReadFileText((Dumps() / "kv001.txt").string());
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.substr(file.size() - 2), std::string(2, '\0'));  // one final zero unit
    const std::string decoded = IconvConvert("UTF-8", "UTF-16LE", file.data(), file.size() - 2);

    std::u16string expected;
    // The separator is a coded string too. Decoding it here keeps the expectation independent of
    // its text in the string files.
    const std::u16string blank = Decode(ChatCoded(TextEncodeString(CHAT_STR_BLANK_LINE)));
    for (const auto& [type, coded] : lines) {
        if (type == 0 || type == 7)
            continue;
        expected += Decode(coded) + blank + blank;
    }
    std::u16string crlf;
    // The expected text is built with plain line feeds and converted as a whole, because the feeds
    // may come from the decoded strings as well.
    for (char16_t c : expected) {
        if (c == u'\n')
            crlf += u'\r';
        crlf += c;
    }
    EXPECT_EQ(decoded, IconvConvert("UTF-8", "UTF-16LE", crlf.data(), crlf.size() * 2));
    EXPECT_NE(decoded.find("server channel 40"), std::string::npos);
    EXPECT_EQ(decoded.find("hidden"), std::string::npos);

    // The notice names the file; the next dump takes the next number.
    ASSERT_EQ(g_chatRec.printed.back().commType, CHAT_COMM_NOTICE);
    const std::u16string path = m_folder.PathW("ChatDumps/kv001.txt");
    EXPECT_EQ(g_chatRec.printed.back().coded, ChatPlain(CHAT_STR_DUMP_WRITTEN, path.c_str()));
    DumpAndWait();
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"kv001.txt", "kv002.txt"}));
    PrefSetFlag(4, 0);
}

TEST_F(ChatDumpTest, LineFeedsAreWrittenAsCrLf) {
    ChatLogWriteDump(u"a\nb\n\nc");
    const std::string file = ReadFileText((Dumps() / "kv001.txt").string());
    // The size of the array includes its end, so the comparison covers the final zero unit: ten
    // units, 20 bytes.
    const char16_t    want[] = u"a\r\nb\r\n\r\nc";
    EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(want), sizeof(want)));
}

TEST_F(ChatDumpTest, AnEmptyOrAllHiddenLogWritesNoFile) {
    // The first dump finds no lines at all. The second finds only one, which preference 6 hides,
    // since type 7 was not stored.
    ChatLogDump();
    ChatLogAdd(ChatPlain(8, u"hidden").c_str(), 6);
    ChatLogAdd(ChatPlain(8, u"never").c_str(), 7);
    PrefSetFlag(6, 1);
    ChatLogDump();
    // There is no result to wait for, so some ticks give a wrongly started dump the chance to show
    // itself.
    for (int i = 0; i < 20; ++i)
        TextUpdate(1);
    EXPECT_TRUE(DumpNames().empty());
    EXPECT_TRUE(g_chatRec.printed.empty());
    PrefSetFlag(6, 0);
}

// A number above the largest is taken first, so after a lone 005 comes 006 and not 001.
TEST_F(ChatDumpTest, NumbersFollowTheLargestThenTheLowestFree) {
    struct Row {
        uint32_t    from, to;
        const char* next;  // null: every name is taken
    };
    const Row rows[] = {
        {5, 5, "kv006.txt"},
        {1, 999, "kv000.txt"},      // 000 only when 999 is taken
        {0, 999, nullptr},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(Dumps());
        Touch(row.from, row.to);
        if (row.from == 1)
            std::filesystem::remove(Dumps() / "kv500.txt");  // the lowest free after 999 is 000, not 500
        // If this name counted, the first row would go on at 013 and not at 006.
        WriteFileText((Dumps() / "kv12.txt").string(), "x");   // not of the pattern
        g_chatRec.printed.clear();
        ChatLogWriteDump(u"text");
        if (row.next) {
            EXPECT_TRUE(std::filesystem::exists(Dumps() / row.next)) << row.next;
            ASSERT_EQ(g_chatRec.printed.size(), 1u);
            EXPECT_EQ(g_chatRec.printed[0].coded,
                      ChatPlain(CHAT_STR_DUMP_WRITTEN, m_folder.PathW(std::string("ChatDumps/") + row.next).c_str()));
        } else {
            ASSERT_EQ(g_chatRec.printed.size(), 1u);
            EXPECT_EQ(g_chatRec.printed[0].coded, ChatPlain(CHAT_STR_DUMP_NAMES_FULL, m_folder.PathW("ChatDumps").c_str()));
            // The thousand names from 000 to 999 and kv12.txt: nothing was added and nothing
            // overwritten.
            EXPECT_EQ(DumpNames().size(), 1001u);
        }
    }
    // A folder that cannot be made: nothing written, nothing printed.
    WriteFileText(m_folder / "blocked", "a file where the folder would go");
    ChatSetUserDataPathForTest(m_folder.PathW("blocked").c_str());
    g_chatRec.printed.clear();
    ChatLogWriteDump(u"text");
    EXPECT_TRUE(g_chatRec.printed.empty());
}

TEST_F(ChatDumpTest, AWriteFailingAtAnyStepLeavesNoFileUnderADumpName) {
    // 3000 units and the final zero make 3001 units of two bytes. In chunks of 1000 bytes that is
    // six full writes and one of 2 bytes.
    const std::u16string text(3000, u'w');  // 6002 bytes: many short writes
    constexpr uint32_t   kChunk = 1000;
    uint32_t             writes = 0;
    {
        // A first run that succeeds counts the writes, so the loop below can stop at each of them.
        // The block ends the faults before the next run.
        FileFaults faults;
        faults.Shorten(FAULT_WRITE, kChunk, -1);
        ChatLogWriteDump(text.c_str());
        writes = uint32_t(faults.Calls(FAULT_WRITE).size());
    }
    ASSERT_EQ(writes, 7u);
    std::filesystem::remove_all(Dumps());
    g_chatRec.printed.clear();
    // Other files may be left behind. Only names of the dump form, nine characters starting with
    // kv, must be absent, and no notice may claim a file.
    auto noDumpName = [&](int32_t step) {
        EXPECT_TRUE(g_chatRec.printed.empty()) << step;
        for (const std::string& name : DumpNames())
            EXPECT_FALSE(name.rfind("kv", 0) == 0 && name.size() == 9) << step << " left " << name;
    };
    {
        FileFaults faults;
        faults.Fail(FAULT_WRITE, 5, -1);
        ChatLogWriteDump(text.c_str());
    }
    noDumpName(-1);
    // Step k: write k is held until every later write and the sync fail, so
    // that k + 1 writes reach the disk (after the last one, the sync fails).
    for (uint32_t k = 0; k < writes; ++k) {
        g_chatRec.printed.clear();
        FileFaults faults;
        faults.Shorten(FAULT_WRITE, kChunk, -1);
        // Holds the write that begins after k full chunks. For k = 0 the first 1000 bytes get
        // through and the second write fails. For k = 6 all seven get through and only the sync
        // fails.
        faults.Hold(uint64_t(k) * kChunk);
        // The property context is set per thread, so the writer has to take over the test's own
        // before it calls the chat module.
        PropContext* context = m_context;
        std::thread  writer([&] {
            PropContextSet(context);
            ChatLogWriteDump(text.c_str());
            PropContextSet(nullptr);
        });
        // The failures may be switched on only once write k is under way. Set earlier, they would
        // hit that write or one before it.
        EXPECT_TRUE(WaitUntil([&] { return faults.Calls(FAULT_WRITE).size() == k + 1; }));
        faults.Fail(FAULT_WRITE, 5, -1);
        faults.Fail(FAULT_SYNC, 5, -1);
        faults.Release();
        // The join comes before the check, which reads the recorder and the folder that the writer
        // may still be changing.
        writer.join();
        noDumpName(int32_t(k));
    }
}

}  // namespace
