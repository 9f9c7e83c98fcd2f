// A recorder of every party UI message: each code with the words of its
// payload and which of them are texts (and the summary's two array
// pointers, which its payload points at). The caller owns it.
#pragma once
#include "Client/Party/Cli/PartyCli.h"
#include "support/UiMsgLog.h"

inline UiMsgLog* PartyUiLogNew() {
    return new UiMsgLog({
        {PARTY_UI_OWN_PARTY, 2, 0}, {PARTY_UI_CALL_TARGET, 3, 0}, {PARTY_UI_GUIDE_CHANGED, 0, 0},
        {PARTY_UI_GUIDE_REFUSED, 2, 2}, {PARTY_UI_GUIDE_OPEN, 1, 0}, {PARTY_UI_REFUSED, 2, 2},
        {PARTY_UI_MODE, 1, 0}, {PARTY_UI_HENCHMAN_ADDED, 2, 0}, {PARTY_UI_HENCHMAN_REMOVED, 2, 0},
        {PARTY_UI_HENCHMEN_CLEARED, 1, 0}, {PARTY_UI_HERO_ADDED, 2, 0}, {PARTY_UI_HERO_REMOVED, 4, 0},
        {PARTY_UI_INVITE_IN, 1, 0}, {PARTY_UI_INVITE_OUT, 1, 0}, {PARTY_UI_LEADER, 0, 0},
        {PARTY_UI_PLAYER_ADDED, 2, 0}, {PARTY_UI_PLAYER_FLAG0_SET, 2, 0}, {PARTY_UI_PLAYER_FLAG2_CLEARED, 2, 0},
        {PARTY_UI_PLAYER_FLAG0_CLEARED, 2, 0}, {PARTY_UI_PLAYER_FLAG2_SET, 2, 0}, {PARTY_UI_PLAYER_REMOVED, 2, 0},
        {PARTY_UI_PLAYER_FLAG1, 2, 0}, {PARTY_UI_LOCK, 1, 0}, {PARTY_UI_BIT8, 0, 0}, {PARTY_UI_CANCEL_REPLY, 2, 2},
        {PARTY_UI_NOTICE, 3, 1}, {PARTY_UI_SUMMARY, 1, 0, 0, 1, UINTPTR_MAX, 2}, {PARTY_UI_BIT5, 0, 0},
        {PARTY_UI_ENTERING, 1, 0},
        {PARTY_UI_INVITE_LEFT, 2, 0}, {PARTY_UI_VALUE, 2, 0}, {PARTY_UI_LISTING_NEW, 1, 0},
        {PARTY_UI_OWN_LISTING, 1, 0}, {PARTY_UI_LISTING_REMOVED, 1, 0}, {PARTY_UI_LISTING_CHANGED, 2, 0},
        {PARTY_UI_REQUEST_FROM, 1, 0}, {PARTY_UI_REQUEST_CLOSED, 1, 0}, {PARTY_UI_REQUEST_TO, 1, 0},
        {PARTY_UI_RESULT, 3, 4}, {PARTY_UI_MINION_ADDED, 2, 0}, {PARTY_UI_MINION_REMOVED, 2, 0},
        {PARTY_UI_TEXT_STRING, 2, 2},
    });
}
