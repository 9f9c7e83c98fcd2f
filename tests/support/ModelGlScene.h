// Models drawn through the whole graphics core on the GL ES back end, headless
// on llvmpipe (the shared GrGlDevice rig), and read back.
// The model files are the content writer's, kept in an in-memory archive under
// file ids; their textures are DDS files in a temporary folder, named by
// absolute path. The scene creates models, poses them through the model clock
// and draws them under a perspective camera; everything goes with the scene.
//
//   ModelGlScene scene;                        // device, material code, camera
//   ContentExpFile file;
//   ModelGlScene::TexturedFigure(&file, scene.Texture("skin.dds", 16, 16, texel), -40, -60, 40, 60);
//   scene.Put(0x7001, file);
//   HModel h = scene.Create(0x7001, {0, 0, 150});
//   scene.Pose(h, 1, 0.025f);                  // sequence 1, 2500 ticks in
//   std::vector<uint32_t> frame = scene.Draw({h});
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelRecord.h"
#include "content/ContentModelExpanded.h"
#include "support/GrGlDevice.h"
#include "support/TempFolder.h"

class ModelGlScene {
public:
    // The camera's window is given at this depth; nearer than it nothing is cut.
    static constexpr float kDepth = 400;

    explicit ModelGlScene(uint32_t width = 128, uint32_t height = 96)
        : width(width), height(height), keptRecords(ModelKeepsRecords()) {
        ModelSetKeepRecords(1);
        if (!gl.Open(width, height))
            return;
        MdlTexInit();
        Camera(200);
    }
    ~ModelGlScene() {
        for (HModel h : models)
            ModelClose(h);
        // Records kept after the scene would outlive it for the rest of the process.
        ModelSetKeepRecords(keptRecords);
        ModelPurgeUnused();
        if (device) {
            MdlTexShutdown();
            gl.Close();
        }
        GrTransResetStacks();
        ModelSetView(0, 0, 0, 0, 1, 0);
    }
    ModelGlScene(const ModelGlScene&)            = delete;
    // False when the device could not be made (no EGL on this machine).
    bool Ready() const { return device != nullptr; }
    ModelGlScene& operator=(const ModelGlScene&) = delete;

    // ---- Content ----------------------------------------------------------------------------

    // A DDS file of one level, ARGB 8888, texel(x, y) its ARGB at column x,
    // row y (row 0 first); its absolute path.
    std::u16string Texture(const std::string& name, uint32_t w, uint32_t h,
                           const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
        return GrGlDevice::Art(folder, name, w, h, texel);
    }

    // The sample figure (its two bones, sequences 1 and 2 and the rest of its
    // skeleton) as one textured face of the given corners (ContentExpQuadFace:
    // plane z = 0, facing -z, texel row 0 at y1): its one geoset's opaque
    // layered material shows the texture times the submodel colour, its
    // vertices average the two bones' transforms. What draws models of its
    // own or lights the face (cloth, bolts, streaks, clouds, lights) and the binary material are left out.
    static void TexturedFigure(ContentExpFile* file, const std::u16string& texture, float x0, float y0, float x1,
                               float y1) {
        ContentExpFigure(file, u"");
        file->textures = {texture};
        ContentExpGeometry& g = file->geometry;
        g.binary.clear();
        // Opaque: the stage loads the texture times the submodel colour.
        g.layered[0].flags              = 0;
        g.layered[0].stages[0].texOp    = 0;
        g.layered[0].stages[0].texFlags = 0x6;
        g.lights.clear();
        g.lightAnims.clear();
        g.cloths.clear();
        g.lightnings.clear();
        g.streakGroups.clear();
        g.streakEmitters.clear();
        g.clouds.clear();
        g.obstacleTypes.clear();
        g.visObjects.clear();
        ContentExpQuadFace(&g.geosets[0], x0, y0, x1, y1);
    }

    // Stores the file under the id (its expanded stream).
    void Put(uint32_t id, const ContentExpFile& file) {
        ContentBytes out;
        ContentExpWrite(file, &out);
        archive.streams[{id, MODEL_STREAM_EXPANDED}] = out;
    }

    // A model of a stored file, closed with the scene.
    HModel Create(uint32_t id, Vec3 position = {0, 0, 0}, uint32_t flags = 0) {
        HModel h = ModelCreate(ModelIdName(id).c_str(), position, flags, nullptr);
        models.push_back(h);
        return h;
    }

    // ---- Camera, pose and drawing ---------------------------------------------------------

    // At the origin looking along +z, x to the right and y up on the screen;
    // the window at depth kDepth is halfWidth to either side, as high as the
    // frame's shape gives.
    void Camera(float halfWidth) {
        GrTransResetStacks();
        const float halfHeight = halfWidth * float(height) / float(width);
        const Rect  window     = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kDepth);
        ModelSetView(0, 0, 0, 0, 0, 1);
    }

    // Plays the sequence from its start without a blend and advances the
    // model the given time; the next draw poses it there.
    static void Pose(HModel model, uint32_t sequenceId, float seconds) {
        ModelPlayAnim(model, sequenceId, SEQ_PLAY_NO_BLEND);
        ModelUpdate(model, seconds, nullptr, 0);
    }

    // Updates the models into a list (no time passing), draws it over the
    // clear colour and reads the frame back: ARGB words, top row first.
    std::vector<uint32_t> Draw(const std::vector<HModel>& drawn, uint32_t clear = 0xFF000000) {
        TArray<HGrModel> list;
        for (HModel h : drawn)
            ModelUpdate(h, 0, &list, 0);
        for (uint32_t i = 0; i < list.Count(); ++i)
            GrModelSetFrustum(list[i]);
        return gl.DrawModels(list.Count(), list.Ptr(), clear);
    }

    using Box = GrGlDevice::Box;
    Box Covered(const std::vector<uint32_t>& frame, uint32_t clear) const { return gl.Covered(frame, clear); }

    uint32_t            width, height;
    bool                keptRecords;
    GrGlDevice          gl;
    HGrDevice&          device = gl.device;
    TempFolder          folder;
    ModelMemoryArchive  archive;
    std::vector<HModel> models;
};
