// The graphics page and its quality page below it. Every choice goes to the
// device, the map, the agent view or post-processing at once and into its
// preference; a new display mode stands only once the player keeps it in the
// countdown, else the committed choice (the list frames' user values) comes back.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Url.h"
#include "Client/Alert/Alert.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/ConstTxtEmb.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrConst.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlInstance.h"
#include "Client/Ui/Dialog/DlgOptPage.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Evt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "Engine/Text/Text.h"

namespace {

// Frame and message values the helpers below pass on: the style makes UiCtlBtnProc a tick box in
// GrCheck, and the select message takes a row index, not item data, so a value must first be
// looked up as a row, as GrSelectData does.
constexpr uint32_t GR_STYLE_CHECK   = 0x10000;
constexpr uint32_t GR_DROP_SELECT   = 96;
constexpr uint32_t GR_LABEL_COLOUR  = 0xFFFFEAB8;
constexpr uint32_t GR_CAPS_SUPPORTS = 0x40000;

// Preferences.
constexpr uint32_t GR_ENUM_MULTISAMPLE = 1, GR_ENUM_REFLECTIONS = 2, GR_ENUM_SHADER = 3, GR_ENUM_SHADOW = 4,
                   GR_ENUM_TERRAIN = 5, GR_ENUM_UI_SCALE = 6, GR_ENUM_FPS = 7;
constexpr uint32_t GR_VALUE_GAMMA = 8, GR_VALUE_REFRESH = 13, GR_VALUE_WIDTH = 14, GR_VALUE_HEIGHT = 15,
                   GR_VALUE_TEXTURE = 21, GR_VALUE_FILTER = 22, GR_VALUE_BORDERLESS = 37, GR_VALUE_MOBILE_SCALE = 40;
constexpr uint32_t GR_FLAG_POST = 44, GR_FLAG_WINDOWED = 46, GR_FLAG_VSYNC = 65, GR_FLAG_PLAYER_RES = 82,
                   GR_FLAG_NO_LOD = 84, GR_FLAG_DPI = 94, GR_FLAG_HD_UI = 97, GR_FLAG_BLOOM_HD = 98,
                   GR_FLAG_FXAA = 99, GR_FLAG_SSAO = 100;
// Setting numbers of the map and the agent view, counted apart from the preference numbers above:
// terrain is 5 as a stored enum but 2 for the map. Pairing a number with the wrong setter changes
// another setting.
constexpr uint32_t GR_MAP_REFLECTIONS = 1, GR_MAP_TERRAIN = 2, GR_MAP_NO_LOD = 3, GR_AV_SHADOWS = 0;

// Multisample rows: {data, required capability bits, string}; data 2..5 are
// device levels 1..4.
struct GrMsRow {
    // caps lists bits that must all be present in the device capabilities; 0 asks for nothing.
    uint32_t data, caps, string;
};
// A row's data is also its index in this table, because FillMultisample looks its text up as
// kGrMsRows[data]. Rows must therefore stay in data order without gaps. Data 1 is no device level:
// Apply turns it into the FXAA flag and level 0.
constexpr GrMsRow kGrMsRows[] = {{0, 0, 1360},      {1, 0x40000, 79607}, {2, 0x400, 1361},
                                 {3, 0x800, 1362},  {4, 0x1000, 1363},   {5, 0x2000, 100268}};
struct GrScaleRow {
    uint32_t string;
    // The display scale step. It travels as unsigned item data, so -1 is stored as 0xFFFFFFFF and
    // becomes -1 again when cast back on selection.
    int32_t  value;
};
// The order here is the order on screen, since DlgOptGrScaleRows walks this table from the top;
// that is why step -1 stands before 0.
constexpr GrScaleRow kGrScaleRows[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}, {79617, 3}, {79618, 4}};

// Writes a setting to the windowed and the full-screen set alike, so that it still holds after the
// player switches between the two.
void GrSetBothModes(uint32_t metric, int32_t value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

// Starts post-processing with the preference mask when it should run and
// stops it when it should not; a running one whose mask changed starts again.
void GrPostProcFollow(bool on, bool maskChanged) {
    if (on) {
        // The effect mask is handed over only at startup, so a changed mask needs a stop before
        // the start. When it is already running with the same mask, neither branch acts and the
        // running effects are left alone.
        if (maskChanged && PostProcIsStarted())
            PostProcShutdown();
        if (!PostProcIsStarted())
            PostProcStartup(PrefGetPostProcMask());
    } else if (PostProcIsStarted()) {
        PostProcShutdown();
    }
}

// Gives the selected row's data, or 0 when nothing is selected. A caller whose entries do not
// include 0 must test the selection itself, as the terrain part of DlgOptQuality::Apply does.
uint32_t GrDropData(FrameId list) {
    const int32_t sel = CtlDropListGetSelection(list);
    return sel < 0 ? 0 : CtlDropListGetItemData(list, uint32_t(sel));
}

// Selects the first row carrying the data. On false the list has been sent nothing, so its earlier
// selection stands and the caller decides on a fallback.
bool GrSelectData(FrameId list, uint32_t data) {
    for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
        if (CtlDropListGetItemData(list, i) == data) {
            FrameSendMsg(list, GR_DROP_SELECT, i, 0);
            return true;
        }
    return false;
}

FrameId GrText(FrameId parent, uint32_t code, const char16_t name[], uint32_t string) {
    return FrameCreate(parent, 0, code, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)), name);
}
FrameId GrDrop(FrameId parent, uint32_t code, const char16_t name[]) {
    return FrameCreate(parent, 0, code, UiCtlDropListProc, 0, name);
}
FrameId GrCheck(FrameId parent, uint32_t code, const char16_t name[], uint32_t string) {
    return FrameCreate(parent, GR_STYLE_CHECK, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)),
                       name);
}

// ---- Quality page ---------------------------------------------------------------------------

enum : uint32_t {
    // Marks the four settings that are written only after the player touched them or auto-detect
    // ran. The other settings of the page are written again by each Apply. GQ_DIRTY_ALL is the sum
    // 1 + 2 + 4 + 8.
    GQ_DIRTY_GAMMA = 1, GQ_DIRTY_SHADER = 2, GQ_DIRTY_TEXTURE = 4, GQ_DIRTY_VSYNC = 8, GQ_DIRTY_ALL = 15,
};
// The numeric order carries meaning: OnFrameChildNotify takes GQ_FILTER to GQ_NO_LOD as tick
// boxes, GQ_TERRAIN to GQ_FPS as lists, and anything below GQ_TERRAIN as a frame that can ask for
// a new layout. A new control must go into the matching range. Codes 0 to 7 belong to the header
// and the labels.
enum : uint32_t {
    GQ_FILTER = 8, GQ_HD_UI = 9, GQ_POST = 10, GQ_BLOOM = 11, GQ_SSAO = 12, GQ_VSYNC = 13, GQ_PLAYER_RES = 14,
    GQ_NO_LOD = 15, GQ_INTERFACE = 16, GQ_AUTO = 17, GQ_TERRAIN = 18, GQ_REFLECT = 19, GQ_TEXTURE = 20,
    GQ_SHADOW = 21, GQ_SHADER = 22, GQ_FPS = 23, GQ_GAMMA = 24,
};
struct GqItem {
    // The data is the value handed to the device, map, agent view or preference; the row position
    // is never stored.
    uint32_t string, data;
};
// Describes one label and drop list pair: the child codes of both, the label's text, the frame
// names, and the entries Fill puts in.
struct GqList {
    uint32_t        label, list, string;
    const char16_t* labelName;
    const char16_t* listName;
    const GqItem*   items;
    uint32_t        count;
};
constexpr GqItem kGqTerrain[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr GqItem kGqReflect[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// Data runs against the row order here, row 0 carrying 2 and row 2 carrying 0, so a row index
// can't stand in for the texture value.
constexpr GqItem kGqTexture[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr GqItem kGqShadow[]  = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr GqItem kGqShader[]  = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr GqItem kGqFps[]     = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};
// The count at the end of a row must match its item array, as Fill trusts it for the loop bound.
// The label and list codes are paired a second time in Build, which has to follow a change made
// here.
const GqList kGqLists[] = {
    {1, GQ_TERRAIN, 1388, u"TxtTerrainQlty", u"CboTerrainQlty", kGqTerrain, 3},
    {2, GQ_REFLECT, 1383, u"TxtReflectQlty", u"CboReflectQlty", kGqReflect, 4},
    {3, GQ_TEXTURE, 1406, u"TxtTextureQlty", u"CboTextureQlty", kGqTexture, 3},
    {4, GQ_SHADOW, 1400, u"TxtShadowQlty", u"CboShadowQlty", kGqShadow, 5},
    {5, GQ_SHADER, 44168, u"TxtShaderQlty", u"CboShaderQlty", kGqShader, 3},
    {6, GQ_FPS, 78865, u"TxtFps", u"CboFpsLimit", kGqFps, 4},
};

// The stored terrain setting as the lists and the slider take it: the
// preference admits 0..4 while the map knows 1..3.
uint32_t GqTerrainRead(uint32_t t) {
    // 0 is raised to 1 and 4 lowered to 3, while 1 to 3 pass unchanged. A value above 4 is no
    // valid setting and ends in NO_VALID_CASE.
    if (t > 4)
        NO_VALID_CASE(texPref);
    return std::clamp(t, 1u, 3u);
}

// The detailed settings page. ReadAll brings the live state into the controls and Apply carries
// the controls back out, so the controls are the only copy the page holds; m_dirty merely tells
// Apply which of the guarded settings to write.
class DlgOptQuality final : public DlgOptLayoutPage {
public:
    // The order counts: the lists must exist with their entries before ReadAll can select in them,
    // and Build can only place children that have been created.
    void OnFrameCreate(uintptr_t) override {
        layout.SetFrame(m_frameId);
        FrameSetTextStyle(GrText(m_frameId, 0, u"TxtHeader", 1366), 8);
        for (const GqList& l : kGqLists) {
            CtlTextSetColor(GrText(m_frameId, l.label, l.labelName, l.string), GR_LABEL_COLOUR);
            Fill(l);
        }
        CtlTextSetColor(GrText(m_frameId, 7, u"TxtGamma", 1368), GR_LABEL_COLOUR);
        const FrameId gamma = FrameCreate(m_frameId, 0, GQ_GAMMA, UiCtlSliderProc, 0, u"SliderGamma");
        CtlSliderSetRange(gamma, 0, 1000);
        GrCheck(m_frameId, GQ_FILTER, u"ChkForceFiltering", 73189);
        GrCheck(m_frameId, GQ_POST, u"ChkPostProcess", 1365);
        // These two boxes, like the HD one further down, exist only with their feature on. Code
        // reaching for them has to allow for a missing child, which is what Ticked and SetExtraBox
        // are for.
        if (FeatureIsEnabled(FEATURE_ADVANCED_POST)) {
            GrCheck(m_frameId, GQ_BLOOM, u"ChkBloomHD", 79608);
            GrCheck(m_frameId, GQ_SSAO, u"ChkSsao", 79609);
        }
        GrCheck(m_frameId, GQ_VSYNC, u"ChkVsync", 1369);
        if (FeatureIsEnabled(FEATURE_HD_UI))
            GrCheck(m_frameId, GQ_HD_UI, u"ChkHdUi", 79610);
        GrCheck(m_frameId, GQ_PLAYER_RES, u"ChkPlayerResolution", 94122);
        GrCheck(m_frameId, GQ_NO_LOD, u"ChkNoLod", 78869);
        FrameCreate(m_frameId, 0x440000, GQ_AUTO, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(1367)),
                    u"BtnAutoDetect");
        // The Direct3D 9 line only: the GL ES device never shows it.
        if (GrDeviceGetInterface(nullptr) == GR_INTERFACE_DX9)
            GrText(m_frameId, GQ_INTERFACE, u"TxtInterface", 1370);
        ReadAll();
        Build();
    }

    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        const uint32_t code = n->childCode, id = n->notifyId;
        // Notify 4 from the header, labels, tick boxes, button or interface text asks for a layout
        // pass only. Build is not called here but in OnFrameTimer; the lists and the slider have
        // codes from GQ_TERRAIN up and don't take this path.
        if (id == 4 && code < GQ_TERRAIN) {
            RelayoutSoon();
            return;
        }
        if (code >= GQ_FILTER && code <= GQ_NO_LOD && (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)) {
            // The dirty bit must be set before Apply, which skips vertical sync without it.
            if (code == GQ_VSYNC)
                m_dirty |= GQ_DIRTY_VSYNC;
            Apply();
        } else if (code == GQ_AUTO && id == CTL_BTN_NOTIFY_CLICK) {
            AutoDetect();
        } else if (code >= GQ_TERRAIN && code <= GQ_FPS && id == 7) {
            // Texture and shader are the two lists Apply writes only on their dirty bit; a change
            // in one of the other lists needs no mark because Apply always reads those.
            if (code == GQ_TEXTURE)
                m_dirty |= GQ_DIRTY_TEXTURE;
            if (code == GQ_SHADER)
                m_dirty |= GQ_DIRTY_SHADER;
            Apply();
        } else if (code == GQ_GAMMA && id == 8) {
            m_dirty |= GQ_DIRTY_GAMMA;
            Apply();
        }
    }
    void OnFrameLanguage(uintptr_t) override { Build(); }
    void OnFrameTimer(const FrameMsgTimer*) override {
        Build();
        RelayoutDone();
    }

    // Shows what is in force rather than what is stored wherever the device, map, agent view or
    // post-processing can be asked; the remaining boxes come from their preferences. Runs at
    // creation and again on DLG_OPT_QUALITY_MSG_REREAD, after the graphics page has changed
    // settings behind this page.
    void ReadAll() {
        const FrameId fps = Child(GQ_FPS);
        // The list ends at data 3, so a larger stored value is shown as 3 instead of leaving the
        // list empty.
        Select(GQ_FPS, uint32_t(std::min(PrefGetEnum(GR_ENUM_FPS), 3)));
        // A nonzero PARAM_FPS locks the list; the player can choose a limit only while that
        // parameter is 0.
        FrameEnable(fps, ParamGetValue(PARAM_FPS) == 0);
        Select(GQ_SHADER, uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY)));
        Select(GQ_SHADOW, AvGetPref(GR_AV_SHADOWS));
        Select(GQ_TERRAIN, GqTerrainRead(MapGetPref(GR_MAP_TERRAIN)));
        Select(GQ_REFLECT, MapGetPref(GR_MAP_REFLECTIONS));
        Select(GQ_TEXTURE, uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_DETAIL)));
        CtlBtnSetChecked(Child(GQ_FILTER), GrDeviceGetMetric(nullptr, GR_METRIC_ANISOTROPIC) != 0);
        if (const FrameId hd = Child(GQ_HD_UI))
            CtlBtnSetChecked(hd, PrefGetFlag(GR_FLAG_HD_UI) != 0);
        // The box follows whether post-processing is actually running, and the two extra boxes can
        // be used only while it is. Their ticks still show the stored choice when greyed out.
        const bool post = PostProcIsStarted();
        CtlBtnSetChecked(Child(GQ_POST), post);
        SetExtraBox(GQ_BLOOM, PrefGetFlag(GR_FLAG_BLOOM_HD) != 0, post);
        SetExtraBox(GQ_SSAO, PrefGetFlag(GR_FLAG_SSAO) != 0, post);
        CtlBtnSetChecked(Child(GQ_PLAYER_RES), PrefGetFlag(GR_FLAG_PLAYER_RES) != 0);
        // Apply writes gamma to both modes, so reading the full-screen one is enough even while
        // the game runs in a window.
        CtlSliderSetValue(Child(GQ_GAMMA),
                          DlgOptGammaToSlider(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA)));
        CtlBtnSetChecked(Child(GQ_VSYNC), GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
        CtlBtnSetChecked(Child(GQ_NO_LOD), PrefGetFlag(GR_FLAG_NO_LOD) != 0);
    }

private:
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }
    // A box that was never created counts as unticked.
    bool    Ticked(uint32_t code) const {
        const FrameId box = Child(code);
        return box && CtlBtnIsChecked(box);
    }
    void SetExtraBox(uint32_t code, bool ticked, bool enabled) {
        if (const FrameId box = Child(code)) {
            CtlBtnSetChecked(box, ticked);
            FrameEnable(box, enabled);
        }
    }
    // The reference points into the constant table, so callers may hold on to it. A code without a
    // table row is a programming error and ends in NO_VALID_CASE.
    static const GqList& ListOf(uint32_t code) {
        for (const GqList& l : kGqLists)
            if (l.list == code)
                return l;
        NO_VALID_CASE(code);
    }
    // Serves two uses: the first call creates the list, and later calls empty and refill the
    // existing one. Select relies on the second to drop a selection that no longer matches the
    // setting.
    void Fill(const GqList& l) {
        FrameId list = Child(l.list);
        if (!list)
            list = GrDrop(m_frameId, l.list, l.listName);
        CtlDropListClear(list);
        for (uint32_t i = 0; i < l.count; ++i)
            CtlDropListAddItem(list, TextEncodeString(l.items[i].string), l.items[i].data);
    }
    // A value no entry carries leaves the list without a selection.
    void Select(uint32_t code, uint32_t data) {
        if (!GrSelectData(Child(code), data))
            Fill(ListOf(code));
    }

    // Writes the page out as a whole whichever control changed, storing each choice as a
    // preference along with the live setting. Only shader, texture, vertical sync and gamma wait
    // for their dirty bits.
    void Apply() {
        PrefSetEnum(GR_ENUM_FPS, int32_t(GrDropData(Child(GQ_FPS))));
        UiSetFrameRateLimit(0);
        // Without the mark the shader level stays as the device has it, so ticking an unrelated
        // box does not write it again to both modes.
        if (m_dirty & GQ_DIRTY_SHADER) {
            const uint32_t shader = GrDropData(Child(GQ_SHADER));
            GrSetBothModes(GR_METRIC_SHADER_QUALITY, int32_t(shader));
            PrefSetEnum(GR_ENUM_SHADER, int32_t(shader));
        }
        const uint32_t shadows = GrDropData(Child(GQ_SHADOW));
        AvSetPref(GR_AV_SHADOWS, shadows);
        PrefSetEnum(GR_ENUM_SHADOW, int32_t(shadows));
        // With no row selected GrDropData would give 0, a value no terrain entry carries, so the
        // map and the preference keep what they have.
        if (CtlDropListGetSelection(Child(GQ_TERRAIN)) >= 0) {
            const uint32_t terrain = GrDropData(Child(GQ_TERRAIN));
            MapSetPref(GR_MAP_TERRAIN, terrain);
            PrefSetEnum(GR_ENUM_TERRAIN, int32_t(terrain));
        }
        const uint32_t reflections = GrDropData(Child(GQ_REFLECT));
        MapSetPref(GR_MAP_REFLECTIONS, reflections);
        PrefSetEnum(GR_ENUM_REFLECTIONS, int32_t(reflections));
        const bool noLod = Ticked(GQ_NO_LOD);
        MapSetPref(GR_MAP_NO_LOD, noLod);
        PrefSetFlag(GR_FLAG_NO_LOD, noLod);
        if (m_dirty & GQ_DIRTY_TEXTURE) {
            const uint32_t texture = GrDropData(Child(GQ_TEXTURE));
            GrSetBothModes(GR_METRIC_TEXTURE_DETAIL, int32_t(texture));
            PrefSetValue(GR_VALUE_TEXTURE, int32_t(texture));
        }
        const bool filter = Ticked(GQ_FILTER);
        GrSetBothModes(GR_METRIC_ANISOTROPIC, filter);
        PrefSetValue(GR_VALUE_FILTER, filter);

        const bool post = Ticked(GQ_POST);
        // The extra boxes are usable only together with the main one, so their state follows its
        // tick at once, before any flags are read.
        for (uint32_t code : {GQ_BLOOM, GQ_SSAO})
            if (const FrameId box = Child(code))
                FrameEnable(box, post);
        bool maskChanged = false;
        // The two extra flags are stored only while post-processing is on; switching it off keeps
        // the earlier choices for the next time. The mask is compared around just these two
        // writes, so ticking SSAO while effects run gives a different mask, if SSAO counts in it,
        // and GrPostProcFollow then restarts them.
        if (post) {
            const uint32_t before = PrefGetPostProcMask();
            if (Child(GQ_BLOOM))
                PrefSetFlag(GR_FLAG_BLOOM_HD, Ticked(GQ_BLOOM));
            if (Child(GQ_SSAO))
                PrefSetFlag(GR_FLAG_SSAO, Ticked(GQ_SSAO));
            maskChanged = PrefGetPostProcMask() != before;
        }
        GrPostProcFollow(post, maskChanged);
        PrefSetFlag(GR_FLAG_POST, post);
        // Comes once the map settings above have been written; ApplyQuality closes its own changes
        // with the same call.
        MapSetTerrainPrefs();

        if (m_dirty & GQ_DIRTY_VSYNC) {
            const bool vsync = Ticked(GQ_VSYNC);
            GrSetBothModes(GR_METRIC_VSYNC, vsync);
            PrefSetFlag(GR_FLAG_VSYNC, vsync);
        }
        // The slider position is converted to the device's fixed-point gamma, and that converted
        // number, not the position, is what goes into the preference.
        if (m_dirty & GQ_DIRTY_GAMMA) {
            const int32_t gamma = DlgOptGammaToDevice(CtlSliderGetValue(Child(GQ_GAMMA)));
            GrSetBothModes(GR_METRIC_GAMMA, gamma);
            PrefSetValue(GR_VALUE_GAMMA, gamma);
        }
        if (FeatureIsEnabled(FEATURE_HD_UI) && Child(GQ_HD_UI))
            PrefSetFlag(GR_FLAG_HD_UI, Ticked(GQ_HD_UI));
        PrefSetFlag(GR_FLAG_PLAYER_RES, Ticked(GQ_PLAYER_RES));
        // The graphics page answers this by reading the device again, which moves its quality
        // slider and refreshes its anti-aliasing rows. It must come after the writes above, or the
        // parent would read the old state.
        FrameNotifyParent(m_frameId, DLG_OPT_QUALITY_NOTIFY_APPLIED, 0, 0);
        // Cleared last, once each marked setting has been written; otherwise the next Apply would
        // write the same settings again.
        m_dirty = 0;
    }

    // Puts recommended values into the controls and lets Apply do the writing, so auto-detect
    // takes the same path as a change by hand. The shader and frame rate lists get no
    // recommendation and are applied as they stand.
    void AutoDetect() {
        uint32_t r[7] = {};
        PrefGetRecommendedGraphics(true, r);
        CtlBtnSetChecked(Child(GQ_FILTER), r[0] != 0);
        CtlBtnSetChecked(Child(GQ_POST), r[1] != 0);
        if (FeatureIsEnabled(FEATURE_ADVANCED_POST)) {
            // One recommendation, r[2], decides both extra boxes, while r[1], the one for
            // post-processing itself, decides whether they can be used.
            SetExtraBox(GQ_BLOOM, r[2] != 0, r[1] != 0);
            SetExtraBox(GQ_SSAO, r[2] != 0, r[1] != 0);
        }
        Select(GQ_REFLECT, r[3]);
        Select(GQ_SHADOW, r[4]);
        Select(GQ_TERRAIN, r[5]);
        Select(GQ_TEXTURE, r[6]);
        CtlBtnSetChecked(Child(GQ_VSYNC), 1);
        if (const FrameId hd = Child(GQ_HD_UI))
            CtlBtnSetChecked(hd, 1);
        CtlBtnSetChecked(Child(GQ_PLAYER_RES), 0);
        CtlBtnSetChecked(Child(GQ_NO_LOD), 0);
        // A device gamma of 0 is read as 1.0, which puts the slider at 166 of 1000.
        CtlSliderSetValue(Child(GQ_GAMMA), DlgOptGammaToSlider(0));
        // Controls set from code are marked by hand here. Without the full mask Apply would leave
        // out the new texture, vertical sync and gamma values.
        m_dirty = GQ_DIRTY_ALL;
        Apply();
    }

    // Lays the page out from the top again; it runs at creation, after a language change and on
    // the layout timer. What BeginPage returned must be handed to EndInset, and the last End
    // closes the page.
    void Build() {
        using L          = Ui::CLayout;
        const bool inset = BeginPage();
        layout.AddFrame(0, L::PLACE_LEFT, L::PLACE_TOP, true);
        const uint32_t rows[][2] = {{1, GQ_TERRAIN}, {2, GQ_REFLECT}, {3, GQ_TEXTURE}, {4, GQ_SHADOW},
                                    {5, GQ_SHADER},  {6, GQ_FPS},     {7, GQ_GAMMA}};
        // The widest label plus 25 becomes the minimum width of the label column, capped at 300,
        // so that the controls line up. A widest label of 180 gives 205; one of 290 would give 315
        // and is held to 300.
        float labelWidth = 0;
        for (const auto& r : rows)
            labelWidth = std::max(labelWidth, FrameMeasure(Child(r[0]), {10000, 10000}).width);
        labelWidth = std::min(labelWidth + 25, 300.0f);
        for (const auto& r : rows) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
            layout.AddFrame(r[0], L::PLACE_LEFT, L::PLACE_CENTER, true)->SetDims({labelWidth, 0}, L::DIMS_MIN);
            layout.AddFrame(r[1], L::PLACE_FILL, L::PLACE_CENTER, true);
            layout.End();
        }
        // This is the order on screen, which differs from the numeric order of the codes. Boxes
        // and texts that were not created for this feature set or device are passed over.
        for (uint32_t code : {GQ_VSYNC, GQ_HD_UI, GQ_POST, GQ_BLOOM, GQ_SSAO, GQ_FILTER, GQ_NO_LOD, GQ_PLAYER_RES,
                              GQ_AUTO, GQ_INTERFACE})
            if (Child(code))
                layout.AddFrame(code, L::PLACE_LEFT, L::PLACE_TOP, true);
        EndInset(inset);
        layout.End();
    }

    // Collects GQ_DIRTY bits between a change and the Apply that writes it; 0 at rest.
    uint32_t m_dirty = 0;
};

// ---- Graphics page --------------------------------------------------------------------------

enum : uint32_t {
    // Result bits of Apply. The first says the device turned the settings down; the second says
    // the full-screen size, its refresh rate or the switch into full screen changed, which the
    // player has to confirm. Changes among the window styles never set the second.
    GR_APPLY_REFUSED = 1,
    GR_APPLY_MODE    = 2,
};

// The main page, which also hosts the quality page as a child. The two keep each other current:
// this one sends DLG_OPT_QUALITY_MSG_REREAD after a slider step, and the child reports
// DLG_OPT_QUALITY_NOTIFY_APPLIED after its own changes.
class DlgOptGr final : public DlgOptLayoutPage {
public:
    void OnFrameCreate(uintptr_t) override {
        layout.SetFrame(m_frameId);
        FrameSetTextStyle(GrText(m_frameId, 10, u"TxtHeader", 1349), 8);
        GrText(m_frameId, 1, u"TxtResolution", 1350);
        GrDrop(m_frameId, DLG_OPT_GR_CHILD_RESOLUTION, u"DropResolution");
        GrText(m_frameId, 2, u"TxtRefresh", 1353);
        GrDrop(m_frameId, DLG_OPT_GR_CHILD_REFRESH, u"DropRefresh");
        GrText(m_frameId, 3, u"TxtMultiSample", 1364);
        GrDrop(m_frameId, DLG_OPT_GR_CHILD_MULTISAMPLE, u"DropMultiSample");
        GrText(m_frameId, 7, u"TxtScale", 1395);
        GrDrop(m_frameId, DLG_OPT_GR_CHILD_SCALE, u"DropScale");
        GrCheck(m_frameId, DLG_OPT_GR_CHILD_DPI, u"ChkDpiScaling", 79619);
        GrText(m_frameId, 4, u"TxtQualityLabel", 1357);
        GrText(m_frameId, 5, u"TxtQualityLow", 1358);
        FrameCreate(m_frameId, 0x8000, 6, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(1359)),
                    u"TxtQualityHigh");
        const FrameId slider = FrameCreate(m_frameId, 0, DLG_OPT_GR_CHILD_SLIDER, UiCtlSliderProc, 0, u"SliderQuality");
        // The four positions are the steps of DlgOptGrQualityStep, which accepts nothing outside 0
        // to 3.
        CtlSliderSetRange(slider, 0, 3);
        FrameCreate(m_frameId, 0, DLG_OPT_GR_CHILD_QUALITY, DlgOptQualityProc, 0, u"Advanced");
        // Registered so that they reach DlgOptGrProc, which picks out the screen size and input
        // messages before the general instance procedure sees them.
        for (uint32_t msg : {uint32_t(FRAME_MSG_SCREEN_METRICS), uint32_t(FRAME_MSG_IME_STATE_CHANGED),
                             uint32_t(FRAME_MSG_SCREEN_SIZE)})
            FrameRegisterMsg(m_frameId, msg);
        CtlBtnSetChecked(Child(DLG_OPT_GR_CHILD_DPI), PrefGetFlag(GR_FLAG_DPI) != 0);
        FillMultisample();
        FillScale();
        // From here on row n of the resolution list is entry n of m_res.entries, and selections
        // are used directly as indexes. Rows must be added in entry order, with none left out.
        DlgOptGrBuildResolutions(GrDeviceGetInterface(nullptr), &m_res);
        const FrameId res = Child(DLG_OPT_GR_CHILD_RESOLUTION);
        for (const DlgOptGrRes& e : m_res.entries) {
            if (e.mode == GR_MODE_WINDOWED) {
                // Indexed by the entry's variant, 0 to 2, the three windowed entries
                // DlgOptGrBuildResolutions puts first.
                static const uint32_t kWindowStrings[] = {1351, 78864, 100267};
                CtlDropListAddItem(res, TextEncodeString(kWindowStrings[e.variant]), 0);
            } else {
                const std::u16string size = SizeText(e.width, e.height);
                CtlDropListAddItem(res, TextEncodeStringParams(1352, 7u, size.c_str(), 0u), 0);
            }
        }
        ReadDevice();
        // ReadDevice has just selected the rows in force; recording them gives Revert a valid
        // choice to return to before the player has confirmed anything.
        Commit();
        Build();
    }

    void OnFrameChildNotify(const FrameNotifyRecord* n) override {
        const uint32_t code = n->childCode, id = n->notifyId;
        // Only the page's own controls ask for a layout this way. The quality page is left out
        // because it runs its own layout, and codes from the countdown dialog up are not part of
        // the page.
        if (id == 4 && code < DLG_OPT_GR_CHILD_CONFIRM && code != DLG_OPT_GR_CHILD_QUALITY) {
            RelayoutSoon();
            return;
        }
        switch (code) {
            case DLG_OPT_GR_CHILD_QUALITY:
                // The child may have changed what the quality slider sums up and whether the
                // post-processing row of the anti-aliasing list is offered, so both are read
                // again.
                if (id == DLG_OPT_QUALITY_NOTIFY_APPLIED)
                    ReadDevice();
                break;
            case DLG_OPT_GR_CHILD_CONFIRM:
                // Notify 12 keeps the mode: Commit records the rows still selected as the new
                // fallback before ReadDevice fills the lists again. Notify 8 and a run-out
                // countdown both go back.
                if (id == 12) {
                    Commit();
                    ReadDevice();
                } else if (id == 8 || id == DLG_TIMEOUT_NOTIFY) {
                    Revert();
                }
                break;
            case DLG_OPT_GR_CHILD_RESOLUTION:
                if (id == 7) {
                    // The refresh rows belong to one resolution, so they are rebuilt before Apply
                    // reads the selected rate; otherwise an index from the old size would be
                    // looked up in the new one. Row 0, the rate 0 entry, is selected by this.
                    FillRefresh(uint32_t(CtlDropListGetSelection(Child(code))));
                    ApplyAndConfirm();
                }
                break;
            case DLG_OPT_GR_CHILD_REFRESH:
            case DLG_OPT_GR_CHILD_MULTISAMPLE:
                if (id == 7)
                    ApplyAndConfirm();
                break;
            case DLG_OPT_GR_CHILD_SLIDER:
                if (id == 8)
                    ApplyQuality(int32_t(n->wparam));
                break;
            case DLG_OPT_GR_CHILD_SCALE:
                if (id == 7) {
                    const int32_t value = int32_t(GrDropData(Child(code)));
                    FrameSetDisplayScaleStep(uint32_t(value));
                    // The Steam Deck keeps its scale in a preference of its own, so a choice made
                    // there does not alter the one used on other machines.
                    if (GcPlatformIsSteamDeck())
                        PrefSetValue(GR_VALUE_MOBILE_SCALE, value);
                    else
                        PrefSetEnum(GR_ENUM_UI_SCALE, value);
                }
                break;
            case DLG_OPT_GR_CHILD_DPI:
                if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED) {
                    const bool ticked = id == CTL_BTN_NOTIFY_CHECKED;
                    FrameSetDpiMode(ticked, 0);
                    PrefSetFlag(GR_FLAG_DPI, ticked);
                }
                break;
            default:
                break;
        }
    }
    void OnFrameLanguage(uintptr_t) override { Build(); }
    void OnFrameTimer(const FrameMsgTimer*) override {
        Build();
        RelayoutDone();
    }

    // Both the rows' enabled state and the step in force can depend on the new size, so the list
    // is filled afresh.
    void OnScreenSize() { FillScale(); }
    // A null array is ignored, and only a second entry of 3 rebuilds the anti-aliasing rows.
    void OnInputKinds(const uint32_t* kinds) {
        if (kinds && kinds[1] == 3)
            FillMultisample();
    }

private:
    FrameId Child(uint32_t code) const { return FrameGetChild(m_frameId, code); }

    // Digits, spaces and the x are plain ASCII, so widening each char to char16_t is exact: 1920
    // and 1080 give "1920 x 1080".
    static std::u16string SizeText(uint32_t w, uint32_t h) {
        const std::string s = std::to_string(w) + " x " + std::to_string(h);
        return std::u16string(s.begin(), s.end());
    }

    // Clearing drops the selection with the rows; ReadDevice calls this first and then picks the
    // row that matches the device.
    void FillMultisample() {
        const FrameId list = Child(DLG_OPT_GR_CHILD_MULTISAMPLE);
        CtlDropListClear(list);
        // Full screen in dialog mode offers no device levels. Apply respects the same metric when
        // it leaves the full-screen level alone.
        const bool noLevels = GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN &&
                              GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) != 0;
        for (uint32_t data : DlgOptGrMultisampleRows(uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)), noLevels,
                                                     PrefGetFlag(GR_FLAG_POST) != 0))
            CtlDropListAddItem(list, TextEncodeString(kGrMsRows[data].string), data);
    }

    void FillScale() {
        const FrameId list = Child(DLG_OPT_GR_CHILD_SCALE);
        CtlDropListClear(list);
        for (int32_t value : DlgOptGrScaleRows(GcPlatformIsSteamDeck() != 0, FeatureIsEnabled(FEATURE_LARGEST_FONTS) != 0))
            for (const GrScaleRow& r : kGrScaleRows)
                if (r.value == value)
                    CtlDropListAddItem(list, TextEncodeString(r.string), uint32_t(value));
        // The list stays readable but locked on small screens and while the scale is chosen
        // automatically.
        FrameEnable(list, DlgOptGrScaleEnabled(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                                               GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT),
                                               FrameIsDisplayScaleAuto()));
        GrSelectData(list, FrameRefreshDisplayScaleStep());
    }

    // The index arrives as a selection cast to unsigned, so "nothing selected" turns into
    // 0xFFFFFFFF and is caught by the range assertion.
    void FillRefresh(uint32_t index) {
        const FrameId list = Child(DLG_OPT_GR_CHILD_REFRESH);
        CtlDropListClear(list);
        ASSERTMSG(index < m_res.entries.size(), "resIndex < m_resolutions.Count()");
        const DlgOptGrRes& e = m_res.entries[index];
        ASSERTMSG(e.refreshCount, "res.refreshCount");
        // An entry owns a run inside the shared refresh array, starting at firstRefresh. Because
        // the rows are added in that order, Apply can add the selected row to firstRefresh to get
        // the rate.
        for (uint32_t i = 0; i < e.refreshCount; ++i) {
            const uint32_t rate = m_res.refresh[e.firstRefresh + i];
            // Rate 0 is the entry without a fixed rate and gets its own text instead of a number.
            CtlDropListAddItem(list, rate ? TextEncodeStringParams(1354, 1u, rate, 0u) : TextEncodeString(1355), rate);
        }
        // Leaves a valid selection in place, which Apply requires; callers that know the wanted
        // rate select it afterwards.
        FrameSendMsg(list, GR_DROP_SELECT, 0, 0);
        // A window has no refresh rate of its own to choose, so its single row is shown locked.
        FrameEnable(list, e.mode == GR_MODE_FULLSCREEN);
    }

    // Makes the lists and the slider show what the device really runs, which can differ from what
    // was asked for. It changes no device setting and no preference itself.
    void ReadDevice() {
        const uint32_t mode    = GrDeviceGetMode(nullptr);
        const int32_t  variant = GrDeviceGetMetric(nullptr, GR_METRIC_WINDOW_FRAME);
        const int32_t  w = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), h = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
        // Stays 0 when nothing matches, for instance a full-screen size the device did not list,
        // and the first windowed entry is then shown. Windowed entries match on the frame variant
        // alone, since they carry no size.
        uint32_t       index = 0;
        for (uint32_t i = 0; i < m_res.entries.size(); ++i) {
            const DlgOptGrRes& e = m_res.entries[i];
            const bool match = e.mode == mode && (mode == GR_MODE_FULLSCREEN
                                                      ? e.width == uint32_t(w) && e.height == uint32_t(h)
                                                      : e.variant == uint32_t(variant));
            if (match) {
                index = i;
                break;
            }
        }
        FrameSendMsg(Child(DLG_OPT_GR_CHILD_RESOLUTION), GR_DROP_SELECT, index, 0);
        FillRefresh(index);
        // If the running rate is not among the rows, the call changes nothing and the rate 0 row
        // chosen by FillRefresh remains.
        GrSelectData(Child(DLG_OPT_GR_CHILD_REFRESH), uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_REFRESH_RATE)));

        // The rows offered depend on the mode, so they are rebuilt before one is selected.
        FillMultisample();
        const int32_t level = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE);
        // Turns the device level back into row data, the reverse of the step in Apply: level 2
        // gives 3. Without a level, 1 is used if FXAA is in the effect mask and 0 if not.
        const uint32_t row  = level >= 1 && level <= 4 ? uint32_t(level) + 1
                              : (PrefGetPostProcMask() & POST_EFFECT_FXAA) ? 1
                                                                            : 0;
        // A level that is no longer offered falls back to the first row, which needs no capability
        // and so is always there.
        if (!GrSelectData(Child(DLG_OPT_GR_CHILD_MULTISAMPLE), row))
            FrameSendMsg(Child(DLG_OPT_GR_CHILD_MULTISAMPLE), GR_DROP_SELECT, 0, 0);

        CtlSliderSetValue(Child(DLG_OPT_GR_CHILD_SLIDER),
                          DlgOptGrQualityShown(MapGetPref(GR_MAP_TERRAIN), PostProcIsStarted(),
                                               MapGetPref(GR_MAP_REFLECTIONS), AvGetPref(GR_AV_SHADOWS)));
    }

    // Makes the rows now selected the ones Revert returns to. Call it only when the device runs
    // them and either the player has agreed or no confirmation was needed.
    void Commit() {
        for (uint32_t code : {DLG_OPT_GR_CHILD_RESOLUTION, DLG_OPT_GR_CHILD_REFRESH}) {
            const FrameId list = Child(code);
            FrameSetUserValue(list, uint32_t(CtlDropListGetSelection(list)));
        }
        // The kept mode is stored at once, not only at the root's next layout.
        const uint32_t mode = GrDeviceGetMode(nullptr);
        PrefSetFlag(GR_FLAG_WINDOWED, mode == GR_MODE_WINDOWED);
        // Size and rate are stored only while full screen runs, so choosing a window leaves the
        // last kept full-screen mode in the preferences.
        if (mode == GR_MODE_FULLSCREEN) {
            PrefSetValue(GR_VALUE_WIDTH, GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH));
            PrefSetValue(GR_VALUE_HEIGHT, GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT));
            PrefSetValue(GR_VALUE_REFRESH, GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE));
        }
    }

    // Carries the three mode lists to the device, writing only what differs, so picking the
    // current choice again sets no GR_APPLY_MODE and brings up no countdown. It needs a selection
    // in the resolution and anti-aliasing lists, and for full screen in the refresh list as well.
    uint32_t Apply() {
        uint32_t      result = 0;
        const int32_t resIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_RESOLUTION));
        ASSERTMSG(resIndex >= 0, "resIndex != CTL_DROPLIST_INDEX_NULL");
        const DlgOptGrRes& e = m_res.entries[uint32_t(resIndex)];
        if (e.mode == GR_MODE_WINDOWED) {
            if (GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME) != int32_t(e.variant)) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME, int32_t(e.variant));
                PrefSetValue(GR_VALUE_BORDERLESS, int32_t(e.variant));
            }
        } else {
            // Width and height are compared separately; a change in either one is enough to ask
            // the player for confirmation.
            for (const auto& [metric, value] : {std::pair{GR_METRIC_WIDTH, e.width}, std::pair{GR_METRIC_HEIGHT, e.height}})
                if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric) != int32_t(value)) {
                    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, int32_t(value));
                    result |= GR_APPLY_MODE;
                }
            const int32_t refreshIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_REFRESH));
            ASSERTMSG(refreshIndex >= 0 && uint32_t(refreshIndex) < e.refreshCount,
                      "refreshIndex != CTL_DROPLIST_INDEX_NULL");
            const uint32_t rate = m_res.refresh[e.firstRefresh + uint32_t(refreshIndex)];
            if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE) != int32_t(rate)) {
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, int32_t(rate));
                PrefSetValue(GR_VALUE_REFRESH, int32_t(rate));
                result |= GR_APPLY_MODE;
            }
        }
        // The switch comes after the metrics, so the device enters the mode with its new size and
        // rate already set. Leaving full screen is stored straight away, while entering it is
        // stored by Commit once the player keeps it.
        if (GrDeviceGetMode(nullptr) != e.mode) {
            GrDeviceSetMode(nullptr, e.mode);
            if (e.mode != GR_MODE_FULLSCREEN)
                PrefSetFlag(GR_FLAG_WINDOWED, e.mode == GR_MODE_WINDOWED);
            else
                result |= GR_APPLY_MODE;
        }
        const int32_t msIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_CHILD_MULTISAMPLE));
        ASSERTMSG(msIndex >= 0, "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
        const uint32_t data  = CtlDropListGetItemData(Child(DLG_OPT_GR_CHILD_MULTISAMPLE), uint32_t(msIndex));
        // Data 0 and 1 both mean no device level; from 2 up the level is one less, so data 3 gives
        // level 2.
        const int32_t  level = data >= 2 ? int32_t(data) - 1 : 0;
        if (level != GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE)) {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, level);
            // In dialog mode the full-screen level is left as it is; only the windowed one takes
            // the new value.
            if (GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) == 0)
                GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, level);
            PrefSetEnum(GR_ENUM_MULTISAMPLE, level);
        }
        // Judges the settings made so far as a whole. A refusal returns before the FXAA flag is
        // touched, and the caller then puts the old mode back.
        if (!GrDeviceValidate(nullptr))
            return result | GR_APPLY_REFUSED;
        const uint32_t before = PrefGetPostProcMask();
        // Data 1 is anti-aliasing by post-processing, so it lives in the effect mask. Running
        // effects restart when the mask moved; stopped ones are not started by this choice.
        PrefSetFlag(GR_FLAG_FXAA, data == 1);
        if (PrefGetPostProcMask() != before && PostProcIsStarted()) {
            PostProcShutdown();
            PostProcStartup(PrefGetPostProcMask());
        }
        return result;
    }

    // Three ways out: a refused mode is undone and reported, a new full-screen mode waits for the
    // player, and anything else is committed at once. Until the countdown ends the old rows stay
    // in the lists' user values.
    void ApplyAndConfirm() {
        const uint32_t result = Apply();
        if (result & GR_APPLY_REFUSED) {
            // The old mode is restored before the message is created, so the player gets to read
            // it on a working display.
            Revert();
            UiDlgMsgCreate(m_frameId, DLG_OPT_GR_CHILD_FAILURE, 0x88020, TextEncodeString(1356), 23, 0);
        } else if (result & GR_APPLY_MODE) {
            // A second change can arrive while a countdown is open. The old dialog goes first, so
            // one countdown runs under this child code and it speaks for the latest mode.
            if (const FrameId old = Child(DLG_OPT_GR_CHILD_CONFIRM))
                FrameDestroy(old);
            // Keep (button 6, Enter) and revert (button 2, Escape).
            DlgMsgCreate  create{TextEncodeString(1373)};
            // The text travels by the address of a local, which is valid only until this function
            // returns.
            const FrameId dlg = FrameCreate(m_frameId, 32, DLG_OPT_GR_CHILD_CONFIRM, DlgTimeoutProc,
                                            reinterpret_cast<uintptr_t>(&create), nullptr);
            DlgMsgSetButtonText(dlg, DLG_MSG_CODE_BTN_6, TextEncodeString(30));
            DlgMsgSetButtonText(dlg, DLG_MSG_CODE_BTN_2, TextEncodeString(1374));
            FrameSetTimer(dlg, DLG_OPT_GR_COUNTDOWN, 0);
        } else {
            Commit();
            ReadDevice();
        }
    }

    // Back to the committed choice, with anti-aliasing off: the level in
    // force before the change is not kept anywhere.
    void Revert() {
        const FrameId res = Child(DLG_OPT_GR_CHILD_RESOLUTION), refresh = Child(DLG_OPT_GR_CHILD_REFRESH);
        // Row indexes written by Commit; they stay meaningful because m_res is built once and its
        // order never changes.
        const uint32_t resIndex = FrameGetUserValue(res), refreshIndex = FrameGetUserValue(refresh);
        FrameSendMsg(res, GR_DROP_SELECT, resIndex, 0);
        FillRefresh(resIndex);
        // FillRefresh has already selected row 0, so an index outside this resolution's rates
        // simply leaves that row in place.
        if (refreshIndex < CtlDropListGetItemCount(refresh))
            FrameSendMsg(refresh, GR_DROP_SELECT, refreshIndex, 0);
        FrameSendMsg(Child(DLG_OPT_GR_CHILD_MULTISAMPLE), GR_DROP_SELECT, 0, 0);
        // Only a refusal matters here; a changed mode is expected and must not open another
        // countdown. If even the earlier choice is turned down there is no mode left to fall back
        // on, so the player is told and the program quits.
        if (Apply() & GR_APPLY_REFUSED) {
            AlertShow(ConstTxtEmbGet(ALERT_TEXT_NO_REVERT), URL_ID_HELP_NO_DEVICE);
            EvtQuit();
            return;
        }
        ReadDevice();
    }

    // Sets one step's whole bundle, each value both live and as a preference. It bypasses the
    // quality page's controls, so that page has to be told at the end.
    void ApplyQuality(int32_t q) {
        const DlgOptGrQuality s = DlgOptGrQualityStep(q);
        PrefSetEnum(GR_ENUM_TERRAIN, int32_t(s.terrain));
        MapSetPref(GR_MAP_TERRAIN, s.terrain);
        PrefSetEnum(GR_ENUM_REFLECTIONS, int32_t(s.reflections));
        MapSetPref(GR_MAP_REFLECTIONS, s.reflections);
        PrefSetEnum(GR_ENUM_SHADER, int32_t(s.shaders));
        GrSetBothModes(GR_METRIC_SHADER_QUALITY, int32_t(s.shaders));
        PrefSetValue(GR_VALUE_FILTER, int32_t(s.filtering));
        GrSetBothModes(GR_METRIC_ANISOTROPIC, int32_t(s.filtering));
        PrefSetEnum(GR_ENUM_SHADOW, int32_t(s.shadows));
        AvSetPref(GR_AV_SHADOWS, s.shadows);
        PrefSetValue(GR_VALUE_TEXTURE, int32_t(s.texture));
        GrSetBothModes(GR_METRIC_TEXTURE_DETAIL, int32_t(s.texture));
        PrefSetFlag(GR_FLAG_POST, s.postProcess);
        // The step changes none of the flags for bloom, SSAO or FXAA, so effects already running
        // go on without a restart.
        GrPostProcFollow(s.postProcess, false);
        PrefSetFlag(GR_FLAG_PLAYER_RES, s.playerResolution);
        MapSetTerrainPrefs();
        // Sent last because ReadAll takes its values from the device, map, agent view and
        // preferences just written.
        FrameSendMsg(Child(DLG_OPT_GR_CHILD_QUALITY), DLG_OPT_QUALITY_MSG_REREAD, 0, 0);
    }

    void Build() {
        using L          = Ui::CLayout;
        const bool inset = BeginPage();
        layout.AddFrame(10, L::PLACE_LEFT, L::PLACE_TOP, true);
        const uint32_t rows[][2] = {{1, DLG_OPT_GR_CHILD_RESOLUTION},
                                    {2, DLG_OPT_GR_CHILD_REFRESH},
                                    {7, DLG_OPT_GR_CHILD_SCALE},
                                    {3, DLG_OPT_GR_CHILD_MULTISAMPLE}};
        for (const auto& r : rows) {
            layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
            layout.AddFrame(r[0], L::PLACE_FILL, L::PLACE_CENTER, true);
            // The controls share a fixed column of 300 at the right while the labels take the
            // rest, so no label needs measuring as on the quality page.
            layout.AddFrame(r[1], L::PLACE_RIGHT, L::PLACE_CENTER, true)->SetDims({300, 0}, L::DIMS_FIXED);
            layout.End();
        }
        layout.AddFrame(DLG_OPT_GR_CHILD_DPI, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.AddFrame(4, L::PLACE_LEFT, L::PLACE_TOP, true);
        layout.BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
        layout.AddFrame(5, L::PLACE_LEFT, L::PLACE_CENTER, true);
        layout.AddFrame(DLG_OPT_GR_CHILD_SLIDER, L::PLACE_FILL, L::PLACE_CENTER, true);
        layout.AddFrame(6, L::PLACE_RIGHT, L::PLACE_CENTER, true);
        layout.End();
        EndInset(inset);
        // Placed after EndInset, so the quality page spans the full width and applies an inset of
        // its own through BeginPage.
        layout.AddFrame(DLG_OPT_GR_CHILD_QUALITY, L::PLACE_FILL, L::PLACE_TOP, true);
        layout.End();
    }

    // Filled once in OnFrameCreate. The user values and selections of the resolution list are
    // indexes into it, so rebuilding it would also need the list refilled and the choice committed
    // again.
    DlgOptGrResList m_res;
};

}  // namespace

// ---- Rules ------------------------------------------------------------------------------------

void DlgOptGrBuildResolutions(uint32_t interfaceId, DlgOptGrResList* out) {
    // Any earlier contents are dropped, then the windowed entries go in first and the full-screen
    // sizes after them. ReadDevice's fallback to index 0 therefore always finds a windowed entry.
    out->entries.clear();
    out->refresh.clear();
    for (uint32_t variant = 0; variant < 3; ++variant) {
        // The start index is taken before the push, so the three windows own refresh slots 0, 1
        // and 2, each holding a single rate of 0. That keeps the rule that an entry has at least
        // one rate, which FillRefresh asserts.
        out->entries.push_back({GR_MODE_WINDOWED, variant, 0, 0, uint32_t(out->refresh.size()), 1});
        out->refresh.push_back(0);
    }
    // Sorted by width, then height, as the list shows them.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> sizes;
    uint32_t w = 0, h = 0, bits = 0, rate = 0;
    // A back end that never ends its list must not keep the page from opening.
    constexpr uint32_t kMaxModes = 4096;
    for (uint32_t i = 0; i < kMaxModes && GrDeviceGetDisplayMode(interfaceId, 0, i, &w, &h, &bits, &rate); ++i) {
        // Keeps modes of at least 24 bits and 800 by 600; 800 x 600 itself stays in, while 1280 x
        // 599 is left out.
        if (bits <= 23 || w <= 799 || h <= 599)
            continue;
        // A size seen for the first time starts with rate 0, the row without a fixed rate, ahead
        // of the rates the device reports for it.
        auto [it, added] = sizes.try_emplace({w, h});
        if (added)
            it->second.push_back(0);
        it->second.push_back(rate);
    }
    for (auto& [size, rates] : sizes) {
        // Rates are unsigned, so 0 sorts to the front and becomes row 0. If 1920 x 1080 is the
        // first size and reports 144 and 60, its run is 0, 60, 144 with firstRefresh 3 and
        // refreshCount 3.
        std::sort(rates.begin(), rates.end());
        out->entries.push_back(
            {GR_MODE_FULLSCREEN, 0, size.first, size.second, uint32_t(out->refresh.size()), uint32_t(rates.size())});
        out->refresh.insert(out->refresh.end(), rates.begin(), rates.end());
    }
}

// Returns row data in table order. Capabilities 0x400 and 0x800 with post-processing on give 0, 2
// and 3: row 1 misses its bit 0x40000 and rows 4 and 5 miss theirs. Row 0 passes each test, so the
// result is never empty.
std::vector<uint32_t> DlgOptGrMultisampleRows(uint32_t caps, bool fullScreenWithoutLevels, bool postProcess) {
    std::vector<uint32_t> rows;
    for (const GrMsRow& r : kGrMsRows) {
        if ((caps & r.caps) != r.caps)
            continue;
        if (r.data >= 2 && fullScreenWithoutLevels)
            continue;
        if (r.data == 1 && !postProcess)
            continue;
        rows.push_back(r.data);
    }
    return rows;
}

// Steps -1 to 2 are always offered. Steps 3 and 4 appear only with the largest fonts enabled and
// never on a Steam Deck.
std::vector<int32_t> DlgOptGrScaleRows(bool steamDeck, bool largestFonts) {
    std::vector<int32_t> rows;
    for (const GrScaleRow& r : kGrScaleRows)
        if (r.value < 3 || (!steamDeck && largestFonts))
            rows.push_back(r.value);
    return rows;
}

// Both sides must be strictly larger, so at exactly 800 x 600 the scale is locked.
bool DlgOptGrScaleEnabled(int32_t width, int32_t height, bool automatic) {
    return width > 800 && height > 600 && !automatic;
}

// The rows are filled by position and must follow the member order of DlgOptGrQuality. A step
// outside 0 to 3 is caught before the table is read.
DlgOptGrQuality DlgOptGrQualityStep(int32_t q) {
    static const DlgOptGrQuality kSteps[] = {
        {1, 0, 1, 0, 1, 1, false, 0},
        {2, 1, 2, 0, 2, 0, false, 0},
        {3, 2, 3, 0, 3, 0, true, 0},
        {3, 3, 3, 1, 4, 0, true, 1},
    };
    if (q < 0 || q > 3)
        NO_VALID_CASE(quality);
    return kSteps[q];
}

// Picks a slider position for settings that may match no step exactly. Terrain 2 shows 1 without
// post-processing and 2 with it, and terrain 3 shows 2 either way. Reflections 3 together with
// shadows 4 show 3 whatever the rest says.
int32_t DlgOptGrQualityShown(uint32_t terrain, bool postProcess, uint32_t reflections, uint32_t shadows) {
    int32_t shown = 2;
    switch (GqTerrainRead(terrain)) {
        case 1: shown = postProcess ? 2 : 0; break;
        case 2: shown = postProcess ? 2 : 1; break;
        default: break;
    }
    return reflections == 3 && shadows == 4 ? 3 : shown;
}

// Maps 0 to 1000 evenly onto gamma 0.5 to 3.5 and stores it with 16 fraction bits: 0 gives 32768,
// 500 gives gamma 2.0 or 131072, and 1000 gives 229376.
int32_t DlgOptGammaToDevice(int32_t slider) {
    const double gamma = double(slider) / 1000.0 * 3.0 + 0.5;
    return int32_t(std::floor(gamma * 65536.0));
}

// A stored gamma below 0.5 would put the slider below its range.
int32_t DlgOptGammaToSlider(int32_t device) {
    // A device value of 0 means no gamma was set and counts as 1.0. Otherwise this undoes
    // DlgOptGammaToDevice: 131072 is 2.0 and returns to 500. Rounding is downwards, so gamma 1.0
    // lands on 166 rather than 166.67.
    const double gamma = device ? double(device) / 65536.0 : 1.0;
    return std::clamp(int32_t(std::floor((gamma - 0.5) / 3.0 * 1000.0)), 0, 1000);
}

// ---- Procedures -------------------------------------------------------------------------------

int32_t DlgOptGrProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The page hears of these two only while its instance exists, as they could arrive before
    // creation or after destruction. They are then still passed on, so the general procedure sees
    // them as well.
    if (hdr->msgId == FRAME_MSG_SCREEN_SIZE || hdr->msgId == FRAME_MSG_IME_STATE_CHANGED)
        if (hdr->param && *hdr->param) {
            auto* page = UiCtlInstanceGet<DlgOptGr>(hdr);
            if (hdr->msgId == FRAME_MSG_SCREEN_SIZE)
                page->OnScreenSize();
            else
                page->OnInputKinds(reinterpret_cast<const uint32_t*>(wparam));
        }
    return UiCtlInstanceProc<DlgOptGr>(hdr, wparam, lparam);
}

int32_t DlgOptQualityProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Handled fully here and answered with 0 when the page exists; without an instance the message
    // goes on to the general procedure like any other.
    if (hdr->msgId == DLG_OPT_QUALITY_MSG_REREAD)
        if (hdr->param && *hdr->param) {
            UiCtlInstanceGet<DlgOptQuality>(hdr)->ReadAll();
            return 0;
        }
    return UiCtlInstanceProc<DlgOptQuality>(hdr, wparam, lparam);
}
