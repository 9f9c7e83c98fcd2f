/*
 * Pins the message tables of the game and auth protocols, so that a lost, added or altered format
 * shows up as a failure. CheckProtocol registers a protocol's modules under a test number,
 * compares the row counts, the unused ids and the largest receive size with the expected values,
 * and then unregisters it. The digest test covers what those totals cannot see, the single words
 * of each format and their order.
 */
#include <gtest/gtest.h>

#include <set>

#include "Base/Rtl/Crc.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Fills the handler slot of the receive rows; these tests look formats up and dispatch no message.
uint32_t SchemaAccept(const void*, void*) { return 1; }

// The expected numbers depend on each other: with no id used twice, top + 1 minus the missing ids
// is the count. For the game's sends that is 194 - 3 = 191, for its receives 487 - 5 = 482.
struct Protocol {
    const char*            name;
    const MsgSchemaModule* modules;
    uint32_t               moduleCount;
    uint32_t               testProtocol;  // registered here, beside the real channel's number
    uint32_t               sendCount, recvCount;
    uint32_t               sendTop, recvTop;
    std::set<uint32_t>     sendMissing, recvMissing;
    uint32_t               maxRecvBytes;
};

// Registers a protocol's modules as the client does and checks what the channel holds.
void CheckProtocol(const Protocol& p) {
    SCOPED_TRACE(p.name);
    uint32_t sends = 0, recvs = 0;
    for (uint32_t m = 0; m < p.moduleCount; ++m) {
        const MsgSchemaModule& mod = p.modules[m];
        std::vector<MsgRecvRow> recv;
        for (uint32_t i = 0; i < mod.recvCount; ++i)
            recv.push_back({mod.recv[i].format, mod.recv[i].count, SchemaAccept});
        MsgChannelRegister(p.testProtocol, nullptr, mod.send, mod.sendCount, recv.data(), mod.recvCount);
        sends += mod.sendCount;
        recvs += mod.recvCount;
    }
    EXPECT_EQ(sends, p.sendCount);
    EXPECT_EQ(recvs, p.recvCount);

    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(p.testProtocol, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    EXPECT_EQ(maxRecv, p.maxRecvBytes);
    std::set<uint32_t> recvMissing;
    // Goes one past the top id to show that such a lookup is harmless; that id is left out of the
    // missing set and checked by itself below.
    for (uint32_t id = 0; id <= p.recvTop + 1; ++id) {
        if (!MsgChannelGetRecvFormat(channel, id) && id <= p.recvTop)
            recvMissing.insert(id);
    }
    EXPECT_EQ(recvMissing, p.recvMissing);
    EXPECT_EQ(MsgChannelGetRecvFormat(channel, p.recvTop + 1), nullptr);
    MsgChannelRelease(channel);

    std::set<uint32_t> sendIds;
    for (uint32_t m = 0; m < p.moduleCount; ++m) {
        // Send ids come from the tables, where the first word of a send format is its message id.
        for (uint32_t i = 0; i < p.modules[m].sendCount; ++i)
            sendIds.insert(p.modules[m].send[i].format[0]);
    }
    std::set<uint32_t> sendMissing;
    for (uint32_t id = 0; id <= p.sendTop; ++id) {
        if (!sendIds.count(id))
            sendMissing.insert(id);
    }
    EXPECT_EQ(sendMissing, p.sendMissing);
    // The loop above stops at sendTop, so this is what catches an id beyond it.
    EXPECT_EQ(*sendIds.rbegin(), p.sendTop);
    MsgChannelUnregister(p.testProtocol, nullptr);
}

TEST(MsgSchemas, GameProtocol) {
    CheckProtocol({"game", g_msgGameModules, g_msgGameModuleCount, 0x30, 191, 482, 193, 486,
                   {45, 118, 151}, {79, 85, 127, 330, 474}, 1092});
    // The largest sent record: no send format nears the buffer limit either.
    uint32_t maxSend = 0;
    for (uint32_t m = 0; m < g_msgGameModuleCount; ++m) {
        for (uint32_t i = 0; i < g_msgGameModules[m].sendCount; ++i) {
            const MsgSendRow& row = g_msgGameModules[m].send[i];
            maxSend = std::max(maxSend, MsgFormatMaxBytes(row.format, row.count, MSG_FIELD_MAX_BYTES_SEND));
        }
    }
    EXPECT_EQ(maxSend, 520u);
}

TEST(MsgSchemas, AuthProtocol) {
    std::set<uint32_t> sendMissing, recvMissing;
    for (uint32_t id : {3, 15, 18, 19, 21, 28, 29, 30, 31, 36, 43, 47, 48, 50, 51, 52, 54})
        sendMissing.insert(id);
    for (uint32_t id : {5, 6, 14, 15, 21, 25, 30, 31, 34, 36, 37})
        recvMissing.insert(id);
    CheckProtocol({"auth", g_msgAuthModules, g_msgAuthModuleCount, 0x33, 40, 28, 56, 38,
                   sendMissing, recvMissing, 4104});
}

TEST(MsgSchemas, FieldCodesDigest) {
    // One CRC over every format's words, game then auth, by module, sends then receives.
    uint32_t crc = 0;
    using Modules = std::pair<const MsgSchemaModule*, uint32_t>;
    for (auto [modules, count] : {Modules{g_msgGameModules, g_msgGameModuleCount},
                                  Modules{g_msgAuthModules, g_msgAuthModuleCount}}) {
        for (uint32_t m = 0; m < count; ++m) {
            using Rows = std::pair<const MsgSendRow*, uint32_t>;
            for (auto [rows, n] : {Rows{modules[m].send, modules[m].sendCount},
                                   Rows{modules[m].recv, modules[m].recvCount}}) {
                for (uint32_t i = 0; i < n; ++i) {
                    for (uint32_t w = 0; w < rows[i].count; ++w) {
                        // Splits each word into bytes, lowest first, so the digest does not depend
                        // on the host's byte order: 0x12345678 goes in as 78 56 34 12.
                        uint8_t le[4] = {uint8_t(rows[i].format[w]), uint8_t(rows[i].format[w] >> 8),
                                         uint8_t(rows[i].format[w] >> 16), uint8_t(rows[i].format[w] >> 24)};
                        crc = CrcCompute(crc, le, 4);
                    }
                }
            }
        }
    }
    // Each CRC continues from the last, so moving a row or module changes the result as well. An
    // intended change to a format needs a new value here.
    EXPECT_EQ(crc, 0x898BBDBAu);
}

} // namespace
