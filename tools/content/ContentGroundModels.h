// The models of things lying or standing on the ground: a chest gadget that
// opens, closes and launches, an item, the sparkle over an item and the
// effect an item spawns from, and the projectiles (the arrow a bow's shot
// flies as, and a bolt). Each is a whole stripped model file (geometry and
// skeleton) drawn unlit from one-colour textures of its own, so that a
// picture tells each part by its colour.
//
// The chest (model units, z up negative, its foot at the origin): a body box
// of CONTENT_CHEST_BODY_HEIGHT on bone 0 and a lid of CONTENT_CHEST_LID_HEIGHT
// above it on bone 1, hinged along the body's back top edge (x = -half width).
// Its sequences: open (the lid swings up by CONTENT_CHEST_OPEN_DEGREES over
// the first 0.4 s and stays; event 1 at CONTENT_CHEST_OPEN_EVENT_TICKS), closed
// (the lid down) and launch (the lid lifts by CONTENT_CHEST_LAUNCH_DEGREES
// and falls back; event 1 at CONTENT_CHEST_LAUNCH_EVENT_TICKS). Projectiles
// leave from the launch point above the lid's middle.
//
// The arrow: a shaft along +x (the way the flight faces it), its head at
// +x, centred on the origin, CONTENT_ARROW_LENGTH long; the two edges of its
// streak above and below its tail. The bolt is the same in a colour of its own.
//
// The spawn effect: a column on bone 0 and the carry point on bone 1, which
// comes down from CONTENT_SPAWN_CARRY_FROM above the ground to the ground
// over its one sequence (CONTENT_SPAWN_SEQ, CONTENT_SPAWN_TICKS long; the
// format has no sequence of id 0).
#pragma once
#include <cstdint>

#include "content/Content.h"
#include "content/ContentBytes.h"
#include "content/ContentModel.h"

// Base ids. The item model is the one the loopback peer's items name (file
// 0x1000); the sparkle and the spawn effect are served under the fixed names
// the item views load them by, and the projectiles under the ids the game's
// effect rows name (the even rows the arrow, the odd ones the bolt); the
// chest and the textures have ids of their own.
constexpr uint32_t CONTENT_ITEM_MODEL_FILE    = 0x1000;
constexpr uint32_t CONTENT_SPARKLE_MODEL_FILE = 23098;
constexpr uint32_t CONTENT_SPAWN_MODEL_FILE   = 84584;
constexpr uint32_t CONTENT_CHEST_MODEL_FILE   = 0x2C40;
constexpr uint32_t CONTENT_ARROW_MODEL_FILE   = 8213;
constexpr uint32_t CONTENT_BOLT_MODEL_FILE    = 8214;
enum ContentGroundArt : uint32_t {
    CONTENT_GROUND_ART_CHEST_BODY,
    CONTENT_GROUND_ART_CHEST_LID,
    CONTENT_GROUND_ART_ITEM,
    CONTENT_GROUND_ART_SPARKLE,
    CONTENT_GROUND_ART_SPAWN,
    CONTENT_GROUND_ART_ARROW,
    CONTENT_GROUND_ART_BOLT,
    CONTENT_GROUND_ARTS,
};
constexpr uint32_t CONTENT_GROUND_ART_FIRST = 0x2C41;
// Each art's one colour (0xAARRGGBB).
uint32_t ContentGroundArtColour(uint32_t art);

// The sequence ids and points the views play and read.
constexpr uint32_t CONTENT_CHEST_SEQ_OPEN    = 0x35E6AE29;
constexpr uint32_t CONTENT_CHEST_SEQ_CLOSED  = 0x36F05E31;
constexpr uint32_t CONTENT_CHEST_SEQ_LAUNCH  = 0x6EBF21C4;
constexpr uint32_t CONTENT_CHEST_KEY_LAUNCH  = 34894;
constexpr uint32_t CONTENT_ITEM_SEQ_IDLE     = 0x303E5306;
constexpr uint32_t CONTENT_SPAWN_KEY_CARRY   = 36543;
constexpr uint32_t CONTENT_SPAWN_SEQ         = 1;
// Sizes (model units) and times (hundred-thousandths of a second).
constexpr float    CONTENT_CHEST_HALF_WIDTH    = 20;  // along x
constexpr float    CONTENT_CHEST_HALF_DEPTH    = 14;  // along y
constexpr float    CONTENT_CHEST_BODY_HEIGHT   = 24;
constexpr float    CONTENT_CHEST_LID_HEIGHT    = 6;
constexpr float    CONTENT_CHEST_LAUNCH_ABOVE  = 40;  // the launch point's height
constexpr uint32_t CONTENT_CHEST_OPEN_DEGREES   = 100;
constexpr uint32_t CONTENT_CHEST_LAUNCH_DEGREES = 30;
constexpr uint32_t CONTENT_CHEST_OPEN_TICKS         = 100000;
constexpr uint32_t CONTENT_CHEST_OPEN_EVENT_TICKS   = 50000;
constexpr uint32_t CONTENT_CHEST_CLOSED_TICKS       = 50000;
constexpr uint32_t CONTENT_CHEST_LAUNCH_TICKS       = 60000;
constexpr uint32_t CONTENT_CHEST_LAUNCH_EVENT_TICKS = 30000;
constexpr float    CONTENT_ITEM_HALF_SIDE   = 6;
constexpr float    CONTENT_ITEM_HEIGHT      = 12;
constexpr float    CONTENT_SPARKLE_BOTTOM   = 16;  // the sparkle's star, from this height
constexpr float    CONTENT_SPARKLE_TOP      = 30;
constexpr float    CONTENT_SPAWN_CARRY_FROM = 50;
constexpr float    CONTENT_SPAWN_COLUMN_TOP = 70;
constexpr uint32_t CONTENT_SPAWN_TICKS      = 100000;
constexpr float    CONTENT_ARROW_LENGTH     = 48;
constexpr float    CONTENT_ARROW_HALF_THICK = 3;
// The sequence a launched projectile plays.
constexpr uint32_t CONTENT_ARROW_SEQ        = 0xF60D3909;
// The points a streak's edges are drawn from.
constexpr uint32_t CONTENT_ARROW_KEY_STREAK = 1568802404;

void ContentModelChest(ContentModelFile* file);
void ContentModelGroundItem(ContentModelFile* file);
void ContentModelSparkle(ContentModelFile* file);
void ContentModelSpawnEffect(ContentModelFile* file);
// The arrow or the bolt, by its base id.
void ContentModelProjectile(ContentModelFile* file, uint32_t baseId);

// The writer's arg: the file's base id (one of the above).
void ContentWriteGroundModel(ContentRng& rng, uint32_t arg, ContentBytes* out);

// The set's rows of this writer: the models with the textures they name
// as their dependencies, and the textures.
const ContentFile* ContentGroundModelRows(uint32_t* count);
// The id the client opens a row's file by once a download has stored it:
// the item model, the sparkle, the spawn effect and the projectiles by the
// ids of the names their views and the effect rows load (the base ids, which
// the archive links to their files), the rest by the file ids the models
// name.
uint32_t ContentGroundModelOpenId(uint32_t baseId);
