// A gadget's team look over models of the set's scene prop whose texture is
// in a blit slot, the teams described by the mission client's messages: the
// team's colour adjusts the gadget's own copy of its body texture, from the
// file's picture each time; a gadget with a team texture takes no colour,
// and a guild's team shown with its guild has the guild's tabard and emblem
// drawn on that texture in the team's colour.
#include "AvCharViewRig.h"

#include "Client/AgentView/AvGadget.h"
#include "Client/Composite/CpsEmblem.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Engine/Model/MdlApi.h"
#include "content/ContentModel.h"
#include "content/ContentTexture.h"
#include "../Composite/CpsSquish.h"

namespace {

constexpr uint32_t kLookModelBase = 0x2F0F0;  // base ids the set does not use
constexpr uint32_t kLookColour    = 1;  // blue: a hue turn
// The sword's one-colour texture, which the fixture stores with the parts.
constexpr uint32_t kLookTexture   = CONTENT_LINK_BASE + 2 * CONTENT_LINK_SWORD + 1;
constexpr uint32_t kLookRed = 0xAA, kLookPlain = 0xBB, kLookGuild = 0xCC, kLookQuiet = 0xDD;
// A team texture of the emblem texture's size (256 x 128), which the test
// stores: the guild's art is drawn over the whole of it.
constexpr uint32_t kLookTeamTexture = 0x2F0F8;
// The guild's tabard as the server sends it: background, pattern and emblem
// colours, shape 0, pattern 1, emblem 1, no trim.
constexpr uint32_t kLookTabard[7] = {12, 40, 3, 0, 1, 1, 0};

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
    // A guild's team shown with its guild (party 7), and one not (party 9),
    // with the same tabard; def 2, the prop with the team texture in slot 2;
    // the guild's shape and pattern pictures (random blocks, as the
    // composite tests store them) and the set's emblem 1.
    void GuildTeams() {
        const uint32_t guild = TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_GUILD_SHOWN;
        Recv({429, 7, kLookGuild, guild, kLookColour, 3, Text(u"Guild")});
        Recv({429, 9, kLookQuiet, TEAM_PARTY_FLAG_GUILD, kLookColour, 4, Text(u"Quiet")});
        for (uint32_t party : {7u, 9u})
            Recv({430, party, kLookTabard[0], kLookTabard[1], kLookTabard[2], kLookTabard[3], kLookTabard[4],
                  kLookTabard[5], kLookTabard[6], 0, 0, Text(u"Name"), Text(u"TAG")});
        StoreDds(ContentFileIdOf(kLookTeamTexture), 21);
        StoreDds(CompositeGuildShapeFile(kLookTabard[3]), 9);
        if (CompositeGuildPatternFile(kLookTabard[4]) != CompositeGuildShapeFile(kLookTabard[3]))
            StoreDds(CompositeGuildPatternFile(kLookTabard[4]), 13);
        ASSERT_EQ(CompositeGuildEmblemFile(kLookTabard[5]), CONST_GUILD_EMBLEM_FILES[0]);
        CpsStoreStream(CONST_GUILD_EMBLEM_FILES[0], 0, CvFile(CONST_GUILD_EMBLEM_FILES[0]));
        GadgetCliContext()->m_defs.push_back({StoreProp(kLookModelBase + 2, 3, kLookTeamTexture), 0x2, 100, nullptr});
    }
    static void StoreDds(uint32_t id, uint32_t seed) {
        ContentRng   rng(seed);
        ContentBytes bytes;
        ContentWriteDdsImage({256, 128, 9, "DXT5", false}, rng, &bytes);
        CpsStoreStream(id, 0, bytes);
    }
    void TearDown() override {
        GadgetCliContext()->m_defs.clear();
        AvCharViewTest::TearDown();
    }
    // The scene prop with its texture in a blit slot (stored as 1 + slot),
    // stored as a download stores a model.
    static uint32_t StoreProp(uint32_t base, uint8_t storedSlot, uint32_t texture = kLookTexture) {
        ContentModelFile file;
        ContentModelScene(&file, texture, true);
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

// The guild's tabard on the gadget's team texture: the same as the emblem
// drawn here in the team's colour on a gadget the team never reaches (the
// guild's values in the server's order); the emblem's strong changes lie in
// the emblem's place, the set's disk at x = 104 of the 256-wide texture; a
// guild team not shown with its guild leaves the file's picture, and the
// guild's team told again after it draws its tabard again.
TEST_F(AvGadgetLookTest, AGuildTeamsEmblemIsDrawnOnTheTeamTexture) {
    GuildTeams();
    CAvGadget* gadget    = Gadget(50, 2);
    CAvGadget* reference = Gadget(51, 2);
    CAvGadget* plain     = Gadget(52, 2);
    ASSERT_TRUE(gadget && reference && plain);
    const std::vector<uint8_t> file = Pixels(gadget, 2);
    ASSERT_EQ(file.size(), 256u * 128 * 4);
    const auto drawn = [](CAvGadget* g, const uint32_t values[7]) {
        HGrTexture t = ModelGetBlitTexture(g->m_model, 2);
        EXPECT_TRUE(t);
        if (!t)
            return;
        ModelUpdateBlitTexture(g->m_model, 2);
        CompositeBuildEmblemTexture(t, values, kLookColour, 0);
        HandleClose(HandleRecOf(t));
    };
    drawn(reference, kLookTabard);
    const std::vector<uint8_t> tabard = Pixels(reference, 2);
    uint32_t noEmblemValues[7];
    std::copy(std::begin(kLookTabard), std::end(kLookTabard), noEmblemValues);
    noEmblemValues[5] = 0;
    drawn(plain, noEmblemValues);
    const std::vector<uint8_t> noEmblem = Pixels(plain, 2);
    ASSERT_NE(tabard, file);

    AvGadgetSetTeam(50, kLookGuild);
    EXPECT_EQ(gadget->m_team, kLookGuild);
    EXPECT_TRUE(Pixels(gadget, 2) == tabard) << "the guild's tabard in the team's colour";
    // The emblem's strong changes over the tabard without one: all within
    // the disk's box, (8, 8) to (56, 56) of the 64 x 64 at x = 104.
    uint32_t strong = 0, outside = 0;
    const std::vector<uint8_t> got = Pixels(gadget, 2);
    for (uint32_t i = 0; i < got.size() / 4; ++i) {
        int most = 0;
        for (int c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(got[i * 4 + c]) - int(noEmblem[i * 4 + c])));
        if (most < 64)
            continue;
        ++strong;
        const uint32_t x = i % 256, y = i / 256;
        outside += x < 104 + 8 || x >= 104 + 56 || y < 8 || y >= 56;
    }
    EXPECT_GT(strong, 200u) << "the emblem shows";
    EXPECT_EQ(outside, 0u) << "the emblem in its place";

    AvGadgetSetTeam(50, kLookQuiet);
    EXPECT_TRUE(Pixels(gadget, 2) == file) << "a guild not shown draws no tabard";
    AvGadgetSetTeam(50, kLookGuild);
    AvGadgetSetTeam(50, kLookGuild);
    EXPECT_TRUE(Pixels(gadget, 2) == tabard) << "drawn again";
}

} // namespace
