/*
 * Shows the agreement text for a territory and reports accept, with the agreement's version, or
 * decline to the parent. Load opens the file, locks its text in memory and enables Accept only if
 * there are characters to show; while the file is not available or not ready, a timer brings Load
 * round again. Layout breaks the locked text into lines for the current view width and adds one
 * list item per line. The items point into the locked text, so they have to be cleared before it
 * is unlocked. A screen metrics message unloads everything and goes through the same steps again.
 */
#include "Client/Ui/Account/ActDlgEula.h"

#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/ConstEula.h"
#include "Client/Download/DnApi.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t STR_TITLE      = 82;
constexpr uint32_t STR_ACCEPT     = 83;
constexpr uint32_t STR_DECLINE    = 84;
constexpr uint32_t LINE_STYLE     = 9;   // the measure's text style
constexpr uint32_t LINE_DRAW      = 6;   // the line's text style
constexpr uint32_t LINE_FONT      = 16;
constexpr float    VIEW_MARGIN    = 20.0f;
constexpr float    UNBOUNDED      = 100000.0f;
constexpr float    LINE_EXTRA     = 2.0f;
// Used between ActDlgEulaGetText and ActDlgEulaProc; both outputs must be valid pointers, as the
// handler writes them without a check.
constexpr uint32_t MSG_GET_TEXT   = 1100;  // P1: const char16_t** out, P2: uint32_t* chars
// How soon a dialog whose file is still on its way, or whose view is not
// placed yet, tries again.
constexpr uint32_t TIMER_RETRY    = 0;
constexpr float    FILE_RETRY_SECONDS = 0.25f;

// Owns the open file and the lock on its text. The file and text pointers are either all null or
// describe one open file, and chars is 0 whenever there is no text.
struct EulaData {
    uint32_t        territory = 0;
    HFile           file      = nullptr;
    // Kept apart from text because unlocking takes the pointer that locking returned, while text
    // may have moved one character on.
    const char16_t* locked    = nullptr;  // what FileLockText gave
    const char16_t* text      = nullptr;  // past the byte-order mark
    uint32_t        chars     = 0;
    uint32_t        version   = 0;
    bool            asked     = false;  // the file was asked of the file servers
};

FrameId Page(FrameId dlg) {
    return CtlViewGetPageFrame(FrameGetChild(dlg, ACT_DLG_EULA_TEXT));
}

// Unlocks before closing, since the lock belongs to the open file. The fields are reset so that a
// second call does nothing and the assertions in Load hold; territory, version and asked survive.
void Release(EulaData* obj) {
    if (obj->locked)
        FileUnlock(obj->file, obj->locked);
    if (obj->file)
        HandleClose(HandleRecOf(obj->file));
    obj->locked = obj->text = nullptr;
    obj->file   = nullptr;
    obj->chars  = 0;
}

void Unload(FrameId dlg, EulaData* obj) {
    // The line items point into the text: they go before it is released.
    if (const FrameId page = Page(dlg))
        CtlFrameListClear(page);
    Release(obj);
}

// Expects nothing to be loaded, so call it on a fresh dialog, after Unload, or while file is still
// null. It either ends with a locked text, sets the retry timer, or logs an error and gives up.
void Load(FrameId dlg, EulaData* obj) {
    ASSERTMSG(!obj->file, "!m_file");
    ASSERTMSG(!obj->text, "!m_text");
    uint32_t fileId = 0;
    const bool known = ActDlgEulaFile(obj->territory, TextGetLanguage(), &fileId, &obj->version);
    // For an unknown territory fileId stays 0 and no file is opened, which leads to the error
    // branch below.
    if (known && FileArchiveHasDefault())
        obj->file = FileOpenId(fileId, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, nullptr);
    if (!obj->file && known && fileId && FileArchiveHasDefault()) {
        // The archive fills from the file servers as files are needed: a
        // file not there yet is asked for, and the dialog looks again until
        // it comes (Accept stays disabled meanwhile).
        if (!obj->asked) {
            // The asked flag keeps the retries, one every 0.25 seconds, from requesting the same
            // file each time.
            LogMsg(LOG_DEBUG, "User agreement: file %u is not in the archive yet, asked for", fileId);
            DnRequestFiles(1, &fileId, DOWNLOAD_FLAG_URGENT);
            obj->asked = true;
        }
        FrameSetTimer(dlg, TIMER_RETRY, FILE_RETRY_SECONDS);
    } else if (!obj->file) {
        // No timer is set here: without a usable file id or a default archive, waiting would not
        // help.
        LogMsg(LOG_ERROR, "User agreement: file %u cannot be read", fileId);
    } else if (!FileIsReady(obj->file)) {
        // A file that opens but is not ready is closed again. The null handle is what makes the
        // timer handler call Load and open it afresh.
        HandleClose(HandleRecOf(obj->file));
        obj->file = nullptr;
        FrameSetTimer(dlg, TIMER_RETRY, FILE_RETRY_SECONDS);
    }
    if (obj->file) {
        uint32_t bytes = 0;
        obj->locked    = FileLockText(obj->file, &bytes);
        obj->text      = obj->locked;
        // The length is the file layer's, never a search for a terminator.
        obj->chars = obj->text ? bytes / 2 : 0;
        // Characters are two bytes each: 2002 bytes give 1001 characters, and 1000 once a leading
        // byte-order mark is skipped. The count is tested first so that an empty file is not read.
        if (obj->chars && obj->text[0] == 0xFEFF) {
            ++obj->text;
            --obj->chars;
        }
        LogMsg(LOG_DEBUG, "User agreement: file %u, %u characters", fileId, obj->chars);
    }
    // Runs on every path through Load, so Accept is also switched off when a reload finds no text.
    FrameEnable(FrameGetChild(dlg, ACT_DLG_EULA_ACCEPT), obj->chars != 0);
}

// Rebuilds all lines for the present width. It may run any number of times, since the list is
// cleared before lines are added, and it does nothing until Load has found a text.
void Layout(FrameId dlg, const EulaData* obj) {
    const FrameId page = Page(dlg);
    if (!obj->text || !page)
        return;
    CtlFrameListClear(page);
    const FrameRect view  = FrameGetContentRect(FrameGetChild(dlg, ACT_DLG_EULA_TEXT));
    // The margin comes off before the text is broken: a view 420 wide gives lines of up to 400.
    const float     width = (view.right - view.left) - VIEW_MARGIN;
    if (width < 1) {
        // The dialog is placed before its view: measured now, every
        // character would stand on a line of its own. The next tick has it.
        FrameSetTimer(dlg, TIMER_RETRY, 0.0f);
        // The file is already open at this point, so the next tick skips Load and only repeats the
        // layout.
        return;
    }
    // Local on purpose: each item copies its FrameTextLine while it is being created, so the
    // vector may go when this returns.
    std::vector<FrameTextLine> lines;
    FrameTextParams params{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    // The rectangle reaches from 0 down to -100000, so lines that lie below the visible view are
    // returned as well.
    FrameMeasureText(page, obj->text, obj->chars, FrameRect{0, -UNBOUNDED, width, 0}, 0, LINE_STYLE, 0, &params);
    for (uint32_t i = 0; i < lines.size(); ++i)
        CtlFrameListAddItem(page, 0, i, ActDlgEulaLineProc, reinterpret_cast<uintptr_t>(&lines[i]));
}

// Both buttons go off before the parent is notified, so a further click does not send a second
// answer. The dialog does not close itself.
void Answer(FrameId dlg, const EulaData* obj, bool accepted) {
    FrameEnable(FrameGetChild(dlg, ACT_DLG_EULA_ACCEPT), 0);
    FrameEnable(FrameGetChild(dlg, ACT_DLG_EULA_DECLINE), 0);
    if (accepted)
        FrameNotifyParent(dlg, ACT_DLG_EULA_NOTIFY_ACCEPTED, obj->version, 0);
    else
        FrameNotifyParent(dlg, ACT_DLG_EULA_NOTIFY_DECLINED, 0, 0);
}

}  // namespace

bool ActDlgEulaFile(uint32_t territory, uint32_t language, uint32_t* fileId, uint32_t* version) {
    *fileId  = 0;
    *version = 0;
    if (territory >= CONST_EULAS)
        return false;
    // A language outside the table uses the file in column 0. The version belongs to the
    // territory's row and is the same for all its languages.
    const ConstEulaRow* row = ConstEulaGet(territory);
    *fileId                 = row->file[language < CONST_EULA_LANGUAGES ? language : 0];
    *version                = row->version;
    return true;
}

// The pointer leads into the dialog's locked text. It goes stale when the dialog is destroyed or
// reloads on a screen metrics message, so callers should not keep it.
const char16_t* ActDlgEulaGetText(FrameId dlg, uint32_t* chars) {
    const char16_t* text = nullptr;
    *chars               = 0;
    FrameSendMsg(dlg, MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&text), reinterpret_cast<uintptr_t>(chars));
    return text;
}

int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            EulaData* obj  = CtlInstanceCreate<EulaData>(hdr);
            obj->territory = uint32_t(CtlCreateParam(wparam));
            // The dialog is still built for such a territory: Load then finds no file and leaves
            // Accept disabled, and only Decline can be answered.
            if (obj->territory >= CONST_EULAS)
                LogMsg(LOG_ERROR, "User agreement: territory %u has no agreement", obj->territory);
            const FrameId title = FrameCreate(id, 0, ACT_DLG_EULA_TITLE, CtlTextProc,
                                              uintptr_t(TextEncodeString(STR_TITLE)), u"TxtTitle");
            FrameSetTextStyle(title, 8);
            const FrameId view = FrameCreate(id, 0x20000, ACT_DLG_EULA_TEXT, UiCtlViewProc, 0, u"TxtEula");
            CtlViewSetPage(view, 0, CtlFrameListProc, 0);
            FrameCreate(id, 0x44000, ACT_DLG_EULA_ACCEPT, UiCtlBtnProc, uintptr_t(TextEncodeString(STR_ACCEPT)),
                        u"BtnAccept");
            FrameCreate(id, 0x42000, ACT_DLG_EULA_DECLINE, UiCtlBtnProc, uintptr_t(TextEncodeString(STR_DECLINE)),
                        u"BtnDecline");
            // Comes after the children because it ends by setting the state of the Accept button.
            // The lines are laid out later, when the dialog gets its rectangle.
            Load(id, obj);
            FrameApplyForm(id, u"ActDlgEula");
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            break;
        }
        case FRAME_MSG_DESTROY: {
            // EulaData has no destructor, so the lock and the handle must be given back before the
            // instance is destroyed.
            Release(CtlInstanceGet<EulaData>(hdr));
            CtlInstanceDestroy<EulaData>(hdr);
            break;
        }
        case MSG_GET_TEXT: {
            const EulaData* obj = CtlInstanceGet<EulaData>(hdr);
            *reinterpret_cast<const char16_t**>(wparam) = obj->text;
            *reinterpret_cast<uint32_t*>(lparam)        = obj->chars;
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            // The default handling runs before Layout, which needs the view's own width; if that
            // is still below 1, Layout sets a timer.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            Layout(id, CtlInstanceGet<EulaData>(hdr));
            return r;
        }
        case FRAME_MSG_SCREEN_METRICS: {
            EulaData* obj = CtlInstanceGet<EulaData>(hdr);
            // The order matters: Unload removes the lines and releases the file, which Load
            // requires, and Layout then needs the new text.
            Unload(id, obj);
            obj->asked = false;  // another language may name another file
            Load(id, obj);
            Layout(id, obj);
            break;
        }
        case FRAME_MSG_TIMER: {
            EulaData* obj = CtlInstanceGet<EulaData>(hdr);
            // One timer code serves both waits. A null file means the file is still awaited;
            // otherwise only the layout has to be repeated.
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code == TIMER_RETRY) {
                if (!obj->file)
                    Load(id, obj);
                Layout(id, obj);
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK &&
                (n.childCode == ACT_DLG_EULA_ACCEPT || n.childCode == ACT_DLG_EULA_DECLINE))
                Answer(id, CtlInstanceGet<EulaData>(hdr), n.childCode == ACT_DLG_EULA_ACCEPT);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// One line of the agreement. The item copies the line record, but the record's start still points
// into the dialog's locked text, so an item must not outlive that lock.
int32_t ActDlgEulaLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* line = reinterpret_cast<const FrameTextLine*>(CtlCreateParam(wparam));
            ASSERTMSG(line, "data.createParam");
            ASSERTMSG(line->start, "m_lineData.text");
            *CtlInstanceCreate<FrameTextLine>(hdr) = *line;
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<FrameTextLine>(hdr);
            break;
        case FRAME_MSG_CONTENT_REBUILD: {
            const FrameTextLine* line = CtlInstanceGet<FrameTextLine>(hdr);
            const FrameRect      rect = FrameGetContentRect(id);
            // The text is drawn by count, not up to a terminator, because the line ends in the
            // middle of the locked text.
            FrameContentAddText(id, line->start, int32_t(line->drawn), FrameRect{0, 0, rect.right - rect.left, rect.top - rect.bottom},
                                0, LINE_DRAW, LINE_FONT, 0, nullptr, nullptr, 6);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const FrameTextLine* line = CtlInstanceGet<FrameTextLine>(hdr);
            auto*                msg  = reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // The size comes from the line's measured rectangle, where top is greater than bottom:
            // from -20 to -34 is 14, and 2 extra make 16. Returning without the default handling
            // lets this size stand.
            msg->result->width        = line->rect.right - line->rect.left;
            msg->result->height       = line->rect.top - line->rect.bottom + LINE_EXTRA;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
