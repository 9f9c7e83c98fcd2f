/*
 * Lights lone character models and picks the stance they stand in. The lights live in one zone
 * shared by reference count, so CharLightApply may run only while a reference is held. A stance is
 * found in steps: the item's type gives a letter code, each letter an animation id, and the first
 * id the model has sequences for gives the sequence to play. The two halves share no state.
 */
#include "Client/Ui/UiCharModel.h"

#include "Base/Rtl/Assert.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlTex.h"

const CharLightRow g_charLightTable[CHAR_LIGHTS] = {
    {0xD1A486, 0.347f, {0.219465f, -0.845841f, 0.484308f}, 0x626270},
    {0x7DCDFF, 0.323232f, {0.0f, -1.0f, 0.0f}, 0x000000},
};

namespace {

uint32_t     s_charLightRefCount = 0;
HGrLightZone s_zone              = nullptr;
HGrLight     s_lights[CHAR_LIGHTS]{};

struct StanceRow {
    uint8_t     type;
    const char* code;
};
constexpr StanceRow kStanceCodes[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},  {6, "phbuscr"},
    {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"}, {28, "tsrcubh"}, {32, "dswtuhc"},
    {35, "yhcwsur"}, {36, "atrswch"},
};
constexpr const char* kDefaultStance = "usthbcr";

// Letters a..z; j and k, q and v, x and z share an id.
constexpr uint32_t kLetterIds[26] = {
    0x8985FC25, 0x8985FC26, 0x8985FC27, 0x8985FC28, 0x8985FC29, 0x8985FC2A, 0x8985FC2B, 0x8985FC2C, 0x8985FC2D,
    0x8985FC2E, 0x8985FC2E, 0x8985FC2F, 0x8985FC30, 0x8985FC31, 0x8985FC32, 0x8985FC33, 0x8985FC34, 0x8985FC35,
    0x8985FC36, 0x8985FC37, 0x8985FC38, 0x8985FC34, 0x8985FC39, 0x8985FC3A, 0x8985FC3B, 0x8985FC3A,
};

// Takes the first sequence of the id's range, however many there are. When the model has none,
// *sequence is left alone, so the caller can go on to its next choice.
bool FirstSequence(HModel model, uint32_t id, uint32_t* sequence) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, id, &count, &first);
    if (!count)
        return false;
    *sequence = first;
    return true;
}

} // namespace

void CharLightAddRef() {
    bool alternative = ModelGetAltMaterials() != 0;
    // The test sees the count before the increment, so only the step from 0 to 1 builds the zone.
    if (s_charLightRefCount++)
        return;
    // With alternative materials the first light gets 0.347 * 0.5 = 0.1735; the same factor goes
    // to the second colours.
    const float factor = alternative ? 0.5f : 1.0f;
    s_zone             = GrLightZoneCreate(0);
    for (uint32_t i = 0; i < CHAR_LIGHTS; ++i) {
        const CharLightRow& row = g_charLightTable[i];
        s_lights[i]             = GrLightCreateInZone(s_zone, GR_LIGHT_DIRECTIONAL, &row.color, row.intensity * factor);
        GrLightSetSecondColor(s_lights[i], &row.secondColor, factor);
        GrLightSetDirection(s_lights[i], &row.direction, false);
    }
}

void CharLightRelease() {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    if (--s_charLightRefCount)
        return;
    // The lights are closed before the zone they were made in. Clearing the handles makes the
    // getters return null until the next first reference.
    for (HGrLight& light : s_lights) {
        GrLightClose(light);
        light = nullptr;
    }
    GrLightZoneClose(s_zone);
    s_zone = nullptr;
}

void CharLightApply(uint32_t count, const HGrModel models[]) {
    ASSERTMSG(s_charLightRefCount, "s_charLightRefCount");
    if (!count || !models)
        return;
    GrModelsSetLightZone(count, models, s_zone);
}

HGrLightZone CharLightGetZone() { return s_zone; }
HGrLight     CharLightGetLight(uint32_t index) { return index < CHAR_LIGHTS ? s_lights[index] : nullptr; }
uint32_t     CharLightRefCount() { return s_charLightRefCount; }

const char* CharStanceCode(uint32_t itemType) {
    for (const StanceRow& row : kStanceCodes)
        if (row.type == itemType)
            return row.code;
    return kDefaultStance;
}

uint32_t CharStanceAnimId(char letter) {
    // The range check guards the table index; capitals give 0 too. For example 's' is entry 18,
    // 0x8985FC36.
    return letter >= 'a' && letter <= 'z' ? kLetterIds[letter - 'a'] : 0;
}

uint32_t CharModelPickStance(HModel model, ItemId itemId) {
    ASSERTMSG(model, "model");
    const char* code = kDefaultStance;
    // The item's data is read only after ItemCliValidate accepts the id; otherwise the default
    // code stays.
    if (itemId && ItemCliValidate(itemId))
        code = CharStanceCode(ItemCliGetData(itemId)->type);
    // An item of type 5 has the code "bswuhcr": b is tried first, then s, and so on until the
    // model has a sequence. CHAR_STANCE_FALLBACK comes only after all seven letters.
    uint32_t sequence = 0;
    for (uint32_t i = 0; i < CHAR_STANCE_LETTERS; ++i)
        if (FirstSequence(model, CharStanceAnimId(code[i]), &sequence))
            return sequence;
    if (FirstSequence(model, CHAR_STANCE_FALLBACK, &sequence))
        return sequence;
    return 0;
}

void CharModelPlayStance(HModel model, ItemId itemId, bool flag) {
    ASSERTMSG(model, "model");
    ModelPlaySequence(model, CharModelPickStance(model, itemId), flag ? CHAR_STANCE_FLAGS_SET : CHAR_STANCE_FLAGS);
}
