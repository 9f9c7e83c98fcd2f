/*
 * Builds two ready-made environments as plain row tables and serialises an environment into a
 * tagged byte stream, either well formed or broken in one chosen way. Rows refer to one another
 * only by position: the base and the local records hold row numbers into the eight group tables,
 * tags and polygons hold local record numbers, and texture fields hold positions in the name list.
 * Reordering a table or the names therefore means renumbering whatever points into it. The writer
 * works on its own copy, changes a value there for some faults, and bends or cuts the stream for
 * the others.
 */
#include "content/ContentEnv.h"

#include <limits>

namespace {

// The first eight values serve twice, as record tags and as positions in ContentEnvRows, so
// baseRows[FOG] is the base's fog row. Since stopAfter is compared with the later ones, their
// numeric order must stay the order of writing.
enum : uint8_t { CLOUD, POST, FOG, LIGHT, AUX, SKY, WATER, WIND, BASE, LOCALS, TAGS = 11, POLYGONS, END = 255 };

void PutColor(ContentBytes* out, const uint8_t c[3]) {
    for (int i = 0; i < 3; ++i)
        ContentPut8(out, c[i]);
}

// Writes no count: the eight indices always take 16 bytes.
void PutRows(ContentBytes* out, const ContentEnvRows& rows) {
    for (uint16_t r : rows)
        ContentPut16(out, r);
}

// The count is cut to 16 bits, so a table may hold at most 65535 rows. An empty table still writes
// its tag and a zero count. The callback must append to the same buffer, one row per call.
template <class T, class Put>
void Table(ContentBytes* out, uint8_t tag, const std::vector<T>& rows, Put put) {
    ContentPut8(out, tag);
    ContentPut16(out, uint16_t(rows.size()));
    for (const T& row : rows)
        put(row);
}

}  // namespace

// The order is fixed by the numbers in ContentEnvMake: skies use 0 to 5, the second cloud row 6,
// the second aux row 7 and the first water row 8 and 9.
std::vector<std::u16string> ContentEnvNames() {
    return {u"sky/ramp-day.dds",  u"sky/clouds-high.dds", u"sky/clouds-low.dds", u"sky/sun.dds",
            u"sky/ramp-dusk.dds", u"sky/clouds-storm.dds", u"env/cloud-shadow.dds", u"env/aux-marker",
            u"water/pattern.dds", u"water/perturb.dds"};
}

void ContentEnvMake(float x0, float y0, float x1, float y1, ContentEnv* e) {
    *e = ContentEnv();
    // Row 0 of each table is what records that keep the base's group read.
    e->clouds = {{255, 0, 1600, 51, 128, 0xFFFF}, {200, 40, 2400, 120, 60, 6}};
    e->posts  = {{0, 255, 0, {255, 255, 255}}, {64, 230, 90, {40, 90, 200}}};
    e->fogs   = {{{0xC0, 0x90, 0x70}, 5000, 15000, 1000, 1000}, {{0x50, 0x60, 0x70}, 800, 6000, -200, 3000}};
    e->lights = {{{0xFF, 0xC8, 0xC8}, 179, {0x80, 0xFF, 0xFF}, 205}, {{0x40, 0x40, 0x90}, 60, {0x60, 0x90, 0xF0}, 150}};
    e->auxes  = {0xFFFF, 7};
    e->skies  = {{255, {0, 1, 2}, 3, 40, 32768, 32768, 0, 0},
                 {128, {0, 1, 2}, 3, 40, 40000, 30000, 30, 12},
                 {200, {4, 5, 0xFFFF}, 0xFFFF, 0, 32768, 49152, 0, 200}};
    ContentEnvWater w{1, 7, {0, 0, 0}, 0, {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 0xC080B0D0, 0x60808080, 8, 9};
    ContentEnvWater w2 = w;
    // Only the fields set here and on the next line differ from the first water row; the
    // perturbation name 9 is shared, while the pattern becomes none.
    w2.kind = 2, w2.flags = 0xFD, w2.level = -40.5f, w2.params[0] = 3.25f, w2.params[6] = 0.75f;
    w2.absorption = 0x80204060, w2.pattern = 0xFFFF;
    e->waters  = {w, w2};
    e->winds   = {{0, 0, 0, 0}, {64, 65, 128, 255}};
    // The sixth entry is the sky group, so the base reads sky row 1 and row 0 of every other
    // table.
    e->baseRows = {0, 0, 0, 0, 0, 1, 0, 0};
    e->sunAngle = 32;
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    e->locals = {
        // A foggy hollow and a stormy corner, each a circle.
        {{1, 0, 1, 0, 0, 0, 0, 0}, int32_t(x0 + 1500), int32_t(y0 + 1500), 600, 1400},
        {{0, 1, 0, 1, 1, 2, 1, 1}, int32_t(x1 - 2000), int32_t(y1 - 2000), 800, 1800},
        // A lake shore given as a polygon (its centre and outer radius come
        // from the corners), and a record kept for a scripted fade.
        {{0, 0, 1, 0, 0, 0, 1, 0}, int32_t(cx), int32_t(cy), 300, 1},
        {{1, 1, 1, 1, 0, 2, 0, 1}, 0, 0, 0, 0},
    };
    // Tag 1 names the last local record, tag 2 the base through 0xFFFF, and tag 3 the stormy
    // corner, the only one with a flag set.
    e->tags     = {{1, 3, 0}, {2, 0xFFFF, 0}, {3, 1, 1}};
    // Both triangles carry index 2, so they belong to the same lake shore record.
    e->polygons = {{2, {{cx - 900, cy - 600}, {cx + 900, cy - 700}, {cx + 1000, cy + 600}}},
                   {2, {{cx + 100, cy + 900}, {cx - 800, cy + 700}, {cx - 1100, cy + 100}}}};
}

// The reset leaves baseRows at zero, which suits tables of a single row. Locals and tags stay
// empty but are still written, each with a zero count.
void ContentEnvMakeScene(uint16_t skyRamp, ContentEnv* e) {
    *e        = ContentEnv();
    e->clouds = {{0, 0, 1600, 0, 0, 0xFFFF}};
    e->posts  = {{0, 255, 0, {255, 255, 255}}};
    // A fog end of 0 turns the fog off; so does a haze that does not grow.
    e->fogs   = {{{0xA0, 0x80, 0x60}, 0, 0, 0, 0}};
    // Blue, green, red: intensity 252 / 256 on the second colour, 109 / 256
    // on the first, the sun at 30 / 256 of a turn.
    e->lights = {{{208, 229, 225}, 252, {96, 30, 54}, 109}};
    e->auxes  = {0xFFFF};
    e->skies  = {{255, {skyRamp, 0xFFFF, 0xFFFF}, 0xFFFF, 0, 32768, 32768, 0, 255}};
    // The water far below the ground: no frame of the scene sees it.
    e->waters = {{0, 0, {0, 0, 0}, -100000, {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 0xC080B0D0, 0x60808080, 0xFFFF, 0xFFFF}};
    e->winds  = {{0, 0, 0, 0}};
    e->sunAngle     = 30;
    e->withPolygons = false;
}

// Faults that edit the last sky, water, local, tag or polygon need that table to be non-empty,
// because back() is called unchecked. ContentEnvMake fills them all; ContentEnvMakeScene leaves
// locals, tags and polygons empty. nameCount is used only by the name fault.
void ContentEnvWrite(const ContentEnv& src, ContentEnvFault fault, uint32_t nameCount, ContentBytes* out) {
    ContentEnv e = src;
    switch (fault) {
    // Rows count from 0, so the table's size is the first index out of range: with two fog rows
    // the base gets 2. The other index faults below work the same way.
    case CONTENT_ENV_BASE_ROW_BEYOND: e.baseRows[FOG] = uint16_t(e.fogs.size()); break;
    case CONTENT_ENV_LOCAL_ROW_BEYOND: e.locals.back().rows[WIND] = uint16_t(e.winds.size()); break;
    case CONTENT_ENV_WATER_KIND_4: e.waters.back().kind = 4; break;
    case CONTENT_ENV_WATER_NAN: e.waters.back().params[4] = std::numeric_limits<float>::quiet_NaN(); break;
    case CONTENT_ENV_NAME_BEYOND: e.skies.back().texture[1] = uint16_t(nameCount); break;
    case CONTENT_ENV_TAG_INDEX_BEYOND: e.tags.back().index = uint16_t(e.locals.size()); break;
    case CONTENT_ENV_POLYGON_INDEX_BEYOND: e.polygons.back().envIndex = uint16_t(e.locals.size()); break;
    // The corner count is written from this vector, so count and data agree and the number of
    // corners is the only thing wrong.
    case CONTENT_ENV_POLYGON_TWO_CORNERS: e.polygons.back().corners.resize(2); break;
    default: break;
    }

    ContentPut32(out, fault == CONTENT_ENV_MAGIC ? 0x92991031 : 0x92991030);
    // Stops after the version, 6 bytes into the 8-byte header.
    if (fault == CONTENT_ENV_SHORT_HEADER) {
        ContentPut16(out, 16);
        return;
    }
    ContentPut16(out, fault == CONTENT_ENV_VERSION ? 15 : 16);
    // This half word announces the sky row size: 16 bytes in the wide form and 15 without
    // hazeShift. It has to agree with the condition in the sky table.
    ContentPut16(out, e.wideSky ? 1 : 0);

    if (fault == CONTENT_ENV_COUNT_PAST_END) {
        // One byte of the two-byte count is written, and the stream ends there.
        ContentPut8(out, CLOUD);
        ContentPut8(out, uint8_t(e.clouds.size()));
        return;
    }
    Table(out, CLOUD, e.clouds, [&](const ContentEnvCloud& c) {
        ContentPut8(out, c.opacity), ContentPut8(out, c.thickness), ContentPut32(out, c.altitude);
        ContentPut8(out, c.texScale), ContentPut8(out, c.speed), ContentPut16(out, c.texture);
    });
    Table(out, POST, e.posts, [&](const ContentEnvPost& p) {
        ContentPut8(out, p.bloom), ContentPut8(out, p.tintLevel), ContentPut8(out, p.tintAmount);
        PutColor(out, p.tint);
    });
    Table(out, FOG, e.fogs, [&](const ContentEnvFog& f) {
        PutColor(out, f.color);
        ContentPut32(out, f.start), ContentPut32(out, f.end);
        // Negative distances keep their two's complement bits: -200 is stored as 0xFFFFFF38.
        ContentPut32(out, uint32_t(f.hazeStart)), ContentPut32(out, uint32_t(f.hazeEnd));
    });
    Table(out, LIGHT, e.lights, [&](const ContentEnvLight& l) {
        PutColor(out, l.color2), ContentPut8(out, l.intensity2);
        PutColor(out, l.color), ContentPut8(out, l.intensity);
    });
    Table(out, AUX, e.auxes, [&](uint16_t a) { ContentPut16(out, a); });
    Table(out, SKY, e.skies, [&](const ContentEnvSky& s) {
        ContentPut8(out, s.layer2Scale);
        for (uint16_t t : s.texture)
            ContentPut16(out, t);
        ContentPut16(out, s.sun), ContentPut8(out, s.hazeHeight);
        ContentPut16(out, s.scrollX), ContentPut16(out, s.scrollY), ContentPut8(out, s.sunSize);
        if (e.wideSky)
            ContentPut8(out, s.hazeShift);
    });
    Table(out, WATER, e.waters, [&](const ContentEnvWater& w) {
        ContentPut8(out, w.kind), ContentPut8(out, w.flags);
        // These bytes keep the later fields at their offsets in the 57-byte row.
        for (uint8_t b : w.unread)
            ContentPut8(out, b);
        ContentPutF32(out, w.level);
        for (float p : w.params)
            ContentPutF32(out, p);
        ContentPut32(out, w.absorption), ContentPut32(out, w.surface);
        ContentPut16(out, w.pattern), ContentPut16(out, w.perturbation);
    });
    if (fault == CONTENT_ENV_TABLE_PAST_END) {
        ContentPut8(out, WIND);
        // With two wind rows the count says 3, which needs 12 bytes, but only 8 and the end tag
        // follow. Returning here keeps later records from filling the missing row.
        ContentPut16(out, uint16_t(e.winds.size() + 1));
        for (const ContentEnvWind& w : e.winds)
            ContentPut8(out, w.direction), ContentPut8(out, w.elevation), ContentPut8(out, w.gust),
                ContentPut8(out, w.speed);
        ContentPut8(out, END);
        return;
    }
    Table(out, WIND, e.winds, [&](const ContentEnvWind& w) {
        ContentPut8(out, w.direction), ContentPut8(out, w.elevation), ContentPut8(out, w.gust), ContentPut8(out, w.speed);
    });
    // The tag names the base through 0xFFFF, although no base record has been written yet.
    if (fault == CONTENT_ENV_TAG_BASE_BEFORE_BASE) {
        Table(out, TAGS, std::vector<ContentEnvTag>{{2, 0xFFFF, 0}}, [&](const ContentEnvTag& t) {
            ContentPut16(out, t.id), ContentPut16(out, t.index), ContentPut8(out, t.flags);
        });
        ContentPut8(out, END);
        return;
    }
    // The eight tables are written whatever stopAfter says, so any value below 8 gives the tables
    // and the end tag alone.
    if (e.stopAfter >= BASE) {
        ContentPut8(out, BASE);
        PutRows(out, e.baseRows);
        ContentPut8(out, e.sunAngle);
    }
    if (e.stopAfter >= LOCALS) {
        ContentPut8(out, LOCALS);
        // For four records the fault announces five; after their 128 bytes only the end tag
        // follows, too little for another 32-byte row.
        ContentPut16(out, uint16_t(e.locals.size() + (fault == CONTENT_ENV_LOCALS_PAST_END ? 1 : 0)));
        for (const ContentEnvLocal& l : e.locals) {
            PutRows(out, l.rows);
            ContentPut32(out, uint32_t(l.x)), ContentPut32(out, uint32_t(l.y));
            ContentPut32(out, l.inner), ContentPut32(out, l.outer);
        }
        if (fault == CONTENT_ENV_LOCALS_PAST_END) {
            ContentPut8(out, END);
            return;
        }
    }
    if (e.stopAfter >= TAGS)
        Table(out, TAGS, e.tags, [&](const ContentEnvTag& t) {
            ContentPut16(out, t.id), ContentPut16(out, t.index), ContentPut8(out, t.flags);
        });
    if (e.stopAfter >= POLYGONS && e.withPolygons) {
        ContentPut8(out, POLYGONS);
        ContentPut16(out, uint16_t(e.polygons.size()));
        for (const ContentEnvPolygon& p : e.polygons) {
            // The count is a single byte, so a polygon may have at most 255 corners.
            ContentPut8(out, uint8_t(p.corners.size()));
            ContentPut16(out, p.envIndex);
            // The address comparison picks out the last polygon, which is why the loop must take
            // its elements by reference. That polygon still announces its full count, so a
            // triangle promises 24 bytes of corners and gets 8.
            const size_t n = fault == CONTENT_ENV_POLYGON_PAST_END && &p == &e.polygons.back() ? 1 : p.corners.size();
            for (size_t k = 0; k < n; ++k)
                ContentPutF32(out, p.corners[k][0]), ContentPutF32(out, p.corners[k][1]);
        }
        // No end tag either, so the stream stops inside the corner list. When polygons are
        // switched off this fault has no effect and the end tag is written as usual.
        if (fault == CONTENT_ENV_POLYGON_PAST_END)
            return;
    }
    if (fault != CONTENT_ENV_NO_END)
        ContentPut8(out, END);
}
