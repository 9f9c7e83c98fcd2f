// A gadget's team look over models of the set's scene prop whose texture is
// in a blit slot, the teams described by the mission client's messages: the
// team's colour adjusts the gadget's own copy of its body texture, from the
// file's picture each time; a gadget with a team texture takes no colour.
#include "AvCharViewRig.h"

#include "Client/AgentView/AvGadget.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Engine/Model/MdlApi.h"
#include "content/ContentModel.h"
#include "../Composite/CpsSquish.h"

namespace {

constexpr uint32_t kLookModelBase = 0x2F0F0;  // base ids the set does not use
constexpr uint32_t kLookColour    = 1;  // blue: a hue turn
// The sword's one-colour texture, which the fixture stores with the parts.
constexpr uint32_t kLookTexture   = CONTENT_LINK_BASE + 2 * CONTENT_LINK_SWORD + 1;
constexpr uint32_t kLookRed = 0xAA, kLookPlain = 0xBB;

class AvGadgetLookTest : public AvCharViewTest {
protected:
    AvGadgetLookTest() { m_missionMessages = true; }
    void SetUp() override {
        AvCharViewTest::SetUp();
        // Defs 0 and 1: the prop with its texture in slot 1, in slot 2.
        GadgetCliContext()->m_defs = {{StoreProp(kLookModelBase, 2), 0x2, 100, nullptr},
                                      {StoreProp(kLookModelBase + 1, 3), 0x2, 100, nullptr}};
        Recv({409, 77, 10, MISSION_MAP_GAME, 3, 2, 0});
        Recv({429, 3, kLookRed, TEAM_PARTY_FLAG_ACCOUNT, kLookColour, 1, Text(u"Red")});
        Recv({429, 5, kLookPlain, TEAM_PARTY_FLAG_ACCOUNT, 0, 2, Text(u"Plain")});
    }
    void TearDown() override {
        GadgetCliContext()->m_defs.clear();
        AvCharViewTest::TearDown();
    }
    // The scene prop with its texture in a blit slot (stored as 1 + slot),
    // stored as a download stores a model.
    static uint32_t StoreProp(uint32_t base, uint8_t storedSlot) {
        ContentModelFile file;
        ContentModelScene(&file, kLookTexture, true);
        file.geometry.blitSlot = storedSlot;
        ContentBytes bytes;
        ContentModelWrite(file, &bytes);
        const uint32_t id = ContentFileIdOf(base);
        CpsStoreStream(id, MODEL_STREAM_STRIPPED, bytes);
        ModelFileExpand(id, bytes.data(), uint32_t(bytes.size()), nullptr);
        return id;
    }
    CAvGadget* Gadget(AgentId id, uint32_t def) {
        EXPECT_TRUE(MakeAgent(id, 0, m_centre)) << id;
        AvGadgetCreate(id, def);
        CAvGadget* g = AvGadgetFind(id);
        EXPECT_TRUE(g && g->m_model) << id;
        return g && g->m_model ? g : nullptr;
    }
    // The gadget's own texture of the slot as RGBA bytes, its queues run.
    static std::vector<uint8_t> Pixels(CAvGadget* g, uint32_t slot) {
        CpsTextureFrames();
        HGrTexture t = ModelGetBlitTexture(g->m_model, slot);
        EXPECT_TRUE(t) << slot;
        if (!t)
            return {};
        std::vector<uint8_t> rgba = CpsSquishTexture(t);
        HandleClose(HandleRecOf(t));
        return rgba;
    }
};

TEST_F(AvGadgetLookTest, ATeamsColourAdjustsTheBodyTextureFromTheFilesPicture) {
    CAvGadget* red = Gadget(40, 0);
    CAvGadget* plain = Gadget(41, 0);
    CAvGadget* reference = Gadget(42, 0);
    CAvGadget* banner = Gadget(43, 1);
    ASSERT_TRUE(red && plain && reference && banner);
    const std::vector<uint8_t> file = Pixels(red, 1), bannerFile = Pixels(banner, 2);
    ASSERT_FALSE(file.empty());
    // The colour's transform on the file's picture, made here on a view the
    // team never reaches.
    {
        HGrTexture                t = ModelGetBlitTexture(reference->m_model, 1);
        const ConstColorTransform c = ConstColorGetInfo(kLookColour);
        ASSERT_TRUE(t);
        GrTextureAdjust(t, c.t[0], c.t[1], c.t[2], c.t[3], c.t[4]);
        HandleClose(HandleRecOf(t));
    }
    const std::vector<uint8_t> tinted = Pixels(reference, 1);
    ASSERT_NE(tinted, file) << "the colour changes the picture";

    AvGadgetSetTeam(40, kLookRed);
    AvGadgetSetTeam(41, kLookPlain);
    AvGadgetSetTeam(43, kLookRed);
    EXPECT_EQ(red->m_team, kLookRed);
    EXPECT_TRUE(Pixels(red, 1) == tinted) << "the team's colour on the body texture";
    EXPECT_TRUE(Pixels(plain, 1) == file) << "colour 0 leaves the file's picture";
    EXPECT_TRUE(Pixels(banner, 2) == bannerFile) << "a team texture without an emblem takes no colour";
    // Told again, the colour is laid on the file's picture, not on the last.
    AvGadgetSetTeam(40, kLookRed);
    EXPECT_TRUE(Pixels(red, 1) == tinted);
    AvGadgetSetTeam(40, kLookPlain);
    EXPECT_TRUE(Pixels(red, 1) == file);
}

} // namespace
