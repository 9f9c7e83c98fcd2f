// The sound engine's environment init file: UTF-16 little-endian profile text
// with its byte-order mark, one bracketed section per reverb preset (numbered
// from 0 in file order; the names are not read) and the keys RoomEffect,
// RoomEffectHF, RoomEffectLF, Reflections and Reverb (integers, hundredths of
// a decibel), RoomRolloffFactor, DecayTime, DecayHFRatio, DecayLFRatio,
// ReflectionsDelay, EchoTime, EchoDepth, ModulationTime, ModulationDepth,
// ReverbDelay, EnvironmentDiffusion and AirAbsorptionHF (decimals), and
// ReflectionsPan and ReverbPan (three decimals, comma-separated).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentBytes.h"

struct ContentSndEnvironment {
    std::string name;
    // Keys as written, in order; values are text so that malformed ones can be written too.
    std::vector<std::pair<std::string, std::string>> keys;
};

void ContentSndEnvironmentFile(const std::vector<ContentSndEnvironment>& presets, ContentBytes* out);
// Rooms of the game: "generic" (no keys: every default), "hall", "cave",
// "forest", "underwater" and "stone corridor", with values drawn from rng
// inside their ranges.
void ContentWriteSndEnvironments(ContentRng& rng, ContentBytes* out);

enum ContentSndEnvironmentFault : uint32_t {
    CONTENT_SND_ENV_OUT_OF_RANGE,  // every value past its maximum or minimum
    CONTENT_SND_ENV_NOT_FINITE,    // "nan", "inf" and "1e999" for decimals
    CONTENT_SND_ENV_BAD_NUMBERS,   // words and empty values
    CONTENT_SND_ENV_SHORT_PANS,    // one value where three are read
    CONTENT_SND_ENV_NO_SECTIONS,   // keys before any section (a preset of its own)
    CONTENT_SND_ENV_CUT,           // the file ends in a section name
    CONTENT_SND_ENV_FAULTS,
};
void ContentWriteSndEnvironmentMalformed(ContentSndEnvironmentFault fault, ContentBytes* out);
