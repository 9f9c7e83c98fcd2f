#include "support/EngineScene.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Download/DnApi.h"
#include "Client/Download/DnBloat.h"
#include "Client/Download/DnBloatTexture.h"
#include "Client/Main/MainCli.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/NullDdi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexLoads.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentMap.h"
#include "support/DnLoopback.h"
#include "support/Dx9Recorder.h"
#include "support/StepUntil.h"
#include "support/WaitUntil.h"

static_assert(ENGINE_SCENE_MAP == CONTENT_MAP_SCENE_GROUND && ENGINE_SCENE_TERRAIN == CONTENT_SCENE_TERRAIN &&
              ENGINE_SCENE_TILE == CONTENT_SCENE_TILE);

namespace {

// The figure's spot on the map and the prop's offset from it.
constexpr float kFigureX = 4650, kFigureY = 3050;
constexpr float kPropDx = 260, kPropDy = 120;
// The world camera: 60 degrees wide at the frame's shape.
constexpr float kDepth = 20000;

const std::vector<uint32_t> kSceneIds = {
    ENGINE_SCENE_TERRAIN,  ENGINE_SCENE_TILE,         ENGINE_SCENE_FIGURE,
    ENGINE_SCENE_FIGURE_TEXTURE, ENGINE_SCENE_PROP,   ENGINE_SCENE_PROP_TEXTURE,
    ENGINE_SCENE_FONT,     ENGINE_SCENE_EFFECT,       ENGINE_SCENE_MUSIC,
    ENGINE_SCENE_MUSIC_SCRIPT, ENGINE_SCENE_SOUND_ENVIRONMENTS, ENGINE_SCENE_SOUND_CATEGORIES};

bool s_downloaded = false;
void OnDownloaded() {
    s_downloaded = true;
}

std::u16string NameOf(uint32_t baseId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(baseId), name);
    return name;
}

void Close(HGrModel* model) {
    if (*model)
        GrModelClose(*model);
    *model = nullptr;
}

}  // namespace

// ---- The archive -------------------------------------------------------------------------

EngineSceneArchive::EngineSceneArchive() : EngineSceneArchive(kSceneIds) {
    uint64_t mapBytes = 0;
    if (Ready())
        m_error = EngineSceneStoreMap(m_path, ENGINE_SCENE_MAP, &mapBytes);
    m_bytes += mapBytes;
}

EngineSceneArchive::EngineSceneArchive(const std::vector<uint32_t>& baseIds) : m_ids(baseIds) {
    const std::string set = m_folder / "set";
    std::filesystem::create_directories(set);
    std::vector<ContentEntry> entries;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &entries);
    if (!ContentWriteEntries(set.c_str(), entries)) {
        m_error = "the content set cannot be written";
        return;
    }
    for (const ContentEntry& e : entries)
        for (uint32_t id : m_ids)
            if (e.baseId == id)
                m_bytes += e.data.size();

    // The program's expansions, as its start-up installs them.
    DnBloatInstallTextures();
    MainCliInstallExpansions();
    {
        DnLoopback download;
        if (!download.Start(set)) {
            m_error = "the download controller did not start";
            return;
        }
        s_downloaded = false;
        DnRequestFiles(uint32_t(m_ids.size()), m_ids.data(), 0);
        DnWhenDone(OnDownloaded, 1);
        // The progress read (the interface's bar) is what runs the callbacks.
        if (!WaitUntil([&] {
                download.Pump();
                uint32_t percent = 0;
                DnProgress(&percent);
                return s_downloaded;
            }))
            m_error = "the scene's files did not arrive";
        DnRemoveCallback(OnDownloaded);
        download.Stop();
        // The archive outlives the download's folder.
        m_path = m_folder / "Kv.dat";
        std::error_code error;
        std::filesystem::copy_file(download.ArchivePath(), m_path, error);
        if (error && m_error.empty())
            m_error = "no archive: " + error.message();
    }
    if (m_error.empty())
        CheckStored();
}

EngineSceneArchive::EngineSceneArchive(const std::string& path) : EngineSceneArchive(path, kSceneIds) {
    if (Ready())
        CheckStored(ENGINE_SCENE_MAP);
}

EngineSceneArchive::EngineSceneArchive(const std::string& path, const std::vector<uint32_t>& baseIds)
    : m_ids(baseIds), m_path(path) {
    // What the program's start-up installs, as in a process that downloaded.
    DnBloatInstallTextures();
    MainCliInstallExpansions();
    CheckStored();
}

void EngineSceneArchive::CheckStored(uint32_t mapBaseId) {
    uint32_t             error   = 0;
    const std::u16string wide(m_path.begin(), m_path.end());
    HArchive             archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ, &error, nullptr);
    if (!archive) {
        m_error = "the archive does not open (error " + std::to_string(error) + ")";
        return;
    }
    for (uint32_t id : m_ids)
        if (!FileIdExists(archive, ContentFileIdOf(id), 0))
            m_error += "file " + std::to_string(id) + " was not stored; ";
    for (uint8_t stream : {MAP_STREAM_STRIPPED, MAP_STREAM_BLOATED})
        if (mapBaseId && !FileIdExists(archive, ContentFileIdOf(mapBaseId), stream))
            m_error += "the map's stream " + std::to_string(stream) + " was not stored; ";
    HandleClose(HandleRecOf(archive));
}

EngineSceneArchive::~EngineSceneArchive() = default;

// ---- A map as a download stores it -------------------------------------------------------

std::string EngineSceneStoreMap(const std::string& path, uint32_t mapBaseId, uint64_t* servedBytes) {
    ContentBytes stripped;
    ContentWriteFile(*ContentFind(mapBaseId), CONTENT_DEFAULT_SEED, &stripped);
    *servedBytes = stripped.size();
    const std::u16string wide(path.begin(), path.end());
    uint32_t             error   = 0;
    HArchive             archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return "the archive does not open (error " + std::to_string(error) + ")";
    std::string why;
    FileArchiveSetDefault(archive);
    DnBloatStart(archive);
    const FileId         mapId  = ContentFileIdOf(mapBaseId);
    uint32_t             failed = 0;
    std::vector<uint8_t> out;
    void*                state = nullptr;
    DnBloat(mapId, uint32_t(stripped.size()), stripped.data(), &failed, &out, &state);
    if (failed || !FileIdExists(archive, mapId, MAP_STREAM_BLOATED))
        why = "the map expansion did not store the bloated copy";
    // What the expansion gave, or the bytes as they came when nothing.
    HFile file = FileOpenIdInArchive(archive, mapId, MAP_STREAM_STRIPPED, FILE_OPEN_WRITE, nullptr);
    if (file) {
        const ContentBytes kept = out.empty() ? stripped : ContentBytes(out.begin(), out.end());
        FileWrite(file, kept.data(), uint32_t(kept.size()));
        HandleClose(HandleRecOf(file));
    } else if (why.empty()) {
        why = "the map cannot be stored";
    }
    DnBloatStop();
    FileArchiveSetDefault(nullptr);
    // The closing flush runs on the file manager's own thread: without the
    // wait, a copy of the disk file taken at once lacks the map.
    FileArchiveSetAutoFlush(archive, true);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
    return why;
}


// ---- The scene ---------------------------------------------------------------------------

bool EngineScene::Fail(const std::string& why) {
    if (m_error.empty())
        m_error = why;
    return false;
}

EngineScene::EngineScene(const EngineSceneArchive& archive, const EngineSceneSetup& setup) : m_setup(setup) {
    if (!archive.Ready()) {
        Fail("no archive: " + archive.Error());
        return;
    }
    uint32_t    error = 0;
    std::string file  = archive.Path();
    if (!setup.missing.empty()) {
        m_copy = std::make_unique<TempFolder>();
        std::error_code copied;
        std::filesystem::copy_file(file, *m_copy / "Kv.dat", copied);
        if (copied) {
            Fail("the archive cannot be copied: " + copied.message());
            return;
        }
        file = *m_copy / "Kv.dat";
    }
    const std::u16string path(file.begin(), file.end());
    // Writable: a model whose expanded streams are missing is expanded on first use.
    m_archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!m_archive) {
        Fail("the archive does not open (error " + std::to_string(error) + ")");
        return;
    }
    for (uint32_t id : setup.missing)
        if (!FileArchiveDelete(m_archive, ContentFileIdOf(id))) {
            Fail("file " + std::to_string(id) + " cannot be taken out");
            return;
        }
    FileArchiveSetDefault(m_archive);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    uint32_t iface = GR_INTERFACE_GLES;
    if (setup.backEnd == EngineSceneBackEnd::Dx9) {
        m_recorder = std::make_unique<Dx9Recorder>();
        // A card the sky's programs run on, as GL ES runs them: vertex and
        // pixel shaders 3.0 (the recorder's default adapter offers 1.1 and 1.4).
        m_recorder->adapters[0].caps.vertexShaderVersion = 0xFFFE0300;
        m_recorder->adapters[0].caps.pixelShaderVersion  = 0xFFFF0300;
        IDxBindSetPlatform(m_recorder->Platform());
        m_recorder->UseClock();
        iface = GR_INTERFACE_DX9;
    } else if (setup.backEnd == EngineSceneBackEnd::Null) {
        iface = GR_INTERFACE_NULL;
    }
    ModelSetKeepRecords(1);
    m_device = GrDeviceCreate(iface, 0, nullptr);
    if (m_device) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(setup.width));
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(setup.height));
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    } else {
        // The null back end answers every call "unavailable": the core makes no device on it.
        Fail("no graphics device on this back end");
        return;
    }
    MdlTexInit();
    m_mdlTex = true;
    LoadMap() && LoadModels() && LoadText();
    // The art files are read on other threads and taken in at the end of a
    // frame: frames until every one is in, so that the frame a test draws
    // has them all (files taken out of the archive never come).
    if (Ready()) {
        const ::testing::AssertionResult in = StepUntil(
            [this] {
                DrawOnly();
                GrDeviceEndFrame(m_device);
            },
            [] { return !GrTexture2dReadingFiles() && !GrTexture2dGetState().pendingTextures; },
            "the scene's textures");
        if (!in)
            Fail(in.message());
    }
}

// What a scene gives back after its own objects, in this order: the model
// texture cache, the device, the transform stacks and model view, the
// recorder's seams and the archive.
void EngineSceneRelease(bool mdlTex, HGrDevice device, bool recorder, HArchive archive) {
    if (mdlTex)
        MdlTexShutdown();
    if (device)
        GrDeviceClose(device);
    GrTransResetStacks();
    ModelSetView(0, 0, 0, 0, 1, 0);
    if (recorder) {
        IDxDeviceSetClock(nullptr);
        IDxBindSetPlatform(nullptr);
    }
    if (archive) {
        FileArchiveSetDefault(nullptr);
        HandleClose(HandleRecOf(archive));
    }
}

EngineScene::~EngineScene() {
    Close(&m_text);
    if (m_font)
        GrFontClose(m_font);
    for (HModel h : {m_figure, m_prop})
        if (h)
            ModelClose(h);
    ModelPurgeUnused();
    // The map and its terrain go with the scene's context.
    if (m_context) {
        if (MapIsCreated())
            MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        PropContextSet(m_outerContext);
    }
    EngineSceneRelease(m_mdlTex, m_device, m_recorder != nullptr, m_archive);
}

bool EngineScene::LoadMap() {
    // The map lives in an interactive context's slot: the scene's own, the
    // caller's given back when the scene goes.
    m_outerContext = PropContextGet();
    PropContextSet(nullptr);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(ENGINE_SCENE_MAP), name);
    MapCreate(name);
    // A map that fails to load is replaced by the default one, a square.
    MapRect rect{};
    MapGetRect(&rect);
    m_terrain = MapGetCurrent()->terrain;
    if (rect.x1 - rect.x0 == MAP_DEFAULT_SIDE || !m_terrain)
        return Fail("the scene's map does not load");

    // The whole map in view: every chunk built, textured, lit and installed.
    TerrainSetRadius(&m_terrain->update, 2 * rect.x1);
    const Vec3 focus{kFigureX, kFigureY, 0};
    TerrainUpdate(m_terrain, focus, m_setup.eye, 0);
    for (int i = 0; i < 1000 && (m_terrain->taskMgr.m_total || (m_terrain->update.flags & TERRAIN_UPDATE_REEVALUATE));
         ++i)
        TerrainRunTasks(m_terrain, 5000000);
    if (m_terrain->taskMgr.m_total)
        return Fail("the terrain's tasks do not end");
    for (const TrnCoord& c : m_terrain->update.installList)
        ChunkInstallModel(ChunkGet(&m_terrain->chunkMgr, c), m_terrain);
    m_terrain->update.installList.SetCount(0);
    return true;
}

bool EngineScene::LoadModels() {
    float altitude = 0;
    Vec3  normal{};
    if (!TerrainQueryAltitude(m_terrain, Vec3{kFigureX, kFigureY, 20}, &altitude, &normal))
        return Fail("the terrain has no altitude under the figure");
    m_figureAt = {kFigureX, kFigureY, altitude};
    float propAltitude = 0;
    TerrainQueryAltitude(m_terrain, Vec3{kFigureX + kPropDx, kFigureY + kPropDy, 45}, &propAltitude, nullptr);

    // Models stand along -z (z grows downward), facing the camera's side of the map.
    const Vec3 up{0, 0, -1}, forward{0, -1, 0};
    m_figure = ModelCreate(NameOf(ENGINE_SCENE_FIGURE).c_str(), m_figureAt, 0, nullptr);
    m_prop   = ModelCreate(NameOf(ENGINE_SCENE_PROP).c_str(), Vec3{kFigureX + kPropDx, kFigureY + kPropDy, propAltitude},
                           0, nullptr);
    if (!m_figure || !m_prop || !ModelIsLoaded(m_figure) || !ModelIsLoaded(m_prop))
        return Fail("the figure or the prop does not load");
    ModelSetPosition(m_figure, m_figureAt, forward, up);
    ModelSetPosition(m_prop, Vec3{kFigureX + kPropDx, kFigureY + kPropDy, propAltitude}, forward, up);
    ModelPlayAnim(m_figure, 1, SEQ_PLAY_NO_BLEND);
    ModelUpdate(m_figure, m_setup.figureSeconds, nullptr, 0);
    ModelUpdate(m_prop, 0, nullptr, 0);
    return true;
}

bool EngineScene::LoadText() {
    const Coord2u cell = {16, 22};
    m_font             = GrFontCreate(1, &cell);
    GrFontAddRange(m_font, 0x20, 0x80, NameOf(ENGINE_SCENE_FONT).c_str());
    const Rect  screen = {0, 0, float(m_setup.width), float(m_setup.height)};
    const float at[2]  = {8, 8};
    m_text = GrFontBuildModel(m_font, m_setup.text.c_str(), uint32_t(m_setup.text.size()), 16, at, &screen,
                              0xFFFFF0C0, GR_FONT_SHADOW);
    if (!m_text)
        return Fail("the text has no model");
    return true;
}

void EngineScene::WorldCamera() const {
    GrTransResetStacks();
    const float halfWidth  = kDepth * std::tan(3.14159265f / 6);
    const float halfHeight = halfWidth * float(m_setup.height) / float(m_setup.width);
    const Rect  window     = {-halfWidth, -halfHeight, halfWidth, halfHeight};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kDepth);
    const Vec3 up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &m_setup.eye, &m_setup.target, &up);
    Vec3 dir = {m_setup.target.x - m_setup.eye.x, m_setup.target.y - m_setup.eye.y, m_setup.target.z - m_setup.eye.z};
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    ModelSetView(m_setup.eye.x, m_setup.eye.y, m_setup.eye.z, dir.x / length, dir.y / length, dir.z / length);
}

void EngineScene::Collect() {
    m_drawn.clear();
    if (!m_terrain)
        return;
    // As a world view's frame: the map's view, then the scene's own models
    // and the map's list after them.
    Vec3       direction{};
    const Vec3 up{0, 0, -1};
    MapSetView(0, m_setup.eye, m_setup.target, up, &direction);
    TArray<HGrModel> list;
    for (HModel h : {m_figure, m_prop})
        if (h)
            ModelUpdate(h, 0, &list, 0);
    MapRender(0, &list, nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < list.Count(); ++i)
        m_drawn.push_back(list[i]);
    m_worldCount = uint32_t(m_drawn.size());
    if (m_text)
        m_drawn.push_back(m_text);
}

void EngineScene::DrawOnly() {
    // The view first: the models' update picks their detail by the distance
    // from it, and the map's visibility takes its frustum.
    WorldCamera();
    Collect();
    if (!m_device)
        return;
    GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &kClear);
    GrDeviceDrawModels(m_device, m_worldCount, m_drawn.data(), 0);
    if (m_text) {
        // Pixel units, the text one unit deep in front of everything.
        GrTransResetStacks();
        const Rect screen = {0, 0, float(m_setup.width), float(m_setup.height)};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &screen, 100);
        const Vec3 back = {0, 0, 1};
        GrTransTranslate(GR_TRANSFORM_VIEW, &back);
        GrModelSetFrustum(m_text);
        GrDeviceDrawModels(m_device, 1, &m_text, 0);
    }
}

std::vector<uint32_t> EngineScene::Draw() {
    std::vector<uint32_t> frame;
    if (!m_device || !Ready())
        return frame;
    DrawOnly();
    if (m_setup.backEnd == EngineSceneBackEnd::Gles3) {
        frame.assign(size_t(m_setup.width) * m_setup.height, 0);
        const uint32_t dims[2] = {m_setup.width, m_setup.height};
        if (!GrDeviceReadPixels(m_device, GR_FORMAT_ARGB_8888, dims, frame.data()))
            frame.clear();
    }
    GrDeviceEndFrame(m_device);
    return frame;
}
