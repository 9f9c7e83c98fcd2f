// Skill list groups and entries: a group is a header with its title and
// count over a collapsible frame list of entries; an entry shows one skill as
// a large icon, a small icon or a row with its name and stats. The list
// talks to its groups, and a group to its entries, only through messages.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/Controls/GmCtl.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/Game/GmSk.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

namespace {

// ---- Entries ----

enum : uint32_t {
    // Child codes of an entry's frame. SkeBuild gives them out and SkeArrange finds the children
    // by them, so both must use the same ones; a child missing under its code is normal and is
    // skipped.
    SKE_HIGHLIGHT  = 0,
    SKE_IMAGE      = 1,
    // Stat slot i gets code 2 + i, so slots 0 to 3 take codes 2 to 5. A fifth slot would collide
    // with SKE_NAME.
    SKE_STAT_FIRST = 2,
    SKE_NAME       = 6,
    SKE_NOTE       = 7,
    // Not a child code but the view mode an entry starts in: it builds no children and measures as
    // zero. Modes 0 and 1 are the icons, 2 is the row.
    SKE_VIEW_NONE  = 3,
};
constexpr float SKE_STAT_WIDTH = 35;

// Made when the entry's frame is created and destroyed with it. It holds the state that outlives
// the child frames, which are thrown away at each change of view mode.
struct SkEntryObj {
    FrameId        frame = 0;
    SkillId        skill = 0;
    // Bit 0 goes to the image and also decides where an annotation shows. Bits 1 and 2 choose
    // annotation 903 or 904, and bit 1 wins when both are set.
    uint32_t       flags = 0;
    AgentId        agent = 0;
    // Empty until the decoded text arrives by message. Its address is lent out for comparing, so
    // it must stay a member and not become a temporary.
    std::u16string name;
    uint32_t       viewMode = SKE_VIEW_NONE;
};

// The looked-up row is dereferenced directly, so the skill id must be one that has a row; creation
// asserts only that it is not 0.
const SkillData& SkeRow(const SkEntryObj* o) {
    return *ConstSkillGet(o->skill);
}

// The tip's data holds the agent, so the tip is set again whenever the agent changes. The third
// field is 1 only while the agent is 0.
void SkeSetTip(SkEntryObj* o) {
    const TipSkillMsgCreate tip{o->skill, 0, o->agent ? 0u : 1u, o->agent};
    FrameSetTip(o->frame, 0, GmTipSkillProc, reinterpret_cast<uintptr_t>(&tip), sizeof(tip));
}

// Icons use one fixed placement, while a row picks its placement by the half of the screen it lies
// in. That is why this runs again when the entry's rectangle changes, not only when its mode does.
void SkePlaceTip(SkEntryObj* o) {
    if (o->viewMode == SKE_VIEW_NONE)
        return;
    if (o->viewMode < 2) {
        FrameSetTipPosition(o->frame, 12, 3, {0, 0});
        return;
    }
    const FrameRect  r      = FrameGetContentRect(o->frame);
    // The centre must leave the entry's own coordinates before it can be compared with the root's
    // width. With a root 1920 wide, a row centred at x 1200 is past 960 and takes the first
    // placement, one at 700 the second.
    const FramePoint centre = FrameMapPoint(o->frame, {(r.left + r.right) / 2, (r.bottom + r.top) / 2}, 0);
    if (centre.x > FrameGetRootSize().width / 2)
        FrameSetTipPosition(o->frame, 3, 12, {0, 0});
    else
        FrameSetTipPosition(o->frame, 5, 10, {0, 0});
}

// The row's name text: the plain name, or with the annotation inside it
// when the annotation has no text of its own (flags bit 0 clear).
const char16_t* SkeNameText(const SkEntryObj* o) {
    // The order of the tests settles a double annotation: flags 6 give 903, not 904.
    const uint32_t note  = (o->flags & 2) ? 903 : (o->flags & 4) ? 904 : 0;
    const char16_t* name = TextEncodeStringParams(65820, TEXT_PARAM_STR1, o->name.c_str(), 0);
    // Flags 2 put text 903 inside the name, but flags 3 return the plain name, because SkeBuild
    // then makes a separate SKE_NOTE child. The two conditions must stay opposite, or the
    // annotation would show twice or not at all.
    if (!note || (o->flags & 1))
        return name;
    return TextEncodeStringParams(31485, TEXT_PARAM_STR1, o->name.c_str(), TEXT_PARAM_CODED1 + 1,
                                  TextEncodeString(note), 0);
}

// Does nothing in the icon modes or before the first build, as there is no name child then. The
// decoded name may therefore arrive before or after the row is built: whichever comes second fills
// in the text.
void SkeRefreshName(SkEntryObj* o) {
    if (const FrameId text = FrameGetChild(o->frame, SKE_NAME))
        CtlTextSetText(text, SkeNameText(o));
}

void SkeMakeImage(SkEntryObj* o) {
    const FrameId image = FrameCreate(o->frame, 0, SKE_IMAGE, GmCtlSkImageProc, 0, nullptr);
    // The entry itself handles presses, for selecting and dragging, so its image and stats keep no
    // mouse flags of their own.
    FrameSetMouseFlags(image, 0, ~0u);
    // Message 93 takes 1 for a skill that is not available. The same three messages set up the
    // drag image on a mouse press, so a change here belongs there too.
    FrameSendMsg(image, 93, GmSkIsSkillAvailable(o->skill) ? 0 : 1, 0);
    FrameSendMsg(image, 91, o->flags & 1, 0);
    FrameSendMsg(image, 102, o->skill, 0);
}

// Starts from an empty frame because icons and rows have different children; nothing is reused
// between modes. Whatever a child was told before, such as its text or look, is lost and must be
// given again.
void SkeBuild(SkEntryObj* o) {
    FrameDestroyChildren(o->frame);
    if (o->viewMode == SKE_VIEW_NONE)
        return;
    if (o->viewMode < 2) {
        SkeMakeImage(o);
        return;
    }
    const FrameId highlight = FrameCreate(o->frame, 0, SKE_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
    // The highlight spans the whole row, so it goes on a layer below the image and the texts that
    // share its area.
    FrameSetLayer(highlight, -1);
    SkeMakeImage(o);
    uint32_t stats[GM_CTL_SKILL_STAT_SLOTS];
    GmCtlSkStatGetSlots(o->skill, stats);
    // A value not below GM_CTL_SKILL_STAT_TYPES marks an empty slot, which gets no child. The code
    // keeps the slot's index, so SkeArrange can tell which column is empty.
    for (uint32_t i = 0; i < GM_CTL_SKILL_STAT_SLOTS; ++i)
        if (stats[i] < GM_CTL_SKILL_STAT_TYPES) {
            const GmCtlSkStatCreate create{o->skill, stats[i]};
            const FrameId stat = FrameCreate(o->frame, 0x100, SKE_STAT_FIRST + i, GmCtlSkStatProc,
                                             reinterpret_cast<uintptr_t>(&create), nullptr);
            FrameSetMouseFlags(stat, 0, ~0u);
        }
    const FrameId name = FrameCreate(o->frame, 0x80100, SKE_NAME, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(name, 0);
    // Barred is tested before elite, so a skill with both flags takes the barred colour. With
    // neither, the text keeps its default colour.
    const SkillData& row = SkeRow(o);
    if (row.flags & SKILLFLAG_BARRED)
        CtlTextSetColor(name, 0xFFB932E6);
    else if (row.flags & SKILLFLAG_ELITE)
        CtlTextSetColor(name, 0xFFE6B932);
    SkeRefreshName(o);
    // Needs bit 0 and one of bits 1 and 2: flags 3 make a note with 903 and flags 5 one with 904.
    // Flags 1 have nothing to say, and flags 2 or 4 already have it in the name.
    if ((o->flags & 1) && (o->flags & 6)) {
        const FrameId note = FrameCreate(o->frame, 0x88100, SKE_NOTE, CtlTextProc,
                                         uintptr_t(TextEncodeString((o->flags & 2) ? 903 : 904)), nullptr);
        FrameSetTextStyle(note, 2);
    }
}

// Accepts a null frame, so callers can pass a child lookup straight in, and raises negative sizes
// to 0 for entries narrower than their parts.
void SkePlace(FrameId f, float x, float y, float w, float h) {
    if (f)
        FrameSetRect(f, {x, y}, {std::max(w, 0.0f), std::max(h, 0.0f)});
}

// Heights grow upward from the bottom edge. A row is used up from both ends: the image moves left
// inward, the note or the stat columns move right inward, and the name gets what remains, so the
// order of the steps matters.
void SkeArrange(SkEntryObj* o, float w, float h) {
    const FrameId id = o->frame;
    if (o->viewMode < 2) {
        SkePlace(FrameGetChild(id, SKE_IMAGE), 2, 2, w - 4, h - 4);
        return;
    }
    if (o->viewMode != 2)
        return;
    float left = 0, bottom = 1, right = w, top = h;
    SkePlace(FrameGetChild(id, SKE_HIGHLIGHT), left, bottom, right - left, top - bottom);
    left += 1;
    // In a row 26 high, bottom is 1 and top 26, so the side is 26 - 1 - 2 - 1 = 22 and the image
    // sits at 1 + (25 - 22) / 2 = 2.5.
    const float side = std::max(top - bottom - 2 - 1, 0.0f);
    SkePlace(FrameGetChild(id, SKE_IMAGE), left, bottom + (top - bottom - side) / 2, side, side);
    left += side;
    right -= 2;
    // A note takes the place of the stat columns, which are not placed in this case. Its top edge
    // is 8 below the row's, the same as the name's further down, so the two texts line up.
    if (const FrameId note = FrameGetChild(id, SKE_NOTE)) {
        const FrameSize s = FrameMeasure(note, {right - left, 0});
        SkePlace(note, right - s.width, top - 8 - s.height, s.width, s.height);
        right -= s.width;
    } else {
        // The stat columns keep their places from row to row: an absent one
        // still takes its column, but for the last.
        static constexpr uint32_t kOrder[4] = {4, 3, 2, 5};
        // The codes run from the right edge inward: slots 2, 1, 0, then 3. In a row 300 wide right
        // starts at 298; four columns of 35 leave 158, but without slot 3 it is 193 and the name
        // gains the 35.
        for (uint32_t k = 0; k < 4; ++k) {
            const FrameId stat = FrameGetChild(id, kOrder[k]);
            if (stat) {
                const float sh = std::min(FrameMeasure(stat, {SKE_STAT_WIDTH, 0}).height, top - bottom);
                SkePlace(stat, right - SKE_STAT_WIDTH, bottom + (top - bottom - sh) / 2, SKE_STAT_WIDTH, sh);
            }
            if (stat || k < 3)
                right -= SKE_STAT_WIDTH;
        }
    }
    left += 3;
    right -= 5;
    top -= 8;
    if (const FrameId name = FrameGetChild(id, SKE_NAME)) {
        // The name is measured at the width left over, then placed at its own width, capped to
        // that space. In the row 300 wide with four stats this is 153 - 26 = 127.
        const FrameSize s = FrameMeasure(name, {std::max(right - left, 0.0f), 0});
        SkePlace(name, left, top - s.height, std::min(s.width, right - left), s.height);
    }
}

// Icons show selection through their image and rows through the highlight child, each with its own
// message. An entry without a view mode has neither child, so nothing is sent.
void SkeSetSelected(SkEntryObj* o, bool selected) {
    if (o->viewMode < 2)
        FrameSendMsg(FrameGetChild(o->frame, SKE_IMAGE), 100, selected ? 1 : 0, 0);
    else if (o->viewMode == 2)
        FrameSendMsg(FrameGetChild(o->frame, SKE_HIGHLIGHT), FRAME_MSG_EX + 1, selected ? 1 : 0, 0);
}

}  // namespace

// A frame list's items are its children in their order: walked directly, not
// looked up by code one step at a time.
std::vector<FrameId> GmCtlSkListItems(FrameId frameList) {
    std::vector<FrameId> out;
    FrameGetChildren(frameList, false, &out);
    return out;
}

// Gives 1 only when a's name comes strictly after b's; equal names give 0. A name not decoded yet
// is empty and sorts ahead of the others until its arrival makes the group sort the entry again.
int32_t GmCtlSkListEntryOrderByName(FrameId a, FrameId b) {
    // The names are read in place: an ordered add compares a few times per entry.
    const std::u16string *na = nullptr, *nb = nullptr;
    // Each entry writes the address of its own string. The pointers are used only for this one
    // comparison, as they die with the entry; a frame that does not answer leaves null, and the
    // result is then 0.
    FrameSendMsg(a, FRAME_MSG_EX + 6, reinterpret_cast<uintptr_t>(&na), 0);
    FrameSendMsg(b, FRAME_MSG_EX + 6, reinterpret_cast<uintptr_t>(&nb), 0);
    return na && nb && StrCmp(na->c_str(), nb->c_str()) > 0 ? 1 : 0;
}

// Creation is handled before the instance is fetched, since it makes it. Cases that return 0 end
// the message here, and those that break still pass it to the default procedure.
int32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* rec = reinterpret_cast<const GmCtlSkListEntryRecord*>(CtlCreateParam(wparam));
        ASSERTMSG(rec, "entry");
        ASSERTMSG(rec->skillId, "entry.skillId");
        SkEntryObj* o = CtlInstanceCreate<SkEntryObj>(hdr);
        o->frame      = id;
        o->skill      = rec->skillId;
        o->flags      = rec->flags;
        // The text comes back as FRAME_MSG_DECODED_TEXT, perhaps while the entry is still being
        // made. So the object's fields are filled in first.
        FrameRequestDecodedText(id, TextEncodeString(SkeRow(o).name), 0);
        SkeSetTip(o);
        FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // A message that arrives while no instance is attached gets the default handling, as there is
    // no object to work on.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkEntryObj* o = CtlInstanceGet<SkEntryObj>(hdr);
    switch (hdr->msgId) {
        // The object is gone after this; the default handling that follows uses only the message's
        // own arguments.
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkEntryObj>(hdr);
            break;
        case FRAME_MSG_EX:
            SkeSetSelected(o, false);
            return 0;
        case FRAME_MSG_EX + 1:
            // An entry with style 0x1000 never takes on the selected look. A group that has this
            // style passes it to the entries it makes.
            if (!FrameTestStyles(id, 0x1000))
                SkeSetSelected(o, true);
            return 0;
        // Hands back the skill and flags the entry was made with. Groups ask for this to report a
        // selection, list their contents or work out a moved entry's code.
        case FRAME_MSG_EX + 3: {
            auto* out = reinterpret_cast<GmCtlSkListEntryRecord*>(wparam);
            ASSERTMSG(out, "entry");
            *out = {o->skill, o->flags};
            return 0;
        }
        case FRAME_MSG_EX + 4:
            if (AgentId(wparam) != o->agent) {
                o->agent = AgentId(wparam);
                SkeSetTip(o);
            }
            return 0;
        case FRAME_MSG_EX + 5: {
            const uint32_t mode = uint32_t(wparam);
            // A mode out of range asserts here, which is why SkgJoined holds back a group's mode
            // until it is a valid one.
            ASSERTMSG(mode < SKILL_LIST_VIEW_MODES, "No valid case for switch variable 'm_viewMode'");
            if (mode != o->viewMode) {
                o->viewMode = mode;
                SkeBuild(o);
                SkePlaceTip(o);
                // The group lays itself out again once all its entries changed.
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case FRAME_MSG_EX + 6:  // the decoded name, for the entry order
            *reinterpret_cast<const std::u16string**>(wparam) = &o->name;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // Only button 0 with a nonzero value goes on to select and drag; other presses get the
            // default handling.
            if (!m || !m->value || m->button != 0)
                break;
            // Whoever receives this may destroy the entry. The frame is checked before o is used
            // again, and once more after the next notification for the same reason.
            FrameNotifyParent(id, 8, 0, 0);
            if (!FrameIsValid(id) || FrameIsDestroying(id))
                return 0;
            // The parent answers by writing through this address. It starts at 0, so no drag
            // begins when nobody answers; the group passes the question upward as its own
            // notification 11.
            int32_t allow = 0;
            FrameNotifyParent(id, 10, reinterpret_cast<uintptr_t>(&allow), 0);
            if (!allow || !FrameIsValid(id) || FrameIsDestroying(id))
                return 0;
            // The offset 28, 28 is the middle of the frame's 56 by 56. The frame is destroyed at
            // FRAME_MSG_DRAG_END.
            const FrameId drag = FrameDragFrameCreate(0, GmCtlSkImageProc, 0, {28, 28});
            FrameSetSize(drag, {56, 56});
            FrameSendMsg(drag, 93, GmSkIsSkillAvailable(o->skill) ? 0 : 1, 0);
            FrameSendMsg(drag, 91, o->flags & 1, 0);
            FrameSendMsg(drag, 102, o->skill, 0);
            const uint32_t data[3] = {o->skill, o->agent, 8};
            FrameDragStart(id, 0, 0, 8, data, sizeof(data));
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            if (o->viewMode < 2)
                FrameSendMsg(FrameGetChild(id, SKE_IMAGE), 96, wparam, 0);
            else if (o->viewMode == 2)
                FrameSendMsg(FrameGetChild(id, SKE_HIGHLIGHT), FRAME_MSG_EX, wparam, 0);
            break;
        case FRAME_MSG_DRAG_END:
            FrameDragFrameDestroy();
            break;
        case FRAME_MSG_RECT_CHANGED:
            SkePlaceTip(o);
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            SkeArrange(o, a.contentWidth, a.contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // SkeArrange leaves 2 free on each side of an icon, so 84 and 44 hold images of 80 and
            // 40. The size depends only on the mode and the offered width, never on the skill; the
            // group's layout relies on this when it measures one entry for all.
            switch (o->viewMode) {
                case 0:
                    *m.result = {84, 84};
                    break;
                case 1:
                    *m.result = {44, 44};
                    break;
                case 2:
                    *m.result = {m.availWidth, 26};
                    break;
                default:
                    *m.result = {0, 0};
            }
            return 0;
        }
        case FRAME_MSG_DECODED_TEXT: {
            const auto* d = reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            o->name       = d->text ? d->text : u"";
            SkeRefreshName(o);
            // Only the answer to a request with code 0, as made at creation, tells the group to
            // sort the entry again. A request after a screen change carries that message's lparam
            // as its code instead.
            if (d->requestCode == 0)
                FrameNotifyParent(id, 11, 0, 0);
            return 0;
        }
        case FRAME_MSG_SCREEN_METRICS:
            FrameRequestDecodedText(id, TextEncodeString(SkeRow(o).name), uint32_t(lparam));
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Groups ----

namespace {

enum : uint32_t { SKG_HEADER = 0, SKG_LIST = 1 };

// Made and destroyed with the group's frame. The list owns the entry frames; this object keeps
// only their count and the settings that each joining entry is given.
struct SkGroupObj {
    FrameId        frame  = 0;
    FrameId        header = 0;  // its children, made with it and kept as long: not looked up by code
    FrameId        list   = 0;  // at every message
    AgentId        agent = 0;
    // Still encoded, for use inside the header's text; decodedTitle is the readable form. An empty
    // title means the group has no header at all.
    std::u16string title;
    uint32_t       count      = 0;
    uint32_t       counted    = 0;  // the count shows once it first changed
    bool           headerDue  = false;  // the header's text is not yet set, or the count changed since
    bool           adding     = false;  // inside an add, which places the entry by its name
    uint32_t       expanded   = 0;
    // Not used for sorting here: it is kept from creation and handed back on request, so the owner
    // can place the group.
    uint32_t       sortCode   = ~0u;
    // 3 stands for not set yet. Entries that join meanwhile get no mode, and all receive it when
    // the group does.
    uint32_t       viewMode   = 3;
    std::u16string decodedTitle;
    // The last measure: a pass asks the group again at the width it was
    // just measured at (the page's measure, then its placing). Forgotten
    // whenever what it measures may have changed: its count, view mode or
    // expansion, its header's text, or a layout request from within.
    bool      measured = false;
    uint32_t  changes  = 0;  // a change while measuring keeps that measure out
    FrameSize measureAvail{0, 0};
    FrameSize measureResult{0, 0};
};

// Clearing the flag alone is not enough during a measure, which would set it again at its end. The
// counter lets that measure see that something changed under it.
void SkgForgetMeasure(SkGroupObj* o) {
    o->measured = false;
    ++o->changes;
}

FrameId SkgList(const SkGroupObj* o) {
    return o->list;
}

// Once the count has changed it is passed along as a number, 0 included; before that the title
// stands alone. The kept measure is dropped first, as a new text may change the header's height.
void SkgHeaderText(SkGroupObj* o) {
    const FrameId header = o->header;
    if (!header)
        return;
    SkgForgetMeasure(o);
    const char16_t* text =
        o->counted ? TextEncodeStringParams(59833, TEXT_PARAM_CODED1, o->title.c_str(), TEXT_PARAM_NUM1, o->count, 0)
                   : TextEncodeStringParams(59833, TEXT_PARAM_CODED1, o->title.c_str(), 0);
    FrameSendMsg(header, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(text), 0);
}

// A regroup adds hundreds of entries to a group at once: the header's text
// (decoded with the count) is set once, before the header is next measured,
// placed or read.
void SkgCountChanged(SkGroupObj* o) {
    // Only marks the text as due. The layout request then brings a measure or a placing, and those
    // set it: 300 entries joining in a row come through here 300 times but need one header text.
    o->counted   = 1;
    o->headerDue = true;
    SkgForgetMeasure(o);
    FrameInvalidateLayout(o->frame);
}
void SkgHeaderTextIfDue(SkGroupObj* o) {
    if (!o->headerDue)
        return;
    // Cleared before the text is set, so a message that comes back here while the header takes it
    // does not set it a second time.
    o->headerDue = false;
    SkgHeaderText(o);
}

// A new entry, or one taken from another group, follows the group's agent and
// view mode and counts.
void SkgJoined(SkGroupObj* o, FrameId entry) {
    // The entry ignores an agent or mode it already has, so one taken from a group with the same
    // settings keeps its children and its tip.
    FrameSendMsg(entry, FRAME_MSG_EX + 4, o->agent, 0);
    if (o->viewMode < SKILL_LIST_VIEW_MODES)
        FrameSendMsg(entry, FRAME_MSG_EX + 5, o->viewMode, 0);
    ++o->count;
    SkgCountChanged(o);
    FrameSetGamepadFlags(entry, 0x30, 0);
}

std::vector<FrameId> SkgEntries(const SkGroupObj* o) {
    return GmCtlSkListItems(SkgList(o));
}

// The number of consecutive copies of a skill from copy 0: the next copy's number.
uint32_t SkgCopies(FrameId list, SkillId skill) {
    // Relies on the copies of a skill being numbered from 0 without gaps. With copies 0, 1 and 2
    // present the result is 3, both the number of copies and the next free number.
    uint32_t copy = 0;
    while (CtlFrameListGetItemFrameId(list, GmCtlSkListEntryCode(skill, copy)))
        ++copy;
    return copy;
}

// The first entry's size stands for all. With 300 available and icons 84 wide, 300 / 84 gives 3
// columns; 7 entries need (7 + 2) / 3 = 3 rows, so the result is 252 by 252.
void SkgGridSize(const std::vector<FrameId>* items, uintptr_t record) {
    const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(record);
    if (items->empty()) {
        *m.result = {0, 0};
        return;
    }
    const FrameSize item = FrameMeasure(items->front(), {0, 0});
    // At least one column is kept, even when the space is narrower than an icon or the icon
    // measures 0, which would otherwise mean a division by zero.
    const uint32_t  c    = std::max(1u, item.width > 0 ? uint32_t(std::floor(m.availWidth / item.width)) : 1u);
    const uint32_t  rows = uint32_t((items->size() + c - 1) / c);
    *m.result            = {float(c) * item.width, item.height * float(rows)};
}

// Must work out the columns just as SkgGridSize does; with a different number of them the rows
// would no longer fit the height that was measured.
void SkgGridArrange(const std::vector<FrameId>* items, uintptr_t record) {
    const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(record);
    if (items->empty())
        return;
    const FrameSize item = FrameMeasure(items->front(), {0, 0});
    const uint32_t  c    = std::max(1u, item.width > 0 ? uint32_t(std::floor(a.contentWidth / item.width)) : 1u);
    // The leftover width is split evenly: 300 - 252 leaves 24 on each side. At a height of 252 the
    // first icon goes to 24, 168 and the fourth starts the next row at 24, 84.
    const float     m    = (a.contentWidth - float(c) * item.width) / 2;
    float           top  = a.contentHeight;
    for (size_t i = 0; i < items->size(); ++i) {
        const uint32_t col = uint32_t(i % c);
        FrameSetRect((*items)[i], {m + float(col) * item.width, top - item.height}, {item.width, item.height});
        if (col == c - 1)
            top -= item.height;
    }
}

// As rows every entry measures alike (the row's height at the list's
// width): the first one measured stands for all, as in the grids, instead
// of each entry measured when the list is measured and again when it is
// placed (a page of hundreds of rows is measured three times a pass).
void SkgRowsSize(const std::vector<FrameId>* items, uintptr_t record) {
    const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(record);
    // An empty list has no entry to measure and gets height 0. Five rows of 26 give 130.
    const float h = items->empty() ? 0 : FrameMeasure(items->front(), {m.availWidth, 0}).height;
    *m.result     = {m.availWidth, h * float(items->size())};
}

void SkgRowsArrange(const std::vector<FrameId>* items, uintptr_t record) {
    const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(record);
    if (items->empty())
        return;
    const float h   = FrameMeasure(items->front(), {a.contentWidth, 0}).height;
    float       top = a.contentHeight;
    for (FrameId item : *items) {
        FrameSetRect(item, {0, top - h}, {a.contentWidth, h});
        top -= h;
    }
}

// Tells the parent first that a selection happened here, then which entry it is. The first call
// may destroy the group, so the frame's id is held in a local and checked before o is touched
// again.
void SkgReportSelection(SkGroupObj* o) {
    const FrameId id = o->frame;
    FrameNotifyParent(id, 8, 0, 0);
    if (!FrameIsValid(id) || FrameIsDestroying(id))
        return;
    uint32_t code = 0;
    // The first notification may also have led to the selection being cleared; then there is no
    // entry to report.
    if (!CtlFrameListGetSelection(SkgList(o), &code))
        return;
    const FrameId item = CtlFrameListGetItemFrameId(SkgList(o), code);
    ASSERTMSG(item, "itemFrameId");
    GmCtlSkListEntryRecord rec{};
    FrameSendMsg(item, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&rec), 0);
    FrameNotifyParent(id, 14, reinterpret_cast<uintptr_t>(&rec), 0);
}

}  // namespace

int32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* create = reinterpret_cast<const GmCtlSkListGroupCreate*>(CtlCreateParam(wparam));
        ASSERTMSG(create, "msg.createParam");
        ASSERTMSG(!(hdr->param && *hdr->param), "!obj");
        SkGroupObj* o = CtlInstanceCreate<SkGroupObj>(hdr);
        o->frame      = id;
        o->sortCode   = create->sortKey;
        o->title      = create->title ? create->title : u"";
        // Without a title there is no header: the list then starts at the left edge, and a request
        // for the header's text gives an empty string.
        if (!o->title.empty()) {
            o->header = FrameCreate(id, 0x300, SKG_HEADER, UiCtlGroupHeaderProc, 0, nullptr);
            // Its text waits for its first measure, as the count's does: the
            // first entry joins before then.
            o->headerDue = true;
            FrameRequestDecodedText(id, o->title.c_str(), 0);
        }
        const FrameId list = FrameCreate(id, 0x8300, SKG_LIST, CtlFrameListSelectProc, 0, nullptr);
        o->list            = list;
        if (create->order)
            CtlFrameListSetSortHandler(list, create->order);
        // The list starts hidden to match expanded being 0. Both change together in FRAME_MSG_EX +
        // 13, which ignores a state equal to the current one.
        FrameShow(list, 0);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkGroupObj*   o    = CtlInstanceGet<SkGroupObj>(hdr);
    const FrameId list = SkgList(o);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkGroupObj>(hdr);
            break;
        case FRAME_MSG_EX:
            CtlFrameListClearSelection(list);
            return 0;
        case FRAME_MSG_EX + 1: {
            // Keeps an existing selection and otherwise selects the first entry. An empty list
            // leaves first at 0, and nothing is selected.
            uint32_t code = 0;
            if (!CtlFrameListGetSelection(list, &code)) {
                FrameId first = 0;
                CtlFrameListGetAdjacentItem(list, 2, 0, &first, &code);
                if (first)
                    CtlFrameListSelectItem(list, code);
            }
            return 0;
        }
        case FRAME_MSG_EX + 2: {
            const auto* rec = reinterpret_cast<const GmCtlSkListEntryRecord*>(wparam);
            ASSERTMSG(rec && rec->skillId, "entry.skillId");
            // The skill and the copy number go into one entry code together, and each is held to
            // 16 bits here.
            ASSERTMSG(rec->skillId < (1u << 16), "skillId < (1 << 16)");
            const uint32_t copy = SkgCopies(list, rec->skillId);
            ASSERTMSG(copy < (1u << 16), "copyIndex < (1 << 16)");
            o->adding = true;
            const FrameId entry =
                CtlFrameListAddItem(list, FrameTestStyles(id, 0x1000) ? 0x1000 : 0,
                                    GmCtlSkListEntryCode(rec->skillId, copy), GmCtlSkListEntryProc,
                                    reinterpret_cast<uintptr_t>(rec));
            o->adding = false;
            SkgJoined(o, entry);
            return 0;
        }
        // An entry of another group joins, kept whole. lparam: its copy
        // number plus one when the sender counted it (a regroup fills new
        // groups one entry after another), or 0 to count it here.
        case FRAME_MSG_EX + 16: {
            const FrameId          entry = FrameId(wparam);
            GmCtlSkListEntryRecord rec{};
            FrameSendMsg(entry, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&rec), 0);
            ASSERTMSG(rec.skillId, "entry.skillId");
            // lparam 1 means copy 0 and lparam 3 means copy 2. The sender's number saves a walk
            // over the copies already present for each entry moved.
            const uint32_t copy = lparam ? uint32_t(lparam - 1) : SkgCopies(list, rec.skillId);
            ASSERTMSG(copy < (1u << 16), "copyIndex < (1 << 16)");
            o->adding = true;
            const bool taken = CtlFrameListTakeItem(list, entry, GmCtlSkListEntryCode(rec.skillId, copy));
            o->adding = false;
            ASSERTMSG(taken, "taken");
            SkgJoined(o, entry);
            return 0;
        }
        case FRAME_MSG_EX + 17: {  // out: the entry frames, in order, their selected look cleared
            auto*    out  = reinterpret_cast<std::vector<FrameId>*>(wparam);
            // Only the entry's look is cleared; the list's own selection is left alone. The frames
            // are appended, so a caller can gather several groups into one vector.
            uint32_t code = 0;
            if (CtlFrameListGetSelection(list, &code))
                if (const FrameId item = CtlFrameListGetItemFrameId(list, code))
                    FrameSendMsg(item, FRAME_MSG_EX, 0, 0);
            const std::vector<FrameId> items = SkgEntries(o);
            out->insert(out->end(), items.begin(), items.end());
            return 0;
        }
        case FRAME_MSG_EX + 3: {
            const SkillId  skill = SkillId(wparam);
            const uint32_t copy  = SkgCopies(list, skill);
            ASSERTMSG(copy, "skillCopyCount");
            ASSERTMSG(o->count, "m_entryCount");
            // The highest copy goes, so the rest stay numbered from 0 without a gap: of copies 0,
            // 1 and 2, number 2 is removed. Taking a lower one would make SkgCopies stop too
            // early.
            CtlFrameListRemoveItem(list, GmCtlSkListEntryCode(skill, copy - 1));
            --o->count;
            SkgCountChanged(o);
            return 0;
        }
        case FRAME_MSG_EX + 4:
            ASSERTMSG(wparam, "isEmpty");
            *reinterpret_cast<int32_t*>(wparam) = o->count == 0 ? 1 : 0;
            return 0;
        case FRAME_MSG_EX + 5: {
            auto* out = reinterpret_cast<std::u16string*>(wparam);
            ASSERTMSG(out, "decodedText");
            out->clear();
            // The count may have changed since the last layout, so a text still due is set before
            // it is read.
            SkgHeaderTextIfDue(o);
            if (const FrameId header = o->header)
                FrameSendMsg(header, FRAME_MSG_EX + 1, 0, reinterpret_cast<uintptr_t>(out));
            return 0;
        }
        case FRAME_MSG_EX + 6: {
            auto* out = reinterpret_cast<GmCtlSkListEntryRecord*>(wparam);
            ASSERTMSG(out, "selection");
            *out          = {0, 0};
            // With nothing selected the record stays zero. Skill id 0 can stand for none because
            // an entry is never made with it.
            uint32_t code = 0;
            if (CtlFrameListGetSelection(list, &code))
                if (const FrameId item = CtlFrameListGetItemFrameId(list, code))
                    FrameSendMsg(item, FRAME_MSG_EX + 3, wparam, 0);
            return 0;
        }
        case FRAME_MSG_EX + 7: {
            ASSERTMSG(lparam, "copyCount");
            *reinterpret_cast<int32_t*>(lparam) = int32_t(SkgCopies(list, SkillId(wparam)));
            return 0;
        }
        case FRAME_MSG_EX + 8: {
            auto* out = reinterpret_cast<std::vector<GmCtlSkListEntryRecord>*>(wparam);
            for (FrameId item : SkgEntries(o)) {
                GmCtlSkListEntryRecord rec{};
                FrameSendMsg(item, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&rec), 0);
                out->push_back(rec);
            }
            return 0;
        }
        case FRAME_MSG_EX + 9:
            ASSERTMSG(wparam, "sortCode");
            *reinterpret_cast<uint32_t*>(wparam) = o->sortCode;
            return 0;
        case FRAME_MSG_EX + 10: {
            // Selects copy 0 of the skill. If the group does not have the skill, nothing changes
            // and the parent hears nothing, so the request can be sent to several groups.
            const uint32_t code = GmCtlSkListEntryCode(SkillId(wparam), 0);
            if (CtlFrameListGetItemFrameId(list, code)) {
                CtlFrameListSelectItem(list, code);
                FrameNotifyParent(id, 8, 0, 0);
            }
            return 0;
        }
        case FRAME_MSG_EX + 11:
            if (AgentId(wparam) != o->agent) {
                o->agent = AgentId(wparam);
                for (FrameId item : SkgEntries(o))
                    FrameSendMsg(item, FRAME_MSG_EX + 4, o->agent, 0);
            }
            return 0;
        case FRAME_MSG_EX + 12: {
            const uint32_t mode = uint32_t(wparam);
            if (mode == o->viewMode)
                return 0;
            o->viewMode = mode;
            SkgForgetMeasure(o);
            for (FrameId item : SkgEntries(o))
                FrameSendMsg(item, FRAME_MSG_EX + 5, mode, 0);
            // The entries already have the new mode here, so the handlers measure them at their
            // new size. Both handlers are changed as a pair, since the placing relies on the
            // measuring having used the same layout.
            const bool grid = mode < 2, rows = mode == 2;
            // The list's message 97 takes the placing handler and 98 the measuring one.
            CtlFrameListSetSizeHandler(list, grid   ? reinterpret_cast<const void*>(SkgGridArrange)
                                             : rows ? reinterpret_cast<const void*>(SkgRowsArrange)
                                                    : nullptr);
            CtlFrameListSetLayoutHandler(list, grid ? SkgGridSize : rows ? SkgRowsSize : nullptr);
            // The entries' new size reaches the group's list and the page above it.
            FrameInvalidateLayout(list);
            FrameUpdateLayout(id);
            return 0;
        }
        case FRAME_MSG_EX + 13: {
            // Reduced to 0 or 1 so that two different nonzero values count as the same state.
            const uint32_t expanded = wparam ? 1 : 0;
            if (expanded == o->expanded)
                return 0;
            o->expanded = expanded;
            SkgForgetMeasure(o);
            if (const FrameId header = o->header)
                FrameSendMsg(header, FRAME_MSG_EX + 2, expanded, 0);
            FrameShow(list, expanded);
            FrameUpdateLayout(id);
            return 0;
        }
        case FRAME_MSG_EX + 15:  // out i32: open, for a list that keeps no states
            *reinterpret_cast<int32_t*>(wparam) = int32_t(o->expanded);
            return 0;
        case FRAME_MSG_EX + 14:  // the decoded title, for the group order
            *reinterpret_cast<std::u16string*>(wparam) = o->decodedTitle;
            return 0;
        case FRAME_MSG_DECODED_TEXT: {
            const auto* d   = reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            o->decodedTitle = d->text ? d->text : u"";
            // The parent can now read the title through FRAME_MSG_EX + 14, which gives an empty
            // string before this point.
            FrameNotifyParent(id, 13, 0, 0);
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            if (reinterpret_cast<const FrameNotifyRecord*>(wparam)->notifyId == FRAME_NOTIFY_LAYOUT)
                SkgForgetMeasure(o);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->notifyId == FRAME_NOTIFY_LAYOUT)
                SkgForgetMeasure(o);
            // Children's notifications are renumbered on their way to the parent: the header's 7
            // and 8 become 12 and 13, and the list's 8 becomes 9. The list's 9 turns into a
            // selection report.
            if (n->childCode == SKG_HEADER) {
                if (n->notifyId == 7)
                    return FrameNotifyParent(id, 12, 0, 0);
                if (n->notifyId == 8)
                    return FrameNotifyParent(id, 13, 0, 0);
                break;
            }
            if (n->childCode != SKG_LIST)
                break;
            if (n->notifyId == 9) {
                SkgReportSelection(o);
                return 0;
            }
            if (n->notifyId == 8)
                return FrameNotifyParent(id, 9, 0, 0);
            // The list wraps an entry's own notification in its 7. An entry's 9 and 10 go up as 10
            // and 11 with their values unchanged, so the parent can write a drag answer straight
            // into the entry's variable.
            if (n->notifyId == 7) {
                const auto* item = reinterpret_cast<const CtlFrameListItemNotify*>(n->wparam);
                if (item->notifyId == 9)
                    return FrameNotifyParent(id, 10, item->value, item->extra);
                if (item->notifyId == 10)
                    return FrameNotifyParent(id, 11, item->value, item->extra);
                // A name decoded while its entry is made is placed by the add.
                if (item->notifyId == 11 && !o->adding) {
                    SkgForgetMeasure(o);
                    CtlFrameListResortItem(list, int32_t(item->itemCode));
                }
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            SkgHeaderTextIfDue(o);
            if (a.contentWidth == 0 || a.contentHeight == 0)
                return 0;
            float         top    = a.contentHeight;
            const FrameId header = o->header;
            if (header) {
                // The header takes the top and the list the rest. With content 310 by 150 and a
                // header 20 high, the header goes to y 130 and the list gets 300 by 130 at x 10.
                const float h = FrameMeasure(header, {a.contentWidth, 0}).height;
                FrameSetRect(header, {0, top - h}, {a.contentWidth, h});
                top -= h;
            }
            if (FrameIsShown(list)) {
                const float left = header ? 10.0f : 0.0f;
                FrameSetRect(list, {left, 0}, {std::max(a.contentWidth - left, 0.0f), std::max(top, 0.0f)});
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // Must come before the kept measure is looked at, as setting the text drops that
            // measure.
            SkgHeaderTextIfDue(o);
            if (o->measured && o->measureAvail.width == m.availWidth && o->measureAvail.height == m.availHeight) {
                *m.result = o->measureResult;
                return 0;
            }
            // Read after the header's text is set, which raises the counter itself; read earlier,
            // it would keep this measure from being stored.
            const uint32_t changes = o->changes;
            const FrameId  header  = o->header;
            float          h       = header ? FrameMeasure(header, {m.availWidth, 0}).height : 0;
            // A hidden list adds nothing, so a collapsed group is as high as its header. The
            // indent of 10 must match the one used in placing, or a grid could be measured and
            // placed with different column counts.
            if (FrameIsShown(list)) {
                const float left = header ? 10.0f : 0.0f;
                h += FrameMeasure(list, {std::max(m.availWidth - left, 0.0f), 0}).height;
            }
            *m.result = {m.availWidth, h};
            // The frame is tested first, because measuring the children may have destroyed the
            // group and o with it. A counter that moved means the result is already out of date:
            // it is still returned, but not kept.
            if (FrameIsValid(id) && o->changes == changes) {
                o->measured      = true;
                o->measureAvail  = {m.availWidth, m.availHeight};
                o->measureResult = *m.result;
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
