// The sound page: master and category volumes, quality and the output
// switches go to the sound module and into their preferences at once; the
// page keeps nothing of its own and reads the module again after a reset.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptPage.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"
#include "Engine/Text/Text.h"

namespace {

// The child codes below tie the page together: OnFrameCreate makes a control under a code,
// OnFrameChildNotify recognises its sender by it, ReadValues finds it through Child and Build
// places it. A control that is renumbered has to change in all four. The OS_PREF and OS_FLAG
// numbers are a separate set, naming stored preferences.
constexpr uint32_t OS_STYLE_CHILD = 0x300;
constexpr uint32_t OS_STYLE_CHECK = 0x10300;
constexpr uint32_t OS_CHILD_FOCUS    = 13;
constexpr uint32_t OS_CHILD_QUALITY  = 17;
constexpr uint32_t OS_CHILD_STEREO   = 18;
constexpr uint32_t OS_CHILD_OUTPUT   = 19;
constexpr uint32_t OS_CHILD_SOFT3D   = 20;
constexpr uint32_t OS_CHILD_DEFAULTS = 21;
constexpr uint32_t OS_CHILD_PLUGIN   = 22;
constexpr uint32_t OS_MASTER_SLIDER  = 2;
constexpr uint32_t OS_PREF_MASTER    = 38;
constexpr uint32_t OS_PREF_QUALITY   = 19;
constexpr uint32_t OS_FLAG_FOCUS     = 55;
constexpr uint32_t OS_FLAG_HARDWARE3D = 56;
constexpr uint32_t OS_FLAG_EAX       = 54;
constexpr uint32_t OS_FLAG_STEREO    = 78;
constexpr uint32_t OS_FLAG_SOFT3D    = 106;

// The category sliders: {slider, label string, sound category, value preference}.
struct OsCategory {
    // The label has no code of its own here: it is created as slider - 1, so each slider needs the
    // code just below it free.
    uint32_t slider, label, category, pref;
};
constexpr OsCategory kOsCategories[] = {
    {4, 1413, 3, 26}, {6, 1411, 0, 23}, {8, 1412, 1, 25}, {10, 38705, 4, 24}, {12, 38706, 2, 27},
};

int32_t OsPercent(float volume) {
    return int32_t(100.0f * volume);
}

// The sliders assert their range: a preference or module value outside it
// shows at the nearest end.
int32_t OsClamp(int32_t value, int32_t max) {
    // With max 100, -3 becomes 0 and 120 becomes 100; values inside the range pass unchanged.
    return value < 0 ? 0 : value > max ? max : value;
}

// True when the PARAM_FMOD flag is set. ReadValues then greys the OS_CHILD_SOFT3D box, and Reset
// turns that setting off instead of on.
bool OsNoSoftware3d() {
    return ParamGetFlag(PARAM_FMOD) != 0;
}

// The plug-in's status control: an icon with a tip for the states 1 to 3,
// nothing otherwise; it shows the state at its creation only.
constexpr FileId OS_ART_PLUGIN = 153578;  // 4 cells of 64 x 64 from 128 x 128
// Shared by the status controls of this class: filled at class init, before a control can be
// created, and released at class term.
HFrameImageList  s_pluginIcons;

// Maps a state to an image cell and a tip string, for example state 2 to cell 3 and tip 482. For a
// state outside 1 to 3 it returns false and leaves both outputs as they were, so the caller must
// test the result first.
bool OsPluginCell(uint32_t state, uint32_t* cell, uint32_t* tip) {
    static const uint32_t kCells[] = {1, 3, 0}, kTips[] = {481, 482, 483};
    if (state < 1 || state > 3)
        return false;
    *cell = kCells[state - 1];
    *tip  = kTips[state - 1];
    return true;
}

int32_t OsMusicStatusProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(OS_ART_PLUGIN, name);
            s_pluginIcons = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {64, 64}, {128, 128}, name, 4);
            break;
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_pluginIcons)
                FrameImageListDestroy(s_pluginIcons);
            s_pluginIcons = nullptr;
            break;
        case FRAME_MSG_CREATE: {
            uint32_t cell = 0, tip = 0;
            // Without a cell for the state no icon child is made, and the measure case below then
            // finds nothing to measure.
            if (!OsPluginCell(SoundGetPluginState(), &cell, &tip))
                break;
            const FrameId icon = FrameCreate(id, 0x280, 0, CtlImageListProc, 0, nullptr);
            CtlImageListSetImage(icon, s_pluginIcons, int32_t(cell));
            FrameSetMouseFlags(icon, 16, 0);
            UiSetTextTip(icon, 0, TextEncodeString(tip));
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // The control is as large as its icon. When there is no icon the result is left
            // untouched, and this message returns here without reaching FrameDefProc.
            if (const FrameId icon = FrameGetChild(id, 0))
                if (m.result)
                    *m.result = FrameMeasure(icon, {m.availWidth, m.availHeight});
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class DlgOptSound final : public DlgOptLayoutPage {
public:
    // Creates the controls first, because ReadValues looks them up by code and Build refers to the
    // same codes. The layout is given its frame before anything is added to it.
    void OnFrameCreate(uintptr_t) override {
        layout.SetFrame(m_frameId);
        const FrameId header = Text(0, 1410);
        FrameSetTextStyle(header, 8);
        Text(1, 78870);
        Slider(OS_MASTER_SLIDER, 0, 100);
        // Adds a label and slider pair per category, filling codes 3 to 12; slider 4, for
        // instance, gets its label at code 3. Build relies on this run having no gaps.
        for (const OsCategory& c : kOsCategories) {
            Text(c.slider - 1, c.label);
            Slider(c.slider, 0, 100);
        }
        Check(OS_CHILD_FOCUS, 50543);
        Text(14, 1414);
        Text(15, 50541);
        Text(16, 50542);
        Slider(OS_CHILD_QUALITY, 0, 4);
        Check(OS_CHILD_SOFT3D, 79620);
        Check(OS_CHILD_STEREO, 83476);
        // The speaker layout's name is encoded first and then inserted as a parameter of string
        // 83470. This happens at creation; neither ReadValues nor Reset renews the text.
        const std::u16string output(TextEncodeString(DlgOptSoundOutputString(uint32_t(SoundGetSpeakerLayout()))));
        FrameCreate(m_frameId, OS_STYLE_CHILD, OS_CHILD_OUTPUT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeStringParams(83470, 10u, output.c_str(), 0u)), nullptr);
        FrameCreate(m_frameId, 0x440300, OS_CHILD_DEFAULTS, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeString(22)), nullptr);
        const FrameId status = FrameCreate(m_frameId, OS_STYLE_CHILD, OS_CHILD_PLUGIN, OsMusicStatusProc,
                                           SoundGetPluginState(), u"DirectSongStatus");
        FrameSetLayer(status, 1);
        ReadValues();
        Build();
    }
    // Applies a change to the sound module and stores it in the matching preference in the same
    // step, so there is no separate confirmation. Sliders report under id 8 with the new value in
    // wparam; 75 on a volume slider sends 0.75 to the module and stores 75.
    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        const uint32_t code = n->childCode, id = n->notifyId;
        const int32_t  value = int32_t(n->wparam);
        if (code == OS_MASTER_SLIDER && id == 8) {
            SoundSetMasterVolume(float(value) / 100.0f);
            PrefSetValue(OS_PREF_MASTER, value);
            return;
        }
        for (const OsCategory& c : kOsCategories)
            if (code == c.slider && id == 8) {
                SoundSetVolume(c.category, float(value) / 100.0f);
                PrefSetValue(c.pref, value);
                return;
            }
        // A button can send other notifications too, and ticked is false for those as well as for
        // an unticked box. The cases below test check first, so that such a notification isn't
        // taken for an untick.
        const bool check = id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED;
        const bool ticked = id == CTL_BTN_NOTIFY_CHECKED;
        switch (code) {
            case OS_CHILD_FOCUS:
                if (check) {
                    // The box has the opposite sense to the setting: ticked means no playing in
                    // the background. The preference follows the module's sense, so a tick stores
                    // 0.
                    SoundSetPlayInBackground(!ticked);
                    PrefSetFlag(OS_FLAG_FOCUS, ticked ? 0 : 1);
                }
                break;
            case OS_CHILD_QUALITY:
                if (id == 8) {
                    // The module takes an unsigned value, and a negative one would wrap to a huge
                    // number without this floor.
                    SoundSetQuality(uint32_t(value < 0 ? 0 : value));
                    PrefSetValue(OS_PREF_QUALITY, value);
                }
                break;
            case OS_CHILD_STEREO:
                if (check) {
                    SoundSetForceStereo(ticked);
                    PrefSetFlag(OS_FLAG_STEREO, ticked);
                }
                break;
            case OS_CHILD_SOFT3D:
                if (check) {
                    SoundSetOpenAL(ticked);
                    PrefSetFlag(OS_FLAG_SOFT3D, ticked);
                }
                break;
            case OS_CHILD_DEFAULTS:
                if (id == CTL_BTN_NOTIFY_CLICK)
                    Reset();
                break;
            default:
                break;
        }
    }


private:
    FrameId Text(uint32_t code, uint32_t string) {
        return FrameCreate(m_frameId, OS_STYLE_CHILD, code, CtlTextProc,
                           reinterpret_cast<uintptr_t>(TextEncodeString(string)), nullptr);
    }
    void Slider(uint32_t code, int32_t min, int32_t max) {
        const FrameId slider = FrameCreate(m_frameId, OS_STYLE_CHILD, code, UiCtlSliderProc, 0, nullptr);
        CtlSliderSetRange(slider, min, max);
    }
    void Check(uint32_t code, uint32_t string) {
        FrameCreate(m_frameId, OS_STYLE_CHECK, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)),
                    nullptr);
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }

    // Setting a control's value notifies nobody, so reading stores nothing.
    void ReadValues() {
        // The master volume is read from its preference, while the other controls below show what
        // the module reports. Reset therefore has to store the new master value before it calls
        // this.
        CtlSliderSetValue(Child(OS_MASTER_SLIDER), OsClamp(PrefGetValue(OS_PREF_MASTER), 100));
        for (const OsCategory& c : kOsCategories)
            CtlSliderSetValue(Child(c.slider), OsClamp(OsPercent(SoundGetTypeVolume(c.category)), 100));
        // Inverted to match the notification handler: the box is ticked when background playing is
        // off.
        CtlBtnSetChecked(Child(OS_CHILD_FOCUS), !SoundGetPlayInBackground());
        CtlSliderSetValue(Child(OS_CHILD_QUALITY), OsClamp(int32_t(SoundGetQuality()), 4));
        FrameEnable(Child(OS_CHILD_SOFT3D), !OsNoSoftware3d());
        CtlBtnSetChecked(Child(OS_CHILD_SOFT3D), SoundGetOpenAL());
        FrameEnable(Child(OS_CHILD_STEREO), 1);
        CtlBtnSetChecked(Child(OS_CHILD_STEREO), SoundGetForceStereo());
    }

    // Lets the module take its defaults, then copies the resulting state back into the preferences
    // and the controls. The preferences are written from the module's getters, so the module calls
    // have to come first.
    void Reset() {
        SoundApplyDefaults();
        // Replaces whatever SoundApplyDefaults left for this setting, and must precede the
        // SoundGetOpenAL call that stores it below.
        SoundSetOpenAL(!OsNoSoftware3d());
        PrefSetFlag(OS_FLAG_STEREO, SoundGetForceStereo());
        // This flag and the next have no control on the page, but the defaults may change them, so
        // they are stored along with the rest.
        PrefSetFlag(OS_FLAG_HARDWARE3D, SoundGetHardware3d());
        PrefSetFlag(OS_FLAG_EAX, SoundGetEax());
        PrefSetFlag(OS_FLAG_SOFT3D, SoundGetOpenAL());
        PrefSetFlag(OS_FLAG_FOCUS, SoundGetPlayInBackground());
        // The stored master volume becomes 100: the module must play at it
        // too, not on at the slider's last value until the next start.
        SoundSetMasterVolume(1.0f);
        PrefSetValue(OS_PREF_MASTER, 100);
        for (const OsCategory& c : kOsCategories)
            PrefSetValue(c.pref, OsPercent(SoundGetTypeVolume(c.category)));
        PrefSetValue(OS_PREF_QUALITY, int32_t(SoundGetQuality()));
        // Comes last, when module and preferences both hold the new values. Setting the controls
        // sends no notifications, so nothing is stored a second time.
        ReadValues();
    }

    // Describes the page from top to bottom by child code. Each BeginColumn or BeginRow needs its
    // own End, and the gaps are half a font height, so they scale with the text.
    void Build() {
        const float h = FrameGetFontHeight(m_frameId);
        using L       = Ui::CLayout;
        layout.Clear();
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        const bool mobile = FeatureIsEnabled(FEATURE_MOBILE_HUD) != 0;
        if (mobile)
            layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        auto frame = [&](uint32_t code) { layout.AddFrame(code, L::PLACE_FILL, L::PLACE_TOP, true); };
        auto space = [&] { layout.AddSpace(h / 2, L::PLACE_LEFT, L::PLACE_TOP); };
        frame(0);
        // Steps through the label and slider pairs 1/2, 3/4 up to 11/12, beginning with the master
        // volume. A new category would need the next two codes and a higher bound here.
        for (uint32_t code = 1; code <= 12; code += 2) {
            space();
            frame(code);
            frame(code + 1);
        }
        space();
        frame(OS_CHILD_FOCUS);
        space();
        // The three texts and the quality slider follow one another without gaps, so they read as
        // one block.
        for (uint32_t code : {14u, 15u, 16u, OS_CHILD_QUALITY})
            frame(code);
        // Closes the inset column opened above, so the controls from here on sit in the outer
        // column. It must stay under the same condition, or the End calls would no longer match.
        if (mobile)
            layout.End();
        space();
        frame(OS_CHILD_SOFT3D);
        space();
        frame(OS_CHILD_STEREO);
        space();
        frame(OS_CHILD_OUTPUT);
        // The defaults button and the plug-in status share one line; the two End calls close this
        // row and then the outer column.
        layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
        layout.AddFrame(OS_CHILD_DEFAULTS, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.AddFrame(OS_CHILD_PLUGIN, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.End();
        layout.End();
    }
};

}  // namespace

// Types 1 to 4 give strings 83472 to 83475, and anything else gives 83471. A negative layout cast
// to unsigned becomes a large number and so also lands on 83471.
uint32_t DlgOptSoundOutputString(uint32_t outputType) {
    return outputType >= 1 && outputType <= 4 ? 83471 + outputType : 83471;
}

int32_t DlgOptSoundProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlInstanceProc<DlgOptSound>(hdr, wparam, lparam);
}
