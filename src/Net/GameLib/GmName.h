// Rules for the names and e-mail addresses that players type. Every check is
// a pure function over zero-terminated UTF-16 text: it writes a copy with each
// refused character replaced by '#', and reports the broken rules.
#pragma once
#include <cstdint>

constexpr int NAME_MODES = 5;
constexpr int NAME_MODE_CHS     = 0;
constexpr int NAME_MODE_CHT     = 1;
constexpr int NAME_MODE_ENGLISH = 2;
constexpr int NAME_MODE_JPN     = 3;
constexpr int NAME_MODE_HANGUL  = 4;

constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS    = 0x01;
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS    = 0x02;
constexpr uint32_t NAME_RULE_FLAG_NATIVE_CHARS     = 0x04;
constexpr uint32_t NAME_RULE_FLAG_TWO_WORDS        = 0x08;
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10;
constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS        = 0x20;
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES        = 0x40;

constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE     = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE     = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE     = 0x73;

// Result codes of the e-mail, capitalisation and chat checks.
constexpr int NAME_RESULT_SUCCESS        = 0;
constexpr int NAME_RESULT_INCOMPLETE     = 27;
constexpr int NAME_RESULT_INVALID_CHARS  = 28;
constexpr int NAME_RESULT_NOT_TERMINATED = 30;
constexpr int NAME_RESULT_CHAT_REFUSED   = 138;

// E-mail flags.
constexpr uint32_t NAME_EMAIL_FLAG_NO_DOT    = 0x02;  // the domain needs no dot
constexpr uint32_t NAME_EMAIL_FLAG_BACKSLASH = 0x04;  // ';' and '\' allowed, '\' counts as '@'

const int* GmNameGetModes(unsigned territory, unsigned* nameModeCount);
const int* GmNameGetPreferredModes(unsigned territory, unsigned* nameModeCount);

uint32_t GmNameGetRules(unsigned mode);
uint32_t GmNameGetShortRules();
void GmNameGetLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetLongLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetShortLimits(unsigned mode, unsigned* cchMin, unsigned* cchMax);

// Capacities count characters including the terminator.
void GmNameValidate(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateLong(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                        uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateShort(char16_t dst[], const char16_t src[], unsigned cchMaxDst, int nameMode,
                         uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);

// Trims and collapses blanks, upper-cases each word's first letter and
// lower-cases the rest (A-Z and a-z only). 0, or 27 for fewer than 2 characters.
int GmNameCapitalize(char16_t name[]);

// 0, 27, 28 or 30; dst receives the lower-cased address.
int GmNameValidateEmail(char16_t dst[], const char16_t src[], unsigned cchMaxDst, uint32_t flags);
int ValidateEmailChar(char16_t character, uint32_t flags);
int GmNameIsEmailChar(char16_t character, uint32_t flags);
