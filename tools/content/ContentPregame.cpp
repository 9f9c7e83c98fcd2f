#include "content/ContentPregame.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/File.h"
#include "content/Content.h"
#include "content/ContentMaterial.h"
#include "content/ContentShaderAsm.h"
#include "content/ContentTexture.h"

namespace {

constexpr uint32_t kRockTexture = 0x2010, kLeafTexture = 0x2011, kSkyTexture = 0x2012;

// One bone carrying every vertex, the attachment points and the sequences.
void OneBone(ContentModelFile* file, uint32_t textureBaseId) {
    ContentModelScene(file, textureBaseId, true);
    file->planeGroups.clear();
    file->geometry.mtlFlags   = 0x3;  // both sides: the scenes are seen from inside and out
    file->geometry.stageFlags = 0xA;  // lit: the scenes' suns show
    ContentModelSkeleton& s = file->skeleton;
    s.bones.assign(1, ContentModelBone{});
    s.boneChunkFlags = 1;  // the closing depth: one bone pushed
    s.markerTimes.clear();
    s.markerCodes.clear();
    s.list3Keys.clear();
    s.texAnims  = 0;
    s.sequences = {{1, 0, 1000, 0, 0, 0, 1.0f}};
    s.attachments.clear();
}

void Whole(ContentModelGeoset* g) {
    g->groupSizes      = {uint16_t(g->positions.size())};
    g->transformCounts = {1};
    g->transforms      = {0};
    g->seams.clear();
}

// A tube standing up (-z) as the game's models stand.
void Standing(uint32_t rings, uint32_t segments, float radius, float height, ContentModelGeoset* g) {
    ContentModelTube(rings, segments, radius, height, g);
    for (auto& p : g->positions)
        p = {p[0], p[2], -p[1]};
    for (auto& n : g->normals)
        n = {n[0], n[2], -n[1]};
    Whole(g);
}

}  // namespace

float ContentPregameGroundHeight(float x, float y) {
    const float r2 = (x * x + y * y) / (900.0f * 900.0f);
    return 40 - 80 * std::exp(-r2);
}

namespace {

// The ground: a square of cells, an island round the origin that sinks
// below the water's level (0) towards the edges; its texture repeated
// `repeat` times.
void Ground(float half, uint32_t cells, float repeat, ContentModelGeoset* g) {
    g->positions.clear();
    g->normals.clear();
    g->indices.clear();
    g->coords.assign(1, {});
    for (uint32_t r = 0; r <= cells; ++r)
        for (uint32_t c = 0; c <= cells; ++c) {
            const float u = float(c) / float(cells), v = float(r) / float(cells);
            const float x = -half + 2 * half * u, y = -half + 2 * half * v;
            g->positions.push_back({x, y, ContentPregameGroundHeight(x, y)});
            g->normals.push_back({0, 0, -1});
            g->coords[0].push_back({u * repeat, v * repeat});
        }
    for (uint32_t r = 0; r < cells; ++r)
        for (uint32_t c = 0; c < cells; ++c) {
            const uint16_t a = uint16_t(r * (cells + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + cells + 1),
                           e = uint16_t(d + 1);
            g->indices.insert(g->indices.end(), {a, d, b, b, d, e});
        }
    Whole(g);
}

// Appends a standing tube at (x, y) to a geoset.
void AddColumn(float x, float y, float radius, float height, ContentModelGeoset* g) {
    ContentModelGeoset t;
    Standing(5, 8, radius, height, &t);
    const uint16_t base = uint16_t(g->positions.size());
    for (auto p : t.positions)
        g->positions.push_back({p[0] + x, p[1] + y, p[2]});
    g->normals.insert(g->normals.end(), t.normals.begin(), t.normals.end());
    g->coords[0].insert(g->coords[0].end(), t.coords[0].begin(), t.coords[0].end());
    for (uint16_t i : t.indices)
        g->indices.push_back(uint16_t(base + i));
    Whole(g);
}

std::array<uint32_t, 6> Point(uint32_t key, float x, float y, float z) {
    return {key, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z), 0, 0};
}

// A bird: two wings in a shallow V along x, its beak along +y.
void Bird(ContentModelGeoset* g) {
    g->positions = {{0, 14, 0}, {-34, -6, -8}, {0, -10, 0}, {34, -6, -8}};
    g->normals   = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    g->coords    = {{{0.5f, 0}, {0, 1}, {0.5f, 1}, {1, 1}}};
    g->indices   = {0, 1, 2, 0, 2, 3};
    Whole(g);
}

void Flock(ContentModelFile* file, uint32_t points) {
    OneBone(file, kRockTexture);
    Bird(&file->geometry.geosets[0]);
    ContentModelSkeleton& s = file->skeleton;
    // A V of points, alternating between the two keys the scenes collect.
    for (uint32_t i = 0; i < points; ++i) {
        const float side = (i % 2) ? 1.0f : -1.0f, rank = float((i + 1) / 2);
        s.attachments.push_back(Point(i < 5 ? CONTENT_PREGAME_KEY_BIRD_A : CONTENT_PREGAME_KEY_BIRD_B,
                                      side * 90 * rank, -70 * rank, -12 * rank));
    }
    ContentModelBone& b = s.bones[0];
    b.flags             = points << 8;
    // The flock glides across in 8 s; a bird's flap bobs it in 0.6 s.
    b.posTimes  = {0, 8000, 8001, 8300, 8600};
    b.positions = {{{-1400, 900, -520}}, {{1400, 900, -520}}, {{0, 0, 0}}, {{0, 0, -10}}, {{0, 0, 0}}};
    s.sequences = {{CONTENT_PREGAME_ANIM_FLOCK, 0, 8000, 0, 0, 0, 1.0f},
                   {CONTENT_PREGAME_ANIM_FLAP, 8001, 8600, 0, 0, 0, 1.0f}};
}

struct Column {
    float x, y, radius, height;
};

// A scene: the ground, its stones, and the placement point on the ground.
void Scene(ContentModelFile* file, uint32_t texture, const float place[2], std::initializer_list<Column> columns) {
    OneBone(file, texture);
    ContentModelGeoset& g = file->geometry.geosets[0];
    Ground(3000, 12, 24, &g);
    for (const Column& c : columns)
        AddColumn(c.x, c.y, c.radius, c.height, &g);
    file->skeleton.attachments = {
        Point(CONTENT_PREGAME_KEY_PLACE, place[0], place[1], ContentPregameGroundHeight(place[0], place[1]))};
    file->skeleton.bones[0].flags = 1 << 8;
}

// A model made at the origin whose one stone stands at (x, y).
void Prop(ContentModelFile* file, uint32_t texture, float x, float y, float radius, float height) {
    OneBone(file, texture);
    ContentModelGeoset& g = file->geometry.geosets[0];
    g.positions.clear();
    g.normals.clear();
    g.indices.clear();
    g.coords.assign(1, {});
    AddColumn(x, y, radius, height, &g);
}

// A glow ring: an upright band round (x, y) at the height `z` (up is -z),
// facing the camera's side (-y), its coordinates across the whole disc so
// that the scene surface it shows fits in it. Drawn by the glow material
// (the model's binary material 0, from its material file), whose one texture
// is the model's own until blit texture 5 (stored 6) replaces it.
void Ring(ContentModelFile* file, float x, float y, float z, float outer, float inner) {
    OneBone(file, kLeafTexture);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(CONTENT_PREGAME_GLOW_MATERIAL), name);
    file->materials = {name};
    ContentModelGeometry& geometry = file->geometry;
    geometry.layered               = 0;
    ContentExpBinary glow;
    glow.flags   = 0x3;  // both sides
    glow.texRefs = {ContentExpTexRef{0x3, 0, 6}};
    geometry.binary = {glow};
    ContentModelGeoset& g = geometry.geosets[0];
    g.material            = 0;
    g.positions.clear();
    g.normals.clear();
    g.indices.clear();
    g.coords.assign(1, {});
    constexpr uint32_t kSegments = 32;
    for (uint32_t i = 0; i <= kSegments; ++i) {
        const float a = 6.2831853f * float(i) / float(kSegments), c = std::cos(a), s = std::sin(a);
        for (float r : {outer, inner}) {
            g.positions.push_back({x + r * c, y, z - r * s});
            g.normals.push_back({0, -1, 0});
            g.coords[0].push_back({0.5f + 0.5f * c * r / outer, 0.5f - 0.5f * s * r / outer});
        }
    }
    for (uint32_t i = 0; i < kSegments; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(a + 1), d = uint16_t(a + 2), e = uint16_t(a + 3);
        g.indices.insert(g.indices.end(), {a, b, d, d, b, e});
    }
    Whole(&g);
}

// Chapter 1's placement carrier: `points` points of the flock's first key
// in a row across the valley, the fourth where the character stands.
void Placer(ContentModelFile* file, uint32_t points) {
    OneBone(file, kRockTexture);
    Standing(2, 3, 1, 1, &file->geometry.geosets[0]);
    ContentModelSkeleton& s = file->skeleton;
    for (uint32_t i = 0; i < points; ++i) {
        const float x = CONTENT_PREGAME_CH1_PLACE[0] + (float(i) - 3) * 150, y = CONTENT_PREGAME_CH1_PLACE[1];
        s.attachments.push_back(Point(CONTENT_PREGAME_KEY_BIRD_A, x, y, ContentPregameGroundHeight(x, y)));
    }
    s.bones[0].flags = points << 8;
    s.sequences      = {{CONTENT_PREGAME_ANIM_PLACE, 0, 2000, 0, 0, 0, 1.0f}};
}

}  // namespace

ContentModelCameraPath ContentPregameCameraPath() {
    ContentModelCameraPath c;
    c.id        = 0;
    c.times     = {0, 4, 8, 12};
    c.positions = {{{-200, 900, 260}}, {{150, 1300, 300}}, {{400, 1000, 200}}, {{-200, 900, 260}}};
    c.values    = {0.9f, 0.8f, 1.1f, 0.9f};
    return c;
}

void ContentPregameModelFile(ContentPregameModel which, ContentModelFile* file) {
    switch (which) {
        case CONTENT_PREGAME_MODEL_CH2_SCENE:
            Scene(file, kRockTexture, CONTENT_PREGAME_CH2_PLACE,
                  {{-260, 260, 40, 260}, {420, 380, 55, 340}, {-600, 900, 70, 520}, {900, 1500, 90, 700}});
            break;
        case CONTENT_PREGAME_MODEL_CH3_SCENE:
            Scene(file, kLeafTexture, CONTENT_PREGAME_CH3_PLACE,
                  {{300, 200, 30, 420}, {-500, 600, 80, 300}, {650, 1100, 60, 900}});
            break;
        case CONTENT_PREGAME_MODEL_CH4_SCENE:
            Scene(file, kSkyTexture, CONTENT_PREGAME_CH4_PLACE, {{-350, 500, 120, 200}, {380, 700, 40, 640}});
            break;
        case CONTENT_PREGAME_MODEL_CH3_FAR:
        case CONTENT_PREGAME_MODEL_CH4_FAR:
            OneBone(file, which == CONTENT_PREGAME_MODEL_CH3_FAR ? kRockTexture : kLeafTexture);
            Standing(3, 20, which == CONTENT_PREGAME_MODEL_CH3_FAR ? 8000 : 7000, 1800, &file->geometry.geosets[0]);
            break;
        case CONTENT_PREGAME_MODEL_CH3_PROP_A: Prop(file, kSkyTexture, -180, 320, 45, 150); break;
        case CONTENT_PREGAME_MODEL_CH3_PROP_B: Prop(file, kRockTexture, 160, 520, 25, 230); break;
        case CONTENT_PREGAME_MODEL_CH4_PROP_A: Prop(file, kRockTexture, -150, 350, 35, 120); break;
        case CONTENT_PREGAME_MODEL_CH4_PROP_B: Prop(file, kLeafTexture, 250, 420, 50, 90); break;
        // The device pair: the plain and the finer of one arch.
        case CONTENT_PREGAME_MODEL_CH4_PAIR_LOW: Prop(file, kSkyTexture, 0, 900, 160, 360); break;
        case CONTENT_PREGAME_MODEL_CH4_PAIR_HIGH: Prop(file, kRockTexture, 0, 900, 110, 480); break;
        // Glow models: rings whose texture the post-processing surface replaces.
        case CONTENT_PREGAME_MODEL_GLOW_A: Ring(file, -420, 260, -260, 130, 96); break;
        case CONTENT_PREGAME_MODEL_GLOW_B: Ring(file, 460, 300, -220, 100, 72); break;
        case CONTENT_PREGAME_MODEL_SCALED_LARGE:
            OneBone(file, kSkyTexture);
            Standing(3, 16, 64, 30, &file->geometry.geosets[0]);
            break;
        case CONTENT_PREGAME_MODEL_CH1_CAMERA:
            // Nothing to draw: the camera and the sequence that moves it.
            OneBone(file, kRockTexture);
            Standing(2, 3, 1, 1, &file->geometry.geosets[0]);
            file->skeleton.sequences = {{CONTENT_PREGAME_ANIM_CAMERA, 0, 1200000, 0, 0, 0, 1.0f}};
            file->cameras     = 0;
            file->cameraPaths = {ContentPregameCameraPath()};
            break;
        case CONTENT_PREGAME_MODEL_CH4_HAND: {
            // Placed at the character's face: a band floating round the head
            // above the tallest hair (z up is negative), clear of the face
            // whichever way the point faces.
            OneBone(file, kRockTexture);
            ContentModelGeoset& g = file->geometry.geosets[0];
            Standing(2, 12, 20, 4, &g);
            for (auto& p : g.positions)
                p[2] -= 30;
            break;
        }
        case CONTENT_PREGAME_MODEL_CH2_FAR:
            // A ring of far hills round the camera.
            OneBone(file, kSkyTexture);
            Standing(3, 24, 9000, 2600, &file->geometry.geosets[0]);
            break;
        case CONTENT_PREGAME_MODEL_PEDESTAL:
            OneBone(file, kRockTexture);
            Standing(3, 16, 70, 18, &file->geometry.geosets[0]);
            break;
        case CONTENT_PREGAME_MODEL_SCALED:
            OneBone(file, kLeafTexture);
            Standing(3, 16, 52, 26, &file->geometry.geosets[0]);
            break;
        case CONTENT_PREGAME_MODEL_CH1_SCENE:
            // The character's place is the carrier's; the scene has no point of its own.
            Scene(file, kLeafTexture, CONTENT_PREGAME_CH1_PLACE,
                  {{-420, -1500, 50, 300}, {380, -2300, 70, 460}, {-700, -2900, 90, 620}, {900, -3400, 110, 800}});
            file->skeleton.attachments.clear();
            file->skeleton.bones[0].flags = 0;
            break;
        case CONTENT_PREGAME_MODEL_CH1_PROP: Prop(file, kSkyTexture, 220, -1750, 30, 180); break;
        case CONTENT_PREGAME_MODEL_CH1_PLACER: Placer(file, 5); break;
        case CONTENT_PREGAME_MODEL_CH1_PLACER_THREE: Placer(file, 3); break;
        case CONTENT_PREGAME_MODEL_CH1_FLOCK: Flock(file, 10); break;
        case CONTENT_PREGAME_MODEL_FLOCK: Flock(file, 10); break;
        case CONTENT_PREGAME_MODEL_FLOCK_NINE: Flock(file, 9); break;
    }
}

void ContentWritePregameModel(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentModelFile file;
    ContentPregameModelFile(ContentPregameModel(arg), &file);
    out->clear();
    ContentModelWrite(file, out);
}

void ContentWritePregameWaterTexture(ContentRng&, uint32_t arg, ContentBytes* out) {
    out->clear();
    if (arg == 0)
        ContentWriteAtexTexels(64, 64, [](uint32_t x, uint32_t y) {
            const float w = 0.5f + 0.25f * std::sin(float(x) * 0.39f) + 0.25f * std::sin(float(y) * 0.29f + 1);
            const uint32_t g = uint32_t(60 + 90 * w), b = uint32_t(90 + 120 * w);
            return 0xFF000000u | 0x20u << 16 | g << 8 | b;
        }, out);
    else
        ContentWriteAtexTexels(64, 64, [](uint32_t x, uint32_t y) {
            const uint32_t v = uint32_t(128 + 100 * std::sin(float(x + 2 * y) * 0.19f));
            return 0xFF000000u | v << 16 | v << 8 | 128u;
        }, out);
}

// The glow material: sort class 10 (drawn over the finished frame), blended
// by its alpha; its program shows its texture brightened and tinted, so a
// ring shows the scene behind it lit up.
void ContentWritePregameGlowMaterial(ContentRng&, uint32_t, ContentBytes* out) {
    const char pixel[] = "ps_2_0\n"
                         "def c0, 1.35, 1.2, 1.6, 0.85\n"
                         "def c1, 0.08, 0.1, 0.22, 0\n"
                         "dcl t0.xy\n"
                         "dcl_2d s0\n"
                         "texld r0, t0, s0\n"
                         "mad r0.rgb, r0, c0, c1\n"
                         "mov r0.a, c0.a\n"
                         "mov oC0, r0\n";
    std::string text = "sampler 0 0x66 3 3 2 2\n";
    text += "shader" + ContentTokenText(ContentAssembleBuiltin(pixel)) + "\n";
    text += "technique low 0x200 0x101\n"
            "pass rs=0x8180000,0,5,6,1 samplers=0 ps=0 tex=0\n";
    ContentMaterial m;
    m.record       = ContentMatProgramRecord(1, 10);
    m.record.flags = 0x82;  // translucent
    *out           = ContentMaterialWithDx9s(m, text, "pre-game glow");
}
