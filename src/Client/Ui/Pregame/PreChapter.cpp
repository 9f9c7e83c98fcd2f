// The chapter scenes. Everything a scene shows comes from the archive: its
// models (loaded, posed and drawn by the model system), the water textures;
// the table gives the lights, fog, haze and post-processing. The scene files
// come from outside: a flock with another number of points than ten places
// the first of them and logs once, and a missing placement point stands the
// character at the origin.
#include "Client/Ui/Pregame/PreChapter.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MathVec.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCollision.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"

namespace {

// Draws the four chapter scenes behind the pre-game character, each driven by its row of one
// table. OnLoad creates the models, water, lights and birds and finds where the character stands;
// OnSetup sends fog and sun; OnRender runs an optional mirrored pass for the water and then the
// main pass. Each pass sets a view, advances models, which append their graphics models to a
// shared list, marks frustums, renders and empties the list. Handles made in OnLoad live until
// OnUnload, and the list borrows from them, so it must not outlive a pass.
constexpr Vec3 kUp{0, 0, -1};

// clang-format off
PreChapterRow s_rows[4] = {
    {0x5E6AD, 0xA2, 0, 0, 0, {0x5E6B7, 0}, {}, {}, 0, 0x5E6B1, 0x5E6B0, 2, 0, 0, 0, 0,
     {0xD1A486, 0.347f, 0x626270, 1.0f, {}}, 0.1396263f, 5.4803343f, 0, {},
     0.337f, 1, 0xFF242A2A, 0, 26000, 4999, 5000, 0, {}, 0, 0, 0, 0x5E6B2, 0, 0.05f},
    {0x5E6ED, 0x22, 0x5E6FF, 0x28216, 0x5E6BB, {}, {}, {}, 0, 0, 0x2820F, 0x22, 0x25B9D, 0x2655C, 1, PRE_CHAPTER_KEY_PLACE,
     {0xD1A486, 1.0f, 0x626270, 1.0f, {}}, 0.103212f, 2.0636041f, 0, {},
     0.48f, 1, 0xFF242A2A, 0, 26000, 4999, 5000, 0xFF242A2A,
     {4.084084f, 1.69f, 1.409409f, 0.802803f, 0.802803f, 0.01f, 0.3f, 0.992993f}, 255, 30, 0xFFFF98, 0, 2, 1},
    {0x2820C, 0x22, 0x497F4, 0x28216, 0x28219, {0x38001, 0x38037}, {0x37FF0, 0x37FF1}, {}, 0, 0, 0x2820F, 0x22, 0x25B9D, 0x2655C, 1, PRE_CHAPTER_KEY_PLACE,
     {0xF5DCD2, 0.8f, 0x623458, 0.3f, {}}, 0.278309f, 1.0f, 1,
     {{0xD1A486, 0.25f, 0x505050, 0.79f, {0.155885f, -0.935601f, 0.316783f}}, {0xF5DCD2, 0.4f, 0, 0, {}}},
     0.5f, 0, 0xFF0E162B, 1190, 13503, 4999, 5000, 0xFF0E162B,
     {1.761762f, 0.736737f, 0.8008f, 0.638639f, 1.0f, 0.1001f, 0.3f, 0.992993f}, 219, 22, 0xFFFF98, 0, 2, 1},
    {0x497CF, 0x22, 0x4980D, 0, 0x28219, {0x497D8, 0x497E2}, {0x37FF0, 0}, {0x49734, 0x49733}, 0x49810, 0, 0, 0, 0, 0, 0, PRE_CHAPTER_KEY_PLACE,
     {0x504946, 0.8f, 0x344D63, 0.35f, {}}, 0.278309f, 1.0f, 1,
     {{0xB79257, 0.553554f, 0x2B558B, 0.503504f, {-0.263263f, -0.801802f, -0.177177f}}, {0x504946, 0.618218f, 0, 0, {}}},
     0.5f, 0, 0xFF111523, 1190, 13503, 4999, 5000, 0xFF111523, {}, 0, 0, 0, 0, 0, 1},
};
// clang-format on

PreChapterStats s_stats{};

// Turns elevation and azimuth into a unit vector. Up is -z here, so a positive elevation gives a
// positive z, pointing below the horizon. Chapter 3 (0.278309, 1.0) gives about (0.520, 0.809,
// 0.275).
Vec3 SunDirection(const PreChapterRow& row) {
    const float e = row.sunElevation, a = row.sunAzimuth;
    return Vec3{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

HModel Create(uint32_t fileId, uint32_t flags) {
    // Id 0 in the table yields a null handle, which is how a row leaves a model out; Advance and
    // Close accept that null.
    if (!fileId)
        return nullptr;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return ModelCreate(name, Vec3{0, 0, 0}, flags, nullptr);
}

// Takes the address of the handle so that it can be nulled after closing; a second unload then
// closes nothing twice.
void Close(HModel* model) {
    if (*model)
        ModelClose(*model);
    *model = nullptr;
}

// The list borrows the models' graphics models.
void Empty(TArray<HGrModel>* list) {
    list->SetCount(0);
}

// Handles the entries from index `from` to the end. Call it while the view those models were
// collected under is still set, before switching to another one.
void Frustum(TArray<HGrModel>* list, uint32_t from) {
    for (uint32_t i = from; i < list->Count(); ++i)
        GrModelSetFrustum((*list)[i]);
}

// Makes a directional light, in the given zone or, with a null zone, outside any zone. The caller
// owns the handle and closes it with GrLightClose.
HGrLight MakeLight(HGrLightZone zone, const PreChapterLight& l, const Vec3& direction) {
    // The table stores colours without alpha, so full alpha is added: 0xD1A486 becomes 0xFFD1A486.
    const ColorArgb color = 0xFF000000u | l.color, second = 0xFF000000u | l.secondColor;
    HGrLight light = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &color, l.intensity)
                          : GrLightCreate(GR_LIGHT_DIRECTIONAL, &color, l.intensity);
    GrLightSetSecondColor(light, &second, l.secondIntensity);
    GrLightSetDirection(light, &direction, false);
    return light;
}

class PreChapter final : public PreEnvironment {
public:
    explicit PreChapter(uint32_t chapter) : m_chapter(chapter) {}

    // Null for chapters 1 and 2, which light the character through the shared CharLight reference
    // instead.
    HGrLightZone GetLightZone() override { return m_zone; }
    void         GetPlacement(Vec3* position, Vec3* facing) override {
        if (position)
            *position = m_position;
        if (facing)
            *facing = m_facing;
    }
    uint32_t HasOwnProjection() override { return m_chapter == 1; }
    uint32_t UsesAltMaterials() override { return m_chapter >= 3; }

protected:
    // Chapter 1 reads s_rows[0]. The index is not checked: m_chapter must be 1 to 4, as the
    // factories pass it. The row is read afresh on every call, so a change to the table shows at
    // the next read.
    const PreChapterRow& Row() const { return s_rows[m_chapter - 1]; }

    void OnLoad() override {
        const PreChapterRow& row = Row();
        // A row without a pattern texture leaves m_water null, and OnRender takes that null to
        // mean no reflection pass and no water models.
        if (row.waterPattern) {
            m_birdPositions.Reserve(PRE_CHAPTER_BIRDS);
            m_birdDirections.Reserve(PRE_CHAPTER_BIRDS);
            m_water = MapWaterCreate();
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(row.waterPattern, name);
            MapWaterSetPatternTexture(m_water, name);
            FileIdToName(row.waterPerturbation, name);
            MapWaterSetPerturbationTexture(m_water, name);
            MapWaterSetReflectQuality(m_water, row.waterQuality);
        }
        m_scene    = Create(row.scene, row.sceneFlags);
        m_far      = Create(row.far, 0xA2);
        m_pedestal = Create(row.pedestal, 0x22);
        m_scaled   = Create(row.scaledPedestal, 0x22);
        for (uint32_t i = 0; i < 2; ++i) {
            // Props follow the scene's 0xA2 flags, which chapter 1 alone uses; the other rows load
            // them with 0x22.
            m_props[i] = Create(row.props[i], row.sceneFlags == 0xA2 ? 0xA2 : 0x22);
            m_glow[i]  = Create(row.glow[i], 0x22);
            m_pair[i]  = Create(row.pair[i], 0x22);
        }
        m_hand = Create(row.hand, 0x22);
        if ((m_camera = Create(row.camera, 0xA2)))
            ModelPlayAnim(m_camera, PRE_CHAPTER_ANIM_CAMERA, 0);
        if (row.flock) {
            m_flock = Create(row.flock, row.sceneFlags == 0xA2 ? 0xA2 : 0x22);
            uint32_t count = 0, first = 0;
            ModelGetSequenceRange(m_flock, PRE_CHAPTER_ANIM_FLAP, &count, &first);
            ModelSequenceInfo flap{};
            // Without a flap sequence the info stays zeroed, so its duration is 0 and the birds
            // all start at the same moment.
            if (count)
                ModelGetSequenceInfo(m_flock, first, &flap);
            for (HModel& bird : m_birds) {
                bird = Create(row.flock, row.birdFlags);
                ModelPlayAnim(bird, PRE_CHAPTER_ANIM_FLAP, 0);
                // The remainder 0 to 50 gives a scale from 0.75 to 1.25; 25 gives exactly 1.
                ModelSetScale(bird, 0.75f + float(RandomU32() % 51) / 100.0f);
                // Starts each bird somewhere in the first 49 hundredths of its flap so that they
                // don't beat in step: a remainder of 20 on a 2 s flap starts at 0.4 s.
                ModelUpdate(bird, float(RandomU32() % 50) * 0.01f * flap.duration, &m_list, 0);
                Empty(&m_list);
            }
            ModelPlayAnim(m_flock, PRE_CHAPTER_ANIM_FLOCK, row.flockPlayFlags);
        }
        // Must come before the lights: both the sun and the second zone light take this direction.
        m_sunDirection = SunDirection(row);
        m_sun          = MakeLight(nullptr, row.sun, m_sunDirection);
        if (row.ownZone) {
            m_zone = GrLightZoneCreate(0);
            m_zoneLights[0] = MakeLight(m_zone, row.zoneLights[0], row.zoneLights[0].direction);
            m_zoneLights[1] = MakeLight(m_zone, row.zoneLights[1], m_sunDirection);
        } else if (m_chapter == 2) {
            // Chapter 2 takes its reference to the shared character lights here, chapter 1 at its
            // first OnSetup. m_sharedZone records it so that OnUnload gives back exactly one.
            CharLightAddRef();
            m_sharedZone = true;
        }
        // Chapter 4 sets its bloom in every OnRender instead.
        if (row.bloom != 0 && m_chapter != 4)
            PostProcSetBloom(row.bloom, 0);
        if (row.colorGrade)
            PostProcSetColorBase(0, 0xF79C43, 1.0f);

        // The character stands at the scene's placement point.
        ModelUpdate(m_scene, 0, &m_list, 0);
        Empty(&m_list);
        TArray<Vec3> positions, directions;
        // The query follows an update of the scene model, as in PlaceByCarrier and Birds. The
        // first point found is used and any others are ignored.
        ModelFindAttachments(m_scene, row.placeKey, &positions, &directions);
        if (positions.Count()) {
            m_position = positions[0];
            m_facing   = PreChapterFacing(directions[0]);
        }
        // Replaces the point found in the scene, so it has to run before the pedestals are placed
        // below.
        if (row.placer)
            PlaceByCarrier(row.placer);
        // The pedestals are placed once, here; later frames advance them without moving them.
        for (HModel placed : {m_pedestal, m_scaled})
            if (placed)
                ModelSetPositionFacing(placed, m_position, m_facing);
        // Chapter 1 sets its fog once at load; the other chapters set theirs again at each
        // OnSetup.
        if (m_chapter == 1)
            ApplyFog();
    }

    void OnUnload() override {
        for (HModel* m : {&m_scene, &m_far, &m_pedestal, &m_scaled, &m_flock, &m_hand, &m_camera, &m_props[0], &m_props[1],
                          &m_glow[0], &m_glow[1], &m_pair[0], &m_pair[1]})
            Close(m);
        for (HModel& bird : m_birds)
            Close(&bird);
        // The lights go before the zone that holds two of them.
        for (HGrLight* l : {&m_sun, &m_zoneLights[0], &m_zoneLights[1]})
            if (*l) {
                GrLightClose(*l);
                *l = nullptr;
            }
        if (m_zone)
            GrLightZoneClose(m_zone);
        m_zone = nullptr;
        if (m_water)
            MapWaterDestroy(m_water);
        m_water = nullptr;
        if (m_sharedZone)
            CharLightRelease();
        m_sharedZone = false;
        // The lists may still name graphics models of the models just closed, so they are emptied
        // too.
        EndPass();
    }

    // Sends the sun's direction and colours again from the row, so edits to its colours take
    // effect here. The zone lights keep what OnLoad gave them.
    void OnSetup() override {
        const PreChapterRow& row = Row();
        if (m_chapter != 1)
            ApplyFog();
        const ColorArgb color = 0xFF000000u | row.sun.color, second = 0xFF000000u | row.sun.secondColor;
        GrLightSetDirection(m_sun, &m_sunDirection, false);
        GrLightSetSecondColor(m_sun, &second, row.sun.secondIntensity);
        GrLightSetColor(m_sun, &color, row.sun.intensity);
        // The flag keeps repeated setups from taking more than one reference.
        if (m_chapter == 1 && !m_sharedZone) {
            CharLightAddRef();
            m_sharedZone = true;
        }
    }

    void OnRender(float elapsed, const Vec3& eye, const Vec3& lookAt) override {
        const PreChapterRow& row = Row();
        // Applies the shared lights to the character's models before any pass draws them. The list
        // is emptied afterwards because the passes below collect the character again, and it would
        // otherwise be listed twice.
        if (m_sharedZone && Focus()) {
            UiChModelGetModels(Focus(), &m_list);
            if (m_list.Count())
                CharLightApply(m_list.Count(), m_list.Ptr());
            m_list.SetCount(0);  // borrowed: the character model owns them
        }
        BindGlow();
        if (m_chapter == 4)
            PostProcSetBloom(row.bloom, 0);
        // The mirrored pass has already moved the scene, birds and wind by this frame's time. Zero
        // makes the main pass show the same pose: for a 0.016 s frame the scene moves 0.016 s, not
        // 0.032 s.
        if (m_water && ReflectionPass(elapsed, eye, lookAt))
            elapsed = 0;
        ++s_stats.mainPasses;
        View(eye, lookAt, 0, 0);
        ModelSetWind(PreChapterWind(&m_windClock, elapsed));
        Advance(m_scene, elapsed, 0);
        // Props run at their own pace: at chapter 1's 0.05 a frame of 0.02 s moves them 0.001 s.
        for (HModel m : {m_props[0], m_props[1]})
            Advance(m, row.propPace * elapsed, 0);
        Advance(PairModel(), elapsed, 0);
        // Chapter 4 shows its scaled pedestal and hand model only with a character.
        if (m_chapter != 4 || Focus())
            for (HModel m : {m_pedestal, m_scaled, m_hand})
                Advance(m, elapsed, 0);
        if (Focus())
            UiChModelGetModels(Focus(), &m_list);
        Birds(elapsed);
        // The water's own models join the main pass and not the mirrored one, so the water is
        // absent from its own reflection.
        if (m_water)
            MapWaterAddModels(m_water, &m_list);
        // The glow models into their own list, drawn over the finished frame
        // (they show the scene's surface); chapter 4's only while a surface exists.
        if (m_chapter != 4 || m_glowSurface)
            for (HModel m : m_glow)
                if (m)
                    ModelUpdate(m, elapsed, &m_glowList, 0);
        Frustum(&m_list, 0);
        Frustum(&m_glowList, 0);
        if (m_far) {
            // Remembers where the far model's entries begin. With 40 entries collected so far, the
            // frustum under the centred view is set from entry 40 on and the first 40 keep theirs.
            const uint32_t nearCount = m_list.Count();
            View(eye, lookAt, 0, 1);
            Advance(m_far, elapsed, 0);
            Frustum(&m_list, nearCount);
            // Puts the ordinary view back before the frame is rendered.
            View(eye, lookAt, 0, 0);
        }
        PostProcRender(m_list, &m_glowList, true, row.background);
        EndPass();
    }

    // Chapter 1 flies along camera 0 of its carrier: the eye is the camera's
    // position negated, looking along -y.
    uint32_t OnGetCamera(float elapsed, Vec3* eye, Vec3* lookAt, float* fov) override {
        // Returning 0 tells the caller that the scene has no camera of its own; the outputs are
        // left untouched.
        if (!m_camera)
            return 0;
        // Each call moves the flight on by elapsed, so a second call in the same frame would speed
        // it up. Nothing is drawn from it, and the list is emptied at once.
        ModelUpdate(m_camera, elapsed, &m_list, MODEL_UPDATE_NO_DRAW);
        m_list.SetCount(0);
        Vec3  c{};
        float orientation[4], value = 1;
        ModelGetAnimatedCamera(m_camera, 0, &c, orientation, &value);
        // A camera at (10, 20, -5) gives the eye (-10, -20, 5) and the look-at point (-10, -21,
        // 5).
        const Vec3 at{-c.x, -c.y, -c.z};
        if (eye)
            *eye = at;
        if (lookAt)
            *lookAt = Vec3{at.x, at.y - 1, at.z};
        if (fov)
            *fov = value;
        return 1;
    }

    // Fits the scene to a newly shown character: the scaled pedestal takes its scale and the hand
    // model goes to its hand point. With no character both keep their last state, and chapter 4
    // stops drawing them.
    void OnFocus(UiChModel* model) override {
        if (!model)
            return;
        if (m_scaled)
            ModelSetScale(m_scaled, UiChModelGetScale(model));
        if (!m_hand)
            return;
        TArray<Vec3> positions, directions;
        UiChModelFindAttachments(model, PRE_CHAPTER_KEY_HAND, &positions, &directions);
        if (positions.Count())
            ModelSetPositionFacing(m_hand, positions[0], PreChapterFacing(directions[0]));
        else
            ModelSetPositionFacing(m_hand, Vec3{0, 0, -60}, Vec3{0, 1, 0});
    }

private:
    // The carrier's points once its sequence ran 100 s; a carrier of fewer
    // points than the one asked for (outside data) leaves the origin.
    void PlaceByCarrier(uint32_t fileId) {
        HModel carrier = Create(fileId, 0xA2);
        if (!carrier)
            return;
        ModelPlayAnim(carrier, PRE_CHAPTER_ANIM_PLACE, 6);
        // The carrier is posed at its start and then moved 100 s in a single step; the points are
        // read after that.
        for (float step : {0.0f, 100.0f}) {
            ModelUpdate(carrier, step, &m_list, 0);
            Empty(&m_list);
        }
        TArray<Vec3> positions, directions;
        ModelFindAttachments(carrier, PRE_CHAPTER_KEY_BIRD_A, &positions, &directions);
        m_position = m_facing = Vec3{0, 0, 0};
        // Index 3 needs at least four points; with three or fewer the zeros set above remain.
        if (positions.Count() > PRE_CHAPTER_PLACE_POINT) {
            m_position = positions[PRE_CHAPTER_PLACE_POINT];
            m_facing   = PreChapterFacing(directions[PRE_CHAPTER_PLACE_POINT]);
        }
        ModelClose(carrier);
    }

    void ApplyFog() {
        const PreChapterRow& row   = Row();
        const uint32_t       color = row.fogColor;
        GrDeviceSetFog(nullptr, &color, row.fogStart, row.fogEnd);
        GrDeviceSetHaze(nullptr, row.hazeStart, row.hazeEnd);
    }

    // Sets the camera for both the device and the model system, which must agree. Mirroring
    // reflects about z = 0, the water level that ReflectionPass uses: an eye at z -200 looking at
    // z -150 becomes an eye at 200 with a direction z of -50. Centring zeroes the eye's x and y
    // but keeps its height, so the far model gets no nearer as the eye moves sideways.
    void View(const Vec3& eye, const Vec3& lookAt, uint32_t mirror, uint32_t centred) {
        PreEnvironmentLookAt(eye, lookAt, &kUp, mirror, centred);
        Vec3 dir{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
        if (mirror)
            dir.z = -dir.z;
        ModelSetView(centred ? 0 : eye.x, centred ? 0 : eye.y, mirror ? -eye.z : eye.z, dir.x, dir.y, dir.z);
    }

    // Surface 6 of the post-processing as blit texture 5 of the glow models,
    // whenever it changed.
    void BindGlow() {
        if (!m_glow[0])
            return;
        const HGrTexture surface = PostProcGetSurface(6);
        // Comparing with the last surface handed out avoids binding again on every frame;
        // glowBound therefore counts changes of surface, not frames or models.
        if (surface == m_glowSurface)
            return;
        m_glowSurface = surface;
        for (HModel m : m_glow)
            if (m)
                ModelSetBlitTexture(m, 5, surface);
        ++s_stats.glowBound;
    }

    // The finer of the pair on a device that can draw it.
    HModel PairModel() {
        // Reset first so that a scene without a pair reports 0 and not the choice of another
        // scene.
        s_stats.pairChosen = 0;
        if (!m_pair[0])
            return nullptr;
        // The metrics are asked for only once a device exists. Both must hold: the capability bit
        // with a shader quality of 2 picks the finer model, the same bit with quality 1 the plain
        // one.
        const bool finer = GrDeviceIsCreated() &&
                           (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & PRE_CHAPTER_PAIR_CAP) &&
                           GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) > 1;
        s_stats.pairChosen = finer;
        return m_pair[finer ? 1 : 0];
    }

    // Moves a model on and appends its graphics models to m_list. A null handle is skipped, so
    // callers can name models that the row leaves out.
    void Advance(HModel model, float elapsed, uint32_t flags) {
        if (model)
            ModelUpdate(model, elapsed, &m_list, flags);
    }
    void EndPass() {
        m_list.SetCount(0);
        m_glowList.SetCount(0);
    }

    // The flock carries the birds' places; each bird is drawn at its own.
    void Birds(float elapsed) {
        if (!m_flock)
            return;
        // The flock model is updated for its attachment points and not drawn itself.
        Advance(m_flock, elapsed, MODEL_UPDATE_NO_DRAW);
        // Both keys below add to the same arrays, so these must start empty on each pass or the
        // previous points would come first and the birds would stay on them.
        m_birdPositions.SetCount(0);
        m_birdDirections.SetCount(0);
        for (uint32_t key : {PRE_CHAPTER_KEY_BIRD_A, PRE_CHAPTER_KEY_BIRD_B})
            ModelFindAttachments(m_flock, key, &m_birdPositions, &m_birdDirections);
        // Guards m_birds against too many points: 12 points place ten birds, while 7 place seven
        // and leave the last three neither updated nor drawn.
        const uint32_t count = std::min(m_birdPositions.Count(), PRE_CHAPTER_BIRDS);
        if (m_birdPositions.Count() != PRE_CHAPTER_BIRDS && !m_flockLogged) {
            LogMsg(LOG_ERROR, "PreChapter: the flock has %u bird points, not %u", m_birdPositions.Count(),
                   PRE_CHAPTER_BIRDS);
            m_flockLogged = true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            ModelSetPositionFacing(m_birds[i], m_birdPositions[i], PreChapterFacing(m_birdDirections[i]));
            Advance(m_birds[i], elapsed, 0);
        }
        s_stats.birdsPlaced = count;
    }

    // The mirrored pass into the water's reflection when the water asks for
    // one; true when it ran.
    bool ReflectionPass(float elapsed, const Vec3& eye, const Vec3& lookAt) {
        const PreChapterRow& row = Row();
        // Starts from a copy of the defaults, so fields not set below keep their default values.
        MapWaterParams       p   = *MapWaterGetDefaultParams();
        p.level     = 0;
        p.amplitude = 0;
        // Writes eight floats in a row from patternScale on, so MapWaterParams must keep those
        // eight members adjacent and in the order of the table's water array.
        float* words = &p.patternScale;
        for (uint32_t i = 0; i < 8; ++i)
            words[i] = row.water[i];
        p.absorption[3] = row.waterByte55;
        p.surface[3]    = row.waterByte59;
        // Colours are split lowest byte first: 0xFFFF98 is stored as 0x98, 0xFF, 0xFF. The light
        // colour below uses the same order.
        p.surface[0]    = uint8_t(row.waterColor);
        p.surface[1]    = uint8_t(row.waterColor >> 8);
        p.surface[2]    = uint8_t(row.waterColor >> 16);
        const uint8_t light[3] = {uint8_t(row.sun.color), uint8_t(row.sun.color >> 8), uint8_t(row.sun.color >> 16)};
        uint32_t      reflect  = 0;
        MapWaterUpdate(m_water, elapsed, eye, m_sunDirection, light, p, &reflect);
        if (!reflect)
            return false;
        ++s_stats.reflectionPasses;
        View(eye, lookAt, 1, 0);
        ModelSetWind(PreChapterWind(&m_windClock, elapsed));
        // The mirror shows the scene, props and pedestal, then the character, birds and far model;
        // the scaled pedestal and glow models are not in it.
        for (HModel m : {m_scene, m_props[0], m_pedestal, m_props[1]})
            Advance(m, elapsed, 0);
        if (Focus())
            UiChModelGetModels(Focus(), &m_list);
        Birds(elapsed);
        Frustum(&m_list, 0);
        if (m_far) {
            const uint32_t nearCount = m_list.Count();
            View(eye, lookAt, 1, 1);
            Advance(m_far, elapsed, 0);
            Frustum(&m_list, nearCount);
        }
        // Has to run before EndPass, which empties the list it reads.
        MapWaterRenderReflection(m_water, m_list.Count(), m_list.Ptr());
        EndPass();
        return true;
    }

    uint32_t         m_chapter;
    HModel           m_scene = nullptr, m_far = nullptr, m_pedestal = nullptr, m_scaled = nullptr,
                     m_flock = nullptr;
    HModel           m_birds[PRE_CHAPTER_BIRDS]{};
    HModel           m_props[2]{}, m_glow[2]{}, m_pair[2]{}, m_hand = nullptr, m_camera = nullptr;
    // The surface last bound to the glow models; chapter 4 draws its glow only while this is not
    // null.
    HGrTexture       m_glowSurface = nullptr;
    TArray<Vec3>     m_birdPositions{21}, m_birdDirections{21};
    // Keeps the wrong-count message to one per scene object, although Birds runs up to twice a
    // frame.
    bool             m_flockLogged = false;
    CMapWater*       m_water       = nullptr;
    HGrLight         m_sun = nullptr, m_zoneLights[2]{};
    HGrLightZone     m_zone       = nullptr;
    bool             m_sharedZone = false;
    Vec3             m_sunDirection{}, m_position{}, m_facing{};
    float            m_windClock = 0;
    // Working lists shared by all the methods; each one that fills them has to leave them empty
    // for the next.
    TArray<HGrModel> m_list{64}, m_glowList{64};
};

}  // namespace

// Returns null outside 1 to 4. The pointer leads into the live table, so a change reaches loaded
// scenes too, but model ids are read at load alone.
PreChapterRow* PreChapterGetRow(uint32_t chapter) {
    return chapter >= 1 && chapter <= 4 ? &s_rows[chapter - 1] : nullptr;
}

// All scenes share these figures. birdsPlaced and pairChosen are overwritten as frames are drawn;
// glowBound, reflectionPasses and mainPasses keep adding up, so compare two readings.
const PreChapterStats& PreChapterGetStats() {
    return s_stats;
}

PreEnvironment* PreChapter1Create() { return new PreChapter(1); }
PreEnvironment* PreChapter2Create() { return new PreChapter(2); }
PreEnvironment* PreChapter3Create() { return new PreChapter(3); }
PreEnvironment* PreChapter4Create() { return new PreChapter(4); }

Vec3 PreChapterWind(float* clock, float elapsed) {
    *clock += elapsed;
    // At t = 1 the sines are about 0.795 and -0.204; scaled to length 5.6 that gives a wind of
    // about (5.42, -1.39, 0). The strength stays the same and only the direction wanders.
    const float t = *clock;
    const Vec3  w{std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0};
    if (w.x == 0 && w.y == 0)
        return Vec3{0, 0, 0};
    Vec3 unit;
    MathNormalize3Fast(&unit, w);
    return Vec3{unit.x * 5.6f, unit.y * 5.6f, 0};
}

// Drops the height so that models turn about the vertical without tilting: (3, 4, 12) gives (0.6,
// 0.8, 0).
Vec3 PreChapterFacing(const Vec3& direction) {
    const Vec3 flat{direction.x, direction.y, 0};
    if (flat.x == 0 && flat.y == 0)
        return Vec3{0, 1, 0};
    Vec3 unit;
    MathNormalize3Fast(&unit, flat);
    return unit;
}
