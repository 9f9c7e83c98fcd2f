// The character-creation screen: it owns the creation state, shows the pages
// of the current state, moves between the six states, sends the create
// request, waits for the created character, has the account select it and
// hands the result to the shell. The 3-D character is the pre-game screen's;
// the pages talk to it with frame messages.
//
// Other parts of the program know some of what it calls by other names:
//   GcApiSelectCharacter    = GcApiCharacterSelect
//   UiErrorShowCodeMessage  = UiErrorShowNameCode
//   UiCtlTitleText          = UiCtlBannerLabelProc
//   CompositeReleaseCaches  = CompositeShutdown
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t CHAR_CREATE_PAGES = 16;
enum CharCreateChild : uint32_t {
    CHAR_CREATE_CHILD_APPEARANCE   = 0,
    CHAR_CREATE_CHILD_BODY_SCALE   = 1,
    CHAR_CREATE_CHILD_CAMERA_HELP  = 2,
    CHAR_CREATE_CHILD_CHAPTER      = 3,
    CHAR_CREATE_CHILD_DOLL         = 4,
    CHAR_CREATE_CHILD_ITEM_COLOR   = 5,
    CHAR_CREATE_CHILD_MODES        = 6,
    CHAR_CREATE_CHILD_NAME         = 7,
    CHAR_CREATE_CHILD_PROFESSION   = 8,
    CHAR_CREATE_CHILD_SEX          = 9,
    CHAR_CREATE_CHILD_STATE        = 10,
    CHAR_CREATE_CHILD_CANCEL       = 11,
    CHAR_CREATE_CHILD_CREATE       = 12,
    CHAR_CREATE_CHILD_NEXT         = 13,
    CHAR_CREATE_CHILD_PREV         = 14,
    CHAR_CREATE_CHILD_TITLE        = 15,
    CHAR_CREATE_CHILD_NET_WAIT     = 17,
    CHAR_CREATE_CHILD_REFUSAL      = 18,
    CHAR_CREATE_CHILD_ERROR        = 19,
};

// Notifications to the shell.
enum : uint32_t {
    CHAR_CREATE_NOTIFY_FAILED    = 7,  // the selection of the new character failed
    CHAR_CREATE_NOTIFY_CANCELLED = 8,
    CHAR_CREATE_NOTIFY_CREATED   = 9,  // P1: const CharCreateRecord*
};

// Queries the shell broadcasts; the answer is the return value (and the word
// at wparam when one is given).
constexpr uint32_t UI_MSG_CHAR_CREATE_CANCELLED = 0x1000016c;
constexpr uint32_t UI_MSG_CHAR_CREATE_SELECTING = 0x1000016d;
constexpr uint32_t UI_MSG_CHAR_CREATE_CREATED   = 0x10000096;
constexpr uint32_t UI_MSG_CHAR_CREATE_REFUSED   = 0x10000097;

constexpr uint32_t NET_CHARACTER_SUMMARY_MAX  = 64;
constexpr uint32_t CHAR_CREATE_NAME_CHARS     = 20;
constexpr uint32_t CHAR_CREATE_SEND_NAME_MAX  = 19;
constexpr uint32_t CHAR_CREATE_STR_CREATE     = 447;
constexpr uint32_t CHAR_CREATE_STR_TITLE      = 348;
constexpr uint32_t CHAR_CREATE_CREATE_STYLE   = 0x40000 | 0x4000;
constexpr uint32_t CHAR_CREATE_TITLE_STYLE    = 0x24000;

struct CharCreateRecord {
    uint32_t block[4];
    char16_t name[CHAR_CREATE_NAME_CHARS];
    uint32_t value;
    uint32_t summaryBytes;
    uint8_t  summary[NET_CHARACTER_SUMMARY_MAX];
};

// Create parameter: two words {PvP flag, pre-game frame}.
int32_t CharCreateProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The creation state of a creation frame (null for another frame).
CrContext* CharCreateGetContext(FrameId frame);

// The page table: the states (bit n for state n) that show each page.
uint32_t CharCreatePageStates(uint32_t code);
// The form and the title string of a state.
const char16_t* CharCreateStateForm(uint32_t state);
uint32_t        CharCreateStateTitle(uint32_t state);
// The creation flags of the request from the option flags.
uint32_t CharCreateRequestFlags(uint32_t optionFlags);

// The SlotOrder byte string with the new character's slot byte (slot + 1)
// inserted where its name sorts among the listed characters (those whose
// status word is 0). The text holds two bytes per unit, low byte first;
// *out receives the new text, terminated.
constexpr uint32_t CHAR_CREATE_SLOT_ORDER_BYTES = 256;
void CharCreateSlotOrderInsert(const char16_t oldText[], const GcCharacterSummary summaries[], uint32_t count,
                               const char16_t newName[], uint32_t slot, TArray<char16_t>* out);

// The creation pages of this screen.
int32_t CharCreateChapterProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateProfessionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateSexProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A sex page's character of a sex (null without portraits), and whether its
// cards show portraits drawn into the shared targets.
class UiChModel;
UiChModel* CharCreateSexModel(FrameId page, uint32_t sex);
bool       CharCreateSexPortraitsOn(FrameId page);
// The shared target sex's portrait is drawn into (null when there is none).
DECLARE_HANDLE(HGrTexture);
HGrTexture CharCreateSexTarget(uint32_t sex);
int32_t CharCreateNameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateModesProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateCameraHelpProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateStateBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The appearance and body pages are CrAppearanceGroupProc and
// CrBodyScalePageProc (CrAppearancePick.h).
//
// The model link (child "Doll", create parameter: the creation state) keeps
// the pre-game frame's new character shaped and dressed like the creation
// state: the appearance word first, then each piece of equipment once the
// archive holds its art. Its child 0 "Download" shows the slots still waiting.
int32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CrDownloadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
constexpr uint32_t CR_DOWNLOAD_SLOTS       = 9;   // equipment slots
constexpr uint32_t CR_DOWNLOAD_MSG_MISSING = 85;  // wparam: equipment slot
constexpr uint32_t CR_DOWNLOAD_MSG_ARRIVED = 86;  // wparam: equipment slot
// The slots' icons: eight of 32 x 32 in a 128 x 64 file (the content set writes it).
constexpr uint32_t CR_DOWNLOAD_ART_ICONS   = 441536;
// The equipment slots an indicator lists as waiting, a bit each.
uint32_t CrDownloadWaiting(FrameId download);
// Whether the archive holds a file whole (null: the default archive); the
// art already found is forgotten.
void CrArtSetProbeForTest(bool (*present)(uint32_t fileId));
// The equipment colour page (create parameter: the creation state): a slot
// picker for each of creation slots 0-4 ("Head", "Torso", "Legs", "Hands",
// "Feet", create parameter: the slot) with its label, children 5-9; the
// screen's "ItemColor" page in the body state.
int32_t CrItemColorGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The sound of a colour pick or of the head piece shown or hidden, in the
// body state: the interface's toggle sound.
constexpr uint32_t CR_ITEM_COLOR_SOUND = UI_TOGGLE_SOUND_FILE;
int32_t CrItemColorPickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
enum : uint32_t {
    CR_ITEM_COLOR_MSG_COLOR          = 85,  // wparam: the item colour to select
    CR_ITEM_COLOR_MSG_ITEM           = 86,  // wparam: the item shown (0 none)
    CR_ITEM_COLOR_MSG_REDRAW         = 87,
    CR_ITEM_COLOR_NOTIFY_SHOW_HEAD   = 7,   // wparam: 1 show the head piece, 0 hide it; lparam 1: after a helm colour
    CR_ITEM_COLOR_NOTIFY_COLOR       = 8,   // wparam: creation slot, lparam: colour index
    CR_ITEM_COLOR_CHILD_SHOW_HEAD    = 0,   // the head picker's check
    CR_ITEM_COLOR_CHILD_ITEM_ICON    = 1,
    CR_ITEM_COLOR_CHILD_COLORS       = 2,
};
// A broadcast that takes every slot picker's item away.
constexpr uint32_t CR_ITEM_COLOR_UI_ITEM_NONE = 0x10000110;
int32_t CharCreateButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t CharCreateTitleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Name page messages.
enum : uint32_t {
    CHAR_CREATE_NAME_MSG_GET  = 85,  // wparam: count, lparam: char16_t* destination
    CHAR_CREATE_NAME_MSG_DONE = 86,
};
enum : uint32_t {
    CHAR_CREATE_NAME_CHILD_LABEL = 0,
    CHAR_CREATE_NAME_CHILD_ENTRY = 1,
};

// Mode options: the buttons of the mode page whose conditions hold.
struct CharCreateModeRow {
    uint32_t labelString, tipString, icon, option;
};
// Fills rows (at most three) and answers how many show for a PvP flag,
// chapter and the self-found feature.
uint32_t CharCreateModeRows(bool pvp, uint32_t chapter, bool selfFound, CharCreateModeRow rows[3]);

// Tab bar: the camera mode the pre-game frame gets for a state; states 3 to 5
// set *closeUp.
uint32_t CharCreateCameraMode(uint32_t state, bool* closeUp);
constexpr uint32_t CHAR_CREATE_TAB_NOTIFY_CLICK = 5;
// The camera hint's children.
enum : uint32_t {
    CHAR_CREATE_HELP_CHILD_TEXT  = 0,
    CHAR_CREATE_HELP_CHILD_IMAGE = 1,
};
uint32_t CharCreateTabString(uint32_t state);

// The cards' art files (the content set writes them).
constexpr uint32_t CHAR_CREATE_ART_PVM          = 441500;  // then the PvP card's
constexpr uint32_t CHAR_CREATE_ART_CHAPTER      = 441502;  // chapters 1..3
constexpr uint32_t CHAR_CREATE_ART_PROFESSION   = 441510;  // professions 1..10
constexpr uint32_t CHAR_CREATE_ART_SEX          = 441520;  // sexes 0 and 1
// The state tabs' and the camera hint's art (the content set writes them).
constexpr uint32_t CHAR_CREATE_ART_TAB          = 441530;  // 32 x 32: the current tab's strip
constexpr uint32_t CHAR_CREATE_ART_TAB_IMAGES   = 441531;  // 64 x 64: four images of 32 x 32
constexpr uint32_t CHAR_CREATE_ART_CAMERA_HELP  = 441532;  // 64 x 128
constexpr uint32_t CHAR_CREATE_CAROUSEL         = 0;       // the card pages' carousel child
// The confirmation sound a state tab's click plays: the interface's toggle
// sound, in the start manifest.
constexpr uint32_t CHAR_CREATE_CONFIRM_SOUND    = UI_TOGGLE_SOUND_FILE;
// The sound the name page plays as its entry's name or name type changes:
// the same interface sound, the only one the set has for the interface.
constexpr uint32_t CHAR_CREATE_NAME_SOUND       = UI_TOGGLE_SOUND_FILE;
constexpr uint32_t CHAR_CREATE_PVP_CAROUSEL     = 2;       // the PvP/PvM choice's

// The professions the profession page offers in a chapter, in card order.
uint32_t CharCreateOfferedProfessions(const CrContext& c, uint32_t out[10]);
uint32_t CharCreateProfessionDescription(uint32_t profession);
// No manifest the program asks for brings the creation's art: its frames ask
// for their files one at a time as they build, and a texture whose file is
// still on its way draws once the file is in the archive.
void     CharCreateRequestArt(uint32_t art);
