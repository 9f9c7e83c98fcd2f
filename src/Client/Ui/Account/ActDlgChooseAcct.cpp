/*
 * Offers the portal's account aliases in a scrolling list and reports the one picked, or a cancel,
 * to the parent frame. The dialog keeps no record of the current selection: it asks the list for
 * the selected item's code and then asks that item's frame for its name by message. Whenever the
 * list reports a change, the state of the log-in button is worked out afresh from that answer.
 * Logging in copies the name, sets the issued flag and passes the parent a pointer to the copy;
 * closing the dialog is left to the parent's side.
 */
#include "Client/Ui/Account/ActDlgChooseAcct.h"

#include <string>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/Controls/GmCtl.h"
#include "Client/Ui/Store/VnAcctName.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CHOOSE_STR_PROMPT  = 88097;
constexpr uint32_t CHOOSE_STR_CANCEL  = 24;
constexpr uint32_t CHOOSE_STR_LOGIN   = 173;
constexpr uint32_t CHOOSE_URL_SUPPORT = 10;
constexpr uint32_t CHOOSE_FLAG_ISSUED = 0x4;
constexpr ColorArgb CHOOSE_TEXT_HOVER = 0xFFF0F0F0;
constexpr ColorArgb CHOOSE_TEXT       = 0xFFFFEAB8;

// Per-dialog state. Once CHOOSE_FLAG_ISSUED is set nothing in this code clears it, so one dialog
// instance hands out at most one choice.
struct ChooseObj {
    uint32_t       flags = 0;
    // Backs the pointer sent with ACT_CHOOSE_NOTIFY_CHOSEN, so it has to live in the instance and
    // not on the stack of ChooseLogIn.
    std::u16string chosen;
};

struct ChooseItem {
    std::u16string name;
};

// Returns false when there is no list, no selection or no answer from the item, and leaves *name
// untouched in those cases. On success the name is copied, so it does not depend on the item frame
// staying alive.
bool ChooseSelected(FrameId dlg, std::u16string* name) {
    const FrameId list = ActDlgChooseAcctList(dlg);
    uint32_t      code = 0;
    if (!list || !CtlFrameListGetSelection(list, &code))
        return false;
    const char16_t* text = nullptr;
    // The item writes the address of its own string into text while the message is being sent;
    // text stays null if nothing answers.
    FrameSendMsg(CtlFrameListGetItemFrameId(list, code), VN_ACCT_MSG_NAME, reinterpret_cast<uintptr_t>(&text), 0);
    if (!text)
        return false;
    *name = text;
    return true;
}

// Signing in again as the account already in use would change nothing.
void ChooseUpdateLogin(FrameId dlg, const ChooseObj* obj) {
    std::u16string  name;
    // The issued flag is tested first, so after a choice the button goes off whatever the list has
    // selected.
    bool            enable  = !(obj->flags & CHOOSE_FLAG_ISSUED) && ChooseSelected(dlg, &name);
    const auto*     current = CharCliGetAcctNameData();
    // Without a current account name there is nothing to compare with, and any selected alias may
    // log in.
    if (enable && current && current->name && name == current->name)
        enable = false;
    // The first selection comes while the list is made, before the buttons.
    if (const FrameId login = FrameGetChild(dlg, ACT_CHOOSE_BTN_LOGIN))
        FrameEnable(login, enable);
}

// The list is filled and its first item selected before the buttons exist, so the caller must run
// ChooseUpdateLogin once more afterwards to give the log-in button its starting state.
void ChooseCreate(FrameId dlg) {
    FrameCreate(dlg, 256, ACT_CHOOSE_TXT_PROMPT, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(dlg, ACT_CHOOSE_TXT_PROMPT), TextEncodeString(CHOOSE_STR_PROMPT));
    const FrameId view = FrameCreate(dlg, 0, ACT_CHOOSE_LIST, UiCtlViewProc, 0, nullptr);
    CtlViewSetPage(view, 0x20000, CtlFrameListSelectProc, 0);
    const FrameId list = CtlViewGetPageFrame(view);
    // The comparer goes in before the items, so the first item looked up below is first by name
    // and not by portal index.
    CtlFrameListSetSortHandler(list, VnAcctNameCompare);
    GcPortalAliases aliases{nullptr, 0};
    GcApiGetPortalAccounts(&aliases);
    // The item code is the alias's index in the portal's array, and null entries leave gaps: A,
    // null, C gives codes 0 and 2.
    for (uint32_t i = 0; i < aliases.count; ++i)
        if (aliases.list && aliases.list[i])
            CtlFrameListAddItem(list, 0, i, ActDlgChooseAcctItemProc, reinterpret_cast<uintptr_t>(aliases.list[i]));
    // With an empty list first stays 0, nothing is selected and log-in ends up disabled.
    FrameId  first = 0;
    uint32_t code  = 0;
    CtlFrameListGetAdjacentItem(list, 2, 0, &first, &code);
    if (first)
        CtlFrameListSelectItem(list, code);
    FrameCreate(dlg, 0x40100, ACT_CHOOSE_BTN_CANCEL, UiCtlBtnProc, uintptr_t(TextEncodeString(CHOOSE_STR_CANCEL)),
                nullptr);
    FrameCreate(dlg, 0x40100, ACT_CHOOSE_BTN_LOGIN, UiCtlBtnProc, uintptr_t(TextEncodeString(CHOOSE_STR_LOGIN)),
                nullptr);
}

// Must not run twice for one dialog; the disabled button normally sees to that and the assertion
// checks it. Without a selection it returns with the flag still clear, so the user can try again.
void ChooseLogIn(FrameId dlg, ChooseObj* obj) {
    ASSERTMSG(!(obj->flags & CHOOSE_FLAG_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    if (!ChooseSelected(dlg, &obj->chosen))
        return;
    // The flag is set before the update, which is what makes ChooseUpdateLogin turn the button
    // off. The parent is told last, and nothing here touches obj after that.
    obj->flags |= CHOOSE_FLAG_ISSUED;
    ChooseUpdateLogin(dlg, obj);
    FrameNotifyParent(dlg, ACT_CHOOSE_NOTIFY_CHOSEN, reinterpret_cast<uintptr_t>(obj->chosen.c_str()), 0);
}

// Positions count up from the bottom left. With a font height of 16 and a height of 300, m is 8
// and line is 24: the buttons span 8 to 36, the list 44 to 236 and the prompt 244 to 292.
void ChooseLayout(FrameId dlg, float width, float height) {
    const float f    = FrameGetFontHeight(dlg);
    const float m    = f * 0.5f;
    const float line = f * 1.5f;
    const float bw   = 120;
    const float top  = height - m - 2 * line;
    auto place = [dlg](uint32_t code, float x, float y, float w, float h) {
        FrameSetAnchoredRect(FrameGetChild(dlg, code), {x, y}, {w, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    };
    place(ACT_CHOOSE_TXT_PROMPT, m, top, width - 2 * m, 2 * line);
    const float listBottom = m + line + 4 + m;
    // The list takes what is left between buttons and prompt, cut off at 0 so that a very low
    // dialog does not give a negative height.
    place(ACT_CHOOSE_LIST, m, listBottom, width - 2 * m, top - m - listBottom > 0 ? top - m - listBottom : 0);
    place(ACT_CHOOSE_BTN_LOGIN, width * 0.5f - bw - m, m, bw, line + 4);
    place(ACT_CHOOSE_BTN_CANCEL, width * 0.5f + m, m, bw, line + 4);
}

}  // namespace

FrameId ActDlgChooseAcctList(FrameId dlg) {
    return CtlViewGetPageFrame(FrameGetChild(dlg, ACT_CHOOSE_LIST));
}

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ChooseObj* obj = CtlInstanceCreate<ChooseObj>(hdr);
        ChooseCreate(id);
        ChooseUpdateLogin(id, obj);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Messages that arrive while no instance exists have no state to work on and get the default
    // handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    ChooseObj* obj = CtlInstanceGet<ChooseObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ChooseObj>(hdr);
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            ChooseLayout(id, a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode == ACT_CHOOSE_BTN_LOGIN && n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                ChooseLogIn(id, obj);
                return 0;
            }
            if (n.childCode == ACT_CHOOSE_BTN_CANCEL && n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                FrameNotifyParent(id, ACT_CHOOSE_NOTIFY_CANCEL, 0, 0);
                return 0;
            }
            if (n.childCode == ACT_CHOOSE_TXT_PROMPT && n.notifyId == 8 && n.wparam == 1)
                UiLaunchUrl(CHOOSE_URL_SUPPORT);
            // The list's own notifications come through its view.
            if (n.childCode == ACT_CHOOSE_LIST && n.notifyId == 9) {
                ChooseUpdateLogin(id, obj);
            } else if (n.childCode == ACT_CHOOSE_LIST && n.notifyId == 7) {
                // An item's notification arrives wrapped in the list's. Id 9 is what the item
                // sends when bit 0 of the mouse flags is set; it is forwarded to the log-in button
                // instead of calling ChooseLogIn, which asserts that nothing has been issued yet.
                const auto* item = reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam);
                if (item && item->notifyId == 9)
                    FrameSendMsg(FrameGetChild(id, ACT_CHOOSE_BTN_LOGIN), 85, 0, 0);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* name = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam));
        ASSERTMSG(name, "name");
        // The name is copied into the item, so the portal's array is not needed after creation.
        CtlInstanceCreate<ChooseItem>(hdr)->name = name;
        const FrameId highlight = FrameCreate(id, 0, 0, GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(highlight, -1);
        const FrameId text = FrameCreate(id, 0x20300, 1, CtlTextProc, 0, nullptr);
        CtlTextSetUnencodedText(text, name);
        CtlTextSetColor(text, CHOOSE_TEXT);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    ChooseItem* item = CtlInstanceGet<ChooseItem>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ChooseItem>(hdr);
            break;
        // The pointer handed out belongs to the item and is good only while the item lives;
        // ChooseSelected copies it at once.
        case VN_ACCT_MSG_NAME:
            *reinterpret_cast<const char16_t**>(wparam) = item->name.c_str();
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            FrameNotifyParent(id, (m.flags & 1) ? 9 : 8, 0, 0);
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            CtlTextSetColor(FrameGetChild(id, 1), wparam ? CHOOSE_TEXT_HOVER : CHOOSE_TEXT);
            break;
        case FRAME_MSG_MEASURE: {
            // The default handling runs first and its result is then overwritten: full available
            // width, fixed height.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            auto*         m = reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m->result      = {m->availWidth, ACT_CHOOSE_ITEM_HEIGHT};
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
