// The key page: every action in one list in the order of its decoded name,
// the keys bound to the selected one, and a capture box. Changes go to the
// preference store at once; undo returns to the map of this opening only.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

// Shows and edits a map from keys to actions. Creation copies the stored map into a working array
// and into a second array kept for undo, then selects the first action, because the later steps
// ask the list for its selection. The capture box is a child with its own procedure: it turns a
// key press into a notification, and the page remembers that key until it is assigned or cleared.
// Assigning, removing, restoring defaults and undoing all change the working array, refresh the
// buttons and the info line, and then store the whole map.
constexpr uint32_t  DK_STR_TITLE      = 38703;
constexpr uint32_t  DK_STR_ACTIONS    = 167;
constexpr uint32_t  DK_STR_KEYS       = 169;
constexpr uint32_t  DK_STR_CAPTURE    = 168;
constexpr uint32_t  DK_STR_ASSIGN     = 20;
constexpr uint32_t  DK_STR_REMOVE     = 21;
constexpr uint32_t  DK_STR_DEFAULTS   = 41930;
constexpr uint32_t  DK_STR_UNDO       = 41982;
constexpr uint32_t  DK_STR_EMPTY      = 1;
constexpr uint32_t  DK_STR_NOW_DOES   = 164;
constexpr uint32_t  DK_STR_UNBOUND    = 165;
constexpr ColorArgb DK_LABEL_COLOUR   = 0xFFFFEAB8;
// The capture box treats codes 9, 18, 20 and 22 specially. The two F codes are the inclusive ends
// of a loop, so 32 to 43 covers twelve keys and must stay one unbroken run.
constexpr uint32_t  DK_KEY_ESCAPE     = 9;
constexpr uint32_t  DK_KEY_BACKSPACE  = 18;
constexpr uint32_t  DK_KEY_ENTER      = 20;
constexpr uint32_t  DK_KEY_TAB        = 22;
constexpr uint32_t  DK_KEY_F1         = 32;
constexpr uint32_t  DK_KEY_F12        = 43;

// Indexed by key, each entry holding an action. An entry equal to its own index means the key is
// unbound: s_keys[40] == 40 says that key 40 does nothing.
uint32_t s_keys[CONST_KEY_MAP_SIZE];
// Set once at creation and not changed by storing, so undo goes back past all edits made on this
// page.
uint32_t s_keysAtOpen[CONST_KEY_MAP_SIZE];
// The key last captured, or -1 for none. It is signed for that reason, so it is tested or cast
// before it serves as an index.
int32_t  s_currKey = -1;
// Number of live pages. The arrays above are shared statics, so a second page at the same time
// would overwrite the first one's edits.
int32_t  s_instance;

FrameId DkChild(FrameId page, uint32_t code) {
    return FrameGetChild(page, code);
}

FrameId DkActionList(FrameId page) {
    return CtlViewGetPageFrame(DkChild(page, DLG_KEY_CHILD_ACTIONS));
}

// Needs a selected row, which the page has from the end of its creation onwards. Do not call it
// before that selection is made.
uint32_t DkSelectedAction(FrameId page) {
    uint32_t   action = 0;
    const bool actionSelected = CtlFrameListGetSelection(DkActionList(page), &action);
    ASSERTMSG(actionSelected, "actionSelected");
    return action;
}

// The parameters are plain pointers, so the length comes from the working array. Both maps must
// hold CONST_KEY_MAP_SIZE entries.
bool DkDiffers(const uint32_t a[], const uint32_t b[]) {
    return std::memcmp(a, b, sizeof(s_keys)) != 0;
}

void DkStore() {
    PrefSetKeyMap(CONST_KEY_MAP_SIZE, s_keys);
}

// The key travels as the row's value, and DkUnbind reads it back from there. The text is only for
// show.
void DkAddKey(FrameId page, uint32_t key) {
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;
    item.value     = key;
    item.row       = CTL_LIST_INDEX_NULL;
    item.text      = ConstKeyGetName(key);
    CtlListInsertRow(DkChild(page, DLG_KEY_CHILD_KEYS), &item);
}

void DkRebuildKeys(FrameId page) {
    // Clearing the list takes the selected row away, so Remove has nothing to act on until a row
    // is picked again.
    FrameEnable(DkChild(page, DLG_KEY_CHILD_REMOVE), 0);
    CtlListClear(DkChild(page, DLG_KEY_CHILD_KEYS));
    const uint32_t action = DkSelectedAction(page);
    // The map runs from key to action, so finding an action's keys means scanning all of it.
    // Several keys may match.
    for (uint32_t k = 0; k < CONST_KEY_MAP_SIZE; ++k)
        if (s_keys[k] == action)
            DkAddKey(page, k);
}

// Makes key the captured one and brings the buttons and the info line into step. Pass refresh as
// true after the map has changed, since only then can the comparisons behind Defaults and Undo
// give a new answer.
void DkUpdate(FrameId page, int32_t key, bool refresh) {
    s_currKey = key;
    if (refresh) {
        FrameEnable(DkChild(page, DLG_KEY_CHILD_DEFAULTS), DkDiffers(s_keys, ConstKeyGetDefaultMap()));
        FrameEnable(DkChild(page, DLG_KEY_CHILD_UNDO), DkDiffers(s_keys, s_keysAtOpen));
    }
    const uint32_t action = DkSelectedAction(page);
    // Assign needs a captured key that may be bound and does not already trigger the selected
    // action. With action A selected, key 40 is refused if s_keys[40] is A and offered if it is 40
    // or another action. The size test comes before the array read.
    const bool     assign = s_currKey != -1 && uint32_t(s_currKey) != DLG_KEY_NEVER_BOUND &&
                        !(uint32_t(s_currKey) < CONST_KEY_MAP_SIZE && s_keys[s_currKey] == action);
    FrameEnable(DkChild(page, DLG_KEY_CHILD_ASSIGN), assign);
    const FrameId info = DkChild(page, DLG_KEY_CHILD_INFO);
    if (s_currKey == -1) {
        CtlTextSetText(info, TextEncodeString(DK_STR_EMPTY));
        return;
    }
    // A captured key past the map cannot reach here: the box passes those on.
    const uint32_t bound  = uint32_t(s_currKey) < CONST_KEY_MAP_SIZE ? s_keys[s_currKey] : uint32_t(s_currKey);
    // An entry equal to its key is shown with the unbound text. Otherwise the info line names the
    // action that an assignment would displace.
    const std::u16string nested(bound == uint32_t(s_currKey) ? TextEncodeString(DK_STR_UNBOUND)
                                                             : ConstKeyGetName(bound));
    CtlTextSetText(info, TextEncodeStringParams(DK_STR_NOW_DOES, 10u, nested.c_str(), 0u));
}

// Takes the action as a parameter, so a notification can pass its own value without asking the
// list.
void DkShowDescription(FrameId page, uint32_t action) {
    CtlTextSetText(DkChild(page, DLG_KEY_CHILD_DESCRIPTION), ConstKeyGetDescription(action));
}

// The encoded string goes in as the creation parameter, which is an integer type, hence the cast
// of the pointer.
FrameId DkLabel(FrameId page, uint32_t code, uint32_t style, uint32_t string, bool coloured) {
    const FrameId label =
        FrameCreate(page, style, code, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)), nullptr);
    if (coloured)
        CtlTextSetColor(label, DK_LABEL_COLOUR);
    return label;
}

void DkButton(FrameId page, uint32_t code, uint32_t style, uint32_t string) {
    FrameCreate(page, style, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(string)), nullptr);
}

void DkCreate(FrameId page) {
    // The test itself raises the count, and the destroy message lowers it again.
    ASSERTMSG(!s_instance++, "!s_instance++");
    const FrameId title = DkLabel(page, DLG_KEY_CHILD_TITLE, 0, DK_STR_TITLE, false);
    FrameSetTextStyle(title, 8);
    // The statics outlive the page, so a key captured in an earlier opening must be forgotten
    // here.
    s_currKey = -1;
    std::memcpy(s_keys, PrefGetKeyMap(), sizeof(s_keys));
    // Copied from the working map, so the two start out equal. That is why Undo can be disabled
    // below without a comparison.
    std::memcpy(s_keysAtOpen, s_keys, sizeof(s_keys));

    DkLabel(page, 1, 0, DK_STR_ACTIONS, true);
    // The actions outnumber the rows the page shows: the list scrolls.
    const FrameId view =
        FrameCreate(page, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, DLG_KEY_CHILD_ACTIONS, UiCtlViewProc, 0, nullptr);
    FrameSubclass(view, UiCtlPanelProc, UI_CTL_PANEL_4);
    CtlViewSetPage(view, 0, CtlFrameListSelectProc, 0);
    const FrameId list = CtlViewGetPageFrame(view);
    for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
        const FrameId item = CtlFrameListAddItem(list, CTL_TEXT_SELECTABLE_STYLE_ONE_LINE, action,
                                                 UiCtlSelectableTextProc, 0);
        CtlTextSelectableSetText(item, ConstKeyGetName(action));
    }
    // Names are decoded apart from being set, so an item's place may change later. DkNotify sorts
    // it again when its text comes in.
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
    DkLabel(page, DLG_KEY_CHILD_DESCRIPTION, 0x40100, DK_STR_EMPTY, false);
    FrameCreate(page, 0, DLG_KEY_CHILD_CAPTURE, DlgKeyCaptureProc, 0, nullptr);
    DkLabel(page, 6, 0, DK_STR_CAPTURE, true);
    DkLabel(page, DLG_KEY_CHILD_INFO, 0x40100, DK_STR_EMPTY, true);
    DkLabel(page, 4, 0, DK_STR_KEYS, true);
    const FrameId keys = FrameCreate(page, 0, DLG_KEY_CHILD_KEYS, UiCtlListProc, 0, nullptr);
    FrameSubclass(keys, UiCtlPanelProc, UI_CTL_PANEL_4);
    DkButton(page, DLG_KEY_CHILD_ASSIGN, 0x444102, DK_STR_ASSIGN);
    DkButton(page, DLG_KEY_CHILD_REMOVE, 0x440102, DK_STR_REMOVE);
    DkButton(page, DLG_KEY_CHILD_DEFAULTS, 0x440100, DK_STR_DEFAULTS);
    DkButton(page, DLG_KEY_CHILD_UNDO, 0x440100, DK_STR_UNDO);
    FrameEnable(DkChild(page, DLG_KEY_CHILD_UNDO), 0);

    // Must precede DkRebuildKeys and DkUpdate, which both assert that an action is selected.
    CtlFrameListSelectItem(list, CONST_KEY_FIRST);
    DkShowDescription(page, CONST_KEY_FIRST);
    DkRebuildKeys(page);
    DkUpdate(page, -1, false);
    // DkUpdate ran with refresh off and left this button alone, but the stored map may already
    // differ from the defaults.
    FrameEnable(DkChild(page, DLG_KEY_CHILD_DEFAULTS), DkDiffers(s_keys, ConstKeyGetDefaultMap()));
}

// Gives the captured key to the selected action. The key's former action loses it without a
// question, while the selected action keeps its other keys.
void DkBind(FrameId page) {
    const uint32_t action = DkSelectedAction(page);
    ASSERTMSG(s_currKey >= 0 && uint32_t(s_currKey) < CONST_KEY_MAP_SIZE, "s_currKey < arrsize(s_keys)");
    s_keys[s_currKey] = action;
    // One added row is enough here. It cannot be a duplicate, because Assign is disabled for a key
    // the action already has.
    DkAddKey(page, uint32_t(s_currKey));
    // An empty box also lets Escape, Enter, Tab and Backspace be captured again, as the box
    // decides by its text length.
    CtlEditSetText(DkChild(page, DLG_KEY_CHILD_CAPTURE), u"");
    DkUpdate(page, -1, true);
    DkStore();
}

void DkUnbind(FrameId page) {
    const FrameId keys = DkChild(page, DLG_KEY_CHILD_KEYS);
    CtlListItem   item{};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    // The row goes in as null and has to come back as a real one, which the assertion below checks
    // before the value is used.
    item.row       = CTL_LIST_INDEX_NULL;
    CtlListGetItem(keys, &item);
    ASSERTMSG(item.row != CTL_LIST_INDEX_NULL, "item.index != CTL_LIST_INDEX_NULL");
    ASSERTMSG(item.value < CONST_KEY_MAP_SIZE, "(unsigned)item.param < arrsize(s_keys)");
    // Writing the key's own number into its entry marks it unbound. For key 40 the entry becomes
    // 40.
    s_keys[item.value] = item.value;
    CtlListRemoveRow(keys, item.row);
    // The captured key stays. If it is the one just removed, the info line turns to unbound and
    // Assign becomes available again.
    DkUpdate(page, s_currKey, true);
    DkStore();
}

// Serves both Defaults and Undo. The selected action and the captured key survive, so the key list
// and the info line are worked out afresh against the new map.
void DkReplace(FrameId page, const uint32_t map[]) {
    std::memcpy(s_keys, map, sizeof(s_keys));
    DkRebuildKeys(page);
    DkUpdate(page, s_currKey, true);
    DkStore();
}

void DkNotify(FrameId page, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case DLG_KEY_CHILD_ACTIONS:
            if (n.notifyId == 9) {
                // Here wparam is the newly selected action. The captured key is kept and tested
                // against this action, but the map is unchanged, so no refresh is needed.
                DkShowDescription(page, uint32_t(n.wparam));
                DkRebuildKeys(page);
                DkUpdate(page, s_currKey, false);
            } else if (n.notifyId == 7) {
                // For this id wparam points to a record from a single list item. Only that item is
                // sorted again, not the whole list.
                const auto* rec = reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam);
                if (rec && rec->notifyId == 10 && rec->value == 0)
                    CtlFrameListResortItem(DkActionList(page), int32_t(rec->itemCode));
            }
            break;
        case DLG_KEY_CHILD_KEYS:
            if (n.notifyId == 18)
                FrameEnable(DkChild(page, DLG_KEY_CHILD_REMOVE), uint32_t(n.wparam) != CTL_LIST_INDEX_NULL);
            break;
        case DLG_KEY_CHILD_CAPTURE:
            // The box sends -1 when it is cleared, and the cast to a signed type keeps that value.
            if (n.notifyId == DLG_KEY_NOTIFY_CAPTURED)
                DkUpdate(page, int32_t(n.wparam), false);
            break;
        case DLG_KEY_CHILD_ASSIGN:
            if (n.notifyId == 7)
                DkBind(page);
            break;
        case DLG_KEY_CHILD_REMOVE:
            if (n.notifyId == 7)
                DkUnbind(page);
            break;
        case DLG_KEY_CHILD_DEFAULTS:
            if (n.notifyId == 7)
                DkReplace(page, ConstKeyGetDefaultMap());
            break;
        case DLG_KEY_CHILD_UNDO:
            if (n.notifyId == 7) {
                uint32_t atOpen[CONST_KEY_MAP_SIZE];
                std::memcpy(atOpen, s_keysAtOpen, sizeof(atOpen));
                DkReplace(page, atOpen);
            }
            break;
        default:
            break;
    }
}

void DkLayout(FrameId page, float W, float H) {
    if (W <= 0 || H <= 0)
        return;
    const float h     = FrameGetFontHeight(page);
    FrameRect   outer = {0, 0, W, H};
    // Placement works on the margins by pointer, so the order of the calls below decides the
    // arrangement. A child that does not exist is skipped.
    auto place = [](FrameId child, uint32_t flags, FrameRect* margins, FrameMarginsParams params = {}) {
        if (child)
            FramePlaceInMargins(child, flags, margins, &params);
    };
    place(DkChild(page, DLG_KEY_CHILD_TITLE), 0x130, &outer);
    FrameShrinkMargins(h, 0x10, &outer);

    // The right column is at least 162 wide and grows to the widest of these three children, so
    // longer translations still fit.
    float column = 162;
    for (uint32_t code : {4u, 7u, 6u})
        if (const FrameId c = DkChild(page, code))
            column = std::max(column, FrameMeasure(c, {W, H}).width);
    FrameRect right = outer;
    // With margins from 0 to 300 and a column of 162, the right part starts at 138. With margins
    // from 0 to 100 it would start at -62, so it is held at 0.
    right.left      = std::max(outer.left, outer.right - column);
    place(DkChild(page, 4), 0x130, &right);
    const FrameMarginsParams fixedWidth{FrameMarginsParams::INPUT_WIDTH_FIXED, 130, 0, 0, 0, 0, 0};
    place(DkChild(page, DLG_KEY_CHILD_UNDO), 0x103, &right, fixedWidth);
    place(DkChild(page, DLG_KEY_CHILD_DEFAULTS), 0x103, &right, fixedWidth);
    FrameShrinkMargins(h / 2, 0x1, &right);
    place(DkChild(page, DLG_KEY_CHILD_REMOVE), 0x103, &right, fixedWidth);
    place(DkChild(page, DLG_KEY_CHILD_ASSIGN), 0x103, &right, fixedWidth);
    FrameShrinkMargins(h / 2, 0x1, &right);
    place(DkChild(page, DLG_KEY_CHILD_INFO), 0x121, &right,
          {FrameMarginsParams::INPUT_HEIGHT_FIXED, 0, 2.5f * h, 0, 0, 0, 0});
    FrameShrinkMargins(h / 2, 0x1, &right);
    place(DkChild(page, DLG_KEY_CHILD_CAPTURE), 0x121, &right);
    place(DkChild(page, 6), 0x121, &right);
    FrameShrinkMargins(h / 2, 0x1, &right);
    // Placed last in this column, so the key list gets the height the other children leave over.
    place(DkChild(page, DLG_KEY_CHILD_KEYS), 0x60, &right);

    FrameRect left = outer;
    // The same split as for the right column. The gap then comes off this side, which leaves the
    // right column its measured width.
    left.right     = std::max(outer.left, outer.right - column);
    FrameShrinkMargins(h, 0x8, &left);
    place(DkChild(page, 1), 0x130, &left);
    place(DkChild(page, DLG_KEY_CHILD_DESCRIPTION), 0x121, &left,
          {FrameMarginsParams::INPUT_HEIGHT_FIXED, 0, 4.5f * h, 0, 0, 0, 0});
    FrameShrinkMargins(h, 0x1, &left);
    place(DkChild(page, DLG_KEY_CHILD_ACTIONS), 0x60, &left);
}

// ---- Capture box ----------------------------------------------------------------------------

void DkRegisterCaptureKeys(FrameId box, bool gained) {
    // One routine for both directions, so that exactly the keys taken on gaining focus are given
    // back on losing it, with the same arguments.
    auto apply = gained ? FrameRegisterKey : FrameUnregisterKey;
    apply(box, DK_KEY_ESCAPE, 1);
    for (uint32_t k = DK_KEY_F1; k <= DK_KEY_F12; ++k)
        apply(box, k, 4);
}

}  // namespace

// Gives -1 while no key is captured.
int32_t DlgKeyGetCapturedKey() {
    return s_currKey;
}

int32_t DlgKeyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId page = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DkCreate(page);
            break;
        case FRAME_MSG_DESTROY:
            // The first test stops the count from going below zero.
            ASSERTMSG(s_instance > 0 && !--s_instance, "!--s_instance");
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            DkNotify(page, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            DkLayout(page, a.contentWidth, a.contentHeight);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId box = hdr->frameId;
    switch (hdr->msgId) {
        // Swallows typed characters. Otherwise the edit control would add the letter itself to the
        // key's name.
        case FRAME_MSG_CHAR:
            return 0;
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlEditProc);
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key      = reinterpret_cast<const uint32_t*>(wparam)[0];
            const bool     showsKey = CtlEditGetTextLength(box) > 0;
            // Such keys cannot be bound and go on to the default handling. DkUpdate relies on this
            // when it indexes the map.
            if (key >= DLG_KEY_NEVER_BOUND)
                break;
            // With a key on show these three keep their usual effect. In an empty box they are
            // captured like any other key, so they can be bound too.
            if ((key == DK_KEY_ESCAPE || key == DK_KEY_ENTER || key == DK_KEY_TAB) && showsKey)
                break;
            // Backspace in an empty box is captured as key 18. Pressed again once its name is
            // showing, it clears the box and tells the page that no key is held.
            if (key == DK_KEY_BACKSPACE && showsKey) {
                CtlEditSetText(box, u"");
                FrameNotifyParent(box, DLG_KEY_NOTIFY_CAPTURED, uintptr_t(-1), 0);
                return 0;
            }
            // The name is shown when its decoded text arrives as a message below. The box is
            // tested again after the request, before the parent hears of the key.
            FrameRequestDecodedText(box, ConstKeyGetName(key), 0);
            if (FrameIsValid(box))
                FrameNotifyParent(box, DLG_KEY_NOTIFY_CAPTURED, key, 0);
            return 0;
        }
        case FRAME_MSG_KEY_FOCUS:
            DkRegisterCaptureKeys(box, wparam != 0);
            break;
        case FRAME_MSG_DECODED_TEXT:
            CtlEditSetText(box, reinterpret_cast<const FrameMsgDecodedText*>(wparam)->text);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
