/*
 * Supplies the player's party number as a constant 0.
 */
#include "Client/Party/Cli/PartyCli.h"

uint32_t PartyCliGetPlayerPartyId() {
    return 0;
}
