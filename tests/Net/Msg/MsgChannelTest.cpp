/*
 * Tests the registry that maps a protocol number and an owner to a channel holding message
 * formats. Registration checks each format and files it by its first word, the message id,
 * separately for sending and receiving. A channel is then acquired, queried by id and released; it
 * is reference counted, and new rows are accepted only while nobody else holds it. Misuse is
 * fatal, so those cases run as death tests in a child process and leave the parent's registry
 * unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Net/Msg/MsgChannel.h"

namespace {

// Each test owns a protocol number of its own: the registry is process-wide.
constexpr uint32_t kProtoRegister = 0x21;
constexpr uint32_t kProtoHeld     = 0x22;
constexpr uint32_t kProtoLimits   = 0x23;

// Serves as a handler for registration; the tests compare its address and do not call it.
uint32_t Accept(const void*, void*) { return 1; }

// One format for the size calculation. A null failure means the size must equal bytes; otherwise
// failure is a pattern for the expected assertion.
struct SizeCase {
    const char*           name;
    std::vector<uint32_t> format;
    uint32_t              maxFieldBytes;
    uint32_t              bytes;      // expected size, 0 when it must fail
    const char*           failure;
};

// In a field word the low four bits give the type, the next four an index and the bits from 8 up a
// count. 0x8A17 is type 7 with 0x8A = 138 characters of 2 bytes, so 276 bytes. 0x102B announces up
// to 16 elements of 1 << 2 = 4 bytes, and the 0x6 after it reserves those 64 bytes; neither may
// stand without the other. A group reserves one repetition more than its count: 0x80C with two
// 4-byte fields takes 4 + 4 + 9 * 8 = 80.
const SizeCase kSizeCases[] = {
    {"id only", {7}, 512, 4, nullptr},
    {"fixed fields", {1, 0x10, 0x21, 0x12, 0x3, 0x104, 0x204, 0x404}, 512, 4 + 4 + 4 + 8 + 12 + 12, nullptr},
    {"bytes and digest", {1, 0x1005, 0x1409}, 512, 4 + 16 + 20, nullptr},
    {"count and data", {1, 0x102B, 0x6}, 512, 4 + 4 + 64, nullptr},
    {"t138 sendable", {100, 0x10, 0x8A17}, 512, 4 + 4 + 276, nullptr},
    {"t256 sendable", {1, 0x10017}, 512, 4 + 512, nullptr},
    {"t258 not sendable", {1, 0x10217}, 512, 0, "strChars && \\(strChars <= maxFieldBytes / sizeof\\(wchar\\)\\)"},
    {"t2048 receivable", {1, 0x80017}, 4096, 4 + 4096, nullptr},
    {"odd string", {1, 0x317}, 512, 0, "! \\(strChars & \\(sizeof\\(dword\\) / sizeof\\(wchar\\) - 1\\)\\)"},
    {"string of bytes", {1, 0x407}, 512, 0, "1 << MSG_FIELD_INDEX_GET\\(cmds\\[i\\]\\) == sizeof\\(wchar\\)"},
    {"group of 8", {1, 0x80C, 0x0, 0x0}, 512, 80, nullptr},
    {"group of 128", {1, 0x800C, 0x104}, 512, 4 + 4 + 129 * 4, nullptr},
    {"group of 129", {1, 0x810C, 0x104}, 512, 0, "structMaxCount && \\(structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT\\)"},
    {"empty group", {1, 0x40C}, 512, 0, "structItemBytes"},
    {"two groups", {1, 0x40C, 0x0, 0x40C, 0x0}, 512, 0, "!structCmdStartBytes"},
    {"count then word", {1, 0x102B, 0x0}, 512, 0, "!lastFieldMaxVarBytes"},
    {"count at end", {1, 0x102B}, 512, 0, "!lastFieldMaxVarBytes"},
    {"data without count", {1, 0x6}, 512, 0, "lastFieldMaxVarBytes && \\(lastFieldMaxVarBytes <= maxFieldBytes\\)"},
    {"data over limit", {1, 0x2012B, 0x6}, 512, 0, "currFieldMaxVarBytes && \\(currFieldMaxVarBytes <= maxFieldBytes\\)"},
    {"five-byte integer", {1, 0x504}, 512, 0, "cmdBytes <= sizeof\\(dword\\)"},
    {"zero-length bytes", {1, 0x5}, 512, 0, "cmdBytes && \\(cmdBytes <= maxFieldBytes\\)"},
    {"unknown type", {1, 0xD}, 512, 0, "No valid case for switch variable 'cmds\\[i\\]'"},
};

TEST(MsgFormatMaxBytesDeathTest, SizesAndRules) {
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        uint32_t count = uint32_t(c.format.size());
        if (c.failure)
            EXPECT_DEATH(MsgFormatMaxBytes(c.format.data(), count, c.maxFieldBytes), c.failure);
        else
            EXPECT_EQ(MsgFormatMaxBytes(c.format.data(), count, c.maxFieldBytes), c.bytes);
    }
}

TEST(MsgChannelDeathTest, FieldLimitsByDirectionOwnerAndWideBit) {
    // Its address merely supplies a non-null owner. With no owner the sending limit is 512 bytes
    // and the receiving limit 4096, an owner swaps the two, and protocol 0x80 gets 4096 either
    // way.
    int owner = 0;
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(MSG_PROTOCOL_GAME, nullptr, true), 512u);
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(MSG_PROTOCOL_GAME, nullptr, false), 4096u);
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(MSG_PROTOCOL_GAME, &owner, true), 4096u);
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(MSG_PROTOCOL_GAME, &owner, false), 512u);
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(0x80, nullptr, true), 4096u);
    EXPECT_EQ(MsgChannelGetMaxFieldBytes(0x80, &owner, false), 4096u);

    // A 258-character string is refused when sent, accepted when received.
    static const uint32_t kLong[] = {3, 0x10217};
    const MsgSendRow send[] = {{kLong, 2}};
    const MsgRecvRow recv[] = {{kLong, 2, Accept}};
    MsgChannelRegister(kProtoLimits, nullptr, nullptr, 0, recv, 1);
    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(kProtoLimits, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    // 0x102 is 258 characters, or 516 bytes: within 4096 for receiving, over 512 for sending. The
    // channel is released before the next registration because a held channel takes no new rows.
    EXPECT_EQ(maxRecv, 4u + 516u);
    MsgChannelRelease(channel);
    EXPECT_DEATH(MsgChannelRegister(kProtoLimits, nullptr, send, 1, nullptr, 0),
                 "strChars && \\(strChars <= maxFieldBytes / sizeof\\(wchar\\)\\)");
}

TEST(MsgChannelDeathTest, RegistersRowsByIdOncePerDirection) {
    // The lookups below return these very addresses, so the channel keeps pointers to the formats.
    // They are static because the registry outlasts this function.
    static const uint32_t kA[] = {2, 0x404};
    static const uint32_t kB[] = {5};
    static const uint32_t kC[] = {2, 0x10, 0x1417};
    const MsgSendRow send[] = {{kA, 2}, {kB, 1}};
    const MsgRecvRow recv[] = {{kC, 3, Accept}};
    MsgChannelRegister(kProtoRegister, nullptr, send, 2, nullptr, 0);
    // A second module on the same protocol; id 2 once in each direction.
    MsgChannelRegister(kProtoRegister, nullptr, nullptr, 0, recv, 1);

    uint32_t maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(kProtoRegister, nullptr, &maxRecv);
    ASSERT_TRUE(channel);
    // The id takes 4 bytes, the 0x10 field 4 and the string 0x14 = 20 characters of 2 bytes.
    EXPECT_EQ(maxRecv, 4u + 4u + 40u);
    EXPECT_EQ(MsgChannelGetSendFormat(channel, 2)->format, kA);
    EXPECT_EQ(MsgChannelGetSendFormat(channel, 5)->count, 1u);
    EXPECT_EQ(MsgChannelGetRecvFormat(channel, 2)->dispatch, &Accept);
    // Asking for an unknown id to receive yields null, whether it falls in a gap or beyond the
    // table, since such ids can arrive from outside. Asking for an unknown id to send is a caller
    // error and asserts: 3 is an empty row below the highest id, 6 lies past it.
    for (uint32_t id : {0u, 1u, 3u, 100000u})
        EXPECT_EQ(MsgChannelGetRecvFormat(channel, id), nullptr) << id;
    EXPECT_DEATH(MsgChannelGetSendFormat(channel, 3), "sendMsg->count");
    EXPECT_DEATH(MsgChannelGetSendFormat(channel, 6), "messageId < channel->m_sendMsgs.Count\\(\\)");
    MsgChannelRelease(channel);

    // Id 2 is already taken for sending, so the duplicate asserts. The release above matters, as a
    // held channel would trip the reference check instead.
    EXPECT_DEATH(MsgChannelRegister(kProtoRegister, nullptr, send, 1, nullptr, 0), "!dst->count");
    const MsgRecvRow noHandler[] = {{kB, 1, nullptr}};
    EXPECT_DEATH(MsgChannelRegister(kProtoRegister, nullptr, nullptr, 0, noHandler, 1), "src->dispatch");
    const MsgSendRow empty[] = {{kB, 0}};
    EXPECT_DEATH(MsgChannelRegister(kProtoRegister, nullptr, empty, 1, nullptr, 0), "msgs\\[i\\].count");
    EXPECT_EQ(MsgChannelAcquire(kProtoRegister + 0x40, nullptr, nullptr), nullptr);
}

TEST(MsgChannelDeathTest, HeldChannelOutlivesUnregisterAndRefusesRows) {
    static const uint32_t kA[] = {1, 0x404};
    const MsgSendRow send[] = {{kA, 2}};
    MsgChannelRegister(kProtoHeld, nullptr, send, 1, nullptr, 0);
    MsgChannel* channel = MsgChannelAcquire(kProtoHeld, nullptr, nullptr);
    ASSERT_TRUE(channel);
    static const uint32_t kB[] = {2};
    const MsgSendRow more[] = {{kB, 1}};
    // The registry holds one reference and this test the second, so the count is 2 and the new row
    // is refused.
    EXPECT_DEATH(MsgChannelRegister(kProtoHeld, nullptr, more, 1, nullptr, 0),
                 "channel->GetRefCount\\(\\) == 1");

    // Gives up the registry's reference and hides the channel from later lookups, while the holder
    // can still use it until its own release.
    MsgChannelUnregister(kProtoHeld, nullptr);
    EXPECT_EQ(MsgChannelAcquire(kProtoHeld, nullptr, nullptr), nullptr);
    EXPECT_EQ(MsgChannelGetSendFormat(channel, 1)->format, kA);  // still alive for its holder
    MsgChannelRelease(channel);

    // A new registration creates a fresh channel.
    MsgChannelRegister(kProtoHeld, nullptr, more, 1, nullptr, 0);
    channel = MsgChannelAcquire(kProtoHeld, nullptr, nullptr);
    EXPECT_EQ(MsgChannelGetSendFormat(channel, 2)->format, kB);
    // Id 1 belonged to the old channel; nothing is carried over to the fresh one.
    EXPECT_DEATH(MsgChannelGetSendFormat(channel, 1), "sendMsg->count");
    MsgChannelRelease(channel);
    MsgChannelUnregister(kProtoHeld, nullptr);
}

} // namespace
