// The files player composites are built from, and a monster class whose
// model is combined from composite ids: skeleton-only model files (a
// composite skeleton per race and sex, and the monster's), geometry-only
// part files for both sexes, and the parts' component textures with their
// half-resolution companions at the next id. The composite data names them
// by the file ids a download stores them under (ContentFileIdOf).
//
// Every part's geometry reports class flags of its own
// (ContentPlayerPartTag), so a combined model tells which files made it, and
// every texture is one colour of its own (ContentPlayerPartColour), so a
// painted texture tells which part shows.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "content/ContentBytes.h"
#include "content/ContentCompositeData.h"
#include "content/ContentModel.h"

// The parts, in file order. Pieces up to CONTENT_PLAYER_FEET are base parts
// of the body, the emblem the fifth; the rest are armour and costume items.
enum ContentPlayerPiece : uint32_t {
    CONTENT_PLAYER_FACE_A,
    CONTENT_PLAYER_FACE_B,
    CONTENT_PLAYER_HAIR_A,
    CONTENT_PLAYER_HAIR_B,
    CONTENT_PLAYER_CHEST,
    CONTENT_PLAYER_ARMS,
    CONTENT_PLAYER_LEGS,
    CONTENT_PLAYER_FEET,
    CONTENT_PLAYER_EMBLEM,
    CONTENT_PLAYER_HELM,          // class 17: replaces the hair
    CONTENT_PLAYER_CHEST_ARMOUR,  // class 15
    CONTENT_PLAYER_LEGS_ARMOUR,   // class 18
    CONTENT_PLAYER_BOOTS,         // class 14
    CONTENT_PLAYER_GLOVES,        // class 16
    CONTENT_PLAYER_HEADGEAR,      // class 19
    CONTENT_PLAYER_OVERLAY,       // class 15, an overlay over the chest
    CONTENT_PLAYER_COSTUME,       // composite id 2801, class 15
    CONTENT_PLAYER_HAT_0,         // composite ids 2784, 2795, 2804, 3548, 3668, class 17
    CONTENT_PLAYER_PIECES = CONTENT_PLAYER_HAT_0 + 5,
};
constexpr uint32_t CONTENT_PLAYER_FIRST_ITEM = CONTENT_PLAYER_HELM;

// Base ids, from CONST_PLAYER_PART_FIRST: the skeletons (race * 2 + sex),
// the geometries (piece * 2 + sex), the textures (piece * 2, the half
// companion at + 1), then the monster's skeleton, parts and skin.
constexpr uint32_t CONTENT_PLAYER_RACES           = 3;
constexpr uint32_t CONTENT_PLAYER_SKELETON_BASE   = CONST_PLAYER_PART_FIRST;
constexpr uint32_t CONTENT_PLAYER_GEOMETRY_BASE   = CONTENT_PLAYER_SKELETON_BASE + 2 * CONTENT_PLAYER_RACES;
constexpr uint32_t CONTENT_PLAYER_TEXTURE_BASE    = CONTENT_PLAYER_GEOMETRY_BASE + 2 * CONTENT_PLAYER_PIECES;
constexpr uint32_t CONTENT_MONSTER_SKELETON_BASE  = CONTENT_PLAYER_TEXTURE_BASE + 2 * CONTENT_PLAYER_PIECES;
constexpr uint32_t CONTENT_MONSTER_PARTS          = 3;
constexpr uint32_t CONTENT_MONSTER_PART_BASE      = CONTENT_MONSTER_SKELETON_BASE + 1;
constexpr uint32_t CONTENT_MONSTER_SKIN_BASE      = CONTENT_MONSTER_PART_BASE + CONTENT_MONSTER_PARTS;
// The composite skeletons' walk and run strides (hundred-thousandths of a
// second): each foot comes down once a stride, the first (foot 0) at a
// quarter, the second at three quarters.
constexpr uint32_t CONTENT_PLAYER_WALK_TICKS = 100000;
constexpr uint32_t CONTENT_PLAYER_RUN_TICKS  = 60000;
// Held items linked at the composite skeleton's points: weapons and a
// shield, each a whole model (base id CONTENT_LINK_BASE + 2 * item) with a
// one-colour texture of its own at the next id.
enum ContentLinkItem : uint32_t {
    CONTENT_LINK_SWORD,   // item type 2: link 1, the main hand
    CONTENT_LINK_BOW,     // item type 5: link 0, the off hand
    CONTENT_LINK_STAFF,   // item type 32: both hands (links 0 and 1)
    CONTENT_LINK_SHIELD,  // item type 24: link 3, the shield point
    CONTENT_LINK_ITEMS,
};
constexpr uint32_t CONTENT_LINK_BASE = CONTENT_MONSTER_SKIN_BASE + 1;
// The professions' chest armour takes dye through a mask (blit 1, both
// sexes), the only armour that does: its full and half-resolution pictures.
constexpr uint32_t CONTENT_PLAYER_DYED_PIECE     = CONTENT_PLAYER_CHEST_ARMOUR;
constexpr uint32_t CONTENT_PLAYER_DYE_MASK_BASE  = CONTENT_LINK_BASE + 2 * CONTENT_LINK_ITEMS;
static_assert(CONTENT_PLAYER_DYE_MASK_BASE + 2 == CONST_PLAYER_PART_FIRST + CONST_PLAYER_PART_COUNT,
              "the manifest lists every file of this writer");

// The composite ids (records) of the set's player parts: skeletons by race,
// faces and hair shared by every profession, body parts, emblems and
// armour by profession 1..10; the costume and the hats at their fixed ids.
constexpr uint16_t CONTENT_PLAYER_RECORD_FIRST = 32;
constexpr uint16_t CONTENT_PLAYER_COSTUME_ID   = 2801;
inline constexpr uint16_t CONTENT_PLAYER_HAT_IDS[] = {2784, 2795, 2804, 3548, 3668};
// The pieces of starter item types 0 to 3 (the types a character model wears).
inline constexpr uint32_t CONTENT_PLAYER_STARTER_PIECES[] = {CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_LEGS_ARMOUR,
                                                             CONTENT_PLAYER_BOOTS, CONTENT_PLAYER_GLOVES};
uint16_t ContentPlayerPartId(uint32_t piece, uint32_t profession);
uint16_t ContentPlayerSkeletonId(uint32_t race);
// The set's one gap: this race has no face list of sex 0 for this profession.
constexpr uint32_t CONTENT_PLAYER_GAP_RACE       = 2;
constexpr uint32_t CONTENT_PLAYER_GAP_PROFESSION = 10;

// What a piece is: its item class, its body component, the blit it paints
// (1 armour and face layout, 0 the skin layout for the emblem) and whether
// it is an overlay.
struct ContentPlayerPieceInfo {
    uint32_t classId, component, blitId;
    bool     overlay;
};
ContentPlayerPieceInfo ContentPlayerPieceGetInfo(uint32_t piece);
// The class flags a piece's geometry file of a sex reports (bits the
// loader gives no meaning).
uint32_t ContentPlayerPartTag(uint32_t piece, uint32_t sex);
// The colour (0xRRGGBB, exact in 5-6-5) every texel of a piece's texture has.
uint32_t ContentPlayerPartColour(uint32_t piece);
// File ids as a download stores them.
uint32_t ContentPlayerSkeletonFile(uint32_t race, uint32_t sex);
uint32_t ContentPlayerGeometryFile(uint32_t piece, uint32_t sex);
uint32_t ContentPlayerTextureFile(uint32_t piece);
uint32_t ContentPlayerDyeMaskFile();
// Where the dyed piece's mask lets dye through, in its full-resolution
// texture's texels: the half of its first rectangle nearer the texture's
// top (the part of the piece's tube its texture coordinates start from);
// nowhere else.
bool ContentPlayerDyeMaskCovers(uint32_t x, uint32_t y);

// The player records and type lists added to the set's composite data
// (its records must be fewer than CONTENT_PLAYER_RECORD_FIRST).
void ContentPlayerPartsAddTo(ContentCompositeData* data);

// The monster class: its model file (a composite skeleton), its skin and
// the composite ids its class carries (geometry file ids, as a server sends them).
struct ContentMonsterClass {
    uint32_t modelFile, skinFile;
    uint32_t compositeIds[CONTENT_MONSTER_PARTS];
};
ContentMonsterClass ContentMonsterClassGet();
// The class flags of a monster part's file: one bit of its own each.
uint32_t            ContentMonsterPartTag(uint32_t part);

// The item type the server gives a held item, its model's file id as a
// download stores it and the class flags its geometry reports.
uint32_t ContentLinkItemType(uint32_t item);
uint32_t ContentLinkModelFile(uint32_t item);
uint32_t ContentLinkTag(uint32_t item);

// A composite skeleton (stripped, skeleton only, the composite flag set):
// two bones standing along -z, `height` tall, with signatures of its own.
void ContentModelCompositeSkeleton(ContentModelFile* file, uint32_t modelSig, uint32_t visSig, float height);
// A geometry-only part for such a skeleton: a tube on bone 0 from `bottom`
// to `top` (model units above the ground), reporting `tag` as class flags,
// its texture coordinates spread over `uv` (u0, v0, u1, v1).
void ContentModelCompositePart(ContentModelFile* file, uint32_t modelSig, uint32_t visSig, float radius, float bottom,
                               float top, uint32_t tag, const std::array<float, 4>& uv);

// The writer's arg is the file's base id.
void ContentWritePlayerPart(ContentRng& rng, uint32_t arg, ContentBytes* out);
// The set's rows of this writer, in base id order.
struct ContentPlayerPartRow {
    char     name[40];
    uint32_t baseId;
};
const ContentPlayerPartRow* ContentPlayerPartRows(uint32_t* count);
// The sound files a part's model names (a skeleton's footsteps, pains and
// unarmed swing; a weapon's swing), which the file server sends with it:
// the game plays them as the character first steps or swings.
std::vector<uint32_t> ContentPlayerPartSounds(uint32_t baseId);
