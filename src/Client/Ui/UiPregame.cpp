// The pre-game screen: a thin state machine over its three children, the
// character slots and their models, the chapter scene, and the forwards of
// the children's decisions to the shell.
#include "Client/Ui/UiPregame.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Log.h"
#include "Client/Chat/CtApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Download/DnApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/Pregame/PreEnvironment.h"
#include "Client/Ui/Pregame/UiPregame.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiNetStatus.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/Sound.h"

namespace {

// Runs the pre-game screen as one frame whose state is read from which child is alive instead of
// being stored. Messages reach OnMessage through UiPregameProc; what the children report goes to
// OnChildNotify, which changes the slots or forwards it to the parent under another number. Slots
// hold the character models, and a slot whose files are still missing waits on a deferred list
// that a timer works through. Each prepare step moves the camera, then the models, then reports
// what has come to rest. Several fields are indices into the slot array, so clearing it means
// resetting them too.
UiPregame* s_scene;

constexpr uint32_t kStyleChild        = 128;
constexpr uint32_t kClassFlag         = FRAME_STYLE_CLIP;
constexpr uint32_t kMouseFlags        = 0x26;
constexpr uint32_t kKeyFlags          = 4;
constexpr uint32_t kKeysFirst         = 28, kKeysLast = 31;
constexpr uint32_t kFilesRequestFlags = 0x11;
constexpr uint32_t kSlotFilesFlags    = 16;
constexpr uint32_t kSoundFlags        = 0x41;
constexpr uint32_t kSoundLateFlags    = 0x43;
constexpr uint32_t kStarterColor      = 14;
constexpr uint32_t kSelectMsgName     = 87;  // selection: the focused slot's name
constexpr uint32_t kSelectMsgIndex    = 85;  // selection: out selected index
constexpr uint32_t kSelectMsgStore    = 88;
constexpr uint32_t kAltAppearanceCap  = 3;

// An id of 0, an id above the limit and a missing archive all count as absent, so callers treat
// them like a file that has not arrived. The range is tested before the id is turned into a name.
bool FileInArchive(uint32_t fileId) {
    if (!fileId || fileId > FILE_ID_NAME_MAX || !FileArchiveHasDefault())
        return false;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return FileNameExists(nullptr, name);
}

void PlaySound(uint32_t fileId, uint32_t flags) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    SoundPlay(name, flags);
}

// A child that exists and is not being destroyed.
FrameId Alive(const UiPregame& p, uint32_t code) {
    FrameId child = FrameGetChild(p.frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Does nothing when the child does not exist, so callers can use it without asking for the state
// first.
void DestroyChild(const UiPregame& p, uint32_t code) {
    if (FrameId child = FrameGetChild(p.frame, code))
        FrameDestroy(child);
}

// An appearance whose chapter field is 3 or more is replaced as a whole by 0; with a field of 2 it
// passes unchanged.
uint32_t SlotAppearance(uint32_t appearance) {
    return CharDataAppearanceUnpack(CHAR_APPEARANCE_CHAPTER, appearance) < kAltAppearanceCap ? appearance : 0;
}

// Without a scene the model stands at the origin. The idle sequence is put in its slot before the
// restart, which is what sets it going.
void PlaceModel(const UiPregame& p, UiChModel* model) {
    Vec3 position{0, 0, 0}, facing{0, 0, 0};
    if (p.scene)
        p.scene->GetPlacement(&position, &facing);
    UiChModelSetPosition(model, position, facing);
    const uint32_t idle = UI_CH_MODEL_IDLE;
    UiChModelSetSequences(model, UI_CH_MODEL_IDLE_SLOT, 1, &idle);
    UiChModelRestartIdle(model);
}

// Besides focusing now, it notes the model so that RefocusPosed can focus it once more when it is
// posed. A null model clears the scene's focus and also cancels a pending second one.
void SetSceneFocus(UiPregame& p, UiChModel* model) {
    if (p.scene)
        p.scene->SetFocus(model);
    p.refocus = model;
}

// A character placed just before it was focused still has the pose of
// where it stood before, and the scene put what it places at the
// character's points there: once posed where it stands it is focused again.
void RefocusPosed(UiPregame* p) {
    UiChModel* m = p->refocus;
    if (!m)
        return;
    // The noted model may have been released since it was focused, so its pointer is compared with
    // those the slots hold before anything is read through it.
    bool alive = false;
    for (const PregameCharSlot* slot : p->m_charSlots)
        alive |= slot->model == m;
    if (!alive) {
        p->refocus = nullptr;
        return;
    }
    if (!m->m_model || !ModelIsLoaded(m->m_model) || !ModelIsPosed(m->m_model))
        return;
    // Cleared first, and the scene is called directly: going through SetSceneFocus would note the
    // model again and repeat the focus on every frame.
    p->refocus = nullptr;
    if (p->scene)
        p->scene->SetFocus(m);
}

// Names compare up to their end: what follows it in the sender's buffer
// (the selection keeps the longer name it held before) is no part of it.
bool SameName(const char16_t a[], const char16_t b[]) {
    for (uint32_t i = 0; i < UI_PREGAME_NAME_CHARS; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    // Two full buffers that agree in all characters match even without a terminator.
    return true;
}

// A null name (the selection cleared) finds no slot.
int32_t FindSlot(const UiPregame& p, const char16_t name[]) {
    if (!name)
        return -1;
    // Slots with an empty name are passed over. These are the free slots and the one holding the
    // creation model, so neither can be found by name.
    for (uint32_t i = 0; i < p.m_charSlots.Count(); ++i)
        if (p.m_charSlots[i]->name[0] && SameName(p.m_charSlots[i]->name, name))
            return int32_t(i);
    return -1;
}

// Cuts the name to UI_PREGAME_NAME_CHARS - 1 characters and fills the rest with zeros. The fill
// matters: PlayAutomatically compares whole buffers. The source must not be null.
void CopyName(char16_t dst[UI_PREGAME_NAME_CHARS], const char16_t src[]) {
    uint32_t i = 0;
    for (; i + 1 < UI_PREGAME_NAME_CHARS && src[i]; ++i)
        dst[i] = src[i];
    for (; i < UI_PREGAME_NAME_CHARS; ++i)
        dst[i] = 0;
}

// Takes a slot off the waiting list, if it is there, while the others keep their order. The timer
// stops with the last entry, because OnTimer asserts that the list is not empty when it fires.
void DropDeferred(UiPregame* p, uint32_t index) {
    for (uint32_t i = 0; i < p->m_listDeferred.Count(); ++i)
        if (p->m_listDeferred[i] == index) {
            p->m_listDeferred.DeleteOrdered(i);
            break;
        }
    if (!p->m_listDeferred.Count())
        FrameKillTimer(p->frame, UI_PREGAME_TIMER_DEFERRED);
}

// The slot itself stays in the array, now free, so the indices of the others remain valid. The
// pointer is nulled to make a second call harmless.
void ReleaseSlotModel(PregameCharSlot* slot) {
    if (slot->model) {
        UiChModelRelease(slot->model);
        slot->model = nullptr;
    }
}

// The deferred list holds indices into the slot array, so it and its timer go before the slots do.
// The focus, creation and create indices are not touched here; callers have to reset those that
// could still point into the old array.
void ClearSlots(UiPregame* p) {
    FrameKillTimer(p->frame, UI_PREGAME_TIMER_DEFERRED);
    p->m_listDeferred.Clear();
    for (PregameCharSlot* slot : p->m_charSlots) {
        ReleaseSlotModel(slot);
        delete slot;
    }
    p->m_charSlots.Clear();
}

void RegisterKeys(const UiPregame& p) {
    for (uint32_t key = kKeysFirst; key <= kKeysLast; ++key)
        FrameRegisterKey(p.frame, key, kKeyFlags);
}

// Just the targets are written; the current values stay, so the camera starts from wherever it
// stands. The yaw is left as it is.
void SetLoginTargets(UiPregameCamera* c) {
    c->pitch.target    = 0;
    c->distance.target = 100;
    c->fov.target      = UI_PREGAME_FOV;
    c->offset.target   = Vec2{-50, 75};
    c->cameraMode      = 0;
}

// Selection notification 8.
void AddSlot(UiPregame* p, const UiPregameSlotAdd* add) {
    // The slot is added even when the notification carries no entry or model: such a slot is a
    // free place, and BeginCreationModel can put its model there.
    auto* slot = new PregameCharSlot;
    p->m_charSlots.Add(slot);
    if (!add || !add->entry || !add->model)
        return;
    slot->model = add->model;
    // The slot takes a reference of its own, which ReleaseSlotModel gives back.
    UiChModelAddRef(slot->model);
    UiChSummaryRecordName(*add->entry, slot->name);
    PlaceModel(*p, slot->model);
    // A record that cannot be decoded is logged but does not end the function: the character keeps
    // its slot. The name was read earlier, so the message can say whom it concerns.
    if (!UiChSummaryDecodeRecord(&slot->summary, *add->entry, nullptr))
        LogMsgW(LOG_ERROR,
                u"Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
                slot->name);
    UiChModelSetAppearance(slot->model, SlotAppearance(slot->summary.appearance));
    UiPregameLoadSlotModel(p, p->m_charSlots.Count() - 1);
}

void StartCreation(UiPregame* p, uint32_t slot) {
    // The selection is disabled and hidden, not destroyed, so that UiPregameReturnToSelection can
    // bring it back with its chosen card.
    if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT)) {
        FrameEnable(select, 0);
        FrameShow(select, 0);
    }
    ASSERTMSG(slot < p->m_charSlots.Count(), "m_createSlot < m_charSlots.Count()");
    // Set before the creation screen is made, since BeginCreationModel does nothing while this is
    // negative and the new child could ask for the model from its own creation.
    p->m_createSlot = int32_t(slot);
    FrameCreate(p->frame, kStyleChild, UI_PREGAME_CHILD_CREATION, UiChCreatePvpProc, 0, nullptr);
    SetLoginTargets(&p->camera);
    p->focusSlot = -1;
    SetSceneFocus(*p, nullptr);
    // From here the scene turns by itself, from the selection's pose.
    LogMilestone("creation started");
}

void RemoveSlotModel(UiPregame* p, const char16_t name[]) {
    int32_t index = FindSlot(*p, name);
    if (index < 0)
        return;
    // The focus is taken off while the model still exists, since the scene was given its pointer.
    if (p->focusSlot == index)
        UiPregameFocusSlot(p, -1, false);
    DropDeferred(p, uint32_t(index));
    // The slot is kept and just loses its model. Deleting it would shift the later slots and
    // falsify each index stored elsewhere.
    ReleaseSlotModel(p->m_charSlots[uint32_t(index)]);
}

void ForwardToShell(const UiPregame& p, uint32_t notification, uintptr_t value) {
    FrameNotifyParent(p.frame, notification, value, 0);
}

// The shell's automatic login, three text pointers {district, password,
// character}. With a window it fills the login screen's dialog and the
// selection then plays the named character; without one nobody could answer
// the login screen's dialogs, so the command line signs in and plays itself.
void AutomaticLogin(UiPregame* p, FrameId login, const uintptr_t texts[3]) {
    const auto* password  = reinterpret_cast<const char16_t*>(texts[1]);
    const auto* character = reinterpret_cast<const char16_t*>(texts[2]);
    if (WndHeadless()) {
        UiCliSignInStart(p->frame, UiGetSettings().email, password, character);
        return;
    }
    // Stored before the login is submitted, because entering the selection is what reads it.
    CopyName(p->autoPlay, character ? character : u"");
    ActFrLoginSubmit(login, nullptr, password, character);
}

// The command line's character plays once the selection lists it.
void PlayAutomatically(UiPregame* p) {
    if (!p->autoPlay[0])
        return;
    // The name is moved out and autoPlay emptied before anything can fail, so one login makes one
    // attempt and a later return to the selection does not start the character again.
    char16_t name[UI_PREGAME_NAME_CHARS];
    CopyName(name, p->autoPlay);
    p->autoPlay[0] = 0;
    GcCharacterSummary record{};
    GcApiGetCharacterInfo(name, &record);
    // The whole buffer is compared, including what follows the terminator, so the record's name
    // has to be zero filled like the copy. A non-zero status also keeps the character from being
    // played.
    if (std::memcmp(record.name, name, sizeof(name)) || record.status) {
        LogMsgW(LOG_ERROR, u"UiPregame: the account lists no character %s to play", name);
        return;
    }
    if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT))
        FrameSendMsg(select, UI_CH_SELECT_MSG_SELECT_PLAY, reinterpret_cast<uintptr_t>(name), 0);
}

// Notification numbers have a meaning per child: 7 goes to the shell as 12 from the login screen
// and as 8 from the selection, while from creation it means going back to the selection. The shell
// sees just the outgoing numbers, so the two sets must not be mixed up.
void OnChildNotify(UiPregame* p, const FrameNotifyRecord& rec) {
    switch (rec.childCode) {
        case UI_PREGAME_CHILD_LOGIN:
            switch (rec.notifyId) {
                case 7: ForwardToShell(*p, 12, rec.wparam); break;
                case 8: ForwardToShell(*p, 7, rec.wparam); break;
                case 9: ForwardToShell(*p, 10, 0); break;
                default: break;
            }
            return;
        case UI_PREGAME_CHILD_SELECT:
            switch (rec.notifyId) {
                case 7: ForwardToShell(*p, 8, rec.wparam); break;
                case 8: AddSlot(p, reinterpret_cast<const UiPregameSlotAdd*>(rec.wparam)); break;
                case 9: StartCreation(p, uint32_t(rec.wparam)); break;
                // The order counts: the focus is dropped while the slot it names still exists,
                // then the slots go, then the creation index that pointed into them.
                case 10: UiPregameFocusSlot(p, -1, false); ClearSlots(p); p->m_charCreation = -1; break;
                case 11: RemoveSlotModel(p, reinterpret_cast<const char16_t*>(rec.wparam)); break;
                case 12:
                    // Both login preferences are reset before the login screen is created again,
                    // so it finds the new values.
                    PrefSetValue(UI_PREGAME_PREF_LOGIN_METHOD, 0);
                    PrefSetFlag(UI_PREGAME_PREF_PLATFORM_LOGIN, 0);
                    UiPregameReturnToLogin(p, 0);
                    break;
                case 13: ForwardToShell(*p, 11, rec.wparam); break;
                case 14: {
                    const auto* r = reinterpret_cast<const UiPregameRename*>(rec.wparam);
                    int32_t index = FindSlot(*p, r->oldName);
                    // A rename for a name no slot carries is ignored.
                    if (index >= 0) {
                        ASSERTMSG(uint32_t(index) < p->m_charSlots.Count(), "index < m_charSlots.Count()");
                        CopyName(p->m_charSlots[uint32_t(index)]->name, r->newName);
                    }
                    break;
                }
                case 15: ForwardToShell(*p, 13, rec.wparam); break;
                case 16: {
                    // A null or unknown name gives -1, which clears the focus. The selection is
                    // not told in return, as the choice came from there.
                    int32_t index = FindSlot(*p, reinterpret_cast<const char16_t*>(rec.wparam));
                    UiPregameFocusSlot(p, index, false);
                    break;
                }
                case 17: ForwardToShell(*p, 14, rec.wparam); break;
                default: break;
            }
            return;
        case UI_PREGAME_CHILD_CREATION:
            if (rec.notifyId == 7)
                UiPregameReturnToSelection(p);
            else if (rec.notifyId == 8)
                ForwardToShell(*p, 15, rec.wparam);
            return;
        default:
            return;
    }
}

// Hides both screens and gives the character being made a model in a slot. The hiding happens on
// each call, but a model that already exists is kept, so the message may be repeated.
void BeginCreationModel(UiPregame* p) {
    if (p->m_createSlot < 0)
        return;
    for (uint32_t code : {UI_PREGAME_CHILD_CREATION, UI_PREGAME_CHILD_SELECT})
        if (FrameId child = Alive(*p, code)) {
            FrameEnable(child, 0);
            FrameShow(child, 0);
        }
    if (p->m_charCreation >= 0)
        return;
    ASSERTMSG(uint32_t(p->m_createSlot) < p->m_charSlots.Count(), "m_createSlot < m_charSlots.Count()");
    int32_t slot = p->m_createSlot;
    // The requested slot is used if it is free, otherwise the first one without a model. With
    // slots 0 and 1 taken, slot 2 free and slot 0 requested, the model goes to slot 2.
    if (p->m_charSlots[uint32_t(slot)]->model) {
        slot = -1;
        for (uint32_t i = 0; i < p->m_charSlots.Count(); ++i)
            if (!p->m_charSlots[i]->model) {
                slot = int32_t(i);
                break;
            }
    }
    ASSERTMSG(slot != -1, "m_charCreation != (unsigned)-1");
    ASSERTMSG(uint32_t(slot) < p->m_charSlots.Count(), "m_charCreation < m_charSlots.Count()");
    p->m_charCreation = slot;
    UiChModel* model  = UiChModelCreate();
    UiChModelMakeActive(model);
    PlaceModel(*p, model);
    PregameCharSlot* s = p->m_charSlots[uint32_t(slot)];
    s->model           = model;
    // An empty name keeps FindSlot from taking the unfinished character for a listed one.
    s->name[0]         = 0;
    // The new model is not focused yet; UI_PREGAME_MSG_FOCUS_CREATION does that on request.
    p->focusSlot       = -1;
    SetSceneFocus(*p, nullptr);
}

// If the creation screen is still there it is shown again and its model dropped, while
// m_createSlot stays, so that BeginCreationModel can be used again. Without that screen the
// selection comes back instead. Both ways end with no slot focused.
void EndCreationModel(UiPregame* p) {
    if (FrameId creation = Alive(*p, UI_PREGAME_CHILD_CREATION)) {
        FrameShow(creation, 1);
        FrameEnable(creation, 1);
        if (p->m_charCreation >= 0) {
            PregameCharSlot* s = p->m_charSlots[uint32_t(p->m_charCreation)];
            ASSERTMSG(s->model, "m_charSlots[m_charCreation].model");
            // Taken off the waiting list before the model goes, because OnTimer asserts a model
            // for each slot it finds there.
            DropDeferred(p, uint32_t(p->m_charCreation));
            ReleaseSlotModel(s);
            p->m_charCreation = -1;
        }
    } else {
        UiPregameReturnToSelection(p);
    }
    p->focusSlot = -1;
    SetSceneFocus(*p, nullptr);
}

// Rebuilds the selection from nothing after a character was created, instead of reviving the
// hidden one, and then selects the new character by name.
void ShowCreated(UiPregame* p, const char16_t name[]) {
    UiPregameFocusSlot(p, -1, false);
    DestroyChild(*p, UI_PREGAME_CHILD_CREATION);
    DestroyChild(*p, UI_PREGAME_CHILD_SELECT);
    ClearSlots(p);
    p->m_charCreation = -1;
    p->m_createSlot   = -1;
    UiPregameEnterSelection(p);
    // Must follow the destruction of the creation screen, as the scene does not change while that
    // screen is alive. A scene preference altered in the meantime takes effect here.
    UiPregameSelectScene(p);
    // Looked up after the scene was chosen, since that can destroy the selection and create
    // another one.
    if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT); select && name && name[0]) {
        char16_t copy[UI_PREGAME_NAME_CHARS];
        CopyName(copy, name);
        FrameSendMsg(select, UI_CH_SELECT_MSG_SELECT, reinterpret_cast<uintptr_t>(copy), 0);
    }
}

UiChModel* CreationModel(const UiPregame& p) {
    if (p.m_charCreation < 0)
        return nullptr;
    return p.m_charSlots[uint32_t(p.m_charCreation)]->model;
}

void ShowState(UiPregame* p, uint32_t show) {
    switch (UiPregameGetState(*p)) {
        case 1:
            FrameShow(Alive(*p, UI_PREGAME_CHILD_LOGIN), show);
            break;
        case 2:
            FrameShow(Alive(*p, UI_PREGAME_CHILD_SELECT), show);
            if (!show) {
                // Hiding the selection remembers the focused slot and showing it focuses that slot
                // again. The slots must not be rebuilt in between, because the index is used as it
                // was saved.
                p->savedFocusSlot = p->focusSlot;
                SetSceneFocus(*p, nullptr);
            } else {
                p->focusSlot = p->savedFocusSlot;
                SetSceneFocus(*p, p->focusSlot >= 0 ? p->m_charSlots[uint32_t(p->focusSlot)]->model : nullptr);
            }
            break;
        case 3:
            FrameShow(Alive(*p, UI_PREGAME_CHILD_CREATION), show);
            break;
        default:
            break;
    }
}

void OnTimer(UiPregame* p, uint32_t code) {
    if (code == UI_PREGAME_TIMER_SOUND) {
        // Looks for the late sound once a second until it is in the archive. After it has been
        // played the timer is not set again, so it sounds once.
        if (FileInArchive(UI_PREGAME_SOUND_LATE))
            PlaySound(UI_PREGAME_SOUND_LATE, kSoundLateFlags);
        else
            FrameSetTimer(p->frame, UI_PREGAME_TIMER_SOUND, 1);
        return;
    }
    if (code != UI_PREGAME_TIMER_DEFERRED)
        return;
    ASSERTMSG(p->m_listDeferred.Count(), "m_listDeferred.Head()");
    // The index advances just past entries that stay, since deleting moves the next one into the
    // same place: when slot 4 is ready in the list 4, 7, slot 7 stands at position 0 and is
    // examined next.
    for (uint32_t i = 0; i < p->m_listDeferred.Count();) {
        const uint32_t index = p->m_listDeferred[i];
        ASSERTMSG(index < p->m_charSlots.Count(), "slot");
        PregameCharSlot* slot = p->m_charSlots[index];
        // Nothing is requested here, as UiPregameLoadSlotModel asked for the files when it put the
        // slot on the list.
        if (!UiPregameSlotFilesReady(*slot, false)) {
            ++i;
            continue;
        }
        ASSERTMSG(slot->model, "charModel");
        // Takes off the starter outfit worn while the files were on their way.
        UiChModelClearItems(slot->model);
        for (const UiChSummaryItem& item : slot->summary.items)
            if (CompositeIsItem(item.compositeId))
                UiChModelEquipItem(slot->model, item.compositeId, item.color, item.value);
        p->m_listDeferred.DeleteOrdered(i);
    }
    if (p->m_listDeferred.Count())
        FrameSetTimer(p->frame, UI_PREGAME_TIMER_DEFERRED, 1);
}

void Create(const FrameMsgHdr* hdr, uintptr_t param) {
    ASSERTMSG(!s_scene, "!s_scene");
    // Stored before the children are created, because UiPregameProc hands messages to OnMessage
    // just when this pointer is set and its frame matches.
    s_scene        = new UiPregame;
    UiPregame* p   = s_scene;
    p->frame       = hdr->frameId;
    FrameSetUiHideable(p->frame, 0);
    FrameRegisterMsg(p->frame, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(p->frame, kMouseFlags, 0);
    // The scene comes before the children, so that characters the selection adds already find a
    // scene to take their placement from.
    UiPregameSelectScene(p);
    if (param)
        FrameCreate(p->frame, kStyleChild, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, param, nullptr);
    else
        UiPregameEnterSelection(p);
    FrameId dnstat = FrameCreate(p->frame, 0, UI_PREGAME_CHILD_DNSTAT, UiNetStatusProc, 0, u"DnStat");
    FrameSetLayer(dnstat, 1);
    FrameApplyForm(p->frame, u"UiPregame");
    const uint32_t late = UI_PREGAME_SOUND_LATE;
    DnRequestFiles(1, &late, kFilesRequestFlags);
    // Played once it is in the archive, as the late sound is.
    if (FileInArchive(UI_PREGAME_SOUND))
        PlaySound(UI_PREGAME_SOUND, kSoundFlags);
    // A delay of 0 makes the first look for the late sound at the earliest chance; OnTimer repeats
    // it each second if the file is missing.
    FrameSetTimer(p->frame, UI_PREGAME_TIMER_SOUND, 0);
    for (uint32_t msg : {uint32_t(UI_MSG_PREGAME_LEAVE), uint32_t(UI_MSG_GAME_LEAVE), UI_MSG_PREF_VALUE})
        FrameRegisterMsg(p->frame, msg);
}

void Destroy() {
    UiPregame* p = s_scene;
    if (!p)
        return;
    ClearSlots(p);
    if (p->scene)
        p->scene->Destroy();
    delete p;
    // From here UiPregameProc passes this frame's messages to the default handling, and Create may
    // run again.
    s_scene = nullptr;
}

int32_t OnMessage(UiPregame* p, const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_ENABLE:
            // Enabling or disabling the screen is passed on to each direct child, then left to the
            // default handling for the frame itself.
            for (FrameId c = FrameGetRelative(p->frame, FRAME_REL_FIRST_CHILD, 0); c;
                 c = FrameGetRelative(p->frame, FRAME_REL_NEXT_CHILD, c))
                FrameEnable(c, uint32_t(wparam));
            break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_DELTA:
        case FRAME_MSG_MOUSE_WHEEL: {
            // A negative result means the mouse message was not used here and goes on to the
            // default handling.
            int32_t r = UiPregameMouse(p, hdr->msgId, *reinterpret_cast<const FrameMouseMsg*>(wparam));
            if (r >= 0)
                return r;
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(p, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_RENDER_3D:
            UiPregameRender(p, reinterpret_cast<const FrameMsgRender3d*>(wparam)->elapsed);
            return 0;
        case FRAME_MSG_RECT_APPLY:
            UiPregameReframe(p, 0);
            break;
        case FRAME_MSG_TIMER:
            OnTimer(p, reinterpret_cast<const FrameMsgTimer*>(wparam)->code);
            return 0;
        case FRAME_MSG_PREPARE:
            UiPregamePrepare(p, *reinterpret_cast<const float*>(wparam));
            return 0;
        case UI_PREGAME_MSG_END_CREATION_MODEL:
            EndCreationModel(p);
            return 0;
        case UI_PREGAME_MSG_BEGIN_CREATION_MODEL:
            BeginCreationModel(p);
            return 0;
        case UI_PREGAME_MSG_CREATION_HEIGHT: {
            // The answer is 0 when there is no creation model and also when its range is still 0
            // to 0, so a caller must be ready for a height of 0.
            float height = 0, range[2];
            if (UiChModel* m = CreationModel(*p)) {
                UiChModelGetHeightRange(m, range, &height);
                if (range[0] == 0 && range[1] == 0)
                    height = 0;
            }
            *reinterpret_cast<float*>(wparam) = height;
            return 0;
        }
        case UI_PREGAME_MSG_SCREEN_RANGE:
            UiPregameCreationScreenRange(p, reinterpret_cast<float*>(wparam));
            return 0;
        case UI_PREGAME_MSG_CREATION_APPEARANCE: {
            // The creation screen's model link speaks before the creation
            // model exists when the scene has no free place for it.
            UiChModel* m = CreationModel(*p);
            if (!m)
                return 0;
            // The composite and the model are updated at once, with no time passing, so that the
            // reframing below works with the new build and not with that of the last frame. Camera
            // modes 1 and 2 are left without it.
            UiChModelSetAppearance(m, uint32_t(wparam));
            CompositeUpdate();
            UiChModelUpdate(m, 0, nullptr);
            if (p->camera.cameraMode != 1 && p->camera.cameraMode != 2)
                UiPregameReframe(p, 0);
            return 0;
        }
        case UI_PREGAME_MSG_CREATION_SLOT: {
            UiChModel* m = CreationModel(*p);
            const auto* rec = reinterpret_cast<const UiPregameSlotItem*>(wparam);
            // The slot number comes from the sender, so it is checked against DOLL_SLOTS before
            // use.
            if (!m || rec->slot >= DOLL_SLOTS)
                return 0;
            UiChModelSetSlot(m, rec->item, rec->slot);
            return 0;
        }
        case UI_PREGAME_MSG_FOCUS_CREATION:
            if (wparam) {
                // Without a creation model both the index and the model are empty, which amounts
                // to clearing the focus.
                p->focusSlot = p->m_charCreation;
                SetSceneFocus(*p, CreationModel(*p));
            } else {
                p->focusSlot = -1;
                SetSceneFocus(*p, nullptr);
            }
            return 0;
        case UI_PREGAME_MSG_CREATION_INDEX:
            *reinterpret_cast<int32_t*>(wparam) = p->m_charCreation;
            return 0;
        case UI_PREGAME_MSG_STATE:
            return int32_t(UiPregameGetState(*p));
        case UI_PREGAME_MSG_LOGIN:
            // The shell's automatic login arrives again after a game with no
            // login screen to take it.
            if (FrameId login = Alive(*p, UI_PREGAME_CHILD_LOGIN); login && !Alive(*p, UI_PREGAME_CHILD_SELECT))
                AutomaticLogin(p, login, reinterpret_cast<const uintptr_t*>(wparam));
            else
                LogMsg(LOG_ERROR, "UiPregame: an automatic login outside the login screen is ignored");
            return 0;
        case UI_PREGAME_MSG_ACCOUNT:
            // An old selection is removed first, so that its child code is free for the new one.
            // The login screen is disabled at once but fades for a quarter of a second, so it can
            // stand beside the selection; the state already reads 2 then.
            DestroyChild(*p, UI_PREGAME_CHILD_SELECT);
            if (FrameId login = Alive(*p, UI_PREGAME_CHILD_LOGIN)) {
                FrameEnable(login, 0);
                FrameFadeOpacity(login, 1, 0, 0.25f, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
            }
            UiPregameEnterSelection(p);
            return 0;
        case UI_PREGAME_MSG_CAMERA_MODE:
            UiPregameSetCameraMode(p, uint32_t(wparam));
            // A state's framing is told once reached, even when the camera
            // stood there already.
            if (p->creationAtRest)
                LogMilestone("creation camera moving");
            p->creationAtRest = false;
            return 0;
        case UI_PREGAME_MSG_CREATED:
            ShowCreated(p, reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case UI_PREGAME_MSG_REFRESH:
            if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT))
                FrameSendMsg(select, kSelectMsgStore, 0, 0);
            return 0;
        case UI_PREGAME_MSG_SHOW:
            ShowState(p, uint32_t(wparam));
            return 0;
        case UI_MSG_GAME_LEAVE:
            // Just a non-zero first value makes this screen act; with 0 or no record the message
            // passes without effect.
            if (wparam && *reinterpret_cast<const uint32_t*>(wparam)) {
                if (UiPregameGetState(*p) == 3) {
                    // The hidden selection is destroyed first, so the return finds none to show
                    // again. It removes the creation screen and catches up on the scene before the
                    // login screen follows.
                    DestroyChild(*p, UI_PREGAME_CHILD_SELECT);
                    UiPregameReturnToSelection(p);
                }
                UiPregameReturnToLogin(p, 0);
            }
            return 0;
        case UI_MSG_PREF_VALUE:
            if (wparam && *reinterpret_cast<const uint32_t*>(wparam) == UI_PREGAME_PREF_SCENE)
                UiPregameSelectScene(p);
            return 0;
        case UI_MSG_PREGAME_LEAVE: {
            // The first value is 0, so this screen's own handler of the broadcast does nothing and
            // does not return to the login.
            const uint32_t leave[2] = {0, 0};
            FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(leave), 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

UiPregame* UiPregameGet() {
    return s_scene;
}

// The order of the tests settles overlaps: the selection stays alive, hidden, under the creation
// screen, and the login screen can still be fading when the selection exists. A child that is
// being destroyed no longer counts; with none left the state is 5.
uint32_t UiPregameGetState(const UiPregame& p) {
    if (Alive(p, UI_PREGAME_CHILD_CREATION))
        return 3;
    if (Alive(p, UI_PREGAME_CHILD_SELECT))
        return 2;
    if (Alive(p, UI_PREGAME_CHILD_LOGIN))
        return 1;
    return 5;
}

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The clipped style makes the frame draw its scene in 3D.
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->style |= kClassFlag;
            break;
        case FRAME_MSG_CREATE:
            // The creation record's first value decides what Create opens: non-zero brings the
            // login screen, zero or no record goes straight to the selection.
            Create(hdr, wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy();
            LogMilestone("pre-game frame destroyed");
            break;
        default:
            if (s_scene && hdr->frameId == s_scene->frame)
                return OnMessage(s_scene, hdr, wparam, lparam);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Replaces the scene when the preference differs from the one in use. While a character is being
// created nothing changes; UiPregameReturnToSelection and ShowCreated call again afterwards.
void UiPregameSelectScene(UiPregame* p) {
    if (Alive(*p, UI_PREGAME_CHILD_CREATION))
        return;
    const int32_t pref = PrefGetValue(UI_PREGAME_PREF_SCENE);
    if (pref == p->sceneIndex)
        return;
    p->sceneIndex = pref;
    if (p->scene) {
        // The scene lets go of its focused model before it is destroyed. The focusSlot index is
        // kept, so the new scene can be given the same character below.
        SetSceneFocus(*p, nullptr);
        p->scene->Destroy();
        p->scene = nullptr;
    }
    // Values 0, 1 and 2 pick the first three scenes; whatever else the preference holds gives the
    // fourth.
    p->scene = pref == 0 ? PreChapter1Create() : pref == 1 ? PreChapter2Create() : pref == 2 ? PreChapter3Create()
                                                                                              : PreChapter4Create();
    bool recreateSelection = false;
    // The material choice is one setting for all models. When the new scene needs the other one,
    // the slot models are released, the setting is switched and new models are made, so none is
    // carried over from the old setting.
    if (p->scene->UsesAltMaterials() != ModelGetAltMaterials()) {
        TArray<uint32_t> rebuilt;
        for (uint32_t i = 0; i < p->m_charSlots.Count(); ++i)
            if (p->m_charSlots[i]->model) {
                rebuilt.Add(i);
                ReleaseSlotModel(p->m_charSlots[i]);
            }
        if (Alive(*p, UI_PREGAME_CHILD_SELECT)) {
            DestroyChild(*p, UI_PREGAME_CHILD_SELECT);
            recreateSelection = true;
        }
        ModelSetAltMaterials(p->scene->UsesAltMaterials());
        // Loading the new models puts slots on this list again where files are missing; old
        // entries left in it would stand there twice.
        p->m_listDeferred.Clear();
        FrameKillTimer(p->frame, UI_PREGAME_TIMER_DEFERRED);
        for (uint32_t i : rebuilt) {
            PregameCharSlot* slot = p->m_charSlots[i];
            slot->model           = UiChModelCreate();
            UiChModelSetAppearance(slot->model, SlotAppearance(slot->summary.appearance));
            UiPregameLoadSlotModel(p, i);
        }
    }
    p->scene->Load();
    p->scene->Setup();
    // Models made above have no place yet and older ones stand where the previous scene put them,
    // so all are placed again, apart from the creation model.
    for (uint32_t i = 0; i < p->m_charSlots.Count(); ++i)
        if (UiChModel* m = p->m_charSlots[i]->model; m && int32_t(i) != p->m_charCreation)
            PlaceModel(*p, m);
    if (p->focusSlot >= 0) {
        UiChModel* m = p->m_charSlots[uint32_t(p->focusSlot)]->model;
        if (m)
            UiChModelMakeActive(m);
        SetSceneFocus(*p, m);
    }
    if (recreateSelection)
        UiPregameEnterSelection(p);
    // Such a scene starts from a yaw of 0. The mode is set to 0 before it is applied again, so the
    // call starts from mode 0 even though the resulting mode is the same.
    if (p->scene->HasOwnProjection()) {
        p->camera.yaw.current = p->camera.yaw.target = 0;
        const uint32_t mode   = p->camera.cameraMode;
        p->camera.cameraMode  = 0;
        UiPregameSetCameraMode(p, mode);
    }
}

// Every listed character stands in the scene: its files came, its model
// loaded and it was posed for this frame. A free slot has no character to
// wait for.
static bool PregameSlotsPosed(const UiPregame& p) {
    // No slots at all, or one still waiting for files, means not ready. Slots without a model are
    // skipped below, so a list of free slots counts as posed.
    if (!p.m_charSlots.Count() || p.m_listDeferred.Count())
        return false;
    for (const PregameCharSlot* slot : p.m_charSlots) {
        const UiChModel* m = slot->model;
        if (!m)
            continue;
        if (!m->m_model || !ModelIsLoaded(m->m_model) || !m->renderedModels.Count())
            return false;
    }
    return true;
}

// The order matters: composites and the model tick come before the slots are updated, and the
// second focus comes after, when the poses are current. The resting checks follow last, so they
// judge the camera and characters of this step.
void UiPregamePrepare(UiPregame* p, float elapsed) {
    UiPregameCameraStep(p, elapsed);
    CompositeUpdate();
    ModelTick(elapsed);
    p->lightList.Clear();
    for (PregameCharSlot* slot : p->m_charSlots)
        if (slot->model) {
            UiChModelSetHighlight(slot->model, 0);
            UiChModelUpdate(slot->model, elapsed, &p->lightList);
        }
    RefocusPosed(p);
    // The collected lights go to the scene's own light zone if it has one, otherwise to the
    // general character lights. The list is emptied afterwards, as each step gathers it anew.
    HGrLightZone zone = p->scene ? p->scene->GetLightZone() : nullptr;
    if (zone)
        GrModelsSetLightZone(p->lightList.Count(), p->lightList.Ptr(), zone);
    else if (p->lightList.Count() && CharLightRefCount())
        CharLightApply(p->lightList.Count(), p->lightList.Ptr());
    p->lightList.SetCount(0);
    // Reported once for each selection: UiPregameEnterSelection clears the flag when it makes a
    // new one.
    if (!p->selectionPosed && UiPregameGetState(*p) == 2 && PregameSlotsPosed(*p)) {
        p->selectionPosed = true;
        LogMilestone("selection posed");
    }
    // Each time a glide ends on the selection with every character standing
    // (into it, back from creation, to another card): what it shows then no
    // longer moves, whatever the frames took on the way. Leaving it is told
    // too, so that the last of the two says where the camera is.
    const bool atRest = p->selectionPosed && UiPregameGetState(*p) == 2 && UiPregameCameraAtRest(p->camera);
    if (atRest && !p->selectionAtRest)
        LogMilestone("selection camera at rest");
    else if (!atRest && p->selectionAtRest)
        LogMilestone("selection camera moving");
    p->selectionAtRest = atRest;
    // The same for the creation character: each time its framing for a
    // creation state, or for a build that changed its height, has been
    // reached with the character loaded and drawn.
    const UiChModel* made     = CreationModel(*p);
    // Beside a loaded and drawn model this asks that the creation slot has the focus and that the
    // camera is out of mode 0, the mode set when creation begins.
    const bool       creating = made && p->focusSlot == p->m_charCreation && p->camera.cameraMode != 0 &&
                          made->m_model && ModelIsLoaded(made->m_model) && made->renderedModels.Count();
    // Leaving it is told too (a glide to a new height, the character
    // reloaded), so that the last of the two says where the camera is.
    const bool creationAtRest = creating && UiPregameCameraAtRest(p->camera);
    if (creationAtRest && !p->creationAtRest) {
        LogMilestone("creation camera at rest");
        LogMsg(LOG_DEBUG, "Creation: the camera at rest at yaw %.4f, pitch %.4f, distance %.2f, looking at height %.2f",
               p->camera.yaw.current, p->camera.pitch.current, p->camera.distance.current, p->camera.offset.current.y);
    } else if (!creationAtRest && p->creationAtRest) {
        LogMilestone("creation camera moving");
    }
    p->creationAtRest = creationAtRest;
}

void UiPregameRender(UiPregame* p, float elapsed) {
    // Runs first, because the scene is drawn from the camera's eye and lookAt.
    UiPregameCameraRender(p, elapsed);
    if (p->scene)
        p->scene->Render(elapsed, p->camera.eye, p->camera.lookAt);
}

// Moves the focus to a slot, or to none with -1. Asking for the slot that already has it does
// nothing, so there is no reframing and no message. Clearing the focus is not reported to the
// selection, even with notify set.
void UiPregameFocusSlot(UiPregame* p, int32_t index, bool notify) {
    ASSERTMSG(index == -1 || uint32_t(index) < p->m_charSlots.Count(),
              "index == (unsigned)-1 || index < m_charSlots.Count()");
    if (index == p->focusSlot)
        return;
    p->focusSlot = index;
    SetSceneFocus(*p, index >= 0 ? p->m_charSlots[uint32_t(index)]->model : nullptr);
    UiPregameReframe(p, 0);
    if (notify && index >= 0)
        if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT))
            FrameSendMsg(select, kSelectMsgName, reinterpret_cast<uintptr_t>(p->m_charSlots[uint32_t(index)]->name), 0);
}

bool UiPregameSlotFilesReady(const PregameCharSlot& slot, bool request) {
    std::vector<uint32_t> ids;
    for (const UiChSummaryItem& item : slot.summary.items)
        if (CompositeIsItem(item.compositeId))
            ids.push_back(item.compositeId);
    // A character wearing no composite item needs no files and is ready at once.
    if (ids.empty())
        return true;
    std::vector<uint32_t> files;
    CompositeGetManifest(uint32_t(ids.size()), ids.data(), &files);
    // The whole list is requested, including files already in the archive; the check below then
    // answers for this moment and does not wait.
    if (request && !files.empty())
        DnRequestFiles(uint32_t(files.size()), files.data(), kSlotFilesFlags);
    for (uint32_t file : files)
        if (!FileInArchive(file))
            return false;
    return true;
}

// Dresses the slot's model at once if all files are there. Otherwise it puts the slot on the
// waiting list and lets it wear a starter outfit until OnTimer exchanges it. The slot must already
// have a model.
void UiPregameLoadSlotModel(UiPregame* p, uint32_t index) {
    PregameCharSlot* slot = p->m_charSlots[index];
    ASSERTMSG(slot->model, "charModel");
    if (UiPregameSlotFilesReady(*slot, true)) {
        const uint32_t profession = UiChSummaryGetProfession(slot->summary);
        for (const UiChSummaryItem& item : slot->summary.items) {
            const uint32_t kind = CompositeGetClass(item.compositeId);
            // Entries of class 17 and 19 are left off unless the summary has statsVisible set.
            if ((kind == 17 || kind == 19) && !slot->summary.statsVisible)
                continue;
            // An entry that is no item can still belong to class 17 for this profession; then its
            // geometry is linked to the model instead of being equipped.
            if (CompositeIsItem(item.compositeId))
                UiChModelEquipItem(slot->model, item.compositeId, item.color, item.value);
            else if (CompositeMatchesClass(item.compositeId, profession, 17))
                UiChModelLink(slot->model, CompositeGetItemGeometry(item.compositeId));
        }
        return;
    }
    // The timer is started for the first waiting slot alone; later ones join the list that is
    // already being polled.
    if (!p->m_listDeferred.Count())
        FrameSetTimer(p->frame, UI_PREGAME_TIMER_DEFERRED, 1);
    p->m_listDeferred.Add(index);
    uint32_t chapter = slot->summary.chapter;
    // The outfit's chapter is the summary's own, failing that the one belonging to the profession,
    // and failing that 1, so the starter outfit is not asked for with chapter 0.
    if (!chapter)
        chapter = ConstCharGetProfessionChapter(UiChSummaryGetProfession(slot->summary));
    if (!chapter)
        chapter = 1;
    UiChModelEquipStarter(slot->model, chapter, kStarterColor);
}

void UiPregameEnterSelection(UiPregame* p) {
    FrameBroadcastMsg(UI_MSG_RATING_START, 0, 0);
    RegisterKeys(*p);
    FrameCreate(p->frame, kStyleChild, UI_PREGAME_CHILD_SELECT, UiChSelectProc, 0, nullptr);
    // Makes UiPregamePrepare report the new selection's posing and camera rest afresh.
    p->selectionPosed = false;
    UiPregameSetCameraMode(p, 3);
    // Comes last because it sends the play message to the selection created above.
    PlayAutomatically(p);
}

void UiPregameReturnToSelection(UiPregame* p) {
    // Has to come first: while the creation screen is alive, the scene choice at the end returns
    // without doing anything.
    DestroyChild(*p, UI_PREGAME_CHILD_CREATION);
    RegisterKeys(*p);
    if (FrameId select = Alive(*p, UI_PREGAME_CHILD_SELECT)) {
        // Preset to -1, so an unanswered message reads as no selection. An index outside the
        // present slots is treated the same way, because it is used on the array next.
        int32_t selected = -1;
        FrameSendMsg(select, kSelectMsgIndex, reinterpret_cast<uintptr_t>(&selected), 0);
        if (selected < -1 || selected >= int32_t(p->m_charSlots.Count()))
            selected = -1;
        p->focusSlot  = selected;
        UiChModel* m  = selected >= 0 ? p->m_charSlots[uint32_t(selected)]->model : nullptr;
        if (m)
            UiChModelMakeActive(m);
        SetSceneFocus(*p, m);
        FrameShow(select, 1);
        FrameEnable(select, 1);
        // The selection's Create forgot its character; the card it left on is
        // still chosen and stands in the scene, so it is selected again, or its
        // Play, Delete and Rename would stay off until the card is clicked.
        if (m && p->m_charSlots[uint32_t(selected)]->name[0]) {
            char16_t name[UI_PREGAME_NAME_CHARS];
            CopyName(name, p->m_charSlots[uint32_t(selected)]->name);
            FrameSendMsg(select, UI_CH_SELECT_MSG_SELECT, reinterpret_cast<uintptr_t>(name), 0);
        }
        UiPregameSetCameraMode(p, 3);
    }
    // Picks up a scene preference that changed during creation. It also runs when there is no
    // selection left to show.
    UiPregameSelectScene(p);
}

// Undoes everything that belongs to the account: waiting slots, keys, selection, focus and models
// go first, then the chat is restarted and the connection logged out, and a new login screen is
// created. A non-zero flag adds 1 to that screen's style.
void UiPregameReturnToLogin(UiPregame* p, uint32_t flag) {
    FrameKillTimer(p->frame, UI_PREGAME_TIMER_DEFERRED);
    p->m_listDeferred.Clear();
    FrameUnregisterAllKeys(p->frame);
    DestroyChild(*p, UI_PREGAME_CHILD_SELECT);
    // Done before the slots are cleared, so that the scene does not keep a model that is about to
    // be released.
    if (p->focusSlot >= 0) {
        p->focusSlot = -1;
        SetSceneFocus(*p, nullptr);
        UiPregameReframe(p, 0);
    }
    p->m_charCreation = -1;
    ClearSlots(p);
    ChatShutdown();
    ChatInit();
    GcApiLogout();
    // A login screen may still exist, for instance while it fades, so it is removed before another
    // takes the same child code.
    DestroyChild(*p, UI_PREGAME_CHILD_LOGIN);
    FrameCreate(p->frame, kStyleChild + (flag ? 1 : 0), UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, 0, nullptr);
    SetLoginTargets(&p->camera);
    FrameBroadcastMsg(UI_MSG_RATING_STOP, 0, 0);
}
