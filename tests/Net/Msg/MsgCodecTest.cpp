/*
 * Tests the encoder and decoder that turn fixed-layout records into a compact byte stream and
 * back. A record reserves room for the maximum of every field, while the stream carries just the
 * characters, elements and repetitions in use. Encoding tests build a record, encode it into a
 * byte vector through a callback and compare bytes. Decoding tests feed such bytes to a decoder,
 * which assembles records in a caller's buffer and passes them to a handler that stores copies.
 * The fixture registers the receivable formats once and holds the channel during each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sink for the encoder: param is the byte vector, and successive calls extend it, so output
// delivered in pieces ends up joined.
void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<Bytes*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

// Builds packed records field by field.
struct Record {
    Bytes bytes;
    Record& Word(uint32_t v) {
        Append(&bytes, &v, 4);
        return *this;
    }
    Record& Raw(const void* p, uint32_t n) {
        Append(&bytes, p, n);
        return *this;
    }
    Record& Zero(uint32_t n) {
        bytes.resize(bytes.size() + n);
        return *this;
    }
    // Fills the field up to maxChars with zeros, so hi in 138 characters takes 4 bytes of text and
    // 272 of zeros. The text must not exceed maxChars, since the unsigned difference would wrap.
    // At exactly maxChars no terminator is left, which a misuse case relies on.
    Record& Text(const std::u16string& s, uint32_t maxChars) {
        Raw(s.data(), uint32_t(2 * s.size()));
        return Zero(uint32_t(2 * (maxChars - s.size())));
    }
};

Bytes Encode(const MsgSendRow& row, const Bytes& record) {
    Bytes out;
    MsgEncode(row, record.data(), uint32_t(record.size()), true, {Append, &out});
    return out;
}

TEST(MsgEncode, ChatMessageBytes) {
    const MsgSendRow& row = g_msgGameCommSend[0];
    // Guards the byte comparison against a change in the order of the schema table.
    ASSERT_EQ(row.format[0], 100u);
    Bytes record = Record{}.Word(100).Word(7).Text(u"hi", 138).bytes;
    // The id 100 goes out in two bytes with the marker 0x8000 added, giving 64 80. The word keeps
    // its 4 bytes, the string becomes a 2-byte length and its two characters, and the padding is
    // dropped.
    EXPECT_EQ(Encode(row, record), (Bytes{0x64, 0x80, 0x07, 0, 0, 0, 0x02, 0, 0x68, 0, 0x69, 0}));

    // The slot form of the same message gives the same bytes; without the marker the id is bare.
    const char16_t* text = u"hi";
    // Takes one slot per format word; the string is passed by address instead of being laid out in
    // a record.
    MsgSlot slots[] = {100, 7, reinterpret_cast<MsgSlot>(text)};
    Bytes out;
    MsgEncodeSlots(row, slots, 3, false, {Append, &out});
    EXPECT_EQ(out, (Bytes{0x64, 0x00, 0x07, 0, 0, 0, 0x02, 0, 0x68, 0, 0x69, 0}));
}

// Every field type, a variable data field and a group of at most 3.
const uint32_t kMixed[] = {0x1234, 0x10, 0x21, 0x12, 0x3, 0x104, 0x204, 0x404, 0x305, 0x1409,
                           0x41B, 0x6, 0x617, 0x30C, 0x404, 0x417};
const MsgSendRow kMixedRow = {kMixed, sizeof(kMixed) / 4};

// Builds everything in front of the group count, 91 bytes, so a test can add its own group. Small
// integers still take a whole word in the record, and the data field keeps its full 8 bytes
// although three elements use 6.
Record MixedFixedPart() {
    const uint8_t b3[3] = {1, 2, 3};
    uint8_t b20[20];
    for (int i = 0; i < 20; ++i)
        b20[i] = uint8_t(0xA0 + i);
    const uint8_t data[6] = {9, 8, 7, 6, 5, 4};
    Record r;
    r.Word(0x1234).Word(0xDEADBEEF).Word(0x3F800000).Word(1).Word(2).Word(3).Word(4).Word(5);
    r.Word(0xAB).Word(0xBEEF).Word(0x89ABCDEF).Raw(b3, 3).Raw(b20, 20);
    r.Word(3).Raw(data, 6).Zero(2);  // three 2-byte elements of at most four
    r.Text(u"abcde", 6);
    return r;
}

TEST(MsgEncode, MixedRecordWireBytes) {
    Record r = MixedFixedPart();
    // Two repetitions of 12 bytes, a word and a string of 4 characters, followed by the 12 unused
    // bytes of the third.
    r.Word(2).Word(11).Text(u"x", 4).Word(12).Text(u"", 4).Zero(4 + 8);
    Bytes wire = Encode(kMixedRow, r.bytes);
    Bytes expect = {0x34, 0x92, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0x80, 0x3F, 1, 0, 0, 0, 2, 0, 0, 0,
                    3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0xAB, 0xEF, 0xBE, 0xEF, 0xCD, 0xAB, 0x89, 1, 2, 3};
    for (int i = 0; i < 20; ++i)
        expect.push_back(uint8_t(0xA0 + i));
    // The data count takes 2 bytes and is followed by 6 bytes of data. The string of five has a
    // 2-byte length, the group count is a single byte, and the empty string in the second
    // repetition shrinks to its length of 0.
    Bytes tail = {3, 0, 9, 8, 7, 6, 5, 4, 5, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0,
                  2, 11, 0, 0, 0, 1, 0, 'x', 0, 12, 0, 0, 0, 0, 0};
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(wire, expect);

    // A group count of 0 takes the rest of the record as its unused area, whatever its length.
    Record empty = MixedFixedPart();
    empty.Word(0).Zero(5);
    Bytes none = Encode(kMixedRow, empty.bytes);
    // The missing 14 bytes are the two repetitions, 4 + 4 and 4 + 2; the count byte stays and is
    // the last one.
    EXPECT_EQ(none.size(), expect.size() - 14);
    EXPECT_EQ(none.back(), 0);
}

struct Misuse {
    const char* name;
    Bytes       record;
    const char* failure;
};

TEST(MsgEncodeDeathTest, MisuseIsFatal) {
    Record longText = MixedFixedPart();
    // Takes off the 12-byte string field at the end and puts back one with six characters and no
    // terminator.
    longText.bytes.resize(longText.bytes.size() - 12);
    longText.Text(u"abcdef", 6);
    Record overCount = MixedFixedPart();
    // Offset 67 is the low byte of the data count. Five elements of 2 bytes need 10, more than the
    // 8 reserved.
    std::memset(overCount.bytes.data() + 4 + 40 + 23, 5, 1);
    Record overGroup = MixedFixedPart();
    overGroup.Word(4).Zero(12 * 4);
    Record shortRecord = MixedFixedPart();
    // One repetition in use leaves 24 bytes to account for. This record has 12 of them, and the
    // next has 25.
    shortRecord.Word(1).Word(0).Text(u"", 4).Zero(12);
    Record longRecord = MixedFixedPart();
    longRecord.Word(1).Word(0).Text(u"", 4).Zero(12 * 2 + 1);
    Bytes cut = MixedFixedPart().bytes;

    // The number 4660 is the id 0x1234 in decimal.
    const Misuse cases[] = {
        {"string without room for its terminator", longText.Word(0).bytes, "strLen < MSG_FIELD_COUNT_GET\\(\\*cmd\\)"},
        {"data count over its maximum", overCount.Word(0).bytes, "varBytes <= maxVarBytes"},
        {"group count over its maximum", overGroup.bytes, "structCount <= MSG_FIELD_COUNT_GET\\(\\*cmd\\)"},
        {"record short of its group area", shortRecord.bytes, "MsgDefErr: 4660"},
        {"record past its group area", longRecord.bytes, "MsgDefErr: 4660"},
        {"record cut inside the fields", Bytes(cut.begin(), cut.begin() + 30), "MsgDefErr: 4660"},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(Encode(kMixedRow, c.record), c.failure);
    }

    Bytes sink;
    static const uint32_t kPair[] = {9, 0x404, 0x404};
    MsgSlot oneShort[] = {9, 1};
    EXPECT_DEATH(MsgEncodeSlots({kPair, 3}, oneShort, 2, true, {Append, &sink}), "MsgDefErr: 9");
    static const uint32_t kGroup[] = {9, 0x20C, 0x404};
    // A group count of 0 ends the message, so the slot after it is left over and fatal.
    MsgSlot emptyNotLast[] = {9, 0, 5};
    EXPECT_DEATH(MsgEncodeSlots({kGroup, 3}, emptyNotLast, 3, true, {Append, &sink}), "MsgDefErr: 9");
}

// --- Decoding -------------------------------------------------------------

constexpr uint32_t kProtoDecode = 0x24;

// Passed through the decoder to the handler. The default refuseId refuses none of the ids used
// here, and recordBytes must be set by the test because the handler is not told a length.
struct Seen {
    std::vector<Bytes> records;
    uint32_t           refuseId = ~0u;
    uint32_t           recordBytes = 0;
};

uint32_t Capture(const void* msg, void* param) {
    auto* seen = static_cast<Seen*>(param);
    const uint8_t* p = static_cast<const uint8_t*>(msg);
    // The copy is made before the verdict, so a refused message still counts as dispatched.
    seen->records.emplace_back(p, p + seen->recordBytes);
    uint32_t id;
    std::memcpy(&id, msg, 4);
    return id != seen->refuseId;
}

const uint32_t kIdOnly[]  = {3};
const uint32_t kText4[]   = {5, 0x417};

class MsgDecodeTest : public ::testing::Test {
protected:
    // Runs once for the suite, since registering the same ids again would assert. The fixture's
    // tests share the channel's formats but have their own decoders.
    static void SetUpTestSuite() {
        static const MsgRecvRow rows[] = {{kMixed, sizeof(kMixed) / 4, Capture},
                                          {kIdOnly, 1, Capture},
                                          {kText4, 2, Capture}};
        MsgChannelRegister(kProtoDecode, nullptr, nullptr, 0, rows, 3);
    }
    void SetUp() override {
        channel = MsgChannelAcquire(kProtoDecode, nullptr, &maxRecv);
        ASSERT_TRUE(channel);
        Reset();
    }
    void TearDown() override { MsgChannelRelease(channel); }
    void Reset() {
        // The decoder is given the address of this storage, so it has to be initialised again
        // after the buffer is refilled.
        area.assign(maxRecv + 3, 0);
        MsgDecoderInit(&decoder, channel, area.data());
        seen = Seen{};
    }
    bool Feed(const Bytes& wire, uint32_t recordBytes) {
        seen.recordBytes = recordBytes;
        return MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), &seen);
    }

    MsgChannel* channel = nullptr;
    uint32_t    maxRecv = 0;
    std::vector<uint8_t> area;
    MsgDecoder  decoder;
    Seen        seen;
};

TEST_F(MsgDecodeTest, RecordsAreTheSameWhereverTheStreamSplits) {
    Record r = MixedFixedPart();
    r.Word(2).Word(11).Text(u"x", 4).Word(12).Text(u"abc", 4);
    // Copied before the unused repetition is added: the encoder needs the full record, the handler
    // gets a shorter one.
    Bytes decoded = r.bytes;                // the handler sees the actual repetitions only
    r.Zero(12);
    Bytes wire = Encode(kMixedRow, r.bytes);
    wire[1] &= 0x7F;                         // ids from the server come bare
    Bytes twice = wire;
    twice.insert(twice.end(), wire.begin(), wire.end());
    twice.insert(twice.end(), {3, 0});       // and an id-only message after them

    // Runs from the whole stream at once down to single bytes, so splits fall inside ids, counts,
    // words and strings. The outcome must be the same for each step.
    for (size_t step : {twice.size(), size_t(1), size_t(2), size_t(3), size_t(7)}) {
        SCOPED_TRACE(step);
        Reset();
        seen.recordBytes = uint32_t(decoded.size());
        for (size_t at = 0; at < twice.size(); at += step) {
            uint32_t n = uint32_t(std::min(step, twice.size() - at));
            ASSERT_TRUE(MsgDecode(&decoder, twice.data() + at, n, &seen));
        }
        ASSERT_EQ(seen.records.size(), 3u);
        EXPECT_EQ(seen.records[0], decoded);
        EXPECT_EQ(seen.records[1], decoded);
        // Only the id is checked, as the handler copies the longer size set above and the bytes
        // after this short record mean nothing.
        EXPECT_EQ(seen.records[2][0], 3);
        EXPECT_EQ(decoder.lastError, 0u);
    }
}

TEST_F(MsgDecodeTest, EmptyGroupEndsTheMessage) {
    Record r = MixedFixedPart();
    r.Word(0).Zero(36);
    Bytes wire = Encode(kMixedRow, r.bytes);
    wire[1] &= 0x7F;
    // The next id follows the zero count directly. Two dispatched records show that the decoder
    // does not wait for repetitions.
    wire.insert(wire.end(), {3, 0});
    ASSERT_TRUE(Feed(wire, uint32_t(MixedFixedPart().bytes.size() + 4)));
    ASSERT_EQ(seen.records.size(), 2u);
    EXPECT_EQ(seen.records[0], MixedFixedPart().Word(0).bytes);
}

struct BadStream {
    const char* name;
    Bytes       wire;
    uint32_t    error;
    size_t      dispatched;
};

TEST_F(MsgDecodeTest, MalformedStreamsStopWithTheirError) {
    // A string of at most 4 characters needs one place for its terminator, so length 4 is refused
    // and 3 accepted. In that last case two messages get through before id 6 stops the stream. Id
    // 4 falls in a gap of the table, 0xFFFF lies beyond its highest id.
    const BadStream cases[] = {
        {"undeclared id", {3, 0, 4, 0}, MSG_ERROR_UNDECLARED_ID, 1},
        {"id beyond the table", {0xFF, 0xFF}, MSG_ERROR_UNDECLARED_ID, 0},
        {"string of its maximum", {5, 0, 4, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0}, MSG_ERROR_COUNT, 0},
        {"string one short of its maximum", {5, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0, 3, 0, 6, 0}, MSG_ERROR_UNDECLARED_ID, 2},
        {"refused message", {3, 0, 3, 0, 3, 0}, MSG_ERROR_DISPATCH, 1},
    };
    for (const BadStream& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        seen.refuseId = c.error == MSG_ERROR_DISPATCH ? 3 : ~0u;
        EXPECT_FALSE(Feed(c.wire, 12));
        EXPECT_EQ(decoder.lastError, c.error);
        EXPECT_EQ(seen.records.size(), c.dispatched);
    }
    // The accepted string of three characters is terminated in its area.
    Reset();
    ASSERT_TRUE(Feed({5, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0}, 12));
    // The id is widened to a word, the length is not stored, and the 8-byte string field ends in a
    // zero character.
    EXPECT_EQ(seen.records[0], (Bytes{5, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}));

    // Counts over their maxima: the data count (at most 4) and the group (at most 3).
    Record r = MixedFixedPart();
    r.Word(1).Word(0).Text(u"", 4).Zero(24);
    Bytes wire = Encode(kMixedRow, r.bytes);
    wire[1] &= 0x7F;
    Bytes overData = wire, overGroup = wire;
    // Byte 60 is the low byte of the data count, after 40 bytes of id and fields and the 20-byte
    // field. Byte 80 is the group count, past the data and the string.
    overData[60] = 5;
    overGroup[80] = 4;
    for (const Bytes* bad : {&overData, &overGroup}) {
        Reset();
        EXPECT_FALSE(Feed(*bad, 4));
        EXPECT_EQ(decoder.lastError, MSG_ERROR_COUNT);
    }
    Reset();
    // The unaltered stream is accepted, so the two changed bytes alone cause the failures above.
    EXPECT_TRUE(Feed(wire, 4));
}

} // namespace
