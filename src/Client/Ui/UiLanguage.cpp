/*
 * Holds the selected language for text and for audio, plus an optional preview of each that
 * overrides it. Choices pass through UiLanguageRulesAccept with a snapshot of the live situation;
 * an accepted one is stored and pushed to the preferences and other subsystems through the s_ops
 * table. A text preview changes only the shown text and frame metrics, and is later dropped in
 * favour of the stored selection. UiLanguageApply separately registers the string files of the
 * languages.
 */
#include "Client/Ui/UiLanguage.h"

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Url.h"
#include "Client/Const/ConstText.h"
#include "Client/Download/DnApi.h"
#include "Client/Lang/Lang.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t LANGUAGE_MAX          = 17;
constexpr uint32_t PREF_VALUE_LANGUAGE   = 10;
constexpr uint32_t PREF_VALUE_AUDIO      = 11;
constexpr uint32_t LANGUAGE_CHOICE_LAST  = 10;  // languages 0..10 have districts and servers
constexpr uint32_t REFRESH_NO_METRICS    = 0x1;
constexpr uint32_t REFRESH_PREVIEW       = 0x2;

struct LanguageState {
    uint32_t selected[LANGUAGE_USES];
    int32_t  preview[LANGUAGE_USES];
};
LanguageState s_lang = {{0, 0}, {LANGUAGE_PREVIEW_NONE, LANGUAGE_PREVIEW_NONE}};

// The installation's territory counts only before sign-in.
UiLanguageSituation LiveSituation() {
    // Outside states 1 and 10, or without an initialized installation, the territory is -1, which
    // the rules treat as an ordinary one.
    const uint32_t state = UiGetState();
    const bool beforeSignIn = (state == 1 || state == 10) && InstallIsInitialized();
    return {state, beforeSignIn ? InstallGetTerritory() : -1, MissionCliIsGameMaster() != 0,
            GcApiGetHomeTerritory()};
}

// The entries are matched by position, so their order must follow the fields of UiLanguageOps.
const UiLanguageOps kProgramOps = {
    LiveSituation,
    OsGetUserLanguage,
    PrefSetValue,
    TextSetLanguage,
    [](uint32_t language) { GcApiSetLanguage(language); },
    [](int32_t language) { UrlSetLanguage(language); },
    MissionCliSetTextLanguage,
    MissionCliSetLanguage,
    FrameRefreshScreenMetrics,
};
const UiLanguageOps* s_ops = &kProgramOps;

void ValidateUse(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
}

bool IsTerritory5Or6(int64_t territory) {
    return territory == 5 || territory == 6;
}

bool HasAudio(uint32_t language) {
    return language < 6 || language == LANGUAGE_REGIONAL;
}

bool Offered(uint32_t language, uint32_t use) {
    return use == LANGUAGE_USE_TEXT ? LangIsUserChoice(language) : HasAudio(language);
}

void ApplyText(uint32_t language) {
    s_ops->setPref(PREF_VALUE_LANGUAGE, int32_t(language));
    s_ops->textSetLanguage(language);
    s_ops->gcSetLanguage(language);
    // Languages above 10 have no address of their own here: 17 is passed on as 0.
    s_ops->urlSetLanguage(language <= LANGUAGE_CHOICE_LAST ? int32_t(language) : 0);
    s_ops->missionTextLanguage(language);
    s_ops->frameRefresh(language, 0);
}

void ApplyAudio(uint32_t language) {
    s_ops->missionAudioLanguage(language);
    s_ops->setPref(PREF_VALUE_AUDIO, int32_t(language));
}

// Applies without checking the rules or comparing with the old value. Clearing the preview makes
// the stored language the effective one.
void Store(uint32_t language, uint32_t use) {
    s_lang.selected[use] = language;
    s_lang.preview[use]  = LANGUAGE_PREVIEW_NONE;
    if (use == LANGUAGE_USE_TEXT)
        ApplyText(language);
    else
        ApplyAudio(language);
}

void ShowTextPreview(uint32_t language, uint32_t flags) {
    s_ops->textSetLanguage(language);
    s_ops->frameRefresh(language, flags);
}

}  // namespace

void UiLanguageDownloadHook(uint32_t fileId) {
    DnRequestFiles(1, &fileId, DOWNLOAD_FLAG_URGENT);
}

// The order of the tests matters: a game master skips the state and territory rules, but not the
// offer check or the rule before sign-in. A refusal before sign-in leaves the code at
// UI_LANGUAGE_FAILURE_NONE, so callers must go by the return value.
bool UiLanguageRulesAccept(const UiLanguageSituation& s, uint32_t language, uint32_t use, uint32_t* failure) {
    uint32_t code = UI_LANGUAGE_FAILURE_NONE;
    bool     ok   = false;
    if (!Offered(language, use)) {
        code = UI_LANGUAGE_FAILURE_NOT_OFFERED;
    } else if (s.uiState == 1 || s.uiState == 10) {
        // Before sign-in the installation's territory is all that is known.
        if (IsTerritory5Or6(s.installTerritory))
            ok = use == LANGUAGE_USE_AUDIO && (language == LANGUAGE_REGIONAL || language == 0);
        else
            ok = true;
    } else if (s.gameMaster) {
        // Reached only after sign-in, since states 1 and 10 were handled above.
        ok = true;
    } else if (s.uiState == 6 && (language > LANGUAGE_CHOICE_LAST || language == 6)) {
        code = UI_LANGUAGE_FAILURE_UI_STATE;
    } else if (IsTerritory5Or6(s.homeTerritory)) {
        // Home territories 5 and 6 take the regional language for both uses, and language 0 for
        // audio only.
        ok = language == LANGUAGE_REGIONAL || (use == LANGUAGE_USE_AUDIO && language == 0);
        if (!ok)
            code = UI_LANGUAGE_FAILURE_TERRITORY;
    } else if (language == LANGUAGE_REGIONAL) {
        code = UI_LANGUAGE_FAILURE_REGIONAL;
    } else {
        ok = true;
    }
    if (failure)
        *failure = ok ? UI_LANGUAGE_FAILURE_NONE : code;
    return ok;
}

uint32_t UiLanguageGet(uint32_t use) {
    ValidateUse(use);
    return s_lang.selected[use];
}

uint32_t UiLanguageGetEffective(uint32_t use) {
    ValidateUse(use);
    // The preview is signed so that LANGUAGE_PREVIEW_NONE can mark its absence; the cast applies
    // only to a real language.
    return s_lang.preview[use] != LANGUAGE_PREVIEW_NONE ? uint32_t(s_lang.preview[use]) : s_lang.selected[use];
}

bool UiLanguageIsRegional(uint32_t language) {
    return language == LANGUAGE_REGIONAL;
}

bool UiLanguageCanSelect(uint32_t language, uint32_t use, uint32_t* failure) {
    ValidateUse(use);
    return UiLanguageRulesAccept(s_ops->situation(), language, use, failure);
}

bool UiLanguageSelect(uint32_t language, uint32_t use, uint32_t* failure) {
    if (!UiLanguageCanSelect(language, use, failure))
        return false;
    UiLanguageSet(language, use);
    return true;
}

// Checks the range but not the selection rules; UiLanguageSelect is the way in that does. Setting
// the language already selected does nothing, so a running preview stays.
void UiLanguageSet(uint32_t language, uint32_t use) {
    ASSERTMSG(language <= LANGUAGE_MAX, "ValidateLanguage(language)");
    ValidateUse(use);
    if (language != s_lang.selected[use])
        Store(language, use);
}

// Takes the system's language if the rules accept it, else the first accepted one from 0 to 10.
// Where no text language is accepted, as before sign-in in territory 5 or 6, it still returns the
// system's, or 0 if that is negative.
uint32_t UiLanguageGetDefault() {
    const int32_t os = s_ops->osLanguage();
    if (os >= 0 && UiLanguageCanSelect(uint32_t(os), LANGUAGE_USE_TEXT, nullptr))
        return uint32_t(os);
    for (uint32_t language = 0; language <= LANGUAGE_CHOICE_LAST; ++language)
        if (UiLanguageCanSelect(language, LANGUAGE_USE_TEXT, nullptr))
            return language;
    return os >= 0 ? uint32_t(os) : 0;
}

// Stores even unchanged values, so the subsystems are set again in any case. Text without matching
// audio falls back to the system's language if that has audio, then to 0.
void UiLanguageResetToDefault() {
    const uint32_t text = UiLanguageGetDefault();
    Store(text, LANGUAGE_USE_TEXT);
    uint32_t audio = text;
    if (!HasAudio(audio)) {
        const int32_t os = s_ops->osLanguage();
        audio            = os >= 0 && HasAudio(uint32_t(os)) ? uint32_t(os) : 0;
    }
    Store(audio, LANGUAGE_USE_AUDIO);
}

// Switches the text preview between language 0 and the default: with default 3, 0 goes to 3, and 3
// or 5 goes to 0. The stored selection and the preference stay untouched.
void UiLanguageCycle() {
    const uint32_t defaultLanguage = UiLanguageGetDefault();
    const uint32_t current         = UiLanguageGetEffective(LANGUAGE_USE_TEXT);
    uint32_t       target          = 0;
    if (current == 0) {
        if (defaultLanguage == 0)
            return;
        target = defaultLanguage;
    }
    if (!UiLanguageCanSelect(target, LANGUAGE_USE_TEXT, nullptr))
        return;
    s_lang.preview[LANGUAGE_USE_TEXT] = int32_t(target);
    ShowTextPreview(target, target == 0 ? REFRESH_PREVIEW | REFRESH_NO_METRICS : REFRESH_PREVIEW);
}

// Ends the previews and returns to the stored selections; a previewed language is not kept. A
// preview stays while the rules refuse the selection behind it.
void UiLanguageApplyPending() {
    if (s_lang.preview[LANGUAGE_USE_TEXT] != LANGUAGE_PREVIEW_NONE &&
        UiLanguageCanSelect(s_lang.selected[LANGUAGE_USE_TEXT], LANGUAGE_USE_TEXT, nullptr)) {
        s_lang.preview[LANGUAGE_USE_TEXT] = LANGUAGE_PREVIEW_NONE;
        ShowTextPreview(s_lang.selected[LANGUAGE_USE_TEXT], REFRESH_PREVIEW);
    }
    // Audio needs no further call, because previewing it changed nothing outside s_lang.
    if (s_lang.preview[LANGUAGE_USE_AUDIO] != LANGUAGE_PREVIEW_NONE &&
        UiLanguageCanSelect(s_lang.selected[LANGUAGE_USE_AUDIO], LANGUAGE_USE_AUDIO, nullptr))
        s_lang.preview[LANGUAGE_USE_AUDIO] = LANGUAGE_PREVIEW_NONE;
}

void UiLanguagePreviewDefault() {
    const uint32_t defaultLanguage = UiLanguageGetDefault();
    // With both choices equal this can only move to the default; when that is already shown,
    // nothing happens.
    UiLanguageTogglePreview(defaultLanguage, defaultLanguage, LANGUAGE_USE_TEXT);
}

void UiLanguageTogglePreview(uint32_t primary, uint32_t alternate, uint32_t use) {
    ASSERTMSG(primary <= LANGUAGE_MAX, "ValidateLanguage(primaryLanguage)");
    ASSERTMSG(alternate <= LANGUAGE_MAX, "ValidateLanguage(alternateLanguage)");
    ValidateUse(use);
    const uint32_t current = UiLanguageGetEffective(use);
    // Any language other than primary leads to primary: with 0 and 3, 0 gives 3, while 3 and 5
    // both give 0.
    const uint32_t target  = current == primary ? alternate : primary;
    if (target == current || !UiLanguageCanSelect(target, use, nullptr))
        return;
    s_lang.preview[use] = int32_t(target);
    if (use == LANGUAGE_USE_TEXT)
        ShowTextPreview(target, target == 0 ? REFRESH_PREVIEW | REFRESH_NO_METRICS : REFRESH_PREVIEW);
}

void UiLanguageApply() {
    TextSetDownloadFunc(UiLanguageDownloadHook, TEXT_STRINGS_PER_FILE);
    // Every language with string files, in the order the game registers them.
    static const uint32_t s_order[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    for (uint32_t language : s_order) {
        uint32_t        count = 0;
        const uint32_t* ids   = ConstTextGetFileIds(language, &count);
        if (!count)
            continue;
        TArray<char16_t>        names;
        TArray<const char16_t*> pointers;
        // One block holds the names, FILE_ID_MAX_PATH characters apart. It gets its full size
        // before pointers into it are taken, since growing it later could move them.
        names.SetCount(count * FILE_ID_MAX_PATH);
        for (uint32_t k = 0; k < count; ++k)
            FileIdToName(ids[k], names.Ptr() + k * FILE_ID_MAX_PATH);
        for (uint32_t k = 0; k < count; ++k)
            pointers.Add(names.Ptr() + k * FILE_ID_MAX_PATH);
        TextSetLanguageFiles(language, count, pointers.Ptr());
    }
}

// Resets the record only; no subsystem is told, unlike UiLanguageResetToDefault.
void UiLanguageReset() {
    s_lang = {{0, 0}, {LANGUAGE_PREVIEW_NONE, LANGUAGE_PREVIEW_NONE}};
}

// Null brings back the program's own table. The pointer is kept, so the given table must outlive
// its use.
void UiLanguageSetOpsForTest(const UiLanguageOps* ops) {
    s_ops = ops ? ops : &kProgramOps;
}
