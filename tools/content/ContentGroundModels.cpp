#include "content/ContentGroundModels.h"

#include <bit>
#include <iterator>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvSound.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "content/ContentTexture.h"

namespace {

using P3 = std::array<float, 3>;

// An angle code of the stripped form: 0 radians at 32768, a turn in 65536.
constexpr uint16_t Degrees(int32_t degrees) {
    return uint16_t(32768 + degrees * 65536 / 360);
}
constexpr std::array<uint16_t, 3> REST = {32768, 32768, 32768};

// A box from (x0, y0) to (x1, y1) between the heights `bottom` and `top`
// over the ground (z = -height), four vertices a face with its normal,
// appended to the geoset as one vertex group on the bone.
void Box(ContentModelGeoset* g, float x0, float y0, float x1, float y1, float bottom, float top, uint8_t bone) {
    const float z0 = -bottom, z1 = -top;
    const struct {
        P3 n, a, b, c, d;
    } faces[] = {
        {{1, 0, 0}, {x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {x1, y1, z1}},
        {{-1, 0, 0}, {x0, y1, z0}, {x0, y0, z0}, {x0, y1, z1}, {x0, y0, z1}},
        {{0, 1, 0}, {x1, y1, z0}, {x0, y1, z0}, {x1, y1, z1}, {x0, y1, z1}},
        {{0, -1, 0}, {x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {x1, y0, z1}},
        {{0, 0, -1}, {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}},
        {{0, 0, 1}, {x0, y1, z0}, {x1, y1, z0}, {x0, y0, z0}, {x1, y0, z0}},
    };
    if (g->coords.empty())
        g->coords.assign(1, {});
    const uint16_t first = uint16_t(g->positions.size());
    for (const auto& f : faces) {
        const uint16_t at = uint16_t(g->positions.size());
        for (const P3& p : {f.a, f.b, f.c, f.d}) {
            g->positions.push_back(p);
            g->normals.push_back(f.n);
        }
        g->coords[0].insert(g->coords[0].end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        g->indices.insert(g->indices.end(), {at, uint16_t(at + 2), uint16_t(at + 1), uint16_t(at + 1),
                                             uint16_t(at + 2), uint16_t(at + 3)});
    }
    g->groupSizes.push_back(uint16_t(g->positions.size() - first));
    g->transformCounts.push_back(1);
    g->transforms.push_back(bone);
}

// A whole model of `arts` materials (material i drawn from art i's texture),
// unlit and drawn from both sides, on `bones` bones at rest.
void Begin(ContentModelFile* file, std::initializer_list<uint32_t> arts, uint32_t bones, uint32_t tag) {
    *file = ContentModelFile{};
    ContentModelGeometry& g = file->geometry;
    g.layered    = uint8_t(arts.size());
    g.stageOp    = 0;
    g.mtlFlags   = 0x3;
    g.stageFlags = 0x3;
    g.classFlags = tag;
    for (uint32_t art : arts) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentFileIdOf(CONTENT_GROUND_ART_FIRST + art), name);
        file->textures.push_back(name);
    }
    file->skeleton.bones.resize(bones);
    // The root's level closes after the last bone (a second bone is the
    // root's child, whose level closes too).
    file->skeleton.boneChunkFlags = bones;
}

// A bone holding a pose from `from` to `to` (ticks).
void Hold(ContentModelBone* b, uint32_t from, uint32_t to, const std::array<uint16_t, 3>& pose) {
    b->rotTimes.insert(b->rotTimes.end(), {from, to});
    b->rotCodes.insert(b->rotCodes.end(), {pose, pose});
}

// A point on the bone: the pose places a bone's points (its flags count
// them, bits 8 to 12) in the order of the bones.
void Attach(ContentModelSkeleton* s, uint32_t key, const P3& at, uint32_t bone) {
    s->attachments.push_back({key, std::bit_cast<uint32_t>(at[0]), std::bit_cast<uint32_t>(at[1]),
                              std::bit_cast<uint32_t>(at[2]), bone, 0});
    s->bones[bone].flags += 1u << 8;
}

constexpr uint32_t GAP = 100;  // ticks between two sequences' stretches

}  // namespace

uint32_t ContentGroundArtColour(uint32_t art) {
    // Brown wood, a gold lid, a cyan gem, a pale yellow sparkle, a magenta
    // column, a chartreuse arrow (no colour of the shore's or the party's)
    // and an orange bolt.
    constexpr uint32_t colours[CONTENT_GROUND_ARTS] = {0xFF8C5A29, 0xFFE6B431, 0xFF31D2E6, 0xFFFFF384,
                                                       0xFFD641D6, 0xFF80FF00, 0xFFFF8000};
    return colours[art % CONTENT_GROUND_ARTS];
}

void ContentModelChest(ContentModelFile* file) {
    Begin(file, {CONTENT_GROUND_ART_CHEST_BODY, CONTENT_GROUND_ART_CHEST_LID}, 2, 0x2C40);
    const float w = CONTENT_CHEST_HALF_WIDTH, d = CONTENT_CHEST_HALF_DEPTH, body = CONTENT_CHEST_BODY_HEIGHT;
    ContentModelGeoset base, lid;
    Box(&base, -w, -d, w, d, 0, body, 0);
    Box(&lid, -w, -d, w, d, body, body + CONTENT_CHEST_LID_HEIGHT, 1);
    lid.material = 1;
    file->geometry.geosets = {base, lid};

    ContentModelSkeleton& s = file->skeleton;
    s.cylinders = {{0, w, body + CONTENT_CHEST_LID_HEIGHT, 0}};
    // The lid turns round the hinge, about y: its front edge comes up and back.
    s.bones[1].pivot   = {-w, 0, -body};
    const uint32_t open = CONTENT_CHEST_OPEN_TICKS, closedAt = open + GAP,
                   closedEnd = closedAt + CONTENT_CHEST_CLOSED_TICKS, launchAt = closedEnd + GAP,
                   launchEnd = launchAt + CONTENT_CHEST_LAUNCH_TICKS;
    const std::array<uint16_t, 3> opened = {32768, Degrees(-int32_t(CONTENT_CHEST_OPEN_DEGREES)), 32768};
    const std::array<uint16_t, 3> lifted = {32768, Degrees(-int32_t(CONTENT_CHEST_LAUNCH_DEGREES)), 32768};
    ContentModelBone& hinge = s.bones[1];
    hinge.rotTimes = {0, 40000, open, closedAt, closedEnd, launchAt, launchAt + 15000, launchEnd};
    hinge.rotCodes = {REST, opened, opened, REST, REST, REST, lifted, REST};
    Hold(&s.bones[0], 0, launchEnd, REST);
    // Event 1 of the open sequence and of the launch, in ascending sequence order.
    s.markerTimes = {CONTENT_CHEST_OPEN_EVENT_TICKS, CONTENT_CHEST_LAUNCH_EVENT_TICKS};
    s.markerCodes = {1, 1};
    s.sequences   = {{CONTENT_CHEST_SEQ_OPEN, 0, open, 0, 1, 0, 1.0f},
                     {CONTENT_CHEST_SEQ_CLOSED, closedAt, closedEnd, 1, 1, 0, 1.0f},
                     {CONTENT_CHEST_SEQ_LAUNCH, launchAt, launchEnd, 1, 2, 0, 1.0f}};
    Attach(&s, CONTENT_CHEST_KEY_LAUNCH, {0, 0, -CONTENT_CHEST_LAUNCH_ABOVE}, 0);
}

void ContentModelGroundItem(ContentModelFile* file) {
    Begin(file, {CONTENT_GROUND_ART_ITEM}, 1, 0x1000);
    const float h = CONTENT_ITEM_HALF_SIDE;
    ContentModelGeoset gem;
    Box(&gem, -h, -h, h, h, 0, CONTENT_ITEM_HEIGHT, 0);
    file->geometry.geosets = {gem};
    ContentModelSkeleton& s = file->skeleton;
    s.cylinders = {{0, h, CONTENT_ITEM_HEIGHT, 0}};
    Hold(&s.bones[0], 0, 100000, REST);
    s.sequences = {{CONTENT_ITEM_SEQ_IDLE, 0, 100000, 0, 0, 0, 1.0f}};
}

void ContentModelSparkle(ContentModelFile* file) {
    Begin(file, {CONTENT_GROUND_ART_SPARKLE}, 1, 23098);
    // A star of two crossed thin plates over the item.
    ContentModelGeoset star;
    const float r = 7, t = 0.5f;
    Box(&star, -r, -t, r, t, CONTENT_SPARKLE_BOTTOM, CONTENT_SPARKLE_TOP, 0);
    Box(&star, -t, -r, t, r, CONTENT_SPARKLE_BOTTOM, CONTENT_SPARKLE_TOP, 0);
    file->geometry.geosets = {star};
    ContentModelSkeleton& s = file->skeleton;
    s.cylinders = {{0, r, CONTENT_SPARKLE_TOP, 0}};
    Hold(&s.bones[0], 0, 100000, REST);
    s.sequences = {{1, 0, 100000, 0, 0, 0, 1.0f}};
}

void ContentModelSpawnEffect(ContentModelFile* file) {
    Begin(file, {CONTENT_GROUND_ART_SPAWN}, 2, 84584);
    // A thin column beside the carry point, which comes down to the ground.
    ContentModelGeoset column;
    Box(&column, -2, -12, 2, -8, 0, CONTENT_SPAWN_COLUMN_TOP, 0);
    file->geometry.geosets = {column};
    ContentModelSkeleton& s = file->skeleton;
    s.cylinders      = {{0, 12, CONTENT_SPAWN_COLUMN_TOP, 0}};
    Hold(&s.bones[0], 0, CONTENT_SPAWN_TICKS, REST);
    ContentModelBone& carry = s.bones[1];
    carry.posTimes  = {0, CONTENT_SPAWN_TICKS};
    carry.positions = {{0, 0, -CONTENT_SPAWN_CARRY_FROM}, {0, 0, 0}};
    s.sequences     = {{CONTENT_SPAWN_SEQ, 0, CONTENT_SPAWN_TICKS, 0, 0, 0, 1.0f}};
    Attach(&s, CONTENT_SPAWN_KEY_CARRY, {0, 0, 0}, 1);
}

void ContentModelProjectile(ContentModelFile* file, uint32_t baseId) {
    const uint32_t art = baseId == CONTENT_BOLT_MODEL_FILE ? CONTENT_GROUND_ART_BOLT : CONTENT_GROUND_ART_ARROW;
    Begin(file, {art}, 1, baseId);
    // A shaft and a wider head at its front, centred on the flight's point.
    const float half = CONTENT_ARROW_LENGTH / 2, t = CONTENT_ARROW_HALF_THICK;
    ContentModelGeoset arrow;
    Box(&arrow, -half, -t, half - 8, t, -t, t, 0);
    Box(&arrow, half - 8, -2 * t, half, 2 * t, -2 * t, 2 * t, 0);
    file->geometry.geosets = {arrow};
    ContentModelSkeleton& s = file->skeleton;
    s.cylinders = {{0, half, t, 0}};
    Hold(&s.bones[0], 0, 100000, REST);
    s.sequences = {{CONTENT_ARROW_SEQ, 0, 100000, 0, 0, 0, 1.0f}};
    // The streak's two edges, above and below its tail.
    Attach(&s, CONTENT_ARROW_KEY_STREAK, {-half, 0, -2 * t}, 0);
    Attach(&s, CONTENT_ARROW_KEY_STREAK, {-half, 0, 2 * t}, 0);
    // Heard where it lands.
    ContentAgentSoundVoice(file, AV_SOUND_VOICE_IMPACT, CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_IMPACT);
}

void ContentWriteGroundModel(ContentRng&, uint32_t arg, ContentBytes* out) {
    if (arg >= CONTENT_GROUND_ART_FIRST && arg < CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ARTS) {
        const uint32_t colour = ContentGroundArtColour(arg - CONTENT_GROUND_ART_FIRST);
        ContentWriteAtexTexels(8, 8, [colour](uint32_t, uint32_t) { return colour; }, out);
        return;
    }
    ContentModelFile file;
    switch (arg) {
        case CONTENT_CHEST_MODEL_FILE: ContentModelChest(&file); break;
        case CONTENT_SPARKLE_MODEL_FILE: ContentModelSparkle(&file); break;
        case CONTENT_SPAWN_MODEL_FILE: ContentModelSpawnEffect(&file); break;
        case CONTENT_ARROW_MODEL_FILE:
        case CONTENT_BOLT_MODEL_FILE: ContentModelProjectile(&file, arg); break;
        default: ContentModelGroundItem(&file); break;
    }
    ContentModelWrite(file, out);
}

const ContentFile* ContentGroundModelRows(uint32_t* count) {
    static const ContentFile s_rows[] = {
        {"ground-chest.mdl", CONTENT_CHEST_MODEL_FILE, ContentWriteGroundModel, CONTENT_CHEST_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_BODY, CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_LID}},
        {"ground-art-chest-body.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_BODY, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_BODY, {}},
        {"ground-art-chest-lid.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_LID, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_CHEST_LID, {}},
        {"ground-art-item.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ITEM, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ITEM, {}},
        {"ground-art-sparkle.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPARKLE, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPARKLE, {}},
        {"ground-art-spawn.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPAWN, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPAWN, {}},
        {"ground-art-arrow.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ARROW, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ARROW, {}},
        {"ground-item.mdl", CONTENT_ITEM_MODEL_FILE, ContentWriteGroundModel, CONTENT_ITEM_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ITEM}},
        {"ground-sparkle.mdl", CONTENT_SPARKLE_MODEL_FILE, ContentWriteGroundModel, CONTENT_SPARKLE_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPARKLE}},
        {"ground-spawn.mdl", CONTENT_SPAWN_MODEL_FILE, ContentWriteGroundModel, CONTENT_SPAWN_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_SPAWN}},
        {"ground-arrow.mdl", CONTENT_ARROW_MODEL_FILE, ContentWriteGroundModel, CONTENT_ARROW_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_ARROW, CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_IMPACT}},
        {"ground-art-bolt.atex", CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_BOLT, ContentWriteGroundModel,
         CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_BOLT, {}},
        {"ground-bolt.mdl", CONTENT_BOLT_MODEL_FILE, ContentWriteGroundModel, CONTENT_BOLT_MODEL_FILE,
         {CONTENT_GROUND_ART_FIRST + CONTENT_GROUND_ART_BOLT, CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_IMPACT}},
    };
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}

uint32_t ContentGroundModelOpenId(uint32_t baseId) {
    const bool byName = baseId == CONTENT_ITEM_MODEL_FILE || baseId == CONTENT_SPARKLE_MODEL_FILE ||
                        baseId == CONTENT_SPAWN_MODEL_FILE || baseId == CONTENT_ARROW_MODEL_FILE ||
                        baseId == CONTENT_BOLT_MODEL_FILE;
    return byName ? baseId : ContentFileIdOf(baseId);
}
