/*
 * Holds the state of a character being created and paces the requests it makes for profession and
 * equipment colours. Setters store the new value first and then broadcast, so listening frames
 * read the current state back from the context. A request goes out at once or is deferred while
 * another is unanswered or a debounce time runs; CrTick sends deferred ones later, one per call.
 * CrProfessionReported, CrItemPlaced and CrItemRemoved take the answers and release the next
 * request. Appearance words are kept per set, sex and profession, so switching any of these brings
 * back the earlier choices.
 */
#include "Client/Ui/Game/CharCreate/CrContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/ItemName.h"
#include "Client/Pref/Pref.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"

namespace {

// Null means the real clock; CrContextSetClockForTest puts another in its place.
uint32_t (*s_crClock)() = nullptr;

// Indexed by creation slot. ITEM_EQUIP_SLOTS, one past the valid equipment slots, marks the last
// two as having none.
constexpr uint32_t s_crSlotEquip[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, ITEM_EQUIP_SLOTS, ITEM_EQUIP_SLOTS};
constexpr uint32_t s_crColorIds[CR_COLORS] = {9, 2, 3, 4, 5, 6, 7, 8};
// Indexed by profession - 1, as profession 0 means none.
constexpr uint32_t s_crThemes[10]          = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                              0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
// Composite kinds of the face and hair style choices, by sex.
constexpr uint32_t s_crFaceKind[CR_SEXES] = {11, 10};
constexpr uint32_t s_crHairKind[CR_SEXES] = {13, 12};
constexpr uint32_t CR_PICKER_SEARCH       = 32;  // a 5- or 6-bit field's values

uint32_t CrNow() {
    return s_crClock ? s_crClock() : TimeGetMs();
}

// Subtracting before the signed comparison keeps this right when the millisecond counter wraps:
// from 0xFFFFFFF0 to 0x10 is 32 ms. A time stamped later than now counts as not yet elapsed.
bool CrElapsedBelow(uint32_t since, uint32_t ms) {
    return int32_t(CrNow() - since) < int32_t(ms);
}

void CrBroadcast(uint32_t msg, uintptr_t param = 0) {
    FrameBroadcastMsg(msg, param, 0);
}

// A reference into the table, bound to the set, sex and profession of this moment. After one of
// them changes it must be fetched again.
uint32_t& CurrentWord(CrContext* c) {
    return c->appearance[c->appearanceSet][c->sex][c->profession];
}

// The table takes the profession before the sex, the reverse of this function's own order.
uint32_t FaceCount(uint32_t set, uint32_t sex, uint32_t profession) {
    return ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, set, profession, sex);
}

// Readiness is compared around every change that can move it.
class ReadyWatch {
public:
    // Create it before the first change: it records readiness now, and the destructor compares at
    // the end of the scope. Steps in between that cancel out therefore send nothing.
    explicit ReadyWatch(CrContext* c) : m_c(c), m_before(CrIsReady(*c)) {}
    ~ReadyWatch() {
        if (CrIsReady(*m_c) != m_before)
            CrBroadcast(CREATE_MSG_READY);
    }
    // A copy would compare and broadcast a second time.
    ReadyWatch(const ReadyWatch&)            = delete;
    ReadyWatch& operator=(const ReadyWatch&) = delete;

private:
    CrContext* m_c;
    bool       m_before;
};

// Does nothing outside the profession state, so callers may call it after any change of state or
// profession.
void ProfessionMusic(const CrContext& c) {
    if (c.state != CREATE_STATE_PROFESSION)
        return;
    const uint32_t theme = CrProfessionTheme(c.profession);
    SoundSetMusicState(CR_MUSIC_EVENT, int32_t(theme));
    LogMsg(LOG_DEBUG, "Creation: music state %u, theme %08X", CR_MUSIC_EVENT, theme);
}

// Stamps slotTime even when no answer is expected, so the next colour change still waits out the
// debounce.
void SendSlot(CrContext* c, uint32_t slot) {
    c->slotTime = CrNow();
    // The answer to a colour is its piece changed; an empty slot has none
    // to change, and waiting for it would hold every later request and
    // Create for ever. Its colour still goes: a piece put there takes it.
    if (c->slotItem[slot]) {
        c->awaitingSlots |= 1u << slot;
        c->m_netRequestPending = true;
    }
    ItemCliChooseEquipColor(s_crSlotEquip[slot], c->slotColor[slot].color);
    c->slotColor[slot].changed = false;
}

// Needs no request in flight, as the assertion says; callers check m_netRequestPending first. It
// drops a deferred profession, since this choice replaces it, and the pending flag it sets keeps
// CrIsReady false until an answer arrives.
void SendProfession(CrContext* c, uint32_t profession) {
    ReadyWatch watch(c);
    c->deferredProfession     = CR_NO_PROFESSION;
    c->deferredProfessionTime = CrNow();
    ASSERTMSG(!c->m_netRequestPending, "!m_netRequestPending");
    c->m_netRequestPending = true;
    // A PvP character is requested with chapter 0 whatever chapter the context holds.
    CharCliSendCharCreateChoice(CrIsPvp(*c) ? 0 : c->chapter, profession);
    // The stored colours go along with every choice. Unlike SendSlot this marks no slot as
    // awaiting; the one pending flag covers the whole request.
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
        if (s_crSlotEquip[slot] < ITEM_EQUIP_SLOTS)
            ItemCliChooseEquipColor(s_crSlotEquip[slot], c->slotColor[slot].color);
}

// Only the latest choice is kept, and each call restarts the wait, so quick clicks through several
// professions end in one request for the last.
void DeferProfession(CrContext* c, uint32_t profession) {
    ReadyWatch watch(c);
    c->deferredProfession     = profession;
    c->deferredProfessionTime = CrNow();
}

// Sends the slot's colour now or leaves a bit for CrTick. The colour itself is already in
// slotColor, so several changes of a deferred slot end in one request with the newest.
void ScheduleSlot(CrContext* c, uint32_t slot) {
    ReadyWatch watch(c);
    // In PvP an empty slot is not requested at all, and an older deferral is withdrawn, since a
    // bit left in deferredSlots would hold readiness back.
    if (!c->slotItem[slot] && CrIsPvp(*c)) {
        c->deferredSlots &= ~(1u << slot);
        return;
    }
    if (c->created || c->m_netRequestPending || CrElapsedBelow(c->slotTime, CR_COLOR_DEBOUNCE_MS)) {
        c->deferredSlots |= 1u << slot;
        // One timer serves all slots, so a change to any of them postpones every deferred colour.
        c->slotTime = CrNow();
    } else {
        SendSlot(c, slot);
    }
}

// Moves a fresh context to its first state. Changing the mode later leaves the player in the state
// already reached.
void SetMode(CrContext* c) {
    if (c->state == CR_STATE_NONE) {
        c->state = CREATE_STATE_CHAPTER;
        CrBroadcast(CREATE_MSG_STATE);
    }
}

}  // namespace

// ---- Tables ----

uint32_t CrSlotEquipSlot(uint32_t slot) {
    return slot < CR_SLOTS ? s_crSlotEquip[slot] : ITEM_EQUIP_SLOTS;
}

uint32_t CrColorOfIndex(uint32_t index) {
    return index < CR_COLORS ? s_crColorIds[index] : ITEM_COLORS;
}

uint32_t CrProfessionTheme(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? s_crThemes[profession - 1] : 0;
}

// Extends the sign of a four-bit value: 7 stays 7, 8 becomes -8 and 15 becomes -1. Higher bits are
// ignored.
int32_t CrBodyScaleSigned(uint32_t bits) {
    bits &= 15;
    return bits & 8 ? int32_t(bits) - 16 : int32_t(bits);
}

// Turns a position in a picker into the value kept in the appearance word. The two are equal for
// set 0, for no profession and for properties without a case here.
uint32_t CrPickerToStored(uint32_t property, uint32_t index, uint32_t set, uint32_t sex, uint32_t profession) {
    if (!set || !profession || profession >= CR_PROFESSIONS)
        return index;
    switch (property) {
        case CHAR_APPEARANCE_FACE: {
            // Faces are numbered in one run across the sets: set 0, then 1, then 2. With 20 faces
            // in set 0 and 5 in set 1, index 3 of set 2 is stored as 3 + 20 + 5 = 28.
            uint32_t value = index + FaceCount(0, sex, profession);
            if (set == 2)
                value += FaceCount(1, sex, profession);
            return value;
        }
        case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharEncodeHairColor(index, set, profession);
        case CHAR_APPEARANCE_HAIR: return ConstCharEncodeHair(index, set, profession, sex);
        case CHAR_APPEARANCE_SKIN_COLOR: return ConstCharEncodeSkinColor(index, set, profession);
        default: return index;
    }
}

// Undoes CrPickerToStored. A value with no match comes back unchanged, so the result is not sure
// to lie below the choice count; CrPickMarked turns an index past the cells into no mark.
uint32_t CrStoredToPicker(uint32_t property, uint32_t stored, uint32_t set, uint32_t sex, uint32_t profession) {
    if (!set || !profession || profession >= CR_PROFESSIONS)
        return stored;
    if (property == CHAR_APPEARANCE_FACE) {
        // Walks the same run of faces backwards: with 20 and 5 faces, 28 is past both and gives 3.
        // The range the value falls in decides, not the set passed in.
        const uint32_t first = FaceCount(0, sex, profession), second = FaceCount(1, sex, profession);
        if (stored < first)
            return stored;
        if (stored < first + second)
            return stored - first;
        if (stored < first + second + FaceCount(2, sex, profession))
            return stored - first - second;
        return stored;
    }
    if (property != CHAR_APPEARANCE_HAIR_COLOR && property != CHAR_APPEARANCE_HAIR &&
        property != CHAR_APPEARANCE_SKIN_COLOR)
        return stored;
    // The encoders are tried with each index in turn, and the lowest one that yields the stored
    // value wins.
    for (uint32_t i = 0; i < CR_PICKER_SEARCH; ++i)
        if (CrPickerToStored(property, i, set, sex, profession) == stored)
            return i;
    return stored;
}

// Faces and hair styles are counted from the composites, the two colours from the appearance
// tables. Invalid input gives all zeros, which callers must check before dividing by a count.
CrChoiceCounts CrGetChoiceCounts(uint32_t set, uint32_t sex, uint32_t profession) {
    CrChoiceCounts counts{};
    // No profession (0) has no choices.
    if (!profession || profession >= CR_PROFESSIONS || set >= CR_SETS)
        return counts;
    CompositeGetTypeIds(s_crFaceKind[sex & 1], set, profession, &counts.faces);
    CompositeGetTypeIds(s_crHairKind[sex & 1], set, profession, &counts.hairStyles);
    counts.hairColors = ConstCharGetAppearanceCount(CHAR_APPEARANCE_HAIR_COLOR, set, profession, sex);
    counts.skinColors = ConstCharGetAppearanceCount(CHAR_APPEARANCE_SKIN_COLOR, set, profession, sex);
    return counts;
}

// Draws picker indexes and converts each to its stored form before packing. The early return of 0
// on an empty count also keeps the remainders below from dividing by zero.
uint32_t CrRandomAppearance(uint32_t set, uint32_t sex, uint32_t profession, const CrChoiceCounts& n) {
    // The colour tables mark every listed colour as one a new character may
    // draw, so the candidates are the indexes below the counts.
    if (!n.faces || !n.hairStyles || !n.hairColors || !n.skinColors)
        return 0;
    const uint32_t face  = CrPickerToStored(CHAR_APPEARANCE_FACE, RandomU32() % n.faces, set, sex, profession);
    const uint32_t hair  = CrPickerToStored(CHAR_APPEARANCE_HAIR, RandomU32() % n.hairStyles, set, sex, profession);
    const uint32_t hairC = CrPickerToStored(CHAR_APPEARANCE_HAIR_COLOR, RandomU32() % n.hairColors, set, sex,
                                            profession);
    const uint32_t skin  = CrPickerToStored(CHAR_APPEARANCE_SKIN_COLOR, RandomU32() % n.skinColors, set, sex,
                                            profession);
    // Gives -8..7 evenly. A negative scale is cut to its four low bits when packed, so -8 becomes
    // 8 and CrBodyScaleSigned restores it.
    const int32_t  scale = int32_t(RandomU32() & 15) - 8;
    return CharCliAppearancePack(CHAR_APPEARANCE_HEIGHT, uint32_t(scale)) |
           CharCliAppearancePack(CHAR_APPEARANCE_SKIN_COLOR, skin) |
           CharCliAppearancePack(CHAR_APPEARANCE_HAIR_COLOR, hairC) | CharCliAppearancePack(CHAR_APPEARANCE_HAIR, hair) |
           CharCliAppearancePack(CHAR_APPEARANCE_FACE, face) | CharCliAppearancePack(CHAR_APPEARANCE_CHAPTER, set) |
           CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearancePack(CHAR_APPEARANCE_SEX, sex);
}

// ---- Life ----

void CrContextSetClockForTest(uint32_t (*clock)()) {
    s_crClock = clock;
}

// The caller owns the result and frees it with CrContextDestroy. No request is sent here, and the
// state stays CR_STATE_NONE until a mode is set.
CrContext* CrContextCreate(FrameId pregame) {
    auto* c               = new CrContext{};
    c->pregame            = pregame;
    c->state              = CR_STATE_NONE;
    c->nameValid          = false;
    c->profession         = 1;
    c->deferredProfession = CR_NO_PROFESSION;
    PrefSetFlag(CR_PREF_FLAG_CREATING, 1);
    PrefSetFlag(CR_PREF_FLAG_15, 0);
    PrefSetFlag(CR_PREF_FLAG_16, 0);
    c->sex = RandomU32() & 1;
    // The text system keeps its own copy of the sex; CrSetSex updates both for the same reason.
    TextSetGenderFlag(c->sex);
    for (uint32_t set = 0; set < CR_SETS; ++set)
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
            for (uint32_t p = 0; p < CR_PROFESSIONS; ++p)
                c->appearance[set][sex][p] = CrRandomAppearance(set, sex, p, CrGetChoiceCounts(set, sex, p));
    // All slots start with the same random colour.
    const uint32_t color = CrColorOfIndex(RandomU32() % CR_COLORS);
    for (CrSlotColor& slot : c->slotColor)
        slot.color = color;
    return c;
}

// Pages keep bare pointers to the context, so they must be gone before this.
void CrContextDestroy(CrContext* c) {
    delete c;
}

void CrSetPvmMode(CrContext* c) {
    CrClearOptions(c, CREATE_OPTION_PVP);
    PrefSetFlag(CR_PREF_FLAG_PVP, 0);
    SetMode(c);
}

// Clearing and setting may each broadcast CREATE_MSG_FLAGS; during the first the PvP option is not
// set yet.
void CrSetPvpMode(CrContext* c) {
    CrClearOptions(c, CREATE_OPTION_MODE_0 | CREATE_OPTION_MODE_2 | CREATE_OPTION_MODE_1);
    CrSetOptions(c, CREATE_OPTION_PVP);
    PrefSetFlag(CR_PREF_FLAG_PVP, 1);
    SetMode(c);
}

// ---- Queries ----

uint32_t CrGetAppearance(const CrContext& c) {
    return c.appearance[c.appearanceSet][c.sex][c.profession];
}

uint32_t CrGetAppearanceForSex(const CrContext& c, uint32_t sex) {
    return c.appearance[c.appearanceSet][sex & 1][c.profession];
}

// Returns the raw stored bits, not a picker index. The height needs CrBodyScaleSigned, the
// pickers' properties CrStoredToPicker.
uint32_t CrGetProperty(const CrContext& c, uint32_t property) {
    return CharCliAppearanceUnpack(property, CrGetAppearance(c));
}

// True when at least one bit of the mask is set, not necessarily all.
bool CrTestOptions(const CrContext& c, uint32_t mask) {
    return (c.optionFlags & mask) != 0;
}

bool CrIsPvp(const CrContext& c) {
    return CrTestOptions(c, CREATE_OPTION_PVP);
}

// The range test comes first and keeps the shift within the slots' bits.
bool CrIsSlotDeferred(const CrContext& c, uint32_t slot) {
    return slot < CR_SLOTS && (c.deferredSlots >> slot & 1);
}

bool CrIsSlotAwaiting(const CrContext& c, uint32_t slot) {
    return slot < CR_SLOTS && (c.awaitingSlots >> slot & 1);
}

// A profession whose chapter is 0 belongs to no single chapter and is allowed in each.
bool CrProfessionAllowed(const CrContext& c, uint32_t profession) {
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    return !chapter || chapter == c.chapter;
}

// Every input to this is changed under a ReadyWatch or by a helper called within one; a new
// condition needs the same, or CREATE_MSG_READY will not be sent.
bool CrIsReady(const CrContext& c) {
    return c.nameValid && !c.m_netRequestPending && !c.deferredSlots && c.deferredProfession == CR_NO_PROFESSION;
}

uint32_t CrGetChoiceCount(const CrContext& c, uint32_t property) {
    const CrChoiceCounts n = CrGetChoiceCounts(c.appearanceSet, c.sex, c.profession);
    switch (property) {
        case CHAR_APPEARANCE_FACE: return n.faces;
        case CHAR_APPEARANCE_HAIR: return n.hairStyles;
        case CHAR_APPEARANCE_HAIR_COLOR: return n.hairColors;
        case CHAR_APPEARANCE_SKIN_COLOR: return n.skinColors;
        default: return 0;
    }
}

uint32_t CrGetSlotDisplayItem(const CrContext& /*c*/, uint32_t slot) {
    const uint32_t equip = CrSlotEquipSlot(slot);
    if (equip >= ITEM_EQUIP_SLOTS || !ItemCliHasInventory())
        return 0;
    // Stays 0 unless the item client reports the piece as active; an inactive piece is shown as
    // none.
    uint32_t active = 0;
    const ItemId item = ItemCliGetEquippedItem(ItemCliGetPlayerInventoryId(), equip, &active);
    return active ? item : 0;
}

// ---- Setters ----

void CrSetAppearance(CrContext* c, uint32_t property, uint32_t pickerIndex) {
    ASSERTMSG(property < CHAR_APPEARANCES && property != CHAR_APPEARANCE_PROFESSION &&
                  property != CHAR_APPEARANCE_SEX && property != CHAR_APPEARANCE_CHAPTER,
              "property");
    const uint32_t stored = CrPickerToStored(property, pickerIndex, c->appearanceSet, c->sex, c->profession);
    uint32_t&      word   = CurrentWord(c);
    const uint32_t bits   = CharDataAppearanceBits(property), shift = CharDataAppearanceShift(property);
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for a full-width field. A
    // four-bit field at shift 4 would give 0xF0.
    const uint32_t mask   = (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1) << shift;
    const uint32_t next   = (word & ~mask) | CharCliAppearancePack(property, stored);
    // Also stops a control that echoes its own value from causing another broadcast.
    if (next == word)
        return;
    word = next;
    CrBroadcast(CREATE_MSG_APPEARANCE, property);
}

void CrSetSex(CrContext* c, uint32_t sex) {
    sex &= 1;
    if (sex == c->sex)
        return;
    c->sex = sex;
    TextSetGenderFlag(sex);
    CrBroadcast(CREATE_MSG_SEX);
}

// Selects the appearance set, then asks for a profession that fits the chapter. Chapters 1, 2 and
// 3 use sets 0, 1 and 2; chapter 0 keeps the present set and withdraws a deferred profession
// instead of requesting one.
void CrSetChapter(CrContext* c, uint32_t chapter) {
    c->chapter    = chapter;
    bool assigned = false;
    if (chapter == 1) {
        c->appearanceSet = 0;
        assigned         = true;
    } else if (chapter) {
        ASSERTMSG(chapter <= 3, "chapter != CHAPTER_4");
        CrClearOptions(c, CREATE_OPTION_MODE_2);
        c->appearanceSet = chapter - 1;
        assigned         = true;
    }
    if (assigned) {
        // Fetched after appearanceSet has changed, so the chapter bits go into the new set's word.
        uint32_t& word = CurrentWord(c);
        const uint32_t shift = CharDataAppearanceShift(CHAR_APPEARANCE_CHAPTER);
        word = (word & ~(3u << shift)) | CharCliAppearancePack(CHAR_APPEARANCE_CHAPTER, c->appearanceSet);
    }
    if (!chapter) {
        ReadyWatch watch(c);
        c->deferredProfession = CR_NO_PROFESSION;
    } else {
        const uint32_t profession =
            ConstCharGetProfessionChapter(c->profession) == chapter ? c->profession : 1;
        // No debounce here, unlike CrRequestProfession: a chapter's profession goes out at once
        // unless a request is pending or the character is created.
        if (c->created || c->m_netRequestPending)
            DeferProfession(c, profession);
        else
            SendProfession(c, profession);
    }
    CrBroadcast(CREATE_MSG_CHAPTER, chapter);
}

void CrSetState(CrContext* c, uint32_t state) {
    ASSERTMSG(state < CREATE_STATES, "state < CREATE_STATES");
    if (state == c->state)
        return;
    c->state = state;
    CrBroadcast(CREATE_MSG_STATE);
    ProfessionMusic(*c);
}

// Does not change c->profession, which follows only when CrProfessionReported brings the answer.
void CrRequestProfession(CrContext* c, uint32_t profession) {
    if (c->created || c->m_netRequestPending ||
        CrElapsedBelow(c->deferredProfessionTime, CR_PROFESSION_DEBOUNCE_MS))
        DeferProfession(c, profession);
    else
        SendProfession(c, profession);
}

void CrProfessionReported(CrContext* c, uint32_t profession) {
    ReadyWatch watch(c);
    // Set before the broadcasts, because listeners read the word of the new profession through it.
    c->profession = profession;
    CrBroadcast(CREATE_MSG_PROFESSION);
    CrBroadcast(CREATE_MSG_APPEARANCE, CHAR_APPEARANCE_PROFESSION);
    // Cleared after the broadcasts, so a request a listener makes meanwhile is deferred rather
    // than sent into the middle of this answer. The watch reports readiness last.
    c->m_netRequestPending = false;
    ProfessionMusic(*c);
}

// The same colour again returns early and does not restart the debounce.
void CrSetSlotColor(CrContext* c, uint32_t slot, uint32_t color) {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    if (c->slotColor[slot].color == color)
        return;
    c->slotColor[slot].color   = color;
    c->slotColor[slot].changed = true;
    ScheduleSlot(c, slot);
}

void CrItemPlaced(CrContext* c, uint32_t itemId) {
    ReadyWatch watch(c);
    // An item the item client no longer holds still answers the request.
    const uint32_t equip = ItemCliItemFind(itemId) ? ItemCliGetEquipSlotOfItem(itemId) : ITEM_EQUIP_SLOTS;
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
        if (s_crSlotEquip[slot] == equip) {
            c->slotItem[slot] = itemId;
            c->awaitingSlots &= ~(1u << slot);
            CrBroadcast(CREATE_MSG_SLOT_ITEM, slot);
            break;
        }
    // One flag serves professions and colours, so a placed item releases the next request
    // whichever of them was waiting.
    c->m_netRequestPending = false;
}

void CrItemRemoved(CrContext* c, uint32_t itemId) {
    ReadyWatch watch(c);
    // Empty slots hold 0, so an item id of 0 must not be compared or it would match the first
    // empty one.
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot)
        if (itemId && c->slotItem[slot] == itemId) {
            c->slotItem[slot] = 0;
            c->awaitingSlots &= ~(1u << slot);
            CrBroadcast(CREATE_MSG_SLOT_ITEM, slot);
            break;
        }
    c->m_netRequestPending = false;
}

// Broadcasts only if a bit really changes, so repeated calls are quiet.
void CrSetOptions(CrContext* c, uint32_t mask) {
    const uint32_t next = c->optionFlags | mask;
    if (next == c->optionFlags)
        return;
    c->optionFlags = next;
    CrBroadcast(CREATE_MSG_FLAGS);
}

void CrClearOptions(CrContext* c, uint32_t mask) {
    const uint32_t next = c->optionFlags & ~mask;
    if (next == c->optionFlags)
        return;
    c->optionFlags = next;
    CrBroadcast(CREATE_MSG_FLAGS);
}

void CrSetNameValid(CrContext* c, bool valid) {
    ReadyWatch watch(c);
    c->nameValid = valid;
}

// From here on new requests are deferred and CrTick sends none of them; nothing in this file sets
// the flag back.
void CrMarkCreated(CrContext* c) {
    c->created = true;
}

// Must be called regularly, as deferred requests have no other way out. It sends at most one per
// call and takes a profession that is due before any colour.
void CrTick(CrContext* c) {
    if (c->created || c->m_netRequestPending)
        return;
    if (c->deferredProfession != CR_NO_PROFESSION &&
        !CrElapsedBelow(c->deferredProfessionTime, CR_PROFESSION_DEBOUNCE_MS)) {
        SendProfession(c, c->deferredProfession);
        return;
    }
    // Waits until the full debounce has passed since the last slot change or send.
    if (!c->deferredSlots || int32_t(CrNow() - c->slotTime) <= int32_t(CR_COLOR_DEBOUNCE_MS - 1))
        return;
    ReadyWatch watch(c);
    uint32_t slot = 0;
    // Ends because deferredSlots is not zero here. The lowest slot goes first: bits 10100 send
    // slot 2 and leave 10000 for a later call, after SendSlot's new time stamp has run out.
    while (!(c->deferredSlots >> slot & 1))
        ++slot;
    c->deferredSlots &= ~(1u << slot);
    SendSlot(c, slot);
}
