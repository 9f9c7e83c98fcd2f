/*
 * Looks up costume bodies and headgear by a set number counted from 1, and finds the set again
 * from a part id. Body and Hat turn a set into its row for the getters, while the two searches
 * walk the tables themselves.
 */
#include "Client/Const/ConstCostume.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstCostume.inc"
static_assert(std::size(s_body) == COSTUME_BODY_COUNT && std::size(s_hat) == COSTUME_HAT_COUNT);

const ConstCostumeBody& Body(uint32_t set) {
    // One unsigned test covers both ends: set 0 wraps to 0xFFFFFFFF and fails, just as 24 does
    // because 23 is not below 23.
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    return s_body[set - 1];
}

const ConstCostumeHat& Hat(uint32_t set) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    return s_hat[set - 1];
}
}  // namespace

uint32_t ConstCostumeGetBodyValue(uint32_t set) {
    return Body(set).value;
}

uint32_t ConstCostumeGetBodyPart(uint32_t set, uint32_t slot, uint32_t profession) {
    ASSERT(slot < COSTUME_BODY_PARTS);
    ASSERT(profession < COSTUME_PROFESSIONS);
    return Body(set).part[profession][slot];
}

uint32_t ConstCostumeFindBody(uint32_t partId, uint32_t profession) {
    ASSERT(profession < COSTUME_PROFESSIONS);
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        // Only slot 0 identifies a body, so the parts in slots 1 to 3 are not searched. If several
        // sets share the id, the lowest set is returned.
        if (s_body[set - 1].part[profession][0] == partId)
            return set;
    }
    return 0;
}

uint32_t ConstCostumeGetHatValue(uint32_t set) {
    return Hat(set).value;
}

uint32_t ConstCostumeGetHatPart(uint32_t set, uint32_t profession) {
    ASSERT(profession < COSTUME_PROFESSIONS);
    return Hat(set).part[profession];
}

uint32_t ConstCostumeFindHat(uint32_t partId, uint32_t profession) {
    ASSERT(profession < COSTUME_PROFESSIONS);
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set) {
        if (s_hat[set - 1].part[profession] == partId)
            return set;
    }
    // Sets start at 1, which leaves 0 free to mean that no set matched.
    return 0;
}
