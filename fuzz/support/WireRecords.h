// The input form the game-state fuzz targets share: records of {16-bit id,
// 16-bit length, body} back to back, a length past the end cut to what is
// left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Net/Msg/MsgCodec.h"

template <typename Fn>
void FuzzForEachRecord(const uint8_t* data, size_t size, Fn&& fn) {
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t id  = data[at] | data[at + 1] << 8;
        uint32_t len = data[at + 2] | data[at + 3] << 8;
        at += 4;
        if (len > size - at)
            len = uint32_t(size - at);
        fn(id, data + at, len);
        at += len;
    }
}

// Each record as a message of the channel, on a decoder of its own as a
// fresh connection would see it: a refused or truncated one ends only itself.
inline void FuzzDecodeRecords(MsgChannel* channel, uint8_t* record, const uint8_t* data, size_t size) {
    FuzzForEachRecord(data, size, [&](uint32_t id, const uint8_t* body, uint32_t len) {
        std::vector<uint8_t> wire = {uint8_t(id), uint8_t(id >> 8)};
        wire.insert(wire.end(), body, body + len);
        MsgDecoder decoder;
        MsgDecoderInit(&decoder, channel, record);
        MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
    });
}
