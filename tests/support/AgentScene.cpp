#include "support/AgentScene.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstManifest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathPoint.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/ModelFile.h"
#include "content/Content.h"
#include "content/ContentGroundModels.h"
#include "content/ContentPlayerParts.h"
#include "support/CharClasses.h"

namespace {

constexpr uint32_t kAgentScenePlayerClass  = CHAR_CLASS_PLAYER_BASE | 0;
constexpr uint32_t kAgentSceneMonsterClass = CHAR_CLASS_MONSTER_BASE | 1;
constexpr Vec2 kAgentSceneAt = AGENT_SCENE_AT;

// The default archive is set outside any context (as the world scene sets it).
void AgentSceneSetDefault(HArchive archive) {
    PropContext* current = PropContextGet();
    PropContextSet(nullptr);
    FileArchiveSetDefault(archive);
    PropContextSet(current);
}

bool AgentSceneStoreBytes(HArchive archive, uint32_t fileId, uint8_t stream, const ContentBytes& bytes) {
    HFile file = FileOpenIdInArchive(archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
    return true;
}

bool AgentSceneStore(HArchive archive, uint32_t baseId, uint8_t stream) {
    ContentBytes bytes;
    ContentWriteFile(*ContentFind(baseId), CONTENT_DEFAULT_SEED, &bytes);
    const uint32_t fileId = ContentFileIdOf(baseId);
    if (!AgentSceneStoreBytes(archive, fileId, stream, bytes))
        return false;
    // A model as a download leaves it: its expanded streams beside its bytes.
    if (std::strstr(ContentFind(baseId)->name, ".mdl"))
        ModelFileExpand(fileId, bytes.data(), uint32_t(bytes.size()), nullptr);
    return true;
}

}  // namespace

AgentSceneArchive::AgentSceneArchive(const std::vector<uint32_t>& ownIds) {
    if (!Ready())
        return;
    const std::u16string path(Path().begin(), Path().end());
    uint32_t             error   = 0;
    HArchive             archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return;
    AgentSceneSetDefault(archive);
    uint32_t                    count = 0;
    const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
    for (uint32_t i = 0; i < count; ++i)
        AgentSceneStore(archive, rows[i].baseId, MODEL_STREAM_STRIPPED);
    AgentSceneStore(archive, CONST_COMPOSITE_DATA_FILE, 0);
    // The status bars' art, which the views ask for by its own id.
    ContentBytes bar;
    ContentWriteFile(*ContentFind(CHAR_BAR_TEXTURE_FILE), CONTENT_DEFAULT_SEED, &bar);
    AgentSceneStoreBytes(archive, CHAR_BAR_TEXTURE_FILE, 0, bar);
    // The set's selection markers, under the files the agent view loads them from.
    std::vector<uint32_t> stored = {AV_SELECT_TEXTURE_DASHED, AV_SELECT_TEXTURE_PLAIN};
    stored.insert(stored.end(), ownIds.begin(), ownIds.end());
    for (uint32_t id : stored) {
        // An id the set does not serve stays out, as it would be in a download.
        const ContentFile* file = ContentFind(id);
        if (!file)
            continue;
        ContentBytes bytes;
        ContentWriteFile(*file, CONTENT_DEFAULT_SEED, &bytes);
        AgentSceneStoreBytes(archive, id, 0, bytes);
    }
    // Things on the ground, as a download brings them: the items' model
    // under the file the peer's items name, the sparkle, the spawn effect and
    // the projectiles under their names' ids, the chest and the art under
    // their file ids.
    uint32_t           groundCount = 0;
    const ContentFile* ground      = ContentGroundModelRows(&groundCount);
    for (uint32_t i = 0; i < groundCount; ++i) {
        const uint32_t fileId = ContentGroundModelOpenId(ground[i].baseId);
        ContentBytes   bytes;
        ContentWriteFile(ground[i], CONTENT_DEFAULT_SEED, &bytes);
        AgentSceneStoreBytes(archive, fileId, MODEL_STREAM_STRIPPED, bytes);
        if (std::strstr(ground[i].name, ".mdl"))
            ModelFileExpand(fileId, bytes.data(), uint32_t(bytes.size()), nullptr);
    }
    AgentSceneSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

bool AgentSceneStoreBytes(const std::string& path, uint32_t fileId, const std::vector<uint8_t>& bytes) {
    const std::u16string name(path.begin(), path.end());
    HArchive             archive = FileArchiveOpen(name.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return false;
    const bool stored = AgentSceneStoreBytes(archive, fileId, 0, bytes);
    HandleClose(HandleRecOf(archive));
    return stored;
}

bool AgentSceneStoreFile(const std::string& path, uint32_t fileId, uint32_t baseId) {
    const ContentFile* file = ContentFind(baseId);
    if (!file)
        return false;
    ContentBytes bytes;
    ContentWriteFile(*file, CONTENT_DEFAULT_SEED, &bytes);
    return AgentSceneStoreBytes(path, fileId, bytes);
}

AgentSceneShadowsOff::AgentSceneShadowsOff() : m_mode(AvShadowGetMode()) {
    AvShadowSetMode(1);
}

AgentSceneShadowsOff::~AgentSceneShadowsOff() {
    AvShadowSetMode(m_mode);
}

bool AgentScene::Fail(const std::string& why) {
    if (m_error.empty())
        m_error = why;
    return false;
}

// As the character client makes a character: the agent, then its view (the
// client made one of no player with the agent: it goes first).
bool AgentScene::MakeAgent(uint32_t agent, uint32_t classId, Vec2 at, uint32_t playerId) {
    AgentCreateParams p{};
    p.id          = agent;
    p.classData   = classId;
    p.agentDef    = KV_AGENTDEF_CHAR;
    p.point       = {at, 0, nullptr};
    p.facing      = {0, 1};  // towards the lake
    p.facingMode  = 1;
    p.maxSpeed    = 400;
    p.moveSpeed   = 1;
    p.targetPoint = p.segmentPoint = PathPointInvalid();
    if (!AgentMsgCreate(p))
        return Fail("agent " + std::to_string(agent) + " is not made");
    AvCharDestroy(agent);
    AvCharDataGet(agent)->status = 0;
    if (playerId)
        AvCharCreateEx(agent, classId, playerId);
    else
        AvCharCreate(agent, classId);
    return true;
}

AgentScene::AgentScene(const AgentSceneArchive& archive, const AgentSceneSetup& setup) : m_setup(setup) {
    if (!archive.Ready()) {
        Fail("no archive: " + archive.Error());
        return;
    }
    WorldSceneSetup world = setup.world;
    if (!world.collect)
        world.collect = [](float dt, TArray<HGrModel>* list, uint32_t* first, uint32_t* count) {
            AvRender(dt, list, first, count);
        };
    m_world = std::make_unique<WorldScene>(archive, world);
    if (!m_world->Ready()) {
        Fail("the world: " + m_world->Error());
        return;
    }
    if (!CompositeDataLoad(ContentFileIdOf(CONST_COMPOSITE_DATA_FILE))) {
        Fail("the composite data does not load");
        return;
    }
    m_composites = true;

    // One player class (the profession, sex 0) and the set's monster class.
    CharClassesSet(setup.profession);

    MapRect rect;
    MapGetRect(&rect);
    AgentSetWorldRect({rect.x0, rect.y0, rect.x1, rect.y1});
    AvInit();
    m_agents = true;

    // The player on the lake's near shore between the barrels, facing the
    // lake, the monster ahead of it and to one side; the camera behind the
    // player, looking over it at the water and the far hills.
    const Vec2 ahead{0, 1}, right{-1, 0};
    const Vec2 home{kAgentSceneAt.x, kAgentSceneAt.y};
    const Vec2 at{home.x + setup.shift.x, home.y + setup.shift.y};
    if (setup.characters) {
        if (!MakeAgent(AGENT_SCENE_PLAYER_AGENT, kAgentScenePlayerClass, at, AGENT_SCENE_PLAYER_ID))
            return;
        if (setup.monster &&
            !MakeAgent(AGENT_SCENE_MONSTER_AGENT, kAgentSceneMonsterClass,
                       {at.x + ahead.x * 120 + right.x * 110, at.y + ahead.y * 120 + right.y * 110}, 0))
            return;
        for (size_t i = 0; i < setup.crowd.size(); ++i)
            if (!MakeAgent(AGENT_SCENE_CROWD_AGENT + uint32_t(i), kAgentSceneMonsterClass,
                           {at.x + setup.crowd[i].x, at.y + setup.crowd[i].y}, 0))
                return;
        AvSetControlledAgent(AGENT_SCENE_PLAYER_AGENT);
    }

    const float ground = MapGetTerrainAltitude({home.x, home.y, 0});
    m_player           = {home.x, home.y, ground};
    m_target           = {home.x + ahead.x * 60, home.y + ahead.y * 60, ground - 90};
    m_eye              = {home.x - ahead.x * 420, home.y - ahead.y * 420, ground - 240};
    m_world->SetCamera(m_eye, m_target);
}

void AgentScene::ClearViews() {
    if (m_agents && !m_viewsCleared)
        AvClear();
    m_viewsCleared = true;
}

AgentScene::~AgentScene() {
    ClearViews();
    if (m_composites) {
        CompositeSetActivePlayer(nullptr);
        CompositeShutdown();
        CompositeDataFree();
    }
    if (m_agents)
        AgentClearAll(1);
    m_world.reset();
}

std::vector<uint32_t> AgentScene::Frame(bool read) {
    if (!Ready())
        return {};
    // As the game view's pass: the camera handed to the agent view (tick),
    // its update, then the world's frame, which collects its models.
    AvSetCamera(m_world->Eye(), m_world->Target());
    AvUpdate(m_world->Setup().step);
    return m_world->Frame(read);
}

std::vector<uint32_t> AgentScene::Draw() {
    for (uint32_t i = 0; i < m_world->Setup().steps; ++i)
        Frame(false);
    return Frame(true);
}
