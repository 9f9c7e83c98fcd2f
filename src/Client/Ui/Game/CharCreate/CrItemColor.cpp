// The equipment colour page: one picker for each of the five armour pieces,
// showing the piece and the eight colours a new character may dye it, and
// on the head piece's picker whether the helm shows at all. A pick goes to
// the creation state, which asks the game server for the colour.
#include <array>

#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Const/ConstItem.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/Controls/GmCtlColorPick.h"
#include "Client/Ui/Game/Controls/GmCtlItemImage.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t kIcShowHead = CR_ITEM_COLOR_CHILD_SHOW_HEAD;
constexpr uint32_t kIcItemIcon = CR_ITEM_COLOR_CHILD_ITEM_ICON;
constexpr uint32_t kIcColors   = CR_ITEM_COLOR_CHILD_COLORS;
constexpr uint32_t kIcHeadSlot        = 0;
constexpr uint32_t kIcLabelTextStyle  = 8;
constexpr ColorArgb kIcLabelColor     = 0xFFFFEAB8;
constexpr uint32_t kIcShowHeadString  = 409;
constexpr uint32_t kIcColorRows       = 4;  // eight colours in two columns
constexpr float    kIcFaded           = 0.1f;
constexpr float    kIcFadeSeconds     = 0.25f;
// Each label's art reaches over the pickers above and below it: the labels
// stand at a layer of their own under the pickers' framed panels, so that no
// draw order among siblings of one layer decides which covers which.
constexpr int32_t  kIcLabelLayer      = 0;
constexpr int32_t  kIcPickerLayer     = 1;
// Helms of these detail classes take no dye; the professions of the same
// numbers wear them.
constexpr uint32_t kIcHelmNoColorA = 6, kIcHelmNoColorB = 9;
constexpr uint32_t kIcTorsoFirstProfession = 6;
// The show-head notification that follows a helm's colour pick.
constexpr uintptr_t kIcWithColour = 1;

// The index of a row is the creation slot, the picker's child code and the slot number passed to
// the picker, so the order of the rows must not change on its own.
struct IcSlotRow {
    const char16_t* picker;
    const char16_t* label;
    uint32_t        string;
};
constexpr uint32_t kIcPickers = 5;
constexpr IcSlotRow kIcRows[kIcPickers] = {{u"Head", u"HeadLabel", 385},
                                                              {u"Torso", u"TorsoLabel", 386},
                                                              {u"Legs", u"LegsLabel", 387},
                                                              {u"Hands", u"HandsLabel", 388},
                                                              {u"Feet", u"FeetLabel", 389}};

std::array<uint32_t, CR_COLORS> IcColors() {
    std::array<uint32_t, CR_COLORS> colors{};
    for (uint32_t i = 0; i < CR_COLORS; ++i)
        colors[i] = CrColorOfIndex(i);
    return colors;
}

// Takes the detail class of a helm item. IcHelmless compares the same two numbers with a
// profession; the two tests have different inputs and are not interchangeable.
bool IcHelmWithoutColour(uint32_t classByte) {
    return classByte == kIcHelmNoColorA || classByte == kIcHelmNoColorB;
}

// ---- The slot picker ----

struct IcPicker {
    // The slot is fixed at creation and goes back to the page with every colour notification. Only
    // slot 0 has the show-head check box.
    FrameId  frame = 0;
    uint32_t slot  = 0;
};

UiFrameObjects<IcPicker>& IcPickers() {
    static UiFrameObjects<IcPicker> pickers;
    return pickers;
}

const char16_t* IcPickerForm(uint32_t slot) {
    return slot == kIcHeadSlot ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick";
}

void IcPickerCreate(IcPicker* p) {
    const FrameId id = p->frame;
    if (p->slot == kIcHeadSlot)
        FrameShow(FrameCreate(id, CTL_BTN_STYLE_CHECK, kIcShowHead, CtlBtnProc,
                              reinterpret_cast<uintptr_t>(TextEncodeString(kIcShowHeadString)), u"ShowHead"),
                  1);
    // The icon starts without an item: GM_CTL_ITEM_TYPES stands for no type here, as it does in
    // IcPickerSetItem for item 0. The page fills it in once the picker exists.
    const GmCtlItemImageCreate item{GM_CTL_ITEM_NO_TIP, 0, 0, GM_CTL_ITEM_TYPES};
    const FrameId icon = FrameCreate(id, 0, kIcItemIcon, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&item),
                                     u"ItemIcon");
    FrameSetMouseFlags(icon, 0, ~0u);
    FrameShow(icon, 1);
    const std::array<uint32_t, CR_COLORS> colors = IcColors();
    // The final -1 means that no colour is selected yet; IcPickerSetColour sends the selection
    // later.
    const GmCtlColorPickCreate pick{colors.data(), 0, 0, CR_COLORS, kIcColorRows, -1};
    const FrameId picker = FrameCreate(id, 0, kIcColors, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&pick),
                                       u"Colors");
    for (uint32_t i = 0; i < CR_COLORS; ++i)
        FrameShow(FrameGetChild(picker, i), 1);
    FrameShow(picker, 1);
    FrameRegisterMsg(id, CR_ITEM_COLOR_UI_ITEM_NONE);
    FrameApplyForm(id, IcPickerForm(p->slot));
}

void IcPickerSetItem(const IcPicker& p, uint32_t item) {
    // Item 0 empties the icon, and the type has to change along with it.
    const GmCtlItemImageItem shown{0, item, item ? uint32_t(GM_CTL_ITEM_TYPE_INVENTORY) : uint32_t(GM_CTL_ITEM_TYPES)};
    FrameSendMsg(FrameGetChild(p.frame, kIcItemIcon), GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&shown),
                 0);
    // Some helms take no dye: their picker offers none.
    const bool noColour = p.slot == kIcHeadSlot && item && ItemCliItemFind(item) &&
                          IcHelmWithoutColour(ItemCliGetDetailClass(item));
    // Both the colour control and the form are set on each call, so a picker that lost its colours
    // to an undyeable helm gets them back with the next item. A helm the item client can't find
    // counts as dyeable, because the lookup stops the test before the detail class is read.
    FrameShow(FrameGetChild(p.frame, kIcColors), noColour ? 0 : 1);
    FrameApplyForm(p.frame, noColour ? u"CharCreate-ItemColorNoHelmColor" : IcPickerForm(p.slot));
}

void IcPickerSetColour(const IcPicker& p, uint32_t colour) {
    const std::array<uint32_t, CR_COLORS> colors = IcColors();
    // A colour id outside the eight leaves -1, so the control shows no selection instead of
    // keeping the previous one.
    int32_t selected = -1;
    for (uint32_t i = 0; i < CR_COLORS; ++i)
        if (colors[i] == colour)
            selected = int32_t(i);
    const GmCtlColorPickColors shown{colors.data(), selected};
    FrameSendMsg(FrameGetChild(p.frame, kIcColors), GM_CTL_COLOR_PICK_MSG_COLORS,
                 reinterpret_cast<uintptr_t>(&shown), 0);
}

// Translates the notifications of the picker's children into the two the page understands:
// show-head with 1 or 0, and colour with the slot and the picked index. Everything else stops
// here.
void IcPickerNotified(const IcPicker& p, const FrameNotifyRecord& n) {
    if (n.childCode == kIcShowHead &&
        (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
        FrameNotifyParent(p.frame, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, n.notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
        return;
    }
    if (n.childCode != kIcColors || n.notifyId != GM_CTL_COLOR_PICK_NOTIFY)
        return;
    FrameNotifyParent(p.frame, CR_ITEM_COLOR_NOTIFY_COLOR, p.slot, n.wparam);
    // Dyeing the helm means wanting to see it (one choice: heard once).
    if (p.slot == kIcHeadSlot) {
        // The box is ticked to match the option that the notification below turns on. That
        // notification carries kIcWithColour, by which IcOnNotify knows that the pick has already
        // had its sound.
        if (const FrameId check = FrameGetChild(p.frame, kIcShowHead))
            CtlBtnSetChecked(check, 1);
        FrameNotifyParent(p.frame, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, 1, kIcWithColour);
    }
}

// ---- The page ----

struct IcPage {
    // Borrowed, not owned: the handlers read and change the context through this pointer, so it
    // has to outlive the page.
    CrContext* c     = nullptr;
    FrameId    frame = 0;
};

UiFrameObjects<IcPage>& IcPages() {
    static UiFrameObjects<IcPage> pages;
    return pages;
}

bool IcHelmless(uint32_t profession) {
    return profession == kIcHelmNoColorA || profession == kIcHelmNoColorB;
}

// The picker that stands out at first; the others wait faded.
uint32_t IcFirstPicker(const CrContext& c) {
    return c.profession == kIcTorsoFirstProfession ? 1 : 0;
}

// Sets the starting look at once, without a fade: profession 6 brings the torso picker forward,
// any other the head picker. IcOnFocus takes over from there.
void IcSetOpacities(const IcPage& page) {
    for (uint32_t slot = 0; slot < kIcPickers; ++slot)
        FrameSetOpacity(FrameGetChild(page.frame, slot), slot == IcFirstPicker(*page.c) ? 1.0f : kIcFaded);
}

// Brings one picker up to date from the context. With always false, a slot that has no item yet
// keeps the piece it shows instead of going blank; with always true, item 0 is sent as well and
// clears the icon.
void IcFillPicker(const IcPage& page, uint32_t slot, bool always) {
    const FrameId picker = FrameGetChild(page.frame, slot);
    const uint32_t item  = CrGetSlotDisplayItem(*page.c, slot);
    if (item || always)
        FrameSendMsg(picker, CR_ITEM_COLOR_MSG_ITEM, item, 0);
    FrameSendMsg(picker, CR_ITEM_COLOR_MSG_COLOR, page.c->slotColor[slot].color, 0);
    // Comes last because the redraw reads the item back from the icon, which must already hold the
    // new one.
    FrameSendMsg(picker, CR_ITEM_COLOR_MSG_REDRAW, 0, 0);
}

void IcApplyGroupForm(const IcPage& page) {
    FrameApplyForm(page.frame, IcHelmless(page.c->profession) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                                : u"CharCreate-ItemColorGroup");
}

void IcPageCreate(IcPage* page) {
    const FrameId id = page->frame;
    CharCreateRequestArt(CR_PICK_ART_LABEL);
    for (uint32_t slot = 0; slot < kIcPickers; ++slot) {
        // The slot serves both as child code and as creation parameter. The code lets the page
        // find the picker with FrameGetChild, and the parameter tells the picker which piece it is
        // for.
        const FrameId picker = FrameCreate(id, 0, slot, CrItemColorPickProc, slot, kIcRows[slot].picker);
        FrameSubclass(picker, UiCtlPanelProc, 0);
        FrameSetLayer(picker, kIcPickerLayer);
        FrameShow(picker, 1);
        // Labels take the codes after the pickers, 5 to 9, so IcOnNotify can drop whatever they
        // send by comparing the child code with kIcPickers.
        const FrameId label = FrameCreate(id, 0, kIcPickers + slot, CtlTextProc,
                                          reinterpret_cast<uintptr_t>(TextEncodeString(kIcRows[slot].string)),
                                          kIcRows[slot].label);
        FrameSubclass(label, CrLabelArtProc, 0);
        FrameSetLayer(label, kIcLabelLayer);
        FrameSetTextStyle(label, kIcLabelTextStyle);
        CtlTextSetColor(label, kIcLabelColor);
        FrameShow(label, 1);
        IcFillPicker(*page, slot, true);
    }
    // The check box is a grandchild of the page and exists only in the head picker. It takes its
    // first state from the option flag, which may have been set before this page was opened.
    if (const FrameId check = FrameGetChild(FrameGetChild(id, kIcHeadSlot), kIcShowHead))
        CtlBtnSetChecked(check, CrTestOptions(*page->c, CREATE_OPTION_HEAD_ITEM) ? 1 : 0);
    IcSetOpacities(*page);
    for (uint32_t msg : {uint32_t(CREATE_MSG_SEX), uint32_t(CREATE_MSG_SLOT_ITEM), uint32_t(CREATE_MSG_PROFESSION),
                         uint32_t(FRAME_MSG_MOUSE_FOCUS_CHANGED)})
        FrameRegisterMsg(id, msg);
    IcApplyGroupForm(*page);
}

// A new profession refreshes the pieces, the forms and which picker stands out, so the effect of
// an earlier focus is dropped.
void IcOnProfession(const IcPage& page) {
    for (uint32_t slot = 0; slot < kIcPickers; ++slot) {
        IcFillPicker(page, slot, false);
        // Must come after IcFillPicker: an item sent there makes the picker apply a form chosen by
        // that item, and this call replaces it with the form chosen by the profession.
        FrameApplyForm(FrameGetChild(page.frame, slot),
                       slot != kIcHeadSlot              ? u"CharCreate-ItemColorPick"
                       : IcHelmless(page.c->profession) ? u"CharCreate-ItemColorNoHelmColor"
                                                        : u"CharCreate-ItemColorPickHead");
    }
    IcSetOpacities(page);
    IcApplyGroupForm(page);
}

// Focus moved into a picker: it comes forward, the others fade back.
void IcOnFocus(const IcPage& page, FrameId focus) {
    FrameId owner = 0;
    for (uint32_t slot = 0; slot < kIcPickers && focus; ++slot) {
        const FrameId picker = FrameGetChild(page.frame, slot);
        // Focus usually lands on a control inside a picker, such as a colour button, so the walk
        // climbs the parents until it meets the picker itself.
        for (FrameId f = focus; f && !owner; f = FrameGetParent(f))
            if (f == picker)
                owner = picker;
    }
    // Focus that is lost or goes outside the pickers changes nothing: the last one used stays in
    // front.
    if (!owner)
        return;
    for (uint32_t slot = 0; slot < kIcPickers; ++slot) {
        const FrameId picker = FrameGetChild(page.frame, slot);
        const float   want   = picker == owner ? 1.0f : kIcFaded;
        // Pickers already at their opacity are left alone, so moving between two controls of a
        // resting picker starts no new fade.
        if (FrameGetOpacity(picker) != want)
            FrameFadeOpacity(picker, picker == owner ? kIcFaded : 1.0f, want, kIcFadeSeconds, 0);
    }
}

// Turns a picker's notification into a change of the context. The context answers with creation
// messages, and those bring the new state back to the pickers.
void IcOnNotify(const IcPage& page, const FrameNotifyRecord& n) {
    if (n.childCode >= kIcPickers)
        return;
    // Picking a helm colour sends two notifications, the colour and then show-head with
    // kIcWithColour. Only the first counts as a choice, so the sound plays once; a click on the
    // check box itself still counts.
    const bool choice = n.notifyId == CR_ITEM_COLOR_NOTIFY_COLOR ||
                        (n.notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD && n.lparam != kIcWithColour);
    // The context is updated in any state; only the sound is limited to the body state.
    if (choice && page.c->state == CREATE_STATE_BODY)
        UiPlaySoundFile(CR_ITEM_COLOR_SOUND, false);
    if (n.notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD) {
        if (n.wparam)
            CrSetOptions(page.c, CREATE_OPTION_HEAD_ITEM);
        else
            CrClearOptions(page.c, CREATE_OPTION_HEAD_ITEM);
    } else if (n.notifyId == CR_ITEM_COLOR_NOTIFY_COLOR && n.wparam < kIcPickers) {
        // The notification carries an index from 0 to 7, while the context stores item colour ids.
        // An index without a colour gives ITEM_COLORS and is dropped.
        const uint32_t colour = CrColorOfIndex(uint32_t(n.lparam));
        if (colour < ITEM_COLORS)
            CrSetSlotColor(page.c, uint32_t(n.wparam), colour);
    }
}

}  // namespace

int32_t CrItemColorPickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // On creation wparam points to the creation parameter. A missing or too large slot yields
        // no picker record, and the frame then gets default handling for all its messages.
        const uintptr_t slot = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : kIcPickers;
        if (slot < kIcPickers) {
            auto* p  = new IcPicker();
            p->frame = id;
            p->slot  = uint32_t(slot);
            // The record is added before the children are created, so a message that reaches this
            // frame during their creation already finds it.
            IcPickers().Add(p);
            IcPickerCreate(p);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    IcPicker* p = IcPickers().Find(id);
    if (!p)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            IcPickers().Delete(p);
            break;
        case CR_ITEM_COLOR_MSG_COLOR:
            IcPickerSetColour(*p, uint32_t(wparam));
            return 0;
        case CR_ITEM_COLOR_MSG_ITEM:
            IcPickerSetItem(*p, uint32_t(wparam));
            return 0;
        // A registered message rather than one sent by the page: it empties the icon and then
        // still goes on to the default handling, unlike the page's own messages.
        case CR_ITEM_COLOR_UI_ITEM_NONE:
            IcPickerSetItem(*p, 0);
            break;
        // Sets the same item again to make the icon draw afresh. The item comes from the icon and
        // not from the context, so a picker that kept its earlier piece redraws that one.
        case CR_ITEM_COLOR_MSG_REDRAW: {
            const FrameId icon = FrameGetChild(id, kIcItemIcon);
            const uint32_t item = uint32_t(FrameSendMsg(icon, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0));
            const GmCtlItemImageItem shown{0, item, item ? uint32_t(GM_CTL_ITEM_TYPE_INVENTORY)
                                                         : uint32_t(GM_CTL_ITEM_TYPES)};
            FrameSendMsg(icon, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&shown), 0);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            IcPickerNotified(*p, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CrItemColorGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The creation parameter is the context pointer itself. Without one no page is built, and
        // the frame stays empty with default handling.
        CrContext* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        if (c) {
            auto* page  = new IcPage();
            page->c     = c;
            page->frame = id;
            IcPages().Add(page);
            IcPageCreate(page);
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    IcPage* page = IcPages().Find(id);
    if (!page)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            IcPages().Delete(page);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            IcOnNotify(*page, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED:
            IcOnFocus(*page, reinterpret_cast<const FrameMouseFocusChange*>(wparam)->focus);
            break;
        // The items stay the same when the sex changes; only their pictures are drawn again.
        case CREATE_MSG_SEX:
            for (uint32_t slot = 0; slot < kIcPickers; ++slot)
                FrameSendMsg(FrameGetChild(id, slot), CR_ITEM_COLOR_MSG_REDRAW, 0, 0);
            return 0;
        // The context has nine creation slots but this page shows five, so changes to slots 5 to 8
        // are ignored. An emptied slot is passed on too and clears its icon.
        case CREATE_MSG_SLOT_ITEM:
            if (wparam < kIcPickers)
                IcFillPicker(*page, uint32_t(wparam), true);
            return 0;
        case CREATE_MSG_PROFESSION:
            IcOnProfession(*page);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
