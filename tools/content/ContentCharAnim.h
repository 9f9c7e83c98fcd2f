// Character sequences for the content set's skeletons: the ids of the
// animation kinds in the twelve weapon sets, written from the letter rule,
// and skeletons that carry a chosen subset of them.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentModelExpanded.h"

// The id a set's letter makes of a base id: id x 23 + the letter's code,
// where the code skips j, u, and what follows y, and v counts four back.
uint32_t ContentCharSeqId(uint32_t baseId, char letter);

struct ContentCharSeq {
    uint32_t baseId;
    char     letter;
    uint32_t variants = 1;      // sequences of the same id (picked at random)
    uint32_t ticks    = 100000; // length in hundred-thousandths of a second
};

// The skeleton's sequences become exactly these, ordered by id as the
// model format wants; the skeleton's sequence events are cleared.
void ContentCharSequences(ContentExpSkeleton* skeleton, const std::vector<ContentCharSeq>& seqs);

// Base ids of the character kinds the content set's figures move with:
// idle, combat idle, walk, run, attack.
constexpr uint32_t CONTENT_CHAR_IDLE        = 0x33e46f23;
constexpr uint32_t CONTENT_CHAR_COMBAT_IDLE = 0x3712868a;
constexpr uint32_t CONTENT_CHAR_WALK        = 0x365be353;
constexpr uint32_t CONTENT_CHAR_RUN         = 0x365bea51;
constexpr uint32_t CONTENT_CHAR_ATTACK      = 0x337c96c1;
// The flinch a blow plays over the body's own motion.
constexpr uint32_t CONTENT_CHAR_FLINCH      = 0x338019b5;
// A cast: the loop held while it builds (without a target), and the
// releases of the medium and long columns (without a target); the short
// and targeted kinds fall back to these.
constexpr uint32_t CONTENT_CHAR_CAST_LOOP   = 0x30321b82;
constexpr uint32_t CONTENT_CHAR_CAST_MEDIUM = 0x305009be;
constexpr uint32_t CONTENT_CHAR_CAST_LONG   = 0x30398267;
// The composite skeletons' idles, swings and cast releases (hundred-
// thousandths of a second): their lengths and where their event 1 lies
// (the blow connecting, the spell going off); the cast loop's length.
constexpr uint32_t CONTENT_CHAR_IDLE_TICKS         = 100000;
constexpr uint32_t CONTENT_CHAR_SWING_TICKS        = 100000;
constexpr uint32_t CONTENT_CHAR_SWING_HIT_TICKS    = 50000;
constexpr uint32_t CONTENT_CHAR_CAST_TICKS         = 100000;
constexpr uint32_t CONTENT_CHAR_CAST_RELEASE_TICKS = 50000;
constexpr uint32_t CONTENT_CHAR_CAST_LOOP_TICKS    = 50000;
// Those five in the given letters: what a player or monster skeleton plays.
void ContentCharStandardSequences(ContentExpSkeleton* skeleton, const char letters[]);

// Attachment keys the character views link to and read from: the hands,
// the feet (footprints) and the point over the head (markers).
constexpr uint32_t CONTENT_CHAR_KEY_MAIN_HAND = 0x5f19ea9b;
constexpr uint32_t CONTENT_CHAR_KEY_OFF_HAND  = 0x932b878;
constexpr uint32_t CONTENT_CHAR_KEY_FOOT_1    = 0x5f19f6f2;
constexpr uint32_t CONTENT_CHAR_KEY_FOOT_0    = 0x932a411;
constexpr uint32_t CONTENT_CHAR_KEY_OVERHEAD  = 0x8ebf;
// Where the composites link a shield.
constexpr uint32_t CONTENT_CHAR_KEY_SHIELD    = 0x2ae38f;
// The composites' face: what the selection's portraits and the dolls' close
// cameras aim at, and where a carried map prop or chapter 4's hand goes.
constexpr uint32_t CONTENT_CHAR_KEY_FACE      = 0x9a20;
// Those five points on the given bone (1-based), placed for a figure of the
// given height standing at the origin (z up is negative).
void ContentCharAttachPoints(ContentExpSkeleton* skeleton, uint32_t bone, float height);
