#include "Client/Const/ConstSkill.h"

#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstSkill.inc"
static_assert(std::size(s_skill) == CONST_SKILLS);

const int32_t s_energyTable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
static_assert(std::size(s_energyTable) == CONST_SKILL_ENERGIES);

constexpr uint32_t TITLE_PAIR_A = 5;
constexpr uint32_t TITLE_PAIR_B = 6;
constexpr uint32_t LIMITED_PER_BAR = 3;

}  // namespace

const SkillData* ConstSkillGet(SkillId skill) {
    ASSERTMSG(skill < std::size(s_skill), "index < arrsize(s_skill)");
    return &s_skill[skill];
}

const int32_t* ConstSkillGetEnergy(uint32_t index) {
    ASSERTMSG(index < std::size(s_energyTable), "index < arrsize(s_energyTable)");
    return &s_energyTable[index];
}

int32_t ConstSkillScaleValue(uint32_t rank, int32_t value0, int32_t value15) {
    // The quotient is taken in single precision, as the descriptions the
    // players compare against were computed.
    int64_t span     = (int64_t(value15) - value0) * int64_t(rank);
    float   quotient = float(span) / 15.0f;
    int64_t value    = int64_t(value0) + std::lround(quotient);
    return value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

uint32_t ConstSkillGetBarConflicts(SkillId skill, uint32_t hotKey, const SkillId bar[CONST_SKILLBAR_SLOTS]) {
    ASSERTMSG(skill < std::size(s_skill), "skill < arrsize(s_skill)");
    const SkillData& placed  = s_skill[skill];
    uint32_t         mask    = 0;
    uint32_t         limited = 0;
    for (uint32_t slot = CONST_SKILLBAR_SLOTS; slot-- > 0;) {
        ASSERTMSG(bar[slot] < std::size(s_skill), "hotkeySkills[hotkey] < arrsize(s_skill)");
        if (!bar[slot])
            continue;
        const SkillData& held = s_skill[bar[slot]];
        bool             conflict;
        if (bar[slot] == skill && !(placed.flags & SKILLFLAG_REPEATABLE))
            conflict = true;
        else if ((placed.flags & held.flags & SKILLFLAG_ELITE) && slot != hotKey)
            conflict = true;
        else if ((placed.flags & held.flags & SKILLFLAG_LIMITED) && slot != hotKey && ++limited >= LIMITED_PER_BAR)
            conflict = true;
        else
            conflict = (placed.title == TITLE_PAIR_A && held.title == TITLE_PAIR_B) ||
                       (placed.title == TITLE_PAIR_B && held.title == TITLE_PAIR_A);
        if (conflict)
            mask |= 1u << slot;
    }
    return mask;
}

uint32_t ConstSkillIsTypeNoStop(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}
