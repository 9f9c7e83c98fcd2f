/*
 * Serialises ground-cover zones into the stripped and the bloated layout, and builds a sample to
 * feed them. Both writers share the helpers for definition bodies, finest models, vertices and the
 * end record, so a change there alters both formats. The chosen fault is applied while writing, to
 * emitted values or to a copy of the first zone, and the input stays untouched. The bloated writer
 * collects sized records in a buffer first, because their size precedes their bytes, and computes
 * a coverage grid per usable zone.
 */
#include "content/ContentZones.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t MAGIC = 0x59220320;
constexpr float    CELL  = 192.0f;

void PutName(ContentBytes* out, const std::u16string& name) {
    for (char16_t c : name)
        ContentPut16(out, c);
    ContentPut16(out, 0);
}

// A model named by two layers counts twice, which keeps this total in step with the entries the
// definition adds to ContentZonesNames.
uint32_t ModelCount(const ContentZoneDef& def) {
    uint32_t m = 0;
    for (const ContentZoneLayer& l : def.layers)
        m += uint32_t(l.models.size());
    return m;
}

// The definitions as both stages lay them out after the id (and the name).
void PutDefBody(const ContentZoneDef& def, ContentZonesFault fault, bool first, ContentBytes* out) {
    // The body is stored by column: one field for all layers, then the next field, so the loops
    // can't be merged. The value faults for spacing, scale, pattern and weight hit every layer of
    // the first definition.
    const uint32_t L = uint32_t(def.layers.size());
    ContentPut32(out, L);
    ContentPut32(out, ModelCount(def));
    for (const ContentZoneLayer& l : def.layers)
        ContentPut32(out, l.fadeKind);
    for (const ContentZoneLayer& l : def.layers)
        ContentPutF32(out, fault == CONTENT_ZONES_SPACING_NAN && first ? std::numeric_limits<float>::quiet_NaN()
                                                                       : l.spacing);
    for (const ContentZoneLayer& l : def.layers)
        ContentPutF32(out, l.clearance);
    for (const ContentZoneLayer& l : def.layers)
        ContentPutF32(out, l.density);
    for (const ContentZoneLayer& l : def.layers)
        ContentPutF32(out, fault == CONTENT_ZONES_SCALE && first ? 0.75f : l.scale);
    for (const ContentZoneLayer& l : def.layers)
        ContentPut8(out, fault == CONTENT_ZONES_PATTERN && first ? 5 : l.pattern);
    for (size_t i = 0; i < def.layers.size(); ++i) {
        // Only the stored count changes; the total above and the weights and flags below keep
        // their real lengths. In the sample the first layer has 2 models, so
        // CONTENT_ZONES_LAYER_COUNTS writes 3 and the layers add up to 5 against a total of 4.
        uint32_t n = uint32_t(def.layers[i].models.size());
        if (first && i == 0 && fault == CONTENT_ZONES_LAYER_COUNTS)
            n += 1;
        if (first && i == 0 && fault == CONTENT_ZONES_LAYER_MODELS_256)
            n = 256;
        ContentPut32(out, n);
    }
    // Weights and flags are written without counts of their own, so each layer needs exactly as
    // many of both as it has models.
    for (const ContentZoneLayer& l : def.layers)
        for (float w : l.weights)
            ContentPutF32(out, fault == CONTENT_ZONES_WEIGHT_INFINITE && first ? INFINITY : w);
    for (const ContentZoneLayer& l : def.layers)
        for (uint32_t f : l.flags)
            ContentPut32(out, f);
}

// The repeated id needs at least two definitions; with one, the output is the same as without the
// fault.
uint32_t DefId(const ContentZones& zones, size_t i, ContentZonesFault fault) {
    if (fault == CONTENT_ZONES_ID_TWICE && i == 1)
        return zones.defs[0].id;
    if (fault == CONTENT_ZONES_ID_HUGE && i == 0)
        return 0x10000000;
    return zones.defs[i].id;
}

void PutModels(const ContentZones& zones, ContentZonesFault fault, ContentBytes* out) {
    ContentBytes r;
    // The count is one byte, so the finest list may hold at most 255 entries.
    ContentPut8(&r, uint8_t(zones.finest.size()));
    // The number of names is the first index out of range: the sample has 7 names, indices 0 to 6,
    // and the fault writes 7.
    const uint32_t names = uint32_t(ContentZonesNames(zones).size());
    for (size_t i = 0; i < zones.finest.size(); ++i)
        ContentPut32(&r, fault == CONTENT_ZONES_MODEL_INDEX && i == 0 ? names : zones.finest[i]);
    // Two codes share a byte, the earlier in the low half: the sample's 5 and 4 give 0x45. An odd
    // count leaves the last high half 0. finestCodes must be as long as finest.
    for (size_t i = 0; i < zones.finest.size(); i += 2) {
        const uint8_t lo = zones.finestCodes[i] & 15;
        const uint8_t hi = i + 1 < zones.finest.size() ? zones.finestCodes[i + 1] & 15 : 0;
        ContentPut8(&r, uint8_t(lo | hi << 4));
    }
    ContentPut8(out, 2);
    ContentPut32(out, uint32_t(r.size()));
    ContentPutBytes(out, r.data(), r.size());
}

// Works on a copy, so one set of zones can be written with many faults. The NaN case needs a zone
// of at least two vertices.
ContentZone FaultyZone(const ContentZone& z, ContentZonesFault fault) {
    ContentZone f = z;
    if (fault == CONTENT_ZONES_ZONE_NO_DEF)
        f.def = 999;
    if (fault == CONTENT_ZONES_ZONE_TWO_VERTICES)
        f.vertices.resize(2);
    if (fault == CONTENT_ZONES_ZONE_NAN_VERTEX)
        f.vertices[1][0] = std::numeric_limits<float>::quiet_NaN();
    return f;
}

void PutVertices(const ContentZone& z, ContentBytes* out) {
    ContentPut32(out, uint32_t(z.vertices.size()));
    for (const auto& v : z.vertices) {
        ContentPutF32(out, v[0]);
        ContentPutF32(out, v[1]);
    }
}

void PutEnd(ContentBytes* out, ContentZonesFault fault) {
    if (fault == CONTENT_ZONES_TRUNCATED)
        return;
    ContentPut8(out, 255);
    ContentPut32(out, 0);
}

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Proper crossing of segments p..p+r and q..q+s (touching ends do not count).
bool SegmentsCross(double px, double py, double rx, double ry, double qx, double qy, double sx, double sy) {
    // Solves p + t r = q + u s. A zero d means parallel segments, which count as not crossing even
    // when they overlap, and the test also avoids the division by zero.
    const double d = Cross(rx, ry, sx, sy);
    if (d == 0)
        return false;
    const double t = Cross(qx - px, qy - py, sx, sy) / d;
    const double u = Cross(qx - px, qy - py, rx, ry) / d;
    return t > 0 && t < 1 && u > 0 && u < 1;
}

// Even-odd test: counts the edges that a ray from the point towards +x meets, so the winding
// doesn't matter. Comparing both ends with the same strict > counts a shared corner once and skips
// horizontal edges, which keeps yj - yi from being 0 in the division.
bool InsidePolygon(const std::vector<std::array<float, 2>>& v, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const double xi = v[i][0], yi = v[i][1], xj = v[j][0], yj = v[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

} // namespace

// The step is 50000 / 65536: code 0 gives -25000, 32768 gives 0 and 65535 about 24999.24.
float ContentZonesAltitude(uint16_t code) {
    return float(code) * 0.762939453125f - 25000.0f;
}

// Repeats are kept, because the finest indices count positions in this list. In the sample
// zones/bush.mdl stands at both 3 and 5.
std::vector<std::u16string> ContentZonesNames(const ContentZones& zones) {
    std::vector<std::u16string> names;
    for (const ContentZoneDef& d : zones.defs)
        for (const ContentZoneLayer& l : d.layers)
            names.insert(names.end(), l.models.begin(), l.models.end());
    return names;
}

void ContentZonesCoverage(const ContentZone& zone, const float mapRect[4], int32_t cells[4],
                          std::vector<uint8_t>* bytes) {
    // Needs at least one vertex, and finite ones, since the bounds are converted to integers
    // below; the bloated writer checks this before the call.
    float b[4] = {zone.vertices[0][0], zone.vertices[0][1], zone.vertices[0][0], zone.vertices[0][1]};
    for (const auto& v : zone.vertices) {
        b[0] = std::min(b[0], v[0]);
        b[1] = std::min(b[1], v[1]);
        b[2] = std::max(b[2], v[0]);
        b[3] = std::max(b[3], v[1]);
    }
    b[0] = std::max(b[0], mapRect[0]);
    b[1] = std::max(b[1], mapRect[1]);
    b[2] = std::min(b[2], mapRect[2]);
    b[3] = std::min(b[3], mapRect[3]);
    cells[0] = int32_t(std::floor(b[0] / CELL));
    cells[1] = int32_t(std::floor(b[1] / CELL));
    // Clipping a zone that lies wholly off the map can put the upper bound below the lower one;
    // the max then gives an empty grid instead of a negative size.
    cells[2] = std::max(int32_t(std::ceil(b[2] / CELL)), cells[0]);
    cells[3] = std::max(int32_t(std::ceil(b[3] / CELL)), cells[1]);
    // Rounds the width up to a multiple of 4 so that each row fills whole bytes. A box from x =
    // 300 to 1000 spans cells 1 to 6, 5 wide, and becomes 8 wide, ending at 9. The added columns
    // may lie past the clipped box.
    cells[2] = cells[0] + ((cells[2] - cells[0] + 3) / 4) * 4;
    const int32_t width = cells[2] - cells[0];
    bytes->assign(size_t(width) * size_t(cells[3] - cells[1]) / 4, 0);
    const size_t n = zone.vertices.size();
    for (int32_t row = cells[1]; row < cells[3]; ++row) {
        for (int32_t col = cells[0]; col < cells[2]; ++col) {
            const double X = double(col) * CELL, Y = double(row) * CELL;
            // Each side is a start point and a direction, the form SegmentsCross takes.
            const double sides[4][4] = {{X, Y, CELL, 0}, {X, Y + CELL, CELL, 0}, {X, Y + CELL, 0, -CELL},
                                        {X + CELL, Y + CELL, 0, -CELL}};
            bool crossed = false;
            for (const auto& s : sides)
                for (size_t i = 0; i < n && !crossed; ++i) {
                    const auto& a = zone.vertices[i];
                    const auto& c = zone.vertices[(i + 1) % n];
                    crossed = SegmentsCross(s[0], s[1], s[2], s[3], a[0], a[1], double(c[0]) - a[0],
                                            double(c[1]) - a[1]);
                }
            // 1 marks a cell whose sides the outline crosses. Otherwise the cell's centre decides
            // between 3, inside, and 0, outside.
            const uint32_t value = crossed ? 1 : InsidePolygon(zone.vertices, X + CELL / 2, Y + CELL / 2) ? 3 : 0;
            // Four cells share a byte, the first in the top bits: index 5 goes to byte 1, shifted
            // by 4, so a 3 there sets 0x30.
            const size_t   index = size_t(row - cells[1]) * size_t(width) + size_t(col - cells[0]);
            (*bytes)[index / 4] |= uint8_t(value << (6 - 2 * (index % 4)));
        }
    }
}

void ContentZonesWriteStripped(const ContentZones& zones, ContentZonesFault fault, ContentBytes* out) {
    ContentPut32(out, fault == CONTENT_ZONES_MAGIC ? MAGIC ^ 1 : MAGIC);
    ContentPut8(out, fault == CONTENT_ZONES_VERSION ? 9 : 10);
    ContentPut8(out, 1);
    ContentPut32(out, 0);
    // The fault adds 1 to the count while the loop still writes the real definitions, so the
    // models record follows where one more definition is announced.
    ContentPut32(out, uint32_t(zones.defs.size()) + (fault == CONTENT_ZONES_DEFS_PAST_END));
    for (size_t i = 0; i < zones.defs.size(); ++i) {
        ContentPut32(out, DefId(zones, i, fault));
        PutName(out, zones.defs[i].name);
        PutDefBody(zones.defs[i], fault, i == 0, out);
    }
    PutModels(zones, fault, out);
    ContentPut8(out, 3);
    ContentPut32(out, 0);
    ContentPut32(out, uint32_t(zones.zones.size()));
    for (size_t i = 0; i < zones.zones.size(); ++i) {
        // Only the first zone can be faulty, so the later ones stay valid after it.
        const ContentZone z = i == 0 ? FaultyZone(zones.zones[i], fault) : zones.zones[i];
        ContentPut32(out, z.def);
        ContentPut8(out, z.seed);
        ContentPut16(out, z.altitudeCode);
        PutVertices(z, out);
    }
    PutEnd(out, fault);
}

void ContentZonesWriteBloated(const ContentZones& zones, const float mapRect[4], ContentZonesFault fault,
                              ContentBytes* out) {
    ContentPut32(out, fault == CONTENT_ZONES_MAGIC ? MAGIC ^ 1 : MAGIC);
    ContentPut32(out, fault == CONTENT_ZONES_VERSION ? 9 : 10);
    ContentBytes r;
    ContentPut32(&r, uint32_t(zones.defs.size()) + (fault == CONTENT_ZONES_DEFS_PAST_END));
    for (size_t i = 0; i < zones.defs.size(); ++i) {
        ContentPut32(&r, DefId(zones, i, fault));
        PutDefBody(zones.defs[i], fault, i == 0, &r);
    }
    ContentPut8(out, 1);
    ContentPut32(out, uint32_t(r.size()));
    ContentPutBytes(out, r.data(), r.size());
    PutModels(zones, fault, out);

    // The buffer is reused for the zones record, so the definitions must already be in the output.
    r.clear();
    ContentBytes coverage;
    ContentPut32(&r, uint32_t(zones.zones.size()));
    for (size_t i = 0; i < zones.zones.size(); ++i) {
        const ContentZone z = i == 0 ? FaultyZone(zones.zones[i], fault) : zones.zones[i];
        ContentPut32(&r, z.def);
        ContentPut8(&r, z.seed);
        ContentPutF32(&r, ContentZonesAltitude(z.altitudeCode));
        PutVertices(z, &r);
        int32_t              cells[4] = {};
        std::vector<uint8_t> grid;
        // A NaN can't be converted to an integer cell, so finiteness is settled before the
        // coverage is computed.
        bool finite = true;
        for (const auto& v : z.vertices)
            finite = finite && std::isfinite(v[0]) && std::isfinite(v[1]);
        // Zones the import skips get no grid.
        uint32_t offset = 0;
        // A zone failing this test is still written, with offset 0 and four zero cells. One that
        // names an unknown definition passes and gets its grid.
        if (z.vertices.size() >= 3 && z.vertices.size() <= 100 && finite) {
            ContentZonesCoverage(z, mapRect, cells, &grid);
            // The offset is in bytes and is taken before this zone's grid is appended below, so it
            // points at the grid's first byte.
            offset = uint32_t(coverage.size());
        }
        if (i == 0 && fault == CONTENT_ZONES_COVERAGE_OFFSET)
            offset = 0x7FFFFFF0;
        // Widened after the grid was made, so the cell bounds no longer match the bytes stored,
        // nor a multiple of 4.
        if (i == 0 && fault == CONTENT_ZONES_COVERAGE_WIDTH)
            cells[2] += 3;
        ContentPut32(&r, offset);
        for (int32_t c : cells)
            ContentPut32(&r, uint32_t(c));
        coverage.insert(coverage.end(), grid.begin(), grid.end());
    }
    ContentPut8(out, 3);
    ContentPut32(out, uint32_t(r.size()));
    ContentPutBytes(out, r.data(), r.size());
    ContentPut8(out, 4);
    ContentPut32(out, uint32_t(coverage.size()));
    ContentPutBytes(out, coverage.data(), coverage.size());
    PutEnd(out, fault);
}

ContentZones ContentZonesSample(const float mapRect[4]) {
    ContentZones s;
    ContentZoneDef grass;
    grass.id   = 1;
    grass.name = u"meadow";
    ContentZoneLayer tufts;  // level 0: the clusters' grass
    tufts.spacing = 6.5f;
    tufts.density = 0.9f;
    tufts.models  = {u"zones/tuft.mdl", u"zones/clover.mdl"};
    // Cumulative, so the steps are the shares: 0.7 for the first model and 0.3 for the second.
    tufts.weights = {0.7f, 1.0f};
    tufts.flags   = {0, 0};
    ContentZoneLayer flowers;  // level 1
    flowers.spacing  = 12.25f;
    flowers.density  = 0.8f;
    flowers.scale    = 0.25f;
    flowers.pattern  = 1;
    flowers.fadeKind = 2;
    flowers.models   = {u"zones/flower.mdl"};
    flowers.weights  = {1.0f};
    flowers.flags    = {0x4};
    ContentZoneLayer bushes;  // level 2
    bushes.spacing   = 30.5f;
    bushes.clearance = 20;
    bushes.density   = 0.6f;
    bushes.scale     = 0.2f;
    bushes.pattern   = 2;
    bushes.models    = {u"zones/bush.mdl"};
    bushes.weights   = {1.0f};
    bushes.flags     = {0x20};
    grass.layers     = {tufts, flowers, bushes};
    ContentZoneDef rocks;
    rocks.id   = 2;
    rocks.name = u"scree";
    ContentZoneLayer stones;  // level 3
    stones.spacing   = 60;
    stones.clearance = 40;
    stones.density   = 0.7f;
    stones.scale     = 0.5f;
    stones.pattern   = 3;
    stones.models    = {u"zones/stone.mdl", u"zones/bush.mdl"};
    stones.weights   = {0.5f, 0.9f};  // a draw above 0.9 falls back to the last
    stones.flags     = {0x8 | 0x800, 0};
    ContentZoneLayer boulders;  // level 4
    boulders.spacing   = 120;
    boulders.clearance = 60;
    boulders.density   = 1.0f;
    boulders.scale     = 0.1f;
    boulders.pattern   = 4;
    boulders.models    = {u"zones/boulder.mdl"};
    boulders.weights   = {1.0f};
    boulders.flags     = {0};
    rocks.layers       = {stones, boulders};
    s.defs             = {grass, rocks};
    // Positions in ContentZonesNames: the tuft and the clover of the first layer.
    s.finest           = {0, 1};
    s.finestCodes      = {5, 4};
    // Clockwise outlines (inside on the right) well inside the map, their
    // corners off the 192-unit grid.
    const float w = mapRect[2] - mapRect[0], h = mapRect[3] - mapRect[1];
    // Takes fractions of the map's width and height; values below 0 or above 1 land outside it.
    // The small offsets keep corners off the cell lines, where crossing tests would only touch.
    auto at = [&](float fx, float fy) { return std::array<float, 2>{mapRect[0] + fx * w + 0.37f, mapRect[1] + fy * h + 0.61f}; };
    ContentZone meadow;
    meadow.def      = 1;
    meadow.seed     = 17;
    meadow.vertices = {at(0.05f, 0.1f), at(0.1f, 0.85f), at(0.3f, 0.6f), at(0.5f, 0.9f), at(0.55f, 0.15f)};
    ContentZone scree;
    scree.def      = 2;
    scree.seed     = 200;
    scree.vertices = {at(0.6f, 0.2f), at(0.62f, 0.8f), at(0.95f, 0.85f), at(0.75f, 0.5f), at(0.9f, 0.15f)};
    ContentZone wide;  // reaches past the map: its grid is clipped
    wide.def      = 2;
    wide.seed     = 3;
    // The lowest code, decoded as -25000.
    wide.altitudeCode = 0;
    wide.vertices = {at(-0.2f, 0.9f), at(0.4f, 1.2f), at(0.2f, 0.7f)};
    s.zones       = {meadow, scree, wide};
    return s;
}
