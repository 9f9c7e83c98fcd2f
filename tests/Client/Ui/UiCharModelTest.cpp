// The shared character light zone (its lights as the graphics core keeps
// them for upload, the alternative materials' half intensity and the zone's
// life with its references) and the stance choice on models of the content
// writer's that hold a chosen subset of the stance sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"

namespace {

// The stance letters' animation ids, typed from the published list.
uint32_t LetterId(char c) {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    static const uint32_t    low[26] = {0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2E, 0x2F, 0x30,
                                        0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x34, 0x39, 0x3A, 0x3B, 0x3A};
    return 0x8985FC00 | low[letters.find(c)];
}

struct StanceCase {
    uint32_t    type;  // 0: no item
    const char* code;
};
const StanceCase kStanceCases[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},  {6, "phbuscr"},
    {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"}, {28, "tsrcubh"}, {32, "dswtuhc"},
    {35, "yhcwsur"}, {36, "atrswch"}, {3, "usthbcr"},  {0, "usthbcr"},  {99, "usthbcr"},
};

class UiCharStanceTest : public MdlModelTestBase {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        ItemCliReset();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A model whose sequences are the given ids (and an unrelated one).
    // Model files keep their sequences in id order.
    HModel ModelWith(uint32_t fileId, std::vector<uint32_t> ids) {
        ids.push_back(0x11111111);
        std::sort(ids.begin(), ids.end());
        Put(fileId, [&](ContentExpFile& f) {
            f.skeleton.sequences.clear();
            for (uint32_t id : ids)
                f.skeleton.sequences.push_back({0, id, 0, 1000, 0, 0, 0, 1.0f});
        });
        return Make(fileId);
    }
    static uint32_t IndexOf(HModel h, uint32_t id) {
        uint32_t count = 0, first = 0;
        ModelGetSequenceRange(h, id, &count, &first);
        EXPECT_GT(count, 0u) << std::hex << id;
        return first;
    }
    ItemId Item(uint32_t type) {
        if (!type)
            return 0;
        ItemId id = 100 + type;
        EXPECT_TRUE(ItemCliItemDescribe({id, 0x1000, type, 0, 0, 0, 0, 0, 0}, nullptr));
        return id;
    }

    PropContext* m_context = nullptr;
};

// Each row's model holds the stances of the code's fourth and sixth
// letters: the fourth is preferred. The letters before it are missing.
TEST_F(UiCharStanceTest, EveryItemTypePicksItsCodesFirstStanceTheModelHas) {
    uint32_t file = 0x6300;
    for (const StanceCase& c : kStanceCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.code);
        HModel h = ModelWith(file++, {LetterId(c.code[5]), LetterId(c.code[3])});
        ItemId item = Item(c.type);
        EXPECT_EQ(CharModelPickStance(h, item), IndexOf(h, LetterId(c.code[3])));
        // With only the last letter.
        HModel last = ModelWith(file++, {LetterId(c.code[6])});
        EXPECT_EQ(CharModelPickStance(last, item), IndexOf(last, LetterId(c.code[6])));
    }
}

TEST_F(UiCharStanceTest, TheFallbackIdThenSequenceZero) {
    // None of the default code's letters (u s t h b c r), but the fallback.
    HModel fallback = ModelWith(0x6400, {LetterId('a'), 0x33E46F23, LetterId('z')});
    EXPECT_EQ(CharModelPickStance(fallback, 0), IndexOf(fallback, 0x33E46F23));
    HModel none = ModelWith(0x6401, {LetterId('a'), LetterId('p')});
    EXPECT_EQ(CharModelPickStance(none, 0), 0u);
    // An item the item client does not know takes the default code.
    HModel idle = ModelWith(0x6402, {LetterId('w'), LetterId('u')});
    EXPECT_EQ(CharModelPickStance(idle, 4242), IndexOf(idle, LetterId('u')));
    EXPECT_EQ(CharModelPickStance(idle, Item(1)), IndexOf(idle, LetterId('w')));
    CharModelPlayStance(idle, Item(1), true);
    CharModelPlayStance(idle, 0, false);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using UiCharStanceDeathTest = UiCharStanceTest;

TEST_F(UiCharStanceDeathTest, ANullModelIsAProgrammingError) {
    EXPECT_DEATH(CharModelPlayStance(nullptr, 0, false), "model");
}

// The light table with colours as 0xRRGGBB, copied from the published table.
struct LightRow {
    uint32_t color;
    float    intensity;
    float    dir[3];
    uint32_t second;
};
const LightRow kLightRows[2] = {
    {0xD1A486, 0.347f, {0.219465f, -0.845841f, 0.484308f}, 0x626270},
    {0x7DCDFF, 0.323232f, {0, -1, 0}, 0x000000},
};

// What slot uploads receive: blue, green, red each / 255 x intensity.
void ExpectLights(float factor) {
    ASSERT_TRUE(CharLightGetZone());
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const LightRow&      row = kLightRows[i];
        const CIGrLight*     l   = IGrLightFromHandle(CharLightGetLight(i));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->m_zone, IGrLightZoneFromHandle(CharLightGetZone()));
        const GrLightParams& p = l->m_params;
        EXPECT_EQ(p.type, uint32_t(GR_LIGHT_DIRECTIONAL));
        for (uint32_t c = 0; c < 3; ++c) {
            float byte   = float((row.color >> (8 * c)) & 0xFF);
            float second = float((row.second >> (8 * c)) & 0xFF);
            EXPECT_NEAR(p.color[c], byte / 255.0f * row.intensity * factor, 1e-6f) << c;
            EXPECT_NEAR(p.color2[c], second / 255.0f * factor, 1e-6f) << c;
        }
        float len = std::sqrt(row.dir[0] * row.dir[0] + row.dir[1] * row.dir[1] + row.dir[2] * row.dir[2]);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(p.vector[c], row.dir[c] / len, 1e-5f) << c;
    }
}

class UiCharLightTest : public MdlModelTestBase {};

TEST_F(UiCharLightTest, TheZoneLivesWithItsReferencesAndKeepsItsFirstIntensities) {
    ModelSetAltMaterials(0);
    EXPECT_FALSE(CharLightGetZone());
    CharLightAddRef();
    ExpectLights(1.0f);
    HGrLightZone first = CharLightGetZone();
    // The alternative materials switched on under a held zone change nothing.
    ModelSetAltMaterials(1);
    CharLightAddRef();
    EXPECT_EQ(CharLightGetZone(), first);
    ExpectLights(1.0f);
    CharLightRelease();
    EXPECT_EQ(CharLightRefCount(), 1u);
    ExpectLights(1.0f);
    CharLightRelease();
    EXPECT_EQ(CharLightRefCount(), 0u);
    EXPECT_FALSE(CharLightGetZone());
    EXPECT_FALSE(CharLightGetLight(0));
    // Built again under them: half intensity, second colours too.
    CharLightAddRef();
    ExpectLights(0.5f);
    CharLightRelease();
    ModelSetAltMaterials(0);
}

TEST_F(UiCharLightTest, ApplyPutsTheModelsInTheZoneAndAnEmptyListIsNothing) {
    Put(0x6500);
    HModel h = Make(0x6500);
    CharLightAddRef();
    // A character whose files are still arriving has nothing to light.
    CharLightApply(0, nullptr);
    TArray<HGrModel> list;
    ModelUpdate(h, 0.0f, &list, 0);
    ASSERT_GT(list.Count(), 0u);
    CharLightApply(list.Count(), list.Ptr());
    for (HGrModel m : list)
        EXPECT_EQ(IGrModelFromHandle(m)->m_lightZone, IGrLightZoneFromHandle(CharLightGetZone()));
    CharLightRelease();
}

// Named for death tests: GoogleTest runs them first, their children forked.
using UiCharLightDeathTest = UiCharLightTest;

TEST_F(UiCharLightDeathTest, ReleasingOrApplyingWithoutAReferenceIsAProgrammingError) {
    EXPECT_DEATH(CharLightRelease(), "s_charLightRefCount");
    EXPECT_DEATH(CharLightApply(0, nullptr), "s_charLightRefCount");
}

} // namespace
