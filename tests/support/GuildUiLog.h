// A recorder of every guild UI message (0x100000c8-0x100000e0): each code
// with the words of its payload and which of them are texts. The caller owns it.
#pragma once
#include "Client/Guild/Cli/GuildCli.h"
#include "support/UiMsgLog.h"

inline UiMsgLog* GuildUiLogNew() {
    return new UiMsgLog({
        {GUILD_UI_ALLIANCE_ADDED, 1, 0}, {GUILD_UI_ALLIANCE_REMOVED, 1, 0}, {GUILD_UI_ALLIANCE_CLEARED, 0, 0},
        {GUILD_UI_JOINED, 9, 3}, {GUILD_UI_RESET, 0, 0}, {GUILD_UI_RANKING, 0, 0}, {GUILD_UI_NOTIFIED, 0, 0},
        {GUILD_UI_RANK, 1, 0}, {GUILD_UI_RECORD_FULL, 2, 0}, {GUILD_UI_RECORD, 2, 0}, {GUILD_UI_VALUE124, 1, 0},
        {GUILD_UI_EVENT, 1, 0}, {GUILD_UI_FACTION, 2, 0}, {GUILD_UI_INVITE_ADDED, 1, 0},
        {GUILD_UI_INVITE_REMOVED, 1, 0}, {GUILD_UI_STATUS, 2, 0}, {GUILD_UI_MEMBER_ADDED, 1, 1},
        {GUILD_UI_MEMBER_REMOVED, 1, 0}, {GUILD_UI_MEMBER_UPDATED, 3, 1}, {GUILD_UI_HALL, 1, 0},
        {GUILD_UI_MOTD, 2, 3}, {GUILD_UI_VALUE40, 1, 0}, {GUILD_UI_VALUE112, 1, 0}, {GUILD_UI_RESULT, 2, 0},
        {GUILD_UI_308, 0, 0},
    });
}
