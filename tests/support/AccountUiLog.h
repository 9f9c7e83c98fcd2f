// A recorder of every account UI message: each code with the words of its
// payload and which of them are texts. The caller owns it.
#pragma once
#include "Client/Account/Cli/AcctCliApi.h"
#include "support/UiMsgLog.h"

inline UiMsgLog* AccountUiLogNew() {
    return new UiMsgLog({
        {ACCOUNT_UI_FEATURE, 3, 0}, {ACCOUNT_UI_HERO_REMOVED, 1, 0}, {ACCOUNT_UI_PVP_UNLOCK_REMOVED, 1, 0},
        {ACCOUNT_UI_SKILL_REMOVED, 1, 0}, {ACCOUNT_UI_HERO_UNLOCKED, 4, 0}, {ACCOUNT_UI_HEROES_REPLACED, 0, 0},
        {ACCOUNT_UI_PVP_UNLOCKED, 4, 6}, {ACCOUNT_UI_SKILL_UNLOCKED, 1, 0}, {ACCOUNT_UI_SKILLS_REPLACED, 0, 0},
        {ACCOUNT_UI_TEXT, 1, 1}, {ACCOUNT_UI_PVP_COMMITTED, 0, 0}, {ACCOUNT_UI_PROMOTION_ENDED, 1, 0},
        {ACCOUNT_UI_PROMOTION_CURRENT, 4, 0}, {ACCOUNT_UI_PROMOTION_WARNING, 3, 0},
    });
}
