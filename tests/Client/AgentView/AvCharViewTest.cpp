// Character views over the content set: players and a monster made by the
// manager as the character client reports them, on the path fixture's map,
// their composites built from the set's part files in a temporary archive.
// The views choose their animation from how their agents move (the set's
// skeletons carry the standard character sequences for the sets 'u' and
// 'w'), keep or reset their records, fade, and are drawn by Mesa's llvmpipe
// standing and walking, compared with reference pictures.
#include "AvCharViewRig.h"

#include "Base/Rtl/Time.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharMembership.h"
#include "Client/AgentView/AvCharProfessions.h"
#include "Client/AgentView/AvCharRelation.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/ConstGlow.h"
#include "Client/Const/ConstNpcBang.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/AgentView/AvGhost.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlPreload.h"
#include "content/ContentPregame.h"
#include "support/MissionScope.h"
#include "support/ModelGlScene.h"
#include "support/WhiteAmbient.h"
#include "support/SourceTree.h"

namespace {

// The first mission whose map shows team colours, or none.
MissionId CvTeamColourMission() {
    for (uint32_t id = 0; id < CONST_MISSIONS; ++id) {
        const ConstMissionClientData* row = ConstMissionGetClientData(id);
        if (row && (row->word[4] & 0x40000))
            return id;
    }
    return MISSION_ID_NONE;
}

// The first mission on a map of the kind without team colours, or none.
MissionId CvPlainMissionOfKind(uint32_t kind) {
    for (uint32_t id = 0; id < CONST_MISSIONS; ++id) {
        const ConstMissionClientData* row = ConstMissionGetClientData(id);
        if (row && !(row->word[4] & 0x40000) && row->word[1] == kind)
            return id;
    }
    return MISSION_ID_NONE;
}

}  // namespace

// On a map of kind 1 a player's view is a party member while its player is
// in the own party: naming the own party refreshes every view, a single
// refresh the one view; a party named own without the player takes it away.
TEST_F(AvCharViewTest, PartyChangesRefreshTheViewsMembership) {
    const MissionId explorable = CvMissionOfKind(1);
    ASSERT_NE(explorable, MISSION_ID_NONE);
    MissionScope mission(explorable);
    CAvChar* a = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* b = Character(4, kCvPlayerClass, {m_centre.x + 100, m_centre.y}, 8);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->IsPartyMember());
    Recv({466, 5});
    Recv({459, 5, 7, 0});
    Recv({467, 5});
    Recv({466, 6});
    Recv({459, 6, 8, 0});
    Recv({467, 6});
    EXPECT_FALSE(a->IsPartyMember()) << "no own party yet";
    Recv({434, 5, 1});
    EXPECT_TRUE(a->IsPartyMember());
    EXPECT_FALSE(b->IsPartyMember());

    Recv({459, 5, 8, 0});  // a player added refreshes no view of its own
    EXPECT_FALSE(b->IsPartyMember());
    AvCharRefreshMembership(4);
    EXPECT_TRUE(b->IsPartyMember());
    AvCharRefreshMembership(99);  // no view

    Recv({434, 6, 0});
    EXPECT_FALSE(a->IsPartyMember());
    EXPECT_TRUE(b->IsPartyMember());
}

// The composite detail others' players want (full on a map of kind 1,
// reduced elsewhere) is checked once per millisecond of the clock for all
// characters: when a map change makes both players want full detail, one
// composite is rebuilt in that millisecond and the other in the next.
TEST_F(AvCharViewTest, ADetailChangeRebuildsOneCompositePerMillisecond) {
    const MissionId kind1 = CvMissionOfKind(1), kind2 = CvMissionOfKind(2);
    ASSERT_NE(kind1, MISSION_ID_NONE);
    ASSERT_NE(kind2, MISSION_ID_NONE);
    struct Clock {
        Clock() {
            TimeUseContextClock();
            TimeContextStart(TIME_EPOCH_2001, 1000000);
        }
        ~Clock() { TimeUseSystemClock(); }
    } clock;
    MissionScope mission(kind2);
    CAvChar* a = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* b = Character(4, kCvPlayerClass, {m_centre.x + 100, m_centre.y}, 8);
    ASSERT_TRUE(a && b && a->m_composite && b->m_composite);
    EXPECT_EQ(a->m_compositeDetail, 1u);
    EXPECT_EQ(b->m_compositeDetail, 1u);
    mission.Set(kind1);
    const struct {
        uint32_t advanceMs, a, b;
    } steps[] = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    for (const auto& s : steps) {
        TimeContextAdvance(s.advanceMs);
        AvUpdate(0.01f);
        EXPECT_EQ(a->m_compositeDetail, s.a) << TimeGetMs();
        EXPECT_EQ(b->m_compositeDetail, s.b) << TimeGetMs();
    }
    EXPECT_TRUE(a->m_composite && b->m_composite) << "both rebuilt";
}

// A player and a monster get the composites of their classes, a model with
// the character sequences, and stand in the idle kind of the unarmed set
// with the set's own idle sequence; two players of one model share one
// animation record; the monster's unknown level is its class's.
TEST_F(AvCharViewTest, PlayersAndAMonsterGetTheirCompositesAndStand) {
    CAvChar* a = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* b = Character(4, kCvPlayerClass, {m_centre.x + 100, m_centre.y}, 8);
    CAvChar* m = Character(5, kCvMonsterClass, {m_centre.x - 100, m_centre.y});
    ASSERT_TRUE(a && b && m);
    for (CAvChar* v : {a, b, m}) {
        EXPECT_TRUE(v->m_composite);
        EXPECT_TRUE(v->m_model);
        EXPECT_TRUE(v->AnimData());
        EXPECT_EQ(v->m_anim.animKind, 2u);
        EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'u'));
        EXPECT_NE(v->m_anim.seqIndex, SEQ_INDEX_UNDEFINED);
    }
    EXPECT_EQ(a->AnimData(), b->AnimData());
    EXPECT_NE(a->AnimData(), m->AnimData());
    EXPECT_EQ(AvCharAnimCacheCount(), 2u);
    EXPECT_EQ(m->m_data->level, 9u);
    EXPECT_TRUE(a->IsPartyMember()) << "a player is a member outside explorable maps";
    EXPECT_FALSE(m->IsPartyMember());
    Run(0.1f);
    EXPECT_TRUE(a->m_flags & AV_FLAG_DRAWN);
}

// Moving at 100 units a second plays the slow row's forward kind (17,
// walk); at 200 the running row's (24); stopping returns to the idle kind.
// The player's sequences are the 'u' set's, and the model plays them.
TEST_F(AvCharViewTest, TheAgentsMovementChoosesWalkRunAndIdle) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    struct Case {
        float    moveSpeed;
        uint32_t kind;
        uint32_t seqBase;
    };
    for (const Case& c : {Case{0.25f, 17, CONTENT_CHAR_WALK}, Case{0.5f, 24, CONTENT_CHAR_RUN}}) {
        SCOPED_TRACE(c.kind);
        AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, c.moveSpeed, 1, 1);
        Run(0.5f);
        EXPECT_EQ(v->m_anim.animKind, c.kind);
        EXPECT_EQ(v->m_anim.seqId, CvSeq(c.seqBase, 'u'));
        EXPECT_TRUE(v->m_anim.animFlags & CHAR_ANIM_MOVING);
        AgentStop(3, 2);
        Run(0.2f);
        EXPECT_EQ(v->m_anim.animKind, 2u);
        EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'u'));
        EXPECT_FALSE(v->m_anim.animFlags & CHAR_ANIM_MOVING);
    }
    // The 'w' set walks with its own sequence, and falls back to 'u' for
    // the cast loop it lacks.
    v->m_equip.animSet = 2;
    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 3);
    Run(0.5f);
    EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_WALK, 'w'));
    uint32_t seqId;
    int32_t  seqIndex;
    ASSERT_TRUE(LookupAnim(v->AnimData(), 2, 41, &seqId, &seqIndex));
    EXPECT_EQ(seqId, CvSeq(CONTENT_CHAR_ATTACK, 'w'));
    ASSERT_TRUE(LookupAnim(v->AnimData(), 2, 36, &seqId, &seqIndex));
    EXPECT_EQ(seqId, CvSeq(CONTENT_CHAR_CAST_LOOP, 'u'));
}

// A non-party character's record returns to the defaults when its view
// goes; a party member's (here a player's) keeps its values for the party
// window. A new view of a record with a known level keeps the level.
TEST_F(AvCharViewTest, DestroyingResetsTheRecordUnlessAPartyMember) {
    CAvChar* p = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* m = Character(5, kCvMonsterClass, {m_centre.x - 100, m_centre.y});
    ASSERT_TRUE(p && m);
    for (AgentId id : {3u, 5u}) {
        CCharData* d                    = AvCharDataGet(id);
        d->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
        d->level                         = 12;
    }
    AvCharDestroy(3);
    AvCharDestroy(5);
    EXPECT_EQ(AvCharDataFind(3)->stat[AV_CHAR_STAT_HEALTH].value, 0.5f);
    EXPECT_EQ(AvCharDataFind(3)->level, 12u);
    EXPECT_EQ(AvCharDataFind(5)->stat[AV_CHAR_STAT_HEALTH].value, 1.0f);
    EXPECT_EQ(AvCharDataFind(5)->level, CHAR_LEVEL_UNKNOWN);
    AvCharCreateEx(3, kCvPlayerClass, 7);
    EXPECT_EQ(AvCharFind(3)->m_data->level, 12u);
}

// A fade over a second moves the view's opacity by half in half a second
// and stops at the target; a fade of 0 ms is at once. The translucent flag
// follows.
TEST_F(AvCharViewTest, AFadeRampsTheOpacityAndStopsAtItsTarget) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    AvCharSetFade(3, 0, 1000);
    Run(0.5f);
    EXPECT_NEAR(v->m_baseOpacity, 128, 2);
    EXPECT_TRUE(v->m_flags & AV_FLAG_FADING);
    Run(1.0f);
    EXPECT_EQ(v->m_baseOpacity, 0u);
    AvCharSetFade(3, 1, 0);
    EXPECT_EQ(v->m_baseOpacity, 255u);
    EXPECT_FALSE(v->m_flags & AV_FLAG_FADING);
}

// An item the item client never reported is refused with its line, and
// the composite's slot stays empty.
TEST_F(AvCharViewTest, AnUnreportedItemIsRefused) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    LogCapture log;
    AvCharEquip(3, 0, 77);
    EXPECT_EQ(log.Count(u"equipped unreported item"), 1u);
    EXPECT_EQ(CompositeGetSlotItem(v->m_composite, 0), 0u);
}

// The server's marker rows link their model over the character at the
// marker point (the entry the character client calls), one marker at a
// time; clearing takes it away. A row beyond the markers is logged where
// it enters instead of reaching the table's assertion.
TEST_F(AvCharViewTest, MarkerRowsLinkOneMarkerAndRowsBeyondTheTableAreLogged) {
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v);
    const auto markers = [v] {
        std::vector<uint32_t> keys;
        for (const CharLinkObject& l : v->m_linkList)
            if (l.type == CHAR_LINK_MARKER)
                keys.push_back(l.key);
        return keys;
    };
    EXPECT_EQ(v->TestFlags(0x4, nullptr), 0u) << "no marker yet";
    AvCharSetBang(5, 2);
    EXPECT_EQ(markers(), std::vector<uint32_t>{2});
    EXPECT_TRUE(v->m_charFlags & CHAR_VIEW_MARKER_LINKED);
    EXPECT_EQ(v->TestFlags(0x4, nullptr), 1u) << "a marked character answers the marker mask";
    AvCharSetBang(5, 2);
    EXPECT_EQ(markers(), std::vector<uint32_t>{2}) << "the same marker is not linked twice";
    AvCharSetBang(5, 3);
    EXPECT_EQ(markers(), std::vector<uint32_t>{3}) << "the other marker goes";
    {
        LogCapture log;
        AvCharLinkModel(5, CONST_NPC_BANGS);
        AvCharLinkModel(5, 0xFFFFFFFF);
        EXPECT_EQ(log.Count(u"beyond the 8 markers"), 2u) << testing::PrintToString(log.lines);
    }
    EXPECT_EQ(markers(), std::vector<uint32_t>{3});
    AvCharClearBang(5);
    EXPECT_TRUE(markers().empty());
    EXPECT_FALSE(v->m_charFlags & CHAR_VIEW_MARKER_LINKED);
    EXPECT_EQ(v->TestFlags(0x4, nullptr), 0u);
    // A dead character gets no new linked model.
    AvCharSetStatusFlags(5, AvCharDataGet(5)->status | CHAR_STATUS_DEAD);
    Run(0.05f);
    AvCharSetBang(5, 1);
    EXPECT_TRUE(markers().empty());
}

// A glow row tints the character's model (effect 10, the row's colour over
// 255 with alpha 1) and is kept when the tint is applied again on the first
// draw; a row beyond the glows is logged.
TEST_F(AvCharViewTest, AGlowRowTintsTheModelAndIsKeptByTheFirstDraw) {
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v && v->m_model);
    const MdlMtlModel& mtl = ModelFromHandle(v->m_model)->m_mtl;
    const auto hasTint = [&mtl] {
        return std::find(std::begin(mtl.effectIds), std::end(mtl.effectIds), CHAR_MODEL_EFFECT_TINT) !=
               std::end(mtl.effectIds);
    };
    EXPECT_FALSE(hasTint());
    AvCharSetGlow(5, 6);  // 167, 135, 233
    EXPECT_TRUE(hasTint());
    EXPECT_EQ(v->m_charFlags & (CHAR_VIEW_TINT | CHAR_VIEW_TINT_KEPT), CHAR_VIEW_TINT | CHAR_VIEW_TINT_KEPT);
    EXPECT_FLOAT_EQ(mtl.params[0][0], 167 / 255.0f);
    EXPECT_FLOAT_EQ(mtl.params[0][1], 135 / 255.0f);
    EXPECT_FLOAT_EQ(mtl.params[0][2], 233 / 255.0f);
    EXPECT_FLOAT_EQ(mtl.params[0][3], 1.0f);
    ASSERT_FALSE(v->m_flags & AV_FLAG_DRAWN);
    Run(0.05f);
    ASSERT_TRUE(v->m_flags & AV_FLAG_DRAWN);
    EXPECT_TRUE(hasTint()) << "the first draw's tint outside team colours keeps the glow";
    LogCapture log;
    AvCharAddTintEffect(5, CONST_GLOWS);
    EXPECT_EQ(log.Count(u"beyond the 11 glows"), 1u) << testing::PrintToString(log.lines);
    EXPECT_FLOAT_EQ(mtl.params[0][0], 167 / 255.0f);
}

// A player transformed into the set's monster shows that creature's model
// and animates from its animation data (the monster view's own record),
// keeping its held items on the new composite; a class no monster class has
// (a class id from the server) is logged and changes nothing; turning back
// shows the player's composite again with its own data.
TEST_F(AvCharViewTest, ATransformationShowsTheCreatureAndAnUnknownClassIsLogged) {
    CAvChar* p = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* m = Character(5, kCvMonsterClass, {m_centre.x - 100, m_centre.y});
    ASSERT_TRUE(p && m);
    ASSERT_TRUE(ItemCliItemDescribe({20, 0x1000, 2, 3, 4, 0, 0, 0, 0}, nullptr));
    AvCharEquip(3, 0, 20);
    CAvCharAnimData* own   = p->AnimData();
    const HModel     model = p->m_model;
    {
        LogCapture log;
        AvCharSetMonsterClass(3, CHAR_CLASS_MONSTER_BASE | 77);
        EXPECT_EQ(log.Count(u"which no monster class has"), 1u) << testing::PrintToString(log.lines);
    }
    EXPECT_EQ(p->m_altComposite, nullptr);
    EXPECT_EQ(p->AnimData(), own);

    AvCharSetMonsterClass(3, kCvMonsterClass);
    ASSERT_TRUE(p->m_altComposite);
    EXPECT_EQ(p->m_altClassId, kCvMonsterClass);
    EXPECT_NE(p->m_model, model);
    EXPECT_EQ(p->AnimData(), m->AnimData()) << "the creature's animation record, shared by its model";
    EXPECT_EQ(CompositeGetSlotItem(p->m_altComposite, 0), 20u) << "the held item stays in hand";
    Run(0.1f);
    EXPECT_EQ(p->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'w')) << "the creature's idle in the weapon's set";

    AvCharClearMonsterClass(3);
    EXPECT_EQ(p->m_altComposite, nullptr);
    EXPECT_EQ(p->m_altClassId, 0u);
    EXPECT_EQ(p->AnimData(), own);
    HModel back = CompositeGetModel(p->m_composite);
    EXPECT_EQ(ModelFromHandle(p->m_model), ModelFromHandle(back));
    ModelClose(back);
    ItemCliReset();
}

// On a team-colour map a creature with a team colour is tinted in that
// colour (effect 10, the colour's channels over 255) once it is drawn, not
// before; without the colour the tint goes again.
TEST_F(AvCharViewTest, ATeamColourTintsACreatureOnceDrawn) {
    const MissionId teams = CvTeamColourMission();
    ASSERT_NE(teams, MISSION_ID_NONE);
    MissionScope mission(teams);
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v && v->m_model);
    const MdlMtlModel& mtl = ModelFromHandle(v->m_model)->m_mtl;
    const auto tinted = [&mtl] {
        return std::find(std::begin(mtl.effectIds), std::end(mtl.effectIds), CHAR_MODEL_EFFECT_TINT) !=
               std::end(mtl.effectIds);
    };
    AvCharSetTeamColor(5, 3);
    EXPECT_FALSE(tinted()) << "not drawn yet";
    Run(0.05f);
    ASSERT_TRUE(v->m_flags & AV_FLAG_DRAWN);
    EXPECT_TRUE(tinted()) << "the first draw applies the tint";
    const uint32_t argb = ConstColorGetPrimary(3);
    EXPECT_FLOAT_EQ(mtl.params[0][0], float((argb >> 16) & 0xFF) / 255);
    EXPECT_FLOAT_EQ(mtl.params[0][1], float((argb >> 8) & 0xFF) / 255);
    EXPECT_FLOAT_EQ(mtl.params[0][2], float(argb & 0xFF) / 255);
    AvCharSetTeamColor(5, 0);
    EXPECT_FALSE(tinted());
}

// The record setters write the view's record and, where the shown copy
// follows at once, that too; an agent without a view has its store record
// written (nothing grows a view). A stat index beyond the two stats is
// logged and changes nothing.
TEST_F(AvCharViewTest, RecordSettersWriteTheViewsRecordOrTheStores) {
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v);
    AvCharSetPose(5, 4);
    AvCharSetStatValue(5, AV_CHAR_STAT_HEALTH, 0.25f);
    AvCharSetStatValue(5, AV_CHAR_STAT_ENERGY, 0.5f);
    AvCharSetProfessions(5, 3, 6);
    AvCharSetTeamColor(5, 2);
    AvCharSetGuild(5, 17);
    const CCharData* const records[] = {v->m_data, &v->m_dataVisible};
    for (const CCharData* d : records) {
        EXPECT_EQ(d->pose, 4u);
        EXPECT_EQ(d->stat[AV_CHAR_STAT_HEALTH].value, 0.25f);
        EXPECT_EQ(d->stat[AV_CHAR_STAT_ENERGY].value, 0.5f);
        EXPECT_EQ(d->primaryProfession, 3u);
        EXPECT_EQ(d->secondaryProfession, 6u);
    }
    EXPECT_EQ(v->m_data->teamColor, 2u);
    EXPECT_EQ(v->m_data->guildId, 17u);
    EXPECT_EQ(AvCharDataGet(5), v->m_data);

    ASSERT_FALSE(AvCharFind(9));
    AvCharSetPose(9, 2);
    AvCharSetTeamColor(9, 5);
    AvCharSetStatValue(9, AV_CHAR_STAT_HEALTH, 0.75f);
    EXPECT_FALSE(AvCharFind(9));
    ASSERT_TRUE(AvCharDataFind(9));
    EXPECT_EQ(AvCharDataFind(9)->pose, 2u);
    EXPECT_EQ(AvCharDataFind(9)->teamColor, 5u);
    EXPECT_EQ(AvCharDataFind(9)->stat[AV_CHAR_STAT_HEALTH].value, 0.75f);

    LogCapture log;
    AvCharSetStatValue(5, AV_CHAR_STATS, 0.1f);
    EXPECT_EQ(log.Count(u"beyond the 2 stats"), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(v->m_data->stat[AV_CHAR_STAT_HEALTH].value, 0.25f);
}

// A file the server plays on a character waits as a ghost request while
// its file is still being read, retried every update, and goes with the
// view; an agent without a view plays nothing.
namespace {
ModelPreloadState g_cvReadState = MODEL_PRELOAD_READING;
const ModelPreloadIo kCvSlowReads = {
    [](uint32_t id) { return reinterpret_cast<void*>(uintptr_t(id)); },
    [](void*) { return g_cvReadState; },
    [](void*) {},
};
}  // namespace

TEST_F(AvCharViewTest, AFilePlayedOnACharacterWaitsForItsFileAndGoesWithTheView) {
    ASSERT_TRUE(Character(5, kCvMonsterClass, m_centre));
    // A model file of the set that nobody has loaded yet.
    Store(CONTENT_PREGAME_CH1_PROP);
    ModelPreloadSetIo(&kCvSlowReads);
    g_cvReadState = MODEL_PRELOAD_READING;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(CONTENT_PREGAME_CH1_PROP), name);
    ASSERT_EQ(AvCharPendingGhostCount(), 0u);
    AvCharPlayFile(5, name, 4);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    AvCharPlayFile(6, name, 4);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "no view, no ghost";
    Run(0.1f);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "still waiting for its file";
    AvCharDestroy(5);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    ModelPreloadShutdown();
    ModelPreloadSetIo(nullptr);
}

namespace {

// A player's view drawn by Mesa's llvmpipe from its side, as the manager's
// render pass hands its models over: the view's composite painted, its
// sequence applied and its model posed at the sequence's start.
class AvCharViewDrawnTest : public AvViewDrawnRig {
protected:
    static std::string Reference(const char* name) {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView" / name).string();
    }
    std::vector<uint8_t> Draw(const CAvChar* v) { return AvViewDrawnRig::Draw(v->m_position); }
    // The same looking at a point, over the clear colour.
    std::vector<uint8_t> DrawAt(const Vec3& at, uint32_t clear) { return AvViewDrawnRig::Draw(at, 330, 66, clear); }

    // The view drawn and held against its stored picture (written again when asked).
    void Matches(const CAvChar* v, const std::string& path, const char* what) {
        const std::vector<uint8_t> rgb = Draw(v);
        ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << what << ": mean " << d.mean << ", largest " << d.largest;
    }
    // A deliberate fault: what is drawn is not the stored picture.
    void Caught(const CAvChar* v, const std::string& path, const char* what) {
        const std::vector<uint8_t> rgb = Draw(v);
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        EXPECT_FALSE(PixelCompare(rgb, ref).Within()) << what << " was not caught";
    }
};

}  // namespace

// A player standing and walking, compared with their stored pictures
// (tests/data/Client/AgentView, within PixelReference's limits;
// KV_WRITE_REFERENCE=1 writes them again); each deliberate fault changes
// what a player sees and is caught: the standing pose while walking, and
// the walk of the wrong set's letter.
TEST_F(AvCharViewDrawnTest, StandingAndWalkingMatchTheirPicturesAndFaultsAreCaught) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    Run(0.1f);
    const std::string standing = Reference("PlayerStanding.rgb.gz");
    const std::string walking  = Reference("PlayerWalking.rgb.gz");
    auto check  = [&](const std::string& path, const char* what) { Matches(v, path, what); };
    auto caught = [&](const std::string& path, const char* what) { Caught(v, path, what); };
    check(standing, "standing");
    caught(walking, "standing while walking");

    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
    Run(0.2f);
    ASSERT_EQ(v->m_anim.animKind, 17u);
    check(walking, "walking");
    caught(standing, "walking shown standing");

    // The wrong set's letter: the 'w' walk leans aside.
    v->m_equip.animSet = 2;
    v->PlayAnimKind(17);
    caught(walking, "the walk of set 'w'");
}

// A player running with a shield in its off hand (an item of type 24, which
// the composite links to the off hand's point), compared with its stored
// picture; the shield left out of the composite's off-hand slot is caught,
// and so is the walk shown while it runs.
TEST_F(AvCharViewDrawnTest, RunningWithAShieldMatchesItsPictureAndTheMissingShieldIsCaught) {
    // Two upright boards crossed at the off hand's point, seen from either
    // side: a quarter turn about the vertical shows the same.
    constexpr uint32_t shieldFile = 0x7A002;
    ContentExpFile     shieldModel;
    ModelGlScene::TexturedFigure(&shieldModel,
                                 GrGlDevice::Art(m_folder, "shield.dds", 8, 8, [](uint32_t, uint32_t) {
                                     return 0xFFFFD000u;
                                 }),
                                 -14, -20, 14, 20);
    ContentExpGeoset&  board = shieldModel.geometry.geosets[0];
    std::vector<float> crossed;
    for (int plane = 0; plane < 2; ++plane) {
        for (size_t v = 0; v < board.vertices.size(); v += 8) {
            const float across = board.vertices[v], up = board.vertices[v + 1];
            const float u = board.vertices[v + 6], t = board.vertices[v + 7];
            if (plane == 0)
                crossed.insert(crossed.end(), {0, across, up, 1, 0, 0, u, t});
            else
                crossed.insert(crossed.end(), {across, 0, up, 0, 1, 0, u, t});
        }
    }
    board.vertices    = crossed;
    board.vertexCount = 8;
    std::vector<uint16_t> faces;
    for (uint16_t base : {uint16_t(0), uint16_t(4)})
        for (uint16_t i : {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1})
            faces.push_back(uint16_t(base + i));
    board.indices = {faces, faces, faces};
    CpsStoreModel(shieldFile, shieldModel);
    ASSERT_TRUE(ItemCliItemDescribe({22, shieldFile, 24, 3, 4, 0, 0, 0, 0}, nullptr));
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    AvCharEquip(3, 1, 22);
    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.5f, 1, 1);
    Run(0.2f);
    ASSERT_EQ(v->m_anim.animKind, 24u);
    ASSERT_EQ(v->m_equip.animSet, 1u) << "the shield's set";
    HModel shield = CompositeGetLinkModel(v->m_composite, 1, false);
    ASSERT_TRUE(shield) << "the composite linked the shield";
    ModelClose(shield);
    const std::string running = Reference("PlayerRunningShield.rgb.gz");
    // The off-hand slot emptied and filled again before the first picture:
    // the first link of a process's later drawn test can come out turned
    // (the composite's link orientation, noted for its owners).
    CompositeSetSlotItem(v->m_composite, 1, 0, 0);
    Caught(v, running, "the off-hand item not shown");
    CompositeSetSlotItem(v->m_composite, 1, 22, 0);
    Matches(v, running, "running with a shield");

    v->PlayAnimKind(17);
    Caught(v, running, "the walk while running");
    ItemCliReset();
}

// A blow makes its target flinch: the set's flinch (leaning back) plays over
// the standing pose from the hit moment, an ordinary blow's in for 0.05 s
// and out over 0.2 s at half weight, a critical one's in for 0.1 s and out
// over 0.3 s at 0.8. Drawn in the hit's frame and 0.05 s later the target
// leans after either (not its standing picture), 0.3 s in still after the
// critical one; 0.8 s in it stands as before. The attacker stands behind
// the camera; a first blow puts the target in its combat stance (the same
// pose). Selection is off, so that the damage's hit flash does not show.
TEST_F(AvCharViewDrawnTest, ABlowMakesItsTargetFlinchTheCriticalOneLonger) {
    CAvChar* t = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* a = Character(4, kCvPlayerClass, {m_centre.x + 600, m_centre.y}, 8);
    ASSERT_TRUE(t && a);
    AvDisableSelection();
    AvCharSetAttackSpeed(4, 2, 1);
    Run(0.1f);
    a->m_flags |= AV_FLAG_DRAWN;  // drawn once, out of this picture
    const auto blow = [&](bool critical) {
        const uint32_t flinches = t->m_flinches;
        AvCharQueueAction(4, CHAR_ACTION_ATTACK, {3, 0});
        AvCharQueueAction(4, CHAR_ACTION_HIT);
        AvCharQueueSideline(3, CHAR_EFFECT_DAMAGE,
                            {4, AvArgFloat(0), 0, CHAR_DAMAGE_QUIET | (critical ? CHAR_DAMAGE_CRITICAL : 0)});
        for (int i = 0; i < 40 && t->m_flinches == flinches; ++i)
            Run(0.05f);
        return t->m_flinches == flinches + 1;
    };
    ASSERT_TRUE(blow(false));
    Run(1.0f);
    const std::vector<uint8_t> standing = Draw(t);
    struct Frame {
        const char* at;
        float       after;  // seconds run before the drawing
        bool        leans;
    };
    const std::vector<Frame> ordinary = {{"the hit's frame", 0, true}, {"0.1 s in", 0.05f, true},
                                         {"0.8 s in", 0.7f, false}};
    const std::vector<Frame> critical = {{"the hit's frame", 0, true}, {"0.1 s in", 0.05f, true},
                                         {"0.3 s in", 0.2f, true}, {"0.8 s in", 0.5f, false}};
    for (const bool crit : {false, true}) {
        SCOPED_TRACE(crit ? "critical" : "ordinary");
        ASSERT_TRUE(blow(crit)) << "no hit moment";
        for (const Frame& f : crit ? critical : ordinary) {
            Run(f.after);
            const PixelDifference d = PixelCompare(Draw(t), standing);
            EXPECT_EQ(d.Within(), !f.leans) << f.at << ": mean " << d.mean << ", largest " << d.largest;
        }
        Run(1.0f);
    }
    AvEnableSelection();
}

namespace {

// A player's blows and casts drawn at fixed times after they were queued,
// on the view clock in frames of 10 ms; the attacker's target stands
// behind the camera. Selection is off (no hit flash or pointer).
class AvCharMotionDrawnTest : public AvCharViewDrawnTest {
protected:
    void SetUp() override {
        AvCharViewDrawnTest::SetUp();
        if (!m_gl.Ready())
            return;
        ASSERT_TRUE(ItemCliItemDescribe({20, ContentLinkModelFile(CONTENT_LINK_SWORD), 2, 3, 4, 0, 0, 0, 0}, nullptr));
        m_view = Character(3, kCvPlayerClass, m_centre, 7);
        ASSERT_TRUE(m_view && Character(4, kCvPlayerClass, {m_centre.x + 600, m_centre.y}, 8));
        AvDisableSelection();
        Run(0.1f);
        m_standing = Draw(m_view);
    }
    void TearDown() override {
        if (m_gl.Ready()) {
            AvEnableSelection();
            ItemCliReset();
        }
        AvCharViewDrawnTest::TearDown();
    }
    // Frames of 10 ms until the clock is `seconds` past `from`.
    void Until(double from, double seconds) {
        while (AvTriggerGetClock() < from + seconds - 1e-6) {
            AgentMsgTime(10);
            AgentTick(10);
            AvUpdate(0.01f);
            Render(0.01f);
        }
    }
    // A swing at the interval, begun now; the clock it was queued at.
    double Swing(float interval) {
        AvCharSetAttackSpeed(3, interval, 1);
        const double t0 = AvTriggerGetClock();
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
        return t0;
    }
    // A cast of T seconds without a target, begun now.
    double Cast(float T) {
        SkillId skill = CONST_SKILL_NONE;
        for (SkillId s = 1; s < CONST_SKILLS && skill == CONST_SKILL_NONE; ++s) {
            const SkillData* r = ConstSkillGet(s);
            if (r->activation > 0 && !(r->flags & 0x100) && r->type != 14 && !r->attackAnim && !r->attackAnimFallback)
                skill = s;
        }
        EXPECT_NE(skill, CONST_SKILL_NONE) << "a plain cast in the table";
        const double t0 = AvTriggerGetClock();
        AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(T)});
        AvCharQueueAction(3, CHAR_ACTION_CAST, {0, skill});
        return t0;
    }
    // Frames until the motion settled back to standing.
    void Settle() {
        Run(2.5f);
        EXPECT_TRUE(PixelCompare(Draw(m_view), m_standing).Within()) << "standing again";
    }

    CAvChar*             m_view = nullptr;
    std::vector<uint8_t> m_standing;
};

}  // namespace

// A swing lasts what the attack interval gives it, its hit moment on the
// sequence's event 1: unarmed at an interval of 0.6 s the set's swing (a
// second long, event at 0.5 s) plays at 1 / 0.6 and strikes at 0.3 s, wound
// up at 0.15 s; at 2 s the raised weapon (standing) holds for 0.5 s and the
// swing strikes at 1.0 s, the same picture. Holding the set's sword picks
// the 'w' swing (aside). Each is held against its stored picture; the fault
// rows draw what a wrong sequence, a wrong speed or none would show at the
// same moment and are caught.
TEST_F(AvCharMotionDrawnTest, SwingsStrikeAtTheirHitMomentsAsTheirPicturesShow) {
    const std::string windUp = Reference("SwingWindUp.rgb.gz"), strike = Reference("SwingStrike.rgb.gz");
    const std::string sword = Reference("SwordStrike.rgb.gz");

    double t0 = Swing(0.6f);
    Until(t0, 0.15);
    Matches(m_view, windUp, "winding up at 0.15 s");
    Until(t0, 0.3);
    EXPECT_EQ(m_view->m_anim.animKind, CHAR_KIND_ATTACK);
    Matches(m_view, strike, "striking at 0.3 s");
    Caught(m_view, windUp, "the strike drawn as the wind-up");
    Settle();

    t0 = Swing(2);
    Until(t0, 0.25);
    EXPECT_EQ(m_view->m_anim.animKind, CHAR_KIND_RAISED);
    EXPECT_TRUE(PixelCompare(Draw(m_view), m_standing).Within()) << "holding the weapon raised";
    Until(t0, 1.0);
    Matches(m_view, strike, "striking at 1.0 s after the hold");
    Settle();

    AvCharEquip(3, 0, 20);
    Run(0.1f);
    ASSERT_EQ(m_view->m_equip.animSet, 2u);
    t0 = Swing(0.6f);
    Until(t0, 0.3);
    Matches(m_view, sword, "striking with the sword at 0.3 s");
    Settle();

    // The fault rows, each drawn at the moment its picture was taken.
    struct Fault {
        const char* what;
        bool        sword;
        uint32_t    animSet;
        float       interval;  // 0: no swing
        double      at;
        std::string picture;
    } faults[] = {
        {"the unarmed swing with the sword", true, 0, 0.6f, 0.3, sword},
        {"the sword's swing unarmed", false, 2, 0.6f, 0.3, strike},
        {"the swing at its own speed (an interval of 1 s)", false, 0, 1, 0.3, strike},
        {"the swing at its own speed winding up", false, 0, 1, 0.15, windUp},
        {"no swing", false, 0, 0, 0.3, strike},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        AvCharEquip(3, 0, f.sword ? 20 : 0);
        Run(0.1f);
        m_view->m_equip.animSet = f.animSet;
        t0 = f.interval ? Swing(f.interval) : AvTriggerGetClock();
        Until(t0, f.at);
        Caught(m_view, f.picture, f.what);
        Settle();
    }
}

// A cast without a target: 3 s (the long column) loops the set's cast pose
// for 2.5 s and then releases, its event (at 0.5 s of the release) at the
// cast's end, leaning forward; 1 s (the medium column) loops for 0.5 s and
// releases its own way (aside). Each is held against its stored picture;
// the fault rows — standing instead of the loop, the release before its
// time, the other column's release — are caught.
TEST_F(AvCharMotionDrawnTest, CastsLoopThenReleaseAsTheirPicturesShow) {
    const std::string loop = Reference("CastLoop.rgb.gz"), longRelease = Reference("CastReleaseLong.rgb.gz");
    const std::string mediumRelease = Reference("CastReleaseMedium.rgb.gz");

    const struct {
        float       T;
        double      loopAt;
        uint32_t    release;
        std::string picture, other;
    } casts[] = {{3, 1.0, 48, longRelease, mediumRelease}, {1, 0.3, 50, mediumRelease, longRelease}};
    double t0 = 0;
    for (const auto& c : casts) {
        SCOPED_TRACE(c.T);
        t0 = Cast(c.T);
        Until(t0, c.loopAt);
        EXPECT_EQ(m_view->m_anim.animKind, 36u);
        Matches(m_view, loop, "the cast's loop");
        Caught(m_view, c.picture, "the loop drawn as the release");
        Until(t0, c.T);
        EXPECT_EQ(m_view->m_anim.animKind, c.release);
        Matches(m_view, c.picture, "the release at the cast's end");
        Caught(m_view, c.other, "the other column's release");
        Settle();
    }

    // The long release played at once, and no cast at all, drawn where the
    // loop's picture was taken.
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "the release instead of the loop" : "no cast");
        if (release)
            m_view->PlayAnimKind(48);
        t0 = AvTriggerGetClock();
        Until(t0, release ? 0.5 : 1.0);
        Caught(m_view, loop, release ? "the release instead of the loop" : "no cast");
        Settle();
    }
}

// A monster at 99 % health on a map of kind 2 carries its status bar over
// its head, compared with its stored picture; the bar left out (the same
// character at 99 % in a town, where no bar is drawn) is caught, and so is
// the bar of a character at full health that shows none.
TEST_F(AvCharViewDrawnTest, AMonsterAt99PercentShowsItsStatusBarAndLeavingItOutIsCaught) {
    const MissionId explorable = CvPlainMissionOfKind(2), town = CvPlainMissionOfKind(0);
    ASSERT_NE(explorable, MISSION_ID_NONE);
    ASSERT_NE(town, MISSION_ID_NONE);
    MissionScope mission(explorable);
    // The bar's texture as the client asks for it, by its own id.
    CpsStoreStream(CHAR_BAR_TEXTURE_FILE, 0, CvFile(CHAR_BAR_TEXTURE_FILE));
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v);
    AvCharDataGet(5)->stat[AV_CHAR_STAT_HEALTH].value = 0.99f;
    Run(0.1f);
    EXPECT_FLOAT_EQ(v->m_barFill, 0.99f);
    EXPECT_TRUE(v->m_statusBar.bar) << "drawn 330 units from the camera";
    const std::string barred = Reference("MonsterBar99.rgb.gz");
    Matches(v, barred, "at 99 %");
    mission.Set(town);
    Caught(v, barred, "the bar left out at 99 %");
    mission.Set(explorable);
    AvCharDataGet(5)->stat[AV_CHAR_STAT_HEALTH].value = 1.0f;
    Run(0.05f);
    Caught(v, barred, "a bar at full health");
}

namespace {

// The name colour of a living creature off team-colour maps, by relation code.
struct CvRelationColour {
    uint8_t  code;
    uint32_t argb;
} const kCvRelationColours[] = {
    {1, 0xff00ff00}, {2, 0xff00ff00}, {3, 0xffff0000}, {4, 0xff00ff00}, {5, 0xff00ff00}, {6, 0xffa0ff00},
};

// The bar and pointer pixels of one character, over a black background
// (where the models in black leave it black) and against the same models in
// white: a colour scales each channel of what white shows (the texture
// times its light), so each is expected at white x channel / 255.
struct CvTint {
    size_t pixels = 0;
    int    worst  = 0;
};
CvTint CvTintOf(const std::vector<uint8_t>& bare, const std::vector<uint8_t>& white,
                const std::vector<uint8_t>& shown, uint32_t argb) {
    CvTint t;
    for (size_t i = 0; i + 2 < bare.size(); i += 3) {
        if (bare[i] || bare[i + 1] || bare[i + 2])
            continue;
        if (std::max({white[i], white[i + 1], white[i + 2]}) < 48)
            continue;
        ++t.pixels;
        for (int c = 0; c < 3; ++c) {
            const double channel  = double((argb >> (16 - 8 * c)) & 0xFF);
            const double expected = white[i + c] * channel / 255;
            t.worst               = std::max(t.worst, int(std::lround(std::fabs(shown[i + c] - expected))));
        }
    }
    return t;
}

}  // namespace

// Each character's status bar and selection pointer are drawn in its name
// colour, read back from llvmpipe: at construction, after every relation
// change (effect 8) for each code against the colour table, after getting
// up from death (a relation changed while dead colours them grey), and with
// two characters of different colours the pointer over each selected one
// in its own colour (a pointer model shared by all would show the last
// colour set on either).
TEST_F(AvCharViewDrawnTest, BarsAndPointersTakeEachCharactersRelationColour) {
    MissionScope mission(CvPlainMissionOfKind(2));
    CpsStoreStream(CHAR_BAR_TEXTURE_FILE, 0, CvFile(CHAR_BAR_TEXTURE_FILE));
    CpsStoreStream(CHAR_POINTER_TEXTURE_FILE, 0, CvFile(CHAR_POINTER_TEXTURE_FILE));
    CAvChar* a = Character(5, kCvMonsterClass, {m_centre.x, m_centre.y - 22});
    CAvChar* b = Character(6, kCvMonsterClass, {m_centre.x, m_centre.y + 22});
    ASSERT_TRUE(a && b);
    const Vec3 at{m_centre.x, m_centre.y, a->m_position.z};
    auto health = [](AgentId id, float f) { AvCharDataGet(id)->stat[AV_CHAR_STAT_HEALTH].value = f; };
    auto colourOf = [](uint8_t code) {
        for (const CvRelationColour& r : kCvRelationColours)
            if (r.code == code)
                return r.argb;
        ADD_FAILURE() << "relation " << int(code);
        return 0u;
    };
    // What one character's bar (and pointer, selected) shows against itself
    // in white and in black, at one moment (the frames pass no time).
    auto expect = [&](CAvChar* v, uint32_t argb, const std::string& what) {
        Run(0.05f);
        const std::vector<uint8_t> shown = DrawAt(at, 0xFF000000);
        const uint32_t             kept  = v->m_statusBar.colour;
        CharStatusBarSetColour(&v->m_statusBar, 0xFFFFFFFF);
        const std::vector<uint8_t> white = DrawAt(at, 0xFF000000);
        CharStatusBarSetColour(&v->m_statusBar, 0xFF000000);
        const std::vector<uint8_t> bare = DrawAt(at, 0xFF000000);
        CharStatusBarSetColour(&v->m_statusBar, kept);
        const CvTint t = CvTintOf(bare, white, shown, argb);
        EXPECT_GE(t.pixels, 20u) << what << ": the bar drawn";
        EXPECT_LE(t.worst, 3) << what << ": " << t.pixels << " pixels";
    };

    health(5, 0.99f);
    expect(a, colourOf(a->m_allegiance), "as made");
    for (const CvRelationColour& r : kCvRelationColours) {
        AvCharSetAllegiance(5, r.code);
        expect(a, r.argb, "relation " + std::to_string(r.code));
    }

    AvCharSetStatusFlags(5, CHAR_STATUS_DEAD);
    Run(0.05f);
    AvCharSetAllegiance(5, 3);
    Run(0.05f);
    EXPECT_EQ(a->m_statusBar.colour, 0xffa0a0a0u) << "dead";
    AvCharSetStatusFlags(5, 0);
    health(5, 0.99f);
    expect(a, 0xffff0000, "got up hostile");

    // Each selected in turn (its models made by then), the other coloured
    // last: a pointer shared by both would carry the other's colour over the
    // selected one.
    struct Turn {
        CAvChar* selected;
        CAvChar* other;
        uint8_t  otherCode;
        uint32_t argb;
        const char* what;
    } const turns[] = {{a, b, 6, 0xffff0000, "a selected"}, {b, a, 3, 0xffa0ff00, "b selected"}};
    for (const Turn& t : turns) {
        health(t.selected->m_agentId, 0.99f);
        health(t.other->m_agentId, 1);
        AvSelectSetState(t.selected->m_agentId, 0);
        Run(0.05f);
        ASSERT_TRUE(t.selected->m_flags & AV_BASE_SELECTED) << t.what;
        AvCharSetAllegiance(t.other->m_agentId, t.otherCode);
        expect(t.selected, t.argb, t.what);
    }
    AvSelectSetState(0, 0);
}

// On a team-colour map a creature with a team colour is drawn in its tint,
// compared with its stored picture; the tint not applied once drawn (the
// same creature without its colour) is caught.
TEST_F(AvCharViewDrawnTest, ATeamColouredCreatureIsDrawnTintedAndTheMissingTintIsCaught) {
    // The tint reaches the creature through the default zone: no zone of the test's.
    m_ambient.reset();
    const MissionId teams = CvTeamColourMission();
    ASSERT_NE(teams, MISSION_ID_NONE);
    MissionScope mission(teams);
    CAvChar* v = Character(5, kCvMonsterClass, m_centre);
    ASSERT_TRUE(v);
    AvCharSetTeamColor(5, 3);
    Run(0.05f);
    const std::string tinted = Reference("MonsterTeamTint.rgb.gz");
    Matches(v, tinted, "tinted");
    AvCharSetTeamColor(5, 0);
    Caught(v, tinted, "the tint not applied");
}

// Held items the item client reported choose the animation set (a type-2
// weapon 'w', type 5 'b', an off-hand of type 24 's' whatever the main
// hand but 22 and 36) and show in the composite's hand slots; letting go of
// both returns to the unarmed set, whose idle plays again. With the 'w'
// weapon the player walks with that set's walk.
TEST_F(AvCharViewTest, HeldItemsChooseTheSetAndFillTheCompositesHands) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    for (auto [id, type] : {std::pair{20u, 2u}, std::pair{21u, 5u}, std::pair{22u, 24u}})
        ASSERT_TRUE(ItemCliItemDescribe({id, 0x1000, type, 3, 4, 0, 0, 0, 0}, nullptr));
    struct Case {
        uint32_t main, off, set, soundClass;
    };
    for (const Case& c : {Case{20, 0, 2, 2}, Case{21, 0, 4, 1}, Case{21, 22, 1, 1}, Case{0, 22, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.main << " " << c.off);
        AvCharUnequip(3, 0);
        AvCharUnequip(3, 1);
        if (c.main)
            AvCharEquip(3, 0, c.main);
        if (c.off)
            AvCharEquip(3, 1, c.off);
        EXPECT_EQ(v->m_equip.animSet, c.set);
        EXPECT_EQ(v->m_equip.soundClass, c.soundClass);
        EXPECT_EQ(CompositeGetSlotItem(v->m_composite, 0), c.main);
        EXPECT_EQ(CompositeGetSlotItem(v->m_composite, 1), c.off);
    }
    AvCharUnequip(3, 0);
    AvCharUnequip(3, 1);
    EXPECT_EQ(v->m_equip.animSet, 0u);
    EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'u'));

    AvCharEquip(3, 0, 20);
    EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'w')) << "the idle is chosen again in the new set";
    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
    Run(0.3f);
    EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_WALK, 'w'));
    ItemCliReset();
}

// A costume from the server's info words builds the player's composite from
// the costume's appearance and wears its pieces; a word whose composite id
// is 0 (only flags) names nothing and is skipped without a line, where it
// reached the composite as an id that names no item.
TEST_F(AvCharViewTest, ACostumeWordWithoutACompositeIdIsSkipped) {
    TArray<CharCliAgentInfo>& infos = CharCliGetContext()->agentInfoArray;
    infos.SetCount(4);
    infos[3].words[0] = CharAppearanceOf({1, 0, 0, 5, 0, 0, 0, 0});
    infos[3].words[1] = 0x002B0000;
    infos[3].words[3] = ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, 5);
    LogCapture log;
    CAvChar*   v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v && v->m_composite);
    EXPECT_EQ(log.Count(u"names no composite item"), 0u) << testing::PrintToString(log.lines);
    auto* p = static_cast<const CICompositePlayer*>(CompositeFromHandle(v->m_composite));
    EXPECT_EQ(p->m_appearance, infos[3].words[0]);
}

// A player's composite is built from the packed appearance of its record
// (word 3), not from the model scale word before it, which the server fills
// too: read from there, a described player's composite took the scale
// word's bits for its looks (a substitute profession, another sex) and
// refused the armour of its own profession.
TEST_F(AvCharViewTest, APlayersCompositeTakesItsRecordsPackedAppearance) {
    uint32_t* data = CharCliGetContext()->playerArray[0].data;
    data[2]        = 0x64000000;  // 100 % scale, no variants
    data[3]        = CharAppearanceOf({1, 0, 0, 5, 0, 0, 1, 0});
    LogCapture log;
    CAvChar*   v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v && v->m_composite);
    auto* p = static_cast<const CICompositePlayer*>(CompositeFromHandle(v->m_composite));
    EXPECT_EQ(p->m_appearance, data[3]);
    EXPECT_EQ(p->m_profession, 5u);
    EXPECT_EQ(p->m_sex, 1u);
    EXPECT_EQ(log.Count(u"Substituting"), 0u) << testing::PrintToString(log.lines);
}

// A character whose record says dead when its view is made lies along the
// ground in the dead kind (61, a sequence the set lacks, so none plays);
// the record's status turning alive stands it up in the idle on the next
// frame, and dead again lays it down, whatever its movement.
TEST_F(AvCharViewTest, TheRecordsDeadBitLaysTheCharacterDownAndUp) {
    CAvChar* m = Character(5, kCvMonsterClass, m_centre, 0, CHAR_STATUS_DEAD);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_TRUE(m->m_flags & AV_FLAG_GROUND_ALIGN);
    EXPECT_EQ(m->m_anim.animKind, 61u);
    EXPECT_EQ(m->m_anim.seqIndex, SEQ_INDEX_UNDEFINED);
    uint32_t extra = 0;
    EXPECT_EQ(m->TestFlags(AV_TYPE_CHAR | 0x1f800, &extra), 0u) << "the class lacks flag 0x8: no dead bodies";

    // The server's status reaches the view as an effect: up again, the
    // character gets up (kind 34, which the set lacks: a second) and idles.
    AvCharSetStatusFlags(5, 0);
    Run(0.05f);
    EXPECT_FALSE(m->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_FALSE(m->m_flags & AV_FLAG_GROUND_ALIGN);
    EXPECT_EQ(m->m_anim.animKind, 34u);
    Run(1.05f);
    EXPECT_EQ(m->m_anim.animKind, 2u);
    EXPECT_EQ(m->m_anim.seqId, CvSeq(CONTENT_CHAR_IDLE, 'u'));

    AgentMoveTo(5, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
    AvCharSetStatusFlags(5, CHAR_STATUS_DEAD);
    Run(0.2f);
    EXPECT_TRUE(m->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_TRUE(m->m_anim.animKind == 61u || m->m_anim.animKind == 62u) << "a dead character does not walk";
}

// A render pass of 201 s (a suspended machine) at the allowed rate of 50
// steps the model by more than the guard's 10000 s: one line, and the view
// goes on drawing instead of stopping the program.
TEST_F(AvCharViewTest, ASuspendedMachinesFrameIsLoggedAndClamped) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    Run(0.05f);
    v->m_anim.animRate = 50;
    LogCapture log;
    TArray<HGrModel> list;
    uint32_t         first, count;
    AvRender(201, &list, &first, &count);
    EXPECT_EQ(log.Count(u"scale=50 elapsed=201"), 1u) << testing::PrintToString(log.lines);
    EXPECT_GT(count, 0u);
    for (HGrModel h : list)
        HandleClose(HandleRecOf(h));
}

// A player's footfalls leave prints on the ground where it stands, of kind
// 2 or 3 (the left half of the atlas) for a class without prints of its
// own; its model's sound events name no footstep file: no sound.
TEST_F(AvCharViewTest, FootfallsLeavePrintsOfTheirFoot) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    AvFootprintTestSetLastPrint({0, 0, 0});
    for (uint32_t foot = 0; foot < 2; ++foot) {
        v->OnFootstep(foot);
        // At the foot's point, a tenth of the body's height beside its centre.
        const Vec3 last = AvFootprintTestLastPrint();
        EXPECT_NEAR(last.x, v->m_position.x, 14.0f);
        EXPECT_NEAR(last.y, v->m_position.y, 14.0f);
        const auto& vertices = AvFootprintTestVertices();
        ASSERT_GE(vertices.Count(), 4u) << foot;
        for (const AvFootprintVertex& p : vertices)
            EXPECT_LE(p.u, 0.5f);
        EXPECT_EQ(vertices[1].u < vertices[0].u, foot == 1);
        // The next foot lands 10 units on.
        AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
        Run(0.1f);
        AgentStop(3, 2);
    }
}

namespace {

// A character near the camera casts a shadow under it; beyond the shadow
// range (1500 without the long-range preference) the shadow goes, and
// comes back when the camera returns.
TEST_F(AvCharViewTest, ACharacterNearTheCameraCastsAShadowThatGoesBeyondTheRange) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    Run(0.1f);
    ASSERT_TRUE(v->m_shadow);
    const CMapOverlay* decal = MapOverlayFromHandle(AvShadowTestDecal(v->m_shadow));
    EXPECT_EQ(decal->position.x, v->m_position.x);
    EXPECT_EQ(decal->position.y, v->m_position.y);
    AvSetCamera({m_centre.x, m_centre.y - 1600, -400}, {m_centre.x, m_centre.y, 0});
    Run(0.1f);
    EXPECT_FALSE(v->m_shadow);
    AvSetCamera({m_centre.x, m_centre.y - 300, -400}, {m_centre.x, m_centre.y, 0});
    Run(0.1f);
    EXPECT_TRUE(v->m_shadow);
}

}  // namespace

// The selection's character rules: a hostile manual target hides the
// automatic target's secondary highlight outside mode 1, and a manual
// character target whose view goes comes back with its view.
TEST_F(AvCharViewTest, SelectionSecondaryAndPendingManualFollowTheCharacters) {
    CAvChar* m = Character(3, kCvMonsterClass, {m_centre.x + 100, m_centre.y});
    CAvChar* a = Character(4, kCvMonsterClass, {m_centre.x - 100, m_centre.y});
    ASSERT_TRUE(m && a);
    struct Row {
        uint8_t  relation;
        uint32_t mode;
        bool     secondary;
    } const rows[] = {{AV_ALLEGIANCE_HOSTILE, 0, false}, {AV_ALLEGIANCE_HOSTILE, 1, true}, {1, 0, true}, {1, 1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.relation) << " mode " << r.mode);
        m->m_allegiance = r.relation;
        AvSelectSetAutoTargetMode(r.mode);
        AvSelectSetState(3, 0);
        Sent().clear();
        AvSelectSetState(3, 4);
        EXPECT_EQ(AvSelectGetSecondary(), r.secondary ? 4u : 0u);
        EXPECT_EQ((a->m_flags & AV_FLAG_SECONDARY) != 0, r.secondary);
        // The server hears {shown, secondary} only when the secondary changed.
        const std::vector<uint8_t> want = {193, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
        EXPECT_EQ(Sent(), r.secondary ? std::vector<std::vector<uint8_t>>{want} : std::vector<std::vector<uint8_t>>{});
    }
    AvSelectSetAutoTargetMode(0);
    AvSelectSetState(3, 0);

    AvCharDestroy(3);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetPendingManual(), 3u);
    AvCharCreate(3, kCvMonsterClass);
    m = AvCharFind(3);
    ASSERT_TRUE(m);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u) << "the same id's new view is the manual target again";
    EXPECT_EQ(AvSelectGetPendingManual(), 0u);
    EXPECT_TRUE(m->m_flags & AV_FLAG_SELECTED);
    // A record with status bit 0x10000 is not taken back.
    AvCharDestroy(3);
    AvCharDataGet(3)->status = 0x10000;
    AvCharCreate(3, kCvMonsterClass);
    EXPECT_EQ(AvSelectGetPendingManual(), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

// What a creature drops stays hidden until its death shows; a living view
// destroyed leaves its drops for the next view, which shows them dead.
TEST_F(AvCharViewTest, ItemsDroppedByACharacterAppearWhenItsDeathShows) {
    Character(5, kCvMonsterClass, {m_centre.x + 100, m_centre.y});
    Character(6, kCvMonsterClass, {m_centre.x - 100, m_centre.y});
    auto item = [&](AgentId agent, ItemId itemId) {
        ItemDescribeArgs a{};
        a.itemId = itemId;
        a.type   = 1;
        EXPECT_TRUE(ItemCliItemDescribe(a, nullptr));
        AgentCreateParams p{};
        p.id          = agent;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {m_centre, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = kCvMaxSpeed;
        p.moveSpeed   = 1;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        EXPECT_TRUE(AgentMsgCreate(p));
        AvItemCreate(agent, itemId);
        return AvItemFind(agent);
    };
    AvAgentDropItem(20, 5);
    AvAgentDropItem(21, 6);
    CAvItem* a = item(20, 200);
    CAvItem* b = item(21, 201);
    ASSERT_TRUE(a && b);
    Run(0.1f);
    EXPECT_FALSE(a->m_flags & AV_ITEM_FLAG_SHOWN);
    // The death shows through its status effect, on the pump after it.
    AvCharSetStatusFlags(5, CHAR_STATUS_DEAD);
    Run(0.2f);
    EXPECT_TRUE(a->m_flags & AV_ITEM_FLAG_SHOWN) << "the death shown";
    AvCharDestroy(6);
    EXPECT_FALSE(b->m_flags & AV_ITEM_FLAG_SHOWN) << "a living view destroyed";
    AvCharDataGet(6)->status |= CHAR_STATUS_DEAD;
    AvCharCreate(6, kCvMonsterClass);
    EXPECT_TRUE(b->m_flags & AV_ITEM_FLAG_SHOWN) << "the next view made dead";
}

namespace {

// The map's water at level and kind, and the splash and wake files of water
// kind 1: a figure without particles carrying the wake's two sequences.
class AvCharWaterTest : public AvCharViewTest {
protected:
    void SetUp() override {
        AvCharViewTest::SetUp();
        m_env = MapGetCurrent() ? MapGetCurrent()->environment : nullptr;
        ASSERT_TRUE(m_env);
        m_env->applied.waterKind = 1;
        ContentExpFile effect;
        ContentExpFigure(&effect, u"");
        effect.geometry.clouds.clear();
        // In the order of their ids, as a skeleton keeps them.
        effect.skeleton.sequences = {{0, CHAR_WAKE_MOVING, 0, 100000, 0, 0, 0, 1},
                                     {0, CHAR_WAKE_STILL, 100000, 200000, 0, 0, 0, 1}};
        CpsStoreModel(kSplash, effect);
        CpsStoreModel(kWake, effect);
    }
    void TearDown() override {
        AvSetControlledAgent(0);
        // The read-ahead would keep the effect files loaded for the next test.
        ModelPreloadShutdown();
        AvCharViewTest::TearDown();
    }
    // The surface this far above (positive) or below the character's feet;
    // the world's z points down.
    void Water(const CAvChar* v, float aboveFeet) { m_env->applied.waterLevel = v->m_position.z - aboveFeet; }

    static uint32_t SequenceOf(const AvGhost* g) {
        const ModelSequence* s = ModelFromHandle(g->model)->m_anim.current.sequence;
        return s ? s->id : 0;
    }

    static constexpr uint32_t kSplash = 43043, kWake = 42631;
    CEnvironment*             m_env = nullptr;
};

}  // namespace

// The controlled character stepping into water splashes and starts its wake,
// which keeps half a unit above the surface and plays its still or moving
// sequence as the character stands or walks; 24 units under is deep;
// stepping out ends the wake. Another character in the water only knows it.
TEST_F(AvCharWaterTest, TheControlledCharacterSplashesAndLeavesAWakeUntilItStepsOut) {
    CAvChar* me    = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* other = Character(4, kCvPlayerClass, {m_centre.x + 100, m_centre.y}, 8);
    ASSERT_TRUE(me && other);
    AvSetControlledAgent(3);
    Run(0.05f);
    Water(me, -5);
    Run(0.05f);
    EXPECT_FALSE(me->m_charFlags & (CHAR_VIEW_UNDER_WATER | CHAR_VIEW_DEEP_WATER)) << "dry while above the surface";
    EXPECT_EQ(AvGhostLiveCount(), 0u);

    Water(me, 10);
    Run(0.05f);
    EXPECT_TRUE(me->m_charFlags & CHAR_VIEW_UNDER_WATER);
    EXPECT_FALSE(me->m_charFlags & CHAR_VIEW_DEEP_WATER);
    EXPECT_TRUE(other->m_charFlags & CHAR_VIEW_UNDER_WATER);
    EXPECT_EQ(AvGhostFindByAgent(4), nullptr) << "only the controlled character leaves a wake";
    AvGhost* wake = AvGhostFindByAgent(3);
    ASSERT_TRUE(wake);
    char16_t name[FILE_ID_MAX_PATH];
    ModelGetFileName(wake->model, FILE_ID_MAX_PATH, name);
    EXPECT_EQ(FileNameToId(name), kWake);
    EXPECT_EQ(AvGhostLiveCount(), 2u) << "the splash and the wake";
    EXPECT_EQ(wake->position.z, m_env->applied.waterLevel - 0.5f);
    EXPECT_EQ(SequenceOf(wake), CHAR_WAKE_STILL);

    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
    Run(0.2f);
    EXPECT_EQ(me->m_anim.animKind, 17u);
    EXPECT_EQ(SequenceOf(wake), CHAR_WAKE_MOVING);
    EXPECT_NEAR(wake->position.x, me->m_position.x, 1.0f);
    EXPECT_NEAR(wake->position.y, me->m_position.y, 1.0f);
    AgentStop(3, 2);
    Run(0.1f);
    EXPECT_EQ(SequenceOf(wake), CHAR_WAKE_STILL);

    Water(me, 30);
    Run(0.05f);
    EXPECT_TRUE(me->m_charFlags & CHAR_VIEW_DEEP_WATER);
    EXPECT_EQ(AvGhostFindByAgent(3), wake) << "going deeper is no new entry";
    EXPECT_EQ(wake->position.z, m_env->applied.waterLevel - 0.5f);

    Water(me, -1);
    Run(0.05f);
    EXPECT_FALSE(me->m_charFlags & (CHAR_VIEW_UNDER_WATER | CHAR_VIEW_DEEP_WATER));
    EXPECT_EQ(AvGhostFindByAgent(3), nullptr);
    Run(0.1f);
    EXPECT_FALSE(wake->live);
}

// A wake whose file is still arriving when the character steps out again
// is dropped (it would start out of the water, endless); a view that goes
// while in the water ends its wake (it would stay where the view was); a
// water kind past the four, from the map's file, shows nothing with a line.
TEST_F(AvCharWaterTest, AWakeNeverOutlivesTheWaterOrTheView) {
    CAvChar* me = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(me);
    AvSetControlledAgent(3);
    Run(0.05f);

    ModelPreloadSetIo(&kCvSlowReads);
    g_cvReadState = MODEL_PRELOAD_READING;
    Water(me, 10);
    Run(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u) << "the splash and the wake wait for their files";
    Water(me, -1);
    Run(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "the wake's request went with the water";
    g_cvReadState = MODEL_PRELOAD_READY;
    Run(0.05f);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostFindByAgent(3), nullptr);
    ModelPreloadShutdown();
    ModelPreloadSetIo(nullptr);

    Water(me, 10);
    Run(0.05f);
    AvGhost* wake = AvGhostFindByAgent(3);
    ASSERT_TRUE(wake);
    AvCharDestroy(3);
    EXPECT_EQ(AvGhostFindByAgent(3), nullptr);
    Run(0.1f);
    EXPECT_FALSE(wake->live);

    AvCharCreateEx(3, kCvPlayerClass, 7);
    me = AvCharFind(3);
    ASSERT_TRUE(me);
    Water(me, -1);
    Run(0.05f);
    m_env->applied.waterKind = 7;
    const uint32_t live = AvGhostLiveCount();
    LogCapture log;
    Water(me, 10);
    Run(0.05f);
    EXPECT_TRUE(me->m_charFlags & CHAR_VIEW_UNDER_WATER);
    EXPECT_EQ(log.Count(u"water kind 7"), 1u);
    EXPECT_EQ(AvGhostLiveCount(), live);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
}

namespace {

struct CvTrail {
    uint32_t    trailClass;
    const void* model;
    float       seconds;
};
std::vector<CvTrail> g_cvTrails;

void CvRecordTrail(uint32_t trailClass, HModel model, float seconds) {
    g_cvTrails.push_back({trailClass, ModelFromHandle(model), seconds});
}

}  // namespace

// A weapon trail starts only once the character has been drawn and for a
// positive time: behind the hand's own model while it holds nothing, behind
// the held weapon's model the composite linked to the hand, and at both
// ends of a two-sided weapon (type 32, whose one item fills both links).
TEST_F(AvCharViewTest, AWeaponTrailFollowsTheHeldWeaponOnceDrawn) {
    constexpr uint32_t kBlade = 0x7A001;
    ContentExpFile     blade;
    ContentExpFigure(&blade, u"");
    blade.geometry.clouds.clear();
    CpsStoreModel(kBlade, blade);
    ASSERT_TRUE(ItemCliItemDescribe({20, kBlade, 2, 3, 4, 0, 0, 0, 0}, nullptr));
    ASSERT_TRUE(ItemCliItemDescribe({21, kBlade, 32, 3, 4, 0, 0, 0, 0}, nullptr));
    g_cvTrails.clear();
    AvCharSetWeaponTrailStart(CvRecordTrail);

    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 7);
    ASSERT_TRUE(v);
    v->StartWeaponTrail(9, 1);
    EXPECT_TRUE(g_cvTrails.empty()) << "not drawn yet";
    Run(0.05f);
    v->StartWeaponTrail(9, 0);
    EXPECT_TRUE(g_cvTrails.empty()) << "no time, no trail";
    v->StartWeaponTrail(9, 1.5f);
    ASSERT_EQ(g_cvTrails.size(), 1u);
    EXPECT_EQ(g_cvTrails[0].model, ModelFromHandle(v->m_model)) << "the bare hand's model";
    EXPECT_EQ(g_cvTrails[0].trailClass, 9u);
    EXPECT_EQ(g_cvTrails[0].seconds, 1.5f);

    struct Case {
        uint32_t item;
        size_t   trails;
    };
    for (const Case& c : {Case{20, 1}, Case{21, 2}}) {
        SCOPED_TRACE(c.item);
        AvCharEquip(3, 0, c.item);
        Run(0.05f);
        HModel ends[2] = {CompositeGetLinkModel(v->m_composite, 0, false),
                          CompositeGetLinkModel(v->m_composite, 0, true)};
        ASSERT_TRUE(ends[0]) << "the composite linked the weapon";
        g_cvTrails.clear();
        v->StartWeaponTrail(10, 2);
        ASSERT_EQ(g_cvTrails.size(), c.trails);
        for (size_t i = 0; i < c.trails; ++i) {
            ASSERT_TRUE(ends[i]);
            EXPECT_EQ(g_cvTrails[i].model, ModelFromHandle(ends[i])) << i;
            EXPECT_NE(g_cvTrails[i].model, ModelFromHandle(v->m_model));
        }
        for (HModel h : ends)
            if (h)
                ModelClose(h);
    }
    AvCharSetWeaponTrailStart(nullptr);
    ItemCliReset();
}

// A skill's effect models are read ahead of its use: every effect row's
// file, the alternative one on home territories 5 and 6 where the row has
// it; files already read ask for nothing more; a skill beyond the table
// (from the server) is logged.
TEST_F(AvCharViewTest, ASkillsEffectModelsAreReadAhead) {
    // A skill whose effect rows name two files or more, one with an alternative.
    auto files = [](uint32_t skill, bool alternative) {
        std::set<uint32_t> out;
        for (uint32_t e : ConstSkillGet(skill)->effect) {
            if (e >= CONST_EFFECTS)
                continue;
            const ConstEffectRow* row = ConstEffectGet(e);
            if (const uint32_t f = alternative && row->altModel ? row->altModel : row->model)
                out.insert(f);
        }
        return out;
    };
    uint32_t skill = CONST_SKILLS;
    for (uint32_t s = 1; s < CONST_SKILLS && skill == CONST_SKILLS; ++s)
        if (files(s, false).size() >= 2 && files(s, true) != files(s, false))
            skill = s;
    ASSERT_NE(skill, CONST_SKILLS) << "the skill table has such a skill";
    ContentExpFile effect;
    ContentExpFigure(&effect, u"");
    effect.geometry.clouds.clear();
    std::set<uint32_t> all = files(skill, false);
    for (uint32_t f : files(skill, true))
        all.insert(f);
    for (uint32_t f : all)
        CpsStoreModel(f, effect);

    ModelPreloadSetIo(&kCvSlowReads);
    g_cvReadState = MODEL_PRELOAD_READING;
    GcSession& session = GcSessionGet();
    const uint32_t kept = session.homeTerritory;
    for (uint32_t territory : {2u, 5u}) {
        SCOPED_TRACE(territory);
        session.homeTerritory = territory;
        const std::set<uint32_t> wanted = files(skill, territory == 5);
        ModelPreloadShutdown();
        AvCharPreloadSkill(skill);
        EXPECT_EQ(ModelPreloadCount(), wanted.size());
        for (uint32_t f : wanted) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(f, name);
            EXPECT_EQ(ModelPreload(name), 0u) << std::hex << f << " is being read";
        }
        AvCharPreloadSkill(skill);
        EXPECT_EQ(ModelPreloadCount(), wanted.size()) << "nothing asked twice";
    }
    session.homeTerritory = kept;
    ModelPreloadShutdown();
    ModelPreloadSetIo(nullptr);

    LogCapture log;
    AvCharPreloadSkill(CONST_SKILLS);
    EXPECT_EQ(log.Count(u"beyond the skill table"), 1u);
}

// The own character's moves mark the trail grid under it every frame it
// moves; another player's walk marks nothing.
TEST_F(AvCharViewTest, TheOwnCharactersWalkMarksTheTrail) {
    PlayerId& own  = MissionCliContext()->m_playerId;
    const PlayerId kept = own;
    own                 = 7;
    CAvChar* me    = Character(3, kCvPlayerClass, m_centre, 7);
    CAvChar* other = Character(4, kCvPlayerClass, {m_centre.x + 200, m_centre.y}, 8);
    own            = kept;
    ASSERT_TRUE(me && other);
    ASSERT_TRUE(me->m_charFlags & CHAR_VIEW_OWN);
    uint32_t        cols = 0, rows = 0;
    const uint16_t* cells = AvGetFootprintState(&cols, &rows);
    ASSERT_TRUE(cells);
    auto marked = [&] { return std::count_if(cells, cells + size_t(cols) * rows, [](uint16_t c) { return c != 0; }); };
    Run(0.1f);
    EXPECT_EQ(marked(), 0) << "standing marks nothing";
    AgentMoveTo(4, {{m_centre.x + 200, m_centre.y - 2000}, 0, nullptr}, 0.5f, 1, 1);
    Run(0.3f);
    EXPECT_EQ(marked(), 0) << "another player's walk";
    AgentMoveTo(3, {{m_centre.x, m_centre.y - 2000}, 0, nullptr}, 0.5f, 1, 1);
    Run(0.3f);
    EXPECT_EQ(marked(), 1);
    const uint32_t col = uint32_t((me->m_position.x - m_rect.x0) / AV_FOOTPRINT_TRAIL_CELL);
    const uint32_t row = uint32_t((me->m_position.y - m_rect.y0) / AV_FOOTPRINT_TRAIL_CELL);
    ASSERT_LT(col + row * cols, cols * rows);
    EXPECT_NE(cells[col + row * cols], 0) << "the cell it walks in";
}
