#include "Client/Composite/CpsApi.h"

namespace {
constexpr uint32_t COMPOSITE_CLASS_NONE = 20;
}

uint32_t CompositeGetClass(uint32_t compositeId) {
    if (!CompositeDataIsValidId(compositeId))
        return COMPOSITE_CLASS_NONE;
    return CompositeItemClass(CompositeDataGetItem(compositeId));
}

bool CompositeIsItem(uint32_t compositeId) {
    return CompositeDataIsValidId(compositeId) &&
           CompositeItemClass(CompositeDataGetItem(compositeId)) >= COMPOSITE_CLASS_FIRST_ITEM;
}

bool CompositeMatchesClass(uint32_t compositeId, uint32_t profession, uint32_t classId) {
    if (!CompositeDataIsValidId(compositeId))
        return false;
    const CompositeItem& item = CompositeDataGetItem(compositeId);
    return CompositeItemClass(item) == classId && CompositeItemProfession(item) == profession;
}

const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count) {
    return CompositeDataGetTypeIds(type, race, profession, count);
}
