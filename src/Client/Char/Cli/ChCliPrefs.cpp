// Nothing is sent until the controlled character's requests exist: without a
// controlled record the send is refused, and the store keeps the blob dirty.
#include "Client/Char/Cli/ChCliPrefs.h"

uint32_t CharCliSendPrefData(uint32_t, const void*) {
    return 0;
}
