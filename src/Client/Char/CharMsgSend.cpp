// The character requests: one packer walks the request's generated format
// and lays the values out as the message layer's record (a 4-byte slot per
// number, two per point, strings and arrays in place at their capacity).
#include <bit>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsg.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Net/Cli/GcPack.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Most items one side of a transaction can list. It sizes the quantity arrays in
// CharMsgSendTransact, so the counts have to be cut to it before those arrays are filled.
constexpr uint32_t TRANSACT_ITEMS_MAX = 16;
// Size of the packing array in CharMsgSend43, and so the most knots one request carries.
constexpr uint32_t KNOTS_MAX          = 16;
// Room for one whole record on the stack. Arrays take their full capacity whatever their count, so
// the format decides the space needed, not the arguments: an array of up to 16 words takes 4 + 64
// bytes even when it is empty. A format with larger arrays may need this raised.
constexpr uint32_t RECORD_BYTES_MAX   = 1024;

// Finds a request's row by a linear search, as the first format word holds the id. Rows may
// therefore stand in any order and ids may have gaps. An id without a row gives null.
const MsgSendRow* FormatOf(uint32_t msgId) {
    for (uint32_t i = 0; i < g_msgGameCharacterSendCount; ++i)
        if (g_msgGameCharacterSend[i].format[0] == msgId)
            return &g_msgGameCharacterSend[i];
    return nullptr;
}

uint32_t Min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

} // namespace

// The arguments must match the format's fields in order and kind, with one exception: an array's
// count and data are two format entries but one argument. A format of id, number, count and data
// thus takes two arguments. The compiler checks none of this; the asserts below do, at run time.
// The result is GcGameSend's, and the senders in this file ignore it.
bool CharMsgSendArgs(uint32_t msgId, std::initializer_list<CharMsgArg> args) {
    const MsgSendRow* row = FormatOf(msgId);
    // The row is read without a further check from here on, so an id that has no send format must
    // not get past this point.
    ASSERT(row);
    uint8_t      record[RECORD_BYTES_MAX];
    GcPackWriter out(record, sizeof(record));
    // The id fills the first word, which is why the loop over the format starts at entry 1.
    out.Word(msgId);
    const CharMsgArg* arg = args.begin();
    // The two walks advance together except at an array, where the case steps f once more to pass
    // over the data entry.
    for (uint32_t f = 1; f < row->count; ++f, ++arg) {
        // Too few arguments stop here, before the end of the list would be read.
        ASSERT(arg != args.end());
        uint32_t code = row->format[f];
        // For strings and arrays this is the capacity in elements; points and plain numbers do not
        // use it.
        uint32_t max  = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_POINT2:
            ASSERT(arg->kind == CharMsgArg::POINT);
            // The floats travel as their bit patterns and are not converted to integers: 1.0f
            // becomes the word 0x3F800000.
            out.Word(std::bit_cast<uint32_t>(arg->x)).Word(std::bit_cast<uint32_t>(arg->y));
            break;
        case MSG_FIELD_STRING:
            ASSERT(arg->kind == CharMsgArg::TEXT);
            out.Text(arg->text, max);
            break;
        case MSG_FIELD_DATA_COUNT: {
            // The index part of the code is the power of two of the element size: 0 means 1 byte,
            // 2 means 4 bytes. Single bytes must come as BYTES and wider elements as ARRAY, so
            // that the copy below reads the caller's data at the right width.
            uint32_t elementBytes = 1u << MSG_FIELD_INDEX_GET(code);
            ASSERT(arg->kind == (elementBytes == 1 ? CharMsgArg::BYTES : CharMsgArg::ARRAY));
            // Elements beyond the capacity are dropped without a message: 20 given to an array of
            // 16 sends the count 16 and the first 16 elements.
            uint32_t count = Min(arg->count, max);
            out.Word(count);
            // The whole capacity is taken, not just the used part, so that the next field keeps
            // its fixed place. With 3 words in an array of 16, 12 of the 64 bytes are copied and
            // 52 stay zero.
            uint8_t* data = out.Take(max * elementBytes);
            // The record starts as uninitialised stack memory; without this the unused tail would
            // carry whatever was there before.
            std::memset(data, 0, max * elementBytes);
            // An empty array may come with a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (count)
                std::memcpy(data, arg->data, count * elementBytes);
            ++f;  // the data field itself
            break;
        }
        // Every type without a case of its own ends here as one full word, neither narrowed nor
        // checked for range. A field type that needs more than one word must get its own case.
        default:
            ASSERT(arg->kind == CharMsgArg::NUMBER);
            out.Word(arg->number);
            break;
        }
    }
    // Too many arguments stop here, before anything is sent; with the check in the loop this makes
    // the list match the format exactly.
    ASSERT(arg == args.end());
    return GcGameSend("Char", record, out.at);
}

// Each knot becomes one word, y in the high 16 bits and x in the low: x = 3, y = 2 gives
// 0x00020003. Knots after the first 16 are left out.
void CharMsgSend43(uint32_t value, const CharMsgKnot knots[], uint32_t knotCount) {
    uint32_t packed[KNOTS_MAX];
    uint32_t count = Min(knotCount, KNOTS_MAX);
    // The cast comes before the shift because a y narrower than int would be promoted to signed
    // int, and a value such as 0x8000 would then be shifted into the sign bit.
    for (uint32_t i = 0; i < count; ++i)
        packed[i] = (uint32_t(knots[i].y) << 16) | knots[i].x;
    // The packer copies the words into its own record, so the local array need only last for this
    // call.
    CharMsgSendArgs(43, {CharMsgArg::Number(value), CharMsgArg::Array(packed, count)});
}

// Chooses between two requests: 74 has no quantities, 77 has them for both sides. Quantities on
// just one side are enough for 77, and the other side is then filled with ones. Giving two items
// with quantities 5 and 2 for one item without any sends {5, 2} and {1}.
void CharMsgSendTransact(uint32_t kind, uint32_t giveValue, const uint32_t giveItems[], uint32_t giveCount,
                         const uint8_t giveQuantities[], uint32_t recvValue, const uint32_t recvItems[],
                         uint32_t recvCount, const uint8_t recvQuantities[]) {
    // Cut before the loops, which write into arrays of this size, and before the item lists are
    // passed, so that items and quantities keep equal counts.
    giveCount = Min(giveCount, TRANSACT_ITEMS_MAX);
    recvCount = Min(recvCount, TRANSACT_ITEMS_MAX);
    if (!giveQuantities && !recvQuantities) {
        CharMsgSendArgs(74, {CharMsgArg::Number(kind), CharMsgArg::Number(giveValue),
                             CharMsgArg::Array(giveItems, giveCount), CharMsgArg::Number(recvValue),
                             CharMsgArg::Array(recvItems, recvCount)});
        return;
    }
    uint8_t give[TRANSACT_ITEMS_MAX], recv[TRANSACT_ITEMS_MAX];
    // A null list stands for one of each item. Only the first giveCount entries are set, and the
    // packer reads no further.
    for (uint32_t i = 0; i < giveCount; ++i)
        give[i] = giveQuantities ? giveQuantities[i] : 1;
    for (uint32_t i = 0; i < recvCount; ++i)
        recv[i] = recvQuantities ? recvQuantities[i] : 1;
    // Items and quantities of a side share one count and are matched by position, the entry at i
    // in one belonging to the entry at i in the other.
    CharMsgSendArgs(77, {CharMsgArg::Number(kind), CharMsgArg::Number(giveValue),
                         CharMsgArg::Array(giveItems, giveCount), CharMsgArg::Bytes(give, giveCount),
                         CharMsgArg::Number(recvValue), CharMsgArg::Array(recvItems, recvCount),
                         CharMsgArg::Bytes(recv, recvCount)});
}

// From here on each sender passes its parameters in format order, numbered by field. Ids 43, 74
// and 77 are not in this run because the functions above send them.
void CharMsgSend14(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(14, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

void CharMsgSend15(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(15, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

// The two arrays have separate counts that need not be equal; the packer cuts each to its own
// capacity.
void CharMsgSend16(uint32_t a1, const uint32_t a2[], uint32_t count2, const uint32_t a3[], uint32_t count3) {
    CharMsgSendArgs(16, {CharMsgArg::Number(a1), CharMsgArg::Array(a2, count2), CharMsgArg::Array(a3, count3)});
}

void CharMsgSend17(uint32_t a1) {
    CharMsgSendArgs(17, {CharMsgArg::Number(a1)});
}

void CharMsgSend18(uint32_t a1) {
    CharMsgSendArgs(18, {CharMsgArg::Number(a1)});
}

// With no fields the format is the id alone, so the packer's loop does not run and the record is a
// single word.
void CharMsgSend19() {
    CharMsgSendArgs(19, {});
}

void CharMsgSend20(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(20, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend21(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(21, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend22(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(22, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend23(uint32_t a1) {
    CharMsgSendArgs(23, {CharMsgArg::Number(a1)});
}

void CharMsgSend24(uint32_t a1) {
    CharMsgSendArgs(24, {CharMsgArg::Number(a1)});
}

void CharMsgSend25(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(25, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

// A point is two parameters but one argument and one format field. The record is the id, a1, x2,
// y2 and a3: five words, 20 bytes.
void CharMsgSend26(uint32_t a1, float x2, float y2, uint32_t a3) {
    CharMsgSendArgs(26, {CharMsgArg::Number(a1), CharMsgArg::Point(x2, y2), CharMsgArg::Number(a3)});
}

void CharMsgSend27(float x1, float y1, uint32_t a2) {
    CharMsgSendArgs(27, {CharMsgArg::Point(x1, y1), CharMsgArg::Number(a2)});
}

void CharMsgSend28(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(28, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend29(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(29, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

void CharMsgSend30(uint32_t a1) {
    CharMsgSendArgs(30, {CharMsgArg::Number(a1)});
}

void CharMsgSend31(uint32_t a1) {
    CharMsgSendArgs(31, {CharMsgArg::Number(a1)});
}

void CharMsgSend32(uint32_t a1) {
    CharMsgSendArgs(32, {CharMsgArg::Number(a1)});
}

void CharMsgSend33(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(33, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend34(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(34, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend35(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(35, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend36(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(36, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend37(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(37, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

void CharMsgSend38(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(38, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend39(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(39, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend40() {
    CharMsgSendArgs(40, {});
}

void CharMsgSend41(uint32_t a1) {
    CharMsgSendArgs(41, {CharMsgArg::Number(a1)});
}

void CharMsgSend42(uint32_t a1) {
    CharMsgSendArgs(42, {CharMsgArg::Number(a1)});
}

void CharMsgSend44(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(44, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend46() {
    CharMsgSendArgs(46, {});
}

void CharMsgSend47(uint32_t a1) {
    CharMsgSendArgs(47, {CharMsgArg::Number(a1)});
}

// Request ids are looked up in the send formats only. The received message 48, which brings
// account name data, is unrelated, and the same goes for other numbers used in both directions.
void CharMsgSend48(uint32_t a1) {
    CharMsgSendArgs(48, {CharMsgArg::Number(a1)});
}

void CharMsgSend49(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(49, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend50(uint32_t a1) {
    CharMsgSendArgs(50, {CharMsgArg::Number(a1)});
}

void CharMsgSend51(uint32_t a1) {
    CharMsgSendArgs(51, {CharMsgArg::Number(a1)});
}

// A count of 0 is accepted: the array still takes its full room in the record, all zeros.
void CharMsgSend52(uint32_t a1, uint32_t a2, const uint32_t a3[], uint32_t count3) {
    CharMsgSendArgs(52, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Array(a3, count3)});
}

void CharMsgSend53(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(53, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

// No length goes with the texts; the writer gets just the pointer and the capacity the format sets
// for that string.
void CharMsgSend54(uint32_t a1, const char16_t a2[], const char16_t a3[]) {
    CharMsgSendArgs(54, {CharMsgArg::Number(a1), CharMsgArg::Text(a2), CharMsgArg::Text(a3)});
}

void CharMsgSend55(uint32_t a1, const uint32_t a2[], uint32_t count2) {
    CharMsgSendArgs(55, {CharMsgArg::Number(a1), CharMsgArg::Array(a2, count2)});
}

// With eight plain numbers, two swapped arguments still compile and pass the packer's asserts, so
// the order has to be checked by eye.
void CharMsgSend56(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8) {
    CharMsgSendArgs(56, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4), CharMsgArg::Number(a5), CharMsgArg::Number(a6), CharMsgArg::Number(a7), CharMsgArg::Number(a8)});
}

void CharMsgSend57(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(57, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend58(uint32_t a1, const uint32_t a2[], uint32_t count2) {
    CharMsgSendArgs(58, {CharMsgArg::Number(a1), CharMsgArg::Array(a2, count2)});
}

void CharMsgSend59(uint32_t a1) {
    CharMsgSendArgs(59, {CharMsgArg::Number(a1)});
}

void CharMsgSend60(uint32_t a1) {
    CharMsgSendArgs(60, {CharMsgArg::Number(a1)});
}

// Six parameters make four arguments, as each point counts once. The record is seven words: the
// id, two for each point and one for each number.
void CharMsgSend61(float x1, float y1, uint32_t a2, float x3, float y3, uint32_t a4) {
    CharMsgSendArgs(61, {CharMsgArg::Point(x1, y1), CharMsgArg::Number(a2), CharMsgArg::Point(x3, y3), CharMsgArg::Number(a4)});
}

// Requests 27, 62, 71 and 72 take the same arguments, so only the id tells them apart.
void CharMsgSend62(float x1, float y1, uint32_t a2) {
    CharMsgSendArgs(62, {CharMsgArg::Point(x1, y1), CharMsgArg::Number(a2)});
}

void CharMsgSend63(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(63, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend64(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(64, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend65(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(65, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend66(uint32_t a1) {
    CharMsgSendArgs(66, {CharMsgArg::Number(a1)});
}

void CharMsgSend67(uint32_t a1) {
    CharMsgSendArgs(67, {CharMsgArg::Number(a1)});
}

void CharMsgSend68(uint32_t a1) {
    CharMsgSendArgs(68, {CharMsgArg::Number(a1)});
}

// The count is in bytes, and the data must go as Bytes: the packer asserts that kind for elements
// of one byte.
void CharMsgSend69(const uint8_t a1[], uint32_t count1) {
    CharMsgSendArgs(69, {CharMsgArg::Bytes(a1, count1)});
}

void CharMsgSend70(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(70, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend71(float x1, float y1, uint32_t a2) {
    CharMsgSendArgs(71, {CharMsgArg::Point(x1, y1), CharMsgArg::Number(a2)});
}

void CharMsgSend72(float x1, float y1, uint32_t a2) {
    CharMsgSendArgs(72, {CharMsgArg::Point(x1, y1), CharMsgArg::Number(a2)});
}

void CharMsgSend73(uint32_t a1) {
    CharMsgSendArgs(73, {CharMsgArg::Number(a1)});
}

void CharMsgSend75(uint32_t a1) {
    CharMsgSendArgs(75, {CharMsgArg::Number(a1)});
}

// Each array takes two format entries, so these six arguments need a format of nine: the id, three
// numbers, a count and data, a number, and again a count and data.
void CharMsgSend76(uint32_t a1, uint32_t a2, uint32_t a3, const uint32_t a4[], uint32_t count4, uint32_t a5, const uint32_t a6[], uint32_t count6) {
    CharMsgSendArgs(76, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Array(a4, count4), CharMsgArg::Number(a5), CharMsgArg::Array(a6, count6)});
}

void CharMsgSend78(uint32_t a1, const char16_t a2[]) {
    CharMsgSendArgs(78, {CharMsgArg::Number(a1), CharMsgArg::Text(a2)});
}

void CharMsgSend79(uint32_t a1, uint32_t a2, uint32_t a3) {
    CharMsgSendArgs(79, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3)});
}

void CharMsgSend80(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(80, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend81(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(81, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend82(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(82, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend83(uint32_t a1) {
    CharMsgSendArgs(83, {CharMsgArg::Number(a1)});
}

void CharMsgSend84(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7) {
    CharMsgSendArgs(84, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4), CharMsgArg::Number(a5), CharMsgArg::Number(a6), CharMsgArg::Number(a7)});
}

void CharMsgSend85(uint32_t a1) {
    CharMsgSendArgs(85, {CharMsgArg::Number(a1)});
}

void CharMsgSend86(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(86, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend87(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(87, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend88(uint32_t a1) {
    CharMsgSendArgs(88, {CharMsgArg::Number(a1)});
}

// Like 90 below, this carries nothing but its id.
void CharMsgSend89() {
    CharMsgSendArgs(89, {});
}

void CharMsgSend90() {
    CharMsgSendArgs(90, {});
}

void CharMsgSend91(uint32_t a1) {
    CharMsgSendArgs(91, {CharMsgArg::Number(a1)});
}

void CharMsgSend92(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(92, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend93(uint32_t a1, const uint32_t a2[], uint32_t count2) {
    CharMsgSendArgs(93, {CharMsgArg::Number(a1), CharMsgArg::Array(a2, count2)});
}

void CharMsgSend94(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
    CharMsgSendArgs(94, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4), CharMsgArg::Number(a5)});
}

void CharMsgSend95(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
    CharMsgSendArgs(95, {CharMsgArg::Number(a1), CharMsgArg::Number(a2), CharMsgArg::Number(a3), CharMsgArg::Number(a4)});
}

void CharMsgSend96(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(96, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend97(const char16_t a1[]) {
    CharMsgSendArgs(97, {CharMsgArg::Text(a1)});
}

// The text comes before the number here, the reverse of 78; the packer's check of kinds catches a
// mix-up of the two.
void CharMsgSend98(const char16_t a1[], uint32_t a2) {
    CharMsgSendArgs(98, {CharMsgArg::Text(a1), CharMsgArg::Number(a2)});
}

// The jump in ids from 98 needs no filler rows, since the format is searched for by id and not
// indexed.
void CharMsgSend192(const char16_t a1[], uint32_t a2) {
    CharMsgSendArgs(192, {CharMsgArg::Text(a1), CharMsgArg::Number(a2)});
}

void CharMsgSend193(uint32_t a1, uint32_t a2) {
    CharMsgSendArgs(193, {CharMsgArg::Number(a1), CharMsgArg::Number(a2)});
}
