// The professions of a character's record (and of its view's shown copy),
// told to the interface; built with the character view's record setters.
#pragma once
#include <cstdint>

void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
