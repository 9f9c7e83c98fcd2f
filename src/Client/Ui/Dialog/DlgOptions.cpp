// The options dialog: a title and a page control whose pages are made when
// the dialog is; the page shown last comes back at the next opening, and the
// dialog's placement is kept in a window preference.
#include "Client/Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Prop.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t DO_STR_TITLE       = 1346;
constexpr uint32_t DO_STYLE_PAGES     = 0x20000;
constexpr uint32_t DO_PLACED          = 12;  // window record flags of a stored placement
constexpr uint32_t DO_WINDOW_ATTRIBUTE = 0x40;

// Held in memory and not in a preference, so it is 0 again at each program start. Both the pregame
// and the in-game dialog use it.
int32_t s_lastPage;

// A null proc gives a page with a disabled tab. With inView set, proc runs as an item of a frame
// list inside a view instead of being the page's own procedure.
struct DoPage {
    int32_t   page;
    uint32_t  tab;
    FrameProc proc;
    bool      inView;
};

// A page whose tab stays disabled until its procedure is built.
int32_t DoEmptyPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// The pregame dialog has its own window record, so moving one dialog leaves the other's placement
// alone. Loading and storing both go through here and must agree.
uint32_t DoWindowPref(uint32_t style) {
    return (style & DLG_OPTIONS_STYLE_PREGAME) ? DLG_OPTIONS_WINDOW_PREF_PREGAME : DLG_OPTIONS_WINDOW_PREF;
}

void DoBroadcastLayoutShown(bool shown) {
    FrameBroadcastMsg(UI_MSG_LAYOUT_SHOWN, shown ? 1 : 0, 0);
}

// Adds the tab even when there is no procedure, then disables it and returns before any content is
// made. For an inView page the page frame is the view, and the real procedure is added to the list
// inside it afterwards.
void DoAddPage(FrameId pages, const DoPage& p) {
    CtlPageItem item{};
    item.btnParam = reinterpret_cast<uintptr_t>(TextEncodeString(p.tab));
    item.code     = p.page;
    item.proc     = p.proc ? (p.inView ? UiCtlViewProc : p.proc) : DoEmptyPageProc;
    const FrameId frame = CtlPageAddPage(pages, &item);
    if (!p.proc) {
        CtlPageEnablePage(pages, p.page, false);
        return;
    }
    if (p.inView) {
        CtlViewSetPage(frame, 0, CtlFrameListProc, 0);
        CtlFrameListAddItem(CtlViewGetPageFrame(frame), 0, 0, p.proc, 0);
    }
}

void DoCreate(FrameId dlg, uint32_t style) {
    FrameSetGamepadFlags(dlg, 0, 8);
    const FrameId title = FrameCreate(
        dlg, 0, DLG_OPTIONS_CHILD_TITLE, CtlTextProc,
        reinterpret_cast<uintptr_t>(TextEncodeStringParams(DO_STR_TITLE, 1u, PropGetBuildId(), 7u, PropGetProductCode(), 0u)),
        nullptr);
    FrameSendMsg90(title, 16);
    const FrameId pages = FrameCreate(dlg, DO_STYLE_PAGES, DLG_OPTIONS_CHILD_PAGES, UiCtlTabPageProc, 0, nullptr);

    // Before a game the keys and layout pages get a null procedure, which DoAddPage turns into
    // disabled tabs.
    const bool     pregame = style & DLG_OPTIONS_STYLE_PREGAME;
    const DoPage   list[]  = {
        {DLG_OPTIONS_PAGE_GENERAL, 38697, DlgOptGeneralProc, true},
        {DLG_OPTIONS_PAGE_GRAPHICS, 38700, DlgOptGrProc, true},
        {DLG_OPTIONS_PAGE_SOUND, 38701, DlgOptSoundProc, true},
        {DLG_OPTIONS_PAGE_KEYS, 38699, pregame ? nullptr : DlgKeyProc, false},
        {DLG_OPTIONS_PAGE_LAYOUT, 38698, pregame ? nullptr : DlgCustomizeProc, false},
    };
    for (const DoPage& p : list)
        DoAddPage(pages, p);
    if (FeatureIsEnabled(FEATURE_GAMEPAD))
        DoAddPage(pages, {DLG_OPTIONS_PAGE_GAMEPAD, 79605, DlgOptGamepadProc, true});

    // The layout style opens straight on the layout page, whatever was shown last. Otherwise the
    // last page is selected if it is enabled here: a keys page remembered from a game is passed
    // over in the pregame dialog.
    if (style & DLG_OPTIONS_STYLE_LAYOUT) {
        CtlPageSelectPage(pages, DLG_OPTIONS_PAGE_LAYOUT);
        DoBroadcastLayoutShown(true);
    } else if (CtlPageIsPageEnabled(pages, s_lastPage)) {
        CtlPageSelectPage(pages, s_lastPage);
        DoBroadcastLayoutShown(s_lastPage == DLG_OPTIONS_PAGE_LAYOUT);
    }

    // Zeroed first, so a record that isn't filled in has flags 0 and fails the test below. Flags
    // 12 and 13 are accepted, the second being a placement with the shown bit set.
    PrefWindow stored{};
    PrefGetWindow(DoWindowPref(style), &stored);
    // The record holds two corners while FrameSetRect takes a position and a size: {100, 50, 500,
    // 350} becomes position 100, 50 and size 400 by 300.
    if (stored.flags == DO_PLACED || stored.flags == DO_PLACED + 1)
        FrameSetRect(dlg, {stored.f1, stored.f2}, {stored.f3 - stored.f1, stored.f4 - stored.f2});
}

// Offsets are from the parent's lower-left corner, so the stored rectangle
// {x0, y0, x1, y1} is the frame's own, y up.
void DoStorePlacement(FrameId dlg, uint32_t style) {
    const uint32_t pref = DoWindowPref(style);
    FramePoint     offset{};
    FrameSize      size{};
    FrameGetMetrics(dlg, &offset, &size, nullptr, nullptr);
    PrefWindow window{};
    // PrefSetWindow gets a whole record, so the shown and attribute bits are read back and carried
    // over; otherwise a move would clear them. A shown window without the attribute gets 12 | 1 =
    // 13.
    window.flags = DO_PLACED | (PrefGetWindowShown(pref) ? 1u : 0u) |
                   (PrefGetWindowAttribute(pref) ? DO_WINDOW_ATTRIBUTE : 0u);
    window.f1 = offset.x;
    window.f2 = offset.y;
    window.f3 = offset.x + size.width;
    window.f4 = offset.y + size.height;
    PrefSetWindow(pref, window);
}

void DoLayout(FrameId dlg, float W, float H) {
    // With no area to share out, the children keep the placement they have.
    if (W <= 0 || H <= 0)
        return;
    FrameRect          margins = {0, 0, W, H};
    FrameMarginsParams top{};
    if (const FrameId title = FrameGetChild(dlg, DLG_OPTIONS_CHILD_TITLE))
        FramePlaceInMargins(title, 0x105, &margins, &top);
    // The height is taken from margins after the title has been placed, so this order matters.
    // Without a title child the margins are still the full content box and the pages get all of H.
    FrameMarginsParams rest{FrameMarginsParams::INPUT_HEIGHT_FIXED, 0, margins.top - margins.bottom, 0, 0, 0, 0};
    if (const FrameId pages = FrameGetChild(dlg, DLG_OPTIONS_CHILD_PAGES))
        FramePlaceInMargins(pages, 0x105, &margins, &rest);
}

}  // namespace

int32_t DlgOptionsGetLastPage() {
    return s_lastPage;
}

// Takes any number; DoCreate checks that the page is enabled before selecting it.
void DlgOptionsSetLastPageForTest(int32_t page) {
    s_lastPage = page;
}

// Handled messages also go on to FrameDefProc, since each case ends in a break.
int32_t DlgOptionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId dlg = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            DoCreate(dlg, hdr->style);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode == DLG_OPTIONS_CHILD_PAGES && n.notifyId == 7) {
                // A dialog opened in the layout style doesn't change the remembered page, so the
                // next ordinary opening returns to the user's earlier one. The broadcast below
                // goes out in either case.
                if (!(hdr->style & DLG_OPTIONS_STYLE_LAYOUT))
                    s_lastPage = CtlPageGetCurrentPage(n.childId);
                DoBroadcastLayoutShown(int32_t(n.wparam) == DLG_OPTIONS_PAGE_LAYOUT);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            DoLayout(dlg, a.contentWidth, a.contentHeight);
            break;
        }
        // The placement is stored once a move or resize has ended, not at each step of the drag.
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            DoStorePlacement(dlg, hdr->style);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
