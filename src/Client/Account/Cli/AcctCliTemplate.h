// The template store: the player's skill and equipment templates as text
// files of one template code each under "Templates/Skills" and
// "Templates/Equipment" of the user data folder, as records with ids for the
// templates interface. Interactive thread only.
#pragma once
#include <cstdint>

#include "Client/Account/AcctTemplate.h"

constexpr uint32_t ACCOUNT_TEMPLATE_TYPES       = 2;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_SKILL  = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_EQUIP  = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_STORES      = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_PATH_CHARS  = 260;
// Codes are under 100 characters: a larger file is no template.
constexpr uint32_t ACCOUNT_TEMPLATE_FILE_MAX_BYTES = 4096;

constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NAME = 1;  // the name is empty once cleaned
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_FILE = 2;  // a file or folder cannot be read, written or deleted

enum AccountTemplateUiMsg : uint32_t {
    ACCOUNT_UI_TEMPLATE_ADDED    = 0x10000002,  // template id
    ACCOUNT_UI_TEMPLATE_REMOVED  = 0x10000003,  // template id
    ACCOUNT_UI_TEMPLATE_LOADED   = 0x10000004,  // type
    ACCOUNT_UI_TEMPLATE_REPLACED = 0x10000005,  // template id
};

void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
void AccountCliTemplateUnload(uint32_t type);
// Advance *id to the next template (folder) of the type whose name holds the
// filter with no backslash after it; 0 (and *id 0) past the last.
uint32_t AccountCliTemplateEnum(uint32_t type, const char16_t filter[], uint32_t* templateId);
uint32_t AccountCliTemplateDirEnum(uint32_t type, const char16_t filter[], uint32_t* dirId);
// The name after its last backslash.
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
const char16_t* AccountCliTemplateDirGetName(uint32_t dirId);
uint32_t        AccountCliTemplateGetStore(uint32_t templateId);
uint32_t        AccountCliTemplateGetType(uint32_t templateId);
void            AccountCliTemplateGetFolder(uint32_t type, char16_t folder[ACCOUNT_TEMPLATE_PATH_CHARS]);
uint32_t AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error);
uint32_t AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
uint32_t AccountCliTemplateSaveSkill(uint32_t store, const char16_t name[], const AccountTemplateDataSkill& data,
                                     uint32_t* error);
uint32_t AccountCliTemplateSaveEquip(uint32_t store, const char16_t name[], const AccountTemplateDataEquip& data,
                                     uint32_t* error);
uint32_t AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);
void     AccountCliTemplateRename(uint32_t templateId, const char16_t newName[], uint32_t* error);
// Forgets every record (0x10000003 for each template); the files stay.
void     AccountCliTemplateClear();
// The cleaned name, or false when nothing is left of it.
bool     AccountCliTemplateCleanName(const char16_t name[], char16_t out[ACCOUNT_TEMPLATE_PATH_CHARS]);
// Tests put the user data folder elsewhere; null goes back to the install's.
void     AccountCliTemplateSetUserDataPath(const char16_t path[]);
