// The character messages over their real formats: the server's side is
// encoded here from the test's own values with the message layer's encoder,
// the client's decoder hands each record to the registered handlers, and the
// interface's side is recorded as broadcast. Requests are read back from the
// packed records by the formats' layout written out here.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Friend/FriendInt.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "support/CharRequests.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// The protocol number of this suite, on which SetUp registers the mission client's handlers as
// well as the character ones.
constexpr uint32_t kCharProtocol = 0x3D;

// Each row gives a broadcast's code, its number of words and a bit mask of the words that are
// texts. For the hint, 0xE has bits 1, 2 and 3 set, so words 1 to 3 of its 9 are texts. A wrong
// mask would record a number as a text or a text as a bare pointer.
const std::initializer_list<UiMsgCode> kCodes = {
    {CHAR_UI_ACCT_NAME_NEW, 1, 1},   {CHAR_UI_ACCT_NAME, 1, 1},     {CHAR_UI_ACCT_VALUES, 1, 1},
    {CHAR_UI_TEXT, 0, 0},            {CHAR_UI_NOTICE, 5, 3},        {CHAR_UI_FLOATS, 2, 0},
    {CHAR_UI_FLOATS_AGENT, 3, 0},    {CHAR_UI_FLOATS_POSITION, 6, 0}, {CHAR_UI_TENTHS, 2, 0},
    {CHAR_UI_HINT, 9, 0xE},          {CHAR_UI_HINT_VALUE, 1, 0},    {CHAR_UI_SERVER_NOTICE, 4, 2},
    {CHAR_UI_DIALOG_TEXT, 3, 4},     {CHAR_UI_NAMED_TEXT, 5, 6},    {CHAR_UI_ID_TEXT, 4, 2},
    {CHAR_UI_NAME_KIND, 2, 2},       {CHAR_UI_CHAT_PLAYER, 2, 2},   {CHAR_UI_CHAT_AGENT, 5, 6},
    {CHAR_UI_CHAT_SENDER, 4, 14},    {CHAR_UI_CHAT_PLAYER_ID, 3, 2},
};

// A message sent with Recv passes through the decoder to its handler; what the handler broadcasts
// lands in m_log and what it logs in m_capture. Both are new for each test.
class CharMsgTest : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kCharProtocol, {MissionCliRegisterMessages, CharMsgRegisterMessages}); }
    void TearDown() override {
        // The friend list has its own clear; without it an ignored name could silence speakers in
        // later tests.
        FriendClear();
        CloseProtocol();
    }

    // Message 93 adds a piece to the first text buffer, textAccum[0]. Nothing is shown until one
    // of the closing messages 94 to 97 arrives.
    void Chunk(const std::u16string& text) { Recv({93, Text(text.c_str())}); }

    UiMsgLog             m_log{kCodes};
    LogCapture           m_capture;
};

// A recorded word is as wide as a pointer while the float's bits fill 32, so the word is narrowed
// before its bits are reinterpreted.
float AsFloat(uintptr_t word) {
    return std::bit_cast<float>(uint32_t(word));
}

// ---- Account name data ----

TEST_F(CharMsgTest, AccountNameDataIsCreatedThenChanged) {
    // Message 48 creates the data, 49 changes just the name and 50 just the six values. The last
    // two need the data to exist already.
    Recv({48, Text(u"Account"), 1, 2, 3, 4, 5, 6});
    const CharCliAcctNameData* data = CharCliGetAcctNameData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::u16string(data->name), u"Account");
    EXPECT_EQ(data->values[5], 6u);
    ASSERT_EQ(m_log.Of(CHAR_UI_ACCT_NAME_NEW).size(), 1u);
    EXPECT_EQ(m_log.Of(CHAR_UI_ACCT_NAME_NEW)[0].texts[0], u"Account");
    Recv({49, Text(u"Renamed")});
    EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Renamed");
    Recv({50, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(CharCliGetAcctNameData()->values[0], 11u);
    // The name set by message 49 has to survive the new values.
    EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Renamed");
    EXPECT_EQ(m_log.Of(CHAR_UI_ACCT_VALUES).size(), 1u);
    EXPECT_EQ(CharCliGetDroppedCount(), 0u);
    CharCliReset();
    EXPECT_EQ(CharCliGetAcctNameData(), nullptr);
}

// Mended: a second account message ended the process.
TEST_F(CharMsgTest, ASecondAccountMessageReplacesTheFirst) {
    Recv({48, Text(u"First"), 1, 2, 3, 4, 5, 6});
    Recv({48, Text(u"Second"), 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(std::u16string(CharCliGetAcctNameData()->name), u"Second");
    EXPECT_EQ(CharCliGetAcctNameData()->values[0], 9u);
    // The second message is counted and logged as unexpected, yet its name and values are taken
    // and the interface is told again.
    EXPECT_EQ(CharCliGetDroppedCount(), 1u);
    EXPECT_EQ(m_capture.Count(u"Char: message 48"), 1u);
    EXPECT_EQ(m_log.Of(CHAR_UI_ACCT_NAME_NEW).size(), 2u);
}

// ---- Coded-text lines ----

TEST_F(CharMsgTest, ThreeChunksThenAClosingMessageGiveOneCodedText) {
    std::u16string coded = TextAppendString(TextAppendString(Coded(2729).c_str(), 10), 11);
    // Guards the split below, which needs a unit for each of its three pieces.
    ASSERT_GE(coded.size(), 3u);
    // The first two pieces are one unit each, so the cuts fall inside the coded text and no piece
    // needs to be valid alone. Only the joined text is parsed.
    Chunk(coded.substr(0, 1));
    Chunk(coded.substr(1, 1));
    Chunk(coded.substr(2));
    // The buffer holds one closing zero however many pieces came, so each new piece has to
    // overwrite the zero of the last.
    ASSERT_EQ(CharCliGetContext()->textAccum[0].Count(), coded.size() + 1);
    std::u16string expected = TextParseCoded(coded.c_str(), 13, 15, CharCliPlayerGetName);
    Recv({97, 3, 4});
    auto lines = m_log.Of(CHAR_UI_CHAT_PLAYER_ID);
    ASSERT_EQ(lines.size(), 1u);
    // The order changes on the way: the message carries 3 and then 4, while the broadcast has 4
    // first and 3 last.
    EXPECT_EQ(lines[0].words[0], 4u);
    EXPECT_EQ(lines[0].texts[1], expected);
    EXPECT_EQ(lines[0].words[2], 3u);
    EXPECT_EQ(CharCliGetContext()->textAccum[0].Count(), 0u);
}

TEST_F(CharMsgTest, EveryClosingMessageWithoutChunksIsInvalid) {
    const Slots closings[] = {{94, 1, 2}, {95, 7, 2, Text(u"spk")}, {96, 2, Text(u"Name"), Text(u"TAG")}, {97, 1, 2}};
    for (const Slots& closing : closings) {
        // Cleared on each round so that the count of 1 belongs to this closing message alone.
        m_capture.Clear();
        Recv(closing);
        EXPECT_EQ(m_capture.Count(u"Invalid coded string received from server"), 1u) << closing[0];
    }
    // An invalid text is dropped the same way and the next chunk starts afresh.
    m_capture.Clear();
    Chunk(u"not coded");
    Recv({96, 2, Text(u"Name"), Text(u"TAG")});
    EXPECT_EQ(m_capture.Count(u"Invalid coded string received from server"), 1u);
    // A text that fails to parse must still empty the buffer, or it would spoil the line that
    // follows.
    EXPECT_EQ(CharCliGetContext()->textAccum[0].Count(), 0u);
    for (uint32_t code : {CHAR_UI_CHAT_PLAYER, CHAR_UI_CHAT_AGENT, CHAR_UI_CHAT_SENDER, CHAR_UI_CHAT_PLAYER_ID})
        EXPECT_TRUE(m_log.Of(code).empty());
}

TEST_F(CharMsgTest, PlayerLinesCarryTheSpeakersMarker) {
    std::u16string coded = Coded(2729);
    std::u16string plain = TextParseCoded(coded.c_str(), 13, 15, CharCliPlayerGetName);
    // Word 3 of the record is the appearance word. With 1 in its slot 6 the line gets string 10
    // appended, with 0 it gets string 11. Creating record 3 leaves four records, so player 9 has
    // none.
    CharCliPlayerGetRecord(2)[3] = CharDataAppearancePack(6, 1);
    CharCliPlayerGetRecord(3)[3] = 0;
    CharCliSetControlledPlayer(2);
    struct Case {
        uint32_t       player;
        std::u16string text;
    };
    const Case cases[] = {
        {0, TextAppendString(plain.c_str(), 10)},   // the controlled player's marker
        {3, TextAppendString(plain.c_str(), 11)},
        {9, plain},                                 // beyond the records: none
    };
    for (const Case& c : cases) {
        m_log.Clear();
        Chunk(coded);
        Recv({94, c.player, 5});
        auto lines = m_log.Of(CHAR_UI_CHAT_PLAYER);
        ASSERT_EQ(lines.size(), 1u) << c.player;
        EXPECT_EQ(lines[0].words[0], 5u);
        EXPECT_EQ(lines[0].texts[1], c.text) << c.player;
    }
}

TEST_F(CharMsgTest, AgentAndSenderLinesPassTheirFields) {
    std::u16string coded = Coded(2729);
    Chunk(coded);
    const char16_t speaker[] = u"\u0ba9\u0107Ann\u0001";  // string 2729 with the literal "Ann"
    Recv({95, 0x1234, 7, Text(speaker)});
    auto agent = m_log.Of(CHAR_UI_CHAT_AGENT);
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0].words[0], 7u);
    // The speaker's name goes to the interface still coded, unlike the line's text, which has been
    // parsed by then.
    EXPECT_EQ(agent[0].texts[2], speaker);
    EXPECT_EQ(agent[0].words[3], 0x1234u);
    EXPECT_EQ(agent[0].words[4], 0u);
    Chunk(coded);
    Recv({96, 3, Text(u"Sender Name"), Text(u"TAGS")});
    auto sender = m_log.Of(CHAR_UI_CHAT_SENDER);
    ASSERT_EQ(sender.size(), 1u);
    EXPECT_EQ(sender[0].words[0], 3u);
    EXPECT_EQ(sender[0].texts[2], u"Sender Name");
    EXPECT_EQ(sender[0].texts[3], u"TAGS");
}

// The chat log nests the speaker's name as a coded text: a plain or broken
// one from the server is dropped with the line, not handed on.
TEST_F(CharMsgTest, AnAgentLineWhoseSpeakerIsNotCodedIsDropped) {
    std::u16string coded = Coded(2729);
    // Three ways to fail: a plain name, an empty one, and a coded one that lacks its closing unit.
    for (const char16_t* speaker : {u"Ann", u"", u"\u0ba9\u0107Ann"}) {
        m_capture.Clear();
        Chunk(coded);
        Recv({95, 0x1234, 7, Text(speaker)});
        EXPECT_EQ(m_capture.Count(u"Invalid coded string received from server"), 1u);
        // The line itself was good, but it is thrown away with its bad speaker so that it can't
        // run into the next one.
        EXPECT_EQ(CharCliGetContext()->textAccum[0].Count(), 0u);
    }
    EXPECT_TRUE(m_log.Of(CHAR_UI_CHAT_AGENT).empty());
}

TEST_F(CharMsgTest, AnIgnoredSpeakersLineIsDropped) {
    uint8_t noGuid[16] = {};
    FriendTableAdd(2, 0, noGuid, u"Pest", u"Pest");  // ignored
    // The ignored name has to match the record's second, plain name: messages 94 and 97 carry only
    // the player id 4, so the name is looked up there. Message 96 brings the name itself.
    CharCliPlayerSetNames(4, u"coded", u"Pest");
    std::u16string coded = Coded(2729);
    for (const Slots& closing : {Slots{96, 1, Text(u"Pest"), Text(u"")}, Slots{94, 4, 1}, Slots{97, 4, 1}}) {
        Chunk(coded);
        Recv(closing);
        // An ignored line is dropped whole: the buffer is emptied as if the line had been shown.
        EXPECT_EQ(CharCliGetContext()->textAccum[0].Count(), 0u) << closing[0];
    }
    EXPECT_TRUE(m_log.entries.empty());
    // Ignoring a speaker is normal, so it must not be logged as a bad text.
    EXPECT_FALSE(m_capture.Has(u"Invalid coded string"));
}

// Any stretch of twice the interval's messages holds exactly two of the
// log's progress lines, wherever the count stood before.
TEST_F(CharMsgTest, EveryHundredThousandMessagesLeaveOneLogLine) {
    // Already in decoded form, the id followed by the six values, so the dispatch can be called
    // without the encoder and decoder. There is no account here, so the count includes messages
    // that their handler turns away.
    const uint32_t record[] = {50, 11, 12, 13, 14, 15, 16};
    for (uint64_t i = 0; i < 2 * CHAR_MSG_LOG_EVERY; ++i)
        CharMsgDispatch(record, nullptr);
    EXPECT_EQ(m_capture.Count(u" character messages handled"), 2u);
}

TEST_F(CharMsgTest, TwoLongChunksMakeOneDialogueText) {
    std::u16string a(121, u'a'), b(121, u'b');
    Recv({128, Text(a.c_str())});
    Recv({128, Text(b.c_str())});
    // 121 + 121 units and one closing zero make 243. Message 128 fills the second buffer, so
    // dialogue and chat lines can't mix.
    EXPECT_EQ(CharCliGetContext()->textAccum[1].Count(), 243u);
    Recv({129, 0x77});
    auto dialog = m_log.Of(CHAR_UI_DIALOG_TEXT);
    ASSERT_EQ(dialog.size(), 1u);
    EXPECT_EQ(dialog[0].words[0], 1u);
    EXPECT_EQ(dialog[0].words[1], 0x77u);
    // Dialogue text is passed on as it came; unlike the chat lines it is not parsed as coded text.
    EXPECT_EQ(dialog[0].texts[2], a + b);
    // Emptied: the next one passes null.
    Recv({129, 0x78});
    dialog = m_log.Of(CHAR_UI_DIALOG_TEXT);
    ASSERT_EQ(dialog.size(), 2u);
    // Read as a word, because the point is that the pointer is null and not that the text is
    // empty.
    EXPECT_EQ(dialog[1].words[2], 0u);
}

// Mended: the buffers grew without a bound on a hostile stream of chunks.
TEST_F(CharMsgTest, ALineBeyondItsBoundIsDroppedWhole) {
    std::u16string chunk(121, u'x');
    // 65536 / 121 is 541, so the loop sends 543 chunks. The first 541 hold 65461 units and fit,
    // number 542 goes past the bound, and number 543 arrives after the line has been given up.
    for (uint32_t i = 0; i < 65536 / 121 + 2; ++i) {
        Recv({93, Text(chunk.c_str())});
        Recv({128, Text(chunk.c_str())});
    }
    EXPECT_LE(CharCliGetContext()->textAccum[0].Count(), 65536u);
    // The late chunk neither starts a new line nor counts as a second drop: a line given up stays
    // so until its closing message.
    EXPECT_EQ(CharCliGetDroppedCount(), 2u);  // one line per buffer
    Recv({97, 1, 1});
    EXPECT_TRUE(m_capture.Has(u"Invalid coded string received from server"));
    Recv({129, 5});
    ASSERT_EQ(m_log.Of(CHAR_UI_DIALOG_TEXT).size(), 1u);
    // For dialogue the closing message of a dropped line still reaches the interface, with a null
    // text, whereas the chat line above ends in a log line.
    EXPECT_EQ(m_log.Of(CHAR_UI_DIALOG_TEXT)[0].words[2], 0u);
    // The next line starts afresh.
    std::u16string coded = Coded(2729);
    Chunk(coded);
    Recv({97, 1, 1});
    EXPECT_EQ(m_log.Of(CHAR_UI_CHAT_PLAYER_ID).size(), 1u);
}

// ---- Values relayed to the interface ----

TEST_F(CharMsgTest, RelayedValuesReachTheInterfaceAsTheyCame) {
    Recv({51, Text(u"plain text")});
    // Empty texts are relayed as null, as the checks on the first notice show; the second notice
    // has real texts to compare with.
    Recv({61, Text(u""), Text(u""), 3, 0xFF00FF00});
    Recv({61, Text(u"Title"), Text(u"Body"), 4, 5});
    Recv({69, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(-2.0f)});
    Recv({70, 1, std::bit_cast<uint32_t>(0.25f), 0x99});
    Recv({71, 8, std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(10.5f), std::bit_cast<uint32_t>(-4.0f), 2});
    Recv({107, 10, 0xABC});
    Recv({122, 0x55, Text(u"t1"), Text(u"t2"), Text(u"t3"), 0, 1, 2, 3, 4});
    Recv({122, 0x56, Text(u""), Text(u""), Text(u""), 3, 0, 0, 0, 0});
    Recv({123, 42});
    Recv({126, 2, Text(u"notice"), 7, 8});
    Recv({158, 0x33, Text(u"Named"), 6, Text(u"said")});
    Recv({165, 0x44, Text(u"id text")});
    Recv({253, Text(u"Name"), 9});

    // Entries are fetched by code, so the checks below don't depend on the order in which
    // different messages were sent.
    ASSERT_EQ(m_log.Of(CHAR_UI_TEXT).size(), 1u);
    EXPECT_NE(m_log.Of(CHAR_UI_TEXT)[0].words[0], 0u);  // the text itself, valid only during the broadcast
    auto notice = m_log.Of(CHAR_UI_NOTICE);
    ASSERT_EQ(notice.size(), 2u);
    EXPECT_EQ(notice[0].words[0], 0u);
    EXPECT_EQ(notice[0].words[1], 0u);
    EXPECT_EQ(notice[0].words[2], 3u);
    // This word is not in the message: the handler puts -1.0 between the two numbers it relays.
    EXPECT_EQ(AsFloat(notice[0].words[3]), -1.0f);
    EXPECT_EQ(notice[0].words[4], 0xFF00FF00u);
    EXPECT_EQ(notice[1].texts[0], u"Title");
    EXPECT_EQ(notice[1].texts[1], u"Body");
    auto floats = m_log.Of(CHAR_UI_FLOATS);
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(AsFloat(floats[0].words[0]), 1.5f);
    EXPECT_EQ(AsFloat(floats[0].words[1]), -2.0f);
    auto agent = m_log.Of(CHAR_UI_FLOATS_AGENT);
    ASSERT_EQ(agent.size(), 1u);
    EXPECT_EQ(agent[0].words[2], 0x99u);
    auto position = m_log.Of(CHAR_UI_FLOATS_POSITION);
    ASSERT_EQ(position.size(), 1u);
    EXPECT_EQ(position[0].words[0], 8u);
    EXPECT_EQ(AsFloat(position[0].words[2]), 10.5f);
    EXPECT_EQ(AsFloat(position[0].words[3]), -4.0f);
    EXPECT_EQ(position[0].words[4], 2u);
    EXPECT_EQ(position[0].words[5], 0u);
    auto tenths = m_log.Of(CHAR_UI_TENTHS);
    ASSERT_EQ(tenths.size(), 1u);
    EXPECT_EQ(tenths[0].words[0], 0xABCu);
    EXPECT_EQ(AsFloat(tenths[0].words[1]), 2.0f);
    auto hint = m_log.Of(CHAR_UI_HINT);
    ASSERT_EQ(hint.size(), 2u);
    EXPECT_EQ(hint[0].words[0], 0x55u);
    EXPECT_EQ(hint[0].texts[1], u"t1");
    EXPECT_EQ(hint[0].texts[3], u"t3");
    EXPECT_EQ(hint[0].words[4], 1u);
    EXPECT_EQ(hint[0].words[6], 3u);
    // Worked out from the first number after the texts: 0 gives 500 here and 3 gives 3500 in the
    // second hint, which fits 500 plus 1000 for each unit.
    EXPECT_EQ(hint[0].words[7], 500u);
    EXPECT_EQ(hint[0].words[8], 4u);
    EXPECT_EQ(hint[1].words[7], 3500u);
    ASSERT_EQ(m_log.Of(CHAR_UI_HINT_VALUE).size(), 1u);
    EXPECT_EQ(m_log.Of(CHAR_UI_HINT_VALUE)[0].words[0], 42u);
    auto server = m_log.Of(CHAR_UI_SERVER_NOTICE);
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0].words[0], 2u);
    EXPECT_EQ(server[0].texts[1], u"notice");
    EXPECT_EQ(server[0].words[3], 8u);
    auto named = m_log.Of(CHAR_UI_NAMED_TEXT);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].words[0], 0x33u);
    EXPECT_EQ(named[0].texts[1], u"Named");
    EXPECT_EQ(named[0].texts[2], u"said");
    // The number came before the last text in the message but goes after it in the broadcast.
    EXPECT_EQ(named[0].words[4], 6u);
    auto idText = m_log.Of(CHAR_UI_ID_TEXT);
    ASSERT_EQ(idText.size(), 1u);
    EXPECT_EQ(idText[0].texts[1], u"id text");
    auto nameKind = m_log.Of(CHAR_UI_NAME_KIND);
    ASSERT_EQ(nameKind.size(), 1u);
    EXPECT_EQ(nameKind[0].words[0], 9u);
    EXPECT_EQ(nameKind[0].texts[1], u"Name");
}

// ---- Malformed messages (each ended the process before) ----

struct Malformed {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char*     name;
    Slots           slots;
    const char16_t* line;
};

class CharMsgMalformedTest : public CharMsgTest, public ::testing::WithParamInterface<Malformed> {};

// A refused message leaves one log line and one count and nothing else: no broadcast, no account
// data and no answer to the server.
TEST_P(CharMsgMalformedTest, IsDroppedWithItsLineAndChangesNothing) {
    Recv(GetParam().slots);
    EXPECT_EQ(m_capture.Count(GetParam().line), 1u);
    EXPECT_EQ(CharCliGetDroppedCount(), 1u);
    EXPECT_TRUE(m_log.entries.empty());
    EXPECT_EQ(CharCliGetAcctNameData(), nullptr);
    EXPECT_TRUE(Sent().empty());
}

// The first two cases come before any account exists. In the third, 0x10000001 is hint id 1 with
// bit 28 set as well, and that bit makes the handler refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharMsgMalformedTest,
    ::testing::Values(Malformed{"NameBeforeAccount", {49, Text(u"Early")}, u"Char: message 49: no account"},
                      Malformed{"ValuesBeforeAccount", {50, 1, 2, 3, 4, 5, 6}, u"Char: message 50: no account"},
                      Malformed{"HintWithTheClientsBit",
                                {122, 0x10000001, Text(u""), Text(u""), Text(u""), 0, 0, 0, 0, 0},
                                u"Char: message 122: hint id 0x10000001"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// Each row has a dispatch of its own, its id's layout and handler fixed in it.
TEST_F(CharMsgTest, EveryReceiveRowIsHandled) {
    const MsgSendRow*         rows = g_msgGameCharacterRecv;
    // insert reports false for a function already in the set, so two rows sharing one dispatch
    // would fail.
    std::set<MsgDispatchProc> dispatches;
    for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i) {
        // The row is looked up in the channel by its id, which shows that the handler was really
        // registered and not merely listed in the table.
        const MsgRecvRow* row = MsgChannelGetRecvFormat(m_channel, rows[i].format[0]);
        ASSERT_TRUE(row) << rows[i].format[0];
        ASSERT_TRUE(row->dispatch) << rows[i].format[0];
        EXPECT_TRUE(dispatches.insert(row->dispatch).second) << rows[i].format[0];
    }
}

// ---- Requests ----

uint32_t Word(const std::vector<uint8_t>& record, uint32_t slot) {
    uint32_t v;
    // Copied because a byte vector promises no alignment for a 32-bit read.
    std::memcpy(&v, record.data() + 4 * slot, 4);
    return v;
}

// Takes an offset in bytes, unlike Word, which counts 4-byte slots. It reads up to a zero, so it
// relies on the request having kept one inside the field.
std::u16string TextAt(const std::vector<uint8_t>& record, uint32_t byteOffset) {
    std::u16string s;
    for (uint32_t at = byteOffset;; at += 2) {
        char16_t c;
        std::memcpy(&c, record.data() + at, 2);
        if (!c)
            return s;
        s += c;
    }
}

TEST_F(CharMsgTest, RequestsAreCutToTheirFields) {
    // The values 100 to 119 are more than either request can hold, and each tells its own index:
    // the last one kept shows where the cut fell.
    uint32_t values[20];
    for (uint32_t i = 0; i < 20; ++i)
        values[i] = 100 + i;
    CharMsgSend16(7, values, 20, values, 20);
    CharMsgSend93(8, values, 10);
    std::u16string longName(40, u'n');
    CharMsgSend54(1, longName.c_str(), u"TAGTAGTAG");
    std::u16string longer(130, u'm');
    CharMsgSend78(2, longer.c_str());
    ASSERT_EQ(Sent().size(), 4u);
    // 16: id, agent, count, 16 attributes, count, 16 ranks.
    const auto& r16 = Sent()[0];
    EXPECT_EQ(r16.size(), 4u * (3 + 16 + 1 + 16));
    EXPECT_EQ(Word(r16, 1), 7u);
    // The count is cut along with the list, so the server is never told of more entries than the
    // record holds.
    EXPECT_EQ(Word(r16, 2), 16u);
    EXPECT_EQ(Word(r16, 3 + 15), 115u);
    // Slot 19 is 3 + 16, right after the full attribute list; the ranks have a count of their own.
    EXPECT_EQ(Word(r16, 19), 16u);
    // 93: id, agent, count, 8 skills.
    const auto& r93 = Sent()[1];
    EXPECT_EQ(Word(r93, 2), 8u);
    EXPECT_EQ(Word(r93, 10), 107u);
    // 54: id, value, name (32 units), tag (6 units).
    EXPECT_EQ(TextAt(Sent()[2], 8), std::u16string(31, u'n'));
    // The tag starts after two 4-byte slots and 32 units of 2 bytes, at 8 + 64. Its six units hold
    // five letters and the zero.
    EXPECT_EQ(TextAt(Sent()[2], 8 + 64), u"TAGTA");
    // 78: id, value, name (122 units).
    EXPECT_EQ(TextAt(Sent()[3], 8), std::u16string(121, u'm'));
}

TEST_F(CharMsgTest, KnotsArePackedAndTransactionsChooseTheirFormat) {
    // The first half of a knot goes into the low 16 bits and the second into the high ones, so {1,
    // 2} packs to 0x00020001. The second knot would show a high bit spilling from one half into
    // the other.
    const CharMsgKnot knots[] = {{1, 2}, {0xFFFF, 0x8000}};
    CharMsgSend43(9, knots, 2);
    // No knots is a valid request, sent with a count of 0; the null pointer is fine because
    // nothing is read from it.
    CharMsgSend43(9, nullptr, 0);
    const uint32_t give[] = {11, 12, 13}, recv[] = {21, 22};
    const uint8_t  quantities[] = {5, 6};
    // With no quantities on either side the short message 74 is enough; one list of quantities, as
    // in the next call, makes it message 77.
    CharMsgSendTransact(1, 2, give, 3, nullptr, 3, recv, 2, nullptr);
    CharMsgSendTransact(1, 2, give, 3, nullptr, 3, recv, 2, quantities);
    ASSERT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Word(Sent()[0], 2), 2u);
    EXPECT_EQ(Word(Sent()[0], 3), 0x00020001u);
    EXPECT_EQ(Word(Sent()[0], 4), 0x8000FFFFu);
    EXPECT_EQ(Word(Sent()[1], 0), 43u);
    EXPECT_EQ(Word(Sent()[1], 2), 0u);
    EXPECT_EQ(Word(Sent()[2], 0), 74u);
    // 77: id, kind, value, count, 16 items, count, 16 quantities, value, count, 16 items, count, 16 quantities.
    const auto& r77 = Sent()[3];
    EXPECT_EQ(Word(r77, 0), 77u);
    EXPECT_EQ(Word(r77, 3), 3u);
    EXPECT_EQ(Word(r77, 4 + 2), 13u);
    // The first quantity count follows four slots and 16 items, at byte 80. All lists have room
    // for 16 entries whatever their count, so the offsets are fixed.
    const uint32_t giveQty = 4 * (4 + 16);
    EXPECT_EQ(Word(r77, giveQty / 4), 3u);
    // Quantities take one byte each. The given items came without any, so each of the three is
    // filled in as 1.
    EXPECT_EQ(r77[giveQty + 4], 1);
    EXPECT_EQ(r77[giveQty + 6], 1);
    // 80 + 4 for the count, 16 quantity bytes and 4 for the value put the next count at byte 104.
    const uint32_t recvCount = giveQty + 4 + 16 + 4;
    EXPECT_EQ(Word(r77, recvCount / 4), 2u);
    EXPECT_EQ(Word(r77, recvCount / 4 + 1), 21u);
    const uint32_t recvQty = recvCount + 4 + 64;
    EXPECT_EQ(Word(r77, recvQty / 4), 2u);
    EXPECT_EQ(r77[recvQty + 4], 5);
    EXPECT_EQ(r77[recvQty + 5], 6);
    // The record is sent at its full size of 192 bytes, unused entries included.
    EXPECT_EQ(r77.size(), recvQty + 4 + 16u);
}

// Mended: without a game connection a request ended the process.
TEST_F(CharMsgTest, WithoutAGameConnectionRequestsAreDroppedWithALine) {
    // With the tap taken away there is no game connection left for a request to go to.
    GcGameSendSetTapForTest(nullptr);
    CharMsgSend19();
    CharMsgSend59(3);
    CharMsgSend97(u"name");
    EXPECT_EQ(m_capture.Count(u"no game connection"), 3u);
    EXPECT_TRUE(m_capture.Has(u"Char: message 59 dropped"));
}

// Every send function, as its connection goes away under the windows that
// keep calling: each request is dropped with its own line.
TEST_F(CharMsgTest, WithoutAGameConnectionEveryRequestIsDroppedWithItsLine) {
    GcGameSendSetTapForTest(nullptr);
    for (const CharRequestCase& c : CharRequestCases()) {
        const std::string    id   = std::to_string(c.id);
        // Widening character by character is enough here because the id is made of digits.
        const std::u16string line = u"Char: message " + std::u16string(id.begin(), id.end()) +
                                    u" dropped: no game connection";
        // Counted before the call, so the check holds even if an earlier case has written the same
        // line.
        const size_t before = m_capture.Count(line.c_str());
        c.send();
        EXPECT_EQ(m_capture.Count(line.c_str()), before + 1) << c.id;
    }
    // The total rules out a second line from one request, or a line under another id.
    EXPECT_EQ(m_capture.Count(u"no game connection"), CharRequestCases().size());
    EXPECT_TRUE(Sent().empty());
}

// The character data rows the interface reads through the character client:
// the skill-learning prices by count, normal or reduced (any nonzero flag),
// the last row for every count past the table; none of it is a request.
TEST_F(CharMsgTest, CharDataRowsAreTheLearningPricesAndSendNothing) {
    // Index 0x80000000 would be negative as a signed number; it must be taken as unsigned and land
    // on the last row.
    struct Row {
        uint32_t index, flag;
        int32_t  price;
    } rows[] = {{0, 0, 50},     {0, 1, 25},     {7, 0, 150},   {7, 4, 75},         {14, 0, 475},
                {14, 2, 225},   {20, 0, 1000},  {20, 1, 500},  {25, 0, 1000},      {25, 1, 500},
                {0x80000000, 0, 1000},  {0xFFFFFFFF, 0xFFFFFFFF, 500}};
    for (const Row& r : rows)
        EXPECT_EQ(CharCliGetCharDataRow(r.index, r.flag), r.price) << r.index << " " << r.flag;
    EXPECT_TRUE(Sent().empty());
}

// The windows' preconditions on the request operations' arguments are fatal
// with their texts, one past each range (and a rotation that is no number).
// Named for death tests: GoogleTest runs them first, their children forked.
using CharMsgDeathTest = CharMsgTest;

TEST_F(CharMsgDeathTest, RequestArgumentsOutOfTheirRangesAreFatal) {
    // One more entry than the transaction and compass limits allow. The arrays are real, so it is
    // the count alone that is refused.
    const ItemId      items[17] = {};
    const CharMsgKnot knots[17] = {};
    // The expected text is a regular expression, so its brackets and dots are escaped.
    const char*       rotation  = "\\(rotation >= -1\\.0f\\) && \\(rotation <= 1\\.0f\\)";
    EXPECT_DEATH(CharCliTurn(1.0001f), rotation);
    EXPECT_DEATH(CharCliTurn(-1.0001f), rotation);
    // Any comparison with a NaN is false. The condition states what is allowed and so refuses it,
    // while a test for being below -1 or above 1 would let it through.
    EXPECT_DEATH(CharCliTurn(std::numeric_limits<float>::quiet_NaN()), rotation);
    EXPECT_DEATH(CharCliSetAiMode(5, 3), "mode < CHAR_AI_MODES");
    EXPECT_DEATH(CharCliCommandHotKey(5, 8), "hotKey < CHAR_SKILL_HOTKEYS");
    // Adding needs hero < HEROES, but kicking and releasing accept HEROES itself as well, so their
    // first refused value is 39 and not 38.
    EXPECT_DEATH(CharCliHeroAdd(38), "hero < HEROES");
    // Zero is within the range yet means no hero, so it needs a check of its own.
    EXPECT_DEATH(CharCliHeroAdd(0), "hero != HERO_UNUSED");
    EXPECT_DEATH(CharCliHeroKick(39), "hero <= HEROES");
    EXPECT_DEATH(CharCliHeroKick(0), "hero != HERO_UNUSED");
    EXPECT_DEATH(CharCliMercenaryRelease(39), "hero <= HEROES");
    EXPECT_DEATH(CharCliMercenaryChoose(0, 1), "hero != HERO_UNUSED");
    EXPECT_DEATH(CharCliSendVote(u"a", 6), "vote < CHAR_VOTES");
    EXPECT_DEATH(CharCliTransact(1, 0, 17, items, nullptr, 0, 0, nullptr, nullptr),
                 "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    EXPECT_DEATH(CharCliTraderTransact(1, false, 0, 0, nullptr, 0, 17, items),
                 "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    // The limit here is the size of the message's own item list, which is smaller than the one for
    // transactions: 5 is already too many.
    EXPECT_DEATH(CharCliGuildAddService(1, 2, 5, items), "itemCount <= arrsize\\(message.items\\)");
    EXPECT_DEATH(CharCliCompassDraw(1, 17, knots), "knotCount <= arrsize\\(message.knotData\\)");
}

} // namespace
