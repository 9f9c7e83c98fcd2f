/*
 * Builds the reverb preset file as profile text, in one well-formed variant and several
 * deliberately damaged ones. Both writers fill a list of presets, each a name with its keys, and
 * hand it to ContentSndEnvironmentFile, which alone turns the list into UTF-16 lines. Values
 * become text before they reach it, so a broken value takes the same path as a good one. List
 * order matters, because a preset is known by its position.
 */
#include "content/ContentSndEnvironment.h"

#include <cstdio>

namespace {

// Three decimals are kept, so 0.0754 becomes "0.075". The point follows the C locale, which stays
// "." unless the program sets another one.
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

std::string Whole(int64_t value) {
    char text[24];
    // The cast matches %lld where int64_t is a plain long. The longest value, with its sign, takes
    // 20 characters and the ending zero, which fits 24.
    std::snprintf(text, sizeof(text), "%lld", (long long)value);
    return text;
}

// A value in lo..hi.
double Between(ContentRng& rng, double lo, double hi) {
    // For 0.3 to 8, a draw of 0.5 gives 0.3 + 7.7 * 0.5 = 4.15.
    return lo + (hi - lo) * rng.Unit();
}

}  // namespace

void ContentSndEnvironmentFile(const std::vector<ContentSndEnvironment>& presets, ContentBytes* out) {
    // The mark has to be the first thing in the file, so callers pass an empty buffer.
    ContentPut16(out, 0xFEFF);
    ContentPutUtf16Line(out, "; Reverb presets, numbered from 0 in this order");
    for (const ContentSndEnvironment& p : presets) {
        // A preset without a name writes its keys with no section line above them, which
        // CONTENT_SND_ENV_NO_SECTIONS uses.
        if (!p.name.empty())
            ContentPutUtf16Line(out, "[" + p.name + "]");
        for (const auto& key : p.keys)
            ContentPutUtf16Line(out, key.first + "=" + key.second);
    }
}

void ContentWriteSndEnvironments(ContentRng& rng, ContentBytes* out) {
    std::vector<ContentSndEnvironment> presets = {{"generic", {}}};
    for (const char* name : {"hall", "cave", "forest", "underwater", "stone corridor"}) {
        ContentSndEnvironment p;
        p.name = name;
        // A braced list is evaluated from left to right, so inserting or moving a key changes the
        // values drawn after it. The cast comes before the minus to keep the negation signed.
        p.keys = {
            {"RoomEffect", Whole(-int32_t(rng.Below(3000)))},
            {"RoomEffectHF", Whole(-int32_t(rng.Below(4000)))},
            {"RoomEffectLF", Whole(-int32_t(rng.Below(1000)))},
            {"RoomRolloffFactor", Decimal(Between(rng, 0, 2))},
            {"DecayTime", Decimal(Between(rng, 0.3, 8))},
            {"DecayHFRatio", Decimal(Between(rng, 0.2, 1.5))},
            {"DecayLFRatio", Decimal(Between(rng, 0.5, 1.5))},
            {"Reflections", Whole(-int32_t(rng.Below(4000)))},
            {"ReflectionsDelay", Decimal(Between(rng, 0, 0.1))},
            {"ReflectionsPan", Decimal(Between(rng, -1, 1)) + "," + Decimal(Between(rng, -1, 1)) + ",0"},
            {"EchoTime", Decimal(Between(rng, 0.075, 0.25))},
            {"EchoDepth", Decimal(Between(rng, 0, 1))},
            {"ModulationTime", Decimal(Between(rng, 0.04, 4))},
            {"ModulationDepth", Decimal(Between(rng, 0, 1))},
            {"Reverb", Whole(int32_t(rng.Below(3000)) - 2000)},
            {"ReverbDelay", Decimal(Between(rng, 0, 0.1))},
            {"ReverbPan", "0," + Decimal(Between(rng, -1, 1)) + ",0"},
            {"EnvironmentDiffusion", Decimal(Between(rng, 0, 1))},
            {"AirAbsorptionHF", Decimal(Between(rng, -10, 0))},
        };
        presets.push_back(p);
    }
    ContentSndEnvironmentFile(presets, out);
}

void ContentWriteSndEnvironmentMalformed(ContentSndEnvironmentFault fault, ContentBytes* out) {
    std::vector<ContentSndEnvironment> p = {{"generic", {}}};
    switch (fault) {
        case CONTENT_SND_ENV_OUT_OF_RANGE:
            p.push_back({"loud", {{"RoomEffect", "500"}, {"RoomEffectHF", "-20000"}, {"DecayTime", "99"},
                                  {"Reflections", "2147483647"}, {"ReflectionsPan", "4,-4,0.5"},
                                  {"EchoTime", "0.001"}, {"Reverb", "-2147483648"}, {"AirAbsorptionHF", "-500"}}});
            break;
        case CONTENT_SND_ENV_NOT_FINITE:
            p.push_back({"odd", {{"DecayTime", "nan"}, {"DecayHFRatio", "inf"}, {"EchoDepth", "1e999"},
                                 {"ReverbPan", "nan,-inf,0"}, {"RoomRolloffFactor", "-1e999"}}});
            break;
        case CONTENT_SND_ENV_BAD_NUMBERS:
            p.push_back({"words", {{"RoomEffect", "quiet"}, {"DecayTime", ""}, {"Reverb", "x12"}}});
            break;
        case CONTENT_SND_ENV_SHORT_PANS:
            p.push_back({"pans", {{"ReflectionsPan", "0.5"}, {"ReverbPan", ""}}});
            break;
        case CONTENT_SND_ENV_NO_SECTIONS:
            // Replaces the whole list, "generic" included, so that no section line precedes the
            // keys.
            p = {{"", {{"RoomEffect", "-100"}, {"DecayTime", "3"}}}};
            break;
        case CONTENT_SND_ENV_CUT:
        case CONTENT_SND_ENV_FAULTS:
            // The cut below counts back from the end of exactly this text, so changing the name or
            // the key means recounting it.
            p.push_back({"cave", {{"DecayTime", "3"}}});
            break;
    }
    ContentSndEnvironmentFile(p, out);
    if (fault == CONTENT_SND_ENV_CUT)
        out->resize(out->size() - 2 * 18);  // "ve]\r\nDecayTime=3\r\n": the file ends in "[ca"
}
