/*
 * Decides from a record of facts whether a character passes a relation mask and what colour its
 * name has. Both functions are ordered lists of rules in which an early match returns, so moving a
 * test changes the outcome. They keep no state.
 */
#include "Client/AgentView/AvCharRelation.h"

#include <initializer_list>

#include "Client/Const/Programmer/ConstColor.h"

namespace {

// By relation code 1..6: the bit that admits it, and the bits that exclude
// it when dead or alive.
constexpr uint32_t s_relationBit[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
// Together these bits fill the 0x1f800 that CharTestFlags checks for the dead, as the next table
// fills 0xfc0000 for the living.
constexpr uint32_t s_deadExclude[7] = {0, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
constexpr uint32_t s_aliveExclude[7] = {0, 0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000};

// A code outside 1 to 6, such as AV_ALLEGIANCE_NONE, gives 0, which matches no mask.
uint32_t ByRelation(const uint32_t table[7], uint8_t a) {
    return a >= 1 && a <= 6 ? table[a] : 0;
}

// Alpha stays and each channel rounds down: 0xffff8001 becomes 0xffbf6000.
uint32_t ScaleThreeQuarters(uint32_t argb) {
    uint32_t out = argb & 0xFF000000u;
    for (uint32_t shift : {0u, 8u, 16u})
        out |= (((argb >> shift) & 0xFF) * 3 / 4) << shift;
    return out;
}

} // namespace

uint32_t CharTestFlags(const CharFlagFacts& f, uint32_t mask, float* extra) {
    *extra = 0;
    if (f.classFlags & 0x10000)
        return 0;
    // Any of these three admits the character without the view type and relation tests; the
    // exclusions further down still apply.
    const bool accepted = ((mask & 0x100) && f.player) || ((mask & 0x20) && (f.classFlags & 0x10)) ||
                          ((mask & 0x4) && f.linkedType3);
    if (!accepted && (!(mask & f.viewType) || !(mask & ByRelation(s_relationBit, f.allegiance))))
        return 0;
    if (f.dead) {
        if (!(f.classFlags & 0x8))
            return 0;
        if ((mask & 0x1f800) && (mask & ByRelation(s_deadExclude, f.allegiance)))
            return 0;
        if ((f.status & 0x4) && (mask & 0x20000))
            return 0;
        // A later test can still return 0 after this, so *extra has meaning only together with a
        // result of 1.
        if (mask & 0x4000000)
            *extra = 1.0f;
    } else if ((mask & 0xfc0000) && (mask & ByRelation(s_aliveExclude, f.allegiance))) {
        return 0;
    }
    if ((mask & 0x2000000) && f.controlled)
        return 0;
    if ((mask & 0x8000000) && f.allegiance == AV_ALLEGIANCE_SPECIAL)
        *extra = 1.0f;
    return 1;
}

uint32_t CharNameColour(const CharColourFacts& f, bool secondary) {
    uint32_t colour = f.dead                                   ? 0xffa0a0a0
                      : f.allegiance == AV_ALLEGIANCE_HOSTILE ? 0xffff0000
                      : f.allegiance == AV_ALLEGIANCE_SPECIAL ? 0xffa0ff00
                                                              : 0xff00ff00;
    // This comes before the dead colour is used, so a dead player on map kind 0 keeps the player
    // colours.
    if (f.player && f.mapKind == 0) {
        if (f.own)
            return 0xff40ff40;
        return f.playerInfoWord2 < 2 ? 0xff9bbeff : 0xff6060ff;
    }
    if (f.mapKind != 1 || !(f.missionFlags & 0x40000))
        return colour;
    if (f.teamColor) {
        colour = secondary ? ConstColorGetSecondary(f.teamColor) : ConstColorGetPrimary(f.teamColor);
        // The team colour replaces the grey of the dead, so death shows as a darker shade of it.
        return f.dead ? ScaleThreeQuarters(colour) : colour;
    }
    // Reached without a team colour: with two or more teams a hostile character is grey instead of
    // red.
    if (f.teamCount >= 2 && f.allegiance == AV_ALLEGIANCE_HOSTILE)
        return 0xffa0a0a0;
    return colour;
}
