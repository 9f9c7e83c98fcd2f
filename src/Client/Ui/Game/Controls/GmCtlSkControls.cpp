// The skill family's smaller controls: a skill stat, the badge list, the
// skill progress with its flashes, the capture flourish and the skill card.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/Game/GmSk.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/Text.h"

namespace {

// Implements five frame procedures that show skill data: a stat with icon and value, a row of
// badges, a progress bar with flashes, a short spinning animation and a card that puts a skill's
// image, stats and texts together. Each makes its record in the create message and finds it again
// through the header on later ones. Children are found by fixed numbers, so creation, layout and
// notification handling must agree on them. Setter messages store a value and then refresh or
// rebuild the children that depend on it. The card builds its stats with the stat procedure and
// replaces them when its skill changes.
constexpr uint32_t SK_STYLE_NO_ICON = 0x1000;  // progress: no icon and no flashes
constexpr FileId   SK_ART_STAT_ICONS = 9131;
constexpr uint32_t SK_PREF_FLAG_50   = 50;
constexpr uint32_t SK_UI_PREF_FLAG   = 0x10000141;

// One list serves all stat frames: it is made at class initialisation, before a stat can use it,
// and destroyed at class termination.
HFrameImageList s_iconImageList;
// A stat's value: the room between it and its icon, and what it keeps free
// at its right edge (glyphs reach a unit past their advance).
constexpr float SK_STAT_GAP = 1;
constexpr float SK_STAT_END = 2;

// ---- Skill stat ----

struct SkStatObj {
    // Skill and type are fixed at creation. To show another skill, the card destroys its stats and
    // makes new ones.
    FrameId  frame = 0;
    SkillId  skill = 0;
    uint32_t type  = 0;
};

// Keeps the skill and type rather than the text, so the text is worked out when it is asked for.
// It subscribes to no messages.
class SkStatTip : public UiTipSource {
public:
    SkStatTip(SkillId skill, uint32_t type) : m_skill(skill), m_type(type) {}
    const char16_t* Text() override { return GmCtlSkStatTooltipText(m_skill, m_type); }
    int32_t         Message(const FrameMsgHdr*, uintptr_t, uintptr_t) override { return 0; }
    void            Subscriptions(std::vector<uint32_t>*) override {}

private:
    SkillId  m_skill;
    uint32_t m_type;
};

// The base must stay the first member: the factory receives a pointer to the base and casts it
// back to this record.
struct SkStatTipCreate {
    UiTipSourceCreate base;
    SkillId           skill;
    uint32_t          type;
};

// Makes the source with new, so whoever called the factory has to release it.
UiTipSource* SkStatTipMake(const UiTipSourceCreate* record) {
    const auto* c = reinterpret_cast<const SkStatTipCreate*>(record);
    return new SkStatTip(c->skill, c->type);
}

}  // namespace

int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(SK_ART_STAT_ICONS, name);
            s_iconImageList = FrameImageListCreateFromArt(EGrFormat(19), 7, 0x12, {16, 16}, {128, 32}, name, 11);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_iconImageList)
                FrameImageListDestroy(s_iconImageList);
            s_iconImageList = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            const auto* create = reinterpret_cast<const GmCtlSkStatCreate*>(CtlCreateParam(wparam));
            // A stat cannot work without its create parameter, as nothing sets the skill or type
            // later.
            ASSERTMSG(create, "msg.createParam");
            SkStatObj* o = CtlInstanceCreate<SkStatObj>(hdr);
            o->frame     = id;
            o->skill     = create->skill;
            o->type      = create->statType;
            // The icon is child 0 and the value child 1; the layout and measuring branches look
            // them up by these numbers.
            const FrameId icon = FrameCreate(id, 0x300, 0, CtlImageListProc, 0, nullptr);
            const CtlImageListImage image{s_iconImageList, int32_t(GmCtlSkStatIconCell(o->type))};
            FrameSendMsg(icon, 88, reinterpret_cast<uintptr_t>(&image), 0);
            // The value text is handed over once, as the create parameter, and this procedure does
            // not update it later.
            const FrameId text = FrameCreate(id, 0x88300, 1, CtlTextProc,
                                             uintptr_t(GmCtlSkStatValueText(o->skill, o->type)), nullptr);
            FrameSetTextStyle(text, 1);
            const SkStatTipCreate tip{{SkStatTipMake}, o->skill, o->type};
            // The size given is that of the whole derived record; the size of the base alone would
            // leave out the skill and type.
            FrameSetTip(id, 0, UiTipSourceProc, reinterpret_cast<uintptr_t>(&tip), sizeof(tip));
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            // Also reached when creation did not get as far as making a record, so the record is
            // checked first.
            if (hdr->param && *hdr->param)
                CtlInstanceDestroy<SkStatObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_RECT_APPLY: {
            // The icon square on the left, the value right-aligned in what is
            // left, short of the right edge: in a row of stat columns the next
            // column's icon starts there and covered the value's last glyph.
            // A value wider than its room ("15%" in a 35-unit column) keeps
            // its width and pushes the icon left, rather than losing glyphs.
            const auto&   a     = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            // The icon is 16 units square, or as tall as the content when that is lower.
            const float   s     = std::min(16.0f, a.contentHeight);
            const FrameId text  = FrameGetChild(id, 1);
            const float   room  = std::max(a.contentWidth - s - SK_STAT_GAP - SK_STAT_END, 0.0f);
            // In a slot 35 wide and 16 high the room is 35 - 16 - 1 - 2 = 16. A value 20 wide
            // keeps its 20, so it starts at x = 13 and the icon at -4.
            const float   width = std::max(room, FrameMeasure(text, {0, 0}).width);
            const float   x     = a.contentWidth - SK_STAT_END - width;
            // The icon never moves right of 0. With 60 units of width the value starts at 17 and
            // the icon exactly at 0.
            FrameSetRect(FrameGetChild(id, 0), {std::min(0.0f, x - SK_STAT_GAP - s), (a.contentHeight - s) / 2}, {s, s});
            FrameSetRect(text, {x, 0}, {width, a.contentHeight});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The icon and the value beside it: without a size of its own a
            // row's stat measured nothing and its row showed no stats.
            const auto&     m    = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            constexpr float rest = 16 + SK_STAT_GAP + SK_STAT_END;
            // The fixed part is 16 + 1 + 2 = 19, so 60 available units leave 41 for the text. At
            // 19 or less the text is measured with width 0, as the layout does for its natural
            // width.
            const float     room = m.availWidth > rest ? m.availWidth - rest : 0;
            const FrameSize text = FrameMeasure(FrameGetChild(id, 1), {room, 0});
            *m.result            = {rest + text.width, std::max(16.0f, text.height)};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Badge list ----

namespace {

// The tip strings are private copies owned by this record: freed when replaced and when the frame
// is destroyed.
struct SkBadgeObj {
    FrameId   frame  = 0;
    uint32_t  mask   = 0;
    char16_t* tips[CHAR_BADGES]{};
    uint32_t  value   = 0;
    uint32_t  compact = 0;
};

// Places the existing children without making or removing any, so it suits changes of size and of
// the compact flag.
void SkBadgeArrange(SkBadgeObj* o) {
    const FrameRect content = FrameGetContentRect(o->frame);
    const float     w = content.right - content.left, h = content.top - content.bottom;
    FrameRect       r[CHAR_BADGES];
    // The rectangles come packed, one for each shown badge, while children are numbered by mask
    // bit. For mask 5, child 0 takes the first rectangle and child 2 the second, hence the two
    // counters.
    const uint32_t n = GmCtlBadgeListArrange(o->mask, o->compact != 0, w, h, r);
    uint32_t       k = 0;
    for (uint32_t i = 0; i < CHAR_BADGES && k < n; ++i) {
        if (!(o->mask >> i & 1))
            continue;
        FrameSetRect(FrameGetChild(o->frame, i), {r[k].left, r[k].bottom}, {r[k].right - r[k].left, r[k].top - r[k].bottom});
        ++k;
    }
}

// Throws the children away and makes one for each set bit, with the bit number as child number.
// Mask, value and tips can therefore be set in any order, as each change builds from the stored
// state.
void SkBadgeRebuild(SkBadgeObj* o) {
    static constexpr uint32_t kModes[CHAR_BADGES]  = {0, 1, 3};
    // Later badges get lower layers, so badge 0 has the highest.
    static constexpr int32_t  kLayers[CHAR_BADGES] = {0, -1, -2};
    FrameDestroyChildren(o->frame);
    for (uint32_t i = 0; i < CHAR_BADGES; ++i) {
        if (!(o->mask >> i & 1))
            continue;
        const FrameId badge = FrameCreate(o->frame, 0, i, UiCtlModeIconProc, kModes[i], nullptr);
        FrameSetLayer(badge, kLayers[i]);
        // A badge has either its own tip text or the shared value, not both. The size is in bytes
        // with the terminator, so a text of three characters gives 8.
        if (o->tips[i])
            FrameSetTip(badge, 0, UiTipTextProc, reinterpret_cast<uintptr_t>(o->tips[i]),
                        uint32_t((StrLen(o->tips[i]) + 1) * sizeof(char16_t)));
        else
            FrameSendMsg(badge, FRAME_MSG_EX + 1, o->value, 0);
    }
    // The new children have no rectangles yet, so the layout must run after the loop.
    SkBadgeArrange(o);
}

}  // namespace

int32_t GmCtlBadgeListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkBadgeObj* o = CtlInstanceCreate<SkBadgeObj>(hdr);
        o->frame      = id;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkBadgeObj* o = CtlInstanceGet<SkBadgeObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The strings must go before the record that holds their pointers.
            for (char16_t*& t : o->tips)
                delete[] t;
            CtlInstanceDestroy<SkBadgeObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_EX:
            o->mask = uint32_t(wparam);
            SkBadgeRebuild(o);
            return 0;
        case FRAME_MSG_EX + 1:
            o->value = uint32_t(wparam);
            SkBadgeRebuild(o);
            return 0;
        case FRAME_MSG_EX + 2: {
            const auto* tip = reinterpret_cast<const GmCtlBadgeTip*>(wparam);
            ASSERTMSG(tip, "msg.param");
            // The index is used unchecked below, both to free and to store a string.
            ASSERTMSG(tip->badgeIndex < CHAR_BADGES, "badgeIndex < CHAR_BADGES");
            delete[] o->tips[tip->badgeIndex];
            // Cleared so that a null text removes the tip; the badge then gets the shared value on
            // the rebuild.
            o->tips[tip->badgeIndex] = nullptr;
            if (tip->text) {
                const size_t n = StrLen(tip->text) + 1;
                // A copy is needed because later rebuilds read the text long after the sender's
                // message has ended.
                o->tips[tip->badgeIndex] = new char16_t[n];
                std::memcpy(o->tips[tip->badgeIndex], tip->text, n * sizeof(char16_t));
            }
            SkBadgeRebuild(o);
            return 0;
        }
        case FRAME_MSG_EX + 3:
            o->compact = wparam ? 1 : 0;
            // The flag affects placement alone, so the badges themselves are kept.
            SkBadgeArrange(o);
            return 0;
        case FRAME_MSG_RECT_APPLY:
            SkBadgeArrange(o);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto&      m       = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const FramePoint natural = GmCtlBadgeListNaturalSize(o->mask, o->compact != 0);
            // Scales the natural size down to fit, never up, and keeps its proportions. A natural
            // 60 x 20 with 30 units of width gives 0.5 and so 30 x 10. An available size of 0
            // counts as no limit.
            float            k       = 1;
            // With no width of its own there is nothing to scale, and the test avoids dividing by
            // zero.
            if (m.availWidth != 0 && natural.x > 0)
                k = std::min(k, m.availWidth / natural.x);
            if (m.availHeight != 0)
                k = std::min(k, m.availHeight / natural.y);
            *m.result = {natural.x * k, natural.y * k};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Skill progress and its flashes ----

namespace {

// Numbers 1 to 3 between these two belong to the flashes.
constexpr uint32_t SK_PROGRESS_ICON = 0, SK_PROGRESS_BAR = 4;

struct SkProgressObj {
    FrameId  frame     = 0;
    SkillId  skill     = 0;
    // 1 while the frame's centre lies in the lower half of the screen; it selects the arrangement
    // of icon and bar.
    uint32_t lowerHalf = 0;
};

struct SkFlashObj {
    FrameId                    frame = 0;
    // Kept by value because the timer and the drawing need the settings after the create message
    // is over.
    GmCtlSkProgressFlashCreate params{};
};

// Measures the bar at the given width, lets the arrangement split the space, and lays the flashes
// exactly over the icon's rectangle.
void SkProgressArrange(SkProgressObj* o, float w, float h) {
    const bool    icons = !FrameTestStyles(o->frame, SK_STYLE_NO_ICON);
    const FrameId icon  = FrameGetChild(o->frame, SK_PROGRESS_ICON);
    ASSERTMSG(!icons || icon, "iconFrameId");
    const FrameId              bar = FrameGetChild(o->frame, SK_PROGRESS_BAR);
    const float                b   = FrameMeasure(bar, {w, 0}).height;
    const GmCtlSkProgressRects r   = GmCtlSkProgressArrange(w, h, b, o->lowerHalf != 0);
    auto place = [](FrameId f, const FrameRect& rect) {
        // Flashes come and go, and the icon is missing under the no-icon style, so an absent child
        // is skipped.
        if (f)
            FrameSetRect(f, {rect.left, rect.bottom}, {rect.right - rect.left, rect.top - rect.bottom});
    };
    place(icon, r.icon);
    place(bar, r.bar);
    for (uint32_t c = 1; c <= 3; ++c)
        place(FrameGetChild(o->frame, c), r.icon);
}

void SkProgressRearrange(SkProgressObj* o) {
    const FrameRect c = FrameGetContentRect(o->frame);
    SkProgressArrange(o, c.right - c.left, c.top - c.bottom);
}

// Starts a flash from its beginning: one still running under the same number is destroyed first,
// so repeated triggers do not pile up.
void SkProgressFlash(SkProgressObj* o, uint32_t child) {
    // Flashes are laid over the icon, so without an icon there is nothing to do.
    if (FrameTestStyles(o->frame, SK_STYLE_NO_ICON))
        return;
    if (const FrameId old = FrameGetChild(o->frame, child))
        FrameDestroy(old);
    int32_t       layer = 0;
    const auto&   p     = GmCtlSkProgressFlashParams(child, &layer);
    const FrameId flash = FrameCreate(o->frame, 0, child, GmCtlSkProgressFlashProc, reinterpret_cast<uintptr_t>(&p),
                                      nullptr);
    FrameSetLayer(flash, layer);
    // A new flash has no rectangle until the layout has run again.
    SkProgressRearrange(o);
}

}  // namespace

int32_t GmCtlSkProgressFlashProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* p = reinterpret_cast<const GmCtlSkProgressFlashCreate*>(CtlCreateParam(wparam));
        ASSERTMSG(p && p->artFileId, "createParam.artworkStaticFilename");
        SkFlashObj* o = CtlInstanceCreate<SkFlashObj>(hdr);
        o->frame      = id;
        o->params     = *p;
        FrameSetMouseFlags(id, 0, ~0u);
        FrameFadeOpacity(id, 0, p->peakOpacity, p->fadeInSeconds, 4);
        // An infinite fade-out time means the flash stays at its peak, so no timer is set.
        // Otherwise the timer goes off just as the fade-in ends.
        if (!std::isinf(p->fadeOutSeconds))
            FrameSetTimer(id, 0, p->fadeInSeconds);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkFlashObj* o = CtlInstanceGet<SkFlashObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkFlashObj>(hdr);
            break;
        case FRAME_MSG_TIMER:
            // Stopped at once so that the fade-out starts a single time.
            FrameKillTimer(id, 0);
            // Starts from the present opacity rather than the peak, which avoids a jump if the
            // fade-in has not quite ended.
            FrameFadeOpacity(id, FrameGetOpacity(id), 0, o->params.fadeOutSeconds, 1);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (m.layers & 0x20) {
                const GmCtlSkProgressFlashCreate& p = o->params;
                char16_t                          name[FILE_ID_MAX_PATH];
                FileIdToName(p.artFileId, name);
                // The insets go left, bottom, right, top, and positive ones let the art reach
                // beyond the content on that side.
                const FrameRect rect{m.content.left - p.insets[0], m.content.bottom - p.insets[1],
                                     m.content.right + p.insets[2], m.content.top + p.insets[3]};
                FrameContentAddArtSliced(id, rect, {p.cornerWidth, p.cornerHeight, p.cornerWidth, p.cornerHeight},
                                         name, {32, 32}, 0, 0, 5, nullptr);
            }
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkProgressObj* o = CtlInstanceCreate<SkProgressObj>(hdr);
        o->frame         = id;
        if (!FrameTestStyles(id, SK_STYLE_NO_ICON)) {
            const FrameId icon = FrameCreate(id, 0, SK_PROGRESS_ICON, GmCtlSkImageProc, 0, nullptr);
            // The icon lies one layer above the bar.
            FrameSetLayer(icon, 1);
        }
        const FrameId bar = FrameCreate(id, 0x100, SK_PROGRESS_BAR, UiCtlProgressActionProc, 0, nullptr);
        FrameSetLayer(bar, 0);
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 3, 0);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkProgressObj* o   = CtlInstanceGet<SkProgressObj>(hdr);
    const FrameId  bar = FrameGetChild(id, SK_PROGRESS_BAR);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkProgressObj>(hdr);
            break;
        // Both show flash 1 and the same bar skin. The second also sets the bar to 1 of 1, so it
        // looks full however far it had run.
        case FRAME_MSG_EX:
        case FRAME_MSG_EX + 1:
            SkProgressFlash(o, 1);
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 2, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH1, 0, 0);
            if (hdr->msgId == FRAME_MSG_EX + 1) {
                CtlProgressSetMax(bar, 1);
                CtlProgressSetCurr(bar, 1);
            }
            return 0;
        case FRAME_MSG_EX + 2:
            // Stops the bar where it stands before its look changes; the fill is not reset here.
            CtlProgressSetIncrementsPerSecond(bar, 0);
            SkProgressFlash(o, 2);
            SkProgressFlash(o, 3);
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 0, 0);
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH0, 0, 0);
            return 0;
        case FRAME_MSG_EX + 3:
            ASSERTMSG(wparam, "msg.param");
            *reinterpret_cast<SkillId*>(wparam) = o->skill;
            return 0;
        case FRAME_MSG_EX + 4: {
            const SkillId skill = SkillId(wparam);
            // Setting the same skill again must not renew the tooltip and caption.
            if (skill == o->skill)
                return 0;
            o->skill = skill;
            if (!FrameTestStyles(id, SK_STYLE_NO_ICON)) {
                const FrameId icon = FrameGetChild(id, SK_PROGRESS_ICON);
                FrameSendMsg(icon, 102, skill, 0);
                const TipSkillMsgCreate tip{skill, 0, 1, 0};
                // The tooltip's record holds the skill number, so it has to be set anew for each
                // skill.
                FrameSetTip(icon, 0, GmTipSkillProc, reinterpret_cast<uintptr_t>(&tip), sizeof(tip));
            }
            // A number outside the skill table has no row, and the caption falls back to text 1.
            const SkillData* row = skill < CONST_SKILLS ? ConstSkillGet(skill) : nullptr;
            CtlProgressSetCaption(bar, TextEncodeString(row ? row->name : 1));
            return 0;
        }
        case FRAME_MSG_EX + 5: {
            ASSERTMSG(wparam, "msg.param");
            // The bar counts at 1000 units a second, so a maximum of 2500 fills in 2.5 seconds. A
            // maximum of 0 gets rate 0 and the bar stands still.
            const uint32_t maximum = GmCtlSkProgressMaximum(*reinterpret_cast<const float*>(wparam));
            CtlProgressSetMax(bar, maximum);
            // Emptied before the rate is set, so a new run does not continue from the last one.
            CtlProgressSetCurr(bar, 0);
            CtlProgressSetIncrementsPerSecond(bar, maximum ? 1000.0f : 0.0f);
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 3, 0);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The bar's notification 5 leaves this frame as 8, while 7 keeps its number. Others
            // fall through to the default handling.
            if (n->childCode == SK_PROGRESS_BAR && n->notifyId == 5)
                return FrameNotifyParent(id, 8, n->wparam, n->lparam);
            if (n->childCode == SK_PROGRESS_BAR && n->notifyId == 7)
                return FrameNotifyParent(id, 7, n->wparam, n->lparam);
            break;
        }
        case FRAME_MSG_RECT_CHANGED: {
            // y grows upward: a centre below half the screen is the lower half.
            const FrameRect  c      = FrameGetContentRect(id);
            const FramePoint centre = FrameMapPoint(id, {(c.left + c.right) / 2, (c.bottom + c.top) / 2}, 0);
            const uint32_t   lower  = centre.y < FrameGetRootSize().height / 2 ? 1 : 0;
            // Moving within the same half changes nothing, so the layout runs only when the centre
            // crosses the middle. On a screen 1080 high, a centre at 500 is in the lower half and
            // one at 600 is not.
            if (lower != o->lowerHalf) {
                o->lowerHalf = lower;
                SkProgressRearrange(o);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            SkProgressArrange(o, a.contentWidth, a.contentHeight);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Capture flourish ----

namespace {

constexpr FileId   SK_CAPTURE_ART            = 85012;
constexpr uint32_t SK_CAPTURE_GROUPS         = 3;
constexpr uint32_t SK_CAPTURE_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t SK_CAPTURE_TEXTURE_OP     = 4;
constexpr uint32_t SK_CAPTURE_RENDER_GROUP   = 6;
constexpr uint32_t SK_CAPTURE_LAYER          = 4;

// Owns the model, which has to be closed before the record goes. The elapsed time is in seconds
// and is the sole input to the pose besides the frame's size.
struct SkCaptureObj {
    FrameId  frame   = 0;
    HGrModel model   = nullptr;
    float    elapsed = 0;
};

// Accepts a null handle, so a resource that could not be made needs no check at the call.
template <class H>
void SkClose(H handle) {
    if (handle)
        HandleClose(HandleRecOf(handle));
}

// Three quads about the origin, corners at +-1, one vertex group each: the
// two spinning rings share the art's upper left part, the wide glow the
// lower right.
HGrModel SkCaptureModel() {
    // The field order has to match the vertex format passed to the geoset: position, group, then
    // texture coordinates.
    struct Vertex {
        float    x, y, z;
        uint32_t group;
        float    u, v;
    };
    // Each row is left, top, right, bottom in texture coordinates.
    static const float kTex[SK_CAPTURE_GROUPS][4] = {
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {0.390625f, 0.375f, 1.015625f, 1.0f},
    };
    Vertex   v[4 * SK_CAPTURE_GROUPS];
    uint16_t indices[6 * SK_CAPTURE_GROUPS];
    for (uint32_t g = 0; g < SK_CAPTURE_GROUPS; ++g) {
        const float* t = kTex[g];
        // Texture rows run down the art: its top row on the quad's top edge.
        v[4 * g + 0]   = {-1, -1, 0, g, t[0], t[3]};
        v[4 * g + 1]   = {1, -1, 0, g, t[2], t[3]};
        v[4 * g + 2]   = {1, 1, 0, g, t[2], t[1]};
        v[4 * g + 3]   = {-1, 1, 0, g, t[0], t[1]};
        // Two triangles for each quad, sharing the diagonal. Quad 1 starts at vertex 4 and gives
        // 4, 5, 6 and 4, 6, 7.
        const uint16_t b = uint16_t(4 * g), quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2),
                                                       uint16_t(b + 3)};
        std::copy(std::begin(quad), std::end(quad), indices + 6 * g);
    }
    // Each vertex group follows one transform, and the next array gives it the one with its own
    // number. That lets the pose move the three quads separately.
    const uint32_t groupTransforms[SK_CAPTURE_GROUPS] = {1, 1, 1};
    const uint32_t transforms[SK_CAPTURE_GROUPS]      = {0, 1, 2};
    const HGrGeoset geoset = GrGeosetCreateEx(4 * SK_CAPTURE_GROUPS, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0,
                                              v, 6 * SK_CAPTURE_GROUPS, indices, SK_CAPTURE_GROUPS, groupTransforms,
                                              SK_CAPTURE_GROUPS, transforms, 0);
    ASSERTMSG(geoset, "geoset");
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(SK_CAPTURE_ART, name);
    const HGrTexture  texture  = GrTextureCreateFromFile(name, 0);
    // Added to what lies below, times the model's grey (layer flags 0x12, as
    // the frames' own art takes the model colour): grey 0 adds nothing.
    const uint32_t    layerFlags = 0x12;
    const HGrMaterial material   = GrMaterialCreate(1, &texture, &SK_CAPTURE_TEXTURE_OP, &layerFlags, nullptr,
                                                    nullptr, SK_CAPTURE_MATERIAL_FLAGS, 0);
    const HGrGeometry geometry = GrGeometryOf(geoset);
    const HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERTMSG(model, "model");
    GrModelSetRenderGroup(model, SK_CAPTURE_RENDER_GROUP);
    // Gives up the handles held here; the caller receives the model alone and has to close it.
    SkClose(geoset);
    SkClose(material);
    SkClose(texture);
    return model;
}

// The fade and each group's spin and size at the flourish's time, about
// the centre of a w x h frame.
void SkCapturePose(SkCaptureObj* o, float w, float h) {
    const uint8_t   grey   = GmCtlSkCaptureGrey(o->elapsed);
    // Repeats the grey in all four bytes, alpha included: 0x80 becomes 0x80808080.
    const ColorArgb colour = ColorArgb(grey) * 0x01010101u;
    GrModelSetColor(o->model, &colour);
    const Vec3 centre{w / 2, h / 2, 0}, axis{0, 0, -1};
    for (uint32_t g = 0; g < SK_CAPTURE_GROUPS; ++g) {
        const GmCtlSkCaptureGroup pose = GmCtlSkCaptureGroupAt(g, o->elapsed);
        GrTransPush(GR_TRANSFORM_WORLD);
        // Starts from identity so that whatever was on the world stack does not enter the pose;
        // the pop below puts it back.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        // Move, then turn, then scale: in this order each quad spins about its own middle at the
        // frame's centre. Rotating first would swing it around the frame's origin.
        GrTransTranslate(GR_TRANSFORM_WORLD, &centre);
        GrTransRotate(GR_TRANSFORM_WORLD, pose.angle, &axis);
        // The size follows the mean of width and height. At pose scale 1 in a 100 x 60 frame the
        // factor is 0.8 * 80 = 64, so a quad is 128 units wide.
        GrTransScaleUniform(GR_TRANSFORM_WORLD, pose.scale * 0.8f * (w + h) / 2);
        // Takes the world transform as it stands, so it must come before the pop.
        GrModelSetTransform(o->model, g);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
}

}  // namespace

int32_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkCaptureObj* o = CtlInstanceCreate<SkCaptureObj>(hdr);
        o->frame        = id;
        o->model        = SkCaptureModel();
        FrameSetMouseFlags(id, 0, ~0u);
        // The prepare message drives the animation's clock; the destroy branch ends the
        // registration.
        FrameRegisterMsg(id, FRAME_MSG_PREPARE);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkCaptureObj* o = CtlInstanceGet<SkCaptureObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_PREPARE);
            SkClose(o->model);
            CtlInstanceDestroy<SkCaptureObj>(hdr);
            break;
        case FRAME_MSG_PREPARE:
            // The message points to the seconds since the last step; without a pointer no time
            // passes.
            o->elapsed += wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
            // The animation removes its own frame when its time is up. The record may be gone
            // after that, so the branch returns without touching it again.
            if (o->elapsed > GM_CTL_SKILL_CAPTURE_SECONDS) {
                if (!FrameIsDestroying(id))
                    FrameDestroy(id);
                return 0;
            }
            // The pose is set where the model is added.
            FrameContentClearLayers(id, 1u << SK_CAPTURE_LAYER);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& r = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (r.layers & (1u << SK_CAPTURE_LAYER)) {
                // The pose has to be set before the model is added, using the size of this
                // rebuild.
                SkCapturePose(o, r.width, r.height);
                FrameContentAddModels(id, 1, &o->model, SK_CAPTURE_LAYER);
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Skill card ----

namespace {

// Numbers 1 to 4 are left for the stats, one for each slot.
enum : uint32_t {
    SK_CARD_ICON = 0,
    SK_CARD_DESC = 5,
    SK_CARD_TAG  = 6,
    SK_CARD_NAME = 7,
};

// Flag bit 1 goes to the icon, and bits 2 and 4 choose the tag. Agent 0 means the description is
// shown without anyone's attribute rank.
struct SkCardObj {
    FrameId  frame = 0;
    SkillId  skill = 0;
    uint32_t flags = 0;
    AgentId  agent = 0;
};

// Rewrites the description, name and tag from the stored state. The icon and stats depend on the
// skill alone and are handled in SkCardSetSkill.
void SkCardRefresh(SkCardObj* o) {
    // With skill 0 there is no row, and both description and name show text 1.
    const SkillData* row = o->skill ? ConstSkillGet(o->skill) : nullptr;
    const char16_t*  desc;
    if (!row)
        desc = TextEncodeString(1);
    else if (!o->agent)
        desc = GmSkGetDescription(o->skill);
    else
        desc = GmSkGetDescriptionForRank(o->skill, GmSkGetAttributeRank(o->agent, o->skill));
    // The text belongs to the page inside the scrolling view, so it is set there and not on the
    // view.
    CtlTextMlSetText(CtlViewGetPageFrame(FrameGetChild(o->frame, SK_CARD_DESC)), desc);
    CtlTextSetText(FrameGetChild(o->frame, SK_CARD_NAME), TextEncodeString(row ? row->name : 1));
    // Bit 2 wins when both are set: flags 6 give tag 903.
    const uint32_t tag    = (o->flags & 2) ? 903 : (o->flags & 4) ? 904 : 0;
    const FrameId  tagTxt = FrameGetChild(o->frame, SK_CARD_TAG);
    if (tag) {
        CtlTextSetText(tagTxt, TextEncodeString(tag));
        FrameShow(tagTxt, 1);
        // Two forms exist because the card is laid out differently with and without a tag.
        FrameApplyForm(o->frame, u"GmCtlSkList-Description-Tag");
    } else {
        FrameShow(tagTxt, 0);
        FrameApplyForm(o->frame, u"GmCtlSkList-Description-NoTag");
    }
}

void SkCardSetSkill(SkCardObj* o, SkillId skill) {
    if (skill == o->skill)
        return;
    o->skill           = skill;
    const FrameId icon = FrameGetChild(o->frame, SK_CARD_ICON);
    FrameSendMsg(icon, 102, skill, 0);
    // Message 93 carries 1 for a skill that is not available and 0 for one that is.
    FrameSendMsg(icon, 93, GmSkIsSkillAvailable(skill) ? 0 : 1, 0);
    // Stops at 1, because child 0 is the icon and has to survive. Empty slots have no child, so
    // each is looked up first.
    for (uint32_t c = 4; c >= 1; --c)
        if (const FrameId stat = FrameGetChild(o->frame, c))
            FrameDestroy(stat);
    if (skill) {
        // The array is in slot order, which differs from the form names: slot 0 is child 1 but
        // takes the place of SkillStat2, and slot 3 that of SkillStat1.
        static const char16_t* const kNames[GM_CTL_SKILL_STAT_SLOTS] = {u"SkillStat2", u"SkillStat3", u"SkillStat4",
                                                                         u"SkillStat1"};
        uint32_t stats[GM_CTL_SKILL_STAT_SLOTS];
        GmCtlSkStatGetSlots(skill, stats);
        // A value at or above the number of stat types marks an empty slot, for which no child is
        // made.
        for (uint32_t i = 0; i < GM_CTL_SKILL_STAT_SLOTS; ++i)
            if (stats[i] < GM_CTL_SKILL_STAT_TYPES) {
                const GmCtlSkStatCreate create{skill, stats[i]};
                FrameCreate(o->frame, 0, i + 1, GmCtlSkStatProc, reinterpret_cast<uintptr_t>(&create), kNames[i]);
            }
    }
    // Runs after the stats are made, as it applies the form whose places they are named for.
    SkCardRefresh(o);
    // The view may still be scrolled down from the last skill; the new text starts at its top.
    CtlViewSetVerticalScrollPos(FrameGetChild(o->frame, SK_CARD_DESC), 0);
}

}  // namespace

int32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkCardObj* o = CtlInstanceCreate<SkCardObj>(hdr);
        o->frame     = id;
        const FrameId icon = FrameCreate(id, 0, SK_CARD_ICON, GmCtlSkImageProc, 0, u"ImgIcon");
        // The icon ignores the mouse so that the press reaches the card, which starts the drag.
        FrameSetMouseFlags(icon, 0, ~0u);
        const FrameId view = FrameCreate(id, 0x20000, SK_CARD_DESC, UiCtlViewProc, 0, u"TxtDesc");
        CtlViewSetPage(view, 0, CtlTextMlProc, 0);
        const FrameId tag = FrameCreate(id, 0x88000, SK_CARD_TAG, CtlTextProc, 0, u"TxtTag");
        FrameSetTextStyle(tag, 2);
        FrameShow(tag, 0);
        const FrameId name = FrameCreate(id, 0x80000, SK_CARD_NAME, CtlTextProc, 0, u"TxtName");
        FrameSetTextStyle(name, 8);
        // These report changes that can alter the texts while the skill stays the same:
        // attributes, titles and one preference flag.
        for (uint32_t msg : {uint32_t(CHAR_UI_ATTRIB_ENTRY), uint32_t(CHAR_UI_TITLE), SK_UI_PREF_FLAG})
            FrameRegisterMsg(id, msg);
        // Gives an empty card its fallback texts and the layout without a tag before a skill is
        // set.
        SkCardRefresh(o);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkCardObj* o = CtlInstanceGet<SkCardObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkCardObj>(hdr);
            break;
        case FRAME_MSG_EX:
            if (AgentId(wparam) != o->agent) {
                o->agent = AgentId(wparam);
                SkCardRefresh(o);
            }
            return 0;
        case FRAME_MSG_EX + 1: {
            // The exclusive or leaves just the bits that differ. Going from 1 to 3 gives 2, so the
            // texts are refreshed and the icon is not messaged.
            const uint32_t flags = uint32_t(wparam), changed = flags ^ o->flags;
            o->flags             = flags;
            if (changed & 1)
                FrameSendMsg(FrameGetChild(id, SK_CARD_ICON), 91, flags & 1, 0);
            if (changed & 6)
                SkCardRefresh(o);
            return 0;
        }
        case FRAME_MSG_EX + 2:
            SkCardSetSkill(o, SkillId(wparam));
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m && m->value && m->button == 0 && o->skill) {
                // The parent permits the drag by writing through this pointer. If it does not
                // answer, the value stays 0 and nothing is dragged.
                int32_t allow = 0;
                FrameNotifyParent(id, 8, reinterpret_cast<uintptr_t>(&allow), 0);
                // The parent's handler may have destroyed the card, so the frame is checked again
                // before it and its record are used.
                if (allow && FrameIsValid(id) && !FrameIsDestroying(id)) {
                    // 56 x 56 is the default, which the parent may overwrite during the
                    // notification.
                    FrameSize size{56, 56};
                    FrameNotifyParent(id, 7, reinterpret_cast<uintptr_t>(&size), 0);
                    // The drag image is held at its middle: half its size, 28 by 28 for the
                    // default.
                    const FrameId drag = FrameDragFrameCreate(0, GmCtlSkImageProc, 0, {size.width / 2, size.height / 2});
                    FrameSetSize(drag, size);
                    FrameSendMsg(drag, 102, o->skill, 0);
                    const uint32_t data[3] = {o->skill, o->agent, 8};
                    FrameDragStart(id, 0, 0, 8, data, sizeof(data));
                }
            }
            break;
        }
        case FRAME_MSG_DRAG_END:
            // Removes the image made when the drag began.
            FrameDragFrameDestroy();
            break;
        case CHAR_UI_ATTRIB_ENTRY: {
            const auto* e = reinterpret_cast<const CharUiAttribEntry*>(wparam);
            const auto* entry = e ? reinterpret_cast<const CharCliAttribEntry*>(e->entry) : nullptr;
            // Refreshes only when the change concerns the shown agent and the attribute this skill
            // depends on. The skill is tested first, so the table is not asked about skill 0.
            if (o->skill && entry && AgentId(e->agentId) == o->agent && ConstSkillGet(o->skill)->attribute == entry->kind)
                SkCardRefresh(o);
            return 0;
        }
        case CHAR_UI_TITLE:
            // The message carries a title number, and skills tied to another title keep their
            // text.
            if (o->skill && ConstSkillGet(o->skill)->title == wparam)
                SkCardRefresh(o);
            return 0;
        case SK_UI_PREF_FLAG: {
            const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
            // The first word is the number of the flag that changed; flags other than 50 do not
            // affect the card.
            if (words && words[0] == SK_PREF_FLAG_50)
                SkCardRefresh(o);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
