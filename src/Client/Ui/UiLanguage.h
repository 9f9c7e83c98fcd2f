// The selected text and audio languages: which may be chosen where, applying
// a choice to every module that shows or speaks it, and the hold-to-preview
// of English (or, with English selected, of the default language).
#pragma once
#include <cstdint>

constexpr uint32_t LANGUAGE_USES       = 2;  // 0 text, 1 audio
constexpr uint32_t LANGUAGE_USE_TEXT   = 0;
constexpr uint32_t LANGUAGE_USE_AUDIO  = 1;
constexpr uint32_t LANGUAGE_REGIONAL   = 7;
constexpr int32_t  LANGUAGE_PREVIEW_NONE = -1;

// Why a selection was refused (0 also when refused without a reason).
enum UiLanguageFailure : uint32_t {
    UI_LANGUAGE_FAILURE_NONE         = 0,
    UI_LANGUAGE_FAILURE_REGIONAL     = 1,  // the regional language outside its territories
    UI_LANGUAGE_FAILURE_NOT_OFFERED  = 2,  // not offered for this use
    UI_LANGUAGE_FAILURE_UI_STATE     = 3,  // refused in UI state 6
    UI_LANGUAGE_FAILURE_TERRITORY    = 4,  // refused in territories 5 and 6
};

// Everything the rules depend on besides the language and its use.
struct UiLanguageSituation {
    uint32_t uiState;
    int32_t  installTerritory;
    bool     gameMaster;
    uint32_t homeTerritory;
};

// The rules alone: a pure function of the situation.
bool UiLanguageRulesAccept(const UiLanguageSituation& situation, uint32_t language, uint32_t use,
                           uint32_t* failure);

uint32_t UiLanguageGet(uint32_t use);
uint32_t UiLanguageGetEffective(uint32_t use);
bool     UiLanguageIsRegional(uint32_t language);
bool     UiLanguageCanSelect(uint32_t language, uint32_t use, uint32_t* failure);
bool     UiLanguageSelect(uint32_t language, uint32_t use, uint32_t* failure);
void     UiLanguageSet(uint32_t language, uint32_t use);
uint32_t UiLanguageGetDefault();
void     UiLanguageResetToDefault();
void     UiLanguageCycle();         // key action 187 pressed
void     UiLanguageApplyPending();  // key action 187 released
void     UiLanguagePreviewDefault();
void     UiLanguageTogglePreview(uint32_t primary, uint32_t alternate, uint32_t use);
// At start-up: the text module's download hook and every language's string files.
void     UiLanguageApply();
// The text module's download hook: a string file, urgently.
void     UiLanguageDownloadHook(uint32_t fileId);
// Forgets the selection and the previews (start-up and tests).
void     UiLanguageReset();

// What the module reads and whom it tells; tests record the calls.
struct UiLanguageOps {
    UiLanguageSituation (*situation)();
    int32_t (*osLanguage)();
    void (*setPref)(uint32_t pref, int32_t value);
    void (*textSetLanguage)(uint32_t language);
    void (*gcSetLanguage)(uint32_t language);
    void (*urlSetLanguage)(int32_t language);
    void (*missionTextLanguage)(uint32_t language);
    void (*missionAudioLanguage)(uint32_t language);
    void (*frameRefresh)(uint32_t language, uint32_t flags);
};
// nullptr restores the program's own.
void UiLanguageSetOpsForTest(const UiLanguageOps* ops);
