// The items the loopback peer's item scenario names: what a game server says of
// a few items (type, flags, quantity, modifier words), written from the
// modifier word's layout (bits 20-29 id, 19 ends a group, 8-17 argument,
// 0-7 value) rather than from the client's builder.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

struct ContentItem {
    uint32_t              type;
    uint32_t              itemFlags;
    uint32_t              quantity;
    uint32_t              count2;
    uint32_t              extra;
    std::vector<uint32_t> mods;
};

const std::vector<ContentItem>& ContentItems();
// Items with the malformed values a hostile server may send (type 200,
// attribute 60, kind 15, skill 5000, element and damage type 900) as
// ItemName fuzz records: {16-bit type, 16-bit length, body}; the body is
// request flags (16 bits), item flags, quantity (16 bits), count2, extra
// value and the modifier words, little-endian. The loopback peer's item
// scenario describes the items above, and its stream makes the other seeds.
void ContentItemNameSeedMalformed(ContentBytes* out);
