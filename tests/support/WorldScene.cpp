#include "support/WorldScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "content/Content.h"
#include "support/Dx9Recorder.h"

namespace {

// The view: 60 degrees wide at the frame's shape.
const Vec3 kWorldSceneUp{0, 0, -1};

// The container's chunks (after "ffxv" and its type byte) whose element is
// not listed.
ContentBytes WorldSceneDropChunks(const ContentBytes& file, const std::vector<uint32_t>& elements) {
    if (elements.empty() || file.size() < 5)
        return file;
    ContentBytes out(file.begin(), file.begin() + 5);
    size_t       at = 5;
    while (at + 8 <= file.size()) {
        const uint32_t id   = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                            uint32_t(file[at + 3]) << 24;
        const uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                              uint32_t(file[at + 7]) << 24;
        const size_t end = std::min(file.size(), at + 8 + size);
        if (std::find(elements.begin(), elements.end(), id & 0xFFFFFF) == elements.end())
            out.insert(out.end(), file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(end));
        at = end;
    }
    return out;
}

// The default archive is set outside any context; a caller's context (its
// device's) stays current around it.
void SetDefaultArchive(HArchive archive) {
    PropContext* current = PropContextGet();
    PropContextSet(nullptr);
    FileArchiveSetDefault(archive);
    PropContextSet(current);
}

}  // namespace

std::vector<uint32_t> WorldSceneFiles() {
    // The map, the files its dependency lists name, the textures those
    // models use, and the sound start-up's files.
    std::vector<uint32_t> files = {CONTENT_MAP_GROUND_GRASS,  CONTENT_MAP_GROUND_DIRT,   CONTENT_MAP_GROUND_ROCK,
                                   CONTENT_MAP_GROUND_SAND,   WORLD_SCENE_PROP,
                                   WORLD_SCENE_COVER_TUFT,    WORLD_SCENE_COVER_PEBBLE,  WORLD_SCENE_LEAF_TEXTURE,
                                   WORLD_SCENE_ROCK_TEXTURE,  WORLD_SCENE_RING,          ENGINE_SCENE_EFFECT,
                                   ENGINE_SCENE_MUSIC,        ENGINE_SCENE_SOUND_ENVIRONMENTS,
                                   ENGINE_SCENE_SOUND_CATEGORIES, CONTENT_MAP_CLOUDS_LOW, CONTENT_MAP_AUX_MARKER,
                                   CONTENT_MAP_COVER_BUSH_BASE, CONTENT_MAP_COVER_STONE_BASE};
    // The environment's, water's and shores' textures, one block of ids.
    for (uint32_t id = CONTENT_MAP_SKY_DAY; id <= CONTENT_MAP_SHORE_SURF; ++id)
        files.push_back(id);
    return files;
}

ContentMap WorldSceneMap() {
    // As the set's table writes its entry: the seed above the base id.
    ContentRng rng(uint64_t(CONTENT_DEFAULT_SEED) << 32 | WORLD_SCENE_MAP);
    ContentMap map;
    ContentMapMake(rng, &map);
    return map;
}

WorldSceneArchive::WorldSceneArchive() : m_files(WorldSceneFiles()) {
    if (!m_files.Ready()) {
        m_error = m_files.Error();
        return;
    }
    m_error = EngineSceneStoreMap(Path(), WORLD_SCENE_MAP, &m_mapBytes);
}

WorldSceneArchive::WorldSceneArchive(const std::string& path) : m_files(path, WorldSceneFiles()) {
    if (!m_files.Ready())
        m_error = m_files.Error();
}

bool WorldScene::Fail(const std::string& why) {
    if (m_error.empty())
        m_error = why;
    return false;
}

bool WorldScene::PrepareArchive(const std::string& source) {
    uint32_t    error = 0;
    std::string file  = source;
    const bool  own   = !m_setup.missing.empty() || m_setup.edit || !m_setup.dropElements.empty() ||
                     m_setup.cutBloated;
    if (own) {
        m_copy = std::make_unique<TempFolder>();
        std::error_code copied;
        std::filesystem::copy_file(file, *m_copy / "Kv.dat", copied);
        if (copied)
            return Fail("the archive cannot be copied: " + copied.message());
        file = *m_copy / "Kv.dat";
    }
    const std::u16string path(file.begin(), file.end());
    // Writable: MapCreate stores the bloated copy of a map that lacks one.
    m_archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!m_archive)
        return Fail("the archive does not open (error " + std::to_string(error) + ")");
    for (uint32_t id : m_setup.missing)
        if (!FileArchiveDelete(m_archive, ContentFileIdOf(id)))
            return Fail("file " + std::to_string(id) + " cannot be taken out");
    const FileId mapId = ContentFileIdOf(WORLD_SCENE_MAP);
    auto         write = [&](uint8_t stream, const ContentBytes& data) {
        HFile out = FileOpenIdInArchive(m_archive, mapId, stream, FILE_OPEN_WRITE, nullptr);
        if (!out)
            return Fail("the map's stream " + std::to_string(stream) + " cannot be written");
        FileWrite(out, data.data(), uint32_t(data.size()));
        HandleClose(HandleRecOf(out));
        return true;
    };
    if (m_setup.edit || !m_setup.dropElements.empty()) {
        ContentMap map = WorldSceneMap();
        if (m_setup.edit)
            m_setup.edit(&map);
        ContentBytes stripped;
        ContentMapWrite(map, CONTENT_MAP_FAULT_NONE, &stripped);
        // Without its bloated copy: MapCreate bloats the new one.
        if (!FileArchiveDelete(m_archive, mapId))
            return Fail("the downloaded map cannot be taken out");
        if (!write(MAP_STREAM_STRIPPED, WorldSceneDropChunks(stripped, m_setup.dropElements)))
            return false;
    }
    if (m_setup.cutBloated) {
        HFile in = FileOpenIdInArchive(m_archive, mapId, MAP_STREAM_BLOATED, FILE_OPEN_READ, nullptr);
        if (!in)
            return Fail("the map has no bloated copy to cut");
        uint32_t     bytes = 0;
        const auto*  data  = static_cast<const uint8_t*>(FileLock(in, &bytes));
        ContentBytes half(data, data + (data ? bytes / 2 : 0));
        FileUnlock(in, data);
        HandleClose(HandleRecOf(in));
        if (!write(MAP_STREAM_BLOATED, half))
            return false;
    }
    SetDefaultArchive(m_archive);
    return true;
}

WorldScene::WorldScene(const WorldSceneArchive& archive, const WorldSceneSetup& setup) : m_setup(setup) {
    if (!archive.Ready()) {
        Fail("no archive: " + archive.Error());
        return;
    }
    if (!PrepareArchive(archive.Path()))
        return;

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    uint32_t iface = GR_INTERFACE_GLES;
    if (setup.backEnd == EngineSceneBackEnd::Dx9) {
        m_recorder = std::make_unique<Dx9Recorder>();
        // A card the world's programs run on, as GL ES runs them: vertex and
        // pixel shaders 3.0 (the recorder's default adapter offers 1.1 and 1.4).
        m_recorder->adapters[0].caps.vertexShaderVersion = 0xFFFE0300;
        m_recorder->adapters[0].caps.pixelShaderVersion  = 0xFFFF0300;
        IDxBindSetPlatform(m_recorder->Platform());
        m_recorder->UseClock();
        iface = GR_INTERFACE_DX9;
    } else if (setup.backEnd == EngineSceneBackEnd::Null) {
        iface = GR_INTERFACE_NULL;
    }
    m_keptRecords = ModelKeepsRecords();
    ModelSetKeepRecords(1);
    // Every scene's steps from the same model clock and wave phases: the
    // sway and the water's height follow them.
    ModelClockSetForTest(0);
    MapWaterResetWaves();
    m_ownDevice = !setup.device;
    m_device    = setup.device ? setup.device : GrDeviceCreate(iface, 0, nullptr);
    if (!m_device) {
        // The null back end answers every call "unavailable": the core makes no device on it.
        Fail("no graphics device on this back end");
        return;
    }
    if (m_ownDevice) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(setup.width));
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(setup.height));
        if (m_recorder) {
            // What a card the game supports reports: render targets of any size,
            // pixel shaders 3.0, a readable depth format, and video memory.
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(0x104000 | 0x40000 | 0x400000));
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 256 << 20);
        }
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    MdlTexInit();
    m_mdlTex = true;
    PostProcStartup(setup.postEffects);
    m_post = true;
    TrnTableInit();

    // The map lives in the interactive context's slot (the caller's, with its device).
    if (m_ownDevice) {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(WORLD_SCENE_MAP), name);
    const auto created = std::chrono::steady_clock::now();
    MapCreate(name);
    m_mapCreateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - created).count();
    m_map = true;
    if (MapGetId() == 0 && !MapGetCurrent())
        Fail("no map");
    if (setup.ringRadius > 0) {
        FileIdToName(ContentFileIdOf(WORLD_SCENE_RING), name);
        m_ringTexture = GrTextureCreateFromFile(name, 0);
        if (!m_ringTexture) {
            Fail("the ring's texture does not load");
            return;
        }
        m_ring = MapOverlayCreateRadius(setup.ringRadius, 1, &m_ringTexture, nullptr);
        MapOverlaySetPosition(m_ring, {setup.ringAt.x, setup.ringAt.y, 0, 0}, {0, 1});
    }
    MapGetMissionCamera(&m_eye, &m_target);
    m_eye    = {m_eye.x + setup.shift.x, m_eye.y + setup.shift.y, m_eye.z + setup.shift.z};
    m_target = {m_target.x + setup.shift.x, m_target.y + setup.shift.y, m_target.z + setup.shift.z};
}

WorldScene::~WorldScene() {
    m_models.Clear();
    // A model read ahead (a projectile's) stays in the preload cache, which
    // would keep the live model count above zero for the rest of the
    // process: a later test's released records would never be purged.
    ModelPreloadShutdown();
    // The map wants its overlays closed before it goes.
    if (m_ring)
        HandleClose(HandleRecOf(m_ring));
    if (m_ringTexture)
        HandleClose(HandleRecOf(m_ringTexture));
    if (m_map)
        MapDestroy();
    if (m_context) {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Records kept after the scene would outlive it for the rest of the process.
    ModelSetKeepRecords(m_keptRecords);
    ModelPurgeUnused();
    if (m_post)
        PostProcShutdown();
    if (!m_ownDevice && m_archive) {
        SetDefaultArchive(nullptr);
        HandleClose(HandleRecOf(m_archive));
        m_archive = nullptr;
    }
    EngineSceneRelease(m_mdlTex, m_ownDevice ? m_device : nullptr, m_recorder != nullptr, m_archive);
}

CMap* WorldScene::Map() const {
    return m_map ? MapGetCurrent() : nullptr;
}

std::vector<uint32_t> WorldScene::Frame(bool read) {
    std::vector<uint32_t> frame;
    if (!m_device || !Ready())
        return frame;
    const float dt = m_setup.step;
    GrTransResetStacks();
    if (m_setup.fov > 0) {
        const auto type = EGrPerspectiveType(m_setup.fovType);
        const float fov = type == GR_PERSPECTIVE_DIAGONAL
                              ? m_setup.fov
                              : GrTransConvertFov(m_setup.fov, 1.3333334f, GR_PERSPECTIVE_DIAGONAL, type);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, fov, m_setup.depth, float(m_setup.width) / float(m_setup.height),
                              type);
    } else {
        const float halfWidth  = m_setup.depth * std::tan(3.14159265f / 6);
        const float halfHeight = halfWidth * float(m_setup.height) / float(m_setup.width);
        const Rect  window     = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, m_setup.depth);
    }
    GrTransLookAt(GR_TRANSFORM_VIEW, &m_eye, &m_target, &kWorldSceneUp);
    // As the game view's frame: the models' clock, the view, the reflection
    // pass, the world's list, then the list through the post-processing.
    m_models.SetCount(0);
    ModelTick(dt);
    Vec3 direction{};
    MapSetView(dt, m_eye, m_target, kWorldSceneUp, &direction);
    ModelSetView(m_eye.x, m_eye.y, m_eye.z, direction.x, direction.y, direction.z);
    uint32_t owned = 0;
    if (m_setup.collect) {
        uint32_t first = 0, count = 0;
        m_setup.collect(dt, &m_models, &first, &count);
        owned = m_models.Count();
        ModelPushView();
    }
    MapRenderReflection(dt, 0, nullptr);
    m_clear      = false;
    m_clearColor = 0;
    MapRender(dt, &m_models, nullptr, &m_clear, &m_clearColor);
    if (m_setup.collect)
        ModelPopView();
    GrDeviceFlush(m_device);
    PostProcRender(m_models, nullptr, m_clear, m_clearColor);
    if (read && m_setup.backEnd == EngineSceneBackEnd::Gles3) {
        frame.assign(size_t(m_setup.width) * m_setup.height, 0);
        const uint32_t dims[2] = {m_setup.width, m_setup.height};
        if (!GrDeviceReadPixels(m_device, GR_FORMAT_ARGB_8888, dims, frame.data()))
            frame.clear();
    }
    GrDeviceEndFrame(m_device);
    if (owned) {
        for (uint32_t i = 0; i < owned && i < m_models.Count(); ++i)
            HandleClose(HandleRecOf(m_models[i]));
        m_models.SetCount(0);
    }
    return frame;
}

std::vector<uint32_t> WorldScene::Draw() {
    for (uint32_t i = 0; i < m_setup.steps; ++i)
        Frame(false);
    return Frame(true);
}
