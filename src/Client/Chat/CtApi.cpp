/*
 * Starts and stops the chat state, and holds the table of outside functions the chat module calls,
 * which tests can replace. It also maps comm types to the preference flags that hide them, and
 * tests whether coded texts can be nested one level deeper.
 */
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Chat/CtInt.h"
#include "Client/Comm/CommCli.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/Text.h"
#include "Engine/Sound/Sound.h"
#include "Base/Rtl/Time.h"

namespace {

void RealPlaySound(const char16_t fileName[], uint32_t flags) {
    SoundPlay(fileName, flags);
}

void RealLogin() {
    GcApiLogin(nullptr, nullptr, nullptr);
}

const ChatOps kRealOps = {CommCliPrintCoded, RealPlaySound, RealLogin, GcApiGetStoredMessage, TimeGetMs};
const ChatOps* s_ops   = &kRealOps;

}  // namespace

const ChatOps& ChatGetOps() {
    return *s_ops;
}

void ChatSetOpsForTest(const ChatOps* ops) {
    s_ops = ops ? ops : &kRealOps;
}

void ChatInit() {
    ChatLogCreate();
    ChatEditClear();
    // Registered after ChatEditClear, which unregisters this same handler; the other order would
    // leave the chat without its events.
    if (EvtFindCurrentContext())
        EvtHandlerRegister(EVENT_POSTED, ChatEditOnNetEvent, 0);
    // Comes last because ChatEditClear empties the fragments to count 0, which their getters
    // refuse.
    ChatEditInitFragments();
}

void ChatShutdown() {
    ChatLogDestroy();
    ChatEditClear();
}

uint32_t ChatCommTypeGetPrefFlag(uint32_t commType) {
    ASSERTMSG(commType < COMM_TYPES, "commType < COMM_TYPES");
    switch (commType) {
    case 0:  return 4;
    case 1:
    case 11: return 9;
    case 3:  return 8;
    case 6:  return 6;
    case 9:  return 7;
    case 12: return 10;
    default: return CHAT_PREF_NONE;
    }
}

uint32_t ChatCommTypeIsHidden(uint32_t commType) {
    uint32_t flag = ChatCommTypeGetPrefFlag(commType);
    // A comm type without a preference flag cannot be hidden.
    return flag == CHAT_PREF_NONE ? 0 : PrefGetFlag(flag);
}

bool ChatTextsFramable(std::initializer_list<const char16_t*> texts) {
    // Stops at the first text that fails, so a line is logged once.
    for (const char16_t* text : texts)
        if (!TextValidateCodedNested(text, 1)) {
            LogMsg(LOG_ERROR, "Chat line dropped: its coded text is nested too deeply to frame with its sender");
            return false;
        }
    return true;
}
