// Skill and equipment template codes written from the format's field tables
// with a bit writer of their own: valid codes (the minimal widths the client
// writes, wider width codes, old codes without a header, trailing text) and
// invalid ones (truncated, out of range, a bad version), each with the record
// it was written from and what each reader must answer. For the code tests
// and the TemplateCode fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Account/AcctTemplate.h"

struct ContentTemplateCode {
    const char*              name;   // the seed's file name
    std::u16string           code;
    uint32_t                 kind;     // what the kind reader answers: 0 skill, 1 equipment, 2 invalid
    // What the skill and equipment readers answer: 1 accepted (giving `skill`
    // or `equip`), 0 refused, -1 not fixed by the format (an old code read as
    // the other type's body).
    int32_t                  skillOk;
    int32_t                  equipOk;
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
};

// Widths of a skill code's variable fields: the profession, attribute and
// skill width codes d, a and s; -1 for the smallest that fits, as the client writes.
struct ContentTemplateWidths {
    int32_t d = -1, a = -1, s = -1;
};

// The writer's own text of a skill record (header 14 and the version, or the
// given first value and no version when `first` is not 14).
std::u16string ContentTemplateSkillCode(const AccountTemplateDataSkill& data, ContentTemplateWidths widths = {},
                                        uint32_t first = 14, uint32_t version = 0);
// The same for equipment (header 15, or `first` alone), with the item index
// and unlock id widths (9 each unless given).
std::u16string ContentTemplateEquipCode(const AccountTemplateDataEquip& data, uint32_t itemWidth = 9,
                                        uint32_t unlockWidth = 9, uint32_t first = 15);

const std::vector<ContentTemplateCode>& ContentTemplateCodes();
