// Arbitrary result records of kinds 38 to 50 into the chat and friend
// handlers, each body in a block of exactly its size: no handler may read
// past a record, and every line the chat prints is a valid coded text.
//
// Input: records one after another, each a kind byte (38 + byte % 13), a
// 16-bit little-endian body size and that many bytes (cut at the input's end);
// a kind byte of 0xFF dumps nothing but walks the log.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/PrefFixture.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/Text.h"

namespace {

void ChatFuzzPrint(uint32_t commType, const char16_t coded[]) {
    if (!TextValidateCoded(coded))
        __builtin_trap();
    ChatLogAdd(coded, commType);
}

const ChatOps kChatFuzzOps = {
    ChatFuzzPrint,
    [](const char16_t[], uint32_t) {},
    [] {},
    [](const uint8_t key[16], GcStoredMessage* info) {
        // Every key is known, with a text that fills its field.
        std::memcpy(info->id, key, 16);
        for (char16_t& c : info->text)
            c = u'k';
        return key[0] & 1 ? true : false;
    },
    [] {
        static uint32_t s_now = 0;
        return s_now += 50000;
    },
};

struct ChatFuzzSetup {
    ChatFuzzSetup() {
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        ChatFilterSetUserFileForTest(u"/nonexistent/ChatFilter.ini");
        ChatSetOpsForTest(&kChatFuzzOps);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ChatFuzzSetup s_setup;
    if (size > 1 << 16)
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    ChatInit();
    ChatEditEnable();
    PrefSetFlag(CHAT_PREF_WHISPER_LIMIT, size & 1);
    if (size & 2)
        ChatLogResume();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind  = data[at];
        size_t        bytes = data[at + 1] | size_t(data[at + 2]) << 8;
        at += 3;
        if (bytes > size - at)
            bytes = size - at;
        std::vector<uint8_t> event(sizeof(EvtPostedHdr) + bytes);
        EvtPostedHdr hdr{38u + kind % 13u, 0, uint32_t(bytes)};
        if (kind == 0xFE)
            hdr.bytes = 0xFFFF;  // a header that claims more than the event holds
        std::memcpy(event.data(), &hdr, sizeof(hdr));
        if (bytes)
            std::memcpy(event.data() + sizeof(hdr), data + at, bytes);
        at += bytes;
        EvtMsg msg{};
        msg.id    = EVENT_POSTED;
        msg.bytes = uint32_t(event.size());
        FriendOnNetEvent(msg, event.data());
        ChatOnNetEvent(msg, event.data());
        ChatEditOnNetEvent(msg, event.data());
        if (kind == 0xFF) {
            unsigned index = 0, commType;
            while (ChatLogGetNext(&index, &commType, nullptr)) {
            }
        }
    }
    ChatLogResume();
    ChatEditDisable();
    ChatShutdown();
    FriendClear();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
