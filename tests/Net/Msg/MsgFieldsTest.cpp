// Reading decoded records by field, over a row or over a layout worked out
// before: the two readers see the same fields, and texts come out cut to the
// caller's buffer and the field, always terminated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t MfCode(uint32_t type, uint32_t count = 0, uint32_t index = 0) {
    return type | (index << 4) | (count << 8);
}

// {id, word, point, string(6), count(<=3 words), data, float}: the record
// laid out by hand, field after field at full capacity.
const uint32_t kMfFormat[] = {
    MfCode(MSG_FIELD_UINT),         MfCode(MSG_FIELD_DWORD), MfCode(MSG_FIELD_POINT2),
    MfCode(MSG_FIELD_STRING, 6),    MfCode(MSG_FIELD_DATA_COUNT, 3, 2), MfCode(MSG_FIELD_DATA),
    MfCode(MSG_FIELD_FLOAT),
};
const MsgSendRow kMfRow = {kMfFormat, 7};

std::vector<uint8_t> MfRecord(const std::u16string& text) {
    std::vector<uint8_t> r;
    auto put = [&r](const void* p, size_t n) {
        r.insert(r.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint32_t head[] = {77, 0xABCD};
    const float    point[] = {1.5f, -2.0f};
    put(head, sizeof(head));
    put(point, sizeof(point));
    char16_t field[6] = {};
    std::memcpy(field, text.data(), 2 * std::min<size_t>(text.size(), 6));
    put(field, sizeof(field));
    const uint32_t array[] = {2, 10, 20, 0};
    put(array, sizeof(array));
    const float last = 0.25f;
    put(&last, sizeof(last));
    return r;
}

}  // namespace

TEST(MsgFields, ALayoutReadsWhatTheRowReads) {
    MsgFieldLayout layout;
    MsgFieldLayoutInit(&layout, kMfRow);
    EXPECT_EQ(layout.readable, 7u);
    EXPECT_EQ(std::vector<uint32_t>(layout.offset, layout.offset + 7),
              (std::vector<uint32_t>{0, 4, 8, 16, 28, 32, 44}));
    const std::vector<uint8_t> record = MfRecord(u"abc");
    const MsgFields byRow(record.data(), kMfRow), byLayout(record.data(), layout);
    for (const MsgFields* m : {&byRow, &byLayout}) {
        EXPECT_EQ(m->Id(), 77u);
        EXPECT_EQ(m->U(1), 0xABCDu);
        float x = 0, y = 0;
        m->Point(2, &x, &y);
        EXPECT_EQ(x, 1.5f);
        EXPECT_EQ(y, -2.0f);
        uint32_t       count = 0;
        const uint8_t* words = m->Array(4, &count);
        ASSERT_EQ(count, 2u);
        uint32_t second;
        std::memcpy(&second, words + 4, 4);
        EXPECT_EQ(second, 20u);
        EXPECT_EQ(m->F(6), 0.25f);
    }
}

TEST(MsgFields, TextsAreCutToTheBufferAndTheFieldAndTerminated) {
    struct Case {
        std::u16string stored;
        uint32_t       chars;
        std::u16string read;
    } const cases[] = {
        {u"abc", 32, u"abc"},
        {u"abcdef", 32, u"abcdef"},  // the field full, no terminator in it
        {u"abcdef", 4, u"abc"},      // the buffer shorter than the field
        {u"", 8, u""},
        {u"abcdef", 1, u""},
    };
    MsgFieldLayout layout;
    MsgFieldLayoutInit(&layout, kMfRow);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.begin(), c.stored.end()) + " into " + std::to_string(c.chars));
        const std::vector<uint8_t> record = MfRecord(c.stored);
        std::vector<char16_t>      text(c.chars + 1, u'#');
        const uint32_t             length = MsgFields(record.data(), layout).Text(3, text.data(), c.chars);
        EXPECT_EQ(length, c.read.size());
        EXPECT_EQ(std::u16string(text.data()), c.read);
        EXPECT_EQ(text[c.chars], u'#') << "nothing past the buffer";
    }
}

// A record as the decoder leaves it: the text ends inside its field, and
// the units past its zero are an earlier message's. Read in place when the
// buffer would hold the whole field, else copied and cut as Text does; a
// record at an odd address is copied too.
TEST(MsgFields, DecodedTextsAreReadInPlaceWhenTheBufferHoldsTheField) {
    struct Case {
        std::u16string stored;
        uint32_t       chars;
        bool           odd;
        bool           inPlace;
        std::u16string read;
    } const cases[] = {
        {u"abc", 6, false, true, u"abc"},     {u"abcde", 6, false, true, u"abcde"},
        {u"", 32, false, true, u""},          {u"abcde", 4, false, false, u"abc"},
        {u"abcde", 5, false, false, u"abcd"}, {u"abc", 6, true, false, u"abc"},
    };
    MsgFieldLayout layout;
    MsgFieldLayoutInit(&layout, kMfRow);
    constexpr uint32_t kTextAt = 16;  // the id, a word and a point before it
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.begin(), c.stored.end()) + " into " + std::to_string(c.chars) +
                     (c.odd ? " at an odd address" : ""));
        std::vector<uint8_t> record = MfRecord(c.stored);
        for (uint32_t unit = uint32_t(c.stored.size()) + 1; unit < 6; ++unit)
            std::memcpy(record.data() + kTextAt + 2 * unit, u"z", 2);
        std::vector<uint8_t> at(record.size() + 1);
        uint8_t*             base = at.data() + c.odd;
        std::memcpy(base, record.data(), record.size());
        std::vector<char16_t> buffer(c.chars + 1, u'#');
        const char16_t*       text = MsgFields(base, layout).TextAt(3, buffer.data(), c.chars);
        EXPECT_EQ(static_cast<const void*>(text), c.inPlace ? static_cast<const void*>(base + kTextAt)
                                                            : static_cast<const void*>(buffer.data()));
        std::u16string read;
        for (uint32_t i = 0;; ++i) {
            char16_t unit;
            std::memcpy(&unit, reinterpret_cast<const uint8_t*>(text) + 2 * i, 2);
            if (!unit)
                break;
            read += unit;
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(buffer[c.chars], u'#') << "nothing past the buffer";
    }
}

// A field wide enough to be looked through several units at a time: the
// text ends at its first zero wherever it falls, units with their top bits
// set are no zero, and what follows the zero in the field is not read.
TEST(MsgFields, WideTextsEndAtTheirFirstZeroWhereverItFalls) {
    constexpr uint32_t kWide = 40;
    const uint32_t     format[] = {MfCode(MSG_FIELD_UINT), MfCode(MSG_FIELD_STRING, kWide)};
    MsgFieldLayout     layout;
    MsgFieldLayoutInit(&layout, {format, 2});
    const char16_t units[] = {0x0001, 0x8000, 0xFFFF, 0x0100, u'a', 0x7FFF, 0x8001};
    for (uint32_t length = 0; length <= kWide; ++length) {
        std::u16string stored;
        for (uint32_t i = 0; i < length; ++i)
            stored += units[i % std::size(units)];
        std::vector<uint8_t> record(4 + 2 * kWide);
        std::vector<char16_t> field(kWide, u'z');  // past the zero: not the text's
        std::copy(stored.begin(), stored.end(), field.begin());
        if (length < kWide)
            field[length] = 0;
        std::memcpy(record.data() + 4, field.data(), 2 * kWide);
        for (uint32_t chars : {kWide + 8, kWide + 1, length + 1, length / 2 + 1}) {
            SCOPED_TRACE("length " + std::to_string(length) + " into " + std::to_string(chars));
            std::vector<char16_t> text(chars + 1, u'#');
            const uint32_t        got = MsgFields(record.data(), layout).Text(1, text.data(), chars);
            const std::u16string  want = stored.substr(0, chars - 1);
            EXPECT_EQ(got, want.size());
            EXPECT_EQ(std::u16string(text.data()), want);
            EXPECT_EQ(text[chars], u'#');
        }
    }
}
