// The agents' ground art of the content set, under the file ids the agent
// view loads it by: the blob shadow (a soft grey disc on black, its strength
// in the colour, which the ground is darkened by, and in alpha), the plain
// footprint (a blue sole and heel on white) and the lit prints' atlas of
// normals (4 x 2 cells of 16 x 16, each the plain print's sole and heel
// pressed into the ground: rgb 0.5 + 0.5 n with n the slope of the print's
// rim, x along the cell's columns and y along its rows, alpha over the print
// and its rim; the lower row's cells pressed twice as steep). Texture files
// (ATEX, DXT5, top level only).
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_AGENT_ART_BLOB_FILE  = 9087;
constexpr uint32_t CONTENT_AGENT_ART_PRINT_FILE = 87548;
constexpr uint32_t CONTENT_AGENT_ART_BUMP_FILE  = 191423;

enum ContentAgentArtKind : uint32_t {
    CONTENT_AGENT_ART_BLOB,
    CONTENT_AGENT_ART_PRINT,
    CONTENT_AGENT_ART_BUMP,
    CONTENT_AGENT_ART_KINDS,
};
constexpr uint32_t CONTENT_AGENT_ART_BLOB_SIDE  = 64;
// The blob's grey (and alpha) at its centre; it falls to 0 at the inscribed circle.
constexpr uint32_t CONTENT_AGENT_ART_BLOB_STRENGTH = 0xFF;
constexpr uint32_t CONTENT_AGENT_ART_PRINT_SIDE = 16;
constexpr uint32_t CONTENT_AGENT_ART_PRINT_SOLE = 0xFF3060C0;
constexpr uint32_t CONTENT_AGENT_ART_BUMP_WIDTH  = 64, CONTENT_AGENT_ART_BUMP_HEIGHT = 32;

// The ARGB texel at column x, row y (row 0 first) of the kind.
uint32_t ContentAgentArtTexel(uint32_t kind, uint32_t x, uint32_t y);
void     ContentWriteAgentArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
