// Skill and equipment template codes: the text that players paste and that
// the template files hold. The characters are the usual 64-character
// alphabet, but their bits form one stream read least significant bit first.
// Reading never fails fatally: a malformed code is invalid and zeroes the record.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t ITEM_UPGRADE_SLOTS     = 3;
constexpr uint32_t ACCOUNT_TEMPLATE_ITEMS = 7;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;
    uint32_t profSecondary;
    uint32_t attribCount;
    uint32_t attrib[12];
    uint32_t attribValue[12];
    uint32_t skill[8];
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateItem {
    uint32_t equipSlot;
    uint32_t pvpItemIndex;
    uint32_t unlockCount;
    uint32_t unlockId[ITEM_UPGRADE_SLOTS];
    uint32_t color;
};

struct AccountTemplateDataEquip {
    uint32_t            itemCount;
    AccountTemplateItem items[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

enum AccountTemplateCodeType : uint32_t {
    ACCOUNT_TEMPLATE_CODE_SKILL   = 0,
    ACCOUNT_TEMPLATE_CODE_EQUIP   = 1,
    ACCOUNT_TEMPLATE_CODE_INVALID = 2,
};

enum AccountTemplateError : uint32_t {
    ACCOUNT_TEMPLATE_ERROR_INVALID = 0,
    ACCOUNT_TEMPLATE_ERROR_NONE    = 3,
};

// The code as zero-ended UTF-16 text in *code. The input comes from the
// interface's own validated state: out-of-range values are assertions.
void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
bool AccountCliTemplateCodeToSkill(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error = nullptr);
bool AccountCliTemplateCodeToEquip(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error = nullptr);
AccountTemplateCodeType AccountCliTemplateGetCodeType(const char16_t* code);
bool AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill& data);
void AccountCliTemplateDropUnusedSecondary(AccountTemplateDataSkill* data);
