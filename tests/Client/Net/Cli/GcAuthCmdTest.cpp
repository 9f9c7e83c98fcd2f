// The auth protocol's records: the hello's names, the result record table,
// the server data file's checks and the caps on what the server may store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Crc.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcPack.h"
#include "Client/Net/Cli/GcStore.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Finds the schema row whose first format entry equals the message id, by scanning the table from
// the start. The result points into the caller's table, and an id with no row gives null.
const MsgSendRow* Row(const MsgSendRow rows[], uint32_t count, uint32_t id) {
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].format[0] == id)
            return &rows[i];
    }
    return nullptr;
}

// Output callback for MsgEncode: param is the Bytes to fill. It appends and never overwrites, so
// output delivered in several calls still joins up in order.
void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<Bytes*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

// The wire form of a packed record as the auth server sends it.
Bytes FromServer(const GcPackWriter& w) {
    // The record's first four bytes hold its id, so whoever packs a record must write that word
    // first for the row to be found.
    uint32_t id;
    std::memcpy(&id, w.buf, 4);
    const MsgSendRow* row = Row(g_msgAuthAuthRecv, g_msgAuthAuthRecvCount, id);
    EXPECT_TRUE(row);
    Bytes out;
    // Passing w.at encodes only what was packed, not the whole capacity of the writer's buffer.
    MsgEncode(*row, w.buf, w.at, false, {Append, &out});
    return out;
}

std::u16string Repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Each name field has 32 characters, one of them for the terminator, so at most 31 survive. The
// cases sit on both sides of that limit: 31 is kept whole, 32 loses one character.
TEST(GcAuthCmdHello, NamesLongerThanTheFieldAreCutTo31) {
    struct Case {
        std::u16string user, computer;
        size_t         userKept, computerKept;
    };
    const Case cases[] = {
        {u"", u"", 0, 0},
        {u"ann", u"box", 3, 3},
        {Repeat(u'u', 31), Repeat(u'c', 31), 31, 31},
        {Repeat(u'u', 32), Repeat(u'c', 33), 31, 31},
        {Repeat(u'u', 255), u"x", 31, 1},
    };
    const MsgSendRow* row = Row(g_msgAuthAuthSend, g_msgAuthAuthSendCount, 1);
    ASSERT_TRUE(row);
    for (const Case& c : cases) {
        // 132 bytes are the 4-byte id plus two fields of 32 two-byte characters: 4 + 64 + 64.
        uint8_t record[132];
        GcAuthCmdHelloRecord(c.user.c_str(), c.computer.c_str(), record);
        GcPackReader r(record);
        // One character more than the field, leaving room for a terminator even after a full 32.
        char16_t user[33], computer[33];
        r.Text(32, user, 33);
        r.Text(32, computer, 33);
        EXPECT_EQ(std::u16string(user), c.user.substr(0, c.userKept));
        EXPECT_EQ(std::u16string(computer), c.computer.substr(0, c.computerKept));
        // The encoder asserts on a string that fills its field: the cut record passes.
        Bytes wire;
        MsgEncode(*row, record, sizeof(record), true, {Append, &wire});
        // Six fixed bytes plus two for each kept character; the padding of the fields is not sent.
        // "ann" and "box" give 6 + 6 + 6 = 18 bytes, two full names 6 + 62 + 62 = 130.
        EXPECT_EQ(wire.size(), 2 + 2 + 2 * c.userKept + 2 + 2 * c.computerKept);
    }
}

TEST(GcRecords, CodesAndSizes) {
    const GcRecordSize expected[] = {
        {10, 4},    {14, 352},  {15, 4},    {16, 260},   {17, 4},    {18, 132},  {19, 132},
        {21, 4},    {26, 0},    {27, 64},   {29, 84},    {30, 48},   {31, 4},    {33, 44},
        {35, 88},   {36, 112},  {37, 84},   {38, 104},   {39, 60},   {40, 56},   {41, 56},
        {43, 4},    {44, 100},  {45, 46},   {46, 2056},  {48, 16},   {50, 4},    {51, 0},
        {55, 4},    {56, 2572}, {59, 36},   {62, 4},     {162, 0},   {193, 8},   {203, 84},
        {205, 4},   {209, 28},  {210, 336}, {211, 4},    {212, 4},   {213, 4},
    };
    // The loop below looks up only the codes listed here, so this count is what catches a row
    // added to the real table.
    ASSERT_EQ(g_gcRecordSizeCount, sizeof(expected) / sizeof(expected[0]));
    for (const GcRecordSize& e : expected)
        EXPECT_EQ(GcRecordGetSize(e.code), e.bytes) << "record " << e.code;
    // Code 11 is not in the table. Unknown codes give all ones and not 0, because 0 is a valid
    // size, as for records 26 and 51.
    EXPECT_EQ(GcRecordGetSize(11), 0xFFFFFFFFu);
    // The records the client builds have the sizes the table gives them.
    const GcRecordSize built[] = {
        {GC_RECORD_LOGIN, sizeof(GcLoginRecord)},
        {GC_RECORD_GAME_REQUEST, sizeof(GcGameRequestRecord)},
        {GC_RECORD_GAME_PLAY, sizeof(GcGamePlayRecord)},
        {GC_RECORD_CHARACTER_DELETE, sizeof(GcCharacterDeleteRecord)},
        {GC_RECORD_CHARACTER_SELECT, sizeof(GcCharacterSelectRecord)},
        {GC_RECORD_CHARACTER_CREATE, sizeof(GcCharacterCreateRecord)},
        {GC_RECORD_CHARACTER_RENAME, sizeof(GcCharacterRenameRecord)},
        {GC_RECORD_SERVER_MESSAGE, sizeof(GcServerMessageRecord)},
    };
    for (const GcRecordSize& b : built)
        EXPECT_EQ(GcRecordGetSize(b.code), b.bytes) << "record " << b.code;
}

// {size, CRC-32, compressed body} of the text.
Bytes DataFile(const std::string& text) {
    uint32_t size = uint32_t(text.size());
    Bytes packed(size);
    // Holds the capacity going in and the compressed length coming out, which is why the body is
    // trimmed to it below.
    uint32_t packedBytes = size;
    CmpCompress(packed.data(), &packedBytes, text.data(), size, nullptr, 0, 0);
    // The checksum covers the plain text, not the compressed body, so it can only be checked after
    // expansion.
    uint32_t crc = CrcCompute(0, text.data(), size);
    Bytes out(8);
    std::memcpy(out.data(), &size, 4);
    std::memcpy(out.data() + 4, &crc, 4);
    out.insert(out.end(), packed.begin(), packed.begin() + packedBytes);
    return out;
}

std::string Text(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i % 13) + "\n";
    s.resize(bytes);
    return s;
}

TEST(GcAuthCmdDataFile, ChecksEveryPartBeforeStoring) {
    const std::string text = Text(5000);
    const Bytes good = DataFile(text);
    ASSERT_LT(good.size(), 8 + text.size());  // really compressed

    Bytes badCrc = good;
    // Byte 4 is the first of the stored CRC. Size and body stay intact, so the file still expands
    // and only the checksum differs.
    badCrc[4] ^= 1;
    Bytes tooBig = good;
    const uint32_t huge = GC_DATA_FILE_MAX_BYTES + 1;
    std::memcpy(tooBig.data(), &huge, 4);
    // A body longer than the size it expands to: never decompressed.
    Bytes tooLong = good;
    // Declares one byte less than the body really has, the smallest mismatch that must be refused.
    const uint32_t small = uint32_t(good.size() - 8 - 1);
    std::memcpy(tooLong.data(), &small, 4);
    Bytes corrupt = good;
    // Starts after the 8-byte header, so size and CRC keep their good values and only the body is
    // damaged.
    for (size_t i = 8; i < corrupt.size(); ++i)
        corrupt[i] = uint8_t(0xF0 | i);

    struct Case {
        const char* name;
        Bytes       file;
        uint32_t    result;
    };
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 7), GC_DATA_FILE_SHORT},
        {"crc", badCrc, GC_DATA_FILE_CRC},
        {"too big", tooBig, GC_DATA_FILE_TOO_BIG},
        {"body too long", tooLong, GC_DATA_FILE_BODY_TOO_LONG},
        {"corrupt", corrupt, GC_DATA_FILE_CORRUPT},
    };
    // The store must start empty and the bad files must come before the good one, otherwise the
    // absence checks in the loop would find an earlier file.
    GcStoreReset();
    for (const Case& c : cases) {
        EXPECT_EQ(GcAuthCmdStoreDataFile(c.file.data(), uint32_t(c.file.size())), c.result) << c.name;
        uint8_t probe[4];
        EXPECT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, probe, sizeof(probe)), GC_STORE_ABSENT) << c.name;
    }
    ASSERT_EQ(GcAuthCmdStoreDataFile(good.data(), uint32_t(good.size())), uint32_t(GC_DATA_FILE_STORED));
    std::string stored(text.size(), 0);
    ASSERT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, stored.data(), uint32_t(stored.size())), text.size());
    EXPECT_EQ(stored, text);
    // Size 0 removes the file.
    const uint8_t empty[8] = {};
    // Removal reports the same result as storing, so the read below is what shows that the file is
    // gone.
    EXPECT_EQ(GcAuthCmdStoreDataFile(empty, 8), uint32_t(GC_DATA_FILE_STORED));
    uint8_t probe[4];
    EXPECT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, probe, sizeof(probe)), GC_STORE_ABSENT);
}

Bytes DataPiece(const uint8_t* data, uint32_t bytes) {
    // Room for the id, the byte count and a full piece. The buffer is shared between calls, which
    // works because FromServer returns its own copy of the encoded bytes.
    static uint8_t s_buf[4 + 4 + 4096];
    GcPackWriter w(s_buf, sizeof(s_buf));
    w.Word(23).Data(data, bytes, 4096);
    return FromServer(w);
}

TEST(GcAuthCmdDataFile, PiecesBeyondTheCapDiscardTheFile) {
    GcStoreReset();
    Bytes filler(4096, 0x5A);
    Bytes wire;
    // The <= sends one piece past the cap: with a cap of 8192, sent would take 0, 4096 and 8192,
    // making three pieces and 12288 bytes.
    for (uint32_t sent = 0; sent <= GC_DATA_FILE_MAX_BUFFER; sent += 4096) {
        Bytes piece = DataPiece(filler.data(), 4096);
        wire.insert(wire.end(), piece.begin(), piece.end());
    }
    // A piece without data ends the file; the same encoded bytes close the second transfer too.
    Bytes end = DataPiece(nullptr, 0);
    wire.insert(wire.end(), end.begin(), end.end());
    // Receiving still succeeds although the file is dropped: exceeding the cap costs the file, not
    // the connection.
    ASSERT_EQ(GcAuthCmdReceiveForTest(wire.data(), uint32_t(wire.size())), 1u);
    uint8_t probe[4];
    EXPECT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, probe, sizeof(probe)), GC_STORE_ABSENT);
    EXPECT_EQ(GcApiGetDataFileState(), 0);

    // The same connection takes a good file afterwards, in pieces.
    const std::string text = Text(9000);
    Bytes file = DataFile(text);
    wire.clear();
    for (size_t at = 0; at < file.size(); at += 1000) {
        // The last piece carries the remainder: a file of 2300 bytes would go as 1000, 1000 and
        // 300.
        uint32_t n = uint32_t(file.size() - at < 1000 ? file.size() - at : 1000);
        Bytes piece = DataPiece(file.data() + at, n);
        wire.insert(wire.end(), piece.begin(), piece.end());
    }
    wire.insert(wire.end(), end.begin(), end.end());
    ASSERT_EQ(GcAuthCmdReceiveForTest(wire.data(), uint32_t(wire.size())), 1u);
    std::string stored(text.size(), 0);
    EXPECT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, stored.data(), uint32_t(stored.size())), text.size());
    EXPECT_EQ(stored, text);
}

TEST(GcAuthCmdStoredMessages, TheServerCannotGrowTheListWithoutBound) {
    // Sized to the fields packed below: id, two words, 16-byte message id, two names of 20
    // characters and a text of 256, at two bytes per character.
    static uint8_t s_buf[4 + 8 + 16 + 80 + 512];
    Bytes wire;
    for (uint32_t i = 0; i < GC_MAX_STORED_MESSAGES + 40; ++i) {
        GcPackWriter w(s_buf, sizeof(s_buf));
        // Spreads the counter over the first two bytes, low byte first, so each message has its
        // own id: 300 becomes 44, 1.
        uint8_t id[16] = {uint8_t(i), uint8_t(i >> 8)};
        w.Word(16).Word(1).Word(i).Bytes(id, 16).Text(u"from", 20).Text(u"to", 20).Text(u"hello", 256);
        Bytes one = FromServer(w);
        wire.insert(wire.end(), one.begin(), one.end());
    }
    ASSERT_EQ(GcAuthCmdReceiveForTest(wire.data(), uint32_t(wire.size())), 1u);
    EXPECT_EQ(GcApiGetStoredMessageCount(), GC_MAX_STORED_MESSAGES);
    // The oldest went first; the newest is found by its id.
    const uint32_t last = GC_MAX_STORED_MESSAGES + 39;
    // These rebuild the ids of the last and the first message sent; the first had counter 0, so
    // its id is all zeros.
    uint8_t newest[16] = {uint8_t(last), uint8_t(last >> 8)}, oldest[16] = {};
    GcStoredMessage info;
    ASSERT_TRUE(GcApiGetStoredMessage(newest, &info));
    EXPECT_EQ(std::u16string(info.text), u"hello");
    EXPECT_EQ(info.type, 1u);
    EXPECT_FALSE(GcApiGetStoredMessage(oldest, &info));
}

} // namespace
