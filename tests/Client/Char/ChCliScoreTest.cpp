// The score history through the server's messages: words collected by 191,
// the whole history laid out by 193 and time slices appended by 194, read
// back by type and column; and the layouts whose words do not fit, which
// leave the tables as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliScore.h"
#include "peer/PeerScenario.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

// Drives the client's score store with packed messages and reads the result back through the
// enumeration, column and slice-count calls. Words sent with 191 pile up in accumWordList until a
// 193 or 194 consumes them, so SendWords has to run before the layout message it belongs to. Words
// builds the input in the order that layout expects, while Column, Types and Snapshot turn the
// stored tables into plain vectors to compare. The tables, the slice count and the collected words
// live in the shared client context, so the steps inside a test build on one another.
constexpr uint32_t kScProtocol = 0x51;

// The word of an entry: type, slice and column tell it apart.
uint32_t ScWord(uint32_t type, uint32_t slice, uint32_t column) {
    // Adding 1 to the type keeps type 0's words from being zero, so a stored word can be told from
    // the zeros that fill earlier slices. ScWord(3, 4, 2) is 0x04000402. The parts stay apart
    // while column is below 0x100 and slice below 0x10000.
    return 0x01000000 * (type + 1) + 0x100 * slice + column;
}

class ChCliScore : public GameMsgTest {
protected:
    void SetUp() override { OpenProtocol(kScProtocol, {CharMsgRegisterMessages}); }
    void TearDown() override {
        // The tables and the count belong to the context and not to the fixture, so without this
        // the next test would start with this one's history.
        CharCliGetContext()->scoreTables.Clear();
        CharCliGetContext()->timeSliceCount = 0;
        CloseProtocol();
    }

    // Sends the words in messages of at most 64.
    void SendWords(const std::vector<uint32_t>& words) {
        // 96 words go as one message of 64 and one of 32, while an empty vector sends no 191 at
        // all. A fatal assertion in here ends just this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        for (size_t at = 0; at < words.size(); at += 64) {
            const size_t n = std::min<size_t>(64, words.size() - at);
            std::vector<uint8_t> bytes(4 * n);
            std::memcpy(bytes.data(), words.data() + at, 4 * n);
            const std::vector<uint8_t> record = PeerScenarioBuild(191, {PeerArg::B(bytes)});
            ASSERT_FALSE(record.empty());
            ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
        }
    }

    // The words of slices [first, first + n) of the types, in the server's order.
    static std::vector<uint32_t> Words(const std::vector<uint32_t>& types, uint32_t first, uint32_t n,
                                       bool typeMajor) {
        // A 193 load takes type-major order, with all slices of one type before the next type. A
        // 194 slice goes type by type within the slice. With n of 1 both orders give the same
        // words.
        std::vector<uint32_t> words;
        if (typeMajor) {
            for (uint32_t t : types)
                for (uint32_t s = first; s < first + n; ++s)
                    for (uint32_t c = 0; c < 3; ++c)
                        words.push_back(ScWord(t, s, c));
        } else {
            for (uint32_t s = first; s < first + n; ++s)
                for (uint32_t t : types)
                    for (uint32_t c = 0; c < 3; ++c)
                        words.push_back(ScWord(t, s, c));
        }
        return words;
    }

    static std::vector<uint32_t> Column(uint32_t type, uint32_t column) {
        TArray<uint32_t> out;
        // The word put in first makes an output array that gets cleared or overwritten show up as
        // a column one entry short.
        out.Add(0xDEAD);  // the column is appended after what is there
        CharCliScoreGetColumn(type, column, &out);
        return std::vector<uint32_t>(out.begin() + 1, out.end());
    }

    static std::vector<uint32_t> Types() {
        std::vector<uint32_t> types;
        uint32_t it = 0;
        for (;;) {
            const uint32_t before = it;
            const uint32_t type   = CharCliScoreEnumTypes(&it);
            // The end is told by the cursor standing still, not by the value returned, because 0
            // is a valid type.
            if (it == before)
                return types;
            types.push_back(type);
        }
    }

    // Every column of every type: what the charts can read.
    static std::vector<std::vector<uint32_t>> Snapshot() {
        // Two types give six columns, and the slice count makes a seventh entry, so a change of
        // the count alone is noticed too.
        std::vector<std::vector<uint32_t>> all;
        for (uint32_t t : Types())
            for (uint32_t c = 0; c < 3; ++c)
                all.push_back(Column(t, c));
        all.push_back({CharCliScoreGetSliceCount()});
        return all;
    }
};

TEST_F(ChCliScore, TheHistoryLoadsThenTakesSlicesInOrder) {
    UiMsgLog ui({{CHAR_UI_SCORES_LOADED, 0, 0}, {CHAR_UI_SCORE_SLICE, 1, 0}});
    // Types 0, 3 and 5; three slices of each, in more than one 191.
    const std::vector<uint32_t> types = {0, 3, 5};
    ASSERT_NO_FATAL_FAILURE(SendWords(Words(types, 0, 3, true)));
    EXPECT_EQ(CharCliGetContext()->accumWordList.Count(), 27u);
    // The mask has bits 0, 3 and 5 set: 3 types x 3 slices x 3 columns are the 27 words collected.
    ASSERT_NO_FATAL_FAILURE(Recv({193, 3, 0b101001}));
    EXPECT_EQ(CharCliGetContext()->accumWordList.Capacity(), 0u) << "the collected words are freed";
    EXPECT_EQ(Types(), types);
    EXPECT_EQ(CharCliScoreGetSliceCount(), 3u);
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].code, uint32_t(CHAR_UI_SCORES_LOADED));

    // Slice 3 on three stored makes four; slice 4 adds a type never loaded,
    // whose earlier slices read as zero.
    ASSERT_NO_FATAL_FAILURE(SendWords(Words(types, 3, 1, false)));
    ASSERT_NO_FATAL_FAILURE(Recv({194, 3, 0b101001}));
    EXPECT_EQ(CharCliScoreGetSliceCount(), 4u);
    EXPECT_EQ(CharCliGetContext()->accumWordList.Count(), 0u);
    EXPECT_GT(CharCliGetContext()->accumWordList.Capacity(), 0u) << "emptied, its memory kept";
    ASSERT_NO_FATAL_FAILURE(SendWords(Words({3, 7}, 4, 1, false)));
    // Bits 3 and 7 name the types of this slice, and types 0 and 5 get no words for it.
    ASSERT_NO_FATAL_FAILURE(Recv({194, 4, 0b10001000}));
    EXPECT_EQ(CharCliScoreGetSliceCount(), 5u);
    ASSERT_EQ(ui.entries.size(), 3u);
    // The message carries the new number of slices, not the index of the slice added: slice 3
    // reports 4.
    EXPECT_EQ(ui.entries[1].words[0], 4u);
    EXPECT_EQ(ui.entries[2].words[0], 5u);

    EXPECT_EQ(Types(), (std::vector<uint32_t>{0, 3, 5, 7}));
    for (uint32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        std::vector<uint32_t> three;
        for (uint32_t s = 0; s < 5; ++s)
            three.push_back(ScWord(3, s, c));
        EXPECT_EQ(Column(3, c), three);
        // Type 0 had no part in slice 4, so its column ends at four entries and is not padded,
        // while type 7 is padded at the front.
        EXPECT_EQ(Column(0, c), (std::vector<uint32_t>{ScWord(0, 0, c), ScWord(0, 1, c), ScWord(0, 2, c),
                                                       ScWord(0, 3, c)}));
        EXPECT_EQ(Column(7, c), (std::vector<uint32_t>{0, 0, 0, 0, ScWord(7, 4, c)}));
    }

    // A new load replaces every table.
    ASSERT_NO_FATAL_FAILURE(SendWords(Words({1}, 0, 2, true)));
    ASSERT_NO_FATAL_FAILURE(Recv({193, 2, 0b10}));
    EXPECT_EQ(Types(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Column(1, 2), (std::vector<uint32_t>{ScWord(1, 0, 2), ScWord(1, 1, 2)}));
    EXPECT_EQ(CharCliScoreGetSliceCount(), 2u);
}

TEST_F(ChCliScore, LayoutsWhoseWordsDoNotFitLeaveTheTablesAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(SendWords(Words({2, 4}, 0, 2, true)));
    ASSERT_NO_FATAL_FAILURE(Recv({193, 2, 0b10100}));
    // Types 2 and 4 with two slices are the state that each row below must leave alone.
    const auto before = Snapshot();
    ASSERT_EQ(before.size(), 7u);

    struct Row {
        // The rows share one set of tables and run in order. The loads need types x slices x 3
        // words: mask 0b11 with 3 slices needs 18. A 32-bit product for 0x80000000 slices of 32
        // types would wrap to 0. The last three rows bring the 3 words their one type needs, so
        // just the slice number is wrong: with two slices stored, 2 is the one accepted.
        const char*           name;
        std::vector<uint32_t> words;
        Slots                 msg;
        const char16_t*       line;
    } const rows[] = {
        {"load one word short", std::vector<uint32_t>(17), {193, 3, 0b11}, u"needs 18 words, not 17"},
        {"load one word over", std::vector<uint32_t>(19), {193, 3, 0b11}, u"needs 18 words, not 19"},
        {"load of no words for slices", {}, {193, 1, 1}, u"needs 3 words, not 0"},
        {"load past any match's length", std::vector<uint32_t>(96), {193, 0x80000000u, 0xFFFFFFFFu},
         u"refused"},
        {"slice words for two types, mask of three", std::vector<uint32_t>(6), {194, 2, 0b111},
         u"needs 9 words, not 6"},
        {"slice already stored", std::vector<uint32_t>(3), {194, 1, 1}, u"slice 1 refused"},
        {"slice ahead of the stored", std::vector<uint32_t>(3), {194, 3, 1}, u"slice 3 refused"},
        {"slice far ahead", std::vector<uint32_t>(3), {194, 0xFFFFFFFFu, 1}, u"refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        UiMsgLog   ui({{CHAR_UI_SCORES_LOADED, 0, 0}, {CHAR_UI_SCORE_SLICE, 1, 0}});
        ASSERT_NO_FATAL_FAILURE(SendWords(row.words));
        ASSERT_NO_FATAL_FAILURE(Recv(row.msg));
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(ui.entries.empty());
        EXPECT_EQ(log.Count(row.line), 1u) << testing::PrintToString(log.lines);
        // Words left behind by a refused layout would be counted into the next row's and spoil its
        // total.
        EXPECT_EQ(CharCliGetContext()->accumWordList.Count(), 0u) << "the collected words are released";
    }

    // The history still takes its next slice.
    ASSERT_NO_FATAL_FAILURE(SendWords(Words({2, 4}, 2, 1, false)));
    ASSERT_NO_FATAL_FAILURE(Recv({194, 2, 0b10100}));
    EXPECT_EQ(CharCliScoreGetSliceCount(), 3u);
    EXPECT_EQ(Column(4, 1), (std::vector<uint32_t>{ScWord(4, 0, 1), ScWord(4, 1, 1), ScWord(4, 2, 1)}));
}

} // namespace
