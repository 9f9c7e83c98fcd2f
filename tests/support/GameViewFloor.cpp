/*
 * Measures how fast plain GL can redraw a game view. The camera is read from a log line, the agent
 * scene is built and stepped until its textures are in, one frame's draws are captured, and those
 * are replayed and timed. Each failure returns -1 with the reason in *why.
 */
#include "GameViewFloor.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/AgentScene.h"
#include "support/GlSceneFloor.h"
#include "support/KvRoad.h"

namespace {

// kv's line "The standing frame's camera: eye x y z (the ground under it at
// g), target x y z, fov f".
bool StandingCamera(const std::string& log, Vec3* eye, Vec3* target, float* fov) {
    // The ground height is read only to get past it, but it counts towards the 8 values; a cut-off
    // line gives fewer and is refused.
    const size_t at     = log.find("The standing frame's camera: ");
    float        ground = 0;
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at,
                       "The standing frame's camera: eye %f %f %f (the ground under it at %f), target %f %f %f, fov %f",
                       &eye->x, &eye->y, &eye->z, &ground, &target->x, &target->y, &target->z, fov) == 8;
}

}  // namespace

double KvStandingViewFloorMs(const std::string& kvLog, int32_t width, int32_t height, size_t* draws, std::string* why) {
    Vec3  eye, target;
    float fov = 0;
    if (!StandingCamera(kvLog, &eye, &target, &fov)) {
        *why = "no standing camera in kv's log";
        return -1;
    }
    AgentSceneArchive archive;
    if (!archive.Ready()) {
        *why = "the agent scene's archive: " + archive.Error();
        return -1;
    }
    AgentSceneSetup setup;
    setup.world.width  = uint32_t(width);
    setup.world.height = uint32_t(height);
    setup.world.fov    = fov;
    // The agents where kv's character stood, under its camera.
    setup.shift = {target.x - AGENT_SCENE_AT.x, target.y - AGENT_SCENE_AT.y};
    AgentScene scene(archive, setup);
    if (!scene.Ready()) {
        *why = "the agent scene: " + scene.Error();
        return -1;
    }
    scene.World()->SetCamera(eye, target);
    // The fixed steps, and on until every texture is in.
    for (uint32_t i = 0; i < 200; ++i) {
        scene.Frame(false);
        const GrTexture2dState t = GrTexture2dGetState();
        // At least steps + 1 frames run, and at most 200, so a texture that never arrives cannot
        // hang the caller.
        if (i >= setup.world.steps && !t.pendingTextures && !t.queuedFiles)
            break;
    }
    std::vector<GlFloorDraw> written;
    {
        // The draws are copied out before the scope ends the capture, so the replay below is not
        // captured.
        GlSceneCapture capture(IGrDeviceFromHandle(scene.World()->Device())->m_id);
        scene.Frame(false);
        written = capture.draws;
    }
    *draws = written.size();
    GlSceneFloor        floor(written);
    std::vector<double> ms;
    for (int i = 0; i < 16; ++i) {
        const double start = KvNowMs();
        floor.Draw(0xFF000000);
        // glFinish returns once the GL work is complete, so the time covers the drawing and not
        // just handing it over.
        glFinish();
        // The first of 16 draws is left out as a warm-up; of the 15 sorted times, index 7 is the
        // median.
        if (i)
            ms.push_back(KvNowMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
