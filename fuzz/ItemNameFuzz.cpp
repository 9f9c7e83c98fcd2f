// What a server says of an item through the item-name builder: records of
// {16-bit type, 16-bit length, body} (the game-state targets' record form),
// the body holding request flags, item flags, quantity, count2, extra value
// and up to 64 modifier words. Each item is built with its own request flags
// and with every flag; nothing may assert, and every text must be valid.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Client/Item/ItemName.h"
#include "Engine/Text/Text.h"
#include "support/WireRecords.h"

namespace {

constexpr uint32_t MAX_MODS = 64;

uint32_t Read(const uint8_t* body, uint32_t len, uint32_t* at, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes && *at < len; ++i, ++*at)
        value |= uint32_t(body[*at]) << (8 * i);
    return value;
}

void Check(const char16_t* text) {
    if (text && !TextValidateCoded(text))
        std::abort();
}

void BuildItem(ItemName* builder, const char16_t* baseName, uint32_t type, const uint8_t* body, uint32_t len) {
    uint32_t at       = 0;
    uint32_t request  = Read(body, len, &at, 2);
    uint32_t flags    = Read(body, len, &at, 4);
    uint32_t quantity = Read(body, len, &at, 2);
    uint32_t count2   = Read(body, len, &at, 4);
    uint32_t extra    = Read(body, len, &at, 4);
    uint32_t mods[MAX_MODS];
    uint32_t count = 0;
    while (count < MAX_MODS && at < len)
        mods[count++] = Read(body, len, &at, 4);
    for (uint32_t r : {request & 0x7ff, 0x7ffu}) {
        const char16_t *name = nullptr, *singular = nullptr, *description = nullptr;
        ItemNameBuild(builder, baseName, quantity, type, 0, r, flags, count2, extra, count, mods, &name, &singular,
                      &description);
        Check(name);
        Check(singular);
        Check(description);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    {
        ItemName builder;
        ItemNameInit(&builder);
        TextBuffer base;
        TextBufferEncodeString(&base, 5);
        FuzzForEachRecord(data, size, [&](uint32_t type, const uint8_t* body, uint32_t len) {
            BuildItem(&builder, base.Ptr(), type, body, len);
        });
    }
    TextRecycleBuffers();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
