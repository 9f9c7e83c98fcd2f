#include "peer/PeerCreate.h"

#include <cstring>
#include <string>

#include "content/ContentCharSummary.h"
#include "peer/PeerAuth.h"

namespace {

constexpr uint32_t kCreateRequest  = 139;
constexpr uint32_t kNameOffset     = 4;   // the request's name: 20 UTF-16 units
constexpr uint32_t kNameUnits      = 20;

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

uint32_t RequestWord(const std::vector<uint8_t>& request, uint32_t index) {
    uint32_t word = 0;
    if (request.size() >= 4 * (index + 1))
        std::memcpy(&word, request.data() + 4 * index, 4);
    return word;
}

// One request of the creation game: a profession choice {chapter, profession}
// changes the agent's profession; a create request is answered as above and
// a made character listed by the auth peer.
std::vector<PeerStep> PeerCreateGameAnswer(const std::vector<uint8_t>& request) {
    if (RequestWord(request, 0) == kProfessionChoice)
        return {PeerSend(kProfession, {PeerArg::N(PEER_CREATE_AGENT), PeerArg::N(RequestWord(request, 2)),
                                       PeerArg::N(0), PeerArg::N(0)})};
    std::vector<PeerStep> steps = PeerCreateAnswer(request);
    if (!steps.empty() && steps[0].id == kCreated)
        PeerAuthListCreated(RequestName(request).c_str(), PeerCreateCharacterId().data());
    return steps;
}

}  // namespace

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
    };
    // A person takes the creation screens at their own pace: a wait that gave
    // up after the peer's usual limit left the create request unanswered.
    for (uint32_t i = 0; i < PEER_CREATE_REQUESTS; ++i) {
        steps.push_back(PeerWaitUnhurried({kProfessionChoice, kEquipColor, kCreateRequest}));
        steps.push_back(PeerReply(PeerCreateGameAnswer));
    }
    return steps;
}

std::vector<PeerStep> PeerCreateSteps() {
    std::vector<PeerStep> steps;
    for (uint32_t i = 0; i < PEER_CREATE_REQUESTS; ++i) {
        steps.push_back(PeerWait({kCreateRequest}));
        steps.push_back(PeerReply(PeerCreateAnswer));
    }
    return steps;
}
