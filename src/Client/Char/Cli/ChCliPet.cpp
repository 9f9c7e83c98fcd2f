// The pets of the agents, sorted by the pet's agent id.
#include "Client/Char/Cli/ChCliPet.h"

#include "Base/Rtl/Log.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

namespace {

TArray<CharCliPet>& Pets() {
    return CharCliGetContext()->petArray;
}

// Copies at most 31 characters and always ends with a zero, so a name of 40 keeps its first 31.
void SetName(char16_t (&name)[CHAR_PET_NAME_CHARS], const char16_t text[]) {
    uint32_t n = 0;
    for (; n + 1 < CHAR_PET_NAME_CHARS && text[n]; ++n)
        name[n] = text[n];
    name[n] = 0;
}

template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

bool Drop(AgentId agent) {
    CharCliPet* pet = CharCliSortedFind(Pets(), agent);
    if (!pet)
        return false;
    // The ordered delete keeps the array sorted for the binary searches.
    Pets().DeleteOrdered(uint32_t(pet - Pets().begin()));
    // Sent after the delete, so a receiver that looks the pet up no longer finds it. The agent id
    // itself is the message word here, not a pointer to a payload.
    FrameBroadcastMsg(CHAR_UI_PET_REMOVED, agent, 0);
    return true;
}

} // namespace

void PetAdd(AgentId agent, AgentId owner, const char16_t name[], uint32_t value3, uint32_t value4, uint32_t aiMode) {
    // One search serves both the duplicate check and the insertion: with pets 4 and 9, agent 6
    // gets index 1, between them. For a duplicate the first record stands unchanged and nothing is
    // broadcast.
    uint32_t at = CharCliSortedLowerBound(Pets(), agent);
    if (at < Pets().Count() && Pets()[at].agent == agent) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", int32_t(agent), int32_t(aiMode));
        return;
    }
    CharCliPet pet{agent, owner, {}, value3, value4, aiMode, 0};
    SetName(pet.name, name);
    CharCliReserveFirst(&Pets(), 1);
    Pets().Insert(at, pet);
    Broadcast(CHAR_UI_PET_ADDED, CharUiAgentValue{agent, aiMode});
}

void PetRemove(AgentId agent) {
    if (!Drop(agent))
        LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", int32_t(agent));
}

// Drops the pet as PetRemove does, but without the error line.
void CharCliPetDropAgent(AgentId agent) {
    Drop(agent);
}

void PetRename(AgentId agent, const char16_t name[]) {
    CharCliPet* pet = CharCliSortedFind(Pets(), agent);
    if (!pet) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", int32_t(agent));
        return;
    }
    SetName(pet->name, name);
    FrameBroadcastMsg(CHAR_UI_PET_RENAMED, agent, 0);
}

void CharCliPetSetAiMode(AgentId agent, uint32_t mode) {
    if (CharCliPet* pet = CharCliSortedFind(Pets(), agent)) {
        pet->aiMode = mode;
        Broadcast(CHAR_UI_PET_AI_MODE, CharUiAgentValue{agent, mode});
    }
}

void CharCliPetSetValue(AgentId agent, uint32_t value) {
    if (CharCliPet* pet = CharCliSortedFind(Pets(), agent)) {
        pet->value = value;
        Broadcast(CHAR_UI_PET_VALUE, CharUiAgentValue{agent, value});
    }
}

// The iterator is a plain index into the sorted array, so adding or dropping a pet during a walk
// can repeat or skip one.
AgentId CharCliPetEnum(uint32_t* iterator) {
    return *iterator < Pets().Count() ? Pets()[(*iterator)++].agent : 0;
}

// On false *out is left as it was. The name points into the array, so it must not be kept across a
// later add, removal or rename.
bool CharCliPetGet(AgentId agent, CharCliPetInfo* out) {
    const CharCliPet* pet = CharCliSortedFind(Pets(), agent);
    if (!pet)
        return false;
    *out = {pet->agent, pet->owner, pet->name, pet->value3, pet->value4, pet->aiMode, pet->value};
    return true;
}
