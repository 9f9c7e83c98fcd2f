// The engine's parts together on the content set, as the game uses them: an
// archive (Kv.dat) filled by the download controller from the loopback file
// peer, and from it one scene drawn through the graphics core: the scene's
// map made by MapCreate (its terrain with its tile textures and light maps,
// lit by the map's environment), the figure standing on the terrain at the
// height the terrain's query gives and posed at a fixed time of its sequence
// and a prop beside it, drawn with the map's render list as a world view
// draws (MapSetView, MapRender), and a line of text in the set's font. Headless: GL ES 3 on Mesa llvmpipe through SDL's offscreen window and
// surfaceless EGL; or the Direct3D 9 back end on the recording platform. (The
// null back end makes no device: a scene on it is not Ready.)
//
//   EngineSceneArchive archive;           // once: downloads the scene's files
//   EngineScene scene(archive);           // the device, the terrain, the models, the text
//   std::vector<uint32_t> frame = scene.Draw();
//
// The archive becomes the file layer's default archive, and an interactive
// context of the scene's own (whose slot holds the map) the current one,
// while a scene lives; one scene at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "Client/Const/ConstManifest.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "content/ContentModel.h"
#include "support/TempFolder.h"

struct CTerrain;
struct PropContext;
class Dx9Recorder;

enum class EngineSceneBackEnd : uint32_t { Gles3, Dx9, Null };

// The end of a scene's teardown that every scene shares (see EngineScene.cpp).
void EngineSceneRelease(bool mdlTex, HGrDevice device, bool recorder, HArchive archive);

// Base ids of the content set's files that the scene loads.
constexpr uint32_t ENGINE_SCENE_TERRAIN = 0x2014;
// The scene's own map, stored in its archive: its ground is the terrain
// element above, on the same tiles, its mission camera the scene's camera,
// its environment the scene's light.
constexpr uint32_t ENGINE_SCENE_MAP = 0x2054;
constexpr uint32_t ENGINE_SCENE_TILE    = 0x2013;
constexpr uint32_t ENGINE_SCENE_FIGURE  = CONTENT_SCENE_FIGURE_BASE;
constexpr uint32_t ENGINE_SCENE_FIGURE_TEXTURE = 0x2010;
constexpr uint32_t ENGINE_SCENE_PROP    = CONTENT_SCENE_PROP_BASE;
constexpr uint32_t ENGINE_SCENE_PROP_TEXTURE = 0x2011;
constexpr uint32_t ENGINE_SCENE_FONT    = 0x2060;
// Its sounds: the figure's effect, the music track and the script that plays
// it, and the sound start-up's environment and category init files (which it
// reads by these fixed ids).
constexpr uint32_t ENGINE_SCENE_EFFECT       = 0x2070;
constexpr uint32_t ENGINE_SCENE_MUSIC        = 0x2071;
constexpr uint32_t ENGINE_SCENE_MUSIC_SCRIPT = 0x2072;
constexpr uint32_t ENGINE_SCENE_SOUND_ENVIRONMENTS = SOUND_ENVIRONMENT_FILE;
constexpr uint32_t ENGINE_SCENE_SOUND_CATEGORIES   = SOUND_CATEGORY_FILE;

// The set's map under mapBaseId (default seed) stored in the archive at path
// as a downloaded map is: handed to the download's expansion step directly
// (the installed map expansion writes stream 1, then stream 0 is stored), as
// the archive layer expands a map only on the client's event context, which
// the loopback download does not run. An error text, or empty; servedBytes
// gets the served (Stripped) size.
std::string EngineSceneStoreMap(const std::string& path, uint32_t mapBaseId, uint64_t* servedBytes);

// Kv.dat filled by the download controller from the file peer serving the
// content set (default seed): the scene's files asked for and waited for,
// then the controller stopped and the archive closed; the scene's map stored
// beside them (EngineSceneStoreMap).
class EngineSceneArchive {
public:
    EngineSceneArchive();
    // The same for other files of the set (base ids).
    explicit EngineSceneArchive(const std::vector<uint32_t>& baseIds);
    // An archive that another one filled (its Path()), used where it lies:
    // a fresh process loads the scene without downloading it again. The
    // served sizes are not known there: ContentBytes() is 0.
    explicit EngineSceneArchive(const std::string& path);
    // The same, its stored files checked against those base ids.
    EngineSceneArchive(const std::string& path, const std::vector<uint32_t>& baseIds);
    ~EngineSceneArchive();
    EngineSceneArchive(const EngineSceneArchive&)            = delete;
    EngineSceneArchive& operator=(const EngineSceneArchive&) = delete;

    // Every scene file arrived.
    bool               Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }
    // The sizes of the scene's files as served, summed.
    uint64_t ContentBytes() const { return m_bytes; }

private:
    // The files stored; and both streams of the map under mapBaseId, if one.
    void CheckStored(uint32_t mapBaseId = 0);

    TempFolder            m_folder;
    std::vector<uint32_t> m_ids;
    std::string           m_path, m_error;
    uint64_t              m_bytes = 0;
};

// One frame's make-up. The defaults give the stored reference picture; each
// deliberate fault of the picture test changes one field.
struct EngineSceneSetup {
    EngineSceneBackEnd backEnd = EngineSceneBackEnd::Gles3;
    uint32_t           width = 320, height = 180;
    // World units; z grows downward (altitudes above the ground are negative).
    Vec3  eye{4620, 2640, -780}, target{4740, 3080, -560};
    // The figure's time into its sequence 1 (0.1 s long, played once from its start).
    float figureSeconds = 0.03f;
    // Files taken out of the scene's own copy of the archive (base ids).
    std::vector<uint32_t> missing;
    // The text line, drawn at (8, 8) from the bottom left in pixels.
    std::u16string text = u"Kestrovane 0.60";
};

class EngineScene {
public:
    explicit EngineScene(const EngineSceneArchive& archive, const EngineSceneSetup& setup = {});
    ~EngineScene();
    EngineScene(const EngineScene&)            = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    // The device was made (not on the null back end) and everything loaded.
    bool               Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // One frame: the map's view set, the models updated into a draw list
    // and the map's render list added, the frame cleared, the world drawn
    // under the perspective camera and the text under a camera of pixel
    // units, read back (GL ES only: ARGB words, top row first; empty on the
    // other back ends) and ended.
    std::vector<uint32_t> Draw();
    // The same without the read-back.
    void DrawOnly();

    // What a frame draws, in order: the figure and the prop, the map's
    // render list after them (the terrain's chunks, the sky), the text.
    const std::vector<HGrModel>& Models() const { return m_drawn; }
    HGrDevice                    Device() const { return m_device; }
    // The recording platform on the Direct3D 9 back end, else null.
    Dx9Recorder*                 Recorder() const { return m_recorder.get(); }
    // The map's terrain.
    CTerrain*                    Terrain() const { return m_terrain; }
    HModel                       Figure() const { return m_figure; }
    HModel                       Prop() const { return m_prop; }
    Vec3                         FigurePosition() const { return m_figureAt; }
    const EngineSceneSetup&      Setup() const { return m_setup; }

    static constexpr uint32_t kClear = 0xFF6080A0;

private:
    bool Fail(const std::string& why);
    bool LoadMap();
    bool LoadModels();
    bool LoadText();
    void WorldCamera() const;
    void Collect();

    EngineSceneSetup             m_setup;
    std::unique_ptr<TempFolder>  m_copy;
    std::unique_ptr<Dx9Recorder> m_recorder;
    std::string                  m_error;
    HArchive                     m_archive = nullptr;
    PropContext*                 m_context = nullptr, *m_outerContext = nullptr;
    HGrDevice                    m_device  = nullptr;
    bool                         m_mdlTex  = false;
    CTerrain*                    m_terrain = nullptr;
    HModel                       m_figure = nullptr, m_prop = nullptr;
    Vec3                         m_figureAt{};
    HGrFont                      m_font = nullptr;
    HGrModel                     m_text = nullptr;
    std::vector<HGrModel>        m_drawn;
    uint32_t                     m_worldCount = 0;
};
