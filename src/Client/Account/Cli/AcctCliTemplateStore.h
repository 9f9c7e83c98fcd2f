// Inside the account client: the template store's records, which its context holds.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Base/Rtl/IdMgr.h"
#include "Client/Account/AcctTemplate.h"

struct AcctCliTemplateDirRecord {
    uint32_t       id;
    std::u16string name;
    uint32_t       type;
};

struct AcctCliTemplateRecord {
    uint32_t       id;
    std::u16string name;
    uint32_t       store;
    uint32_t       type;
    // The type's data; a first word of 0: not read yet.
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        uint32_t                 words[sizeof(AccountTemplateDataEquip) / 4];
    } data;
};

struct AcctCliTemplateStore {
    AcctCliTemplateStore();
    ~AcctCliTemplateStore();
    AcctCliTemplateStore(const AcctCliTemplateStore&)            = delete;
    AcctCliTemplateStore& operator=(const AcctCliTemplateStore&) = delete;

    uint32_t                                  m_state[2] = {};  // per type: 0 not loaded, 1 loading, 2 loaded
    IdMgr<AcctCliTemplateDirRecord>           m_templateDirIdManager{false};
    IdMgr<AcctCliTemplateRecord>              m_templateIdManager{false};
    // Keyed by the type (and store) and the name with A-Z folded.
    std::unordered_map<std::u16string, uint32_t> m_dirsByName;
    std::unordered_map<std::u16string, uint32_t> m_templatesByName;
};
