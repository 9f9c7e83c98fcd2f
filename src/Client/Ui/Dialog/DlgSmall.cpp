/*
 * Implements four frame procedures: a delayed network wait, a countdown that closes itself, and
 * two developer panels for sound distances and text styles. Each answers class creation through
 * AnswerClass and handles its own create message. The countdown keeps its message in a string
 * owned by the frame's param slot and carries the remaining count in the timer code, so it needs
 * no other state. The sound panel edits file-level values that outlive it: moving a distance
 * slider stores the value, rewrites the texts and sends all four parameters to the sound engine.
 */
#include "Client/Ui/Dialog/DlgSmall.h"

#include <cmath>
#include <cstdio>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstTxtStyle.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t STR_CANCEL     = 24;
constexpr uint32_t STR_NET_WAIT   = 342;
constexpr uint32_t STR_COUNTDOWN  = 1416;
constexpr uint32_t STR_LITERAL    = 8;
// Fifteen styles are listed while kStyleNames has twelve entries, so styles 12 to 14 are described
// with a question mark as their name.
constexpr uint32_t STYLE_TEXTS    = 15;

// The class's own create answer: its styles and its base.
int32_t AnswerClass(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, uint32_t styles, FrameProc base) {
    auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
    *params->style |= styles;
    // Style bits are added to those already set, but a base replaces the current one; passing null
    // leaves the base as it was.
    if (base)
        *params->baseProc = base;
    return FrameDefProc(hdr, wparam, lparam);
}

// Wraps plain text as the parameter of coded string 8, because the titles and text controls here
// are given coded strings.
const char16_t* Literal(const char16_t text[]) {
    return TextEncodeStringParams(STR_LITERAL, 7u, text, 0u);
}

// ---- Developer sound ----------------------------------------------------------------------

const char16_t* const kGroups[DLG_DEV_SOUND_GROUPS] = {
    u"default", u"fires",   u"watfall", u"shrine",  u"skillb", u"skills",  u"skillw",  u"axehit",
    u"hamhit",  u"swohit",  u"arrhit",  u"maghit",  u"woosh",  u"plyvoc",  u"monvoc",  u"ambloop",
    u"ambone",  u"feet",    u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech",
};
// With these start values DlgDevSoundParams yields 1.5, 0.3, 4.0 and 480.
DlgDevSoundValues s_sound = {150, 30, 400, 40};
int32_t           s_groupValues[DLG_DEV_SOUND_GROUPS];
// Zero while no sound dialog exists and one while it is open. A second dialog would edit the same
// static values, so creation asserts that there is none.
uint32_t          s_soundInstance;

// The pointer to member ties a slider to its field, so one table serves both the loop that creates
// the sliders and the loop that stores their values.
struct SliderRow {
    uint32_t code;
    int32_t  min, max;
    uint32_t DlgDevSoundValues::*value;
    const char16_t* label;
};
// Codes are spaced by three to leave room around each slider: the value text is code + 1 and a
// label, where there is one, is code - 1. ShowSoundTexts relies on this with its fixed codes 2, 5,
// 8 and 11.
const SliderRow kSliders[] = {
    {1, 0, 300, &DlgDevSoundValues::fallOff, u"FallOff"},
    {4, 0, 100, &DlgDevSoundValues::minDistance, u"MinDist"},
    {7, 1, 1000, &DlgDevSoundValues::maxDistance, u"MaxDist"},
    {10, 1, 500, &DlgDevSoundValues::defaultDistance, u"DefDist"},
};

void SetText(FrameId parent, uint32_t code, const char16_t text[]) {
    if (FrameId t = FrameGetChild(parent, code))
        CtlTextSetText(t, Literal(text));
}

// Rewrites all six texts on any change, because the last two are products of two sliders. With the
// start values DefMinDist is 40 * 30 / 100 = 12.00 and DefMaxDist is 400 * 40 / 100 = 160.00.
void ShowSoundTexts(FrameId frame) {
    char16_t text[64];
    StrPrintf(text, 64, u"%.2f", double(s_sound.fallOff) / 100.0);
    SetText(frame, 2, text);
    StrPrintf(text, 64, u"%u%%", s_sound.minDistance);
    SetText(frame, 5, text);
    StrPrintf(text, 64, u"%u%%", s_sound.maxDistance);
    SetText(frame, 8, text);
    StrPrintf(text, 64, u"%u'", s_sound.defaultDistance);
    SetText(frame, 11, text);
    StrPrintf(text, 64, u"DefMinDist: %.2f'", double(s_sound.defaultDistance * s_sound.minDistance) / 100.0);
    SetText(frame, 12, text);
    StrPrintf(text, 64, u"DefMaxDist: %.2f'", double(s_sound.maxDistance * s_sound.defaultDistance) / 100.0);
    SetText(frame, 13, text);
}

FrameId Slider(FrameId frame, uint32_t code, int32_t min, int32_t max, int32_t value) {
    const FrameId slider = FrameCreate(frame, 0, code, CtlSliderProc, 0, nullptr);
    CtlSliderSetRange(slider, min, max);
    // The value is clamped to the same range the slider was just given, so a stored number outside
    // it starts at the nearer end.
    CtlSliderSetValue(slider, value < min ? min : value > max ? max : value);
    return slider;
}

void CreateSound(FrameId frame) {
    ASSERTMSG(!s_soundInstance++, "!s_instance++");
    FrameSetTitle(frame, Literal(u"DlgDevSound"));
    FrameCreate(frame, 0, 0, CtlTextProc, reinterpret_cast<uintptr_t>(Literal(u"FallOff")), nullptr);
    for (const SliderRow& row : kSliders) {
        Slider(frame, row.code, row.min, row.max, int32_t(s_sound.*row.value));
        FrameCreate(frame, 0, row.code + 1, CtlTextProc, 0, nullptr);
        // Rows 4 and 7 get their labels here, as codes 3 and 6. The label of row 1 was made above
        // as code 0, and row 10 gets none.
        if (row.code > 1 && row.code < 10)
            FrameCreate(frame, 0, row.code - 1, CtlTextProc, reinterpret_cast<uintptr_t>(Literal(row.label)), nullptr);
    }
    FrameCreate(frame, 0, 12, CtlTextProc, 0, nullptr);
    FrameCreate(frame, 0, 13, CtlTextProc, 0, nullptr);
    for (uint32_t g = 0; g < DLG_DEV_SOUND_GROUPS; ++g) {
        // Each group takes three codes: label k - 1, slider k, value text k + 1. Group 0 uses 14
        // to 16 and group 22 uses 80 to 82, which keeps clear of the distance controls ending at
        // 13. OnSoundSlider reverses this formula.
        const uint32_t k = 15 + 3 * g;
        FrameCreate(frame, 0, k - 1, CtlTextProc, reinterpret_cast<uintptr_t>(Literal(kGroups[g])), nullptr);
        // Clamped here as well as in Slider, so that the text printed below agrees with the
        // slider's position.
        const int32_t value = s_groupValues[g] < -4000 ? -4000 : s_groupValues[g] > 0 ? 0 : s_groupValues[g];
        Slider(frame, k, -4000, 0, value);
        FrameCreate(frame, 0, k + 1, CtlTextProc, 0, nullptr);
        char16_t text[16];
        StrPrintf(text, 16, u"%d", value);
        SetText(frame, k + 1, text);
    }
    // The form is applied once all children exist under their final codes.
    FrameApplyForm(frame, u"GmView-DlgDevSound");
    ShowSoundTexts(frame);
}

void OnSoundSlider(FrameId frame, uint32_t code, int32_t value) {
    for (const SliderRow& row : kSliders)
        if (row.code == code) {
            s_sound.*row.value = uint32_t(value);
            ShowSoundTexts(frame);
            // SoundSet3dParams takes the four parameters together, so all are derived again even
            // though one slider moved.
            float p[4];
            DlgDevSoundParams(s_sound, p);
            SoundSet3dParams(p[0], p[1], p[2], p[3]);
            return;
        }
    // Accepts slider codes alone, not the labels and texts between them: code 18 passes because 18
    // - 15 is a multiple of 3, giving group 1 with its text at 19. The bound 15 + 3 * 23 = 84
    // keeps g inside s_groupValues.
    if (code >= 15 && code < 15 + 3 * DLG_DEV_SOUND_GROUPS && (code - 15) % 3 == 0) {
        const uint32_t g = (code - 15) / 3;
        s_groupValues[g] = value;
        char16_t text[16];
        StrPrintf(text, 16, u"%d", value);
        SetText(frame, code + 1, text);
    }
}

// ---- Developer text ------------------------------------------------------------------------

const char16_t* const kStyleNames[] = {
    u"BODY",     u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT",
    u"TITLEBAR", u"HEADER_1",      u"HEADER_2",        u"BANNER_SUB", u"BANNER",           u"CINECAPTION",
};
// Indexed by font number, not style number. The two orders differ: entry 2 is TITLEBAR here but
// BODY_DEEMPHASIS in kStyleNames.
const char16_t* const kFontNames[] = {
    u"BODY", u"BODY_EMPHASIS", u"TITLEBAR", u"HEADER_1", u"HEADER_2", u"CINECAPTION", u"BANNER_SUB", u"BANNER",
};
// Entry i names bit i of the effects word, so the order must follow the bits: 0x1 is Bold and 0x2
// is Hotkey.
const char16_t* const kEffects[] = {
    u"Bold", u"Hotkey", u"Inverse", u"Outline", u"Shadow", u"Shadow Inverse", u"Shadow Soft", u"Strikeout",
    u"Underline",
};
const char16_t* const kMarkupColours[] = {
    u"@CinName",     u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique",  u"@ItemDull",   u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom",  u"@ItemRestrict", u"@Label",     u"@Quest",        u"@Warning",
};

void CreateText(FrameId frame) {
    const FrameId view = FrameCreate(frame, 0x20380, 0, UiCtlViewProc, 0, nullptr);
    const FrameId list = FrameCreate(view, 0, 0, CtlFrameListProc, 0, nullptr);
    // One running counter numbers all the list's children: two per style give 0 to 29, then the
    // fifteen colour names take 30 to 44.
    uint32_t      code = 0;
    for (uint32_t i = 0; i < STYLE_TEXTS; ++i) {
        const FrameId sample = FrameCreate(list, 0, code++, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(41)),
                                           nullptr);
        FrameSetTextStyle(sample, i);
        // A style without a constant row still gets a description line, a lone question mark, so
        // samples and descriptions stay paired.
        const ConstTxtStyleRow* row = ConstTxtStyleGet(i);
        const std::u16string    d   = row ? DlgDevTextDescribeStyle(i, row->font, row->flags, row->red, row->green,
                                                                    row->blue, FrameTextStyleGetHeight(i))
                                          : std::u16string(u"?");
        FrameCreate(list, 0, code++, CtlTextProc, reinterpret_cast<uintptr_t>(Literal(d.c_str())), nullptr);
    }
    for (const char16_t* name : kMarkupColours) {
        char16_t markup[96];
        // The name serves as both the colour and the visible text, so each line demonstrates
        // itself. The longest names have 13 characters and make 34 with the markup, well inside
        // the buffer.
        StrPrintf(markup, 96, u"<c=%s>%s</c>", name, name);
        const FrameId item = FrameCreate(list, 0, code++, CtlTextMlProc, reinterpret_cast<uintptr_t>(Literal(markup)),
                                         nullptr);
        FrameSetTextStyle(item, 9);
    }
    FrameSubclass(frame, UiCtlDlgProc, 89);
    FrameSetTitle(frame, Literal(u"DlgDevText"));
}

}  // namespace

// ---- Network wait ---------------------------------------------------------------------------

int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Nothing here closes the dialog; that is left to its owner, as CcOnSelected does for the
    // creation screen once the selection has been answered.
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return AnswerClass(hdr, wparam, lparam, 0x101001, UiCtlDlgMsgProc);
        case FRAME_MSG_CREATE:
            DlgMsgSetButtonText(frame, DLG_MSG_CODE_BTN_2, TextEncodeString(STR_CANCEL));
            DlgMsgSetText(frame, TextEncodeString(STR_NET_WAIT));
            // Showing the dialog is left to the timer even when the parameter flag removes the
            // delay; the flag just makes the timer due at once.
            FrameSetTimer(frame, 0, ParamGetFlag(ParamId(DLG_PARAM_FLAG_NO_WAIT)) ? 0.0f : DLG_NET_CANCEL_DELAY);
            FrameSubclass(frame, UiCtlDlgProc, 0);
            break;
        case FRAME_MSG_TIMER:
            ASSERTMSG(reinterpret_cast<const FrameMsgTimer*>(wparam)->code == 0,
                      "((FrameMsgTimer const *)msg)->code == 0");
            FrameShow(frame, 1);
            // Focus is taken together with showing, not at creation, so the keys are not pulled
            // away while the dialog is still waiting out its delay.
            FrameSetKeyFocus(frame);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Countdown -----------------------------------------------------------------------------

DlgTimeoutStep DlgTimeoutAdvance(uint32_t code, float elapsed) {
    // The elapsed time is rounded to whole steps and limited to 0..code before the conversion, so
    // the subtraction below cannot wrap. Code 10 with 1.2 elapsed shows 9; with 3.4 it shows 7,
    // skipping numbers rather than falling behind. Code 1 with 1.0 shows 0 and is done, and code 0
    // is done whatever the time.
    const float    rounded = std::nearbyint(elapsed);
    const uint32_t n       = rounded <= 0 ? 0 : rounded >= float(code) ? code : uint32_t(rounded);
    return {code - n, n == code};
}

int32_t DlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    auto*         text  = hdr->param ? reinterpret_cast<std::u16string*>(*hdr->param) : nullptr;
    // The string is made on the first message that arrives with an empty slot, since messages can
    // come before FRAME_MSG_CREATE. Destroy is excluded so that it does not allocate one merely to
    // delete it.
    if (hdr->param && !text && hdr->msgId != FRAME_MSG_DESTROY) {
        text         = new std::u16string;
        *hdr->param = reinterpret_cast<uintptr_t>(text);
    }
    switch (hdr->msgId) {
        // The message dialog underneath makes the text and the buttons.
        case FRAME_MSG_CLASS_CREATE:
            return AnswerClass(hdr, wparam, lparam, 0x14000, DlgMsgProc);
        case FRAME_MSG_CREATE: {
            ASSERTMSG(text, "prop");
            // The message dialog underneath reads the same create record.
            const auto* rec = reinterpret_cast<const DlgMsgCreate*>(wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            // The text is copied because every timer step composes the message from it again, long
            // after this create call has returned.
            if (rec && rec->codedText)
                *text = rec->codedText;
            return UiCtlDlgMsgProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            // The base handles destruction first, while the string still exists; then the string
            // is freed and the slot cleared so that no stale pointer remains.
            const int32_t result = UiCtlDlgMsgProc(hdr, wparam, lparam);
            ASSERTMSG(text, "prop");
            delete text;
            *hdr->param = 0;
            return result;
        }
        case FRAME_MSG_TIMER: {
            const auto*          timer = reinterpret_cast<const FrameMsgTimer*>(wparam);
            const DlgTimeoutStep step  = DlgTimeoutAdvance(timer->code, timer->elapsed);
            // The text is updated before the end is tested, so the last step puts 0 in the message
            // before the dialog goes away.
            DlgMsgSetText(frame, TextEncodeStringParams(STR_COUNTDOWN, 10u, text->c_str(), 1u, step.shown, 0u));
            if (step.done) {
                FrameNotifyParent(frame, DLG_TIMEOUT_NOTIFY, 0, 0);
                // The parent may already have destroyed the dialog while handling the
                // notification, hence the check on the saved id. Destruction also frees the
                // string, so text must not be touched after this point.
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
            } else {
                // The number shown becomes the next timer's code, which is how the count passes
                // from one step to the next.
                FrameSetTimer(frame, step.shown, 1.0f);
            }
            return 0;
        }
        default:
            return UiCtlDlgMsgProc(hdr, wparam, lparam);
    }
}

// ---- Developer dialogs ----------------------------------------------------------------------

void DlgDevSoundParams(const DlgDevSoundValues& v, float out[4]) {
    // The first three fields are hundredths. The distance is entered in feet and sent in inches:
    // 40 becomes 480.
    out[0] = float(v.fallOff) / 100.0f;
    out[1] = float(v.minDistance) / 100.0f;
    out[2] = float(v.maxDistance) / 100.0f;
    out[3] = float(v.defaultDistance * 12);
}

const DlgDevSoundValues& DlgDevSoundGetValues() {
    return s_sound;
}

int32_t DlgDevSoundGetGroupValue(uint32_t group) {
    // A group number outside the table reads as 0.
    return group < DLG_DEV_SOUND_GROUPS ? s_groupValues[group] : 0;
}

int32_t DlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return AnswerClass(hdr, wparam, lparam, 0x20, UiCtlTipProc);
        case FRAME_MSG_CREATE:
            CreateSound(hdr->frameId);
            break;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(s_soundInstance && !--s_soundInstance, "!--s_instance");
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Value changes are taken from sliders alone; the same notification id from another
            // class of child is ignored.
            if (rec->notifyId == 8 && FrameHasClass(rec->childId, CtlSliderProc))
                OnSoundSlider(hdr->frameId, rec->childCode, int32_t(rec->wparam));
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t DlgDevTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // No base is named here; CreateText puts UiCtlDlgProc on the frame after building its
            // contents.
            return AnswerClass(hdr, wparam, lparam, 0x20, nullptr);
        case FRAME_MSG_CREATE:
            CreateText(hdr->frameId);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

std::u16string DlgDevTextDescribeStyle(uint32_t index, uint32_t font, uint32_t effects, uint32_t red, uint32_t green,
                                       uint32_t blue, float height) {
    // Numbers beyond the name tables print as a question mark, with the raw number still beside
    // it.
    const char16_t* style    = index < std::size(kStyleNames) ? kStyleNames[index] : u"?";
    const char16_t* fontName = font < std::size(kFontNames) ? kFontNames[font] : u"?";
    char16_t        line[256];
    std::u16string  out;
    StrPrintf(line, 256, u"    * Style: %s (%d)\n    * Font: %s (%d)\n", style, int32_t(index), fontName,
               int32_t(font));
    out += line;
    StrPrintf(line, 256, u"    * Effects: %#x", effects);
    out += line;
    if (effects) {
        out += u" (";
        // Named bits are cleared from left as they are printed, so a non-zero rest means more
        // follows and a comma is due. Effects 0x3 give (Bold, Hotkey). Effects 0x201 give (Bold,
        // ?) because bit 9 has no name and survives the loop.
        uint32_t left = effects;
        for (uint32_t bit = 0; bit < std::size(kEffects); ++bit) {
            if (!(left & (1u << bit)))
                continue;
            left &= ~(1u << bit);
            out += kEffects[bit];
            if (left)
                out += u", ";
        }
        out += left ? u"?)" : u")";
    }
    out += u"\n";
    StrPrintf(line, 256, u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", red, green, blue, red, green, blue);
    out += line;
    StrPrintf(line, 256, u"    * Height: %.1f\n\n", double(height));
    out += line;
    return out;
}
