/*
 * Builds small flat-coloured models in code, plus the one texture that colours them all. The arg
 * picks the output in ContentWriteMapFlag: the texture is painted band by band, while a model is
 * gathered face by face in a Mesh, laid into a keyless scene file by StillModel and then
 * serialised. Mesh and texture agree only through the band numbers, so the painted rows and the
 * coordinates set in Face have to keep the same layout.
 */
#include "content/ContentMapFlag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvFlag.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "content/ContentTexture.h"

namespace {

// The texture: one column of bands, each of these many rows, one colour each
// (the flags' in flag order, then the pole's and the cursor's).
constexpr uint32_t BAND_ROWS = 8, BANDS = CONTENT_MAP_FLAG_MODELS + 2, SIDE = 16, ROWS = 128;
// Ten bands of 8 rows take 80 of the 128 rows; a band past the end would get a texture coordinate
// above 1.
static_assert(BANDS * BAND_ROWS <= ROWS);
constexpr uint32_t BAND_POLE = CONTENT_MAP_FLAG_MODELS, BAND_CURSOR = CONTENT_MAP_FLAG_MODELS + 1;

uint32_t BandColour(uint32_t band) {
    if (band < CONTENT_MAP_FLAG_MODELS)
        return CONTENT_MAP_FLAG_COLOURS[band];
    return band == BAND_POLE ? CONTENT_MAP_FLAG_POLE : CONTENT_MAP_FLAG_CURSOR;
}

using V3 = std::array<float, 3>;

// A mesh as the faces are added: every face its own corners, so that its
// normal is its own; every corner at the middle of its colour's band.
struct Mesh {
    ContentModelGeoset g;
    // Face appends to coords[0], so the one coordinate set has to exist, empty, before the first
    // face.
    Mesh() { g.coords.assign(1, {}); }
    // Needs at least three corners, in order round a flat convex outline, the first three not in
    // line: the normal is the cross product of two edges from corner 0, and a zero length would be
    // divided by.
    void Face(const std::vector<V3>& corners, uint32_t band) {
        const V3 a = corners[0], b = corners[1], c = corners[2];
        const V3 e{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        V3          n{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& k : n)
            k /= length;
        const uint16_t first = uint16_t(g.positions.size());
        // The middle row keeps the sample away from the neighbouring colours: band 8, the pole's,
        // gives (64 + 4) / 128 = 0.53125.
        const float    v     = (float(band * BAND_ROWS) + BAND_ROWS / 2.0f) / float(ROWS);
        for (const V3& p : corners) {
            g.positions.push_back(p);
            g.normals.push_back(n);
            g.coords[0].push_back({0.5f, v});
        }
        // A fan round the face's own first corner: a quad whose first vertex is 4 gives the
        // triangles 4, 5, 6 and 4, 6, 7.
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            g.indices.insert(g.indices.end(), {first, uint16_t(first + k), uint16_t(first + k + 1)});
    }
    // An upright prism of `sides` round (x, y) from height `low` to `high`
    // (the world's z points down: up is -z), capped at both ends.
    void Prism(float x, float y, float radius, uint32_t sides, float low, float high, uint32_t band) {
        std::vector<V3> bottom, top;
        for (uint32_t s = 0; s < sides; ++s) {
            const float a = 6.2831853f * float(s) / float(sides);
            bottom.push_back({x + radius * std::cos(a), y + radius * std::sin(a), -low});
            top.push_back({x + radius * std::cos(a), y + radius * std::sin(a), -high});
        }
        for (uint32_t s = 0; s < sides; ++s) {
            const uint32_t t = (s + 1) % sides;
            Face({bottom[s], bottom[t], top[t], top[s]}, band);
        }
        Face(top, band);
        // The bottom ring is walked backwards so that its winding and normal are opposite to the
        // top cap's.
        Face(std::vector<V3>(bottom.rbegin(), bottom.rend()), band);
    }
};

// Sequence times count 10 microseconds.
constexpr float SEQUENCE_TICKS = 100000;

// The scene prop's skeleton standing still: its bones without keys, one
// sequence of the given length without markers, every vertex on the root.
void StillModel(Mesh& mesh, float seconds, ContentModelFile* file) {
    // This call comes first because the lines below strip or replace parts of what it puts into
    // the file.
    ContentModelScene(file, CONTENT_MAP_FLAG_TEXTURE, true);
    file->planeGroups.clear();
    file->pathRecords.clear();
    file->collisionRecords = 0;
    file->collisionGroups  = 0;
    file->cameras          = 0;
    ContentModelSkeleton& s = file->skeleton;
    for (ContentModelBone& b : s.bones) {
        b.posTimes.clear(), b.positions.clear();
        b.rotTimes.clear(), b.rotCodes.clear();
        b.scaleTimes.clear(), b.scales.clear();
    }
    s.markerTimes.clear();
    s.markerCodes.clear();
    s.list3Keys.clear();
    s.texAnims = 0;
    // The length is in ticks: the cursor's 0.75 seconds become 75000.
    s.sequences = {{1, 0, uint32_t(std::lround(seconds * SEQUENCE_TICKS)), 0, 0, 0, 1.0f}};
    // One group spans all the vertices, so the count has to be taken after the last Face; a flag
    // has 54, the pole's 36 and the pennant's 18.
    mesh.g.groupSizes      = {uint16_t(mesh.g.positions.size())};
    mesh.g.transformCounts = {1};
    mesh.g.transforms      = {0};
    // Seen from every side: both faces drawn, opaque.
    file->geometry.geosets  = {mesh.g};
    file->geometry.mtlFlags = 0x3;
    file->geometry.stageOp  = 0;
}

void FlagModel(uint32_t flag, ContentModelFile* file) {
    Mesh mesh;
    mesh.Prism(0, 0, CONTENT_MAP_FLAG_POLE_RADIUS, 6, 0, CONTENT_MAP_FLAG_HEIGHT, BAND_POLE);
    // The pennant: a flat wedge off the pole's top along +x.
    const float top = -CONTENT_MAP_FLAG_HEIGHT, low = top + CONTENT_MAP_FLAG_PENNANT_DROP, r = CONTENT_MAP_FLAG_POLE_RADIUS;
    // With z pointing down, the pennant's edge at the pole runs from -110 to -80 and its tip lies
    // at x 34.5, z -95; d is half its thickness.
    const float tip = r + CONTENT_MAP_FLAG_PENNANT, mid = (top + low) / 2, d = 2;
    const V3 a{r, -d, top}, b{r, -d, low}, c{tip, -d, mid}, a2{r, d, top}, b2{r, d, low}, c2{tip, d, mid};
    mesh.Face({a, b, c}, flag);
    // The far side lists its corners the other way round from the near one, so that the two
    // normals point in opposite directions.
    mesh.Face({a2, c2, b2}, flag);
    mesh.Face({a, a2, b2, b}, flag);
    mesh.Face({a, c, c2, a2}, flag);
    mesh.Face({b, b2, c2, c}, flag);
    StillModel(mesh, 1, file);
    // The cylinder has the pole's radius and height and leaves the pennant out; it is set after
    // StillModel, which has the whole file filled in.
    file->skeleton.cylinders = {{0, CONTENT_MAP_FLAG_POLE_RADIUS, CONTENT_MAP_FLAG_HEIGHT, 0}};
}

void CursorModel(ContentModelFile* file) {
    Mesh        mesh;
    const float h = CONTENT_TARGET_CURSOR_HALF, low = -CONTENT_TARGET_CURSOR_LOW, high = -CONTENT_TARGET_CURSOR_HIGH;
    const V3    point{0, 0, low};
    const V3    corners[4] = {{-h, -h, high}, {h, -h, high}, {h, h, high}, {-h, h, high}};
    for (uint32_t s = 0; s < 4; ++s)
        mesh.Face({point, corners[(s + 1) % 4], corners[s]}, BAND_CURSOR);
    mesh.Face({corners[0], corners[1], corners[2], corners[3]}, BAND_CURSOR);
    StillModel(mesh, CONTENT_TARGET_CURSOR_SECONDS, file);
    file->skeleton.cylinders = {{0, CONTENT_TARGET_CURSOR_HALF, CONTENT_TARGET_CURSOR_HIGH, 0}};
}

// Built on the first call and kept for the program's life, so pointers into it stay valid. Each
// row's index equals its arg: flags 0 to 7, the cursor 8, the texture 9.
const std::vector<ContentMapFlagRow>& Rows() {
    static const std::vector<ContentMapFlagRow> rows = [] {
        static const char* const names[CONTENT_MAP_FLAG_MODELS] = {
            "map-flag-party.mdl",  "map-flag-hero-1.mdl", "map-flag-hero-2.mdl", "map-flag-hero-3.mdl",
            "map-flag-hero-4.mdl", "map-flag-hero-5.mdl", "map-flag-hero-6.mdl", "map-flag-hero-7.mdl"};
        std::vector<ContentMapFlagRow> out;
        for (uint32_t flag = 0; flag < CONTENT_MAP_FLAG_MODELS; ++flag)
            out.push_back({names[flag], AvFlagModelFileId(flag), flag});
        out.push_back({"target-cursor.mdl", AvSelectTargetCursorFileId(), CONTENT_MAP_FLAG_ARG_CURSOR});
        out.push_back({"map-flag-colours.atex", CONTENT_MAP_FLAG_TEXTURE, CONTENT_MAP_FLAG_ARG_TEXTURE});
        return out;
    }();
    return rows;
}

}  // namespace

const ContentMapFlagRow* ContentMapFlagRows(uint32_t* count) {
    *count = uint32_t(Rows().size());
    return Rows().data();
}

// Draws nothing from the random source. An arg past the texture's wraps round to a flag: 10 gives
// flag 2.
void ContentWriteMapFlag(ContentRng&, uint32_t arg, ContentBytes* out) {
    if (arg == CONTENT_MAP_FLAG_ARG_TEXTURE) {
        // Rows 80 to 127 lie below the last band and repeat its colour: row 100 gives 12, held to
        // 9.
        ContentWriteAtexTexels(
            SIDE, ROWS, [](uint32_t, uint32_t y) { return BandColour(std::min(y / BAND_ROWS, BANDS - 1)); }, out);
        return;
    }
    ContentModelFile file;
    if (arg == CONTENT_MAP_FLAG_ARG_CURSOR)
        CursorModel(&file);
    else
        FlagModel(arg % CONTENT_MAP_FLAG_MODELS, &file);
    ContentModelWrite(file, out);
}
