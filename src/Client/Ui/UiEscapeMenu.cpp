// The menu Escape opens over a screen: go back, leave the game for the
// character selection, log out, or quit. The root takes the choice (its
// notification 6 + the button's code).
#include "Base/Rtl/Assert.h"
#include "Client/Ui/Char/UiChDialogLayout.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Text/Text.h"

namespace {

using EL = Ui::CLayout;

constexpr uint32_t ESCAPE_MENU_STR_TEXT = 1145;
constexpr float    MENU_MARGIN     = 10;
constexpr float    MENU_BUTTON_W   = 150;

// code is both the button's child code and the offset added to UI_ESCAPE_NOTIFY_BASE when its
// click is reported.
struct EscapeMenuButton {
    uint32_t code, stringId, style;
};
// Character selection is offered only from inside the game.
constexpr EscapeMenuButton MENU_BUTTONS[] = {
    {UI_ESCAPE_BTN_RESUME, 79596, 0x642000},
    {UI_ESCAPE_BTN_CHAR_SELECT, 58772, 0x640000},
    {UI_ESCAPE_BTN_LOG_OUT, 79595, 0x644000},
    {UI_ESCAPE_BTN_QUIT, 79594, 0x648000},
};

// Belongs to one menu frame: allocated on its create message, kept in the frame's parameter word
// and deleted on destroy.
struct EscapeMenu {
    EL layout;
};

// Gives null while no object is stored, so messages that arrive before creation or after
// destruction have to be checked for it.
EscapeMenu* EscapeMenuOf(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<EscapeMenu*>(*hdr->param) : nullptr;
}

// Creates the text and the buttons and enters them in the layout by child code, stacked in one
// column. Every Begin needs its End, for the rows as well as the column.
void EscapeMenuBuild(FrameId frame, uint32_t state, EL* layout) {
    FrameCreate(frame, 0x24000, UI_ESCAPE_TEXT, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(ESCAPE_MENU_STR_TEXT)),
                nullptr);
    layout->SetFrame(frame);
    layout->Clear();
    layout->BeginColumn(EL::PLACE_FILL, EL::PLACE_TOP, true);
    layout->AddFrame(UI_ESCAPE_TEXT, EL::PLACE_FILL, EL::PLACE_TOP, true)
        ->SetMargins(MENU_MARGIN, MENU_MARGIN, MENU_MARGIN, MENU_MARGIN);
    for (const EscapeMenuButton& b : MENU_BUTTONS) {
        // Skips before the button or its row exists, so the other buttons close up without a gap.
        if (b.code == UI_ESCAPE_BTN_CHAR_SELECT && state != UI_STATE_IN_GAME)
            continue;
        FrameCreate(frame, b.style, b.code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(b.stringId)),
                    nullptr);
        // A row for each button lets it sit centred at its fixed width while the column itself
        // fills the frame.
        layout->BeginRow(EL::PLACE_CENTER, EL::PLACE_TOP, true);
        layout->AddFrame(b.code, EL::PLACE_LEFT, EL::PLACE_TOP, true)->SetDims({MENU_BUTTON_W, 0}, EL::DIMS_FIXED);
        layout->End();
    }
    layout->End();
}

}  // namespace

int32_t UiEscapeMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefDlgProc;
            break;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            auto* menu  = new EscapeMenu{};
            *hdr->param = reinterpret_cast<uintptr_t>(menu);
            FrameSubclass(frame, UiCtlDlgProc, 0);
            // The opener passes the UI state as the create parameter. Without one the state is
            // UI_STATE_NONE, and character selection is left out.
            const uintptr_t state = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : uintptr_t(UI_STATE_NONE);
            EscapeMenuBuild(frame, uint32_t(state), &menu->layout);
            break;
        }
        case FRAME_MSG_DESTROY:
            // Deleting null does nothing, and the cleared word makes later messages fall back to
            // the default handling.
            delete EscapeMenuOf(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_RECT_APPLY:
        case FRAME_MSG_MEASURE:
            // Measuring and placing use the same layout, so the size reported agrees with where
            // the children go.
            if (EscapeMenu* menu = EscapeMenuOf(hdr)) {
                int32_t result = 0;
                UiChDialogLayoutMsg(&menu->layout, hdr, wparam, lparam, 0, 0, &result);
                return result;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The range test relies on the button codes lying together between RESUME and QUIT; a
            // code added outside it would be ignored.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK && n.childCode >= UI_ESCAPE_BTN_RESUME &&
                n.childCode <= UI_ESCAPE_BTN_QUIT) {
                // The root may destroy the menu while it answers.
                FrameNotifyParent(frame, UI_ESCAPE_NOTIFY_BASE + n.childCode, 0, 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
