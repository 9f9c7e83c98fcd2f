// The command line client's lines as the message layer packs them, the kept
// ring, printed coded lines and the result-code texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Comm/CommCli.h"
#include "Client/Comm/CommCliCmd.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Sends lines through the command line client and reads back what the message layer packed. A sent
// line goes out as message 100 and is also copied into a ring; an incoming message 262 names a
// ring slot to resend. Shutdown after each fixture test empties the slots but leaves the write
// position, so the position carries over between tests and must be read, not assumed to be zero.
constexpr uint32_t kCommProtocol = 0x4C;

class CommCliTest : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kCommProtocol, {CommCliRegisterMessages}); }
    void TearDown() override {
        CommCliShutdown();
        CloseProtocol();
    }
    // The text of a sent message 100, read from its packed record.
    static std::u16string CommSentText(const std::vector<uint8_t>& msg) {
        std::u16string text;
        // Text starts at byte 8, after the 4-byte id and 4-byte value, and ends at a null or the
        // record's end.
        for (size_t at = 8; at + 2 <= msg.size(); at += 2) {
            char16_t c;
            std::memcpy(&c, msg.data() + at, 2);
            if (!c)
                break;
            text += c;
        }
        return text;
    }
};

TEST_F(CommCliTest, LongLinesAreCutOnTheWireAndKeptWhole) {
    const std::u16string line(200, u'x');
    CommCliSendCommand(line.c_str(), 0x1234);
    ASSERT_EQ(Sent().size(), 1u);
    const std::vector<uint8_t>& msg = Sent()[0];
    // 4 id bytes, 4 value bytes and 138 two-byte units make 284: 137 characters and the
    // terminator.
    ASSERT_EQ(msg.size(), 284u);
    uint32_t id, value;
    std::memcpy(&id, msg.data(), 4);
    std::memcpy(&value, msg.data() + 4, 4);
    EXPECT_EQ(id, 100u);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(CommSentText(msg), std::u16string(137, u'x'));
    const CommCliCommandTable* table = CommCliGetCommandTable();
    // The position is the next slot to write, so the newest line is one behind; adding the count
    // before subtracting keeps position 0 from wrapping below zero.
    const uint32_t             slot  = (table->position + COMM_CLI_KEPT_COMMANDS - 1) % COMM_CLI_KEPT_COMMANDS;
    EXPECT_EQ(std::u16string(table->slot[slot]), line) << "the kept copy is whole";
}

TEST_F(CommCliTest, TheSeventeenthLineReplacesTheFirstAndTheRingIsNeverReset) {
    const uint32_t start = CommCliGetCommandTable()->position;
    // Lines run from a to q: q, the seventeenth, lands on a's slot, leaving b as the oldest.
    for (uint32_t i = 0; i < 17; ++i) {
        std::u16string line = u"/line " + std::u16string(1, char16_t(u'a' + i));
        CommCliSendCommand(line.c_str(), i);
    }
    const CommCliCommandTable* table = CommCliGetCommandTable();
    EXPECT_EQ(table->position, (start + 1) % 16);
    EXPECT_EQ(std::u16string(table->slot[start]), u"/line q");
    EXPECT_EQ(std::u16string(table->slot[(start + 1) % 16]), u"/line b");
    CommCliShutdown();
    EXPECT_EQ(table->position, (start + 1) % 16);
    for (char16_t* line : table->slot)
        EXPECT_EQ(line, nullptr);
}

TEST_F(CommCliTest, ResendRequestsForNoKeptLineDoNothing) {
    LogCapture lines;
    // Slots run from 0 to 15, so 16 is the first index past the ring.
    Recv({262, 16});
    Recv({262, 0xFFFFFFFF});
    Recv({262, 4});  // empty after the shutdown of the previous test or never used
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CommCliTest, CodedLinesArePrintedAndInvalidOnesDroppedWithALine) {
    UiMsgLog   log({{COMM_UI_CODED_LINE, 2, 0x2}});
    LogCapture lines;
    const std::u16string coded = Coded(1272);
    CommCliPrintCoded(3, coded.c_str());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].words[0], 3u);
    EXPECT_EQ(log.entries[0].texts[1], coded);
    // The cast lets the braced list deduce a single pointer type; a bare nullptr would not compile
    // here.
    for (const char16_t* bad : {u"not coded", u"", static_cast<const char16_t*>(nullptr)})
        CommCliPrintCoded(4, bad);
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(lines.Count(u"invalid coded line on channel 4 dropped"), 3u);
}

TEST(CommCliErrors, ResultCodesHaveTheirTexts) {
    // Codes 0, 1 and 232 lie outside the other codes listed and share text 1272.
    const struct {
        uint32_t code, text;
    } cases[] = {{2, 1646},  {118, 1646}, {21, 501},  {23, 501},   {28, 715},   {31, 1275}, {36, 499},
                 {37, 500},  {44, 1268},  {52, 1922}, {53, 1920},  {54, 1921},  {55, 1918}, {65, 1924},
                 {91, 502},  {117, 1919}, {123, 1294}, {231, 83574}, {0, 1272}, {1, 1272}, {232, 1272}};
    for (const auto& c : cases)
        EXPECT_EQ(CommCliGetErrorTextId(c.code), c.text) << c.code;
}

} // namespace
