// The professions a character's view shows. Not built yet: there is no view
// to tell, so the call changes nothing.
#pragma once
#include <cstdint>

void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
