// The account client: what the game server reports about the player's
// account (feature allowances, running promotions and the account's hero,
// PvP and skill unlocks). It only receives; the interface reads the state
// through these accessors and learns of each change by the UI messages below.
// Other callers' names: AccountCliGetUnlockedSkills is AccountCliGetSkillUnlocks,
// AccountCliPvpUnlocksReady is AccountCliUnlocksReceived, UnlockGetTexts is
// AccountCliGetUnlockText.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Const/ConstAccount.h"

enum AccountUiMsg : uint32_t {
    ACCOUNT_UI_FEATURE            = 0x10000001,  // feature, total, used
    ACCOUNT_UI_HERO_REMOVED       = 0x100000a7,  // hero
    ACCOUNT_UI_PVP_UNLOCK_REMOVED = 0x100000a8,  // unlock
    ACCOUNT_UI_SKILL_REMOVED      = 0x100000a9,  // skill
    ACCOUNT_UI_HERO_UNLOCKED      = 0x100000be,  // hero, value, appearance 1, appearance 2
    ACCOUNT_UI_HEROES_REPLACED    = 0x100000bf,
    ACCOUNT_UI_PVP_UNLOCKED       = 0x100000c0,  // unlock, name text, description text, icon
    ACCOUNT_UI_SKILL_UNLOCKED     = 0x100000c3,  // skill
    ACCOUNT_UI_SKILLS_REPLACED    = 0x100000c4,
    ACCOUNT_UI_TEXT               = 0x100000c6,  // text
    ACCOUNT_UI_PVP_COMMITTED      = 0x100000fc,
    ACCOUNT_UI_PROMOTION_ENDED    = 0x10000149,  // promotion
    ACCOUNT_UI_PROMOTION_CURRENT  = 0x1000014a,  // promotion, countdown, seconds left, end
    ACCOUNT_UI_PROMOTION_WARNING  = 0x1000014b,  // promotion, remaining seconds, flag
};

constexpr uint32_t ACCOUNT_UNLOCKS_RECEIVED = 1;
constexpr uint32_t ACCOUNT_PROMOTION_THRESHOLDS[] = {2700, 1800, 600, 300, 60, 30};

void AccountCliRegisterMessages(uint32_t protocol);

uint32_t        AccountCliGetFeatureRemaining(uint32_t feature);
uint32_t        AccountCliGetFeatureTotal(uint32_t feature);
uint32_t        AccountCliGetPromotion();
const BitArray& AccountCliGetHeroUnlocks();
const BitArray& AccountCliGetPvpUnlocks();
const BitArray& AccountCliGetSkillUnlocks();
bool            AccountCliUnlocksReceived();
void AccountCliGetUnlockText(uint32_t unlock, uint32_t options, const char16_t** name, const char16_t** description);
// Forgets what belongs to the game being left; the unlocks stay for the session.
void AccountCliReset();
