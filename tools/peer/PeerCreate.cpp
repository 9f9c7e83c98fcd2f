#include "peer/PeerCreate.h"

#include <cstring>
#include <string>

#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstTypes.h"
#include "content/ContentCharSummary.h"
#include "peer/PeerAuth.h"
#include "peer/PeerConn.h"

namespace {

// The equipment slots the starter outfit's four item types are worn in.
constexpr uint32_t kStarterSlots[PEER_CREATE_STARTER_TYPES] = {2, 3, 4, 5};
constexpr uint32_t kCompositeItem = 4;

constexpr uint32_t kCreateRequest  = 139;
constexpr uint32_t kNameOffset     = 4;   // the request's name: 20 UTF-16 units
constexpr uint32_t kNameUnits      = 20;
constexpr uint32_t kAppearanceWord = 11;  // the word index after the name: appearance, zero, flags

std::u16string RequestName(const std::vector<uint8_t>& request) {
    std::u16string name;
    for (uint32_t i = 0; i < kNameUnits && kNameOffset + 2 * i + 1 < request.size(); ++i) {
        const char16_t c = char16_t(request[kNameOffset + 2 * i] | request[kNameOffset + 2 * i + 1] << 8);
        if (!c)
            break;
        name.push_back(c);
    }
    return name;
}

bool NameTaken(const std::u16string& name) {
    if (name == PEER_CREATE_TAKEN_NAME)
        return true;
    for (uint32_t i = 0; i < PeerAuthCharacterCount(); ++i)
        if (name == PeerAuthCharacterName(i))
            return true;
    return false;
}

}  // namespace

std::vector<uint8_t> PeerCreateCharacterId() {
    std::vector<uint8_t> id(16);
    for (uint32_t i = 0; i < 16; ++i)
        id[i] = uint8_t(0x85 + 3 * i);
    return id;
}

std::vector<uint8_t> PeerCreateSummary() {
    // The fields of the summary the auth peer lists a created character with
    // (a first-profession character of chapter 1), written whole.
    ContentBytes bytes;
    ContentCharSummaryWriteVariant(CONTENT_CHAR_SUMMARY_WHOLE, PeerAuthCharacterSummary(PEER_AUTH_CREATED_SUMMARY).words,
                                   &bytes);
    return bytes;
}

std::vector<PeerStep> PeerCreateAnswer(const std::vector<uint8_t>& request) {
    uint32_t id = 0;
    if (request.size() >= 4)
        std::memcpy(&id, request.data(), 4);
    if (id != kCreateRequest)
        return {};
    const std::u16string name = RequestName(request);
    if (name.empty() || NameTaken(name))
        return {PeerSend(395, {PeerArg::N(PEER_CREATE_NAME_TAKEN)})};
    return {PeerSend(392, {PeerArg::B(PeerCreateCharacterId()), PeerArg::T(name), PeerArg::N(PEER_CREATE_VALUE),
                           PeerArg::B(PeerCreateSummary())})};
}

namespace {

constexpr uint32_t kCreateStart = 394, kCreateStartAnswer = 138, kCreated = 392;
constexpr uint32_t kProfessionChoice = 96, kEquipColor = 132;
constexpr uint32_t kMapInfo = 409, kPlayerDescribe = 89, kProfession = 183;
constexpr uint32_t kInventory = 324, kBag = 319, kDescribe = 350, kDetail = 352, kPut = 318;
constexpr uint32_t kReplace = 349, kChangedInPlace = 347;
constexpr uint32_t kEquipBagKind = 2, kEquipBagSize = 9;

uint32_t RequestWord(const std::vector<uint8_t>& request, uint32_t index) {
    uint32_t word = 0;
    if (request.size() >= 4 * (index + 1))
        std::memcpy(&word, request.data() + 4 * index, 4);
    return word;
}

// The new character's equipment as the game server holds it: the item in
// each equipment slot and its colour. Only the scenario's own thread touches
// it once the game runs; each creation game starts it anew.
struct CreateOutfit {
    uint32_t nextItem = PEER_CREATE_FIRST_ITEM;
    uint32_t item[PEER_CREATE_EQUIP_SLOTS]{};
    uint32_t file[PEER_CREATE_EQUIP_SLOTS]{};
    uint32_t colour[PEER_CREATE_EQUIP_SLOTS]{};
};
CreateOutfit s_outfit;
std::vector<PeerCreateColourChoice> s_colourChoices;

// The starter pieces are composite items: their file ids name records of
// the composite data (data flag 4), whose files make the piece.
PeerStep DescribeItem(uint32_t slot) {
    using A = PeerArg;
    return PeerSend(kDescribe, {A::N(s_outfit.item[slot]), A::N(s_outfit.file[slot]), A::N(0), A::N(0),
                                A::N(s_outfit.colour[slot]), A::N(0), A::N(0), A::N(kCompositeItem), A::N(0)});
}
// The item's name is coded text (a string id), as the game server sends it.
PeerStep DetailItem(uint32_t slot) {
    using A = PeerArg;
    return PeerSend(kDetail,
                    {A::N(s_outfit.item[slot]), A::N(s_outfit.item[slot]), A::N(1), A::T(u"\u0105"), A::N(0)});
}

// The profession's starter outfit in place of what the character wore: each
// old item taken off (349 {0, old}), each new one described, put into its
// equipment slot and announced (349 {new, 0}). Slots the new outfit leaves
// empty are emptied.
void WearStarters(uint32_t chapter, uint32_t profession, std::vector<PeerStep>* steps) {
    using A = PeerArg;
    uint32_t files[PEER_CREATE_EQUIP_SLOTS]{};
    for (const PeerCreateStarter& s : PeerCreateStarters(chapter, profession))
        files[s.equipSlot] = s.file;
    for (uint32_t slot = 0; slot < PEER_CREATE_EQUIP_SLOTS; ++slot) {
        if (s_outfit.item[slot])
            steps->push_back(PeerSend(kReplace, {A::N(0), A::N(s_outfit.item[slot])}));
        s_outfit.item[slot] = 0;
        s_outfit.file[slot] = files[slot];
        if (!files[slot])
            continue;
        s_outfit.item[slot] = s_outfit.nextItem++;
        steps->push_back(DescribeItem(slot));
        steps->push_back(DetailItem(slot));
        steps->push_back(PeerSend(kPut, {A::N(PEER_CREATE_INVENTORY), A::N(s_outfit.item[slot]),
                                         A::N(PEER_CREATE_EQUIP_BAG), A::N(slot)}));
        steps->push_back(PeerSend(kReplace, {A::N(s_outfit.item[slot]), A::N(0)}));
    }
}

// A colour choice {equipment slot, colour}: the item there takes the colour
// in place (described again, then 347 {item, item}); an empty slot or a
// slot past the equipment is left as it is.
std::vector<PeerStep> Recolour(uint32_t slot, uint32_t colour) {
    if (slot >= PEER_CREATE_EQUIP_SLOTS || !s_outfit.item[slot])
        return {};
    s_outfit.colour[slot] = colour;
    return {DescribeItem(slot), DetailItem(slot),
            PeerSend(kChangedInPlace, {PeerArg::N(s_outfit.item[slot]), PeerArg::N(s_outfit.item[slot])})};
}

}  // namespace

std::vector<PeerStep> PeerCreateGameAnswer(const std::vector<uint8_t>& request) {
    if (RequestWord(request, 0) == kProfessionChoice) {
        const uint32_t        profession = RequestWord(request, 2);
        std::vector<PeerStep> steps      = {PeerSend(
            kProfession, {PeerArg::N(PEER_CREATE_AGENT), PeerArg::N(profession), PeerArg::N(0), PeerArg::N(0)})};
        WearStarters(RequestWord(request, 1), profession, &steps);
        return steps;
    }
    if (RequestWord(request, 0) == kEquipColor) {
        s_colourChoices.push_back({RequestWord(request, 1), RequestWord(request, 2)});
        PeerRecordText("game", "%u colour slot %u colour %u", kEquipColor, RequestWord(request, 1),
                       RequestWord(request, 2));
        return Recolour(RequestWord(request, 1), RequestWord(request, 2));
    }
    // What the request carried, for a test to read against the choices a person made.
    if (RequestWord(request, 0) == kCreateRequest) {
        std::string name;
        for (char16_t c : RequestName(request))
            name.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
        PeerRecordText("game", "%u create \"%s\" appearance %08x %u flags %u", kCreateRequest, name.c_str(),
                       RequestWord(request, kAppearanceWord), RequestWord(request, kAppearanceWord + 1),
                       RequestWord(request, kAppearanceWord + 2));
    }
    std::vector<PeerStep> steps = PeerCreateAnswer(request);
    if (!steps.empty() && steps[0].id == kCreated)
        PeerAuthListCreated(RequestName(request).c_str(), PeerCreateCharacterId().data());
    return steps;
}

std::vector<PeerStep> PeerCreateGameSteps() {
    std::vector<PeerStep> steps = {
        PeerSend(kCreateStart, {}),
        PeerWait({kCreateStartAnswer}),
        // The new character is the player's agent, of the first profession.
        PeerSend(kMapInfo, {PeerArg::N(PEER_CREATE_PLAYER), PeerArg::N(0), PeerArg::N(0), PeerArg::N(0),
                            PeerArg::N(0), PeerArg::N(0)}),
        PeerSend(kPlayerDescribe, {PeerArg::N(PEER_CREATE_PLAYER), PeerArg::N(PEER_CREATE_AGENT), PeerArg::N(0),
                                   PeerArg::N(0), PeerArg::N(0), PeerArg::N(0), PeerArg::T(u"")}),
        PeerSend(kProfession, {PeerArg::N(PEER_CREATE_AGENT), PeerArg::N(1), PeerArg::N(0), PeerArg::N(0)}),
        // Its inventory with the equipment bag, in chapter 1's starter outfit.
        PeerSend(kInventory, {PeerArg::N(PEER_CREATE_INVENTORY), PeerArg::N(0)}),
        PeerSend(kBag, {PeerArg::N(PEER_CREATE_INVENTORY), PeerArg::N(kEquipBagKind), PeerArg::N(0),
                        PeerArg::N(PEER_CREATE_EQUIP_BAG), PeerArg::N(kEquipBagSize), PeerArg::N(0)}),
    };
    s_outfit = CreateOutfit{};
    s_colourChoices.clear();
    WearStarters(1, 1, &steps);
    // A person takes the creation screens at their own pace: a wait that gave
    // up after the peer's usual limit left the create request unanswered.
    for (uint32_t i = 0; i < PEER_CREATE_REQUESTS; ++i) {
        steps.push_back(PeerWaitUnhurried({kProfessionChoice, kEquipColor, kCreateRequest}));
        steps.push_back(PeerReply(PeerCreateGameAnswer));
    }
    return steps;
}

std::vector<PeerCreateColourChoice> PeerCreateColourChoices() {
    return s_colourChoices;
}

std::vector<PeerCreateStarter> PeerCreateStarters(uint32_t chapter, uint32_t profession) {
    // A PvP character (chapter 0) and a chapter past the tables wear chapter 1's.
    if (chapter < 1 || chapter > MISSION_CHAPTER_COUNT)
        chapter = 1;
    std::vector<PeerCreateStarter> starters;
    if (profession < 1 || profession >= CHAR_PROFESSIONS)
        return starters;
    for (uint32_t type = 0; type < PEER_CREATE_STARTER_TYPES; ++type)
        if (const uint32_t file = ConstItemGetStarter(chapter, profession, type, nullptr))
            starters.push_back({kStarterSlots[type], file});
    return starters;
}

std::vector<PeerStep> PeerCreateSteps() {
    std::vector<PeerStep> steps;
    for (uint32_t i = 0; i < PEER_CREATE_REQUESTS; ++i) {
        steps.push_back(PeerWait({kCreateRequest}));
        steps.push_back(PeerReply(PeerCreateAnswer));
    }
    return steps;
}
