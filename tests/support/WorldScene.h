// The content set's map as the game uses it: Kv.dat filled by the download
// controller from the loopback file peer (the map bloated by the program's
// map expansion as it arrives, its stream 1 written), the map made by
// MapCreate from its file id, and frames drawn from its mission camera as
// the game view draws them: MapSetView, MapRenderReflection, MapRender, then
// the list through the post-processing with the map's clear colour.
// Headless: GL ES 3 on Mesa llvmpipe through surfaceless EGL; or the
// Direct3D 9 back end on the recording platform; or the null back end, on
// which no device is made.
//
//   WorldSceneArchive archive;                  // once: downloads the map and its files
//   WorldScene scene(archive);                  // the device, the map, the fixed steps
//   std::vector<uint32_t> frame = scene.Draw(); // the frame after the steps
//
// The archive becomes the file layer's default archive while a scene lives;
// one scene at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "content/ContentMap.h"
#include "support/EngineScene.h"
#include "support/TempFolder.h"

struct CMap;
DECLARE_HANDLE(HMapOverlay);
DECLARE_HANDLE(HGrTexture);
struct PropContext;

// Base ids of the set's map and of the files it names.
constexpr uint32_t WORLD_SCENE_MAP = 0x2030;
constexpr uint32_t WORLD_SCENE_PROP = CONTENT_SCENE_PROP_BASE;
constexpr uint32_t WORLD_SCENE_COVER_TUFT = CONTENT_MAP_COVER_TUFT_BASE;
constexpr uint32_t WORLD_SCENE_COVER_PEBBLE = CONTENT_MAP_COVER_PEBBLE_BASE;
constexpr uint32_t WORLD_SCENE_LEAF_TEXTURE = 0x2011;
constexpr uint32_t WORLD_SCENE_ROCK_TEXTURE = 0x2010;
constexpr uint32_t WORLD_SCENE_RING = 0x2050;  // the target ring the agent views lay

// The files the map names, as the set serves them (base ids).
std::vector<uint32_t> WorldSceneFiles();

// The set's map as it writes it (the default seed): a test edits it and the
// scene stores the edited copy in place of the served one.
ContentMap WorldSceneMap();

// Kv.dat with the map and its files. The files come from the loopback file
// peer through the download controller, the map through
// EngineSceneStoreMap.
class WorldSceneArchive {
public:
    WorldSceneArchive();
    // One that another filled (its Path()), used where it lies: a fresh
    // process loads the map without downloading it again (ServedBytes() 0).
    explicit WorldSceneArchive(const std::string& path);
    WorldSceneArchive(const WorldSceneArchive&)            = delete;
    WorldSceneArchive& operator=(const WorldSceneArchive&) = delete;

    bool               Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_files.Path(); }
    // The served sizes of the map's files and of the map, summed.
    uint64_t ServedBytes() const { return m_files.ContentBytes() + m_mapBytes; }

private:
    EngineSceneArchive m_files;
    std::string        m_error;
    uint64_t           m_mapBytes = 0;
};

// One frame's make-up. The defaults give the stored reference picture; each
// deliberate fault of the picture test changes one field.
struct WorldSceneSetup {
    EngineSceneBackEnd backEnd = EngineSceneBackEnd::Gles3;
    uint32_t           width = 320, height = 180;
    // Fixed steps before the frame that is read (the waves, clouds and sway
    // at their phases after steps x step seconds).
    uint32_t steps = 40;
    float    step  = 0.05f;
    // Added to the mission camera's eye and target.
    Vec3 shift{};
    // How far the view reaches (its far plane; the game view's is 48000).
    float depth = 20000;
    // A field of view as the game view gives its camera's (the frame
    // system's perspective: a diagonal angle of a 4:3 screen, converted to
    // `fovType`, over the frame's own aspect); 0 keeps the scene's own, 60
    // degrees across.
    float    fov     = 0;
    uint32_t fovType = 2;
    // Files taken out of the scene's own copy of the archive (base ids).
    std::vector<uint32_t> missing;
    // The map rewritten (Stripped, without its bloated copy: MapCreate bloats
    // it) after this edit of the set's map; none keeps the downloaded map.
    std::function<void(ContentMap*)> edit;
    // The element kinds (MsChunk element numbers) left out of that rewrite.
    std::vector<uint32_t> dropElements;
    // The downloaded map's bloated copy (stream 1) cut to half its bytes.
    bool cutBloated = false;
    // A target ring laid on the lake's near shore (a radius of 0: none).
    float    ringRadius = 260;
    Vec2     ringAt{4608 - 450, 1800};
    // The post-processing's requested effects (the preferences' default).
    uint32_t postEffects = 0x1D;
    // A device of the caller's (a frame rig's, whose frames draw the world):
    // the scene then makes no device and no context of its own and loads the
    // map into the current context; its own frames go between the caller's.
    HGrDevice device = nullptr;
    // Models of the caller's that join the map's each frame, collected as
    // the game view's pass collects the agent view's: after the view is set
    // and before the reflection pass. The scene owns what it adds (one
    // reference each) and lets go of them after the frame.
    std::function<void(float dt, TArray<HGrModel>* list, uint32_t* first, uint32_t* count)> collect;
};

class WorldScene {
public:
    explicit WorldScene(const WorldSceneArchive& archive, const WorldSceneSetup& setup = {});
    ~WorldScene();
    WorldScene(const WorldScene&)            = delete;
    WorldScene& operator=(const WorldScene&) = delete;

    // The device was made (not on the null back end) and the map loaded.
    bool               Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The setup's steps, then one more frame read back (GL ES only: ARGB
    // words, top row first; empty on the other back ends).
    std::vector<uint32_t> Draw();
    // One frame of step seconds, read back on GL ES when asked.
    std::vector<uint32_t> Frame(bool read);

    // The camera of the next frames (the mission camera and the shift to start with).
    void SetCamera(const Vec3& eye, const Vec3& target) { m_eye = eye, m_target = target; }
    Vec3 Eye() const { return m_eye; }
    Vec3 Target() const { return m_target; }

    CMap*                   Map() const;
    HGrDevice               Device() const { return m_device; }
    Dx9Recorder*            Recorder() const { return m_recorder.get(); }
    const TArray<HGrModel>& Models() const { return m_models; }
    bool                    Cleared() const { return m_clear; }
    uint32_t                ClearColor() const { return m_clearColor; }
    const WorldSceneSetup&  Setup() const { return m_setup; }
    HArchive                Archive() const { return m_archive; }
    // The time MapCreate took in the constructor.
    double MapCreateSeconds() const { return m_mapCreateSeconds; }

private:
    bool Fail(const std::string& why);
    bool PrepareArchive(const std::string& source);

    WorldSceneSetup              m_setup;
    std::unique_ptr<TempFolder>  m_copy;
    std::unique_ptr<Dx9Recorder> m_recorder;
    std::string                  m_error;
    HArchive                     m_archive = nullptr;
    HGrDevice                    m_device  = nullptr;
    PropContext*                 m_context = nullptr;
    HGrTexture                   m_ringTexture = nullptr;
    HMapOverlay                  m_ring        = nullptr;
    bool                         m_mdlTex = false, m_post = false, m_map = false, m_ownDevice = false;
    bool                         m_keptRecords = false;
    Vec3                         m_eye{}, m_target{};
    TArray<HGrModel>             m_models;
    bool                         m_clear      = false;
    uint32_t                     m_clearColor = 0;
    double                       m_mapCreateSeconds = 0;
};
