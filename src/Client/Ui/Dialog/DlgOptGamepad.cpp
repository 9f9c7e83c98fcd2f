// The gamepad page: the gamepad switch, the cursor speed as three presets of
// the input tuning or a custom slider, and dynamic targeting.
#include <cmath>

#include "Base/Rtl/Str.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptPage.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/UiApi.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Text/Text.h"

namespace {

// Edits three gamepad preferences, with the cursor speed as the involved one. Speeds are stored as
// slider positions and converted to real speeds only for display and for the engine. The preset
// list and the slider are two views of that one value: choosing a preset moves the slider, and
// moving the slider selects the matching preset or the custom entry. Dragging changes only what is
// shown, while the final position is stored and applied.
constexpr ColorArgb GP_LABEL_COLOUR  = 0xFFFFEAB8;
constexpr uint32_t  GP_DROP_SELECT   = 96;
constexpr uint32_t  GP_FLAG_ENABLE   = 93;
constexpr uint32_t  GP_FLAG_DYNAMIC  = 102;
constexpr uint32_t  GP_PREF_SPEED    = 41;
// Both the number of presets and the list index of the custom entry after them, so indices 0 to 2
// are presets.
constexpr uint32_t  GP_CUSTOM        = 3;
// Codes 1 and 3, missing here, are the labels of the two lists. Each label sits one below its
// list, and Build relies on that.
enum : uint32_t { GP_HEADER = 0, GP_ENABLE = 2, GP_PRESETS = 4, GP_SLIDER = 5, GP_SPEED = 6, GP_DYNAMIC = 7 };

// The preset must be below GP_CUSTOM, since the custom entry has no speed of its own in the
// tuning.
uint32_t GpPresetSlider(uint32_t preset) {
    return UiCursorSpeedToSlider(UiGetInputTuning().cursorSpeeds[preset]);
}

class DlgOptGamepad final : public DlgOptLayoutPage {
public:
    void OnFrameCreate(uintptr_t) override {
        layout.SetFrame(m_frameId);
        const FrameId header = Text(GP_HEADER, 79606, u"TxtHeader");
        FrameSetTextStyle(header, 8);
        Text(1, 79571, nullptr);
        const FrameId enable = FrameCreate(m_frameId, 0, GP_ENABLE, UiCtlDropListProc, 0, nullptr);
        for (uint32_t s : {79555u, 79556u})
            CtlDropListAddItem(enable, TextEncodeString(s), 0);
        // The list index doubles as the flag: entry 0 is off and entry 1 is on, which is also how
        // the notification reads it.
        FrameSendMsg(enable, GP_DROP_SELECT, PrefGetFlag(GP_FLAG_ENABLE) ? 1 : 0, 0);
        Text(3, 79616, nullptr);
        const FrameId presets = FrameCreate(m_frameId, 0, GP_PRESETS, UiCtlDropListProc, 0, nullptr);
        for (uint32_t s : {79615u, 79613u, 79614u, 79554u})
            CtlDropListAddItem(presets, TextEncodeString(s), 0);
        const FrameId slider = FrameCreate(m_frameId, 0, GP_SLIDER, UiCtlSliderProc, 0, nullptr);
        // The first and last presets set the ends of the slider, so the tuning must list its
        // speeds in rising order.
        const int32_t lo = int32_t(GpPresetSlider(0)), hi = int32_t(GpPresetSlider(2));
        CtlSliderSetRange(slider, lo, hi);
        // With presets at 20, 50 and 80, a stored 95 shows as 80 and a stored 10 as 20, both
        // without touching the preference. A stored 0 counts as never set and becomes 50, which is
        // written back.
        int32_t stored = PrefGetValue(GP_PREF_SPEED);
        if (stored > hi)
            stored = hi;
        if (stored == 0) {
            stored = int32_t(GpPresetSlider(1));
            PrefSetValue(GP_PREF_SPEED, stored);
        }
        CtlSliderSetValue(slider, stored < lo ? lo : stored);
        FrameCreate(m_frameId, 0, GP_SPEED, CtlTextProc, 0, nullptr);
        const FrameId dynamic = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, GP_DYNAMIC, UiCtlBtnProc,
                                            reinterpret_cast<uintptr_t>(TextEncodeString(79612)), nullptr);
        CtlBtnSetChecked(dynamic, PrefGetFlag(GP_FLAG_DYNAMIC) != 0);
        // Reads the value back from the slider and fills in the preset list and the number. Both
        // must exist by now.
        SliderMoved(CtlSliderGetValue(slider));
        Build();
    }
    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        switch (n->childCode) {
            case GP_ENABLE:
                if (n->notifyId == 7) {
                    const bool on = n->wparam == 1;
                    // Only switching on calls the engine here. Switching off just clears the
                    // stored flag.
                    if (on)
                        FrameEnableGamepad();
                    PrefSetFlag(GP_FLAG_ENABLE, on);
                }
                break;
            case GP_PRESETS:
                // Picking the custom entry changes nothing, as it stands for whatever position the
                // slider has.
                if (n->notifyId == 7 && n->wparam < GP_CUSTOM) {
                    const int32_t value = int32_t(GpPresetSlider(uint32_t(n->wparam)));
                    CtlSliderSetValue(Child(GP_SLIDER), value);
                    // Only the number needs updating, because the list already shows the chosen
                    // preset.
                    ShowSpeed(value);
                    Store(value);
                }
                break;
            case GP_SLIDER:
                // Id 8 updates the display alone, and id 9 stores and applies the value. This
                // keeps a drag from writing the preference at each step.
                if (n->notifyId == 8)
                    SliderMoved(int32_t(n->wparam));
                else if (n->notifyId == 9)
                    Store(int32_t(n->wparam));
                break;
            case GP_DYNAMIC:
                if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    PrefSetFlag(GP_FLAG_DYNAMIC, n->notifyId == CTL_BTN_NOTIFY_CHECKED);
                break;
            default:
                break;
        }
    }


private:
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Text(uint32_t code, uint32_t string, const char16_t name[]) {
        const FrameId t = FrameCreate(m_frameId, 0, code, CtlTextProc,
                                      reinterpret_cast<uintptr_t>(TextEncodeString(string)), name);
        CtlTextSetColor(t, GP_LABEL_COLOUR);
        return t;
    }
    void ShowSpeed(int32_t value) {
        char16_t text[32];
        // The position is turned into a speed first, so the number shown is not the stored one. It
        // is plain text and therefore bypasses the string decoding.
        StrPrintf(text, 32, u"%2.2f", double(UiSliderToCursorSpeed(uint32_t(value))));
        CtlTextSetUnencodedText(Child(GP_SPEED), text);
    }
    void SliderMoved(int32_t value) {
        // Custom unless a preset has exactly this position. Both sides are compared as whole
        // slider steps, which avoids comparing floating-point speeds.
        uint32_t preset = GP_CUSTOM;
        for (uint32_t i = 0; i < GP_CUSTOM; ++i)
            if (int32_t(GpPresetSlider(i)) == value)
                preset = i;
        FrameSendMsg(Child(GP_PRESETS), GP_DROP_SELECT, preset, 0);
        ShowSpeed(value);
    }
    void Store(int32_t value) {
        PrefSetValue(GP_PREF_SPEED, value);
        const UiInputTuning& t     = UiGetInputTuning();
        const float          speed = UiSliderToCursorSpeed(uint32_t(value));
        // The engine takes an acceleration, so the time to full speed is divided out: a speed of
        // 600 with a time of 0.5 gives 1200. A time of zero or less yields 0 instead of a division
        // by zero.
        FrameSetGamepadCursorSpeed(speed, t.cursorAccelerationTime > 0 ? speed / t.cursorAccelerationTime : 0);
    }
    void Build() {
        using L = Ui::CLayout;
        layout.Clear();
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        // The mobile layout wraps everything in one more column, so the same flag must decide the
        // extra End below.
        const bool mobile = FeatureIsEnabled(FEATURE_MOBILE_HUD) != 0;
        if (mobile)
            layout.BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
        layout.AddFrame(GP_HEADER, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.AddSpace(6, L::PLACE_LEFT, L::PLACE_TOP);
        // Each value is a label's code, and the list beside it is found at the next code.
        for (uint32_t row : {1u, 3u}) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
            layout.AddFrame(row, L::PLACE_LEFT, L::PLACE_CENTER, true);
            layout.AddFrame(row + 1, L::PLACE_FILL, L::PLACE_CENTER, true);
            layout.End();
        }
        layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
        // The minimum width keeps the slider from shifting as the number gains or loses digits.
        layout.AddFrame(GP_SPEED, L::PLACE_LEFT, L::PLACE_CENTER, true)->SetDims({60, 0}, L::DIMS_MIN);
        layout.AddFrame(GP_SLIDER, L::PLACE_FILL, L::PLACE_CENTER, true);
        layout.End();
        layout.AddSpace(6, L::PLACE_LEFT, L::PLACE_TOP);
        layout.AddFrame(GP_DYNAMIC, L::PLACE_LEFT, L::PLACE_TOP, true);
        if (mobile)
            layout.End();
        layout.End();
    }
};

}  // namespace

// Hands each message to the shared instance procedure, set up for this page's class.
int32_t DlgOptGamepadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlInstanceProc<DlgOptGamepad>(hdr, wparam, lparam);
}
