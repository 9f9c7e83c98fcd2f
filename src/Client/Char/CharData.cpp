/*
 * Answers character rules from constant tables and one experience formula, keeping no state
 * between calls. The appearance calls all go through Slot, which checks the index, and the two
 * experience calls share Requirement, so a skill point's threshold and the range around an
 * experience value cannot disagree.
 */
#include "Client/Char/CharData.h"

#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

namespace {

struct AppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t bits;
};

// Indexed by slot number, which Slot asserts. The eight fields fill all 32 bits without overlap,
// so widening one means moving others.
constexpr AppearanceSlot s_appearanceSlot[] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};
static_assert(std::size(s_appearanceSlot) == CHAR_APPEARANCES);

// Entry r is the cost of going from rank r to r + 1, and -1 marks the top. A refund from rank 8
// therefore reads entry 7 and gives back the 9 points paid to reach it.
constexpr int32_t s_attribPoints[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};
static_assert(std::size(s_attribPoints) == CHAR_ATTRIB_RANKS);

constexpr int32_t s_learnPrice[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                    300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
constexpr int32_t s_learnPriceReduced[] = {25,  30,  35,  40,  45,  50,  60,  75,  90,  100, 125,
                                           150, 175, 200, 225, 250, 300, 350, 400, 450, 500};
static_assert(std::size(s_learnPrice) == 21 && std::size(s_learnPriceReduced) == 21);

const AppearanceSlot& Slot(uint32_t slot) {
    ASSERTMSG(slot < std::size(s_appearanceSlot), "slot < arrsize(s_appearanceSlot)");
    const AppearanceSlot& data = s_appearanceSlot[slot];
    ASSERTMSG(data.slot == slot, "data.slot == slot");
    return data;
}

constexpr uint32_t Mask(uint32_t bits) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Requirements in 64 bits: past 286,340 skill points they leave 32 bits.
uint64_t Requirement(uint64_t n) {
    // Both formulas give 182600 at 22 points, so the curve has no jump where they meet. That value
    // is CHAR_SKILL_LINEAR_EXPERIENCE, and the constants must change together.
    if (n < CHAR_SKILL_LINEAR_FIRST)
        return 300 * n * n + 1700 * n;
    return 15000 * n - 147400;
}

}  // namespace

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value) {
    const AppearanceSlot& data = Slot(slot);
    // Excess high bits are dropped: 70 in the 6-bit slot 2 becomes 6, giving 0x06000000. The
    // result holds this slot alone, to be combined with the others by OR.
    return (value & Mask(data.bits)) << data.shift;
}

uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t packed) {
    const AppearanceSlot& data = Slot(slot);
    return (packed >> data.shift) & Mask(data.bits);
}

uint32_t CharDataAppearanceBits(uint32_t slot) {
    return Slot(slot).bits;
}

uint32_t CharDataAppearanceShift(uint32_t slot) {
    return Slot(slot).shift;
}

int32_t CharDataAttribGetRefund(uint32_t rank) {
    ASSERTMSG(rank < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    return rank ? s_attribPoints[rank - 1] : 0;
}

int32_t CharDataAttribGetRaiseCost(uint32_t rank) {
    ASSERTMSG(rank < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    return s_attribPoints[rank];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    uint64_t r = Requirement(skills);
    return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(r);
}

void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* current, uint32_t* next) {
    ASSERT(current && next);
    uint64_t n;
    if (experience < CHAR_SKILL_LINEAR_EXPERIENCE) {
        // Solves 300n² + 1700n = experience for n. Rounding can land one point off, so the result
        // is checked against the exact requirements: 1999 gives 599.7, rounded to 600 and so n =
        // 1, but that needs 2000 and n drops to 0. An n of 0 requires nothing, so it is never
        // lowered.
        double root = std::sqrt(1200.0 * experience + 2890000.0) - 1700.0;
        n = MathRoundUnsigned(float(root)) / 600;
        if (experience < Requirement(n))
            --n;
        else if (experience >= Requirement(n + 1))
            ++n;
    } else {
        // The server's stat is any 32-bit value: the sum leaves 32 bits near
        // the top, and so do the requirements past 286,340 skill points.
        n = (uint64_t(experience) + 147400) / 15000;
    }
    // cur cannot exceed experience and so fits 32 bits; only the next requirement may need
    // capping. For 200000, n is 23 and the range 197600 to 212600.
    uint64_t cur = Requirement(n);
    ASSERTMSG(experience >= cur, "experience >= CharDataExperienceGetSkillRequirement(skills)");
    uint64_t nxt = Requirement(n + 1);
    *current = uint32_t(cur);
    *next = nxt > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(nxt);
}

int32_t CharDataSkillGetLearnPrice(uint32_t count, uint32_t reduced) {
    // One clamp serves both tables because they have equal length: a count of 25 reads entry 20, a
    // price of 1000, or 500 when reduced.
    if (count >= std::size(s_learnPrice))
        count = std::size(s_learnPrice) - 1;
    return reduced ? s_learnPriceReduced[count] : s_learnPrice[count];
}
