// The choices of a character being created: chapter, profession, sex, the
// appearance word of every combination, equipment colours, option flags, the
// name's verdict and the creation state. Profession and colour choices go to
// the game server as they are made, throttled so that at most one request is
// in flight; the server's answers come back as agent and item updates. Every
// change is broadcast as a creation message so that the pages follow it.
//
// Other parts of the program know some of these by other names:
//   CharCliSendCreateProfession = CharCliSendCharCreateChoice
//   ItemCliSetEquipColor        = ItemCliChooseEquipColor
// (CharAppearance is the packed appearance word of the tables below.)
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t CREATE_STATES = 6;
enum CreateState : uint32_t {
    CREATE_STATE_CHAPTER    = 0,
    CREATE_STATE_PROFESSION = 1,
    CREATE_STATE_SEX        = 2,
    CREATE_STATE_APPEARANCE = 3,
    CREATE_STATE_BODY       = 4,
    CREATE_STATE_NAME       = 5,
};

// Broadcast frame messages of the creation screens.
enum CreateMsg : uint32_t {
    CREATE_MSG_APPEARANCE = 0x20000000,  // P1: property
    CREATE_MSG_SEX        = 0x20000001,
    CREATE_MSG_CHAPTER    = 0x20000002,  // P1: chapter
    CREATE_MSG_READY      = 0x20000003,
    CREATE_MSG_SLOT_ITEM  = 0x20000004,  // P1: creation slot
    CREATE_MSG_FLAGS      = 0x20000005,
    CREATE_MSG_PROFESSION = 0x20000006,
    CREATE_MSG_STATE      = 0x20000008,
};

enum CreateOption : uint32_t {
    CREATE_OPTION_HEAD_ITEM = 0x01,
    CREATE_OPTION_PVP       = 0x02,
    CREATE_OPTION_MODE_0    = 0x04,
    CREATE_OPTION_MODE_2    = 0x08,
    CREATE_OPTION_MODE_1    = 0x10,
};

constexpr uint32_t CR_SETS          = 3;
constexpr uint32_t CR_SEXES         = 2;
constexpr uint32_t CR_PROFESSIONS   = 11;  // 0 (none) and 1..10
constexpr uint32_t CR_SLOTS         = 9;   // EQUIPMENT_SLOTS
constexpr uint32_t CR_COLORS        = 8;
constexpr uint32_t CR_NO_PROFESSION = 11;
constexpr uint32_t CR_STATE_NONE    = 6;
constexpr uint32_t CR_PROFESSION_DEBOUNCE_MS = 50;
constexpr uint32_t CR_COLOR_DEBOUNCE_MS      = 500;
constexpr uint32_t CR_MUSIC_EVENT            = 4;

// Preference flags the creation sets.
constexpr uint32_t CR_PREF_FLAG_CREATING  = 13;
constexpr uint32_t CR_PREF_FLAG_PVP       = 14;
constexpr uint32_t CR_PREF_FLAG_15        = 15;
constexpr uint32_t CR_PREF_FLAG_16        = 16;

struct CrSlotColor {
    uint32_t color;  // an item colour id
    bool     changed;
};

struct CrContext {
    uint32_t    appearance[CR_SETS][CR_SEXES][CR_PROFESSIONS];
    bool        nameValid;
    bool        created;
    bool        m_netRequestPending;
    uint32_t    optionFlags;
    uint32_t    appearanceSet;
    FrameId     pregame;
    uint32_t    sex;
    uint32_t    state;
    uint32_t    slotItem[CR_SLOTS];
    CrSlotColor slotColor[CR_SLOTS];
    uint32_t    awaitingSlots;
    uint32_t    deferredSlots;
    uint32_t    slotTime;
    uint32_t    chapter;
    uint32_t    profession;
    uint32_t    deferredProfessionTime;
    uint32_t    deferredProfession;
};

// The choices a combination offers; any of them 0 gives the appearance word 0.
struct CrChoiceCounts {
    uint32_t faces, hairStyles, hairColors, skinColors;
};

CrContext* CrContextCreate(FrameId pregame);
void       CrContextDestroy(CrContext* c);

// The millisecond clock of the debounce and throttle (TimeGetMs when null).
void CrContextSetClockForTest(uint32_t (*clock)());

// Either moves the state from its initial value to CREATE_STATE_CHAPTER.
void CrSetPvmMode(CrContext* c);
void CrSetPvpMode(CrContext* c);

// ---- Queries ----
uint32_t CrGetAppearance(const CrContext& c);
uint32_t CrGetAppearanceForSex(const CrContext& c, uint32_t sex);
uint32_t CrGetProperty(const CrContext& c, uint32_t property);
bool     CrTestOptions(const CrContext& c, uint32_t mask);
bool     CrIsPvp(const CrContext& c);
bool     CrIsSlotDeferred(const CrContext& c, uint32_t slot);
bool     CrIsSlotAwaiting(const CrContext& c, uint32_t slot);
bool     CrProfessionAllowed(const CrContext& c, uint32_t profession);
bool     CrIsReady(const CrContext& c);
// The picker's choices of a property (0 for the properties without a list).
uint32_t CrGetChoiceCount(const CrContext& c, uint32_t property);
// The item of a creation slot for display: 0 when it maps to no equipment slot.
uint32_t CrGetSlotDisplayItem(const CrContext& c, uint32_t slot);

// ---- Setters ----
void CrSetAppearance(CrContext* c, uint32_t property, uint32_t pickerIndex);
void CrSetSex(CrContext* c, uint32_t sex);
void CrSetChapter(CrContext* c, uint32_t chapter);
void CrSetState(CrContext* c, uint32_t state);
void CrRequestProfession(CrContext* c, uint32_t profession);
void CrProfessionReported(CrContext* c, uint32_t profession);
void CrSetSlotColor(CrContext* c, uint32_t slot, uint32_t color);
void CrItemPlaced(CrContext* c, uint32_t itemId);
void CrItemRemoved(CrContext* c, uint32_t itemId);
void CrSetOptions(CrContext* c, uint32_t mask);
void CrClearOptions(CrContext* c, uint32_t mask);
void CrSetNameValid(CrContext* c, bool valid);
void CrMarkCreated(CrContext* c);
void CrTick(CrContext* c);

// ---- Tables ----
// The equipment slot of the item client a creation slot maps to
// (ITEM_EQUIP_SLOTS for none).
uint32_t CrSlotEquipSlot(uint32_t slot);
// The item colour id of a creation colour index (ITEM_COLORS for none).
uint32_t CrColorOfIndex(uint32_t index);
// The music theme of profession 1..10 (0 otherwise).
uint32_t CrProfessionTheme(uint32_t profession);
// The body scale's stored 4 bits read as -8..7.
int32_t  CrBodyScaleSigned(uint32_t bits);
// Picker index to stored value and back, for set s, sex x, profession p.
uint32_t CrPickerToStored(uint32_t property, uint32_t index, uint32_t set, uint32_t sex, uint32_t profession);
uint32_t CrStoredToPicker(uint32_t property, uint32_t stored, uint32_t set, uint32_t sex, uint32_t profession);
// The choice counts from the composite data and the colour tables.
CrChoiceCounts CrGetChoiceCounts(uint32_t set, uint32_t sex, uint32_t profession);
// A random appearance drawn from the context generator (RandomU32).
uint32_t CrRandomAppearance(uint32_t set, uint32_t sex, uint32_t profession, const CrChoiceCounts& counts);
