// What a character is to the local player, as the interface asks it: the
// relation tests of TestFlags and the name colour. Both take the facts they
// read as a record, so the view gathers them and the rules stay plain.
#pragma once
#include <cstdint>

// Relation codes (m_allegiance); 7 answers for an agent without a view.
constexpr uint8_t AV_ALLEGIANCE_HOSTILE = 3;
constexpr uint8_t AV_ALLEGIANCE_SPECIAL = 6;
constexpr uint8_t AV_ALLEGIANCE_NONE    = 7;

struct CharFlagFacts {
    uint32_t classFlags;
    uint8_t  allegiance;    // 1..6
    bool     player;
    bool     linkedType3;   // m_charFlags 0x2
    uint32_t viewType;      // m_type of the base view
    bool     dead;          // m_charFlags 0x8
    uint32_t status;
    bool     controlled;
};
// 1 when the character passes the mask's relation tests, else 0; *extra as
// the mask asks (1.0 for dead bodies and code 6 where the mask says so).
uint32_t CharTestFlags(const CharFlagFacts& facts, uint32_t mask, float* extra);

struct CharColourFacts {
    bool     dead;
    uint8_t  allegiance;
    bool     player;
    bool     own;
    uint32_t mapKind;
    uint32_t playerInfoWord2;  // the second word of the player's info block
    uint32_t missionFlags;
    uint8_t  teamColor;        // 0 none
    uint32_t teamCount;
};
uint32_t CharNameColour(const CharColourFacts& facts, bool secondary);
