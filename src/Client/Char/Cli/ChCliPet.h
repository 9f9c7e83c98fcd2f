// The pets the server reports: owner, name and behaviour mode, by the pet's
// agent id.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"

constexpr uint32_t CHAR_AI_MODES = 3;

// A pet's name is held in the record at its message field's length (a
// longer name given to PetAdd or PetRename is cut there).
constexpr uint32_t CHAR_PET_NAME_CHARS = 32;  // string(31) with its terminator

struct CharCliPet {
    AgentId  agent;
    AgentId  owner;
    char16_t name[CHAR_PET_NAME_CHARS];  // zero-ended
    uint32_t value3, value4;
    uint32_t aiMode;
    uint32_t value;  // set by its own message, 0 when added
};
template <>
struct TArrayRelocatable<CharCliPet> : std::true_type {};

// A copy of a pet's words for the interface; the name points into the record.
struct CharCliPetInfo {
    AgentId         agent;
    AgentId         owner;
    const char16_t* name;
    uint32_t        value3, value4;
    uint32_t        aiMode;
    uint32_t        value;
};

// ---- The server's updates ----

void PetAdd(AgentId agent, AgentId owner, const char16_t name[], uint32_t value3, uint32_t value4, uint32_t aiMode);
void PetRemove(AgentId agent);
void PetRename(AgentId agent, const char16_t name[]);
// Silent without a pet: any agent's removal or mode reaches these.
void CharCliPetDropAgent(AgentId agent);
void CharCliPetSetAiMode(AgentId agent, uint32_t mode);
void CharCliPetSetValue(AgentId agent, uint32_t value);

// ---- Queries ----

// From *iterator 0: the next pet's agent id, 0 at the end.
AgentId CharCliPetEnum(uint32_t* iterator);
bool    CharCliPetGet(AgentId agent, CharCliPetInfo* out);
