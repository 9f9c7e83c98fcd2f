// A fixture for the game-state modules' messages: a module context of its
// own with the modules' handlers registered on a protocol, the server's side
// encoded from a test's slots with the message layer's encoder and decoded as
// a connection would, and the requests the client sends kept.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

using Slots = std::vector<MsgSlot>;

inline MsgSlot Text(const char16_t* text) {
    return reinterpret_cast<MsgSlot>(text);
}

inline std::u16string Coded(uint32_t stringId) {
    TArray<char16_t> buffer;
    return TextBufferEncodeString(&buffer, stringId);
}

// A writer appending the encoded bytes to *wire.
inline MsgWriter GameMsgWireWriter(std::vector<uint8_t>* wire) {
    return {[](void* param, const void* bytes, uint32_t count) {
                auto* out = static_cast<std::vector<uint8_t>*>(param);
                out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
            },
            wire};
}

// A packed record (the peer's scenarios build them from their own values)
// put on the wire by the message layer's encoder and decoded as a
// connection on the channel would.
inline void GameMsgDecodePacked(MsgChannel* channel, MsgDecoder* decoder, const std::vector<uint8_t>& record) {
    ASSERT_GE(record.size(), 4u);
    uint32_t id;
    std::memcpy(&id, record.data(), 4);
    const MsgRecvRow* row = MsgChannelGetRecvFormat(channel, id);
    ASSERT_TRUE(row) << id;
    std::vector<uint8_t> wire;
    MsgEncode({row->format, row->count}, record.data(), uint32_t(record.size()), false, GameMsgWireWriter(&wire));
    ASSERT_TRUE(MsgDecode(decoder, wire.data(), uint32_t(wire.size()), nullptr)) << id;
}

class GameMsgTest : public ::testing::Test {
protected:
    using RegisterProc = void (*)(uint32_t protocol);

    static std::vector<std::vector<uint8_t>>& Sent() {
        static std::vector<std::vector<uint8_t>> sent;
        return sent;
    }

    void OpenProtocol(uint32_t protocol, std::initializer_list<RegisterProc> registers) {
        m_protocol = protocol;
        m_context  = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        for (RegisterProc r : registers)
            r(protocol);
        m_channel = MsgChannelAcquire(protocol, nullptr, &m_maxRecv);
        ASSERT_TRUE(m_channel);
        m_record.resize(m_maxRecv);
        MsgDecoderInit(&m_decoder, m_channel, m_record.data());
        Sent().clear();
        GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
            auto* p = static_cast<const uint8_t*>(msg);
            Sent().emplace_back(p, p + bytes);
        });
    }

    void CloseProtocol() {
        GcGameSendSetTapForTest(nullptr);
        MsgChannelRelease(m_channel);
        MsgChannelUnregister(m_protocol, nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // Encodes the server's message and decodes it as a connection would.
    void Recv(const Slots& slots) {
        const MsgRecvRow* row = MsgChannelGetRecvFormat(m_channel, uint32_t(slots[0]));
        ASSERT_TRUE(row) << slots[0];
        std::vector<uint8_t> wire;
        MsgEncodeSlots({row->format, row->count}, slots.data(), uint32_t(slots.size()), false, WireWriter(&wire));
        ASSERT_TRUE(MsgDecode(&m_decoder, wire.data(), uint32_t(wire.size()), nullptr)) << slots[0];
    }

    // A packed record put on the wire and decoded as a connection would.
    void RecvPacked(const std::vector<uint8_t>& record) { GameMsgDecodePacked(m_channel, &m_decoder, record); }

    static MsgWriter WireWriter(std::vector<uint8_t>* wire) { return GameMsgWireWriter(wire); }

    // Ids of the requests sent so far.
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const auto& msg : Sent()) {
            uint32_t id;
            std::memcpy(&id, msg.data(), 4);
            ids.push_back(id);
        }
        return ids;
    }

    uint32_t             m_protocol = 0;
    PropContext*         m_context  = nullptr;
    MsgChannel*          m_channel  = nullptr;
    uint32_t             m_maxRecv  = 0;
    std::vector<uint8_t> m_record;
    MsgDecoder           m_decoder{};
};
