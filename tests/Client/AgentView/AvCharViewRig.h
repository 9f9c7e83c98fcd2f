// The character views' fixture: players and a monster made by the manager
// as the character client reports them, on the path fixture's map, their
// composites built from the content set's part files in a temporary archive.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentCharAnim.h"
#include "content/ContentPath.h"
#include "content/ContentPlayerParts.h"
#include "support/CharAppearance.h"
#include "support/CharClasses.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/GrGlDevice.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/PixelReference.h"
#include "support/TempFolder.h"
#include "support/WhiteAmbient.h"
#include "../Composite/CpsStore.h"

namespace {

constexpr uint32_t kCvProtocol   = 0x3B;
constexpr uint32_t kCvPlayerClass = CHAR_CLASS_PLAYER_BASE | 0;
constexpr uint32_t kCvMonsterClass = CHAR_CLASS_MONSTER_BASE | 1;
constexpr float    kCvMaxSpeed   = 400;

inline ContentBytes CvFile(uint32_t baseId) {
    ContentBytes bytes;
    ContentWriteFile(*ContentFind(baseId), CONTENT_DEFAULT_SEED, &bytes);
    return bytes;
}

// The first mission on a map of the kind (1: where membership is the
// party's), or none.
inline MissionId CvMissionOfKind(uint32_t kind) {
    for (uint32_t id = 0; id < CONST_MISSIONS; ++id) {
        const ConstMissionClientData* row = ConstMissionGetClientData(id);
        if (row && row->word[1] == kind)
            return id;
    }
    return MISSION_ID_NONE;
}

class AvCharViewTest : public GameMsgTest {
protected:
    void SetUp() override {
        if (m_missionMessages)
            OpenProtocol(kCvProtocol, {AgentRegisterMessages, CharMsgRegisterMessages, PartyCliRegisterMessages,
                                       GadgetCliRegisterMessages, MissionCliRegisterMessages});
        else if (m_groundMessages)
            OpenProtocol(kCvProtocol, {AgentRegisterMessages, CharMsgRegisterMessages, PartyCliRegisterMessages,
                                       GadgetCliRegisterMessages, ItemCliRegisterMessages});
        else
            OpenProtocol(kCvProtocol, {AgentRegisterMessages, CharMsgRegisterMessages, PartyCliRegisterMessages});
        ContentRng rng(CONTENT_DEFAULT_SEED);
        ContentPathSetMap(rng, &m_pathMap);
        ContentPathWriteBloated(m_pathMap, &m_chunk);
        m_rect = {m_pathMap.x0, m_pathMap.y0, m_pathMap.x1, m_pathMap.y1};
        m_path = PathImport({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1}, m_chunk.data(), uint32_t(m_chunk.size()),
                            nullptr);
        ASSERT_TRUE(m_path);
        for (uint32_t i = 1; i < m_path->staticData->map.Count(); ++i)
            PathCloseMap(m_path, i);
        m_map = new MapPathLoan(m_path, m_rect, 60);
        AgentSetWorldRect({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1});

        if (!FileArchiveHasDefault())
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        uint32_t                    count = 0;
        const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            if (StoredAtSetUp(rows[i]))
                Store(rows[i].baseId);
        CpsStoreStream(ContentFileIdOf(CONST_COMPOSITE_DATA_FILE), 0, CvFile(CONST_COMPOSITE_DATA_FILE));
        ASSERT_TRUE(CompositeDataLoad(ContentFileIdOf(CONST_COMPOSITE_DATA_FILE)));

        // One player class (profession 5, sex 0) and the set's monster class.
        CharClassesSet(5);

        AvInit();
        m_centre = {(m_rect.x0 + m_rect.x1) / 2, (m_rect.y0 + m_rect.y1) / 2};
        AvSetCamera({m_centre.x, m_centre.y - 300, -400}, {m_centre.x, m_centre.y, 0});
    }
    void TearDown() override {
        AvClear();
        CompositeSetActivePlayer(nullptr);
        CompositeShutdown();
        EXPECT_EQ(CompositeCount(), 0u);
        CompositeDataFree();
        AgentClearAll(1);
        delete m_map;
        ModelPurgeUnused();
        if (m_archive)
            ArchiveCloseDefault(m_archive, m_context);
        CloseProtocol();
        PathDestroy(m_path);
    }

    // The player part files the archive holds from the start (a fixture
    // whose archive a download fills leaves some to come).
    virtual bool StoredAtSetUp(const ContentPlayerPartRow&) const { return true; }

    // A file as a download leaves it: its bytes, and a model's expanded streams.
    static void Store(uint32_t baseId) {
        const ContentBytes bytes  = CvFile(baseId);
        const uint32_t     fileId = ContentFileIdOf(baseId);
        CpsStoreStream(fileId, MODEL_STREAM_STRIPPED, bytes);
        if (std::string(ContentFind(baseId)->name).find(".mdl") != std::string::npos)
            ModelFileExpand(fileId, bytes.data(), uint32_t(bytes.size()), nullptr);
    }

    // A movement agent of the character definition at the point, facing
    // south; class 0 for the agent of a gadget or an item, whose view the
    // test makes.
    static bool MakeAgent(AgentId id, uint32_t classId, Vec2 at) {
        AgentCreateParams p{};
        p.id          = id;
        p.classData   = classId;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {at, 0, nullptr};
        p.facing      = {0, -1};
        p.facingMode  = 1;
        p.maxSpeed    = kCvMaxSpeed;
        p.moveSpeed   = 1;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return AgentMsgCreate(p);
    }

    // A character agent of the class at the point, and its view; a player
    // id makes it a player's. The character client made a view with the
    // agent already (of no player: class index 0); it goes first, and the
    // status is the record's when the new view is made.
    CAvChar* Character(AgentId id, uint32_t classId, Vec2 at, uint32_t playerId = 0, uint32_t status = 0) {
        EXPECT_TRUE(MakeAgent(id, classId, at)) << id;
        AvCharDestroy(id);
        AvCharDataGet(id)->status = status;
        if (playerId)
            AvCharCreateEx(id, classId, playerId);
        else
            AvCharCreate(id, classId);
        return AvCharFind(id);
    }

    // The agents' tick and the views' frame, for the seconds in steps of 50 ms.
    void Run(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f) {
            AgentMsgTime(50);
            AgentTick(50);
            AvUpdate(0.05f);
            // The model clock goes on as the client's frame has it: a model
            // whose textures come in late fades in on it.
            ModelTick(0.05f);
            Render();
        }
    }
    // The manager's render pass of a frame of the seconds; how many models
    // it handed to the frame.
    static uint32_t Render(float seconds = 0.05f) {
        TArray<HGrModel> list;
        uint32_t         first = 0, count = 0;
        AvRender(seconds, &list, &first, &count);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
        return count;
    }

    // The gadget and item clients' messages too (set before SetUp).
    bool           m_groundMessages = false;
    // The gadget and mission clients' messages (the teams).
    bool           m_missionMessages = false;
    MdlRig         m_rig;
    TempFolder     m_folder;
    HArchive       m_archive = nullptr;
    ContentPathMap m_pathMap;
    ContentBytes   m_chunk;
    MapRect        m_rect{};
    PathState*     m_path = nullptr;
    MapPathLoan*   m_map  = nullptr;
    Vec2           m_centre{};
};

// The views drawn by Mesa's llvmpipe as the manager's render pass hands
// their models over: composites painted, sequences applied and models posed
// at their sequences' start.
class AvViewDrawnRig : public AvCharViewTest {
protected:
    static constexpr uint32_t W = 96, H = 160;

    void SetUp() override {
        if (!m_gl.Open(W, H))
            GTEST_SKIP() << "no GL ES device here";
        m_ambient.emplace(0.5f);
        AvCharViewTest::SetUp();
    }
    void TearDown() override {
        if (!m_gl.Ready())
            return;
        AvCharViewTest::TearDown();
        GrTransResetStacks();
        ModelSetView(0, 0, 0, 0, 1, 0);
        m_ambient.reset();
        m_gl.Close();
    }

    // Frames of the render pass (no time passing) until the textures are
    // uploaded and two frames agree, seen from `distance` along +x at
    // `height` over the point `at`.
    std::vector<uint8_t> Draw(const Vec3& at, float distance = 330, float height = 66,
                              uint32_t clear = AV_DRAWN_BACKGROUND) {
        GrTransResetStacks();
        const float depth = 2000, halfWidth = depth * 0.2f, halfHeight = halfWidth * float(H) / float(W);
        const Rect  window = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
        const Vec3 eye{at.x + distance, at.y, at.z - height}, target{at.x, at.y, at.z - height}, up{0, 0, -1};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        ModelSetView(eye.x, eye.y, eye.z, -1, 0, 0);
        AvSetCamera(eye, target);
        std::vector<uint32_t> frame;
        for (int i = 0; i < 40; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
            TArray<HGrModel> list;
            uint32_t         first, count;
            AvRender(0, &list, &first, &count);
            for (uint32_t k = 0; k < list.Count(); ++k)
                GrModelSetFrustum(list[k]);
            if (m_ambient)
                m_ambient->Apply(list.Count(), list.Ptr());
            std::vector<uint32_t> next = m_gl.DrawModels(list.Count(), list.Ptr(), clear);
            for (HGrModel h : list)
                HandleClose(HandleRecOf(h));
            if (next == frame && !GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles)
                break;
            frame.swap(next);
        }
        return PixelRgb(frame);
    }

    static constexpr uint32_t AV_DRAWN_BACKGROUND = 0xFF203040;

    GrGlDevice m_gl;
    // The player parts are lit: in a zone of a white ambient alone (at half,
    // which these materials' lighting doubles) they show their textures' own
    // colours, whatever lights the default zone holds.
    std::optional<WhiteAmbient> m_ambient;
};

inline uint32_t CvSeq(uint32_t base, char letter) {
    return ContentCharSeqId(base, letter);
}

// Characters that fight: frames of the manager on the view clock, and
// players with an attack timing.
class AvCharFightRig : public AvCharViewTest {
protected:
    // One frame of the manager: the triggers due, then every view's update.
    void Step(float seconds) {
        AvUpdate(seconds);
        Render();
    }
    // Frames of step seconds until the clock reads t.
    void RunTo(double t, double step = 0.01) {
        while (AvTriggerGetClock() < t - 1e-6)
            Step(float(std::min(step, t - AvTriggerGetClock())));
    }
    // A player's character with swings of interval seconds.
    CAvChar* Fighter(AgentId id, float interval = 2) {
        CAvChar* v = Character(id, kCvPlayerClass, {m_centre.x + float(id) * 60, m_centre.y}, id);
        if (v)
            AvCharSetAttackSpeed(id, interval, 1);
        return v;
    }
};

}  // namespace
