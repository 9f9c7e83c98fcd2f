// Template codes are pasted by players and arrive in chat links: any UTF-16
// text through the three readers must end in a clean answer, and a code they
// accept must come back to the same record through the encoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Account/AcctTemplate.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text(size / 2 + 1, 0);
    if (size >= 2)
        std::memcpy(text.data(), data, size / 2 * 2);

    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    const bool isSkill = AccountCliTemplateCodeToSkill(text.data(), &skill);
    const bool isEquip = AccountCliTemplateCodeToEquip(text.data(), &equip);
    const AccountTemplateCodeType kind = AccountCliTemplateGetCodeType(text.data());
    Check(kind <= ACCOUNT_TEMPLATE_CODE_INVALID);
    Check(kind != ACCOUNT_TEMPLATE_CODE_SKILL || isSkill);
    Check(kind != ACCOUNT_TEMPLATE_CODE_EQUIP || isEquip);

    TArray<char16_t> code;
    if (isSkill) {
        AccountCliTemplateSkillToCode(skill, &code);
        AccountTemplateDataSkill again;
        Check(AccountCliTemplateCodeToSkill(code.Ptr(), &again));
        Check(std::memcmp(&skill, &again, sizeof skill) == 0);
        Check(AccountCliTemplateGetCodeType(code.Ptr()) == ACCOUNT_TEMPLATE_CODE_SKILL);
    }
    if (isEquip) {
        AccountCliTemplateEquipToCode(equip, &code);
        AccountTemplateDataEquip again;
        Check(AccountCliTemplateCodeToEquip(code.Ptr(), &again));
        Check(std::memcmp(&equip, &again, sizeof equip) == 0);
        Check(AccountCliTemplateGetCodeType(code.Ptr()) == ACCOUNT_TEMPLATE_CODE_EQUIP);
    }
    return 0;
}
