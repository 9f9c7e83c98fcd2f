#include "content/ContentPlayerParts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvSound.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "content/ContentCharAnim.h"
#include "content/ContentCompositeArt.h"
#include "content/ContentTexture.h"

namespace {

constexpr uint32_t PROFESSIONS      = 10;  // 1..10
constexpr uint32_t PLAYER_MODEL_SIG = 0x706C;
constexpr uint32_t PLAYER_VIS_SIG   = 0x7976;
constexpr uint32_t MONSTER_MODEL_SIG = 0x6D6F;
constexpr uint32_t MONSTER_VIS_SIG   = 0x6E73;
constexpr uint32_t OVERLAY_FLAG     = 0x4000;
constexpr uint32_t DDS_HEADER_BYTES = 128;
// Header bits of a record: geometry and one texture for each sex (slot 1 the
// blit-1 texture, 3 the blit-0 texture), or the skeletons of both sexes.
constexpr uint32_t BITS_BLIT1     = 0x63;
constexpr uint32_t BITS_BLIT1_MASKED = 0xE7;  // and the blit-1 mask (slot 2) of each sex
constexpr uint32_t BITS_BLIT0     = 0x129;
constexpr uint32_t BITS_SKELETONS = 0x21;
// Per-profession pieces: the body parts, the emblem and the armour.
constexpr uint32_t PER_PROFESSION_FIRST = CONTENT_PLAYER_CHEST;
constexpr uint32_t PER_PROFESSION_COUNT = CONTENT_PLAYER_COSTUME - PER_PROFESSION_FIRST;
// Shared pieces (faces and hair) follow the skeletons.
constexpr uint16_t SHARED_FIRST     = CONTENT_PLAYER_RECORD_FIRST + CONTENT_PLAYER_RACES;
constexpr uint16_t PROFESSION_FIRST = SHARED_FIRST + PER_PROFESSION_FIRST;

struct PieceShape {
    ContentPlayerPieceInfo info;
    float                  radius, bottom, top;  // model units, the figure 120 tall
};

constexpr PieceShape s_pieces[CONTENT_PLAYER_PIECES] = {
    {{10, 0, 1, false}, 9, 96, 114},   {{10, 0, 1, false}, 10, 95, 113},  {{12, 2, 1, false}, 11, 106, 121},
    {{12, 2, 1, false}, 12, 104, 123}, {{3, 3, 1, false}, 20, 58, 95},    {{5, 4, 1, false}, 27, 64, 90},
    {{6, 5, 1, false}, 15, 10, 58},    {{4, 6, 1, false}, 14, 0, 10},     {{9, 7, 0, false}, 31, 91, 97},
    {{17, 2, 1, false}, 14, 102, 124}, {{15, 3, 1, false}, 23, 56, 97},   {{18, 5, 1, false}, 17, 9, 58},
    {{14, 6, 1, false}, 16, 0, 14},    {{16, 4, 1, false}, 29, 62, 92},   {{19, 1, 1, false}, 15, 110, 128},
    {{15, 3, 1, true}, 25, 80, 96},    {{15, 3, 1, false}, 26, 8, 100},   {{17, 2, 1, false}, 13, 108, 130},
    {{17, 2, 1, false}, 15, 106, 128}, {{17, 2, 1, false}, 12, 110, 134}, {{17, 2, 1, false}, 16, 104, 126},
    {{17, 2, 1, false}, 14, 109, 131},
};

uint16_t Colour565(uint32_t piece) {
    return uint16_t(((piece * 7 + 3) % 32) << 11 | ((piece * 23 + 10) % 64) << 5 | ((piece * 13 + 20) % 32));
}

// A 5-6-5 colour as 0xRRGGBB, as a decoder widens it.
uint32_t Rgb888(uint16_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

uint32_t PowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// The box of a piece's rectangles on its blit (its top-left corner in
// `origin` when asked, and its first rectangle in `first`), each side raised
// to a power of two (textures are): its texture's size.
void TextureSize(uint32_t piece, uint32_t* width, uint32_t* height, ConstCompositeRect* origin = nullptr,
                 ConstCompositeRect* first = nullptr) {
    const ContentPlayerPieceInfo info  = s_pieces[piece].info;
    uint32_t                     count = 0;
    const ConstCompositeRect*    rects = ConstCompositeGetRects(1, 0, info.blitId, info.component, &count);
    uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        x0 = std::min(x0, rects[i].left), y0 = std::min(y0, rects[i].top);
        x1 = std::max(x1, rects[i].right), y1 = std::max(y1, rects[i].bottom);
    }
    *width  = count ? PowerOfTwo(x1 - x0) : 64;
    *height = count ? PowerOfTwo(y1 - y0) : 64;
    if (origin)
        *origin = {x0, y0, x1, y1};
    if (first && count)
        *first = rects[0];
}

// The dyed piece's mask, DXT5 of its texture's size (half of it for the
// companion), alpha 255 where the dye goes.
void WriteDyeMask(bool half, ContentRng& rng, ContentBytes* out) {
    uint32_t w = 0, h = 0;
    TextureSize(CONTENT_PLAYER_DYED_PIECE, &w, &h);
    const uint32_t scale = half ? 2 : 1;
    w /= scale, h /= scale;
    const uint32_t levels = ContentCompositeArtLevels(w, h);
    ContentWriteDdsImage({w, h, levels, "DXT5", false}, rng, out);
    ContentPutMaskLevels(w, h, levels, scale, ContentPlayerDyeMaskCovers, out->data() + DDS_HEADER_BYTES);
}

// A DXT1 picture of one colour with every level down to 1 x 1.
void WriteSolid(uint32_t w, uint32_t h, uint16_t colour, ContentRng& rng, ContentBytes* out) {
    ContentWriteDdsImage({w, h, ContentCompositeArtLevels(w, h), "DXT1", false}, rng, out);
    for (size_t at = DDS_HEADER_BYTES; at + 8 <= out->size(); at += 8) {
        // Both endpoints the colour, every index 0.
        for (size_t k : {size_t(0), size_t(2)}) {
            (*out)[at + k]     = uint8_t(colour);
            (*out)[at + k + 1] = uint8_t(colour >> 8);
        }
        for (size_t k = 4; k < 8; ++k)
            (*out)[at + k] = 0;
    }
}

void WriteSolidTexture(uint32_t piece, bool half, ContentRng& rng, ContentBytes* out) {
    uint32_t w = 0, h = 0;
    TextureSize(piece, &w, &h);
    if (half)
        w /= 2, h /= 2;
    WriteSolid(w, h, Colour565(piece), rng, out);
}

// The held items: their item types, sizes (model units) and colours.
struct LinkShape {
    uint32_t itemType;
    float    width, depth, height, below;  // below: how far the model reaches under its point
    uint16_t colour;
    char     name[16];
};
constexpr LinkShape s_links[CONTENT_LINK_ITEMS] = {
    {2, 3, 3, 56, 6, 0xFFE0, "sword"},
    {5, 3, 3, 64, 32, 0x07FF, "bow"},
    {32, 4, 4, 96, 40, 0xF81F, "staff"},
    {24, 20, 3, 32, 16, 0x001F, "shield"},
};


// Where a piece's geometry samples the composite texture it draws: inside
// its component's first rectangle on blit 1, or the whole emblem texture
// (blit 2), two texels in from the edges.
std::array<float, 4> PartCoords(uint32_t piece) {
    const ContentPlayerPieceInfo info   = s_pieces[piece].info;
    const uint32_t               blitId = info.blitId ? 1 : 2;
    const ConstCompositeDims     dims   = ConstCompositeGetDims(blitId);
    uint32_t                     count  = 0;
    const ConstCompositeRect*    r      = ConstCompositeGetRects(1, 0, blitId, info.component, &count);
    const ConstCompositeRect     rect   = count ? r[0] : ConstCompositeRect{0, 0, dims.width, dims.height};
    const float w = float(dims.width), h = float(dims.height);
    return {(float(rect.left) + 2) / w, (float(rect.top) + 2) / h, (float(rect.right) - 2) / w,
            (float(rect.bottom) - 2) / h};
}

ContentCompositeRecord PieceRecord(uint32_t piece, uint32_t profession) {
    const ContentPlayerPieceInfo info = s_pieces[piece].info;
    const uint32_t               flags = info.overlay ? OVERLAY_FLAG : 0;
    const uint32_t               texture = ContentPlayerTextureFile(piece);
    return {ContentCompositeHeader(info.classId, profession, flags, info.blitId ? BITS_BLIT1 : BITS_BLIT0),
            {ContentPlayerGeometryFile(piece, 0), texture, ContentPlayerGeometryFile(piece, 1), texture}};
}

// The professions' own dyed piece: its mask after each sex's texture.
ContentCompositeRecord DyedPieceRecord(uint32_t profession) {
    const uint32_t piece = CONTENT_PLAYER_DYED_PIECE, texture = ContentPlayerTextureFile(piece);
    const uint32_t mask  = ContentPlayerDyeMaskFile();
    return {ContentCompositeHeader(s_pieces[piece].info.classId, profession, 0, BITS_BLIT1_MASKED),
            {ContentPlayerGeometryFile(piece, 0), texture, mask, ContentPlayerGeometryFile(piece, 1), texture, mask}};
}

void AddRecordAt(ContentCompositeData* data, uint16_t id, const ContentCompositeRecord& record) {
    if (data->records.size() <= id)
        data->records.resize(size_t(id) + 1, ContentCompositeRecord{0, {}});
    data->records[id] = record;
}

void Stand(std::array<float, 3>* v) {
    *v = {(*v)[0], (*v)[2], -(*v)[1]};
}

// A held item: the scene prop's skeleton under a box-like tube of its size,
// standing along -z from `below` under its point, drawn with its texture.
void ContentModelLinkItem(ContentModelFile* file, uint32_t item) {
    const LinkShape& shape = s_links[item];
    ContentModelScene(file, CONTENT_LINK_BASE + 2 * item + 1, true);
    file->planeGroups.clear();
    file->pathRecords.clear();
    ContentModelGeoset& g = file->geometry.geosets[0];
    ContentModelTube(2, 4, 1, shape.height, &g);
    g.groupSizes      = {uint16_t(g.positions.size())};
    g.transformCounts = {1};
    g.transforms      = {0};
    // Four sides turned by 45 degrees: a box of the item's width and depth.
    for (auto& p : g.positions) {
        p = {(p[0] - p[2]) * 0.5f * shape.width, p[1] - shape.below, (p[0] + p[2]) * 0.5f * shape.depth};
        Stand(&p);
    }
    for (auto& n : g.normals) {
        n = {(n[0] - n[2]) * 0.7071f, 0, (n[0] + n[2]) * 0.7071f};
        Stand(&n);
    }
    file->geometry.classFlags = ContentLinkTag(item);
}

std::vector<ContentPlayerPartRow> MakeRows() {
    std::vector<ContentPlayerPartRow> rows;
    auto add = [&](uint32_t baseId, const char* format, uint32_t a, uint32_t b) {
        ContentPlayerPartRow row{};
        std::snprintf(row.name, sizeof(row.name), format, a, b);
        row.baseId = baseId;
        rows.push_back(row);
    };
    for (uint32_t race = 0; race < CONTENT_PLAYER_RACES; ++race)
        for (uint32_t sex = 0; sex < 2; ++sex)
            add(CONTENT_PLAYER_SKELETON_BASE + race * 2 + sex, "player-skeleton-%u-%u.mdl", race, sex);
    for (uint32_t piece = 0; piece < CONTENT_PLAYER_PIECES; ++piece)
        for (uint32_t sex = 0; sex < 2; ++sex)
            add(CONTENT_PLAYER_GEOMETRY_BASE + piece * 2 + sex, "player-part-%02u-%u.mdl", piece, sex);
    for (uint32_t piece = 0; piece < CONTENT_PLAYER_PIECES; ++piece) {
        add(CONTENT_PLAYER_TEXTURE_BASE + piece * 2, "player-texture-%02u.dds", piece, 0);
        add(CONTENT_PLAYER_TEXTURE_BASE + piece * 2 + 1, "player-texture-%02u-half.dds", piece, 0);
    }
    add(CONTENT_MONSTER_SKELETON_BASE, "monster-skeleton.mdl", 0, 0);
    for (uint32_t part = 0; part < CONTENT_MONSTER_PARTS; ++part)
        add(CONTENT_MONSTER_PART_BASE + part, "monster-part-%u.mdl", part, 0);
    add(CONTENT_MONSTER_SKIN_BASE, "monster-skin.dds", 0, 0);
    for (uint32_t item = 0; item < CONTENT_LINK_ITEMS; ++item) {
        ContentPlayerPartRow row{};
        std::snprintf(row.name, sizeof(row.name), "held-%s.mdl", s_links[item].name);
        row.baseId = CONTENT_LINK_BASE + 2 * item;
        rows.push_back(row);
        std::snprintf(row.name, sizeof(row.name), "held-%s.dds", s_links[item].name);
        row.baseId = CONTENT_LINK_BASE + 2 * item + 1;
        rows.push_back(row);
    }
    add(CONTENT_PLAYER_DYE_MASK_BASE, "player-dye-mask.dds", 0, 0);
    add(CONTENT_PLAYER_DYE_MASK_BASE + 1, "player-dye-mask-half.dds", 0, 0);
    return rows;
}

}  // namespace

ContentPlayerPieceInfo ContentPlayerPieceGetInfo(uint32_t piece) {
    return s_pieces[piece % CONTENT_PLAYER_PIECES].info;
}

uint32_t ContentPlayerPartTag(uint32_t piece, uint32_t sex) {
    return 0x100000 | piece << 1 | sex;
}

uint32_t ContentPlayerPartColour(uint32_t piece) {
    return Rgb888(Colour565(piece % CONTENT_PLAYER_PIECES));
}

uint32_t ContentPlayerSkeletonFile(uint32_t race, uint32_t sex) {
    return ContentFileIdOf(CONTENT_PLAYER_SKELETON_BASE + race * 2 + sex);
}

uint32_t ContentPlayerGeometryFile(uint32_t piece, uint32_t sex) {
    return ContentFileIdOf(CONTENT_PLAYER_GEOMETRY_BASE + piece * 2 + sex);
}

uint32_t ContentPlayerTextureFile(uint32_t piece) {
    return ContentFileIdOf(CONTENT_PLAYER_TEXTURE_BASE + piece * 2);
}

uint32_t ContentPlayerDyeMaskFile() {
    return ContentFileIdOf(CONTENT_PLAYER_DYE_MASK_BASE);
}

bool ContentPlayerDyeMaskCovers(uint32_t x, uint32_t y) {
    uint32_t           w = 0, h = 0;
    ConstCompositeRect box{}, first{};
    TextureSize(CONTENT_PLAYER_DYED_PIECE, &w, &h, &box, &first);
    const uint32_t left = first.left - box.left, top = first.top - box.top;
    return x >= left && x < left + (first.right - first.left) && y >= top &&
           y < top + (first.bottom - first.top) / 2;
}

uint16_t ContentPlayerSkeletonId(uint32_t race) {
    return uint16_t(CONTENT_PLAYER_RECORD_FIRST + race);
}

uint16_t ContentPlayerPartId(uint32_t piece, uint32_t profession) {
    if (piece < PER_PROFESSION_FIRST)
        return uint16_t(SHARED_FIRST + piece);
    if (piece == CONTENT_PLAYER_COSTUME)
        return CONTENT_PLAYER_COSTUME_ID;
    if (piece >= CONTENT_PLAYER_HAT_0)
        return CONTENT_PLAYER_HAT_IDS[(piece - CONTENT_PLAYER_HAT_0) % std::size(CONTENT_PLAYER_HAT_IDS)];
    return uint16_t(PROFESSION_FIRST + (profession - 1) * PER_PROFESSION_COUNT + (piece - PER_PROFESSION_FIRST));
}

void ContentPlayerPartsAddTo(ContentCompositeData* data) {
    for (uint32_t race = 0; race < CONTENT_PLAYER_RACES; ++race)
        AddRecordAt(data, ContentPlayerSkeletonId(race),
                    {ContentCompositeHeader(1, 0, 0, BITS_SKELETONS),
                     {ContentPlayerSkeletonFile(race, 0), ContentPlayerSkeletonFile(race, 1)}});
    for (uint32_t piece = 0; piece < PER_PROFESSION_FIRST; ++piece)
        AddRecordAt(data, ContentPlayerPartId(piece, 0), PieceRecord(piece, 0));
    for (uint32_t profession = 1; profession <= PROFESSIONS; ++profession)
        for (uint32_t piece = PER_PROFESSION_FIRST; piece < CONTENT_PLAYER_COSTUME; ++piece)
            AddRecordAt(data, ContentPlayerPartId(piece, profession),
                        piece == CONTENT_PLAYER_DYED_PIECE ? DyedPieceRecord(profession)
                                                           : PieceRecord(piece, profession));
    // The costume and the hats: one profession's items at the ids the costume rules name.
    for (uint32_t piece = CONTENT_PLAYER_COSTUME; piece < CONTENT_PLAYER_PIECES; ++piece)
        AddRecordAt(data, ContentPlayerPartId(piece, 1), PieceRecord(piece, 1));
    // The starter outfits a character wears until its own items are
    // downloaded: at the ids the item constants name, each its profession's
    // armour piece of the type. An id two professions share stays the first's.
    for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter)
        for (uint32_t profession = 1; profession <= PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < std::size(CONTENT_PLAYER_STARTER_PIECES); ++type) {
                const uint32_t id = ConstItemGetStarter(chapter, profession, type, nullptr);
                if (!id || (id < data->records.size() && data->records[id].header))
                    continue;
                AddRecordAt(data, uint16_t(id), PieceRecord(CONTENT_PLAYER_STARTER_PIECES[type], profession));
            }

    // Type lists. The third race lists the professions of the first and the
    // last chapter (7 and 8 take the second race's, their chapter's); the
    // second race offers its faces and hair the other way round, so that a
    // part tells its row.
    const uint16_t faceA = ContentPlayerPartId(CONTENT_PLAYER_FACE_A, 0), faceB = faceA + 1;
    const uint16_t hairA = ContentPlayerPartId(CONTENT_PLAYER_HAIR_A, 0), hairB = hairA + 1;
    for (uint32_t row = 0; row < CONTENT_PLAYER_RACES; ++row) {
        // No profession: a skeleton only, so that a composite of it takes another's parts.
        data->lists[{row, 0, 1}] = {ContentPlayerSkeletonId(row)};
        for (uint32_t profession = 1; profession <= PROFESSIONS; ++profession) {
            if (row == 2 && ConstCharGetProfessionChapter(profession) == 2)
                continue;
            auto list = [&](uint32_t type) -> std::vector<uint16_t>& { return data->lists[{row, profession, type}]; };
            list(1) = list(2) = {ContentPlayerSkeletonId(row)};
            list(3) = {ContentPlayerPartId(CONTENT_PLAYER_CHEST, profession)};
            list(5) = {ContentPlayerPartId(CONTENT_PLAYER_ARMS, profession)};
            list(6) = {ContentPlayerPartId(CONTENT_PLAYER_LEGS, profession)};
            list(4) = {ContentPlayerPartId(CONTENT_PLAYER_FEET, profession)};
            list(9) = {ContentPlayerPartId(CONTENT_PLAYER_EMBLEM, profession)};
            const bool turned = row == 1;
            list(10) = turned ? std::vector<uint16_t>{faceB, faceA} : std::vector<uint16_t>{faceA, faceB};
            if (!(row == CONTENT_PLAYER_GAP_RACE && profession == CONTENT_PLAYER_GAP_PROFESSION))
                list(11) = list(10);
            list(12) = turned ? std::vector<uint16_t>{hairB, hairA} : std::vector<uint16_t>{hairA, hairB};
            list(13) = list(12);
        }
    }
}

ContentMonsterClass ContentMonsterClassGet() {
    ContentMonsterClass c{ContentFileIdOf(CONTENT_MONSTER_SKELETON_BASE), ContentFileIdOf(CONTENT_MONSTER_SKIN_BASE),
                          {}};
    for (uint32_t part = 0; part < CONTENT_MONSTER_PARTS; ++part)
        c.compositeIds[part] = ContentFileIdOf(CONTENT_MONSTER_PART_BASE + part);
    return c;
}

uint32_t ContentMonsterPartTag(uint32_t part) {
    return 0x200000 | 1u << part;
}

uint32_t ContentLinkItemType(uint32_t item) {
    return s_links[item % CONTENT_LINK_ITEMS].itemType;
}

uint32_t ContentLinkModelFile(uint32_t item) {
    return ContentFileIdOf(CONTENT_LINK_BASE + 2 * (item % CONTENT_LINK_ITEMS));
}

uint32_t ContentLinkTag(uint32_t item) {
    return 0x400000 | 1u << (item % CONTENT_LINK_ITEMS);
}

std::vector<uint32_t> ContentPlayerPartSounds(uint32_t baseId) {
    std::vector<uint32_t> sounds;
    const bool skeleton = (baseId >= CONTENT_PLAYER_SKELETON_BASE && baseId < CONTENT_PLAYER_GEOMETRY_BASE) ||
                          baseId == CONTENT_MONSTER_SKELETON_BASE;
    if (skeleton) {
        for (uint32_t t = 0; t < CONTENT_AGENT_SOUND_TILE_TYPES; ++t)
            sounds.push_back(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + t);
        for (uint32_t v = AV_SOUND_VOICE_PAIN; v <= AV_SOUND_VOICE_SWING; ++v)
            sounds.push_back(CONTENT_AGENT_SOUND_VOICE_BASE + v);
    } else if (baseId >= CONTENT_LINK_BASE && (baseId - CONTENT_LINK_BASE) % 2 == 0 &&
               (baseId - CONTENT_LINK_BASE) / 2 != CONTENT_LINK_SHIELD) {
        sounds.push_back(CONTENT_AGENT_SOUND_WEAPON_SWING);
    }
    return sounds;
}

// A character's sounds: its footsteps, its pains and its unarmed swing.
static void ContentCharacterSounds(ContentModelFile* file) {
    ContentAgentSoundFootsteps(file);
    for (uint32_t v = AV_SOUND_VOICE_PAIN; v <= AV_SOUND_VOICE_SWING; ++v)
        ContentAgentSoundVoice(file, v, CONTENT_AGENT_SOUND_VOICE_BASE + v);
}

void ContentModelCompositeSkeleton(ContentModelFile* file, uint32_t modelSig, uint32_t visSig, float height) {
    *file             = ContentModelFile{};
    file->hasGeometry = false;
    ContentModelSkeleton& s = file->skeleton;
    s.modelSig   = modelSig;
    s.visSig     = visSig;
    s.composite  = true;
    s.cylinders  = {{0, height / 6, height, 0}};
    ContentModelBone root, upper;
    // The character sequences each hold one pose of the body (the parts
    // follow the root bone) over a stretch of their own: standing (sequence
    // 1, the idles), per set letter walking and running leaning forward
    // ('u') or aside ('w'), and the idle of the 'h' set (a stance of its
    // own, leaning to the other side), so that a picture tells which one
    // plays.
    // A walk and a run last a stride (1 s and 0.6 s) and put each foot down
    // once, at a quarter and three quarters of it (footfall markers 2 and
    // 6); the flinch ('u', leaning back) lasts the longest flinch, 0.4 s;
    // the idles last a second: an idle that ended and started again at
    // every frame would end each flinch laid over it at once.
    // The blows and casts move: the unarmed swing ('u') leans back to wind
    // up and forward to strike, the sword's ('w') forward and aside, then
    // back and to the other side, each holding the strike around its hit
    // moment (event 1, which the views time the blow by); the cast loop
    // holds a pose leaning a little back, and its two releases (the long
    // and the medium column) go from it to a release held around the event,
    // one leaning forward (less than the strike), the other far back.
    struct Key {
        uint32_t                at;
        std::array<uint16_t, 3> code;
    };
    struct Stretch {
        uint32_t                length;
        std::vector<Key>        keys;  // none: the one pose held throughout
        std::array<uint16_t, 3> code;
    };
    constexpr uint16_t N = 32767;
    constexpr uint32_t WALK = CONTENT_PLAYER_WALK_TICKS, RUN = CONTENT_PLAYER_RUN_TICKS, FLINCH = 40000;
    constexpr uint32_t IDLE = CONTENT_CHAR_IDLE_TICKS;
    constexpr uint32_t SWING = CONTENT_CHAR_SWING_TICKS, CAST = CONTENT_CHAR_CAST_TICKS;
    const std::vector<Key> swingU = {{0, {N, N, N}},
                                     {25000, {N - 3500, N, N}},
                                     {40000, {N + 3500, N, N}},
                                     {60000, {N + 3500, N, N}},
                                     {SWING, {N, N, N}}};
    const std::vector<Key> swingW = {{0, {N, N, N}},
                                     {25000, {N + 1500, N, N - 3000}},
                                     {40000, {N - 3500, N, N + 3000}},
                                     {60000, {N - 3500, N, N + 3000}},
                                     {SWING, {N, N, N}}};
    constexpr std::array<uint16_t, 3> CASTING = {N - 2000, N, N};
    const std::vector<Key> releaseLong = {{0, CASTING}, {30000, CASTING}, {40000, {N + 2000, N, N}},
                                          {60000, {N + 2000, N, N}}, {CAST, {N, N, N}}};
    const std::vector<Key> releaseMedium = {{0, CASTING}, {30000, CASTING}, {40000, {N - 5500, N, N}},
                                            {60000, {N - 5500, N, N}}, {CAST, {N, N, N}}};
    const Stretch stretches[] = {{IDLE, {}, {N, N, N}},       {WALK, {}, {34767, N, N}},
                                 {RUN, {}, {36267, N, N}},    {WALK, {}, {N, N, 34767}},
                                 {RUN, {}, {N, N, 36267}},    {IDLE, {}, {N, N, 30267}},
                                 {FLINCH, {}, {24767, N, N}}, {SWING, swingU, {}},
                                 {SWING, swingW, {}},         {CONTENT_CHAR_CAST_LOOP_TICKS, {}, CASTING},
                                 {CAST, releaseLong, {}},     {CAST, releaseMedium, {}}};
    // Laid out one after another, a millisecond apart.
    std::vector<uint32_t> starts;
    for (uint32_t at = 0; const Stretch& p : stretches) {
        starts.push_back(at);
        const std::vector<Key> keys = p.keys.empty() ? std::vector<Key>{{0, p.code}, {p.length, p.code}} : p.keys;
        for (const Key& k : keys) {
            root.rotTimes.push_back(at + k.at);
            root.rotCodes.push_back(k.code);
            upper.rotTimes.push_back(at + k.at);
            upper.rotCodes.push_back({N, N, N});
        }
        at += p.length + 100;
    }
    upper.pivot      = {0, height / 2, 0};
    s.bones          = {root, upper};
    s.boneChunkFlags = 2;  // the upper bone is the root's child
    // Markers 2 and 3 are a walk's footfalls, 4 and 5 a run's, 6 a swing's
    // hit moment, 7 a release's.
    s.markerTimes    = {0, IDLE, WALK / 4, 3 * WALK / 4, RUN / 4, 3 * RUN / 4, CONTENT_CHAR_SWING_HIT_TICKS,
                        CONTENT_CHAR_CAST_RELEASE_TICKS};
    s.markerCodes    = {1, 2, 2, 6, 2, 6, 1, 1};
    s.sequences      = {{1, 0, IDLE, 0, 1, 0, 1.0f}};
    const struct {
        uint32_t base;
        char     letter;
        uint32_t pose;
    } charSeqs[] = {
        {CONTENT_CHAR_IDLE, 'u', 0},         {CONTENT_CHAR_COMBAT_IDLE, 'u', 0},   {CONTENT_CHAR_ATTACK, 'u', 7},
        {CONTENT_CHAR_WALK, 'u', 1},         {CONTENT_CHAR_RUN, 'u', 2},           {CONTENT_CHAR_IDLE, 'w', 0},
        {CONTENT_CHAR_WALK, 'w', 3},         {CONTENT_CHAR_RUN, 'w', 4},           {CONTENT_CHAR_IDLE, 'h', 5},
        {CONTENT_CHAR_FLINCH, 'u', 6},       {CONTENT_CHAR_ATTACK, 'w', 8},        {CONTENT_CHAR_CAST_LOOP, 'u', 9},
        {CONTENT_CHAR_CAST_LONG, 'u', 10},   {CONTENT_CHAR_CAST_MEDIUM, 'u', 11},
    };
    std::vector<ContentModelSequence> more;
    for (const auto& c : charSeqs) {
        const uint32_t start = starts[c.pose], length = stretches[c.pose].length;
        const bool    walk   = c.base == CONTENT_CHAR_WALK, run = c.base == CONTENT_CHAR_RUN;
        const bool    swing  = c.base == CONTENT_CHAR_ATTACK;
        const bool    cast   = c.base == CONTENT_CHAR_CAST_LONG || c.base == CONTENT_CHAR_CAST_MEDIUM;
        uint8_t       first  = 2, end = 2;  // no markers
        if (walk || run)
            first = walk ? 2 : 4, end = uint8_t(first + 2);
        else if (swing || cast)
            first = swing ? 6 : 7, end = uint8_t(first + 1);
        more.push_back({ContentCharSeqId(c.base, c.letter), start, start + length, first, end, 0, 1.0f});
    }
    // The format lists sequences ordered by id.
    std::sort(more.begin(), more.end(),
              [](const ContentModelSequence& a, const ContentModelSequence& b) { return a.id < b.id; });
    s.sequences.insert(s.sequences.end(), more.begin(), more.end());
    for (ContentModelBone& b : s.bones)
        Stand(&b.pivot);
    // The points held items, markers and footprints are linked at, on the
    // root bone (they lean with the poses), standing like the bones. The
    // markers' point is the head's middle (105 of the figure's 120): the
    // portrait and doll cameras frame the head and shoulders around it, a
    // view 42 units high, which a point above the head left empty. The face
    // point is there too: the close cameras (a view 10 to 20 units high)
    // frame the face around it (without it they fell back to the body or the feet).
    const struct {
        uint32_t key;
        float    x, y, up;
    } points[] = {
        {CONTENT_CHAR_KEY_MAIN_HAND, 0.3f, 0, 0.5f},   {CONTENT_CHAR_KEY_OFF_HAND, -0.3f, 0, 0.5f},
        {CONTENT_CHAR_KEY_SHIELD, -0.35f, 0, 0.55f},
        {CONTENT_CHAR_KEY_FOOT_1, 0.1f, 0, 0},          {CONTENT_CHAR_KEY_FOOT_0, -0.1f, 0, 0},
        {CONTENT_CHAR_KEY_OVERHEAD, 0, 0, 0.875f},      {CONTENT_CHAR_KEY_FACE, 0, 0, 0.875f},
    };
    for (const auto& p : points) {
        std::array<float, 3> at = {p.x * height, p.up * height, p.y * height};
        Stand(&at);
        s.attachments.push_back({p.key, std::bit_cast<uint32_t>(at[0]), std::bit_cast<uint32_t>(at[1]),
                                 std::bit_cast<uint32_t>(at[2]), 0, 0});
    }
}

void ContentModelCompositePart(ContentModelFile* file, uint32_t modelSig, uint32_t visSig, float radius, float bottom,
                               float top, uint32_t tag, const std::array<float, 4>& uv) {
    *file             = ContentModelFile{};
    file->hasSkeleton = false;
    ContentModelGeometry& g = file->geometry;
    g.modelSig   = modelSig;
    g.visSig     = visSig;
    g.classFlags = tag;
    g.stageOp    = 0;
    // Vertex groups even for the one group: a part is combined by its bones.
    g.blockFlags |= 0x1;
    ContentModelGeoset tube;
    ContentModelTube(5, 8, radius, top - bottom, &tube);
    for (auto& p : tube.positions) {
        p[1] += bottom;
        Stand(&p);
    }
    for (auto& n : tube.normals)
        Stand(&n);
    for (auto& c : tube.coords[0])
        c = {uv[0] + c[0] * (uv[2] - uv[0]), uv[1] + c[1] * (uv[3] - uv[1])};
    tube.groupSizes      = {uint16_t(tube.positions.size())};
    tube.transformCounts = {1};
    tube.transforms      = {0};
    g.geosets.push_back(tube);
}

void ContentWritePlayerPart(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentModelFile file;
    if (arg >= CONTENT_PLAYER_TEXTURE_BASE && arg < CONTENT_MONSTER_SKELETON_BASE) {
        const uint32_t index = arg - CONTENT_PLAYER_TEXTURE_BASE;
        WriteSolidTexture(index / 2, index % 2, rng, out);
        return;
    }
    if (arg >= CONTENT_PLAYER_DYE_MASK_BASE) {
        WriteDyeMask(arg > CONTENT_PLAYER_DYE_MASK_BASE, rng, out);
        return;
    }
    if (arg >= CONTENT_LINK_BASE) {
        const uint32_t item = (arg - CONTENT_LINK_BASE) / 2;
        if ((arg - CONTENT_LINK_BASE) % 2) {
            WriteSolid(32, 32, s_links[item].colour, rng, out);
            return;
        }
        ContentModelLinkItem(&file, item);
        // A weapon swings with a sound of its own.
        if (item != CONTENT_LINK_SHIELD)
            ContentAgentSoundVoice(&file, AV_SOUND_VOICE_SWING, CONTENT_AGENT_SOUND_WEAPON_SWING);
        ContentModelWrite(file, out);
        return;
    }
    if (arg == CONTENT_MONSTER_SKIN_BASE) {
        ContentWriteDdsImage({64, 64, ContentCompositeArtLevels(64, 64), "DXT1", false}, rng, out);
        return;
    }
    if (arg < CONTENT_PLAYER_GEOMETRY_BASE) {
        // Races and sexes differ in height.
        const uint32_t index = arg - CONTENT_PLAYER_SKELETON_BASE;
        ContentModelCompositeSkeleton(&file, PLAYER_MODEL_SIG, PLAYER_VIS_SIG,
                                      120.0f + 4.0f * float(index / 2) - 6.0f * float(index % 2));
        ContentCharacterSounds(&file);
    } else if (arg < CONTENT_PLAYER_TEXTURE_BASE) {
        const uint32_t    index = arg - CONTENT_PLAYER_GEOMETRY_BASE, piece = index / 2, sex = index % 2;
        const PieceShape& shape = s_pieces[piece];
        // Sex 1 is narrower.
        const float narrow = sex ? 0.85f : 1.0f;
        ContentModelCompositePart(&file, PLAYER_MODEL_SIG, PLAYER_VIS_SIG, shape.radius * narrow, shape.bottom,
                                  shape.top, ContentPlayerPartTag(piece, sex), PartCoords(piece));
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentPlayerTextureFile(piece), name);
        file.textures = {name};
        // Drawn from the composite texture the piece paints: blit 1, or blit 2 for the emblem.
        file.geometry.blitSlot = shape.info.blitId ? 2 : 3;
        // Lit: a player shows the lights of the scene or zone it stands in.
        file.geometry.stageFlags = 0xA;
    } else if (arg == CONTENT_MONSTER_SKELETON_BASE) {
        ContentModelCompositeSkeleton(&file, MONSTER_MODEL_SIG, MONSTER_VIS_SIG, 60.0f);
        ContentCharacterSounds(&file);
    } else {
        // Body, head and tail of a four-legged beast.
        const uint32_t part     = arg - CONTENT_MONSTER_PART_BASE;
        const float    shape[3][3] = {{14, 12, 34}, {8, 30, 44}, {3, 20, 26}};
        ContentModelCompositePart(&file, MONSTER_MODEL_SIG, MONSTER_VIS_SIG, shape[part][0], shape[part][1],
                                  shape[part][2], ContentMonsterPartTag(part), {0, 0, 1, 1});
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentFileIdOf(CONTENT_MONSTER_SKIN_BASE), name);
        file.textures = {name};
        file.geometry.blitSlot = 1;  // the skin, blit 0
    }
    ContentModelWrite(file, out);
}

const ContentPlayerPartRow* ContentPlayerPartRows(uint32_t* count) {
    static const std::vector<ContentPlayerPartRow> s_rows = MakeRows();
    *count = uint32_t(s_rows.size());
    return s_rows.data();
}
