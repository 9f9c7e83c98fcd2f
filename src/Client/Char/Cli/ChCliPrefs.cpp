// The blob belongs to the controlled character: the server files it under the
// character of the game connection, so there is nothing to send without one.
#include "Client/Char/Cli/ChCliPrefs.h"

#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"

uint32_t CharCliSendPrefData(uint32_t bytes, const void* data) {
    if (!CharCliGetControlledChar())
        return 0;
    // Cut to the field it would lose its tail and read as a corrupt blob at
    // the next entry; refused, the store keeps it dirty and tries again.
    if (bytes > CHAR_PREF_DATA_MAX_BYTES) {
        LogMsg(LOG_ERROR, "CharCli: the character's preferences take %u bytes, more than the server keeps (%u)",
               bytes, CHAR_PREF_DATA_MAX_BYTES);
        return 0;
    }
    return CharMsgSendArgs(69, {CharMsgArg::Bytes(static_cast<const uint8_t*>(data), bytes)}) ? 1 : 0;
}
