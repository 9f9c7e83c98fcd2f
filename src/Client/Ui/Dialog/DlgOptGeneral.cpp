// The general page: check boxes over flags, lists and sliders over values,
// and the two language lists, which wait until every language's name has
// been decoded in that language itself. A name that comes back empty (its
// file missing from the language's files) still counts as come: the lists
// would otherwise stay disabled for good.
#include <algorithm>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Lang/Lang.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptPage.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiLanguage.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Text/Text.h"

namespace {

// Builds most of its controls from two tables, one for check boxes and one for sliders, and
// searches the same tables when a control reports a change. The language lists start out disabled.
// Creation requests each language's own name, the answers are collected one by one, and the last
// one enables and fills both lists. Later a choice in either list goes through the language
// selection, which can refuse it, and the list then returns to what is in force. Label widths
// depend on decoded text, so the layout is rebuilt by timer when children report a change.
constexpr uint32_t OG_STYLE_CHECK   = 0x10000;
constexpr uint32_t OG_STYLE_LABEL   = 0x20000;
constexpr uint32_t OG_DROP_SELECT   = 96;
// Number of languages whose own name is requested. It sizes both arrays, and the language number
// is the index.
constexpr uint32_t OG_LANG_NAMES    = 11;
// Stands in the audio list for following the text language. It must not equal a real language
// number.
constexpr uint32_t OG_AUDIO_FOLLOWS = 0xFFFF;
constexpr uint32_t OG_FLAG_AUDIO_MATCH = 19;

// Links a box to a preference flag. With inverted set the box shows the opposite of the flag, for
// settings worded the other way round.
struct OgCheck {
    uint32_t        child;
    const char16_t* name;
    uint32_t        string;
    uint32_t        flag;
    bool            inverted;
};
// In the order of creation; 12 only for home territory 1.
constexpr OgCheck kOgChecks[] = {
    {12, u"CheckShowKoreanRatings", 73953, 18, false},
    {10, u"CheckMouseDisableWalk", 1393, 23, true},
    {11, u"CheckMouseInvertVertical", 1394, 22, false},
    {26, u"CheckWalkDoubleTap", 1415, 66, false},
    {7, u"CheckHideAccountName", 79621, 107, false},
    {8, u"CheckCompassLock", 78871, 92, false},
    {9, u"CheckMouseDisableAction", 1392, 21, true},
    {22, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {23, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {24, u"CheckTargetHighlight", 1405, 59, false},
    {27, u"CheckWindowDisableClose", 55111, 69, false},
    {17, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {13, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {14, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {15, u"CheckChatTimestamps", 100271, 86, false},
    {18, u"CheckInventoryCollapseBags", 100286, 87, false},
    {19, u"CheckInventoryShowRarity", 100287, 88, false},
    {20, u"CheckNameplatesShowOther", 1476, 89, false},
    {21, u"CheckNameplatesShowTargets", 1478, 90, false},
    {25, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {16, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {28, u"CheckFloaterSkillShowText", 56289, 17, false},
    {29, u"CheckDialogPinning", 79622, 103, false},
    {30, u"CheckStartMenuDragging", 79623, 105, false},
};

// Links a label and a slider to one preference value. The limits serve as the slider's range and
// as the clamp for the stored value.
struct OgSlider {
    uint32_t        label, slider;
    const char16_t *labelName, *sliderName;
    uint32_t        string, pref;
    int32_t         min, max;
};
constexpr OgSlider kOgSliders[] = {
    {31, 38, u"FloaterScaleLabel", u"FloaterScaleSlider", 31686, 7, 0, 100},
    {32, 39, u"CameraFovLabel", u"CameraFovSlider", 100272, 35, 50, 100},
    {33, 40, u"CameraRotateLabel", u"CameraRotateSlider", 100273, 36, 25, 175},
};

// One number space is shared by all children: check boxes use 7 to 30, slider labels 31 to 33 and
// sliders 38 to 40. Together with these codes 0 to 40 is fully used, so a new child needs a number
// from 41 on.
enum : uint32_t {
    OG_LANG_TEXT_LABEL = 0, OG_LANG_AUDIO_LABEL = 1, OG_FILTER_LABEL = 2, OG_CLOCK_LABEL = 3, OG_CLOCK = 4,
    OG_SCENE_LABEL = 5, OG_SCENE = 6, OG_HEADER = 34, OG_LANG_TEXT = 35, OG_LANG_AUDIO = 36, OG_FILTER = 37,
};
constexpr uint32_t OG_PREF_CLOCK = 39, OG_PREF_SCENE = 43;

std::u16string OgLanguageName(uint32_t language) {
    return TextEncodeString(LangGetNameTextId(language));
}

class DlgOptGeneral final : public DlgOptLayoutPage {
public:
    void OnFrameCreate(uintptr_t create) override {
        // Kept for the whole life of the page. A nonzero value disables the chat filter list
        // below.
        createParam = CtlCreateParam(create);
        layout.SetFrame(m_frameId);
        const FrameId header = Text(OG_HEADER, u"HeaderText", 0, 38702);
        FrameSetTextStyle(header, 8);
        const uint32_t territory = GcApiGetHomeTerritory();
        // The first table entry is the conditional one. It has to stay at index 0, because the
        // loop further down starts at 1.
        if (territory == 1)
            Check(kOgChecks[0]);
        Text(OG_LANG_TEXT_LABEL, u"LanguagesText", OG_STYLE_LABEL, 1377);
        // Disabled and empty until all the names have come in, since the entries are built from
        // them.
        FrameEnable(Drop(OG_LANG_TEXT, u"LanguagesDropList"), 0);
        Text(OG_LANG_AUDIO_LABEL, u"LanguagesAudioText", OG_STYLE_LABEL, 56290);
        FrameEnable(Drop(OG_LANG_AUDIO, u"LanguagesAudioDropList"), 0);
        Text(OG_FILTER_LABEL, u"FilterText", OG_STYLE_LABEL, 1378);
        const FrameId filter = Drop(OG_FILTER, u"FilterDropList");
        for (uint32_t s : {1379u, 1380u, 1381u})
            CtlDropListAddItem(filter, TextEncodeString(s), 0);
        // The list has three entries, so a higher stored level is shown as the last one. The
        // preference itself is not changed.
        FrameSendMsg(filter, OG_DROP_SELECT, std::min<uint32_t>(PrefGetChatFilterLevel(), 2), 0);
        FrameEnable(filter, !(createParam || territory == 5 || territory == 6));
        Text(OG_CLOCK_LABEL, u"ClockText", OG_STYLE_LABEL, 78873);
        const FrameId clock = Drop(OG_CLOCK, u"ClockDropList");
        for (uint32_t s : {78874u, 78875u, 78876u})
            CtlDropListAddItem(clock, TextEncodeString(s), 0);
        // The stored value is the list index. Clamping it to 0 to 2 keeps an out-of-range
        // preference from selecting an entry that does not exist.
        FrameSendMsg(clock, OG_DROP_SELECT, uint32_t(std::clamp(PrefGetValue(OG_PREF_CLOCK), 0, 2)), 0);
        Text(OG_SCENE_LABEL, u"PregameSceneText", OG_STYLE_LABEL, 79794);
        const FrameId scene = Drop(OG_SCENE, u"PregameSceneDropList");
        for (uint32_t s : {91u, 92u, 51763u, 57877u})
            CtlDropListAddItem(scene, TextEncodeString(s), 0);
        FrameSendMsg(scene, OG_DROP_SELECT, uint32_t(std::clamp(PrefGetValue(OG_PREF_SCENE), 0, 3)), 0);
        for (size_t i = 1; i < std::size(kOgChecks); ++i)
            Check(kOgChecks[i]);
        for (const OgSlider& s : kOgSliders) {
            Text(s.label, s.labelName, OG_STYLE_LABEL, s.string);
            const FrameId slider = FrameCreate(m_frameId, 0, s.slider, UiCtlSliderProc, 0, s.sliderName);
            CtlSliderSetRange(slider, s.min, s.max);
            // An old or foreign value outside the limits is only shown clamped. It is not written
            // back until the slider is moved.
            CtlSliderSetValue(slider, std::clamp(PrefGetValue(s.pref), s.min, s.max));
        }
        Build();
        // A language change (76) reaches only its subscribers: without it the
        // entries would keep the old language's own-name decisions.
        FrameRegisterMsg(m_frameId, FRAME_MSG_SCREEN_METRICS);
        // Comes last because the answers enable and fill the two language lists, which must exist
        // by then.
        RequestNativeNames();
    }

    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        const uint32_t code = n->childCode, id = n->notifyId;
        // Many labels can report in a row, so the first one sets a zero timer and the rest find
        // the mark already set. One rebuild then serves them all.
        if (id == 4 && code < OG_HEADER && !relayoutPending) {
            relayoutPending = true;
            FrameSetTimer(m_frameId, 0, 0.0f);
            return;
        }
        for (const OgCheck& c : kOgChecks)
            if (c.child == code && (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)) {
                const bool ticked = id == CTL_BTN_NOTIFY_CHECKED;
                // Ticking an inverted box stores 0 and clearing it stores 1. For a plain box the
                // flag equals the tick.
                PrefSetFlag(c.flag, ticked != c.inverted);
                return;
            }
        for (const OgSlider& s : kOgSliders)
            if (s.slider == code && id == 9) {
                const int32_t value = int32_t(n->wparam);
                PrefSetValue(s.pref, value);
                // These two also take effect in the running game at once. The field of view is
                // passed as it is, while the rotation speed is a percentage: 175 becomes 1.75.
                if (s.pref == 35)
                    GmApiSetCameraFov(float(value));
                else if (s.pref == 36)
                    GmApiSetCameraRotationSpeed(float(value) / 100.0f);
                return;
            }
        // From here on only the lists are left, and 7 is the id with which they report a choice.
        if (id != 7)
            return;
        const int32_t index = int32_t(n->wparam);
        switch (code) {
            case OG_CLOCK: PrefSetValue(OG_PREF_CLOCK, index); break;
            case OG_SCENE: PrefSetValue(OG_PREF_SCENE, index); break;
            case OG_FILTER: {
                const uint32_t level = uint32_t(index);
                PrefSetChatFilterLevel(level);
                // The receivers get a pointer to a local variable, so it is good only for the
                // duration of the broadcast.
                FrameBroadcastMsg(UI_MSG_CHAT_FILTER, reinterpret_cast<uintptr_t>(&level), 0);
                break;
            }
            case OG_LANG_TEXT: TextLanguageChosen(); break;
            case OG_LANG_AUDIO: AudioLanguageChosen(); break;
            default: break;
        }
    }

    void OnFrameDecodedText(const FrameMsgDecodedText* d) override {
        // The request code is the language number given in RequestNativeNames, and it indexes both
        // arrays.
        ASSERTMSG(d->requestCode < OG_LANG_NAMES, "language < arrsize(m_decodedNativeLanguageNames)");
        m_decodedNativeLanguageNames[d->requestCode] = d->text ? d->text : u"";
        // Arrival has its own array because an empty name cannot tell a missing file from an
        // answer still to come.
        m_nativeNameArrived[d->requestCode]          = true;
        if (m_decodedNativeLanguageNames[d->requestCode].empty())
            LogMsg(LOG_ERROR, "Options: language %u has no name of its own in its string files; its entry shows without it",
                   d->requestCode);
        // True from the last outstanding answer on. Filling earlier would show entries without
        // their native names.
        if (AllNamesArrived()) {
            FrameEnable(Child(OG_LANG_TEXT), 1);
            FrameEnable(Child(OG_LANG_AUDIO), 1);
            FillLanguages();
        }
    }

    // Native names do not depend on the current language, so they are not requested again. The
    // entries are rebuilt because their translated part does, and so does the choice of which one
    // goes without a native name.
    void OnFrameLanguage(uintptr_t) override {
        Build();
        if (AllNamesArrived())
            FillLanguages();
    }

    void OnFrameTimer(const FrameMsgTimer*) override {
        // Cleared before the rebuild, so a report that arrives during it can schedule another.
        relayoutPending = false;
        Build();
        FrameInvalidateLayout(m_frameId);
    }


    uintptr_t      createParam     = 0;
    bool           relayoutPending = false;
    std::u16string m_decodedNativeLanguageNames[OG_LANG_NAMES];
    bool           m_nativeNameArrived[OG_LANG_NAMES] = {};

private:
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Text(uint32_t code, const char16_t name[], uint32_t style, uint32_t string) {
        return FrameCreate(m_frameId, style, code, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)),
                           name);
    }
    FrameId Drop(uint32_t code, const char16_t name[]) {
        return FrameCreate(m_frameId, 0, code, UiCtlDropListProc, 0, name);
    }
    void Check(const OgCheck& c) {
        const FrameId box = FrameCreate(m_frameId, OG_STYLE_CHECK, c.child, UiCtlBtnProc,
                                        reinterpret_cast<uintptr_t>(TextEncodeString(c.string)), c.name);
        // The reverse of the rule in the notification handler: a set flag on an inverted entry
        // gives an empty box.
        CtlBtnSetChecked(box, (PrefGetFlag(c.flag) != 0) != c.inverted);
    }

    // Each name is asked for with the text system switched to its own language.
    void RequestNativeNames() {
        // Saved so it can be restored after the loop. Otherwise the whole text system would stay
        // in language 0, the last one requested.
        const uint32_t current = TextGetLanguage();
        // The counter is signed because the loop runs down to and including 0. An unsigned one
        // would never fall below it.
        for (int32_t n = int32_t(OG_LANG_NAMES) - 1; n >= 0; --n) {
            TextSetLanguage(uint32_t(n));
            FrameRequestDecodedText(m_frameId, OgLanguageName(uint32_t(n)).c_str(), uint32_t(n));
        }
        TextSetLanguage(current);
    }
    bool AllNamesArrived() const {
        return std::all_of(std::begin(m_nativeNameArrived), std::end(m_nativeNameArrived), [](bool b) { return b; });
    }

    // Builds the visible name of a language: its name in the current language, marked if it is the
    // regional one, followed by its native name where that adds something.
    std::u16string EntryText(uint32_t language) const {
        std::u16string name = OgLanguageName(language);
        if (language == LANGUAGE_REGIONAL)
            name = TextEncodeStringParams(2573, 10u, name.c_str(), 0u);
        // The current text language needs no second name, as both would read the same. The range
        // test must come before the array is read.
        if (language != UiLanguageGet(LANGUAGE_USE_TEXT) && language < OG_LANG_NAMES &&
            !m_decodedNativeLanguageNames[language].empty())
            // The name is %str1%, so the native name takes the next slot
            // (literal type 8): in slot 1 as well it would never show.
            name = TextEncodeStringParams(71289, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_STR1 + 1,
                                          m_decodedNativeLanguageNames[language].c_str(), 0u);
        return name;
    }

    // Selects by the attached data, because languages that cannot be chosen are left out and
    // positions do not match language numbers. If nothing matches, the selection stays as it was.
    static void SelectData(FrameId list, uint32_t data) {
        for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
            if (CtlDropListGetItemData(list, i) == data) {
                FrameSendMsg(list, OG_DROP_SELECT, i, 0);
                return;
            }
    }

    void FillLanguages() {
        const FrameId text = Child(OG_LANG_TEXT), audio = Child(OG_LANG_AUDIO);
        // The lists are filled again after a language change, so the old entries have to go first.
        CtlDropListClear(text);
        CtlDropListClear(audio);
        // Has to be the first entry, since other code selects it by index 0.
        CtlDropListAddItem(audio, TextEncodeString(56291), OG_AUDIO_FOLLOWS);
        for (uint32_t i = 0; i < LangEnumCount(); ++i) {
            const uint32_t L       = LangEnumGet(i);
            uint32_t       failure = 0;
            if (!LangIsUserChoice(L))
                continue;
            // A reason for refusal is returned but not needed here: a language that cannot be
            // selected is simply left out.
            if (UiLanguageCanSelect(L, LANGUAGE_USE_TEXT, &failure))
                CtlDropListAddItem(text, EntryText(L).c_str(), L);
            // Audio has one more condition, so a language may appear in the text list alone.
            if (LangHasText(L) && UiLanguageCanSelect(L, LANGUAGE_USE_AUDIO, &failure))
                CtlDropListAddItem(audio, EntryText(L).c_str(), L);
        }
        SelectData(text, UiLanguageGet(LANGUAGE_USE_TEXT));
        // The preference decides, not the audio language in force. That language may equal the
        // text language without the two being tied.
        if (PrefGetFlag(OG_FLAG_AUDIO_MATCH))
            FrameSendMsg(audio, OG_DROP_SELECT, 0, 0);
        else
            SelectData(audio, UiLanguageGet(LANGUAGE_USE_AUDIO));
    }

    // Only two kinds of failure have a message. Any other ends here without one.
    void ShowFailure(uint32_t failure, uint32_t language) {
        const uint32_t string = failure == UI_LANGUAGE_FAILURE_REGIONAL   ? 1382
                                : failure == UI_LANGUAGE_FAILURE_UI_STATE ? 40930
                                                                          : 0;
        if (!string)
            return;
        const std::u16string name = OgLanguageName(language);
        UiErrorShowMessage(m_frameId, 0x7FFF, TextEncodeStringParams(string, 10u, name.c_str(), 0u), false, false);
    }

    uint32_t ChosenData(uint32_t code) const {
        const FrameId list = Child(code);
        const int32_t sel  = CtlDropListGetSelection(list);
        // No selection gives the same value as the follow entry, so in the audio list the two
        // cannot be told apart.
        return sel < 0 ? OG_AUDIO_FOLLOWS : CtlDropListGetItemData(list, uint32_t(sel));
    }

    void TextLanguageChosen() {
        const uint32_t L = ChosenData(OG_LANG_TEXT);
        // Choosing the language already in force does nothing, so no switch is started.
        if (L == UiLanguageGet(LANGUAGE_USE_TEXT))
            return;
        uint32_t failure = 0;
        if (UiLanguageSelect(L, LANGUAGE_USE_TEXT, &failure)) {
            // While audio is tied to text, a successful text change takes the audio language
            // along.
            if (PrefGetFlag(OG_FLAG_AUDIO_MATCH))
                UiLanguageSelect(L, LANGUAGE_USE_AUDIO, &failure);
            return;
        }
        // The list already shows the refused language, so it is set back to the one in force
        // before the message appears.
        SelectData(Child(OG_LANG_TEXT), UiLanguageGet(LANGUAGE_USE_TEXT));
        ShowFailure(failure, L);
    }

    void AudioLanguageChosen() {
        const uint32_t chosen   = ChosenData(OG_LANG_AUDIO);
        const bool     match    = chosen == OG_AUDIO_FOLLOWS;
        const bool     wasMatch = PrefGetFlag(OG_FLAG_AUDIO_MATCH) != 0;
        if (match && wasMatch)
            return;
        // Stored before the comparison below, because the choice may change the tie alone. With
        // text and audio both at language 2, choosing to follow sets the flag and then finds
        // nothing to switch.
        PrefSetFlag(OG_FLAG_AUDIO_MATCH, match);
        const uint32_t target = match ? UiLanguageGet(LANGUAGE_USE_TEXT) : chosen;
        if (target == UiLanguageGet(LANGUAGE_USE_AUDIO))
            return;
        uint32_t failure = 0;
        if (UiLanguageSelect(target, LANGUAGE_USE_AUDIO, &failure))
            return;
        // Audio followed the text before, so the flag is set again and the list returns to its
        // first entry.
        if (wasMatch) {
            PrefSetFlag(OG_FLAG_AUDIO_MATCH, 1);
            FrameSendMsg(Child(OG_LANG_AUDIO), OG_DROP_SELECT, 0, 0);
        } else {
            SelectData(Child(OG_LANG_AUDIO), UiLanguageGet(LANGUAGE_USE_AUDIO));
        }
        ShowFailure(failure, target);
    }

    void Build() {
        using L = Ui::CLayout;
        layout.Clear();
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        const bool mobile = FeatureIsEnabled(FEATURE_MOBILE_HUD) != 0;
        if (mobile)
            layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        layout.AddFrame(OG_HEADER, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.AddSpace(3, L::PLACE_LEFT, L::PLACE_TOP);
        // Label and control codes, one pair to a row in display order.
        const uint32_t pairs[][2] = {{0, 35}, {1, 36}, {2, 37}, {3, 4}, {5, 6}, {31, 38}, {32, 39}, {33, 40}};
        float          labelWidth = 0;
        for (const auto& p : pairs)
            if (const FrameId label = Child(p[0]))
                labelWidth = std::max(labelWidth, FrameMeasure(label, {10000, 10000}).width);
        for (const auto& p : pairs) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
            layout.AddFrame(p[0], L::PLACE_LEFT, L::PLACE_CENTER, true)->SetDims({labelWidth + 10, 0}, L::DIMS_MIN);
            layout.AddFrame(p[1], L::PLACE_FILL, L::PLACE_CENTER, true);
            layout.End();
        }
        layout.AddFrame(7, L::PLACE_LEFT, L::PLACE_TOP, true);
        // Two boxes to a row, with 7 and 30 on rows of their own. A box added to the table appears
        // in the layout only if its code is placed here too.
        const uint32_t checks[][2] = {{8, 10},  {11, 26}, {9, 24},  {27, 17}, {16, 28}, {22, 23},
                                      {25, 13}, {14, 15}, {18, 19}, {20, 21}, {12, 29}};
        for (const auto& c : checks) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
            // Box 12 exists only for one territory. Without it, 29 stands alone in its row.
            for (uint32_t code : c)
                if (Child(code))
                    layout.AddFrame(code, L::PLACE_LEFT, L::PLACE_TOP, true);
            layout.End();
        }
        layout.AddFrame(30, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.AddSpace(16, L::PLACE_LEFT, L::PLACE_TOP);
        // Closes the extra column opened above under the same condition, so the two tests must
        // stay alike.
        if (mobile)
            layout.End();
        layout.End();
    }
};

}  // namespace

int32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlInstanceProc<DlgOptGeneral>(hdr, wparam, lparam);
}
